// Log levels and their text forms.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"

namespace zelo::log {

// A signed 8-bit level: larger is more severe. Any value is a level; the named
// ones are below.
class Level {
 public:
  constexpr Level() = default;
  constexpr explicit Level(std::int8_t v) : v_(v) {}
  constexpr std::int8_t value() const { return v_; }
  friend constexpr auto operator<=>(Level, Level) = default;

  // "trace" .. "panic" for -1 to 5 (the Level*Value texts), "" for NoLevel,
  // "disabled" for Disabled, the decimal number for any other value.
  std::string String() const;
  // The text LevelFieldMarshalFunc gives; never fails.
  std::string MarshalText() const;

 private:
  std::int8_t v_ = 0;
};

inline constexpr Level TraceLevel{-1};
inline constexpr Level DebugLevel{0};
inline constexpr Level InfoLevel{1};
inline constexpr Level WarnLevel{2};
inline constexpr Level ErrorLevel{3};
inline constexpr Level FatalLevel{4};
inline constexpr Level PanicLevel{5};
inline constexpr Level NoLevel{6};  // events carry no level member
inline constexpr Level Disabled{7};  // events are never written

// The texts of the levels -1 to 5 (set at start-up only).
inline std::string_view LevelTraceValue = "trace";
inline std::string_view LevelDebugValue = "debug";
inline std::string_view LevelInfoValue = "info";
inline std::string_view LevelWarnValue = "warn";
inline std::string_view LevelErrorValue = "error";
inline std::string_view LevelFatalValue = "fatal";
inline std::string_view LevelPanicValue = "panic";

// The text of a level in the level member of a line and in ParseLevel; String by
// default.
using LevelMarshalFunc = std::string (*)(Level l);
std::string DefaultLevelFieldMarshal(Level l);
inline LevelMarshalFunc LevelFieldMarshalFunc = &DefaultLevelFieldMarshal;

// The level whose LevelFieldMarshalFunc text equals the text ignoring case (trace,
// debug, info, warn, error, fatal, panic, disabled, then the empty NoLevel), else a
// decimal number in -128..127. Any other text gives NoLevel and the error
// "Unknown Level String: '<text>', defaulting to NoLevel"; a number out of range
// NoLevel and "Out-Of-Bounds Level: '<n>', defaulting to NoLevel".
std::pair<Level, errors::Error> ParseLevel(std::string_view text);

// Stores ParseLevel of the text in *target (NoLevel when it fails) and returns its
// error; a null target fails with "can't unmarshal a nil *Level".
errors::Error UnmarshalText(Level* target, std::string_view text);

}  // namespace zelo::log

template <>
struct fmt::formatter<zelo::log::Level> : fmt::formatter<std::string_view> {
  auto format(zelo::log::Level l, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(l.String(), ctx);
  }
};
