// The example test run AxleMcPherson end to end: the maneuver of SteerAndBrake on the car whose
// front axle is the McPherson multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear front kinematics does (within 10 %),
// dives as it brakes, steers its front wheels to the left and stores the axle's quantities.
// The axle's own kinematic map and the slopes of its compliance maps, written as a
// kinematics-and-compliance mapping file, drive the car through the turn the same under "MapNL".
// The same for AxleMcPhersonSubframe, whose car has the McPherson axle on a subframe: it ends
// without instability, turns within 10 % of AxleMcPherson and stores the subframe's motion.
#include "tests/app/ExampleRun_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const ExampleRun &mcphRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcpherson", "AxleMcPherson");
    return r;
}
const ExampleRun &linearRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-steerbrake", "SteerAndBrake");
    return r;
}

TEST(AxleMcPherson, EndsCleanlyAndTurnsAsTheLinearCar)
{
    const ExampleRun &m = mcphRun(), &l = linearRun();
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

TEST(AxleMcPherson, StoresTheAxlesMotion)
{
    const ExampleRun &m = mcphRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tz = m.result["McPherson.SuspF.WCL.tz"];
    const std::vector<double> &rz = m.result["McPherson.SuspF.WCL.r_zxy.z"];
    const std::vector<double> &os = m.result["McPherson.SuspF.OSRate"];
    const std::vector<double> &fz = m.result["McPherson.SuspF.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(rz.size(), tz.size());
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], 4); // 4 kHz at 1 ms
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
}

// The example axle file axleFile made in this process by newAxle (as the car makes it:
// MidSizeCar's front wheels, its tire's radii) and its left kinematic map written as a mapping
// file over its own grid, the right side the reader's mirror image. Empty when the axle cannot
// be made.
template <class tRec>
std::string mappingFileOfTheAxle(const char *axleFile, tRec *(*newAxle)(tInfo *, tSuspKnC_CfgIF *),
                                 void (*deleteAxle)(tRec *))
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
    const std::string axle = slurpFile(data / "Chassis" / axleFile);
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
    tRec *m = newAxle(inf, &cfg);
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
        s += std::string("# the example axle's kinematic map, ") + axleFile + "\n";
        s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Front\nAxleType Independent\n";
        s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
        s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump lStabi\n";
        list("SKCtz", nC, m->qComp_max / hC, hC);
        list("SKCtrack", nS, m->qSteer_max / hS, hS);
        for (int i = 0; i < nC; i++)
            for (int j = 0; j < nS; j++) {
                double v[22], d1[22], d2[22];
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
    deleteAxle(m);
    DDictCleanup();
    SimCore.DeltaT = dt;
    for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    return s;
}

TEST(AxleMcPherson, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map =
        mappingFileOfTheAxle("MidSizeCarMcPherson_FA", McPherson_New, McPherson_Delete);
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runExampleEveryCycle("vtx-mcphmap", "AxleMcPherson", [&](const std::filesystem::path &project) {
        std::ofstream(project / "Data" / "Chassis" / "MidSizeCarMcPherson_FA.kcm") << map;
        return replaceInProjectFile("Data/Vehicle/MidSizeCarMcPherson",
                                    "SuspF.Kin.0.FName = MidSizeCarMcPherson_FA\n",
                                    "SuspF.Kin.0.FName = MidSizeCarMcPherson_FA.kcm\n")(project);
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &m = mcphRun();
    ASSERT_EQ(m.status, 0) << m.log;
    // the map car has no axle quantities: it ran on the file
    EXPECT_TRUE(r.result["McPherson.SuspF.WCL.tz"].empty());
    const double ayMap = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    const double ayMBS = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayMap, ayMBS, 0.03 * ayMBS);
    const double yrMap = meanBetween(r.result["Car.YawRate"], 2.0, 3.0);
    const double yrMBS = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrMap, yrMBS, 0.03 * yrMBS);
    EXPECT_GT(yrMBS, 0.05);
}

// The same car with the axle in "CalcMode = Stat": a static solve per cycle in place of the
// sub-steps. It runs the maneuver to its end, and where the car is at rest on its wheels (coasting
// before the turn, the held braking later) the left carrier sits where the sub-stepped axle's does:
// there the dynamic axle's bodies have settled into the same equilibrium the static solve finds.
// What separates them is what the static solve may leave: it also ends on a vanishing Newton
// step with up to 10 N unbalanced (the axle's map test), 50 um on the tire's 2e5 N/m, against a
// travel of centimetres (here 10 um apart).
TEST(AxleMcPherson, StaticSolvePerCycleRunsAndRestsWhereTheSubStepsDo)
{
    const ExampleRun r = runExampleEveryCycle(
        "vtx-mcphstat", "AxleMcPherson",
        replaceInProjectFile("Data/Chassis/MidSizeCarMcPherson_FA", "CalcMode = Dyn\n",
                             "CalcMode = Stat\n"));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &m = mcphRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const char *tz = "McPherson.SuspF.WCL.tz";
    const std::vector<double> &st = r.result[tz], &dy = m.result[tz];
    ASSERT_GT(st.size(), 7000u);
    for (const auto &w : {std::pair{0.5, 1.0}, std::pair{6.5, 7.5}}) {
        const double s = meanBetween(st, w.first, w.second);
        const double d = meanBetween(dy, w.first, w.second);
        EXPECT_NEAR(s, d, 5e-5) << w.first;
        EXPECT_GT(std::fabs(d), 0.005) << w.first; // the carrier carries the car
    }
}

// ---- the McPherson axle on its subframe ----

const ExampleRun &subframeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcphsub", "AxleMcPhersonSubframe");
    return r;
}

TEST(AxleMcPhersonSubframe, EndsCleanlyAndTurnsAsTheMcPhersonCar)
{
    const ExampleRun &s = subframeRun(), &m = mcphRun();
    ASSERT_EQ(s.status, 0) << s.log;
    ASSERT_EQ(m.status, 0) << m.log;
    EXPECT_EQ(s.log.find("Model instability"), std::string::npos) << s.log;
    EXPECT_EQ(s.log.find("ERROR"), std::string::npos) << s.log;
    EXPECT_EQ(s.log.find("WARN"), std::string::npos) << s.log; // the subframe's angles held
    // The subframe's mounts add compliance, not a different car: the steady lateral
    // acceleration and yaw rate of the held steering within 10 % of the rigidly mounted axle's.
    const double ayS = meanBetween(s.result["Car.ay"], 2.0, 3.0);
    const double ayM = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayS, ayM, 0.1 * ayM);
    EXPECT_GT(ayS, 0);
    const double yrS = meanBetween(s.result["Car.YawRate"], 2.0, 3.0);
    const double yrM = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrS, yrM, 0.1 * yrM);
}

TEST(AxleMcPhersonSubframe, StoresTheSubframesMotion)
{
    const ExampleRun &s = subframeRun();
    ASSERT_EQ(s.status, 0) << s.log;
    const std::vector<double> &os = s.result["McPherson.SuspF.OSRate"];
    const std::vector<double> &tz = s.result["McPherson.SuspF.Subfrm.tz"];
    const std::vector<double> &tx = s.result["McPherson.SuspF.Subfrm.tx"];
    const std::vector<double> &fz = s.result["McPherson.SuspF.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(tx.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], 8); // the axle file's 8 per ms at 1 ms
    // The subframe moves in its mounts, and braking from 5 s moves it: the brake torque reaches
    // the body through the wishbones and the subframe. Its travel stays that of rubber mounts.
    double most = 0;
    for (double v : tz) most = std::max(most, std::fabs(v));
    EXPECT_GT(most, 1e-6);
    EXPECT_LT(most, 0.01);
    const double txCoast = meanBetween(tx, 4.5, 5.0), txBrake = meanBetween(tx, 6.0, 7.5);
    EXPECT_GT(std::fabs(txBrake - txCoast), 1e-6);
    EXPECT_LT(std::fabs(txBrake - txCoast), 0.01);
    // the front tire carries more while braking
    EXPECT_GT(meanBetween(fz, 6.0, 7.5), meanBetween(fz, 4.5, 5.0) + 300);
}

TEST(AxleMcPhersonSubframe, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle("MidSizeCarMcPhersonSubframe_FA",
                                                 McPhersonExtend_New, McPhersonExtend_Delete);
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runExampleEveryCycle(
        "vtx-mcphsubmap", "AxleMcPhersonSubframe", [&](const std::filesystem::path &project) {
            std::ofstream(project / "Data" / "Chassis" / "MidSizeCarMcPhersonSubframe_FA.kcm")
                << map;
            return replaceInProjectFile(
                "Data/Vehicle/MidSizeCarMcPhersonSubframe",
                "SuspF.Kin.0.FName = MidSizeCarMcPhersonSubframe_FA\n",
                "SuspF.Kin.0.FName = MidSizeCarMcPhersonSubframe_FA.kcm\n")(project);
        });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &s = subframeRun();
    ASSERT_EQ(s.status, 0) << s.log;
    EXPECT_TRUE(r.result["McPherson.SuspF.Subfrm.tz"].empty()); // it ran on the file
    const double ayMap = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    const double ayMBS = meanBetween(s.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayMap, ayMBS, 0.03 * ayMBS);
    const double yrMap = meanBetween(r.result["Car.YawRate"], 2.0, 3.0);
    const double yrMBS = meanBetween(s.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrMap, yrMBS, 0.03 * yrMBS);
    EXPECT_GT(yrMBS, 0.05);
}

} // namespace
