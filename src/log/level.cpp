/*
 * Turns log levels into text and text back into levels. Printing goes through String or the
 * replaceable LevelFieldMarshalFunc, and parsing consults that same function, so both sides agree
 * on the names. ParseLevel tries the names first and decimal numbers second; UnmarshalText stores
 * whatever level came out, even on failure.
 */
#include "log/level.h"

#include <algorithm>
#include <charconv>
#include <strings.h>

#include <fmt/format.h>

namespace zelo::log {

std::string Level::String() const {
  switch (v_) {
    case -1: return std::string(LevelTraceValue);
    case 0: return std::string(LevelDebugValue);
    case 1: return std::string(LevelInfoValue);
    case 2: return std::string(LevelWarnValue);
    case 3: return std::string(LevelErrorValue);
    case 4: return std::string(LevelFatalValue);
    case 5: return std::string(LevelPanicValue);
    case 6: return {};
    case 7: return "disabled";
    default: return fmt::format("{}", static_cast<int>(v_));
  }
}

std::string Level::MarshalText() const { return LevelFieldMarshalFunc(*this); }

std::string DefaultLevelFieldMarshal(Level l) { return l.String(); }

std::pair<Level, errors::Error> ParseLevel(std::string_view text) {
  // The first match wins, so when a custom function gives two levels the same text, the one
  // earlier in this list is returned.
  static constexpr Level kOrder[] = {TraceLevel, DebugLevel, InfoLevel, WarnLevel, ErrorLevel,
                                     FatalLevel, PanicLevel, Disabled,  NoLevel};
  for (Level l : kOrder) {
    const std::string name = LevelFieldMarshalFunc(l);
    if (name.size() == text.size() && strncasecmp(name.data(), text.data(), text.size()) == 0) return {l, {}};
  }
  // A decimal integer with an optional sign, of any length.
  std::string_view digits = text;
  const bool neg = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return {NoLevel, errors::Errorf("Unknown Level String: '{}', defaulting to NoLevel", text)};
  }
  // Leading zeros go but the last digit stays: "0007" becomes "7", and "000", where the search
  // finds nothing, becomes "0".
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
  int n = 0;
  // Three digits hold at most 999, so the conversion cannot overflow an int; longer input leaves n
  // at 0 and is rejected by its length below.
  if (digits.size() <= 3) std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (neg) n = -n;
  if (digits.size() > 3 || n < -128 || n > 127) {
    return {NoLevel, errors::Errorf("Out-Of-Bounds Level: '{}{}', defaulting to NoLevel",
                                    neg && digits != "0" ? "-" : "", digits)};
  }
  return {Level(static_cast<std::int8_t>(n)), {}};
}

errors::Error UnmarshalText(Level* target, std::string_view text) {
  if (target == nullptr) return errors::New("can't unmarshal a nil *Level");
  auto [level, err] = ParseLevel(text);
  *target = level;
  return err;
}

}  // namespace zelo::log
