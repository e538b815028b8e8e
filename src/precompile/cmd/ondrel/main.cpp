// ondrel: runs the inference precompile on a prompt of token ids and prints the
// continuation, the precompile's address and the gas charged.
//
//   ondrel [token ...] [-n|--new count]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "accel/accel.h"
#include "base/text.h"
#include "chainapi/common/types.h"
#include "precompile/inference/inference.h"
#include "startup/startup.h"

namespace {

using namespace zelo;

constexpr std::int64_t kVocab = 48;  // the fixture model's vocabulary

// A decimal integer with an optional sign that fits in 64 bits.
std::optional<std::int64_t> ParseInt(std::string_view s) {
  const bool negative = s.starts_with('-');
  if (s.starts_with('+') || negative) s.remove_prefix(1);
  std::uint64_t magnitude = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, magnitude);
  // Requiring ptr to reach the end rejects trailing text: "2.5" parses as 2 and stops at the
  // point. A second sign, as in "+-5", fails because the magnitude is unsigned.
  if (s.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // A negative number may be one larger in magnitude, which admits the smallest 64-bit value,
  // -9223372036854775808.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  // Negating while still unsigned avoids the signed overflow that this smallest value would cause.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Returns the exit status, so main can print the message and leave in one statement.
int Fail(const std::string& message) {
  fmt::print(stderr, "{}\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  startup::InitChainTables();
  accel::Init();
  startup::InitNetworkTables(ids::Build::kPrecompile);
  inference::Init();

  std::uint32_t count = 10;
  std::vector<std::uint32_t> prompt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A final -n has no value to take, so it falls through and is refused as a bad token. A
    // repeated option overwrites the earlier count.
    if ((arg == "-n" || arg == "--new") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      // A count must fit the input's 32-bit field; larger values are refused
      // rather than wrapped.
      const auto n = ParseInt(value);
      if (!n || *n < 1 || *n > std::numeric_limits<std::uint32_t>::max()) {
        return Fail(fmt::format("bad -n value {}", base::Quote(value)));
      }
      count = static_cast<std::uint32_t>(*n);
      continue;
    }
    const auto token = ParseInt(arg);
    if (!token || *token < 0 || *token >= kVocab) {
      return Fail(fmt::format("bad token {} \u2014 use integer token ids 0..47 (ondrel's MVP vocab is 48)",
                              base::Quote(arg)));
    }
    prompt.push_back(static_cast<std::uint32_t>(*token));
  }
  if (prompt.empty()) prompt = {1, 7, 13, 2};

  // The input is a run of four-byte big-endian words: selector, count, then the tokens. The
  // default prompt of four tokens makes 4 + 4 + 16 = 24 bytes.
  Bytes input;
  base::AppendUint32BE(input, inference::SelectorGenerate);
  base::AppendUint32BE(input, count);
  for (std::uint32_t t : prompt) base::AppendUint32BE(input, t);
  // The exact charge is passed as the allowance, so gas cannot fall short.
  const std::uint64_t gas = inference::InferencePrecompile.RequiredGas(input);

  const contract::RunResult r =
      inference::InferencePrecompile.Run(nullptr, common::Address{}, inference::ContractAddress, input, gas, false);
  if (r.err) return Fail(fmt::format("ondrel: {}", r.err));

  std::vector<std::uint32_t> tokens(r.ret.size() / 4);
  for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i] = base::Uint32BE(r.ret, 4 * i);
  // The output repeats the prompt before the new tokens, so it must be at least that long. By
  // default 56 bytes give 14 tokens, and dropping 4 leaves 10.
  const std::span<const std::uint32_t> generated = std::span(tokens).subspan(prompt.size());

  fmt::print("  you  \u2192 {}\n", base::List(prompt));
  fmt::print("  ondrel \u2192 {}\n", base::List(generated));
  fmt::print("\n  (full: {})\n", base::List(tokens));
  fmt::print("  precompile {} \u00b7 gas {} \u00b7 deterministic: every validator computes this exact output\n",
             inference::ContractAddress.Hex(), gas);
  return 0;
}
