/*
 * Runs two start-up groups; the build given to the network group reaches ids, constants and warp,
 * while p2p and metric take no argument.
 */
#include "startup/startup.h"

#include "chainapi/params/configs.h"
#include "constants/constants.h"
#include "crypto/backend/backend.h"
#include "crypto/bls/bls.h"
#include "crypto/ipa/fp/fp.h"
#include "ids/ids.h"
#include "metric/metric.h"
#include "p2p/p2p.h"
#include "pq/pq.h"
#include "warp/warp.h"

namespace zelo::startup {

void InitChainTables() {
  backend::Init();
  bls::Init();
  fp::Init();
  pq::Init();
  params::Init();
}

void InitNetworkTables(ids::Build build) {
  ids::Init(build);
  constants::Init(build);
  p2p::Init();
  warp::Init(build);
  metric::Init();
}

}  // namespace zelo::startup
