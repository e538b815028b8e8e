// Fuzzes the batch path of the stream codec: the input is a stream of JSON texts
// (after one byte that sets the handler's batch limit) read by the codec, each value
// handed to a connection handler as a batch or a single message with one call
// pending (id 1), and every answer written back through the codec. What the handler
// allocates while it takes a value and answers it must stay in proportion to the
// value (sixteen times the input and a fixed allowance), every answer must be one JSON
// text on a line of its own, and the answers must be as many as the messages that
// call for one.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "chainapi/rpc/handler.h"
#include "chainapi/rpc/json.h"
#include "chainapi/rpc/message.h"
#include "chainapi/rpc/service.h"
#include "chainapi/rpc/stream.h"
#include "log/logger.h"

using namespace zelo;

namespace {

// Bytes held by operator new, and their peak since the last reset.
std::atomic<std::size_t> live{0}, peak{0};

void* Counted(void* p) {
  std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t high = peak.load();
  while (now > high && !peak.compare_exchange_weak(high, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (!p) return;
  live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Every form of operator new and delete goes through the count.
namespace {
void* Take(std::size_t n, std::size_t align, bool nothrow) {
  n = n ? n : 1;
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n);
  if (!p) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  return Counted(p);
}
}  // namespace

void* operator new(std::size_t n) { return Take(n, 0, false); }
void* operator new[](std::size_t n) { return Take(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return Take(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return Take(n, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Take(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Take(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Uncounted(p); }

namespace {

// Reads the input; checks what is written: one JSON text and a newline after
// another, counting the messages in them.
class loopConn : public rpc::Conn {
 public:
  explicit loopConn(std::string_view in) : in_(in) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (pos_ >= in_.size()) return std::unexpected(errors::ErrEOF);
    std::size_t k = std::min(n, in_.size() - pos_);
    std::memcpy(buf, in_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Error Write(const char* buf, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (scan_.done()) {
        if (c != '\n') std::abort();  // a line holds one value
        scan_ = rpc::valueScanner();
        continue;
      }
      if (scan_.Feed(std::string_view(&c, 1)) != 1 && !scan_.done()) std::abort();
      if (scan_.err()) std::abort();
      // A message starts so; inside a string every quote is escaped.
      window_ += c;
      if (window_.size() > kMark.size()) window_.erase(0, 1);
      if (window_ == kMark) ++messages;
    }
    return {};
  }
  Error Close() override { return {}; }
  Error SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point>) override { return {}; }

  std::size_t messages = 0;

 private:
  static constexpr std::string_view kMark = R"({"jsonrpc":"2.0",)";
  std::string_view in_;
  std::size_t pos_ = 0;
  rpc::valueScanner scan_;
  std::string window_;
};

// Whether the handler answers the message (outside a limit refusal).
bool Answered(const rpc::jsonrpcMessage& m) {
  if (m.isResponse()) return false;
  if (m.isNotification()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (log::SetGlobalLevel(log::Disabled), true);  // the handler's warnings
  (void)quiet;
  if (size == 0) return 0;
  int limit = data[0] % 8;  // 0: none
  auto conn = std::make_shared<loopConn>(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  auto codec = rpc::NewCodec(conn);
  auto registry = std::make_shared<rpc::serviceRegistry>();
  std::size_t want = 0;
  for (;;) {
    bool batch = false;
    auto msgs = codec->readBatch(&batch);
    if (!msgs) break;
    std::vector<rpc::jsonrpcMessage> all = msgs->messages();
    if (batch) {
      if (all.empty() || (limit != 0 && all.size() > static_cast<std::size_t>(limit))) {
        ++want;
      } else {
        std::size_t n = std::count_if(all.begin(), all.end(), Answered);
        want += n;
      }
    } else if (!all.empty() && Answered(all.front())) {
      ++want;
    }
    all.clear();
    all.shrink_to_fit();

    std::size_t base = live.load();
    peak.store(base);
    {
      auto h = std::make_shared<rpc::handler>(rpc::Context(), codec, [] { return rpc::ID("0x1"); }, registry, limit, 0);
      auto op = std::make_shared<rpc::requestOp>();
      op->ids = {"1"};
      h->addRequestOp(op);
      if (batch) {
        h->handleBatch(std::move(*msgs));
      } else {
        h->handleMsg(std::move(msgs->front()));
      }
      h->close(errors::New("done"), nullptr);
    }
    // Each element's record is fleeting; what stays is the value, the answers to
    // calls as text and pieces of the answer.
    if (peak.load() - base > 1024 * 1024 + 16 * size) std::abort();
  }
  if (conn->messages != want) std::abort();
  return 0;
}
