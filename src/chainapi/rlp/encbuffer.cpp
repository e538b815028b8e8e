/*
 * Turns values into RLP bytes in a growable buffer that holds payload and string headers but no
 * list headers. Those are spliced in when makeBytes or writeTo walks the pieces, because a list's
 * length is known only after its content is written. EncoderBuffer either borrows the buffer of an
 * enclosing encoding or takes its own from the pool, and Flush ends that use.
 */
#include "chainapi/rlp/encbuffer.h"

#include <bit>
#include <cstdlib>
#include <new>

#include <gmp.h>

#include "chainapi/rlp/errors.h"

namespace zelo::rlp {

std::string KindString(Kind k) {
  switch (k) {
    case Kind::Byte:
      return "Byte";
    case Kind::String:
      return "String";
    case Kind::List:
      return "List";
  }
  return fmt::format("Unknown({})", static_cast<int>(k));
}

// Zero is split off because the bit formula would give 0 bytes for it. For 256, 55 leading zeros
// give (64 - 55 + 7) / 8 = 2.
int intsize(std::uint64_t i) { return i < 256 ? 1 : (64 - std::countl_zero(i) + 7) / 8; }

int putint(std::uint8_t* dst, std::uint64_t i) {
  int n = intsize(i);
  for (int k = n - 1; k >= 0; --k, i >>= 8) dst[k] = static_cast<std::uint8_t>(i);
  return n;
}

int puthead(std::uint8_t* dst, std::uint8_t smalltag, std::uint8_t largetag, std::uint64_t size) {
  if (size < 56) {
    dst[0] = static_cast<std::uint8_t>(smalltag + size);
    return 1;
  }
  int n = putint(dst + 1, size);
  dst[0] = static_cast<std::uint8_t>(largetag + n);
  return n + 1;
}

int headsize(std::uint64_t size) { return size < 56 ? 1 : 1 + intsize(size); }

std::uint64_t ListSize(std::uint64_t contentSize) { return headsize(contentSize) + contentSize; }

void encBuffer::reserve(std::size_t more) {
  std::size_t want = len_ + more;
  std::size_t cap = cap_ == 0 ? 256 : cap_;
  while (cap < want) cap *= 2;
  // The result goes to a local first: when realloc fails the old block is still valid, and str_
  // must keep it for the destructor to free.
  auto* p = static_cast<std::uint8_t*>(std::realloc(str_, cap));
  if (p == nullptr) throw std::bad_alloc();
  str_ = p;
  cap_ = cap;
}

void encBuffer::writeBigInt(const big::Int& i) {
  mpz_srcptr z = i.get_mpz_t();
  // mpz_sizeinbase reports 1 for zero, so zero is tested by sign.
  std::size_t bitlen = mpz_sgn(z) == 0 ? 0 : mpz_sizeinbase(z, 2);
  if (bitlen <= 64) {
    writeUint64(bitlen == 0 ? 0 : mpz_getlimbn(z, 0));
    return;
  }
  std::size_t n = (bitlen + 7) / 8;
  encodeStringHeader(n);
  std::uint8_t* p = grow(n);
  std::size_t count = 0;
  // Exports single bytes, most significant first. The top byte is nonzero, so exactly the n bytes
  // reserved are filled.
  mpz_export(p, &count, 1, 1, 1, 0, z);
}

void encBuffer::writeUint256(const big::Uint256& z) {
  if (z == 0) {
    push(0x80);
    return;
  }
  // msb has no answer for zero, which is why zero returned earlier.
  std::size_t bitlen = boost::multiprecision::msb(z) + 1;
  if (bitlen <= 64) {
    writeUint64(static_cast<std::uint64_t>(z));
    return;
  }
  std::size_t n = (bitlen + 7) / 8;
  std::uint8_t* p = grow(n + 1);
  // n is 9 to 32 here, so the one-byte header form is enough.
  p[0] = static_cast<std::uint8_t>(0x80 + n);
  const auto& be = z.backend();
  const auto* limbs = be.limbs();
  std::size_t nlimbs = be.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t byteIndex = n - 1 - k;  // 0 = least significant
    std::size_t limb = byteIndex / sizeof(*limbs);
    p[1 + k] = limb < nlimbs ? static_cast<std::uint8_t>(limbs[limb] >> (8 * (byteIndex % sizeof(*limbs)))) : 0;
  }
}


Bytes encBuffer::makeBytes() const {
  // Appended piece by piece into reserved room: no zeroing first.
  Bytes out;
  out.reserve(size());
  (void)eachPiece([&](ByteView b) {
    out.insert(out.end(), b.begin(), b.end());
    return Error{};
  });
  return out;
}

Error encBuffer::writeTo(Writer& w) const {
  return eachPiece([&](ByteView b) { return w.Write(b); });
}

encBuffer* getEncBuffer() { return objectPool<encBuffer>::Get(); }
void putEncBuffer(encBuffer* b) { objectPool<encBuffer>::Put(b); }

void EncoderBuffer::Reset(Writer* dst) {
  // Must come first: a derived handle's buffer holds the outer encoding, and reset() would wipe
  // it.
  if (buf_ != nullptr && !own_) errors::Stop("can't Reset derived EncoderBuffer");
  if (dst != nullptr) {
    if (encBuffer* outer = dst->AsEncBuffer()) {
      // The owned buffer goes back before buf_ is overwritten, or it would be lost.
      if (own_) putEncBuffer(buf_);
      buf_ = outer;
      dst_ = nullptr;
      own_ = false;
      return;
    }
  }
  if (buf_ == nullptr) {
    buf_ = getEncBuffer();
    own_ = true;
  }
  buf_->reset();
  dst_ = dst;
}

Error EncoderBuffer::Flush() {
  Error err;
  if (dst_ != nullptr) err = buf_->writeTo(*dst_);
  // Runs after a failed write too, so an error does not keep the buffer out of the pool.
  if (own_) putEncBuffer(buf_);
  buf_ = nullptr;
  dst_ = nullptr;
  own_ = false;
  return err;
}

EncoderBuffer NewEncoderBuffer(Writer* dst) {
  EncoderBuffer b;
  b.Reset(dst);
  return b;
}

}  // namespace zelo::rlp
