/*
 * Checks the blob writer and reader against each other and against fixed positions in the layout.
 * RandomParts builds a signature and key from a seed, nimbrelSerialize turns them into bytes, and
 * Word picks single coefficients out of those bytes by polynomial number. The numbers follow the
 * blob's order: c is 0, z 1 to 7, Delta 8 to 15, A 16 to 71 and bTilde 72 to 79. The remaining
 * tests feed in oversized words, truncated data and wrongly shaped parts.
 */
#include "nimbrel/blob/blob.h"

#include <random>

#include <gtest/gtest.h>

#include "nimbrel/utils/poly.h"

namespace zelo::nimbrel::blob {
namespace {

// Built once and shared by the tests, so RoundTrip can compare key2.Params with it as the same
// pointer.
const std::shared_ptr<const threshold::Params>& Params() {
  static const auto params = threshold::NewParams().value();
  return params;
}

// Coefficient i of polynomial number poly, most significant byte first. Word(blob, 1, 2) reads
// bytes 2064 to 2071, the third coefficient of z[0].
std::uint64_t Word(ByteView blob, std::size_t poly, std::size_t i) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k) v = v << 8 | blob[poly * 2048 + 8 * i + k];
  return v;
}

// Only row 0 is filled, which suits rings of one modulus. Values stay below q because the reader
// returns reduced words, and an unreduced one would not compare equal after a round trip.
void Fill(std::mt19937_64& rng, ring::Poly& p, std::uint64_t q) {
  for (std::uint64_t& x : p.Coeffs[0]) x = rng() % q;
}

// A signature and key of the blob's shape with coefficients drawn below each ring's
// modulus (c, z and A standing for NTT and Montgomery forms).
std::pair<threshold::Signature, threshold::GroupKey> RandomParts(std::uint64_t seed) {
  // The same seed gives the same parts, so a test can start again from an identical signature and
  // key.
  std::mt19937_64 rng(seed);
  const auto& params = Params();
  const ring::Ring &R = *params->R, &RNu = *params->RNu, &RXi = *params->RXi;
  threshold::Signature sig{R.NewPoly(), utils::InitializeVector(R, 7), utils::InitializeVector(RNu, 8)};
  threshold::GroupKey key{utils::InitializeMatrix(R, 8, 7), utils::InitializeVector(RXi, 8), params};
  Fill(rng, sig.C, sign::Q);
  for (auto& p : sig.Z) Fill(rng, p, sign::Q);
  for (auto& p : sig.Delta) Fill(rng, p, sign::QNu);
  for (auto& row : key.A)
    for (auto& p : row) Fill(rng, p, sign::Q);
  for (auto& p : key.BTilde) Fill(rng, p, sign::QXi);
  return {std::move(sig), std::move(key)};
}

TEST(Blob, LayoutConstants) {
  EXPECT_EQ(PolyCount, 80u);
  EXPECT_EQ(Size, 163'840u);
  EXPECT_EQ(PolyBytes, 2048u);
}

// Written and read back, every polynomial is the one written; Delta and bTilde sit
// in the blob as held, c, z and A in coefficient form.
TEST(Blob, RoundTrip) {
  for (std::uint64_t seed : {1, 2, 3}) {
    const auto [sig, key] = RandomParts(seed);
    auto blob = nimbrelSerialize(*Params(), sig, key);
    ASSERT_TRUE(blob) << blob.error().Message();
    ASSERT_EQ(blob->size(), Size);
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(Word(*blob, 8 + i, 0), sig.Delta[i].Coeffs[0][0]);
      EXPECT_EQ(Word(*blob, 8 + i, 255), sig.Delta[i].Coeffs[0][255]);
      EXPECT_EQ(Word(*blob, 72 + i, 17), key.BTilde[i].Coeffs[0][17]);
    }
    const ring::Ring& R = *Params()->R;
    ring::Poly a = R.NewPoly();
    R.IMForm(key.A[2][5], a);
    R.INTT(a, a);
    // A starts at polynomial 16 and has 7 columns, so A[2][5] is polynomial 16 + 14 + 5 = 35.
    EXPECT_EQ(Word(*blob, 16 + 2 * 7 + 5, 9), a.Coeffs[0][9]) << "A row by row, in coefficient form";

    Bytes longer = *blob;
    longer.resize(Size + 5, 0xee);  // bytes after the blob are ignored
    auto back = deserializeSignature(Params(), longer);
    ASSERT_TRUE(back) << back.error().Message();
    const auto& [sig2, key2] = *back;
    EXPECT_TRUE(sig2.C.Equal(sig.C));
    EXPECT_TRUE(sig2.Z.Equal(sig.Z));
    EXPECT_TRUE(sig2.Delta.Equal(sig.Delta));
    EXPECT_TRUE(key2.A.Equal(key.A));
    EXPECT_TRUE(key2.BTilde.Equal(key.BTilde));
    EXPECT_EQ(key2.Params, Params());
    EXPECT_EQ(nimbrelSerialize(*Params(), sig2, key2).value(), *blob);
  }
}

// Words are reduced below their ring's modulus on both sides: the 2^18 that rounding
// can leave in bTilde goes out as 0, and a word above the modulus reads as its
// residue.
TEST(Blob, WordsAreReducedBothWays) {
  auto [sig, key] = RandomParts(4);
  key.BTilde[3].Coeffs[0][7] = sign::QXi;
  sig.Delta[0].Coeffs[0][0] = sign::QNu + 5;
  Bytes blob = nimbrelSerialize(*Params(), sig, key).value();
  EXPECT_EQ(Word(blob, 72 + 3, 7), 0u);
  EXPECT_EQ(Word(blob, 8, 0), 5u);
  // Polynomial 9 is Delta[1], since Delta starts at 8. With a modulus of 2^19 the all-ones word
  // must read back as 524,287.
  for (std::size_t k = 0; k < 8; ++k) blob[9 * 2048 + 8 * 4 + k] = 0xff;  // Delta[1][4] = 2^64 - 1
  auto back = deserializeSignature(Params(), blob);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first.Delta[1].Coeffs[0][4], ~std::uint64_t{0} % sign::QNu);
}

TEST(Blob, ShortDataNamesThePolynomialAndCoefficient) {
  const auto [sig, key] = RandomParts(5);
  const Bytes blob = nimbrelSerialize(*Params(), sig, key).value();
  struct Case {
    std::size_t size;
    const char* want;
  };
  // The reader divides the bytes left by 8 to name the coefficient. In the third case 8,331 bytes
  // hold four whole polynomials (c, z[0] to z[2]) and 139 bytes of z[3], and 139 / 8 gives 17. The
  // fifth case ends exactly between two polynomials, so the next one fails at coefficient 0.
  const Case cases[] = {
      {0, "deserialize c: failed to read coefficient 0: EOF"},
      {7, "deserialize c: failed to read coefficient 0: EOF"},
      {2048 * 4 + 8 * 17 + 3, "deserialize z[3]: failed to read coefficient 17: EOF"},
      {2048 * 15 + 8, "deserialize Delta[7]: failed to read coefficient 1: EOF"},
      {2048 * (16 + 2 * 7 + 5), "deserialize A[2][5]: failed to read coefficient 0: EOF"},
      {Size - 1, "deserialize bTilde[7]: failed to read coefficient 255: EOF"},
  };
  for (const Case& c : cases) {
    auto back = deserializeSignature(Params(), ByteView(blob).first(c.size));
    ASSERT_FALSE(back) << c.size;
    EXPECT_EQ(back.error().Message(), c.want);
    EXPECT_TRUE(errors::Is(back.error(), errors::ErrEOF));
  }
}

TEST(Blob, WriterRefusesAnotherShape) {
  auto [sig, key] = RandomParts(6);
  sig.Z.pop_back();
  EXPECT_FALSE(nimbrelSerialize(*Params(), sig, key));
  auto [sig2, key2] = RandomParts(6);
  // A keeps its 8 rows and only the last one is short, so the check has to look at each row's
  // length.
  key2.A[7].pop_back();
  EXPECT_FALSE(nimbrelSerialize(*Params(), sig2, key2));
  auto [sig3, key3] = RandomParts(6);
  // One polynomial too many is refused just as one too few is.
  key3.BTilde.push_back(key3.BTilde[0]);
  EXPECT_FALSE(nimbrelSerialize(*Params(), sig3, key3));
}

}  // namespace
}  // namespace zelo::nimbrel::blob
