// The example test run AxleDoubleWishbone end to end: the maneuver of SteerAndBrake on the car
// whose front axle is the steered double-wishbone multibody axle. The program runs both with
// every cycle stored; the multibody car ends cleanly, turns as the car on its linear front
// kinematics does (within 10 %), dives as it brakes, steers its front wheels to the left, swings
// its lower wishbones as the body rolls and stores the axle's quantities.
// The axle's own kinematic map and the slopes of its compliance maps, written as a
// kinematics-and-compliance mapping file, drive the car through the turn the same under "MapNL".
// The same for AxleDoubleWishboneSubframe, whose car has the axle with its lower wishbones,
// stabiliser and steering box on a subframe: at the kind's default of one sub-step per ms it
// ends without instability, turns within 10 % of AxleDoubleWishbone and stores the subframe's
// motion.
#include "tests/app/AxleRun_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_DoubleWishboneExtend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &dwRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-dwishbone", "AxleDoubleWishbone");
    return r;
}

TEST(AxleDoubleWishbone, EndsCleanlyAndTurnsAsTheLinearCar)
{
    expectEndsCleanlyAndTurnsAsTheLinearCar(dwRun());
}

TEST(AxleDoubleWishbone, StoresTheAxlesMotion)
{
    const ExampleRun &m = dwRun();
    expectFrontAxleMotion(m, "DoubleWishbone.", 3); // 3 kHz at 1 ms
    if (HasFatalFailure()) return;
    const std::vector<double> &tz = m.result["DoubleWishbone.SuspF.WCL.tz"];
    const double tzCoast = meanBetween(tz, 4.5, 5.0);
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
    return mappingFileOf("MidSizeCarDoubleWishbone_FA", FrontWheels, DoubleWishbone_New,
                         DoubleWishbone_Delete, [](const tSuspDW &m, std::string &s) {
                             s += "# the double-wishbone example axle's kinematic map\n";
                             appendFrontMaps(m, 40, s);
                         });
}

TEST(AxleDoubleWishbone, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runOnTheMap("vtx-dwmap", "AxleDoubleWishbone", "MidSizeCarDoubleWishbone",
                                     "SuspF", "MidSizeCarDoubleWishbone_FA", map);
    expectDrivesAsTheAxle(r, dwRun(), "DoubleWishbone.SuspF.WCL.tz");
}

// ---- the double-wishbone axle on its subframe ----

const ExampleRun &subframeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-dwsub", "AxleDoubleWishboneSubframe");
    return r;
}

TEST(AxleDoubleWishboneSubframe, EndsCleanlyAndTurnsAsTheDoubleWishboneCar)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectEndsCleanlyAndTurnsAs(subframeRun(), dwRun());
}

TEST(AxleDoubleWishboneSubframe, StoresTheSubframesMotion)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectFrontSubframeMotion(subframeRun(), "DoubleWishbone.", 1); // the kind's default rate
}

TEST(AxleDoubleWishboneSubframe, ItsMapDrivesTheSameUnderMapNL)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const std::string map = mappingFileOf(
        "MidSizeCarDoubleWishboneSubframe_FA", FrontWheels, DoubleWishboneExtend_New,
        DoubleWishboneExtend_Delete, [](const tSuspDWExt &m, std::string &s) {
            s += "# the subframe double-wishbone example axle's kinematic map\n";
            appendFrontMaps(m, 40, s);
        });
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runOnTheMap("vtx-dwsubmap", "AxleDoubleWishboneSubframe",
                                     "MidSizeCarDoubleWishboneSubframe", "SuspF",
                                     "MidSizeCarDoubleWishboneSubframe_FA", map);
    expectDrivesAsTheAxle(r, subframeRun(), "DoubleWishbone.SuspF.Subfrm.tz");
}

} // namespace
