// For the client tests: access to a client's counters and time-outs.
#pragma once

#include <chrono>
#include <cstdint>

#include "chainapi/rpc/client.h"

namespace zelo::rpc {

struct clientTestAccess {
  static void SetLastID(Client& c, std::uint32_t id) { c.idCounter_ = id; }
  static void SetDialTimeout(Client& c, std::chrono::steady_clock::duration d) { c.dialTimeout_ = d; }
};

}  // namespace zelo::rpc
