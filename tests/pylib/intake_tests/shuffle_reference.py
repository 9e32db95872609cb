#!/usr/bin/env python3
"""Reference values for the SipHash-1-3 and shuffle tables in
tests/unit/util/siphash_test.cpp and tests/unit/harness/run_control_test.cpp,
and the seeded run order tests/reports/run_reports_e2e.py expects.

An implementation written apart from the C++ one. Its round structure is
checked against the published SipHash-2-4 vector when the module loads, so
neither the printed rows nor an importer use rounds that fail it.
Run it and paste the printed rows into the tests.
"""

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash(data, k0=0, k1=0, c_rounds=1, d_rounds=3):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]

    def sipround():
        v[0] = (v[0] + v[1]) & MASK; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & MASK; v[3] = rotl(v[3], 16); v[3] ^= v[2]
        v[0] = (v[0] + v[3]) & MASK; v[3] = rotl(v[3], 21); v[3] ^= v[0]
        v[2] = (v[2] + v[1]) & MASK; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)

    blocks = len(data) // 8
    words = [int.from_bytes(data[i * 8:i * 8 + 8], "little") for i in range(blocks)]
    tail = data[blocks * 8:]
    words.append(int.from_bytes(tail, "little") | ((len(data) & 0xFF) << 56))
    for m in words:
        v[3] ^= m
        for _ in range(c_rounds):
            sipround()
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(d_rounds):
        sipround()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def le64(n):
    return (n & MASK).to_bytes(8, "little")


def shuffle(seed, names):
    names = list(names)
    n = len(names)
    blob = le64(n)
    for name in names:
        blob += le64(2) + name.encode() + b"\xff" + le64(0)
    e = siphash(blob)
    s = seed
    for i in range(n):
        s = siphash(le64(s) + le64(e))
        j = i + s % (n - i)
        names[i], names[j] = names[j], names[i]
    return names


# The SipHash paper's vector: key 00..0f, message 00..0e, SipHash-2-4.
k0 = int.from_bytes(bytes(range(8)), "little")
k1 = int.from_bytes(bytes(range(8, 16)), "little")
assert siphash(bytes(range(15)), k0, k1, 2, 4) == 0xA129CA6149BE45E5


def main():
    print("// SipHash-1-3, zero key")
    for msg in [b"", b"a", b"abcdefg", b"abcdefgh", b"abcdefghi",
                b"The quick brown fox jumps over the lazy dog", bytes(range(64)),
                b"\xff\x80\xfe", bytes(range(0xF0, 0x100))]:
        print("  {%r, 0x%016xULL}," % (msg, siphash(msg)))
    print("// SipHash-1-3, key 00..0f, message 00..n-1")
    for n in [0, 1, 7, 8, 15, 16, 63]:
        print("  {%d, 0x%016xULL}," % (n, siphash(bytes(range(n)), k0, k1)))

    print("// shuffle")
    names = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"]
    for seed in [0, 1, 42, 18446744073709551615]:
        print("  {%dULL, %s}," % (seed, ", ".join('"%s"' % x for x in shuffle(seed, names))))
    three = ["message_file_body_accepted", "positional_mangled_body_rejected", "stdin_body_accepted"]
    for seed in [0, 7]:
        print("  {%dULL, %s}," % (seed, ", ".join('"%s"' % x for x in shuffle(seed, three))))


if __name__ == "__main__":
    main()
