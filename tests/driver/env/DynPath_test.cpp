// Dynamic paths on the example road's closed route "Ring" (four link paths round the ring and the
// straight path through the Standard crossing) and on a route that turns through the crossing:
// windows worked out by hand from the route's path lengths — the cut behind the junction, at
// the link end after the allowed passages, at a sharp corner, the moving window, the loop, the
// backward window — and the refusals.
#include "driver/env/RouteUtils.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/road/RoadExampleCrossing.h"
#include "tests/driver/env/EnvRoadNet_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";

class DynPathTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr, *savedRoad = nullptr;
    int ring = -1;
    const tRU_RouteInfo *ri = nullptr;
    tRU_Route2DynPath *h = nullptr;
    tRU_DynPathOut out{};

    void SetUp() override
    {
        savedRoad = Env.Road;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, RingFile), 0);
        Env.Road = road;
        ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        prepare();
    }
    void prepare()
    {
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        ri = RU_RouteInfoByObjID(ring);
        ASSERT_NE(ri, nullptr);
        // The ring as this test knows it: four links, then the crossing, closed from the first.
        ASSERT_EQ(ri->nPaths, 5);
        ASSERT_EQ(ri->Closed, 1);
        ASSERT_EQ(ri->LoopStartIdx, 0);
        for (int k = 0; k < 5; k++) ASSERT_EQ(ri->Paths[k].IsJunction, k == 4 ? 1 : 0) << k;
    }
    void TearDown() override
    {
        RU_Route2DynPath_Delete(h);
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadDelete(road);
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    int id(int k) const { return ri->Paths[k].PathObjId; }
    double start(int k) const { return ri->Paths[k].Start; }
    double len(int k) const { return ri->Paths[k].Length; }
    std::vector<int> window() const { return {out.PathObjId, out.PathObjId + out.Count}; }
    std::vector<int> ids(std::initializer_list<int> ks) const
    {
        std::vector<int> v;
        for (int k : ks) v.push_back(id(k));
        return v;
    }
};

// Where the forward window stops with the default settings and variations of them, each worked
// out from the route: the ring has one junction, 20 m long, between its last link and its first.
TEST_F(DynPathTest, ForwardWindowIsCutBehindTheJunctionAtTheLinkEndOrByCount)
{
    struct Case {
        const char *what;
        int nJunc;
        double distAfter;
        double s;
        std::vector<int> window; // route path indices
    };
    const std::vector<Case> cases = {
        // Far from the junction the window takes all five paths (the route has no more).
        {"whole route", 1, 30, 100, {0, 1, 2, 3, 4}},
        // The first link behind the junction is longer than 30 m: nothing further.
        {"30 m behind the junction", 1, 30, start(3) + 10, {3, 4, 0}},
        // 400 m allowed behind it, but the link behind it ends and the one passage is used up.
        {"link end after the passage", 1, 400, start(3) + 10, {3, 4, 0}},
        // With two passages allowed the next link is entered, and 400 m behind the junction cut.
        {"two passages", 2, 400, start(3) + 10, {3, 4, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RU_Route2DynPath_Delete(h);
        h = RU_Route2DynPath_Create(ring, 10);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_NumJunctionMax(h, c.nJunc), 0);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_DistAfterFirstJunc(h, c.distAfter), 0);
        ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, c.s, &out), 0);
        std::vector<int> want;
        double length = 0;
        for (size_t i = 0; i < c.window.size(); i++) {
            const int k = c.window[i];
            want.push_back(id(k));
            length += i == 0 ? start(k) + len(k) - c.s : len(k);
        }
        EXPECT_EQ(window(), want);
        EXPECT_EQ(out.Index, c.window[0]);
        EXPECT_NEAR(out.Length, length, 1e-9);
        EXPECT_NEAR(h->Length, out.Length, 0);
    }
}

// The window moves with the object: the path left behind is dropped and one appended; a jump
// over more than one path starts afresh; a standing object keeps its window; beyond the route
// end nothing is found.
TEST_F(DynPathTest, WindowMovesWithTheObject)
{
    h = RU_Route2DynPath_Create(ring, 10);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, 100, &out), 0);
    EXPECT_EQ(window(), ids({0, 1, 2, 3, 4}));

    // Into the second link: the first is dropped, the loop's first path comes in at the end.
    const double s1 = start(1) + 5;
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, s1, &out), 0);
    EXPECT_EQ(window(), ids({1, 2, 3, 4, 0}));
    EXPECT_EQ(out.Index, 1);
    EXPECT_NEAR(out.Length, len(1) - 5 + len(2) + len(3) + len(4) + len(0), 1e-9);
    EXPECT_NEAR(RU_Route2DynPath_Get_sPath(h), 5, 1e-9);

    // Standing: the window stays, though the route coordinate is taken.
    const tRU_DynPathOut before = out;
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 0.05, 5000, s1 + 3, &out), 0);
    EXPECT_EQ(window(), ids({1, 2, 3, 4, 0}));
    EXPECT_EQ(out.Length, before.Length);
    EXPECT_EQ(h->sRoute, s1 + 3);

    // Two paths ahead in one step: a fresh window from the path under the object.
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, start(3) + 10, &out), 0);
    EXPECT_EQ(window(), ids({3, 4, 0}));

    // Beyond the route: nothing, and no failure.
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, ri->Length + 1, &out), 0);
    EXPECT_EQ(out.Count, 0);
    EXPECT_EQ(out.Length, 0);
    EXPECT_EQ(h->Index, -1);
    EXPECT_EQ(RU_Route2DynPath_Get_sPath(h), -1);

    // Round the loop: on the last path the window goes on with the loop's first one.
    const double s4 = start(4) + 5;
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, s4, &out), 0);
    EXPECT_EQ(window(), ids({4, 0}));
    // The preview is not covered on the route's last path of a closed route: the loop's full
    // first path (the one under the object) counts once more.
    EXPECT_NEAR(out.Length, len(4) - 5 + len(0) + len(4), 1e-9);
    // And past the route end the object's coordinate starts again on the loop.
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 50, 2, &out), 0);
    EXPECT_EQ(out.Index, 0);
    EXPECT_EQ(out.PathObjId[0], id(0));
}

// Backward: the path under the object first, then back; on a closed route past the first path
// the last one once; bounded by the capacity.
TEST_F(DynPathTest, BackwardWindow)
{
    h = RU_Route2DynPath_Create(ring, 10);
    ASSERT_NE(h, nullptr);
    const double s = start(1) + 82;
    ASSERT_EQ(RU_Route2DynPath_EvalBackw(h, 0, 50, s, &out), 0);
    EXPECT_EQ(window(), ids({1}));
    EXPECT_NEAR(out.Length, 82, 1e-9);
    ASSERT_EQ(RU_Route2DynPath_EvalBackw(h, 0, 100, s, &out), 0);
    EXPECT_EQ(window(), ids({1, 0}));
    EXPECT_NEAR(out.Length, 82 + len(0), 1e-9);
    ASSERT_EQ(RU_Route2DynPath_EvalBackw(h, 0, 1000, s, &out), 0);
    EXPECT_EQ(window(), ids({1, 0, 4}));
    EXPECT_NEAR(out.Length, 82 + len(0) + len(4), 1e-9);

    RU_Route2DynPath_Delete(h);
    h = RU_Route2DynPath_Create(ring, 2);
    ASSERT_EQ(RU_Route2DynPath_EvalBackw(h, 0, 1000, s, &out), 0);
    EXPECT_EQ(window(), ids({1, 0}));
}

// The part of a path a window uses between its neighbours, by the positions of the in and out
// lists (the third ring link is left at 70 m and re-entered at 100 m by the road's other
// junction; ends within 1e-6 count as the ends), and the route-to-path coordinate.
TEST_F(DynPathTest, PartOfAPathAndPathCoordinates)
{
    const tRoadPath *p = RoadGetRoadPathByObjId(road, id(2));
    ASSERT_NE(p, nullptr);
    int side = -1;
    double sSide = -1, sBack = -1;
    for (int i = 0; i < p->outList.count; i++)
        if (p->outList.entries[i].path->objId != id(3)) side = p->outList.entries[i].path->objId,
                                                       sSide = p->outList.entries[i].s;
    for (int i = 0; i < p->inList.count; i++)
        if (p->inList.entries[i].path->objId == side) sBack = p->inList.entries[i].s;
    ASSERT_GE(side, 0);
    ASSERT_GT(sSide, 1);
    ASSERT_GT(sBack, sSide);
    struct Case {
        int prev, next;
        double sIn, sOut;
    };
    const double L = p->length;
    for (const Case &c : std::vector<Case>{{-1, -1, 0, L},
                                           {id(1), id(3), 0, L},
                                           {id(1), side, 0, sSide},
                                           {side, id(3), sBack, L},
                                           {side, -1, sBack, L}}) {
        double a = -1, b = -1, l = -1;
        ASSERT_EQ(RU_DynPath_GetLenRef(id(2), c.prev, c.next, &a, &b, &l), 0);
        EXPECT_NEAR(a, c.sIn, 1e-9);
        EXPECT_NEAR(b, c.sOut, 1e-9);
        EXPECT_NEAR(l, c.sOut - c.sIn, 1e-9);
    }
    // Neighbours that are not connected to the path, and unknown ids.
    EXPECT_EQ(RU_DynPath_GetLenRef(id(2), id(0), -1, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(RU_DynPath_GetLenRef(id(2), -1, id(0), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(RU_DynPath_GetLenRef(ring, -1, -1, nullptr, nullptr, nullptr), -1);

    EXPECT_NEAR(RU_Route2DynPath_Get_sPath_noP(ring, start(2) + 12.5), 12.5, 1e-9);
    EXPECT_NEAR(RU_Route2DynPath_Get_sPath_noP(ring, start(4) + 4), 4 * ri->Paths[4].LenRef / len(4), 1e-9);
    EXPECT_EQ(RU_Route2DynPath_Get_sPath_noP(ring, -1), -1);
    EXPECT_EQ(RU_Route2DynPath_Get_sPath_noP(ring, ri->Length + 1), -1);
    EXPECT_EQ(RU_Route2DynPath_Get_sPath_noP(id(0), 1), -1);
}

// The cut test at a sharp corner: the crossing's side arms get junction links, and the one from
// the ring's last link into a side arm turns by 90 deg (entry and exit headings perpendicular),
// while the ring's own path through the crossing runs straight. The 50 m side-arm link behind it
// is what the distance after the corner measures.
TEST_F(DynPathTest, CutAtASharpCorner)
{
    addExampleCrossingSideLinks(road);
    prepare();
    const int in = id(3), straight = id(4);
    const tRoadPath *pin = RoadGetRoadPathByObjId(road, in);
    ASSERT_NE(pin, nullptr);
    int turn = -1, behind = -1;
    for (int i = 0; i < pin->outList.count && turn < 0; i++) {
        const tRoadPath *t = pin->outList.entries[i].path;
        if (t->objId == straight || t->outList.count != 1) continue;
        turn = t->objId;
        behind = t->outList.entries[0].path->objId;
    }
    ASSERT_GE(turn, 0);
    const tRoadPath *pt = RoadGetRoadPathByObjId(road, turn), *pb = RoadGetRoadPathByObjId(road, behind);
    ASSERT_NEAR(pt->dirStart[0] * pt->dirEnd[0] + pt->dirStart[1] * pt->dirEnd[1], 0, 1e-9);
    ASSERT_NEAR(pb->length, 50, 1e-9);
    const double far = 10, near = pin->length - 50; // 307 m and 50 m before the crossing

    struct Case {
        const char *what;
        int corner;
        double after; // corner view distance after
        std::vector<int> list;
        double sigma;
        int cut;
    };
    const std::vector<Case> cases = {
        {"one path", 1, 30, {in}, far, 0},
        {"straight through, far", 1, 30, {in, straight}, far, 0},
        {"corner 307 m ahead > 70 m", 1, 30, {in, turn}, far, 1},
        {"corner view off", 0, 30, {in, turn}, far, 0},
        {"corner 50 m ahead, nothing behind it", 1, 30, {in, turn}, near, 0},
        {"50 m behind the corner > 30 m", 1, 30, {in, turn, behind}, near, 1},
        {"50 m behind the corner <= 60 m", 1, 60, {in, turn, behind}, near, 0},
        {"inside the corner", 1, 30, {turn, behind}, 5, 0},
        {"object before its path", 1, 30, {in, turn}, -1, -1},
    };
    h = RU_Route2DynPath_Create(ring, 10);
    ASSERT_NE(h, nullptr);
    // Two passages and 500 m behind the first junction: only the corner rules cut.
    ASSERT_EQ(RU_Route2DynPath_SetCfg_NumJunctionMax(h, 2), 0);
    ASSERT_EQ(RU_Route2DynPath_SetCfg_DistAfterFirstJunc(h, 500), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_CornerView(h, c.corner, 70, c.after), 0);
        EXPECT_EQ(h->CornerView, c.corner);
        EXPECT_EQ(RU_DynPath_CutAfterJunc(h, int(c.list.size()), c.list.data(), c.sigma), c.cut);
    }
    // The default rule sees the same 50 m behind the junction as more than its 30 m.
    RU_Route2DynPath_Delete(h);
    h = RU_Route2DynPath_Create(ring, 10);
    const int list[3] = {in, turn, behind};
    EXPECT_EQ(RU_DynPath_CutAfterJunc(h, 3, list, near), 1);
    EXPECT_EQ(RU_DynPath_CutAfterJunc(h, 2, list, near), 0);
}

// Refusals: creation, setters, a handle without route, a distance behind the junction of 0
// (accepted, but every window that must grow fails), bad arguments; each failed evaluation
// leaves the window empty.
TEST_F(DynPathTest, RefusalsAndAHandleWithoutRoute)
{
    EXPECT_EQ(RU_Route2DynPath_Create(ring, 0), nullptr);
    EXPECT_TRUE(LogCatch::logged("RouteUtils: failed to create a handle for Route2DynPath (rv=-2)"));

    h = RU_Route2DynPath_Create(id(0), 20); // no route: the handle exists without one
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->RouteObjId, -1);
    EXPECT_EQ(h->nPathsMax, 10);
    EXPECT_EQ(RU_Route2DynPath_EvalForw(h, 10, 100, 10, &out), -1);
    EXPECT_EQ(RU_Route2DynPath_ChangeRoute(h, -3), -1);
    EXPECT_EQ(RU_Route2DynPath_ChangeRoute(h, id(0)), -1);
    EXPECT_EQ(h->RouteObjId, id(0));
    EXPECT_EQ(RU_RouteInfoByRoute2DynPath(h), nullptr);
    ASSERT_EQ(RU_Route2DynPath_ChangeRoute(h, ring), 0);
    EXPECT_EQ(RU_RouteInfoByRoute2DynPath(h), ri);

    EXPECT_EQ(RU_Route2DynPath_SetCfg_NumJunctionMax(h, 0), -1);
    EXPECT_EQ(RU_Route2DynPath_SetCfg_DistAfterFirstJunc(h, -1), -1);
    EXPECT_EQ(RU_Route2DynPath_SetCfg_CornerView(h, 1, -1, 30), -1);
    EXPECT_EQ(RU_Route2DynPath_SetCfg_CornerView(nullptr, 1, 1, 30), -1);

    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, 100, &out), 0);
    ASSERT_EQ(out.Count, 5);
    EXPECT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, -1, &out), -1);
    EXPECT_EQ(out.Count, 0);
    EXPECT_EQ(h->Count, 0);
    EXPECT_EQ(h->Index, -1);
    EXPECT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, 1, nullptr), -1);
    EXPECT_EQ(RU_Route2DynPath_EvalForw(nullptr, 10, 5000, 1, &out), -1);

    ASSERT_EQ(RU_Route2DynPath_SetCfg_DistAfterFirstJunc(h, 0), 0);
    // A window that needs no second path is no trouble; one that must grow fails.
    EXPECT_EQ(RU_Route2DynPath_EvalForw(h, 10, 10, 100, &out), 0);
    EXPECT_EQ(out.Count, 1);
    EXPECT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, 100, &out), -1);
    EXPECT_EQ(out.Count, 0);
    EXPECT_EQ(h->Count, 0);

    RU_Route2DynPath_DisableRoute(h);
    EXPECT_EQ(RU_Route2DynPath_EvalBackw(h, 0, 100, 10, &out), -1);
    tRU_DynPathOut o{};
    o.Count = 3;
    EXPECT_EQ(RU_Route2DynPath_Get_Out(nullptr, &o), -1);
    EXPECT_EQ(o.Count, 0);
    EXPECT_EQ(RU_Route2DynPath_Get_nDynPath(nullptr, nullptr), -1);
}

} // namespace

namespace {

// A 200 m link in two lane sections with a lane change from 30 m to 100 m between the two right
// lanes: the route runs a, the change, b from 100 m on, then c. On b the object's path
// coordinate counts from b's start, where the change joined it 100 m along.
class DynPathLaneChangeTest : public EnvRoadNetTest {
  protected:
};

TEST_F(DynPathLaneChangeTest, PathCoordinateBehindALaneChange)
{
    const int link = straightLink(200);
    const int ls1 = section(link, 0, {3.5}, {3.5, 3.5});
    const int ls2 = section(link, 120, {3.5}, {3.5, 3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int a = lanePathOfLS(ls1, 1, 0), b = lanePathOfLS(ls1, 1, 1), c = lanePathOfLS(ls2, 1, 1);
    tRoadConPath lc{30, 20, 1, -1, -1, -1, -1, 0, 1, a, b, 0};
    const int cp = RoadAddConPath(road, link, &lc);
    ASSERT_GE(cp, 0);
    const int r = RoadAddRoute(road);
    const int dp = RoadRouteAddDrvPath(road, r);
    for (int p : {a, cp, b, c}) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << lastMsg();
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    ASSERT_EQ(RU_PrepareRouteList(), 0);

    tRU_Route2DynPath *h = RU_Route2DynPath_Create(r, 10);
    ASSERT_NE(h, nullptr);
    tRU_DynPathOut out{};
    // No junction on the way: the whole route, 190 m ahead of s = 10 m.
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 500, 10, &out), 0);
    EXPECT_EQ(std::vector<int>(out.PathObjId, out.PathObjId + out.Count), (std::vector<int>{a, cp, b, c}));
    EXPECT_NEAR(out.Length, 190, 1e-9);
    EXPECT_NEAR(RU_Route2DynPath_Get_sPath(h), 10, 1e-9);
    // 5 m into b along the route is 105 m along b.
    ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 500, 105, &out), 0);
    EXPECT_EQ(out.PathObjId[0], b);
    EXPECT_NEAR(RU_Route2DynPath_Get_sPath(h), 105, 1e-9);
    // Without a handle, link paths give the distance into the route's piece of them.
    EXPECT_NEAR(RU_Route2DynPath_Get_sPath_noP(r, 105), 5, 1e-9);
    // The part of b used between the change and c: from where the change joins to its end.
    double sIn = -1, sOut = -1, len = -1;
    ASSERT_EQ(RU_DynPath_GetLenRef(b, cp, c, &sIn, &sOut, &len), 0);
    EXPECT_NEAR(sIn, 100, 1e-9);
    EXPECT_NEAR(sOut, 120, 1e-9);
    EXPECT_NEAR(len, 20, 1e-9);
    RU_Route2DynPath_Delete(h);
}

// The routing extension's keys in the readers' one grammar and within what the path list
// takes: a count of junctions written "3.0" or "0x3" is 3, one with a fraction, a tail or beyond
// an int is refused by key and file (it used to run as its leading digits, or as the
// undefined cast of 1e10, and the object then failed without naming the key); a distance below
// 0, which the list refuses, is refused as it is read.
TEST(RoutingExtensionTest, KeysReadInTheOneGrammarAndRefusedByKey)
{
    struct tRow {
        const char *key, *text;
        double value;     // read into the record when nothing is refused
        const char *what; // the refusal, else NULL
    };
    const std::vector<tRow> rows = {
        {"nJunctionMax", "3.0", 3, nullptr},
        {"nJunctionMax", "0x3", 3, nullptr},
        {"nJunctionMax", "2.7", 2, "Value '2.7' is no whole number"},
        {"nJunctionMax", "1e10", 2, "Value '1e10' is out of range (1 .. 2147483647)"},
        {"nJunctionMax", "3x", 2, "Value '3x' is no whole number"},
        {"nJunctionMax", "0", 2, "Value '0' is out of range (1 .. 2147483647)"},
        {"CornerView.ConsiderAngle", "1.5", 0, "Value '1.5' is no whole number"},
        {"CornerView.ConsiderAngle", "1", 1, nullptr},
        {"distAfterFirstJunc", "-5", 100, "Value '-5' is below 0"},
        {"distAfterFirstJunc", "50m", 100, "Value '50m' is no number"},
        {"CornerView.distBeforeJunc", "nan", 70, "Value 'nan' is no number"},
        {"CornerView.distAfterJunc", "1e2", 100, nullptr},
    };
    for (const tRow &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " = " + row.text);
        tInfo *inf = InfoNew();
        const std::string key = std::string("Traffic.0.Routing.ExtendList.") + row.key;
        InfoSetStr(inf, key.c_str(), row.text);
        LogCatch::start();
        tTrfRoutingExtend r{};
        RoutingExtendParam_ReadIn(inf, "Traffic.0.", nullptr, nullptr, &r, 1);
        const std::vector<std::string> errors = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        const std::string file = iGetFilename(inf);
        InfoDelete(inf);
        const std::string name = row.key;
        const double got = name == "nJunctionMax"               ? r.nJunctionMax
                           : name == "CornerView.ConsiderAngle" ? r.considerAngle
                           : name == "distAfterFirstJunc"       ? r.distAfterFirstJunc
                           : name == "CornerView.distBeforeJunc" ? r.distBeforeJunc
                                                                 : r.distAfterJunc;
        EXPECT_EQ(got, row.value);
        if (row.what)
            EXPECT_EQ(errors, std::vector<std::string>{std::string(row.what) + ", key '" + key +
                                                       "', file '" + file + "'"});
        else
            EXPECT_EQ(errors, std::vector<std::string>{});
    }
}

} // namespace
