// The RLP layouts of block headers (one record type per field list) and the
// conversions between a Header and each of them. The layouts' codecs are
// instantiated in header_rlp*.cpp, a few layouts to a source (the decoders of
// every layout together make one source slow to compile); the other sources see
// only the declarations below and the instantiations' names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/header.h"
#include "chainapi/rlp/rlp.h"

namespace zelo::types::detail {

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

struct hdr15 : hdrBase {
  static constexpr std::string_view RLPName = "types.hdr15";
  static constexpr auto RLPFields() { return baseFields<hdr15>(); }
};
struct hdr16 : hdrBase {
  OptBig BaseFee;
  ZELO_HDR(hdr16, ZELO_RLP_FIELD(hdr16, BaseFee))
};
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
struct hdr19val : hdrBase {
  OptBig BaseFee;
  Hash ExtDataHash;
  OptBig ExtDataGasUsed, BlockGasCost;
  ZELO_HDR(hdr19val, ZELO_RLP_FIELD(hdr19val, BaseFee), ZELO_RLP_FIELD(hdr19val, ExtDataHash),
           ZELO_RLP_FIELD(hdr19val, ExtDataGasUsed), ZELO_RLP_FIELD(hdr19val, BlockGasCost))
};
#define ZELO_HDR19_FIELDS(T)                                                                      \
  ZELO_RLP_FIELD(T, BaseFee), ZELO_RLP_FIELD(T, ExtDataHash, "nil"), ZELO_RLP_FIELD(T, ExtDataGasUsed), \
      ZELO_RLP_FIELD(T, BlockGasCost)
struct hdr19 : hdrBase {
  OptBig BaseFee;
  OptHash ExtDataHash;
  OptBig ExtDataGasUsed, BlockGasCost;
  ZELO_HDR(hdr19, ZELO_HDR19_FIELDS(hdr19))
};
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
struct hdrEth : hdrBase {
  OptBig BaseFee;
  OptHash WithdrawalsHash;
  OptU64 BlobGasUsed, ExcessBlobGas;
  OptHash ParentBeaconRoot, RequestsHash;
  ZELO_HDR(hdrEth, ZELO_RLP_FIELD(hdrEth, BaseFee, "optional"), ZELO_RLP_FIELD(hdrEth, WithdrawalsHash, "optional"),
           ZELO_RLP_FIELD(hdrEth, BlobGasUsed, "optional"), ZELO_RLP_FIELD(hdrEth, ExcessBlobGas, "optional"),
           ZELO_RLP_FIELD(hdrEth, ParentBeaconRoot, "optional"), ZELO_RLP_FIELD(hdrEth, RequestsHash, "optional"))
};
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
inline void put(Hash& dst, const OptHash& src) { dst = src.value_or(Hash{}); }
inline void put(OptHash& dst, const OptHash& src) { dst = src; }
inline void put(OptU64& dst, const OptU64& src) { dst = src; }
inline void put(OptBig& dst, const OptBig& src) { dst = src; }

// Layout -> header: a field the layout always carries becomes present; in the
// layouts that carry blob fields as nullable, an empty one becomes a present 0.
inline void take(OptHash& dst, const Hash& src) { dst = src; }
inline void take(OptHash& dst, const OptHash& src) { dst = src; }
inline void take(OptU64& dst, std::uint64_t src) { dst = src; }
inline void take(OptU64& dst, const OptU64& src) { dst = src.value_or(0); }
inline void take(OptU64& dst, const std::unique_ptr<std::uint64_t>& src) { dst = src ? OptU64(*src) : std::nullopt; }
inline void take(OptBig& dst, const OptBig& src) { dst = src; }

#define ZELO_HDR_EXTENSIONS(F)                                                                      \
  F(BaseFee) F(ExtDataHash) F(ExtDataGasUsed) F(BlockGasCost) F(BlobGasUsed) F(ExcessBlobGas) \
      F(ParentBeaconRoot) F(WithdrawalsHash) F(RequestsHash)

// The base fields: the same values, the bloom and the nonce as plain bytes.
template <class T>
void conv(T& dst, const T& src) {
  dst = src;
}
inline void conv(std::array<std::uint8_t, BloomByteLength>& dst, const types::Bloom& src) { dst = src.bytes; }
inline void conv(types::Bloom& dst, const std::array<std::uint8_t, BloomByteLength>& src) { dst.bytes = src; }
inline void conv(std::array<std::uint8_t, 8>& dst, const BlockNonce& src) { dst = src.bytes; }
inline void conv(BlockNonce& dst, const std::array<std::uint8_t, 8>& src) { dst.bytes = src; }

#define ZELO_HDR_BASE(F)                                                                                    \
  F(ParentHash) F(UncleHash) F(Coinbase) F(Root) F(TxHash) F(ReceiptHash) F(Bloom) F(Difficulty) F(Number) \
      F(GasLimit) F(GasUsed) F(Time) F(Extra) F(MixDigest) F(Nonce)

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

template <class L>
Hash hashOf(const Header& h) {
  auto b = rlp::EncodeToBytes(toLayout<L>(h));
  return rlpHashBytes(b ? ByteView(*b) : ByteView());
}

// Tries one layout: the decoded header, or the layout's RLP error.
template <class L>
Result<Header> tryLayout(ByteView b, RLPFormat tag) {
  L l;
  if (Error err = rlp::DecodeBytes(b, &l)) return std::unexpected(err);
  Header h = fromLayout(l);
  h.rlpFormat = tag;
  return h;
}

// Each layout's codec is instantiated once, in the source named beside it.
#define ZELO_HDR_DECODE(L) extern template Result<Header> tryLayout<L>(ByteView, RLPFormat);
#define ZELO_HDR_WRITE(L) extern template Error write<L>(const Header&, rlp::Writer&);
#define ZELO_HDR_HASH(L) extern template Hash hashOf<L>(const Header&);
// header_rlp15.cpp
ZELO_HDR_DECODE(hdr15)
ZELO_HDR_DECODE(hdr16)
ZELO_HDR_WRITE(hdr16)
ZELO_HDR_HASH(hdr16)
ZELO_HDR_DECODE(hdr17ext)
ZELO_HDR_DECODE(hdr17)
ZELO_HDR_WRITE(hdr17)
// header_rlp18.cpp
ZELO_HDR_DECODE(hdr18ext)
ZELO_HDR_DECODE(hdr18)
ZELO_HDR_WRITE(hdr18)
ZELO_HDR_DECODE(hdr19ext)
// header_rlp19.cpp
ZELO_HDR_DECODE(hdr19val)
ZELO_HDR_WRITE(hdr19val)
ZELO_HDR_HASH(hdr19val)
ZELO_HDR_DECODE(hdr19)
ZELO_HDR_DECODE(hdr20)
ZELO_HDR_DECODE(hdr21)
// header_rlpeth.cpp
ZELO_HDR_DECODE(hdr20eth)
ZELO_HDR_DECODE(hdr21eth)
ZELO_HDR_WRITE(hdrEth)
ZELO_HDR_HASH(hdrEth)
// header_rlpethnil.cpp
ZELO_HDR_DECODE(hdr20ethNil)
ZELO_HDR_DECODE(hdr21ethNil)
// header_rlp22.cpp
ZELO_HDR_DECODE(hdr22)
ZELO_HDR_DECODE(hdr23)
// header_rlp24.cpp
ZELO_HDR_DECODE(hdr24)
ZELO_HDR_WRITE(hdrDefault)
#undef ZELO_HDR_DECODE
#undef ZELO_HDR_WRITE
#undef ZELO_HDR_HASH
#undef ZELO_HDR
#undef ZELO_HDR19_FIELDS
#undef ZELO_HDR_ETH_FIELDS
#undef ZELO_HDR_ETH_NIL_FIELDS
#undef ZELO_HDR_EXTENSIONS
#undef ZELO_HDR_BASE

}  // namespace zelo::types::detail
