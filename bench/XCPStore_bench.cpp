// The storage of XCP DAQ samples and XCP on CAN: xcpstore_Write per cycle with three streams of
// 212-byte records (three DAQ lists of 50 four-byte variables behind a 12-byte header) into an
// MDF file of the writer's own, inline and with the writer's control thread (which then does
// the file work; bytes_taken says what share the buffers took); one command round trip of XCP
// on CAN (CONNECT sent through the slot road's send hook, the positive answer handed in as a
// received frame, polled and read back through the protocol layer). allocs_per_cycle counts
// the calls of operator new, malloc, calloc and realloc per cycle.
#include "core/rt/Log.h"
#include "core/rt/VKThread.h"
#include "cosim/xcp/XCP.h"
#include "cosim/xcp/XCP_On_CAN.h"
#include "cosim/xcp/XCP_Store.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;

void BM_XcpStoreWriteThreeStreams(benchmark::State &state)
{
    const int threaded = (int)state.range(0);
    std::string tmpl = "/tmp/vtx-xcpstore-bench-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("no directory");
        return;
    }
    LogOutputHook = [](int, const char *, int) { return 1; };
    VKTh_Init();
    VKTh_AttribSet(VKTh_XCP, VKTh_Attr_MultiThread, threaded);
    xcpstore_Init();
    tXCPStore *s = xcpstore_Create2(0, (tmpl + "/m").c_str(), nullptr, 0, "E");
    const int rec = 212;
    if (s == nullptr || xcpstore_Setup(s) != 0) {
        state.SkipWithError("no writer");
        return;
    }
    for (int i = 0; i < 3; i++) xcpstore_Open(s, rec, 0, "E", nullptr);
    xcpstore_Sync(s, 10.0);
    xcpstore_Run(s);
    uint8_t r[3][rec] = {};
    long cycles = 0, offered = 0, taken = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        for (int i = 0; i < 3; i++) {
            memcpy(r[i], &cycles, sizeof cycles);
            taken += xcpstore_Write(s, i, r[i], rec);
            offered += rec;
        }
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    state.counters["bytes_taken"] = offered > 0 ? (double)taken / (double)offered : 0;
    xcpstore_End(s, 0);
    xcpstore_Sync(s, 30.0);
    xcpstore_Cleanup();
    VKTh_Cleanup();
    LogOutputHook = nullptr;
    fs::remove_all(tmpl);
}
BENCHMARK(BM_XcpStoreWriteThreeStreams)->ArgName("control_thread")->Arg(0)->Arg(1);

// ---- XCP on CAN: a slave that answers in the send hook ----

tXCP_ECU *Ecu = nullptr;

int answer(int, int, tCAN_Msg *m)
{
    tCAN_Msg a{};
    a.Id = 0x7E8;
    a.DLC = 8;
    if (m->Data[0] == 0xFF) { // CONNECT: resource, comm mode, MAX_CTO, MAX_DTO, versions
        const uint8_t res[8] = {0xFF, 0x05, 0x00, 0x08, 0x08, 0x00, 0x01, 0x01};
        memcpy(a.Data, res, 8);
    } else {
        a.Data[0] = 0xFF;
    }
    XCP_Dispatch_CAN_Msg(Ecu, &a);
    return 0;
}

void BM_XcpOnCanCommandRoundTrip(benchmark::State &state)
{
    LogOutputHook = [](int, const char *, int) { return 1; };
    XCP_CAN_Send = answer;
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "E.TransportLayer.CAN.IDs", "0x7E0 0x7E8 0x7DF");
    InfoSetStr(inf, "E.TransportLayer.CAN.MaxDLC_Req", "1");
    if (XCP_Init() < 0 || (Ecu = XCP_New(XCP_TPL_CAN)) == nullptr || XCP_Config(Ecu, inf, "E.", "CAN") != 0 ||
        XCP_Open(Ecu) < 0) {
        state.SkipWithError("no XCP on CAN");
        return;
    }
    uint8_t res[XCP_ResBufSize], cmd[XCP_CmdBufSize];
    const uint8_t mode = 0;
    long cycles = 0, answered = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        XCP_SendCTO(Ecu, 1, 0xFF, &mode, 1);
        XCP_TPL_Poll(Ecu);
        int tag = 0;
        answered += XCP_RecvCTO(Ecu, &tag, res, cmd) == 0 && res[1] == 0xFF;
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    state.counters["answered"] = cycles > 0 ? (double)answered / (double)cycles : 0;
    XCP_Close(Ecu);
    XCP_Delete(Ecu);
    XCP_Cleanup();
    InfoDelete(inf);
    XCP_CAN_Send = XCP_CAN_Send_Dummy;
    LogOutputHook = nullptr;
}
BENCHMARK(BM_XcpOnCanCommandRoundTrip);

} // namespace

BENCHMARK_MAIN();
