#!/usr/bin/env python3
"""Stand-in of an ADAS research platform for the tests: answers the program's hello (kind 1,
big-endian, its probe acknowledged by the answer pattern 0x41445250 and version 0x0101) unless
--no-answer, and after each position datagram (kind 5) sends --frames CAN frames in one kind-7
datagram (identifiers 0x100, 0x101, ... counting on over the run, the data bytes the frame's
running number). Lines in --log: "hello <text>", "position <payload as hex>", "old <text>"
(the text in front of an old-protocol position), "stop". Without --log the lines go to the
standard output, each position read out ("position <simulation time> s, lat <deg>, lon <deg>,
vx <m/s>, <way since the position before> m, <payload length> bytes").

--hostile KIND sends one datagram more in front of the frames after each position, as a
platform gone wrong would: "garbage" (40 bytes of no protocol), "short" (5 bytes), "oversized"
(300 bytes), "version" (the frames under protocol version 0x0202), "count" (a kind-7 datagram
announcing 100000 frames), "foreign" (the frames from another port of this host); "all" every
one of these after each position.

It ends by itself at the program's stop (kind 2) of its --runs-th test run (default 1; 0: never),
and after --timeout seconds (default 300) in which no datagram came."""
import argparse
import socket
import struct
import sys

ANSWER = 0x41445250


def frames_datagram(version, first, n):
    out = struct.pack('>HHII', version, 0x0100, 7, n)
    for i in range(first, first + n):
        out += struct.pack('>I8sHQ', 0x100 + i, bytes([i & 0xFF] * 8), 8, i)
    return out


def position_text(body):
    """A kind-5 payload read out: simulation time, latitude, longitude, speed, way."""
    way, = struct.unpack_from('>d', body, 8)
    lat, lon = struct.unpack_from('>ii', body, 20)
    vx, = struct.unpack_from('>i', body, 36)
    ms, = struct.unpack_from('>I', body, 44)
    def deg(v):  # 1e-7 degree, digit by digit
        return ('-' if v < 0 else '') + '%d.%07d' % divmod(abs(v), 10**7)
    return 'position %d.%03d s, lat %s, lon %s, vx %.2f m/s, %.6f m, %d bytes' % (
        ms // 1000, ms % 1000, deg(lat), deg(lon), vx / 100.0, way, len(body))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--port', type=int, required=True)
    p.add_argument('--frames', type=int, default=3)
    p.add_argument('--no-answer', action='store_true')
    p.add_argument('--log', default='')
    kinds = ['garbage', 'short', 'oversized', 'version', 'count', 'foreign']
    p.add_argument('--hostile', choices=kinds + ['all'])
    p.add_argument('--runs', type=int, default=1, help='test runs to serve (0: no end)')
    p.add_argument('--timeout', type=float, default=300.0,
                   help='seconds without a datagram after which it ends')
    a = p.parse_args()
    log = open(a.log, 'a', buffering=1) if a.log else sys.stdout

    def note(line):
        log.write(line + '\n')
        log.flush()

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', a.port))
    s.settimeout(a.timeout)
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # the --hostile foreign sender
    other.bind(('127.0.0.1', 0))
    print('ready', flush=True)
    sent = 0
    runs = 0
    while True:
        try:
            d, src = s.recvfrom(1024)
        except socket.timeout:
            note('end: no datagram for %g s' % a.timeout)
            break
        at = d.find(b'\x01\x01\x01\x00')  # current header in front
        old = d.find(b'\x01\x00\x01\x00')
        if at != 0 and old > 0:
            note('old %s' % d[:old].decode(errors='replace'))
            d = d[old:]
        if len(d) < 8:
            continue
        kind, = struct.unpack('>I', d[4:8])
        body = d[8:]
        if kind == 1:
            note('hello %s' % body[14:].decode(errors='replace'))
            if not a.no_answer:
                text = b'ADAS platform stand-in'
                s.sendto(struct.pack('>HHIQIH', 0x0101, 0x0100, 1, struct.unpack('>Q', body[:8])[0], ANSWER,
                                     0x0101) + text, src)
        elif kind == 2:
            note('stop')
            runs += 1
            if a.runs > 0 and runs >= a.runs:
                note('end: the test run has ended')
                break
        elif kind == 5:
            note('position %s' % body.hex() if a.log else position_text(body))
            for h in (kinds if a.hostile == 'all' else [a.hostile]):
                if h == 'garbage':
                    s.sendto(bytes([0x5A] * 40), src)
                elif h == 'short':
                    s.sendto(b'\x01\x01\x01\x00\x00', src)
                elif h == 'oversized':
                    s.sendto(frames_datagram(0x0101, sent, 1) + bytes(300), src)
                elif h == 'version':
                    s.sendto(frames_datagram(0x0202, sent, 1), src)
                elif h == 'count':
                    s.sendto(struct.pack('>HHII', 0x0101, 0x0100, 7, 100000) + frames_datagram(0x0101, sent, 1)[12:],
                             src)
                elif h == 'foreign':
                    other.sendto(frames_datagram(0x0101, sent, 1), src)
            if a.frames > 0:
                s.sendto(frames_datagram(0x0101, sent, a.frames), src)
                sent += a.frames


if __name__ == '__main__':
    main()
