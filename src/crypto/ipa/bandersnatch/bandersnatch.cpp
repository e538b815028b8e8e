/*
 * Adds the T coordinate to a projective point with one field inversion, staying in Montgomery
 * form.
 */
#include "crypto/ipa/bandersnatch/bandersnatch.h"

namespace zelo::bandersnatch {

PointExtended PointExtendedFromProj(const PointProj& p) {
  const fp::Element t = fp::Mul(fp::Mul(p.X, p.Y), field::Inverse(p.Z, fp::Modulus));
  return {p.X, p.Y, p.Z, t};
}

}  // namespace zelo::bandersnatch
