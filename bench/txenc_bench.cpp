// The transaction kinds' own writers: the binary form, the transaction hash (of a
// fresh envelope, so that nothing is cached) and the signing hash, for a signed
// legacy transaction and a dynamic-fee transaction with an access list.
#include <benchmark/benchmark.h>

#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/tx_typed.h"

namespace {

using namespace zelo;

// V is 37 = 2 * 1 + 35, the replay-protected form for chain 1, which matches the signer in
// BM_SigningHash.
types::LegacyTx Legacy() {
  types::LegacyTx tx;
  tx.Nonce = 9;
  tx.GasPrice = big::Int("20000000000");
  tx.Gas = 5000000;
  tx.To = common::HexToAddress("0x3535353535353535353535353535353535353535");
  tx.Value = big::Int("1000000000000000000");
  tx.Data = Bytes(68, 0xab);
  tx.V = big::Int(37);
  tx.R = big::Int("0x28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276");
  tx.S = big::Int("0x67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
  return tx;
}

types::DynamicFeeTx Dynamic() {
  types::DynamicFeeTx tx;
  tx.ChainID = big::Int(1);
  tx.Nonce = 3;
  tx.GasTipCap = big::Int(2000000000);
  tx.GasFeeCap = big::Int("30000000000");
  tx.Gas = 100000;
  tx.To = common::HexToAddress("0x3535353535353535353535353535353535353535");
  tx.Value = big::Int(12345);
  tx.Data = Bytes(36, 0xcd);
  // Three entries with two storage keys each, so the writers meet nested lists; the addresses are
  // filled with the bytes 1, 2 and 3.
  for (int i = 0; i < 3; ++i) {
    types::AccessTuple t;
    t.Address.bytes.fill(static_cast<std::uint8_t>(i + 1));
    t.StorageKeys.resize(2);
    tx.AccessList.push_back(t);
  }
  // A typed transaction carries the bare parity, 0 or 1, here, with the chain in its own field.
  tx.V = big::Int(1);
  // Serves as a full 32-byte integer to encode; no benchmark here verifies the signature.
  tx.R = tx.S = big::Int("0x28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276");
  return tx;
}

template <class Kind>
void BM_MarshalBinary(benchmark::State& state, Kind kind) {
  // One envelope serves all passes, so building it isn't measured.
  types::Transaction tx = types::NewTx(kind);
  for (auto _ : state) benchmark::DoNotOptimize(tx.MarshalBinary());
}

template <class Kind>
void BM_Hash(benchmark::State& state, Kind kind) {
  for (auto _ : state) {
    // Building the envelope is kept off the clock. Its destruction at the end of each pass comes
    // after ResumeTiming and is counted.
    state.PauseTiming();
    types::Transaction tx = types::NewTx(kind);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tx.Hash());
  }
}

template <class Kind>
void BM_SigningHash(benchmark::State& state, Kind kind) {
  types::Transaction tx = types::NewTx(kind);
  // The signer is made once, for the chain ID that Dynamic also carries.
  auto signer = types::LatestSignerForChainID(big::Int(1));
  for (auto _ : state) benchmark::DoNotOptimize((*signer)->Hash(tx));
}

// Kind is deduced from the captured transaction, so a further kind needs only its own builder and
// three more lines.
BENCHMARK_CAPTURE(BM_MarshalBinary, legacy, Legacy());
BENCHMARK_CAPTURE(BM_MarshalBinary, dynamic, Dynamic());
BENCHMARK_CAPTURE(BM_Hash, legacy, Legacy());
BENCHMARK_CAPTURE(BM_Hash, dynamic, Dynamic());
BENCHMARK_CAPTURE(BM_SigningHash, legacy, Legacy());
BENCHMARK_CAPTURE(BM_SigningHash, dynamic, Dynamic());

}  // namespace
