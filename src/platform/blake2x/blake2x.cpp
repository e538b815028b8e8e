#include "platform/blake2x/blake2x.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace zelo::blake2x {
namespace {

static_assert(std::endian::native == std::endian::little, "the parameter block is filled in host order");
static_assert(sizeof(blake2b_param) == 64 && offsetof(blake2b_param, leaf_length) == 4 &&
              offsetof(blake2b_param, node_offset) == 8 && offsetof(blake2b_param, node_depth) == 16 &&
              offsetof(blake2b_param, inner_length) == 17 && offsetof(blake2b_param, salt) == 32);

// libb2 keeps the BLAKE2b layout, where bytes 8..15 are one node-offset word; BLAKE2X
// splits them into a 32-bit node offset and the 32-bit XOF length.
std::uint64_t NodeWord(std::uint32_t offset, std::uint32_t length) {
  return static_cast<std::uint64_t>(offset) | static_cast<std::uint64_t>(length) << 32;
}

void Check(int rc) {
  if (rc != 0) errors::Stop("blake2x: BLAKE2b refused its parameters");
}

}  // namespace

Result<XOF> XOF::New(std::uint32_t length, ByteView key) {
  if (key.size() > kMaxKeySize) return std::unexpected(ErrKeySize);
  if (length == 0) return std::unexpected(ErrLength);
  XOF x;
  x.length_ = length;
  x.total_ = length == kUnknownLength ? std::uint64_t{1} << 38 : length;

  blake2b_param p{};
  p.digest_length = 64;
  p.key_length = static_cast<std::uint8_t>(key.size());
  p.fanout = 1;
  p.depth = 1;
  p.node_offset = NodeWord(0, length);
  Check(blake2b_init_param(&x.root_state_, &p));
  if (!key.empty()) {
    std::uint8_t block[BLAKE2B_BLOCKBYTES] = {};
    std::memcpy(block, key.data(), key.size());
    Check(blake2b_update(&x.root_state_, block, sizeof block));
    base::Wipe(block, sizeof block);
  }
  return x;
}

XOF::~XOF() {
  base::Wipe(&root_state_, sizeof root_state_);
  base::Wipe(root_.data(), root_.size());
  base::Wipe(block_.data(), block_.size());
}

void XOF::Write(ByteView message) {
  if (finalized_) errors::Stop("blake2x: Write after Read");
  Check(blake2b_update(&root_state_, message.data(), message.size()));
}

void XOF::Rewind() {
  produced_ = 0;
  next_node_ = 0;
  block_len_ = block_pos_ = 0;
}

void XOF::NextBlock() {
  std::uint64_t left = total_ - static_cast<std::uint64_t>(next_node_) * 64;
  blake2b_param p{};
  p.digest_length = static_cast<std::uint8_t>(std::min<std::uint64_t>(64, left));
  p.leaf_length = 64;
  p.node_offset = NodeWord(next_node_, length_);
  p.inner_length = 64;
  blake2b_state s;
  Check(blake2b_init_param(&s, &p));
  Check(blake2b_update(&s, root_.data(), root_.size()));
  Check(blake2b_final(&s, block_.data(), p.digest_length));
  base::Wipe(&s, sizeof s);
  block_len_ = p.digest_length;
  block_pos_ = 0;
  ++next_node_;
}

Error XOF::Read(std::span<std::uint8_t> out) {
  if (!finalized_) {
    blake2b_state s = root_state_;
    Check(blake2b_final(&s, root_.data(), root_.size()));
    base::Wipe(&s, sizeof s);
    finalized_ = true;
  }
  Error err;
  if (out.size() > total_ - produced_) {
    out = out.first(static_cast<std::size_t>(total_ - produced_));
    err = errors::ErrEOF;
  }
  while (!out.empty()) {
    if (block_pos_ == block_len_) NextBlock();
    std::size_t n = std::min(out.size(), block_len_ - block_pos_);
    std::memcpy(out.data(), block_.data() + block_pos_, n);
    block_pos_ += n;
    produced_ += n;
    out = out.subspan(n);
  }
  return err;
}

}  // namespace zelo::blake2x
