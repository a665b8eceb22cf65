#!/usr/bin/env python3
"""Stand-in of an ADAS research platform for the tests: answers the program's hello (kind 1,
big-endian, its probe acknowledged by the answer pattern 0x41445250 and version 0x0101) unless
--no-answer, and after each position datagram (kind 5) sends --frames CAN frames in one kind-7
datagram (identifiers 0x100, 0x101, ... counting on over the run, the data bytes the frame's
running number). Lines in --log: "hello <text>", "position <payload as hex>", "old <text>"
(the text in front of an old-protocol position), "stop"."""
import argparse
import socket
import struct
import sys

ANSWER = 0x41445250


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--port', type=int, required=True)
    p.add_argument('--frames', type=int, default=3)
    p.add_argument('--no-answer', action='store_true')
    p.add_argument('--log', required=True)
    a = p.parse_args()
    log = open(a.log, 'a', buffering=1)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', a.port))
    print('ready', flush=True)
    sent = 0
    while True:
        d, src = s.recvfrom(1024)
        at = d.find(b'\x01\x01\x01\x00')  # current header in front
        old = d.find(b'\x01\x00\x01\x00')
        if at != 0 and old > 0:
            log.write('old %s\n' % d[:old].decode(errors='replace'))
            d = d[old:]
        if len(d) < 8:
            continue
        kind, = struct.unpack('>I', d[4:8])
        body = d[8:]
        if kind == 1:
            log.write('hello %s\n' % body[14:].decode(errors='replace'))
            if not a.no_answer:
                text = b'ADAS platform stand-in'
                s.sendto(struct.pack('>HHIQIH', 0x0101, 0x0100, 1, struct.unpack('>Q', body[:8])[0], ANSWER,
                                     0x0101) + text, src)
        elif kind == 2:
            log.write('stop\n')
        elif kind == 5:
            log.write('position %s\n' % body.hex())
            if a.frames > 0:
                out = struct.pack('>HHII', 0x0101, 0x0100, 7, a.frames)
                for _ in range(a.frames):
                    out += struct.pack('>I8sHQ', 0x100 + sent, bytes([sent & 0xFF] * 8), 8, sent)
                    sent += 1
                s.sendto(out, src)


if __name__ == '__main__':
    main()
