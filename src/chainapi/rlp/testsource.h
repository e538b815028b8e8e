// For the tests and fuzz harnesses: a source that is not in memory and has no
// single-byte reads, handing out at most chunk bytes a read (the stream buffers
// it and the compiled decoders leave it to the general ones).
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "base/bytes.h"
#include "chainapi/rlp/stream.h"

namespace zelo::rlp {

struct Trickle : Reader {
  Bytes data;
  std::size_t chunk = 3;
  std::size_t pos = 0;

  Trickle() = default;
  explicit Trickle(ByteView b, std::size_t chunk = 3) : data(b.begin(), b.end()), chunk(chunk) {}
  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override {
    if (pos == data.size()) return {0, errors::ErrEOF};
    std::size_t n = std::min({buf.size(), chunk, data.size() - pos});
    std::copy_n(data.begin() + pos, n, buf.begin());
    pos += n;
    return {n, {}};
  }
};

}  // namespace zelo::rlp
