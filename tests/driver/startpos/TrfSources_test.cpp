// Traffic sources at open link ends: on the example road "Ring" worked out from the road file
// (the side arms 240 and 265 end 50 m from the crossing, link 319 runs 60 m north from the
// Virtual T; every other link end meets a junction with connected arms), and on straight links
// built through the road API: lanes of the driving kinds, of other kinds, not wide enough at
// their start, lane sections that differ at the two ends, both driving sides, the growing list.
#include "driver/startpos/StartPosition_TrfSources.h"

#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

using Source = std::tuple<int, int, double>; // link, direction, s

std::vector<Source> sourcesOf(tRoadInst *road)
{
    int n = -1;
    tTrfSource *list = nullptr;
    EXPECT_EQ(Traffic_GetTrafficSourcesOpenLinkEnds(road, &n, &list), 0);
    std::vector<Source> v;
    for (int i = 0; i < n; i++) v.emplace_back(list[i].LinkObjId, list[i].Direction, list[i].s);
    free(list);
    return v;
}

// Link lengths in the file are exact: straight segments of 50, 50 and 60 m.
TEST(TrfSourcesRingTest, OpenEndsOfTheExampleRoad)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    ASSERT_EQ(RoadGetPathMode(road), ROAD_RIGHTHAND);
    const std::vector<Source> want = {{240, -1, 50}, {265, 1, 0}, {319, -1, 60}};
    EXPECT_EQ(sourcesOf(road), want);
    // Each of these ends has a lane of kind 0 on the side leaving it and a border lane of kind 5.
    // Driving on the left uses the other sides, which the ring has alike.
    RoadSetPathMode(road, ROAD_LEFTHAND);
    ASSERT_EQ(RoadGetPathMode(road), ROAD_LEFTHAND);
    EXPECT_EQ(sourcesOf(road), want);
    RoadDelete(road);
}

TEST(TrfSourcesRingTest, RefusesMissingArguments)
{
    tRoadInst *road = RoadNew();
    int n = 7;
    tTrfSource *list = nullptr;
    EXPECT_EQ(Traffic_GetTrafficSourcesOpenLinkEnds(nullptr, &n, &list), -1);
    EXPECT_EQ(Traffic_GetTrafficSourcesOpenLinkEnds(road, nullptr, &list), -1);
    EXPECT_EQ(Traffic_GetTrafficSourcesOpenLinkEnds(road, &n, nullptr), -1);
    // A road without links has no sources, and an empty list to free.
    ASSERT_EQ(Traffic_GetTrafficSourcesOpenLinkEnds(road, &n, &list), 0);
    EXPECT_EQ(n, 0);
    free(list);
    RoadDelete(road);
}

class TrfSourcesTest : public RoadNetTest {
  protected:
    static tRoadLane lane(int kind, double w0 = 3.5, double w1 = 3.5)
    {
        return tRoadLane{w0, w1, RNI_Linear, kind, {0, 0, 0}, 0, nullptr};
    }
    int laneSection(int link, double s, const std::vector<tRoadLane> &left, const std::vector<tRoadLane> &right)
    {
        tRoadLaneSection rec{s};
        const int ls = RoadAddLaneSection(road, link, &rec);
        for (const tRoadLane &l : left) EXPECT_GE(RoadAddLane(road, ls, 0, &l, -1), 0);
        for (const tRoadLane &l : right) EXPECT_GE(RoadAddLane(road, ls, 1, &l, -1), 0);
        return ls;
    }
};

// One section's sides: lanes of kinds 0, 17 and 18 carry traffic, a shoulder (4) and a border
// (5) do not, nor a lane that widens to the 2 m it needs only half way.
TEST_F(TrfSourcesTest, LanesThatCarryTrafficFromTheStart)
{
    const int link = straightLink(100);
    const int ls = laneSection(link, 0, {lane(0), lane(17), lane(4), lane(18), lane(5)},
                               {lane(0, 1.0, 3.0), lane(4), lane(5)});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    EXPECT_EQ(startPos_get_LaneSection_LanePathsLane(road, ls, 0), 3);
    EXPECT_EQ(startPos_get_LaneSection_LanePathsLane(road, ls, 1), 0);
    EXPECT_EQ(startPos_get_LaneSection_LanePathsLane(road, -1, 0), 0);
    EXPECT_EQ(startPos_get_LaneSection_LanePathsLane(nullptr, ls, 0), 0);
}

// Straight links with free ends, 100 m long unless said otherwise; a second section from 60 m
// where given. Right-hand traffic leaves the start on the right (side 1) and the end on the left.
TEST_F(TrfSourcesTest, FreeEndsByTheirLanes)
{
    struct Case {
        const char *what;
        int pathMode;
        std::vector<tRoadLane> left0, right0;   // section at 0
        std::vector<tRoadLane> left1, right1;   // section from 60 m, none when both empty
        std::vector<std::pair<int, double>> sources; // direction, s
    };
    const tRoadLane drive = lane(0), border = lane(5), shoulder = lane(4), narrow = lane(0, 1.0, 3.0);
    const std::vector<Case> cases = {
        {"lanes both ways", ROAD_RIGHTHAND, {drive}, {drive}, {}, {}, {{1, 0}, {-1, 100}}},
        {"lanes both ways, left-hand", ROAD_LEFTHAND, {drive}, {drive}, {}, {}, {{1, 0}, {-1, 100}}},
        {"only right lanes", ROAD_RIGHTHAND, {border}, {drive}, {}, {}, {{1, 0}}},
        {"only right lanes, left-hand: they leave the end", ROAD_LEFTHAND, {border}, {drive}, {}, {}, {{-1, 100}}},
        {"only left lanes", ROAD_RIGHTHAND, {drive, border}, {border}, {}, {}, {{-1, 100}}},
        {"a shoulder is no way in", ROAD_RIGHTHAND, {shoulder}, {shoulder, border}, {}, {}, {}},
        {"too narrow where it begins", ROAD_RIGHTHAND, {border}, {narrow}, {}, {}, {}},
        // The left lane runs against s: it begins at the link's end, wide enough only there.
        {"a left lane narrow at the link's start", ROAD_RIGHTHAND, {lane(0, 1.0, 3.0)}, {border}, {}, {},
         {{-1, 100}}},
        {"start and end sections differ", ROAD_RIGHTHAND, {border}, {drive}, {drive}, {border}, {{1, 0}, {-1, 100}}},
        {"neither end section has a way in", ROAD_RIGHTHAND, {drive}, {border}, {border}, {drive}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RoadDelete(road);
        road = RoadNew();
        RoadSetPathMode(road, c.pathMode);
        const int link = straightLink(100);
        laneSection(link, 0, c.left0, c.right0);
        if (!c.left1.empty() || !c.right1.empty()) laneSection(link, 60, c.left1, c.right1);
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        std::vector<Source> want;
        for (auto [dir, s] : c.sources) want.emplace_back(link, dir, s);
        EXPECT_EQ(sourcesOf(road), want);
    }
}

// Six separate links with lanes both ways: twelve sources, in link order, start before end.
TEST_F(TrfSourcesTest, ManyOpenEnds)
{
    std::vector<Source> want;
    for (int k = 0; k < 6; k++) {
        const int link = straightLink(50 + 10 * k, 0, 0, 200.0 * k);
        laneSection(link, 0, {lane(0)}, {lane(0)});
        want.emplace_back(link, 1, 0);
        want.emplace_back(link, -1, 50 + 10 * k);
    }
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    EXPECT_EQ(sourcesOf(road), want);
}

// The list starts with 10 entries and doubles when full, the new entries zeroed.
TEST(TrfSourceListTest, GrowsByDoubling)
{
    int capacity = 0, used = 0;
    tTrfSource *list = nullptr;
    for (int i = 0; i < 11; i++) {
        ASSERT_EQ(addToSourceList(&capacity, &used, &list, 100 + i, i % 2 ? -1 : 1, i), 0);
        EXPECT_EQ(capacity, i < 10 ? 10 : 20) << i;
        EXPECT_EQ(used, i + 1);
    }
    for (int i = 0; i < 11; i++) {
        EXPECT_EQ(list[i].LinkObjId, 100 + i);
        EXPECT_EQ(list[i].Direction, i % 2 ? -1 : 1);
        EXPECT_EQ(list[i].s, i);
    }
    for (int i = 11; i < 20; i++) {
        EXPECT_EQ(list[i].LinkObjId, 0);
        EXPECT_EQ(list[i].Direction, 0);
        EXPECT_EQ(list[i].s, 0);
    }
    free(list);
    EXPECT_EQ(addToSourceList(nullptr, &used, &list, 1, 1, 0), -1);
}

} // namespace
