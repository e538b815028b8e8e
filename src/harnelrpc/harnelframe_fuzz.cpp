// Fuzzes the frame reader: every frame it accepts re-encodes to the bytes it
// consumed, it stops exactly at an invalid length or the end of input, and it
// never holds more memory than the input plus one read chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "harnelrpc/frame.h"

using namespace zelo;

namespace {

class MemorySource : public harnelrpc::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Error ReadFull(std::span<std::uint8_t> out) override {
    if (out.size() > size_ - at_) return errors::ErrEOF;
    std::memcpy(out.data(), data_ + at_, out.size());
    at_ += out.size();
    return {};
  }
  size_t at() const { return at_; }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource src(data, size);
  Bytes again;
  for (;;) {
    const size_t start = src.at();
    auto body = harnelrpc::ReadFrameBody(src);
    if (!body) {
      const bool badLength = errors::Is(body.error(), harnelrpc::ErrFrameLength);
      if (badLength ? src.at() != start + 4 : body.error() != errors::ErrEOF) std::abort();
      break;
    }
    if (body->capacity() > size + (64 << 10)) std::abort();
    base::AppendUint32BE(again, static_cast<std::uint32_t>(body->size()));
    auto frame = harnelrpc::ParseFrame(*body);
    if (!frame) {
      if (body->size() >= 5) std::abort();
      again.insert(again.end(), body->begin(), body->end());
    } else {
      again.push_back(frame->type);
      base::AppendUint32BE(again, frame->id);
      again.insert(again.end(), frame->payload.begin(), frame->payload.end());
    }
    if (again.size() != src.at() || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  return 0;
}
