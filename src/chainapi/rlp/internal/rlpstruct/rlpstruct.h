// The field options of records taking part in RLP: their grammar, the checks on
// their order, and the description of record fields that the encoder and the
// decoder share.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zelo::rlpstruct {

// How an absent value is written and recognised: the empty string or the empty list.
enum class NilKind : std::uint8_t { String = 0x80, List = 0xc0 };
inline constexpr NilKind NilKindString = NilKind::String;
inline constexpr NilKind NilKindList = NilKind::List;

// The options of one field.
struct Tags {
  NilKind nilKind = NilKind::String;  // meaningful only with nilOK
  bool nilOK = false;                 // "nil", "nilString", "nilList"
  bool optional = false;              // "optional": this and every later field may be left out
  bool tail = false;                  // "tail": the last field, a sequence taking the remaining items
  bool ignored = false;               // "-": the field takes no part

  bool operator==(const Tags&) const = default;
  // A small number unique to each set of options (for hashing).
  std::uint32_t Pack() const {
    return std::uint32_t(nilKind) | std::uint32_t(nilOK) << 8 | std::uint32_t(optional) << 9 |
           std::uint32_t(tail) << 10 | std::uint32_t(ignored) << 11;
  }
};

// The kind of a described type.
enum class Kind : std::uint8_t {
  Invalid, Bool, Uint8, Uint16, Uint32, Uint64, Uint, String, Array, Slice, Ptr, Struct, Interface, Other
};

// A type's description. Elem is set for arrays, sequences and pointers.
struct Type {
  std::string name;
  Kind kind = Kind::Invalid;
  bool isEncoder = false;  // has its own EncodeRLP hook
  bool isDecoder = false;  // has its own DecodeRLP hook
  const Type* elem = nullptr;

  // The absent-value kind of a pointer to this type when no option names one:
  // NilKindString for booleans, unsigned integers, text and arrays or sequences of
  // bytes; NilKindList for everything else.
  NilKind DefaultNilValue() const;
};

// One field of a record. Index counts every field, public or not; Tag is the
// field's option text (comma-separated options, e.g. "nil,optional").
struct Field {
  std::string name;
  int index = 0;
  bool exported = true;
  Type type;
  std::string tag;
};

// A refused option. Its message is Error().
struct TagError {
  std::string structType;  // filled in by the codec cache; may be empty
  std::string field;
  std::string tag;  // the refused option, empty for the ordering rule
  std::string err;  // the reason

  // "rlp: invalid struct tag \"<tag>\" for <StructType>.<Field> (<reason>)", or
  // "... for field <Field> (...)" without a record type.
  std::string Error() const;
};

// The options of one field, given the Index of the last public field.
std::expected<Tags, TagError> ParseTag(const Field& field, int lastPublic);

// The public fields that take part (in order) with their options, or the first
// option error: an unknown or misplaced option, or a field without "optional" or
// "tail" after one that has it.
std::expected<std::pair<std::vector<Field>, std::vector<Tags>>, TagError> ProcessFields(
    const std::vector<Field>& allFields);

}  // namespace zelo::rlpstruct
