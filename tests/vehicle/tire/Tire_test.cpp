// Tests of the tires: the calc modes, the creation of a "Dummy" tire without a file, the
// contact-point step on the flat road against deflections and motions worked out by hand
// (radial stiffness and damping, contact-point velocity, inclination), the "Dummy" kind's
// zero longitudinal and lateral force for any slip, and the force transfer to the carrier.
#include "vehicle/tire/Tire.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const double Eps = 1e-9;

class TireTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Tire_Register_Dummy(), 0);
    }
    void TearDown() override
    {
        Tire_Delete(&tire);
        Model_Cleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    // A "Dummy" tire of slot 0 whose carrier is upright and heads along x at height z.
    tTireHead *newDummy(double z)
    {
        EXPECT_EQ(Tire_New(&tire, "", 0, 1, 0), -1) << "a tire without file is a substitute";
        for (int i = 0; i < 3; i++) tire.IF.FrC_Tr2Fr0[i][i] = 1.0;
        tire.IF.WC_t_0[2] = z;
        tire.IF.TireCalcMode = TireCalcSim;
        return static_cast<tTireHead *>(tire.Model);
    }
    void step()
    {
        auto *head = static_cast<tTireHead *>(tire.Model);
        Tire_Calc_CP(head, &tire.IF, 0.001);
        ASSERT_EQ(Model_OpAs<int(void *, tTireIF *, double)>(tire.Desc.Calc)(tire.Model, &tire.IF,
                                                                          0.001),
                  0);
        Tire_Calc_Frc2WC(head, &tire.IF, 0.001);
    }

    tTire tire{};
};

TEST(TireCalcMode, FromTheCarPhase)
{
    const int want[] = {0, 1, 2, 2, 4, 3, 5, 6, 7, 0, 0, 0};
    for (int phase = 0; phase < 12; phase++)
        EXPECT_EQ(Tire_SimPhase2CalcMode(phase), want[phase]) << "phase " << phase;
    EXPECT_EQ(Tire_SimPhase2CalcMode(-1), TireCalcIdle);
    EXPECT_EQ(Tire_SimPhase2CalcMode(7), TireCalcSim);
}

TEST_F(TireTest, WithoutFileTheDummyKindWithItsFixedValues)
{
    const tTireHead *h = newDummy(0.3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tire.Desc.ParamsChanged, ParamsChanged_IgnoreCheck);
    EXPECT_EQ(h->TireNo, 0);
    EXPECT_EQ(h->Side, 1);
    EXPECT_EQ(h->Twin, 0);
    EXPECT_EQ(h->KinRollRadius, 0.31);
    EXPECT_EQ(h->NomRadius, 0.31);
    EXPECT_EQ(h->RadialStiffness, 200000.0);
    EXPECT_EQ(h->RadialDamping, 2000.0);
    EXPECT_EQ(h->RimRadius, 0.2);
    EXPECT_EQ(h->RollResistKind, TireRollResist_None);
    EXPECT_EQ(h->CPMod, nullptr);
    EXPECT_EQ(iGetStrOpt(tire.Inf, "FileIdent", ""), std::string("Vantorix-Tire-Dummy 1"));
    EXPECT_EQ(Tire_Register_Dummy(), 0) << "registering the same kind again is no conflict";
}

TEST_F(TireTest, UnknownKindAndUnreadableFile)
{
    // An unreadable file leaves the substitute: a "Dummy" tire and -1, after the reader's error.
    Tire_New_Forget();
    EXPECT_EQ(Tire_New(&tire, "/nonexistent/dir/Tire.file", 2, -1, 1), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{
                  "Tire: Can't read file '/nonexistent/dir/Tire.file': No such file or directory"});
    Tire_New_Forget();
    ASSERT_NE(tire.Model, nullptr);
    EXPECT_EQ(static_cast<tTireHead *>(tire.Model)->Twin, 1);
    Tire_Delete(&tire);
    EXPECT_EQ(tire.Model, nullptr);
    EXPECT_EQ(tire.Inf, nullptr);

    // Nobody registered the kind in the empty registry: -2, no instance.
    Model_Cleanup();
    Model_Init();
    EXPECT_EQ(Tire_New(&tire, "", 0, 1, 0), -2);
    EXPECT_EQ(tire.Model, nullptr);
}

// Radial force = (NomRadius - deflected distance) * stiffness - approach speed * damping, with
// 0.31 m and 200000 N/m, 2000 N s/m of the "Dummy" head.
TEST_F(TireTest, RadialForceFromDeflectionAndApproach)
{
    struct Case {
        double z, vz, Fz;
    } cases[] = {
        {0.31, 0.0, 0.0},     // touching: no force
        {0.30, 0.0, 2000.0},  // 1 cm deflection
        {0.29, 0.0, 4000.0},  // linear in the deflection
        {0.30, -0.1, 2200.0}, // approaching the road at 0.1 m/s adds damping
        {0.30, 0.1, 1800.0},  // lifting takes it away
        {0.32, 0.0, -2000.0}, // above the road: a pulling force the car must judge
    };
    for (const Case &c : cases) {
        newDummy(c.z);
        tire.IF.WC_v_C[2] = c.vz;
        step();
        EXPECT_NEAR(tire.IF.Frc_W[2], c.Fz, 1e-6) << "z " << c.z << " vz " << c.vz;
        EXPECT_NEAR(tire.IF.CP_Dist, c.z, Eps);
        EXPECT_NEAR(tire.IF.CP_0[2], 0.0, Eps);
        EXPECT_EQ(tire.IF.onRoad, 1);
        EXPECT_EQ(tire.IF.muRoad, 1.0);
        EXPECT_NEAR(tire.IF.Frc_C[2], c.Fz, 1e-6) << "upright carrier: the same force";
        Tire_Delete(&tire);
    }
}

// Longitudinal and lateral slip of either sign: the contact point slides as the carrier moves
// (the carrier does not spin with the rim), the belt runs at spin * 0.31 m, and the "Dummy"
// kind answers every slip with no force or torque.
TEST_F(TireTest, DummyGivesNoForceForAnySlip)
{
    struct Case {
        double vx, vy, rotv;
    } cases[] = {{0, 0, 0}, {10, 0, 10 / 0.31}, {10, 0, 0}, {-10, 0, 0},
                 {10, 1, 10 / 0.31}, {10, -1, 10 / 0.31}, {0, 0, 20}};
    for (const Case &c : cases) {
        newDummy(0.30);
        tire.IF.WC_v_C[0] = c.vx;
        tire.IF.WC_v_C[1] = c.vy;
        tire.IF.Rim_rotv = c.rotv;
        tire.IF.Slp = tire.IF.Alpha = 0.5; // whatever was there before
        step();
        EXPECT_NEAR(tire.IF.P_v0_W[0], c.vx, Eps);
        EXPECT_NEAR(tire.IF.P_v0_W[1], c.vy, Eps);
        EXPECT_NEAR(tire.IF.vBelt, c.rotv * 0.31, Eps);
        for (int i = 0; i < 2; i++) EXPECT_EQ(tire.IF.Frc_W[i], 0.0);
        for (int i = 0; i < 3; i++) EXPECT_EQ(tire.IF.Trq_W[i], 0.0);
        EXPECT_EQ(tire.IF.Slp, 0.0);
        EXPECT_EQ(tire.IF.Alpha, 0.0);
        EXPECT_NEAR(tire.IF.Frc_W[2], 2000.0, 1e-6) << "the radial force stays";
        Tire_Delete(&tire);
    }
}

// A carrier yawed by 90 degrees: its x axis points along y of frame 0, so W turns with it and
// the contact point's velocity is read in the wheel's own directions.
TEST_F(TireTest, ContactFrameFollowsTheWheel)
{
    newDummy(0.30);
    const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) tire.IF.FrC_Tr2Fr0[i][j] = R[i][j];
    tire.IF.WC_v_C[0] = 5.0; // forward in C: +y in frame 0
    tire.IF.C_omega_C[2] = 0.5; // yaw rate about the normal
    step();
    const double xW[3] = {0, 1, 0}, yW[3] = {-1, 0, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(tire.IF.FrW_Tr2Fr0[i][0], xW[i], Eps);
        EXPECT_NEAR(tire.IF.FrW_Tr2Fr0[i][1], yW[i], Eps);
    }
    EXPECT_NEAR(tire.IF.P_v0_W[0], 5.0, Eps); // omega x d = 0: d is along the yaw axis
    EXPECT_NEAR(tire.IF.P_v0_W[1], 0.0, Eps);
    EXPECT_NEAR(tire.IF.Rim_turnv, 0.5, Eps);
    EXPECT_NEAR(tire.IF.InclinAngle, 0.0, Eps);
}

// A wheel leaning by +-gamma about its heading: the inclination keeps the sign of the lean, the
// contact point stays in the wheel plane below the centre, the radial force is the same.
TEST_F(TireTest, InclinationIsOddInTheLean)
{
    for (double g : {0.1, -0.1}) {
        newDummy(0.30);
        const double c = std::cos(g), s = std::sin(g);
        const double R[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) tire.IF.FrC_Tr2Fr0[i][j] = R[i][j];
        step();
        EXPECT_NEAR(tire.IF.InclinAngle, g, Eps);
        // Below the centre within the wheel plane: the point is 0.3 tan(g) aside.
        EXPECT_NEAR(tire.IF.CP_WC_0[1], 0.30 * std::tan(g), Eps);
        EXPECT_NEAR(tire.IF.CP_Dist, 0.30 / std::cos(g), Eps);
        EXPECT_NEAR(tire.IF.Frc_W[2], (0.31 - 0.30 / std::cos(g)) * 200000.0, 1e-6);
        Tire_Delete(&tire);
    }
}

// The transfer of a force at the contact point 0.3 m below the carrier point: torque r x F,
// plus the moment through a twin tire's offset; torques of the kind add as they are.
TEST_F(TireTest, ForceTransferToTheCarrier)
{
    newDummy(0.30);
    step();
    tire.IF.Frc_W[0] = 1000.0;
    tire.IF.Frc_W[1] = -500.0;
    tire.IF.Frc_W[2] = 3000.0;
    tire.IF.Trq_W[2] = 20.0;
    tire.IF.Twin_t_0[1] = 0.2;
    Tire_Calc_Frc2WC(static_cast<tTireHead *>(tire.Model), &tire.IF, 0.001);
    // r = (0, 0.2, -0.3): r x F = (0.2*3000 - (-0.3)(-500), -0.3*1000 - 0, 0 - 0.2*1000)
    const double F[3] = {1000, -500, 3000}, T[3] = {600 - 150, -300, -200 + 20};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(tire.IF.Frc_C[i], F[i], 1e-9);
        EXPECT_NEAR(tire.IF.Trq_C[i], T[i], 1e-9);
    }
}

// In the calc modes that evaluate the road the tire asks it through its own handle: on a road
// 0.25 m above the plane the contact lies on it and the tire is pressed 0.25 m further; in the
// other modes, and without a road (no handle then), it stands on the flat plane.
TEST_F(TireTest, RoadEvaluatedThroughTheHeadsHandle)
{
    tTestRoad r;
    ASSERT_GE(r.straight(0, 0, 0.25, 0, 100, {3.5}, {3.5}), 0);
    ASSERT_EQ(r.finish(), 0);
    tRoadInst *const saved = Env.Road;
    for (tRoadInst *road : {r.road, static_cast<tRoadInst *>(nullptr)})
        for (int mode : {TireCalcPrepModel, TireCalcPrepWhlRoad, TireCalcSim}) {
            Env.Road = road;
            tTireHead *h = newDummy(0.30);
            ASSERT_EQ(Tire_SoftNew_Head(h), 0);
            EXPECT_EQ(h->RoadEval != nullptr, road != nullptr);
            EXPECT_EQ(Tire_SoftNew_Head(h), 0) << "a second start keeps the handle";
            tire.IF.TireCalcMode = mode;
            tire.IF.WC_t_0[0] = 12.0;
            tire.IF.WC_t_0[1] = -3.0;
            step();
            const double z = road && mode != TireCalcPrepModel ? 0.25 : 0.0;
            EXPECT_NEAR(tire.IF.CP_0[0], 12.0, 1e-12) << "mode " << mode;
            EXPECT_NEAR(tire.IF.CP_0[1], -3.0, 1e-12);
            EXPECT_NEAR(tire.IF.CP_0[2], z, 1e-12);
            EXPECT_EQ(tire.IF.Nev_0[2], 1.0);
            EXPECT_EQ(tire.IF.onRoad, 1);
            EXPECT_NEAR(tire.IF.Frc_W[2], 2000.0 + z * h->RadialStiffness, 1e-6);
            Tire_SoftDelete_Head(h);
            EXPECT_EQ(h->RoadEval, nullptr);
            ASSERT_EQ(Tire_SoftNew_Head(h), 0); // Tire_Delete drops it
            Tire_Delete(&tire);
        }
    Env.Road = saved;
}

TEST_F(TireTest, TheCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    ASSERT_EQ(Tire_SoftNew_Head(newDummy(0.30)), 0); // the road is asked every cycle
    tire.IF.WC_v_C[0] = 10.0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) step();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
