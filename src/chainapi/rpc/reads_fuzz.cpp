// Fuzzes the stream decoder against the size of its reads: the same text handed
// over in one read, in reads of every size up to 128 bytes and of half, all but one
// and all of it, and in reads whose sizes the input picks, must give the same
// values and then the same error. One read must give what scanning value after
// value with ScanValue gives: values separated by optional white space, a number
// or literal ending where it can no longer go on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chainapi/rpc/json.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/textconn.h"

using namespace zelo;

namespace {

// The values and then the error's text ("EOF" for the clean end).
struct outcome {
  std::vector<std::string> values;
  std::string end;
  bool operator==(const outcome&) const = default;
};

std::string Text(const Error& err) { return err == errors::ErrEOF ? "EOF" : err.Message(); }

outcome Decode(std::string_view text, std::vector<std::size_t> sizes) {
  rpc::textConn conn(std::string(text), std::move(sizes));
  rpc::jsonStreamDecoder dec(&conn);
  outcome out;
  for (;;) {
    auto v = dec.Next();
    if (!v) {
      out.end = Text(v.error());
      auto again = dec.Next();  // a failed decoder stays failed
      if (again || again.error() != v.error()) std::abort();
      return out;
    }
    out.values.push_back(std::move(*v));
  }
}

outcome Scan(std::string_view text) {
  outcome out;
  std::size_t pos = 0;
  for (;;) {
    while (pos < text.size() && rpc::IsJSONSpace(text[pos])) ++pos;
    std::size_t end = 0;
    auto v = rpc::ScanValue(text.substr(pos), &end);
    if (!v) {
      out.end = Text(v.error());
      return out;
    }
    out.values.emplace_back(*v);
    pos += end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first bytes up to a 0 byte (at most 8) pick read sizes; the rest is the text.
  std::vector<std::size_t> picked;
  std::size_t i = 0;
  while (i < size && i < 8 && data[i] != 0) picked.push_back(data[i++]);
  if (i < size && data[i] == 0) ++i;
  if (picked.empty()) picked.push_back(1);
  std::string_view text(reinterpret_cast<const char*>(data) + i, size - i);
  if (text.empty()) return 0;

  const outcome whole = Decode(text, {text.size()});
  if (whole != Scan(text)) std::abort();
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= std::min<std::size_t>(text.size(), 128); ++n) sizes.push_back(n);
  for (std::size_t n : {text.size() / 2, text.size() - 1}) {
    if (n > 128) sizes.push_back(n);
  }
  for (std::size_t n : sizes) {
    if (Decode(text, {n}) != whole) std::abort();
  }
  if (Decode(text, picked) != whole) std::abort();
  return 0;
}
