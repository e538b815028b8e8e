// BLAKE2Xb: the BLAKE2X extendable-output construction over BLAKE2b, optionally
// keyed, with a known output length or in the mode of unknown length.
//
// The root node is BLAKE2b of the key block (when keyed) and the message with
// digest length 64, fanout 1, depth 1 and the XOF-length field. Output block i is
// the unkeyed BLAKE2b of the 64-byte root with digest length min(64, bytes left),
// fanout 0, depth 0, leaf length 64, node offset i, the XOF-length field, node depth
// 0 and inner length 64. In the unknown-length mode (XOF length 0xFFFFFFFF) every
// block has 64 bytes and the output ends after 2^32 blocks (2^38 bytes).
#pragma once

#include <blake2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::blake2x {

inline constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
inline constexpr std::size_t kMaxKeySize = 64;

inline const Error ErrKeySize = errors::New("blake2x: key longer than 64 bytes");
inline const Error ErrLength = errors::New("blake2x: output length must be 1 to 4294967294 bytes, or unknown");

class XOF {
 public:
  // length: output bytes, or kUnknownLength; key: 0 to 64 bytes.
  static Result<XOF> New(std::uint32_t length, ByteView key);

  XOF(const XOF&) = default;
  XOF& operator=(const XOF&) = default;
  ~XOF();

  // Absorbs message bytes; only before the first Read.
  void Write(ByteView message);
  // The next out.size() bytes of the output. Past the end of the output it fills
  // what is left and reports ErrEOF.
  Error Read(std::span<std::uint8_t> out);
  // Restarts the output from its first byte (same key and message).
  void Rewind();

  // Node-level access to the output of unknown length, for readers that take whole
  // blocks but may use only a prefix of each. Claim moves the output past its next n
  // bytes (n a multiple of 64) without computing them and returns the offset of the
  // first of their nodes; it claims nothing (and returns nothing) unless the output
  // is of unknown length, stands at a node boundary and has n bytes left. Nodes then
  // writes nodes first .. first + count - 1, 64 bytes each, to out: the same bytes
  // that Read hands out there, computed eight (AVX-512) or four (AVX2) at a time.
  std::optional<std::uint32_t> Claim(std::size_t n);
  void Nodes(std::uint32_t first, std::size_t count, std::uint8_t* out) const;

 private:
  XOF() = default;
  void NextBlock();
  void Finalize();

  blake2b_state root_state_{};  // the root node with the key block and message absorbed
  std::array<std::uint8_t, 64> root_{};
  std::array<std::uint8_t, 64> block_{};
  std::uint64_t total_ = 0;      // bytes the output holds
  std::uint64_t produced_ = 0;   // bytes handed out
  std::uint32_t length_ = 0;     // the XOF-length field
  std::uint32_t next_node_ = 0;  // offset of the next output block
  std::size_t block_len_ = 0, block_pos_ = 0;
  bool finalized_ = false;
};

namespace detail {
// The output node `offset` of a root in the mode of unknown length: one BLAKE2b
// compression, computed for four offsets at once (AVX2 where present) or for one
// (the portable form, which the tests hold the four-way form to).
void Nodes4(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]);
void Nodes8(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[8][64]);
// How many nodes the processor computes for the price of one batch: 8 with AVX-512,
// else 4.
std::size_t NodesAtOnce();
void Node(const std::uint8_t root[64], std::uint32_t offset, std::uint8_t out[64]);
// The forms of Nodes4 that this processor runs, portable first, for the tests.
struct Nodes4Kernel {
  const char* name;
  void (*nodes)(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]);
};
std::vector<Nodes4Kernel> Nodes4Kernels();
}  // namespace detail

}  // namespace zelo::blake2x
