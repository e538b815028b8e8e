// The byte layer of the lattice codec: a fixed in-memory buffer, the buffered
// destination and source interfaces, and the little-endian word and word-array
// writers and readers built on them.
//
// Every multi-byte value is little-endian. Word arrays travel through the
// destination's own free buffer space (AvailableBuffer) and are decoded straight
// out of the source's peeked view, so no intermediate copy is made.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::buffer {

// A count of bytes moved together with the error that stopped the move, if any.
struct IoResult {
  std::int64_t n = 0;
  Error err;
};

// A plain destination of bytes: Write takes all of p or reports why not.
class Destination {
 public:
  virtual ~Destination() = default;
  virtual IoResult Write(ByteView p) = 0;
};

// A plain source of bytes: Read copies up to p.size() bytes; at the end of the
// input it returns 0 bytes and ErrEOF.
class Source {
 public:
  virtual ~Source() = default;
  virtual IoResult Read(std::span<std::uint8_t> p) = 0;
};

// A buffered destination.
class Writer : public Destination {
 public:
  // Bytes that can still be written before the buffer must be flushed.
  virtual std::size_t Available() const = 0;
  // The free space of the destination's own buffer (Available() bytes). A caller
  // fills a prefix of it and passes that prefix to Write, which then copies nothing.
  virtual std::span<std::uint8_t> AvailableBuffer() = 0;
  // Pushes the buffered bytes on to the final destination.
  virtual Error Flush() = 0;
};

struct PeekResult {
  ByteView view;
  Error err;
};

// A buffered source.
class Reader : public Source {
 public:
  // Skips k bytes; returns how many were skipped.
  virtual IoResult Discard(std::size_t k) = 0;
  // A view of the next k bytes without consuming them; valid until the next call.
  virtual PeekResult Peek(std::size_t k) = 0;
  // For a Buffer the bytes not yet consumed; for a BufferedReader its buffer size.
  virtual std::size_t Size() const = 0;
};

inline const Error ErrBufferTooSmall = errors::New("buffer too small");

// A fixed-size byte buffer that is both a destination and a source. It never grows:
// a Write that does not fit fails whole with ErrBufferTooSmall.
class Buffer final : public Writer, public Reader {
 public:
  // An empty buffer of size zero bytes.
  explicit Buffer(std::size_t size) : storage_(size), buf_(storage_), readonly_(false) {}
  // A buffer that reads the given bytes in place. It is full (nothing can be
  // written into it) and the caller keeps the bytes alive while it is used.
  explicit Buffer(ByteView bytes)
      : buf_(const_cast<std::uint8_t*>(bytes.data()), bytes.size()), n_(bytes.size()), readonly_(true) {}

  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Writer
  IoResult Write(ByteView p) override;
  Error Flush() override { return {}; }
  std::span<std::uint8_t> AvailableBuffer() override { return buf_.subspan(n_); }
  std::size_t Available() const override { return buf_.size() - n_; }

  // Reader
  IoResult Read(std::span<std::uint8_t> p) override;
  std::size_t Size() const override { return buf_.size() - off_; }
  PeekResult Peek(std::size_t k) override;
  IoResult Discard(std::size_t k) override;

  // Sets the write and read positions back to 0; the bytes stay.
  void Reset() {
    n_ = readonly_ ? buf_.size() : 0;
    off_ = 0;
  }
  // The whole byte array, written or not.
  ByteView Bytes() const { return buf_; }
  // Moves the owned byte array out (a buffer made with a size only).
  base::Bytes TakeBytes() && { return std::move(storage_); }

 private:
  base::Bytes storage_;
  std::span<std::uint8_t> buf_;
  std::size_t n_ = 0;    // write position
  std::size_t off_ = 0;  // read position
  bool readonly_;
};

// Size of the buffered writers and readers that wrap plain destinations and sources.
inline constexpr std::size_t kDefaultBufferSize = 4096;

// A Writer over any Destination. Writes collect in a buffer of fixed size and reach
// the destination when the buffer is full and on Flush. After a destination error
// every later operation reports that same error.
class BufferedWriter final : public Writer {
 public:
  explicit BufferedWriter(Destination& dst, std::size_t size = kDefaultBufferSize) : dst_(dst), buf_(size) {}
  ~BufferedWriter() override { base::Wipe(buf_); }
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  IoResult Write(ByteView p) override;
  Error Flush() override;
  std::span<std::uint8_t> AvailableBuffer() override { return std::span(buf_).subspan(n_); }
  std::size_t Available() const override { return buf_.size() - n_; }
  std::size_t Buffered() const { return n_; }

 private:
  Destination& dst_;
  base::Bytes buf_;
  std::size_t n_ = 0;
  Error err_;
};

// A Reader over any Source, reading ahead into a buffer of fixed size. Bytes read
// ahead stay in the reader.
class BufferedReader final : public Reader {
 public:
  explicit BufferedReader(Source& src, std::size_t size = kDefaultBufferSize) : src_(src), buf_(size) {}
  ~BufferedReader() override { base::Wipe(buf_); }
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  IoResult Read(std::span<std::uint8_t> p) override;
  PeekResult Peek(std::size_t k) override;
  IoResult Discard(std::size_t k) override;
  std::size_t Size() const override { return buf_.size(); }
  std::size_t Buffered() const { return w_ - r_; }

 private:
  // Reads once more from the source into the free end of the buffer.
  void Fill();
  Error TakeError() { return std::exchange(err_, Error()); }

  Source& src_;
  base::Bytes buf_;
  std::size_t r_ = 0, w_ = 0;  // unread bytes are buf_[r_, w_)
  Error err_;
};

// A destination that appends everything to a growing byte string.
class Appender final : public Destination {
 public:
  explicit Appender(base::Bytes& out) : out_(out) {}
  IoResult Write(ByteView p) override {
    out_.insert(out_.end(), p.begin(), p.end());
    return {static_cast<std::int64_t>(p.size()), {}};
  }

 private:
  base::Bytes& out_;
};

inline const Error ErrBufferFull = errors::New("bufio: buffer full");
inline const Error ErrNoProgress = errors::New("multiple Read calls return no data or error");
inline const Error ErrShortWrite = errors::New("short write");
inline const Error ErrNegativeCount = errors::New("bufio: negative count");

// ---- word writers and readers --------------------------------------------------

inline const Error ErrWriteUint64 = errors::New("cannot WriteUint64: available buffer/8 is zero even after flush");
inline const Error ErrWriteUint8Slice =
    errors::New("cannot WriteUint8Slice: available buffer/2 is zero even after flush");
inline const Error ErrWriteUint16Slice =
    errors::New("cannot WriteUint16Slice: available buffer/2 is zero even after flush");
inline const Error ErrWriteUint32Slice =
    errors::New("cannot WriteUint32Slice: available buffer/4 is zero even after flush");
inline const Error ErrWriteUint64Slice =
    errors::New("cannot WriteUint64Slice: available buffer/8 is zero even after flush");
inline const Error ErrReadUint64Nil = errors::New("cannot ReadUint64: c is nil");

// Element types that travel as their raw W bytes: integers and floating point.
template <class T, std::size_t W>
concept WordOf = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) == W;

namespace detail {

template <std::size_t W>
using UintOf = std::conditional_t<W == 8, std::uint64_t, std::conditional_t<W == 4, std::uint32_t, std::uint16_t>>;

// Little-endian bytes of n elements of width sizeof(T).
template <class T>
void Encode(const T* src, std::size_t n, std::uint8_t* dst) {
  if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
    std::memcpy(dst, src, n * sizeof(T));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      auto bits = std::bit_cast<UintOf<sizeof(T)>>(src[i]);
      for (std::size_t b = 0; b < sizeof(T); ++b) dst[i * sizeof(T) + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
  }
}

template <class T>
void Decode(const std::uint8_t* src, std::size_t n, T* dst) {
  if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
    std::memcpy(dst, src, n * sizeof(T));
  } else {
    using U = UintOf<sizeof(T)>;
    for (std::size_t i = 0; i < n; ++i) {
      U bits = 0;
      for (std::size_t b = 0; b < sizeof(T); ++b) bits |= static_cast<U>(src[i * sizeof(T) + b]) << (8 * b);
      dst[i] = std::bit_cast<T>(bits);
    }
  }
}

// The slice writer shared by the four widths: whole elements into the free buffer
// space, a flush whenever it is full.
template <class T>
IoResult WriteSlice(Writer& w, std::span<const T> c, const Error& no_room) {
  constexpr std::size_t W = sizeof(T);
  IoResult total;
  while (!c.empty()) {
    std::size_t available = w.Available();
    if (available < W) {
      if (Error err = w.Flush()) return {total.n, err};
      available = w.Available();
      if (available < W) return {total.n, no_room};
    }
    std::size_t k = std::min(available / W, c.size());
    std::span<std::uint8_t> view = w.AvailableBuffer().first(k * W);
    Encode(c.data(), k, view.data());
    IoResult r = w.Write(view);
    total.n += r.n;
    if (r.err) return {total.n, r.err};
    c = c.subspan(k);
    if (!c.empty()) {
      if (Error err = w.Flush()) return {total.n, err};
    }
  }
  return total;
}

template <class T>
IoResult ReadSlice(Reader& r, std::span<T> c) {
  constexpr std::size_t W = sizeof(T);
  IoResult total;
  while (!c.empty()) {
    PeekResult peek = r.Peek(std::min(W * c.size(), r.Size()));
    if (peek.err) return {total.n + static_cast<std::int64_t>(peek.view.size()), peek.err};
    std::size_t k = peek.view.size() / W;
    if (k == 0) return {total.n, errors::ErrEOF};
    k = std::min(k, c.size());
    Decode(peek.view.data(), k, c.data());
    IoResult d = r.Discard(k < c.size() ? peek.view.size() : k * W);
    total.n += d.n;
    if (d.err) return {total.n, d.err};
    c = c.subspan(k);
  }
  return total;
}

}  // namespace detail

// One 64-bit word.
IoResult WriteUint64(Writer& w, std::uint64_t c);

// Arrays of 8-, 16-, 32- and 64-bit elements (integers of either sign, or floating
// point of that width, as their raw bits).
template <WordOf<1> T>
IoResult WriteUint8Slice(Writer& w, std::span<const T> c) { return detail::WriteSlice(w, c, ErrWriteUint8Slice); }
template <WordOf<2> T>
IoResult WriteUint16Slice(Writer& w, std::span<const T> c) { return detail::WriteSlice(w, c, ErrWriteUint16Slice); }
template <WordOf<4> T>
IoResult WriteUint32Slice(Writer& w, std::span<const T> c) { return detail::WriteSlice(w, c, ErrWriteUint32Slice); }
template <WordOf<8> T>
IoResult WriteUint64Slice(Writer& w, std::span<const T> c) { return detail::WriteSlice(w, c, ErrWriteUint64Slice); }

// One 64-bit word into *c; nothing is consumed when fewer than 8 bytes remain.
IoResult ReadUint64(Reader& r, std::uint64_t* c);

// Fill all of c. A source that ends first gives ErrEOF; a trailing partial element
// is never decoded.
template <WordOf<2> T>
IoResult ReadUint16Slice(Reader& r, std::span<T> c) { return detail::ReadSlice(r, c); }
template <WordOf<4> T>
IoResult ReadUint32Slice(Reader& r, std::span<T> c) { return detail::ReadSlice(r, c); }
template <WordOf<8> T>
IoResult ReadUint64Slice(Reader& r, std::span<T> c) { return detail::ReadSlice(r, c); }

// Fill all of c with raw bytes by Read; input that ends first gives ErrEOF with the
// count read so far.
template <WordOf<1> T>
IoResult ReadAsUint8Slice(Reader& r, std::span<T> c) {
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(c.data()), c.size());
  IoResult total;
  while (!bytes.empty()) {
    IoResult got = r.Read(bytes);
    total.n += got.n;
    bytes = bytes.subspan(static_cast<std::size_t>(got.n));
    if (got.err) return {total.n, got.err};
    if (got.n == 0) return {total.n, ErrNoProgress};
  }
  return total;
}

}  // namespace zelo::buffer
