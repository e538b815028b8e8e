#include "precompile/cmd/kestrum/options.h"

#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/bytes.h"

namespace zelo::kestrum {

std::string usage(std::string_view program) {
  return fmt::format(
      "Usage of {}:\n"
      "  -pk string\n"
      "    \thex secp256k1 private key of a funded genesis account (64 hex digits)\n"
      "  -rpc string\n"
      "    \tKelt-Chain RPC (default \"{}\")\n",
      program, kDefaultRPC);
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
      valueAt = dashes + eq + 1;
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") return stop(0, usage(program));
    std::string* target = name == "rpc" ? &out.options.rpcURL : name == "pk" ? &out.options.pkHex : nullptr;
    if (target == nullptr) return fail(fmt::format("flag provided but not defined: -{}", name));
    if (!valueAt) {
      if (i + 1 >= argc) return fail(fmt::format("flag needs an argument: -{}", name));
      valueArg = argv[++i];
      valueAt = 0;
    }
    char* value = valueArg + *valueAt;
    if (target == &out.options.pkHex) base::Wipe(out.options.pkHex.data(), out.options.pkHex.size());
    target->assign(value);
    if (target == &out.options.pkHex) base::Wipe(value, std::strlen(value));
  }
  return out;
}

}  // namespace zelo::kestrum
