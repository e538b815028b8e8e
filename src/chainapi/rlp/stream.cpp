/*
 * Decodes values from a Reader. A call such as List, Bytes or Uint first gets the next header
 * through peek, then consumes the payload; kind_, size_ and kinderr_ hold that header in between,
 * and a kind_ of -1 marks that none is pending. stack_ holds the unread payload bytes of each open
 * list, innermost last, and remaining_ bounds the whole input when limited_ is set. Sources in
 * memory are read directly through mem_, others through br_, which wraps a plain Reader in a
 * BufferedReader. List must be matched by ListEnd once the list is read to its end.
 */
#include "chainapi/rlp/stream.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <gmp.h>

#include "chainapi/rlp/encbuffer.h"

namespace zelo::rlp {

std::pair<std::size_t, Error> BytesReader::Read(std::span<std::uint8_t> buf) {
  if (buf.empty()) return {0, {}};
  if (pos_ == data_.size()) return {0, errors::ErrEOF};
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return {n, {}};
}

Error BufferedReader::fill() {
  // An error that arrived together with bytes was kept by an earlier fill; it comes out here,
  // after those bytes were handed on.
  if (err_) return err_;
  pos_ = end_ = 0;
  // A source that keeps returning nothing without an error is given up on.
  for (int tries = 0; tries < 100; ++tries) {
    auto [n, err] = r_->Read(buf_);
    end_ = n;
    err_ = err;
    if (n > 0) return {};
    if (err) return err;
  }
  err_ = errNoProgress;
  return err_;
}

std::pair<std::size_t, Error> BufferedReader::Read(std::span<std::uint8_t> buf) {
  if (buf.empty()) return {0, {}};
  if (pos_ == end_) {
    // A request at least as large as the buffer goes straight to the source, saving a copy; this
    // is only right while the buffer is empty, or bytes would be delivered out of order.
    if (buf.size() >= buf_.size()) {
      if (err_) return {0, err_};
      return r_->Read(buf);
    }
    if (Error err = fill()) return {0, err};
  }
  std::size_t n = std::min(buf.size(), end_ - pos_);
  std::memcpy(buf.data(), buf_.data() + pos_, n);
  pos_ += n;
  return {n, {}};
}

Result<std::uint8_t> BufferedReader::ReadByte() {
  if (pos_ == end_) {
    if (Error err = fill()) return std::unexpected(err);
  }
  return buf_[pos_++];
}

void Stream::Reset(Reader* r, std::uint64_t inputLimit) {
  // An inputLimit of 0 means none was given: the reader's Len is used if it has one, otherwise the
  // input is unlimited.
  if (inputLimit > 0) {
    limited_ = true;
    remaining_ = inputLimit;
  } else if (auto n = r != nullptr ? r->Len() : std::nullopt) {
    limited_ = true;
    remaining_ = *n;
  } else {
    limited_ = false;
    remaining_ = 0;
  }
  r_ = r;
  mem_ = dynamic_cast<BytesReader*>(r);
  br_ = dynamic_cast<ByteReader*>(r);
  if (br_ == nullptr && r != nullptr) {
    if (buffered_) {
      buffered_->Reset(*r);
    } else {
      buffered_ = std::make_unique<BufferedReader>(*r);
    }
    br_ = buffered_.get();
  }
  clearState();
}

void Stream::clearState() {
  stack_.clear();
  size_ = 0;
  kind_ = -1;
  kinderr_ = {};
  byteval_ = 0;
  std::memset(uintbuf_, 0, sizeof uintbuf_);
}

void Stream::ResetBytes(ByteView data) {
  ownMem_.Reset(data);
  r_ = br_ = mem_ = &ownMem_;
  limited_ = true;
  remaining_ = data.size();
  clearState();
}

Result<std::uint8_t> Stream::readByteSlow() {
  if (mem_ != nullptr) return std::unexpected(ErrUnexpectedEOF);
  if (br_ == nullptr) return std::unexpected(ErrUnexpectedEOF);
  auto b = br_->ReadByte();
  // Ending here is reported as a cut-off value; readKind turns it back into ErrEOF when it was
  // looking for a new top-level value.
  if (!b && b.error() == errors::ErrEOF) return std::unexpected(ErrUnexpectedEOF);
  return b;
}

// After willRead: the source has fewer bytes than asked, or is not in memory.
Error Stream::readFullSlow(std::uint8_t* buf, std::size_t n) {
  if (mem_ != nullptr) {
    mem_->pos_ = mem_->data_.size();
    return ErrUnexpectedEOF;
  }
  if (br_ == nullptr) return n == 0 ? Error{} : ErrUnexpectedEOF;
  std::size_t got = 0;
  while (got < n) {
    auto [k, err] = br_->Read(std::span(buf + got, n - got));
    got += k;
    if (err) {
      // A source may deliver the last bytes and the end of input in one call, which is success;
      // any other error fails the read even if all n bytes came.
      if (got == n && err == errors::ErrEOF) break;
      return err == errors::ErrEOF ? ErrUnexpectedEOF : err;
    }
    if (k == 0) return ErrUnexpectedEOF;
  }
  return {};
}

// Reads n bytes into out starting at position at. Room grows as the bytes arrive,
// so a declared size the input does not hold costs no more than the input.
Error Stream::readGrowing(zelo::Bytes& out, std::size_t at, std::uint64_t n) {
  constexpr std::uint64_t chunk = 1 << 16;
  if (mem_ != nullptr && n > mem_->Unread()) {
    // The input ends first: fail as readFull does, without making room.
    if (Error err = willRead(n)) return err;
    mem_->pos_ = mem_->data_.size();
    return ErrUnexpectedEOF;
  }
  if (mem_ != nullptr || n <= chunk) {
    out.resize(at + n);
    return readFull(out.data() + at, n);
  }
  while (n > 0) {
    // For 150000 bytes the steps are 65536, 65536 and 18928; if the source ends early, out has
    // grown by at most one step beyond what arrived.
    std::size_t step = std::min(n, chunk);
    out.resize(at + step);
    if (Error err = readFull(out.data() + at, step)) return err;
    at += step;
    n -= step;
  }
  return {};
}

Result<std::uint64_t> Stream::readUint(int size) {
  switch (size) {
    case 0:
      kind_ = -1;
      return 0;
    case 1:
      return readByte();
    default: {
      std::uint8_t buf[8] = {};
      int start = 8 - size;
      if (Error err = readFull(buf + start, size)) return std::unexpected(err);
      // Only sizes of 2 to 8 are checked for a leading zero; with one byte the callers reject
      // values that are too small.
      if (buf[start] == 0) return std::unexpected(ErrCanonSize);
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | buf[i];
      return v;
    }
  }
}

std::tuple<Kind, std::uint64_t, Error> Stream::readKind() {
  auto b = readByte();
  if (!b) {
    Error err = b.error();
    // At top level, no byte where a header should start is the regular end of input. Inside a list
    // the error stays, as the list still promises bytes.
    if (stack_.empty() && (err == ErrUnexpectedEOF || err == ErrValueTooLarge)) err = errors::ErrEOF;
    return {Kind::Byte, 0, err};
  }
  byteval_ = 0;
  std::uint8_t c = *b;
  if (c < 0x80) {
    byteval_ = c;
    return {Kind::Byte, 0, {}};
  }
  if (c < 0xb8) return {Kind::String, std::uint64_t(c - 0x80), {}};
  if (c < 0xc0) {
    // For b90100, 0xb9 - 0xb7 = 2 size bytes follow, giving a payload of 256 bytes.
    auto size = readUint(c - 0xb7);
    if (!size) return {Kind::String, 0, size.error()};
    if (*size < 56) return {Kind::String, *size, ErrCanonSize};
    return {Kind::String, *size, {}};
  }
  if (c < 0xf8) return {Kind::List, std::uint64_t(c - 0xc0), {}};
  auto size = readUint(c - 0xf7);
  if (!size) return {Kind::List, 0, size.error()};
  if (*size < 56) return {Kind::List, *size, ErrCanonSize};
  return {Kind::List, *size, {}};
}

std::tuple<Kind, std::uint64_t, Error> Stream::nextKind() {
  std::uint64_t tos = 0;
  bool inList = !stack_.empty();
  if (inList) {
    tos = stack_.back();
    // The list is used up: no byte is read and no header stored, so asking again gives EOL until
    // ListEnd closes the list.
    if (tos == 0) return {rlp::Kind::Byte, 0, EOL};
  }
  auto [kind, size, err] = readKind();
  if (!err) {
    // tos still includes this value's header, so in c1c105 the inner size 1 passes here; List
    // refuses it against the 0 bytes left.
    if (inList && size > tos) {
      err = ErrElemTooLarge;
    } else if (limited_ && size > remaining_) {
      err = ErrValueTooLarge;
    }
  }
  kind_ = static_cast<std::int8_t>(kind);
  size_ = size;
  kinderr_ = err;
  return {kind, size, err};
}

Result<std::uint64_t> Stream::List() {
  const Error* e = peek();
  if (e) return std::unexpected(*e);
  auto kind = static_cast<rlp::Kind>(kind_);
  std::uint64_t size = size_;
  if (kind != rlp::Kind::List) return std::unexpected(ErrExpectedList);
  if (!stack_.empty()) {
    std::uint64_t& limit = stack_.back();
    // The header is already counted; the payload must fit in what is left.
    if (size > limit) return std::unexpected(ErrElemTooLarge);
    // The whole payload is charged to the outer list on entry, so ListEnd only pops. For c3c20102
    // the outer count goes 3, 2 after the inner header, then 0, and the inner list starts at 2.
    limit -= size;
  }
  stack_.push_back(size);
  kind_ = -1;
  size_ = 0;
  return size;
}

Error Stream::ListEnd() {
  if (stack_.empty()) return errNotInList;
  // Refusing here keeps the unread items from being taken for values of the outer list, whose
  // count already excludes them.
  if (stack_.back() > 0) return errNotAtEOL;
  stack_.pop_back();
  kind_ = -1;
  size_ = 0;
  return {};
}

Result<zelo::Bytes> Stream::Bytes() {
  zelo::Bytes b;
  if (Error err = ReadBytesInto(b)) return std::unexpected(err);
  return b;
}

Error Stream::ReadBytesInto(zelo::Bytes& out) {
  const Error* e = peek();
  if (e) return *e;
  std::uint64_t size = size_;
  switch (static_cast<rlp::Kind>(kind_)) {
    case rlp::Kind::Byte:
      out.assign(1, byteval_);
      kind_ = -1;
      return {};
    case rlp::Kind::String: {
      Error err;
      if (const std::uint8_t* p = takeMem(size, err)) {
        out.assign(p, p + size);
      } else if (err) {
        return err;
      } else {
        out.clear();
        if (Error e2 = readGrowing(out, 0, size)) return e2;
      }
      // A byte below 0x80 must stand for itself, so 8105 is refused in favour of 05. The value has
      // been consumed by then.
      if (size == 1 && out[0] < 128) return ErrCanonSize;
      return {};
    }
    default:
      return ErrExpectedString;
  }
}

Error Stream::ReadBytes(std::span<std::uint8_t> buf) {
  const Error* e = peek();
  if (e) return *e;
  auto kind = static_cast<rlp::Kind>(kind_);
  std::uint64_t size = size_;
  switch (kind) {
    case rlp::Kind::Byte:
      if (buf.size() != 1) return errors::Errorf("input value has wrong size 1, want {}", buf.size());
      buf[0] = byteval_;
      kind_ = -1;
      return {};
    case rlp::Kind::String:
      // Compared before reading, so on a mismatch the value stays pending and can still be read
      // another way.
      if (buf.size() != size) return errors::Errorf("input value has wrong size {}, want {}", size, buf.size());
      if (Error e = readFull(buf.data(), buf.size())) return e;
      if (size == 1 && buf[0] < 128) return ErrCanonSize;
      return {};
    default:
      return ErrExpectedString;
  }
}

Result<zelo::Bytes> Stream::Raw() {
  const Error* e = peek();
  if (e) return std::unexpected(*e);
  auto kind = static_cast<rlp::Kind>(kind_);
  std::uint64_t size = size_;
  if (kind == rlp::Kind::Byte) {
    kind_ = -1;
    return zelo::Bytes{byteval_};
  }
  // The header bytes are gone after peek, so room for them is left in front of the payload and
  // they are rebuilt from kind and size. Sizes were checked for the shortest form, so this gives
  // the bytes that were read; the payload itself is not checked.
  int start = headsize(size);
  if (size > UINT64_MAX - start) return std::unexpected(ErrValueTooLarge);
  zelo::Bytes buf;
  buf.reserve(start);
  buf.resize(start);
  if (Error e = readGrowing(buf, start, size)) return std::unexpected(e);
  if (kind == rlp::Kind::String) {
    puthead(buf.data(), 0x80, 0xb7, size);
  } else {
    puthead(buf.data(), 0xc0, 0xf7, size);
  }
  return buf;
}

Result<std::uint64_t> Stream::Uint(int maxbits) {
  const Error* e = peek();
  if (e) return std::unexpected(*e);
  auto kind = static_cast<rlp::Kind>(kind_);
  std::uint64_t size = size_;
  switch (kind) {
    case rlp::Kind::Byte:
      // Zero is the empty string 80; the byte 00 is refused.
      if (byteval_ == 0) return std::unexpected(ErrCanonInt);
      kind_ = -1;
      return byteval_;
    case rlp::Kind::String: {
      // Uint(32) admits at most 4 bytes, which is why the narrowing casts in Uint32, Uint16 and
      // Uint8 lose nothing.
      if (size > std::uint64_t(maxbits / 8)) return std::unexpected(errUintOverflow);
      Error err;
      if (const std::uint8_t* p = size > 1 ? takeMem(size, err) : nullptr) {
        if (p[0] == 0) return std::unexpected(ErrCanonInt);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = v << 8 | p[i];
        if (v < 128) return std::unexpected(ErrCanonSize);
        return v;
      }
      if (err) return std::unexpected(err);
      auto v = readUint(static_cast<int>(size));
      // readUint reports a leading zero as ErrCanonSize, the right name for a header size but not
      // for an integer such as 820004.
      if (!v) return std::unexpected(v.error() == ErrCanonSize ? ErrCanonInt : v.error());
      if (size > 0 && *v < 128) return std::unexpected(ErrCanonSize);
      return *v;
    }
    default:
      return std::unexpected(ErrExpectedString);
  }
}

Result<std::uint32_t> Stream::Uint32() {
  auto v = Uint(32);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint32_t>(*v);
}
Result<std::uint16_t> Stream::Uint16() {
  auto v = Uint(16);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint16_t>(*v);
}
Result<std::uint8_t> Stream::Uint8() {
  auto v = Uint(8);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint8_t>(*v);
}

Result<bool> Stream::Bool() {
  auto v = Uint(8);
  if (!v) return std::unexpected(v.error());
  // Only 80 and 01 pass, as false and true; 00 has already failed in Uint.
  if (*v > 1) return std::unexpected(errors::Errorf("rlp: invalid boolean value: {}", *v));
  return *v == 1;
}

// The content of the next integer value: a view of at most maxSize bytes (in
// uintbuf_ or scratch), checked for canonical form.
Error Stream::readBigBytes(std::span<const std::uint8_t>& out, zelo::Bytes& scratch, std::size_t maxSize,
                           const Error& tooLarge) {
  const Error* e = peek();
  if (e) return *e;
  auto kind = static_cast<rlp::Kind>(kind_);
  std::uint64_t size = size_;
  if (kind == rlp::Kind::List) return ErrExpectedString;
  if (kind == rlp::Kind::Byte) {
    uintbuf_[0] = byteval_;
    kind_ = -1;
    out = std::span<const std::uint8_t>(uintbuf_, 1);
  } else if (size == 0) {
    kind_ = -1;
    out = {};
  } else if (size <= sizeof uintbuf_) {
    Error err;
    const std::uint8_t* p = takeMem(size, err);
    if (err) return err;
    if (p == nullptr) {
      if (Error e2 = readFull(uintbuf_, size)) return e2;
      p = uintbuf_;
    }
    if (size == 1 && p[0] < 128) return ErrCanonSize;
    out = std::span<const std::uint8_t>(p, size);
  } else {
    if (size > maxSize) return tooLarge;
    if (Error e = readGrowing(scratch, 0, size)) return e;
    out = scratch;
  }
  if (!out.empty() && out[0] == 0) return ErrCanonInt;
  return {};
}

// Limb by limb (mpz_import goes byte by byte).
void detail::setBigEndian(big::Int& target, std::span<const std::uint8_t> b) {
  mpz_ptr z = target.get_mpz_t();
  // Rounded up: with 8-byte limbs, 9 bytes need 2 limbs. Limb 0, the least significant, takes the
  // last 8 bytes and limb 1 the first byte.
  std::size_t nlimbs = (b.size() + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t);
  if (nlimbs == 0) {
    mpz_set_ui(z, 0);
    return;
  }
  mp_limb_t* limbs = mpz_limbs_write(z, static_cast<mp_size_t>(nlimbs));
  std::size_t end = b.size();
  for (std::size_t i = 0; i < nlimbs; ++i) {
    std::size_t start = end >= sizeof(mp_limb_t) ? end - sizeof(mp_limb_t) : 0;
    mp_limb_t limb = 0;
    for (std::size_t k = start; k < end; ++k) limb = limb << 8 | b[k];
    limbs[i] = limb;
    end = start;
  }
  std::size_t used = nlimbs;
  while (used > 0 && limbs[used - 1] == 0) --used;
  mpz_limbs_finish(z, static_cast<mp_size_t>(used));
}

void detail::setBigEndian(big::Uint256& target, std::span<const std::uint8_t> b) {
  big::Uint256 v = 0;
  for (std::uint8_t c : b) v = (v << 8) | c;
  target = v;
}

Error Stream::DecodeBigInt(big::Int& target) {
  std::span<const std::uint8_t> b;
  zelo::Bytes scratch;
  if (Error err = readBigBytes(b, scratch, SIZE_MAX, {})) return err;
  detail::setBigEndian(target, b);
  return {};
}

Result<big::Int> Stream::BigInt() {
  big::Int v;
  if (Error err = DecodeBigInt(v)) return std::unexpected(err);
  return v;
}

Error Stream::ReadUint256(big::Uint256& target) {
  std::span<const std::uint8_t> b;
  zelo::Bytes scratch;
  // Leading zeros are refused, so a value within 256 bits never needs more than 32 bytes.
  if (Error err = readBigBytes(b, scratch, 32, errUint256Large)) return err;
  detail::setBigEndian(target, b);
  return {};
}

}  // namespace zelo::rlp
