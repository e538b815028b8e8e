// The RLP layouts of block headers, decoding by field count, writing by tag and
// fields, and hashing.
#include "chainapi/core/types/header.h"

#include <fmt/format.h>

#include "chainapi/core/types/hashing.h"
#include "chainapi/rlp/rlp.h"

namespace zelo::types {
namespace {

using Hash = common::Hash;
using OptHash = std::optional<common::Hash>;
using OptBig = std::optional<big::Int>;
using OptU64 = std::optional<std::uint64_t>;

// The 15 base fields as every layout writes them.
struct hdrBase {
  Hash ParentHash, UncleHash;
  common::Address Coinbase;
  Hash Root, TxHash, ReceiptHash;
  std::array<std::uint8_t, BloomByteLength> Bloom{};
  OptBig Difficulty, Number;  // absent: the empty string
  std::uint64_t GasLimit = 0, GasUsed = 0, Time = 0;
  Bytes Extra;
  Hash MixDigest;
  std::array<std::uint8_t, 8> Nonce{};
};

// The order of this tuple is the order on the wire. Each layout puts it first, so its own fields
// start at the 16th item.
template <class T>
constexpr auto baseFields() {
  return std::tuple{ZELO_RLP_FIELD(T, ParentHash), ZELO_RLP_FIELD(T, UncleHash), ZELO_RLP_FIELD(T, Coinbase),
                    ZELO_RLP_FIELD(T, Root),       ZELO_RLP_FIELD(T, TxHash),    ZELO_RLP_FIELD(T, ReceiptHash),
                    ZELO_RLP_FIELD(T, Bloom),      ZELO_RLP_FIELD(T, Difficulty), ZELO_RLP_FIELD(T, Number),
                    ZELO_RLP_FIELD(T, GasLimit),   ZELO_RLP_FIELD(T, GasUsed),   ZELO_RLP_FIELD(T, Time),
                    ZELO_RLP_FIELD(T, Extra),      ZELO_RLP_FIELD(T, MixDigest), ZELO_RLP_FIELD(T, Nonce)};
}

// Field types by role: a hash that is always 32 bytes (Hash), a nullable hash
// (OptHash with "nil": the empty string when absent), integers (OptBig: absent
// is the empty string; std::uint64_t), trailing-optional fields ("optional").
#define ZELO_HDR(name, ...)                                                              \
  static constexpr std::string_view RLPName = "types." #name;                            \
  static constexpr auto RLPFields() {                                                    \
    return std::tuple_cat(baseFields<name>(), std::tuple{__VA_ARGS__});                 \
  }

// Used for reading only. Such a header has no extensions, so it is written through hdrDefault as
// 15 items again, or, when Number is 0, through hdr16 with an empty string as the 16th.
struct hdr15 : hdrBase {
  static constexpr std::string_view RLPName = "types.hdr15";
  static constexpr auto RLPFields() { return baseFields<hdr15>(); }
};
struct hdr16 : hdrBase {
  OptBig BaseFee;
  ZELO_HDR(hdr16, ZELO_RLP_FIELD(hdr16, BaseFee))
};
// The hash comes before the fee here, the reverse of hdr17. Used for reading only: tag 17 is
// written as hdr17, which puts the fee first.
struct hdr17ext : hdrBase {
  Hash ExtDataHash;
  OptBig BaseFee;
  ZELO_HDR(hdr17ext, ZELO_RLP_FIELD(hdr17ext, ExtDataHash), ZELO_RLP_FIELD(hdr17ext, BaseFee))
};
struct hdr17 : hdrBase {
  OptBig BaseFee;
  OptHash ExtDataHash;
  ZELO_HDR(hdr17, ZELO_RLP_FIELD(hdr17, BaseFee), ZELO_RLP_FIELD(hdr17, ExtDataHash, "nil"))
};
struct hdr18ext : hdrBase {
  Hash ExtDataHash;
  OptBig BaseFee, ExtDataGasUsed;
  ZELO_HDR(hdr18ext, ZELO_RLP_FIELD(hdr18ext, ExtDataHash), ZELO_RLP_FIELD(hdr18ext, BaseFee),
           ZELO_RLP_FIELD(hdr18ext, ExtDataGasUsed))
};
struct hdr18 : hdrBase {
  OptBig BaseFee;
  OptHash ExtDataHash;
  OptBig ExtDataGasUsed;
  ZELO_HDR(hdr18, ZELO_RLP_FIELD(hdr18, BaseFee), ZELO_RLP_FIELD(hdr18, ExtDataHash, "nil"),
           ZELO_RLP_FIELD(hdr18, ExtDataGasUsed))
};
struct hdr19ext : hdrBase {
  Hash ExtDataHash;
  OptBig BaseFee, ExtDataGasUsed, BlockGasCost;
  ZELO_HDR(hdr19ext, ZELO_RLP_FIELD(hdr19ext, ExtDataHash), ZELO_RLP_FIELD(hdr19ext, BaseFee),
           ZELO_RLP_FIELD(hdr19ext, ExtDataGasUsed), ZELO_RLP_FIELD(hdr19ext, BlockGasCost))
};
// The 19-field layout used for writing and for Hash19. ExtDataHash is not nullable, so an absent
// one goes out as 32 zero bytes and reads back as a present zero hash.
struct hdr19val : hdrBase {
  OptBig BaseFee;
  Hash ExtDataHash;
  OptBig ExtDataGasUsed, BlockGasCost;
  ZELO_HDR(hdr19val, ZELO_RLP_FIELD(hdr19val, BaseFee), ZELO_RLP_FIELD(hdr19val, ExtDataHash),
           ZELO_RLP_FIELD(hdr19val, ExtDataGasUsed), ZELO_RLP_FIELD(hdr19val, BlockGasCost))
};
// Items 16 to 19, shared by hdr19 to hdr24; a change of order here changes the wire form of all
// six.
#define ZELO_HDR19_FIELDS(T)                                                                      \
  ZELO_RLP_FIELD(T, BaseFee), ZELO_RLP_FIELD(T, ExtDataHash, "nil"), ZELO_RLP_FIELD(T, ExtDataGasUsed), \
      ZELO_RLP_FIELD(T, BlockGasCost)
// Accepts what hdr19ext and hdr19val refuse because ExtDataHash is the empty string. Its tag,
// RLPFormat19Ptr, has no case in EncodeRLP, so such a header is written by what its fields hold.
struct hdr19 : hdrBase {
  OptBig BaseFee;
  OptHash ExtDataHash;
  OptBig ExtDataGasUsed, BlockGasCost;
  ZELO_HDR(hdr19, ZELO_HDR19_FIELDS(hdr19))
};
// The members come from hdr19, but RLPFields is declared anew in each derived layout and hides the
// inherited one, so the whole field list has to be repeated.
struct hdr20 : hdr19 {
  std::uint64_t BlobGasUsed = 0;
  ZELO_HDR(hdr20, ZELO_HDR19_FIELDS(hdr20), ZELO_RLP_FIELD(hdr20, BlobGasUsed))
};
struct hdr21 : hdr20 {
  std::uint64_t ExcessBlobGas = 0;
  ZELO_HDR(hdr21, ZELO_HDR19_FIELDS(hdr21), ZELO_RLP_FIELD(hdr21, BlobGasUsed), ZELO_RLP_FIELD(hdr21, ExcessBlobGas))
};
#define ZELO_HDR_ETH_FIELDS(T)                                                                       \
  ZELO_RLP_FIELD(T, BaseFee), ZELO_RLP_FIELD(T, WithdrawalsHash), ZELO_RLP_FIELD(T, BlobGasUsed),          \
      ZELO_RLP_FIELD(T, ExcessBlobGas), ZELO_RLP_FIELD(T, ParentBeaconRoot)
// Has as many items as hdr20, but the 20th is a 32-byte root where hdr20 has a 64-bit integer.
struct hdr20eth : hdrBase {
  OptBig BaseFee;
  Hash WithdrawalsHash;
  std::uint64_t BlobGasUsed = 0, ExcessBlobGas = 0;
  Hash ParentBeaconRoot;
  ZELO_HDR(hdr20eth, ZELO_HDR_ETH_FIELDS(hdr20eth))
};
struct hdr21eth : hdr20eth {
  Hash RequestsHash;
  ZELO_HDR(hdr21eth, ZELO_HDR_ETH_FIELDS(hdr21eth), ZELO_RLP_FIELD(hdr21eth, RequestsHash))
};
// Ethereum's order as hdrEth writes it when a field is absent before a present
// one (the empty string in its place): the hashes and blob fields nullable. Read
// only, after hdr20eth and hdr21eth, which need every hash: a header built with
// a parent beacon root but no withdrawals root reads back as it was written.
#define ZELO_HDR_ETH_NIL_FIELDS(T)                                                                        \
  ZELO_RLP_FIELD(T, BaseFee), ZELO_RLP_FIELD(T, WithdrawalsHash, "nil"), ZELO_RLP_FIELD(T, BlobGasUsed, "nil"), \
      ZELO_RLP_FIELD(T, ExcessBlobGas, "nil"), ZELO_RLP_FIELD(T, ParentBeaconRoot, "nil")
struct hdr20ethNil : hdrBase {
  OptBig BaseFee;
  OptHash WithdrawalsHash;
  // The pointer type selects the take overload that keeps an absent value absent; as OptU64, an
  // empty string would reach the header as a present 0.
  std::unique_ptr<std::uint64_t> BlobGasUsed, ExcessBlobGas;  // the empty string: absent
  OptHash ParentBeaconRoot;
  ZELO_HDR(hdr20ethNil, ZELO_HDR_ETH_NIL_FIELDS(hdr20ethNil))
};
struct hdr21ethNil : hdr20ethNil {
  OptHash RequestsHash;
  ZELO_HDR(hdr21ethNil, ZELO_HDR_ETH_NIL_FIELDS(hdr21ethNil), ZELO_RLP_FIELD(hdr21ethNil, RequestsHash, "nil"))
};
struct hdr22 : hdr19 {
  OptU64 BlobGasUsed, ExcessBlobGas;  // the empty string: absent
  OptHash ParentBeaconRoot;
  ZELO_HDR(hdr22, ZELO_HDR19_FIELDS(hdr22), ZELO_RLP_FIELD(hdr22, BlobGasUsed, "nil"),
           ZELO_RLP_FIELD(hdr22, ExcessBlobGas, "nil"), ZELO_RLP_FIELD(hdr22, ParentBeaconRoot, "nil"))
};
// The withdrawals root follows the beacon root here, while in Ethereum's order it comes before the
// blob fields.
struct hdr23 : hdr22 {
  OptHash WithdrawalsHash;
  ZELO_HDR(hdr23, ZELO_HDR19_FIELDS(hdr23), ZELO_RLP_FIELD(hdr23, BlobGasUsed, "nil"),
           ZELO_RLP_FIELD(hdr23, ExcessBlobGas, "nil"), ZELO_RLP_FIELD(hdr23, ParentBeaconRoot, "nil"),
           ZELO_RLP_FIELD(hdr23, WithdrawalsHash, "nil"))
};
struct hdr24 : hdr23 {
  OptHash RequestsHash;
  ZELO_HDR(hdr24, ZELO_HDR19_FIELDS(hdr24), ZELO_RLP_FIELD(hdr24, BlobGasUsed, "nil"),
           ZELO_RLP_FIELD(hdr24, ExcessBlobGas, "nil"), ZELO_RLP_FIELD(hdr24, ParentBeaconRoot, "nil"),
           ZELO_RLP_FIELD(hdr24, WithdrawalsHash, "nil"), ZELO_RLP_FIELD(hdr24, RequestsHash, "nil"))
};
// Used for writing and hashing, not for reading. Absent fields at the end are dropped and those
// before a present one become empty strings: with only ParentBeaconRoot set, items 16 to 19 are
// empty and the list has 20 items; with RequestsHash set it has 21.
struct hdrEth : hdrBase {
  OptBig BaseFee;
  OptHash WithdrawalsHash;
  OptU64 BlobGasUsed, ExcessBlobGas;
  OptHash ParentBeaconRoot, RequestsHash;
  ZELO_HDR(hdrEth, ZELO_RLP_FIELD(hdrEth, BaseFee, "optional"), ZELO_RLP_FIELD(hdrEth, WithdrawalsHash, "optional"),
           ZELO_RLP_FIELD(hdrEth, BlobGasUsed, "optional"), ZELO_RLP_FIELD(hdrEth, ExcessBlobGas, "optional"),
           ZELO_RLP_FIELD(hdrEth, ParentBeaconRoot, "optional"), ZELO_RLP_FIELD(hdrEth, RequestsHash, "optional"))
};
// The network's order with an optional tail, from 15 items when no extension is set to 24 when
// RequestsHash is. Used for writing only; the decoder picks a fixed layout by count instead.
struct hdrDefault : hdrBase {
  OptBig BaseFee;
  OptHash ExtDataHash;
  OptBig ExtDataGasUsed, BlockGasCost;
  OptU64 BlobGasUsed, ExcessBlobGas;
  OptHash ParentBeaconRoot, WithdrawalsHash, RequestsHash;
  ZELO_HDR(hdrDefault, ZELO_RLP_FIELD(hdrDefault, BaseFee, "optional"),
           ZELO_RLP_FIELD(hdrDefault, ExtDataHash, "optional"), ZELO_RLP_FIELD(hdrDefault, ExtDataGasUsed, "optional"),
           ZELO_RLP_FIELD(hdrDefault, BlockGasCost, "optional"), ZELO_RLP_FIELD(hdrDefault, BlobGasUsed, "optional"),
           ZELO_RLP_FIELD(hdrDefault, ExcessBlobGas, "optional"),
           ZELO_RLP_FIELD(hdrDefault, ParentBeaconRoot, "optional"),
           ZELO_RLP_FIELD(hdrDefault, WithdrawalsHash, "optional"),
           ZELO_RLP_FIELD(hdrDefault, RequestsHash, "optional"))
};

// Header -> layout: an always-present field takes the zero value for absent.
void put(Hash& dst, const OptHash& src) { dst = src.value_or(Hash{}); }
void put(OptHash& dst, const OptHash& src) { dst = src; }
// There is no overload from OptU64 to a plain integer, so toLayout does not compile for layouts
// with plain blob counters, such as hdr20 and hdr20eth. Those are for decoding only.
void put(OptU64& dst, const OptU64& src) { dst = src; }
void put(OptBig& dst, const OptBig& src) { dst = src; }

// Layout -> header: a field the layout always carries becomes present; in the
// layouts that carry blob fields as nullable, an empty one becomes a present 0.
void take(OptHash& dst, const Hash& src) { dst = src; }
void take(OptHash& dst, const OptHash& src) { dst = src; }
void take(OptU64& dst, std::uint64_t src) { dst = src; }
// Used by hdr22, hdr23 and hdr24. An empty blob field becomes 0 here, while the pointer overload
// below leaves it absent.
void take(OptU64& dst, const OptU64& src) { dst = src.value_or(0); }
void take(OptU64& dst, const std::unique_ptr<std::uint64_t>& src) { dst = src ? OptU64(*src) : std::nullopt; }
void take(OptBig& dst, const OptBig& src) { dst = src; }

// The names that toLayout and fromLayout try on each layout. An extension left out of this list is
// copied in neither direction, even if a layout and Header both declare it.
#define ZELO_HDR_EXTENSIONS(F)                                                                      \
  F(BaseFee) F(ExtDataHash) F(ExtDataGasUsed) F(BlockGasCost) F(BlobGasUsed) F(ExcessBlobGas) \
      F(ParentBeaconRoot) F(WithdrawalsHash) F(RequestsHash)

// The base fields: the same values, the bloom and the nonce as plain bytes.
template <class T>
void conv(T& dst, const T& src) {
  dst = src;
}
// The bloom and the nonce have different types on the two sides, so the template above cannot
// match them; one overload per direction unwraps or wraps the bytes.
void conv(std::array<std::uint8_t, BloomByteLength>& dst, const types::Bloom& src) { dst = src.bytes; }
void conv(types::Bloom& dst, const std::array<std::uint8_t, BloomByteLength>& src) { dst.bytes = src; }
void conv(std::array<std::uint8_t, 8>& dst, const BlockNonce& src) { dst = src.bytes; }
void conv(BlockNonce& dst, const std::array<std::uint8_t, 8>& src) { dst.bytes = src; }

#define ZELO_HDR_BASE(F)                                                                                    \
  F(ParentHash) F(UncleHash) F(Coinbase) F(Root) F(TxHash) F(ReceiptHash) F(Bloom) F(Difficulty) F(Number) \
      F(GasLimit) F(GasUsed) F(Time) F(Extra) F(MixDigest) F(Nonce)

// Copies by member name, so declaration order does not matter. The requires test depends on L,
// which lets the compiler discard the put for a member the layout lacks; that header field is then
// silently left out, as ExtDataHash is with hdr16.
template <class L>
L toLayout(const Header& h) {
  L l;
#define ZELO_CONV(f) conv(l.f, h.f);
  ZELO_HDR_BASE(ZELO_CONV)
#undef ZELO_CONV
#define ZELO_PUT(f) \
  if constexpr (requires { l.f; }) put(l.f, h.f);
  ZELO_HDR_EXTENSIONS(ZELO_PUT)
#undef ZELO_PUT
  return l;
}

// Extensions the layout lacks stay absent in the new header. zeloFields and ethFields rely on
// this, since they tell the two families apart by which fields are present.
template <class L>
Header fromLayout(const L& l) {
  Header h;
#define ZELO_CONV(f) conv(h.f, l.f);
  ZELO_HDR_BASE(ZELO_CONV)
#undef ZELO_CONV
#define ZELO_TAKE(f) \
  if constexpr (requires { l.f; }) take(h.f, l.f);
  ZELO_HDR_EXTENSIONS(ZELO_TAKE)
#undef ZELO_TAKE
  return h;
}

template <class L>
Error write(const Header& h, rlp::Writer& w) {
  return rlp::Encode(w, toLayout<L>(h));
}

// Encodes the fields afresh and ignores rawRLP and the tag. There is no error to return: if
// encoding fails, the result is the hash of no input, the value of EmptyCodeHash.
template <class L>
Hash hashOf(const Header& h) {
  auto b = rlp::EncodeToBytes(toLayout<L>(h));
  return rlpHashBytes(b ? ByteView(*b) : ByteView());
}

// Tries one layout: the decoded header, or the layout's RLP error.
template <class L>
Result<Header> tryLayout(ByteView b, RLPFormat tag) {
  // Each attempt fills its own layout object, so one that fails midway leaves nothing behind for
  // the next.
  L l;
  if (Error err = rlp::DecodeBytes(b, &l)) return std::unexpected(err);
  Header h = fromLayout(l);
  h.rlpFormat = tag;
  return h;
}

// The network's gas fields without Ethereum's.
bool zeloFields(const Header& h) {
  // BaseFee and ExtDataHash do not count here: a header with just those two is not caught by this
  // test. A header with fields from both families fails this test and ethFields alike.
  return (h.ExtDataGasUsed || h.BlockGasCost) &&
         !(h.BlobGasUsed || h.ExcessBlobGas || h.ParentBeaconRoot || h.WithdrawalsHash || h.RequestsHash);
}
// Ethereum's fields without the network's.
bool ethFields(const Header& h) {
  return (h.BlobGasUsed || h.ExcessBlobGas || h.ParentBeaconRoot || h.WithdrawalsHash || h.RequestsHash) &&
         !(h.ExtDataHash || h.ExtDataGasUsed || h.BlockGasCost);
}
// An absent Number is not block 0.
bool genesis(const Header& h) { return h.Number && *h.Number == 0; }

// Counts the top-level items without decoding them; a nested list counts as one. For c3 01 02 03
// the content is three single-byte items, so n ends at 3; for c0 the content is empty and n stays
// 0.
Result<std::size_t> countFields(ByteView b) {
  const rlp::SplitResult list = rlp::SplitList(b);
  if (list.err) return std::unexpected(list.err);
  std::size_t n = 0;
  for (ByteView rest = list.content; !rest.empty(); ++n) {
    const rlp::SplitResult item = rlp::Split(rest);
    if (item.err) return std::unexpected(item.err);
    rest = item.rest;
  }
  return n;
}

// From 17 to 21 items the count alone does not settle the layout, so the stricter ones are tried
// first and a mismatch in some item's size moves on to the next.
Result<Header> decodeByCount(ByteView b, std::size_t n) {
  switch (n) {
    case 15: return tryLayout<hdr15>(b, RLPFormatUnknown);
    case 16: return tryLayout<hdr16>(b, RLPFormatUnknown);
    case 17:
      // Item 16 decides. hdr17ext needs a 32-byte hash there; a fee of 25000000000 takes 5 bytes,
      // so that input fails and is read as hdr17.
      if (auto h = tryLayout<hdr17ext>(b, RLPFormat17)) return h;
      return tryLayout<hdr17>(b, RLPFormat17);
    case 18:
      if (auto h = tryLayout<hdr18ext>(b, RLPFormat18)) return h;
      return tryLayout<hdr18>(b, RLPFormat18);
    case 19:
      // Both orders with a full hash get the same tag, so a hash-first header is later written fee
      // first, as hdr19val. Its Hash() is unaffected because that uses rawRLP.
      if (auto h = tryLayout<hdr19ext>(b, RLPFormat19Zelo)) return h;
      if (auto h = tryLayout<hdr19val>(b, RLPFormat19Zelo)) return h;
      return tryLayout<hdr19>(b, RLPFormat19Ptr);
    case 20: {
      // Ethereum's 20 items can match hdr20 up to the 19th, but the 32-byte beacon root in the
      // 20th does not fit a 64-bit BlobGasUsed, so the attempt fails and hdr20eth is tried.
      if (auto h = tryLayout<hdr20>(b, RLPFormatUnknown)) return h;
      auto eth = tryLayout<hdr20eth>(b, RLPFormatUnknown);
      if (eth) return eth;
      if (auto h = tryLayout<hdr20ethNil>(b, RLPFormatUnknown)) return h;
      return eth;  // the error of Ethereum's own layout
    }
    case 21: {
      // The same test one item earlier than the end: the beacon root is still item 20, where hdr21
      // expects BlobGasUsed.
      if (auto h = tryLayout<hdr21>(b, RLPFormatUnknown)) return h;
      auto eth = tryLayout<hdr21eth>(b, RLPFormatUnknown);
      if (eth) return eth;
      if (auto h = tryLayout<hdr21ethNil>(b, RLPFormatUnknown)) return h;
      return eth;
    }
    case 22: return tryLayout<hdr22>(b, RLPFormatUnknown);
    case 23: return tryLayout<hdr23>(b, RLPFormatUnknown);
    case 24: return tryLayout<hdr24>(b, RLPFormatUnknown);
    // Reached for more than 24 items; DecodeHeader has already refused fewer than 15 with the same
    // message.
    default: return std::unexpected(errors::Errorf("unsupported field count: {}", n));
  }
}

}  // namespace

std::uint64_t BlockNonce::Uint64() const {
  std::uint64_t v = 0;
  // Each step moves the earlier bytes up by 8 bits: bytes ending in 01 02 after six zeros give 1 *
  // 256 + 2 = 258.
  for (std::uint8_t b : bytes) v = v << 8 | b;
  return v;
}

Result<Header> DecodeHeader(ByteView b) {
  auto n = countFields(b);
  if (!n) return std::unexpected(errors::Context("count fields", n.error()));
  if (*n < 15) return std::unexpected(errors::Errorf("unsupported field count: {}", *n));
  auto h = decodeByCount(b, *n);
  // b is only a view of the caller's memory, so the bytes are copied, and only once a layout has
  // matched.
  if (h) h->rawRLP.assign(b.begin(), b.end());
  return h;
}

Error Header::DecodeRLP(rlp::Stream& s) {
  auto raw = s.Raw();
  if (!raw) return raw.error();
  // Decoding goes into a separate header, so *this is unchanged on an error and fully replaced on
  // success, rawRLP and tag included.
  auto h = DecodeHeader(*raw);
  if (!h) return h.error();
  *this = std::move(*h);
  return {};
}

Error Header::encodeRLP16(rlp::Writer& w) const { return write<hdr16>(*this, w); }
Error Header::encodeRLP17(rlp::Writer& w) const { return write<hdr17>(*this, w); }
Error Header::encodeRLP18(rlp::Writer& w) const { return write<hdr18>(*this, w); }
Error Header::encodeRLP19Zelo(rlp::Writer& w) const { return write<hdr19val>(*this, w); }
Error Header::encodeRLPEth(rlp::Writer& w) const { return write<hdrEth>(*this, w); }
Error Header::encodeRLPDefault(rlp::Writer& w) const { return write<hdrDefault>(*this, w); }

Error Header::EncodeRLP(rlp::Writer& w) const {
  // The tag wins over the fields: a header tagged 17 that is later given BlobGasUsed is still
  // written as hdr17, without that field. rawRLP is not consulted for writing.
  switch (rlpFormat) {
    case RLPFormat17: return encodeRLP17(w);
    case RLPFormat18: return encodeRLP18(w);
    case RLPFormat19Zelo: return encodeRLP19Zelo(w);
    default: break;
  }
  if (zeloFields(*this)) return encodeRLP19Zelo(w);
  if (ethFields(*this)) return encodeRLPEth(w);
  // hdr16 has a fixed length, so block 0 without a base fee still gets a 16th item, the empty
  // string; hdrDefault would drop it and write 15.
  if (genesis(*this)) return encodeRLP16(w);
  return encodeRLPDefault(w);
}

common::Hash Header::Hash16() const { return hashOf<hdr16>(*this); }
common::Hash Header::Hash19() const { return hashOf<hdr19val>(*this); }
common::Hash Header::HashEth() const { return hashOf<hdrEth>(*this); }

common::Hash Header::Hash() const {
  // While rawRLP is set, changes to the fields of a decoded header do not show in its hash.
  if (!rawRLP.empty()) return rlpHashBytes(rawRLP);
  // Block 0 is settled before the network's gas fields are looked at, so without rawRLP it hashes
  // as hdrEth or hdr16.
  if (genesis(*this)) return ethFields(*this) ? HashEth() : Hash16();
  if (zeloFields(*this)) return Hash19();
  if (ethFields(*this)) return HashEth();
  // This goes through EncodeRLP, so a tag set on a header without rawRLP can still choose the
  // layout that is hashed.
  auto b = rlp::EncodeToBytes(*this);
  return rlpHashBytes(b ? ByteView(*b) : ByteView());
}

Error Withdrawal::EncodeRLP(rlp::Writer& dst) const {
  rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&dst);
  // The value returned by List must be given to ListEnd after the four items, since the list's
  // length is known only then.
  const std::size_t list = w.List();
  w.WriteUint64(Index);
  w.WriteUint64(Validator);
  // Written as a byte string, so leading zero bytes stay; the integers around it drop theirs.
  w.WriteBytes(Address.bytes);
  w.WriteUint64(Amount);
  w.ListEnd(list);
  return w.Flush();
}

}  // namespace zelo::types
