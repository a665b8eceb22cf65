// Tests of the contact-point step on raised and inclined road points (given by a contact-point
// model of class 23 on the flat road of the road library): the contact frame W, the projection
// of the point into the wheel plane, the deflection and radial force, the contact-point velocity
// in W against a moving road surface; the force transfer to the carrier on such a road; the
// switches to the flat road, the road query for outside libraries, and the rolling resistance.
#include "vehicle/tire/Tire.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/Log.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const double Eps = 1e-12;

// The road the contact-point model makes: a plane through (x, y, Z) with normal N, moving at V,
// friction Mu, on the road unless Off. Each test sets it; one model instance per tire.
struct tRoadPlane {
    double Z = 0.0;
    double N[3] = {0.0, 0.0, 1.0};
    double V[3] = {0.0, 0.0, 0.0};
    double Mu = 1.0;
    int Off = 0;
    int nCalc = 0;
};
tRoadPlane Plane;
int nCPModNew = 0, nCPModDelete = 0;

void *planeNew(tInfo *, int, int, int)
{
    nCPModNew++;
    return &Plane;
}
void planeCalc(void *inst, tTireCPModIF *f, double)
{
    auto *p = static_cast<tRoadPlane *>(inst);
    p->nCalc++;
    f->CP_0[2] = p->Z;
    for (int i = 0; i < 3; i++) {
        f->Nev_0[i] = p->N[i];
        f->CP_Vel_0[i] = p->V[i];
    }
    f->Fric = p->Mu;
    f->onRoad = !p->Off;
}
void planeDelete(void *)
{
    nCPModDelete++;
}

// Releases every write and the dictionary at the end of a test that made them.
struct tTireDictGuard {
    ~tTireDictGuard()
    {
        DVA_ReleaseQuant("*");
        DDictUninit();
    }
};

class TireCPTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        Model_Init();
        tModelClassDesc d{};
        d.New = Model_Op(planeNew);
        d.Calc = Model_Op(planeCalc);
        d.Delete = Model_Op(planeDelete);
        ASSERT_EQ(Model_RegisterQOR(ModelClass_TireCPMod, "Plane", &d), 0);
        Plane = tRoadPlane{};
        nCPModNew = nCPModDelete = 0;
    }
    void TearDown() override
    {
        Tire_Head_Init(&head); // drops the road handle
        CPMod_Delete(cpmod);
        if (inf != nullptr) InfoDelete(inf);
        Model_Cleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    // A head of radius 0.3 m, 200000 N/m, 2000 N s/m, kinematic radius 0.29 m, with the
    // plane model, on an upright carrier at height zc; the interface in mode Sim.
    void makeTire(double zc)
    {
        inf = InfoNew();
        InfoSetStr(inf, "FileIdent", "Vantorix-Tire-Test 1");
        InfoSetStr(inf, "NomRadius", "0.3");
        InfoSetStr(inf, "KinRollRadius", "0.29");
        InfoSetStr(inf, "Radial.Stiffness", "200000");
        InfoSetStr(inf, "Radial.Damping", "2000");
        InfoSetStr(inf, "TireCPMod.Kind", "Plane 1");
        Tire_Head_Init(&head);
        ASSERT_EQ(Tire_New_Head(&head, inf, 0, 1, 0), 0);
        ASSERT_NE(head.CPMod, nullptr);
        ASSERT_EQ(head.RoadEval, nullptr); // no road: no handle, the model runs on the flat plane
        cpmod = head.CPMod;
        tif = tTireIF{};
        for (int i = 0; i < 3; i++) tif.FrC_Tr2Fr0[i][i] = 1.0;
        tif.WC_t_0[0] = 5.0;
        tif.WC_t_0[1] = -2.0;
        tif.WC_t_0[2] = zc;
        tif.TireCalcMode = TireCalcSim;
    }
    void setCarrier(const double R[3][3])
    {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) tif.FrC_Tr2Fr0[i][j] = R[i][j];
    }
    void expectVec(const double got[3], const double want[3], double tol, const char *what)
    {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], tol) << what << "[" << i << "]";
    }

    tInfo *inf = nullptr;
    tTireHead head{};
    tCPMod *cpmod = nullptr;
    tTireIF tif{};
};

// A grade: the road rises along x with slope angle t (normal (-sin t, 0, cos t)), raised to
// z = 0.1 under a tire centre at 0.38. W: x along the slope (cos t, 0, sin t), y the axle.
// The point moves up the plane into the wheel plane below the centre: d' = h (sin t cos t, 0,
// -cos^2 t), h = 0.28; the distance is h cos t, the deflection 0.3 - h cos t.
TEST_F(TireCPTest, GradeContactFrameAndDeflection)
{
    for (double t : {0.0, 0.1, -0.2}) {
        makeTire(0.38);
        Plane.nCalc = 0;
        const double s = std::sin(t), c = std::cos(t), h = 0.28;
        Plane.Z = 0.1;
        Plane.N[0] = -s;
        Plane.N[2] = c;
        tif.WC_v_C[0] = 4.0;
        tif.Rim_rotv = 10.0;
        Tire_Calc_CP(&head, &tif, 0.001);
        const double xW[3] = {c, 0, s}, yW[3] = {0, 1, 0}, n[3] = {-s, 0, c};
        double col[3][3];
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++) col[k][i] = tif.FrW_Tr2Fr0[i][k];
        expectVec(col[0], xW, Eps, "xW");
        expectVec(col[1], yW, Eps, "yW");
        expectVec(col[2], n, Eps, "n");
        expectVec(tif.Nev_0, n, Eps, "Nev_0");
        const double d[3] = {h * s * c, 0.0, -h * c * c};
        expectVec(tif.CP_WC_0, d, Eps, "CP_WC_0");
        const double cp[3] = {5.0 + d[0], -2.0, 0.38 + d[2]};
        expectVec(tif.CP_0, cp, Eps, "CP_0");
        EXPECT_NEAR(tif.CP_Dist, h * c, Eps);
        // Carrier velocity 4 m/s along x of frame 0: along the slope 4 cos t, into it -4 sin t;
        // the damping takes the approach speed -(v.n) = 4 sin t.
        const double v[3] = {4 * c, 0, -4 * s};
        expectVec(tif.P_v0_W, v, Eps, "P_v0_W");
        EXPECT_NEAR(tif.Frc_W[2], (0.3 - h * c) * 200000 + 4 * s * 2000, 1e-8) << t;
        EXPECT_NEAR(tif.vBelt, 10 * 0.29, Eps);
        EXPECT_NEAR(tif.InclinAngle, 0.0, Eps);
        EXPECT_EQ(tif.onRoad, 1);
        EXPECT_EQ(Plane.nCalc, 1);
        Tire_Head_Init(&head);
        CPMod_Delete(cpmod);
        cpmod = nullptr;
        InfoDelete(inf);
        inf = nullptr;
    }
    EXPECT_EQ(nCPModNew, 3);
    EXPECT_EQ(nCPModDelete, 3);
}

// A side slope (normal (0, -sin t, cos t)) under an upright wheel: W's x stays along x, y
// follows the slope, and the wheel leans against the road by -t (the normal tips towards the
// wheel's right side). The road point straight below the centre already lies in the wheel
// plane: d' = (0, 0, -h).
TEST_F(TireCPTest, SideSlopeInclination)
{
    makeTire(0.38);
    const double t = 0.15, s = std::sin(t), c = std::cos(t), h = 0.28;
    Plane.Z = 0.1;
    Plane.N[1] = -s;
    Plane.N[2] = c;
    Tire_Calc_CP(&head, &tif, 0.001);
    const double xW[3] = {1, 0, 0}, yW[3] = {0, c, s};
    double col[2][3];
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 3; i++) col[k][i] = tif.FrW_Tr2Fr0[i][k];
    expectVec(col[0], xW, Eps, "xW");
    expectVec(col[1], yW, Eps, "yW");
    // a = (0, 1, 0): yW.a = cos t, a.n = -sin t < 0: the inclination is -t.
    EXPECT_NEAR(tif.InclinAngle, -t, 1e-9);
    // g = -(d.a)/(yW.a) = 0 for d = (0, 0, -h): the raw point is already in the wheel plane.
    const double d[3] = {0, 0, -h};
    expectVec(tif.CP_WC_0, d, Eps, "CP_WC_0");
    EXPECT_NEAR(tif.Frc_W[2], (0.3 - h) * 200000, 1e-8) << "d' against n: stiffness x deflection";
}

// Where the owner gives the load (the tire spring of a force-coupled axle carries the wheel),
// it is the radial force whatever the deflection and the approach speed; the contact is the
// same.
TEST_F(TireCPTest, AGivenLoadIsTheRadialForce)
{
    makeTire(0.38);
    Plane.Z = 0.1;
    tif.WC_v_C[2] = -0.5;
    Tire_Calc_CP(&head, &tif, 0.001);
    const double own = tif.Frc_W[2], dist = tif.CP_Dist;
    EXPECT_NEAR(own, (0.3 - 0.28) * 200000 + 0.5 * 2000, 1e-8);
    tif.LoadGiven = 1;
    tif.FzGiven = 3217.5;
    Tire_Calc_CP(&head, &tif, 0.001);
    EXPECT_EQ(tif.Frc_W[2], 3217.5);
    EXPECT_EQ(tif.CP_Dist, dist);
}

// A carrier yawed by 90 degrees on a road sloping along the wheel's axle (sin 0.6, cos 0.8):
// W = ((0, 1, 0), (-0.8, 0, -0.6), n = (-0.6, 0, 0.8)), the point 0.3 m below the centre.
// Kind forces (1000, -500, 3000) N and 20 Nm about n: F0 = (-1400, 1000, 2700), the torque
// about the carrier point r x F0 + M0 with r = (0, 0, -0.3): (300, 420, 0) + (-12, 0, 16);
// in C (R^T): force (1000, 1400, 2700), torque (420, -288, 16).
TEST_F(TireCPTest, ForceTransferOnASlopeByHand)
{
    makeTire(0.40);
    const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    setCarrier(R);
    Plane.Z = 0.1;
    Plane.N[0] = -0.6;
    Plane.N[2] = 0.8;
    Tire_Calc_CP(&head, &tif, 0.001);
    EXPECT_NEAR(tif.InclinAngle, std::acos(0.8), 1e-12);
    const double d[3] = {0, 0, -0.3};
    expectVec(tif.CP_WC_0, d, Eps, "CP_WC_0");
    tif.Frc_W[0] = 1000;
    tif.Frc_W[1] = -500;
    tif.Frc_W[2] = 3000;
    tif.Trq_W[2] = 20;
    Tire_Calc_Frc2WC(&head, &tif, 0.001);
    const double F[3] = {1000, 1400, 2700}, T[3] = {420, -288, 16};
    expectVec(tif.Frc_C, F, 1e-9, "Frc_C");
    expectVec(tif.Trq_C, T, 1e-9, "Trq_C");
}

// The road surface moving at (1, 0.5, 0) under a carrier at 4 m/s along x: the contact point's
// velocity against the road is (3, -0.5, 0); a carrier yawing at 2 rad/s adds w x d' = (0, 0, 2)
// x (0, 0, -0.3) = 0 at the point below it, and pitching at 1 rad/s (about y) adds (-0.3, 0, 0).
TEST_F(TireCPTest, VelocityAgainstAMovingRoad)
{
    makeTire(0.30);
    Plane.V[0] = 1.0;
    Plane.V[1] = 0.5;
    tif.WC_v_C[0] = 4.0;
    tif.C_omega_C[1] = 1.0;
    tif.C_omega_C[2] = 2.0;
    Tire_Calc_CP(&head, &tif, 0.001);
    const double v[3] = {3.0 - 0.3, -0.5, 0.0};
    expectVec(tif.P_v0_W, v, Eps, "P_v0_W");
    EXPECT_NEAR(tif.Rim_turnv, 2.0, Eps);
}

// Flat road without a query: the calc modes other than 3, 5, 6 and both switches; the model is
// not asked. Mode 6 far above the road keeps the raw point, mode 5 projects it.
TEST_F(TireCPTest, FlatRoadModesAndSwitches)
{
    makeTire(0.29);
    Plane.Z = 0.05;
    for (int mode : {TireCalcIdle, TireCalcPrepModel, TireCalcPrepWhlPlane, TireCalcEnd,
                     TireCalcModelCheck}) {
        tif.TireCalcMode = mode;
        Tire_Calc_CP(&head, &tif, 0.001);
        EXPECT_NEAR(tif.CP_0[2], 0.0, Eps) << mode;
        EXPECT_NEAR(tif.Frc_W[2], 0.01 * 200000, 1e-8) << "0.29 on 0.3: 1 cm deflection";
    }
    EXPECT_EQ(Plane.nCalc, 0);
    tif.TireCalcMode = TireCalcSim;
    for (int *sw : {&Run_UnitTests, &Tire_VhclFlatRoad}) {
        *sw = 1;
        Tire_Calc_CP(&head, &tif, 0.001);
        *sw = 0;
        EXPECT_NEAR(tif.CP_0[2], 0.0, Eps);
    }
    EXPECT_EQ(Plane.nCalc, 0);
    Tire_Calc_CP(&head, &tif, 0.001);
    EXPECT_NEAR(tif.CP_0[2], 0.05, Eps) << "mode Sim asks the road";

    // 0.9 m above a grade: mode Sim keeps the raw point straight below, mode PrepWhlRoad
    // moves it into the wheel plane.
    Plane.Z = 0.0;
    Plane.N[0] = -0.6;
    Plane.N[2] = 0.8;
    tif.WC_t_0[2] = 0.9;
    for (double &c : tif.CP_WC_0) c = 0.0;
    Tire_Calc_CP(&head, &tif, 0.001);
    const double raw[3] = {0, 0, -0.9};
    expectVec(tif.CP_WC_0, raw, Eps, "raw");
    for (double &c : tif.CP_WC_0) c = 0.0;
    tif.TireCalcMode = TireCalcPrepWhlRoad;
    Tire_Calc_CP(&head, &tif, 0.001);
    const double proj[3] = {0.9 * 0.6 * 0.8, 0, -0.9 * 0.64};
    expectVec(tif.CP_WC_0, proj, Eps, "projected");
}

// A normal steeper than the tire follows (z 0.4 or less) keeps the last one; a model that
// answers no number keeps the last normal too, so nothing turns NaN.
TEST_F(TireCPTest, SteepOrBrokenNormalKeepsTheLastOne)
{
    makeTire(0.29);
    Tire_Calc_CP(&head, &tif, 0.001);
    const double up[3] = {0, 0, 1};
    expectVec(tif.Nev_0, up, Eps, "first");
    Plane.N[0] = -std::sqrt(1 - 0.16);
    Plane.N[2] = 0.4;
    Tire_Calc_CP(&head, &tif, 0.001);
    expectVec(tif.Nev_0, up, Eps, "z = 0.4 is not taken");
    Plane.N[0] = NAN;
    Plane.N[2] = 1.0;
    Tire_Calc_CP(&head, &tif, 0.001);
    expectVec(tif.Nev_0, up, Eps, "NaN");
    EXPECT_TRUE(std::isfinite(tif.Frc_W[2]));
    // An unnormalised normal is made unit.
    Plane.N[0] = 0.0;
    Plane.N[2] = 2.0;
    Tire_Calc_CP(&head, &tif, 0.001);
    expectVec(tif.Nev_0, up, Eps, "unit");
}

// A wheel lying flat (spin axis along the normal) gives no contact frame direction: the last
// x axis stays and nothing divides by zero.
TEST_F(TireCPTest, WheelLyingFlatStaysFinite)
{
    makeTire(0.29);
    Tire_Calc_CP(&head, &tif, 0.001);
    const double R[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}; // y of C along z of frame 0
    setCarrier(R);
    Tire_Calc_CP(&head, &tif, 0.001);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(std::isfinite(tif.CP_WC_0[i]));
        EXPECT_TRUE(std::isfinite(tif.P_v0_W[i]));
        for (int j = 0; j < 3; j++) EXPECT_TRUE(std::isfinite(tif.FrW_Tr2Fr0[i][j]));
    }
    EXPECT_NEAR(tif.FrW_Tr2Fr0[0][0], 1.0, Eps);
    EXPECT_TRUE(std::isfinite(tif.Frc_W[2]));
}

// Off the road (the model says so) within the nominal radius: the error every cycle, with the
// query point and the tire number; the friction the model gives.
TEST_F(TireCPTest, LeavingTheRoad)
{
    makeTire(0.29);
    Plane.Off = 1;
    Plane.Mu = 0.6;
    for (int k = 0; k < 2; k++) Tire_Calc_CP(&head, &tif, 0.001);
    EXPECT_EQ(tif.onRoad, 0);
    EXPECT_EQ(tif.muRoad, 0.6);
    const std::string msg = "2: Vehicle leaves road at about x=5, y=-2 TireNo=0";
    EXPECT_EQ(LogCatch::take(LogKind_Err, true), (std::vector<std::string>{msg, msg}));
}

// A direct write to the tire's friction quantity replaces the road's friction in the cycle it
// applies to; without a job the road's (here the model's) friction stands.
TEST_F(TireCPTest, DirectWriteOverridesTheFriction)
{
    makeTire(0.29);
    DDictInit();
    tTireDictGuard guard;
    double mu = 0.0;
    head.muRoadEntry = DDefDouble(nullptr, "Car.muRoadFL", "", &mu, DDictPlace_Private);
    ASSERT_NE(head.muRoadEntry, nullptr);
    Plane.Mu = 0.8;
    DVA_SetDeltaT(0.001);
    DVA_SetTime(1.0, 1);
    Tire_Calc_CP(&head, &tif, 0.001);
    EXPECT_EQ(tif.muRoad, 0.8);
    ASSERT_EQ(DVA_WriteRequest("Car.muRoadFL", DVAMode_Value, 2, 0, 0, 0.3, nullptr), 0);
    DVA_SetTime(1.001, 2);
    Tire_Calc_CP(&head, &tif, 0.001);
    EXPECT_EQ(tif.muRoad, 0.3);
    head.muRoadEntry = nullptr;
}

// The road service of the outside libraries: the flat road outside the road modes and with the
// vehicle's switch; the model's road in mode Sim; -1 with the message off the road.
TEST_F(TireCPTest, RoadQueryForOutsideLibraries)
{
    makeTire(0.29);
    Plane.Z = 0.2;
    tTireRoadRes r{};
    EXPECT_EQ(RoadEval_VK_Wrap(&r, 1, 2, 3, head.RoadEval, head.CPMod, TireCalcIdle), 0);
    EXPECT_EQ(r.xyz[2], 0.0);
    EXPECT_EQ(r.onRoad, 1);
    Tire_VhclFlatRoad = 1;
    EXPECT_EQ(RoadEval_VK_Wrap(&r, 1, 2, 3, head.RoadEval, head.CPMod, TireCalcSim), 0);
    Tire_VhclFlatRoad = 0;
    EXPECT_EQ(r.xyz[2], 0.0);
    EXPECT_EQ(RoadEval_VK_Wrap(&r, 1, 2, 3, head.RoadEval, head.CPMod, TireCalcSim), 0);
    EXPECT_EQ(r.xyz[2], 0.2);
    Plane.Off = 1;
    EXPECT_EQ(RoadEval_VK_Wrap(&r, 1, 2, 3, head.RoadEval, head.CPMod, TireCalcSim), -1);
    EXPECT_EQ(r.onRoad, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: Vehicle leaves road at about x=1, y=2 z=3"});
}

// Rolling resistance of the head's laws against the belt's direction, R = CP_Dist:
// TrqLoad 0.012 * 3000 N * 0.29 m = 10.44 Nm; TrqVelocity |-20| * 0.5 * 0.29 = 2.9 Nm.
TEST(TireRollResist, LawsByHand)
{
    tTireHead h{};
    tTireIF f{};
    f.CP_Dist = 0.29;
    f.Frc_W[2] = 3000;
    f.Rim_rotv = -20;
    struct Case {
        int kind;
        double factor, vBelt, want;
    } cases[] = {
        {TireRollResist_None, 0.5, 1.0, 0.0},
        {TireRollResist_TrqLoad, 0.012, 1.0, -10.44},
        {TireRollResist_TrqLoad, 0.012, -1.0, 10.44},
        {TireRollResist_TrqVelocity, 0.5, -5.8, 2.9},
        {TireRollResist_TrqVelocity, 0.5, 5.8, -2.9},
        {TireRollResist_TrqLoadVel, 0.5, 5.8, 0.0},
    };
    for (const Case &c : cases) {
        h.RollResistKind = c.kind;
        h.RollResistFactor = c.factor;
        f.vBelt = c.vBelt;
        EXPECT_NEAR(Tire_RollResistTrq(&h, &f), c.want, 1e-12) << c.kind << " " << c.vBelt;
    }
}

} // namespace
