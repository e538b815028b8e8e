/*
 * Runs the start-up of both packages, then checks that pools have the right sizes and reuse
 * buffers, and that each schema keeps its shape.
 */
#include <gtest/gtest.h>

#include "harnel/handshake/handshake.h"
#include "harnel/harnel.h"

namespace zelo::harnel {
namespace {

TEST(Init, PoolsAndSchemas) {
  Init();
  // The repeated call must leave the first call's pools and schemas in place.
  Init();
  handshake::Init();
  for (std::size_t i = 0; i < bufSizes.size(); ++i) {
    Bytes b = bufPools()[i]->Get();
    EXPECT_EQ(b.size(), bufSizes[i]);
    // Marks the buffer. A fresh one is zero-filled, so reading 7 after Put and Get proves that the
    // kept buffer came back, uncleared.
    b[0] = 7;
    bufPools()[i]->Put(std::move(b));
    EXPECT_EQ(bufPools()[i]->Get()[0], 7);  // handed back out
  }
  EXPECT_EQ(handshake::frameBufPools()[0]->Size(), 32u);
  // 256 << 20 is 2^28, matching slot 23 with its shift of 23 + 5. Only the size is read, so no
  // buffer this large is allocated.
  EXPECT_EQ(handshake::frameBufPools()[23]->Size(), 256u << 20);
  EXPECT_EQ(handshake::frameBufPools()[5]->Get().size(), 1024u);

  struct Case {
    const Struct& schema;
    std::string name;
    int size;
    std::size_t fields;
    std::string last;
    int lastOffset;
  };
  const Case cases[] = {
      {TransactionSchema(), "Transaction", 192, 10, "signature", 120},
      {BlockHeaderSchema(), "BlockHeader", 280, 15, "nonce", 272},
      {LogSchema(), "Log", 128, 9, "removed", 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.schema.Name, c.name);
    EXPECT_EQ(c.schema.Size, c.size);
    ASSERT_EQ(c.schema.Fields.size(), c.fields);
    EXPECT_EQ(c.schema.Fields.back().Name, c.last);
    EXPECT_EQ(c.schema.Fields.back().Offset, c.lastOffset);
    // Strictly ascending offsets mean that no two fields start at the same byte.
    for (std::size_t i = 1; i < c.schema.Fields.size(); ++i) {
      EXPECT_LT(c.schema.Fields[i - 1].Offset, c.schema.Fields[i].Offset) << c.name;
    }
  }
  const Field& topics = LogSchema().Fields[1];
  EXPECT_EQ(topics.Type, TypeList);
  EXPECT_EQ(topics.ListElem, TypeBytes);
  EXPECT_EQ(LogSchema().Fields.back().Type, TypeBool);
  EXPECT_EQ(BlockHeaderSchema().Fields[6].Name, "logsBloom");
  EXPECT_TRUE(transportRegistry().empty());
}

}  // namespace
}  // namespace zelo::harnel
