#!/usr/bin/env python3
"""Stand-in of an ADTF session for the tests: the plug-in end of the stream protocol over TCP
or UDP (168-byte little-endian headers, subscription handshake, plug-in version, fragments)
and the RPC port that the stand-in RPC library (adtf_rpc_standin.c) talks to, one line each
way: "hello", "setup <host> <port> <tcp>" (answered with the port streams go to), "get" and
"set <level>" (the run level).

Streams named by --echo OUT=IN are sent back, fragment by fragment, as stream IN. Everything
seen goes as lines into the --log file: "subscribe", "vk_version <n>", "unsubscribe",
"runlevel <n>", "stream <id> <fragment> <fragments> <total> <payload as hex>"; over TCP
--close-after N closes the first connection after its Nth stream message ("closed") and waits
for the program to connect again. Without --log the lines go to the standard output, the
stream lines counted instead: at the end one line per stream and form, "stream <id>: <n>
messages of <fragments> fragment(s), <total> bytes[, echoed as <id>]".

--hostile KIND sends a spoiled copy in front of every echo, as a session gone wrong would:
"fragments255" (a count of 255 fragments), "total4g" (a total of 4 GB), "short" (half the
payload, its length saying so), "beyond" (fragment 3 of 2), "cut" (UDP: a datagram cut to half
its payload, the header announcing the whole); "all" (TCP) the first four, a message of an id
the program does not know and 7 bytes of garbage, all in front of every echo.

--rpc-answer TEXT answers every RPC line with TEXT, --setup-port N the set-up with port N, as a
session gone wrong would.

It ends by itself 2 s after the program has unsubscribed (at the program's end, or when a GUI
stops the coupling) unless it subscribed again, and after --timeout seconds (default 300) when
no program has subscribed by then; with --end-on-eof only when its standard input closes."""
import argparse
import collections
import select
import socket
import struct
import sys
import threading
import time

HDR = 168
MAGIC = 0xAD0FAD0F


def header(ident, ts, length, total, frag, nfrag):
    h = bytearray(HDR)
    struct.pack_into('<I', h, 0, MAGIC)
    h[4], h[5], h[6] = 0x01, 0xFF, 0x01
    struct.pack_into('<q', h, 9, ts)
    struct.pack_into('<I', h, 17, length)
    b = ident.encode()
    h[32:32 + len(b)] = b
    struct.pack_into('<I', h, 162, total)
    h[166], h[167] = frag, nfrag
    return bytes(h)


def parse(h):
    magic, = struct.unpack_from('<I', h, 0)
    ts, = struct.unpack_from('<q', h, 9)
    length, = struct.unpack_from('<I', h, 17)
    ident = bytes(h[32:162]).split(b'\0')[0].decode(errors='replace')
    total, = struct.unpack_from('<I', h, 162)
    return magic, ts, length, ident, total, h[166], h[167]


def now_us():
    return int(time.time() * 1e6)


class Session:
    def __init__(self, a):
        self.a = a
        self.echo = dict(e.split('=', 1) for e in a.echo)
        self.runlevel = a.runlevel
        self.prog_udp_port = None  # the port the program receives datagrams on
        self.subscribed = False
        self.garbage_left = a.garbage
        self.close_left = a.close_after  # stream messages until the connection is closed once
        self.log = open(a.log, 'a', buffering=1) if a.log else sys.stdout
        self.lock = threading.Lock()
        self.streams = collections.Counter()  # stream messages by id and form, when not logged
        self.ever_subscribed = False
        self.unsubscribed = False  # and not subscribed again since
        self.last_seen = time.time()  # the program's last request or message

    def note(self, line):
        with self.lock:
            if not self.a.log and line.startswith('stream '):
                w = line.split()
                self.streams[(w[1], int(w[3]), int(w[4]))] += 1
                return
            self.log.write(line + '\n')
            self.log.flush()

    def summary(self):
        with self.lock:
            for (ident, nfrag, total), n in sorted(self.streams.items()):
                echo = self.echo.get(ident)
                self.log.write('stream %s: %d messages of %d fragment(s), %d bytes%s\n'
                               % (ident, n, nfrag, total, ', echoed as ' + echo if echo else ''))
            self.log.flush()

    def spoiled(self, ident, ts, length, total, frag, nfrag, payload, k=None):
        """The echo as the session gone wrong sends it (--hostile)."""
        k = k or self.a.hostile
        if k == 'all':
            kinds = ['fragments255', 'total4g', 'short', 'beyond']
            return b''.join(self.spoiled(ident, ts, length, total, frag, nfrag, payload, kk) for kk in kinds) + \
                header('NoSuchStream', ts, 0, 0, 0, 1) + b'\x5a' * 7
        if k == 'fragments255':
            return header(ident, ts, length, total, frag, 255) + payload
        if k == 'total4g':
            return header(ident, ts, length, 0xFFFFFFFF, frag, nfrag) + payload
        if k == 'short':
            half = length // 2
            return header(ident, ts, half, total, frag, nfrag) + payload[:half]
        if k == 'beyond':
            return header(ident, ts, length, total, 3, 2) + payload
        if k == 'cut':
            return header(ident, ts, length, total, frag, nfrag) + payload[:length // 2]
        return b''

    # ---- RPC ----
    def rpc_answer(self, line):
        self.last_seen = time.time()
        if self.a.rpc_answer is not None:
            return self.a.rpc_answer
        w = line.split()
        if not w:
            return '-1'
        if w[0] == 'hello':
            return '0'
        if w[0] == 'setup' and len(w) == 4:
            if w[3] == '0':
                self.prog_udp_port = int(w[2])
            return str(self.a.stream_port if self.a.setup_port is None else self.a.setup_port)
        if w[0] == 'get':
            return str(self.runlevel)
        if w[0] == 'set' and len(w) == 2:
            self.runlevel = int(w[1])
            self.note('runlevel %d' % self.runlevel)
            return str(self.runlevel)
        return '-1'

    def rpc_serve(self, srv):
        while True:
            c, _ = srv.accept()
            with c:
                data = b''
                while b'\n' not in data:
                    d = c.recv(256)
                    if not d:
                        break
                    data += d
                c.sendall((self.rpc_answer(data.decode(errors='replace')) + '\n').encode())

    # ---- streams ----
    def handle(self, msg, send):
        self.last_seen = time.time()
        magic, ts, length, ident, total, frag, nfrag = parse(msg)
        payload = msg[HDR:HDR + length]
        if ident == 'subscribe':
            if not self.subscribed:
                self.note('subscribe')
                self.subscribed = True
                self.ever_subscribed = True
                self.unsubscribed = False
                send(header('subscribed', now_us(), 0, 0, 0, 1))
                v = struct.pack('<i', self.a.version)
                send(header('plugin_version', now_us(), 4, 4, 0, 1) + v)
        elif ident == 'vk_version':
            self.note('vk_version %d' % struct.unpack('<q', payload[:8])[0])
        elif ident == 'unsubscribe':
            self.note('unsubscribe')
            self.subscribed = False
            send(header('unsubscribed', now_us(), 0, 0, 0, 1))
            self.unsubscribed = True
        else:
            self.note('stream %s %d %d %d %s' % (ident, frag, nfrag, total, payload.hex()))
            if self.close_left > 0:
                self.close_left -= 1
                if self.close_left == 0:
                    return 'close'  # neither echoed nor answered: the connection ends here
            if ident in self.echo:
                if self.a.hostile:
                    send(self.spoiled(self.echo[ident], ts, length, total, frag, nfrag, payload))
                out = header(self.echo[ident], ts, length, total, frag, nfrag) + payload
                if self.garbage_left > 0:
                    out = b'\x5a' * self.garbage_left + out
                    self.garbage_left = 0
                send(out)

    def serve_tcp(self, srv):
        while True:
            c, _ = srv.accept()
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.subscribed = False
            buf = b''
            closing = False
            with c:
                while not closing:
                    d = c.recv(1 << 16)
                    if not d:
                        break
                    buf += d
                    while len(buf) >= HDR and not closing:
                        length, = struct.unpack_from('<I', buf, 17)
                        if len(buf) < HDR + length:
                            break
                        msg, buf = buf[:HDR + length], buf[HDR + length:]
                        closing = self.handle(msg, c.sendall) == 'close'
                if closing:
                    self.note('closed')

    def serve_udp(self, sock):
        while True:
            msg, src = sock.recvfrom(65535)
            if len(msg) < HDR:
                continue
            port = self.prog_udp_port
            if port is None:
                continue
            self.handle(msg, lambda b: sock.sendto(b, (src[0], port)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--proto', choices=['tcp', 'udp'], default='tcp')
    p.add_argument('--host', default='127.0.0.1')
    p.add_argument('--rpc-port', type=int, required=True)
    p.add_argument('--stream-port', type=int, required=True)
    p.add_argument('--echo', action='append', default=[])
    p.add_argument('--version', type=int, default=10100)
    p.add_argument('--runlevel', type=int, default=3)
    p.add_argument('--garbage', type=int, default=0)
    p.add_argument('--close-after', type=int, default=0)
    p.add_argument('--log', default='')
    p.add_argument('--hostile', choices=['fragments255', 'total4g', 'short', 'beyond', 'cut', 'all'])
    p.add_argument('--rpc-answer', help='the answer to every RPC line (a session gone wrong)')
    p.add_argument('--setup-port', type=int, help='the port the set-up answers in place of --stream-port')
    p.add_argument('--timeout', type=float, default=300.0,
                   help='seconds to wait for a program to subscribe before ending')
    p.add_argument('--end-on-eof', action='store_true', help='end when standard input closes')
    a = p.parse_args()
    s = Session(a)
    rpc = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    rpc.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    rpc.bind((a.host, a.rpc_port))
    rpc.listen(8)
    if a.proto == 'tcp':
        st = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        st.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        st.bind((a.host, a.stream_port))
        st.listen(2)
        target = s.serve_tcp
    else:
        st = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        st.bind((a.host, a.stream_port))
        target = s.serve_udp
    threading.Thread(target=s.rpc_serve, args=(rpc,), daemon=True).start()
    threading.Thread(target=target, args=(st,), daemon=True).start()
    print('ready', flush=True)
    start = time.time()
    try:
        while True:
            if a.end_on_eof:
                r, _, _ = select.select([sys.stdin], [], [], 1.0)
                if r and not sys.stdin.readline():
                    break  # the test closed our input: end
                continue
            time.sleep(0.2)
            # Unsubscribed and quiet for 2 s: the run level set back at the program's end is in.
            if s.unsubscribed and time.time() - s.last_seen > 2.0:
                s.note('end: the program unsubscribed')
                break
            if not s.ever_subscribed and time.time() - start > a.timeout:
                s.note('end: no program subscribed within %g s' % a.timeout)
                break
    except KeyboardInterrupt:
        pass
    s.summary()


if __name__ == '__main__':
    main()
