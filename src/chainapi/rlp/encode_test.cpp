/*
 * Encodes values of many types and compares the hex or the error text. Enc turns either outcome
 * into one string, so results and failures are checked the same way. The records cover field tags,
 * null pointers and unsupported fields, while the hooked types encode themselves through the
 * Writer they are handed. Later tests cover the nesting limit, hooks that write into the running
 * buffer, and threads that meet a new type at the same moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/encodetest.h"
#include "chainapi/rlp/rlp.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

using testutil::Unhex;

// The "error: " prefix cannot be confused with output, which is plain hex.
template <class T>
std::string Enc(const T& v) {
  auto b = EncodeToBytes(v);
  if (!b) return "error: " + b.error().Message();
  return base::Hex(*b);
}

struct Two {
  std::uint64_t A = 0, B = 0;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Two, A), ZELO_RLP_FIELD(Two, B)}; }
};
// A null C is left out entirely, so {1, 2, null} is c20102. A zero in A or B is still written: {0,
// 0, null} gives c28080.
struct ThreeOpt {
  std::uint64_t A = 0, B = 0;
  std::unique_ptr<std::uint64_t> C;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(ThreeOpt, A), ZELO_RLP_FIELD(ThreeOpt, B), ZELO_RLP_FIELD(ThreeOpt, C, "optional")};
  }
};
// The tail's elements go straight into the record's own list without a header: {1, {5, 6}} is
// c3010506, and an empty tail adds nothing.
struct WithTail {
  std::uint64_t A = 0;
  std::vector<std::uint64_t> Rest;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(WithTail, A), ZELO_RLP_FIELD(WithTail, Rest, "tail")};
  }
};
struct WithStringTail {
  std::uint64_t A = 0;
  std::vector<Bytes> Rest;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(WithStringTail, A), ZELO_RLP_FIELD(WithStringTail, Rest, "tail")};
  }
};
struct Empty {
  static constexpr auto RLPFields() { return std::tuple{}; }
};
// Shows what null becomes for each kind of field. Untagged, it follows the pointee: c0 for the
// record, 80 for the integers. The tags nilList and nilString override that, giving c0 for NumList
// and 80 for RecString. To, an address, is a byte string, so its null is 80. The six bytes
// together make the header c6.
struct NilFields {
  std::unique_ptr<Empty> Rec;
  std::unique_ptr<std::uint64_t> Num;
  std::unique_ptr<std::uint64_t> NumList;
  std::unique_ptr<Empty> RecString;
  std::shared_ptr<common::Address> To;
  std::optional<big::Int> Value;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(NilFields, Rec), ZELO_RLP_FIELD(NilFields, Num),
                      ZELO_RLP_FIELD(NilFields, NumList, "nilList"), ZELO_RLP_FIELD(NilFields, RecString, "nilString"),
                      ZELO_RLP_FIELD(NilFields, To, "nil"), ZELO_RLP_FIELD(NilFields, Value)};
  }
};
struct Signed {
  std::uint64_t A = 0;
  std::int64_t Bad = 0;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Signed, A), ZELO_RLP_FIELD(Signed, Bad)}; }
  // The name appears in the error text as the path rlp.Signed.Bad.
  static constexpr std::string_view RLPName = "rlp.Signed";
};

// Hooks: one const, one on mutable values only.
struct Hooked {
  std::uint64_t v = 0;
  // When w is the running encode buffer, b writes in place and Flush has nothing to send on. With
  // any other writer b owns a pooled buffer, and Flush is what delivers the output, so its error
  // must be returned.
  Error EncodeRLP(Writer& w) const {
    auto b = NewEncoderBuffer(&w);
    auto l = b.List();
    b.WriteUint64(v);
    b.WriteUint64(v + 1);
    b.ListEnd(l);
    return b.Flush();
  }
};
struct MutHooked {
  // The missing const matters: such a hook cannot run on a value held in an Any, which the Errors
  // test checks.
  Error EncodeRLP(Writer& w) { return Encode(w, std::string("mut")); }
};

TEST(Encode, Values) {
  big::Int two64 = big::BigPow(2, 64);
  // The null pointers take the empty value of their pointee: 80 for the two numbers and c0 for the
  // record.
  std::unique_ptr<big::Int> noBig;
  std::unique_ptr<Empty> noRec;
  std::unique_ptr<std::uint64_t> noNum;
  common::Address addr = common::HexToAddress("0x00000000000000000000000000000000000000ff");
  common::Hash hash;
  const common::Address* noAddr = nullptr;
  struct Case {
    std::string got, want;
  };
  // The strings in got are computed while this vector is built, so the loop below just compares.
  // Headers count bytes, not elements: the five strings of the row starting c8 take 1 + 1 + 1 + 2
  // + 3 = 8 bytes. In the row starting f83a, a 56-byte string with its two-byte header makes a
  // payload of 58, or 0x3a.
  std::vector<Case> cases = {
      {Enc(false), "80"},
      {Enc(true), "01"},
      {Enc(std::uint8_t{0}), "80"},
      {Enc(std::uint16_t{0x400}), "820400"},
      {Enc(std::string("dog")), "83646f67"},
      {Enc(std::string()), "80"},
      {Enc(std::vector<std::string>{"cat", "dog"}), "c88363617483646f67"},
      {Enc(std::vector<std::string>{"", "a", "\x80"}), "c480618180"},
      {Enc(std::vector<Bytes>{{}, {0x00}, {0x7f}, {0x80}, {0x01, 0x02}}), "c88000" "7f8180820102"},
      {Enc(std::vector<Bytes>{Bytes(56, 0xaa)}), "f83ab838" + Rep("aa", 56)},
      {Enc(std::array<std::string, 2>{"", "dog"}), "c58083646f67"},
      {Enc(WithStringTail{1, {{0x05}, {}, {0x81, 0x82}}}), "c601058082" "8182"},
      {Enc(WithStringTail{1, {}}), "c101"},
      {Enc(std::vector<std::uint64_t>{}), "c0"},
      {Enc(std::vector<std::vector<std::uint64_t>>{{}, {}}), "c2c0c0"},
      {Enc(two64), "89010000000000000000"},
      {Enc(noBig), "80"},
      {Enc(std::make_unique<big::Int>(1024)), "820400"},
      {Enc(big::Uint256(0)), "80"},
      {Enc(std::optional<big::Uint256>()), "80"},
      {Enc(noRec), "c0"},
      {Enc(noNum), "80"},
      {Enc(Two{1, 2}), "c20102"},
      {Enc(ThreeOpt{1, 2, nullptr}), "c20102"},
      {Enc(ThreeOpt{1, 2, std::make_unique<std::uint64_t>(3)}), "c3010203"},
      {Enc(ThreeOpt{0, 0, nullptr}), "c28080"},
      {Enc(WithTail{1, {5, 6}}), "c3010506"},
      {Enc(WithTail{1, {}}), "c101"},
      {Enc(std::array<std::uint8_t, 4>{}), "8400000000"},
      {Enc(std::array<std::uint8_t, 1>{0x80}), "8180"},
      {Enc(std::array<std::uint8_t, 1>{0x7f}), "7f"},
      {Enc(std::array<std::uint8_t, 0>{}), "80"},
      {Enc(std::array<std::uint64_t, 2>{1, 2}), "c20102"},
      {Enc(addr), "94" + Rep("00", 19) + "ff"},
      {Enc(hash), "a0" + Rep("00", 32)},
      {Enc(noAddr), "80"},
      {Enc(&addr), "94" + Rep("00", 19) + "ff"},
      {Enc(Bytes{}), "80"},
      {Enc(Bytes{0x01}), "01"},
      {Enc(RawValue(Unhex("c3010203"))), "c3010203"},
      {Enc(std::vector<RawValue>{RawValue(Unhex("01")), RawValue(Unhex("c0"))}), "c201c0"},
      {Enc(Any()), "c0"},
      {Enc(Any(std::uint64_t{7})), "07"},
      {Enc(std::vector<Any>{std::uint64_t{9}, noAddr, Bytes{}}), "c3098080"},
      {Enc(NilFields{}), "c6c080c080" "80" "80"},
      {Enc(Hooked{5}), "c20506"},
      {Enc(std::vector<Hooked>{{1}, {3}}), "c6c20102c20304"},
      {Enc(MutHooked{}), "836d7574"},
      {Enc(std::vector<MutHooked>(1)), "c4836d7574"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(Encode, Errors) {
  EXPECT_EQ(Enc(big::Int(-1)), "error: rlp: cannot encode negative big.Int");
  EXPECT_EQ(Enc(std::make_unique<big::Int>(-1)), "error: rlp: cannot encode negative big.Int");
  EXPECT_EQ(Enc(std::int64_t{1}), "error: rlp: type int64 is not RLP-serializable");
  // The vector is empty, so the element type alone causes the error, not a value.
  EXPECT_EQ(Enc(std::vector<double>{}), "error: rlp: type float64 is not RLP-serializable");
  EXPECT_EQ(Enc(Signed{}), "error: rlp: type int64 is not RLP-serializable (struct field rlp.Signed.Bad)");
  // Twice: the error comes from the cache.
  EXPECT_EQ(Enc(Signed{}), "error: rlp: type int64 is not RLP-serializable (struct field rlp.Signed.Bad)");
  // The same hook succeeds when called through Enc directly; inside an Any the value cannot be
  // referenced, and encoding fails instead of skipping the hook.
  EXPECT_EQ(Enc(Any(MutHooked{})), "error: rlp: unaddressable value of type rlp.MutHooked, EncodeRLP is pointer method");
}

// A hook that encodes into the running buffer with Encode.
struct Outer {
  Two inner{7, 8};
  Error EncodeRLP(Writer& w) const {
    // Fails the encoding if the hook is handed anything but an encode buffer, so the expected hex
    // also proves that the hook wrote in place.
    if (!w.AsEncBuffer()) return errors::New("not in place");
    return Encode(w, std::vector<Two>{inner, inner});
  }
};

struct Chain {
  std::uint64_t V = 0;
  std::unique_ptr<Chain> Next;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Chain, V), ZELO_RLP_FIELD(Chain, Next, "nil")}; }
};

// A chain of n records, built and taken apart without recursion.
struct ChainOf {
  std::unique_ptr<Chain> head;
  explicit ChainOf(std::size_t n) {
    // Each round makes the chain so far the Next of a new record, so the head ends with V = n - 1
    // and the innermost record has V = 0.
    for (std::size_t i = 0; i < n; ++i) head = std::make_unique<Chain>(Chain{i, std::move(head)});
  }
  // Assigning from head->Next detaches the rest before the old head is destroyed, so one record
  // goes per round. Default destruction would recurse once per record, which for the chain of
  // 100000 could exhaust the stack.
  ~ChainOf() {
    while (head) head = std::move(head->Next);
  }
};

TEST(Encode, NestingDepth) {
  // As deep as decoding accepts, and no deeper: each record is one list.
  struct Case {
    std::size_t depth;
    bool ok;
  };
  // Maps success to an empty Error, so both outcomes can be compared with EXPECT_EQ.
  auto errOf = [](const Result<Bytes>& r) { return r ? Error{} : r.error(); };
  // 1024 records pass, although the null Next of the last one still adds a c0 inside them: that
  // empty value does not count as an open list. The longest chain must end in the same error and
  // not in a stack overflow.
  for (Case c : {Case{1024, true}, Case{1025, false}, Case{100000, false}}) {
    ChainOf chain(c.depth);
    EXPECT_EQ(errOf(EncodeToBytes(chain.head)), c.ok ? Error{} : ErrEncodeTooDeep) << c.depth;
  }
  // Sequences count as lists too, also a list of strings at the bottom, and an
  // error partway leaves the buffer fit for the next encoding.
  Any nested = std::vector<Any>{};
  // The empty list at the centre counts as well: 1 + 1023 = 1024 lists, exactly the limit, and the
  // extra vector two lines down makes 1025.
  for (int i = 0; i < 1023; ++i) nested = std::vector<Any>{nested};
  EXPECT_TRUE(EncodeToBytes(nested));
  EXPECT_FALSE(EncodeToBytes(std::vector<Any>{nested}));
  Any strings = std::vector<std::string>{"a"};
  for (int i = 0; i < 1023; ++i) strings = std::vector<Any>{strings};
  EXPECT_EQ(errOf(EncodeToBytes(strings)), Error{});
  EXPECT_EQ(errOf(EncodeToBytes(std::vector<Any>{strings})), ErrEncodeTooDeep);
  EXPECT_EQ(Enc(std::vector<Outer>(1)), "c7c6c20708c20708");
}

TEST(Encode, HookWritesInPlace) {
  EXPECT_EQ(Enc(std::vector<Outer>(1)), "c7c6c20708c20708");
  Bytes out;
  BytesWriter bw(out);
  // bw is no encode buffer, yet the hook must still be handed one: Encode collects the output
  // first and then passes it to bw.
  EXPECT_FALSE(Encode(bw, std::vector<Outer>(1)));
  EXPECT_EQ(base::Hex(out), "c7c6c20708c20708");
}

TEST(Encode, ConcurrentFirstUse) {
  // The type is local to this test, so no other test can have put its type information in the
  // cache before the threads start.
  struct Fresh {
    std::uint64_t X = 3;
    std::vector<std::string> Y{"a"};
    static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Fresh, X), ZELO_RLP_FIELD(Fresh, Y)}; }
  };
  std::vector<std::thread> threads;
  // Both vectors get their full size up front and each thread writes its own slot, so no lock is
  // needed. The join below must come before the slots are read.
  std::vector<const typeinfo*> seen(8);
  std::vector<std::string> outs(8);
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      seen[i] = cachedInfo(typeOf<Fresh>());
      outs[i] = Enc(Fresh{});
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    // Equal pointers show that all threads got the same cached entry, whichever of them came
    // first.
    EXPECT_EQ(seen[i], seen[0]);
    // X is 03 and Y is c161, a list with the single byte "a", so the payload has three bytes.
    EXPECT_EQ(outs[i], "c303c161");
  }
}

}  // namespace
}  // namespace zelo::rlp
