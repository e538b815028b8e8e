// Edge coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc.
//
// g++ calls __sanitizer_cov_trace_pc at the head of every basic block but has no
// guard or counter instrumentation of clang's kind. This bridge turns the stream of
// block addresses into edge counters: each (previous block, block) pair is hashed
// into a byte array that sits in libFuzzer's __libfuzzer_extra_counters section,
// which the engine scans after every run as it scans its own counters. The
// engine's stub of __sanitizer_cov_trace_pc is renamed away in the build's copy of
// its archive. Comparisons reach the engine through its own trace-cmp hooks.
#include <stdint.h>

#define ZELO_EDGE_BITS 16

__attribute__((section("__libfuzzer_extra_counters"), used, aligned(64)))
static uint8_t zelo_edge_counters[1u << ZELO_EDGE_BITS];

static __thread uintptr_t zelo_previous_block;

__attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void __sanitizer_cov_trace_pc(void) {
  uintptr_t block = (uintptr_t)__builtin_return_address(0);
  uintptr_t h = (block ^ (zelo_previous_block >> 1)) * UINT64_C(0x9E3779B97F4A7C15);
  uint8_t* counter = &zelo_edge_counters[h >> (64 - ZELO_EDGE_BITS)];
  *counter = (uint8_t)(*counter + 1);
  zelo_previous_block = block;
}

// g++'s trace-cmp also reports floating-point comparisons, for which the engine
// has no hook: they are taken and dropped.
__attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(
    float a, float b) {
  (void)a, (void)b;
}
__attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(
    double a, double b) {
  (void)a, (void)b;
}
