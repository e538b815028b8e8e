// Instruments for the JSON-RPC connection handler and the registry that files
// them by name: gauges, counters, meters with their moving averages, timers and
// histograms over an exponentially decaying reservoir.
//
// Recording samples is switched off by metricsEnabled, which nothing sets: a
// sample's Update records nothing. Meters and gauges count regardless. No tick
// runs, so the meters' moving averages stay 0.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "errors/error.h"

namespace zelo::metrics {

using Clock = std::chrono::steady_clock;

// "duplicate metric"
inline const Error ErrDuplicateMetric = errors::New("duplicate metric");
// Whether samples record their updates. Never set in this system.
inline std::atomic<bool> metricsEnabled{false};
// How often an exponentially decaying sample rescales its priorities.
inline constexpr std::chrono::hours rescaleThreshold{1};

// Anything a registry can be asked to hold. Only the kinds below are stored.
class Instrument {
 public:
  virtual ~Instrument() = default;
};

class Gauge : public Instrument {
 public:
  void Update(std::int64_t v) { value_.store(v); }
  void Inc(std::int64_t n) { value_.fetch_add(n); }
  std::int64_t Value() const { return value_.load(); }

 private:
  std::atomic<std::int64_t> value_{0};
};

class GaugeFloat64 : public Instrument {
 public:
  void Update(double v) { value_.store(v); }
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

class Counter : public Instrument {
 public:
  void Inc(std::int64_t n) { count_.fetch_add(n); }
  std::int64_t Count() const { return count_.load(); }

 private:
  std::atomic<std::int64_t> count_{0};
};

class CounterFloat64 : public Instrument {
 public:
  void Inc(double n);
  double Count() const { return count_.load(); }

 private:
  std::atomic<double> count_{0};
};

// A gauge of text labels.
class GaugeInfo : public Instrument {
 public:
  void Update(std::map<std::string, std::string> v);
  std::map<std::string, std::string> Value() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> value_;
};

// Durations kept until read; records only while metricsEnabled.
class ResettingTimer : public Instrument {
 public:
  void Update(Clock::duration d);
  // The recorded durations in nanoseconds; the timer starts over.
  std::vector<std::int64_t> Snapshot();

 private:
  std::mutex mu_;
  std::vector<std::int64_t> values_;
};

// A named check; its error is nil while healthy.
class Healthcheck : public Instrument {
 public:
  explicit Healthcheck(std::function<void(Healthcheck&)> check) : check_(std::move(check)) {}
  void Check() { check_(*this); }
  Error Err() const;
  void Healthy();
  void Unhealthy(Error err);

 private:
  mutable std::mutex mu_;
  Error err_;
  std::function<void(Healthcheck&)> check_;
};

// Exponentially weighted moving average of a rate, in events per nanosecond.
class EWMA {
 public:
  explicit EWMA(double alpha) : alpha_(alpha) {}
  void Update(std::int64_t n) { uncounted_.fetch_add(n); }
  double Rate() const { return rate_.load(); }

 private:
  std::atomic<std::int64_t> uncounted_{0};
  double alpha_;
  std::atomic<double> rate_{0};
  std::atomic<bool> init_{false};
  std::mutex mu_;
};

struct MeterSnapshot {
  std::int64_t count = 0;
  double rate1 = 0, rate5 = 0, rate15 = 0, rateMean = 0;
};

class Meter : public Instrument {
 public:
  Meter();
  void Mark(std::int64_t n);
  MeterSnapshot Snapshot() const;
  // Takes the meter out of the arbiter's set; later marks still count.
  void Stop();

 private:
  std::atomic<std::int64_t> count_{0}, uncounted_{0};
  std::atomic<double> rateMean_{0};
  EWMA a1_, a5_, a15_;
  Clock::time_point startTime_;
  std::atomic<bool> stopped_{false};
};

// A new meter, added to the arbiter's set.
std::shared_ptr<Meter> NewMeter();
// How many meters the arbiter holds.
std::size_t ArbiterSize();

// Percentiles of values by linear interpolation between closest ranks
// (position p * (n + 1)). Sorts values in place; every score is 0 for no values.
std::vector<double> CalculatePercentiles(std::span<std::int64_t> values, std::span<const double> ps);

// A sample's values at one moment, with its statistics.
class HistogramSnapshot {
 public:
  HistogramSnapshot() = default;
  HistogramSnapshot(std::int64_t count, std::vector<std::int64_t> values);

  std::int64_t Count() const { return count_; }
  std::int64_t Max() const { return max_; }
  std::int64_t Min() const { return min_; }
  double Mean() const { return mean_; }
  // The sum of the values, saturated to the 64-bit range.
  std::int64_t Sum() const { return sum_; }
  std::size_t Size() const { return values_.size(); }
  double Percentile(double p);
  std::vector<double> Percentiles(std::span<const double> ps);
  double StdDev();
  // Mean of (value - mean)^2, computed on first use and kept.
  double Variance();

 private:
  std::int64_t count_ = 0;
  std::vector<std::int64_t> values_;
  std::int64_t max_ = 0, min_ = 0, sum_ = 0;
  double mean_ = 0, variance_ = 0;
};

class Sample {
 public:
  virtual ~Sample() = default;
  virtual void Clear() = 0;
  virtual HistogramSnapshot Snapshot() = 0;
  virtual void Update(std::int64_t v) = 0;
};

// A reservoir of reservoirSize values whose priorities decay with age at rate
// alpha (forward decay), rescaled every rescaleThreshold.
class ExpDecaySample : public Sample {
 public:
  ExpDecaySample(std::size_t reservoirSize, double alpha);
  void Clear() override;
  HistogramSnapshot Snapshot() override;
  // Records (now, v) while metricsEnabled.
  void Update(std::int64_t v) override;
  // The recording step for an instant t, whatever metricsEnabled says.
  void update(Clock::time_point t, std::int64_t v);
  // Draws priorities from gen instead of the process-wide generator.
  void SetRand(std::function<double()> gen) { rand_ = std::move(gen); }

 private:
  struct Item {
    double k;
    std::int64_t v;
  };
  void push(Item item);
  Item pop();

  double alpha_;
  std::int64_t count_ = 0;
  std::mutex mu_;
  std::size_t reservoirSize_;
  Clock::time_point t0_, t1_;
  std::vector<Item> heap_;  // binary min-heap on k
  std::function<double()> rand_;
};

std::shared_ptr<Sample> NewExpDecaySample(std::size_t reservoirSize, double alpha);

// Its snapshot clears the wrapped sample (two locked steps, not one).
class resettingSample : public Sample {
 public:
  explicit resettingSample(std::shared_ptr<Sample> s) : sample_(std::move(s)) {}
  void Clear() override { sample_->Clear(); }
  HistogramSnapshot Snapshot() override;
  void Update(std::int64_t v) override { sample_->Update(v); }

 private:
  std::shared_ptr<Sample> sample_;
};

class Histogram : public Instrument {
 public:
  virtual void Clear() = 0;
  virtual HistogramSnapshot Snapshot() = 0;
  virtual void Update(std::int64_t v) = 0;
};

class StandardHistogram : public Histogram {
 public:
  explicit StandardHistogram(std::shared_ptr<Sample> s) : sample_(std::move(s)) {}
  void Clear() override { sample_->Clear(); }
  HistogramSnapshot Snapshot() override { return sample_->Snapshot(); }
  void Update(std::int64_t v) override { sample_->Update(v); }

 private:
  std::shared_ptr<Sample> sample_;
};

std::shared_ptr<Histogram> NewHistogram(std::shared_ptr<Sample> sample);

struct TimerSnapshot {
  HistogramSnapshot histogram;
  MeterSnapshot meter;
};

class Timer : public Instrument {
 public:
  Timer(std::shared_ptr<Histogram> h, std::shared_ptr<Meter> m) : histogram_(std::move(h)), meter_(std::move(m)) {}
  void Update(Clock::duration d);
  void UpdateSince(Clock::time_point t) { Update(Clock::now() - t); }
  TimerSnapshot Snapshot();

 private:
  std::shared_ptr<Histogram> histogram_;
  std::shared_ptr<Meter> meter_;
  std::mutex mu_;
};

// A timer over NewExpDecaySample(1028, 0.015) and a new meter.
std::shared_ptr<Timer> NewTimer();

class Registry {
 public:
  virtual ~Registry() = default;
  virtual void Each(const std::function<void(const std::string&, const std::shared_ptr<Instrument>&)>& f) = 0;
  virtual std::shared_ptr<Instrument> Get(const std::string& name) = 0;
  virtual std::map<std::string, nlohmann::json> GetAll() = 0;
  virtual std::shared_ptr<Instrument> GetOrRegister(const std::string& name,
                                                    const std::function<std::shared_ptr<Instrument>()>& ctor) = 0;
  virtual Error Register(const std::string& name, std::shared_ptr<Instrument> i) = 0;
  virtual void RunHealthchecks() = 0;
  virtual void Unregister(const std::string& name) = 0;
};

// A concurrent map from name to instrument; the first store of a name wins.
class StandardRegistry : public Registry {
 public:
  void Each(const std::function<void(const std::string&, const std::shared_ptr<Instrument>&)>& f) override;
  std::shared_ptr<Instrument> Get(const std::string& name) override;
  // Each instrument's JSON view by name (see the package comment in metrics.cpp).
  std::map<std::string, nlohmann::json> GetAll() override;
  std::shared_ptr<Instrument> GetOrRegister(const std::string& name,
                                            const std::function<std::shared_ptr<Instrument>()>& ctor) override;
  // "duplicate metric: <name>" when the name is taken; an instrument of a kind
  // the registry does not hold is dropped without an error.
  Error Register(const std::string& name, std::shared_ptr<Instrument> i) override;
  void RunHealthchecks() override;
  void Unregister(const std::string& name) override;
  // GetAll as one JSON object, keys sorted.
  std::string MarshalJSON();

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Instrument>> metrics_;
};

// The process-wide registry, made by Init.
StandardRegistry& DefaultRegistry();

std::shared_ptr<Gauge> NewRegisteredGauge(const std::string& name, Registry* r = nullptr);
std::shared_ptr<Timer> NewRegisteredTimer(const std::string& name, Registry* r = nullptr);
// The histogram under name in r (or the default registry), made over ctor's sample
// when missing; null when the name holds another kind.
std::shared_ptr<Histogram> GetOrRegisterHistogramLazy(const std::string& name, Registry* r,
                                                      const std::function<std::shared_ptr<Sample>()>& ctor);

// Start-up: the arbiter's set and DefaultRegistry. Idempotent.
void Init();

}  // namespace zelo::metrics
