// Fuzzes Split, SplitString and SplitList: a value that splits is rebuilt from its
// kind and content, agrees with what the stream reads, and a list's content splits
// into values down to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chainapi/rlp/rlp.h"

using namespace zelo;

namespace {

bool inside(ByteView part, ByteView whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check(ByteView in, int depth) {
  rlp::SplitResult r = rlp::Split(in);
  auto s = rlp::SplitString(in);
  auto l = rlp::SplitList(in);
  if (r.err) {
    if (r.kind != rlp::Kind::Byte || !r.content.empty() || r.rest.data() != in.data() || r.rest.size() != in.size())
      std::abort();
    if (!(s.err == r.err) || !(l.err == r.err)) std::abort();
    return;
  }
  if (!inside(r.content, in) || !inside(r.rest, in)) std::abort();
  // The header, rebuilt canonically, plus content and rest is the input.
  rlp::EncoderBuffer b = rlp::NewEncoderBuffer(nullptr);
  Bytes rebuilt;
  rlp::BytesWriter w(rebuilt);
  b.Reset(&w);
  if (r.kind == rlp::Kind::Byte) {
    if (r.content.size() != 1 || r.content[0] >= 0x80) std::abort();
    rebuilt.push_back(r.content[0]);
  } else {
    std::uint8_t head[9];
    int n = r.kind == rlp::Kind::String ? rlp::puthead(head, 0x80, 0xb7, r.content.size())
                                        : rlp::puthead(head, 0xc0, 0xf7, r.content.size());
    rebuilt.assign(head, head + n);
    rebuilt.insert(rebuilt.end(), r.content.begin(), r.content.end());
  }
  (void)b.Flush();
  rebuilt.insert(rebuilt.end(), r.rest.begin(), r.rest.end());
  if (rebuilt.size() != in.size() || !std::equal(rebuilt.begin(), rebuilt.end(), in.begin())) std::abort();
  if (r.kind == rlp::Kind::String && r.content.size() == 1 && r.content[0] < 0x80) std::abort();

  // SplitString and SplitList agree with Split.
  if (r.kind == rlp::Kind::List) {
    if (!(s.err == rlp::ErrExpectedString) || l.err || l.content.data() != r.content.data()) std::abort();
  } else {
    if (!(l.err == rlp::ErrExpectedList) || s.err || s.content.size() != r.content.size()) std::abort();
  }

  // The stream reads the same kind and size.
  rlp::Stream st;
  st.ResetBytes(in);
  auto [kind, size, err] = st.Kind();
  if (err || kind != r.kind || (kind != rlp::Kind::Byte && size != r.content.size())) std::abort();

  if (r.kind == rlp::Kind::List && depth < 100) {
    ByteView rest = r.content;
    while (!rest.empty()) {
      auto item = rlp::Split(rest);
      if (item.err) {
        check(rest, depth + 1);
        break;
      }
      check(rest, depth + 1);
      rest = item.rest;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(ByteView(data, size), 0);
  return 0;
}
