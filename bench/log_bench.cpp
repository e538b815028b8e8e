// One log event with a level, five fields (text, integer, float, boolean, error)
// and a message into a discarding writer, against fmt::format_to of the same line
// into a reused buffer handed to the same writer. Heap allocations are counted by
// replacing operator new; "allocs/op" is per event once the pools are warm.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "log/log.h"

namespace {

std::atomic<std::uint64_t> g_allocs{0};

}  // namespace

// Counting replacements of the global allocation functions (malloc underneath).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace zelo;

const errors::Error kErr = errors::New("connection reset by peer");

// Allocations per iteration over the timed loop.
class AllocCounter {
 public:
  explicit AllocCounter(benchmark::State& state) : state_(state), start_(g_allocs.load()) {}
  ~AllocCounter() {
    state_.counters["allocs/op"] =
        static_cast<double>(g_allocs.load() - start_) / static_cast<double>(std::max<std::int64_t>(state_.iterations(), 1));
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

log::LoggerPtr Discarding(log::Level level = log::DebugLevel) {
  return log::NewLogger(std::make_shared<log::DiscardWriter>(), level);
}

void LogFiveFields(const log::Logger& logger) {
  logger.InfoEvent()
      .Str("str", "hello world")
      .Int("int", 12345)
      .Float64("float", 3.25)
      .Bool("bool", true)
      .AnErr("err", kErr)
      .Msg("request served");
}

void LogKeyValues(const log::Logger& logger) {
  logger.Info("request served", "str", "hello world", "int", 12345, "float", 3.25, "bool", true, "err", kErr);
}

void BM_FmtFormatTo(benchmark::State& state) {
  auto w = std::make_shared<log::DiscardWriter>();
  fmt::memory_buffer buf;
  buf.reserve(500);
  AllocCounter allocs(state);
  for (auto _ : state) {
    buf.clear();
    fmt::format_to(std::back_inserter(buf),
                   R"({{"level":"{}","str":"{}","int":{},"float":{},"bool":{},"err":"{}","message":"{}"}})"
                   "\n",
                   "info", "hello world", 12345, 3.25, true, kErr, "request served");
    w->Write({reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size()});
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_FmtFormatTo);

void BM_Event(benchmark::State& state) {
  auto logger = Discarding();
  logger->InfoEvent().Str("warm", "up").Send();
  AllocCounter allocs(state);
  for (auto _ : state) LogFiveFields(*logger);
}
BENCHMARK(BM_Event);

// The same event with the default logger's timestamp hook (local time, RFC 3339).
void BM_EventTimestamp(benchmark::State& state) {
  auto logger = Discarding()->Hook(std::make_shared<log::TimestampHook>());
  logger->InfoEvent().Str("warm", "up").Send();
  AllocCounter allocs(state);
  for (auto _ : state) LogFiveFields(*logger);
}
BENCHMARK(BM_EventTimestamp);

// The key/value front end the JSON-RPC client logs through.
void BM_KeyValue(benchmark::State& state) {
  auto logger = Discarding();
  logger->Info("warm");
  AllocCounter allocs(state);
  for (auto _ : state) LogKeyValues(*logger);
}
BENCHMARK(BM_KeyValue);

// A child logger's context is copied into each line as one block.
void BM_ChildContext(benchmark::State& state) {
  auto logger = Discarding()->New("conn", "127.0.0.1:8545");
  logger->Info("warm");
  AllocCounter allocs(state);
  for (auto _ : state) LogKeyValues(*logger);
}
BENCHMARK(BM_ChildContext);

void BM_DisabledEvent(benchmark::State& state) {
  auto logger = Discarding(log::InfoLevel);
  AllocCounter allocs(state);
  for (auto _ : state) {
    logger->DebugEvent().Str("str", "hello world").Int("int", 12345).Msg("request served");
  }
}
BENCHMARK(BM_DisabledEvent);

void BM_DisabledKeyValue(benchmark::State& state) {
  auto logger = Discarding(log::InfoLevel);
  AllocCounter allocs(state);
  for (auto _ : state) {
    logger->Debug("request served", "str", "hello world", "int", 12345, "err", kErr);
  }
}
BENCHMARK(BM_DisabledKeyValue);

// The float path alone: a list of values across the magnitudes (fractions,
// integers, large integers with trailing zeros, exponent forms) through the
// encoder, and the same values as Float64 fields of one event.
std::vector<double> FloatMix() {
  std::vector<double> v;
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 64; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const double m = static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
    v.push_back((1 + m) * std::pow(10.0, (i % 32) - 10));                 // 1e-10 .. 1e22
  }
  return v;
}

void BM_Floats64(benchmark::State& state) {
  const std::vector<double> v = FloatMix();
  std::string out;
  out.reserve(4096);
  for (auto _ : state) {
    out.clear();
    json::Encoder::AppendFloats64(out, v, -1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK(BM_Floats64);

void BM_Floats32(benchmark::State& state) {
  std::vector<float> v;
  for (double d : FloatMix()) v.push_back(static_cast<float>(d));
  std::string out;
  out.reserve(4096);
  for (auto _ : state) {
    out.clear();
    json::Encoder::AppendFloats32(out, v, -1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK(BM_Floats32);

void BM_EventFloats(benchmark::State& state) {
  const std::vector<double> v = FloatMix();
  auto logger = Discarding();
  AllocCounter allocs(state);
  for (auto _ : state) {
    log::Event e = logger->InfoEvent();
    for (std::size_t i = 0; i < 8; ++i) e.Float64("f", v[i * 8]);
    e.Msg("floats");
  }
}
BENCHMARK(BM_EventFloats);

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Single runs, or the median of repetitions.
      if ((r.run_type == Run::RT_Iteration && r.iterations > 0) ||
          (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")) {
        ns_[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = ns_.find("BM_FmtFormatTo");
    if (base == ns_.end()) return;
    for (const auto& [name, ns] : ns_) {
      if (name != base->first) std::printf("%-22s %6.2fx fmt::format_to\n", name.c_str(), ns / base->second);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
