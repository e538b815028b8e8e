/*
 * Builds the call data that the custody scenario sends, and the fixed-point square-root price that
 * goes into initialize. Each enc function lines up 32-byte pieces and callData joins them behind
 * the selector. Nothing is kept between calls, and an integer that does not fit its word ends the
 * program instead of being cut.
 */
#include "precompile/cmd/kestrum/calldata.h"

#include <cmath>
#include <initializer_list>

#include "errors/error.h"

namespace zelo::kestrum {
namespace {

Word addressWord(const common::Address& a) {
  Word w{};
  // The 20 address bytes fill positions 12 to 31; the 12 bytes in front stay zero.
  std::copy(a.bytes.begin(), a.bytes.end(), w.begin() + 12);
  return w;
}

// The selector, big-endian, followed by the pieces in order.
Bytes callData(std::uint32_t selector, std::initializer_list<ByteView> pieces) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(selector >> shift));
  // The views may point at temporary words in the caller's argument list, which live only until
  // the call ends, so the bytes are copied here.
  for (ByteView p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

Word word(const big::Int& v) {
  const big::Int magnitude = abs(v);
  if (mpz_sizeinbase(magnitude.get_mpz_t(), 2) > 256) errors::Stop("big: buffer too small to fit value");
  Word w{};
  big::ReadBits(magnitude, w);
  return w;
}

Word i256(const big::Int& v) {
  // The signed range is [-2^255, 2^255 - 1]; anything else would read back as
  // another number.
  const big::Int half = big::tt256() / 2;
  if (v >= half || v < -half) errors::Stop("big: buffer too small to fit value");
  if (v >= 0) return word(v);
  // A negative v becomes 2^256 + v: -1000 gives a word of ff bytes that ends in fc18.
  return word(big::tt256() + v);
}

big::Int sqrtPriceX96(double price) {
  if (!std::isfinite(price) || price < 0) {
    errors::Stop("sqrtPriceX96: the price must be a finite number that is not negative");
  }
  if (price == 0) return 0;
  // price = m * 2^e exactly, m a 53-bit integer.
  int exp = 0;
  const double f = std::frexp(price, &exp);
  const big::Int m(static_cast<std::int64_t>(std::ldexp(f, 53)));
  const long e = exp - 53;
  // t = floor(sqrt(price) * 2^k) with well over 256 significant bits, and
  // whether the root was inexact.
  const long k = 400 + (std::labs(e) + 1) / 2;
  big::Int radicand = m;
  // e + 2k is at least 800 for either sign of e, so this is a left shift and no bit of m is lost.
  // For price 1, m = 2^52, e = -52 and k = 426, so the radicand is 2^852 and t = 2^426.
  mpz_mul_2exp(radicand.get_mpz_t(), radicand.get_mpz_t(), static_cast<mp_bitcnt_t>(e + 2 * k));
  big::Int t, rem;
  mpz_sqrtrem(t.get_mpz_t(), rem.get_mpz_t(), radicand.get_mpz_t());
  const bool sticky = rem != 0;
  // Round t to 256 significant bits, nearest with ties to even.
  const long drop = static_cast<long>(mpz_sizeinbase(t.get_mpz_t(), 2)) - 256;
  big::Int q;
  mpz_fdiv_q_2exp(q.get_mpz_t(), t.get_mpz_t(), static_cast<mp_bitcnt_t>(drop));
  big::Int low;
  mpz_fdiv_r_2exp(low.get_mpz_t(), t.get_mpz_t(), static_cast<mp_bitcnt_t>(drop));
  big::Int half = 1;
  mpz_mul_2exp(half.get_mpz_t(), half.get_mpz_t(), static_cast<mp_bitcnt_t>(drop - 1));
  // t is itself rounded down, so when low is exactly half, sticky means that the true root lies
  // above the tie and must round up.
  if (low > half || (low == half && (sticky || mpz_odd_p(q.get_mpz_t())))) q += 1;
  // The rounded root is q * 2^(drop - k); times 2^96, truncated.
  const long shift = drop - k + 96;
  // For price 1, t has 427 bits, so drop = 171, q = 2^255 and shift = -159, which leaves 2^96.
  if (shift >= 0) {
    mpz_mul_2exp(q.get_mpz_t(), q.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
  } else {
    mpz_fdiv_q_2exp(q.get_mpz_t(), q.get_mpz_t(), static_cast<mp_bitcnt_t>(-shift));
  }
  return q;
}

Bytes encDeposit(const common::Address& asset, const big::Int& amount) {
  // word drops the sign, so the amount must not be negative.
  return callData(dex::SelectorDeposit, {addressWord(asset), word(amount)});
}

Bytes encWithdraw(const common::Address& asset, const big::Int& want) {
  return callData(dex::SelectorWithdraw, {addressWord(asset), word(want)});
}

Bytes encInitialize(const dex::PoolKey& k, const big::Int& sqrtP) {
  return callData(dex::SelectorInitialize, {dex::EncodePoolKeyABI(k), word(sqrtP)});
}

Bytes encModifyLiquidity(const dex::PoolKey& k, std::int32_t tickLower, std::int32_t tickUpper,
                         const big::Int& liqDelta, const common::Hash& salt) {
  // Ticks and liqDelta may be negative and need i256; the salt is already 32 bytes and goes in
  // unchanged.
  return callData(dex::SelectorModifyLiquidity,
                  {dex::EncodePoolKeyABI(k), i256(tickLower), i256(tickUpper), i256(liqDelta), salt.bytes});
}

Bytes encBalanceOf(const common::Address& owner, const common::Address& asset) {
  return callData(dex::SelectorBalanceOf, {addressWord(owner), addressWord(asset)});
}

}  // namespace zelo::kestrum
