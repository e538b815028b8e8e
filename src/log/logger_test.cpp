/*
 * Exercises the loggers end to end by comparing the exact bytes that reach a writer: line layout,
 * field encoding, hooks, the record pool, failed writes, filtering and child loggers. Most tests
 * log into an in-memory writer from a shared fixture; the last groups capture standard error or
 * write through real descriptors from many threads. Several tests change process-wide settings
 * such as TimestampFunc, ErrorHandler or the global level and put them back before they end,
 * because later tests in the same process depend on the defaults.
 */
#include "log/log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelo::log {
namespace {

using namespace std::chrono;

// Keeps every write call apart.
class MemWriter : public Writer {
 public:
  std::pair<std::size_t, errors::Error> Write(ByteView p) override {
    std::lock_guard lock(mu_);
    writes_.emplace_back(reinterpret_cast<const char*>(p.data()), p.size());
    return {p.size(), {}};
  }
  std::vector<std::string> Writes() {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so the caller can walk the list while other threads go
    // on writing.
    return writes_;
  }
  std::string All() {
    std::string s;
    // Writes takes the lock itself. All must not hold it here, because std::mutex cannot be locked
    // twice by one thread.
    for (const auto& w : Writes()) s += w;
    return s;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    writes_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> writes_;
};

// DebugLevel equals the default process-wide minimum, so through this logger everything but trace
// gets out.
struct Fixture : testing::Test {
  std::shared_ptr<MemWriter> out = std::make_shared<MemWriter>();
  LoggerPtr logger = NewLogger(out, DebugLevel);
};

// A fixed timestamp for the hooks.
Time FixedTime() {
  // With 0 as the second value this prints as 2024-01-02T03:04:05Z, the text the tests below
  // expect.
  return Time{sys_time<nanoseconds>(sys_days(2024y / 1 / 2) + hours(3) + minutes(4) + seconds(5)), 0};
}

using Events = Fixture;

// The level comes first, then the fields in call order, then the message. An empty message leaves
// no member, a repeated key is written twice, and a line break in the text is escaped so that the
// event stays on one line.
TEST_F(Events, LineLayout) {
  logger->WarnEvent().Str("a", "x").Int("n", -1).Bool("ok", true).Msg("hi");
  logger->InfoEvent().Msg("");
  logger->ErrorEvent().Str("a", "1").Str("a", "2").Msg("line\nbreak");
  EXPECT_THAT(out->Writes(), testing::ElementsAre(R"({"level":"warn","a":"x","n":-1,"ok":true,"message":"hi"})"
                                                  "\n",
                                                  "{\"level\":\"info\"}\n",
                                                  R"({"level":"error","a":"1","a":"2","message":"line\nbreak"})"
                                                  "\n"));
}

TEST_F(Events, TypedFields) {
  const std::uint8_t bytes[] = {'b', 0x01};
  struct Obj : LogObjectMarshaler {
    void MarshalLogObject(Event& e) const override { e.Str("k", "v").Int("n", 2); }
  } obj;
  // Durations come out in milliseconds: 1500 microseconds give 1.5 and 2 seconds give 2000. The
  // Uint64 value is the largest 64-bit number and must keep all its digits. A null object is
  // written as null, while a nil error passed to AnErr leaves no member at all.
  logger->InfoEvent()
      .Bytes("b", bytes)
      .Int8("i8", -8)
      .Uint16("u16", 16)
      .Uint64("u64", 18446744073709551615ULL)
      .Float32("f32", 0.1f)
      .Float64("f64", 1e21)
      .Dur("d1", microseconds(1500))
      .Dur("d2", seconds(2))
      .Time("t", FixedTime())
      .Object("o", &obj)
      .Object("none", nullptr)
      .Interface("i", obj)
      .Interface("j", std::vector<int>{1, 2})
      .AnErr("nil", errors::Error())
      .AnErr("err", errors::New("bad \"thing\""))
      .Send();
  EXPECT_EQ(out->All(),
            R"({"level":"info","b":"b\u0001","i8":-8,"u16":16,"u64":18446744073709551615,"f32":0.1,)"
            R"("f64":1e+21,"d1":1.5,"d2":2000,"t":"2024-01-02T03:04:05Z","o":{"k":"v","n":2},"none":null,)"
            R"("i":{"k":"v","n":2},"j":[1,2],"err":"bad \"thing\""})"
            "\n");
}

TEST_F(Events, HooksRunBeforeMessage) {
  const auto saved = TimestampFunc;
  TimestampFunc = &FixedTime;
  // The hook is added before the context, yet "time" follows "conn" and "ms" in the output: the
  // context is copied in when the event is opened, and hooks run when it is finished, just before
  // the message.
  auto l = logger->Hook(std::make_shared<TimestampHook>())->New("conn", "1.2.3.4:5");
  l->WarnEvent().Msg("");
  l->Warn("slow", "ms", 3);
  TimestampFunc = saved;
  EXPECT_THAT(out->Writes(),
              testing::ElementsAre(R"({"level":"warn","conn":"1.2.3.4:5","time":"2024-01-02T03:04:05Z"})"
                                   "\n",
                                   R"({"level":"warn","conn":"1.2.3.4:5","ms":3,"time":"2024-01-02T03:04:05Z",)"
                                   R"("message":"slow"})"
                                   "\n"));
}

struct Peer {
  std::string String() const { return "peer-7"; }
};

struct Point {
  int x = 0;
};
// nlohmann::json finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as Point.
void to_json(nlohmann::json& j, const Point& p) { j = nlohmann::json{{"x", p.x}}; }

TEST_F(Events, KeyValueEntries) {
  const Field f{"k", "v"};
  const int seven = 7;
  const Peer peer;
  const Peer* no_peer = nullptr;
  // The rows cover entries that do not form pairs. In (1, "a", 2) the 1 is skipped alone and "a"
  // still gets its 2; in ("x", Field) the key is dropped and the ready field kept. A null Peer
  // pointer and a nil error leave no member, while a literal nullptr is written as null.
  const struct {
    std::function<void()> log;
    std::string_view want;
  } cases[] = {
      {[&] { logger->Info("m", "a", 1, "b"); }, R"("a":1)"},
      {[&] { logger->Info("m", 1, "a", 2); }, R"("a":2)"},
      {[&] { logger->Info("m", f); }, R"("k":"v")"},
      {[&] { logger->Info("m", "x", Field{"k", 1}); }, R"("k":1)"},
      {[&] { logger->Info("m", "d", microseconds(1500), "s", std::string("t")); }, R"("d":1.5,"s":"t")"},
      {[&] { logger->Info("m", "err", errors::Error(), "e2", errors::New("boom")); }, R"("e2":"boom")"},
      {[&] { logger->Info("m", "peer", peer, "none", no_peer); }, R"("peer":"peer-7")"},
      {[&] { logger->Info("m", "p", Point{3}, "nil", nullptr); }, R"("p":{"x":3},"nil":null)"},
      {[&] { logger->Info("m", "ptr", &seven, "u", 5u, "f", 0.5f, "b", false); }, R"("ptr":7,"u":5,"f":0.5,"b":false)"},
      {[&] { logger->Info("m", "list", std::vector<std::string>{"a", "b"}); }, R"("list":["a","b"])"},
  };
  for (const auto& c : cases) {
    // The writer is shared by all rows, so without this the comparison would also see the lines of
    // earlier rows.
    out->Clear();
    c.log();
    EXPECT_EQ(out->All(), "{\"level\":\"info\"," + std::string(c.want) + ",\"message\":\"m\"}\n");
  }
}

TEST_F(Events, FieldLists) {
  const int* no_int = nullptr;
  const double half = 0.5;
  const std::vector<std::int16_t> shorts = {-1, 2};
  const std::vector<errors::Error> errs = {errors::New("a"), errors::Error()};
  const std::uint8_t ip4[] = {10, 0, 0, 1};
  const std::uint8_t mask[] = {255, 0, 0, 0};
  struct Obj : LogObjectMarshaler {
    void MarshalLogObject(Event& e) const override { e.Str("k", "v"); }
  } obj;
  const std::vector<Obj> objs(2);
  auto child = logger->New("nil", nullptr, "np", no_int, "e", errors::Error(), 5, "skipped", "p", &half, "s", shorts,
                           "errs", errs, "ip", IPAddr{ip4}, "net", IPPrefix{ip4, mask}, "obj", obj, "objs", objs,
                           "raw", RawJSON{R"({"r":1})"}, "dropped");
  child->DebugEvent().Send();
  EXPECT_EQ(out->All(),
            R"({"level":"debug","nil":null,"np":null,"e":null,"p":0.5,"s":[-1,2],"errs":["a",null],)"
            R"("ip":"10.0.0.1","net":"10.0.0.0/8","obj":{"k":"v"},"objs":[{"k":"v"},{"k":"v"}],"raw":{"r":1}})"
            "\n");

  std::string buf = "{";
  const std::pair<std::string_view, Value> fields[] = {{"b", 2}, {"a", 1}, {"c", "x"}};
  // The pairs go in as b, a, c and come out sorted by key. The closing brace is not added, so the
  // buffer can take more members.
  detail::AppendFieldMap(buf, fields, {});
  EXPECT_EQ(buf, R"({"a":1,"b":2,"c":"x")");
}

// An object that finishes the event it was given, as a field-list value: the
// scratch event is gone (back in the pool, or freed when its buffer grew past
// the pool's limit), so nothing more may be written into it; the value stays an
// object, without the members that left with the scratch event.
TEST_F(Events, FieldListObjectThatSendsItsEvent) {
  struct Sender : LogObjectMarshaler {
    std::size_t pad = 0;
    void MarshalLogObject(Event& e) const override { e.Str("pad", std::string(pad, 'p')).Send(); }
  };
  // The small size lets the scratch record go back to the pool and the large one exceeds the
  // pool's limit, so both ways of losing the record are covered.
  for (const std::size_t pad : {std::size_t{10}, detail::kMaxPooledBuffer + 1000}) {
    out->Clear();
    Sender obj;
    obj.pad = pad;
    logger->New("obj", obj, "after", 1)->DebugEvent().Send();
    EXPECT_EQ(out->All(), R"({"level":"debug","obj":{},"after":1})"
                          "\n")
        << "pad " << pad;
  }
}

// Floats in fields, key/value entries and field lists all take the shortest digits.
TEST_F(Events, FloatsTakeTheShortestDigits) {
  // A float cannot hold 123456789 exactly; the nearest one is 123456792. Eight digits are enough
  // to identify it, so it prints as 12345679 followed by a zero. In the same way 2 to the power
  // 60, which is 1152921504606846976, prints as 1152921504606847000.
  const std::vector<float> list = {123456789.0f};
  logger->New("ctx", 0x1p60, "list", list)->DebugEvent().Float32("f32", 123456789.0f).Float64("f64", 0x1p60).Send();
  logger->Debug("kv", "f", 0x1p60);
  EXPECT_EQ(out->All(),
            R"({"level":"debug","ctx":1152921504606847000,"list":[123456790],"f32":123456790,"f64":1152921504606847000})"
            "\n"
            R"({"level":"debug","f":1152921504606847000,"message":"kv"})"
            "\n");
}

TEST(FieldList, ErrorStacks) {
  const auto saved = ErrorStackMarshaler;
  // The empty Value for "y" shows that an error without a stack adds no "stack" member.
  ErrorStackMarshaler = [](const errors::Error& err) { return err.Message() == "x" ? Value("at main") : Value(); };
  const errors::Error x = errors::New("x"), y = errors::New("y");
  const std::vector<errors::Error> list = {x};
  const Value entries[] = {"e", x, "f", y, "l", list};
  std::string with = "{", without = "{";
  detail::AppendFields(with, entries, FieldCtx{true, nullptr});
  detail::AppendFields(without, entries, FieldCtx{false, nullptr});
  ErrorStackMarshaler = saved;
  // Stacks appear when the context's flag is set, and for a single error but not for errors inside
  // a list.
  EXPECT_EQ(with, R"({"e":"x","stack":"at main","f":"y","l":["x"])");
  EXPECT_EQ(without, R"({"e":"x","f":"y","l":["x"])");
}

TEST_F(Events, Pool) {
  { Event warm = logger->InfoEvent(); }
  // The event opened and dropped just above left at least one record in the pool, so idle - 1
  // below cannot wrap around. Sizes are compared with this starting count because earlier tests
  // may have left records too.
  const std::size_t idle = detail::PoolSize();
  logger->InfoEvent().Str("s", std::string(400, 'x')).Send();
  EXPECT_EQ(detail::PoolSize(), idle);  // a record of 500 bytes goes back
  logger->InfoEvent().Str("s", std::string(70000, 'x')).Send();
  EXPECT_EQ(detail::PoolSize(), idle - 1);  // a grown one is dropped
  out->Clear();
  logger->WithLevel(Disabled).Str("a", "b").Msg("never");  // takes a fresh record
  EXPECT_EQ(out->All(), "");
  EXPECT_EQ(detail::PoolSize(), idle);  // and returns it all the same
}

class FailingWriter : public Writer {
 public:
  std::pair<std::size_t, errors::Error> Write(ByteView) override { return {0, errors::New("disk full")}; }
};

TEST(Writes, FailureGoesToStandardError) {
  auto l = NewLogger(std::make_shared<FailingWriter>());
  // No handler is installed yet, so the failure is reported as a line on standard error. With a
  // handler set, as below, it goes there and standard error stays empty.
  testing::internal::CaptureStderr();
  l->Info("lost");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "logger: could not write event: disk full\n");

  std::vector<std::string> seen;
  ErrorHandler = [&](const errors::Error& err) { seen.push_back(err.Message()); };
  testing::internal::CaptureStderr();
  l->Info("lost again");
  // The handler refers to the local vector seen, so it must be removed before this test returns.
  ErrorHandler = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(seen, testing::ElementsAre("disk full"));
}

class TagHook : public Hook {
 public:
  explicit TagHook(std::string tag) : tag_(std::move(tag)) {}
  // Writes the level and message it was given as one field, so the output shows what the hook
  // received and in which order hooks ran.
  void Run(Event& e, Level level, std::string_view message) override {
    e.Str(tag_, level.String() + "/" + std::string(message));
  }

 private:
  std::string tag_;
};

TEST_F(Events, SettingsAndHooks) {
  Init();  // routes the encoder's JSON hook through InterfaceMarshalFunc
  const auto saved_marshal = InterfaceMarshalFunc;
  InterfaceMarshalFunc = [](const json::Any&) -> Result<std::string> { return std::string("\"custom\""); };
  // An empty level name leaves the level member out of the line.
  LevelFieldName = "";
  MessageFieldName = "msg";
  auto l = logger->Hook(std::make_shared<TagHook>("h1"))->Hook(std::make_shared<TagHook>("h2"));
  l->Info("m", "p", Point{1});
  LevelFieldName = "level";
  MessageFieldName = "message";
  InterfaceMarshalFunc = saved_marshal;
  // The same logger now follows the restored settings, which shows that names and the JSON
  // function are looked up for each event and not stored when the logger is made.
  l->Info("m", "p", Point{1});
  EXPECT_THAT(out->Writes(), testing::ElementsAre(R"({"p":"custom","h1":"info/m","h2":"info/m","msg":"m"})"
                                                  "\n",
                                                  R"({"level":"info","p":{"x":1},"h1":"info/m","h2":"info/m",)"
                                                  R"("message":"m"})"
                                                  "\n"));
}

class ClosingWriter : public Writer, public Closer {
 public:
  std::pair<std::size_t, errors::Error> Write(ByteView p) override { return {p.size(), {}}; }
  errors::Error Close() override { return errors::New("closed twice"); }
};

TEST(Writes, AdapterPassesBytesAndCloses) {
  auto mem = std::make_shared<MemWriter>();
  LevelWriterAdapter a(mem);
  EXPECT_EQ(a.WriteLevel(ErrorLevel, base::AsBytes("x")).first, 1u);
  EXPECT_EQ(a.Write(base::AsBytes("yz")).first, 2u);
  EXPECT_THAT(mem->Writes(), testing::ElementsAre("x", "yz"));
  EXPECT_TRUE(a.Close().IsNil());  // not closable: no error
  // The wrapped writer is also a Closer, so the adapter hands back that writer's own error.
  EXPECT_EQ(LevelWriterAdapter(std::make_shared<ClosingWriter>()).Close().Message(), "closed twice");
}

using Loggers = Fixture;

TEST_F(Loggers, LevelFiltering) {
  auto info = logger->Level(InfoLevel);
  EXPECT_FALSE(info->DebugEvent());
  EXPECT_TRUE(info->InfoEvent());
  EXPECT_EQ(info->GetLevel(), InfoLevel);
  // The process-wide minimum (debug) drops trace whatever the logger's level.
  auto trace = logger->Level(TraceLevel);
  EXPECT_FALSE(trace->TraceEvent());
  trace->Trace("dropped");
  // Here both minimums are trace, so the event gets out. With the global level at warn (2), the
  // info event (1) is dropped although this logger would accept trace.
  SetGlobalLevel(TraceLevel);
  trace->Trace("kept");
  SetGlobalLevel(WarnLevel);
  trace->Info("dropped");
  // The level is shared by the whole process; left at warn, it would silence debug and info events
  // in later tests.
  SetGlobalLevel(DebugLevel);
  EXPECT_EQ(GlobalLevel(), DebugLevel);
  EXPECT_EQ(out->All(), "{\"level\":\"trace\",\"message\":\"kept\"}\n");
}

class OnlyErrors : public Sampler {
 public:
  bool Sample(Level l) override { return l >= ErrorLevel; }
};

TEST_F(Loggers, Sampling) {
  auto sampled = logger->Sample(std::make_shared<OnlyErrors>());
  EXPECT_FALSE(sampled->WarnEvent());
  EXPECT_TRUE(sampled->ErrorEvent());
  // The switch acts on loggers that already have a sampler: the warn event refused above is now
  // accepted.
  DisableSampling(true);
  EXPECT_TRUE(sampled->WarnEvent());
  DisableSampling(false);
}

TEST_F(Loggers, Children) {
  auto child = logger->New("conn", "127.0.0.1:80");
  child->Warn("w", "reqid", 4);
  logger->Warn("w");
  EXPECT_EQ(logger->New(), logger);
  // A lone key is dropped, but the call had an entry, so the result is a new logger whose lines
  // look like the parent's. A call with no entries returns the same logger.
  auto odd = logger->New("dropped");
  EXPECT_NE(odd, logger);
  odd->Warn("w");
  auto grandchild = child->New("k", 1);
  grandchild->Info("g");
  EXPECT_THAT(out->Writes(),
              testing::ElementsAre(R"({"level":"warn","conn":"127.0.0.1:80","reqid":4,"message":"w"})"
                                   "\n",
                                   "{\"level\":\"warn\",\"message\":\"w\"}\n", "{\"level\":\"warn\",\"message\":\"w\"}\n",
                                   R"({"level":"info","conn":"127.0.0.1:80","k":1,"message":"g"})"
                                   "\n"));
}

TEST_F(Loggers, ByteWriter) {
  auto [n, err] = logger->Write(base::AsBytes("hello\n"));
  EXPECT_EQ(n, 6u);
  EXPECT_TRUE(err.IsNil());
  logger->Write(base::AsBytes("a\n\n"));
  logger->Write(base::AsBytes("\n"));
  // Events without a level rank at 6, below Disabled at 7, so this one is dropped. The full length
  // is still reported, and the list below shows no line for it.
  EXPECT_EQ(logger->Level(Disabled)->Write(base::AsBytes("xy")).first, 2u);
  EXPECT_THAT(out->Writes(), testing::ElementsAre("{\"message\":\"hello\"}\n", "{\"message\":\"a\\n\"}\n", "{}\n"));
}

TEST_F(Loggers, ZeroAndNoop) {
  auto none = NewLogger(nullptr);
  EXPECT_TRUE(none->IsZero());
  // With no destination even an error event is null, so its fields are never encoded.
  EXPECT_FALSE(none->ErrorEvent());
  EXPECT_FALSE(logger->IsZero());

  auto noop = NoopLogger();
  EXPECT_TRUE(noop->IsZero());
  EXPECT_EQ(noop->New("a", 1), noop);
  EXPECT_FALSE(noop->TraceEvent());
  EXPECT_FALSE(noop->DebugEvent());
  EXPECT_FALSE(noop->ErrorEvent());
  noop->Warn("nothing", "k", 1);
  EXPECT_EQ(noop->Write(base::AsBytes("abc")).first, 3u);
  // Operations on a null event do nothing.
  Event null;
  null.Str("a", "b").Int("c", 1).Msg("x");
  EXPECT_EQ(null.Buffer(), "");
}

TEST(DefaultLogger, WritesInfoAndAboveToStandardError) {
  Init();
  testing::internal::CaptureStderr();
  // Trace (-1) falls below the global minimum of 0, while debug passes that and is stopped by the
  // default logger's own info level. Three of the five calls are left to produce lines.
  Trace("t");
  Debug("d");
  Error("boom", "k", 1, "err", errors::New("e"));
  DefaultLogger()->Info("i");
  DefaultLogger()->New("conn", "[::1]:8545")->Warn("w");
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<nlohmann::json> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u) << err;
  EXPECT_EQ(lines[0]["level"], "error");
  EXPECT_EQ(lines[0]["k"], 1);
  EXPECT_EQ(lines[0]["err"], "e");
  EXPECT_EQ(lines[0]["message"], "boom");
  EXPECT_EQ(lines[1]["message"], "i");
  EXPECT_EQ(lines[2]["conn"], "[::1]:8545");
  // The timestamp is RFC 3339 with whole seconds in the local zone.
  EXPECT_THAT(lines[2]["time"].get<std::string>(),
              testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})"));
  // Member order is compared on the raw text, because nlohmann::json sorts object keys and a
  // parsed line no longer shows it.
  EXPECT_TRUE(err.starts_with(R"({"level":"error","k":1,"err":"e","time":")")) << err;
}

// Lines from many threads reach a shared descriptor whole: one write each.
TEST(Concurrency, LinesStayWhole) {
  char path[] = "/tmp/zelo_log_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The file is opened a second time in append mode, so the system puts each write at the current
  // end of the file and threads cannot overwrite each other's lines.
  const int afd = open(path, O_WRONLY | O_APPEND);
  ASSERT_GE(afd, 0);
  auto l = NewLogger(std::make_shared<FdWriter>(afd), DebugLevel)->New("pad", std::string(100, 'p'));
#ifdef ZELO_SANITIZED_BUILD
  constexpr int kThreads = 8, kEvents = 400;
#else
  constexpr int kThreads = 8, kEvents = 2000;
#endif
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i) {
        // The message holds quotes and a line feed; unless they are escaped, the reader below
        // would split one event in two. Text lengths run from 0 to 299, so lines of different
        // sizes meet.
        l->Info("event \"quoted\"\n", "thread", t, "seq", i, "text", std::string(static_cast<std::size_t>(i % 300), 'x'));
      }
    });
  }
  for (auto& th : threads) th.join();
  close(afd);
  std::ifstream in(path);
  std::map<int, int> next;
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(line)) << line;
    const int t = j["thread"];
    // A new map entry starts at 0, so this demands 0, 1, 2 and so on for each thread. Lines of
    // different threads may mix freely, but those of one thread must keep their order.
    EXPECT_EQ(j["seq"].get<int>(), next[t]++);
    EXPECT_EQ(j["text"].get<std::string>().size(), static_cast<std::size_t>(j["seq"].get<int>() % 300));
    EXPECT_EQ(j["message"], "event \"quoted\"\n");
  }
  close(fd);
  std::remove(path);
  EXPECT_EQ(count, kThreads * kEvents);
}

// Lines longer than a pipe writes at once, from many threads through one
// logger: each arrives as one unbroken run of bytes.
TEST(Concurrency, LongLinesStayWholeOnAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto old_sigpipe = std::signal(SIGPIPE, SIG_IGN);  // a reader that gave up must not kill the test
#ifdef ZELO_SANITIZED_BUILD
  constexpr int kThreads = 16, kEvents = 10;
#else
  constexpr int kThreads = 16, kEvents = 40;
#endif
  // A pipe guarantees unbroken writes up to PIPE_BUF bytes. At three times that, the system may
  // mix data from several writers, so the lines stay whole only if the logging side sends them one
  // at a time.
  constexpr std::size_t kText = 3 * PIPE_BUF;
  std::string received;
  bool timed_out = false;
  // The reader has to run while the threads write: a pipe holds a limited amount, and writers
  // block once it is full.
  std::thread reader([&] {
    char chunk[65536];
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      // Twenty seconds without data or end of file count as a hang, so a stuck writer fails the
      // test instead of blocking it forever.
      if (poll(&p, 1, 20000) <= 0) {
        timed_out = true;
        break;
      }
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
    // After a timeout this makes blocked writers fail instead of waiting for a reader that has
    // gone. SIGPIPE is ignored above, so they get an error and not a signal.
    close(fds[0]);
  });
  {
    auto l = NewLogger(std::make_shared<FdWriter>(fds[1]), DebugLevel);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Thread 0 writes a's, thread 1 b's and so on up to p, so bytes from another thread inside
        // a text would show.
        const std::string text(kText, static_cast<char>('a' + t));
        for (int i = 0; i < kEvents; ++i) l->Info("long", "thread", t, "seq", i, "text", text);
      });
    }
    for (auto& th : threads) th.join();
  }
  // Closing the write end gives the reader its end of file. It has to come after the writers are
  // joined and before the reader is, or the reader would wait for its timeout.
  close(fds[1]);
  reader.join();
  std::signal(SIGPIPE, old_sigpipe);
  // Reading timed_out and received needs no lock, because the reader thread was joined above.
  ASSERT_FALSE(timed_out);
  std::istringstream in(received);
  std::map<int, int> next;
  int count = 0, bad = 0;
  for (std::string line; std::getline(in, line); ++count) {
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
      // Broken lines are counted and passed over, so one failure reports how many there were. The
      // loop still adds them to count.
      ++bad;
      continue;
    }
    const int t = j["thread"];
    EXPECT_EQ(j["seq"].get<int>(), next[t]++);
    EXPECT_EQ(j["text"].get<std::string>(), std::string(kText, static_cast<char>('a' + t)));
  }
  EXPECT_EQ(bad, 0) << "lines broken up";
  EXPECT_EQ(count, kThreads * kEvents);
}

TEST(GlobalRand, SeededByInit) {
  Init();
  const std::uint64_t a = GlobalRand().Uint64(), b = GlobalRand().Uint64();
  EXPECT_NE(a, b);
  LockedRand r1, r2;
  // Equal seeds must give equal output, since the state depends on nothing else.
  r1.Seed(1, 1);
  r2.Seed(1, 1);
  EXPECT_EQ(r1.Uint64(), r2.Uint64());
}

}  // namespace
}  // namespace zelo::log
