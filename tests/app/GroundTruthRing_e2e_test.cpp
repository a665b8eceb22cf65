// Ground truth end to end: the program runs the example test run GroundTruthRing (the sensor car
// MidSizeCarSensorsGT behind traffic on RingObjects, its ground-truth sensor on a worker) with
// every cycle stored, as a new user runs it: the car ahead is the relevant target at the object
// sensor's distance, the markings come with the road's widths, the links are roots, the sign
// comes with its limit, the light with its controller's state; inline lists the same.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const ExampleRun &gtRing()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-gtring", "GroundTruthRing");
    return r;
}
// The same run with the sensor computed on the simulation thread.
const ExampleRun &gtRingInline()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-gtring2", "GroundTruthRing",
        replaceInProjectFile("Data/Vehicle/MidSizeCarSensorsGT", "Sensor.10.Parallelization = 1",
                             "Sensor.10.Parallelization = 0"));
    return r;
}

const std::string G = "Sensor.GroundTruth.Vhcl.GT.";
constexpr int nLineSlots = 20;
// Line classes of the road's markings by their line types (1 solid, 2 broken, 3 the lane line)
// and the widths the road gives them [m].
constexpr int SolidClass = 4, BrokenClass = 5, LaneLineClass = 6;
constexpr double EdgeWidth = 0.15, InnerWidth = 0.12;
constexpr int RootJunction = 0, RootLink = 1;

class GTRingTest : public CleanExampleRunFixture<gtRing, 2000u> {
  protected:
    // Rows at which the sensor's output was computed in that very cycle.
    bool computed(size_t i) const
    {
        return col(G + "TimeStamp")[i] > 0 && std::fabs(col(G + "TimeStamp")[i] - time()[i]) < 1e-9;
    }
};

TEST_F(GTRingTest, TheCarAheadIsTheRelevantTargetAtTheObjectSensorsDistance)
{
    const auto &t = time();
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (!computed(i) || t[i] < 0.1) continue;
        n++;
        ASSERT_EQ(col(G + "TrafficObject.RelevantTarget.ObjID")[i], col("Traffic.Lead.ObjId")[i])
            << t[i];
        // the object sensor sits at the same place, computing at the same 40 ms
        EXPECT_NEAR(col(G + "TrafficObject.RelevantTarget.RefPnt.dist")[i],
                    col("Sensor.Object.Vhcl.Front.relvTgt.RefPnt.ds_p")[i], 1e-3)
            << t[i];
        EXPECT_EQ(col(G + "TrafficObject.RelevantTarget.PercentageVisible")[i], 100) << t[i];
    }
    EXPECT_GT(n, 500);
    // On the first straight the gap closes at the difference of the speeds (the lead 45 km/h).
    size_t a = 0, b = 0;
    double vSum = 0;
    int nv = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] < 1 || t[i] > 6) continue;
        if (a == 0 && computed(i)) a = i;
        if (computed(i)) b = i;
        vSum += col("Vhcl.v")[i];
        nv++;
    }
    ASSERT_GT(b, a);
    const double rate = (col(G + "TrafficObject.RelevantTarget.RefPnt.dist")[b] -
                         col(G + "TrafficObject.RelevantTarget.RefPnt.dist")[a]) /
                        (t[b] - t[a]);
    EXPECT_NEAR(rate, -(vSum / nv - 45 / 3.6), 0.05);
}

TEST_F(GTRingTest, MarkingsWithTheRoadsWidthsAndTheLinksAsRoots)
{
    const auto &t = time();
    int nBroken = 0, nLaneLine = 0, nSolid = 0, nCycles = 0, nUnpainted = 0;
    bool link = false;
    for (size_t i = 0; i < t.size(); i++) {
        if (!computed(i) || t[i] < 0.1) continue;
        nCycles++;
        const int nLines = static_cast<int>(col(G + "nLines")[i]);
        ASSERT_GT(nLines, 0) << t[i];
        bool broken = false;
        for (int k = 0; k < nLines && k < nLineSlots; k++) {
            const std::string L = G + "Line." + std::to_string(k) + ".";
            const int cls = static_cast<int>(col(L + "Type")[i]);
            const double w = col(L + "Width")[i];
            EXPECT_GT(col(L + "ObjID")[i], 0) << t[i];
            if (cls == SolidClass) {
                EXPECT_NEAR(w, EdgeWidth, 1e-6) << t[i];
                nSolid++;
            } else if (cls == BrokenClass) {
                EXPECT_NEAR(w, InnerWidth, 1e-6) << t[i];
                nBroken++;
                broken = true;
            } else if (cls == LaneLineClass) {
                EXPECT_NEAR(w, InnerWidth, 1e-6) << t[i];
                nLaneLine++;
            } else if (cls >= 0 && cls <= 3) {
                // centre line, lane and road boundary, path: no paint, no width
                EXPECT_EQ(w, 0) << "line class " << cls << " at " << t[i];
                nUnpainted++;
            }
        }
        EXPECT_TRUE(broken || nLines > nLineSlots) << "the broken centre line ahead at " << t[i];
        const int nRoots = static_cast<int>(col(G + "nRoots")[i]);
        EXPECT_GE(nRoots, 1) << t[i];
        for (int k = 0; k < nRoots && k < 4; k++) {
            const int type = static_cast<int>(col(G + "Root." + std::to_string(k) + ".Type")[i]);
            EXPECT_TRUE(type == RootLink || type == RootJunction) << t[i];
            link |= type == RootLink;
        }
    }
    EXPECT_GT(nBroken, nCycles / 2);
    EXPECT_GT(nLaneLine, 0);
    EXPECT_GT(nSolid, 0);
    EXPECT_GT(nUnpainted, 0);
    EXPECT_TRUE(link);
}

TEST_F(GTRingTest, TheSignWithItsLimitAndTheLightWithItsControllersState)
{
    const auto &t = time();
    int nSign = 0, nLight = 0, nPole = 0;
    double lastDist = 1e9;
    for (size_t i = 0; i < t.size(); i++) {
        if (!computed(i)) continue;
        if (col(G + "nTrafficSigns")[i] > 0) {
            nSign++;
            EXPECT_EQ(col(G + "TrafficSign.0.Val0")[i], 50)
                << "the road's 50 km/h limit at " << t[i];
            EXPECT_EQ(col(G + "TrafficSign.0.IsInFoV")[i], 1) << t[i];
            const double d = col(G + "TrafficSign.0.RefPnt.dist")[i];
            EXPECT_GT(d, 0) << t[i];
            EXPECT_LE(d, 101) << "the range, or a plate reaching into it, at " << t[i];
            EXPECT_LT(d, lastDist) << "the car drives towards it at " << t[i];
            lastDist = d;
            nPole += col(G + "nMounts")[i] >= 1;
        }
        if (col(G + "nTrafficLights")[i] > 0) {
            nLight++;
            EXPECT_EQ(col(G + "TrafficLight.0.State")[i], col("TrfLight.RingLight.State")[i])
                << t[i];
        }
    }
    EXPECT_GT(nSign, 10);
    EXPECT_GT(nPole, nSign / 2) << "the sign's pole with it";
    EXPECT_GT(nLight, 10);
}

TEST_F(GTRingTest, InlineListsEqualThoseOfTheWorker)
{
    const ExampleRun &in = gtRingInline();
    ASSERT_TRUE(WIFEXITED(in.status) && WEXITSTATUS(in.status) == 0) << in.log;
    int nCols = 0;
    for (const auto &[name, c] : res->col) {
        if (name.rfind(G, 0) != 0) continue;
        nCols++;
        const std::vector<double> &other = in.result[name];
        ASSERT_EQ(other.size(), c.size()) << name;
        for (size_t i = 0; i < c.size(); i++)
            ASSERT_TRUE(c[i] == other[i] || (std::isnan(c[i]) && std::isnan(other[i])))
                << name << " at " << time()[i];
    }
    EXPECT_GT(nCols, 100);
}

} // namespace
