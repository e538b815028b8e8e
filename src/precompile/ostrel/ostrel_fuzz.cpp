// Fuzzes the ostrel precompile's input with ample and with little gas.
#include <cstddef>
#include <cstdint>

#include "precompile/ostrel/ostrel.h"
#include "precompile_harness.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (ostrel::Init(), true);
  (void)ready;
  fuzzing::RunPrecompile(ostrel::OstrelVerifyPrecompile, ostrel::ContractOstrelVerifyAddress, ByteView(data, size), /*resultWord=*/false);
  return 0;
}
