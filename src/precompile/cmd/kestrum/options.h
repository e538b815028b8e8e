// The command line of kestrum: -rpc and -pk, and the two time limits
// -rpc-timeout and -receipt-wait, each with one or two dashes and its value after
// "=" or as the next argument. Parsing stops at the first argument that is not an
// option ("--" is consumed, "-" is not an option); the rest is ignored.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelo::kestrum {

inline constexpr std::string_view kDefaultRPC = "http://127.0.0.1:9650/ext/bc/C/rpc";
// The time limit of each JSON-RPC call: a node that takes the request and never
// answers ends the call with an error instead of holding the run forever.
inline constexpr std::chrono::milliseconds kDefaultRPCTimeout = std::chrono::seconds(30);
// How long a transaction's receipt is polled for.
inline constexpr std::chrono::milliseconds kDefaultReceiptWait = std::chrono::seconds(25);

struct Options {
  std::string rpcURL{kDefaultRPC};
  std::string pkHex;  // empty when not given
  std::chrono::milliseconds rpcTimeout = kDefaultRPCTimeout;
  std::chrono::milliseconds receiptWait = kDefaultReceiptWait;
};

// A positive duration written as one or more decimal numbers, each with a unit
// ("ms", "s", "m" or "h"): "30s", "1.5s", "250ms", "1m30s". At most 1000 hours,
// at least a millisecond; nullopt for anything else.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

struct ParseOutcome {
  Options options;
  // -1 to go on; otherwise the program ends with this status after writing
  // message to standard error (the usage for -h/-help, status 0; an error line
  // and the usage for a bad option, status 2).
  int exitStatus = -1;
  std::string message;
};

// Parses argv[1..argc). The characters of the -pk value are overwritten in argv
// once copied, so the key's text does not stay in the process's arguments.
ParseOutcome parseOptions(int argc, char** argv);

// "Usage of <program>:" and one entry per option.
std::string usage(std::string_view program);

}  // namespace zelo::kestrum
