/*
 * Turns received JSON-RPC text into jsonrpcMessage records and writes records back as text.
 * ScanValue first finds where a value ends; decodeMessage then walks the members of that value
 * through ForEachMember, which relies on the earlier scan and does no bounds checks of its own.
 * Id, params and result stay raw text from reading until appendMessage compacts them. A batch is
 * either a list of records or one shared array text, and in the second form its elements are
 * decoded as they are visited. Failures become answers through errorMessage, on which
 * errorResponse and the failing branch of response are built.
 */
#include "chainapi/rpc/message.h"

#include <charconv>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zelo::rpc {
namespace {

// Calls fn(key, value) for each member of a scanned raw object, keys decoded.
template <class Fn>
zelo::Error ForEachMember(std::string_view raw, Fn fn) {
  // Starts just past the '{', so raw must begin with it, without white space in front. The closing
  // '}' of a scanned object is what stops the loops below.
  std::size_t i = 1;
  for (;;) {
    while (IsJSONSpace(raw[i]) || raw[i] == ',') ++i;
    if (raw[i] == '}') return {};
    std::size_t end = 0;
    auto key = ScanValue(raw.substr(i), &end);
    if (!key) return key.error();
    // ScanValue counts end from the start of the substring, so it is added to i. In {"a":1} the
    // key ends at 4, the value starts at 5, and i reaches the '}' at 6.
    i += end;
    while (IsJSONSpace(raw[i]) || raw[i] == ':') ++i;
    auto value = ScanValue(raw.substr(i), &end);
    if (!value) return value.error();
    i += end;
    std::string_view k = *key;
    std::string decoded;
    // A key without a backslash is used in place, less its quotes. An escaped one needs the
    // storage of decoded, which lasts for this round only, so fn must copy a key it wants to keep.
    if (k.find('\\') == std::string_view::npos) {
      k = k.substr(1, k.size() - 2);
    } else {
      decoded = DecodeString(k);
      k = decoded;
    }
    if (zelo::Error err = fn(k, *value)) return err;
  }
}

// Member names match without regard to ASCII case, as the usual JSON reader
// matches them.
bool KeyIs(std::string_view key, std::string_view name) {
  // Only key is folded, so name has to be passed in lower case.
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

zelo::Error TypeError(std::string_view raw, std::string_view type_name) {
  return hexutil::JSONTypeError(KindOf(raw, true), type_name);
}

zelo::Error DecodeStringMember(std::string_view raw, std::string* out) {
  // A null leaves *out alone, so "method":"a" followed by "method":null still gives a.
  if (raw == "null") return {};
  if (raw.front() != '"') return TypeError(raw, "string");
  *out = DecodeString(raw);
  return {};
}

zelo::Error DecodeError(std::string_view raw, jsonError* e) {
  return ForEachMember(raw, [e](std::string_view key, std::string_view value) -> zelo::Error {
    if (KeyIs(key, "code")) {
      if (value == "null") return {};
      std::int64_t code = 0;
      auto r = std::from_chars(value.data(), value.data() + value.size(), code);
      // The whole text must be consumed: 1.5 parses as 1 but stops at the '.', so it is a type
      // error, as are 1e3 and a number beyond 64 bits.
      if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return TypeError(value, "int");
      e->Code = code;
    } else if (KeyIs(key, "message")) {
      return DecodeStringMember(value, &e->Message);
    } else if (KeyIs(key, "data")) {
      if (value == "null") {
        e->Data.reset();
        return {};
      }
      auto g = DecodeGeneric(value);
      if (!g) return g.error();
      e->Data = std::make_shared<const nlohmann::json>(std::move(*g));
    }
    return {};
  });
}

// Calls fn(element) for each element of a scanned JSON array, as long as it
// returns true.
template <class Fn>
void ForEachElement(std::string_view raw, Fn fn) {
  std::size_t i = 0;
  while (i < raw.size() && IsJSONSpace(raw[i])) ++i;
  // Steps over the bracket unchecked, so the caller must already know that raw is an array.
  ++i;  // '['
  for (;;) {
    while (i < raw.size() && (IsJSONSpace(raw[i]) || raw[i] == ',')) ++i;
    if (i >= raw.size() || raw[i] == ']') return;
    std::size_t end = 0;
    auto value = ScanValue(raw.substr(i), &end);
    // There is no error to return here: an element that does not scan ends the walk, and the
    // elements before it have already been passed to fn.
    if (!value) return;
    i += end;
    if (!fn(*value)) return;
  }
}

}  // namespace

std::string jsonError::Text() const {
  return Message.empty() ? fmt::format("json-rpc error {}", Code) : Message;
}

jsonError::jsonError(std::int64_t code, std::string message, std::optional<nlohmann::json> data)
    : Code(code), Message(std::move(message)) {
  if (data) Data = std::make_shared<const nlohmann::json>(std::move(*data));
}

// The payload is a copy, so the error does not depend on this object staying alive.
zelo::Error jsonError::AsError() const& { return errors::WithPayload(Text(), std::make_shared<jsonError>(*this)); }

zelo::Error jsonError::AsError() && {
  // Text reads Message, so it has to run before *this is moved into the payload.
  std::string text = Text();
  return errors::WithPayload(std::move(text), std::make_shared<jsonError>(std::move(*this)));
}

std::string jsonrpcMessage::String() const {
  std::string out;
  // Error data is the one member whose writing can fail, so this form appears only for a message
  // that carries such data.
  if (zelo::Error err = appendMessage(out, *this)) return fmt::format("<{}>", err);
  return out;
}

// Appends to whatever out already holds. On failure the part written so far stays in out, and the
// caller has to discard it.
zelo::Error appendMessage(std::string& out, const jsonrpcMessage& msg) {
  out += '{';
  bool first = true;
  auto key = [&](std::string_view k) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += k;
    out += "\":";
  };
  if (!msg.Version.empty()) {
    key("jsonrpc");
    AppendString(out, msg.Version);
  }
  if (!msg.ID.empty()) {
    key("id");
    AppendCompact(out, msg.ID);
  }
  if (!msg.Method.empty()) {
    key("method");
    AppendString(out, msg.Method);
  }
  if (!msg.Params.empty()) {
    key("params");
    AppendCompact(out, msg.Params);
  }
  if (msg.Error) {
    key("error");
    // Code and message are written even when they are 0 and empty; data alone is optional.
    out += "{\"code\":";
    out += std::to_string(msg.Error->Code);
    out += ",\"message\":";
    AppendString(out, msg.Error->Message);
    if (msg.Error->Data) {
      out += ",\"data\":";
      if (zelo::Error err = AppendGeneric(out, *msg.Error->Data)) return err;
    }
    out += '}';
  }
  if (!msg.Result.empty()) {
    key("result");
    AppendCompact(out, msg.Result);
  }
  out += '}';
  return {};
}

zelo::Error decodeMessage(std::string_view raw, jsonrpcMessage* msg) {
  if (raw == "null") return {};
  // Looks at the first character, so raw must be non-empty and have no white space in front.
  if (raw.front() != '{') return TypeError(raw, "rpc.jsonrpcMessage");
  return ForEachMember(raw, [msg](std::string_view key, std::string_view value) -> zelo::Error {
    // An error returned from here ends the walk, but members already stored stay in msg;
    // parseMessage and messageBatch rely on that.
    if (KeyIs(key, "jsonrpc")) return DecodeStringMember(value, &msg->Version);
    if (KeyIs(key, "id")) {
      msg->ID.assign(value);
    } else if (KeyIs(key, "method")) {
      return DecodeStringMember(value, &msg->Method);
    } else if (KeyIs(key, "params")) {
      msg->Params.assign(value);
    } else if (KeyIs(key, "result")) {
      msg->Result.assign(value);
    } else if (KeyIs(key, "error")) {
      if (value == "null") {
        msg->Error.reset();
        return {};
      }
      if (value.front() != '{') return TypeError(value, "rpc.jsonError");
      // A repeated error object is decoded over the earlier one: {"code":1,"message":"a"} and then
      // {"message":"b"} leave code 1 with message b.
      if (!msg->Error) msg->Error.emplace();
      return DecodeError(value, &*msg->Error);
    }
    return {};
  });
}

Result<jsonrpcMessage> readMessage(std::string_view body) {
  auto raw = ScanValue(body);
  if (!raw) return std::unexpected(raw.error());
  jsonrpcMessage msg;
  // Unlike parseMessage, a decoding error here discards the partly filled message.
  if (zelo::Error err = decodeMessage(*raw, &msg)) return std::unexpected(err);
  return msg;
}

std::vector<jsonrpcMessage> parseMessage(std::string_view raw, bool* batch) {
  std::vector<jsonrpcMessage> msgs;
  std::size_t i = 0;
  while (i < raw.size() && IsJSONSpace(raw[i])) ++i;
  *batch = i < raw.size() && raw[i] == '[';
  if (!*batch) {
    // The record is added before decoding, so one that fails still counts as a message.
    msgs.emplace_back();
    (void)decodeMessage(raw.substr(i), &msgs.back());
    return msgs;
  }
  ForEachElement(raw, [&](std::string_view value) {
    msgs.emplace_back();
    (void)decodeMessage(value, &msgs.back());
    return true;
  });
  return msgs;
}

messageBatch messageBatch::fromArray(std::string raw) {
  messageBatch b;
  // Copies of the batch share this one text.
  b.raw_ = std::make_shared<const std::string>(std::move(raw));
  return b;
}

bool messageBatch::empty() const {
  if (!raw_) return list_.empty();
  bool none = true;
  // The assignment yields false, which also stops the walk at the first element.
  ForEachElement(*raw_, [&](std::string_view) { return none = false; });
  return none;
}

std::size_t messageBatch::size() const {
  if (!raw_) return list_.size();
  std::size_t n = 0;
  // Counts and keeps the walk going, as the raised count is not zero.
  ForEachElement(*raw_, [&](std::string_view) { return ++n != 0; });
  return n;
}

jsonrpcMessage& messageBatch::front() {
  // The first element is decoded once and kept, so later calls return the same record. Changes
  // made through the reference stay in list_; forEach and messages go on reading the text.
  if (raw_ && list_.empty()) {
    ForEachElement(*raw_, [&](std::string_view value) {
      list_.emplace_back();
      (void)decodeMessage(value, &list_.back());
      return false;
    });
  }
  return list_.front();
}

void messageBatch::forEach(const std::function<bool(const jsonrpcMessage&)>& fn) const {
  if (!raw_) {
    for (const auto& m : list_) {
      if (!fn(m)) return;
    }
    return;
  }
  ForEachElement(*raw_, [&](std::string_view value) {
    jsonrpcMessage m;
    // What is not an object decodes to the empty message: no need to make its error.
    if (value.front() == '{') (void)decodeMessage(value, &m);
    // m lives for this call only, so fn must copy what it wants to keep.
    return fn(m);
  });
}

std::vector<jsonrpcMessage> messageBatch::messages() const {
  if (!raw_) return list_;
  std::vector<jsonrpcMessage> all;
  forEach([&](const jsonrpcMessage& m) {
    all.push_back(m);
    return true;
  });
  return all;
}

jsonrpcMessage response(const jsonrpcMessage& request, const Result<std::string>& valueJSON) {
  if (!valueJSON) return errorResponse(request, internalServerError(errcodeMarshalError, valueJSON.error().Message()));
  jsonrpcMessage msg;
  msg.Version = "2.0";
  msg.ID = request.ID;
  msg.Result = *valueJSON;
  return msg;
}

zelo::Error decodeGenericJSON(std::string_view raw, nlohmann::json* out) {
  auto v = ScanValue(raw);
  if (!v) return v.error();
  auto g = DecodeGeneric(*v);
  // *out is assigned after both steps have succeeded, so a failure leaves the caller's value as it
  // was.
  if (!g) return g.error();
  *out = std::move(*g);
  return {};
}

jsonrpcMessage errorMessage(const zelo::Error& err) {
  jsonrpcMessage msg;
  msg.Version = "2.0";
  // The text null, not an empty string, which appendMessage would leave out.
  msg.ID = "null";
  jsonError e(ErrorCode(err).value_or(errcodeDefault), err.Message());
  // Copies the data, so the message does not depend on err's lifetime.
  if (const nlohmann::json* data = ErrorData(err)) e.Data = std::make_shared<const nlohmann::json>(*data);
  msg.Error = std::move(e);
  return msg;
}

jsonrpcMessage errorResponse(const jsonrpcMessage& request, const zelo::Error& err) {
  jsonrpcMessage msg = errorMessage(err);
  // A request without an id gives an answer without one, since this also replaces the null.
  msg.ID = request.ID;
  return msg;
}

}  // namespace zelo::rpc
