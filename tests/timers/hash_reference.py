#!/usr/bin/env python3
"""Reference string hash, written from the rule alone, for the C++ tests.

Reads lines "TYPE HEX" (HEX: the text's bytes, possibly empty) from standard
input and writes one line per input: the hash as 8 lowercase hex digits.

The rule: a 1280-word table from seed 0x00100001, each step
seed = (seed * 125 + 3) mod 0x2AAAAB, a word is (low 16 bits of one step) << 16
| (low 16 bits of the next), filled column by column across five rows of 256.
Then seed1 = 0x7FED7FED, seed2 = 0xEEEEEEEE and for each byte c, with only
ASCII A..Z folded to lower case:
  seed1 = table[type * 256 + c] ^ (seed1 + seed2)
  seed2 = c + seed1 + seed2 + (seed2 << 5) + 3      (all mod 2**32)
The hash is seed1.
"""
import sys

MASK = 0xFFFFFFFF


def build_table():
    table = [[0] * 256 for _ in range(5)]
    seed = 0x00100001

    def step(s):
        return (s * 125 + 3) % 0x2AAAAB

    for column in range(256):
        for row in range(5):
            seed = step(seed)
            high = (seed & 0xFFFF) << 16
            seed = step(seed)
            low = seed & 0xFFFF
            table[row][column] = high | low
    return table


TABLE = build_table()


def fold(c):
    return c + 32 if ord("A") <= c <= ord("Z") else c


def string_hash(data, hash_type):
    seed1, seed2 = 0x7FED7FED, 0xEEEEEEEE
    row = TABLE[hash_type]
    for byte in data:
        c = fold(byte)
        seed1 = (row[c] ^ ((seed1 + seed2) & MASK)) & MASK
        seed2 = (c + seed1 + seed2 + ((seed2 << 5) & MASK) + 3) & MASK
    return seed1


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        hash_type = int(parts[0])
        data = bytes.fromhex(parts[1]) if len(parts) > 1 else b""
        print("%08x" % string_hash(data, hash_type))


if __name__ == "__main__":
    main()
