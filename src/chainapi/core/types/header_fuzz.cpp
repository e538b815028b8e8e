// Fuzzes header decoding: whatever decodes hashes as its input, writes bytes that
// decode again, and those bytes are a fixed point of decode-then-write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/header.h"
#include "chainapi/rlp/rlp.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView in(data, size);
  auto h = types::DecodeHeader(in);
  if (!h) return 0;
  if (h->Hash() != types::rlpHashBytes(in) || h->rawRLP != Bytes(in.begin(), in.end())) std::abort();
  auto written = rlp::EncodeToBytes(*h);
  if (!written) std::abort();
  auto again = types::DecodeHeader(*written);
  if (!again) std::abort();
  auto rewritten = rlp::EncodeToBytes(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  (void)types::Header{}.UnmarshalJSON(h->MarshalJSON());
  return 0;
}
