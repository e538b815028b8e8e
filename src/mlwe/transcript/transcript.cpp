#include "mlwe/transcript/transcript.h"

#include <array>

#include "platform/keccak/keccak.h"

namespace zelo::transcript {

namespace {

// The cSHAKE256 rate in bytes, the w of every bytepad here.
constexpr std::size_t kRate = keccak::kRate256;

// An encoded integer: at most 8 value bytes and the length byte.
struct Encoded {
  std::array<std::uint8_t, 9> bytes;
  std::size_t size;
  ByteView View() const { return {bytes.data(), size}; }
};

// The minimal big-endian bytes of x (at least one) preceded (left) or followed
// (right) by their count.
Encoded Encode(std::uint64_t x, bool left) {
  std::size_t n = 1;
  while (n < 8 && (x >> (8 * n)) != 0) ++n;
  Encoded e{};
  e.size = n + 1;
  std::size_t at = left ? 1 : 0;
  for (std::size_t i = 0; i < n; ++i) e.bytes[at + i] = static_cast<std::uint8_t>(x >> (8 * (n - 1 - i)));
  e.bytes[left ? 0 : n] = static_cast<std::uint8_t>(n);
  return e;
}

Encoded Left(std::uint64_t x) { return Encode(x, true); }
Encoded Right(std::uint64_t x) { return Encode(x, false); }

// Absorbs bytes into a sponge while counting them, for bytepad's padding.
class Counter {
 public:
  explicit Counter(keccak::Sponge& s) : s_(s) {}
  void Absorb(ByteView b) {
    s_.Absorb(b);
    n_ += b.size();
  }
  // encode_string(s): left_encode of the bit length, then s.
  void AbsorbString(ByteView s) {
    Absorb(Left(8 * static_cast<std::uint64_t>(s.size())).View());
    Absorb(s);
  }
  void PadTo(std::size_t w) {
    static constexpr std::uint8_t kZeros[kRate] = {};
    std::size_t rem = n_ % w;
    if (rem != 0) Absorb({kZeros, w - rem});
  }

 private:
  keccak::Sponge& s_;
  std::size_t n_ = 0;
};

// A cSHAKE256 sponge with bytepad(encode_string(N) || encode_string(S), 136) absorbed.
keccak::Sponge NewCShake(std::string_view function_name, std::string_view customization) {
  if (function_name.empty() && customization.empty()) return keccak::NewShake256();
  keccak::Sponge s(kRate, 0x04);
  Counter c(s);
  c.Absorb(Left(kRate).View());
  c.AbsorbString(base::AsBytes(function_name));
  c.AbsorbString(base::AsBytes(customization));
  c.PadTo(kRate);
  return s;
}

Bytes Squeeze(keccak::Sponge& s, std::size_t out_len) {
  Bytes out(out_len);
  s.Squeeze(out);
  return out;
}

}  // namespace

Bytes LeftEncode(std::uint64_t x) {
  Encoded e = Left(x);
  return {e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(e.size)};
}

Bytes RightEncode(std::uint64_t x) {
  Encoded e = Right(x);
  return {e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(e.size)};
}

Bytes EncodeString(ByteView s) {
  Bytes out = LeftEncode(8 * static_cast<std::uint64_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes BytePad(ByteView x, std::size_t w) {
  Bytes out = LeftEncode(w);
  out.insert(out.end(), x.begin(), x.end());
  out.resize((out.size() + w - 1) / w * w, 0);
  return out;
}

Bytes CShake256(std::string_view function_name, std::string_view customization, ByteView input,
                std::size_t out_len) {
  keccak::Sponge s = NewCShake(function_name, customization);
  s.Absorb(input);
  return Squeeze(s, out_len);
}

keccak::Sponge CShake256Sponge(std::string_view function_name, std::string_view customization) {
  return NewCShake(function_name, customization);
}

keccak::Sponge KMAC256Sponge(ByteView key, std::string_view customization) {
  keccak::Sponge s = NewCShake("KMAC", customization);
  Counter c(s);
  c.Absorb(Left(kRate).View());
  c.AbsorbString(key);
  c.PadTo(kRate);
  return s;
}

keccak::Sponge TupleHash256Sponge(std::string_view customization) { return NewCShake("TupleHash", customization); }

// The key block and message are streamed into the sponge rather than joined first;
// the absorbed bytes are bytepad(encode_string(key), 136) || msg || right_encode(L).
Bytes KMAC256(ByteView key, ByteView msg, std::size_t out_len, std::string_view customization) {
  keccak::Sponge s = KMAC256Sponge(key, customization);
  s.Absorb(msg);
  s.Absorb(Right(8 * static_cast<std::uint64_t>(out_len)).View());
  return Squeeze(s, out_len);
}

Bytes TupleHash256(std::span<const ByteView> parts, std::size_t out_len, std::string_view customization) {
  keccak::Sponge s = TupleHash256Sponge(customization);
  Counter c(s);
  for (ByteView part : parts) c.AbsorbString(part);
  s.Absorb(Right(8 * static_cast<std::uint64_t>(out_len)).View());
  return Squeeze(s, out_len);
}

}  // namespace zelo::transcript
