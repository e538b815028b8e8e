/*
 * Turns reason codes into display names by using the number as an index into a fixed table, and
 * falls back to the type name with the number for values past the end.
 */
#include "chainapi/core/tracing/tracing.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace zelo::tracing {
namespace {

// The order must follow the enum values in tracing.h, since position is the only link: entry 10 is
// "Transfer" for BalanceChangeTransfer.
constexpr std::array<std::string_view, 16> kBalance = {
    "Unspecified",
    "BalanceIncreaseRewardMineUncle",
    "BalanceIncreaseRewardMineBlock",
    "BalanceIncreaseWithdrawal",
    "BalanceIncreaseGenesisBalance",
    "BalanceIncreaseRewardTransactionFee",
    "BalanceDecreaseGasBuy",
    "BalanceIncreaseGasReturn",
    "BalanceIncreaseDaoContract",
    "BalanceDecreaseDaoAccount",
    "Transfer",
    "TouchAccount",
    "BalanceIncreaseSelfdestruct",
    "BalanceDecreaseSelfdestruct",
    "BalanceDecreaseSelfdestructBurn",
    "Revert",
};
constexpr std::array<std::string_view, 7> kNonce = {
    "Unspecified", "Genesis", "EoACall", "ContractCreator", "NewContract", "Authorization", "Revert",
};

template <std::size_t N>
std::string Name(const std::array<std::string_view, N>& names, std::string_view type, std::uint8_t v) {
  // v is unsigned, so the upper bound is the only check needed.
  if (v < N) return std::string(names[v]);
  return fmt::format("{}({})", type, v);
}

}  // namespace

std::string String(BalanceChangeReason r) { return Name(kBalance, "BalanceChangeReason", static_cast<std::uint8_t>(r)); }
std::string String(NonceChangeReason r) { return Name(kNonce, "NonceChangeReason", static_cast<std::uint8_t>(r)); }

}  // namespace zelo::tracing
