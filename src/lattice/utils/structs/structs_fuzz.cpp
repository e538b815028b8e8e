// Fuzzes the containers' byte form: whatever decodes encodes back to the bytes it
// was read from, and a count that the input cannot back allocates nothing past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lattice/utils/structs/structs.h"

using namespace zelo;

namespace {

template <class C>
void RoundTrip(const uint8_t* data, size_t size) {
  C c;
  if (c.UnmarshalBinary(ByteView(data, size))) return;
  auto bytes = c.MarshalBinary();
  if (!bytes || bytes->size() > size || !std::equal(bytes->begin(), bytes->end(), data)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<structs::Vector<std::uint64_t>>(data, size);
  RoundTrip<structs::Vector<std::uint8_t>>(data, size);
  RoundTrip<structs::Matrix<std::uint64_t>>(data, size);
  RoundTrip<structs::Matrix<std::uint32_t>>(data, size);
  return 0;
}
