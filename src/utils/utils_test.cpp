/*
 * Compares the hand-written line search with std::regex on texts that mix case, empty lines and a
 * trailing newline, then tries Match once each way.
 */
#include <regex>

#include <gtest/gtest.h>

#include "utils/utils.h"

namespace zelo::nodeutils {
namespace {

// std::regex with the same flags is the oracle.
std::vector<std::string> Regex(const std::string& text) {
  // The dot does not match a line break, so a match stays within one line, and the greedy .* on
  // both sides takes that line whole.
  const std::regex re("(^.*error.*)", std::regex::icase | std::regex::multiline);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(ErrorRegEx, MatchesTheLinesAStandardRegexFinds) {
  Init();
  const std::string texts[] = {
      "",
      "error",
      "all good",
      "first line\nan ERROR here\nlast",
      "Error: one\nerrors: two\n\nno\nmid-error-mid",
      "trailing newline error\n",
      "\nerr or\neRrOr",
  };
  for (const auto& t : texts) EXPECT_EQ(errorRegEx().FindAll(t), Regex(t)) << t;
  EXPECT_TRUE(errorRegEx().Match("x\nFATAL ERROR"));
  EXPECT_FALSE(errorRegEx().Match("fine"));
}

}  // namespace
}  // namespace zelo::nodeutils
