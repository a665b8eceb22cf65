// The example test run AxleMcPherson end to end: the maneuver of SteerAndBrake on the car whose
// front axle is the McPherson multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear front kinematics does (within 10 %),
// dives as it brakes, steers its front wheels to the left and stores the axle's quantities.
// The axle's own kinematic map and the slopes of its compliance maps, written as a
// kinematics-and-compliance mapping file, drive the car through the turn the same under "MapNL".
// The same for AxleMcPhersonSubframe, whose car has the McPherson axle on a subframe: at the
// default sub-step count it ends without instability, turns within 10 % of AxleMcPherson and
// within 2 % of its own run at 8 sub-steps per ms, and stores the subframe's motion.
#include "tests/app/AxleRun_TestUtil.h"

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
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &mcphRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcpherson", "AxleMcPherson");
    return r;
}

TEST(AxleMcPherson, EndsCleanlyAndTurnsAsTheLinearCar)
{
    expectEndsCleanlyAndTurnsAsTheLinearCar(mcphRun());
}

TEST(AxleMcPherson, StoresTheAxlesMotion)
{
    expectFrontAxleMotion(mcphRun(), "McPherson.", 4); // 4 kHz at 1 ms
}

// The example axle file axleFile made in this process by newAxle (as the car makes it:
// MidSizeCar's front wheels, its tire's radii) and its left kinematic map written as a mapping
// file over its own grid, the right side the reader's mirror image. Empty when the axle cannot
// be made.
template <class tRec>
std::string mappingFileOfTheAxle(const char *axleFile, tRec *(*newAxle)(tInfo *, tSuspKnC_CfgIF *),
                                 void (*deleteAxle)(tRec *))
{
    return mappingFileOf(axleFile, FrontWheels, newAxle, deleteAxle,
                         [&](const tRec &m, std::string &s) {
                             s += std::string("# the example axle's kinematic map, ") +
                                  axleFile + "\n";
                             appendFrontMaps(m, 22, s);
                         });
}

TEST(AxleMcPherson, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map =
        mappingFileOfTheAxle("MidSizeCarMcPherson_FA", McPherson_New, McPherson_Delete);
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runOnTheMap("vtx-mcphmap", "AxleMcPherson", "MidSizeCarMcPherson", "SuspF",
                                     "MidSizeCarMcPherson_FA", map);
    expectDrivesAsTheAxle(r, mcphRun(), "McPherson.SuspF.WCL.tz");
}

// The same car with the axle in "CalcMode = Stat": a static solve per cycle in place of the
// sub-steps. It runs the maneuver to its end, and where the car is at rest on its wheels (coasting
// before the turn, the held braking later) the left carrier sits where the sub-stepped axle's does:
// there the dynamic axle's bodies have settled into the same equilibrium the static solve finds.
// What separates them is the solve's bound and the sub-steps' settling (here some 10 um apart),
// against a travel of centimetres in the braking car's dive.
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
    }
    // the braking car dives: the carrier sits well off its design height there
    EXPECT_GT(std::fabs(meanBetween(dy, 6.5, 7.5)), 0.005);
}

// ---- the McPherson axle on its subframe ----

const ExampleRun &subframeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcphsub", "AxleMcPhersonSubframe");
    return r;
}

TEST(AxleMcPhersonSubframe, EndsCleanlyAndTurnsAsTheMcPhersonCar)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectEndsCleanlyAndTurnsAs(subframeRun(), mcphRun());
}

// The bushings' Jacobian keeps the default two sub-steps stable: the turn is that of the run
// at four times as many sub-steps within 2 % of its lateral acceleration.
TEST(AxleMcPhersonSubframe, DefaultSubStepsTurnAsEightPerMs)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &s = subframeRun();
    const ExampleRun f = runExampleEveryCycle("vtx-mcphsub8", "AxleMcPhersonSubframe",
                                              [](const std::filesystem::path &project) {
                                                  std::ofstream out(project / "Data" / "Chassis" /
                                                                        "MidSizeCarMcPhersonSubframe_FA",
                                                                    std::ios::app);
                                                  out << "\nOSRate = 8\n";
                                                  return bool(out);
                                              });
    ASSERT_EQ(s.status, 0) << s.log;
    ASSERT_EQ(f.status, 0) << f.log;
    EXPECT_EQ(f.log.find("Model instability"), std::string::npos) << f.log;
    ASSERT_FALSE(f.result["McPherson.SuspF.OSRate"].empty());
    EXPECT_EQ(f.result["McPherson.SuspF.OSRate"][100], 8);
    const double ayS = meanBetween(s.result["Car.ay"], 2.0, 3.0);
    const double ayF = meanBetween(f.result["Car.ay"], 2.0, 3.0);
    EXPECT_GT(ayF, 0);
    EXPECT_NEAR(ayS, ayF, 0.02 * ayF);
}

TEST(AxleMcPhersonSubframe, StoresTheSubframesMotion)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectFrontSubframeMotion(subframeRun(), "McPherson.", 2); // the default 2 per ms at 1 ms
}

TEST(AxleMcPhersonSubframe, ItsMapDrivesTheSameUnderMapNL)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const std::string map = mappingFileOfTheAxle("MidSizeCarMcPhersonSubframe_FA",
                                                 McPhersonExtend_New, McPhersonExtend_Delete);
    ASSERT_FALSE(map.empty());
    const ExampleRun r =
        runOnTheMap("vtx-mcphsubmap", "AxleMcPhersonSubframe", "MidSizeCarMcPhersonSubframe",
                    "SuspF", "MidSizeCarMcPhersonSubframe_FA", map);
    expectDrivesAsTheAxle(r, subframeRun(), "McPherson.SuspF.Subfrm.tz");
}

} // namespace
