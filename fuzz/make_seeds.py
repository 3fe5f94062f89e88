#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_valueobjects from the encoding table: for each type, a host
write of a typical value followed by reads of every code, and a few meta-value writes."""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(out, exist_ok=True)

values = {
    0: [b"\x01", b"\x00", b"\x02"],                       # bool
    1: [bytes.fromhex("feffffff"), b"\xff", bytes.fromhex("3492"), b""],  # int
    2: [bytes.fromhex("0000c03f"), bytes.fromhex("0000c07f"), b"\x00\x00\x80"],  # float
    3: [bytes.fromhex("000000000000f83f"), b"\x01\x02\x03"],  # double
    4: ["é".encode(), bytes.fromhex("410042")],           # QString
    5: [bytes.fromhex("00ff7f80"), b""],                  # QByteArray
}


def op(write, code, data=b""):
    return bytes([1 if write else 0, code & 0xFF, len(data)]) + data


n = 0
for type_index, samples in values.items():
    for flags in (0x3, 0x5, 0xE):
        for v in samples:
            seed = bytes([type_index, flags]) + op(True, 0, v)
            for code in range(0, 12):
                seed += op(False, code)
            seed += op(True, 9, bytes.fromhex("0a000000")) + op(True, 10, b"a,,b")
            seed += op(True, 5, b"A\x00B") + op(True, 1, v) + op(False, 1) + op(True, 11, b"x")
            with open(os.path.join(out, "seed%03d" % n), "wb") as f:
                f.write(seed)
            n += 1
