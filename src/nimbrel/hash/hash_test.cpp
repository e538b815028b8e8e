#include "nimbrel/hash/hash.h"

#include <gtest/gtest.h>

#include "mlwe/transcript/transcript.h"

namespace zelo::nimbrel::hash {
namespace {

// Each operation is its SP 800-185 function under its own customisation string, so
// the four never collide on the same input.
TEST(HashSuite, OperationsAndDomains) {
  const HashSuite& s = Resolve(nullptr);
  EXPECT_EQ(&s, &defaultSuite);
  Bytes key(32, 0x11), msg = {1, 2, 3};
  EXPECT_EQ(s.Hu(msg, 32), transcript::CShake256("", "NIMBREL-HU-v1", msg, 32));
  EXPECT_EQ(s.PRF(key, msg, 32), transcript::KMAC256(key, msg, 32, "NIMBREL-PRF-v1"));
  EXPECT_EQ(s.MAC(key, msg, 32), transcript::KMAC256(key, msg, 32, "NIMBREL-MAC-v1"));
  ByteView parts[] = {msg, key};
  Bytes th = transcript::TupleHash256(parts, 32, "NIMBREL-TRANSCRIPT-v1");
  Digest d = s.TranscriptHash(parts);
  EXPECT_EQ(Bytes(d.begin(), d.end()), th);
  EXPECT_NE(s.PRF(key, msg, 32), s.MAC(key, msg, 32));
  EXPECT_EQ(s.Hu(msg, 48).size(), 48u);
  nimbrelSHA3 local;
  EXPECT_EQ(&Resolve(&local), &local);
  EXPECT_EQ(local.TranscriptHash({msg}), s.TranscriptHash({msg}));
}

}  // namespace
}  // namespace zelo::nimbrel::hash
