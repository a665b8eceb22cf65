// The example truck Truck6x4 with the drawbar trailer DrawbarTrailer2Axle (10 t of pallets) run
// by the program once round Ring at 10 km/h and stopped hard, every cycle stored
// (TruckDrawbarRing). The figures are worked out by hand from the data sets: the start on the
// loads of the trailer's levers, the trailer following round the ring, on the arcs of 80 m the
// circles its drawbar and its wheelbase give its axles, the turntable's angle and the trailer's
// heading behind the truck, and in the stop the overrun brake's torque from the push. And the
// chain of two trailers, TractorSemiDrawbarArc: the tractor Tractor2Axle, the semitrailer and
// behind it the empty drawbar trailer through the first corner.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806; // the vehicle's gravity [m/s^2]
constexpr double Pi = 3.14159265358979323846;

// Truck6x4: the rear tandem's axles at x = 2.95 and 1.60 m, the pin coupling at -0.20 m.
constexpr double TandemCentre = (2.95 + 1.60) / 2, TruckHitch = -0.20;
// DrawbarTrailer2Axle: the eye 3.20 m ahead of the turntable's axis (1.00 m to the drawbar's
// hinge, 2.20 m on to the eye), the front axle on that axis, the rear axle 4.50 m behind it.
constexpr double DrawbarLength = 1.00 + 2.20, WheelBase = 6.30 - 1.80;

const ExampleRun &ringRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-truckdrawbar", "TruckDrawbarRing");
    return r;
}
using TruckDrawbarRun = CleanExampleRunFixture<ringRun, 460000>;

// The truck stops hard from this time on (the test run's second maneuver) [s].
constexpr double StopStart = 460;

double wrapped(double a)
{
    while (a > Pi) a -= 2 * Pi;
    while (a < -Pi) a += 2 * Pi;
    return a;
}

// The centre, by least squares, of the circle through the points (x, y) [m].
void circleCentre(const std::vector<double> &x, const std::vector<double> &y, double c[2])
{
    // x^2 + y^2 = 2 a x + 2 b y + e, linear in a, b, e: the normal equations.
    double M[3][4] = {};
    for (size_t i = 0; i < x.size(); i++) {
        const double r[3] = {2 * x[i], 2 * y[i], 1}, rhs = x[i] * x[i] + y[i] * y[i];
        for (int p = 0; p < 3; p++) {
            for (int q = 0; q < 3; q++) M[p][q] += r[p] * r[q];
            M[p][3] += r[p] * rhs;
        }
    }
    for (int p = 0; p < 3; p++)
        for (int q = p + 1; q < 3; q++) {
            const double f = M[q][p] / M[p][p];
            for (int j = p; j < 4; j++) M[q][j] -= f * M[p][j];
        }
    double sol[3];
    for (int p = 2; p >= 0; p--) {
        double v = M[p][3];
        for (int q = p + 1; q < 3; q++) v -= M[p][q] * sol[q];
        sol[p] = v / M[p][p];
    }
    c[0] = sol[0], c[1] = sol[1];
}

// The trailer starts on the loads of its levers: body and load (13800 kg at 0.4111 of the
// wheelbase ahead of the rear axle), the turntable (450 kg) and half the drawbar (60 kg) on the
// front axle, the other half of the drawbar on the eye, each axle's 1040 kg unsprung.
TEST_F(TruckDrawbarRun, StartsOnTheLoadsOfItsLevers)
{
    auto axle = [&](const char *l, const char *r) {
        double s = 0;
        for (const char *w : {l, r})
            s += col(std::string("Tr.Fz") + w)[0] + col(std::string("Tr.FzTwin") + w)[0];
        return s;
    };
    const double share = (3.65 - 1.80) / WheelBase;
    const double front = (share * 13800 + 450 + 60 + 1040) * G;
    const double rear = ((1 - share) * 13800 + 1040) * G;
    EXPECT_NEAR(axle("FL", "FR"), front, 0.01 * front);
    EXPECT_NEAR(axle("RL", "RR"), rear, 0.01 * rear);
    // The drawbar's other half on the eye: the truck carries it (the hitch pushes the trailer
    // up by its weight).
    EXPECT_NEAR(col("Tr.Hitch.Frc2Tr.z")[0], 60 * G, 0.05 * 60 * G);
    EXPECT_NEAR(col("Tr.Pvt.rz")[0], 0.0, 1e-3) << "the trailer starts straight behind the truck";
}

// Once round the ring and through its first corner again, up to the stop on the straight
// after it, the trailer turns as far as the truck, more than a whole turn, never more than its
// geometry's 0.13 rad behind it, its eye held on the truck's pin within a few millimetres.
TEST_F(TruckDrawbarRun, FollowsRoundTheRing)
{
    const auto &yaw = col("Vhcl.Yaw"), &tyaw = col("Tr.Yaw"), &t = time();
    const auto &dx = col("Tr.Hitch.dt_0.x"), &dy = col("Tr.Hitch.dt_0.y");
    double turned = 0, trTurned = 0, behind = 0, slack = 0;
    for (size_t k = 1; k < yaw.size() && t[k] < StopStart; k++) {
        turned += wrapped(yaw[k] - yaw[k - 1]);
        trTurned += wrapped(tyaw[k] - tyaw[k - 1]);
        behind = std::max(behind, std::fabs(wrapped(tyaw[k] - yaw[k])));
        slack = std::max(slack, std::hypot(dx[k], dy[k]));
    }
    EXPECT_GT(col("Vhcl.Distance").back(), 1072.0) << "once round";
    EXPECT_GT(std::fabs(turned), 2 * Pi) << "the truck turns once round and on";
    EXPECT_NEAR(trTurned, turned, 1e-2) << "the trailer turns with it";
    EXPECT_LT(behind, 0.13);
    EXPECT_LT(slack, 0.005);
}

// On the arcs of 80 m, driven slowly enough that the tires need little slip, the trailer runs
// on the circles its geometry gives: the truck's rear tandem on radius R, the pin c = 2.475 m
// behind it on Rh = sqrt(R^2 + c^2); the drawbar of l = 3.20 m points the front axle's velocity
// at the pin, so the front axle runs on Rf = sqrt(Rh^2 - l^2); the rear axle's velocity points at
// the front axle L = 4.50 m ahead, so it runs on Rr = sqrt(Rf^2 - L^2). The turntable turns
// asin(L / Rf) against the body, and the body's heading lies atan(c / R) + asin(l / Rh) +
// asin(L / Rf) behind the truck's.
TEST_F(TruckDrawbarRun, OnTheArcsTheAxlesRunOnTheCirclesOfDrawbarAndWheelbase)
{
    constexpr double c = TandemCentre - TruckHitch, l = DrawbarLength, L = WheelBase;
    const auto &yawRate = col("Car.YawRate"), &v = col("Vhcl.v"), &t = time();
    const auto &yaw = col("Vhcl.Yaw"), &tyaw = col("Tr.Yaw"), &rz = col("Tr.Pvt.rz");
    // Each arc's cycles: the truck's turn steady (its yaw rate that of a radius of 90 m or less,
    // within 1 % of 5 s before) for at least 15 s, each arc fitted alone.
    std::vector<std::vector<size_t>> arcs(1);
    for (size_t k = 5000; k < t.size(); k++) {
        const double rate = std::fabs(yawRate[k]) / v[k];
        const bool steady = rate > 1.0 / 90 &&
                            std::fabs(yawRate[k] - yawRate[k - 5000]) < 0.01 * std::fabs(yawRate[k]);
        if (steady)
            arcs.back().push_back(k);
        else if (!arcs.back().empty())
            arcs.emplace_back();
    }
    if (arcs.back().empty()) arcs.pop_back();
    std::vector<std::vector<size_t>> steadyArcs;
    for (const auto &a : arcs)
        if (a.size() > 15000) steadyArcs.push_back(a);
    ASSERT_GE(steadyArcs.size(), 4u) << "the ring's four corners";
    auto mid = [&](const char *a, const char *b, const char *ax, size_t k) {
        return 0.5 * (col(std::string(a) + ".P.t_0." + ax)[k] + col(std::string(b) + ".P.t_0." + ax)[k]);
    };
    for (size_t n = 0; n < steadyArcs.size(); n++) {
        SCOPED_TRACE("arc " + std::to_string(n));
        const auto &arc = steadyArcs[n];
        std::vector<double> tx, ty, fx, fy, rx, ry;
        for (size_t k : arc) {
            tx.push_back(0.5 * (mid("Car.CRL", "Car.CRR", "x", k) + mid("Car.CRL2", "Car.CRR2", "x", k)));
            ty.push_back(0.5 * (mid("Car.CRL", "Car.CRR", "y", k) + mid("Car.CRL2", "Car.CRR2", "y", k)));
            fx.push_back(mid("Tr.CFL", "Tr.CFR", "x", k));
            fy.push_back(mid("Tr.CFL", "Tr.CFR", "y", k));
            rx.push_back(mid("Tr.CRL", "Tr.CRR", "x", k));
            ry.push_back(mid("Tr.CRL", "Tr.CRR", "y", k));
        }
        double centre[2];
        circleCentre(tx, ty, centre);
        double R = 0, Rf = 0, Rr = 0, turn = 0, behind = 0;
        for (size_t i = 0; i < arc.size(); i++) {
            R += std::hypot(tx[i] - centre[0], ty[i] - centre[1]);
            Rf += std::hypot(fx[i] - centre[0], fy[i] - centre[1]);
            Rr += std::hypot(rx[i] - centre[0], ry[i] - centre[1]);
            turn += std::fabs(rz[arc[i]]);
            behind += std::fabs(wrapped(tyaw[arc[i]] - yaw[arc[i]]));
        }
        const double m = (double)arc.size();
        R /= m, Rf /= m, Rr /= m, turn /= m, behind /= m;
        EXPECT_NEAR(R, 81.75, 1.5) << "the lane's centre 1.75 m outside the reference line";
        const double Rh = std::sqrt(R * R + c * c);
        const double RfHand = std::sqrt(Rh * Rh - l * l), RrHand = std::sqrt(RfHand * RfHand - L * L);
        EXPECT_NEAR(Rf, RfHand, 0.03 * RfHand);
        EXPECT_NEAR(Rr, RrHand, 0.03 * RrHand);
        // The rear axle cuts inside the front one by what the wheelbase gives, the little slip
        // of the tires at 10 km/h aside; both inside the truck's tandem.
        EXPECT_NEAR(Rf - Rr, RfHand - RrHand, 0.1 * (RfHand - RrHand));
        EXPECT_LT(Rf, R);
        const double turnHand = std::asin(L / RfHand);
        EXPECT_NEAR(turn, turnHand, 0.03 * turnHand) << "the turntable's angle";
        const double behindHand = std::atan(c / R) + std::asin(l / Rh) + std::asin(L / RfHand);
        EXPECT_NEAR(behind, behindHand, 0.03 * behindHand) << "the trailer's heading";
    }
}

// In the hard stop the trailer pushes on its drawbar (the hitch's force on it along the
// drawbar's x negative): above Brake.Fmin = 1000 N the overrun brake aims at the torque
// (push - 1000 N) 8 R / 4 per wheel (Brake.Ratio 8, R the front tire's loaded radius, 0.478 m,
// four wheels), reached through the lag of 0.1 s (Brake.Delay) as the step integrates it
// implicitly; while the trailer pulls, or pushes less than Fmin, it brakes nothing.
TEST_F(TruckDrawbarRun, AHardStopBuildsOverrunTorqueFromThePush)
{
    constexpr double Fmin = 1000, Ratio = 8, R = 0.478, Delay = 0.1, Dt = 0.001;
    const auto &t = time(), &F = col("Tr.Hitch.Frc2Tr.x_1"), &T = col("Tr.Brake.Trq_WB_FL");
    const auto &tot = col("Tr.Brake.Trq_RR_tot"), &v = col("Vhcl.v");
    double hand = 0, peak = 0, maxErr = 0, maxPush = 0;
    size_t pulling = 0, braking = 0;
    for (size_t k = 0; k < t.size(); k++) {
        if (F[k] > -Fmin) {
            pulling++;
            EXPECT_EQ(T[k], 0.0) << "t " << t[k] << ": no push, no brake";
            hand = 0;
        } else {
            hand = ((-F[k] - Fmin) * Ratio * R / 4 * Dt + hand * Delay) / (Delay + Dt);
        }
        if (t[k] < StopStart) continue;
        braking += T[k] > 0;
        maxErr = std::max(maxErr, std::fabs(hand - T[k]));
        peak = std::max(peak, T[k]);
        maxPush = std::max(maxPush, -F[k]);
        EXPECT_EQ(tot[k], T[k]) << "every wheel brakes alike";
    }
    EXPECT_GT(pulling, t.size() / 2) << "the trailer pulls most of the way";
    EXPECT_LT(v.back(), 0.3) << "the truck has stopped";
    EXPECT_GT(maxPush, 20000.0) << "the trailer pushes hard";
    EXPECT_GT(peak, 10000.0) << "the overrun brake builds torque";
    EXPECT_GT(braking, 100u);
    EXPECT_LT(maxErr, 0.03 * peak) << "the torque is the lag of the push's target";
}

// ---- the drawbar trailer behind a semitrailer ----

const ExampleRun &chainRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-tractorsemidrawbar", "TractorSemiDrawbarArc");
    return r;
}
using ChainRun = CleanExampleRunFixture<chainRun, 59000>;

// The last trailer of the chain, empty (body 3800 kg at 0.4111 of the wheelbase ahead of the
// rear axle, turntable 450 kg, the drawbar's 120 kg shared by the front axle and the eye), starts
// on the loads of its levers although its eye is hitched higher than on the truck (the
// semitrailer's rear coupling at 1.15 m): its drawbar leans up to it. Its eye follows the
// coupling within millimetres; on the arc its turntable turns by the angle its wheelbase and
// the circle of its front axle give, asin(L / Rf), and its rear axle runs on sqrt(Rf^2 - L^2).
TEST_F(ChainRun, TheDrawbarTrailerFollowsTheSemitrailer)
{
    auto axle = [&](const char *l, const char *r) {
        double s = 0;
        for (const char *w : {l, r})
            s += col(std::string("Tr2.Fz") + w)[0] + col(std::string("Tr2.FzTwin") + w)[0];
        return s;
    };
    const double share = (3.65 - 1.80) / WheelBase;
    const double front = (share * 3800 + 450 + 60 + 1040) * G, rear = ((1 - share) * 3800 + 1040) * G;
    EXPECT_NEAR(axle("FL", "FR"), front, 0.01 * front);
    EXPECT_NEAR(axle("RL", "RR"), rear, 0.01 * rear);
    // The eye 0.25 m above its place on the truck: the drawbar's 2.2 m from its hinge and the
    // turntable's lean up to it.
    EXPECT_LT(col("Tr2.Drw.ry")[0], -0.05);
    const auto &dx = col("Tr2.Hitch.dt_0.x"), &dy = col("Tr2.Hitch.dt_0.y");
    double slack = 0;
    for (size_t k = 0; k < dx.size(); k++) slack = std::max(slack, std::hypot(dx[k], dy[k]));
    EXPECT_LT(slack, 0.005);

    // The arc: the tractor's turn steady for the last 15 s and more.
    const auto &yawRate = col("Car.YawRate"), &v = col("Vhcl.v"), &rz = col("Tr2.Pvt.rz");
    std::vector<size_t> arc;
    for (size_t k = 5000; k < v.size(); k++)
        if (yawRate[k] / v[k] > 1.0 / 90 && std::fabs(yawRate[k] - yawRate[k - 5000]) < 0.01 * yawRate[k])
            arc.push_back(k);
    ASSERT_GT(arc.size(), 15000u) << "cycles steadily on the arc";
    auto mid = [&](const char *a, const char *b, const char *ax, size_t k) {
        return 0.5 * (col(std::string(a) + ".P.t_0." + ax)[k] + col(std::string(b) + ".P.t_0." + ax)[k]);
    };
    std::vector<double> fx, fy, rx, ry;
    for (size_t k : arc) {
        fx.push_back(mid("Tr2.CFL", "Tr2.CFR", "x", k));
        fy.push_back(mid("Tr2.CFL", "Tr2.CFR", "y", k));
        rx.push_back(mid("Tr2.CRL", "Tr2.CRR", "x", k));
        ry.push_back(mid("Tr2.CRL", "Tr2.CRR", "y", k));
    }
    double centre[2];
    circleCentre(fx, fy, centre);
    double Rf = 0, Rr = 0, turn = 0;
    for (size_t i = 0; i < arc.size(); i++) {
        Rf += std::hypot(fx[i] - centre[0], fy[i] - centre[1]);
        Rr += std::hypot(rx[i] - centre[0], ry[i] - centre[1]);
        turn += rz[arc[i]];
    }
    const double m = (double)arc.size();
    Rf /= m, Rr /= m, turn /= m;
    EXPECT_NEAR(Rf, 81.75, 1.5) << "in the lane round the arc";
    const double RrHand = std::sqrt(Rf * Rf - WheelBase * WheelBase);
    EXPECT_NEAR(Rr, RrHand, 0.03 * RrHand);
    EXPECT_NEAR(Rf - Rr, Rf - RrHand, 0.1 * (Rf - RrHand));
    const double turnHand = std::asin(WheelBase / Rf);
    EXPECT_NEAR(turn, turnHand, 0.03 * turnHand);
}

} // namespace
