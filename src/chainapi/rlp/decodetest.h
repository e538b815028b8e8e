// For the decoding tests: decoding from hex with the error text as the outcome,
// and the small records several of them share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "chainapi/rlp/rlp.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

using testutil::Unhex;

template <class T>
std::string Dec(std::string_view hex, T& out) {
  Error err = DecodeBytes(Unhex(hex), &out);
  return err ? err.Message() : "<nil>";
}
template <class T>
std::string DecErr(std::string_view hex) {
  T v{};
  return Dec(hex, v);
}

struct Two {
  std::uint64_t A = 0, B = 0;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Two, A), ZELO_RLP_FIELD(Two, B)}; }
  static constexpr std::string_view RLPName = "rlp.Two";
};
struct Item {
  std::uint64_t Value = 0;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Item, Value)}; }
  static constexpr std::string_view RLPName = "rlp.Item";
};

}  // namespace
}  // namespace zelo::rlp
