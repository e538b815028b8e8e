// The KAT verifier: reads the JSON array of KAT records and runs each record's
// input through the verification precompile of its scheme.
#pragma once

#include <cstdio>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chainapi/common/types.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"

namespace zelo::morvaverify {

// The two members of a record this program reads; the others are ignored.
struct katOut {
  std::string Scheme;
  std::string InputHex;
};

// One JSON value from the stream: an array of record objects. Member names match
// without regard to ASCII letter case; a missing or null member stays empty; text
// after the first value is not read.
Result<std::vector<katOut>> DecodeRecords(std::istream& in);

struct Scheme {
  std::string_view name;
  const contract::StatefulPrecompiledContract* contract;
  common::Address address;
  bool resultWord;  // verified when the output is the 32-byte word ending in 1
};

inline constexpr std::uint64_t kGasAllowance = 50'000'000;

// Checks every record, one line each on out; true when all of them verified.
bool VerifyAll(std::span<const katOut> records, std::span<const Scheme> schemes, std::FILE* out);

}  // namespace zelo::morvaverify
