/*
 * Pins the containers' byte form to literal hex, then checks reading, copying and failure against
 * it. Encode sends a container through WriteTo and MarshalBinary and requires the same bytes and
 * size from both. The failure tests compare whole error messages, because the chain of contexts
 * shows which layer stopped. Two writers that run out of room, Failing and Stuck, drive the write
 * errors.
 */
#include "lattice/utils/structs/structs.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::structs {
namespace {

using testutil::Unhex;

// A destination that accepts `budget` bytes and then fails.
struct Failing : buffer::Destination {
  std::size_t budget;
  Bytes got;
  explicit Failing(std::size_t b) : budget(b) {}
  buffer::IoResult Write(ByteView p) override {
    // A write that crosses the limit stores the part that fits and reports that length with the
    // error: budget 3 and 8 bytes give n = 3.
    std::size_t n = std::min(budget, p.size());
    got.insert(got.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    budget -= n;
    if (n < p.size()) return {static_cast<std::int64_t>(n), errors::New("disk full")};
    return {static_cast<std::int64_t>(n), {}};
  }
};

// Returns the byte form after checking that the reported count, BinarySize and the bytes written
// agree.
template <class C>
Bytes Encode(const C& c) {
  Bytes out;
  buffer::Appender app(out);
  buffer::IoResult r = c.WriteTo(app);  // a plain destination: wrapped once
  EXPECT_FALSE(r.err);
  EXPECT_EQ(static_cast<std::size_t>(r.n), out.size());
  EXPECT_EQ(c.BinarySize(), out.size());
  auto marshalled = c.MarshalBinary();
  EXPECT_TRUE(marshalled.has_value());
  if (marshalled) {
    EXPECT_EQ(*marshalled, out);
  }
  return out;
}

TEST(Structs, ByteLayouts) {
  EXPECT_EQ(Encode(Vector<std::uint64_t>{1, 2}),
            Unhex("0200000000000000 0100000000000000 0200000000000000"));
  EXPECT_EQ(Encode(Vector<std::uint64_t>{}), Bytes(8, 0));
  EXPECT_EQ(Encode(Matrix<std::uint64_t>{}), Bytes(8, 0));
  // Row count 2, then a row of count 1 holding 5, then an empty row that is only its zero count.
  EXPECT_EQ(Encode(Matrix<std::uint64_t>{{5}, {}}),
            Unhex("0200000000000000 0100000000000000 0500000000000000 0000000000000000"));
  EXPECT_EQ(Encode(Vector<std::int16_t>{-1, 2}), Unhex("0200000000000000 ffff 0200"));
  EXPECT_EQ(Encode(Vector<float>{1.0f}), Unhex("0100000000000000 0000803f"));
  EXPECT_EQ(Encode(Vector<std::int8_t>{-128, 1}), Unhex("0200000000000000 80 01"));
  // Long enough to cross the 4096-byte buffer of the wrapping writer.
  Vector<std::uint64_t> big(1000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = i;
  Bytes out = Encode(big);
  // 8 bytes of count plus 1000 words of 8; the last word is 999, or 0x3e7.
  ASSERT_EQ(out.size(), 8008u);
  EXPECT_EQ(Bytes(out.begin() + 8000, out.end()), Unhex("e703000000000000"));
}

TEST(Structs, RoundTrips) {
  Matrix<std::uint32_t> m{{1, 2, 3}, {}, {0xffffffff}};
  auto bytes = m.MarshalBinary();
  ASSERT_TRUE(bytes);
  bytes->insert(bytes->end(), {9, 9, 9});  // trailing bytes are ignored
  Matrix<std::uint32_t> back;
  EXPECT_FALSE(back.UnmarshalBinary(*bytes));
  EXPECT_TRUE(back.Equal(m));

  Vector<double> v{0.5, -3.25};
  Vector<double> w;
  EXPECT_FALSE(w.UnmarshalBinary(*v.MarshalBinary()));
  EXPECT_TRUE(w.Equal(v));
}

TEST(Structs, ReadFailures) {
  Vector<std::uint64_t> v;
  // One byte short of the count word, so the error names the count and not the elements.
  Error err = v.UnmarshalBinary(Bytes(7, 0));
  EXPECT_EQ(err.Message(), "buffer.ReadAsUint64[int]: EOF");
  EXPECT_TRUE(errors::Is(err, errors::ErrEOF));

  // The count promises three words but only two follow.
  err = v.UnmarshalBinary(Unhex("0300000000000000 0100000000000000 0200000000000000"));
  EXPECT_EQ(err.Message(), "buffer.ReadAsUint64Slice[uint64]: EOF");
  EXPECT_TRUE(errors::Is(err, errors::ErrEOF));

  Matrix<std::uint16_t> m;
  // One row announces two 16-bit elements and supplies one. The row's own error gains the Matrix's
  // context in front.
  err = m.UnmarshalBinary(Unhex("0100000000000000 0200000000000000 0100"));
  EXPECT_EQ(err.Message(), "structs.Vector[uint16].ReadFrom: buffer.ReadAsUint16Slice[uint16]: EOF");
}

// A count that the input cannot fill is an error, not an allocation of that size.
TEST(Structs, HugeCountsDoNotAllocateUpFront) {
  Vector<std::uint64_t> v;
  Error err = v.UnmarshalBinary(Unhex("ffffffffffffff0f 2a00000000000000"));
  EXPECT_TRUE(errors::Is(err, errors::ErrEOF));
  // The first chunk makes room for 1024 elements, but only 8 bytes arrive, so the vector shrinks
  // to the one element read and keeps that capacity.
  ASSERT_GE(v.size(), 1u);
  EXPECT_EQ(v[0], 42u);
  EXPECT_LE(v.capacity(), 1024u);

  Matrix<std::uint8_t> m;
  err = m.UnmarshalBinary(Unhex("ffffffffffffffff 0000000000000000"));
  EXPECT_TRUE(errors::Is(err, errors::ErrEOF));
  // The first row is read as empty; the second is appended before its missing count is noticed,
  // hence up to two rows.
  EXPECT_LE(m.size(), 2u);
}

TEST(Structs, ReadFromKeepsLargerStorage) {
  Vector<std::uint64_t> v(10, 7);
  const std::uint64_t* storage = v.data();
  // A count of 2 fits the capacity already held, so the read resizes in place and does not
  // reallocate.
  EXPECT_FALSE(v.UnmarshalBinary(*Vector<std::uint64_t>{4, 5}.MarshalBinary()));
  EXPECT_EQ(v.data(), storage);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_TRUE(v.Equal(Vector<std::uint64_t>{4, 5}));
}

TEST(Structs, EqualityAndDeepCopy) {
  EXPECT_FALSE((Vector<std::uint64_t>{1, 2}).Equal(Vector<std::uint64_t>{1, 2, 3}));
  EXPECT_FALSE((Matrix<std::uint64_t>{{1}}).Equal(Matrix<std::uint64_t>{{1}, {}}));
  EXPECT_FALSE((Matrix<std::uint64_t>{{1}, {2}}).Equal(Matrix<std::uint64_t>{{1}, {3}}));
  EXPECT_TRUE((Matrix<std::uint64_t>{{1}, {}}).Equal(Matrix<std::uint64_t>{{1}, {}}));

  Matrix<std::uint64_t> m{{1, 2}, {3}};
  Matrix<std::uint64_t> c = m.CopyNew();
  // Writing through the copy must leave the source row alone, which a copy sharing row storage
  // would not.
  c[1][0] = 99;
  EXPECT_EQ(m[1][0], 3u);
  EXPECT_NE(c[0].data(), m[0].data());
}

// Errors of the destination come back wrapped in the container's context, with the
// count of bytes that reached it.
TEST(Structs, WriteErrorChain) {
  Matrix<std::uint64_t> m{{1, 2}, {3, 4}};
  Failing dst(0);
  buffer::IoResult r = m.WriteTo(dst);  // every row ends with a flush: the first one fails
  // The flush error leaves the row without a context of its own, so only the Matrix's wrapping
  // appears.
  EXPECT_EQ(r.err.Message(), "structs.Vector[uint64].WriteTo: disk full");

  // A Writer with room for 40 bytes that cannot flush: the second row's words fail.
  struct Stuck : buffer::Writer {
    buffer::Buffer inner{40};
    buffer::IoResult Write(ByteView p) override { return inner.Write(p); }
    std::size_t Available() const override { return inner.Available(); }
    std::span<std::uint8_t> AvailableBuffer() override { return inner.AvailableBuffer(); }
    // Succeeds while space remains, so the flush that ends the first row passes with 32 of 40
    // bytes used.
    Error Flush() override { return Available() ? Error() : errors::New("cannot flush"); }
  } stuck;
  r = m.WriteTo(stuck);
  EXPECT_EQ(r.err.Message(), "structs.Vector[uint64].WriteTo: buffer.WriteAsUint64Slice[uint64]: cannot flush");
  // Matrix count 8, first row 24 and second row's count 8 fill the 40 bytes exactly.
  EXPECT_EQ(r.n, 40);
}

}  // namespace
}  // namespace zelo::structs
