// The trailer model by hand on flat ground without a road: a towing object whose motion record
// is driven here (centre of mass, axes, yaw and yaw rate, speed) pulls a semitrailer, 2 m from
// its centre of mass to its rear hitch; the trailer's king pin lies 4 m ahead of its centre of
// mass, its axle 3 m behind. What the cases show follows from the hitch geometry alone.
#include "traffic/TrafficTrailer.h"

#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double Dt = 0.01;
constexpr double Lh = 2.0; // towing centre of mass to its rear hitch [m]
constexpr double Zl = 1.0; // towing centre-of-mass height [m]
constexpr double Zh = 1.2; // hitch height [m]
constexpr double B = 4.0;  // king pin to the trailer's centre of mass [m]
constexpr double A = 3.0;  // trailer's centre of mass to its axle [m]
constexpr double Zt = 1.5; // trailer centre-of-mass height [m]
constexpr double Deg = M_PI / 180;

double wrapPi(double a)
{
    return std::remainder(a, 2 * M_PI);
}

class TrailerModelTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedDt = SimCore.DeltaT;
        SimCore.DeltaT = Dt;
        Lm = new tTrafficMotion{};
        Tm = new tTrafficMotion{};
        for (tTrafficMotion *m : {Lm, Tm}) {
            m->StepTime = Dt;
            m->LongManIdx = m->LatManIdx = m->LongStepIdx = m->LatStepIdx = -12;
            m->Normal[2] = 1.0;
        }
        Lp.Motion = Lm, Tp.Motion = Tm;
        L.State = T.State = 1;
        L.MotionKind = TrfMotion_4Wheel,
        T.MotionKind = TrfMotion_SemiTrailer; // a truck on its single track
        std::strcpy(L.Name, "Truck");
        std::strcpy(T.Name, "Trailer");
        L.Towed = &T, T.Towing = &L;
        Lm->TrailerPriv = &Tp, Tm->LeaderPriv = &Lp;
        Lp.zCoM = Zl, Tp.zCoM = Zt;
        Lm->Model.CoM2RearHitch = Lh, Lm->Model.RearHitchZ = Zh;
        tm = trafficObj_NewTrailerModel(Tm);
        ASSERT_NE(tm, nullptr);
        tm->a = A, tm->b = B, tm->HitchZ = Zh, tm->C = 120000;
        Tm->Model.Mass = 5000;
        Tm->Model.I[2] = 30000;
        tm->C_coupling = 0.15 * Tm->Model.I[2] / Dt;
        tm->D_coupling = tm->C_coupling / 20;
        tm->ArticulationAngle_max = 60;
        towing(0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        trafficObj_DeleteTrailerModel(Tm);
        delete Lm;
        delete Tm;
        SimCore.DeltaT = savedDt;
    }

    // The towing object at (x, y) with yaw, yaw rate and path speed v (negative: reversing).
    void towing(double x, double y, double yaw, double rate, double v)
    {
        const double c = std::cos(yaw), s = std::sin(yaw);
        const double X[3] = {c, s, 0}, Y[3] = {-s, c, 0}, P[3] = {x, y, Zl};
        for (int i = 0; i < 3; i++) {
            Lm->CoM_0[i] = P[i], Lm->Heading[i] = X[i], Lm->Lateral[i] = Y[i];
            Lm->CoM_v_0[i] = v * X[i];
        }
        Lm->YawST = yaw, Lm->YawRateST = rate;
        Lp.PathVel = v;
    }
    void hitch(double H[3]) const
    {
        for (int i = 0; i < 3; i++)
            H[i] = Lm->CoM_0[i] - Lh * Lm->Heading[i] + (Zh - Zl) * Lm->Normal[i];
    }
    // The trailer hanging at the hitch with yaw psi, moving at v, placed long ago (phase 0).
    void hang(double psi, double v)
    {
        double H[3];
        hitch(H);
        const double d[3] = {std::cos(psi), std::sin(psi), 0};
        for (int i = 0; i < 3; i++) {
            tm->Hitch[i] = H[i];
            tm->Pos[i] = H[i] - B * d[i] + (i == 2 ? Zt - Zh : 0);
            Tm->CoM_0[i] = tm->Pos[i];
            Tm->Heading[i] = d[i];
            Tm->CoM_v_0[i] = v * d[i];
        }
        Tm->Lateral[0] = -d[1], Tm->Lateral[1] = d[0];
        tm->Psi = Tm->YawST = Tm->CourseAng = psi;
        tm->Phi = wrapPi(psi - Lm->YawST);
        tm->Active = 1;
        Tp.PathVel = v;
    }
    // The trailer's king pin from its pose: b ahead of the centre of mass along the body axis
    // that points to it, at the hitch height.
    void kingPin(double K[3]) const
    {
        const double psi = Tm->YawST;
        K[0] = Tm->CoM_0[0] + B * std::cos(psi);
        K[1] = Tm->CoM_0[1] + B * std::sin(psi);
        K[2] = Tm->CoM_0[2] + Zh - Zt;
    }
    double pinError() const
    {
        double H[3], K[3];
        hitch(H);
        kingPin(K);
        return std::sqrt((H[0] - K[0]) * (H[0] - K[0]) + (H[1] - K[1]) * (H[1] - K[1]) +
                         (H[2] - K[2]) * (H[2] - K[2]));
    }
    void step() { trafficObj_CalcTrailerModel(&T, &Tp); }

    tTrafficObj L{}, T{};
    tTrafficObjPriv Lp{}, Tp{};
    tTrafficMotion *Lm = nullptr, *Tm = nullptr;
    tTrafficTrailerModel *tm = nullptr;
    double savedDt = 0;
};

// The truck stops while the trailer still rolls: the trailer stays where it stands, stops, turns
// inactive and pulls nothing.
TEST_F(TrailerModelTest, BehindAStandingTowingObjectTheTrailerKeepsItsPlaceAndTurnsInactive)
{
    hang(10 * Deg, 1.0);
    Lm->F_ky = 300;
    const double C0[3] = {Tm->CoM_0[0], Tm->CoM_0[1], Tm->CoM_0[2]};
    for (int k = 0; k < 5; k++) {
        step();
        for (int i = 0; i < 3; i++) EXPECT_NEAR(Tm->CoM_0[i], C0[i], 1e-9) << k;
        EXPECT_EQ(tm->Active, 0) << k;
        EXPECT_EQ(Tp.PathVel, 0.0) << k;
        EXPECT_EQ(Lm->F_ky, 0.0) << k;
        EXPECT_EQ(T.State, 1) << k;
    }
}

// Found at 70 degrees behind a truck driving on at 2 m/s with a yaw rate: pulled back to the
// 60 degree limit in that step, without side slip, turning with the truck.
TEST_F(TrailerModelTest, ArticulationAboveTheLimitIsPulledBackInTheSameStep)
{
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        towing(0, 0, 0.3, 0.1, 2.0);
        hang(0.3 + sign * 70 * Deg, 2.0);
        tm->Beta = 0.05;
        towing(2.0 * Dt * std::cos(0.3), 2.0 * Dt * std::sin(0.3), 0.3 + 0.1 * Dt, 0.1, 2.0);
        step();
        EXPECT_NEAR(Tm->YawST - Lm->YawST, sign * 60 * Deg, 1e-7);
        EXPECT_NEAR(tm->Phi, sign * 60 * Deg, 1e-7);
        EXPECT_EQ(tm->Beta, 0.0);
        EXPECT_EQ(Tm->BetaAng, 0.0);
        EXPECT_EQ(Tm->YawRateST, 0.1);
        EXPECT_LT(pinError(), 1e-3);
    }
}

// Reversing while the truck turns: the trailer's centre of mass, 6 m from the truck's, would
// swing faster than the truck backs up; it hangs rigidly at its articulation angle, without side
// slip, facing forward, and is reported no faster than the truck and in its direction.
TEST_F(TrailerModelTest, ReversingTheTrailerFollowsKinematicallyAndNeverFasterThanTheTowingObject)
{
    const double v = -0.5, rate = 0.3;
    hang(15 * Deg, v);
    double x = 0, y = 0, yaw = 0;
    for (int k = 0; k < 200; k++) {
        x += v * Dt * std::cos(yaw), y += v * Dt * std::sin(yaw), yaw += rate * Dt;
        towing(x, y, yaw, rate, v);
        step();
        ASSERT_EQ(T.State, 1) << k;
        EXPECT_NEAR(Tm->YawST - yaw, 15 * Deg, 1e-9) << k;
        // the body shown faces forward while it moves backwards
        EXPECT_NEAR(wrapPi(T.r_zyx[2] - yaw), 15 * Deg, 1e-9) << k;
        EXPECT_EQ(Tm->BetaAng, 0.0) << k;
        EXPECT_EQ(tm->F, 0.0) << k;
        EXPECT_LE(Tp.PathVel, 0.0) << k;
        EXPECT_GE(Tp.PathVel, v) << k;
        EXPECT_LT(pinError(), 1e-3) << k;
    }
    // straight back, the whole rig moves as one at the truck's speed
    for (int k = 0; k < 50; k++) {
        x += v * Dt * std::cos(yaw), y += v * Dt * std::sin(yaw);
        towing(x, y, yaw, 0, v);
        step();
    }
    EXPECT_NEAR(Tp.PathVel, v, 1e-9);
}

// A trailer at 84.26 degrees to the truck (cos = 0.1), limit 90: the hitch travel v dt along the
// truck is taken over by the trailer divided by 0.3, not by 0.1. The coupling force then is
// -(C + D/dt) s sin(angle) with s = v dt / 0.3, spring and damper alike seeing the lateral part
// of that travel.
TEST_F(TrailerModelTest, ANearlyPerpendicularTrailerMovesAtMostByTheHitchTravelOverPointThree)
{
    const double v = 1.0, ang = std::acos(0.1);
    tm->ArticulationAngle_max = 90;
    hang(ang, v);
    towing(v * Dt, 0, 0, 0, v);
    step();
    const double s = v * Dt / 0.3;
    const double F = -(tm->C_coupling + tm->D_coupling / Dt) * s * std::sin(ang);
    EXPECT_NEAR(tm->F, F, 1e-9 * std::fabs(F));
    EXPECT_EQ(Lm->F_ky, tm->F);
}

// Taking the trailer out, for a hidden truck or an unstable model, frees the truck of the force.
TEST_F(TrailerModelTest, DeactivatingTheTrailerResetsTheCouplingForce)
{
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden);
        T.State = L.State = 1;
        hang(5 * Deg, 1.0);
        towing(0.01, 0, 0, 0, 1.0);
        Lm->F_ky = tm->F = 500;
        if (hidden)
            L.State = 0;
        else
            Tm->Normal[0] = 1.0, Tm->Normal[2] = 0.05; // pitched beyond what the model takes
        step();
        EXPECT_EQ(T.State, 0);
        EXPECT_EQ(Lm->F_ky, 0.0);
        EXPECT_EQ(tm->F, 0.0);
        Tm->Normal[0] = 0, Tm->Normal[2] = 1;
    }
}

// Round a circle of 25 m at 1 m/s: the hitch runs on a circle of sqrt(R^2 + lh^2), the axle on
// the inner circle that keeps axle speed along the trailer, so the articulation settles at
// -(atan(lh / R) + asin((a + b) / sqrt(R^2 + lh^2))); the king pin stays at the hitch.
TEST_F(TrailerModelTest, OnAnArcAtLowSpeedTheArticulationIsTheKinematicOne)
{
    const double R = 25, v = 1.0, w = v / R;
    towing(0, -R, 0, w, v);
    hang(0, v);
    double maxPin = 0;
    for (int k = 1; k <= 20000; k++) {
        const double th = w * Dt * k;
        towing(R * std::sin(th), -R * std::cos(th), th, w, v);
        step();
        ASSERT_EQ(T.State, 1) << k;
        maxPin = std::max(maxPin, pinError());
    }
    const double phi = -(std::atan(Lh / R) + std::asin((A + B) / std::hypot(R, Lh)));
    EXPECT_NEAR(tm->Phi, phi, 0.02 * std::fabs(phi));
    EXPECT_LT(maxPin, 1e-3);
    EXPECT_GT(Tp.PathVel, 0.0);
    EXPECT_LE(Tp.PathVel, v);
}

// A truck put in motion again marks its trailer for a fresh start; the next step hangs the
// trailer at the hitch without dynamics.
TEST_F(TrailerModelTest, AResetMarkHangsTheTrailerKinematicallyOnce)
{
    hang(20 * Deg, 1.0);
    tm->Beta = 0.1;
    trafficObj_ResetTrailerChain(&Lp);
    EXPECT_EQ(tm->Phase, 1);
    towing(0.01, 0, 0, 0, 1.0);
    step();
    EXPECT_EQ(tm->Phase, 2);
    EXPECT_EQ(tm->Beta, 0.0);
    EXPECT_NEAR(tm->Phi, 20 * Deg, 1e-12);
    EXPECT_LT(pinError(), 1e-3);
}

} // namespace

namespace {

// The towing object jumps 100 m away and turns by 90 degrees where there is no road, so the
// start positions cannot place the trailer behind it: the trailer still goes along, hung at the
// new hitch with the articulation it had, and its next model step is skipped, leaving it there.
TEST_F(TrailerModelTest, AfterAJumpOfTheTowingObjectTheTrailerHangsAtTheNewHitch)
{
    towing(0, 0, 0, 0, 1.0);
    hang(12 * Deg, 1.0);
    towing(100, 50, M_PI / 2, 0, 1.0);
    trafficObj_AdaptTrailerPos(&L, &Lp, 0);
    EXPECT_LT(pinError(), 1e-9);
    EXPECT_NEAR(Tm->YawST, M_PI / 2 + 12 * Deg, 1e-12);
    EXPECT_EQ(tm->Skip, 1);
    const double C[2] = {Tm->CoM_0[0], Tm->CoM_0[1]};
    // the trailer's centre of mass b behind the hitch along its yaw
    EXPECT_NEAR(C[0], 100 - B * std::cos(M_PI / 2 + 12 * Deg), 1e-9);
    EXPECT_NEAR(C[1], 50 - Lh - B * std::sin(M_PI / 2 + 12 * Deg), 1e-9);
    step();
    EXPECT_EQ(tm->Skip, 0);
    EXPECT_EQ(Tm->CoM_0[0], C[0]);
    EXPECT_EQ(Tm->CoM_0[1], C[1]);
}

// A towing object on a path list hands its list (ids and lengths) to the trailer and to the
// trailer's axle; a second trailer behind the first gets it too.
TEST_F(TrailerModelTest, TheChainTakesOverTheTowingObjectsPathList)
{
    tTrafficObj T2{};
    tTrafficObjPriv T2p{};
    auto *T2m = new tTrafficMotion{};
    T2p.Motion = T2m;
    ASSERT_NE(trafficObj_NewTrailerModel(T2m), nullptr);
    T.Towed = &T2, T2.Towing = &T, Tm->TrailerPriv = &T2p, T2m->LeaderPriv = &Tp;
    auto &rt = Lp.Routing;
    rt.Kind = TrfRouting_DynPath;
    rt.nDynPath = 3;
    for (int k = 0; k < 3; k++) {
        rt.DynPathObjId[k] = 70 + k;
        Lp.RoutingRE.DynPathLen[k] = 100.0 * (k + 1);
        Lp.RoutingRE.DynPathLenRef[k] = 90.0 * (k + 1);
    }
    AdaptTrailerPath(&L, &Lp, 0);
    for (const tTrafficObjPriv *p : {&Tp, &T2p, &tm->Axle, &T2m->Trailer->Axle}) {
        EXPECT_EQ(p->Routing.Kind, TrfRouting_DynPath);
        ASSERT_EQ(p->Routing.nDynPath, 3);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(p->Routing.DynPathObjId[k], 70 + k);
            EXPECT_EQ(p->RoutingRE.DynPathLen[k], 100.0 * (k + 1));
            EXPECT_EQ(p->RoutingRE.DynPathLenRef[k], 90.0 * (k + 1));
        }
    }
    trafficObj_DeleteTrailerModel(T2m);
    delete T2m;
}

} // namespace
