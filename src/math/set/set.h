// A generic set of comparable elements with its JSON array form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors/error.h"

namespace zelo::set {

template <class T>
class Set {
 public:
  Set() = default;

  std::size_t Len() const { return elements_.size(); }
  void Clear() { elements_.clear(); }
  void Add(const T& v) { elements_.insert(v); }
  bool Contains(const T& v) const { return elements_.contains(v); }

  // The elements as a JSON array; sorted only for signed integers, doubles and
  // text, in iteration order otherwise.
  std::string MarshalJSON() const {
    std::vector<T> items(elements_.begin(), elements_.end());
    if constexpr ((std::is_integral_v<T> && std::is_signed_v<T>) || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::string>) {
      std::sort(items.begin(), items.end());
    }
    return nlohmann::json(items).dump();
  }

  // Replaces the set by the elements of a JSON array (null gives an empty set);
  // on a parse error the set is unchanged.
  Error UnmarshalJSON(std::string_view text) {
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

 private:
  // An integer element must be a JSON integer within T's range: the library would
  // otherwise wrap -1 and 2^32 and cut 1.5 into an unsigned 32-bit element.
  static Error CheckFits(const nlohmann::json& item) {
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

  std::unordered_set<T> elements_;
};

template <class T>
Set<T> Of(std::initializer_list<T> elements) {
  Set<T> s;
  for (const auto& e : elements) s.Add(e);
  return s;
}

}  // namespace zelo::set
