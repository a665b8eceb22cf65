// The example test run AxleDoubleWishbone end to end: the maneuver of SteerAndBrake on the car
// whose front axle is the steered double-wishbone multibody axle. The program runs both with
// every cycle stored; the multibody car ends cleanly, turns as the car on its linear front
// kinematics does (within 10 %), dives as it brakes, steers its front wheels to the left, swings
// its lower wishbones as the body rolls and stores the axle's quantities.
// The axle's own kinematic map and the slopes of its compliance maps, written as a
// kinematics-and-compliance mapping file, drive the car through the turn the same under "MapNL".
#include "tests/app/ExampleRun_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001; // cycle time [s]

double meanBetween(const std::vector<double> &c, double from, double to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = (size_t)std::lround(from / Dt);
         k < c.size() && k <= (size_t)std::lround(to / Dt); k++, n++)
        sum += c[k];
    return n ? sum / (double)n : NAN;
}

const ExampleRun &dwRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-dwishbone", "AxleDoubleWishbone");
    return r;
}
const ExampleRun &linearRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-steerbrake", "SteerAndBrake");
    return r;
}

TEST(AxleDoubleWishbone, EndsCleanlyAndTurnsAsTheLinearCar)
{
    const ExampleRun &m = dwRun(), &l = linearRun();
    ASSERT_EQ(m.status, 0) << m.log;
    ASSERT_EQ(l.status, 0) << l.log;
    EXPECT_EQ(m.log.find("Model instability"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("ERROR"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("WARN"), std::string::npos) << m.log;

    // Held steering from 1.5 s to 3 s: the steady lateral acceleration of both cars.
    const double ayM = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    const double ayL = meanBetween(l.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayL, 2.2, 0.22);
    EXPECT_NEAR(ayM, ayL, 0.1 * ayL);
    EXPECT_GT(ayM, 0); // to the left, as the steering wheel turns
}

TEST(AxleDoubleWishbone, StoresTheAxlesMotion)
{
    const ExampleRun &m = dwRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tz = m.result["DoubleWishbone.SuspF.WCL.tz"];
    const std::vector<double> &rz = m.result["DoubleWishbone.SuspF.WCL.r_zxy.z"];
    const std::vector<double> &os = m.result["DoubleWishbone.SuspF.OSRate"];
    const std::vector<double> &fz = m.result["DoubleWishbone.SuspF.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(rz.size(), tz.size());
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], 3); // 3 kHz at 1 ms
    // Braking from 5 s loads the front axle: the carrier rises against the body (the car dives)
    // and the tire carries more; at rest before, the carrier sits at its coasting height.
    const double tzCoast = meanBetween(tz, 4.5, 5.0), tzBrake = meanBetween(tz, 6.0, 7.5);
    const double fzCoast = meanBetween(fz, 4.5, 5.0), fzBrake = meanBetween(fz, 6.0, 7.5);
    EXPECT_GT(tzBrake - tzCoast, 0.005);
    EXPECT_GT(fzBrake, fzCoast + 300);
    // The left turn steers the left wheel's carrier to the left (a positive rotation about z);
    // the outer (right) wheel's load grows and the left one's falls as the car rolls.
    const double rzCoast = meanBetween(rz, 0.5, 1.0), rzTurn = meanBetween(rz, 2.0, 3.0);
    EXPECT_GT(rzTurn - rzCoast, 0.005);
    EXPECT_LT(meanBetween(fz, 2.0, 3.0), fzCoast - 200);
    // The body rolls away from the inner (left) wheel: its travel falls, and the lower wishbone
    // swings down about its pivot line (a negative angle about x, the ball joint outboard) by
    // the travel over its 0.365 m arm (its angle is taken on the carrier, whose own adds to it).
    const std::vector<double> &wl = m.result["DoubleWishbone.SuspF.WishLowL.r_zyx.x"];
    const std::vector<double> &wc = m.result["DoubleWishbone.SuspF.WCL.r_zxy.x"];
    ASSERT_EQ(wl.size(), tz.size());
    ASSERT_EQ(wc.size(), tz.size());
    const double dTz = meanBetween(tz, 2.0, 3.0) - tzCoast;
    const double dSwing = meanBetween(wl, 2.0, 3.0) + meanBetween(wc, 2.0, 3.0) -
                          meanBetween(wl, 0.5, 1.0) - meanBetween(wc, 0.5, 1.0);
    EXPECT_LT(dTz, -0.003);
    EXPECT_NEAR(dSwing, dTz / 0.365, 0.1 * std::fabs(dTz / 0.365));
}

// The example axle made in this process (as the car makes it: MidSizeCar's front wheels, its
// tire's radii) and its left kinematic map written as a mapping file over its own grid, the
// right side the reader's mirror image. Empty when the axle cannot be made.
std::string mappingFileOfTheAxle()
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
    const std::string axle = slurpFile(data / "Chassis" / "MidSizeCarDoubleWishbone_FA");
    const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 200000\n";
    tInfo *inf = InfoNew(), *tl = InfoNew(), *tr = InfoNew();
    InfoReadMem(nullptr, inf, axle.data(), (int)axle.size());
    InfoReadMem(nullptr, tl, tire.data(), (int)tire.size());
    InfoReadMem(nullptr, tr, tire.data(), (int)tire.size());
    auto body = [](double y) {
        tBdy b{};
        b.mass = 18;
        b.weight = -BDY_GRAVITY * 18;
        b.pos[0] = 3.80;
        b.pos[1] = y;
        b.pos[2] = 0.288;
        b.I[1][1] = 0.85;
        return b;
    };
    const tBdy wl = body(0.78), wr = body(-0.78);
    tSuspKnC_CfgIF cfg{};
    cfg.WheelBdy = &wl;
    cfg.WheelBdyOpp = &wr;
    cfg.TireInf = tl;
    cfg.TireInfOpp = tr;
    const double dt = SimCore.DeltaT;
    SimCore.DeltaT = 0.001;
    DDictInit();
    tSuspDW *m = DoubleWishbone_New(inf, &cfg);
    std::string s;
    if (m != nullptr) {
        const int nC = m->nSteps_qComp, nS = m->nSteps_qSteer;
        const double hC = (nC - 1) / 2, hS = (nS - 1) / 2;
        char buf[64];
        auto list = [&](const char *key, int n, double step, double half) {
            s += key;
            for (int i = 0; i < n; i++) {
                snprintf(buf, sizeof buf, " %.17g", (i - half) * step);
                s += buf;
            }
            s += "\n";
        };
        s += "# the double-wishbone example axle's kinematic map\n";
        s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Front\nAxleType Independent\n";
        s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
        s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump lStabi\n";
        list("SKCtz", nC, m->qComp_max / hC, hC);
        list("SKCtrack", nS, m->qSteer_max / hS, hS);
        for (int i = 0; i < nC; i++)
            for (int j = 0; j < nS; j++) {
                double v[40], d1[40], d2[40];
                Car_SpV2DEvalKin(m->Side[0].KinMap, (i - hC) * m->qComp_max / hC,
                                 (j - hS) * m->qSteer_max / hS, v, d1, d2);
                snprintf(buf, sizeof buf, "SKCLeft %d %d", i, j);
                s += buf;
                for (int k = 0; k < 10; k++) {
                    snprintf(buf, sizeof buf, " %.9g", v[k]);
                    s += buf;
                }
                s += "\n";
            }
        // Its compliance under its own loads: the compliance maps' slopes at no load.
        static const char *const Load[5] = {"SCCFxLeft", "SCCFyLeft", "SCCTxLeft", "SCCTyLeft",
                                            "SCCTzLeft"};
        s += "SCCDataKind x Const Left\nSCCQuantities tx ty tz rx ry rz\n";
        list("SCCtz", nC, m->qComp_max / hC, hC);
        list("SCCtrack", nS, m->qSteer_max / hS, hS);
        for (int ld = 0; ld < 5; ld++) {
            const double dF = ld < 2 ? 100.0 : 20.0;
            for (int i = 0; i < nC; i++)
                for (int j = 0; j < nS; j++) {
                    const double q = (i - hC) * m->qComp_max / hC;
                    double a[6], b[6];
                    LMV2DEval(m->Side[0].ComMap[ld], q, dF, a);
                    LMV2DEval(m->Side[0].ComMap[ld], q, -dF, b);
                    snprintf(buf, sizeof buf, "%s %d %d", Load[ld], i, j);
                    s += buf;
                    for (int k = 0; k < 6; k++) {
                        snprintf(buf, sizeof buf, " %.9g", (a[k] - b[k]) / (2 * dF));
                        s += buf;
                    }
                    s += "\n";
                }
        }
    }
    DoubleWishbone_Delete(m);
    DDictCleanup();
    SimCore.DeltaT = dt;
    for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    return s;
}

TEST(AxleDoubleWishbone, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runExampleEveryCycle(
        "vtx-dwmap", "AxleDoubleWishbone", [&](const std::filesystem::path &project) {
            std::ofstream(project / "Data" / "Chassis" / "MidSizeCarDoubleWishbone_FA.kcm") << map;
            return replaceInProjectFile("Data/Vehicle/MidSizeCarDoubleWishbone",
                                        "SuspF.Kin.0.FName = MidSizeCarDoubleWishbone_FA\n",
                                        "SuspF.Kin.0.FName = MidSizeCarDoubleWishbone_FA.kcm\n")(
                project);
        });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &m = dwRun();
    ASSERT_EQ(m.status, 0) << m.log;
    // the map car has no axle quantities: it ran on the file
    EXPECT_TRUE(r.result["DoubleWishbone.SuspF.WCL.tz"].empty());
    const double ayMap = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    const double ayMBS = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayMap, ayMBS, 0.03 * ayMBS);
    const double yrMap = meanBetween(r.result["Car.YawRate"], 2.0, 3.0);
    const double yrMBS = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrMap, yrMBS, 0.03 * yrMBS);
    EXPECT_GT(yrMBS, 0.05);
}

} // namespace
