// The car with elastically mounted bodies in its test run: the example car turned into a
// flexible body carrying a cab on generalised spring-dampers, and the example car with its
// engine on three mount force elements. Each starts at rest in its equilibrium; a kick at one
// wheel makes the cab follow the frame through its mounts alone, later the softer they are;
// the log prints the equations of the variant.
#include "app/Vhcl.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806;
constexpr double CabMass = 150;

class CarMountedTest : public CarRunFixture {
  protected:
    void set(const char *key, const std::string &value) { InfoSetStr(inf, key, value.c_str()); }

    // The example car with a flexible body (joint between the axles) and a cab above the front
    // axle on five generalised spring-dampers: translations c [N/m], d [Ns/m], rotations 10 c
    // [Nm/rad], d [Nms/rad]. The cab's centre of mass is its joint point, so that its frame
    // origin moves as its centre of mass.
    void flexWithCab(double c, double d)
    {
        ASSERT_TRUE(readExampleCar());
        set("VehicleModel.Kind", "CarFlex");
        set("Flex.JointFr1Fr1B.pos", "2.4 0 0.5");
        set("Flex.JointFr1Fr1B.Kind", "Coeff");
        set("Flex.JointFr1Fr1B.k.x", "2000"); // [Nm/deg]
        set("Flex.JointFr1Fr1B.k.y", "8000");
        set("Flex.JointFr1Fr1B.d.x", "20"); // [Nms/deg]
        set("Flex.JointFr1Fr1B.d.y", "80");
        set("Cab.Joint.pos", "3.0 0 1.1");
        set("Cab.Kind", "GenFrc");
        set("Cab.Bdy.mass", std::to_string(CabMass));
        set("Cab.Bdy.I", "40 50 40");
        set("Cab.Bdy.pos", "3.0 0 1.1");
        for (const char *k : {"Frc_X", "Frc_Y", "Frc_Z", "Trq_X", "Trq_Y"}) {
            const double f = k[0] == 'T' ? 10 : 1;
            set((std::string("Cab.") + k + ".Spring.c").c_str(), std::to_string(f * c));
            set((std::string("Cab.") + k + ".Damper.d").c_str(), std::to_string(d));
        }
    }

    // Height of the cab's joint point as the front body part carries it, and the cab's.
    static double jointZ()
    {
        const tCarEMB &e = car.EMB[0];
        const tFrameMotion &f = car.Fr1;
        return f.t_0[2] + f.Tr2Fr0[2][0] * e.JointPos[0] + f.Tr2Fr0[2][1] * e.JointPos[1] +
               f.Tr2Fr0[2][2] * e.JointPos[2];
    }
    static double cabZ() { return car.EMB[0].Fr.t_0[2]; }

    // Starts the flexible car with its cab, kicks the front left wheel upwards and follows the
    // vertical motion of the cab's joint point and of the cab for 0.6 s. Returns the times
    // [s] at which each has risen by half the joint point's first rise; checks on the way that
    // the cab accelerates by its mount force and its weight alone.
    void kickAndFollow(double c, double d, double *tJoint, double *tCab)
    {
        flexWithCab(c, d);
        ASSERT_EQ(start(0), 0) << firstReport();
        ASSERT_EQ(Vhcl_MV_Kin_Calc, Vhcl_CarFlexCab_MV_Kin_Calc);
        const double z0j = jointZ(), z0c = cabZ();
        car.SuspMod[0].q0p = 3; // the wheel runs onto a step
        std::vector<double> zj, zc;
        double maxJ = 0;
        bool pastJ = false;
        double worstNewton = 0;
        for (int i = 1; i <= 600; i++) {
            ASSERT_TRUE(run(1)) << firstReport();
            zj.push_back(jointZ() - z0j);
            zc.push_back(cabZ() - z0c);
            // The first peak: the rise ends where the height falls below its maximum so far.
            if (!pastJ) maxJ = std::max(maxJ, zj.back());
            pastJ = pastJ || (maxJ > 1e-4 && zj.back() < 0.9 * maxJ);
            // m a = R_A F + W: the mount's components act along the front part's axes.
            const tCarEMB &e = car.EMB[0];
            for (int k = 0; k < 3; k++) {
                double f = k == 2 ? -G * CabMass : 0;
                for (int j = 0; j < 3; j++) f -= car.Fr1.Tr2Fr0[k][j] * e.GenFrcNeg[j];
                worstNewton = std::max(worstNewton, std::fabs(CabMass * e.Fr.a_0[k] - f));
            }
        }
        EXPECT_LT(worstNewton, 1e-6 * CabMass * G) << "the cab moves by its mounts alone";
        ASSERT_TRUE(pastJ);
        // The wheel's damper takes much of the kick: the frame still rises by most of a
        // millimetre.
        EXPECT_GT(maxJ, 5e-4) << "the kick lifts the front of the frame";
        auto halfWay = [&](const std::vector<double> &z) {
            for (size_t i = 0; i < z.size(); i++)
                if (z[i] >= 0.5 * maxJ) return (i + 1) * Dt;
            return 1e9;
        };
        *tJoint = halfWay(zj);
        *tCab = halfWay(zc);
    }
};

// Started at rest, the flexible car with its cab stands in its equilibrium: no coordinate
// accelerates, the cab's vertical mount carries the cab's weight. The platform, not mounted,
// is in the equations with a placeholder body: the build says that this leaves them poorly
// conditioned.
TEST_F(CarMountedTest, FlexibleCarWithCabStartsInEquilibrium)
{
    flexWithCab(60000, 1500);
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(1)) << firstReport();
    const tCarEMB &e = car.EMB[0];
    EXPECT_EQ(e.Mounted, 1);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(e.a[k], 0, 1e-3) << k;
    EXPECT_NEAR(e.rax, 0, 1e-3);
    EXPECT_NEAR(e.ray, 0, 1e-3);
    EXPECT_NEAR(car.Fr1B.ra_zyx[0], 0, 1e-3);
    EXPECT_NEAR(car.Fr1B.ra_zyx[1], 0, 1e-3);
    EXPECT_NEAR(car.Fr1.a_0[2], 0, 1e-3);
    // Along the front part's z axis, which the start leaves nearly level.
    EXPECT_NEAR(-e.GenFrcNeg[2], CabMass * G, 0.01 * CabMass * G);
    ASSERT_EQ(Reports.size(), 1u) << firstReport();
    EXPECT_NE(Reports[0].find("poorly conditioned"), std::string::npos) << Reports[0];
}

// A kick at the front left wheel lifts the frame; the cab rises later, as a mass on a spring
// follows the point that carries it: less than a quarter of the mount's period later, and
// the stiffer mount follows sooner.
TEST_F(CarMountedTest, CabFollowsTheFrameAsItsMountsSay)
{
    const double c = 60000, d = 1500;
    double tJoint = 0, tCab = 0;
    kickAndFollow(c, d, &tJoint, &tCab);
    const double quarterPeriod = 0.5 * M_PI * std::sqrt(CabMass / c);
    EXPECT_GT(tCab - tJoint, 0.005) << "the cab lags the frame";
    EXPECT_LT(tCab - tJoint, quarterPeriod);

    TearDown();
    SetUp();
    double tJointStiff = 0, tCabStiff = 0;
    kickAndFollow(16 * c, 4 * d, &tJointStiff, &tCabStiff);
    EXPECT_LT(tCabStiff - tJointStiff, tCab - tJoint) << "a stiffer mount follows sooner";
}

// Sensors on a wheel carrier's frame ("Vehicle_Fr2FL") and on the cab's ("Vehicle_FrCab") move
// with them: after a kick at the front left wheel each reads its frame's motion at its mounting
// point in every cycle (R r added to the frame's origin, w x R r to its velocity), the carrier's
// moving against the body by centimetres. The cab on its mounts lags the frame; a rigid cab's
// frame is the frame's own at the cab's joint point.
TEST_F(CarMountedTest, SensorsOnAWheelCarrierAndOnTheCabMoveWithThem)
{
    const tCarSensors savedHook = Car_Sensors;
    Car_Sensors = {Vhcl_BdyFrame_Register, Vhcl_BdyFrame_Unregister};
    BdyFrame_Init();
    // The motion of the point r on the frame f.
    auto expect = [](const tFrameMotion &f, const double r[3], double t[3], double v[3]) {
        double r0[3];
        for (int i = 0; i < 3; i++)
            r0[i] = f.Tr2Fr0[i][0] * r[0] + f.Tr2Fr0[i][1] * r[1] + f.Tr2Fr0[i][2] * r[2];
        const double *w = f.omega_0;
        const double wr[3] = {w[1] * r0[2] - w[2] * r0[1], w[2] * r0[0] - w[0] * r0[2],
                              w[0] * r0[1] - w[1] * r0[0]};
        for (int i = 0; i < 3; i++) t[i] = f.t_0[i] + r0[i], v[i] = f.v_0[i] + wr[i];
    };
    for (const bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "GenFrc" : "Rigid");
        InfoDelete(inf);
        inf = InfoNew();
        flexWithCab(60000, 1500);
        if (!mounted) set("Cab.Kind", "Rigid");
        ASSERT_EQ(start(0), 0) << firstReport();
        EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr2FL", 0, 0),
                  reinterpret_cast<tBdyFrame *>(&car_CarrierFrameOut[0]));
        EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr2RR", 0, 0),
                  reinterpret_cast<tBdyFrame *>(&car_CarrierFrameOut[3]));
        EXPECT_EQ(BdyFrame_Lookup("Vehicle_FrCab", 0, 0),
                  reinterpret_cast<tBdyFrame *>(&car_EMBFrameOut[0]));
        EXPECT_EQ(BdyFrame_Lookup("Vehicle_FrPlf", 0, 0), nullptr) << "the data set has none";
        const double posW[3] = {0.1, 0.2, -0.05}, posC[3] = {0.4, -0.3, 0.6};
        tBdySensor onWheel{}, onCab{}, onBody{};
        ASSERT_EQ(BdySensor_Init(&onWheel, posW, nullptr, "Vhcl.Hub", "Vehicle_Fr2FL"), 0);
        ASSERT_EQ(BdySensor_Init(&onCab, posC, nullptr, "Vhcl.Cab", "Vehicle_FrCab"), 0);
        // The cab's point as the frame would carry it without the mounts.
        const tCarEMB &cab = car.EMB[0];
        const double posBody[3] = {cab.JointPos[0] + posC[0], cab.JointPos[1] + posC[1],
                                   cab.JointPos[2] + posC[2]};
        ASSERT_EQ(BdySensor_Init(&onBody, posBody, nullptr, "Vhcl.OnFrame", "Vehicle_Fr1A"), 0);
        for (tBdySensor *s : {&onWheel, &onCab, &onBody})
            BdySensor_SelectSignals(s, BdySensor_Sig_Fr0 | BdySensor_Sig_Own);

        ASSERT_TRUE(run(1));
        const double zWheel0 = car.SuspMod[0].C.t_0[2] - car.Fr1.t_0[2];
        car.SuspMod[0].q0p = 3; // the wheel runs onto a step
        double worst = 0, wheelTravel = 0, cabLag = 0;
        for (int k = 0; k < 300; k++) {
            ASSERT_TRUE(run(1)) << firstReport();
            ASSERT_EQ(BdyFrame_Calc(), 0);
            for (tBdySensor *s : {&onWheel, &onCab, &onBody}) BdySensor_CalcSpX(s);
            double t[3], v[3];
            expect(car.SuspMod[0].C, posW, t, v);
            for (int i = 0; i < 3; i++)
                worst = std::max({worst, std::fabs(onWheel.Pos_0[i] - t[i]),
                                  std::fabs(onWheel.Vel_0[i] - v[i])});
            if (mounted) {
                expect(cab.Fr, posC, t, v);
                for (int i = 0; i < 3; i++)
                    worst = std::max({worst, std::fabs(onCab.Pos_0[i] - t[i]),
                                      std::fabs(onCab.Vel_0[i] - v[i])});
            }
            wheelTravel = std::max(wheelTravel,
                                   std::fabs(car.SuspMod[0].C.t_0[2] - car.Fr1.t_0[2] - zWheel0));
            for (int i = 0; i < 3; i++)
                cabLag = std::max({cabLag, std::fabs(onCab.Pos_0[i] - onBody.Pos_0[i]),
                                   std::fabs(onCab.Vel_0[i] - onBody.Vel_0[i])});
        }
        EXPECT_LT(worst, 1e-12) << "each sensor on its frame [m, m/s]";
        EXPECT_GT(wheelTravel, 0.01) << "the carrier moves against the body [m]";
        if (mounted)
            EXPECT_GT(cabLag, 1e-4) << "the cab moves against the frame on its mounts";
        else
            EXPECT_LT(cabLag, 1e-12) << "the rigid cab moves with the frame";
        Vhcl_Delete(0);
    }
    BdyFrame_CleanUp();
    Car_Sensors = savedHook;
}

// The log of the equations prints the flexible body with its cab and platform: 22 rows, each
// with the lower triangle of A, zeros above, the coordinate's acceleration and B.
TEST_F(CarMountedTest, LogPrintsTheEquationsOfTheVariant)
{
    flexWithCab(60000, 1500);
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(1));
    LogCatch::start();
    Vhcl_Log_AnB("FlexCab");
    const std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    LogOutputHook = countingHook;
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_NE(lines[0].find("car: A * qpp = B:  FlexCab"), std::string::npos) << lines[0];
    for (int i = 0; i < 22; i++) {
        std::vector<double> v;
        const std::string &l = lines[i + 1];
        const size_t eq = l.find('=');
        ASSERT_NE(eq, std::string::npos) << l;
        const char *p = l.c_str() + l.find(':') + 1;
        double x;
        int n = 0;
        while (p < l.c_str() + eq && sscanf(p, "%lf%n", &x, &n) == 1) {
            v.push_back(x);
            p += n;
        }
        ASSERT_EQ(v.size(), 23u) << l;
        for (int k = 0; k <= i; k++)
            EXPECT_NEAR(v[k], car.A[i][k], 1e-5 * std::fabs(car.A[i][k]) + 1e-9) << i << " " << k;
        for (int k = i + 1; k < 22; k++) EXPECT_EQ(v[k], 0) << i << " " << k;
        EXPECT_NEAR(std::stod(l.substr(eq + 1)), car.B[i], 1e-5 * std::fabs(car.B[i]) + 1e-9) << i;
    }
    // Row 12 ends with the cab's x acceleration, row 21 with the platform's pitch.
    auto qpp = [&](int row) {
        const std::string &l = lines[row + 1];
        const size_t eq = l.find('=');
        const size_t end = l.find_last_not_of(' ', eq - 1);
        return std::stod(l.substr(l.rfind(' ', end) + 1));
    };
    EXPECT_NEAR(qpp(12), car.EMB[0].a[0], 1e-5 * std::fabs(car.EMB[0].a[0]) + 1e-12);
    EXPECT_NEAR(qpp(21), car.EMB[1].ray, 1e-5 * std::fabs(car.EMB[1].ray) + 1e-12);
}

// The example car with its engine on three mount force elements (without a spring preload:
// the start finds the deflection): the engine variant is chosen, the car starts in its equilibrium
// with the engine at rest on its mounts, and the three mounts together carry the engine's weight.
TEST_F(CarMountedTest, EngineOnThreeMountsCarriesItsWeight)
{
    ASSERT_TRUE(readExampleCar());
    set("Eng.Joint.pos", "3.6 0 0.55");
    set("Eng.Kind", "3xFrc");
    // The engine's own mass arrives with the power train, which this car has not: a trim load
    // on the engine's frame stands for it.
    set("TrimLoad.0.mass", "160");
    set("TrimLoad.0.I", "8 10 9");
    set("TrimLoad.0.pos", "3.6 0 0.55");
    set("TrimLoad.0.mounted", "FrEng");
    const char *const pos[3] = {"3.9 0.3 0.5", "3.9 -0.3 0.5", "3.3 0 0.5"};
    for (int j = 0; j < 3; j++) {
        char key[64];
        snprintf(key, sizeof key, "Eng.Frc.%d.pos", j);
        set(key, pos[j]);
        snprintf(key, sizeof key, "Eng.Frc.%d.RefFr", j);
        set(key, "FrD");
        for (const char *k : {"X", "Y", "Z"}) {
            snprintf(key, sizeof key, "Eng.Frc.%d.%s.Spring.c", j, k);
            set(key, "300000");
            snprintf(key, sizeof key, "Eng.Frc.%d.%s.Damper.d", j, k);
            set(key, "1500");
            snprintf(key, sizeof key, "Eng.Frc.%d.%s.Spring.x0", j, k);
            set(key, "0");
        }
    }
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_EQ(Vhcl_MV_Kin_Calc, Vhcl_CarEng_MV_Kin_Calc);
    ASSERT_TRUE(run(1)) << firstReport();
    const tCarEMB &e = car.EMB[2];
    EXPECT_EQ(e.Mounted, 1);
    const double m = e.Bdy_J.mass;
    EXPECT_GT(m, 159);
    double fz = 0;
    for (int j = 0; j < 3; j++) fz += e.FrcPnt[j].Frc[2];
    EXPECT_NEAR(fz, m * G, 0.01 * m * G) << "the mounts carry the engine";
    for (int k = 0; k < 3; k++) EXPECT_NEAR(e.a[k], 0, 1e-3) << k;
    EXPECT_NEAR(e.rax, 0, 1e-3);
    EXPECT_NEAR(e.ray, 0, 1e-3);
}

} // namespace
