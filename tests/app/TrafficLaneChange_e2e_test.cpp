// Lane changes of the autonomous traffic end to end: the program runs the example test run
// TrafficLaneChange (on Ring, an autonomous car 40 m behind a slower maneuver car on the outer
// lane of the route's direction) with every cycle stored, as a new user would, and the two
// cars' lateral places and travelled distances are checked against the road's lanes: the
// autonomous car changes to the inner lane on the left, passes the slower one there, and comes
// back to the outer lane ahead of it; it never comes nearer to the slower car than its length.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Lane centres of the route's direction from Ring's reference line (right lanes 3.5 m and
// 3.25 m wide): the inner right lane at -1.75 m, the outer one at -(3.5 + 1.625) m.
constexpr double InnerLane = -1.75, OuterLane = -5.125;
constexpr double StartGap = 40;   // Fast starts at s = 100, Slow at s = 140 on path 41 [m]
constexpr double CarLength = 4.5; // the template Car [m]

const ExampleRun &trafficLaneChange()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficlanechange", "TrafficLaneChange");
    return r;
}

class TrafficLaneChangeRun : public CleanExampleRunFixture<trafficLaneChange, 1000> {};

} // namespace

TEST_F(TrafficLaneChangeRun, PassesOnTheInnerLaneAndReturnsRight)
{
    const auto &t = time();
    const auto &tFast = col("Traffic.Fast.t2Ref"), &tSlow = col("Traffic.Slow.t2Ref");
    const auto &dFast = col("Traffic.Fast.Distance"), &dSlow = col("Traffic.Slow.Distance");
    const auto &link = col("Traffic.Fast.LinkObjId");
    ASSERT_FALSE(t.empty());
    // ahead of the slower car by this much [m]: positive once its rear is past the other's front
    auto lead = [&](size_t i) { return dFast[i] - dSlow[i] - StartGap; };

    size_t left = t.size(), back = t.size();
    for (size_t i = 0; i < t.size(); i++) {
        if (link[i] < 0) continue; // on the crossing t2Ref is that of the junction
        EXPECT_NEAR(tSlow[i], OuterLane, 0.3) << "the slower car keeps its lane, t = " << t[i];
        const bool inner = std::fabs(tFast[i] - InnerLane) < 0.3;
        const bool outer = std::fabs(tFast[i] - OuterLane) < 0.3;
        if (left == t.size()) {
            if (inner) {
                left = i;
            } else if (outer) {
                EXPECT_LT(lead(i), -CarLength) << "behind it on the outer lane, t = " << t[i];
            }
        } else if (back == t.size() && outer) {
            back = i;
        }
        // side by side only while on another lane
        if (std::fabs(lead(i)) < CarLength + 0.5) {
            EXPECT_FALSE(outer) << "t = " << t[i];
        }
    }
    ASSERT_LT(left, t.size()) << "it changed to the inner lane";
    ASSERT_LT(back, t.size()) << "it came back to the outer lane";
    EXPECT_LT(lead(left), 0) << "it pulled out behind the slower car";
    EXPECT_GT(lead(back), CarLength) << "it came back ahead of it";
    EXPECT_GT(lead(t.size() - 1), lead(back)) << "and drew away";
    EXPECT_NEAR(tFast.back(), OuterLane, 0.3);
    // a lane change of the model's duration (4.5 s for the middle personality of a car) and a
    // pass of the 44.5 m to gain at 36 km/h of difference take more than 6 s
    EXPECT_GT(t[back] - t[left], 6.0);
}
