/*
 * Both names hold default-constructed errors until Init copies those of validators into them.
 */
#include "validator/validator.h"

namespace zelo::validator {

Error ErrUnknownValidator;
Error ErrWeightOverflow;

void Init() {
  ErrUnknownValidator = validators::ErrUnknownValidator;
  ErrWeightOverflow = validators::ErrWeightOverflow;
}

}  // namespace zelo::validator
