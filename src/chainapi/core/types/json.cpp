/*
 * Cuts JSON objects and arrays into the raw text of their parts without building a tree, and
 * writes small objects. The splitters first have nlohmann::json check the whole document; the
 * scanning helpers after that do no syntax checks of their own and rely on it. The pieces returned
 * are views into the caller's text, so that text must outlive them.
 */
#include "chainapi/core/types/json.h"

#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "chainapi/common/hexutil/hexutil.h"

namespace zelo::types::json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// s[i] is the opening quote of a string of valid JSON; returns the index after
// the closing quote.
std::size_t SkipString(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Steps over the escaped character too, so that the quote in \" does not end the string.
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// The end of the value of valid JSON that starts at s[i].
std::size_t SkipValue(std::string_view s, std::size_t i) {
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      // Strings are skipped whole, so brackets inside them do not change the depth.
      if (c == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        // For {"a":[1]} the depth goes 1, 2, 1, 0, and the value ends just after the bracket that
        // brings it to 0.
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsSpace(s[i])) ++i;
  return i;
}

// The callers deal with null before they ask, so what reaches the default is a digit or a minus
// sign.
std::string_view KindName(char first) {
  switch (first) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    default: return "number";
  }
}

// Checks the whole document; returns the index of its first non-blank byte.
Result<std::size_t> Validate(std::string_view doc) {
  // accept only says yes or no, so a refused document is parsed a second time to get the message.
  if (!nlohmann::json::accept(doc)) {
    try {
      nlohmann::json parsed = nlohmann::json::parse(doc);  // throws the parser's error
      (void)parsed;
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(errors::New(e.what()));
    }
    return std::unexpected(errors::New("invalid JSON"));
  }
  // A valid document holds a value, so this index lies inside it and callers may read doc[i]
  // unchecked.
  return SkipSpace(doc, 0);
}

}  // namespace

Result<std::vector<Member>> SplitObject(std::string_view doc, std::string_view type_name) {
  auto start = Validate(doc);
  if (!start) return std::unexpected(start.error());
  std::size_t i = *start;
  // Four characters are enough: no other valid document starts with them.
  if (doc.substr(i, 4) == "null") return std::vector<Member>{};
  if (doc[i] != '{') return std::unexpected(hexutil::JSONTypeError(KindName(doc[i]), type_name));
  std::vector<Member> out;
  i = SkipSpace(doc, i + 1);
  while (i < doc.size() && doc[i] != '}') {
    std::size_t key_end = SkipString(doc, i);
    std::string_view raw_key = doc.substr(i, key_end - i);
    std::string key;
    // Only a key with a backslash needs the parser; the others just lose their quotes.
    if (raw_key.find('\\') == std::string_view::npos) {
      key = std::string(raw_key.substr(1, raw_key.size() - 2));
    } else {
      key = nlohmann::json::parse(raw_key).get<std::string>();
    }
    // The inner call stops at the colon, + 1 passes it, and the outer call finds the value.
    i = SkipSpace(doc, SkipSpace(doc, key_end) + 1);  // past ':'
    std::size_t value_end = SkipValue(doc, i);
    out.push_back({std::move(key), doc.substr(i, value_end - i)});
    i = SkipSpace(doc, value_end);
    if (i < doc.size() && doc[i] == ',') i = SkipSpace(doc, i + 1);
  }
  return out;
}

Result<Elements> SplitArray(std::string_view doc, std::string_view type_name) {
  auto start = Validate(doc);
  if (!start) return std::unexpected(start.error());
  std::size_t i = *start;
  Elements out;
  if (doc.substr(i, 4) == "null") {
    // Lets a caller tell null from [], as both have no items.
    out.null = true;
    return out;
  }
  if (doc[i] != '[') return std::unexpected(hexutil::JSONTypeError(KindName(doc[i]), type_name));
  i = SkipSpace(doc, i + 1);
  while (i < doc.size() && doc[i] != ']') {
    std::size_t end = SkipValue(doc, i);
    out.items.push_back(doc.substr(i, end - i));
    i = SkipSpace(doc, end);
    if (i < doc.size() && doc[i] == ',') i = SkipSpace(doc, i + 1);
  }
  return out;
}

bool KeyMatches(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the casts for bytes above
    // 0x7f.
    if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

Error MissingField(std::string_view member, std::string_view type_name) {
  return errors::Errorf("missing required field '{}' for {}", member, type_name);
}

// Key and value go in unescaped, so the value must already be valid JSON text.
void ObjectWriter::Raw(std::string_view key, std::string_view value) {
  if (!first_) out_.push_back(',');
  first_ = false;
  out_.push_back('"');
  out_.append(key);
  out_.append("\":");
  out_.append(value);
}

void ObjectWriter::String(std::string_view key, std::string_view text) {
  Raw(key, Quote(text));
}

}  // namespace zelo::types::json
