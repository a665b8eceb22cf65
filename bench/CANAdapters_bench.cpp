// The Vector and SVB adapters' share of the CAN cycle: two interfaces, the first sending 0 or
// 100 frames a cycle (8-byte classic, or 64-byte CAN FD with bit-rate switch), the second
// receiving them in the next cycle with one callback; CANIf_In, the sends and CANIf_Out timed
// together (the figures beside PCAN and virtual CAN are pcanio_bench's). Vector runs on the
// tests' stand-in XL library (two channels of a VN1630), SVB on the stand-in SVB library (two
// networks, so two controllers, each stepped every cycle), both on the stand-in bus with its
// journal off. Rx_B is the frames the second interface received in the last cycle;
// allocs_per_cycle counts operator new, malloc, calloc and realloc.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/cosim/canif/StandInBus.h"

#include "bench/BenchCANIf.h"

namespace {

// Arguments: CAN FD (0/1), frames sent a cycle.
void BM_Vector_Cycle(benchmark::State &state)
{
    setenv("LIB_VXLAPI", VXL_STANDIN_PATH, 1);
    StandInBus_Reset();
    StandInBus_SetRecording(0);
    const bool fd = state.range(0) != 0;
    if (!setUp(
            twoInterfaces("0 VN1630", fd, fd ? "500000 63 16 16" : "500000", "2000000 15 4 4 1"))) {
        state.SkipWithError("set-up failed");
        tearDown();
        return;
    }
    cycle(state, fd, static_cast<int>(state.range(1)));
    tearDown();
    unsetenv("LIB_VXLAPI");
}
BENCHMARK(BM_Vector_Cycle)->Args({0, 0})->Args({0, 100})->Args({1, 0})->Args({1, 100});

// SVB interfaces carry CAN FD records whatever they send: the classic case is 8-byte frames
// sent with CANIf_Send and taken by the classic callback.
void BM_SVB_Cycle(benchmark::State &state)
{
    setenv("LIB_SVB", SVB_STANDIN_PATH, 1);
    StandInBus_Reset();
    StandInBus_SetRecording(0);
    const bool fd = state.range(0) != 0;
    if (!setUp("CAN.0 = NetA SVB a.svb\nCAN.0.Channel.0 = A\n"
               "CAN.1 = NetB SVB b.svb\nCAN.1.Channel.0 = B\n")) {
        state.SkipWithError("set-up failed");
        tearDown();
        return;
    }
    cycle(state, fd, static_cast<int>(state.range(1)));
    tearDown();
    unsetenv("LIB_SVB");
}
BENCHMARK(BM_SVB_Cycle)->Args({0, 0})->Args({0, 100})->Args({1, 0})->Args({1, 100});

} // namespace

BENCHMARK_MAIN();
