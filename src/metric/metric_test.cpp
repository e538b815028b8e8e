/*
 * Tests the metric type names and the state that Init leaves behind: the shared default registry,
 * the factory whose instruments do nothing, the start time and the two name patterns.
 */
#include <gtest/gtest.h>

#include "metric/metric.h"

namespace zelo::metric {
namespace {

TEST(MetricType, Names) {
  EXPECT_EQ(String(MetricType::Counter), "counter");
  EXPECT_EQ(String(MetricType::Summary), "summary");
  EXPECT_EQ(String(MetricTypeUntyped), "untyped");
  EXPECT_EQ(String(static_cast<MetricType>(7)), "untyped");
  EXPECT_EQ(String(static_cast<MetricType>(-1)), "untyped");
}

TEST(Init, NoOpDefaultsAndNamePatterns) {
  Init();
  Init();
  ASSERT_TRUE(DefaultRegistry);
  EXPECT_EQ(DefaultRegisterer, DefaultRegistry);
  EXPECT_EQ(DefaultGatherer, DefaultRegistry);
  // Register returns an Error, which is false when empty, so EXPECT_FALSE means that registering
  // succeeded.
  EXPECT_FALSE(DefaultRegisterer->Register(std::make_shared<Collector>()));
  auto families = DefaultGatherer->Gather();
  ASSERT_TRUE(families);
  EXPECT_TRUE(families->empty());
  // Goes through factory, vector and instrument in one chain, so a null pointer at any stage would
  // crash here.
  defaultFactory->NewCounterVec("c", "help", {"l"})->With({"v"})->Inc();
  EXPECT_GT(processStartTime.time_since_epoch().count(), 0);

  struct Case {
    std::string_view name;
    bool metric, label;
  };
  // The colon separates the two patterns: metric names may hold it anywhere, label names nowhere.
  // The last entry is two bytes above 127, which must index the byte classes as unsigned values.
  const Case cases[] = {
      {"rpc_requests", true, true}, {"_x", true, true},   {"a:b", true, false}, {":a", true, false},
      {"9lives", false, false},     {"", false, false},   {"a-b", false, false}, {"a9_Z", true, true},
      {"a b", false, false},        {"\xc3\xa9", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(metricNameRE.Match(c.name), c.metric) << c.name;
    EXPECT_EQ(labelNameRE.Match(c.name), c.label) << c.name;
  }
}

}  // namespace
}  // namespace zelo::metric
