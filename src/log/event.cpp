/*
 * Builds log lines as JSON text in pooled records and writes each finished line to its
 * destination. NewEvent opens a record, the Do functions append members straight to its buffer,
 * and DoMsg runs the hooks, closes the line, writes it and gives the record back. Values of mixed
 * type take one of two paths: DoAdd for an event's own fields, AppendFieldValue for field lists.
 * By default the first leaves out nil errors and empty stringers, where the second writes null.
 * The package settings are read here without a lock, so they must be fixed before logging starts.
 */
#include "log/event.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unistd.h>

#include <fmt/format.h>

#include "base/pool.h"

namespace zelo::log {

using json::Encoder;

namespace detail {
namespace {

// The pool: a few idle records per thread in front of one shared free list.
using RecordPool = base::ThreadCachedPool<EventRecord, 8>;

// Reuses an idle record or allocates one when the pool has none to give. A reused record still
// carries its last line and settings, so NewEvent has to reset every field.
EventRecord* TakeRecord() {
  if (EventRecord* rec = RecordPool::Take()) return rec;
  auto* rec = new EventRecord;
  rec->buf.reserve(kEventBufferSize);
  return rec;
}

// One sink shared by all scratch events. It is never deleted, so it stays usable while other
// statics are being destroyed.
LevelWriter* DiscardLevelWriter() {
  static LevelWriterAdapter* w = new LevelWriterAdapter(std::make_shared<DiscardWriter>());
  return w;
}

void AppendAnyValue(std::string& dst, const Value& v, const FieldCtx& c);

// {"Key":<key>,"Value":<value>}: the JSON form of a Field used as a value.
void AppendFieldObject(std::string& dst, const Field& f, const FieldCtx& c) {
  dst.push_back('{');
  // Nothing here writes the comma between the two members; that is left to AppendKey.
  Encoder::AppendKey(dst, "Key");
  Encoder::AppendString(dst, f.Key);
  Encoder::AppendKey(dst, "Value");
  AppendFieldValue(dst, f.Value, c);
  dst.push_back('}');
}

// A value the error marshaler or the stack marshaler gave: text, object, error
// message, or JSON.
void AppendMarshaled(std::string& dst, const Value& m, const FieldCtx& c) {
  switch (m.kind()) {
    case Value::Kind::kNil: Encoder::AppendNil(dst); return;
    case Value::Kind::kString: Encoder::AppendString(dst, m.str()); return;
    case Value::Kind::kObject: AppendObject(dst, m.object(), c); return;
    // The message is written directly. Going through AppendFieldValue would marshal the error
    // again, and with the default marshaler that would never end.
    case Value::Kind::kError:
      if (m.error().IsNil()) {
        Encoder::AppendNil(dst);
      } else {
        Encoder::AppendString(dst, m.error().Message());
      }
      return;
    default: AppendAnyValue(dst, m, c);
  }
}

// Writes the error's value and then, if wanted, a stack member beside it. That second member needs
// three things: with_stack, the logger's stack flag and an installed marshaler. The caller must be
// inside an object, because a key follows the value.
void AppendError(std::string& dst, const errors::Error& err, const FieldCtx& c, bool with_stack) {
  AppendMarshaled(dst, ErrorMarshalFunc(err), c);
  if (!with_stack || !c.stack || ErrorStackMarshaler == nullptr) return;
  const Value s = ErrorStackMarshaler(err);
  // Tested before the key is written, so an error without a stack adds no member.
  if (s.kind() == Value::Kind::kNil) return;
  Encoder::AppendKey(dst, ErrorStackFieldName);
  AppendMarshaled(dst, s, c);
}

// "Anything else": the JSON hook for values with a JSON form; the kinds this
// package writes itself (pointers, lists, addresses) in their field-list form.
void AppendAnyValue(std::string& dst, const Value& v, const FieldCtx& c) {
  switch (v.kind()) {
    case Value::Kind::kAny: Encoder::AppendInterface(dst, v.any()); return;
    case Value::Kind::kStringer:
      if (v.holds_nothing()) {
        Encoder::AppendNil(dst);
      } else {
        std::string text;
        v.AppendStringer(text);
        Encoder::AppendString(dst, text);
      }
      return;
    case Value::Kind::kField: AppendFieldObject(dst, v.field(), c); return;
    // This cannot loop: AppendFieldValue sends back only the three kinds handled above.
    default: AppendFieldValue(dst, v, c);
  }
}

}  // namespace

EventRecord* NewEvent(LevelWriter* w, Level level, bool stack, const Hooks* hooks) {
  EventRecord* rec = TakeRecord();
  // Replaces the line left over in a reused record; the memory already allocated is normally kept,
  // which is the gain from pooling.
  rec->buf.assign(1, '{');
  rec->w = w;
  rec->level = level;
  rec->done = nullptr;
  rec->stack = stack;
  rec->ch = hooks;
  rec->skipFrame = 0;
  return rec;
}

// The limit keeps one huge line from holding its memory in the pool for good. Callers must not
// touch rec afterwards, as it may be freed or already in use by another event.
void PutEvent(EventRecord* rec) {
  if (rec->buf.capacity() > kMaxPooledBuffer) {
    delete rec;
    return;
  }
  RecordPool::Put(rec);
}

std::size_t PoolSize() { return RecordPool::Size(); }

// A marshaler can only write to an Event, while a field list has only a string, so the members are
// built in a scratch event and copied over. m must not be null; a Value made from a null object
// pointer has kind kNil and does not get here.
void AppendObject(std::string& dst, const LogObjectMarshaler* m, const FieldCtx& c) {
  Event scratch(NewEvent(DiscardLevelWriter(), DebugLevel, c.stack, c.hooks));
  scratch.record()->buf.assign(1, '{');
  m->MarshalLogObject(scratch);
  // An object that finished the scratch event has handed its record back (or
  // freed it): its members went to the discarding writer with it, and the value
  // stays an object, without them.
  if (scratch.record() == nullptr) {
    dst.append("{}", 2);
    return;
  }
  std::string& buf = scratch.record()->buf;
  // The opening brace is already in the scratch buffer. The record goes back to the pool when
  // scratch leaves scope.
  buf.push_back('}');
  dst.append(buf);
}

// Writes a bare value, so the caller must have written the key. There is no default case: a new
// Kind without its own case would leave that key with no value.
void AppendFieldValue(std::string& dst, const Value& v, const FieldCtx& c) {
  switch (v.kind()) {
    case Value::Kind::kNil: Encoder::AppendNil(dst); return;
    case Value::Kind::kString: Encoder::AppendString(dst, v.str()); return;
    case Value::Kind::kBytes: Encoder::AppendBytes(dst, v.bytes()); return;
    case Value::Kind::kBool: Encoder::AppendBool(dst, v.boolean()); return;
    case Value::Kind::kInt: Encoder::AppendInt64(dst, v.int64()); return;
    case Value::Kind::kUint: Encoder::AppendUint64(dst, v.uint64()); return;
    case Value::Kind::kFloat32: Encoder::AppendFloat32(dst, v.float32(), FloatingPointPrecision); return;
    case Value::Kind::kFloat64: Encoder::AppendFloat64(dst, v.float64(), FloatingPointPrecision); return;
    case Value::Kind::kTime: Encoder::AppendTime(dst, v.time(), TimeFieldFormat); return;
    case Value::Kind::kDuration:
      Encoder::AppendDuration(dst, v.duration(), DurationFieldUnit, DurationFieldFormat, DurationFieldInteger,
                              FloatingPointPrecision);
      return;
    case Value::Kind::kRender: v.Render(dst, c); return;
    case Value::Kind::kError: AppendError(dst, v.error(), c, true); return;
    case Value::Kind::kObject: AppendObject(dst, v.object(), c); return;
    case Value::Kind::kField:
    case Value::Kind::kStringer:
    case Value::Kind::kAny: AppendAnyValue(dst, v, c); return;
  }
}

void AppendFields(std::string& dst, std::span<const Value> entries, const FieldCtx& c) {
  // Clearing the lowest bit rounds down to whole pairs: 5 entries give 4, so entries[i + 1] exists
  // in every round.
  const std::size_t n = entries.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    // Skips the value together with its key, whereas ApplyContext moves on by a single entry.
    if (entries[i].kind() != Value::Kind::kString) continue;
    Encoder::AppendKey(dst, entries[i].str());
    AppendFieldValue(dst, entries[i + 1], c);
  }
}

void AppendFieldMap(std::string& dst, std::span<const std::pair<std::string_view, Value>> fields,
                    const FieldCtx& c) {
  // Sorts pointers, so the caller's span keeps its order and no Value is copied. The stable sort
  // leaves equal keys in the order given, and both are written.
  std::vector<const std::pair<std::string_view, Value>*> sorted;
  sorted.reserve(fields.size());
  for (const auto& f : fields) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* f : sorted) {
    Encoder::AppendKey(dst, f->first);
    AppendFieldValue(dst, f->second, c);
  }
}

// The step depends on the entry: a Field takes one slot, a text key two, anything else one. So
// [Field, "a", 1, 7, "b", 2] adds the field, a=1 and b=2, and skips the 7.
void ApplyContext(Event& e, std::span<const Value> entries) {
  if (!e) return;
  for (std::size_t i = 0; i < entries.size();) {
    const Value& v = entries[i];
    if (v.kind() == Value::Kind::kField) {
      e.Add(v.field().Key, v.field().Value);
      ++i;
      continue;
    }
    // Comes after the Field case, so a Field may be the last entry; below this line entries[i + 1]
    // exists.
    if (i + 1 == entries.size()) break;  // a key without a value
    if (v.kind() == Value::Kind::kString) {
      e.Add(v.str(), entries[i + 1]);
      i += 2;
      continue;
    }
    ++i;
  }
}

// These take non-null pointers: AppendPointerTo writes null itself and widens integers to 64 bits
// before calling.
void AppendPointee(std::string& dst, const bool* p) { Encoder::AppendBool(dst, *p); }
void AppendPointee(std::string& dst, const std::string* p) { Encoder::AppendString(dst, *p); }
void AppendPointee(std::string& dst, const std::string_view* p) { Encoder::AppendString(dst, *p); }
void AppendPointee(std::string& dst, const std::int64_t* p) { Encoder::AppendInt64(dst, *p); }
void AppendPointee(std::string& dst, const std::uint64_t* p) { Encoder::AppendUint64(dst, *p); }
void AppendPointee(std::string& dst, const float* p) { Encoder::AppendFloat32(dst, *p, FloatingPointPrecision); }
void AppendPointee(std::string& dst, const double* p) { Encoder::AppendFloat64(dst, *p, FloatingPointPrecision); }
void AppendPointee(std::string& dst, const json::Time* p) { Encoder::AppendTime(dst, *p, TimeFieldFormat); }
void AppendPointee(std::string& dst, const std::chrono::nanoseconds* p) {
  Encoder::AppendDuration(dst, *p, DurationFieldUnit, DurationFieldFormat, DurationFieldInteger,
                          FloatingPointPrecision);
}

// Only the error and object overloads use the context; the others share one signature so that
// AppendListOf can call them all alike.
void AppendElement(std::string& dst, const std::string& v, const FieldCtx&) { Encoder::AppendString(dst, v); }
void AppendElement(std::string& dst, std::string_view v, const FieldCtx&) { Encoder::AppendString(dst, v); }
void AppendElement(std::string& dst, bool v, const FieldCtx&) { Encoder::AppendBool(dst, v); }
void AppendElement(std::string& dst, std::int64_t v, const FieldCtx&) { Encoder::AppendInt64(dst, v); }
void AppendElement(std::string& dst, std::uint64_t v, const FieldCtx&) { Encoder::AppendUint64(dst, v); }
void AppendElement(std::string& dst, float v, const FieldCtx&) {
  Encoder::AppendFloat32(dst, v, FloatingPointPrecision);
}
void AppendElement(std::string& dst, double v, const FieldCtx&) {
  Encoder::AppendFloat64(dst, v, FloatingPointPrecision);
}
void AppendElement(std::string& dst, const json::Time& v, const FieldCtx&) {
  Encoder::AppendTime(dst, v, TimeFieldFormat);
}
void AppendElement(std::string& dst, std::chrono::nanoseconds v, const FieldCtx&) { AppendPointee(dst, &v); }
void AppendElement(std::string& dst, const IPAddr& v, const FieldCtx&) { Encoder::AppendIPAddr(dst, v); }
void AppendElement(std::string& dst, const IPPrefix& v, const FieldCtx&) { Encoder::AppendIPPrefix(dst, v); }
// The stack is switched off because a key between list elements would break the JSON.
void AppendElement(std::string& dst, const errors::Error& v, const FieldCtx& c) { AppendError(dst, v, c, false); }
void AppendElement(std::string& dst, const LogObjectMarshaler& v, const FieldCtx& c) { AppendObject(dst, &v, c); }

// The text must be one complete JSON value, since it goes into the line without escaping.
void AppendRaw(std::string& dst, const Value& v, const FieldCtx&) {
  dst.append(static_cast<const char*>(v.ptr()), v.count());
}
// ptr() has lost its type, so this cast and the two below must match the type that Value's
// constructor paired with each writer.
void AppendIP(std::string& dst, const Value& v, const FieldCtx&) {
  Encoder::AppendIPAddr(dst, *static_cast<const IPAddr*>(v.ptr()));
}
void AppendPrefix(std::string& dst, const Value& v, const FieldCtx&) {
  Encoder::AppendIPPrefix(dst, *static_cast<const IPPrefix*>(v.ptr()));
}
void AppendMAC(std::string& dst, const Value& v, const FieldCtx&) {
  Encoder::AppendMACAddr(dst, *static_cast<const MACAddr*>(v.ptr()));
}

}  // namespace detail

// The constructor stored the float's bits, not its numeric value: 1.0f is kept as 0x3F800000, and
// a plain numeric cast would give 1065353216.
float Value::float32() const { return std::bit_cast<float>(static_cast<std::uint32_t>(n_)); }
double Value::float64() const { return std::bit_cast<double>(n_); }
// Rebuilds the time from nanoseconds since the epoch and the zone offset in aux_. Signed 64-bit
// nanoseconds cover about the years 1677 to 2262.
Time Value::time() const {
  return Time{std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(int64())), aux_};
}

// The kError result makes AppendMarshaled and DoAnErr write the error's message.
Value DefaultErrorMarshal(const errors::Error& err) { return Value(err); }

errors::Error LevelWriterAdapter::Close() {
  // Writer and Closer are unrelated classes, so only a run-time cast can tell whether this writer
  // is also a Closer.
  if (auto* c = dynamic_cast<Closer*>(w_.get())) return c->Close();
  return {};
}

namespace {

// One lock per descriptor (striped): every FdWriter on a descriptor, and the
// failure report on standard error, write a line as one run of bytes, also
// when the descriptor takes it in several write(2) calls (a pipe takes only
// PIPE_BUF bytes at once without mixing them with other writers' bytes).
std::mutex& DescriptorLock(int fd) {
  static std::mutex locks[32];
  // Descriptors 1 and 33 share a lock, which costs some waiting but keeps each line whole. The
  // unsigned cast keeps the index in range for a negative fd: -1 gives 31.
  return locks[static_cast<unsigned>(fd) % std::size(locks)];
}

}  // namespace

std::pair<std::size_t, errors::Error> FdWriter::Write(ByteView p) {
  std::lock_guard lock(DescriptorLock(fd_));
  std::size_t done = 0;
  while (done < p.size()) {
    // Goes on from the first unsent byte: if 4 of 10 bytes were taken, the next call offers the
    // remaining 6.
    const ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Reports the bytes that got through before the failure, so part of a line may already be
      // out.
      return {done, errors::New(std::strerror(errno))};
    }
    done += static_cast<std::size_t>(n);
  }
  return {done, {}};
}

void TimestampHook::Run(Event& e, Level, std::string_view) { e.Timestamp(); }

Event& Event::operator=(Event&& o) noexcept {
  if (this != &o) {
    // Gives back the record held so far, which would otherwise leak. Without the self check, a
    // self-move would drop the event's own line.
    Discard();
    rec_ = std::exchange(o.rec_, nullptr);
  }
  return *this;
}

void Event::Discard() {
  // rec_ is cleared before the record is handed over, so a second Discard or the destructor finds
  // nothing to return.
  if (rec_ != nullptr) detail::PutEvent(std::exchange(rec_, nullptr));
}

// The view points into the record's buffer and goes stale once the event is added to or finished.
std::string_view Event::Buffer() const { return rec_ != nullptr ? std::string_view(rec_->buf) : std::string_view(); }

// Like the other Do functions, this uses rec_ unchecked, because the header's public methods test
// it first. AppendKey passes the buffer on, so key and value are appended in one expression.
void Event::DoStr(std::string_view key, std::string_view v) {
  Encoder::AppendString(Encoder::AppendKey(rec_->buf, key), v);
}

void Event::DoBytes(std::string_view key, ByteView v) {
  Encoder::AppendBytes(Encoder::AppendKey(rec_->buf, key), v);
}

void Event::DoBool(std::string_view key, bool v) {
  Encoder::AppendBool(Encoder::AppendKey(rec_->buf, key), v);
}

void Event::DoInt64(std::string_view key, std::int64_t v) {
  Encoder::AppendInt64(Encoder::AppendKey(rec_->buf, key), v);
}

void Event::DoUint64(std::string_view key, std::uint64_t v) {
  Encoder::AppendUint64(Encoder::AppendKey(rec_->buf, key), v);
}

void Event::DoFloat32(std::string_view key, float v) {
  Encoder::AppendFloat32(Encoder::AppendKey(rec_->buf, key), v, FloatingPointPrecision);
}

void Event::DoFloat64(std::string_view key, double v) {
  Encoder::AppendFloat64(Encoder::AppendKey(rec_->buf, key), v, FloatingPointPrecision);
}

void Event::DoTime(std::string_view key, const log::Time& t) {
  Encoder::AppendTime(Encoder::AppendKey(rec_->buf, key), t, TimeFieldFormat);
}

void Event::DoTimestamp() {
  // The clock is read when the member is added, not when the event was opened.
  Encoder::AppendTime(Encoder::AppendKey(rec_->buf, TimestampFieldName), TimestampFunc(), TimeFieldFormat);
}

void Event::DoDur(std::string_view key, std::chrono::nanoseconds d) {
  Encoder::AppendDuration(Encoder::AppendKey(rec_->buf, key), d, DurationFieldUnit, DurationFieldFormat,
                          DurationFieldInteger, FloatingPointPrecision);
}

// Needs no scratch event: m writes into this same event, and the braces around its members nest
// them under key.
void Event::DoObject(std::string_view key, const LogObjectMarshaler* m) {
  Encoder::AppendKey(rec_->buf, key);
  if (m == nullptr) {
    Encoder::AppendNil(rec_->buf);
    return;
  }
  rec_->buf.push_back('{');
  m->MarshalLogObject(*this);
  // m may have finished or dropped the event, and then there is no buffer left to close.
  if (rec_ != nullptr) rec_->buf.push_back('}');
}

void Event::DoAnyValue(std::string_view key, const json::Any& v) {
  Encoder::AppendInterface(Encoder::AppendKey(rec_->buf, key), v);
}

void Event::DoAnErr(std::string_view key, const errors::Error& err) {
  // Marshals before any key is written, so a nil result leaves the line untouched. No stack member
  // is added on this path.
  const Value m = ErrorMarshalFunc(err);
  switch (m.kind()) {
    case Value::Kind::kNil: return;
    case Value::Kind::kString:
      Str(key, m.str());
      return;
    case Value::Kind::kObject:
      Object(key, m.object());
      return;
    case Value::Kind::kError:
      if (!m.error().IsNil()) Str(key, m.error().Message());
      return;
    // kError must not get this far, since Add would send it straight back here to be marshaled
    // again.
    default: Add(key, m);
      return;
  }
}

// Routes each kind to the typed method for it, so a value added here reads the same as one added
// by a direct call.
void Event::DoAdd(std::string_view key, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kUint:
      Uint64(key, v.uint64());
      return;
    case Value::Kind::kInt:
      Int64(key, v.int64());
      return;
    case Value::Kind::kFloat32:
      Float32(key, v.float32());
      return;
    case Value::Kind::kFloat64:
      Float64(key, v.float64());
      return;
    case Value::Kind::kString:
      Str(key, v.str());
      return;
    case Value::Kind::kBytes:
      Bytes(key, v.bytes());
      return;
    case Value::Kind::kBool:
      Bool(key, v.boolean());
      return;
    case Value::Kind::kTime:
      Time(key, v.time());
      return;
    case Value::Kind::kDuration:
      Dur(key, v.duration());
      return;
    case Value::Kind::kField:
      // The Field's own key wins and the outer key is dropped.
      Add(v.field().Key, v.field().Value);
      return;
    case Value::Kind::kError:
      AnErr(key, v.error());
      return;
    case Value::Kind::kStringer: {
      // Checked before the key is appended, so a null pointer adds no member.
      if (v.holds_nothing()) return;
      Encoder::AppendKey(rec_->buf, key);
      std::string text;
      v.AppendStringer(text);
      Encoder::AppendString(rec_->buf, text);
      return;
    }
    case Value::Kind::kObject:
      Object(key, v.object());
      return;
    case Value::Kind::kNil:
    case Value::Kind::kRender:
    case Value::Kind::kAny: {
      Encoder::AppendKey(rec_->buf, key);
      // Passes on the event's stack flag and hooks, which objects inside a list need for their
      // scratch events.
      detail::AppendFieldValue(rec_->buf, v, FieldCtx{rec_->stack, rec_->ch});
      return;
    }
  }
}

// The order matters: hooks may still add members, so they run before the message and the closing
// brace.
void Event::DoMsg(std::string_view message) {
  if (rec_->ch != nullptr) {
    for (const auto& h : *rec_->ch) {
      h->Run(*this, rec_->level, message);
      if (rec_ == nullptr) return;  // a hook finished or dropped the event
    }
  }
  if (!message.empty()) Encoder::AppendString(Encoder::AppendKey(rec_->buf, MessageFieldName), message);
  // From here the event is spent: its destructor has nothing left to return.
  detail::EventRecord* rec = std::exchange(rec_, nullptr);
  // Copied now because rec must not be read after PutEvent.
  auto* const done = rec->done;
  errors::Error err;
  // At level Disabled nothing is written, but the record is still returned and done still runs.
  if (rec->level != Disabled) {
    rec->buf.append("}\n", 2);
    if (rec->w != nullptr) err = rec->w->WriteLevel(rec->level, base::AsBytes(rec->buf)).second;
  }
  // The record goes back before the error is reported, so an ErrorHandler that logs can open
  // events as usual.
  detail::PutEvent(rec);
  if (err) {
    if (ErrorHandler) {
      ErrorHandler(err);
    } else {
      const std::string line = fmt::format("logger: could not write event: {}\n", err);
      // Writes to the descriptor directly, so a failing logger is not asked to log its own
      // failure. The result is ignored, as there is nowhere further to report it.
      FdWriter(STDERR_FILENO).Write(base::AsBytes(line));
    }
  }
  // Runs after a failed write too, once the error has been reported.
  if (done != nullptr) done(message);
}

}  // namespace zelo::log
