#!/usr/bin/env python3
"""Field constants of the Bandersnatch scalar field (fr) and of the BLS12-381
scalar field (fp) with its square-root tables, computed with plain Python
integers. src/crypto/ipa/ipa_test.cpp holds this script's output."""

R = 1 << 256
M64 = (1 << 64) - 1


def limbs(x):
    return ", ".join(f"0x{(x >> (64 * i)) & M64:016x}" for i in range(4))


def mont(x, q):
    return x * R % q


fr = 13108968793781547619861935127046491459309155893440570251786403306729687672801
t = (fr - 1) >> 5
assert (fr - 1) == t << 5 and t % 2 == 1
print("fr rSquare:", limbs(R * R % fr))
print("fr legendre:", (fr - 1) // 2)
print("fr sqrt exponent:", (t - 1) // 2)
print("fr mont(255):", limbs(mont(255, fr)))
print("fr mont(1):", limbs(mont(1, fr)))

fp = 52435875175126190479447740508185965837690552500527637822603658699938581184513
root = 10238227357739495823651030575849232062558860180284477541189508159991286009131
roots = [pow(root, 1 << k, fp) for k in range(33)]
assert roots[31] == fp - 1 and roots[32] == 1
print("fp roots[0]:", limbs(mont(roots[0], fp)))
print("fp roots[24]:", limbs(mont(roots[24], fp)))
print("fp block[1][255]:", limbs(mont(pow(roots[8], 255, fp), fp)))
print("fp block[2][100]:", limbs(mont(pow(roots[16], 100, fp), fp)))
lut = {}
for i in range(256):
    key = mont(pow(roots[24], i, fp), fp) & 0xFFFF
    lut[key] = (-i) % 256
assert len(lut) == 256
for i in (0, 1, 2, 128, 255):
    key = mont(pow(roots[24], i, fp), fp) & 0xFFFF
    print(f"fp dlog: i={i} key=0x{key:04x} value={lut[key]}")
print("fp mont(1):", limbs(mont(1, fp)))
print("fp mont(-5):", limbs(mont(-5 % fp, fp)))
gx = 18886178867200960497001835917649091219057080094937609519140440539760939937304
gy = 19188667384257783945677642223292697773471335439753913231509108946878080696678
print("generator x*y:", limbs(mont(gx * gy % fp, fp)))
