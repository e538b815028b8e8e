// The option parser on arbitrary arguments: the input split at NUL bytes is argv.
// Nothing crashes; an accepted command line carries no message; a refused one ends
// with status 0 (help) or 2 and the usage text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "precompile/cmd/kestrum/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = {"kestrum"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  zelo::kestrum::ParseOutcome out = zelo::kestrum::parseOptions(static_cast<int>(args.size()), argv.data());
  if (out.exitStatus == -1) {
    if (!out.message.empty()) std::abort();
  } else if (out.exitStatus == 0 || out.exitStatus == 2) {
    if (out.message.find(zelo::kestrum::usage("kestrum")) == std::string::npos) std::abort();
  } else {
    std::abort();
  }
  return 0;
}
