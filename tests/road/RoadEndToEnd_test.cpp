// A road through the public functions from start to end: created and configured as the
// environment does it, filled with a few hundred test objects with parents and dependencies,
// updated, edited, updated again (exactly what the edits touched runs), reported into the
// program's log through the road's log hooks, and deleted (the sanitizer build checks that
// nothing leaks).
#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMarkerType.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/road/RoadQueued.h"
#include "tests/road/RoadTestKind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

typedef tRoadQueuedPairs tPairs;

tPairs queued(tRoadInst *road)
{
    return roadTestQueued(road);
}

// What the environment does with a road's messages: errors to the error log, warnings to the
// warning log, infos as information lines, each with its code.
void reportRoadMessages(tRoadInst *road)
{
    tRoadMsgList list{};
    const int n = RoadGetMessageList(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO, &list);
    for (int i = 0; i < n; i++) {
        const tRoadMsg &m = list.Msg[i];
        if (m.Type == ROAD_MSG_ERROR)
            RoadLogErr(EC_Init, "%s%s (code %d)", RoadGetErrorMsgPrefix(road), m.Text, m.Code);
        else if (m.Type == ROAD_MSG_WARNING)
            RoadLogWarn(EC_Init, "%s%s (code %d)", RoadGetErrorMsgPrefix(road), m.Text, m.Code);
        else
            RoadLogInfo("%s%s\n", RoadGetErrorMsgPrefix(road), m.Text);
    }
    RoadDeleteMessageList(road, &list);
    RoadClearMessageBuffer(road, 15);
}

class RoadEndToEndTest : public ::testing::Test {
  protected:
    decltype(RoadLogErr) savedErr = RoadLogErr;
    decltype(RoadLogWarn) savedWarn = RoadLogWarn;
    decltype(RoadLogInfo) savedInfo = RoadLogInfo;
    decltype(LogOutputHook) savedHook = LogOutputHook;
    void SetUp() override
    {
        testKindsRegister();
        RoadLogErr = LogErrF;
        RoadLogWarn = LogWarnF;
        RoadLogInfo = Log;
        LogCatch::start();
    }
    void TearDown() override
    {
        LogOutputHook = savedHook;
        RoadLogErr = savedErr;
        RoadLogWarn = savedWarn;
        RoadLogInfo = savedInfo;
        RoadCleanup();
        testKindsUnregister();
    }
};

struct tLinkIds {
    int link, line, profile, marker;
    std::vector<int> sections, lanes, nodes, paths, bumps;
};

TEST_F(RoadEndToEndTest, CreatedFilledUpdatedEditedReportedAndDeleted)
{
    tRoadInst *road = RoadNew();
    ASSERT_NE(road, nullptr);
    RoadSetApplication(road, 2);
    RoadSetCountry(road, "GBR");
    RoadSetCountryFB(road, "DEU");
    RoadSetPathMode(road, ROAD_LEFTHAND);
    RoadSetSpeedByTypeUnit(road, "mph");
    RoadSetSpeedByType(road, ROAD_SPEED_MOTORWAY, 70);
    const char *dirs[] = {"/data/Road", nullptr};
    RoadSetDataDirectories(dirs);
    EXPECT_EQ(RoadAddMarkerType(road, "UserLimit", "dis"), 7);

    // Ten links, each with its reference line, three lane sections of two lanes with three width
    // nodes and a lane path each, an elevation profile, two bumps and a marker on a lane path;
    // junctions whose arms join neighbouring links; a global reference line with markers.
    std::vector<tLinkIds> links;
    for (int k = 0; k < 10; k++) {
        tLinkIds L{};
        tTestRec r{};
        r.Length = 300, r.s0 = 10, r.s1 = 290;
        L.link = testAdd(road, ROAD_OT_LINK, -1, 0, -1, -1, &r);
        L.line = testAdd(road, ROAD_OT_REFLINE, L.link);
        L.profile = testAdd(road, ROAD_OT_ELEVATION, L.link);
        for (int s = 0; s < 3; s++) {
            tTestRec ls{};
            ls.Start = 100 * s, ls.Length = 100;
            const int sec = testAdd(road, ROAD_OT_LANESECTION, L.link, 0, -1, -1, &ls);
            L.sections.push_back(sec);
            for (int l = 0; l < 2; l++) {
                const int lane = testAdd(road, ROAD_OT_LANE, sec);
                L.lanes.push_back(lane);
                for (int n = 0; n < 3; n++) L.nodes.push_back(testAdd(road, ROAD_OT_NODE1D, lane));
                L.paths.push_back(testAdd(road, ROAD_OT_LANEPATH, lane, 0, -1, -1, &ls));
            }
        }
        L.bumps.push_back(testAdd(road, ROAD_OT_BUMP0, L.line, 0, L.lanes[0]));
        L.bumps.push_back(testAdd(road, ROAD_OT_BUMP0, L.line, 0, L.sections[2]));
        L.marker = testAdd(road, ROAD_OT_MARKER_DRVSPEED, L.line, 0, L.paths[1]);
        links.push_back(L);
    }
    std::vector<int> junctions, arms;
    for (int k = 0; k + 1 < 10; k += 2) {
        const int j = testAdd(road, ROAD_OT_JUNCTION, -1);
        junctions.push_back(j);
        arms.push_back(testAdd(road, ROAD_OT_JUNCTIONARM, j, 0, links[k].link));
        arms.push_back(testAdd(road, ROAD_OT_JUNCTIONARM, j, 0, links[k + 1].link));
    }
    const int global = testAdd(road, ROAD_OT_REFLINE, -1);
    for (int i = 0; i < 5; i++) testAdd(road, ROAD_OT_MARKER_DRVSPEED, global);
    const int nObjects = RoadGetObjectCount(road);
    EXPECT_EQ(nObjects, 10 * (3 + 3 + 6 + 18 + 6 + 3) + 5 * 3 + 6);
    for (const tLinkIds &L : links)
        for (int id : L.nodes) ASSERT_EQ(RoadGetParentObjectType(road, id), ROAD_OT_LANE);
    EXPECT_EQ(RoadIsEmpty(road), 0);

    // The first update runs every queued pair once, by phase then id.
    TestUpdates.clear();
    const tPairs first = queued(road);
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_EQ(tPairs(TestUpdates.begin(), TestUpdates.end()), first);
    EXPECT_EQ(TestUpdates.size(), first.size());
    EXPECT_EQ(queued(road), tPairs{});
    for (const tLinkIds &L : links) {
        EXPECT_TRUE(first.count({L.line, 2}) && first.count({L.line, 6}) && first.count({L.line, 16}));
        EXPECT_TRUE(first.count({L.marker, 15}));
    }

    // Edits: a width node changes, a lane section goes with its lanes, a bump moves to another
    // object, a marker is set; each edit queues what depends on it and nothing else.
    tLinkIds &L3 = links[3];
    tTestRec edit{};
    edit.Value = 2.5;
    ASSERT_EQ(RoadSetObject(road, L3.nodes[0], ROAD_OT_NODE1D, &edit), 0);
    const tPairs afterNode = queued(road);
    EXPECT_TRUE(afterNode.count({L3.sections[0], 4}));
    EXPECT_TRUE(afterNode.count({L3.line, 6}));
    EXPECT_FALSE(afterNode.count({L3.line, 2})); // the line's geometry is not touched
    EXPECT_FALSE(afterNode.count({links[4].line, 6})); // nor another link
    const int deleted = L3.sections[2];
    const int deletedLane = L3.lanes[4];
    RoadDeleteObject(road, deleted);
    EXPECT_EQ(RoadGetObjectType(road, deleted), -1);
    EXPECT_EQ(RoadGetObjectType(road, deletedLane), -1);
    EXPECT_EQ(RoadGetObjectCount(road), nObjects - 1 - 2 - 6 - 2);
    EXPECT_EQ(RoadObjectSetDependsOn(road, L3.bumps[1], L3.sections[1], 0), 0);
    edit.Value = 30;
    ASSERT_EQ(RoadSetObject(road, links[7].marker, ROAD_OT_MARKER_DRVSPEED, &edit), 0);
    const tPairs second = queued(road);
    for (const auto &pr : second) EXPECT_NE(pr.first, deleted);
    TestUpdates.clear();
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_EQ(tPairs(TestUpdates.begin(), TestUpdates.end()), second);
    for (auto [id, phase] : TestUpdates) {
        const int root = roadObjIdGetRootObjId(road, id, 0);
        const bool touched = id < ROAD_nTasks && phase > 16; // road-wide tasks
        EXPECT_TRUE(touched || root == L3.link || root == links[7].link) << id << " " << phase;
    }
    EXPECT_EQ(testObj(road, L3.nodes[0])->Value, 2.5);

    // Bad input through the public functions: their codes, and messages in the road's buffer.
    EXPECT_EQ(RoadSetObjectTag(road, 987654, "x"), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadGetObject(road, L3.link, ROAD_OT_LANE, &edit), -1);
    EXPECT_EQ(RoadAddObject(road, -1, 0, 999, &edit, -1), -1);
    EXPECT_EQ(RoadGetAllChildObjIds(nullptr, -1, nullptr), ROAD_ERR_ROAD);
    EXPECT_EQ(RoadGetMessageList(nullptr, 3, nullptr), ROAD_ERR_ROAD);
    testObj(road, links[0].paths[0])->FailUpdate = 1;
    RoadSetObject(road, links[0].paths[0], ROAD_OT_LANEPATH, &edit);
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), -1);
    roadLog(road, 0, ROAD_MSG_INFO, "road %s built", "E2E");

    // The messages reach the program's log, each with its type and code.
    reportRoadMessages(road);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, true);
    const std::vector<std::string> warns = LogCatch::take(LogKind_Warn, true);
    const std::vector<std::string> infos = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_EQ(errs[0], "1: Road: setting object tag - invalid object id '987654' (code -7)");
    EXPECT_EQ(errs[1], "1: Road: Getting test object - object " + std::to_string(L3.link) +
                           " invalid type (got '40' expected '101') (code -1)");
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0], "1: Road: Builder update - failed to update LanePath " +
                            std::to_string(links[0].paths[0]) + " (code -1)");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "\t\tRoad: road E2E built\n"); // an information line of the log
    EXPECT_EQ(road->nMsg, 0);

    RoadDelete(road);
}

} // namespace
