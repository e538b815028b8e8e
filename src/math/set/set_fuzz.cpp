// Fuzzes the set's JSON form for unsigned 32-bit elements: a set that decodes
// encodes back to an array that decodes to the same set; a refused text leaves
// the set as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "math/set/set.h"
#include "math/set/set_json.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  set::Set<std::uint32_t> s = set::Of<std::uint32_t>({7, 8});
  if (s.UnmarshalJSON(text)) {
    if (s.Len() != 2 || !s.Contains(7) || !s.Contains(8)) std::abort();
    return 0;
  }
  auto sorted = [](const set::Set<std::uint32_t>& x) {
    auto v = nlohmann::json::parse(x.MarshalJSON()).get<std::vector<std::uint32_t>>();
    std::sort(v.begin(), v.end());
    return v;
  };
  set::Set<std::uint32_t> back;
  if (back.UnmarshalJSON(s.MarshalJSON()) || sorted(back) != sorted(s) || sorted(s).size() != s.Len()) std::abort();
  return 0;
}
