// Autonomous traffic at a junction end to end: the program runs the example test run
// TrafficJunction (RingJunction: the Ring's Standard crossing with its side arms joined through
// it, the give-way markers of its right-of-way controller and a pedestrian crossing on link 5)
// with every cycle stored, as a new user would, and the objects are checked against the road and
// the test run:
// - South (from link 5) stands before the pedestrian crossing while the pedestrian stands 1 m
//   beside it, for the waiting time of 3 s once it is within 3 m, and drives on;
// - South and North (from link 4) stop at their give-way lines while MainB comes on the main
//   road with less than their crossing time gap, enter only after it has left their lane and go
//   in the gap before MainC, which is far above their crossing time gap.
#include "road/core/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/RoadGiveWay_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double Standstill = 0.01; // the behaviour file's Long.StandstillVel [m/s]
constexpr double Front = 2.25;      // the Car template: centre of mass (sRoad point) to the front [m]
constexpr double MainSpeed = 10;    // the main road's cars, 36 km/h [m/s]
constexpr double CrossingGap = 3.25; // the crossing time gap of the middle driver (2.5 .. 4 s) [s]
constexpr double WaitingTime = 3;   // the behaviour's default pedestrian waiting time [s]
constexpr int CrossingMarker = 532; // the pedestrian crossing on link 5
// How far the follow model's stop at a line may end beyond it (the stop line is reported at
// least 1 mm ahead) [m].
constexpr double Overshoot = 0.01;

const ExampleRun &trafficJunction()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficjunction", "TrafficJunction");
    return r;
}

// The road: the marker positions and the give-way line of a side arm's path through the crossing.
struct JunctionRoad {
    tRoadInst *road = nullptr;
    JunctionRoad()
    {
        road = RoadNew();
        const fs::path f = fs::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/RingJunction";
        if (RoadReadInfoFile(road, f.c_str()) != 0) {
            RoadDelete(road);
            road = nullptr;
        }
    }
    ~JunctionRoad()
    {
        if (road != nullptr) RoadDelete(road);
    }
    JunctionRoad(const JunctionRoad &) = delete;
    JunctionRoad &operator=(const JunctionRoad &) = delete;
    // The marker's place (x, y), false when there is none.
    bool at(int marker, double xy[2]) const
    {
        tRoadMarkerInfo m{};
        if (road == nullptr || RoadGetMarkerByMarkerObjId(road, marker, &m) != 0) return false;
        xy[0] = m.x, xy[1] = m.y;
        return true;
    }
    // The stop marker whose give-way path is path, -1 none.
    int giveWayLine(int path) const { return roadTestGiveWayLine(road, path); }
};

class TrafficJunctionTest : public CleanExampleRunFixture<trafficJunction, 29000u> {
  protected:
    const std::vector<double> &q(const std::string &obj, const char *what) const
    {
        return col("Traffic." + obj + "." + what);
    }
    // The front's distance along the object's path list from the list's start (path s of the
    // first path at the start plus the distance travelled since plus the front).
    double front(const std::string &obj, size_t i) const
    {
        return q(obj, "sRoad")[0] + q(obj, "Distance")[i] - q(obj, "Distance")[0] + Front;
    }
    // The first record from i0 on where the object stands, and the first after it where it
    // moves again; npos when not found.
    size_t firstStand(const std::string &obj, size_t i0) const
    {
        const std::vector<double> &v = q(obj, "LongVel");
        for (size_t i = i0; i < v.size(); i++)
            if (v[i] < Standstill) return i;
        return std::string::npos;
    }
    // Moving: at least vMove for 20 cycles on end (the speed shows a one-cycle blip as the
    // object comes to rest).
    size_t firstMove(const std::string &obj, size_t i0, double vMove = Standstill) const
    {
        const std::vector<double> &v = q(obj, "LongVel");
        for (size_t i = i0, run = 0; i < v.size(); i++) {
            run = v[i] >= vMove ? run + 1 : 0;
            if (run == 20) return i - 19;
        }
        return std::string::npos;
    }
    JunctionRoad road;
};

TEST_F(TrafficJunctionTest, SouthWaitsForThePedestrianBesideTheCrossingForTheWaitingTime)
{
    double xy[2];
    ASSERT_TRUE(road.at(CrossingMarker, xy));
    // link 5 runs north from y = -60 along path 289, whose path s is the line's
    const double line = xy[1] + 60;
    const size_t stand = firstStand("South", 1);
    ASSERT_NE(stand, std::string::npos);
    EXPECT_LE(front("South", stand), line + Overshoot);
    EXPECT_GT(front("South", stand), line - 0.5) << "stops at the crossing";
    const size_t go = firstMove("South", stand);
    ASSERT_NE(go, std::string::npos);
    // the pedestrian's time runs from when the front comes within 3 m of the crossing
    size_t near = 0;
    while (near < stand && front("South", near) < line - 3) near++;
    // (the follow model then needs some hundredths of a second to pass the standstill speed)
    const double held = time()[go] - time()[near];
    EXPECT_GE(held, WaitingTime - 0.01) << "from " << time()[near] << " s to " << time()[go] << " s";
    EXPECT_LT(held, WaitingTime + 0.15) << "from " << time()[near] << " s to " << time()[go] << " s";
    // the pedestrian stood all the time
    for (double v : q("Ped", "LongVel")) EXPECT_EQ(v, 0);
}

TEST_F(TrafficJunctionTest, SideArmsStopAtTheirGiveWayLinesAndGoInTheGapAfterMainB)
{
    struct Arm {
        const char *name;
        int path;       // the give-way path across the crossing
        double start;   // where the path list's first path begins, along the arm's travel (y) [m]
        double dir;     // +1 north, -1 south
        double laneX;   // the lane's middle [m]
    } arms[] = {{"South", 58, -60, 1, 1.75}, {"North", 50, 60, -1, -1.75}};
    for (const Arm &a : arms) {
        const int marker = road.giveWayLine(a.path);
        ASSERT_GE(marker, 0) << a.name;
        double xy[2];
        ASSERT_TRUE(road.at(marker, xy));
        const double line = (xy[1] - a.start) * a.dir; // along the path list
        // the stand at the give-way line: the last one before the crossing
        size_t stand = std::string::npos;
        for (size_t i = 1; i < time().size(); i++)
            if (q(a.name, "LongVel")[i] < Standstill && front(a.name, i) > line - 1 && front(a.name, i) <= line + Overshoot) {
                stand = i;
                break;
            }
        ASSERT_NE(stand, std::string::npos) << a.name << " stops at its give-way line";
        // moving off (the last centimetres of the stop creep about the standstill speed)
        const size_t go = firstMove(a.name, stand, 0.1);
        ASSERT_NE(go, std::string::npos);
        // MainB (x = -10 at 14 s, 10 m/s eastwards) reaches the side car's lane at tB: the gap
        // refused at the line is below the crossing time gap plus the time to get across from
        // standstill (its 4.5 m and about 10 m to the end of the main road's lane at 2 m/s^2)
        const double tB = 14 + (a.laneX + 10) / MainSpeed; // MainB's centre at the lane's middle
        EXPECT_LT(tB - time()[stand], CrossingGap + std::sqrt(2 * 14.5 / 2)) << a.name;
        // it goes only once MainB's rear has left the lane
        const double tClear = tB + (1.75 + Front) / MainSpeed;
        EXPECT_GT(time()[go], tClear - 0.3) << a.name;
        // and in the gap before MainC (x = -10 at 30 s): far above the crossing time gap
        const double tC = 30 + (a.laneX + 10) / MainSpeed;
        EXPECT_GT(tC - time()[go], CrossingGap + std::sqrt(2 * 14.5 / 2)) << a.name;
        EXPECT_GT(tC - time()[go], tB - time()[stand]) << a.name;
        // it then drives across
        EXPECT_GT(front(a.name, time().size() - 1), line + 20) << a.name;
    }
}

} // namespace
