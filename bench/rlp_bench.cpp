// The cached per-type RLP codec beside a plain hand-written encoder and decoder of
// the same values: a signed legacy transaction and a list of 100 byte strings.
// Each benchmark reports its heap allocations per operation ("allocs").
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "chainapi/rlp/rlp.h"

namespace {
// Counts for the whole process and is never reset; Run takes the difference across its loop. GMP's
// default allocator calls malloc directly, so limb storage is not included.
std::atomic<long> allocations{0};
}

// Every allocation through operator new is counted; blocks come from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  // Relaxed order is enough because the count guards no other data.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, but operator new must return a non-null pointer, so an empty
  // request asks for one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zelo;

struct LegacyTx {
  std::uint64_t Nonce = 0;
  big::Int GasPrice;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;
  big::Int Value;
  Bytes Data;
  big::Int V, R, S;
  // The tuple's order is the order on the wire, and HandEncode and HandDecode must follow it. With
  // "nil", an absent To is written as the empty string 0x80, as the hand-written encoder does.
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(LegacyTx, Nonce), ZELO_RLP_FIELD(LegacyTx, GasPrice),
                      ZELO_RLP_FIELD(LegacyTx, Gas),   ZELO_RLP_FIELD(LegacyTx, To, "nil"),
                      ZELO_RLP_FIELD(LegacyTx, Value), ZELO_RLP_FIELD(LegacyTx, Data),
                      ZELO_RLP_FIELD(LegacyTx, V),     ZELO_RLP_FIELD(LegacyTx, R),
                      ZELO_RLP_FIELD(LegacyTx, S)};
  }
};

// The fields cover the encoding's size classes: bare single bytes (9 and 37), short integers,
// 32-byte integers, and 68 data bytes that need the long header.
LegacyTx SampleTx() {
  LegacyTx tx;
  tx.Nonce = 9;
  tx.GasPrice = big::Int("20000000000");
  tx.Gas = 5000000;
  tx.To = common::HexToAddress("0x3535353535353535353535353535353535353535");
  tx.Value = big::Int("1000000000000000000");
  tx.Data = Bytes(68, 0xab);
  tx.V = big::Int(37);
  tx.R = big::Int("28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276", 16);
  tx.S = big::Int("67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83", 16);
  return tx;
}

std::vector<Bytes> SampleList() {
  std::vector<Bytes> v;
  for (int i = 0; i < 100; ++i) v.emplace_back(32, static_cast<std::uint8_t>(i + 1));
  return v;
}

// --- the hand-written codec -------------------------------------------------

std::size_t headLen(std::size_t n) { return n < 56 ? 1 : 1 + rlp::intsize(n); }
// Values below 128 take one byte, zero included, since it is written as 0x80. Others have at most
// eight bytes, so one header byte is enough: 5000000 takes 1 + 3.
std::size_t uintLen(std::uint64_t v) { return v < 128 ? 1 : 1 + rlp::intsize(v); }
std::size_t bigBytes(const big::Int& v) {
  // mpz_sizeinbase returns 1 for zero, so zero needs its own case. Otherwise bits round up to
  // bytes: 20000000000 has 35 bits, hence 5 bytes.
  return sgn(v) == 0 ? 0 : (mpz_sizeinbase(v.get_mpz_t(), 2) + 7) / 8;
}
std::size_t bigLen(const big::Int& v) {
  std::size_t n = bigBytes(v);
  // Up to eight bytes fit in the lowest limb and go through the integer path, which also gives
  // values below 128 their one-byte form. putBig must branch in the same way.
  if (n <= 8) return uintLen(n == 0 ? 0 : mpz_getlimbn(v.get_mpz_t(), 0));
  return headLen(n) + n;
}
// A lone byte below 0x80 is its own encoding. An empty string skips the b[0] test and takes one
// header byte.
std::size_t bytesLen(ByteView b) { return b.size() == 1 && b[0] < 0x80 ? 1 : headLen(b.size()) + b.size(); }

std::uint8_t* putHead(std::uint8_t* p, std::uint8_t tag, std::size_t n) {
  // Long headers start at tag + 55, plus the number of size bytes: a list payload of 178 bytes
  // gets f8 b2.
  return p + rlp::puthead(p, tag, tag + 55, n);
}
std::uint8_t* putUint(std::uint8_t* p, std::uint64_t v) {
  if (v == 0) {
    *p++ = 0x80;
  } else if (v < 128) {
    *p++ = static_cast<std::uint8_t>(v);
  } else {
    // The digits go in first, one byte ahead, because their count is needed for the header:
    // 5000000 becomes 83 4c 4b 40.
    int n = rlp::putint(p + 1, v);
    *p = static_cast<std::uint8_t>(0x80 + n);
    p += 1 + n;
  }
  return p;
}
std::uint8_t* putBig(std::uint8_t* p, const big::Int& v) {
  std::size_t n = bigBytes(v);
  if (n <= 8) return putUint(p, n == 0 ? 0 : mpz_getlimbn(v.get_mpz_t(), 0));
  p = putHead(p, 0x80, n);
  std::size_t count;
  // Exports bytes most significant first, without leading zeros, so exactly n bytes are written
  // and count is not needed.
  mpz_export(p, &count, 1, 1, 1, 0, v.get_mpz_t());
  return p + n;
}
std::uint8_t* putBytes(std::uint8_t* p, ByteView b) {
  // This test must match the one in bytesLen, which has already fixed the space for the item.
  if (b.size() == 1 && b[0] < 0x80) {
    *p++ = b[0];
    return p;
  }
  p = putHead(p, 0x80, b.size());
  std::memcpy(p, b.data(), b.size());
  return p + b.size();
}

Bytes HandEncode(const LegacyTx& tx) {
  // Lengths are summed first because the list header precedes the payload. An address takes 21
  // bytes with its header, an absent one takes 1. The sample transaction gives
  // 1+6+4+21+9+70+1+33+33 = 178.
  std::size_t payload = uintLen(tx.Nonce) + bigLen(tx.GasPrice) + uintLen(tx.Gas) + (tx.To ? 21 : 1) +
                        bigLen(tx.Value) + bytesLen(tx.Data) + bigLen(tx.V) + bigLen(tx.R) + bigLen(tx.S);
  // The buffer has the exact final size and the put functions check no bounds, so a length
  // function that disagrees with its writer would overrun it or leave stray zeros.
  Bytes out(headLen(payload) + payload);
  std::uint8_t* p = putHead(out.data(), 0xc0, payload);
  p = putUint(p, tx.Nonce);
  p = putBig(p, tx.GasPrice);
  p = putUint(p, tx.Gas);
  if (tx.To) {
    p = putBytes(p, tx.To->bytes);
  } else {
    *p++ = 0x80;
  }
  p = putBig(p, tx.Value);
  p = putBytes(p, tx.Data);
  p = putBig(p, tx.V);
  p = putBig(p, tx.R);
  putBig(p, tx.S);
  return out;
}

Bytes HandEncode(const std::vector<Bytes>& list) {
  // For the sample list each string takes 33 bytes, so the payload is 3300 and the whole encoding,
  // with a three-byte header, 3303.
  std::size_t payload = 0;
  for (const Bytes& b : list) payload += bytesLen(b);
  Bytes out(headLen(payload) + payload);
  std::uint8_t* p = putHead(out.data(), 0xc0, payload);
  for (const Bytes& b : list) p = putBytes(p, b);
  return out;
}

// A minimal strict reader: header, canonical sizes and integers.
struct Reader {
  // The unread input is the half-open range from p to end. The reader does not own it, so the
  // buffer must outlive the reader and the pointers it returns.
  const std::uint8_t* p;
  const std::uint8_t* end;
  // Once false it stays false, so callers can read several fields and test it once at the end.
  bool ok = true;

  // Reads a header; returns the payload (content of a Byte is the byte itself).
  std::pair<const std::uint8_t*, std::size_t> item(bool wantList) {
    if (p >= end) return fail();
    std::uint8_t b = *p;
    if (b < 0x80) {
      if (wantList) return fail();
      return {p++, 1};
    }
    bool list = b >= 0xc0;
    if (list != wantList) return fail();
    std::uint8_t base = list ? 0xc0 : 0x80;
    std::size_t size;
    ++p;
    // Short form: the size is in the header byte itself, as in 0x94 for a 20-byte string.
    if (b - base < 56) {
      size = b - base;
    } else {
      // Long form: n is the number of size bytes, from 1 to 8, so the size fits in 64 bits.
      std::size_t n = b - base - 55;
      // The bound is tested before *p is read. A leading zero in the size is refused as not
      // canonical.
      if (static_cast<std::size_t>(end - p) < n || *p == 0) return fail();
      size = 0;
      for (std::size_t i = 0; i < n; ++i) size = size << 8 | *p++;
      // Sizes below 56 have a short form, so the long one is refused for them.
      if (size < 56) return fail();
    }
    // Comparing with the bytes left avoids forming p + size, which a huge size could push beyond
    // the buffer.
    if (static_cast<std::size_t>(end - p) < size) return fail();
    // A byte below 0x80 must stand alone, so 81 05 is refused where 05 is accepted.
    if (!list && size == 1 && *p < 0x80) return fail();
    const std::uint8_t* c = p;
    p += size;
    return {c, size};
  }
  std::pair<const std::uint8_t*, std::size_t> fail() {
    ok = false;
    // The zero length makes the callers' copy loops do nothing, so the null pointer is not read.
    return {nullptr, 0};
  }
  std::uint64_t u64() {
    auto [c, n] = item(false);
    // Integers have no leading zeros, so zero itself must come as 0x80 and a bare 00 byte is
    // refused. The comma drops fail's pair and returns 0.
    if (n > 8 || (n > 0 && c[0] == 0)) return fail(), 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | c[i];
    return v;
  }
  void big(big::Int& out) {
    auto [c, n] = item(false);
    if (n > 0 && c[0] == 0) return (void)fail();
    // Limb by limb, as the codec does.
    mpz_ptr z = out.get_mpz_t();
    std::size_t nlimbs = (n + 7) / 8;
    // An empty string means zero. A failed item also lands here, with ok already false.
    if (nlimbs == 0) return (void)mpz_set_ui(z, 0);
    mp_limb_t* limbs = mpz_limbs_write(z, static_cast<mp_size_t>(nlimbs));
    // Here end is an offset into c, hiding the member. Limbs fill from the least significant: for
    // n = 20 they take bytes 12 to 19, 4 to 11 and 0 to 3.
    std::size_t end = n;
    for (std::size_t i = 0; i < nlimbs; ++i) {
      std::size_t start = end >= 8 ? end - 8 : 0;
      mp_limb_t limb = 0;
      for (std::size_t k = start; k < end; ++k) limb = limb << 8 | c[k];
      limbs[i] = limb;
      end = start;
    }
    // Must follow mpz_limbs_write: it sets the size and, being given a positive count, a
    // non-negative sign.
    mpz_limbs_finish(z, static_cast<mp_size_t>(nlimbs));
  }
  void bytes(Bytes& out) {
    auto [c, n] = item(false);
    // assign reuses the capacity already in out, so repeated decoding into one target need not
    // allocate.
    out.assign(c, c + n);
  }
};

bool HandDecode(ByteView in, LegacyTx& tx) {
  Reader r{in.data(), in.data() + in.size()};
  auto [c, n] = r.item(true);
  // The outer list must span the whole input; trailing bytes are refused.
  if (!r.ok || r.p != r.end) return false;
  Reader l{c, c + n};
  tx.Nonce = l.u64();
  l.big(tx.GasPrice);
  tx.Gas = l.u64();
  auto [a, an] = l.item(false);
  // A failed item also has length 0 and clears To, but l.ok is then false and the final test
  // rejects the input.
  if (an == 0) {
    tx.To.reset();
  } else if (an == 20) {
    tx.To.emplace();
    std::memcpy(tx.To->bytes.data(), a, 20);
  } else {
    return false;
  }
  l.big(tx.Value);
  l.bytes(tx.Data);
  l.big(tx.V);
  l.big(tx.R);
  l.big(tx.S);
  // Succeeds only if every field was read and nothing is left in the list. On failure tx may be
  // partly overwritten.
  return l.ok && l.p == l.end;
}

bool HandDecode(ByteView in, std::vector<Bytes>& list) {
  Reader r{in.data(), in.data() + in.size()};
  auto [c, n] = r.item(true);
  if (!r.ok || r.p != r.end) return false;
  Reader l{c, c + n};
  std::size_t i = 0;
  // Testing ok is needed to end the loop: a refused header can leave p where it was.
  while (l.p < l.end && l.ok) {
    // Existing elements are overwritten in place to keep their buffers; the list grows only when
    // they run out, and the resize below drops any left over.
    if (i == list.size()) list.emplace_back();
    l.bytes(list[i++]);
  }
  list.resize(i);
  return l.ok;
}

// --- benchmarks -------------------------------------------------------------

template <class F>
void Run(benchmark::State& state, F&& f) {
  // Read after the benchmark's setup, so only allocations made during the loop count.
  // kAvgIterations then divides the difference by the iterations.
  long before = allocations.load();
  for (auto _ : state) f();
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// A writer that only counts, like a hash state would absorb.
struct Discard : rlp::Writer {
  std::size_t n = 0;
  Error Write(ByteView b) override {
    n += b.size();
    return {};
  }
};

void BM_EncodeTx_Codec(benchmark::State& state) {
  LegacyTx tx = SampleTx();
  // The two codecs must agree before their times mean anything.
  if (*rlp::EncodeToBytes(tx) != HandEncode(tx)) return state.SkipWithError("codecs disagree");
  Run(state, [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(tx)); });
}
void BM_EncodeTx_Hand(benchmark::State& state) {
  LegacyTx tx = SampleTx();
  Run(state, [&] { benchmark::DoNotOptimize(HandEncode(tx)); });
}
void BM_EncodeTxToWriter_Codec(benchmark::State& state) {
  LegacyTx tx = SampleTx();
  Discard d;
  Run(state, [&] { benchmark::DoNotOptimize(rlp::Encode(d, tx)); });
}
void BM_DecodeTx_Codec(benchmark::State& state) {
  Bytes enc = *rlp::EncodeToBytes(SampleTx());
  LegacyTx tx;
  Run(state, [&] {
    // DecodeBytes returns an error that tests true on failure, the opposite sense of HandDecode's
    // result.
    if (rlp::DecodeBytes(enc, &tx)) state.SkipWithError("decode failed");
  });
}
void BM_DecodeTx_Hand(benchmark::State& state) {
  Bytes enc = HandEncode(SampleTx());
  LegacyTx tx;
  Run(state, [&] {
    if (!HandDecode(enc, tx)) state.SkipWithError("decode failed");
  });
}
void BM_EncodeList_Codec(benchmark::State& state) {
  auto list = SampleList();
  if (*rlp::EncodeToBytes(list) != HandEncode(list)) return state.SkipWithError("codecs disagree");
  Run(state, [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(list)); });
}
void BM_EncodeList_Hand(benchmark::State& state) {
  auto list = SampleList();
  Run(state, [&] { benchmark::DoNotOptimize(HandEncode(list)); });
}
void BM_EncodeListToWriter_Codec(benchmark::State& state) {
  auto list = SampleList();
  Discard d;
  Run(state, [&] { benchmark::DoNotOptimize(rlp::Encode(d, list)); });
}
void BM_DecodeList_Codec(benchmark::State& state) {
  Bytes enc = HandEncode(SampleList());
  std::vector<Bytes> list;
  Run(state, [&] {
    if (rlp::DecodeBytes(enc, &list)) state.SkipWithError("decode failed");
  });
}
void BM_DecodeList_Hand(benchmark::State& state) {
  Bytes enc = HandEncode(SampleList());
  std::vector<Bytes> list;
  Run(state, [&] {
    if (!HandDecode(enc, list)) state.SkipWithError("decode failed");
  });
}

// The codec's time over the hand-written one's, the two run in alternating rounds
// of 64 operations so that both see the same machine ("ratio").
template <class C, class H>
void Ratio(benchmark::State& state, C&& codec, H&& hand) {
  using clock = std::chrono::steady_clock;
  clock::duration tc{}, th{};
  for (auto _ : state) {
    auto t0 = clock::now();
    // Batches of 64 spread the cost of the clock reads. One benchmark iteration therefore covers
    // 128 operations, and its reported time is not that of a single one.
    for (int i = 0; i < 64; ++i) codec();
    auto t1 = clock::now();
    for (int i = 0; i < 64; ++i) hand();
    auto t2 = clock::now();
    tc += t1 - t0;
    th += t2 - t1;
  }
  // Above 1 the codec is slower than the hand-written code, below 1 faster.
  state.counters["ratio"] = static_cast<double>(tc.count()) / static_cast<double>(th.count());
}

void BM_Ratio_EncodeTx(benchmark::State& state) {
  LegacyTx tx = SampleTx();
  Ratio(state, [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(tx)); },
        [&] { benchmark::DoNotOptimize(HandEncode(tx)); });
}
void BM_Ratio_DecodeTx(benchmark::State& state) {
  Bytes enc = HandEncode(SampleTx());
  // Separate targets keep each decoder reusing only the buffers it filled itself.
  LegacyTx a, b;
  Ratio(state, [&] { benchmark::DoNotOptimize(rlp::DecodeBytes(enc, &a)); },
        [&] { benchmark::DoNotOptimize(HandDecode(enc, b)); });
}
void BM_Ratio_EncodeList(benchmark::State& state) {
  auto list = SampleList();
  Ratio(state, [&] { benchmark::DoNotOptimize(rlp::EncodeToBytes(list)); },
        [&] { benchmark::DoNotOptimize(HandEncode(list)); });
}
void BM_Ratio_DecodeList(benchmark::State& state) {
  Bytes enc = HandEncode(SampleList());
  std::vector<Bytes> a, b;
  Ratio(state, [&] { benchmark::DoNotOptimize(rlp::DecodeBytes(enc, &a)); },
        [&] { benchmark::DoNotOptimize(HandDecode(enc, b)); });
}

BENCHMARK(BM_EncodeTx_Codec);
BENCHMARK(BM_EncodeTx_Hand);
BENCHMARK(BM_EncodeTxToWriter_Codec);
BENCHMARK(BM_DecodeTx_Codec);
BENCHMARK(BM_DecodeTx_Hand);
BENCHMARK(BM_EncodeList_Codec);
BENCHMARK(BM_EncodeList_Hand);
BENCHMARK(BM_EncodeListToWriter_Codec);
BENCHMARK(BM_DecodeList_Codec);
BENCHMARK(BM_DecodeList_Hand);
BENCHMARK(BM_Ratio_EncodeTx);
BENCHMARK(BM_Ratio_DecodeTx);
BENCHMARK(BM_Ratio_EncodeList);
BENCHMARK(BM_Ratio_DecodeList);


}  // namespace
