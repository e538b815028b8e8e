// Headers nearly every package source includes, compiled once per build into a
// precompiled header (see ZELO_PCH in the root CMakeLists.txt).
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
