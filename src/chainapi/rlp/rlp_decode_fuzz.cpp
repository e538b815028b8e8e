// Fuzzes DecodeBytes into a record with every kind of field, optional fields and
// a tail, and into the interface type: whatever decodes re-encodes to exactly the
// input, and the re-encoding decodes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "chainapi/rlp/rlp.h"

using namespace zelo;

namespace {

struct Inner {
  std::uint16_t N = 0;
  std::string S;
  std::vector<Bytes> L;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(Inner, N), ZELO_RLP_FIELD(Inner, S), ZELO_RLP_FIELD(Inner, L)};
  }
};

struct Record {
  std::uint64_t Nonce = 0;
  big::Int Price;
  std::unique_ptr<big::Uint256> Value;
  std::optional<common::Address> To;
  Bytes Data;
  bool Flag = false;
  std::array<std::uint8_t, 4> Word{};
  std::vector<Inner> Items;
  std::unique_ptr<Inner> Nested;
  rlp::Any Anything;
  std::unique_ptr<std::uint32_t> Opt;
  std::shared_ptr<common::Hash> OptHash;
  std::vector<rlp::RawValue> Rest;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(Record, Nonce),    ZELO_RLP_FIELD(Record, Price),
                      ZELO_RLP_FIELD(Record, Value),    ZELO_RLP_FIELD(Record, To, "nil"),
                      ZELO_RLP_FIELD(Record, Data),     ZELO_RLP_FIELD(Record, Flag),
                      ZELO_RLP_FIELD(Record, Word),     ZELO_RLP_FIELD(Record, Items),
                      ZELO_RLP_FIELD(Record, Nested, "nil"), ZELO_RLP_FIELD(Record, Anything),
                      ZELO_RLP_FIELD(Record, Opt, "optional"), ZELO_RLP_FIELD(Record, OptHash, "optional"),
                      ZELO_RLP_FIELD(Record, Rest, "tail")};
  }
};

template <class T>
void check(ByteView in) {
  T v{};
  if (Error err = rlp::DecodeBytes(in, &v)) {
    if (std::getenv("RLP_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", err.Message().c_str());
    return;
  }
  if (std::getenv("RLP_FUZZ_VERBOSE")) std::fprintf(stderr, "decoded %zu bytes\n", in.size());
  auto out = rlp::EncodeToBytes(v);
  if (!out) std::abort();
  // A tail of raw values holds what it was given; a raw value that is itself not
  // canonical makes no difference to the bytes.
  if (out->size() != in.size() || !std::equal(out->begin(), out->end(), in.begin())) std::abort();
  T again{};
  if (rlp::DecodeBytes(*out, &again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView in(data, size);
  check<Record>(in);
  check<rlp::Any>(in);
  check<std::vector<Inner>>(in);
  return 0;
}
