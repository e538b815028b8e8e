/*
 * Runs KAT records through the precompile that their scheme name selects and prints one line for
 * each. A record is hex-decoded, then its scheme is looked up, then the contract is called. A
 * failure at any step marks the whole run as failed but the loop goes on, so later records still
 * get their line.
 */
#include "precompile/cmd/morvaverify/verifier.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/text.h"

namespace zelo::morvaverify {

namespace {

Result<Bytes> DecodeHexInput(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(errors::New("odd length hex string"));
  Bytes out;
  if (!base::DecodeHex(text, out)) {
    // Odd lengths have already returned, so the dereference below relies on a failed decode
    // leaving some non-hex character to find: "0g" reports U+0067.
    auto bad = std::ranges::find_if_not(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return std::unexpected(errors::Errorf("invalid hex byte U+{:04X}", static_cast<unsigned char>(*bad)));
  }
  return out;
}

void Report(std::FILE* out, std::string_view name, bool ok, const Error& err, bool& failed) {
  if (ok) {
    fmt::print(out, "{:<10} VERIFY=1 (real precompile accepted KAT input)\n", name);
  } else {
    fmt::print(out, "{:<10} VERIFY=FAIL err={}\n", name, err);
    failed = true;
  }
}

}  // namespace

bool VerifyAll(std::span<const katOut> records, std::span<const Scheme> schemes, std::FILE* out) {
  bool failed = false;
  for (const katOut& rec : records) {
    // A name is outside text: it must not start lines of its own in the report.
    const std::string name = base::EscapeNonPrinting(rec.Scheme);
    auto input = DecodeHexInput(rec.InputHex);
    if (!input) {
      fmt::print(out, "{} hex decode FAIL {}\n", name, input.error());
      failed = true;
      continue;
    }
    auto scheme = std::ranges::find(schemes, rec.Scheme, &Scheme::name);
    if (scheme == schemes.end()) {
      fmt::print(out, "unknown scheme {}\n", name);
      failed = true;
      continue;
    }
    contract::RunResult r =
        scheme->contract->Run(nullptr, common::Address{}, scheme->address, *input, kGasAllowance, /*readOnly=*/true);
    // The size is tested first so that index 31 exists. Without resultWord, the absence of an
    // error is enough.
    bool ok = !r.err && (!scheme->resultWord || (r.ret.size() == 32 && r.ret[31] == 1));
    Report(out, name, ok, r.err, failed);
  }
  std::fflush(out);
  return !failed;
}

}  // namespace zelo::morvaverify
