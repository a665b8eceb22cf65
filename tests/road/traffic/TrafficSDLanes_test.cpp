// Traffic swarm generator: lane templates and temporary routes. A lane path ending at a link end
// stays in the input with its mean density; one ending at a crossing becomes one temporary route
// into each junction path there, sharing its density; the objects placed on them are reported on
// their paths with the junction path ahead; the clear takes the routes out of the road again.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/eval/RoadBuilder.h"
#include "road/network/RoadLanePath.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int tempRoutes(tRoadInst *road)
{
    int *ids = nullptr;
    const int n = RoadRouteGetRouteObjIds(road, &ids);
    int k = 0;
    for (int i = 0; i < n; i++) {
        const char *name = RoadRouteGetNameByObjId(road, ids[i]);
        k += name && strncmp(name, "tempRoute=", 10) == 0;
    }
    free(ids);
    return k;
}

tTrafficSDHdl *carHandle(tRoadInst *road)
{
    tTrafficSDCatObj obj[1] = {{0, TrafficSD_Car, 1, 4.5, 1.8, 4, 180, 1500, 100}};
    tTrafficSDInit in{1, obj, 9, 0, 0, 0, nullptr};
    return TrafficSD_Init(road, &in);
}

class TrafficSDLaneLinkTest : public RoadRouteNetTest {};

TEST_F(TrafficSDLaneLinkTest, LanePathToALinkEndStaysInTheInputWithItsMeanDensity)
{
    const int lk = link(0, 0, 300, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    const int lp = lanePath(lk, 1);
    tTrafficSDHdl *h = carHandle(road);
    ASSERT_TRUE(h);
    auto *route = static_cast<tTrafficSDRouteIn *>(malloc(sizeof(tTrafficSDRouteIn)));
    route[0] = {TrafficSD_Kind_LanePath, lp, 0.3, 0.9, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, route};
    tTrafficSDSLink sl{};
    ASSERT_EQ(tsd_PrepareSLink(road, &sl, &li), 0);
    ASSERT_EQ(tsd_GenerateRoutesOnLanes(h, &sl, &li), 0) << lastMsg();
    EXPECT_EQ(tempRoutes(road), 0);
    ASSERT_EQ(li.nRoute, 1);
    EXPECT_EQ(li.Route[0].Kind, TrafficSD_Kind_LanePath);
    EXPECT_EQ(li.Route[0].ObjId, lp);
    EXPECT_NEAR(li.Route[0].rho, 0.3, 1e-9);
    EXPECT_NEAR(li.Route[0].ratioCar, 0.9, 1e-9);
    EXPECT_NEAR(li.Route[0].sEnd - li.Route[0].sStart, 300, 5.1);
    free(li.Route);
    TrafficSD_Delete(h);
}

class TrafficSDCrossingTest : public RoadCrossingAndTTest {
  protected:
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        turns(C, {cW, cE, cS, cN});
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
    // Junction paths that leave the end of lane path lp.
    std::vector<int> junctionPaths(int lp)
    {
        std::vector<int> v;
        const tRoadPath *p = RoadGetRoadPathByObjId(road, lp);
        for (int k = 0; p && k < p->outList.count; k++) {
            const tRoadPath *g = p->outList.entries[k].path;
            if (g && std::fabs(p->outList.entries[k].s - p->length) <= 1e-6 && g->rootObjId == C) v.push_back(g->objId);
        }
        return v;
    }
};

TEST_F(TrafficSDCrossingTest, LaneIntoACrossingBecomesOneTemporaryRoutePerJunctionPath)
{
    const int lp = lanePath(lW, 1);
    const std::vector<int> jps = junctionPaths(lp);
    ASSERT_GE(jps.size(), 2u);
    tTrafficSDHdl *h = carHandle(road);
    ASSERT_TRUE(h);
    auto *route = static_cast<tTrafficSDRouteIn *>(malloc(sizeof(tTrafficSDRouteIn)));
    route[0] = {TrafficSD_Kind_LanePath, lp, 0.3, 1, 0, 0};
    tTrafficSDLinkIn li{lW, 0, 0, 1, route};
    tTrafficSDSLink sl{};
    ASSERT_EQ(tsd_PrepareSLink(road, &sl, &li), 0);
    ASSERT_EQ(tsd_GenerateRoutesOnLanes(h, &sl, &li), 0) << lastMsg();
    EXPECT_EQ(tempRoutes(road), int(jps.size()));
    ASSERT_EQ(li.nRoute, int(jps.size()));
    double sum = 0;
    for (int k = 0; k < li.nRoute; k++) {
        const tTrafficSDRouteIn &e = li.Route[k];
        EXPECT_EQ(e.Kind, TrafficSD_Kind_Route);
        const std::string name = RoadRouteGetNameByObjId(road, e.ObjId);
        EXPECT_EQ(name.rfind("tempRoute=", 0), 0u);
        EXPECT_NE(name.find("_JuncPath="), std::string::npos);
        // Junction paths without densities of their own share the lane's alike.
        EXPECT_NEAR(e.rho, 0.3 / jps.size(), 1e-9);
        sum += e.rho;
    }
    EXPECT_NEAR(sum, 0.3, 1e-9);
    // The clear takes them out of the road.
    EXPECT_EQ(tsd_Delete_LinksRoutes(h), 0);
    EXPECT_EQ(tempRoutes(road), 0);
    free(li.Route);
    TrafficSD_Delete(h);
}

TEST_F(TrafficSDCrossingTest, ObjectsOnTemporaryRoutesStandOnTheirLanePathWithTheJunctionPathAhead)
{
    const int lp = lanePath(lW, 1);
    const std::vector<int> jps = junctionPaths(lp);
    tTrafficSDHdl *h = carHandle(road);
    ASSERT_TRUE(h);
    tTrafficSDRouteIn ri{TrafficSD_Kind_LanePath, lp, 0.6, 1, 0, 0};
    tTrafficSDLinkIn li{lW, 0, 0, 1, &ri};
    tTrafficSDArea area{1, &li, 0, nullptr, 0, nullptr, 0, nullptr};
    ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
    ASSERT_GT(area.nObj, 0);
    EXPECT_EQ(li.nRoute, 1); // the caller's input is left as it was
    for (int i = 0; i < area.nObj; i++) {
        const tTrafficSDObjIn &o = area.Obj[i];
        EXPECT_EQ(o.PosKind, TrafficSD_Pos_Path);
        EXPECT_EQ(o.PathObjId, lp);
        EXPECT_NE(std::find(jps.begin(), jps.end(), o.JuncPathObjId), jps.end());
        EXPECT_GE(o.s, 0);
        EXPECT_LE(o.s, 50);
    }
    free(area.Obj);
    EXPECT_EQ(tempRoutes(road), int(jps.size())); // until the next clear
    TrafficSD_Delete(h);
    EXPECT_EQ(tempRoutes(road), 0);
}

} // namespace

namespace {

TEST_F(TrafficSDLaneLinkTest, AreaDensityOfALaneIsTheRequestsUnlessTheRoadGivesOne)
{
    const int lk = link(0, 0, 300, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    const int right = lanePath(lk, 1), left = lanePath(lk, 0);
    tTrafficSDAreaPath paths[2] = {{right, 0.25, 0.7}, {left, 0.4, 1.0}};
    tTrafficSDAreaDens req{lk, 50, 250, 2, paths, 0, nullptr};
    ASSERT_EQ(TrafficSD_Get_AreaDensity(road, &req), 0) << lastMsg();
    ASSERT_EQ(req.nRes, 2);
    // Forward (the right lane along the link) first, then backward.
    EXPECT_EQ(req.Res[0].Dir, 1);
    EXPECT_EQ(req.Res[0].PathObjId, right);
    EXPECT_EQ(req.Res[0].PathObjIdLast, right) << "one section: the lane ends on its first path";
    EXPECT_NEAR(req.Res[0].rhoMean, 0.25, 1e-9);
    EXPECT_NEAR(req.Res[0].rhoLast, 0.25, 1e-9);
    EXPECT_NEAR(req.Res[0].ratioCarMean, 0.7, 1e-9);
    EXPECT_EQ(req.Res[1].Dir, -1);
    EXPECT_EQ(req.Res[1].PathObjId, left);
    EXPECT_NEAR(req.Res[1].rhoMean, 0.4, 1e-9);
    free(req.Res);
    req.Res = nullptr;
    // A density stored on the lane path wins over the request's.
    tRoadLanePath rec{};
    ASSERT_EQ(RoadGetLanePath(road, right, &rec), 0);
    rec.trfDensity = 0.6;
    ASSERT_EQ(RoadSetLanePath(road, right, &rec), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_NEAR(RoadPathGetTrfDensity(road, right), 0.6, 1e-12);
    ASSERT_EQ(TrafficSD_Get_AreaDensity(road, &req), 0) << lastMsg();
    ASSERT_GE(req.nRes, 1);
    EXPECT_NEAR(req.Res[0].rhoMean, 0.6, 1e-9);
    free(req.Res);
    req.Res = nullptr;
    // Bad requests name what is wrong and hand out no result.
    tTrafficSDAreaDens bad = req;
    bad.LinkObjId = right;
    EXPECT_EQ(TrafficSD_Get_AreaDensity(road, &bad), -1);
    EXPECT_EQ(lastMsg(), "TrafficSD: No valid link input object Id");
    bad = req;
    bad.nPath = 0;
    EXPECT_EQ(TrafficSD_Get_AreaDensity(road, &bad), -2);
    tTrafficSDAreaPath wrong[1] = {{lk, 0.2, 1}};
    bad = req;
    bad.nPath = 1;
    bad.Path = wrong;
    EXPECT_EQ(TrafficSD_Get_AreaDensity(road, &bad), -3);
    EXPECT_EQ(lastMsg(), "TrafficSD: No valid lane path input object Id");
    EXPECT_EQ(bad.Res, nullptr);
}

} // namespace
