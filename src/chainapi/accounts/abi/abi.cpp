/*
 * Holds the ABI values that Init computes once for the whole process and the accessors return by
 * reference. Init has to run before the accessors are used: until then the selectors are zero and
 * the pattern pointers are null.
 */
#include "chainapi/accounts/abi/abi.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/bytes.h"
#include "platform/keccak/keccak.h"

namespace zelo::abi {
namespace {

std::array<std::uint8_t, 4> revert, panic;
std::unique_ptr<std::regex> typeRe, sliceRe;
big::Int maxUint256, maxInt256;

std::array<std::uint8_t, 4> Selector(std::string_view signature) {
  const auto digest = keccak::Keccak256(base::AsBytes(signature));
  std::array<std::uint8_t, 4> out;
  std::copy_n(digest.begin(), 4, out.begin());
  return out;
}

}  // namespace

const std::array<std::uint8_t, 4>& revertSelector() { return revert; }
const std::array<std::uint8_t, 4>& panicSelector() { return panic; }
const std::regex& typeRegex() { return *typeRe; }
const std::regex& sliceSizeRegex() { return *sliceRe; }
const big::Int& MaxUint256() { return maxUint256; }
const big::Int& MaxInt256() { return maxInt256; }

void Init() {
  static std::once_flag once;
  // Callers arriving at the same time wait here until the first has filled everything.
  std::call_once(once, [] {
    revert = Selector("Error(string)");
    panic = Selector("Panic(uint256)");
    typeRe = std::make_unique<std::regex>("([a-zA-Z]+)(([0-9]+)(x([0-9]+))?)?");
    sliceRe = std::make_unique<std::regex>("[0-9]+");
    // Shifting 1 by 256 sets bit 256 alone, and subtracting 1 turns that into 256 one bits.
    maxUint256 = (big::Int(1) << 256) - 1;
    maxInt256 = (big::Int(1) << 255) - 1;
  });
}

}  // namespace zelo::abi
