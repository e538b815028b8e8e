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

void SystemRandom(std::span<std::uint8_t> out) { base::RandomBytes(out); }

}  // namespace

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
  length.back() = static_cast<std::uint8_t>(msgHash.size());
  Append(input, length);
  Append(input, msgHash);
  Append(input, *sig);
  katOut rec;
  rec.Scheme = "ostrel";
  rec.Address = std::string(wire::OstrelAddressHex);
  rec.Context = std::string(wire::OstrelContext);
  rec.Mode = fmt::format("{:#04x}", wire::OstrelMode65);
  rec.PubKeyHex = base::Hex(pub);
  rec.SigHex = base::Hex(*sig);
  rec.MsgHash = base::Hex(msgHash);
  rec.InputHex = base::Hex(input);
  return rec;
}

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

Result<katOut> nimbrelKAT(std::uint32_t t, std::uint32_t n) {
  auto dealt = nimbrel::threshold::GenerateKeysTrustedDealer(static_cast<int>(t), static_cast<int>(n));
  if (!dealt) return std::unexpected(dealt.error());
  const auto& [shares, groupKey] = *dealt;

  std::array<std::uint8_t, 32> prfKey;
  base::RandomBytes(prfKey);
  std::vector<int> signerIDs(n);
  for (std::uint32_t i = 0; i < n; ++i) signerIDs[i] = static_cast<int>(i);
  std::vector<std::unique_ptr<nimbrel::threshold::Signer>> signers;
  for (const auto& share : shares) signers.push_back(nimbrel::threshold::NewSigner(share));

  std::array<std::uint8_t, 32> msgHash{};
  constexpr std::string_view kMsg = "nimbrel-kat-msg";
  std::copy(kMsg.begin(), kMsg.end(), msgHash.begin());
  const std::string message = fmt::format("{}|{}", wire::NimbrelDomainLabel, base::Hex(msgHash));

  constexpr std::int64_t kSession = 1;
  std::map<int, nimbrel::threshold::Round1Data> round1;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto data = signers[i]->Round1(kSession, prfKey, signerIDs);
    if (!data) return std::unexpected(data.error());
    round1.emplace(static_cast<int>(i), std::move(*data));
  }
  std::map<int, nimbrel::threshold::Round2Data> round2;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto data = signers[i]->Round2(kSession, message, prfKey, signerIDs, round1);
    if (!data) return std::unexpected(data.error());
    round2.emplace(static_cast<int>(i), std::move(*data));
  }
  base::Wipe(std::span(prfKey));
  auto sig = signers[0]->Finalize(round2);
  if (!sig) return std::unexpected(sig.error());
  if (!nimbrel::threshold::Verify(groupKey.get(), message, &*sig)) {
    return std::unexpected(errors::New("nimbrel sanity verify failed pre-serialization"));
  }
  auto blob = nimbrelSerialize(*groupKey->Params, *sig, *groupKey);
  if (!blob) return std::unexpected(blob.error());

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

Result<katOut> cggmp21KAT(std::uint32_t t, std::uint32_t n) {
  auto key = crypto::GenerateKey();
  if (!key) return std::unexpected(key.error());
  const auto msgHash = Sha256("safe-cggmp21 KAT message");
  auto sig = crypto::Sign(msgHash, *key);
  if (!sig) return std::unexpected(sig.error());
  const Bytes pub = crypto::FromECDSAPub(&*key);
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

Error serializePoly(Bytes& buf, const ring::Ring& r, const ring::Poly& poly) {
  const std::size_t n = static_cast<std::size_t>(r.N());
  if (r.Level() != 0) {
    // Several moduli: the coefficients are integers below their product.
    std::vector<mpz_class> coeffs(n);
    r.PolyToBigint(poly, 1, coeffs);
    for (const mpz_class& c : coeffs) {
      std::array<std::uint8_t, 8> word{};
      std::size_t count = (mpz_sizeinbase(c.get_mpz_t(), 2) + 7) / 8;
      if (count > word.size()) errors::Stop("big integer does not fit an 8-byte buffer");
      if (c != 0) mpz_export(word.data() + word.size() - count, nullptr, 1, 1, 1, 0, c.get_mpz_t());
      Append(buf, word);
    }
    return {};
  }
  // One modulus: each coefficient reduced below it, as an 8-byte big-endian word.
  const std::uint64_t q = r.SubRings[0]->Modulus;
  if (poly.Coeffs.empty() || poly.Coeffs[0].size() < n) errors::Stop("ring: polynomial shorter than the ring's degree");
  const std::size_t at = buf.size();
  buf.resize(at + 8 * n);
  std::uint8_t* out = buf.data() + at;
  for (std::size_t j = 0; j < n; ++j, out += 8) {
    const std::uint64_t x = poly.Coeffs[0][j];
    const std::uint64_t w = x < q ? x : x % q;
    for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(w >> (56 - 8 * k));
  }
  return {};
}

Result<Bytes> nimbrelSerialize(const nimbrel::threshold::Params& params, const nimbrel::threshold::Signature& sig,
                               const nimbrel::threshold::GroupKey& groupKey) {
  const ring::Ring& R = *params.R;
  Bytes buf;
  buf.reserve(80 * 2048);
  // c, z and A are held in NTT and Montgomery form: write a copy in coefficient form.
  ring::Poly tmp = R.NewPoly();
  auto writeR = [&](const ring::Poly& p) {
    R.IMForm(p, tmp);
    R.INTT(tmp, tmp);
    return serializePoly(buf, R, tmp);
  };
  if (Error err = writeR(sig.C)) return std::unexpected(err);
  for (const ring::Poly& z : sig.Z)
    if (Error err = writeR(z)) return std::unexpected(err);
  for (const ring::Poly& d : sig.Delta)
    if (Error err = serializePoly(buf, *params.RNu, d)) return std::unexpected(err);
  for (const auto& row : groupKey.A)
    for (const ring::Poly& a : row)
      if (Error err = writeR(a)) return std::unexpected(err);
  for (const ring::Poly& b : groupKey.BTilde)
    if (Error err = serializePoly(buf, *params.RXi, b)) return std::unexpected(err);
  return buf;
}

Result<std::string> DumpAll() {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (auto make : {+[] { return ostrelKAT(); }, +[] { return velquistKAT(); }, +[] { return nimbrelKAT(2, 3); },
                    +[] { return cggmp21KAT(2, 3); }}) {
    auto rec = make();
    if (!rec) return std::unexpected(rec.error());
    records.push_back(rec->ToJSON());
  }
  return records.dump(2) + "\n";
}

}  // namespace zelo::morvadump
