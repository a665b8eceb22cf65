#!/usr/bin/python3
"""Decodes and encodes the signals of a DBC file with python3-canmatrix, a reader and coder
independent of the program's: the oracle of the rest-bus tests' coding cases.

    dbc_oracle.py FILE.dbc CASES

CASES holds one case a line: "decode <frame> <signal> <payload hex>" prints "<raw> <physical>"
of the signal (multiplexed signals as the payload's multiplexer selects them; "- -" when not
selected); "encode <frame> <payload length> <signal>=<raw> ..." prints the payload in hex with
the raw values packed into it.
"""
import sys
import warnings

warnings.simplefilter("ignore")
import io  # noqa: E402
import contextlib  # noqa: E402

with contextlib.redirect_stdout(io.StringIO()):
    import canmatrix.formats  # noqa: E402  (it prints which formats it lacks)
    db = canmatrix.formats.loadp_flat(sys.argv[1])

with open(sys.argv[2]) as f:
    for line in f:
        p = line.split()
        if not p:
            continue
        frame = db.frame_by_name(p[1])
        if p[0] == "decode":
            d = frame.decode(bytes.fromhex(p[3]))
            s = d.get(p[2])
            print("- -" if s is None else "%r %r" % (int(s.raw_value), float(s.phys_value)))
        else:
            values = {k: int(v, 0) for k, v in (a.split("=") for a in p[3:])}
            print(frame.encode(values).hex()[: 2 * int(p[2])])
