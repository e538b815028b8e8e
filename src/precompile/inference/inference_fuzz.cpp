// Fuzzes the inference precompile's input with ample and with little gas.
#include <cstddef>
#include <cstdint>

#include "precompile/inference/inference.h"
#include "precompile_harness.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (inference::Init(), true);
  (void)ready;
  // The package's own out-of-gas error: "out of gas: need N have M".
  fuzzing::RunPrecompile(inference::InferencePrecompile, inference::ContractAddress, ByteView(data, size),
                         /*resultWord=*/false, [](const Error& err) { return err.Message().starts_with("out of gas: need "); });
  return 0;
}
