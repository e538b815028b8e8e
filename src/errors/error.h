// Errors are values. A nil Error means success.
//
// A fixed error is made once with New and kept as a package-level constant; callers
// compare against it by identity (Is), never by text. Adding context wraps an error:
// the new error has its own message and keeps the old one as its cause, so Is still
// finds the fixed error anywhere down the chain. The two wrapping forms are
//   Detail(ErrX, "expected 4 bytes")    -> "x: expected 4 bytes"     ("%w: detail")
//   Context("verification error", err) -> "verification error: ..." ("fixed text: %w")
// and Wrap(cause, message) for any other message built around a cause.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zelo::errors {

// Extra detail that an error of a known kind carries for callers that know that
// kind (a protocol error code, a response body). Found with Error::Payload on the
// error itself, or with As anywhere down the chain.
class Payload {
 public:
  virtual ~Payload() = default;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // nil: no error

  // A fresh error with its own identity and no cause.
  static Error New(std::string message);

  explicit operator bool() const { return node_ != nullptr; }
  bool IsNil() const { return node_ == nullptr; }

  // The message; "<nil>" for a nil error.
  const std::string& Message() const;
  // The wrapped error, or nil.
  Error Unwrap() const;
  // This error's own payload (not its causes'), or null.
  const errors::Payload* Payload() const { return node_ ? node_->payload.get() : nullptr; }

  // Identity: two Errors are equal when they are the very same error value.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::shared_ptr<const errors::Payload> payload;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  friend Error Wrap(const Error& cause, std::string message);
  friend Error WithPayload(std::string message, std::shared_ptr<const errors::Payload> payload, const Error& cause);

  std::shared_ptr<const Node> node_;
};

// A result that is either a value or an error.
template <class T>
using Result = std::expected<T, Error>;

inline Error New(std::string message) { return Error::New(std::move(message)); }

// The one end-of-input error: every source that holds fewer bytes than asked for
// reports it (wrapped in the reader's own context where it has one).
inline const Error ErrEOF = New("EOF");

// A fresh error formatted like fmt::format, with no cause.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error::New(fmt::format(format, std::forward<Args>(args)...));
}

// An error with the given message that keeps cause recognisable.
Error Wrap(const Error& cause, std::string message);

// An error with the given message carrying payload, wrapping cause (none when nil).
Error WithPayload(std::string message, std::shared_ptr<const Payload> payload, const Error& cause = {});

// The first payload of type T (or derived from it) on err or down its chain; null
// when there is none.
template <class T>
const T* As(const Error& err) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (auto* p = dynamic_cast<const T*>(e.Payload())) return p;
  }
  return nullptr;
}

// "<err>: <detail>", wrapping err.
Error Detail(const Error& err, std::string_view detail);

// "<text>: <err>", wrapping err.
Error Context(std::string_view text, const Error& err);

// True when target is err or any error err wraps.
bool Is(const Error& err, const Error& target);

// Ends the program for a failure that cannot happen on valid internal data:
// writes message and a newline to standard error and exits with the status.
[[noreturn]] void Stop(std::string_view message, int status = 2);

}  // namespace zelo::errors

namespace zelo {
using errors::Error;
using errors::Result;
}  // namespace zelo

template <>
struct fmt::formatter<zelo::errors::Error> : fmt::formatter<std::string_view> {
  auto format(const zelo::errors::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Message(), ctx);
  }
};
