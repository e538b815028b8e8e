// morvaverify: runs every KAT record read from standard input through the real
// verification precompile of its scheme.
#include <iostream>

#include <fmt/format.h>

#include "precompile/cmd/morvaverify/verifier.h"

int main() {
  using namespace zelo;
  // START-UP: precompile registrations go here.
  auto records = morvaverify::DecodeRecords(std::cin);
  if (!records) {
    fmt::print(stderr, "decode: {}\n", records.error());
    return 1;
  }
  const morvaverify::Scheme schemes[] = {};
  if (!morvaverify::VerifyAll(*records, schemes, stdout)) return 1;
  fmt::print("ALL KAT INPUTS VERIFY AGAINST REAL PRECOMPILES\n");
  return 0;
}
