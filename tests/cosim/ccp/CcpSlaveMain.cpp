// The program ccpslave: the CCP slave of the tests as the example ECU DemoECU of the test run
// CCPDemo, a peer of the program's virtual bus (TCP, 127.0.0.1, port 4321 or VK_vBUS_PORT or
// --port). It says STAR, answers the CROs of identifier 0x700 on 0x701 (station address 0x39),
// and every 10 ms of its own clock raises the counter M.Counter (0x1000), turns the sine
// M.Sine (0x1010, 1000 sin(2 pi t / 1 s)) and the status bits M.Status (0x1012, the counter's
// tens modulo 4 in bits 4 and 5), then sends the DAQ lists of event channel 0. It waits 30 s
// for the bus at its start and runs until Ctrl-C (SIGINT or SIGTERM): when a run of the program
// ends, its session ends with the bus, and it waits for the bus of the next run. --duration ends
// it after s seconds all the same (for tests).
//
//     ccpslave [--port <n>] [--duration <s>]
#include "tests/cosim/ccp/CcpSlave_TestUtil.h"

#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int Sock = -1;
volatile sig_atomic_t Stop = 0; // Ctrl-C or SIGTERM came

void onStop(int)
{
    Stop = 1;
}

void sendAll(const std::vector<uint8_t> &b)
{
    size_t off = 0;
    while (off < b.size()) {
        const ssize_t n = send(Sock, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += (size_t)n;
    }
}

std::vector<uint8_t> message(const char *tag, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> m(tag, tag + 4);
    m.push_back(0);
    m.push_back(1); // format version
    m.push_back((uint8_t)(payload.size() >> 8));
    m.push_back((uint8_t)payload.size());
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// A classic frame as a vCAN payload: identifier word (little-endian, bit 30 extended), flags
// (the data length code), the data bytes.
void sendFrame(const tCAN_Msg &f)
{
    const uint32_t word = (f.Id & 0x1FFFFFFF) | (f.IDE ? 1u << 30 : 0u);
    std::vector<uint8_t> p = {(uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24),
                              (uint8_t)(f.DLC & 15)};
    const unsigned n = CAN_ClassicLen(f.DLC);
    p.insert(p.end(), f.Data, f.Data + n);
    sendAll(message("vCAN", p));
}

// The connection to the bus, tried every 50 ms until the time end; -1 when none came by then or
// the slave is to stop.
int connectTo(int port, double end)
{
    for (;;) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
            const int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return s;
        }
        close(s);
        if (Stop || now() > end) return -1;
        usleep(50000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const char *env = getenv("VK_vBUS_PORT");
    int port = env != nullptr ? atoi(env) : 4321;
    double duration = INFINITY;
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--port") == 0) port = atoi(argv[++i]);
        else if (strcmp(argv[i], "--duration") == 0) duration = atof(argv[++i]);
    }
    // No restart of the waits: a signal ends them at once.
    struct sigaction sa{};
    sa.sa_handler = onStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const double t0 = now(), end = t0 + duration;
    Sock = connectTo(port, std::fmin(t0 + 30, end));
    if (Sock < 0) {
        if (Stop) return 0;
        fprintf(stderr, "ccpslave: no virtual bus on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::unique_ptr<CcpSlave> slave;
    std::vector<uint8_t> in;
    double nextEvent = 0;
    uint16_t counter = 0;
    // The program's bus has taken this connection: its STAR came. A connection that an ending
    // program's port still took (in its backlog) is reset without one, and is no session.
    bool taken = false;
    // A new session on the bus: the slave as after its power-up, its lists stopped.
    auto join = [&] {
        slave = std::make_unique<CcpSlave>();
        slave->MsbFirst = false; // DemoECU is Intel
        slave->Send = sendFrame;
        in.clear();
        sendAll(message("STAR", {}));
        taken = false;
        nextEvent = now() + 0.01;
    };
    join();
    while (!Stop && now() < end) {
        if (Sock < 0) {
            Sock = connectTo(port, end);
            if (Sock < 0) break;
            join();
            continue;
        }
        pollfd pf{Sock, POLLIN, 0};
        const int wait = (int)std::fmax(0, std::ceil((nextEvent - now()) * 1000));
        if (poll(&pf, 1, wait) > 0) {
            uint8_t buf[4096];
            const ssize_t n = recv(Sock, buf, sizeof buf, 0);
            if (n <= 0) { // the program ended
                close(Sock);
                Sock = -1;
                if (taken)
                    fprintf(stderr, "ccpslave: the virtual bus closed; waiting for it again (Ctrl-C ends)\n");
                continue;
            }
            in.insert(in.end(), buf, buf + n);
            while (in.size() >= 8) {
                const size_t len = (size_t)in[6] << 8 | in[7];
                if (in.size() < 8 + len) break;
                if (memcmp(in.data(), "STAR", 4) == 0 && !taken) {
                    taken = true;
                    fprintf(stderr, "ccpslave: a peer of the virtual bus on 127.0.0.1:%d\n", port);
                }
                if (memcmp(in.data(), "vCAN", 4) == 0 && len >= 5) {
                    tCAN_Msg f{};
                    const uint32_t word = in[8] | in[9] << 8 | in[10] << 16 | (uint32_t)in[11] << 24;
                    f.Id = word & 0x1FFFFFFF;
                    f.IDE = (word >> 30) & 1;
                    f.DLC = in[12] & 15;
                    memcpy(f.Data, in.data() + 13, std::min<size_t>(len - 5, 8));
                    if (!(in[12] & 0x80)) slave->onFrame(f);
                }
                in.erase(in.begin(), in.begin() + (long)(8 + len));
            }
        }
        while (now() >= nextEvent) {
            counter++;
            const double t = nextEvent - t0;
            const auto sine = (int16_t)std::lround(1000 * std::sin(2 * M_PI * t));
            slave->Mem[0x1000] = (uint8_t)counter;
            slave->Mem[0x1001] = (uint8_t)(counter >> 8);
            memcpy(&slave->Mem[0x1010], &sine, 2);
            slave->Mem[0x1012] = (uint8_t)(((counter / 10) % 4) << 4);
            slave->event(0);
            nextEvent += 0.01;
        }
    }
    if (Sock >= 0) close(Sock);
    fprintf(stderr, "ccpslave: ended\n");
    return 0;
}
