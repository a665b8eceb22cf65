// The XCP master's costs: one cycle (VK_XCP_In, VK_XCP_Calc, VK_XCP_Out) of one ECU measuring
// three DAQ lists of 50 variables each (three DTOs of 200 bytes a cycle, each variable decoded,
// converted and written to its quantity), on a transport of the benchmark's own that hands the
// DTOs in; XCP_TPL_Poll with 100 DTOs waiting at XCP on TCP (a peer socket of the benchmark's
// own on 127.0.0.1); the set-up of DAQ lists of 500 variables, laid out alone and as the
// test-run start reads and prepares them. allocs_per_cycle counts the calls of operator new,
// malloc, calloc and realloc per cycle.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/xcp/VK_XCP.h"
#include "cosim/xcp/VK_XCP_Internal.h"
#include "cosim/xcp/XCP.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;

// ---- a transport of our own: the DTOs of one cycle handed in from fixed buffers ----

constexpr int kListVars = 50;
std::array<std::array<uint8_t, 1 + 4 + 4 * kListVars>, 10> Frames; // PID, time stamp, data
int nFrames = 0, nextFrame = 0;
long sent = 0;

const tXCP_TPL Wire = {
    XCP_TPL_USB, [] { return 0; }, [] {}, [](tXCP_ECU *) -> void * { return &Frames; },
    [](void *, tInfo *, const char *) { return 0; }, [](void *) { return 0; }, [](void *) { return 0; },
    [](void *) {}, [] {},
    [](void *, uint8_t *buf, int *len) {
        if (nextFrame >= nFrames) return -1;
        const auto &f = Frames[(size_t)nextFrame++];
        memcpy(buf, f.data(), f.size());
        *len = (int)f.size();
        return 0;
    },
    [](void *, const uint8_t *, int) {
        sent++;
        return 0;
    },
    nullptr};


// The master started on an ECU "E" of nLists DAQ lists of 50 ULONG variables (LINEAR
// conversion) on event 0, read from files of a directory of our own.
struct tMaster {
    fs::path dir;
    tInfo *ecuParam = nullptr, *simParam = nullptr;
    bool ok = false;

    explicit tMaster(int nLists, bool startNow = true)
    {
        std::string tmpl = "/tmp/vtx-xcpbench-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        dir = tmpl;
        LogOutputHook = [](int, const char *, int) { return 1; };
        simParam = InfoNew();
        SimCore.SimParam = simParam;
        SimCore.DeltaT = 0.001;
        SimCore.RealStart = 1;
        SimCore.State = SCState_Simulate;
        SimCore.HostName = (char *)"bench";
        TimeGlobal = 0;
        DDictInit();
        ecuParam = InfoNew();
        VK_XCP_Init_First(nullptr);
        if (VK_XCP_Init() != 0 || XCP_TPL_Register(&Wire) < 0) return;
        writeFiles(nLists);
        ok = !startNow || started();
    }
    bool started() { return start() == 0 && VK_XCP_Num == 1; }
    ~tMaster()
    {
        VK_XCP_End();
        VK_XCP_Cleanup();
        DDictUninit();
        InfoDelete(ecuParam);
        InfoDelete(simParam);
        SimCore.SimParam = nullptr;
        SimCore.HostName = nullptr;
        LogOutputHook = nullptr;
        if (!dir.empty()) fs::remove_all(dir);
    }
    void write(const char *name, const std::string &body)
    {
        std::ofstream(dir / name) << "#INFOFILE1.1 - Do not remove this line!\n" << body;
    }
    void writeFiles(int nLists)
    {
        std::string meas, lists = "nDAQLists = " + std::to_string(nLists) + " " + std::to_string(nLists) + " 0\n";
        for (int l = 0; l < nLists; l++) {
            const std::string n = "DAQList." + std::to_string(l);
            std::string entries, vars;
            for (int k = 0; k < kListVars; k++) {
                const int id = l * kListVars + k;
                const std::string addr = std::to_string(0x1000 + 4 * id);
                meas += "\tV" + std::to_string(id) + " " + addr + " 0 ULONG MSB_LAST 0 1e9 Lin 0 10 3 1 0 1 - - - -\n";
                entries += "\t" + addr + " 0 4\n";
                vars += "\t" + addr + " 0 4 0 " + std::to_string(id) + "\n";
            }
            lists += n + " = 1 0 1 " + std::to_string(4 * kListVars) + "\n" + n + ".ODT.0 = " +
                     std::to_string(kListVars) + " 0 " + std::to_string(kListVars) + "\n" + n +
                     ".ODT.0.Entries:\n" + entries + n + ".ODT.0.Vars:\n" + vars;
        }
        write("E.asap2", "FileIdent = Vantorix-ASAP2Parameters 1\nProject = P\nModules = M\n"
                         "M.Compu_Methods:\n\tLin - %6.0 LINEAR 2 1\nM.Measurements:\n" + meas);
        write("E.daq", "FileIdent = Vantorix-DAQParameters 1\nActive = 1\n" + lists);
        write("XCP", "FileIdent = Vantorix-XCPParameters 1\nnECU = 1\nECU.0.Name = E\nECU.0.ASAP2_File = none.a2l\n"
                     "ECU.0.ASAP2Parameters = " + (dir / "E.asap2").string() +
                     "\nECU.0.DAQParameters = " + (dir / "E.daq").string() +
                     "\nECU.0.TransportLayer = USB\n"
                     "ECU.0.Protocol.Params = 8 1400 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\n"
                     "ECU.0.DAQ.Config = DYNAMIC 16 1 0\n"
                     "ECU.0.DAQ.OptODT = GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8\n"
                     "ECU.0.DAQ.Timestamp = 1 SIZE_DWORD UNIT_1US\n"
                     "ECU.0.DAQ.Events:\n\t1ms 0 DAQ 255 1 6 0\n");
    }
    int start()
    {
        InfoSetStr(ecuParam, "XCP.XCPParameters", (dir / "XCP").c_str());
        InfoSetInt(simParam, "XCP.AutoRun", 0);
        if (VK_XCP_Param_Get(ecuParam, "XCP") != 0) return -6;
        return VK_XCP_TestRun_Start(nullptr, nullptr);
    }
    // The lists programmed and started as the command engine leaves them.
    void running()
    {
        tVK_XCP_Ecu &e = VK_XCP[0];
        for (int i = 0; i < e.nPgmDAQ; i++) {
            tDAQ_PgmDataDAQ &p = e.PgmDAQ[i];
            p.State = 3;
            p.FirstPid = (uint8_t)i;
            for (int j = 0; j < p.nODT; j++) p.ODT[j].State = 2;
        }
        e.SessionStatus = XCPSS_Running;
        e.DAQStartTime = SysGetTime();
        TimeGlobal = 1.0;
    }
};

void BM_CycleThreeListsOf50(benchmark::State &state)
{
    tMaster m(3);
    if (!m.ok) {
        state.SkipWithError("the master did not start");
        return;
    }
    m.running();
    nFrames = 3;
    for (int l = 0; l < 3; l++) {
        auto &f = Frames[(size_t)l];
        f.fill(0);
        f[0] = (uint8_t)l;
        for (int k = 0; k < kListVars; k++) f[5 + 4 * k] = (uint8_t)(k + 1);
    }
    tDDictEntry *last = DDictGetEntry("XCP.E.M.V149");
    long cycles = 0;
    uint32_t ts = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        ts += 1000;
        for (int l = 0; l < 3; l++) memcpy(&Frames[(size_t)l][1], &ts, 4);
        Frames[2][5 + 4 * 49] = (uint8_t)cycles; // the last variable moves
        nextFrame = 0;
        VK_XCP_In();
        VK_XCP_Calc();
        VK_XCP_Out(0);
        TimeGlobal += SimCore.DeltaT;
        SimCore.CycleCount++;
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    if (VK_XCP[0].SessionStatus != XCPSS_Running || last == nullptr || last->Var == nullptr)
        state.SkipWithError("the measurement stopped or V149 has no quantity");
    else
        state.counters["V149"] = last->GetFunc(last->Var); // 2 x raw + 1
    state.counters["vars_per_cycle"] = 150;
}
BENCHMARK(BM_CycleThreeListsOf50);

// XCP on TCP with a peer of our own: 100 DTO frames of 205 bytes written to the socket (not
// timed), then one poll that moves them into the DTO ring.
void BM_PollHundredDTOs(benchmark::State &state)
{
    LogOutputHook = [](int, const char *, int) { return 1; };
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&a, &len) != 0 || XCP_Init() != 0) {
        state.SkipWithError("no socket");
        close(listener);
        return;
    }
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "E.TransportLayer.Ethernet.IP", "127.0.0.1");
    InfoSetInt(inf, "E.TransportLayer.Ethernet.Port", ntohs(a.sin_port));
    InfoSetStr(inf, "E.TransportLayer.Ethernet.Preferred", "tcp");
    tXCP_ECU *ecu = XCP_New(XCP_TPL_Ethernet);
    int peer = -1;
    if (ecu == nullptr || XCP_Config(ecu, inf, "E.", "Ethernet") != 0 || XCP_Open(ecu) != 0 ||
        (peer = accept(listener, nullptr, nullptr)) < 0) {
        state.SkipWithError("no connection");
    } else {
        std::vector<uint8_t> burst;
        uint16_t ctr = 0;
        const auto fill = [&] {
            burst.clear();
            for (int i = 0; i < 100; i++, ctr++) {
                const uint8_t head[4] = {205, 0, (uint8_t)ctr, (uint8_t)(ctr >> 8)};
                burst.insert(burst.end(), head, head + 4);
                burst.push_back(0); // PID 0
                burst.insert(burst.end(), 204, (uint8_t)i);
            }
        };
        tXCP_DTO dto;
        long moved = 0, polls = 0;
        for (auto _ : state) {
            state.PauseTiming();
            fill();
            for (size_t off = 0; off < burst.size();) {
                const ssize_t n = send(peer, burst.data() + off, burst.size() - off, 0);
                if (n <= 0) break;
                off += (size_t)n;
            }
            usleep(50); // on their way through the loopback
            state.ResumeTiming();
            XCP_TPL_Poll(ecu);
            state.PauseTiming();
            while (XCP_RecvDTO(ecu, &dto) == 0) moved++;
            polls++;
            state.ResumeTiming();
        }
        state.counters["dtos_per_poll"] = polls > 0 ? double(moved) / double(polls) : 0;
    }
    if (peer >= 0) close(peer);
    if (ecu != nullptr) {
        XCP_Close(ecu);
        XCP_Delete(ecu);
    }
    XCP_Cleanup();
    InfoDelete(inf);
    close(listener);
    LogOutputHook = nullptr;
}
BENCHMARK(BM_PollHundredDTOs)->Unit(benchmark::kMicrosecond);

// Ten lists of 50 variables laid out into their ODTs again (the A2L project and the DAQ
// parameters read).
void BM_DaqSetup500Layout(benchmark::State &state)
{
    tMaster m(10);
    if (!m.ok) {
        state.SkipWithError("the master did not start");
        return;
    }
    for (auto _ : state)
        if (VK_XCP_Prepare_DAQ_Lists(0) != 0) state.SkipWithError("the lists do not fit");
    state.counters["vars"] = 500;
}
BENCHMARK(BM_DaqSetup500Layout)->Unit(benchmark::kMicrosecond);

// The whole start of such an ECU: the XCP parameters, the A2L project of 500 measurements (its
// quantities declared), the DAQ parameters with the mappings, the lists laid out.
void BM_DaqSetup500Start(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto *m = new tMaster(10, false);
        state.ResumeTiming();
        const bool ok = m->started();
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the master did not start");
            break;
        }
    }
    state.counters["vars"] = 500;
}
BENCHMARK(BM_DaqSetup500Start)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
