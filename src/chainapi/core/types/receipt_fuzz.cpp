// Fuzzes the receipt decoders: the binary form, the nested RLP form and the JSON
// form. Whatever decodes must encode back to the same bytes (binary, RLP) or to a
// JSON text that decodes and writes again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chainapi/core/types/receipt.h"
#include "chainapi/rlp/codec.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView in(data, size);
  const Bytes input(in.begin(), in.end());

  types::Receipt r;
  if (!r.UnmarshalBinary(in)) {
    auto out = r.MarshalBinary();
    if (!out || *out != input) std::abort();
  }

  types::Receipt nested;
  if (!rlp::DecodeBytes(in, &nested)) {
    auto out = rlp::EncodeToBytes(nested);
    if (!out || *out != input) std::abort();
  }

  types::Receipt j;
  if (!j.UnmarshalJSON(std::string_view(reinterpret_cast<const char*>(data), size))) {
    std::string text = j.MarshalJSON();
    types::Receipt again;
    if (again.UnmarshalJSON(text) || again.MarshalJSON() != text) std::abort();
  }
  return 0;
}
