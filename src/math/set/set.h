// A generic set of comparable elements. Its JSON array form is defined in
// set_json.h, which the code that reads or writes it includes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>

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
  // text, in iteration order otherwise (set_json.h).
  std::string MarshalJSON() const;

  // Replaces the set by the elements of a JSON array (null gives an empty set);
  // on a parse error the set is unchanged (set_json.h).
  Error UnmarshalJSON(std::string_view text);

 private:
  static Error CheckFits(const nlohmann::json& item);

  std::unordered_set<T> elements_;
};

template <class T>
Set<T> Of(std::initializer_list<T> elements) {
  Set<T> s;
  for (const auto& e : elements) s.Add(e);
  return s;
}

}  // namespace zelo::set
