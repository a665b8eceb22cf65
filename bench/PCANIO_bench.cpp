// The PCAN adapter's share of the CAN cycle, beside the virtual CAN module: two interfaces, the
// first sending 0 or 100 frames a cycle (8-byte classic, or 64-byte CAN FD with bit-rate
// switch), the second receiving them in the next cycle with one callback; CANIf_In, the sends
// and CANIf_Out timed together. PCAN runs on the tests' stand-in PCAN-Basic library and its
// in-memory bus (journal off), vCAN on two local nodes of virtual bus 0 (no peers). Rx_B is the
// frames the second interface received in the last cycle; allocs_per_cycle counts operator new,
// malloc, calloc and realloc.
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "cosim/canif/pcanio.h"
#include "cosim/vbus/vBUS_CAN.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/cosim/canif/StandInBus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCAllocs.h"

namespace {

unsigned Received;
int onFrame(int, unsigned, tCAN_Msg *m, void *)
{
    Received += m->Data[0] + 1u;
    return 0;
}
int onFrameFD(int, unsigned, tCANFD_Msg *m, void *)
{
    Received += m->Data[63] + 1u;
    return 0;
}

// A CANIfParameters file of the body, read, initialised and finalised; false on failure.
bool setUp(const std::string &body)
{
    const std::string path = "/tmp/vtx-pcanio-bench-" + std::to_string(getpid());
    std::ofstream(path) << "#INFOFILE1.1 - Do not remove this line!\n"
                           "FileIdent = Vantorix-CANIfParameters 2\nCANIf.DeclQuants = 1\n"
                        << body;
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "CANIfParameters", path.c_str());
    DDictInit();
    CANIf_Init_First();
    const bool ok =
        CANIf_Param_Get(ecu, nullptr) == 0 && CANIf_Init() == 0 && CANIf_Init_Finalize() == 0;
    InfoDelete(ecu);
    std::filesystem::remove(path);
    return ok;
}

void tearDown()
{
    CANIf_Cleanup();
    DDictUninit();
}

// Two interfaces of module entry "<slot> <kind>", classic or FD, A sending and B receiving.
std::string twoInterfaces(const char *module, bool fd, const char *config, const char *configFD)
{
    std::string b = std::string("CAN.0 = ") + module + "\n";
    for (int i = 0; i < 2; ++i) {
        const std::string ch = "CAN.0.Channel." + std::to_string(i);
        b += ch + " = " + (i == 0 ? "A" : "B") + "\n" + ch + ".Config = " + config + "\n";
        if (fd) b += ch + ".ConfigFD = " + configFD + "\n";
    }
    return b;
}

void cycle(benchmark::State &state, bool fd, int frames)
{
    CANIf_Start("A");
    CANIf_Start("B");
    if (fd)
        CANIf_AddCallbackFD(1, onFrameFD, nullptr);
    else
        CANIf_AddCallback(1, onFrame, nullptr);
    tCAN_Msg c{};
    c.Id = 0x321;
    c.DLC = 8;
    tCANFD_Msg f{};
    f.Id = 0x321;
    f.FDF = 1;
    f.BRS = 1;
    f.DLC = 15;
    unsigned n = 0;
    long refused = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        CANIf_In(n);
        for (int k = 0; k < frames; ++k) {
            c.Data[0] = f.Data[63] = static_cast<uint8_t>(k);
            refused += (fd ? CANIf_SendFD(0, 0, &f) : CANIf_Send(0, 0, &c)) != 0;
        }
        CANIf_Out(n++);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["Rx_B"] = CANIf_Mgr.Ifs[1]->Rx;
    state.counters["refused"] = static_cast<double>(refused);
    benchmark::DoNotOptimize(Received);
}

// Arguments: CAN FD (0/1), frames sent a cycle.
void BM_PCAN_Cycle(benchmark::State &state)
{
    setenv("LIB_PCANBASIC", PCAN_STANDIN_PATH, 1);
    StandInBus_Reset();
    StandInBus_SetRecording(0);
    const bool fd = state.range(0) != 0;
    if (!setUp(twoInterfaces("5 PCAN", fd, fd ? "500000 13 2 1 80" : "500000", "2000000 7 2 1"))) {
        state.SkipWithError("set-up failed");
        tearDown();
        return;
    }
    cycle(state, fd, static_cast<int>(state.range(1)));
    tearDown();
    unsetenv("LIB_PCANBASIC");
}
BENCHMARK(BM_PCAN_Cycle)->Args({0, 0})->Args({0, 100})->Args({1, 0})->Args({1, 100});

void BM_vCAN_Cycle(benchmark::State &state)
{
    const int port = freePortBlock(4);
    setenv("VK_vBUS_PORT", std::to_string(port).c_str(), 1);
    vCAN_Install();
    const bool fd = state.range(0) != 0;
    if (port < 0 || !setUp(twoInterfaces("0 vCAN", fd, "500000", "2000000"))) {
        state.SkipWithError("set-up failed");
        tearDown();
        return;
    }
    // In a test run, as the cycle runs then: new peers are looked for every 500 cycles.
    const int state0 = SimCore.State;
    SimCore.State = SCState_Simulate;
    cycle(state, fd, static_cast<int>(state.range(1)));
    SimCore.State = state0;
    tearDown();
    unsetenv("VK_vBUS_PORT");
}
BENCHMARK(BM_vCAN_Cycle)->Args({0, 0})->Args({0, 100})->Args({1, 0})->Args({1, 100});

} // namespace

BENCHMARK_MAIN();
