// Reading the vehicle data set into the car state: the default data set, bodies as one body or
// as parts, loads, FrD -> Fr1, the bodies the axle's kinds are handed, and the refusal of bodies
// the equations cannot integrate.
#include "vehicle/body/Car_Body.h"

#include "core/num/Bdy.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp.h"

#include "tests/common/CarSusp_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>

namespace {

constexpr double Eps = 1e-9;

// A point mass or body by hand: mass, centre, inertia about the centre.
struct Mass {
    double m;
    double p[3];
    double I[3][3];
};

Mass diagMass(double m, double x, double y, double z, double ixx, double iyy, double izz)
{
    return {m, {x, y, z}, {{ixx, 0, 0}, {0, iyy, 0}, {0, 0, izz}}};
}

// Union by the parallel-axis rule, written out independently of the body arithmetic.
Mass combine(std::initializer_list<Mass> parts)
{
    Mass t{};
    for (const Mass &p : parts) {
        t.m += p.m;
        for (int k = 0; k < 3; k++) t.p[k] += p.m * p.p[k];
    }
    for (double &c : t.p) c /= t.m;
    for (const Mass &p : parts) {
        const double r[3] = {p.p[0] - t.p[0], p.p[1] - t.p[1], p.p[2] - t.p[2]};
        const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                t.I[i][j] += p.I[i][j] + p.m * ((i == j ? rr : 0) - r[i] * r[j]);
    }
    return t;
}

void expectBdy(const tBdy &b, const Mass &m, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(b.mass, m.m, Eps);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(b.pos[k], m.p[k], Eps) << k;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(b.I[i][j], m.I[i][j], 1e-7) << i << j;
}

void expectVec(const double *v, double x, double y, double z, const char *what)
{
    EXPECT_NEAR(v[0], x, Eps) << what;
    EXPECT_NEAR(v[1], y, Eps) << what;
    EXPECT_NEAR(v[2], z, Eps) << what;
}

bool reported(const std::vector<std::string> &reports, const std::string &part)
{
    for (const std::string &r : reports)
        if (r.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

// A fresh car state, a two-axle rigid vehicle, no test run and no simulation parameters; the
// globals are put back afterwards.
class CarBodyTest : public ReportsFixture {
  protected:
    // As the fixture's hook, but the report then goes on to the log, which counts the error:
    // the set-up fails on any error logged meanwhile.
    static int countingHook(int errClass, const char *text, int kind)
    {
        hook(errClass, text, kind);
        return 0;
    }
    static void catchReports()
    {
        ReportsFixture::catchReports();
        LogOutputHook = countingHook;
    }

    void SetUp() override
    {
        catchReports();
        CarModel_Clear();
        saved = {Vehicle_nAxle, VehicleModelId, SimCore.VhclClass, SimCore.SimParam,
                 SimCore.TestRunInf};
        Vehicle_nAxle = 0;
        VehicleModelId = 0;
        SimCore.VhclClass = VhclClass_Car;
        SimCore.SimParam = nullptr;
        SimCore.TestRunInf = nullptr;
        inf = InfoNew();
        // The body set-up builds the suspension, whose kinds the program registers at start.
        Model_Init();
        Susp_KnC_Register();
        Susp_FrcEl_Register();
    }

    void TearDown() override
    {
        Car_Susp_Delete();
        Model_Cleanup();
        car_Body_Delete();
        CarModel_Clear();
        Vehicle_nAxle = saved.nAxle;
        VehicleModelId = saved.modelId;
        SimCore.VhclClass = saved.vhclClass;
        SimCore.SimParam = saved.sim;
        SimCore.TestRunInf = saved.tr;
        if (tr != nullptr) InfoDelete(tr);
        InfoDelete(inf);
        Vhcl_iGetRefPIS(nullptr, nullptr);
        releaseReports();
    }

    // A test run handle that car_New_A reads.
    tInfo *testRun()
    {
        if (tr == nullptr) tr = InfoNew();
        SimCore.TestRunInf = tr;
        return tr;
    }

    // Two axles of 10 kg carriers and wheels without mass; no body.
    void wheels()
    {
        static const char *const slot[4][2] = {
            {"fl", "2.0 0.8 0.3"}, {"fr", "2.0 -0.8 0.3"}, {"rl", "0 0.8 0.3"}, {"rr", "0 -0.8 0.3"}};
        for (const auto &s : slot) {
            const std::string p = std::string("WheelCarrier.") + s[0];
            InfoSetStr(inf, (p + ".mass").c_str(), "10");
            InfoSetStr(inf, (p + ".pos").c_str(), s[1]);
            InfoSetStr(inf, (p + ".I").c_str(), "0.1 0.1 0.1");
        }
        InfoSetStr(inf, "Hitch.pos", "-1 0 0.4");
        for (const char *pre : {"SuspF", "SuspR"}) suspAxle(inf, pre);
    }

    struct {
        int nAxle, modelId, vhclClass;
        tInfo *sim, *tr;
    } saved{};
    tInfo *inf = nullptr;
    tInfo *tr = nullptr;
};

TEST_F(CarBodyTest, DefaultDataSetReadsBackAndFrDBecomesFr1)
{
    // The same default vehicle with its design frame moved: every position moves with it.
    static const double refs[2][3] = {{0, 0, 0}, {0.5, -0.1, 0.2}};
    for (const double *ref : refs) {
        SCOPED_TRACE(ref[0]);
        CarModel_Clear();
        ASSERT_EQ(car_Param_SetDummy(inf, VhclClass_Car), 0);
        InfoSetStrF(inf, "RefPointInputSystem", "%g %g %g", ref[0], ref[1], ref[2]);
        ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
        EXPECT_TRUE(Reports.empty());
        const double dx = -ref[0], dy = -ref[1], dz = -ref[2];

        // The 1000 kg body at (1, 0, 0.7), split into halves 0.45 m ahead and behind (the
        // axles are 0.9 m away on both sides).
        const Mass body = diagMass(1000, 1 + dx, dy, 0.7 + dz, 300, 2000, 2000);
        expectBdy(car.Body, body, "Body");
        EXPECT_NEAR(car.BdyA.Bdy.mass, 500, Eps);
        expectVec(car.BdyA.Bdy.pos, 1.45 + dx, dy, 0.7 + dz, "BdyA");
        expectVec(car.BdyB.Bdy.pos, 0.55 + dx, dy, 0.7 + dz, "BdyB");
        EXPECT_NEAR(car.BdyA.Bdy.I[1][1], 1000 - 500 * 0.45 * 0.45, Eps);
        expectVec(car.BdyA.pos_Eq, 1.45 + dx, dy, 0.7 + dz, "BdyA equations");

        // The 20 kg wheel rides on the 20 kg carrier: both one body with the wheel's moments
        // but the spin moment, which stays with the wheel.
        EXPECT_NEAR(car.SuspMod[0].Carrier.mass, 40, Eps);
        EXPECT_NEAR(car.SuspMod[0].Carrier.I[0][0], 0.3 + 0.4, Eps);
        EXPECT_NEAR(car.SuspMod[0].Carrier.I[1][1], 0.3, Eps);
        EXPECT_NEAR(car.SuspMod[0].Wheel.I[0][0], 0, Eps);
        expectVec(car.SuspMod[0].CoM_Design_1, 1.9 + dx, 1 + dy, 0.298 + dz, "carrier fl");
        expectVec(car.SuspMod[3].WhlDesign_1, 0.1 + dx, -1 + dy, 0.298 + dz, "wheel rr");
        EXPECT_NEAR(car.SuspMod[1].Wheel.I[1][1], 1.0, Eps); // "1 1 1" was replaced
        expectVec(car.Hitch.pos, dx, dy, 0.4 + dz, "hitch");
        EXPECT_EQ(car.HitchPnt.mount, 201);
        expectVec(car.Jack[2].pos, 0.1 + dx, 1 + dy, 0.298 + dz, "jack rl on its carrier");
        EXPECT_EQ(car.JackPnt[2].mount, 201);
        // Marker and points of attack default to the body's centre of mass.
        expectVec(car.AeroMarker.pos, 1 + dx, dy, 0.7 + dz, "marker");
        expectVec(car.Virtual.PoA, 1 + dx, dy, 0.7 + dz, "Virtual.PoA");
        expectVec(car.VirtualB.PoA, 1 + dx, dy, 0.7 + dz, "VirtualB.PoA");
        EXPECT_EQ(car.AeroMarker.dist2Skin, 2.5);
        // Point of interest over the wheels, twice their height.
        expectVec(car.PoI.pos, 1 + dx, dy, 2 * (0.298 + dz), "PoI");

        // The vehicle total: body and four carriers of 40 kg each (the wheels ride in them).
        const Mass whole = combine(
            {body, diagMass(40, 1.9 + dx, 1 + dy, 0.298 + dz, 0.7, 0.3, 0.7),
             diagMass(40, 1.9 + dx, -1 + dy, 0.298 + dz, 0.7, 0.3, 0.7),
             diagMass(40, 0.1 + dx, 1 + dy, 0.298 + dz, 0.7, 0.3, 0.7),
             diagMass(40, 0.1 + dx, -1 + dy, 0.298 + dz, 0.7, 0.3, 0.7)});
        expectBdy(car.GenBdy1, whole, "GenBdy1");

        EXPECT_NEAR(car.TrackWidth[CarModel_AxleF].w, 2, Eps);
        EXPECT_NEAR(car.TrackWidth[CarModel_AxleR].inv, 0.5, Eps);
        EXPECT_NEAR(car.TrackWidthMean, 2, Eps);
        EXPECT_NEAR(car.Axle.xFront, 0.9, Eps);
        EXPECT_NEAR(car.Axle.xRear, -0.9, Eps);
        EXPECT_NEAR(car.Axle.WheelBase, 1.8, Eps);
        EXPECT_NEAR(car.Axle.lf, 0.9, Eps);
        EXPECT_NEAR(car.Axle.lr, 0.9, Eps);
        InfoDelete(inf);
        inf = InfoNew();
    }
}

// The axle's kinds are handed the bodies as the data set gives them, not the car's records that
// carry each wheel on its carrier: the wheel whole (a kind that moves its carrier carries the
// wheel on it; the wheel record it was handed keeps only the spin moment, so 0.4 kgm^2 about x
// and z were missing), the carrier alone (what a kind compares its carrier with; it was handed
// the carrier with the wheel), and a rear twin wheel mirrored about its carrier (it was handed
// none). The car's own carrier still holds the wheel once, without its spin moment.
TEST_F(CarBodyTest, TheAxleKindsAreHandedTheDataSetsWheelAndCarrier)
{
    ASSERT_EQ(car_Param_SetDummy(inf, VhclClass_Car), 0);
    InfoSetStr(inf, "Wheel.rl.pos", "0.1 1.2 0.298"); // twin tires 0.2 m either side
    InfoSetStr(inf, "Wheel.rr.pos", "0.1 -1.2 0.298");
    car.TwinTiresOn[0] = 1;
    ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
    const double x[4] = {1.9, 1.9, 0.1, 0.1}, y[4] = {1, -1, 1, -1};
    for (int j = 0; j < 4; j++) {
        SCOPED_TRACE(j);
        const tSuspKnC_CfgIF &c = car.SuspMod[j].KnCCfgIF;
        ASSERT_NE(c.WheelBdy, nullptr);
        ASSERT_NE(c.WCBdy, nullptr);
        const double yw = j < 2 ? y[j] : 1.2 * y[j];
        expectBdy(*c.WheelBdy, diagMass(20, x[j], yw, 0.298, 0.4, 1.0, 0.4), "wheel");
        expectBdy(*c.WCBdy, diagMass(20, x[j], y[j], 0.298, 0.3, 0.3, 0.3), "carrier");
        if (j < 2) {
            EXPECT_EQ(c.TwinWheelBdy, nullptr);
            expectBdy(car.SuspMod[j].Carrier, diagMass(40, x[j], y[j], 0.298, 0.7, 0.3, 0.7),
                      "the car's carrier");
        } else {
            ASSERT_NE(c.TwinWheelBdy, nullptr);
            expectBdy(*c.TwinWheelBdy, diagMass(20, x[j], 0.8 * y[j], 0.298, 0.4, 1.0, 0.4),
                      "twin wheel");
        }
    }
}

TEST_F(CarBodyTest, DefaultDataSetKeys)
{
    const char *v = nullptr;
    car_Param_SetDummy(inf, VhclClass_Truck);
    InfoGetStr(&v, inf, "FileIdent");
    EXPECT_STREQ(v, "Vantorix-Truck 14");
    car_Param_SetDummy(inf, VhclClass_Car);
    InfoGetStr(&v, inf, "FileIdent");
    EXPECT_STREQ(v, "Vantorix-Car 14");
    InfoGetStr(&v, inf, "Wheel.fl.I");
    EXPECT_STREQ(v, "  0.4  1.0  0.4");
    InfoGetStr(&v, inf, "SuspF.Kin.0.L.rz");
    EXPECT_STREQ(v, "0.003 0.035 5");
    InfoGetStr(&v, inf, "SuspR.Kin.0.L.dtx");
    EXPECT_STREQ(v, "0     0     0");
    InfoGetStr(&v, inf, "Aero.Kind");
    EXPECT_STREQ(v, "");
    const char **txt = nullptr;
    ASSERT_EQ(InfoGetTxt(&txt, inf, "SuspR.Spring"), 0);
    EXPECT_STREQ(txt[0], "0.0\t0.0");
    EXPECT_STREQ(txt[1], "1.0\t24000.0");
    EXPECT_EQ(txt[2], nullptr);
    free(txt);
    EXPECT_EQ(iEntryExists(inf, "VehicleModel"), 0);
    EXPECT_EQ(iEntryExists(inf, "VehicleModel.Kind"), 0);
}

// The body set-up builds the suspension of the axle configuration: the default data set's
// carriers stand in the camber and toe of its kinematics (mirrored on the right), and a
// kinematics kind nobody built stops the set-up.
TEST_F(CarBodyTest, TheBodySetUpBuildsTheSuspension)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
    EXPECT_EQ(car.nWheels, 4);
    const double sx = std::sin(0.01), sz = std::sin(0.003);
    for (int j = 0; j < 4; j++) {
        const double side = j % 2 == 0 ? 1 : -1;
        SCOPED_TRACE(j);
        // Rz(rz) Rx(rx): row 2 column 1 is sin rx, row 1 column 0 sin rz cos ry.
        EXPECT_NEAR(car.SuspMod[j].Tr2Fr1[2][1], side * sx, Eps);
        EXPECT_NEAR(car.SuspMod[j].Tr2Fr1[1][0], side * sz, Eps);
    }
    EXPECT_EQ(Car_WheelInertia_Get(3), 1.0);
    EXPECT_EQ(Car_WheelInertia_Get(4), 0.0) << "a two-axle car has four wheels";

    Car_Susp_Delete();
    CarModel_Clear();
    InfoSetStr(inf, "SuspR.Kin.0.Kind", "NoSuchAxle");
    EXPECT_EQ(car_New_A(inf), -1);
    EXPECT_TRUE(reported(Reports, "Suspension KnC SuspR: Unknown kinematics kind 'NoSuchAxle'"));
}

// The suspension's loads in the body equations of the default vehicle: at rest, with tires
// that carry the weight share of each corner and springs that carry the body's, it stands
// still; a spring that pushes harder drives its wheel down and the body up.
TEST_F(CarBodyTest, DefaultVehicleAtRestOnItsSpringsStandsStill)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
    Vhcl_MV_SetFcns_Car();
    // The default spring: F = 24000 N/m (0.1 m - (0.15 m - q0)).
    const double g = BDY_GRAVITY, share = car.ConBdy1.mass / 4;
    struct Case {
        const char *name;
        double extraFL; // spring force of FL beyond its share [N]
    } cases[] = {{"springs carry the body", 0.0}, {"FL spring pushes 100 N harder", 100.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int j = 0; j < 4; j++) {
            tSuspMod &m = car.SuspMod[j];
            m.q0 = (share * g + (j == 0 ? c.extraFL : 0.0)) / 24000 + 0.05;
        }
        ASSERT_EQ(Car_Susp_KnC_Calc(0.001), 0);
        Vhcl_MV_Kin_Calc();
        // The road carries each corner vertically; the tire calls hand that force over in the
        // axes of the (cambered) carrier.
        for (int j = 0; j < 4; j++) {
            tSuspMod &m = car.SuspMod[j];
            const double fz = (share + m.Carrier.mass) * g;
            for (int k = 0; k < 3; k++) m.TireCont[0].FrcC[k] = m.C.Tr2Fr0[2][k] * fz;
        }
        Car_Susp_FrcEl_Calc(0.001);
        Car_Susp_GenFrcs_Calc(0.001);
        Vhcl_MV_Dyn_Calc();
        if (c.extraFL == 0.0) {
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(car.Fr1.a_0[k], 0.0, 1e-9) << k;
                EXPECT_NEAR(car.Fr1.ra_zyx[k], 0.0, 1e-9) << k;
            }
            for (int j = 0; j < 4; j++) EXPECT_NEAR(car.SuspMod[j].q0pp, 0.0, 1e-9) << j;
        } else {
            EXPECT_LT(car.SuspMod[0].q0pp, -1.0);
            EXPECT_GT(car.Fr1.a_0[2], 0.01);
        }
    }
}

TEST_F(CarBodyTest, FlexibleDefaultDataSetBuildsPartsAndJoint)
{
    VehicleModelId = 1;
    car_Param_SetDummy(inf, VhclClass_Car);
    EXPECT_EQ(iEntryExists(inf, "Body.mass"), 0);
    const char *v = nullptr;
    InfoGetStr(&v, inf, "JointFr1Fr1B.k");
    EXPECT_STREQ(v, "  10000.0   10000.0");

    ASSERT_EQ(car_New_A(inf), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    expectBdy(car.BdyA.Bdy, diagMass(500, 1.9, 0, 0.7, 100, 1000, 1000), "BodyA");
    expectBdy(car.BdyB.Bdy, diagMass(500, 0.1, 0, 0.7, 100, 1000, 1000), "BodyB");
    expectVec(car.Flex.JointFr1Fr1B.pos, 2, 0, 0.7, "joint");
    EXPECT_EQ(car.FlexJoint.Mode, 1);
    EXPECT_NEAR(car.FlexJoint.k[0], 10000 * 57.29577951, 1e-6);
    EXPECT_NEAR(car.FlexJoint.d[1], 1000 * 57.29577951, 1e-6);
    EXPECT_EQ(car.FlexJoint.kAmplify[0], 1);
}

// Parts A and B, trim loads on part B and on a cab that is not mounted (so on part A), a vehicle
// load of the test run on part B: the composites are what the parallel-axis rule gives by hand.
TEST_F(CarBodyTest, PartsTrimLoadsAndVehicleLoadsCombine)
{
    wheels();
    InfoSetStr(inf, "RefPointInputSystem", "0 0 0.1");
    InfoSetStr(inf, "BodyA.mass", "400");
    InfoSetStr(inf, "BodyA.pos", "1.5 0 0.6");
    InfoSetStr(inf, "BodyA.I", "100 200 250");
    InfoSetStr(inf, "BodyB.mass", "600");
    InfoSetStr(inf, "BodyB.pos", "0.5 0.1 0.7");
    InfoSetStr(inf, "BodyB.I", "150 300 350 0 0 10");
    InfoSetStr(inf, "TrimLoad.0.mass", "50");
    InfoSetStr(inf, "TrimLoad.0.pos", "0.2 0.5 1.1");
    InfoSetStr(inf, "TrimLoad.0.I", "1 1 1");
    InfoSetStr(inf, "TrimLoad.0.mounted", "Fr1B");
    InfoSetStr(inf, "TrimLoad.1.mass", "20");
    InfoSetStr(inf, "TrimLoad.1.pos", "2.5 0 1.1");
    InfoSetStr(inf, "TrimLoad.1.mounted", "FrCab");
    // Not read: the numbering stops at the missing TrimLoad.2.
    InfoSetStr(inf, "TrimLoad.3.mass", "1000");
    InfoSetStr(inf, "TrimLoad.3.pos", "0 0 0");
    tInfo *run = testRun();
    InfoSetStr(run, "VehicleLoad.0.mass", "100");
    InfoSetStr(run, "VehicleLoad.0.pos", "0 0 1.1");
    InfoSetStr(run, "VehicleLoad.0.I", "5 5 5");
    InfoSetStr(run, "VehicleLoad.0.mounted", "Fr1B");
    InfoSetStr(run, "Sensor.PoI.pos", "3 0 0"); // the test run's point is taken as Fr1

    ASSERT_EQ(car_New_A(inf), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    const Mass a = diagMass(400, 1.5, 0, 0.5, 100, 200, 250);
    Mass b = diagMass(600, 0.5, 0.1, 0.6, 150, 300, 350);
    b.I[0][1] = b.I[1][0] = 10; // Ixy
    const Mass trimB = diagMass(50, 0.2, 0.5, 1.0, 1, 1, 1);
    const Mass trimA = diagMass(20, 2.5, 0, 1.0, 0, 0, 0);
    const Mass load = diagMass(100, 0, 0, 1.0, 5, 5, 5);
    expectBdy(car.TrimLoadB.Bdy, trimB, "TrimLoadB");
    expectBdy(car.TrimLoadA.Bdy, trimA, "TrimLoadA (cab not mounted)");
    expectBdy(car.VhclLoadB.Bdy, load, "VhclLoadB");
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 0);
    EXPECT_EQ(car.Load[0].mount, 1);
    EXPECT_EQ(car.Load[0].mass, 100);
    // The public load inputs start as read: the first cycle keeps the load on.
    EXPECT_EQ(Car.Load[0].mount, 1);
    EXPECT_EQ(Car.Load[0].mass, 100);
    for (int k = 0; k < 3; k++) EXPECT_EQ(Car.Load[0].pos[k], car.Load[0].pos[k]) << k;
    expectBdy(car.Body, combine({a, b}), "Body");
    expectBdy(car.CompLoad.A, combine({a, trimA}), "A with loads");
    expectBdy(car.CompLoad.B, combine({b, trimB, load}), "B with loads");
    const Mass con = combine({a, trimA, b, trimB, load});
    expectBdy(car.ConBdy1, con, "ConBdy1");
    EXPECT_NEAR(car.ConBdy1.mass, 1170, Eps);
    expectVec(car.ConBdy1Pnt.pos, con.p[0], con.p[1], con.p[2], "ConBdy1 point");
    // The carriers (10 kg, 0.1 m below their FrD height): front ones with A, rear ones with B.
    const Mass fl = diagMass(10, 2, 0.8, 0.2, 0.1, 0.1, 0.1), fr = diagMass(10, 2, -0.8, 0.2, 0.1, 0.1, 0.1);
    const Mass rl = diagMass(10, 0, 0.8, 0.2, 0.1, 0.1, 0.1), rr = diagMass(10, 0, -0.8, 0.2, 0.1, 0.1, 0.1);
    expectBdy(car.WithWhl.A, combine({a, trimA, fl, fr}), "A with wheels");
    expectBdy(car.WithWhl.B, combine({b, trimB, load, rl, rr}), "B with wheels");
    expectBdy(car.GenBdy1, combine({a, trimA, b, trimB, load, fl, fr, rl, rr}), "GenBdy1");
    expectBdy(car.Unloaded, combine({a, trimA, b, trimB}), "unloaded");
    expectVec(car.TrimLoadB.pos_Eq, 0.2, 0.5, 1.0, "trim load B at the equations");
    expectVec(car.PoI.pos, 3, 0, 0, "PoI of the test run");
    EXPECT_NEAR(car.Axle.xFront, -1, Eps);
}

TEST_F(CarBodyTest, OneBodyIsSplitIntoPartsThatGiveItBack)
{
    struct Case {
        const char *name;
        double x;     // centre of mass; the axles are at x 2 and 0
        double I[3];  // Ixx Iyy Izz
        double h;     // expected distance of each part from the centre of mass
    };
    const Case cases[] = {
        {"axles 1.8 and 0.2 away: the nearer axle limits", 0.2, {300, 2000, 2000}, 0.1},
        {"axles 1.1 and 0.9 away", 0.9, {300, 2000, 2000}, 0.45},
        {"on the front axle: 1 m", 2.0, {300, 2000, 2000}, 1.0},
        // With the second moment along x, (Iyy + Izz - Ixx) / 2 = 250 kgm^2, parts 1 m away
        // would need 500 kgm^2: they are placed where they still are bodies.
        {"on the front axle, small inertia", 2.0, {100, 300, 300}, 0.5},
        {"inertia-limited between the axles", 1.0, {100, 300, 300}, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CarModel_Clear();
        InfoDelete(inf);
        inf = InfoNew();
        wheels();
        InfoSetStr(inf, "Body.mass", "1000");
        InfoSetStrF(inf, "Body.pos", "%g 0 0.5", c.x);
        InfoSetStrF(inf, "Body.I", "%g %g %g", c.I[0], c.I[1], c.I[2]);
        ASSERT_EQ(car_New_A(inf), 0);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
        expectVec(car.BdyA.Bdy.pos, c.x + c.h, 0, 0.5, "A");
        expectVec(car.BdyB.Bdy.pos, c.x - c.h, 0, 0.5, "B");
        for (const tBdy *p : {&car.BdyA.Bdy, &car.BdyB.Bdy}) {
            EXPECT_NEAR(p->mass, 500, Eps);
            EXPECT_TRUE(car_InertiaIsPSD(p->I));
            EXPECT_TRUE(car_InertiaIsTriangle(p->I));
        }
        tBdy sum = car.BdyA.Bdy;
        Bdy_Add(&sum, &car.BdyB.Bdy);
        expectBdy(sum, diagMass(1000, c.x, 0, 0.5, c.I[0], c.I[1], c.I[2]), "A + B");
    }
}

TEST_F(CarBodyTest, InertiaTests)
{
    struct Case {
        double I[3][3];
        int psd, triangle;
    };
    const Case cases[] = {
        {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, 1, 1},
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1, 1},      // a point mass
        {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 1},      // a rod along x
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 3}}, 1, 0},      // 1 + 1 < 3
        {{{2, 3, 0}, {3, 2, 0}, {0, 0, 3}}, 0, 0},      // eigenvalues -1, 3, 5
        {{{-1, 0, 0}, {0, 2, 0}, {0, 0, 2}}, 0, 0},     // a negative moment breaks both
        {{{2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, 1, 0},      // eigenvalues 1, 1, 4: 1 + 1 < 4
    };
    for (const Case &c : cases) {
        EXPECT_EQ(car_InertiaIsPSD(c.I), c.psd) << c.I[0][0] << " " << c.I[0][1];
        EXPECT_EQ(car_InertiaIsTriangle(c.I), c.triangle) << c.I[0][0] << " " << c.I[0][1];
    }
}

// Bad vehicle data is refused by car_New_A with an error naming the key.
TEST_F(CarBodyTest, BadDataIsRefusedNamingTheKey)
{
    struct Case {
        const char *name;
        int modelId;
        const char *key;   // set to value (NULL value: deleted)
        const char *value;
        const char *named; // the key the error names
    };
    const Case cases[] = {
        {"negative body mass", 0, "Body.mass", "-1000", "'Body.mass'"},
        {"mass not a number", 0, "Body.mass", "nan", "'Body.mass'"},
        {"infinite inertia", 0, "Body.I", "300 inf 2000", "'Body.I'"},
        {"body without mass", 0, "Body.mass", "0", "'Body.mass'"},
        {"body mass beyond any vehicle", 0, "Body.mass", "1e30", "'Body.mass'"},
        {"inertia beyond the body's size", 0, "Body.I", "1e30 1e30 1e30", "'Body.I'"},
        {"wheel mass beyond any vehicle", 0, "Wheel.fl.mass", "2e6", "'Wheel.fl.mass'"},
        {"no body at all", 0, "Body.mass", nullptr, "'Body.mass'"},
        {"moments break the triangle", 0, "Body.I", "100 100 300", "'Body.I'"},
        {"inertia not semi-definite", 0, "Body.I", "300 2000 2000 0 0 3000", "'Body.I'"},
        {"negative carrier moment", 0, "WheelCarrier.fl.I", "-0.3 0.3 0.3",
         "'WheelCarrier.fl.I'"},
        {"negative wheel moment", 0, "Wheel.rl.I", "0.4 -1.0 0.4", "'Wheel.rl.I'"},
        {"carrier without mass", 0, "WheelCarrier.rr.mass", "0", "'WheelCarrier.rr.mass'"},
        {"no carrier", 0, "WheelCarrier.fr.mass", nullptr, "'WheelCarrier.fr.mass'"},
        {"negative trim load", 0, "TrimLoad.0.mass", "-5", "'TrimLoad.0.mass'"},
        {"negative part B", 1, "BodyB.mass", "-500", "'BodyB.mass'"},
        {"flexible body without part B", 1, "BodyB.mass", nullptr, "'BodyB.mass'"},
        // Part B a point mass on the joint: the joint's rotations move nothing.
        {"joint moves no mass", 1, "BodyB.I", "0 0 0", "'BodyB.I'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CarModel_Clear();
        InfoDelete(inf);
        inf = InfoNew();
        VehicleModelId = c.modelId;
        car_Param_SetDummy(inf, VhclClass_Car);
        InfoSetStr(inf, "TrimLoad.0.pos", "1 0 1");
        if (c.modelId == 1) InfoSetStr(inf, "BodyB.pos", "2.0 0 0.7"); // on the joint
        if (c.value != nullptr)
            InfoSetStr(inf, c.key, c.value);
        else
            InfoDelKey(inf, c.key);
        catchReports();
        EXPECT_EQ(car_New_A(inf), -1);
        EXPECT_TRUE(reported(Reports, c.named)) << (Reports.empty() ? "" : Reports[0]);
        car_Body_Delete();
    }
}

// The joint's torque maps: a map given from angle 0 on is made odd about 0; an unknown kind is
// refused and leaves no joint.
TEST_F(CarBodyTest, JointTorqueMaps)
{
    VehicleModelId = 1;
    car_Param_SetDummy(inf, VhclClass_Car);
    InfoSetStr(inf, "Flex.JointFr1Fr1B.Kind", "TrqLin");
    const char *const x[] = {"0 0", "1 100", "2 300", nullptr};
    const char *const y[] = {"-1 -50", "0 0", "3 150", nullptr};
    InfoSetTxt(inf, "Flex.JointFr1Fr1B.k.x", x);
    InfoSetTxt(inf, "Flex.JointFr1Fr1B.k.y", y);
    ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
    EXPECT_EQ(car.FlexJoint.Mode, 2);
    ASSERT_NE(car.FlexJoint.Map[0], nullptr);
    EXPECT_EQ(car.FlexJoint.Map[0]->nRow, 5); // -2 -1 0 1 2 degrees
    EXPECT_NEAR(car.FlexJoint.Map[0]->xMin, -2 * 0.017453292, 1e-7);
    EXPECT_NEAR(LMEval(car.FlexJoint.Map[0], -1.5 * 0.017453292), -200, 1e-3);
    EXPECT_NEAR(LMEval(car.FlexJoint.Map[1], 1.5 * 0.017453292), 75, 1e-3); // taken as given
    EXPECT_NEAR(car.FlexJoint.dMap[0], 1000 * 57.29577951, 1e-6);
    car_Body_Delete();

    CarModel_Clear();
    InfoSetStr(inf, "Flex.JointFr1Fr1B.Kind", "Spline");
    EXPECT_EQ(car_New_A(inf), -1);
    EXPECT_TRUE(reported(Reports, "Vehicle: Missing or unknown entry 'Spline' (\"Coeff\" or "
                                  "\"TrqLin\"), key 'Flex.JointFr1Fr1B.Kind'"));
    EXPECT_EQ(car.FlexJoint.Mode, 0);
    EXPECT_EQ(car.FlexJoint.Map[0], nullptr);
}

TEST_F(CarBodyTest, PowerTrainAssemblyPositions)
{
    InfoSetStr(inf, "RefPointInputSystem", "0 0 0.1");
    Vhcl_iGetRefPIS(inf, nullptr);
    int mount = 7;
    double pos[3] = {9, 9, 9}, ori[3] = {9, 9, 9};
    // No mounting key: nothing changes.
    EXPECT_EQ(iGetPowerTrainAssembly(inf, "PowerTrain.Engine.Bdy", &mount, pos, ori), 0);
    EXPECT_EQ(mount, 7);
    EXPECT_EQ(pos[0], 9);

    InfoSetStr(inf, "PowerTrain.Engine.Bdy.Mounting", "Fr1B");
    InfoSetStr(inf, "PowerTrain.Engine.Bdy.pos", "1 0 0.5");
    InfoSetStr(inf, "PowerTrain.Engine.Bdy.Ori", "0 90 0");
    EXPECT_EQ(iGetPowerTrainAssembly(inf, "PowerTrain.Engine.Bdy", &mount, pos, ori), 0);
    EXPECT_EQ(mount, 201);
    expectVec(pos, 1, 0, 0.4, "engine");
    expectVec(ori, 0, 90 * 0.017453292, 0, "engine orientation");
    InfoSetStr(inf, "PowerTrain.Engine.Bdy.Mounting", "Fr1");
    EXPECT_EQ(iGetPowerTrainAssembly(inf, "PowerTrain.Engine.Bdy", &mount, pos, ori), 0);
    EXPECT_EQ(mount, 200);

    struct Case {
        const char *key, *value, *message; // message NULL: refused without one of its own
    } cases[] = {
        {"PowerTrain.Engine.Bdy.Mounting", "FrXYZ",
         "Unknown mount frame 'FrXYZ', key 'PowerTrain.Engine.Bdy.Mounting'"},
        {"PowerTrain.Engine.Bdy.RefFr", "FrQ",
         "Unknown reference frame 'FrQ', key 'PowerTrain.Engine.Bdy.RefFr'"},
        {"PowerTrain.Engine.Bdy.Ori", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        tInfo *one = InfoNew();
        InfoSetStr(one, "PowerTrain.Engine.Bdy.Mounting", "Fr1A");
        InfoSetStr(one, "PowerTrain.Engine.Bdy.pos", "1 0 0.5");
        InfoSetStr(one, "PowerTrain.Engine.Bdy.Ori", "0 0 0");
        if (c.value)
            InfoSetStr(one, c.key, c.value);
        else
            InfoDelKey(one, c.key);
        catchReports();
        EXPECT_EQ(iGetPowerTrainAssembly(one, "PowerTrain.Engine.Bdy", &mount, pos, ori), -1);
        if (c.message) {
            EXPECT_TRUE(reported(Reports, c.message));
        }
        InfoDelete(one);
    }

    // Read by the set-up, except in a dummy test run.
    for (int dummy : {0, 1}) {
        CarModel_Clear();
        car_Param_SetDummy(inf, VhclClass_Car);
        InfoSetStr(inf, "PowerTrain.Motor2.Bdy.Mounting", "Fr1B");
        InfoSetStr(inf, "PowerTrain.Motor2.Bdy.pos", "0.2 0 0.3");
        InfoSetStr(inf, "PowerTrain.Motor2.Bdy.Ori", "0 0 0");
        InfoSetStr(testRun(), "~SimCore.DummyTestRun", dummy ? "1" : "0");
        ASSERT_EQ(car_New_A(inf), 0);
        EXPECT_EQ(car.PTA.MotorN[2].mountFrame, dummy ? 0 : 201) << dummy;
    }
}

TEST_F(CarBodyTest, VehicleLoadOnAnUnknownMountIsReportedAndSkipped)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    tInfo *run = testRun();
    InfoSetStr(run, "VehicleLoad.1.mass", "80");
    InfoSetStr(run, "VehicleLoad.1.pos", "1 0 1");
    InfoSetStr(run, "VehicleLoad.1.mounted", "FrEng");
    InfoSetStr(run, "VehicleLoad.2.mass", "40");
    InfoSetStr(run, "VehicleLoad.2.pos", "1 0 1");
    EXPECT_EQ(car_New_A(inf), -1); // the error fails the build
    EXPECT_TRUE(reported(Reports, "VehicleLoad: Unknown mount frame 'FrEng', key "
                                  "'VehicleLoad.1.mounted'"));
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 40); // the loop goes on after the unknown mount
    EXPECT_EQ(car.Load[1].mass, 0);
}

// Simulation parameters: jack values only as whole triples; the limits as absolute values.
TEST_F(CarBodyTest, JackAndLimitParameters)
{
    tInfo *sim = InfoNew();
    SimCore.SimParam = sim;
    InfoSetStr(sim, "Vehicle.Jack.c", "1 2");
    InfoSetStr(sim, "Vehicle.Jack.k", "4 5 6");
    InfoSetStr(sim, "Vehicle.Limit.Roll", "-30");
    car_Param_SetDummy(inf, VhclClass_Car);
    InfoSetStr(inf, "Jack.fl.pos", "2.5 0.5 0.2");
    EXPECT_EQ(car_New_A(inf), 0);
    expectVec(car.JackPar.c, 1000, 1000, 1000000, "c keeps its default");
    expectVec(car.JackPar.k, 4, 5, 6, "k");
    EXPECT_EQ(car.JackPar.tzv_max, 0.1);
    EXPECT_NEAR(car.Limit.Roll, 30 * 0.017453292, 1e-12);
    EXPECT_NEAR(car.Limit.Pitch, 80 * 0.017453292, 1e-12);
    EXPECT_EQ(car.TrackRadius_max, 1000);
    expectVec(car.Jack[0].pos, 2.5, 0.5, 0.2, "own jack point");
    expectVec(car.Jack[1].pos, 1.9, -1, 0.298, "jack on the carrier");
    SimCore.SimParam = nullptr;
    InfoDelete(sim);
}

// Four axles whose second front axle has both wheels on one point: the message with the value
// 0, the inverse 1, and the mean over all four axles.
TEST_F(CarBodyTest, TrackWidthsOfMoreAxles)
{
    Vehicle_nAxle = 2;
    car_Param_SetDummy(inf, VhclClass_Car);
    static const char *const extra[4][2] = {
        {"rl2", "-1 0.9 0.3"}, {"rr2", "-1 -0.9 0.3"}, {"fl2", "1.2 0 0.3"}, {"fr2", "1.2 0 0.3"}};
    for (const char *pre : {"SuspR2", "SuspF2"}) suspAxle(inf, pre);
    for (const auto &e : extra) {
        const std::string p = std::string("WheelCarrier.") + e[0];
        InfoSetStr(inf, (p + ".mass").c_str(), "20");
        InfoSetStr(inf, (p + ".pos").c_str(), e[1]);
        InfoSetStr(inf, (p + ".I").c_str(), "0.3 0.3 0.3");
    }
    EXPECT_EQ(car_New_A(inf), -1);
    EXPECT_TRUE(reported(Reports, "Track width must be non-zero (front2 0)"));
    EXPECT_EQ(car.TrackWidth[CarModel_AxleF2].w, 0);
    EXPECT_EQ(car.TrackWidth[CarModel_AxleF2].inv, 1.0);
    EXPECT_NEAR(car.TrackWidth[CarModel_AxleR2].w, 1.8, Eps);
    EXPECT_NEAR(car.TrackWidthMean, (2 + 2 + 0 + 1.8) / 4, Eps);
    // Front centre over slots 0, 1, 6, 7; rear over 2, 3, 4, 5.
    expectVec(car.Axle.FrontCenter, (1.9 * 2 + 1.2 * 2) / 4, 0, 0.299, "front");
    expectVec(car.Axle.RearCenter, (0.1 * 2 - 2) / 4, 0, 0.299, "rear");
}

// A three-axle truck reads six carriers, a four-axle one eight, a five- and six-axle one ten and
// twelve; each travel needs a carrier with mass, so a missing or massless one of the axles beyond
// the first two is refused naming its key (the equations would divide by its zero pivot). The
// engine is never mounted elastically on a truck: a warning, and it rides on the body.
TEST_F(CarBodyTest, TruckChecksEveryCarrier)
{
    struct Case {
        int nAxle; // axles beyond two
        const char *name;
        const char *key; // set to value (NULL value: deleted; NULL key: nothing changed)
        const char *value;
        int rc;
        const char *named; // the report
    };
    const Case cases[] = {
        {1, "six carriers", nullptr, nullptr, 0, ""},
        {1, "no RL2 carrier", "WheelCarrier.rl2.mass", nullptr, -1,
         "Vehicle: wheel carrier 'rl2' missing or without mass, key 'WheelCarrier.rl2.mass'"},
        {1, "RR2 carrier without mass", "WheelCarrier.rr2.mass", "0", -1,
         "Vehicle: wheel carrier 'rr2' missing or without mass, key 'WheelCarrier.rr2.mass'"},
        {1, "engine on mounts", "Eng.Joint.pos", "1.8 0 0.5", 0,
         "Elastically mounted body 'Eng' only for two axle vehicle possible"},
        {2, "eight carriers", nullptr, nullptr, 0, ""},
        {2, "no FL2 carrier", "WheelCarrier.fl2.mass", nullptr, -1,
         "Vehicle: wheel carrier 'fl2' missing or without mass, key 'WheelCarrier.fl2.mass'"},
        {2, "FR2 carrier without mass", "WheelCarrier.fr2.mass", "0", -1,
         "Vehicle: wheel carrier 'fr2' missing or without mass, key 'WheelCarrier.fr2.mass'"},
        {2, "no RR2 carrier on four axles", "WheelCarrier.rr2.mass", nullptr, -1,
         "Vehicle: wheel carrier 'rr2' missing or without mass, key 'WheelCarrier.rr2.mass'"},
        {2, "engine on mounts, four axles", "Eng.Joint.pos", "1.8 0 0.5", 0,
         "Elastically mounted body 'Eng' only for two axle vehicle possible"},
        {3, "ten carriers", nullptr, nullptr, 0, ""},
        {3, "no RL3 carrier", "WheelCarrier.rl3.mass", nullptr, -1,
         "Vehicle: wheel carrier 'rl3' missing or without mass, key 'WheelCarrier.rl3.mass'"},
        {4, "twelve carriers", nullptr, nullptr, 0, ""},
        {4, "no RL4 carrier", "WheelCarrier.rl4.mass", nullptr, -1,
         "Vehicle: wheel carrier 'rl4' missing or without mass, key 'WheelCarrier.rl4.mass'"},
        {4, "RR4 carrier without mass", "WheelCarrier.rr4.mass", "0", -1,
         "Vehicle: wheel carrier 'rr4' missing or without mass, key 'WheelCarrier.rr4.mass'"},
        {4, "engine on mounts, six axles", "Eng.Joint.pos", "1.8 0 0.5", 0,
         "Elastically mounted body 'Eng' only for two axle vehicle possible"},
    };
    static const struct {
        const char *slot, *pos;
    } extra[] = {{"rl2", "-0.4 0.8 0.3"},
                 {"rr2", "-0.4 -0.8 0.3"},
                 {"fl2", "1.2 0.8 0.3"},
                 {"fr2", "1.2 -0.8 0.3"},
                 {"rl3", "-0.9 0.8 0.3"},
                 {"rr3", "-0.9 -0.8 0.3"},
                 {"rl4", "-1.4 0.8 0.3"},
                 {"rr4", "-1.4 -0.8 0.3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CarModel_Clear();
        InfoDelete(inf);
        inf = InfoNew();
        Vehicle_nAxle = c.nAxle;
        car_Param_SetDummy(inf, VhclClass_Car);
        suspAxle(inf, "SuspR2");
        if (c.nAxle >= 2) suspAxle(inf, "SuspF2");
        if (c.nAxle >= 3) suspAxle(inf, "SuspR3");
        if (c.nAxle >= 4) suspAxle(inf, "SuspR4");
        for (int e = 0; e < 2 * c.nAxle; e++) {
            const std::string p = std::string("WheelCarrier.") + extra[e].slot;
            InfoSetStr(inf, (p + ".mass").c_str(), "30");
            InfoSetStr(inf, (p + ".pos").c_str(), extra[e].pos);
            InfoSetStr(inf, (p + ".I").c_str(), "0.3 0.3 0.3");
        }
        if (c.key != nullptr && c.value != nullptr) InfoSetStr(inf, c.key, c.value);
        if (c.key != nullptr && c.value == nullptr) InfoDelKey(inf, c.key);
        catchReports();
        EXPECT_EQ(car_New_A(inf), c.rc) << (Reports.empty() ? "" : Reports[0]);
        if (*c.named != '\0')
            EXPECT_TRUE(reported(Reports, c.named)) << (Reports.empty() ? "" : Reports[0]);
        else
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        if (c.rc == 0) {
            EXPECT_EQ(car.nWheels, 2 * (c.nAxle + 2));
            for (int i = 4; i < car.nWheels; i++)
                EXPECT_NEAR(car.SuspMod[i].Carrier.mass, 30, 1e-9) << i;
            EXPECT_EQ(car.EMB[CarEMB_Eng].Mounted, 0);
        }
        car_Body_Delete();
    }
}

// Masses the power train mounts after the build: nothing is mounted elastically, so the engine
// and the cab ride on part A, the platform on part B; absent (massless) bodies change nothing.
TEST_F(CarBodyTest, PowerTrainMassesUpdateTheComposites)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    ASSERT_EQ(car_New_A(inf), 0);
    const tBdy compA = car.Comp.A, compB = car.Comp.B, gen = car.GenBdy1;

    tBdy none{};
    EXPECT_EQ(car_UpdTrimLoad(&none, &none, &none, &none, &none), 0);
    expectBdy(car.GenBdy1, {gen.mass, {gen.pos[0], gen.pos[1], gen.pos[2]},
                            {{gen.I[0][0], gen.I[0][1], gen.I[0][2]},
                             {gen.I[1][0], gen.I[1][1], gen.I[1][2]},
                             {gen.I[2][0], gen.I[2][1], gen.I[2][2]}}}, "unchanged");
    EXPECT_EQ(car.TrimLoadA.Bdy.mass, 0);

    auto bdy = [](const Mass &m) {
        tBdy b{};
        b.mass = m.m;
        for (int i = 0; i < 3; i++) {
            b.pos[i] = m.p[i];
            for (int j = 0; j < 3; j++) b.I[i][j] = m.I[i][j];
        }
        return b;
    };
    const Mass onA = diagMass(10, 1.5, 0, 1, 0, 0, 0), onEng = diagMass(50, 1.8, 0, 0.5, 2, 2, 2);
    const Mass onPlf = diagMass(5, 0.2, 0, 1, 0, 0, 0);
    const tBdy bA = bdy(onA), bEng = bdy(onEng), bPlf = bdy(onPlf);
    EXPECT_EQ(car_UpdTrimLoad(&bA, &none, &bEng, &none, &bPlf), 0);
    expectBdy(car.TrimLoadA.Bdy, combine({onA, onEng}), "TrimLoadA");
    expectBdy(car.TrimLoadB.Bdy, onPlf, "TrimLoadB");
    const auto asMass = [](const tBdy &b) {
        Mass m{b.mass, {b.pos[0], b.pos[1], b.pos[2]}, {}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m.I[i][j] = b.I[i][j];
        return m;
    };
    expectBdy(car.Comp.A, combine({asMass(compA), onA, onEng}), "A composite");
    expectBdy(car.Comp.B, combine({asMass(compB), onPlf}), "B composite");
    const Mass total = combine({asMass(gen), onA, onEng, onPlf});
    expectBdy(car.GenBdy1, total, "vehicle total");
    EXPECT_NEAR(car.Axle.lf, 1.9 - total.p[0], Eps);
    EXPECT_NEAR(car.Axle.lr, total.p[0] - 0.1, Eps);
    expectVec(car.SC_1.TrimLoadA, car.TrimLoadA.Bdy.pos[0], 0, car.TrimLoadA.Bdy.pos[2],
              "start-condition copy");

    // A mass on the front-left carrier is placed at the wheel and joins carrier and wheel.
    tBdy hub{};
    hub.mass = 5;
    hub.pos[0] = 99;
    tBdy *wc[12] = {&hub};
    EXPECT_EQ(car_UpdTrimLoadWC(wc), 0);
    expectVec(hub.pos, 1.9, 1, 0.298, "hub at the wheel");
    EXPECT_NEAR(car.SuspMod[0].Carrier.mass, 45, Eps);
    EXPECT_NEAR(car.SuspMod[0].Wheel.mass, 25, Eps);
    EXPECT_NEAR(car.GenBdy1.mass, total.m + 5, Eps);
}

// The composites as the full sum of their summands, in the order the body set-up adds them:
// the cycle's composites must be exactly these, however little a summand changed since the last
// cycle (EMB 0 is the cab, 1 the platform).
struct Composites {
    tBdy compLoadA, compLoadB, con, unloaded, withA, withB, gen;
};

Composites fullSum(int withSusp)
{
    Composites c;
    c.compLoadA = car.Comp.A;
    car_BdyAdd(&c.compLoadA, &car.VhclLoadA.Bdy);
    car_BdyAdd(&c.compLoadA, &car.EMB[0].VhclLoad);
    c.compLoadB = car.Comp.B;
    car_BdyAdd(&c.compLoadB, &car.VhclLoadB.Bdy);
    car_BdyAdd(&c.compLoadB, &car.EMB[1].VhclLoad);
    c.con = c.compLoadA;
    car_BdyAdd(&c.con, &c.compLoadB);
    c.unloaded = car.Comp.A;
    car_BdyAdd(&c.unloaded, &car.Comp.B);
    c.withA = c.compLoadA;
    c.withB = c.compLoadB;
    for (int i = 0; i < 4; i++) {
        tBdy w = car.SuspMod[i].Carrier;
        for (int k = 0; k < 3; k++)
            w.pos[k] = car.SuspMod[i].CoM_Design_1[k] + (withSusp ? car.SuspMod[i].dCoM_1[k] : 0);
        car_BdyAdd(i < 2 ? &c.withA : &c.withB, &w);
    }
    c.gen = c.withA;
    car_BdyAdd(&c.gen, &c.withB);
    return c;
}

void expectSameBdy(const tBdy &got, const tBdy &want, const char *what)
{
    const auto *g = reinterpret_cast<const double *>(&got);
    const auto *w = reinterpret_cast<const double *>(&want);
    for (size_t k = 0; k < sizeof(tBdy) / sizeof(double); k++) EXPECT_EQ(g[k], w[k]) << what << k;
}

TEST_F(CarBodyTest, CompositesEqualTheFullSumAfterEveryWheelTravelAndLoadChange)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
    tBdy *const summands[6] = {&car.Comp.A, &car.VhclLoadA.Bdy, &car.EMB[0].VhclLoad,
                               &car.Comp.B, &car.VhclLoadB.Bdy, &car.EMB[1].VhclLoad};
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> travel(-0.08, 0.08), mass(0, 300), pos(-2, 2),
        inertia(0, 30);
    std::uniform_int_distribution<int> pick(0, 5), element(0, 13);
    tBdy before{};
    int changed = -1;
    double lastMass = car.ConBdy1.mass;
    bool conMoved = false;
    for (int step = 0; step < 300; step++) {
        SCOPED_TRACE(step);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++) car.SuspMod[i].dCoM_1[k] = travel(rng);
        switch (step % 5) {
        case 0: { // a new load, or a part that gained a mass
            changed = pick(rng);
            before = *summands[changed];
            tBdy &b = *summands[changed];
            b.mass = mass(rng);
            b.weight = -BDY_GRAVITY * b.mass;
            for (int k = 0; k < 3; k++) {
                b.pos[k] = pos(rng);
                b.I[k][k] = inertia(rng);
            }
            break;
        }
        case 1: { // the smallest change there is: one element by one unit in the last place
            double *d = reinterpret_cast<double *>(summands[pick(rng)]) + element(rng);
            *d = std::nextafter(*d, 1e300);
            break;
        }
        case 2: // a load taken back to what it was
            if (changed >= 0) *summands[changed] = before;
            break;
        default: // the loads stay: only the wheels moved
            break;
        }
        const int withSusp = step % 7 == 3 ? 0 : 1;
        car_calc_Body1Bodies(withSusp);
        const Composites want = fullSum(withSusp);
        expectSameBdy(car.CompLoad.A, want.compLoadA, "CompLoad.A");
        expectSameBdy(car.CompLoad.B, want.compLoadB, "CompLoad.B");
        expectSameBdy(car.ConBdy1, want.con, "ConBdy1");
        expectSameBdy(car.Unloaded, want.unloaded, "Unloaded");
        expectSameBdy(car.WithWhl.A, want.withA, "WithWhl.A");
        expectSameBdy(car.WithWhl.B, want.withB, "WithWhl.B");
        expectSameBdy(car.GenBdy1, want.gen, "GenBdy1");
        conMoved = conMoved || car.ConBdy1.mass != lastMass;
        lastMass = car.ConBdy1.mass;
    }
    EXPECT_TRUE(conMoved) << "the loads changed the composites";
}

// Every mass of a rigid vehicle on one line along x: the roll of the body moves no mass.
TEST_F(CarBodyTest, RigidVehicleWhoseRollMovesNoMassIsRefused)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    InfoSetStr(inf, "Body.pos", "1 0 0.298");
    InfoSetStr(inf, "Body.I", "0 0 0");
    for (const char *s : {"fl", "fr", "rl", "rr"}) {
        const std::string p = std::string("WheelCarrier.") + s;
        InfoSetStr(inf, (p + ".pos").c_str(), s[0] == 'f' ? "1.9 0 0.298" : "0.1 0 0.298");
        InfoSetStr(inf, (p + ".I").c_str(), "0 0 0");
        // The wheel rides on the carrier at the same place, with only its spin moment.
        const std::string w = std::string("Wheel.") + s;
        InfoSetStr(inf, (w + ".pos").c_str(), s[0] == 'f' ? "1.9 0 0.298" : "0.1 0 0.298");
        InfoSetStr(inf, (w + ".I").c_str(), "0 1 0");
    }
    EXPECT_EQ(car_New_A(inf), -1);
    EXPECT_TRUE(reported(Reports, "Vehicle: a rotation of the vehicle moves no mass"));
    EXPECT_TRUE(reported(Reports, "key 'Body.I'"));
}
