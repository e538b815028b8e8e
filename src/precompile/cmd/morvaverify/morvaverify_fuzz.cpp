// Fuzzes the KAT record reader: whatever decodes is valid UTF-8 and decodes again,
// re-encoded, to the same records; the report has exactly one line per record,
// whatever the names hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "precompile/cmd/morvaverify/verifier.h"

using namespace zelo;

namespace {

// Shares no code with the reader's own decoder, so a mistake there is not repeated here.
bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // The shift leaves the lead byte's payload bits: 0x1f, 0x0f and 0x07 for lengths 2, 3 and 4.
    char32_t r = len == 1 ? b : b & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      r = r << 6 | (c & 0x3f);
    }
    // Each length has a smallest value, so an overlong form fails: C0 80 decodes to 0, below 0x80.
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (r < min[len] || r > 0x10ffff || (r >= 0xd800 && r < 0xe000)) return false;
    i += len;
  }
  return true;
}

std::string JSONString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Quotes, backslashes and control characters would end or break the literal; other bytes pass
    // through, so valid UTF-8 stays valid.
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", c);
    else out += c;
  }
  return out + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto recs = morvaverify::DecodeRecords(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!recs) return 0;
  std::string again = "[";
  for (const morvaverify::katOut& r : *recs) {
    if (!ValidUTF8(r.Scheme) || !ValidUTF8(r.InputHex)) std::abort();
    // Anything past the opening bracket means a record is already written.
    if (again.size() > 1) again += ',';
    again += "{\"scheme\":" + JSONString(r.Scheme) + ",\"input\":" + JSONString(r.InputHex) + "}";
  }
  again += ']';
  auto back = morvaverify::DecodeRecords(again);
  if (!back || back->size() != recs->size()) std::abort();
  for (std::size_t i = 0; i < recs->size(); ++i)
    if ((*back)[i].Scheme != (*recs)[i].Scheme || (*back)[i].InputHex != (*recs)[i].InputHex) std::abort();

  // No scheme is known here: every record gets its one failure line.
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  if (!out) std::abort();
  bool ok = morvaverify::VerifyAll(*recs, {}, out);
  // The stream settles text and length only when flushed or closed, so this comes before the
  // count; the buffer is then ours to free.
  std::fclose(out);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < length; ++i) lines += text[i] == '\n';
  std::free(text);
  // A raw newline from a name would raise the count, and success is right only when there was no
  // record to fail.
  if (lines != recs->size() || (ok != recs->empty())) std::abort();
  return 0;
}
