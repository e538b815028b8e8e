/*
 * Builds the exchange package's shared tables once at start-up and checks its stored selectors
 * before anything is registered. Init fills the header's global variables through buildTables,
 * then compares the hook selectors and the function selectors with freshly computed Keccak-256
 * prefixes, and only then hands the two module records to the registry. The row tables at the top
 * feed both the global maps and the checks, so the texts live in one place. Hashing, pool-key
 * encoding and storage-key derivation are small helpers that do not need Init to have run.
 */
#include "precompile/dex/dex.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "crypto/crypto.h"
#include "platform/blake3/blake3.h"

namespace zelo::dex {
namespace {

// A stored selector is checked at start-up only if it has a row here. The hash covers every
// character of the text, so structs are written out as tuples, with no spaces and no parameter
// names.
const SelectorRow kCheckedSelectors[] = {
    {SelectorInitialize, "initialize((address,address,uint24,int24,address),uint160)"},
    {SelectorSwap, "swap((address,address,uint24,int24,address),(bool,int256,uint160),bytes)"},
    {SelectorModifyLiquidity,
     "modifyLiquidity((address,address,uint24,int24,address),(int24,int24,int256,bytes32),bytes)"},
    {SelectorDonate, "donate((address,address,uint24,int24,address),uint256,uint256,bytes)"},
    {SelectorUnlock, "unlock(bytes)"},
    {SelectorSettle, "settle()"},
    {SelectorTake, "take(address,address,uint256)"},
    {SelectorDeposit, "deposit(address,uint256)"},
    {SelectorWithdraw, "withdraw(address,uint256)"},
    {SelectorBalanceOf, "balanceOf(address,address)"},
};

// One row feeds both sides of the hook check: name and signature go into HookSignatures, name and
// *sig into storedHookSelectors. A new hook therefore needs just one row here besides its
// constant.
struct HookRow {
  const char* name;
  const Selector* sig;
  const char* signature;
};

const HookRow kHooks[] = {
    {"beforeInitialize", &SigBeforeInitialize,
     "beforeInitialize(address,(address,address,uint24,int24,address),uint160,bytes)"},
    {"afterInitialize", &SigAfterInitialize,
     "afterInitialize(address,(address,address,uint24,int24,address),uint160,int24,bytes)"},
    {"beforeAddLiquidity", &SigBeforeAddLiquidity,
     "beforeAddLiquidity(address,(address,address,uint24,int24,address),(int24,int24,int256,bytes32),bytes)"},
    {"afterAddLiquidity", &SigAfterAddLiquidity,
     "afterAddLiquidity(address,(address,address,uint24,int24,address),(int24,int24,int256,bytes32),"
     "(int128,int128),(int128,int128),bytes)"},
    {"beforeRemoveLiquidity", &SigBeforeRemoveLiquidity,
     "beforeRemoveLiquidity(address,(address,address,uint24,int24,address),(int24,int24,int256,bytes32),bytes)"},
    {"afterRemoveLiquidity", &SigAfterRemoveLiquidity,
     "afterRemoveLiquidity(address,(address,address,uint24,int24,address),(int24,int24,int256,bytes32),"
     "(int128,int128),(int128,int128),bytes)"},
    {"beforeSwap", &SigBeforeSwap,
     "beforeSwap(address,(address,address,uint24,int24,address),(bool,int256,uint160),bytes)"},
    {"afterSwap", &SigAfterSwap,
     "afterSwap(address,(address,address,uint24,int24,address),(bool,int256,uint160),(int128,int128),bytes)"},
    {"beforeDonate", &SigBeforeDonate,
     "beforeDonate(address,(address,address,uint24,int24,address),uint256,uint256,bytes)"},
    {"afterDonate", &SigAfterDonate,
     "afterDonate(address,(address,address,uint24,int24,address),uint256,uint256,bytes)"},
};

// The module records keep pointers to these configurators, so they have to live as long as the
// program.
const contract::EmptyConfigurator dexConfigurator;
const contract::EmptyConfigurator routerConfigurator;

// Takes exactly four hex digits: with the 36 zeros before them they make the 40 digits of a
// 20-byte address.
Address fixedAddress(std::string_view lastTwoBytes) {
  return common::HexToAddress(fmt::format("0x000000000000000000000000000000000000{}", lastTwoBytes));
}

// Reads base-10 text, because a value such as the 49-digit MaxSqrtRatio fits no built-in integer
// literal.
big::Int decimal(const char* text) { return big::Int(text, 10); }

// The package state of the first start-up step.
void buildTables() {
  // Writes through the pointers of eventTopics into the header's topic variables. A topic keeps
  // all 32 bytes of the digest, unlike a selector.
  for (const auto& [topic, text] : eventTopics()) *topic = crypto::Keccak256Hash(base::AsBytes(text));

  zlPoolAddr = poolManagerAddr = fixedAddress("9010");
  zlOracleAddr = fixedAddress("9011");
  zlRouterAddr = fixedAddress("9012");
  zlHooksAddr = fixedAddress("9013");
  zlFlashAddr = fixedAddress("9014");
  zlBookAddr = fixedAddress("9020");
  zlVaultAddr = fixedAddress("9030");
  zlPriceAddr = fixedAddress("9040");
  zlLendAddr = lendingPoolAddr = fixedAddress("9050");
  zlLiquidAddr = liquidAddr = fixedAddress("9060");
  liquidatorAddr = fixedAddress("9070");
  transmuterAddr = fixedAddress("9080");
  settlementAddr = fillAttestAddr = fixedAddress("9090");

  bigZero = 0;
  bigOne = 1;
  maxU256 = big::tt256m1();
  RAY = decimal("1000000000000000000");
  // 365 days of 86400 seconds. BlocksPerYear is half of it, which amounts to one block every two
  // seconds.
  SecondsPerYear = 31536000;
  BlocksPerYear = 15768000;
  // Fees count in millionths of the amount, so a fee of 3000 is 3000 / 1000000 = 0.3%.
  feeDenominator = 1000000;
  Q96 = big::BigPow(2, 96);
  Q128 = big::BigPow(2, 128);
  MinSqrtRatio = decimal("4295128739");
  MaxSqrtRatio = decimal("1461446703485210103287273052203988822378723970342");

  // emplace keeps an existing entry, so the map is emptied first to make sure the texts of kHooks
  // win.
  HookSignatures.clear();
  for (const HookRow& h : kHooks) {
    HookSignatures.emplace(h.name, h.signature);
  }

  // The exchange and the router share this one manager, so both see the same pools. The records
  // below copy zlPoolAddr and zlRouterAddr, which must be set by now.
  auto manager = std::make_shared<PoolManager>();
  manager->engine = std::make_shared<InertEngine>();
  DEXPrecompile.poolManager = manager;
  auto router = std::make_shared<ZLRouter>();
  router->poolManager = manager;
  RouterPrecompile.router = router;
  Module = {"dexConfig", zlPoolAddr, &DEXPrecompile, &dexConfigurator, false};
  RouterModule = {"routerConfig", zlRouterAddr, &RouterPrecompile, &routerConfigurator, false};

  compromisedDevControllers.clear();
  for (const char* text : {"0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266", "0x70997970C51812dc3A010C7d01b50e0d17dc79C8",
                           "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC", "0x90F79bf6EB2c4f870365E785982E1f101E93b906",
                           "0x15d34AAf54267DB7D7c367839AAf71A00a2C6A65", "0x9965507D1a55bcC2695C58ba16FB37d819B0A4dc",
                           "0x976EA74026E726554dB657fA54763abd0C3a0aa9", "0x14dC79964da2C08b23698B3D3cc7Ca32193d9955",
                           "0x23618e81E3f5cdF7f54C3d65f7FBc0aBf5B21E8f", "0xa0Ee7A142d267C1f36714E4a8F75612F20a79720"}) {
    compromisedDevControllers.insert(common::HexToAddress(text));
  }
  // Hashes the seven bytes "pausdex": the four-byte prefix followed by the id.
  dexPauseStorageKey = makeStorageKey(pauseStatePrefix, base::AsBytes(std::string_view("dex")));

  // Until these lines run, the error variables are default-constructed, and such an Error means
  // success to the checks in this package.
  ErrDeadlineExpired = errors::New("transaction deadline expired");
  ErrSlippageExceeded = errors::New("slippage: insufficient output amount");
  ErrExcessiveInput = errors::New("slippage: excessive input amount");
  ErrNoOnChainLiquidity = errors::New("no on-chain liquidity available for execution");
}

}  // namespace

// The array starts zeroed, and values sit at the right end of their 32-byte words. An address thus
// begins 12 bytes into its word: offsets 12, 44 and 140. The fee ends at byte 95, so 3000 (0x0BB8)
// puts 0x0B in byte 94 and 0xB8 in byte 95.
std::array<std::uint8_t, 160> EncodePoolKeyABI(const PoolKey& key) {
  std::array<std::uint8_t, 160> out{};
  std::copy(key.Currency0.bytes.begin(), key.Currency0.bytes.end(), out.begin() + 12);
  std::copy(key.Currency1.bytes.begin(), key.Currency1.bytes.end(), out.begin() + 44);
  out[93] = static_cast<std::uint8_t>(key.Fee >> 16);
  out[94] = static_cast<std::uint8_t>(key.Fee >> 8);
  out[95] = static_cast<std::uint8_t>(key.Fee);
  // The unsigned copy keeps the two's-complement bits: -60 becomes 0xFFFFFFC4, whose low three
  // bytes FF FF C4 end the word. The 29 bytes before them must then be FF as well, or a decoder
  // would read a large positive number.
  const auto spacing = static_cast<std::uint32_t>(key.TickSpacing);
  if (key.TickSpacing < 0) std::fill(out.begin() + 96, out.begin() + 125, 0xff);
  out[125] = static_cast<std::uint8_t>(spacing >> 16);
  out[126] = static_cast<std::uint8_t>(spacing >> 8);
  out[127] = static_cast<std::uint8_t>(spacing);
  std::copy(key.Hooks.bytes.begin(), key.Hooks.bytes.end(), out.begin() + 140);
  return out;
}

std::array<std::uint8_t, 4> hookSig(std::string_view signature) {
  const auto digest = crypto::Keccak256(base::AsBytes(signature));
  return {digest[0], digest[1], digest[2], digest[3]};
}

std::uint32_t selectorOf(std::string_view signature) {
  const auto s = hookSig(signature);
  // Each byte is widened before the shift, since a byte of 0x80 or more moved up 24 places would
  // not fit a signed int. The bytes 47 E7 EF 24 give 0x47E7EF24.
  return std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 | std::uint32_t{s[2]} << 8 | s[3];
}

// Both parts go into one hash stream with no separator or length, so the key depends only on the
// joined bytes.
Hash makeStorageKey(ByteView prefix, ByteView id) {
  blake3::Hasher h;
  h.Update(prefix);
  h.Update(id);
  Hash out;
  h.Finalize(out.bytes);
  return out;
}

std::span<const SelectorRow> checkedSelectors() { return kCheckedSelectors; }

std::span<const std::pair<Hash*, std::string_view>> eventTopics() {
  // Static, so the returned span stays valid after the call.
  static const std::pair<Hash*, std::string_view> topics[] = {
      {&initializeEventSig, "Initialize(bytes32,address,address,uint24,int24,address,uint160,int24)"},
      {&swapEventSig, "Swap(bytes32,address,int128,int128,uint160,uint128,int24,uint24)"},
      {&modifyLiquidityEventSig, "ModifyLiquidity(bytes32,address,int24,int24,int256,bytes32)"},
      {&dexPausedEventSig, "DEXPaused(address)"},
      {&dexResumedEventSig, "DEXResumed(address)"},
      {&poolPausedEventSig, "PoolPaused(bytes32,address)"},
      {&poolResumedEventSig, "PoolResumed(bytes32,address)"},
      {&poolFrozenEventSig, "PoolFrozen(bytes32,address)"},
  };
  return topics;
}

// The result is ordered by name, not by table row, and this order decides which hook failure is
// reported first.
std::map<std::string, Selector> storedHookSelectors() {
  std::map<std::string, Selector> stored;
  for (const HookRow& h : kHooks) stored.emplace(h.name, *h.sig);
  return stored;
}

Error checkHookSelectors(const std::map<std::string, Selector>& stored,
                         const std::map<std::string, std::string>& signatures) {
  // Walks the stored side only, so a text in signatures without a stored selector goes unnoticed.
  // An empty Error means that all entries match.
  for (const auto& [name, sig] : stored) {
    auto it = signatures.find(name);
    if (it == signatures.end()) return errors::New("hook selector " + name + " missing from HookSignatures map");
    if (hookSig(it->second) != sig) return errors::New("hook selector mismatch for " + name);
  }
  return {};
}

Error checkSelectors(std::span<const SelectorRow> rows) {
  for (const SelectorRow& row : rows) {
    const std::uint32_t computed = selectorOf(row.signature);
    if (computed != row.stored) {
      // The name is the text before the first parenthesis. The message gives the stored constant
      // as "got" and the computed value as "want", padded to eight digits so that a leading zero
      // shows.
      const std::string_view name = row.signature.substr(0, row.signature.find('('));
      return errors::Errorf("dex: selector mismatch for {}: got 0x{:08X}, want 0x{:08X}", name, row.stored, computed);
    }
  }
  return {};
}

contract::RunResult DEXContract::Run(contract::AccessibleState*, const Address&, const Address&, ByteView,
                                     std::uint64_t suppliedGas, bool) const {
  // Empty output and the full supplied gas go back with the error, so a refused call consumes
  // nothing here.
  return {{}, suppliedGas, contract::ErrInvalidInput};
}

contract::RunResult RouterContract::Run(contract::AccessibleState*, const Address&, const Address&, ByteView,
                                        std::uint64_t suppliedGas, bool) const {
  return {{}, suppliedGas, contract::ErrInvalidInput};
}

void Init() {
  static std::once_flag once;
  // Concurrent callers wait until the first one has finished, so on return the tables are complete
  // for each of them.
  std::call_once(once, [] {
    buildTables();

    // Needs the HookSignatures filled by buildTables; with an empty map the first hook would be
    // reported missing. Both checks come before registration, so a mismatch stops the program with
    // neither module registered.
    if (Error err = checkHookSelectors(storedHookSelectors(), HookSignatures)) errors::Stop(err.Message());

    if (Error err = checkSelectors(kCheckedSelectors)) errors::Stop(err.Message());

    // These have no stored constant to compare with, and stay 0 until this point.
    SelectorPauseDEX = selectorOf("pauseDEX()");
    SelectorResumeDEX = selectorOf("resumeDEX()");
    SelectorPausePool = selectorOf("pausePool(bytes32)");
    SelectorResumePool = selectorOf("resumePool(bytes32)");
    SelectorFreezePool = selectorOf("freezePool(bytes32)");

    modules::MustRegister(Module);
    modules::MustRegister(RouterModule);
  });
}

}  // namespace zelo::dex
