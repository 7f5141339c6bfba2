#!/usr/bin/env python3
"""Derives the password-cipher vectors used by cipher_test.cpp, independently
of the library's C++ code.

The block cipher is the FIPS 46-3 construction with three differences in bit
handling (bit numbering from the least significant bit of each byte, S-box
outputs placed least significant bit first, no exchange of halves before the
final permutation). This script implements the construction on plain bit
lists with a switch for each difference. With every switch off it is standard
DES, which the script checks against the FIPS worked example and against
`openssl enc -des-ecb` before printing any vector, so the tables typed below
are known to be right.

Run: python3 derive_cipher_vectors.py
"""
import subprocess

IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
IP_INV = [IP.index(i) + 1 for i in range(1, 65)]
E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13,
     12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
     24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]
P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
     2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
       10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
       63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
       14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]
PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
       23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
       41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
       44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
S = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]


def to_bits(data, lsb_first):
    return [(byte >> (i if lsb_first else 7 - i)) & 1 for byte in data for i in range(8)]


def from_bits(bits, lsb_first):
    out = bytearray()
    for k in range(0, 64, 8):
        value = 0
        for i, bit in enumerate(bits[k:k + 8]):
            value |= bit << (i if lsb_first else 7 - i)
        out.append(value)
    return bytes(out)


def permute(bits, table):
    return [bits[t - 1] for t in table]


def encipher_block(block, key, lsb_numbering, lsb_sbox_output, no_final_swap):
    kbits = permute(to_bits(key, lsb_numbering), PC1)
    c, d = kbits[:28], kbits[28:]
    subkeys = []
    for shift in SHIFTS:
        c, d = c[shift:] + c[:shift], d[shift:] + d[:shift]
        subkeys.append(permute(c + d, PC2))
    bits = permute(to_bits(block, lsb_numbering), IP)
    left, right = bits[:32], bits[32:]
    for subkey in subkeys:
        x = [a ^ b for a, b in zip(permute(right, E), subkey)]
        out = []
        for i in range(8):
            six = x[6 * i:6 * i + 6]
            v = S[i][six[0] * 2 + six[5]][six[1] * 8 + six[2] * 4 + six[3] * 2 + six[4]]
            nibble = [(v >> k) & 1 for k in range(4)]
            out += nibble if lsb_sbox_output else nibble[::-1]
        f = permute(out, P)
        left, right = right, [a ^ b for a, b in zip(left, f)]
    final = left + right if no_final_swap else right + left
    return from_bits(permute(final, IP_INV), lsb_numbering)


def standard_des(block, key):
    return encipher_block(block, key, False, False, False)


def password_cipher(password, key):
    data = password + bytes(-len(password) % 8)
    cipher = b"".join(encipher_block(data[i:i + 8], key, True, True, True)
                      for i in range(0, len(data), 8))
    return cipher.hex().upper()


def check_standard_mode():
    key, block = bytes.fromhex("133457799BBCDFF1"), bytes.fromhex("0123456789ABCDEF")
    assert standard_des(block, key).hex().upper() == "85E813540F0AB405"
    for key_hex, block_hex in [("0123456789ABCDEF", "4E6F772069732074"),
                               ("FEDCBA9876543210", "0000000000000000")]:
        expected = subprocess.run(
            ["openssl", "enc", "-des-ecb", "-nopad", "-provider", "legacy", "-provider",
             "default", "-K", key_hex],
            input=bytes.fromhex(block_hex), capture_output=True, check=True).stdout
        assert standard_des(bytes.fromhex(block_hex), bytes.fromhex(key_hex)) == expected


if __name__ == "__main__":
    check_standard_mode()
    user = b"demo" + bytes(4)
    for password in [b"secret", b"12345678", b"123456789", b"A" * 24]:
        print(password.decode(), user.hex(), password_cipher(password, user))
    key = bytes.fromhex("0123456789ABCDEF")
    print("block", key.hex(), password_cipher(bytes.fromhex("4E6F772069732074"), key))
