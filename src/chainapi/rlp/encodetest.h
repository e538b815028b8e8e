// For the encoding tests: expected encodings written compactly.
#pragma once

#include <string>
#include <string_view>

namespace zelo::rlp {
namespace {

// hex repeated n times.
std::string Rep(std::string_view hex, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += hex;
  return s;
}

}  // namespace
}  // namespace zelo::rlp
