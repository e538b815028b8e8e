// The decoding stream: reads RLP values one at a time from a byte source, knows the
// kind and size of the next value before reading it, keeps a budget for every open
// list and an input limit, and refuses every non-canonical header and integer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/pool.h"
#include "chainapi/rlp/errors.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "math/big/uint256.h"

namespace zelo::rlp {

// A byte source. Read fills up to buf.size() bytes and returns how many it read;
// at the end of the input it returns 0 and errors::ErrEOF (it may also return the
// last bytes together with ErrEOF). Len is the number of unread bytes for sources
// that know it (in-memory ones), used as the input limit when none is given.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) = 0;
  virtual std::optional<std::uint64_t> Len() const { return std::nullopt; }
};

// A source that also reads single bytes (errors::ErrEOF at the end).
class ByteReader : public Reader {
 public:
  virtual Result<std::uint8_t> ReadByte() = 0;
};

// An in-memory source over bytes the caller keeps alive.
class BytesReader final : public ByteReader {
 public:
  BytesReader() = default;
  explicit BytesReader(ByteView data) : data_(data) {}
  void Reset(ByteView data) { data_ = data, pos_ = 0; }
  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override;
  Result<std::uint8_t> ReadByte() override {
    if (pos_ == data_.size()) return std::unexpected(errors::ErrEOF);
    return data_[pos_++];
  }
  std::optional<std::uint64_t> Len() const override { return data_.size() - pos_; }
  std::size_t Unread() const { return data_.size() - pos_; }

 private:
  friend class Stream;
  ByteView data_;
  std::size_t pos_ = 0;
};

// A source that keeps returning nothing, without an error.
inline const Error errNoProgress = errors::New("multiple Read calls return no data or error");

// A source with single-byte reads over any Reader, through a buffer.
class BufferedReader final : public ByteReader {
 public:
  explicit BufferedReader(Reader& r, std::size_t size = 4096) : r_(&r), buf_(size) {}
  void Reset(Reader& r) { r_ = &r, pos_ = end_ = 0, err_ = {}; }
  std::size_t BufferSize() const { return buf_.size(); }
  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override;
  Result<std::uint8_t> ReadByte() override;

 private:
  Error fill();
  Reader* r_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, end_ = 0;
  Error err_;
};

struct typeinfo;
struct codec;
struct compiled;

namespace detail {
// target = the big-endian number b (for Uint256, b holds at most 32 bytes).
void setBigEndian(big::Int& target, std::span<const std::uint8_t> b);
void setBigEndian(big::Uint256& target, std::span<const std::uint8_t> b);
}  // namespace detail

// Reads values from a source. Belongs to one thread at a time; may be Reset and
// reused. After any error its position is undefined: stop decoding.
//
// Typical use in a DecodeRLP hook:
//   Error Log::DecodeRLP(rlp::Stream& s) {
//     if (auto n = s.List(); !n) return n.error();
//     if (Error err = s.Decode(&address)) return err;
//     auto data = s.Bytes();
//     if (!data) return data.error();
//     this->data = std::move(*data);
//     return s.ListEnd();
//   }
class Stream {
 public:
  Stream() = default;
  // Same as Reset(&r, inputLimit).
  Stream(Reader& r, std::uint64_t inputLimit) { Reset(&r, inputLimit); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Binds the stream to r. An inputLimit above 0 limits the input to that many
  // bytes; with 0 a source that knows its unread length is limited to it and any
  // other source is unlimited. A source without single-byte reads is buffered.
  void Reset(Reader* r, std::uint64_t inputLimit);
  // Binds the stream to bytes in memory, limited to their length.
  void ResetBytes(ByteView data);

  // The kind and size of the next value, without consuming it; EOL at the end of
  // the current list. A header error is kept and returned again until Reset.
  std::tuple<rlp::Kind, std::uint64_t, Error> Kind() {
    if (kind_ < 0 && !fastKind()) return nextKind();
    return {static_cast<rlp::Kind>(kind_), size_, kinderr_};
  }
  // Enters the next value, which must be a list; returns its payload size.
  Result<std::uint64_t> List();
  // Leaves the current list, which must be fully read.
  Error ListEnd();
  // The content of the next Byte or String value.
  Result<zelo::Bytes> Bytes();
  // Bytes into out, reusing its room (out's content is undefined after an error).
  Error ReadBytesInto(zelo::Bytes& out);
  // The content of the next Byte or String value into buf, which must be exactly
  // as long as that content.
  Error ReadBytes(std::span<std::uint8_t> buf);
  // The next value's complete encoding, header included.
  Result<zelo::Bytes> Raw();
  // The next value as an unsigned integer of at most maxbits bits (8, 16, 32, 64).
  Result<std::uint64_t> Uint(int maxbits);
  Result<std::uint64_t> Uint64() { return Uint(64); }
  Result<std::uint32_t> Uint32();
  Result<std::uint16_t> Uint16();
  Result<std::uint8_t> Uint8();
  // The next value as a boolean: 0 (0x80) or 1.
  Result<bool> Bool();
  // The next value as a non-negative big integer into target.
  Error DecodeBigInt(big::Int& target);
  Result<big::Int> BigInt();
  // The next value as a 256-bit unsigned integer into target.
  Error ReadUint256(big::Uint256& target);

  // Decodes the next value into *target with the cached decoder of T (defined in
  // codec.h). A decode error names the outermost type T in its context.
  template <class T>
  Error Decode(T* target);
  Error Decode(std::nullptr_t) { return errDecodeIntoNil; }

  // For the pool: unbound, holding no reference to a source or an error.
  void poolReset() { Reset(nullptr, 0); }

  // For DecodeBytes: bytes of an in-memory source not yet read.
  std::size_t unreadBytes() const { return mem_ != nullptr ? mem_->Unread() : 0; }

 private:
  friend struct codec;
  friend struct compiled;

  void clearState();
  std::tuple<rlp::Kind, std::uint64_t, Error> nextKind();
  // Kind without copies: null when the next header is read and valid (kind_ and
  // size_ hold it), else the error (EOL at the end of the current list).
  [[gnu::always_inline]] const Error* peek() {
    if (kind_ < 0 && !fastKind()) {
      (void)nextKind();
      if (kind_ < 0) return &EOL;
    }
    return kinderr_ ? &kinderr_ : nullptr;
  }
  // Reads a one-byte header from memory when it is valid and fits the open list
  // and the input limit (the common case); false leaves everything to nextKind.
  [[gnu::always_inline]] bool fastKind() {
    if (mem_ == nullptr || mem_->pos_ >= mem_->data_.size()) return false;
    std::uint8_t c = mem_->data_[mem_->pos_];
    std::uint64_t size;
    if (c < 0x80) {
      size = 0;
    } else if (c < 0xb8) {
      size = c - 0x80;
    } else if (c >= 0xc0 && c < 0xf8) {
      size = c - 0xc0;
    } else {
      return false;
    }
    if (!stack_.empty() && (stack_.back() == 0 || size > stack_.back())) return false;
    if (limited_ && (remaining_ == 0 || size > remaining_ - 1)) return false;
    ++mem_->pos_;
    if (!stack_.empty()) --stack_.back();
    if (limited_) --remaining_;
    kind_ = c < 0x80 ? 0 : c < 0xc0 ? 1 : 2;
    byteval_ = c < 0x80 ? c : 0;
    size_ = size;
    if (kinderr_) kinderr_ = {};
    return true;
  }
  std::tuple<rlp::Kind, std::uint64_t, Error> readKind();
  // Accounts for n bytes about to be read: the open list and the input limit.
  [[gnu::always_inline]] Error willRead(std::uint64_t n) {
    kind_ = -1;
    if (!stack_.empty()) {
      std::uint64_t& limit = stack_.back();
      if (n > limit) return ErrElemTooLarge;
      limit -= n;
    }
    if (limited_) {
      if (n > remaining_) return ErrValueTooLarge;
      remaining_ -= n;
    }
    return {};
  }
  [[gnu::always_inline]] Result<std::uint8_t> readByte() {
    if (Error err = willRead(1)) return std::unexpected(err);
    if (mem_ != nullptr && mem_->pos_ < mem_->data_.size()) return mem_->data_[mem_->pos_++];
    return readByteSlow();
  }
  Result<std::uint8_t> readByteSlow();
  [[gnu::always_inline]] Error readFull(std::uint8_t* buf, std::size_t n) {
    if (Error err = willRead(n)) return err;
    if (mem_ != nullptr && n <= mem_->data_.size() - mem_->pos_) {
      if (n > 0) std::memcpy(buf, mem_->data_.data() + mem_->pos_, n);
      mem_->pos_ += n;
      return {};
    }
    return readFullSlow(buf, n);
  }
  Error readFullSlow(std::uint8_t* buf, std::size_t n);
  // The next n bytes of an in-memory source, consumed, or null when the source is
  // not in memory or holds fewer (then nothing is consumed or accounted).
  [[gnu::always_inline]] const std::uint8_t* takeMem(std::uint64_t n, Error& err) {
    if (mem_ == nullptr || n > mem_->data_.size() - mem_->pos_) return nullptr;
    if ((err = willRead(n))) return nullptr;
    const std::uint8_t* p = mem_->data_.data() + mem_->pos_;
    mem_->pos_ += n;
    return p;
  }
  // After a compiled decoder read a whole value of n bytes from memory (no header
  // pending, or the pending list header and n its payload size): everything moves
  // past it as if the stream had read it.
  const std::uint8_t* memAt() const { return mem_->data_.data() + mem_->pos_; }
  void consumed(std::uint64_t n) {
    mem_->pos_ += n;
    if (!stack_.empty()) stack_.back() -= n;
    if (limited_) remaining_ -= n;
    kind_ = -1;
    size_ = 0;
  }
  Error readGrowing(zelo::Bytes& out, std::size_t at, std::uint64_t n);
  Result<std::uint64_t> readUint(int size);
  Error readBigBytes(std::span<const std::uint8_t>& out, zelo::Bytes& scratch, std::size_t maxSize, const Error& tooLarge);

  Reader* r_ = nullptr;
  ByteReader* br_ = nullptr;
  BytesReader* mem_ = nullptr;  // the source, when it is in memory
  BytesReader ownMem_;
  std::unique_ptr<BufferedReader> buffered_;

  std::uint64_t remaining_ = 0;
  std::uint64_t size_ = 0;
  Error kinderr_;
  std::vector<std::uint64_t> stack_;
  std::uint8_t uintbuf_[32] = {};
  std::int8_t kind_ = -1;
  std::uint8_t byteval_ = 0;
  bool limited_ = false;
};

// A stream from the process-wide pool for the lifetime of the handle.
using pooledStream = pooled<Stream>;

}  // namespace zelo::rlp
