#include "nimbrel/blob/blob.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "nimbrel/utils/poly.h"

namespace zelo::nimbrel::blob {

static_assert(WordSize == sizeof(std::uint64_t), "a coefficient word is read and written as one 64-bit word");

namespace {

// Where a polynomial sits in the blob: its part and indices, named in messages as
// "c", "z[3]" or "A[2][5]".
struct Slot {
  const char* part;
  int i = -1, j = -1;

  std::string Name() const {
    if (i < 0) return part;
    if (j < 0) return fmt::format("{}[{}]", part, i);
    return fmt::format("{}[{}][{}]", part, i, j);
  }
};

// The blob's order. visit(r, poly, ntt, slot) is called for each polynomial in
// turn, with its ring r and whether it is held in NTT and Montgomery form (c, z,
// A) rather than in coefficient form (Delta, bTilde); the first error stops the
// walk. Sig and Key are the threshold types, const or not; they must have the
// blob's shape.
template <class Sig, class Key, class Visit>
Error Walk(const threshold::Params& params, Sig& sig, Key& key, Visit&& visit) {
  const ring::Ring& R = *params.R;
  if (Error err = visit(R, sig.C, true, Slot{"c"})) return err;
  for (std::size_t i = 0; i < ZLength; ++i)
    if (Error err = visit(R, sig.Z[i], true, Slot{"z", static_cast<int>(i)})) return err;
  for (std::size_t i = 0; i < DeltaLength; ++i)
    if (Error err = visit(*params.RNu, sig.Delta[i], false, Slot{"Delta", static_cast<int>(i)})) return err;
  for (std::size_t i = 0; i < ARows; ++i)
    for (std::size_t j = 0; j < ACols; ++j)
      if (Error err = visit(R, key.A[i][j], true, Slot{"A", static_cast<int>(i), static_cast<int>(j)})) return err;
  for (std::size_t i = 0; i < BTildeLength; ++i)
    if (Error err = visit(*params.RXi, key.BTilde[i], false, Slot{"bTilde", static_cast<int>(i)})) return err;
  return {};
}

bool HasBlobShape(const threshold::Signature& sig, const threshold::GroupKey& key) {
  if (sig.Z.size() != ZLength || sig.Delta.size() != DeltaLength || key.BTilde.size() != BTildeLength) return false;
  if (key.A.size() != ARows) return false;
  for (const auto& row : key.A)
    if (row.size() != ACols) return false;
  return true;
}

// A bounded reader over the blob: every read either takes all it asks for or
// reports the end of the data.
class BlobReader {
 public:
  explicit BlobReader(ByteView data) : data_(data) {}

  // The next polynomial of ring r: 256 big-endian words, each reduced below every
  // modulus of r. A short read leaves poly as it was.
  Error ReadPoly(const ring::Ring& r, ring::Poly& poly) {
    const std::size_t n = static_cast<std::size_t>(r.N());
    if (data_.size() < WordSize * n)
      return errors::Context(fmt::format("failed to read coefficient {}", data_.size() / WordSize), errors::ErrEOF);
    for (int level = 0; level <= r.Level(); ++level) {
      const std::uint64_t q = r.SubRings[static_cast<std::size_t>(level)]->Modulus;
      std::uint64_t* row = poly.Coeffs[static_cast<std::size_t>(level)].data();
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t word;
        std::memcpy(&word, data_.data() + WordSize * i, WordSize);
        if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
        row[i] = word < q ? word : word % q;
      }
    }
    data_ = data_.subspan(WordSize * n);
    return {};
  }

 private:
  ByteView data_;
};

// Coefficient form to the NTT and Montgomery form verification works in. MForm
// takes any word to its canonical Montgomery form, so the transform's final
// reduction below q is left out.
void ToNTTMontgomery(const ring::Ring& r, ring::Poly& p) {
  if (p.Level() != r.Level()) {
    r.NTT(p, p);
    r.MForm(p, p);
    return;
  }
  for (int i = 0; i <= r.Level(); ++i) {
    const ring::SubRing& s = *r.SubRings[static_cast<std::size_t>(i)];
    s.NTTLazy(p.Coeffs[i], p.Coeffs[i]);
    s.MForm(p.Coeffs[i], p.Coeffs[i]);
  }
}

}  // namespace

Error serializePoly(Bytes& buf, const ring::Ring& r, const ring::Poly& poly) {
  const std::size_t n = static_cast<std::size_t>(r.N());
  if (r.Level() != 0) {
    // Several moduli: the coefficients are integers below their product.
    std::vector<mpz_class> coeffs(n);
    r.PolyToBigint(poly, 1, coeffs);
    for (const mpz_class& c : coeffs) {
      std::array<std::uint8_t, WordSize> word{};
      std::size_t count = (mpz_sizeinbase(c.get_mpz_t(), 2) + 7) / 8;
      if (count > word.size()) errors::Stop("big integer does not fit an 8-byte buffer");
      if (c != 0) mpz_export(word.data() + word.size() - count, nullptr, 1, 1, 1, 0, c.get_mpz_t());
      buf.insert(buf.end(), word.begin(), word.end());
    }
    return {};
  }
  // One modulus: each coefficient reduced below it, as an 8-byte big-endian word.
  const std::uint64_t q = r.SubRings[0]->Modulus;
  if (poly.Coeffs.empty() || poly.Coeffs[0].size() < n) errors::Stop("ring: polynomial shorter than the ring's degree");
  const std::size_t at = buf.size();
  buf.resize(at + WordSize * n);
  std::uint8_t* out = buf.data() + at;
  for (std::size_t j = 0; j < n; ++j, out += WordSize) {
    const std::uint64_t x = poly.Coeffs[0][j];
    const std::uint64_t w = x < q ? x : x % q;
    for (std::size_t k = 0; k < WordSize; ++k) out[k] = static_cast<std::uint8_t>(w >> (56 - 8 * k));
  }
  return {};
}

Result<Bytes> nimbrelSerialize(const threshold::Params& params, const threshold::Signature& sig,
                               const threshold::GroupKey& groupKey) {
  if (!HasBlobShape(sig, groupKey)) return std::unexpected(errors::New("nimbrel blob: signature or key of another shape"));
  const ring::Ring& R = *params.R;
  Bytes buf;
  buf.reserve(Size);
  // c, z and A are held in NTT and Montgomery form: write a copy in coefficient form.
  ring::Poly tmp = R.NewPoly();
  Error err = Walk(params, sig, groupKey, [&](const ring::Ring& r, const ring::Poly& p, bool ntt, const Slot&) {
    if (!ntt) return serializePoly(buf, r, p);
    r.IMForm(p, tmp);
    r.INTT(tmp, tmp);
    return serializePoly(buf, r, tmp);
  });
  if (err) return std::unexpected(err);
  return buf;
}

Result<std::pair<threshold::Signature, threshold::GroupKey>> deserializeSignature(
    const std::shared_ptr<const threshold::Params>& params, ByteView data) {
  threshold::Signature sig;
  sig.Z.resize(ZLength);
  sig.Delta.resize(DeltaLength);
  threshold::GroupKey key;
  key.Params = params;
  key.A.assign(ARows, utils::PolyVector(ACols));
  key.BTilde.resize(BTildeLength);

  // Each polynomial is made in its ring just before its words are read into it.
  BlobReader reader(data);
  Error err = Walk(*params, sig, key, [&](const ring::Ring& r, ring::Poly& p, bool ntt, const Slot& slot) -> Error {
    p = r.NewPoly();
    if (Error err = reader.ReadPoly(r, p)) return errors::Context("deserialize " + slot.Name(), err);
    if (ntt) ToNTTMontgomery(r, p);
    return {};
  });
  if (err) return std::unexpected(err);
  return std::pair{std::move(sig), std::move(key)};
}

}  // namespace zelo::nimbrel::blob
