/*
 * Builds the JSON loggers, the no-op logger and the process-wide settings they consult. A log call
 * asks Should first; if the level passes, NewEvent opens a record, writes the level and splices in
 * the logger's pre-encoded context, and the caller adds fields and finishes it. Deriving a logger
 * copies it and changes the copy, so existing loggers stay as they were and need no lock. The
 * global level and the sampling switch are atomics read on each check, so changing them also
 * affects loggers already built.
 */
#include "log/logger.h"

#include <algorithm>
#include <array>
#include <unistd.h>

#include "base/bytes.h"

namespace zelo::log {

namespace {

std::atomic<std::int32_t> gLevel{0};  // DebugLevel
std::atomic<std::int32_t> disableSampling{0};

// The text of the level member, without a call for the default texts.
std::string LevelText(Level l) {
  if (LevelFieldMarshalFunc != &DefaultLevelFieldMarshal) return LevelFieldMarshalFunc(l);
  return l.String();
}

class JSONLogger final : public Logger {
 public:
  JSONLogger(std::shared_ptr<LevelWriter> w, log::Level level, std::shared_ptr<Sampler> sampler,
             std::string context, std::shared_ptr<const Hooks> hooks, bool stack)
      : w_(std::move(w)),
        level_(level),
        sampler_(std::move(sampler)),
        context_(std::move(context)),
        hooks_(std::move(hooks)),
        stack_(stack) {}

  Event TraceEvent() const override { return NewEvent(TraceLevel); }
  Event DebugEvent() const override { return NewEvent(DebugLevel); }
  Event InfoEvent() const override { return NewEvent(InfoLevel); }
  Event WarnEvent() const override { return NewEvent(WarnLevel); }
  Event ErrorEvent() const override { return NewEvent(ErrorLevel); }
  Event WithLevel(log::Level level) const override { return NewEvent(level); }

  // Encodes the new entries once, behind a copy of the parent's context. The result is an object
  // left open, such as {"conn":"x", so a grandchild can append to it in the same way. A lone key
  // without a value still makes a new logger, because the list is not empty.
  LoggerPtr NewEntries(std::span<const log::Value> entries) const override {
    if (entries.empty()) return shared_from_this();
    std::string ctx;
    ctx.reserve(std::max(detail::kEventBufferSize, context_.size() + 64));
    if (context_.empty()) {
      ctx.push_back('{');
    } else {
      ctx.append(context_);
    }
    detail::AppendFields(ctx, entries, FieldCtx{stack_, hooks_.get()});
    return Copy([&](JSONLogger& l) { l.context_ = std::move(ctx); });
  }
  // Inside this class the plain name Level means this method, so the type has to be written
  // log::Level.
  LoggerPtr Level(log::Level level) const override {
    return Copy([&](JSONLogger& l) { l.level_ = level; });
  }
  LoggerPtr Output(std::shared_ptr<Writer> w) const override {
    return Copy([&](JSONLogger& l) { l.w_ = AsLevelWriter(std::move(w)); });
  }
  LoggerPtr Hook(std::shared_ptr<log::Hook> h) const override {
    // The list is copied before the hook is added, because other loggers may share the old one and
    // be running it on other threads.
    auto hooks = std::make_shared<Hooks>(hooks_ ? *hooks_ : Hooks{});
    hooks->push_back(std::move(h));
    return Copy([&](JSONLogger& l) { l.hooks_ = std::move(hooks); });
  }
  LoggerPtr Sample(std::shared_ptr<Sampler> s) const override {
    return Copy([&](JSONLogger& l) { l.sampler_ = std::move(s); });
  }

  log::Level GetLevel() const override { return level_; }
  bool IsZero() const override { return w_ == nullptr; }

  std::pair<std::size_t, errors::Error> Write(ByteView p) const override {
    std::string_view text(reinterpret_cast<const char*>(p.data()), p.size());
    // One line feed goes, not all of them: "a\n\n" becomes the message "a\n".
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    Event e = NewEvent(NoLevel);
    if (e) {
      e.record()->skipFrame = 1;
      e.Msg(text);
    }
    return {p.size(), {}};
  }

  static std::shared_ptr<LevelWriter> AsLevelWriter(std::shared_ptr<Writer> w) {
    // A null writer must stay null: wrapped in an adapter it would look like a destination to
    // IsZero and Should.
    if (w == nullptr) return nullptr;
    if (auto lw = std::dynamic_pointer_cast<LevelWriter>(w)) return lw;
    return std::make_shared<LevelWriterAdapter>(std::move(w));
  }

 private:
  bool Should(log::Level l) const {
    // An event has to reach both minimums, so the stricter one decides. NoLevel (6) ranks above
    // PanicLevel (5), so events without a level pass unless a minimum is set to Disabled (7).
    if (w_ == nullptr || l < level_ || l < log::Level(static_cast<std::int8_t>(gLevel.load(std::memory_order_relaxed)))) {
      return false;
    }
    // The sampler is asked last, so it never sees events that the level checks have already
    // dropped.
    if (sampler_ == nullptr || disableSampling.load(std::memory_order_relaxed) == 1) return true;
    return sampler_->Sample(l);
  }

  Event NewEvent(log::Level l) const {
    if (!Should(l)) return Event();
    // The event gets plain pointers to the writer and hooks, which do not keep them alive; the
    // logger must be held while the event is in use.
    Event e(detail::NewEvent(w_.get(), l, stack_, hooks_.get()));
    std::string& buf = e.record()->buf;
    if (l != NoLevel && !LevelFieldName.empty()) {
      json::Encoder::AppendString(json::Encoder::AppendKey(buf, LevelFieldName), LevelText(l));
    }
    // A context of size 1 is the bare opening brace, with no members to copy.
    if (context_.size() > 1) json::Encoder::AppendObjectData(buf, context_);
    return e;
  }

  template <class F>
  LoggerPtr Copy(F&& change) const {
    // The copy shares writer, sampler and hooks with the original. The change is made before the
    // pointer is returned as const, so no other thread can see a half-changed logger.
    auto l = std::make_shared<JSONLogger>(*this);
    change(*l);
    return l;
  }

  std::shared_ptr<LevelWriter> w_;
  log::Level level_;
  std::shared_ptr<Sampler> sampler_;
  std::string context_;
  std::shared_ptr<const Hooks> hooks_;
  bool stack_ = false;
};

// Null events make Emit return before it converts the entries, and the deriving methods return
// this same object, so logging through it allocates nothing here.
class NoopLoggerImpl final : public Logger {
 public:
  Event TraceEvent() const override { return {}; }
  Event DebugEvent() const override { return {}; }
  Event InfoEvent() const override { return {}; }
  Event WarnEvent() const override { return {}; }
  Event ErrorEvent() const override { return {}; }
  Event WithLevel(log::Level) const override { return {}; }
  LoggerPtr NewEntries(std::span<const log::Value>) const override { return shared_from_this(); }
  LoggerPtr Level(log::Level) const override { return shared_from_this(); }
  LoggerPtr Output(std::shared_ptr<Writer>) const override { return shared_from_this(); }
  LoggerPtr Hook(std::shared_ptr<log::Hook>) const override { return shared_from_this(); }
  LoggerPtr Sample(std::shared_ptr<Sampler>) const override { return shared_from_this(); }
  log::Level GetLevel() const override { return Disabled; }
  bool IsZero() const override { return true; }
  std::pair<std::size_t, errors::Error> Write(ByteView p) const override { return {p.size(), {}}; }
};

}  // namespace

LoggerPtr NewLogger(std::shared_ptr<Writer> w, log::Level level, Hooks hooks) {
  std::string context;
  context.reserve(detail::kEventBufferSize);
  context.push_back('{');
  return std::make_shared<JSONLogger>(JSONLogger::AsLevelWriter(std::move(w)), level, nullptr, std::move(context),
                                      std::make_shared<const Hooks>(std::move(hooks)), false);
}

LoggerPtr NoopLogger() {
  static const LoggerPtr noop = std::make_shared<NoopLoggerImpl>();
  return noop;
}

const LoggerPtr& DefaultLogger() {
  static const LoggerPtr logger =
      NewLogger(std::make_shared<FdWriter>(STDERR_FILENO), InfoLevel, Hooks{std::make_shared<TimestampHook>()});
  return logger;
}

void SetGlobalLevel(log::Level level) { gLevel.store(level.value(), std::memory_order_relaxed); }
log::Level GlobalLevel() { return log::Level(static_cast<std::int8_t>(gLevel.load(std::memory_order_relaxed))); }
void DisableSampling(bool disable) { disableSampling.store(disable ? 1 : 0, std::memory_order_relaxed); }

void LockedRand::Seed(std::uint64_t hi, std::uint64_t lo) {
  std::lock_guard lock(mu_);
  hi_ = hi, lo_ = lo;
}

std::uint64_t LockedRand::Uint64() {
  std::lock_guard lock(mu_);
  // PCG: a 128-bit linear congruential step, then the DXSM output function.
  using u128 = unsigned __int128;
  constexpr u128 kMul = u128{2549297995355413924ULL} << 64 | 4865540595714422341ULL;
  constexpr u128 kInc = u128{6364136223846793005ULL} << 64 | 1442695040888963407ULL;
  // The state advances first and the output is computed from the new state, so the seed itself is
  // never used as output state directly.
  const u128 state = (u128{hi_} << 64 | lo_) * kMul + kInc;
  hi_ = static_cast<std::uint64_t>(state >> 64), lo_ = static_cast<std::uint64_t>(state);
  std::uint64_t hi = hi_;
  hi ^= hi >> 32;
  hi *= 0xda942042e4dd58b5ULL;
  hi ^= hi >> 48;
  // Setting the low bit makes the multiplier odd, so this last step maps different values of hi to
  // different results.
  hi *= lo_ | 1;
  return hi;
}

LockedRand& GlobalRand() {
  // The generator is never deleted, so destructors of other static objects can still use it while
  // the program exits.
  static LockedRand* r = new LockedRand;
  return *r;
}

void Init() {
  DefaultLogger();
  // The lambda reads InterfaceMarshalFunc at each call, so assigning another function later takes
  // effect without running Init again.
  json::JSONMarshalFunc = [](const json::Any& v) { return InterfaceMarshalFunc(v); };
  std::array<std::uint8_t, 8> seed{};
  base::RandomBytes(seed);
  std::uint64_t s = 0;
  for (int i = 7; i >= 0; --i) s = s << 8 | seed[i];  // least significant byte first
  GlobalRand().Seed(s, s);
}

}  // namespace zelo::log
