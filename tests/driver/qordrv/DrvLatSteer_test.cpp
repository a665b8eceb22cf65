// Driver-model library, the steering of the lateral control as a step: its parameters, the
// lateral state at rest and the inputs of each step built by hand, no driver object and no
// global. No error steers nothing; a mirrored error steers the mirrored angle; the first step's
// filtered error and the integrator by hand; a constant error turns the wheel at the rate the
// law's gain gives; the acceleration and angle limits hold; the host's steering is passed through; a
// repeated step gives the steering of the accepted one, the wheel turns within its rate and
// acceleration limits, and a rejected evaluation leaves no trace at the limits.
#include "driver/qordrv/qordriver_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr double Deg = M_PI / 180;
constexpr double dt = 0.01;

struct Steering {
    tQORDrvLatPar p{};
    std::unique_ptr<tQORDrvLat> L = std::make_unique<tQORDrvLat>();
    tQORDrvLatIn in{};
    tQORDrvLatOut out{};
    int n = 0; // steps taken

    // A car at speed v on the course, straight wheels, the law with gain k; no reaction time,
    // dwell or hand-over-hand pause (the driver type factor 1), an exact driver.
    Steering(double v, double k)
    {
        p.Lat.Active = 1;
        p.Lat.StWhlAngleMax = 500 * Deg;
        p.Lat.StWhlAngleVelMax = 1000 * Deg;
        p.Lat.StWhlAngleAccMax = 10000 * Deg;
        p.Lat.AccuracyCoef = 1;
        p.VhclClass = 1;
        p.LimitSideSlip = 10 * Deg;
        tQORDrvLat &S = *L;
        S.StWhlAngleMax = S.St_LimitSideSlip = p.Lat.StWhlAngleMax * 15 / std::clamp(v, 15.0, 60.0);
        QORDrv_TPInit(&S.fAngMax, S.StWhlAngleMax);
        S.Delay = dt;
        QORDrv_RBufInit(&S.HistAng, 201, 0, S.Delay, 0);
        QORDrv_RBufInit(&S.HistInt, 202, 0, S.Delay, 0);
        S.Law.cDelta = S.LawAcc.cDelta = 10;
        S.DriverType = S.ActionAcc.DriverType = 1;
        S.constp = k;
        S.tGripLimit = -1;
        in.Mode = LatFollowCourse;
        in.DriveDir = 1;
        in.v = in.vx = v;
        in.Accepted = 1;
    }
    // The next step: curvature kDes desired by the course part, the car turning with ay.
    void step(double kDes, double ay, int accepted = 1)
    {
        if (accepted) n++;
        // (the lateral control takes its discrete states back at the start of its cycle)
        qorDrv_StepStart<tQORDrvLatLimits>(accepted, *L, L->LimitsAcc);
        L->CurvDDC = kDes;
        in.t = n * dt;
        in.tLastAcc = (n - 1) * dt;
        in.Accepted = accepted;
        in.ayYaw = ay;
        in.StWhlLast = out.StWhl[0];
        qorDrv_LatSteerStep(p, *L, in, out, dt);
        // the torque steering goes on from the angle law's outputs (here without its blending)
        if (p.Lat.SteerByTorque == 1)
            for (int i = 0; i < 3; i++) L->Law.StWhl[i] = out.StWhl[i];
    }
    // The same at the speed v.
    void step(double kDes, double ay, double v, int accepted)
    {
        in.v = in.vx = v;
        step(kDes, ay, accepted);
    }
};

TEST(LatSteerStep, NoErrorGivesNoSteering)
{
    // On a straight lane with the car on it (no desired curvature, no lateral acceleration) and
    // on a circle the car already turns on (ay = k v^2), the law has nothing to correct.
    struct {
        double v, kDes;
    } cases[] = {{20, 0}, {5, 0}, {20, 1 / 100.0}, {10, -1 / 30.0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.kDes);
        Steering s(cs.v, 1);
        for (int i = 0; i < 300; i++) {
            s.step(cs.kDes, cs.kDes * cs.v * cs.v);
            ASSERT_EQ(s.out.StWhl[0], 0) << i;
            ASSERT_EQ(s.out.StWhl[1], 0) << i;
            ASSERT_EQ(s.out.Law, 1);
        }
        EXPECT_NEAR(s.L->aypsi_ls, cs.kDes * cs.v * cs.v, 1e-12);
        EXPECT_EQ(s.L->LimitState, LimitFree);
    }
}

TEST(LatSteerStep, MirroredErrorSteersTheMirroredAngle)
{
    // A course bending left against one bending right, the car turning the other way in each:
    // every step's angle, velocity and acceleration the same but for the sign, up to the angle
    // limit and back from it.
    Steering l(20, 2), r(20, 2);
    double most = 0;
    for (int i = 0; i < 600; i++) {
        const double k = i < 300 ? 0.02 : -0.004, ay = 0.3 * sin(0.02 * i);
        l.step(k, ay);
        r.step(-k, -ay);
        for (int j = 0; j < 3; j++) ASSERT_EQ(l.out.StWhl[j], -r.out.StWhl[j]) << i << " " << j;
        ASSERT_EQ(l.L->LimitState, r.L->LimitState) << i;
        most = std::max(most, l.out.StWhl[0]);
    }
    EXPECT_DOUBLE_EQ(most, l.L->StWhlAngleMax_v); // to the left up to the limit
    EXPECT_LT(l.out.StWhl[0], 0);                 // and back to the right
}

TEST(LatSteerStep, FirstStepByHandAndTheRateOfAConstantError)
{
    // The error e = ay - k v^2 (the car turns less than the course asks for: e < 0, steer to
    // the left). Its filter (0.01 s, the second stage half of it) from rest gives after one step
    // of 0.01 s y1 = e / 2, y2 = y1 / 1.5, out 2 y1 - y2 = 2 e / 3; the integrator takes
    // -gain * error * delay * dt. Held constant, the law turns the wheel by -gain * e * delay
    // every delay: at -gain * e rad/s.
    struct {
        double v, k, gain, ay;
    } cases[] = {{20, 0.001, 1, 0}, {10, -0.002, 0.5, 0.1}, {30, 0.0005, 3, 0.2}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.v);
        Steering s(cs.v, cs.gain);
        const double e = cs.ay - cs.k * cs.v * cs.v;
        s.step(cs.k, cs.ay);
        EXPECT_NEAR(s.L->Devay, 2 * e / 3, 1e-12 * fabs(e));
        EXPECT_NEAR(s.L->Law.Integr, -cs.gain * (2 * e / 3) * dt * dt, 1e-15);
        double vel = 0;
        for (int i = 0; i < 300; i++) {
            s.step(cs.k, cs.ay);
            vel = s.out.StWhl[1];
        }
        EXPECT_NEAR(vel, -cs.gain * e, 1e-3 * fabs(cs.gain * e));
        EXPECT_NEAR(s.out.StWhl[0] / 3.01, -cs.gain * e, 0.05 * fabs(cs.gain * e)); // the ramp since the start
        EXPECT_EQ(s.L->LimitState, LimitFree);
    }
}

TEST(LatSteerStep, AccelerationAndAngleLimitsHold)
{
    // An error that comes at once: the desired angle starts with a rate the wheel reaches only
    // at its acceleration limit, held there; then it turns at -gain * e (below its velocity
    // limit) and
    // stops at the angle limit, which is the parameter's angle times 15 m/s over the speed
    // between 15 and 60 m/s; there its velocity and acceleration are 0.
    struct {
        double v, k, gain, accMax;
    } cases[] = {{20, 0.005, 1, 1000 * Deg}, {10, 0.02, 0.5, 500 * Deg}, {40, 0.001, 2, 2000 * Deg}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.v);
        Steering s(cs.v, cs.gain);
        s.p.Lat.StWhlAngleVelMax = 400 * Deg;
        s.p.Lat.StWhlAngleAccMax = cs.accMax;
        const double lim = 500 * Deg * 15 / std::clamp(cs.v, 15.0, 60.0), e = -cs.k * cs.v * cs.v;
        ASSERT_LT(fabs(cs.gain * e), 400 * Deg);
        int atAcc = 0;
        for (int i = 0; i < 1500; i++) {
            s.step(cs.k, 0);
            ASSERT_LE(fabs(s.out.StWhl[1]), 400 * Deg) << i;
            ASSERT_LE(s.out.StWhl[0], lim) << i;
            if (s.L->LimitState == LimitAccel) {
                // (the damping of the free motion, which acts outside this state, may add to it)
                ASSERT_DOUBLE_EQ(s.out.StWhl[2], cs.accMax) << i;
                atAcc++;
            }
        }
        EXPECT_GT(atAcc, 0);
        EXPECT_EQ(s.L->LimitState, LimitAngle);
        EXPECT_DOUBLE_EQ(s.out.StWhl[0], lim);
        EXPECT_EQ(s.out.StWhl[1], 0);
        EXPECT_EQ(s.out.StWhl[2], 0);
    }
}

TEST(LatSteerStep, TheHostsSteeringPassesThroughAndTheLawTakesOverWithoutAJump)
{
    // While the host steers, the outputs are its measured steering; the law does not steer. When
    // it hands over, the wheel goes on from the host's angle at the host's rate.
    Steering s(20, 1);
    s.in.Passive = 1;
    for (int i = 1; i <= 100; i++) {
        s.in.Steer[0] = 0.5 * sin(0.05 * i);
        s.in.Steer[1] = 0.5 * 0.05 / dt * cos(0.05 * i);
        s.in.Steer[2] = 0;
        s.step(0.01, 0);
        ASSERT_EQ(s.out.Law, 0);
        for (int j = 0; j < 3; j++) ASSERT_EQ(s.out.StWhl[j], s.in.Steer[j]) << i;
    }
    const double a = s.in.Steer[0], w = s.in.Steer[1];
    s.in.Passive = 0;
    s.step(0.01, 0);
    EXPECT_EQ(s.out.Law, 1);
    EXPECT_NEAR(s.out.StWhl[0], a + w * dt, s.p.Lat.StWhlAngleAccMax * dt * dt * (1 + 1e-9));
}

TEST(LatSteerStep, ARepeatedStepGivesTheSteeringOfTheAcceptedOne)
{
    // The host takes a step back and evaluates it again: from the states of the last accepted
    // step the same inputs give the same steering, bit for bit, however often.
    for (double v : {20.0, 8.0}) {
        SCOPED_TRACE(v);
        const double k = 0.002;
        Steering s(v, 2);
        for (int i = 0; i < 120; i++) {
            s.step(k, 0);
            const tQORDrvLatOut first = s.out;
            for (int r = 0; r < 2; r++) {
                s.step(k, 0, 0);
                for (int j = 0; j < 3; j++) ASSERT_EQ(s.out.StWhl[j], first.StWhl[j]) << i << " " << r;
            }
        }
    }
}

TEST(LatSteerStep, TheWheelTurnsWithinItsRateAndAccelerationLimits)
{
    // A bend that comes at once at speed, held until the wheel stands at its angle limit, then
    // the other way: in every step the wheel's angle changes by at most the velocity limit times
    // the step and its velocity by at most the acceleration limit times the step, also where it
    // leaves the acceleration or the velocity limit (the free motion ran on at twice the
    // velocity limit, and the wheel jumped to that rate) and where it leaves the angle limit
    // (there the wheel stands and starts again). Only reaching the angle limit stops it at once.
    struct {
        double v, k, gain, velMax, accMax; // [m/s, 1/m, -, deg/s, deg/s^2]
    } cases[] = {{40, 0.01, 2, 1000, 10000}, {40, 0.01, 2, 400, 3000}, {20, 0.02, 2, 500, 3000},
                 {10, -0.05, 2, 200, 1000}};
    for (auto cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.v << " " << cs.k << " " << cs.velMax << " " << cs.accMax);
        Steering s(cs.v, cs.gain);
        s.p.Lat.StWhlAngleVelMax = cs.velMax * Deg;
        s.p.Lat.StWhlAngleAccMax = cs.accMax * Deg;
        const double velMax = cs.velMax * Deg, accMax = cs.accMax * Deg, tol = 1 + 1e-9;
        double ang = 0, vel = 0;
        int z = 0, atVel = 0, atAcc = 0, atAngle = 0;
        for (int i = 0; i < 2000; i++) {
            s.step(i < 1000 ? cs.k : -cs.k, 0);
            const double a = s.out.StWhl[0], w = (a - ang) / dt;
            ASSERT_LE(fabs(w), velMax * tol) << i;
            ASSERT_NEAR(s.out.StWhl[1], s.L->LimitState == LimitAngle ? 0 : w, 1e-9 * velMax) << i;
            if (s.L->LimitState != LimitAngle) {
                ASSERT_LE(fabs(w - vel), accMax * dt * tol) << i;
            }
            atVel += fabs(w) >= (1 - 1e-12) * velMax;
            atAcc += s.L->LimitState == LimitAccel;
            atAngle += s.L->LimitState == LimitAngle;
            z = s.L->LimitState;
            ang = a;
            vel = s.out.StWhl[1];
        }
        EXPECT_GT(atAcc, 0);
        EXPECT_GT(atVel, 0);
        EXPECT_GT(atAngle, 0);
        EXPECT_EQ(z, LimitAngle); // at the other side's limit at the end
        EXPECT_DOUBLE_EQ(ang, cs.k > 0 ? -s.L->StWhlAngleMax : s.L->StWhlAngleMax);
    }
}

TEST(LatSteerStep, ARejectedEvaluationLeavesNoTraceAtTheLimits)
{
    // The host evaluates every step twice: first with other inputs (another desired curvature, a
    // lateral acceleration, another speed), then again with the inputs of the step, which it
    // accepts. The steering is that of a host that evaluates each step once, bit for bit: at the
    // acceleration limit, at the velocity limit, leaving them, and held at the angle limit. There
    // the car slows from 40 to 15 m/s: the speed's limit rises, and while the wheel stays at the
    // limit, the limit stays where the wheel reached it (also with the torque steering's margin).
    // A rejected evaluation at a higher speed, a lower limit, made it creep down before: 20 deg
    // off after 10 s. The bend turns the other way: the wheel leaves the limit to the other side.
    struct {
        int torque;
        double kFac, ay, vFac; // the first evaluation's desired curvature factor, ay, speed factor
    } cases[] = {{0, 1.5, 0, 1}, {0, 1, 0.5, 1}, {0, 1, 0, 1.25}, {0, 1, 0, 0.8},
                 {1, 1.5, 0, 1}, {1, 1, 0, 1.25}};
    for (auto cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.torque << " " << cs.kFac << " " << cs.ay << " " << cs.vFac);
        Steering once(40, 2), twice(40, 2);
        once.p.Lat.SteerByTorque = twice.p.Lat.SteerByTorque = cs.torque;
        const double margin = cs.torque ? 50 * Deg : 0;
        once.L->StWhlAngleMax = twice.L->StWhlAngleMax += margin;
        int atAcc = 0, atVel = 0, held = 0;
        double heldAt = -1;
        for (int i = 0; i < 1500; i++) {
            const double v = std::max(15.0, 40 - 0.02 * i), k = i < 1000 ? 0.01 : -0.01;
            once.step(k, 0, v, 1);
            twice.step(cs.kFac * k, cs.ay, cs.vFac * v, 1);
            twice.step(k, 0, v, 0);
            for (int j = 0; j < 3; j++) ASSERT_EQ(twice.out.StWhl[j], once.out.StWhl[j]) << i << " " << j;
            ASSERT_EQ(twice.L->LimitState, once.L->LimitState) << i;
            ASSERT_EQ(twice.L->StWhlAngleMax, once.L->StWhlAngleMax) << i;
            const tQORDrvLat &L = *once.L;
            atAcc += L.LimitState == LimitAccel;
            atVel += fabs(once.out.StWhl[1]) >= (1 - 1e-12) * once.p.Lat.StWhlAngleVelMax;
            ASSERT_LE(fabs(once.out.StWhl[0]), L.StWhlAngleMax) << i;
            if (L.LimitState == LimitAngle && i < 1000) {
                if (heldAt < 0) heldAt = L.StWhlAngleMax;
                ASSERT_EQ(L.StWhlAngleMax, heldAt) << i;
                ASSERT_EQ(once.out.StWhl[0], heldAt) << i;
                held++;
            }
        }
        EXPECT_GT(atAcc, 0);
        EXPECT_GT(atVel + (cs.torque ? 1 : 0), 0); // (the torque margin keeps the wheel below it)
        EXPECT_GT(held, 900);
        // where the wheel reached it after a fifth of a second (the limit of 40 m/s, smoothed with
        // 2.5 s toward the one of the lower speed), not the 375 deg of 20 m/s the car runs at by then
        EXPECT_NEAR(heldAt, 500 * Deg * 15 / 40 + margin, 0.5 * Deg);
        EXPECT_LT(once.out.StWhl[0], -heldAt);                           // the other way, further at 15 m/s
    }
}

} // namespace
