// Fuzzes the velquist precompile's input with ample and with little gas.
#include <cstddef>
#include <cstdint>

#include "precompile/velquist/velquist.h"
#include "precompile_harness.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (velquist::Init(), true);
  (void)ready;
  fuzzing::RunPrecompile(velquist::VelquistVerifyPrecompile, velquist::ContractVelquistVerifyAddress, ByteView(data, size), /*resultWord=*/true);
  return 0;
}
