// Block headers: decoding by field count, writing by tag and fields, and hashing,
// each through one of the RLP layouts of header_layouts.h.
#include "chainapi/core/types/header.h"

#include <fmt/format.h>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/header_layouts.h"
#include "chainapi/rlp/rlp.h"

namespace zelo::types {
namespace {

using namespace detail;

// The network's gas fields without Ethereum's.
bool zeloFields(const Header& h) {
  // ExtDataHash is left out of the test: a header whose only extension is that hash matches
  // neither predicate and falls through to the genesis or default layout.
  return (h.ExtDataGasUsed || h.BlockGasCost) &&
         !(h.BlobGasUsed || h.ExcessBlobGas || h.ParentBeaconRoot || h.WithdrawalsHash || h.RequestsHash);
}
// Ethereum's fields without the network's.
bool ethFields(const Header& h) {
  return (h.BlobGasUsed || h.ExcessBlobGas || h.ParentBeaconRoot || h.WithdrawalsHash || h.RequestsHash) &&
         !(h.ExtDataHash || h.ExtDataGasUsed || h.BlockGasCost);
}
// An absent Number is not block 0; the presence test also guards the dereference.
bool genesis(const Header& h) { return h.Number && *h.Number == 0; }

Result<std::size_t> countFields(ByteView b) {
  const rlp::SplitResult list = rlp::SplitList(b);
  if (list.err) return std::unexpected(list.err);
  std::size_t n = 0;
  // Steps over top-level items only, so a nested list counts as one field and its contents are not
  // examined here.
  for (ByteView rest = list.content; !rest.empty(); ++n) {
    const rlp::SplitResult item = rlp::Split(rest);
    if (item.err) return std::unexpected(item.err);
    rest = item.rest;
  }
  return n;
}

Result<Header> decodeByCount(ByteView b, std::size_t n) {
  switch (n) {
    case 15: return tryLayout<hdr15>(b, RLPFormatUnknown);
    case 16: return tryLayout<hdr16>(b, RLPFormatUnknown);
    case 17:
      // The two layouts differ in whether ExtDataHash or BaseFee comes first. A hash must be
      // exactly 32 bytes, so a short base fee in its place makes hdr17ext fail and hdr17 gets its
      // turn. Both carry the same tag, so EncodeRLP writes either one in hdr17 order.
      if (auto h = tryLayout<hdr17ext>(b, RLPFormat17)) return h;
      return tryLayout<hdr17>(b, RLPFormat17);
    case 18:
      if (auto h = tryLayout<hdr18ext>(b, RLPFormat18)) return h;
      return tryLayout<hdr18>(b, RLPFormat18);
    case 19:
      if (auto h = tryLayout<hdr19ext>(b, RLPFormat19Zelo)) return h;
      if (auto h = tryLayout<hdr19val>(b, RLPFormat19Zelo)) return h;
      // Reached when ExtDataHash is the empty string, which the two layouts above refuse.
      // EncodeRLP has no case for this tag and chooses by fields.
      return tryLayout<hdr19>(b, RLPFormat19Ptr);
    case 20: {
      // In Ethereum's order the 20th field is a 32-byte root, which cannot fit the 64-bit
      // BlobGasUsed that hdr20 expects there, so such a header moves on to hdr20eth.
      if (auto h = tryLayout<hdr20>(b, RLPFormatUnknown)) return h;
      auto eth = tryLayout<hdr20eth>(b, RLPFormatUnknown);
      if (eth) return eth;
      if (auto h = tryLayout<hdr20ethNil>(b, RLPFormatUnknown)) return h;
      return eth;  // the error of Ethereum's own layout
    }
    case 21: {
      if (auto h = tryLayout<hdr21>(b, RLPFormatUnknown)) return h;
      auto eth = tryLayout<hdr21eth>(b, RLPFormatUnknown);
      if (eth) return eth;
      if (auto h = tryLayout<hdr21ethNil>(b, RLPFormatUnknown)) return h;
      return eth;
    }
    case 22: return tryLayout<hdr22>(b, RLPFormatUnknown);
    case 23: return tryLayout<hdr23>(b, RLPFormatUnknown);
    case 24: return tryLayout<hdr24>(b, RLPFormatUnknown);
    default: return std::unexpected(errors::Errorf("unsupported field count: {}", n));
  }
}

}  // namespace

std::uint64_t BlockNonce::Uint64() const {
  std::uint64_t v = 0;
  // The first byte ends up highest: bytes ending 01 02 after six zeros give 0x0102 = 258.
  for (std::uint8_t b : bytes) v = v << 8 | b;
  return v;
}

Result<Header> DecodeHeader(ByteView b) {
  auto n = countFields(b);
  if (!n) return std::unexpected(errors::Context("count fields", n.error()));
  if (*n < 15) return std::unexpected(errors::Errorf("unsupported field count: {}", *n));
  auto h = decodeByCount(b, *n);
  // Hash relies on this copy, since a layout written later may differ from the input in field
  // order.
  if (h) h->rawRLP.assign(b.begin(), b.end());
  return h;
}

Error Header::DecodeRLP(rlp::Stream& s) {
  auto raw = s.Raw();
  if (!raw) return raw.error();
  auto h = DecodeHeader(*raw);
  // Decoding goes into a separate header, so a failure leaves this one unchanged.
  if (!h) return h.error();
  *this = std::move(*h);
  return {};
}

// A fixed layout drops any present extension it lacks. An absent ExtDataHash becomes an empty
// string in hdr17 and hdr18, but 32 zero bytes in hdr19val.
Error Header::encodeRLP16(rlp::Writer& w) const { return write<hdr16>(*this, w); }
Error Header::encodeRLP17(rlp::Writer& w) const { return write<hdr17>(*this, w); }
Error Header::encodeRLP18(rlp::Writer& w) const { return write<hdr18>(*this, w); }
Error Header::encodeRLP19Zelo(rlp::Writer& w) const { return write<hdr19val>(*this, w); }
Error Header::encodeRLPEth(rlp::Writer& w) const { return write<hdrEth>(*this, w); }
// Trailing absent fields are omitted, so a header whose only extension is BaseFee comes out with
// 16 fields.
Error Header::encodeRLPDefault(rlp::Writer& w) const { return write<hdrDefault>(*this, w); }

Error Header::EncodeRLP(rlp::Writer& w) const {
  // The tag outranks the fields: setting BlobGasUsed on a header tagged 17 still writes hdr17,
  // without it.
  switch (rlpFormat) {
    case RLPFormat17: return encodeRLP17(w);
    case RLPFormat18: return encodeRLP18(w);
    case RLPFormat19Zelo: return encodeRLP19Zelo(w);
    default: break;
  }
  if (zeloFields(*this)) return encodeRLP19Zelo(w);
  if (ethFields(*this)) return encodeRLPEth(w);
  // Tested after ethFields because hdr16 would lose the blob and root fields of a block 0 that has
  // them.
  if (genesis(*this)) return encodeRLP16(w);
  return encodeRLPDefault(w);
}

common::Hash Header::Hash16() const { return hashOf<hdr16>(*this); }
common::Hash Header::Hash19() const { return hashOf<hdr19val>(*this); }
common::Hash Header::HashEth() const { return hashOf<hdrEth>(*this); }

common::Hash Header::Hash() const {
  // Changing fields after decoding does not change the hash while rawRLP is still filled.
  if (!rawRLP.empty()) return rlpHashBytes(rawRLP);
  if (genesis(*this)) return ethFields(*this) ? HashEth() : Hash16();
  if (zeloFields(*this)) return Hash19();
  if (ethFields(*this)) return HashEth();
  auto b = rlp::EncodeToBytes(*this);
  return rlpHashBytes(b ? ByteView(*b) : ByteView());
}

Error Withdrawal::EncodeRLP(rlp::Writer& dst) const {
  rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&dst);
  // The returned index ties ListEnd to this list, whose length is known only once its items are
  // written.
  const std::size_t list = w.List();
  w.WriteUint64(Index);
  w.WriteUint64(Validator);
  w.WriteBytes(Address.bytes);
  w.WriteUint64(Amount);
  w.ListEnd(list);
  return w.Flush();
}

}  // namespace zelo::types
