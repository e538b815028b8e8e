// Taking encoded values apart without a Stream and without copying.
#pragma once

#include <tuple>

#include "base/bytes.h"
#include "chainapi/rlp/errors.h"

namespace zelo::rlp {

struct SplitResult {
  Kind kind = Kind::Byte;
  ByteView content;  // a Byte's byte itself, otherwise the payload after the header
  ByteView rest;     // the bytes after the first value
  Error err;
};

// The first value of b: its kind, content and the bytes after it. On an error the
// kind is Byte, the content empty and the rest all of b. Errors: "unexpected EOF",
// ErrCanonSize, ErrValueTooLarge.
SplitResult Split(ByteView b);
// Split for a value that must be a string (a List gives ErrExpectedString).
SplitResult SplitString(ByteView b);
// Split for a value that must be a list (a Byte or String gives ErrExpectedList).
SplitResult SplitList(ByteView b);

}  // namespace zelo::rlp
