// The custody scenario of kestrum: deposit native coin into the exchange's
// ledger, initialise a pool, place and cancel a resting ask, withdraw, replay the
// withdrawal, and check the custody invariants after each step. Every check
// prints an ASSERT line on standard output; the run ends with the PASS or FAIL
// verdict line.
#pragma once

#include "precompile/cmd/kestrum/options.h"

namespace zelo::kestrum {

// Runs the scenario against the node at options.rpcURL with the key in
// options.pkHex (whose text is wiped once parsed), each JSON-RPC call limited to
// options.rpcTimeout and each receipt polled for up to options.receiptWait, and
// returns the exit status:
// 0 after PASS, 1 after FAIL or a FATAL line. Expects dex::Init and the crypto
// start-up to have run.
int runCustody(Options& options);

}  // namespace zelo::kestrum
