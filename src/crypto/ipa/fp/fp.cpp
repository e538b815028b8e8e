/*
 * Holds the one compile-time copy of the square-root tables, searches it for logarithms, and stops
 * the program from Init when a self-check fails.
 */
#include "crypto/ipa/fp/fp.h"

namespace zelo::fp {
namespace {

constexpr SqrtTables kTables = ComputeSqrtTables(field::FromDecimal(primitiveRootText, Modulus));

}  // namespace

std::optional<std::uint8_t> SqrtTables::Dlog(std::uint16_t key) const {
  // Zero is the smallest second member, so the search lands on the first pair whose key is not
  // below the wanted one.
  auto it = std::lower_bound(sqrtPrecomp_dlogLUT.begin(), sqrtPrecomp_dlogLUT.end(), std::pair(key, std::uint8_t{0}));
  if (it == sqrtPrecomp_dlogLUT.end() || it->first != key) return std::nullopt;
  return it->second;
}

Error CheckSqrtTables(const SqrtTables& t) {
  if (t.sqrtPrecomp_PrimitiveDyadicRoots[31] != field::MinusOne(Modulus)) {
    return errors::New("something is wrong with the dyadic roots of unity");
  }
  const auto& lut = t.sqrtPrecomp_dlogLUT;
  // The table is sorted by key, so equal keys are neighbours and one pass over adjacent pairs
  // finds them.
  for (std::size_t i = 1; i < lut.size(); ++i) {
    if (lut[i].first == lut[i - 1].first) {
      return errors::New("failed to store all appropriate roots of unity in a map");
    }
  }
  return {};
}

const SqrtTables& Tables() { return kTables; }

void Init() {
  if (Error err = CheckSqrtTables(kTables)) errors::Stop(err.Message());
}

}  // namespace zelo::fp
