/*
 * Publishes pointers to the peer layer's error records and the set of strict finality kinds. Init
 * fills them once; until then the pointers are null and the set is empty.
 */
#include "warp/warp.h"

#include <mutex>

namespace zelo::warp {

const p2p::AppError* ErrUnexpected = nullptr;
const p2p::AppError* ErrUnregisteredHandler = nullptr;
const p2p::AppError* ErrNotValidator = nullptr;
const p2p::AppError* ErrThrottled = nullptr;

namespace {

std::set<FinalityEvidenceKind> strict;

}  // namespace

const std::set<FinalityEvidenceKind>& strictFinalityKinds() { return strict; }

void Init(ids::Build build) {
  static std::once_flag once;
  std::call_once(once, [build] {
    ErrUnexpected = &p2p::ErrUnexpected;
    ErrUnregisteredHandler = &p2p::ErrUnregisteredHandler;
    ErrNotValidator = &p2p::ErrNotValidator;
    ErrThrottled = &p2p::ErrThrottled;
    // Another build leaves the set empty, while the four pointers are set either way.
    if (build == ids::Build::kPrecompile) {
      strict = {"glim-bls", "ostrel-threshold-mldsa", "nimbrel-threshold", "snev-mldsa-rollup"};
    }
  });
}

}  // namespace zelo::warp
