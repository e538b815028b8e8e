// JSON views (GetAll), by kind; percentiles at 0.5, 0.75, 0.95, 0.99, 0.999:
//   Counter, CounterFloat64: "count"            Gauge, GaugeFloat64: "value"
//   Healthcheck: "error" (runs the check; null or the error's text)
//   Meter: "count", "1m.rate", "5m.rate", "15m.rate", "mean.rate"
//   Timer: the histogram's keys, then the meter's rates
//   Histogram: "count", "min", "max", "mean", "stddev", "median", "75%", "95%", "99%", "99.9%"
//   any other kind: no keys
#include "chainapi/metrics/metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <shared_mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zelo::metrics {
namespace {

// The meters' arbiter: the set of live meters. No tick runs in this system.
struct Arbiter {
  std::shared_mutex mu;
  // Raw pointers that own nothing; the deleter in NewMeter takes a meter out before freeing it, so
  // no entry outlives its meter.
  std::set<Meter*> meters;
};

// Never destroyed: meters held by the registry may stop during exit.
Arbiter& arbiter() {
  static Arbiter* a = new Arbiter;
  return *a;
}

std::unique_ptr<StandardRegistry> defaultRegistry;

double ProcessRand() {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The kinds that Register and GetOrRegister store; null fails all the casts. A kind added here
// also needs a branch in View, or its view is an empty object.
bool Accepted(const Instrument* i) {
  return dynamic_cast<const Counter*>(i) || dynamic_cast<const CounterFloat64*>(i) ||
         dynamic_cast<const Gauge*>(i) || dynamic_cast<const GaugeFloat64*>(i) || dynamic_cast<const GaugeInfo*>(i) ||
         dynamic_cast<const Healthcheck*>(i) || dynamic_cast<const Histogram*>(i) || dynamic_cast<const Meter*>(i) ||
         dynamic_cast<const Timer*>(i) || dynamic_cast<const ResettingTimer*>(i);
}

constexpr double kPercentiles[] = {0.5, 0.75, 0.95, 0.99, 0.999};

void HistogramView(HistogramSnapshot& h, nlohmann::json& v) {
  const auto ps = h.Percentiles(kPercentiles);
  v["count"] = h.Count();
  v["min"] = h.Min();
  v["max"] = h.Max();
  v["mean"] = h.Mean();
  v["stddev"] = h.StdDev();
  v["median"] = ps[0];
  v["75%"] = ps[1];
  v["95%"] = ps[2];
  v["99%"] = ps[3];
  v["99.9%"] = ps[4];
}

void RatesView(const MeterSnapshot& m, nlohmann::json& v) {
  v["1m.rate"] = m.rate1;
  v["5m.rate"] = m.rate5;
  v["15m.rate"] = m.rate15;
  v["mean.rate"] = m.rateMean;
}

nlohmann::json View(Instrument* i) {
  nlohmann::json v = nlohmann::json::object();
  if (auto* c = dynamic_cast<Counter*>(i)) {
    v["count"] = c->Count();
  } else if (auto* cf = dynamic_cast<CounterFloat64*>(i)) {
    v["count"] = cf->Count();
  } else if (auto* g = dynamic_cast<Gauge*>(i)) {
    v["value"] = g->Value();
  } else if (auto* gf = dynamic_cast<GaugeFloat64*>(i)) {
    v["value"] = gf->Value();
  } else if (auto* hc = dynamic_cast<Healthcheck*>(i)) {
    // The check reports through Healthy or Unhealthy, so it must finish before Err is read. One
    // that calls neither leaves the earlier error in place.
    hc->Check();
    const Error err = hc->Err();
    v["error"] = err ? nlohmann::json(err.Message()) : nlohmann::json(nullptr);
  } else if (auto* m = dynamic_cast<Meter*>(i)) {
    const MeterSnapshot s = m->Snapshot();
    v["count"] = s.count;
    RatesView(s, v);
  } else if (auto* t = dynamic_cast<Timer*>(i)) {
    TimerSnapshot s = t->Snapshot();
    // The timer's "count" is the histogram's, which stays 0 while metricsEnabled is false even
    // though the meter counts marks.
    HistogramView(s.histogram, v);
    RatesView(s.meter, v);
  } else if (auto* h = dynamic_cast<Histogram*>(i)) {
    HistogramSnapshot s = h->Snapshot();
    HistogramView(s, v);
  }
  return v;
}

}  // namespace

void CounterFloat64::Inc(double n) {
  // A failed exchange loads the current value into old, so each retry adds n to fresh data. With
  // old 1.5 and n 2, a rival store of 4 makes the first try fail and the next one store 6.
  double old = count_.load();
  while (!count_.compare_exchange_weak(old, old + n)) {
  }
}

void GaugeInfo::Update(std::map<std::string, std::string> v) {
  std::lock_guard lock(mu_);
  value_ = std::move(v);
}

std::map<std::string, std::string> GaugeInfo::Value() const {
  std::lock_guard lock(mu_);
  return value_;
}

void ResettingTimer::Update(Clock::duration d) {
  if (!metricsEnabled.load()) return;
  std::lock_guard lock(mu_);
  values_.push_back(std::chrono::nanoseconds(d).count());
}

std::vector<std::int64_t> ResettingTimer::Snapshot() {
  std::lock_guard lock(mu_);
  return std::exchange(values_, {});
}

Error Healthcheck::Err() const {
  std::lock_guard lock(mu_);
  return err_;
}

void Healthcheck::Healthy() {
  std::lock_guard lock(mu_);
  err_ = {};
}

// Check does not hold mu_ while the check runs, so the check can call this on its own Healthcheck
// without deadlock.
void Healthcheck::Unhealthy(Error err) {
  std::lock_guard lock(mu_);
  err_ = std::move(err);
}

// One-, five- and fifteen-minute averages for 5-second ticks.
Meter::Meter()
    : a1_(1 - std::exp(-5.0 / 60)), a5_(1 - std::exp(-5.0 / 300)), a15_(1 - std::exp(-5.0 / 900)),
      startTime_(Clock::now()) {}

void Meter::Mark(std::int64_t n) { uncounted_.fetch_add(n); }

// The averages are kept per nanosecond and scaled to seconds: 2e-9 becomes 2. Marks made meanwhile
// may fall between the separate loads.
MeterSnapshot Meter::Snapshot() const {
  return {count_.load() + uncounted_.load(), a1_.Rate() * 1e9, a5_.Rate() * 1e9, a15_.Rate() * 1e9,
          rateMean_.load()};
}

void Meter::Stop() {
  // Unregister and the deleter may both stop the same meter; the exchange lets just the first
  // reach the lock.
  if (stopped_.exchange(true)) return;
  std::unique_lock lock(arbiter().mu);
  arbiter().meters.erase(this);
}

// The last reference must not be dropped while arbiter().mu is held, because the deleter locks it
// in Stop. Stop has to precede delete, or the set would hold a freed pointer.
std::shared_ptr<Meter> NewMeter() {
  auto m = std::shared_ptr<Meter>(new Meter(), [](Meter* p) {
    p->Stop();
    delete p;
  });
  // Declared after m, so if the insert throws, the lock is released before m's deleter asks for
  // it.
  std::unique_lock lock(arbiter().mu);
  arbiter().meters.insert(m.get());
  return m;
}

std::size_t ArbiterSize() {
  std::shared_lock lock(arbiter().mu);
  return arbiter().meters.size();
}

// Ranks are 1-based. For 10, 20, 30, 40 and p 0.75, pos is 0.75 * 5 = 3.75, so the third value
// plus 0.75 of the gap to the fourth gives 37.5.
std::vector<double> CalculatePercentiles(std::span<std::int64_t> values, std::span<const double> ps) {
  std::vector<double> scores(ps.size(), 0.0);
  const std::size_t n = values.size();
  if (n == 0) return scores;
  std::sort(values.begin(), values.end());
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const double pos = ps[i] * static_cast<double>(n + 1);
    if (pos < 1.0) {
      scores[i] = static_cast<double>(values[0]);
    } else if (pos >= static_cast<double>(n)) {
      scores[i] = static_cast<double>(values[n - 1]);
    } else {
      // Here 1 <= pos < n, so at - 1 and at are both valid indexes. Converting before subtracting
      // keeps the gap between distant values from overflowing 64 bits.
      const double whole = std::floor(pos);
      const auto at = static_cast<std::size_t>(whole);
      const auto lower = static_cast<double>(values[at - 1]);
      const auto upper = static_cast<double>(values[at]);
      scores[i] = lower + (pos - whole) * (upper - lower);
    }
  }
  return scores;
}

// count is the number of updates seen and can exceed values.size(), while min, max, sum and mean
// cover just the kept values. Without values these stay 0.
HistogramSnapshot::HistogramSnapshot(std::int64_t count, std::vector<std::int64_t> values)
    : count_(count), values_(std::move(values)) {
  if (values_.empty()) return;
  min_ = max_ = values_[0];
  // Summed in 128 bits, which no reservoir can overflow; the sum is reported
  // saturated to 64 bits and the mean taken from the exact sum.
  __int128 sum = 0;
  for (std::int64_t v : values_) {
    min_ = std::min(min_, v);
    max_ = std::max(max_, v);
    sum += v;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  sum_ = sum > kMax ? kMax : sum < kMin ? kMin : static_cast<std::int64_t>(sum);
  mean_ = static_cast<double>(sum) / static_cast<double>(values_.size());
}

double HistogramSnapshot::Percentile(double p) { return Percentiles(std::span(&p, 1))[0]; }

std::vector<double> HistogramSnapshot::Percentiles(std::span<const double> ps) {
  return CalculatePercentiles(values_, ps);
}

double HistogramSnapshot::StdDev() { return std::sqrt(Variance()); }

double HistogramSnapshot::Variance() {
  // Zero doubles as "not computed yet", so equal values are recomputed on each call, again to 0.
  // The divisor is the number of values: 2 and 4 give variance 1.
  if (variance_ == 0 && !values_.empty()) {
    double sum = 0;
    for (std::int64_t v : values_) {
      const double d = static_cast<double>(v) - mean_;
      sum += d * d;
    }
    variance_ = sum / static_cast<double>(values_.size());
  }
  return variance_;
}

ExpDecaySample::ExpDecaySample(std::size_t reservoirSize, double alpha)
    : alpha_(alpha), reservoirSize_(reservoirSize), t0_(Clock::now()), t1_(t0_ + rescaleThreshold) {
  heap_.reserve(reservoirSize);
}

void ExpDecaySample::Clear() {
  std::lock_guard lock(mu_);
  count_ = 0;
  t0_ = Clock::now();
  t1_ = t0_ + rescaleThreshold;
  heap_.clear();
}

HistogramSnapshot ExpDecaySample::Snapshot() {
  std::lock_guard lock(mu_);
  std::vector<std::int64_t> values;
  values.reserve(heap_.size());
  for (const Item& item : heap_) values.push_back(item.v);
  return HistogramSnapshot(count_, std::move(values));
}

void ExpDecaySample::Update(std::int64_t v) {
  if (metricsEnabled.load()) update(Clock::now(), v);
}

// Counts, makes room, pushes, then rescales if due, under one lock. The rand_ callback runs inside
// it and must not call back into this sample.
void ExpDecaySample::update(Clock::time_point t, std::int64_t v) {
  std::lock_guard lock(mu_);
  ++count_;
  // Without this, a zero-size reservoir would look full and pop would run on an empty heap. The
  // update still counts.
  if (reservoirSize_ == 0) return;
  // Evicting first means the new value gets in even when its priority is the lowest.
  if (heap_.size() == reservoirSize_) pop();
  const double u = rand_ ? rand_() : ProcessRand();
  // Later values tend to get larger priorities and outlast older ones. With alpha 0.015 and u 0.5,
  // a value at t0_ gets 2 and one 60 seconds later e^0.9 / 0.5, about 4.92.
  push({std::exp(alpha_ * Seconds(t - t0_)) / u, v});
  // The exponent grows with the time since t0_, so moving t0_ forward keeps the priorities from
  // overflowing a double.
  if (t > t1_) {
    std::vector<Item> items = std::move(heap_);
    heap_.clear();
    const Clock::time_point old = t0_;
    t0_ = t;
    t1_ = t + rescaleThreshold;
    // Multiplying by this gives each item the priority it would have had if t had been the start
    // time; the item just pushed ends at 1/u.
    const double factor = std::exp(-alpha_ * Seconds(t0_ - old));
    for (Item item : items) {
      item.k *= factor;
      push(item);
    }
  }
}

void ExpDecaySample::push(Item item) {
  heap_.push_back(item);
  std::size_t i = heap_.size() - 1;
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!(heap_[i].k < heap_[parent].k)) break;
    std::swap(heap_[i], heap_[parent]);
    i = parent;
  }
}

// Needs a non-empty heap. The root, with the smallest k, is swapped to the end and removed; its
// replacement then sinks below smaller children.
ExpDecaySample::Item ExpDecaySample::pop() {
  const std::size_t last = heap_.size() - 1;
  std::swap(heap_[0], heap_[last]);
  const Item out = heap_[last];
  heap_.pop_back();
  std::size_t i = 0;
  for (;;) {
    const std::size_t l = 2 * i + 1, r = l + 1;
    std::size_t smallest = i;
    if (l < heap_.size() && heap_[l].k < heap_[smallest].k) smallest = l;
    if (r < heap_.size() && heap_[r].k < heap_[smallest].k) smallest = r;
    if (smallest == i) break;
    std::swap(heap_[i], heap_[smallest]);
    i = smallest;
  }
  return out;
}

std::shared_ptr<Sample> NewExpDecaySample(std::size_t reservoirSize, double alpha) {
  return std::make_shared<ExpDecaySample>(reservoirSize, alpha);
}

HistogramSnapshot resettingSample::Snapshot() {
  HistogramSnapshot s = sample_->Snapshot();
  sample_->Clear();
  return s;
}

std::shared_ptr<Histogram> NewHistogram(std::shared_ptr<Sample> sample) {
  return std::make_shared<StandardHistogram>(std::move(sample));
}

// The lock pairs the two steps, so Snapshot can't see a duration in the histogram without its mark
// in the meter.
void Timer::Update(Clock::duration d) {
  std::lock_guard lock(mu_);
  histogram_->Update(std::chrono::nanoseconds(d).count());
  meter_->Mark(1);
}

TimerSnapshot Timer::Snapshot() {
  std::lock_guard lock(mu_);
  return {histogram_->Snapshot(), meter_->Snapshot()};
}

std::shared_ptr<Timer> NewTimer() { return std::make_shared<Timer>(NewHistogram(NewExpDecaySample(1028, 0.015)), NewMeter()); }

// Works on a copy, so f runs without mu_ and may call the registry itself. It can still receive an
// instrument that was unregistered meanwhile.
void StandardRegistry::Each(const std::function<void(const std::string&, const std::shared_ptr<Instrument>&)>& f) {
  std::map<std::string, std::shared_ptr<Instrument>> copy;
  {
    std::lock_guard lock(mu_);
    copy = metrics_;
  }
  for (const auto& [name, i] : copy) f(name, i);
}

std::shared_ptr<Instrument> StandardRegistry::Get(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = metrics_.find(name);
  return it == metrics_.end() ? nullptr : it->second;
}

std::map<std::string, nlohmann::json> StandardRegistry::GetAll() {
  std::map<std::string, nlohmann::json> out;
  Each([&](const std::string& name, const std::shared_ptr<Instrument>& i) { out[name] = View(i.get()); });
  return out;
}

// ctor runs without the lock, perhaps in several threads for one name; callers then all get the
// stored instrument. That may be of another kind than ctor makes.
std::shared_ptr<Instrument> StandardRegistry::GetOrRegister(const std::string& name,
                                                            const std::function<std::shared_ptr<Instrument>()>& ctor) {
  if (auto existing = Get(name)) return existing;
  auto made = ctor();
  if (!made || !Accepted(made.get())) return nullptr;
  std::lock_guard lock(mu_);
  auto [it, inserted] = metrics_.emplace(name, std::move(made));
  return it->second;  // a concurrent first store wins
}

// The name is checked first, so even a kind that isn't stored gets the duplicate error under a
// taken name.
Error StandardRegistry::Register(const std::string& name, std::shared_ptr<Instrument> i) {
  std::lock_guard lock(mu_);
  if (metrics_.contains(name)) return errors::Detail(ErrDuplicateMetric, name);
  if (i && Accepted(i.get())) metrics_.emplace(name, std::move(i));
  return {};
}

void StandardRegistry::RunHealthchecks() {
  Each([](const std::string&, const std::shared_ptr<Instrument>& i) {
    if (auto* hc = dynamic_cast<Healthcheck*>(i.get())) hc->Check();
  });
}

void StandardRegistry::Unregister(const std::string& name) {
  // Carries the reference out of the locked block, so Stop and a possible destructor run without
  // mu_.
  std::shared_ptr<Instrument> removed;
  {
    std::lock_guard lock(mu_);
    auto it = metrics_.find(name);
    if (it == metrics_.end()) return;
    removed = std::move(it->second);
    metrics_.erase(it);
  }
  // A Timer's inner meter is not reached here; one from NewMeter leaves the arbiter when its last
  // reference goes.
  if (auto* m = dynamic_cast<Meter*>(removed.get())) m->Stop();
}

std::string StandardRegistry::MarshalJSON() {
  nlohmann::json doc = nlohmann::json::object();
  for (auto& [name, view] : GetAll()) doc[name] = std::move(view);
  return doc.dump();
}

StandardRegistry& DefaultRegistry() {
  if (!defaultRegistry) errors::Stop("metrics: DefaultRegistry used before metrics::Init");
  return *defaultRegistry;
}

namespace {

Registry& Or(Registry* r) { return r ? *r : DefaultRegistry(); }

}  // namespace

std::shared_ptr<Gauge> NewRegisteredGauge(const std::string& name, Registry* r) {
  auto g = std::make_shared<Gauge>();
  (void)Or(r).Register(name, g);
  return g;
}

std::shared_ptr<Timer> NewRegisteredTimer(const std::string& name, Registry* r) {
  auto t = NewTimer();
  (void)Or(r).Register(name, t);
  return t;
}

std::shared_ptr<Histogram> GetOrRegisterHistogramLazy(const std::string& name, Registry* r,
                                                      const std::function<std::shared_ptr<Sample>()>& ctor) {
  auto i = Or(r).GetOrRegister(name, [&] { return NewHistogram(ctor()); });
  return std::dynamic_pointer_cast<Histogram>(i);
}

void Init() {
  static std::once_flag once;
  // Concurrent callers wait here until the registry exists. Later calls keep it, so references
  // from DefaultRegistry stay valid.
  std::call_once(once, [] {
    (void)arbiter();
    defaultRegistry = std::make_unique<StandardRegistry>();
  });
}

}  // namespace zelo::metrics
