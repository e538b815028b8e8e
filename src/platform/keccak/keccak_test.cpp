/*
 * Checks the digests, the sponge and the four-way permutation against known values, OpenSSL and an
 * external script. Generators with fixed seeds make the inputs, so a failure repeats. The one-shot
 * results compared with OpenSSL also serve as the reference for piecewise calls, as single
 * permutations and separately absorbing sponges do for the four-way code.
 */
#include "platform/keccak/keccak.h"

#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "testutil/testutil.h"

namespace zelo::keccak {
namespace {

using testutil::Unhex;

Bytes OpenSSLDigest(const char* name, ByteView data, std::size_t out_len) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Bytes out(out_len);
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, data.data(), data.size());
  // An extendable-output function is told how many bytes to write. A fixed digest writes its own
  // size, so out_len must then be at least that.
  if (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) {
    EVP_DigestFinalXOF(ctx, out.data(), out.size());
  } else {
    EVP_DigestFinal_ex(ctx, out.data(), nullptr);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  return out;
}

// Each byte is the low byte of one draw, so the order of calls on a shared rng decides every
// input.
Bytes RandomInput(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// With no input only the padding block is permuted. Keccak256 and Sha3_256 differ just in the
// domain byte, so the two values catch a swap.
TEST(Keccak, EmptyInputDigests) {
  EXPECT_EQ(base::Hex(Keccak256({})), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(base::Hex(Sha3_256({})), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  Bytes out(32);
  Shake128({}, out);
  EXPECT_EQ(base::Hex(out), "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
  Shake256({}, out);
  EXPECT_EQ(base::Hex(out), "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f");
}

// Lengths around the rate boundaries of both rates.
const std::size_t kLengths[] = {0, 1, 7, 8, 135, 136, 137, 167, 168, 169, 271, 272, 273, 1000, 4096};

TEST(Keccak, MatchesOpenSSL) {
  std::mt19937_64 rng(1);
  // At 135 bytes and rate 136 both padding marks fall on one byte (for SHAKE256 0x1f ^ 0x80 =
  // 0x9f); at 136 the padding takes a block of its own.
  for (std::size_t n : kLengths) {
    Bytes in = RandomInput(rng, n);
    Digest256 sha3 = Sha3_256(in);
    EXPECT_EQ(Bytes(sha3.begin(), sha3.end()), OpenSSLDigest("SHA3-256", in, 32)) << n;
    // 168 bytes are exactly one SHAKE128 block, and 169 need one more permutation.
    for (std::size_t out_len : {1, 32, 168, 169, 500}) {
      Bytes a(out_len), b(out_len);
      Shake128(in, a);
      Shake256(in, b);
      EXPECT_EQ(a, OpenSSLDigest("SHAKE128", in, out_len)) << n << " " << out_len;
      EXPECT_EQ(b, OpenSSLDigest("SHAKE256", in, out_len)) << n << " " << out_len;
    }
  }
}

TEST(Keccak, PiecewiseAbsorbAndSqueezeEqualOneShot) {
  std::mt19937_64 rng(2);
  Bytes in = RandomInput(rng, 1000);
  Bytes whole(700);
  Shake256(in, whole);
  // 135 leaves a block one byte short, and 300 spans two blocks of 136 with 28 bytes over. The 700
  // output bytes are five blocks and 20 bytes, so squeezing crosses boundaries too.
  for (std::size_t piece : {1, 5, 135, 136, 137, 300}) {
    Sponge s = NewShake256();
    for (std::size_t off = 0; off < in.size(); off += piece)
      s.Absorb(ByteView(in).subspan(off, std::min(piece, in.size() - off)));
    Bytes got;
    for (std::size_t off = 0; off < whole.size(); off += piece) {
      Bytes chunk(std::min(piece, whole.size() - off));
      s.Squeeze(chunk);
      got.insert(got.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(got, whole) << piece;
  }
  Sponge s = NewShake256();
  s.Absorb(ByteView(in));
  Bytes first(10);
  // Leaves the sponge squeezing at position 10. Reset must clear both along with the state, or the
  // next input would start at byte 10 and its padding would be skipped.
  s.Squeeze(first);
  s.Reset();
  s.Absorb(ByteView(in));
  Bytes again(700);
  s.Squeeze(again);
  EXPECT_EQ(again, whole) << "Reset starts a fresh sponge";
}

TEST(Keccak, FourWayPermutationEqualsFourSingleOnes) {
  std::vector<detail::Permute4Kernel> kernels = detail::Permute4Kernels();
  // Permute4 itself joins the list, so the kernel it selects is checked through the public call as
  // well.
  kernels.push_back({"dispatched", Permute4});
  for (const auto& kernel : kernels) {
    std::mt19937_64 rng(4);
    std::uint64_t single[4][25], lanes[25][4];
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 25; ++i) lanes[i][j] = single[j][i] = rng();
    // The second pass starts from permuted lanes, so output must also be valid input in the same
    // layout.
    for (int rep = 0; rep < 2; ++rep) {
      kernel.permute(lanes);
      for (auto& state : single) Permute(state);
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 25; ++i)
          ASSERT_EQ(lanes[i][j], single[j][i]) << kernel.name << ": state " << j << " lane " << i;
    }
  }
}

// Sponges absorbing side by side end as the same sponges absorbing alone, whatever
// their open blocks, input lengths around the rate and piece boundaries.
TEST(Keccak, AbsorbTogetherEqualsAbsorbingAlone) {
  std::mt19937_64 rng(5);
  const std::size_t prefixes[] = {0, 1, 135, 136, 7};
  // The rows cover no input, blocks just missed or just filled, one long input left alone in its
  // lane, and four lanes that end together.
  const std::size_t lengths[][4] = {{0, 0, 0, 0},      {135, 136, 137, 272}, {1000, 3, 2000, 136},
                                    {5000, 0, 0, 0},   {271, 4000, 4001, 9}, {136 * 7, 136 * 7, 136 * 7, 136 * 7}};
  for (std::size_t count = 0; count <= 4; ++count) {
    for (const auto& lens : lengths) {
      std::vector<Sponge> together, alone;
      std::vector<Bytes> inputs(count);
      std::vector<std::vector<ByteView>> pieces(count);
      for (std::size_t k = 0; k < count; ++k) {
        // The shift of 0 or 1 varies the open blocks and keeps the index below 5: count 4 with
        // lens[0] = 135 gives 139 % 2 = 1, so the prefixes are 1, 135, 136 and 7 bytes.
        Bytes prefix = RandomInput(rng, prefixes[k + (count + lens[0]) % 2]);
        together.push_back(Sponge(kRate256, 0x04));
        together.back().Absorb(ByteView(prefix));
        alone.push_back(together.back());
        inputs[k] = RandomInput(rng, lens[k]);
        // Pieces of 8, 2048 and odd sizes, as the rows of a commitment come.
        for (std::size_t off = 0, i = 0; off < inputs[k].size(); ++i) {
          // Short pieces make blocks straddle piece boundaries and so be copied together, while
          // the 2048-byte ones hold whole blocks that can be read in place.
          std::size_t n = std::min<std::size_t>(i % 3 == 0 ? 8 : i % 3 == 1 ? 2048 : 13, inputs[k].size() - off);
          pieces[k].push_back(ByteView(inputs[k]).subspan(off, n));
          off += n;
        }
      }
      // Pointers are taken only now, since push_back on together may move the sponges.
      std::vector<Sponge*> ptrs;
      std::vector<std::span<const ByteView>> spans;
      for (std::size_t k = 0; k < count; ++k) {
        ptrs.push_back(&together[k]);
        spans.push_back(pieces[k]);
        alone[k].Absorb(ByteView(inputs[k]));
      }
      Sponge::AbsorbTogether(ptrs, spans);
      for (std::size_t k = 0; k < count; ++k) {
        // 200 bytes exceed the rate of 136, so the comparison covers a second output block.
        Bytes a(200), b(200);
        together[k].Squeeze(a);
        alone[k].Squeeze(b);
        EXPECT_EQ(a, b) << "sponge " << k << " of " << count << ", " << lens[k] << " bytes";
      }
    }
  }
}

TEST(Keccak, Keccak256MatchesNobleHashes) {
  std::mt19937_64 rng(3);
  std::ostringstream lines;
  std::vector<Bytes> inputs;
  for (std::size_t n : kLengths) {
    inputs.push_back(RandomInput(rng, n));
    // One hex line per input, in order; the empty input gives an empty line, and the answers are
    // read back in the same order.
    lines << base::Hex(inputs.back()) << "\n";
  }
  auto out = testutil::Oracle("keccak.mjs", {}, lines.str());
  if (!out) GTEST_SKIP() << "Node.js is not installed";
  std::istringstream got(*out);
  for (const auto& in : inputs) {
    std::string line;
    ASSERT_TRUE(std::getline(got, line));
    EXPECT_EQ(base::Hex(Keccak256(in)), line) << in.size();
  }
}

}  // namespace
}  // namespace zelo::keccak
