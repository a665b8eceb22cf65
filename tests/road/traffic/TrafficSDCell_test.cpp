// Traffic swarm generator: the cells of a subroute, the stochastic placement, the objects and
// drivers the cells draw, the highest speed the road allows a cell and the speeds behind a
// leader, checked against closed forms: braking distance, power balance, the driver model's
// equilibrium.
#include "tests/road/traffic/TrafficSDFixture.h"

#include <cmath>

namespace {

TEST_F(TrafficSDCellTest, CellsAreOneVehicleAndItsTimeGapAtTheTableSpeedLong)
{
    build(200, 0.2, 1);
    // Occupancy 0.2 of cars: velocity factor applied to 20 m/s.
    const double v = tsd_CalcVelFac(sr, 20, sr->rho) * 20;
    const double cl = sr->lCmin + v * sr->TMean;
    const std::vector<tTrafficSDCell *> c = cells();
    ASSERT_GE(c.size(), 2u);
    for (size_t i = 0; i + 1 < c.size(); i++) {
        EXPECT_NEAR(c[i]->len, cl, 1e-4);
        EXPECT_NEAR(c[i]->s0, i * cl, 1e-3);
        EXPECT_EQ(c[i]->id, int(i));
    }
    // The cells cover the subroute.
    EXPECT_NEAR(c.back()->s0 + c.back()->len, 200, 1e-3);
    EXPECT_EQ(sr->nCell, c.size());
}

TEST_F(TrafficSDCellTest, SubrouteNoLongerThanOneMinimalCellHasNone)
{
    build(6.5, 0.2, 1); // lCmin 6.5 m
    EXPECT_EQ(sr->nCell, 0);
}

TEST_F(TrafficSDCellTest, ExpectedTwoPointThreeVehiclesGiveTwoOrThreeInTheirShares)
{
    build(400, 0.2, 1);
    ASSERT_GT(sr->nCell, 5);
    sr->nVhcl_theo = 2.3;
    const int runs = 20000;
    int three = 0, other = 0;
    for (int i = 0; i < runs; i++) {
        emptyCells();
        ASSERT_EQ(tsd_SubRoute_Place(h, sr), 0);
        int n = 0;
        for (tTrafficSDCell *c : cells()) n += c->Occupied;
        EXPECT_EQ(n, sr->nVhcl);
        if (n == 3) three++;
        else if (n != 2) other++;
    }
    EXPECT_EQ(other, 0);
    EXPECT_NEAR(double(three) / runs, 0.3, 0.02 * 0.3 + 0.01);
    // The weights are normalised and the distribution ends at 1.
    double sum = 0;
    for (tTrafficSDCell *c : cells()) sum += c->weight;
    EXPECT_NEAR(sum, 1, 1e-12);
    EXPECT_DOUBLE_EQ(sr->CellCDF[sr->nCell - 1], 1);
}

TEST_F(TrafficSDCellTest, NeverMoreVehiclesThanCellsAndTheCarRatioSplitsThem)
{
    struct Case {
        double q;
        int heavy; // -1: all
    };
    for (Case k : {Case{1, 0}, Case{0, -1}}) {
        TearDown();
        SetUp();
        build(100, 0.2, k.q);
        sr->nVhcl_theo = 50;
        ASSERT_EQ(tsd_SubRoute_Place(h, sr), 0);
        EXPECT_EQ(sr->nVhcl, sr->nCell);
        int nHeavy = 0;
        for (tTrafficSDCell *c : cells()) {
            EXPECT_TRUE(c->Occupied);
            nHeavy += c->Heavy;
            EXPECT_EQ(c->Obj.Class, c->Heavy ? TrafficSD_Truck : TrafficSD_Car);
        }
        EXPECT_EQ(nHeavy, k.heavy < 0 ? sr->nCell : k.heavy) << "car ratio " << k.q;
    }
}

TEST_F(TrafficSDCellTest, DrawnObjectsAreTheEntryUnlessVaried)
{
    build(100, 0.2, 1);
    tTrafficSDCell a = *sr->CellHead, b = *sr->CellHead;
    a.vTab = b.vTab = 30;
    tsd_GenObjectInCell(h, &a);
    tsd_GenObjectInCell(h, &b);
    EXPECT_DOUBLE_EQ(a.Obj.AxMax, b.Obj.AxMax);
    EXPECT_NEAR(a.Obj.vMax, 180 / 3.6, 1e-9);
    EXPECT_DOUBLE_EQ(a.Obj.Pmax, 100000);
    EXPECT_DOUBLE_EQ(a.Drv.TimeGap, b.Drv.TimeGap);
    // Desired speed of a car: 70 km/h plus the used share of the rest up to its top speed.
    EXPECT_NEAR(a.vDesired, 19.44 + (50 - 19.44) * 0.65, 1e-9);
    EXPECT_DOUBLE_EQ(a.v, std::min(a.vDesired, 30.0));
    h->ParamVariation = 1;
    bool varied = false;
    for (int i = 0; i < 2000; i++) {
        tTrafficSDCell c = *sr->CellHead;
        c.Obj = {};
        tsd_GenObjectInCell(h, &c);
        EXPECT_LE(c.Obj.AxMax, TrafficSD_g);
        // The power varies, the drag constant stays: vMax^3 / Pmax is the entry's.
        EXPECT_NEAR(std::pow(c.Obj.vMax, 3) / c.Obj.Pmax, std::pow(50.0, 3) / 1e5, 1e-9);
        varied = varied || std::fabs(c.Drv.HDM[0] - 0.5) > 1e-6;
    }
    EXPECT_TRUE(varied);
}

TEST(TrafficSDPower, TopSpeedBalancesPowerAndResistance)
{
    // Flat: P = k v^3 at the top speed of 50 m/s.
    const double k = 1e5 / (50.0 * 50 * 50);
    EXPECT_NEAR(tsd_PowerSpeed(1e5, k, 6000, 0), 50, 0.41);
    // Uphill with 2000 N of grade force: P / v = k v^2 + F.
    const double v = tsd_PowerSpeed(1e5, k, 6000, 2000);
    double lo = 1, hi = 60;
    for (int i = 0; i < 60; i++) {
        const double m = 0.5 * (lo + hi);
        (1e5 / m > k * m * m + 2000 ? lo : hi) = m;
    }
    EXPECT_NEAR(v, lo, 0.41);
}

TEST_F(TrafficSDCellTest, HighestSpeedOnAFlatRoadIsTheDesiredOneAndARedLightBrakesIt)
{
    build(400, 0.2, 1);
    tTrafficSDCell c = *sr->CellHead;
    c.vTab = 30;
    tsd_GenObjectInCell(h, &c);
    c.s0 = 100;
    EXPECT_NEAR(tsd_Cell_GetVelMax(road, &c), c.vDesired, 1e-9);
    // A red light 50 m ahead of the front: no faster than stopping 2 m before it at DecComf.
    tTrafficSDSRoute *r = &h->SRoute[0];
    r->Elm = static_cast<tTrafficSDTLElm *>(calloc(1, sizeof(tTrafficSDTLElm)));
    r->nElm = r->capElm = 1;
    const double front = 100 + c.Obj.l;
    r->Elm[0] = {55, TrafficSD_PhaseStop, front + 50, 2, {0, 0, 0, 20, 0}};
    EXPECT_NEAR(tsd_Cell_GetVelMax(road, &c), std::sqrt(2 * 48 * c.Drv.DecComf), 1e-9);
    // 2 m before it the vehicle stands.
    r->Elm[0].s = front + 2;
    EXPECT_EQ(tsd_Cell_GetVelMax(road, &c), 0);
    // A light that has turned (negative time) stops no one.
    r->Elm[0].t = -1;
    EXPECT_NEAR(tsd_Cell_GetVelMax(road, &c), c.vDesired, 1e-9);
}

TEST_F(TrafficSDCellTest, DriverModelHoldsTheLeadersSpeedAtItsEquilibriumGap)
{
    build(100, 0.2, 1);
    tTrafficSDCell c = *sr->CellHead;
    c.vTab = 30;
    tsd_GenObjectInCell(h, &c);
    const double s0 = c.Drv.DistStand, T = c.Drv.TimeGap;
    for (double vL : {0.0, 5.0, 15.0, 30.0}) EXPECT_NEAR(tsd_IDMSpeed(&c, s0 + T * vL, vL, 100), vL, 1e-6);
    // Closer than that it is slower, farther faster, and never above the cap.
    EXPECT_LT(tsd_IDMSpeed(&c, s0 + T * 15 - 5, 15, 100), 15);
    EXPECT_GT(tsd_IDMSpeed(&c, s0 + T * 15 + 5, 15, 100), 15);
    EXPECT_DOUBLE_EQ(tsd_IDMSpeed(&c, 1000, 15, 22), 22);
}

TEST_F(TrafficSDCellTest, LastVehicleBeforeAnEmptySubrouteAheadDrivesFreely)
{
    build(100, 0.2, 1);
    noDeviations();
    emptyCells();
    tTrafficSDCell *last = sr->CellTail;
    last->Occupied = 1;
    sr->nVhcl = 1;
    tsd_GenObjectInCell(h, last);
    // An empty subroute 5 m ahead: no leader within the 200 m, so free flow.
    tTrafficSDSRoute *r = &h->SRoute[0];
    tTrafficSDSubRoute *ahead = addSubRoute(r, 110, 160);
    tTrafficSDCell *free1 = static_cast<tTrafficSDCell *>(calloc(1, sizeof(tTrafficSDCell)));
    free1->len = 20;
    ahead->CellHead = ahead->CellTail = free1;
    ahead->nCell = 1;
    sr->Ahead = ahead;
    sr->distAhead = 5;
    tsd_SubRoute_RouteObjIdInCell(h, sr);
    tsd_SubRoute_Speeds(h, sr);
    ASSERT_TRUE(last->Occupied);
    const double vMax = tsd_Cell_GetVelMax(road, last);
    EXPECT_GT(last->v, 0);
    EXPECT_NEAR(last->v, tsd_CalcVelFac(sr, vMax, sr->rho) * vMax, 1e-9);
    EXPECT_DOUBLE_EQ(last->s, sr->Route[0].sStart + last->s0);
}

TEST_F(TrafficSDCellTest, FollowersKeepAGapThatFitsTheirSpeed)
{
    build(300, 0.3, 1);
    noDeviations();
    sr->nVhcl_theo = 1e9; // every cell occupied
    ASSERT_EQ(tsd_SubRoute_Place(h, sr), 0);
    tsd_SubRoute_RouteObjIdInCell(h, sr);
    tsd_SubRoute_Speeds(h, sr);
    const std::vector<tTrafficSDCell *> c = cells();
    ASSERT_GE(c.size(), 3u);
    int pairs = 0;
    for (size_t i = 0; i + 1 < c.size(); i++) {
        if (!c[i]->Occupied || !c[i + 1]->Occupied) continue;
        pairs++;
        const double gap = (c[i + 1]->s0 - c[i]->s0) / sr->kLen2Drv - c[i]->Obj.l;
        EXPECT_GE(gap, 0.5 - 1e-9);
        EXPECT_LE(c[i]->v, tsd_IDMSpeed(c[i], gap, c[i + 1]->v, 1e9) + 1e-9);
        EXPECT_LE(c[i]->s0, c[i + 1]->s0);
        EXPECT_GT(c[i]->v, 0);
    }
    EXPECT_GE(pairs, 2);
}

} // namespace
