// Lane choice: target lanes counted across a hand-made lane block, the drivable test of lane
// paths on a straight link built through the road API (lane kinds, a lane that becomes wide
// enough half way, zero traffic density), and the lanes ahead on built straights and on the
// example ring (dead ends, lanes that end alone, a marker lane, a crossing ahead).
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "tests/driver/env/EnvRoadNet_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

struct LaneDef {
    double width;
    int kind;
};

tRoadLaneListExt laneBlock(const std::vector<LaneDef> &left, const std::vector<LaneDef> &right,
                           int iAct, int actIsRight)
{
    tRoadLaneListExt lb{};
    lb.nLeft = int(left.size());
    lb.nRight = int(right.size());
    lb.iAct = iAct;
    lb.ActIsRight = actIsRight;
    for (size_t i = 0; i < left.size(); i++) lb.Left[i] = {left[i].width, 0, left[i].kind, {}, int(100 + i)};
    for (size_t i = 0; i < right.size(); i++) lb.Right[i] = {right[i].width, 0, right[i].kind, {}, int(200 + i)};
    return lb;
}

// The road seen from the current lane R0 (side 1, index 0), left to right:
// L1 2.0 m | L0 3.5 m | R0 (current) | R1 0 m | R2 3.5 m shoulder (kind 4) | R3 3.5 m | R4 blocked (12)
TEST(LaneChangeTest, TargetLaneStepByStep)
{
    const std::vector<LaneDef> left = {{3.5, 0}, {2.0, 0}};
    const std::vector<LaneDef> right = {{3.5, 0}, {0.0, 0}, {3.5, 4}, {3.5, 0}, {3.5, 12}};
    const tRoadLaneListExt fromR0 = laneBlock(left, right, 0, 1);
    const tRoadLaneListExt fromL1 = laneBlock(left, right, 1, 0);
    const tRoadLaneListExt fromL0 = laneBlock(left, right, 0, 0);
    const tRoadLaneListExt none = laneBlock(left, right, -1, 1);
    const tRoadLaneListExt noLeft = laneBlock({}, right, 0, 1);
    struct Case {
        const char *what;
        const tRoadLaneListExt *lb;
        int absolute, drivableOnly, nLanes, trgSide, trgIndex;
        double widthReq;
        int rv;
        int trgId; // lane object id of trgLane, -1 absent
    };
    ASSERT_EQ(3.3 + 0.2, 3.5); // the width of the lanes is exactly what 3.3 m asks
    const std::vector<Case> cases = {
        {"no lanes to change", &fromR0, 0, 0, 0, 0, 0, 9.0, 0, 200},
        {"absolute to the current lane", &fromR0, 1, 1, 0, 1, 0, 9.0, 0, 200},
        {"no current lane", &none, 0, 0, 1, 0, 0, 2.5, -2, -1},
        {"one left, across the middle", &fromR0, 0, 0, 1, 0, 0, 2.5, 0, 100},
        {"exactly wide enough", &fromR0, 0, 0, 1, 0, 0, 3.3, 0, 100},
        {"a hair too wide asked", &fromR0, 0, 0, 1, 0, 0, 3.3001, 5, 100},
        {"two left: too narrow", &fromR0, 0, 0, 2, 0, 0, 2.5, 5, 101},
        {"three left: road edge", &fromR0, 0, 0, 3, 0, 0, 2.5, 3, 101},
        {"left from the leftmost lane", &fromL1, 0, 0, 1, 0, 0, 2.5, 3, -1},
        {"left without left lanes", &noLeft, 0, 0, 1, 0, 0, 2.5, 3, -1},
        {"one right from L0, across the middle", &fromL0, 0, 0, -1, 0, 0, 2.5, 0, 200},
        {"one right: no width passed, shoulder counts", &fromR0, 0, 0, -1, 0, 0, 2.5, 0, 202},
        {"one right drivable: shoulder passed too", &fromR0, 0, 1, -1, 0, 0, 2.5, 0, 203},
        {"two right drivable: blocked", &fromR0, 0, 1, -2, 0, 0, 2.5, 4, 204},
        {"three right: blocked lane as target", &fromR0, 0, 0, -3, 0, 0, 2.5, 4, 204},
        {"absolute R1: no width counts, too narrow", &fromR0, 1, 0, 0, 1, 1, 2.5, 5, 201},
        {"absolute R2: not drivable", &fromR0, 1, 1, 0, 1, 2, 2.5, 6, 202},
        {"absolute R2 of any kind", &fromR0, 1, 0, 0, 1, 2, 2.5, 0, 202},
        {"absolute L0 from the right side", &fromR0, 1, 0, 0, 0, 0, 2.5, 0, 100},
        {"absolute R3 from L1", &fromL1, 1, 0, 0, 1, 3, 2.5, 0, 203},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tRU_LaneChangeTrgLane req{c.absolute, c.drivableOnly, c.nLanes, c.trgSide, c.trgIndex, c.lb, c.widthReq,
                                  reinterpret_cast<const tRoadLaneListExtEntry *>(&req)};
        EXPECT_EQ(RU_LaneChange_GetTrgLane(&req), c.rv);
        if (c.trgId < 0) {
            EXPECT_EQ(req.trgLane, nullptr);
        } else {
            ASSERT_NE(req.trgLane, nullptr);
            EXPECT_EQ(req.trgLane->LaneObjId, c.trgId);
            // It points into the block, not at a copy.
            EXPECT_TRUE(req.trgLane >= c.lb->Left && req.trgLane < c.lb->Right + ROAD_LANELIST_MAX);
        }
    }
}

class DrivableLaneTest : public EnvRoadNetTest {
  protected:
    void set(int path, double density, double weight)
    {
        tRoadLanePath lp;
        ASSERT_EQ(RoadGetLanePath(road, path, &lp), 0);
        lp.trfDensity = density;
        lp.trfWeight = weight;
        ASSERT_EQ(RoadSetLanePath(road, path, &lp), 0);
    }
};

// Right-hand lanes of a 100 m link: a 3.5 m lane, one widening from 1 m to 3 m (wide enough,
// 2 m, from half way: one section boundary near 50 m), a shoulder, a lane closed to traffic
// (traffic weight 0) and one that is empty (density 0) but open. The lanes' traffic density is
// not set (-1) but on the empty one, as on the example roads: it closes no lane.
TEST_F(DrivableLaneTest, LanePathsDrivableByKindSectionAndTrafficWeight)
{
    const int link = straightLink(100);
    tRoadLaneSection rec{0};
    const int ls = RoadAddLaneSection(road, link, &rec);
    const tRoadLane lanes[] = {{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {1.0, 3.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 4, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}};
    for (const tRoadLane &l : lanes) ASSERT_GE(RoadAddLane(road, ls, 1, &l, -1), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int plain = lanePathOfLS(ls, 1, 0), widening = lanePathOfLS(ls, 1, 1),
              shoulder = lanePathOfLS(ls, 1, 2), closed = lanePathOfLS(ls, 1, 3), empty = lanePathOfLS(ls, 1, 4);
    tRoadLanePath lp;
    ASSERT_EQ(RoadGetLanePath(road, plain, &lp), 0);
    ASSERT_EQ(lp.trfDensity, -1) << "not set";
    ASSERT_GT(lp.trfWeight, 0) << "open by default";
    set(closed, -1, 0);
    set(empty, 0, lp.trfWeight);
    const tRoadPath *w = RoadGetRoadPathByObjId(road, widening);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->widthOkAtStart, 0);
    ASSERT_EQ(w->nWidthSwitch, 1);
    const double b = w->widthSwitchS[0];
    ASSERT_NEAR(b, 50, 0.2 + 1e-9);

    struct Case {
        const char *what;
        int path;
        double s;
        int valid;
    };
    for (const Case &c : std::vector<Case>{{"plain lane", plain, 10, 1},
                                           {"too narrow still", widening, b - 0.1, 0},
                                           {"on the boundary: the section after it", widening, b, 1},
                                           {"wide enough", widening, 90, 1},
                                           {"shoulder", shoulder, 10, 0},
                                           {"closed to traffic", closed, 10, 0},
                                           {"empty but open", empty, 10, 1},
                                           {"not a path", link, 10, 0},
                                           {"no object", -1, 10, 0}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p_RU_ValidDrivingLanePath(c.path, c.s), c.valid);
    }
    int *ids = nullptr;
    ASSERT_GE(RoadGetLaneObjIds(road, ls, 1, &ids), 2);
    EXPECT_EQ(p_RU_ValidDrivingLane(ids[1], 90), 1);
    EXPECT_EQ(p_RU_ValidDrivingLane(ids[1], 10), 0);
    free(ids);
}

} // namespace

namespace {

// The strategic evaluation on straight links built through the road API, right-hand traffic
// (the right lanes run along s). The lanes keep the traffic weight and the unset traffic density
// a road gives them, as on the example roads; a lane closed to traffic has weight 0.
class StrategicTest : public DrivableLaneTest {
  protected:
    tRU_MultiLane_Strategic *rec = nullptr;
    tRU_MultiLane_StrategicIO io{};
    void TearDown() override
    {
        RU_MultiLane_Strategic_Delete(rec);
        DrivableLaneTest::TearDown();
    }
    int laneOf(int ls, int side, int i)
    {
        int *ids = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, side, &ids);
        const int id = i >= 0 && i < n ? ids[i] : -1;
        free(ids);
        return id;
    }
    // A section of right lanes of the given kinds, 3.5 m wide.
    int rightLanes(int link, double s, std::vector<int> kinds)
    {
        tRoadLaneSection rec{s};
        const int ls = RoadAddLaneSection(road, link, &rec);
        for (int k : kinds) {
            const tRoadLane l{3.5, 3.5, RNI_Linear, k, {0, 0, 0}, 0, nullptr};
            EXPECT_GE(RoadAddLane(road, ls, 1, &l, -1), 0);
        }
        return ls;
    }
    const tRoadPath *path(int id) { return RoadGetRoadPathByObjId(road, id); }
    void weight(int pathId, double w)
    {
        tRoadLanePath lp;
        ASSERT_EQ(RoadGetLanePath(road, pathId, &lp), 0);
        ASSERT_EQ(lp.trfDensity, -1);
        lp.trfWeight = w;
        ASSERT_EQ(RoadSetLanePath(road, pathId, &lp), 0);
    }
    void setIO(int left, int cur, int right, double s, std::vector<int> route)
    {
        io = tRU_MultiLane_StrategicIO{};
        io.v = 20;
        io.tPerLane = 5;
        io.sPath = s;
        io.nPath = int(route.size());
        for (size_t j = 0; j < route.size(); j++) io.pathIds[j] = route[j];
        io.laneId[0] = left, io.laneId[1] = cur, io.laneId[2] = right;
        io.leftAvail = left >= 0;
        io.rightAvail = right >= 0;
        for (int L = 0; L < 3; L++) io.drvOn[L] = 1, io.inDrvDir[L] = 1;
        io.curLanePath = path(RoadLaneGetLanePathObjId(road, cur));
    }
};

// Two lanes for 200 m, then one for 100 m: the object 50 m along the outer lane, whose lane ends
// 150 m ahead; the inner lane, its left neighbour, goes on to the end of the link 250 m ahead.
// Neither runs into a junction (the link has none), so both are dead ends; one drivable lane
// beside the object gives the horizon 20 m/s * 5 s * 1 + 400 m. Driving on 10 m without anything
// new to see only counts the distances down.
TEST_F(StrategicTest, LaneEndsAheadAndTheCountDown)
{
    const int link = straightLink(300);
    const int ls1 = rightLanes(link, 0, {0, 0}), ls2 = rightLanes(link, 200, {0});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int inner1 = lanePathOfLS(ls1, 1, 0), outer1 = lanePathOfLS(ls1, 1, 1), inner2 = lanePathOfLS(ls2, 1, 0);
    ASSERT_EQ(path(inner1)->outList.count, 1);
    ASSERT_EQ(path(inner1)->outList.entries[0].path->objId, inner2);
    ASSERT_EQ(path(outer1)->outList.count, 0);

    rec = RU_MultiLane_Strategic_Create();
    ASSERT_NE(rec, nullptr);
    setIO(laneOf(ls1, 1, 0), laneOf(ls1, 1, 1), -1, 50, {inner1, inner2});
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_StrategicRes &r = io.result;
    EXPECT_EQ(r.status[1], -2);
    EXPECT_EQ(r.deadEnd[1], 1);
    EXPECT_NEAR(r.dist[1], 150, 1e-9);
    EXPECT_EQ(r.status[0], -2);
    EXPECT_EQ(r.deadEnd[0], 1);
    EXPECT_NEAR(r.dist[0], 250, 1e-9);
    EXPECT_EQ(r.status[2], 0);
    EXPECT_EQ(r.dist[2], 1.0);
    EXPECT_EQ(r.noJunctionAhead, 1);
    EXPECT_EQ(r.junctionAhead, 0);
    EXPECT_EQ(r.changeReq, RU_MultiLane_None);
    EXPECT_EQ(r.changeReqSet, 0);
    EXPECT_EQ(r.nLanesLeft, 1);
    EXPECT_EQ(r.nLanesRight, 0);
    EXPECT_NEAR(r.horizon, 500, 1e-9);
    EXPECT_EQ(r.lanePath[1], path(outer1));
    EXPECT_EQ(rec->sLast, 50);

    io.sPath = 60;
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    EXPECT_NEAR(io.result.dist[1], 140, 1e-9);
    EXPECT_NEAR(io.result.dist[0], 240, 1e-9);
    EXPECT_EQ(io.result.status[1], -2);

    // A reset walks afresh from where the object is.
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 1), 0);
    EXPECT_NEAR(io.result.dist[1], 140, 1e-9);

    // The length of lane for a change is dropped once the object is closer to the lane's point
    // than that length + 100 m, if it is longer than 350 m.
    struct Case {
        double changeLength, dist, after;
    };
    for (const Case &c : std::vector<Case>{{351, 450, RU_MultiLane_None}, {350, 450, 350}, {351, 451, 351}}) {
        rec->Res.changeLength = c.changeLength;
        rec->Res.dist[0] = rec->Res.dist[1] = c.dist;
        ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
        EXPECT_EQ(io.result.changeLength, c.after) << c.changeLength << " at " << c.dist;
    }
}

// Three lanes, the middle one hatched (kind 4) and closed to traffic: from the outer lane the
// path's inner lane lies beyond the marker lane, so the object must change; the marker lane does
// not count, as in a drivable-only lane change: one lane to the left. The marker lane's lack of
// traffic takes it out of the evaluation for good (leftAvail cleared); with no drivable lane
// beside the object the horizon is 400 m at any speed.
TEST_F(StrategicTest, LaneBeyondAMarkerLaneAsksForAChange)
{
    const int link = straightLink(300);
    const int ls = rightLanes(link, 0, {0, 4, 0});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int inner = lanePathOfLS(ls, 1, 0), hatched = lanePathOfLS(ls, 1, 1), outer = lanePathOfLS(ls, 1, 2);
    weight(hatched, 0);

    rec = RU_MultiLane_Strategic_Create();
    setIO(laneOf(ls, 1, 1), laneOf(ls, 1, 2), -1, 50, {inner});
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_StrategicRes &r = io.result;
    EXPECT_EQ(r.changeReq, 1);
    EXPECT_EQ(r.changeReqSet, 1);
    // Nothing further decides: the walk ends with the path's length, and the distance counts
    // from the end of the path's lane (the same 300 m), minus the 50 m driven.
    EXPECT_EQ(r.status[1], 1);
    EXPECT_NEAR(r.dist[1], -50, 1e-9);
    EXPECT_EQ(io.leftAvail, 0);
    EXPECT_EQ(r.status[0], 0);
    EXPECT_EQ(r.dist[0], 1.0);
    EXPECT_EQ(r.nLanesLeft, 0);
    EXPECT_EQ(r.nLanesRight, 0);
    EXPECT_NEAR(r.horizon, 400, 1e-9);
    (void)inner, (void)outer;
}

// Three lanes of a 1000 m straight that ends without a way on, the object 110 m along it, in
// each of the lanes in turn: every lane ends at the same place, so every lane has the same mark
// and the same length (890 m), whichever the object is in; no lane is better, no change is
// asked. The lanes beside count two in all, so the horizon is 20 m/s * 5 s * 2 + 400 m.
TEST_F(StrategicTest, LanesEndingTogetherLookAlike)
{
    const int link = straightLink(1000);
    const int ls = rightLanes(link, 0, {0, 0, 0});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    for (int own = 0; own < 3; own++) {
        SCOPED_TRACE(own);
        const int lane[3] = {own > 0 ? laneOf(ls, 1, own - 1) : -1, laneOf(ls, 1, own), laneOf(ls, 1, own + 1)};
        RU_MultiLane_Strategic_Delete(rec);
        rec = RU_MultiLane_Strategic_Create();
        setIO(lane[0], lane[1], lane[2], 110, {lanePathOfLS(ls, 1, own)});
        ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
        const tRU_MultiLane_StrategicRes &r = io.result;
        for (int L = 0; L < 3; L++) {
            SCOPED_TRACE(L);
            if (lane[L] < 0) {
                EXPECT_EQ(r.status[L], 0);
                EXPECT_EQ(r.dist[L], 1.0);
                continue;
            }
            EXPECT_EQ(r.status[L], -2);
            EXPECT_EQ(r.deadEnd[L], 1);
            EXPECT_NEAR(r.dist[L], 890, 1e-9);
        }
        EXPECT_EQ(io.leftAvail, lane[0] >= 0);
        EXPECT_EQ(io.rightAvail, lane[2] >= 0);
        EXPECT_EQ(r.changeReq, RU_MultiLane_None);
        EXPECT_EQ(r.junctionAhead, 0);
        EXPECT_EQ(r.nLanesLeft, own);
        EXPECT_EQ(r.nLanesRight, 2 - own);
        EXPECT_NEAR(r.horizon, 600, 1e-9);
    }
}

// A 2000 m straight: two lanes for 200 m, then one, in sections beginning at 200, 1000 and
// 1600 m. The object 50 m along the outer lane: its lane ends 150 m ahead; the inner lane goes
// on, lane path by lane path, 150 + 800 + 600 m until the walk has looked far enough (past
// 1500 m): free, with that length. Driving on 10 m counts both down without a new walk.
TEST_F(StrategicTest, OnlyTheOwnLaneEnds)
{
    const int link = straightLink(2000);
    const int ls1 = rightLanes(link, 0, {0, 0});
    const int ls[3] = {rightLanes(link, 200, {0}), rightLanes(link, 1000, {0}), rightLanes(link, 1600, {0})};
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int inner1 = lanePathOfLS(ls1, 1, 0);
    const std::vector<int> route = {inner1, lanePathOfLS(ls[0], 1, 0), lanePathOfLS(ls[1], 1, 0),
                                    lanePathOfLS(ls[2], 1, 0)};
    rec = RU_MultiLane_Strategic_Create();
    setIO(laneOf(ls1, 1, 0), laneOf(ls1, 1, 1), -1, 50, route);
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_StrategicRes &r = io.result;
    EXPECT_EQ(r.status[1], -2);
    EXPECT_EQ(r.deadEnd[1], 1);
    EXPECT_NEAR(r.dist[1], 150, 1e-9);
    EXPECT_EQ(io.leftAvail, 1);
    EXPECT_EQ(r.status[0], 4); // the dynamic path's length: nothing decisive
    EXPECT_EQ(r.deadEnd[0], 0);
    EXPECT_NEAR(r.dist[0], 150 + 800 + 600, 1e-9);
    EXPECT_EQ(r.nLanesLeft, 1);
    EXPECT_NEAR(r.horizon, 500, 1e-9);

    io.sPath = 60;
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    EXPECT_NEAR(io.result.dist[1], 140, 1e-9);
    EXPECT_NEAR(io.result.dist[0], 1540, 1e-9);
    EXPECT_EQ(io.result.status[0], 4);
}

// A lane on a link that the dynamic path does not touch cannot be evaluated. The lanes walked
// before it in the same call must not stay changed while the rest keeps the old values: the
// call changes nothing, neither the record nor the caller's record.
TEST_F(StrategicTest, AFailingLaneChangesNothing)
{
    const int link = straightLink(300);
    const int ls1 = rightLanes(link, 0, {0, 0}), ls2 = rightLanes(link, 200, {0});
    const int other = straightLink(100, 0, 0, 1000);
    const int lsOther = rightLanes(other, 0, {0});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int inner1 = lanePathOfLS(ls1, 1, 0), outer1 = lanePathOfLS(ls1, 1, 1), inner2 = lanePathOfLS(ls2, 1, 0);

    rec = RU_MultiLane_Strategic_Create();
    const tRU_MultiLane_Strategic zero{};
    auto same = [](const tRU_MultiLane_Strategic &a, const tRU_MultiLane_Strategic &b) {
        const tRU_MultiLane_StrategicRes &x = a.Res, &y = b.Res;
        for (int L = 0; L < 3; L++)
            if (x.status[L] != y.status[L] || x.dist[L] != y.dist[L] || x.lanePath[L] != y.lanePath[L] ||
                x.deadEnd[L] != y.deadEnd[L])
                return false;
        return x.noJunctionAhead == y.noJunctionAhead && x.junctionAhead == y.junctionAhead &&
               x.changeReq == y.changeReq && x.changeReqSet == y.changeReqSet &&
               x.changeLength == y.changeLength && x.nLanesLeft == y.nLanesLeft &&
               x.nLanesRight == y.nLanesRight && x.horizon == y.horizon && a.sLast == b.sLast;
    };
    // First call: lanes 1 and 0 would be walked, the right one fails.
    setIO(laneOf(ls1, 1, 0), laneOf(ls1, 1, 1), laneOf(lsOther, 1, 0), 50, {inner1, inner2});
    std::memset(&io.result, 0x5a, sizeof io.result);
    const tRU_MultiLane_StrategicIO ioBefore = io;
    unsigned char resultBefore[sizeof io.result];
    std::memcpy(resultBefore, &io.result, sizeof resultBefore);
    EXPECT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), -1);
    EXPECT_TRUE(same(*rec, zero));
    // The caller's record: its flags and the result it holds (a pattern no call would write).
    EXPECT_EQ(io.leftAvail, ioBefore.leftAvail);
    EXPECT_EQ(io.rightAvail, ioBefore.rightAvail);
    EXPECT_EQ(std::memcmp(&io.result, resultBefore, sizeof resultBefore), 0);

    // A good call, then the failing one again with a reset: the good call's state stays.
    io.rightAvail = 0;
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_Strategic good = *rec;
    EXPECT_NEAR(good.Res.dist[1], 150, 1e-9);
    io.rightAvail = 1;
    io.sPath = 70;
    EXPECT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 1), -1);
    EXPECT_TRUE(same(*rec, good));

    // The current lane itself away from the path fails as well, after a reset.
    setIO(-1, laneOf(lsOther, 1, 0), -1, 10, {inner1, inner2});
    EXPECT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), -1);
    EXPECT_TRUE(same(*rec, good));
    (void)outer1;
}

} // namespace

namespace {

// The example road's ring: the object 100 m along the last ring link, on the lane of its dynamic
// path, which runs through the Standard crossing onto the first ring link. Its lane goes on only
// into the crossing: a junction ahead at the end of the link, 317.485 - 100 m away, and the lane
// the path needs is the object's own (no lane to change, but the question is answered).
// The ring's last link: a lane of the other direction on the left, two of its own on the right.
TEST(StrategicRingTest, JunctionAheadOnThePathsOwnLane)
{
    tRoadInst *saved = Env.Road;
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    Env.Road = road;
    struct Restore {
        tRoadInst *road, *saved;
        ~Restore() { RoadDelete(road), Env.Road = saved; }
    } restore{road, saved};
    const int last = 213, crossing = 463, first = 33; // the ring's paths, as its route lists them
    const tRoadPath *P = RoadGetRoadPathByObjId(road, last);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(RoadGetObjectType(road, RoadGetRoadPathByObjId(road, crossing)->rootObjId), ROAD_OT_JUNCTION);
    int type = -1;
    const int lane = RoadGetParentObjectId(road, last, &type);
    ASSERT_EQ(type, ROAD_OT_LANE);

    tRU_MultiLane_Strategic *rec = RU_MultiLane_Strategic_Create();
    ASSERT_NE(rec, nullptr);
    tRU_MultiLane_StrategicIO io{};
    io.v = 20, io.tPerLane = 5, io.sPath = 100;
    io.pathIds[0] = last, io.pathIds[1] = crossing, io.pathIds[2] = first, io.nPath = 3;
    io.laneId[0] = io.laneId[2] = -1, io.laneId[1] = lane;
    io.drvOn[1] = 1, io.inDrvDir[1] = 1;
    io.curLanePath = P;
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_StrategicRes &r = io.result;
    EXPECT_EQ(r.status[1], -1);
    EXPECT_EQ(r.deadEnd[1], 0);
    EXPECT_NEAR(r.dist[1], P->lengthRef - 100, 1e-9);
    EXPECT_EQ(r.junctionAhead, 1);
    EXPECT_EQ(r.noJunctionAhead, 0);
    EXPECT_EQ(r.changeReq, 0);
    EXPECT_EQ(r.changeReqSet, 1);
    // The lane on the left runs the other way; on the right the link has a second lane of its
    // direction (3.25 m): one lane beside, 20 m/s * 5 s + 400 m of horizon.
    EXPECT_EQ(r.nLanesLeft, 0);
    EXPECT_EQ(r.nLanesRight, 1);
    EXPECT_NEAR(r.horizon, 500, 1e-9);
    RU_MultiLane_Strategic_Delete(rec);
}

// On the crossing of RingJunction: a lane offered as the left neighbour whose path is one of the
// crossing's junction paths is no lane for a change: the evaluation takes it out (leftAvail
// cleared, nothing decisive, the least length) while the own lane is walked as before.
TEST(StrategicRingTest, NeighbourOnTheCrossingIsNotAvailable)
{
    tRoadInst *saved = Env.Road;
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/RingJunction"), 0);
    Env.Road = road;
    struct Restore {
        tRoadInst *road, *saved;
        ~Restore() { RoadDelete(road), Env.Road = saved; }
    } restore{road, saved};
    const int last = 213, crossing = 463, first = 33;
    const tRoadPath *P = RoadGetRoadPathByObjId(road, last);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(RoadGetObjectType(road, RoadGetRoadPathByObjId(road, crossing)->rootObjId), ROAD_OT_JUNCTION);
    int type = -1;
    const int lane = RoadGetParentObjectId(road, last, &type);
    ASSERT_EQ(type, ROAD_OT_LANE);
    const int onCrossing = RoadGetParentObjectId(road, crossing, &type);
    ASSERT_GE(onCrossing, 0);
    ASSERT_EQ(RoadLaneGetLanePathObjId(road, onCrossing), crossing);

    tRU_MultiLane_Strategic *rec = RU_MultiLane_Strategic_Create();
    ASSERT_NE(rec, nullptr);
    tRU_MultiLane_StrategicIO io{};
    io.v = 20, io.tPerLane = 5, io.sPath = 100;
    io.pathIds[0] = last, io.pathIds[1] = crossing, io.pathIds[2] = first, io.nPath = 3;
    io.laneId[0] = onCrossing, io.laneId[1] = lane, io.laneId[2] = -1;
    io.drvOn[0] = io.drvOn[1] = 1, io.inDrvDir[0] = io.inDrvDir[1] = 1;
    io.leftAvail = 1;
    io.curLanePath = P;
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_StrategicRes &r = io.result;
    EXPECT_EQ(io.leftAvail, 0);
    EXPECT_EQ(r.status[0], 0);
    EXPECT_DOUBLE_EQ(r.dist[0], 1.0);
    EXPECT_EQ(r.status[1], -1);
    EXPECT_NEAR(r.dist[1], P->lengthRef - 100, 1e-9);
    RU_MultiLane_Strategic_Delete(rec);
}

// The same crossing ahead, the object on the ring link's outer lane beside the path's lane: the
// outer lane runs into the crossing as well, but the path goes on from the inner lane only, so
// that is the lane chosen: one lane to the left. Both lanes reach the crossing at the link's
// end, 317.485 - 100 m away.
TEST(StrategicRingTest, AtTheCrossingTheLaneOfThePathIsChosen)
{
    tRoadInst *saved = Env.Road;
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    Env.Road = road;
    struct Restore {
        tRoadInst *road, *saved;
        ~Restore() { RoadDelete(road), Env.Road = saved; }
    } restore{road, saved};
    const int last = 213, crossing = 463, first = 33;
    const tRoadPath *inner = RoadGetRoadPathByObjId(road, last);
    ASSERT_NE(inner, nullptr);
    const tRoadPath *outer = inner->rightPath;
    ASSERT_NE(outer, nullptr);
    ASSERT_GE(outer->outList.count, 1);
    EXPECT_EQ(RoadGetObjectType(road, outer->outList.entries[0].path->rootObjId), ROAD_OT_JUNCTION);
    EXPECT_NE(outer->outList.entries[0].path->objId, crossing);
    // The path's lane comes from the link before: the length for the change is the lane's own.
    ASSERT_GE(inner->inList.count, 1);
    EXPECT_NE(inner->inList.entries[0].path->rootObjId, inner->rootObjId);
    EXPECT_EQ(inner->nWidthSwitch, 0);
    int type = -1;
    const int innerLane = RoadGetParentObjectId(road, last, &type);
    const int outerLane = RoadGetParentObjectId(road, outer->objId, &type);
    ASSERT_EQ(type, ROAD_OT_LANE);

    tRU_MultiLane_Strategic *rec = RU_MultiLane_Strategic_Create();
    ASSERT_NE(rec, nullptr);
    tRU_MultiLane_StrategicIO io{};
    io.v = 20, io.tPerLane = 5, io.sPath = 100;
    io.pathIds[0] = last, io.pathIds[1] = crossing, io.pathIds[2] = first, io.nPath = 3;
    io.laneId[0] = innerLane, io.laneId[1] = outerLane, io.laneId[2] = -1;
    io.drvOn[0] = io.drvOn[1] = 1, io.inDrvDir[0] = io.inDrvDir[1] = 1;
    io.leftAvail = 1;
    io.curLanePath = outer;
    ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &io, 0), 0);
    const tRU_MultiLane_StrategicRes &r = io.result;
    EXPECT_EQ(io.leftAvail, 1);
    for (int L : {0, 1}) {
        EXPECT_EQ(r.status[L], -1) << L;
        EXPECT_EQ(r.deadEnd[L], 0) << L;
        EXPECT_NEAR(r.dist[L], inner->lengthRef - 100, 1e-9) << L;
    }
    EXPECT_EQ(r.junctionAhead, 1);
    EXPECT_EQ(r.changeReq, 1);
    EXPECT_EQ(r.changeReqSet, 1);
    EXPECT_NEAR(r.changeLength, inner->lengthRef, 1e-9);
    EXPECT_EQ(r.nLanesLeft, 1);
    EXPECT_EQ(r.nLanesRight, 0);
    RU_MultiLane_Strategic_Delete(rec);
}

} // namespace
