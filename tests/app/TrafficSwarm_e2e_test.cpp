// The smart traffic generator end to end, as a new user tries it: the program runs the example
// test run TrafficSwarm (the example car round Ring at 50 km/h among a swarm at 20 % density,
// car ratio 80 %, 50 visible objects) with every cycle stored, and checks against the stored
// quantities:
// - the run ends without error or warning;
// - from the start the visible slots Traffic.Gen00 ... hold moving objects near the car, inside
//   the covering range (150 m at rest to 250 m at 40 m/s, 20 m ahead of the car);
// - the range travels with the car: later in the run the slots hold objects far from where the
//   first ones stood, on the road the car has reached;
// - the same seed repeats the run, and the worker off gives the same result as the worker on
//   under BlockSim;
// - with the swarm off, the user source's cars come every 5 s 50 m apart and the sink takes them.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const ExampleRun &swarm()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficswarm", "TrafficSwarm");
    return r;
}
const ExampleRun &swarmAgain()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficswarm2", "TrafficSwarm");
    return r;
}
const ExampleRun &swarmInline()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-trafficswarm3", "TrafficSwarm",
        replaceInProjectFile("Data/TestRun/TrafficSwarm", "Traffic.SmartGen.MultiThread = 1", "Traffic.SmartGen.MultiThread = 0"));
    return r;
}

// The swarm off: the visible slots hold only the objects of the user source.
const ExampleRun &sourceOnly()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-trafficswarm4", "TrafficSwarm",
        replaceInProjectFile("Data/TestRun/TrafficSwarm", "Traffic.SmartGen.Mode = 1 1 1", "Traffic.SmartGen.Mode = 0 1 1"));
    return r;
}

class TrafficSwarmTest : public CleanExampleRunFixture<swarm, 59000u, true> {};

// The covering radius at the car's speed v and the distance of a slot's object from the range's
// centre 20 m ahead of the car (on the ring's straights and gentle corners the car's heading is
// taken from its travel between cycles).
constexpr double Offset = 20;
double radius(double v)
{
    return std::clamp(150 + v * (250 - 150) / 40, 150.0, 250.0);
}

TEST_F(TrafficSwarmTest, VisibleSlotsHoldMovingObjectsNearTheCar)
{
    const auto &t = time(), &x = col("Vhcl.Fr1.x"), &y = col("Vhcl.Fr1.y"), &v = col("Vhcl.v");
    const auto &state = col("Traffic.Gen00.State"), &gx = col("Traffic.Gen00.t.x"), &gy = col("Traffic.Gen00.t.y"),
               &gv = col("Traffic.Gen00.LongVel");
    ASSERT_EQ(state[1], 1) << "a visible object from the start";
    size_t visible = 0, moving = 0, far = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (state[i] != 1) continue;
        visible++;
        moving += gv[i] > 1;
        const double dx = x[i] - x[i - 1], dy = y[i] - y[i - 1], n = std::hypot(dx, dy);
        if (n < 1e-9) continue;
        const double cx = x[i] + Offset * dx / n, cy = y[i] + Offset * dy / n;
        // Inside the covering range when it took its slot; a visible object that has since
        // driven off is let go at twice the radius.
        far += std::hypot(gx[i] - cx, gy[i] - cy) > 2 * radius(v[i]) + 1;
    }
    EXPECT_GT(visible, t.size() / 4);
    EXPECT_GT(moving, visible / 2) << "the swarm drives";
    EXPECT_EQ(far, 0u);
}

TEST_F(TrafficSwarmTest, TrafficNObjsCountsTheVisibleSlots)
{
    // Without test-run objects Traffic.nObjs is the count of the slots up to the last one in
    // use: at least one while Gen00 holds an object, never more than the 50 slots.
    const auto &n = col("Traffic.nObjs"), &state = col("Traffic.Gen00.State");
    double most = 0;
    for (size_t i = 1; i < n.size(); i++) {
        if (state[i] == 1) {
            EXPECT_GE(n[i], 1) << "cycle " << i;
        }
        EXPECT_LE(n[i], 50) << "cycle " << i;
        most = std::max(most, n[i]);
    }
    EXPECT_GT(most, 10) << "a swarm at 20 % fills many slots";
}

TEST_F(TrafficSwarmTest, TheRangeTravelsWithTheCar)
{
    const auto &t = time(), &x = col("Vhcl.Fr1.x"), &y = col("Vhcl.Fr1.y");
    const auto &state = col("Traffic.Gen00.State"), &gx = col("Traffic.Gen00.t.x"), &gy = col("Traffic.Gen00.t.y");
    // Objects seen in the last quarter stand far from the first object and near the car.
    double farFromStart = 0;
    for (size_t i = 3 * t.size() / 4; i < t.size(); i++)
        if (state[i] == 1) farFromStart = std::max(farFromStart, std::hypot(gx[i] - gx[1], gy[i] - gy[1]));
    EXPECT_GT(farFromStart, 300) << "the car drove some 800 m round the ring";
    EXPECT_GT(std::hypot(x.back() - x[1], y.back() - y[1]), 100);
}

TEST_F(TrafficSwarmTest, TheSameSeedAndTheWorkerOffRepeatTheRun)
{
    for (const ExampleRun *other : {&swarmAgain(), &swarmInline()}) {
        ASSERT_TRUE(WIFEXITED(other->status) && WEXITSTATUS(other->status) == 0) << other->log;
        for (const char *q : {"Traffic.Gen00.t.x", "Traffic.Gen00.t.y", "Traffic.Gen01.LongVel", "Traffic.Gen49.t.x"}) {
            const std::vector<double> &a = col(q), &b = other->result[q];
            EXPECT_EQ(a, b) << q;
        }
    }
}

// The user source on link 0 at 60 m sends 720 cars an hour at 10 m/s: one every 3600 / 720 =
// 5 s, 10 m/s x 5 s = 50 m behind the one before (the link's first 150 m are straight); the sink
// at 150 m takes each out when it arrives, (150 - 60) m / 10 m/s = 9 s after it left.
TEST(TrafficSwarmSource, EmitsEveryFiveSecondsFiftyMetresApartAndTheSinkTakesThem)
{
    const ExampleRun &r = sourceOnly();
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
    const auto &t = r.result["Time"];
    for (const char *q : {"Traffic.Gen00.State", "Traffic.Gen01.State", "Traffic.Gen01.t.x"})
        ASSERT_EQ(r.result[q].size(), t.size()) << q;
    const auto &s0 = r.result["Traffic.Gen00.State"], &x0 = r.result["Traffic.Gen00.t.x"],
               &y0 = r.result["Traffic.Gen00.t.y"];
    const auto &s1 = r.result["Traffic.Gen01.State"], &x1 = r.result["Traffic.Gen01.t.x"],
               &y1 = r.result["Traffic.Gen01.t.y"];
    size_t a = 0, b = 0;
    while (a < t.size() && s0[a] != 1) a++;
    while (b < t.size() && s1[b] != 1) b++;
    ASSERT_LT(b, t.size()) << "a second object";
    EXPECT_LT(t[a], 0.2) << "the first at the start";
    EXPECT_NEAR(t[b] - t[a], 3600.0 / 720, 0.02);
    EXPECT_NEAR(std::hypot(x1[b] - x0[b], y1[b] - y0[b]), 10 * 5.0, 1.0);
    // The first object leaves its slot at the sink.
    size_t e = a;
    while (e < t.size() && s0[e] == 1 && std::hypot(x0[e] - x0[a], y0[e] - y0[a]) < 200) e++;
    ASSERT_LT(e, t.size()) << "the sink took it";
    EXPECT_NEAR(t[e] - t[a], 9.0, 0.3);
    // Last seen short of the line, never beyond it (the slot's point is not the lane-path
    // position the sink tests, so only the bound is sharp).
    const double driven = std::hypot(x0[e - 1] - x0[a], y0[e - 1] - y0[a]);
    EXPECT_LE(driven, 150 - 60 + 0.5);
    EXPECT_GT(driven, 150 - 60 - 5);
}

} // namespace
