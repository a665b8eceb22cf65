// Lane-change model HDMbased: its object values from the general ranges and the weights, the
// closed forms of its decision (mandatory slowing, density threshold, side thresholds, the
// emergency limits), the platoon and environment rules of an overtaking, whole decision cycles
// on hand-built objects-by-lane results with an intelligent-driver stand-in for the follow
// model, and the messages of bad parameters.
#include "traffic/Traffic_AutoLaneChange_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "traffic/AutoDrv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- the follow-model stand-in: the intelligent driver model ----
constexpr double kA = 1.5, kB = 2.0, kS0 = 2.0, kT = 1.5;

double idmFree(double v, double v0)
{
    return kA * (1 - std::pow(v / v0, 4));
}
double idm(int, double fac, double s, double v, double v0, double, double vl, double)
{
    const double ss = kS0 + std::max(0.0, v * kT * fac + v * (v - vl) / (2 * std::sqrt(kA * kB)));
    return kA * (1 - std::pow(v / v0, 4) - (ss / std::max(0.01, s)) * (ss / std::max(0.01, s)));
}
// The desired gap of a follower at v behind a leader at vl (smaller while the leader draws away).
double idmDist(int, double fac, double v, double vl)
{
    return kS0 + std::max(0.0, v * kT * fac + v * (v - vl) / (2 * std::sqrt(kA * kB)));
}
double idmFreeById(int, double v, double v0, double, double)
{
    return idmFree(v, v0);
}

tLCHDMGen defaults()
{
    tLCHDMGen g{};
    lcHDM_GenDefaults(&g);
    return g;
}

tLCHDMPar params(int objClass = TrfClass_Car, double w = 0.5, int pathMode = -1, double upd = 0.1)
{
    const tLCHDMGen g = defaults();
    const double ws[6] = {w, w, w, w, w, w};
    tLCHDMPar p{};
    lcHDM_Params(&g, ws, objClass, upd, 1, pathMode, &p);
    p.ObjId = ObjId_TrafficBase;
    p.FrontLen = 3;
    p.RearLen = 1.5;
    return p;
}

// A hand-built objects-by-lane result: lanes C (own), L and R with room for four objects each.
struct Scene {
    tObjByLaneOut out{};
    tObjByLaneObjOut objs[3][2][4]{};
    Scene()
    {
        for (int sc = 0; sc < 3; sc++) {
            tObjByLaneLaneOut &l = out.Lanes[sc][0];
            l.ObjF = objs[sc][0];
            l.ObjR = objs[sc][1];
        }
    }
    tObjByLaneLaneOut &lane(int sc, int inDir, double tOff)
    {
        out.nLanes[sc] = 1;
        tObjByLaneLaneOut &l = out.Lanes[sc][0];
        l.ObjID = 100 + sc;
        l.Type = 0;
        l.DrvOn = 1;
        l.LengthFront = 1000;
        l.LengthRear = 200;
        l.Width = 3.5;
        l.tPathOff = tOff;
        l.InDrvDir = inDir;
        return l;
    }
    void ahead(int sc, int id, double sMin, double vel, int oncoming = 0)
    {
        tObjByLaneLaneOut &l = out.Lanes[sc][0];
        l.ObjF[l.nObjF++] = tObjByLaneObjOut{id, oncoming, sMin, sMin + 4.5, -0.9, 0.9, vel, {}, {}};
    }
};

double length45(int)
{
    return 4.5;
}

// A hand-built horizon: points every 5 m from 0 to 1000 m, curvature kappa from `from` on.
struct Horizon {
    tEHorizonIO io{};
    tEHorizonPnt pnt[201]{};
    explicit Horizon(double from = 2000, double kappa = 0)
    {
        for (int i = 0; i < 201; i++) {
            pnt[i].ds = 5.0 * i;
            pnt[i].Curv = pnt[i].ds >= from ? kappa : 0;
            io.Pnt[i] = &pnt[i];
        }
        io.nPnt = 201;
    }
};

struct Step {
    tLCHDMPar p;
    tLCHDMState s{};
    tLCHDMIn in{};
    tTrfLaneChangeCfg cfg{};
    tTrfLaneChangeIF io{};
    explicit Step(const tLCHDMPar &par) : p(par)
    {
        lcHDM_Reset(&p, &s);
        cfg.SpeedFactor = 1;
        cfg.AccNoInt = idm;
        cfg.dDist = idmDist;
        cfg.AccFreeNoInt = idmFreeById;
        in.SpeedType = 1;
        in.StopDist = in.CurveStart = in.CurveSpeed = TrfLC_NotSet;
        in.DecMax = -6;
        in.dt = 0.1;
        in.ObjLength = length45;
        in.OwnPathId = 7;
        for (int &a : in.Strat.Avail) a = 1;
    }
    // One cycle at time t of an object at speed v, desired speed vDes, on the scene.
    int run(const Scene &sc, double t, double v, double vDes, int latState = LCLat_OnRoute)
    {
        io = tTrfLaneChangeIF{};
        io.Cfg = &cfg;
        io.PathIds[0] = 7;
        for (int k = 1; k < 10; k++) io.PathIds[k] = -1;
        io.OBL = &sc.out;
        io.v = v;
        io.DesrSpd = vDes;
        io.CPVAxTgt = 11;
        io.AxMax = 3;
        io.AxDrag = -0.3;
        io.vTrg = -1;
        io.LatState = latState;
        io.GapFactor = io.vDesOverride = io.AxCap = TrfLC_NotSet;
        in.IF = &io;
        in.Time = t;
        EXPECT_EQ(lcHDM_Step(&p, &s, &in, &io), 0);
        return io.Target;
    }
};

} // namespace

// ---- object values ----

TEST(TrfLaneChangeParams, DurationsByClassAndWeights)
{
    struct Case {
        int cls;
        double w, lc, lc09;
    } cases[] = {
        {TrfClass_Car, 0.5, 5.0, 4.5},   {TrfClass_Van, 0.5, 6.5, 5.85},  {TrfClass_Caravan, 0.5, 6.5, 5.85},
        {TrfClass_Truck, 0.5, 8.0, 7.2}, {TrfClass_Bus, 0.5, 8.0, 7.2},   {TrfClass_Car, 1.7, 6.0, 5.4},
        {TrfClass_Car, -3, 4.0, 3.6},
    };
    for (const Case &c : cases) {
        const tLCHDMPar p = params(c.cls, c.w);
        EXPECT_NEAR(p.LCDuration, c.lc, 1e-12) << c.cls << " " << c.w;
        EXPECT_NEAR(p.LCDuration09, c.lc09, 1e-12) << c.cls << " " << c.w;
    }
    // the middle personality: each value halfway in its range, the rest as fixed
    const tLCHDMPar p = params();
    EXPECT_DOUBLE_EQ(p.PoliteFac, 1.0);
    EXPECT_DOUBLE_EQ(p.AccThres, 0.3);
    EXPECT_DOUBLE_EQ(p.AccThres2, 0.6);
    EXPECT_DOUBLE_EQ(p.AccThresAsym, 0.3 * 1.25);
    EXPECT_DOUBLE_EQ(p.AsymBias, 0.35);
    EXPECT_EQ(p.EvalCycles, 15); // 1.5 s decisions at 0.1 s updates
    EXPECT_DOUBLE_EQ(p.EmergTimeLow, 2.5);
    EXPECT_DOUBLE_EQ(p.EmergTimeHigh, 10);
    EXPECT_DOUBLE_EQ(p.OncomingBias, 0.65);
    EXPECT_DOUBLE_EQ(p.BiasLeft, 0.65);
    EXPECT_DOUBLE_EQ(p.BiasRight, -0.65);
    EXPECT_DOUBLE_EQ(p.AsymVel, 60 / 3.6);
}

TEST(TrfLaneChangeParams, NegativeOncomingBiasIsAtMostMinusATenth)
{
    tLCHDMGen g = defaults();
    g.Range[LCGen_OncomingBias][0] = 0;
    g.Range[LCGen_OncomingBias][1] = 0.1;
    const double w[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    tLCHDMPar rh{}, lh{};
    lcHDM_Params(&g, w, TrfClass_Car, 0.1, 1, -1, &rh);
    lcHDM_Params(&g, w, TrfClass_Car, 0.1, 1, 1, &lh);
    EXPECT_DOUBLE_EQ(rh.BiasLeft, 0.05);
    EXPECT_DOUBLE_EQ(rh.BiasRight, -0.1);
    EXPECT_DOUBLE_EQ(lh.BiasLeft, -0.1);
    EXPECT_DOUBLE_EQ(lh.BiasRight, 0.05);
}

// ---- closed forms of the decision ----

TEST(TrfLaneChangeRules, MandatoryChangeSlowsTo100kmhOverTheDistanceLeft)
{
    const double v = 130 / 3.6, dv = v - 100 / 3.6;
    const double at100 = -(0.5 * dv * dv + dv * v) / 100; // -3.36 m/s^2
    EXPECT_DOUBLE_EQ(lcHDM_MandatoryAcc(v, 100), at100);
    EXPECT_DOUBLE_EQ(lcHDM_MandatoryAcc(v, 50), -4);   // -6.7 limited
    EXPECT_DOUBLE_EQ(lcHDM_MandatoryAcc(v, 2), -4);    // at least 10 m
    EXPECT_DOUBLE_EQ(lcHDM_MandatoryAcc(90 / 3.6, 100), 0);
}

TEST(TrfLaneChangeRules, DensityRaisesTheThresholdUpToAccThres2)
{
    const tLCHDMPar p = params();
    const struct {
        double density, thr;
    } cases[] = {{0, 0.3}, {0.1, 0.45}, {0.2, 0.6}, {0.5, 0.6}};
    for (const auto &c : cases) EXPECT_NEAR(lcHDM_Threshold(&p, c.density, 0), c.thr, 1e-12) << c.density;
    EXPECT_NEAR(lcHDM_Threshold(&p, 0.2, 1), 0.36, 1e-12); // hysteresis with a target
}

// Density = n / (lanes x length) x w, w = (7 n + 5 trucks) / n in whole units: 7 for cars only,
// 12 for trucks only, 9 for one truck among two (9.5 cut).
TEST(TrfLaneChangeRules, DensityWeighsCarsSevenAndTrucksTwelve)
{
    const struct {
        int n, nTrucks, lanes;
        double len, density;
    } cases[] = {{3, 0, 2, 200, 3 / 400.0 * 7}, {3, 3, 2, 200, 3 / 400.0 * 12}, {2, 1, 3, 100, 2 / 300.0 * 9},
                 {4, 1, 2, 400, 4 / 800.0 * 8}, {0, 0, 2, 200, 0}, {2, 0, 2, 0, 0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(lcHDM_Density(c.n, c.nTrucks, c.lanes, c.len), c.density) << c.n << " " << c.nTrucks;
}

// Which objects lie on the route's links ahead within the reach: middle links whole, the first
// beyond the object, the last before the reach's end, a single link between both, and a route
// that comes back onto its first link (a circuit) by the reach's end on it.
TEST(TrfLaneChangeRules, ObjectsOnTheRouteWithinTheReach)
{
    const tLCHDMRouteLinks one{1, {40}, {1}, 50, 250, 200}, oneAgainst{1, {40}, {-1}, 250, 50, 200};
    const tLCHDMRouteLinks three{3, {40, 41, 42}, {1, -1, 1}, 80, 60, 300};
    const tLCHDMRouteLinks ring{3, {40, 41, 40}, {1, 1, 1}, 300, 100, 400};
    const tLCHDMRouteLinks ringAround{3, {40, 41, 40}, {1, 1, 1}, 100, 150, 400};
    const struct {
        const tLCHDMRouteLinks *r;
        int link, dir;
        double s;
        bool in;
    } cases[] = {
        {&one, 40, 1, 100, true},          {&one, 40, 1, 50, false},          {&one, 40, 1, 250, false},
        {&one, 40, -1, 100, false},        {&one, 41, 1, 100, false},         {&oneAgainst, 40, -1, 100, true},
        {&oneAgainst, 40, -1, 260, false}, {&three, 40, 1, 81, true},         {&three, 40, 1, 79, false},
        {&three, 41, -1, 5, true},         {&three, 41, 1, 5, false},         {&three, 42, 1, 59, true},
        {&three, 42, 1, 61, false},        {&ring, 40, 1, 350, true},         {&ring, 40, 1, 50, true},
        {&ring, 40, 1, 200, false},        {&ringAround, 40, 1, 20, true},    {&ringAround, 41, 1, 1, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lcHDM_OnRouteInReach(c.r, c.link, c.dir, c.s), c.in) << c.link << " " << c.dir << " " << c.s;
    const tLCHDMRouteLinks none{};
    EXPECT_FALSE(lcHDM_OnRouteInReach(&none, 40, 1, 1));
}

TEST(TrfLaneChangeRules, KeepRightBiasAndHeavyVehiclesOnTheSlowSide)
{
    struct Case {
        int cls, pathMode;
        const char *asym;
        double thrL, thrR;
    } cases[] = {
        {TrfClass_Car, -1, "", 0.65, -0.05},          {TrfClass_Bus, -1, "RHTraffic", 0.65, -0.1},
        {TrfClass_Truck, -1, "", 0.65, -0.1},         {TrfClass_Caravan, -1, "", 0.65, -0.05},
        {TrfClass_Bus, 1, "", -0.1, 0.65},            {TrfClass_Car, -1, "SymTraffic", 0.3, 0.3},
        {TrfClass_Car, -1, "LHTraffic", -0.05, 0.65},
    };
    for (const Case &c : cases) {
        tLCHDMPar p = params(c.cls, 0.5, c.pathMode);
        lcHDM_AsymMode(c.asym, 0, &p);
        double l = 0, r = 0;
        lcHDM_SideThresholds(&p, p.AccThres, &l, &r);
        EXPECT_NEAR(l, c.thrL, 1e-12) << c.cls << " " << c.asym;
        EXPECT_NEAR(r, c.thrR, 1e-12) << c.cls << " " << c.asym;
    }
    // unset on a road in the USA: symmetric
    tLCHDMPar p = params();
    lcHDM_AsymMode("", 1, &p);
    EXPECT_EQ(p.AsymMode, LCAsym_SymTraffic);
}

TEST(TrfLaneChangeRules, EmergencyLimitsWithAnOncomingCarSixSecondsAway)
{
    const tLCHDMPar p = params();
    double dur = 0, a4 = 0, a6 = 0;
    lcHDM_EmergencyLimits(&p, 6, &dur, &a4, &a6);
    // G = -0.65 - 0.5; f = (6 - 2.5) / (10 - 2.5)
    const double f = 3.5 / 7.5, G = -1.15;
    EXPECT_NEAR(a4, -4 + (G + 4) * f, 1e-12); // -2.67
    EXPECT_NEAR(a6, -6 + (G + 6) * f, 1e-12); // -3.74
    EXPECT_NEAR(dur, 4.5 * (0.5 + 0.5 * f), 1e-12);
    lcHDM_EmergencyLimits(&p, 1, &dur, &a4, &a6); // below the low end
    EXPECT_DOUBLE_EQ(a4, -4);
    EXPECT_DOUBLE_EQ(a6, -6);
    EXPECT_DOUBLE_EQ(dur, 2.25);
    lcHDM_EmergencyLimits(&p, 30, &dur, &a4, &a6);
    EXPECT_DOUBLE_EQ(a4, G);
    EXPECT_DOUBLE_EQ(dur, 4.5);
}

// The curve speed sqrt(R a): only for curves sharper than 0.8 aLat / vDes^2 (0.00512 1/m at 4 m/s^2
// and 25 m/s), with the lateral acceleration falling linearly from aLat at rMin + 5 to 1.0 (0.1
// for a truck) at rMin.
TEST(TrfLaneChangeRules, CurveSpeedFromTheRadiusAndTheTurningCircle)
{
    const struct {
        double kappa, rMin;
        int cls;
        double speed;
    } cases[] = {
        {0.01, 6, TrfClass_Car, 20},           {-0.01, 6, TrfClass_Car, 20},
        {0.004, 6, TrfClass_Car, TrfLC_NotSet}, {1 / 8.0, 6, TrfClass_Car, std::sqrt(8 * (1 + 3 * 2 / 5.0))},
        {1 / 8.0, 6, TrfClass_Truck, std::sqrt(8 * (0.1 + 3.9 * 2 / 5.0))}, {1 / 6.0, 6, TrfClass_Car, std::sqrt(6.0)},
        {1 / 12.0, 6, TrfClass_Car, std::sqrt(12 * 4.0)},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(lcHDM_CurveSpeed(c.kappa, 4, 25, c.rMin, c.cls), c.speed, 1e-12) << c.kappa << " " << c.cls;
}

// The next curve on a horizon of points 5 m apart, its curvature smoothed 1/4 1/2 1/4: a curve of
// 0.004 1/m from 100 m shows 0.003 at 100 m and so starts there (95 m has 0.001); an S of
// +-0.0019 never exceeds 0.002 but drops by 0.0038 at 60 m. Braking from 30 m/s to 10 m/s at
// 2 m/s^2 takes (900 - 100) / 4 = 200 m.
TEST(TrfLaneChangeRules, CurveStartAndBrakingPoint)
{
    const Horizon bend(100, 0.004);
    double maxK = 0, minK = 0;
    EXPECT_DOUBLE_EQ(lcHDM_CurveAhead(&bend.io, 500, &maxK, &minK), 100);
    EXPECT_DOUBLE_EQ(maxK, 0.004);
    EXPECT_DOUBLE_EQ(minK, 0);
    EXPECT_EQ(lcHDM_CurveAhead(&bend.io, 100, &maxK, &minK), TrfLC_NotSet);
    EXPECT_NEAR(lcHDM_CurvatureAt(&bend.io, 97.5), 0.002, 1e-15);
    Horizon s;
    for (int i = 0; i < 201; i++) s.pnt[i].Curv = s.pnt[i].ds <= 50 ? 0.0019 : -0.0019;
    EXPECT_DOUBLE_EQ(lcHDM_CurveAhead(&s.io, 500, &maxK, &minK), 60);
    EXPECT_DOUBLE_EQ(lcHDM_BrakePoint(200, 10, 30, -2), 0);
    EXPECT_DOUBLE_EQ(lcHDM_BrakePoint(200, 30, 30, -2), 200);
}

TEST(TrfLaneChangeRules, PlatoonWithoutGapsIsNotOvertaken)
{
    const tLCHDMPar p = params();
    // needed room behind vehicle k: 2 v SDTG + own length = 2 * 20 * 2.25 + 4.5 = 94.5 m
    const double vel[4] = {20, 20, 20, 20};
    const int ego[4] = {0, 0, 0, 0};
    const double tight[4] = {20, 44.5, 69, 93.5}; // 20 m gaps
    double front[4];
    for (int k = 0; k < 4; k++) front[k] = tight[k] + 4.5;
    EXPECT_EQ(lcHDM_Platoon(&p, 4, tight, front, vel, ego, 0), -1);
    EXPECT_EQ(lcHDM_Platoon(&p, 3, tight, front, vel, ego, 0), 2); // the last one is the end
    const double open[4] = {20, 44.5, 144, 168.5}; // 95 m behind the second
    for (int k = 0; k < 4; k++) front[k] = open[k] + 4.5;
    EXPECT_EQ(lcHDM_Platoon(&p, 4, open, front, vel, ego, 0), 1);
    const double just[4] = {20, 44.5, 143, 167.5}; // 94 m: not enough
    for (int k = 0; k < 4; k++) front[k] = just[k] + 4.5;
    EXPECT_EQ(lcHDM_Platoon(&p, 4, just, front, vel, ego, 0), -1);
}

TEST(TrfLaneChangeRules, EnvironmentWithinTheLaneChangeDistance)
{
    tLCHDMIn in{};
    const double dLC = 300, ovt = 20;
    struct Case {
        const char *what;
        double stop, curve, lim, limDist;
        int second;
        double passLen;
        int verdict;
        double limit;
    } cases[] = {
        {"free", TrfLC_NotSet, TrfLC_NotSet, -1, 0, 0, 1000, LCEnv_Ok, 0},
        {"two oncoming lanes", TrfLC_NotSet, TrfLC_NotSet, -1, 0, 1, 1000, LCEnv_Lanes, 0},
        {"stop marker", 200, TrfLC_NotSet, -1, 0, 0, 1000, LCEnv_Stop, 200},
        {"stop beyond", 310, TrfLC_NotSet, -1, 0, 0, 1000, LCEnv_Ok, 0},
        {"curve", TrfLC_NotSet, 120, -1, 0, 0, 1000, LCEnv_Curve, 120},
        {"limit below 95 %", TrfLC_NotSet, TrfLC_NotSet, 18.9, 150, 0, 1000, LCEnv_SpeedLim, 150},
        {"limit at 96 %", TrfLC_NotSet, TrfLC_NotSet, 19.2, 150, 0, 1000, LCEnv_Ok, 0},
        {"limit beyond", TrfLC_NotSet, TrfLC_NotSet, 10, 350, 0, 1000, LCEnv_Ok, 0},
        {"short passing lane", TrfLC_NotSet, TrfLC_NotSet, -1, 0, 0, 250, LCEnv_Length, 250},
    };
    for (const Case &c : cases) {
        in.StopDist = c.stop;
        in.CurveStart = c.curve;
        in.nSpeedLim = c.lim > 0 ? 1 : 0;
        in.SpeedLim[0] = c.lim;
        in.SpeedLimDist[0] = c.limDist;
        double limit = -1;
        EXPECT_EQ(lcHDM_EnvCheck(&in, dLC, ovt, c.second, c.passLen, 1000, &limit), c.verdict) << c.what;
        EXPECT_DOUBLE_EQ(limit, c.limit) << c.what;
    }
    EXPECT_FALSE(lcHDM_LaneUsableLength(0.1));
    EXPECT_TRUE(lcHDM_LaneUsableLength(0.2));
}

// ---- decision cycles ----

// One lane each way: a slow car 40 m ahead, the oncoming lane free. The desire grows, the
// environment becomes valid in three evaluations, the change to the left follows; on the
// oncoming lane past the overtaken car the object returns to the right.
TEST(TrfLaneChangeCycle, OvertakingOnAFreeOncomingLaneRunsItsPhasesAndReturns)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    Step st(p);
    Scene sc;
    sc.lane(ObjByLane_ScopeC, 1, 0);
    sc.lane(ObjByLane_ScopeL, -1, 3.5);
    sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
    int maxDesire = 0, maxEnv = 0, t0 = -1;
    for (int n = 0; n < 100 && t0 < 0; n++) {
        const int trg = st.run(sc, 0.1 * n, 22, 25);
        maxDesire = std::max(maxDesire, st.s.Desire);
        maxEnv = std::max(maxEnv, st.s.EnvironmentValid);
        if (trg == TrfLC_TrgLeft) t0 = n;
        else EXPECT_EQ(trg, TrfLC_TrgNone);
    }
    ASSERT_GE(t0, p.EvalCycles - 1);
    EXPECT_EQ(maxDesire, 2);
    EXPECT_EQ(st.s.EnvironmentValid, LCOvt_Valid);
    EXPECT_EQ(st.s.SafetyCrit, LCOvt_Valid);
    EXPECT_EQ(st.io.Mode, TrfLC_SingleLane);
    // a strong incentive shortens the change by up to 20 %
    EXPECT_LE(st.io.Duration, p.LCDuration09);
    EXPECT_GE(st.io.Duration, 0.8 * p.LCDuration09 - 1e-12);
    st.run(sc, 0.1 * (t0 + 1), 22, 25, LCLat_Start);
    EXPECT_EQ(st.s.CurrentlyPassing, 1);

    // on the oncoming lane, the overtaken car 20 m behind: back to the right
    Scene on;
    on.lane(ObjByLane_ScopeC, -1, 0);
    on.lane(ObjByLane_ScopeR, 1, -3.5);
    tObjByLaneLaneOut &r = on.out.Lanes[ObjByLane_ScopeR][0];
    r.ObjR[r.nObjR++] = tObjByLaneObjOut{ObjId_TrafficBase + 1, 0, -24.5, -20, -0.9, 0.9, 15, {}, {}};
    st.run(on, 20, 25, 25, LCLat_Done);
    EXPECT_EQ(st.s.OnOncomingLane, 1);
    int back = TrfLC_TrgNone;
    for (int n = 0; n < 5 && back == TrfLC_TrgNone; n++) back = st.run(on, 20.1 + 0.1 * n, 25, 25);
    EXPECT_EQ(back, TrfLC_TrgRight);
}

// On the oncoming lane with an oncoming car 6 s away (default weights): the object cuts back in
// when its acceleration behind the return lane's leader is above A4 (-2.67 m/s^2) and takes that
// leader to follow when it is above A6 (-3.74 m/s^2). The leader's gap for each acceleration is
// solved from the intelligent driver model at equal speeds.
// The overtaking's curves from the horizon: a curve that starts within the lane-change distance
// (at 150 m, seen one point earlier through the smoothing) stops the overtaking there; one of radius 20 m (8.9 m/s at 4 m/s^2) further on, at
// the points from there to the reach, brakes the simulated pass (a driver braking at 1 m/s^2 at
// most), which ends slower than on the straight.
TEST(TrfLaneChangeCycle, CurvesOfTheHorizonInTheOvertaking)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    auto pass = [&](const Horizon &h, tLCHDMState *out) {
        Step st(p);
        st.in.EH = &h.io;
        st.in.ALat = 4;
        st.in.RTurnMin = 6;
        st.in.DecMax = -1;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, -1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
        int trg = TrfLC_TrgNone;
        for (int n = 0; n < 100 && trg == TrfLC_TrgNone; n++) {
            trg = st.run(sc, 0.1 * n, 22, 25);
            if (st.s.SimTime != TrfLC_NotSet) *out = st.s;
        }
        return std::make_pair(trg, st.s);
    };
    tLCHDMState straight{}, curved{}, near{};
    EXPECT_EQ(pass(Horizon(), &straight).first, TrfLC_TrgLeft);
    const auto r = pass(Horizon(150, 0.05), &near);
    EXPECT_EQ(r.first, TrfLC_TrgNone);
    EXPECT_EQ(r.second.EnvironmentValid, 0);
    EXPECT_DOUBLE_EQ(r.second.LimitDist, 145); // smoothed: 0.25 x 0.05 one point before
    ASSERT_NE(straight.SimTime, TrfLC_NotSet);
    // just beyond the simulated pass on the straight
    pass(Horizon(straight.SimDist + 20, 0.05), &curved);
    ASSERT_NE(curved.SimTime, TrfLC_NotSet);
    EXPECT_LT(curved.SimSpeed, straight.SimSpeed - 1) << straight.SimDist;
    EXPECT_GT(curved.SimSpeed, std::sqrt(20 * 4.0));
}

// The drive's limit in the simulated pass: without resistances and with the power to spare, a
// car whose drive may use the share u of the friction accelerates by u g on the level and not at
// all on a climb of atan(u) (u g cos = g sin), so the pass ends at the speed it started with and
// its distance is that speed times its time.
TEST(TrfLaneChangeCycle, TheClimbLimitsTheSimulatedPass)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    const double u = 0.1, mass = 1500;
    tAutoDrvLVD lvd{};
    lvd.InvMass = 1 / mass;
    lvd.Weight = mass * 9.81;
    lvd.Pmax = 1e9;
    lvd.FricUse = u;
    auto pass = [&](double slope) {
        Horizon h;
        for (tEHorizonPnt &q : h.pnt) q.SlopeAng = slope;
        Step st(p);
        st.in.EH = &h.io;
        st.in.LVD = &lvd;
        st.in.Fric = 1;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, -1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
        tLCHDMState sim{};
        for (int n = 0; n < 100 && sim.SimTime == 0; n++) {
            st.run(sc, 0.1 * n, 22, 25);
            if (st.s.SimTime != TrfLC_NotSet) sim = st.s;
        }
        return sim;
    };
    const tLCHDMState level = pass(0), climb = pass(std::atan(u));
    ASSERT_GT(level.SimTime, 0);
    ASSERT_GT(climb.SimTime, 0);
    EXPECT_GT(level.SimSpeed, 22 + 0.5);
    EXPECT_NEAR(climb.SimSpeed, 22, 1e-9);
    EXPECT_NEAR(climb.SimDist, 22 * climb.SimTime, 1e-6);
    // a gentler climb leaves part of the drive: the pass takes longer than on the level and
    // less long than at the limit
    const tLCHDMState half = pass(0.5 * std::atan(u));
    EXPECT_GT(half.SimSpeed, climb.SimSpeed + 0.1);
    EXPECT_GT(half.SimTime, level.SimTime);
    EXPECT_LT(half.SimTime, climb.SimTime);
}

// The simulated pass needs the road under it: with the horizon's points ending before the pass
// does, there is no result and no overtaking, unless the route's known paths end where the road
// goes on (the last point's road is taken on from there).
TEST(TrfLaneChangeCycle, NoSimulatedPassBeyondTheLastHorizonPoint)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    auto pass = [&](int nPnt, int flagA) {
        Horizon h;
        h.io.nPnt = nPnt;
        Step st(p);
        st.in.EH = &h.io;
        st.in.Walk.FlagA = flagA;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, -1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
        int trg = TrfLC_TrgNone, results = 0;
        for (int n = 0; n < 100 && trg == TrfLC_TrgNone; n++) {
            trg = st.run(sc, 0.1 * n, 22, 25);
            if (st.s.SimTime != TrfLC_NotSet) results++;
        }
        return std::make_pair(trg, results);
    };
    const auto full = pass(201, 0);
    EXPECT_EQ(full.first, TrfLC_TrgLeft);
    EXPECT_GT(full.second, 0);
    // 100 m of points: the pass of a car 40 m ahead at 7 m/s less needs more
    const auto shortH = pass(21, 0);
    EXPECT_EQ(shortH.first, TrfLC_TrgNone);
    EXPECT_EQ(shortH.second, 0);
    const auto open = pass(21, 1);
    EXPECT_EQ(open.first, TrfLC_TrgLeft);
    EXPECT_GT(open.second, 0);
}

// The road walks in the environment check of an overtaking (GainDist 52.5 m at 25 m/s past a
// car at 15 m/s: dLC = 277.5 m, reach 727.5 m) when both lanes are seen only 400 m ahead: the
// usable length along the route replaces them, the walk's end where the route's known paths run
// out on a road going on is none, a walk that used them up must cover the reach, and a lane
// that stops being a driving lane within the reach is a limit too.
TEST(TrfLaneChangeCycle, UsableLengthsFromTheRoadWalks)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    const double none = TrfLC_NotSet;
    const struct {
        const char *what;
        tLCHDMWalk walk;
        bool passes;
        double limit;
    } cases[] = {
        {"seen lengths", {0, none, 0, 0, 0, none, none}, true, 0},
        {"passing ends at 200 m", {1, 200, 200, 0, 0, none, none}, false, 200},
        {"open end at 250 m", {1, none, 250, 1, 0, none, none}, true, 0},
        {"walk ends at 250 m", {1, none, 250, 0, 0, none, none}, false, 250},
        {"known paths used up at 500 m", {1, 500, 500, 0, 1, none, none}, false, 500},
        {"passing lane no driving lane from 600 m", {1, none, 1000, 0, 0, 600, none}, false, 600},
        {"own lane no driving lane from 300 m", {1, none, 1000, 0, 0, none, 300}, false, 300},
    };
    for (const auto &c : cases) {
        Step st(p);
        st.in.Walk = c.walk;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0).LengthFront = 400;
        sc.lane(ObjByLane_ScopeL, -1, 3.5).LengthFront = 400;
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
        int trg = TrfLC_TrgNone;
        double limit = none;
        for (int n = 0; n < 100 && trg == TrfLC_TrgNone; n++) {
            trg = st.run(sc, 0.1 * n, 22, 25);
            if (st.s.LimitDist != none) limit = st.s.LimitDist;
        }
        EXPECT_EQ(trg, c.passes ? TrfLC_TrgLeft : TrfLC_TrgNone) << c.what;
        if (!c.passes) {
            EXPECT_DOUBLE_EQ(limit, c.limit) << c.what;
        }
    }
}

TEST(TrfLaneChangeCycle, EmergencyReturnWithAnOncomingCarSixSecondsAway)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    const double f = (6 - p.EmergTimeLow) / (p.EmergTimeHigh - p.EmergTimeLow), G = -p.OncomingBias - 0.5;
    const double a4 = -4 + (G + 4) * f, a6 = -6 + (G + 6) * f;
    ASSERT_NEAR(a4, -2.67, 0.005);
    ASSERT_NEAR(a6, -3.74, 0.005);
    const double v = 20, vDes = 25, vOn = 20;
    auto gapFor = [&](double acc) {
        return (kS0 + v * kT) / std::sqrt(1 - std::pow(v / vDes, 4) - acc / kA);
    };
    const int leader = ObjId_TrafficBase + 2;
    struct Case {
        double acc;
        int target;
        bool follows;
    } cases[] = {
        {a4 + 0.02, TrfLC_TrgRight, true}, {a4 - 0.02, TrfLC_TrgNone, true},
        {a6 + 0.02, TrfLC_TrgNone, true},  {a6 - 0.02, TrfLC_TrgNone, false},
    };
    for (const Case &c : cases) {
        Step st(p);
        st.s.CurrentlyPassing = 1;
        st.s.EnvironmentValid = st.s.SafetyCrit = LCOvt_Valid;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, -1, 0);
        sc.lane(ObjByLane_ScopeR, 1, -3.5);
        // meeting in 6 s: (sMin - front length) / (v + its speed)
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, p.FrontLen + 6 * (v + vOn), -vOn, 1);
        sc.ahead(ObjByLane_ScopeR, leader, p.FrontLen + gapFor(c.acc), v);
        EXPECT_EQ(st.run(sc, 10, v, vDes, LCLat_OnLane), c.target) << c.acc;
        EXPECT_EQ(st.s.OnOncomingLane, 1);
        EXPECT_EQ(st.io.LeaderIds[2], c.follows ? leader : TrfLC_NotSetId) << c.acc;
        if (c.target != TrfLC_TrgNone) {
            // the return takes between half and all of the overtaking duration
            EXPECT_NEAR(st.io.Duration, p.LCDuration09 * (0.5 + 0.5 * f), 1e-9);
        }
    }
}

TEST(TrfLaneChangeCycle, WhatPreventsAnOvertaking)
{
    struct Case {
        const char *what;
        int secondLane, stopAt, platoon, limit;
    } cases[] = {
        {"second oncoming lane", 1, 0, 0, 0},
        {"stop marker", 0, 1, 0, 0},
        {"platoon without gaps", 0, 0, 1, 0},
        {"speed limit below 95 %", 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        tLCHDMPar p = params();
        p.Mode[1] = 1;
        Step st(p);
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, -1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
        if (c.platoon)
            for (int k = 1; k < 4; k++) sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1 + k, 40 + 24.5 * k, 15);
        if (c.secondLane) {
            sc.out.nLanes[ObjByLane_ScopeL] = 2;
            sc.out.Lanes[ObjByLane_ScopeL][1].DrvOn = 1;
        }
        if (c.stopAt) st.in.StopDist = 100;
        if (c.limit) {
            st.in.nSpeedLim = 1;
            st.in.SpeedLim[0] = 14;
            st.in.SpeedLimDist[0] = 80;
        }
        for (int n = 0; n < 100; n++) ASSERT_EQ(st.run(sc, 0.1 * n, 22, 25), TrfLC_TrgNone) << c.what << " " << n;
        EXPECT_LT(st.s.SafetyCrit, LCOvt_Valid) << c.what;
    }
}

// Two lanes each way: behind a slow car the left lane is taken; past it, the keep-right bias
// brings the object back; below 5 km/h nothing new is decided; a left lane that ends 0.1 m
// ahead is never a target.
TEST(TrfLaneChangeCycle, MultiLaneOvertakesAndKeepsRight)
{
    const tLCHDMPar p = params();
    auto scene = [](Scene &sc, double leader) {
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        if (leader > 0) sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 30, leader);
    };
    auto strat = [](Step &st, double leftLen) {
        st.in.Strat.Valid = 1;
        st.in.Strat.Len[0] = leftLen;
        st.in.Strat.Len[1] = st.in.Strat.Len[2] = 1000;
    };
    {
        Step st(p);
        strat(st, 1000);
        Scene sc;
        scene(sc, 15);
        int n = 0, trg = TrfLC_TrgNone;
        for (; n < 40 && trg == TrfLC_TrgNone; n++) trg = st.run(sc, 0.1 * n, 25, 30);
        EXPECT_EQ(trg, TrfLC_TrgLeft);
        EXPECT_EQ(n, p.EvalCycles);
        EXPECT_EQ(st.io.Mode, TrfLC_MultiLane);
        EXPECT_DOUBLE_EQ(st.io.GapFactor, 0.5);
    }
    {
        // on the left lane, the right one free: the bias -0.05 on the right wins
        Step st(p);
        strat(st, 1000);
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeR, 1, -3.5);
        int n = 0, trg = TrfLC_TrgNone;
        for (; n < 40 && trg == TrfLC_TrgNone; n++) trg = st.run(sc, 0.1 * n, 30, 30, LCLat_OnLane);
        EXPECT_EQ(trg, TrfLC_TrgRight);
    }
    {
        Step st(p);
        strat(st, 1000);
        Scene sc;
        scene(sc, 0.5);
        for (int n = 0; n < 40; n++) EXPECT_EQ(st.run(sc, 0.1 * n, 1.2, 30), TrfLC_TrgNone);
    }
    {
        Step st(p);
        strat(st, 0.1);
        Scene sc;
        scene(sc, 5);
        for (int n = 0; n < 40; n++) EXPECT_EQ(st.run(sc, 0.1 * n, 25, 30), TrfLC_TrgNone);
    }
}

// The multi-lane decision needs the route still reachable: a slow car 30 m ahead draws the object
// to the free left lane, one cycle before its counter is full. It decides on a lane changed to
// (LatState 1), without a decision pending, or while the lane path left at the last decision is
// still ahead; on the route's path with that path behind it, the pending decision is over (no
// target, nothing remembered, the counter not moved).
TEST(TrfLaneChangeCycle, MultiLaneDecidesOnlyWhileTheRouteIsReachable)
{
    const tLCHDMPar p = params();
    struct Case {
        const char *what;
        int latState, remembered, ahead;
        int target, cntL, laneLeftPath;
    } cases[] = {
        {"on the route, nothing pending", LCLat_OnRoute, -1, 0, TrfLC_TrgLeft, p.EvalCycles, 7},
        {"on the route, the path left ahead", LCLat_OnRoute, 9, 1, TrfLC_TrgLeft, p.EvalCycles, 7},
        {"on the route, the path left behind", LCLat_OnRoute, 9, 0, TrfLC_TrgNone, p.EvalCycles - 1, -1},
        {"on a lane changed to", LCLat_OnLane, 9, 0, TrfLC_TrgLeft, p.EvalCycles, 7},
    };
    for (const Case &c : cases) {
        Step st(p);
        st.in.Strat.Valid = 1;
        st.in.Strat.Len[0] = st.in.Strat.Len[1] = st.in.Strat.Len[2] = 1000;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 30, 15);
        st.run(sc, 0, 25, 30, c.latState); // into the multi-lane mode
        ASSERT_EQ(st.s.FollowMode, TrfLC_MultiLane) << c.what;
        st.s.CntL = p.EvalCycles - 1;
        st.s.Target = TrfLC_TrgNone;
        st.s.LaneLeftPath = c.remembered;
        st.in.RememberedAhead = c.ahead;
        EXPECT_EQ(st.run(sc, 0.1, 25, 30, c.latState), c.target) << c.what;
        EXPECT_EQ(st.s.CntL, c.cntL) << c.what;
        EXPECT_EQ(st.s.LaneLeftPath, c.laneLeftPath) << c.what;
    }
}

// A neighbour that the strategic evaluation takes out (its path on a junction) is no lane to
// change to, though its record looks drivable: behind a slow car with the left lane free the
// object stays; it is still asked about next cycle, so that the lane counts again once its path
// lies on a link.
TEST(TrfLaneChangeCycle, NeighbourTakenOutByTheStrategicEvaluationIsNoTarget)
{
    const tLCHDMPar p = params();
    for (int availLeft : {1, 0}) {
        Step st(p);
        st.in.Strat.Valid = 1;
        st.in.Strat.Len[0] = st.in.Strat.Len[1] = st.in.Strat.Len[2] = 1000;
        st.in.Strat.Avail[LCLaneL] = availLeft;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 30, 15);
        int trg = TrfLC_TrgNone;
        for (int n = 0; n < 40 && trg == TrfLC_TrgNone; n++) trg = st.run(sc, 0.1 * n, 25, 30, LCLat_OnLane);
        EXPECT_EQ(trg, availLeft ? TrfLC_TrgLeft : TrfLC_TrgNone) << availLeft;
        EXPECT_EQ(st.s.LeftUsable, availLeft);
        EXPECT_EQ(st.s.LaneBeside[0], 1);
        if (!availLeft) {
            EXPECT_NE(st.io.Mode, TrfLC_MultiLane);
        }
    }
}

// Keep right above the asymmetry speed (60 km/h): a free right lane does not draw the object past
// a leader on its own lane, and on the right lane it follows a slower car on the left rather than
// pass it, and moves in behind it; below that speed (dense, slow traffic) it may pass on the right, approaching the car
// on the left at most 20 km/h faster.
TEST(TrfLaneChangeCycle, NoPassingOnTheSlowSideAboveTheAsymmetrySpeed)
{
    const tLCHDMPar p = params();
    auto strat = [](Step &st) {
        st.in.Strat.Valid = 1;
        st.in.Strat.Len[0] = st.in.Strat.Len[1] = st.in.Strat.Len[2] = 1000;
    };
    const int leader = ObjId_TrafficBase + 1;
    struct Case {
        const char *what;
        bool onLeftLane; // else on the right lane with the leader on the left one
        double leaderVel;
        int target;
        int follow;
        double vDesOverride;
    } cases[] = {
        {"right lane free, leader above 60 km/h", true, 20, TrfLC_TrgNone, TrfLC_NotSetId, TrfLC_NotSet},
        {"right lane free, leader below 60 km/h", true, 14, TrfLC_TrgRight, TrfLC_NotSetId, TrfLC_NotSet},
        {"slower car on the left above 60 km/h", false, 20, TrfLC_TrgLeft, leader, TrfLC_NotSet},
        {"slower car on the left below 60 km/h", false, 14, TrfLC_TrgNone, TrfLC_NotSetId, 14 + 20 / 3.6},
    };
    for (const Case &c : cases) {
        Step st(p);
        strat(st);
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        if (c.onLeftLane) {
            sc.lane(ObjByLane_ScopeR, 1, -3.5);
            sc.ahead(ObjByLane_ScopeC, leader, 40, c.leaderVel);
        } else {
            sc.lane(ObjByLane_ScopeL, 1, 3.5);
            sc.ahead(ObjByLane_ScopeL, leader, 83, c.leaderVel);
        }
        int trg = TrfLC_TrgNone;
        for (int n = 0; n < 40 && trg == TrfLC_TrgNone; n++) trg = st.run(sc, 0.1 * n, 25, 30, LCLat_OnLane);
        EXPECT_EQ(trg, c.target) << c.what;
        EXPECT_EQ(st.io.LeaderIds[2], c.follow) << c.what;
        EXPECT_NEAR(st.io.vDesOverride, c.vDesOverride, 1e-9) << c.what;
    }
}

// A mandatory change (the own lane ends for the route, the left lane goes on): above 100 km/h the
// object slows to 100 km/h over the distance d left before it must have changed (the lane's
// length less max(TimeGap2DeadEnd, half the change's duration) times v), at most at 4 m/s^2;
// below 100 km/h it keeps to 100 km/h as desired speed, or to its own desired speed when that is
// lower: a slow object whose lane ends does not speed up for the change.
TEST(TrfLaneChangeCycle, MandatoryChangeSlowsTo100kmh)
{
    const tLCHDMPar p = params();
    const double v130 = 130 / 3.6, dv = v130 - 100 / 3.6;
    struct Case {
        double v, d, axCap, vDes, desired;
    } cases[] = {
        {v130, 100, -(0.5 * dv * dv + dv * v130) / 100, TrfLC_NotSet, v130}, // -3.36
        {v130, 50, -4, TrfLC_NotSet, v130},
        {90 / 3.6, 100, TrfLC_NotSet, 100 / 3.6, v130},
        {10, 100, TrfLC_NotSet, 10, 10},
    };
    ASSERT_NEAR(cases[0].axCap, -3.36, 0.005);
    for (const Case &c : cases) {
        Step st(p);
        tLCHDMStrat &str = st.in.Strat;
        str.Valid = 1;
        str.Mark[LCLaneC] = -2;
        str.LinkCount = 1;
        str.DecisionDist = TrfLC_NotSet;
        const double dNeed = std::clamp(100 - 50 * c.v / (130 / 3.6), 50.0, 100.0);
        str.Len[LCLaneC] = c.d + std::max(std::max(p.TimeGap2DeadEnd, 0.5 * p.LCDuration) * c.v, dNeed);
        str.Len[LCLaneL] = str.Len[LCLaneR] = 2000;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        st.run(sc, 0, c.v, c.desired, LCLat_OnLane);
        EXPECT_EQ(st.io.Mode, TrfLC_MultiLane) << c.v << " " << c.d;
        EXPECT_NEAR(st.io.AxCap, c.axCap, 1e-9) << c.v << " " << c.d;
        EXPECT_NEAR(st.io.vDesOverride, c.vDes, 1e-9) << c.v << " " << c.d;
    }
}

// The incentive to pass must exceed a threshold that grows with the traffic ahead: with a density
// of 0.2 or more it is AccThres2. An incentive of 0.8 m/s^2 toward the left (keep-right bias
// 0.35 on top of the threshold) takes the object left with two cars in view (0.035), but not with
// twelve (0.21: 0.6 + 0.35 > 0.8).
// A mandatory change at 90 km/h with 60 m left of the own lane (its strategic acceleration far
// below -4: flags 1, 2 and 4, the indicator to the left) and d = 10 m: without a gap behind the
// target lane's vehicles the object slows to the last one's speed over d (-(0.5 dv^2 + dv v) /
// 10 = -2.55 at dv = 1 m/s) when lanes exist on that side, else to min(-0.1, 2 AxDrag); with an
// empty target lane to min(-0.1, AxDrag + 0.001). The second strategic flag (the lane runs into
// a junction of the route) drops that braking, but not the one for a vehicle beside. Symmetric
// traffic, so that the rule against passing on the slow side stays out of it.
TEST(TrfLaneChangeCycle, MandatoryChangeBelowMinus4BrakesForTheTargetLane)
{
    tLCHDMPar p = params();
    p.AsymMode = LCAsym_SymTraffic; // no rule against passing on the slow side in the way
    p.SignL = p.SignR = 0;
    const double v = 25, axDrag = -0.3;
    const int ahead = ObjId_TrafficBase + 3;
    struct Case {
        const char *what;
        double sMin;      // the target lane's vehicle (24 m/s), 0 none
        int nLanesLeft, flag2;
        double axCap;
        int followId;
    } cases[] = {
        {"lanes beside", 20, 1, 0, std::clamp(-(0.5 * 1 * 1 + 1 * v) / 10, -4.0, 0.0), TrfLC_NotSetId},
        {"no lanes beside", 20, 0, 0, std::min(-0.1, 2 * axDrag), TrfLC_NotSetId},
        {"empty target lane", 0, 1, 0, std::min(-0.1, axDrag + 0.001), TrfLC_NotSetId},
        {"no hard end", 20, 1, 1, TrfLC_NotSet, TrfLC_NotSetId},
        {"no hard end, a vehicle beside", 1, 1, 1, std::min(-0.1, 2 * axDrag), ahead},
    };
    ASSERT_NEAR(cases[0].axCap, -2.55, 1e-12);
    for (const Case &c : cases) {
        Step st(p);
        tLCHDMStrat &str = st.in.Strat;
        str.Valid = 1;
        str.LinkCount = 1;
        str.nLanesLeft = c.nLanesLeft;
        str.DecisionDist = TrfLC_NotSet;
        str.Len[LCLaneC] = str.Len[LCLaneL] = str.Len[LCLaneR] = 2000;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        st.run(sc, 0, v, 130 / 3.6, LCLat_OnLane); // into the multi-lane mode
        ASSERT_EQ(st.s.FollowMode, TrfLC_MultiLane) << c.what;
        str.Mark[LCLaneC] = -2;
        str.Len[LCLaneC] = 60;
        str.Flag2 = c.flag2;
        if (c.sMin > 0) sc.ahead(ObjByLane_ScopeL, ahead, c.sMin, 24);
        st.run(sc, 0.1, v, 130 / 3.6, LCLat_OnLane);
        EXPECT_EQ(st.s.MandFlags, LCMand_Indicator | LCMand_Below2 | LCMand_Below4) << c.what;
        EXPECT_TRUE(st.s.IndWrite && st.s.IndOut == 1) << c.what;
        EXPECT_NEAR(st.io.AxCap, c.axCap, 1e-12) << c.what;
        EXPECT_NEAR(st.io.vDesOverride, 100 / 3.6, 1e-12) << c.what;
        EXPECT_EQ(st.io.LeaderIds[2], c.followId) << c.what;
    }
}

// The gap search of a mandatory change at 25 m/s behind the target lane's vehicles (all at
// 25 m/s, so that following one at gap s needs -1.5 (39.5 / s)^2 in the test's follow model):
// the first one 15 m ahead of the front is too close (-10.4), a semi-trailer 30 m ahead would do
// (-2.6) but goes with its tractor 45 m ahead, which becomes the vehicle to follow.
TEST(TrfLaneChangeCycle, MandatoryGapSearchSkipsSemiTrailers)
{
    tLCHDMPar p = params();
    p.AsymMode = LCAsym_SymTraffic;
    p.SignL = p.SignR = 0;
    const int car = ObjId_TrafficBase + 3, semi = ObjId_TrafficBase + 5, tractor = ObjId_TrafficBase + 4;
    static int semiId;
    semiId = semi;
    for (bool withSemi : {false, true}) {
        Step st(p);
        if (withSemi) st.in.IsSemiTrailer = [](int id) { return id == semiId ? 1 : 0; };
        tLCHDMStrat &str = st.in.Strat;
        str.Valid = 1;
        str.LinkCount = 1;
        str.nLanesLeft = 1;
        str.DecisionDist = TrfLC_NotSet;
        str.Len[LCLaneC] = str.Len[LCLaneL] = str.Len[LCLaneR] = 2000;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        st.run(sc, 0, 25, 130 / 3.6, LCLat_OnLane);
        ASSERT_EQ(st.s.FollowMode, TrfLC_MultiLane);
        str.Mark[LCLaneC] = -2;
        str.Len[LCLaneC] = 60;
        sc.ahead(ObjByLane_ScopeL, car, p.FrontLen + 15, 25);
        sc.ahead(ObjByLane_ScopeL, semi, p.FrontLen + 30, 25);
        sc.ahead(ObjByLane_ScopeL, tractor, p.FrontLen + 45, 25);
        st.run(sc, 0.1, 25, 130 / 3.6, LCLat_OnLane);
        ASSERT_TRUE(st.s.MandFlags & LCMand_Below2);
        EXPECT_EQ(st.io.LeaderIds[2], withSemi ? tractor : semi);
    }
}

// A multi-lane change to the left that runs (Duration 5 s, decided at t = 0) at 20 m/s: while the
// object is still on the lane it leaves, it follows the first vehicle ahead of its front on the
// left lane (not the one beside it), and the lane left stops counting ahead once 0.75 x 5 s
// have passed, or earlier with 20 m or more ahead that it does not close up within the rest of
// that time (rem x (v - vLeader + 2) <= gap - 20).
TEST(TrfLaneChangeCycle, RunningChangeFollowsTheTargetLaneAndLeavesTheOwnOne)
{
    const tLCHDMPar p = params();
    const double v = 20;
    const int besideId = ObjId_TrafficBase + 4, aheadId = ObjId_TrafficBase + 5;
    struct Case {
        double t, gap, vLead; // own lane's leader: gap behind it and its speed, gap 0 none
        int remembered;       // still on the lane left
        bool laneLeft;
    } cases[] = {
        {4.0, 10, 20, 1, true},   // rem = 3.75 - 4 < 0
        {1.0, 0, 0, 1, true},     // nothing ahead: gap 1000
        {1.0, 40, 25, 1, true},   // the leader draws away
        {1.0, 40, 20, 1, true},   // 2.75 x 2 = 5.5 <= 20
        {1.0, 25, 15, 1, false},  // 2.75 x 7 = 19.25 > 5
        {1.0, 15, 25, 1, false},  // less than 20 m
        {4.0, 10, 20, 0, false},  // already on the target lane
    };
    for (const Case &c : cases) {
        Step st(p);
        st.in.Strat.Valid = 1;
        st.in.Strat.Len[0] = st.in.Strat.Len[1] = st.in.Strat.Len[2] = 2000;
        st.in.RememberedAhead = c.remembered;
        st.s.FollowMode = st.s.LatchedMode = TrfLC_MultiLane;
        st.s.Target = TrfLC_TrgLeft;
        st.s.Duration = 5;
        st.s.DecisionStamp = 0;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        if (c.gap > 0) sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, c.gap + p.FrontLen, c.vLead);
        sc.ahead(ObjByLane_ScopeL, besideId, 1, v);
        sc.ahead(ObjByLane_ScopeL, aheadId, 30, v);
        st.run(sc, c.t, v, 30, LCLat_Moving);
        EXPECT_EQ(st.io.Target, TrfLC_TrgLeft) << c.t << " " << c.gap;
        EXPECT_EQ(st.io.LeaderIds[2], c.remembered ? aheadId : TrfLC_NotSetId) << c.t << " " << c.gap;
        EXPECT_EQ(st.io.LaneLeft, c.laneLeft ? 100 + ObjByLane_ScopeC : TrfLC_NotSetId) << c.t << " " << c.gap;
    }
}

// Overtaking on the oncoming lane: moving back to the right lane the object keeps its distance
// to the first vehicle there ahead of its front; undoing a change that had not yet left the own
// lane, to the first one ahead on the own lane.
TEST(TrfLaneChangeCycle, ReturningFromTheOncomingLaneFollowsTheLaneEntered)
{
    tLCHDMPar p = params();
    p.Mode[0] = 0;
    p.Mode[1] = 1;
    const int besideId = ObjId_TrafficBase + 4, aheadId = ObjId_TrafficBase + 5;
    struct Case {
        int onOncoming, latState, target;
    } cases[] = {{1, LCLat_Moving, TrfLC_TrgRight}, {0, LCLat_MovingBack, TrfLC_TrgNone}};
    for (const Case &c : cases) {
        Step st(p);
        st.s.CurrentlyPassing = 1;
        st.s.Target = c.target;
        Scene sc;
        const int enter = c.onOncoming ? ObjByLane_ScopeR : ObjByLane_ScopeC;
        sc.lane(ObjByLane_ScopeC, c.onOncoming ? -1 : 1, 0);
        sc.lane(c.onOncoming ? ObjByLane_ScopeR : ObjByLane_ScopeL, c.onOncoming ? 1 : -1, c.onOncoming ? -3.5 : 3.5);
        sc.ahead(enter, besideId, 1, 20);
        sc.ahead(enter, aheadId, 30, 20);
        st.run(sc, 1, 25, 30, c.latState);
        EXPECT_EQ(st.s.OnOncomingLane, c.onOncoming);
        EXPECT_EQ(st.io.LeaderIds[2], aheadId) << c.latState;
    }
}

// The indicator requests: a finished, undone or failed change clears the own request and the
// merge request; a merge request in force clears the own one; the multi-lane mode, which
// chooses the lanes itself, clears the merge request in each of its cycles.
TEST(TrfLaneChangeCycle, IndicatorAndMergeRequestsClearedWhenAChangeEnds)
{
    const tLCHDMPar p = params();
    struct Case {
        int latState, merge, twoLanes;
        int write, out, mergeClear;
    } cases[] = {
        {LCLat_OnRoute, 0, 0, 0, 0, 0}, {LCLat_OnRoute, 1, 0, 1, 0, 0}, {LCLat_Done, 0, 0, 1, 0, 1},
        {LCLat_MovingBack, -1, 0, 1, 0, 1}, {LCLat_Failed, 0, 0, 1, 0, 1}, {LCLat_OnLane, 1, 1, 1, 0, 1},
    };
    for (const Case &c : cases) {
        Step st(p);
        st.in.Strat.Valid = 1;
        st.in.Strat.Len[0] = st.in.Strat.Len[1] = st.in.Strat.Len[2] = 2000;
        st.in.MergeIndicator = c.merge;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        if (c.twoLanes) sc.lane(ObjByLane_ScopeL, 1, 3.5);
        st.s.IndWrite = st.s.MergeClear = 1; // from an earlier cycle
        st.run(sc, 0, 20, 30, c.latState);
        EXPECT_EQ(st.s.IndWrite, c.write) << c.latState << " " << c.merge;
        EXPECT_EQ(st.s.IndOut, c.out) << c.latState << " " << c.merge;
        EXPECT_EQ(st.s.MergeClear, c.mergeClear) << c.latState << " " << c.merge;
    }
}

// The left lane is 0.8 m/s^2 better than the own one; the threshold with the keep-right bias
// (0.35) grows with the density of the vehicles on the route ahead: four cars over two lanes of
// 200 m leave 0.755 and the change, four trucks (weight 12) 0.83 and none; twelve cars reach
// AccThres2.
TEST(TrfLaneChangeCycle, DenseTrafficNeedsAccThres2)
{
    const tLCHDMPar p = params();
    const double v = 20, vDes = 30, vSlow = 15, leftGap = 150;
    auto acc = [&](double gap, double vl) { return idm(0, 1, gap, v, vDes, 0, vl, 0); };
    // the own leader's gap that leaves the left lane 0.8 m/s^2 better
    const double aLeft = acc(leftGap - p.FrontLen, v);
    double lo = 5, hi = 200;
    for (int k = 0; k < 100; k++) {
        const double g = 0.5 * (lo + hi);
        (aLeft - acc(g, vSlow) > 0.8 ? lo : hi) = g;
    }
    const double ownGap = lo;
    const struct {
        int n, nTrucks, target;
    } cases[] = {{2, 0, TrfLC_TrgLeft}, {4, 0, TrfLC_TrgLeft}, {4, 4, TrfLC_TrgNone}, {12, 0, TrfLC_TrgNone}};
    for (const auto &cs : cases) {
        Step st(p);
        st.in.Strat.Valid = 1;
        st.in.Strat.nLanesLeft = 1;
        st.in.Strat.Len[0] = st.in.Strat.Len[1] = st.in.Strat.Len[2] = 1000;
        st.in.DensCounted = 1;
        st.in.DensN = cs.n;
        st.in.DensNTrucks = cs.nTrucks;
        st.in.DensLen = 200;
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0);
        sc.lane(ObjByLane_ScopeL, 1, 3.5);
        sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, ownGap + p.FrontLen, vSlow);
        sc.ahead(ObjByLane_ScopeL, ObjId_TrafficBase + 2, leftGap, v);
        int trg = TrfLC_TrgNone;
        for (int n = 0; n < 40 && trg == TrfLC_TrgNone; n++) trg = st.run(sc, 0.1 * n, v, vDes, LCLat_OnLane);
        const double density = cs.n / (2 * 200.0) * (cs.nTrucks == cs.n ? 12 : 7);
        EXPECT_NEAR(st.s.Density, density, 1e-12);
        EXPECT_EQ(trg, cs.target) << density;
    }
}

TEST(TrfLaneChangeCycle, OneCycleAllocatesNothing)
{
    tLCHDMPar p = params();
    p.Mode[1] = 1;
    Step st(p);
    Scene sc;
    sc.lane(ObjByLane_ScopeC, 1, 0);
    sc.lane(ObjByLane_ScopeL, -1, 3.5);
    sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 40, 15);
    st.run(sc, 0, 22, 25);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int n = 1; n < 50; n++) st.run(sc, 0.1 * n, 22, 25);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

// ---- set-up through the frame ----

class TrfLaneChangeNew : public ::testing::Test {
  protected:
    TrafficObjects objs{2};
    std::vector<tInfo *> infs;
    std::unique_ptr<tAutoDrv> ad;
    tRoadInst *savedRoad = nullptr;

    void SetUp() override
    {
        savedRoad = Env.Road;
        Env.Road = nullptr;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        Model_Init();
        ASSERT_EQ(TrfLaneChange_Register(), 0);
        traffic_LaneChange_ResetStaticValues();
        const double pos[3] = {0, 0, 0};
        objs.Add("Car0", pos, 0, 15);
        ad = std::make_unique<tAutoDrv>();
    }
    void TearDown() override
    {
        traffic_LaneChange_Delete(ad.get());
        for (tInfo *i : infs) InfoDelete(i);
        traffic_LaneChange_ResetStaticValues();
        Model_Cleanup();
        Env.Road = savedRoad;
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, text.c_str(), static_cast<int>(text.size()));
        infs.push_back(inf);
        return inf;
    }
    int make(const std::string &drv, const std::string &behav = "", const std::string &run = "")
    {
        traffic_LaneChange_Delete(ad.get());
        traffic_LaneChange_ResetStaticValues();
        return traffic_LaneChange_New(info(run), info(behav), info(drv), &objs.Pub(0), &objs.Priv(0), ad.get(),
                                      "Traffic.GenDriverBehavior.", "Traffic.0.AutoDriver.", 1, 1, 0);
    }
};

TEST_F(TrfLaneChangeNew, DefaultKindAndBadParameters)
{
    ASSERT_EQ(make(""), 0);
    EXPECT_NE(ad->LC.Handle, nullptr);
    EXPECT_NE(Model_Lookup(ModelClass_TrfLaneChange, "HDMbased"), nullptr);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());

    const std::string name = "Traffic lane change 'HDMbased' object 0";
    struct Case {
        std::string drv, behav, run, msg;
    } cases[] = {
        {"", "Lat.HDMbased.PoliteFac = 1 2 3\n", "", name + ": Wrong number of values for politeness factor"},
        {"", "Lat.HDMbased.AccThres = 0.5 0.2\n", "", name + ": Minimum value for acceleration threshold must be lower"},
        {"", "Lat.HDMbased.EvalTime = -1 2\n", "", name + ": Values for decision making duration must be positive"},
        {"", "", "Traffic.GenDriverBehavior.Lat.HDMbased.OncomingBias = 2 1\n",
         name + ": Minimum value for oncoming bias must be lower"},
        {"Lat.HDMbased.Mode = 1\n", "", "", name + ": Wrong overtaking mode parameters"},
        {"Lat.HDMbased.Param = 0.5 0.5\n", "", "", name + ": Wrong number of values for object parameters"},
        // before, each read as its leading digits
        {"Lat.HDMbased.Param = 0.5 0.5 0.5 0.5 0.5 0.5x\n", "", "",
         name + ": Values for object parameters are no numbers"},
        {"", "Lat.HDMbased.AccThres = 0.2 0.5x\n", "", name + ": Values for acceleration threshold are no numbers"},
        {"Lat.HDMbased.Mode = 1 1x\n", "", "", name + ": Wrong overtaking mode parameters"},
        // a mode with a fraction is no mode: it ran as its whole part
        {"Lat.HDMbased.Mode = 1.5 0\n", "", "",
         name + ": Wrong overtaking mode parameters: '1.5' is no whole number"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(make(c.drv, c.behav, c.run), -1) << c.msg;
        EXPECT_EQ(ad->LC.Handle, nullptr) << c.msg;
        const auto errs = LogCatch::take(LogKind_Err, false);
        if (errs.empty()) {
            ADD_FAILURE() << "no error: " << c.msg;
            continue;
        }
        EXPECT_NE(errs.front().find(c.msg), std::string::npos) << errs.front();
    }
}

// The model in a file of its own (a project's Data/Misc file named by "Lat.FName") is refused.
TEST_F(TrfLaneChangeNew, ModelInExternalFileRefused)
{
    char dir[] = "/tmp/trflanechangeXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string misc = std::string(dir) + "/Data/Misc";
    ASSERT_EQ(std::system(("mkdir -p " + misc).c_str()), 0);
    FILE *f = std::fopen((misc + "/ExtLat").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("Kind = HDMbased\n", f);
    std::fclose(f);
    char *const savedProject = SimCore.ProjectDir;
    SimCore.ProjectDir = dir;
    EXPECT_EQ(make("Lat.FName = ExtLat\n"), -1);
    SimCore.ProjectDir = savedProject;
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{"Lat: Model in external file not supported"});
    EXPECT_EQ(ad->LC.Handle, nullptr);
    EXPECT_EQ(std::system((std::string("rm -rf ") + dir).c_str()), 0);
}

// RingJunction, the object on a lane of the ring's route with a lane beside it in its direction: in the very first step the strategic evaluation is asked about that lane, so
// a lane on a link makes the step choose among the lanes at once, and one of the crossing's
// junction paths, which the evaluation takes out, does not. (Asked about the lanes of the step
// before, the first step had no lane beside to offer.)
TEST_F(TrfLaneChangeNew, FirstStepAsksTheStrategicEvaluationAboutTheLanesBeside)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/RingJunction"), 0);
    Env.Road = road;
    // the first path of the ring's route with a lane beside it in its direction
    const int crossing = 463;
    int last = -1, beside = -1, scope = -1;
    for (int id : {33, 93, 153, 213}) {
        const tRoadPath *lp = RoadGetRoadPathByObjId(road, id);
        ASSERT_NE(lp, nullptr);
        for (const tRoadPath *nb : {lp->leftPath, lp->rightPath})
            if (last < 0 && nb != nullptr && nb->dirOnRef == lp->dirOnRef && nb->kind == ROAD_OT_LANEPATH)
                last = id, beside = nb->objId, scope = nb == lp->leftPath ? ObjByLane_ScopeL : ObjByLane_ScopeR;
    }
    ASSERT_GE(last, 0);
    int type = -1;
    const int own = RoadGetParentObjectId(road, last, &type);
    objs.Pub(0).LinkObjId = RoadGetRoadPathByObjId(road, last)->rootObjId;
    ASSERT_EQ(RoadGetObjectType(road, objs.Pub(0).LinkObjId), ROAD_OT_LINK);
    const struct {
        const char *what;
        int path; // of the lane beside
        int mode;
    } cases[] = {{"lane on a link", beside, TrfLC_MultiLane}, {"junction path", crossing, TrfLC_SingleLane}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(make("Lat.HDMbased.Mode = 1 0\n"), 0);
        Scene sc;
        sc.lane(ObjByLane_ScopeC, 1, 0).ObjID = own;
        sc.lane(scope, 1, scope == ObjByLane_ScopeL ? 3.5 : -3.5).ObjID = RoadGetParentObjectId(road, c.path, &type);
        tTrfLaneChangeIF io{};
        io.Cfg = &ad->LC.Cfg;
        io.PathIds[0] = last;
        for (int k = 1; k < 10; k++) io.PathIds[k] = -1;
        io.sPath = 10;
        io.OBL = &sc.out;
        io.v = 20;
        io.DesrSpd = 30;
        io.CPVAxTgt = 11;
        io.vTrg = -1;
        io.Duration = io.GapFactor = io.vDesOverride = io.AxCap = io.RangeOrigRoute = io.RangeCurRoute =
            TrfLC_NotSet;
        io.LeaderIds[0] = io.LeaderIds[1] = io.LeaderIds[2] = io.LaneLeft = TrfLC_NotSetId;
        auto calc = Model_OpAs<int(void *, tTrfLaneChangeIF *, double)>(ad->LC.Desc.Calc);
        ASSERT_EQ(calc(ad->LC.Handle, &io, 0.1), 0);
        EXPECT_EQ(io.Mode, c.mode);
    }
    Env.Road = nullptr;
    RoadDelete(road);
}

// With both evaluations switched off the kind decides nothing and asks for no lane beside: the
// outputs stay those the frame preset, but the own lane's window around the object; with the
// lanes of the own direction on, the same call publishes its cycle's requests.
TEST_F(TrfLaneChangeNew, BothEvaluationsOffLeaveThePresetOutputs)
{
    Scene sc;
    sc.lane(ObjByLane_ScopeC, 1, 0);
    sc.lane(ObjByLane_ScopeL, 1, 3.5);
    sc.ahead(ObjByLane_ScopeC, ObjId_TrafficBase + 1, 30, 10);
    struct Case {
        const char *mode;
        int nLanes;
        double side, duration;
    } cases[] = {{"0 0", 0, 0, TrfLC_NotSet}, {"1 0", 1, 10, 4.5}, {"0 1", 1, 10, 4.5}};
    for (const Case &c : cases) {
        ASSERT_EQ(make(std::string("Lat.HDMbased.Mode = ") + c.mode + "\n"), 0) << c.mode;
        tTrfLaneChangeIF io{};
        io.Cfg = &ad->LC.Cfg;
        io.PathIds[0] = 7;
        for (int k = 1; k < 10; k++) io.PathIds[k] = -1;
        io.OBL = &sc.out;
        io.v = 20;
        io.DesrSpd = 30;
        io.CPVAxTgt = 11;
        io.vTrg = -1;
        io.Duration = io.GapFactor = io.vDesOverride = io.AxCap = io.RangeOrigRoute = io.RangeCurRoute =
            TrfLC_NotSet;
        io.LeaderIds[0] = io.LeaderIds[1] = io.LeaderIds[2] = io.LaneLeft = TrfLC_NotSetId;
        auto calc = Model_OpAs<int(void *, tTrfLaneChangeIF *, double)>(ad->LC.Desc.Calc);
        ASSERT_EQ(calc(ad->LC.Handle, &io, 0.1), 0) << c.mode;
        EXPECT_EQ(io.Target, TrfLC_TrgNone) << c.mode;
        EXPECT_EQ(io.nLanesReq[0], c.nLanes) << c.mode;
        EXPECT_EQ(io.nLanesReq[1], c.nLanes) << c.mode;
        EXPECT_DOUBLE_EQ(io.RangeL.Front, c.side) << c.mode;
        EXPECT_DOUBLE_EQ(io.RangeR.Rear, -c.side) << c.mode;
        EXPECT_DOUBLE_EQ(io.RangeC.Rear, -10) << c.mode;
        EXPECT_DOUBLE_EQ(io.Duration, c.duration) << c.mode;
        EXPECT_DOUBLE_EQ(io.GapFactor, TrfLC_NotSet) << c.mode;
        EXPECT_DOUBLE_EQ(io.AxCap, TrfLC_NotSet) << c.mode;
        EXPECT_EQ(io.LeaderIds[2], TrfLC_NotSetId) << c.mode;
        if (c.nLanes == 0) EXPECT_DOUBLE_EQ(io.RangeOrigRoute, TrfLC_NotSet);
        else EXPECT_DOUBLE_EQ(io.RangeOrigRoute, 400);
    }
}
