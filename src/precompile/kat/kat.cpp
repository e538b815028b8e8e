/*
 * Assigns the members one after another; ordered_json keeps insertion order, so moving a line here
 * moves the member in the text that kat_test.cpp compares byte for byte.
 */
#include "precompile/kat/kat.h"

#include <nlohmann/json.hpp>

namespace zelo::kat {

nlohmann::ordered_json katOut::ToJSON() const {
  nlohmann::ordered_json j;
  j["scheme"] = Scheme;
  j["address"] = Address;
  j["context"] = Context;
  if (!Mode.empty()) j["mode"] = Mode;
  if (Threshold != 0) j["threshold"] = Threshold;
  if (Parties != 0) j["parties"] = Parties;
  if (!PubKeyHex.empty()) j["pubkey"] = PubKeyHex;
  j["sig"] = SigHex;
  if (!MsgHex.empty()) j["msg"] = MsgHex;
  if (!MsgHash.empty()) j["msgHash"] = MsgHash;
  j["input"] = InputHex;
  return j;
}

}  // namespace zelo::kat
