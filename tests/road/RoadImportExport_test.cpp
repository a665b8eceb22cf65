// Road import and export: part of the example road with objects is exported as a road of its
// own, imported into a second road whose projection differs only in its offset (so that the
// part lands shifted by the difference, as a new group), and exported from there again; names
// that collide are renamed, routes running out of an exported group are cut into parts, and
// wrong arguments are refused.
#include "road/RoadCopy.h"

#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadSegment.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadNote.h"
#include "infofile/Info.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadObjGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char RingObjects[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/RingObjects";

std::string messages(const tRoadInst *road)
{
    std::string s;
    for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
    return s;
}

bool said(const tRoadInst *road, const std::string &text)
{
    return messages(road).find(text) != std::string::npos;
}

// A projection by PROJ (UTM zone 32) with the given offset.
void setUTM(tRoadInst *road, double dx, double dy, double dz)
{
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=utm +zone=32 +datum=WGS84");
    p.UseOffset = 1;
    p.Offset[0] = dx, p.Offset[1] = dy, p.Offset[2] = dz;
    ASSERT_EQ(RoadSetGCSProjection(road, &p), 0) << messages(road);
}

// A root-object group of the given objects; its id.
int groupOf(tRoadInst *road, const std::vector<int> &ids)
{
    const tRoadObjGroup g{ROAD_OBJGROUP_ROOT, const_cast<char *>("part"), 0, 0, 0};
    const int group = RoadAddObjGroup(road, &g);
    for (int id : ids) EXPECT_EQ(RoadObjGroupAddElement(road, group, id), 0) << id;
    return group;
}

// The height, normal and on-road flag of a road at (x, y); rc of the query.
struct tPoint {
    int rc;
    tRoadGeoEvalRes r;
};
tPoint surfaceAt(tRoadEvalHdl h, double x, double y)
{
    const tRoadGeoEvalIn in{x, y, 0, 1, 0};
    tPoint p{};
    p.rc = RoadGeoEval(h, nullptr, &in, &p.r);
    return p;
}

// Points along the middle of every lane-section-carrying link of a road: (s, t) mapped to
// x, y on its reference line, 2 m apart, 1.75 m to the right.
std::vector<std::pair<double, double>> pointsOnLinks(tRoadInst *road)
{
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *l = road->LinkSlots.Slot[i];
        if (!l) continue;
        const double len = roadLinkGetLength(l);
        for (double s = 1; s < len - 1; s += 2) {
            double xy[2], dir[2];
            if (roadLinkCalcXY(l, s, -1.75, xy, dir) == 0) pts.push_back({xy[0], xy[1]});
        }
    }
    return pts;
}

// The number of points at which road b, at the point moved by shift, answers otherwise than
// road a does at the point (its height raised by shift[2]).
int shiftedDifferences(tRoadInst *a, tRoadInst *b,
                       const std::vector<std::pair<double, double>> &pts, const double shift[3])
{
    tRoadEvalHdl ha = RoadNewRoadEval(a, 0, ROAD_EVAL_NORMAL, "a"),
                 hb = RoadNewRoadEval(b, 0, ROAD_EVAL_NORMAL, "b");
    int n = 0;
    for (const auto &[x, y] : pts) {
        const tPoint p = surfaceAt(ha, x, y), q = surfaceAt(hb, x + shift[0], y + shift[1]);
        bool same = p.rc == 0 && q.rc == 0 && p.r.onRoad == q.r.onRoad &&
                    std::fabs(p.r.xyz[2] + shift[2] - q.r.xyz[2]) < 1e-9;
        for (int k = 0; k < 3; k++) same = same && std::fabs(p.r.nuv[k] - q.r.nuv[k]) < 1e-9;
        n += !same;
    }
    RoadDeleteRoadEval(ha);
    RoadDeleteRoadEval(hb);
    return n;
}

class RoadImportExportTest : public ::testing::Test {
  protected:
    tRoadInst *src = nullptr;
    std::vector<tRoadInst *> more;
    void SetUp() override
    {
        const char *dirs[] = {VTX_SOURCE_DIR "/examples/Project/Data/Road", nullptr};
        RoadSetDataDirectories(dirs);
        src = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(src, RingObjects), 0) << messages(src);
    }
    void TearDown() override
    {
        for (tRoadInst *r : more) RoadDelete(r);
        RoadDelete(src);
    }
    tRoadInst *keep(tRoadInst *r)
    {
        more.push_back(r);
        return r;
    }
    int link(int i) const { return src->LinkSlots.Slot[i]->objId; }
    // The Direct junction between two links; -1 none.
    int directBetween(int a, int b) const
    {
        for (int i = 0; i < src->JuncSlots.Cap; i++) {
            const tRoadJunctionPriv *j = src->JuncSlots.Slot[i];
            if (!j || j->type != RJT_Direct || j->nArms != 2) continue;
            const int x = j->firstArm->linkId, y = j->firstArm->next->linkId;
            if ((x == a && y == b) || (x == b && y == a)) return j->objId;
        }
        return -1;
    }
    // The names of the routes of a road, in route order.
    static std::vector<std::string> routeNames(tRoadInst *road)
    {
        std::vector<std::string> names;
        for (int i = 0; i < road->RouteSlots.Cap; i++)
            if (const tRoadRoute *r = road->RouteSlots.Slot[i])
                names.push_back(r->name ? r->name : "");
        return names;
    }
    // The path ids of a route's driving path.
    static std::vector<int> pathsOf(tRoadInst *road, const char *name)
    {
        std::vector<int> ids;
        for (int i = 0; i < road->RouteSlots.Cap; i++) {
            const tRoadRoute *r = road->RouteSlots.Slot[i];
            if (!r || !r->name || std::string(r->name) != name || !r->drvPath) continue;
            for (int k = 0; k < r->drvPath->count; k++)
                ids.push_back(roadPathPrivOfPub(r->drvPath->pieces[k].path)->objId);
        }
        return ids;
    }
};

} // namespace

// End to end: the first two links of the ring with the Direct junction between them are
// exported; the part is imported into a second road whose projection lies 30 m west, 20 m
// north and 0.5 m above (the same projection, another offset): it lands as a new group moved
// by that difference, surface and all; imported once more it takes new ids and renamed routes;
// and that second group exported again answers like the part moved.
TEST_F(RoadImportExportTest, PartImportedShiftedAndExportedAgain)
{
    setUTM(src, 456000, 5427000, 0);
    const int a = link(0), b = link(1), d = directBetween(a, b);
    ASSERT_GE(d, 0);
    tRoadInst *part = nullptr;
    ASSERT_EQ(RoadExportRoad(src, groupOf(src, {a, b, d}), &part), 0) << messages(src);
    keep(part);
    // The part: the two links and the junction under their ids, and nothing of the rest.
    EXPECT_EQ(RoadGetObjectType(part, a), ROAD_OT_LINK);
    EXPECT_EQ(RoadGetObjectType(part, b), ROAD_OT_LINK);
    EXPECT_EQ(RoadGetObjectType(part, d), ROAD_OT_JUNCTION);
    EXPECT_EQ(RoadGetObjectType(part, link(2)), -1);
    EXPECT_EQ(part->LinkSlots.n, 2);
    EXPECT_EQ(part->JuncSlots.n, 1);
    for (int l : {a, b}) {
        const tRoadLinkRec *x = roadLinkOf(src, l), *y = roadLinkOf(part, l);
        EXPECT_EQ(roadLinkGetLength(x), roadLinkGetLength(y));
        double p[2], q[2], dp[2], dq[2];
        ASSERT_EQ(roadLinkCalcXY(x, 20, -1.75, p, dp), 0);
        ASSERT_EQ(roadLinkCalcXY(y, 20, -1.75, q, dq), 0);
        EXPECT_EQ(p[0], q[0]);
        EXPECT_EQ(p[1], q[1]);
    }
    const std::vector<std::pair<double, double>> pts = pointsOnLinks(part);
    ASSERT_GT(pts.size(), 100u);

    tRoadInst *road = keep(RoadNew());
    RoadSetPathMode(road, RoadGetPathMode(src));
    setUTM(road, 456000 - 30, 5427000 + 20, -0.5);
    int g1 = -1, g2 = -1;
    ASSERT_EQ(RoadImportRoad(road, part, &g1), 1) << messages(road);
    EXPECT_TRUE(said(road, "Imported objects adjusted to GCS - translated by xyz = 30 -20 0.5"));
    ASSERT_GE(g1, 0);
    int *members = nullptr;
    EXPECT_EQ(RoadObjGroupGetAllElements(road, g1, &members), 3); // the roots: links and junction
    free(members);
    const double shift[3] = {30, -20, 0.5};
    EXPECT_EQ(shiftedDifferences(part, road, pts, shift), 0);
    // The group's reference point lies at the centre of its box.
    tRoadObjGroup gr{};
    double box[6];
    ASSERT_EQ(RoadGetObjGroup(road, g1, &gr), 0);
    ASSERT_EQ(RoadObjGroupGetBoundingBox(road, g1, &box[0]), 0);
    EXPECT_NEAR(gr.x, (box[0] + box[3]) / 2, 1e-9);
    EXPECT_NEAR(gr.y, (box[1] + box[4]) / 2, 1e-9);
    RoadFreeObjGroupContent(&gr);

    // Once more: every id is taken now, so the copies get new ones; the routes are renamed.
    const int before = RoadGetObjectCount(road);
    ASSERT_EQ(RoadImportRoad(road, part, &g2), 1) << messages(road);
    EXPECT_EQ(RoadGetObjectCount(road), 2 * before);
    EXPECT_EQ(routeNames(road), (std::vector<std::string>{"Ring_part1", "Loop_part1",
                                                          "Ring_part1_cpy", "Loop_part1_cpy"}));
    EXPECT_TRUE(said(road, "imported as route"));
    tRoadInst *again = nullptr;
    ASSERT_EQ(RoadExportRoad(road, g2, &again), 0) << messages(road);
    keep(again);
    EXPECT_EQ(again->LinkSlots.n, 2);
    EXPECT_EQ(again->JuncSlots.n, 1);
    EXPECT_EQ(routeNames(again), (std::vector<std::string>{"Ring_part1_cpy", "Loop_part1_cpy"}));
    EXPECT_EQ(shiftedDifferences(part, again, pts, shift), 0);
}

// A route is cut where it leaves the exported group: the ring route over the four ring links
// and the crossing, exported with the first and the third link only, becomes two routes of one
// path each, "Ring_part1" and "Ring_part2"; exported with every root it stays whole.
TEST_F(RoadImportExportTest, RoutesSplitWhereTheyLeaveTheGroup)
{
    const std::vector<int> ring = pathsOf(src, "Ring");
    ASSERT_EQ(ring.size(), 5u);
    tRoadInst *two = nullptr;
    ASSERT_EQ(RoadExportRoad(src, groupOf(src, {link(0), link(2)}), &two), 0) << messages(src);
    keep(two);
    EXPECT_EQ(pathsOf(two, "Ring_part1"), std::vector<int>{ring[0]});
    EXPECT_EQ(pathsOf(two, "Ring_part2"), std::vector<int>{ring[2]});
    EXPECT_EQ(routeNames(two),
              (std::vector<std::string>{"Ring_part1", "Ring_part2", "Loop_part1", "Loop_part2"}));
    EXPECT_TRUE(said(
        two,
        "Route 523 'Ring' split to export - exported as routes 523 'Ring_part1', 'Ring_part2'"))
        << messages(two);

    std::vector<int> roots;
    for (int i = 0; i <= src->Obj.MaxUsedId; i++)
        if (roadGetObjEntry(src, i) && roadObjGroupIsRootObject(src, i)) roots.push_back(i);
    tRoadInst *all = nullptr;
    ASSERT_EQ(RoadExportRoad(src, groupOf(src, roots), &all), 0) << messages(src);
    keep(all);
    EXPECT_EQ(routeNames(all), (std::vector<std::string>{"Ring", "Loop"}));
    EXPECT_EQ(pathsOf(all, "Ring"), ring);
}

// A Standard junction that only one member link reaches stays behind, with a warning.
TEST_F(RoadImportExportTest, JunctionWithTooFewLinksStaysBehind)
{
    tRoadInst *dst = nullptr;
    ASSERT_EQ(RoadExportRoad(src, groupOf(src, {314, link(0)}), &dst), 0) << messages(src);
    keep(dst);
    EXPECT_EQ(dst->JuncSlots.n, 0);
    EXPECT_EQ(dst->LinkSlots.n, 1);
    EXPECT_TRUE(said(src, "Junction 314 not exported - too few connected links selected"))
        << messages(src);
}

// Named items that collide get "_cpy": a traffic-light controller imported twice; marker
// types of the same name and format are shared.
TEST_F(RoadImportExportTest, ControllersRenamedMarkerTypesShared)
{
    tRoadInst *road = keep(RoadNew());
    RoadSetPathMode(road, RoadGetPathMode(src));
    int g = -1;
    ASSERT_EQ(RoadImportRoad(road, src, &g), 0) << messages(road);
    // A road without projection takes the source's, and is changed.
    EXPECT_NE(road->Mode & ROAD_MODE_CHANGED, 0u);
    tRoadGCSProjection p{};
    ASSERT_EQ(RoadGetGCSProjection(road, &p), 0);
    EXPECT_EQ(p.Method, ROAD_GCS_FLATEARTH);
    EXPECT_DOUBLE_EQ(p.RefPointLLE[0], 49);
    free(p.ProjString);
    const int types = road->nMarkerTypes;
    ASSERT_EQ(RoadImportRoad(road, src, &g), 1) << messages(road); // the projections are equal now
    EXPECT_FALSE(said(road, "Imported objects adjusted to GCS"));  // nothing to move
    EXPECT_EQ(road->nMarkerTypes, types);
    std::vector<std::string> names;
    for (int i = 0; i < road->TrfLightCtrlSlots.Cap; i++)
        if (const tRoadCtrlTL *t = road->TrfLightCtrlSlots.Slot[i]) names.push_back(t->name);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], names[0] + "_cpy");
    EXPECT_TRUE(said(road, "renamed - imported as control")) << messages(road);
}

// Wrong arguments.
TEST_F(RoadImportExportTest, RefusesWrongArguments)
{
    int g = 7;
    EXPECT_EQ(RoadImportRoad(nullptr, src, &g), -110);
    EXPECT_EQ(g, -1);
    tRoadInst *road = keep(RoadNew());
    EXPECT_EQ(RoadImportRoad(road, nullptr, &g), -110);
    EXPECT_TRUE(said(road, "Failed to import road instance - invalid source road instance"));
    RoadSetPathMode(road, -RoadGetPathMode(src));
    EXPECT_EQ(RoadImportRoad(road, src, &g), -1);
    EXPECT_TRUE(said(road, "Failed to import road instance - mismatching driving sides"));
    EXPECT_EQ(RoadGetObjectCount(road), 0);

    tRoadInst *dst = nullptr;
    EXPECT_EQ(RoadExportRoad(nullptr, 0, &dst), -110);
    EXPECT_LT(RoadExportRoad(src, link(0), &dst), 0); // a link is no group
    EXPECT_TRUE(said(src, "Failed to export road instance"));
    const tRoadObjGroup free1{1, const_cast<char *>("free"), 0, 0, 0};
    const int freeGroup = RoadAddObjGroup(src, &free1);
    EXPECT_EQ(RoadExportRoad(src, freeGroup, &dst), -1);
    EXPECT_TRUE(said(src, "Failed to export road instance - object group has wrong type"));
    EXPECT_EQ(RoadExportRoad(src, groupOf(src, {link(0)}), nullptr), -110);
    EXPECT_TRUE(
        said(src, "Failed to export road instance - received NULL pointer for destination handle"));
    EXPECT_EQ(dst, nullptr);
}

// A named value the road uses already is renamed with "_cpy" for what comes in, and the
// imported objects write their values under the new name.
TEST_F(RoadImportExportTest, NamedValuesRenamedOnImport)
{
    std::ifstream f(RingObjects);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    const std::string plain = "Junction.0.Link.0.LaneSection.0.LaneR.1 = 1 3.25 3.25 0 0 0 0";
    const size_t at = text.find(plain);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, plain.size(),
                 "Junction.0.Link.0.LaneSection.0.LaneR.1 = 1 $w=3.25 $w=3.25 0 0 0 0");
    tRoadInst *named = keep(RoadNew());
    RoadSetMode(named, 1);
    ASSERT_EQ(RoadInitSCE(named), 0);
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), int(text.size())), 0);
    ASSERT_EQ(RoadReadInf(named, inf), 0) << messages(named);
    InfoDelete(inf);

    tRoadInst *road = keep(RoadNew());
    RoadSetMode(road, 1);
    ASSERT_EQ(RoadInitSCE(road), 0);
    RoadSetPathMode(road, RoadGetPathMode(named));
    int g = -1;
    ASSERT_EQ(RoadImportRoad(road, named, &g), 0) << messages(road);
    ASSERT_EQ(RoadImportRoad(road, named, &g), 1) << messages(road);
    EXPECT_TRUE(said(road, "NamedValue 'w' renamed - imported as NamedValue 'w_cpy'"))
        << messages(road);
    // Once more: "w_cpy" is taken by now too.
    ASSERT_EQ(RoadImportRoad(road, named, &g), 1) << messages(road);
    EXPECT_TRUE(said(road, "NamedValue 'w' renamed - imported as NamedValue 'w_cpy_cpy'"))
        << messages(road);
    const std::string file = testing::TempDir() + "import_named.rd5";
    ASSERT_EQ(RoadWriteFile(road, file.c_str(), nullptr), 0) << messages(road);
    std::ifstream w(file);
    std::stringstream ws;
    ws << w.rdbuf();
    EXPECT_NE(ws.str().find("$w=3.25 $w=3.25"), std::string::npos);
    EXPECT_NE(ws.str().find("$w_cpy=3.25 $w_cpy=3.25"), std::string::npos);
    EXPECT_NE(ws.str().find("$w_cpy_cpy=3.25 $w_cpy_cpy=3.25"), std::string::npos);
    std::remove(file.c_str());
}

// A marker type whose name the road gives another format is renamed "<name>_cpy"; when the
// road has that name already with the same format, that type is used, and the imported
// user markers name it.
TEST(RoadImport, MarkerTypesRenamedWithTheirMarkers)
{
    tRoadInst *src = RoadNew(), *road = RoadNew();
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(src, &rec);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = 100;
    ASSERT_GE(RoadAddSegment(src, link, &seg, -1), 0);
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(src, link, &ls);
    for (int side = 0; side < 2; side++) {
        tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(src, lsId, side, &lane, -1), 0);
    }
    ASSERT_GE(RoadAddMarkerType(src, "Gate", "d"), 0);
    double value = 2.5;
    tRoadMarker m{};
    m.User = tRoadMarkerUser{
        10, 10, 0, RLR_Node0, RLR_Node0, 0, 1, 1, const_cast<char *>("Gate"), &value};
    const int marker = RoadAddMarker(src, link, ROAD_OT_MARKER_USER, &m);
    ASSERT_GE(marker, 0) << messages(src);
    ASSERT_EQ(RoadBuilderFinish(src), 0) << messages(src);

    ASSERT_GE(RoadAddMarkerType(road, "Gate", "i"), 0);
    ASSERT_GE(RoadAddMarkerType(road, "Gate_cpy", "d"), 0);
    const int types = road->nMarkerTypes;
    RoadSetPathMode(road, RoadGetPathMode(src));
    int g = -1;
    ASSERT_EQ(RoadImportRoad(road, src, &g), 0) << messages(road);
    EXPECT_EQ(road->nMarkerTypes, types);
    EXPECT_TRUE(said(road, "Marker type 'Gate' renamed - imported as marker type 'Gate_cpy'"));
    tRoadMarker got{};
    ASSERT_EQ(RoadGetMarker(road, marker, &got), 0);
    EXPECT_STREQ(got.User.typeName, "Gate_cpy");
    RoadFreeObjectContent(road, ROAD_OT_MARKER_USER, &got);
    RoadDelete(road);
    RoadDelete(src);
}

// The note on the source road itself stays behind, one on a link comes with it; the import's
// check allows for the one left out.
TEST_F(RoadImportExportTest, RoadNoteStaysBehind)
{
    const tRoadNote onRoad{-1, const_cast<char *>("road"), 0},
        onLink{link(0), const_cast<char *>("link"), 0};
    ASSERT_GE(RoadAddNote(src, &onRoad), 0);
    const int n = RoadAddNote(src, &onLink);
    ASSERT_GE(n, 0);
    tRoadInst *road = keep(RoadNew());
    RoadSetPathMode(road, RoadGetPathMode(src));
    int g = -1;
    ASSERT_EQ(RoadImportRoad(road, src, &g), 0) << messages(road);
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, -1), -1);
    tRoadNote got{};
    ASSERT_EQ(RoadGetNote(road, n, &got), 0);
    EXPECT_EQ(got.objId, link(0));
    EXPECT_STREQ(got.text, "link");
    free(got.text);
    for (int id = 0; id <= src->Obj.MaxUsedId; id++)
        ASSERT_EQ(roadObjectGetCpyId(src, id), -1) << id;
}

// An exported road measures grades and slopes as a new road does; a copy as its source does.
TEST_F(RoadImportExportTest, ExportedRoadHasNoPercentMode)
{
    src->FileFlags |= ROAD_FILE_PERCENT;
    tRoadInst *part = nullptr, *copy = nullptr;
    ASSERT_EQ(RoadExportRoad(src, groupOf(src, {link(0)}), &part), 0) << messages(src);
    keep(part);
    EXPECT_EQ(RoadGradeAndSlopeInPercentage(part), 0);
    ASSERT_EQ(RoadCpyRoad(src, &copy), 0) << messages(src);
    keep(copy);
    EXPECT_EQ(RoadGradeAndSlopeInPercentage(copy), 1);
}

// Ids are kept where they are free: a link whose id is free keeps it, while its reference line,
// whose id the road uses already, takes a new one.
TEST_F(RoadImportExportTest, LinkKeepsItsIdItsLineTakesANewOne)
{
    tRoadInst *road = keep(RoadNew());
    RoadSetPathMode(road, RoadGetPathMode(src));
    const tRoadNote note{-1, const_cast<char *>("mine"), 0};
    const int line = roadLinkGetRefLineId(roadLinkOf(src, 0));
    ASSERT_EQ(roadAddNote(road, &note, line), line); // the first link's line id taken
    int g = -1;
    ASSERT_EQ(RoadImportRoad(road, src, &g), 0) << messages(road);
    ASSERT_EQ(RoadGetObjectType(road, 0), ROAD_OT_LINK);
    EXPECT_NE(roadLinkGetRefLineId(roadLinkOf(road, 0)), line);
    EXPECT_EQ(RoadGetObjectType(road, line), ROAD_OT_NOTE);
}
