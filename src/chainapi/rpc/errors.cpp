#include "chainapi/rpc/errors.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace zelo::rpc {
namespace {

Error Make(ErrorKind kind, std::int64_t code, std::string message) {
  return errors::WithPayload(std::move(message), std::make_shared<protocolError>(kind, code));
}

}  // namespace

std::optional<std::int64_t> ErrorCode(const Error& err) {
  if (auto* info = dynamic_cast<const ErrorInfo*>(err.Payload())) return info->ErrorCode();
  return std::nullopt;
}

// Null as well for errors made by Make, since protocolError does not override ErrorData.
const nlohmann::json* ErrorData(const Error& err) {
  if (auto* info = dynamic_cast<const ErrorInfo*>(err.Payload())) return info->ErrorData();
  return nullptr;
}

Error parseError(std::string message) { return Make(ErrorKind::parse, -32700, std::move(message)); }

Error invalidRequestError(std::string message) { return Make(ErrorKind::invalidRequest, -32600, std::move(message)); }

// Shares -32601 with the next two makers, so only KindOfError tells them apart.
Error methodNotFoundError(std::string_view method) {
  return Make(ErrorKind::methodNotFound, -32601, fmt::format("the method {} does not exist/is not available", method));
}

Error subscriptionNotFoundError(std::string_view namespace_, std::string_view subscription) {
  return Make(ErrorKind::subscriptionNotFound, -32601,
              fmt::format("no {} subscription in {} namespace", base::Quote(subscription), namespace_));
}

Error notificationsUnsupportedError() {
  return Make(ErrorKind::notificationsUnsupported, -32601, "notifications not supported");
}

Error invalidParamsError(std::string message) { return Make(ErrorKind::invalidParams, -32602, std::move(message)); }

// The caller picks the code here, as the handler does with errcodeTimeout (-32002).
Error internalServerError(std::int64_t code, std::string message) {
  return Make(ErrorKind::internalServer, code, std::move(message));
}

std::optional<ErrorKind> KindOfError(const Error& err) {
  if (auto* p = dynamic_cast<const protocolError*>(err.Payload())) return p->Kind();
  return std::nullopt;
}

bool IsNotificationsUnsupported(const Error& err) {
  if (KindOfError(err) == ErrorKind::notificationsUnsupported) return true;
  // An error without a kind is judged by its code alone; a methodNotFoundError passes too, its
  // code being -32601.
  auto code = ErrorCode(err);
  return code && (*code == -32601 || *code == legacyErrcodeNotificationsUnsupported);
}

}  // namespace zelo::rpc
