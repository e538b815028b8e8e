// The metrics facade: registries, gatherers and instrument factories behind
// interfaces, installed as no-ops by Init. Nothing else in these programs uses
// it; the JSON-RPC client has its own registry (chainapi/metrics).
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace zelo::metric {

enum class MetricType : std::int32_t { Counter = 0, Gauge = 1, Histogram = 2, Summary = 3, Untyped = 4 };
inline constexpr MetricType MetricTypeUntyped = MetricType::Untyped;
// "counter", "gauge", "histogram", "summary"; "untyped" for anything else.
std::string_view String(MetricType t);

inline constexpr std::uint8_t NamespaceSeparatorByte = 95;  // '_'
inline constexpr int MsgMetricBatch = 2;

struct LabelPair {
  std::string Name, Value;
};
struct Bucket {
  double UpperBound = 0;
  std::uint64_t CumulativeCount = 0;
};
struct Quantile {
  double Quantile = 0, Value = 0;
};
struct Metric {
  std::vector<LabelPair> Labels;
  double Value = 0;
};
struct MetricFamily {
  std::string Name, Help;
  MetricType Type = MetricType::Untyped;
  std::vector<Metric> Metrics;
};

class Counter {
 public:
  virtual ~Counter() = default;
  virtual void Inc() = 0;
  virtual void Add(double v) = 0;
};
class Gauge {
 public:
  virtual ~Gauge() = default;
  virtual void Set(double v) = 0;
  virtual void Add(double v) = 0;
};
// Histograms and summaries take observations.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Observe(double v) = 0;
};
template <class T>
class Vec {
 public:
  virtual ~Vec() = default;
  virtual std::shared_ptr<T> With(const std::vector<std::string>& labelValues) = 0;
};

// Something a registry collects from.
class Collector {
 public:
  virtual ~Collector() = default;
};

class Registerer {
 public:
  virtual ~Registerer() = default;
  virtual Error Register(std::shared_ptr<Collector> c) = 0;
  virtual bool Unregister(const std::shared_ptr<Collector>& c) = 0;
};
class Gatherer {
 public:
  virtual ~Gatherer() = default;
  virtual Result<std::vector<MetricFamily>> Gather() = 0;
};
class Registry : public Registerer, public Gatherer {};

// Constructors of instruments, with label vectors.
class Factory {
 public:
  virtual ~Factory() = default;
  virtual std::shared_ptr<Counter> NewCounter(std::string_view name, std::string_view help) = 0;
  virtual std::shared_ptr<Vec<Counter>> NewCounterVec(std::string_view name, std::string_view help,
                                                      const std::vector<std::string>& labels) = 0;
  virtual std::shared_ptr<Gauge> NewGauge(std::string_view name, std::string_view help) = 0;
  virtual std::shared_ptr<Vec<Gauge>> NewGaugeVec(std::string_view name, std::string_view help,
                                                  const std::vector<std::string>& labels) = 0;
  virtual std::shared_ptr<Observer> NewHistogram(std::string_view name, std::string_view help,
                                                 const std::vector<double>& buckets) = 0;
  virtual std::shared_ptr<Vec<Observer>> NewHistogramVec(std::string_view name, std::string_view help,
                                                         const std::vector<std::string>& labels,
                                                         const std::vector<double>& buckets) = 0;
  virtual std::shared_ptr<Observer> NewSummary(std::string_view name, std::string_view help) = 0;
  virtual std::shared_ptr<Vec<Observer>> NewSummaryVec(std::string_view name, std::string_view help,
                                                       const std::vector<std::string>& labels) = 0;
};

// A factory together with the registry its instruments go to.
class Metrics : public Factory {
 public:
  virtual Registry& GetRegistry() = 0;
};

// A name pattern of the form ^[first][rest]*$, compiled to two byte classes.
class NamePattern {
 public:
  NamePattern() = default;
  NamePattern(std::string_view first, std::string_view rest);
  bool Match(std::string_view name) const;

 private:
  std::bitset<256> first_, rest_;
};

// The package state set by Init.
extern std::shared_ptr<Registry> DefaultRegistry;
extern std::shared_ptr<Registerer> DefaultRegisterer;
extern std::shared_ptr<Gatherer> DefaultGatherer;
extern std::shared_ptr<Factory> defaultFactory;
extern std::chrono::system_clock::time_point processStartTime;
extern NamePattern metricNameRE;  // ^[a-zA-Z_:][a-zA-Z0-9_:]*$
extern NamePattern labelNameRE;   // ^[a-zA-Z_][a-zA-Z0-9_]*$

std::shared_ptr<Registry> NewNoOpRegistry();
std::shared_ptr<Factory> NewNoOpFactory();

// Start-up: the defaults from the no-op registry, the start time, the two name
// patterns; then the no-op defaults step. Idempotent.
void Init();

}  // namespace zelo::metric
