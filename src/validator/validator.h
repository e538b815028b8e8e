// The validator package's names for the validator sets' errors.
#pragma once

#include "validators/validators.h"

namespace zelo::validator {

// Set by Init to the very errors of validators.
extern Error ErrUnknownValidator;
extern Error ErrWeightOverflow;

// Start-up. Idempotent.
void Init();

}  // namespace zelo::validator
