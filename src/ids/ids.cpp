/*
 * Converts 32-byte ids to and from hexadecimal text and JSON, and keeps the table of chain ids for
 * one build. Init fills that table once; until then ChainIDs is empty and ChainIDOf returns Empty
 * for every letter.
 */
#include "ids/ids.h"

#include <algorithm>
#include <mutex>

#include "base/bytes.h"
#include "base/text.h"

namespace zelo::ids {
namespace {

std::vector<ChainID> chainIDs;

}  // namespace

bool ID::IsZero() const { return *this == Empty; }

std::string ID::Hex() const { return base::Hex(bytes); }

Error ID::UnmarshalText(std::string_view text) {
  Bytes b;
  if (text.size() != 64 || !base::DecodeHex(text, b)) return errors::Errorf("invalid ID text {}", base::Quote(text));
  // Sixty-four digits decode to 32 bytes, so the copy fits exactly; on failure the id keeps its
  // old value.
  std::copy(b.begin(), b.end(), bytes.begin());
  return {};
}

std::string ID::MarshalJSON() const { return "\"" + Hex() + "\""; }

Error ID::UnmarshalJSON(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return errors::New("ID: JSON value is not a string");
  return UnmarshalText(json.substr(1, json.size() - 2));
}

const std::vector<ChainID>& ChainIDs() { return chainIDs; }

ID ChainIDOf(char letter) {
  auto it = std::find_if(chainIDs.begin(), chainIDs.end(), [&](const ChainID& c) { return c.letter == letter; });
  return it == chainIDs.end() ? Empty : it->id;
}

std::vector<ChainID> ChainIDsOf(Build build) {
  std::vector<ChainID> out;
  for (const ChainLetter& c : Chains(build)) {
    ID id;
    // 'C' is 0x43, so its id ends in 43 after 62 zero digits.
    id.bytes[31] = static_cast<std::uint8_t>(c.letter);
    out.push_back({c.letter, id});
  }
  return out;
}

void Init(Build build) {
  static std::once_flag once;
  std::call_once(once, [build] { chainIDs = ChainIDsOf(build); });
}

}  // namespace zelo::ids
