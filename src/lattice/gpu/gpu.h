// The lattice library's place for accelerated Montgomery NTTs. This build has no
// device code: a sub-ring is validated and given one context object, recorded in a
// process-wide registry and handed back on every later request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "errors/error.h"
#include "lattice/ring/ring.h"

namespace zelo::gpu {

inline const Error ErrNilSubRing = errors::New("nil SubRing");
inline const Error ErrNilNTTTable = errors::New("SubRing.NTTTable is nil -- call ring.NewRing first");

class MontgomeryNTTContext {
 public:
  MontgomeryNTTContext(std::shared_ptr<const ring::SubRing> s, std::uint32_t n, std::uint64_t q)
      : subring(std::move(s)), N(n), Q(q) {}

  std::shared_ptr<const ring::SubRing> subring;
  std::uint32_t N;  // ring degree
  std::uint64_t Q;  // modulus
  std::shared_mutex mu;
  std::atomic<bool> closed{false};
};

// A context for a sub-ring with complete root tables.
Result<std::shared_ptr<MontgomeryNTTContext>> NewMontgomeryNTTContext(std::shared_ptr<const ring::SubRing> s);

// The sub-ring's one context for the life of the process: made and recorded on the
// first request, returned as recorded afterwards. Safe for concurrent use.
Result<std::shared_ptr<MontgomeryNTTContext>> RegisterSubRing(std::shared_ptr<const ring::SubRing> s);

}  // namespace zelo::gpu
