// Pylon detection end to end: the program runs the example test run PylonGates (the example car
// MidSizeCar off-centre through ten pylon gates on the flat test area Straight) with every cycle
// stored, and its hit log lines, its "PylonHit" notes in the result file's info and its
// PylonDetect.MaxJutOut are checked against the hits worked out by hand from the gates, the
// car's outer skin and its stored position and heading: which pylons, in which order, in which
// cycle, one note per hit, the deepest reach; the right-hand pylons are never hit.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001; // cycle time [s]

// The gates of the test run: "DrvPylon" markers on the reference line of the link Straight
// (from x = -1000 m along x), at sRef 1015, 1030, .. 1150 m, 3 m wide, centred on the line:
// gate k has its left pylon at (15 + 15 k, 1.5) and its right one at (15 + 15 k, -1.5).
constexpr int nGates = 10;
constexpr double HalfWidth = 1.5;
double gateX(int k)
{
    return 15 + 15.0 * k;
}
// The outer skin of MidSizeCar (Vehicle.OuterSkin = 0.0 0.915 0.14 4.75 -0.915 1.46): in its
// frame Fr1 from the rear end x = 0 to the front end 4.75 m, the side lines at y = +-0.915 m.
constexpr double xRear = 0, xFront = 4.75, ySide = 0.915;
// The test run starts the car 0.9 m left of the line.
constexpr double Offset = 0.9;

const ExampleRun &pylonGates()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-pylongates", "PylonGates");
    return r;
}

// A pylon at (px, py) against the outline at the car frame's position (x, y) and yaw: the depth
// the outline reaches over the pylon from the side line nearer to it (>= 0), or -1 when the
// pylon lies outside the outline.
double reach(double px, double py, double x, double y, double yaw)
{
    const double dx = px - x, dy = py - y;
    const double along = dx * std::cos(yaw) + dy * std::sin(yaw);
    const double lateral = -dx * std::sin(yaw) + dy * std::cos(yaw);
    if (along < xRear || along > xFront || std::fabs(lateral) > ySide) return -1;
    return ySide - std::fabs(lateral);
}

// A hit as the program reports it.
struct tHit {
    int gate;
    char side;
    double t, sRef, x, y;
};

// The log lines "Pylon <gate> <L|R> hit, t=<t> refObjId=<id> sRef=<s>, P=(<x>; <y>)".
std::vector<tHit> hitLines(const std::string &log, int *refObjIdOther)
{
    std::vector<tHit> hits;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("Pylon ");
        if (at == std::string::npos || line.find(" hit, ") == std::string::npos) continue;
        tHit h{};
        int ref = -1;
        if (std::sscanf(line.c_str() + at, "Pylon %d %c hit, t=%lf refObjId=%d sRef=%lf, P=(%lf; %lf)",
                        &h.gate, &h.side, &h.t, &ref, &h.sRef, &h.x, &h.y) != 7) {
            ADD_FAILURE() << "unreadable hit line: " << line;
            continue;
        }
        if (ref != 0) ++*refObjIdOther; // the link Straight, object id 0
        hits.push_back(h);
    }
    return hits;
}

class PylonGatesTest : public ExampleRunFixture<pylonGates, 11000u> {};

// The car runs straight at its offset: the left side line 0.315 m beyond the left pylons, the
// right one 0.585 m inside the right pylons, all the way through the gates.
TEST_F(PylonGatesTest, TheCarDrivesASteadyOffset)
{
    const auto &t = col("Time"), &x = col("Vhcl.Fr1.x"), &y = col("Vhcl.Fr1.y"), &yaw = col("Vhcl.Yaw");
    ASSERT_EQ(x.size(), t.size());
    ASSERT_EQ(y.size(), t.size());
    ASSERT_EQ(yaw.size(), t.size());
    double worstY = 0, worstYaw = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (x[i] + xFront < gateX(0) - 1 || x[i] > gateX(nGates - 1) + 1) continue;
        worstY = std::max(worstY, std::fabs(y[i] - Offset));
        worstYaw = std::max(worstYaw, std::fabs(yaw[i]));
    }
    EXPECT_LT(worstY, 0.005) << "the lateral position through the gates [m]";
    EXPECT_LT(worstYaw, 1e-3) << "the heading through the gates [rad]";
    EXPECT_GT(x.back(), gateX(nGates - 1)) << "the car passes the last gate";
}

// Each left pylon is hit once, in the cycle the car's front end first reaches it, gate after
// gate; the log line, the note and the cycle agree with the hand check of the stored position.
TEST_F(PylonGatesTest, LeftPylonsAreHitOnceEachWhereTheOutlineReachesThem)
{
    const auto &t = col("Time"), &x = col("Vhcl.Fr1.x"), &y = col("Vhcl.Fr1.y"), &yaw = col("Vhcl.Yaw");
    ASSERT_EQ(x.size(), t.size());
    ASSERT_EQ(y.size(), t.size());
    ASSERT_EQ(yaw.size(), t.size());

    // By hand: the first cycle each pylon lies inside the outline, and the deepest reach.
    std::vector<double> firstL(nGates, -1);
    double deepest = 0;
    int rightInside = 0;
    for (size_t i = 0; i < t.size(); i++)
        for (int k = 0; k < nGates; k++) {
            const double l = reach(gateX(k), HalfWidth, x[i], y[i], yaw[i]);
            if (l >= 0 && firstL[size_t(k)] < 0) firstL[size_t(k)] = t[i];
            deepest = std::max(deepest, l);
            rightInside += reach(gateX(k), -HalfWidth, x[i], y[i], yaw[i]) >= 0;
        }
    EXPECT_EQ(rightInside, 0) << "cycles a right pylon lay inside the outline";
    for (int k = 0; k < nGates; k++) ASSERT_GE(firstL[size_t(k)], 0) << "gate " << k << " reached";
    EXPECT_NEAR(deepest, Offset + ySide - HalfWidth, 0.005);

    int otherRef = 0;
    const std::vector<tHit> hits = hitLines(exampleRun->log, &otherRef);
    ASSERT_EQ(hits.size(), size_t(nGates)) << exampleRun->log;
    // through every gate, if over its left pylon: none missed
    EXPECT_EQ(exampleRun->log.find("missed"), std::string::npos) << exampleRun->log;
    EXPECT_EQ(otherRef, 0) << "hit lines naming another link than Straight";
    for (int k = 0; k < nGates; k++) {
        const tHit &h = hits[size_t(k)];
        EXPECT_EQ(h.gate, k);
        EXPECT_EQ(h.side, 'L') << "gate " << k;
        EXPECT_NEAR(h.t, firstL[size_t(k)], 0.5 * Dt) << "gate " << k;
        EXPECT_DOUBLE_EQ(h.sRef, 1000 + gateX(k));
        EXPECT_DOUBLE_EQ(h.x, gateX(k));
        EXPECT_DOUBLE_EQ(h.y, HalfWidth);
    }
    // The front end reaches gate k when it has come 15 m further than at gate k - 1: the hits
    // follow each other at 15 m over the speed.
    const auto &v = col("Car.v");
    for (int k = 1; k < nGates; k++) {
        const size_t i = exampleRun->result.at(hits[size_t(k)].t);
        EXPECT_NEAR(hits[size_t(k)].t - hits[size_t(k) - 1].t, 15.0 / v[i], 0.01) << "gate " << k;
    }

    // The notes in the result file's info: one per hit, in the same order, with the time of
    // the hit line and the pylon's gate, side 0 (left), line parent, sRef and position.
    tInfo *inf = InfoNew();
    ASSERT_EQ(InfoReadMem(nullptr, inf, exampleRun->result.info.c_str(), int(exampleRun->result.info.size())), 0);
    const char **fields = nullptr;
    ASSERT_EQ(InfoGetTxt(&fields, inf, "Scratchpad.PylonHit"), 0) << exampleRun->result.info;
    std::vector<std::string> names;
    for (int n = 0; fields[n]; n++) names.push_back(fields[n]);
    std::free(fields);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "side", "refObjId", "sRef", "pos_0.x", "pos_0.y"}));
    int nNotes = 0;
    for (;; nNotes++) {
        char key[64];
        std::snprintf(key, sizeof key, "Scratchpad.PylonHit.%05d", nNotes);
        const char **lines = nullptr;
        if (InfoGetTxt(&lines, inf, key) != 0) break;
        std::vector<std::string> note;
        for (int n = 0; lines[n]; n++) note.push_back(lines[n]);
        std::free(lines);
        if (nNotes >= nGates) continue;
        ASSERT_EQ(note.size(), 7u) << key;
        double stamp = -1;
        unsigned index = 99;
        double distance = 0;
        ASSERT_EQ(std::sscanf(note[0].c_str(), "%lf %lf %u", &stamp, &distance, &index), 3) << note[0];
        EXPECT_NEAR(stamp, hits[size_t(nNotes)].t, 1e-9) << key;
        EXPECT_EQ(index, unsigned(nNotes));
        EXPECT_EQ(note[1], std::to_string(nNotes)) << key;
        EXPECT_EQ(note[2], "0") << key;
        EXPECT_EQ(note[3], "0") << key;
        EXPECT_DOUBLE_EQ(std::atof(note[4].c_str()), 1000 + gateX(nNotes)) << key;
        EXPECT_DOUBLE_EQ(std::atof(note[5].c_str()), gateX(nNotes)) << key;
        EXPECT_DOUBLE_EQ(std::atof(note[6].c_str()), HalfWidth) << key;
    }
    InfoDelete(inf);
    EXPECT_EQ(nNotes, nGates) << "one note per hit";

    // The jut-out of each cycle is the hand reach while a pylon is inside, 0 elsewhere; the
    // largest is the deepest reach.
    const auto &cur = col("PylonDetect.CurJutOut"), &maxJ = col("PylonDetect.MaxJutOut");
    ASSERT_EQ(cur.size(), t.size());
    ASSERT_EQ(maxJ.size(), t.size());
    double worst = 0;
    for (size_t i = 0; i < t.size(); i++) {
        double expect = 0;
        for (int k = 0; k < nGates; k++) expect = std::max(expect, reach(gateX(k), HalfWidth, x[i], y[i], yaw[i]));
        worst = std::max(worst, std::fabs(cur[i] - expect));
    }
    EXPECT_LT(worst, 1e-6) << "CurJutOut against the hand reach (4-byte storage)";
    EXPECT_NEAR(maxJ.back(), deepest, 1e-6);
    EXPECT_NEAR(maxJ.back(), 0.315, 0.005);
}

} // namespace
