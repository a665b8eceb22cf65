// Chains over the Standard crossing of the example road Ring (examples/Project/Data/Road/Ring):
// a centre marking on the end of the ring's last link, through the crossing on the junction's
// reference line that joins its west and east arms, and on the start of the first link is
// followed as one chain, its offsets the lengths before each part; a barrier beside it is not
// continued on the junction.
#include "road/Road.h"
#include "road/core/RoadList.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

int marking(tRoadInst *road, int line, double s0, double s1, double t, int lineType)
{
    tRoadSensorObj rec{};
    tRoadSORoadMarking &m = rec.RoadMarking;
    m.s0 = s0, m.s1 = s1, m.t = t;
    m.param[0] = 0.15, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
    m.sensorValue = 1;
    m.latRef = ROAD_LATREF_REFLINE;
    m.lineType = lineType;
    m.mode = LK_Offset;
    m.colour = 1;
    return RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec);
}

// The file's crossing 314 joins the end of link 180 (west, at x = -10) to the start of link 0
// (east, at x = 10) by the reference line of its junction link, 20 m along the x axis.
TEST(RoadCTLRing, AMarkingIsFollowedAcrossTheCrossing)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    const tRoadLinkRec *west = roadLinkOf(road, 180), *east = roadLinkOf(road, 0);
    ASSERT_TRUE(west && east);
    const tRoadRefLinePriv *across = roadRefLineGet(road, 438);
    ASSERT_NE(across, nullptr);
    ASSERT_EQ(across->kind, ROAD_RL_JUNCTION);
    ASSERT_EQ(across->ownerId[0], 314);
    const double Lw = west->node[1].s;
    // Solid centre markings over the last 30 m of the west link, the crossing, the first 30 m
    // of the east link; a dashed one beside them on the crossing only.
    const int a = marking(road, west->lt->refLine->id, Lw - 30, Lw, 0, 1);
    const int j = marking(road, across->id, 0, across->length, 0, 1);
    const int b = marking(road, east->lt->refLine->id, 0, 30, 0, 1);
    const int dashed = marking(road, across->id, 0, across->length, -1.75, 2);
    for (int id : {a, j, b, dashed}) ASSERT_GE(id, 0);
    // Chains kept, as the line sensors ask for them: the road's finish builds them.
    road->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    const tRoadTrjList *ta = roadSOLineOf(road, a)->trj, *tj = roadSOLineOf(road, j)->trj,
                       *tb = roadSOLineOf(road, b)->trj;
    ASSERT_TRUE(ta && tj && tb);
    const tRoadCTL *c = roadCTLOf(road, ta->chainId);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->first, ta);
    EXPECT_EQ(ta->next, tj);
    EXPECT_EQ(tj->next, tb);
    EXPECT_EQ(c->last, tb);
    for (const tRoadTrjList *t : {ta, tj, tb}) {
        EXPECT_EQ(t->chainId, c->objId);
        EXPECT_EQ(t->orientation, 1);
    }
    EXPECT_EQ(ta->chainOffset, 0);
    EXPECT_NEAR(tj->chainOffset, ta->length, 1e-9);
    EXPECT_NEAR(tb->chainOffset, ta->length + tj->length, 1e-9);
    EXPECT_NEAR(c->length, ta->length + tj->length + tb->length, 1e-9);
    // Lengths by hand: 30 m on each link, the crossing's 20 m straight.
    EXPECT_NEAR(tj->length, 20, 0.01);
    EXPECT_NEAR(ta->length, 30, 0.05);
    EXPECT_NEAR(tb->length, 30, 0.05);
    // The chain runs from the west link into the east one.
    EXPECT_NEAR(c->startPoint[0], ta->startPoint[0], 1e-12);
    EXPECT_NEAR(c->endPoint[0], tb->endPoint[0], 1e-12);
    EXPECT_EQ(c->closed, 0);
    // The dashed line has nothing to continue it.
    EXPECT_EQ(roadSOLineOf(road, dashed)->trj->chainId, -1);
    EXPECT_EQ(RoadIsValid(road), 1);
    RoadDelete(road);
}

// A guard rail half a metre outside the right carriageway border of the first link, which climbs
// and bends away from the crossing: its posts stand every 4 m from 2 m, upright, beside the
// rail on the road's side, all at the border's offset (6.75 m right of the line) less 0.5 m.
TEST(RoadCTLRing, GuardRailPostsFollowTheBorder)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    const int line = roadLinkOf(road, 0)->lt->refLine->id;
    tRoadSensorObj rec{};
    tRoadSOTrfBarrier &b = rec.TrfBarrier;
    b.s0 = 0, b.s1 = 100, b.t = -0.5, b.latRef = ROAD_LATREF_RIGHTBORDER;
    b.kind = 1, b.postKind = 1, b.postDist = 4, b.mode = LK_Offset;
    const int id = RoadAddSensorObject(road, line, ROAD_OT_TRFBARRIER, &rec);
    ASSERT_GE(id, 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    tRoadXYItemList boxes{};
    ASSERT_EQ(addTrfBarrier2XYItemList(road, id, ROAD_SOBOX_SEL_POSTS, &boxes), 0);
    ASSERT_EQ(boxes.n, 25);
    std::vector<double> s;
    for (int i = 0; i < boxes.n; i++) {
        const auto *p = static_cast<const tRoadSOBox *>(boxes.ByX[i]);
        EXPECT_EQ(p->kind, ROAD_SOBOX_POST1);
        EXPECT_NEAR(p->xAxis[2], 0, 1e-12); // upright
        EXPECT_NEAR(p->yAxis[2], 0, 1e-12);
        double st[2];
        ASSERT_EQ(RoadGetReflineST(road, line, -1, p->centre, st), 0);
        EXPECT_NEAR(st[1], -6.75 - 0.5 - (0.155 - 0.1) / 2, 0.01);
        s.push_back(st[0]);
    }
    std::sort(s.begin(), s.end());
    for (size_t i = 0; i < s.size(); i++) EXPECT_NEAR(s[i], 2 + 4.0 * i, 0.05) << i;
    roadSOBoxListFree(&boxes);
    RoadDelete(road);
}

} // namespace
