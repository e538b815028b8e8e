/*
 * Builds typed transactions of several kinds and checks their binary form, hashes, signing hashes
 * and copies. The fixture's Samples() feeds two tests that add signed copies: one decodes each
 * encoding back, the other writes each record as a JSON line for a Node.js script and compares the
 * encoding and hashes it returns. A second group builds RLP by hand to see how the decoder refuses
 * malformed blob lists, once under a memory limit. The remaining tests cover blob sidecars, the
 * ML-DSA signing hash, the treatment of absent values in copies, and decoding errors.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

#include <fmt/format.h>

#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/tx_typed.h"
#include "crypto/crypto.h"
#include "testutil/testutil.h"

namespace zelo::types {
namespace {

using testutil::Unhex;

common::Address Addr(std::uint8_t fill) {
  common::Address a;
  a.bytes.fill(fill);
  return a;
}
common::Hash HashOf(std::uint8_t fill) {
  common::Hash h;
  h.bytes.fill(fill);
  return h;
}

AccessList SomeAccessList() {
  return {{Addr(0xaa), {HashOf(1), HashOf(2)}}, {Addr(0xbb), {}}};
}

// Numbers go out as quoted decimal text because a JSON reader that uses doubles loses precision
// above 2^53; the sample value 123456789012345678901234567890 is far beyond that.
std::string Dec(const big::Int& v) { return "\"" + v.get_str(10) + "\""; }
std::string Dec(const big::Uint256& v) { return "\"" + v.str() + "\""; }
std::string HexStr(ByteView b) { return "\"" + base::Hex(b) + "\""; }

// Each entry becomes a pair of address and key array, so SomeAccessList() gives
// [["aa..",["01..","02.."]],["bb..",[]]]. An address without keys keeps its empty inner array.
std::string AccessListJSON(const AccessList& al) {
  std::string out = "[";
  for (std::size_t i = 0; i < al.size(); ++i) {
    out += (i ? ",[" : "[") + HexStr(al[i].Address.bytes) + ",[";
    for (std::size_t k = 0; k < al[i].StorageKeys.size(); ++k) {
      out += (k ? "," : "") + HexStr(al[i].StorageKeys[k].bytes);
    }
    out += "]]";
  }
  return out + "]";
}

// The record as the independent encoder reads it.
std::string OracleRecord(const Transaction& tx, const big::Int& sigChain) {
  const TxData& d = tx.inner();
  // An absent recipient is written as a bare null, which keeps it distinct from a recipient of
  // twenty zero bytes.
  std::string to = d.to() ? HexStr(d.to()->bytes) : "null";
  std::string out = fmt::format(
      R"({{"type":{},"chainId":{},"sigChainId":{},"nonce":{},"gas":{},"to":{},"value":{},"data":{},"accessList":{})",
      d.txType(), Dec(d.chainID()), Dec(sigChain), d.nonce(), d.gas(), to, Dec(d.value()), HexStr(d.data()),
      AccessListJSON(d.accessList()));
  // Unsigned records may have no V, R or S, so absent values are written as "0" and the script
  // finds the three members in every record.
  RawSignature raw = d.rawSignatureValues();
  out += fmt::format(R"(,"gasPrice":{},"tip":{},"feeCap":{},"v":{},"r":{},"s":{})", Dec(d.gasPrice()),
                     Dec(d.gasTipCap()), Dec(d.gasFeeCap()), Dec(raw.V.value_or(0)), Dec(raw.R.value_or(0)),
                     Dec(raw.S.value_or(0)));
  // The casts add members that exist for one kind of transaction; a record of another kind simply
  // lacks them.
  if (auto* blob = dynamic_cast<const BlobTx*>(&d)) {
    out += fmt::format(R"(,"blobFeeCap":{},"blobHashes":[)", Dec(blob->BlobFeeCap.value_or(0)));
    for (std::size_t i = 0; i < blob->BlobHashes.size(); ++i) out += (i ? "," : "") + HexStr(blob->BlobHashes[i].bytes);
    out += "]";
  }
  if (auto* sc = dynamic_cast<const SetCodeTx*>(&d)) {
    out += R"(,"authList":[)";
    for (std::size_t i = 0; i < sc->AuthList.size(); ++i) {
      const auto& a = sc->AuthList[i];
      // The nonce and parity are quoted here, unlike the transaction's own nonce and gas, which
      // are bare JSON numbers. The script has to read both styles.
      out += fmt::format(R"({}{{"chainId":{},"address":{},"nonce":"{}","yParity":"{}","r":{},"s":{}}})", i ? "," : "",
                         Dec(a.ChainID), HexStr(a.Address.bytes), a.Nonce, a.V, Dec(a.R), Dec(a.S));
    }
    out += "]";
  }
  if (auto* pq = dynamic_cast<const MLDSATx*>(&d)) {
    out += fmt::format(R"(,"pubKey":{},"sig":{})", HexStr(pq->PubKey), HexStr(pq->Sig));
  }
  return out + "}";
}

class TypedTest : public ::testing::Test {
 protected:
  // googletest runs this once before the first test of the fixture, so the backend is chosen
  // before anything is signed or hashed there.
  static void SetUpTestSuite() { crypto::Init(crypto::Backend::kPure); }
  // Sixty-three zeros and a 7 make the 64 hex digits of a 32-byte key with the value 7. A fixed
  // key lets a test compute the expected sender itself.
  static crypto::PrivateKey Key() { return *crypto::HexToECDSA(std::string(63, '0') + "7"); }

  // One record of every typed kind, some unsigned, some with absent recipients.
  static std::vector<Transaction> Samples() {
    std::vector<Transaction> out;
    AccessListTx al;
    al.ChainID = 31337;
    al.Nonce = 1;
    al.GasPrice = big::Int("1000000000");
    al.Gas = 50000;
    al.To = Addr(0x11);
    al.Value = big::Int("123456789012345678901234567890");
    // Sixty bytes exceed the 55 that a one-byte RLP string header can describe, so this data takes
    // the long form with the header b8 3c.
    al.Data = Bytes(60, 0x42);
    al.AccessList = SomeAccessList();
    out.push_back(NewTx(al));
    // The same record is reused as a contract creation, with no recipient and an empty access
    // list; NewTx was already given the first variant, so both end up in the set.
    al.To.reset();
    al.AccessList.clear();
    out.push_back(NewTx(al));

    DynamicFeeTx df;
    df.ChainID = 31337;
    // This nonce needs four bytes, 01 23 45 67, and so exercises an integer with a length header
    // (84) rather than a single byte.
    df.Nonce = 0x1234567;
    df.GasTipCap = 2;
    df.GasFeeCap = big::Int("300000000000");
    df.Gas = 21000;
    df.To = Addr(0x22);
    df.Value = 0;
    df.AccessList = SomeAccessList();
    out.push_back(NewTx(df));
    df.To.reset();
    // A single byte below 0x80 is its own RLP encoding, so this data is written as 00 with no
    // header, whereas an empty string would be 80.
    df.Data = {0x00};
    out.push_back(NewTx(df));

    BlobTx blob;
    blob.ChainID = big::Uint256(31337);
    blob.Nonce = 7;
    blob.GasTipCap = big::Uint256(1);
    blob.GasFeeCap = big::Uint256(100);
    blob.Gas = 100000;
    blob.To = Addr(0x33);
    blob.Value = big::Uint256(5);
    blob.BlobFeeCap = big::Uint256(9);
    blob.BlobHashes = {HashOf(0x01), HashOf(0x02)};
    blob.AccessList = SomeAccessList();
    out.push_back(NewTx(blob));

    SetCodeTx sc;
    sc.ChainID = big::Uint256(31337);
    sc.Nonce = 9;
    sc.GasTipCap = big::Uint256(3);
    sc.GasFeeCap = big::Uint256(4);
    sc.Gas = 80000;
    sc.To = Addr(0x44);
    sc.Value = big::Uint256(0);
    // The two authorizations differ in chain id (31337 and 0) and in parity (1 and 0), so zero
    // values are encoded inside the nested list as well.
    sc.AuthList = {{big::Uint256(31337), Addr(0x55), 3, 1, big::Uint256(0x1234), big::Uint256(0x5678)},
                   {big::Uint256(0), Addr(0x66), 0, 0, big::Uint256(1), big::Uint256(2)}};
    out.push_back(NewTx(sc));

    MLDSATx pq;
    pq.ChainID = 31337;
    pq.Nonce = 2;
    pq.GasTipCap = 1;
    pq.GasFeeCap = 2;
    pq.Gas = 90000;
    pq.To = Addr(0x77);
    pq.Value = 10;
    pq.Data = {1, 2, 3};
    // The key and signature are filler, which is enough because these tests encode and decode them
    // without verifying. Both need a two-byte RLP length: 1312 is 0x0520, giving the header b9 05
    // 20.
    pq.PubKey = Bytes(1312, 0xab);
    pq.Sig = Bytes(2420, 0xcd);
    out.push_back(NewTx(pq));
    pq.To.reset();
    // With the value absent as well as the recipient, this sample checks that missing fields still
    // encode to bytes that decode and re-encode unchanged.
    pq.Value.reset();
    out.push_back(NewTx(pq));
    return out;
  }
};

TEST_F(TypedTest, BinaryRoundTripsAndHashes) {
  auto signer = LatestSignerForChainID(big::Int(31337));
  std::vector<Transaction> txs = Samples();
  // The loop walks a second set from Samples() because it appends to txs, and growing a vector
  // while iterating over it invalidates the iterators. Eight samples plus six signed copies give
  // fourteen transactions.
  for (const auto& tx : Samples()) {
    // ML-DSA records carry their own public key and signature, so they are not signed with the
    // ECDSA key.
    if (tx.Type() != MLDSATxType) txs.push_back(SignTx(tx, **signer, Key()).value());
  }
  for (const auto& tx : txs) {
    auto bin = tx.MarshalBinary();
    ASSERT_TRUE(bin.has_value());
    EXPECT_EQ((*bin)[0], tx.Type());
    // The hash equals Keccak-256 of the whole encoding here because no sample has a blob sidecar;
    // BlobSidecarForms covers the case where the two differ.
    EXPECT_EQ(tx.Hash(), crypto::Keccak256Hash(*bin));
    Transaction back;
    Error err = back.UnmarshalBinary(*bin);
    ASSERT_FALSE(err) << int(tx.Type()) << ": " << err.Message();
    EXPECT_EQ(back.MarshalBinary().value(), *bin) << int(tx.Type());
    EXPECT_EQ(back.Hash(), tx.Hash());
    EXPECT_EQ(back.Size(), bin->size());
    EXPECT_EQ(back.To(), tx.To());
    // A zero R marks an unsigned sample, from which no sender can be recovered.
    if (tx.Type() != MLDSATxType && tx.RawSignatureValues().R != 0) {
      EXPECT_EQ((*signer)->Sender(back).value(), crypto::PubkeyToAddress(Key())) << int(tx.Type());
    }
  }
}

TEST_F(TypedTest, CrossCheckedByIndependentEncoder) {
  auto signer = LatestSignerForChainID(big::Int(31337));
  std::vector<Transaction> txs = Samples();
  for (const auto& tx : Samples()) {
    if (tx.Type() != MLDSATxType) txs.push_back(SignTx(tx, **signer, Key()).value());
  }
  std::string input;
  // This differs from the 31337 inside the records, so a signing hash that confuses the argument
  // with the record's own chain id does not match the script's.
  const big::Int sigChain(99);
  // The records go out one per line in the order of txs, and the loop below relies on the answers
  // coming back in that order.
  for (const auto& tx : txs) input += OracleRecord(tx, sigChain) + "\n";
  auto out = testutil::Oracle("tx.mjs", {"typed"}, input);
  if (!out) GTEST_SKIP() << "Node.js not available";
  std::istringstream lines(*out);
  for (const auto& tx : txs) {
    std::string bin, hash, sighash;
    // The strings are new on each pass, so if the script writes too few lines they stay empty and
    // the comparisons fail.
    lines >> bin >> hash >> sighash;
    EXPECT_EQ(base::Hex(tx.MarshalBinary().value()), bin) << int(tx.Type());
    EXPECT_EQ(tx.Hash().Hex(), "0x" + hash) << int(tx.Type());
    EXPECT_EQ(tx.inner().sigHash(sigChain)->Hex(), "0x" + sighash) << int(tx.Type());
  }
}

// The RLP list holding the given encoded items.
Bytes ListOf(const std::vector<Bytes>& items) {
  Bytes payload;
  for (const Bytes& i : items) payload.insert(payload.end(), i.begin(), i.end());
  Bytes out;
  // Up to 55 payload bytes fit in one header byte, so an empty list is the single byte c0.
  if (payload.size() < 56) {
    out.push_back(static_cast<std::uint8_t>(0xc0 + payload.size()));
  } else {
    Bytes size;
    // Writes the size big-endian without leading zeros by putting each lower byte in first and the
    // higher ones before it. A payload of 100000 bytes gives 01 86 a0, and the header byte is then
    // f7 + 3 = fa.
    for (std::size_t n = payload.size(); n > 0; n >>= 8) size.insert(size.begin(), static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(0xf7 + size.size()));
    out.insert(out.end(), size.begin(), size.end());
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A blob transaction in its network form whose list of blobs (or of commitments,
// or proofs) holds n single bytes 00 instead of blobs.
Bytes BlobListOfBytes(std::size_t n, int which) {
  Bytes record = NewTx(BlobTx{}).MarshalBinary().value();
  record.erase(record.begin());  // the kind byte
  std::vector<Bytes> items = {record, ListOf({}), ListOf({}), ListOf({})};
  // Index 0 is the record, so which = 0, 1 or 2 selects blobs, commitments or proofs. The n zero
  // bytes need no headers because a byte 00 is already a complete RLP item; the list therefore has
  // n elements of one byte each.
  items[1 + which] = ListOf({Bytes(n, 0x00)});
  Bytes out = ListOf(items);
  out.insert(out.begin(), BlobTxType);
  return out;
}

TEST_F(TypedTest, BlobListOfBytesRefused) {
  // The expected message ends in [0], so the very first element is refused, and the array length
  // it names depends on the list: 131072 for a blob, 48 for a commitment or proof.
  for (int which : {0, 1, 2}) {
    Transaction tx;
    EXPECT_EQ(tx.UnmarshalBinary(BlobListOfBytes(100000, which)).Message(),
              std::string("rlp: input string too short for [") +
                  (which == 0 ? "131072" : "48") + "]uint8, decoding into (types.blobTxWithBlobsV0)." +
                  (which == 0 ? "Blobs" : which == 1 ? "Commitments" : "Proofs") + "[0]")
        << which;
  }
}

#ifndef ZELO_SANITIZED_BUILD  // the sanitizers reserve more address space than the limit
// 1 MB of single bytes in place of blobs: decoding fails with an error, within an
// address space of 2 GiB (the room made for blobs follows the input's size).
[[noreturn]] void DecodeWithinAddressLimit(const Bytes& in) {
  rlimit limit{};
  // Lowering the hard limit too means the process cannot raise it again without privilege, so this
  // function belongs in the child process of a death test.
  limit.rlim_cur = limit.rlim_max = 2ul << 30;
  setrlimit(RLIMIT_AS, &limit);
  Transaction tx;
  std::_Exit(tx.UnmarshalBinary(in) ? 3 : 4);  // 3: refused with an error
}

TEST(TypedDeathTest, BlobListOfBytesWithinAddressLimit) {
  // With 2^20 one-byte elements, reserving a 131072-byte blob for each would take 2^37 bytes, or
  // 128 GiB. That cannot fit under the limit, so exit code 3 shows that the decoder did not do so.
  const Bytes in = BlobListOfBytes(1 << 20, 0);
  EXPECT_EXIT(DecodeWithinAddressLimit(in), testing::ExitedWithCode(3), "");
}
#endif

TEST_F(TypedTest, BlobSidecarForms) {
  BlobTx blob;
  blob.ChainID = big::Uint256(1);
  blob.To = Addr(1);
  blob.BlobHashes = {HashOf(1)};
  Transaction bare = NewTx(blob);
  auto bare_bin = bare.MarshalBinary().value();
  // Kind byte, then the fourteen-item list.
  Transaction back;
  ASSERT_FALSE(back.UnmarshalBinary(bare_bin));
  EXPECT_EQ(static_cast<const BlobTx&>(back.inner()).Sidecar, nullptr);

  for (std::uint8_t version : {BlobSidecarVersion0, BlobSidecarVersion1}) {
    BlobTx with = blob;
    with.Sidecar = std::make_shared<BlobTxSidecar>();
    with.Sidecar->Version = version;
    with.Sidecar->Blobs.resize(1);
    // Marks the first byte of the blob and, below, the last byte of the second proof, so a shifted
    // or shortened copy shows up after decoding.
    with.Sidecar->Blobs[0].bytes[0] = 0x99;
    with.Sidecar->Commitments.resize(1);
    // One blob with two proofs still has to decode: the binary form does not require the counts to
    // agree.
    with.Sidecar->Proofs.resize(2);
    with.Sidecar->Proofs[1].bytes[47] = 7;
    Transaction tx = NewTx(with);
    auto bin = tx.MarshalBinary().value();
    EXPECT_GT(bin.size(), kzg4844::BlobSize);
    EXPECT_EQ(tx.Hash(), bare.Hash());  // the hash never covers the sidecar
    Transaction decoded;
    ASSERT_FALSE(decoded.UnmarshalBinary(bin)) << int(version);
    const auto& got = static_cast<const BlobTx&>(decoded.inner());
    ASSERT_NE(got.Sidecar, nullptr);
    EXPECT_EQ(got.Sidecar->Version, version);
    EXPECT_EQ(got.Sidecar->Blobs[0].bytes[0], 0x99);
    EXPECT_EQ(got.Sidecar->Proofs[1].bytes[47], 7);
    EXPECT_EQ(decoded.MarshalBinary().value(), bin);
    EXPECT_EQ(decoded.Hash(), bare.Hash());
    if (version == BlobSidecarVersion1) {
      // The version byte is the second item of the outer list; 0x02 there is refused.
      std::size_t at = 1 + 4 + (bare_bin.size() - 1);  // kind byte, 0xfa and a 3-byte size, the record
      // The offset holds while the outer payload needs a three-byte size, that is from 0x010000 to
      // 0xffffff bytes; one blob of 131072 bytes lies well inside. The assertion stops the test if
      // the layout moves.
      ASSERT_EQ(bin[at], 0x01);
      bin[at] = 0x02;
      EXPECT_EQ(decoded.UnmarshalBinary(bin).Message(), "unsupported blob tx version 2");
    }
  }
  BlobTx odd = blob;
  odd.Sidecar = std::make_shared<BlobTxSidecar>();
  odd.Sidecar->Version = 5;
  // An unknown version is reported when the transaction is encoded, not when NewTx builds it.
  EXPECT_EQ(NewTx(odd).MarshalBinary().error().Message(), "unsupported sidecar version");
}

TEST_F(TypedTest, MLDSASigningHash) {
  MLDSATx pq;
  pq.ChainID = 5;
  pq.Data = {1};
  pq.PubKey = {1, 2};
  pq.Sig = {3, 4};
  common::Hash h = *pq.sigHash(5);
  MLDSATx other = pq;
  // Replacing the key and dropping the signature leaves the signing hash unchanged, so neither is
  // part of what is signed. The chain id argument is, as the hash for 6 differs from that for 5.
  other.PubKey = {9};
  other.Sig.clear();
  EXPECT_EQ(other.sigHash(5), h);
  EXPECT_NE(NewTx(pq).Hash(), h);
  EXPECT_NE(pq.sigHash(6), h);

  // Only the chain id is taken from a signature.
  MLDSATx signed_copy = pq;
  signed_copy.setSignatureValues(big::Int(8), big::Int(1), big::Int(2), big::Int(3));
  EXPECT_EQ(signed_copy.ChainID, big::Int(8));
  EXPECT_EQ(signed_copy.PubKey, pq.PubKey);
  EXPECT_EQ(signed_copy.Sig, pq.Sig);
  // An absent chain id leaves the earlier 8 in place instead of clearing it.
  signed_copy.setSignatureValues(std::nullopt, big::Int(1), big::Int(2), big::Int(3));
  EXPECT_EQ(signed_copy.ChainID, big::Int(8));

  // An absent recipient reads back as absent.
  pq.To.reset();
  auto bin = NewTx(pq).MarshalBinary().value();
  Transaction back;
  ASSERT_FALSE(back.UnmarshalBinary(bin));
  EXPECT_FALSE(back.To().has_value());
  EXPECT_EQ(back.MarshalBinary().value(), bin);
}

TEST_F(TypedTest, CopyRules) {
  AccessListTx al;
  auto c = al.copy();
  EXPECT_EQ(c->rawSignatureValues().V, big::Int(0));
  EXPECT_EQ(static_cast<AccessListTx&>(*c).ChainID, big::Int(0));

  // Unlike the access list kind above, whose absent numbers become zero in a copy, this kind keeps
  // absent values absent.
  MLDSATx pq;
  auto pc = pq.copy();
  EXPECT_FALSE(static_cast<MLDSATx&>(*pc).Value.has_value());
  EXPECT_FALSE(static_cast<MLDSATx&>(*pc).ChainID.has_value());

  SetCodeTx sc;
  sc.AuthList = {{big::Uint256(1), Addr(2), 3, 1, big::Uint256(4), big::Uint256(5)}};
  auto scc = sc.copy();
  // Changing the copy must not reach the source, so the authorization list has to be duplicated
  // rather than shared.
  static_cast<SetCodeTx&>(*scc).AuthList[0].Nonce = 99;
  EXPECT_EQ(sc.AuthList[0].Nonce, 3u);
  EXPECT_EQ(static_cast<SetCodeTx&>(*scc).V, big::Uint256(0));
}

TEST_F(TypedTest, DecodingErrorsPassThrough) {
  // A kind-2 payload whose list has too few items.
  Transaction tx;
  // After the kind byte 02, c1 opens a list with one payload byte and 01 is its single item, so
  // decoding stops at the second field.
  Error err = tx.UnmarshalBinary(Unhex("02c101"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("too few elements"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("types.DynamicFeeTx"), std::string::npos) << err.Message();
  // A blob payload that is not a list.
  EXPECT_EQ(tx.UnmarshalBinary(Unhex("0380")), rlp::ErrExpectedList);
}

}  // namespace
}  // namespace zelo::types
