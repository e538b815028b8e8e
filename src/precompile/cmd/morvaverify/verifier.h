// The KAT verifier: reads the JSON array of KAT records and runs each record's
// input through the verification precompile of its scheme.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chainapi/common/types.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"
#include "precompile/kat/kat.h"

namespace zelo::morvaverify {

// The records this program reads: only their Scheme and InputHex are filled, from
// the members "scheme" and "input"; the others are ignored.
using kat::katOut;

// One JSON value: an array of record objects (null items give empty records). A
// member name matches a field exactly or, when no member matches it exactly,
// without regard to ASCII letter case; a missing or null member leaves the field
// empty; a matching member of another type is an error. Members that match no
// field are checked for well-formedness only, whatever their values hold. Escapes
// of lone surrogates and bytes that are not UTF-8 read as U+FFFD. Text after the
// first value is not read; a leading UTF-8 byte order mark is passed over. Time
// and memory grow linearly with the input.
Result<std::vector<katOut>> DecodeRecords(std::string_view text);
// The same, read from a file descriptor as far as the first value needs (a regular
// file is mapped and read in place; its offset moves to the end of the value).
Result<std::vector<katOut>> ReadRecords(int fd);

struct Scheme {
  std::string_view name;
  const contract::StatefulPrecompiledContract* contract;
  common::Address address;
  bool resultWord;  // verified when the output is the 32-byte word ending in 1
};

inline constexpr std::uint64_t kGasAllowance = 50'000'000;

// Checks every record, one line each on out; true when all of them verified.
// Scheme names are echoed with their non-printing characters escaped.
bool VerifyAll(std::span<const katOut> records, std::span<const Scheme> schemes, std::FILE* out);

}  // namespace zelo::morvaverify
