// Height maps from elevation tiles: synthetic tiles of a height linear in latitude and
// longitude give their samples back at the sample points, two neighbours share their edge
// column, the header checks, the reference height leaves samples without height out, and a
// missing reference tile is reported in the road's messages, not on standard output.
#include "road/network/RoadHeightMapTiles.h"

#include "road/Road.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadGCS.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int N = 11;             // samples per row: spacing 0.5 degrees
constexpr double Step = 0.5;      // [deg]
constexpr double Outside = 2147483648.0;

// The terrain of the tiles: 100 m at 5 E 45 N, rising 20 m per sample eastwards and 3 m per
// sample northwards.
double height(double lat, double lon)
{
    return 100 + 20 * (lon - 5) / Step + 3 * (lat - 45) / Step;
}

void put32(std::string &s, uint32_t v)
{
    for (int k = 3; k >= 0; k--) s += char(v >> (8 * k) & 0xff);
}
void putDouble(std::string &s, double d)
{
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    put32(s, uint32_t(u >> 32)), put32(s, uint32_t(u));
}
std::string header(int n, int rows, double west, double south, double step)
{
    std::string s;
    put32(s, uint32_t(n)), put32(s, uint32_t(rows));
    putDouble(s, west), putDouble(s, south), putDouble(s, step);
    s.append(32, '\0');
    return s;
}

class RoadHeightMapTilesTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tRoadGCSHeightMap *map = nullptr;
    std::string dir;
    // The reference point 47.2 N 9.7 E at the road's origin; the area 60 km by 40 km round it
    // crosses 10 E into the next tile.
    const double lle[3] = {47.2, 9.7, 0};
    const double xyz[3] = {0, 0, 0};

    void SetUp() override
    {
        road = RoadNew();
        char tmpl[] = "/tmp/vtx_hm_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        GCSDeleteHM(&map);
        RoadDelete(road);
        RoadSetDataDirectories(std::vector<const char *>{nullptr}.data());
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // The tile with south-west corner lon, lat from height(); edge is added to its western
    // column, one sample may be set to no data.
    void writeTile(int lon, int lat, double edge = 0, int noDataRow = -1, int noDataCol = -1) const
    {
        std::string s = header(N, N, lon, lat, 5.0 / (N - 1));
        for (int r = 0; r < N; r++)
            for (int c = 0; c < N; c++) {
                double h = height(lat + r * Step, lon + c * Step) + (c == 0 ? edge : 0);
                if (r == noDataRow && c == noDataCol) h = ROAD_HM_NODATA;
                const uint16_t v = uint16_t(int16_t(h));
                s += char(v >> 8), s += char(v & 0xff);
            }
        char name[64];
        snprintf(name, sizeof name, "/srtm_lon%d_lat%d.bin", lon, lat);
        FILE *fp = fopen((dir + name).c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(s.data(), 1, s.size(), fp);
        fclose(fp);
    }
    int read()
    {
        map = GCSNewHM(dir.c_str(), lle, xyz);
        EXPECT_NE(map, nullptr);
        if (!map || !map->gcs) return -99;
        map->road = road;
        map->gcs->AreaXYZMin[0] = -30000, map->gcs->AreaXYZMin[1] = -20000;
        map->gcs->AreaXYZMax[0] = 30000, map->gcs->AreaXYZMax[1] = 20000;
        return GCSReadHM(&map);
    }
    // The map's height at a latitude and longitude (degrees; elevation of the area, 0).
    double zAt(double lat, double lon) const
    {
        const double p[3] = {lat, lon, 0};
        double q[3];
        EXPECT_EQ(GCSlle2xyz(map->gcs, p, q), 0);
        const tRoadGCS *g = map->gcs; // a corner's rounding must not take it off the map
        q[0] = std::clamp(q[0], g->AreaXYZMin[0], g->AreaXYZMax[0]);
        q[1] = std::clamp(q[1], g->AreaXYZMin[1], g->AreaXYZMax[1]);
        return GCSGetHMZ(map, q[0], q[1]);
    }
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
};

TEST_F(RoadHeightMapTilesTest, SamplesAtTheSamplePointsAcrossTwoTiles)
{
    writeTile(5, 45);
    writeTile(10, 45);
    ASSERT_EQ(read(), 0) << lastMsg();
    // The area grew to whole cells: 9.0 .. 10.5 E, 47.0 .. 47.5 N.
    EXPECT_EQ(map->nCols, 4);
    EXPECT_EQ(map->nRows, 2);
    EXPECT_NEAR(map->gcs->AreaLLEMin[1] * 180 / M_PI, 9.0, 1e-12);
    EXPECT_NEAR(map->gcs->AreaLLEMax[1] * 180 / M_PI, 10.5, 1e-12);
    EXPECT_NEAR(map->gcs->AreaLLEMin[0] * 180 / M_PI, 47.0, 1e-12);
    EXPECT_NEAR(map->gcs->AreaLLEMax[0] * 180 / M_PI, 47.5, 1e-12);
    // The reference point lies on the terrain: bilinear in its cell, exact for a linear height.
    EXPECT_NEAR(map->gcs->RefLLE[2], height(47.2, 9.7), 1e-9);
    EXPECT_EQ(map->gcs->RefXYZ[2], map->gcs->RefLLE[2]);

    for (double lat : {47.0, 47.5})
        for (double lon : {9.0, 9.5, 10.0, 10.5}) EXPECT_NEAR(zAt(lat, lon), height(lat, lon), 1e-6) << lat << " " << lon;
    // Between the samples: along the columns all four neighbours exist and Catmull-Rom gives
    // the linear height back; across the two rows the clamped ends (p0 = p1 = a, p2 = p3 = b)
    // give a + (b - a)(v/2 + 3v^2/2 - v^3): exact at v = 1/2, 0.203125 of the rise at 1/4.
    EXPECT_NEAR(zAt(47.25, 9.75), height(47.25, 9.75), 1e-6);
    EXPECT_NEAR(zAt(47.125, 9.75), height(47.0, 9.75) + 3 * 0.203125, 1e-6);
    // The look-up allocates nothing.
    TestAllocs = 0;
    TestCountAllocs = true;
    double sum = 0;
    for (int i = 0; i < 100; i++) sum += GCSGetHMZ(map, 300.0 * i - 15000, 100.0 * i - 5000);
    TestCountAllocs = false;
    EXPECT_TRUE(std::isfinite(sum));
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    map->zOffset = 100;
    EXPECT_NEAR(zAt(47.0, 9.5), height(47.0, 9.5) - 100, 1e-6);
}

// The shared meridian 10 E is read from the western tile first and then again from the
// eastern one: the grid keeps the eastern tile's sample.
TEST_F(RoadHeightMapTilesTest, EasternTileWritesTheSharedColumnLast)
{
    writeTile(5, 45);
    writeTile(10, 45, 7);
    ASSERT_EQ(read(), 0) << lastMsg();
    for (double lat : {47.0, 47.5}) {
        EXPECT_NEAR(zAt(lat, 10.0), height(lat, 10.0) + 7, 1e-6);
        EXPECT_NEAR(zAt(lat, 9.5), height(lat, 9.5), 1e-6);
    }
}

// An area reaching west of the reference tile grows westwards to whole cells too (its corner
// lies before the tile's origin) and is read from the western neighbour.
TEST_F(RoadHeightMapTilesTest, AreaWestOfTheReferenceTile)
{
    writeTile(0, 45);
    writeTile(5, 45);
    const double ref[3] = {45.3, 5.2, 0}; // the area's 30 km reach 4.82 .. 5.58 E
    map = GCSNewHM(dir.c_str(), ref, xyz);
    ASSERT_NE(map, nullptr);
    map->road = road;
    map->gcs->AreaXYZMin[0] = -30000, map->gcs->AreaXYZMin[1] = -20000;
    map->gcs->AreaXYZMax[0] = 30000, map->gcs->AreaXYZMax[1] = 20000;
    ASSERT_EQ(GCSReadHM(&map), 0) << lastMsg();
    EXPECT_NEAR(map->gcs->AreaLLEMin[1] * 180 / M_PI, 4.5, 1e-12);
    EXPECT_EQ(map->nCols, 4); // 4.5, 5.0, 5.5, 6.0
    EXPECT_LE(map->gcs->AreaXYZMin[0], -30000);
    EXPECT_NE(GCSGetHMZ(map, -30000, 0), Outside);
    for (double lon : {4.5, 5.0, 5.5}) EXPECT_NEAR(zAt(45.5, lon), height(45.5, lon), 1e-6) << lon;
}

TEST_F(RoadHeightMapTilesTest, EdgesOfTheMap)
{
    writeTile(5, 45);
    writeTile(10, 45);
    ASSERT_EQ(read(), 0);
    const tRoadGCS *g = map->gcs;
    const double xMax = g->AreaXYZMax[0], yMid = 0.5 * (g->AreaXYZMin[1] + g->AreaXYZMax[1]);
    EXPECT_TRUE(std::isfinite(GCSGetHMZ(map, xMax, yMid))); // the last column, clamped neighbours
    EXPECT_NE(GCSGetHMZ(map, xMax, yMid), Outside);
    EXPECT_EQ(GCSGetHMZ(map, xMax + 1e-6, yMid), Outside);
    EXPECT_EQ(GCSGetHMZ(map, 0, g->AreaXYZMin[1] - 1e-6), Outside);
    EXPECT_EQ(GCSGetHMZ(map, NAN, 0), Outside);
    EXPECT_EQ(GCSGetHMZ(nullptr, 0, 0), Outside);
}

// A corner of the reference cell without height is left out of the reference height; the grid
// holds 0 there.
TEST_F(RoadHeightMapTilesTest, ReferenceHeightLeavesNoDataOut)
{
    writeTile(5, 45, 0, 4, 9); // 47.0 N 9.5 E: the south-west corner of the reference cell
    writeTile(10, 45);
    ASSERT_EQ(read(), 0);
    // Fractions 0.4, 0.4 in the cell: weights 0.24 (SE), 0.24 (NW), 0.16 (NE) of the three
    // corners with a height.
    const double se = height(47.0, 10.0), nw = height(47.5, 9.5), ne = height(47.5, 10.0);
    EXPECT_NEAR(map->gcs->RefLLE[2], (0.24 * se + 0.24 * nw + 0.16 * ne) / 0.64, 1e-9);
    EXPECT_NEAR(zAt(47.0, 9.5), 0, 1e-6);
}

TEST_F(RoadHeightMapTilesTest, MissingTilesAreReportedToTheRoad)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lastMsg(), "HM - Missing data file (" + dir + "/srtm_lon5_lat45.bin)");
    EXPECT_EQ(road->Msg[road->nMsg - 1].Type, ROAD_MSG_ERROR);
    EXPECT_EQ(GCSGetHMZ(map, 0, 0), Outside);
    GCSDeleteHM(&map);

    writeTile(5, 45); // the eastern neighbour is missing
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(lastMsg(), "HM - Missing data file (" + dir + "/srtm_lon10_lat45.bin)");
}

TEST_F(RoadHeightMapTilesTest, Header)
{
    const struct {
        int n, rows;
        double west, south, step;
        int rc;
        double lon, lat; // origin [deg]
    } cases[] = {
        {6001, 6001, 10, 45, 5.0 / 6000, 0, 10, 45},
        {6001, 6001, 10, 45, 0.001, -1, 0, 0},        // spacing off
        {6001, 6000, 10, 45, 5.0 / 6000, -1, 0, 0},   // not square
        {6001, 6001, -5.0 / 12000, -5, 5.0 / 6000, 0, 0, -5}, // half a spacing west of 0 E
        {1, 1, 0, 0, 5, -1, 0, 0},                     // too few samples
    };
    for (const auto &c : cases) {
        const std::string h = header(c.n, c.rows, c.west, c.south, c.step);
        FILE *fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        fwrite(h.data(), 1, h.size(), fp);
        int n = 0, rows = 0;
        double lon = 0, lat = 0, step = 0;
        EXPECT_EQ(readHMHeader(fp, &n, &rows, &lon, &lat, &step), c.rc) << c.n << " " << c.step;
        if (c.rc == 0) {
            EXPECT_EQ(n, c.n);
            EXPECT_NEAR(lon * 180 / M_PI, c.lon, 1e-12);
            EXPECT_NEAR(lat * 180 / M_PI, c.lat, 1e-12);
            EXPECT_NEAR(step * 180 / M_PI, 5.0 / (c.n - 1), 1e-15);
        }
        fclose(fp);
    }
    FILE *empty = tmpfile();
    int n, rows;
    double lon, lat, step;
    EXPECT_EQ(readHMHeader(empty, &n, &rows, &lon, &lat, &step), -1);
    fclose(empty);
}

TEST_F(RoadHeightMapTilesTest, DirectoryFromTheDataDirectories)
{
    const std::string a = dir + "/a", b = dir + "/b";
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((b + "/HM").c_str(), 0755), 0);
    const char *dirs[] = {a.c_str(), b.c_str(), nullptr};
    RoadSetDataDirectories(dirs);
    map = GCSNewHM(nullptr, lle, xyz);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->directory, nullptr);
    EXPECT_EQ(std::string(map->directory), b + "/HM");
    EXPECT_EQ(map->noData, -9999);
    EXPECT_EQ(map->grid, nullptr);
}

} // namespace
