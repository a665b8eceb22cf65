// The example test run AxleFourLinkSubframe end to end: the maneuver of SteerAndBrake on the car
// whose rear axle is the four-link multibody axle on a subframe. The program runs it and
// AxleFourLink with every cycle stored; the subframe car ends cleanly, turns as the car on the
// rigidly mounted axle does (within 10 %), and stores the subframe's motion, which stays that of
// rubber mounts. The axle's own kinematic map over both wheels' travel and the slopes of its
// compliance maps, written as a mapping file, drive the car through the turn the same under
// "MapNL".
#include "tests/app/AxleRun_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FourLinkExtend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &subframeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fourlinksub", "AxleFourLinkSubframe");
    return r;
}
const ExampleRun &rigidRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fourlinkrigid", "AxleFourLink");
    return r;
}

TEST(AxleFourLinkSubframe, EndsCleanlyAndTurnsAsTheRigidlyMountedAxle)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &s = subframeRun(), &m = rigidRun();
    expectEndsCleanlyAndTurnsAs(s, m);
    if (HasFatalFailure()) return;
    // the pitch as it brakes within 10 % too
    const double pS = meanBetween(s.result["Car.Pitch"], 6.0, 7.5);
    const double pM = meanBetween(m.result["Car.Pitch"], 6.0, 7.5);
    EXPECT_NEAR(pS, pM, 0.1 * std::fabs(pM));
}

// With the stabiliser links and the springs on the lower links (both switches 0) the lower
// links carry the links' forces 0.05 m off their own axis: the car starts (its maps found at
// every point) and runs the maneuver to its end.
TEST(AxleFourLinkSubframe, WithTheLinksOnTheLowerLinksItStartsAndRuns)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun r = runExampleEveryCycle(
        "vtx-fourlinksub0", "AxleFourLinkSubframe",
        replaceInProjectFile("Data/Chassis/MidSizeCarFourLinkSubframe_RA",
                             "StabiLink.BushFrcOnWC = 1\n", "StabiLink.BushFrcOnWC = 0\n"));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("Model instability"), std::string::npos) << r.log;
    EXPECT_GT(r.result["Car.ay"].size(), 7000u);
}

TEST(AxleFourLinkSubframe, StoresTheSubframesMotion)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &s = subframeRun();
    ASSERT_EQ(s.status, 0) << s.log;
    const std::vector<double> &os = s.result["FourLink.SuspR.OSRate"];
    const std::vector<double> &tz = s.result["FourLink.SuspR.Subfrm.tz"];
    const std::vector<double> &ry = s.result["FourLink.SuspR.Subfrm.r_zyx.y"];
    const std::vector<double> &fz = s.result["FourLink.SuspR.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(ry.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], 3); // the default 3 per ms at 1 ms
    // The subframe moves in its mounts, and braking from 5 s moves it (the brake reaction
    // reaches the body through the links and the subframe), within the travel of rubber mounts.
    expectSubframeMovesInItsMounts(tz);
    const double ryCoast = meanBetween(ry, 4.5, 5.0), ryBrake = meanBetween(ry, 6.0, 7.5);
    EXPECT_GT(std::fabs(ryBrake - ryCoast), 1e-7);
    EXPECT_LT(std::fabs(ryBrake - ryCoast), 0.02);
    // the rear tire carries less while braking
    EXPECT_LT(meanBetween(fz, 6.0, 7.5), meanBetween(fz, 4.5, 5.0) - 200);
}

// The example axle made in this process (as the car makes it) and its left kinematic map over
// (its own, the right wheel's) travel written as a mapping file of a rear axle over both
// travels, with the compliance maps' slopes at the design position. Empty when the axle cannot
// be made.
std::string mappingFileOfTheAxle()
{
    constexpr tWheelPlace Wheels{RearWheels.suspNo, RearWheels.x, RearWheels.y, RearWheels.z, 0.48};
    return mappingFileOf("MidSizeCarFourLinkSubframe_RA", Wheels, FourLinkExtend_New,
                         FourLinkExtend_Delete, [](const tSuspFourLinkExt &m, std::string &s) {
                             appendRearMaps(
                                 m, FourLink_nKinVal,
                                 "# the subframe four-link example axle's kinematic map\n", s);
                         });
}

TEST(AxleFourLinkSubframe, ItsMapDrivesTheSameUnderMapNL)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runOnTheMap("vtx-fourlinksubmap", "AxleFourLinkSubframe",
                                     "MidSizeCarFourLinkSubframe", "SuspR",
                                     "MidSizeCarFourLinkSubframe_RA", map);
    expectDrivesAsTheAxle(r, subframeRun(), "FourLink.SuspR.Subfrm.tz");
}

} // namespace
