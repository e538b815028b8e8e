/*
 * Answers whether a fork is active for a given block number and time, and gathers the answers into
 * one Rules value. Block forks compare numbers; time forks also require London to be active at the
 * block. Rules calls these same predicates, adds a merge condition to the later forks, and finally
 * lets the optional hook see the finished flags.
 */
#include "chainapi/params/config.h"

namespace zelo::params {

RulesHook rulesHook;

namespace {

// A missing fork block or a missing head gives false, so an unset fork never activates. The
// comparison is inclusive: a fork at 5 is active at block 5 but not at 4.
bool isBlockForked(const OptBig& fork, const OptBig& head) { return fork && head && *fork <= *head; }
// The time is a plain number, so only the fork can be absent. A fork time of 0 is present and
// passes for every time.
bool isTimestampForked(const OptTime& fork, std::uint64_t time) { return fork && *fork <= time; }

}  // namespace

bool ChainConfig::IsHomestead(const OptBig& num) const { return isBlockForked(HomesteadBlock, num); }
bool ChainConfig::IsDAOFork(const OptBig& num) const { return isBlockForked(DAOForkBlock, num); }
bool ChainConfig::IsEIP150(const OptBig& num) const { return isBlockForked(EIP150Block, num); }
bool ChainConfig::IsEIP155(const OptBig& num) const { return isBlockForked(EIP155Block, num); }
bool ChainConfig::IsEIP158(const OptBig& num) const { return isBlockForked(EIP158Block, num); }
bool ChainConfig::IsByzantium(const OptBig& num) const { return isBlockForked(ByzantiumBlock, num); }
bool ChainConfig::IsConstantinople(const OptBig& num) const { return isBlockForked(ConstantinopleBlock, num); }
// The Constantinople fallback applies only while PetersburgBlock is absent. With Constantinople at
// 5 and Petersburg at 7, block 6 is false, since an explicit later block must not be overridden.
bool ChainConfig::IsPetersburg(const OptBig& num) const {
  return isBlockForked(PetersburgBlock, num) || (!PetersburgBlock && isBlockForked(ConstantinopleBlock, num));
}
bool ChainConfig::IsIstanbul(const OptBig& num) const { return isBlockForked(IstanbulBlock, num); }
bool ChainConfig::IsMuirGlacier(const OptBig& num) const { return isBlockForked(MuirGlacierBlock, num); }
bool ChainConfig::IsBerlin(const OptBig& num) const { return isBlockForked(BerlinBlock, num); }
bool ChainConfig::IsLondon(const OptBig& num) const { return isBlockForked(LondonBlock, num); }
bool ChainConfig::IsArrowGlacier(const OptBig& num) const { return isBlockForked(ArrowGlacierBlock, num); }
bool ChainConfig::IsGrayGlacier(const OptBig& num) const { return isBlockForked(GrayGlacierBlock, num); }

bool ChainConfig::IsShanghai(const OptBig& num, std::uint64_t time) const {
  return IsLondon(num) && isTimestampForked(ShanghaiTime, time);
}
bool ChainConfig::IsCancun(const OptBig& num, std::uint64_t time) const {
  return IsLondon(num) && isTimestampForked(CancunTime, time);
}
bool ChainConfig::IsPrague(const OptBig& num, std::uint64_t time) const {
  return IsLondon(num) && isTimestampForked(PragueTime, time);
}
bool ChainConfig::IsOsaka(const OptBig& num, std::uint64_t time) const {
  return IsLondon(num) && isTimestampForked(OsakaTime, time);
}
bool ChainConfig::IsAmsterdam(const OptBig& num, std::uint64_t time) const {
  return IsLondon(num) && isTimestampForked(AmsterdamTime, time);
}
bool ChainConfig::IsVerkle(const OptBig& num, std::uint64_t time) const {
  return IsLondon(num) && isTimestampForked(VerkleTime, time);
}

Rules ChainConfig::Rules(const OptBig& num, bool isMerge, std::uint64_t time) const {
  params::Rules r;
  // An absent chain id becomes 0, so the result alone cannot tell it from an id of 0.
  r.ChainID = ChainID.value_or(0);
  // The caller's merge flag counts only once London is active: with London at 10, block 5 stays
  // unmerged even when isMerge is true.
  bool merged = isMerge && IsLondon(num);
  // Set before the flags below, because IsEIP2929 and IsEIP4762 are derived from it.
  r.IsVerkle = merged && IsVerkle(num, time);
  r.IsHomestead = IsHomestead(num);
  r.IsEIP150 = IsEIP150(num);
  r.IsEIP155 = IsEIP155(num);
  r.IsEIP158 = IsEIP158(num);
  r.IsByzantium = IsByzantium(num);
  r.IsConstantinople = IsConstantinople(num);
  r.IsPetersburg = IsPetersburg(num);
  r.IsIstanbul = IsIstanbul(num);
  r.IsBerlin = IsBerlin(num);
  r.IsLondon = IsLondon(num);
  // Verkle switches this off even though Berlin stays active, so IsEIP2929 and IsEIP4762 are never
  // both true here.
  r.IsEIP2929 = r.IsBerlin && !r.IsVerkle;
  r.IsEIP4762 = r.IsVerkle;
  r.IsMerge = merged;
  // Unlike the later time forks, this one ignores the merge flag, so IsShanghai can be true while
  // IsMerge is false.
  r.IsShanghai = IsShanghai(num, time);
  r.IsCancun = merged && IsCancun(num, time);
  r.IsPrague = merged && IsPrague(num, time);
  r.IsOsaka = merged && IsOsaka(num, time);
  r.IsAmsterdam = merged && IsAmsterdam(num, time);
  // Runs last so the hook sees every flag filled in; it receives the combined merged value, not
  // the raw isMerge. The test is needed because calling an empty std::function throws.
  if (rulesHook) rulesHook(*this, r, num, merged, time);
  return r;
}

}  // namespace zelo::params
