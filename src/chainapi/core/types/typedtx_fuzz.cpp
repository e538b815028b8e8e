// Fuzzes the transaction decoders: the binary form (legacy list or kind byte and
// payload) and the RLP form in which transactions nest. Whatever decodes must
// encode back to the same bytes and hash to Keccak-256 of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chainapi/core/types/tx_typed.h"
#include "chainapi/rlp/codec.h"
#include "crypto/crypto.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView in(data, size);

  types::Transaction tx;
  if (!tx.UnmarshalBinary(in)) {
    auto out = tx.MarshalBinary();
    if (!out || *out != Bytes(in.begin(), in.end())) std::abort();
    if (tx.Size() != size) std::abort();
    // The hash covers the consensus form, which leaves a blob sidecar out.
    bool sidecar = tx.Type() == types::BlobTxType && static_cast<const types::BlobTx&>(tx.inner()).Sidecar;
    if (!sidecar && tx.Hash() != crypto::Keccak256Hash(in)) std::abort();
  }

  types::Transaction nested;
  if (!rlp::DecodeBytes(in, &nested)) {
    auto out = rlp::EncodeToBytes(nested);
    if (!out || *out != Bytes(in.begin(), in.end())) std::abort();
  }
  return 0;
}
