// The custody client's call data for the exchange: a 4-byte selector followed by
// 32-byte big-endian ABI words, every layout of fixed size.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "math/big/big.h"
#include "precompile/dex/dex.h"

namespace zelo::kestrum {

using Word = std::array<std::uint8_t, 32>;

// The magnitude of v, big-endian, left-padded; the sign is not encoded. A
// magnitude of more than 256 bits is a caller error that stops the program.
Word word(const big::Int& v);

// v as a 256-bit two's-complement word; outside the signed 256-bit range
// [-2^255, 2^255 - 1] is a caller error as for word.
Word i256(const big::Int& v);

// floor(sqrt(price) * 2^96), the square root taken with a 256-bit mantissa
// rounded to nearest. price must be finite and not negative (NaN, infinities
// and negative prices are caller errors that stop the program); price 1 gives
// exactly 2^96.
big::Int sqrtPriceX96(double price);

// deposit(asset, amount): 68 bytes.
Bytes encDeposit(const common::Address& asset, const big::Int& amount);
// withdraw(asset, want): 68 bytes.
Bytes encWithdraw(const common::Address& asset, const big::Int& want);
// initialize(key, sqrtP): 196 bytes.
Bytes encInitialize(const dex::PoolKey& k, const big::Int& sqrtP);
// modifyLiquidity(key, (tickLower, tickUpper, liqDelta, salt)) with no hook-data
// part: 292 bytes.
Bytes encModifyLiquidity(const dex::PoolKey& k, std::int32_t tickLower, std::int32_t tickUpper,
                         const big::Int& liqDelta, const common::Hash& salt);
// balanceOf(owner, asset): 68 bytes.
Bytes encBalanceOf(const common::Address& owner, const common::Address& asset);

}  // namespace zelo::kestrum
