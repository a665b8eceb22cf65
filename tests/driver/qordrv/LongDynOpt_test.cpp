// Driver-model library, race optimisation: the tyre utilisation of the outer wheels, the speed
// correction factor and its target, the adaption of the class limits and the re-identification
// of the acceleration splines, against values worked out by hand from the driver's rules.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>

namespace {

// The slip limits of a run without knowledge: 0.2 longitudinal, asin(0.2) side slip.
constexpr double SlipLim = 0.2;

class QORDrvRaceOpt : public QORDrvLongTest {
  public:
    void start(double rate = 0.75, int adapt = 0)
    {
        p.Adapt.RaceLearnRate = rate;
        p.Adapt.MaxSpeed = adapt;
        p.Long.DrivMaxSpeed = 1; // race driving
        init();
        tQORDrvLong &L = d->Long;
        L.axAmax = 4;
        L.axBmax = 8;
        L.aymax = 8;
        L.c = L.c_prev = 0.5;
        L.tShift = 0;
        d->t = 100;
        d->vact = 15;
    }
    // Outer (right) wheels: front slip kf and angle af, rear kr and ar; the left wheels far off.
    void wheels(double kf, double af, double kr, double ar)
    {
        double *s = drv->Slip, *a = drv->Alpha;
        s[0] = s[2] = 0.9;
        a[0] = a[2] = 0.5;
        s[1] = kf;
        a[1] = af;
        s[3] = kr;
        a[3] = ar;
    }
    // One evaluation at 0.01 s, begun as the longitudinal step begins it; accepted ones advance
    // the time.
    void opt(double ax, double ay, int accepted = 1)
    {
        d->Accepted = accepted;
        d->dt = 0.01;
        d->rdt = 100;
        if (accepted) d->t += 0.01;
        d->AS.ax_l = ax;
        d->AS.ay_l = ay;
        qorDrv_RaceOptStepStart(d);
        QORDrv_LongDynOptimize(drv);
    }
};

// Two-stage lag filter, one step of 0.01 s from rest towards u with time constant T.
double lagFirst(double u, double T)
{
    double y1 = u * 0.01 / (0.01 + T), y2 = y1 * 0.01 / (0.01 + T / 2);
    return 2 * y1 - y2;
}

struct WeightCase {
    double rate;   // race learn rate
    double margin; // expected margin of the blended slip
};

class QORDrvRaceOptWeight : public QORDrvRaceOpt, public ::testing::WithParamInterface<WeightCase> {};

// Outer front wheel: pure longitudinal slip 0.3 (direction 0); outer rear: slip angle 0.1
// (combined slip sin 0.1, direction pi/2); the limit is 0.2 (|cos phi| + |sin phi|).
double blendedMargin(double rate)
{
    double w = std::min(1.0, 0.667 * rate);
    double s = (1 - w) * 0.3 + w * sin(0.1), phi = w * M_PI / 2;
    return s - SlipLim * (fabs(cos(phi)) + fabs(sin(phi)));
}

const WeightCase WeightCases[] = {
    {0, 0.3 - SlipLim},       // only the wheel with the larger combined slip
    {1.5, sin(0.1) - SlipLim}, // only the other one
    {3, sin(0.1) - SlipLim},
    {0.75, blendedMargin(0.75)},
};

} // namespace

TEST_P(QORDrvRaceOptWeight, MarginOfTheOuterWheelsByTheLearnRate)
{
    const WeightCase &c = GetParam();
    start(c.rate);
    wheels(0.3, 0, 0, 0.1);
    opt(0, 3);
    EXPECT_NEAR(d->RaceOptVal, c.margin, 1e-9);
    // the mirror: turning the other way the left wheels are the outer ones
    std::swap(drv->Slip[0], drv->Slip[1]);
    std::swap(drv->Alpha[0], drv->Alpha[1]);
    std::swap(drv->Slip[2], drv->Slip[3]);
    std::swap(drv->Alpha[2], drv->Alpha[3]);
    opt(0, -3);
    EXPECT_NEAR(d->RaceOptVal, c.margin, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, QORDrvRaceOptWeight, ::testing::ValuesIn(WeightCases),
                         [](const auto &i) { return "Rate" + vtxtest::numName(i.param.rate); });

TEST_F(QORDrvRaceOpt, MarginIntegralGrowsOnlyOffFullThrottle)
{
    start(0);
    wheels(0.3, 0, 0.3, 0);
    d->RaceOptAcc = 0;
    for (int i = 0; i < 10; i++) opt(0, 3);
    EXPECT_NEAR(d->RaceOptAcc, 10 * 0.1 * 0.01, 1e-12);
    opt(0, 3, 0); // a repeat takes its step's part back and adds its own, the same
    d->Long.c = 0.995;
    opt(0, 3);
    EXPECT_NEAR(d->RaceOptAcc, 0.01, 1e-12);
}

struct TargetCase {
    const char *what;
    double c, ax, ay;
    int shifting;     // a gear shift in progress
    double s2Before;  // smaller slip at the last accepted step (0.3: the slip does not move)
    double target;    // expected target of the factor
};

class QORDrvRaceOptTarget : public QORDrvRaceOpt, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(QORDrvRaceOptTarget, TargetOfTheSpeedFactor)
{
    const TargetCase &c = GetParam();
    start(0);
    wheels(0.3, 0, 0.3, 0); // 0.1 beyond the limit
    d->Long.c = c.c;
    d->Long.DecShiftState = c.shifting;
    d->Race.s2 = c.s2Before;
    opt(c.ax, c.ay);
    EXPECT_DOUBLE_EQ(d->Race.FactorTarget, c.target) << c.what;
    // the first step from rest: 1 s towards a target larger than the factor, 0.25 s otherwise
    EXPECT_NEAR(d->SpeedFactor, c.target ? lagFirst(c.target, 1) : 0, 1e-15) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Situations, QORDrvRaceOptTarget,
                         ::testing::Values(TargetCase{"cornering at the limit", 0.5, 0, 7.2, 0, 0.3,
                                                      -0.1},
                                           TargetCase{"braking hard", -0.5, -7.2, 0, 0, 0.3, -0.1},
                                           TargetCase{"full throttle", 0.999, 0, 7.2, 0, 0.3, 0},
                                           TargetCase{"combined driving", 0.5, 5, 5, 0, 0.3, 0},
                                           TargetCase{"shifting", 0.5, 0, 7.2, 1, 0.3, 0},
                                           TargetCase{"slip moving fast", 0.5, 0, 7.2, 0, 0, 0}),
                         vtxtest::NameBy<&TargetCase::what>{});

TEST_F(QORDrvRaceOpt, SituationAngleOnTheGGDiagram)
{
    start();
    wheels(0, 0, 0, 0);
    struct {
        double ax, ay, angle;
    } rows[] = {
        {0.4, 7.2, asin(0.9)}, {-6.4, 1.6, acos(0.8)}, {5, 1, 0}, {0.8, 9, M_PI / 2}, {2, 4, 0.78539814},
    };
    for (const auto &r : rows) {
        opt(r.ax, r.ay);
        EXPECT_NEAR(d->Long.GGDirAngle, r.angle, 1e-12) << r.ax << " " << r.ay;
    }
}

TEST_F(QORDrvRaceOpt, FullThrottleLetsTheFactorRelaxToZero)
{
    start(0);
    wheels(0.3, 0, 0.3, 0);
    for (int i = 0; i < 100; i++) {
        d->Race.s2 = 0.3;
        opt(0, 7.2);
        EXPECT_LE(fabs(d->Race.FactorRate), 0.01);
    }
    const double held = d->SpeedFactor;
    EXPECT_LT(held, -0.05);
    d->Long.c = 1;
    double prev = held;
    for (int i = 0; i < 300; i++) {
        opt(0, 7.2);
        EXPECT_EQ(d->Race.FactorTarget, 0);
        EXPECT_LE(fabs(d->SpeedFactor), fabs(prev) + 1e-15);
        prev = d->SpeedFactor;
    }
    EXPECT_LT(fabs(d->SpeedFactor), 1e-3);
}

TEST_F(QORDrvRaceOpt, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGives)
{
    // Cornering at the limit, 0.1 beyond the slip limit: the factor falls towards -0.1. One step
    // is first evaluated with the wheels at 0.35 in combined driving (no target, another
    // direction, a larger margin), rejected, and repeated with the accepted step's inputs: its
    // factor, target, rate, slip rate, direction and margin integral are those of one accepted
    // step bit for bit, also 0.5 s on. Left as the rejected step left them, the repeat's factor
    // would fall towards 0 and its direction and integral be the rejected step's.
    struct Result {
        double factor, target, rate, slipRate, angle, integral;
        int steady;
    };
    auto take = [&] {
        const auto &R = d->Race;
        return Result{d->SpeedFactor, R.FactorTarget, R.FactorRate, R.SlipRate,
                      d->Long.GGDirAngle, d->RaceOptAcc, R.Steady};
    };
    auto run = [&](bool reject, Result *rejected) {
        TearDown();
        SetUp();
        start(0);
        d->RaceOptAcc = 0;
        wheels(0.3, 0, 0.3, 0);
        d->Race.s2 = 0.3; // the slip stands
        for (int i = 0; i < 20; i++) opt(0, 7.2);
        if (reject) {
            wheels(0.35, 0, 0.35, 0);
            opt(5, 5);
            *rejected = take();
            wheels(0.3, 0, 0.3, 0);
            opt(0, 7.2, 0);
        } else {
            opt(0, 7.2);
        }
        const Result after = take();
        for (int i = 0; i < 50; i++) opt(0, 7.2);
        return std::pair(after, take());
    };
    Result bad{};
    const auto once = run(false, nullptr);
    const auto again = run(true, &bad);
    EXPECT_DOUBLE_EQ(once.first.target, -0.1);
    EXPECT_EQ(bad.target, 0) << "the rejected step took no target";
    EXPECT_NE(bad.angle, once.first.angle);
    EXPECT_LT(once.second.factor, once.first.factor) << "the factor falls on";
    for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
        EXPECT_EQ(a.factor, b.factor);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.rate, b.rate);
        EXPECT_EQ(a.slipRate, b.slipRate);
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.integral, b.integral);
        EXPECT_EQ(a.steady, b.steady);
    }
}

namespace {

// Calm driving on a straight with the factor held at fac for as long as it takes the next fit
// of the acceleration splines to run; the time of that fit after the previous one.
double timeToFit(QORDrvRaceOpt &t, tQORDrv *d, double slip)
{
    t.wheels(slip, 0, slip, 0);
    tQORDrvSpline *before = d->SpAxAcc;
    const double t0 = d->t;
    for (int i = 0; i < 7000; i++) {
        d->Race.s2 = slip;
        t.opt(4.8, 0); // beyond the acceleration limit: pure longitudinal
        if (d->SpAxAcc != before) return d->t - t0;
    }
    return -1;
}

} // namespace

TEST_F(QORDrvRaceOpt, HeldFactorBringsTheNextFitForward)
{
    start(0, 1);
    // margin -0.15: the factor settles at +0.1
    const double fast = timeToFit(*this, d, 0.05);
    EXPECT_NEAR(fast, 10.01, 0.015);
    EXPECT_NEAR(d->SpeedFactor, 0.1, 1e-3);
    EXPECT_EQ(d->Learn.AeroState, 0);
    EXPECT_EQ(d->Race.tAero, 0);
    EXPECT_EQ(d->Race.Regen, 0); // the speed profile was planned anew (here without a course)
}

TEST_F(QORDrvRaceOpt, WithoutAFactorTheFitWaitsAMinute)
{
    start(0, 1);
    // exactly at the limit: no factor
    const double slow = timeToFit(*this, d, SlipLim);
    EXPECT_NEAR(slow, 60.01, 0.015);
    EXPECT_NEAR(d->SpeedFactor, 0, 1e-12);
}

TEST_F(QORDrvRaceOpt, ARepeatedStepCountsOnceTowardsTheNextFit)
{
    // Every step evaluated twice, the host repeating it: the minute to the next fit is a minute
    // of driving (60.01 s, as with single evaluations), not 30 s, and the fit's restart of the
    // time stands for the repeat of the step that began it.
    start(0, 1);
    wheels(SlipLim, 0, SlipLim, 0);
    tQORDrvSpline *before = d->SpAxAcc;
    const double t0 = d->t;
    double fit = -1, tAfterFit = -1;
    for (int i = 0; i < 7000 && fit < 0; i++) {
        d->Race.s2 = SlipLim;
        opt(4.8, 0);
        const bool fitted = d->SpAxAcc != before; // the stand-in's worker fits at once
        opt(4.8, 0, 0);
        if (fitted) {
            fit = d->t - t0;
            tAfterFit = d->Race.tAero;
        }
    }
    EXPECT_NEAR(fit, 60.01, 0.015);
    EXPECT_EQ(tAfterFit, 0) << "the repeat of the step that began the fit";
}

// The race adaption samples the lateral limit of the speed's class every 0.01 s while it
// corners steadily. A rejected step cornering harder (9 m/s^2), sampled and blended into the
// class, and its repeat at 8.5 m/s^2 give one accepted step's class limits, filtered
// accelerations and timers bit for bit, also 0.05 s on: the repeat samples its own.
TEST_F(QORDrvRaceOpt, ARejectedSampleIsTakenBackAndTheRepeatSamplesItsOwn)
{
    struct Out {
        double mapAy[50], ayFilt, tAero, tSample;
        int cls;
    };
    auto run = [&](bool reject, Out *rejected) {
        TearDown();
        SetUp();
        p.Adapt.VehicleLimits = 0; // race adaption
        start(0.75, 1);
        wheels(0, 0, 0, 0);
        tQORDrvLong &L = d->Long;
        for (int k = 0; k < L.nMap; k++) L.MapAy[k] = 6;
        QORDrv_TPInit(&d->Race.ayTP, 8.5);
        d->AS.vx_l_fzg = 15;
        // as the driver's step begins: the identification's sample timer and kept sample first
        auto step = [&](double ay, int accepted) {
            qorDrv_AeroStepStart(d, accepted, 0.01);
            opt(0, ay, accepted);
        };
        auto take = [&] {
            Out o{};
            std::copy(L.MapAy, L.MapAy + 50, o.mapAy);
            o.ayFilt = d->Race.ay_f;
            o.tAero = d->Race.tAero;
            o.tSample = d->Learn.tAero;
            o.cls = d->Learn.Class;
            return o;
        };
        step(8.5, 1);
        step(8.5, 1); // the first sample
        step(8.5, 1);
        if (reject) {
            step(9, 1);
            *rejected = take();
            step(8.5, 0);
        } else {
            step(8.5, 1);
        }
        const Out after = take();
        for (int i = 0; i < 5; i++) step(8.5, 1);
        return std::pair(after, take());
    };
    Out bad{};
    const auto once = run(false, nullptr);
    const auto again = run(true, &bad);
    const int k = once.first.cls;
    ASSERT_GT(k, 0);
    EXPECT_TRUE(d->Long.MapV[k - 1] <= 15 && 15 < d->Long.MapV[k]) << "the class of 15 m/s";
    EXPECT_EQ(once.first.tSample, 0) << "the step samples";
    // two samples of 8.5 m/s^2, each blended in from 6 with learn rate 0.75's weight 0.015
    EXPECT_NEAR(once.first.mapAy[k], 8.5 - 2.5 * (1 - 0.015) * (1 - 0.015), 1e-12);
    EXPECT_GT(bad.mapAy[k], once.first.mapAy[k]) << "the rejected sample raised it further";
    for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
        for (int k = 0; k < 50; k++) EXPECT_EQ(a.mapAy[k], b.mapAy[k]) << "class " << k;
        EXPECT_EQ(a.ayFilt, b.ayFilt);
        EXPECT_EQ(a.tAero, b.tAero);
        EXPECT_EQ(a.tSample, b.tSample);
        EXPECT_EQ(a.cls, b.cls);
    }
}

TEST_F(QORDrvRaceOpt, NoFitWhileCornering)
{
    start(0, 1);
    wheels(0.05, 0, 0.05, 0);
    tQORDrvSpline *before = d->SpAxAcc;
    for (int i = 0; i < 7000; i++) {
        d->Race.s2 = 0.05;
        opt(0, 4); // half the lateral limit: not calm
    }
    EXPECT_EQ(d->SpAxAcc, before);
    EXPECT_GT(d->Race.tAero, 60);
}

namespace {

struct AdaptCase {
    const char *what;
    double theta;     // situation angle [rad]
    double c;         // pedal
    double jx;        // longitudinal jerk
    int ssLimit;      // side-slip limiting
    double factor;    // speed correction factor
    double ax, ay;    // accelerations (filters at rest there)
    int table;        // 0 A, 1 B, 2 Y
    double dk, dkp;   // expected changes of class k and k'
};

// Learn rate 0.75: blending weight 0.015, step 0.075, angle margin 0.19634954.
constexpr double W = 0.015, St = 0.075;
constexpr double A0 = 5, B0 = -7, Y0 = 6;

const AdaptCase AdaptCases[] = {
    {"full throttle beyond A", 0, 1, 0, 0, 0, 6, 0, 0, W * (6 - A0), 0},
    {"full throttle, side slip limited", 0, 1, 0, 1, 0, 6, 0, 0, -0.1 * St, -0.1 * St},
    {"full throttle, factor down", 0, 1, 0, 0, -0.05, 6, 0, 0, -0.05 * St, -0.05 * St},
    {"part throttle", 0, 0.9, 0, 0, 0, 6, 0, 0, 0, 0},
    {"jerk rising", 0, 1, 0.5, 0, 0, 6, 0, 0, 0, 0},
    {"outside the angle margin", 0.3, 1, 0, 0, 0, 6, 0, 0, 0, 0},
    {"combined driving", 0.78539814, 1, 0, 0, -0.05, 6, 0, 0, 0, 0},
    {"braking beyond B", 0, -1, 0, 0, 0, -8, 0, 1, -W * (8 + B0), 0},
    {"braking, side slip limited", 0, -1, 0, 1, 0, -8, 0, 1, 0.1 * St, 0.1 * St},
    {"braking, factor down", 0, -1, 0, 0, -0.05, -8, 0, 1, 0.05 * St, 0.05 * St},
    {"cornering beyond Y", M_PI / 2, 0, 0, 0, 0, 0, 7, 2, W * (7 - Y0), 0},
    {"cornering, side slip limited", M_PI / 2, 0, 0, 1, 0, 0, 7, 2, -0.1 * St, -0.1 * St},
    {"cornering, factor down", M_PI / 2, 0, 0, 0, -0.05, 0, 7, 2, -0.05 * St, -0.05 * St},
    {"cornering inside the margin", 1.2, 0, 0, 0, 0, 0, 7, 2, 0, 0},
};

class QORDrvRaceAdapt : public QORDrvRaceOpt, public ::testing::WithParamInterface<AdaptCase> {};

} // namespace

TEST_P(QORDrvRaceAdapt, ClassLimits)
{
    const AdaptCase &c = GetParam();
    start(0.75);
    tQORDrvLong &L = d->Long;
    for (int k = 0; k < L.nMap; k++) {
        L.MapAx[k] = A0;
        L.MapAxMin[k] = B0;
        L.MapAy[k] = Y0;
    }
    d->Learn.Class = 3;
    d->Learn.ClassPrev = 2;
    L.GGDirAngle = c.theta;
    L.c = c.c;
    d->AS.jx = c.jx;
    d->Lat.iLimitSideSlip = c.ssLimit;
    d->SpeedFactor = c.factor;
    d->AS.ax_l = c.ax;
    QORDrv_TPInit(&d->Race.axTP, c.ax);
    QORDrv_TPInit(&d->Race.ayTP, c.ay);
    d->Accepted = 1;
    accClassRace(drv, c.ay);
    const double *tab[] = {L.MapAx, L.MapAxMin, L.MapAy};
    const double base[] = {A0, B0, Y0};
    for (int t = 0; t < 3; t++) {
        EXPECT_NEAR(tab[t][3] - base[t], t == c.table ? c.dk : 0, 1e-12) << c.what << " table " << t;
        EXPECT_NEAR(tab[t][2] - base[t], t == c.table ? c.dkp : 0, 1e-12) << c.what << " table " << t;
        EXPECT_EQ(tab[t][0], base[t]) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvRaceAdapt, ::testing::ValuesIn(AdaptCases),
                         vtxtest::NameBy<&AdaptCase::what>{});

TEST_F(QORDrvRaceOpt, RaisedLimitOfClassOneSpeaksForClassZero)
{
    start(0.75);
    tQORDrvLong &L = d->Long;
    for (int k = 0; k < L.nMap; k++) L.MapAx[k] = A0;
    d->Learn.Class = 1;
    d->Learn.ClassPrev = 2;
    L.GGDirAngle = 0;
    L.c = 1;
    d->AS.ax_l = 6;
    QORDrv_TPInit(&d->Race.axTP, 6);
    QORDrv_TPInit(&d->Race.ayTP, 0);
    d->Accepted = 1;
    accClassRace(drv, 0);
    EXPECT_NEAR(L.MapAx[1], A0 + W * (6 - A0), 1e-12);
    EXPECT_EQ(L.MapAx[0], L.MapAx[1]);
    EXPECT_EQ(L.MapAx[2], A0);
}
