// The inference precompile: the int8 language model at a fixed address. Input is a
// selector, a number of tokens to generate and a prompt of token ids (all
// big-endian 32-bit); output is the prompt followed by the greedy continuation.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "precompile/contract/contract.h"
#include "precompile/modules/modules.h"
#include "precompile/wire/wire.h"

namespace zelo::inference {

inline constexpr std::uint32_t SelectorGenerate = wire::InferenceSelectorGenerate;
inline constexpr std::uint64_t GasBaseInference = 100000;
inline constexpr std::uint64_t GasPerNewToken = 50000;
inline constexpr std::uint32_t MaxNewTokens = 64;
inline constexpr std::uint32_t MaxSeqLen = 256;  // prompt plus new tokens

inline constexpr std::string_view ContractAddressHex = wire::InferenceAddressHex;
inline constexpr std::string_view ConfigKey = "aiInferenceConfig";

// Stateless: the model is rebuilt for every call and nothing is kept.
class InferenceContract final : public contract::StatefulPrecompiledContract {
 public:
  // 100000 + 50000 * min(nNew, 64) once the input holds nNew; 100000 before that.
  std::uint64_t RequiredGas(ByteView input) const;

  // Charges first, then checks the input in order: selector, length, nNew, total
  // length, tokens. Every error after the charge keeps the gas left over.
  contract::RunResult Run(contract::AccessibleState* state, const common::Address& caller,
                          const common::Address& addr, ByteView input, std::uint64_t suppliedGas,
                          bool readOnly) const override;
};

inline const InferenceContract InferencePrecompile;

inline constexpr common::Address ContractAddress = wire::InferenceAddress;
// The package's registry record.
extern const modules::Module Module;

// Start-up: registers Module; a refusal ends the program with its message and
// status 2. Later calls do nothing.
void Init();

}  // namespace zelo::inference
