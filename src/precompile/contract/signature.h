// The framework's function-signature pattern, apart from the interfaces so that
// the precompiles do not pull in <regex>.
#pragma once

#include <regex>

namespace zelo::contract {

// name(type,type,...): \w+\((\w*|(\w+,)+\w+)\)
const std::regex& functionSignatureRegex();

}  // namespace zelo::contract
