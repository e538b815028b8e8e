// The encode buffer every RLP encoding is written into: list headers are written
// only once the size of their payload is known, buffers come from a process-wide
// pool, and EncoderBuffer is the handle hand-written encoders write through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/pool.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "math/big/uint256.h"

namespace zelo::rlp {

class encBuffer;

// A destination of bytes. Write takes all of data or reports why it could not.
// An encode buffer is itself a Writer; an EncodeRLP hook receives the running one.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(ByteView data) = 0;
  // The encode buffer behind this writer, when it is one (nullptr otherwise).
  virtual encBuffer* AsEncBuffer() { return nullptr; }
};

// A Writer over any object with a Write(ByteView) member (a Keccak-256 state, for
// example). Writes whose member returns void always succeed.
template <class W>
class WriterOf final : public Writer {
 public:
  explicit WriterOf(W& w) : w_(w) {}
  Error Write(ByteView data) override {
    if constexpr (std::is_void_v<decltype(w_.Write(data))>) {
      w_.Write(data);
      return {};
    } else {
      return w_.Write(data);
    }
  }

 private:
  W& w_;
};

// A Writer that appends to a byte string.
class BytesWriter final : public Writer {
 public:
  explicit BytesWriter(Bytes& out) : out_(out) {}
  Error Write(ByteView data) override {
    out_.insert(out_.end(), data.begin(), data.end());
    return {};
  }

 private:
  Bytes& out_;
};

// i as big-endian bytes without leading zeros into dst (at least 8 bytes); returns
// their number, 1 to 8 (0 takes one byte).
int putint(std::uint8_t* dst, std::uint64_t i);
// The number of bytes putint writes for i.
int intsize(std::uint64_t i);
// A header for a payload of size bytes: smalltag + size below 56, else largetag +
// the length of size, then size. dst holds 9 bytes. Returns the header length.
int puthead(std::uint8_t* dst, std::uint8_t smalltag, std::uint8_t largetag, std::uint64_t size);
// The length of a header for a payload of size bytes.
int headsize(std::uint64_t size);
// The encoded size of a list whose payload is contentSize bytes.
std::uint64_t ListSize(std::uint64_t contentSize);

struct listhead {
  std::size_t offset;  // where the header belongs in str
  std::size_t size;    // lhsize at opening while open; the payload size once closed
};

// The buffer of one encoding. Items are written into str in order; a list's header
// is recorded by list() and listEnd() and written only by makeBytes/writeTo.
// Belongs to one thread at a time.
class encBuffer final : public Writer {
 public:
  encBuffer() = default;
  encBuffer(const encBuffer&) = delete;
  encBuffer& operator=(const encBuffer&) = delete;
  ~encBuffer() override { std::free(str_); }

  // For the pool: empty and ready for the next encoding.
  void poolReset() {
    reset();
    unaddressable = false;
    depth = 0;
  }
  // Empties the buffer, keeping its capacity.
  void reset() {
    len_ = 0;
    lheads_.clear();
    lhsize_ = 0;
  }
  // The length of the complete output.
  std::size_t size() const { return len_ + lhsize_; }

  // Appends bytes that are already encoded. Never fails.
  Error Write(ByteView b) override {
    append(b.data(), b.size());
    return {};
  }
  encBuffer* AsEncBuffer() override { return this; }

  void writeBool(bool b) { push(b ? 0x01 : 0x80); }
  void writeUint64(std::uint64_t i) {
    if (i == 0) {
      push(0x80);
    } else if (i < 128) {
      push(static_cast<std::uint8_t>(i));
    } else {
      std::uint8_t* p = grow(9);
      int n = putint(p + 1, i);
      p[0] = static_cast<std::uint8_t>(0x80 + n);
      len_ -= 8 - n;
    }
  }
  void writeBytes(ByteView b) {
    if (b.size() == 1 && b[0] <= 0x7f) {
      push(b[0]);
    } else {
      encodeStringHeader(b.size());
      append(b.data(), b.size());
    }
  }
  void writeString(std::string_view s) { writeBytes(base::AsBytes(s)); }
  void encodeStringHeader(std::size_t size) {
    if (size < 56) {
      push(static_cast<std::uint8_t>(0x80 + size));
    } else {
      std::uint8_t* p = grow(9);
      int n = putint(p + 1, size);
      p[0] = static_cast<std::uint8_t>(0xb7 + n);
      len_ -= 8 - n;
    }
  }
  // The magnitude of i (its sign is not looked at).
  void writeBigInt(const big::Int& i);
  void writeUint256(const big::Uint256& z);

  // Opens a list; returns the index to close it with.
  std::size_t list() {
    lheads_.push_back({len_, lhsize_});
    return lheads_.size() - 1;
  }
  // Closes the list opened as index.
  void listEnd(std::size_t index) {
    listhead& lh = lheads_[index];
    lh.size = size() - lh.offset - lh.size;
    lhsize_ += headsize(lh.size);
  }

  // The output as a new byte string.
  Bytes makeBytes() const;
  // Writes the output to w piece by piece; returns w's first error.
  Error writeTo(Writer& w) const;

  // Calls f(ByteView) with each non-empty piece of the output in order (stretches
  // of str and the list headers between them); stops at f's first error.
  template <class F>
  Error eachPiece(F&& f) const {
    std::size_t strpos = 0;
    std::uint8_t head[9];
    for (const listhead& lh : lheads_) {
      if (lh.offset > strpos) {
        if (Error err = f(ByteView(str_ + strpos, lh.offset - strpos))) return err;
        strpos = lh.offset;
      }
      if (Error err = f(ByteView(head, puthead(head, 0xc0, 0xf7, lh.size)))) return err;
    }
    if (len_ > strpos) return f(ByteView(str_ + strpos, len_ - strpos));
    return {};
  }

  // Raw access for the writers: room for n more bytes at the end of str.
  std::uint8_t* grow(std::size_t n) {
    if (cap_ - len_ < n) reserve(n);
    std::uint8_t* p = str_ + len_;
    len_ += n;
    return p;
  }
  void push(std::uint8_t b) {
    if (len_ == cap_) reserve(1);
    str_[len_++] = b;
  }
  void append(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    std::memcpy(grow(n), data, n);
  }

  // Set while writing a value that cannot be referenced (held in an Any).
  bool unaddressable = false;
  // The lists the typed writers have open (see ErrEncodeTooDeep).
  std::size_t depth = 0;

 private:
  void reserve(std::size_t more);

  std::uint8_t* str_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
  std::vector<listhead> lheads_;
  std::size_t lhsize_ = 0;
};

// An empty buffer from the process-wide pool; give it back with putEncBuffer.
encBuffer* getEncBuffer();
void putEncBuffer(encBuffer* b);

// An encode buffer from the pool for the lifetime of the handle.
using pooledEncBuffer = pooled<encBuffer>;

// The handle through which hand-written encoders write. Made with
// NewEncoderBuffer(dst): when dst is itself an encode buffer (the writer an
// EncodeRLP hook receives, or another EncoderBuffer) the handle is derived and
// writes in place into it; otherwise it owns a pooled buffer whose output goes to
// dst on Flush (no output when dst is null). Example, in a hook:
//   Error Header::EncodeRLP(rlp::Writer& w) const {
//     auto b = rlp::NewEncoderBuffer(&w);
//     auto l = b.List();
//     b.WriteUint64(number);
//     b.WriteBytes(extra);
//     b.ListEnd(l);
//     return b.Flush();
//   }
class EncoderBuffer final : public Writer {
 public:
  EncoderBuffer() = default;
  EncoderBuffer(const EncoderBuffer&) = delete;
  EncoderBuffer& operator=(const EncoderBuffer&) = delete;
  EncoderBuffer(EncoderBuffer&& o) noexcept : buf_(o.buf_), dst_(o.dst_), own_(o.own_) {
    o.buf_ = nullptr, o.dst_ = nullptr, o.own_ = false;
  }
  ~EncoderBuffer() override {
    if (own_) putEncBuffer(buf_);
  }

  // Binds the handle to dst (see above). A derived handle cannot be reset: that is
  // a usage error and stops the program with "can't Reset derived EncoderBuffer".
  void Reset(Writer* dst);

  std::size_t List() { return buf_->list(); }
  void ListEnd(std::size_t index) { buf_->listEnd(index); }
  Error Write(ByteView b) override { return buf_->Write(b); }
  void WriteBool(bool b) { buf_->writeBool(b); }
  void WriteBytes(ByteView b) { buf_->writeBytes(b); }
  void WriteString(std::string_view s) { buf_->writeString(s); }
  void WriteUint64(std::uint64_t i) { buf_->writeUint64(i); }
  // Writes the magnitude: callers that must refuse negative values test them first.
  void WriteBigInt(const big::Int& i) { buf_->writeBigInt(i); }
  void WriteUint256(const big::Uint256& z) { buf_->writeUint256(z); }

  // Writes the output to the destination (if any), gives an owned buffer back and
  // clears the handle; returns the destination's first write error. A derived
  // handle writes nothing here: its bytes are already in the outer buffer.
  Error Flush();

  encBuffer* AsEncBuffer() override { return buf_; }

 private:
  encBuffer* buf_ = nullptr;
  Writer* dst_ = nullptr;
  bool own_ = false;
};

EncoderBuffer NewEncoderBuffer(Writer* dst);

}  // namespace zelo::rlp
