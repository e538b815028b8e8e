// The JSON-RPC client over HTTP against a plain libcurl loop, in the same run and
// against the same loopback server: 10,000 sequential eth_blockNumber calls each.
// The plain loop posts the client's request bytes over one kept-alive connection
// and only collects the answer; the client adds the JSON encoding, ids and the
// decoding of the answer. The machine is shared, so BM_Interleaved alternates
// blocks of 500 calls of each and reports both times per call and their ratio
// (client / plain); the two plain benchmarks give the same numbers one after the
// other.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/rpc/client.h"
#include "testutil/httpserver/httpserver.h"

namespace {

using namespace zelo;

constexpr int kCalls = 10000;
constexpr const char* kAnswer = R"({"jsonrpc":"2.0","id":1,"result":"0x1b4e7f"})";

httpserver::Server& TheServer() {
  static httpserver::Server server([](const httpserver::Request&) { return httpserver::Response::JSON(kAnswer); });
  return server;
}

void BM_ClientBlockNumber(benchmark::State& state) {
  auto client = rpc::Dial(TheServer().URL("/ext/bc/C/rpc"));
  if (!client) {
    state.SkipWithError(client.error().Message().c_str());
    return;
  }
  rpc::Context ctx;
  for (auto _ : state) {
    hexutil::Uint64 n;
    if (Error err = (*client)->CallContext(ctx, &n, "eth_blockNumber")) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(n.value);
  }
}

struct PlainCurl {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), &curl_easy_cleanup};
  curl_slist* headers = nullptr;
  std::string url = TheServer().URL("/ext/bc/C/rpc");
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"eth_blockNumber"})";
  std::string answer;

  PlainCurl();
  ~PlainCurl() { curl_slist_free_all(headers); }
  bool Call() {
    answer.clear();
    return curl_easy_perform(curl.get()) == CURLE_OK;
  }
};

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

PlainCurl::PlainCurl() {
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
}

void BM_PlainCurlBlockNumber(benchmark::State& state) {
  PlainCurl plain;
  for (auto _ : state) {
    if (!plain.Call()) {
      state.SkipWithError("curl_easy_perform failed");
      break;
    }
    benchmark::DoNotOptimize(plain.answer.data());
  }
}

// 10,000 calls of each, in alternating blocks of 500.
void BM_Interleaved(benchmark::State& state) {
  auto client = rpc::Dial(TheServer().URL("/ext/bc/C/rpc"));
  if (!client) {
    state.SkipWithError(client.error().Message().c_str());
    return;
  }
  PlainCurl plain;
  rpc::Context ctx;
  using Clock = std::chrono::steady_clock;
  Clock::duration client_time{}, plain_time{};
  for (auto _ : state) {
    for (int block = 0; block < kCalls / 500; ++block) {
      auto t0 = Clock::now();
      for (int i = 0; i < 500; ++i) {
        if (!plain.Call()) state.SkipWithError("curl_easy_perform failed");
      }
      auto t1 = Clock::now();
      for (int i = 0; i < 500; ++i) {
        hexutil::Uint64 n;
        if ((*client)->CallContext(ctx, &n, "eth_blockNumber")) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(n.value);
      }
      auto t2 = Clock::now();
      plain_time += t1 - t0;
      client_time += t2 - t1;
    }
  }
  double calls = static_cast<double>(kCalls) * static_cast<double>(state.iterations());
  double client_us = std::chrono::duration<double, std::micro>(client_time).count() / calls;
  double plain_us = std::chrono::duration<double, std::micro>(plain_time).count() / calls;
  state.counters["client_us"] = client_us;
  state.counters["curl_us"] = plain_us;
  state.counters["ratio"] = client_us / plain_us;
}

BENCHMARK(BM_PlainCurlBlockNumber)->Iterations(kCalls)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_ClientBlockNumber)->Iterations(kCalls)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_Interleaved)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
