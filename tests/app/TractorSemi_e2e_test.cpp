// The example tractor Tractor2Axle with its semitrailers run by the program, every cycle stored:
// TractorSemiRing (the two-axle semitrailer, 14 t of pallets, round Ring at 30 km/h) and
// TractorSemi1AxleArc (the one-axle semitrailer at 10 km/h through the first corner). The
// figures are worked out by hand from the data sets: the start on the loads of the levers and
// without a jump, the hitch spring on the straights, the power at the hitch, the pair's
// geometry on the arc of 80 m.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Dt = 0.001; // cycle time [s]
constexpr double G = 9.806;  // the vehicle's gravity [m/s^2]
constexpr double Pi = 3.14159265358979323846;

// A body of a data set: its mass and the x of its centre of mass in the set's frame.
struct Item {
    double mass; // [kg]
    double x;    // [m]
};

double massOf(const std::vector<Item> &items)
{
    double m = 0;
    for (const Item &i : items) m += i.mass;
    return m;
}
double xOf(const std::vector<Item> &items)
{
    double mx = 0;
    for (const Item &i : items) mx += i.mass * i.x;
    return mx / massOf(items);
}

// Tractor2Axle: frame, cab (kind "Rigid", on the frame), front wheel carriers with their
// wheels, rear carriers with their twin wheels; front axle x = 4.70 m, rear 1.00 m, the fifth
// wheel 1.50 m.
constexpr double TractorFront = 4.70, TractorRear = 1.00, FifthWheel = 1.50;
const std::vector<Item> Tractor = {{4440, 3.00}, {1300, 5.20}, {2 * (200 + 110), TractorFront},
                                   {2 * (350 + 2 * 110), TractorRear}};

// A semitrailer by its data set and its test run's load: the items, its kingpin x and its
// axles' x (the axles carry alike).
struct Semi {
    std::vector<Item> items;
    double kingpin;          // [m]
    std::vector<double> axle; // [m]
    double axleCentre() const
    {
        double s = 0;
        for (double a : axle) s += a;
        return s / axle.size();
    }
    // Its weight on the kingpin by the lever about the axles' centre [N].
    double kingpinLoad() const
    {
        const double xA = axleCentre();
        return massOf(items) * G * (xOf(items) - xA) / (kingpin - xA);
    }
    double axleLoad() const { return (massOf(items) * G - kingpinLoad()) / axle.size(); }
};
// SemiTrailer2Axle with TractorSemiRing's 14000 kg: box, landing legs (a trim load), the load,
// four carriers with twin wheels.
const Semi Semi2 = {{{4420, 6.80}, {250, 10.60}, {14000, 6.80}, {4 * (300 + 2 * 110), (5.00 + 3.69) / 2}},
                    12.00,
                    {5.00, 3.69}};
// SemiTrailer1Axle with TractorSemi1AxleArc's 7000 kg.
const Semi Semi1 = {{{2900, 5.00}, {200, 7.00}, {7000, 4.60}, {2 * (300 + 2 * 110), 1.90}}, 8.40, {1.90}};

// The tractor's axle loads with a kingpin load K on its fifth wheel [N].
struct AxleLoads {
    double front, rear;
};
AxleLoads tractorLoads(double K)
{
    const double m = massOf(Tractor), x = xOf(Tractor), l = TractorFront - TractorRear;
    const double front = m * G * (x - TractorRear) / l + K * (FifthWheel - TractorRear) / l;
    return {front, m * G + K - front};
}

// The hitch's spring by the set-up's rule, which SemiTrailer2Axle writes out (Hitch.c 1.868e7
// N/m): 4 pi times the reduced mass of the box with its trim load and load and of the tractor,
// over the hitch's 60 ms squared [N/m].
double hitchC()
{
    const double box = 4420 + 250 + 14000, tractor = massOf(Tractor);
    return 4 * Pi * box * tractor / (box + tractor) / (0.060 * 0.060);
}

double wrapped(double a)
{
    while (a > Pi) a -= 2 * Pi;
    while (a < -Pi) a += 2 * Pi;
    return a;
}

// ---- the two-axle semitrailer round the ring ----

const ExampleRun &ringRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-tractorsemi", "TractorSemiRing");
    return r;
}
using TractorSemiRingRun = CleanExampleRunFixture<ringRun, 160000>;

// The sum of a trailer axle's loads (two slots, a twin tire each) at cycle k.
double semiAxleLoad(const ErgResult &res, const char *l, const char *r, size_t k)
{
    double s = 0;
    for (const char *w : {l, r})
        s += res[std::string("Tr.Fz") + w][k] + res[std::string("Tr.FzTwin") + w][k];
    return s;
}

const ExampleRun &arcRun();

// Both pairs start settled on the loads of their levers: each semitrailer axle with its share,
// the kingpin's load on the fifth wheel, which raises the tractor's axles by its lever, the
// pair's weight on all its tires.
TEST(TractorSemiStart, BothPairsStartOnTheLoadsOfTheirLevers)
{
    const struct {
        const char *run;
        const ExampleRun &(*result)();
        const Semi &semi;
        std::vector<std::pair<const char *, const char *>> axles; // the semitrailer's slots
    } cases[] = {{"TractorSemiRing", ringRun, Semi2, {{"FL", "FR"}, {"RL", "RR"}}},
                 {"TractorSemi1AxleArc", arcRun, Semi1, {{"FL", "FR"}}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run);
        const ExampleRun &r = c.result();
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
        const ErgResult &res = r.result;
        ASSERT_FALSE(res["Time"].empty());
        const double K = c.semi.kingpinLoad(), A = c.semi.axleLoad();
        const AxleLoads t = tractorLoads(K);
        const double front = res["Vhcl.FL.Fz"][0] + res["Vhcl.FR.Fz"][0];
        const double rear = res["Vhcl.RL.Fz"][0] + res["Vhcl.RR.Fz"][0] + res["Vhcl.RL.FzTwin"][0] +
                            res["Vhcl.RR.FzTwin"][0];
        EXPECT_NEAR(front, t.front, 5e-3 * t.front) << "the front axle takes its share of the kingpin";
        EXPECT_NEAR(rear, t.rear, 5e-3 * t.rear);
        double sum = front + rear;
        for (const auto &[l, rt] : c.axles) {
            const double a = semiAxleLoad(res, l, rt, 0);
            EXPECT_NEAR(a, A, 5e-3 * A) << l;
            sum += a;
        }
        const double W = (massOf(Tractor) + massOf(c.semi.items)) * G;
        EXPECT_NEAR(sum, W, 1e-3 * W) << "the pair's weight on its tires";
        // The kingpin's load is the hitch's vertical force on the semitrailer, upwards.
        EXPECT_NEAR(res["Tr.Hitch.Frc2Tr.z"][0], K, 5e-3 * K);
    }
}

// SemiTrailer1Axle's springs without their free length ('SuspF.Spring.l0' taken out): the start
// finds it for the trailer's design configuration, its carriers at their design heights under
// the trailer as its data set builds it (body and trim loads; the test run's load goes on
// afterwards, against the springs so found), prints it at verbosity 4 and starts the pair where
// the same trailer given that free length starts it. By hand each spring carries its wheel's
// share of the sprung weight less the kingpin's lever share, F, at its installed 0.35 m (travel
// 0, motion ratio 1): l0 = 0.35 m + F / 300000 N/m. With TractorSemi1AxleArc's 7 t in the data
// set as a trim load (the test run's load taken away) that is the 0.44238 m the data set derives
// and gives; with the 7 t as the test run's load it is the empty trailer's. The hand figure
// leaves out the 3 mm the kingpin sinks into the hitch spring, which pitches the body and moves
// its centre of mass, 1.5 to 2 m up, by a millimetre against the axle: 4 N, 1.5e-5 m of l0.
TEST(TractorSemiStart, ASpringWithoutItsFreeLengthIsFoundForTheDesignConfiguration)
{
    const std::string trailer = "Data/Trailer/SemiTrailer1Axle", testRun = "Data/TestRun/TractorSemi1AxleArc";
    const std::string given = "SuspF.Spring.l0 = 0.44238";
    const std::string load = "TrailerLoad.0.mass = 7000\nTrailerLoad.0.pos = 4.60 0.0 2.05\n"
                             "TrailerLoad.0.I = 4853 38827 40693\n";
    const std::string trim = "TrimLoad.0.I = 30 15 30\n";
    for (const bool loadInTrailer : {true, false}) {
        SCOPED_TRACE(loadInTrailer ? "the 7 t the trailer's own" : "the 7 t the test run's");
        std::vector<Item> sprung = {{2900, 5.00}, {200, 7.00}};
        if (loadInTrailer) sprung.push_back({7000, 4.60});
        const double W = massOf(sprung) * G, K = W * (xOf(sprung) - 1.90) / (8.40 - 1.90);
        const double hand = 0.35 + (W - K) / 2 / 300000;
        if (loadInTrailer) {
            EXPECT_NEAR(hand, 0.44238, 5e-6) << "the data set's own figure";
        }
        // The trailer without its free length, then the one given the free length found.
        auto run = [&](const std::string &l0Line) {
            return runExampleEveryCycle(
                "vtx-semispring", "TractorSemi1AxleArc",
                [&](const std::filesystem::path &project) {
                    return replaceInProjectFile(trailer, given, l0Line)(project) &&
                           (!loadInTrailer ||
                            (replaceInProjectFile(testRun, load, "")(project) &&
                             replaceInProjectFile(trailer, trim,
                                                  trim + "TrimLoad.1.mass = 7000\nTrimLoad.1.pos = 4.60 0.0 2.05\n"
                                                         "TrimLoad.1.I = 4853 38827 40693\n")(project)));
                },
                {"-v4", "-tstop", "0.01"});
        };
        const ExampleRun found = run("");
        ASSERT_TRUE(WIFEXITED(found.status) && WEXITSTATUS(found.status) == 0) << found.log.substr(0, 4000);
        // The spring's force in the design configuration at its installed length, as the state
        // after the design configuration's solve prints it: the free length found.
        const size_t design = found.log.find("After PrepModel - hitch in design config");
        const size_t spring = found.log.find("Spring     :", design);
        ASSERT_NE(spring, std::string::npos);
        double F[2] = {0, 0}, l[2] = {0, 0};
        ASSERT_EQ(std::sscanf(found.log.c_str() + spring, "Spring     : %lf N %lf N", &F[0], &F[1]), 2);
        const size_t length = found.log.find("l   :", spring);
        ASSERT_EQ(std::sscanf(found.log.c_str() + length, "l   : %lf m %lf m", &l[0], &l[1]), 2);
        // Each wheel's own, left and right alike within a tenth of a micrometre; the axle's one
        // key is given their mean.
        const double l0 = 0.35 + (F[0] + F[1]) / 2 / 300000;
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(l[k], 0.35) << "the carrier at its design height";
            EXPECT_NEAR(F[k] / 300000, F[0] / 300000, 1e-7) << "left and right alike";
        }
        EXPECT_NEAR(l0, hand, 3e-5);
        char printed[64];
        std::snprintf(printed, sizeof printed, "Trailer-SuspF-SpringParam: %8.4f\n", l0);
        size_t n = 0;
        for (size_t at = 0; (at = found.log.find(printed, at)) != std::string::npos; at++) n++;
        EXPECT_EQ(n, 2u) << printed << " once for each wheel";

        char l0Line[64];
        std::snprintf(l0Line, sizeof l0Line, "SuspF.Spring.l0 = %.10f", l0);
        const ExampleRun with = run(l0Line);
        ASSERT_TRUE(WIFEXITED(with.status) && WEXITSTATUS(with.status) == 0) << with.log.substr(0, 4000);
        ASSERT_FALSE(found.result["Tr.Fr1.tz"].empty());
        ASSERT_FALSE(with.result["Tr.Fr1.tz"].empty());
        EXPECT_NEAR(found.result["Tr.Fr1.tz"][0], with.result["Tr.Fr1.tz"][0], 1e-6);
        EXPECT_NEAR(found.result["Tr.Pitch"][0], with.result["Tr.Pitch"][0], 1e-7);
    }
}

// Started at 30 km/h on the straight, settled: in the first 0.5 s neither unit moves sideways,
// the semitrailer does not heave, its wheel loads and the hitch's load stay what the start gave
// them (no step from cycle to cycle), and both run at the start speed: the speed control starts
// from the pedal that drives the pair's road load in 8th gear, so neither slows (from no gas,
// the engine dragging, the pair slowed at some 0.15 m/s^2).
TEST_F(TractorSemiRingRun, StartsAt30KmhWithoutAJump)
{
    const auto &v = col("Vhcl.v"), &vt = col("Tr.v"), &Fz = col("Tr.Hitch.Frc2Tr.z");
    ASSERT_NEAR(v[0], 30 / 3.6, 1e-3);
    ASSERT_NEAR(vt[0], 30 / 3.6, 1e-3);
    for (const char *name : {"Car.ay", "Tr.ay", "Tr.az"}) {
        const auto &a = col(name);
        double worst = 0;
        for (size_t k = 0; k < 500; k++) worst = std::max(worst, std::fabs(a[k]));
        EXPECT_LT(worst, 0.05) << name;
    }
    const double K = Semi2.kingpinLoad(), A = Semi2.axleLoad();
    for (size_t k = 1; k < 500; k++) {
        ASSERT_NEAR(v[k], 30 / 3.6, 0.01) << "t " << k * Dt;
        ASSERT_NEAR(vt[k], v[k], 0.01) << "the semitrailer with its tractor, t " << k * Dt;
        ASSERT_NEAR(Fz[k], Fz[k - 1], 1e-3 * K) << "no step in the hitch's load, t " << k * Dt;
        ASSERT_NEAR(Fz[k], K, 0.01 * K) << "t " << k * Dt;
        for (const auto &[l, r] : {std::pair{"FL", "FR"}, std::pair{"RL", "RR"}})
            ASSERT_NEAR(semiAxleLoad(*res, l, r, k), A, 0.01 * A) << l << ", t " << k * Dt;
    }
}

// The straights of the ring, each from 2 s after the last turn of either unit (yaw rates below
// 1e-4 rad/s) to the next: [first, last] cycle.
std::vector<std::pair<size_t, size_t>> straights(const std::vector<double> &yawRate,
                                                 const std::vector<double> &trYawRate)
{
    std::vector<std::pair<size_t, size_t>> out;
    bool in = false;
    for (size_t k = 5000; k < yawRate.size(); k++) {
        bool straight = true;
        for (size_t j = k - 2000; j <= k && straight; j += 100)
            straight = std::fabs(yawRate[j]) < 1e-4 && std::fabs(trYawRate[j]) < 1e-4;
        if (straight && !in) out.push_back({k, k});
        if (straight) out.back().second = k;
        in = straight;
    }
    return out;
}

// On each straight, the pair running steadily, the hitch's force on the semitrailer is in the
// mean its spring's stiffness times the gap between the two hitch points (the damper's share
// averages out with the relative speed): the pull along the semitrailer's heading and the
// kingpin's load. The power the hitch passes is in the mean what the semitrailer takes: what
// its tires and its drag take at its speed, what lifts it on the ring's grades, what speeds it
// up (its mass 20750 kg).
TEST_F(TractorSemiRingRun, OnTheStraightsTheHitchIsItsSpringAndPassesThePowerTheSemitrailerTakes)
{
    const auto &yaw = col("Tr.Yaw"), &vt = col("Tr.v"), &ax = col("Tr.ax"), &vz = col("Tr.Con.vz");
    const auto &pwr = col("PwrD.Hitch.Total"), &aero = col("Tr.Aero.Frc_1.x"), &t = time();
    const double M = massOf(Semi2.items), HitchC = hitchC();
    ASSERT_NEAR(HitchC, 1.868e7, 1e-3 * HitchC) << "the file's figure";
    const auto segments = straights(col("Car.YawRate"), col("Tr.YawVel"));
    ASSERT_GE(segments.size(), 4u) << "the ring's four straights";
    size_t cycles = 0;
    for (const auto &[a, b] : segments) {
        double pull = 0, pullGap = 0, load = 0, loadGap = 0, passed = 0, taken = 0;
        for (size_t k = a; k <= b; k++) {
            const double e[2] = {std::cos(yaw[k]), std::sin(yaw[k])};
            pull += col("Tr.Hitch.Frc2Tr.x")[k] * e[0] + col("Tr.Hitch.Frc2Tr.y")[k] * e[1];
            pullGap += HitchC * (col("Tr.Hitch.dt_0.x")[k] * e[0] + col("Tr.Hitch.dt_0.y")[k] * e[1]);
            load += col("Tr.Hitch.Frc2Tr.z")[k];
            loadGap += HitchC * col("Tr.Hitch.dt_0.z")[k];
            double tires = 0;
            for (const char *w : {"FL", "FR", "RL", "RR"})
                tires += col(std::string("Tr.Fx") + w)[k] + col(std::string("Tr.FxTwin") + w)[k];
            passed += pwr[k];
            taken += -(tires + aero[k]) * vt[k] + M * G * vz[k] + M * ax[k] * vt[k];
        }
        const std::string at = "the straight from t " + std::to_string(t[a]);
        EXPECT_GT(std::fabs(pull) / (b - a + 1), 500) << at << ": it pulls (or, downhill, pushes)";
        EXPECT_NEAR(pull, pullGap, 0.01 * std::fabs(pull)) << at;
        EXPECT_NEAR(load, loadGap, 0.01 * load) << at;
        EXPECT_NEAR(passed, taken, 0.02 * std::fabs(passed)) << at;
        cycles += b - a + 1;
    }
    EXPECT_GT(cycles, 40000u) << "cycles on the straights";
}

// Round the ring: the road sensor's point between the tractor's front wheels within 0.45 m of
// its lane's centre, the semitrailer's heading following the tractor's, once round and over
// the crossing again.
TEST_F(TractorSemiRingRun, DrivesRoundTheRingWithItsSemitrailerBehind)
{
    const auto &dev = col("Car.Road.Route.DevDist"), &s = col("Car.Road.sRoad");
    const auto &yaw = col("Vhcl.Yaw"), &tyaw = col("Tr.Yaw");
    double worst = 0, turned = 0, trTurned = 0, articulation = 0;
    size_t laps = 0;
    for (size_t k = 1; k < dev.size(); k++) {
        worst = std::max(worst, std::fabs(dev[k] + 1.75));
        if (s[k] < s[k - 1] - 1000) laps++;
        turned += wrapped(yaw[k] - yaw[k - 1]);
        trTurned += wrapped(tyaw[k] - tyaw[k - 1]);
        articulation = std::max(articulation, std::fabs(wrapped(tyaw[k] - yaw[k])));
    }
    EXPECT_LT(worst, 0.45);
    EXPECT_EQ(laps, 1u) << "once round, over the crossing again";
    EXPECT_NEAR(turned, 2 * Pi, 0.01) << "the four corners of a lap";
    EXPECT_NEAR(trTurned, turned, 1e-3) << "the semitrailer turns with its tractor";
    // In the corners of 80 m the semitrailer swings 5 deg behind the tractor (its geometry
    // there, see the arc below: asin(7.655 / 81.75) - atan(0.5 / 81.75)).
    EXPECT_NEAR(articulation, std::asin(7.655 / 81.75) - std::atan(0.5 / 81.75), 0.005);
}

// ---- the one-axle semitrailer through the first corner ----

const ExampleRun &arcRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-tractorsemiarc", "TractorSemi1AxleArc");
    return r;
}
using TractorSemiArcRun = CleanExampleRunFixture<arcRun, 50000>;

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

// On the arc of 80 m, driven slowly enough that the tires need no slip, the semitrailer's axle
// runs on the circle its geometry gives: the tractor's rear axle on radius R, the fifth wheel
// c = 0.50 m ahead of it on sqrt(R^2 + c^2), the kingpin l = 6.50 m ahead of the axle, which
// the axle's velocity points at: the axle's radius sqrt(R^2 + c^2 - l^2) and the articulation
// asin(l / sqrt(R^2 + c^2)) - atan(c / R), the semitrailer turned less than the tractor.
TEST_F(TractorSemiArcRun, OnTheArcTheAxleRunsOnTheCircleOfItsGeometry)
{
    constexpr double c = FifthWheel - TractorRear, l = 8.40 - 1.90;
    const auto &yawRate = col("Car.YawRate"), &v = col("Vhcl.v"), &t = time();
    const auto &yaw = col("Vhcl.Yaw"), &tyaw = col("Tr.Yaw");
    // The arc's cycles: the tractor's turn steady (its yaw rate that of the radius of 80 m and
    // more, within 1 % of the last 5 s) for at least 20 s.
    std::vector<size_t> arc;
    for (size_t k = 5000; k < t.size(); k++) {
        const double rate = yawRate[k] / v[k];
        if (rate < 1.0 / 90 || std::fabs(yawRate[k] - yawRate[k - 5000]) > 0.01 * yawRate[k]) continue;
        arc.push_back(k);
    }
    ASSERT_GT(arc.size(), 20000u) << "cycles steadily on the arc";
    std::vector<double> rx, ry, ax, ay;
    for (size_t k : arc) {
        rx.push_back(0.5 * (col("Car.CRL.P.t_0.x")[k] + col("Car.CRR.P.t_0.x")[k]));
        ry.push_back(0.5 * (col("Car.CRL.P.t_0.y")[k] + col("Car.CRR.P.t_0.y")[k]));
        ax.push_back(0.5 * (col("Tr.CFL.P.t_0.x")[k] + col("Tr.CFR.P.t_0.x")[k]));
        ay.push_back(0.5 * (col("Tr.CFL.P.t_0.y")[k] + col("Tr.CFR.P.t_0.y")[k]));
    }
    double centre[2];
    circleCentre(rx, ry, centre);
    double R = 0, Ra = 0, alpha = 0;
    for (size_t i = 0; i < arc.size(); i++) {
        R += std::hypot(rx[i] - centre[0], ry[i] - centre[1]);
        Ra += std::hypot(ax[i] - centre[0], ay[i] - centre[1]);
        alpha += wrapped(tyaw[arc[i]] - yaw[arc[i]]);
    }
    R /= arc.size(), Ra /= arc.size(), alpha /= arc.size();
    EXPECT_NEAR(R, 81.75, 1.0) << "the lane's centre 1.75 m outside the reference line of 80 m";
    const double hitchR = std::sqrt(R * R + c * c);
    const double alphaHand = std::asin(l / hitchR) - std::atan(c / R);
    EXPECT_NEAR(-alpha, alphaHand, 0.03 * alphaHand) << "the semitrailer's heading behind the tractor's";
    const double RaHand = std::sqrt(R * R + c * c - l * l);
    EXPECT_NEAR(Ra, RaHand, 0.03 * RaHand);
    // The axle cuts the corner inside the tractor's rear axle by what the geometry gives, the
    // little slip of the tires at 10 km/h aside.
    EXPECT_NEAR(R - Ra, R - RaHand, 0.1 * (R - RaHand));
}

} // namespace
