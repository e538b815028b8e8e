// The server half of a connection and the client's subscription machinery: the
// registry of services whose methods the peer may call, the callback record of one
// method, positional parameters parsed against a callback's argument types, the
// served Subscription with its Notifier, the client-side ClientSubscription, and
// the subscription id generator.
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "chainapi/rpc/message.h"
#include "chainapi/rpc/types.h"
#include "errors/error.h"

namespace zelo::rpc {

class Client;
class handler;

// Values a client subscription's caller has not taken yet are capped here.
inline constexpr std::size_t maxClientSubscriptionBuffer = 20000;
inline constexpr std::chrono::seconds unsubscribeTimeout{10};
inline constexpr std::chrono::seconds subscribeTimeout{10};

// One positional argument type: whether it is optional (takes null, and may be
// left out at the end), and how a non-null JSON value decodes into it.
struct argType {
  bool optional = false;
  std::function<Result<std::any>(std::string_view raw)> decode;
};

template <class T>
argType argTypeOf() {
  return argType{isOptional<T>::value, [](std::string_view raw) -> Result<std::any> {
                   T v{};
                   if (Error err = DecodeJSON(raw, &v)) return std::unexpected(err);
                   return std::any(std::move(v));
                 }};
}

// One callable method. fn receives the call context (when hasCtx) and the parsed
// arguments, an empty std::any standing for null, and gives the result's JSON text
// or an error.
struct callback {
  std::vector<argType> argTypes;
  bool hasCtx = false;
  int errPos = -1;
  bool isSubscribe = false;
  std::function<Result<std::string>(const Context&, std::vector<std::any>&)> fn;

  // Runs fn; an exception it throws is logged at error level ("RPC method <method>
  // crashed: ...") and becomes internalServerError -32603 "method handler crashed".
  Result<std::string> call(const Context& ctx, std::string_view method, std::vector<std::any>& args) const;
};

// A callback over f(ctx, A...) returning Result<R>: hasCtx set, errPos 1.
template <class R, class... A>
callback newCallback(std::function<Result<R>(const Context&, const A&...)> f) {
  callback cb;
  cb.argTypes = {argTypeOf<A>()...};
  cb.hasCtx = true;
  cb.errPos = 1;
  cb.fn = [f = std::move(f)](const Context& ctx, std::vector<std::any>& args) -> Result<std::string> {
    std::size_t i = 0;
    auto get = [&]<class T>(std::in_place_type_t<T>) -> T {
      std::any& a = args[i++];
      return a.has_value() ? std::any_cast<T>(a) : T{};
    };
    Result<R> r = [&]<std::size_t... I>(std::index_sequence<I...>) {
      std::tuple<A...> vals{get(std::in_place_type<A>)...};
      return f(ctx, std::get<I>(vals)...);
    }(std::index_sequence_for<A...>{});
    if (!r) return std::unexpected(r.error());
    std::string text;
    if (Error err = AppendJSON(text, *r)) return std::unexpected(err);
    return text;
  };
  return cb;
}

struct service {
  std::string name;
  std::map<std::string, callback, std::less<>> callbacks;
  std::map<std::string, callback, std::less<>> subscriptions;
};

// Services offered to the peer; nothing fills it in this system.
class serviceRegistry {
 public:
  // The callback of "service_method"; none for a method without "_".
  std::optional<callback> lookup(std::string_view method) const;
  std::optional<callback> subscription(std::string_view service, std::string_view name) const;

 private:
  friend struct registryTestAccess;

  mutable std::mutex mu_;
  std::map<std::string, service, std::less<>> services_;
};

// Parses raw params (empty, null or a JSON array) against types. Errors: "non-array
// args", "too many arguments, want at most %d", "invalid argument %d: %v",
// "missing value for required argument %d".
Result<std::vector<std::any>> parsePositionalArguments(std::string_view params, const std::vector<argType>& types);
// The first element of params, which must be a string: "non-array args",
// "expected subscription name as first argument".
Result<std::string> parseSubscriptionName(std::string_view params);

// A subscription this side serves. Its JSON form is its id.
struct Subscription {
  ID id;
  std::string namespace_;
  // The error queue: room for one error, then closed.
  std::mutex mu;
  std::optional<Error> err;
  bool errClosed = false;

  std::string MarshalJSON() const {
    std::string out;
    AppendString(out, id);
    return out;
  }
};

// Created for each subscribe call; queues values until the call's answer is out.
class Notifier {
 public:
  Notifier(std::shared_ptr<jsonWriter> conn, std::string namespace_)
      : conn_(std::move(conn)), namespace_(std::move(namespace_)) {}
  std::shared_ptr<Subscription> takeSubscription();
  // Sends the buffered values in order; the first send error is returned and the
  // notifier stays inactive.
  Error activate();

 private:
  Error send(const Subscription& sub, std::string_view valueJSON);

  std::shared_ptr<jsonWriter> conn_;
  std::string namespace_;
  std::mutex mu_;
  std::shared_ptr<Subscription> sub_;
  std::vector<std::string> buffer_;
  bool callReturned_ = false;
  bool activated_ = false;
};

// The client side of a subscription: the handler feeds raw results in, the
// forwarding task decodes them and queues them for the caller, at most
// maxClientSubscriptionBuffer at a time.
class ClientSubscription : public std::enable_shared_from_this<ClientSubscription> {
 public:
  // decode checks one raw result against the caller's value type.
  ClientSubscription(Client* client, std::string namespace_, std::function<Error(std::string_view)> decode)
      : client_(client), namespace_(std::move(namespace_)), decode_(std::move(decode)) {}
  ~ClientSubscription();

  // The caller's delivery queue: the oldest undelivered value, waiting until one
  // arrives, the subscription ends (its error, or none) or ctx ends.
  Result<std::optional<std::string>> Recv(const Context& ctx);
  // The subscription's final error once it has ended (none while it runs or when it
  // ended cleanly).
  std::optional<Error> Err();
  // Ends the subscription and asks the server to unsubscribe.
  void Unsubscribe();

  const ID& subid() const { return subid_; }

 private:
  friend class handler;
  friend struct clientTestAccess;

  // Handler side.
  void start(ID subid);
  // Hands one raw result to the forwarding task; false once it has ended.
  bool deliver(std::string raw);
  // Ends the forwarding task with err (none: no error, errUnsubscribed: ask the
  // server to unsubscribe); false once it had ended.
  bool quit(std::optional<Error> err);

  void run();
  std::pair<bool, std::optional<Error>> forward();
  Error requestUnsubscribe();

  Client* client_;
  std::string namespace_;
  std::function<Error(std::string_view)> decode_;
  ID subid_;

  // The handler's side and the forwarding task meet under inMu_, the forwarding
  // task and the caller under outMu_; each side wakes the other only when it
  // sleeps.
  std::mutex inMu_;
  std::condition_variable inCv_;    // the forwarding task waits for input or quit
  std::condition_variable roomCv_;  // deliver waits for room in in_
  std::deque<std::string> in_;      // raw results not yet decoded
  std::optional<std::optional<Error>> quit_;
  bool forwardDone_ = false;
  bool forwardWaiting_ = false;
  bool deliverWaiting_ = false;
  std::mutex outMu_;
  std::condition_variable outCv_;  // Recv waits for a value or the end
  std::deque<std::string> queue_;  // decoded values for the caller
  bool unsubDone_ = false;
  int recvWaiting_ = 0;
  std::optional<Error> err_;
  std::thread task_;
};

// Ids of 16 random bytes (encodeID) from a generator seeded once from the secure
// random source (the clock when that fails); safe from any thread.
std::function<ID()> randomIDGenerator();

}  // namespace zelo::rpc
