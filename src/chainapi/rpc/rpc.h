// The JSON-RPC package's start-up.
#pragma once

namespace zelo::rpc {

// Registers the connection handler's instruments in the default metrics registry:
// the gauges "rpc/requests", "rpc/success" and "rpc/failure" and the timer
// "rpc/duration/all" (metrics::Init runs first); makes the package-wide
// subscription-id generator. Later calls do nothing. A handler that serves a call
// before Init ends the program.
void Init();

}  // namespace zelo::rpc
