// The consensus binary forms of receipts and logs.
#include <fmt/format.h>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/receipt.h"
#include "chainapi/core/types/transaction.h"
#include "chainapi/rlp/codec.h"

namespace zelo::types {

namespace {

// The consensus record of a receipt.
struct receiptRLP {
  // One string with three readings: empty is a failed status, the byte 01 a successful one, and 32
  // bytes a post state. SetFromRLP refuses anything else.
  base::Bytes PostStateOrStatus;
  std::uint64_t CumulativeGasUsed = 0;
  std::array<std::uint8_t, BloomByteLength> Bloom{};
  std::vector<std::shared_ptr<Log>> Logs;

  static constexpr std::string_view RLPName = "types.receiptRLP";
  // The decoder takes the fields in this order, which must match the order WriteReceipt writes by
  // hand.
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(receiptRLP, PostStateOrStatus), ZELO_RLP_FIELD(receiptRLP, CumulativeGasUsed),
                      ZELO_RLP_FIELD(receiptRLP, Bloom), ZELO_RLP_FIELD(receiptRLP, Logs)};
  }
};

const base::Bytes receiptStatusSuccessfulRLP{0x01};
const base::Bytes receiptStatusFailedRLP{};

// Writes just address, topics and data, so block number, hashes and indexes are gone after a round
// trip.
void WriteLog(rlp::EncoderBuffer& w, const Log& log) {
  std::size_t list = w.List();
  w.WriteBytes(log.Address.bytes);
  std::size_t topics = w.List();
  for (const auto& t : log.Topics) w.WriteBytes(t.bytes);
  w.ListEnd(topics);
  w.WriteBytes(log.Data);
  w.ListEnd(list);
}

void WriteReceipt(rlp::EncoderBuffer& w, const Receipt& r) {
  std::size_t list = w.List();
  // PostState wins: when it is set, Status is not written at all.
  if (!r.PostState.empty()) {
    w.WriteBytes(r.PostState);
  } else {
    w.WriteBytes(r.Status != ReceiptStatusFailed ? receiptStatusSuccessfulRLP : receiptStatusFailedRLP);
  }
  w.WriteUint64(r.CumulativeGasUsed);
  w.WriteBytes(r.Bloom.bytes);
  std::size_t logs = w.List();
  // Absent Logs and an empty list both give the empty list c0, so a decoder can't tell them apart.
  if (r.Logs) {
    for (const auto& log : *r.Logs) {
      if (log) {
        WriteLog(w, *log);
      } else {
        w.ListEnd(w.List());  // an empty reference is the empty list
      }
    }
  }
  w.ListEnd(logs);
  w.ListEnd(list);
}

// The status is judged last, so an invalid one returns an error with gas, bloom and logs already
// set in r. The logs are moved out of dec, which is spent afterwards.
Error SetFromRLP(Receipt& r, receiptRLP& dec) {
  r.CumulativeGasUsed = dec.CumulativeGasUsed;
  r.Bloom.bytes = dec.Bloom;
  r.Logs = std::move(dec.Logs);
  const base::Bytes& status = dec.PostStateOrStatus;
  if (status == receiptStatusSuccessfulRLP) {
    r.Status = ReceiptStatusSuccessful;
  } else if (status.empty()) {
    r.Status = ReceiptStatusFailed;
  } else if (status.size() == common::HashLength) {
    r.PostState = status;
  } else {
    return errors::Errorf("invalid receipt status {}", base::Hex(status));
  }
  return {};
}

Error DecodeTypedReceipt(Receipt& r, ByteView b) {
  if (b.size() < 2) return errShortTypedReceipt;
  // Zero is refused because a legacy receipt has no type byte in front.
  if (b[0] == 0 || b[0] > SetCodeTxType) return ErrTxTypeNotSupported;
  receiptRLP dec;
  if (Error err = rlp::DecodeBytes(b.subspan(1), &dec)) return err;
  if (Error err = SetFromRLP(r, dec)) return err;
  // Set last, so Type keeps its old value when the payload fails to decode.
  r.Type = b[0];
  return {};
}

}  // namespace

Error Log::EncodeRLP(rlp::Writer& dst) const {
  rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&dst);
  WriteLog(w, *this);
  return w.Flush();
}

Result<base::Bytes> Receipt::MarshalBinary() const {
  std::optional<std::uint8_t> prefix;
  if (Type != LegacyTxType) prefix = Type;
  return encodeRLP(
      [&](rlp::EncoderBuffer& w) {
        WriteReceipt(w, *this);
        return Error{};
      },
      prefix);
}

// A legacy receipt goes in as a list. A typed one is first built in a scratch buffer, type byte
// then list, and that whole is written as one string.
Error Receipt::EncodeRLP(rlp::Writer& dst) const {
  rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&dst);
  if (Type == LegacyTxType) {
    WriteReceipt(w, *this);
  } else {
    auto scratch = getPooledBuffer(0);
    if (!scratch) return scratch.error();
    base::Bytes& buf = scratch->storage();
    buf.push_back(Type);
    (void)appendRLP(buf, [&](rlp::EncoderBuffer& inner) {
      WriteReceipt(inner, *this);
      return Error{};  // a receipt has no value the codec refuses
    });
    w.WriteBytes(buf);
  }
  return w.Flush();
}

Error Receipt::DecodeRLP(rlp::Stream& s) {
  auto [kind, size, err] = s.Kind();
  if (err) return err;
  if (kind == rlp::Kind::List) {
    receiptRLP dec;
    if (Error e = s.Decode(&dec)) return e;
    Type = LegacyTxType;
    return SetFromRLP(*this, dec);
  }
  // A single byte below 0x80 is its own RLP form and has no room for both a type and a payload.
  if (kind == rlp::Kind::Byte) return errShortTypedReceipt;
  auto content = s.Bytes();
  if (!content) return content.error();
  return DecodeTypedReceipt(*this, *content);
}

Error Receipt::UnmarshalBinary(ByteView b) {
  // RLP lists start at 0xc0 or above, so a first byte below 0x80 is taken as a type. Empty input
  // also goes this way and comes back as too short.
  if (b.empty() || b[0] < 0x80) return DecodeTypedReceipt(*this, b);
  receiptRLP dec;
  if (Error err = rlp::DecodeBytes(b, &dec)) return err;
  Type = LegacyTxType;
  return SetFromRLP(*this, dec);
}

}  // namespace zelo::types
