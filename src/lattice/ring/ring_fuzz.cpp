// Fuzzes the ring's JSON form and the polynomial byte form. A ring that decodes
// encodes back to a text that decodes to the same ring; a polynomial that decodes
// encodes back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lattice/ring/poly.h"
#include "lattice/ring/ring.h"

using namespace zelo;

namespace {

// The form allows tables of up to 2^36 words and chains of any length; the
// harness keeps to rings that fit its memory limit and time budget.
bool Modest(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return true;  // refused before anything is built
  if (doc.size() > 16) return false;
  for (const auto& item : doc) {
    if (!item.is_object()) continue;
    auto logN = item.find("LogN");
    auto root = item.find("NthRoot");
    std::uint64_t l = logN != item.end() && logN->is_number_unsigned() ? logN->get<std::uint64_t>() : 0;
    std::uint64_t n = root != item.end() && root->is_number_unsigned() ? root->get<std::uint64_t>() : 0;
    if (l > 12 || (n << l) > (1u << 14)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (Modest(text)) {
    ring::Ring r;
    if (!r.UnmarshalJSON(text)) {
      const std::string json = r.MarshalJSON();
      ring::Ring back;
      if (back.UnmarshalJSON(json) || back.MarshalJSON() != json) std::abort();
      auto bytes = r.MarshalBinary();
      ring::Ring fromBytes;
      if (!bytes || fromBytes.UnmarshalBinary(*bytes) || fromBytes.MarshalJSON() != json) std::abort();
    }
  }

  ring::Poly p;
  if (!p.UnmarshalBinary(ByteView(data, size))) {
    auto bytes = p.MarshalBinary();
    if (!bytes || bytes->size() > size || !std::equal(bytes->begin(), bytes->end(), data)) std::abort();
  }
  return 0;
}
