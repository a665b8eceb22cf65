// Traffic swarm generator on a hand-built road: a straight link of 400 m with one lane each
// way, a route on the right lane: the route's profile tables, the objects of an area generation
// (count, place, speed, records), the one-shot generation, a source's object and gap, and the
// refusals of inputs whose catalogues do not serve their car ratio.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/eval/RoadBuilder.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TrafficSDRoadTest : public RoadRouteNetTest {
  protected:
    int lk = -1, rRight = -1, lpRight = -1, lpLeft = -1;
    tTrafficSDHdl *h = nullptr;
    std::vector<tTrafficSDCatObj> objs;
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        lk = link(0, 0, 400, 0, {3.5}, {3.5});
        ASSERT_EQ(update(), 0) << lastMsg();
        lpRight = lanePath(lk, 1);
        lpLeft = lanePath(lk, 0);
        rRight = route({lpRight}, "Right");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
    void TearDown() override
    {
        TrafficSD_Delete(h);
        RoadRouteNetTest::TearDown();
    }
    // A handle with one car (and, when asked, one truck) entry and the default drivers.
    void handle(bool withTruck, int seed = 5)
    {
        objs = {{0, TrafficSD_Car, 1, 4.5, 1.8, 4, 180, 1500, 100}};
        if (withTruck) objs.push_back({0, TrafficSD_Truck, 1, 12, 2.5, 2, 90, 18000, 300});
        tTrafficSDInit in{int(objs.size()), objs.data(), seed, 0, 0, 0, nullptr};
        h = TrafficSD_Init(road, &in);
        ASSERT_TRUE(h) << lastMsg();
    }
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text) return true;
        return false;
    }
};

TEST_F(TrafficSDRoadTest, RouteOnAStraightFlatLaneHasOnlyItsLaneTables)
{
    handle(true);
    tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.2, 1, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
    tTrafficSDGenIn in{};
    in.nLink = 1;
    in.Link = &li;
    h->road = road;
    h->SLink = static_cast<tTrafficSDSLink *>(calloc(1, sizeof(tTrafficSDSLink)));
    ASSERT_EQ(tsd_PrepareSLink(road, h->SLink, &li), 0);
    h->nSLink = 1;
    EXPECT_NEAR(h->SLink[0].len, 400, 1e-9);
    ASSERT_EQ(tsd_SelectAndPrepareRoutes(h, &in, 0), 0) << lastMsg();
    ASSERT_EQ(h->nSRoute, 1);
    const tTrafficSDSRoute &r = h->SRoute[0];
    EXPECT_NEAR(r.len, 400, 1e-6);
    ASSERT_EQ(r.nLink, 1);
    EXPECT_EQ(r.Link[0].LinkObjId, lk);
    EXPECT_EQ(r.Link[0].Used, 1);
    EXPECT_EQ(r.Link[0].Dir, 1);
    EXPECT_EQ(r.LUT[TrafficSD_LUTCurv], nullptr);
    EXPECT_EQ(r.LUT[TrafficSD_LUTMu], nullptr);
    EXPECT_EQ(r.LUT[TrafficSD_LUTGrade], nullptr);
    // The link's speed type brings the road's Countryroad speed (100 km/h) as the limit.
    ASSERT_NE(r.LUT[TrafficSD_LUTSpeedLim], nullptr);
    EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTSpeedLim], 200), 100 / 3.6, 1e-4);
    ASSERT_NE(r.LUT[TrafficSD_LUTWidth], nullptr);
    EXPECT_EQ(r.LUT[TrafficSD_LUTWidth]->nP, 2);
    EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTWidth], 100), 3.5, 1e-5);
    EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTMinDist2B], 100), 1.75, 1e-5);
    // Distance grows with the route along the link.
    EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTDist], 300), 300, 1e-3);
    // No lights: the ignoring-stops profiles are absent.
    EXPECT_EQ(r.LUT[TrafficSD_LUTvCarFree], nullptr);
    ASSERT_NE(r.LUT[TrafficSD_LUTvCar], nullptr);
    // Mid-route the cars reach the lower of their top speed and the Countryroad default ...
    const double vCar = tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], 200);
    EXPECT_GT(vCar, 10);
    EXPECT_LE(vCar, h->Car.vMax_min + 1e-3);
    // ... and the trucks are slower.
    EXPECT_LT(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvHv], 200), vCar);
    EXPECT_GT(r.Link[0].vCar, 0);
}

TEST_F(TrafficSDRoadTest, AreaGenerationFillsTheLaneWithObjectsOnIt)
{
    handle(false);
    tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.3, 1, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
    tTrafficSDArea area{1, &li, 0, nullptr, 0, nullptr, 0, nullptr};
    ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
    ASSERT_GT(area.nObj, 0);
    // The expected number, rounded stochastically per subroute.
    double theo = 0;
    for (const tTrafficSDSubRoute *s = h->SRHead; s; s = s->next) theo += s->nVhcl_theo;
    EXPECT_NEAR(area.nObj, theo, 2);
    std::vector<double> s;
    for (int i = 0; i < area.nObj; i++) {
        const tTrafficSDObjIn &o = area.Obj[i];
        EXPECT_EQ(o.LinkObjId, lk);
        EXPECT_EQ(o.PosKind, TrafficSD_Pos_Route);
        EXPECT_EQ(o.RouteId, RoadRouteObjIdGetRouteId(road, rRight));
        EXPECT_EQ(o.PathObjId, -1);
        EXPECT_GE(o.s, 0);
        EXPECT_LE(o.s, 400);
        EXPECT_GT(o.v, 0);
        EXPECT_LE(o.v, o.vDesired * 1.5 + 1e-9); // a random deviation may lift it a little
        EXPECT_NEAR(o.vMax, 180, 1e-9);
        EXPECT_NEAR(o.Pmax, 100, 1e-9);
        s.push_back(o.s);
    }
    // Every two objects stand apart at least a car length plus the shortest gap.
    std::sort(s.begin(), s.end());
    for (size_t i = 1; i < s.size(); i++) EXPECT_GE(s[i] - s[i - 1], 4.5 + 0.5 - 1e-6);
    free(area.Obj);
}

TEST_F(TrafficSDRoadTest, SameSeedRepeatsTheObjects)
{
    std::vector<double> first;
    for (int run = 0; run < 2; run++) {
        TrafficSD_Delete(h);
        handle(false, 11);
        tTrafficSDRouteIn ri{TrafficSD_Kind_LanePath, lpRight, 0.3, 1, 0, 0};
        tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
        tTrafficSDArea area{1, &li, 0, nullptr, 0, nullptr, 0, nullptr};
        ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
        std::vector<double> now;
        for (int i = 0; i < area.nObj; i++) {
            // On a lane path the record names the path.
            EXPECT_EQ(area.Obj[i].PosKind, TrafficSD_Pos_Path);
            EXPECT_EQ(area.Obj[i].PathObjId, lpRight);
            now.push_back(area.Obj[i].s);
            now.push_back(area.Obj[i].v);
        }
        free(area.Obj);
        if (run == 0) first = now;
        else EXPECT_EQ(now, first);
    }
    EXPECT_FALSE(first.empty());
}

TEST_F(TrafficSDRoadTest, CarRatioBelowOneNeedsAHeavyTemplate)
{
    handle(false);
    tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.3, 0.5, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
    tTrafficSDGenIn in{};
    in.nLink = 1;
    in.Link = &li;
    in.EgoRouteObjId = -1;
    in.EgosRoute = -1;
    tTrafficSDGenOut out{};
    EXPECT_EQ(tsd_Generate(h, &in, &out, 0), -4);
    EXPECT_TRUE(hasMsg("TrafficSD: Expected heavy vehicle template (car ratio < 100%) but no corresponding template selected"));
    free(out.Obj);
    // A car ratio of 1 needs none.
    ri.ratioCar = 1;
    out = {};
    EXPECT_EQ(tsd_Generate(h, &in, &out, 0), 0) << lastMsg();
    free(out.Obj);
    // No link input, or one that is no link.
    in.nLink = 0;
    EXPECT_EQ(tsd_Generate(h, &in, &out, 0), -2);
    in.nLink = 1;
    li.LinkObjId = rRight;
    EXPECT_EQ(tsd_Generate(h, &in, &out, 0), -3);
}

TEST_F(TrafficSDRoadTest, OneShotGenerationBringsItsOwnCatalogues)
{
    std::vector<tTrafficSDCatObj> cat = {{0, TrafficSD_Car, 1, 4.5, 1.8, 4, 180, 1500, 100},
                                         {0, TrafficSD_Truck, 1, 12, 2.5, 2, 90, 18000, 300}};
    tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.3, 0.5, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
    tTrafficSDGenIn in{};
    in.Seed = 3;
    in.nObjCat = 2;
    in.ObjCat = cat.data();
    in.nLink = 1;
    in.Link = &li;
    in.EgoRouteObjId = -1;
    in.EgosRoute = -1;
    tTrafficSDGenOut out{};
    ASSERT_EQ(TrafficSD_Generate(road, &in, &out), 0) << lastMsg();
    EXPECT_GT(out.nObj, 0);
    int trucks = 0;
    for (int i = 0; i < out.nObj; i++) trucks += out.Obj[i].CatId == 1;
    EXPECT_GT(trucks, 0);
    EXPECT_LT(trucks, out.nObj + 1);
    free(out.Obj);
    EXPECT_TRUE(hasMsg("TrafficSD: Started to generate stochastically distributed traffic objects"));
    in.nObjCat = 0;
    EXPECT_EQ(TrafficSD_Generate(road, &in, &out), -1);
    EXPECT_EQ(lastMsg(), "TrafficSD: No valid list for object catalog");
}

TEST_F(TrafficSDRoadTest, SourceMakesOneObjectWithItsGap)
{
    handle(false);
    tTrafficSDSource src{};
    src.Route = {TrafficSD_Kind_LanePath, lpRight, 0.2, 1, 0, 0};
    src.s = 200;
    ASSERT_EQ(TrafficSD_Gen_Source(h, &src), 0) << lastMsg();
    const tTrafficSDObjIn &o = src.Obj;
    EXPECT_EQ(o.PosKind, TrafficSD_Pos_Path);
    EXPECT_EQ(o.PathObjId, lpRight);
    EXPECT_NEAR(o.s, 200, 1e-6); // the source cell stands where the source is
    EXPECT_GT(o.v, 0);
    // The gap is what its driver keeps at that speed, stretched (never shortened) by a draw.
    const tTrafficSDCatDrv *d = nullptr;
    for (int i = 0; i < h->Car.nDrv; i++)
        if (h->Car.Drv[i].CatId == o.DrvCatId) d = &h->Car.Drv[i];
    ASSERT_TRUE(d);
    EXPECT_GE(o.Gap, o.v / 3.6 * d->TimeGap + d->DistStand - 1e-9);
    // No truck template: a car ratio below 1 is refused.
    src.Route.ratioCar = 0.5;
    EXPECT_EQ(TrafficSD_Gen_Source(h, &src), -1);
    EXPECT_EQ(lastMsg(), "TrafficSD: Empty object catalog for non-passenger class");
}

} // namespace
