// Autonomous traffic at a crossing where every arm yields to the arm on its right, end to end: the
// test writes RingJunctionRight (RingJunction whose right-of-way controller makes each straight
// path through the Standard crossing give way to the one coming from its right, with a give-way
// line 1.25 m into each) and a test run with one autonomous car per arm arriving together, and
// runs the program as a new user would. All four stop at their lines and wait for each other; the
// deadlock registry lets exactly one go, and the others follow one after the other, each once the
// car on its right has gone.
#include "road/core/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadMarker.h"
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double Standstill = 0.01; // the behaviour file's Long.StandstillVel [m/s]
constexpr double Front = 2.25;      // the Car template: rear to centre of mass and that to the front [m]
constexpr double LineIn = 1.25;     // each give-way line lies this far into its path through the crossing [m]
constexpr double Approach = 45;     // each car's front starts this far before its line [m]
constexpr double Overshoot = 0.01;  // how far a stop at a line may end beyond it [m]

// The four arms, in the order in which each yields to the next: South's path yields to West's
// (the car coming from its right), West's to North's, North's to East's, East's to South's.
struct Arm {
    const char *name;
    int in;     // the approach on the arm's link
    int across; // the straight path through the crossing (the give-way path)
    int out;    // the link beyond
    int marker; // its give-way line
};
const Arm Arms[4] = {
    {"South", 289, 58, 264, 402}, // northwards
    {"West", 25, 455, 205, 534},  // westwards, from the east arm
    {"North", 256, 50, 281, 414}, // southwards
    {"East", 213, 463, 33, 533},  // eastwards, from the west arm
};

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool startsWith(const std::string &l, const std::string &p)
{
    return l.compare(0, p.size(), p) == 0;
}

// RingJunction with the controller "Junction 0" replaced: only the four give-way lines of the
// straight paths, each yielding to the straight path coming from its right.
std::string rightBeforeLeftRoad(const std::string &ring)
{
    // the generated markers of the former controller that the new one has no stop for
    const char *dropped[] = {"RL.64.Marker.", "RL.119.Marker.", "RL.178.Marker.", "RL.237.Marker."};
    std::istringstream in(ring);
    std::string out, line;
    while (std::getline(in, line)) {
        if (startsWith(line, "Control.RightOfWay.0") || startsWith(line, "MaxUsedObjId")) continue;
        if (std::any_of(std::begin(dropped), std::end(dropped), [&](const char *d) { return startsWith(line, d); }))
            continue;
        if (startsWith(line, "RL.7.Marker.1.Param")) line = "RL.7.Marker.1.Param = 18.75 0 -1 396 1 0";
        out += line + "\n";
    }
    out += "RL.438.Marker.0.ID = 533 438\n"
           "RL.438.Marker.0.Type = DrvStop\n"
           "RL.438.Marker.0.Param = 1.25 0 1 396 1 0\n"
           "RL.438.Marker.1.ID = 534 438\n"
           "RL.438.Marker.1.Type = DrvStop\n"
           "RL.438.Marker.1.Param = 18.75 0 -1 396 1 0\n";
    out += "Control.RightOfWay.0 = 396 314 \"Junction 0\"\n";
    for (int i = 0; i < 4; i++) {
        const Arm &a = Arms[i], &right = Arms[(i + 1) % 4];
        out += "Control.RightOfWay.0.Stop." + std::to_string(i) + " = " + std::to_string(a.marker) + "\n";
        out += "Control.RightOfWay.0.Stop." + std::to_string(i) + ".Path.0 = " + std::to_string(a.across) + " " +
               std::to_string(right.across) + "\n";
    }
    out += "MaxUsedObjId = 534\n";
    return out;
}

// The test run: the example car far away on route Ring as in TrafficJunction, and one autonomous
// car per arm whose front starts Approach before its line at 18 km/h with a desired 36 km/h. The
// cars keep their lanes (Lat.HDMbased.Mode 0 0), so that the crossing alone decides.
// With early >= 0 that arm's car starts Ahead closer to its line, and extra keys are added;
// changeLanes leaves the cars' lane-change model on.
constexpr double Ahead = 3; // [m]
std::string fourArmsRun(const double inLength[4], int early = -1, const std::string &extra = "",
                        bool changeLanes = false)
{
    std::string r = "#INFOFILE1.1 - Do not remove this line!\n"
                    "FileIdent = Vantorix-TestRun 14\n"
                    "TStop = 25\n"
                    "Vehicle = MidSizeCar\n"
                    "Road.FName = RingJunctionRight\n"
                    "Road.Country = DEU\n"
                    "Vehicle.StartPos.Type = Route\n"
                    "Vehicle.StartPos.ObjId = 523\n"
                    "Vehicle.StartPos = 200 0\n"
                    "Vehicle.Routing.Type = Route\n"
                    "Vehicle.Routing.ObjId = 523\n"
                    "DrivMan.Man.Start.Velocity = 50\n"
                    "DrivMan.Man.Start.GearNo = 3\n"
                    "Vehicle.DriverTemplate.FName = TestRun\n"
                    "DrivMan.nMan = 1\n"
                    "DrivMan.Man.0.CombinedSteps = 0\n"
                    "DrivMan.Man.0.nLongSteps = 1\n"
                    "DrivMan.Man.0.nLatSteps = 1\n"
                    "DrivMan.Man.0.LongStep.0.Dyn = VelControl 50 0 1 0 1\n"
                    "DrivMan.Man.0.LatStep.0.Dyn = Driver\n"
                    "Traffic.SpeedUnit = kmh\n"
                    "Traffic.GenDriverBehavior.FName = Standard\n"
                    "Traffic.N = 4\n";
    std::string q = "DStore.Quantities.normal:\n\tTime\n";
    for (int i = 0; i < 4; i++) {
        const Arm &a = Arms[i];
        const std::string p = "Traffic." + std::to_string(i) + ".";
        // the start position is the rear's: the front is two centre-of-mass distances ahead
        const double s0 = inLength[i] + LineIn - Approach - 2 * Front + (i == early ? Ahead : 0);
        r += p + "Name = " + a.name + "\n" + p + "Template.FName = Car\n" + p + "AutoDriver.FName = Generic\n" + p +
             "AutoDrv.UpdRate = 0\n" + p + "Template.LVD.AxMax = 4\n" + p + "Template.LVD.vMax = 200\n" + p +
             "Template.LVD.Pmax = 120\n" + p + "Template.LVD.tBuildUp = 0.8\n" + p + "StartPos.Type = Path\n" + p +
             "StartPos.ObjId = " + std::to_string(a.in) + "\n" + p + "StartPos = " + std::to_string(s0) + " 0\n" +
             p + "Routing.Type = Path\n" + p + "Routing.ObjId = " + std::to_string(a.in) + " " +
             std::to_string(a.across) + " " + std::to_string(a.out) + "\n" + p + "UpdRate = 1000\n" + p +
             "Man.Start.Velocity = 18\n" + p + "nMan = 1\n" + p + "Man.0.ConsiderDomain = all\n" + p +
             "Man.0.Transition.Interrupt = end\n" + p + "Man.0.Transition.EndCond = end\n" + p +
             "Man.0.Transition.SimultanStart = end\n" + p + "Man.0.CombinedSteps = 0\n" + p + "Man.0.MaxExec = 1\n" +
             p + "Man.0.nLongSteps = 1\n" + p + "Man.0.LongStep.0.Limit = t 1000\n" + p +
             "Man.0.LongStep.0.Dyn = auto 36\n" + p + "Man.0.nLatSteps = 1\n" + p +
             "Man.0.LatStep.0.Limit = t 1000\n" + p + "Man.0.LatStep.0.Dyn = auto\n";
        if (!changeLanes) r += p + "AutoDriver.Lat.HDMbased.Mode = 0 0\n";
        for (const char *what : {"sRoad", "LongVel", "Distance", "tRoad", "t2Ref", "onJunction"})
            q += std::string("\tTraffic.") + a.name + "." + what + "\n";
    }
    return r + extra + q;
}

// The lengths of the arms' approaches on the example road (0 when it cannot be read).
void approachLengths(double len[4])
{
    tRoadInst *road = RoadNew();
    const fs::path f = fs::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/RingJunction";
    const bool ok = RoadReadInfoFile(road, f.c_str()) == 0;
    for (int i = 0; i < 4; i++) {
        const tRoadPath *p = ok ? RoadGetRoadPathByObjId(road, Arms[i].in) : nullptr;
        len[i] = p != nullptr ? p->length : 0;
    }
    RoadDelete(road);
}

ExampleRun runFourArms(const char *prefix, int early, const std::string &extra, bool changeLanes = false)
{
    return runExampleEveryCycle(prefix, "TrafficJunctionRight", [&](const fs::path &project) {
        double len[4];
        approachLengths(len);
        for (double l : len)
            if (!(l > Approach + 2 * Front)) return false;
        const std::string ring = slurp(project / "Data/Road/RingJunction");
        if (ring.empty()) return false;
        std::ofstream(project / "Data/Road/RingJunctionRight") << rightBeforeLeftRoad(ring);
        std::ofstream(project / "Data/TestRun/TrafficJunctionRight") << fourArmsRun(len, early, extra, changeLanes);
        return true;
    });
}

// All four together, the behaviour's deadlock resolution "Random".
const ExampleRun &fourArms()
{
    static const ExampleRun r = runFourArms("vtx-junctionright", -1, "");
    return r;
}

// West's car Ahead closer, so that it stands at its line first, and "FirstComeFirstServe".
constexpr int Early = 1;
const ExampleRun &fourArmsFirstCome()
{
    static const ExampleRun r = runFourArms("vtx-junctionright-fcfs", Early,
                                            "Traffic.GenDriverBehavior.Long.Junction.DeadlockResolution = FirstComeFirstServe\n");
    return r;
}

// The same four with their lane-change model on: East comes on the west arm's inner lane, with
// the outer lane 221 on its right, which leads through the crossing onto another lane than its
// route's.
const ExampleRun &fourArmsChangingLanes()
{
    static const ExampleRun r = runFourArms("vtx-junctionright-lc", -1, "", true);
    return r;
}

template <const ExampleRun &(*runOf)()>
class FourArmsTest : public CleanExampleRunFixture<runOf, 20000u> {
  protected:
    using CleanExampleRunFixture<runOf, 20000u>::col;
    using CleanExampleRunFixture<runOf, 20000u>::time;
    const std::vector<double> &q(int arm, const char *what) const
    {
        return col(std::string("Traffic.") + Arms[arm].name + "." + what);
    }
    // The front's distance past the give-way line, while the centre of mass is on the approach
    // (its path s is the approach's).
    double atLine(int arm, size_t i) const
    {
        return q(arm, "sRoad")[i] + Front - (len[arm] + LineIn);
    }
    FourArmsTest() { approachLengths(len); }
    double len[4];
    // The distance travelled since record i0.
    double since(int arm, size_t i0, size_t i) const
    {
        return q(arm, "Distance")[i] - q(arm, "Distance")[i0];
    }
    // The first record from i0 on where the arm's car moves at 0.1 m/s or more for 20 cycles on
    // end (the last centimetres of a stop creep about the standstill speed); npos none.
    size_t firstMove(int arm, size_t i0) const
    {
        const std::vector<double> &v = q(arm, "LongVel");
        for (size_t i = i0, run = 0; i < v.size(); i++) {
            run = v[i] >= 0.1 ? run + 1 : 0;
            if (run == 20) return i - 19;
        }
        return std::string::npos;
    }

    // The records where each stands at its line and where it goes; false when one does not.
    bool standAndGo(size_t stand[4], size_t go[4]) const
    {
        for (int a = 0; a < 4; a++) {
            stand[a] = go[a] = std::string::npos;
            for (size_t i = 1; i < time().size() && stand[a] == std::string::npos; i++)
                if (q(a, "LongVel")[i] < Standstill && atLine(a, i) > -1) stand[a] = i;
            if (stand[a] == std::string::npos) return false;
            go[a] = firstMove(a, stand[a]);
            if (go[a] == std::string::npos) return false;
        }
        return true;
    }
};

using TrafficJunctionRightTest = FourArmsTest<fourArms>;
using TrafficJunctionRightFirstComeTest = FourArmsTest<fourArmsFirstCome>;

TEST_F(TrafficJunctionRightTest, AllStopAtTheirLinesOneGetsTheTokenAndTheOthersFollowInTurn)
{
    // each stands at its line (within a metre before it, never beyond it)
    size_t stand[4], go[4];
    for (int a = 0; a < 4; a++) {
        stand[a] = std::string::npos;
        for (size_t i = 1; i < time().size() && stand[a] == std::string::npos; i++)
            if (q(a, "LongVel")[i] < Standstill && atLine(a, i) > -1) stand[a] = i;
        ASSERT_NE(stand[a], std::string::npos) << Arms[a].name << " stops at its give-way line";
        EXPECT_LE(atLine(a, stand[a]), Overshoot) << Arms[a].name;
        go[a] = firstMove(a, stand[a]);
        ASSERT_NE(go[a], std::string::npos) << Arms[a].name << " never goes";
    }
    // all four stood at the same time: a waiting loop
    const size_t allStand = *std::max_element(stand, stand + 4);
    for (int a = 0; a < 4; a++) EXPECT_LT(allStand, go[a]) << Arms[a].name << " left before the others stood";

    // exactly one goes first, against its give-way line: the car on its right still stands
    const int first = static_cast<int>(std::min_element(go, go + 4) - go);
    for (int a = 0; a < 4; a++)
        if (a != first) {
            EXPECT_GT(time()[go[a]], time()[go[first]] + 0.5) << Arms[a].name << " went with " << Arms[first].name;
        }
    // the others follow one by one: the car that yields to the one that went goes next, once that
    // one has crossed its path (so each goes only after the car on its right has gone)
    for (int k = 1; k < 4; k++) {
        const int a = (first + 4 - k) % 4, right = (a + 1) % 4;
        EXPECT_GT(go[a], go[right]) << Arms[a].name << " went before " << Arms[right].name << " on its right";
        EXPECT_GT(since(right, stand[right], go[a]), 4) << Arms[right].name << " was not yet across when " << Arms[a].name << " went";
    }
    // and all drive across
    for (int a = 0; a < 4; a++) EXPECT_GT(since(a, stand[a], time().size() - 1), 20) << Arms[a].name;
}

} // namespace

namespace {

TEST_F(TrafficJunctionRightFirstComeTest, TheCarStandingFirstGoesFirst)
{
    size_t stand[4], go[4];
    ASSERT_TRUE(standAndGo(stand, go)) << "each stands at its line and goes";
    for (int a = 0; a < 4; a++)
        if (a != Early) {
            EXPECT_LT(stand[Early], stand[a]) << Arms[Early].name << " stands first";
            EXPECT_GT(time()[go[a]], time()[go[Early]] + 0.5) << Arms[a].name << " went before or with " << Arms[Early].name;
        }
    // and the others follow in turn as before
    for (int k = 1; k < 4; k++) {
        const int a = (Early + 4 - k) % 4, right = (a + 1) % 4;
        EXPECT_GT(go[a], go[right]) << Arms[a].name << " went before " << Arms[right].name << " on its right";
    }
}

} // namespace

namespace {

using TrafficJunctionRightChangingLanesTest = FourArmsTest<fourArmsChangingLanes>;

// Keep-right draws East towards the outer lane as it pulls off its line, with its centre of mass
// still on the approach; a change begun there would end inside the crossing on the outer lane's
// path. Each car crosses on its route's path: its offset from the path stays small and moves
// smoothly while on the junction, and it leaves on its route's lane, whose middle lies half a
// lane width (1.75 m) right of the road's reference line.
TEST_F(TrafficJunctionRightChangingLanesTest, EachCrossesOnItsRoutesPathAndLeavesOnItsLane)
{
    constexpr double HalfLane = 1.75; // [m]
    constexpr double Tol = 0.25;      // [m]
    for (int a = 0; a < 4; a++) {
        const std::vector<double> &on = q(a, "onJunction"), &t = q(a, "tRoad"), &t2 = q(a, "t2Ref");
        size_t first = std::string::npos, after = std::string::npos;
        for (size_t i = 1; i < on.size() && after == std::string::npos; i++) {
            if (on[i] == 0) {
                if (first != std::string::npos) after = i;
                continue;
            }
            if (first == std::string::npos) first = i;
            EXPECT_LT(std::fabs(t[i]), Tol) << Arms[a].name << " beside its path at " << time()[i] << " s";
            EXPECT_LT(std::fabs(t[i] - t[i - 1]), 0.01) << Arms[a].name << " jumps at " << time()[i] << " s";
        }
        ASSERT_NE(first, std::string::npos) << Arms[a].name << " reaches the crossing";
        ASSERT_NE(after, std::string::npos) << Arms[a].name << " leaves the crossing";
        EXPECT_NEAR(t2[after], -HalfLane, Tol) << Arms[a].name << " leaves on its route's lane";
        EXPECT_LT(std::fabs(t[after]), Tol) << Arms[a].name;
    }
}

} // namespace
