// Heights, slopes and cambers of digitised files behind File segments in the link's profiles:
// z(s, t) = elevation + slope·t + camber·t² at the file's points computed by hand, shifted onto
// the profile or taken as given, scaled, stretched onto the segment, reversed, the profile kept
// continuous behind the file; and a File segment turned into a point list along the same course
// with the file's data as profile nodes.
#include "road/geometry/RoadDigitised.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The file: five points 10 m apart along x, with heights and slopes.
const double FileZ[5] = {100, 101, 103, 102, 104};
const double FileQ[5] = {0.01, 0.02, 0, -0.01, 0.03};

struct tFileSeg {
    double keepZ = 0;  // p4
    double zScale = 1; // p5
    double keepQ = 1;  // p6
    double keepC = 1;  // p7
    int reverse = 0;
    int useZ = 1, useQ = 1, useC = 1;
};

class RoadZProfileFileTest : public RoadNetTest {
  protected:
    std::string dir;
    int link = -1;
    int fileSeg = -1;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        char t[] = "/tmp/vtx_zfile_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override
    {
        RoadNetTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::string allMsgs() const
    {
        std::string s;
        for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
        return s;
    }
    std::string write(const std::string &name, const std::vector<std::string> &lines)
    {
        const std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "w");
        EXPECT_NE(fp, nullptr);
        for (const std::string &l : lines) fprintf(fp, "%s\n", l.c_str());
        fclose(fp);
        return path;
    }
    std::string alongX()
    {
        std::vector<std::string> l = {": x y z q"};
        char b[96];
        for (int i = 0; i < 5; i++) {
            snprintf(b, sizeof b, "%g 0 %g %g", 500 + 10.0 * i, FileZ[i], FileQ[i]);
            l.push_back(b);
        }
        return write("alongx.txt", l);
    }
    // A link at height 5 along x: Straight 20 m, the File segment (relative), Straight 20 m.
    void build(const std::string &path, const tFileSeg &o, double before = 20, double after = 20,
               bool update = true)
    {
        tRoadLink rec{{0, 0, 5}, {before + 40 + after, 0, 5}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        link = RoadAddLink(road, &rec);
        if (before > 0) {
            ASSERT_GE(RoadAddSegment(road, link, &straight(before), -1), 0);
        }
        tRoadSegment s{};
        s.kind = RST_File;
        s.p[4] = o.keepZ, s.p[5] = o.zScale, s.p[6] = o.keepQ, s.p[7] = o.keepC;
        std::string name = path;
        s.fileName = name.data();
        s.crgObjId = -1;
        s.useElevation = o.useZ, s.useSlope = o.useQ, s.useCamber = o.useC;
        s.reverse = o.reverse;
        fileSeg = RoadAddSegment(road, link, &s, -1);
        ASSERT_GE(fileSeg, 0) << lastMsg();
        if (after > 0) {
            ASSERT_GE(RoadAddSegment(road, link, &straight(after), -1), 0);
        }
        section(link, 0, {3.5}, {3.5});
        if (update) {
            ASSERT_EQ(roadUpdate(road, 20), 0) << allMsgs();
        }
    }
    static tRoadSegment &straight(double len)
    {
        static tRoadSegment s;
        s = segmentOf(RST_Straight, len);
        return s;
    }
    double z(double s, double t)
    {
        double v = NAN;
        EXPECT_EQ(roadLinkCalcZ(roadLinkOf(road, link), s, t, &v, nullptr, nullptr), 0);
        return v;
    }
    double profile(int type, double s)
    {
        double v = NAN;
        EXPECT_GE(roadLinkCalcZProfile(roadLinkOf(road, link), s, type, &v, nullptr), 0);
        return v;
    }
    tRoadExtFile *file() { return roadGetExtFile(road, 0); }
    // Refreshes the link's three profiles (after the test changed the loaded file).
    void refresh()
    {
        for (int type = ROAD_OT_ELEVATION; type <= ROAD_OT_CAMBER; type++)
            roadUpdateSet(road, RoadGetZProfileObjId(road, link, type));
        ASSERT_EQ(roadUpdate(road, 20), 0);
    }
};

TEST_F(RoadZProfileFileTest, TheFilesHeightsAndSlopesLieOverTheSegment)
{
    build(alongX(), {});
    ASSERT_NEAR(RoadGetSegmentLength(road, fileSeg), 40, 1e-9);
    ASSERT_NEAR(RoadGetSegmentSOnRef(road, fileSeg), 20, 1e-9);
    // Heights shifted to meet the flat profile (5) at the segment start: z_k - 100 + 5; slopes
    // as given. At t = 2: elevation + 2·slope.
    for (int k = 0; k < 5; k++) {
        const double s = 20 + 10 * k;
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, s), FileZ[k] - 95, 1e-9) << s;
        EXPECT_NEAR(profile(ROAD_OT_SLOPE, s), FileQ[k], 1e-9) << s;
        EXPECT_NEAR(z(s, 2), FileZ[k] - 95 + 2 * FileQ[k], 1e-9) << s;
    }
    // Before the file the link stays at 5; behind it the profile is raised by the file's rise
    // (9 - 5) so that it runs on without a step, up to its end.
    EXPECT_NEAR(z(0, 0), 5, 1e-9);
    EXPECT_NEAR(z(10, 0), 5, 1e-9);
    EXPECT_NEAR(z(70, 0), 9, 1e-9);
    EXPECT_NEAR(z(80, 0), 9, 1e-9);
    // Continuous in value and slope at both ends of the range.
    for (double s : {20.0, 60.0}) {
        EXPECT_NEAR(z(s - 1e-7, 0), z(s + 1e-7, 0), 1e-6) << s;
        double g0, g1;
        roadLinkCalcZ(roadLinkOf(road, link), s - 1e-7, 0, nullptr, &g0, nullptr);
        roadLinkCalcZ(roadLinkOf(road, link), s + 1e-7, 0, nullptr, &g1, nullptr);
        EXPECT_NEAR(g0, g1, 1e-5) << s;
    }
    // The profile's box follows the file.
    tRoadElevationBBox box{};
    ASSERT_EQ(RoadGetElevationBBox(road, link, &box), 0);
    EXPECT_NEAR(box.min[1], 5, 1e-9);
    EXPECT_GE(box.max[1], 9 - 1e-9);
}

TEST_F(RoadZProfileFileTest, TheFileMeetsARisingProfileAndLeavesItsNodesBehind)
{
    build(alongX(), {});
    // The user's profile rises linearly from 0 to 8 over the link: 2 at the segment start.
    std::vector<tRoadNode1D> nodes = {
        {0, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
        {0, 8, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
    tRoadZProfile zp{2, nodes.data(), 1, 0};
    ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &zp), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    for (int k = 0; k < 5; k++)
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, 20 + 10 * k), FileZ[k] - 100 + 2, 1e-9) << k;
    // A profile with the user's nodes is not raised behind the file: its end stays at 8.
    EXPECT_NEAR(z(80, 0), 8, 1e-9);
    EXPECT_NEAR(z(0, 0), 0, 1e-9);
}

TEST_F(RoadZProfileFileTest, KeepSwitchAndScaleOfTheHeights)
{
    struct tCase {
        double keep, scale;
        double (*want)(double zk);
    } cases[] = {
        {1, 1, [](double zk) { return zk; }},               // as given
        {1, 2, [](double zk) { return 2 * zk; }},           // as given, scaled
        {0, 2, [](double zk) { return 2 * zk - 200 + 5; }}, // scaled, then shifted onto 5
        {0, 0.5, [](double zk) { return 0.5 * zk - 50 + 5; }},
    };
    const std::string path = alongX();
    for (const tCase &c : cases) {
        tFileSeg o;
        o.keepZ = c.keep, o.zScale = c.scale;
        if (link >= 0) RoadDeleteObject(road, link);
        build(path, o);
        for (int k = 0; k < 5; k++)
            EXPECT_NEAR(profile(ROAD_OT_ELEVATION, 20 + 10 * k), c.want(FileZ[k]), 1e-9)
                << "keep " << c.keep << " scale " << c.scale << " k " << k;
    }
}

TEST_F(RoadZProfileFileTest, ShiftedSlopesAndTheCamberOfTheFile)
{
    build(alongX(), {});
    // A camber column (no reader fills one yet): given at every point.
    tRoadExtFile *f = file();
    ASSERT_NE(f, nullptr);
    for (int k = 0; k < 5; k++)
        ASSERT_EQ(roadExtFDataAdd(road, &f->data[ROAD_EXTF_C], k, 0.001 * k), 0);
    refresh();
    for (int k = 0; k < 5; k++) {
        const double s = 20 + 10 * k, c = 0.001 * k;
        EXPECT_NEAR(profile(ROAD_OT_CAMBER, s), c, 1e-9);
        EXPECT_NEAR(z(s, 3), FileZ[k] - 95 + 3 * FileQ[k] + 9 * c, 1e-9) << s;
        EXPECT_NEAR(z(s, -3), FileZ[k] - 95 - 3 * FileQ[k] + 9 * c, 1e-9) << s;
    }
    // The slopes shifted onto the profile (0 there) instead.
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, fileSeg, &got), 0);
    got.p[6] = 0;
    ASSERT_EQ(RoadSetSegment(road, fileSeg, &got), 0);
    RoadFreeSegmentContent(&got);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    for (int k = 0; k < 5; k++)
        EXPECT_NEAR(profile(ROAD_OT_SLOPE, 20 + 10 * k), FileQ[k] - FileQ[0], 1e-9);
}

TEST_F(RoadZProfileFileTest, TheFilesDistancesAreStretchedOntoTheSegment)
{
    build(alongX(), {});
    // Distances of the file that do not match the drawn segment (a file of length 80 on a
    // segment of 40): w = 0.5, the point at distance d lies at 20 + d/2.
    tRoadExtFile *f = file();
    const double d[5] = {0, 10, 20, 30, 80};
    for (int k = 0; k < 5; k++) f->s[k] = d[k];
    refresh();
    for (int k = 0; k < 5; k++)
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, 20 + d[k] / 2), FileZ[k] - 95, 1e-9) << k;
}

TEST_F(RoadZProfileFileTest, TheFilesEndGradientsHoldAtTheSegmentsEnds)
{
    // Start gradient 0.1 and end gradient -0.2 of the heights (no reader gives them yet);
    // reversed the file's end comes first, running the other way: 0.2 at the start, -0.1 at
    // the end. Either way the profile runs through the ends without a kink.
    for (int reverse : {0, 1}) {
        tFileSeg o;
        o.keepZ = 1, o.reverse = reverse;
        if (link >= 0) RoadDeleteObject(road, link);
        build(alongX(), o);
        tRoadExtFile *f = file();
        f->data[ROAD_EXTF_Z]->aux[0] = 0.1;
        f->data[ROAD_EXTF_Z]->aux[1] = -0.2;
        refresh();
        const double want[2] = {reverse ? 0.2 : 0.1, reverse ? -0.1 : -0.2};
        const double at[2] = {20, 60};
        for (int end = 0; end < 2; end++)
            for (double ds : {-1e-7, 1e-7}) {
                double g = NAN;
                roadLinkCalcZ(roadLinkOf(road, link), at[end] + ds, 0, nullptr, &g, nullptr);
                EXPECT_NEAR(g, want[end], 1e-5) << reverse << " " << at[end] + ds;
            }
        f->data[ROAD_EXTF_Z]->aux[0] = f->data[ROAD_EXTF_Z]->aux[1] = ROAD_UNSET_VALUE;
    }
}

TEST_F(RoadZProfileFileTest, AReversedFileRunsFromItsLastPoint)
{
    tFileSeg o;
    o.reverse = 1;
    build(alongX(), o);
    // The file's point i lies at 60 - 10 i; its heights are shifted to meet the profile (5) at
    // the segment's end, where the file's first point lies; the slopes change sign.
    for (int i = 0; i < 5; i++) {
        const double s = 60 - 10 * i;
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, s), FileZ[i] - FileZ[0] + 5, 1e-9) << s;
        EXPECT_NEAR(profile(ROAD_OT_SLOPE, s), -FileQ[i], 1e-9) << s;
    }
    // Turned onto the line's direction, the reversed file still runs along x to 60.
    double xy[2];
    ASSERT_EQ(RoadRefLineS2XY(road, RoadGetLinkRefLineObjId(road, link), 60, xy), 0);
    EXPECT_NEAR(xy[0], 60, 1e-6);
}

TEST_F(RoadZProfileFileTest, WhatTheSegmentDoesNotPassOnLeavesTheProfile)
{
    tFileSeg o;
    o.useZ = 0, o.useQ = 0;
    build(alongX(), o);
    for (double s = 0; s <= 80; s += 5) {
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, s), 5, 1e-9) << s;
        EXPECT_NEAR(profile(ROAD_OT_SLOPE, s), 0, 1e-9) << s;
    }
    // A file without height or slope columns gives nothing either.
    if (link >= 0) RoadDeleteObject(road, link);
    build(write("xy.txt", {": x y", "0 0", "10 0", "20 0", "30 0", "40 0"}), {});
    for (double s = 0; s <= 80; s += 5) EXPECT_NEAR(profile(ROAD_OT_ELEVATION, s), 5, 1e-9) << s;
}

TEST_F(RoadZProfileFileTest, AFileOfTwoPointsGivesItsHeightsToo)
{
    tFileSeg o;
    o.keepZ = 1;
    build(write("two.txt", {": x y z", "0 0 100", "40 0 104"}), o, 0, 0);
    // One piece with flat ends from 100 to 104: 100 + 4·(3x² - 2x³), x = s/40.
    for (double s : {0.0, 10.0, 20.0, 30.0, 40.0}) {
        const double x = s / 40;
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, s), 100 + 4 * (3 * x * x - 2 * x * x * x), 1e-9)
            << s;
    }
}

TEST_F(RoadZProfileFileTest, TheProfileIsRebuiltNotAccumulated)
{
    tFileSeg o;
    o.keepZ = 0;
    build(alongX(), o);
    const double before = profile(ROAD_OT_ELEVATION, 40);
    refresh();
    refresh();
    EXPECT_NEAR(profile(ROAD_OT_ELEVATION, 40), before, 1e-12);
    EXPECT_NEAR(before, FileZ[2] - 95, 1e-9);
}

// ---- conversion to a point list ----

TEST_F(RoadZProfileFileTest, AConvertedFileSegmentKeepsItsCourseAndHeights)
{
    // Points on an arc of radius 100 m, 8 m apart, with heights.
    std::vector<std::string> l = {": x y z"};
    char b[128];
    std::vector<double> zs;
    for (int i = 0; i <= 10; i++) {
        const double a = 8.0 * i / 100, zi = 50 + 0.3 * i + 0.5 * std::sin(0.7 * i);
        snprintf(b, sizeof b, "%.12f %.12f %.12f", 300 + 100 * std::sin(a),
                 400 + 100 * (1 - std::cos(a)), zi);
        l.push_back(b);
        zs.push_back(zi);
    }
    tFileSeg o;
    build(write("arc.txt", l), o);
    const int lineId = RoadGetLinkRefLineObjId(road, link);
    const double len = RoadGetRefLineLength(road, lineId);
    std::vector<std::array<double, 2>> xyBefore;
    for (int i = 0; i <= 200; i++) {
        std::array<double, 2> xy;
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, len * i / 200, xy.data()), 0);
        xyBefore.push_back(xy);
    }
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, lineId));
    ASSERT_EQ(file()->nPoints, 11);

    ASSERT_EQ(RoadConvertFileSegment(road, fileSeg), 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, fileSeg, &got), 0);
    EXPECT_EQ(got.kind, RST_PointList);
    EXPECT_EQ(got.p[2], 1); // absolute points
    EXPECT_EQ(got.fileName, nullptr);
    RoadFreeSegmentContent(&got);
    EXPECT_FALSE(line->flags & ROAD_RL_HASFILE);
    EXPECT_NEAR(RoadGetRefLineLength(road, lineId), len, 1e-9);
    for (int i = 0; i <= 200; i++) {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, len * i / 200, xy), 0);
        EXPECT_NEAR(xy[0], xyBefore[size_t(i)][0], 1e-9) << i;
        EXPECT_NEAR(xy[1], xyBefore[size_t(i)][1], 1e-9) << i;
    }
    // The heights became the elevation profile's nodes: one per file point, shifted onto the
    // profile at the segment's start (5), and the profile passes through them.
    const int zp = RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION);
    tRoadZProfile rec{};
    ASSERT_EQ(RoadGetZProfile(road, zp, &rec), 11);
    for (int i = 0; i <= 10; i++) {
        EXPECT_EQ(rec.nodes[i].lonRef, RLR_Node0);
        EXPECT_NEAR(rec.nodes[i].value, zs[size_t(i)] - zs[0] + 5, 1e-9) << i;
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, rec.nodes[i].s), zs[size_t(i)] - zs[0] + 5, 1e-9)
            << i;
    }
    // Node i lies where the file's point i lies on the line: its distance from the segment's
    // start point along the arc (chord 2·100·sin(a/2) for the arc angle a).
    EXPECT_NEAR(rec.nodes[0].s, 20, 1e-9);
    double p0[2];
    ASSERT_EQ(RoadRefLineS2XY(road, lineId, 20, p0), 0);
    for (int i = 1; i <= 10; i++) {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, rec.nodes[i].s, xy), 0);
        const double a = 8.0 * i / 100;
        EXPECT_NEAR(std::hypot(xy[0] - p0[0], xy[1] - p0[1]), 200 * std::sin(a / 2), 2e-3) << i;
    }
    free(rec.nodes);
}

TEST_F(RoadZProfileFileTest, ConvertedDataLieWhereTheFilePutThem)
{
    // Forward the file's point k lies at 20 + 10 k, reversed at 60 - 10 k, where the slope
    // changes sign; the heights are shifted to meet the profile (5) where the file begins
    // (the segment's start, or its end reversed). Converting a line not yet computed computes
    // it first.
    struct tCase {
        int reverse;
        bool updateFirst;
    } cases[] = {{0, true}, {1, true}, {0, false}};
    const std::string path = alongX();
    for (const tCase &c : cases) {
        tFileSeg o;
        o.reverse = c.reverse;
        if (link >= 0) RoadDeleteObject(road, link);
        build(path, o, 20, 20, c.updateFirst);
        ASSERT_EQ(RoadConvertFileSegment(road, fileSeg), 0) << allMsgs();
        ASSERT_EQ(roadUpdate(road, 20), 0) << allMsgs();
        tRoadZProfile rec{};
        EXPECT_EQ(RoadGetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &rec),
                  5);
        free(rec.nodes);
        EXPECT_EQ(RoadGetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_SLOPE), &rec), 5);
        free(rec.nodes);
        for (int k = 0; k < 5; k++) {
            const double s = c.reverse ? 60 - 10 * k : 20 + 10 * k;
            EXPECT_NEAR(profile(ROAD_OT_ELEVATION, s), FileZ[k] - FileZ[0] + 5, 1e-9)
                << c.reverse << " " << k;
            EXPECT_NEAR(profile(ROAD_OT_SLOPE, s), c.reverse ? -FileQ[k] : FileQ[k], 1e-9)
                << c.reverse << " " << k;
        }
    }
}

TEST_F(RoadZProfileFileTest, OnlyFileSegmentsConvert)
{
    build(alongX(), {});
    const int first = RoadRefLineGetFirstSegment(road, RoadGetLinkRefLineObjId(road, link));
    EXPECT_EQ(RoadConvertFileSegment(road, first), ROAD_ERR_PARENT);
    EXPECT_EQ(lastMsg(), "Converting file segment - given segment is not of type 'File'");
    EXPECT_EQ(RoadConvertFileSegment(road, link), ROAD_ERR_OBJID);
    // Converting all turns this one and leaves the others.
    ASSERT_EQ(RoadConvertAllSegFile2SegPointList(road), 0);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, fileSeg, &got), 0);
    EXPECT_EQ(got.kind, RST_PointList);
    RoadFreeSegmentContent(&got);
    ASSERT_EQ(RoadGetSegment(road, first, &got), 0);
    EXPECT_EQ(got.kind, RST_Straight);
    RoadFreeSegmentContent(&got);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    for (int k = 0; k < 5; k++)
        EXPECT_NEAR(profile(ROAD_OT_ELEVATION, 20 + 10 * k), FileZ[k] - 95, 1e-9) << k;
}

} // namespace
