#include "precompile/nimbrel/nimbrel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/bytes.h"
#include "nimbrel/utils/poly.h"
#include "precompile/modules/modules.h"

namespace zelo::nimbrelthreshold {

namespace {

const contract::EmptyConfigurator configurator;

contract::RunResult runCharged(ByteView input, std::uint64_t rest);

// A bounded reader over the blob: every read either takes all it asks for or
// reports the end of the data.
class BlobReader {
 public:
  explicit BlobReader(ByteView data) : data_(data) {}

  // The next polynomial of ring r: 256 big-endian words, each reduced below every
  // modulus of r. A short read leaves poly as it was.
  Error ReadPoly(const ring::Ring& r, ring::Poly& poly) {
    const std::size_t n = static_cast<std::size_t>(r.N());
    if (data_.size() < 8 * n)
      return errors::Context(fmt::format("failed to read coefficient {}", data_.size() / 8), errors::ErrEOF);
    for (int level = 0; level <= r.Level(); ++level) {
      const std::uint64_t q = r.SubRings[static_cast<std::size_t>(level)]->Modulus;
      std::uint64_t* row = poly.Coeffs[static_cast<std::size_t>(level)].data();
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t word;
        std::memcpy(&word, data_.data() + 8 * i, 8);
        if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
        row[i] = word < q ? word : word % q;
      }
    }
    data_ = data_.subspan(8 * n);
    return {};
  }

 private:
  ByteView data_;
};

// Coefficient form to the NTT and Montgomery form verification works in.
void ToNTTMontgomery(const ring::Ring& r, ring::Poly& p) {
  r.NTT(p, p);
  r.MForm(p, p);
}

}  // namespace

std::uint64_t nimbrelThresholdPrecompile::RequiredGas(ByteView input) const {
  if (input.size() < MinInputSize) return NimbrelThresholdBaseGas;
  return NimbrelThresholdBaseGas + NimbrelThresholdPerPartyGas * std::uint64_t{base::Uint32BE(input, ThresholdSize)};
}

contract::RunResult nimbrelThresholdPrecompile::Run(contract::AccessibleState*, const common::Address&,
                                                    const common::Address&, ByteView input,
                                                    std::uint64_t suppliedGas, bool) const {
  return contract::ChargeThenRun(RequiredGas(input), suppliedGas,
                                [input](std::uint64_t rest) { return runCharged(input, rest); });
}

namespace {

// Everything after the charge; rest is the gas left over.
contract::RunResult runCharged(ByteView input, std::uint64_t rest) {
  auto fail = [rest](Error err) { return contract::RunResult{{}, rest, std::move(err)}; };

  if (input.size() < MinInputSize) {
    return fail(errors::Detail(ErrInvalidInputLength,
                               fmt::format("expected at least {} bytes, got {}", MinInputSize, input.size())));
  }
  const std::uint32_t t = base::Uint32BE(input, 0);
  const std::uint32_t n = base::Uint32BE(input, ThresholdSize);
  if (t == 0 || n < t) return fail(errors::Detail(ErrInvalidThreshold, fmt::format("t={}, n={}", t, n)));
  const ByteView blob = input.subspan(MinInputSize);
  if (blob.size() < ExpectedSignatureSize) {
    return fail(errors::Detail(ErrInvalidInputLength,
                               fmt::format("expected at least {} bytes, got {}", ExpectedSignatureSize, blob.size())));
  }
  auto valid = verifyThresholdSignature(t, n, input.subspan(ThresholdSize + TotalPartiesSize, MessageHashSize), blob);
  if (!valid) return fail(errors::Context("verification error", valid.error()));
  Bytes word(32, 0);
  word[31] = *valid ? 1 : 0;
  return {std::move(word), rest, {}};
}

}  // namespace

std::string SignedMessage(ByteView messageHash) {
  return fmt::format("{}|{}", DomainLabel, base::Hex(messageHash));
}

Result<std::pair<nimbrel::threshold::Signature, nimbrel::threshold::GroupKey>> deserializeSignature(
    const std::shared_ptr<const nimbrel::threshold::Params>& params, ByteView data) {
  const ring::Ring& R = *params->R;
  BlobReader reader(data);
  auto read = [&](const ring::Ring& r, ring::Poly& p, std::string what) -> Error {
    if (Error err = reader.ReadPoly(r, p)) return errors::Context(what, err);
    return {};
  };

  nimbrel::threshold::Signature sig;
  sig.C = R.NewPoly();
  if (Error err = read(R, sig.C, "deserialize c")) return std::unexpected(err);
  ToNTTMontgomery(R, sig.C);

  sig.Z = nimbrel::utils::InitializeVector(R, VectorN);
  for (std::size_t i = 0; i < VectorN; ++i) {
    if (Error err = read(R, sig.Z[i], fmt::format("deserialize z[{}]", i))) return std::unexpected(err);
    ToNTTMontgomery(R, sig.Z[i]);
  }

  sig.Delta = nimbrel::utils::InitializeVector(*params->RNu, VectorM);
  for (std::size_t i = 0; i < VectorM; ++i) {
    if (Error err = read(*params->RNu, sig.Delta[i], fmt::format("deserialize Delta[{}]", i))) {
      return std::unexpected(err);
    }
  }

  nimbrel::threshold::GroupKey key;
  key.Params = params;
  key.A = nimbrel::utils::InitializeMatrix(R, VectorM, VectorN);
  for (std::size_t i = 0; i < VectorM; ++i) {
    for (std::size_t j = 0; j < VectorN; ++j) {
      if (Error err = read(R, key.A[i][j], fmt::format("deserialize A[{}][{}]", i, j))) return std::unexpected(err);
      ToNTTMontgomery(R, key.A[i][j]);
    }
  }

  key.BTilde = nimbrel::utils::InitializeVector(*params->RXi, VectorM);
  for (std::size_t i = 0; i < VectorM; ++i) {
    if (Error err = read(*params->RXi, key.BTilde[i], fmt::format("deserialize bTilde[{}]", i))) {
      return std::unexpected(err);
    }
  }
  return std::pair{std::move(sig), std::move(key)};
}

Result<bool> verifyThresholdSignature(std::uint32_t, std::uint32_t, ByteView messageHash, ByteView signatureBytes) {
  // The rings are the same for every call: built once, then shared read-only.
  static const auto params = nimbrel::threshold::NewParams();
  if (!params) return std::unexpected(errors::Context("failed to create params", params.error()));
  auto parts = deserializeSignature(*params, signatureBytes);
  if (!parts) {
    return std::unexpected(errors::Detail(ErrDeserializationFailed, parts.error().Message()));
  }
  const auto& [sig, key] = *parts;
  return nimbrel::threshold::Verify(&key, SignedMessage(messageHash), &sig);
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    modules::MustRegister(modules::Module{"nimbrelThreshold", ContractNimbrelThresholdAddress,
                                          &NimbrelThresholdPrecompile, &configurator, false});
  });
}

}  // namespace zelo::nimbrelthreshold
