// Fuzzes the string escaper, which decodes the UTF-8 of outside text: every input
// gives one valid JSON string, keys and values alike, and text that is valid
// UTF-8 reads back unchanged; byte strings are written exactly like text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "log/internal/json/encoder.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out = "{";
  json::Encoder::AppendKey(out, text);
  json::Encoder::AppendString(out, text);
  out.push_back('}');
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception&) {
    std::abort();
  }
  if (j.size() != 1 || !j.begin().value().is_string() || j.begin().key() != j.begin().value()) std::abort();
  // Valid UTF-8 (which nlohmann's strict writer accepts) reads back unchanged.
  bool valid = true;
  try {
    (void)nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    valid = false;
  }
  if (valid && j.begin().key() != text) std::abort();
  std::string bytes;
  json::Encoder::AppendBytes(bytes, {data, size});
  if (std::string_view(out).substr(out.size() - 1 - bytes.size(), bytes.size()) != bytes) std::abort();
  return 0;
}
