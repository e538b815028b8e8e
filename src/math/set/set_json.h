// The JSON array form of a set: the definitions of Set<T>::MarshalJSON and
// Set<T>::UnmarshalJSON, for the code that reads or writes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors/error.h"
#include "math/set/set.h"

namespace zelo::set {

template <class T>
std::string Set<T>::MarshalJSON() const {
  std::vector<T> items(elements_.begin(), elements_.end());
  if constexpr ((std::is_integral_v<T> && std::is_signed_v<T>) || std::is_same_v<T, double> ||
                std::is_same_v<T, std::string>) {
    std::sort(items.begin(), items.end());
  }
  return nlohmann::json(items).dump();
}

template <class T>
Error Set<T>::UnmarshalJSON(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return errors::New("invalid JSON input for set");
  if (doc.is_null()) {
    elements_.clear();
    return {};
  }
  if (!doc.is_array()) return errors::Errorf("cannot unmarshal {} into a set", doc.type_name());
  std::unordered_set<T> fresh;
  fresh.reserve(doc.size());
  try {
    for (const auto& item : doc) {
      if (Error err = CheckFits(item)) return err;
      fresh.insert(item.get<T>());
    }
  } catch (const nlohmann::json::exception& e) {
    return errors::New(e.what());
  }
  elements_ = std::move(fresh);
  return {};
}

// An integer element must be a JSON integer within T's range: the library would
// otherwise wrap -1 and 2^32 and cut 1.5 into an unsigned 32-bit element.
template <class T>
Error Set<T>::CheckFits(const nlohmann::json& item) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    auto refuse = [&] { return errors::Errorf("json: cannot unmarshal number {} into a set element", item.dump()); };
    if (!item.is_number()) return {};  // the library's own type error follows
    if (item.is_number_float()) return refuse();
    if (item.is_number_unsigned()) {
      if (item.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return refuse();
    } else {
      const auto v = item.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return refuse();
    }
  }
  return {};
}

}  // namespace zelo::set
