// Object groups with OpenCRG surfaces: a surface placed in global coordinates on a link of the
// group moves and rises with it, so that the point query finds the same heights at the moved
// points (a grid of heights 10·i + j, i along u in 2 m steps, j across v in 1 m steps); one placed
// about an Area junction's centre turns with the junction.
#include "road/objects/RoadObjGroup.h"

#include "road/eval/RoadEval.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/objects/RoadOpenCRG.h"
#include "tests/road/RoadEvalFixture.h"
#include "tests/road/RoadOpenCRGFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

class RoadObjGroupCRGTest : public RoadOpenCRGTestT<RoadEvalTest> {
  protected:
    int lk = -1;
    std::string gridName;
    void SetUp() override
    {
        RoadOpenCRGTestT<RoadEvalTest>::SetUp();
        if (IsSkipped()) return;
        // A flat straight link of 100 m along x at 10 m, lanes of 3.5 m each side.
        lk = link(0, 0, 10, 0);
        segment(lk, RST_Straight, 100);
        const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
        tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1), 0);
        std::vector<std::vector<double>> r;
        for (int i = 0; i < 5; i++) r.push_back({10.0 * i, 10.0 * i + 1, 10.0 * i + 2, 10.0 * i + 3});
        gridName = write("grid.crg", crg("reference_line_increment = 2\n", "#:LRFI\n" + lsAt({-1.5, -0.5, 0.5, 1.5}),
                                         textRecords(r)));
    }
    double z(tRoadEvalHdl h, double x, double y)
    {
        tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalRes r{};
        return RoadGeoEval(h, "test", &in, &r) == 0 ? r.xyz[2] : NAN;
    }
};

TEST_F(RoadObjGroupCRGTest, GlobalSurfaceMovesWithItsLink)
{
    tRoadOpenCRG r{};
    r.FName = gridName.data();
    r.tRef = 100;
    r.dataMode = ROCRGDM_ReplaceByGrid;
    r.csMode = ROCRGCS_Global, r.clMode = ROCRGCL_Genuine;
    r.x = 20, r.y = 0;
    r.extStart = r.extEnd = 2;
    r.marginLeft = r.marginRight = 1;
    const int crgId = RoadAddOpenCRG(road, lk, &r);
    ASSERT_GE(crgId, 0) << allMsgs();
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    const double us[] = {0.4, 2.0, 3.7, 6.1, 7.9}, vs[] = {-1.4, -0.5, 0.0, 0.9, 1.5};
    std::vector<double> before;
    for (double u : us)
        for (double v : vs) before.push_back(z(h, 20 + u, v));
    // On the grid: 5 u + v + 1.5 (bicubic on a linear field) at u = 3.7, v = 0.
    ASSERT_NEAR(before[2 * 5 + 2], 5 * 3.7 + 1.5, 1e-9);
    ASSERT_NEAR(z(h, 60, 0), 10, 1e-9);

    const int g = RoadAddObjGroup(road, std::data({tRoadObjGroup{ROAD_OBJGROUP_ROOT, nullptr, 0, 0, 0}}));
    ASSERT_EQ(RoadObjGroupAddElement(road, g, lk), 0);
    const double pivot[2] = {0, 0}, shift[3] = {5, 7, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 0, shift), 0);
    finish();
    tRoadOpenCRG out{};
    ASSERT_EQ(RoadGetOpenCRG(road, crgId, &out), 0);
    EXPECT_NEAR(out.x, 25, 1e-9);
    EXPECT_NEAR(out.y, 7, 1e-9);
    EXPECT_NEAR(out.zOffset, 1, 1e-12);
    free(out.FName);
    size_t k = 0;
    for (double u : us)
        for (double v : vs) {
            EXPECT_NEAR(z(h, 25 + u, 7 + v), before[k] + 1, 1e-9) << u << " " << v;
            k++;
        }
    EXPECT_NEAR(z(h, 65, 7), 11, 1e-9);
}

// A surface laid along the link follows its line; its own heights, which replace the road's,
// rise with the lift.
TEST_F(RoadObjGroupCRGTest, LocalSurfaceRisesWithItsLink)
{
    tRoadOpenCRG r{};
    r.FName = gridName.data();
    r.s = 20, r.sRef = RLR_Node0, r.tRef = 100;
    r.dataMode = ROCRGDM_ReplaceByGrid;
    r.csMode = ROCRGCS_Local, r.clMode = ROCRGCL_Follow;
    r.extStart = r.extEnd = 2;
    r.marginLeft = r.marginRight = 1;
    ASSERT_GE(RoadAddOpenCRG(road, lk, &r), 0) << allMsgs();
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    const double us[] = {0.4, 3.7, 7.9}, vs[] = {-1.4, 0.0, 1.5};
    std::vector<double> before;
    for (double u : us)
        for (double v : vs) before.push_back(z(h, 20 + u, v));
    const int g = RoadAddObjGroup(road, std::data({tRoadObjGroup{ROAD_OBJGROUP_ROOT, nullptr, 0, 0, 0}}));
    ASSERT_EQ(RoadObjGroupAddElement(road, g, lk), 0);
    const double pivot[2] = {0, 0}, shift[3] = {5, 7, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 0, shift), 0);
    finish();
    size_t k = 0;
    for (double u : us)
        for (double v : vs) EXPECT_NEAR(z(h, 25 + u, 7 + v), before[k++] + 1, 1e-9) << u << " " << v;
}

// A globally placed surface added to the road's height rises with the road once.
TEST_F(RoadObjGroupCRGTest, AddedSurfaceRisesOnce)
{
    tRoadOpenCRG r{};
    r.FName = gridName.data();
    r.tRef = 100;
    r.dataMode = ROCRGDM_AddToRoad;
    r.csMode = ROCRGCS_Global, r.clMode = ROCRGCL_Genuine;
    r.x = 20, r.y = 0, r.zOffset = 0.5;
    const int crgId = RoadAddOpenCRG(road, lk, &r);
    ASSERT_GE(crgId, 0) << allMsgs();
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    const double before = z(h, 23.7, 0);
    ASSERT_NEAR(before, 10 + 0.5 + 5 * 3.7 + 1.5, 1e-9);
    const int g = RoadAddObjGroup(road, std::data({tRoadObjGroup{ROAD_OBJGROUP_ROOT, nullptr, 0, 0, 0}}));
    ASSERT_EQ(RoadObjGroupAddElement(road, g, lk), 0);
    const double pivot[2] = {0, 0}, shift[3] = {0, 3, 2};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 0, shift), 0);
    finish();
    EXPECT_NEAR(z(h, 23.7, 3), before + 2, 1e-9);
    tRoadOpenCRG out{};
    ASSERT_EQ(RoadGetOpenCRG(road, crgId, &out), 0);
    EXPECT_EQ(out.zOffset, 0.5);
    free(out.FName);
}

// A surface placed about an Area junction's centre turns with the junction: every node of its
// placement line goes where the rigid motion takes it, and its heights rise.
TEST_F(RoadObjGroupCRGTest, JunctionSurfaceTurnsWithItsJunction)
{
    tRoadJunction jr{200, 0, 1, 0, RJT_Extended, 0, ROAD_HM_SIMPLE, nullptr, nullptr};
    const int j = RoadAddJunction(road, &jr);
    ASSERT_GE(j, 0) << allMsgs();
    tRoadOpenCRG r{};
    r.FName = gridName.data();
    r.tRef = 100;
    r.dataMode = ROCRGDM_ReplaceByGrid;
    r.csMode = ROCRGCS_Local, r.clMode = ROCRGCL_Rectangle;
    r.x = 3, r.y = -2, r.angle = 30;
    const int crgId = RoadAddOpenCRG(road, j, &r);
    ASSERT_GE(crgId, 0) << allMsgs();
    roadUpdate(road, 20);
    const tRoadOpenCRGPriv *p = roadOpenCRGGet(road, crgId);
    ASSERT_GT(p->line.count, 1);
    std::vector<std::array<double, 2>> before;
    for (int k = 0; k < p->line.count; k++) before.push_back({p->line.nodes[k].x, p->line.nodes[k].y});

    const int g = RoadAddObjGroup(road, std::data({tRoadObjGroup{ROAD_OBJGROUP_ROOT, nullptr, 0, 0, 0}}));
    ASSERT_EQ(RoadObjGroupAddElement(road, g, j), 0);
    const double pivot[2] = {0, 0}, shift[3] = {10, 0, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 90, shift), 0);
    roadUpdate(road, 20);
    p = roadOpenCRGGet(road, crgId);
    ASSERT_EQ(p->line.count, int(before.size()));
    for (int k = 0; k < p->line.count; k++) {
        EXPECT_NEAR(p->line.nodes[k].x, 10 - before[k][1], 1e-9) << k;
        EXPECT_NEAR(p->line.nodes[k].y, before[k][0], 1e-9) << k;
    }
    tRoadOpenCRG out{};
    ASSERT_EQ(RoadGetOpenCRG(road, crgId, &out), 0);
    EXPECT_NEAR(out.angle, 120, 1e-9);
    EXPECT_NEAR(out.zOffset, 1, 1e-12);
    free(out.FName);
}

// Which groups hold a surface placed in global coordinates: the one that lists its link or its
// junction, a free group as a root-object group, and -1 for the whole road; a surface laid
// along its link does not count, nor a group without that link. The global surface on the link
// lies where its x/y put it (the grid's heights 5 u + v + 1.5 over u 0 to 8 m from x 20, the
// link's 10 m beside it). An id that is no group answers 0 with the check's message.
TEST_F(RoadObjGroupCRGTest, GroupsThatHoldAGloballyPlacedSurface)
{
    const int lk2 = link(0, 50, 10, 0);
    segment(lk2, RST_Straight, 100);
    const int ls = RoadAddLaneSection(road, lk2, std::data({tRoadLaneSection{0}}));
    tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1), 0);
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1), 0);
    tRoadJunction jr{200, 0, 1, 0, RJT_Extended, 0, ROAD_HM_SIMPLE, nullptr, nullptr};
    const int j = RoadAddJunction(road, &jr);
    ASSERT_GE(j, 0) << allMsgs();
    const auto group = [&](int kind, std::vector<int> elems) {
        const int g = RoadAddObjGroup(road, std::data({tRoadObjGroup{kind, nullptr, 0, 0, 0}}));
        for (int e : elems) EXPECT_EQ(RoadObjGroupAddElement(road, g, e), 0) << e;
        return g;
    };
    const int gLink = group(ROAD_OBJGROUP_ROOT, {lk}), gOther = group(ROAD_OBJGROUP_ROOT, {lk2});
    const int gJunc = group(ROAD_OBJGROUP_ROOT, {j}), gFree = group(1, {lk2, lk});
    const auto surface = [&](int parent, int csMode, int clMode, double x) {
        tRoadOpenCRG r{};
        r.FName = gridName.data();
        r.s = 20, r.sRef = RLR_Node0, r.tRef = 100;
        r.dataMode = ROCRGDM_ReplaceByGrid;
        r.csMode = csMode, r.clMode = clMode;
        r.x = x, r.y = 0;
        const int id = RoadAddOpenCRG(road, parent, &r);
        EXPECT_GE(id, 0) << allMsgs();
        return id;
    };
    struct tAnswers {
        int link, other, junc, free_, all;
    };
    const auto expect = [&](const tAnswers &a) {
        EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(road, gLink), a.link);
        EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(road, gOther), a.other);
        EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(road, gJunc), a.junc);
        EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(road, gFree), a.free_);
        EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(road, -1), a.all);
    };
    {
        SCOPED_TRACE("surfaces laid along their links only");
        surface(lk, ROCRGCS_Local, ROCRGCL_Follow, 0);
        surface(lk2, ROCRGCS_Local, ROCRGCL_Follow, 0);
        expect({0, 0, 0, 0, 0});
    }
    const int onLink = surface(lk, ROCRGCS_Global, ROCRGCL_Genuine, 40);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << allMsgs();
    {
        SCOPED_TRACE("a global surface on the first link");
        tRoadEvalHdl h = handle(1, 0x401);
        EXPECT_NEAR(z(h, 43.7, 0), 5 * 3.7 + 1.5, 1e-9);
        EXPECT_NEAR(z(h, 60, 0), 10, 1e-9);
        expect({1, 0, 0, 1, 1});
    }
    const int onJunc = surface(j, ROCRGCS_Global, ROCRGCL_Genuine, 200);
    {
        SCOPED_TRACE("and one on the junction");
        expect({1, 0, 1, 1, 1});
    }
    ASSERT_EQ(RoadDeleteOpenCRG(road, onLink), 0) << allMsgs();
    {
        SCOPED_TRACE("the link's global surface deleted");
        expect({0, 0, 1, 0, 1});
    }
    ASSERT_EQ(RoadDeleteOpenCRG(road, onJunc), 0) << allMsgs();
    {
        SCOPED_TRACE("both deleted");
        expect({0, 0, 0, 0, 0});
    }
    surface(lk2, ROCRGCS_Global, ROCRGCL_Genuine, 40);
    {
        SCOPED_TRACE("a global surface on the second link");
        expect({0, 1, 0, 1, 1});
    }
    for (const int notAGroup : {lk, 99999, -2}) {
        SCOPED_TRACE(notAGroup);
        const int nMsg = road->nMsg;
        EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(road, notAGroup), 0);
        EXPECT_GT(road->nMsg, nMsg);
        EXPECT_NE(lastMsg().find("Checking object group for global OpenCRG"), std::string::npos) << lastMsg();
    }
    EXPECT_EQ(RoadOpenCRGObjGroupContainsGlobal(nullptr, -1), 0);
}

} // namespace
