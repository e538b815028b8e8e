/* The accelerator's C interface, compiled in as stubs: no accelerator library is
 * present in this build. Every call that returns a status returns
 * ZELO_STATUS_NO_LIBRARY (5); counts and sizes are 0; the out-parameters named
 * below are cleared when they are not null and nothing is written through a null
 * pointer; every other argument is ignored. The two texts have static lifetime. */
#ifndef ZELO_ACCEL_CAPI_H
#define ZELO_ACCEL_CAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An enum gives C and C++ the same integer constant without a macro. The tests compare against the
   literal 5, so the value is part of the interface. */
enum { ZELO_STATUS_NO_LIBRARY = 5 };

/* Both handles point to structs that are only declared, so callers can store and pass them but not
   look inside. As the struct types differ, the compiler rejects a tensor where a session is
   expected. */
typedef struct zelo_session_s* zelo_session_t;
typedef struct zelo_tensor_s* zelo_tensor_t;

/* The 48-byte device information record. */
typedef struct zelo_device_info {
  /* Stored inside the record, so it needs no allocation of its own and no freeing. */
  char name[32];
  /* At offset 32 this is already aligned to 8 bytes. Were backend placed before it, padding would
     follow both backend and capabilities, and the record would grow from 48 to 56 bytes where
     uint64_t is 8-aligned. */
  uint64_t memory_bytes;
  int32_t backend;
  uint32_t capabilities;
} zelo_device_info;

const char* zelo_version(void);   /* "stub-0.0.0" */
const char* zelo_get_error(void); /* why nothing works */
/* The explicit void makes this a full prototype in C, where empty parentheses may leave arguments
   unchecked. */
int zelo_init(void);
void zelo_shutdown(void);
/* The path is not read, so null is accepted and no file is opened. */
int zelo_load_backend(const char* path);

int zelo_backend_count(void);
int zelo_backend_type_at(int index);
int zelo_device_count(int backend);
/* The record is zeroed whatever backend and device are asked for, so an all-zero record comes with
   status 5 and describes no device. */
int zelo_get_device_info(int backend, int device, zelo_device_info* out);

int zelo_session_create(zelo_session_t* out);
int zelo_session_create_with_backend(int backend, zelo_session_t* out);
int zelo_session_create_with_device(int backend, int device, zelo_session_t* out);
/* Returns nothing and accepts the null handle that a failed create leaves, so cleanup code can
   call it without a test. */
void zelo_session_destroy(zelo_session_t session);
int zelo_session_sync(zelo_session_t session);
int zelo_session_get_device_info(zelo_session_t session, zelo_device_info* out);

/* The type is a plain int; the tests pass Float32 here and Uint8 to the next call. */
int zelo_tensor_create(zelo_session_t session, const size_t* shape, size_t ndim, int dtype, zelo_tensor_t* out);
/* The byte length belongs to data and ndim to shape. Both are size_t, so the compiler does not
   notice if they are swapped; the tests pass 24 and 2. */
int zelo_tensor_create_with_data(zelo_session_t session, const void* data, size_t bytes, const size_t* shape,
                                 size_t ndim, int dtype, zelo_tensor_t* out);
void zelo_tensor_destroy(zelo_tensor_t tensor);
int zelo_tensor_dtype(zelo_tensor_t tensor);
size_t zelo_tensor_ndim(zelo_tensor_t tensor);
/* Null in this build, so look at zelo_tensor_ndim() before indexing the result. */
const size_t* zelo_tensor_shape(zelo_tensor_t tensor);
size_t zelo_tensor_numel(zelo_tensor_t tensor);
size_t zelo_tensor_bytes(zelo_tensor_t tensor);
int zelo_tensor_to_host(zelo_tensor_t tensor, void* dst, size_t bytes);
int zelo_tensor_from_host(zelo_tensor_t tensor, const void* src, size_t bytes);

/* The output is a handle passed by value, not a pointer to one. The call therefore cannot create
   the tensor or clear the caller's handle, and the same holds for the tensor operations that
   follow. */
int zelo_matmul(zelo_session_t s, zelo_tensor_t a, zelo_tensor_t b, zelo_tensor_t out);
int zelo_relu(zelo_session_t s, zelo_tensor_t in, zelo_tensor_t out);
int zelo_gelu(zelo_session_t s, zelo_tensor_t in, zelo_tensor_t out);
/* The axis is signed, and the tests pass -1. */
int zelo_softmax(zelo_session_t s, zelo_tensor_t in, int axis, zelo_tensor_t out);
int zelo_layer_norm(zelo_session_t s, zelo_tensor_t in, zelo_tensor_t gamma, zelo_tensor_t beta, float eps,
                    zelo_tensor_t out);
int zelo_attention(zelo_session_t s, zelo_tensor_t q, zelo_tensor_t k, zelo_tensor_t v, float scale,
                   zelo_tensor_t out);

/* Lengths come in a separate array, but no size is given for out, so providing enough room is up
   to the caller. zelo_poseidon() below takes 64-bit words and no lengths. */
int zelo_sha256(zelo_session_t s, const uint8_t* in, const size_t* lens, size_t count, uint8_t* out);
int zelo_keccak256(zelo_session_t s, const uint8_t* in, const size_t* lens, size_t count, uint8_t* out);
int zelo_poseidon(zelo_session_t s, const uint64_t* in, size_t count, uint64_t* out);
int zelo_merkle_root(zelo_session_t s, const uint8_t* leaves, size_t count, uint8_t* root);

/* Takes no message lengths, unlike the two batch verifiers after it, so the argument lists are not
   interchangeable. */
int zelo_ecdsa_verify_batch(zelo_session_t s, const uint8_t* msgs, const uint8_t* sigs, const uint8_t* pubkeys,
                            size_t count, int* results);
int zelo_ed25519_verify_batch(zelo_session_t s, const uint8_t* msgs, const size_t* msg_lens, const uint8_t* sigs,
                              const uint8_t* pubkeys, size_t count, int* results);
int zelo_bls_verify_batch(zelo_session_t s, const uint8_t* msgs, const size_t* msg_lens, const uint8_t* sigs,
                          const uint8_t* pubkeys, size_t count, int* results);

/* The coefficients are not const and there is no separate output: the signature provides for a
   transform in place. The stub leaves them unchanged. */
int zelo_ntt(zelo_session_t s, uint64_t* coeffs, size_t n, uint64_t modulus, size_t batch);
int zelo_intt(zelo_session_t s, uint64_t* coeffs, size_t n, uint64_t modulus, size_t batch);
int zelo_msm(zelo_session_t s, const uint8_t* points, const uint8_t* scalars, size_t count, uint8_t* out);
int zelo_poly_mul(zelo_session_t s, const uint64_t* a, const uint64_t* b, size_t n, uint64_t modulus,
                  uint64_t* out);

/* Keys, ciphertexts and secrets are all uint8_t*, so only the argument order tells them apart. In
   this group const marks the inputs. */
int zelo_kyber_keygen(zelo_session_t s, uint8_t* pk, uint8_t* sk);
int zelo_kyber_encaps(zelo_session_t s, const uint8_t* pk, uint8_t* ct, uint8_t* ss);
int zelo_kyber_decaps(zelo_session_t s, const uint8_t* sk, const uint8_t* ct, uint8_t* ss);
int zelo_dilithium_sign(zelo_session_t s, const uint8_t* sk, const uint8_t* msg, size_t msg_len, uint8_t* sig);
/* Takes no session, unlike the signing call above it, and clears valid when that is not null. */
int zelo_dilithium_verify(const uint8_t* pk, const uint8_t* msg, size_t msg_len, const uint8_t* sig, int* valid);
/* The count follows msg_lens when signing but comes after sigs when verifying; the zelo_mldsa_
   pair below keeps the same order. */
int zelo_slhdsa_sign_batch(zelo_session_t s, int mode, const uint8_t* sks, const uint8_t* msgs,
                           const size_t* msg_lens, size_t count, uint8_t* sigs);
int zelo_slhdsa_verify_batch(zelo_session_t s, int mode, const uint8_t* pks, const uint8_t* msgs,
                             const size_t* msg_lens, const uint8_t* sigs, size_t count, int* results);
int zelo_mldsa_sign_batch(zelo_session_t s, int mode, const uint8_t* sks, const uint8_t* msgs,
                          const size_t* msg_lens, size_t count, uint8_t* sigs);
int zelo_mldsa_verify_batch(zelo_session_t s, int mode, const uint8_t* pks, const uint8_t* msgs,
                            const size_t* msg_lens, const uint8_t* sigs, size_t count, int* results);
/* Works on signed 32-bit values and takes no modulus, whereas zelo_ntt() takes unsigned 64-bit
   values and a modulus. */
int zelo_lattice_ntt_mldsa_batch(zelo_session_t s, int32_t* polys, size_t count, int inverse);

int zelo_bfv_encrypt(zelo_session_t s, const uint64_t* pk, const uint64_t* plain, size_t n, uint64_t* cipher);
int zelo_bfv_decrypt(zelo_session_t s, const uint64_t* sk, const uint64_t* cipher, size_t n, uint64_t* plain);
int zelo_bfv_add(zelo_session_t s, const uint64_t* a, const uint64_t* b, size_t n, uint64_t* out);
int zelo_bfv_multiply(zelo_session_t s, const uint64_t* a, const uint64_t* b, const uint64_t* relin_key, size_t n,
                      uint64_t* out);

/* The fee and the count are neighbouring integers that convert into each other silently, so a
   swapped pair still compiles. The tests pass 3000 and then 1. */
int zelo_constant_product_swap(zelo_session_t s, const uint64_t* reserves_in, const uint64_t* reserves_out,
                               const uint64_t* amounts_in, uint32_t fee, size_t count, uint64_t* amounts_out);
int zelo_compute_twap(zelo_session_t s, const uint64_t* prices, const uint64_t* timestamps, size_t count,
                      uint64_t* twap);
/* The number of matches would come back through match_count, since the return value is the status;
   the stub does not write it. */
int zelo_match_orders(zelo_session_t s, const uint8_t* bids, size_t bid_count, const uint8_t* asks,
                      size_t ask_count, uint8_t* matches, size_t* match_count);

#ifdef __cplusplus
}
#endif

#endif /* ZELO_ACCEL_CAPI_H */
