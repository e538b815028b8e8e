#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/decodetest.h"
#include "chainapi/rlp/rlp.h"
#include "chainapi/rlp/testsource.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

// Every kind of part the compiled decoders read, optional fields and a tail.
struct Mixed {
  std::uint8_t U8 = 0;
  std::uint16_t U16 = 0;
  std::uint64_t U64 = 0;
  bool B = false;
  big::Int I;
  big::Uint256 U;
  std::unique_ptr<big::Int> PI;
  std::optional<common::Address> To;
  Bytes D;
  std::string S;
  std::array<std::uint8_t, 1> A1{};
  std::array<std::uint8_t, 3> A3{};
  std::vector<Item> Items;
  std::array<std::uint64_t, 2> Pair{};
  std::shared_ptr<Item> P;
  std::unique_ptr<Two> L;
  RawValue R;
  std::unique_ptr<std::uint64_t> Opt;
  std::vector<Bytes> Rest;
  static constexpr auto RLPFields() {
    using M = Mixed;
    return std::tuple{ZELO_RLP_FIELD(M, U8),         ZELO_RLP_FIELD(M, U16),   ZELO_RLP_FIELD(M, U64),
                      ZELO_RLP_FIELD(M, B),          ZELO_RLP_FIELD(M, I),     ZELO_RLP_FIELD(M, U),
                      ZELO_RLP_FIELD(M, PI),         ZELO_RLP_FIELD(M, To, "nil"), ZELO_RLP_FIELD(M, D),
                      ZELO_RLP_FIELD(M, S),          ZELO_RLP_FIELD(M, A1),    ZELO_RLP_FIELD(M, A3),
                      ZELO_RLP_FIELD(M, Items),      ZELO_RLP_FIELD(M, Pair),  ZELO_RLP_FIELD(M, P, "nil"),
                      ZELO_RLP_FIELD(M, L, "nilString"), ZELO_RLP_FIELD(M, R), ZELO_RLP_FIELD(M, Opt, "optional"),
                      ZELO_RLP_FIELD(M, Rest, "tail")};
  }
  static constexpr std::string_view RLPName = "rlp.Mixed";
};

// A hook that looks at the next header before it decodes the record.
struct Peeking {
  Mixed M;
  Error DecodeRLP(Stream& s) {
    auto [kind, size, err] = s.Kind();
    if (err) return err;
    return s.Decode(&M);
  }
  Error EncodeRLP(Writer& w) const { return Encode(w, M); }
};

// The error text of decoding in into a T and, when it decodes, the re-encoding;
// from memory (the compiled decoders) or streamed (the general ones).
template <class T>
std::string Outcome(ByteView in, bool streamed) {
  T v{};
  Error err;
  if (!streamed) {
    err = DecodeBytes(in, &v);
  } else {
    Trickle src(in);
    Stream s(src, in.size());
    err = s.Decode(&v);
    if (!err && std::get<2>(s.Kind()) != errors::ErrEOF) err = ErrMoreThanOneValue;
  }
  if (err) return err.Message();
  return "ok " + base::Hex(*EncodeToBytes(v));
}

TEST(Decode, CompiledMatchesGeneral) {
  Mixed m;
  m.U8 = 200, m.U16 = 0x1234, m.U64 = 0x0102030405;
  m.B = true;
  m.I = big::Int("123456789012345678901234567890");
  m.U = big::Uint256("1000000000000000000");
  m.PI = std::make_unique<big::Int>(1024);
  m.To = common::HexToAddress("0x00000000000000000000000000000000000000ff");
  m.D = Bytes(60, 0xab);
  m.S = "dog";
  m.A1 = {0x80};
  m.A3 = {1, 2, 3};
  m.Items = {Item{1}, Item{300}};
  m.Pair = {7, 8};
  m.P = std::make_shared<Item>(Item{5});
  m.L = std::make_unique<Two>(Two{1, 2});
  m.R = RawValue(Unhex("c20102"));
  m.Opt = std::make_unique<std::uint64_t>(9);
  m.Rest = {{0x05}, {}, Bytes(3, 0xcc)};
  Mixed bare;  // zero values, absent pointers, no optional field or tail
  auto full = EncodeToBytes(m);
  auto shorter = EncodeToBytes(bare);
  ASSERT_TRUE(full && shorter);
  EXPECT_EQ(Outcome<Mixed>(*full, false), "ok " + base::Hex(*full));
  EXPECT_EQ(Outcome<Peeking>(*full, false), "ok " + base::Hex(*full));

  // Every truncation and every byte replaced by a few telling values: both
  // decoders give the same error, or the same value.
  int decoded = 0, failed = 0;
  for (const Bytes& valid : {*full, *shorter}) {
    std::vector<Bytes> inputs;
    for (std::size_t n = 1; n < valid.size(); ++n) inputs.emplace_back(valid.begin(), valid.begin() + n);
    for (std::size_t i = 0; i < valid.size(); ++i) {
      for (std::uint8_t b : {0x00, 0x01, 0x7f, 0x80, 0x81, 0xb8, 0xc0, 0xf8, 0xff}) {
        Bytes in = valid;
        in[i] = b;
        inputs.push_back(std::move(in));
      }
    }
    Bytes longer = valid;
    longer.push_back(0x80);
    inputs.push_back(longer);
    for (const Bytes& in : inputs) {
      std::string got = Outcome<Mixed>(in, false);
      ASSERT_EQ(got, Outcome<Mixed>(in, true)) << base::Hex(in);
      ASSERT_EQ(Outcome<Peeking>(in, false), Outcome<Peeking>(in, true)) << base::Hex(in);
      ASSERT_EQ(Outcome<std::vector<Mixed>>(in, false), Outcome<std::vector<Mixed>>(in, true)) << base::Hex(in);
      (got.starts_with("ok") ? decoded : failed)++;
    }
  }
  // The table reaches both outcomes.
  EXPECT_GT(decoded, 10);
  EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace zelo::rlp
