// The stand-in XCP slave as a program: the example ECU "DemoECU", for the example test runs
// XCPDemo and XCPDemoCAN. "xcpslave [--udp] [--port N]": XCP on Ethernet on 127.0.0.1, port 5555
// by default. "xcpslave --vbus [--fd] [--port N] [--ids MASTER SLAVE BROADCAST]": XCP on CAN as a
// peer of the program's virtual bus on 127.0.0.1 (port 4321 by default, the bus's own),
// identifiers 0x7E0 0x7E8 0x7DF by default, every packet one classic frame of 8 bytes (with --fd
// one CAN FD frame with bit-rate switch). "--silent CMD" leaves every command of that code
// unanswered (an ECU that stops at it, for the tests). Runs until it is interrupted (Ctrl-C) or
// terminated, or the program leaves the bus.
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
volatile sig_atomic_t Quit = 0;

// A peer of the virtual bus. Its messages: a tag of four characters, version 1 and the payload
// length (16 bits each, big-endian), the payload; a vCAN payload: the identifier word
// (little-endian; bits 0-28 the identifier, bit 30 extended), a flag byte (data length code,
// bit 6 bit-rate switch, bit 7 CAN FD) and the data.
const int DlcLen[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

struct VBusPeer {
    int Sock = -1;
    std::mutex WriteMtx;
    uint32_t MasterId = 0x7E0, SlaveId = 0x7E8, BroadcastId = 0x7DF;
    bool FD = false;

    bool connectTo(int port)
    {
        for (int tries = 0; tries < 600 && !Quit; tries++) { // the program may start later
            Sock = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(Sock, (sockaddr *)&a, sizeof a) == 0) {
                const int one = 1;
                setsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return control("STAR");
            }
            close(Sock);
            Sock = -1;
            usleep(100000);
        }
        return false;
    }
    bool writeAll(const uint8_t *p, size_t n)
    {
        std::lock_guard<std::mutex> l(WriteMtx);
        while (n > 0) {
            const ssize_t w = send(Sock, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= (size_t)w;
        }
        return true;
    }
    bool control(const char *tag)
    {
        const uint8_t m[8] = {(uint8_t)tag[0], (uint8_t)tag[1], (uint8_t)tag[2], (uint8_t)tag[3], 0, 1, 0, 0};
        return writeAll(m, 8);
    }
    // One packet as a frame of the slave's identifier, padded with zeros.
    void sendPacket(const uint8_t *packet, int len)
    {
        int dlc = 8;
        if (FD)
            for (dlc = 0; dlc < 15 && DlcLen[dlc] < len;) dlc++;
        const int n = DlcLen[dlc];
        std::vector<uint8_t> m(8 + 5 + (size_t)n, 0);
        memcpy(m.data(), "vCAN", 4);
        m[5] = 1;
        m[6] = (uint8_t)((5 + n) >> 8);
        m[7] = (uint8_t)(5 + n);
        const uint32_t word = SlaveId & 0x1FFFFFFF;
        for (int i = 0; i < 4; i++) m[8 + i] = (uint8_t)(word >> (8 * i));
        m[12] = (uint8_t)(FD ? dlc | 0x40 | 0x80 : dlc);
        memcpy(m.data() + 13, packet, (size_t)(len < n ? len : n));
        writeAll(m.data(), m.size());
    }
    // Reads the bus's messages and hands the master's frames to the slave; false when the
    // program left the bus.
    bool receive(XcpSlave &slave, std::vector<uint8_t> &buf)
    {
        pollfd p{Sock, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) return true;
        uint8_t chunk[4096];
        const ssize_t r = recv(Sock, chunk, sizeof chunk, 0);
        if (r <= 0) return false;
        buf.insert(buf.end(), chunk, chunk + r);
        size_t at = 0;
        while (buf.size() - at >= 8) {
            const size_t len = (size_t)buf[at + 6] << 8 | buf[at + 7];
            if (buf.size() - at < 8 + len) break;
            const uint8_t *pl = buf.data() + at + 8;
            if (memcmp(buf.data() + at, "vCAN", 4) == 0 && len >= 5) {
                const uint32_t id = ((uint32_t)pl[0] | (uint32_t)pl[1] << 8 | (uint32_t)pl[2] << 16 |
                                     (uint32_t)pl[3] << 24) & 0x1FFFFFFF;
                if (id == MasterId || id == BroadcastId) slave.CanReceive(pl + 5, (int)len - 5);
            }
            at += 8 + len;
        }
        buf.erase(buf.begin(), buf.begin() + (long)at);
        return true;
    }
};

uint32_t number(const char *s)
{
    return (uint32_t)strtoul(s, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    bool tcp = true, vbus = false;
    int port = -1, silent = -1;
    VBusPeer peer;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--udp") == 0) {
            tcp = false;
        } else if (strcmp(argv[i], "--vbus") == 0) {
            vbus = true;
        } else if (strcmp(argv[i], "--fd") == 0) {
            peer.FD = true;
        } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--silent") == 0 && i + 1 < argc) {
            silent = (int)number(argv[++i]);
        } else if (strcmp(argv[i], "--ids") == 0 && i + 3 < argc) {
            peer.MasterId = number(argv[++i]);
            peer.SlaveId = number(argv[++i]);
            peer.BroadcastId = number(argv[++i]);
        } else {
            fprintf(stderr,
                    "usage: %s [--udp] [--port N] [--silent CMD] | --vbus [--fd] [--port N] [--ids MASTER SLAVE BROADCAST] "
                    "[--silent CMD]\n",
                    argv[0]);
            return 2;
        }
    }
    if (port < 0) port = vbus ? 4321 : 5555;
    XcpSlaveConfig cfg = DemoEcu::config(tcp, port);
    if (vbus) {
        cfg.MaxDto = peer.FD ? 64 : 8;
        cfg.CanSend = [&peer](const uint8_t *p, int n) { peer.sendPacket(p, n); };
    }
    XcpSlave slave(cfg);
    DemoEcu::install(slave);
    if (silent > 0 && silent <= 0xFF) slave.AddFault({XcpFault::NoAnswer, silent, 1 << 30});
    signal(SIGINT, [](int) { Quit = 1; });
    signal(SIGTERM, [](int) { Quit = 1; });
    if (vbus) {
        printf("xcpslave: DemoECU waits for the virtual bus on 127.0.0.1:%d\n", port);
        fflush(stdout);
        if (!peer.connectTo(port)) {
            fprintf(stderr, "xcpslave: no virtual bus on 127.0.0.1:%d\n", port);
            return 1;
        }
    }
    if (!slave.Start()) {
        fprintf(stderr, "xcpslave: cannot listen on 127.0.0.1:%d (%s)\n", port, tcp ? "TCP" : "UDP");
        return 1;
    }
    if (vbus)
        printf("xcpslave: DemoECU on the virtual bus (XCP on %s, master 0x%X, slave 0x%X); Ctrl-C ends it\n",
               peer.FD ? "CAN FD" : "CAN", peer.MasterId, peer.SlaveId);
    else
        printf("xcpslave: DemoECU on 127.0.0.1:%d (%s); Ctrl-C ends it\n", slave.Port(), tcp ? "TCP" : "UDP");
    fflush(stdout);
    bool connected = false, running = false;
    std::vector<uint8_t> buf;
    while (!Quit) {
        // (the frames read with the program's end of stream are taken before the end is told)
        bool left = false;
        if (!vbus)
            usleep(20000);
        else
            left = !peer.receive(slave, buf);
        const bool c = slave.Connected(), r = slave.Running();
        // in the order of events, also when a look finds several: a master connects before it
        // starts the measurement and stops it before it disconnects
        if (c && !connected) printf("xcpslave: master connected\n");
        if (r != running)
            printf("xcpslave: measurement %s (%d DTOs sent, %d STIM DTOs taken, %d STIM values replaced before an "
                   "event took them so far)\n",
                   r ? "started" : "stopped", slave.DtosSent(), slave.StimReceived(), slave.StimReplaced());
        if (!c && connected) printf("xcpslave: master disconnected\n");
        if (c != connected || r != running) fflush(stdout);
        connected = c;
        running = r;
        if (left) {
            printf("xcpslave: the program left the virtual bus\n");
            break;
        }
    }
    slave.Stop();
    if (peer.Sock >= 0) close(peer.Sock);
    return 0;
}
