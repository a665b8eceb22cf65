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
#define VTX_FREEPORTS_OUTSIDE_TESTS // (no test here: the blocks go back as the benchmark exits)
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/cosim/canif/StandInBus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCANIf.h"

namespace {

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
