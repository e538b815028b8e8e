#!/usr/bin/env python3
"""Ring constants of the lattice library's moduli, computed with plain Python
integers as an independent check of the C++ construction.

Writes testdata/ring/constants.json. Run from the repository root:
    python3 tools/oracle/ring_constants.py > testdata/ring/constants.json
"""
import json

N = 256
NTH_ROOT = 2 * N


def factors(m):
    out, p = [], 2
    while p * p <= m:
        if m % p == 0:
            out.append(p)
            while m % p == 0:
                m //= p
        p += 1
    if m > 1:
        out.append(m)
    return out


def bit_reverse(j, bits):
    return int(format(j, "0%db" % bits)[::-1], 2) if bits else 0


def ring(q):
    entry = {
        "modulus": q,
        "mask": (1 << (q - 1).bit_length()) - 1,
        "bred": [(2**128 // q) >> 64 & (2**64 - 1), (2**128 // q) & (2**64 - 1)],
        "mred": pow(q, -1, 2**64) if q % 2 else 0,
        "mform_one": (2**64) % q,
    }
    if q & (q - 1) == 0:
        return entry
    fs = factors(q - 1)
    g = next(g for g in range(3, q) if all(pow(g, (q - 1) // f, q) != 1 for f in fs))
    psi = pow(g, (q - 1) // NTH_ROOT, q)
    psi_inv = pow(psi, -1, q)
    mont = lambda x: x * 2**64 % q
    half = NTH_ROOT // 2
    bits = half.bit_length() - 1
    forward, backward = [0] * half, [0] * half
    for j in range(half):
        forward[bit_reverse(j, bits)] = mont(pow(psi, j, q))
        backward[bit_reverse(j, bits)] = mont(pow(psi_inv, j, q))
    # The forward transform of X: the odd powers psi^(2 rev(k) + 1).
    ntt_x = [pow(psi, 2 * bit_reverse(k, bits) + 1, q) for k in range(N)]
    entry.update({
        "factors": fs,
        "primitive_root": g,
        "psi": psi,
        "psi_inv": psi_inv,
        "ninv": mont(pow(N, -1, q)),
        "roots_forward": forward,
        "roots_backward": backward,
        "ntt_of_x": ntt_x,
    })
    return entry


print(json.dumps({"N": N, "rings": [ring(2**48 + 18945), ring(2**18), ring(2**19)]}, indent=1))
