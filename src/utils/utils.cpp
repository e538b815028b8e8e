/*
 * Finds the lines of a text that contain "error" in any mix of ASCII upper and lower case. Init
 * builds the one shared pattern object, and errorRegEx dereferences it, so Init has to run first.
 */
#include "utils/utils.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace zelo::nodeutils {
namespace {

std::unique_ptr<ErrorLinePattern> pattern;

bool ContainsError(std::string_view line) {
  constexpr std::string_view kWord = "error";
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::search(line.begin(), line.end(), kWord.begin(), kWord.end(),
                     [&](char a, char b) { return fold(a) == b; }) != line.end();
}

}  // namespace

std::vector<std::string> ErrorLinePattern::FindAll(std::string_view text) const {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (ContainsError(line)) out.emplace_back(line);
    if (end == std::string_view::npos) break;
    // After a trailing newline, start equals the text's size, which find and substr both accept;
    // the last, empty line is tested and the loop ends.
    start = end + 1;
  }
  return out;
}

const ErrorLinePattern& errorRegEx() { return *pattern; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { pattern = std::make_unique<ErrorLinePattern>(); });
}

}  // namespace zelo::nodeutils
