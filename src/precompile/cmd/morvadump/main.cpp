// morvadump: fresh keys and signatures for the four verification precompiles,
// printed as one JSON array of KAT records.
#include <cstdio>

#include <fmt/format.h>

#include "accel/accel.h"
#include "crypto/backend/backend.h"
#include "crypto/crypto.h"
#include "ids/ids.h"
#include "lattice/ring/primes.h"
#include "metric/metric.h"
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
  backend::Init();
  crypto::Init();
  ring::Init();
  accel::Init();
  ids::Init(ids::Build::kPrecompile);
  metric::Init();
  auto text = morvadump::DumpAll();
  if (!text) must(text.error());
  if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() || std::fflush(stdout) != 0) {
    must(errors::New("write /dev/stdout: short write"));
  }
  return 0;
}
