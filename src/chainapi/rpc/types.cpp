/*
 * Turns block numbers, subscription ids and request ids into text, and reads block numbers back
 * from JSON. One tag table serves both directions: String indexes it by value, while UnmarshalJSON
 * searches it first and only then tries a hexadecimal quantity.
 */
#include "chainapi/rpc/types.h"

#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/rpc/json.h"

namespace zelo::rpc {
namespace {

// Value v sits at index v + 5, so -2 is "latest" at index 3; reordering the names breaks both
// directions.
constexpr std::string_view kTags[] = {"earliest", "safe", "finalized", "latest", "pending"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string BlockNumber::String() const {
  if (value >= 0) return hexutil::EncodeUint64(static_cast<std::uint64_t>(value));
  if (value >= -5) return std::string(kTags[value + 5]);
  return fmt::format("<invalid {}>", value);
}

Error BlockNumber::UnmarshalJSON(std::string_view json) {
  while (!json.empty() && IsSpace(json.front())) json.remove_prefix(1);
  while (!json.empty() && IsSpace(json.back())) json.remove_suffix(1);
  if (json.size() >= 2 && json.front() == '"' && json.back() == '"') json = json.substr(1, json.size() - 2);
  for (int i = 0; i < 5; ++i) {
    if (json == kTags[i]) {
      value = i - 5;
      return {};
    }
  }
  auto n = hexutil::DecodeUint64(json);
  if (!n) return n.error();
  // Checked before the cast, which would otherwise turn 2^64 - 2 into -2, the tag "latest".
  if (*n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return errors::New("block number larger than int64");
  }
  value = static_cast<std::int64_t>(*n);
  return {};
}

ID encodeID(const std::array<std::uint8_t, 16>& b) {
  std::string digits = fmt::format("{:02x}", fmt::join(b, ""));
  // Bytes 0a 1b after fourteen zero bytes give "0xa1b"; sixteen zero bytes give "0x0".
  std::size_t nz = digits.find_first_not_of('0');
  return "0x" + (nz == std::string::npos ? std::string("0") : digits.substr(nz));
}

std::string idForLog::String() const {
  if (raw.size() >= 2 && raw.front() == '"') {
    std::size_t end = 0;
    auto v = ScanValue(raw, &end);
    if (v && end == raw.size() && v->front() == '"') return DecodeString(*v);
  }
  return raw;
}

}  // namespace zelo::rpc
