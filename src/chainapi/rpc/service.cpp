/*
 * Finds and runs the methods a peer may call, and carries a client subscription's results from the
 * connection to its caller. On the serving side a name is looked up, its parameters are parsed
 * against the callback's types, and exceptions from the call become errors. On the client side
 * deliver fills in_, a thread in forward checks the values and moves them to queue_, and Recv
 * takes them out. inMu_ guards the first step and outMu_ the last; quit ends the thread, after
 * which run publishes the final state.
 */
#include "chainapi/rpc/service.h"

#include <sys/random.h>

#include <exception>
#include <random>

#include <fmt/format.h>

#include "chainapi/rpc/client.h"
#include "chainapi/rpc/json.h"
#include "log/log.h"

namespace zelo::rpc {
namespace {

std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsJSONSpace(s[i])) ++i;
  return i;
}

// Bound on the values waiting in a subscription's input before the handler waits.
constexpr std::size_t maxInputBacklog = 1024;

}  // namespace

Result<std::string> callback::call(const Context& ctx, std::string_view method, std::vector<std::any>& args) const {
  try {
    return fn(ctx, args);
  } catch (const std::exception& e) {
    log::Error(fmt::format("RPC method {} crashed: {}\n", method, e.what()));
  } catch (...) {
    log::Error(fmt::format("RPC method {} crashed: unknown exception\n", method));
  }
  // Both catch branches end here: the exception's text goes to the log only, and the peer sees
  // just this fixed message.
  return std::unexpected(internalServerError(errcodePanic, "method handler crashed"));
}

// Splits at the first underscore, so "a_b_c" means method "b_c" of service "a". The callback is
// returned as a copy, which stays usable after mu_ is released.
std::optional<callback> serviceRegistry::lookup(std::string_view method) const {
  auto sep = method.find('_');
  if (sep == std::string_view::npos) return std::nullopt;
  std::lock_guard lock(mu_);
  auto s = services_.find(method.substr(0, sep));
  if (s == services_.end()) return std::nullopt;
  auto cb = s->second.callbacks.find(method.substr(sep + 1));
  if (cb == s->second.callbacks.end()) return std::nullopt;
  return cb->second;
}

std::optional<callback> serviceRegistry::subscription(std::string_view service, std::string_view name) const {
  std::lock_guard lock(mu_);
  auto s = services_.find(service);
  if (s == services_.end()) return std::nullopt;
  auto cb = s->second.subscriptions.find(name);
  if (cb == s->second.subscriptions.end()) return std::nullopt;
  return cb->second;
}

Result<std::vector<std::any>> parsePositionalArguments(std::string_view params, const std::vector<argType>& types) {
  std::vector<std::any> args;
  std::size_t i = SkipSpace(params, 0);
  if (i < params.size() && params.substr(i).starts_with("null")) {
    i = params.size();
  } else if (i < params.size()) {
    if (params[i] != '[') return std::unexpected(errors::New("non-array args"));
    i = SkipSpace(params, i + 1);
    while (i < params.size() && params[i] != ']') {
      if (args.size() >= types.size()) {
        return std::unexpected(errors::Errorf("too many arguments, want at most {}", types.size()));
      }
      std::size_t end = 0;
      auto v = ScanValue(params.substr(i), &end);
      if (!v) return std::unexpected(v.error());
      std::size_t index = args.size();
      if (*v == "null") {
        args.emplace_back();
      } else {
        auto a = types[index].decode(*v);
        if (!a) return std::unexpected(errors::Errorf("invalid argument {}: {}", index, a.error().Message()));
        args.push_back(std::move(*a));
      }
      i = SkipSpace(params, i + end);
      if (i < params.size() && params[i] == ',') i = SkipSpace(params, i + 1);
    }
    if (i >= params.size()) return std::unexpected(ErrUnexpectedEOF);
  }
  // Fills up arguments left out at the end: with three types and "[1]", k runs over 1 and 2, and
  // each must be optional to get an empty value.
  for (std::size_t k = args.size(); k < types.size(); ++k) {
    if (!types[k].optional) return std::unexpected(errors::Errorf("missing value for required argument {}", k));
    args.emplace_back();
  }
  return args;
}

Result<std::string> parseSubscriptionName(std::string_view params) {
  std::size_t i = SkipSpace(params, 0);
  if (i >= params.size() || params[i] != '[') return std::unexpected(errors::New("non-array args"));
  i = SkipSpace(params, i + 1);
  auto v = ScanValue(params.substr(i));
  if (!v || v->front() != '"') return std::unexpected(errors::New("expected subscription name as first argument"));
  return DecodeString(*v);
}

std::shared_ptr<Subscription> Notifier::takeSubscription() {
  std::lock_guard lock(mu_);
  callReturned_ = true;
  return sub_;
}

// mu_ stays held across the sends, so takeSubscription waits until the buffered values are out.
Error Notifier::activate() {
  std::lock_guard lock(mu_);
  for (const auto& value : buffer_) {
    if (Error err = send(*sub_, value)) return err;
  }
  activated_ = true;
  return {};
}

Error Notifier::send(const Subscription& sub, std::string_view valueJSON) {
  std::string msg = R"({"jsonrpc":"2.0","method":)";
  AppendString(msg, namespace_ + "_subscription");
  msg += R"(,"params":{"subscription":)";
  AppendString(msg, sub.id);
  msg += R"(,"result":)";
  AppendCompact(msg, valueJSON);
  msg += "}}";
  return conn_->writeJSON(Context::Background(), msg, false);
}

ClientSubscription::~ClientSubscription() {
  if (task_.joinable()) {
    // No error and no unsubscribe request. The join must follow, because destroying a joinable
    // std::thread ends the program.
    quit(std::nullopt);
    task_.join();
  }
}

void ClientSubscription::start(ID subid) {
  subid_ = std::move(subid);
  task_ = std::thread([this] { run(); });
}

bool ClientSubscription::deliver(std::string raw) {
  std::unique_lock lock(inMu_);
  if (!forwardDone_ && in_.size() >= maxInputBacklog) {
    deliverWaiting_ = true;
    // Holds the caller back while 1024 raw results wait. The end of forwarding also wakes it, or
    // it would sleep on with nobody left to empty in_.
    roomCv_.wait(lock, [&] { return forwardDone_ || in_.size() < maxInputBacklog; });
    deliverWaiting_ = false;
  }
  if (forwardDone_) return false;
  in_.push_back(std::move(raw));
  if (forwardWaiting_) inCv_.notify_one();
  return true;
}

bool ClientSubscription::quit(std::optional<Error> err) {
  std::lock_guard lock(inMu_);
  if (forwardDone_ || quit_) return false;
  // The outer optional says that an end was asked for, the inner one holds its error, so
  // quit(std::nullopt) still sets quit_. The first request wins.
  quit_ = std::move(err);
  inCv_.notify_one();
  return true;
}

void ClientSubscription::run() {
  auto [unsubscribe, err] = forward();
  {
    std::lock_guard lock(inMu_);
    // Set before the unsubscribe request, which may take up to unsubscribeTimeout: a waiting
    // deliver returns false now and does not sit through it.
    forwardDone_ = true;
    roomCv_.notify_all();
  }
  if (unsubscribe && client_ != nullptr) (void)requestUnsubscribe();
  std::lock_guard lock(outMu_);
  // ErrClientQuit counts as a clean end, so Err and Recv report no error for it.
  if (err && *err != ErrClientQuit) err_ = err;
  unsubDone_ = true;
  outCv_.notify_all();
}

std::pair<bool, std::optional<Error>> ClientSubscription::forward() {
  std::deque<std::string> batch;
  std::unique_lock lock(inMu_);
  for (;;) {
    if (!quit_ && in_.empty()) {
      forwardWaiting_ = true;
      inCv_.wait(lock, [&] { return quit_.has_value() || !in_.empty(); });
      forwardWaiting_ = false;
    }
    // Tested before the input, so raw results still in in_ are dropped on quit; values already in
    // queue_ can still be received.
    if (quit_) {
      if (*quit_ && **quit_ == errUnsubscribed) return {true, std::nullopt};
      return {false, *quit_};
    }
    // Takes all waiting input in one step, so that decoding runs without inMu_ and deliver can go
    // on filling in_.
    batch.swap(in_);
    if (deliverWaiting_) roomCv_.notify_all();
    lock.unlock();
    Error bad;
    for (auto& raw : batch) {
      // The whole batch is checked before any of it is queued: one bad value ends the subscription
      // and drops the batch with it.
      if ((bad = decode_(raw))) break;
    }
    if (bad) return {true, bad};
    {
      std::lock_guard out(outMu_);
      for (auto& raw : batch) {
        // With 19999 values waiting and a batch of three, the first is queued, the second finds
        // 20000 and ends the subscription. The notify in run then wakes Recv.
        if (queue_.size() >= maxClientSubscriptionBuffer) return {true, ErrSubscriptionQueueOverflow};
        queue_.push_back(std::move(raw));
      }
      if (recvWaiting_ != 0) outCv_.notify_all();
    }
    batch.clear();
    lock.lock();
  }
}

Result<std::optional<std::string>> ClientSubscription::Recv(const Context& ctx) {
  std::unique_lock lock(outMu_);
  for (;;) {
    // Queued values come first, even after the subscription or ctx has ended; the final error
    // shows only once the queue is empty.
    if (!queue_.empty()) {
      std::string v = std::move(queue_.front());
      queue_.pop_front();
      return std::optional<std::string>(std::move(v));
    }
    if (unsubDone_) {
      if (err_) return std::unexpected(*err_);
      return std::optional<std::string>();
    }
    if (Error err = ctx.Err()) return std::unexpected(err);
    // Sleeps until a value or the end arrives, or ctx ends (which wakes it at once).
    ++recvWaiting_;
    ctx.Wait(lock, outCv_, [&] { return !queue_.empty() || unsubDone_; });
    --recvWaiting_;
  }
}

std::optional<Error> ClientSubscription::Err() {
  std::lock_guard lock(outMu_);
  return unsubDone_ ? err_ : std::nullopt;
}

void ClientSubscription::Unsubscribe() { quit(errUnsubscribed); }

Error ClientSubscription::requestUnsubscribe() {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), unsubscribeTimeout);
  Error err = client_->CallContext(ctx, nullptr, namespace_ + "_unsubscribe", subid_);
  cancel();
  return err;
}

std::function<ID()> randomIDGenerator() {
  std::uint64_t seed = 0;
  unsigned char b[8];
  if (::getrandom(b, sizeof b, 0) == static_cast<ssize_t>(sizeof b)) {
    for (unsigned char c : b) seed = seed << 8 | c;
  } else {
    seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000);
  }
  struct state {
    std::mutex mu;
    std::mt19937_64 rng;
  };
  // Shared by all copies of the returned function; separate states with the same seed would give
  // the same ids.
  auto st = std::make_shared<state>();
  st->rng.seed(seed);
  return [st] {
    std::array<std::uint8_t, 16> id{};
    std::lock_guard lock(st->mu);
    for (std::size_t i = 0; i < id.size(); i += 8) {
      std::uint64_t v = st->rng();
      for (std::size_t k = 0; k < 8; ++k) id[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    return encodeID(id);
  };
}

}  // namespace zelo::rpc
