/*
 * Turns a byte stream into frames in two steps: ReadFrameBody checks the length and collects the
 * body, and ParseFrame then splits off the 5-byte header.
 */
#include "harnelrpc/frame.h"

#include <algorithm>

#include <fmt/format.h>

namespace zelo::harnelrpc {

Result<Bytes> ReadFrameBody(ByteSource& src) {
  std::uint8_t head[4];
  if (Error err = src.ReadFull(head)) return std::unexpected(err);
  const std::uint32_t length = base::Uint32BE(ByteView(head, 4));
  // Refused before a body byte is read, so the source stands just after the 4-byte length.
  if (length == 0 || length > MaxFrameLength) {
    return std::unexpected(errors::Detail(ErrFrameLength, fmt::format("{}", length)));
  }
  constexpr std::size_t kChunk = 64 << 10;
  Bytes body;
  while (body.size() < length) {
    const std::size_t at = body.size();
    // Grows only as data arrives: a length of 100,000 is read as 65,536 and then 34,464 bytes, so
    // a large length with little behind it costs one chunk.
    body.resize(at + std::min<std::size_t>(kChunk, length - at));
    if (Error err = src.ReadFull(std::span(body).subspan(at))) return std::unexpected(err);
  }
  return body;
}

std::optional<Frame> ParseFrame(Bytes body) {
  if (body.size() < 5) return std::nullopt;
  Frame f;
  f.type = body[0];
  f.id = base::Uint32BE(body, 1);
  // Reuses the body's storage for the payload. A body of exactly 5 bytes gives an empty payload.
  body.erase(body.begin(), body.begin() + 5);
  f.payload = std::move(body);
  return f;
}

}  // namespace zelo::harnelrpc
