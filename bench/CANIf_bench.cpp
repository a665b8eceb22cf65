// The CAN interface layer's cycle: CANIf_In and CANIf_Out with four interfaces, each receiving
// 0, 10 or 100 frames a cycle from a module that hands them out of memory (one receive
// callback each; the layer's own cost, the bus-load count and the callbacks), and the same
// with 100 frames sent a cycle; the virtual bus's step (both nodes of bus 0 on vCAN) with eight
// TCP peers connected, idle and each sending one frame a cycle. allocs_per_cycle counts the
// calls of operator new, malloc, calloc and realloc per cycle.
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "cosim/vbus/VK_vBUS.h"
#include "cosim/vbus/vBUS_CAN.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#define VTX_FREEPORTS_OUTSIDE_TESTS // (no test here: the blocks go back as the benchmark exits)
#include "tests/common/FreePorts_TestUtil.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchCAllocs.h"
#include "bench/BenchCANIf.h"

namespace {

int FramesPerCycle = 0; // what each interface's module delivers a cycle
int Left[4];            // still to deliver in this cycle

int recvFrames(int, int channel, tCAN_Msg *m)
{
    if (Left[channel] <= 0) return -1;
    --Left[channel];
    *m = tCAN_Msg{};
    m->Id = 0x100 + static_cast<unsigned>(Left[channel]);
    m->DLC = 8;
    return 0;
}

int sendFrame(int, int, tCAN_Msg *)
{
    return 0;
}

int moduleIn(int ifNum, void *)
{
    Left[ifNum] = FramesPerCycle;
    return 0;
}

// Four interfaces of a module of the benchmark's own: In refills each one's frames, Recv hands
// them out; the third argument sends that many frames a cycle on the first interface.
void BM_CANIf_Cycle(benchmark::State &state)
{
    std::string body;
    for (int i = 0; i < 4; ++i)
        body += "CAN.0.Channel." + std::to_string(i) + " = I" + std::to_string(i) +
                "\nCAN.0.Channel." + std::to_string(i) + ".Config = 500000\n";
    if (!setUp("CAN.0 = 0 User\n" + body)) {
        state.SkipWithError("set-up failed");
        tearDown();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        tCANIf *c = CANIf_Mgr.Ifs[i];
        c->Funcs.In = moduleIn;
        c->Funcs.Recv = recvFrames;
        c->Funcs.Send = sendFrame;
        CANIf_AddCallback(i, onFrame, nullptr);
        CANIf_Start(c->Alias);
    }
    FramesPerCycle = static_cast<int>(state.range(0));
    const int sends = static_cast<int>(state.range(1));
    tCAN_Msg out{};
    out.Id = 0x321;
    out.DLC = 8;
    unsigned n = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        CANIf_In(n);
        for (int k = 0; k < sends; ++k) CANIf_Send(0, 0, &out);
        CANIf_Out(n++);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    benchmark::DoNotOptimize(Received);
    tearDown();
}
BENCHMARK(BM_CANIf_Cycle)->Args({0, 0})->Args({10, 0})->Args({100, 0})->Args({100, 100});

// The virtual bus's step: CANIf_In and CANIf_Out over bus 0 with its two vCAN nodes and eight
// peers connected: idle (argument 0), or each sending one 8-byte frame a cycle while the
// program's node sends one to them (argument 1; the peers' own writes and reads not timed).
void BM_VBus_Step(benchmark::State &state)
{
    const int port = freePortBlock(4);
    setenv("VK_vBUS_PORT", std::to_string(port).c_str(), 1);
    vCAN_Install();
    if (port < 0 || !setUp("CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"
                           "CAN.0.Channel.1 = B\nCAN.0.Channel.1.Config = 500000\n")) {
        state.SkipWithError("set-up failed");
        tearDown();
        return;
    }
    CANIf_Start("A");
    CANIf_Start("B");
    std::vector<int> peers;
    const uint8_t star[8] = {'S', 'T', 'A', 'R', 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) break;
        send(fd, star, sizeof star, 0);
        peers.push_back(fd);
    }
    unsigned n = 0;
    for (int k = 0; k < 200; ++k) { // accepted, their STAR read
        CANIf_In(n);
        CANIf_Out(n++);
        usleep(100);
    }
    // In a test run, as the cycle runs then: new peers are looked for every 500 cycles.
    const int state0 = SimCore.State;
    SimCore.State = SCState_Simulate;
    const uint8_t frame[21] = {'v', 'C', 'A', 'N', 0, 1, 0, 13, 0x00, 0x01, 0, 0, 8};
    const bool sending = state.range(0) != 0;
    tCAN_Msg out{};
    out.Id = 0x321;
    out.DLC = 8;
    std::vector<uint8_t> sink(1 << 16);
    countAllAllocs(true);
    for (auto _ : state) {
        if (sending) {
            state.PauseTiming();
            for (int fd : peers) send(fd, frame, sizeof frame, 0);
            for (int fd : peers) { // the peers read what the bus sent them
                pollfd p{fd, POLLIN, 0};
                while (poll(&p, 1, 0) == 1 && recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
                }
            }
            countAllAllocs(false);
            state.ResumeTiming();
            countAllAllocs(true);
        }
        CANIf_In(n);
        if (sending) CANIf_Send(0, 0, &out);
        CANIf_Out(n++);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["peers"] = static_cast<double>(peers.size());
    state.counters["Rx_B"] = CANIf_Mgr.Ifs[1]->Rx;
    SimCore.State = state0;
    for (int fd : peers) close(fd);
    tearDown();
    unsetenv("VK_vBUS_PORT");
}
BENCHMARK(BM_VBus_Step)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
