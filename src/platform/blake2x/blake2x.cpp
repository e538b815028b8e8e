/*
 * Produces BLAKE2Xb output in two stages: New and Write feed the key and message into a root hash,
 * and the first Read or Claim closes it into the 64-byte root_. Each output block is then computed
 * from root_ and its own offset alone, which lets blocks be made in batches and lets Rewind start
 * over without the message. Known lengths go block by block through libb2 in NextBlock; the
 * unknown length can also use the detail kernels, chosen by CPU features. produced_, next_node_
 * and the block_ position must move together.
 */
#include "platform/blake2x/blake2x.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "base/cpu.h"
#include "platform/blake2x/blake2x_avx2.h"
#include "platform/blake2x/blake2x_node.h"

namespace zelo::blake2x {
namespace {

static_assert(std::endian::native == std::endian::little, "the parameter block is filled in host order");
static_assert(sizeof(blake2b_param) == 64 && offsetof(blake2b_param, leaf_length) == 4 &&
              offsetof(blake2b_param, node_offset) == 8 && offsetof(blake2b_param, node_depth) == 16 &&
              offsetof(blake2b_param, inner_length) == 17 && offsetof(blake2b_param, salt) == 32);

// libb2 keeps the BLAKE2b layout, where bytes 8..15 are one node-offset word; BLAKE2X
// splits them into a 32-bit node offset and the 32-bit XOF length.
std::uint64_t NodeWord(std::uint32_t offset, std::uint32_t length) {
  // The offset lands in bytes 8..11 and the length in 12..15: offset 2 with length 256 gives
  // 0x0000010000000002.
  return static_cast<std::uint64_t>(offset) | static_cast<std::uint64_t>(length) << 32;
}

void Check(int rc) {
  if (rc != 0) errors::Stop("blake2x: BLAKE2b refused its parameters");
}

void Nodes4Portable(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  for (std::uint32_t j = 0; j < 4; ++j) detail::Node(root, first + j, out[j]);
}

}  // namespace

namespace detail {

// The 64-byte root fits in one 128-byte block, so a single compression gives the whole node. The
// words are copied out in host order, which is BLAKE2b's little-endian order here.
void Node(const std::uint8_t root[64], std::uint32_t offset, std::uint8_t out[64]) {
  std::uint64_t m[16], h[8];
  LoadMessage(root, m);
  CompressNode<false, std::uint64_t>(m, NodeWord(offset, kUnknownLength), h);
  std::memcpy(out, h, 64);
  base::Wipe(m, sizeof m);
  base::Wipe(h, sizeof h);
}

std::vector<Nodes4Kernel> Nodes4Kernels() {
  std::vector<Nodes4Kernel> out = {{"portable", Nodes4Portable}};
  // Each kernel is listed only if the CPU has its instructions, since running it elsewhere would
  // fault.
  if (base::HasAvx2()) out.push_back({"avx2", internal::Nodes4Avx2});
  if (base::HasAvx512vl()) {
    out.push_back({"avx512", internal::Nodes4Avx512});
    // The first four of eight nodes.
    out.push_back({"avx512 eight", [](const std::uint8_t root[64], std::uint32_t first, std::uint8_t out4[4][64]) {
                     // The eight-way kernel writes 512 bytes, twice what out4 holds, so it needs a
                     // buffer of its own.
                     alignas(64) std::uint8_t eight[8][64];
                     internal::Nodes8Avx512(root, first, eight);
                     std::memcpy(out4, eight, 256);
                   }});
  }
  return out;
}

std::size_t NodesAtOnce() {
  static const std::size_t n = base::HasAvx512vl() ? 8 : 4;
  return n;
}

void Nodes8(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[8][64]) {
  static const bool avx512 = base::HasAvx512vl();
  if (avx512) return internal::Nodes8Avx512(root, first, out);
  Nodes4(root, first, out);
  Nodes4(root, first + 4, out + 4);
}

void Nodes4(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  // Chosen on the first call and kept for the life of the process.
  static const auto kernel = base::HasAvx512vl() ? internal::Nodes4Avx512
                             : base::HasAvx2()   ? internal::Nodes4Avx2
                                                 : Nodes4Portable;
  kernel(root, first, out);
}

}  // namespace detail

Result<XOF> XOF::New(std::uint32_t length, ByteView key) {
  if (key.size() > kMaxKeySize) return std::unexpected(ErrKeySize);
  if (length == 0) return std::unexpected(ErrLength);
  XOF x;
  x.length_ = length;
  // 2^32 node offsets of 64 bytes each make 2^38 bytes.
  x.total_ = length == kUnknownLength ? std::uint64_t{1} << 38 : length;

  blake2b_param p{};
  p.digest_length = 64;
  p.key_length = static_cast<std::uint8_t>(key.size());
  p.fanout = 1;
  p.depth = 1;
  p.node_offset = NodeWord(0, length);
  Check(blake2b_init_param(&x.root_state_, &p));
  // The key takes a whole zero-padded block ahead of the message. blake2b_init_param only records
  // the key length, so the block has to be absorbed here; without a key there is no such block.
  if (!key.empty()) {
    std::uint8_t block[BLAKE2B_BLOCKBYTES] = {};
    std::memcpy(block, key.data(), key.size());
    Check(blake2b_update(&x.root_state_, block, sizeof block));
    base::Wipe(block, sizeof block);
  }
  return x;
}

XOF::~XOF() {
  // root_state_ has absorbed the key, and root_ is enough to compute the whole output.
  base::Wipe(&root_state_, sizeof root_state_);
  base::Wipe(root_.data(), root_.size());
  base::Wipe(block_.data(), block_.size());
}

void XOF::Write(ByteView message) {
  // The root is fixed by then, so further message bytes could not reach the output.
  if (finalized_) errors::Stop("blake2x: Write after Read");
  Check(blake2b_update(&root_state_, message.data(), message.size()));
}

// Keeps root_ and finalized_, so the same output follows and Write stays refused.
void XOF::Rewind() {
  produced_ = 0;
  next_node_ = 0;
  block_len_ = block_pos_ = 0;
}

void XOF::NextBlock() {
  std::uint64_t left = total_ - static_cast<std::uint64_t>(next_node_) * 64;
  blake2b_param p{};
  // For length 65, node 0 has 64 bytes and node 1 has 1. The digest length is hashed in with the
  // parameters, so a short last block is not a prefix of a full one.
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

void XOF::Finalize() {
  if (finalized_) return;
  // Finishes a copy, leaving root_state_ as the message left it; later calls return early.
  blake2b_state s = root_state_;
  Check(blake2b_final(&s, root_.data(), root_.size()));
  base::Wipe(&s, sizeof s);
  finalized_ = true;
}

std::optional<std::uint32_t> XOF::Claim(std::size_t n) {
  // Equal positions mean that no part of a block is waiting, both before the first block and after
  // a drained one. A refusal comes before Finalize, so it leaves the XOF open to Write.
  if (length_ != kUnknownLength || n % 64 != 0 || block_pos_ != block_len_ || n > total_ - produced_) return {};
  Finalize();
  std::uint32_t first = next_node_;
  next_node_ += static_cast<std::uint32_t>(n / 64);
  produced_ += n;
  return first;
}

// Reads root_ without moving the stream, so Claim or Read must have finalized it first. A count of
// 23 runs as two batches of eight, one of four and three single nodes.
void XOF::Nodes(std::uint32_t first, std::size_t count, std::uint8_t* out) const {
  alignas(64) std::uint8_t batch[8][64];
  for (; count >= 8; count -= 8, first += 8, out += 512) {
    detail::Nodes8(root_.data(), first, batch);
    std::memcpy(out, batch, 512);
  }
  for (; count >= 4; count -= 4, first += 4, out += 256) {
    detail::Nodes4(root_.data(), first, batch);
    std::memcpy(out, batch, 256);
  }
  for (; count > 0; --count, ++first, out += 64) detail::Node(root_.data(), first, out);
  base::Wipe(batch, sizeof batch);
}

Error XOF::Read(std::span<std::uint8_t> out) {
  Finalize();
  Error err;
  // Asking for exactly what is left is no error. With length 65, a read of 64 succeeds and a
  // further read of 2 gets 1 byte and ErrEOF.
  if (out.size() > total_ - produced_) {
    out = out.first(static_cast<std::size_t>(total_ - produced_));
    err = errors::ErrEOF;
  }
  while (!out.empty()) {
    // Buffered bytes must go out first to keep the order, and the kernels hash in kUnknownLength,
    // so a known length cannot come this way.
    if (block_pos_ == block_len_ && length_ == kUnknownLength && out.size() >= 64) {
      // Whole nodes straight into out, several at a time.
      const std::size_t nodes = out.size() / 64;
      Nodes(next_node_, nodes, out.data());
      next_node_ += static_cast<std::uint32_t>(nodes);
      produced_ += 64 * nodes;
      out = out.subspan(64 * nodes);
      continue;
    }
    if (block_pos_ == block_len_) NextBlock();
    // The unused rest stays in block_ for the next Read: a first read of 130 bytes at unknown
    // length takes two whole nodes directly and 2 bytes of the third, leaving 62.
    std::size_t n = std::min(out.size(), block_len_ - block_pos_);
    std::memcpy(out.data(), block_.data() + block_pos_, n);
    block_pos_ += n;
    produced_ += n;
    out = out.subspan(n);
  }
  return err;
}

}  // namespace zelo::blake2x
