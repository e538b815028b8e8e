#include "precompile/inference/model.h"

#include <cmath>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelo::inference {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Tokens = std::vector<std::uint32_t>;

// The model's definition: every new token by a full forward pass over the whole
// sequence so far.
Tokens Reference(const Model& m, const Tokens& prompt, std::uint32_t nNew) {
  Tokens seq = prompt;
  for (std::uint32_t i = 0; i < nNew; ++i) seq.push_back(m.step(seq));
  return seq;
}

Tokens Pattern(std::size_t n, std::uint32_t mul, std::uint32_t add) {
  Tokens t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint32_t>((mul * i + add) % 48);
  return t;
}

std::vector<std::int8_t> Head(const std::vector<std::int8_t>& v, std::size_t n) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(FixtureModel, WeightStream) {
  const Model m = fixtureModel();
  EXPECT_EQ(m.Cfg.Vocab, 48u);
  EXPECT_EQ(m.Cfg.Dim, 32u);
  EXPECT_EQ(m.Cfg.Hidden, 64u);
  EXPECT_EQ(m.Cfg.NLayers, 2u);
  EXPECT_EQ(m.Cfg.GemmShift, 9);
  EXPECT_EQ(m.Cfg.GemmShiftH, 9);
  EXPECT_EQ(m.Cfg.LmShift, 9);
  EXPECT_EQ(m.Cfg.RmsMult, 5);
  EXPECT_EQ(m.Cfg.RmsEps, 16);
  EXPECT_EQ(m.Cfg.QkShift, 9);
  EXPECT_EQ(m.Cfg.OvShift, 7);
  EXPECT_EQ(m.Cfg.SwigluShift, 6);

  const Weights& w = m.W;
  const std::size_t sizes[] = {w.Embed.size(), w.Rms1.size(), w.Wq.size(),    w.Wk.size(),
                               w.Wv.size(),    w.Wo.size(),   w.Rms2.size(),  w.Wgate.size(),
                               w.Wup.size(),   w.Wdown.size(), w.Rmsf.size(), w.Wlm.size()};
  EXPECT_THAT(sizes, ElementsAre(1536, 64, 2048, 2048, 2048, 2048, 64, 4096, 4096, 4096, 32, 1536));
  EXPECT_EQ(std::accumulate(std::begin(sizes), std::end(sizes), std::size_t{0}), 23712u);

  EXPECT_THAT(Head(w.Embed, 8), ElementsAre(-41, 14, 127, -94, -34, 12, -71, -96));
  EXPECT_THAT(Head(w.Rms1, 4), ElementsAre(102, -5, 43, 30));
  // The stream's bytes 23709 to 23712, from tools/oracle/inference_model.py.
  EXPECT_THAT(std::vector<std::int8_t>(w.Wlm.end() - 4, w.Wlm.end()), ElementsAre(-110, 14, -25, -40));
}

TEST(Tables, FollowTheirRules) {
  for (int i = 0; i < 256; ++i) {
    const long double e = 65536.0L * std::exp2(-i / 16.0L);
    const long double x = i - 128;
    const long double s = x / (1 + std::exp(-x / 16));
    EXPECT_EQ(expLUT[i], std::lround(e)) << i;
    EXPECT_EQ(siluLUT[i], std::lround(s)) << i;
  }
  EXPECT_THAT(std::vector(expLUT.begin(), expLUT.begin() + 4), ElementsAre(65536, 62757, 60097, 57549));
  EXPECT_EQ(expLUT[16], 32768);
  EXPECT_EQ(expLUT[32], 16384);
  EXPECT_EQ(expLUT[128], 256);
  EXPECT_EQ(expLUT[246], 2);
  for (int i = 247; i < 256; ++i) EXPECT_EQ(expLUT[i], 1) << i;

  for (int i = 0; i <= 46; ++i) EXPECT_EQ(siluLUT[i], 0) << i;
  EXPECT_EQ(siluLUT[47], -1);
  EXPECT_EQ(*std::min_element(siluLUT.begin(), siluLUT.end()), -4);
  EXPECT_EQ(std::find(siluLUT.begin(), siluLUT.end(), -4) - siluLUT.begin(), 93);
  const std::pair<int, int> points[] = {{127, 0}, {128, 0}, {129, 1}, {144, 12}, {160, 28}, {192, 63}, {255, 127}};
  for (auto [i, want] : points) EXPECT_EQ(siluLUT[i], want) << i;
}

TEST(Kernels, GemmSaturatesAndShiftsArithmetically) {
  struct Case {
    std::int8_t a, b;
    std::int32_t bias;
    std::int8_t want;
  };
  // k = 4 products of a*b plus the bias, shifted right by 2.
  const Case cases[] = {
      {127, 127, 0, 127},     // 64516 >> 2 saturates high
      {-128, 127, 0, -128},   // saturates low
      {1, 1, 0, 1},           // 4 >> 2
      {0, 0, -1, -1},         // -1 >> 2 stays -1: sign-propagating, not toward zero
      {-1, 1, 0, -1},         // -4 >> 2
      {-1, 1, -1, -2},        // -5 >> 2 rounds down
      {3, 5, 100, 40},        // (60 + 100) >> 2
  };
  for (const auto& c : cases) {
    const std::vector<std::int8_t> a(4, c.a), bt(4, c.b);
    const std::vector<std::int32_t> bias{c.bias};
    std::vector<std::int8_t> out(1);
    gemmI8(a, bt, bias, out, 1, 1, 4, 2);
    EXPECT_EQ(out[0], c.want) << int{c.a} << " " << int{c.b} << " " << c.bias;
  }

  // Output-major layout: c[i][j] = a row i . bt row j.
  const std::vector<std::int8_t> a{1, 2, 3, 4}, bt{1, 0, 0, 1, 2, 2};  // a: 2x2, bt: 3x2
  std::vector<std::int8_t> c(6);
  gemmI8(a, bt, std::vector<std::int32_t>{0, 0, 1}, c, 2, 3, 2, 0);
  EXPECT_THAT(c, ElementsAre(1, 2, 7, 3, 4, 15));
}

TEST(Kernels, RmsNorm) {
  struct Case {
    std::vector<std::int8_t> x, w, want;
  };
  const Case cases[] = {
      {std::vector<std::int8_t>(32, 0), std::vector<std::int8_t>(32, 127), std::vector<std::int8_t>(32, 0)},
      // 50 + 16 = 66, r = 8: 15/8 = 1, 20/8 = 2, -15/8 = -1 (toward zero), 127*-20/8 saturates
      {{3, 4, -3, -4}, {1, 1, 1, 127}, {1, 2, -1, -128}},
      // 127^2 * 4 + 16 = 64532, r = 254: 127*127*5/254 = 317 saturates, -128 low
      {{127, 127, 127, -127}, {1, 127, -127, 127}, {2, 127, -128, -128}},
  };
  for (const auto& c : cases) {
    std::vector<std::int8_t> out(c.x.size());
    rmsnormI8(c.x, c.w, out, c.x.size(), 5, 16);
    EXPECT_EQ(out, c.want);
  }
}

TEST(Kernels, Attention) {
  // A single row attends only to itself with p = 127: out = sat8(v * 127 >> 7).
  const std::vector<std::int8_t> q{10, -20}, k{30, 40}, v{-128, 100};
  std::vector<std::int8_t> out(2);
  attentionI8(q, k, v, expLUT, out, 1, 2, 9, 7, true);
  EXPECT_THAT(out, ElementsAre(-127, 99));  // -16256 >> 7, 12700 >> 7

  // Two rows, d = 1. Row 0 sees itself only; row 1 scores row 0 at
  // sat8(100*100 >> 9) = 19 and itself at 0, weights 65536 and expLUT[19] = 28774,
  // p = (127*w + 47155) / 94310 = 88 and 39.
  const std::vector<std::int8_t> q2{0, 100}, k2{100, 0}, v2{64, -64};
  std::vector<std::int8_t> causal(2), full(2);
  attentionI8(q2, k2, v2, expLUT, causal, 2, 1, 9, 7, true);
  EXPECT_THAT(causal, ElementsAre(63, 24));  // 64*127 >> 7; (64*88 - 64*39) >> 7
  // Without the mask row 0 also sees row 1; both its scores are 0: p = 64 each.
  attentionI8(q2, k2, v2, expLUT, full, 2, 1, 9, 7, false);
  EXPECT_THAT(full, ElementsAre(0, 24));
}

TEST(Predict, TiesGoToTheLowerToken) {
  Model m = fixtureModel();
  std::fill(m.W.Rmsf.begin(), m.W.Rmsf.end(), 127);  // normalised row: all 112
  std::fill(m.W.Wlm.begin(), m.W.Wlm.end(), 0);
  const std::vector<std::int8_t> row(32, 10);
  EXPECT_EQ(m.predict(row), 0u) << "all logits equal";
  for (std::uint32_t t : {9u, 5u, 30u}) std::fill_n(m.W.Wlm.begin() + t * 32, 32, 100);
  EXPECT_EQ(m.predict(row), 5u);
}

TEST(Generate, MatchesIndependentReference) {
  // Sequences from tools/oracle/inference_model.py, a plain-integer Python model.
  struct Case {
    Tokens prompt;
    std::uint32_t nNew;
    Tokens want;
  };
  Tokens longPrompt = Pattern(40, 7, 3);
  Tokens longWant = longPrompt;
  longWant.insert(longWant.end(), 12, 36);
  const Case cases[] = {
      {{1, 7, 13, 2}, 10, {1, 7, 13, 2, 4, 28, 21, 17, 2, 19, 43, 35, 36, 15}},
      {{0}, 6, {0, 32, 12, 32, 12, 32, 12}},
      {{47, 47, 47}, 5, {47, 47, 47, 14, 8, 6, 6, 6}},
      {longPrompt, 12, longWant},
      {{5, 6}, 0, {5, 6}},
  };
  const Model m = fixtureModel();
  for (const auto& c : cases) {
    EXPECT_EQ(m.Generate(c.prompt, c.nNew), c.want);
    EXPECT_EQ(Reference(m, c.prompt, c.nNew), c.want);
  }
}

TEST(Generate, IncrementalEqualsFullRecomputation) {
  const Model m = fixtureModel();
  const std::pair<Tokens, std::uint32_t> cases[] = {
      {{9}, 64},                     // one-token prompt, most new tokens
      {Pattern(17, 5, 1), 33},
      {Pattern(253, 11, 2), 3},      // the longest sequence: 256 tokens
      {Pattern(255, 13, 0), 1},
  };
  for (const auto& [prompt, nNew] : cases) {
    const Tokens got = m.Generate(prompt, nNew);
    ASSERT_EQ(got.size(), prompt.size() + nNew);
    EXPECT_EQ(got, Reference(m, prompt, nNew)) << prompt.size() << "+" << nNew;
    EXPECT_EQ(m.Generate(prompt, nNew), got) << "not deterministic";
  }
}

TEST(Generate, OneForwardPassReproducesEveryGeneratedToken) {
  // The largest call: a 192-token prompt and 64 new tokens. Causal attention makes
  // residual row p depend on tokens 0..p only, so the greedy choice at each row of
  // one pass over the final sequence must be the token generated after it.
  const Model m = fixtureModel();
  const Tokens prompt = Pattern(192, 29, 4);
  const Tokens seq = m.Generate(prompt, 64);
  ASSERT_EQ(seq.size(), 256u);
  const std::vector<std::int8_t> x = m.forward(seq);
  for (std::size_t p = prompt.size() - 1; p + 1 < seq.size(); ++p) {
    EXPECT_EQ(m.predict(std::span(x).subspan(p * 32, 32)), seq[p + 1]) << "position " << p;
  }
  for (std::uint32_t t : seq) EXPECT_LT(t, 48u);
}

}  // namespace
}  // namespace zelo::inference
