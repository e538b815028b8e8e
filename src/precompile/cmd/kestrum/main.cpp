// kestrum: the end-to-end custody check of the exchange on a running node. It
// deposits into the exchange's ledger, initialises a pool, places and cancels a
// resting ask, withdraws and replays the withdrawal, checking the custody
// invariants after each step, and ends with a PASS (status 0) or FAIL (status 1)
// verdict. A bad option ends with the usage and status 2.
#include <cstdio>

#include "chainapi/rpc/rpc.h"
#include "crypto/crypto.h"
#include "log/log.h"
#include "precompile/cmd/kestrum/custody.h"
#include "precompile/cmd/kestrum/options.h"
#include "precompile/dex/dex.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  using namespace zelo;
  startup::InitCustodyTables();
  rpc::Init();
  log::Init();
  crypto::Init(crypto::Backend::kPure);
  dex::Init();

  kestrum::ParseOutcome parsed = kestrum::parseOptions(argc, argv);
  if (parsed.exitStatus >= 0) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.exitStatus;
  }
  return kestrum::runCustody(parsed.options);
}
