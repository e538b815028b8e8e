/*
 * Checks the exchange package's start-up state and its helpers against independent
 * implementations: Keccak-256 from a Node.js script and BLAKE3 from the b3sum tool. The Dex
 * fixture runs Init once for the suite, and its tests then read the global tables that Init
 * filled. Tests that need a broken table change a copy, so the globals stay intact for the others.
 * Keccak comparisons are skipped when the script gives no output, whereas a missing b3sum is a
 * failure.
 */
#include "precompile/dex/dex.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "crypto/crypto.h"
#include "testutil/testutil.h"

namespace zelo::dex {
namespace {

class Dex : public ::testing::Test {
 protected:
  // Runs once, before the first Dex test. The registry is cleared before Init because Init
  // registers only on its first call in a process: a reset after it would leave the registry empty
  // for good.
  static void SetUpTestSuite() {
    crypto::Init(crypto::Backend::kPure);
    modules::resetForTesting();
    Init();
  }
};

// Keccak-256 of each text by @noble/hashes, as lowercase hex.
std::vector<std::string> OracleKeccak(const std::vector<std::string>& texts) {
  std::string input;
  // Each text travels as one line of hex, and the digests come back one per line in the same
  // order.
  for (const auto& t : texts) input += base::Hex(base::AsBytes(t)) + "\n";
  auto out = testutil::Oracle("keccak.mjs", {}, input);
  std::vector<std::string> digests;
  // An empty result is the callers' sign to skip.
  if (!out) return digests;
  for (std::size_t pos = 0; pos < out->size();) {
    std::size_t nl = out->find('\n', pos);
    digests.push_back(out->substr(pos, nl - pos));
    pos = nl + 1;
  }
  return digests;
}

TEST_F(Dex, StoredSelectorsAndHooksMatchIndependentKeccak) {
  // texts and want grow in step: entry i of one belongs to entry i of the other, and the digests
  // keep that order too.
  std::vector<std::string> texts;
  std::vector<std::uint32_t> want;
  for (const SelectorRow& row : checkedSelectors()) {
    texts.emplace_back(row.signature);
    want.push_back(row.stored);
  }
  const auto hooks = storedHookSelectors();
  for (const auto& [name, sig] : hooks) {
    texts.push_back(HookSignatures.at(name));
    // Packs the four bytes big-endian, so that hook selectors compare in the same form as function
    // selectors.
    want.push_back(std::uint32_t{sig[0]} << 24 | std::uint32_t{sig[1]} << 16 | std::uint32_t{sig[2]} << 8 | sig[3]);
  }
  const std::pair<std::uint32_t, const char*> unchecked[] = {
      {SelectorPauseDEX, "pauseDEX()"},           {SelectorResumeDEX, "resumeDEX()"},
      {SelectorPausePool, "pausePool(bytes32)"},  {SelectorResumePool, "resumePool(bytes32)"},
      {SelectorFreezePool, "freezePool(bytes32)"}};
  for (const auto& [sel, text] : unchecked) texts.emplace_back(text), want.push_back(sel);
  // The published values of the five computed selectors.
  EXPECT_EQ(SelectorPauseDEX, 0xe7f70306u);
  EXPECT_EQ(SelectorResumeDEX, 0xc0aa1009u);
  EXPECT_EQ(SelectorPausePool, 0x09d0fa12u);
  EXPECT_EQ(SelectorResumePool, 0x9a956782u);
  EXPECT_EQ(SelectorFreezePool, 0x69af2ec7u);

  auto digests = OracleKeccak(texts);
  // Skipping leaves the test here. The five values above are checked even without Node.js, the
  // sizes and the deposit selector below are not.
  if (digests.empty()) GTEST_SKIP() << "Node.js is missing";
  ASSERT_EQ(digests.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Eight hex digits are the first four bytes of the digest. The padded format keeps leading
    // zeros, as in 0b0d9c09.
    EXPECT_EQ(digests[i].substr(0, 8), fmt::format("{:08x}", want[i])) << texts[i];
  }
  EXPECT_EQ(hooks.size(), 10u);
  EXPECT_EQ(HookSignatures.size(), 10u);
  EXPECT_EQ(SelectorDeposit, 0x47e7ef24u);
  EXPECT_EQ(hookSig("deposit(address,uint256)"), (Selector{0x47, 0xe7, 0xef, 0x24}));
}

TEST_F(Dex, EventTopicsAreFullKeccakOfTheirTexts) {
  const auto topics = eventTopics();
  EXPECT_EQ(topics.size(), 8u);
  std::vector<std::string> texts;
  for (const auto& t : topics) texts.emplace_back(t.second);
  auto digests = OracleKeccak(texts);
  if (digests.empty()) GTEST_SKIP() << "Node.js is missing";
  // Compares all 64 digits; the oracle prints no 0x prefix, so it is added here.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(topics[i].first->Hex(), "0x" + digests[i]) << texts[i];
}

TEST_F(Dex, SelectorCheckNamesTheFirstMismatchStoredValueFirst) {
  std::vector<SelectorRow> rows(checkedSelectors().begin(), checkedSelectors().end());
  EXPECT_FALSE(checkSelectors(rows));
  // Rows 7 and 8 are deposit and withdraw. Both are broken, so a message that names deposit shows
  // that the check stops at the first bad row.
  rows[7].signature = "deposit(address,uint255)";  // one character changed
  rows[8].signature = "withdraw(address,uint255)";
  const auto digests = OracleKeccak({"deposit(address,uint255)"});
  if (digests.empty()) GTEST_SKIP() << "Node.js is missing";
  std::string want = digests[0].substr(0, 8);
  // The message prints its digits in upper case, the oracle in lower case.
  for (char& c : want) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(checkSelectors(rows).Message(), "dex: selector mismatch for deposit: got 0x47E7EF24, want 0x" + want);
  // A leading zero digit is printed.
  const SelectorRow take[] = {{SelectorTake, "take(address,address,uint255)"}};
  // Only the part up to the computed value is compared, so this case needs no digest from the
  // oracle.
  EXPECT_TRUE(checkSelectors(take).Message().starts_with("dex: selector mismatch for take: got 0x0B0D9C09, want 0x"));
}

TEST_F(Dex, HookCheckReportsMissingAndMismatchedEntries) {
  const auto stored = storedHookSelectors();
  EXPECT_FALSE(checkHookSelectors(stored, HookSignatures));

  // Erasing from a copy gives a stored selector without a text, which must be told apart from a
  // text with the wrong hash.
  auto missing = HookSignatures;
  missing.erase("afterSwap");
  EXPECT_EQ(checkHookSelectors(stored, missing).Message(), "hook selector afterSwap missing from HookSignatures map");

  auto edited = HookSignatures;
  // Turns the closing parenthesis into a bracket: the name is still found, but the hash of the
  // text changes.
  edited["beforeDonate"].back() = ']';
  EXPECT_EQ(checkHookSelectors(stored, edited).Message(), "hook selector mismatch for beforeDonate");
}

TEST_F(Dex, InitRegistersBothModulesOnce) {
  // Used after each step that might disturb the registry. The size is asserted first because the
  // lines after it index both entries; the order is that of registration in Init.
  auto check = [] {
    auto registered = modules::registeredModules();
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0].ConfigKey, "dexConfig");
    EXPECT_EQ(registered[0].address.Hex(), "0x0000000000000000000000000000000000009010");
    EXPECT_EQ(registered[0].Contract, &DEXPrecompile);
    EXPECT_EQ(registered[1].ConfigKey, "routerConfig");
    EXPECT_EQ(registered[1].address.Hex(), "0x0000000000000000000000000000000000009012");
    EXPECT_EQ(registered[1].Contract, &RouterPrecompile);
  };
  check();
  // Kept to compare after the second Init: an equal pointer shows that the manager was not built
  // anew.
  const auto poolManager = DEXPrecompile.poolManager;
  EXPECT_EQ(RouterPrecompile.router->poolManager, poolManager);
  EXPECT_TRUE(poolManager->pools.empty());
  // A second start-up changes nothing: no second registration, the same contract state.
  Init();
  check();
  EXPECT_EQ(DEXPrecompile.poolManager, poolManager);
  // The registry itself still refuses the key a second time.
  EXPECT_EQ(modules::RegisterModule(Module).Message(),
            "precompile config key collision: \"dexConfig\" already registered by "
            "0x0000000000000000000000000000000000009010 — each precompile must have a globally unique ConfigKey");
  // The refused registration must leave the list as it was.
  check();
}

TEST_F(Dex, ConstantsAndAddresses) {
  EXPECT_EQ(zlPoolAddr, poolManagerAddr);
  EXPECT_EQ(settlementAddr.Hex(), "0x0000000000000000000000000000000000009090");
  EXPECT_EQ(zlFlashAddr.Hex(), "0x0000000000000000000000000000000000009014");
  EXPECT_EQ(Q96, big::BigPow(2, 96));
  // Pins maxU256 to 2^256 - 1 without spelling out its digits.
  EXPECT_EQ(maxU256 + 1, big::BigPow(2, 256));
  EXPECT_EQ(MaxSqrtRatio.get_str(), "1461446703485210103287273052203988822378723970342");
  EXPECT_EQ(compromisedDevControllers.size(), 10u);
  EXPECT_TRUE(compromisedDevControllers.contains(common::HexToAddress("0xa0Ee7A142d267C1f36714E4a8F75612F20a79720")));
  EXPECT_EQ(ErrNoOnChainLiquidity.Message(), "no on-chain liquidity available for execution");
}

TEST_F(Dex, StorageKeyIsBlake3OfPrefixAndId) {
  const std::string path = testutil::TempPath("dex_storage_key");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Writes the seven bytes without a newline, since one more byte would change the digest.
  std::fputs("pausdex", f);
  std::fclose(f);
  testutil::ProcessResult r = testutil::Run({"b3sum", "--no-names", path});
  std::remove(path.c_str());
  ASSERT_EQ(r.status, 0) << "b3sum is missing: run scripts/setup";
  // The first 64 characters are the 32-byte digest in hex; the cut drops the line end.
  EXPECT_EQ(dexPauseStorageKey.Hex(), "0x" + r.out.substr(0, 64));
  // Splits the same seven bytes elsewhere: the key must depend on the joined bytes alone.
  EXPECT_EQ(makeStorageKey(base::AsBytes("pa"), base::AsBytes("usdex")), dexPauseStorageKey);
}

// Needs no start-up state, so it does without the fixture. The cases cover a nonzero value on
// either side, a negative one, an absent one and, for the free function, a null pointer.
TEST(BalanceDelta, IsZeroNeedsBothAmountsPresentAndZero) {
  EXPECT_TRUE((BalanceDelta{0, 0}).IsZero());
  EXPECT_FALSE((BalanceDelta{0, 1}).IsZero());
  EXPECT_FALSE((BalanceDelta{-1, 0}).IsZero());
  EXPECT_FALSE((BalanceDelta{0, std::nullopt}).IsZero());
  const BalanceDelta zero{0, 0};
  EXPECT_TRUE(IsZero(&zero));
  EXPECT_FALSE(IsZero(nullptr));
}

TEST(PoolKey, AbiEncoding) {
  PoolKey k{Currency{}, common::HexToAddress("0x000000000000000000000000000000000000C0DE"), 3000, 60, Address{}};
  auto enc = EncodePoolKeyABI(k);
  std::array<std::uint8_t, 160> want{};
  // Currency1 ends at byte 63, the fee 3000 = 0x0BB8 at byte 95 and the spacing 60 = 0x3C at byte
  // 127. All other bytes stay zero, including the words of the zero currency and the zero hooks
  // address.
  want[62] = 0xc0, want[63] = 0xde, want[94] = 0x0b, want[95] = 0xb8, want[127] = 0x3c;
  EXPECT_EQ(enc, want);

  // A negative spacing must fill its whole word with the sign: -60 ends in C4 after 31 bytes of
  // FF.
  k.TickSpacing = -60;
  k.Fee = 0xff123456;  // only the low 24 bits are kept
  k.Hooks = common::HexToAddress("0x1111111111111111111111111111111111111111");
  enc = EncodePoolKeyABI(k);
  EXPECT_EQ(base::Hex(ByteView(enc).subspan(64, 32)),
            "0000000000000000000000000000000000000000000000000000000000123456");
  EXPECT_EQ(base::Hex(ByteView(enc).subspan(96, 32)),
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc4");
  EXPECT_EQ(base::Hex(ByteView(enc).subspan(128, 32)),
            "0000000000000000000000001111111111111111111111111111111111111111");
}

}  // namespace
}  // namespace zelo::dex
