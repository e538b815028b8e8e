// Fuzzes the cggmp21 precompile's input with ample and with little gas.
#include <cstddef>
#include <cstdint>

#include "precompile/cggmp21/cggmp21.h"
#include "precompile_harness.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (cggmp21::Init(), true);
  (void)ready;
  fuzzing::RunPrecompile(cggmp21::CGGMP21VerifyPrecompile, cggmp21::ContractCGGMP21VerifyAddress, ByteView(data, size), /*resultWord=*/true);
  return 0;
}
