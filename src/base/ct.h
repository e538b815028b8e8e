// Constant-time checking: a build with ZELO_CTCHECK (scripts/ctcheck) runs the
// secret-handling paths under valgrind's memcheck with the secrets marked
// undefined, so that any branch or memory index that depends on them is
// reported. Code that branches on a value derived from secrets, where the
// algorithm's analysis makes that value public, says so with Declassify at that
// point (and a comment on why). Everywhere else both are no-ops.
#pragma once

#include <cstddef>

#ifdef ZELO_CTCHECK
#include <valgrind/memcheck.h>
#endif

namespace zelo::base {

// Marks size bytes at data as secret for the check.
inline void Classify([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef ZELO_CTCHECK
  VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}

// Marks size bytes at data, derived from secrets, as public from here on.
inline void Declassify([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef ZELO_CTCHECK
  VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

}  // namespace zelo::base
