// The SHA2 instantiation of SLH-DSA's hash functions (FIPS 205, 11.2): SHA-256
// throughout at security category 1; at categories 3 and 5, SHA-512 for H, T_l,
// H_msg and PRF_msg, SHA-256 for F and PRF.
//
// Every tweakable hash input starts with PK.seed padded to a full block, so the
// state after that block is computed once per key, and F, H and PRF are then one
// compression each of ADRSc || input with its padding. libcrypto offers resuming
// from a saved state only through its block-level SHA-2 interface, which it
// marks deprecated since 3.0.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <emmintrin.h>
#include <openssl/sha.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "base/cpu.h"
#include "platform/fips205/hash.h"
#include "platform/fips205/sha256_avx512.h"

namespace zelo::fips205::detail {
namespace {

static_assert(std::endian::native == std::endian::little);

struct Sha256 {
  using Ctx = SHA256_CTX;
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kDigest = 32;
  static void Init(Ctx* c) { SHA256_Init(c); }
  static void Update(Ctx* c, const void* data, std::size_t n) { SHA256_Update(c, data, n); }
  static void Final(Ctx* c, std::uint8_t* out) { SHA256_Final(out, c); }
  static void Transform(Ctx* c, const std::uint8_t* block) { SHA256_Transform(c, block); }
};

struct Sha512 {
  using Ctx = SHA512_CTX;
  static constexpr std::size_t kBlock = 128;
  static constexpr std::size_t kDigest = 64;
  static void Init(Ctx* c) { SHA512_Init(c); }
  static void Update(Ctx* c, const void* data, std::size_t n) { SHA512_Update(c, data, n); }
  static void Final(Ctx* c, std::uint8_t* out) { SHA512_Final(out, c); }
  static void Transform(Ctx* c, const std::uint8_t* block) { SHA512_Transform(c, block); }
};

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  v = std::byteswap(v);
  std::memcpy(p, &v, 4);
}

// The state after the first block, PK.seed followed by zero bytes.
template <class Md>
typename Md::Ctx SeededState(const std::uint8_t* pk_seed, unsigned n) {
  typename Md::Ctx ctx;
  std::uint8_t block[Md::kBlock] = {};
  std::memcpy(block, pk_seed, n);
  Md::Init(&ctx);
  Md::Update(&ctx, block, sizeof block);
  return ctx;
}

// Completes block as the second and last block of a message: used bytes of
// content, the 0x80 byte, zeros and the message's length in bits (the length
// field is 8 bytes for SHA-256 and 16 for SHA-512; here it never needs more than 8).
template <class Md>
void PadSecondBlock(std::uint8_t* block, std::size_t used) {
  block[used] = 0x80;
  std::memset(block + used + 1, 0, Md::kBlock - 8 - used - 1);
  std::uint64_t bits = std::byteswap(std::uint64_t{(Md::kBlock + used) * 8});
  std::memcpy(block + Md::kBlock - 8, &bits, 8);
}

// The first N bytes of the chaining value h, whose words are Word, as big-endian
// bytes, sixteen at a time (the byte swap by SSE2 shifts and shuffles).
template <class Word, unsigned N>
void PutChainingValue(const Word* h, std::uint8_t* out) {
  static_assert(N % 8 == 0);
  auto swapped = [](__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    if constexpr (sizeof(Word) == 8) v = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
    return v;
  };
  const auto* words = reinterpret_cast<const std::uint8_t*>(h);
  for (unsigned i = 0; i + 16 <= N; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), swapped(v));
  }
  if constexpr (N % 16 != 0) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + N - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + N - 8), swapped(v));
  }
}

// One compression of block from the seeded state into work; the first N bytes of
// the resulting chaining value go to out.
template <class Md, unsigned N>
void CompressSeeded(const typename Md::Ctx& seeded, const std::uint8_t* block, typename Md::Ctx& work,
                    std::uint8_t* out) {
  // The block transform reads and writes only the chaining value.
  std::memcpy(work.h, seeded.h, sizeof work.h);
  Md::Transform(&work, block);
  PutChainingValue<std::remove_cvref_t<decltype(work.h[0])>, N>(work.h, out);
}

// Independent hashes of ADRSc || input (InLen bytes, one block with the
// padding) from the seeded state, input i at in + i*in_stride. A batch's blocks
// are all written before the first compression: a compression that reads a
// block just written with small stores waits for them to retire, and with them
// for every compression before it. out must not overlap in unless count is 1.
template <class Md, unsigned N, unsigned InLen>
void ManySeeded(const typename Md::Ctx& seeded, const Address* adrs, const std::uint8_t* in, std::size_t in_stride,
                std::uint8_t* out, unsigned count, bool secret) {
  constexpr unsigned kBatch = 16;
  alignas(64) std::uint8_t blocks[kBatch][Md::kBlock];
  typename Md::Ctx work;
  for (unsigned first = 0; first < count; first += kBatch) {
    const unsigned batch = std::min(kBatch, count - first);
    for (unsigned i = 0; i < batch; ++i) {
      adrs[first + i].Compress(blocks[i]);
      std::memcpy(blocks[i] + Address::kCompressedSize, in + (first + i) * in_stride, InLen);
      PadSecondBlock<Md>(blocks[i], Address::kCompressedSize + InLen);
    }
    unsigned i = 0;
    if constexpr (std::is_same_v<Md, Sha256>) {
      // Three or more public blocks: eight lanes at a time where the processor has
      // AVX-512VL (spare lanes repeat the last block; their results are dropped).
      static const bool kEightLanes = base::HasAvx512vl();
      for (; kEightLanes && !secret && i + 3 <= batch; i += 8) {
        const std::uint8_t* group[8];
        for (unsigned j = 0; j < 8; ++j) group[j] = blocks[std::min(i + j, batch - 1)];
        alignas(32) std::uint32_t h[8][8];
        internal::Sha256Compress8Avx512(seeded.h, group, h);
        for (unsigned j = 0; j < 8 && i + j < batch; ++j)
          PutChainingValue<std::uint32_t, N>(h[j], out + (first + i + j) * N);
      }
      i = std::min(i, batch);
    }
    for (; i < batch; ++i) CompressSeeded<Md, N>(seeded, blocks[i], work, out + (first + i) * N);
  }
  if (secret) {
    base::Wipe(blocks, std::min(kBatch, count) * sizeof blocks[0]);
    base::Wipe(&work, sizeof work);
  }
}

// Big is the function of H, T_l, H_msg and PRF_msg: SHA-256 at n = 16, SHA-512
// above. N is n, fixed so that the copies of the hot paths have constant sizes.
template <class Big, unsigned N>
class Sha2Hash final : public TweakableHash {
 public:
  Sha2Hash(const Params& params, const std::uint8_t* pk_seed)
      : TweakableHash(params),
        seeded256_(SeededState<Sha256>(pk_seed, params.n)),
        seeded_big_(SeededState<Big>(pk_seed, params.n)) {
    std::memcpy(pk_seed_, pk_seed, N);
  }

  void F(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const override {
    ManySeeded<Sha256, N, N>(seeded256_, &adrs, in, 0, out, 1, false);
  }

  void H(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const override {
    ManySeeded<Big, N, 2 * N>(seeded_big_, &adrs, in, 0, out, 1, false);
  }

  void T(const Address& adrs, const std::uint8_t* in, unsigned count, std::uint8_t* out) const override {
    typename Big::Ctx ctx = seeded_big_;
    std::uint8_t adrsc[Address::kCompressedSize];
    adrs.Compress(adrsc);
    Big::Update(&ctx, adrsc, sizeof adrsc);
    Big::Update(&ctx, in, std::size_t{count} * N);
    std::uint8_t digest[Big::kDigest];
    Big::Final(&ctx, digest);
    std::memcpy(out, digest, N);
  }

  void PRF(const Address& adrs, const std::uint8_t* sk_seed, std::uint8_t* out) const override {
    ManySeeded<Sha256, N, N>(seeded256_, &adrs, sk_seed, 0, out, 1, true);
  }

  void FMany(const Address* adrs, const std::uint8_t* in, std::uint8_t* out, unsigned count) const override {
    ManySeeded<Sha256, N, N>(seeded256_, adrs, in, N, out, count, false);
  }

  void HMany(const Address* adrs, const std::uint8_t* in, std::uint8_t* out, unsigned count) const override {
    ManySeeded<Big, N, 2 * N>(seeded_big_, adrs, in, 2 * N, out, count, false);
  }

  void PRFMany(const Address* adrs, const std::uint8_t* sk_seed, std::uint8_t* out,
               unsigned count) const override {
    ManySeeded<Sha256, N, N>(seeded256_, adrs, sk_seed, 0, out, count, true);
  }

  // The chains advance in lockstep, one step of every unfinished chain per
  // round: the compressions of one round are independent, and the processor
  // overlaps them as long as none of them reads a block just written (a load
  // that spans several recent smaller stores waits for them to retire, and with
  // them for every compression before). So each chain has its own block and
  // state, a chain's next block is completed right after its compression, a
  // round apart from its use, and the chains are visited longest first, so that
  // the unfinished ones are always a prefix.
  void Chains(const Address& adrs, std::uint8_t* x, const std::uint8_t* start, const std::uint8_t* steps,
              unsigned count) const override {
    constexpr std::size_t kData = Address::kCompressedSize;
    constexpr std::size_t kHashByte = kCompressedHash + 3;  // start + step < 16: only the low byte changes
    std::uint8_t order[kMaxLen];
    LongestFirst(steps, count, order);
    // A block that straddles cache lines costs the compression's loads dearly.
    alignas(64) std::uint8_t blocks[kMaxLen][Sha256::kBlock];
    alignas(64) Sha256::Ctx works[kMaxLen];
    for (unsigned k = 0; k < count; ++k) {
      const unsigned i = order[k];
      Address a = adrs;
      a.SetChain(i);
      a.SetHash(start[i]);
      a.Compress(blocks[k]);
      std::memcpy(blocks[k] + kData, x + i * N, N);
      PadSecondBlock<Sha256>(blocks[k], kData + N);
    }
    // With AVX-512VL the unfinished chains go eight at a time through one
    // eight-lane compression (a last group fills its spare lanes with the last
    // chain's block, whose results are dropped).
    static const bool kEightLanes = base::HasAvx512vl();
    unsigned active = count;
    for (unsigned r = 0;; ++r) {
      while (active > 0 && steps[order[active - 1]] <= r) --active;
      if (active == 0) break;
      if (kEightLanes) {
        for (unsigned k = 0; k < active; k += 8) {
          const std::uint8_t* in[8];
          for (unsigned j = 0; j < 8; ++j) in[j] = blocks[std::min(k + j, active - 1)];
          alignas(32) std::uint32_t h[8][8];
          internal::Sha256Compress8Avx512(seeded256_.h, in, h);
          for (unsigned j = 0; j < 8 && k + j < active; ++j) {
            PutChainingValue<std::uint32_t, N>(h[j], blocks[k + j] + kData);
            blocks[k + j][kHashByte] = static_cast<std::uint8_t>(start[order[k + j]] + r + 1);
          }
        }
        continue;
      }
      for (unsigned k = 0; k < active; ++k) {
        CompressSeeded<Sha256, N>(seeded256_, blocks[k], works[k], blocks[k] + kData);
        blocks[k][kHashByte] = static_cast<std::uint8_t>(start[order[k]] + r + 1);
      }
    }
    for (unsigned k = 0; k < count; ++k) std::memcpy(x + order[k] * N, blocks[k] + kData, N);
  }

  // MGF1-Big(R || PK.seed || Big(R || PK.seed || PK.root || M), m).
  void HMsg(const std::uint8_t* r, const std::uint8_t* pk_root, MessagePieces message,
            std::uint8_t* out) const override {
    std::uint8_t seed[2 * kMaxN + Big::kDigest + 4];
    std::memcpy(seed, r, N);
    std::memcpy(seed + N, pk_seed_, N);
    typename Big::Ctx ctx;
    Big::Init(&ctx);
    Big::Update(&ctx, seed, 2 * N);
    Big::Update(&ctx, pk_root, N);
    for (ByteView piece : message) Big::Update(&ctx, piece.data(), piece.size());
    Big::Final(&ctx, seed + 2 * N);

    const std::size_t seed_len = 2 * N + Big::kDigest;  // then the 4-byte counter
    std::uint8_t block[Big::kDigest];
    for (std::uint32_t i = 0, done = 0; done < m_; ++i, done += Big::kDigest) {
      PutBe32(seed + seed_len, i);
      Big::Init(&ctx);
      Big::Update(&ctx, seed, seed_len + 4);
      Big::Final(&ctx, block);
      std::memcpy(out + done, block, std::min<std::size_t>(Big::kDigest, m_ - done));
    }
  }

  // HMAC-Big(SK.prf, opt_rand || M), truncated to n bytes.
  void PRFMsg(const std::uint8_t* sk_prf, const std::uint8_t* opt_rand, MessagePieces message,
              std::uint8_t* out) const override {
    std::uint8_t pad[Big::kBlock];
    std::uint8_t digest[Big::kDigest];
    typename Big::Ctx ctx;
    auto keyed = [&](std::uint8_t mask) {
      std::memset(pad, mask, sizeof pad);
      for (unsigned i = 0; i < N; ++i) pad[i] ^= sk_prf[i];
      Big::Init(&ctx);
      Big::Update(&ctx, pad, sizeof pad);
    };
    keyed(0x36);
    Big::Update(&ctx, opt_rand, N);
    for (ByteView piece : message) Big::Update(&ctx, piece.data(), piece.size());
    Big::Final(&ctx, digest);
    keyed(0x5c);
    Big::Update(&ctx, digest, sizeof digest);
    Big::Final(&ctx, digest);
    std::memcpy(out, digest, N);
    base::Wipe(pad, sizeof pad);
    base::Wipe(digest, sizeof digest);
    base::Wipe(&ctx, sizeof ctx);
  }

 private:
  std::uint8_t pk_seed_[kMaxN];
  Sha256::Ctx seeded256_;
  typename Big::Ctx seeded_big_;
};

}  // namespace

std::unique_ptr<TweakableHash> NewSha2Hash(const Params& params, const std::uint8_t* pk_seed) {
  switch (params.n) {
    case 16:
      return std::make_unique<Sha2Hash<Sha256, 16>>(params, pk_seed);
    case 24:
      return std::make_unique<Sha2Hash<Sha512, 24>>(params, pk_seed);
    default:
      return std::make_unique<Sha2Hash<Sha512, 32>>(params, pk_seed);
  }
}

}  // namespace zelo::fips205::detail
