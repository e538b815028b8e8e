/*
 * Refuses oversized input before hashing it, then appends digest bytes 28 to 31 to a copy of the
 * input and encodes the whole.
 */
#include "crypto/cb58/cb58.h"

#include <openssl/sha.h>

#include "platform/base58/base58.h"

namespace zelo::cb58 {

Result<std::string> Encode(ByteView bytes) {
  if (bytes.size() > kMaxEncodeLen) return std::unexpected(errEncodingOverFlow);
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  Bytes checked(bytes.begin(), bytes.end());
  checked.insert(checked.end(), digest + sizeof digest - kChecksumLen, digest + sizeof digest);
  return base58::Encode(checked);
}

}  // namespace zelo::cb58
