/*
 * Exercises the encode buffer at three levels: the raw write methods, whole encodings sent to a
 * failing writer, and the EncoderBuffer handle used by hand-written encoders. The recurring point
 * is that list headers stay outside the item bytes until output, so size(), makeBytes() and
 * writeTo() must agree on where they go. Lists are opened with an index and closed with it, inner
 * ones before the outer one, since closing a list adds its header to the size of those around it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/encodetest.h"
#include "chainapi/rlp/rlp.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

using testutil::Unhex;

TEST(EncBuffer, Primitives) {
  struct Case {
    std::function<void(encBuffer&)> write;
    std::string want;
  };
  Bytes b56(56, 0xaa), b1024(1024, 0xbb);
  big::Int two64 = big::BigPow(2, 64), two64m1 = two64 - 1;
  // The top bit makes the value fill all 32 bytes, so its header is a0 (0x80 + 32) and its first
  // byte 80.
  big::Uint256 two255 = big::Uint256(1) << 255;
  std::vector<Case> cases = {
      {[](encBuffer& w) { w.writeUint64(0); }, "80"},
      {[](encBuffer& w) { w.writeUint64(127); }, "7f"},
      {[](encBuffer& w) { w.writeUint64(128); }, "8180"},
      {[](encBuffer& w) { w.writeUint64(256); }, "820100"},
      {[](encBuffer& w) { w.writeUint64(UINT64_MAX); }, "88ffffffffffffffff"},
      {[](encBuffer& w) { w.writeBytes({}); }, "80"},
      {[](encBuffer& w) { w.writeBytes(Unhex("00")); }, "00"},
      {[](encBuffer& w) { w.writeBytes(Unhex("80")); }, "8180"},
      {[&](encBuffer& w) { w.writeBytes(b56); }, "b838" + Rep("aa", 56)},
      {[&](encBuffer& w) { w.writeBytes(b1024); }, "b90400" + Rep("bb", 1024)},
      {[&](encBuffer& w) { w.writeBigInt(two64); }, "89010000000000000000"},
      {[&](encBuffer& w) { w.writeBigInt(two64m1); }, "88ffffffffffffffff"},
      {[&](encBuffer& w) { w.writeBigInt(big::Int(-5)); }, "05"},
      {[&](encBuffer& w) { w.writeUint256(two255); }, "a080" + Rep("00", 31)},
      {[&](encBuffer& w) { w.writeUint256(big::Uint256(1) << 64); }, "89010000000000000000"},
      {[&](encBuffer& w) { w.writeUint256(0); }, "80"},
      {[&](encBuffer& w) { w.writeBool(true), w.writeBool(false); }, "0180"},
      {[](encBuffer& w) { w.listEnd(w.list()); }, "c0"},
      {[](encBuffer& w) {
         // The largest payload with a one-byte list header: 54 bytes plus their own header b6 make
         // 55, and 0xc0 + 55 is f7.
         auto l = w.list();
         w.writeBytes(Bytes(54, 1));
         w.listEnd(l);
       },
       "f7b6" + Rep("01", 54)},
      {[](encBuffer& w) {
         // One byte more makes the payload 56, which needs the long form: f8, then the size 38.
         auto l = w.list();
         w.writeBytes(Bytes(55, 1));
         w.listEnd(l);
       },
       "f838b7" + Rep("01", 55)},
      {[](encBuffer& w) {
         // [ [], [[]] ]
         auto a = w.list();
         // No item bytes are written here, so every size comes from headers: the first empty list
         // adds 1, b and its inner list add 2, and closing a finds a payload of 3, hence c3.
         w.listEnd(w.list());
         auto b = w.list();
         w.listEnd(w.list());
         w.listEnd(b);
         w.listEnd(a);
       },
       "c3c0c1c0"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    pooledEncBuffer w;
    cases[i].write(*w);
    Bytes out = w->makeBytes();
    EXPECT_EQ(base::Hex(out), cases[i].want) << "case " << i;
    // size() already counts the list headers, although they are not stored among the item bytes.
    EXPECT_EQ(out.size(), w->size());
    Bytes streamed;
    BytesWriter bw(streamed);
    EXPECT_FALSE(w->writeTo(bw));
    EXPECT_EQ(streamed, out) << "case " << i;
  }
}

TEST(EncBuffer, HeaderArithmetic) {
  // Zero counts as one byte here, whereas writeUint64 encodes the value 0 as the bare header 80.
  EXPECT_EQ(intsize(0), 1);
  EXPECT_EQ(intsize(255), 1);
  EXPECT_EQ(intsize(256), 2);
  EXPECT_EQ(intsize(UINT64_MAX), 8);
  EXPECT_EQ(headsize(55), 1);
  EXPECT_EQ(headsize(56), 2);
  EXPECT_EQ(ListSize(0), 1u);
  EXPECT_EQ(ListSize(56), 58u);
  // 1024 needs two length bytes, so the header takes 3 and the total is 1027.
  EXPECT_EQ(ListSize(1024), 1027u);
  std::uint8_t buf[9];
  EXPECT_EQ(puthead(buf, 0x80, 0xb7, 1024), 3);
  EXPECT_EQ(base::Hex(ByteView(buf, 3)), "b90400");
}

// A writer that fails on its second write.
struct FailSecond : Writer {
  int writes = 0;
  Bytes got;
  Error fail = errors::New("disk full");
  Error Write(ByteView b) override {
    // The refused piece is not added to got, and a third call would succeed. That got ends as c4
    // alone therefore shows that output stopped at the first error.
    if (++writes == 2) return fail;
    got.insert(got.end(), b.begin(), b.end());
    return {};
  }
};

struct Pair {
  std::uint64_t A = 0;
  std::vector<std::uint64_t> B;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Pair, A), ZELO_RLP_FIELD(Pair, B)}; }
};

TEST(Encode, WriterErrors) {
  FailSecond w;
  Pair p{1, {2, 3}};
  Error err = Encode(w, p);  // c4 01 c2 02 03: header, 01, header, 02 03
  EXPECT_EQ(err, w.fail);
  EXPECT_EQ(w.got, Unhex("c4"));

  FailSecond none;
  // The value is encoded into the buffer before output begins, so the negative number is found
  // with no bytes sent.
  EXPECT_TRUE(errors::Is(Encode(none, big::Int(-1)), ErrNegativeBigInt));
  EXPECT_EQ(none.writes, 0);  // nothing reaches the writer on an encoding error
}

TEST(EncoderBuffer, FlushAndDerived) {
  Bytes out;
  BytesWriter bw(out);
  auto b = NewEncoderBuffer(&bw);
  auto l = b.List();
  b.WriteUint64(1024);
  {
    // b is itself a Writer backed by an encode buffer, so inner shares that buffer and its list
    // lands inside the open list l.
    auto inner = NewEncoderBuffer(&b);  // derived: writes in place
    auto il = inner.List();
    inner.WriteBytes(Unhex("ff"));
    inner.ListEnd(il);
    EXPECT_FALSE(inner.Flush());
  }
  b.WriteBigInt(big::Int(-1));  // magnitude
  b.ListEnd(l);
  // Flushing inner sent nothing on; bytes reach out when b, which owns the buffer, is flushed. The
  // payload is 820400, c281ff and 01, seven bytes, hence c7.
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(b.Flush());
  EXPECT_EQ(base::Hex(out), "c7820400c281ff01");

  // With no destination Flush succeeds and still gives the pooled buffer back.
  auto none = NewEncoderBuffer(nullptr);
  none.WriteUint64(5);
  EXPECT_FALSE(none.Flush());
}

TEST(EncoderBufferDeathTest, ResetDerived) {
  auto outer = NewEncoderBuffer(nullptr);
  auto derived = NewEncoderBuffer(&outer);
  // The reset ends the process with exit code 2, so it runs in the child process of a death test,
  // and outer is still usable afterwards.
  EXPECT_EXIT(derived.Reset(nullptr), testing::ExitedWithCode(2), "can't Reset derived EncoderBuffer");
  EXPECT_FALSE(outer.Flush());
}

}  // namespace
}  // namespace zelo::rlp
