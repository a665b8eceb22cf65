// The example test run AxleFourLink end to end: the maneuver of SteerAndBrake on the car whose
// rear axle is the four-link multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear rear kinematics does (within 10 %),
// lifts its rear as it brakes, rolls onto its outer wheel in the turn with the stabilizer bar
// twisted, and stores the axle's quantities. The axle's own kinematic map over both wheels'
// travel and the slopes of its compliance maps, written as a kinematics-and-compliance mapping
// file, drive the car through the turn the same under "MapNL".
#include "tests/app/AxleRun_TestUtil.h"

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

using namespace axlerun_test;

const ExampleRun &fourLinkRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fourlink", "AxleFourLink");
    return r;
}

TEST(AxleFourLink, EndsCleanlyAndTurnsAsTheLinearCar)
{
    expectEndsCleanlyAndTurnsAsTheLinearCar(fourLinkRun());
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
    EXPECT_LT(tzBrake - tzCoast, -0.002); // 2.3 mm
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
    // MidSizeCar's rear wheels, with their inertia about x and z
    constexpr tWheelPlace Wheels{RearWheels.suspNo, RearWheels.x, RearWheels.y, RearWheels.z, 0.48};
    return mappingFileOf("MidSizeCarFourLink_RA", Wheels, FourLink_New, FourLink_Delete,
                         [](const tSuspFourLink &m, std::string &s) {
                             appendRearMaps(m, FourLink_nKinVal,
                                            "# the four-link example axle's kinematic map\n", s);
                         });
}

TEST(AxleFourLink, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runOnTheMap("vtx-fourlinkmap", "AxleFourLink", "MidSizeCarFourLink",
                                     "SuspR", "MidSizeCarFourLink_RA", map);
    const ExampleRun &m = fourLinkRun();
    expectDrivesAsTheAxle(r, m, "FourLink.SuspR.WCL.tz");
    if (HasFatalFailure()) return;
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
