/*
 * Tests the instruments, samples and registry through their public calls, with outcomes small
 * enough to work out by hand. Reservoir tests call update with chosen instants and scripted random
 * draws, because metricsEnabled stays false here and Update would record nothing. Registry tests
 * build their own StandardRegistry, so names don't collide between tests; the last test runs Init
 * and uses the process-wide one. The arbiter's set of meters is shared by the whole process, so
 * the meter test compares its size before and after.
 */
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chainapi/metrics/metrics.h"

namespace zelo::metrics {
namespace {

TEST(Percentiles, ClosestRankInterpolation) {
  struct Case {
    std::vector<std::int64_t> values;
    double p, want;
  };
  // The case without a note: 0.25 * 5 = 1.25, a quarter of the way from 1 to 2.
  const Case cases[] = {
      {{4, 2, 1, 3}, 0.5, 2.5},  // pos 2.5: between the 2nd and 3rd smallest
      {{1, 2, 3, 4}, 0.1, 1},    // pos 0.5 < 1: the smallest
      {{1, 2, 3, 4}, 0.99, 4},   // pos 4.95 >= n: the largest
      {{1, 2, 3, 4}, 0.25, 1.25},
      {{10, 20, 30}, 0.75, 30},  // pos 3 == n
      {{10, 20, 30}, 0.5, 20},   // pos 2 exactly
      {{}, 0.5, 0},
  };
  for (const auto& c : cases) {
    // A copy, because the cases are const and the call sorts its input.
    auto values = c.values;
    const double p[] = {c.p};
    EXPECT_DOUBLE_EQ(CalculatePercentiles(values, p)[0], c.want) << c.p;
  }
  std::vector<std::int64_t> values{3, 1, 2};
  const double ps[] = {0.5, 0.1};
  // Scores follow the order of ps: 0.5 * 4 = 2 gives the second value, 0.1 * 4 = 0.4 the smallest.
  EXPECT_EQ(CalculatePercentiles(values, ps), (std::vector<double>{2, 1}));
  EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2, 3}));  // sorted in place
}

TEST(Registry, DuplicateNameIsRefusedWithItsName) {
  StandardRegistry r;
  // An Error tests false when empty, so EXPECT_FALSE means the registration went through.
  EXPECT_FALSE(r.Register("rpc/requests", std::make_shared<Gauge>()));
  const Error err = r.Register("rpc/requests", std::make_shared<Gauge>());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "duplicate metric: rpc/requests");
  EXPECT_TRUE(errors::Is(err, ErrDuplicateMetric));
  // The constructors ignore the refusal and hand back an unregistered gauge.
  auto g = NewRegisteredGauge("rpc/requests", &r);
  EXPECT_NE(r.Get("rpc/requests"), g);
}

TEST(Registry, OnlyKnownKindsAreStored) {
  struct Other : Instrument {};
  StandardRegistry r;
  EXPECT_FALSE(r.Register("other", std::make_shared<Other>()));
  EXPECT_EQ(r.Get("other"), nullptr);
  EXPECT_EQ(r.GetOrRegister("other", [] { return std::make_shared<Other>(); }), nullptr);
  EXPECT_FALSE(r.Register("other", std::make_shared<Counter>()));  // the name is still free
}

TEST(Registry, ConcurrentGetOrRegisterHasOneWinner) {
  StandardRegistry r;
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<Instrument>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes its own slot, so got needs no lock; the joins below must come before the
    // slots are read.
    threads.emplace_back([&, i] { got[i] = r.GetOrRegister("m", [] { return std::make_shared<Counter>(); }); });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(r.Get("m"), got[0]);
}

TEST(Registry, JSONViewsByKind) {
  StandardRegistry r;
  NewRegisteredGauge("g", &r)->Update(7);
  auto meter = NewMeter();
  meter->Mark(2);
  ASSERT_FALSE(r.Register("meter", meter));
  NewRegisteredTimer("timer", &r);
  ASSERT_FALSE(r.Register("hist", NewHistogram(NewExpDecaySample(4, 0.015))));
  ASSERT_FALSE(r.Register("hc", std::make_shared<Healthcheck>(
                                     [](Healthcheck& h) { h.Unhealthy(errors::New("disk full")); })));
  ASSERT_FALSE(r.Register("info", std::make_shared<GaugeInfo>()));

  const auto all = r.GetAll();
  EXPECT_EQ(all.at("g").dump(), R"({"value":7})");
  // Keys sort by character, so "15m.rate" comes before "1m.rate": '5' is less than 'm'.
  EXPECT_EQ(all.at("meter").dump(), R"({"15m.rate":0.0,"1m.rate":0.0,"5m.rate":0.0,"count":2,"mean.rate":0.0})");
  EXPECT_EQ(all.at("hc").dump(), R"({"error":"disk full"})");
  EXPECT_EQ(all.at("info").dump(), "{}");
  std::vector<std::string> keys;
  for (const auto& [k, v] : all.at("timer").items()) keys.push_back(k);
  // Ten histogram keys plus four rates; "count" is the histogram's and appears once.
  EXPECT_EQ(keys, (std::vector<std::string>{"15m.rate", "1m.rate", "5m.rate", "75%", "95%", "99%", "99.9%", "count",
                                            "max", "mean", "mean.rate", "median", "min", "stddev"}));
  EXPECT_EQ(all.at("hist").size(), 10u);
  // "g" sorts first among the names, so the first 16 characters are the opening brace and its
  // whole entry.
  EXPECT_EQ(r.MarshalJSON().substr(0, 16), R"({"g":{"value":7})");

  r.Unregister("meter");
  EXPECT_EQ(r.Get("meter"), nullptr);
}

TEST(Sample, DisabledSampleStaysEmpty) {
  // The zeros below depend on this switch being off, so the test stops here if it is on.
  ASSERT_FALSE(metricsEnabled.load());
  auto timer = NewTimer();
  auto s = NewExpDecaySample(1028, 0.015);
  for (int i = 0; i < 100; ++i) {
    s->Update(i);
    timer->Update(std::chrono::milliseconds(i));
  }
  auto snap = s->Snapshot();
  EXPECT_EQ(snap.Count(), 0);
  EXPECT_EQ(snap.Size(), 0u);
  EXPECT_EQ(snap.Max(), 0);
  EXPECT_EQ(snap.Min(), 0);
  EXPECT_EQ(snap.Mean(), 0);
  EXPECT_EQ(snap.StdDev(), 0);
  EXPECT_EQ(snap.Percentile(0.5), 0);
  auto ts = timer->Snapshot();
  EXPECT_EQ(ts.histogram.Count(), 0);
  EXPECT_EQ(ts.meter.count, 100);  // the meter counts regardless
}

// Sums past the 64-bit range saturate; the mean is taken from the exact sum.
TEST(HistogramSnapshot, SumSaturatesAndMeanStaysExact) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::vector<std::int64_t> values;
    std::int64_t sum;
    double mean;
  };
  // In the third case kMax + kMin = -1 occurs twice, so -2 over four values gives -0.5. In the
  // fourth the running sum passes kMax by 1 and comes back, which a 64-bit sum could not hold.
  const Case cases[] = {
      {{kMax, kMax}, kMax, 9223372036854775807.0},
      {{kMin, kMin}, kMin, -9223372036854775808.0},
      {{kMax, kMax, kMin, kMin}, -2, -0.5},  // back in range once the negatives are in
      {{kMax, 1, -1}, kMax, 9223372036854775807.0 / 3},
      {{kMin, -1, kMax}, -2, -2.0 / 3},
  };
  for (const auto& c : cases) {
    const HistogramSnapshot snap(static_cast<std::int64_t>(c.values.size()), c.values);
    EXPECT_EQ(snap.Sum(), c.sum) << c.values.size();
    EXPECT_DOUBLE_EQ(snap.Mean(), c.mean) << c.values.size();
  }
}

TEST(Meter, CountsMarksAndRatesStayZero) {
  const std::size_t before = ArbiterSize();
  {
    // m holds the only reference, so leaving this block runs the deleter, which takes the meter
    // out of the set.
    auto m = NewMeter();
    EXPECT_EQ(ArbiterSize(), before + 1);
    for (int i = 0; i < 3; ++i) m->Mark(1);
    const MeterSnapshot s = m->Snapshot();
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.rate1, 0);
    EXPECT_EQ(s.rate5, 0);
    EXPECT_EQ(s.rate15, 0);
    EXPECT_EQ(s.rateMean, 0);
  }
  EXPECT_EQ(ArbiterSize(), before);
}

TEST(Sample, ReservoirKeepsTheHighestPrioritiesAndRescales) {
  ExpDecaySample s(3, 0.015);
  // Priorities e^(alpha*0)/u = 1/u: u = 0.5, 0.25, 0.8, 0.1, 0.9 give 2, 4, 1.25, 10, 1.11.
  const double us[] = {0.5, 0.25, 0.8, 0.1, 0.9};
  int next = 0;
  s.SetRand([&] { return us[next++]; });
  // Read after the sample set its own start time, so the real priorities carry a tiny common
  // factor; their order is the same.
  const auto t0 = Clock::now();
  for (std::int64_t v = 1; v <= 5; ++v) s.update(t0, v);
  // Each update past the third drops the smallest priority first: 3 goes (1.25),
  // then 1 (2); 5 is pushed after the drop and stays.
  auto snap = s.Snapshot();
  EXPECT_EQ(snap.Count(), 5);
  std::vector<std::int64_t> kept;
  // With three values the positions are 0.4, 2 and 3.96, so the percentiles read out the smallest,
  // middle and largest value.
  for (double p : {0.1, 0.5, 0.99}) kept.push_back(static_cast<std::int64_t>(snap.Percentile(p)));
  EXPECT_EQ(kept, (std::vector<std::int64_t>{2, 4, 5}));
  EXPECT_EQ(snap.Sum(), 11);
  EXPECT_DOUBLE_EQ(snap.Mean(), 11.0 / 3);
  // Population variance of 2, 4, 5 (Python: statistics.pvariance([2, 4, 5]) == 14/9).
  EXPECT_DOUBLE_EQ(snap.Variance(), 14.0 / 9);

  // An update two hours on drops the smallest priority, then rescales.
  const double more[] = {0.5};
  next = 0;
  s.SetRand([&] { return more[next++]; });
  // Past the one-hour threshold, so the three items are rescaled by about e^-108; the size and sum
  // checks show that none is lost.
  s.update(t0 + std::chrono::hours(2), 6);
  snap = s.Snapshot();
  EXPECT_EQ(snap.Count(), 6);
  EXPECT_EQ(snap.Size(), 3u);
  EXPECT_EQ(snap.Max(), 6);
  EXPECT_EQ(snap.Min(), 2);
  EXPECT_EQ(snap.Sum(), 12);  // 5 (priority 1.11) made room for 6

  s.Clear();
  EXPECT_EQ(s.Snapshot().Count(), 0);
  EXPECT_EQ(s.Snapshot().Size(), 0u);
}

TEST(Sample, ResettingSnapshotClears) {
  auto inner = std::make_shared<ExpDecaySample>(4, 0.015);
  inner->SetRand([] { return 0.5; });
  inner->update(Clock::now(), 9);
  resettingSample r(inner);
  // The first snapshot reports 9 and clears inner; the next finds it empty.
  EXPECT_EQ(r.Snapshot().Max(), 9);
  EXPECT_EQ(r.Snapshot().Size(), 0u);
}

TEST(Default, InitMakesTheRegistry) {
  Init();
  Init();
  auto g = NewRegisteredGauge("test/gauge");
  EXPECT_EQ(DefaultRegistry().Get("test/gauge"), g);
  auto h = GetOrRegisterHistogramLazy("test/hist", nullptr, [] { return NewExpDecaySample(8, 0.015); });
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetOrRegisterHistogramLazy("test/hist", nullptr, [] { return NewExpDecaySample(8, 0.015); }), h);
  // The name holds a gauge, so the cast to Histogram yields null and the gauge stays.
  EXPECT_EQ(GetOrRegisterHistogramLazy("test/gauge", nullptr, [] { return NewExpDecaySample(8, 0.015); }), nullptr);
}

}  // namespace
}  // namespace zelo::metrics
