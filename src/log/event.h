// Log events: one JSON object per line, built in a pooled buffer and written with
// one call to the destination.
//
// A line is "{", the members separated by ",", "}" and a line feed: the level
// member, the logger's context members, the event's own fields in the order they
// were added, the hooks' members, then "message" (absent for an empty message).
#pragma once

#include <bit>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "errors/error.h"
#include "log/internal/json/encoder.h"
#include "log/level.h"

namespace zelo::log {

using json::IPAddr;
using json::IPPrefix;
using json::MACAddr;
using json::Time;

class Event;
class Value;
struct Field;

namespace detail {
struct EventRecord;
}  // namespace detail

// A plain byte destination.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of the bytes or reports why not.
  virtual std::pair<std::size_t, errors::Error> Write(ByteView p) = 0;
};

// A destination that can be closed.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual errors::Error Close() = 0;
};

// An event destination: each finished line arrives in one WriteLevel call.
class LevelWriter : public Writer {
 public:
  virtual std::pair<std::size_t, errors::Error> WriteLevel(Level level, ByteView p) = 0;
};

// A LevelWriter over a plain writer: both writes pass the bytes on, the level is
// ignored.
class LevelWriterAdapter final : public LevelWriter {
 public:
  explicit LevelWriterAdapter(std::shared_ptr<Writer> w) : w_(std::move(w)) {}
  std::pair<std::size_t, errors::Error> Write(ByteView p) override { return w_->Write(p); }
  std::pair<std::size_t, errors::Error> WriteLevel(Level, ByteView p) override { return w_->Write(p); }
  // Closes the wrapped writer when it is a Closer; otherwise no error.
  errors::Error Close();

 private:
  std::shared_ptr<Writer> w_;
};

// Writes to a file descriptor (not owned), retrying short writes and EINTR. A
// lock per descriptor is held across the retries, so the bytes of one Write
// reach the descriptor as one unbroken run whatever their length (a pipe takes
// only PIPE_BUF bytes at once whole), as long as every writer of the
// descriptor in the process goes through FdWriter.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  std::pair<std::size_t, errors::Error> Write(ByteView p) override;

 private:
  int fd_;
};

// Accepts and drops everything.
class DiscardWriter final : public Writer {
 public:
  std::pair<std::size_t, errors::Error> Write(ByteView p) override { return {p.size(), {}}; }
};

// Runs when an event is finished, before the message member is added.
class Hook {
 public:
  virtual ~Hook() = default;
  virtual void Run(Event& e, Level level, std::string_view message) = 0;
};
using Hooks = std::vector<std::shared_ptr<Hook>>;

// Adds the timestamp member (Event::Timestamp).
class TimestampHook final : public Hook {
 public:
  void Run(Event& e, Level level, std::string_view message) override;
};

// A value that writes its own members into an event.
class LogObjectMarshaler {
 public:
  virtual ~LogObjectMarshaler() = default;
  virtual void MarshalLogObject(Event& e) const = 0;
};

// JSON text copied into a line unchanged and unchecked.
struct RawJSON {
  std::string_view text;
};

// ---- package settings: set once at start-up, only read afterwards ----
inline std::string_view TimestampFieldName = "time";
inline std::string_view LevelFieldName = "level";  // empty: no level member
inline std::string_view MessageFieldName = "message";
inline std::string_view ErrorStackFieldName = "stack";
inline std::string_view TimeFieldFormat = json::kRFC3339;  // RFC 3339, whole seconds
inline Time (*TimestampFunc)() = &Time::Now;               // the current local time
inline std::chrono::nanoseconds DurationFieldUnit = std::chrono::milliseconds(1);
inline std::string_view DurationFieldFormat = "float";
inline bool DurationFieldInteger = false;
inline int FloatingPointPrecision = -1;  // shortest round-trip text
// Turns an error into the value written for it; the error itself by default.
// The result may refer to the error it was given.
Value DefaultErrorMarshal(const errors::Error& err);
inline Value (*ErrorMarshalFunc)(const errors::Error& err) = &DefaultErrorMarshal;
// Turns an error into its stack member's value; none by default (no stack member).
inline Value (*ErrorStackMarshaler)(const errors::Error& err) = nullptr;
// JSON text of any other value: nlohmann's compact writer (no HTML escaping, no
// trailing line break). The package's start-up installs it as the encoder's hook.
inline json::MarshalFunc InterfaceMarshalFunc = &json::DefaultMarshal;
// Receives a failed write's error instead of the line on standard error.
inline std::function<void(const errors::Error&)> ErrorHandler;

// What a field list needs beside the value: the stack flag and hooks of the
// logger, for the scratch events of objects.
struct FieldCtx {
  bool stack = false;
  const Hooks* hooks = nullptr;
};

// A value for the key/value front end and field lists. It refers to its argument
// (texts, lists, errors, objects are not copied) and must not outlive it: use it
// within the call it is made for.
class Value {
 public:
  enum class Kind : std::uint8_t {
    kNil,       // no value
    kString,    // text
    kBytes,     // byte string
    kBool,
    kInt,       // any signed integer
    kUint,      // any unsigned integer
    kFloat32,
    kFloat64,
    kTime,
    kDuration,
    kError,     // zelo::Error (nil or not)
    kObject,    // a LogObjectMarshaler
    kField,     // a ready Field
    kStringer,  // a value with a String() text form; a null pointer holds nothing
    kRender,    // pointers, lists, addresses and raw JSON: written by their own function
    kAny,       // anything else with a JSON form: the JSON hook
  };

  Value() = default;
  template <class T>
  Value(const T& v);  // NOLINT: implicit on purpose

  Kind kind() const { return kind_; }

  // Accessors by kind.
  std::string_view str() const { return {static_cast<const char*>(p_), static_cast<std::size_t>(n_)}; }
  ByteView bytes() const { return {static_cast<const std::uint8_t*>(p_), static_cast<std::size_t>(n_)}; }
  bool boolean() const { return n_ != 0; }
  std::int64_t int64() const { return static_cast<std::int64_t>(n_); }
  std::uint64_t uint64() const { return n_; }
  float float32() const;
  double float64() const;
  Time time() const;
  std::chrono::nanoseconds duration() const { return std::chrono::nanoseconds(int64()); }
  const errors::Error& error() const { return *static_cast<const errors::Error*>(p_); }
  const LogObjectMarshaler* object() const { return static_cast<const LogObjectMarshaler*>(p_); }
  const Field& field() const { return *static_cast<const Field*>(p_); }
  bool holds_nothing() const { return p_ == nullptr; }  // kStringer
  void AppendStringer(std::string& dst) const { fn_.stringer(p_, dst); }
  void Render(std::string& dst, const FieldCtx& c) const { fn_.render(dst, *this, c); }
  json::Any any() const { return json::Any{p_, fn_.any}; }
  // The raw payload, for the writers of kRender values.
  const void* ptr() const { return p_; }
  std::uint64_t count() const { return n_; }

  using RenderFn = void (*)(std::string& dst, const Value& v, const FieldCtx& c);
  using StringerFn = void (*)(const void* p, std::string& dst);
  static Value Rendered(const void* p, std::uint64_t n, RenderFn fn) {
    Value v;
    v.kind_ = Kind::kRender, v.p_ = p, v.n_ = n, v.fn_.render = fn;
    return v;
  }

 private:
  Kind kind_ = Kind::kNil;
  std::int32_t aux_ = 0;  // kTime: zone offset
  const void* p_ = nullptr;
  std::uint64_t n_ = 0;
  union Fn {
    RenderFn render;
    StringerFn stringer;
    void (*any)(const void*, nlohmann::json&);
  } fn_{nullptr};
};

// A ready key/value pair for the key/value front end.
struct Field {
  std::string_view Key;
  log::Value Value;
};

// One log line under construction: a handle to a pooled record, or null when the
// level was filtered out. Every operation on a null event does nothing. The
// logger that opened it must outlive it. Finishing (Msg, Send) writes the line
// and returns the record to the pool; an event dropped unfinished goes back to
// the pool unwritten.
class Event {
 public:
  Event() = default;
  explicit Event(detail::EventRecord* rec) : rec_(rec) {}
  Event(Event&& o) noexcept : rec_(std::exchange(o.rec_, nullptr)) {}
  Event& operator=(Event&& o) noexcept;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { Discard(); }

  explicit operator bool() const { return rec_ != nullptr; }
  bool Enabled() const { return rec_ != nullptr; }

  Event& Str(std::string_view key, std::string_view v) { return Call<&Event::DoStr>(key, v); }
  Event& Bytes(std::string_view key, ByteView v) { return Call<&Event::DoBytes>(key, v); }
  Event& Bool(std::string_view key, bool v) { return Call<&Event::DoBool>(key, v); }
  Event& Int(std::string_view key, long long v) { return Int64(key, v); }
  Event& Int8(std::string_view key, std::int8_t v) { return Int64(key, v); }
  Event& Int16(std::string_view key, std::int16_t v) { return Int64(key, v); }
  Event& Int32(std::string_view key, std::int32_t v) { return Int64(key, v); }
  Event& Int64(std::string_view key, std::int64_t v) { return Call<&Event::DoInt64>(key, v); }
  Event& Uint(std::string_view key, unsigned long long v) { return Uint64(key, v); }
  Event& Uint8(std::string_view key, std::uint8_t v) { return Uint64(key, v); }
  Event& Uint16(std::string_view key, std::uint16_t v) { return Uint64(key, v); }
  Event& Uint32(std::string_view key, std::uint32_t v) { return Uint64(key, v); }
  Event& Uint64(std::string_view key, std::uint64_t v) { return Call<&Event::DoUint64>(key, v); }
  // Floats by FloatingPointPrecision.
  Event& Float32(std::string_view key, float v) { return Call<&Event::DoFloat32>(key, v); }
  Event& Float64(std::string_view key, double v) { return Call<&Event::DoFloat64>(key, v); }
  Event& Time(std::string_view key, const log::Time& t) { return Call<&Event::DoTime>(key, t); }  // TimeFieldFormat
  // TimestampFieldName with TimestampFunc's time in TimeFieldFormat.
  Event& Timestamp() { return Call<&Event::DoTimestamp>(); }
  // In DurationFieldUnit by DurationFieldFormat/Integer: 1.5 ms gives 1.5.
  Event& Dur(std::string_view key, std::chrono::nanoseconds d) { return Call<&Event::DoDur>(key, d); }
  // null for a null m; else "{", the members m adds, "}".
  Event& Object(std::string_view key, const LogObjectMarshaler* m) { return Call<&Event::DoObject>(key, m); }
  // As Object for an object marshaler, else the JSON hook's text.
  template <class T>
  Event& Interface(std::string_view key, const T& v);
  // By ErrorMarshalFunc: no member at all for a nil error.
  Event& AnErr(std::string_view key, const errors::Error& err) { return Call<&Event::DoAnErr>(key, err); }
  // Adds a field the way the key/value front end does (see Logger::Trace).
  Event& Add(std::string_view key, const log::Value& v) { return Call<&Event::DoAdd>(key, v); }

  // Runs the hooks, adds the message member when the message is not empty, writes
  // the line and returns the record to the pool. A failed write goes to
  // ErrorHandler, or as "logger: could not write event: <error>" to standard error.
  void Msg(std::string_view message) {
    if (rec_ != nullptr) DoMsg(message);
  }
  void Send() { Msg({}); }
  // Returns the record to the pool without writing.
  void Discard();

  // The line so far (test and hook use).
  std::string_view Buffer() const;
  // The record (package use).
  detail::EventRecord* record() const { return rec_; }

 private:
  template <auto Do, class... A>
  Event& Call(const A&... args) {
    if (rec_ != nullptr) (this->*Do)(args...);
    return *this;
  }
  void DoStr(std::string_view key, std::string_view v);
  void DoBytes(std::string_view key, ByteView v);
  void DoBool(std::string_view key, bool v);
  void DoInt64(std::string_view key, std::int64_t v);
  void DoUint64(std::string_view key, std::uint64_t v);
  void DoFloat32(std::string_view key, float v);
  void DoFloat64(std::string_view key, double v);
  void DoTime(std::string_view key, const log::Time& t);
  void DoTimestamp();
  void DoDur(std::string_view key, std::chrono::nanoseconds d);
  void DoObject(std::string_view key, const LogObjectMarshaler* m);
  void DoAnErr(std::string_view key, const errors::Error& err);
  void DoAdd(std::string_view key, const log::Value& v);
  void DoMsg(std::string_view message);
  void DoAnyValue(std::string_view key, const json::Any& v);

  detail::EventRecord* rec_ = nullptr;
};

namespace detail {

// The pooled record behind an Event.
struct EventRecord {
  std::string buf;  // begins with "{" while open
  LevelWriter* w = nullptr;
  Level level;
  void (*done)(std::string_view message) = nullptr;
  bool stack = false;
  const Hooks* ch = nullptr;
  int skipFrame = 0;
};

inline constexpr std::size_t kEventBufferSize = 500;
inline constexpr std::size_t kMaxPooledBuffer = 65536;

// Takes a record from the pool and opens it: buf "{", the given destination,
// level, stack flag and hooks.
EventRecord* NewEvent(LevelWriter* w, Level level, bool stack, const Hooks* hooks);
// Returns a record to the pool when its buffer's capacity is at most 65,536 bytes,
// otherwise frees it.
void PutEvent(EventRecord* rec);
// Idle records in the pool (test use).
std::size_t PoolSize();

// Adds key/value entries to an event: a Field by its own key; else a text key and
// the value after it; an entry that is neither is skipped, a last key without a
// value dropped.
void ApplyContext(Event& e, std::span<const log::Value> entries);
// Encodes entries as members of a field list (odd last entry dropped, pairs
// whose key is not text skipped).
void AppendFields(std::string& dst, std::span<const log::Value> entries, const FieldCtx& c);
// A field list given as a map: its pairs sorted by key.
void AppendFieldMap(std::string& dst, std::span<const std::pair<std::string_view, log::Value>> fields,
                    const FieldCtx& c);
// One value of a field list.
void AppendFieldValue(std::string& dst, const log::Value& v, const FieldCtx& c);
// "{", the members m writes into a scratch event, "}".
void AppendObject(std::string& dst, const LogObjectMarshaler* m, const FieldCtx& c);

// Writers of the kRender values.
void AppendPointee(std::string& dst, const bool* p);
void AppendPointee(std::string& dst, const std::string* p);
void AppendPointee(std::string& dst, const std::string_view* p);
void AppendPointee(std::string& dst, const std::int64_t* p);  // any signed width, widened
void AppendPointee(std::string& dst, const std::uint64_t* p);
void AppendPointee(std::string& dst, const float* p);
void AppendPointee(std::string& dst, const double* p);
void AppendPointee(std::string& dst, const json::Time* p);
void AppendPointee(std::string& dst, const std::chrono::nanoseconds* p);
void AppendElement(std::string& dst, const std::string& v, const FieldCtx& c);
void AppendElement(std::string& dst, std::string_view v, const FieldCtx& c);
void AppendElement(std::string& dst, bool v, const FieldCtx& c);
void AppendElement(std::string& dst, std::int64_t v, const FieldCtx& c);
void AppendElement(std::string& dst, std::uint64_t v, const FieldCtx& c);
void AppendElement(std::string& dst, float v, const FieldCtx& c);
void AppendElement(std::string& dst, double v, const FieldCtx& c);
void AppendElement(std::string& dst, const json::Time& v, const FieldCtx& c);
void AppendElement(std::string& dst, std::chrono::nanoseconds v, const FieldCtx& c);
void AppendElement(std::string& dst, const IPAddr& v, const FieldCtx& c);
void AppendElement(std::string& dst, const IPPrefix& v, const FieldCtx& c);
void AppendElement(std::string& dst, const errors::Error& v, const FieldCtx& c);
void AppendElement(std::string& dst, const LogObjectMarshaler& v, const FieldCtx& c);
void AppendRaw(std::string& dst, const Value& v, const FieldCtx& c);
void AppendIP(std::string& dst, const Value& v, const FieldCtx& c);
void AppendPrefix(std::string& dst, const Value& v, const FieldCtx& c);
void AppendMAC(std::string& dst, const Value& v, const FieldCtx& c);

template <class T>
inline constexpr bool kIsTextLike = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                    std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
struct IsSysTime : std::false_type {};
template <class D>
struct IsSysTime<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string_view>;
};
template <class T>
concept StringerR = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// Element types a list may hold, by the element written for them.
template <class E>
inline constexpr bool kListElement =
    std::is_same_v<E, std::string> || std::is_same_v<E, std::string_view> || std::is_same_v<E, bool> ||
    Integer<E> || std::is_floating_point_v<E> || std::is_same_v<E, json::Time> || IsDuration<E>::value ||
    std::is_same_v<E, IPAddr> || std::is_same_v<E, IPPrefix> || std::is_same_v<E, errors::Error> ||
    std::is_base_of_v<LogObjectMarshaler, E>;

template <class E>
void AppendListOf(std::string& dst, const Value& v, const FieldCtx& c) {
  const E* items = static_cast<const E*>(v.ptr());
  dst.push_back('[');
  for (std::uint64_t i = 0; i < v.count(); ++i) {
    if (i != 0) dst.push_back(',');
    const E& e = items[i];
    if constexpr (std::is_same_v<E, bool> || std::is_same_v<E, float> || std::is_same_v<E, double>) {
      AppendElement(dst, e, c);
    } else if constexpr (Integer<E> && std::is_signed_v<E>) {
      AppendElement(dst, static_cast<std::int64_t>(e), c);
    } else if constexpr (Integer<E>) {
      AppendElement(dst, static_cast<std::uint64_t>(e), c);
    } else if constexpr (std::is_floating_point_v<E>) {
      AppendElement(dst, static_cast<double>(e), c);
    } else if constexpr (IsDuration<E>::value) {
      AppendElement(dst, std::chrono::duration_cast<std::chrono::nanoseconds>(e), c);
    } else if constexpr (std::is_base_of_v<LogObjectMarshaler, E>) {
      AppendElement(dst, static_cast<const LogObjectMarshaler&>(e), c);
    } else {
      AppendElement(dst, e, c);
    }
  }
  dst.push_back(']');
}

template <class T>
void AppendPointerTo(std::string& dst, const Value& v, const FieldCtx&) {
  const T* p = static_cast<const T*>(v.ptr());
  if (p == nullptr) {
    dst.append("null");
  } else if constexpr (Integer<T> && std::is_signed_v<T>) {
    const std::int64_t x = *p;
    AppendPointee(dst, &x);
  } else if constexpr (Integer<T>) {
    const std::uint64_t x = *p;
    AppendPointee(dst, &x);
  } else if constexpr (IsDuration<T>::value) {
    const auto x = std::chrono::duration_cast<std::chrono::nanoseconds>(*p);
    AppendPointee(dst, &x);
  } else {
    AppendPointee(dst, p);
  }
}

template <class T>
inline constexpr bool kPointee = std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                                 std::is_same_v<T, std::string_view> || Integer<T> ||
                                 std::is_floating_point_v<T> || std::is_same_v<T, json::Time> ||
                                 IsDuration<T>::value;

template <class T>
concept ByteRange = std::ranges::contiguous_range<T> && std::ranges::sized_range<T> &&
                    std::is_same_v<std::remove_cv_t<std::ranges::range_value_t<T>>, std::uint8_t>;

template <class T>
concept ListRange = std::ranges::contiguous_range<T> && std::ranges::sized_range<T> &&
                    kListElement<std::remove_cv_t<std::ranges::range_value_t<T>>>;

template <class T>
struct Dependent : std::false_type {};

}  // namespace detail

template <class T>
Value::Value(const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::nullptr_t>) {
    kind_ = Kind::kNil;
  } else if constexpr (std::is_same_v<D, Value>) {
    *this = v;
  } else if constexpr (std::is_same_v<D, Field>) {
    kind_ = Kind::kField, p_ = &v;
  } else if constexpr (detail::kIsTextLike<D>) {
    if constexpr (std::is_pointer_v<T>) {
      if (v == nullptr) return;
    }
    const std::string_view s(v);
    kind_ = Kind::kString, p_ = s.data(), n_ = s.size();
  } else if constexpr (std::is_same_v<D, bool>) {
    kind_ = Kind::kBool, n_ = v;
  } else if constexpr (detail::Integer<D> && std::is_signed_v<D>) {
    kind_ = Kind::kInt, n_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  } else if constexpr (detail::Integer<D>) {
    kind_ = Kind::kUint, n_ = static_cast<std::uint64_t>(v);
  } else if constexpr (std::is_same_v<D, float>) {
    kind_ = Kind::kFloat32, n_ = std::bit_cast<std::uint32_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    kind_ = Kind::kFloat64, n_ = std::bit_cast<std::uint64_t>(static_cast<double>(v));
  } else if constexpr (detail::ByteRange<D>) {
    kind_ = Kind::kBytes, p_ = std::ranges::data(v), n_ = std::ranges::size(v);
  } else if constexpr (std::is_same_v<D, json::Time>) {
    kind_ = Kind::kTime, n_ = static_cast<std::uint64_t>(v.UnixNano()), aux_ = v.offset;
  } else if constexpr (detail::IsSysTime<D>::value) {
    kind_ = Kind::kTime, aux_ = 0,
    n_ = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(v.time_since_epoch()).count());
  } else if constexpr (detail::IsDuration<D>::value) {
    kind_ = Kind::kDuration,
    n_ = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count());
  } else if constexpr (std::is_pointer_v<D> && detail::kPointee<std::remove_cv_t<std::remove_pointer_t<D>>>) {
    *this = Rendered(v, 0, &detail::AppendPointerTo<std::remove_cv_t<std::remove_pointer_t<D>>>);
  } else if constexpr (detail::ListRange<D>) {
    using E = std::remove_cv_t<std::ranges::range_value_t<D>>;
    *this = Rendered(std::ranges::data(v), std::ranges::size(v), &detail::AppendListOf<E>);
  } else if constexpr (std::is_same_v<D, IPAddr>) {
    *this = Rendered(&v, 0, &detail::AppendIP);
  } else if constexpr (std::is_same_v<D, IPPrefix>) {
    *this = Rendered(&v, 0, &detail::AppendPrefix);
  } else if constexpr (std::is_same_v<D, MACAddr>) {
    *this = Rendered(&v, 0, &detail::AppendMAC);
  } else if constexpr (std::is_same_v<D, RawJSON>) {
    *this = Rendered(v.text.data(), v.text.size(), &detail::AppendRaw);
  } else if constexpr (std::is_same_v<D, errors::Error>) {
    kind_ = Kind::kError, p_ = &v;
  } else if constexpr (std::is_base_of_v<LogObjectMarshaler, D>) {
    kind_ = Kind::kObject, p_ = static_cast<const LogObjectMarshaler*>(&v);
  } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<LogObjectMarshaler, std::remove_cv_t<std::remove_pointer_t<D>>>) {
    if (v != nullptr) kind_ = Kind::kObject, p_ = static_cast<const LogObjectMarshaler*>(v);
  } else if constexpr (detail::StringerR<D>) {
    kind_ = Kind::kStringer, p_ = &v;
    fn_.stringer = [](const void* p, std::string& dst) { dst += static_cast<const D*>(p)->String(); };
  } else if constexpr (std::is_pointer_v<D> && detail::StringerR<std::remove_cv_t<std::remove_pointer_t<D>>>) {
    using P = std::remove_cv_t<std::remove_pointer_t<D>>;
    kind_ = Kind::kStringer, p_ = v;
    fn_.stringer = [](const void* p, std::string& dst) { dst += static_cast<const P*>(p)->String(); };
  } else if constexpr (std::is_constructible_v<nlohmann::json, const D&>) {
    kind_ = Kind::kAny, p_ = &v;
    fn_.any = json::Any::Of(v).to_json;
  } else {
    static_assert(detail::Dependent<D>::value, "this type cannot be logged: give it a JSON form or String()");
  }
}

template <class T>
Event& Event::Interface(std::string_view key, const T& v) {
  if (rec_ == nullptr) return *this;
  if constexpr (std::is_base_of_v<LogObjectMarshaler, T>) {
    return Object(key, &v);
  } else if constexpr (std::is_pointer_v<T> &&
                       std::is_base_of_v<LogObjectMarshaler, std::remove_cv_t<std::remove_pointer_t<T>>>) {
    return Object(key, v);
  } else if constexpr (std::is_same_v<T, json::Any>) {
    return DoAnyValue(key, v), *this;
  } else {
    return DoAnyValue(key, json::Any::Of(v)), *this;
  }
}

}  // namespace zelo::log
