// morvaverify: runs every KAT record read from standard input through the real
// verification precompile of its scheme.
#include <unistd.h>

#include <fmt/format.h>

#include "precompile/cggmp21/cggmp21.h"
#include "precompile/cmd/morvaverify/verifier.h"
#include "precompile/nimbrel/nimbrel.h"
#include "precompile/ostrel/ostrel.h"
#include "precompile/velquist/velquist.h"

int main() {
  using namespace zelo;
  cggmp21::Init();
  nimbrelthreshold::Init();
  velquist::Init();
  ostrel::Init();

  auto records = morvaverify::ReadRecords(STDIN_FILENO);
  if (!records) {
    fmt::print(stderr, "decode: {}\n", records.error());
    return 1;
  }
  const morvaverify::Scheme schemes[] = {
      {"nimbrel", &nimbrelthreshold::NimbrelThresholdPrecompile, nimbrelthreshold::ContractNimbrelThresholdAddress,
       true},
      {"ostrel", &ostrel::OstrelVerifyPrecompile, ostrel::ContractOstrelVerifyAddress, false},
      {"velquist", &velquist::VelquistVerifyPrecompile, velquist::ContractVelquistVerifyAddress, true},
      {"cggmp21", &cggmp21::CGGMP21VerifyPrecompile, cggmp21::ContractCGGMP21VerifyAddress, true},
  };
  if (!morvaverify::VerifyAll(*records, schemes, stdout)) return 1;
  fmt::print("ALL KAT INPUTS VERIFY AGAINST REAL PRECOMPILES\n");
  return 0;
}
