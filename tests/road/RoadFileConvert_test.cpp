// Older road files: which version steps each file version runs; a fixture of every version
// 7.0 to 13.0 (in that version's key layouts) reads to the same road and the same query results
// as its equivalent written by hand in the current layout; the range markers of version 8 become
// point markers with end markers by travel direction; route s between the measures of versions
// 11 and 12 across a junction link.
#include "road/core/RoadFileCompat.h"
#include "road/core/RoadFileCompat_Internal.h"
#include "road/core/RoadMaterial.h"
#include "road/file/RoadFileConvert.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "tests/common/SharedData_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- the chain ----

TEST(RoadFileConvertSteps, EachVersionRunsTheStepsFromItsOwnOn)
{
    const unsigned all = ROAD_CONV_70 | ROAD_CONV_80 | ROAD_CONV_90 | ROAD_CONV_110 | ROAD_CONV_130;
    struct Case {
        int Major, Minor;
        unsigned Steps;
    };
    const Case cases[] = {
        {7, 0, all},
        // A minor version skips the step of its own major version.
        {7, 1, ROAD_CONV_80 | ROAD_CONV_90 | ROAD_CONV_110 | ROAD_CONV_130},
        {8, 0, ROAD_CONV_80 | ROAD_CONV_90 | ROAD_CONV_110 | ROAD_CONV_130},
        {9, 0, ROAD_CONV_90 | ROAD_CONV_110 | ROAD_CONV_130},
        {10, 0, ROAD_CONV_110 | ROAD_CONV_130},
        {11, 0, ROAD_CONV_110 | ROAD_CONV_130},
        {12, 0, ROAD_CONV_130}, // also a file of 11.99, which the reader takes as 12.0
        {13, 0, ROAD_CONV_130},
        {14, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Major) + "." + std::to_string(c.Minor));
        EXPECT_EQ(roadFileConvertSteps(c.Major, c.Minor), c.Steps);
        // The chain runs them on a road read from such a file, and the gradient correction
        // besides when the file's library asked for it.
        tRoadInst *r = RoadNew();
        r->FileVersionMajor = c.Major, r->FileVersionMinor = c.Minor;
        r->FileFlags |= ROAD_FILE_DJGRADIENT;
        EXPECT_EQ(roadFileConvert(r), c.Steps | ROAD_CONV_DJGRAD);
        EXPECT_EQ(r->FileFlags & ROAD_FILE_DJGRADIENT, 0u);
        EXPECT_EQ(roadFileConvert(r), c.Steps); // the mark is served once
        RoadDelete(r);
    }
}

// ---- fixtures of every version ----

const char Head[] = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = QORRoad ";

// A straight link of 200 m along x with a lane either side; what the version gives is added.
std::string straight(const char *version, const std::string &rest, double zEnd = 4)
{
    char node1[64];
    snprintf(node1, sizeof node1, "Link.0.Node1 = 200 0 %g 0\n", zEnd);
    return std::string(Head) + version +
           "\nnLinks = 1\n"
           "Link.0.ID = 0\nLink.0.Node0 = 0 0 0 0\n" +
           node1 +
           "Link.0.RL.ID = 1\n"
           "Link.0.Seg.0.ID = 2\nLink.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 200 0 0 0 0 0 0 0\n"
           "Link.0.Seg.0.Curve.ID = 3\nLink.0.LaneSection.0.ID = 4\nLink.0.LaneSection.0.Start = 0\n"
           "Link.0.LaneSection.0.LaneL.0.ID = 5\nLink.0.LaneSection.0.LaneL.0 = 0 3.5 3.5 0 0 0 0\n"
           "Link.0.LaneSection.0.LaneR.0.ID = 6\nLink.0.LaneSection.0.LaneR.0 = 0 3.5 3.5 0 0 0 0\n" +
           rest + "MaxUsedObjId = 50\n";
}

// An elevation from 0 to 4 m, its end node as the layouts give it: measured from the link's start
// (versions before 9 wrote it at the link's length, up to a rounding), or from its end.
const std::string ProfileOld = "Link.0.ElevationProfile.ID = 10\nLink.0.ElevationProfile.Params = 0 0\n"
                               "Link.0.ElevationProfile:\n\t11 -1 0 0 0 0 0\n\t12 -1 199.9995 0 0 4 0\n";
const std::string ProfileNow = "Link.0.ElevationProfile.ID = 10\nLink.0.ElevationProfile.Params = 0 0\n"
                               "Link.0.ElevationProfile:\n\t11 -1 0 0 0 0 0\n\t12 -1 0 1 0 4 0\n";

std::string marker(int n, const char *type, const char *param)
{
    const std::string k = "RL.1.Marker." + std::to_string(n);
    return k + ".Type = " + type + "\n" + k + ".Param = " + param + "\n";
}

// Speed limits: 30 km/h from 10 to 20 and 50 km/h from 50 to 60 along the line, 40 km/h from 100
// to 110 against it; a stop at 180. Before 9.0 as ranges (s lonRef sEnd lonRefEnd t latRef -
// dir speed unit), from 9.0 on as points with end markers (speed -1).
const std::string MarkersOld = marker(0, "DrvSpeed", "10 0 20 0 0 0 x 1 30 kmh") +
                               marker(1, "DrvSpeed", "50 0 60 0 0 0 x 1 50 kmh") +
                               marker(2, "DrvSpeed", "100 0 110 0 0 0 x -1 40 kmh") +
                               marker(3, "DrvStop", "180 0 180 0 x 1 0");
const std::string MarkersNow = marker(0, "DrvSpeed", "10 0 1 30 kmh") + marker(1, "DrvSpeed", "20 0 1 -1 kmh") +
                               marker(2, "DrvSpeed", "50 0 1 50 kmh") + marker(3, "DrvSpeed", "60 0 1 -1 kmh") +
                               marker(4, "DrvSpeed", "100 0 -1 -1 kmh") +
                               marker(5, "DrvSpeed", "110 0 -1 40 kmh") + marker(6, "DrvStop", "180 0 1 -1 0 0");
// Files up to 11.0 wrote the stop kind 0 as 4.
const std::string MarkersStopKind4 = marker(0, "DrvSpeed", "10 0 1 30 kmh") +
                                     marker(1, "DrvSpeed", "20 0 1 -1 kmh") +
                                     marker(2, "DrvSpeed", "50 0 1 50 kmh") +
                                     marker(3, "DrvSpeed", "60 0 1 -1 kmh") +
                                     marker(4, "DrvSpeed", "100 0 -1 -1 kmh") +
                                     marker(5, "DrvSpeed", "110 0 -1 40 kmh") +
                                     marker(6, "DrvStop", "180 0 1 -1 4 0");

struct tVersionCase {
    const char *Version;
    std::string Text;
    const char *Messages = ""; // what the conversion reports
};

std::ostream &operator<<(std::ostream &o, const tVersionCase &c)
{
    return o << c.Version;
}

// The text a road writes, without the ids the reader handed out (markers and nodes made by a
// conversion get ids of their own).
std::string withoutIds(const std::string &text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find("Marker.") != std::string::npos && line.find(".ID = ") != std::string::npos) continue;
        if (line.rfind("MaxUsedObjId", 0) == 0) continue;
        if (line[0] == '\t') { // a node row: its id first
            const size_t id = line.find(' ');
            out += "\t" + (id == std::string::npos ? line : line.substr(id)) + "\n";
            continue;
        }
        out += line + "\n";
    }
    return out;
}

// A marker as the lists hand it out, with its speed limit or wind speed (m/s; a speed end
// marker's is -1 in its unit) or, for a user-defined type, whether it is in effect; by place and
// direction.
struct tMarkerSeen {
    double s;
    int dir;
    int type;
    double speed;
    bool operator==(const tMarkerSeen &o) const
    {
        return std::fabs(s - o.s) < 1e-12 && dir == o.dir && type == o.type && std::fabs(speed - o.speed) < 1e-12;
    }
};
std::ostream &operator<<(std::ostream &o, const tMarkerSeen &m)
{
    return o << "{s " << m.s << " dir " << m.dir << " type " << m.type << " speed " << m.speed << "}";
}

std::vector<tMarkerSeen> markersOf(tRoadInst *r, int line)
{
    tRoadMarkerInfo *out = nullptr;
    const int n = RoadRefLineGetAllMarkerByObjId(r, line, 0x7fffffff, &out);
    std::vector<tMarkerSeen> v;
    for (int i = 0; i < n; i++) {
        double speed = 0;
        if (out[i].typeIndex == ROAD_MARKER_DRVSPEED || out[i].typeIndex == ROAD_MARKER_ENVWIND)
            std::memcpy(&speed, out[i].params, sizeof speed);
        else if (out[i].typeIndex >= ROAD_MARKER_nBUILTIN)
            speed = out[i].active;
        v.push_back({out[i].s, out[i].dirValidity, out[i].typeIndex, speed});
    }
    free(out);
    std::sort(v.begin(), v.end(), [](const tMarkerSeen &a, const tMarkerSeen &b) {
        return a.s != b.s ? a.s < b.s : a.dir != b.dir ? a.dir < b.dir : a.type < b.type;
    });
    return v;
}

class RoadFileConvertVersion : public testing::TestWithParam<tVersionCase> {};

TEST_P(RoadFileConvertVersion, ReadsToTheRoadOfItsCurrentEquivalent)
{
    const tVersionCase &c = GetParam();
    int rc = -1;
    tRoadInst *now = readText(straight("14.0", ProfileNow + MarkersNow), &rc);
    ASSERT_EQ(rc, 0) << allMessages(now);
    tRoadInst *old = readText(c.Text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(old);
    EXPECT_EQ(allMessages(old), c.Messages);
    EXPECT_EQ(RoadIsValid(old), 1);
    // The same road: the writer gives the same text of both.
    EXPECT_EQ(withoutIds(writeText(old)), withoutIds(writeText(now)));
    // The same answers: the markers in force along the line and the heights along the link.
    const std::vector<tMarkerSeen> mo = markersOf(old, 1), mn = markersOf(now, 1);
    EXPECT_EQ(mo, mn);
    ASSERT_EQ(mn.size(), 7u);
    const tRoadLinkRec *lo = roadLinkOf(old, 0), *ln = roadLinkOf(now, 0);
    ASSERT_TRUE(lo && ln);
    for (double s : {0.0, 37.5, 100.0, 199.9, 200.0}) {
        double zo = 0, zn = 0, go = 0, gn = 0, d = 0;
        ASSERT_EQ(roadLinkCalcZ(lo, s, 1.0, &zo, &go, &d), 0) << s;
        ASSERT_EQ(roadLinkCalcZ(ln, s, 1.0, &zn, &gn, &d), 0) << s;
        EXPECT_NEAR(zo, zn, 1e-9) << s;
        EXPECT_NEAR(go, gn, 1e-9) << s;
    }
    // The ends of the elevation: 0 at the start, 4 m at the end.
    double z = 0;
    roadLinkCalcZ(lo, 200, 0, &z, nullptr, nullptr);
    EXPECT_NEAR(z, 4, 1e-9);
    // A converted road has changes to be saved; the current file none.
    EXPECT_EQ(RoadIsDirty(now), 0);
    EXPECT_NE(RoadIsDirty(old), 0);
    RoadDelete(old);
    RoadDelete(now);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOlderVersion, RoadFileConvertVersion,
    testing::Values(tVersionCase{"7.0", straight("7.0", ProfileOld + MarkersOld),
                                 "Updating File - connect junction reference lines to ARPs\n"},
                    tVersionCase{"7.1", straight("7.1", ProfileOld + MarkersOld)},
                    tVersionCase{"8.0", straight("8.0", ProfileOld + MarkersOld)},
                    tVersionCase{"9.0", straight("9.0", ProfileOld + MarkersNow)},
                    tVersionCase{"10.0", straight("10.0", ProfileNow + MarkersStopKind4)},
                    tVersionCase{"11.0", straight("11.0", ProfileNow + MarkersStopKind4)},
                    tVersionCase{"11.99", straight("11.99", ProfileNow + MarkersNow)},
                    tVersionCase{"12.0", straight("12.0", ProfileNow + MarkersNow)},
                    tVersionCase{"13.0", straight("13.0", ProfileNow + MarkersNow)}),
    [](const testing::TestParamInfo<tVersionCase> &i) {
        std::string n = std::string("v") + i.param.Version;
        for (char &ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

// Two links end to end over a Direct junction at x = 60: older files gave the junction's
// height with its centre (and no centre height in its height map); files of library 10.0 gave
// the gradients of Direct junctions the opposite sign.
std::string linkText(int n, int id, double x0, double x1)
{
    const std::string L = "Link." + std::to_string(n);
    const auto key = [&](const char *k, const std::string &v) { return L + k + " = " + v + "\n"; };
    const auto num = [](double x) {
        char b[32];
        snprintf(b, sizeof b, "%g", x);
        return std::string(b);
    };
    return key(".ID", std::to_string(id)) + key(".Node0", num(x0) + " 0 0 0") + key(".Node1", num(x1) + " 0 0 0") +
           key(".RL.ID", std::to_string(id + 1)) + key(".Seg.0.ID", std::to_string(id + 2)) +
           key(".Seg.0.Type", "Straight") + key(".Seg.0.Param", num(x1 - x0) + " 0 0 0 0 0 0 0") +
           key(".Seg.0.Curve.ID", std::to_string(id + 3)) + key(".LaneSection.0.ID", std::to_string(id + 4)) +
           key(".LaneSection.0.Start", "0") + key(".LaneSection.0.LaneL.0.ID", std::to_string(id + 5)) +
           key(".LaneSection.0.LaneL.0", "0 3.5 3.5 0 0 0 0") + key(".LaneSection.0.LaneR.0.ID", std::to_string(id + 6)) +
           key(".LaneSection.0.LaneR.0", "0 3.5 3.5 0 0 0 0");
}
std::string directJunction(const char *version, const std::string &knotAndMap, const char *libVersion = nullptr)
{
    return std::string(Head) + version + "\n" + (libVersion ? std::string("LibVersion = ") + libVersion + "\n" : "") +
           "nLinks = 2\nnJunctions = 1\n" + linkText(0, 0, 10, 60) + linkText(1, 10, 60, 100) +
           "Junction.0.ID = 100\nJunction.0.Type = Direct\n" + knotAndMap +
           "Junction.0.Arm.0.ID = 101\nJunction.0.Arm.0 = 0 0 0 0 1\nJunction.0.Arm.1.ID = 102\n"
           "Junction.0.Arm.1 = 0 0 0 10 0\nJunction.0.MainArms = 0 1\nMaxUsedObjId = 200\n";
}

struct tJuncCase {
    const char *Version;
    std::string Old, Now;
    const char *Messages;
};
std::ostream &operator<<(std::ostream &o, const tJuncCase &c)
{
    return o << c.Version;
}

class RoadFileConvertJunction : public testing::TestWithParam<tJuncCase> {};

TEST_P(RoadFileConvertJunction, ReadsToTheRoadOfItsCurrentEquivalent)
{
    const tJuncCase &c = GetParam();
    int rc = -1;
    tRoadInst *now = readText(c.Now, &rc);
    ASSERT_EQ(rc, 0) << allMessages(now);
    tRoadInst *old = readText(c.Old, &rc);
    ASSERT_EQ(rc, 0) << allMessages(old);
    EXPECT_EQ(allMessages(old), c.Messages);
    EXPECT_EQ(withoutIds(writeText(old)), withoutIds(writeText(now)));
    // The heights across both links up to the junction, on the line and beside it.
    for (int id : {0, 10})
        for (double s : {0.0, 20.0, 39.0, 40.0})
            for (double t : {-1.5, 0.0, 1.5}) {
                double zo = 0, zn = 0, go = 0, gn = 0, ho = 0, hn = 0;
                ASSERT_EQ(roadLinkCalcZ(roadLinkOf(old, id), s, t, &zo, &go, &ho), 0);
                ASSERT_EQ(roadLinkCalcZ(roadLinkOf(now, id), s, t, &zn, &gn, &hn), 0);
                EXPECT_NEAR(zo, zn, 1e-12) << id << " " << s << " " << t;
                EXPECT_NEAR(go, gn, 1e-12) << id << " " << s << " " << t;
                EXPECT_NEAR(ho, hn, 1e-12) << id << " " << s << " " << t;
            }
    // The links meet the junction at its height, 2 m.
    double z = 0;
    ASSERT_EQ(roadLinkCalcZ(roadLinkOf(old, 0), 50, 0, &z, nullptr, nullptr), 0);
    EXPECT_NEAR(z, 2, 1e-9);
    ASSERT_EQ(roadLinkCalcZ(roadLinkOf(old, 10), 0, 0, &z, nullptr, nullptr), 0);
    EXPECT_NEAR(z, 2, 1e-9);
    RoadDelete(old);
    RoadDelete(now);
}

const std::string Map14 = "Junction.0.Knot = 60 0\nJunction.0.HMSimple = 0 2 -999 0.01 -999 0 -999\n";
INSTANTIATE_TEST_SUITE_P(
    HeightsAndGradients, RoadFileConvertJunction,
    testing::Values(
        tJuncCase{"12.0", directJunction("12.0", "Junction.0.Knot = 60 0 2\nJunction.0.HMSimple = 0 -999 0.01 -999 0 -999\n"),
                  directJunction("14.0", Map14), ""},
        tJuncCase{"13.0", directJunction("13.0", "Junction.0.Knot = 60 0 2\nJunction.0.HMSimple = 0 -999 0.01 -999 0 -999\n"),
                  directJunction("14.0", Map14), ""},
        // Both arms disagree with the junction's heading as library 10.0 wrote them: the cross
        // slope changes sign.
        tJuncCase{"10.0 of library 10.0",
                  directJunction("10.0", "Junction.0.Knot = 60 0 2\nJunction.0.HMSimple = 0 -999 -0.01 -999 0 -999\n",
                                 "10.0"),
                  directJunction("14.0", Map14),
                  "Reading file created by '10.0(.1)' - changed unsuitable sign of gradients for 1 of 1 direct "
                  "junctions\n"},
        // The library's version with a comment behind it is the version.
        tJuncCase{"10.0 of library 10.0, said with a comment",
                  directJunction("10.0", "Junction.0.Knot = 60 0 2\nJunction.0.HMSimple = 0 -999 -0.01 -999 0 -999\n",
                                 "10.0 # the release of that year"),
                  directJunction("14.0", Map14),
                  "Reading file created by '10.0(.1)' - changed unsuitable sign of gradients for 1 of 1 direct "
                  "junctions\n"},
        // Written by a later library, the same file keeps its sign.
        tJuncCase{"10.0 of library 10.1",
                  directJunction("10.0", "Junction.0.Knot = 60 0 2\nJunction.0.HMSimple = 0 -999 0.01 -999 0 -999\n",
                                 "10.1"),
                  directJunction("14.0", Map14), ""}),
    [](const testing::TestParamInfo<tJuncCase> &i) { return "case" + std::to_string(i.index); });

// A slope profile of 9.0 whose nodes do not reach the link's ends held its end values from its
// first and last node; the current layout gives those as nodes at the very ends.
TEST(RoadFileConvertSlope, AProfileShortOfTheEndsReadsAsOneWithEndNodes)
{
    const std::string old = "Link.0.SlopeProfile.ID = 10\nLink.0.SlopeProfile.Params = 0 0\n"
                            "Link.0.SlopeProfile:\n\t11 -1 50 0 1 0.02 0\n\t12 -1 150 0 1 0.04 0\n";
    const std::string now = "Link.0.SlopeProfile.ID = 10\nLink.0.SlopeProfile.Params = 0 0\n"
                            "Link.0.SlopeProfile:\n\t13 -1 0 0 1 0.02 -999\n\t11 -1 50 0 1 0.02 0\n"
                            "\t12 -1 150 0 1 0.04 0\n\t14 -1 0 1 1 0.04 -999\n";
    int rc = -1;
    tRoadInst *a = readText(straight("9.0", old, 0), &rc);
    ASSERT_EQ(rc, 0) << allMessages(a);
    tRoadInst *b = readText(straight("14.0", now, 0), &rc);
    ASSERT_EQ(rc, 0) << allMessages(b);
    EXPECT_EQ(allMessages(a), "");
    EXPECT_EQ(withoutIds(writeText(a)), withoutIds(writeText(b)));
    // Flat along the line; across it the slope: 2 % up to s = 50, 4 % from s = 150 on.
    for (double s : {0.0, 25.0, 50.0, 100.0, 150.0, 175.0, 200.0}) {
        double za = 0, zb = 0, ga = 0, gb = 0, ha = 0, hb = 0;
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(a, 0), s, 2.0, &za, &ga, &ha), 0);
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(b, 0), s, 2.0, &zb, &gb, &hb), 0);
        EXPECT_NEAR(za, zb, 1e-12) << s;
        EXPECT_NEAR(ha, hb, 1e-12) << s;
    }
    double z = 0, dzdt = 0;
    roadLinkCalcZ(roadLinkOf(a, 0), 10, 2.0, &z, nullptr, &dzdt);
    EXPECT_NEAR(z, 0.04, 1e-12);
    EXPECT_NEAR(dzdt, 0.02, 1e-12);
    roadLinkCalcZ(roadLinkOf(a, 0), 190, -1.0, &z, nullptr, &dzdt);
    EXPECT_NEAR(z, -0.04, 1e-12);
    RoadDelete(a);
    RoadDelete(b);
}

// ---- range markers of version 8 ----

struct tRangeCase {
    const char *What;
    std::string Markers;             // in the layout of 8.0
    std::vector<tMarkerSeen> Expect; // the point markers read
};

class RoadFileConvertRangeMarkers : public testing::TestWithParam<tRangeCase> {};

TEST_P(RoadFileConvertRangeMarkers, BecomePointsWithEndMarkers)
{
    const tRangeCase &c = GetParam();
    int rc = -1;
    tRoadInst *r = readText(straight("8.0", c.Markers, 0), &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(markersOf(r, 1), c.Expect) << allMessages(r);
    RoadDelete(r);
}

constexpr double kmh = 1 / 3.6;
INSTANTIATE_TEST_SUITE_P(
    Version8, RoadFileConvertRangeMarkers,
    testing::Values(
        tRangeCase{"two apart along the line",
                   marker(0, "DrvSpeed", "10 0 20 0 0 0 x 1 30 kmh") + marker(1, "DrvSpeed", "50 0 60 0 0 0 x 1 50 kmh"),
                   {{10, 1, 0, 30 * kmh}, {20, 1, 0, -kmh}, {50, 1, 0, 50 * kmh}, {60, 1, 0, -kmh}}},
        tRangeCase{"two apart against the line: the ends first",
                   marker(0, "DrvSpeed", "10 0 20 0 0 0 x -1 30 kmh") +
                       marker(1, "DrvSpeed", "50 0 60 0 0 0 x -1 50 kmh"),
                   {{10, -1, 0, -kmh}, {20, -1, 0, 30 * kmh}, {50, -1, 0, -kmh}, {60, -1, 0, 50 * kmh}}},
        tRangeCase{"adjacent: no end between them",
                   marker(0, "DrvSpeed", "10 0 20 0 0 0 x 1 30 kmh") + marker(1, "DrvSpeed", "20 0 30 0 0 0 x 1 50 kmh"),
                   {{10, 1, 0, 30 * kmh}, {20, 1, 0, 50 * kmh}, {30, 1, 0, -kmh}}},
        tRangeCase{"adjacent against the line",
                   marker(0, "DrvSpeed", "10 0 20 0 0 0 x -1 30 kmh") +
                       marker(1, "DrvSpeed", "20 0 30 0 0 0 x -1 50 kmh"),
                   {{10, -1, 0, -kmh}, {20, -1, 0, 30 * kmh}, {30, -1, 0, 50 * kmh}}},
        tRangeCase{"a point stays a point without end",
                   marker(0, "DrvSpeed", "10 0 10 0 0 0 x 1 30 kmh"), {{10, 1, 0, 30 * kmh}}},
        // An old wind zone counts both ways: each direction gets its start and its end (wind 0).
        tRangeCase{"a wind zone",
                   marker(0, "Wind", "10 0 50 0 x 1 20 45 kmh"),
                   {{10, -1, ROAD_MARKER_ENVWIND, 0}, {10, 1, ROAD_MARKER_ENVWIND, 20 * kmh},
                    {50, -1, ROAD_MARKER_ENVWIND, 20 * kmh}, {50, 1, ROAD_MARKER_ENVWIND, 0}}},
        // Of two zones that overlap, against the line the first ends where the second begins;
        // along it the second begins where it begins.
        tRangeCase{"overlapping wind zones against the line",
                   marker(0, "Wind", "10 0 50 0 x 1 20 45 kmh") + marker(1, "Wind", "40 0 80 0 x 1 10 45 kmh"),
                   {{10, -1, ROAD_MARKER_ENVWIND, 0}, {10, 1, ROAD_MARKER_ENVWIND, 20 * kmh},
                    {40, -1, ROAD_MARKER_ENVWIND, 20 * kmh}, {40, 1, ROAD_MARKER_ENVWIND, 10 * kmh},
                    {80, -1, ROAD_MARKER_ENVWIND, 10 * kmh}, {80, 1, ROAD_MARKER_ENVWIND, 0}}},
        // A user-defined marker from 20 to 40 is in effect from 20 and ended at 40.
        tRangeCase{"a user-defined marker", "RMT.0 = Beacon d\n" + marker(0, "Beacon", "20 0 40 0 1.5 100 1 2"),
                   {{20, 1, ROAD_MARKER_nBUILTIN, 1}, {40, 1, ROAD_MARKER_nBUILTIN, 0}}}),
    [](const testing::TestParamInfo<tRangeCase> &i) { return "case" + std::to_string(i.index); });

// ---- route s between versions 11 and 12 ----

// West to south over the crossing on a junction link beside the crossing's centre line
// between the same arms, which is longer; a second route stays on one link.
class RoadRouteS11 : public RoadCrossingAndTTest {
  protected:
    int jl = -1, centre = -1, across = -1, alone = -1;
    double L1 = 0, Lj = 0, Lc = 0, L3 = 0;
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        // The centre line between the arms runs 4 m straight on before it turns.
        centre = roadJunctionAddRefLine(road, C, cW, cS);
        ASSERT_GE(centre, 0) << lastMsg();
        const tRoadJunctionLink rec{cW, cS, 0, 0};
        jl = RoadAddJunctionLink(road, C, &rec);
        ASSERT_GE(jl, 0) << lastMsg();
        section(jl, 0, {3.5}, {3.5});
        ASSERT_NE(RoadJunctionLinkGetRefLineObjId(road, jl), centre);
        tRoadSegment straight{};
        straight.kind = RST_Straight;
        straight.p[0] = 4;
        ASSERT_GE(RoadAddSegment(road, centre, &straight, roadRefLineGet(road, centre)->firstSeg->id), 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
        across = route({lanePath(lW, 1), lanePathOfSection(jl, 0, 1), lanePath(lS, 0)}, "Across");
        alone = route({lanePath(lE, 1)}, "Alone");
        L1 = RoadGetRefLineLength(road, roadLinkGetRefLineId(roadLinkOf(road, lW)));
        Lj = RoadGetRefLineLength(road, RoadJunctionLinkGetRefLineObjId(road, jl));
        Lc = RoadGetRefLineLength(road, centre);
        L3 = RoadGetRefLineLength(road, roadLinkGetRefLineId(roadLinkOf(road, lS)));
    }
};

TEST_F(RoadRouteS11, AJunctionLinkCountsByTheCentreLineInVersion11)
{
    ASSERT_GT(std::fabs(Lj - Lc), 0.1); // the two lines differ
    EXPECT_NEAR(RoadRouteObjGetLength(road, across), L1 + Lj + L3, 1e-9);
    // On the first link both measures agree.
    EXPECT_NEAR(RoadRouteCompatConvertS11To12(road, across, 20), 20, 1e-12);
    EXPECT_NEAR(RoadRouteCompatConvertS12To11(road, across, 20), 20, 1e-12);
    // Across the junction: the share of the centre line is the share of the junction link.
    const double old = L1 + 0.25 * Lc, now = L1 + 0.25 * Lj;
    EXPECT_NEAR(RoadRouteCompatConvertS11To12(road, across, old), now, 1e-9);
    EXPECT_NEAR(RoadRouteCompatConvertS12To11(road, across, now), old, 1e-9);
    // The end of an element is the end of the same element in the other measure.
    EXPECT_NEAR(RoadRouteCompatConvertS11To12(road, across, L1 + Lc), L1 + Lj, 1e-9);
    EXPECT_NEAR(RoadRouteCompatConvertS12To11(road, across, L1 + Lj), L1 + Lc, 1e-9);
    // Beyond the junction the difference of the two lengths stays.
    EXPECT_NEAR(RoadRouteCompatConvertS11To12(road, across, L1 + Lc + 10), L1 + Lj + 10, 1e-9);
    // A route without junction links maps s to itself.
    EXPECT_NEAR(RoadRouteCompatConvertS11To12(road, alone, 33), 33, 1e-12);
    EXPECT_NEAR(RoadRouteCompatConvertS12To11(road, alone, 33), 33, 1e-12);
}

TEST_F(RoadRouteS11, RefusesWhatLiesOffTheRoute)
{
    RoadClearMessageBuffer(road, ~0);
    EXPECT_EQ(RoadRouteCompatConvertS11To12(road, across, L1 + Lc + L3 + 1), -1);
    EXPECT_EQ(RoadRouteCompatConvertS12To11(road, across, L1 + Lj + L3 + 1), -1);
    EXPECT_EQ(allMessages(road), "");
    EXPECT_EQ(RoadRouteCompatConvertS11To12(road, across, -0.5), -1);
    EXPECT_TRUE(hasMsg("convert s on route - s must be positive")) << allMessages(road);
    RoadClearMessageBuffer(road, ~0);
    EXPECT_EQ(RoadRouteCompatConvertS12To11(road, lW, 1), -1); // a link is no route
    EXPECT_EQ(road->nMsg, 1);
}


// ---- 7.0: junction lines joined to aligned reference points ----

// A line of the crossing whose start a 7.0 file gave as a point: where the western link's right
// lane ends, heading east.
class RoadConvert70 : public RoadCrossingAndTTest {};

TEST_F(RoadConvert70, AJunctionLineStartingAtALaneEndIsJoinedToItsPoint)
{
    const int line = roadJunctionAddRefLine(road, C, cW, cS);
    ASSERT_GE(line, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadRefLine rec{};
    ASSERT_EQ(RoadGetRefLine(road, line, &rec), 0);
    rec.startRefId = -1;
    rec.start[0] = -10, rec.start[1] = -1.75, rec.start[2] = 0; // from the junction's centre
    rec.startHeading = 0;
    ASSERT_EQ(RoadSetRefLine(road, line, &rec), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(roadRefLineGet(road, line)->startRefId, -1);
    const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(roadLinkOf(road, lW)->lt, 50, nullptr);
    ASSERT_TRUE(ls && ls->nLanes[1] >= 1);
    const int arp = RoadLaneGetARP(road, ls->lanes[1][0]->objId, ROAD_ARP_END_CENTER);
    ASSERT_GE(arp, 0);
    RoadClearMessageBuffer(road, ~0);
    road70Compat(road);
    EXPECT_EQ(roadRefLineGet(road, line)->startRefId, arp);
    EXPECT_EQ(roadRefLineGet(road, line)->endRefId, cS); // its end kept its arm
    EXPECT_TRUE(hasMsg("Updating File - connect junction reference lines to ARPs"));
    // A line pointing the other way finds no point there.
    ASSERT_EQ(RoadGetRefLine(road, line, &rec), 0);
    rec.startRefId = -1;
    rec.start[0] = -10, rec.start[1] = -1.75, rec.start[2] = 0;
    rec.startHeading = 180;
    ASSERT_EQ(RoadSetRefLine(road, line, &rec), 0) << lastMsg();
    roadUpdate(road, 20);
    road70Compat(road);
    EXPECT_EQ(roadRefLineGet(road, line)->startRefId, -1);
}

// ---- connector paths of junctions into junction links ----

// Across the crossing from west to east: connector paths drawn on the crossing's line between
// the two arms, from the western link's lanes into the eastern link's, as older files had them.
class RoadConvertConPaths : public RoadCrossingAndTTest {
  protected:
    int line = -1;
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        line = roadJunctionAddRefLine(road, C, cW, cE);
        ASSERT_GE(line, 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    // A connector path from the end of one lane path to the start of another (its widths those
    // of the joined lanes).
    int conPath(int from, int fromRef, int to, int toRef)
    {
        tRoadConPath rec{0, 0, 1, -1, -1, -1, -1, fromRef, toRef, from, to, 0};
        const int id = RoadAddConPath(road, C, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    std::vector<int> juncLinksOf(int junc)
    {
        int *ids = nullptr;
        const int n = RoadGetJunctionLinkObjIds(road, junc, &ids);
        std::vector<int> v(ids, ids + (n > 0 ? n : 0));
        free(ids);
        return v;
    }
    int linesOf(int junc)
    {
        int n = 0;
        const tRoadObjEntry *e = roadGetObjEntry(road, junc);
        for (int i = 0; e && i < e->Children.Cap; i++)
            n += e->Children.Entry[i] && e->Children.Entry[i]->Type == ROAD_OT_REFLINE;
        return n;
    }
    const tRoadLaneSectionPriv *sectionOf(int jl)
    {
        const tRoadJunctionLinkPriv *r = roadJunctionLinkOf(road, jl);
        return r && r->laneTopology ? r->laneTopology->first : nullptr;
    }
};

TEST_F(RoadConvertConPaths, OnePathBecomesAJunctionLinkWhoseLanePathKeepsItsIdAndRoute)
{
    const int east = conPath(lanePath(lW, 1), RLR_Node1, lanePath(lE, 1), RLR_Node0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadPath *before = path(east);
    ASSERT_TRUE(before);
    const double start[2] = {before->posStart[0], before->posStart[1]}, end[2] = {before->posEnd[0], before->posEnd[1]};
    const double length = before->length;
    EXPECT_NEAR(start[0], -10, 1e-9);
    EXPECT_NEAR(start[1], -1.75, 1e-9);
    const int r = route({lanePath(lW, 1), east, lanePath(lE, 1)}, "East");
    const double routeLength = RoadRouteObjGetLength(road, r);
    const size_t linksBefore = juncLinksOf(C).size();
    const int lines = linesOf(C);
    RoadClearMessageBuffer(road, ~0);
    ASSERT_EQ(roadCompatConvertConPathsToJuncLinks(road), 0) << lastMsg();
    EXPECT_EQ(allMessages(road), "");
    EXPECT_EQ(junc(C)->nConPaths, 0);
    EXPECT_EQ(linesOf(C), lines); // the junction link took the connector path's line over
    // The id is a lane path now, of the one driving lane of a new junction link from west to
    // east, on side 1 (right-hand traffic) between roadside lanes.
    ASSERT_EQ(RoadGetObjectType(road, east), ROAD_OT_LANEPATH);
    const std::vector<int> links = juncLinksOf(C);
    ASSERT_EQ(links.size(), linksBefore + 1);
    const int jl = links.back();
    tRoadJunctionLink rec{};
    ASSERT_EQ(RoadGetJunctionLink(road, jl, &rec), 0);
    EXPECT_EQ(rec.startArmId, cW);
    EXPECT_EQ(rec.endArmId, cE);
    const tRoadLaneSectionPriv *ls = sectionOf(jl);
    ASSERT_TRUE(ls);
    ASSERT_EQ(ls->nLanes[1], 2);
    ASSERT_EQ(ls->nLanes[0], 1);
    EXPECT_EQ(ls->lanes[1][0]->lanePathId, east);
    EXPECT_EQ(ls->lanes[1][1]->kind, ROAD_LANE_ROADSIDE);
    EXPECT_EQ(ls->lanes[0][0]->kind, ROAD_LANE_ROADSIDE);
    EXPECT_NEAR(ls->lanes[1][0]->startWidth, 3.5, 1e-9);
    // It runs where the connector path ran, and the route through it is as long as before.
    const tRoadPath *after = path(east);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->posStart[0], start[0], 1e-6);
    EXPECT_NEAR(after->posStart[1], start[1], 1e-6);
    EXPECT_NEAR(after->posEnd[0], end[0], 1e-6);
    EXPECT_NEAR(after->posEnd[1], end[1], 1e-6);
    EXPECT_NEAR(after->length, length, 1e-6);
    EXPECT_EQ(RoadRouteIsValid(road, r), 1);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), routeLength, 1e-6);
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 3);
    EXPECT_EQ(dp->pieces[1].path->objId, east);
}

// Through the Virtual junction T from the side link into the main link northwards: both arms of
// the main link stand on it, and the junction link leaves by the side arm and enters by the
// northern one, as the connector path's junction line runs.
TEST_F(RoadConvertConPaths, APathThroughAVirtualJunctionJoinsTheArmsOfItsJunctionLine)
{
    ASSERT_GE(roadJunctionAddRefLine(road, T, tSide, tNorth), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadConPath rec{0, 60, 1, -1, -1, -1, -1, RLR_Node1, RLR_Node0, lanePath(lSide, 1), lanePath(lN, 1), 0};
    const int north = RoadAddConPath(road, T, &rec);
    ASSERT_GE(north, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const size_t before = juncLinksOf(T).size();
    RoadClearMessageBuffer(road, ~0);
    ASSERT_EQ(roadCompatConvertConPathsToJuncLinks(road), 0) << lastMsg();
    EXPECT_EQ(allMessages(road), "");
    ASSERT_EQ(RoadGetObjectType(road, north), ROAD_OT_LANEPATH);
    const std::vector<int> links = juncLinksOf(T);
    ASSERT_EQ(links.size(), before + 1);
    tRoadJunctionLink jl{};
    ASSERT_EQ(RoadGetJunctionLink(road, links.back(), &jl), 0);
    EXPECT_EQ(jl.startArmId, tSide);
    EXPECT_EQ(jl.endArmId, tNorth);
}

// A current file with a connector path through a junction that this library wrote reads back
// as that connector path; one that another writer drew on the junction's line (its row without
// this library's mark) becomes a junction link whose lane path keeps its id and its route.
TEST_F(RoadConvertConPaths, ACurrentFilesConnectorPathConvertsUnlessTheLibraryMarkedItItsOwn)
{
    const int east = conPath(lanePath(lW, 1), RLR_Node1, lanePath(lE, 1), RLR_Node0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = route({lanePath(lW, 1), east, lanePath(lE, 1)}, "East");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    const double length = RoadRouteObjGetLength(road, r);
    std::string own = writeText(road);
    const std::string row = "ConPath.0 = " + std::to_string(east) + " " + std::to_string(C) + " ";
    const size_t at = own.find(row);
    ASSERT_NE(at, std::string::npos) << own;
    const size_t end = own.find("\r\n", at);
    ASSERT_EQ(own.substr(end - 2, 2), " 1");
    std::string other = own;
    other.erase(end - 2, 2);
    for (const std::string *text : {&own, &other}) {
        const bool converts = text == &other;
        SCOPED_TRACE(converts ? "another writer's" : "the library's own");
        int rc = -1;
        tRoadInst *back = readText(*text, &rc);
        EXPECT_EQ(rc, 0) << allMessages(back);
        EXPECT_EQ(RoadGetObjectType(back, east), converts ? ROAD_OT_LANEPATH : ROAD_OT_CONPATH);
        EXPECT_EQ(roadJunctionOf(back, C)->nConPaths, converts ? 0 : 1);
        const int rb = RoadRouteGetObjIdByName(back, "East");
        EXPECT_NEAR(RoadRouteObjGetLength(back, rb), length, 1e-6);
        RoadDelete(back);
    }
}

TEST_F(RoadConvertConPaths, TwoPathsOppositeOnACommonBorderBecomeOneLinkWithALaneEachSide)
{
    const int east = conPath(lanePath(lW, 1), RLR_Node1, lanePath(lE, 1), RLR_Node0);
    const int west = conPath(lanePath(lE, 0), RLR_Node1, lanePath(lW, 0), RLR_Node0);
    ASSERT_EQ(update(), 0) << lastMsg();
    // A speed limit on the westward path, 5 m along the crossing's line.
    tRoadMarker limit{};
    limit.DrvSpeed = tRoadMarkerDrvSpeed{5, 5, 0, RLR_Node0, RLR_Node0, 0, 1, 30, const_cast<char *>("kmh"), nullptr};
    const int m = RoadAddMarker(road, west, ROAD_OT_MARKER_DRVSPEED, &limit);
    ASSERT_GE(m, 0) << lastMsg();
    limit.DrvSpeed.dirValidity = -1;
    const int onEast = RoadAddMarker(road, east, ROAD_OT_MARKER_DRVSPEED, &limit);
    ASSERT_GE(onEast, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadMarkerInfo before{};
    ASSERT_EQ(RoadGetMarkerByMarkerObjId(road, m, &before), 0);
    EXPECT_NEAR(before.x, -5, 1e-6); // 5 m from the arm at x = -10, on the crossing's line
    const size_t linksBefore = juncLinksOf(C).size();
    const int lines = linesOf(C);
    RoadClearMessageBuffer(road, ~0);
    ASSERT_EQ(roadCompatConvertConPathsToJuncLinks(road), 0) << lastMsg();
    EXPECT_EQ(allMessages(road), "");
    const std::vector<int> links = juncLinksOf(C);
    ASSERT_EQ(links.size(), linksBefore + 1);
    // The two connector paths' own lines went: the new link has a line of its own.
    EXPECT_EQ(linesOf(C), lines - 1);
    const tRoadLaneSectionPriv *ls = sectionOf(links.back());
    ASSERT_TRUE(ls);
    ASSERT_EQ(ls->nLanes[0], 2);
    ASSERT_EQ(ls->nLanes[1], 2);
    EXPECT_EQ(ls->lanes[1][0]->lanePathId, east);
    EXPECT_EQ(ls->lanes[0][0]->lanePathId, west);
    ASSERT_EQ(RoadGetObjectType(road, west), ROAD_OT_LANEPATH);
    EXPECT_NEAR(path(west)->posStart[0], 10, 1e-6);
    EXPECT_NEAR(path(west)->posStart[1], 1.75, 1e-6);
    EXPECT_NEAR(path(east)->posStart[0], -10, 1e-6);
    EXPECT_NEAR(path(east)->posStart[1], -1.75, 1e-6);
    // The limit kept its id and its place along the way west (beside its lane path now).
    tRoadMarkerInfo after{};
    ASSERT_EQ(RoadGetMarkerByMarkerObjId(road, m, &after), 0) << allMessages(road);
    EXPECT_NEAR(after.x, before.x, 1e-6);
    const tRoadMarkerPriv *mp = roadMarkerOf(roadGetObjEntry(road, m));
    ASSERT_TRUE(mp);
    EXPECT_EQ(mp->dependsOnObjId, west);
    // The new link's line runs east as the crossing's did: the directions stay. A marker on a
    // path that holds against the line (-1) is marked as holding against its path's way; one
    // with the line is not.
    EXPECT_EQ(mp->dirValidity, 1);
    EXPECT_EQ(mp->pathOpposite, 0);
    const tRoadMarkerPriv *me = roadMarkerOf(roadGetObjEntry(road, onEast));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->dependsOnObjId, east);
    EXPECT_EQ(me->dirValidity, -1);
    EXPECT_EQ(me->pathOpposite, 1);
}

// ---- 13.0: stops on the paths through junctions ----

// Stops on the lane paths of the crossing's straight junction link from west to east and on the
// western link; older files gave the stops on junction paths any direction.
class RoadConvert130 : public RoadCrossingAndTTest {};

TEST_F(RoadConvert130, AStopOnAJunctionPathTakesThePathsDirection)
{
    const tRoadJunctionLink jr{cW, cE, 0, 0};
    const int jl = RoadAddJunctionLink(road, C, &jr);
    ASSERT_GE(jl, 0) << lastMsg();
    section(jl, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int along = lanePathOfSection(jl, 0, 1), against = lanePathOfSection(jl, 0, 0), onLink = lanePath(lW, 1);
    ASSERT_EQ(path(along)->dirOnRef, 1);
    ASSERT_EQ(path(against)->dirOnRef, -1);
    const auto stop = [&](int pathId, int dir) {
        tRoadMarker rec{};
        rec.DrvStop = tRoadMarkerDrvStop{5, 0, RLR_Node0, 0, dir, 0, -1, 0, nullptr};
        const int id = RoadAddMarker(road, pathId, ROAD_OT_MARKER_DRVSTOP, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    };
    const int a = stop(along, -1), b = stop(against, 1), c = stop(onLink, -1);
    ASSERT_EQ(update(), 0) << lastMsg();
    road130Compat(road);
    const auto dirOf = [&](int id) { return roadMarkerOf(roadGetObjEntry(road, id))->dirValidity; };
    EXPECT_EQ(dirOf(a), 1);
    EXPECT_EQ(dirOf(b), -1);
    EXPECT_EQ(dirOf(c), -1); // a stop on a link keeps what it was given
}

// ---- junction entries of files before 11.0 ----

// A crossing whose western link runs 5 m into it (its arm 5 m long on the link) as files
// before 11.0 had it; the other links end at the crossing's arms 10 m out.
// A raised profile's support-point profile of its slot, with the points (offset, reference,
// value) in this order.
int raisedProfileWith(tRoadInst *road, int bump, int slot, const std::vector<tRoadSupportPoint1D> &pts)
{
    tRoadSupportPoint1DProfile pr{0};
    const int p = RoadAddSupportPoint1DProfile(road, bump, slot, &pr);
    EXPECT_GE(p, 0);
    for (const tRoadSupportPoint1D &pt : pts) EXPECT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0);
    return p;
}

tRoadSupportPoint1D sp(double offset, int lonRef, double value, double gradient = ROAD_UNSET_VALUE)
{
    return {offset, lonRef, value, gradient, 0, 0, ROAD_SP1D_LINEAR};
}

bool logged(const tRoadInst *road, const std::string &text)
{
    for (int i = 0; i < road->nMsg; i++)
        if (text == road->Msg[i].Text) return true;
    return false;
}

class RoadConvertJunctionEntries : public RoadJuncTest {
  protected:
    int C = -1, lW = -1, lE = -1, lS = -1, lN = -1, cW = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        road->Mode |= ROAD_MODE_PEND110; // as while such a file is read: arms may reach into links
        lW = link(-60, 0, -5, 0), lE = link(10, 0, 60, 0);
        lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
        C = junction(RJT_Simple, 0, 0);
        cW = arm(C, 5);
        const int cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        road->FileVersionMajor = 10, road->FileVersionMinor = 0;
    }
    double lengthOf(int linkId) { return roadLinkGetLength(roadLinkOf(road, linkId)); }
    int linesOf(int junc)
    {
        int n = 0;
        const tRoadObjEntry *e = roadGetObjEntry(road, junc);
        for (int i = 0; e && i < e->Children.Cap; i++)
            n += e->Children.Entry[i] && e->Children.Entry[i]->Type == ROAD_OT_REFLINE;
        return n;
    }
};

TEST_F(RoadConvertJunctionEntries, ALinkIntoItsJunctionEndsWhereTheJunctionBegins)
{
    ASSERT_NEAR(lengthOf(lW), 55, 1e-9);
    ASSERT_NEAR(roadLinkOf(road, lW)->node[1].s, 50, 1e-9);
    const int lines = linesOf(C);
    const int links = RoadGetLinkCount(road);
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    EXPECT_NEAR(lengthOf(lW), 50, 1e-9);
    EXPECT_NEAR(roadLinkOf(road, lW)->node[1].s, 50, 1e-9);
    EXPECT_EQ(armRec(cW)->lengthOnLink, 0);
    EXPECT_EQ(RoadGetLinkCount(road), links); // the cut-off part is gone
    EXPECT_EQ(linesOf(C), lines);              // nothing stood on it: no new junction line
    // The link's end lies where the junction began.
    double xy[2], dir[2];
    ASSERT_EQ(roadLinkCalcXY(roadLinkOf(road, lW), 50, 0, xy, dir), 0);
    EXPECT_NEAR(xy[0], -10, 1e-9);
    EXPECT_NEAR(xy[1], 0, 1e-9);
}

TEST_F(RoadConvertJunctionEntries, AMarkerBeyondTheEntryStaysJustInsideTheLink)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    tRoadMarker rec{};
    rec.DrvSpeed = tRoadMarkerDrvSpeed{52, 52, 0, RLR_Node0, RLR_Node0, 0, 1, 30, const_cast<char *>("kmh"), nullptr};
    const int m = RoadAddMarker(road, line, ROAD_OT_MARKER_DRVSPEED, &rec);
    ASSERT_GE(m, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    tRoadMarkerInfo info{};
    ASSERT_EQ(RoadGetMarkerByMarkerObjId(road, m, &info), 0);
    EXPECT_NEAR(info.s, 50 - 1e-5, 1e-9);
}

TEST_F(RoadConvertJunctionEntries, RoadsideObjectsBeyondTheEntryMoveOntoAJunctionLineInPlace)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    tRoadSensorObj rec{};
    tRoadSOGeometry &g = rec.Geometry;
    g.s0 = g.s1 = 53, g.t = 1.0, g.latRef = 100;
    g.lonRef0 = g.lonRef1 = RLR_Node0;
    g.scale[0] = g.scale[1] = g.scale[2] = 1;
    g.fname = const_cast<char *>("bollard.obj");
    const int obj = RoadAddSensorObject(road, line, ROAD_OT_GEOMETRY, &rec);
    ASSERT_GE(obj, 0) << lastMsg();
    // A sign plate beside it, turned 30 degrees from the line.
    tRoadSensorObj plate{};
    tRoadSOSignPlate &sp = plate.SignPlate;
    sp.s = 54, sp.t = -2, sp.heading = 30, sp.lonRef = RLR_Node0, sp.latRef = 100;
    ASSERT_GE(RoadAddSensorObject(road, line, ROAD_OT_SIGNPLATE, &plate), 0) << lastMsg();
    // A speed bump (a beam) across the road beyond it.
    tRoadBump beam{};
    beam.Beam = tRoadBumpBeam{52, 0, RLR_Node0, 100, 90, 0.1, 0.5, 0.3, 0.4, 0.3, 0, nullptr, 0};
    ASSERT_GE(RoadAddBump(road, line, ROAD_OT_BUMP0, &beam), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const int lines = linesOf(C);
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    EXPECT_NEAR(lengthOf(lW), 50, 1e-9);
    ASSERT_EQ(linesOf(C), lines + 1);
    // It went with the cut-off part and was made anew on the junction's new line, at the same
    // place: x = -60 + 53, y = 1.
    int found = -1, n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_GEOMETRY) found = id, n++;
    ASSERT_EQ(n, 1);
    const tRoadObjEntry *parent = roadGetObjEntry(road, found)->Parent;
    ASSERT_TRUE(parent && parent->Type == ROAD_OT_REFLINE && parent->Parent && parent->Parent->Id == C);
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, found, &got), 0);
    EXPECT_EQ(got.Geometry.latRef, 100);
    RoadFreeObjectContent(road, ROAD_OT_GEOMETRY, &got);
    tRoadSensorObjListEntry *list = nullptr;
    ASSERT_EQ(RoadGetSensorObjectList(road, found, 0, &list), 1);
    EXPECT_NEAR(list[0].xyz[0], -7, 1e-6);
    EXPECT_NEAR(list[0].xyz[1], 1, 1e-6);
    free(list[0].name1), free(list[0].name2);
    free(list);
    // The plate too, at x = -6, y = -2, still turned 30 degrees from east.
    int plateId = -1;
    id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_SIGNPLATE) plateId = id;
    ASSERT_GE(plateId, 0);
    tRoadSensorObj moved{};
    ASSERT_EQ(RoadGetSensorObject(road, plateId, &moved), 0);
    EXPECT_EQ(moved.SignPlate.latRef, 100);
    EXPECT_NEAR(moved.SignPlate.heading, 30, 1e-6); // the new line runs east as the old one
    const double st[2] = {moved.SignPlate.s, moved.SignPlate.t};
    double xyz[3], d[2], nrm[3];
    ASSERT_EQ(roadRefLineObjectEvalST(road, roadGetObjEntry(road, roadGetObjEntry(road, plateId)->Parent->Id), st,
                                      xyz, d, nrm), 0);
    EXPECT_NEAR(xyz[0], -6, 1e-6);
    EXPECT_NEAR(xyz[1], -2, 1e-6);
    RoadFreeObjectContent(road, ROAD_OT_SIGNPLATE, &moved);
    // The beam as well, at x = -8 on the line.
    int beamId = -1;
    id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_BUMP0) beamId = id;
    ASSERT_GE(beamId, 0);
    tRoadBump b{};
    ASSERT_EQ(RoadGetBump(road, beamId, &b), 0);
    const double bst[2] = {b.Beam.s, b.Beam.t};
    ASSERT_EQ(roadRefLineObjectEvalST(road, roadGetObjEntry(road, roadGetObjEntry(road, beamId)->Parent->Id), bst,
                                      xyz, d, nrm), 0);
    EXPECT_NEAR(xyz[0], -8, 1e-6);
    EXPECT_NEAR(xyz[1], 0, 1e-6);
    EXPECT_NEAR(b.Beam.angle, 90, 1e-6);
    RoadFreeObjectContent(road, ROAD_OT_BUMP0, &b);
}

// An island beyond the entry (a closed outline of 2 m by 1 m from s 51, t 0.5) moves onto the
// junction's new line where it stood, with the line as its lateral reference, its profiles
// point by point and its materials.
TEST_F(RoadConvertJunctionEntries, AnIslandBeyondTheEntryMovesOntoAJunctionLineWithItsProfiles)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    static double outline[8] = {0, 0, 2, 0, 2, 1, 0, 1};
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{51, 51, 0.5, RLR_Node0, RLR_Node0, 100, 0, 1, 0.05, 0, 0, 0.05, 0.05,
                                             nullptr, 4, 2, outline};
    const int island = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(island, 0) << lastMsg();
    const double values[3] = {0.3, 0.2, 0.15};
    for (int slot = 0; slot < 3; slot++)
        raisedProfileWith(road, island, slot, {sp(0, RLR_Node0, values[slot]), sp(0, RLR_Node1, values[slot])});
    tRoadMaterial mat{};
    mat.name = const_cast<char *>("0.5,0.4,0.3");
    ASSERT_EQ(RoadObjectSetMaterial(road, island, 1, &mat), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    int moved = -1, n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_BUMP_RAISEDPROFILE) moved = id, n++;
    ASSERT_EQ(n, 1);
    const tRoadObjEntry *parent = roadGetObjEntry(road, moved)->Parent;
    ASSERT_TRUE(parent && parent->Type == ROAD_OT_REFLINE && parent->Parent && parent->Parent->Id == C);
    tRoadBump got{};
    ASSERT_EQ(RoadGetBump(road, moved, &got), 0);
    const tRoadBumpRaisedProfile &g = got.RaisedProfile;
    EXPECT_EQ(g.latRef, 100);
    EXPECT_EQ(g.mode, 2);
    EXPECT_NEAR(g.zOffset, 0.05, 1e-12);
    ASSERT_EQ(g.nPoints, 4);
    // Every outline point where it stood: x = -60 + 51 + ds, y = 0.5 + dt.
    for (int i = 0; i < 4; i++) {
        const double st[2] = {g.s0 + g.points[2 * i], g.t + g.points[2 * i + 1]};
        double xyz[3], d[2], nrm[3];
        ASSERT_EQ(roadRefLineObjectEvalST(road, roadGetObjEntry(road, parent->Id), st, xyz, d, nrm), 0);
        EXPECT_NEAR(xyz[0], -9 + outline[2 * i], 1e-6) << i;
        EXPECT_NEAR(xyz[1], 0.5 + outline[2 * i + 1], 1e-6) << i;
    }
    RoadFreeObjectContent(road, ROAD_OT_BUMP_RAISEDPROFILE, &got);
    for (int slot = 0; slot < 3; slot++) {
        const int p = RoadBumpGetSupportPoint1DProfile(road, moved, slot);
        int *ids = nullptr;
        ASSERT_EQ(RoadSupportPoint1DProfileGetPointObjIds(road, p, &ids), 2) << slot;
        for (int k = 0; k < 2; k++) {
            tRoadSupportPoint1D pt{};
            ASSERT_EQ(RoadGetSupportPoint1D(road, ids[k], &pt, nullptr), 0);
            EXPECT_EQ(pt.value, values[slot]);
            EXPECT_EQ(pt.lonRef, k == 0 ? RLR_Node0 : RLR_Node1);
        }
        free(ids);
    }
    tRoadMaterial m{};
    ASSERT_EQ(RoadObjectGetMaterial(road, moved, 1, &m), 0);
    EXPECT_STREQ(m.name, "0.5,0.4,0.3");
    free(m.name);
    EXPECT_TRUE(roadObjectIsValid(roadGetObjEntry(road, moved))) << lastMsg();
}

// A pole beyond the entry (s 52, 4 m right of the line) with a sign 2.5 m up moves onto the
// junction's new line where it stood, x = -60 + 52, y = -4, with its sign hung on it again.
TEST_F(RoadConvertJunctionEntries, AMountBeyondTheEntryMovesOntoAJunctionLineWithItsSign)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    tRoadSensorObj mr{};
    mr.Mount = tRoadSOMount{52, -4, 0, 3, 0, 0, 0, RLR_Node0, 100, ROAD_MOUNT_POLE1};
    const int mount = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &mr);
    ASSERT_GE(mount, 0) << lastMsg();
    tRoadSensorObj sr{};
    tRoadSOTrfSign &sg = sr.TrfSign;
    sg.name = const_cast<char *>("274");
    sg.variant = const_cast<char *>("Default");
    sg.width = sg.height = sg.partWidth = sg.partHeight = 0.6;
    sg.orientation = 1, sg.latRef = 100, sg.heightOnMount = 2.5;
    ASSERT_GE(RoadAddSensorObject(road, mount, ROAD_OT_TRFSIGN, &sr), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    int moved = -1, n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_MOUNT) moved = id, n++;
    ASSERT_EQ(n, 1);
    const tRoadObjEntry *parent = roadGetObjEntry(road, moved)->Parent;
    ASSERT_TRUE(parent && parent->Type == ROAD_OT_REFLINE && parent->Parent && parent->Parent->Id == C);
    tRoadMountObj m{};
    ASSERT_EQ(RoadGetMountObj(road, moved, &m), 0);
    EXPECT_EQ(m.valid, 1);
    EXPECT_NEAR(m.x, -8, 1e-6);
    EXPECT_NEAR(m.y, -4, 1e-6);
    EXPECT_NEAR(m.heading, 0, 1e-6);
    int *signs = nullptr;
    ASSERT_EQ(RoadGetTrfSignObjIds(road, moved, &signs), 1);
    tRoadTrfSignObj so{};
    ASSERT_EQ(RoadGetTrfSignObj(road, signs[0], &so), 0);
    free(signs);
    EXPECT_EQ(so.valid, 1);
    EXPECT_STREQ(so.main.name, "274");
    EXPECT_NEAR(so.z, 2.5, 1e-9);
    EXPECT_NEAR(so.y, -4, 1e-6);
    RoadFreeTrfSignObj(&so);
}

// A link laid by an OpenCRG file (22 m along x from (-40, 20)) that runs 4 m into a junction:
// its File segment becomes a point list on the file's course, and the link ends at the entry.
TEST_F(RoadConvertJunctionEntries, ALinkLaidByAnOpenCRGFileEndsAtItsEntryAsAPointList)
{
    tRoadLink lr{{-40, 20, 0}, {-18, 20, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int k = RoadAddLink(road, &lr);
    tRoadSegment seg{};
    seg.kind = RST_File;
    seg.crgObjId = -1;
    std::string name = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";
    VTX_REQUIRE_SHARED_DATA(name);
    seg.fileName = name.data();
    const int segId = RoadAddSegment(road, k, &seg, -1);
    ASSERT_GE(segId, 0) << lastMsg();
    section(k, 0, {3.5}, {3.5});
    const int j = junction(RJT_Simple, -10, 20), a = arm(j, 4), b = arm(j);
    connect(a, k, 1);
    const int out = link(-2, 20, 30, 20);
    connect(b, out, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_NEAR(lengthOf(k), 22, 1e-6);
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road).find("Failed to remove junction entries"), std::string::npos)
        << allMessages(road);
    EXPECT_NEAR(lengthOf(k), 18, 1e-6);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, RoadRefLineGetFirstSegment(road, RoadGetLinkRefLineObjId(road, k)), &got), 0);
    EXPECT_EQ(got.kind, RST_PointList);
    RoadFreeSegmentContent(&got);
    double xy[2], dir[2];
    ASSERT_EQ(roadLinkCalcXY(roadLinkOf(road, k), 18, 0, xy, dir), 0);
    EXPECT_NEAR(xy[0], -22, 1e-6);
    EXPECT_NEAR(xy[1], 20, 1e-6);
}

// A gantry beyond the entry (standing 1.5 m outside the right border, 5 m high) moves onto the
// junction line with its signs where they hung: one at its foot, one placed by the first left
// lane, whose place is now taken from the line.
TEST_F(RoadConvertJunctionEntries, AGantryBeyondTheEntryKeepsItsSignsWhereTheyHung)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    tRoadSensorObj mr{};
    mr.Mount = tRoadSOMount{52, -1.5, 10, 5, 0, 0, 0, RLR_Node0, -1, ROAD_MOUNT_GANTRY6};
    const int mount = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &mr);
    ASSERT_GE(mount, 0) << lastMsg();
    const auto sign = [&](int latRef, double h, double lat) {
        tRoadSensorObj sr{};
        tRoadSOTrfSign &sg = sr.TrfSign;
        sg.name = const_cast<char *>("274");
        sg.variant = const_cast<char *>("Default");
        sg.width = sg.height = sg.partWidth = sg.partHeight = 0.6;
        sg.orientation = 1, sg.latRef = latRef, sg.heightOnMount = h, sg.latPos = lat;
        EXPECT_GE(RoadAddSensorObject(road, mount, ROAD_OT_TRFSIGN, &sr), 0) << lastMsg();
    };
    sign(98, 1, 0);
    sign(2, 0.5, 0.2);
    ASSERT_EQ(update(), 0) << lastMsg();
    const auto places = [&](int on) {
        std::vector<std::array<double, 3>> v;
        int *signs = nullptr;
        const int n = RoadGetTrfSignObjIds(road, on, &signs);
        for (int i = 0; i < n; i++) {
            tRoadTrfSignObj so{};
            EXPECT_EQ(RoadGetTrfSignObj(road, signs[i], &so), 0);
            EXPECT_EQ(so.valid, 1);
            v.push_back({so.x, so.y, so.z});
            RoadFreeTrfSignObj(&so);
        }
        free(signs);
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto before = places(mount);
    ASSERT_EQ(before.size(), 2u);
    // At the foot 5 m right of the line, 1 m up; by the lane 0.2 m left of its centre at 1.75 m,
    // 0.5 m above the 5 m gantry.
    EXPECT_NEAR(before[0][1], -5, 1e-9);
    EXPECT_NEAR(before[0][2], 1, 1e-9);
    EXPECT_NEAR(before[1][1], 1.95, 1e-9);
    EXPECT_NEAR(before[1][2], 5.5, 1e-9);
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    int moved = -1, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_MOUNT) moved = id;
    ASSERT_GE(moved, 0);
    const auto after = places(moved);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(after[i][k], before[i][k], 1e-6) << i << " " << k;
}

// A link drawn as one point list (points every 11 m along y = 200, the last at x = -5) that runs
// 5 m into its junction ends where the junction begins: its last point moves to x = -10, its end
// direction along the line.
TEST_F(RoadConvertJunctionEntries, APointListLinkEndsWithItsLastPointAtTheEntry)
{
    road->Mode |= ROAD_MODE_PEND110;
    tRoadLink rec{{-60, 200, 0}, {-5, 200, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int lX = RoadAddLink(road, &rec);
    ASSERT_GE(lX, 0) << lastMsg();
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[0] = 1, pl.p[2] = 1; // ends along x, absolute points
    const int seg = RoadAddSegment(road, roadLinkGetRefLineId(roadLinkOf(road, lX)), &pl, -1);
    ASSERT_GE(seg, 0) << lastMsg();
    for (double x : {-60.0, -49.0, -38.0, -27.0, -16.0, -5.0}) {
        const tRoadSupportPoint2D p{x, 200, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF};
        ASSERT_GE(RoadAddSupportPoint2D(road, seg, &p, -1, -1), 0) << lastMsg();
    }
    section(lX, 0, {3.5}, {3.5});
    const int D = junction(RJT_Simple, 0, 200);
    const int dW = arm(D, 5);
    arm(D);
    connect(dW, lX, 1);
    ASSERT_EQ(update(), 0) << lastMsg();
    roadCompatRemoveJunctionEntries(road);
    EXPECT_NEAR(lengthOf(lX), 50, 1e-6);
    const tRoadRefLinePriv *line = roadRefLineGet(road, roadLinkGetRefLineId(roadLinkOf(road, lX)));
    ASSERT_TRUE(line);
    ASSERT_EQ(line->nSegIdx, 1);
    const int curve = RoadSegmentGetSupportPoint2DCurve(road, line->segIdx[0].seg->id);
    int *ids = nullptr;
    const int n = RoadSupportPoint2DCurveGetPointObjIds(road, curve, &ids);
    ASSERT_GE(n, 2);
    tRoadSupportPoint2D last{};
    ASSERT_EQ(RoadGetSupportPoint2D(road, ids[n - 1], &last, nullptr), 0);
    free(ids);
    EXPECT_NEAR(last.x, -10, 1e-6);
    EXPECT_NEAR(last.y, 200, 1e-6);
    EXPECT_NEAR(line->end[0], -10, 1e-6);
    EXPECT_NEAR(line->endDir[0], 1, 1e-9);
}

// A file of 10.0 whose western link runs 5 m into the crossing reads to the road of its current
// equivalent, where the link ends at the crossing.
TEST(RoadFileConvertJunctionEntry, AFileOf10ReadsToItsCurrentEquivalent)
{
    tRoadInst *built = RoadNew();
    {
        const auto link = [&](double x0, double y0, double x1, double y1) {
            const double len = std::hypot(x1 - x0, y1 - y0), h = std::atan2(y1 - y0, x1 - x0) * 180 / M_PI;
            tRoadLink rec{{x0, y0, 0}, {x1, y1, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
            const int id = RoadAddLink(built, &rec);
            tRoadSegment seg{};
            seg.kind = RST_Straight;
            seg.p[0] = len;
            RoadAddSegment(built, id, &seg, -1);
            tRoadLaneSection ls{0};
            const int sec = RoadAddLaneSection(built, id, &ls);
            tRoadLane lane{};
            lane.startWidth = lane.endWidth = 3.5;
            RoadAddLane(built, sec, 0, &lane, -1);
            RoadAddLane(built, sec, 1, &lane, -1);
            return id;
        };
        const int w = link(-60, 0, -10, 0), e = link(10, 0, 60, 0), so = link(0, -60, 0, -10), n = link(0, 10, 0, 60);
        tRoadJunction jr{0, 0, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
        const int c = RoadAddJunction(built, &jr);
        const tRoadJunctionArm ar{0, 0, 0};
        const int arms[4] = {RoadAddJunctionArm(built, c, &ar), RoadAddJunctionArm(built, c, &ar),
                             RoadAddJunctionArm(built, c, &ar), RoadAddJunctionArm(built, c, &ar)};
        RoadJunctionArmConnectLink(built, arms[0], w, 1);
        RoadJunctionArmConnectLink(built, arms[1], e, 0);
        RoadJunctionArmConnectLink(built, arms[2], so, 1);
        RoadJunctionArmConnectLink(built, arms[3], n, 0);
        ASSERT_EQ(roadUpdate(built, 20), 0) << allMessages(built);
    }
    const std::string now = writeText(built);
    RoadDelete(built);
    // The same in 10.0 with the western link 5 m longer and its arm 5 m long on it.
    std::string old = now;
    const auto replace = [&](const std::string &from, const std::string &to) {
        const size_t at = old.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        old.replace(at, from.size(), to);
    };
    replace("FileIdent = QORRoad 14.0", "FileIdent = QORRoad 10.0");
    replace("Link.0.Node1 = -10 0 0 0", "Link.0.Node1 = -5 0 0 0");
    replace("Link.0.Seg.0.Param = 50 0 0 0 0 0 0 0", "Link.0.Seg.0.Param = 55 0 0 0 0 0 0 0");
    const size_t arm = old.find("Junction.0.Arm.0 = 0 ");
    ASSERT_NE(arm, std::string::npos) << old;
    old.replace(arm, std::string("Junction.0.Arm.0 = 0 ").size(), "Junction.0.Arm.0 = 5 ");
    int rc = -1;
    tRoadInst *a = readText(now, &rc);
    ASSERT_EQ(rc, 0) << allMessages(a);
    tRoadInst *b = readText(old, &rc);
    ASSERT_EQ(rc, 0) << allMessages(b);
    EXPECT_EQ(allMessages(b), "");
    // The cut leaves the link's profiles with a node at the new end (of the height there, 0),
    // which the current file does not need: the texts agree but for those and the count of
    // objects, and the heights agree everywhere.
    const auto withoutProfiles = [](const std::string &text) {
        std::string out;
        bool rows = false;
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            if (rows && line[0] == '\t') continue;
            rows = line.find("Profile:") != std::string::npos;
            if (rows || line.find("Profile.") != std::string::npos || line.rfind("nObjects", 0) == 0) continue;
            out += line + "\n";
        }
        return out;
    };
    EXPECT_EQ(withoutProfiles(withoutIds(writeText(b))), withoutProfiles(withoutIds(writeText(a))));
    EXPECT_NEAR(roadLinkGetLength(roadLinkOf(b, 0)), 50, 1e-9);
    for (double s : {0.0, 25.0, 49.0, 50.0}) {
        double pa[2], pb[2], da[2], db[2], za = 0, zb = 0;
        ASSERT_EQ(roadLinkCalcXY(roadLinkOf(a, 0), s, 1, pa, da), 0);
        ASSERT_EQ(roadLinkCalcXY(roadLinkOf(b, 0), s, 1, pb, db), 0);
        EXPECT_NEAR(pa[0], pb[0], 1e-9);
        EXPECT_NEAR(pa[1], pb[1], 1e-9);
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(a, 0), s, 1, &za, nullptr, nullptr), 0);
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(b, 0), s, 1, &zb, nullptr, nullptr), 0);
        EXPECT_NEAR(za, zb, 1e-12);
    }
    RoadDelete(a);
    RoadDelete(b);
}

// The eastern link starts 4 m inside the crossing: it is cut at its start, the same way round.
TEST_F(RoadConvertJunctionEntries, ALinkStartingInsideItsJunctionBeginsWhereTheJunctionEnds)
{
    RoadDeleteLink(road, lE);
    lE = link(6, 0, 60, 0);
    const int eArm = junc(C)->arms[1]->objId;
    tRoadJunctionArm rec{};
    ASSERT_EQ(RoadGetJunctionArm(road, eArm, &rec), 0);
    rec.lengthOnLink = 4;
    ASSERT_EQ(RoadDeleteJunctionArm(road, eArm), 0);
    const int a = RoadAddJunctionArm(road, C, &rec);
    ASSERT_GE(a, 0) << lastMsg();
    connect(a, lE, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_NEAR(roadLinkOf(road, lE)->node[0].s, 4, 1e-9);
    RoadClearMessageBuffer(road, ~0);
    roadCompatRemoveJunctionEntries(road);
    EXPECT_EQ(allMessages(road), "");
    EXPECT_NEAR(lengthOf(lE), 50, 1e-9);
    EXPECT_NEAR(roadLinkOf(road, lE)->node[0].s, 0, 1e-9);
    EXPECT_EQ(armRec(a)->lengthOnLink, 0);
    // Still running east from where the crossing ends.
    double xy[2], dir[2];
    ASSERT_EQ(roadLinkCalcXY(roadLinkOf(road, lE), 0, 0, xy, dir), 0);
    EXPECT_NEAR(xy[0], 10, 1e-9);
    EXPECT_NEAR(dir[0], 1, 1e-9);
    ASSERT_EQ(roadLinkCalcXY(roadLinkOf(road, lE), 50, 0, xy, dir), 0);
    EXPECT_NEAR(xy[0], 60, 1e-9);
}

// ---- asset names renamed between versions ----

// A tree renamed with version 8 and again with version 9: each file ends with the name now in
// use, and only what the file could hold is renamed.
TEST(RoadFileConvertNames, ARenamedAssetEndsWithItsLatestName)
{
    static const tRoadFileCompatEntry table[] = {
        {ROAD_COMPAT_3DASSET, "Trees/birch_old.obj", "Trees/birch.obj", 7},
        {ROAD_COMPAT_3DASSET, "Trees/birch.obj", "Trees/Birch/birch.obj", 8},
        {ROAD_COMPAT_SEGFILE, "Data/ring.dig", "Data/Digitized/ring.dig", 8},
    };
    const tRoadFileCompatEntry *savedTable = roadFileCompatTable;
    const int savedCount = roadFileCompatCount;
    roadFileCompatTable = table, roadFileCompatCount = 3;
    struct Case {
        int Major;
        const char *Name;
        int Kind;
        const char *Now;
    };
    const Case cases[] = {
        {7, "Trees/birch_old.obj", ROAD_COMPAT_3DASSET, "Trees/Birch/birch.obj"},
        {7, "Trees/birch.obj", ROAD_COMPAT_3DASSET, "Trees/Birch/birch.obj"},
        {8, "Trees/birch.obj", ROAD_COMPAT_3DASSET, "Trees/Birch/birch.obj"},
        {8, "Trees/birch_old.obj", ROAD_COMPAT_3DASSET, "Trees/birch_old.obj"}, // no 8.0 file named it so
        {9, "Trees/birch.obj", ROAD_COMPAT_3DASSET, "Trees/birch.obj"},
        {8, "Data/ring.dig", ROAD_COMPAT_SEGFILE, "Data/Digitized/ring.dig"},
        {8, "Data/ring.dig", ROAD_COMPAT_3DASSET, "Data/ring.dig"}, // another kind's table
        {14, "Data/ring.dig", ROAD_COMPAT_SEGFILE, "Data/ring.dig"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Major) + " " + c.Name);
        tRoadInst *r = RoadNew();
        r->FileVersionMajor = c.Major;
        char *name = strdup(c.Name);
        roadFileCompat(r, &name, c.Kind);
        EXPECT_STREQ(name, c.Now);
        // A renamed asset leaves the road with changes to save.
        EXPECT_EQ((r->Mode & ROAD_MODE_CONVERTED) != 0, strcmp(c.Name, c.Now) != 0);
        free(name);
        RoadDelete(r);
    }
    roadFileCompatTable = savedTable, roadFileCompatCount = savedCount;
}

// ---- 11.0: markings laid through points on junction lines ----

class RoadConvert110 : public RoadCrossingAndTTest {
  protected:
    // A marking of the mode on the line, 5 m long at t = 1.
    int marking(int line, int mode)
    {
        static double pts[4] = {0, 0, 5, 0};
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = 0, m.s1 = 5, m.t = 1;
        m.param[0] = 0.12;
        m.sensorValue = 1;
        m.latRef = 100;
        m.lineType = 1;
        m.mode = mode;
        m.nPoints = mode ? 2 : 0;
        m.points = mode ? pts : nullptr;
        const int id = RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    double tOf(int id)
    {
        tRoadSensorObj rec{};
        EXPECT_EQ(RoadGetSensorObject(road, id, &rec), 0);
        const double t = rec.RoadMarking.t;
        RoadFreeObjectContent(road, ROAD_OT_ROADMARKING, &rec);
        return t;
    }
};

TEST_F(RoadConvert110, AMarkingThroughPointsOnAJunctionLineHasItsOffsetDoubled)
{
    const int line = roadJunctionAddRefLine(road, C, cW, cE);
    ASSERT_GE(line, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const int through = marking(line, LK_PointList), straight = marking(line, LK_Offset);
    const int onLink = marking(roadLinkGetRefLineId(roadLinkOf(road, lW)), LK_PointList);
    ASSERT_EQ(update(), 0) << lastMsg();
    road->FileVersionMajor = 11, road->FileVersionMinor = 0;
    road110Compat(road);
    EXPECT_EQ(tOf(through), 2);
    EXPECT_EQ(tOf(straight), 1);
    EXPECT_EQ(tOf(onLink), 1);
}

// Poles of version 8: one with signs at 2.0 m (0.6 m high) and 2.8 m (0.4 m high, tilted 5
// degrees) reaches to 2.8 + 0.2 - 0.1 = 2.9 m, drops its width and hangs its signs straight at
// its foot side (98); one without parts stands 2.5 m; one with a light becomes a light pole, and a
// gantry of kind 7 kind 9.
TEST_F(RoadConvert110, Version8PolesTakeTheirHeightFromTheirHighestPart)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    double s = 10;
    const auto mount = [&](int kind) {
        tRoadSensorObj r{};
        r.Mount = tRoadSOMount{s += 5, -4, 1.5, 4, 0, 0, 0, RLR_Node0, 100, kind};
        const int id = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &r);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    };
    const auto sign = [&](int on, double h, double plate, double pitch) {
        tRoadSensorObj r{};
        tRoadSOTrfSign &g = r.TrfSign;
        g.name = const_cast<char *>("274");
        g.variant = const_cast<char *>("Default");
        g.width = g.partWidth = 0.6, g.height = g.partHeight = plate;
        g.orientation = 1, g.latRef = 100, g.heightOnMount = h, g.pitch = pitch;
        const int id = RoadAddSensorObject(road, on, ROAD_OT_TRFSIGN, &r);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    };
    const int signs = mount(ROAD_MOUNT_POLE1), bare = mount(ROAD_MOUNT_POLE3), lit = mount(ROAD_MOUNT_POLE2),
              gantry = mount(ROAD_MOUNT_GANTRY7);
    const int low = sign(signs, 2.0, 0.6, 0), high = sign(signs, 2.8, 0.4, 5);
    tRoadSensorObj lr{};
    lr.TrfLight.ctrlId = -1, lr.TrfLight.orientation = 1, lr.TrfLight.latRef = 100, lr.TrfLight.heightOnMount = 3;
    ASSERT_GE(RoadAddSensorObject(road, lit, ROAD_OT_TRFLIGHT, &lr), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    road->FileVersionMajor = 8, road->FileVersionMinor = 0;
    road80Compat(road);
    const auto mountOf = [&](int id) {
        tRoadSensorObj r{};
        EXPECT_EQ(RoadGetSensorObject(road, id, &r), 0);
        const tRoadSOMount m = r.Mount;
        RoadFreeObjectContent(road, ROAD_OT_MOUNT, &r);
        return m;
    };
    EXPECT_EQ(mountOf(signs).kind, ROAD_MOUNT_POLE1);
    EXPECT_NEAR(mountOf(signs).height, 2.9, 1e-12);
    EXPECT_EQ(mountOf(signs).width, 0);
    EXPECT_NEAR(mountOf(bare).height, 2.5, 1e-12);
    EXPECT_EQ(mountOf(lit).kind, ROAD_MOUNT_POLE5);
    EXPECT_EQ(mountOf(gantry).kind, ROAD_MOUNT_GANTRY9);
    EXPECT_NEAR(mountOf(gantry).height, 5, 1e-12); // a gantry its own
    for (int id : {low, high}) {
        tRoadSensorObj r{};
        ASSERT_EQ(RoadGetSensorObject(road, id, &r), 0);
        EXPECT_EQ(r.TrfSign.pitch, 0);
        EXPECT_EQ(r.TrfSign.latRef, 98);
        RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &r);
    }
}

// Gantries of version 8 over lW (3.5 m lanes left and right, s = x + 60).
class RoadConvert80Gantry : public RoadConvert110 {
  protected:
    int line = -1;
    void SetUp() override
    {
        RoadConvert110::SetUp();
        line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    }
    int gantry(int kind, int latRef, double yaw)
    {
        tRoadSensorObj r{};
        r.Mount = tRoadSOMount{20, 0.7, 7, 4, 2, 3, yaw, RLR_Node0, latRef, kind};
        const int id = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &r);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    // A 0.6 m square sign on the mount, facing along the link.
    int sign(int on, int latRef, double h, double lat)
    {
        tRoadSensorObj r{};
        tRoadSOTrfSign &g = r.TrfSign;
        g.name = const_cast<char *>("274");
        g.variant = const_cast<char *>("Default");
        g.width = g.partWidth = g.height = g.partHeight = 0.6;
        g.orientation = 1, g.latRef = latRef, g.heightOnMount = h, g.latPos = lat;
        const int id = RoadAddSensorObject(road, on, ROAD_OT_TRFSIGN, &r);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    tRoadSOMount mountOf(int id)
    {
        tRoadSensorObj r{};
        EXPECT_EQ(RoadGetSensorObject(road, id, &r), 0);
        const tRoadSOMount m = r.Mount;
        RoadFreeObjectContent(road, ROAD_OT_MOUNT, &r);
        return m;
    }
    tRoadSOTrfSign signOf(int id)
    {
        tRoadSensorObj r{};
        EXPECT_EQ(RoadGetSensorObject(road, id, &r), 0);
        tRoadSOTrfSign g = r.TrfSign;
        RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &r);
        g.name = g.params = g.variant = g.text = nullptr;
        g.supp[0] = g.supp[1] = tRoadSOSuppSign{};
        return g;
    }
    void convert()
    {
        ASSERT_EQ(update(), 0) << lastMsg();
        road->FileVersionMajor = 8, road->FileVersionMinor = 0;
        road80Compat(road);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

// A gantry on the right (-1) stands 1.5 m outside the right border and spans 1.5 m beyond both:
// 3.5 + 3 + 3.5 = 10 m, 5 m high, upright. Two signs at the right border that hung into each
// other (lower edge 0.7, upper edge 0.9) share the overlap and its 0.05 m gap: the lower one goes
// down by 0.125 m, the upper one up as much; both hang at the foot (98), the one at the left
// border at the far end (99). Two signs at one lane border 0.1 m apart side by side are spread
// to 0.05 m apart (0.375 m each way from the lane centre) and keep their lane reference at
// height 0.
TEST_F(RoadConvert80Gantry, AGantryStandsOutsideTheRoadAndItsPartsAreMovedApart)
{
    const int g = gantry(ROAD_MOUNT_GANTRY6, -5, 0);
    const int d = sign(g, 2, 2.0, 0), e = sign(g, 2, 1.5, 0.1), a = sign(g, -1, 1.0, 0),
              b = sign(g, -1, 0.6, 0), c = sign(g, 1, 0.5, 0.2);
    convert();
    const tRoadSOMount m = mountOf(g);
    EXPECT_EQ(m.kind, ROAD_MOUNT_GANTRY6);
    EXPECT_EQ(m.latRef, -1);
    EXPECT_NEAR(m.t, -1.5, 1e-12);
    EXPECT_NEAR(m.s, 20, 1e-12);
    EXPECT_NEAR(m.height, 5, 1e-12);
    EXPECT_NEAR(m.width, 10, 1e-9);
    EXPECT_EQ(m.roll, 0);
    EXPECT_EQ(m.pitch, 0);
    tRoadMountObj at{};
    ASSERT_EQ(RoadGetMountObj(road, g, &at), 0);
    EXPECT_NEAR(at.x, -40, 1e-9);
    EXPECT_NEAR(at.y, -5, 1e-9);
    struct {
        int id, latRef;
        double h, lat;
    } want[] = {{a, 98, 1.125, 0}, {b, 98, 0.475, 0}, {c, 99, 0.5, 0.2},
                {d, 2, 0, 0.375},  {e, 2, 0, -0.275}};
    for (const auto &w : want) {
        const tRoadSOTrfSign got = signOf(w.id);
        EXPECT_EQ(got.latRef, w.latRef) << w.id;
        EXPECT_NEAR(got.heightOnMount, w.h, 1e-12) << w.id;
        EXPECT_NEAR(got.latPos, w.lat, 1e-12) << w.id;
    }
    // The corrected pair leaves 0.05 m between them.
    EXPECT_NEAR((signOf(a).heightOnMount - 0.3) - (signOf(b).heightOnMount + 0.3), 0.05, 1e-12);
}

// A cantilever (kind 7, now 9) on the left reaches 1 m beyond its farthest part: a sign at the
// right border lies at t = -3.5 - 1.5 = -5, one at the reference line 1 m left at 1; from its
// foot at 5 the arm reaches 5 + 5 + 1 = 11 m. Turned by 30 degrees its span grows by
// 1 / cos 30 and its foot moves along the link to where the turned span meets 1.5 m outside
// the border.
TEST_F(RoadConvert80Gantry, ACantileverReachesBeyondItsFarthestPart)
{
    const int g = gantry(ROAD_MOUNT_GANTRY7, 3, 0), turned = gantry(ROAD_MOUNT_GANTRY6, -1, 30);
    sign(g, -1, 1, 0), sign(g, 0, 1, 1);
    convert();
    const tRoadSOMount m = mountOf(g);
    EXPECT_EQ(m.kind, ROAD_MOUNT_GANTRY9);
    EXPECT_EQ(m.latRef, 1);
    EXPECT_NEAR(m.t, 1.5, 1e-12);
    EXPECT_NEAR(m.width, 11, 1e-9);
    const double c = 1 / std::cos(M_PI / 6);
    const tRoadSOMount r = mountOf(turned);
    EXPECT_NEAR(r.width, 10 * c, 1e-9);
    // The foot: from (s 20, t 0) 5 c across the heading turned 30 degrees.
    EXPECT_NEAR(r.s, 20 + 5 * c * 0.5, 1e-3);
    EXPECT_NEAR(r.t, -1.5, 1e-3);
}

// On a pole a light hangs above a sign whose top reached into it: the sign goes down until
// 0.05 m lie between them; a sign whose centre lies within the light's height is set beside
// it, 0.025 m apart.
TEST_F(RoadConvert80Gantry, ASignBelowALightMovesDownOrBesideIt)
{
    double size[2];
    roadTrfLightSize(0, size);
    const auto pole = [&](double signH) {
        tRoadSensorObj r{};
        r.Mount = tRoadSOMount{30 + signH, -4, 0, 3, 0, 0, 0, RLR_Node0, 100, ROAD_MOUNT_POLE2};
        const int id = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &r);
        tRoadSensorObj lr{};
        lr.TrfLight.ctrlId = -1, lr.TrfLight.kind = 0, lr.TrfLight.orientation = 1;
        lr.TrfLight.latRef = 100, lr.TrfLight.heightOnMount = 3;
        EXPECT_GE(RoadAddSensorObject(road, id, ROAD_OT_TRFLIGHT, &lr), 0) << lastMsg();
        return std::pair{id, sign(id, 100, signH, 0)};
    };
    const double lightLow = 3 - size[1] / 2;
    const auto [below, low] = pole(lightLow - 0.2);   // its top 0.1 m into the light
    const auto [beside, mid] = pole(lightLow + 0.05); // its centre within the light
    convert();
    EXPECT_NEAR(signOf(low).heightOnMount, lightLow - 0.05 - 0.3, 1e-12);
    EXPECT_NEAR(signOf(low).latPos, 0, 1e-12);
    EXPECT_NEAR(signOf(mid).heightOnMount, lightLow + 0.05, 1e-12);
    EXPECT_NEAR(signOf(mid).latPos, -0.025 - (0.6 + size[0]) / 2, 1e-12);
    EXPECT_EQ(mountOf(below).kind, ROAD_MOUNT_POLE5);
    EXPECT_EQ(mountOf(beside).kind, ROAD_MOUNT_POLE5);
}

// An island (closed outline, 4 m by 2 m) whose inner area stood 0.5 m above its inner height
// profile's 0.3 m, and whose edge is 0.1 m high: its area now stands 0.3 + 0.5 - 0.1 = 0.7 m
// above the edge. A curb along the road side keeps its offset.
TEST_F(RoadConvert110, AnIslandsInnerAreaStandsOnItsEdgesHeight)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    static double outline[8] = {0, 0, 4, 0, 4, 2, 0, 2};
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{20, 20, 0, RLR_Node0, RLR_Node0, 100, 0, 1, 0.5, 0, 0, 0.2, 0.1,
                                             nullptr, 4, 2, outline};
    const int island = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(island, 0) << lastMsg();
    r.RaisedProfile = tRoadBumpRaisedProfile{30, 40, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 0.5, 0, 0, 0.2, 0.1,
                                             nullptr, 0, 0, nullptr};
    const int curb = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(curb, 0) << lastMsg();
    const double values[3] = {1, 0.3, 0.1};
    for (int b : {island, curb})
        for (int slot = 0; slot < 3; slot++)
            raisedProfileWith(road, b, slot, {sp(0, RLR_Node0, values[slot]), sp(0, RLR_Node1, values[slot])});
    ASSERT_EQ(update(), 0) << lastMsg();
    road->FileVersionMajor = 11, road->FileVersionMinor = 0;
    road110Compat(road);
    const auto zOffset = [&](int id) {
        tRoadBump rec{};
        EXPECT_EQ(RoadGetBump(road, id, &rec), 0);
        const double z = rec.RaisedProfile.zOffset;
        RoadFreeObjectContent(road, ROAD_OT_BUMP_RAISEDPROFILE, &rec);
        return z;
    };
    EXPECT_NEAR(zOffset(island), 0.7, 1e-12);
    EXPECT_NEAR(zOffset(curb), 0.5, 1e-12);
}

// A curb of 20 m from an older file whose width profile has, besides its start and end points
// (1 m), a point 20 m from the end (at the start: 1.4 m) and one 20 m from the start (at the
// end: 1.6 m), and a point at 10 m (1.2 m): the far points hand their values to the start and
// end points and go, the ends get gradient 0, and the width runs 1.4, 1.2, 1.6 linearly.
TEST_F(RoadConvert110, FarPointsOfAnOldCurbsProfileBecomeItsStartAndEnd)
{
    const int line = roadLinkGetRefLineId(roadLinkOf(road, lW));
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{20, 40, 0, RLR_Node0, RLR_Node0, 1, 0, 0, 0, 0, 0, 0.2, 0.1,
                                             nullptr, 0, 0, nullptr};
    const int curb = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(curb, 0) << lastMsg();
    const int width = raisedProfileWith(road, curb, 0,
                                        {sp(0, RLR_Node0, 1), sp(20, RLR_Node1, 1.4), sp(10, RLR_Node0, 1.2),
                                         sp(20, RLR_Node0, 1.6), sp(0, RLR_Node1, 1)});
    for (int slot : {1, 2}) raisedProfileWith(road, curb, slot, {sp(0, RLR_Node0, 0.1), sp(0, RLR_Node1, 0.1)});
    int *ids = nullptr;
    ASSERT_EQ(RoadSupportPoint1DProfileGetPointObjIds(road, width, &ids), 5);
    const int start = ids[0], atStart = ids[1], mid = ids[2], atEnd = ids[3], end = ids[4];
    free(ids);
    // Laid while a file of 12.0 is read, before its conversion.
    road->FileVersionMajor = 12, road->FileVersionMinor = 0;
    road->Mode |= unsigned(ROAD_MODE_READING) | unsigned(ROAD_MODE_PEND130);
    EXPECT_EQ(update(), 0) << lastMsg();
    road->Mode &= ~(unsigned(ROAD_MODE_READING) | unsigned(ROAD_MODE_PEND130));
    EXPECT_TRUE(logged(road, "Converting one-dimensional node profile - original point " + std::to_string(atStart) +
                                 " at start is replaced by point " + std::to_string(start)));
    EXPECT_TRUE(logged(road, "Converting one-dimensional node profile - original point " + std::to_string(atEnd) +
                                 " at end is replaced by point " + std::to_string(end)));
    ASSERT_EQ(RoadSupportPoint1DProfileGetPointObjIds(road, width, &ids), 3);
    EXPECT_EQ(ids[0], start);
    EXPECT_EQ(ids[1], mid);
    EXPECT_EQ(ids[2], end);
    free(ids);
    tRoadSupportPoint1D p{};
    ASSERT_EQ(RoadGetSupportPoint1D(road, start, &p, nullptr), 0);
    EXPECT_EQ(p.value, 1.4);
    EXPECT_EQ(p.gradient, 0);
    ASSERT_EQ(RoadGetSupportPoint1D(road, end, &p, nullptr), 0);
    EXPECT_EQ(p.value, 1.6);
    EXPECT_EQ(p.gradient, 0);
    ASSERT_EQ(RoadGetSupportPoint1D(road, mid, &p, nullptr), 0);
    EXPECT_TRUE(roadIsUnset(p.gradient)); // inside the profile nothing changes
    const auto *prof = static_cast<const tRoadSupportPoint1DProfilePriv *>(roadGetObjEntry(road, width)->Record);
    double w = 0;
    for (const auto &[s, hand] : {std::pair{0.0, 1.4}, {5.0, 1.3}, {10.0, 1.2}, {15.0, 1.4}, {20.0, 1.6}}) {
        ASSERT_EQ(roadSupportPoint1DProfileGetValueAndGradient(prof, s, &w, nullptr), 0) << s;
        EXPECT_NEAR(w, hand, 1e-9) << s;
    }
}

// In left-hand traffic the lane lies on side 0 and the link's line half its width to its right.
TEST_F(RoadConvertConPaths, InLeftHandTrafficTheLaneLiesOnTheLeft)
{
    RoadSetPathMode(road, ROAD_LEFTHAND);
    roadUpdateSetAll(road);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int from = lanePath(lW, 0), to = lanePath(lE, 0);
    ASSERT_EQ(path(from)->dirOnRef, 1); // the left lanes run along their links now
    const int east = conPath(from, RLR_Node1, to, RLR_Node0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const double start[2] = {path(east)->posStart[0], path(east)->posStart[1]};
    EXPECT_NEAR(start[1], 1.75, 1e-9);
    const size_t linksBefore = juncLinksOf(C).size();
    RoadClearMessageBuffer(road, ~0);
    ASSERT_EQ(roadCompatConvertConPathsToJuncLinks(road), 0) << lastMsg();
    EXPECT_EQ(allMessages(road), "");
    const std::vector<int> links = juncLinksOf(C);
    ASSERT_EQ(links.size(), linksBefore + 1);
    const tRoadLaneSectionPriv *ls = sectionOf(links.back());
    ASSERT_TRUE(ls);
    ASSERT_GE(ls->nLanes[0], 1);
    EXPECT_EQ(ls->lanes[0][0]->lanePathId, east);
    // The lateral offset: minus half the lane's width at both ends.
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, links.back());
    tRoadLateralOffset off{};
    ASSERT_TRUE(jl->laneTopology->latOff);
    ASSERT_EQ(RoadGetLateralOffset(road, jl->laneTopology->latOff->objId, &off), 0);
    ASSERT_EQ(off.count, 2);
    EXPECT_NEAR(off.nodes[0].value, -1.75, 1e-9);
    EXPECT_NEAR(off.nodes[1].value, -1.75, 1e-9);
    RoadFreeObjectContent(road, ROAD_OT_LATOFFSET, &off);
    EXPECT_NEAR(path(east)->posStart[0], start[0], 1e-6);
    EXPECT_NEAR(path(east)->posStart[1], start[1], 1e-6);
}

// A connector path narrower than the lane it leaves is no lane beside another: each path becomes
// a junction link of its own, on its own line.
TEST_F(RoadConvertConPaths, APathOfAnotherWidthThanItsLaneIsConvertedAlone)
{
    const int east = conPath(lanePath(lW, 1), RLR_Node1, lanePath(lE, 1), RLR_Node0);
    tRoadConPath rec{0, 0, 1, 3.0, 3.0, -1, -1, RLR_Node1, RLR_Node0, lanePath(lE, 0), lanePath(lW, 0), 0};
    const int west = RoadAddConPath(road, C, &rec);
    ASSERT_GE(west, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const size_t linksBefore = juncLinksOf(C).size();
    const int lines = linesOf(C);
    RoadClearMessageBuffer(road, ~0);
    ASSERT_EQ(roadCompatConvertConPathsToJuncLinks(road), 0) << lastMsg();
    EXPECT_EQ(allMessages(road), "");
    EXPECT_EQ(juncLinksOf(C).size(), linksBefore + 2);
    EXPECT_EQ(linesOf(C), lines);
    ASSERT_EQ(RoadGetObjectType(road, east), ROAD_OT_LANEPATH);
    ASSERT_EQ(RoadGetObjectType(road, west), ROAD_OT_LANEPATH);
    const tRoadLanePriv *lane = roadLanePathLane(road, roadPathPrivOf(road, west));
    ASSERT_TRUE(lane);
    EXPECT_NEAR(lane->startWidth, 3.0, 1e-9);
}

// The height older files gave a whole junction goes where the junction's surface keeps it: the
// offset of a simple height map, the offset of a mesh; a junction without one has none.
class RoadConvert130Heights : public RoadJuncTest {};

TEST_F(RoadConvert130Heights, AnOldJunctionHeightMovesToItsSurfacesOffset)
{
    double hm[7] = {0, 5, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const int simple = junction(RJT_Extended, 0, 0, hm), none = junction(RJT_Extended, 100, 0, hm);
    double du[2] = {1, 1}, dv[2] = {1, 1}, row[1] = {0.5}, *rows[1] = {row};
    tRoadJunctionMesh m{0, 0, 0.25, 0, 1, 1, 1, 0, 1, 1, du, dv, rows};
    tRoadJunction rec{200, 0, 1, 0, RJT_Extended, 0, ROAD_HM_MESH, nullptr, &m};
    const int mesh = RoadAddJunction(road, &rec);
    ASSERT_GE(mesh, 0) << lastMsg();
    roadUpdate(road, 20);
    roadCompatSetDeprecatedJunctionZ(road, simple, 2);
    roadCompatSetDeprecatedJunctionZ(road, mesh, 2);
    road130Compat(road);
    EXPECT_EQ(junc(simple)->z, 2);
    EXPECT_EQ(junc(none)->z, 0); // without an old height its offset starts from 0
    ASSERT_TRUE(junc(mesh)->hmMesh);
    EXPECT_EQ(junc(mesh)->hmMesh->z0, 2.25);
}

} // namespace
