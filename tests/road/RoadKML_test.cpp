// KML routes: the coordinate tuples, the routes of a file in the road's frame (the first point
// at the origin of the transverse Mercator projection set round it, the others where cs2cs puts
// them), a route with a bad tuple dropped with a warning that names it, the thinning by a
// minimum distance, the links RoadReadKML builds with their lanes and markings, and a KML file
// behind a File segment.
#include "road/file/RoadKML.h"

#include "road/Road.h"
#include "road/core/RoadGCS.h"
#include "road/geometry/RoadDigitised.h"
#include "road/geometry/RoadKMLFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadZProfile.h"
#include "road/objects/RoadSensorObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Positions in the projection round (49.0 N, 8.4 E), from
//   printf "8.401 49.001 120\n8.4035 49.002 121.5\n8.41 49.0 119\n" | cs2cs +proj=longlat
//     +ellps=WGS84 +to +proj=tmerc +lat_0=49 +lon_0=8.4 +k_0=1 +x_0=0 +y_0=0 +ellps=WGS84
//     +units=m -f "%.6f"
const double Expected[4][3] = {{0, 0, 118},
                               {73.170328, 111.210230, 120},
                               {256.091022, 222.425418, 121.5},
                               {731.717933, 0.048192, 119}};

const char Trip[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document><name>Trip</name>
 <Placemark><name>Main street</name>
  <LineString><tessellate>1</tessellate><coordinates>
   8.4,49.0,118 8.401,49.001,120
   8.4035,49.002,121.5 8.41,49.0,119
  </coordinates></LineString>
 </Placemark>
 <Placemark><name>Broken lane</name>
  <LineString><coordinates>8.4,49.0 nan,49.001 8.41,49.0</coordinates></LineString>
 </Placemark>
 <Placemark><name>Lone point</name>
  <LineString><coordinates>8.402,49.0005,117</coordinates></LineString>
 </Placemark>
</Document>
</kml>
)";

class RoadKMLTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    std::string dir;
    void SetUp() override
    {
        road = RoadNew();
        RoadResetReadKML();
        char t[] = "/tmp/vtx_kml_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override
    {
        RoadDelete(road);
        RoadResetReadKML();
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
    // The index of the first message holding part, -1 none.
    int msgIndex(const char *part, int code = 1) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (strstr(road->Msg[i].Text, part) && (code == 1 || road->Msg[i].Code == code))
                return i;
        return -1;
    }
    std::string allMsgs() const
    {
        std::string s;
        for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
        return s;
    }
};

TEST(RoadKMLTuple, TuplesAreLongitudeLatitudeAndElevation)
{
    struct {
        const char *text;
        int rc;
        double lat, lon, elev;
    } cases[] = {
        {"8.4,49.0", 0, 49.0, 8.4, 0},
        {"8.4", 0, 0, 8.4, 0},
        {"-122.08,37.42,15.5", 0, 37.42, -122.08, 15.5},
        {"", 1, 0, 0, 0},
        {nullptr, 1, 0, 0, 0},
        {"nan,49", -1, 0, 0, 0},
        {"8.4,inf", -1, 0, 0, 0},
        {"8.4,49,-infinity", -1, 0, 0, 0},
        // Text that is no number: the tuple is bad, not a point at 0 degrees.
        {"abc", -1, 0, 0, 0},
        {"8.4,north", -1, 0, 0, 0},
        {"8.4,49x", -1, 0, 0, 0},
        {"0x10,49", -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        double lle[3] = {0, 0, 0};
        EXPECT_EQ(kmlCoordinate2lle(c.text, lle), c.rc) << (c.text ? c.text : "NULL");
        if (c.rc != 0) continue;
        EXPECT_EQ(lle[0], c.lat) << c.text;
        EXPECT_EQ(lle[1], c.lon) << c.text;
        EXPECT_EQ(lle[2], c.elev) << c.text;
    }
}

TEST_F(RoadKMLTest, RoutesAreProjectedRoundTheFirstCoordinate)
{
    ASSERT_EQ(road->GCS, nullptr);
    tRoadKMLRoutes *routes = roadReadKMLFile(road, file("trip.kml", Trip).c_str());
    ASSERT_NE(routes, nullptr) << allMsgs();
    const auto *gcs = static_cast<const tRoadGCS *>(road->GCS);
    ASSERT_NE(gcs, nullptr);
    EXPECT_EQ(gcs->Method, ROAD_GCS_PROJ);
    EXPECT_NE(strstr(gcs->ProjString, "+proj=tmerc +lat_0=49 +lon_0=8.4"), nullptr)
        << gcs->ProjString;
    // The route with the bad tuple is gone; the lone point stays a route of one point.
    ASSERT_EQ(routes->n, 2);
    const tRoadKMLRoute *r = routes->routes[0];
    ASSERT_EQ(r->n, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(r->p[i].x, Expected[i][0], 1e-6) << i;
        EXPECT_NEAR(r->p[i].y, Expected[i][1], 1e-6) << i;
        EXPECT_NEAR(r->p[i].z, Expected[i][2], 1e-9) << i;
    }
    EXPECT_EQ(routes->routes[1]->n, 1);
    // The drop is said, naming the file, the route and the coordinate's text.
    const int w = msgIndex(".kml' - route 2 'Broken lane' dropped: coordinate 'nan,49.001'",
                           ROAD_ERR_WARNING);
    EXPECT_GE(w, 0) << allMsgs();
    EXPECT_EQ(road->Msg[w].Type, ROAD_MSG_WARNING);
    roadDeleteKMLFile(&routes);
    EXPECT_EQ(routes, nullptr);
    roadDeleteKMLFile(&routes); // a pointer to none is accepted
}

TEST_F(RoadKMLTest, ARoadWithAProjectionKeepsIt)
{
    const double xyz[3] = {0, 0, 0}, lle[3] = {48.0, 9.0, 0};
    ASSERT_EQ(RoadSetGCS(road, ROAD_GCS_FLATEARTH, xyz, lle), 0);
    const void *before = road->GCS;
    tRoadKMLRoutes *routes = roadReadKMLFile(road, file("trip.kml", Trip).c_str());
    ASSERT_NE(routes, nullptr);
    EXPECT_EQ(road->GCS, before);
    // Flat earth round (48 N, 9 E): x = (N0 + h) cos(48) (-0.6 deg), y = (M0 + h) (1 deg), with
    // the prime-vertical and meridian radii N0 = a / sqrt(w), M0 = a (1 - e^2) / w^1.5,
    // w = 1 - e^2 sin^2(48), a = 6378137, b = 6356752.3142, h = 118.
    EXPECT_NEAR(routes->routes[0]->p[0].x, -44776.039, 1e-3);
    EXPECT_NEAR(routes->routes[0]->p[0].y, 111192.382, 1e-3);
    roadDeleteKMLFile(&routes);
}

TEST_F(RoadKMLTest, FilesWithoutRoutesAreReported)
{
    struct {
        std::string name, content; // no content: the file is not made
        std::vector<std::pair<int, const char *>> msgs;
    } cases[] = {
        {"none.kml", "", {{-30, "file '"}, {-1, "failed to parse"}}},
        {"bad.kml", "not <xml", {{-1, "failed to parse"}}},
        {"empty.kml",
         "<kml><Document/></kml>",
         {{-1, "failed to set GCS projection method"}, {-1, "failed to read KML routes in"}}},
        {"allbad.kml",
         "<kml><LineString><coordinates>8,49 x,1</coordinates></LineString></kml>",
         {{-1, "failed to read KML routes in"}}},
    };
    for (const auto &c : cases) {
        RoadClearMessageBuffer(road, 0xff);
        const std::string path = c.content.empty() ? dir + "/" + c.name : file(c.name, c.content);
        EXPECT_EQ(roadReadKMLFile(road, path.c_str()), nullptr) << c.name;
        EXPECT_EQ(RoadReadKML(road, path.c_str()), -1) << c.name;
        int at = -1;
        for (const auto &[code, text] : c.msgs) {
            const int i = msgIndex(text, code);
            EXPECT_GT(i, at) << c.name << ": " << text << "\n" << allMsgs();
            at = i;
        }
    }
    EXPECT_EQ(RoadReadKML(nullptr, "x.kml"), ROAD_ERR_ROAD);
}

TEST(RoadKMLThin, InnerPointsNearTheKeptOrTheLastAreDropped)
{
    struct {
        std::vector<double> x;
        double d;
        std::vector<double> kept;
    } cases[] = {
        {{5}, 0.005, {5, 5}},
        {{0, 3}, 10, {0, 3}},
        {{0, 0.003, 1, 1.004}, 0.005, {0, 1.004}}, // 1 lies within d of the last point
        {{0, 1, 1.002, 2, 2.003, 3}, 0.005, {0, 1, 2, 3}},
        {{0, 1, 1.01, 2, 3}, 0.005, {0, 1, 1.01, 2, 3}},
        {{0, 1, 1.002, 2, 2.003}, 0.005, {0, 1, 2.003}},
    };
    for (const auto &c : cases) {
        tRoadKMLRoute r{int(c.x.size()), 2, nullptr};
        r.cap = std::max(2, r.n);
        r.p = static_cast<tRoadKMLPoint *>(calloc(size_t(r.cap), sizeof(tRoadKMLPoint)));
        for (int i = 0; i < r.n; i++) r.p[i] = {c.x[i], 0, double(i)};
        roadKMLRouteMinDistReduction(&r, c.d);
        std::vector<double> got;
        for (int i = 0; i < r.n; i++) got.push_back(r.p[i].x);
        EXPECT_EQ(got, c.kept);
        EXPECT_EQ(r.p[r.n - 1].z, double(c.x.size() - 1)); // heights travel with their points
        free(r.p);
    }
}

TEST_F(RoadKMLTest, EveryRouteBecomesALinkWithLanesAndMarkings)
{
    ASSERT_EQ(RoadReadKML(road, file("trip.kml", Trip).c_str()), 0) << allMsgs();
    // The lone point's route cannot be a line: it is counted, and nothing of it stays.
    EXPECT_GE(msgIndex("Reading KML file - 1 route(s) could not be imported", ROAD_ERR_WARNING), 0)
        << allMsgs();
    ASSERT_EQ(road->LinkSlots.n, 1);
    int link = -1;
    for (int id = 0; id < road->Obj.Cap && link < 0; id++) {
        const tRoadObjEntry *e = roadGetObjEntry(road, id);
        if (e && e->Type == ROAD_OT_LINK) link = id;
    }
    ASSERT_GE(link, 0);
    const int lineId = RoadGetLinkRefLineObjId(road, link);
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, lineId));
    ASSERT_NE(line, nullptr);
    for (int i = 0; i < 4; i++) {
        double st[2];
        const double xy[2] = {Expected[i][0], Expected[i][1]};
        ASSERT_EQ(roadRefLineXY2ST(road, line, xy, st, -1, 100, 1e-8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
                  0)
            << i;
        EXPECT_NEAR(st[1], 0, 1e-6) << i;
    }
    // The heights as nodes of the elevation profile, the first from the start, the last from
    // the end.
    tRoadZProfile zp{};
    ASSERT_EQ(RoadGetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &zp), 4);
    ASSERT_EQ(zp.count, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(zp.nodes[i].value, Expected[i][2], 1e-9) << i;
    EXPECT_EQ(zp.nodes[0].lonRef, RLR_Node0);
    EXPECT_EQ(zp.nodes[0].s, 0);
    EXPECT_EQ(zp.nodes[3].lonRef, RLR_Node1);
    EXPECT_EQ(zp.nodes[3].s, 0);
    free(zp.nodes);
    // One lane section; per side a lane of 3.5 m, a shoulder and the roadside of 1 m.
    int *ls = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(road, link, &ls), 1);
    for (int side = 0; side < 2; side++) {
        int *lanes = nullptr;
        ASSERT_EQ(RoadGetLaneObjIds(road, ls[0], side, &lanes), 3) << side;
        const double width[3] = {3.5, 1.0, 1.0};
        const int kind[3] = {0, 4, ROAD_LANE_ROADSIDE};
        for (int i = 0; i < 3; i++) {
            tRoadLane l{};
            int s = -1;
            ASSERT_EQ(RoadGetLane(road, lanes[i], &l, &s), 0);
            EXPECT_EQ(l.startWidth, width[i]) << side << i;
            EXPECT_EQ(l.endWidth, width[i]) << side << i;
            EXPECT_EQ(l.kind, kind[i]) << side << i;
            RoadFreeObjectContent(road, ROAD_OT_LANE, &l);
        }
        free(lanes);
    }
    free(ls);
    // A centre marking of line type 2 and one of line type 1 on each driving lane's outer border.
    int types[3] = {0, 0, 0};
    for (int id = 0; id < road->Obj.Cap; id++) {
        const tRoadObjEntry *e = roadGetObjEntry(road, id);
        if (!e || e->Type != ROAD_OT_ROADMARKING) continue;
        tRoadSensorObj so{};
        ASSERT_EQ(RoadGetSensorObject(road, id, &so), 0);
        if (so.RoadMarking.lineType <= 2) types[so.RoadMarking.lineType]++;
        EXPECT_EQ(so.RoadMarking.param[0], 0.15);
        RoadFreeObjectContent(road, ROAD_OT_ROADMARKING, &so);
    }
    EXPECT_EQ(types[1], 2);
    EXPECT_EQ(types[2], 1);
}

TEST_F(RoadKMLTest, AFileSegmentFollowsTheFirstRouteThinned)
{
    road->Mode |= ROAD_MODE_EDIT;
    // The second coordinate lies 0.11 m north of the first: dropped at 0.25 m.
    const std::string path = file("seg.kml", "<kml><Placemark><LineString><coordinates>"
                                             "8.4,49.0,118 8.4,49.000001,118 8.401,49.001,120 "
                                             "8.4035,49.002,121.5 8.41,49.0,119"
                                             "</coordinates></LineString></Placemark></kml>");
    const int idx = roadAddExtFile(road, path.c_str());
    ASSERT_GE(idx, 0) << allMsgs();
    const tRoadExtFile *f = roadGetExtFile(road, idx);
    EXPECT_EQ(f->kind, ROAD_DF_KML);
    ASSERT_EQ(f->nPoints, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(f->points[2 * i], Expected[i][0], 1e-6) << i;
        EXPECT_NEAR(f->points[2 * i + 1], Expected[i][1], 1e-6) << i;
    }
    EXPECT_GE(msgIndex("Reading KML file - number of dig. points reduced (detected min. dist "
                       "greater than 0.25"),
              0)
        << allMsgs();

    tRoadLink rec{{0, 0, 118},       {Expected[3][0], Expected[3][1], 119}, 56.6, 0, 1.0,
                  ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_File;
    seg.p[0] = 1; // where the file puts them
    seg.crgObjId = -1;
    std::string name = path;
    seg.fileName = name.data();
    ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0) << allMsgs();
    const int lineId = RoadGetLinkRefLineObjId(road, link);
    ASSERT_EQ(RoadUpdateRefLine(road, lineId), 0) << allMsgs();
    EXPECT_EQ(roadAddExtFile(road, path.c_str()), idx); // read once
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, lineId));
    for (int i = 0; i < 4; i++) {
        double st[2];
        const double xy[2] = {Expected[i][0], Expected[i][1]};
        ASSERT_EQ(roadRefLineXY2ST(road, line, xy, st, -1, 100, 1e-8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
                  0);
        EXPECT_NEAR(st[1], 0, 1e-6) << i;
    }
}

} // namespace
