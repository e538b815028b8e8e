// The custody client's start-up. The precompile programs' start-up is run by
// their own tests.
#include <gtest/gtest.h>

#include "chainapi/metrics/metrics.h"
#include "chainapi/p2p/netutil/netutil.h"
#include "constants/constants.h"
#include "harnel/harnel.h"
#include "harnelrpc/harnelrpc.h"
#include "mockable/mockable.h"
#include "startup/startup.h"
#include "validator/validator.h"
#include "version/version.h"
#include "warp/warp.h"

namespace zelo {
namespace {

TEST(Custody, EveryTableIsBuilt) {
  startup::InitCustodyTables();
  startup::InitCustodyTables();  // idempotent
  // These sizes and ids pin the contents of the built tables, so adding a chain or network to them
  // means changing the numbers here; network 1 holds 11 chains while the id table holds 12.
  EXPECT_EQ(ids::ChainIDs().size(), 12u);
  EXPECT_EQ(constants::DefaultRegistry().NetworkIDs(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(constants::DefaultRegistry().Get(1)->Chains.size(), 11u);
  EXPECT_TRUE(warp::strictFinalityKinds().empty());
  // Compares addresses: warp must expose the p2p layer's own error object, and a copy with the
  // same text would fail.
  EXPECT_EQ(warp::ErrThrottled, &p2p::ErrThrottled);
  EXPECT_EQ(harnel::BlockHeaderSchema().Size, 280);
  EXPECT_EQ(version::Current(), (version::Semantic{1, 22, 75}));
  EXPECT_TRUE(validator::ErrWeightOverflow == validators::ErrWeightOverflow);
  EXPECT_EQ(validator::ErrUnknownValidator.Message(), "unknown validator");
  EXPECT_TRUE(harnelrpc::transports().contains("harnel"));
  EXPECT_EQ(netutil::special6().Nets().size(), 11u);
  // Refused because the name is already taken, which shows that the JSON-RPC instruments were
  // registered in this registry.
  EXPECT_FALSE(metrics::DefaultRegistry().Register("rpc/requests", std::make_shared<metrics::Gauge>()));
  EXPECT_GT(mockable::MaxTime, std::chrono::system_clock::now());
}

}  // namespace
}  // namespace zelo
