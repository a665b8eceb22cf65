#!/usr/bin/python3
"""A peer of the program's virtual bus: connects to one bus over TCP, says STAR, sends CAN or
CAN FD frames (python-can's can.Message objects, packed into vCAN messages) at a fixed period
and reports what it receives.

The virtual bus's format: messages back to back, each a tag of four ASCII characters ("vCAN",
"vFlR", "STAR", "STOP"), the format version and the payload length (16 bits each, big-endian)
and the payload. A vCAN payload: the identifier word (32 bits, little-endian: bits 0-28 the
identifier, bit 30 extended, bit 31 remote), a flag byte (bits 0-3 the data length code, bit 5
ESI, bit 6 BRS, bit 7 FD) and the data bytes.

    vbus_peer.py --port 4321 --id 0x100 --period-ms 1 --count 2000 --report peer.json

At the end it prints what it sent and received, one line per identifier with its checks; the
report (JSON) instead goes to the file of --report, or with --report - to the standard output
alone: the frames received per identifier, the first and last data of each, the number of STAR
and STOP messages received. A program that ends its bus (or goes) ends the peer's run as well:
it reports what it had. With --start-file F the frames begin only once F exists (a caller that
knows when the program's run has begun says so by making F). With no program's bus within --connect-timeout seconds it says so in
one line on the standard error and ends with 1.

As a peer of the rest-bus simulation, on the DBC file of the same bus (python3-canmatrix):
--dbc decodes every received frame the file knows (its physical signal values, in order of
arrival, under "decoded"; a relative path not found here is looked for in the checkout's example
project examples/Project, so that Data/Config/ExampleBus.dbc works from the checkout's top as in
a copy of the project); --check-e2e-p1 ID:DATAID[:MODE] checks the profile-1 CRC in byte 0
of the frames of ID (python3-crccheck: CRC-8 of polynomial 0x1D from 0, no final XOR, over the
Data ID's low byte, its high byte (0 in nibble mode 3) and bytes 1 to 7) and lists the counters
of the low nibble of byte 1; --signals NAME=VALUE,... sends the frame of --id filled by the DBC
(physical values), --sign-e2e-p1 DATAID writes its counter and profile-1 CRC, --bad-crc-from N
spoils the CRC from the N-th frame sent on (with the values of --bad-signals).

    vbus_peer.py --port 4321 --dbc ExampleBus.dbc --check-e2e-p1 0x123:0x123:3 \\
        --id 0x200 --signals Pressure=30 --sign-e2e-p1 0x200 --period-ms 10 --count 100

Container frames (python3-canmatrix's container decoding): --container ID:HEADER[:DBC] walks the
frames of ID by the container layout, each contained PDU behind a header of its identifier and
length (HEADER short: 24 and 8 bits, long: 32 and 32, little-endian; an identifier of 0 ends
them), and decodes the signals of each by the frame of the DBC file whose identifier is the PDU's
header identifier; listed in order of arrival under "containers", each with its place among all
frames received ("seq"), the frames of each identifier received since the container frame before
it ("since", by the identifier in decimal) and its PDUs' identifiers, lengths and physical signal
values.

    vbus_peer.py --port 4321 --container 0x124:short:tests/cosim/vbus/ExampleBusContained.dbc

As a peer of secured PDUs (AES-CMAC of python3-cryptography, the 16-byte key of --secoc-key in
hexadecimal): --check-secoc ID:DATAID:AUTH frames of ID carry AUTH authentic bytes, the full 24-bit
freshness value and a 24-bit MAC, the first three bytes of the CMAC over the Data ID (16 bits,
big-endian), the authentic bytes and the freshness value (its values listed under "fvs", the
MACs counted in "secoc_ok" and "secoc_bad"); --secure-brake DATAID sends frames of --id of three
authentic bytes (the pressure raw value 300 + n in 16 bits little-endian, the counter n), the
freshness value's low byte (the full value n + 1 of 24 bits is authenticated), the counter again
as message link, and a 24-bit MAC; --forge-at, --bad-link-at and --replay-at N (lists, comma-
separated) spoil frame N: a MAC bit flipped, the link off by one, or frame N - 5 sent once more
as it was; a spoilt frame carries the pressure raw value 600.

    vbus_peer.py --port 4321 --secoc-key 2b7e1516... --check-secoc 0x120:0x1234:2 \\
        --id 0x200 --secure-brake 0x2345 --forge-at 40 --period-ms 10 --count 100
"""
import argparse
import json
import os
import select
import socket
import struct
import sys
import time

import can

DBC = None  # the canmatrix database of --dbc


def find_dbc(path):
    """The DBC file of --dbc: as given, else a relative path in the checkout's example project;
    None when neither is there."""
    import os
    if os.path.exists(path):
        return path
    if not os.path.isabs(path):
        top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
        alt = os.path.join(top, "examples", "Project", path)
        if os.path.exists(alt):
            return alt
    return None


def summary(report, checks, secoc_checks):
    """The lines a user reads at the end: what was sent, and per identifier received the count
    and the result of each check asked for."""
    out = ["sent %d frames" % report["sent"]]
    for key in sorted(report["received"], key=lambda k: int(k, 16)):
        e = report["received"][key]
        line = "%s: %d frames, DLC %d%s" % (key, e["count"], e["dlc"], " FD" if e["fd"] else "")
        ident = int(key, 16)
        if ident in checks:
            c = e.get("counters", [])
            steps = sum(1 for a, b in zip(c, c[1:]) if b != (a + 1) % 15)
            line += "; profile-1 CRC right %d, wrong %d; counter %s, %s" % (
                e.get("crc_ok", 0), e.get("crc_bad", 0),
                "%d to %d" % (min(c), max(c)) if c else "none",
                "each one up" if steps == 0 else "%d out of step" % steps)
        if ident in secoc_checks:
            fv = e.get("fvs", [])
            steps = sum(1 for a, b in zip(fv, fv[1:]) if b != a + 1)
            line += "; MAC right %d, wrong %d; freshness %s" % (
                e.get("secoc_ok", 0), e.get("secoc_bad", 0),
                "each one above the last" if steps == 0 else "%d out of step" % steps)
        if e.get("containers"):
            layouts = {tuple(p["id"] for p in c["pdus"]) for c in e["containers"]}
            line += "; containers with %s" % (
                "the PDUs %s in each" % ", ".join("0x%x" % i for i in layouts.pop()) if len(layouts) == 1
                else "%d layouts" % len(layouts))
        if e.get("decoded"):
            line += "; last decoded " + ", ".join("%s=%g" % kv for kv in sorted(e["decoded"][-1].items()))
        out.append(line)
    if report["closed_by_program"]:
        out.append("the program closed the connection")
    return out


def load_dbc(path):
    global DBC
    import contextlib
    import io
    import logging
    import warnings
    warnings.simplefilter("ignore")
    # canmatrix names each file format it lacks a module for ("ldf is not supported") through
    # its logger, which ends on the standard error: a notice of the library, not the peer's.
    logging.getLogger("canmatrix").setLevel(logging.ERROR)
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        import canmatrix.formats
        DBC = canmatrix.formats.loadp_flat(path)


def load_db(path):
    """A DBC file as a canmatrix database, without canmatrix's notices."""
    import contextlib
    import io
    import logging
    import warnings
    warnings.simplefilter("ignore")
    logging.getLogger("canmatrix").setLevel(logging.ERROR)
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        import canmatrix.formats
        return canmatrix.formats.loadp_flat(path)


def container_pdus(data, header, db):
    """The contained PDUs of a container frame's data, walked by canmatrix's container decoding:
    [{"id", "length", "signals"}] up to the identifier 0 that ends them, the signals those of
    db's frame of the PDU's header identifier (none when db has no such frame)."""
    import canmatrix
    idbits, lenbits = (24, 8) if header == "short" else (32, 32)
    f = canmatrix.Frame("container", size=len(data))
    f.add_signal(canmatrix.Signal("Header_ID", start_bit=0, size=idbits, is_little_endian=True))
    f.add_signal(canmatrix.Signal("Header_DLC", start_bit=idbits, size=lenbits, is_little_endian=True))
    for fr in db.frames if db is not None else []:
        f.pdus.append(canmatrix.Pdu(name=fr.name, id=fr.arbitration_id.id, size=fr.size,
                                    signals=list(fr.signals)))
    if not f.pdus:
        f.pdus.append(canmatrix.Pdu(name="", id=-1))  # a container all the same
    d = f.unpack(bytes(data))
    out = []
    for hid, hlen, pdu in zip(d.get("Header_ID", []), d.get("Header_DLC", []), d["pdus"]):
        if int(hid.raw_value) == 0:
            break
        sigs = {}
        for values in (pdu or {}).values():
            sigs = {k: float(v.phys_value) for k, v in values.items()}
        out.append({"id": int(hid.raw_value), "length": int(hlen.raw_value), "signals": sigs})
    return out


def dbc_frame(ident):
    """The DBC's frame of ident, or None; canmatrix (and its notices) only with --dbc."""
    if DBC is None:
        return None
    import canmatrix
    return DBC.frame_by_id(canmatrix.ArbitrationId(ident))


def p1_crc(data, data_id, mode):
    """The profile-1 CRC of 8 data bytes (CRC in byte 0), Data ID mode 1 (both) or 3 (nibble)."""
    from crccheck.crc import Crc8Base

    class Crc8P1(Crc8Base):
        _poly = 0x1D
        _initvalue = 0x00
        _xor_output = 0x00

    head = bytes((data_id & 0xFF, 0 if mode == 3 else (data_id >> 8) & 0xFF))
    return Crc8P1.calc(head + bytes(data[1:8]))


def encode(ident, values, length):
    """The payload of frame ident from physical values (by the DBC), length bytes."""
    frame = dbc_frame(ident)
    raw = {}
    for sig in frame.signals:
        phys = values.get(sig.name, 0.0)
        raw[sig.name] = int(round((phys - float(sig.offset)) / float(sig.factor)))
    return bytes(frame.encode(raw))[:length].ljust(length, b"\0")

def cmac3(key, data):
    """The first three bytes of the AES-CMAC of data."""
    from cryptography.hazmat.primitives.cmac import CMAC
    from cryptography.hazmat.primitives.ciphers import algorithms
    c = CMAC(algorithms.AES(key))
    c.update(bytes(data))
    return c.finalize()[:3]


def secured_brake(key, data_id, n, spoil):
    """The n-th secured brake frame (see --secure-brake); spoil: None, "forge" or "link"."""
    pressure = 600 if spoil else 300 + n
    auth = bytes((pressure & 0xFF, (pressure >> 8) & 0xFF, n & 0xFF))
    fv = n + 1
    mac = bytearray(cmac3(key, struct.pack(">H", data_id & 0xFFFF) + auth + fv.to_bytes(3, "big")))
    if spoil == "forge":
        mac[2] ^= 0x01
    link = (n + (1 if spoil == "link" else 0)) & 0xFF
    return auth + bytes((fv & 0xFF, link)) + bytes(mac)


TAGS = (b"vCAN", b"vFlR", b"STAR", b"STOP")
DLC2LEN = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)


def dlc_of(length, fd):
    """The data length code of a data length (the smallest that holds it)."""
    if not fd:
        return min(length, 8)
    for dlc, n in enumerate(DLC2LEN):
        if n >= length:
            return dlc
    raise ValueError("a CAN FD frame carries at most 64 bytes")


def pack(msg, dlc=None):
    """A can.Message as one vCAN message; dlc overrides the code (a classic code above 8)."""
    word = msg.arbitration_id & 0x1FFFFFFF
    if msg.is_extended_id:
        word |= 1 << 30
    if msg.is_remote_frame:
        word |= 1 << 31
    code = dlc_of(len(msg.data), msg.is_fd) if dlc is None else dlc
    flags = code & 15
    if msg.error_state_indicator:
        flags |= 1 << 5
    if msg.bitrate_switch:
        flags |= 1 << 6
    if msg.is_fd:
        flags |= 1 << 7
    data = bytes(msg.data).ljust(DLC2LEN[code] if msg.is_fd else min(code, 8), b"\0")
    payload = struct.pack("<IB", word, flags) + data
    return b"vCAN" + struct.pack(">HH", 1, len(payload)) + payload


def control(tag):
    return tag + struct.pack(">HH", 1, 0)


def unpack(payload):
    """A vCAN payload as a can.Message."""
    word, flags = struct.unpack_from("<IB", payload)
    fd = bool(flags & 0x80)
    return can.Message(arbitration_id=word & 0x1FFFFFFF, is_extended_id=bool(word & (1 << 30)),
                       is_remote_frame=bool(word & (1 << 31)), is_fd=fd,
                       bitrate_switch=bool(flags & 0x40), error_state_indicator=bool(flags & 0x20),
                       dlc=flags & 15, data=payload[5:], check=False)


class Stream:
    """Reassembles the messages of the TCP stream."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        out = []
        while len(self.buf) >= 8:
            n = struct.unpack_from(">H", self.buf, 6)[0]
            if len(self.buf) < 8 + n:
                break
            out.append((self.buf[:4], self.buf[8:8 + n]))
            self.buf = self.buf[8 + n:]
        return out


def connect(host, port, timeout):
    """The connection to the bus, tried every 50 ms for timeout seconds; None, after a line that
    says why, when no program took it by then."""
    end = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection((host, port), timeout=1.0)
        except OSError as e:
            if time.monotonic() > end:
                sys.stderr.write("vbus_peer.py: no program's virtual bus on %s:%d within %g s (%s)\n"
                                 % (host, port, timeout, e.strerror or e))
                return None
            time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=4321)
    ap.add_argument("--id", type=lambda s: int(s, 0), default=0x100, help="identifier sent")
    ap.add_argument("--ext", action="store_true", help="extended identifier")
    ap.add_argument("--fd", action="store_true", help="CAN FD frames")
    ap.add_argument("--brs", action="store_true", help="bit-rate switch (with --fd)")
    ap.add_argument("--length", type=int, default=8, help="data bytes of each frame")
    ap.add_argument("--dlc", type=int, default=None, help="the code sent (a classic code 9-15)")
    ap.add_argument("--period-ms", type=float, default=1.0)
    ap.add_argument("--count", type=int, default=0, help="frames to send (0: none)")
    ap.add_argument("--duration", type=float, default=10.0, help="seconds to stay connected")
    ap.add_argument("--no-star", action="store_true", help="never say STAR (receive nothing)")
    ap.add_argument("--send-at-once", action="store_true",
                    help="send without waiting for the program's STAR")
    ap.add_argument("--start-file", default=None,
                    help="send only once this file exists (the caller's sign that the run has begun)")
    ap.add_argument("--byte-by-byte", action="store_true",
                    help="write each message a byte at a time (a stream split over reads)")
    ap.add_argument("--connect-timeout", type=float, default=10.0)
    ap.add_argument("--report", default=None, help="JSON report file ('-': standard output)")
    ap.add_argument("--dbc", default=None, help="decode received frames by this DBC file")
    ap.add_argument("--check-e2e-p1", action="append", default=[],
                    help="ID:DATAID[:MODE]: check the profile-1 CRC of the frames of ID")
    ap.add_argument("--signals", default=None, help="NAME=VALUE,...: the frame sent, by the DBC")
    ap.add_argument("--sign-e2e-p1", type=lambda s: int(s, 0), default=None,
                    help="DATAID: counter and profile-1 CRC of each frame sent")
    ap.add_argument("--bad-crc-from", type=int, default=-1, help="spoil the CRC from this frame on")
    ap.add_argument("--bad-signals", default=None, help="NAME=VALUE,...: the values sent with a spoilt CRC")
    ap.add_argument("--container", action="append", default=[],
                    help="ID:HEADER[:DBC]: walk the container frames of ID (HEADER short or long), "
                         "their PDUs' signals by the DBC's frames")
    ap.add_argument("--secoc-key", default=None, help="the AES-128 key of the secured PDUs (hex)")
    ap.add_argument("--check-secoc", action="append", default=[],
                    help="ID:DATAID:AUTH: verify the secured frames of ID")
    ap.add_argument("--secure-brake", type=lambda s: int(s, 0), default=None,
                    help="DATAID: send secured brake frames")
    ap.add_argument("--forge-at", default="", help="N,...: frames sent with a wrong MAC")
    ap.add_argument("--bad-link-at", default="", help="N,...: frames sent with a wrong message link")
    ap.add_argument("--replay-at", default="", help="N,...: frames replaced by frame N - 5 as it was")
    a = ap.parse_args()
    secoc_key = bytes.fromhex(a.secoc_key) if a.secoc_key else None
    secoc_checks = {}
    for c in a.check_secoc:
        f = [int(x, 0) for x in c.split(":")]
        secoc_checks[f[0]] = (f[1], f[2])

    def numbers_of(text):
        return {int(x) for x in text.split(",") if x}

    forge_at, bad_link_at, replay_at = numbers_of(a.forge_at), numbers_of(a.bad_link_at), numbers_of(a.replay_at)
    sent_frames = []
    if a.dbc:
        dbc = find_dbc(a.dbc)
        if dbc is None:
            sys.stderr.write("vbus_peer.py: no DBC file '%s' (nor examples/Project/%s of the checkout)\n"
                             % (a.dbc, a.dbc))
            return 2
        load_dbc(dbc)
    containers = {}
    for c in a.container:
        f = c.split(":", 2)
        containers[int(f[0], 0)] = (f[1], load_db(f[2]) if len(f) > 2 else None)
    checks = {}
    for c in a.check_e2e_p1:
        f = [int(x, 0) for x in c.split(":")]
        checks[f[0]] = (f[1], f[2] if len(f) > 2 else 1)
    def parse_values(text):
        out = {}
        for kv in (text or "").split(","):
            if kv:
                k, v = kv.split("=")
                out[k] = float(v)
        return out

    values = parse_values(a.signals)
    bad_values = dict(values, **parse_values(a.bad_signals))

    sock = connect(a.host, a.port, a.connect_timeout)
    if sock is None:
        return 1
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    stream = Stream()
    received = {}
    nreceived = 0  # vCAN frames received so far
    starts = stops = 0
    sent = 0
    program_started = a.send_at_once
    begin = time.monotonic()
    next_send = None
    closed = False

    try:
        if not a.no_star:
            sock.sendall(control(b"STAR"))

        def write(data):
            if a.byte_by_byte:
                for i in range(len(data)):
                    sock.sendall(data[i:i + 1])
                    time.sleep(0.0002)
            else:
                sock.sendall(data)

        while time.monotonic() - begin < a.duration and not closed:
            now = time.monotonic()
            if a.start_file and os.path.exists(a.start_file):
                a.start_file = None
            # (frames before the caller's sign would fall into the program's cycles before its run)
            if program_started and not a.start_file and sent < a.count:
                if next_send is None:
                    next_send = now
                while sent < a.count and now >= next_send:
                    if a.secure_brake is not None:
                        n = sent
                        if n in replay_at and n >= 5:
                            data = sent_frames[n - 5]
                        else:
                            spoil = "forge" if n in forge_at else "link" if n in bad_link_at else None
                            data = secured_brake(secoc_key, a.secure_brake, n, spoil)
                        sent_frames.append(data)
                    elif a.signals is not None:
                        bad = 0 <= a.bad_crc_from <= sent
                        data = bytearray(encode(a.id, bad_values if bad else values, a.length))
                        if a.sign_e2e_p1 is not None:
                            data[1] = (data[1] & 0xF0) | (sent % 15)
                            data[0] = p1_crc(data, a.sign_e2e_p1, 1) ^ (0xFF if bad else 0)
                        data = bytes(data)
                    else:
                        data = bytes((sent >> (8 * (i % 4))) & 0xFF for i in range(a.length))
                    msg = can.Message(arbitration_id=a.id, is_extended_id=a.ext, is_fd=a.fd,
                                      bitrate_switch=a.brs, data=data)
                    write(pack(msg, a.dlc))
                    sent += 1
                    next_send += a.period_ms / 1000.0
            wait = 0.05 if next_send is None or sent >= a.count else max(0.0, next_send - time.monotonic())
            r, _, _ = select.select([sock], [], [], wait)
            if not r:
                continue
            data = sock.recv(65536)
            if not data:
                closed = True
                break
            for tag, payload in stream.feed(data):
                if tag == b"STAR":
                    starts += 1
                    program_started = True
                elif tag == b"STOP":
                    stops += 1
                elif tag == b"vCAN":
                    m = unpack(payload)
                    key = "0x%x" % m.arbitration_id
                    e = received.setdefault(key, {"count": 0, "first": None, "last": None,
                                                  "dlc": m.dlc, "fd": m.is_fd})
                    e["count"] += 1
                    e["first"] = e["first"] or bytes(m.data).hex()
                    e["last"] = bytes(m.data).hex()
                    if m.arbitration_id in containers:
                        header, db = containers[m.arbitration_id]
                        counts = {str(int(k, 16)): r["count"] for k, r in received.items() if k != key}
                        before = e.get("counts_before", {})
                        e["counts_before"] = counts
                        e.setdefault("containers", []).append(
                            {"seq": nreceived, "pdus": container_pdus(m.data, header, db),
                             "since": {k: n - before.get(k, 0) for k, n in counts.items()}})
                    nreceived += 1
                    frame = dbc_frame(m.arbitration_id)
                    if frame is not None:
                        d = frame.decode(bytes(m.data))
                        e.setdefault("decoded", []).append({k: float(v.phys_value) for k, v in d.items()})
                    if m.arbitration_id in secoc_checks:
                        data_id, nauth = secoc_checks[m.arbitration_id]
                        d = bytes(m.data)
                        fv = int.from_bytes(d[nauth:nauth + 3], "big")
                        want = cmac3(secoc_key, struct.pack(">H", data_id & 0xFFFF) + d[:nauth + 3])
                        ok = len(d) >= nauth + 6 and d[nauth + 3:nauth + 6] == want
                        e["secoc_ok"] = e.get("secoc_ok", 0) + (1 if ok else 0)
                        e["secoc_bad"] = e.get("secoc_bad", 0) + (0 if ok else 1)
                        e.setdefault("fvs", []).append(fv)
                    if m.arbitration_id in checks:
                        data_id, mode = checks[m.arbitration_id]
                        ok = len(m.data) >= 8 and m.data[0] == p1_crc(m.data, data_id, mode)
                        e["crc_ok"] = e.get("crc_ok", 0) + (1 if ok else 0)
                        e["crc_bad"] = e.get("crc_bad", 0) + (0 if ok else 1)
                        e.setdefault("counters", []).append(m.data[1] & 0x0F)
    except (BrokenPipeError, ConnectionResetError):
        closed = True  # the program went while the peer wrote or read: its end of the connection
    sock.close()
    for e in received.values():
        e.pop("counts_before", None)
    report = {"sent": sent, "received": received, "star": starts, "stop": stops,
              "closed_by_program": closed}
    text = json.dumps(report, indent=1, sort_keys=True)
    if a.report == "-":
        print(text)
        return 0
    if a.report:
        with open(a.report, "w") as f:
            f.write(text)
    print("\n".join(summary(report, checks, secoc_checks)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
