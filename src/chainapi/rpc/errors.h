// The errors of the JSON-RPC client and of the messages it exchanges: the fixed
// errors compared by identity, the protocol error kinds with their codes, and the
// way any error carries a protocol code and data (its ErrorInfo payload).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "errors/error.h"

namespace zelo::rpc {

inline const Error ErrClientQuit = errors::New("client is closed");
inline const Error ErrNoResult = errors::New("JSON-RPC response has no result");
inline const Error ErrSubscriptionQueueOverflow = errors::New("subscription queue overflow");
inline const Error ErrSubscriptionNotFound = errors::New("subscription not found");
inline const Error errClientReconnected = errors::New("client reconnected");
inline const Error errDead = errors::New("connection lost");
inline const Error errTruncatedOutput = errors::New("truncated output");
inline const Error errUnsubscribed = errors::New("unsubscribed");

inline constexpr std::int64_t errcodeDefault = -32000;
inline constexpr std::int64_t errcodeTimeout = -32002;
inline constexpr std::int64_t errcodeResponseTooLarge = -32003;
inline constexpr std::int64_t errcodePanic = -32603;
inline constexpr std::int64_t errcodeMarshalError = -32603;
inline constexpr std::int64_t legacyErrcodeNotificationsUnsupported = -32001;

// The payload of an error that carries a protocol error code, and optionally data.
class ErrorInfo : public errors::Payload {
 public:
  virtual std::int64_t ErrorCode() const = 0;
  // The error's data; null when it has none.
  virtual const nlohmann::json* ErrorData() const { return nullptr; }
};

// The code and data of err itself (its causes are not consulted): none for an
// error without a code.
std::optional<std::int64_t> ErrorCode(const Error& err);
const nlohmann::json* ErrorData(const Error& err);

// The protocol error kinds.
enum class ErrorKind {
  parse,                     // -32700, the reader's syntax error text
  invalidRequest,            // -32600
  methodNotFound,            // -32601 "the method %s does not exist/is not available"
  subscriptionNotFound,      // -32601 "no %q subscription in %s namespace"
  notificationsUnsupported,  // -32601 "notifications not supported"
  invalidParams,             // -32602
  internalServer,            // the code it is made with
};

class protocolError : public ErrorInfo {
 public:
  protocolError(ErrorKind kind, std::int64_t code) : kind_(kind), code_(code) {}
  ErrorKind Kind() const { return kind_; }
  std::int64_t ErrorCode() const override { return code_; }

 private:
  ErrorKind kind_;
  std::int64_t code_;
};

Error parseError(std::string message);
Error invalidRequestError(std::string message);
Error methodNotFoundError(std::string_view method);
Error subscriptionNotFoundError(std::string_view namespace_, std::string_view subscription);
Error notificationsUnsupportedError();
Error invalidParamsError(std::string message);
Error internalServerError(std::int64_t code, std::string message);

// The kind of err itself, none for an error that is not one of the kinds above.
std::optional<ErrorKind> KindOfError(const Error& err);

// True for a notificationsUnsupportedError and for any error with code -32601 or
// -32001.
bool IsNotificationsUnsupported(const Error& err);

}  // namespace zelo::rpc
