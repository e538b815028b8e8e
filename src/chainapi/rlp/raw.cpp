/*
 * Splits the first value off a byte view. readKind decodes and checks the header, with readSize
 * handling the long forms, and Split cuts the input into content and rest from it; SplitString and
 * SplitList add a check of the kind. The results are views into the input, which must stay alive
 * as long as they are used.
 */
#include "chainapi/rlp/raw.h"

namespace zelo::rlp {

namespace {

struct header {
  Kind kind;
  std::size_t tagsize;
  std::uint64_t contentsize;
};

Result<std::uint64_t> readSize(ByteView b, std::size_t slen) {
  if (b.size() < slen) return std::unexpected(ErrUnexpectedEOF);
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < slen; ++i) s = s << 8 | b[i];
  // Sizes below 56 fit the one-byte header and a leading zero could be dropped, so b837 and b90040
  // are both refused.
  if (s < 56 || b[0] == 0) return std::unexpected(ErrCanonSize);
  return s;
}

Result<header> readKind(ByteView buf) {
  if (buf.empty()) return std::unexpected(ErrUnexpectedEOF);
  std::uint8_t b = buf[0];
  header h{};
  if (b < 0x80) {
    // The byte is its own content, hence a tag size of 0.
    h = {Kind::Byte, 0, 1};
  } else if (b < 0xb8) {
    h = {Kind::String, 1, std::uint64_t(b - 0x80)};
    if (h.contentsize == 1 && buf.size() > 1 && buf[1] < 128) return std::unexpected(ErrCanonSize);
  } else if (b < 0xc0) {
    // b8 to bf announce 1 to 8 size bytes: b838 has one, giving 56.
    auto s = readSize(buf.subspan(1), b - 0xb7);
    if (!s) return std::unexpected(s.error());
    h = {Kind::String, std::size_t(1 + b - 0xb7), *s};
  } else if (b < 0xf8) {
    h = {Kind::List, 1, std::uint64_t(b - 0xc0)};
  } else {
    auto s = readSize(buf.subspan(1), b - 0xf7);
    if (!s) return std::unexpected(s.error());
    h = {Kind::List, std::size_t(1 + b - 0xf7), *s};
  }
  // Compared with what follows the header, so that no sum can overflow.
  if (h.contentsize > buf.size() - h.tagsize) return std::unexpected(ErrValueTooLarge);
  return h;
}

}  // namespace

SplitResult Split(ByteView b) {
  auto h = readKind(b);
  if (!h) return {Kind::Byte, {}, b, h.error()};
  if (h->kind == Kind::Byte) return {Kind::Byte, b.subspan(0, 1), b.subspan(1), {}};
  return {h->kind, b.subspan(h->tagsize, h->contentsize), b.subspan(h->tagsize + h->contentsize), {}};
}

SplitResult SplitString(ByteView b) {
  SplitResult r = Split(b);
  if (r.err) return {Kind::Byte, {}, b, r.err};
  if (r.kind == Kind::List) return {r.kind, {}, b, ErrExpectedString};
  return r;
}

SplitResult SplitList(ByteView b) {
  SplitResult r = Split(b);
  if (r.err) return {Kind::Byte, {}, b, r.err};
  if (r.kind != Kind::List) return {r.kind, {}, b, ErrExpectedList};
  return r;
}

}  // namespace zelo::rlp
