/*
 * Checks the stub C interface and the tables behind pluginPaths() and pluginNames() with no
 * accelerator library present. Calls that return a status and write nothing sit in one table and
 * run twice each, with null and with a patterned buffer, so a write through a pointer shows up.
 * Calls with an out-parameter have their own cases, where the target starts as junk and must come
 * back cleared. The remaining tests pin the zero counts, the two fixed texts and the tables, which
 * are read only after Init().
 */
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "accel/accel.h"
#include "accel/capi.h"

namespace zelo::accel {
namespace {

// Every status stub that writes nothing, called with every pointer argument set
// to p (null, or a sentinel buffer that must come back untouched).
using Call = std::function<int(void* p)>;
// The std::function member lets calls with different signatures share one array; the name serves
// only to tell which row failed.
struct Stub {
  const char* name;
  Call call;
};

// Each cast turns the one void* into the parameter type a call wants. Being macros, they ignore
// the namespace and rewrite every later use such as S(x) in this file, so includes have to stay
// above them.
#define U8(p) static_cast<uint8_t*>(p)
#define U64(p) static_cast<uint64_t*>(p)
#define SZ(p) static_cast<size_t*>(p)
#define I(p) static_cast<int*>(p)
#define S(p) static_cast<zelo_session_t>(p)
#define T(p) static_cast<zelo_tensor_t>(p)

// In the buffer pass a call's session, tensors, inputs and outputs all point at the same 64 bytes,
// which works only because the stubs ignore their arguments. A new status stub that writes nothing
// needs a row here and a higher count in the test below.
const Stub kSilent[] = {
    {"zelo_init", [](void*) { return zelo_init(); }},
    {"zelo_load_backend", [](void* p) { return zelo_load_backend(static_cast<const char*>(p)); }},
    {"zelo_session_sync", [](void* p) { return zelo_session_sync(S(p)); }},
    {"zelo_tensor_to_host", [](void* p) { return zelo_tensor_to_host(T(p), p, 64); }},
    {"zelo_tensor_from_host", [](void* p) { return zelo_tensor_from_host(T(p), p, 64); }},
    {"zelo_matmul", [](void* p) { return zelo_matmul(S(p), T(p), T(p), T(p)); }},
    {"zelo_relu", [](void* p) { return zelo_relu(S(p), T(p), T(p)); }},
    {"zelo_gelu", [](void* p) { return zelo_gelu(S(p), T(p), T(p)); }},
    {"zelo_softmax", [](void* p) { return zelo_softmax(S(p), T(p), -1, T(p)); }},
    {"zelo_layer_norm", [](void* p) { return zelo_layer_norm(S(p), T(p), T(p), T(p), 1e-5f, T(p)); }},
    {"zelo_attention", [](void* p) { return zelo_attention(S(p), T(p), T(p), T(p), 0.5f, T(p)); }},
    {"zelo_sha256", [](void* p) { return zelo_sha256(S(p), U8(p), SZ(p), 3, U8(p)); }},
    {"zelo_keccak256", [](void* p) { return zelo_keccak256(S(p), U8(p), SZ(p), 3, U8(p)); }},
    {"zelo_poseidon", [](void* p) { return zelo_poseidon(S(p), U64(p), 3, U64(p)); }},
    {"zelo_merkle_root", [](void* p) { return zelo_merkle_root(S(p), U8(p), 2, U8(p)); }},
    {"zelo_ecdsa_verify_batch", [](void* p) { return zelo_ecdsa_verify_batch(S(p), U8(p), U8(p), U8(p), 1, I(p)); }},
    {"zelo_ed25519_verify_batch",
     [](void* p) { return zelo_ed25519_verify_batch(S(p), U8(p), SZ(p), U8(p), U8(p), 1, I(p)); }},
    {"zelo_bls_verify_batch",
     [](void* p) { return zelo_bls_verify_batch(S(p), U8(p), SZ(p), U8(p), U8(p), 1, I(p)); }},
    {"zelo_ntt", [](void* p) { return zelo_ntt(S(p), U64(p), 4, 17, 1); }},
    {"zelo_intt", [](void* p) { return zelo_intt(S(p), U64(p), 4, 17, 1); }},
    {"zelo_msm", [](void* p) { return zelo_msm(S(p), U8(p), U8(p), 1, U8(p)); }},
    {"zelo_poly_mul", [](void* p) { return zelo_poly_mul(S(p), U64(p), U64(p), 4, 17, U64(p)); }},
    {"zelo_kyber_keygen", [](void* p) { return zelo_kyber_keygen(S(p), U8(p), U8(p)); }},
    {"zelo_kyber_encaps", [](void* p) { return zelo_kyber_encaps(S(p), U8(p), U8(p), U8(p)); }},
    {"zelo_kyber_decaps", [](void* p) { return zelo_kyber_decaps(S(p), U8(p), U8(p), U8(p)); }},
    {"zelo_dilithium_sign", [](void* p) { return zelo_dilithium_sign(S(p), U8(p), U8(p), 8, U8(p)); }},
    {"zelo_slhdsa_sign_batch",
     [](void* p) { return zelo_slhdsa_sign_batch(S(p), 1, U8(p), U8(p), SZ(p), 1, U8(p)); }},
    {"zelo_slhdsa_verify_batch",
     [](void* p) { return zelo_slhdsa_verify_batch(S(p), 1, U8(p), U8(p), SZ(p), U8(p), 1, I(p)); }},
    {"zelo_mldsa_sign_batch", [](void* p) { return zelo_mldsa_sign_batch(S(p), 2, U8(p), U8(p), SZ(p), 1, U8(p)); }},
    {"zelo_mldsa_verify_batch",
     [](void* p) { return zelo_mldsa_verify_batch(S(p), 2, U8(p), U8(p), SZ(p), U8(p), 1, I(p)); }},
    {"zelo_lattice_ntt_mldsa_batch",
     [](void* p) { return zelo_lattice_ntt_mldsa_batch(S(p), static_cast<int32_t*>(p), 1, 0); }},
    {"zelo_bfv_encrypt", [](void* p) { return zelo_bfv_encrypt(S(p), U64(p), U64(p), 4, U64(p)); }},
    {"zelo_bfv_decrypt", [](void* p) { return zelo_bfv_decrypt(S(p), U64(p), U64(p), 4, U64(p)); }},
    {"zelo_bfv_add", [](void* p) { return zelo_bfv_add(S(p), U64(p), U64(p), 4, U64(p)); }},
    {"zelo_bfv_multiply", [](void* p) { return zelo_bfv_multiply(S(p), U64(p), U64(p), U64(p), 4, U64(p)); }},
    {"zelo_constant_product_swap",
     [](void* p) { return zelo_constant_product_swap(S(p), U64(p), U64(p), U64(p), 3000, 1, U64(p)); }},
    {"zelo_compute_twap", [](void* p) { return zelo_compute_twap(S(p), U64(p), U64(p), 2, U64(p)); }},
    {"zelo_match_orders", [](void* p) { return zelo_match_orders(S(p), U8(p), 1, U8(p), 1, U8(p), SZ(p)); }},
};

TEST(Stubs, EveryOtherCallReportsNoLibraryAndWritesNothing) {
  // Pins the number of rows, so that a row lost in an edit fails the test instead of quietly
  // reducing what it covers.
  ASSERT_EQ(std::size(kSilent), 38u);
  for (const auto& stub : kSilent) {
    // The literal 5, not the enum's name, makes a renumbering of the status fail here.
    EXPECT_EQ(stub.call(nullptr), 5) << stub.name;
    // The alignment allows the same bytes to be passed as uint64_t* or size_t*, and 64 matches the
    // length given to the two host copy calls.
    alignas(8) std::array<unsigned char, 64> buf;
    // A nonzero pattern also exposes a stub that clears its output: a zeroed byte no longer equals
    // 0xa5.
    buf.fill(0xa5);
    EXPECT_EQ(stub.call(buf.data()), 5) << stub.name;
    // ASSERT leaves the test at the first changed byte, so one faulty stub does not report up to
    // 64 failures.
    for (unsigned char b : buf) ASSERT_EQ(b, 0xa5) << stub.name;
  }
}

// The stubs with an out-parameter: status 5, the out-parameter cleared when given,
// nothing written through a null one.
TEST(Stubs, OutParametersAreClearedWhenGiven) {
  // This address must never be followed. It shows that a pointer was overwritten, and further down
  // it is passed as a session, which the stubs do not look at.
  auto* junk = reinterpret_cast<zelo_session_t>(std::uintptr_t{0x1234});
  struct Case {
    const char* name;
    std::function<int(zelo_session_t*)> call;
  };
  const Case sessions[] = {
      {"zelo_session_create", [](zelo_session_t* o) { return zelo_session_create(o); }},
      {"zelo_session_create_with_backend", [](zelo_session_t* o) { return zelo_session_create_with_backend(3, o); }},
      {"zelo_session_create_with_device", [](zelo_session_t* o) { return zelo_session_create_with_device(3, 1, o); }},
  };
  for (const auto& c : sessions) {
    // Set anew for each case; otherwise the null left by one stub would hide that the next one
    // clears nothing.
    zelo_session_t s = junk;
    EXPECT_EQ(c.call(&s), 5) << c.name;
    EXPECT_EQ(s, nullptr) << c.name;
    // A write through null would crash the test rather than fail an expectation.
    EXPECT_EQ(c.call(nullptr), 5) << c.name;
  }

  const std::function<int(zelo_device_info*)> infos[] = {
      [](zelo_device_info* o) { return zelo_get_device_info(1, 0, o); },
      [junk](zelo_device_info* o) { return zelo_session_get_device_info(junk, o); },
  };
  for (const auto& call : infos) {
    zelo_device_info info;
    // Makes every byte of the record nonzero first, so a field that is skipped when clearing keeps
    // 0x7f and is found by the byte loop.
    std::memset(&info, 0x7f, sizeof info);
    EXPECT_EQ(call(&info), 5);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    for (std::size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(call(nullptr), 5);
  }

  const size_t shape[2] = {2, 3};
  const std::function<int(zelo_tensor_t*)> tensors[] = {
      [&](zelo_tensor_t* o) { return zelo_tensor_create(junk, shape, 2, Float32, o); },
      [&](zelo_tensor_t* o) { return zelo_tensor_create_with_data(junk, shape, 24, shape, 2, Uint8, o); },
  };
  for (const auto& call : tensors) {
    auto t = reinterpret_cast<zelo_tensor_t>(std::uintptr_t{0x99});
    EXPECT_EQ(call(&t), 5);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(call(nullptr), 5);
  }

  // Starts at 1 so that the change to 0 proves a write.
  int valid = 1;
  EXPECT_EQ(zelo_dilithium_verify(nullptr, nullptr, 0, nullptr, &valid), 5);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(zelo_dilithium_verify(nullptr, nullptr, 0, nullptr, nullptr), 5);
}

TEST(Stubs, CountsSizesAndTexts) {
  // A handle that is not null shows that the zeros below do not depend on a null check.
  auto t = reinterpret_cast<zelo_tensor_t>(std::uintptr_t{0x99});
  EXPECT_EQ(zelo_backend_count(), 0);
  EXPECT_EQ(zelo_backend_type_at(2), 0);
  EXPECT_EQ(zelo_device_count(1), 0);
  EXPECT_EQ(zelo_tensor_dtype(t), 0);
  EXPECT_EQ(zelo_tensor_ndim(t), 0u);
  EXPECT_EQ(zelo_tensor_shape(t), nullptr);
  EXPECT_EQ(zelo_tensor_numel(t), 0u);
  EXPECT_EQ(zelo_tensor_bytes(t), 0u);
  // These three return nothing, so the check is that they come back at all; following the handle
  // 0x99 would be an invalid access.
  zelo_shutdown();
  zelo_session_destroy(nullptr);
  zelo_tensor_destroy(t);
  // Static texts: the same pointer on every call.
  EXPECT_STREQ(zelo_version(), "stub-0.0.0");
  // On two const char* values EXPECT_EQ compares addresses, while EXPECT_STREQ compares the
  // characters.
  EXPECT_EQ(zelo_version(), zelo_version());
  EXPECT_STREQ(zelo_get_error(), "no accel library (built without -tags zelo_accel_real)");
  EXPECT_EQ(zelo_get_error(), zelo_get_error());
}

TEST(Tables, PluginPathsAndNames) {
  Init();
  Init();  // idempotent
  const auto& paths = pluginPaths();
  ASSERT_EQ(paths.size(), 3u);
  // Comparing the whole list also fixes the order and would reveal a second Init() that appended
  // the three paths again.
  EXPECT_EQ(paths.at("linux"),
            (std::vector<std::string>{"/usr/local/lib/zelo/plugins", "/usr/lib/zelo/plugins", "~/.zelo/plugins"}));
  EXPECT_EQ(paths.at("windows")[0], "C:\\Program Files\\Zelo\\plugins");
  EXPECT_EQ(paths.at("darwin")[1], "/opt/homebrew/lib/zelo/plugins");
  const auto& names = pluginNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_FALSE(names.contains(BackendAuto));
  EXPECT_EQ(names.at(BackendCUDA), std::vector<std::string>{"zelo_cuda.plugin"});
  EXPECT_EQ(String(BackendWebGPU), "webgpu");
  EXPECT_EQ(OpOrderMatch, 28);
  // With OpOrderMatch at 28 this requires opCount to be 29, so a count raised on its own fails
  // here.
  EXPECT_EQ(opCount, OpOrderMatch + 1);
}

}  // namespace
}  // namespace zelo::accel
