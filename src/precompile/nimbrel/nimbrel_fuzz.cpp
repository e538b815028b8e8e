// Fuzzes the nimbrel precompile's input with ample and with little gas.
#include <cstddef>
#include <cstdint>

#include "precompile/nimbrel/nimbrel.h"
#include "precompile_harness.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (nimbrelthreshold::Init(), true);
  (void)ready;
  fuzzing::RunPrecompile(nimbrelthreshold::NimbrelThresholdPrecompile, nimbrelthreshold::ContractNimbrelThresholdAddress, ByteView(data, size), /*resultWord=*/true);
  return 0;
}
