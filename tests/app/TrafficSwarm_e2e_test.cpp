// The smart traffic generator end to end, as a new user tries it: the program runs the example
// test run TrafficSwarm (the example car round RingJunction at 50 km/h among a swarm at 20 %
// density, car ratio 80 %, 50 visible objects; a user source on the crossing's northern arm and
// a sink on link 0) with every cycle stored, and checks against the stored quantities:
// - the run ends without error or warning;
// - from the start the visible slots Traffic.Gen00 ... hold moving objects near the car, inside
//   the covering range (150 m at rest to 250 m at 40 m/s, 20 m ahead of the car);
// - the range travels with the car: later in the run the slots hold objects far from where the
//   first ones stood, on the road the car has reached;
// - the same seed repeats the run, and the worker off gives the same result as the worker on
//   under BlockSim;
// - with the swarm off, the user source's cars come every 5 s, take their ways over the
//   crossing, and the sink takes those that turn onto its link.
// - with ConsiderManObjs and a test-run car driving ahead of the car, the run ends clean and the
//   swarm made at the start stands nowhere on that car.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

// The swarm off: the visible slots hold only the objects of the user source, the covering range
// reaches over all of them, and ten slots are stored.
const ExampleRun &sourceOnly()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficswarm4", "TrafficSwarm", [](const std::filesystem::path &p) {
        std::string slots;
        for (int k = 2; k < 10; k++)
            for (const char *q : {"t.x", "t.y", "LongVel", "State"})
                slots += "\tTraffic.Gen0" + std::to_string(k) + "." + q + "\n";
        const char *run = "Data/TestRun/TrafficSwarm";
        return replaceInProjectFile(run, "Traffic.SmartGen.Mode = 1 1 1", "Traffic.SmartGen.Mode = 0 1 1")(p) &&
               replaceInProjectFile(run, "Traffic.SmartGen.CovRange.Range = 150 250",
                                    "Traffic.SmartGen.CovRange.Range = 1000 1000")(p) &&
               replaceInProjectFile(run, "\tTraffic.Gen49.t.x\n", slots + "\tTraffic.Gen49.t.x\n")(p);
    });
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

// One object's stay in a visible slot: the cycles from its first to its last, with its
// positions.
struct Stay {
    size_t first, last;
    std::vector<double> x, y, v;
};
// The stays of slots Gen00 ... Gen09 of a run: a slot holds one object while its State is 1 and
// it moves less than 2 m a cycle (a jump is the next object in that slot).
std::vector<Stay> stays(const ExampleRun &r)
{
    std::vector<Stay> out;
    const size_t n = r.result["Time"].size();
    for (int k = 0; k < 10; k++) {
        const std::string p = "Traffic.Gen0" + std::to_string(k) + ".";
        const auto &st = r.result[p + "State"], &x = r.result[p + "t.x"], &y = r.result[p + "t.y"],
                   &v = r.result[p + "LongVel"];
        if (st.size() != n || x.size() != n || y.size() != n || v.size() != n) continue;
        bool open = false;
        for (size_t i = 0; i < n; i++) {
            if (st[i] != 1) {
                open = false;
                continue;
            }
            if (open && std::hypot(x[i] - out.back().x.back(), y[i] - out.back().y.back()) > 2) open = false;
            if (!open) out.push_back({i, i, {}, {}, {}}), open = true;
            Stay &cur = out.back();
            cur.last = i;
            cur.x.push_back(x[i]), cur.y.push_back(y[i]), cur.v.push_back(v[i]);
        }
    }
    return out;
}

// The user source on link 4, the crossing's northern arm, 45 m before the crossing, sends 720
// cars an hour at 10 m/s: a car departs once 3600 / 720 = 5 s have passed since the one before
// and that one has driven its departure distance plus the own length from the source, 10 m/s x
// 5 s = 50 m. Holding its speed it would drive them in the 5 s; the cars slow for the crossing
// 45 m on, so the distance decides, in the first cycle it is reached. Each takes the way over the
// crossing the swarm generator drew for it; those that turn left onto link 0 (x 10 eastwards on
// its right lanes) drive on and the sink 100 m along link 0 (x 110) takes each out there.
TEST(TrafficSwarmSource, EmitsEveryFiveSecondsAndTheSinkTakesThoseThatTurnOntoItsLink)
{
    const ExampleRun &r = sourceOnly();
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
    const auto &t = r.result["Time"];
    for (const char *q : {"Traffic.Gen00.State", "Traffic.Gen09.State", "Traffic.Gen09.t.x"})
        ASSERT_EQ(r.result[q].size(), t.size()) << q;
    std::vector<Stay> all = stays(r);
    std::sort(all.begin(), all.end(), [](const Stay &a, const Stay &b) { return a.first < b.first; });
    // At most one every 5 s in the 60 s; they keep coming.
    ASSERT_GE(all.size(), 5u);
    EXPECT_LE(all.size(), 13u);
    // The distance a stay's object has driven from its first sample up to sample i (its path).
    const auto driven = [](const Stay &o, size_t i) {
        double d = 0;
        for (size_t k = 1; k <= i - o.first && k < o.x.size(); k++) d += std::hypot(o.x[k] - o.x[k - 1], o.y[k] - o.y[k - 1]);
        return d;
    };
    int turned = 0, taken = 0;
    for (size_t j = 0; j < all.size(); j++) {
        const Stay &o = all[j];
        // It appears at the source (link 4 runs north from y 10: s 45 is y 55) on its lane (x
        // -1.75, heading south), at the source's speed, when the one before has been gone 5 s
        // and driven 50 m (within a cycle's travel), in the first cycle both hold.
        EXPECT_NEAR(o.x[0], -1.75, 0.1) << j;
        EXPECT_NEAR(o.y[0], 55, 1.0) << j;
        EXPECT_NEAR(o.v[0], 10, 0.2) << j;
        if (j == 0) {
            EXPECT_LT(t[o.first], 0.2) << "the first at the start";
        } else {
            const Stay &p = all[j - 1];
            const double gap = 50, dt = t[o.first] - t[p.first];
            ASSERT_GE(p.last, o.first) << j << " the one before is still seen";
            EXPECT_GE(dt, 3600.0 / 720 - 0.02) << j;
            EXPECT_GE(driven(p, o.first), gap - 0.2) << j;
            EXPECT_TRUE(dt < 3600.0 / 720 + 0.02 || driven(p, o.first - 1) <= gap + 0.2)
                << j << " held longer than both ask: " << driven(p, o.first - 1) << " m after " << dt << " s";
        }
        // On link 0's right lanes beyond the crossing: none is seen beyond the sink's line.
        bool onLink0 = false;
        for (size_t i = 0; i < o.x.size(); i++) {
            if (o.x[i] <= 15 || o.y[i] > 0 || o.y[i] < -8) continue;
            onLink0 = true;
            EXPECT_LE(o.x[i], 110 + 0.5) << j;
        }
        // None is lost on the way: a car leaves its slot only at the sink's line, at the dead
        // end of link 5 (straight across, south to y -60), or it is still driving at the run's
        // end. (Cars that went west over the crest at junction 4 were taken out as they crossed it.)
        const bool atEnd = o.last + 1 == t.size(), deadEnd = std::fabs(o.x.back() + 1.75) < 0.5 && o.y.back() < -50;
        EXPECT_TRUE(atEnd || deadEnd || (onLink0 && o.x.back() > 110 - 5))
            << j << " lost at x " << o.x.back() << " y " << o.y.back() << " at " << t[o.last] << " s";
        // One still on its way to the line when the run ends is not counted.
        if (!onLink0 || atEnd) continue;
        turned++;
        // Taken at the line: last seen within a cycle's travel and a car's half length of it.
        if (o.x.back() > 110 - 5) taken++;
    }
    EXPECT_GT(turned, 0) << "cars turned onto link 0";
    EXPECT_EQ(taken, turned) << "the sink took every one that reached its line";
}

// With ConsiderManObjs a test-run object on the car's route, a car ("Lead", 4.5 m) 60 m ahead of it
// at 50 km/h, bound to the route and driving on its own: the run ends without error or warning
// (the swarm generator places it at every fill of the range, on the worker), and the swarm made
// around it at the start stands on it nowhere. 20 s.
const ExampleRun &withLead()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficswarm5", "TrafficSwarm", [](const std::filesystem::path &p) {
        const char *run = "Data/TestRun/TrafficSwarm";
        std::string slots;
        for (int k = 0; k < 50; k++) {
            char n[8];
            std::snprintf(n, sizeof n, "%02d", k);
            for (const char *q : {"t.x", "t.y", "State"}) slots += std::string("\tTraffic.Gen") + n + "." + q + "\n";
        }
        const std::string lead = "Traffic.N = 1\nTraffic.0.Name = Lead\nTraffic.0.Template.FName = SwarmCar\n"
                                 "Traffic.0.Man.Start.Velocity = 13.889\nTraffic.0.Routing.Type = Route\n"
                                 "Traffic.0.Routing.ObjId = 523\nTraffic.0.StartPos.Type = Route\n"
                                 "Traffic.0.StartPos.ObjId = 523\nTraffic.0.StartPos = 80 0\nTraffic.0.nMan = 1\n"
                                 "Traffic.0.Man.0.nLongSteps = 1\nTraffic.0.Man.0.nLatSteps = 0\n"
                                 "Traffic.0.Man.0.LongStep.0.Limit = t 1000\nTraffic.0.Man.0.LongStep.0.Dyn = auto 13.889\n"
                                 "Traffic.0.AutoDriver.FName = SwarmCalm\nTraffic.0.AutoDrv.UpdRate = 100\n"
                                 "Traffic.0.Man.0.ConsiderDomain = all\nTraffic.0.Man.0.Transition.Interrupt = end\n"
                                 "Traffic.0.Man.0.Transition.EndCond = end\nTraffic.0.Man.0.Transition.SimultanStart = end\n"
                                 "Traffic.0.Man.0.CombinedSteps = 0\nTraffic.0.Man.0.MaxExec = 1\n";
        return replaceInProjectFile(run, "TStop = 60", "TStop = 20")(p) &&
               replaceInProjectFile(run, "Traffic.N = 0\n", lead)(p) &&
               replaceInProjectFile(run, "TrfSwarm.ConsiderManObjs = 0", "TrfSwarm.ConsiderManObjs = 1")(p) &&
               replaceInProjectFile(run, "\tTraffic.Gen00.t.x\n", "\tTraffic.Lead.t.x\n\tTraffic.Lead.t.y\n" + slots +
                                    "\tTraffic.Gen00.t.x\n")(p);
    });
    return r;
}

class TrafficSwarmLeadTest : public CleanExampleRunFixture<withLead, 19000u> {};

TEST_F(TrafficSwarmLeadTest, NoSwarmObjectIsMadeOnATestRunObject)
{
    const auto &t = time(), &lx = col("Traffic.Lead.t.x"), &ly = col("Traffic.Lead.t.y");
    // The swarm as made around Lead at the start, in the first stored cycle; Lead's heading
    // from its travel into the next one.
    const size_t i = 1;
    const double dx = lx[i + 1] - lx[i], dy = ly[i + 1] - ly[i], m = std::hypot(dx, dy);
    ASSERT_GT(m, 1e-4) << "Lead moves";
    int near = 0, overlaps = 0;
    for (int k = 0; k < 50; k++) {
        char n[8];
        std::snprintf(n, sizeof n, "%02d", k);
        const std::string pre = std::string("Traffic.Gen") + n + ".";
        const auto &state = col(pre + "State"), &gx = col(pre + "t.x"), &gy = col(pre + "t.y");
        if (state[i] != 1) continue;
        // In Lead's frame: an object that overlaps it stands within half the sum of both
        // lengths along it (at least 4.5 m, two cars) and of both widths across it (1.8 m).
        const double rx = gx[i] - lx[i], ry = gy[i] - ly[i];
        const double along = (rx * dx + ry * dy) / m, across = (ry * dx - rx * dy) / m;
        near += std::hypot(rx, ry) < 100;
        overlaps += std::fabs(along) < 4.5 && std::fabs(across) < 1.8;
    }
    EXPECT_GT(near, 3) << "the swarm stands around Lead";
    EXPECT_EQ(overlaps, 0);
    // Lead drives the route round the ring ahead of the car, among the swarm.
    EXPECT_GT(std::hypot(lx.back() - lx[1], ly.back() - ly[1]), 100);
    EXPECT_GT(t.back(), 19.9);
}

} // namespace
