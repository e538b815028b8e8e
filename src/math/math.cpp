/*
 * Copies the constant on first call, giving it its own address.
 */
#include "math/math.h"

namespace zelo::math {

const big::Int& MaxBig256() {
  static const big::Int v = big::MaxBig256();
  return v;
}

}  // namespace zelo::math
