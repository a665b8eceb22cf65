// Junction links: the lanes across a junction from arm to arm: adding with a new or a given
// reference line, its geometry from the arms and offsets, the update that waits for lanes, the
// lane topology it offers and joins, getting and setting, the refusals, deletion with its arm,
// the junction links listed at a link end, and turning a free link into a junction link.
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// A three-arm Standard junction: west and east links through, a south link ending at it.
class JunctionLinks : public RoadJuncTest {
  protected:
    int j = -1, W = -1, E = -1, S = -1, aW = -1, aE = -1, aS = -1, free_ = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0), S = link(0, -60, 0, -10);
        j = junction(RJT_Simple, 0, 0);
        aW = arm(j), aE = arm(j), aS = arm(j);
        free_ = arm(j); // an arm without link
        connect(aW, W, 1), connect(aE, E, 0), connect(aS, S, 1);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    int jlink(int from, int to, double o0 = 0, double o1 = 0)
    {
        const tRoadJunctionLink rec{from, to, o0, o1};
        return RoadAddJunctionLink(road, j, &rec);
    }
    void lanes(int jl)
    {
        section(jl, 0, {3.5}, {3.5});
    }
};

TEST_F(JunctionLinks, GeometryFromTheArmsAndLanesAcross)
{
    const int straight = jlink(aW, aE), right = jlink(aW, aS, 0, 0);
    ASSERT_GE(straight, 0);
    ASSERT_GE(right, 0);
    // Without lanes the junction links' updates wait.
    EXPECT_EQ(update(), -1);
    lanes(straight);
    lanes(right);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int line = RoadJunctionLinkGetRefLineObjId(road, straight);
    const tRoadRefLinePriv *l = roadRefLineGet(road, line);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l->start[0], -10, 1e-9);
    EXPECT_NEAR(l->end[0], 10, 1e-9);
    EXPECT_NEAR(l->length, 20, 1e-6);
    // The right turn leaves west heading east and arrives heading south.
    const tRoadRefLinePriv *r = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, right));
    EXPECT_NEAR(r->startDir[0], 1, 1e-9);
    EXPECT_NEAR(r->end[1], -10, 1e-9);
    EXPECT_NEAR(r->endDir[1], -1, 1e-9);
    // The lane topology of a junction link answers like a link's.
    double t;
    ASSERT_EQ(roadLaneTopologyGetBorderT(road, straight, 10, ROAD_BORDER_LEFT, &t, nullptr), 0);
    EXPECT_NEAR(t, 3.5, 1e-12);
    int *ls = nullptr;
    EXPECT_EQ(RoadGetLaneSectionObjIds(road, straight, &ls), 1);
    free(ls);
    // Its ends continue to the links at its arms; the link ends to the junction links.
    tRoadLaneTopology **list = nullptr;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, straight, nullptr, nullptr);
    ASSERT_EQ(roadLaneTopologyGetConnectedList(road, 1, lt, &list), 1);
    EXPECT_EQ(list[0]->ownerId, E);
    free(list);
    ASSERT_EQ(roadLaneTopologyGetConnectedList(road, 1, roadLaneTopologyGet(road, W, nullptr, nullptr), &list), 2);
    free(list);
    int *ids = nullptr, *ends = nullptr;
    ASSERT_EQ(RoadLinkGetPossibleOutJunctionLinks(road, W, &ids, &ends), 2);
    EXPECT_EQ(ids[0], straight);
    EXPECT_EQ(ends[0], 0);
    free(ids), free(ends);
    ASSERT_EQ(RoadLinkGetPossibleInJunctionLinks(road, E, &ids, &ends), 1);
    EXPECT_EQ(ids[0], straight);
    EXPECT_EQ(ends[0], 1);
    free(ids), free(ends);
}

TEST_F(JunctionLinks, GetSetAndOffsets)
{
    const int jl = jlink(aW, aE, 1.75, 1.75);
    lanes(jl);
    ASSERT_EQ(update(), 0);
    tRoadJunctionLink rec{};
    ASSERT_EQ(RoadGetJunctionLink(road, jl, &rec), 0);
    EXPECT_EQ(rec.startArmId, aW);
    EXPECT_EQ(rec.endArmId, aE);
    EXPECT_EQ(rec.startArmOffset, 1.75);
    // A start offset of 1.75 places the start on the right of the western arm (the offset
    // runs against the arm's left); the end offset likewise at the eastern arm.
    const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl));
    EXPECT_NEAR(l->start[1], -1.75, 1e-9);
    EXPECT_NEAR(l->end[1], -1.75, 1e-9);
    const tRoadJunctionLink swapped{aE, aW, 0, 0};
    EXPECT_EQ(RoadSetJunctionLink(road, jl, &swapped), -23);
    EXPECT_EQ(lastMsg(), "Setting junction link - it is not allowed to exchange the connected junction arms");
    const tRoadJunctionLink moved{aW, aE, 0, 0};
    ASSERT_EQ(RoadSetJunctionLink(road, jl, &moved), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_NEAR(l->start[1], 0, 1e-9);
}

TEST_F(JunctionLinks, RefusalsAndDeletion)
{
    const int before = junc(j)->nJuncLinks;
    EXPECT_EQ(jlink(aW, free_), -1);
    EXPECT_EQ(lastMsg(), "Adding junction link - failed to connect to links");
    EXPECT_EQ(junc(j)->nJuncLinks, before);
    // A given line that is a link's: refused with a warning, a new junction line made.
    const tRoadJunctionLink rec{aW, aE, 0, 0};
    const int jl = roadAddJunctionLink(road, j, &rec, RoadGetLinkRefLineObjId(road, W), -1);
    ASSERT_GE(jl, 0);
    EXPECT_TRUE(hasMsg("Adding junction link - invalid given reference line " + std::to_string(RoadGetLinkRefLineObjId(road, W))));
    const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, ROAD_RL_JUNCTION);
    int *ids = nullptr;
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, j, &ids), 1);
    free(ids);
    // Deleting the junction link's line through the API deletes the junction link.
    RoadDeleteRefLine(road, l->id);
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, j, &ids), 0);
    EXPECT_EQ(ids, nullptr);
    // Deleting an arm deletes the junction links at it.
    const int jl2 = jlink(aW, aS);
    ASSERT_GE(jl2, 0);
    ASSERT_EQ(RoadDeleteJunctionArm(road, aS), 0);
    EXPECT_EQ(roadGetObjEntry(road, jl2), nullptr);
    EXPECT_EQ(roadLinkOf(road, S)->node[1].juncId, -1);
}

TEST_F(JunctionLinks, ConvertingAFreeLinkOnTwoArms)
{
    const int onArms = link(-10, 0, 10, 0);
    const int jl = RoadJunctionLinkConvertLink(road, onArms, j, aW, aE);
    ASSERT_GE(jl, 0) << lastMsg();
    EXPECT_EQ(roadLinkOf(road, onArms), nullptr);
    int *ls = nullptr;
    EXPECT_EQ(RoadGetLaneSectionObjIds(road, jl, &ls), 1);
    free(ls);
    ASSERT_EQ(update(), 0);
    // A link 2° off the arm's direction is not suitable and stays as it was.
    const int slanted = link(-10, 0, 10, 0.7);
    EXPECT_EQ(RoadJunctionLinkConvertLink(road, slanted, j, aW, aE), -1);
    EXPECT_NE(lastMsg().find("is not suitable for junction arms"), std::string::npos);
    EXPECT_NE(roadLinkOf(road, slanted), nullptr);
    EXPECT_EQ(RoadJunctionLinkConvertLink(road, W, j, aW, aE), -1);
    EXPECT_EQ(lastMsg(), "Converting to junction link - link is connected to junction");
}

} // namespace
