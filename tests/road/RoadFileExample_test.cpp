// The example project's road file, examples/Project/Data/Road/Ring, and the road it is written
// from: a ring of four links of straights and clothoid-arc-clothoid corners, hilly and banked,
// with three lanes, leaving and joining a Standard crossing with two stub links, a Virtual T on
// the ring's far straight and a lane change. The file is what the writer makes of that road
// (run with VTX_WRITE_EXAMPLES=1 to write it anew), and it reads back to the road's surface.
#include "infofile/Info.h"
#include "road/RoadCopy.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadRoute.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "tests/common/RoadOval_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char ExampleFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";
const char StraightFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Straight";

class RoadFileExampleTest : public RoadJuncTest {
  protected:
    int ring[4] = {-1, -1, -1, -1};
    int cross = -1, north = -1, south = -1, virt = -1, side = -1, lc = -1;
    int joint[3] = {-1, -1, -1}, overCross = -1, throughT = -1, route = -1;
    std::vector<int> throughTPaths; // the route's paths, but through the T's junction link

    static constexpr double Straight = 150, Radius = 80;
    // A ring link from (x, y) at heading h [deg]: a straight of length len, then a left corner of
    // 90 degrees (clothoid, arc of 60 degrees, clothoid); 2 lanes right, 1 left. Its end in
    // x, y, h.
    int ringLink(double &x, double &y, double &h, double len)
    {
        tRoadLink rec{{x, y, 0}, {x, y, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        for (tRoadSegment s :
             {segmentOf(RST_Straight, len), segmentOf(RST_ClothLeft, 1e5, Radius, 15),
              segmentOf(RST_TurnLeft, Radius, 60), segmentOf(RST_ClothLeft, Radius, 1e5, 15)})
            EXPECT_GE(RoadAddSegment(road, id, &s, -1), 0) << lastMsg();
        section(id, 0, {3.5}, {3.5, 3.25});
        EXPECT_EQ(update(), 0) << lastMsg();
        const tRoadRefLinePriv *line = roadLinkOf(road, id)->lt->refLine;
        x = line->end[0], y = line->end[1];
        h = std::atan2(line->endDir[1], line->endDir[0]) * 180 / M_PI;
        return id;
    }
    void build()
    {
        // The crossing at the origin: the ring leaves through the east arm and comes back
        // through the west arm; stubs to the north and the south.
        double x = 10, y = 0, h = 0;
        // The far straight is 20 m longer: the ring's four corners then close it onto the west
        // arm, 20 m west of where it left.
        for (int k = 0; k < 4; k++) ring[k] = ringLink(x, y, h, k == 2 ? Straight + 20 : Straight);
        north = link(0, 10, 0, 60, {3.5}, {3.5});
        south = link(0, -60, 0, -10, {3.5}, {3.5});
        // Hills on the ring, level with the crossing where they meet it; the corners banked
        // inwards by the cross slope (z = elevation + slope·t, t to the left): down to -4 % in
        // these left corners and back to 0 at the links' ends. (The camber is the t² term: 0.04
        // there would raise both borders, the right one by 1.8 m.)
        for (int k = 0; k < 4; k++) {
            const double len = roadLinkOf(road, ring[k])->lt->refLine->length;
            setProfile(ring[k], ROAD_OT_ELEVATION,
                       {lin(0, k == 0 ? 0 : 2.0 * k), lin(len, k == 3 ? 0 : 2.0 * (k + 1))});
            setProfile(ring[k], ROAD_OT_SLOPE,
                       {lin(0, 0), lin(Straight, 0), lin(len - 20, -0.04), lin(0, 0, RLR_Node1)});
        }
        cross = junction(RJT_Simple, 0, 0);
        const int aW = arm(cross), aE = arm(cross), aS = arm(cross), aN = arm(cross);
        connect(aW, ring[3], 1);
        connect(aE, ring[0], 0);
        connect(aS, south, 1);
        connect(aN, north, 0);
        // The Virtual T halfway along the far straight, its side link leaving to the outside
        // (the right of the ring, which runs west there).
        const tRoadRefLinePriv *far = roadLinkOf(road, ring[2])->lt->refLine;
        const double sMid = 85, dx = far->startDir[0], dy = far->startDir[1];
        // The side link starts 16 m to the right of the far straight's line, 8 m beyond its border.
        const double cx = far->start[0] + sMid * dx, cy = far->start[1] + sMid * dy;
        const double px = cx + 16 * dy, py = cy - 16 * dx;
        const double hs = std::atan2(-dx, dy) * 180 / M_PI;
        tRoadLink sideRec{{px, py, 4}, {px, py, 4}, hs, hs, 1.0, ROAD_SPEED_COUNTRY};
        side = RoadAddLink(road, &sideRec);
        tRoadSegment st = segmentOf(RST_Straight, 60);
        ASSERT_GE(RoadAddSegment(road, side, &st, -1), 0) << lastMsg();
        section(side, 0, {3.5}, {3.5});
        setProfile(side, ROAD_OT_ELEVATION, {lin(0, 4), lin(0, 4, RLR_Node1)});
        virt = junction(RJT_Virtual, cx, cy);
        ASSERT_GE(virt, 0) << lastMsg();
        const int v0 = arm(virt, sMid - 15), v1 = arm(virt, sMid + 15), v2 = arm(virt, 0, 2);
        connect(v0, ring[2], -1);
        connect(v1, ring[2], -1);
        connect(v2, side, 0);
        for (int l : {ring[0], ring[1], ring[2], ring[3], north, south, side})
            for (const tRoadLaneSectionPriv *p = roadLinkOf(road, l)->lt->first; p; p = p->next)
                for (int s = 0; s < 2; s++)
                    roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, s);
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(roadJunctionIsInvalid(road, junc(virt), 0), 0) << lastMsg();
        ASSERT_EQ(roadJunctionIsInvalid(road, junc(cross), 0), 0) << lastMsg();
        // A lane change on the first straight, from the right lane to the inner one.
        const tRoadLaneSectionPriv *first = roadLinkOf(road, ring[0])->lt->first;
        tRoadConPath cp{40,
                        100,
                        1,
                        -1,
                        -1,
                        -1,
                        -1,
                        0,
                        0,
                        first->lanes[1][1]->lanePathId,
                        first->lanes[1][0]->lanePathId,
                        0};
        lc = RoadAddConPath(road, ring[0], &cp);
        ASSERT_GE(lc, 0) << lastMsg();
        // The ring's links joined end to end by Direct junctions whose arms leave the links'
        // heights as their profiles give them, and junction links straight over the crossing
        // and through the T, so that the ring can be driven round.
        for (int k = 0; k < 3; k++) {
            const tRoadRefLinePriv *l = roadLinkOf(road, ring[k])->lt->refLine;
            double hm[7] = {std::atan2(l->endDir[1], l->endDir[0]) * 180 / M_PI, 2.0 * (k + 1),
                            ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
            joint[k] = junction(RJT_Direct, l->end[0], l->end[1], hm);
            ASSERT_GE(joint[k], 0) << lastMsg();
            connect(arm(joint[k], 0, 0, ROAD_ARM_DIRECTFREE), ring[k], 1);
            connect(arm(joint[k], 0, 0, ROAD_ARM_DIRECTFREE), ring[k + 1], 0);
        }
        const tRoadJunctionLink over{aW, aE, 0, 0}, through{v0, v1, 0, 0};
        overCross = RoadAddJunctionLink(road, cross, &over);
        throughT = RoadAddJunctionLink(road, virt, &through);
        ASSERT_GE(overCross, 0) << lastMsg();
        ASSERT_GE(throughT, 0) << lastMsg();
        int jlSection[2];
        for (int k = 0; k < 2; k++) {
            const int ls = jlSection[k] = section(k ? throughT : overCross, 0, {3.5}, {3.5, 3.25});
            for (int s = 0; s < 2; s++) roadLaneSectionEnsureOuterLaneIsRoadSide(road, ls, s);
        }
        ASSERT_EQ(update(), 0) << lastMsg();
        // The route round the ring on its inner right lane: from the crossing along the four
        // links (straight on past the T on the third) and over the crossing.
        const auto lane = [&](int ls) { return lanePathOfLS(ls, ROAD_SIDE_RIGHT, 0); };
        const auto linkLane = [&](int l) { return lane(RoadGetLinkLSObjId(road, l, 0)); };
        const std::vector<int> paths = {linkLane(ring[0]), linkLane(ring[1]), linkLane(ring[2]),
                                        linkLane(ring[3]), lane(jlSection[0])};
        throughTPaths = {paths[0], paths[1], paths[2], lane(jlSection[1]), paths[2], paths[3], paths[4]};
        route = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, route);
        for (int p : paths) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << p;
        ASSERT_EQ(RoadRouteObjSetName(road, route, "Ring"), 0);
        ASSERT_EQ(RoadRouteFinish(road, route), 0) << lastMsg();
        addMarkers();
        const char *desc[] = {"Example road: a ring of four links with clothoid corners, hills and",
                              "banked curves, three lanes, a Standard crossing and a Virtual T;",
                              "the route Ring runs round it on the inner right lane.",
                              nullptr};
        road->Description = roadStrListDup(desc);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    // Markers on the route Ring for the maneuvers of a lap test run, all for travel along the
    // links (route s = the lengths of the ring links before + link s; a ring link is 317.485 m,
    // the far one 337.485 m, the route 1309.939 m):
    //   route s   20.000  ring[0] s 20   DrivManTrigger 1 1: reset the trigger point (flags 1, id 1)
    //   route s   60.000  ring[0] s 60   DrivManCmd 'Log "Ring: command marker passed"': a log line
    //   route s  337.485  ring[1] s 20   EnvWind 10 m/s at 90 deg: wind from the side ...
    //   route s  437.485  ring[1] s 120  EnvWind 0: ... ends, 100 m on along the straight
    //   route s  674.969  ring[2] s 40   DrivManTrigger 2 2: take the trigger point (flags 2, id 2)
    //   route s 1072.454  ring[3] s 100  DrivManJump "Lap2": the maneuver jumps to its step "Lap2"
    // and, added after these, one stop for the driver model's test run:
    //   route s  734.969  ring[2] s 100  DrvStop, stop kind 0, 3 s: stand there for 3 s
    struct tExampleMarker {
        int ring;      // index of the ring link
        double s;      // on the link [m]
        int type;
        double speed;  // wind [m/s]
        int flags, id; // trigger
        const char *text;
    };
    static constexpr tExampleMarker Markers[] = {
        {0, 20, 422, 0, 1, 1, nullptr},
        {0, 60, 420, 0, 0, 0, "Log \"Ring: command marker passed\""},
        {1, 20, 440, 10, 0, 0, nullptr},
        {1, 120, 440, 0, 0, 0, nullptr},
        {2, 40, 422, 0, 2, 2, nullptr},
        {3, 100, 421, 0, 0, 0, "Lap2"}};
    void addMarkers()
    {
        for (const tExampleMarker &e : Markers) {
            tRoadMarker m{};
            switch (e.type) {
            case 422:
                // The trigger type's "ii" block holds trigger2 first: the flags, then the id.
                m.DrivManTrigger = tRoadMarkerDrivManTrigger{e.s, RLR_Node0, 1, e.id, e.flags, nullptr};
                break;
            case 440:
                m.EnvWind = tRoadMarkerEnvWind{e.s, e.s, RLR_Node0, RLR_Node0, 1, e.speed, 90, const_cast<char *>("ms"), nullptr};
                break;
            default:
                m.DrivManCmd = tRoadMarkerDrivManCmd{e.s, RLR_Node0, 1, const_cast<char *>(e.text), nullptr};
                break;
            }
            ASSERT_GE(RoadAddMarker(road, ring[e.ring], e.type, &m), 0) << lastMsg();
        }
        tRoadMarker stop{};
        stop.DrvStop = tRoadMarkerDrvStop{StopS, 0, RLR_Node0, 0, 1, 0, -1, StopTime, nullptr};
        ASSERT_GE(RoadAddMarker(road, ring[2], ROAD_OT_MARKER_DRVSTOP, &stop), 0) << lastMsg();
    }
    static constexpr double StopS = 100, StopTime = 3; // the stop on ring[2]: s [m], time [s]
    // The file is what the writer makes of the road (written anew under VTX_WRITE_EXAMPLES).
    void expectFileIsWritten(const char *name)
    {
        int rc = 0;
        const std::string written = writeText(road, &rc);
        ASSERT_EQ(rc, 0) << lastMsg();
        if (getenv("VTX_WRITE_EXAMPLES")) {
            std::ofstream(name, std::ios::binary) << written;
            GTEST_SKIP() << "written " << name;
        }
        std::ifstream in(name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::stringstream file;
        file << in.rdbuf();
        EXPECT_EQ(file.str(), written);
    }
};

TEST_F(RoadFileExampleTest, TheExampleFileIsWhatTheWriterMakesOfTheRoad)
{
    build();
    // The ring closes onto the crossing's west arm.
    const tRoadRefLinePriv *last = roadLinkOf(road, ring[3])->lt->refLine;
    EXPECT_NEAR(last->end[0], -10, 1e-6);
    EXPECT_NEAR(last->end[1], 0, 1e-6);
    expectFileIsWritten(ExampleFile);
}

TEST_F(RoadFileExampleTest, TheExampleFileReadsBackToTheSurfaceOfTheRoad)
{
    build();
    tRoadInst *r = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(r, ExampleFile), 0);
    // Read without a warning, both junctions valid.
    tRoadMsgList list{};
    EXPECT_EQ(RoadGetMessageList(r, ROAD_MSG_ERROR | ROAD_MSG_WARNING, &list), 0)
        << (list.nMsg ? list.Msg[0].Text : "");
    RoadDeleteMessageList(r, &list);
    EXPECT_EQ(roadJunctionIsInvalid(r, roadJunctionOf(r, virt), 0), 0);
    EXPECT_EQ(roadJunctionIsInvalid(r, roadJunctionOf(r, cross), 0), 0);
    EXPECT_EQ(RoadGetLinkCount(r), 7);
    EXPECT_EQ(RoadJunctionGetType(r, cross), RJT_Simple);
    EXPECT_EQ(RoadJunctionGetType(r, virt), RJT_Virtual);
    EXPECT_EQ(RoadGetObjectType(r, lc), ROAD_OT_CONPATH);
    ASSERT_NE(r->Description, nullptr);
    EXPECT_STREQ(r->Description[0], road->Description[0]);
    for (int l : {ring[0], ring[1], ring[2], ring[3], north, south, side}) {
        const tRoadLinkRec *a = roadLinkOf(road, l), *b = roadLinkOf(r, l);
        ASSERT_NE(b, nullptr) << l;
        const double len = a->lt->refLine->length;
        EXPECT_NEAR(b->lt->refLine->length, len, 1e-9);
        for (double f : {0.1, 0.5, 0.9})
            for (double t : {-5.0, 0.0, 3.0}) {
                double za = NAN, zb = NAN;
                ASSERT_EQ(roadLinkCalcZ(a, f * len, t, &za, nullptr, nullptr), 0);
                ASSERT_EQ(roadLinkCalcZ(b, f * len, t, &zb, nullptr, nullptr), 0);
                EXPECT_NEAR(zb, za, 1e-9) << l << " " << f << " " << t;
            }
    }
    // The route round the ring: the four links and 20 m over the crossing, closed on itself.
    double L = 20;
    for (int k = 0; k < 4; k++) L += roadLinkOf(r, ring[k])->lt->refLine->length;
    EXPECT_STREQ(RoadRouteGetNameByObjId(r, route), "Ring");
    EXPECT_NEAR(RoadRouteObjGetLength(r, route), L, 1e-3);
    double loopStart = -1, loopLength = -1;
    EXPECT_EQ(RoadRouteObjClosed(r, route, &loopStart, &loopLength), 1);
    EXPECT_NEAR(loopStart, 0, 1e-9);
    EXPECT_NEAR(loopLength, RoadRouteObjGetLength(r, route), 1e-9);
    EXPECT_EQ(RoadRouteObjGetJuncCount(r, route), 4);
    // The markers on the route, in route order at the route s of the table above (the lengths of
    // the ring links before them plus their s on the link), with their parameters.
    {
        tRoadMarkerInfo *all = nullptr;
        const int mask = 1 << ROAD_MARKER_ENVWIND | 1 << ROAD_MARKER_DRIVMANTRIGGER |
                         1 << ROAD_MARKER_DRIVMANCMD | 1 << ROAD_MARKER_DRIVMANJUMP;
        const int n = RoadGetAllMarkerByObjId(r, route, mask, &all);
        ASSERT_EQ(n, 6);
        // The straight, two clothoids of 15 degrees from a radius of 1e5 m to 80 m (a length of
        // 2 x angle / (1/80 + 1/1e5) each) and 60 degrees of arc.
        const double cloth = 2 * (15 * M_PI / 180) / (1 / Radius + 1 / 1e5);
        const double len0 = Straight + 2 * cloth + Radius * M_PI / 3;
        EXPECT_NEAR(roadLinkOf(r, ring[0])->lt->refLine->length, len0, 1e-3);
        const double routeS[] = {20, 60, len0 + 20, len0 + 120, 2 * len0 + 40, 3 * len0 + 20 + 100};
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            const tExampleMarker &e = Markers[i];
            EXPECT_NEAR(all[i].s, routeS[i], 1e-3);
            EXPECT_EQ(all[i].dirValidity, 1);
            const auto *p = static_cast<const char *>(all[i].params);
            if (e.type == 422) {
                EXPECT_EQ(all[i].typeIndex, ROAD_MARKER_DRIVMANTRIGGER);
                EXPECT_EQ(reinterpret_cast<const int *>(p)[0], e.flags);
                EXPECT_EQ(reinterpret_cast<const int *>(p)[1], e.id);
            } else if (e.type == 440) {
                EXPECT_EQ(all[i].typeIndex, ROAD_MARKER_ENVWIND);
                EXPECT_EQ(all[i].active, e.speed > 0 ? 1 : 0);
            } else {
                EXPECT_EQ(all[i].typeIndex, e.type == 420 ? ROAD_MARKER_DRIVMANCMD : ROAD_MARKER_DRIVMANJUMP);
                EXPECT_STREQ(*reinterpret_cast<const char *const *>(p), e.text);
            }
        }
        free(all);
        // The one stop of the route, on the straight of the third ring link, for 3 s.
        tRoadDrvStopList stops{};
        ASSERT_EQ(RoadRouteGetAllDrvStops(r, route, 0xFF, &stops), 1);
        EXPECT_NEAR(stops.stops[0].dist, 2 * len0 + StopS, 1e-3);
        EXPECT_EQ(stops.stops[0].ctrlObjId, -1);
        ASSERT_EQ(RoadGetAllMarkerByObjId(r, route, 1 << ROAD_MARKER_DRVSTOP, &all), 1);
        EXPECT_EQ(all[0].objId, stops.stops[0].markerObjId);
        // its "d" block: the time to stand
        EXPECT_DOUBLE_EQ(*static_cast<const double *>(all[0].params), StopTime);
        free(all);
        free(stops.stops);
        // The wind on the lane of the second ring link: 10 m/s at pi/2 between its s 20 and 120
        // (a straight: lane s and link s agree), none before and after.
        const int lane1 = lanePathOfLS(RoadGetLinkLSObjId(r, ring[1], 0), ROAD_SIDE_RIGHT, 0);
        for (const auto &[s, speed] : {std::pair{10.0, 0.0}, std::pair{21.0, 10.0},
                                       std::pair{119.0, 10.0}, std::pair{130.0, 0.0}}) {
            double w[3] = {NAN, NAN, NAN};
            ASSERT_EQ(RoadPathGetWind(r, lane1, s, w), 0) << s;
            EXPECT_NEAR(w[0], speed, 1e-12) << s;
            if (speed > 0) {
                EXPECT_NEAR(w[1], M_PI / 2, 1e-12) << s;
            }
        }
    }
    // By hand: the second ring link climbs linearly from 2 to 4 m; on its straight (no camber)
    // the height across is that of the centre line.
    const double len1 = roadLinkOf(r, ring[1])->lt->refLine->length;
    double z = NAN;
    ASSERT_EQ(roadLinkCalcZ(roadLinkOf(r, ring[1]), 50, 3, &z, nullptr, nullptr), 0);
    EXPECT_NEAR(z, 2 + 2 * 50 / len1, 1e-6);
    RoadDelete(r);
}

// A route round the ring that passes the T on its junction link, which runs over the far
// straight: every point of it, on the lanes on either side of the line, found again from its
// x/y by a handle driving the route, with the route s, t and height it was placed at.
TEST_F(RoadFileExampleTest, ARouteThroughTheTsJunctionLinkIsFoundAllAlongIt)
{
    build();
    const int r = RoadAddRoute(road);
    const int dp = RoadRouteAddDrvPath(road, r);
    for (int p : throughTPaths) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << p;
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    // The same length as the ring's route: the junction link is as long as the stretch it spans.
    const double L = RoadRouteObjGetLength(road, r);
    EXPECT_NEAR(L, RoadRouteObjGetLength(road, route), 1e-6);
    tRoadEvalHdl place = RoadNewRoadEval(road, 1, 0x800, nullptr), drive = RoadNewRoadEval(road, 1, 0x800, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(place, r, 0), 0);
    ASSERT_EQ(RoadEvalSetRouteByObjId(drive, r, 0), 0);
    for (double t : {-5.0, -1.75, 1.75, 3.0})
        for (double s = 0.5; s < L; s += 0.5) {
            SCOPED_TRACE(testing::Message() << "s " << s << " t " << t);
            const tRoadRouteEvalIn at{s, t, 0, 0, 0};
            tRoadRouteEvalRes a{}, b{};
            ASSERT_EQ(RoadRouteEval(place, nullptr, 0, &at, &a), 0);
            const tRoadRouteEvalIn xy{-1, 0, a.xyz[0], a.xyz[1], a.xyz[2]};
            ASSERT_EQ(RoadRouteEval(drive, nullptr, 1, &xy, &b), 0);
            EXPECT_NEAR(b.s, s, 1e-6);
            EXPECT_NEAR(b.t, t, 1e-6);
            EXPECT_NEAR(b.xyz[2], a.xyz[2], 1e-6);
        }
    RoadDeleteRoadEval(place);
    RoadDeleteRoadEval(drive);
}

// The example project's flat test area, examples/Project/Data/Road/Straight, for the test runs
// that drive on open ground: a straight link of 20 km along the x axis from x = -1000 m, at
// height 0, with one lane of 500 m on each side, so that every manoeuvre from the origin stays
// on it.
class RoadFileStraightTest : public RoadFileExampleTest {
  protected:
    static constexpr double Length = 20000, Start = -1000, Width = 500;
    int lk = -1;
    void buildStraight()
    {
        lk = link(Start, 0, Start + Length, 0, {Width}, {Width});
        for (const tRoadLaneSectionPriv *p = roadLinkOf(road, lk)->lt->first; p; p = p->next)
            for (int s = 0; s < 2; s++) roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, s);
        const char *desc[] = {"Example road: a flat test area, a straight of 20 km along the x axis",
                              "from x = -1000 m with one lane of 500 m on each side.", nullptr};
        road->Description = roadStrListDup(desc);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadFileStraightTest, TheStraightFileIsWhatTheWriterMakesOfTheRoad)
{
    buildStraight();
    expectFileIsWritten(StraightFile);
}

TEST_F(RoadFileStraightTest, TheStraightFileReadsBackToAFlatAreaAroundTheOrigin)
{
    tRoadInst *r = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(r, StraightFile), 0);
    ASSERT_EQ(RoadGetLinkCount(r), 1);
    const tRoadLinkRec *l = roadLinkOf(r, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l->lt->refLine->length, Length, 1e-9);
    // Flat and on the road everywhere within 400 m of the axis, from 900 m behind the origin to
    // 18 km ahead.
    for (double s : {100.0, 1000.0, 19000.0})
        for (double t : {-400.0, 0.0, 400.0}) {
            double z = NAN, xy[2] = {NAN, NAN};
            ASSERT_EQ(roadLinkCalcZ(l, s, t, &z, nullptr, nullptr), 0);
            ASSERT_EQ(roadLinkCalcXY(l, s, t, xy, nullptr), 0);
            EXPECT_EQ(z, 0);
            EXPECT_NEAR(xy[0], Start + s, 1e-9);
            EXPECT_NEAR(xy[1], t, 1e-9);
        }
    double w = 0;
    ASSERT_EQ(roadLaneTopologyGetLaneWidth(r, 0, 1000, -200, &w), 0);
    EXPECT_NEAR(w, Width, 1e-9);
    RoadDelete(r);
}

// The reader hands back a road that is finished for evaluation: its boxes and look-up grid are
// built, so a point query finds the road at once (and nothing beyond its outer lanes).
TEST_F(RoadFileStraightTest, TheStraightFileReadsToARoadThatAnswersPointQueriesAtOnce)
{
    tRoadInst *r = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(r, StraightFile), 0);
    ASSERT_EQ(RoadIsValid(r), 1);
    for (const double x : {Start + 1, 0.0, Start + Length - 1})
        for (const double y : {-Width + 1, 0.0, Width - 1}) {
            const tRoadGeoEvalIn in{x, y, 10, 0, 0};
            tRoadGlobalEvalRes res{};
            ASSERT_EQ(RoadGlobalEval(r, &in, &res), 0) << x << " " << y;
            EXPECT_EQ(res.xyz[2], 0);
            EXPECT_EQ(res.onRoad, 1);
        }
    // Beyond the road-side lanes of 1 m on each side, and before the start.
    for (const auto &[x, y] : {std::pair{0.0, Width + 2}, std::pair{0.0, -Width - 2},
                               std::pair{Start - 5, 0.0}}) {
        const tRoadGeoEvalIn in{x, y, 10, 0, 0};
        tRoadGlobalEvalRes res{};
        EXPECT_EQ(RoadGlobalEval(r, &in, &res), ROAD_ERR_NOT_FOUND) << x << " " << y;
    }
    RoadDelete(r);
}

// The example roads Oval and OvalLong, examples/Project/Data/Road, for the traffic at scale: the
// text their helper makes, and their route a closed loop round the middle of the inner right
// lane, 1.75 m outside the reference line on the half circles.
TEST(RoadFileOvalTest, TheOvalFilesAreTheirHelpersRoadsWithAClosedRouteRound)
{
    const struct {
        const char *file;
        double straight;
        const char *description;
    } ovals[] = {{VTX_SOURCE_DIR "/examples/Project/Data/Road/Oval", 1000, OvalExampleDescription},
                 {VTX_SOURCE_DIR "/examples/Project/Data/Road/OvalLong", 14500, OvalLongExampleDescription}};
    for (const auto &o : ovals) {
        SCOPED_TRACE(o.file);
        std::ifstream in(o.file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), ovalRoadFile(o.straight, 150, o.description));
        tRoadInst *r = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(r, o.file), 0);
        EXPECT_EQ(RoadRouteGetObjIdByName(r, "Oval"), OvalRouteId);
        EXPECT_NEAR(RoadRouteObjGetLength(r, OvalRouteId), ovalRouteLength(o.straight, 150), 1e-6);
        RoadDelete(r);
    }
}

// A lane path's traffic density and car ratio, the last two values of its line, are kept when it
// is read and when the road is copied (both add the path: its initialisation marked them as not
// given once, and the road priorities of the traffic swarm never saw them).
TEST(RoadFileOvalTest, ALanePathKeepsItsTrafficDensityAndCarRatioReadAndCopied)
{
    std::string text = ovalRoadFile(1000, 150, "densities");
    const std::string line = "LanePath.1 = 61 12 2 10 0.1 0.1 -1 -1\n";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, line.size(), "LanePath.1 = 61 12 2 10 0.1 0.1 0.3 0.6\n");
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0);
    tRoadInst *copy = nullptr;
    ASSERT_EQ(RoadCpyRoad(r, &copy), 0);
    for (tRoadInst *road : {r, copy}) {
        EXPECT_NEAR(RoadPathGetTrfDensity(road, 61), 0.3, 1e-12);
        EXPECT_NEAR(RoadPathGetTrfCarRatio(road, 61), 0.6, 1e-12);
        EXPECT_EQ(RoadPathGetTrfDensity(road, 62), -1) << "not given";
        tRoadLanePath rec{};
        ASSERT_EQ(RoadGetLanePath(road, 61, &rec), 0);
        EXPECT_EQ(rec.trfWeight, 10);
        EXPECT_NEAR(rec.trfDensity, 0.3, 1e-12);
    }
    RoadDelete(copy);
    RoadDelete(r);
}

} // namespace
