#!/usr/bin/env python3
"""Reference values of the particle spline: cubic Hermite segments with
tangents 0.5 (P[i+1] - P[i-1]) inside, one-sided halves at open ends and
the wrapped neighbour when the first and last points are equal. Prints a
C++ table for SplineTest (x, y, z, t, expected x, y, z)."""
import math

def tangents(p):
    n = len(p)
    if n < 2:
        return [(0.0, 0.0, 0.0)] * n
    closed = p[0] == p[-1]
    half = lambda a, b: tuple(0.5 * (x - y) for x, y in zip(a, b))
    t = []
    for i in range(n):
        if i == 0:
            t.append(half(p[1], p[n - 2]) if closed else half(p[1], p[0]))
        elif i == n - 1:
            t.append(t[0] if closed else half(p[i], p[i - 1]))
        else:
            t.append(half(p[i + 1], p[i - 1]))
    return t

def interpolate(p, t):
    n = len(p)
    s = t * (n - 1)
    seg = math.floor(s)
    u = s - seg
    if u == 0 or seg >= n - 1:
        return p[min(seg, n - 1)]
    m = tangents(p)
    h00 = 2 * u**3 - 3 * u**2 + 1
    h01 = -2 * u**3 + 3 * u**2
    h10 = u**3 - 2 * u**2 + u
    h11 = u**3 - u**2
    return tuple(h00 * a + h01 * b + h10 * c + h11 * d for a, b, c, d in zip(p[seg], p[seg + 1], m[seg], m[seg + 1]))

cases = {
    "open": [(0, 0, 0), (1, 2, 0), (3, 3, 1), (4, 0, 2)],
    "closed": [(0, 0, 0), (2, 1, 0), (1, 3, 0), (0, 0, 0)],
}
for name, pts in cases.items():
    for t in (0.0, 0.1, 0.25, 0.5, 0.6, 0.9, 1.0):
        v = interpolate(pts, t)
        print('{"%s", %.2f, {%.9f, %.9f, %.9f}},' % (name, t, *v))
