/*
 * Checks the hasher in three ways: against fixed published outputs, against the b3sum program on
 * files with the same content, and against itself when the input arrives in pieces. The first two
 * share the patterned input of VectorInput, while the last uses seeded random bytes.
 */
#include "platform/blake3/blake3.h"

#include <random>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::blake3 {
namespace {

// The input of the published BLAKE3 test vectors: byte i is i mod 251.
Bytes VectorInput(std::size_t n) {
  Bytes b(n);
  // The period does not divide the chunk length: chunk 1 starts with 1024 mod 251 = 20, so chunks
  // taken in the wrong order would change the hash.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
  return b;
}

Bytes XofOf(ByteView in, std::size_t out_len) {
  Bytes out(out_len);
  Xof(in, out);
  return out;
}

// Entries of the published test_vectors.json ("hash", 131 bytes of extended output).
TEST(Blake3, PublishedVectors) {
  struct Case {
    std::size_t input_len;
    const char* hash;
  };
  // 1024 bytes fill one chunk, which is itself the root; 1025 need a second chunk and so a parent
  // node.
  const Case cases[] = {
      {0,
       "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262e00f03e7b69af26b7faaf09fcd333050338ddfe085b8cc"
       "869ca98b206c08243a26f5487789e8f660afe6c99ef9e0c52b92e7393024a80459cf91f476f9ffdbda7001c22e159b402631f277ca96f2"
       "defdf1078282314e763699a31c5363165421cce14d"},
      {1,
       "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213c3a6cb8bf623e20cdb535f8d1a5ffb86342d9c0b64aca3"
       "bce1d31f60adfa137b358ad4d79f97b47c3d5e79f179df87a3b9776ef8325f8329886ba42f07fb138bb502f4081cbcec3195c5871e6c23"
       "e2cc97d3c69a613eba131e5f1351f3f1da786545e5"},
      {1024,
       "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af71cf8107265ecdaf8505b95d8fcec83a98a6a96ea5109d2"
       "c179c47a387ffbb404756f6eeae7883b446b70ebb144527c2075ab8ab204c0086bb22b7c93d465efc57f8d917f0b385c6df265e77003b8"
       "5102967486ed57db5c5ca170ba441427ed9afa684e"},
      {1025,
       "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444f4c4a22b4b399155358a994e52bf255de60035742ec71b"
       "d08ac275a1b51cc6bfe332b0ef84b409108cda080e6269ed4b3e2c3f7d722aa4cdc98d16deb554e5627be8f955c98e1d5f9565a9194cad"
       "0c4285f93700062d9595adb992ae68ff12800ab67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::Hex(XofOf(VectorInput(c.input_len), 131)), c.hash) << c.input_len;
  }
  EXPECT_EQ(base::Hex(Hash({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// Input lengths around block, chunk and subtree boundaries, output lengths around
// the 64-byte output block; b3sum is the reference implementation's own tool.
TEST(Blake3, MatchesB3sum) {
  // The larger sizes vary the stack that Finalize folds: 31744 bytes are 31 chunks, of which 30
  // (binary 11110) are already merged into four subtrees.
  const std::size_t input_lens[] = {0,    1,    63,   64,   65,   1023, 1024, 1025,  2048,  2049,
                                    3072, 3073, 4096, 4097, 5121, 8192, 8193, 16384, 31744, 102400};
  // 25568 bytes are 399 output blocks and a half, so the root counter runs far and the last copy
  // is partial.
  const std::size_t out_lens[] = {1, 32, 64, 65, 131, 25568};
  const std::string path = testutil::TempPath("blake3_input");
  for (std::size_t n : input_lens) {
    Bytes in = VectorInput(n);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, which fwrite should not be given; the file is
    // then simply left empty.
    if (!in.empty()) std::fwrite(in.data(), 1, in.size(), f);
    std::fclose(f);
    for (std::size_t out_len : out_lens) {
      testutil::ProcessResult r =
          testutil::Run({"b3sum", "--no-names", "--length", std::to_string(out_len), path});
      ASSERT_EQ(r.status, 0) << "b3sum is missing: run scripts/setup";
      // Keeps the hex digits and drops the newline that ends b3sum's line.
      std::string want = r.out.substr(0, r.out.find('\n'));
      EXPECT_EQ(base::Hex(XofOf(in, out_len)), want) << n << " " << out_len;
    }
  }
  std::remove(path.c_str());
}

// The piece sizes fall just below, on and just above the block and chunk lengths, so the buffered
// block and chunk are left partly filled, exactly full or crossed within one Update.
TEST(Blake3, IncrementalEqualsOneShotAndFinalizeIsRepeatable) {
  std::mt19937_64 rng(3);
  // Four full chunks and 904 bytes, so both merging in PushChunk and folding in Finalize take
  // part.
  Bytes in(5000);
  for (auto& b : in) b = static_cast<std::uint8_t>(rng());
  Bytes whole = XofOf(in, 200);
  for (std::size_t piece : {1, 63, 64, 65, 1000, 1024, 1025}) {
    Hasher h;
    for (std::size_t off = 0; off < in.size(); off += piece)
      h.Update(ByteView(in).subspan(off, std::min(piece, in.size() - off)));
    Bytes a(200), b(200);
    h.Finalize(a);
    // The second call would differ if the first had changed the hasher's state.
    h.Finalize(b);
    EXPECT_EQ(a, whole) << piece;
    EXPECT_EQ(b, whole) << piece;
  }
  // A longer output extends a shorter one.
  Bytes longer = XofOf(in, 1000);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), longer.begin()));
}

}  // namespace
}  // namespace zelo::blake3
