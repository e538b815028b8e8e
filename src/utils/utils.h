// Small text helpers of the node's packages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelo::nodeutils {

// The pattern (?im)(^.*error.*): the lines that contain "error" in any case.
// Compiled by hand to a case-folded search, which costs nothing at start-up.
class ErrorLinePattern {
 public:
  // Every matching line (without its line break), in order.
  std::vector<std::string> FindAll(std::string_view text) const;
  bool Match(std::string_view text) const { return !FindAll(text).empty(); }
};

// Set by Init.
const ErrorLinePattern& errorRegEx();

// Start-up. Idempotent.
void Init();

}  // namespace zelo::nodeutils
