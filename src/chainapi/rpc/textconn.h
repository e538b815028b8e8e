// A stream over a fixed text, handed out in reads of at most a given size; for the
// stream decoder's tests and fuzzing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "chainapi/rpc/stream.h"

namespace zelo::rpc {

class textConn : public Conn {
 public:
  textConn(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (pos_ >= text_.size()) return std::unexpected(errors::ErrEOF);
    std::size_t k = std::min({n, piece_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Error Write(const char*, std::size_t) override { return {}; }
  Error Close() override { return {}; }
  Error SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point>) override { return {}; }

 private:
  std::string text_;
  std::size_t piece_, pos_ = 0;
};

}  // namespace zelo::rpc
