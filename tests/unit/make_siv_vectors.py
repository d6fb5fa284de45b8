#!/usr/bin/env python3
"""Writes nts_siv_vectors.inc: AES-SIV answers from python3-cryptography's
AESSIV, an implementation apart from ours, for the unit test to hold ours to.

Run it from anywhere; it writes beside itself. The table is kept in the tree,
so the test needs no Python; run this again only to change the grid.
"""
import os

from cryptography.hazmat.primitives.ciphers.aead import AESSIV

# Every plaintext length up to three blocks, so each partial and whole last
# block (and the padding rule's turn at 16) meets each count of strings.
LENGTHS = range(0, 49)
AD_COUNTS = (0, 1, 2)
# The other key sizes at the lengths around the block edges.
OTHER_KEY_LENGTHS = (0, 1, 15, 16, 17, 31, 32, 33, 48)


def pattern(n, seed):
    return bytes((seed + 37 * i + (i * i) // 3) & 0xFF for i in range(n))


# Associated data of unequal lengths; the second is nonce-sized, as in a time packet.
AD_STRINGS = (pattern(23, 0x51), pattern(16, 0xA7))


def row(key, ad, plain):
    sealed = AESSIV(key).encrypt(plain, list(ad) if ad else None)
    return '    {%d, %d, %d, "%s"},' % (len(key), len(ad), len(plain), sealed.hex())


def main():
    rows = []
    key32 = pattern(32, 0x0F)
    for n in AD_COUNTS:
        for length in LENGTHS:
            rows.append(row(key32, AD_STRINGS[:n], pattern(length, 0x33)))
    for key_length in (48, 64):
        for length in OTHER_KEY_LENGTHS:
            rows.append(row(pattern(key_length, 0x0F), AD_STRINGS[:1], pattern(length, 0x33)))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "nts_siv_vectors.inc"), "w") as out:
        out.write("// Written by make_siv_vectors.py from python3-cryptography's AESSIV; do not edit.\n")
        out.write("// {key bytes, associated data strings, plaintext bytes, sealed (IV then ciphertext)}\n")
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
