// Ground truth end to end at the crossing: the program runs the example test run
// GroundTruthCrossing (the sensor car on Ring's south link towards the crossing, a tractor and a
// car ahead at its speed with fixed lateral offsets) with every cycle stored: the crossing and its
// links are roots, and the car half behind the tractor has the visible share its angles give.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

const ExampleRun &gtCrossing()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-gtcross", "GroundTruthCrossing");
    return r;
}

const std::string G = "Sensor.GroundTruth.Vhcl.GT.";
constexpr int nObjSlots = 4, nRootSlots = 4;
constexpr int LaneDriving = 0; // the lane type of a driving lane
constexpr int OncomingLane = 198, DrivenLane = 206, OuterLane = 214;
constexpr int RootJunction = 0, RootLink = 1;
constexpr int Crossing = 314, SouthLink = 180;
constexpr int CrossingLinks[] = {0, 180, 240, 265};
// Boxes of the templates Tractor and Car (length, width) [m]; a traffic box starts at its
// reference point and runs forward, centred across.
constexpr double TruckL = 6, TruckW = 2.5, CarL = 4.5, CarW = 1.8;

class GTCrossingTest : public CleanExampleRunFixture<gtCrossing, 2000u> {
  protected:
    bool computed(size_t i) const
    {
        return col(G + "TimeStamp")[i] > 0 && std::fabs(col(G + "TimeStamp")[i] - time()[i]) < 1e-9;
    }
    // The slot of object id in the traffic object list at row i, -1 when not among the stored.
    int slotOf(size_t i, double id) const
    {
        const int n = static_cast<int>(col(G + "nTrafficObjects")[i]);
        for (int k = 0; k < n && k < nObjSlots; k++)
            if (col(G + "TrafficObject." + std::to_string(k) + ".ObjID")[i] == id) return k;
        return -1;
    }
};

// The azimuth interval [min, max] of a box aligned with the sensor's x axis, its rear centre at
// (x, y) in the sensor frame: the extremes over its four corners.
void azimuths(double x, double y, double l, double w, double &lo, double &hi)
{
    lo = 1e9, hi = -1e9;
    for (double cx : {x, x + l})
        for (double cy : {y - w / 2, y + w / 2}) {
            const double a = std::atan2(cy, cx);
            lo = std::min(lo, a), hi = std::max(hi, a);
        }
}

TEST_F(GTCrossingTest, TheCarHalfBehindTheTruckShowsTheShareItsAnglesLeave)
{
    const auto &t = time();
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (!computed(i) || t[i] < 0.5 || t[i] > 7) continue; // on the link's straight
        const int kt = slotOf(i, col("Traffic.Truck.ObjId")[i]);
        const int kc = slotOf(i, col("Traffic.Car.ObjId")[i]);
        ASSERT_GE(kt, 0) << t[i];
        ASSERT_GE(kc, 0) << t[i];
        const std::string T = G + "TrafficObject." + std::to_string(kt) + ".";
        const std::string C = G + "TrafficObject." + std::to_string(kc) + ".";
        double tLo, tHi, cLo, cHi;
        azimuths(col(T + "RefPnt.PosFrS.x")[i], col(T + "RefPnt.PosFrS.y")[i], TruckL, TruckW,
                 tLo, tHi);
        azimuths(col(C + "RefPnt.PosFrS.x")[i], col(C + "RefPnt.PosFrS.y")[i], CarL, CarW, cLo,
                 cHi);
        // the taller, nearer truck spans the car's elevations: only azimuths count
        const double hidden = std::max(0.0, std::min(cHi, tHi) - std::max(cLo, tLo));
        const double expected = 100 * (1 - hidden / (cHi - cLo));
        EXPECT_NEAR(col(C + "PercentageVisible")[i], expected, 1.0) << t[i]; // boxes aligned within the driver's yaw
        EXPECT_NEAR(expected, 50, 10) << "about half hidden at " << t[i];
        EXPECT_EQ(col(C + "IsVisible")[i], 1) << t[i];
        EXPECT_EQ(col(T + "PercentageVisible")[i], 100) << t[i];
        n++;
    }
    EXPECT_GT(n, 100);
}

// The lane list stores no ego flag per slot; on the south link's straight it holds the lane the
// route drives (206, the inner right lane of link 180) and its two neighbours, the oncoming lane
// (198) and the outer right lane (214), all of them driving lanes.
TEST_F(GTCrossingTest, TheDrivenLaneAndItsNeighboursAreListed)
{
    const auto &t = time();
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (!computed(i) || t[i] < 0.5 || t[i] > 7) continue;
        const int nLanes = static_cast<int>(col(G + "nLanes")[i]);
        ASSERT_EQ(nLanes, 3) << t[i];
        std::vector<int> ids;
        for (int k = 0; k < nLanes; k++) {
            const std::string L = G + "Lane." + std::to_string(k) + ".";
            ids.push_back(static_cast<int>(col(L + "ObjID")[i]));
            EXPECT_EQ(col(L + "Type")[i], LaneDriving) << t[i];
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int>{OncomingLane, DrivenLane, OuterLane})) << t[i];
        n++;
    }
    EXPECT_GT(n, 100);
}

// The crossing (junction 314) joins the driven south link (180), the east link (0) and the two
// short links (240, 265): once the lines ahead reach into it, it is a root of type junction and
// the links listed with it are its own, the driven link always among them; near it all four.
TEST_F(GTCrossingTest, TheCrossingAndItsLinksAreRootsAhead)
{
    const auto &t = time();
    int nCrossing = 0, nAll = 0;
    double firstT = -1;
    for (size_t i = 0; i < t.size(); i++) {
        if (!computed(i)) continue;
        const int nRoots = static_cast<int>(col(G + "nRoots")[i]);
        bool crossing = false, south = false;
        for (int k = 0; k < nRoots && k < nRootSlots; k++)
            crossing |= col(G + "Root." + std::to_string(k) + ".ObjID")[i] == Crossing;
        if (!crossing) {
            EXPECT_EQ(nRoots, 1) << "the driven link alone before it, at " << t[i];
            EXPECT_EQ(col(G + "Root.0.ObjID")[i], SouthLink) << t[i];
            continue;
        }
        for (int k = 0; k < nRoots && k < nRootSlots; k++) {
            const std::string R = G + "Root." + std::to_string(k) + ".";
            const int id = static_cast<int>(col(R + "ObjID")[i]);
            const int type = static_cast<int>(col(R + "Type")[i]);
            if (id == Crossing) {
                EXPECT_EQ(type, RootJunction) << t[i];
                continue;
            }
            EXPECT_EQ(type, RootLink) << id << " at " << t[i];
            EXPECT_TRUE(std::find(std::begin(CrossingLinks), std::end(CrossingLinks), id) !=
                        std::end(CrossingLinks))
                << id << " at " << t[i];
            south |= id == SouthLink;
        }
        EXPECT_TRUE(south) << "the driven link with it at " << t[i];
        EXPECT_LE(nRoots, 5) << "the crossing and its four links at most, at " << t[i];
        nAll += nRoots == 5;
        nCrossing++;
        if (firstT < 0) firstT = t[i];
    }
    EXPECT_GT(nCrossing, 100) << "the crossing ahead";
    EXPECT_GT(nAll, 0) << "all four links near the crossing";
    EXPECT_GT(firstT, 10) << "not before its lines come within the range";
}

} // namespace
