// The threshold signature blob: a Nimbrel signature and the group key it verifies
// under, as morvadump writes them into the verification precompile's input and the
// precompile reads them back. This header and blob.cpp are the one place that
// defines the layout; writer and reader walk it in the same order.
//
// No header, no lengths, no trailer: PolyCount polynomials, each Degree
// coefficients in coefficient form (not NTT, not Montgomery), each coefficient
// reduced below its ring's modulus and written as a WordSize-byte big-endian word,
// in this order:
//   c (R), z[0..6] (R), Delta[0..7] (RNu), A[0][0..6] … A[7][0..6] (R, row by
//   row), bTilde[0..7] (RXi).
// c, z and A are held in NTT and Montgomery form in memory; Delta and bTilde in
// coefficient form.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "base/bytes.h"
#include "errors/error.h"
#include "lattice/ring/ring.h"
#include "nimbrel/sign/params.h"
#include "nimbrel/threshold/threshold.h"

namespace zelo::nimbrel::blob {

inline constexpr std::size_t WordSize = 8;                          // bytes per coefficient
inline constexpr std::size_t Degree = std::size_t{1} << sign::LogN;  // coefficients per polynomial
inline constexpr std::size_t PolyBytes = WordSize * Degree;          // 2,048
inline constexpr std::size_t ZLength = sign::N;
inline constexpr std::size_t DeltaLength = sign::M;
inline constexpr std::size_t ARows = sign::M;
inline constexpr std::size_t ACols = sign::N;
inline constexpr std::size_t BTildeLength = sign::M;
inline constexpr std::size_t PolyCount = 1 + ZLength + DeltaLength + ARows * ACols + BTildeLength;  // 80
inline constexpr std::size_t Size = PolyCount * PolyBytes;                                          // 163,840

// The blob of sig and groupKey (of params' rings). The signature and key are not
// changed. An error when they do not have the blob's shape (ZLength and DeltaLength
// polynomials, an ARows x ACols matrix, BTildeLength polynomials).
Result<Bytes> nimbrelSerialize(const threshold::Params& params, const threshold::Signature& sig,
                               const threshold::GroupKey& groupKey);

// Appends one polynomial of ring r as its coefficients reduced into [0, q), WordSize
// bytes big-endian each (q the product of r's moduli).
Error serializePoly(Bytes& buf, const ring::Ring& r, const ring::Poly& poly);

// Reads the blob at the front of data back: c, z and A into NTT and Montgomery
// form, Delta and bTilde as held, every word reduced modulo its ring's moduli. Bytes
// after the blob are ignored. Data that ends inside polynomial p at coefficient k
// gives "deserialize <p>: failed to read coefficient <k>: EOF" (p as "c", "z[3]",
// "A[2][5]", ...), wrapping errors::ErrEOF.
Result<std::pair<threshold::Signature, threshold::GroupKey>> deserializeSignature(
    const std::shared_ptr<const threshold::Params>& params, ByteView data);

}  // namespace zelo::nimbrel::blob
