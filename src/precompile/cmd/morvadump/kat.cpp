/*
 * Builds one test record per signature scheme, each from newly generated keys, so the output
 * differs from run to run. Every builder signs a fixed 32-byte message value, joins mode or
 * threshold fields, key material, message and signature into the precompile input, and stores the
 * same bytes as hex in a katOut. DumpAll calls the builders in a fixed order and turns their
 * records into one JSON text. Errors are passed up unchanged, and the first one ends the dump.
 */
#include "precompile/cmd/morvadump/kat.h"

#include <array>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "crypto/crypto.h"
#include "crypto/mldsa/mldsa.h"
#include "crypto/slhdsa/slhdsa.h"
#include "precompile/wire/wire.h"

namespace zelo::morvadump {

namespace {

std::array<std::uint8_t, 32> Sha256(std::string_view text) {
  std::array<std::uint8_t, 32> out;
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

void Append(Bytes& b, ByteView part) { b.insert(b.end(), part.begin(), part.end()); }

// Wraps base::RandomBytes in the callback form that the key generators, and velquist's signing,
// take as their source of randomness.
void SystemRandom(std::span<std::uint8_t> out) { base::RandomBytes(out); }

}  // namespace

// Input layout: mode byte, public key, message length, message hash, signature. The key has no
// length field in front of it, so its size has to be known from the mode.
Result<katOut> ostrelKAT() {
  auto key = mldsa::GenerateKey(SystemRandom, mldsa::MLDSA65);
  if (!key) return std::unexpected(key.error());
  const auto msgHash = Sha256("safe-ostrel KAT message");
  auto sig = key->SignCtx(msgHash, base::AsBytes(wire::OstrelContext));
  if (!sig) return std::unexpected(sig.error());
  const ByteView pub = key->Public().Bytes();

  Bytes input;
  input.push_back(wire::OstrelMode65);
  Append(input, pub);
  Bytes length(wire::OstrelMessageLengthSize, 0);
  // The length field is big-endian and starts out zeroed, so setting the last byte is enough for
  // any length below 256; here it is 32, or 0x20.
  length.back() = static_cast<std::uint8_t>(msgHash.size());
  Append(input, length);
  Append(input, msgHash);
  Append(input, *sig);
  katOut rec;
  rec.Scheme = "ostrel";
  rec.Address = std::string(wire::OstrelAddressHex);
  rec.Context = std::string(wire::OstrelContext);
  // The width of 4 counts the 0x prefix, so a mode of 5 would print as 0x05.
  rec.Mode = fmt::format("{:#04x}", wire::OstrelMode65);
  rec.PubKeyHex = base::Hex(pub);
  rec.SigHex = base::Hex(*sig);
  rec.MsgHash = base::Hex(msgHash);
  rec.InputHex = base::Hex(input);
  return rec;
}

// Input layout: mode byte, two-byte key length, public key, two-byte message length, message hash,
// signature. Unlike ostrelKAT, the key length is written out, and signing draws on the random
// source as well.
Result<katOut> velquistKAT() {
  auto key = slhdsa::GenerateKey(SystemRandom, slhdsa::SHA2_128s);
  if (!key) return std::unexpected(key.error());
  const auto msgHash = Sha256("safe-velquist KAT message");
  auto sig = key->SignCtx(SystemRandom, msgHash, base::AsBytes(wire::VelquistContext));
  if (!sig) return std::unexpected(sig.error());
  const ByteView pub = key->Public().Bytes();

  Bytes input;
  input.push_back(wire::VelquistModeSHA2_128s);
  input.push_back(static_cast<std::uint8_t>(pub.size() >> 8));
  input.push_back(static_cast<std::uint8_t>(pub.size()));
  Append(input, pub);
  // High byte of the message length; the 32-byte hash fits in the low byte that follows.
  input.push_back(0x00);
  input.push_back(static_cast<std::uint8_t>(msgHash.size()));
  Append(input, msgHash);
  Append(input, *sig);
  katOut rec;
  rec.Scheme = "velquist";
  rec.Address = std::string(wire::VelquistAddressHex);
  rec.Context = std::string(wire::VelquistContext);
  rec.Mode = fmt::format("{:#04x}", wire::VelquistModeSHA2_128s);
  rec.PubKeyHex = base::Hex(pub);
  rec.SigHex = base::Hex(*sig);
  rec.MsgHash = base::Hex(msgHash);
  rec.InputHex = base::Hex(input);
  return rec;
}

// Makes t-of-n key shares with a trusted dealer, signs with all n parties, verifies, and only then
// serializes. PubKeyHex is left unset because the group key is passed to the serializer and
// travels in the blob.
Result<katOut> nimbrelKAT(std::uint32_t t, std::uint32_t n) {
  auto dealt = nimbrel::threshold::GenerateKeysTrustedDealer(static_cast<int>(t), static_cast<int>(n));
  if (!dealt) return std::unexpected(dealt.error());
  const auto& [shares, groupKey] = *dealt;

  std::array<std::uint8_t, 32> prfKey;
  base::RandomBytes(prfKey);
  std::vector<int> signerIDs(n);
  // Ids count from 0, so n = 3 gives 0, 1 and 2: every party takes part, not just t of them.
  for (std::uint32_t i = 0; i < n; ++i) signerIDs[i] = static_cast<int>(i);
  std::vector<std::unique_ptr<nimbrel::threshold::Signer>> signers;
  for (const auto& share : shares) signers.push_back(nimbrel::threshold::NewSigner(share));

  // This is padded text, not a digest: the 15 characters of kMsg followed by 17 zero bytes. A text
  // longer than 32 characters would overrun the array.
  std::array<std::uint8_t, 32> msgHash{};
  constexpr std::string_view kMsg = "nimbrel-kat-msg";
  std::copy(kMsg.begin(), kMsg.end(), msgHash.begin());
  // What gets signed is text: the domain label, a bar and the 64 hex digits of msgHash. The input
  // below carries only the raw 32 bytes, so a verifier has to rebuild this string.
  const std::string message = fmt::format("{}|{}", wire::NimbrelDomainLabel, base::Hex(msgHash));

  constexpr std::int64_t kSession = 1;
  auto sig = nimbrel::threshold::SignTogether(signers, kSession, message, prfKey, signerIDs);
  // Comes before the error check so that the key is wiped when signing fails too.
  base::Wipe(std::span(prfKey));
  if (!sig) return std::unexpected(sig.error());
  if (!nimbrel::threshold::Verify(groupKey.get(), message, &*sig)) {
    return std::unexpected(errors::New("nimbrel sanity verify failed pre-serialization"));
  }
  auto blob = nimbrelSerialize(*groupKey->Params, *sig, *groupKey);
  if (!blob) return std::unexpected(blob.error());

  // Two 4-byte big-endian counts come first, so for t = 2 and n = 3 the input starts 00000002
  // 00000003; the hash follows at offset 8 and the blob at offset 40.
  Bytes input;
  base::AppendUint32BE(input, t);
  base::AppendUint32BE(input, n);
  Append(input, msgHash);
  Append(input, *blob);
  katOut rec;
  rec.Scheme = "nimbrel";
  rec.Address = std::string(wire::NimbrelAddressHex);
  rec.Context = std::string(wire::NimbrelDomainLabel);
  rec.Threshold = t;
  rec.Parties = n;
  rec.SigHex = base::Hex(*blob);
  rec.MsgHash = base::Hex(msgHash);
  rec.InputHex = base::Hex(input);
  return rec;
}

// CGGMP21 produces an ordinary ECDSA signature, so a single local key can play the group key here.
// The values t and n go into the input and the record but do not affect the signing.
Result<katOut> cggmp21KAT(std::uint32_t t, std::uint32_t n) {
  auto key = crypto::GenerateKey();
  if (!key) return std::unexpected(key.error());
  const auto msgHash = Sha256("safe-cggmp21 KAT message");
  auto sig = crypto::Sign(msgHash, *key);
  if (!sig) return std::unexpected(sig.error());
  const Bytes pub = crypto::FromECDSAPub(&*key);
  // The input has no length field for the key, so a key of another size would shift the hash and
  // signature behind it.
  if (pub.size() != wire::CGGMP21PublicKeySize) return std::unexpected(errors::Errorf("cggmp21: unexpected pubkey length {}", pub.size()));

  Bytes input;
  base::AppendUint32BE(input, t);
  base::AppendUint32BE(input, n);
  Append(input, pub);
  Append(input, msgHash);
  Append(input, *sig);
  katOut rec;
  rec.Scheme = "cggmp21";
  rec.Address = std::string(wire::CGGMP21AddressHex);
  rec.Context = "";
  rec.Threshold = t;
  rec.Parties = n;
  rec.PubKeyHex = base::Hex(pub);
  rec.SigHex = base::Hex(*sig);
  rec.MsgHash = base::Hex(msgHash);
  rec.InputHex = base::Hex(input);
  return rec;
}

Result<std::string> DumpAll() {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  // The unary plus turns each captureless lambda into a plain function pointer; without it the
  // four closures would have different types and could not share one braced list. Both threshold
  // schemes are dumped as 2-of-3.
  for (auto make : {+[] { return ostrelKAT(); }, +[] { return velquistKAT(); }, +[] { return nimbrelKAT(2, 3); },
                    +[] { return cggmp21KAT(2, 3); }}) {
    auto rec = make();
    // A failure discards the records gathered so far, so the caller gets either the full array or
    // an error.
    if (!rec) return std::unexpected(rec.error());
    records.push_back(rec->ToJSON());
  }
  return records.dump(2) + "\n";
}

}  // namespace zelo::morvadump
