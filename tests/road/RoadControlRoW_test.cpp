// Right-of-way controllers: a stop whose give-way path is crossed by paths with right of way,
// the crossings by hand (point, path s on each, widths, the signed angle), one controller per
// parent, names by number, a stop taken over from a traffic-light controller, entries of deleted
// objects dropped by the update, either side released by a deletion, and the refusals; on
// straight links of the library's own kinds that cross without a junction.
#include "road/objects/RoadControl.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadMarker.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RoadCtrlRoWTest : public RoadJuncTest {
  protected:
    // Link A along +x from (-50, 0) to (50, 0); its right lane (3.5 m) runs with it at y -1.75.
    int linkA = -1, pathA = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        linkA = link(-50, 0, 50, 0);
        pathA = lanePathOfSection(linkA, 0, 1);
    }
    int rowCtrl(int parent, const char *name = nullptr)
    {
        tRoadCtrl rec{const_cast<char *>(name), 0, {}, nullptr};
        return RoadAddCtrlObject(road, parent, ROAD_OT_CTRL_ROW, &rec);
    }
    int stop(int linkId, double s, int dir = 1, int ctrlId = -1)
    {
        tRoadMarker r{};
        r.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, dir, 0, ctrlId, 0, nullptr};
        return RoadAddMarker(road, linkId, ROAD_OT_MARKER_DRVSTOP, &r);
    }
    tRoadMarkerDrvStop stopRec(int id)
    {
        tRoadMarker r{};
        EXPECT_EQ(RoadGetMarker(road, id, &r), 0);
        tRoadMarkerDrvStop s = r.DrvStop;
        RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &r);
        return s;
    }
    std::string nameOf(int c)
    {
        tRoadCtrl r{};
        EXPECT_EQ(RoadGetCtrlObject(road, c, &r), 0);
        std::string n = r.name ? r.name : "";
        RoadCtrlFreeContent(&r);
        return n;
    }
    int addRoW(int c, int s, int g, int r)
    {
        const tRoadCtrlRoWRightOfWay row{r, 0, 0, 0, 0, 0, 0, 0};
        return RoadCtrlRoWGiveWayPathAddRightOfWay(road, c, s, g, &row);
    }
    std::vector<int> giveWays(int s)
    {
        const tRoadCtrlRoWGiveWay *g = nullptr;
        const int n = RoadCtrlRoWStopGetGiveRoWPathList(road, s, &g);
        std::vector<int> v;
        for (int i = 0; i < n; i++) v.push_back(g[i].pathObjId);
        return v;
    }
    std::vector<int> rightOfWays(int s, int g)
    {
        const tRoadCtrlRoWRightOfWay *r = nullptr;
        const int n = RoadCtrlRoWGiveWayPathGetRightOfWayList(road, s, g, &r);
        std::vector<int> v;
        for (int i = 0; i < n; i++) v.push_back(r[i].pathObjId);
        return v;
    }
    bool loggedPart(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (std::string(road->Msg[i].Text).find(text) != std::string::npos) return true;
        return false;
    }
};

// A's right lane path heads along +x; B's right lane path crosses it at x 1.75: heading +y it
// comes from A's right (+90), heading -y from its left (-90). Crossing at (1.75, -1.75): 51.75 m
// along A's path from x -50, 48.25 m along B's from its start 50 m away on the other side.
TEST_F(RoadCtrlRoWTest, CrossingsByHand)
{
    struct tCase {
        const char *what;
        double y0, y1; // B from (0, y0) to (0, y1)
        double x, y, angle;
    };
    const tCase cases[] = {
        {"from the right", -50, 50, 1.75, -1.75, 90},
        {"from the left", 50, -50, -1.75, -1.75, -90},
    };
    for (const tCase &k : cases) {
        const int linkB = link(0, k.y0, 0, k.y1);
        const int pathB = lanePathOfSection(linkB, 0, 1);
        ASSERT_EQ(RoadGetRoadPathByObjId(road, pathA)->dirOnRef, 1) << k.what;
        ASSERT_EQ(RoadGetRoadPathByObjId(road, pathB)->dirOnRef, 1) << k.what;
        const int c = rowCtrl(linkA);
        const int s = stop(linkA, 40);
        ASSERT_EQ(RoadCtrlRoWAddStop(road, c, s), 0) << lastMsg();
        ASSERT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, s, pathA), 0);
        ASSERT_EQ(addRoW(c, s, pathA, pathB), 0);
        // Before the update: not computed.
        const tRoadCtrlRoWRightOfWay *r = nullptr;
        ASSERT_EQ(RoadCtrlRoWGiveWayPathGetRightOfWayList(road, s, pathA, &r), 1);
        EXPECT_EQ(r[0].sGiveWay, -1);
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(RoadCtrlRoWGiveWayPathGetRightOfWayList(road, s, pathA, &r), 1);
        EXPECT_EQ(r[0].pathObjId, pathB);
        EXPECT_NEAR(r[0].x, k.x, 1e-6) << k.what;
        EXPECT_NEAR(r[0].y, k.y, 1e-6) << k.what;
        EXPECT_NEAR(r[0].sGiveWay, 50 + k.x, 1e-6) << k.what;
        EXPECT_NEAR(r[0].sRightOfWay, 50 + (k.y0 < 0 ? k.y : -k.y), 1e-6) << k.what;
        EXPECT_NEAR(r[0].widthGiveWay, 3.5, 1e-9) << k.what;
        EXPECT_NEAR(r[0].widthRightOfWay, 3.5, 1e-9) << k.what;
        EXPECT_NEAR(r[0].angle, k.angle, 1e-6) << k.what;
        // The stop is of the right-of-way kind, its controller the link's.
        EXPECT_EQ(stopRec(s).stopKind, 1);
        EXPECT_EQ(RoadObjectGetCtrlRoWObjId(road, linkA), c);
        EXPECT_EQ(RoadCtrlRoWGetParentObjId(road, c), linkA);
        RoadDeleteObject(road, linkB);
        RoadDeleteMarker(road, s);
        RoadDeleteCtrlObject(road, c);
    }
}

TEST_F(RoadCtrlRoWTest, OneControllerPerParentAndNamesByNumber)
{
    const int linkB = link(0, -50, 0, 50);
    const int a = rowCtrl(linkA);
    ASSERT_GE(a, 0) << lastMsg();
    EXPECT_EQ(rowCtrl(linkA, "Other"), a);
    EXPECT_EQ(nameOf(a), "CtrlRoW000");
    const int b = rowCtrl(linkB, "CtrlRoW001");
    const int j = junction(RJT_Simple, 200, 0);
    const int c = rowCtrl(j);
    EXPECT_EQ(nameOf(c), "CtrlRoW002");
    EXPECT_EQ(RoadObjectGetCtrlRoWObjId(road, j), c);
    ASSERT_EQ(RoadDeleteCtrlObject(road, a), 0);
    EXPECT_EQ(RoadObjectGetCtrlRoWObjId(road, linkA), -1);
    EXPECT_EQ(nameOf(rowCtrl(linkA)), "CtrlRoW000");
    EXPECT_EQ(nameOf(b), "CtrlRoW001");
    // Renaming through the common set; an empty name keeps it.
    tRoadCtrl rec{const_cast<char *>("Main"), 0, {}, nullptr};
    ASSERT_EQ(RoadSetCtrlObject(road, b, &rec), 0);
    rec.name = nullptr;
    ASSERT_EQ(RoadSetCtrlObject(road, b, &rec), 0);
    EXPECT_EQ(nameOf(b), "Main");
    // Parents that are neither link nor junction, and ones that do not exist.
    const int lane = RoadGetLaneSectionObjId(road, linkA, 0);
    EXPECT_EQ(rowCtrl(lane), -1);
    EXPECT_TRUE(loggedPart("Adding right of way control - invalid type '"));
    EXPECT_EQ(rowCtrl(9999), -1);
    EXPECT_TRUE(loggedPart("Adding right of way control - invalid parent object id 9999"));
    // A junction and a link delete their controllers with them.
    RoadDeleteObject(road, j);
    EXPECT_EQ(roadCtrlRoWOf(road, c), nullptr);
    const int s = stop(linkA, 10, 1, b);
    EXPECT_EQ(stopRec(s).ctrlObjId, b);
    RoadDeleteObject(road, linkB);
    EXPECT_EQ(roadCtrlRoWOf(road, b), nullptr);
    EXPECT_EQ(stopRec(s).ctrlObjId, -1);
    ASSERT_EQ(update(), 0);
}

TEST_F(RoadCtrlRoWTest, StopsGiveWayAndRightOfWayPathsComeAndGo)
{
    const int linkB = link(0, -50, 0, 50);
    const int pathB = lanePathOfSection(linkB, 0, 1);
    const int pathB2 = lanePathOfSection(linkB, 0, 0);
    const int c = rowCtrl(linkA);
    // A stop of a traffic-light controller moves over and takes the right-of-way kind.
    tRoadCtrl tl{const_cast<char *>("TL"), 0, {}, nullptr};
    const int t = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &tl);
    const int s = stop(linkA, 40, 1, t);
    ASSERT_EQ(stopRec(s).stopKind, 2);
    EXPECT_EQ(RoadCtrlRoWStopGetGiveRoWPathList(road, s, nullptr), -1); // a traffic-light stop
    ASSERT_EQ(RoadCtrlRoWAddStop(road, c, s), 0);
    EXPECT_EQ(stopRec(s).stopKind, 1);
    EXPECT_EQ(stopRec(s).ctrlObjId, c);
    tRoadCtrlDrvStops none{};
    EXPECT_EQ(RoadCtrlGetDrvStop(road, t, &none), 0);
    ASSERT_EQ(RoadCtrlRoWAddStop(road, c, s), 0); // listed once
    const tRoadCtrlRoWStop *stops = nullptr;
    ASSERT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 1);
    EXPECT_EQ(stops[0].stopObjId, s);

    // Give-way paths A and B2 (B's left lane, heading -y), each with B's right lane over it.
    ASSERT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, s, pathA), 0);
    ASSERT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, s, pathB2), 0);
    ASSERT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, s, pathA), 0); // listed once
    ASSERT_EQ(addRoW(c, s, pathA, pathB), 0);
    ASSERT_EQ(addRoW(c, s, pathA, pathB), 0);
    ASSERT_EQ(addRoW(c, s, pathB2, pathA), 0);
    EXPECT_EQ(giveWays(s), (std::vector<int>{pathA, pathB2}));
    EXPECT_EQ(rightOfWays(s, pathA), std::vector<int>{pathB});
    // Removing what is not listed changes nothing; the right-of-way path of an unlisted give-way
    // path is refused.
    ASSERT_EQ(RoadCtrlRoWStopRemoveGiveWayPath(road, c, s, pathB), 0);
    EXPECT_EQ(giveWays(s), (std::vector<int>{pathA, pathB2}));
    EXPECT_EQ(addRoW(c, s, pathB, pathA), -1);
    const tRoadCtrlRoWRightOfWay rB{pathB2, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(RoadCtrlRoWGiveWayPathRemoveRightOfWay(road, c, s, pathA, &rB), 0);
    EXPECT_EQ(rightOfWays(s, pathA), std::vector<int>{pathB});
    EXPECT_EQ(RoadCtrlRoWGiveWayPathGetRightOfWayList(road, s, pathB, nullptr), -1);
    ASSERT_EQ(update(), 0);

    // B deleted: the next update drops its path as give-way path and as right of way; the stop
    // and the give-way path A stay.
    RoadDeleteObject(road, linkB);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(giveWays(s), std::vector<int>{pathA});
    EXPECT_TRUE(rightOfWays(s, pathA).empty());
    ASSERT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 1);

    // The stop removed: it keeps its kind, loses its controller.
    ASSERT_EQ(RoadCtrlRoWRemoveStop(road, c, s), 0);
    EXPECT_EQ(stopRec(s).ctrlObjId, -1);
    EXPECT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 0);
    EXPECT_EQ(stops, nullptr);
    EXPECT_EQ(RoadCtrlRoWRemoveStop(road, c, s), -1);
    // Joined again through its record, then deleted: the controller drops it at once.
    tRoadMarker mr{};
    ASSERT_EQ(RoadGetMarker(road, s, &mr), 0);
    mr.DrvStop.ctrlObjId = c;
    ASSERT_EQ(RoadSetMarker(road, s, &mr), 0);
    RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &mr);
    EXPECT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 1);
    ASSERT_EQ(RoadDeleteMarker(road, s), 0);
    EXPECT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 0);
    ASSERT_EQ(update(), 0);
}

TEST_F(RoadCtrlRoWTest, Refusals)
{
    const int c = rowCtrl(linkA);
    const int s = stop(linkA, 40);
    struct tCase {
        const char *what;
        int rc;
        std::string msg;
    };
    const tCase cases[] = {
        {"a missing stop", RoadCtrlRoWAddStop(road, c, 9999),
         "Adding stop marker to right of way controller - invalid stop marker objId 9999"},
        {"a stop for the controller", RoadCtrlRoWAddStop(road, s, s),
         "Adding stop marker to right of way controller - invalid control objId " + std::to_string(s)},
        {"removing a missing stop", RoadCtrlRoWRemoveStop(road, c, 9998),
         "Remove stop marker from right of way controller - invalid stop marker objId 9998"},
        {"a give-way path of a missing stop", RoadCtrlRoWStopAddGiveWayPath(road, c, 9997, pathA),
         "Adding path to stop marker of right of way controller - invalid stop marker objId 9997"},
        {"a missing right-of-way path", [&] {
             const tRoadCtrlRoWRightOfWay r{pathA, 0, 0, 0, 0, 0, 0, 0};
             return RoadCtrlRoWGiveWayPathAddRightOfWay(road, c, s, 9996, &r);
         }(),
         "Adding RightOfWay to path of stop marker of right of way controller - invalid path objId 9996"},
        {"the stops of a link", RoadCtrlRoWGetStopList(road, linkA, nullptr), "Getting right of way list"},
        {"the parent of a stop", RoadCtrlRoWGetParentObjId(road, s), "Getting parent for right of way controller failed"},
    };
    for (const tCase &k : cases) {
        EXPECT_EQ(k.rc, ROAD_ERR_OBJID) << k.what;
        EXPECT_TRUE(loggedPart(k.msg)) << k.what;
    }
    // A stop not listed by the controller: no give-way path for it.
    EXPECT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, s, pathA), -1);
    EXPECT_EQ(RoadCtrlRoWStopGetGiveRoWPathList(road, s, nullptr), -1);
}

// While a road file is read the objects named may come later: stops and paths not there yet
// are taken, and what is still missing afterwards goes at the next update. A right-of-way path
// that never meets the give-way path keeps its crossing unset.
TEST_F(RoadCtrlRoWTest, NamesOfObjectsThatComeLater)
{
    const int linkC = link(-50, 20, 50, 20); // parallel to A, 20 m to the north
    const int pathC = lanePathOfSection(linkC, 0, 1);
    const int c = rowCtrl(linkA);
    const int s = stop(linkA, 40);
    road->Mode |= ROAD_MODE_READING;
    EXPECT_EQ(RoadCtrlRoWAddStop(road, c, 7000), 0);
    EXPECT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, 7000, 7001), 0);
    EXPECT_EQ(RoadCtrlRoWAddStop(road, c, s), 0);
    EXPECT_EQ(RoadCtrlRoWStopAddGiveWayPath(road, c, s, pathA), 0);
    EXPECT_EQ(addRoW(c, s, pathA, 7002), 0);
    road->Mode &= ~unsigned(ROAD_MODE_READING);
    EXPECT_EQ(addRoW(c, s, pathA, pathC), 0);
    EXPECT_EQ(addRoW(c, s, pathA, 7003), -1); // outside the read: refused
    const tRoadCtrlRoWStop *stops = nullptr;
    EXPECT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 2);
    EXPECT_EQ(rightOfWays(s, pathA), (std::vector<int>{7002, pathC}));
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(RoadCtrlRoWGetStopList(road, c, &stops), 1);
    EXPECT_EQ(stops[0].stopObjId, s);
    const tRoadCtrlRoWRightOfWay *r = nullptr;
    ASSERT_EQ(RoadCtrlRoWGiveWayPathGetRightOfWayList(road, s, pathA, &r), 1);
    EXPECT_EQ(r[0].pathObjId, pathC);
    EXPECT_EQ(r[0].sGiveWay, -1);
    EXPECT_EQ(r[0].sRightOfWay, -1);
}

} // namespace
