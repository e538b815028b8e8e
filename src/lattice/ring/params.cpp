// The ring's literal parameters and their JSON form.
#include <bit>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "lattice/ring/ring.h"

namespace zelo::ring {
namespace {

using u64 = std::uint64_t;

// Degrees from 2^31 up cannot be held; below 8 the ring degree is refused anyway.
constexpr int kMaxLogN = 30;

}  // namespace

// LogN is the bit width of N - 1, exact for a power of two: N = 256 gives 255, which has 8 bits.
// NthRoot is stored as a multiple of N, so 512 becomes 2. Each sub-ring must have its Table.
RingParametersLiteral Ring::parametersLiteral() const {
  RingParametersLiteral out;
  for (const auto& s : SubRings) {
    out.push_back({static_cast<std::uint8_t>(s->Type()), static_cast<std::uint8_t>(std::bit_width(static_cast<unsigned>(s->N - 1))),
                   static_cast<std::uint8_t>(s->Table->NthRoot / static_cast<u64>(s->N)), s->Modulus, s->Factors,
                   s->Table->PrimitiveRoot});
  }
  return out;
}

std::string Ring::MarshalJSON() const {
  std::string out = "[";
  for (const SubRingParametersLiteral& p : parametersLiteral()) {
    // A length above 1 means an object already follows the bracket. A ring without sub-rings gives
    // [], which UnmarshalJSON refuses.
    if (out.size() > 1) out += ',';
    out += fmt::format(R"({{"Type":{},"LogN":{},"NthRoot":{},"Modulus":{},"Factors":[{}],"PrimitiveRoot":{}}})", p.Type,
                       p.LogN, p.NthRoot, p.Modulus, fmt::join(p.Factors, ","), p.PrimitiveRoot);
  }
  return out + "]";
}

Result<Bytes> Ring::MarshalBinary() const {
  std::string json = MarshalJSON();
  return Bytes(json.begin(), json.end());
}

namespace {

// One member of a literal: absent or null leaves the field at zero.
template <class T>
Error ReadMember(const nlohmann::json& item, const char* name, T& field) {
  auto it = item.find(name);
  if (it == item.end() || it->is_null()) return {};
  // The kind is tested before the value is fetched. The parser stores -1 as signed and 1.0 as
  // floating point, so both are refused; for an 8-bit field 255 passes and 256 does not, so the
  // cast below cannot truncate.
  if (!it->is_number_unsigned() || it->get<u64>() > std::numeric_limits<T>::max()) {
    if constexpr (sizeof(T) == 1) return errors::Errorf("json: {} must be an unsigned integer below 256", name);
    else return errors::Errorf("json: {} must be an unsigned 64-bit integer", name);
  }
  field = static_cast<T>(it->get<u64>());
  return {};
}

// Stops at the first bad member. Unknown members are ignored, and absent Factors leave the list
// empty.
Error ReadLiteral(const nlohmann::json& item, SubRingParametersLiteral& p) {
  if (Error err = ReadMember(item, "Type", p.Type)) return err;
  if (Error err = ReadMember(item, "LogN", p.LogN)) return err;
  if (Error err = ReadMember(item, "NthRoot", p.NthRoot)) return err;
  if (Error err = ReadMember(item, "Modulus", p.Modulus)) return err;
  if (Error err = ReadMember(item, "PrimitiveRoot", p.PrimitiveRoot)) return err;
  auto it = item.find("Factors");
  if (it != item.end() && !it->is_null()) {
    if (!it->is_array()) return errors::New("json: Factors must be a list of unsigned 64-bit integers");
    for (const auto& f : *it) {
      if (!f.is_number_unsigned()) return errors::New("json: Factors must be a list of unsigned 64-bit integers");
      p.Factors.push_back(f.get<u64>());
    }
  }
  return {};
}

}  // namespace

// Builds the new ring aside and moves it into this one at the end, so on a returned error the
// current ring is unchanged.
Error Ring::UnmarshalJSON(std::string_view data) {
  // The last argument turns parser exceptions off; malformed text comes back as a discarded value
  // instead.
  nlohmann::json doc = nlohmann::json::parse(data, nullptr, false);
  if (doc.is_discarded()) return errors::New("json: the ring parameters are not valid JSON");
  if (!doc.is_array()) return errors::New("json: ring parameters must be a list of objects");
  RingParametersLiteral literal;
  for (const auto& item : doc) {
    if (!item.is_object()) return errors::New("json: ring parameters must be a list of objects");
    SubRingParametersLiteral p;
    if (Error err = ReadLiteral(item, p)) return err;
    literal.push_back(std::move(p));
  }
  RingResult r;
  // A short text can ask for huge tables: LogN = 30 passes the degree check, and with NthRoot = 2N
  // each root table takes 2^30 words, or 8 GiB. Running out of memory is reported as an error.
  try {
    r = newRingFromparametersLiteral(literal);
  } catch (const std::bad_alloc&) {
    return ErrRingTooLarge;
  }
  if (r.err) return r.err;
  *this = std::move(*r.ring);
  return {};
}

Error Ring::UnmarshalBinary(ByteView data) {
  return UnmarshalJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

RingResult newRingFromparametersLiteral(const RingParametersLiteral& p) {
  if (p.empty()) return {nullptr, errors::New("invalid ring parameters: no SubRings")};
  auto r = std::make_shared<Ring>();
  for (std::size_t i = 0; i < p.size(); ++i) {
    SubRingResult s = newSubRingFromParametersLiteral(p[i]);
    if (s.err) return {nullptr, s.err};
    // Comparing each sub-ring with the one before it is enough to make N and NthRoot equal across
    // the whole ring.
    if (i > 0) {
      const SubRing& prev = *r->SubRings.back();
      if (prev.N != s.subring->N || prev.Table->NthRoot != s.subring->Table->NthRoot)
        return {nullptr, ErrInvalidSubRings};
    }
    r->SubRings.push_back(std::move(s.subring));
  }
  r->finish();
  return {std::move(r), {}};
}

SubRingResult newSubRingFromParametersLiteral(const SubRingParametersLiteral& p) {
  // Checked before the shift, because LogN can be as large as 255 and 1 << 31 does not fit a
  // positive int.
  if (p.LogN > kMaxLogN) return {nullptr, ErrInvalidRingDegree};
  const int N = 1 << p.LogN;
  if (N < MinimumRingDegreeForLoopUnrolledOperations) return {nullptr, ErrInvalidRingDegree};
  const u64 nthRoot = static_cast<u64>(p.NthRoot) * static_cast<u64>(N);

  auto s = std::make_shared<SubRing>();
  // The modulus and the Table pointer must be set before the transformer is made below: it copies
  // N, the modulus and the reduction constants, and shares the table.
  if (Error err = s->setModulus(N, p.Modulus)) return {nullptr, err};
  s->Factors = p.Factors;
  s->Table = std::make_shared<NTTTable>();
  s->Table->NthRoot = nthRoot;
  s->Table->PrimitiveRoot = p.PrimitiveRoot;

  switch (p.Type) {
    case Standard:
      // NthRoot counts multiples of N in the literal, so an absent member, read as 0, is refused
      // here.
      if (nthRoot < 2 * static_cast<u64>(N))
        return {nullptr, errors::Errorf("invalid ring type: NthRoot must be at least 2N but is {}N", p.NthRoot)};
      s->ntt_ = NewNumberTheoreticTransformerStandard(*s, N);
      break;
    case ConjugateInvariant:
      if (nthRoot < 4 * static_cast<u64>(N))
        return {nullptr, errors::Errorf("invalid ring type: NthRoot must be at least 4N but is {}N", p.NthRoot)};
      s->ntt_ = NewNumberTheoreticTransformerConjugateInvariant(*s, N);
      break;
    default:
      return {nullptr, ErrInvalidRingType};
  }
  // Runs last, once the degree, modulus, factors and primitive root are in place. The sub-ring is
  // returned even with an error, so callers must test err before using it.
  Error err = s->generateNTTConstants();
  return {std::move(s), err};
}

}  // namespace zelo::ring
