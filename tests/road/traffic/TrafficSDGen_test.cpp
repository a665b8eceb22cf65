// Traffic swarm generator on a hand-built road: a straight link of 400 m with one lane each
// way, a route on the right lane: the route's profile tables, the objects of an area generation
// (count, place, speed, records), the one-shot generation, a source's object and gap, and the
// refusals of inputs whose catalogues do not serve their car ratio.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/eval/RoadBuilder.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// A source's objects keep the spacing of their density on average: each one's gap (what its
// driver keeps at its speed) stretched by a uniform draw, plus its length, laid end to end over
// a kilometre, count rho * 1000 / lCmin cars (lCmin the car's length and standstill distance),
// within 5 % over 20 seeds. No gap is shortened, none stretched beyond twice the mean less the
// gap (the draw is uniform on [gap, 2 (spacing - length) - gap]).
TEST_F(TrafficSDRoadTest, SourceSpacingsHoldItsDensity)
{
    for (const double rho : {0.1, 0.2}) {
        double sumCount = 0, target = 0;
        int stretched = 0, draws = 0;
        for (int seed = 1; seed <= 20; seed++) {
            TrafficSD_Delete(h);
            h = nullptr;
            handle(false, seed);
            target = rho * 1000 / (h->Car.l + h->Car.DrvMean.DistStand);
            double covered = 0;
            int count = 0;
            while (covered < 1000) {
                tTrafficSDSource src{};
                src.Route = {TrafficSD_Kind_LanePath, lpRight, rho, 1, 0, 0};
                src.s = 200;
                ASSERT_EQ(TrafficSD_Gen_Source(h, &src), 0) << lastMsg();
                const tTrafficSDObjIn &o = src.Obj;
                const tTrafficSDCatObj *obj = nullptr;
                for (int i = 0; i < h->Car.nObj; i++)
                    if (h->Car.Obj[i].CatId == o.CatId) obj = &h->Car.Obj[i];
                ASSERT_TRUE(obj);
                // The driver's characteristics come with the object: its time gap and standstill
                // distance from the second of them, its gap at its speed by hand.
                const double gap = o.v / 3.6 * (3.3 * o.HDM[1] + 0.8) / 2 + 3 * o.HDM[1] + 0.5;
                const double spacing = 1000 / target;
                EXPECT_GE(o.Gap, gap - 1e-9) << rho << " seed " << seed;
                if (spacing - obj->l > gap) {
                    EXPECT_LE(o.Gap, 2 * (spacing - obj->l) - gap + 1e-9);
                }
                stretched += o.Gap > gap + 1e-9;
                draws++;
                covered += o.Gap + obj->l;
                count++;
            }
            sumCount += count;
        }
        EXPECT_GT(stretched, draws / 2) << rho << ": the density asks for more than the gaps";
        EXPECT_NEAR(sumCount / 20, target, 0.05 * target) << rho;
    }
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, EgoStretchStaysFreeAndItsSpeedIsReported)
{
    handle(false);
    tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.5, 1, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
    for (int fromRoute : {0, 1}) {
        tTrafficSDArea area{1, &li, 0, nullptr, 0, nullptr, 0, nullptr};
        tTrafficSDEgo ego{rRight, fromRoute, 150, 4, 36, -1};
        ASSERT_EQ(TrafficSD_Gen_Area(h, &area, &ego), 0) << lastMsg();
        ASSERT_TRUE(h->EgoSR);
        const tTrafficSDSubRoute *e = h->EgoSR;
        // The ego's stretch belongs to no other subroute.
        for (const tTrafficSDSubRoute *x = h->SRHead; x; x = x->next)
            EXPECT_TRUE(x->sLinkEnd < e->sLinkStart || x->sLinkStart > e->sLinkEnd) << x->sLinkStart << " .. " << x->sLinkEnd;
        EXPECT_EQ(e->SRId, -1);
        EXPECT_DOUBLE_EQ(e->sLinkStart, 150);
        if (fromRoute) {
            // The route's average speed at the ego position, slowed by the density.
            EXPECT_GT(ego.VelOut, 0);
            EXPECT_NEAR(ego.VelOut, e->CellHead->v * 3.6, 1e-9);
        } else {
            EXPECT_EQ(ego.VelOut, 0);
            // 10 m/s: 1.5 s of safety distance beyond its front.
            EXPECT_NEAR(e->sLinkEnd, 150 + 4 + 15, 1e-9);
        }
        ASSERT_GT(area.nObj, 0);
        for (int i = 0; i < area.nObj; i++) {
            const double s = area.Obj[i].s;
            EXPECT_TRUE(s + 4.5 <= e->sLinkStart + 1e-6 || s >= e->sLinkEnd - 1e-6) << "object at " << s;
        }
        free(area.Obj);
    }
}

TEST_F(TrafficSDRoadTest, InputObjectTakesItsCellAndOneOnAnotherLinkFails)
{
    handle(false);
    tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.3, 1, 0, 0};
    tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
    tTrafficSDObjIn obj{};
    obj.CatId = 0;
    obj.LinkObjId = lk;
    obj.PosKind = TrafficSD_Pos_Path;
    obj.RouteId = -1;
    obj.PathObjId = lpRight;
    obj.s = 200;
    obj.v = 36;
    obj.vMax = 180;
    obj.vDesired = 50;
    obj.AxMax = 4;
    obj.mass = 1500;
    obj.Pmax = 100;
    for (double &x : obj.HDM) x = 0.5;
    tTrafficSDArea area{1, &li, 1, &obj, 0, nullptr, 0, nullptr};
    ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
    int placed = 0;
    for (const tTrafficSDSubRoute *s = h->SRHead; s; s = s->next) placed += s->nInObj;
    EXPECT_EQ(placed, 1);
    // No generated object overlaps it, and it is not reported as generated.
    for (int i = 0; i < area.nObj; i++) {
        const double s = area.Obj[i].s;
        EXPECT_TRUE(s + 4.5 <= 200 + 1e-6 || s >= 204.5 - 1e-6) << "object at " << s;
    }
    free(area.Obj);
    // On the other lane the object is no one's; named on another link it fails the generation.
    obj.PathObjId = lpLeft;
    obj.s = 100;
    area = {1, &li, 1, &obj, 0, nullptr, 0, nullptr};
    ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
    placed = 0;
    for (const tTrafficSDSubRoute *s = h->SRHead; s; s = s->next) placed += s->nInObj;
    EXPECT_EQ(placed, 0);
    free(area.Obj);
    obj.PathObjId = lpRight;
    obj.LinkObjId = lk + 1000;
    area = {1, &li, 1, &obj, 0, nullptr, 0, nullptr};
    EXPECT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), -1);
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, LightsWaitAtMostOneAndAHalfSecondsUnlessTheirStateIsGiven)
{
    tRoadCtrl rec{};
    rec.initialPhase = 3;
    for (int i = 0; i < 5; i++) rec.phase[i] = 10 + i;
    rec.phase[4] = 30; // the controller's own phase 4, unlike the light list's 14 s
    const int ctrl = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &rec);
    ASSERT_GE(ctrl, 0) << lastMsg();
    tTrafficSDSRoute r{};
    const double times[5] = {10, 11, 12, 20, 14};
    // Red for 20 s: vehicles are taken to wait 1.5 s at most.
    ASSERT_EQ(tsd_Route_GetElm2TLList(road, nullptr, &r, ctrl, TrafficSD_PhaseStop, 80, times), 0);
    ASSERT_EQ(r.nElm, 1);
    EXPECT_EQ(r.Elm[0].Phase, TrafficSD_PhaseStop);
    EXPECT_DOUBLE_EQ(r.Elm[0].t, 1.5);
    EXPECT_DOUBLE_EQ(r.Elm[0].s, 80);
    // A given state: phase 4 with 2 s gone, the controller's own phase time less the offset.
    tTrafficSDCtrlIn state{ctrl, 4, 2};
    tTrafficSDGenIn in{};
    in.nCtrl = 1;
    in.Ctrl = &state;
    ASSERT_EQ(tsd_Route_GetElm2TLList(road, &in, &r, ctrl, TrafficSD_PhaseStop, 90, times), 0);
    ASSERT_EQ(r.nElm, 2);
    EXPECT_EQ(r.Elm[1].Phase, TrafficSD_PhaseStopNext);
    EXPECT_DOUBLE_EQ(r.Elm[1].t, 30 - 2);
    // Phases that stop no one add nothing; the list grows past its first five.
    ASSERT_EQ(tsd_Route_GetElm2TLList(road, nullptr, &r, ctrl, 1, 95, times), 0);
    EXPECT_EQ(r.nElm, 2);
    for (int i = 0; i < 6; i++) ASSERT_EQ(tsd_Route_GetElm2TLList(road, nullptr, &r, 4711, TrafficSD_PhaseStop, 100 + i, times), 0);
    EXPECT_EQ(r.nElm, 8);
    EXPECT_DOUBLE_EQ(r.Elm[7].s, 105);
    free(r.Elm);
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, RoutesAlongTheEgosLaneJoinItsSubroute)
{
    handle(false);
    const int rLeft = route({lpLeft}, "Left");
    const int rRight2 = route({lpRight}, "Right2");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tTrafficSDRouteIn ri[3] = {{TrafficSD_Kind_Route, rRight, 0.2, 1, 0, 0},
                               {TrafficSD_Kind_Route, rRight2, 0.2, 1, 0, 0},
                               {TrafficSD_Kind_Route, rLeft, 0.2, 1, 0, 0}};
    tTrafficSDLinkIn li{lk, 0, 0, 3, ri};
    tTrafficSDArea area{1, &li, 0, nullptr, 0, nullptr, 0, nullptr};
    tTrafficSDEgo ego{rRight, 1, 150, 4, 36, -1};
    ASSERT_EQ(TrafficSD_Gen_Area(h, &area, &ego), 0) << lastMsg();
    const tTrafficSDSubRoute *e = h->EgoSR;
    ASSERT_TRUE(e);
    // The second route on the same lane joins; the one on the other lane does not.
    ASSERT_EQ(e->nAddRoute, 1);
    EXPECT_EQ(e->Route[1].RouteObjId, rRight2);
    EXPECT_NEAR(e->Route[0].share, 0.5, 1e-9);
    EXPECT_NEAR(e->Route[1].sStart, 150, 1e-6);
    free(area.Obj);
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, RouteSourceGeneratesAHundredMetresEitherSide)
{
    handle(false);
    tTrafficSDSource src{};
    src.Route = {TrafficSD_Kind_Route, rRight, 0.2, 1, 0, 0};
    src.s = 150;
    ASSERT_EQ(TrafficSD_Gen_Source(h, &src), 0) << lastMsg();
    ASSERT_EQ(h->nSLink, 1);
    EXPECT_NEAR(h->SLink[0].sStart, 50, 1e-6);
    EXPECT_NEAR(h->SLink[0].sEnd, 250, 1e-6);
    EXPECT_EQ(src.Obj.PosKind, TrafficSD_Pos_Route);
    EXPECT_NEAR(src.Obj.s, 150, 1e-6);
    // Near the link's start the area begins at the start.
    src.s = 50;
    ASSERT_EQ(TrafficSD_Gen_Source(h, &src), 0) << lastMsg();
    EXPECT_NEAR(h->SLink[0].sStart, 1e-6, 1e-9);
    EXPECT_NEAR(h->SLink[0].sEnd, 150, 1e-6);
}

class TrafficSDSectionsTest : public RoadRouteNetTest {};

TEST_F(TrafficSDSectionsTest, SourceNearAPathsStartReachesBackOntoThePreviousPath)
{
    const int lk = link(0, 0, 200, 0, {3.5}, {3.5});
    section(lk, 80, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    const int first = lanePathOfSection(lk, 0, 1), second = lanePathOfSection(lk, 1, 1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_NEAR(RoadGetRoadPathByObjId(road, first)->length, 80, 1e-6);
    tTrafficSDCatObj obj[1] = {{0, TrafficSD_Car, 1, 4.5, 1.8, 4, 180, 1500, 100}};
    tTrafficSDInit init{1, obj, 4, 0, 0, 0, nullptr};
    tTrafficSDHdl *h = TrafficSD_Init(road, &init);
    ASSERT_TRUE(h);
    tTrafficSDSource src{};
    src.Route = {TrafficSD_Kind_LanePath, second, 0.2, 1, 0, 0};
    src.s = 30;
    ASSERT_EQ(TrafficSD_Gen_Source(h, &src), 0) << lastMsg();
    // The request now names the previous path; the area reaches 100 m back (to sLink 10).
    EXPECT_EQ(src.Route.ObjId, first);
    EXPECT_NEAR(h->SLink[0].sStart, 10, 1e-6);
    EXPECT_NEAR(h->SLink[0].sEnd, 200 - 1e-6, 1e-6);
    // The object stands where the source is: 30 m on the caller's path.
    EXPECT_EQ(src.Obj.PosKind, TrafficSD_Pos_Path);
    EXPECT_EQ(src.Obj.PathObjId, second);
    EXPECT_NEAR(src.Obj.s, 30, 1e-3);
    TrafficSD_Delete(h);
}

} // namespace

namespace {

// Plain stop markers and a traffic light's stop on the 400 m link, for traffic along it.
class TrafficSDStopsTest : public TrafficSDRoadTest {
  protected:
    int ctrl = -1, light = -1;
    std::vector<int> plain;
    int stop(double s, int kind, int ctrlId, double value)
    {
        tRoadMarker m{};
        m.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, 0, 1, kind, ctrlId, value, nullptr};
        return RoadAddMarker(road, lk, ROAD_OT_MARKER_DRVSTOP, &m);
    }
    void SetUp() override
    {
        TrafficSDRoadTest::SetUp();
        tRoadCtrl rec{};
        rec.initialPhase = TrafficSD_PhaseStop;
        for (int i = 0; i < 5; i++) rec.phase[i] = 20;
        ctrl = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &rec);
        ASSERT_GE(ctrl, 0) << lastMsg();
        // Waits of 1, 2, 1 and 1 s at 50 ... 80 (more than one look-up's three), one of 0 s
        // at 90, the light's stop at 150 and one more plain marker at 250.
        const double marks[5][2] = {{50, 1}, {60, 2}, {70, 1}, {80, 1}, {90, 0}};
        for (const auto &m : marks) plain.push_back(stop(m[0], 0, -1, m[1]));
        light = stop(150, 2, ctrl, 0);
        plain.push_back(stop(250, 0, -1, 2));
        for (int id : plain) ASSERT_GE(id, 0) << lastMsg();
        ASSERT_GE(light, 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
        handle(false);
    }
    // The selection of an input naming objId on the link: its result.
    int select(int kind, int objId)
    {
        ri = {kind, objId, 0.2, 1, 0, 0};
        li = {lk, 0, 0, 1, &ri};
        in = {};
        in.nLink = 1;
        in.Link = &li;
        h->road = road;
        h->SLink = static_cast<tTrafficSDSLink *>(calloc(1, sizeof(tTrafficSDSLink)));
        h->nSLink = 1;
        EXPECT_EQ(tsd_PrepareSLink(road, h->SLink, &li), 0);
        return tsd_SelectAndPrepareRoutes(h, &in, 0);
    }
    tTrafficSDRouteIn ri{};
    tTrafficSDLinkIn li{};
    tTrafficSDGenIn in{};
};

TEST_F(TrafficSDStopsTest, ARouteTakesItsStopMarkersUpToTheFirstThatBelongsToALight)
{
    ASSERT_EQ(select(TrafficSD_Kind_Route, rRight), 0) << lastMsg();
    ASSERT_EQ(h->nSRoute, 1);
    const tTrafficSDSRoute &r = h->SRoute[0];
    // The marker's own waits, at most 1.5 s; the 0 s one stops no one; the light's stop and
    // everything after it are left to the light.
    const struct { int id; double s, t; } want[] = {{plain[0], 50, 1}, {plain[1], 60, 1.5}, {plain[2], 70, 1}, {plain[3], 80, 1}};
    ASSERT_EQ(r.nElm, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(r.Elm[i].ObjId, want[i].id);
        EXPECT_EQ(r.Elm[i].Phase, TrafficSD_PhaseStop);
        EXPECT_NEAR(r.Elm[i].s, want[i].s, 1e-6);
        EXPECT_DOUBLE_EQ(r.Elm[i].t, want[i].t);
    }
    // Cars stop 2 m before a marker, and pass the light's stop at speed.
    EXPECT_LT(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], 78.5), 1e-3);
    EXPECT_GT(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], 148.5), 5);
    EXPECT_GT(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], 248.5), 5);
}

TEST_F(TrafficSDStopsTest, ALanePathReadsItsLightsAndAllItsMarkersInRouteOrder)
{
    ASSERT_EQ(select(TrafficSD_Kind_LanePath, lpRight), 0) << lastMsg();
    ASSERT_EQ(h->nSRoute, 1);
    const tTrafficSDSRoute &r = h->SRoute[0];
    // Every marker that waits at all (past the first look-up's three) with time 0, and the
    // light in its controller's phase with at most 1.5 s of it, along the path.
    const struct { int id; double s, t; } want[] = {{plain[0], 50, 0}, {plain[1], 60, 0}, {plain[2], 70, 0},
                                                    {plain[3], 80, 0}, {ctrl, 150, 1.5}, {plain[5], 250, 0}};
    ASSERT_EQ(r.nElm, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(r.Elm[i].ObjId, want[i].id) << i;
        EXPECT_EQ(r.Elm[i].Phase, TrafficSD_PhaseStop) << i;
        EXPECT_NEAR(r.Elm[i].s, want[i].s, 1e-6) << i;
        EXPECT_DOUBLE_EQ(r.Elm[i].t, want[i].t) << i;
    }
    EXPECT_DOUBLE_EQ(r.Elm[4].tPhase[TrafficSD_PhaseStop], 20);
    // Cars come to rest 2 m before each marker and the red light, a marker before the light
    // as well as the one after it.
    for (const double s : {48.5, 78.5, 148.5, 248.5}) EXPECT_LT(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], s), 1e-3) << s;
    EXPECT_GT(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], 200), 5);
}

TEST_F(TrafficSDStopsTest, GeneratedCarsStopBeforeEveryStopOfALanePath)
{
    // Dense traffic on the lane path: no car stands across a stop, and one whose front is
    // within 2 m of it stands still.
    const double stops[] = {50, 60, 70, 80, 150, 250};
    for (int seed = 1; seed <= 20; seed++) {
        TrafficSD_Delete(h);
        h = nullptr;
        handle(false, seed);
        tTrafficSDRouteIn r{TrafficSD_Kind_LanePath, lpRight, 0.9, 1, 0, 0};
        tTrafficSDLinkIn l{lk, 0, 0, 1, &r};
        tTrafficSDArea area{1, &l, 0, nullptr, 0, nullptr, 0, nullptr};
        ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
        for (int i = 0; i < area.nObj; i++) {
            const tTrafficSDObjIn &o = area.Obj[i];
            const double front = o.s + objs[0].l;
            for (const double st : stops) {
                EXPECT_FALSE(o.s < st - 1e-6 && front > st + 1e-6) << "seed " << seed << ": car at " << o.s << " across " << st;
                if (front <= st + 1e-6 && front >= st - 2) {
                    EXPECT_EQ(o.v, 0) << "seed " << seed << ": car at " << o.s;
                }
            }
        }
        free(area.Obj);
    }
}

TEST_F(TrafficSDStopsTest, ALightsStopWithoutControllerFailsTheLanePath)
{
    // A light's stop that names no controller: the light cannot be read.
    ASSERT_GE(stop(300, 2, -1, 0), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(select(TrafficSD_Kind_LanePath, lpRight), -1);
    EXPECT_TRUE(hasMsg("TrafficSD: Failed to get traffic light controller infofor path information"));
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, ASelectedLinkNeedsItsInfoItsRecordAndOrderedBounds)
{
    tRoadLaneTopology *lt = roadLinkOf(road, lk)->lt;
    tRoadRefLinePriv *const line = lt->refLine;
    const struct {
        int link;
        double s0, s1;
        bool withoutLine;
        int rc;
        const char *msg;
    } cases[] = {
        {lk + 1000, 0, 0, false, -1, "TrafficSD: Selected link (linkObjId=%d) not found"},
        // Its info still reads (with no length), its record does not.
        {lk, 0, 0, true, -2, "TrafficSD: Selected link (linkObjId=%d) not found (2)"},
        {lk, 300, 100, false, -3,
         "TrafficSD: Generation area on link (linkObjId=%d) bounded by start and end: End value must be greater than the start value."},
        {lk, 300, 0, false, 0, nullptr},
    };
    for (const auto &c : cases) {
        tTrafficSDLinkIn li{c.link, c.s0, c.s1, 0, nullptr};
        tTrafficSDSLink sl{};
        if (c.withoutLine) lt->refLine = nullptr;
        const int rc = tsd_PrepareSLink(road, &sl, &li);
        lt->refLine = line;
        EXPECT_EQ(rc, c.rc) << c.link << " " << c.s0 << " " << c.s1;
        if (c.msg) {
            char text[256];
            snprintf(text, sizeof text, c.msg, c.link);
            EXPECT_TRUE(hasMsg(text)) << text;
        }
        if (c.rc == 0 || c.rc == -3) {
            // Filled before the bounds are checked.
            EXPECT_EQ(sl.ObjId, lk);
            EXPECT_NEAR(sl.len, 400, 1e-9);
            EXPECT_EQ(sl.SpeedType, ROAD_SPEED_COUNTRY);
            EXPECT_DOUBLE_EQ(sl.sStart, 300);
        }
    }
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, ALanePathTakesItsSpeedLimitsAsARouteDoes)
{
    tRoadMarker m{};
    char kmh[] = "kmh";
    m.DrvSpeed = tRoadMarkerDrvSpeed{200, 200, 0, RLR_Node0, RLR_Node0, 0, 1, 60, kmh, nullptr};
    ASSERT_GE(RoadAddMarker(road, lk, ROAD_OT_MARKER_DRVSPEED, &m), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    handle(false);
    tTrafficSDRouteIn ri[2] = {{TrafficSD_Kind_Route, rRight, 0.2, 1, 0, 0}, {TrafficSD_Kind_LanePath, lpRight, 0.2, 1, 0, 0}};
    tTrafficSDLinkIn li{lk, 0, 0, 2, ri};
    tTrafficSDGenIn in{};
    in.nLink = 1;
    in.Link = &li;
    h->road = road;
    h->SLink = static_cast<tTrafficSDSLink *>(calloc(1, sizeof(tTrafficSDSLink)));
    h->nSLink = 1;
    ASSERT_EQ(tsd_PrepareSLink(road, h->SLink, &li), 0);
    ASSERT_EQ(tsd_SelectAndPrepareRoutes(h, &in, 0), 0) << lastMsg();
    ASSERT_EQ(h->nSRoute, 2);
    // The route and the lane path it runs on: the Countryroad default up to the sign, 60 km/h
    // beyond it, where cars settle at the limit times their compliance.
    for (int i = 0; i < 2; i++) {
        const tTrafficSDSRoute &r = h->SRoute[i];
        ASSERT_NE(r.LUT[TrafficSD_LUTSpeedLim], nullptr) << i;
        EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTSpeedLim], 100), 100 / 3.6, 1e-4) << i;
        EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTSpeedLim], 300), 60 / 3.6, 1e-4) << i;
        EXPECT_NEAR(tsd_LUT_Eval(r.LUT[TrafficSD_LUTvCar], 300), 60 / 3.6 * h->Car.DrvMean.SpdLimCompl, 1e-3) << i;
    }
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, AnInputObjectKeepsItsGapAtSpeedFreeOfGeneratedTraffic)
{
    // A car of 4.5 m at 72 km/h with average driving: 2 m standstill distance and 1.225 s, so
    // 4.5 + 2 + 1.225 * 20 = 31 m from its rear are its own, in traffic dense enough to fill
    // every cell.
    const double need = 4.5 + 2 + 1.225 * 20;
    int ahead = 0;
    for (int seed = 1; seed <= 20; seed++) {
        TrafficSD_Delete(h);
        h = nullptr;
        handle(false, seed);
        tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, 0.9, 1, 0, 0};
        tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
        tTrafficSDObjIn obj{};
        obj.CatId = 0;
        obj.LinkObjId = lk;
        obj.PosKind = TrafficSD_Pos_Path;
        obj.RouteId = -1;
        obj.PathObjId = lpRight;
        obj.s = 200;
        obj.v = 72;
        obj.vMax = 180;
        obj.vDesired = 100;
        obj.AxMax = 4;
        obj.mass = 1500;
        obj.Pmax = 100;
        for (double &x : obj.HDM) x = 0.5;
        tTrafficSDArea area{1, &li, 1, &obj, 0, nullptr, 0, nullptr};
        ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
        double next = 1e9;
        for (int i = 0; i < area.nObj; i++)
            if (area.Obj[i].s > 200) next = std::min(next, area.Obj[i].s);
        free(area.Obj);
        if (next > 400) continue;
        ahead++;
        EXPECT_GE(next, 200 + need - 1e-6) << "seed " << seed;
    }
    // The traffic does go on ahead of it.
    EXPECT_GT(ahead, 10);
}

} // namespace

namespace {

TEST_F(TrafficSDRoadTest, NoGeneratedVehicleStandsOnOrJustAheadOfAnInputCar)
{
    // The input car of 4.5 m at 200 m, average driving (2 m standstill distance, 1.225 s), at
    // standstill up to motorway speed, among cars and trucks: every generated vehicle ends at
    // its rear or starts beyond its standstill distance and time gap.
    for (const double kmh : {0.0, 10.0, 36.0, 72.0, 120.0})
        for (const double rho : {0.3, 0.6, 0.9})
            for (int seed = 1; seed <= 30; seed++) {
                TrafficSD_Delete(h);
                h = nullptr;
                handle(true, seed);
                tTrafficSDRouteIn ri{TrafficSD_Kind_Route, rRight, rho, 0.7, 0, 0};
                tTrafficSDLinkIn li{lk, 0, 0, 1, &ri};
                tTrafficSDObjIn obj{};
                obj.CatId = 0;
                obj.LinkObjId = lk;
                obj.PosKind = TrafficSD_Pos_Path;
                obj.RouteId = -1;
                obj.PathObjId = lpRight;
                obj.s = 200;
                obj.v = kmh;
                obj.vMax = 180;
                obj.vDesired = 100;
                obj.AxMax = 4;
                obj.mass = 1500;
                obj.Pmax = 100;
                for (double &x : obj.HDM) x = 0.5;
                tTrafficSDArea area{1, &li, 1, &obj, 0, nullptr, 0, nullptr};
                ASSERT_EQ(TrafficSD_Gen_Area(h, &area, nullptr), 0) << lastMsg();
                const double front = 200 + 4.5, clear = front + 2 + 1.225 * kmh / 3.6;
                for (int i = 0; i < area.nObj; i++) {
                    const tTrafficSDObjIn &o = area.Obj[i];
                    const double l = o.CatId == objs[0].CatId ? objs[0].l : objs[1].l;
                    EXPECT_TRUE(o.s + l <= 200 + 1e-6 || o.s >= clear - 1e-6)
                        << kmh << " km/h, rho " << rho << ", seed " << seed << ": object at " << o.s << " of " << l << " m";
                }
                free(area.Obj);
            }
}

} // namespace

namespace {

TEST_F(TrafficSDStopsTest, ASourceBetweenStopsTakesTheSpeedOfItsOwnStretch)
{
    // Sources 50 m past the red light on the lane path, and 20 m past the last marker on the
    // route: the stops behind cut off the stretch where the area starts (where cars stand), the
    // source's own stretch has cars under way, at most at the route's profile speed there.
    const struct { int kind, objId; double s; } cases[] = {{TrafficSD_Kind_LanePath, lpRight, 200},
                                                           {TrafficSD_Kind_Route, rRight, 100}};
    for (const auto &k : cases)
        for (int seed = 1; seed <= 5; seed++) {
            TrafficSD_Delete(h);
            h = nullptr;
            handle(false, seed);
            tTrafficSDSource src{};
            src.Route = {k.kind, k.objId, 0.3, 1, 0, 0};
            src.s = k.s;
            ASSERT_EQ(TrafficSD_Gen_Source(h, &src), 0) << lastMsg();
            EXPECT_NEAR(src.Obj.s, k.s, 1e-6);
            ASSERT_GE(h->nSRoute, 1);
            const double profile = tsd_LUT_Eval(h->SRoute[0].LUT[TrafficSD_LUTvCar], k.s);
            EXPECT_GT(profile, 5) << k.s;
            EXPECT_GT(src.Obj.v / 3.6, 1) << k.s << " seed " << seed;
            EXPECT_LE(src.Obj.v / 3.6, profile + 1e-3) << k.s << " seed " << seed;
        }
}

} // namespace
