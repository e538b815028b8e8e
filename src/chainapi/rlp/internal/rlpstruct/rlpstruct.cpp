/*
 * Turns the option text of record fields into checked Tags and settles which fields take part.
 * ProcessFields first finds the last exported field, then runs ParseTag on each exported one, and
 * finally checks the order of optional fields over those kept. ParseTag asks DefaultNilValue of
 * the pointed-to type when a plain "nil" leaves the kind open. The first refusal ends the work and
 * travels up as a TagError with an empty structType.
 */
#include "chainapi/rlp/internal/rlpstruct/rlpstruct.h"

#include <string_view>

#include <fmt/format.h>

#include "base/text.h"

namespace zelo::rlpstruct {

NilKind Type::DefaultNilValue() const {
  switch (kind) {
    case Kind::Bool:
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64:
    case Kind::Uint:
    case Kind::String:
      return NilKind::String;
    case Kind::Array:
    case Kind::Slice:
      // A byte sequence is written as one string, so its absent form is the empty string; an
      // element with its own encoder may write something else, which makes the sequence a list.
      if (elem != nullptr && elem->kind == Kind::Uint8 && !elem->isEncoder) return NilKind::String;
      return NilKind::List;
    default:
      return NilKind::List;
  }
}

std::string TagError::Error() const {
  std::string fieldName = structType.empty() ? "field " + field : structType + "." + field;
  return fmt::format("rlp: invalid struct tag {} for {} ({})", base::Quote(tag), fieldName, err);
}

namespace {

std::string_view Trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::expected<Tags, TagError> ParseTag(const Field& field, int lastPublic) {
  Tags ts;
  auto fail = [&](std::string_view t, std::string reason) {
    return std::unexpected(TagError{"", field.name, std::string(t), std::move(reason)});
  };
  std::string_view rest = field.tag;
  while (true) {
    // With no comma left, find gives npos and substr takes the whole remainder; the same npos ends
    // the loop below.
    auto comma = rest.find(',');
    std::string_view t = Trim(rest.substr(0, comma));
    // Blank options are skipped, so an empty tag or " , " yields default Tags.
    if (t.empty()) {
    } else if (t == "-") {
      ts.ignored = true;
    } else if (t == "nil" || t == "nilString" || t == "nilList") {
      ts.nilOK = true;
      if (field.type.kind != Kind::Ptr) return fail(t, "field is not a pointer");
      if (t == "nil") {
        ts.nilKind = field.type.elem != nullptr ? field.type.elem->DefaultNilValue() : NilKind::List;
      } else {
        ts.nilKind = t == "nilString" ? NilKind::String : NilKind::List;
      }
    } else if (t == "optional") {
      ts.optional = true;
      // Catches "tail,optional"; the check under "tail" catches the reverse order.
      if (ts.tail) return fail(t, "also has \"tail\" tag");
    } else if (t == "tail") {
      ts.tail = true;
      if (field.index != lastPublic) return fail(t, "must be on last field");
      if (ts.optional) return fail(t, "also has \"optional\" tag");
      if (field.type.kind != Kind::Slice) return fail(t, "field type is not slice");
    } else {
      return fail(t, "unknown tag");
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ts;
}

std::expected<std::pair<std::vector<Field>, std::vector<Tags>>, TagError> ProcessFields(
    const std::vector<Field>& allFields) {
  int lastPublic = 0;
  for (const Field& f : allFields) {
    // Fields marked "-" count here too, since their tags are not parsed yet, so a tail field
    // followed by one is refused.
    if (f.exported) lastPublic = f.index;
  }
  std::vector<Field> fields;
  std::vector<Tags> tags;
  for (const Field& f : allFields) {
    if (!f.exported) continue;
    auto ts = ParseTag(f, lastPublic);
    if (!ts) return std::unexpected(ts.error());
    if (ts->ignored) continue;
    fields.push_back(f);
    tags.push_back(*ts);
  }
  bool anyOptional = false;
  std::string firstOptionalName;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // With A plain, B optional and C plain, C is refused and the message names B, the first
    // optional field.
    if (tags[i].optional || tags[i].tail) {
      if (!anyOptional) firstOptionalName = fields[i].name;
      anyOptional = true;
    } else if (anyOptional) {
      return std::unexpected(TagError{
          "", fields[i].name, "",
          fmt::format("must be optional because preceding field {} is optional", base::Quote(firstOptionalName))});
    }
  }
  return std::pair{std::move(fields), std::move(tags)};
}

}  // namespace zelo::rlpstruct
