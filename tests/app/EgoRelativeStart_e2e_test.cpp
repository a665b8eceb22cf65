// The ego vehicle's start relative to a traffic object end to end, as a new user writes it:
// the example test run DriverTraffic (the sensor car behind the car Lead on the straight of
// the road Ring, Lead at route s 80 on the inner right lane) with the ego vehicle's start given
// as 20 m behind Lead on the route ("RelativeRoute" with the reference "Lead") in place of its
// own route s, cut to its first second, every cycle stored. The car stands there at the start:
// its frame 20 m behind Lead's on the straight (which runs along x), in the same lane, and the
// run ends as cleanly as the example does.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const ExampleRun &relativeStart()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-egorelstart", "DriverTraffic", [](const auto &project) {
        const char *rel = "Data/TestRun/DriverTraffic";
        return replaceInProjectFile(rel, "TStop = 102\n", "TStop = 1\n")(project) &&
               replaceInProjectFile(rel, "Vehicle.StartPos.Type = Route\nVehicle.StartPos.ObjId = 523\n"
                                         "Vehicle.StartPos = 20 0\n",
                                    "Vehicle.StartPos.Type = RelativeRoute\nVehicle.StartPos.Reference = Lead\n"
                                    "Vehicle.StartPos = -20 0\n")(project) &&
               replaceInProjectFile(rel, "\tTime\n",
                                    "\tTime\n\tCar.Fr1.tx\n\tCar.Fr1.ty\n\tTraffic.Lead.t.x\n\tTraffic.Lead.t.y\n")(
                   project);
    });
    return r;
}

class EgoRelativeStartTest : public CleanExampleRunFixture<relativeStart, 900u> {};

TEST_F(EgoRelativeStartTest, TheCarStands20mBehindItsReference)
{
    const auto &x = col("Car.Fr1.tx"), &y = col("Car.Fr1.ty"), &leadX = col("Traffic.Lead.t.x"),
               &leadY = col("Traffic.Lead.t.y");
    ASSERT_FALSE(x.empty());
    // the route begins on the straight along x at x = 10, its lane centre 1.75 m right of the x
    // axis: Lead stands where its own start puts it
    EXPECT_NEAR(leadX.front(), 10 + 80, 0.01);
    EXPECT_NEAR(leadY.front(), -1.75, 0.01);
    EXPECT_NEAR(leadX.front() - x.front(), 20, 0.01);
    EXPECT_NEAR(leadY.front() - y.front(), 0, 0.01);
}

} // namespace
