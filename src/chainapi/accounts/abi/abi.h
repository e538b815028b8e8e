// ABI start-up values: the selectors of the standard revert and panic errors,
// the type-name patterns, the 256-bit bounds and the kind enumerations.
#pragma once

#include <array>
#include <cstdint>
#include <regex>

#include "math/big/big.h"

namespace zelo::abi {

enum FunctionType { Constructor = 0, Fallback = 1, Receive = 2, Function = 3 };
enum TypeKind {
  IntTy = 0, UintTy = 1, BoolTy = 2, StringTy = 3, SliceTy = 4, ArrayTy = 5, TupleTy = 6, AddressTy = 7,
  FixedBytesTy = 8, BytesTy = 9, HashTy = 10, FixedPointTy = 11, FunctionTy = 12,
};

// Filled by Init.
const std::array<std::uint8_t, 4>& revertSelector();  // Keccak-256("Error(string)")[:4]
const std::array<std::uint8_t, 4>& panicSelector();   // Keccak-256("Panic(uint256)")[:4]
const std::regex& typeRegex();                        // ([a-zA-Z]+)(([0-9]+)(x([0-9]+))?)?
const std::regex& sliceSizeRegex();                   // [0-9]+
const big::Int& MaxUint256();                         // 2^256 - 1
const big::Int& MaxInt256();                          // 2^255 - 1

// Start-up. Idempotent.
void Init();

}  // namespace zelo::abi
