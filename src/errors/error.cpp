/*
 * Builds errors as immutable shared nodes linked by cause. New, Wrap and WithPayload each allocate
 * a node, while Detail and Context only compose a text and pass it to Wrap. Is follows the causes
 * and compares node pointers, so copies of an Error match and equal texts do not.
 */
#include "errors/error.h"

#include <cstdio>
#include <cstdlib>

namespace zelo::errors {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), nullptr, nullptr}));
}

const std::string& Error::Message() const {
  // Static because Message returns a reference, which must outlive the call.
  static const std::string nil = "<nil>";
  return node_ ? node_->message : nil;
}

Error Error::Unwrap() const { return node_ ? Error(node_->cause) : Error(); }

Error Wrap(const Error& cause, std::string message) {
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), cause.node_, nullptr}));
}

Error WithPayload(std::string message, std::shared_ptr<const Payload> payload, const Error& cause) {
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), cause.node_, std::move(payload)}));
}

Error Detail(const Error& err, std::string_view detail) {
  return Wrap(err, fmt::format("{}: {}", err.Message(), detail));
}

Error Context(std::string_view text, const Error& err) {
  return Wrap(err, fmt::format("{}: {}", text, err.Message()));
}

bool Is(const Error& err, const Error& target) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (e == target) return true;
  }
  // No node matched. A nil target never matches inside the loop, so nil is found only when err is
  // nil as well.
  return !err && !target;
}

void Stop(std::string_view message, int status) {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush stdio, hence the explicit
  // flushes above.
  std::_Exit(status);
}

}  // namespace zelo::errors
