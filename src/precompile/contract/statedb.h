// The account and storage interface of a precompile's host. Apart from contract.h
// because balances are 256-bit integers (Boost.Multiprecision): a precompile that
// only passes the state along does not compile them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "math/big/big.h"
#include "math/big/uint256.h"
#include "precompile/contract/contract.h"

namespace zelo::contract {

// The account and storage interface a precompile may use; the chain node
// implements it.
class StateDB {
 public:
  virtual ~StateDB() = default;
  virtual big::Uint256 AddBalance(const Address&, const big::Uint256& amount, tracing::BalanceChangeReason) = 0;
  virtual void AddBalanceMultiCoin(const Address&, const Hash& coin, const big::Int& amount) = 0;
  virtual void AddLog(const types::Log& log) = 0;
  virtual void CreateAccount(const Address&) = 0;
  virtual bool Exist(const Address&) = 0;
  virtual big::Uint256 GetBalance(const Address&) = 0;
  virtual big::Int GetBalanceMultiCoin(const Address&, const Hash& coin) = 0;
  virtual std::uint64_t GetNonce(const Address&) = 0;
  virtual std::optional<base::Bytes> GetPredicateStorageSlots(const Address&, int index) = 0;
  virtual Hash GetState(const Address&, const Hash& key) = 0;
  virtual std::vector<const types::Log*> Logs() = 0;
  virtual void RevertToSnapshot(int id) = 0;
  virtual void SetNonce(const Address&, std::uint64_t nonce, tracing::NonceChangeReason) = 0;
  virtual Hash SetState(const Address&, const Hash& key, const Hash& value) = 0;
  virtual int Snapshot() = 0;
  virtual big::Uint256 SubBalance(const Address&, const big::Uint256& amount, tracing::BalanceChangeReason) = 0;
  virtual void SubBalanceMultiCoin(const Address&, const Hash& coin, const big::Int& amount) = 0;
  virtual Hash TxHash() = 0;
};

}  // namespace zelo::contract
