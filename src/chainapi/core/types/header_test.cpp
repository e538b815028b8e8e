/*
 * Checks how headers, block nonces and withdrawals go to and from RLP and JSON, byte for byte.
 * Small helpers build the fixtures by hand: Base gives the fifteen leading fields, Header_ appends
 * the optional ones and List wraps them. The tests pass such lists to DecodeHeader, look at the
 * fields and the layout tag, then encode again and compare with hand-built bytes and their
 * Keccak-256. A decoded header keeps its input in rawRLP, so tests that change or compare fields
 * clear it first.
 */
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chainapi/core/types/header.h"
#include "chainapi/rlp/rlp.h"
#include "platform/keccak/keccak.h"
#include "testutil/testutil.h"

namespace zelo::types {
namespace {

// A small RLP writer of its own, so that the fixtures do not come from the code
// under test.
// A header byte (short: offset + size; long: offset + 55 + length of the size)
// and the payload.
Bytes Prefixed(std::uint8_t offset, ByteView payload) {
  Bytes out;
  // Sizes up to 55 fit in the header byte. From 56 on, the size follows in big-endian bytes
  // without leading zeros: the base list has 506 payload bytes (0x01fa), so it opens with f9 01
  // fa, where f9 is c0 + 55 + 2.
  if (payload.size() < 56) {
    out.push_back(static_cast<std::uint8_t>(offset + payload.size()));
  } else {
    Bytes len;
    for (std::size_t n = payload.size(); n; n >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(offset + 55 + len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
Bytes Str(ByteView b) {
  // A lone byte below 0x80 is its own encoding: Int(5) is just 05, while Int(200) needs 81 c8.
  if (b.size() == 1 && b[0] < 0x80) return {b[0]};
  return Prefixed(0x80, b);
}
Bytes Int(std::uint64_t v) {
  Bytes b;
  // Zero never enters the loop, so it becomes the empty string 80, the same bytes as kEmpty.
  for (; v; v >>= 8) b.insert(b.begin(), static_cast<std::uint8_t>(v));
  return Str(b);
}
// Fill(32, 0) is a0 and 32 zero bytes, a different item from kEmpty; the layout tests depend on
// that difference.
Bytes Fill(std::size_t n, std::uint8_t v) { return Str(Bytes(n, v)); }
const Bytes kEmpty = {0x80};
Bytes List(const std::vector<Bytes>& items) {
  Bytes payload;
  for (const auto& i : items) payload.insert(payload.end(), i.begin(), i.end());
  return Prefixed(0xc0, payload);
}

// The number is a parameter because number 0 changes which layout is written when no fee is set.
std::vector<Bytes> Base(std::uint64_t number = 5) {
  return {Fill(32, 1), Fill(32, 2), Fill(20, 3), Fill(32, 4), Fill(32, 5), Fill(32, 6), Fill(256, 7), Int(1),
          Int(number), Int(8000000), Int(21000), Int(1700000000), Str(base::AsBytes("zelo")), Fill(32, 9),
          Fill(8, 0x42)};
}
// With n extras the list has 15 + n fields, which is the number in the case names below.
Bytes Header_(const std::vector<Bytes>& extra, std::uint64_t number = 5) {
  auto items = Base(number);
  items.insert(items.end(), extra.begin(), extra.end());
  return List(items);
}

common::Hash Keccak(ByteView b) {
  common::Hash h;
  const auto d = keccak::Keccak256(b);
  std::copy(d.begin(), d.end(), h.bytes.begin());
  return h;
}

Bytes Encode(const Header& h) {
  auto b = rlp::EncodeToBytes(h);
  EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().Message());
  return b ? *b : Bytes{};
}

TEST(HeaderLayouts, DecodeWriteAndHash) {
  // Each hash has its own fill byte, so the first byte of a decoded field tells which item landed
  // there.
  const Bytes H = Fill(32, 0xaa), W = Fill(32, 0xbb), B = Fill(32, 0xcc), R = Fill(32, 0xdd), Z = Fill(32, 0);
  const Bytes fee = Int(25), extGas = Int(7), cost = Int(3), blob = Int(100), excess = Int(200);
  struct Case {
    std::string name;
    std::vector<Bytes> in;       // the fields after the base fields
    RLPFormat tag;
    std::vector<Bytes> written;  // what EncodeRLP writes after the base fields
    std::function<void(const Header&)> check;
  };
  // The two columns of extras differ, for instance, where the input puts the hash before the fee:
  // hdr17ext reads {H, fee} but is written as {fee, H}.
  const Case cases[] = {
      {"hdr15", {}, RLPFormatUnknown, {}, [](const Header& h) { EXPECT_FALSE(h.BaseFee); }},
      {"hdr16", {fee}, RLPFormatUnknown, {fee}, [](const Header& h) { EXPECT_EQ(h.BaseFee, 25); }},
      {"hdr17ext", {H, fee}, RLPFormat17, {fee, H},
       [](const Header& h) { EXPECT_EQ(h.ExtDataHash->bytes[0], 0xaa); }},
      {"hdr17", {fee, kEmpty}, RLPFormat17, {fee, kEmpty}, [](const Header& h) { EXPECT_FALSE(h.ExtDataHash); }},
      {"hdr18ext", {H, fee, extGas}, RLPFormat18, {fee, H, extGas},
       [](const Header& h) { EXPECT_EQ(h.ExtDataGasUsed, 7); }},
      {"hdr18", {fee, kEmpty, extGas}, RLPFormat18, {fee, kEmpty, extGas},
       [](const Header& h) { EXPECT_FALSE(h.ExtDataHash); }},
      {"hdr19ext", {H, fee, extGas, cost}, RLPFormat19Zelo, {fee, H, extGas, cost},
       [](const Header& h) { EXPECT_EQ(h.BlockGasCost, 3); }},
      {"hdr19val", {fee, H, extGas, cost}, RLPFormat19Zelo, {fee, H, extGas, cost},
       [](const Header& h) { EXPECT_TRUE(h.ExtDataHash); }},
      // An empty 17th item: only the nullable order decodes; writing puts 32 zero bytes there.
      {"hdr19", {fee, kEmpty, extGas, cost}, RLPFormat19Ptr, {fee, Z, extGas, cost},
       [](const Header& h) { EXPECT_FALSE(h.ExtDataHash); }},
      {"hdr20", {fee, H, extGas, cost, blob}, RLPFormatUnknown, {fee, H, extGas, cost, blob},
       [](const Header& h) { EXPECT_EQ(h.BlobGasUsed, 100u); }},
      // An Ethereum header fails hdr20 (a hash where a 64-bit number belongs).
      {"hdr20eth", {fee, W, blob, excess, B}, RLPFormatUnknown, {fee, W, blob, excess, B},
       [](const Header& h) {
         // The second extra is the withdrawals root here but the extra data hash in hdr20, though
         // both lists have 20 fields.
         EXPECT_EQ(h.WithdrawalsHash->bytes[0], 0xbb);
         EXPECT_EQ(h.ParentBeaconRoot->bytes[0], 0xcc);
         EXPECT_EQ(h.ExcessBlobGas, 200u);
         EXPECT_FALSE(h.ExtDataHash);
       }},
      {"hdr21", {fee, H, extGas, cost, blob, excess}, RLPFormatUnknown, {fee, H, extGas, cost, blob, excess},
       [](const Header& h) { EXPECT_EQ(h.ExcessBlobGas, 200u); }},
      {"hdr21eth", {fee, W, blob, excess, B, R}, RLPFormatUnknown, {fee, W, blob, excess, B, R},
       [](const Header& h) { EXPECT_EQ(h.RequestsHash->bytes[0], 0xdd); }},
      // Empty blob fields are present zeros.
      {"hdr22", {fee, H, extGas, cost, kEmpty, kEmpty, B}, RLPFormatUnknown, {fee, H, extGas, cost, kEmpty, kEmpty, B},
       [](const Header& h) {
         EXPECT_EQ(h.BlobGasUsed, 0u);
         EXPECT_EQ(h.ExcessBlobGas, 0u);
       }},
      {"hdr23", {fee, kEmpty, extGas, cost, blob, excess, kEmpty, W}, RLPFormatUnknown,
       {fee, kEmpty, extGas, cost, blob, excess, kEmpty, W},
       [](const Header& h) {
         // The same empty string that gave zeros for the blob fields of hdr22 gives an absent hash
         // here.
         EXPECT_FALSE(h.ParentBeaconRoot);
         EXPECT_TRUE(h.WithdrawalsHash);
       }},
      {"hdr24", {fee, H, extGas, cost, blob, excess, B, W, R}, RLPFormatUnknown,
       {fee, H, extGas, cost, blob, excess, B, W, R}, [](const Header& h) { EXPECT_TRUE(h.RequestsHash); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = Header_(c.in);
    auto h = DecodeHeader(in);
    ASSERT_TRUE(h) << h.error().Message();
    EXPECT_EQ(h->rlpFormat, c.tag);
    EXPECT_EQ(h->rawRLP, in);
    // The hash covers the bytes as received, even when they are written back in another order: for
    // hdr17ext it is that of {H, fee}, not of {fee, H}.
    EXPECT_EQ(h->Hash(), Keccak(in));
    EXPECT_EQ(h->ParentHash.bytes[0], 1);
    EXPECT_EQ(h->Bloom.bytes[255], 7);
    EXPECT_EQ(h->Number, 5);
    EXPECT_EQ(h->Nonce.Uint64(), 0x4242424242424242u);
    EXPECT_EQ(std::string(h->Extra.begin(), h->Extra.end()), "zelo");
    c.check(*h);

    // Writing goes by the fields and does not copy rawRLP, which is still set here; the rows with
    // differing columns show it.
    const Bytes written = Encode(*h);
    EXPECT_EQ(written, Header_(c.written));
    // What is written decodes and writes again to the same bytes.
    auto again = DecodeHeader(written);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(Encode(*again), written);
    EXPECT_EQ(again->Hash(), Keccak(written));

    // Built in memory: encode -> decode -> the same hash.
    Header bare = *h;
    // Without the kept bytes and the tag only the fields are left, as in a header that was never
    // decoded. Its encoding is held against its own hash, not against c.written.
    bare.rawRLP.clear();
    bare.rlpFormat = RLPFormatUnknown;
    const Bytes fresh = Encode(bare);
    EXPECT_EQ(bare.Hash(), Keccak(fresh));
    auto back = DecodeHeader(fresh);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Hash(), bare.Hash());
  }
}

TEST(HeaderLayouts, Refusals) {
  auto items = Base();
  items.pop_back();
  EXPECT_EQ(DecodeHeader(List(items)).error().Message(), "unsupported field count: 14");
  // 15 + 10 = 25 fields, one more than the largest layout above, hdr24.
  std::vector<Bytes> ten(10, Int(1));
  EXPECT_EQ(DecodeHeader(Header_(ten)).error().Message(), "unsupported field count: 25");
  EXPECT_TRUE(DecodeHeader(Str(base::AsBytes("abc"))).error().Message().starts_with("count fields: "));
  Bytes truncated = Header_({});
  truncated.pop_back();
  EXPECT_TRUE(DecodeHeader(truncated).error().Message().starts_with("count fields: "));
  // A 17-field list that neither order reads gives the last order's error.
  auto bad = DecodeHeader(Header_({Fill(3, 1), Fill(3, 1)}));
  // Three bytes could pass as a fee but not as a 32-byte hash, and both orders have a hash in one
  // of the two places.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("hdr17"), std::string::npos) << bad.error().Message();
  // Bytes after the list.
  Bytes extra = Header_({});
  extra.push_back(0x01);
  EXPECT_TRUE(errors::Is(DecodeHeader(extra).error(), rlp::ErrMoreThanOneValue));
}

TEST(HeaderLayouts, WritingByFields) {
  auto h = DecodeHeader(Header_({}));
  ASSERT_TRUE(h);
  Header base = *h;
  // The copies below start from this header, so the kept bytes must go before a field changes;
  // they would still describe the old one.
  base.rawRLP.clear();
  const Bytes fee = Int(25), H = Fill(32, 0xaa), R = Fill(32, 0xdd);

  Header x = base;
  x.BaseFee = 25;
  EXPECT_EQ(Encode(x), Header_({fee}));  // default layout, 16 fields
  x.Number = 0;
  EXPECT_EQ(Encode(x), Header_({fee}, 0));  // hdr16
  Header genesis = base;
  // With number 5 and no fee a header is written with 15 fields (the hdr15 row above); number 0
  // makes it 16, with 80 in the fee's place.
  genesis.Number = 0;
  EXPECT_EQ(Encode(genesis), Header_({kEmpty}, 0));  // hdr16 writes its absent fee
  EXPECT_EQ(genesis.Hash(), Keccak(Header_({kEmpty}, 0)));

  Header y = base;
  y.ExtDataHash = common::HexToHash("0x" + std::string(64, 'a'));
  y.RequestsHash = common::HexToHash("0x" + std::string(64, 'd'));
  // A later field brings in the ones before it: RequestsHash is the ninth extra, so there are 15 +
  // 9 = 24 fields, with an empty string for each unset one.
  const Bytes expect24 = Header_({kEmpty, H, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, R});
  EXPECT_EQ(Encode(y), expect24);
  EXPECT_EQ(y.Hash(), Keccak(expect24));
  // Without the extra data hash the writer changes to Ethereum's order, where the requests hash is
  // the sixth extra: 15 + 6 = 21 fields.
  y.ExtDataHash.reset();
  const Bytes expectEth = Header_({kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, R});  // hdrEth, 21 fields
  EXPECT_EQ(Encode(y), expectEth);
  EXPECT_EQ(y.Hash(), Keccak(expectEth));
  EXPECT_EQ(y.HashEth(), Keccak(expectEth));

  Header z = base;
  // In this layout an unset extra data hash becomes 32 zero bytes, while the 24-field form writes
  // the empty string for its unset hashes.
  z.BlockGasCost = 3;
  EXPECT_EQ(Encode(z), Header_({kEmpty, Fill(32, 0), kEmpty, Int(3)}));  // hdr19val
  EXPECT_EQ(z.Hash(), z.Hash19());
  // Hash16 uses the 16-field form whatever the fields say: this header has number 5 and no fee,
  // yet the fee counts as 80.
  EXPECT_EQ(base.Hash16(), Keccak(Header_({kEmpty})));

  Header neg = base;
  neg.BaseFee = -1;
  // Calls the encoder directly, since Encode would record the expected error as a test failure.
  // RLP integers have no sign, so a negative fee has no encoding.
  auto b = rlp::EncodeToBytes(neg);
  ASSERT_FALSE(b);
  EXPECT_TRUE(errors::Is(b.error(), rlp::ErrNegativeBigInt));
}

// Headers whose Ethereum fields leave one out before a later one (no real header
// does): written in Ethereum's order with the empty string in its place, they
// read back to the same fields and write the same bytes again. Real headers keep
// their layouts: hdr20eth and hdr21eth still decode first.
TEST(HeaderLayouts, EthereumOrderWithAbsentFieldsReadsBack) {
  auto h = DecodeHeader(Header_({}));
  ASSERT_TRUE(h);
  Header base = *h;
  base.rawRLP.clear();
  const common::Hash beacon = common::HexToHash("0x" + std::string(64, 'b'));
  const common::Hash requests = common::HexToHash("0x" + std::string(64, 'd'));
  const Bytes B = Fill(32, 0xbb), R = Fill(32, 0xdd);
  struct Case {
    std::string name;
    std::function<void(Header&)> set;
    Bytes written;
  };
  // The extras in this order are fee, withdrawals root, blob gas, excess blob gas, beacon root and
  // requests hash. A beacon root as the last set field thus means five extras (20 fields), a
  // requests hash six (21 fields).
  const std::vector<Case> cases = {
      {"fee and beacon root", [&](Header& x) { x.BaseFee = 25, x.ParentBeaconRoot = beacon; },
       Header_({Int(25), kEmpty, kEmpty, kEmpty, B})},
      {"blob gas and beacon root",
       [&](Header& x) { x.BaseFee = 25, x.BlobGasUsed = 7, x.ParentBeaconRoot = beacon; },
       Header_({Int(25), kEmpty, Int(7), kEmpty, B})},
      {"requests without beacon root",
       [&](Header& x) { x.BaseFee = 25, x.WithdrawalsHash = beacon, x.RequestsHash = requests; },
       Header_({Int(25), B, kEmpty, kEmpty, kEmpty, R})},
      {"requests alone", [&](Header& x) { x.RequestsHash = requests; },
       Header_({kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, R})},
  };
  for (const Case& c : cases) {
    Header x = base;
    c.set(x);
    const Bytes written = Encode(x);
    EXPECT_EQ(written, c.written) << c.name;
    auto back = DecodeHeader(written);
    ASSERT_TRUE(back) << c.name << ": " << back.error().Message();
    EXPECT_EQ(Encode(*back), written) << c.name;
    EXPECT_EQ(back->Hash(), x.Hash()) << c.name;
    // x has no kept bytes, so the decoded header must lose its own before the two are compared.
    back->rawRLP.clear();
    if (!x.BaseFee) x.BaseFee = 0;  // an absent fee is written as zero is
    EXPECT_EQ(*back, x) << c.name;
    // And through JSON, as a header read from a node would come.
    Header fromJSON;
    ASSERT_FALSE(fromJSON.UnmarshalJSON(x.MarshalJSON())) << c.name;
    auto again = DecodeHeader(Encode(fromJSON));
    ASSERT_TRUE(again) << c.name;
    // The JSON text ends with the header's hash, so equal texts mean equal hashes too.
    EXPECT_EQ(again->MarshalJSON(), x.MarshalJSON()) << c.name;
  }
  // A real Cancun header still decodes by hdr20eth: empty blob fields are zeros.
  auto cancun = DecodeHeader(Header_({Int(25), B, kEmpty, kEmpty, B}));
  ASSERT_TRUE(cancun);
  // The first case above has the same two empty entries but is compared with a header whose blob
  // fields are unset; here, with both hashes filled in, they are present zeros.
  EXPECT_EQ(cancun->BlobGasUsed, std::optional<std::uint64_t>(0));
  EXPECT_EQ(cancun->ExcessBlobGas, std::optional<std::uint64_t>(0));
  // Where no layout reads a list, the error stays that of Ethereum's layout.
  auto none = DecodeHeader(Header_({Int(25), B, kEmpty, kEmpty, Fill(20, 3)}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "rlp: input string too short for common.Hash, decoding into (types.hdr20eth).ParentBeaconRoot");
}

TEST(HeaderRLP, DecodeHookKeepsTheBytes) {
  const Bytes in = Header_({Int(25), Fill(32, 0xaa)});
  Header h;
  h.GasLimit = 1;
  ASSERT_FALSE(rlp::DecodeBytes(in, &h));
  EXPECT_EQ(h.rawRLP, in);
  EXPECT_EQ(h.rlpFormat, RLPFormat17);
  EXPECT_EQ(h.GasLimit, 8000000u);
  std::vector<Header> two;
  // Inside a list each header has to keep only its own item; if it kept the enclosing bytes, the
  // second hash would not match.
  ASSERT_FALSE(rlp::DecodeBytes(List({in, Header_({})}), &two));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].Hash(), Keccak(Header_({})));
}

TEST(BlockNonce, Forms) {
  BlockNonce n;
  // The last byte is the lowest, so 0x42 in bytes[7] reads as 66.
  n.bytes[7] = 0x42;
  EXPECT_EQ(n.Uint64(), 66u);
  EXPECT_EQ(n.MarshalText(), "0x0000000000000042");
  BlockNonce back;
  EXPECT_FALSE(back.UnmarshalText("0x0000000000000042"));
  EXPECT_EQ(back, n);
  // The text must give all 16 digits of the 8 bytes; a shorter number is refused, not padded.
  EXPECT_TRUE(back.UnmarshalText("0x42"));
  EXPECT_TRUE(back.UnmarshalJSON("\"0x000000000000004\""));
  EXPECT_NE(back.UnmarshalJSON("\"0x00\"").Message().find("BlockNonce"), std::string::npos);
}

TEST(HeaderJSON, RoundTripAndRequiredMembers) {
  auto decoded = DecodeHeader(Header_({Int(25), Fill(32, 0xbb), Int(100), Int(0), Fill(32, 0xcc)}));
  ASSERT_TRUE(decoded);
  const Header& h = *decoded;
  const std::string text = h.MarshalJSON();
  EXPECT_TRUE(text.starts_with("{\"parentHash\":\"0x0101")) << text;
  EXPECT_NE(text.find("\"extDataHash\":null,\"extDataGasUsed\":null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"nonce\":\"0x4242424242424242\""), std::string::npos);
  EXPECT_NE(text.find("\"baseFeePerGas\":\"0x19\""), std::string::npos);
  EXPECT_NE(text.find("\"excessBlobGas\":\"0x0\""), std::string::npos);
  EXPECT_TRUE(text.ends_with(",\"hash\":\"" + h.Hash().Hex() + "\"}")) << text;

  Header back;
  ASSERT_FALSE(back.UnmarshalJSON(text));
  Header want = h;
  // JSON carries neither the original bytes nor the layout tag, so the expected header is compared
  // without them.
  want.rawRLP.clear();
  want.rlpFormat = RLPFormatUnknown;
  EXPECT_EQ(back, want);

  // Each of these is once removed and once set to null in an otherwise complete document; both
  // must give the same message.
  const std::string required[] = {"parentHash", "sha3Uncles", "stateRoot", "transactionsRoot", "receiptsRoot",
                                  "logsBloom",  "difficulty", "number",    "gasLimit",         "gasUsed",
                                  "timestamp",  "extraData"};
  nlohmann::json doc = nlohmann::json::parse(text);
  for (const auto& member : required) {
    for (bool asNull : {false, true}) {
      nlohmann::json d = doc;
      if (asNull) {
        d[member] = nullptr;
      } else {
        d.erase(member);
      }
      Header x;
      EXPECT_EQ(x.UnmarshalJSON(d.dump()).Message(), "missing required field '" + member + "' for Header");
    }
  }
  // Optional members may go; "hash" is not read.
  nlohmann::json d = doc;
  for (const char* m : {"miner", "mixHash", "nonce", "baseFeePerGas", "withdrawalsRoot", "hash"}) d.erase(m);
  d["requestsHash"] = nullptr;
  Header x;
  ASSERT_FALSE(x.UnmarshalJSON(d.dump()));
  EXPECT_FALSE(x.BaseFee);
  EXPECT_EQ(x.Coinbase, common::Address{});
  // A member that does not parse is reported before a missing one.
  d.erase("parentHash");
  // A quantity without digits does not parse. parentHash is missing at the same time, and the
  // message must not be about that.
  d["gasLimit"] = "0x";
  EXPECT_EQ(x.UnmarshalJSON(d.dump()).Message().find("missing"), std::string::npos);
  d["difficulty"] = "0x1" + std::string(64, '0');  // 257 bits
  EXPECT_TRUE(x.UnmarshalJSON(d.dump()));
}

TEST(Withdrawal, Forms) {
  Withdrawal w{1, 2, common::HexToAddress("0x00000000000000000000000000000000000000ff"), 1000};
  auto b = rlp::EncodeToBytes(w);
  ASSERT_TRUE(b);
  Bytes addr(20, 0);
  addr[19] = 0xff;
  // The four fields form a plain list in order; 1000 is 0x3e8 and is written as 82 03 e8.
  EXPECT_EQ(*b, List({Int(1), Int(2), Str(addr), Int(1000)}));
  const std::string text = w.MarshalJSON();
  EXPECT_EQ(text,
            R"({"index":"0x1","validatorIndex":"0x2","address":"0x00000000000000000000000000000000000000ff",)"
            R"("amount":"0x3e8"})");
  Withdrawal back;
  ASSERT_FALSE(back.UnmarshalJSON(text));
  EXPECT_EQ(back, w);
  Withdrawal partial;
  // Unlike a header, a withdrawal is accepted with members missing, here with the amount alone.
  ASSERT_FALSE(partial.UnmarshalJSON(R"({"amount":"0x5"})"));
  EXPECT_EQ(partial.Amount, 5u);
  EXPECT_TRUE(partial.UnmarshalJSON(R"({"index":"5"})"));
}

}  // namespace
}  // namespace zelo::types
