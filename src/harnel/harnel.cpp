/*
 * Holds the record schemas, buffer pools and transport registry as globals and hands out
 * references to them. Init fills the pools and schemas in place, so a reference taken earlier sees
 * the filled contents. Before Init the pool pointers are null and the schemas have no fields.
 */
#include "harnel/harnel.h"

#include <mutex>

namespace zelo::harnel {
namespace {

std::array<std::unique_ptr<BufferPool>, 6> pools;
Struct transactionSchema, blockHeaderSchema, logSchema;
std::map<std::string, std::shared_ptr<Transport>> transports;

// Shortens the tables below: StructName and Default stay empty, and listElem matters only for a
// TypeList field.
Field F(std::string name, Type type, int offset, Type listElem = TypeVoid) {
  return {std::move(name), type, offset, listElem, {}, {}};
}

}  // namespace

std::array<std::unique_ptr<BufferPool>, 6>& bufPools() { return pools; }
const Struct& TransactionSchema() { return transactionSchema; }
const Struct& BlockHeaderSchema() { return blockHeaderSchema; }
const Struct& LogSchema() { return logSchema; }
std::map<std::string, std::shared_ptr<Transport>>& transportRegistry() { return transports; }

void Init() {
  static std::once_flag once;
  // Concurrent callers wait here until the first one has finished, and later calls do nothing. If
  // the setup throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    for (std::size_t i = 0; i < pools.size(); ++i) pools[i] = std::make_unique<BufferPool>(bufSizes[i]);
    // Offsets are byte positions within a record of the given size, in ascending order. The 8-byte
    // nonce at 32 ends where from begins, at 40.
    transactionSchema = {"Transaction", 192,
                         {F("hash", TypeBytes, 0), F("nonce", TypeUint64, 32), F("from", TypeBytes, 40),
                          F("to", TypeBytes, 60), F("value", TypeBytes, 80), F("data", TypeBytes, 88),
                          F("gas", TypeUint64, 96), F("gasPrice", TypeBytes, 104), F("chainId", TypeUint64, 112),
                          F("signature", TypeBytes, 120)}};
    // The last field closes the record: nonce is a uint64 at 272, and 272 + 8 = 280. Adding or
    // moving a field means adjusting the later offsets and the size together.
    blockHeaderSchema = {"BlockHeader", 280,
                         {F("parentHash", TypeBytes, 0), F("uncleHash", TypeBytes, 32), F("coinbase", TypeBytes, 64),
                          F("stateRoot", TypeBytes, 84), F("transactionsRoot", TypeBytes, 116),
                          F("receiptsRoot", TypeBytes, 148), F("logsBloom", TypeBytes, 180),
                          F("difficulty", TypeUint64, 192), F("number", TypeUint64, 200),
                          F("gasLimit", TypeUint64, 208), F("gasUsed", TypeUint64, 216),
                          F("timestamp", TypeUint64, 224), F("extraData", TypeBytes, 232),
                          F("mixHash", TypeBytes, 240), F("nonce", TypeUint64, 272)}};
    // topics is the one list here, so it also names its element type. The 4-byte txIndex at 80 is
    // followed by blockHash at 84, then logIndex at 116 and removed at 120.
    logSchema = {"Log", 128,
                 {F("address", TypeBytes, 0), F("topics", TypeList, 20, TypeBytes), F("data", TypeBytes, 28),
                  F("blockNumber", TypeUint64, 40), F("txHash", TypeBytes, 48), F("txIndex", TypeUint32, 80),
                  F("blockHash", TypeBytes, 84), F("logIndex", TypeUint32, 116), F("removed", TypeBool, 120)}};
  });
}

}  // namespace zelo::harnel
