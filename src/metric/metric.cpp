/*
 * Provides metric instruments that discard what they are given, and the shared defaults that hand
 * them out. Init fills the package variables once: one registry object seen through three
 * pointers, a factory, the start time and two name patterns. Callers take instruments from the
 * factory and use them without checking whether metrics are collected. Init has to run before the
 * default pointers are dereferenced, as they are null until then.
 */
#include "metric/metric.h"

#include <mutex>

namespace zelo::metric {

std::shared_ptr<Registry> DefaultRegistry;
std::shared_ptr<Registerer> DefaultRegisterer;
std::shared_ptr<Gatherer> DefaultGatherer;
std::shared_ptr<Factory> defaultFactory;
std::chrono::system_clock::time_point processStartTime;
// Until Init assigns them, both patterns have empty byte classes and so match no name.
NamePattern metricNameRE;
NamePattern labelNameRE;

std::string_view String(MetricType t) {
  switch (t) {
    case MetricType::Counter: return "counter";
    case MetricType::Gauge: return "gauge";
    case MetricType::Histogram: return "histogram";
    case MetricType::Summary: return "summary";
    // Also catches integers cast to MetricType that name no enumerator, such as 7 or -1.
    default: return "untyped";
  }
}

namespace {

class noopRegistry : public Registry {
 public:
  // An empty Error means success, so registering the same collector twice is accepted too. The
  // collector is not kept.
  Error Register(std::shared_ptr<Collector>) override { return {}; }
  bool Unregister(const std::shared_ptr<Collector>&) override { return true; }
  Result<std::vector<MetricFamily>> Gather() override { return std::vector<MetricFamily>{}; }
};

class noopCounter : public Counter {
 public:
  void Inc() override {}
  void Add(double) override {}
};
class noopGauge : public Gauge {
 public:
  void Set(double) override {}
  void Add(double) override {}
};
class noopObserver : public Observer {
 public:
  void Observe(double) override {}
};
template <class T, class Impl>
class noopVec : public Vec<T> {
 public:
  // Neither the number nor the content of the label values is looked at. Each call makes a new
  // instrument, so two calls with equal labels return different objects.
  std::shared_ptr<T> With(const std::vector<std::string>&) override { return std::make_shared<Impl>(); }
};

class noopFactory : public Factory {
 public:
  std::shared_ptr<Counter> NewCounter(std::string_view, std::string_view) override {
    return std::make_shared<noopCounter>();
  }
  std::shared_ptr<Vec<Counter>> NewCounterVec(std::string_view, std::string_view,
                                              const std::vector<std::string>&) override {
    return std::make_shared<noopVec<Counter, noopCounter>>();
  }
  std::shared_ptr<Gauge> NewGauge(std::string_view, std::string_view) override { return std::make_shared<noopGauge>(); }
  std::shared_ptr<Vec<Gauge>> NewGaugeVec(std::string_view, std::string_view,
                                          const std::vector<std::string>&) override {
    return std::make_shared<noopVec<Gauge, noopGauge>>();
  }
  std::shared_ptr<Observer> NewHistogram(std::string_view, std::string_view, const std::vector<double>&) override {
    return std::make_shared<noopObserver>();
  }
  std::shared_ptr<Vec<Observer>> NewHistogramVec(std::string_view, std::string_view, const std::vector<std::string>&,
                                                 const std::vector<double>&) override {
    return std::make_shared<noopVec<Observer, noopObserver>>();
  }
  std::shared_ptr<Observer> NewSummary(std::string_view, std::string_view) override {
    return std::make_shared<noopObserver>();
  }
  std::shared_ptr<Vec<Observer>> NewSummaryVec(std::string_view, std::string_view,
                                               const std::vector<std::string>&) override {
    return std::make_shared<noopVec<Observer, noopObserver>>();
  }
};

// Turns a list such as "a-z_" into a set of byte values. A '-' between two characters makes an
// inclusive range; as the first or last character it stands for itself.
std::bitset<256> Class(std::string_view members) {
  std::bitset<256> set;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 2 < members.size() && members[i + 1] == '-') {
      // The counter is an int so that a range ending at byte 255 still terminates. The casts keep
      // bytes above 127 from becoming negative indexes. A range whose end is below its start adds
      // nothing.
      for (int c = static_cast<unsigned char>(members[i]); c <= static_cast<unsigned char>(members[i + 2]); ++c) {
        set.set(static_cast<std::size_t>(c));
      }
      // With the loop's own increment this skips all three characters of the range: in "a-zA" the
      // next one read is 'A'.
      i += 2;
    } else {
      set.set(static_cast<unsigned char>(members[i]));
    }
  }
  return set;
}

}  // namespace

NamePattern::NamePattern(std::string_view first, std::string_view rest) : first_(Class(first)), rest_(Class(rest)) {}

// Checks the first byte against one class and the remaining bytes against the other, so "a9" can
// match where "9a" does not. The empty name never matches.
bool NamePattern::Match(std::string_view name) const {
  if (name.empty() || !first_.test(static_cast<unsigned char>(name[0]))) return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (!rest_.test(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

std::shared_ptr<Registry> NewNoOpRegistry() { return std::make_shared<noopRegistry>(); }
std::shared_ptr<Factory> NewNoOpFactory() { return std::make_shared<noopFactory>(); }

void Init() {
  static std::once_flag once;
  // Concurrent callers wait here until the first one has finished, so none returns with the
  // defaults half set.
  std::call_once(once, [] {
    DefaultRegistry = NewNoOpRegistry();
    DefaultRegisterer = DefaultRegistry;
    DefaultGatherer = DefaultRegistry;
    defaultFactory = NewNoOpFactory();  // a factory over the no-op registry
    processStartTime = std::chrono::system_clock::now();
    metricNameRE = NamePattern("a-zA-Z_:", "a-zA-Z0-9_:");
    labelNameRE = NamePattern("a-zA-Z_", "a-zA-Z0-9_");
    // The no-op defaults.
    DefaultRegistry = NewNoOpRegistry();
    // Both pointers share ownership of the registry stored just before. They must be assigned
    // after it, or they would go on referring to the previous object.
    DefaultRegisterer = DefaultRegistry;
    DefaultGatherer = DefaultRegistry;
    defaultFactory = NewNoOpFactory();
  });
}

}  // namespace zelo::metric
