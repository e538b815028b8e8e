// The JSON plumbing the package's records share: a document split into its
// members in document order (raw text kept), the two-phase reading of records
// with required members, and small writers of the "0x" forms.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace zelo::types::json {

struct Member {
  std::string key;       // the key, escapes resolved
  std::string_view raw;  // the value's JSON text, exactly as in the input
};

// The members of a JSON object in document order (duplicates kept); null has
// none. A document that is not valid JSON gives the parser's error; one that is
// not an object gives "json: cannot unmarshal <kind> into value of type <type_name>".
Result<std::vector<Member>> SplitObject(std::string_view doc, std::string_view type_name);

// The elements of a JSON array, in order. "null" gives an empty list with
// `null` set; another non-array value is the type error for type_name.
struct Elements {
  std::vector<std::string_view> items;
  bool null = false;
};
Result<Elements> SplitArray(std::string_view doc, std::string_view type_name);

inline bool IsNull(std::string_view raw) { return raw == "null"; }

// Letters compared without regard to ASCII case.
bool KeyMatches(std::string_view key, std::string_view name);

// "missing required field '<member>' for <type>"
Error MissingField(std::string_view member, std::string_view type_name);

// The first phase of reading a record: calls read(i, raw) for every member of the
// object whose key matches names[i] without regard to case, in document order (so
// the last of duplicate keys wins), null values included; unknown keys are
// skipped. The first error of read ends the walk and is returned.
template <class Read>
Error ReadMembers(std::string_view doc, std::string_view type_name, std::initializer_list<std::string_view> names,
                  Read&& read) {
  auto members = SplitObject(doc, type_name);
  if (!members) return members.error();
  for (const Member& m : *members) {
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (KeyMatches(m.key, name)) {
        if (Error err = read(i, m.raw)) return err;
        break;
      }
      ++i;
    }
  }
  return {};
}

// Parses raw into slot with T::UnmarshalJSON; null empties the slot.
template <class T>
Error ReadInto(std::optional<T>& slot, std::string_view raw) {
  if (IsNull(raw)) {
    slot.reset();
    return {};
  }
  T value{};
  if (Error err = value.UnmarshalJSON(raw)) return err;
  slot = std::move(value);
  return {};
}

// A JSON array whose elements read themselves.
template <class T>
struct ListOf {
  std::vector<T> value;
  Error UnmarshalJSON(std::string_view raw) {
    auto elems = SplitArray(raw, "array");
    if (!elems) return elems.error();
    std::vector<T> out(elems->items.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (Error err = out[i].UnmarshalJSON(elems->items[i])) return err;
    }
    value = std::move(out);
    return {};
  }
};

// Writes "key":value pairs with no spaces.
class ObjectWriter {
 public:
  ObjectWriter() { out_.push_back('{'); }
  void Raw(std::string_view key, std::string_view value);
  void String(std::string_view key, std::string_view text);  // text needs no escapes
  void Null(std::string_view key) { Raw(key, "null"); }
  std::string Finish() && {
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

// "\"" + text + "\"" for text that needs no escapes (hex, addresses).
inline std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace zelo::types::json
