// The bus entry points without implementation give their fixed results whatever their callers
// pass: a FlexRay frame is never sent and its channel reads "-", look-ups find nothing, every
// other call succeeds.
#include "cosim/rbs/FC.h"
#include "cosim/rbs/RBS.h"
#include "cosim/rbs/SIP.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BusEntryPoints, GiveTheirFixedResults)
{
    int frame[4] = {1, 2, 3, 4};
    EXPECT_EQ(FC_FrameSend(0, 1, frame, 16), -1);
    EXPECT_STREQ(fcChannel2Str(2), "-");
    EXPECT_EQ(FC_GetCC_ByName("cluster"), nullptr);
    EXPECT_EQ(FC_GetRxFrameBuf(0, 3), nullptr);
    EXPECT_EQ(RBS_Get_HookFuncFR(nullptr, "hook"), nullptr);
    EXPECT_EQ(SIP_GetHandle("svc"), nullptr);
    EXPECT_EQ(SIP_Get_MapFunc(1), nullptr);
    for (int rc : {FC_Param_Get(nullptr, nullptr), FC_Init(), FC_Start(), FC_Restart(nullptr, ""),
                   FC_Send(0, frame), Str2fcChannel("A"), RBS_StartFR(nullptr), RBS_OutFrameEth(0, 1),
                   isGwFrameEth(nullptr), SIP_Start(), SIP_MapDouble("q", 1.0), SIP_OutMap(3)})
        EXPECT_EQ(rc, 0);
    // Nothing the callers hand over is touched.
    FC_FreeBufCC(frame);
    RBS_DeleteEth(frame);
    EXPECT_EQ(frame[3], 4);
}

} // namespace
