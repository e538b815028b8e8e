// The reasons passed with balance and nonce changes.
#pragma once

#include <cstdint>
#include <string>

namespace zelo::tracing {

enum class BalanceChangeReason : std::uint8_t {
  BalanceChangeUnspecified = 0,
  BalanceIncreaseRewardMineUncle = 1,
  BalanceIncreaseRewardMineBlock = 2,
  BalanceIncreaseWithdrawal = 3,
  BalanceIncreaseGenesisBalance = 4,
  BalanceIncreaseRewardTransactionFee = 5,
  BalanceDecreaseGasBuy = 6,
  BalanceIncreaseGasReturn = 7,
  BalanceIncreaseDaoContract = 8,
  BalanceDecreaseDaoAccount = 9,
  BalanceChangeTransfer = 10,
  BalanceChangeTouchAccount = 11,
  BalanceIncreaseSelfdestruct = 12,
  BalanceDecreaseSelfdestruct = 13,
  BalanceDecreaseSelfdestructBurn = 14,
  BalanceChangeRevert = 15,
};
using enum BalanceChangeReason;

enum class NonceChangeReason : std::uint8_t {
  NonceChangeUnspecified = 0,
  NonceChangeGenesis = 1,
  NonceChangeEoACall = 2,
  NonceChangeContractCreator = 3,
  NonceChangeNewContract = 4,
  NonceChangeAuthorization = 5,
  NonceChangeRevert = 6,
};
using enum NonceChangeReason;

// The display name ("Transfer"); past the last value "BalanceChangeReason(16)".
std::string String(BalanceChangeReason r);
// The display name ("EoACall"); past the last value "NonceChangeReason(7)".
std::string String(NonceChangeReason r);

}  // namespace zelo::tracing
