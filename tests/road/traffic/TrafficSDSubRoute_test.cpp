// Traffic swarm generator: subroutes of hand-built routes: where the lane scan starts and ends
// them, how overlapping subroutes are cut into pieces, the subroute ahead, and the densities and
// velocity-factor tables of a subroute checked against the formulas by hand.
#include "tests/road/traffic/TrafficSDFixture.h"

#include <cmath>

namespace {

using SubRoutes = TrafficSDHandTest;

TEST_F(SubRoutes, StretchOfNineAndAHalfMetresMakesNoSubrouteTenMetresOne)
{
    addSLink(7, 100);
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.2, 1, 0, 0}});
    r->sEnd = 9.5;
    ASSERT_EQ(tsd_SplitRoute2SubRoute(h, r, &genIn), 0);
    EXPECT_EQ(nSubRoutes(), 0);
    r->sEnd = 10;
    ASSERT_EQ(tsd_SplitRoute2SubRoute(h, r, &genIn), 0);
    ASSERT_EQ(nSubRoutes(), 1);
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkStart, 0);
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkEnd, 10);
    EXPECT_EQ(subRoute(0)->LatRef, 2);
    EXPECT_DOUBLE_EQ(subRoute(0)->width0, 3.5);
}

TEST_F(SubRoutes, NarrowLaneEndsTheSubrouteAndStartsNone)
{
    addSLink(7, 100);
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    // 1.75 m to the borders up to 50 m, 1 m (a lane of 2 m) from 51 m on.
    setLUT(r, TrafficSD_LUTMinDist2B, {{0, 1.75}, {50, 1.75}, {51, 1.0}, {100, 1.0}});
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.2, 1, 0, 0}});
    ASSERT_EQ(tsd_SplitRoute2SubRoute(h, r, &genIn), 0);
    ASSERT_EQ(nSubRoutes(), 1);
    // The scan steps back half a metre from the first place with less than 1.4 m (50.5 m).
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkEnd, 50);
}

TEST_F(SubRoutes, RouteAgainstTheLinkCountsPositionsFromTheLinksEnd)
{
    addSLink(7, 100);
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    r->Link[0].Dir = 0;
    setLUT(r, TrafficSD_LUTLatRef, {{0, 2}, {100, 2}}); // lane 0 on side 0 in route orientation
    r->sStart = 20;                                      // sRoute 20 .. 100 is sLink 0 .. 80
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.2, 1, 0, 0}});
    ASSERT_EQ(tsd_SplitRoute2SubRoute(h, r, &genIn), 0);
    ASSERT_EQ(nSubRoutes(), 1);
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkStart, 0);
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkEnd, 80);
    EXPECT_EQ(subRoute(0)->LatRef, -2); // the lane in the link's orientation
}

TEST_F(SubRoutes, RedLightEndsTheSubrouteAndLocksTheDistanceCoveredInItsPhase)
{
    addSLink(7, 200);
    tTrafficSDSRoute *r = addSRoute(900, 7, 200);
    setLUT(r, TrafficSD_LUTvCarFree, {{0, 10}, {200, 10}});
    setLUT(r, TrafficSD_LUTvHvFree, {{0, 8}, {200, 8}});
    r->Elm = static_cast<tTrafficSDTLElm *>(calloc(1, sizeof(tTrafficSDTLElm)));
    r->nElm = r->capElm = 1;
    r->Elm[0] = {55, TrafficSD_PhaseStop, 100, 1.5, {0, 0, 0, 20, 0}};
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.2, 0.5, 0, 0}});
    ASSERT_EQ(tsd_SplitRoute2SubRoute(h, r, &genIn), 0);
    ASSERT_EQ(nSubRoutes(), 2);
    // The scan comes within 2 m at 98 m; the subroute ends 2 m beyond, at the light.
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkEnd, 100);
    // Then 1.5 s at the mix's free speed (0.5 * 10 + 0.5 * 8 m/s) stay empty.
    EXPECT_DOUBLE_EQ(subRoute(1)->sLinkStart, 100 + 1.5 * 9);
    EXPECT_DOUBLE_EQ(subRoute(1)->sLinkEnd, 200);
}

TEST_F(SubRoutes, UsedLinkWithoutItsInputFailsTheSplit)
{
    addSLink(7, 100);
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    setInput(7, {{TrafficSD_Kind_Route, 901, 0.2, 1, 0, 0}});
    EXPECT_EQ(tsd_SplitRoute2SubRoute(h, r, &genIn), -1);
}

TEST_F(SubRoutes, ShortSubrouteInsideALongOneEndsAsThreePieces)
{
    tTrafficSDSRoute *ra = addSRoute(900, 7, 100);
    tTrafficSDSRoute *rb = addSRoute(901, 7, 100);
    ra = &h->SRoute[0]; // the array moved
    addSubRoute(ra, 0, 100);
    addSubRoute(rb, 35, 65);
    ASSERT_EQ(tsd_TreatOverlappedSubRoute(h), 0);
    ASSERT_EQ(nSubRoutes(), 3);
    const tTrafficSDSubRoute *a = subRoute(0), *ab = subRoute(1), *rest = subRoute(2);
    EXPECT_EQ(a->SRId, 0);
    EXPECT_DOUBLE_EQ(a->sLinkStart, 0);
    EXPECT_DOUBLE_EQ(a->sLinkEnd, 34.5);
    EXPECT_EQ(a->nAddRoute, 0);
    EXPECT_EQ(ab->SRId, 2);
    EXPECT_DOUBLE_EQ(ab->sLinkStart, 35);
    EXPECT_DOUBLE_EQ(ab->sLinkEnd, 65);
    ASSERT_EQ(ab->nAddRoute, 1);
    EXPECT_EQ(ab->Route[0].RouteObjId, 900);
    EXPECT_EQ(ab->Route[1].RouteObjId, 901);
    EXPECT_EQ(rest->SRId, 3);
    EXPECT_DOUBLE_EQ(rest->sLinkStart, 65.5);
    EXPECT_DOUBLE_EQ(rest->sLinkEnd, 100);
    EXPECT_EQ(rest->nAddRoute, 0);
    // The routes' ranges follow the pieces.
    EXPECT_DOUBLE_EQ(ab->Route[1].sStart, 35);
    EXPECT_DOUBLE_EQ(ab->Route[1].sEnd, 65);
    EXPECT_DOUBLE_EQ(rest->Route[0].sStart, 65.5);
}

TEST_F(SubRoutes, ShortOverlapMovesTheShorterSubroute)
{
    tTrafficSDSRoute *ra = addSRoute(900, 7, 400);
    tTrafficSDSRoute *rb = addSRoute(901, 7, 400);
    ra = &h->SRoute[0];
    addSubRoute(ra, 100, 300);
    addSubRoute(rb, 58, 108); // 50 m, 8 m of them over the other's start
    ASSERT_EQ(tsd_TreatOverlappedSubRoute(h), 0);
    ASSERT_EQ(nSubRoutes(), 2);
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkStart, 100);
    EXPECT_DOUBLE_EQ(subRoute(1)->sLinkEnd, 99.5);
    // The same overlap at the other end: the shorter one starts behind the longer one's end.
    TearDown();
    SetUp();
    ra = addSRoute(900, 7, 400);
    rb = addSRoute(901, 7, 400);
    ra = &h->SRoute[0];
    addSubRoute(ra, 100, 300);
    addSubRoute(rb, 292, 342);
    ASSERT_EQ(tsd_TreatOverlappedSubRoute(h), 0);
    EXPECT_DOUBLE_EQ(subRoute(0)->sLinkEnd, 300);
    EXPECT_DOUBLE_EQ(subRoute(1)->sLinkStart, 300.5);
}

TEST_F(SubRoutes, TwentyAdditionalRoutesAreTheMost)
{
    tTrafficSDSRoute *ra = addSRoute(900, 7, 100);
    tTrafficSDSRoute *rb = addSRoute(901, 7, 100);
    ra = &h->SRoute[0];
    tTrafficSDSubRoute *a = addSubRoute(ra, 0, 100);
    for (int i = 0; i < TrafficSD_nAddRouteMax; i++) a->Route[1 + a->nAddRoute++] = a->Route[0];
    addSubRoute(rb, 5, 95);
    EXPECT_EQ(tsd_TreatOverlappedSubRoute(h), -1);
    EXPECT_EQ(std::string(road->Msg[road->nMsg - 1].Text), "TrafficSD: Maximum number of overlapped routes reached");
}

TEST_F(SubRoutes, SubrouteAheadIsTheNearestOnTheSameRoute)
{
    tTrafficSDSRoute *r = addSRoute(900, 7, 300);
    tTrafficSDSubRoute *a = addSubRoute(r, 0, 50);
    tTrafficSDSubRoute *far = addSubRoute(r, 200, 300);
    tTrafficSDSubRoute *near = addSubRoute(r, 60, 100);
    tsd_DetectAheadSubRoute(h);
    EXPECT_EQ(a->Ahead, near);
    EXPECT_DOUBLE_EQ(a->distAhead, 10);
    EXPECT_EQ(near->Ahead, far);
    EXPECT_EQ(far->Ahead, nullptr);
}

TEST_F(SubRoutes, PreparationGivesDensityOccupancyAndExpectedVehiclesByHand)
{
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.2, 1, 0, 0}});
    tTrafficSDSubRoute *s = addSubRoute(r, 0, 100);
    ASSERT_EQ(tsd_SubRoute_Prep(h, s, &genIn), 0);
    // Cars of 4.5 m with 2 m standstill distance: 6.5 m per vehicle below half occupancy.
    EXPECT_DOUBLE_EQ(s->len, 100);
    EXPECT_DOUBLE_EQ(s->lenDrv, 100);
    EXPECT_DOUBLE_EQ(s->lCmin, 6.5);
    EXPECT_NEAR(s->rho_abs, 200 / 6.5, 1e-9);
    EXPECT_NEAR(s->rho, 0.2, 1e-12);
    EXPECT_NEAR(s->nVhcl_theo, 0.1 * 200 / 6.5, 1e-9);
    EXPECT_DOUBLE_EQ(s->ratioCar, 1);
    EXPECT_DOUBLE_EQ(s->lMean, 4.5);
    EXPECT_DOUBLE_EQ(s->TMean, 1.225);
}

TEST_F(SubRoutes, TwoRoutesShareTheSubrouteByTheirDensities)
{
    tTrafficSDSRoute *ra = addSRoute(900, 7, 100);
    addSRoute(901, 7, 100);
    ra = &h->SRoute[0];
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.1, 1, 0, 0}, {TrafficSD_Kind_Route, 901, 0.3, 0, 0, 0}});
    tTrafficSDSubRoute *s = addSubRoute(ra, 0, 100);
    s->Route[1] = {901, &h->SRoute[1].Link[0], &h->SRoute[1], 0, 100, 0, 0, 0};
    s->nAddRoute = 1;
    ASSERT_EQ(tsd_SubRoute_Prep(h, s, &genIn), 0);
    const double dCar = 0.1 * 1000 / 6.5, dHv = 0.3 * 1000 / 14.0; // trucks: 12 m + 2 m
    EXPECT_NEAR(s->rho_abs, dCar + dHv, 1e-9);
    EXPECT_NEAR(s->Route[0].share, dCar / (dCar + dHv), 1e-12);
    EXPECT_NEAR(s->ratioCar, dCar / (dCar + dHv), 1e-12);
}

TEST_F(SubRoutes, DenseInputIsCappedAtFullOccupancy)
{
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    setInput(7, {{TrafficSD_Kind_Route, 900, 1.0, 1, 0, 0}, {TrafficSD_Kind_Route, 901, 1.0, 1, 0, 0}});
    tTrafficSDSubRoute *s = addSubRoute(r, 0, 100);
    s->Route[1] = s->Route[0];
    s->Route[1].RouteObjId = 901;
    s->nAddRoute = 1;
    ASSERT_EQ(tsd_SubRoute_Prep(h, s, &genIn), 0);
    EXPECT_DOUBLE_EQ(s->rho, 1);
    EXPECT_NEAR(s->rho_abs, 1000 / s->lCmin, 1e-9);
    EXPECT_NEAR(s->lCmin, 5.0, 1e-9); // 4.5 m + max(0.5, 0.2 * 2 m)
}

TEST_F(SubRoutes, VelocityFactorFallsFromOneWhenEmptyToZeroWhenFull)
{
    tTrafficSDSRoute *r = addSRoute(900, 7, 100);
    setInput(7, {{TrafficSD_Kind_Route, 900, 0.2, 1, 0, 0}});
    tTrafficSDSubRoute *s = addSubRoute(r, 0, 100);
    ASSERT_EQ(tsd_SubRoute_Prep(h, s, &genIn), 0);
    for (int i = 0; i < TrafficSD_nVelFac; i++) {
        const tTrafficSDLUT *t = s->VelFac[i];
        ASSERT_TRUE(t);
        EXPECT_NEAR(tsd_LUT_Eval(t, 0), 1.0, 1e-6);
        EXPECT_NEAR(tsd_LUT_Eval(t, 1), 0.0, 1e-6);
        for (int k = 1; k < t->nP; k++) EXPECT_LE(t->p[k].v, t->p[k - 1].v);
    }
    // Between two reference speeds the factor mixes their tables linearly.
    const double v = 0.5 * (TrafficSD_vVelFac[1] + TrafficSD_vVelFac[2]);
    EXPECT_NEAR(tsd_CalcVelFac(s, v, 0.5),
                0.5 * (tsd_LUT_Eval(s->VelFac[1], 0.5) + tsd_LUT_Eval(s->VelFac[2], 0.5)), 1e-6);
    EXPECT_DOUBLE_EQ(tsd_CalcVelFac(s, 1, 0.5), tsd_LUT_Eval(s->VelFac[0], 0.5));
    EXPECT_DOUBLE_EQ(tsd_CalcVelFac(s, 50, 0.5), tsd_LUT_Eval(s->VelFac[4], 0.5));
}

} // namespace
