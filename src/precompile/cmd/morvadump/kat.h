// Known-answer records for the four verification precompiles: fresh keys, a fixed
// message, and the precompile input laid out exactly as the precompile reads it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "errors/error.h"
#include "lattice/ring/ring.h"
#include "nimbrel/threshold/threshold.h"

namespace zelo::morvadump {

// One KAT record. Empty texts and zero counts are left out of the JSON form,
// except "context", "sig" and "input", which are always written.
struct katOut {
  std::string Scheme;
  std::string Address;
  std::string Context;
  std::string Mode;
  std::uint32_t Threshold = 0;
  std::uint32_t Parties = 0;
  std::string PubKeyHex;
  std::string SigHex;
  std::string MsgHex;
  std::string MsgHash;
  std::string InputHex;

  nlohmann::ordered_json ToJSON() const;
};

Result<katOut> ostrelKAT();
Result<katOut> velquistKAT();
Result<katOut> nimbrelKAT(std::uint32_t t, std::uint32_t n);
Result<katOut> cggmp21KAT(std::uint32_t t, std::uint32_t n);

// The threshold signature blob: c, z, Delta, A row by row and bTilde, each
// polynomial as 256 big-endian 8-byte coefficients in coefficient form.
Result<Bytes> nimbrelSerialize(const nimbrel::threshold::Params& params, const nimbrel::threshold::Signature& sig,
                               const nimbrel::threshold::GroupKey& groupKey);
// Appends one polynomial of ring r as its coefficients reduced into [0, q), 8 bytes
// big-endian each.
Error serializePoly(Bytes& buf, const ring::Ring& r, const ring::Poly& poly);

// The four records in their order, as the JSON array text the program prints.
Result<std::string> DumpAll();

}  // namespace zelo::morvadump
