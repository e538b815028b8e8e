// Levelled loggers: child loggers with pre-encoded context, filtering against the
// logger's own and the process-wide minimum level, the no-op logger, and the
// default logger (standard error, level info, a timestamp on every line).
//
// Loggers never change once made: every thread may log through one at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "log/event.h"
#include "log/level.h"

namespace zelo::log {

// Decides whether an event of a level may be written; must be safe for
// concurrent use.
class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual bool Sample(log::Level level) = 0;
};

class Logger;
using LoggerPtr = std::shared_ptr<const Logger>;

namespace detail {
// Adds the entries to an opened event and finishes it with the message.
template <class... Args>
void Emit(Event&& e, std::string_view message, const Args&... entries) {
  if (!e) return;
  if constexpr (sizeof...(Args) > 0) {
    const log::Value values[] = {log::Value(entries)...};
    ApplyContext(e, values);
  }
  e.Msg(message);
}
}  // namespace detail

// The interface of all loggers. Message operations take the message and key/value
// entries: a text key followed by its value, or a ready Field; an entry that fits
// neither is skipped and a last key without a value dropped. Values are written
// by kind: texts, numbers, booleans, byte strings, times, durations; errors by
// their message (no member for a nil error); values with String() by that text;
// anything else through its JSON form.
class Logger : public std::enable_shared_from_this<Logger> {
 public:
  virtual ~Logger() = default;

  template <class... Args>
  void Trace(std::string_view message, const Args&... entries) const {
    detail::Emit(TraceEvent(), message, entries...);
  }
  template <class... Args>
  void Debug(std::string_view message, const Args&... entries) const {
    detail::Emit(DebugEvent(), message, entries...);
  }
  template <class... Args>
  void Info(std::string_view message, const Args&... entries) const {
    detail::Emit(InfoEvent(), message, entries...);
  }
  template <class... Args>
  void Warn(std::string_view message, const Args&... entries) const {
    detail::Emit(WarnEvent(), message, entries...);
  }
  template <class... Args>
  void Error(std::string_view message, const Args&... entries) const {
    detail::Emit(ErrorEvent(), message, entries...);
  }
  template <class... Args>
  void Log(log::Level level, std::string_view message, const Args&... entries) const {
    detail::Emit(WithLevel(level), message, entries...);
  }

  // An event at the level, or a null event when the level is filtered out.
  virtual Event TraceEvent() const = 0;
  virtual Event DebugEvent() const = 0;
  virtual Event InfoEvent() const = 0;
  virtual Event WarnEvent() const = 0;
  virtual Event ErrorEvent() const = 0;
  virtual Event WithLevel(log::Level level) const = 0;

  // A child whose lines carry the entries (encoded once, here) after the
  // parent's context; with no entries, this logger itself.
  template <class... Args>
  LoggerPtr New(const Args&... entries) const {
    if constexpr (sizeof...(Args) == 0) {
      return NewEntries({});
    } else {
      const log::Value values[] = {log::Value(entries)...};
      return NewEntries(values);
    }
  }
  virtual LoggerPtr NewEntries(std::span<const log::Value> entries) const = 0;
  // Copies with another minimum level, destination, extra hooks or sampler.
  virtual LoggerPtr Level(log::Level level) const = 0;
  virtual LoggerPtr Output(std::shared_ptr<Writer> w) const = 0;
  virtual LoggerPtr Hook(std::shared_ptr<log::Hook> h) const = 0;
  virtual LoggerPtr Sample(std::shared_ptr<Sampler> s) const = 0;

  virtual log::Level GetLevel() const = 0;
  // True when the logger has no destination.
  virtual bool IsZero() const = 0;
  // The logger as a byte writer: the bytes without one trailing line feed become
  // the message of an event without a level; always the full length, no error.
  virtual std::pair<std::size_t, errors::Error> Write(ByteView p) const = 0;
};

// A logger writing to w (none: a logger that writes nothing) at the given minimum
// level, with the given hooks and no context.
LoggerPtr NewLogger(std::shared_ptr<Writer> w, log::Level level = TraceLevel, Hooks hooks = {});

// The logger that does nothing: its events are null, New gives itself, IsZero is
// true, Write reports the full length.
LoggerPtr NoopLogger();

// The default logger: standard error, level info, one TimestampHook. Built by Init
// (or by the first use when a program logs before Init).
const LoggerPtr& DefaultLogger();

// The process-wide minimum level (DebugLevel unless changed): events below it are
// dropped whatever the logger's level.
void SetGlobalLevel(log::Level level);
log::Level GlobalLevel();
// Turns the loggers' samplers off (true) or on.
void DisableSampling(bool disable);

// Package start-up: builds the default logger, installs InterfaceMarshalFunc as
// the encoder's JSON hook and seeds the package's random generator.
void Init();

// Package-level logging through the default logger.
template <class... Args>
void Trace(std::string_view message, const Args&... entries) {
  detail::Emit(DefaultLogger()->TraceEvent(), message, entries...);
}
template <class... Args>
void Debug(std::string_view message, const Args&... entries) {
  detail::Emit(DefaultLogger()->DebugEvent(), message, entries...);
}
template <class... Args>
void Error(std::string_view message, const Args&... entries) {
  detail::Emit(DefaultLogger()->ErrorEvent(), message, entries...);
}

// A random generator behind a mutex (PCG with the DXSM output), seeded by Init
// from 8 bytes of the system's secure random source.
class LockedRand {
 public:
  void Seed(std::uint64_t hi, std::uint64_t lo);
  std::uint64_t Uint64();

 private:
  std::mutex mu_;
  std::uint64_t hi_ = 0, lo_ = 0;
};
LockedRand& GlobalRand();

}  // namespace zelo::log
