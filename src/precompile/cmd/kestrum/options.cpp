/*
 * Turns the command line of the custody check into an Options value or a final status with its
 * message, and holds the duration parser and the usage text. parseOptions walks argv once, sends
 * time limits through parseDuration and copies other values as text. Each early exit goes through
 * the local stop, so a refusal or a help request hands back no key. It works on the caller's own
 * argv buffers because the key's characters are overwritten there after the copy.
 */
#include "precompile/cmd/kestrum/options.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/text.h"

namespace zelo::kestrum {

namespace {

// A duration in the form the usage shows its defaults: "30s", "1.5s", "250ms".
std::string durationText(std::chrono::milliseconds d) {
  const auto ms = d.count();
  // Whole seconds print as seconds even past a minute (90000 gives "90s"), below a second as
  // milliseconds (250 gives "250ms"), and the rest as a fraction (1500 gives "1.5s").
  if (ms % 1000 != 0) return ms < 1000 ? fmt::format("{}ms", ms) : fmt::format("{}s", ms / 1000.0);
  return fmt::format("{}s", ms / 1000);
}

}  // namespace

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  constexpr std::int64_t kMax = std::int64_t{1000} * 3600 * 1000;  // 1000 hours in milliseconds
  if (text.empty()) return std::nullopt;
  std::int64_t total = 0;
  // Each pass consumes one number and its unit, so "1m30s" adds 60000 and then 30000.
  while (!text.empty()) {
    // number = whole + fraction / scale, fraction digits past the ninth dropped.
    std::int64_t whole = 0, fraction = 0, scale = 1;
    bool digits = false, point = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      // A second point falls through to the break below. In "1.2.3s" the number ends at 1.2, and
      // the remaining ".3s" starts with no unit, which refuses the text.
      if (c == '.' && !point) {
        point = true;
        continue;
      }
      if (c < '0' || c > '9') break;
      digits = true;
      if (!point) {
        whole = whole * 10 + (c - '0');
        // Checked at each digit, so a very long run of digits is refused before the multiplication
        // can overflow.
        if (whole > kMax) return std::nullopt;
      } else if (scale < 1000000000) {
        fraction = fraction * 10 + (c - '0');
        scale *= 10;
      }
    }
    if (!digits) return std::nullopt;
    text.remove_prefix(i);
    std::int64_t unit = 0;  // milliseconds
    // "ms" has to be tried before "m": otherwise "250ms" would read as 250 minutes followed by a
    // stray "s".
    for (auto [name, ms] : {std::pair<std::string_view, std::int64_t>{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}}) {
      if (text.starts_with(name)) {
        unit = ms;
        text.remove_prefix(name.size());
        break;
      }
    }
    // Dividing the limit instead of multiplying keeps the test free of overflow: for "h" the
    // quotient is 1000, so 1001 is refused here.
    if (unit == 0 || whole > kMax / unit) return std::nullopt;
    // "1.5s" has whole 1, fraction 5 and scale 10, giving 1000 + 500. The division truncates, so
    // "0.5ms" adds 0 and is refused after the loop.
    total += whole * unit + fraction * unit / scale;
    if (total > kMax) return std::nullopt;
  }
  if (total < 1) return std::nullopt;
  return std::chrono::milliseconds(total);
}

std::string usage(std::string_view program) {
  return fmt::format(
      "Usage of {}:\n"
      "  -pk string\n"
      "    \thex secp256k1 private key of a funded genesis account (64 hex digits)\n"
      "  -receipt-wait duration\n"
      "    \thow long to poll for each transaction's receipt (default {})\n"
      "  -rpc string\n"
      "    \tKelt-Chain RPC (default \"{}\")\n"
      "  -rpc-timeout duration\n"
      "    \ttime limit of each JSON-RPC call (default {})\n",
      program, durationText(kDefaultReceiptWait), kDefaultRPC, durationText(kDefaultRPCTimeout));
}

ParseOutcome parseOptions(int argc, char** argv) {
  ParseOutcome out;
  const std::string_view program = argc > 0 ? argv[0] : "kestrum";
  // Ends parsing with a status; a key read so far is wiped, as nothing will use it.
  auto stop = [&](int status, std::string message) {
    base::Wipe(out.options.pkHex.data(), out.options.pkHex.size());
    out.options.pkHex.clear();
    out.exitStatus = status;
    out.message = std::move(message);
    // This moves out away, so a caller of stop or fail must return the result at once.
    return std::move(out);
  };
  auto fail = [&](std::string line) { return stop(2, line + "\n" + usage(program)); };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail(fmt::format("bad flag syntax: {}", arg));
    std::optional<std::size_t> valueAt;  // offset of the value inside argv[i] or argv[i+1]
    char* valueArg = argv[i];
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      // An offset rather than a view, since the value is later overwritten through the char
      // pointer. For "--rpc=u" it is 2 + 3 + 1 = 6. The first "=" splits, so later ones stay in
      // the value.
      valueAt = dashes + eq + 1;
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") return stop(0, usage(program));
    std::chrono::milliseconds* duration = name == "rpc-timeout"    ? &out.options.rpcTimeout
                                          : name == "receipt-wait" ? &out.options.receiptWait
                                                                   : nullptr;
    std::string* target = name == "rpc" ? &out.options.rpcURL : name == "pk" ? &out.options.pkHex : nullptr;
    if (target == nullptr && duration == nullptr) {
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }
    if (!valueAt) {
      if (i + 1 >= argc) return fail(fmt::format("flag needs an argument: -{}", name));
      valueArg = argv[++i];
      valueAt = 0;
    }
    char* value = valueArg + *valueAt;
    if (duration != nullptr) {
      auto parsed = parseDuration(value);
      if (!parsed) return fail(fmt::format("invalid value {} for flag -{}: parse error", base::Quote(value), name));
      *duration = *parsed;
      continue;
    }
    // When -pk is repeated, the earlier copy is overwritten before the new value replaces it.
    if (target == &out.options.pkHex) base::Wipe(out.options.pkHex.data(), out.options.pkHex.size());
    target->assign(value);
    // Must follow the assign, which still reads these characters. The length is that of the value
    // alone, so in "--pk=..." the option's name survives.
    if (target == &out.options.pkHex) base::Wipe(value, std::strlen(value));
  }
  return out;
}

}  // namespace zelo::kestrum
