// The package's hashing helpers, its shared scratch buffers and its constants.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "math/big/big.h"

namespace zelo::rlp {
class EncoderBuffer;
}  // namespace zelo::rlp

namespace zelo::types {

// Root of an empty trie: Keccak-256 of the RLP empty string 0x80.
inline const common::Hash EmptyRootHash =
    common::HexToHash("56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
inline const common::Hash EmptyTxsHash = EmptyRootHash;
inline const common::Hash EmptyReceiptsHash = EmptyRootHash;
inline const common::Hash EmptyWithdrawalsHash = EmptyRootHash;
// Keccak-256 of no input.
inline const common::Hash EmptyCodeHash =
    common::HexToHash("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
// SHA-256 of no input.
inline const common::Hash EmptyRequestsHash =
    common::HexToHash("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
// rlpHash of an empty list of headers: Keccak-256 of 0xc0.
inline const common::Hash EmptyUncleHash =
    common::HexToHash("1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");

inline const big::Int big8 = 8;

// Writes one RLP value into the buffer it is given; an error (a value the codec
// refuses) abandons the value.
using RLPWriter = std::function<Error(rlp::EncoderBuffer&)>;

// Keccak-256 of the RLP value that write produces, streamed into a pooled sponge,
// or write's error.
Result<common::Hash> rlpHash(const RLPWriter& write);
// The same with one byte written before the encoding.
Result<common::Hash> prefixedRlpHash(std::uint8_t prefix, const RLPWriter& write);
// Keccak-256 of bytes that are already encoded.
common::Hash rlpHashBytes(ByteView b);

// The RLP value that write produces, as bytes (prefix first when given), or
// write's error.
Result<base::Bytes> encodeRLP(const RLPWriter& write, std::optional<std::uint8_t> prefix = std::nullopt);
// The same appended to out; on an error out keeps its length.
Error appendRLP(base::Bytes& out, const RLPWriter& write);

// A pooled scratch buffer of `size` bytes; it goes back to the pool when the
// handle is destroyed. Sizes above the largest signed 64-bit value are refused
// with "can't get buffer of size %d".
class PooledBuffer {
 public:
  PooledBuffer(PooledBuffer&&) noexcept = default;
  PooledBuffer& operator=(PooledBuffer&&) noexcept = default;
  ~PooledBuffer();
  std::span<std::uint8_t> bytes() { return {buf_->data(), size_}; }
  // The growable buffer itself, for writers that append.
  base::Bytes& storage() { return *buf_; }

 private:
  friend Result<PooledBuffer> getPooledBuffer(std::uint64_t size);
  PooledBuffer(std::unique_ptr<base::Bytes> buf, std::size_t size) : buf_(std::move(buf)), size_(size) {}
  std::unique_ptr<base::Bytes> buf_;
  std::size_t size_ = 0;
};

Result<PooledBuffer> getPooledBuffer(std::uint64_t size);

}  // namespace zelo::types
