// Package state shared by the back-ends (internal to crypto).
#pragma once

#include "math/big/big.h"

namespace zelo::crypto {

// The group order N of the back-end's curve, and N / 2; set by Init.
extern big::Int secp256k1N;
extern big::Int secp256k1halfN;

}  // namespace zelo::crypto
