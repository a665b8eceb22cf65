// A road file with every section and every object kind: a Standard crossing of four links with
// its junction links, lanes and a route across it, markers of each type, sensor and roadside
// objects of every kind with a mount, its sign and its light, bumps of each kind, materials,
// the link's visualisation, an OpenCRG surface, stored messages, terrain, a background image,
// a traffic-light and a right-of-way controller, notes and the geographic projection, some
// values named ("$name=value"). Read in named-value mode, written and read back, it keeps its
// objects (id, type, parent, tag), their named-value records and what the road answers (heights
// over a beam by hand, over the OpenCRG surface, frictions, markers along the route, a GCS
// point), and the second write gives the first one's bytes. Markers of a file of version 8.0
// read as the current layout's.
#include "road/core/RoadError.h"
#include "road/core/RoadGCS.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCE.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/SharedData_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string CrgFile = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";

// The keys of every section the network itself does not write; "@" in a key stands for the
// eastern link's reference line "RL.<id>", "%K" for that link's id, "%R" for its right lane
// path, "%C" for the OpenCRG sample's path.
const std::vector<std::string> Sections = {
    // markers of each type
    "@.Marker.0.Type = DrvSpeed",
    "@.Marker.0.Param = 20 0 1 $vmax=50 kmh",
    "@.Marker.0.Tag = limit",
    "@.Marker.0.Options = lane=1 mode=fast",
    "@.Marker.1.Type = DrvStop",
    "@.Marker.1.ID = 700",
    "@.Marker.1.Param = 180 0 1 800 2 0.5",
    "@.Marker.2.Type = DrvPylon",
    "@.Marker.2.Param = 60 0 2.5 100 1 0.3",
    "@.Marker.3.Type = EnvWind",
    "@.Marker.3.Param = 80 0 1 10 90 ms",
    "@.Marker.4.Type = DrivManTrigger",
    "@.Marker.4.Param = 90 0 1 3 7",
    "@.Marker.5.Type = DrivManCmd",
    "@.Marker.5.Param = 100 0 1 \"Log Lap started\"",
    "@.Marker.6.Type = DrivManJump",
    "@.Marker.6.Param = 110 0 -1 Lap2",
    "@.Marker.7.Type = Gate",
    "@.Marker.7.Param = 120 0 1 1 3.5 \"north gate\" $w=2",
    "@.Marker.8.Type = Beacon",
    "@.Marker.8.Param = 5 0 1 1 3.5 \"a b\"",
    "RMT.0 = Gate dSd",
    "RMT.1 = Beacon dS",
    // sensor and roadside objects of every kind
    "@.RoadBridge.0 = 20 0 40 0 0.5 1 2 10 -10 Standard",
    "@.RoadBridge.0.ID = 600",
    "@.RoadBridge.0.Tag = overpass",
    "@.RoadBridge.0.Material.0 = $tex=deck.png 1 0 1 2 0 1 2.5 $vs=3 0.25 0.5 90",
    "@.RoadTunnel.0 = 120 0 150 0 0.25 0.5 0.5 0 0 $tt=Type1",
    "@.GuidePost.0 = 10 0 90 0 $side=4.5 100 -3",
    "@.GuidePost.0.Options = reflector",
    "@.GuidePost.0.ID = 630 9",
    "@.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 house.obj",
    "@.RoadPainting.0 = 70 0 1.5 100 4 2 90",
    "@.SignPlate.0 = 80 0 -6 100 1 2 45 0.1 0.2",
    "@.SignPlate.0.Options = billboard",
    "@.RoadSurface.0 = 100 0 110 0 0 100 3 4 0 1 0",
    "@.TreeStrip.0 = 0 0 200 0 -15 100 8 20 1 1 0.2 0.2",
    "@.TreeStrip.0.Options = Oak",
    "@.TreeStrip.0.ID = 631 9",
    "@.RoadMarking.0 = 0 2 0 3 0 100 0.12 0 1 0 0 0 0 1 0 0",
    "@.RoadMarking.1 = 50 0 60 0 1.75 100 0.15 0 2 1 0 0 0 1 0 0",
    "@.RoadMarking.1.PointList:",
    "\t0 0",
    "\t10 0.5",
    "@.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 1 2 4 1 0 0 0 0 0",
    "@.TrafficBarrier.0.ID = 610 1",
    "@.TrafficBarrier.0.Material.0 = rail.png 0 0 1 1 0 0 2 2 0 0 0",
    "@.TrafficBarrier.0.Material.1 = post.png 0 0 1 1 0 0 2 2 0 0 0",
    "@.TrafficBarrier.0.PointList:",
    "\t0 0",
    "\t50 -1",
    "\t100 0",
    "@.Mount.0 = 150 0 -5 100 2 1 0 0 90 3.5 0",
    "@.Mount.0.ID = 620",
    "@.Mount.0.Tag = pole",
    "@.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 50 274 \"\" \"50 km\" 0.6 0.6 0 1020 \"\" \"\" 0.6 0.3 0 - x y 3 4 0",
    "@.Mount.0.0.ID = 621",
    "@.Mount.0.0.Size = 0.9 0.7",
    "@.Mount.0.1 = 1 -1 3 0 0 0 0 0 100 1 0",
    "@.Mount.0.1.ID = 622",
    "@.Mount.0.1.Tag = head",
    // bumps of each kind
    "@.Bump.0.Type = Beam",
    "@.Bump.0.ID = 640",
    "@.Bump.0.Param = 100 0 -1 100 0 0 0 $bh=0.1 1 0.5 1 3",
    "@.Bump.0.Tag = speed bump",
    "@.Bump.1.Type = Cone",
    "@.Bump.1.Param = 40 0 2 100 1 0 30 0.2 1.5 1.2 0.5 0.4",
    "@.Bump.2.Type = Friction",
    "@.Bump.2.ID = 642",
    "@.Bump.2.Param = 20 0 30 0 0 100 0 0.3 10 4",
    "@.Bump.3.Type = LatProfile",
    "@.Bump.3.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
    "@.Bump.3.Profile:",
    "\t0.5 0.1",
    "\t0.5 0.2",
    "@.Bump.4.Type = Wave",
    "@.Bump.4.Param = 130 0 140 0 0 100 0.6 0 0.05 4 2 0 0 0 0",
    "@.Bump.5.Type = RaisedProfile",
    "@.Bump.5.Param = 150 0 190 0 0 1 0 0 0 0 0.3 1 0.2 2",
    "@.Bump.5.Width.Param = 0",
    "@.Bump.5.Width.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1",
    "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "@.Bump.5.InnerHeight.Param = 0",
    "@.Bump.5.InnerHeight.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1",
    "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "@.Bump.5.OuterHeight.Param = 0",
    "@.Bump.5.OuterHeight.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1",
    "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "@.Bump.6.Type = OpenCRG",
    "@.Bump.6.File = %C",
    "@.Bump.6.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0",
    "@.Bump.7.Type = Mesh",
    "@.Bump.7.Param = 160 0 1.5 100 0 0.8 30 2 3",
    "@.Bump.7.DeltaU = 0 1 $du=2",
    "@.Bump.7.DeltaV = 0 0.5 0.5 0.5",
    "@.Bump.7.Elevation:",
    "\t0.01 0.02",
    "\t0.03 $h=0.04",
    "\t0.05 0.06",
    // materials, the link's visualisation, an OpenCRG surface of the link
    "Link.0.Material.0 = $asph=asphalt.png 1 0 1 2 0 1 2.5 3 0.25 0.5 90",
    "Link.0.LaneSection.0.LaneR.0.Material.0 = 0.5,0.25,1 0 1 0 0 2 0 1 1 0 0 0",
    "Terrain.Material.0 = \"\\\"grass field.jpg\\\" 0 0 1 1 0 0 10 10 0 0 45\"",
    "Visualization.SamplingParams = 0.3 1 0.01",
    "Visualization.RoadTexture = $rt=road.png",
    "Link.0.Visualization.SamplingParams = 0.4 - 0.05",
    "Link.0.OpenCRG.0.ID = 900",
    "Link.0.OpenCRG.0.File = %C",
    "Link.0.OpenCRG.0.Param = 10 0 0.5 100 0 0 -1 -1 3 0 1 0 1 0.25 2 1 1 0 0 0 0 0 0",
    "Link.0.OpenCRG.0.Tag = patch",
    // global sections
    "Message.0 = 2 -5 Link 3 has a gap of 50% at s=%d",
    "Terrain.Param = 2.5 40 30 7.25 0.5 16",
    "BgImage.0.ID = 500",
    "BgImage.0 = 10 -20 5 0 0 30 0.05 1.5 2",
    "BgImage.0.FName = map.png",
    "Control.TrfLight.0 = 800 Main \"T > 4\" 2 10 $amber=3 20 0 1.5",
    "Control.RightOfWay.0 = 850 %K \"Main road\"",
    "Control.RightOfWay.0.Stop.0 = 700",
    "Control.RightOfWay.0.Stop.0.Path.0 = %R",
    "Note.0.ID = 1900 %K",
    "Note.0 = 3 Check the lane widths  here",
    "GCSProjection.Method = FlatEarth",
    "GCSProjection.RefPoint.LLE = 49.0123456789 8.41234567891 115.25",
    "GCSProjection.RefPoint.XYZ = 12.5 -7.25 0",
};

// An object as the road lists it: type, parent, tag.
using tObj = std::tuple<int, int, std::string>;

std::map<int, tObj> objectList(tRoadInst *r)
{
    std::map<int, tObj> m;
    for (const auto &[id, type] : objects(r)) {
        const char *tag = RoadGetObjectTag(r, id);
        int parentType = 0;
        m[id] = {type, RoadGetParentObjectId(r, id, &parentType), tag ? tag : ""};
    }
    return m;
}

// The objects the road derives when it is finished and the file does not carry: the curve
// points of the junction links' connecting segments, profile nodes and the profiles of a link
// without any. Each read gives them fresh ids; they are compared by their count per type.
bool derived(int type)
{
    return type == ROAD_OT_SUPPORTPOINT2D || type == ROAD_OT_NODE1D || type == ROAD_OT_ELEVATION ||
           type == ROAD_OT_SLOPE || type == ROAD_OT_CAMBER;
}
std::map<int, tObj> fileObjects(tRoadInst *r)
{
    std::map<int, tObj> m = objectList(r);
    std::erase_if(m, [](const auto &o) { return derived(std::get<0>(o.second)); });
    return m;
}
std::map<int, int> derivedCounts(tRoadInst *r)
{
    std::map<int, int> n;
    for (const auto &[id, o] : objectList(r))
        if (derived(std::get<0>(o))) n[std::get<0>(o)]++;
    return n;
}

// Every plain text of an object's named-value record ("" for an object without one).
std::string recordOf(tRoadInst *r, int id)
{
    const int type = RoadGetObjectType(r, id);
    const tRoadSCEShape *sh = roadSCEShape(type);
    if (!sh) return "";
    tRoadObjectSCE rec = nullptr;
    if (roadMemCallocSCE(type, &rec) != 0 || !rec) return "";
    std::string s;
    if (RoadGetObjectSCE(r, id, type, rec, nullptr) == 0) {
        const int n = getStructMemberCount(type);
        for (int i = 0; i < n; i++) {
            bool composite = false;
            for (int c = 0; c < sh->nComposite; c++) composite |= sh->Composite[c].Slot == i;
            s += composite ? "<list>" : rec[i] ? rec[i] : "<null>";
            s += "|";
        }
    } else {
        s = "<not fetched>";
    }
    RoadFreeObjectContentSCE(rec, type);
    free(rec);
    return s;
}

struct tSurface {
    double z, friction;
};
tSurface surfaceAt(tRoadInst *r, double x, double y)
{
    tRoadEvalHdl h = RoadNewRoadEval(r, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, "every");
    tRoadGeoEvalIn in{x, y, 0, 0, 0};
    tRoadGeoEvalRes res{};
    EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0) << x << " " << y;
    RoadDeleteRoadEval(h);
    return {res.xyz[2], res.muFric};
}

// The markers along a route: (s on the route, object id), all types.
std::vector<std::pair<double, int>> routeMarkers(tRoadInst *r, int routeObjId)
{
    std::vector<std::pair<double, int>> v;
    tRoadMarkerEval *ev = RoadRouteObjGetMarkerEval(r, routeObjId, -1);
    if (!ev) return v;
    tRoadMarkerInfo info{};
    if (RoadRouteFindMarker(ev, 0, 1e6, &info) == 1) {
        do v.emplace_back(info.s, info.objId);
        while (RoadRouteNextMarker(ev, &info) == 1);
    }
    RoadRouteDeleteMarkerEval(ev);
    return v;
}

class RoadFileEverySectionTest : public RoadRouteNetTest {
  protected:
    int lE = -1, lW = -1, lS = -1, lN = -1, C = -1, rl = -1, pathR = -1;
    std::vector<tRoadInst *> roads;
    void TearDown() override
    {
        for (tRoadInst *r : roads) RoadDelete(r);
        RoadRouteNetTest::TearDown();
    }
    // In named-value form; keepMessages: the road keeps its messages (which its file then holds).
    tRoadInst *read(const std::string &text, bool keepMessages = false)
    {
        tRoadInst *r = RoadNew();
        roads.push_back(r);
        RoadSetMode(r, 1);
        if (keepMessages) r->Mode |= ROAD_MODE_KEEPMSG;
        EXPECT_EQ(RoadInitSCE(r), 0);
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        EXPECT_EQ(InfoReadMem(&errors, inf, text.c_str(), int(text.size())), 0);
        EXPECT_EQ(RoadReadInf(r, inf), 0) << allMessages(r);
        InfoDelete(inf);
        return r;
    }
    // The network: the eastern link first (so "Link.0"), 200 m with a roadside strip each side,
    // the others 50 m; a Standard crossing at the origin and its junction links; the route
    // from the west across the crossing to the east.
    std::string fixture()
    {
        lE = link(10, 0, 210, 0, {3.5, 2}, {3.5, 2});
        for (const tRoadLaneSectionPriv *p = roadLinkOf(road, lE)->lt->first; p; p = p->next)
            for (int side = 0; side < 2; side++) roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, side);
        lW = link(-60, 0, -10, 0), lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
        C = junction(RJT_Simple, 0, 0);
        const int cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        EXPECT_EQ(update(), 0) << lastMsg();
        turns(C, {cW, cE, cS, cN});
        EXPECT_EQ(update(), 0) << lastMsg();
        rl = roadLinkGetRefLineId(roadLinkOf(road, lE));
        const int pW = lanePath(lW, 1);
        pathR = lanePath(lE, 1);
        const int over = straightOver(pW, pathR);
        EXPECT_GE(over, 0);
        route({pW, over, pathR}, "Through");
        EXPECT_EQ(update(), 0) << lastMsg();
        std::string text = writeText(road);
        const size_t most = text.find("MaxUsedObjId = ");
        if (most != std::string::npos)
            text.replace(most, text.find('\n', most) - most, "MaxUsedObjId = 2000");
        const std::pair<std::string, std::string> subst[] = {{"@", "RL." + std::to_string(rl)},
                                                             {"%K", std::to_string(lE)},
                                                             {"%R", std::to_string(pathR)},
                                                             {"%C", CrgFile}};
        for (std::string k : Sections) {
            for (const auto &[from, to] : subst)
                for (size_t at; (at = k.find(from)) != std::string::npos;) k.replace(at, from.size(), to);
            text += k + "\n";
        }
        return text;
    }
};

const char StoredMessage[] = "Link 3 has a gap of 50% at s=%d";

// The warnings and errors of a road but the stored one, one a line.
std::string problems(tRoadInst *r)
{
    std::string s;
    for (int i = 0; i < r->nMsg; i++)
        if (std::string(r->Msg[i].Text) != StoredMessage &&
            (r->Msg[i].Type == ROAD_MSG_ERROR || r->Msg[i].Type == ROAD_MSG_WARNING)) s += std::string(r->Msg[i].Text) + "\n";
    return s;
}

int countOfType(const std::map<int, tObj> &m, int type)
{
    int n = 0;
    for (const auto &[id, o] : m) n += std::get<0>(o) == type;
    return n;
}

TEST_F(RoadFileEverySectionTest, EverySectionReadsWritesAndReadsBackToTheSameRoadAndBytes)
{
    VTX_REQUIRE_SHARED_DATA(CrgFile);
    const std::string F = fixture();
    tRoadInst *R1 = read(F);
    EXPECT_EQ(problems(R1), "");
    int rc = 0;
    const std::string A = writeText(R1, &rc);
    ASSERT_EQ(rc, 0) << allMessages(R1);
    tRoadInst *R2 = read(A);
    EXPECT_EQ(problems(R2), "");
    // A road that does not keep its messages writes none; one that does keeps the stored one
    // and writes it back, read once again from its text. What the reading itself says (the
    // OpenCRG reader's notes among it) is kept once: a road read from its own file says it
    // again, and its file does not grow by it at every save.
    EXPECT_EQ(A.find("Message."), std::string::npos);
    {
        tRoadInst *K1 = read(F, true);
        const std::string KA = writeText(K1);
        EXPECT_NE(KA.find(std::string("Message.0 = 2 -5 ") + StoredMessage + "\r\n"), std::string::npos);
        EXPECT_NE(KA.find("Message.1 = "), std::string::npos) << KA; // the reading's own
        tRoadInst *K2 = read(KA, true);
        int n = 0;
        for (const std::string &m : messageList(K2)) n += m == StoredMessage;
        EXPECT_EQ(n, 1);
        EXPECT_EQ(messageList(K2), messageList(K1));
        EXPECT_EQ(writeText(K2), KA);
    }
    const std::string B = writeText(R2, &rc);
    ASSERT_EQ(rc, 0) << allMessages(R2);
    EXPECT_EQ(A, B);

    // Every kind is there, from every section.
    const std::map<int, tObj> o1 = fileObjects(R1), o2 = fileObjects(R2);
    // (one of each, two road markings and two user markers: the gate and the beacon)
    std::map<int, int> want;
    for (int type : std::vector<int>{200, 201, 202, 203, 204, 205, 206, 207, 400, 401, 402, 420, 421, 422, 440,
                                     600, 601, 602, 603, 605, 606, 607, 650, 651, 652, 653, 654, 700, 701,
                                     ROAD_OT_ROUTE, ROAD_OT_BGIMAGE, ROAD_OT_NOTE, ROAD_OT_OPENCRG})
        want[type] = 1;
    want[604] = want[460] = 2;
    for (const auto &[type, n] : want) EXPECT_EQ(countOfType(o1, type), n) << type;
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(derivedCounts(R1), derivedCounts(R2));
    for (const auto &[id, o] : o1) EXPECT_EQ(recordOf(R1, id), recordOf(R2, id)) << "object " << id;

    // Named values survive as names with their values.
    // (texts in parentheses, numbers as they stand)
    for (const char *named : {"$(tex=deck.png)", "$vs=3", "$side=4.5", "$bh=0.1", "$amber=3", "$(asph=asphalt.png)",
                              "$(rt=road.png)", "$(tt=Type1)", "$w=2", "$vmax=50"})
        EXPECT_NE(A.find(named), std::string::npos) << named;

    // Heights: the beam at s 100 (x 110), t -1 by hand: 0.1 high on its plateau (1 to 1.5 m
    // after its start), half way up its 1 m ramp 0.05.
    for (tRoadInst *r : {R1, R2}) {
        EXPECT_NEAR(surfaceAt(r, 111.25, -1).z, 0.1, 1e-9);
        EXPECT_NEAR(surfaceAt(r, 110.5, -1).z, 0.05, 1e-9);
        EXPECT_NEAR(surfaceAt(r, 150, 0).z, 0, 1e-9) << "a free point away from every bump";
    }
    for (const auto &[x, y] : std::vector<std::pair<double, double>>{
             {25, 0.5}, {35, -0.5}, {50, 1}, {82, 0.2}, {135.5, 0}, {145, -0.7}, {165, 1.2}, {175, -1.2}}) {
        const tSurface a = surfaceAt(R1, x, y), b = surfaceAt(R2, x, y);
        EXPECT_EQ(a.z, b.z) << x << " " << y;
        EXPECT_EQ(a.friction, b.friction) << x << " " << y;
    }
    // The friction stripe (s 20 to 30 on the eastern line, x 30 to 40, 4 m to the left) sets
    // its friction; the wave (s 130 to 140, 0.05 crest to trough, 2 m long waves, friction 0.6)
    // has its crest at s 135: 0.025 (1 - cos(pi (s - 130))).
    EXPECT_NEAR(surfaceAt(R2, 35, 2).friction, 0.3, 1e-9);
    EXPECT_NEAR(surfaceAt(R2, 145, -0.7).z, 0.05, 1e-9);
    EXPECT_NEAR(surfaceAt(R2, 144.5, -0.7).z, 0.025, 1e-9);
    EXPECT_NEAR(surfaceAt(R2, 145, -0.7).friction, 0.6, 1e-9);
    // The OpenCRG bump and surface raise the road where they lie (their heights are the sample's).
    EXPECT_GT(surfaceAt(R2, 82, 0.2).z, 0.1);
    EXPECT_GT(surfaceAt(R2, 25, 0.5).z, 0.1);

    // Markers along the route, the same objects at the same places.
    const int rt1 = RoadRouteGetObjIdByName(R1, "Through"), rt2 = RoadRouteGetObjIdByName(R2, "Through");
    ASSERT_GE(rt1, 0);
    EXPECT_EQ(rt1, rt2);
    // The route runs 50 m along the western link and 20 m across the crossing before the eastern
    // line's s 0: its markers at their s + 70, the jump (for the other direction) not among them.
    const auto m1 = routeMarkers(R1, rt1);
    const std::vector<std::pair<double, int>> along{{75, 460},  {90, 400},  {130, 402}, {150, 440},
                                                    {160, 422}, {170, 420}, {190, 460}, {250, 401}};
    ASSERT_EQ(m1.size(), along.size());
    for (size_t i = 0; i < along.size(); i++) {
        EXPECT_NEAR(m1[i].first, along[i].first, 1e-9) << i;
        EXPECT_EQ(RoadGetObjectType(R1, m1[i].second), along[i].second) << i;
    }
    EXPECT_EQ(m1, routeMarkers(R2, rt2));

    // The GCS: a point converts the same, and the reference point is kept to its last digit.
    double xyz[3], lle[3];
    int method = 0;
    ASSERT_EQ(RoadGetGCS(R2, &method, xyz, lle), 0);
    EXPECT_EQ(method, ROAD_GCS_FLATEARTH);
    EXPECT_DOUBLE_EQ(lle[0], 49.0123456789);
    EXPECT_DOUBLE_EQ(lle[1], 8.41234567891);
    EXPECT_DOUBLE_EQ(xyz[0], 12.5);
    // 100 m north of the reference point: the same longitude, 100 m of the earth's radius
    // (about 6371 km, the flat-earth models differ by less than 0.5 %) further north.
    const double north[3] = {12.5, 92.75, 0};
    double a[3], b[3];
    ASSERT_EQ(Roadxyz2lle(R1, north, a), 0);
    ASSERT_EQ(Roadxyz2lle(R2, north, b), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_NEAR(b[1], 8.41234567891, 1e-9);
    EXPECT_NEAR(b[0] - 49.0123456789, 100 / 6371e3 * 180 / M_PI, 5e-6);
}

// Markers of a file of version 8.0 (speed and stop given from s0 to s1 with the direction
// after them, the user marker with its lateral position, the old wind zone for both directions)
// read as the current layout's markers that mean the same: the same records, places,
// directions and tags. What the old layout holds and the current one has no column for (the
// end of a wind zone, a user marker's lateral position) stays in the record read: those slots,
// with their old values, are the case's Kept.
struct tOldMarkerCase {
    const char *what;
    std::vector<std::string> old, current;
    std::map<int, std::string> kept; // record slot: its value read from the old layout
};

// A record's texts by slot.
std::vector<std::string> slotsOf(const std::string &record)
{
    std::vector<std::string> v;
    for (size_t at = 0, bar; (bar = record.find('|', at)) != std::string::npos; at = bar + 1)
        v.push_back(record.substr(at, bar - at));
    return v;
}

class RoadFileOldMarkersTest : public RoadFileEverySectionTest,
                               public testing::WithParamInterface<tOldMarkerCase> {
  protected:
    // The markers below the line read from the keys as a file of the version says.
    void readMarkers(const std::vector<std::string> &keys, int line, int major, int minor)
    {
        std::string text = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";
        const std::string prefix = "RL." + std::to_string(line);
        for (std::string k : keys) text += k.replace(k.find('@'), 1, prefix) + "\n";
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), int(text.size())), 0);
        tRoadFileRd rd{road, inf, "", major, minor, nullptr, 0, 0, 0};
        const unsigned mode = road->Mode;
        const int wasMajor = road->FileVersionMajor, wasMinor = road->FileVersionMinor;
        road->Mode |= ROAD_MODE_READING;
        road->FileVersionMajor = major, road->FileVersionMinor = minor;
        roadReadMarkers(&rd, prefix.c_str(), line);
        road->Mode = mode;
        road->FileVersionMajor = wasMajor, road->FileVersionMinor = wasMinor;
        InfoDelete(inf);
    }
    // The line's markers by place and direction.
    std::vector<tRoadMarkerInfo> markersOf(int line)
    {
        tRoadMarkerInfo *out = nullptr;
        const int n = RoadRefLineGetAllMarkerByObjId(road, line, 0x7fffffff, &out);
        std::vector<tRoadMarkerInfo> v(out, out + (n > 0 ? n : 0));
        free(out);
        std::sort(v.begin(), v.end(), [](const tRoadMarkerInfo &a, const tRoadMarkerInfo &b) {
            return a.s != b.s ? a.s < b.s : a.dirValidity < b.dirValidity;
        });
        return v;
    }
};

TEST_P(RoadFileOldMarkersTest, ReadAsTheirCurrentLayoutEquivalents)
{
    const tOldMarkerCase &c = GetParam();
    // Two equal straights, one for each form.
    const int oldLink = link(0, 0, 100, 0), newLink = link(0, 20, 100, 20);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int oldLine = roadLinkGetRefLineId(roadLinkOf(road, oldLink));
    const int newLine = roadLinkGetRefLineId(roadLinkOf(road, newLink));
    RoadSetMode(road, 1);
    ASSERT_EQ(RoadInitSCE(road), 0);
    road->nMsg = 0;
    // The user-defined type as a file declares it before its markers.
    ASSERT_GE(RoadAddMarkerType(road, "Beacon", "d"), 0);
    ASSERT_NO_FATAL_FAILURE(readMarkers(c.old, oldLine, 8, 0));
    ASSERT_NO_FATAL_FAILURE(readMarkers(c.current, newLine, 14, 0));
    EXPECT_EQ(problems(road), "");
    ASSERT_EQ(update(), 0) << lastMsg();
    const std::vector<tRoadMarkerInfo> o = markersOf(oldLine), n = markersOf(newLine);
    ASSERT_EQ(o.size(), n.size());
    ASSERT_FALSE(o.empty());
    for (size_t i = 0; i < o.size(); i++) {
        EXPECT_EQ(RoadGetObjectType(road, o[i].objId), RoadGetObjectType(road, n[i].objId)) << i;
        std::vector<std::string> ro = slotsOf(recordOf(road, o[i].objId)), rn = slotsOf(recordOf(road, n[i].objId));
        ASSERT_EQ(ro.size(), rn.size()) << i;
        ASSERT_FALSE(ro.empty()) << i;
        for (const auto &[slot, value] : c.kept) {
            EXPECT_EQ(ro.at(slot), value) << "slot " << slot;
            ro[slot] = rn[slot];
        }
        EXPECT_EQ(ro, rn) << i;
        EXPECT_EQ(o[i].s, n[i].s) << i;
        if (c.kept.empty()) {
            EXPECT_NEAR(o[i].t, n[i].t, 1e-12) << i;
        }
        EXPECT_EQ(o[i].dirValidity, n[i].dirValidity) << i;
        EXPECT_EQ(o[i].active, n[i].active) << i;
        const char *to = RoadGetObjectTag(road, o[i].objId), *tn = RoadGetObjectTag(road, n[i].objId);
        EXPECT_EQ(std::string(to ? to : ""), std::string(tn ? tn : "")) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Version8, RoadFileOldMarkersTest,
    testing::Values(
        tOldMarkerCase{"speed",
                       {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 10 0 0 0 x -1 30 kmh"},
                       {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 -1 30 kmh"},
                       {}},
        tOldMarkerCase{"stop",
                       {"@.Marker.0.Type = DrvStop", "@.Marker.0.Param = 10 0 10 0 x 1 7"},
                       {"@.Marker.0.Type = DrvStop", "@.Marker.0.Param = 10 0 1 -1 0 7"},
                       {}},
        tOldMarkerCase{"wind zone",
                       {"@.Marker.0.Type = Wind", "@.Marker.0.Param = 10 0 50 0 x 0 20 45 kmh",
                        "@.Marker.0.Tag = gust"},
                       {"@.Marker.0.Type = EnvWind", "@.Marker.0.Param = 10 0 1 20 45 kmh",
                        "@.Marker.0.Tag = gust", "@.Marker.1.Type = EnvWind",
                        "@.Marker.1.Param = 10 0 -1 20 45 kmh", "@.Marker.1.Tag = gust"},
                       {{1, "50"}}},
        tOldMarkerCase{"user",
                       {"@.Marker.0.Type = Beacon", "@.Marker.0.Param = 5 0 5 0 1.5 100 1 2"},
                       {"@.Marker.0.Type = Beacon", "@.Marker.0.Param = 5 0 1 1 2"},
                       {{2, "1.5"}, {5, "100"}}}),
    [](const testing::TestParamInfo<tOldMarkerCase> &i) {
        std::string n = i.param.what;
        for (char &ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

} // namespace
