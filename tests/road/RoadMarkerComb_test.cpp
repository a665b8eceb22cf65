// Marker combinations along a link: the intervals of overlapping speed ranges of one and of both
// directions, a single stop, markers that failed their update or that the mask leaves out, the
// look-up in an interval, and the combination the builder's finish keeps with every link.
#include "road/eval/RoadBuilder.h"
#include "road/objects/RoadMarker.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class RoadMarkerCombTest : public RoadNetTest {
  protected:
    int lnk = -1;
    tRoadMarkerComb *comb = nullptr;
    int n = 0;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        lnk = straightLink(100);
        section(lnk, 0, {3.5}, {3.5});
    }
    void TearDown() override
    {
        roadDeleteMarkerComb(comb, n);
        RoadNetTest::TearDown();
    }
    // A marker that holds from s to s2: while a road file of format 8.0 is read, the only time a
    // second position is taken.
    int speedRange(double s, double s2, int dir, double v = 50)
    {
        tRoadMarker r{};
        r.DrvSpeed = tRoadMarkerDrvSpeed{s, s2, 0, RLR_Node0, RLR_Node0, 0, dir, v, const_cast<char *>("kmh"), nullptr};
        const unsigned mode = road->Mode;
        const int major = road->FileVersionMajor, minor = road->FileVersionMinor;
        road->Mode |= ROAD_MODE_READING;
        road->FileVersionMajor = 8, road->FileVersionMinor = 0;
        const int id = RoadAddMarker(road, lnk, 400, &r);
        road->Mode = mode;
        road->FileVersionMajor = major, road->FileVersionMinor = minor;
        return id;
    }
    int stopAt(double s, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, 0, dir, 0, -1, 0, nullptr};
        return RoadAddMarker(road, lnk, 401, &r);
    }
    tRoadMarkerPriv *priv(int id) { return roadMarkerOf(roadGetObjEntry(road, id)); }
    void build(int mask = 0xFFFF)
    {
        ASSERT_EQ(roadUpdate(road, 20), 0);
        roadDeleteMarkerComb(comb, n);
        comb = roadCreateMarkerComb(road, lnk, mask, &n);
    }
    // One interval as expected: its range and its items (marker id, flags) in order.
    struct tItem {
        int id;
        unsigned flags;
    };
    void expectInterval(int k, double s0, double s1, std::vector<tItem> items)
    {
        ASSERT_LT(k, n);
        const tRoadMarkerComb &c = comb[k];
        EXPECT_NEAR(c.s0, s0, 1e-9) << "interval " << k;
        EXPECT_NEAR(c.s1, s1, 1e-9) << "interval " << k;
        ASSERT_EQ(c.count, int(items.size())) << "interval " << k;
        EXPECT_EQ(c.items == nullptr, items.empty());
        int mask = 0;
        for (int i = 0; i < c.count; i++) {
            EXPECT_EQ(c.items[i].marker->item.ObjId, items[i].id) << "interval " << k << " item " << i;
            EXPECT_EQ(c.items[i].flags, items[i].flags) << "interval " << k << " item " << i;
            mask |= 1 << c.items[i].marker->typeIndex;
        }
        EXPECT_EQ(c.typeMask, mask);
    }
};

const unsigned B = ROAD_COMB_BEGINS, E = ROAD_COMB_ENDS;

TEST_F(RoadMarkerCombTest, ARangeOfOneDirectionEndsWhereTheNextBegins)
{
    const int a = speedRange(10, 80, 1), b = speedRange(50, 90, 1);
    build();
    ASSERT_EQ(n, 4);
    expectInterval(0, 0, 10, {});
    expectInterval(1, 10, 50, {{a, B}});
    expectInterval(2, 50, 90, {{b, B | E}});
    expectInterval(3, 90, 100, {});
    EXPECT_NEAR(priv(a)->item.sEnd, 50, 1e-9);
    EXPECT_NEAR(priv(b)->item.sEnd, 90, 1e-9);
    int pos = -1;
    EXPECT_EQ(roadCheckComb(comb, n, 2, ROAD_MARKER_DRVSPEED, 1, &pos), priv(b));
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(roadCheckComb(comb, n, 2, ROAD_MARKER_DRVSPEED, -1, &pos), nullptr);
    EXPECT_EQ(roadCheckComb(comb, n, 0, ROAD_MARKER_DRVSPEED, 1, &pos), nullptr);
    EXPECT_EQ(roadCheckComb(comb, n, 4, ROAD_MARKER_DRVSPEED, 1, &pos), nullptr);
    EXPECT_EQ(roadCheckComb(comb, n, -1, ROAD_MARKER_DRVSPEED, 1, &pos), nullptr);
    EXPECT_EQ(roadCheckComb(nullptr, n, 1, ROAD_MARKER_DRVSPEED, 1, &pos), nullptr);
}

TEST_F(RoadMarkerCombTest, RangesOfBothDirectionsOverlap)
{
    const int a = speedRange(10, 80, 1), b = speedRange(50, 90, -1);
    build();
    ASSERT_EQ(n, 5);
    expectInterval(0, 0, 10, {});
    expectInterval(1, 10, 50, {{a, B}});
    expectInterval(2, 50, 80, {{a, E}, {b, B}});
    expectInterval(3, 80, 90, {{b, E}});
    expectInterval(4, 90, 100, {});
    EXPECT_NEAR(priv(a)->item.sEnd, 80, 1e-9);
    int pos = -1;
    EXPECT_EQ(roadCheckComb(comb, n, 2, ROAD_MARKER_DRVSPEED, -1, &pos), priv(b));
    EXPECT_EQ(pos, 1);
}

TEST_F(RoadMarkerCombTest, AStopActsAtItsPoint)
{
    const int s = stopAt(30);
    build();
    ASSERT_EQ(n, 3);
    expectInterval(0, 0, 30, {});
    expectInterval(1, 30, 30, {{s, B | E}});
    expectInterval(2, 30, 100, {});
}

TEST_F(RoadMarkerCombTest, MarkersAtOneSShareTheirIntervalAndOneAtTheEndHasNone)
{
    // A speed marker without second position acts at its point, as the stop beside it does.
    const int v = speedRange(20, 20, 1), s = stopAt(20);
    build();
    ASSERT_EQ(n, 3);
    expectInterval(0, 0, 20, {});
    expectInterval(1, 20, 20, {{v, B | E}, {s, B | E}});
    expectInterval(2, 20, 100, {});
    EXPECT_EQ(comb[1].typeMask, (1 << ROAD_MARKER_DRVSPEED) | (1 << ROAD_MARKER_DRVSTOP));
    // Markers at the line's end start no interval.
    RoadDeleteMarker(road, v);
    RoadDeleteMarker(road, s);
    stopAt(100);
    speedRange(130, 150, 1); // held at the end of the line
    build();
    ASSERT_EQ(n, 1);
    expectInterval(0, 0, 100, {});
}

TEST_F(RoadMarkerCombTest, InvalidAndUnselectedMarkersAreLeftOut)
{
    const int s = stopAt(30);
    tRoadMarker bad{};
    bad.DrvStop = tRoadMarkerDrvStop{60, 0, RLR_Node0, 0, 0, 0, -1, 0, nullptr}; // no direction
    ASSERT_GE(RoadAddMarker(road, lnk, 401, &bad), 0);
    speedRange(10, 10, 1); // a speed marker that the mask leaves out
    build(1 << ROAD_MARKER_DRVSTOP);
    ASSERT_EQ(n, 3);
    expectInterval(1, 30, 30, {{s, B | E}});
    build(0);
    EXPECT_EQ(comb, nullptr);
    EXPECT_EQ(n, 0);
    // Nothing to combine on a link without markers, or for an object without lane topology.
    const int other = straightLink(50, 0, 0, 200);
    roadDeleteMarkerComb(comb, n);
    comb = roadCreateMarkerComb(road, other, 0xFFFF, &n);
    EXPECT_EQ(comb, nullptr);
    EXPECT_EQ(roadCreateMarkerComb(road, s, 0xFFFF, &n), nullptr);
    EXPECT_EQ(roadCreateMarkerComb(road, 99999, 0xFFFF, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(RoadMarkerCombTest, TheFinishKeepsOneCombinationWithEveryLink)
{
    const int a = speedRange(10, 80, 1);
    ASSERT_GE(RoadBuilderFinish(road), 0);
    const tRoadLinkRec *link = roadLinkOf(road, lnk);
    ASSERT_EQ(link->nMarkerComb, 3);
    const auto *kept = static_cast<const tRoadMarkerComb *>(link->markerComb);
    EXPECT_NEAR(kept[1].s0, 10, 1e-9);
    EXPECT_NEAR(kept[1].s1, 80, 1e-9);
    // A second marker, and the next finish builds it anew.
    stopAt(40);
    ASSERT_GE(RoadBuilderFinish(road), 0);
    EXPECT_EQ(link->nMarkerComb, 5); // [0,10] [10,40] [40,40] with the stop [40,80] [80,100]
    kept = static_cast<const tRoadMarkerComb *>(link->markerComb);
    EXPECT_EQ(kept[2].count, 2);
    EXPECT_EQ(kept[2].items[0].marker, priv(a));
    // Deleting a marker takes the combination that points at it; the next finish builds it again.
    ASSERT_EQ(RoadDeleteMarker(road, a), 0);
    EXPECT_EQ(link->markerComb, nullptr);
    EXPECT_EQ(link->nMarkerComb, 0);
    ASSERT_GE(RoadBuilderFinish(road), 0);
    EXPECT_EQ(link->nMarkerComb, 3);
}

} // namespace
