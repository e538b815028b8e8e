// Built-in tables of NTT-friendly primes and the package's start-up parameter entry.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zelo::ring {

// The 32 largest primes below 2^61 congruent to 1 mod 2^18, descending.
extern const std::array<std::uint64_t, 32> Qi60;
// The next 32 such primes, descending.
extern const std::array<std::uint64_t, 32> Pi60;

// A ring degree exponent with two modulus lists.
struct ParametersEntry {
  int LogN = 0;
  std::vector<std::uint64_t> Qi, Pi;
};

// The package's parameter entry: empty until Init has run.
const ParametersEntry& DefaultParameters();

// Start-up work of the package: fills the parameter entry (degree exponent 10, the
// last 14 primes of Qi60 and of Pi60). Called once at the start of main.
void Init();

}  // namespace zelo::ring
