// Fuzzes the blob reader: whatever reads back writes out as the input's first Size
// bytes with every word reduced below its ring's modulus; a short input fails with
// the end-of-data error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nimbrel/blob/blob.h"

using namespace zelo;
using namespace zelo::nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto params = threshold::NewParams().value();
  const ByteView in(data, size);
  auto parts = blob::deserializeSignature(params, in);
  if (!parts) {
    if (size >= blob::Size || !errors::Is(parts.error(), errors::ErrEOF)) std::abort();
    return 0;
  }
  if (size < blob::Size) std::abort();
  auto out = blob::nimbrelSerialize(*params, parts->first, parts->second);
  if (!out || out->size() != blob::Size) std::abort();
  for (std::size_t p = 0; p < blob::PolyCount; ++p) {
    // Delta (polynomials 8 to 15) lies in the ring of 2^19, bTilde (72 to 79) in that
    // of 2^18, the rest in that of Q.
    const std::uint64_t q = p >= 72 ? sign::QXi : p >= 8 && p < 16 ? sign::QNu : sign::Q;
    for (std::size_t i = 0; i < blob::Degree; ++i) {
      const std::size_t at = p * blob::PolyBytes + i * blob::WordSize;
      std::uint64_t word = 0, back = 0;
      for (std::size_t k = 0; k < blob::WordSize; ++k) {
        word = word << 8 | in[at + k];
        back = back << 8 | (*out)[at + k];
      }
      if (back != word % q) std::abort();
    }
  }
  return 0;
}
