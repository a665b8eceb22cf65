// Digitised route files: the kind of a data file, the text reader's thinning of points by the
// road's minimum distance and of widths, its end rules and messages, latitude/longitude files
// projected round their first point (expected positions from cs2cs), a File segment's line
// through the file's points, and the binary form: its layout byte by byte, the round trip
// through text, the header query and the header sizes refused; File segments of OpenCRG files
// along the file's centre line.
#include "road/geometry/RoadDigitised.h"

#include "road/Road.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/core/RoadGCS.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadOpenCRG.h"
#include "tests/common/SharedData_TestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class RoadDigitisedTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    std::string dir;
    void SetUp() override
    {
        road = RoadNew();
        char t[] = "/tmp/vtx_digi_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override
    {
        RoadDelete(road);
        std::filesystem::remove_all(dir);
    }
    std::string file(const std::string &name, const std::string &content)
    {
        const std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        EXPECT_NE(fp, nullptr);
        if (fp) fwrite(content.data(), 1, content.size(), fp), fclose(fp);
        return path;
    }
    static std::string bytes(const std::string &path)
    {
        std::string s;
        FILE *fp = fopen(path.c_str(), "rb");
        if (!fp) return s;
        for (int c; (c = fgetc(fp)) != EOF;) s += char(c);
        fclose(fp);
        return s;
    }
    bool hasMsg(const char *part) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (strstr(road->Msg[i].Text, part)) return true;
        return false;
    }
    std::string allMsgs() const
    {
        std::string s;
        for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
        return s;
    }
    // Loads a file into the road's table: its record, NULL when it failed.
    const tRoadExtFile *load(const std::string &path)
    {
        return roadGetExtFile(road, roadAddExtFile(road, path.c_str()));
    }
    static std::vector<std::pair<int, double>> entries(const tRoadExtFData *l)
    {
        std::vector<std::pair<int, double>> v;
        for (int i = 0; l && i < l->n; i++) v.push_back({l->e[i].idx, l->e[i].value});
        return v;
    }
};

// What the host's warning hook was given.
std::string logged;
void logWarn(unsigned, const char *fmt, ...)
{
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    logged += b;
}

// A text file of the header and lines of x y (and more).
std::string textFile(const char *header, const std::vector<std::string> &lines)
{
    std::string s = "# digitised route\n";
    s += header;
    s += "\n";
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

TEST_F(RoadDigitisedTest, KindsComeFromTheEndingOrTheContent)
{
    struct {
        const char *name;
        std::string content; // empty: the file is not made
        int kind;
    } cases[] = {
        {"r.kml", "", ROAD_DF_KML},           // not opened
        {"r.KML", "<kml/>", ROAD_DF_UNKNOWN}, // opened, no column header
        {"r.crg", "", ROAD_DF_CRG},
        {"r.rd5", "", ROAD_DF_RD5},
        {"r.xodr", "", ROAD_DF_XODR},
        {"missing.txt", "", ROAD_DF_UNKNOWN},
        {"bin.txt", std::string("DIGROAD\0\2\1", 10) + std::string(30, '\0'), ROAD_DF_BINARY},
        {"xy.txt", "# c\n\n   # c\n: x y z\n0 0 0\n", ROAD_DF_ASCII_XY},
        {"ll.txt", ":\tlat;long\n49 8\n", ROAD_DF_ASCII_LL},
        {"xll.txt", ": x y lat long\n", ROAD_DF_ASCII_LL}, // the last coordinate name decides
        {"llx.txt", ": lat long y x\n", ROAD_DF_ASCII_XY},
        {"cr.txt", "\r\n: x y\n", ROAD_DF_UNKNOWN}, // a lone carriage return is no comment
        {"comments.txt", "# a\n\n# b\n", ROAD_DF_UNKNOWN},
    };
    for (const auto &c : cases) {
        const std::string path = c.content.empty() ? dir + "/" + c.name : file(c.name, c.content);
        EXPECT_EQ(roadGetDataFileType(path.c_str()), c.kind) << c.name;
    }
    FILE *fp = fopen(file("only.txt", "# a\n#b\n").c_str(), "r");
    int map[8], kind = ROAD_DF_UNKNOWN, n = -1;
    EXPECT_EQ(isASCII(fp, map, &kind, &n), ROAD_ERR_EXTF_NOHEADER);
    fclose(fp);
    fp = fopen(file("hdr.txt", ": wr x foo slope y z wl ml mr\n").c_str(), "r");
    EXPECT_EQ(isASCII(fp, map, &kind, &n), 1);
    fclose(fp);
    // Eight names are looked at: "mr", the ninth, is not.
    EXPECT_EQ(n, 8);
    const int expected[8] = {1, 4, 5, 3, 6, 0, 7, -1};
    for (int i = 0; i < 8; i++) EXPECT_EQ(map[i], expected[i]) << i;
    EXPECT_EQ(kind, ROAD_DF_ASCII_XY);
}

TEST_F(RoadDigitisedTest, PointsCloserThanTheMinimumDistanceAreDropped)
{
    road->Mode |= ROAD_MODE_EDIT; // the warning goes into the road's own messages
    const tRoadExtFile *f = load(file(
        "thin.txt", textFile(": x y z", {"100 50 7", "100.1 50 8", "100.2 50 9", "105 50 10"})));
    ASSERT_NE(f, nullptr) << allMsgs();
    ASSERT_EQ(f->nPoints, 2);
    EXPECT_EQ(f->origin[0], 100);
    EXPECT_EQ(f->origin[1], 50);
    EXPECT_EQ(f->z0, 7);
    EXPECT_EQ(f->points[0], 0);
    EXPECT_EQ(f->points[2], 5);
    EXPECT_EQ(f->points[3], 0);
    EXPECT_EQ(entries(f->data[ROAD_EXTF_Z]),
              (std::vector<std::pair<int, double>>{{0, 7}, {1, 10}}));
    EXPECT_EQ(f->data[ROAD_EXTF_Q], nullptr); // no slope column
    EXPECT_NEAR(f->s[1], 5, 1e-12);
    EXPECT_TRUE(hasMsg("number of dig. points reduced (detected min. dist 0.1")) << allMsgs();
    EXPECT_TRUE(hasMsg("allowed 0.25")) << allMsgs();

    // Outside the editor the warning goes to the host's log.
    logged.clear();
    void (*saved)(unsigned, const char *, ...) = RoadLogWarn;
    RoadLogWarn = logWarn;
    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    EXPECT_GE(
        roadAddExtFile(road, file("thin4.txt", textFile(": x y", {"0 0", "0.1 0", "5 0"})).c_str()),
        0);
    RoadLogWarn = saved;
    EXPECT_EQ(logged,
              "Road: number of dig. points reduced (detected min. dist 0.10m, allowed 0.25m)");

    // A closer minimum distance keeps them all; the last point, 0.1 m after the one before,
    // stays as the end of the route.
    tRoadInst *other = RoadNew();
    other->RoutePointDist = 0.05;
    const std::string path = file("thin2.txt", textFile(": x y z", {"0 0 0", "1 0 0", "1.1 0 5"}));
    const tRoadExtFile *g = roadGetExtFile(other, roadAddExtFile(other, path.c_str()));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nPoints, 3);
    other->RoutePointDist = 0.25;
    const std::string path2 = file("thin3.txt", textFile(": x y z", {"0 0 0", "1 0 0", "1.1 0 5"}));
    g = roadGetExtFile(other, roadAddExtFile(other, path2.c_str()));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nPoints, 3);
    EXPECT_NEAR(g->points[4], 1.1, 1e-12);
    EXPECT_EQ(entries(g->data[ROAD_EXTF_Z]).back(), (std::pair<int, double>{2, 5}));
    RoadDelete(other);
}

TEST_F(RoadDigitisedTest, WidthsAreKeptWhereTheyChange)
{
    struct {
        std::vector<std::string> lines;
        std::vector<std::pair<int, double>> left, right;
    } cases[] = {
        // A change of more than 5 cm; the right width, never changing, at the end.
        {{"0 0 0 3 3", "10 0 0 3 3", "20 0 0 3.5 3"}, {{0, 3}, {2, 3.5}}, {{0, 3}, {2, 3}}},
        // Faster than 0.25 m per metre: the value before the change as well.
        {{"0 0 0 3 3", "1 0 0 3 3", "2 0 0 4 3"}, {{0, 3}, {1, 3}, {2, 4}}, {{0, 3}, {2, 3}}},
        // At least every 50 m.
        {{"0 0 0 3 3", "30 0 0 3 3", "60 0 0 3 3", "90 0 0 3 3"},
         {{0, 3}, {2, 3}, {3, 3}},
         {{0, 3}, {2, 3}, {3, 3}}},
    };
    int k = 0;
    for (const auto &c : cases) {
        const tRoadExtFile *f =
            load(file("w" + std::to_string(k++) + ".txt", textFile(": x y z wl wr", c.lines)));
        ASSERT_NE(f, nullptr) << allMsgs();
        EXPECT_EQ(entries(f->data[ROAD_EXTF_WL]), c.left) << k;
        EXPECT_EQ(entries(f->data[ROAD_EXTF_WR]), c.right) << k;
    }
}

TEST_F(RoadDigitisedTest, FilesThatGiveNoRouteAreRefused)
{
    struct {
        std::string content;
        int result;
        const char *msg;
    } cases[] = {
        {textFile(": x y", {"0 0"}), ROAD_ERR_EXTF_READ, "failed, not enough points"},
        {textFile(": x y", {"0 0", "0.3 0"}), ROAD_ERR_EXTF_READ, "length (0.3m) too short"},
        {textFile(": x y", {"0 0", "# c", "", "1 nan"}), ROAD_ERR_EXTF_READ,
         "data line 4: detected NaN or Inf entry"},
        // Text where a number belongs, never its leading digits (a y of 5 bent the line aside).
        {textFile(": x y z", {"0 50.133 1", "10 50.133 1", "20 5o.133 1"}), ROAD_ERR_EXTF_READ,
         "data line 3: '5o.133' is not a number"},
        {textFile(": x y", {"0 0", "ten 0"}), ROAD_ERR_EXTF_READ,
         "data line 2: 'ten' is not a number"},
        {"# only comments\n", ROAD_ERR_EXTF_KIND, nullptr},
        {textFile(": x z", {"0 0", "5 0"}), ROAD_ERR_EXTF_READ, "no columns of x and y"},
    };
    int k = 0;
    for (const auto &c : cases) {
        const std::string path = file("bad" + std::to_string(k++) + ".txt", c.content);
        EXPECT_EQ(roadAddExtFile(road, path.c_str()), c.result) << c.content;
        if (c.msg) {
            EXPECT_TRUE(hasMsg(c.msg)) << allMsgs();
        }
    }
    EXPECT_EQ(road->ExtFileSlots.n, 0);
    EXPECT_EQ(roadAddExtFile(road, (dir + "/none.txt").c_str()), ROAD_ERR_EXTF_NOTFOUND);
    EXPECT_EQ(roadAddExtFile(road, file("r.xodr", "<x/>").c_str()), ROAD_ERR_EXTF_UNSUPPORTED);
}

TEST_F(RoadDigitisedTest, AFileIsLoadedOncePerRoad)
{
    const std::string path = file("once.txt", textFile(": x y", {"0 0", "10 0"}));
    const int a = roadAddExtFile(road, path.c_str());
    ASSERT_GE(a, 0);
    // Changed on disk: the road keeps what it read.
    file("once.txt", textFile(": x y", {"0 0", "10 0", "20 0"}));
    EXPECT_EQ(roadAddExtFile(road, path.c_str()), a);
    EXPECT_EQ(road->ExtFileSlots.n, 1);
    EXPECT_EQ(roadGetExtFile(road, a)->nPoints, 2);
}

TEST_F(RoadDigitisedTest, LatitudeLongitudeFilesAreProjectedRoundTheirFirstPoint)
{
    // Expected positions from
    //   printf "8.401 49.001 120\n8.4035 49.002 121.5\n" | cs2cs +proj=longlat +ellps=WGS84
    //     +to +proj=tmerc +lat_0=49 +lon_0=8.4 +k_0=1 +x_0=0 +y_0=0 +ellps=WGS84 +units=m -f "%.6f"
    ASSERT_EQ(road->GCS, nullptr);
    // An x/y file leaves the road without the geographic-data mark; a lat/long one sets it.
    ASSERT_NE(load(file("xy.txt", textFile(": x y", {"0 0", "10 0"}))), nullptr);
    EXPECT_EQ(road->GeoData, 0);
    const tRoadExtFile *f =
        load(file("ll.txt", textFile(": lat long z",
                                     {"49.0 8.4 118", "49.001 8.401 120", "49.002 8.4035 121.5"})));
    ASSERT_NE(f, nullptr) << allMsgs();
    ASSERT_NE(road->GCS, nullptr);
    EXPECT_NE(
        strstr(static_cast<tRoadGCS *>(road->GCS)->ProjString, "+proj=tmerc +lat_0=49 +lon_0=8.4"),
        nullptr);
    EXPECT_EQ(f->kind, ROAD_DF_ASCII_LL);
    EXPECT_EQ(road->GeoData, 1);
    ASSERT_EQ(f->nPoints, 3);
    EXPECT_NEAR(f->origin[0], 0, 1e-6);
    EXPECT_NEAR(f->origin[1], 0, 1e-6);
    EXPECT_NEAR(f->z0, 118, 1e-9);
    EXPECT_NEAR(f->points[2], 73.170328, 1e-6);
    EXPECT_NEAR(f->points[3], 111.210230, 1e-6);
    EXPECT_NEAR(f->points[4], 256.091022, 1e-6);
    EXPECT_NEAR(f->points[5], 222.425418, 1e-6);
    EXPECT_EQ(entries(f->data[ROAD_EXTF_Z])[2].second, 121.5);
}

// A link whose line is one File segment of the file; its line's id.
int fileLink(tRoadInst *road, const std::string &path, double p0, const double start[3],
             double heading, const double end[3])
{
    tRoadLink rec{{start[0], start[1], start[2]},
                  {end[0], end[1], end[2]},
                  heading,
                  0,
                  1.0,
                  ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_File;
    seg.p[0] = p0;
    seg.crgObjId = -1;
    std::string name = path;
    seg.fileName = name.data();
    if (RoadAddSegment(road, link, &seg, -1) < 0) return -1;
    const int line = RoadGetLinkRefLineObjId(road, link);
    return RoadUpdateRefLine(road, line) == 0 ? line : -1;
}

TEST_F(RoadDigitisedTest, AFileSegmentRunsThroughTheFilesPoints)
{
    // Points on an arc of radius 200 m every 4 m, each followed by one 0.1 m on (dropped).
    std::vector<std::string> lines;
    std::vector<std::array<double, 2>> kept;
    const double R = 200, cx = 1000, cy = 2000;
    char b[96];
    for (int i = 0; i <= 20; i++) {
        for (double extra : {0.0, 0.1}) {
            if (i == 20 && extra > 0) break;
            const double a = (4.0 * i + extra) / R;
            const double x = cx + R * std::sin(a), y = cy + R * (1 - std::cos(a));
            snprintf(b, sizeof b, "%.9f %.9f", x, y);
            lines.push_back(b);
            if (extra == 0) kept.push_back({x, y});
        }
    }
    const std::string path = file("arc.txt", textFile(": x y", lines));
    const double start[3] = {cx, cy, 0}, end[3] = {kept.back()[0], kept.back()[1], 0};
    const int lineId = fileLink(road, path, 1, start, 0, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    const tRoadExtFile *f = roadGetExtFile(road, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->nPoints, int(kept.size()));
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, lineId));
    double sPrev = -1;
    for (const auto &p : kept) {
        double st[2];
        ASSERT_EQ(roadRefLineXY2ST(road, line, p.data(), st, -1, 30, 1e-10, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
                  0);
        EXPECT_NEAR(st[1], 0, 1e-6) << p[0] << " " << p[1];
        EXPECT_GT(st[0], sPrev);
        sPrev = st[0];
    }
    // The arc's length, to the curve's accuracy.
    EXPECT_NEAR(RoadGetRefLineLength(road, lineId), 80, 1e-3);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, RoadRefLineGetFirstSegment(road, lineId), &got), 0);
    EXPECT_EQ(got.fileType, ROAD_DF_ASCII_XY);
    EXPECT_EQ(got.dataFlags, 0);
    RoadFreeSegmentContent(&got);
}

TEST_F(RoadDigitisedTest, ARelativeFileSegmentTurnsTheFileOntoTheLinkStart)
{
    // The file runs along x from (500, 500); the link starts at (10, 5) heading north: the
    // point d along the file lies at (10, 5 + d).
    const std::string path =
        file("rel.txt", textFile(": x y z", {"500 500 3", "510 500 3", "520 500 3", "530 500 3"}));
    const double start[3] = {10, 5, 0}, end[3] = {10, 35, 0};
    const int lineId = fileLink(road, path, 0, start, 90, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    for (double d : {0.0, 10.0, 20.0, 30.0}) {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, d, xy), 0);
        EXPECT_NEAR(xy[0], 10, 1e-6) << d;
        EXPECT_NEAR(xy[1], 5 + d, 1e-6) << d;
    }
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, RoadRefLineGetFirstSegment(road, lineId), &got), 0);
    EXPECT_EQ(got.dataFlags, 4); // heights
    RoadFreeSegmentContent(&got);
}

TEST_F(RoadDigitisedTest, LinesAreReadWholeWhateverTheirLength)
{
    const std::string longLine(5000, 'x');
    FILE *fp = fopen(file("lines.txt", "a\r\n" + longLine + "\nlast").c_str(), "r");
    int size = 0;
    char *buf = nullptr;
    ASSERT_EQ(roadReadNextLine(fp, &size, &buf), 0);
    EXPECT_STREQ(buf, "a\r\n");
    ASSERT_EQ(roadReadNextLine(fp, &size, &buf), 0);
    EXPECT_EQ(std::string(buf), longLine + "\n");
    EXPECT_GT(size, 5001);
    ASSERT_EQ(roadReadNextLine(fp, &size, &buf), 0);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(roadReadNextLine(fp, &size, &buf), 1);
    free(buf);
    // The short reader cuts at 4095 characters and drops the line end.
    rewind(fp);
    char line[4096];
    EXPECT_STREQ(nextLine(fp, line), "a");
    EXPECT_EQ(strlen(nextLine(fp, line)), 4095u);
    fclose(fp);
    EXPECT_EQ(roadReadNextLine(nullptr, &size, &buf), -1);
}

// ---- binary files ----

uint32_t be32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}
double be64(const std::string &s, size_t at)
{
    const uint64_t u = uint64_t(be32(s, at)) << 32 | be32(s, at + 4);
    double v;
    memcpy(&v, &u, 8);
    return v;
}
float beF(const std::string &s, size_t at)
{
    const uint32_t u = be32(s, at);
    float v;
    memcpy(&v, &u, 4);
    return v;
}
void setBe32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (24 - 8 * i));
}

const float NoWidths[2] = {-1, -1};

TEST_F(RoadDigitisedTest, TheBinaryFormIsBigEndianWithOneBlock)
{
    const std::string txt = file("r.txt", "#NAME Ring road\n# TXT first\n# TXT second\n"
                                          "# STARTDIR 1.5\n# WIDTHLEFT 3.25\n# LIC cc-by\n"
                                          "# unknown key\n\n: x y z\n"
                                          "1 2 3\n# skipped\n\n4.5 -6 7.25\n8 9 10\n");
    const std::string bin = dir + "/r.bin";
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), bin.c_str(), -1, NoWidths, "", "", "", ""), 0);
    const std::string s = bytes(bin);
    ASSERT_EQ(s.size(), 432u + 8 + 3 * 20 + 4);
    EXPECT_EQ(s.substr(0, 8), std::string("DIGROAD\0", 8));
    EXPECT_EQ(s[8], 2);
    EXPECT_EQ(s[9], 1);
    EXPECT_EQ(int8_t(s[10]), -1);
    EXPECT_EQ(be32(s, 12), 432u);
    EXPECT_EQ(beF(s, 16), 1.5f);
    EXPECT_EQ(beF(s, 20), 3.25f);
    EXPECT_EQ(beF(s, 24), 0.0f);
    EXPECT_EQ(be32(s, 28), 3u);
    EXPECT_EQ(s[32], 1);
    EXPECT_STREQ(s.c_str() + 41, "Ring road");
    EXPECT_STREQ(s.c_str() + 73, "first\nsecond");
    EXPECT_STREQ(s.c_str() + 329, "cc-by");
    EXPECT_EQ(beF(s, 368), -1.0f);
    EXPECT_EQ(be32(s, 432), 0u);
    EXPECT_EQ(be32(s, 436), 3u);
    EXPECT_EQ(be64(s, 440), 1);
    EXPECT_EQ(be64(s, 448), 2);
    EXPECT_EQ(beF(s, 456), 3.0f);
    EXPECT_EQ(be64(s, 460), 4.5);
    EXPECT_EQ(be64(s, 468), -6);
    EXPECT_EQ(beF(s, 476), 7.25f);
    EXPECT_EQ(be32(s, 500), 5u);

    tRoadBinFileInfo info;
    ASSERT_EQ(RoadGetBinFileInfo(bin.c_str(), &info), 0);
    EXPECT_EQ(info.nPoints, 3);
    EXPECT_STREQ(info.name, "Ring road");
    EXPECT_STREQ(info.description, "first\nsecond");
    EXPECT_EQ(info.startDir, 1.5);
    EXPECT_EQ(info.widthLeft, 3.25);
    EXPECT_EQ(info.gcsMode, -1);
    EXPECT_EQ(info.smooth[0], -1);

    // Text where a number belongs refuses the conversion, in the header as among the points.
    for (const char *bad : {"# STARTDIR 90deg\n: x y\n0 0\n10 0\n", ": x y\n0 0\n10 5o.133\n"})
        EXPECT_EQ(roadCreateBinDigFile(file("bad.txt", bad).c_str(), (dir + "/bad.bin").c_str(), -1,
                                       NoWidths, "", "", "", ""),
                  -1)
            << bad;

    // Overrides: -1 keeps the file's start direction, 0 replaces it; names replace.
    const float widths[2] = {-2, -1};
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), bin.c_str(), 0, widths, "v2", "Other", "", ""), 0);
    ASSERT_EQ(RoadGetBinFileInfo(bin.c_str(), &info), 0);
    EXPECT_EQ(info.startDir, 0);
    EXPECT_EQ(info.widthLeft, 3.25); // a negative width keeps the file's
    EXPECT_STREQ(info.name, "Other");
    EXPECT_STREQ(info.version, "v2");
}

TEST_F(RoadDigitisedTest, TheProjectionKeysGoToTheHeaderAndBackAsComments)
{
    const std::string txt = file("g.txt", "# GCS_MODE gaussKRUEGER\n# GCS_FR0 1.5 -2 3\n"
                                          "# GCS_WGS84 49.5 8.25 110\n: x y\n0 0\n10 0\n");
    const std::string bin = dir + "/g.bin", back = dir + "/g2.txt";
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), bin.c_str(), -1, NoWidths, "", "", "", ""), 0);
    const std::string s = bytes(bin);
    EXPECT_EQ(s[10], 1); // Gauss-Krueger, the name without regard to case
    EXPECT_EQ(be64(s, 384), 1.5);
    EXPECT_EQ(be64(s, 392), -2);
    EXPECT_EQ(be64(s, 416), 8.25);
    tRoadBinFileInfo info;
    ASSERT_EQ(RoadGetBinFileInfo(bin.c_str(), &info), 0);
    EXPECT_EQ(info.gcsMode, 1);
    EXPECT_EQ(info.gcsFr0[2], 3);
    EXPECT_EQ(info.gcsWGS84[0], 49.5);
    ASSERT_EQ(roadConvertBin2Ascii(bin.c_str(), back.c_str()), 0);
    const std::string t = bytes(back);
    EXPECT_NE(t.find("# #GCS_MODE GaussKrueger\n# GCS_FR0 1.500 -2.000 3.000\n"
                     "# #GCS_WGS84 49.50000 8.25000 110.00000\n"),
              std::string::npos)
        << t;
    // An unknown method name: none.
    ASSERT_EQ(roadCreateBinDigFile(file("u.txt", "# GCS_MODE Mercator\n: x y\n0 0\n").c_str(),
                                   bin.c_str(), -1, NoWidths, "", "", "", ""),
              0);
    EXPECT_EQ(bytes(bin)[10], char(-1));
    // Read into the road, a file without projection leaves it without the geographic-data
    // mark; one that names its projection sets it, as a latitude/longitude text file does.
    const std::string plain = dir + "/plain.bin";
    ASSERT_EQ(roadCreateBinDigFile(file("p.txt", ": x y\n0 0\n10 0\n").c_str(), plain.c_str(), -1,
                                   NoWidths, "", "", "", ""),
              0);
    ASSERT_NE(load(plain), nullptr) << allMsgs();
    EXPECT_EQ(road->GeoData, 0);
    const std::string geo = dir + "/geo.bin";
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), geo.c_str(), -1, NoWidths, "", "", "", ""), 0);
    ASSERT_NE(load(geo), nullptr) << allMsgs();
    EXPECT_EQ(road->GeoData, 1);
}

TEST_F(RoadDigitisedTest, ColumnLinesGiveTheColumnSet)
{
    struct {
        const char *columns;
        int rc, nCols, set;
    } cases[] = {
        {": x y", 0, 2, 0},       {": x y slope z", 0, 4, 3},
        {": x y foo z", 0, 2, 0}, // z after an unknown name is not seen
        {": y q x", 0, 3, 2},     {": x z", -1, 0, 0},
        {"x y", -1, 0, 0},
    };
    int k = 0;
    for (const auto &c : cases) {
        const std::string txt = file("c" + std::to_string(k) + ".txt",
                                     std::string("# NAME c\n") + c.columns + "\n1 2 3 4\n");
        const std::string bin = dir + "/c" + std::to_string(k++) + ".bin";
        ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), bin.c_str(), -1, NoWidths, "", "", "", ""),
                  c.rc)
            << c.columns;
        if (c.rc != 0) {
            EXPECT_EQ(bytes(bin), "") << "nothing written";
            continue;
        }
        const std::string s = bytes(bin);
        EXPECT_EQ(be32(s, 28), uint32_t(c.nCols)) << c.columns;
        EXPECT_EQ(s[32], c.set) << c.columns;
        if (c.set == 3) {
            EXPECT_EQ(beF(s, 440 + 16 + 4), 3.0f) << "q from the third column";
        }
        if (c.set == 2) {
            EXPECT_EQ(be64(s, 440), 3.0); // x from the third column
            EXPECT_EQ(beF(s, 456), 2.0f);
        }
    }
    // A header key without its value, a file that ends in the header.
    const std::string bin = dir + "/bad.bin";
    for (const char *t : {"# STARTDIR\n: x y\n1 2\n", "# NAME\n: x y\n", "# NAME a\n"})
        EXPECT_EQ(roadCreateBinDigFile(file("bad.txt", t).c_str(), bin.c_str(), -1, NoWidths, "",
                                       "", "", ""),
                  -1)
            << t;
    EXPECT_EQ(roadCreateBinDigFile((dir + "/none.txt").c_str(), bin.c_str(), -1, NoWidths, "", "",
                                   "", ""),
              ROAD_ERR_EXTF_READ);
}

TEST_F(RoadDigitisedTest, ABinaryFileThroughTextAndBackIsUnchanged)
{
    const std::string txt = file("r.txt", "# NAME Loop\n# VERSION 3.1\n# TXT line one\n# TXT two\n"
                                          "# STARTDIR 0.125\n# WIDTHLEFT 3.5\n# WIDTHRIGHT 2.75\n"
                                          "# SMOOTH 0.5 0.25 1\n"
                                          ": x y z slope\n"
                                          "100.5 200.25 1.5 0.01\n110.75 201 1.75 0.02\n"
                                          "121 203.125 2 -0.03\n");
    const std::string bin = dir + "/r.bin", back = dir + "/back.txt", bin2 = dir + "/r2.bin";
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), bin.c_str(), -1, NoWidths, "", "", "", ""), 0);
    ASSERT_EQ(roadConvertBin2Ascii(bin.c_str(), back.c_str()), 0);
    const std::string t = bytes(back);
    EXPECT_NE(t.find("# TXT line one\n# TXT two\n#\n"), std::string::npos) << t;
    EXPECT_NE(t.find("# STARTDIR 0.125\n# WIDTHLEFT 3.500\n# WIDTHRIGHT 2.750\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("# SMOOTH 0.50 0.25 1.00\n: x y z q\n100.500000 200.250000 1.5000 0.0100\n"),
              std::string::npos)
        << t;
    ASSERT_EQ(roadCreateBinDigFile(back.c_str(), bin2.c_str(), -1, NoWidths, "", "", "", ""), 0);
    EXPECT_EQ(bytes(bin2), bytes(bin));
}

TEST_F(RoadDigitisedTest, HeaderSizes428AndAbove432AreRefused)
{
    const std::string txt = file("r.txt", ": x y z\n0 0 1\n10 0 2\n20 0 3\n");
    const std::string good = dir + "/good.bin";
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), good.c_str(), -1, NoWidths, "", "", "", ""), 0);
    const std::string s = bytes(good);
    for (uint32_t size : {428u, 433u, 1000u, 368u, 432u}) {
        std::string h = s;
        setBe32(h, 12, size);
        const std::string bin = file("h" + std::to_string(size) + ".bin", h);
        const int want = size == 428 || size > 432 ? ROAD_ERR_EXTF_HEADER : 0;
        tRoadBinFileInfo info;
        EXPECT_EQ(RoadGetBinFileInfo(bin.c_str(), &info), want) << size;
        EXPECT_EQ(roadConvertBin2Ascii(bin.c_str(), (dir + "/h.txt").c_str()), want) << size;
        tRoadExtFile f{};
        FILE *fp = fopen(bin.c_str(), "rb");
        EXPECT_EQ(roadReadBinDigFile(road, fp, &f), want) << size;
        fclose(fp);
        if (want == 0) {
            EXPECT_EQ(f.nPoints, 3) << size;
        }
        free(f.points);
        for (tRoadExtFData *l : f.data)
            if (l) free(l->e), free(l);
    }
    // A point that is not a number is refused, not put into the road's line.
    std::string nanPoint = s;
    setBe32(nanPoint, 460, 0x7ff80000u);
    EXPECT_EQ(roadAddExtFile(road, file("nan.bin", nanPoint).c_str()), ROAD_ERR_EXTF_READ);
    EXPECT_NE(allMsgs().find("Reading ext. file - point 1: detected NaN or Inf entry"),
              std::string::npos)
        << allMsgs();
    EXPECT_EQ(road->ExtFileSlots.n, 0);
    // A version other than 1 or 2.
    std::string h = s;
    h[8] = 3;
    tRoadBinFileInfo info;
    EXPECT_EQ(RoadGetBinFileInfo(file("v3.bin", h).c_str(), &info), ROAD_ERR_EXTF_HEADER);
}

TEST_F(RoadDigitisedTest, TheBinaryReaderThinsAndKeepsTheLastPoint)
{
    road->Mode |= ROAD_MODE_EDIT;
    const std::string txt =
        file("r.txt", ": x y z q\n0 0 1 0.5\n10 0 2 0.6\n10.1 0 3 0.7\n20 0 4 0.8\n"
                      "20.1 0 5 0.9\n");
    const std::string bin = dir + "/r.bin";
    ASSERT_EQ(roadCreateBinDigFile(txt.c_str(), bin.c_str(), -1, NoWidths, "", "", "", ""), 0);
    const tRoadExtFile *f = load(bin);
    ASSERT_NE(f, nullptr) << allMsgs();
    EXPECT_EQ(f->kind, ROAD_DF_BINARY);
    ASSERT_EQ(f->nPoints, 4);
    const double x[4] = {0, 10, 20, 20.1};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(f->points[2 * i], x[i], 1e-12) << i;
    EXPECT_EQ(entries(f->data[ROAD_EXTF_Z]),
              (std::vector<std::pair<int, double>>{{0, 1}, {1, 2}, {2, 4}, {3, 5}}));
    EXPECT_EQ(entries(f->data[ROAD_EXTF_Q]).size(), 4u);
    EXPECT_NEAR(entries(f->data[ROAD_EXTF_Q])[3].second, 0.9, 1e-7);
    EXPECT_TRUE(hasMsg("Reading ext. file - number of dig. points reduced (detected min. dist 0.1"))
        << allMsgs();

    // A version-1 file: its body from byte 368.
    std::string s = bytes(bin);
    std::string v1 = s.substr(0, 368) + s.substr(432);
    v1[8] = 1;
    setBe32(v1, 12, 368);
    const tRoadExtFile *g = load(file("v1.bin", v1));
    ASSERT_NE(g, nullptr) << allMsgs();
    EXPECT_EQ(g->nPoints, 4);
    tRoadBinFileInfo info;
    ASSERT_EQ(RoadGetBinFileInfo((dir + "/v1.bin").c_str(), &info), 0);
    EXPECT_EQ(info.nPoints, 5);
    EXPECT_EQ(info.gcsMode, -1);
    EXPECT_EQ(info.smooth[0], -1);
}

} // namespace

// A File segment of an OpenCRG file takes its course from the file's centre line, through a
// centre-line-only surface below the link that the segment owns.
TEST_F(RoadDigitisedTest, AnOpenCRGFileSegmentFollowsTheFilesCentreLine)
{
    // The straight sample runs 22 m along x; the link starts at (10, 5) heading north, so the
    // point d along the file lies at (10, 5 + d).
    const std::string crg = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";
    VTX_REQUIRE_SHARED_DATA(crg);
    const double start[3] = {10, 5, 0}, end[3] = {10, 27, 0};
    const int lineId = fileLink(road, crg, 0, start, 90, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    EXPECT_NEAR(RoadGetRefLineLength(road, lineId), 22, 1e-6);
    for (double d : {0.0, 5.5, 11.0, 22.0}) {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, d, xy), 0);
        EXPECT_NEAR(xy[0], 10, 1e-6) << d;
        EXPECT_NEAR(xy[1], 5 + d, 1e-6) << d;
    }
    const int segId = RoadRefLineGetFirstSegment(road, lineId);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, segId, &got), 0);
    const int crgId = got.crgObjId;
    EXPECT_EQ(got.dataFlags, 0);
    RoadFreeSegmentContent(&got);
    ASSERT_EQ(RoadGetObjectType(road, crgId), ROAD_OT_OPENCRG);
    tRoadOpenCRG surf{};
    ASSERT_EQ(RoadGetOpenCRG(road, crgId, &surf), 0);
    EXPECT_EQ(surf.dataMode, ROCRGDM_UseCenterlineOnly);
    EXPECT_EQ(surf.clMode, ROCRGCL_Genuine);
    free(surf.FName);
    // The segment holds its surface: deleting it alone is refused.
    EXPECT_NE(RoadDeleteOpenCRG(road, crgId), 0);
    EXPECT_EQ(RoadGetObjectType(road, crgId), ROAD_OT_OPENCRG);

    // Another file in its place drops the surface.
    const std::string txt = file("line.txt", textFile(": x y", {"0 0", "30 0"}));
    tRoadSegment set{};
    set.kind = RST_File;
    set.crgObjId = -1;
    std::string name = txt;
    set.fileName = name.data();
    ASSERT_EQ(RoadSetSegment(road, segId, &set), 0) << allMsgs();
    EXPECT_NE(RoadGetObjectType(road, crgId), ROAD_OT_OPENCRG);
    ASSERT_EQ(RoadUpdateRefLine(road, lineId), 0) << allMsgs();
    EXPECT_NEAR(RoadGetRefLineLength(road, lineId), 30, 1e-6);
}

TEST_F(RoadDigitisedTest, AnOpenCRGLineRunsThroughTheFilesPointsAtTheirU)
{
    // The curved sample: 22 steps of 4 m, step j heading phi_j (0 to 1 by 0.125, then 2.125 to
    // 3 by 0.125, then 3.125 five times). From (0, 0) heading east its point k lies at
    // 4 sum_{j<=k} (cos phi_j, sin phi_j), reached at s = 4 k.
    const std::string crg = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_arc.crg";
    VTX_REQUIRE_SHARED_DATA(crg);
    const double start[3] = {0, 0, 0}, end[3] = {0, 60, 0};
    const int lineId = fileLink(road, crg, 0, start, 0, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    EXPECT_NEAR(RoadGetRefLineLength(road, lineId), 88, 1e-6);
    std::vector<double> phi;
    for (int j = 0; j <= 8; j++) phi.push_back(0.125 * j);
    for (int j = 0; j <= 8; j++) phi.push_back(2.125 + 0.125 * j);
    while (phi.size() < 22) phi.push_back(3.125);
    double x = 0, y = 0;
    for (int k = 0; k <= 22; k++) {
        if (k > 0) x += 4 * std::cos(phi[size_t(k - 1)]), y += 4 * std::sin(phi[size_t(k - 1)]);
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, 4.0 * k, xy), 0);
        EXPECT_NEAR(xy[0], x, 1e-3) << k;
        EXPECT_NEAR(xy[1], y, 1e-3) << k;
    }
}

TEST_F(RoadDigitisedTest, AnOpenCRGFileSegmentFindsTheSurfacesLaidLikeItsOwn)
{
    const std::string crg = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";
    VTX_REQUIRE_SHARED_DATA(crg);
    const double start[3] = {0, 0, 0}, end[3] = {22, 0, 0};
    const int lineId = fileLink(road, crg, 0, start, 0, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    int parentType = 0;
    const int link = RoadGetParentObjectId(road, lineId, &parentType);
    ASSERT_EQ(parentType, ROAD_OT_LINK);
    // A grid following the line from its start matches; one 1 m to the side and one of data
    // mode "centre line only" (the segment's own) do not.
    std::string name = crg;
    tRoadOpenCRG grid{};
    grid.FName = name.data();
    grid.tRef = 100;
    const int onLine = RoadAddOpenCRG(road, link, &grid);
    grid.t = 1;
    const int aside = RoadAddOpenCRG(road, link, &grid);
    ASSERT_GE(onLine, 0) << allMsgs();
    ASSERT_GE(aside, 0) << allMsgs();
    int *ids = nullptr;
    const int segId = RoadRefLineGetFirstSegment(road, lineId);
    ASSERT_EQ(RoadSegmentFileGetCRGSurfaceObjIds(road, segId, &ids), 1);
    EXPECT_EQ(ids[0], onLine);
    free(ids);
    // The link goes with its segment and all its surfaces.
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, segId, &got), 0);
    const int own = got.crgObjId;
    RoadFreeSegmentContent(&got);
    RoadDeleteLink(road, link);
    for (int id : {own, onLine, aside}) EXPECT_NE(RoadGetObjectType(road, id), ROAD_OT_OPENCRG) << id;
}

TEST_F(RoadDigitisedTest, AnOpenCRGFileThatCannotBeReadIsNamed)
{
    tRoadLink rec{{0, 0, 0}, {10, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_File;
    seg.crgObjId = -1;
    std::string name = dir + "/missing.crg";
    seg.fileName = name.data();
    EXPECT_LT(RoadAddSegment(road, link, &seg, -1), 0);
    EXPECT_TRUE(hasMsg("Adding segment - failed to use crg file")) << allMsgs();
}

// Written and read back, the segment finds its surface again by its id instead of making a
// second one, and its line is the file's 22 m.
TEST_F(RoadDigitisedTest, AnOpenCRGFileSegmentIsWrittenAndReadBack)
{
    const std::string crg = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";
    VTX_REQUIRE_SHARED_DATA(crg);
    const double start[3] = {10, 5, 0}, end[3] = {10, 27, 0};
    const int lineId = fileLink(road, crg, 0, start, 90, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    int type = 0;
    tRoadLaneSection ls{0};
    const int sec = RoadAddLaneSection(road, RoadGetParentObjectId(road, lineId, &type), &ls);
    tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_GE(RoadAddLane(road, sec, 1, &lane, -1), 0) << allMsgs();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << allMsgs();
    const std::string path = dir + "/crg.rd5";
    ASSERT_EQ(RoadWriteFile(road, path.c_str(), nullptr), 0) << allMsgs();
    tRoadInst *back = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(back, path.c_str()), 0);
    ASSERT_GE(RoadBuilderFinish(back), 0); // the read finishes it
    int surfaces = 0, segs = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&back->Obj, &id)); id++) {
        if (e->Type == ROAD_OT_OPENCRG) surfaces++;
        if (e->Type == ROAD_OT_SEGMENT) {
            segs++;
            tRoadSegment got{};
            ASSERT_EQ(RoadGetSegment(back, id, &got), 0);
            EXPECT_EQ(RoadGetObjectType(back, got.crgObjId), ROAD_OT_OPENCRG);
            RoadFreeSegmentContent(&got);
            EXPECT_NEAR(RoadGetRefLineLength(back, RoadGetParentObjectId(back, id, &type)), 22, 1e-6);
        }
    }
    EXPECT_EQ(segs, 1);
    EXPECT_EQ(surfaces, 1);
    RoadDelete(back);
}

// Converted to a point list, an OpenCRG File segment keeps the file's course and length; the
// surface that gave it goes, and the line no longer reads the file.
TEST_F(RoadDigitisedTest, AnOpenCRGFileSegmentConvertsToAPointListOfTheSameCourse)
{
    const std::string crg = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_arc.crg";
    VTX_REQUIRE_SHARED_DATA(crg);
    const double start[3] = {0, 0, 0}, end[3] = {0, 60, 0};
    const int lineId = fileLink(road, crg, 0, start, 0, end);
    ASSERT_GE(lineId, 0) << allMsgs();
    const int segId = RoadRefLineGetFirstSegment(road, lineId);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, segId, &got), 0);
    const int crgId = got.crgObjId;
    RoadFreeSegmentContent(&got);
    std::vector<std::array<double, 2>> before;
    for (double s = 0; s <= 88; s += 5.5) {
        std::array<double, 2> xy{};
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, s, xy.data()), 0);
        before.push_back(xy);
    }
    ASSERT_EQ(RoadConvertFileSegment(road, segId), 0) << allMsgs();
    ASSERT_EQ(RoadUpdateRefLine(road, lineId), 0) << allMsgs();
    ASSERT_EQ(RoadGetSegment(road, segId, &got), 0);
    EXPECT_EQ(got.kind, RST_PointList);
    RoadFreeSegmentContent(&got);
    EXPECT_NE(RoadGetObjectType(road, crgId), ROAD_OT_OPENCRG);
    EXPECT_NEAR(RoadGetRefLineLength(road, lineId), 88, 1e-6);
    for (size_t i = 0; i < before.size(); i++) {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, 5.5 * double(i), xy), 0);
        EXPECT_NEAR(xy[0], before[i][0], 1e-6) << i;
        EXPECT_NEAR(xy[1], before[i][1], 1e-6) << i;
    }
    // The file's points where the file puts them (headings as in the test above).
    double x = 0, y = 0;
    for (int k = 0; k <= 22; k++) {
        const double phi = k <= 9 ? 0.125 * (k - 1) : k <= 18 ? 2.125 + 0.125 * (k - 10) : 3.125;
        if (k > 0) x += 4 * std::cos(phi), y += 4 * std::sin(phi);
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, 4.0 * k, xy), 0);
        EXPECT_NEAR(xy[0], x, 1e-3) << k;
        EXPECT_NEAR(xy[1], y, 1e-3) << k;
    }
    // A point list converts no further.
    EXPECT_EQ(RoadConvertFileSegment(road, segId), ROAD_ERR_PARENT);
    // Written and read back, the point list runs the same course without the file.
    int type = 0;
    tRoadLaneSection ls{0};
    const int sec = RoadAddLaneSection(road, RoadGetParentObjectId(road, lineId, &type), &ls);
    tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_GE(RoadAddLane(road, sec, 1, &lane, -1), 0) << allMsgs();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << allMsgs();
    const std::string path = dir + "/converted.rd5";
    ASSERT_EQ(RoadWriteFile(road, path.c_str(), nullptr), 0) << allMsgs();
    tRoadInst *back = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(back, path.c_str()), 0);
    int backLine = -1, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&back->Obj, &id)); id++) {
        EXPECT_NE(e->Type, ROAD_OT_OPENCRG);
        if (e->Type == ROAD_OT_SEGMENT) backLine = RoadGetParentObjectId(back, id, &type);
    }
    ASSERT_GE(backLine, 0);
    EXPECT_NEAR(RoadGetRefLineLength(back, backLine), 88, 1e-6);
    for (size_t i = 0; i < before.size(); i++) {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(back, backLine, 5.5 * double(i), xy), 0);
        EXPECT_NEAR(xy[0], before[i][0], 1e-6) << i;
        EXPECT_NEAR(xy[1], before[i][1], 1e-6) << i;
    }
    RoadDelete(back);
}
