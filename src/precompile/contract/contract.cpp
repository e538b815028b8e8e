/*
 * Builds, once on first use, the regex for signatures like f(a,b).
 */
#include "precompile/contract/signature.h"

namespace zelo::contract {

const std::regex& functionSignatureRegex() {
  static const std::regex re(R"(\w+\((\w*|(\w+,)+\w+)\))");
  return re;
}

}  // namespace zelo::contract
