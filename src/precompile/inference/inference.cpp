/*
 * Turns a byte input into a priced run of the language model. Run gets the charge from
 * RequiredGas, which looks only at the input's length and its nNew word, and passes runCharged
 * along as the work to do with the gas that remains. runCharged checks the input, decodes the
 * prompt, generates and encodes the tokens. Module joins the contract object to its key and
 * address, and Init puts that record into the registry.
 */
#include "precompile/inference/inference.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "precompile/inference/model.h"

namespace zelo::inference {

namespace {

contract::RunResult runCharged(ByteView input, std::uint64_t rest);

const contract::EmptyConfigurator configurator;

}  // namespace

const modules::Module Module{std::string(ConfigKey), ContractAddress, &InferencePrecompile, &configurator, false};

std::uint64_t InferenceContract::RequiredGas(ByteView input) const {
  if (input.size() < 8) return GasBaseInference;
  // The cap applies before the multiplication, so no input costs more than 100000 + 64 * 50000 =
  // 3300000, even one whose nNew runCharged will refuse.
  return GasBaseInference + GasPerNewToken * std::min(base::Uint32BE(input, 4), MaxNewTokens);
}

contract::RunResult InferenceContract::Run(contract::AccessibleState*, const common::Address&,
                                           const common::Address&, ByteView input, std::uint64_t suppliedGas,
                                           bool) const {
  return contract::ChargeThenRun(
      RequiredGas(input), suppliedGas,
      [input](std::uint64_t rest) { return runCharged(input, rest); },
      [](std::uint64_t charge, std::uint64_t supplied) {
        return errors::Errorf("out of gas: need {} have {}", charge, supplied);
      });
}

namespace {

// Everything after the charge; rest is the gas left over.
contract::RunResult runCharged(ByteView input, std::uint64_t rest) {
  auto fail = [rest](Error err) { return contract::RunResult{{}, rest, std::move(err)}; };

  if (input.size() < 4) return fail(errors::New("input too short"));
  if (const std::uint32_t selector = base::Uint32BE(input, 0); selector != SelectorGenerate) {
    return fail(errors::Errorf("unknown selector {:#x}", selector));
  }
  // Twelve bytes are selector, nNew and one token, so the prompt below holds at least one token
  // and size - 8 cannot wrap.
  if (input.size() < 12) return fail(errors::New("input too short for generate"));
  if (input.size() % 4 != 0) return fail(errors::New("prompt not a multiple of 4 bytes"));
  const std::uint32_t nNew = base::Uint32BE(input, 4);
  if (nNew > MaxNewTokens) return fail(errors::Errorf("nNew {} exceeds max {}", nNew, MaxNewTokens));
  const std::size_t promptLen = (input.size() - 8) / 4;
  if (promptLen + nNew > MaxSeqLen) {
    return fail(errors::Errorf("sequence {} exceeds max {}", promptLen + nNew, MaxSeqLen));
  }

  const Model model = fixtureModel();
  std::vector<std::uint32_t> prompt(promptLen);
  for (std::size_t i = 0; i < promptLen; ++i) {
    prompt[i] = base::Uint32BE(input, 8 + 4 * i);
    // Must be refused here as an ordinary error: when there are tokens to generate, Generate stops
    // the whole program on such an id.
    if (prompt[i] >= model.Cfg.Vocab) {
      return fail(errors::Errorf("token {} out of vocab {}", prompt[i], model.Cfg.Vocab));
    }
  }

  const std::vector<std::uint32_t> tokens = model.Generate(prompt, nNew);
  Bytes out;
  out.reserve(4 * tokens.size());
  for (std::uint32_t t : tokens) base::AppendUint32BE(out, t);
  return {std::move(out), rest, {}};
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { modules::MustRegister(Module); });
}

}  // namespace zelo::inference
