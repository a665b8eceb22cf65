// The own data set of a publishing cycle: the smoothing of the sent accelerations against its
// closed form, the cycle the receivers are to use the data in, and the master's list of the
// traffic objects it drives for all.

#include "cosim/simnet/SimNet_Internal.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The vehicle as the car model hands it: constant accelerations, one trailer.
int vhclGet(tSimNet_VhclElm *v, tSimNet_TrElm tr[SIMNET_MAX_TRAILERS])
{
    v->Fr1.a_0[0] = 2;
    v->Fr1.a_0[1] = -1;
    v->Fr1.ra_zyx[2] = 0.3;
    v->nTrailer = 1;
    tr[0].Fr1.a_0[0] = 4;
    return 0;
}

int nObjs()
{
    return 7;
}
int objGet(int idx, tSimNet_MainPos *p)
{
    *p = tSimNet_MainPos{};
    p->t_0[0] = 10.0 * idx;
    p->a_0[0] = 1;
    p->ra_zyx[0] = 99; // not sent: objects carry no angular acceleration
    return 0;
}
int nLights()
{
    return 2;
}
int lightGet(int i, tSimNet_TLCtrlElm *tl)
{
    *tl = {i + 1, 2, 0.5 * i};
    return 0;
}

class SimNetDataTest : public ::testing::Test {
  protected:
    std::unique_ptr<tSimNetRec> r = std::make_unique<tSimNetRec>();
    void SetUp() override
    {
        r->AppType = SimNet_AppType_Slave;
        r->AppID = 1;
        r->nEgoVhcls = 2;
        r->TrfListLen = -1;
        r->SimParams.dt = 10;
        r->SimParams.K_Filter = 0.01;
        r->SimIn = VKCJob_SimNet_Create("Sim_In");
        r->SimOut = VKCJob_SimNet_Create("Sim_Out");
        VKCJob_SimNet_InitPair(r->SimIn, r->SimOut, 1, 10);
        SimNet_Model = {vhclGet, nObjs, objGet, nLights, lightGet};
        LogCatch::start();
    }
    void TearDown() override
    {
        VKCJob_SimNet_Delete(r->SimIn);
        VKCJob_SimNet_Delete(r->SimOut);
        SimNet_Model = tSimNetModelHooks{};
        LogOutputHook = nullptr;
    }
};

// A constant acceleration x through y += K (x - y) from 0: after k steps y = x (1 - (1 - K)^k).
TEST_F(SimNetDataTest, SentAccelerationsAreSmoothedAsAFirstOrderFilter)
{
    for (int k = 1; k <= 50; k++) {
        SimNet_OwnDataSet(r.get(), 0, 0);
        const double w = 1 - std::pow(0.99, k);
        ASSERT_NEAR(r->Vhcl[1].Fr1.a_0[0], 2 * w, 1e-12) << k;
        ASSERT_NEAR(r->Vhcl[1].Fr1.a_0[1], -1 * w, 1e-12) << k;
        ASSERT_NEAR(r->Vhcl[1].Fr1.ra_zyx[2], 0.3 * w, 1e-12) << k;
        ASSERT_NEAR(r->Tr[1][0].Fr1.a_0[0], 4 * w, 1e-12) << k;
    }
    // One trailer: its element is smoothed, the second one's filter is untouched.
    EXPECT_EQ(r->FiltTr[1].a[0], 0);
    // Sync.dt 1: the accelerations go as they are.
    r->SimParams.dt = 1;
    SimNet_OwnDataSet(r.get(), 0, 0);
    EXPECT_EQ(r->Vhcl[1].Fr1.a_0[0], 2);
    EXPECT_EQ(r->Tr[1][0].Fr1.a_0[0], 4);
}

// Sync.tStart 1, Sync.dt 10: the data of cycle 10 are to be used in cycle 11; outside the
// simulation they carry 0.
TEST_F(SimNetDataTest, DataCarryTheCycleTheyAreToBeUsedIn)
{
    for (uint32_t c = 0; c <= 10; c++) {
        VKCJob_SimNet_DoJob(r->SimIn, c, 1, nullptr, nullptr);
        VKCJob_SimNet_DoJob(r->SimOut, c, 1, nullptr, nullptr);
    }
    SimNet_OwnDataSet(r.get(), 1, 0);
    EXPECT_EQ(r->Vhcl[1].CycleUse, 11);
    SimNet_OwnDataSet(r.get(), 0, 0);
    EXPECT_EQ(r->Vhcl[1].CycleUse, 0);
}

TEST_F(SimNetDataTest, TheMasterDrivesTheObjectsOfNoApplication)
{
    r->AppType = SimNet_AppType_Master;
    r->AppID = 0;
    r->Vhcl[0].TrfIdx = 1; // the own car, its trailer not in the test run (as the start sets it)
    r->Tr[0][0].TrfIdx = r->Tr[0][1].TrfIdx = -1;
    r->Vhcl[1].TrfIdx = 4; // the other car and its trailer
    r->Vhcl[1].nTrailer = 1;
    r->Tr[1][0].TrfIdx = 5;
    r->SimParams.nTrf = 4;
    r->SimParams.nTL = 2;
    r->SimParams.dt = 1;
    // Before the start's last cycle builds the list, the elements it publishes name no object
    // (the zeroed ones of a new run would name object 0).
    SimNet_OwnDataSet(r.get(), 0, 0);
    EXPECT_EQ(r->TrfListLen, -1);
    for (int e = 0; e < 4; e++) EXPECT_EQ(r->Trf[e].TrfIdx, -1) << e;
    SimNet_OwnDataSet(r.get(), 1, 1);
    ASSERT_EQ(r->TrfListLen, 4);
    const int want[] = {0, 2, 3, 6, -1};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(r->TrfList[i], want[i]);
    for (int e = 0; e < 4; e++) {
        EXPECT_EQ(r->Trf[e].TrfIdx, want[e]);
        EXPECT_EQ(r->Trf[e].Fr1.t_0[0], 10.0 * want[e]);
        EXPECT_EQ(r->Trf[e].Fr1.ra_zyx[0], 0);
    }
    EXPECT_EQ(r->Trf[0].CycleUse, r->Vhcl[0].CycleUse);
    EXPECT_EQ(r->TL[1].Mode, 2);
    EXPECT_EQ(r->TL[1].tRemain, 0.5);
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());

    // Built once a run: a later change of the mapping does not move it.
    r->Vhcl[1].TrfIdx = 2;
    SimNet_OwnDataSet(r.get(), 1, 1);
    EXPECT_EQ(r->TrfList[1], 2);

    // A mapping that does not match the traffic: warned, and no element beyond the list is used:
    // those published name no object (a stale index would move that object on the slaves).
    r->TrfListLen = -1;
    r->SimParams.nTrf = 9;
    r->Trf[4].TrfIdx = 77;
    SimNet_OwnDataSet(r.get(), 1, 1);
    EXPECT_EQ(r->TrfListLen, 4); // 0, 3, 4, 6: 2 is now the other car's
    EXPECT_EQ(r->Trf[1].TrfIdx, 3);
    EXPECT_EQ(r->Trf[2].TrfIdx, 4);
    for (int e = 4; e < 9; e++) EXPECT_EQ(r->Trf[e].TrfIdx, -1) << e;
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 1u);
}

} // namespace
