/*
 * Moves bytes between memory and plain destinations or sources through fixed-size buffers, with
 * single-word transfer built on top. Buffer keeps separate read and write positions over one
 * array. BufferedWriter collects bytes until they no longer fit and keeps its first error for
 * good, while BufferedReader stores an error met while filling and hands it out once, when a call
 * cannot be met from the buffer. The word functions encode into the writer's free space and decode
 * from the reader's peeked view, so the Discard must follow the decoding.
 */
#include "lattice/utils/buffer/buffer.h"

#include <algorithm>

namespace zelo::buffer {

// ---- Buffer ----------------------------------------------------------------------

IoResult Buffer::Write(ByteView p) {
  if (p.size() > Available()) return {0, ErrBufferTooSmall};
  std::uint8_t* at = buf_.data() + n_;
  // Bytes already built in AvailableBuffer() sit at this address and need no copy. Other input may
  // overlap the free space, hence memmove.
  if (p.data() != at && !p.empty()) std::memmove(at, p.data(), p.size());
  n_ += p.size();
  return {static_cast<std::int64_t>(p.size()), {}};
}

IoResult Buffer::Read(std::span<std::uint8_t> p) {
  std::size_t n = std::min(p.size(), Size());
  if (n) std::memcpy(p.data(), buf_.data() + off_, n);
  off_ += n;
  // A short read delivers its bytes and ErrEOF together; a read that exactly drains the buffer
  // reports no error.
  return {static_cast<std::int64_t>(n), n < p.size() ? errors::ErrEOF : Error()};
}

PeekResult Buffer::Peek(std::size_t k) {
  if (k > Size()) return {buf_.subspan(off_), errors::ErrEOF};
  return {buf_.subspan(off_, k), {}};
}

IoResult Buffer::Discard(std::size_t k) {
  std::size_t remaining = Size();
  if (remaining < k) {
    off_ = buf_.size();
    return {static_cast<std::int64_t>(remaining), errors::ErrEOF};
  }
  off_ += k;
  return {static_cast<std::int64_t>(k), {}};
}

// ---- BufferedWriter --------------------------------------------------------------

IoResult BufferedWriter::Write(ByteView p) {
  std::int64_t total = 0;
  // With 10 of 16 bytes used, a 30-byte write first tops up 6 and flushes, then sends the other 24
  // directly because they exceed the empty buffer.
  while (p.size() > Available() && !err_) {
    std::size_t n;
    if (n_ == 0) {
      // Nothing buffered: a large write goes straight to the destination.
      IoResult r = dst_.Write(p);
      // Clamping keeps a count outside the range from pushing subspan past the end of p.
      n = static_cast<std::size_t>(std::clamp<std::int64_t>(r.n, 0, static_cast<std::int64_t>(p.size())));
      err_ = r.err;
      if (!err_ && n < p.size()) err_ = ErrShortWrite;
    } else {
      // The result of the Flush below can be dropped because a failure is also stored in err_,
      // which ends the loop.
      n = Available();
      std::memmove(buf_.data() + n_, p.data(), n);
      n_ += n;
      (void)Flush();
    }
    total += static_cast<std::int64_t>(n);
    p = p.subspan(n);
  }
  if (err_) return {total, err_};
  std::uint8_t* at = buf_.data() + n_;
  if (p.data() != at && !p.empty()) std::memmove(at, p.data(), p.size());
  n_ += p.size();
  return {total + static_cast<std::int64_t>(p.size()), {}};
}

Error BufferedWriter::Flush() {
  if (err_) return err_;
  if (n_ == 0) return {};
  IoResult r = dst_.Write(ByteView(buf_).first(n_));
  std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(r.n, 0, static_cast<std::int64_t>(n_)));
  Error err = r.err;
  if (!err && n < n_) err = ErrShortWrite;
  if (err) {
    // After a partial write the unsent tail moves to the front, so the buffer holds just the bytes
    // that were not accepted.
    std::memmove(buf_.data(), buf_.data() + n, n_ - n);
    n_ -= n;
    err_ = err;
    return err;
  }
  n_ = 0;
  return {};
}

// ---- BufferedReader --------------------------------------------------------------

void BufferedReader::Fill() {
  // Moving the unread bytes to the front makes room at the end, and it invalidates views returned
  // by an earlier Peek.
  if (r_ > 0) {
    std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  // The limit keeps a source that returns neither bytes nor an error from looping forever.
  for (int tries = 0; tries < 100; ++tries) {
    IoResult got = src_.Read(std::span(buf_).subspan(w_));
    // Bytes are counted before the error is looked at, so data arriving along with an error is
    // kept.
    w_ += static_cast<std::size_t>(std::clamp<std::int64_t>(got.n, 0, static_cast<std::int64_t>(buf_.size() - w_)));
    if (got.err) {
      err_ = got.err;
      return;
    }
    if (got.n > 0) return;
  }
  err_ = ErrNoProgress;
}

PeekResult BufferedReader::Peek(std::size_t k) {
  while (Buffered() < k && Buffered() < buf_.size() && !err_) Fill();
  ByteView unread = ByteView(buf_).subspan(r_, Buffered());
  // A source error met while filling stays stored here and is left for a later call.
  if (k > buf_.size()) return {unread, ErrBufferFull};
  if (Buffered() < k) {
    Error err = TakeError();
    return {unread, err ? err : ErrBufferFull};
  }
  return {unread.first(k), {}};
}

IoResult BufferedReader::Discard(std::size_t k) {
  std::size_t remain = k;
  while (true) {
    std::size_t skip = Buffered();
    if (skip == 0) {
      Fill();
      skip = Buffered();
    }
    skip = std::min(skip, remain);
    r_ += skip;
    remain -= skip;
    if (remain == 0) return {static_cast<std::int64_t>(k), {}};
    // Reached once the buffered bytes are used up, so an error does not hide data read before it.
    if (err_) return {static_cast<std::int64_t>(k - remain), TakeError()};
  }
}

IoResult BufferedReader::Read(std::span<std::uint8_t> p) {
  if (p.empty()) return {0, Buffered() > 0 ? Error() : TakeError()};
  if (r_ == w_) {
    if (err_) return {0, TakeError()};
    if (p.size() >= buf_.size()) return src_.Read(p);  // large read: straight from the source
    r_ = w_ = 0;
    Fill();
    // If the fill brought both bytes and an error, the bytes go out now and the error waits for a
    // later call.
    if (r_ == w_) return {0, TakeError()};
  }
  std::size_t n = std::min(p.size(), Buffered());
  std::memcpy(p.data(), buf_.data() + r_, n);
  r_ += n;
  return {static_cast<std::int64_t>(n), {}};
}

// ---- word writers and readers ----------------------------------------------------

IoResult WriteUint64(Writer& w, std::uint64_t c) {
  // Flushing only helps a writer that can empty its buffer; for a full Buffer it frees nothing and
  // ErrWriteUint64 follows.
  if (w.Available() < 8) {
    if (Error err = w.Flush()) return {0, err};
    if (w.Available() < 8) return {0, ErrWriteUint64};
  }
  std::span<std::uint8_t> view = w.AvailableBuffer().first(8);
  detail::Encode(&c, 1, view.data());
  return w.Write(view);
}

IoResult ReadUint64(Reader& r, std::uint64_t* c) {
  if (c == nullptr) return {0, ErrReadUint64Nil};
  PeekResult peek = r.Peek(8);
  // The count tells how many bytes were in view, although none of them is consumed.
  if (peek.err) return {static_cast<std::int64_t>(peek.view.size()), peek.err};
  detail::Decode(peek.view.data(), 1, c);
  return r.Discard(8);
}

}  // namespace zelo::buffer
