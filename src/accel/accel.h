// The accelerator interface: back-end kinds, the plug-in search tables and the
// vocabulary of device operations. This build loads no plug-in: Init only fills
// the two tables, and every entry point of the C interface (capi.h) is a stub
// that reports that no accelerator library is present. All work runs on the CPU.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelo::accel {

enum class BackendType : int { BackendAuto = 0, BackendMetal = 1, BackendWebGPU = 2, BackendCUDA = 3 };
using enum BackendType;
// "auto", "metal", "webgpu", "cuda"; "unknown" for any other value.
std::string_view String(BackendType b);

// Device operations, numbered from 0.
enum Op : int {
  OpMatMul, OpReLU, OpGELU, OpSoftmax, OpLayerNorm, OpAttention, OpSHA256, OpKeccak256, OpPoseidon,
  OpECDSAVerify, OpEd25519Verify, OpBLSVerify, OpMerkleRoot, OpNTT, OpINTT, OpMSM, OpPolyMul, OpBFVEncrypt,
  OpBFVDecrypt, OpBFVAdd, OpBFVMul, OpKyberKeyGen, OpKyberEncaps, OpKyberDecaps, OpDilithiumSign,
  OpDilithiumVerify, OpConstantProductSwap, OpTWAP, OpOrderMatch,
};
inline constexpr int opCount = 29;

// Tensor element types.
enum DType : int { Float32 = 0, Float16 = 1, Float64 = 2, Int32 = 3, Int64 = 4, Uint8 = 5, Uint32 = 6, Uint64 = 7 };

// Device capability bits.
inline constexpr std::uint32_t CapFP16 = 1, CapFP64 = 2, CapSubgroups = 4, CapInt64Atomics = 8;

// The smallest batch worth sending to a device.
inline constexpr int BLSBatchVerifyThreshold = 64, BLSBatchAggregateThreshold = 128, HashBatchThreshold = 32,
                     NTTBatchThreshold = 4, MSMBatchThreshold = 64, KyberBatchThreshold = 8,
                     DilithiumBatchThreshold = 8, MLDSABatchThreshold = 8;

inline constexpr int KyberPublicKeySize = 1184, KyberSecretKeySize = 2400, KyberCiphertextSize = 1088,
                     KyberSharedKeySize = 32;
inline constexpr int DilithiumPublicKeySize = 1952, DilithiumSecretKeySize = 4016, DilithiumSignatureSize = 3309;
inline constexpr int MLDSA44PublicKeySize = 1312, MLDSA44SecretKeySize = 2560, MLDSA44SignatureSize = 2420;
inline constexpr int MLDSA65PublicKeySize = 1952, MLDSA65SecretKeySize = 4032, MLDSA65SignatureSize = 3309;
inline constexpr int MLDSA87PublicKeySize = 2592, MLDSA87SecretKeySize = 4896, MLDSA87SignatureSize = 4627;
inline constexpr int MLDSANTTPolyLen = 256;
inline constexpr int MLDSAMode44 = 2, MLDSAMode65 = 3, MLDSAMode87 = 5;

// Job priorities.
inline constexpr int PriorityLow = 1, PriorityNormal = 5, PriorityHigh = 10, PriorityCritical = 100;

// Plug-in directories by operating-system name, and plug-in file names by back-end
// (BackendAuto has none). Filled by Init; nothing searches them in this build.
const std::map<std::string, std::vector<std::string>>& pluginPaths();
const std::map<BackendType, std::vector<std::string>>& pluginNames();

// Start-up: fills the two tables. Idempotent.
void Init();

}  // namespace zelo::accel
