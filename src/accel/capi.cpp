// The stub C interface: see capi.h.
#include "accel/capi.h"

#include <cstring>

// The fields add up to 32 + 8 + 4 + 4 = 48 with no padding. A changed field or order in the header
// that alters the size stops the build here, before any caller can disagree about the layout.
static_assert(sizeof(zelo_device_info) == 48);

namespace {

// The one status that every status call below returns, held as an int to match their return type.
constexpr int kStub = ZELO_STATUS_NO_LIBRARY;

// Shared by the three session creates. A caller that overlooks the status is left with a null
// handle instead of an uninitialised one, and a null out is accepted.
int ClearSession(zelo_session_t* out) {
  if (out) *out = nullptr;
  return kStub;
}

// Clears the whole record, not single fields, so name becomes an empty C string and a field added
// later is covered through sizeof.
int ClearInfo(zelo_device_info* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return kStub;
}

// Separate from ClearSession because the two handle types point to different structs, and a
// zelo_tensor_t* does not convert to a zelo_session_t*.
int ClearTensor(zelo_tensor_t* out) {
  if (out) *out = nullptr;
  return kStub;
}

}  // namespace

extern "C" {

// A string literal lives as long as the program, so callers must not free or modify the result.
const char* zelo_version(void) { return "stub-0.0.0"; }
// The text is fixed and does not depend on which call failed last; there is no error state to
// reset.
const char* zelo_get_error(void) { return "no accel library (built without -tags zelo_accel_real)"; }
// Fails like the rest, so a caller that checks this first can stop before it asks for a session.
int zelo_init(void) { return kStub; }
// No state exists to tear down, so it may be called repeatedly and without an earlier zelo_init().
void zelo_shutdown(void) {}
int zelo_load_backend(const char*) { return kStub; }

// A loop bounded by this count never runs. The type lookup below still answers 0 for any index, so
// its result alone does not show that an index exists.
int zelo_backend_count(void) { return 0; }
int zelo_backend_type_at(int) { return 0; }
int zelo_device_count(int) { return 0; }
int zelo_get_device_info(int, int, zelo_device_info* out) { return ClearInfo(out); }

int zelo_session_create(zelo_session_t* out) { return ClearSession(out); }
int zelo_session_create_with_backend(int, zelo_session_t* out) { return ClearSession(out); }
int zelo_session_create_with_device(int, int, zelo_session_t* out) { return ClearSession(out); }
// No create call hands out a handle, so there is nothing to free, and the argument is not
// followed.
void zelo_session_destroy(zelo_session_t) {}
// Reports 5 even though no work can be pending, so success is never signalled for a session that
// does not exist.
int zelo_session_sync(zelo_session_t) { return kStub; }
int zelo_session_get_device_info(zelo_session_t, zelo_device_info* out) { return ClearInfo(out); }

int zelo_tensor_create(zelo_session_t, const size_t*, size_t, int, zelo_tensor_t* out) { return ClearTensor(out); }
int zelo_tensor_create_with_data(zelo_session_t, const void*, size_t, const size_t*, size_t, int,
                                 zelo_tensor_t* out) {
  // Neither the data nor the shape is read or kept; both remain entirely the caller's.
  return ClearTensor(out);
}
void zelo_tensor_destroy(zelo_tensor_t) {}
int zelo_tensor_dtype(zelo_tensor_t) { return 0; }
size_t zelo_tensor_ndim(zelo_tensor_t) { return 0; }
// Null goes together with the dimension count of 0: a loop over the dimensions ends before it
// would index this pointer.
const size_t* zelo_tensor_shape(zelo_tensor_t) { return nullptr; }
size_t zelo_tensor_numel(zelo_tensor_t) { return 0; }
size_t zelo_tensor_bytes(zelo_tensor_t) { return 0; }
// The destination keeps its earlier contents, so it may be read as tensor data only after the
// status has been checked.
int zelo_tensor_to_host(zelo_tensor_t, void*, size_t) { return kStub; }
int zelo_tensor_from_host(zelo_tensor_t, const void*, size_t) { return kStub; }

int zelo_matmul(zelo_session_t, zelo_tensor_t, zelo_tensor_t, zelo_tensor_t) { return kStub; }
int zelo_relu(zelo_session_t, zelo_tensor_t, zelo_tensor_t) { return kStub; }
int zelo_gelu(zelo_session_t, zelo_tensor_t, zelo_tensor_t) { return kStub; }
int zelo_softmax(zelo_session_t, zelo_tensor_t, int, zelo_tensor_t) { return kStub; }
int zelo_layer_norm(zelo_session_t, zelo_tensor_t, zelo_tensor_t, zelo_tensor_t, float, zelo_tensor_t) {
  return kStub;
}
int zelo_attention(zelo_session_t, zelo_tensor_t, zelo_tensor_t, zelo_tensor_t, float, zelo_tensor_t) {
  return kStub;
}

// Unlike handles and device records, plain output buffers are not cleared here or in the calls
// below that take them; the status alone tells that no digest was written.
int zelo_sha256(zelo_session_t, const uint8_t*, const size_t*, size_t, uint8_t*) { return kStub; }
int zelo_keccak256(zelo_session_t, const uint8_t*, const size_t*, size_t, uint8_t*) { return kStub; }
int zelo_poseidon(zelo_session_t, const uint64_t*, size_t, uint64_t*) { return kStub; }
int zelo_merkle_root(zelo_session_t, const uint8_t*, size_t, uint8_t*) { return kStub; }

// The results array is left as it was: an entry preset to 1 still reads 1 after this call, so the
// status has to be tested before any entry.
int zelo_ecdsa_verify_batch(zelo_session_t, const uint8_t*, const uint8_t*, const uint8_t*, size_t, int*) {
  return kStub;
}
int zelo_ed25519_verify_batch(zelo_session_t, const uint8_t*, const size_t*, const uint8_t*, const uint8_t*, size_t,
                              int*) {
  return kStub;
}
int zelo_bls_verify_batch(zelo_session_t, const uint8_t*, const size_t*, const uint8_t*, const uint8_t*, size_t,
                          int*) {
  return kStub;
}

int zelo_ntt(zelo_session_t, uint64_t*, size_t, uint64_t, size_t) { return kStub; }
int zelo_intt(zelo_session_t, uint64_t*, size_t, uint64_t, size_t) { return kStub; }
int zelo_msm(zelo_session_t, const uint8_t*, const uint8_t*, size_t, uint8_t*) { return kStub; }
int zelo_poly_mul(zelo_session_t, const uint64_t*, const uint64_t*, size_t, uint64_t, uint64_t*) { return kStub; }

int zelo_kyber_keygen(zelo_session_t, uint8_t*, uint8_t*) { return kStub; }
int zelo_kyber_encaps(zelo_session_t, const uint8_t*, uint8_t*, uint8_t*) { return kStub; }
int zelo_kyber_decaps(zelo_session_t, const uint8_t*, const uint8_t*, uint8_t*) { return kStub; }
int zelo_dilithium_sign(zelo_session_t, const uint8_t*, const uint8_t*, size_t, uint8_t*) { return kStub; }
// The one verify call here that writes its verdict. Even when the status is ignored, valid reads
// 0, meaning not verified.
int zelo_dilithium_verify(const uint8_t*, const uint8_t*, size_t, const uint8_t*, int* valid) {
  if (valid) *valid = 0;
  return kStub;
}
int zelo_slhdsa_sign_batch(zelo_session_t, int, const uint8_t*, const uint8_t*, const size_t*, size_t, uint8_t*) {
  return kStub;
}
int zelo_slhdsa_verify_batch(zelo_session_t, int, const uint8_t*, const uint8_t*, const size_t*, const uint8_t*,
                             size_t, int*) {
  return kStub;
}
int zelo_mldsa_sign_batch(zelo_session_t, int, const uint8_t*, const uint8_t*, const size_t*, size_t, uint8_t*) {
  return kStub;
}
int zelo_mldsa_verify_batch(zelo_session_t, int, const uint8_t*, const uint8_t*, const size_t*, const uint8_t*,
                            size_t, int*) {
  return kStub;
}
int zelo_lattice_ntt_mldsa_batch(zelo_session_t, int32_t*, size_t, int) { return kStub; }

int zelo_bfv_encrypt(zelo_session_t, const uint64_t*, const uint64_t*, size_t, uint64_t*) { return kStub; }
int zelo_bfv_decrypt(zelo_session_t, const uint64_t*, const uint64_t*, size_t, uint64_t*) { return kStub; }
int zelo_bfv_add(zelo_session_t, const uint64_t*, const uint64_t*, size_t, uint64_t*) { return kStub; }
int zelo_bfv_multiply(zelo_session_t, const uint64_t*, const uint64_t*, const uint64_t*, size_t, uint64_t*) {
  return kStub;
}

int zelo_constant_product_swap(zelo_session_t, const uint64_t*, const uint64_t*, const uint64_t*, uint32_t, size_t,
                               uint64_t*) {
  return kStub;
}
int zelo_compute_twap(zelo_session_t, const uint64_t*, const uint64_t*, size_t, uint64_t*) { return kStub; }
// The match count is not set to 0 either; the tests require its memory to stay untouched.
int zelo_match_orders(zelo_session_t, const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*, size_t*) {
  return kStub;
}

}  // extern "C"
