// kestrum: the end-to-end custody check of the exchange on a running node.
#include <cstdio>

#include "precompile/cmd/kestrum/options.h"

int main(int argc, char** argv) {
  using namespace zelo;
  kestrum::ParseOutcome parsed = kestrum::parseOptions(argc, argv);
  if (parsed.exitStatus >= 0) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.exitStatus;
  }
  return 0;
}
