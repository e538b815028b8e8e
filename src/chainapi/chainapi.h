// The two types the chain client shares with its callers: the parameters of a
// read-only contract call and the error for a receipt that does not exist yet.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "chainapi/core/types/transaction.h"
#include "errors/error.h"
#include "math/big/big.h"

namespace zelo::chainapi {

// Returned for a receipt (or another record) the node does not have.
inline const Error NotFound = errors::New("not found");

// A read-only contract call. Optional members are absent when not given, which is
// not the same as zero or empty: a list given empty is present.
struct CallMsg {
  common::Address From;
  std::optional<common::Address> To;  // none for a contract creation
  std::uint64_t Gas = 0;              // 0: not given
  std::optional<big::Int> GasPrice;
  std::optional<big::Int> GasFeeCap;
  std::optional<big::Int> GasTipCap;
  std::optional<big::Int> Value;
  base::Bytes Data;
  std::optional<types::AccessList> AccessList;
  std::optional<big::Int> BlobGasFeeCap;
  std::optional<std::vector<common::Hash>> BlobHashes;
  std::optional<std::vector<types::SetCodeAuthorization>> AuthorizationList;
};

}  // namespace zelo::chainapi
