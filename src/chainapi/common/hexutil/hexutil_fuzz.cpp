// Fuzzes the "0x" text and JSON decoders: whatever decodes must encode back to a
// text that decodes to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/common/hexutil/u256.h"

using namespace zelo;

// A rejected input is an ordinary outcome. The abort is kept for an accepted text whose
// re-encoding fails to decode or gives another value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  hexutil::Bytes b;
  // A set Error converts to true, so the negated call means the text was accepted.
  if (!b.UnmarshalText(text)) {
    hexutil::Bytes again;
    // Values are compared and not texts, since "0X01aB" is accepted but written back as "0x01ab".
    if (again.UnmarshalText(b.MarshalText()) || again.value != b.value) std::abort();
  }
  (void)hexutil::Bytes{}.UnmarshalJSON(text);

  hexutil::Big big;
  if (!big.UnmarshalText(text)) {
    hexutil::Big again;
    if (again.UnmarshalText(big.MarshalText()) || again.value != big.value) std::abort();
  }
  (void)hexutil::Big{}.UnmarshalJSON(text);

  hexutil::U256 u;
  if (!u.UnmarshalText(text)) {
    hexutil::U256 again;
    if (again.UnmarshalText(u.MarshalText()) || again.value != u.value) std::abort();
  }
  (void)hexutil::U256{}.UnmarshalJSON(text);

  hexutil::Uint64 w;
  if (!w.UnmarshalText(text)) {
    // DecodeUint64 rejects the empty text that UnmarshalText reads as zero; the check still holds
    // because zero is written as "0x0".
    if (hexutil::DecodeUint64(w.MarshalText()) != w.value) std::abort();
  }
  (void)hexutil::Uint64{}.UnmarshalJSON(text);
  (void)hexutil::Uint{}.UnmarshalJSON(text);

  uint8_t fixed[20];
  (void)hexutil::UnmarshalFixedText("common.Address", text, fixed);
  (void)hexutil::UnmarshalFixedJSON("common.Address", text, fixed);
  return 0;
}
