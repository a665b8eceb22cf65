// Road files with user paths, custom paths and routes: a closed ring link driven by its lane
// path and two user paths, a custom path with its curve and width profiles, written, read back
// and written again (the same objects, queries and bytes), and the broken entries of each
// list, reported by key.
#include "infofile/Info.h"
#include "road/network/RoadCustomPath.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadUserPath.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// A full circle of radius R, one lane on the right; its lane path up to s 10, a user path from
// there round to the start point and one on to s 10 again: the route "Loop" closes on itself.
// Beside it a custom path, a straight of 40 m along y = -30 whose width grows from 1 to 3 m on
// the left and stays 0.5 m on the right.
class RoadFilePathsTest : public RoadRouteNetTest {
  protected:
    static constexpr double R = 50;
    int lk = -1, ls = -1, lp = -1, u1 = -1, u2 = -1, loop = -1, plain = -1, cp = -1;

    int user(double s0, int ref0, double s1, int ref1)
    {
        tRoadUserPath up{1, -1, -1, -1, -1, 1};
        const int id = RoadAddUserPath(road, lk, &up);
        tRoadPathSTNode a{s0, -1.75, 0, ref0, lk}, b{s1, -1.75, 0, ref1, lk};
        EXPECT_GE(RoadAddPathSTNode(road, id, &a), 0) << lastMsg();
        EXPECT_GE(RoadAddPathSTNode(road, id, &b), 0) << lastMsg();
        return id;
    }
    void build()
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        lk = RoadAddLink(road, &rec);
        tRoadSegment seg = segmentOf(RST_TurnLeft, R, 360);
        ASSERT_GE(RoadAddSegment(road, lk, &seg, -1), 0) << lastMsg();
        ls = section(lk, 0, {}, {3.5});
        roadLaneSectionEnsureOuterLaneIsRoadSide(road, ls, 0);
        roadLaneSectionEnsureOuterLaneIsRoadSide(road, ls, 1);
        ASSERT_EQ(update(), 0) << lastMsg();
        u1 = user(10, RLR_Node0, 0, RLR_Node1);
        u2 = user(0, RLR_Node0, 10, RLR_Node0);
        ASSERT_EQ(RoadSetObjectTag(road, u1, "round"), 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        lp = lanePathOfLS(ls, 1);
        loop = route({lp, u1, u2}, "Loop");
        plain = route({lp}, "Lane path only");
        ASSERT_NO_FATAL_FAILURE(addCustomPath(&cp));
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadFilePathsTest, PathsAndRoutesReadBackToTheSameObjectsQueriesAndBytes)
{
    build();
    tRoadRoundTrip trip;
    ASSERT_NO_FATAL_FAILURE(trip.Run(road));
    tRoadInst *r2 = trip.R2;
    EXPECT_EQ(trip.A, trip.B);
    EXPECT_EQ(objects(trip.R3), objects(r2));
    // By hand: the loop is the lane path's 10 m and the circle; it closes at route s 10.
    const double L = 2 * M_PI * R;
    EXPECT_STREQ(RoadRouteGetNameByObjId(r2, loop), "Loop");
    EXPECT_STREQ(RoadRouteGetNameByObjId(r2, plain), "Lane path only");
    EXPECT_NEAR(RoadRouteObjGetLength(r2, loop), L + 10, 1e-6);
    EXPECT_NEAR(RoadRouteObjGetLength(r2, plain), L, 1e-6);
    double start = -1, length = -1;
    EXPECT_EQ(RoadRouteObjClosed(r2, loop, &start, &length), 1);
    EXPECT_NEAR(start, 10, 1e-6);
    EXPECT_NEAR(length, L, 1e-6);
    int *ids = nullptr;
    double *sIn = nullptr, *sOut = nullptr;
    ASSERT_EQ(RoadDrvPathGetPathList(r2, RoadRouteGetDrvPathObjId(r2, loop), &ids, &sIn, &sOut), 3);
    EXPECT_EQ(ids[0], lp);
    EXPECT_EQ(ids[1], u1);
    EXPECT_EQ(ids[2], u2);
    free(ids), free(sIn), free(sOut);
    // The user paths keep their nodes, tag and parent.
    EXPECT_STREQ(RoadGetObjectTag(r2, u1), "round");
    const tRoadUserPathPriv *up = roadUserPathOf(r2, u1);
    ASSERT_NE(up, nullptr);
    ASSERT_EQ(up->nodes.nElem, 2);
    for (int i = 0; i < 2; i++) {
        tRoadPathSTNode n{};
        ASSERT_EQ(RoadGetPathSTNode(r2, up->nodes.Elem[i]->ObjId, &n), 0);
        EXPECT_EQ(n.t, -1.75);
        EXPECT_EQ(n.refObjId, lk);
    }
    // The custom path: its record, its 40 m curve, and widths growing linearly on the left.
    tRoadCustomPath c{};
    ASSERT_EQ(RoadGetCustomPath(r2, cp, &c), 0);
    EXPECT_EQ(c.cpAttr0, 0.5);
    EXPECT_EQ(c.cpAttr1, 2);
    EXPECT_EQ(c.cpAttr2, 3);
    EXPECT_EQ(c.cpAttrInt, 7);
    EXPECT_NEAR(RoadCustomPathGetLength(r2, cp), 40, 1e-9);
    double w[2] = {};
    ASSERT_EQ(RoadCustomPathGetWidth(r2, cp, 10, w), 0);
    EXPECT_NEAR(w[0], 1 + 2 * 10.0 / 40, 1e-9);
    EXPECT_NEAR(w[1], 0.5, 1e-9);
}

// The file of the fixture's road with one key's value replaced.
std::string withValue(std::string text, const std::string &key, const std::string &value)
{
    const size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return text + key + " = " + value + "\n";
    const size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, key + " = " + value);
}
std::string without(std::string text, const std::string &key)
{
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return text;
    size_t end = text.find('\n', at + 1);
    while (end != std::string::npos && text.compare(end + 1, 1, "\t") == 0) end = text.find('\n', end + 1);
    return text.erase(at + 1, end - at);
}

TEST_F(RoadFilePathsTest, BrokenEntriesAreReportedByTheirKeys)
{
    build();
    int rc = 0;
    const std::string good = writeText(road, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(good.find("\nRoute.1.Name = "), std::string::npos) << good;
    struct tCase {
        const char *What;
        std::string Text;
        int Result;
        const char *Message;
        int UserPaths, CustomPaths, Routes;
    } cases[] = {
        {"first route without a name", without(good, "Route.0.Name"), -1,
         "Error occurred while reading 'Route.0'", 2, 1, 0},
        {"route of an id already taken", withValue(good, "Route.1.ID", std::to_string(lk)), -1,
         "Failed to add route 'Route.1 = ", 2, 1, 1},
        {"route without driving path", without(good, "Route.1.DrvPath:"), -1,
         "Error occurred while reading 'Route.1'", 2, 1, 1},
        {"user path without nodes", without(good, "UserPath.0.Nodes"), 0,
         "Reading user path 'UserPath.0' failed - no nodes", 1, 1, 2},
        {"user path on no object", withValue(good, "UserPath.1", "99 987654 1 -1 -1 1 -1 -1"), 0,
         "Reading user path 'UserPath.1' failed - no such parent object", 1, 1, 2},
        {"custom path of three values", withValue(good, "CustomPath.0", "40 1 2 3"), 0,
         "Reading custom path 'CustomPath.0' ignored - fewer than four values", 2, 0, 2},
    };
    for (const tCase &c : cases) {
        tRoadInst *r = readText(c.Text, &rc);
        EXPECT_EQ(rc, c.Result) << c.What << "\n" << allMessages(r);
        EXPECT_NE(allMessages(r).find(c.Message), std::string::npos) << c.What << "\n" << allMessages(r);
        int users = 0, customs = 0, id = 0;
        for (tRoadObjEntry *e; (e = roadObjTableNext(&r->Obj, &id)); id++)
            users += e->Type == ROAD_OT_USERPATH, customs += e->Type == ROAD_OT_CUSTOMPATH;
        EXPECT_EQ(users, c.UserPaths) << c.What;
        EXPECT_EQ(customs, c.CustomPaths) << c.What;
        // The routes read and finished (a route keeps the paths of its list that exist).
        int routes = 0;
        for (int i = 0; i < r->RouteSlots.Cap; i++)
            routes += r->RouteSlots.Slot[i] && r->RouteSlots.Slot[i]->finished;
        EXPECT_EQ(routes, c.Routes) << c.What;
        RoadDelete(r);
    }
}

// The driving path's rows are path ids, whole numbers: a fraction is not cut off to another
// path's id, the route is refused naming the key and the row; a row written in another form of
// a whole number ("0x..", "40.0") is the id it says.
TEST_F(RoadFilePathsTest, DrivingPathRowsAreWholeIds)
{
    build();
    int rc = 0;
    const std::string good = writeText(road, &rc);
    ASSERT_NE(good.find("\nRoute.0.DrvPath:"), std::string::npos) << good;
    const auto withRows = [&](const std::string &a, const std::string &b) {
        return without(good, "Route.0.DrvPath:") + "Route.0.DrvPath:\n\t" + a + "\n\t" + b +
               "\n\t" + std::to_string(u2) + "\n";
    };
    char hex[32];
    snprintf(hex, sizeof hex, "0x%x", unsigned(lp));
    tRoadInst *r = readText(withRows(hex, std::to_string(u1) + ".0"), &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    int *ids = nullptr;
    double *sIn = nullptr, *sOut = nullptr;
    ASSERT_EQ(RoadDrvPathGetPathList(r, RoadRouteGetDrvPathObjId(r, loop), &ids, &sIn, &sOut), 3);
    EXPECT_EQ(ids[0], lp);
    EXPECT_EQ(ids[1], u1);
    EXPECT_EQ(ids[2], u2);
    free(ids), free(sIn), free(sOut);
    EXPECT_NEAR(RoadRouteObjGetLength(r, loop), 2 * M_PI * R + 10, 1e-6);
    RoadDelete(r);

    const std::string bad = std::to_string(u1) + ".2";
    r = readText(withRows(std::to_string(lp), bad), &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(allMessages(r).find("Key 'Route.0.DrvPath' - row 1 '" + bad +
                                  "' is no path id (a whole number)"),
              std::string::npos)
        << allMessages(r);
    RoadDelete(r);
}

// A route the reader would refuse (no name, or no path: the reader stops at it) is left out
// with a warning naming its key, the write fails, and the routes after it are numbered on.
TEST_F(RoadFilePathsTest, RoutesThatCannotBeReadBackAreLeftOutWithAWarning)
{
    build();
    const int empty = RoadAddRoute(road);
    ASSERT_GE(RoadRouteAddDrvPath(road, empty), 0);
    ASSERT_EQ(RoadRouteObjSetName(road, empty, "Empty"), 0);
    const int nameless = RoadAddRoute(road);
    const int dp = RoadRouteAddDrvPath(road, nameless);
    ASSERT_EQ(RoadAddPath2DrvPath(road, dp, lp), 0);
    int rc = 0;
    const std::string text = writeText(road, &rc);
    EXPECT_EQ(rc, -1);
    const std::string m = allMessages(road);
    EXPECT_NE(m.find("entry 'Route.2' left out - the route has no paths"), std::string::npos) << m;
    EXPECT_NE(m.find("entry 'Route.2' left out - the route has no name"), std::string::npos) << m;
    // What was written reads back whole, with the two routes that can be read.
    tRoadInst *r = readText(text, &rc);
    EXPECT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(RoadGetRouteCount(r), 2);
    EXPECT_STREQ(RoadRouteGetNameByObjId(r, loop), "Loop");
    EXPECT_STREQ(RoadRouteGetNameByObjId(r, plain), "Lane path only");
    RoadDelete(r);
}

// A user path on a junction link (across a Standard crossing) is written with the junction and
// reads back onto the same junction link.
TEST_F(RoadRouteNetTest, AUserPathOnAJunctionLinkReadsBack)
{
    const int W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0);
    const int C = junction(RJT_Simple, 0, 0);
    const int aW = arm(C), aE = arm(C);
    connect(aW, W, 1);
    connect(aE, E, 0);
    turns(C, {aW, aE});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int jl = juncLink(aW, aE);
    ASSERT_GE(jl, 0);
    const int rl = RoadJunctionLinkGetRefLineObjId(road, jl);
    tRoadUserPath up{1, -1, -1, -1, -1, 1};
    const int u = RoadAddUserPath(road, jl, &up);
    ASSERT_GE(u, 0) << lastMsg();
    tRoadPathSTNode a{2, -1, 0, RLR_Node0, rl}, b{2, -1, 0, RLR_Node1, rl};
    ASSERT_GE(RoadAddPathSTNode(road, u, &a), 0) << lastMsg();
    ASSERT_GE(RoadAddPathSTNode(road, u, &b), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    int rc = 0;
    const std::string text = writeText(road, &rc);
    ASSERT_EQ(rc, 0) << allMessages(road);
    ASSERT_NE(text.find("UserPath.0 = " + std::to_string(u) + " " + std::to_string(jl) + " "),
              std::string::npos)
        << text;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadObjEntry *e = roadGetObjEntry(r, u);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Type, ROAD_OT_USERPATH);
    ASSERT_NE(e->Parent, nullptr);
    EXPECT_EQ(e->Parent->Id, jl);
    // 20 m across the crossing, 2 m in from each end of the junction link's line.
    EXPECT_NEAR(RoadGetRoadPathByObjId(r, u)->length, 16, 1e-9);
    // From the first read on (which completes the sides with roadside lanes), the same bytes.
    const std::string again = writeText(r, &rc);
    EXPECT_NE(again.find("UserPath.0.Nodes:"), std::string::npos);
    tRoadInst *r3 = readText(again, &rc);
    EXPECT_EQ(writeText(r3, &rc), again);
    RoadDelete(r3);
    RoadDelete(r);
}

} // namespace
