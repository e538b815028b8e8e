// Known-answer records for the four verification precompiles: fresh keys, a fixed
// message, and the precompile input laid out exactly as the precompile reads it.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "errors/error.h"
#include "nimbrel/blob/blob.h"
#include "nimbrel/threshold/threshold.h"
#include "precompile/kat/kat.h"

namespace zelo::morvadump {

using kat::katOut;

Result<katOut> ostrelKAT();
Result<katOut> velquistKAT();
Result<katOut> nimbrelKAT(std::uint32_t t, std::uint32_t n);
Result<katOut> cggmp21KAT(std::uint32_t t, std::uint32_t n);

// The threshold signature blob's writer: c, z, Delta, A row by row and bTilde,
// each polynomial as 256 big-endian 8-byte coefficients in coefficient form
// (nimbrel/blob, whose reader the precompile uses).
using nimbrel::blob::nimbrelSerialize;
using nimbrel::blob::serializePoly;

// The four records in their order, as the JSON array text the program prints.
Result<std::string> DumpAll();

}  // namespace zelo::morvadump
