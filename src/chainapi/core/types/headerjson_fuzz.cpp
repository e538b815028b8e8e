// Fuzzes the header JSON decoder. Whatever decodes must write a JSON text that
// decodes and writes again unchanged; its RLP form must decode as a header, and
// the bytes written for that header must be a fixed point of decode-then-write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chainapi/core/types/header.h"
#include "chainapi/rlp/rlp.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  types::Header h;
  if (h.UnmarshalJSON(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  const std::string text = h.MarshalJSON();
  types::Header again;
  if (again.UnmarshalJSON(text) || again.MarshalJSON() != text) std::abort();

  // JSON quantities are never negative, so every header read from JSON encodes.
  auto written = rlp::EncodeToBytes(h);
  if (!written) std::abort();
  auto decoded = types::DecodeHeader(*written);
  if (!decoded) std::abort();
  auto rewritten = rlp::EncodeToBytes(*decoded);
  if (!rewritten) std::abort();
  auto fixed = types::DecodeHeader(*rewritten);
  if (!fixed) std::abort();
  auto last = rlp::EncodeToBytes(*fixed);
  if (!last || *last != *rewritten) std::abort();
  return 0;
}
