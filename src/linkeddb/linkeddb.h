// The linked database's codec.
#pragma once

#include "linear/linear.h"

namespace zelo::linkeddb {

inline constexpr std::uint16_t CodecVersion = 0;

// Set by Init: a manager for blobs up to linear::MaxInt bytes with an empty
// linear codec under CodecVersion.
linear::Manager& Codec();

// Start-up; a refused registration ends the program (status 2). Idempotent.
void Init();

}  // namespace zelo::linkeddb
