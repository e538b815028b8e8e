// Expected values from tools/oracle/ipa_constants.py (plain Python integers).
#include <random>

#include <gtest/gtest.h>

#include "crypto/ipa/banderwagon/banderwagon.h"
#include "crypto/ipa/ipa.h"

namespace zelo {
namespace {

using field::Limbs;

// MontMul must give a * b / 2^256 mod q. The expected value comes from GMP, using the inverse of
// 2^256 modulo q, so it shares no arithmetic with the code under test. Both fields run through the
// same body.
TEST(Field, MontMulMatchesBigIntegers) {
  // The fixed seed repeats the same values in each run, so a failure can be reproduced.
  std::mt19937_64 gen(7);
  for (const field::Modulus* m : {&fr::_modulus, &fp::Modulus}) {
    const big::Int q = field::Value(*m);
    const big::Int rInv = [&] {
      big::Int r = big::Int(1) << 256, inv;
      mpz_invert(inv.get_mpz_t(), r.get_mpz_t(), q.get_mpz_t());
      return inv;
    }();
    // The ends and the middle of the range come first, where a carry or the final subtraction is
    // likeliest to go wrong.
    std::vector<big::Int> values = {0, 1, q - 1, q - 2, (q - 1) / 2};
    for (int i = 0; i < 200; ++i) {
      Limbs l{gen(), gen(), gen(), gen()};
      // Four random limbs can exceed q; the round trip below compares with a itself, so a must be
      // reduced first.
      values.push_back(field::BigOf(l) % q);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const big::Int& a = values[i];
      // There are 205 values and 7 shares no factor with 205, so each value serves as b exactly
      // once. For i = 0 the pair is 0 and q - 2.
      const big::Int& b = values[(i * 7 + 3) % values.size()];
      const big::Int want = a * b * rInv % q;
      ASSERT_EQ(field::BigOf(field::MontMul(field::LimbsOf(a), field::LimbsOf(b), *m)), want) << a << " " << b;
      ASSERT_EQ(field::FromMont(field::ToMont(a, *m), *m), a);
    }
    const Limbs x = field::ToMont(big::Int(12345), *m);
    // Inverse takes and returns Montgomery form, so the product is the Montgomery form of 1 and
    // converts back to plain 1.
    EXPECT_EQ(field::FromMont(field::MontMul(x, field::Inverse(x, *m), *m), *m), 1);
  }
}

TEST(Fr, ConstantsAgainstPython) {
  EXPECT_EQ(fr::rSquare, (Limbs{0xdbb4f5d658db47cb, 0x40fa7ca27fecb938, 0xaa9e6daec0055cea, 0x0ae793ddb14aec7d}));
  EXPECT_EQ(field::BigOf(fr::_bLegendreExponentElement),
            big::Int("6554484396890773809930967563523245729654577946720285125893201653364843836400"));
  // With q - 1 = 32 * t and t odd, a shift by 5 gives t, and one more drops its low bit, leaving
  // (t - 1) / 2.
  EXPECT_EQ(field::BigOf(fr::_bSqrtExponentElement),
            big::Int("204827637402836681560342736360101429051705560835008910184162551667651369887"));
  EXPECT_EQ(ipa::maxEvalPointInsideDomain,
            (Limbs{0xde28fe600a0030b4, 0xdd686802b3ece9ee, 0x57c9e652d111ef37, 0x0c59041b7aa57a37}));
  // The Montgomery form of 1 is 2^256 mod q.
  EXPECT_EQ(fr::FromUint64(1),
            (Limbs{0x5817ca56bc48c0f8, 0x0383c7fc5f37dc74, 0x998c4fefecbc4ff8, 0x1824b159acc5056f}));
  EXPECT_EQ(mpz_sizeinbase(field::Value(fr::_modulus).get_mpz_t(), 2), static_cast<std::size_t>(fr::Bits));
  EXPECT_FALSE(fr::supportAdx);
}

TEST(Fp, SquareRootTablesAgainstPython) {
  const fp::SqrtTables& t = fp::Tables();
  EXPECT_EQ(t.sqrtPrecomp_PrimitiveDyadicRoots[0],
            (Limbs{0xb9b58d8c5f0e466a, 0x5b1b4c801819d7ec, 0x0af53ae352a31e64, 0x5bf3adda19e9b27b}));
  const Limbs root24{0xb4b87dd6a9d4956c, 0x6a51d0bcd1482f03, 0x7e8146f7e0dbcb1e, 0x21f4b238cccb85ae};
  EXPECT_EQ(t.sqrtPrecomp_PrimitiveDyadicRoots[24], root24);
  EXPECT_EQ(t.sqrtPrecomp_ReconstructionDyadicRoot, root24);
  // Entry 31 is -1 and its square, entry 32, is 1; together they show that the root's order is
  // exactly 2^32.
  EXPECT_EQ(fp::ToBig(t.sqrtPrecomp_PrimitiveDyadicRoots[31]), field::Value(fp::Modulus) - 1);
  EXPECT_EQ(fp::ToBig(t.sqrtPrecomp_PrimitiveDyadicRoots[32]), 1);
  // Entry 8 raised to the power 255, the last step of its block, so an error in an earlier
  // multiplication would show here.
  EXPECT_EQ(t.sqrtPrecomp_PrecomputedBlocks[1][255],
            (Limbs{0x47823ae71e01b3ec, 0xb2e7ccf191c321f1, 0x53de4e1674c3058c, 0x094db1ecac84045b}));
  EXPECT_EQ(t.sqrtPrecomp_PrecomputedBlocks[2][100],
            (Limbs{0x576b317a5f0c1fd1, 0x79f9a0f9d57f97e3, 0xa723a6e19a6b3284, 0x69c3138ef87b1937}));
  const Limbs one{0x00000001fffffffe, 0x5884b7fa00034802, 0x998c4fefecbc4ff5, 0x1824b159acc5056f};
  for (const auto& block : t.sqrtPrecomp_PrecomputedBlocks) EXPECT_EQ(block[0], one);
  // The first key is the low 16 bits of one, for i = 0. The second comes from root24, for i = 1,
  // hence 256 - 1 = 255. 0x0003 belongs to -1, the power 128, and 0x31b6 to the power 255, which
  // is stored as 1.
  const std::pair<std::uint16_t, int> dlog[] = {{0xfffe, 0}, {0x956c, 255}, {0x2336, 254}, {0x0003, 128}, {0x31b6, 1}};
  for (const auto& [key, value] : dlog) EXPECT_EQ(t.Dlog(key), value) << key;
  EXPECT_EQ(t.Dlog(0x0004), std::nullopt);
  // The whole table matches one computed at run time, and passes its checks.
  EXPECT_FALSE(fp::CheckSqrtTables(t));
  // The root is parsed by big::Int here instead of field::FromDecimal, so the comparison also
  // covers the compile-time decimal conversion.
  const fp::SqrtTables again = fp::ComputeSqrtTables(fp::FromBig(big::Int(std::string(fp::primitiveRootText))));
  EXPECT_EQ(again.sqrtPrecomp_PrecomputedBlocks, t.sqrtPrecomp_PrecomputedBlocks);
  EXPECT_EQ(again.sqrtPrecomp_dlogLUT, t.sqrtPrecomp_dlogLUT);
}

TEST(Fp, SelfCheckRefusesAWrongRoot) {
  // The square of the primitive root has order 2^31: its entry 31 is 1, not -1.
  const Limbs& root = fp::Tables().sqrtPrecomp_PrimitiveDyadicRoots[0];
  // Squaring the root shifts the table by one: the new entry 31 is the true entry 32.
  EXPECT_EQ(fp::CheckSqrtTables(fp::ComputeSqrtTables(fp::Mul(root, root))).Message(),
            "something is wrong with the dyadic roots of unity");
  fp::SqrtTables twice = fp::Tables();
  // Copying the key from the entry before keeps the equal keys adjacent, where the check looks.
  // The roots are untouched, so the first check still passes.
  twice.sqrtPrecomp_dlogLUT[7].first = twice.sqrtPrecomp_dlogLUT[6].first;
  EXPECT_EQ(fp::CheckSqrtTables(twice).Message(), "failed to store all appropriate roots of unity in a map");
  // A failed check would end the process, so returning from this call is the assertion.
  fp::Init();  // the real tables pass
}

TEST(Curve, ParametersIdentityAndGenerator) {
  const auto& c = bandersnatch::CurveParams;
  EXPECT_EQ(c.A, (Limbs{0xfffffff40000000c, 0xece3b023ffec4ff3, 0x66b620607396203f, 0x6f23d7e5f361df62}));
  // Scalars are reduced modulo the order of the group, so the two constants must agree.
  EXPECT_EQ(c.Order, fr::_modulus.q);
  EXPECT_EQ(c.Cofactor, 4);
  // The base point lies on the curve: a x^2 + y^2 = 1 + d x^2 y^2.
  const auto x2 = fp::Mul(c.Base.X, c.Base.X), y2 = fp::Mul(c.Base.Y, c.Base.Y);
  const big::Int q = field::Value(fp::Modulus);
  // ToBig leaves Montgomery form, so the plain 1 in the equation can be added directly. A sum of
  // two reduced values can pass q, hence the final reduction.
  const big::Int lhs = (fp::ToBig(fp::Mul(c.A, x2)) + fp::ToBig(y2)) % q;
  const big::Int rhs = (1 + fp::ToBig(fp::Mul(c.D, fp::Mul(x2, y2)))) % q;
  EXPECT_EQ(lhs, rhs);

  EXPECT_EQ(fp::ToBig(bandersnatch::Identity.X), 0);
  EXPECT_EQ(fp::ToBig(bandersnatch::Identity.Y), 1);
  EXPECT_EQ(bandersnatch::IdentityExt.T, Limbs{});
  const auto& g = banderwagon::Generator;
  EXPECT_EQ(g.X, c.Base.X);
  EXPECT_EQ(fp::ToBig(g.Z), 1);
  EXPECT_EQ(banderwagon::Identity, bandersnatch::Identity);
  // T = X * Y / Z, with Z = 1 and with the point scaled by Z = 3.
  EXPECT_EQ(bandersnatch::PointExtendedFromProj(g).T,
            (Limbs{0x5a92e8f697adb6b9, 0xf1388d4606b14609, 0x101c783640a64516, 0x1e9ae7073cc7a9fc}));
  const auto three = fp::FromBig(3);
  const bandersnatch::PointProj scaled{fp::Mul(g.X, three), fp::Mul(g.Y, three), three};
  // With all three coordinates tripled the quotient is 3X * 3Y / 3 = 3XY, three times the value
  // for Z = 1. Leaving out the division would give nine times.
  EXPECT_EQ(bandersnatch::PointExtendedFromProj(scaled).T, fp::Mul(bandersnatch::PointExtendedFromProj(g).T, three));
}

}  // namespace
}  // namespace zelo
