// The harnel wire format's record schemas and buffer pools, built at start-up.
// Nothing in these programs encodes or decodes with them.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harnel/pool.h"

namespace zelo::harnel {

enum class Type : std::uint8_t {
  TypeVoid = 0, TypeBool = 1, TypeInt8 = 2, TypeInt16 = 3, TypeInt32 = 4, TypeInt64 = 5, TypeUint8 = 6,
  TypeUint16 = 7, TypeUint32 = 8, TypeUint64 = 9, TypeFloat32 = 10, TypeFloat64 = 11, TypeText = 12,
  TypeBytes = 13, TypeList = 14, TypeStruct = 15, TypeEnum = 16, TypeUnion = 17,
};
using enum Type;

struct Field {
  std::string Name;
  harnel::Type Type = TypeVoid;
  int Offset = 0;
  harnel::Type ListElem = TypeVoid;
  std::string StructName;
  std::any Default;
};

struct Struct {
  std::string Name;
  int Size = 0;
  std::vector<Field> Fields;
};

inline constexpr std::array<std::size_t, 6> bufSizes{64, 256, 1024, 4096, 16384, 65536};

// Filled by Init.
std::array<std::unique_ptr<BufferPool>, 6>& bufPools();
const Struct& TransactionSchema();
const Struct& BlockHeaderSchema();
const Struct& LogSchema();

class Transport {
 public:
  virtual ~Transport() = default;
};
// Transports by name; empty in these programs.
std::map<std::string, std::shared_ptr<Transport>>& transportRegistry();

// Start-up. Idempotent.
void Init();

}  // namespace zelo::harnel
