// Lateral offsets and aligned reference points: one offset per carrier (a second replaces the
// first), references from the link nodes turned into the carrier's ends with a warning, the
// automatic end nodes kept out of what is read back, an offset that varies along s moving the
// lanes; the six points of a lane at its section's ends, their flags and headings, and the
// points of neighbouring sections that meet.
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using RoadLateralOffsetTest = RoadNetTest;

TEST_F(RoadLateralOffsetTest, OneOffsetPerCarrierWithItsEndsCompleted)
{
    const int link = straightLink(100);
    section(link, 0, {3});
    tRoadNode1D n[2] = {{0, 1, 0, 0, 0, RLR_Node0, RNI_Linear}, {5, -1, 0, 0, 0, RLR_LinkNode1, RNI_Linear}};
    tRoadLateralOffset rec{2, n};
    const int first = RoadAddLateralOffset(road, link, &rec);
    ASSERT_GE(first, 0);
    EXPECT_EQ(n[1].lonRef, RLR_Node1); // the caller's record shows the change
    EXPECT_EQ(lastMsg(), "Adding lateral offset - invalid longitudinal reference for node[1]: '3' changed to '1'");
    EXPECT_EQ(lastCode(), ROAD_ERR_WARNING);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    // Linear from 1 at 0 to -1 at 95, then to the automatic end of 0 at 100.
    double t;
    roadLaneTopologyGetLatRefWT(road, link, 47.5, 0, nullptr, nullptr, &t, nullptr);
    EXPECT_NEAR(t, 0, 1e-12);
    roadLaneTopologyGetLatRefWT(road, link, 47.5, 2, nullptr, nullptr, &t, nullptr);
    EXPECT_NEAR(t, 1.5, 1e-12);
    double v, dv;
    ASSERT_EQ(roadLaneTopologyGetLatOff(road, link, 20, &v, &dv), 0);
    EXPECT_NEAR(v, 1 - 2 * 20 / 95.0, 1e-12);
    EXPECT_NEAR(dv, -2 / 95.0, 1e-12);
    tRoadLateralOffset back{};
    ASSERT_EQ(RoadGetLateralOffset(road, first, &back), 0);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.nodes[1].s, 5);
    free(back.nodes);
    EXPECT_EQ(RoadGetLateralOffsetObjId(road, link), first);

    // The second offset replaces the first with its nodes: as many objects as before, once its
    // automatic end node is made too.
    const int nObj = road->Obj.nObj;
    const int second = RoadAddLateralOffset(road, link, &rec);
    ASSERT_GE(second, 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_EQ(road->Obj.nObj, nObj);
    EXPECT_EQ(RoadGetLateralOffsetObjId(road, link), second);
    int *nodeIds = nullptr;
    EXPECT_EQ(RoadObjectGetNode1DObjIds(road, second, &nodeIds), 3);
    free(nodeIds);
    tRoadNode1D more{50, 2, 0, 0, 0, RLR_LinkNode0, RNI_Linear};
    ASSERT_GE(RoadAddNode1D(road, second, &more), 0);
    EXPECT_EQ(more.lonRef, RLR_Node0);
    EXPECT_EQ(lastMsg(), "Adding lateral offset node - invalid longitudinal reference '2' changed to '0'");
    RoadDeleteLateralOffset(road, second);
    EXPECT_EQ(RoadGetLateralOffsetObjId(road, link), -1);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    roadLaneTopologyGetLatRefWT(road, link, 47.5, 2, nullptr, nullptr, &t, nullptr);
    EXPECT_NEAR(t, 1.5, 1e-12);
    EXPECT_EQ(RoadAddLateralOffset(road, RoadGetLinkRefLineObjId(road, link), &rec), -1);
    EXPECT_EQ(lastMsg(), "Adding lateral offset - invalid parent object type");
    EXPECT_EQ(RoadGetLateralOffset(road, link, &back), ROAD_ERR_OBJID);
}

TEST_F(RoadLateralOffsetTest, AlignedReferencePointsOfALane)
{
    const int link = straightLink(100);
    const int a = section(link, 0, {3.5}), b = section(link, 60, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    int *ids = nullptr;
    RoadGetLaneObjIds(road, a, 0, &ids);
    const int lane = ids[0];
    free(ids);
    RoadGetLaneObjIds(road, b, 0, &ids);
    const int next = ids[0];
    free(ids);
    const double expectT[6] = {3.5, 1.75, 0, 3.5, 1.75, 0};
    for (int k = 0; k < 6; k++) {
        const int arp = RoadLaneGetARP(road, lane, k);
        ASSERT_GE(arp, 0);
        double xy[2], heading;
        ASSERT_EQ(RoadGetARP(road, arp, xy, &heading), 0);
        EXPECT_NEAR(xy[0], k < 3 ? 0 : 60, 1e-9) << k;
        EXPECT_NEAR(xy[1], expectT[k], 1e-9) << k;
        const tRoadARP *p = static_cast<const tRoadARP *>(roadGetObjEntry(road, arp)->Record);
        // The first section's start faces back out of the link; its end is not the line's end.
        EXPECT_EQ(bool(p->flags & ROAD_ARP_AT_LINE_START), k < 3);
        EXPECT_FALSE(p->flags & ROAD_ARP_AT_LINE_END);
        EXPECT_NEAR(heading, k < 3 ? 180 : 0, 1e-9);
    }
    const tRoadARP *end = roadLaneOf(road, next)->arp[ROAD_ARP_END_RIGHT];
    EXPECT_TRUE(end->flags & ROAD_ARP_AT_LINE_END);
    // The end of the first section's lane meets the start of the next one's.
    int *corner = nullptr;
    ASSERT_EQ(RoadLaneGetCornerARPs(road, lane, ROAD_ARP_END_LEFT, &corner), 2);
    EXPECT_EQ(corner[0], RoadLaneGetARP(road, lane, ROAD_ARP_END_LEFT));
    EXPECT_EQ(corner[1], RoadLaneGetARP(road, next, ROAD_ARP_START_LEFT));
    free(corner);
    EXPECT_EQ(RoadLaneGetARP(road, lane, 6), -1);
    EXPECT_EQ(lastMsg(), "Get lane ARP - invalid ARP position 6");
    // A wider lane moves its points with the next update, and only after it.
    tRoadLane wider{4, 4, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_EQ(RoadSetLane(road, lane, &wider), 0);
    double xy[2];
    RoadGetARP(road, RoadLaneGetARP(road, lane, ROAD_ARP_START_LEFT), xy, nullptr);
    EXPECT_NEAR(xy[1], 3.5, 1e-9);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    RoadGetARP(road, RoadLaneGetARP(road, lane, ROAD_ARP_START_LEFT), xy, nullptr);
    EXPECT_NEAR(xy[1], 4, 1e-9);
    EXPECT_EQ(RoadGetARP(road, lane, xy, nullptr), ROAD_ERR_OBJID);
}

} // namespace
