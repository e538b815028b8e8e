/*
 * Asks the processor about each group of instruction sets once and keeps the answer in a
 * function-local static, which later calls read.
 */
#include "base/cpu.h"

namespace zelo::base {

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma");
  }();
  return has;
}

bool HasAvx512vl() {
  static const bool has = HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return has;
}

}  // namespace zelo::base
