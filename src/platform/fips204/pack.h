// Bit packing of polynomials as FIPS 204's SimpleBitPack and BitPack lay it out:
// coefficient i's code takes bits [i*Bits, (i+1)*Bits) of a little-endian bit
// string, so a polynomial fills 32*Bits bytes. A code is an affine image of the
// coefficient: Offset - a where the encoding counts down from a bound (Negate),
// else a - Offset. AVX2 where the CPU has it, for up to 15 bits when packing
// and 24 when unpacking; both forms give the same bytes and coefficients.
#pragma once

#include <cstdint>

#include "platform/fips204/ring.h"

namespace zelo::fips204 {

struct Code {
  std::int32_t offset = 0;
  bool negate = false;
};

// Writes the codes of a (each must lie in [0, 2^Bits)) to out.
template <int Bits>
void PackPoly(std::uint8_t* out, const Poly& a, Code code = {});
// Reads a from the codes in 32*Bits bytes of in.
template <int Bits>
void UnpackPoly(const std::uint8_t* in, Poly& a, Code code = {});

namespace internal {
template <int Bits>
void PackPolyPortable(std::uint8_t* out, const Poly& a, Code code);
template <int Bits>
void UnpackPolyPortable(const std::uint8_t* in, Poly& a, Code code);
template <int Bits>
void PackPolyAvx2(std::uint8_t* out, const Poly& a, Code code);
template <int Bits>
void UnpackPolyAvx2(const std::uint8_t* in, Poly& a, Code code);
// The portable unpacking of groups first_group..31 of eight coefficients.
template <int Bits>
void UnpackGroups(const std::uint8_t* in, Poly& a, Code code, int first_group);
}  // namespace internal

}  // namespace zelo::fips204
