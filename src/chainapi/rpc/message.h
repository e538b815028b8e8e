// JSON-RPC 2.0 messages: the one record that carries every request and answer, the
// predicates that sort a received message, answers and error answers, and the JSON
// forms of call arguments and results.
#pragma once

#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "chainapi/rpc/errors.h"
#include "chainapi/rpc/json.h"
#include "chainapi/common/hexutil/hexutil.h"
#include "errors/error.h"

namespace zelo::rpc {

// The error object of an answer. As an error (AsError) its text is Message, or
// "json-rpc error %d" with the code when the message is empty.
struct jsonError : ErrorInfo {
  std::int64_t Code = 0;
  std::string Message;
  // Absent when the answer had none (or null). Held apart and never changed in
  // place, so that this header needs only the generic form's declaration.
  std::shared_ptr<const nlohmann::json> Data;

  jsonError() = default;
  jsonError(std::int64_t code, std::string message) : Code(code), Message(std::move(message)) {}
  jsonError(std::int64_t code, std::string message, std::optional<nlohmann::json> data);
  jsonError(const jsonError&) = default;
  jsonError(jsonError&&) = default;
  jsonError& operator=(const jsonError&) = default;
  jsonError& operator=(jsonError&&) = default;

  std::string Text() const;
  std::int64_t ErrorCode() const override { return Code; }
  const nlohmann::json* ErrorData() const override { return Data ? &*Data : nullptr; }
  Error AsError() const&;
  Error AsError() &&;
};

// The answer's own error object when err is one (the error an answer's error
// member made); null otherwise.
inline const jsonError* AsJSONError(const Error& err) { return dynamic_cast<const jsonError*>(err.Payload()); }

// One message. ID, Params and Result hold raw JSON text exactly as received or
// written; empty means absent, so the literal null counts as present.
struct jsonrpcMessage {
  std::string Version;
  std::string ID;
  std::string Method;
  std::string Params;
  std::optional<jsonError> Error;
  std::string Result;

  bool hasValidVersion() const { return Version == "2.0"; }
  bool hasValidID() const { return !ID.empty() && ID.front() != '{' && ID.front() != '['; }
  bool isNotification() const { return hasValidVersion() && ID.empty() && !Method.empty(); }
  bool isCall() const { return hasValidVersion() && hasValidID() && !Method.empty(); }
  bool isResponse() const {
    return hasValidVersion() && hasValidID() && Method.empty() && Params.empty() && (!Result.empty() || Error);
  }
  bool isSubscribe() const { return Method.ends_with("_subscribe"); }
  bool isUnsubscribe() const { return Method.ends_with("_unsubscribe"); }
  // The method up to its first "_" (all of it when it has none).
  std::string_view Namespace() const { return std::string_view(Method).substr(0, Method.find('_')); }
  // The JSON text.
  std::string String() const;
};

// Appends the message's JSON text: members in field order, empty ones left out, raw
// members compacted, HTML-sensitive characters escaped, no newline.
zelo::Error appendMessage(std::string& out, const jsonrpcMessage& msg);

// Decodes one raw JSON value (already scanned) into msg: the six members are read
// (names matched without regard to ASCII case, the last of duplicates winning),
// other members ignored, a member that is null keeps its zero value (null id,
// params and result are kept as the text null); a top-level null leaves msg
// empty. A member of the wrong JSON kind fails with the type-mismatch error.
zelo::Error decodeMessage(std::string_view raw, jsonrpcMessage* msg);

// Reads the first JSON value of a response body as one message; what follows it is
// not read. An empty body gives errors::ErrEOF.
Result<jsonrpcMessage> readMessage(std::string_view body);

// Splits one received raw value into messages: a JSON array is a batch (an element
// that fails to decode keeps what was decoded), anything else one message decoded
// with its errors ignored. The flag tells a batch.
std::vector<jsonrpcMessage> parseMessage(std::string_view raw, bool* batch);

// The messages of one received value: one message, or the elements of a batch. A
// batch read from a peer keeps its raw array text and decodes an element only when
// it is visited (as parseMessage decodes it), so that it costs its text and not a
// record per element.
class messageBatch {
 public:
  messageBatch() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a list of records is a batch.
  messageBatch(std::vector<jsonrpcMessage> msgs) : list_(std::move(msgs)) {}
  messageBatch(std::initializer_list<jsonrpcMessage> msgs) : list_(msgs) {}
  // The elements of a scanned JSON array (white space before it allowed).
  static messageBatch fromArray(std::string raw);

  bool empty() const;
  // The number of messages (a batch kept as text is scanned for it).
  std::size_t size() const;
  // The first message; there must be one.
  jsonrpcMessage& front();
  // Calls fn with each message in order, as long as fn returns true.
  void forEach(const std::function<bool(const jsonrpcMessage&)>& fn) const;
  // Every message as a record.
  std::vector<jsonrpcMessage> messages() const;

 private:
  std::vector<jsonrpcMessage> list_;     // the records; for a text, its first message once front() asked
  std::shared_ptr<const std::string> raw_;  // the array's text, when kept as text
};

// ---- JSON forms of call arguments and results ----

// A JSON value passed through as it stands (compacted when written).
struct RawMessage {
  std::string text;
};

template <class T>
concept JSONMarshaler = requires(const T& v) { v.MarshalJSON(); };
template <class T>
concept TextMarshaler = requires(const T& v) {
  { v.MarshalText() } -> std::convertible_to<std::string>;
};
template <class T>
concept JSONUnmarshaler = requires(T& v, std::string_view s) {
  { v.UnmarshalJSON(s) } -> std::same_as<zelo::Error>;
};

template <class T>
struct isOptional : std::false_type {};
template <class T>
struct isOptional<std::optional<T>> : std::true_type {};
template <class T>
struct isVector : std::false_type {};
template <class T>
struct isVector<std::vector<T>> : std::true_type {};

// Appends the JSON form of a value: its MarshalJSON text, its MarshalText as a
// string, strings, booleans, integers, generic values, optionals (null when
// empty) and lists of any of these.
template <class T>
zelo::Error AppendJSON(std::string& out, const T& v) {
  if constexpr (JSONMarshaler<T>) {
    auto text = v.MarshalJSON();
    if constexpr (std::is_convertible_v<decltype(text), std::string_view>) {
      AppendCompact(out, text);
    } else {
      if (!text) return text.error();
      AppendCompact(out, *text);
    }
    return {};
  } else if constexpr (std::is_same_v<T, RawMessage>) {
    AppendCompact(out, v.text.empty() ? std::string_view("null") : std::string_view(v.text));
    return {};
  } else if constexpr (TextMarshaler<T>) {
    AppendString(out, v.MarshalText());
    return {};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    AppendString(out, std::string_view(v));
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
    return {};
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return AppendGeneric(out, v);
  } else if constexpr (isOptional<T>::value) {
    if (!v) {
      out += "null";
      return {};
    }
    return AppendJSON(out, *v);
  } else if constexpr (isVector<T>::value) {
    static_assert(!std::is_same_v<typename T::value_type, std::uint8_t>, "byte strings go as hexutil::Bytes");
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      if (zelo::Error err = AppendJSON(out, v[i])) return err;
    }
    out += ']';
    return {};
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// DecodeJSON of the generic form: the first value of raw, scanned, in the
// generic form (defined where the generic form is, so that callers of DecodeJSON
// need not see it).
zelo::Error decodeGenericJSON(std::string_view raw, nlohmann::json* out);

// Decodes a raw JSON value into *out: its UnmarshalJSON, a JSON string into a
// string (null leaves it unchanged), the raw text into a RawMessage, the generic
// form, or an optional (null empties it, anything else decodes into its value).
template <class T>
zelo::Error DecodeJSON(std::string_view raw, T* out) {
  if constexpr (isOptional<T>::value) {
    if (raw == "null") {
      out->reset();
      return {};
    }
    if (!*out) out->emplace();
    return DecodeJSON(raw, &**out);
  } else if constexpr (JSONUnmarshaler<T>) {
    return out->UnmarshalJSON(raw);
  } else if constexpr (std::is_same_v<T, RawMessage>) {
    out->text.assign(raw);
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (raw == "null") return {};
    std::size_t end = 0;
    auto v = ScanValue(raw, &end);
    if (!v) return v.error();
    if (v->front() != '"') return hexutil::JSONTypeError(KindOf(*v), "string");
    *out = DecodeString(*v);
    return {};
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return decodeGenericJSON(raw, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON decoding for this type");
  }
}

// An answer to request carrying the JSON text of value; when the value has no JSON
// form, the error answer of an internal server error -32603 with the encoder's text.
jsonrpcMessage response(const jsonrpcMessage& request, const Result<std::string>& valueJSON);
template <class T>
jsonrpcMessage responseOf(const jsonrpcMessage& request, const T& value) {
  std::string text;
  if (zelo::Error err = AppendJSON(text, value)) return response(request, std::unexpected(err));
  return response(request, text);
}

// The error answer for err with id null: code -32000 or err's own code, err's
// text, and err's data when it has some.
jsonrpcMessage errorMessage(const zelo::Error& err);
// The error answer to request: errorMessage with the request's id.
jsonrpcMessage errorResponse(const jsonrpcMessage& request, const zelo::Error& err);

}  // namespace zelo::rpc
