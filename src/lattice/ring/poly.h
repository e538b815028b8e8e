// Poly: a polynomial of a ring held in residue form, one row of N coefficients per
// modulus of the ring's chain.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "errors/error.h"
#include "lattice/utils/buffer/buffer.h"
#include "lattice/utils/structs/structs.h"

namespace zelo::ring {

struct Poly {
  // Row i holds the N coefficients modulo q_i.
  structs::Matrix<std::uint64_t> Coeffs;

  static constexpr std::string_view kTypeName = "ring.Poly";

  Poly() = default;
  explicit Poly(structs::Matrix<std::uint64_t> coeffs) : Coeffs(std::move(coeffs)) {}

  // Number of rows - 1.
  int Level() const { return static_cast<int>(Coeffs.size()) - 1; }
  // Length of row 0 (0 without rows).
  int N() const { return Coeffs.empty() ? 0 : static_cast<int>(Coeffs[0].size()); }

  // Cuts the rows to level+1, or appends zero rows as long as row 0.
  void Resize(int level);
  // Resize to p1's level, then each row takes as many words of p1's row as fit.
  void Copy(const Poly& p1);
  Poly CopyNew() const { return Poly(Coeffs.CopyNew()); }
  // Same shape and every word equal (no reduction).
  bool Equal(const Poly& other) const { return Coeffs.Equal(other.Coeffs); }

  // The byte form is the coefficient matrix's: row count, then each row as its
  // length and its words, all 8-byte little-endian. Errors come back unwrapped.
  std::size_t BinarySize() const { return Coeffs.BinarySize(); }
  buffer::IoResult WriteTo(buffer::Destination& dst) const { return Coeffs.WriteTo(dst); }
  buffer::IoResult ReadFrom(buffer::Source& src) { return Coeffs.ReadFrom(src); }
  Result<Bytes> MarshalBinary() const { return Coeffs.MarshalBinary(); }
  Error UnmarshalBinary(ByteView data) { return Coeffs.UnmarshalBinary(data); }
};

// A zero polynomial of level+1 rows of N words.
Poly NewPoly(int N, int level);

}  // namespace zelo::ring
