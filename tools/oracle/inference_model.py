#!/usr/bin/env python3
"""Independent reference of the int8 inference model, in plain Python integers.

Written straight from the model's rules (weight generator, kernels, greedy
decoding, full recomputation per token); it shares no code with the C++ package.
Prints, for each case, the prompt, nNew and the generated sequence; the test
src/precompile/inference/model_test.cpp quotes its output.

    python3 tools/oracle/inference_model.py
"""
import math

VOCAB, DIM, HIDDEN, LAYERS = 48, 32, 64, 2
GEMM_SHIFT, GEMM_SHIFT_H, LM_SHIFT = 9, 9, 9
RMS_MULT, RMS_EPS, QK_SHIFT, OV_SHIFT, SWIGLU_SHIFT = 5, 16, 9, 7, 6

EXP = [round(65536 * 2 ** (-i / 16)) for i in range(256)]
SILU = [round((i - 128) / (1 + math.exp(-(i - 128) / 16))) for i in range(256)]


def sat8(v):
    return max(-128, min(127, v))


def tdiv(a, b):  # division truncating toward zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def weights():
    s = 0x70E711A0BEEF1235
    sizes = [
        ("Embed", VOCAB * DIM), ("Rms1", LAYERS * DIM), ("Wq", LAYERS * DIM * DIM),
        ("Wk", LAYERS * DIM * DIM), ("Wv", LAYERS * DIM * DIM), ("Wo", LAYERS * DIM * DIM),
        ("Rms2", LAYERS * DIM), ("Wgate", LAYERS * HIDDEN * DIM), ("Wup", LAYERS * HIDDEN * DIM),
        ("Wdown", LAYERS * DIM * HIDDEN), ("Rmsf", DIM), ("Wlm", VOCAB * DIM),
    ]
    w = {}
    for name, n in sizes:
        arr = []
        for _ in range(n):
            s = (s * 0x5851F42D4C957F2D + 0x14057B7EF767814F) % (1 << 64)
            arr.append(((s >> 32) & 0xFF) - 128)
        w[name] = arr
    return w


def matmul(rows, mat, base, n, k, shift):
    return [[sat8(sum(r[l] * mat[base + j * k + l] for l in range(k)) >> shift) for j in range(n)] for r in rows]


def rmsnorm(x, w, base):
    v = sum(a * a for a in x) + RMS_EPS
    r = math.isqrt(v) or 1
    return [sat8(tdiv(w[base + i] * x[i] * RMS_MULT, r)) for i in range(DIM)]


def attention(q, k, v):
    out = []
    for m in range(len(q)):
        s = [sat8(sum(q[m][i] * k[j][i] for i in range(DIM)) >> QK_SHIFT) for j in range(m + 1)]
        mx = max([-128] + s)
        w = [EXP[min(mx - sj, 255)] for sj in s]
        total = sum(w) or 1
        p = [(127 * wj + total // 2) // total for wj in w]
        out.append([sat8(sum(v[j][i] * p[j] for j in range(m + 1)) >> OV_SHIFT) for i in range(DIM)])
    return out


def step(w, tokens):
    x = [w["Embed"][t * DIM:(t + 1) * DIM] for t in tokens]
    for L in range(LAYERS):
        h = [rmsnorm(r, w["Rms1"], L * DIM) for r in x]
        q = matmul(h, w["Wq"], L * DIM * DIM, DIM, DIM, GEMM_SHIFT)
        k = matmul(h, w["Wk"], L * DIM * DIM, DIM, DIM, GEMM_SHIFT)
        v = matmul(h, w["Wv"], L * DIM * DIM, DIM, DIM, GEMM_SHIFT)
        o = matmul(attention(q, k, v), w["Wo"], L * DIM * DIM, DIM, DIM, GEMM_SHIFT)
        x = [[sat8(a + b) for a, b in zip(r, t)] for r, t in zip(x, o)]
        h2 = [rmsnorm(r, w["Rms2"], L * DIM) for r in x]
        gate = matmul(h2, w["Wgate"], L * HIDDEN * DIM, HIDDEN, DIM, GEMM_SHIFT)
        up = matmul(h2, w["Wup"], L * HIDDEN * DIM, HIDDEN, DIM, GEMM_SHIFT)
        act = [[sat8((SILU[g + 128] * u) >> SWIGLU_SHIFT) for g, u in zip(gr, ur)] for gr, ur in zip(gate, up)]
        mlp = matmul(act, w["Wdown"], L * DIM * HIDDEN, DIM, HIDDEN, GEMM_SHIFT_H)
        x = [[sat8(a + b) for a, b in zip(r, t)] for r, t in zip(x, mlp)]
    logits = matmul([rmsnorm(x[-1], w["Rmsf"], 0)], w["Wlm"], 0, VOCAB, DIM, LM_SHIFT)[0]
    return logits.index(max(logits))


def generate(w, prompt, n_new):
    seq = list(prompt)
    for _ in range(n_new):
        seq.append(step(w, seq))
    return seq


CASES = [
    ([1, 7, 13, 2], 10),
    ([0], 6),
    ([47, 47, 47], 5),
    ([(7 * i + 3) % 48 for i in range(40)], 12),
]

if __name__ == "__main__":
    w = weights()
    for prompt, n_new in CASES:
        print(prompt, n_new, generate(w, prompt, n_new))
