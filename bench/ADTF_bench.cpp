// The ADTF coupling's cycle and the ADAS platform link's receive step over loopback UDP:
// ADTF_Out and ADTF_In with a static stream of 64 KiB (8192 doubles, two fragments, two of them
// mapped onto quantities) and with a dynamic stream of 1,000 items; the relayout of a dynamic
// stream whose array length changes with every sample (within the longest layout it had, so
// allocation-free); ADASRP_Receive with 100 CAN frames
// waiting (ten datagrams of ten). The link is set up by hand (no session, no RPC library): its
// sockets on loopback, the state connected. allocs_per_cycle counts the calls of operator new,
// malloc, calloc and realloc per cycle.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/adtf/ADASRP.h"
#include "cosim/adtf/ADTF.h"
#include "cosim/adtf/ADTF_DDict.h"
#include "cosim/adtf/ADTF_Map.h"
#include "cosim/adtf/ADTF_Net.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/cosim/adtf/ListDdl_TestUtil.h"
#include "tests/cosim/adtf/LoopbackUdp_TestUtil.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;

const std::string Ddl = adtfDdlWithList(
    R"(  <struct alignment="8" name="tBig" version="1">
   <element alignment="8" arraysize="8192" byteorder="LE" bytepos="0" name="d" type="tFloat64"/>
  </struct>
)",
    R"(  <stream name="Big" type="tBig"/>
)");

double Q0 = 0, Q1 = 0;

// The link by hand: one input and one output stream of the given DDL stream, connected over
// loopback UDP to the socket peer (bound to a port of its own).
struct Link {
    int peer = -1;
    sockaddr_in progAddr{};
    fs::path dir;

    explicit Link(const char *ddlStream, int items)
    {
        dir = fs::temp_directory_path() / ("vtx-adtf-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "b.ddl") << Ddl;
        LogOutputHook = [](int, const char *, int) { return 1; };
        DDictInit();
        DDefDouble(nullptr, "Q0", "", &Q0, DDictPlace_None);
        DDefDouble(nullptr, "Q1", "", &Q1, DDictPlace_None);
        tADTF_DDL *ddl = ADTF_DDL_Load((dir / "b.ddl").c_str());
        ADTF_DDL_Version(ddl, nullptr);
        adtf.inStreams = static_cast<tADTF_Stream *>(calloc(1, sizeof(tADTF_Stream)));
        adtf.outStreams = static_cast<tADTF_Stream *>(calloc(1, sizeof(tADTF_Stream)));
        adtf.nInStreams = adtf.nOutStreams = 1;
        for (tADTF_Stream *s : {adtf.inStreams, adtf.outStreams}) {
            std::strcpy(s->ddlName, ddlStream);
            std::strcpy(s->name, s == adtf.inStreams ? "In" : "Out");
            ADTF_CreateStream(ddl, s);
        }
        ADTF_DDL_Free(ddl);
        adtf.outStreams[0].rate = 1;
        if (std::strcmp(ddlStream, "Big") == 0) {
            const char *lines[] = {"d.0 Q0", "d.8191 Q1 2"};
            for (tADTF_Stream *s : {adtf.inStreams, adtf.outStreams}) {
                ADTF_GetMappings(s, lines, 2, "bench");
                ADTF_BindMappings(s);
            }
        }
        // The session's socket, and the program's two.
        sockaddr_in a{};
        peer = loopbackUdp(&a);
        int big = 4 << 20;
        setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        for (int port = 42000; port < 42100; port++)
            if (ADTF_UDPCreateRecvSocket("127.0.0.1", static_cast<uint16_t>(port),
                                         &adtf.udpRecvSock) == 0) {
                progAddr.sin_family = AF_INET;
                progAddr.sin_port = htons(static_cast<uint16_t>(port));
                progAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                break;
            }
        setsockopt(adtf.udpRecvSock, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        ADTF_UDPCreateSendSocket("127.0.0.1", ntohs(a.sin_port), &adtf.sendAddr, &adtf.udpSendSock);
        adtf.active = adtf.initialized = 1;
        adtf.useTCP = 0;
        adtf.state = ADTF_Connected;
        adtf.udpRecvTimeout = 1e9;
        adtf.syncTimeout = 1;
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.001;
        setItems(items);
    }
    ~Link()
    {
        adtf.active = 0;
        ADTF_CloseSockets();
        for (tADTF_Stream *s : {adtf.inStreams, adtf.outStreams}) {
            ADTF_FreeStream(s);
            free(s);
        }
        adtf.inStreams = adtf.outStreams = nullptr;
        adtf.nInStreams = adtf.nOutStreams = 0;
        close(peer);
        DDictUninit();
        LogOutputHook = nullptr;
        fs::remove_all(dir);
    }
    // A dynamic stream's items (its size element, then the rebuild by its user sample).
    void setItems(int n)
    {
        for (tADTF_Stream *s : {adtf.inStreams, adtf.outStreams}) {
            if (s->dynamic == ADTF_LayoutFixed) continue;
            std::vector<unsigned char> user(4 + 8 * static_cast<size_t>(n));
            const uint32_t u = static_cast<uint32_t>(n);
            std::memcpy(user.data(), &u, 4);
            ADTF_interpretUserData(s, s->name, user.data(), static_cast<uint32_t>(user.size()));
        }
    }
    // The session sends one sample of the input stream (its current layout) to the program.
    void sendSample(int64_t ts)
    {
        static unsigned char buf[ADTF_MaxMessage];
        for (int i = 0; i < adtf.inStreams[0].nFragments; i++) {
            const int n = ADTF_MsgBuildStream(buf, &adtf.inStreams[0], ts, i);
            sendto(peer, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&progAddr),
                   sizeof progAddr);
        }
    }
    void drainPeer()
    {
        static unsigned char buf[ADTF_MaxMessage];
        while (recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
};

void BM_ADTF_Out(benchmark::State &state)
{
    Link link(state.range(0) ? "List" : "Big", 1000);
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        SimCore.CycleCount++;
        Q0 += 1.0;
        ADTF_Out();
        if (++cycles % 16 == 0) {
            state.PauseTiming();
            link.drainPeer();
            state.ResumeTiming();
        }
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["fragments"] = adtf.outStreams[0].nFragments;
    state.counters["elements"] = adtf.outStreams[0].nElements;
}
BENCHMARK(BM_ADTF_Out)->ArgName("dynamic")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ADTF_In(benchmark::State &state)
{
    Link link(state.range(0) ? "List" : "Big", 1000);
    int64_t ts = 1000;
    long taken = 0;
    tADTF_Element *first = adtf.inStreams[0].elements[state.range(0) ? 1 : 0];
    if (state.range(0)) {
        const char *lines[] = {"obj.0.id Q0"};
        ADTF_GetMappings(&adtf.inStreams[0], lines, 1, "bench");
        ADTF_BindMappings(&adtf.inStreams[0]);
    }
    countAllAllocs(true);
    for (auto _ : state) {
        state.PauseTiming();
        // The sample carries the cycle's number in its first mapped element.
        const long k = taken + 1;
        if (state.range(0))
            *static_cast<uint32_t *>(first->value) = static_cast<uint32_t>(k);
        else
            *static_cast<double *>(first->value) = static_cast<double>(k);
        link.sendSample(ts += 1000);
        state.ResumeTiming();
        ADTF_In();
        taken += Q0 == static_cast<double>(k);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["samples_taken"] =
        static_cast<double>(taken) / static_cast<double>(state.iterations());
    state.counters["elements"] = adtf.inStreams[0].nElements;
    state.counters["refused"] = adtf.nRefused;
}
BENCHMARK(BM_ADTF_In)->ArgName("dynamic")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A received sample whose array length differs from the one before: the live items, the sizes
// and the element addresses laid out anew (1,000 items and 'other' in turn; the items beyond
// 'other' parked, the tree, buffer and element array kept).
void BM_ADTF_DynamicRebuild(benchmark::State &state)
{
    Link link("List", 1000);
    tADTF_Stream *s = &adtf.inStreams[0];
    std::vector<unsigned char> img[2];
    const int other = static_cast<int>(state.range(0));
    for (int k = 0; k < 2; k++) {
        link.setItems(k == 0 ? 1000 : other);
        img[k].resize(s->serSize);
        ADTF_serialize(img[k].data(), s, 0);
    }
    int k = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        ADTF_deserialize(img[k].data(), static_cast<uint32_t>(img[k].size()), s, 0);
        k ^= 1;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    // The items of the long sample, whichever of the two the last iteration left: the count
    // shows the rebuild's size, not the iteration count's parity.
    ADTF_deserialize(img[0].data(), static_cast<uint32_t>(img[0].size()), s, 0);
    state.counters["items"] = static_cast<double>(s->nElements / 2);
}
BENCHMARK(BM_ADTF_DynamicRebuild)->ArgName("other")->Arg(999)->Arg(0)->Unit(benchmark::kMicrosecond);

// ADASRP_Receive in Simulate with ten datagrams of ten CAN frames waiting; user code takes
// the frames from the queue (outside the measured time).
void BM_ADASRP_Receive100(benchmark::State &state)
{
    LogOutputHook = [](int, const char *, int) { return 1; };
    DDictInit();
    sockaddr_in pa{};
    const int platform = loopbackUdp(&pa);
    SimCore.SimParam = InfoNew();
    InfoSetStr(SimCore.SimParam, "ADASRP.Host", "127.0.0.1");
    InfoSetLong(SimCore.SimParam, "ADASRP.Port", ntohs(pa.sin_port));
    SimCore.DeltaT = 0.001;
    SimCore.State = SCState_StartSim;
    ADASRP_StartClient();
    ADASRP_Send(); // the hello: the system binds the link's socket, the platform learns its port
    unsigned char buf[256];
    sockaddr_in la{};
    socklen_t ll = sizeof la;
    recvfrom(platform, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&la), &ll);
    const unsigned char answer[8 + 14] = {1, 1, 1, 0, 0, 0,    0,    1,    0,    0, 0,
                                          0, 0, 0, 0, 0, 0x41, 0x44, 0x52, 0x50, 1, 1};
    sendto(platform, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&la), sizeof la);
    usleep(10000);
    ADASRP_Receive();
    unsigned char dg[8 + 4 + 22 * 10] = {1, 1, 1, 0, 0, 0, 0, 7, 0, 0, 0, 10};
    for (int i = 0; i < 10; i++) dg[12 + 22 * i + 13] = 8;
    SimCore.State = SCState_Simulate;
    long frames = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        state.PauseTiming();
        for (int d = 0; d < 10; d++)
            sendto(platform, dg, sizeof dg, 0, reinterpret_cast<sockaddr *>(&la), sizeof la);
        state.ResumeTiming();
        ADASRP_Receive();
        state.PauseTiming();
        uint32_t id;
        unsigned char data[8];
        uint16_t len;
        while (ADASRP_RecvCANMsg(&id, data, &len) == 1) frames++;
        state.ResumeTiming();
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["frames_per_cycle"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
    ADASRP_StopClient();
    close(platform);
    InfoDelete(SimCore.SimParam);
    SimCore.SimParam = nullptr;
    DDictUninit();
    LogOutputHook = nullptr;
}
BENCHMARK(BM_ADASRP_Receive100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
