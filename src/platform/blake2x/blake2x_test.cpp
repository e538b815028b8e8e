#include "platform/blake2x/blake2x.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::blake2x {
namespace {

using testutil::Unhex;

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// The BLAKE2 authors' published BLAKE2Xb values (no key; message 00 01 .. ff; the
// XOF length is the output length).
TEST(Blake2x, PublishedUnkeyedValues) {
  struct Case {
    std::uint32_t length;
    const char* out;
  } cases[] = {
      {1, "f0"},
      {2, "b5aa"},
      {63, "d9942e996573688a348aa0fd1a2951b11d7732103acc23f31f27b222d5103879b9d3837f2571a7aebffd170ad03cfd89281f48fa70"
           "edb7c9f4103b5b8bb791"},
      {64, "571be91037c15145e2ab4894a7bb8d8a3cab75e6e64ef296e760c15cf8f3f3acfa5c894ee56cb6ac2db9b32c39a1cc39f96c50dd333f"
           "1059230482f3ed2d9246"},
      {65, "c6f0b1b66f22726cef3e4fca2325d2bb4e922b39f9df5ef548d321419c07391fc311904407f98db7d7462db1e8576138baeac2a76400"
           "b2a2f72b4497c19e239430"},
      {129, "afc3dc4a953e845bc367f2930acf37a902e0b2fc61563119f41260c5d50bfed64951b127611789bab0e9679325a24c4642e0e80ff3"
            "92c42c340e2bbb6d208c7e28e833a0d8adee30f907afca672835acb7b41063d804cef1e8df7e2688d9803d4d34b31200a4e2ef2528"
            "0bace4e11266a1250653e89b2e9b350616dcc09bda9241"},
      {256, "59f8eea01a07a2670f2fe464bd755d8cde620cb4bac6006556a8663d2d9625c62fe63b6b68adba279ab287c04d3de6c4c17e6428df"
            "f30e9b2524fea1e869e42485c03a9f48af40d12d5cba0d13abac272ee36efeb8bd098ce0e1da8233ef6e6b3e96c9e05a7fedb79ae4"
            "4e698640e6b8f26c43674e2c32ef17b4d7b005554ec4fd8aa1dac0f975fc888bec5bd7a06fbf29ae09f2d37c5eb7d0f67c9c77d5ca"
            "f7afe681ae336fb3fccd97ecdec0348cdea4787a4e9de4df4bbfb209eeb642ce8f92730d598a71c94259e648d0a4dd89079a06c4b4"
            "63ba1d175476337d553b0401d2b6f0c32639e3edcdd8c225c61e0afa5cd103b5d26a56afe3ac9462df794dc0"},
  };
  for (const Case& c : cases) {
    auto x = XOF::New(c.length, {});
    ASSERT_TRUE(x);
    x->Write(Counting(256));
    Bytes out(c.length);
    EXPECT_FALSE(x->Read(out));
    EXPECT_EQ(base::Hex(out), c.out) << c.length;
    std::uint8_t more[1];
    EXPECT_TRUE(errors::Is(x->Read(more), errors::ErrEOF));  // the output has ended
  }
}

// The keyed stream of unknown length: keyed root, unkeyed output blocks of 64 bytes
// (values computed independently with an explicit parameter block).
TEST(Blake2x, KeyedUnknownLength) {
  struct Case {
    Bytes key;
    std::size_t from, to;
    const char* out;
  } cases[] = {
      {Counting(32), 0, 64,
       "81774c0b7d0ced259644243682535a5f118748f61ea4ebac47afcad2efdd2c109e0fac79583a09169fa9e7fc88e567d7e1c9c2cca79e12"
       "9bf58cb38d105ada85"},
      {Bytes(32, 0), 0, 64,
       "6e3725700db8c1517b73403200a4e5174d55a468ca7daf8a0b12aab73f54c9d20155c5de59ef4efb4e0eb8ca90df87fdbd0a8a81097184"
       "a469bf409909d6c4f7"},
      {Counting(64), 128, 192,
       "fbad54832591acfdb63419062df561899b83955cd08645eb5c0bde3cab89928b6c30a7c4dbf59bfbd101e193bc06970493d413e26d9bc1"
       "d842717bca38e1989f"},
  };
  for (const Case& c : cases) {
    auto x = XOF::New(kUnknownLength, c.key);
    ASSERT_TRUE(x);
    Bytes out(c.to);
    ASSERT_FALSE(x->Read(out));
    EXPECT_EQ(base::Hex(ByteView(out).subspan(c.from)), c.out);
    x->Rewind();
    Bytes again(c.to);
    ASSERT_FALSE(x->Read(again));
    EXPECT_EQ(again, out);
  }
}

// Claimed nodes, computed four at a time or one by one, are the bytes Read hands
// out there; a claim moves the stream on as a read of the same length would, and is
// refused off a node boundary or for an output of known length.
// The keyed stream of unknown length computed node by node through libb2 alone.
Bytes LibB2Stream(ByteView key, std::size_t nodes) {
  blake2b_param p{};
  p.digest_length = 64;
  p.key_length = static_cast<std::uint8_t>(key.size());
  p.fanout = 1;
  p.depth = 1;
  p.node_offset = std::uint64_t{kUnknownLength} << 32;
  blake2b_state s;
  EXPECT_EQ(blake2b_init_param(&s, &p), 0);
  std::uint8_t block[128] = {};
  std::copy(key.begin(), key.end(), block);
  blake2b_update(&s, block, 128);
  std::uint8_t root[64];
  blake2b_final(&s, root, 64);
  Bytes out(64 * nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    blake2b_param q{};
    q.digest_length = 64;
    q.leaf_length = 64;
    q.node_offset = static_cast<std::uint64_t>(i) | std::uint64_t{kUnknownLength} << 32;
    q.inner_length = 64;
    blake2b_init_param(&s, &q);
    blake2b_update(&s, root, 64);
    blake2b_final(&s, out.data() + 64 * i, 64);
  }
  return out;
}

TEST(Blake2x, ClaimedNodesAreTheStreamsBytes) {
  auto plain = XOF::New(kUnknownLength, Counting(32));
  auto claimed = XOF::New(kUnknownLength, Counting(32));
  ASSERT_TRUE(plain && claimed);
  const Bytes want = LibB2Stream(Counting(32), 23);
  // Reads of every kind of length: within a node, across nodes, whole nodes.
  Bytes read;
  for (std::size_t n : {1, 63, 64, 65, 130, 1, 500, 0, 64 * 3 + 7}) {
    Bytes part(n);
    ASSERT_FALSE(plain->Read(part));
    read.insert(read.end(), part.begin(), part.end());
  }
  EXPECT_EQ(base::Hex(read), base::Hex(ByteView(want).first(read.size())));
  ASSERT_EQ(claimed->Claim(64 * 23), std::optional<std::uint32_t>(0));
  for (std::size_t first : {0, 1, 3, 4, 5, 17}) {
    for (std::size_t count : {0, 1, 3, 4, 5}) {
      if (first + count > 23) continue;
      Bytes got(64 * count);
      claimed->Nodes(static_cast<std::uint32_t>(first), count, got.data());
      EXPECT_EQ(base::Hex(got), base::Hex(ByteView(want).subspan(64 * first, 64 * count))) << first << "+" << count;
    }
  }
  // Claim 3 nodes, read 2 nodes and 5 bytes, then claim is refused until the next boundary.
  auto x = XOF::New(kUnknownLength, Counting(32));
  ASSERT_EQ(x->Claim(192), std::optional<std::uint32_t>(0));
  Bytes next(133);
  ASSERT_FALSE(x->Read(next));
  EXPECT_EQ(next, Bytes(want.begin() + 192, want.begin() + 325));
  EXPECT_FALSE(x->Claim(64).has_value());
  EXPECT_FALSE(x->Claim(63).has_value());
  Bytes rest(59);
  ASSERT_FALSE(x->Read(rest));
  EXPECT_EQ(x->Claim(128), std::optional<std::uint32_t>(6));
  EXPECT_FALSE(XOF::New(4096, {})->Claim(64).has_value());
}

// The four-way compression against the one-way form at offsets that cross 32-bit
// boundaries of the node counter's neighbours, and against libb2 through an explicit
// parameter block.
TEST(Blake2x, FourWayNodesEqualSingleNodes) {
  std::uint8_t root[64];
  for (int i = 0; i < 64; ++i) root[i] = static_cast<std::uint8_t>(7 * i + 1);
  std::vector<detail::Nodes4Kernel> kernels = detail::Nodes4Kernels();
  kernels.push_back({"dispatched", detail::Nodes4});
  for (const auto& kernel : kernels)
  for (std::uint32_t first : {0u, 1u, 0x7FFFFFFEu, 0xFFFFFFFCu}) {
    std::uint8_t four[4][64];
    kernel.nodes(root, first, four);
    for (std::uint32_t j = 0; j < 4; ++j) {
      std::uint8_t one[64], lib[64];
      detail::Node(root, first + j, one);
      blake2b_param p{};
      p.digest_length = 64;
      p.leaf_length = 64;
      p.node_offset = static_cast<std::uint64_t>(first + j) | std::uint64_t{kUnknownLength} << 32;
      p.inner_length = 64;
      blake2b_state s;
      ASSERT_EQ(blake2b_init_param(&s, &p), 0);
      ASSERT_EQ(blake2b_update(&s, root, 64), 0);
      ASSERT_EQ(blake2b_final(&s, lib, 64), 0);
      EXPECT_EQ(Bytes(four[j], four[j] + 64), Bytes(one, one + 64)) << kernel.name << " " << first << "+" << j;
      EXPECT_EQ(Bytes(one, one + 64), Bytes(lib, lib + 64)) << first << "+" << j;
    }
  }
}

TEST(Blake2x, EightNodesEqualSingleNodes) {
  std::uint8_t root[64];
  for (int i = 0; i < 64; ++i) root[i] = static_cast<std::uint8_t>(5 * i + 3);
  for (std::uint32_t first : {0u, 9u, 0xFFFFFFF8u}) {
    std::uint8_t eight[8][64], one[64];
    detail::Nodes8(root, first, eight);
    for (std::uint32_t j = 0; j < 8; ++j) {
      detail::Node(root, first + j, one);
      EXPECT_EQ(Bytes(eight[j], eight[j] + 64), Bytes(one, one + 64)) << first << "+" << j;
    }
  }
}

TEST(Blake2x, Refusals) {
  EXPECT_EQ(XOF::New(kUnknownLength, Bytes(65, 1)).error(), ErrKeySize);
  EXPECT_EQ(XOF::New(0, {}).error(), ErrLength);
  EXPECT_TRUE(XOF::New(kUnknownLength, Bytes(64, 1)).has_value());
}

}  // namespace
}  // namespace zelo::blake2x
