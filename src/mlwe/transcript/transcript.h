// The customisable hash functions of NIST SP 800-185 on the Keccak sponge:
// cSHAKE256, KMAC256 and TupleHash256 (fixed-length forms), with bytepad and the
// integer and string encodings they are defined by. Every function is pure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "platform/keccak/keccak.h"

namespace zelo::transcript {

// cSHAKE256 with function-name string N and customisation string S, absorbing input
// and squeezing out_len bytes. With N and S both empty this is SHAKE256.
Bytes CShake256(std::string_view function_name, std::string_view customization, ByteView input,
                std::size_t out_len);

// KMAC256 with an output of out_len bytes (L = 8 * out_len bits). The key may be of
// any length.
Bytes KMAC256(ByteView key, ByteView msg, std::size_t out_len, std::string_view customization);

// TupleHash256 over parts, in their order, with an output of out_len bytes.
Bytes TupleHash256(std::span<const ByteView> parts, std::size_t out_len, std::string_view customization);

// The sponges of KMAC256 and TupleHash256 before their message, for callers that
// absorb the message in pieces (see keccak::Sponge::AbsorbTogether). KMAC256 then
// absorbs msg || RightEncode(8 * out_len); TupleHash256 EncodeString of each part
// (LeftEncode of its bit length, then the part), then RightEncode(8 * out_len).
// Both squeeze out_len bytes.
keccak::Sponge KMAC256Sponge(ByteView key, std::string_view customization);
// cSHAKE256 before its input: absorb the input, then squeeze.
keccak::Sponge CShake256Sponge(std::string_view function_name, std::string_view customization);
keccak::Sponge TupleHash256Sponge(std::string_view customization);

// bytepad(x, w): left_encode(w) || x, then zero bytes up to a multiple of w (w > 0).
Bytes BytePad(ByteView x, std::size_t w);

// The encodings of section 2.3, exposed for the tests.
Bytes LeftEncode(std::uint64_t x);
Bytes RightEncode(std::uint64_t x);
Bytes EncodeString(ByteView s);

}  // namespace zelo::transcript
