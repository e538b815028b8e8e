#!/usr/bin/env python3
"""Writes the table of float texts that the log field encoder's test checks.

The expected texts are worked out here, apart from the C++ code: the shortest
digits of a double come from Python's repr; those of a float32 from a search
over digit counts, keeping the first count at which some decimal lies inside
the float32's rounding interval (exact rational arithmetic, ties to even).
The digits are then laid out as the encoder does with precision -1: fixed
notation, or exponent notation for a non-zero magnitude below 1e-6 or from
1e21 on (e-07 written e-7).

Usage: python3 tools/floatcases/float_cases.py > src/log/internal/json/float_cases_test.inc
"""
import math
import random
import struct
from decimal import Decimal
from fractions import Fraction


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def f32_from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def f64_bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def shortest64(x):
    """(digits, exponent of the first digit) of a positive double."""
    d = Decimal(repr(x))
    sign, digits, exp = d.as_tuple()
    ds = ''.join(map(str, digits)).lstrip('0')
    n = len(''.join(map(str, digits)))
    point = n + exp  # digits before the decimal point
    lead = n - len(ds)
    ds = ds.rstrip('0')
    return ds, point - lead - 1


def shortest32(x):
    """(digits, exponent of the first digit) of a positive float32 value."""
    bits = f32_bits(x)
    exact = Fraction(x)
    prev = Fraction(f32_from_bits(bits - 1)) if bits > 0 else -exact
    nxt = f32_from_bits(bits + 1)
    nxt = Fraction(nxt) if math.isfinite(nxt) else exact + (exact - prev)
    lo, hi = (prev + exact) / 2, (exact + nxt) / 2
    even = bits % 2 == 0

    def inside(v):
        return lo < v < hi or (even and (v == lo or v == hi))

    for p in range(1, 12):
        s = '%.*e' % (p - 1, x)
        mant, e = s.split('e')
        m = int(mant.replace('.', ''))
        scale = int(e) - (p - 1)
        best = None
        for c in (m, m - 1, m + 1):  # m first: a tie keeps the correctly rounded text
            if c <= 0:
                continue
            v = Fraction(c) * Fraction(10) ** scale
            if inside(v) and (best is None or abs(v - exact) < abs(best[1] - exact)):
                best = (c, v)
        if best is not None:
            ds = str(best[0])
            e0 = scale + len(ds) - 1
            return ds.rstrip('0'), e0
    raise AssertionError(x)


def layout(neg, ds, e0, sci):
    sign = '-' if neg else ''
    if sci:
        mant = ds[0] + ('.' + ds[1:] if len(ds) > 1 else '')
        es = '-' if e0 < 0 else '+'
        ev = '%02d' % abs(e0)
        if es == '-' and len(ev) == 2 and ev[0] == '0':
            ev = ev[1]
        return sign + mant + 'e' + es + ev
    if e0 < 0:
        return sign + '0.' + '0' * (-e0 - 1) + ds
    if len(ds) <= e0 + 1:
        return sign + ds + '0' * (e0 + 1 - len(ds))
    return sign + ds[:e0 + 1] + '.' + ds[e0 + 1:]


def text64(x):
    if x == 0:
        return '-0' if math.copysign(1, x) < 0 else '0'
    a = abs(x)
    ds, e0 = shortest64(a)
    return layout(x < 0, ds, e0, a < 1e-6 or a >= 1e21)


def text32(x):
    if x == 0:
        return '-0' if math.copysign(1, x) < 0 else '0'
    a = abs(x)
    ds, e0 = shortest32(a)
    return layout(x < 0, ds, e0, a < f32(1e-6) or a >= f32(1e21))


def cases64(rng):
    xs = [0.0, -0.0, 1.0, 0.5, 2.0 ** 53, 2.0 ** 53 + 2, 2.0 ** 54, 2.0 ** 60, 2.0 ** 64, 2.0 ** 69, 2.0 ** 70,
          1e21, math.nextafter(1e21, 0), 1e20, 999999999999999999999.0, 1e-6, math.nextafter(1e-6, 0),
          math.nextafter(1e-6, 1), 5e-324, 1e-323, 2.2250738585072014e-308, 2.225073858507201e-308,
          1.7976931348623157e308, 0.1, 0.3, 123456789.0, 9007199254740993.0, 1e15, 1e16, 1e17, 12345678901234567890.0,
          -(2.0 ** 60), -1e21, -123.456, -5e-324, 0.000001234, 4.35, 1e23, 8.41e21, 5e-7]
    for k in range(54, 71):
        xs.append(2.0 ** k)
        xs.append(2.0 ** k * 1.1)
    for _ in range(150):
        e = rng.uniform(-20, 24)
        xs.append(rng.choice([1, -1]) * 10.0 ** e)
    for _ in range(40):
        e = rng.uniform(-324, 308)
        xs.append(rng.choice([1, -1]) * 10.0 ** e)
    for _ in range(20):  # random subnormals
        xs.append(struct.unpack('<d', struct.pack('<Q', rng.randrange(1, 1 << 52)))[0])
    return [x for x in xs if math.isfinite(x) and x != 0 or x == 0]


def cases32(rng):
    xs = [0.0, -0.0, 1.0, 0.1, 123456789.0, 2.0 ** 24, 2.0 ** 24 + 2, 2.0 ** 25, 2.0 ** 30, 2.0 ** 31, 2.0 ** 40,
          2.0 ** 60, 2.0 ** 69, 2.0 ** 70, 1e21, 1e20, 1e-6, 1e-7, 3.4028234663852886e38, 1e-45, 1.17549435e-38,
          -123456789.0, -1e21, -0.1, 16777217.0, 33554433.0, 4294967295.0, 9.999999e-7, 1e10, 3e9]
    xs.append(f32_from_bits(f32_bits(f32(1e21)) - 1))
    xs.append(f32_from_bits(f32_bits(f32(1e-6)) - 1))
    xs.append(f32_from_bits(f32_bits(f32(1e-6)) + 1))
    for k in range(24, 71, 2):
        xs.append(2.0 ** k * 1.3)
    for _ in range(150):
        e = rng.uniform(-12, 24)
        xs.append(rng.choice([1, -1]) * 10.0 ** e)
    for _ in range(30):
        e = rng.uniform(-45, 38.5)
        xs.append(rng.choice([1, -1]) * 10.0 ** e)
    for _ in range(15):  # random subnormals
        xs.append(f32_from_bits(rng.randrange(1, 1 << 23)))
    out = []
    for x in xs:
        v = f32(x)
        if math.isfinite(v):
            out.append(v)
    return out


def main():
    rng = random.Random(20261218)
    print('// Generated by tools/floatcases/float_cases.py; do not edit.')
    print('// {bits of a double, text with precision -1}')
    print('inline constexpr Float64Case kFloat64Cases[] = {')
    for x in cases64(rng):
        print('    {0x%016xULL, "%s"},' % (f64_bits(x), text64(x)))
    print('};')
    print('// {bits of a float32, text with precision -1}')
    print('inline constexpr Float32Case kFloat32Cases[] = {')
    for x in cases32(rng):
        print('    {0x%08xU, "%s"},' % (f32_bits(x), text32(x)))
    print('};')


if __name__ == '__main__':
    main()
