// Groups of start-up steps that several programs run alike, each in dependency
// order. A program calls them explicitly at the top of main.
#pragma once

#include "ids/network.h"

namespace zelo::startup {

// The chain model's start-up tables: the back-end choice from CRYPTO_BACKEND and
// GPU_DISABLE, the BLS ciphersuite tags, the self-checks of the BLS12-381 scalar
// field's square-root tables (a failure ends the program, status 2), the
// post-quantum profile's words and the chain configurations. The field, curve,
// IPA and verkle constants themselves are computed by the compiler.
void InitChainTables();

// The network tables of a build: identifiers, constants and the chain registry
// with its default configurations, the peer layer's records, the cross-chain
// errors and the no-op metrics facade.
void InitNetworkTables(ids::Build build);

// Everything the custody client builds at start-up, in order: the back-end choice
// from the environment, the post-quantum profile's words, the chain
// configurations, the ABI values, the custody build's network tables, the
// harnel schemas and pools with the handshake's pools, the version table, the
// sampler's generator, the node's text patterns, the linked database's codec,
// the validator errors, the metrics registry (before the JSON-RPC package
// registers its instruments), the harnel transport table and the special-purpose
// network lists. A failure ends the program with its message (status 2).
void InitCustodyTables();

}  // namespace zelo::startup
