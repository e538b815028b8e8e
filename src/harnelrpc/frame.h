// The harnel frame as read from a connection (all integers big-endian):
//
//   offset 0  4 bytes  length L of the rest of the frame (1 .. MaxFrameLength)
//          4  1 byte   message type
//          5  4 bytes  request id
//          9  L - 5    payload
//
// A frame whose L is below 5 carries no header and is skipped by the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::harnelrpc {

// Message types; the reader interprets only MsgResponse and MsgError.
inline constexpr std::uint8_t MsgRequest = 1, MsgResponse = 2, MsgError = 3, MsgNotify = 4;
inline constexpr std::uint32_t MaxFrameLength = 64u << 20;  // 67,108,864

// "invalid frame length"
inline const Error ErrFrameLength = errors::New("invalid frame length");

// A source of bytes that fills a whole buffer or fails (errors::ErrEOF when it
// runs dry).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Error ReadFull(std::span<std::uint8_t> out) = 0;
};

// Reads one frame's length field and its L bytes. Memory grows with the bytes
// that actually arrive, never ahead of them by more than one read chunk.
// Errors: the source's error, or ErrFrameLength (detail: the length) for 0 or a
// length above MaxFrameLength.
Result<Bytes> ReadFrameBody(ByteSource& src);

struct Frame {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  Bytes payload;
};

// The header and payload of a frame body; none when it is shorter than 5 bytes.
std::optional<Frame> ParseFrame(Bytes body);

}  // namespace zelo::harnelrpc
