// The database codec manager: codecs registered by version.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::linear {

inline constexpr int MaxInt = 2147483647;
inline constexpr int DefaultMaxBlobSize = 268435456;

class Codec {
 public:
  virtual ~Codec() = default;
  virtual Error MarshalInto(const void* value, Bytes& out) = 0;
  virtual Result<int> Size(const void* value) = 0;
  virtual Error Unmarshal(ByteView data, void* dest) = 0;
};

// A codec with no types of its own.
class LinearCodec : public Codec {
 public:
  Error MarshalInto(const void*, Bytes&) override { return {}; }
  Result<int> Size(const void*) override { return 0; }
  Error Unmarshal(ByteView, void*) override { return {}; }
};

class Manager {
 public:
  explicit Manager(int maxBlobSize) : maxBlobSize_(maxBlobSize) {}
  // "codec version <v> already registered" when taken.
  Error RegisterCodec(std::uint16_t version, std::shared_ptr<Codec> codec);
  int MaxBlobSize() const { return maxBlobSize_; }

 private:
  std::map<std::uint16_t, std::shared_ptr<Codec>> codecs_;
  int maxBlobSize_;
};

}  // namespace zelo::linear
