// The entry points: Encode, EncodeToBytes, Stream::Decode and DecodeBytes.
#pragma once

#include "chainapi/rlp/encbuffer.h"
#include "chainapi/rlp/stream.h"
#include "chainapi/rlp/typeinfo.h"

namespace zelo::rlp {

// Encodes v to w. When w is an encode buffer (the writer an EncodeRLP hook receives,
// or an EncoderBuffer) v is written in place; otherwise through a pooled buffer,
// and only a complete encoding reaches w. Returns a type error of T, an encoding
// error (ErrNegativeBigInt, a hook's error) or w's first write error.
template <class T>
Error Encode(Writer& w, const T& v) {
  const typeinfo* ti = infoOf<T>();
  if (ti->writerErr) return ti->writerErr;
  if (encBuffer* b = w.AsEncBuffer()) return ti->writer(*ti, &v, *b);
  pooledEncBuffer buf;
  if (Error err = ti->writer(*ti, &v, *buf)) return err;
  return buf->writeTo(w);
}

// The encoding of v as a new byte string.
template <class T>
Result<Bytes> EncodeToBytes(const T& v) {
  const typeinfo* ti = infoOf<T>();
  if (ti->writerErr) return std::unexpected(ti->writerErr);
  pooledEncBuffer buf;
  if (Error err = ti->writer(*ti, &v, *buf)) return std::unexpected(err);
  return buf->makeBytes();
}

// Adds "(<type>)" to the context of a decode error that has one.
Error addTypeContext(const Error& err, const rtype* t);

template <class T>
Error Stream::Decode(T* target) {
  if (target == nullptr) return errDecodeIntoNil;
  if (stack_.size() >= maxDecodeDepth && peek() == nullptr && kind_ == static_cast<std::int8_t>(rlp::Kind::List)) {
    return ErrTooDeep;  // a hook that decodes its own kind recursively
  }
  const typeinfo* ti = infoOf<T>();
  if (ti->decoderErr) return ti->decoderErr;
  Error err = ti->decoder(*ti, *this, target);
  if (err) return addTypeContext(err, ti->type);
  return err;
}

// Decodes exactly one value from b into *target: bytes left over give
// ErrMoreThanOneValue; an empty input gives errors::ErrEOF.
template <class T>
Error DecodeBytes(ByteView b, T* target) {
  if (target != nullptr) {
    // A compiled decoder reads straight from b, without a stream.
    const typeinfo* ti = infoOf<T>();
    if (std::size_t rest; ti->fallback != nullptr && compiled::decodeBytes(*ti, b, *target, rest)) {
      return rest > 0 ? ErrMoreThanOneValue : Error{};
    }
  }
  pooledStream s;
  s->ResetBytes(b);
  if (Error err = s->Decode(target)) return err;
  if (s->unreadBytes() > 0) return ErrMoreThanOneValue;
  return {};
}

// Decodes the next value from r (read up to inputLimit bytes; 0: see Stream::Reset).
template <class T>
Error Decode(Reader& r, T* target, std::uint64_t inputLimit = 0) {
  Stream s(r, inputLimit);
  return s.Decode(target);
}

}  // namespace zelo::rlp
