// The lane-change model on roads the test writes (a straight of 2 km with one lane each way, as
// the overtaking's run test uses): the route's links ahead that the traffic density counts on,
// how far passing on the oncoming lane is possible along the route, and where a lane stops being
// a driving lane.
#include "traffic/Traffic_AutoLaneChange_Internal.h"

#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_LaneChange.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int OncomingLane = 9; // lane id of the written road's left lane
constexpr int OwnPath = 24;                              // the right lane's path

// Link 0 of 2 km along x without junctions: the right lane (17, path 24) in the driving
// direction, the left lane (9, path 16) against it of the given lane type, and a second left
// lane (31, path 38) farther out.
std::string roadText(int oncomingType, bool second)
{
    std::ostringstream r;
    r << "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
         "FileIdent = QORRoad 14.0\nFileCreator = Vantorix tests\nLibVersion = 14.0\nCountry = DEU\n"
         "nLinks = 1\nnJunctions = 0\nnObjects = 50\nnRoutes = 0\nRoadNetworkLength = 0\n"
         "BBox = 1000000000 -1000000000 1000000000 -1000000000 0 0\nRST.Unit = ms\n"
         "RST = 13.8888888888889 27.7777777777778 -1 8.33333333333333 19.4444444444444 13.8888888888889 -1 -1\n"
         "PathMode = -1\nLink.0.ID = 0\nLink.0.Node0 = 0 0 0 0\nLink.0.Node1 = 2000 0 0 0\n"
         "Link.0.RST = Countryroad\nLink.0.RL.ID = 1\n"
         "Link.0.Seg.0.ID = 5\nLink.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 2000 0 0 0 0 0 0 0\n"
         "Link.0.Seg.0.Curve.ID = 6\n"
         "Link.0.LaneSection.0.ID = 8\nLink.0.LaneSection.0.Start = 0\n"
         "Link.0.LaneSection.0.LaneL.0.ID = 9\n"
         "Link.0.LaneSection.0.LaneL.0 = 1 3.5 3.5 " << oncomingType << " 0 0 0\n"
         "Link.0.LaneSection.0.LaneL.0.ARP = 10 11 12 13 14 15\n";
    if (second)
        r << "Link.0.LaneSection.0.LaneL.1.ID = 31\nLink.0.LaneSection.0.LaneL.1 = 1 3.5 3.5 0 0 0 0\n"
             "Link.0.LaneSection.0.LaneL.1.ARP = 32 33 34 35 36 37\n"
             "Link.0.LaneSection.0.LaneL.2.ID = 25\nLink.0.LaneSection.0.LaneL.2 = 0 1 1 5 0 0 0\n";
    else
        r << "Link.0.LaneSection.0.LaneL.1.ID = 25\nLink.0.LaneSection.0.LaneL.1 = 0 1 1 5 0 0 0\n";
    r << "Link.0.LaneSection.0.LaneR.0.ID = 17\nLink.0.LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0\n"
         "Link.0.LaneSection.0.LaneR.0.ARP = 18 19 20 21 22 23\n"
         "Link.0.LaneSection.0.LaneR.1.ID = 26\nLink.0.LaneSection.0.LaneR.1 = 0 1 1 5 0 0 0\n"
         "LanePath.0 = 16 9 2 10 0.1 0.1 -1 -1\nLanePath.1 = 24 17 2 10 0.1 0.1 -1 -1\n";
    if (second) r << "LanePath.2 = 38 31 2 10 0.1 0.1 -1 -1\n";
    r << "MaxUsedObjId = 50\n";
    return r.str();
}

struct WrittenRoad {
    tRoadInst *road = RoadNew();
    std::filesystem::path file;
    WrittenRoad(int oncomingType, bool second)
    {
        file = std::filesystem::temp_directory_path() /
               ("vtx_lcroad_" + std::to_string(::getpid()) + "_" + std::to_string(oncomingType) + (second ? "b" : "a"));
        std::ofstream(file) << roadText(oncomingType, second);
    }
    ~WrittenRoad()
    {
        RoadDelete(road);
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
};

} // namespace

// From s = 300 m with a reach of 1000 m the whole rest of the link (1700 m) may be used, and
// since the route's only path ends on a road without junction the walk's end is no end of
// passing (flag A); a reach of 500 m stops the walk at the first path's end, 1700 m, beyond it.
// A second oncoming lane, or an oncoming lane that is no driving lane, ends passing at once; the
// latter also ends the passing lane's usability there. A lane that is not the passing lane's
// fails the walk.
TEST(TrfLaneChangeRoad, HowFarTheOncomingLaneMayBeUsedForPassing)
{
    const int ids[10] = {OwnPath, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const struct {
        const char *what;
        int type;
        bool second;
        double reach;
        double endA, endB;
        int flagA;
        double nonDrvPass;
    } cases[] = {
        {"free", 0, false, 1000, TrfLC_NotSet, 1700, 1, TrfLC_NotSet},
        {"short reach", 0, false, 500, TrfLC_NotSet, 1700, 1, TrfLC_NotSet},
        {"two oncoming lanes", 0, true, 1000, 0, 0, 0, TrfLC_NotSet},
        {"oncoming lane of another type", 9, false, 1000, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        WrittenRoad r(c.type, c.second);
        ASSERT_EQ(RoadReadInfoFile(r.road, r.file.c_str()), 0) << c.what;
        tLCHDMWalk w{};
        ASSERT_EQ(lcHDM_WalkRoad(r.road, ids, 1, 300, -1, OncomingLane, c.reach, &w), 0) << c.what;
        EXPECT_EQ(w.Valid, 1);
        EXPECT_NEAR(w.EndA, c.endA, 1e-6) << c.what;
        EXPECT_NEAR(w.EndB, c.endB, 1e-6) << c.what;
        EXPECT_EQ(w.FlagA, c.flagA) << c.what;
        EXPECT_EQ(w.FlagB, 0) << c.what;
        EXPECT_NEAR(w.NonDrvPass, c.nonDrvPass, 1e-6) << c.what;
        EXPECT_EQ(w.NonDrvRoute, TrfLC_NotSet) << c.what;
        if (c.second) {
            EXPECT_EQ(lcHDM_WalkRoad(r.road, ids, 1, 300, -1, 12345, c.reach, &w), -1);
        }
    }
}

// The density's stretch on the straight for an object 300 m along the link (1700 m before its
// end): with a reach of 400 m the link from 300 m to 700 m, vehicles driving the same way in it
// counting; with a reach beyond the link's end the rest of the link, 1700 m.
TEST(TrfLaneChangeRoad, TheRoutesLinksWithinTheDensitysReach)
{
    WrittenRoad r(0, false);
    ASSERT_EQ(RoadReadInfoFile(r.road, r.file.c_str()), 0);
    const int ids[10] = {OwnPath, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const tRoadPath *own = RoadGetRoadPathByObjId(r.road, OwnPath);
    ASSERT_NE(own, nullptr);
    const int link = own->rootObjId;
    tLCHDMRouteLinks links{};
    lcHDM_RouteLinks(r.road, 300, 1700, ids, 1, 400, &links);
    ASSERT_EQ(links.n, 1);
    EXPECT_EQ(links.LinkId[0], link);
    EXPECT_EQ(links.Dir[0], own->dirOnRef > 0 ? 1 : -1);
    EXPECT_DOUBLE_EQ(links.Len, 400);
    const double along = links.Dir[0] > 0 ? 1 : -1, at0 = links.Dir[0] > 0 ? 0 : 2000;
    EXPECT_DOUBLE_EQ(links.sStart, at0 + along * 300);
    EXPECT_DOUBLE_EQ(links.sEnd, at0 + along * 700);
    const struct {
        double s; // along the driving direction from the link's start [m]
        int dir;
        bool in;
    } cases[] = {{500, 1, true}, {699, 1, true}, {800, 1, false}, {250, 1, false}, {500, -1, false}};
    for (const auto &c : cases)
        EXPECT_EQ(lcHDM_OnRouteInReach(&links, link, c.dir * links.Dir[0], at0 + along * c.s), c.in) << c.s;
    lcHDM_RouteLinks(r.road, 300, 1700, ids, 1, 2500, &links);
    EXPECT_DOUBLE_EQ(links.Len, 1700);
    EXPECT_DOUBLE_EQ(links.sEnd, at0 + along * 2000);
}

// RingJunction's crossing: a neighbour the strategic evaluation takes out is no lane to change
// to in the step's record. Offered as the left neighbour of a lane of the ring's last link: the
// lane of one of the crossing's junction paths is taken out, a lane on a link is kept, and so is
// one whose traffic density is not set (as on every example road), but not one closed to
// traffic by its weight; a lane that is not there is kept. A neighbour's end already behind the
// object counts as far as the lane is seen beside it.
TEST(TrfLaneChangeRoad, NeighboursTheStrategicEvaluationTakesOutAreNoLanesToChangeTo)
{
    tRoadInst *road = RoadNew();
    struct Restore {
        tRoadInst *road, *saved;
        ~Restore() { RoadDelete(road), Env.Road = saved; }
    } restore{road, Env.Road};
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/RingJunction"), 0);
    Env.Road = road;
    const int last = 213, crossing = 463, first = 33; // paths of the ring's last link, the crossing's, its first link
    ASSERT_EQ(RoadGetObjectType(road, RoadGetRoadPathByObjId(road, crossing)->rootObjId), ROAD_OT_JUNCTION);
    int type = -1;
    const int own = RoadGetParentObjectId(road, last, &type);
    const int onCrossing = RoadGetParentObjectId(road, crossing, &type);
    const int onLink = RoadGetParentObjectId(road, first, &type);
    tRoadLanePath lp;
    ASSERT_EQ(RoadGetLanePath(road, first, &lp), 0);
    ASSERT_EQ(lp.trfDensity, -1) << "not set";
    const double open = lp.trfWeight;
    ASSERT_GT(open, 0);
    const struct {
        const char *what;
        int lane;
        double weight; // of the link lane
        int avail;
    } cases[] = {{"junction path", onCrossing, open, 0},
                 {"on a link", onLink, open, 1},
                 {"closed to traffic", onLink, 0, 0},
                 {"none", -1, open, 1}};
    tObjByLaneOut obl{};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lp.trfWeight = c.weight;
        ASSERT_EQ(RoadSetLanePath(road, first, &lp), 0);
        tRU_MultiLane_Strategic *rec = RU_MultiLane_Strategic_Create();
        ASSERT_NE(rec, nullptr);
        tRU_MultiLane_StrategicIO q{};
        q.v = 20, q.tPerLane = 5, q.sPath = 100;
        q.pathIds[0] = last, q.nPath = 1;
        q.laneId[0] = c.lane, q.laneId[1] = own, q.laneId[2] = -1;
        q.leftAvail = 1; // the lane record shows a drivable lane beside
        q.curLanePath = RoadGetRoadPathByObjId(road, last);
        ASSERT_EQ(RU_MultiLane_Strategic_Eval(rec, &q, 0), 0);
        tLCHDMStrat st{};
        lcHDM_StratFromEval(&q, &obl, &st);
        EXPECT_EQ(st.Valid, 1);
        EXPECT_EQ(st.Avail[LCLaneL], c.avail);
        EXPECT_EQ(st.Avail[LCLaneC], 1);
        EXPECT_EQ(st.Avail[LCLaneR], 0) << "not offered";
        RU_MultiLane_Strategic_Delete(rec);
    }
    // A left lane that ended 5 m behind, seen beside the object for 120 m: usable that far.
    tRU_MultiLane_StrategicIO q{};
    q.leftAvail = q.rightAvail = 1;
    q.result.status[0] = -2, q.result.dist[0] = -5, q.result.dist[1] = q.result.dist[2] = 300;
    obl.nLanes[ObjByLane_ScopeL] = 1;
    obl.Lanes[ObjByLane_ScopeL][0].LengthFront = 120;
    tLCHDMStrat st{};
    lcHDM_StratFromEval(&q, &obl, &st);
    EXPECT_EQ(st.Mark[LCLaneL], 0);
    EXPECT_DOUBLE_EQ(st.Len[LCLaneL], 120);
    EXPECT_DOUBLE_EQ(st.Len[LCLaneC], 300);
}
