// Errors of the validator sets.
#pragma once

#include "errors/error.h"

namespace zelo::validators {

inline const Error ErrUnknownValidator = errors::New("unknown validator");
inline const Error ErrWeightOverflow = errors::New("weight overflowed");

}  // namespace zelo::validators
