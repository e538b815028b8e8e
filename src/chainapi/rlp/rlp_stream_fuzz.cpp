// Fuzzes the decoding stream: the input is walked value by value (lists entered
// and left, strings read as bytes, integers or raw values as the first byte
// chooses) over an in-memory or a trickling source. A walk that reads everything
// re-encodes to exactly the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chainapi/rlp/rlp.h"
#include "chainapi/rlp/testsource.h"

using namespace zelo;

namespace {

// Reads one value (or the rest of a list) and writes its canonical form into out.
Error walk(rlp::Stream& s, rlp::EncoderBuffer& out, std::uint8_t mode, int depth) {
  auto [kind, size, err] = s.Kind();
  if (err) return err;
  if (kind == rlp::Kind::List) {
    if (depth > 200) return rlp::ErrTooDeep;
    auto n = s.List();
    if (!n) return n.error();
    if (*n != size) std::abort();
    auto l = out.List();
    while (true) {
      Error e = walk(s, out, mode, depth + 1);
      if (e == rlp::EOL) break;
      if (e) return e;
    }
    out.ListEnd(l);
    return s.ListEnd();
  }
  switch (mode % 4) {
    case 0: {
      auto b = s.Bytes();
      if (!b) return b.error();
      if (kind == rlp::Kind::String && b->size() != size) std::abort();
      out.WriteBytes(*b);
      return {};
    }
    case 1: {
      auto r = s.Raw();
      if (!r) return r.error();
      // Raw does not look at the content: only canonical strings may go on.
      auto split = rlp::Split(*r);
      if (split.err) return split.err;
      return out.Write(*r);
    }
    case 2: {
      big::Int i;
      if (Error e = s.DecodeBigInt(i)) return e;
      if (sgn(i) < 0) std::abort();
      out.WriteBigInt(i);
      return {};
    }
    default: {
      auto v = s.Uint64();
      if (!v) return v.error();
      out.WriteUint64(*v);
      return {};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::uint8_t mode = data[0];
  ByteView in(data + 1, size - 1);

  rlp::Trickle trickle(in, 7);
  rlp::Stream s;
  if (mode & 0x80) {
    s.Reset(&trickle, (mode & 0x40) ? 0 : in.size());
  } else {
    s.ResetBytes(in);
  }
  Bytes again;
  rlp::BytesWriter w(again);
  auto out = rlp::NewEncoderBuffer(&w);
  Error err;
  while (!(err = walk(s, out, mode, 0))) {
  }
  if (out.Flush()) std::abort();
  if (err == errors::ErrEOF) {
    // Everything was read: the canonical form is the input.
    if (again.size() != in.size() || !std::equal(again.begin(), again.end(), in.begin())) std::abort();
  }
  // A cached header error stays.
  auto [k1, s1, e1] = s.Kind();
  if (e1 && !(e1 == rlp::EOL)) {
    auto [k2, s2, e2] = s.Kind();
    if (!(e1 == e2)) std::abort();
  }
  return 0;
}
