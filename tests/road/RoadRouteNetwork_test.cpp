// Routes through the network of a Standard crossing and a T made as a Virtual junction on a
// through link, end to end through the public API: built path by path as start positions build
// them, with the length of their pieces on the reference lines computed by hand, an element per
// link passage with the junction references at the right offsets, and the junction counts; a
// route round a block closed by a half-circle link over two Direct junctions is a closed loop;
// a connector path through the crossing has its own line and length.
#include "infofile/Info.h"
#include "road/network/RoadConPath.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadNode1D.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadRouteMatching.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class RoadRouteNetworkTest : public RoadCrossingAndTTest {
  protected:
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        turns(C, {cW, cE, cS, cN});
        turns(T, {tSide, tSouth, tNorth});
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    // The path running with its line that leads from `from` into `to` (through a junction link).
    int via(int from, int to)
    {
        const tRoadPath *f = path(from);
        for (int i = 0; f && i < f->outList.count; i++) {
            const tRoadPath *x = f->outList.entries[i].path;
            if (x->dirOnRef == 1 && roadPathIsInRoadPathIOList(road, to, &x->outList, nullptr) == 1) return x->objId;
        }
        return -1;
    }
    // A turn through a junction of arms 10 m out: longer than the chord, shorter than the legs.
    void expectTurnLength(double len)
    {
        EXPECT_GT(len, 10 * std::sqrt(2.0));
        EXPECT_LT(len, 20);
    }
};

// Northbound from the southern link, straight over the crossing, along the northern link and
// straight through the T: 50 + 20 + 40 + 20 + 40 m on the reference lines.
TEST_F(RoadRouteNetworkTest, ARouteThroughTheCrossingAndTheTHasTheLengthOfItsPieces)
{
    const int s = lanePath(lS, 1), n = lanePath(lN, 1);
    const int overC = via(s, n), overT = via(n, n);
    ASSERT_GE(overC, 0);
    ASSERT_GE(overT, 0);
    EXPECT_NEAR(path(overC)->length, 20, 1e-9);
    EXPECT_NEAR(path(overT)->length, 20, 1e-9);
    // The northern lane leaves into the T at s 40 and is entered again at s 60.
    double sOut, sIn;
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, overT, &path(n)->outList, &sOut), 1);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, overT, &path(n)->inList, &sIn), 1);
    EXPECT_NEAR(sOut, 40, 1e-9);
    EXPECT_NEAR(sIn, 60, 1e-9);

    const int r = route({s, overC, n, overT, n}, "North");
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 20 + 40 + 20 + 40, 1e-9);
    // Pieces: the second pass over the northern lane starts where the T leaves it.
    int *ids = nullptr;
    double *in = nullptr, *out = nullptr;
    ASSERT_EQ(RoadDrvPathGetPathList(road, RoadRouteGetDrvPathObjId(road, r), &ids, &in, &out), 5);
    const double wantIn[5] = {0, 0, 0, 0, 60}, wantOut[5] = {50, 20, 40, 20, 100};
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(in[i], wantIn[i], 1e-9) << i;
        EXPECT_NEAR(out[i], wantOut[i], 1e-9) << i;
    }
    free(ids), free(in), free(out);

    // An element per link passage, each junction crossing closing the element before it at the
    // junction's offset: south (50 + 20, the crossing at 50), north to the T (40 + 20, the T at
    // 40), north after the T (40).
    const tRoadRoute *rt = roadRouteOf(road, r);
    ASSERT_EQ(rt->nElem, 3);
    const struct {
        int link, junc;
        double s, length, offset;
    } want[3] = {{lS, C, 0, 70, 50}, {lN, T, 70, 60, 40}, {lN, -1, 130, 40, 0}};
    for (int i = 0; i < 3; i++) {
        const tRoadRouteLinkElem &e = rt->elems[i];
        EXPECT_EQ(e.link, roadLinkOf(road, want[i].link)) << i;
        EXPECT_EQ(e.direction, 1) << i;
        EXPECT_NEAR(e.s, want[i].s, 1e-9) << i;
        EXPECT_NEAR(e.length, want[i].length, 1e-9) << i;
        if (want[i].junc < 0) {
            EXPECT_EQ(e.junc, nullptr) << i;
            continue;
        }
        ASSERT_NE(e.junc, nullptr) << i;
        EXPECT_EQ(e.junc->juncObjId, want[i].junc) << i;
        EXPECT_NEAR(e.junc->offset, want[i].offset, 1e-9) << i;
    }
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 3);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 2);
    EXPECT_EQ(RoadRouteObjClosed(road, r, nullptr, nullptr), 0);
    // The junction passages with the arms the route enters and leaves by.
    tRoadRouteJunc *juncs = nullptr;
    ASSERT_EQ(RoadRouteObjGetJuncList(road, r, &juncs), 2);
    expectPassage(juncs[0], C, 4, cS, cN, lS, lN);
    expectPassage(juncs[1], T, 3, tSouth, tNorth, lN, lN);
    free(juncs);
    // The link list: the northern link twice, entered after its start the second time.
    tRoadRouteLink *links = nullptr;
    ASSERT_EQ(RoadRouteObjGetLinkList(road, r, &links), 3);
    EXPECT_EQ(links[2].linkInfo.LinkId, lN);
    EXPECT_NEAR(links[2].sStart, -60, 1e-9);
    EXPECT_NEAR(links[2].sEnd, 170, 1e-9);
    free(links);

    // Deleting the junction link the route takes through the T splits it there: the route keeps
    // what lies before, now running to the northern link's end; a new route takes what follows.
    RoadDeleteObject(road, juncLink(tSouth, tNorth));
    ASSERT_EQ(update(), 0) << lastMsg();
    int *routes = nullptr;
    ASSERT_EQ(RoadRouteGetRouteObjIds(road, &routes), 2);
    const int r2 = routes[0] == r ? routes[1] : routes[0];
    free(routes);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 20 + 100, 1e-9);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 2);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r2), 100, 1e-9);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r2), 1);
}

// Turning left at the T onto the side link: the turn has the junction link's own length.
TEST_F(RoadRouteNetworkTest, ATurnAtTheTTakesTheJunctionLinksLength)
{
    const int s = lanePath(lS, 1), n = lanePath(lN, 1), w = lanePath(lSide, 0);
    const int overC = via(s, n), left = via(n, w);
    ASSERT_GE(left, 0);
    const double turn = juncLinkLength(juncLink(tSouth, tSide));
    expectTurnLength(turn);
    EXPECT_NEAR(path(left)->length, turn, 1e-9);
    const int r = route({s, overC, n, left, w}, "West");
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 20 + 40 + turn + 50, 1e-9);
    const tRoadRoute *rt = roadRouteOf(road, r);
    ASSERT_EQ(rt->nElem, 3);
    EXPECT_EQ(rt->elems[2].link, roadLinkOf(road, lSide));
    EXPECT_EQ(rt->elems[2].direction, -1);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 2);
    tRoadRouteJunc *juncs = nullptr;
    ASSERT_EQ(RoadRouteObjGetJuncList(road, r, &juncs), 2);
    EXPECT_EQ(juncs[1].exitArm, tSide);
    EXPECT_EQ(juncs[1].exitLink, lSide);
    free(juncs);
}

// A block west of the crossing: west link, left at the crossing, north to the T, left onto the
// side link, round a half circle of radius 30 back to the west link's start (Direct junctions at
// both its ends). Coming in from the south, the loop begins where the route enters the northern
// link; its length is the block's round.
TEST_F(RoadRouteNetworkTest, ARouteRoundABlockIsAClosedLoop)
{
    tRoadLink rec{{-60, 60, 0}, {-60, 0, 0}, 180, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int lBlk = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = 30, seg.p[1] = 180;
    ASSERT_GE(RoadAddSegment(road, lBlk, &seg, -1), 0);
    section(lBlk, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(RoadGetLinkLength(road, lBlk), 30 * M_PI, 1e-9);
    static double hm[2][7] = {{0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE},
                              {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE}};
    const int d1 = junction(RJT_Direct, -60, 60, hm[0]), d2 = junction(RJT_Direct, -60, 0, hm[1]);
    connect(arm(d1), lSide, 0), connect(arm(d1), lBlk, 0);
    connect(arm(d2), lBlk, 1), connect(arm(d2), lW, 0);
    ASSERT_EQ(update(), 0) << lastMsg();

    const int s = lanePath(lS, 1), n = lanePath(lN, 1), side = lanePath(lSide, 0), blk = lanePath(lBlk, 1),
              w = lanePath(lW, 1);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, blk, &path(side)->outList, nullptr), 1);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, w, &path(blk)->outList, nullptr), 1);
    const int straight = via(s, n), leftT = via(n, side), leftC = via(w, n);
    ASSERT_GE(leftC, 0);
    const double turnT = juncLinkLength(juncLink(tSouth, tSide)), turnC = juncLinkLength(juncLink(cW, cN));
    expectTurnLength(turnT);
    expectTurnLength(turnC);
    const int r = route({s, straight, n, leftT, side, blk, w, leftC}, "Block");
    const double round = 40 + turnT + 50 + 30 * M_PI + 50 + turnC;
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 20 + round, 1e-9);
    double start = -1, len = -1;
    ASSERT_EQ(RoadRouteObjClosed(road, r, &start, &len), 1);
    EXPECT_NEAR(start, 50 + 20, 1e-9);
    EXPECT_NEAR(len, round, 1e-9);
    EXPECT_EQ(roadRouteOf(road, r)->loopEntry, 2);
    // Five junction passages: the crossing twice, the T and the two Direct junctions (a passage
    // from link to link counts); an element per link.
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 5);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 5);

    // Starting on the loop itself, at the northern link: the loop is the whole route.
    const int r2 = route({n, leftT, side, blk, w, leftC}, "Round");
    ASSERT_EQ(RoadRouteObjClosed(road, r2, &start, &len), 1);
    EXPECT_NEAR(start, 0, 1e-9);
    EXPECT_NEAR(len, round, 1e-9);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r2), round, 1e-9);
}

// A connector path through the crossing, turning right from the southern link's right lane to
// the eastern link's: its own line from lane end to lane start, measured against the junction
// link's line between the two arms.
TEST_F(RoadRouteNetworkTest, AJunctionConnectorPathHasItsOwnLineAndLength)
{
    const int s = lanePath(lS, 1), e = lanePath(lE, 1);
    tRoadConPath rec{0, 0, 1.0, -1, -1, -1, -1, 1, 0, s, e, 7};
    const int before = RoadGetObjectCount(road);
    const int cp = RoadAddConPath(road, C, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadPath *p = path(cp);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rootObjId, C);
    EXPECT_EQ(p->dirOnRef, 1);
    // From (1.75, -10) heading north to (10, -1.75) heading east: its own length lies between the
    // chord and the two legs; it is measured against the junction link's line from the southern
    // arm to the eastern one.
    const double chord = 8.25 * std::sqrt(2.0), legs = 2 * 8.25;
    EXPECT_GT(p->length, chord);
    EXPECT_LT(p->length, legs);
    const double ref = juncLinkLength(juncLink(cS, cE));
    EXPECT_NEAR(p->lengthRef, ref, 1e-9);
    EXPECT_GT(std::fabs(p->length - p->lengthRef), 0.1);
    double xy[2], dir[2];
    ASSERT_EQ(roadPathS2XY(road, cp, 0, 0, xy, dir, nullptr, nullptr), 0);
    EXPECT_NEAR(xy[0], 1.75, 1e-6);
    EXPECT_NEAR(xy[1], -10, 1e-6);
    EXPECT_NEAR(dir[1], 1, 1e-6);
    ASSERT_EQ(roadPathS2XY(road, cp, p->length, 0, xy, dir, nullptr, nullptr), 0);
    EXPECT_NEAR(xy[0], 10, 1e-6);
    EXPECT_NEAR(xy[1], -1.75, 1e-6);
    EXPECT_NEAR(dir[0], 1, 1e-6);
    // Joined at the lane's end and the next lane's start.
    double at = -1;
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, cp, &path(s)->outList, &at), 1);
    EXPECT_NEAR(at, 50, 1e-9);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, cp, &path(e)->inList, &at), 1);
    EXPECT_NEAR(at, 0, 1e-9);
    EXPECT_EQ(roadConPathPathExists(road, C, s, e), cp);
    tRoadConPath got{};
    ASSERT_EQ(RoadGetConPath(road, cp, &got), 0);
    EXPECT_EQ(got.auxInt, 7);
    EXPECT_EQ(got.startPathObjId, s);

    // A route over it: the turn counts the junction line's length in route s.
    const int r = route({s, cp, e}, "Right");
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + ref + 50, 1e-9);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 1);
    tRoadRouteJunc *juncs = nullptr;
    ASSERT_EQ(RoadRouteObjGetJuncList(road, r, &juncs), 1);
    expectPassage(juncs[0], C, 4, cS, cE, lS, lE);
    free(juncs);

    // A route from the link list takes the connector path through the crossing.
    tRoadRouteLink south{1, 0, 0, {lS, {-1, -1}, {-1, -1}, 0, 0}}, east{1, 0, 0, {lE, {-1, -1}, {-1, -1}, 0, 0}};
    tRoadRouteLink *list[] = {&south, &east, nullptr};
    const int byList = RoadAddRouteByLinkList(road, 0, list);
    ASSERT_GE(byList, 0) << lastMsg();
    int *ids = nullptr;
    double *in = nullptr, *out = nullptr;
    ASSERT_EQ(RoadDrvPathGetPathList(road, RoadRouteGetDrvPathObjId(road, byList), &ids, &in, &out), 3);
    EXPECT_EQ(std::vector<int>(ids, ids + 3), (std::vector<int>{s, cp, e}));
    free(ids), free(in), free(out);
    EXPECT_NEAR(RoadRouteObjGetLength(road, byList), 50 + ref + 50, 1e-9);
    RoadDeleteRoute(road, byList);

    // Set to run straight on into the northern link: its own line is the straight 20 m across,
    // the same as the junction link's.
    tRoadConPath on = rec;
    on.endPathObjId = lanePath(lN, 1);
    ASSERT_EQ(RoadSetConPath(road, cp, &on), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(path(cp)->length, 20, 1e-6);
    EXPECT_NEAR(path(cp)->lengthRef, juncLinkLength(juncLink(cS, cN)), 1e-9);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, cp, &path(on.endPathObjId)->inList, nullptr), 1);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, cp, &path(e)->inList, nullptr), 0);
    ASSERT_EQ(roadPathS2XY(road, cp, 10, 0, xy, dir, nullptr, nullptr), 0);
    EXPECT_NEAR(xy[0], 1.75, 1e-6);
    EXPECT_NEAR(xy[1], 0, 1e-6);
    // The route over it no longer goes on into the eastern link: it ends with the path.
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 20, 1e-6);

    // Paths that do not meet the junction are refused; deleting the path takes its own line
    // with it.
    tRoadConPath bad = rec;
    bad.startPathObjId = lanePath(lSide, 1);
    EXPECT_EQ(RoadAddConPath(road, C, &bad), -1);
    EXPECT_NE(lastMsg().find("invalid start"), std::string::npos) << lastMsg();
    RoadDeleteObject(road, cp);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(path(cp), nullptr);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50, 1e-9);
    int *routes = nullptr;
    const int n = RoadRouteGetRouteObjIds(road, &routes);
    EXPECT_EQ(n, 1); // nothing followed the path, so no second route
    for (int i = 0; i < n; i++) RoadDeleteRoute(road, routes[i]);
    free(routes);
    EXPECT_EQ(RoadGetObjectCount(road), before);
}

// Matched from waypoint links: from the southern link to the side link, over the crossing and
// left at the T, the way the paths above take, with the same length; and from the side link
// into the northern link inside it.
TEST_F(RoadRouteNetworkTest, AMatchedRouteCrossesTheCrossingAndTurnsAtTheT)
{
    const tRoadWaypoint wps[2] = {{lS, 0}, {lSide, 0}};
    const tRoadWaypointList l{2, wps};
    const int r = RoadAddRouteByLinks(road, &l, 1, 1, -1, -1);
    ASSERT_GE(r, 0) << lastMsg();
    tRoadRouteLink *links = nullptr;
    const int n = RoadRouteObjGetLinkList(road, r, &links);
    std::vector<std::pair<int, int>> seq;
    for (int i = 0; i < n; i++) seq.push_back({links[i].linkInfo.LinkId, links[i].direction});
    free(links);
    EXPECT_EQ(seq, (std::vector<std::pair<int, int>>{{lS, 1}, {lN, 1}, {lSide, 0}}));
    const double turn = juncLinkLength(juncLink(tSouth, tSide));
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 20 + 40 + turn + 50, 1e-6);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 2);

    // From the side link into the northern link inside it, right at the T: the link is entered
    // where the junction ends, at s 60.
    const tRoadWaypoint in[2] = {{lSide, 0}, {lN, ROAD_WP_NOT_AGAINST}};
    const tRoadWaypointList l2{2, in};
    const int r2 = RoadAddRouteByLinks(road, &l2, 1, 1, -1, -1);
    ASSERT_GE(r2, 0) << lastMsg();
    const double right = juncLinkLength(juncLink(tSide, tNorth));
    EXPECT_NEAR(RoadRouteObjGetLength(road, r2), 50 + right + 40, 1e-6);
    ASSERT_EQ(RoadRouteObjGetLinkList(road, r2, &links), 2);
    EXPECT_EQ(links[1].linkInfo.LinkId, lN);
    EXPECT_NEAR(links[1].sStart, -60, 1e-6);
    free(links);
}

// The junction's check of its connector paths: one that lost its start reference and one that
// lost its end reference go, each with its warning (code 0); the one with both stays.
TEST_F(RoadRouteNetworkTest, TheJunctionCheckDeletesConnectorPathsWithoutAReference)
{
    struct tCase {
        const char *what;
        int from, to; // lane-path owners joined (right lanes)
        bool dropStart, dropEnd;
        const char *warning; // nullptr: the path stays
    } cases[] = {
        {"south to east without its start", lS, lE, true, false, "start"},
        {"west to north without its end", lW, lN, false, true, "end"},
        {"west to east with both", lW, lE, false, false, nullptr},
    };
    int ids[3];
    for (int i = 0; i < 3; i++) {
        tRoadConPath rec{0, 0, 1.0, -1, -1, -1, -1, 1, 0, lanePath(cases[i].from, 1), lanePath(cases[i].to, 1), 0};
        ids[i] = RoadAddConPath(road, C, &rec);
        ASSERT_GE(ids[i], 0) << lastMsg();
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    for (int i = 0; i < 3; i++) {
        tRoadConPathPriv *c = roadConPathOf(road, ids[i]);
        ASSERT_NE(c, nullptr) << cases[i].what;
        if (cases[i].dropStart) c->startPathObjId = -1;
        if (cases[i].dropEnd) c->endPathObjId = -1;
    }
    tRoadJunctionPriv *J = roadJunctionOf(road, C);
    const int before = road->nMsg, nBefore = J->nConPaths;
    roadJunctionCheckConPaths(road, J);
    int k = before;
    for (int i = 0; i < 3; i++) {
        const tCase &c = cases[i];
        EXPECT_EQ(roadConPathOf(road, ids[i]) != nullptr, c.warning == nullptr) << c.what;
        if (!c.warning) continue;
        ASSERT_LT(k, road->nMsg) << c.what;
        EXPECT_EQ(std::string(road->Msg[k].Text), "junction " + std::to_string(C) + " - connector path " +
                                                      std::to_string(ids[i]) + " deleted due to missing " +
                                                      c.warning + " reference")
            << c.what;
        EXPECT_EQ(road->Msg[k].Type, ROAD_MSG_WARNING) << c.what;
        EXPECT_EQ(road->Msg[k].Code, 0) << c.what;
        k++;
    }
    EXPECT_EQ(road->nMsg, k);
    EXPECT_EQ(J->nConPaths, nBefore - 2);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(roadObjIdIsValid(road, ids[2]), 1);
}

// A junction connector path goes with the paths it joins: deleting the southern link deletes
// the turn and its own line; one left standing goes with the road.
TEST_F(RoadRouteNetworkTest, AJunctionConnectorPathGoesWithItsStartPath)
{
    tRoadConPath turn{0, 0, 1.0, -1, -1, -1, -1, 1, 0, lanePath(lS, 1), lanePath(lE, 1), 0};
    tRoadConPath left{0, 0, 1.0, -1, -1, -1, -1, 1, 0, lanePath(lW, 1), lanePath(lN, 1), 0};
    const int cp = RoadAddConPath(road, C, &turn), kept = RoadAddConPath(road, C, &left);
    ASSERT_GE(cp, 0) << lastMsg();
    ASSERT_GE(kept, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadRefLinePriv *own = roadPathGetRefLine(road, cp, 1, nullptr);
    ASSERT_NE(own, nullptr);
    const int ownId = own->id;
    EXPECT_EQ(RoadGetObjectType(road, ownId), ROAD_OT_REFLINE);
    RoadDeleteObject(road, lS);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(path(cp), nullptr);
    EXPECT_NE(RoadGetObjectType(road, ownId), ROAD_OT_REFLINE);
    ASSERT_NE(path(kept), nullptr);
    EXPECT_GT(path(kept)->length, 10 * std::sqrt(2.0));
}

} // namespace

namespace {

// The network through its road file: the junction links of both junctions (with their lane
// sections and paths) and the Virtual T read back from what the writer makes of them, and from
// then on the same bytes.
TEST_F(RoadRouteNetworkTest, ReadsBackFromItsRoadFile)
{
    const int s = lanePath(lS, 1), e = lanePath(lE, 1);
    tRoadConPath rec{0, 0, 1.0, -1, -1, -1, -1, 1, 0, s, e, 7};
    const int cp = RoadAddConPath(road, C, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    auto text = [](tRoadInst *r) {
        tInfo *inf = InfoNew();
        EXPECT_EQ(RoadWriteInf(r, inf, nullptr), 0);
        int n = 0;
        char *t = InfoWriteMem(inf, &n);
        std::string out(t ? t : "", size_t(n));
        free(t);
        InfoDelete(inf);
        return out;
    };
    auto read = [](const std::string &t) {
        tRoadInst *r = RoadNew();
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, inf, t.c_str(), int(t.size()));
        EXPECT_EQ(RoadReadInf(r, inf), 0);
        InfoDelete(inf);
        return r;
    };
    const std::string a = text(road);
    tRoadInst *r1 = read(a);
    const std::string b = text(r1);
    tRoadInst *r2 = read(b);
    EXPECT_EQ(text(r2), b);
    for (tRoadInst *r : {r1, r2}) {
        int *ids = nullptr;
        EXPECT_EQ(RoadGetJunctionLinkObjIds(r, C, &ids), RoadGetJunctionLinkObjIds(road, C, nullptr));
        free(ids);
        EXPECT_EQ(RoadGetObjectType(r, cp), ROAD_OT_CONPATH);
        EXPECT_EQ(RoadJunctionGetType(r, T), RJT_Virtual);
        const tRoadPath *p = RoadGetRoadPathByObjId(r, cp);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->length, path(cp)->length, 1e-9);
    }
    RoadDelete(r1);
    RoadDelete(r2);
}

} // namespace

namespace {

// Widths given to a connector path straight over the crossing (20 m from the southern lane into
// the northern one, 3 m at its start and 2 m at its end): a linear node of 4 m at 2 m from the
// start and a constant node of 5 m at 1 m from the end. Between them the width runs straight
// from 4 to 5 m, after the second it stays 5 m.
class RoadConPathWidthTest : public RoadRouteNetworkTest {
  protected:
    int cp = -1, a = -1, b = -1;
    void SetUp() override
    {
        RoadRouteNetworkTest::SetUp();
        tRoadConPath rec{0, 0, 1.0, 3, 2, -1, -1, 1, 0, lanePath(lS, 1), lanePath(lN, 1), 0};
        cp = RoadAddConPath(road, C, &rec);
        ASSERT_GE(cp, 0) << lastMsg();
        tRoadNode1D lin{2, 4, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, 0, RNI_Linear};
        tRoadNode1D con{1, 5, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, 1, RNI_Constant};
        a = RoadAddNode1D(road, cp, &lin);
        b = RoadAddNode1D(road, cp, &con);
        ASSERT_GE(a, 0) << lastMsg();
        ASSERT_GE(b, 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    // The widths at the start, on the linear node, half way between the nodes and behind the
    // constant one, on a path of length L.
    static void expectWidths(tRoadInst *r, int id, double L)
    {
        const double mid = (2 + (L - 1)) / 2;
        EXPECT_NEAR(roadPathGetWidth(r, id, 0, 0), 3, 1e-9);
        EXPECT_NEAR(roadPathGetWidth(r, id, 2, 0), 4, 1e-9);
        EXPECT_NEAR(roadPathGetWidth(r, id, mid, 0), 4.5, 1e-9);
        EXPECT_NEAR(roadPathGetWidth(r, id, L - 0.5, 0), 5, 1e-9);
    }
};

TEST_F(RoadConPathWidthTest, GivenWidthsShapeThePathAndKeepTheirPlaceWhenItChanges)
{
    ASSERT_NEAR(path(cp)->length, 20, 1e-6);
    expectWidths(road, cp, path(cp)->length);
    EXPECT_EQ(RoadGetObjectType(road, a), ROAD_OT_NODE1D);
    tRoadNode1D got{};
    ASSERT_EQ(RoadGetNode1D(road, b, &got), 0);
    EXPECT_EQ(got.lonRef, 1);
    EXPECT_NEAR(got.s, 1, 1e-12);
    // Turned right into the eastern lane, the path is shorter: the second node moves with its end.
    tRoadConPath turn{};
    ASSERT_EQ(RoadGetConPath(road, cp, &turn), 0);
    turn.endPathObjId = lanePath(lE, 1);
    ASSERT_EQ(RoadSetConPath(road, cp, &turn), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const double L = path(cp)->length;
    ASSERT_LT(L, 19);
    expectWidths(road, cp, L);
    EXPECT_NEAR(roadPathGetWidth(road, cp, L, 0) , 5, 1e-9);
    // A node deleted: the piece from the linear node runs on to the end width of 2 m.
    ASSERT_EQ(RoadDeleteNode1D(road, b), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(roadPathGetWidth(road, cp, (2 + L) / 2, 0), 3, 1e-9);
    EXPECT_EQ(RoadGetObjectType(road, b), -1);
}

TEST_F(RoadConPathWidthTest, WidthRowsReadAndWriteBackByteForByte)
{
    const std::string first = writeText(road);
    const std::string rows = "ConPath.0.Width:\r\n\t" + std::to_string(a) + " -1 2 0 1 4 -999 -999 -999\r\n\t" +
                             std::to_string(b) + " -1 1 1 2 5 -999 -999 -999\r\n";
    ASSERT_NE(first.find(rows), std::string::npos) << first;
    int rc = -1;
    tRoadInst *r1 = readText(first, &rc);
    EXPECT_EQ(rc, 0) << allMessages(r1);
    const std::string second = writeText(r1);
    EXPECT_NE(second.find(rows), std::string::npos) << second;
    tRoadInst *r2 = readText(second, &rc);
    EXPECT_EQ(writeText(r2), second);
    for (tRoadInst *r : {r1, r2}) {
        EXPECT_EQ(RoadGetObjectType(r, a), ROAD_OT_NODE1D);
        EXPECT_EQ(RoadGetObjectType(r, b), ROAD_OT_NODE1D);
        ASSERT_NE(RoadGetRoadPathByObjId(r, cp), nullptr);
        expectWidths(r, cp, RoadGetRoadPathByObjId(r, cp)->length);
    }
    RoadDelete(r1);
    RoadDelete(r2);
}

// Each bad width row is refused with its message, through the API and in a file.
TEST_F(RoadConPathWidthTest, BadWidthsAreRefusedWithTheirMessage)
{
    const struct {
        tRoadNode1D node;
        const char *msg;
    } bad[] = {
        {{3, 4, 0, 0, 0, 2, RNI_Linear}, "invalid longitudinal reference '2'"},
        {{3, -0.5, 0.1, 0, 0, 0, RNI_Linear}, "negative width (-0.5 0.1) is not allowed"},
        {{3, -0.5, 1, 2, 3, 0, RNI_Cubic}, "negative width (-0.5 1 2 3) is not allowed"},
        {{25, 4, 0, 0, 0, 0, RNI_Linear}, "-  s=25 not in path range [0 20]"},
        {{4, 4, 0, 0, 0, 1, RNI_Linear}, nullptr},
    };
    for (const auto &c : bad) {
        tRoadNode1D n = c.node;
        const int got = RoadAddNode1D(road, cp, &n);
        if (!c.msg) { // 4 m from the end: from there the width runs straight from 4 to 5 m
            EXPECT_GE(got, 0) << lastMsg();
            ASSERT_EQ(update(), 0) << lastMsg();
            EXPECT_NEAR(roadPathGetWidth(road, cp, 17.5, 0), 4.5, 1e-9);
            continue;
        }
        EXPECT_EQ(got, -1) << c.msg;
        EXPECT_NE(lastMsg().find(c.msg), std::string::npos) << lastMsg();
        EXPECT_NE(lastMsg().find("Adding path width"), std::string::npos) << lastMsg();
    }
    // In a file: the bad rows are refused with the same messages, the good ones read.
    std::string text = writeText(road);
    const std::string table = "ConPath.0.Width:\r\n";
    const size_t at = text.find(table);
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + table.size(), "\t900 -1 3 2 1 6 -999 -999 -999\r\n\t901 -1 3 0 1 -0.5 0.1 -999 -999\r\n");
    int rc = -1;
    tRoadInst *r = readText(text, &rc);
    const std::string msgs = allMessages(r);
    EXPECT_NE(msgs.find("Adding path width (object " + std::to_string(cp) + ") - invalid longitudinal reference '2'"),
              std::string::npos) << msgs;
    EXPECT_NE(msgs.find("negative width (-0.5 0.1) is not allowed"), std::string::npos) << msgs;
    EXPECT_NE(msgs.find("row 1 of table 'ConPath.0.Width' ignored"), std::string::npos) << msgs;
    // At 3 m the width is still the 4 m between the two linear nodes of 4 m at 2 m and at 16 m.
    EXPECT_EQ(RoadGetObjectType(r, a), ROAD_OT_NODE1D);
    ASSERT_NE(RoadGetRoadPathByObjId(r, cp), nullptr);
    EXPECT_NEAR(roadPathGetWidth(r, cp, 3, 0), 4, 1e-9);
    RoadDelete(r);
}

} // namespace
