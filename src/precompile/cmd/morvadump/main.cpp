// morvadump: fresh keys and signatures for the four verification precompiles,
// printed as one JSON array of KAT records.
#include <cstdio>

#include <fmt/format.h>

#include "crypto/crypto.h"
#include "precompile/cmd/morvadump/kat.h"

namespace {

void must(const zelo::Error& err) {
  if (!err) return;
  fmt::print(stderr, "FATAL: {}\n", err);
  std::exit(1);
}

}  // namespace

int main() {
  using namespace zelo;
  crypto::Init();
  auto text = morvadump::DumpAll();
  if (!text) must(text.error());
  if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() || std::fflush(stdout) != 0) {
    must(errors::New("write /dev/stdout: short write"));
  }
  return 0;
}
