// Cross-chain message errors (the peer layer's own records) and the kinds of
// finality evidence.
#pragma once

#include <set>
#include <string>

#include "ids/network.h"
#include "p2p/p2p.h"

namespace zelo::warp {

// Set by Init to the very records of p2p.
extern const p2p::AppError* ErrUnexpected;
extern const p2p::AppError* ErrUnregisteredHandler;
extern const p2p::AppError* ErrNotValidator;
extern const p2p::AppError* ErrThrottled;

using FinalityEvidenceKind = std::string;
// The kinds of evidence that count as strict finality; empty in the custody build.
const std::set<FinalityEvidenceKind>& strictFinalityKinds();

// Start-up. The first call decides the build.
void Init(ids::Build build = ids::Build::kPrecompile);

}  // namespace zelo::warp
