// The example test run AxleFourLink end to end: the maneuver of SteerAndBrake on the car whose
// rear axle is the four-link multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear rear kinematics does (within 10 %),
// lifts its rear as it brakes, rolls onto its outer wheel in the turn with the stabilizer bar
// twisted, and stores the axle's quantities. The axle's own kinematic map over both wheels'
// travel and the slopes of its compliance maps, written as a kinematics-and-compliance mapping
// file, drive the car through the turn the same under "MapNL".
#include "tests/app/ExampleRun_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Dt = 0.001; // cycle time [s]

double meanBetween(const std::vector<double> &c, double from, double to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = (size_t)std::lround(from / Dt); k < c.size() && k <= (size_t)std::lround(to / Dt);
         k++, n++)
        sum += c[k];
    return n ? sum / (double)n : NAN;
}

const ExampleRun &fourLinkRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fourlink", "AxleFourLink");
    return r;
}
const ExampleRun &linearRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-steerbrake4l", "SteerAndBrake");
    return r;
}

TEST(AxleFourLink, EndsCleanlyAndTurnsAsTheLinearCar)
{
    const ExampleRun &m = fourLinkRun(), &l = linearRun();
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

TEST(AxleFourLink, StoresTheAxlesMotion)
{
    const ExampleRun &m = fourLinkRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tz = m.result["FourLink.SuspR.WCL.tz"];
    const std::vector<double> &bar = m.result["FourLink.SuspR.StabiBar.Trq_y"];
    const std::vector<double> &os = m.result["FourLink.SuspR.OSRate"];
    const std::vector<double> &fz = m.result["FourLink.SuspR.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(bar.size(), tz.size());
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], 3); // the default rate at 1 ms
    // Braking from 5 s moves load to the front: the rear carrier drops against the body (the
    // rear lifts) and the rear tire carries less.
    const double tzCoast = meanBetween(tz, 4.5, 5.0), tzBrake = meanBetween(tz, 6.0, 7.5);
    const double fzCoast = meanBetween(fz, 4.5, 5.0), fzBrake = meanBetween(fz, 6.0, 7.5);
    EXPECT_LT(tzBrake - tzCoast, -0.003);
    EXPECT_LT(fzBrake, fzCoast - 200);
    // The left turn rolls the car onto its right wheels: the inner (left) carrier drops and its
    // tire unloads; the bar, untwisted on the straight, carries a torque while the wheels'
    // travels differ and lets go of it once the steering is back.
    const double tzTurn = meanBetween(tz, 2.0, 3.0), fzTurn = meanBetween(fz, 2.0, 3.0);
    EXPECT_LT(tzTurn - tzCoast, -0.002);
    EXPECT_LT(fzTurn, fzCoast - 200);
    const double barStraight = std::fabs(meanBetween(bar, 0.5, 1.0));
    const double barTurn = std::fabs(meanBetween(bar, 2.0, 3.0));
    const double barAfter = std::fabs(meanBetween(bar, 4.5, 5.0));
    EXPECT_GT(barTurn, 10.0);
    EXPECT_LT(barStraight, 0.05 * barTurn);
    EXPECT_LT(barAfter, 0.05 * barTurn);
}

// The example axle made in this process (as the car makes it: MidSizeCar's rear wheels, its
// tire's radii) and its left kinematic map over (its own, the right wheel's) travel written as
// a mapping file of a rear axle over both travels, the right side the reader's mirror image.
// Empty when the axle cannot be made.
std::string mappingFileOfTheAxle()
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
    const std::string axle = slurpFile(data / "Chassis" / "MidSizeCarFourLink_RA");
    const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 200000\n";
    tInfo *inf = InfoNew(), *tl = InfoNew(), *tr = InfoNew();
    InfoReadMem(nullptr, inf, axle.data(), (int)axle.size());
    InfoReadMem(nullptr, tl, tire.data(), (int)tire.size());
    InfoReadMem(nullptr, tr, tire.data(), (int)tire.size());
    auto body = [](double y) {
        tBdy b{};
        b.mass = 18;
        b.weight = -BDY_GRAVITY * 18;
        b.pos[0] = 1.05;
        b.pos[1] = y;
        b.pos[2] = 0.2952;
        b.I[0][0] = b.I[2][2] = 0.48;
        b.I[1][1] = 0.85;
        return b;
    };
    const tBdy wl = body(0.775), wr = body(-0.775);
    tSuspKnC_CfgIF cfg{};
    cfg.SuspNo = 2;
    cfg.WheelBdy = &wl;
    cfg.WheelBdyOpp = &wr;
    cfg.TireInf = tl;
    cfg.TireInfOpp = tr;
    const double dt = SimCore.DeltaT;
    SimCore.DeltaT = 0.001;
    DDictInit();
    tSuspFourLink *m = FourLink_New(inf, &cfg);
    std::string s;
    if (m != nullptr) {
        const int nC = m->nSteps_qComp;
        const double hC = (nC - 1) / 2, dC = m->qComp_max / hC;
        char buf[64];
        auto list = [&](const char *key, int n, double step, double half) {
            s += key;
            for (int i = 0; i < n; i++) {
                snprintf(buf, sizeof buf, " %.17g", (i - half) * step);
                s += buf;
            }
            s += "\n";
        };
        s += "# the four-link example axle's kinematic map\n";
        s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Rear\nAxleType Dependent\n";
        s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
        s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump lStabi\n";
        list("SKCltz", nC, dC, hC);
        list("SKCrtz", nC, dC, hC);
        for (int i = 0; i < nC; i++)
            for (int j = 0; j < nC; j++) {
                double v[FourLink_nKinVal], d1[FourLink_nKinVal], d2[FourLink_nKinVal];
                Car_SpV2DEvalKin(m->Side[0].KinMap, (i - hC) * dC, (j - hC) * dC, v, d1, d2);
                snprintf(buf, sizeof buf, "SKCLeft %d %d", i, j);
                s += buf;
                for (int k = 0; k < 10; k++) {
                    snprintf(buf, sizeof buf, " %.9g", v[k]);
                    s += buf;
                }
                s += "\n";
            }
        // Its compliance under its own loads: the compliance maps' slopes at the design
        // position, which is what a constant-coefficient compliance takes from the file.
        static const char *const Load[5] = {"SCCFxLeft", "SCCFyLeft", "SCCTxLeft", "SCCTyLeft",
                                            "SCCTzLeft"};
        s += "SCCDataKind x Const Left\nSCCQuantities tx ty tz rx ry rz\n";
        list("SCCltz", 3, 0.01, 1);
        list("SCCrtz", 3, 0.01, 1);
        for (int ld = 0; ld < 5; ld++) {
            const double dF = ld < 2 ? 100.0 : 20.0;
            double a[6], b[6];
            LMV2DEval(m->Side[0].ComMap[ld], 0.0, dF, a);
            LMV2DEval(m->Side[0].ComMap[ld], 0.0, -dF, b);
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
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
    FourLink_Delete(m);
    DDictCleanup();
    SimCore.DeltaT = dt;
    for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    return s;
}

TEST(AxleFourLink, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runExampleEveryCycle("vtx-fourlinkmap", "AxleFourLink", [&](const std::filesystem::path &project) {
        std::ofstream(project / "Data" / "Chassis" / "MidSizeCarFourLink_RA.kcm") << map;
        return replaceInProjectFile("Data/Vehicle/MidSizeCarFourLink",
                                    "SuspR.Kin.0.FName = MidSizeCarFourLink_RA\n",
                                    "SuspR.Kin.0.FName = MidSizeCarFourLink_RA.kcm\n")(project);
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &m = fourLinkRun();
    ASSERT_EQ(m.status, 0) << m.log;
    // the map car has no axle quantities: it ran on the file
    EXPECT_TRUE(r.result["FourLink.SuspR.WCL.tz"].empty());
    const double ayMap = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    const double ayMBS = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayMap, ayMBS, 0.03 * ayMBS);
    const double yrMap = meanBetween(r.result["Car.YawRate"], 2.0, 3.0);
    const double yrMBS = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrMap, yrMBS, 0.03 * yrMBS);
    EXPECT_GT(yrMBS, 0.05);
    // The pitch as it brakes, within 10 %: the file's axle was made here without the car's
    // springs (no preload on its lower wishbones) and the file keeps only the design position's
    // compliance, which leaves the map car pitching about 5 % less.
    const double pMap = meanBetween(r.result["Car.Pitch"], 6.0, 7.5);
    const double pMBS = meanBetween(m.result["Car.Pitch"], 6.0, 7.5);
    EXPECT_GT(std::fabs(pMBS), 0.01);
    EXPECT_NEAR(pMap, pMBS, 0.1 * std::fabs(pMBS));
}

// The same car with the rear axle in "CalcMode = Stat": it runs the maneuver to its end, and at
// rest on its wheels (coasting before the turn, the held braking later) the left carrier sits
// where the sub-stepped axle's does, within the 50 um the McPherson car's test explains.
TEST(AxleFourLink, StaticSolvePerCycleRunsAndRestsWhereTheSubStepsDo)
{
    const ExampleRun r = runExampleEveryCycle(
        "vtx-fourlinkstat", "AxleFourLink",
        replaceInProjectFile("Data/Chassis/MidSizeCarFourLink_RA", "CalcMode = Dyn\n",
                             "CalcMode = Stat\n"));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &m = fourLinkRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const char *tz = "FourLink.SuspR.WCL.tz";
    const std::vector<double> &st = r.result[tz], &dy = m.result[tz];
    ASSERT_GT(st.size(), 7000u);
    for (const auto &w : {std::pair{0.5, 1.0}, std::pair{6.5, 7.5}}) {
        const double s = meanBetween(st, w.first, w.second);
        const double d = meanBetween(dy, w.first, w.second);
        EXPECT_NEAR(s, d, 5e-5) << w.first;
        EXPECT_GT(std::fabs(d), 0.005) << w.first; // the carrier carries the car
    }
}

} // namespace
