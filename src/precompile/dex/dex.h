// The exchange precompile's package: a pool-based exchange with hooks, a router
// and a custody ledger at fixed precompile addresses. The exchange itself runs
// on the node; this package holds what a client shares with it: the function
// and hook selectors (checked against Keccak-256 of their signature texts at
// start-up), the event topics, the fixed addresses and numeric constants, the
// pool key with its ABI encoding and the storage-key derivation, and the two
// registry records.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "precompile/contract/contract.h"
#include "precompile/modules/modules.h"

namespace zelo::dex {

using common::Address;
using common::Hash;

// A pool currency; the zero address is the native coin.
using Currency = Address;

struct PoolKey {
  Currency Currency0;
  Currency Currency1;
  std::uint32_t Fee = 0;  // millionths; the ABI form keeps the low 24 bits
  std::int32_t TickSpacing = 0;
  Address Hooks;
};

struct ModifyLiquidityParams {
  std::int32_t TickLower = 0;
  std::int32_t TickUpper = 0;
  big::Int LiquidityDelta;
  Hash Salt;
};

struct SwapParams {
  bool ZeroForOne = false;
  big::Int AmountSpecified;
  big::Int SqrtPriceLimitX96;
};

// Both amounts are optional: IsZero needs both present and zero.
struct BalanceDelta {
  std::optional<big::Int> Amount0;
  std::optional<big::Int> Amount1;
  bool IsZero() const { return Amount0 && Amount1 && *Amount0 == 0 && *Amount1 == 0; }
};
inline bool IsZero(const BalanceDelta* d) { return d != nullptr && d->IsZero(); }

// The 160-byte ABI form of (address,address,uint24,int24,address): the two
// currencies, the low 24 bits of the fee, the tick spacing's low 24 bits
// sign-extended, and the hooks address, one 32-byte word each.
std::array<std::uint8_t, 160> EncodePoolKeyABI(const PoolKey& key);

using Selector = std::array<std::uint8_t, 4>;

// The first 4 bytes of Keccak-256 of a signature text.
Selector hookSig(std::string_view signature);
// The same 4 bytes read big-endian.
std::uint32_t selectorOf(std::string_view signature);

// BLAKE3 (plain hashing, 32-byte output) of prefix followed by id.
Hash makeStorageKey(ByteView prefix, ByteView id);

// ---- function selectors ----------------------------------------------------

// Stored constants, checked at start-up against their signature texts.
inline constexpr std::uint32_t SelectorInitialize = 0x6276cbbe;
inline constexpr std::uint32_t SelectorSwap = 0xf3cd914c;
inline constexpr std::uint32_t SelectorModifyLiquidity = 0x5a6bcfda;
inline constexpr std::uint32_t SelectorDonate = 0x234266d7;
inline constexpr std::uint32_t SelectorUnlock = 0x48c89491;
inline constexpr std::uint32_t SelectorSettle = 0x11da60b4;
inline constexpr std::uint32_t SelectorTake = 0x0b0d9c09;
inline constexpr std::uint32_t SelectorDeposit = 0x47e7ef24;
inline constexpr std::uint32_t SelectorWithdraw = 0xf3fef3a3;
inline constexpr std::uint32_t SelectorBalanceOf = 0xf7888aec;

// Computed at start-up, not checked.
inline std::uint32_t SelectorPauseDEX = 0;
inline std::uint32_t SelectorResumeDEX = 0;
inline std::uint32_t SelectorPausePool = 0;
inline std::uint32_t SelectorResumePool = 0;
inline std::uint32_t SelectorFreezePool = 0;

// One checked selector: the stored value and its signature text.
struct SelectorRow {
  std::uint32_t stored;
  std::string_view signature;
};
// The ten checked selectors in their checking order.
std::span<const SelectorRow> checkedSelectors();
// Hook name -> stored selector.
std::map<std::string, Selector> storedHookSelectors();

// ---- hooks -------------------------------------------------------------------

inline constexpr std::uint32_t HookAfterRemoveLiquidityReturnsDelta = 1;
inline constexpr std::uint32_t HookAfterAddLiquidityReturnsDelta = 2;
inline constexpr std::uint32_t HookAfterSwapReturnsDelta = 4;
inline constexpr std::uint32_t HookBeforeSwapReturnsDelta = 8;
inline constexpr std::uint32_t HookAfterDonate = 16;
inline constexpr std::uint32_t HookBeforeDonate = 32;
inline constexpr std::uint32_t HookAfterSwap = 64;
inline constexpr std::uint32_t HookBeforeSwap = 128;
inline constexpr std::uint32_t HookAfterRemoveLiquidity = 256;
inline constexpr std::uint32_t HookBeforeRemoveLiquidity = 512;
inline constexpr std::uint32_t HookAfterAddLiquidity = 1024;
inline constexpr std::uint32_t HookBeforeAddLiquidity = 2048;
inline constexpr std::uint32_t HookAfterInitialize = 4096;
inline constexpr std::uint32_t HookBeforeInitialize = 8192;
inline constexpr std::uint32_t HookAllMask = 16383;

// The stored hook selectors; start-up checks each against hookSig of its
// signature text in HookSignatures.
inline constexpr Selector SigBeforeInitialize{0x34, 0x40, 0xd8, 0x20};
inline constexpr Selector SigAfterInitialize{0xa9, 0x10, 0xf8, 0x0f};
inline constexpr Selector SigBeforeAddLiquidity{0x25, 0x99, 0x82, 0xe5};
inline constexpr Selector SigAfterAddLiquidity{0x82, 0x99, 0x92, 0x8f};
inline constexpr Selector SigBeforeRemoveLiquidity{0x21, 0xd0, 0xee, 0x70};
inline constexpr Selector SigAfterRemoveLiquidity{0x88, 0xa2, 0xd1, 0x5e};
inline constexpr Selector SigBeforeSwap{0x57, 0x5e, 0x24, 0xb4};
inline constexpr Selector SigAfterSwap{0xd1, 0xc1, 0x88, 0x19};
inline constexpr Selector SigBeforeDonate{0xb6, 0xa8, 0xb0, 0xfa};
inline constexpr Selector SigAfterDonate{0xe1, 0xb4, 0xaf, 0x69};

// Hook name -> signature text (filled by Init).
inline std::map<std::string, std::string> HookSignatures;

// ---- fees --------------------------------------------------------------------

inline constexpr std::uint32_t Fee001 = 100;
inline constexpr std::int32_t TickSpacing001 = 1;
inline constexpr std::uint32_t Fee005 = 500;
inline constexpr std::int32_t TickSpacing005 = 10;
inline constexpr std::uint32_t Fee030 = 3000;
inline constexpr std::int32_t TickSpacing030 = 60;
inline constexpr std::uint32_t Fee100 = 10000;
inline constexpr std::int32_t TickSpacing100 = 200;
inline constexpr std::uint32_t FeeMax = 100000;

// ---- event topics (filled by Init) --------------------------------------------

inline Hash initializeEventSig;
inline Hash swapEventSig;
inline Hash modifyLiquidityEventSig;
inline Hash dexPausedEventSig;
inline Hash dexResumedEventSig;
inline Hash poolPausedEventSig;
inline Hash poolResumedEventSig;
inline Hash poolFrozenEventSig;

// Each topic variable with its event signature text.
std::span<const std::pair<Hash*, std::string_view>> eventTopics();

// ---- fixed addresses (filled by Init) -----------------------------------------

inline Address zlPoolAddr, poolManagerAddr;  // 0x…9010, the exchange (the vault)
inline Address zlOracleAddr;                 // 0x…9011
inline Address zlRouterAddr;                 // 0x…9012
inline Address zlHooksAddr;                  // 0x…9013
inline Address zlFlashAddr;                  // 0x…9014
inline Address zlBookAddr;                   // 0x…9020
inline Address zlVaultAddr;                  // 0x…9030
inline Address zlPriceAddr;                  // 0x…9040
inline Address zlLendAddr, lendingPoolAddr;  // 0x…9050
inline Address zlLiquidAddr, liquidAddr;     // 0x…9060
inline Address liquidatorAddr;               // 0x…9070
inline Address transmuterAddr;               // 0x…9080
inline Address settlementAddr, fillAttestAddr;  // 0x…9090

// ---- numeric constants (filled by Init) ---------------------------------------

inline big::Int bigZero, bigOne, maxU256, RAY, SecondsPerYear, BlocksPerYear, feeDenominator, Q96, Q128,
    MinSqrtRatio, MaxSqrtRatio;

// ---- errors --------------------------------------------------------------------

inline Error ErrDeadlineExpired;
inline Error ErrSlippageExceeded;
inline Error ErrExcessiveInput;
inline Error ErrNoOnChainLiquidity;

// ---- other package state ---------------------------------------------------------

inline std::set<Address> compromisedDevControllers;
inline constexpr std::array<std::uint8_t, 4> pauseStatePrefix = {'p', 'a', 'u', 's'};
inline Hash dexPauseStorageKey;

// ---- contract objects --------------------------------------------------------------

// The engine a pool manager hands its work to; the inert engine does nothing.
class Engine {
 public:
  virtual ~Engine() = default;
};
class InertEngine final : public Engine {};

struct PoolState {
  big::Int SqrtPriceX96;
  std::int32_t Tick = 0;
  big::Int Liquidity;
};

struct PoolManager {
  std::shared_ptr<Engine> engine;
  std::map<Hash, PoolKey> pools;
  std::map<Hash, PoolState> poolStates;
  std::map<Hash, big::Int> positions;
};

struct ZLRouter {
  std::shared_ptr<PoolManager> poolManager;
  std::vector<Address> venues;  // external venues; none here
};

// The exchange and router contracts as the registry holds them. Their
// operations run on the node; called here they refuse every input, keeping the
// gas.
class DEXContract final : public contract::StatefulPrecompiledContract {
 public:
  std::shared_ptr<PoolManager> poolManager;
  contract::RunResult Run(contract::AccessibleState* state, const Address& caller, const Address& addr,
                          ByteView input, std::uint64_t suppliedGas, bool readOnly) const override;
};
class RouterContract final : public contract::StatefulPrecompiledContract {
 public:
  std::shared_ptr<ZLRouter> router;
  contract::RunResult Run(contract::AccessibleState* state, const Address& caller, const Address& addr,
                          ByteView input, std::uint64_t suppliedGas, bool readOnly) const override;
};

inline DEXContract DEXPrecompile;
inline RouterContract RouterPrecompile;
inline modules::Module Module;
inline modules::Module RouterModule;

// ---- start-up --------------------------------------------------------------------

// Checks every stored hook selector against HookSignatures: the first failure as
// "hook selector <name> missing from HookSignatures map" or
// "hook selector mismatch for <name>".
Error checkHookSelectors(const std::map<std::string, Selector>& stored,
                         const std::map<std::string, std::string>& signatures);

// Checks the rows in order: the first failure as
// "dex: selector mismatch for <name>: got 0x<stored>, want 0x<computed>".
Error checkSelectors(std::span<const SelectorRow> rows);

// Start-up: builds the tables, checks the hook and function selectors, registers
// Module and RouterModule. Any failure ends the program with its message on
// standard error and status 2. Later calls do nothing.
void Init();

}  // namespace zelo::dex
