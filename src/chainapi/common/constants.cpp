/*
 * Builds each constant on the first call to its function and returns the same object afterwards,
 * so the order in which static objects start up does not matter.
 */
#include "chainapi/common/constants.h"

namespace zelo::common {

#define ZELO_BIG_CONSTANT(name, value) \
  const big::Int& name() {             \
    static const big::Int v(value);    \
    return v;                          \
  }
ZELO_BIG_CONSTANT(Big0, 0)
ZELO_BIG_CONSTANT(Big1, 1)
ZELO_BIG_CONSTANT(Big2, 2)
ZELO_BIG_CONSTANT(Big3, 3)
ZELO_BIG_CONSTANT(Big32, 32)
ZELO_BIG_CONSTANT(Big256, 256)
ZELO_BIG_CONSTANT(Big257, 257)
#undef ZELO_BIG_CONSTANT

const std::regex& prettyDurationRe() {
  static const std::regex re(R"(\.[0-9]{4,})");
  return re;
}

}  // namespace zelo::common
