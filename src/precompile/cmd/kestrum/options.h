// The command line of kestrum: -rpc and -pk, each with one or two dashes and its
// value after "=" or as the next argument. Parsing stops at the first argument
// that is not an option ("--" is consumed, "-" is not an option); the rest is
// ignored.
#pragma once

#include <string>
#include <string_view>

namespace zelo::kestrum {

inline constexpr std::string_view kDefaultRPC = "http://127.0.0.1:9650/ext/bc/C/rpc";

struct Options {
  std::string rpcURL{kDefaultRPC};
  std::string pkHex;  // empty when not given
};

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
