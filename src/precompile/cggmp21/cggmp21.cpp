/*
 * Prices and checks one recoverable secp256k1 signature given as a flat byte string. Run gets the
 * price from RequiredGas and passes it to ChargeThenRun, which calls runCharged with the gas left
 * over. runCharged checks length and threshold, cuts out key, hash and signature, and lets
 * verifyECDSASignature decide. Malformed input comes back as an error, while a signature that
 * merely fails to match is a successful run with output 0.
 */
#include "precompile/cggmp21/cggmp21.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "crypto/crypto.h"
#include "crypto/secp256k1/secp256k1.h"
#include "precompile/modules/modules.h"

namespace zelo::cggmp21 {

namespace {

contract::RunResult runCharged(ByteView input, std::uint64_t rest);


const Error errInvalidMessageHashLength = errors::New("invalid message hash length");

// The key that signed messageHash with signature r ‖ s ‖ v, v as 0..3 or 27..30.
Result<crypto::PublicKey> recoverPublicKey(ByteView messageHash, ByteView signature) {
  if (signature.size() != CGGMP21SignatureSize) return std::unexpected(ErrInvalidSignature);
  std::array<std::uint8_t, CGGMP21SignatureSize> sig;
  std::ranges::copy(signature, sig.begin());
  // Maps 27..30 to 0..3 and leaves smaller values alone, so 26 stays 26 and 31 becomes 4; neither
  // is a valid recovery id.
  if (sig[64] >= 27) sig[64] -= 27;
  Result<Bytes> key = secp256k1::RecoverPubkey(messageHash, sig);
  if (!key) return std::unexpected(key.error());
  return crypto::UnmarshalPubkey(*key);
}

// Both checks of the library must agree: verification of (r, s) under the key,
// and recovery of exactly that key from (r, s, v). Only a bad key is an error.
Result<bool> verifyECDSASignature(ByteView publicKeyBytes, ByteView messageHash, ByteView signatureBytes) {
  // runCharged passes slices of exactly these sizes; the checks matter to any other caller, as
  // first(64) below needs a long enough signature.
  if (publicKeyBytes.size() != CGGMP21PublicKeySize) return std::unexpected(ErrInvalidPublicKey);
  if (messageHash.size() != CGGMP21MessageHashSize) return std::unexpected(errInvalidMessageHashLength);
  if (signatureBytes.size() != CGGMP21SignatureSize) return std::unexpected(ErrInvalidSignature);

  Result<crypto::PublicKey> publicKey = crypto::UnmarshalPubkey(publicKeyBytes);
  if (!publicKey) return std::unexpected(errors::Detail(ErrInvalidPublicKey, publicKey.error().Message()));

  // Only r and s are checked here, so a wrong v is noticed only by the recovery below.
  if (!secp256k1::VerifySignature(crypto::FromECDSAPub(&*publicKey), messageHash, signatureBytes.first(64))) {
    return false;
  }
  Result<crypto::PublicKey> recovered = recoverPublicKey(messageHash, signatureBytes);
  // A failed recovery counts as an invalid signature, and its error is dropped.
  return recovered && recovered->X == publicKey->X && recovered->Y == publicKey->Y;
}

}  // namespace

std::uint64_t cggmp21VerifyPrecompile::RequiredGas(ByteView input) const {
  // The price is worked out before runCharged checks the length, so a short input must be caught
  // here before n is read.
  if (input.size() < MinInputSize) return CGGMP21VerifyBaseGas;
  std::uint64_t n = base::Uint32BE(input.subspan(ThresholdSize, TotalSignersSize));
  // The cap keeps the charge at or below 75000 + 10000 * 1000 = 10075000, even for n = 2^32 - 1.
  return CGGMP21VerifyBaseGas + CGGMP21VerifyPerSignerGas * std::min(n, kMaxChargedSigners);
}

contract::RunResult cggmp21VerifyPrecompile::Run(contract::AccessibleState*, const common::Address&,
                                                 const common::Address&, ByteView input, std::uint64_t suppliedGas,
                                                 bool) const {
  return contract::ChargeThenRun(RequiredGas(input), suppliedGas,
                                [input](std::uint64_t rest) { return runCharged(input, rest); });
}

namespace {

// Everything after the charge; rest is the gas left over.
contract::RunResult runCharged(ByteView input, std::uint64_t rest) {
  if (input.size() < MinInputSize) {
    return {{}, rest,
            errors::Detail(ErrInvalidInputLength,
                           fmt::format("expected at least {} bytes, got {}", MinInputSize, input.size()))};
  }
  const std::uint32_t t = base::Uint32BE(input.subspan(0, ThresholdSize));
  const std::uint32_t n = base::Uint32BE(input.subspan(ThresholdSize, TotalSignersSize));
  // This also rejects n = 0, since t is at least 1 by then.
  if (t == 0 || n < t) return {{}, rest, ErrInvalidThreshold};

  // The offsets come to 8, 73 and 105, and the signature ends at 170, which is MinInputSize.
  constexpr std::size_t kKeyAt = ThresholdSize + TotalSignersSize;
  constexpr std::size_t kHashAt = kKeyAt + CGGMP21PublicKeySize;
  constexpr std::size_t kSigAt = kHashAt + CGGMP21MessageHashSize;
  Result<bool> valid = verifyECDSASignature(input.subspan(kKeyAt, CGGMP21PublicKeySize),
                                            input.subspan(kHashAt, CGGMP21MessageHashSize),
                                            input.subspan(kSigAt, CGGMP21SignatureSize));
  if (!valid) return {{}, rest, valid.error()};
  Bytes word(32);
  word[31] = *valid ? 1 : 0;
  return {std::move(word), rest, {}};
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    crypto::Init();
    // Static, because the registered module is given its address, which must outlive this lambda.
    static const contract::EmptyConfigurator configurator;
    modules::MustRegister(
        {"cggmp21Verify", ContractCGGMP21VerifyAddress, &CGGMP21VerifyPrecompile, &configurator, false});
  });
}

}  // namespace zelo::cggmp21
