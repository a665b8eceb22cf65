// Autonomous driver: the vehicle dynamics limits against their equations, the curve speed on
// arcs of known radius (sqrt(aLat R)) and near the smallest turning radius, the curve filter and
// PI control, the lag's steady state, the lights it heeds, the queue before a light, the class
// speed limits, the objects-by-lane configuration and corridor, and the bad parameters.
#include "traffic/AutoDrv.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "traffic/EHorizon.h"
#include "traffic/TrafficMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double Kmh = 1 / 3.6;

class AutoDrvTest : public ::testing::Test {
  protected:
    std::vector<tInfo *> infs;
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        AutoDrv_ResetStaticValues();
    }
    void TearDown() override
    {
        for (tInfo *i : infs) InfoDelete(i);
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
        AutoDrv_ResetStaticValues();
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        infs.push_back(inf);
        EXPECT_EQ(InfoReadMem(nullptr, inf, text.data(), static_cast<int>(text.size())), 0);
        return inf;
    }
};

// A template with the vehicle dynamics of a mid-size car.
const char *CarTmpl = "LVD.AxMax = 4\nLVD.vMax = 180\nLVD.Pmax = 100\nLVD.tBuildUp = 0.8\n";

// ---- vehicle dynamics ----

TEST_F(AutoDrvTest, LVDDefaultsMakeTheResistanceAtVMaxTakeThePower)
{
    tInfo *run = info("");
    tAutoDrvLVD l{};
    ASSERT_EQ(autoDrv_ReadLVD(run, info(CarTmpl), "Traffic.0.Template.", "Traffic 0 AutoDrv", 1500, &l, 1), 0);
    EXPECT_DOUBLE_EQ(l.vMax, 50.0);
    EXPECT_DOUBLE_EQ(l.Pmax, 100000.0);
    EXPECT_DOUBLE_EQ(l.PT2_t1, 0.004);
    EXPECT_DOUBLE_EQ(l.PT2_t2, 0.5);
    EXPECT_DOUBLE_EQ(l.c0, 600.0);
    const double F = l.c0 + l.c1 * l.vMax + l.c2 * l.vMax * l.vMax;
    EXPECT_NEAR(F, l.Pmax / l.vMax, 1e-9);
    EXPECT_DOUBLE_EQ(l.FricUse, 4 / 9.806);

    // On the flat: drag is the resistance over the mass; full braking uses the whole friction.
    double axMax, axMin, axDrag;
    LongVhclDyn_CalcAxLim(&l, 20, 0, 1.0, &axMax, &axMin, &axDrag);
    const double F20 = l.c0 + l.c2 * 400;
    EXPECT_NEAR(axDrag, -F20 / 1500, 1e-12);
    EXPECT_NEAR(axMin, -9.806 - F20 / 1500, 1e-12);
    // The power bound 100 kW / 20 m/s = 5000 N beats friction use 4 * 1500 = 6000 N.
    EXPECT_NEAR(axMax, (5000 - l.cP * 400) / 1500, 1e-12);
    // At low speed friction use decides; uphill the weight's share is subtracted.
    const double sl = 0.05;
    LongVhclDyn_CalcAxLim(&l, 1, sl, 1.0, &axMax, &axMin, &axDrag);
    const double G = 9.806 * 1500;
    EXPECT_NEAR(axMax, (l.FricUse * G * std::cos(sl) - std::sin(sl) * G - l.cP) / 1500, 1e-12);

    // The test-run key under the template prefix wins over the template.
    tAutoDrvLVD l2{};
    ASSERT_EQ(autoDrv_ReadLVD(info("Traffic.0.Template.LVD.vMax = 90\n"), info(CarTmpl),
                              "Traffic.0.Template.", "Traffic 0 AutoDrv", 1500, &l2, 1),
              0);
    EXPECT_DOUBLE_EQ(l2.vMax, 25.0);
}

TEST_F(AutoDrvTest, LVDZeroSpeedOrPowerIsRefused)
{
    // The generator's getters read and check the same way.
    double v = 0, p = 0;
    EXPECT_EQ(trafficObj_GetLVDAxMax(info(""), info(CarTmpl), "T."), 4);
    EXPECT_EQ(trafficObj_GetLVDvMax(info(""), info(CarTmpl), &v, "T.", "G", 1), 0);
    EXPECT_DOUBLE_EQ(v, 50);
    EXPECT_EQ(trafficObj_GetLVDPmax(info(""), info(CarTmpl), &p, "T.", "G", 1), 0);
    EXPECT_DOUBLE_EQ(p, 100000);
    EXPECT_EQ(trafficObj_GetLVDvMax(info("T.LVD.vMax = 0\n"), info(CarTmpl), &v, "T.", "G", 1), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"G: Invalid vehicle dynamics value maximum velocity"});
    struct {
        const char *Line, *Msg;
    } cases[] = {
        {"LVD.vMax = 0\n", "Traffic 3 AutoDrv: Invalid vehicle dynamics value maximum velocity, "
                           "km/h: 0, key 'LVD.vMax', file '(memory block)'"},
        {"LVD.Pmax = 0\n", "Traffic 3 AutoDrv: Invalid vehicle dynamics value maximum driving "
                           "power, kW: 0, key 'LVD.Pmax', file '(memory block)'"},
        {"LVD.AxMax = 0\n",
         "Traffic 3 AutoDrv: Invalid vehicle dynamics value maximum "
         "acceleration, not above 0 m/s^2: 0, key 'LVD.AxMax', file '(memory block)'"}};
    for (const auto &c : cases) {
        tAutoDrvLVD l{};
        tInfo *tmpl = info(std::string(CarTmpl));
        const std::string key = std::string(c.Line).substr(0, std::string(c.Line).find(' '));
        InfoSetStr(tmpl, key.c_str(), "0");
        EXPECT_EQ(autoDrv_ReadLVD(info(""), tmpl, "Traffic.3.Template.", "Traffic 3 AutoDrv", 1500, &l, 1), -1);
        const auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u) << c.Msg;
        EXPECT_EQ(errs[0], c.Msg);
    }
}

// ---- parameters ----

TEST_F(AutoDrvTest, ConsiderRoadElementsAndUpdateRate)
{
    const char *P = "Traffic.2.AutoDriver.";
    EXPECT_EQ(autoDrv_ReadConsiderRoadElm(info(""), info(""), P, "Traffic 2 AutoDrv", 1),
              AutoDrvElm_TrfLight | AutoDrvElm_SpeedSign);
    EXPECT_EQ(autoDrv_ReadConsiderRoadElm(info(""), info("Long.ConsiderRoadElm = 0 1 0\n"), P,
                                          "Traffic 2 AutoDrv", 1),
              AutoDrvElm_StopMarker);
    EXPECT_EQ(autoDrv_ReadConsiderRoadElm(info("Traffic.2.AutoDriver.Long.ConsiderRoadElm = 1 1 1\n"),
                                          info("Long.ConsiderRoadElm = 0 1 0\n"), P, "Traffic 2 AutoDrv", 1),
              AutoDrvElm_StopMarker | AutoDrvElm_TrfLight | AutoDrvElm_SpeedSign);
    EXPECT_EQ(autoDrv_ReadConsiderRoadElm(info(""), info("Long.ConsiderRoadElm = 1 0\n"), P,
                                          "Traffic 2 AutoDrv", 1),
              -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "Traffic 2 AutoDrv: Wrong consider road elements parameters");

    EXPECT_EQ(autoDrv_ReadUpdPeriod(info("Traffic.2.AutoDrv.UpdRate = 0\n"), "Traffic.2.AutoDrv.", 0.001), -1);
    EXPECT_DOUBLE_EQ(autoDrv_ReadUpdPeriod(info("Traffic.2.AutoDrv.UpdRate = 10\n"), "Traffic.2.AutoDrv.", 0.001), 0.1);
    // The period is never shorter than the object's step.
    EXPECT_DOUBLE_EQ(autoDrv_ReadUpdPeriod(info("Traffic.2.AutoDrv.UpdRate = 1000\n"), "Traffic.2.AutoDrv.", 0.01), 0.01);

    tAutoDrvCPV c{};
    autoDrv_ReadCPV(info(""), info("Long.CPV.DecMax = 3\nLong.CPV.vMin = 36\n"), P, &c);
    EXPECT_DOUBLE_EQ(c.DecMax, -3);
    EXPECT_DOUBLE_EQ(c.DecMax09, -2.7);
    EXPECT_DOUBLE_EQ(c.vMin, 10);
    EXPECT_DOUBLE_EQ(c.PCtrlSpd, 2.2);
    EXPECT_DOUBLE_EQ(c.vTrgRaw, 120);

    // "Long.ConsiderStopInRange" is the first driver's for the whole test run.
    tAutoDrv a{}, b{};
    autoDrv_ReadStopParams(info(""), info("Long.ConsiderStopInRange = 7\n"), "Traffic.GenDriverBehavior.", &a);
    autoDrv_ReadStopParams(info(""), info("Long.ConsiderStopInRange = 2\nLong.StandstillVel = 0.1\n"),
                           "Traffic.GenDriverBehavior.", &b);
    EXPECT_EQ(a.ConsiderStopInRange, 7);
    EXPECT_EQ(b.ConsiderStopInRange, 7);
    EXPECT_EQ(a.StandstillVel, 0.01);
    EXPECT_EQ(b.StandstillVel, 0.1);
    EXPECT_EQ(b.SM.Id, -1);
    EXPECT_EQ(b.SM.dDist, -1);
}

// ---- curve speed ----

struct Horizon {
    std::vector<tEHorizonPnt> pnt;
    tEHorizonIO io{};
    // Points every 2 m from 0 to len with curvature curv(ds).
    template <class F> Horizon(double len, F curv)
    {
        for (double ds = 0; ds <= len + 1e-9; ds += 2) {
            tEHorizonPnt p{};
            p.ds = ds;
            p.Curv = curv(ds);
            pnt.push_back(p);
        }
        io.nPnt = static_cast<int>(pnt.size());
        for (int i = 0; i < io.nPnt; i++) io.Pnt[i] = &pnt[static_cast<size_t>(i)];
    }
};

struct CurveObj {
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    tTrafficMotion mot{};
    tAutoDrv ad{};
    CurveObj(double v, int cls = TrfClass_Car)
    {
        pub.LongVel = v;
        pub.Length = 4.5;
        priv.CoM2Front = 4.5; // the horizon measures from its sRoad point, here the rear face
        priv.ObjectClass = cls;
        priv.Motion = &mot;
        ad.AccLatMax = 3;
        ad.AccMax = 2;
        ad.DesrSpd = 30;
        ad.CPV.DecMax = -2;
        ad.CPV.DecMax09 = -1.8;
        ad.CPV.vMin = 10 * Kmh;
        ad.CPV.vTrgRaw = 120;
    }
};

TEST_F(AutoDrvTest, CurveSpeedOnAnArcIsSqrtALatR)
{
    for (double R : {30.0, 60.0, 150.0}) {
        CurveObj o(20);
        Horizon h(200, [&](double) { return 1 / R; });
        double k0 = -1;
        // Far enough into the arc the braking distance term vanishes only for radii below 100 m;
        // above it the nearest point 1 m ahead of the front adds 2 |b| d.
        const double v = Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1.0, 0, &k0);
        EXPECT_DOUBLE_EQ(k0, 1 / R);
        double expect = std::sqrt(3 * R);
        if (R > 100) {
            const double d = 6 - 4.5; // first point with d >= 1 m: ds 6
            expect = std::sqrt(2 * 1.8 * d + 3 * R);
        }
        EXPECT_NEAR(v, expect, 1e-9) << R;
        // Mirror: a right arc gives the same speed.
        Horizon hr(200, [&](double) { return -1 / R; });
        EXPECT_NEAR(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &hr.io, 1.0, 0, &k0), expect, 1e-9);
    }
    // Friction below aLat / g: the friction decides.
    CurveObj o(20);
    Horizon h(200, [](double) { return 1 / 40.0; });
    double k0;
    EXPECT_NEAR(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 0.2, 0, &k0), std::sqrt(0.995 * 9.806 * 0.2 * 40), 1e-9);
}

TEST_F(AutoDrvTest, CurveSpeedStraightStandingAndAhead)
{
    double k0;
    {
        CurveObj o(20);
        Horizon h(200, [](double) { return 0.0; });
        EXPECT_DOUBLE_EQ(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, 0, &k0), 120);
        o.pub.LongVel = 0;
        EXPECT_EQ(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, 0, &k0), -1);
        h.io.nPnt = 0;
        o.pub.LongVel = 20;
        EXPECT_EQ(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, 0, &k0), -1);
    }
    {
        // An arc of 150 m beginning 100 m ahead: the braking distance of |b| = 1.8 to it.
        CurveObj o(30);
        const double R = 150, s0 = 100;
        Horizon h(200, [&](double ds) { return ds >= s0 ? 1 / R : 0.0; });
        const double v = Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, 0, &k0);
        // The smoothed point at s0 - 2 has a quarter of the curvature, below 0.8 aLat / vDes^2.
        const double kq = 0.25 / R;
        ASSERT_LT(kq, 0.8 * 3 / 900);
        const double d = s0 - 4.5; // the point at s0 has half the curvature: R' = 2R
        const double v2a = 2 * 1.8 * d + 3 * 2 * R;
        const double v2b = 2 * 1.8 * (d + 2) + 3 * R;
        EXPECT_NEAR(v, std::sqrt(std::fmin(v2a, v2b)), 1e-9);
    }
}

TEST_F(AutoDrvTest, CurveSpeedNearTheSmallestTurningRadius)
{
    // A van at R = Rmin + 2.5 m uses 0.1 + 0.5 (aLat - 0.1); at R <= Rmin only 0.1.
    for (double extra : {2.5, -1.0}) {
        CurveObj o(5, TrfClass_Van);
        o.mot.Model.RTurnMin = 8;
        const double R = 8 + extra;
        Horizon h(60, [&](double) { return 1 / R; });
        double k0;
        const double a = extra > 0 ? 0.1 + 0.5 * (3 - 0.1) : 0.1;
        // The braking term covers |2/b| v f >= 5.5 m (f = 1 below 10 m, 0.994 at 10.5 m): the
        // point 5.5 m ahead of the front limits with the lateral term alone.
        const double v = std::sqrt(a * R);
        EXPECT_NEAR(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, 0, &k0), std::fmax(v, 10 * Kmh), 1e-9);
    }
}

TEST_F(AutoDrvTest, CurveTargetRiseIsBoundedByTheTimeBase)
{
    // Without an update period the object step is the time base: the target rises by at most
    // 1.5 A dt per computation instead of jumping.
    CurveObj o(20);
    o.ad.CPV.vTrgRaw = 12;
    Horizon h(200, [](double) { return 1 / 60.0; });
    double k0;
    const double dt = 0.01;
    EXPECT_NEAR(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, dt, &k0), 12 + 1.5 * 2 * dt, 1e-12);
    // A target below the previous one is taken at once.
    o.ad.CPV.vTrgRaw = 20;
    EXPECT_NEAR(Curve_CalcVelTgt(&o.pub, &o.priv, &o.ad, &h.io, 1, dt, &k0), std::sqrt(180.0), 1e-12);
}

TEST_F(AutoDrvTest, CurveControlPAndPI)
{
    CurveObj o(20);
    o.ad.CPV.PCtrlSpd = 2.2;
    o.ad.CPV.ICtrlSpd = 0.6;
    o.ad.CPV.sBuildUp = 3;
    o.ad.CPV.AccMax = 2;
    o.ad.CPV.vTrgFilt = 20;
    o.ad.CPV.DistLast = 100;
    // ds = 3 m moves the filter half way to the raw target.
    const double U = autoDrv_CurveCtrl(&o.ad, 16, 103, 20, 0.01);
    EXPECT_DOUBLE_EQ(o.ad.CPV.vTrg, 18);
    EXPECT_DOUBLE_EQ(U, -2.0); // 2.2 * -2 = -4.4, bounded by DecMax
    EXPECT_EQ(o.ad.CPV.Integ, 0);
    // Within 1.388 m/s the integrator works.
    o.ad.CPV.vTrgFilt = 19.5;
    o.ad.CPV.DistLast = 103;
    const double U2 = autoDrv_CurveCtrl(&o.ad, 19.5, 103, 20, 0.01);
    EXPECT_DOUBLE_EQ(o.ad.CPV.Integ, -0.5);
    EXPECT_NEAR(U2, 0.6 * -0.5 * 0.01 + 2.2 * -0.5, 1e-12);
    // A step beyond the limit is not integrated (no wind-up).
    o.ad.CPV.vTrgFilt = 19;
    const double U3 = autoDrv_CurveCtrl(&o.ad, 19, 103, 20, 0.01);
    EXPECT_DOUBLE_EQ(U3, -2.0);
    EXPECT_DOUBLE_EQ(o.ad.CPV.Integ, -0.5);
    // No curve: the targets go back to 120 and there is no limit.
    EXPECT_EQ(autoDrv_CurveCtrl(&o.ad, -1, 110, 20, 0.01), AutoDrv_NoLimit);
    EXPECT_EQ(o.ad.CPV.vTrgRaw, 120);
    EXPECT_EQ(o.ad.CPV.Integ, 0);
    EXPECT_EQ(o.ad.CPV.DistLast, 110);
}

TEST_F(AutoDrvTest, LagSettlesOnTheClampedTarget)
{
    tAutoDrv ad{};
    ASSERT_EQ(autoDrv_ReadLVD(info(""), info(CarTmpl), "T.", "Traffic 0 AutoDrv", 1500, &ad.LVD, 1), 0);
    double x = 0;
    for (int i = 0; i < 20000; i++) x = autoDrv_LimitAndLag(&ad, -1.0, 15, 0, 1, 0, 0.001);
    EXPECT_NEAR(x, -1.0, 1e-6);
    // A wish beyond full braking settles at AxMin.
    for (int i = 0; i < 20000; i++) x = autoDrv_LimitAndLag(&ad, -50.0, 15, 0, 1, 0, 0.001);
    EXPECT_NEAR(x, ad.LVD.AxMin, 1e-6);
    // Friction circle: with ay = g mu * 0.8 only 0.6 g mu remain for the drive.
    autoDrv_LimitAndLag(&ad, 5.0, 1, 0, 0.5, 0.8 * 9.806 * 0.5, 0.001);
    EXPECT_NEAR(ad.LVD.AxMax, std::fmin(ad.LVD.FricUse * 9.806 * 0.5 - ad.LVD.cP / 1500, 0.6 * 9.806 * 0.5), 1e-12);
    // Nothing allocated per step.
    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
        for (int i = 0; i < 100; i++) autoDrv_LimitAndLag(&ad, 1.0, 15, 0, 1, 0, 0.001);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// ---- lights, signs and the queue ----

TEST_F(AutoDrvTest, TrafficLightsHeeded)
{
    struct {
        int State;
        double d, v;
        double Expect; // -1 not heeded
    } cases[] = {
        {2, 30, 20, -1},   // amber, 1.5 s away: driven through
        {2, 60, 20, 60},   // 3 s away: stops
        {2, 60, 0, -1},    // a standing object does not react to amber
        {3, -0.5, 5, 0.01}, // red just passed: still heeded
        {3, -1.5, 5, -1},
        {4, 10, 5, 10},
        {1, 10, 5, -1},    // green
        {3, 250, 5, -1},   // beyond the preview
    };
    for (const auto &c : cases) {
        tAutoDrv ad{};
        ad.DistPreview = 200;
        autoDrv_TrfLightEval(&ad, 4, c.State, c.d, c.v);
        EXPECT_EQ(ad.dDist2TL, c.Expect) << c.State << " " << c.d;
        EXPECT_EQ(ad.TrfLightId, c.Expect < 0 ? -1 : 4);
    }
}

TEST_F(AutoDrvTest, QueueBeforeALight)
{
    tAutoDrv ad{};
    ad.DistPreview = 150;
    autoDrv_TrfLightEval(&ad, 0, 3, 40, 10);
    tAutoDrvAhead a{};
    // Three 4.5 m cars queued before the light at 40 m (listed from the light back, their
    // standstill gaps 3, 1.5 and 1 m), one beyond it. Standing, the first has its front at the
    // light (its rear at 35.5 m), the second 1.5 m and the third 1 m behind the one ahead (rears
    // at 29.5 and 24 m); this one, with a gap of 2 m, stops 2 m behind the third: at 22 m.
    autoDrv_AheadAdd(&ad, &a, 16000003, 35.5, 4.5, 3.0);
    autoDrv_AheadAdd(&ad, &a, 16000002, 29.5, 4.5, 1.5);
    autoDrv_AheadAdd(&ad, &a, 16000001, 24.0, 4.5, 1.0);
    autoDrv_AheadAdd(&ad, &a, 16000004, 45.0, 4.5, 2.0);
    autoDrv_AheadAdd(&ad, &a, 16000005, -3.0, 4.5, 2.0); // behind the front: not ahead
    autoDrv_AheadFinish(&ad, &a, 2.0);
    EXPECT_DOUBLE_EQ(ad.dDist2TL, 22.0);
    ASSERT_EQ(ad.nObj, 2);
    EXPECT_EQ(ad.TrgObjId, 16000001);
    EXPECT_EQ(ad.Obj[0].ObjId, 16000001);
    EXPECT_EQ(ad.Obj[1].ObjId, 16000002);
    EXPECT_DOUBLE_EQ(ad.Obj[0].Dist, 24.0);
    EXPECT_DOUBLE_EQ(ad.Obj[1].Dist, 29.5 - 4.5);
    EXPECT_DOUBLE_EQ(ad.dDist, 24.0);
    // Listed in another order the queue is the same.
    tAutoDrv od{};
    od.DistPreview = 150;
    autoDrv_TrfLightEval(&od, 0, 3, 40, 10);
    tAutoDrvAhead o{};
    autoDrv_AheadAdd(&od, &o, 16000001, 24.0, 4.5, 1.0);
    autoDrv_AheadAdd(&od, &o, 16000003, 35.5, 4.5, 3.0);
    autoDrv_AheadAdd(&od, &o, 16000002, 29.5, 4.5, 1.5);
    autoDrv_AheadFinish(&od, &o, 2.0);
    EXPECT_DOUBLE_EQ(od.dDist2TL, 22.0);
    // Nobody before the light: this one stops at it.
    tAutoDrv alone{};
    alone.DistPreview = 150;
    autoDrv_TrfLightEval(&alone, 0, 3, 40, 10);
    tAutoDrvAhead none{};
    autoDrv_AheadAdd(&alone, &none, 16000004, 45.0, 4.5, 2.0);
    autoDrv_AheadFinish(&alone, &none, 2.0);
    EXPECT_DOUBLE_EQ(alone.dDist2TL, 40.0);

    // Equal distances keep the earlier.
    tAutoDrv b{};
    b.DistPreview = 150;
    b.dDist2TL = -1;
    tAutoDrvAhead q{};
    autoDrv_AheadAdd(&b, &q, 1, 10, 4, 2);
    autoDrv_AheadAdd(&b, &q, 2, 10, 4, 2);
    autoDrv_AheadAdd(&b, &q, 3, 10, 4, 2);
    autoDrv_AheadFinish(&b, &q, 2);
    EXPECT_EQ(b.Obj[0].ObjId, 1);
    EXPECT_EQ(b.Obj[1].ObjId, 2);
    EXPECT_EQ(b.dDist2TL, -1);
}

TEST_F(AutoDrvTest, ClassSpeedLimits)
{
    const int D = AutoDrvCountry_DEU, F = AutoDrvCountry_FRA, G = AutoDrvCountry_GBR, U = AutoDrvCountry_USA;
    struct {
        int Country, SpeedType, Class;
        double Mass;
        int Towing;
        double Kmh; // -1 none
    } cases[] = {
        {D, 2, TrfClass_Truck, 18000, 0, 80},
        {D, 1, TrfClass_Truck, 7000, 0, 80},
        {D, 1, TrfClass_Truck, 7000, 1, 60},
        {D, 2, TrfClass_Coach, 15000, 0, 100},
        {D, 2, TrfClass_Van, 3000, 0, 130},
        {D, 2, TrfClass_Van, 3000, 1, 100},
        {D, 1, TrfClass_Van, 4000, 1, 60},
        {D, 2, TrfClass_Car, 1500, 0, -1},
        {D, 3, TrfClass_Truck, 18000, 0, -1}, // town
        {F, 2, TrfClass_Coach, 15000, 0, 100},
        {F, 1, TrfClass_TruckSemi, 30000, 0, 60},
        {F, 2, TrfClass_Caravan, 3000, 0, 130},
        {G, 2, TrfClass_Truck, 8000, 0, 96},
        {G, 1, TrfClass_Bus, 12000, 0, 80},
        {U, 1, TrfClass_Truck, 5000, 0, 88.5},
        {U, 2, TrfClass_Van, 3000, 0, -1},
        {AutoDrvCountry_JPN, 2, TrfClass_Truck, 18000, 0, -1},
        {AutoDrvCountry_None, 2, TrfClass_Truck, 18000, 0, -1},
    };
    for (const auto &c : cases) {
        const double s = autoDrv_ClassSpeedLimit(c.Country, c.SpeedType, c.Class, c.Mass, c.Towing);
        if (c.Kmh < 0)
            EXPECT_EQ(s, -1);
        else
            EXPECT_NEAR(s, c.Kmh / 3.6, 1e-12) << c.Country << " " << c.Class;
    }
    EXPECT_EQ(autoDrv_CountryCode("DEU"), D);
    EXPECT_EQ(autoDrv_CountryCode("ITA"), AutoDrvCountry_Other);
    EXPECT_EQ(autoDrv_CountryCode(nullptr), AutoDrvCountry_None);

    // A truck of 18 t on a German motorway with signs of 120 km/h gets 80 km/h first.
    tAutoDrv ad{};
    ad.nSpeedTrg = 2;
    ad.SpeedTrg[0] = {120 * Kmh, -10};
    ad.SpeedTrg[1] = {120 * Kmh, 300};
    autoDrv_MergeClassLimit(&ad, autoDrv_ClassSpeedLimit(D, 2, TrfClass_Truck, 18000, 0));
    EXPECT_NEAR(ad.SpeedTrg[0].Vel, 80 * Kmh, 1e-12);
    EXPECT_NEAR(ad.SpeedTrg[1].Vel, 120 * Kmh, 1e-12);
    // No sign: the class limit is the one target.
    tAutoDrv b{};
    autoDrv_MergeClassLimit(&b, 80 * Kmh);
    ASSERT_EQ(b.nSpeedTrg, 1);
    EXPECT_NEAR(b.SpeedTrg[0].Vel, 80 * Kmh, 1e-12);
}

// ---- stop markers ----

TEST_F(AutoDrvTest, StopMarkerApproachStopWaitAndLeave)
{
    // A marker with 3 s waiting time; the front is 4.5 m ahead of the reference point, cs 4 m.
    tAutoDrvStopMarker sm{-1, -1, -1, -1, -1, AutoDrvSM_Approach};
    tAutoDrvStopIn in{4.5, 10, 0.01, 150, 4, 100};
    auto step = [&](double sRef, double v, double now) {
        in.v = v;
        in.Now = now;
        const tAutoDrvStop st{7, sRef, 3.0};
        return autoDrv_StopMarkerStep(&sm, &st, 1, &in);
    };
    // Far ahead: heeded while approaching.
    EXPECT_DOUBLE_EQ(step(54.5, 10, 100), 50);
    EXPECT_EQ(sm.Id, 7);
    EXPECT_EQ(sm.State, AutoDrvSM_Approach);
    // Within cs: stopping, still moving.
    EXPECT_DOUBLE_EQ(step(6.5, 0.5, 104), 2);
    EXPECT_EQ(sm.State, AutoDrvSM_Stopping);
    // Standing: the waiting time starts.
    EXPECT_DOUBLE_EQ(step(5.0, 0.0, 105), 0.5);
    EXPECT_EQ(sm.State, AutoDrvSM_Waiting);
    EXPECT_DOUBLE_EQ(sm.tWaitEnd, 108);
    // 3 s plus up to 2 ms: still held.
    EXPECT_DOUBLE_EQ(step(5.0, 0.0, 108.0015), 0.5);
    // Afterwards the marker is handled and ignored while it is within cs.
    EXPECT_EQ(step(5.0, 0.0, 108.003), -1);
    EXPECT_EQ(sm.LastId, 7);
    EXPECT_EQ(sm.State, AutoDrvSM_Approach);
    EXPECT_EQ(step(2.0, 3.0, 109), -1);
    // More than cs behind the front it is forgotten.
    EXPECT_EQ(step(0.0, 5.0, 110), -1);
    EXPECT_EQ(sm.LastId, -1);
    // No stop ahead, or one beyond the preview distance: none.
    EXPECT_EQ(autoDrv_StopMarkerStep(&sm, nullptr, 0, &in), -1);
    EXPECT_EQ(step(200, 10, 111), -1);
    EXPECT_EQ(sm.Id, -1);
}

// A marker once handled must not hide the next one after its memory went stale: after a cycle
// without stops, or after it passed behind the reference point while still within cs of the
// front (a short front). The next marker is then stopped and waited at like any other.
TEST_F(AutoDrvTest, StopMarkerLeftBehindDoesNotHideTheNext)
{
    struct Case {
        const char *what;
        double front;    // reference point to the front [m]
        double cs;       // [m]
        double sLeft;    // marker 7's distance from the reference point when handled [m]
        bool emptyCycle; // a cycle without stops follows, else 7 drops out behind the point
        double sStand;   // where the object stands before marker 8 [m]
    };
    const Case cases[] = {
        {"a cycle without stops", 4.5, 4, 5.0, true, 4.5},
        {"passed behind the reference point", 0.3, 1, 0.25, false, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tAutoDrvStopMarker sm;
        traffic_StopMarker_Reset(&sm);
        tAutoDrvStopIn in{c.front, 0, 0.01, 150, c.cs, 100};
        const tAutoDrvStop seven{7, c.sLeft, 1.0};
        autoDrv_StopMarkerStep(&sm, &seven, 1, &in); // standing at 7: waiting
        ASSERT_EQ(sm.State, AutoDrvSM_Waiting);
        in.Now = 102;
        EXPECT_EQ(autoDrv_StopMarkerStep(&sm, &seven, 1, &in), -1); // wait over: 7 handled
        ASSERT_EQ(sm.LastId, 7);
        in.v = 5;
        if (c.emptyCycle) {
            EXPECT_EQ(autoDrv_StopMarkerStep(&sm, nullptr, 0, &in), -1);
        } else {
            const tAutoDrvStop behind8{8, 30, 2.0}; // 7 lies behind the reference point now
            EXPECT_DOUBLE_EQ(autoDrv_StopMarkerStep(&sm, &behind8, 1, &in), 30 - c.front);
        }
        const tAutoDrvStop eight{8, c.sStand + 1, 2.0};
        EXPECT_DOUBLE_EQ(autoDrv_StopMarkerStep(&sm, &eight, 1, &in), c.sStand + 1 - c.front);
        // Standing at 8, within cs of it: it holds for its 2 s.
        in.v = 0, in.Now = 110;
        const tAutoDrvStop at8{8, c.sStand, 2.0};
        EXPECT_DOUBLE_EQ(autoDrv_StopMarkerStep(&sm, &at8, 1, &in), c.sStand - c.front);
        EXPECT_EQ(sm.Id, 8);
        EXPECT_EQ(sm.State, AutoDrvSM_Waiting);
        in.Now = 111.9;
        EXPECT_DOUBLE_EQ(autoDrv_StopMarkerStep(&sm, &at8, 1, &in), c.sStand - c.front);
        in.Now = 112.1;
        EXPECT_EQ(autoDrv_StopMarkerStep(&sm, &at8, 1, &in), -1);
        EXPECT_EQ(sm.LastId, 8);
    }
}

// ---- collisions ----

// The reaction to an object the own bound overlaps, on the records of both built here: the own
// car 4.5 m long heading along x, the other one 3 m ahead (or behind) at 5 m/s.
TEST_F(AutoDrvTest, ReactionToACollision)
{
    struct Case {
        const char *what;
        bool traffic;     // the other one is a traffic object (else the ego: no record)
        double yaw, v;    // the other one's heading [rad] and speed [m/s]
        bool autonomous;  // it drives an autonomous step
        double ahead;     // its bound's reference point ahead of the own one's [m]
        double len, lenO; // the own and the other one's length [m]
        int expect;
    } cases[] = {
        {"a maneuver-driven object moving the same way: brake", true, 0, 5, false, 3, 4.5, 4.5,
         AutoDrvReact_Brake},
        {"standing (below 1 m/s): ignored", true, 0, 0.5, false, 3, 4.5, 4.5, AutoDrvReact_Ignore},
        {"crossing at more than 45 degrees: evaluated as usual", true, 0.80, 5, false, 3, 4.5, 4.5,
         AutoDrvReact_Evaluate},
        {"just within 45 degrees: brake", true, 0.79, 5, false, 3, 4.5, 4.5, AutoDrvReact_Brake},
        {"no traffic object (the ego): brake", false, 0, 5, false, 3, 4.5, 4.5, AutoDrvReact_Brake},
        {"an autonomous object in front: brake", true, 0, 5, true, 3, 4.5, 4.5, AutoDrvReact_Brake},
        {"an autonomous object behind: the one in front goes on", true, 0, 5, true, -3, 4.5, 4.5,
         AutoDrvReact_Ignore},
        {"a long own vehicle goes on", true, 0, 5, true, 3, 12, 4.5, AutoDrvReact_Ignore},
        {"a long autonomous object behind: the short one in front brakes", true, 0, 5, true, -3,
         4.5, 12, AutoDrvReact_Brake},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tTrafficObj me{}, other{};
        const double cy = std::cos(c.yaw), sy = std::sin(c.yaw);
        const double rot[9] = {cy, -sy, 0, sy, cy, 0, 0, 0, 1};
        for (int k = 0; k < 3; k++) me.RotMat[4 * k] = 1;
        std::memcpy(other.RotMat, rot, sizeof rot);
        me.Length = c.len;
        me.LongVel = 10;
        other.Length = c.lenO;
        other.LongVel = c.v;
        // the other one's motion: one maneuver of one step, autonomous or by the maneuver
        tTrafficManStep step{};
        step.LongKind = c.autonomous ? TrfLong_Auto : TrfLong_a;
        tTrafficMan man{};
        man.nLongSteps = 1;
        man.LongSteps = &step;
        tTrafficMotion motion{};
        motion.nMan = 1;
        motion.Man = &man;
        tBound ownBound{}, otherBound{};
        otherBound.RefPos[0] = c.ahead;
        tTrafficObjPriv otherPriv{};
        otherPriv.Motion = &motion;
        otherPriv.Bound = &otherBound;
        tAutoDrv ad{};
        ad.DecComf = -2;
        double limit = AutoDrv_NoLimit;
        EXPECT_EQ(autoDrv_CollisionReaction(&me, c.traffic ? &other : nullptr,
                                            c.traffic ? &otherPriv : nullptr, &ad, &ownBound,
                                            &limit),
                  c.expect);
        EXPECT_EQ(limit, c.expect == AutoDrvReact_Brake ? -2 : AutoDrv_NoLimit);
    }
}

// ---- objects by lane ----

TEST_F(AutoDrvTest, ObjByLaneConfiguration)
{
    tAutoDrvOBLCfg c{};
    ASSERT_EQ(autoDrv_ObjByLane_ReadCfg(info(""), info("OBLS.nObjMax = 20\nOBLS.nLanesMax = 5\n"),
                                        "Traffic.1.AutoDriver.", 1, TrfClass_Car, 1.8, 0.5, 1000, &c, 1),
              0);
    EXPECT_EQ(c.nObjMax[0], 10);
    EXPECT_EQ(c.nObjMax[1], 10);
    EXPECT_EQ(c.nObjMax[2], 10);
    EXPECT_EQ(c.nLanesMax[0], 3);
    EXPECT_EQ(c.nLanesMax[1], 1);
    EXPECT_EQ(c.nLanesMax[2], 3);
    EXPECT_DOUBLE_EQ(c.UpdRate, 1000);
    EXPECT_DOUBLE_EQ(c.MinLaneWidth, 2.6);
    EXPECT_EQ(c.LTDrvOn[2], 0);
    EXPECT_DOUBLE_EQ(c.RangeMin2Back[0], -0.5);
    EXPECT_DOUBLE_EQ(c.RangeMin2Back[1], 0);

    // Defaults, a bicycle's lanes, a rate above the cycle's cut to it, a short table warned.
    tAutoDrvOBLCfg b{};
    ASSERT_EQ(autoDrv_ObjByLane_ReadCfg(info("Traffic.4.AutoDriver.OBLS.UpdRate = 5000\n"),
                                        info("OBLS.LTDrvOn = 1 1 1 1 1 1 1 1 1 1\n"), "Traffic.4.AutoDriver.",
                                        4, TrfClass_Bicycle, 0.6, 0, 1000, &b, 1),
              0);
    EXPECT_EQ(b.nObjMax[1], 4);
    EXPECT_EQ(b.nLanesMax[0], 3);
    EXPECT_DOUBLE_EQ(b.UpdRate, 1000);
    const int on[11] = {1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    for (int k = 0; k < 11; k++) EXPECT_EQ(b.LTDrvOn[k], on[k]) << k;
    const auto w = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "Traffic 4 ObjectByLane: not enough values for lane type driving on. Default "
                    "values are used.");
    tAutoDrvOBLCfg z{};
    autoDrv_ObjByLane_ReadCfg(info(""), info("OBLS.UpdRate = 0\n"), "P.", 0, TrfClass_Car, 2, 0, 1000, &z, 1);
    EXPECT_DOUBLE_EQ(z.UpdRate, 1);
    // A number with a tail is none: warned by key, the defaults kept (before, read as its digits).
    tAutoDrvOBLCfg t{};
    ASSERT_EQ(autoDrv_ObjByLane_ReadCfg(info(""), info("OBLS.RangeMin2Back = -3 0 -3x\n"), "P.", 0, TrfClass_Car,
                                        2, 0.5, 1000, &t, 1),
              0);
    EXPECT_DOUBLE_EQ(t.RangeMin2Back[2], -0.5);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Traffic 0 ObjectByLane: Value '-3 0 -3x' holds a number with a tail. "
                                       "Default values are used., key 'OBLS.RangeMin2Back', file '(memory block)'"});
}

// The counts of objects and lanes are whole numbers not below 0: one that is none is refused by
// its key and file (counted, so that the start fails) and the default taken. Before, they were
// read as any number and cut to an int: 2.5 lanes were 2, 1e30 objects a count out of the int's
// range, and one below 0 failed the evaluator's set-up without a key.
TEST_F(AutoDrvTest, ObjByLaneCountsRefusedByKey)
{
    const char *const pre = "Traffic.1.AutoDriver.";
    struct Case {
        const char *run, *file, *message;
    } cases[] = {
        {"", "OBLS.nObjMax = -1\n", "Value '-1' is below 0, key 'OBLS.nObjMax'"},
        {"", "OBLS.nObjMax = 1e30\n",
         "Value '1e30' is out of range (-2147483648 .. 2147483647), key 'OBLS.nObjMax'"},
        {"Traffic.1.AutoDriver.OBLS.nLanesMax = 2.5\n", "OBLS.nLanesMax = 2\n",
         "Value '2.5' is no whole number, key 'Traffic.1.AutoDriver.OBLS.nLanesMax'"},
        {"", "OBLS.nLanesMax = -2\n", "Value '-2' is below 0, key 'OBLS.nLanesMax'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        tAutoDrvOBLCfg cfg{};
        const int errors = GetInfoErrorCount();
        autoDrv_ObjByLane_ReadCfg(info(c.run), info(c.file), pre, 1, TrfClass_Car, 1.8, 0.5, 1000,
                                  &cfg, 1);
        EXPECT_EQ(GetInfoErrorCount(), errors + 1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false),
                  std::vector<std::string>{std::string(c.message) + ", file '(memory block)'"});
        EXPECT_EQ(cfg.nObjMax[1], 4);
        EXPECT_EQ(cfg.nLanesMax[0], 3);
        EXPECT_EQ(cfg.nLanesMax[1], 1);
    }
}

TEST_F(AutoDrvTest, ObjectDriftingIntoTheCorridor)
{
    // Own width 2 m: corridor half width 1.5 m. A car whose near side is 1.0 m beyond it.
    tObjByLaneObjOut o{};
    o.sMin = 30;
    o.tMin = 2.5;
    o.tMax = 4.3;
    const double t0 = 0, hw = 1.0, front = 4.5;
    // Drifting in at 1 m/s with 1.2 s reaction time: counted in the corridor.
    EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjOnLane(&o, t0, hw, front, 1.2, -1.0, 1), 25.5);
    // Without anticipation, or drifting away, or too slowly: outside.
    EXPECT_EQ(autoDrv_Dist2ObjOnLane(&o, t0, hw, front, 1.2, -1.0, 0), -1);
    EXPECT_EQ(autoDrv_Dist2ObjOnLane(&o, t0, hw, front, 1.2, 1.0, 1), -1);
    EXPECT_EQ(autoDrv_Dist2ObjOnLane(&o, t0, hw, front, 1.2, -0.5, 1), -1);
    // Mirror on the right.
    tObjByLaneObjOut r = o;
    r.tMin = -4.3;
    r.tMax = -2.5;
    EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjOnLane(&r, t0, hw, front, 1.2, 1.0, 1), 25.5);
    EXPECT_EQ(autoDrv_Dist2ObjOnLane(&r, t0, hw, front, 1.2, 1.0, 0), -1);
    // An object overlapping the front counts at 0.01 m.
    tObjByLaneObjOut n{};
    n.sMin = 3;
    n.tMin = -0.5;
    n.tMax = 0.5;
    EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjOnLane(&n, t0, hw, front, 0, 0, 0), 0.01);
}

// ---- one step of the longitudinal control, from inputs built here ----

// A follow kind that answers a given acceleration and keeps what it was asked.
struct FollowProbe {
    double Answer = 0;
    int nCalls = 0;
    double LastDt = -1;
    tTrfFollowIn Last{};
    static int calc(void *h, tTrfFollowIn *in, double dt)
    {
        auto *p = static_cast<FollowProbe *>(h);
        p->Last = *in;
        p->LastDt = dt;
        p->nCalls++;
        in->ResultAcc = p->Answer;
        return 0;
    }
};

// A car's driver (the vehicle dynamics of CarTmpl, 1500 kg) with a probe as its follow model,
// on a straight horizon of 200 m, at 20 m/s, its front 4.5 m ahead of the horizon's start.
struct LongStepCase {
    Horizon straight{200, [](double) { return 0.0; }};
    FollowProbe probe;
    tAutoDrv ad{};
    tAutoDrvLongIn in{};
    explicit LongStepCase(tInfo *run, tInfo *tmpl)
    {
        EXPECT_EQ(autoDrv_ReadLVD(run, tmpl, "T.", "Traffic 0 AutoDrv", 1500, &ad.LVD, 1), 0);
        ad.UpdPeriod = -1;
        ad.AccLatMax = 3;
        ad.AccMax = 2;
        ad.DecMax = -8;
        ad.DesrSpd = 30;
        ad.DistPreview = 150;
        ad.CPV.DecMax = -2;
        ad.CPV.DecMax09 = -1.8;
        ad.CPV.PCtrlSpd = 0.2;
        ad.CPV.sBuildUp = 3;
        ad.CPV.vMin = 10 * Kmh;
        ad.CPV.vTrgRaw = ad.CPV.vTrgFilt = 120;
        ad.ConsiderRoadElm = AutoDrvElm_SpeedSign | AutoDrvElm_TrfLight | AutoDrvElm_StopMarker;
        ad.StandstillVel = 0.01;
        ad.ConsiderStopInRange = 4;
        ad.SM = tAutoDrvStopMarker{-1, -1, -1, -1, -1, AutoDrvSM_Approach};
        ad.TrfLightId = ad.JuncStopId = -1;
        ad.dDist2TL = ad.JuncDist2SL = -1;
        ad.Follow.Desc.Calc = Model_Op(&FollowProbe::calc);
        ad.Follow.Handle = &probe;
        ad.Follow.Drv.LCTimeGapFac = ad.Follow.Drv.LCDesrSpd = ad.Follow.Drv.LCAxCap =
            TrfFollow_NotSet;
        in.v = 20;
        in.Distance = 100;
        in.Fric = 1;
        in.FrontDist = 4.5;
        in.ObjClass = TrfClass_Car;
        in.HorizonOk = 1;
        in.Horizon = &straight.io;
        in.ObjLimit = in.MergeLimit = AutoDrv_NoLimit;
    }
    int step(double dt, tAutoDrvLongOut *out = nullptr)
    {
        tAutoDrvLongOut o{};
        const int rc = autoDrv_LongStep(&ad, &in, out != nullptr ? out : &o, dt);
        in.Distance += in.v * dt;
        return rc;
    }
};

// The follow model's answer reaches AxTgt through the second-order lag: from rest x1 = 0,
// x2 = dt^2 u / (T1 T2 + dt), settling on u; the brake light is on below the drag acceleration.
TEST_F(AutoDrvTest, LongStepFollowsTheModelThroughTheLag)
{
    LongStepCase c(info(""), info(CarTmpl));
    c.probe.Answer = 1.0;
    const double dt = 0.001, T1T2 = c.ad.LVD.PT2_t1 * c.ad.LVD.PT2_t2;
    tAutoDrvLongOut out{};
    ASSERT_EQ(c.step(dt, &out), 0);
    EXPECT_EQ(out.AxTgt, 0.0);
    EXPECT_EQ(c.ad.AxTgt, out.AxTgt);
    ASSERT_EQ(c.step(dt, &out), 0);
    EXPECT_NEAR(out.AxTgt, dt * dt * 1.0 / (T1T2 + dt), 1e-15);
    EXPECT_EQ(c.probe.nCalls, 2);
    EXPECT_EQ(c.probe.LastDt, dt);
    EXPECT_EQ(c.probe.Last.v, 20);
    for (int k = 0; k < 20000; k++) c.step(dt, &out);
    EXPECT_NEAR(out.AxTgt, 1.0, 1e-6);
    EXPECT_EQ(out.BrakeLight, 0);
    // Braking harder than rolling out lights the brake light.
    c.probe.Answer = -3.0;
    for (int k = 0; k < 20000; k++) c.step(dt, &out);
    EXPECT_NEAR(out.AxTgt, -3.0, 1e-6);
    EXPECT_LT(out.AxTgt, c.ad.LVD.AxDrag);
    EXPECT_EQ(out.BrakeLight, 1);
    // A wish beyond the vehicle's limits ends at them.
    c.probe.Answer = 50.0;
    for (int k = 0; k < 20000; k++) c.step(dt, &out);
    EXPECT_NEAR(out.AxTgt, c.ad.LVD.AxMax, 1e-6);
}

// The follow model is limited by the least of the curve control (on the straight the driver's
// maximum acceleration; on an arc of 50 m PCtrlSpd (sqrt(aLat R) - v)), a collision and merging.
TEST_F(AutoDrvTest, LongStepLimitsTheFollowModelByTheLeastLimit)
{
    const double arc = 0.2 * (std::sqrt(3.0 * 50) - 20);
    const struct {
        bool onArc;
        double objLimit, mergeLimit, expect;
    } cases[] = {
        {false, AutoDrv_NoLimit, AutoDrv_NoLimit, 2.0},
        {true, AutoDrv_NoLimit, AutoDrv_NoLimit, arc},
        {true, -3.0, AutoDrv_NoLimit, -3.0},
        {true, AutoDrv_NoLimit, -0.5, arc},
        {true, AutoDrv_NoLimit, -2.0, -2.0},
        {false, 1.0, 0.5, 0.5},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "arc " << k.onArc << " obj " << k.objLimit << " merge " << k.mergeLimit);
        LongStepCase c(info(""), info(CarTmpl));
        Horizon arcAhead(200, [](double) { return 1.0 / 50; });
        if (k.onArc) {
            c.in.Horizon = &arcAhead.io;
            c.ad.CPV.vTrgFilt = std::sqrt(3.0 * 50); // the distance filter already there
        }
        c.in.ObjLimit = k.objLimit;
        c.in.MergeLimit = k.mergeLimit;
        ASSERT_EQ(c.step(0.01), 0);
        EXPECT_NEAR(c.probe.Last.AccLimit, k.expect, 1e-12);
    }
}

// The road under the object reaches the step's limits: on a grade of 6 % up or down and on half
// friction the drag, the full braking and the drive are those of the slope's and the friction's
// closed forms (1500 kg at 20 m/s); on an arc of 50 m with friction 0.2 the curve control at
// 15 m/s asks PCtrlSpd (sqrt(0.995 g mu R) - v) instead of PCtrlSpd (sqrt(aLat R) - v).
TEST_F(AutoDrvTest, LongStepTakesTheRoadsSlopeAndFrictionIntoItsLimits)
{
    const struct {
        double grade, fric;
    } cases[] = {{0.06, 1.0}, {-0.06, 1.0}, {0.06, 0.5}, {0, 0.3}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "grade " << k.grade << " friction " << k.fric);
        LongStepCase c(info(""), info(CarTmpl));
        const double slope = std::atan(k.grade);
        c.in.Slope = slope;
        c.in.Fric = k.fric;
        ASSERT_EQ(c.step(0.01), 0);
        const tAutoDrvLVD &l = c.ad.LVD;
        const double m = 1500, G = 9.806 * m, v = 20;
        ASSERT_DOUBLE_EQ(l.Weight, G);
        const double F = l.c0 + l.c1 * v + l.c2 * v * v;
        EXPECT_NEAR(l.AxDrag, -(std::sin(slope) * G + F) / m, 1e-9);
        EXPECT_NEAR(l.AxMin, (-G * std::cos(slope) * k.fric - std::sin(slope) * G - F) / m, 1e-9);
        const double drive = std::fmin(l.Pmax / v, l.FricUse * G * std::cos(slope) * k.fric);
        EXPECT_NEAR(l.AxMax,
                    std::fmin((drive - std::sin(slope) * G - l.cP * v * v) / m, 9.806 * k.fric),
                    1e-9);
    }
    LongStepCase c(info(""), info(CarTmpl));
    Horizon arcAhead(200, [](double) { return 1.0 / 50; });
    c.in.Horizon = &arcAhead.io;
    c.in.Fric = 0.2;
    c.in.v = 15; // above both curve speeds, below the deceleration limit's reach
    const double vFric = std::sqrt(0.995 * 9.806 * 0.2 * 50);
    ASSERT_LT(vFric, std::sqrt(3.0 * 50));
    c.ad.CPV.vTrgFilt = vFric; // the distance filter already there
    ASSERT_EQ(c.step(0.01), 0);
    EXPECT_NEAR(c.probe.Last.AccLimit, 0.2 * (vFric - 15), 1e-12);
}

// With an update period of 0.1 s and object steps of 0.01 s the follow model runs every tenth
// step with the period as its time step; the lag's input is the value of the computation before,
// ramping linearly to the new one over the next period.
TEST_F(AutoDrvTest, LongStepUpdateRateRampsBetweenComputations)
{
    LongStepCase c(info(""), info(CarTmpl));
    LongStepCase ref(info(""), info(CarTmpl)); // its lag fed the expected ramp
    c.ad.UpdPeriod = 0.1;
    const double dt = 0.01;
    const double answers[] = {1.0, -1.0, 0.5};
    double prev = 0, now = 0; // the computed values the ramp runs between
    for (int k = 1; k <= 30; k++) {
        const bool computes = k % 10 == 0;
        EXPECT_EQ(autoDrv_LongComputes(&c.ad, dt), computes) << k;
        if (computes) {
            prev = now;
            now = answers[k / 10 - 1];
        }
        c.probe.Answer = computes ? now : 99.0; // not asked between computations
        ASSERT_EQ(c.step(dt), 0);
        const double expected = computes ? prev : prev + (now - prev) * (k % 10) * dt / 0.1;
        const double x = autoDrv_LimitAndLag(&ref.ad, expected, 20, 0, 1, 0, dt);
        EXPECT_NEAR(c.ad.AxTgt, x, 1e-12) << k;
    }
    EXPECT_EQ(c.probe.nCalls, 3);
    EXPECT_NEAR(c.probe.LastDt, 0.1, 1e-12);
    // A horizon that failed: AxTgt 0 at a computation; between computations the ramp goes on.
    c.in.HorizonOk = 0;
    tAutoDrvLongOut out{};
    for (int k = 1; k < 10; k++) ASSERT_EQ(c.step(dt, &out), 0);
    EXPECT_NE(out.AxTgt, 0.0);
    EXPECT_EQ(c.step(dt, &out), -1);
    EXPECT_EQ(out.AxTgt, 0.0);
    EXPECT_EQ(c.ad.AxTgt, 0.0);
    EXPECT_EQ(c.probe.nCalls, 3);
}

// The stop marker ahead (given with the simulation time, 3 s of waiting) is handed to the follow
// model as the stop until the waiting time has passed; a failed look-up forgets it.
TEST_F(AutoDrvTest, LongStepHeedsAStopMarkerForItsWaitingTime)
{
    LongStepCase c(info(""), info(CarTmpl));
    c.in.nStop = 1;
    c.in.Stop[0] = tAutoDrvStop{7, 54.5, 3.0};
    c.in.Time = 100;
    ASSERT_EQ(c.step(0.01), 0);
    EXPECT_EQ(c.probe.Last.StopId, 7);
    EXPECT_DOUBLE_EQ(c.probe.Last.StopDist, 50);
    // Within cs of it, slowing down, then standing 0.5 m before it: the waiting begins at the
    // time given.
    c.in.Stop[0].s = 5.0;
    const struct {
        double t, v;
    } approach[] = {{104.0, 0.5}, {105.0, 0.0}};
    for (const auto &a : approach) {
        c.in.Time = a.t;
        c.in.v = a.v;
        ASSERT_EQ(c.step(0.01), 0);
    }
    EXPECT_EQ(c.ad.SM.State, AutoDrvSM_Waiting);
    EXPECT_DOUBLE_EQ(c.ad.SM.tWaitEnd, 108);
    c.in.Time = 107.9;
    ASSERT_EQ(c.step(0.01), 0);
    EXPECT_EQ(c.probe.Last.StopId, 7);
    EXPECT_DOUBLE_EQ(c.probe.Last.StopDist, 0.5);
    c.in.Time = 108.003;
    ASSERT_EQ(c.step(0.01), 0);
    EXPECT_EQ(c.probe.Last.StopId, -1);
    EXPECT_EQ(c.ad.SM.LastId, 7);
    // No stops could be looked up: the marker memory is cleared.
    c.in.nStop = -1;
    ASSERT_EQ(c.step(0.01), 0);
    EXPECT_EQ(c.ad.SM.LastId, -1);
    EXPECT_EQ(c.ad.SM.dDist, -1);
}

// The horizon's speed sign (120 km/h, 104.5 m ahead of the horizon's start) reaches the follow
// model as a target 100 m ahead of the front, lowered to the class limit when one applies.
TEST_F(AutoDrvTest, LongStepSpeedTargetsFromSignsAndTheClassLimit)
{
    const struct {
        int classLimitOn;
        double classLimit, expect;
    } cases[] = {{0, 0, 120 * Kmh}, {1, 80 * Kmh, 80 * Kmh}, {1, -1, 120 * Kmh}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.classLimit);
        LongStepCase c(info(""), info(CarTmpl));
        c.straight.io.nSpeedLim = 1;
        c.straight.io.SpeedLim[0].Speed = 120 * Kmh;
        c.straight.io.SpeedLim[0].ds = 104.5;
        c.in.ClassLimitOn = k.classLimitOn;
        c.in.ClassLimit = k.classLimit;
        ASSERT_EQ(c.step(0.01), 0);
        ASSERT_EQ(c.probe.Last.nSpeedTrg, 1);
        EXPECT_NEAR(c.probe.Last.SpeedTrg[0].Vel, k.expect, 1e-12);
        EXPECT_DOUBLE_EQ(c.probe.Last.SpeedTrg[0].Dist, 100);
        EXPECT_NEAR(c.ad.VelSign_vTrg, 120 * Kmh, 1e-12);
    }
}

} // namespace
