// Lane choice: target lanes counted across a hand-made lane block (the current lane on the
// right side next to the middle, a lane of no width, a shoulder, a blocked lane, a narrow lane
// on the left), and the drivable test of lane paths on a straight link built through the road
// API (lane kinds, a lane that becomes wide enough half way, zero traffic density).
#include "driver/env/RouteUtils.h"

#include "driver/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <vector>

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

class DrivableLaneTest : public RoadNetTest {
  protected:
    tRoadInst *savedRoad = nullptr;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        savedRoad = Env.Road;
        Env.Road = road;
    }
    void TearDown() override
    {
        Env.Road = savedRoad;
        RoadNetTest::TearDown();
    }
    void density(int path, double d)
    {
        tRoadLanePath lp;
        ASSERT_EQ(RoadGetLanePath(road, path, &lp), 0);
        lp.trfDensity = d;
        ASSERT_EQ(RoadSetLanePath(road, path, &lp), 0);
    }
};

// Right-hand lanes of a 100 m link: a 3.5 m lane, one widening from 1 m to 3 m (wide enough,
// 2 m, from half way: one section boundary near 50 m), a shoulder, a lane without traffic.
TEST_F(DrivableLaneTest, LanePathsDrivableByKindSectionAndDensity)
{
    const int link = straightLink(100);
    tRoadLaneSection rec{0};
    const int ls = RoadAddLaneSection(road, link, &rec);
    const tRoadLane lanes[] = {{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {1.0, 3.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 4, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
                               {3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}};
    for (const tRoadLane &l : lanes) ASSERT_GE(RoadAddLane(road, ls, 1, &l, -1), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int plain = lanePathOfLS(ls, 1, 0), widening = lanePathOfLS(ls, 1, 1),
              shoulder = lanePathOfLS(ls, 1, 2), empty = lanePathOfLS(ls, 1, 3);
    for (int p : {plain, widening, shoulder}) density(p, 0.5);
    density(empty, 0);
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
                                           {"no traffic", empty, 10, 0},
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
