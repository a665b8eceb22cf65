// The three hardware adapters side by side, as the example's template of hardware interfaces
// (examples/Project/Data/Config/CANIfParameters_Hardware: CAN_A on PCAN, CAN_B on a VN1630,
// CAN_C on SVB) configures them, each on its stand-in vendor library, all three on the one
// stand-in bus: a frame sent on any of them comes back through the other two and reaches the
// receive callbacks with the record the same frame has between two interfaces of the tests'
// loopback driver.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "tests/cosim/canif/StandInBus.h"
#include "tests/cosim/canif/StandIn_TestUtil.h"

#include <cstdlib>

namespace {

class CANAdapters : public CANIfFixture {
  protected:
    void SetUp() override
    {
        CANIfFixture::SetUp();
        StandInBus_Reset();
        setenv("LIB_PCANBASIC", PCAN_STANDIN_PATH, 1);
        setenv("LIB_VXLAPI", VXL_STANDIN_PATH, 1);
        setenv("LIB_SVB", SVB_STANDIN_PATH, 1);
        StandInGot.clear();
    }
    void TearDown() override
    {
        CANIfFixture::TearDown();
        for (const char *v : {"LIB_PCANBASIC", "LIB_VXLAPI", "LIB_SVB"}) unsetenv(v);
    }

    // What LoopB's callbacks see of the frame sent on LoopA.
    std::vector<tStandInGot> onLoopback(tCAN_Msg m)
    {
        std::vector<tStandInGot> got;
        if (setUp(loopBody()) != 0) return got;
        CANIf_Start("LoopA");
        CANIf_Start("LoopB");
        CANIf_AddCallback(1, standInGotClassic, nullptr);
        StandInGot.clear();
        CANIf_Send(0, 0, &m);
        cycle(0);
        cycle(1);
        got = StandInGot;
        CANIf_Cleanup();
        CANIf_Init_First();
        return got;
    }
};

TEST_F(CANAdapters, AFrameSentOnOneAdapterReachesTheOtherTwo)
{
    tCAN_Msg m = frame(0x105, 0x31); // inside the template's PCAN filter 0x100 to 0x110
    m.DLC = 6;
    const std::vector<tStandInGot> ref = onLoopback(m);
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_EQ(ref[0].Data, (std::vector<uint8_t>{0x31, 0x32, 0x33, 0x34, 0x35, 0x36}));

    Ecu = InfoNew();
    InfoSetStr(Ecu, "CANIfParameters", HARDWARE_TEMPLATE_PATH);
    ASSERT_EQ(CANIf_Param_Get(Ecu, nullptr), 0);
    ASSERT_EQ(CANIf_Init(), 0);
    ASSERT_EQ(CANIf_Init_Finalize(), 0);
    const char *aliases[] = {"CAN_A", "CAN_B", "CAN_C"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(CANIf_GetIfNum(aliases[i]), i);
        CANIf_Start(aliases[i]);
        CANIf_AddCallback(i, standInGotClassic, nullptr);
        CANIf_AddCallbackFD(i, standInGotFD, nullptr);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    unsigned n = 0;
    for (int from = 0; from < 3; ++from) {
        SCOPED_TRACE(aliases[from]);
        StandInGot.clear();
        ASSERT_EQ(CANIf_Send(from, 0, &m), 0);
        cycle(n++);
        // The classic callbacks of the other two see the loopback's record; SVB's CAN FD record
        // also goes to its FD callback, as a classic frame.
        std::vector<tStandInGot> classic, fd;
        for (const tStandInGot &g : StandInGot) (g.Kind == 'c' ? classic : fd).push_back(g);
        std::vector<tStandInGot> want;
        for (int to = 0; to < 3; ++to) {
            if (to == from) continue;
            tStandInGot g = ref[0];
            g.IfNum = to;
            want.push_back(g);
        }
        EXPECT_EQ(classic, want);
        if (from == 2) {
            EXPECT_TRUE(fd.empty());
        } else {
            ASSERT_EQ(fd.size(), 1u);
            EXPECT_EQ(fd[0].IfNum, 2);
            EXPECT_EQ(fd[0].FDF, 0u);
            EXPECT_EQ(fd[0].Data, ref[0].Data);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(CANIf_Mgr.Ifs[i]->Rx, i == from ? 0u : 1u) << i;
    }

    // A frame outside the PCAN filter reaches only the other two.
    StandInGot.clear();
    tCAN_Msg out = frame(0x200);
    ASSERT_EQ(CANIf_Send(1, 0, &out), 0);
    cycle(n);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Rx, 0u);
    EXPECT_EQ(CANIf_Mgr.Ifs[2]->Rx, 1u);
}

} // namespace
