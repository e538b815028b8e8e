// Fuzzes the transaction JSON decoder. Whatever decodes must write a JSON text
// that decodes to a transaction writing the same text with the same hash; and its
// binary form, where it has one, must decode back to that transaction (same
// hash, same JSON text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chainapi/core/types/tx_typed.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  types::Transaction tx;
  if (tx.UnmarshalJSON(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  auto text = tx.MarshalJSON();
  if (!text) std::abort();
  types::Transaction again;
  if (again.UnmarshalJSON(*text)) std::abort();
  auto text2 = again.MarshalJSON();
  if (!text2 || *text2 != *text || again.Hash() != tx.Hash()) std::abort();

  auto bin = tx.MarshalBinary();
  if (!bin) return 0;
  types::Transaction decoded;
  if (decoded.UnmarshalBinary(*bin)) std::abort();
  if (decoded.Hash() != tx.Hash()) std::abort();
  auto text3 = decoded.MarshalJSON();
  if (!text3 || *text3 != *text) std::abort();
  return 0;
}
