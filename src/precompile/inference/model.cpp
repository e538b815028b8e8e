/*
 * Builds the model's weights and runs it in two ways that must agree. Generate moves one position
 * at a time through the layers and keeps keys and values for later positions; forward sends a
 * whole sequence through at once, and step predicts from its last row. Both use LayerPass, whose
 * buffers are overwritten in each layer, so the order is fixed: Project, then attention from q()
 * into attn(), then Finish. Since the two paths share the integer kernels, a change to rounding or
 * saturation in one of those changes the generated tokens on both.
 */
#include "precompile/inference/model.h"

#include <algorithm>
#include <type_traits>

#include "errors/error.h"

namespace zelo::inference {

// Index 0, the best score of a row, weighs 65536, and each 16 steps down halve that. The smallest
// entry is 1, not 0, so even the most distant score keeps some weight before normalisation.
const std::array<std::int32_t, 256> expLUT = {
    65536, 62757, 60097, 57549, 55109, 52773, 50535, 48393, 46341, 44376, 42495, 40693, 38968, 37316, 35734, 34219,
    32768, 31379, 30048, 28774, 27554, 26386, 25268, 24196, 23170, 22188, 21247, 20347, 19484, 18658, 17867, 17109,
    16384, 15689, 15024, 14387, 13777, 13193, 12634, 12098, 11585, 11094, 10624, 10173, 9742,  9329,  8933,  8555,
    8192,  7845,  7512,  7194,  6889,  6597,  6317,  6049,  5793,  5547,  5312,  5087,  4871,  4664,  4467,  4277,
    4096,  3922,  3756,  3597,  3444,  3298,  3158,  3025,  2896,  2774,  2656,  2543,  2435,  2332,  2233,  2139,
    2048,  1961,  1878,  1798,  1722,  1649,  1579,  1512,  1448,  1387,  1328,  1272,  1218,  1166,  1117,  1069,
    1024,  981,   939,   899,   861,   825,   790,   756,   724,   693,   664,   636,   609,   583,   558,   535,
    512,   490,   470,   450,   431,   412,   395,   378,   362,   347,   332,   318,   304,   292,   279,   267,
    256,   245,   235,   225,   215,   206,   197,   189,   181,   173,   166,   159,   152,   146,   140,   134,
    128,   123,   117,   112,   108,   103,   99,    95,    91,    87,    83,    79,    76,    73,    70,    67,
    64,    61,    59,    56,    54,    52,    49,    47,    45,    43,    41,    40,    38,    36,    35,    33,
    32,    31,    29,    28,    27,    26,    25,    24,    23,    22,    21,    20,    19,    18,    17,    17,
    16,    15,    15,    14,    13,    13,    12,    12,    11,    11,    10,    10,    10,    9,     9,     8,
    8,     8,     7,     7,     7,     6,     6,     6,     6,     5,     5,     5,     5,     5,     4,     4,
    4,     4,     4,     4,     3,     3,     3,     3,     3,     3,     3,     2,     2,     2,     2,     2,
    2,     2,     2,     2,     2,     2,     2,     1,     1,     1,     1,     1,     1,     1,     1,     1,
};

// An int8 value of 16 sits at index 144 and gives 12. Entries stay within -4 .. 127, so a product
// with another int8 easily fits 32 bits.
const std::array<std::int32_t, 256> siluLUT = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,                    //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,                    //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  -1,                   //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,                   //
    -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,                   //
    -2, -2, -2, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -4, -4, -4,                   //
    -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4,                   //
    -4, -4, -4, -4, -4, -4, -3, -3, -3, -3, -2, -2, -2, -1, -1, 0,                    //
    0,  1,  1,  2,  2,  3,  4,  4,  5,  6,  7,  7,  8,  9,  10, 11,                   //
    12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,                   //
    28, 29, 30, 31, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 45,                   //
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 58, 59, 60, 61, 62,                   //
    63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78,                   //
    79, 80, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,                   //
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,       //
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,  //
};

namespace {

using I8 = std::int8_t;
using Span8 = std::span<I8>;
using View8 = std::span<const I8>;

// The four sizes also decide how many bytes each weight array draws from the generator, so
// changing one of them shifts the weights drawn afterwards.
constexpr ModelConfig kFixtureConfig = {
    .Vocab = 48,
    .Dim = 32,
    .Hidden = 64,
    .NLayers = 2,
    .GemmShift = 9,
    .GemmShiftH = 9,
    .LmShift = 9,
    .RmsMult = 5,
    .RmsEps = 16,
    .QkShift = 9,
    .OvShift = 7,
    .SwigluShift = 6,
};

constexpr std::uint64_t kSeed = 0x70e711a0beef1235;
constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2d;
constexpr std::uint64_t kIncrement = 0x14057b7ef767814f;

// Clamps before narrowing, so 300 becomes 127 instead of wrapping to 44. The 64-bit parameter
// takes the kernels' 32-bit and 64-bit results without loss.
inline I8 sat8(std::int64_t v) { return static_cast<I8>(std::clamp<std::int64_t>(v, -128, 127)); }

// Runs f with the row width n as a compile-time constant for the model's widths
// (32 and 64), so that its loops have a fixed length the compiler vectorises;
// other widths run with n itself.
template <class F>
auto WithWidth(std::size_t n, F&& f) {
  // The return type is deduced from all three branches, so f must return the same type for a
  // constant width as for a plain size.
  switch (n) {
    case 32: return f(std::integral_constant<std::size_t, 32>{});
    case 64: return f(std::integral_constant<std::size_t, 64>{});
    default: return f(n);
  }
}

// The dot product of two int8 rows of n values in 32 bits.
std::int32_t Dot(const I8* a, const I8* b, std::size_t n) {
  return WithWidth(n, [a, b](auto width) {
    // One product is at most 128 * 128 = 16384 in size, so 64 of them reach 1048576 and the sum
    // stays far inside 32 bits.
    std::int32_t acc = 0;
    for (std::size_t l = 0; l < width; ++l) acc += std::int32_t{a[l]} * std::int32_t{b[l]};
    return acc;
  });
}

// floor(sqrt(v)), bit by bit.
std::int64_t isqrt(std::int64_t v) {
  // Starts at the highest power of four that fits and drops to the largest one not above v. For v
  // = 0 bit ends at 0 and the result is 0. v must not be negative, or this search would not end.
  std::int64_t bit = std::int64_t{1} << 62;
  while (bit > v) bit >>= 2;
  std::int64_t r = 0;
  while (bit != 0) {
    // For v = 66, bit 64 is taken, leaving v = 2 and r = 64; bits 16, 4 and 1 do not fit and halve
    // r to 32, 16 and 8, the result.
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// The work of one layer around attention, for a batch of rows of the residual
// stream. The full pass runs it over the whole sequence, generation over one row.
class LayerPass {
 public:
  // The buffers are sized from d_ and h_, which works because those members are declared, and so
  // initialised, before the vectors.
  LayerPass(const Model& model, std::size_t rows)
      : m_(model),
        rows_(rows),
        d_(model.Cfg.Dim),
        h_(model.Cfg.Hidden),
        zb_(std::max(model.Cfg.Hidden, model.Cfg.Vocab), 0),
        norm_(rows * d_),
        q_(rows * d_),
        attn_(rows * d_),
        add_(rows * d_),
        gate_(rows * h_),
        up_(rows * h_),
        act_(rows * h_) {}

  // q() is filled by Project, while attn() is for the caller to fill before Finish. The buffers
  // are not resized after construction, so these views hold as long as the pass does.
  Span8 q() { return q_; }
  Span8 attn() { return attn_; }

  // Layer L's query, key and value rows for the residual rows x.
  void Project(std::size_t L, View8 x, Span8 k, Span8 v) {
    const ModelConfig& c = m_.Cfg;
    // All three projections read this one normalised copy. x itself stays unchanged, because
    // Finish adds to it. Keys and values go to the caller's storage so that they can outlive the
    // layer.
    Normalize(x, Block(m_.W.Rms1, L, d_));
    gemmI8(norm_, Block(m_.W.Wq, L, d_ * d_), zb_, q_, rows_, d_, d_, c.GemmShift);
    gemmI8(norm_, Block(m_.W.Wk, L, d_ * d_), zb_, k, rows_, d_, d_, c.GemmShift);
    gemmI8(norm_, Block(m_.W.Wv, L, d_ * d_), zb_, v, rows_, d_, d_, c.GemmShift);
  }

  // The rest of layer L once attn() holds the attention rows: output projection
  // and feed-forward block, each added to the residual rows x.
  void Finish(std::size_t L, Span8 x) {
    const ModelConfig& c = m_.Cfg;
    gemmI8(attn_, Block(m_.W.Wo, L, d_ * d_), zb_, add_, rows_, d_, d_, c.GemmShift);
    // Must come before the next Normalize: the feed-forward block works on the residual rows with
    // attention already added, and add_ is reused for its own result.
    Accumulate(x);
    Normalize(x, Block(m_.W.Rms2, L, d_));
    gemmI8(norm_, Block(m_.W.Wgate, L, h_ * d_), zb_, gate_, rows_, h_, d_, c.GemmShift);
    gemmI8(norm_, Block(m_.W.Wup, L, h_ * d_), zb_, up_, rows_, h_, d_, c.GemmShift);
    for (std::size_t i = 0; i < act_.size(); ++i) {
      // Adding 128 maps the gate's -128 .. 127 onto table indices 0 .. 255. A gate of 16 and an up
      // value of 50 give 12 * 50 = 600, and 600 >> 6 = 9.
      act_[i] = sat8((siluLUT[gate_[i] + 128] * std::int32_t{up_[i]}) >> c.SwigluShift);
    }
    gemmI8(act_, Block(m_.W.Wdown, L, d_ * h_), zb_, add_, rows_, d_, h_, c.GemmShiftH);
    Accumulate(x);
  }

 private:
  static View8 Block(const std::vector<I8>& w, std::size_t layer, std::size_t size) {
    // A view into the weights, not a copy. With 32 values per layer, layer 1 covers elements 32 ..
    // 63.
    return View8(w).subspan(layer * size, size);
  }

  void Normalize(View8 x, View8 w) {
    for (std::size_t r = 0; r < rows_; ++r) {
      rmsnormI8(x.subspan(r * d_, d_), w, Span8(norm_).subspan(r * d_, d_), d_, m_.Cfg.RmsMult, m_.Cfg.RmsEps);
    }
  }

  void Accumulate(Span8 x) {
    // Clips instead of wrapping: 100 + 50 gives 127. What is clipped here is lost to later steps,
    // so the two additions of a layer cannot be merged into one.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = sat8(std::int32_t{x[i]} + add_[i]);
  }

  // A reference, so the model must outlive the pass.
  const Model& m_;
  std::size_t rows_, d_, h_;
  // All-zero bias for the products, which read one entry per output column.
  std::vector<std::int32_t> zb_;
  // Scratch rows reused for each layer: gate_, up_ and act_ are h_ wide, the others d_ wide.
  std::vector<I8> norm_, q_, attn_, add_, gate_, up_, act_;
};

void CheckSequence(const ModelConfig& cfg, std::span<const std::uint32_t> tokens) {
  // Without a token there is no last row to predict from, and an id of Vocab or more would index
  // past the end of Embed.
  if (tokens.empty()) errors::Stop("inference: empty token sequence");
  for (std::uint32_t t : tokens) {
    if (t >= cfg.Vocab) errors::Stop(fmt::format("inference: token {} out of vocab {}", t, cfg.Vocab));
  }
}

}  // namespace

Model fixtureModel() {
  const ModelConfig& c = kFixtureConfig;
  std::uint64_t s = kSeed;
  // s is captured by reference, so each array continues the stream where the one before it
  // stopped.
  auto fill = [&s](std::size_t n) {
    std::vector<I8> out(n);
    for (I8& b : out) {
      s = s * kMultiplier + kIncrement;
      // Takes bits 32 to 39 of the state and moves 0 .. 255 to -128 .. 127; byte 87 becomes -41.
      b = static_cast<I8>(static_cast<int>((s >> 32) & 0xff) - 128);
    }
    return out;
  };
  const std::size_t d = c.Dim, h = c.Hidden, layers = c.NLayers, vocab = c.Vocab;
  Model m{.Cfg = c, .W = {}};
  // Designated order: the stream fills the arrays in declaration order.
  m.W.Embed = fill(vocab * d);
  m.W.Rms1 = fill(layers * d);
  m.W.Wq = fill(layers * d * d);
  m.W.Wk = fill(layers * d * d);
  m.W.Wv = fill(layers * d * d);
  m.W.Wo = fill(layers * d * d);
  m.W.Rms2 = fill(layers * d);
  m.W.Wgate = fill(layers * h * d);
  m.W.Wup = fill(layers * h * d);
  m.W.Wdown = fill(layers * d * h);
  m.W.Rmsf = fill(d);
  m.W.Wlm = fill(vocab * d);
  return m;
}

void gemmI8(std::span<const I8> a, std::span<const I8> bt, std::span<const std::int32_t> bias, std::span<I8> c,
            std::size_t m, std::size_t n, std::size_t k, int shift) {
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // The right shift rounds toward minus infinity, so -5 >> 2 is -2, where a division would
      // give -1. c must not overlap a or bt, which are still being read while c is written.
      c[i * n + j] = sat8((bias[j] + Dot(a.data() + i * k, bt.data() + j * k, k)) >> shift);
    }
  }
}

void rmsnormI8(std::span<const I8> x, std::span<const I8> w, std::span<I8> out, std::size_t d, std::int32_t mult,
               std::int32_t eps) {
  std::int64_t ss = 0;
  for (std::size_t i = 0; i < d; ++i) ss += std::int64_t{x[i]} * x[i];
  // The lower bound of 1 rules out a division by zero when both the row and eps are zero.
  const std::int64_t denom = std::max<std::int64_t>(isqrt(ss + eps), 1);
  // Multiplies before dividing to keep precision. The division truncates toward zero, unlike the
  // shifts elsewhere: with weight 1, mult 5 and denom 8, x = 3 gives 15 / 8 = 1 and x = -3 gives
  // -1.
  for (std::size_t i = 0; i < d; ++i) out[i] = sat8(std::int64_t{w[i]} * x[i] * mult / denom);
}

void attendRowI8(std::span<const I8> q, std::span<const I8> k, std::span<const I8> v,
                 const std::array<std::int32_t, 256>& lut, std::span<I8> out, std::size_t n, std::size_t d,
                 int qkShift, int ovShift) {
  std::vector<std::int32_t> w(n);  // scores, then weights, then probabilities
  // The lowest value sat8 can return, so any score can replace it. The maximum has to be complete
  // before the next loop measures distances from it.
  std::int32_t mx = -128;
  for (std::size_t j = 0; j < n; ++j) {
    w[j] = sat8(Dot(q.data(), k.data() + j * d, d) >> qkShift);
    mx = std::max(mx, w[j]);
  }
  std::int64_t sum = 0;
  for (std::size_t j = 0; j < n; ++j) {
    // Scores lie in -128 .. 127, so the distance is 0 .. 255 and stays inside the table. Only
    // distance counts: a score 19 below the best weighs 28774 with expLUT.
    w[j] = lut[std::min(mx - w[j], 255)];
    sum += w[j];
  }
  // Cannot happen with expLUT and n of at least 1, as the best score alone adds 65536; it protects
  // the division for other tables.
  if (sum == 0) sum = 1;
  // Scales the weights to a total of about 127, rounding to nearest. Weights 65536 and 28774
  // become 88 and 39; two equal weights become 64 each, so the total can also be 128.
  for (std::size_t j = 0; j < n; ++j) w[j] = static_cast<std::int32_t>((127 * std::int64_t{w[j]} + sum / 2) / sum);

  WithWidth(d, [&](auto width) {
    // A local accumulator: writes to it cannot alias the int8 rows.
    constexpr std::size_t kLocal = 64;
    std::array<std::int32_t, kLocal> local{};
    // Stays empty, without an allocation, for widths up to 64.
    std::vector<std::int32_t> wide(width > kLocal ? width : 0);
    std::int32_t* o = width > kLocal ? wide.data() : local.data();
    for (std::size_t j = 0; j < n; ++j) {
      const I8* row = v.data() + j * width;
      for (std::size_t i = 0; i < width; ++i) o[i] += std::int32_t{row[i]} * w[j];
    }
    // Shifting by 7 divides by 128 although the weights total about 127, so a row attending only
    // to itself turns 100 into 12700 >> 7 = 99.
    for (std::size_t i = 0; i < width; ++i) out[i] = sat8(o[i] >> ovShift);
  });
}

void attentionI8(std::span<const I8> q, std::span<const I8> k, std::span<const I8> v,
                 const std::array<std::int32_t, 256>& lut, std::span<I8> out, std::size_t t, std::size_t d,
                 int qkShift, int ovShift, bool causal) {
  for (std::size_t m = 0; m < t; ++m) {
    // With causal set, row m reads only the first m + 1 rows of k and v, itself included.
    const std::size_t n = causal ? m + 1 : t;
    attendRowI8(q.subspan(m * d, d), k, v, lut, out.subspan(m * d, d), n, d, qkShift, ovShift);
  }
}

std::vector<I8> Model::forward(std::span<const std::uint32_t> tokens) const {
  CheckSequence(Cfg, tokens);
  const std::size_t t = tokens.size(), d = Cfg.Dim;
  std::vector<I8> x(t * d);
  for (std::size_t p = 0; p < t; ++p) {
    std::copy_n(W.Embed.begin() + tokens[p] * d, d, x.begin() + p * d);
  }
  LayerPass pass(*this, t);
  std::vector<I8> k(t * d), v(t * d);
  for (std::size_t L = 0; L < Cfg.NLayers; ++L) {
    pass.Project(L, x, k, v);
    // Causal attention is what makes these rows equal the ones Generate computes position by
    // position.
    attentionI8(pass.q(), k, v, expLUT, pass.attn(), t, d, Cfg.QkShift, Cfg.OvShift, true);
    pass.Finish(L, x);
  }
  return x;
}

std::uint32_t Model::predict(std::span<const I8> row) const {
  const std::size_t d = Cfg.Dim, vocab = Cfg.Vocab;
  std::vector<I8> xf(d), logits(vocab);
  std::vector<std::int32_t> zb(vocab, 0);
  rmsnormI8(row, W.Rmsf, xf, d, Cfg.RmsMult, Cfg.RmsEps);
  // Row j of Wlm yields the logit of token j. Logits are clipped to int8, so several tokens can
  // share the top value and the tie rule below matters.
  gemmI8(xf, W.Wlm, zb, logits, 1, vocab, d, Cfg.LmShift);
  // The first largest logit wins a tie.
  return static_cast<std::uint32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

std::uint32_t Model::step(std::span<const std::uint32_t> tokens) const {
  const std::vector<I8> x = forward(tokens);
  return predict(std::span(x).last(Cfg.Dim));
}

std::vector<std::uint32_t> Model::Generate(std::span<const std::uint32_t> prompt, std::uint32_t nNew) const {
  std::vector<std::uint32_t> tokens(prompt.begin(), prompt.end());
  // Returns the prompt as it came, before the token check.
  if (nNew == 0) return tokens;
  CheckSequence(Cfg, prompt);

  // Row p of a layer's keys and values depends only on tokens 0..p, so each
  // position runs once through every layer and leaves its keys and values behind
  // for the positions after it.
  const std::size_t d = Cfg.Dim, total = prompt.size() + nNew;
  tokens.reserve(total);
  // Room for each position in each layer. Rows not reached yet hold zeros, but attention is told
  // to read only the first p + 1.
  std::vector<std::vector<I8>> keys(Cfg.NLayers, std::vector<I8>(total * d));
  std::vector<std::vector<I8>> values(Cfg.NLayers, std::vector<I8>(total * d));
  LayerPass pass(*this, 1);
  std::vector<I8> x(d);
  // The last position is not run, since nothing follows it. With 4 prompt tokens and nNew 10, p
  // goes from 0 to 12.
  for (std::size_t p = 0; p + 1 < total; ++p) {
    std::copy_n(W.Embed.begin() + tokens[p] * d, d, x.begin());
    for (std::size_t L = 0; L < Cfg.NLayers; ++L) {
      Span8 k = Span8(keys[L]).subspan(p * d, d), v = Span8(values[L]).subspan(p * d, d);
      // Stores row p before attention reads the cache, because a position also attends to itself.
      pass.Project(L, x, k, v);
      attendRowI8(pass.q(), keys[L], values[L], expLUT, pass.attn(), p + 1, d, Cfg.QkShift, Cfg.OvShift);
      pass.Finish(L, x);
    }
    // Earlier prompt positions only fill the cache. In the example above, p = 3 to 12 append the
    // ten new tokens, each in time to be read as tokens[p] in the next round.
    if (p + 1 >= prompt.size()) tokens.push_back(predict(x));
  }
  return tokens;
}

}  // namespace zelo::inference
