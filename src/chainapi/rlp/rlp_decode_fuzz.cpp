// Fuzzes DecodeBytes into a record with every kind of field, optional fields and
// a tail, and into the interface type: whatever decodes re-encodes to exactly the
// input, and the re-encoding decodes again. The same input read from a source
// that is not in memory (which the compiled decoders leave to the general ones)
// gives the same error text, and the same value when it decodes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "chainapi/rlp/rlp.h"
#include "chainapi/rlp/testsource.h"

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

// The same record without the interface field: every part has a compiled decoder.
struct Compiled {
  std::uint64_t Nonce = 0;
  big::Int Price;
  std::unique_ptr<big::Uint256> Value;
  std::optional<common::Address> To;
  Bytes Data;
  bool Flag = false;
  std::array<std::uint8_t, 4> Word{};
  std::vector<Inner> Items;
  std::unique_ptr<Inner> Nested;
  std::array<std::uint8_t, 1> One{};
  std::unique_ptr<std::uint32_t> Opt;
  std::shared_ptr<common::Hash> OptHash;
  std::vector<rlp::RawValue> Rest;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(Compiled, Nonce),    ZELO_RLP_FIELD(Compiled, Price),
                      ZELO_RLP_FIELD(Compiled, Value),    ZELO_RLP_FIELD(Compiled, To, "nil"),
                      ZELO_RLP_FIELD(Compiled, Data),     ZELO_RLP_FIELD(Compiled, Flag),
                      ZELO_RLP_FIELD(Compiled, Word),     ZELO_RLP_FIELD(Compiled, Items),
                      ZELO_RLP_FIELD(Compiled, Nested, "nil"), ZELO_RLP_FIELD(Compiled, One),
                      ZELO_RLP_FIELD(Compiled, Opt, "optional"), ZELO_RLP_FIELD(Compiled, OptHash, "optional"),
                      ZELO_RLP_FIELD(Compiled, Rest, "tail")};
  }
};

std::string text(const Error& err) { return err ? err.Message() : "<nil>"; }

// DecodeBytes and a stream over a Trickle agree on the error and the value.
template <class T>
void compare(ByteView in, const T& v, const Error& err) {
  if (in.empty()) return;  // a stream over nothing is unlimited, not empty
  rlp::Trickle src(in);
  rlp::Stream s(src, in.size());
  T w{};
  Error werr = s.Decode(&w);
  if (!werr) {
    auto [kind, size, next] = s.Kind();
    if (next != errors::ErrEOF) werr = rlp::ErrMoreThanOneValue;
  }
  if (text(err) != text(werr)) {
    std::fprintf(stderr, "in memory: %s\nstreamed: %s\n", text(err).c_str(), text(werr).c_str());
    std::abort();
  }
  // (After an error the two sources may leave different partial values: a stream
  // makes room for a string before it finds that the string does not fit.)
  if (err) return;
  auto a = rlp::EncodeToBytes(v), b = rlp::EncodeToBytes(w);
  if (!a || !b || *a != *b) {
    std::fprintf(stderr, "the two decodings hold different values\n");
    std::abort();
  }
}

template <class T>
void check(ByteView in) {
  T v{};
  Error derr = rlp::DecodeBytes(in, &v);
  compare(in, v, derr);
  if (Error err = derr) {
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
  check<Compiled>(in);
  check<rlp::Any>(in);
  check<std::vector<Inner>>(in);
  return 0;
}
