// What every precompile harness checks on one input: the contract runs once with
// ample gas and once with a little gas (chosen by the input's last byte, so that
// the fuzzer moves it across the charges), and
//   - never returns more gas than it was given;
//   - out of gas comes with no output and nothing left;
//   - a run that was not out of gas answers as the ample one does (same output,
//     same error text): the allowance changes only whether the call is charged;
//   - a successful result word is 32 bytes of zeros but for byte 31, 0 or 1.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "chainapi/common/types.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"

namespace zelo::fuzzing {

// outOfGas tells a contract's out-of-gas error (ErrOutOfGas unless the contract
// has its own).
inline bool IsOutOfGas(const Error& err) { return errors::Is(err, contract::ErrOutOfGas); }

inline void RunPrecompile(const contract::StatefulPrecompiledContract& c, const common::Address& addr,
                          ByteView input, bool resultWord, bool (*outOfGas)(const Error&) = IsOutOfGas) {
  constexpr std::uint64_t kAmple = 50'000'000;
  const std::uint64_t little = input.empty() ? 0 : std::uint64_t{input.back()} * 1500;
  contract::RunResult ample = c.Run(nullptr, common::Address{}, addr, input, kAmple, /*readOnly=*/true);
  contract::RunResult small = c.Run(nullptr, common::Address{}, addr, input, little, /*readOnly=*/true);
  for (const auto& [r, gas] : {std::pair{&ample, kAmple}, std::pair{&small, little}}) {
    if (r->remainingGas > gas) std::abort();
    if (outOfGas(r->err)) {
      if (r->remainingGas != 0 || !r->ret.empty()) std::abort();
      continue;
    }
    if (!r->err && resultWord) {
      if (r->ret.size() != 32 || r->ret[31] > 1) std::abort();
      for (int i = 0; i < 31; ++i)
        if (r->ret[static_cast<std::size_t>(i)] != 0) std::abort();
    }
  }
  if (!outOfGas(small.err)) {
    if (small.ret != ample.ret || bool(small.err) != bool(ample.err)) std::abort();
    if (small.err && small.err.Message() != ample.err.Message()) std::abort();
    // The charge is the same: what is left differs by what was supplied.
    if (kAmple - ample.remainingGas != little - small.remainingGas) std::abort();
  }
}

}  // namespace zelo::fuzzing
