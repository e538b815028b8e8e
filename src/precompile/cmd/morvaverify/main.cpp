// morvaverify: runs every KAT record read from standard input through the real
// verification precompile of its scheme.
#include <malloc.h>
#include <unistd.h>

#include <fmt/format.h>

#include "accel/accel.h"
#include "lattice/ring/primes.h"
#include "precompile/cggmp21/cggmp21.h"
#include "precompile/cmd/morvaverify/verifier.h"
#include "precompile/nimbrel/nimbrel.h"
#include "precompile/ostrel/ostrel.h"
#include "precompile/velquist/velquist.h"
#include "startup/startup.h"

namespace {

// The process lives for a few milliseconds and works on buffers of a few hundred
// kilobytes (the input, its hex-decoded copies, the rings' tables). Left to its
// defaults the allocator maps each of them afresh and unmaps it when freed, so
// every buffer pays a page fault per page; from the heap, and with freed memory
// kept, a later buffer reuses the pages of an earlier one.
void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace

int main() {
  using namespace zelo;
  KeepFreedMemory();
  startup::InitChainTables();
  ring::Init();
  accel::Init();
  startup::InitNetworkTables(ids::Build::kPrecompile);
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
