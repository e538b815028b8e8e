// The known-answer record that morvadump writes and morvaverify reads: one
// precompile input with the key, signature and hash it was made from.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zelo::kat {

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

  // The JSON object, members in the order of the fields: "scheme", "address",
  // "context", "mode", "threshold", "parties", "pubkey", "sig", "msg", "msgHash",
  // "input".
  nlohmann::ordered_json ToJSON() const;
};

}  // namespace zelo::kat
