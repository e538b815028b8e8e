/*
 * Implements arithmetic on 256-coefficient polynomials mod q in portable C++, with thin front
 * functions that pass their arguments to either the AVX2 or the portable form. Products follow a
 * fixed path: Ntt, then PointwiseMont or DotMont, then InvNttToMont, whose factor 2^32 cancels the
 * 2^-32 left by the product. Nothing checks coefficient ranges at run time, so each step relies on
 * the bound the one before it leaves. The sampling functions carry their fill count in n and back
 * out as the return value, so a polynomial can be filled over several calls.
 */
#include "platform/fips204/ring.h"

#include "platform/fips204/ring_tables.h"

#include <algorithm>
#include <cstring>

#include "base/cpu.h"

namespace zelo::fips204::ring {

using internal::kInvNttScale;
using internal::kInvNttScaledZeta;
using internal::kZetas;

namespace internal {

// No reduction of the left halves is needed: MontReduce returns a value in (-q, q), so each of the
// eight layers adds less than q to the bound, and an input below q ends below 9q, well inside
// int32.
void NttPortable(Poly& a) {
  int k = 0;
  for (int len = 128; len > 0; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      // The pre-increment skips entry 0: the len 128 layer uses entry 1, len 64 uses 2 and 3, and
      // the len 1 layer uses 128 to 255.
      const std::int64_t zeta = kZetas[++k];  // ForwardZetaIndex(len, start)
      for (int j = start; j < start + len; ++j) {
        std::int32_t t = MontReduce(zeta * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

void InvNttToMontPortable(Poly& a) {
  // Left halves double per layer: |a| < 2^7 q before the last one, which also
  // scales (its sums by the scale, its differences by the scaled twiddle).
  int k = kN;  // counts down through InverseZetaIndex(len, start)
  // This loop stops after len 64. It uses table entries 255 down to 2, leaving the twiddle of the
  // last layer to be merged with the scaling below.
  for (int len = 1; len < kN / 2; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      // The table is walked backwards and negated because zeta^256 = -1 makes the inverse of a
      // twiddle the negative of another one in the same layer.
      const std::int64_t zeta = -kZetas[--k];
      for (int j = start; j < start + len; ++j) {
        std::int32_t t = a[j];
        a[j] = t + a[j + len];
        a[j + len] = MontReduce(zeta * (t - a[j + len]));
      }
    }
  }
  for (int j = 0; j < kN / 2; ++j) {
    std::int32_t t = a[j];
    // The sum is formed in int32 before widening. With both halves below 2^7 q it stays below 256
    // * 8380417 = 2145386752, just under 2^31, so a looser input bound would overflow here.
    a[j] = MontReduce(std::int64_t{kInvNttScale} * (t + a[j + kN / 2]));
    a[j + kN / 2] = MontReduce(std::int64_t{kInvNttScaledZeta} * (t - a[j + kN / 2]));
  }
}

void PointwiseMontPortable(Poly& c, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; ++i) c[i] = MontReduce(std::int64_t{a[i]} * b[i]);
}

void DotMontPortable(Poly& out, const Poly* a, const Poly* b, int n) {
  // |a b| < 9 q^2 per term and n <= 7 terms: the sum stays below 2^31 q.
  for (int i = 0; i < kN; ++i) {
    // Terms add up in 64 bits and are reduced once, so the factor 2^-32 enters once whatever n is;
    // n = 0 gives the zero polynomial.
    std::int64_t acc = 0;
    for (int j = 0; j < n; ++j) acc += std::int64_t{a[j][i]} * b[j][i];
    out[i] = MontReduce(acc);
  }
}


// One or two bytes left over at the end of buf are ignored, not carried to the next call, so
// buffers should hold whole triples.
int AcceptUniformPortable(Poly& a, int n, const std::uint8_t* buf, std::size_t len) {
  std::size_t i = 0;
  // Eight candidates at a time while they cannot overrun a (a fourth byte is read
  // and masked off, so 25 bytes must remain).
  for (; n <= kN - 8 && i + 25 <= len; i += 24) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      std::uint32_t w;
      std::memcpy(&w, buf + i + 3 * k, 4);
      // Bytes 00 e0 7f give 0x7fe000 = q - 1, which is kept; 01 e0 7f give q itself, which is not.
      // The load relies on little-endian order.
      const std::int32_t z = static_cast<std::int32_t>(w & 0x7fffff);
      a[n] = z;
      // A rejected candidate stays at a[n] until the next one overwrites it, so entries from n on
      // are meaningless.
      n += z < kQ;
    }
  }
  for (; n < kN && i + 3 <= len; i += 3) {
    const std::int32_t z = buf[i] | buf[i + 1] << 8 | (buf[i + 2] & 0x7f) << 16;
    a[n] = z;
    n += z < kQ;
  }
  return n;
}

template <std::int32_t Gamma2>
void HighBitsOfPortable(Poly& w1, Poly& w) {
  for (int i = 0; i < kN; ++i) {
    w[i] = AddQIfNegative(w[i]);
    w1[i] = HighBits<Gamma2>(w[i]);
  }
}

std::int32_t AddCentredPortable(Poly& z, const Poly& y, const Poly& cs1) {
  std::int32_t worst = 0;
  for (int i = 0; i < kN; ++i) {
    // Reduce32 centres cs1 first: q - 3 becomes -3. Otherwise z would be off by q and the returned
    // maximum would be useless as a norm.
    z[i] = y[i] + Reduce32(cs1[i]);
    worst = std::max(worst, z[i] < 0 ? -z[i] : z[i]);
  }
  return worst;
}

template <std::int32_t Gamma2>
std::int32_t SubtractDecomposePortable(Poly& w, Poly& high, const Poly& cs2) {
  std::int32_t worst = 0;
  for (int i = 0; i < kN; ++i) {
    // Decompose is only valid on [0, q), and the difference can be negative, hence Freeze.
    w[i] = Freeze(w[i] - Reduce32(cs2[i]));
    Decomposed d = Decompose<Gamma2>(w[i]);
    high[i] = d.high;
    worst = std::max(worst, d.low < 0 ? -d.low : d.low);
  }
  return worst;
}

template <std::int32_t Gamma2>
void UseHintsPortable(Poly& w1, const Poly& h, const Poly& w) {
  for (int i = 0; i < kN; ++i) w1[i] = UseHint<Gamma2>(h[i] != 0, AddQIfNegative(w[i]));
}

void Power2RoundOfPortable(Poly& t1, Poly& t0, const Poly& t, const Poly& s2) {
  for (int i = 0; i < kN; ++i) {
    // For t = 4998 and s2 = 2 the sum 5000 exceeds 4096, so t0 = 5000 - 8192 = -3192 and t1 = 1.
    Decomposed d = Power2Round(Freeze(t[i] + s2[i]));
    t1[i] = d.high;
    t0[i] = d.low;
  }
}

template void UseHintsPortable<(kQ - 1) / 88>(Poly&, const Poly&, const Poly&);
template void UseHintsPortable<(kQ - 1) / 32>(Poly&, const Poly&, const Poly&);
template <std::int32_t Gamma2>
int ChallengeHintsPortable(std::uint8_t hint[kN], const Poly& w, const Poly& w1, const Poly& ct0) {
  std::int32_t worst = 0;
  int count = 0;
  for (int i = 0; i < kN; ++i) {
    const std::int32_t v = Reduce32(ct0[i]);
    worst = std::max(worst, v < 0 ? -v : v);
    // w + ct0 lies in (-gamma2, q + gamma2); Reduce32 brings it into (-q, q).
    hint[i] = HighBits<Gamma2>(AddQIfNegative(Reduce32(w[i] + v))) != w1[i];
    count += hint[i];
  }
  // The bound is tested only after the whole loop, so hint is fully written even when -1 is
  // returned.
  return worst >= Gamma2 ? -1 : count;
}

template int ChallengeHintsPortable<(kQ - 1) / 88>(std::uint8_t*, const Poly&, const Poly&, const Poly&);
template int ChallengeHintsPortable<(kQ - 1) / 32>(std::uint8_t*, const Poly&, const Poly&, const Poly&);
template void HighBitsOfPortable<(kQ - 1) / 88>(Poly&, Poly&);
template void HighBitsOfPortable<(kQ - 1) / 32>(Poly&, Poly&);
template std::int32_t SubtractDecomposePortable<(kQ - 1) / 88>(Poly&, Poly&, const Poly&);
template std::int32_t SubtractDecomposePortable<(kQ - 1) / 32>(Poly&, Poly&, const Poly&);

// Adds one shifted copy of s per non-zero term of c, without reduction. out is cleared before s is
// read, so the two must be different polynomials.
void TernaryTimesShortPortable(Poly& out, const Ternary& c, const Poly& s) {
  // X^j s: coefficient i is s[i - j], negated where i - j wraps below zero.
  out.fill(0);
  auto add = [&](int j, std::int32_t sign) {
    // With j = 3, coefficient 1 takes -s[254], since X^256 = -1.
    for (int i = 0; i < kN; ++i) out[i] += i >= j ? sign * s[i - j] : -sign * s[i - j + kN];
  };
  for (int k = 0; k < c.plus_count; ++k) add(c.plus[k], 1);
  for (int k = 0; k < c.minus_count; ++k) add(c.minus[k], -1);
}

template <int Eta>
int AcceptBoundedPortable(Poly& a, int n, const std::uint8_t* buf, std::size_t len) {
  std::size_t i = 0;
  // Both candidates are written and kept only when valid, while two more fit.
  for (; i < len && n <= kN - 2; ++i) {
    // For Eta 4, byte 0x93 gives lo = 4 - 3 = 1, kept, and hi = -100 for the half-byte 9,
    // rejected, so n grows by one.
    const std::int8_t lo = kHalfByte<Eta>[buf[i] & 15], hi = kHalfByte<Eta>[buf[i] >> 4];
    a[n] = lo;
    n += lo >= -Eta;
    a[n] = hi;
    n += hi >= -Eta;
  }
  // Reached with bytes left only when at most one place is free, so room is tested per candidate;
  // a valid high half is dropped if the low half filled a.
  for (; i < len && n < kN; ++i) {
    for (int nibble : {buf[i] & 15, buf[i] >> 4}) {
      const std::int8_t v = kHalfByte<Eta>[nibble];
      if (v >= -Eta && n < kN) a[n++] = v;
    }
  }
  return n;
}
template int AcceptBoundedPortable<2>(Poly&, int, const std::uint8_t*, std::size_t);
template int AcceptBoundedPortable<4>(Poly&, int, const std::uint8_t*, std::size_t);

}  // namespace internal

template <int Eta>
int AcceptBounded(Poly& a, int n, const std::uint8_t* buf, std::size_t len) {
  return base::Avx2Or<internal::AcceptBoundedAvx2<Eta>, internal::AcceptBoundedPortable<Eta>>()(a, n, buf, len);
}
// The template bodies are visible only here, so another Eta or Gamma2 needs its own instantiation.
template int AcceptBounded<2>(Poly&, int, const std::uint8_t*, std::size_t);
template int AcceptBounded<4>(Poly&, int, const std::uint8_t*, std::size_t);

Ternary TernaryOf(const Poly& c) { return base::Avx2Or<internal::TernaryOfAvx2, internal::TernaryOfPortable>()(c); }

Ternary internal::TernaryOfPortable(const Poly& c) {
  Ternary t;
  for (int i = 0; i < kN; ++i) {  // without branches: every position is written, kept when it counts
    // The index never exceeds i, so it stays in range. Only exact 1 and -1 count: a coefficient q
    // - 1 would be missed.
    t.plus[t.plus_count] = static_cast<std::uint8_t>(i);
    t.plus_count += c[i] == 1;
    t.minus[t.minus_count] = static_cast<std::uint8_t>(i);
    t.minus_count += c[i] == -1;
  }
  return t;
}

void TernaryTimesShort(Poly& out, const Ternary& c, const Poly& s) {
  base::Avx2Or<internal::TernaryTimesShortAvx2, internal::TernaryTimesShortPortable>()(out, c, s);
}

template <std::int32_t Gamma2>
void HighBitsOf(Poly& w1, Poly& w) {
  base::Avx2Or<internal::HighBitsOfAvx2<Gamma2>, internal::HighBitsOfPortable<Gamma2>>()(w1, w);
}
std::int32_t AddCentred(Poly& z, const Poly& y, const Poly& cs1) {
  return base::Avx2Or<internal::AddCentredAvx2, internal::AddCentredPortable>()(z, y, cs1);
}
template <std::int32_t Gamma2>
std::int32_t SubtractDecompose(Poly& w, Poly& high, const Poly& cs2) {
  return base::Avx2Or<internal::SubtractDecomposeAvx2<Gamma2>, internal::SubtractDecomposePortable<Gamma2>>()(w, high, cs2);
}
template <std::int32_t Gamma2>
int ChallengeHints(std::uint8_t hint[kN], const Poly& w, const Poly& w1, const Poly& ct0) {
  return base::Avx2Or<internal::ChallengeHintsAvx2<Gamma2>, internal::ChallengeHintsPortable<Gamma2>>()(hint, w, w1, ct0);
}
template int ChallengeHints<(kQ - 1) / 88>(std::uint8_t*, const Poly&, const Poly&, const Poly&);
template int ChallengeHints<(kQ - 1) / 32>(std::uint8_t*, const Poly&, const Poly&, const Poly&);
template <std::int32_t Gamma2>
void UseHints(Poly& w1, const Poly& h, const Poly& w) {
  base::Avx2Or<internal::UseHintsAvx2<Gamma2>, internal::UseHintsPortable<Gamma2>>()(w1, h, w);
}
void Power2RoundOf(Poly& t1, Poly& t0, const Poly& t, const Poly& s2) {
  base::Avx2Or<internal::Power2RoundOfAvx2, internal::Power2RoundOfPortable>()(t1, t0, t, s2);
}
template void UseHints<(kQ - 1) / 88>(Poly&, const Poly&, const Poly&);
template void UseHints<(kQ - 1) / 32>(Poly&, const Poly&, const Poly&);
template void HighBitsOf<(kQ - 1) / 88>(Poly&, Poly&);
template void HighBitsOf<(kQ - 1) / 32>(Poly&, Poly&);
template std::int32_t SubtractDecompose<(kQ - 1) / 88>(Poly&, Poly&, const Poly&);
template std::int32_t SubtractDecompose<(kQ - 1) / 32>(Poly&, Poly&, const Poly&);

void Ntt(Poly& a) { base::Avx2Or<internal::NttAvx2, internal::NttPortable>()(a); }
// Output of Ntt can reach 9q and must not come here directly: the unreduced sums would overflow
// int32. The Montgomery product in between brings it back below q.
void InvNttToMont(Poly& a) { base::Avx2Or<internal::InvNttToMontAvx2, internal::InvNttToMontPortable>()(a); }
void PointwiseMont(Poly& c, const Poly& a, const Poly& b) {
  base::Avx2Or<internal::PointwiseMontAvx2, internal::PointwiseMontPortable>()(c, a, b);
}
int AcceptUniform(Poly& a, int n, const std::uint8_t* buf, std::size_t len) {
  return base::Avx2Or<internal::AcceptUniformAvx2, internal::AcceptUniformPortable>()(a, n, buf, len);
}
void DotMont(Poly& out, const Poly* a, const Poly* b, int n) {
  base::Avx2Or<internal::DotMontAvx2, internal::DotMontPortable>()(out, a, b, n);
}

}  // namespace zelo::fips204::ring
