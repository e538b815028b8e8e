/*
 * Pins down the byte layout, the error reporting and the buffering of the codec layer. Buffer is
 * tested directly on small arrays with hand-written hex. The buffered types run over two helpers:
 * Recorder keeps the boundaries between the writes it gets, and Trickle delivers input in small
 * pieces, so the tests can see when a flush happens and whether elements split across reads are
 * put back together. Many checks look at the count as well as the error, since a failed call can
 * still report bytes.
 */
#include "lattice/utils/buffer/buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "testutil/testutil.h"

namespace zelo::buffer {
namespace {

using testutil::Unhex;

// A destination that records each Write it receives.
struct Recorder : Destination {
  std::vector<Bytes> writes;
  IoResult Write(ByteView p) override {
    // One entry per call, so a test can tell a single flush from several.
    writes.emplace_back(p.begin(), p.end());
    return {static_cast<std::int64_t>(p.size()), {}};
  }
};

// A source that hands out its bytes at most `chunk` at a time.
struct Trickle : Source {
  Bytes data;
  std::size_t chunk, pos = 0;
  Trickle(Bytes d, std::size_t c) : data(std::move(d)), chunk(c) {}
  IoResult Read(std::span<std::uint8_t> p) override {
    std::size_t n = std::min({p.size(), chunk, data.size() - pos});
    // End of input is reported only by a call that delivers nothing, never together with the last
    // bytes.
    if (n == 0) return {0, errors::ErrEOF};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, p.begin());
    pos += n;
    return {static_cast<std::int64_t>(n), {}};
  }
};

// Bytes() returns the whole array, written or not, so the expected length is passed in.
Bytes Written(const Buffer& b, std::size_t n) { return Bytes(b.Bytes().begin(), b.Bytes().begin() + static_cast<std::ptrdiff_t>(n)); }

TEST(Buffer, WordsAreLittleEndian) {
  Buffer b(8);
  IoResult r = WriteUint64(b, 0x0102030405060708);
  EXPECT_EQ(r.n, 8);
  EXPECT_FALSE(r.err);
  // The lowest byte, 08, comes first.
  EXPECT_EQ(Written(b, 8), Unhex("0807060504030201"));

  Buffer s(16);
  const std::uint16_t u16[] = {1, 0x0203};
  EXPECT_EQ(WriteUint16Slice<std::uint16_t>(s, u16).n, 4);
  const std::int32_t i32[] = {-2};
  EXPECT_EQ(WriteUint32Slice<std::int32_t>(s, i32).n, 4);
  const double f64[] = {1.0};
  EXPECT_EQ(WriteUint64Slice<double>(s, f64).n, 8);
  // 0x0203 becomes 03 02, -2 is stored in two's complement as fe ff ff ff, and 1.0 as its IEEE 754
  // bits with the 3f byte last.
  EXPECT_EQ(Written(s, 16), Unhex("01000302 feffffff 000000000000f03f"));
}

TEST(Buffer, WriteIsAllOrNothing) {
  Buffer b(16);
  ASSERT_FALSE(b.Write(Bytes(8, 1)).err);
  // Nine bytes do not fit in the eight that are free, so none of them may be stored.
  IoResult r = b.Write(Bytes(9, 2));
  EXPECT_EQ(r.n, 0);
  EXPECT_TRUE(errors::Is(r.err, ErrBufferTooSmall));
  EXPECT_EQ(r.err.Message(), "buffer too small");
  EXPECT_EQ(b.Available(), 8u);
  EXPECT_FALSE(b.Write(Bytes(8, 3)).err);
  EXPECT_EQ(b.Available(), 0u);
  // The second run starts right after the first: the rejected 02 bytes left no trace and did not
  // move the write position.
  EXPECT_EQ(Written(b, 16), Unhex("0101010101010101 0303030303030303"));
}

TEST(Buffer, ReadPeekDiscard) {
  Bytes data = Unhex("0102030405");
  Buffer b{ByteView(data)};
  std::uint64_t word = 7;
  IoResult r = ReadUint64(b, &word);  // 5 bytes left: nothing consumed
  // The count is the size of the peeked view, not a number of consumed bytes, as the unchanged
  // Size() below confirms.
  EXPECT_EQ(r.n, 5);
  EXPECT_TRUE(errors::Is(r.err, errors::ErrEOF));
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(b.Size(), 5u);
  EXPECT_EQ(ReadUint64(b, nullptr).err.Message(), "cannot ReadUint64: c is nil");

  std::uint8_t four[4];
  EXPECT_EQ(b.Discard(1).n, 1);
  r = b.Read(four);  // exactly the 4 bytes left
  EXPECT_EQ(r.n, 4);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(Bytes(four, four + 4), Unhex("02030405"));
  // The previous read was met in full and gave no error, so the end of the data shows up only now.
  r = b.Read(four);
  EXPECT_EQ(r.n, 0);
  EXPECT_TRUE(errors::Is(r.err, errors::ErrEOF));

  // Reset rewinds the read position, which makes all five bytes readable again.
  b.Reset();
  PeekResult peek = b.Peek(6);
  EXPECT_EQ(peek.view.size(), 5u);
  EXPECT_TRUE(errors::Is(peek.err, errors::ErrEOF));
  // A Discard that asks for too much still skips what is there, unlike ReadUint64 above, which
  // leaves the bytes in place.
  r = b.Discard(6);
  EXPECT_EQ(r.n, 5);
  EXPECT_TRUE(errors::Is(r.err, errors::ErrEOF));
  EXPECT_EQ(b.Size(), 0u);
}

TEST(Buffer, SliceReaders) {
  Bytes twelve = Unhex("0100000000000000 02000000");
  Buffer b{ByteView(twelve)};
  std::uint64_t words[2] = {9, 9};
  // The first pass peeks all 12 bytes, decodes 12 / 8 = 1 word and discards the whole view,
  // including the 4 bytes left over. The second pass finds nothing and returns ErrEOF, so the
  // count is 12 and not 8.
  IoResult r = ReadUint64Slice<std::uint64_t>(b, words);
  EXPECT_EQ(words[0], 1u);  // the first word is decoded...
  EXPECT_EQ(words[1], 9u);  // ...the partial second one never is
  EXPECT_EQ(r.n, 12);
  EXPECT_TRUE(errors::Is(r.err, errors::ErrEOF));
  EXPECT_EQ(b.Size(), 0u);

  std::uint16_t none[1];
  // With no elements to fill the reader is not touched, so even a drained buffer gives no ErrEOF.
  r = ReadUint16Slice<std::uint16_t>(b, std::span(none, 0));
  EXPECT_EQ(r.n, 0);
  EXPECT_FALSE(r.err);

  Bytes mixed = Unhex("01000302 feffffff 000000000000f03f 80");
  Buffer m{ByteView(mixed)};
  std::uint16_t u16[2];
  std::int32_t i32[1];
  double f64[1];
  std::int8_t i8[1];
  // The reads must follow the layout of the 17 bytes: two 16-bit values, one 32-bit, one 64-bit
  // and a single byte.
  EXPECT_FALSE(ReadUint16Slice<std::uint16_t>(m, u16).err);
  EXPECT_FALSE(ReadUint32Slice<std::int32_t>(m, i32).err);
  EXPECT_FALSE(ReadUint64Slice<double>(m, f64).err);
  EXPECT_FALSE(ReadAsUint8Slice<std::int8_t>(m, i8).err);
  EXPECT_EQ(u16[0], 1);
  EXPECT_EQ(u16[1], 0x0203);
  EXPECT_EQ(i32[0], -2);
  EXPECT_EQ(f64[0], 1.0);
  EXPECT_EQ(i8[0], -128);
  r = ReadAsUint8Slice<std::int8_t>(m, i8);
  EXPECT_EQ(r.n, 0);
  EXPECT_TRUE(errors::Is(r.err, errors::ErrEOF));
}

// Long arrays travel in runs of whole elements as large as the free space, with a
// flush between runs; the bytes equal one write of the whole array.
TEST(Buffer, SliceWriterFlushesBetweenRuns) {
  Recorder rec;
  BufferedWriter w(rec, 16);
  const std::uint64_t words[] = {1, 2, 3};
  // The 16-byte buffer takes 16 / 8 = 2 words at a time. A flush follows a run only while elements
  // remain, so the last run stays buffered.
  IoResult r = WriteUint64Slice<std::uint64_t>(w, words);
  EXPECT_EQ(r.n, 24);
  EXPECT_FALSE(r.err);
  ASSERT_EQ(rec.writes.size(), 1u);  // two words, then a flush
  EXPECT_EQ(rec.writes[0], Unhex("0100000000000000 0200000000000000"));
  EXPECT_EQ(w.Buffered(), 8u);  // the third waits for the next flush
  EXPECT_FALSE(w.Flush());
  EXPECT_EQ(rec.writes[1], Unhex("0300000000000000"));

  // Uneven room: 10 bytes of buffer take one word, then 2 bytes are left over.
  Recorder rec2;
  BufferedWriter w2(rec2, 10);
  const std::uint32_t small[] = {0xa1a2a3a4, 0xb1b2b3b4, 0xc1c2c3c4};
  ASSERT_FALSE(w2.Write(Unhex("ff")).err);
  // With ff buffered 9 bytes are free, which holds 9 / 4 = 2 words. That flush sends 9 bytes, and
  // the third word then goes into the empty buffer.
  EXPECT_EQ(WriteUint32Slice<std::uint32_t>(w2, small).n, 12);
  ASSERT_FALSE(w2.Flush());
  Bytes all;
  // Joining the writes leaves the flush boundaries out of the comparison, so only the order and
  // content of the bytes count.
  for (auto& wr : rec2.writes) all.insert(all.end(), wr.begin(), wr.end());
  EXPECT_EQ(all, Unhex("ff a4a3a2a1 b4b3b2b1 c4c3c2c1"));
}

TEST(Buffer, NoRoomEvenAfterFlush) {
  struct Case {
    // Room left before the call, in each case one byte less than a single element needs.
    std::size_t free;
    std::function<IoResult(Writer&)> write;
    const char* message;
  };
  const std::uint8_t u8[] = {1};
  const std::uint16_t u16[] = {1};
  const std::uint32_t u32[] = {1};
  const std::uint64_t u64[] = {1};
  const Case cases[] = {
      {0, [&](Writer& w) { return WriteUint8Slice<std::uint8_t>(w, u8); },
       "cannot WriteUint8Slice: available buffer/2 is zero even after flush"},
      {1, [&](Writer& w) { return WriteUint16Slice<std::uint16_t>(w, u16); },
       "cannot WriteUint16Slice: available buffer/2 is zero even after flush"},
      {3, [&](Writer& w) { return WriteUint32Slice<std::uint32_t>(w, u32); },
       "cannot WriteUint32Slice: available buffer/4 is zero even after flush"},
      {7, [&](Writer& w) { return WriteUint64(w, 1); },
       "cannot WriteUint64: available buffer/8 is zero even after flush"},
      {7, [&](Writer& w) { return WriteUint64Slice<std::uint64_t>(w, u64); },
       "cannot WriteUint64Slice: available buffer/8 is zero even after flush"},
  };
  for (const Case& c : cases) {
    // Flush on a Buffer succeeds without freeing anything, which leads each writer to its own
    // no-room error.
    Buffer b(16);
    ASSERT_FALSE(b.Write(Bytes(16 - c.free, 0xee)).err);
    IoResult r = c.write(b);
    EXPECT_EQ(r.n, 0);
    EXPECT_EQ(r.err.Message(), c.message);
    EXPECT_EQ(b.Available(), c.free);  // nothing written
  }
}

TEST(Buffer, BufferedReaderOverATrickle) {
  Bytes data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<std::uint8_t>(i));
  Trickle src(data, 3);
  // Pieces of 3 bytes never line up with 8-byte words, so Peek has to fill repeatedly. Each pass
  // gathers a full 16-byte buffer and decodes two words, which makes six passes for the 96 bytes.
  BufferedReader r(src, 16);
  std::uint64_t words[12];
  IoResult got = ReadUint64Slice<std::uint64_t>(r, words);
  EXPECT_EQ(got.n, 96);
  EXPECT_FALSE(got.err);
  for (int i = 0; i < 12; ++i) {
    std::uint64_t want = 0;
    // Word i covers bytes 8i to 8i + 7, lowest first, so word 0 is 0x0706050403020100.
    for (int b = 7; b >= 0; --b) want = want << 8 | static_cast<std::uint64_t>(8 * i + b);
    ASSERT_EQ(words[i], want);
  }
  std::uint64_t last = 0;
  // The remaining bytes arrive as 3 and then 1, after which the source reports its end and Peek
  // returns the short view.
  got = ReadUint64(r, &last);
  EXPECT_EQ(got.n, 4);  // only 4 bytes remain
  EXPECT_TRUE(errors::Is(got.err, errors::ErrEOF));
}

}  // namespace
}  // namespace zelo::buffer
