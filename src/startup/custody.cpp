/*
 * Runs the custody client's start-up steps one after another on the calling thread; it shares the
 * network group but leaves out the chain group's BLS and fp steps.
 */
#include "chainapi/accounts/abi/abi.h"
#include "chainapi/metrics/metrics.h"
#include "chainapi/params/configs.h"
#include "chainapi/p2p/netutil/netutil.h"
#include "crypto/backend/backend.h"
#include "harnel/handshake/handshake.h"
#include "harnel/harnel.h"
#include "harnelrpc/harnelrpc.h"
#include "linkeddb/linkeddb.h"
#include "pq/pq.h"
#include "sampler/sampler.h"
#include "startup/startup.h"
#include "utils/utils.h"
#include "validator/validator.h"
#include "version/version.h"

namespace zelo::startup {

// startup_test calls the whole sequence twice, so a step added here must tolerate a second run.
void InitCustodyTables() {
  backend::Init();
  pq::Init();
  params::Init();
  abi::Init();
  InitNetworkTables(ids::Build::kCustody);
  harnel::Init();
  handshake::Init();
  version::Init();
  sampler::Init();
  nodeutils::Init();
  linkeddb::Init();
  validator::Init();
  metrics::Init();
  harnelrpc::Init();
  netutil::Init();
}

}  // namespace zelo::startup
