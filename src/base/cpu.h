// The processor's optional instruction sets, and the one way this project uses
// them: code for a newer set (AVX2, AVX-512VL) lives in its own `*_avx2.cpp` or
// `*_avx512.cpp` files, which turn the set on with ZELO_AVX2_BEGIN or
// ZELO_AVX512_BEGIN after their includes; every entry point picks its form once,
// the first time it runs (Avx2Or, or a static choice of the same kind).
#pragma once

namespace zelo::base {

// Whether the processor (and the operating system) run AVX2 code, with the
// BMI1, BMI2 and FMA instructions that every AVX2 processor has.
bool HasAvx2();

// Whether the processor runs AVX-512F and AVX-512VL (256-bit registers with the
// AVX-512 instructions) as well as everything HasAvx2 asks for.
bool HasAvx512vl();

// The AVX2 form of a function where the processor has AVX2, else the portable
// one; chosen on the first call and kept.
template <auto Avx2, auto Portable>
auto Avx2Or() {
  static const auto chosen = HasAvx2() ? Avx2 : Portable;
  return chosen;
}

}  // namespace zelo::base

// Opens and closes the region of an AVX2 file that is built for AVX2. It comes
// after every #include, so that whatever a header defines (inline functions,
// templates, the standard library) is compiled as everywhere else: no copy the
// linker may pick for the portable code needs AVX2. Only the file's own
// functions, defined inside, use it; they may inline the headers' functions.
// With -ffp-contract=off FMA changes no result: only an explicit std::fma becomes
// one instruction instead of a library call.
#define ZELO_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,fma\")")
#define ZELO_AVX2_END _Pragma("GCC pop_options")
#define ZELO_AVX512_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,fma,avx512f,avx512vl\")")
#define ZELO_AVX512_END _Pragma("GCC pop_options")
