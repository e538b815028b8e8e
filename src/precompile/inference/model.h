// A small deterministic int8 transformer language model: 48-token vocabulary,
// 32-wide residual stream, two layers of causal single-head attention with a
// SwiGLU feed-forward block, integer RMS normalisation, table-driven exponentials
// and activations, greedy decoding. Every step is exact integer arithmetic with
// fixed shifts, saturation and tie-breaks, so every validator computes the same
// tokens; no floating point runs here.
//
// The weights are not stored: fixtureModel regenerates them from a fixed-seed
// 64-bit linear congruential generator on every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelo::inference {

struct ModelConfig {
  std::uint32_t Vocab;    // token ids 0 .. Vocab-1
  std::uint32_t Dim;      // residual stream and attention width
  std::uint32_t Hidden;   // feed-forward width
  std::uint32_t NLayers;
  std::int32_t GemmShift;    // after the Q, K, V, O, gate and up products
  std::int32_t GemmShiftH;   // after the down product
  std::int32_t LmShift;      // after the logit product
  std::int32_t RmsMult;
  std::int32_t RmsEps;       // added to the sum of squares
  std::int32_t QkShift;      // attention scores
  std::int32_t OvShift;      // attention outputs
  std::int32_t SwigluShift;  // SwiGLU product
};

// Every matrix is output-major: the k input weights of output j sit at j*k .. j*k+k-1
// of its block; per-layer arrays hold layer L's block at L times the block size.
struct Weights {
  std::vector<std::int8_t> Embed;  // Vocab x Dim: row t embeds token t
  std::vector<std::int8_t> Rms1;   // NLayers x Dim: pre-attention norm
  std::vector<std::int8_t> Wq;     // NLayers x Dim x Dim
  std::vector<std::int8_t> Wk;
  std::vector<std::int8_t> Wv;
  std::vector<std::int8_t> Wo;
  std::vector<std::int8_t> Rms2;   // NLayers x Dim: pre-feed-forward norm
  std::vector<std::int8_t> Wgate;  // NLayers x Hidden x Dim
  std::vector<std::int8_t> Wup;    // NLayers x Hidden x Dim
  std::vector<std::int8_t> Wdown;  // NLayers x Dim x Hidden
  std::vector<std::int8_t> Rmsf;   // Dim: final norm
  std::vector<std::int8_t> Wlm;    // Vocab x Dim
};

// expLUT[i] = round(65536 * 2^(-i/16)): the weight of a score i below its row's maximum.
extern const std::array<std::int32_t, 256> expLUT;
// siluLUT[i] = round(x / (1 + e^(-x/16))), x = i - 128: SiLU of x/16 scaled by 16,
// indexed by an int8 value plus 128.
extern const std::array<std::int32_t, 256> siluLUT;

// A model lives for one call. Tokens handed to it must lie below Cfg.Vocab and a
// sequence must hold at least one token; the precompile checks both beforehand,
// and a violation here stops the program.
struct Model {
  ModelConfig Cfg;
  Weights W;

  // The prompt followed by nNew greedily chosen tokens. Keys and values of every
  // layer are kept across steps, so each new token costs one row per layer.
  std::vector<std::uint32_t> Generate(std::span<const std::uint32_t> prompt, std::uint32_t nNew) const;

  // The token that follows tokens, by a full forward pass over the whole sequence.
  std::uint32_t step(std::span<const std::uint32_t> tokens) const;

  // The residual stream after the last layer: tokens.size() rows of Cfg.Dim, each
  // row depending only on the tokens up to its own position.
  std::vector<std::int8_t> forward(std::span<const std::uint32_t> tokens) const;

  // Final norm, logits and greedy choice for one residual row.
  std::uint32_t predict(std::span<const std::int8_t> row) const;
};

// The fixture: the configuration and weights every validator uses.
Model fixtureModel();

// c (m x n) = sat8((bias[j] + a_i . bt_j) >> shift); a is m x k, bt is n x k.
void gemmI8(std::span<const std::int8_t> a, std::span<const std::int8_t> bt, std::span<const std::int32_t> bias,
            std::span<std::int8_t> c, std::size_t m, std::size_t n, std::size_t k, int shift);

// One row of d values: out[i] = sat8(w[i] * x[i] * mult / floor(sqrt(sum x^2 + eps))).
void rmsnormI8(std::span<const std::int8_t> x, std::span<const std::int8_t> w, std::span<std::int8_t> out,
               std::size_t d, std::int32_t mult, std::int32_t eps);

// Single-head attention over t rows of d; with causal set, row m sees rows 0..m.
void attentionI8(std::span<const std::int8_t> q, std::span<const std::int8_t> k, std::span<const std::int8_t> v,
                 const std::array<std::int32_t, 256>& lut, std::span<std::int8_t> out, std::size_t t, std::size_t d,
                 int qkShift, int ovShift, bool causal);

// One query row attending to the first n rows of k and v (d wide); out gets d values.
void attendRowI8(std::span<const std::int8_t> q, std::span<const std::int8_t> k, std::span<const std::int8_t> v,
                 const std::array<std::int32_t, 256>& lut, std::span<std::int8_t> out, std::size_t n, std::size_t d,
                 int qkShift, int ovShift);

}  // namespace zelo::inference
