// The package's library context (internal to the wrapper).
#pragma once

#include <secp256k1.h>

namespace zelo::secp256k1 {

// The context made by Init; ends the program when Init has not run.
const secp256k1_context* Context();

}  // namespace zelo::secp256k1
