/*
 * Exercises signing, sender recovery and the envelope's encodings, mainly on one legacy example
 * transaction and one fixed key. Expected values are fixed bytes and hashes, arithmetic written
 * out in the checks, and in one test the answer of an external script. The suite sets up the
 * crypto backend once, before the first test. Helper classes stand in for a signer and a byte
 * source where a test must count recoveries or hide the input's length.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/tx_typed.h"
#include "chainapi/rlp/codec.h"
#include "crypto/crypto.h"
#include "testutil/testutil.h"

namespace zelo::types {
namespace {

using testutil::Unhex;

// What Example() must encode to once signed with kKey for chain id 1. The decoding tests also use
// it as their input.
constexpr std::string_view kEIP155Signed =
    "f86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd939bc2195"
    "fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83";

constexpr std::string_view kKey = "4646464646464646464646464646464646464646464646464646464646464646";

class TxTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the backend is chosen before a test hashes or signs.
  static void SetUpTestSuite() { crypto::Init(crypto::Backend::kPure); }

  // The example transaction of EIP-155.
  static LegacyTx Example() {
    // V, R and S stay absent here; several tests rely on a copy turning them into zeros.
    LegacyTx tx;
    tx.Nonce = 9;
    tx.GasPrice = big::Int("20000000000");
    tx.Gas = 21000;
    tx.To = common::HexToAddress("0x3535353535353535353535353535353535353535");
    tx.Value = big::Int("1000000000000000000");
    return tx;
  }
  static crypto::PrivateKey Key() { return *crypto::HexToECDSA(kKey); }
};

std::string Hex(ByteView b) { return base::Hex(b); }

TEST_F(TxTest, EIP155ExampleEndToEnd) {
  LegacyTx example = Example();
  // The signing payload and hash the proposal publishes.
  EXPECT_EQ(example.sigHash(1)->Hex(), "0xdaf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");
  // Hashing the written-out payload checks the field encoding apart from the record's own encoder.
  // Its tail 01 80 80 is chain id 1 followed by two zeros.
  EXPECT_EQ(crypto::Keccak256Hash(Unhex("ec098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a"
                                        "764000080018080"))
                .Hex(),
            example.sigHash(1)->Hex());

  auto signer = LatestSignerForChainID(big::Int(1));
  ASSERT_TRUE(signer.has_value());
  Transaction tx = NewTx(example);
  // For a legacy record the signer adds only its chain id, so both hashes must agree.
  EXPECT_EQ((*signer)->Hash(tx), example.sigHash(1));
  auto signed_tx = SignTx(tx, **signer, Key());
  ASSERT_TRUE(signed_tx.has_value()) << signed_tx.error().Message();
  auto bin = signed_tx->MarshalBinary();
  ASSERT_TRUE(bin.has_value());
  EXPECT_EQ(Hex(*bin), kEIP155Signed);
  // The hash covers exactly the consensus bytes, with no outer wrapping.
  EXPECT_EQ(signed_tx->Hash(), crypto::Keccak256Hash(*bin));
  EXPECT_EQ(signed_tx->Hash().Hex(), "0x33469b22e9f636356c4160a87eb19df52b7412e8eac32a4a55ffe88ea8350788");
  EXPECT_TRUE(signed_tx->Protected());
  EXPECT_EQ(signed_tx->ChainId(), 1);
  // The member function recovers each time; the free Sender would go through the cache.
  auto sender = (*signer)->Sender(*signed_tx);
  ASSERT_TRUE(sender.has_value()) << sender.error().Message();
  EXPECT_EQ(*sender, crypto::PubkeyToAddress(Key()));
  // The transaction signed is untouched (NewTx's copy holds zeros for the absent values).
  EXPECT_EQ(tx.RawSignatureValues().V, big::Int(0));
}

TEST_F(TxTest, Chain31337SenderRecoveredByOracle) {
  auto signer = LatestSignerForChainID(big::Int(31337));
  ASSERT_TRUE(signer.has_value());
  auto signed_tx = SignTx(NewTx(Example()), **signer, Key());
  ASSERT_TRUE(signed_tx.has_value()) << signed_tx.error().Message();
  big::Int v = *signed_tx->RawSignatureValues().V;
  // The recovery id depends on the signature, so both results are accepted: 62709 for 0 and 62710
  // for 1. Either needs more than one byte.
  EXPECT_TRUE(v == 35 + 2 * 31337 || v == 36 + 2 * 31337) << v.get_str();
  EXPECT_EQ(signed_tx->ChainId(), 31337);
  auto bin = signed_tx->MarshalBinary();
  ASSERT_TRUE(bin.has_value());
  auto out = testutil::Oracle("tx.mjs", {"sender", Hex(*bin)});
  // GTEST_SKIP leaves the test here, so without Node.js the checks above still count but the two
  // below do not run.
  if (!out) GTEST_SKIP() << "Node.js not available";
  // The script's output starts with the address as 40 hex digits without the 0x prefix.
  EXPECT_EQ("0x" + out->substr(0, 40), crypto::PubkeyToAddress(Key()).MarshalText());
  EXPECT_EQ((*signer)->Sender(*signed_tx).value(), crypto::PubkeyToAddress(Key()));
}

TEST_F(TxTest, SignerKindSets) {
  auto homestead = LatestSignerForChainID(std::nullopt);
  ASSERT_TRUE(homestead.has_value());
  EXPECT_FALSE((*homestead)->ChainID().has_value());
  Transaction typed = NewTx(DynamicFeeTx{});
  // The length has to be 65 even for made-up bytes, since decodeSignature stops the program on any
  // other length.
  Bytes sig(65, 1);
  EXPECT_EQ((*homestead)->SignatureValues(typed, sig).error(), ErrTxTypeNotSupported);

  // Lists the kinds that a signer for the given fork accepts. The signature is not genuine, which
  // is enough because SignatureValues splits it without verifying it. The accepted typed records
  // have chain id 0, so the signer's id 7 does not get in the way.
  auto kinds = [&](forks::Fork fork) {
    auto s = newModernSigner(big::Int(7), fork);
    std::string accepted;
    std::vector<Transaction> txs = {NewTx(LegacyTx{}), NewTx(AccessListTx{}), NewTx(DynamicFeeTx{}),
                                    NewTx(BlobTx{}),   NewTx(SetCodeTx{}),    NewTx(MLDSATx{})};
    for (const auto& tx : txs) {
      auto values = (*s)->SignatureValues(tx, sig);
      if (values) {
        accepted += fmt::format("{} ", tx.Type());
      } else {
        // A refusal must be about the kind; another error here would mean that the probe itself is
        // wrong.
        EXPECT_EQ(values.error(), ErrTxTypeNotSupported);
      }
    }
    return accepted;
  };
  // Kind 66, the ML-DSA one, is missing even at the latest fork tested, because newModernSigner
  // never enables it.
  EXPECT_EQ(kinds(forks::Prague), "0 1 2 3 4 ");
  // Blob transactions start at Cancun and set-code ones at Prague, both after Shanghai.
  EXPECT_EQ(kinds(forks::Shanghai), "0 1 2 ");
  EXPECT_EQ(kinds(forks::MuirGlacier), "0 ");
}

TEST_F(TxTest, ChainIdZeroOrBelowIsRefused) {
  // Zero is the boundary itself and -1 lies beyond it.
  for (const char* id : {"0", "-1"}) {
    auto s = LatestSignerForChainID(big::Int(id));
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), fmt::format("invalid chainID {}", id));
  }
}

TEST_F(TxTest, TypedChainIds) {
  auto signer = LatestSignerForChainID(big::Int(7));
  // A record whose chain id is still 0 takes the signer's id when it is signed.
  DynamicFeeTx zero;
  auto signed_tx = SignTx(NewTx(zero), **signer, Key());
  ASSERT_TRUE(signed_tx.has_value()) << signed_tx.error().Message();
  EXPECT_EQ(signed_tx->ChainId(), 7);
  big::Int v = *signed_tx->RawSignatureValues().V;
  // Typed kinds store the bare parity, without the 27 or 35 that legacy values carry.
  EXPECT_TRUE(v == 0 || v == 1);
  EXPECT_EQ((*signer)->Sender(*signed_tx).value(), crypto::PubkeyToAddress(Key()));

  DynamicFeeTx five;
  // A nonzero id that differs from the signer's is not replaced but refused.
  five.ChainID = 5;
  auto refused = SignTx(NewTx(five), **signer, Key());
  ASSERT_FALSE(refused.has_value());
  // The error is wrapped to carry both ids, so it is matched with errors::Is and not by equality.
  EXPECT_TRUE(errors::Is(refused.error(), ErrInvalidChainId));
  EXPECT_EQ(refused.error().Message(), "invalid chain id for signer: have 5 want 7");
}

TEST_F(TxTest, LegacyVValues) {
  // The first 64 bytes only need to be present, as V is taken from the last byte alone.
  Bytes sig(65, 0x11);
  for (std::uint8_t rec : {0, 1}) {
    sig[64] = rec;
    Transaction tx = NewTx(Example());
    // 35 + 2 · 1 = 37 for recovery id 0, and 38 for 1.
    EXPECT_EQ(NewEIP155Signer(big::Int(1)).SignatureValues(tx, sig)->V, 37 + rec);
    // Chain id 0 falls back to the unprotected form, and an absent id behaves the same way.
    EXPECT_EQ(NewEIP155Signer(big::Int(0)).SignatureValues(tx, sig)->V, 27 + rec);
    EXPECT_EQ(NewEIP155Signer(std::nullopt).SignatureValues(tx, sig)->V, 27 + rec);
    EXPECT_EQ(FrontierSigner().SignatureValues(tx, sig)->V, 27 + rec);
  }
  Transaction tx = NewTx(Example());
  for (int id : {0, 1, 31337}) {
    // Even chain id 0 changes the hash, because the protected list has three more items than
    // Frontier's six.
    EXPECT_NE(FrontierSigner().Hash(tx), NewEIP155Signer(big::Int(id)).Hash(tx)) << id;
  }
  // HomesteadSigner inherits Hash, so the two differ only in how they check a signature.
  EXPECT_EQ(HomesteadSigner().Hash(tx), FrontierSigner().Hash(tx));
  EXPECT_EQ(NewEIP155Signer(big::Int(1)).SignatureValues(NewTx(AccessListTx{}), sig).error(),
            ErrTxTypeNotSupported);
}

// Negative integers have no RLP form: every kind refuses them with the codec's
// error wherever its fields are written, and a signer with a negative chain id
// signs nothing (its hash used to be that of the positive chain id).
TEST_F(TxTest, NegativeIntegersRefused) {
  // One record with a single negative field, and whether the signing hash is expected to notice
  // it.
  struct Case {
    std::string name;
    std::shared_ptr<TxData> rec;
    bool signedOver;  // the signing hash covers the field
  };
  // Starts from the complete example, so the field changed by set is the only cause of a refusal.
  auto legacy = [](auto set) {
    auto t = std::make_shared<LegacyTx>(Example());
    set(*t);
    return t;
  };
  auto typed = [](auto rec, auto set) {
    // rec is passed by value, so decltype names the plain record type and make_shared builds the
    // concrete kind behind the TxData pointer.
    auto t = std::make_shared<decltype(rec)>(rec);
    set(*t);
    return t;
  };
  const big::Int minus = -1;
  // Signature values are not signed over. A record's own chain id is not either, since sigHash
  // takes the id as an argument. Those cases must fail to encode but still give a signing hash.
  std::vector<Case> cases = {
      {"legacy gas price", legacy([&](LegacyTx& t) { t.GasPrice = minus; }), true},
      {"legacy value", legacy([&](LegacyTx& t) { t.Value = minus; }), true},
      {"legacy v", legacy([&](LegacyTx& t) { t.V = minus, t.R = 1, t.S = 1; }), false},
      {"access-list gas price", typed(AccessListTx{}, [&](auto& t) { t.GasPrice = minus; }), true},
      {"access-list chain id", typed(AccessListTx{}, [&](auto& t) { t.ChainID = minus; }), false},
      {"access-list s", typed(AccessListTx{}, [&](auto& t) { t.S = big::Int("-100000000000000000000"); }), false},
      {"dynamic-fee tip", typed(DynamicFeeTx{}, [&](auto& t) { t.GasTipCap = minus; }), true},
      {"dynamic-fee fee cap", typed(DynamicFeeTx{}, [&](auto& t) { t.GasFeeCap = minus; }), true},
      {"ml-dsa value", typed(MLDSATx{}, [&](auto& t) { t.Value = minus; }), true},
  };
  for (const Case& c : cases) {
    // NewTx copies the record, so c.rec can still be asked for its signing hash below.
    Transaction tx = NewTx(*c.rec);
    auto bin = tx.MarshalBinary();
    ASSERT_FALSE(bin.has_value()) << c.name;
    EXPECT_EQ(bin.error(), rlp::ErrNegativeBigInt) << c.name;
    EXPECT_EQ(bin.error().Message(), "rlp: cannot encode negative big.Int") << c.name;
    // Nesting runs through EncodeRLP instead of MarshalBinary, so the refusal is checked on both
    // paths.
    auto nested = rlp::EncodeToBytes(tx);
    ASSERT_FALSE(nested.has_value()) << c.name;
    EXPECT_EQ(nested.error(), rlp::ErrNegativeBigInt) << c.name;
    // No consensus form: the hash covers the kind byte alone.
    const std::uint8_t kind = tx.Type();
    EXPECT_EQ(tx.Hash(), kind == LegacyTxType ? crypto::Keccak256Hash(ByteView())
                                              : crypto::Keccak256Hash(ByteView(&kind, 1)))
        << c.name;
    auto sighash = c.rec->sigHash(1);
    // Chain id 1 is valid, so a failure here can only come from the record's fields.
    EXPECT_EQ(sighash.has_value(), !c.signedOver) << c.name;
    if (c.signedOver) {
      EXPECT_EQ(sighash.error(), rlp::ErrNegativeBigInt) << c.name;
    }
    // A negative chain id is refused by every kind's signing hash.
    auto negChain = c.rec->sigHash(minus);
    ASSERT_FALSE(negChain.has_value()) << c.name;
    EXPECT_EQ(negChain.error(), rlp::ErrNegativeBigInt) << c.name;
  }

  Transaction tx = NewTx(Example());
  for (const char* id : {"-1", "-31337"}) {
    auto h = NewEIP155Signer(big::Int(id)).Hash(tx);
    ASSERT_FALSE(h.has_value()) << id;
    EXPECT_EQ(h.error(), rlp::ErrNegativeBigInt) << id;
    // SignTx must stop at the hash and pass its error on unchanged, before the key is used.
    auto signed_tx = SignTx(tx, NewEIP155Signer(big::Int(id)), Key());
    ASSERT_FALSE(signed_tx.has_value()) << id;
    EXPECT_EQ(signed_tx.error(), rlp::ErrNegativeBigInt) << id;
  }
  // The same transaction and key work with a positive id, so the refusals above come from the sign
  // alone.
  EXPECT_TRUE(SignTx(tx, NewEIP155Signer(big::Int(1)), Key()).has_value());
}

// A signer that counts the senders it recovers.
class CountingSigner final : public Signer {
 public:
  // The counter belongs to the caller and must outlive the signer, including any use of it from a
  // transaction's sender cache.
  explicit CountingSigner(int* count) : count_(count) {}
  std::optional<big::Int> ChainID() const override { return inner_.ChainID(); }
  // Two counting signers are equal whatever counters they hold, so the cache test can use a second
  // instance.
  bool Equal(const Signer& other) const override { return typeid(other) == typeid(CountingSigner); }
  Result<common::Hash> Hash(const Transaction& tx) const override { return inner_.Hash(tx); }
  Result<common::Address> Sender(const Transaction& tx) const override {
    // Counted before delegating, so the number shows how often recovery was really asked for. A
    // const method may do this because the pointer itself does not change.
    ++*count_;
    return inner_.Sender(tx);
  }
  Result<types::SignatureValues> SignatureValues(const Transaction& tx, ByteView sig) const override {
    return inner_.SignatureValues(tx, sig);
  }

 private:
  EIP155Signer inner_{big::Int(1)};
  int* count_;
};

TEST_F(TxTest, EnvelopeAccessors) {
  Transaction legacy = NewTx(Example());
  // A legacy transaction pays gas times price plus value, with no blob part.
  EXPECT_EQ(legacy.Cost(), big::Int("20000000000") * 21000 + big::Int("1000000000000000000"));
  EXPECT_EQ(legacy.BlobGas(), 0u);
  EXPECT_FALSE(legacy.BlobGasFeeCap());

  BlobTx b;
  b.GasFeeCap = big::Uint256(10), b.Gas = 100, b.Value = big::Uint256(5), b.BlobFeeCap = big::Uint256(3);
  // Only the number of hashes matters for blob gas, so empty ones will do.
  b.BlobHashes.resize(2);
  Transaction blob = NewTx(b);
  EXPECT_EQ(blob.BlobGas(), 2u * 131072);
  EXPECT_EQ(blob.BlobGasFeeCap(), std::optional<big::Int>(3));
  // 1000 for gas, 786432 for blob gas and 5 of value make 787437.
  EXPECT_EQ(blob.Cost(), big::Int(10 * 100 + 3 * 2 * 131072 + 5));

  // The sender is recovered once per signer and then read from the transaction
  // (and its copies), for an equal signer only.
  int count = 0;
  auto counting = std::make_shared<CountingSigner>(&count);
  auto signed_tx = SignTx(legacy, *counting, Key());
  ASSERT_TRUE(signed_tx);
  const common::Address want = crypto::PubkeyToAddress(Key());
  EXPECT_EQ(Sender(counting, *signed_tx), want);
  Transaction copy = *signed_tx;
  // A different but equal signer, asked through a copy: the entry is found because copies share
  // their caches, and the count stays at 1.
  EXPECT_EQ(Sender(std::make_shared<CountingSigner>(&count), copy), want);
  EXPECT_EQ(count, 1);
  auto eip155 = std::make_shared<EIP155Signer>(big::Int(1));
  // An EIP155Signer is not equal to the cached counting signer, so it recovers by itself and
  // replaces the entry. The counter does not see this.
  EXPECT_EQ(Sender(eip155, *signed_tx), want);
  // The cache holds a single entry, now the other signer's, so the counting signer has to recover
  // again.
  EXPECT_EQ(Sender(counting, *signed_tx), want);
  EXPECT_EQ(count, 2);
}

TEST_F(TxTest, VArithmetic) {
  // 0 and 1 are bare parities, 27 and 28 the values before EIP-155; none of them carries a chain
  // id.
  for (int v : {0, 1, 27, 28}) EXPECT_FALSE(isProtectedV(big::Int(v))) << v;
  for (const char* v : {"2", "35", "36", "256", "100000000000000000000"}) EXPECT_TRUE(isProtectedV(big::Int(v))) << v;
  EXPECT_EQ(deriveChainId(big::Int(37)), 1);
  EXPECT_EQ(deriveChainId(big::Int(27)), 0);
  // The division rounds down: 62710 − 35 = 62675, and half of that is 31337. The neighbour 62709
  // gives the same id, so the recovery id does not disturb it.
  EXPECT_EQ(deriveChainId(big::Int(62710)), 31337);
  // Above 64 bits in arbitrary precision: (V - 35) / 2.
  EXPECT_EQ(deriveChainId(big::Int("36893488147419103267")), big::Int("18446744073709551616"));

  // The record derives its chain id from V, so changing V alone changes the id.
  LegacyTx tx = Example();
  tx.V = 37;
  EXPECT_EQ(tx.chainID(), 1);
  tx.V = 28;
  EXPECT_EQ(tx.chainID(), 0);

  // R and S of the signed example are valid numbers, so in the next checks only V decides the
  // result.
  big::Int r("28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276", 16);
  big::Int s("67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83", 16);
  // The last argument tells whether a protected V is allowed at all; 37 is protected.
  EXPECT_EQ(sanityCheckSignature(big::Int(37), r, s, false), ErrUnexpectedProtection);
  // An Error is true when set, so EXPECT_FALSE means that the values were accepted.
  EXPECT_FALSE(sanityCheckSignature(big::Int(37), r, s, true));
  EXPECT_FALSE(sanityCheckSignature(big::Int(28), r, s, true));
  EXPECT_FALSE(sanityCheckSignature(big::Int(1), r, s, false));
  // Small protected values wrap modulo 2^64 and 256 to a recovery id of 0 or 1.
  EXPECT_FALSE(sanityCheckSignature(big::Int(2), r, s, true));
  // The order of the secp256k1 group, the smallest number that is too large for R or S.
  big::Int n("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", 16);
  EXPECT_EQ(sanityCheckSignature(big::Int(37), n, s, true), ErrInvalidSig);
  EXPECT_EQ(sanityCheckSignature(big::Int(27), r, s, false), ErrInvalidSig);  // plain 27 is no recovery id
  // Zero is the other end of the range and is refused as well.
  EXPECT_EQ(sanityCheckSignature(big::Int(37), big::Int(0), s, true), ErrInvalidSig);
}

TEST_F(TxTest, EnvelopeBinaryForm) {
  // The first two inputs are too short for a kind byte with payload. Kind 5 has no record, and
  // kind 0 may not be written as a typed form. The last input is valid but for one extra byte.
  struct Case {
    std::string input;
    Error want;
  } cases[] = {
      {"", errShortTypedTx},
      {"05", errShortTypedTx},
      {"0501", ErrTxTypeNotSupported},
      {"0001", ErrTxTypeNotSupported},
      {std::string(kEIP155Signed) + "00", rlp::ErrMoreThanOneValue},
  };
  for (const auto& c : cases) {
    Transaction tx;
    Error err = tx.UnmarshalBinary(Unhex(c.input));
    EXPECT_TRUE(errors::Is(err, c.want)) << c.input << ": " << err.Message();
    // The envelope keeps the empty legacy record it was built with.
    EXPECT_EQ(tx.Type(), LegacyTxType);
  }

  Transaction decoded;
  ASSERT_FALSE(decoded.UnmarshalBinary(Unhex(kEIP155Signed)));
  // Two hex digits stand for one byte.
  EXPECT_EQ(decoded.Size(), kEIP155Signed.size() / 2);
  EXPECT_EQ(Hex(decoded.MarshalBinary().value()), kEIP155Signed);
  EXPECT_EQ(decoded.Hash(), crypto::Keccak256Hash(Unhex(kEIP155Signed)));
  EXPECT_EQ(decoded.Nonce(), 9u);
  EXPECT_EQ(decoded.Value(), big::Int("1000000000000000000"));
  // A failed decoding leaves the envelope as it was.
  EXPECT_TRUE(decoded.UnmarshalBinary(Unhex("0501")));
  // The hash is read after a failed decoding, which would show a replaced record or a cleared
  // cache.
  EXPECT_EQ(decoded.Hash(), crypto::Keccak256Hash(Unhex(kEIP155Signed)));
}

TEST_F(TxTest, EnvelopeNestedInRLP) {
  Transaction legacy;
  ASSERT_FALSE(legacy.UnmarshalBinary(Unhex(kEIP155Signed)));
  DynamicFeeTx inner;
  inner.ChainID = 1;
  inner.Nonce = 3;
  // A few bytes of data keep the typed form well under 56 bytes, as the one-byte header expected
  // below requires.
  inner.Data = {1, 2, 3};
  Transaction typed = NewTx(inner);
  std::vector<Transaction> list = {legacy, typed};
  auto enc = rlp::EncodeToBytes(list);
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  Bytes typed_bin = typed.MarshalBinary().value();
  // The typed one nests as a string holding its binary form.
  Bytes want = Unhex(kEIP155Signed);
  // A string of up to 55 bytes has the single header byte 0x80 plus its length.
  want.push_back(static_cast<std::uint8_t>(0x80 + typed_bin.size()));
  want.insert(want.end(), typed_bin.begin(), typed_bin.end());
  // Only the tail is compared, which leaves out the outer list's header.
  EXPECT_EQ(Hex(ByteView(*enc).subspan(enc->size() - want.size())), Hex(want));

  std::vector<Transaction> back;
  ASSERT_FALSE(rlp::DecodeBytes(*enc, &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Hash(), legacy.Hash());
  EXPECT_EQ(back[0].Size(), legacy.Size());
  EXPECT_EQ(back[1].Hash(), typed.Hash());
  // The recorded size is that of the binary form, without the string header around it.
  EXPECT_EQ(back[1].Size(), typed_bin.size());

  Transaction one;
  // 05 is a complete one-byte RLP string, so the codec accepts it and the refusal comes from the
  // typed length check.
  EXPECT_EQ(rlp::DecodeBytes(Unhex("05"), &one), errShortTypedTx);
}

// A source that does not tell how many bytes it holds, so the stream has no
// input limit to check a declared size against.
class UnsizedReader final : public rlp::Reader {
 public:
  explicit UnsizedReader(Bytes data) : data_(std::move(data)) {}
  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override {
    // The end is reported only when nothing is left; the last bytes are returned without an error.
    if (pos_ == data_.size()) return {0, errors::ErrEOF};
    // A request for more than remains gets a short read.
    std::size_t n = std::min(buf.size(), data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    return {n, Error()};
  }

 private:
  Bytes data_;
  std::size_t pos_ = 0;
};

TEST_F(TxTest, HugeDeclaredTypedSizeIsNotAllocated) {
  // A typed transaction nested as a string that claims 2^62 bytes and holds four.
  UnsizedReader src(Unhex("bf4000000000000000" "02c0c0c0"));
  Transaction tx;
  // The error must come from input that runs out after four bytes, not from trying to reserve the
  // declared size.
  Error err = rlp::Decode(src, &tx);
  EXPECT_TRUE(errors::Is(err, rlp::ErrUnexpectedEOF)) << err.Message();
}

TEST_F(TxTest, WithSignatureMakesANewTransaction) {
  Transaction tx = NewTx(Example());
  // Reading the hash now fills the cache, so the checks below would notice if the signed
  // transaction shared it.
  common::Hash before = tx.Hash();
  auto signer = LatestSignerForChainID(big::Int(1));
  auto signed_tx = SignTx(tx, **signer, Key());
  ASSERT_TRUE(signed_tx.has_value());
  EXPECT_EQ(tx.Hash(), before);
  EXPECT_EQ(tx.RawSignatureValues().V, big::Int(0));
  EXPECT_NE(signed_tx->Hash(), before);
  // Signing keeps the original time and does not stamp a new one.
  EXPECT_EQ(signed_tx->Time(), tx.Time());
}

TEST_F(TxTest, LegacyRecordRules) {
  LegacyTx creation = Example();
  creation.To.reset();
  // Without a recipient the list holds 24 bytes, few enough for a one-byte header, which puts the
  // fourth item at index 1 + 1 + 6 + 3 = 11.
  auto bin = NewTx(creation).MarshalBinary().value();
  // Fourth item: nonce 09, price 85..., gas 82 52 08, then 80.
  EXPECT_EQ(bin[1 + 1 + 6 + 3], 0x80);
  Transaction back;
  ASSERT_FALSE(back.UnmarshalBinary(bin));
  // The empty item must come back as absent, not as the zero address.
  EXPECT_FALSE(back.To().has_value());
  EXPECT_EQ(back.MarshalBinary().value(), bin);

  // copy turns absent V, R, S into zeros; the binary form is the same.
  LegacyTx bare = Example();
  auto cpy = bare.copy();
  RawSignature raw = cpy->rawSignatureValues();
  EXPECT_EQ(raw.V, big::Int(0));
  EXPECT_EQ(raw.R, big::Int(0));
  EXPECT_EQ(raw.S, big::Int(0));
  // An absent value and a zero are both written as the empty item, so the copy does not change the
  // encoding.
  EXPECT_EQ(NewTx(bare).MarshalBinary().value(), Transaction(NewTx(*cpy)).MarshalBinary().value());
  // Each EXPECT_DEATH runs its statement in a child process, so the test goes on after the stop.
  // The message is a regular expression, hence the escaped bracket on the next check.
  EXPECT_DEATH((void)bare.encode(bin), "encode called on LegacyTx");
  EXPECT_DEATH((void)bare.decode(bin), "decode called on LegacyTx\\)");
}

TEST_F(TxTest, WrongSignatureLengthStops) {
  // 64 bytes hold R and S but no recovery id, one byte short of the only length accepted.
  EXPECT_DEATH((void)decodeSignature(Bytes(64)), "wrong size for signature: got 64, want 65");
}

}  // namespace
}  // namespace zelo::types
