// The traffic step: the placement of an object at a received pose against the rotation's closed
// form, the objects of the others' vehicles and trailers, the own one shown or hidden, the
// master's objects and lights on a slave, and the limit of synchronisations on old data.

#include "cosim/simnet/SimNet_Internal.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

tSimNetObj Objs[6]; // the test run's traffic objects
int nLightsSet = -1;
tSimNet_TLCtrlElm LightsSet[2];

int objRead(int i, tSimNetObj *o)
{
    if (i < 0 || i >= 6)
        return -1;
    *o = Objs[i];
    return 0;
}
int objWrite(int i, const tSimNetObj *o)
{
    Objs[i] = *o;
    return 0;
}
void setLights(int n, const tSimNet_TLCtrlElm *tl)
{
    nLightsSet = n;
    for (int i = 0; i < n && i < 2; i++)
        LightsSet[i] = tl[i];
}

TEST(SimNetPlace, TheRotationIsOrthonormalAndCarriesTheOffset)
{
    const struct {
        double r[3];
        double dx, dz;
        double want[3]; // offset in the global frame, by hand
    } cases[] = {
        {{0, 0, 0}, -4, 0.75, {-4, 0, 0.75}},
        {{0, 0, M_PI / 2}, -4, 0.75, {0, -4, 0.75}},  // yawed a quarter turn
        {{0, M_PI / 2, 0}, 0, 1, {1, 0, 0}},           // pitched nose down: up turns forward
        {{M_PI / 2, 0, 0}, 0, 1, {0, -1, 0}},          // rolled to the right: up turns to the right
        {{0.1, -0.2, 2.5}, 0, 0, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        tSimNet_MainPos p{};
        p.t_0[0] = 100;
        p.t_0[1] = -20;
        p.t_0[2] = 1;
        for (int i = 0; i < 3; i++)
            p.r_zyx[i] = c.r[i];
        tSimNetObj o{};
        SimNet_PlaceObj(&o, &p, c.dx, c.dz);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(o.t[i] - p.t_0[i], c.want[i], 1e-12) << i;
            EXPECT_EQ(o.r[i], c.r[i]);
            for (int j = 0; j < 3; j++) {
                double d = 0;
                for (int k = 0; k < 3; k++)
                    d += o.R[3 * i + k] * o.R[3 * j + k];
                EXPECT_NEAR(d, i == j ? 1 : 0, 1e-12);
            }
        }
        const double *R = o.R;
        const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                           R[2] * (R[3] * R[7] - R[4] * R[6]);
        EXPECT_NEAR(det, 1, 1e-12);
    }
}

class SimNetTrafficTest : public ::testing::Test {
  protected:
    std::unique_ptr<tSimNetRec> r = std::make_unique<tSimNetRec>();
    void SetUp() override
    {
        r->AppType = SimNet_AppType_Master;
        r->AppID = 0;
        r->nEgoVhcls = 2;
        r->Mode = SimNet_Mode_ShM;
        r->CycleCtr = -1;
        r->SimParams.TestRun.Cfg = 2;
        r->SimParams.dt = 1; // the received poses as they are
        r->SimParams.tStart = 1;
        r->SimParams.UseOldData = 3;
        snprintf(r->AppStr, sizeof r->AppStr, "SimNet00");
        r->SimIn = VKCJob_SimNet_Create("Sim_In");
        r->SimOut = VKCJob_SimNet_Create("Sim_Out");
        VKCJob_SimNet_InitPair(r->SimIn, r->SimOut, 1, 1);
        for (auto &o : Objs)
            o = tSimNetObj{{0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 1.5, 0.1};
        // The own car at object 0, the other car at 1 towing a trailer at 2.
        r->Vhcl[0].TrfIdx = 0;
        r->Vhcl[1].TrfIdx = 1;
        r->Vhcl[1].nTrailer = 1;
        r->Tr[1][0].TrfIdx = 2;
        r->Tr[1][0].FrontDist = -4.2;
        r->Vhcl[1].Fr1.t_0[0] = 10;
        r->Vhcl[1].Fr1.t_0[1] = 3.5;
        r->Vhcl[1].Fr1.r_zyx[2] = 0.1;
        r->Tr[1][0].Fr1.t_0[0] = 6;
        r->Tr[1][0].Fr1.t_0[1] = 3.5;
        SimNet_Obj = {objRead, objWrite, setLights};
        nLightsSet = -1;
        LogCatch::start();
    }
    void TearDown() override
    {
        VKCJob_SimNet_Delete(r->SimIn);
        VKCJob_SimNet_Delete(r->SimOut);
        SimNet_Obj = tSimNetObjHooks{};
        LogOutputHook = nullptr;
    }
    // One simulated cycle; fresh: the others' data are those of this cycle.
    int step(bool fresh = true)
    {
        r->CycleCtr++;
        if (fresh)
            r->Vhcl[1].CycleUse = r->Vhcl[0].CycleUse = r->Trf[0].CycleUse = r->CycleCtr;
        const int rv = SimNet_TrafficStep(r.get(), 6, 0.001);
        VKCJob_SimNet_DoJob(r->SimOut, static_cast<uint32_t>(r->CycleCtr), 1, nullptr, nullptr);
        return rv;
    }
};

TEST_F(SimNetTrafficTest, TheOthersVehicleAndTrailerStandWhereTheyWereSent)
{
    r->EgoTrfVisible = 1;
    Objs[3].State = 0;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(step(), 1);
    // The car's object: its frame 1 raised by half its height and its offset, in its own frame.
    const double dz = 0.5 * 1.5 + 0.1;
    EXPECT_NEAR(Objs[1].t[0], 10, 1e-12);
    EXPECT_NEAR(Objs[1].t[1], 3.5, 1e-12);
    EXPECT_NEAR(Objs[1].t[2], dz, 1e-12);
    EXPECT_EQ(Objs[1].r[2], 0.1);
    EXPECT_NEAR(Objs[1].R[3], std::sin(0.1), 1e-15);
    // The trailer's object: back by its front distance along its own heading (0 here).
    EXPECT_NEAR(Objs[2].t[0], 6 - 4.2, 1e-12);
    EXPECT_NEAR(Objs[2].t[2], dz, 1e-12);
    // The own car's object is shown; the others keep their state.
    EXPECT_EQ(Objs[0].State, 1);
    EXPECT_EQ(Objs[1].State, 0);
    r->EgoTrfVisible = 0;
    Objs[0].State = 1;
    step();
    EXPECT_EQ(Objs[0].State, 0);
    EXPECT_EQ(nLightsSet, -1); // the master sets no lights
    // The traffic model leaves the placed objects where they stand, the others to their motion.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(SimNet_ObjPlaced(i), i <= 2) << i;
}

// UseOldData 3: four synchronisations in a row on old data are taken with a line each, the
// fifth fails the step.
TEST_F(SimNetTrafficTest, OldDataAreTakenUseOldDataPlusOneTimesInARow)
{
    r->Debug = 1;
    ASSERT_EQ(step(), 1);
    ASSERT_EQ(step(), 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(step(false), 1) << i;
    EXPECT_EQ(LogCatch::take(LogKind_Info, false).size(), 8u); // the own car's and the other's
    EXPECT_EQ(step(false), -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "SimNet00: Error during data exchange with other applications!");
    // Fresh data reset the count.
    r->OldData[0] = r->OldData[1] = 0;
    EXPECT_EQ(step(), 1);
}

TEST_F(SimNetTrafficTest, ASlaveMovesTheMastersObjectsAndSetsItsLights)
{
    r->AppType = SimNet_AppType_Slave;
    r->AppID = 1;
    r->SimParams.nTrf = 2;
    r->SimParams.nTL = 2;
    r->Trf[0].TrfIdx = 3;
    r->Trf[0].Fr1.t_0[0] = 55;
    r->Trf[0].Fr1.r_zyx[2] = -0.5;
    r->Trf[1].TrfIdx = 17; // no such object in this test run: skipped
    r->TL[1] = {1, 2, 4.5};
    ASSERT_EQ(step(), 1);
    EXPECT_EQ(Objs[3].t[0], 55);
    EXPECT_EQ(Objs[3].t[2], 0); // position and orientation only
    EXPECT_EQ(Objs[3].r[2], -0.5);
    EXPECT_EQ(nLightsSet, 2);
    EXPECT_EQ(LightsSet[1].tRemain, 4.5);
    // The master's object (3) and the cars' (0 to 2) are placed; 17 is none of this run's.
    for (int i : {0, 1, 2, 3})
        EXPECT_TRUE(SimNet_ObjPlaced(i)) << i;
    EXPECT_FALSE(SimNet_ObjPlaced(4));
    EXPECT_FALSE(SimNet_ObjPlaced(17));
}

TEST_F(SimNetTrafficTest, NotTakingPartOrAJobOutOfStepIsNoSilentSuccess)
{
    ASSERT_EQ(step(), 1);
    ASSERT_TRUE(SimNet_ObjPlaced(1));
    // A run that is no distributed one places nothing: every object moves by its own motion.
    r->SimParams.TestRun.Cfg = 0;
    EXPECT_EQ(step(), 0);
    EXPECT_FALSE(SimNet_ObjPlaced(1));
    r->SimParams.TestRun.Cfg = 2;
    r->CycleCtr = 5; // cycles passed without the jobs being done
    EXPECT_EQ(SimNet_TrafficStep(r.get(), 6, 0.001), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 1u);
}

} // namespace
