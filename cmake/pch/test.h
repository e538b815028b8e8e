// The package headers' common set and GoogleTest, compiled once per build into
// the tests' precompiled header (see ZELO_PCH in the root CMakeLists.txt).
#include "lib.h"

#include <gtest/gtest.h>
