// A stream over a fixed text, handed out in reads of at most a given size, or of
// sizes that cycle through a list; for the stream decoder's tests and fuzzing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chainapi/rpc/stream.h"

namespace zelo::rpc {

class textConn : public Conn {
 public:
  textConn(std::string text, std::size_t piece) : textConn(std::move(text), std::vector<std::size_t>{piece}) {}
  // An empty list hands out the text in one read.
  textConn(std::string text, std::vector<std::size_t> pieces) : text_(std::move(text)), pieces_(std::move(pieces)) {
    if (pieces_.empty()) pieces_.push_back(text_.size());
  }
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (pos_ >= text_.size()) return std::unexpected(errors::ErrEOF);
    std::size_t piece = pieces_[next_];
    next_ = next_ + 1 == pieces_.size() ? 0 : next_ + 1;
    std::size_t k = std::min({n, piece, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Error Write(const char*, std::size_t) override { return {}; }
  Error Close() override { return {}; }
  Error SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point>) override { return {}; }

 private:
  std::string text_;
  std::vector<std::size_t> pieces_;
  std::size_t pos_ = 0, next_ = 0;
};

}  // namespace zelo::rpc
