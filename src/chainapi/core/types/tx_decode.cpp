// Decoding of the envelope's binary and RLP forms and of the typed kinds' payloads.
#include <fmt/format.h>

#include "chainapi/core/types/tx_typed.h"
#include "chainapi/rlp/codec.h"
#include "chainapi/rlp/raw.h"

namespace zelo::types {

namespace {

// The network forms of a blob transaction with its sidecar.
struct blobTxWithBlobsV0 {
  // The transaction comes first and is itself a list, which is how BlobTx::decode tells the
  // sidecar forms from a bare payload, whose first item is not a list.
  BlobTx Tx;
  std::vector<std::array<std::uint8_t, kzg4844::BlobSize>> Blobs;
  std::vector<std::array<std::uint8_t, kzg4844::CommitmentSize>> Commitments;
  std::vector<std::array<std::uint8_t, kzg4844::ProofSize>> Proofs;

  static constexpr std::string_view RLPName = "types.blobTxWithBlobsV0";
  static constexpr auto RLPFields() {
    using F = blobTxWithBlobsV0;
    // This tuple's order is the order of the items on the wire. With the blob list second, the
    // second item is a list, and that picks this form.
    return std::tuple{ZELO_RLP_FIELD(F, Tx), ZELO_RLP_FIELD(F, Blobs), ZELO_RLP_FIELD(F, Commitments),
                      ZELO_RLP_FIELD(F, Proofs)};
  }
};

struct blobTxWithBlobsV1 {
  BlobTx Tx;
  std::uint8_t Version = 0;
  std::vector<std::array<std::uint8_t, kzg4844::BlobSize>> Blobs;
  std::vector<std::array<std::uint8_t, kzg4844::CommitmentSize>> Commitments;
  std::vector<std::array<std::uint8_t, kzg4844::ProofSize>> Proofs;

  static constexpr std::string_view RLPName = "types.blobTxWithBlobsV1";
  static constexpr auto RLPFields() {
    using F = blobTxWithBlobsV1;
    // Version sits second, between the transaction and the blobs. It is not a list, so
    // BlobTx::decode tells this form from V0 without knowing the version yet.
    return std::tuple{ZELO_RLP_FIELD(F, Tx), ZELO_RLP_FIELD(F, Version), ZELO_RLP_FIELD(F, Blobs),
                      ZELO_RLP_FIELD(F, Commitments), ZELO_RLP_FIELD(F, Proofs)};
  }
};

// Copies the three lists element by element, since the form holds bare arrays and the sidecar
// wraps each in a struct with a bytes member. The form's Tx is left alone, so the caller can still
// move it out afterwards.
template <class Form>
std::shared_ptr<BlobTxSidecar> assign(Form& form, std::uint8_t version) {
  auto sidecar = std::make_shared<BlobTxSidecar>();
  sidecar->Version = version;
  sidecar->Blobs.resize(form.Blobs.size());
  for (std::size_t i = 0; i < form.Blobs.size(); ++i) sidecar->Blobs[i].bytes = form.Blobs[i];
  sidecar->Commitments.resize(form.Commitments.size());
  for (std::size_t i = 0; i < form.Commitments.size(); ++i) sidecar->Commitments[i].bytes = form.Commitments[i];
  sidecar->Proofs.resize(form.Proofs.size());
  for (std::size_t i = 0; i < form.Proofs.size(); ++i) sidecar->Proofs[i].bytes = form.Proofs[i];
  return sidecar;
}

}  // namespace

// These kinds have a single layout, so the payload goes straight into the record, without the
// choice of form BlobTx has to make.
Error AccessListTx::decode(ByteView payload) { return rlp::DecodeBytes(payload, this); }
Error DynamicFeeTx::decode(ByteView payload) { return rlp::DecodeBytes(payload, this); }
Error SetCodeTx::decode(ByteView payload) { return rlp::DecodeBytes(payload, this); }
// The recipient is read with the nil rule its encoder follows: the empty string is
// no recipient, so the binary form reads back to the same record.
Error MLDSATx::decode(ByteView payload) { return rlp::DecodeBytes(payload, this); }

// Looks at the first two items to choose the layout, then decodes the whole payload again into a
// temporary. An item that is not a list first means a bare transaction; list then list means V0;
// list then non-list means V1. Since *this is assigned only after a successful decode, an error
// leaves it as it was.
Error BlobTx::decode(ByteView payload) {
  rlp::SplitResult outer = rlp::SplitList(payload);
  if (outer.err) return outer.err;
  rlp::SplitResult first = rlp::Split(outer.content);
  if (first.err) return first.err;
  if (first.kind != rlp::Kind::List) {
    BlobTx inner;
    if (Error err = rlp::DecodeBytes(payload, &inner)) return err;
    *this = std::move(inner);
    return {};
  }
  rlp::SplitResult second = rlp::Split(first.rest);
  if (second.err) return second.err;
  if (second.kind == rlp::Kind::List) {
    auto form = std::make_unique<blobTxWithBlobsV0>();
    if (Error err = rlp::DecodeBytes(payload, form.get())) return err;
    auto sidecar = assign(*form, BlobSidecarVersion0);
    *this = std::move(form->Tx);
    // Has to follow the move, which replaces the whole record, including its Sidecar member.
    Sidecar = std::move(sidecar);
    return {};
  }
  auto form = std::make_unique<blobTxWithBlobsV1>();
  if (Error err = rlp::DecodeBytes(payload, form.get())) return err;
  if (form->Version != BlobSidecarVersion1) return errors::Errorf("unsupported blob tx version {}", form->Version);
  auto sidecar = assign(*form, BlobSidecarVersion1);
  *this = std::move(form->Tx);
  Sidecar = std::move(sidecar);
  return {};
}

Error Transaction::UnmarshalBinary(ByteView b) {
  // An RLP list starts at 0xc0 or above, while a typed envelope starts with a small type byte such
  // as 0x02. The empty test guards b[0] and sends empty input down the typed path.
  if (!b.empty() && b[0] > 0x7f) {
    auto tx = std::make_unique<LegacyTx>();
    if (Error err = rlp::DecodeBytes(b, tx.get())) return err;
    setDecoded(std::move(tx), b.size());
    return {};
  }
  auto inner = decodeTyped(b);
  if (!inner) return inner.error();
  setDecoded(std::move(*inner), b.size());
  return {};
}

Error Transaction::DecodeRLP(rlp::Stream& s) {
  auto [kind, size, err] = s.Kind();
  if (err) return err;
  if (kind == rlp::Kind::List) {
    auto tx = std::make_unique<LegacyTx>();
    if (Error e = s.Decode(tx.get())) return e;
    // The size read from the stream covers the list's content, and ListSize adds the header: 100
    // content bytes need a two-byte header, giving 102.
    setDecoded(std::move(tx), rlp::ListSize(size));
    return {};
  }
  // A byte below 0x80 is its own RLP encoding, so this item could hold a type byte at most and no
  // payload.
  if (kind == rlp::Kind::Byte) return errShortTypedTx;
  // The stream reads the content as it arrives: a declared size is never
  // allocated before the input has shown it holds that many bytes.
  auto content = s.Bytes();
  if (!content) return content.error();
  auto inner = decodeTyped(*content);
  if (!inner) return inner.error();
  // The size leaves out the string header around the envelope, so a typed transaction gets the
  // same size here as through UnmarshalBinary.
  setDecoded(std::move(*inner), content->size());
  return {};
}

}  // namespace zelo::types
