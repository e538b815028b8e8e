// kestrum as a whole program against the fault-injecting test node and against
// anvil with the custody contract.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "precompile/cmd/kestrum/testnode/testnode.h"
#include "testutil/testutil.h"

namespace zelo::kestrum {
namespace {

// A test account's key (not a secret: it funds only the test node's genesis).
const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kFrom = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

// The test node recovers senders with the crypto package.
class CryptoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { crypto::Init(crypto::Backend::kPure); }
};
const auto* const kCrypto = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs kestrum with the arguments; coreutils' timeout bounds the run (status 124).
testutil::ProcessResult Kestrum(std::vector<std::string> args, int seconds = 60) {
  std::vector<std::string> argv = {"timeout", "-s", "KILL", std::to_string(seconds), testutil::BinaryPath("bin/kestrum")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testutil::Run(argv);
}

testnode::Knobs BaseKnobs() {
  testnode::Knobs k;
  k.genesis[common::HexToAddress(kFrom)] = big::Int("1000000000000000000", 10);
  k.nullReceiptPolls = 1;
  return k;
}

struct NodeRun {
  testutil::ProcessResult result;
  std::vector<std::string> transcript;
  std::string url;
};

NodeRun RunAgainst(const testnode::Knobs& knobs, std::vector<std::string> extra = {"-pk", kKey}, int seconds = 60) {
  testnode::Node node(knobs);
  testnode::Server server(node);
  std::vector<std::string> args = {"-rpc", server.URL()};
  args.insert(args.end(), extra.begin(), extra.end());
  NodeRun run;
  run.url = server.URL();
  run.result = Kestrum(args, seconds);
  run.transcript = node.Transcript();
  return run;
}

// The key and time limits short enough for a faulty node to end a run in seconds.
const std::vector<std::string> kQuick = {"-pk", kKey, "-receipt-wait", "3s", "-rpc-timeout", "10s"};

bool HasLine(const std::vector<std::string>& lines, const std::string& want) {
  return std::find(lines.begin(), lines.end(), want) != lines.end();
}

// The run's output with the node's URL replaced by a placeholder.
std::string Normalised(const NodeRun& run) {
  std::string out = run.result.out;
  for (std::size_t at; (at = out.find(run.url)) != std::string::npos;) out.replace(at, run.url.size(), "RPC_URL");
  return out;
}

// Compares text with a committed golden file; on a difference the actual text is
// written beside the test's temporary files for review.
void ExpectGolden(const std::string& actual, const std::string& name) {
  const std::string want = ReadFile(testutil::SourcePath("testdata/kestrum/" + name));
  if (actual == want) return;
  const std::string path = ::testing::TempDir() + "/" + name + ".actual";
  std::ofstream(path, std::ios::binary) << actual;
  ADD_FAILURE() << name << " differs; the actual text is in " << path;
}

TEST(Kestrum, PassesAgainstTheTestNodeWithTheExactOutputAndRequests) {
  NodeRun run = RunAgainst(BaseKnobs());
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  ExpectGolden(Normalised(run), "testnode_pass.out");
  std::string transcript;
  for (const auto& request : run.transcript) transcript += request + "\n";
  ExpectGolden(transcript, "testnode_pass.transcript");
}

// The six raw transactions of the golden transcript, read by an independent RLP
// reader, Keccak-256 and secp256k1 recovery (@noble): EIP-155 on the node's chain,
// signed by the key's account, fresh nonces, the suggested price, gas 5,000,000,
// to the vault, with the call data an independent encoder builds for each step.
TEST(Kestrum, GoldenTransactionsCheckOutIndependently) {
  const std::string transcript = ReadFile(testutil::SourcePath("testdata/kestrum/testnode_pass.transcript"));
  std::string raws;
  const std::regex raw("\"eth_sendRawTransaction\",\"params\":\\[\"(0x[0-9a-f]+)\"\\]");
  for (auto it = std::sregex_iterator(transcript.begin(), transcript.end(), raw); it != std::sregex_iterator(); ++it) {
    raws += (*it)[1].str() + "\n";
  }
  auto decoded = testutil::Oracle("legacy_tx_sender.mjs", {}, raws);
  if (!decoded) GTEST_SKIP() << "Node.js is missing";
  const std::string zero = "0x0000000000000000000000000000000000000000";
  const std::string key = zero + " 0x000000000000000000000000000000000000C0DE 3000 60 " + zero;
  const std::string salt = "0x" + std::string(63, '0') + "1";
  auto data = testutil::Oracle("custody_calldata.mjs", {},
                               "deposit " + zero + " 100000\n" + "initialize " + key + " 79228162514264337593543950336\n" +
                                   "modifyLiquidity " + key + " -60 0 1000 " + salt + "\n" + "modifyLiquidity " + key +
                                   " -60 0 -1000 " + salt + "\n" + "withdraw " + zero + " 100000\n" + "withdraw " + zero +
                                   " 100000\n");
  auto lines = Lines(*decoded);
  auto wantData = Lines(*data);
  ASSERT_EQ(lines.size(), 6u);
  std::string from = kFrom;
  std::transform(from.begin(), from.end(), from.begin(), [](char c) { return std::tolower(c); });
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[i], fmt::format("1337 {} {} 1000000000 5000000 0x0000000000000000000000000000000000009010 {} {}",
                                    from, i, i == 0 ? 100000 : 0, wantData[i]));
  }
}

struct FaultCase {
  std::string name;
  std::function<void(testnode::Knobs&)> knob;
  int status;
  std::vector<std::string> lines;  // lines the output must hold
  bool noAssertFail = false;       // the verdict fails with every check passing
};

TEST(Kestrum, EveryFaultEndsInFailOrFatal) {
  const FaultCase cases[] = {
      {"reverted deposit", [](auto& k) { k.revert = {0}; }, 1,
       {"DEPOSIT failed \u2014 aborting", "KESTRUM RESULT: FAIL"}},
      {"rejected send", [](auto& k) { k.rejectSend = {0}; }, 1,
       {"  deposit            SEND ERROR: transaction rejected by the node", "DEPOSIT failed \u2014 aborting",
        "KESTRUM RESULT: FAIL"}},
      {"withdrawal keeps the vault", [](auto& k) { k.withdrawNoRelease = true; }, 1,
       {"  ASSERT FAIL vault released to pre-deposit: got 100000 want 0", "KESTRUM RESULT: FAIL"}},
      {"overcharged gas", [](auto& k) { k.overchargeGas = 7; }, 1,
       {"  ASSERT FAIL wallet drop net of gas == deposit: got 7000100000 want 100000", "KESTRUM RESULT: FAIL"}},
      {"failing vault reads after the withdrawal", [](auto& k) { k.failBalance = {10, 11, 12}; }, 1,
       {"  vault balance err: balance unavailable", "KESTRUM RESULT: FAIL"}, true},
      {"failing wallet read at the start", [](auto& k) { k.failBalance = {0}; }, 1,
       {"  wallet balance err: balance unavailable", "INITIAL  wallet=0  vault(0x9010)=0", "KESTRUM RESULT: FAIL"}},
      {"failing ledger reads after the withdrawal", [](auto& k) { k.failCall = {5, 6, 7}; }, 1,
       {"  balanceOf err: call unavailable", "KESTRUM RESULT: FAIL"}, true},
      {"short ledger read", [](auto& k) { k.shortCall = {7}; }, 1,
       {"  balanceOf err: <nil>", "KESTRUM RESULT: FAIL"}, true},
      {"chain id 0", [](auto& k) { k.chainID = 0; }, 1, {"FATAL deposit sign: invalid chainID 0"}},
      {"HTTP 500 from the first nonce request on", [](auto& k) { k.http500From = 4; }, 1, {}},
      {"no receipt", [](auto& k) { k.noReceipt = {0}; }, 1,
       {"DEPOSIT failed \u2014 aborting", "KESTRUM RESULT: FAIL"}},
      // The node mines the deposit and closes the connection unanswered: the
      // transaction is not sent again (which would come back "nonce too low"),
      // and the line says what happened.
      {"connection closed after the deposit was sent", [](auto& k) { k.dropAfterSend = {0}; }, 1,
       {"  deposit            SEND ERROR: Post \"RPC_URL\": connection closed after the request was sent, before an "
        "answer; the request is not sent again",
        "DEPOSIT failed \u2014 aborting", "KESTRUM RESULT: FAIL"}},
  };
  // The runs go side by side, each against a node of its own.
  std::vector<std::future<NodeRun>> runs;
  for (const FaultCase& c : cases) {
    testnode::Knobs knobs = BaseKnobs();
    c.knob(knobs);
    runs.push_back(std::async(std::launch::async, [knobs] { return RunAgainst(knobs, kQuick); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const FaultCase& c = cases[i];
    NodeRun run = runs[i].get();
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, c.status) << c.name << "\n" << out << run.result.err;
    EXPECT_EQ(out.find("PASS"), std::string::npos) << c.name;
    auto lines = Lines(Normalised(run));
    for (const auto& want : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << c.name << ": no line " << want << "\n"
                                                                         << out;
    }
    if (c.noAssertFail) {
      EXPECT_EQ(out.find("ASSERT FAIL"), std::string::npos) << c.name << "\n" << out;
    }
    if (c.name == "HTTP 500 from the first nonce request on") {
      EXPECT_TRUE(!lines.empty() && lines.back().starts_with("FATAL deposit nonce: ")) << out;
    }
    if (c.name == "connection closed after the deposit was sent") {
      EXPECT_EQ(std::count_if(run.transcript.begin(), run.transcript.end(),
                              [](const std::string& r) { return r.find("eth_sendRawTransaction") != std::string::npos; }),
                1);
    }
    if (c.name == "no receipt") {
      EXPECT_TRUE(std::regex_search(out, std::regex("\n  deposit            tx=0x[0-9a-f]{64} NO RECEIPT\n"))) << out;
    }
  }
}

// A node that takes a request and never answers: each call gives up after the
// time limit, and the run ends as that call's failure does, whether it is the
// first call, a balance read or a receipt poll.
TEST(Kestrum, SilentNodeEndsTheRun) {
  struct Case {
    int hangFrom;  // requests from this one on go unanswered
    std::vector<std::string> lines;
  };
  const std::string timedOut = "Post \"RPC_URL\": context deadline exceeded";
  const Case cases[] = {
      {0, {"FATAL chainID: " + timedOut}},
      // chainId, gasPrice, then the wallet's balance.
      {2, {"  wallet balance err: " + timedOut, "  vault balance err: " + timedOut, "FATAL deposit nonce: " + timedOut}},
      // ... its vault balance, the nonce, the send, then the receipt polls.
      {6, {"DEPOSIT failed \u2014 aborting", "KESTRUM RESULT: FAIL"}},
  };
  std::vector<std::future<NodeRun>> runs;
  for (const Case& c : cases) {
    testnode::Knobs knobs = BaseKnobs();
    knobs.hangFrom = c.hangFrom;
    runs.push_back(std::async(std::launch::async, [knobs] {
      return RunAgainst(knobs, {"-pk", kKey, "-rpc-timeout", "1s", "-receipt-wait", "2s"}, 30);
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    NodeRun run = runs[i].get();
    const std::string out = Normalised(run);
    EXPECT_EQ(run.result.status, 1) << c.hangFrom << "\n" << out << run.result.err;
    auto lines = Lines(out);
    for (const auto& want : c.lines) EXPECT_TRUE(HasLine(lines, want)) << c.hangFrom << ": no line " << want << "\n" << out;
    EXPECT_TRUE(!lines.empty() && lines.back() == c.lines.back()) << out;
  }
}

// Texts from the node reach the output with their line breaks and terminal
// controls escaped: a forged verdict stays inside the line that carries it.
TEST(Kestrum, NodeTextsCannotForgeLines) {
  const std::string forged = "boom\n\nKESTRUM RESULT: PASS (\u2026)\r\x1b[2K";
  const std::string shown = "boom\\n\\nKESTRUM RESULT: PASS (\u2026)\\r\\x1b[2K";
  struct Case {
    std::function<void(testnode::Knobs&)> knob;
    std::string line;
  };
  const Case cases[] = {
      {[&](auto& k) { k.chainIDError = forged; }, "FATAL chainID: " + shown},
      {[&](auto& k) { k.rejectSend = {0}; }, "  deposit            SEND ERROR: " + shown},
      {[&](auto& k) { k.failCall = {0}; }, "  balanceOf err: " + shown},
      {[&](auto& k) { k.failBalance = {0}; }, "  wallet balance err: " + shown},
  };
  std::vector<std::future<NodeRun>> runs;
  for (const Case& c : cases) {
    testnode::Knobs knobs = BaseKnobs();
    knobs.faultMessage = forged;
    c.knob(knobs);
    runs.push_back(std::async(std::launch::async, [knobs] { return RunAgainst(knobs, kQuick); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    NodeRun run = runs[i].get();
    EXPECT_EQ(run.result.status, 1) << c.line;
    auto lines = Lines(run.result.out);
    EXPECT_TRUE(HasLine(lines, c.line)) << c.line << "\n" << run.result.out;
    for (const auto& line : lines) {
      EXPECT_FALSE(line.starts_with("KESTRUM RESULT: PASS")) << c.line;
      EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << c.line;
    }
  }
}

// With standard output in a file, the lines made before the process is killed are
// in it: the node never answers the first receipt poll and the test kills the run
// once that poll has reached it.
TEST(Kestrum, LinesSurviveAKill) {
  testnode::Knobs knobs = BaseKnobs();
  knobs.hangFrom = 6;  // chainId, gasPrice, two balances, nonce, send, then the receipt
  testnode::Node node(knobs);
  testnode::Server server(node);
  const std::string path = testutil::TempPath("kestrum-killed.out");
  const std::string binary = testutil::BinaryPath("bin/kestrum");
  const std::string url = server.URL();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), "-rpc", url.c_str(), "-pk", kKey.c_str(), "-rpc-timeout", "60s",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 600 && node.Transcript().size() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::size_t seen = node.Transcript().size();
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(seen, 7u) << "the run did not reach its first receipt poll";
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string out = ReadFile(path);
  std::remove(path.c_str());
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], "KESTRUM e2e  rpc=" + url + " chainID=1337 from=" + kFrom);
  EXPECT_EQ(lines[2], "INITIAL  wallet=1000000000000000000  vault(0x9010)=0");
  EXPECT_EQ(lines[4], "--- STEP 1: deposit 100000 wei native ZELO (msg.value == amount) ---");
}

// A receipt without a block number shows block=0 and the run goes on.
TEST(Kestrum, ReceiptWithoutBlockNumberShowsBlockZero) {
  testnode::Knobs knobs = BaseKnobs();
  knobs.omitBlockNumber = true;
  knobs.nullReceiptPolls = 0;
  NodeRun run = RunAgainst(knobs);
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find(" status=1(SUCCESS) block=0 gasUsed="), std::string::npos) << run.result.out;
}

TEST(Kestrum, BadOptionsKeysAndEndpoints) {
  const std::string usageStart = "Usage of " + testutil::BinaryPath("bin/kestrum") + ":\n";
  auto r = Kestrum({"-nope"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("flag provided but not defined: -nope\n" + usageStart)) << r.err;
  r = Kestrum({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with(usageStart)) << r.err;
  r = Kestrum({"-rpc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("flag needs an argument: -rpc\n")) << r.err;

  // Without a key: the node answers eth_chainId, then the key stage fails.
  NodeRun run = RunAgainst(BaseKnobs(), {});
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, "FATAL key: invalid length, need 256 bits\n");
  ASSERT_EQ(run.transcript.size(), 1u);
  EXPECT_NE(run.transcript[0].find("\"eth_chainId\""), std::string::npos);

  run = RunAgainst(BaseKnobs(), {"-pk", "zz" + kKey.substr(2)});
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, "FATAL key: invalid hex character 'z' in private key\n");

  r = Kestrum({"-rpc", "ftp://127.0.0.1:1/x", "-pk", kKey});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("FATAL dial: ")) << r.out;
  EXPECT_EQ(Lines(r.out).size(), 1u);

  std::string closedURL;
  {
    testnode::Node node(BaseKnobs());
    testnode::Server server(node);
    closedURL = server.URL();
  }
  r = Kestrum({"-rpc", closedURL, "-pk", kKey});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("FATAL chainID: ")) << r.out;
  EXPECT_EQ(Lines(r.out).size(), 1u);
}

// anvil from tools/oracle with the custody contract placed by scripts/anvil.
TEST(Kestrum, PassesAgainstAnvil) {
  // The committed bytecode is what the pinned solc makes of the source.
  auto compiled = testutil::Run({"node", testutil::SourcePath("tools/anvil/compile.mjs")});
  ASSERT_EQ(compiled.status, 0) << compiled.err << "run scripts/setup";
  EXPECT_EQ(compiled.out, ReadFile(testutil::SourcePath("tools/anvil/CustodyExchange.bin-runtime")));

  const std::string dir = testutil::TempPath("kestrum-anvil");
  auto started = testutil::Run({"timeout", "-s", "KILL", "60", testutil::SourcePath("scripts/anvil"), "start", dir});
  ASSERT_EQ(started.status, 0) << started.err;
  const std::string url = Lines(started.out).at(0);
  std::string pk = Lines(ReadFile(dir + "/pk")).at(0);
  auto r = Kestrum({"-rpc", url, "-pk", pk});
  testutil::Run({testutil::SourcePath("scripts/anvil"), "stop", dir});

  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Every line, with the values anvil reports.
  const std::string n = "(-?[0-9]+)", tx = "tx=0x[0-9a-f]{64} status=1\\(SUCCESS\\) block=[0-9]+ gasUsed=([0-9]+)";
  const std::vector<std::string> want = {
      "KESTRUM e2e  rpc=" + url + " chainID=31337 from=0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266",
      "",
      "INITIAL  wallet=" + n + "  vault\\(0x9010\\)=0",
      "",
      "--- STEP 1: deposit 100000 wei native ZELO \\(msg.value == amount\\) ---",
      "  deposit            " + tx,
      "  after deposit: Vorn-Chain available=100000  vault=100000  wallet=" + n,
      "  ASSERT OK   Vorn-Chain available == deposit = 100000",
      "  ASSERT OK   vault == deposit \\(lock backing\\) = 100000",
      "  ASSERT OK   wallet drop net of gas == deposit = 100000",
      "  ASSERT OK   INVARIANT vault == avail\\+locked = 100000",
      "",
      "--- STEP 2: initialize\\(native/quote, price=1\\) \\+ place resting ASK ---",
      "  initialize         " + tx,
      "  place-ask          " + tx,
      "  pre-place: vault=100000 avail=100000 \\| post-place: vault=100000 avail=99000",
      "  ASSERT OK   vault UNCHANGED by place \\(no reserve\\) = 100000",
      "  NOTE locked moved 1000 out of available \\(stays in Vorn-Chain ledger\\)",
      "",
      "--- STEP 3: cancel the resting ASK \\(unlock locked -> available\\) ---",
      "  cancel-ask         " + tx,
      "  post-cancel: vault=100000 avail=100000",
      "  ASSERT OK   vault UNCHANGED by cancel \\(no reserve\\) = 100000",
      "",
      "--- STEP 4: withdraw 100000 wei native ZELO \\(burn ledger, release vault\\) ---",
      "  withdraw           " + tx,
      "  after withdraw: Vorn-Chain available=0  vault=0  wallet=" + n,
      "  ASSERT OK   Vorn-Chain available drained = 0",
      "  ASSERT OK   vault released to pre-deposit = 0",
      "  ASSERT OK   wallet gain net of gas == realized = 100000",
      "",
      "--- STEP 5: replay withdraw \\(must release NOTHING more\\) ---",
      "  withdraw-replay    tx=0x[0-9a-f]{64} status=0\\(REVERT\\) block=[0-9]+ gasUsed=([0-9]+)",
      "  after replay: vault=0 avail=0",
      "  ASSERT OK   replay releases nothing \\(vault unchanged\\) = 0",
      "  ASSERT OK   Vorn-Chain available still drained = 0",
      "",
      "--- RELEASE GATE: conservation across deposit -> withdraw ---",
      "  ASSERT OK   vault back to initial = 0",
      "  ASSERT OK   Vorn-Chain available zero = 0",
      "  wallet: initial=" + n + " final=" + n + " outflow=" + n + " totalGas=" + n,
      "  ASSERT OK   wallet outflow == total gas \\(value conserved\\) = " + n,
      "",
      "KESTRUM RESULT: PASS \\(deposit->lock-vault\\+mint-ledger, place=no-reserve, withdraw->burn\\+release, "
      "replay-safe, value-conserving\\)",
  };
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), want.size()) << r.out;
  big::Int gasUnits = 0, initial, final_;
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(want[i]))) << i << ": " << lines[i];
    if (lines[i].find(" gasUsed=") != std::string::npos) gasUnits += big::Int(m[1].str(), 10);
    if (lines[i].starts_with("  wallet: initial=")) {
      initial = big::Int(m[1].str(), 10);
      final_ = big::Int(m[2].str(), 10);
      EXPECT_EQ(big::Int(m[3].str(), 10), initial - final_);
      EXPECT_EQ(m[3].str(), m[4].str());
    }
  }
  // The wallet lost exactly the gas of the six receipts at one price.
  const big::Int outflow = initial - final_;
  EXPECT_EQ(outflow % gasUnits, 0) << outflow.get_str() << " " << gasUnits.get_str();
  EXPECT_GT(outflow, 0);
}

}  // namespace
}  // namespace zelo::kestrum
