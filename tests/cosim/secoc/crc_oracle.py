#!/usr/bin/python3
"""The CRCs of byte strings by python3-crccheck, an implementation independent of the program's:
the oracle of the CRC and end-to-end tests.

    crc_oracle.py CASES

CASES holds one case a line, "<algorithm> <bytes in hex>" (an empty hex field: no bytes); the
output has one line per case, the CRC in hex. Algorithms: j1850 (CRC-8/SAE-J1850), j1850zero
(the same with initial value and final XOR 0), crc8autosar (polynomial 0x2F), crc16
(CRC-16/CCITT-FALSE), crc32, crc32p4 (CRC-32/AUTOSAR), crc64 (CRC-64/XZ).
"""
import sys
import warnings

warnings.simplefilter("ignore")
import crccheck.crc as c  # noqa: E402

ALGOS = {
    "j1850": lambda: c.Crc8SaeJ1850(),
    "j1850zero": lambda: c.Crc(8, 0x1D, 0x00, False, False, 0x00),
    "crc8autosar": lambda: c.Crc8Autosar(),
    "crc16": lambda: c.Crc16CcittFalse(),
    "crc32": lambda: c.Crc32(),
    "crc32p4": lambda: c.Crc32Autosar(),
    "crc64": lambda: c.Crc64Xz(),
}

with open(sys.argv[1]) as f:
    for line in f:
        parts = line.split()
        if not parts:
            continue
        data = bytes.fromhex(parts[1]) if len(parts) > 1 else b""
        crc = ALGOS[parts[0]]()
        crc.process(data)
        print("%x" % crc.final())
