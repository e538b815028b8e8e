/*
 * Runs the custody scenario against a live node and judges it by comparing balances. Run reads the
 * chain id, parses the key, fixes the gas price and then walks through the steps; each one sends a
 * transaction and reads the vault, the ledger and often the wallet around it. check, the balance
 * reads and send record trouble in one shared flag, which finish turns into the verdict and exit
 * status. A failure in the set-up, or in getting a nonce or signing, ends the program at once
 * through fatal.
 */
#include "precompile/cmd/kestrum/custody.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/text.h"
#include "chainapi/common/types.h"
#include "chainapi/core/types/receipt.h"
#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/transaction.h"
#include "chainapi/chainapi.h"
#include "chainapi/ethclient/ethclient.h"
#include "chainapi/rpc/context.h"
#include "crypto/crypto.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "precompile/cmd/kestrum/calldata.h"
#include "precompile/dex/dex.h"

namespace zelo::kestrum {
namespace {

using common::Address;
using common::Hash;
using Clock = std::chrono::steady_clock;

// One fixed limit for each transaction. No estimate is requested, so a call that is going to
// revert, such as the replayed withdrawal, is still sent.
constexpr std::uint64_t kGasLimit = 5000000;
constexpr auto kPollInterval = std::chrono::milliseconds(250);

// Writes one line (or a blank line and one line) and flushes it, so that a run
// killed part-way leaves every line it made, whatever standard output is.
template <class... Args>
void say(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stdout, format, std::forward<Args>(args)...);
  std::fflush(stdout);
}

// An error's text for a line of output: most errors carry the node's own words
// (JSON-RPC error messages, HTTP bodies), so line breaks, terminal controls and
// other non-printing characters in them are escaped and cannot forge or hide a
// line. "<nil>" for no error.
std::string shown(const Error& err) { return err ? base::EscapeNonPrinting(err.Message()) : "<nil>"; }

std::string dec(const big::Int& v) { return v.get_str(); }

// Ends the run with a FATAL line and status 1.
[[noreturn]] void fatal(std::string_view stage, const Error& err) {
  // This is the last line of such a run: the exit happens here, so no verdict follows.
  say("FATAL {}: {}\n", stage, shown(err));
  std::exit(1);
}

void must(std::string_view stage, const Error& err) {
  if (err) fatal(stage, err);
}

// Holds the state of a single run. send and ledger rely on the chain id, key, sender address and
// gas price that Run fills in first, and the flag and gas total only accumulate, so a second run
// needs a new object.
class Custody {
 public:
  Custody(ethclient::Client cl, const Options& options)
      : cl_(std::move(cl)), rpcTimeout_(options.rpcTimeout), receiptWait_(options.receiptWait) {}

  int Run(Options& options);

 private:
  // Balances. A failed read prints its error, counts as 0 and makes the verdict
  // FAIL.
  big::Int wallet() { return balanceOf("wallet", from_); }
  // The coin held by the exchange's own account, as opposed to ledger, which asks the exchange
  // what it has credited to from_.
  big::Int vault() { return balanceOf("vault", dex::zlPoolAddr); }
  big::Int balanceOf(std::string_view role, const Address& account);
  big::Int ledger();

  // The context of one JSON-RPC call: its own time limit, counted from now.
  rpc::Context ctx() const { return rpc::Context::WithTimeout(rpc::Context::Background(), rpcTimeout_).first; }

  void check(std::string_view name, const big::Int& got, const big::Int& want);
  // Prints the verdict line and gives the exit status.
  int finish();
  // A legacy transaction pays its full gas price for each unit used, so this product is the exact
  // fee. Without a receipt the fee counts as 0.
  big::Int gasOf(const std::optional<types::Receipt>& r) const {
    return r ? big::Int(static_cast<unsigned long>(r->GasUsed)) * gp_ : big::Int(0);
  }
  std::optional<types::Receipt> waitReceipt(const Hash& h);
  std::optional<types::Receipt> send(std::string_view label, const Bytes& data, const big::Int& value);

  ethclient::Client cl_;
  const std::chrono::milliseconds rpcTimeout_;
  const std::chrono::milliseconds receiptWait_;
  // Goes from true to false and is not set back, so one failure anywhere decides the verdict even
  // if later checks pass.
  bool okAll_ = true;
  big::Int chainID_;
  // Empty until Run has parsed the key; send dereferences it without a test.
  std::optional<crypto::PrivateKey> pk_;
  Address from_;
  // Read once and used for each transaction, so gasOf can price any receipt of the run with it.
  big::Int gp_;
  // Fees of the receipts seen so far, reverted transactions included; the last check compares the
  // wallet's loss with it.
  big::Int totalGasWei_ = 0;
};

big::Int Custody::balanceOf(std::string_view role, const Address& account) {
  auto [balance, err] = cl_.BalanceAt(ctx(), account, std::nullopt);
  if (err) {
    say("  {} balance err: {}\n", role, shown(err));
    // The 0 returned below may happen to match what a later check wants, for example an empty
    // vault, so the flag has to carry the failure.
    okAll_ = false;
    return 0;
  }
  return balance;
}

big::Int Custody::ledger() {
  chainapi::CallMsg msg;
  msg.From = from_;
  msg.To = dex::zlPoolAddr;
  // The zero address names the native coin, as in the deposit and the withdrawal.
  msg.Data = encBalanceOf(from_, Address{});
  Result<Bytes> out = cl_.CallContract(ctx(), msg, std::nullopt);
  // An answer shorter than one 32-byte word cannot hold the balance. In that case the call itself
  // had no error, and the line shows "<nil>".
  if (!out || out->size() < 32) {
    say("  balanceOf err: {}\n", shown(out ? Error() : out.error()));
    okAll_ = false;
    return 0;
  }
  big::Int v;
  // Reads 32 single bytes, most significant first, so a word ending in 01 86 a0 becomes 100000.
  // Bytes after the first word are ignored.
  mpz_import(v.get_mpz_t(), 32, 1, 1, 1, 0, out->data());
  return v;
}

// The comparison is exact, to the wei. A mismatch does not stop the run, so the later steps still
// print their lines.
void Custody::check(std::string_view name, const big::Int& got, const big::Int& want) {
  if (got == want) {
    say("  ASSERT OK   {} = {}\n", name, dec(got));
  } else {
    say("  ASSERT FAIL {}: got {} want {}\n", name, dec(got), dec(want));
    okAll_ = false;
  }
}

int Custody::finish() {
  if (okAll_) {
    say("\nKESTRUM RESULT: PASS (deposit->lock-vault+mint-ledger, place=no-reserve, withdraw->burn+release, "
        "replay-safe, value-conserving)\n");
  } else {
    say("\nKESTRUM RESULT: FAIL\n");
  }
  return okAll_ ? 0 : 1;
}

// Polls until a receipt arrives or the time is up. Any error counts as "not there yet", whether
// the transaction is still pending or the call failed. The deadline is tested only before a poll,
// so a slow last call can overrun it by up to the call's own time limit. A wait of 3 s allows at
// most 12 polls, at 250 ms between them.
std::optional<types::Receipt> Custody::waitReceipt(const Hash& h) {
  const auto deadline = Clock::now() + receiptWait_;
  while (Clock::now() < deadline) {
    Result<types::Receipt> r = cl_.TransactionReceipt(ctx(), h);
    if (r) return std::move(*r);
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

// Signs one legacy transaction to the exchange, sends it and waits for its receipt. The result is
// empty if the send failed or no receipt came in time; a reverted transaction does return its
// receipt, so callers must look at Status as well.
std::optional<types::Receipt> Custody::send(std::string_view label, const Bytes& data, const big::Int& value) {
  // Asked afresh for each transaction, and from the pending state, so that transactions not yet
  // mined are counted too.
  auto [nonce, nonceErr] = cl_.PendingNonceAt(ctx(), from_);
  must(fmt::format("{} nonce", label), nonceErr);

  types::LegacyTx inner;
  inner.Nonce = nonce;
  inner.GasPrice = gp_;
  inner.Gas = kGasLimit;
  inner.To = dex::zlPoolAddr;
  inner.Value = value;
  inner.Data = data;
  const types::Transaction tx = types::NewTx(inner);

  // A chain id the signer refuses (zero or below) ends the run here.
  Result<types::SignerPtr> signer = types::LatestSignerForChainID(chainID_);
  if (!signer) fatal(fmt::format("{} sign", label), signer.error());
  Result<types::Transaction> signedTx = types::SignTx(tx, **signer, *pk_);
  if (!signedTx) fatal(fmt::format("{} sign", label), signedTx.error());

  // A failed send is not tried again here: if only the answer was lost, the node may already have
  // the transaction.
  if (Error err = cl_.SendTransaction(ctx(), *signedTx)) {
    say("  {:<18} SEND ERROR: {}\n", label, shown(err));
    return std::nullopt;
  }
  // The hash comes from the signed transaction itself, so the wait does not depend on the node's
  // reply.
  const Hash hash = signedTx->Hash();
  std::optional<types::Receipt> r = waitReceipt(hash);
  if (!r) {
    say("  {:<18} tx={} NO RECEIPT\n", label, hash.Hex());
    okAll_ = false;
    return std::nullopt;
  }
  // Reverted transactions count too, since they also pay for their gas.
  totalGasWei_ += gasOf(r);
  // A receipt without a block number shows block=0; otherwise its low 64 bits.
  const std::uint64_t block = r->BlockNumber ? mpz_get_ui(r->BlockNumber->get_mpz_t()) : 0;
  say("  {:<18} tx={} status={}({}) block={} gasUsed={}\n", label, r->TxHash.Hex(), r->Status,
      r->Status != 0 ? "SUCCESS" : "REVERT", block, r->GasUsed);
  return r;
}

int Custody::Run(Options& options) {
  Result<big::Int> chainID = cl_.ChainID(ctx());
  if (!chainID) fatal("chainID", chainID.error());
  chainID_ = *chainID;

  Result<crypto::PrivateKey> pk = crypto::HexToECDSA(options.pkHex);
  // Comes before the result is tested, so the text is wiped even when the key is refused, and
  // before clear, after which the size would be 0 and nothing would be overwritten.
  base::Wipe(options.pkHex.data(), options.pkHex.size());
  options.pkHex.clear();
  if (!pk) fatal("key", pk.error());
  pk_.emplace(std::move(*pk));
  from_ = crypto::PubkeyToAddress(*pk_);
  say("KESTRUM e2e  rpc={} chainID={} from={}\n", options.rpcURL, dec(chainID_), from_.Hex());

  Result<big::Int> gp = cl_.SuggestGasPrice(ctx());
  if (!gp) fatal("gasprice", gp.error());
  gp_ = *gp;
  // The starting points. Vault and wallet results are judged as differences from them, so neither
  // has to start at a particular value.
  const big::Int w0 = wallet();
  const big::Int v0 = vault();
  say("\nINITIAL  wallet={}  vault(0x9010)={}\n", dec(w0), dec(v0));

  const Address native{};
  const big::Int depAmt = 100000;
  const dex::PoolKey k{native, common::HexToAddress("0x000000000000000000000000000000000000C0DE"), 3000, 60, {}};
  // Placing and cancelling pass the same key, tick range and salt, so that the delta of -1000
  // applies to the position that +1000 created.
  Hash salt;
  salt.bytes[31] = 1;

  // 1. Deposit: the value is locked in the vault and credited to the ledger.
  say("\n--- STEP 1: deposit 100000 wei native ZELO (msg.value == amount) ---\n");
  const auto r1 = send("deposit", encDeposit(native, depAmt), depAmt);
  // The later steps need the credited deposit, so the run goes straight to the verdict.
  if (!r1 || r1->Status == 0) {
    say("DEPOSIT failed \u2014 aborting\n");
    okAll_ = false;
    return finish();
  }
  const big::Int availAfterDep = ledger();
  const big::Int vaultAfterDep = vault();
  const big::Int walletAfterDep = wallet();
  say("  after deposit: Vorn-Chain available={}  vault={}  wallet={}\n", dec(availAfterDep), dec(vaultAfterDep),
      dec(walletAfterDep));
  // Compared with the deposit itself, not with a difference, so the account must have no ledger
  // balance when the run starts.
  check("Vorn-Chain available == deposit", availAfterDep, depAmt);
  check("vault == deposit (lock backing)", vaultAfterDep - v0, depAmt);
  const big::Int walletDrop = w0 - walletAfterDep;
  // The drop includes the fee, which is taken off first: with 21000 gas at price 10 the wallet
  // falls by 310000, and 310000 - 210000 = 100000.
  check("wallet drop net of gas == deposit", walletDrop - gasOf(r1), depAmt);
  // No order exists yet, so nothing is locked and the available balance stands for the whole sum.
  check("INVARIANT vault == avail+locked", vaultAfterDep - v0, availAfterDep);

  // 2. A pool at price 1 and a resting ask on it: the vault does not move.
  say("\n--- STEP 2: initialize(native/quote, price=1) + place resting ASK ---\n");
  send("initialize", encInitialize(k, sqrtPriceX96(1.0)), 0);
  // Read after initialize, so the comparison covers the placing alone.
  const big::Int vaultPrePlace = vault();
  const big::Int availPrePlace = ledger();
  const auto rPlace = send("place-ask", encModifyLiquidity(k, -60, 0, 1000, salt), 0);
  const big::Int vaultPostPlace = vault();
  const big::Int availPostPlace = ledger();
  say("  pre-place: vault={} avail={} | post-place: vault={} avail={}\n", dec(vaultPrePlace), dec(availPrePlace),
      dec(vaultPostPlace), dec(availPostPlace));
  // The vault check is the same in both branches; only the note differs.
  if (rPlace && rPlace->Status == 1) {
    check("vault UNCHANGED by place (no reserve)", vaultPostPlace, vaultPrePlace);
    say("  NOTE locked moved {} out of available (stays in Vorn-Chain ledger)\n", dec(availPrePlace - availPostPlace));
  } else {
    say("  NOTE place did not rest (book/price) \u2014 vault no-reserve gate still checked:\n");
    check("vault UNCHANGED by place (no reserve)", vaultPostPlace, vaultPrePlace);
  }

  // 3. Cancelling the ask: the vault still does not move.
  say("\n--- STEP 3: cancel the resting ASK (unlock locked -> available) ---\n");
  send("cancel-ask", encModifyLiquidity(k, -60, 0, -1000, salt), 0);
  const big::Int vaultPostCancel = vault();
  const big::Int availPostCancel = ledger();
  say("  post-cancel: vault={} avail={}\n", dec(vaultPostCancel), dec(availPostCancel));
  // Compared with the value from before the ask was placed, so a change in either step shows.
  check("vault UNCHANGED by cancel (no reserve)", vaultPostCancel, vaultPrePlace);

  // 4. Withdrawal: the ledger drains and the vault pays the wallet.
  say("\n--- STEP 4: withdraw 100000 wei native ZELO (burn ledger, release vault) ---\n");
  // What the ledger holds now is the payout expected below, rather than the fixed deposit amount.
  const big::Int availBeforeWdr = ledger();
  const big::Int walletBeforeWdr = wallet();
  const auto rW = send("withdraw", encWithdraw(native, depAmt), 0);
  const big::Int availAfterWdr = ledger();
  const big::Int vaultAfterWdr = vault();
  const big::Int walletAfterWdr = wallet();
  say("  after withdraw: Vorn-Chain available={}  vault={}  wallet={}\n", dec(availAfterWdr), dec(vaultAfterWdr),
      dec(walletAfterWdr));
  // Without a successful receipt these checks are skipped; the release gate still tests vault,
  // ledger and wallet.
  if (rW && rW->Status == 1) {
    check("Vorn-Chain available drained", availAfterWdr, 0);
    check("vault released to pre-deposit", vaultAfterWdr, v0);
    // The withdrawal's own fee has left the wallet as well, so it is added back before comparing.
    check("wallet gain net of gas == realized", (walletAfterWdr - walletBeforeWdr) + gasOf(rW), availBeforeWdr);
  }

  // 5. The same withdrawal again releases nothing.
  say("\n--- STEP 5: replay withdraw (must release NOTHING more) ---\n");
  const big::Int vaultPreReplay = vault();
  // send fetches a new nonce, so this is a new transaction with the same call data, not a resend.
  // Its status is not judged, only the balances are: it may revert or succeed without paying.
  send("withdraw-replay", encWithdraw(native, depAmt), 0);
  const big::Int vaultPostReplay = vault();
  const big::Int availPostReplay = ledger();
  say("  after replay: vault={} avail={}\n", dec(vaultPostReplay), dec(availPostReplay));
  check("replay releases nothing (vault unchanged)", vaultPostReplay, vaultPreReplay);
  check("Vorn-Chain available still drained", availPostReplay, 0);

  // 6. Over the whole run the wallet lost exactly its gas.
  say("\n--- RELEASE GATE: conservation across deposit -> withdraw ---\n");
  // Vault, ledger and wallet are read again here, so the gate also covers whatever the replay did.
  check("vault back to initial", vault(), v0);
  check("Vorn-Chain available zero", ledger(), 0);
  const big::Int walletNow = wallet();
  const big::Int walletDelta = w0 - walletNow;
  say("  wallet: initial={} final={} outflow={} totalGas={}\n", dec(w0), dec(walletNow), dec(walletDelta),
      dec(totalGasWei_));
  // The deposit left the wallet and came back, so only the fees may be missing.
  check("wallet outflow == total gas (value conserved)", walletDelta, totalGasWei_);
  return finish();
}

}  // namespace

int runCustody(Options& options) {
  Result<ethclient::Client> cl = ethclient::Client::Dial(options.rpcURL);
  if (!cl) fatal("dial", cl.error());
  // The constructor copies just the two time limits; Run takes options again for the URL and for
  // the key text, which it wipes in the caller's object.
  Custody custody(std::move(*cl), options);
  return custody.Run(options);
}

}  // namespace zelo::kestrum
