// The standard handling tests of the example project end to end: the program runs the test runs
// ISO4138_Circle, CircleGripLimit (the circle on to the grip limit, whose one warning is the
// driver's report there), ISO7401_Step, ISO3888_LaneChange (a designed path), ISO3888_Driver (the
// driver model steered by the cones alone) and SineWithDwell with every cycle stored (each ends
// cleanly: no error, no warning), and the figures measured from each run are checked
// against the figures its description states (within 2 %), read from the description's text,
// and against the physics where a closed form holds: ay = v^2/R on the circle, the step's steady
// yaw rate against the single-track model with the circle's secant (delta - l/R)/ay, the cones of
// the lane change against the car's outline, the steering of the sine with dwell against its
// definition.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleDescription_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path ProjectData = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
constexpr double Dt = 0.001;          // cycle time [s]
constexpr double Pi = 3.14159265358979323846;
constexpr double G = 9.80665;         // [m/s^2]
constexpr double Deg = 0.017453292;   // the maneuver layer's factor from degrees to rad
// MidSizeCar: wheel base (front axle at x = 3.80 m, rear at 1.05 m) and steering ratio (a rack
// travel of 1 m turns the steering wheel by 114.2 rad and the front wheels by 7.61 rad)
constexpr double WheelBase = 2.75;
constexpr double SteerRatio = 114.2 / 7.61;

// ---- the description of a test run ----

std::string description(const char *testRun)
{
    return exampleDescription(testRun);
}

// ---- helpers over the stored columns ----

// The column's value at time t, linear between the cycles (t from the cycle index: Time adds up
// rounding over the run).
double at(const std::vector<double> &c, double t)
{
    const size_t k = std::min(c.size() - 2, (size_t)std::floor(t / Dt + 1e-9));
    const double w = t / Dt - (double)k;
    return c[k] + w * (c[k + 1] - c[k]);
}

// The first time after `from` at which the column rises through `level`, linear between the
// cycles; -1 when it never does.
double risesThrough(const std::vector<double> &c, double level, double from = 0)
{
    for (size_t k = std::max<size_t>(1, (size_t)(from / Dt)); k < c.size(); k++)
        if (c[k - 1] < level && c[k] >= level)
            return ((double)k - 1 + (level - c[k - 1]) / (c[k] - c[k - 1])) * Dt;
    return -1;
}

double meanFrom(const std::vector<double> &c, double from)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = (size_t)std::lround(from / Dt); k < c.size(); k++, n++) sum += c[k];
    return n ? sum / (double)n : NAN;
}

// ---- ISO4138_Circle ----

const ExampleRun &circleRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-circle", "ISO4138_Circle");
    return r;
}
using CircleRun = CleanExampleRunFixture<circleRun, 119000, true>;

// The right lane's centre of the road Circle: its reference line of 98.25 m radius round the
// origin, the lane 3.5 m wide outside it.
constexpr double CircleRadius = 98.25 + 3.5 / 2;
constexpr double CircleSettled = 10; // the driver has settled onto the circle [s]

// The circle's state where the lateral acceleration first reaches ay: the secant
// K = (delta - l/R)/ay [rad s^2/m], delta the front-wheel angle, R the centre of mass's radius.
struct CirclePoint {
    double K, steerAng, v; // [rad s^2/m], steering wheel [rad], [m/s]
};
CirclePoint circleAt(const ErgResult &res, double ay)
{
    const double t = risesThrough(res["Car.alHori"], ay, CircleSettled);
    EXPECT_GT(t, CircleSettled) << "the circle never reaches " << ay << " m/s^2";
    if (t < 0) return {NAN, NAN, NAN};
    const double R = std::hypot(at(res["Car.Con.tx"], t), at(res["Car.Con.ty"], t));
    const double steer = at(res["Vhcl.Steer.Ang"], t);
    return {(steer / SteerRatio - WheelBase / R) / ay, steer, at(res["Car.v"], t)};
}

// On the circle the lateral acceleration is the centripetal one of the circle, every cycle.
TEST_F(CircleRun, LateralAccelerationIsVSquaredOverTheRadius)
{
    const auto &t = time();
    const auto &ay = col("Car.alHori"), &v = col("Car.v");
    const auto &x = col("Car.Con.tx"), &y = col("Car.Con.ty");
    double worst = 0, rMin = 1e9, rMax = 0;
    for (size_t k = 0; k < t.size(); k++) {
        if (k * Dt < CircleSettled) continue;
        const double centripetal = v[k] * v[k] / CircleRadius;
        ASSERT_NEAR(ay[k], centripetal, 0.01 * centripetal) << "t " << t[k];
        worst = std::max(worst, std::fabs(ay[k] / centripetal - 1));
        const double r = std::hypot(x[k], y[k]);
        rMin = std::min(rMin, r), rMax = std::max(rMax, r);
    }
    const std::string d = description("ISO4138_Circle");
    EXPECT_FIGURE(100 * worst, d, "throughout (within # %");
    EXPECT_FIGURE(rMin, d, "runs between # m and");
    EXPECT_FIGURE(rMax, d, "between ~ m and # m from the centre");
    EXPECT_FIGURE(v.back() * 3.6, d, "up to # km/h and");
    EXPECT_FIGURE(ay.back(), d, "km/h and # m/s^2 of lateral acceleration at 120 s");
}

// The understeer gradient of ISO 4138 at ay: the slope d(delta - l/R)/d(ay) [rad s^2/m] of a
// least-squares line through every settled cycle within 0.25 m/s^2 of ay (the speed rises so
// slowly that each is a steady state).
double gradientAt(const ErgResult &res, double ay)
{
    const auto &a = res["Car.alHori"], &steer = res["Vhcl.Steer.Ang"];
    const auto &x = res["Car.Con.tx"], &y = res["Car.Con.ty"];
    double n = 0, sa = 0, sd = 0, saa = 0, sad = 0;
    for (size_t k = (size_t)(CircleSettled / Dt); k < a.size(); k++) {
        if (std::fabs(a[k] - ay) > 0.25) continue;
        const double d = steer[k] / SteerRatio - WheelBase / std::hypot(x[k], y[k]);
        n++, sa += a[k], sd += d, saa += a[k] * a[k], sad += a[k] * d;
    }
    EXPECT_GT(n, 1000) << "cycles round " << ay << " m/s^2";
    return (n * sad - sa * sd) / (n * saa - sa * sa);
}

// The understeer gradient and the state at 2 and 4 m/s^2 as the description gives them: the
// gradient is the slope, and it grows with the lateral acceleration (the tires' progressive
// slip); the secant (delta - l/R)/ay, named as such, lies below it. Being the derivative, the
// slope integrated from 2 to 4 m/s^2 gives the rise of delta - l/R between them, that is
// 4 K4 - 2 K2 of the secants.
TEST_F(CircleRun, UndersteerGradientAtTwoAndFourMetresPerSecondSquared)
{
    const std::string d = description("ISO4138_Circle");
    const CirclePoint p2 = circleAt(*res, 2), p4 = circleAt(*res, 4);
    const double k2 = gradientAt(*res, 2), k4 = gradientAt(*res, 4);
    const double perG = G / Deg; // rad s^2/m to deg/g
    EXPECT_FIGURE(k2 * perG, d, "acceleration: # deg/g at 2 m/s^2");
    EXPECT_FIGURE(p2.steerAng / Deg, d, "at 2 m/s^2 (steering wheel # deg");
    EXPECT_FIGURE(p2.v * 3.6, d, "at 2 m/s^2 (steering wheel ~ deg, # km/h)");
    EXPECT_FIGURE(k4 * perG, d, "km/h), # deg/g at 4 m/s^2");
    EXPECT_FIGURE(p4.steerAng / Deg, d, "at 4 m/s^2 (steering wheel # deg");
    EXPECT_FIGURE(p4.v * 3.6, d, "at 4 m/s^2 (steering wheel ~ deg, # km/h)");
    EXPECT_GT(k4, k2);
    EXPECT_FIGURE(p2.K * perG, d, "is # deg/g at 2 m/s^2 and");
    EXPECT_FIGURE(p4.K * perG, d, "m/s^2 and # deg/g at 4 m/s^2:");
    EXPECT_LT(p2.K, k2);
    EXPECT_LT(p4.K, k4);
    double integral = 0; // Simpson's rule over 2 .. 4 m/s^2 in steps of 0.25
    for (int i = 0; i <= 8; i++)
        integral += (i == 0 || i == 8 ? 1 : i % 2 ? 4 : 2) * gradientAt(*res, 2 + 0.25 * i);
    integral *= 0.25 / 3;
    const double rise = 4 * p4.K - 2 * p2.K;
    EXPECT_NEAR(integral, rise, 0.02 * rise);
}

// ---- CircleGripLimit: the same circle, the speed rising on to the car's grip limit ----

const ExampleRun &circleGripLimitRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-circlelimit", "CircleGripLimit");
    return r;
}
using CircleGripLimitRun = ExampleRunFixture<circleGripLimitRun, 127000, true>;

// The car's distance from the lane's centre: the route runs on the road's reference line, the
// lane's centre 1.75 m to its right.
double laneDeviation(const std::vector<double> &devDist, size_t k)
{
    return std::fabs(devDist[k] + 1.75);
}

// Up to the limit (the peak of the lateral acceleration, the ramp slow enough for a steady
// state) the lateral acceleration is v^2/r of the car's own path, and the driver holds the
// lane's centre within 0.3 m up to 90 % of that limit; the description's figures.
TEST_F(CircleGripLimitRun, HoldsTheLaneUpToNinetyPercentOfTheLimit)
{
    const auto &t = time();
    const auto &ay = col("Car.alHori"), &v = col("Car.v"), &dev = col("Car.Road.Route.DevDist");
    const auto &x = col("Car.Con.tx"), &y = col("Car.Con.ty");
    const size_t peak = size_t(std::max_element(ay.begin(), ay.end()) - ay.begin());
    ASSERT_LT(peak + 1000, t.size()) << "the run goes on beyond the limit";
    const double limit = ay[peak];
    double dev4 = 0, dev6 = 0, dev90 = 0, worstAy = 0;
    for (size_t k = (size_t)(CircleSettled / Dt); k <= peak; k++) {
        const double e = laneDeviation(dev, k);
        if (ay[k] <= 4) dev4 = std::max(dev4, e);
        if (ay[k] <= 6) dev6 = std::max(dev6, e);
        if (ay[k] <= 0.9 * limit) dev90 = std::max(dev90, e);
        const double centripetal = v[k] * v[k] / std::hypot(x[k], y[k]);
        worstAy = std::max(worstAy, std::fabs(ay[k] / centripetal - 1));
    }
    EXPECT_LT(worstAy, 0.01);
    EXPECT_LT(dev90, 0.3) << "the lane held up to 90 % of the limit [m]";
    const std::string d = description("CircleGripLimit");
    EXPECT_FIGURE(dev4, d, "centre within # m at 4 m/s^2");
    EXPECT_FIGURE(dev6, d, "within # m at 6 m/s^2");
    EXPECT_FIGURE(dev90, d, "and within # m at ~ m/s^2, 90 %");
    EXPECT_FIGURE(0.9 * limit, d, "and within ~ m at # m/s^2, 90 %");
    EXPECT_FIGURE(limit, d, "peaks at # m/s^2");
    EXPECT_FIGURE(peak * Dt, d, "m/s^2 at # s (~ km/h)");
    EXPECT_FIGURE(3.6 * v[peak], d, "m/s^2 at ~ s (# km/h)");
    // beyond it the car runs wide, out of the lane's centre by more than half a metre at the end
    EXPECT_GT(laneDeviation(dev, t.size() - 1), 0.5);
}

// The driver reports once, beyond the limit, that the car cannot follow the course: the log's
// one warning, with the lateral acceleration the car turns with (its speed times its yaw rate),
// less than what he steers for, while it runs more than 0.3 m outside his course and the car's
// middle runs outside the lane's centre.
TEST_F(CircleGripLimitRun, ReportsOnceWhereTheCarCannotFollow)
{
    const std::string &log = exampleRun->log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    static const std::regex warning("WARNING[^\\n]*");
    std::vector<std::string> warnings;
    for (std::sregex_iterator m(log.begin(), log.end(), warning), e; m != e; ++m)
        warnings.push_back(m->str());
    ASSERT_EQ(warnings.size(), 1u) << log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        warnings[0], m,
        std::regex("The car cannot follow the course at its grip limit \\(t=([0-9.]+)s "
                   "s=[0-9.]+m\\): it turns with ([0-9.]+) m/s\\^2 of the ([0-9.]+) m/s\\^2 "
                   "the driver steers for to hold the course and runs ([0-9.]+) m outside it\\.")))
        << warnings[0];
    const double tReport = std::stod(m[1].str()), gives = std::stod(m[2].str()),
                 steersFor = std::stod(m[3].str());
    const auto &ay = col("Car.alHori"), &dev = col("Car.Road.Route.DevDist");
    const auto &v = col("Car.v"), &yawRate = col("Car.YawRate");
    const size_t peak = size_t(std::max_element(ay.begin(), ay.end()) - ay.begin());
    const size_t k = (size_t)std::lround(tReport / Dt);
    ASSERT_LT(k, ay.size());
    EXPECT_GT(k, peak);
    EXPECT_NEAR(gives, std::fabs(v[k] * yawRate[k]), 0.3);
    EXPECT_LT(gives, ay[peak]);
    EXPECT_GT(steersFor, gives + 0.5);
    EXPECT_GT(std::stod(m[4].str()), 0.3);
    EXPECT_LT(dev[k] + 1.75, -0.15) << "the car's middle outside the lane's centre";
    const std::string d = description("CircleGripLimit");
    EXPECT_FIGURE(tReport, d, "runs wide; at # s,");
    EXPECT_FIGURE(laneDeviation(dev, k), d, "s, # m outside the lane's centre");
    EXPECT_FIGURE(gives, d, "it turns with # m/s^2");
    EXPECT_FIGURE(steersFor, d, "of the # m/s^2 he steers for");
}

// ---- ISO7401_Step ----

const ExampleRun &stepRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-step", "ISO7401_Step");
    return r;
}
using StepRun = CleanExampleRunFixture<stepRun, 4900, true>;

constexpr double StepSteady = 4; // the steady state: the mean from here to the end [s]

TEST_F(StepRun, SteadyStateResponseTimeAndOvershoot)
{
    const auto &r = col("Car.YawRate"), &steer = col("Vhcl.Steer.Ang");
    const double rSteady = meanFrom(r, StepSteady), steerSteady = meanFrom(steer, StepSteady);
    const double tHalfSteer = risesThrough(steer, steerSteady / 2);
    const double t90 = risesThrough(r, 0.9 * rSteady);
    const size_t peak = size_t(std::max_element(r.begin(), r.end()) - r.begin());
    ASSERT_GT(tHalfSteer, 0);
    ASSERT_GT(t90, tHalfSteer);
    EXPECT_NEAR(steerSteady, 28 * Deg, 1e-6); // the step's angle, held
    const std::string d = description("ISO7401_Step");
    EXPECT_FIGURE(rSteady, d, "a yaw rate of # rad/s");
    EXPECT_FIGURE(meanFrom(col("Car.alHori"), StepSteady), d, "lateral acceleration of # m/s^2");
    EXPECT_FIGURE(meanFrom(col("Car.v"), StepSteady) * 3.6, d, "m/s^2 at # km/h");
    EXPECT_FIGURE(t90 - tHalfSteer, d, "steady value # s after");
    EXPECT_FIGURE(r[peak], d, "its peak of # rad/s");
    EXPECT_FIGURE(peak * Dt - tHalfSteer, d, "rad/s # s after it");
    EXPECT_FIGURE(100 * (r[peak] / rSteady - 1), d, "an overshoot of # %");
}

// The steady yaw rate of the step against the linear single-track model, r = v delta/(l + K v^2),
// with the secant K = (delta - l/R)/ay that the circle gives at the step's lateral acceleration:
// by its definition the steady state at that lateral acceleration, where the slope would not be.
TEST_F(StepRun, SteadyYawRateIsTheSingleTrackModelsWithTheCirclesSecant)
{
    const ExampleRun &circle = circleRun();
    ASSERT_TRUE(WIFEXITED(circle.status) && WEXITSTATUS(circle.status) == 0) << circle.log;
    const double ay = meanFrom(col("Car.alHori"), StepSteady);
    EXPECT_NEAR(ay, 4, 0.1); // the step's lateral acceleration, the circle's point below
    const double K = circleAt(circle.result, 4).K;
    const double v = meanFrom(col("Car.v"), StepSteady);
    const double delta = meanFrom(col("Vhcl.Steer.Ang"), StepSteady) / SteerRatio;
    const double model = v * delta / (WheelBase + K * v * v);
    const double r = meanFrom(col("Car.YawRate"), StepSteady);
    EXPECT_NEAR(r, model, 0.05 * model);
    EXPECT_FIGURE(100 * std::fabs(r / model - 1), description("ISO7401_Step"), "is within # % of the");
}

// ---- ISO3888_LaneChange ----

const ExampleRun &laneChangeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-lanechange", "ISO3888_LaneChange");
    return r;
}
using LaneChangeRun = CleanExampleRunFixture<laneChangeRun, 9000>;

struct Gate {
    double x, yLeft, yRight; // Fr0 [m]
};

// The gates of the road DoubleLaneChange: its "DrvPylon" markers on the reference line of its
// one link (from the origin along x): "s lonRef t latRef direction width", the gate centred
// at t.
std::vector<Gate> gatesOfTheRoad()
{
    std::vector<Gate> gates;
    std::istringstream in(slurpFile(ProjectData / "Road" / "DoubleLaneChange"));
    std::string line, type;
    while (std::getline(in, line)) {
        if (line.find(".Type = ") != std::string::npos) type = line.substr(line.find("= ") + 2);
        double s, lonRef, t, latRef, dir, width;
        if (type == "DrvPylon" && line.find(".Param = ") != std::string::npos &&
            std::sscanf(line.c_str() + line.find("= ") + 2, "%lf %lf %lf %lf %lf %lf", &s, &lonRef,
                        &t, &latRef, &dir, &width) == 6)
            gates.push_back({s, t + width / 2, t - width / 2});
    }
    return gates;
}

// The outline of MidSizeCar (Vehicle.OuterSkin = 0.0 0.915 0.14 4.75 -0.915 1.46) in its frame
// Fr1: from the rear end x = 0 to the front end 4.75 m, the sides at y = +-0.915 m.
constexpr double xFront = 4.75, ySide = 0.915;

// The distance of a cone at (px, py) from the outline's side at the frame's position and yaw
// while the cone lies beside the car (between its rear and front end), negative for a cone
// within the outline; NAN when the cone is not beside the car.
double clearance(double px, double py, double x, double y, double yaw)
{
    const double dx = px - x, dy = py - y;
    const double along = dx * std::cos(yaw) + dy * std::sin(yaw);
    const double lateral = -dx * std::sin(yaw) + dy * std::cos(yaw);
    if (along < 0 || along > xFront) return NAN;
    return std::fabs(lateral) - ySide;
}

// The gates of the road are those of ISO 3888-2 for the car's width w = 1.83 m: sections 1, 3
// and 5 of 12, 11 and 12 m with 13.5 m and 12.5 m between them (61 m in all), 1.1 w + 0.25 m,
// w + 1 m and 1.3 w + 0.25 m (at least 3 m) wide, section 3's right cone line 1 m left of
// section 1's left one, section 5's right line in line with section 1's, a gate at each
// section's start, middle and end.
TEST(LaneChangeCourse, TheGatesAreThoseOfIso3888_2)
{
    const std::vector<Gate> g = gatesOfTheRoad();
    ASSERT_EQ(g.size(), 9u);
    const double w = 1.83, widths[3] = {1.1 * w + 0.25, w + 1, std::max(3.0, 1.3 * w + 0.25)};
    const double starts[3] = {100, 100 + 12 + 13.5, 100 + 12 + 13.5 + 11 + 12.5},
                 lengths[3] = {12, 11, 12};
    for (int sec = 0; sec < 3; sec++)
        for (int k = 0; k < 3; k++) {
            const Gate &gate = g[3 * sec + k];
            SCOPED_TRACE(gate.x);
            EXPECT_NEAR(gate.x, starts[sec] + k * lengths[sec] / 2, 1e-9);
            EXPECT_NEAR(gate.yLeft - gate.yRight, widths[sec], 1e-3);
            EXPECT_NEAR(gate.yRight, g[0].yRight + (sec == 1 ? widths[0] + 1 : 0), 1e-3)
                << "right cone line";
        }
    EXPECT_NEAR(g.back().x - g.front().x, 61, 1e-9);
}

// Each cone's least distance from the car's outline over the run (the left and right cone of
// each gate in turn) and how often the car's middle crossed each gate's line between its cones.
struct ConeRun {
    std::vector<double> nearest;
    std::vector<int> passed;
};
ConeRun conesOf(const std::vector<double> &x, const std::vector<double> &y,
                const std::vector<double> &yaw)
{
    const std::vector<Gate> gates = gatesOfTheRoad();
    ConeRun r{std::vector<double>(2 * gates.size(), 1e9), std::vector<int>(gates.size(), 0)};
    for (size_t k = 0; k < x.size(); k++) {
        for (size_t g = 0; g < gates.size(); g++) {
            const double cl = clearance(gates[g].x, gates[g].yLeft, x[k], y[k], yaw[k]);
            const double cr = clearance(gates[g].x, gates[g].yRight, x[k], y[k], yaw[k]);
            if (!std::isnan(cl)) r.nearest[2 * g] = std::min(r.nearest[2 * g], cl);
            if (!std::isnan(cr)) r.nearest[2 * g + 1] = std::min(r.nearest[2 * g + 1], cr);
            // the car's middle (2.375 m ahead of the rear end) crosses the gate's line between
            // its cones
            const double mx = x[k] + 2.375 * std::cos(yaw[k]), my = y[k] + 2.375 * std::sin(yaw[k]);
            if (k > 0 && mx >= gates[g].x && x[k - 1] + 2.375 * std::cos(yaw[k - 1]) < gates[g].x)
                r.passed[g] += my < gates[g].yLeft && my > gates[g].yRight;
        }
    }
    return r;
}

// Every gate passed once between its cones, no cone within the outline (by the outline and by
// pylon detection), every cone beside the car at some time. The two outlines are two judgements,
// each kept as its own: this course's evaluation turns the car's plan-view rectangle by the yaw
// alone (clearance above), while pylon detection places its corners through the upper-left
// 2 x 2 block of the frame's rotation, through which roll and pitch enter as well; both
// must find no cone within the car.
void expectEveryGatePassed(const ConeRun &c, const ExampleRun &run,
                           const std::vector<double> &maxJutOut)
{
    const std::vector<Gate> gates = gatesOfTheRoad();
    for (size_t g = 0; g < gates.size(); g++) {
        EXPECT_EQ(c.passed[g], 1) << "gate at x " << gates[g].x;
        EXPECT_GT(c.nearest[2 * g], 0) << "left cone of the gate at x " << gates[g].x;
        EXPECT_GT(c.nearest[2 * g + 1], 0) << "right cone of the gate at x " << gates[g].x;
        EXPECT_LT(c.nearest[2 * g], 1e9) << "never beside the gate at x " << gates[g].x;
    }
    EXPECT_EQ(maxJutOut.back(), 0);
    EXPECT_EQ(run.log.find(" hit, t="), std::string::npos) << run.log;
}

// The car's speed [km/h] when its middle (2.375 m ahead of the rear end) first crosses the line
// at x0; NAN when it never does.
double speedAt(const std::vector<double> &x, const std::vector<double> &yaw,
               const std::vector<double> &v, double x0)
{
    for (size_t k = 1; k < x.size(); k++)
        if (x[k] + 2.375 * std::cos(yaw[k]) >= x0 && x[k - 1] + 2.375 * std::cos(yaw[k - 1]) < x0)
            return 3.6 * v[k];
    return NAN;
}

TEST_F(LaneChangeRun, EveryGatePassedWithoutTouchingACone)
{
    const ConeRun c = conesOf(col("Vhcl.Fr1.x"), col("Vhcl.Fr1.y"), col("Vhcl.Yaw"));
    expectEveryGatePassed(c, *exampleRun, col("PylonDetect.MaxJutOut"));
    const std::string d = description("ISO3888_LaneChange");
    EXPECT_FIGURE((double)std::count(c.passed.begin(), c.passed.end(), 1), d, "passes all # gates");
    // The run's figures as the description rounds them (to the millimetre, to 0.01 m/s^2): the
    // run is the same bit for bit each time, so a change of the car or the path shows here.
    EXPECT_FIGURE_WITHIN(c.nearest[2 * 3 + 1], d, "entry of section 3 (the right cone, # m)",
                         0.0005);
    EXPECT_FIGURE_WITHIN(c.nearest[2 * 2], d, "exit of section 1 (the left cone, # m)", 0.0005);
    EXPECT_FIGURE_WITHIN(c.nearest[2 * 7 + 1], d, "middle of section 5 (the right cone, # m)",
                         0.0005);
    EXPECT_FIGURE_WITHIN(*std::min_element(c.nearest.begin(), c.nearest.end()), d,
                         "middle of section 5 (the right cone, # m)", 0.0005);
    const auto &ay = col("Car.alHori");
    EXPECT_FIGURE_WITHIN(*std::max_element(ay.begin(), ay.end()), d,
                         "peaks at # m/s^2 to the left", 0.005);
    EXPECT_FIGURE_WITHIN(-*std::min_element(ay.begin(), ay.end()), d,
                         "and # m/s^2 to the right", 0.005);
}

// ---- ISO3888_Driver: the same course, the driver model steered by its pylon gates alone ----

const ExampleRun &laneChangeDriverRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-lanechange-drv", "ISO3888_Driver");
    return r;
}
// Under the sanitizers the driver model's run takes two minutes: left to the release build (the
// driver through the gates is checked under the sanitizers by the driver library's own tests).
using LaneChangeDriverRun = CleanExampleRunFixture<laneChangeDriverRun, 9000, true>;

TEST_F(LaneChangeDriverRun, EveryGatePassedWithoutTouchingACone)
{
    const auto &x = col("Vhcl.Fr1.x"), &yaw = col("Vhcl.Yaw"), &v = col("Car.v");
    const ConeRun c = conesOf(x, col("Vhcl.Fr1.y"), yaw);
    expectEveryGatePassed(c, *exampleRun, col("PylonDetect.MaxJutOut"));
    const std::vector<Gate> gates = gatesOfTheRoad();
    const std::string d = description("ISO3888_Driver");
    EXPECT_FIGURE(c.nearest[2 * 2], d, "exit of section 1 (the left cone, # m)");
    EXPECT_FIGURE(c.nearest[2 * 1 + 1], d, "middle of section 1 (the right cone, # m)");
    EXPECT_FIGURE(*std::min_element(c.nearest.begin(), c.nearest.end()), d,
                  "exit of section 1 (the left cone, # m)");
    EXPECT_FIGURE(speedAt(x, yaw, v, gates.front().x), d, "enters the course at # km/h");
    EXPECT_FIGURE(speedAt(x, yaw, v, gates.back().x), d, "leaves it at # km/h");
    const auto &ay = col("Car.alHori");
    EXPECT_FIGURE(*std::max_element(ay.begin(), ay.end()), d, "peaks at # m/s^2 to the left");
    EXPECT_FIGURE(-*std::min_element(ay.begin(), ay.end()), d, "and # m/s^2 to the right");
    // the throttle is released once the car's middle reaches the course's entry, and stays so
    const auto &gas = col("DM.Gas");
    for (size_t k = 0; k < x.size(); k++)
        if (x[k] + 2.375 * std::cos(yaw[k]) >= gates.front().x) {
            ASSERT_EQ(gas[k], 0) << "t " << k * Dt;
        }
}

// The run ISO3888_Driver with its speed up to the course's entry at kmh in place of 40 km/h.
ExampleRun laneChangeDriverAt(double kmh)
{
    return runExampleEveryCycle(
        "vtx-lanechange-drv", "ISO3888_Driver", [kmh](const fs::path &project) {
            const fs::path tr = project / "Data" / "TestRun" / "ISO3888_Driver";
            std::string s = slurpFile(tr);
            char speed[32];
            std::snprintf(speed, sizeof speed, "%g", kmh);
            for (const std::string key : {"VelControl 40 ", "DrivMan.Man.Start.Velocity = 40"}) {
                const size_t at = s.find(key);
                if (at == std::string::npos) return false;
                s.replace(at + key.find("40"), 2, speed);
            }
            std::ofstream out(tr, std::ios::binary | std::ios::trunc);
            out << s;
            return bool(out);
        });
}

// The highest speed at which the driver passes the course, held up to its entry and the throttle
// released there, as the description gives it: at that speed the car passes every gate clear of
// the cones, at the next speed the description names it touches one and pylon detection says so.
TEST(LaneChangeDriverLimit, PassesUpToTheSpeedTheDescriptionGivesAndTouchesAConeAbove)
{
    if (ChildCpuFactor > 1) GTEST_SKIP() << "two more runs, left to the release build";
    const std::string d = description("ISO3888_Driver");
    const double passes = exampleFigure(d, "passes the course with up to # km/h held");
    const double touches = exampleFigure(d, "and touches a cone at # km/h");
    ASSERT_GT(touches, passes);
    ASSERT_LE(touches - passes, 1) << "the limit within 1 km/h";

    const ExampleRun pass = laneChangeDriverAt(passes);
    ASSERT_TRUE(WIFEXITED(pass.status) && WEXITSTATUS(pass.status) == 0) << pass.log;
    const ErgResult &r = pass.result;
    const ConeRun c = conesOf(r["Vhcl.Fr1.x"], r["Vhcl.Fr1.y"], r["Vhcl.Yaw"]);
    expectEveryGatePassed(c, pass, r["PylonDetect.MaxJutOut"]);
    EXPECT_FIGURE(speedAt(r["Vhcl.Fr1.x"], r["Vhcl.Yaw"], r["Car.v"], gatesOfTheRoad().front().x),
                  d, "held to its entry (# km/h at the first gate)");

    const ExampleRun hit = laneChangeDriverAt(touches);
    ASSERT_TRUE(WIFEXITED(hit.status) && WEXITSTATUS(hit.status) == 0) << hit.log;
    EXPECT_NE(hit.log.find(" hit, t="), std::string::npos) << hit.log;
    EXPECT_GT(hit.result["PylonDetect.MaxJutOut"].back(), 0);
}

// ---- SineWithDwell ----

const ExampleRun &sineWithDwellRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-sinewithdwell", "SineWithDwell");
    return r;
}
using SineWithDwellRun = CleanExampleRunFixture<sineWithDwellRun, 41900>;

constexpr double SwdFreq = 0.7, SwdPeriod = 1 / SwdFreq, SwdDwell = 0.5; // [Hz], [s], [s]

// One sine with dwell of the test run: the lateral step that begins it and its amplitude [deg]
// (the first number of that step's sine, the one that starts 1/1750 s into its step).
struct SwdSteer {
    int step;
    double amplitudeDeg;
};

std::vector<SwdSteer> swdSteers()
{
    const std::string tr = slurpFile(ProjectData / "TestRun" / "SineWithDwell");
    static const std::regex re(
        "DrivMan\\.Man\\.0\\.LatStep\\.([0-9]+)\\.Dyn = Sinus ([-+0-9.]+) freq 0\\.7 "
        "0\\.000571428571428571 ");
    std::vector<SwdSteer> v;
    for (std::sregex_iterator m(tr.begin(), tr.end(), re), e; m != e; ++m)
        v.push_back({std::stoi((*m)[1].str()), std::stod((*m)[2].str())});
    return v;
}

// The sine with dwell of amplitude A as a cycle at the time tau after the begin of steer takes it:
// the piece is the one in which the middle of the cycle lies (as the maneuver layer's steps
// choose it), its value the one at tau.
double sineWithDwell(double A, double tau)
{
    const double peak2 = 0.75 * SwdPeriod, dwellEnd = peak2 + SwdDwell, end = SwdPeriod + SwdDwell;
    const double mid = tau + Dt / 2;
    if (mid < 0 || mid >= end) return 0;
    if (mid < peak2) return A * std::sin(2 * Pi * SwdFreq * tau);
    if (mid < dwellEnd) return -A;
    return A * std::sin(2 * Pi * SwdFreq * (tau - SwdDwell));
}

// The first cycle of a lateral step; the size of the column when the run never reached it.
size_t firstCycleOf(const ErgResult &res, int step)
{
    const auto &idx = res["DM.Lat.StepIdx"];
    return size_t(std::find(idx.begin(), idx.end(), (double)step) - idx.begin());
}

// The begin of steer of the sine with dwell that a lateral step begins: 1/1750 s into the step's
// first cycle, [s].
double beginOfSteer(const ErgResult &res, int step)
{
    const size_t first = firstCycleOf(res, step);
    return first < res["DM.Lat.StepIdx"].size() ? first * Dt + 1.0 / 1750 : NAN;
}

// The part of the description on the i-th amplitude: from its "At <n> times that angle" to the
// next one.
std::string amplitudeText(const std::string &desc, size_t i)
{
    static const std::regex re("At [0-9]+ times that angle");
    std::vector<size_t> starts;
    for (std::sregex_iterator m(desc.begin(), desc.end(), re), e; m != e; ++m)
        starts.push_back((size_t)m->position());
    if (i >= starts.size()) {
        ADD_FAILURE() << "no amplitude " << i << " in the description:\n" << desc;
        return "";
    }
    return desc.substr(starts[i],
                       i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos);
}

// The run is a series of increasing amplitudes, each a sine with dwell; every cycle's steering-
// wheel demand from the first one's lateral step to the end of the run is the sine with dwell of
// the amplitude whose step began last: 0.7 Hz to the second peak, 0.5 s there, the last quarter
// period to 0, then 0 until the next one.
TEST_F(SineWithDwellRun, SteeringIsTheSineWithDwellOfEachAmplitude)
{
    const auto steers = swdSteers();
    ASSERT_GE(steers.size(), 4u);
    const auto &steer = col("DM.Steer.Ang");
    for (size_t i = 0; i < steers.size(); i++) {
        if (i > 0) {
            EXPECT_GT(steers[i].amplitudeDeg, steers[i - 1].amplitudeDeg);
        }
        const double A = steers[i].amplitudeDeg * Deg, bos = beginOfSteer(*res, steers[i].step);
        ASSERT_FALSE(std::isnan(bos)) << "amplitude " << i;
        const size_t from = firstCycleOf(*res, steers[i].step);
        const size_t to =
            i + 1 < steers.size() ? firstCycleOf(*res, steers[i + 1].step) : steer.size();
        // the steer and the 1.75 s after its completion lie before the next one
        ASSERT_GT((double)to * Dt, bos + SwdPeriod + SwdDwell + 1.75) << "amplitude " << i;
        double extreme = 0;
        for (size_t k = from; k < to; k++) {
            const double tau = (double)k * Dt - bos;
            ASSERT_NEAR(steer[k], sineWithDwell(A, tau), 1e-9)
                << "amplitude " << i << ", tau " << tau;
            extreme = std::max(extreme, std::fabs(steer[k]));
        }
        EXPECT_NEAR(extreme, A, 1e-9) << "amplitude " << i; // the peaks are reached
    }
    const std::string d = description("SineWithDwell");
    EXPECT_FIGURE(0.75 * SwdPeriod, d, "second peak (-A) at # s");
    EXPECT_FIGURE(SwdDwell, d, "held there for # s");
    EXPECT_FIGURE(SwdPeriod + SwdDwell, d, "back to 0 at # s (the completion of steer)");
}

// The slowly increasing steer gives the angle of 0.3 g; each amplitude is the description's
// multiple of it.
TEST_F(SineWithDwellRun, AmplitudesAreMultiplesOfTheAngleOfPointThreeG)
{
    const auto steers = swdSteers();
    ASSERT_FALSE(steers.empty());
    const double t03 = risesThrough(col("Car.alHori"), 0.3 * G);
    ASSERT_GT(t03, 1);
    ASSERT_LT(t03, beginOfSteer(*res, steers[0].step));
    const double angle03 = at(col("DM.Steer.Ang"), t03) / Deg;
    const std::string d = description("SineWithDwell");
    EXPECT_FIGURE(angle03, d, "0.3 g of lateral acceleration at # deg");
    for (size_t i = 0; i < steers.size(); i++) {
        const std::string a = amplitudeText(d, i);
        const double multiple = exampleFigure(a, "At # times that angle");
        EXPECT_NEAR(steers[i].amplitudeDeg, multiple * angle03, 0.02 * multiple * angle03)
            << "amplitude " << i;
        EXPECT_FIGURE(steers[i].amplitudeDeg, a, "times that angle, # deg");
    }
}

// Per amplitude: the begin of steer and the speed there, the yaw rate's peak and the lateral
// acceleration's, the yaw rate 1.0 s and 1.75 s after the completion of steer as a share of the
// peak, the lateral displacement 1.07 s after the begin of steer.
TEST_F(SineWithDwellRun, YawRatesAfterTheSteerAndDisplacementOfEachAmplitude)
{
    const auto steers = swdSteers();
    ASSERT_FALSE(steers.empty());
    const std::string d = description("SineWithDwell");
    const auto &r = col("Car.YawRate");
    const auto &ay = col("Car.alHori");
    for (size_t i = 0; i < steers.size(); i++) {
        SCOPED_TRACE("amplitude " + std::to_string(i));
        const std::string a = amplitudeText(d, i);
        const double bos = beginOfSteer(*res, steers[i].step),
                     completion = bos + SwdPeriod + SwdDwell;
        ASSERT_FALSE(std::isnan(bos));
        const size_t from = (size_t)(bos / Dt),
                     to = std::min(r.size(), (size_t)((completion + 1.75) / Dt) + 2);
        size_t peak = from;
        double ayPeak = 0;
        for (size_t k = from; k < to; k++) {
            if (std::fabs(r[k]) > std::fabs(r[peak])) peak = k;
            ayPeak = std::max(ayPeak, std::fabs(ay[k]));
        }
        // each begins straight ahead, the car recovered from the one before: it no longer turns
        EXPECT_LT(std::fabs(at(r, bos)), 0.01 * std::fabs(r[peak]));
        EXPECT_FIGURE(bos, a, "from # s (the begin of steer)");
        EXPECT_FIGURE(at(col("Car.v"), bos) * 3.6, a, "at # km/h");
        EXPECT_FIGURE(r[peak], a, "yaw rate peaks at # rad/s");
        EXPECT_FIGURE(ayPeak, a, "lateral acceleration at # m/s^2");
        // the shares of the peak, within 2 % of the stated share or half its last digit
        const double s1 = 100 * at(r, completion + 1.0) / r[peak],
                     s175 = 100 * at(r, completion + 1.75) / r[peak];
        const double stated1 = exampleFigure(a, "completion of steer the yaw rate is # % of the peak");
        const double stated175 = exampleFigure(a, "1.75 s after it # %");
        EXPECT_NEAR(s1, stated1, std::max(0.02 * std::fabs(stated1), 0.05));
        EXPECT_NEAR(s175, stated175, std::max(0.02 * std::fabs(stated175), 0.05));
        // the centre of mass's displacement across its heading at the begin of steer
        const double yaw0 = at(col("Car.Yaw"), bos);
        const double dx = at(col("Car.Con.tx"), bos + 1.07) - at(col("Car.Con.tx"), bos);
        const double dy = at(col("Car.Con.ty"), bos + 1.07) - at(col("Car.Con.ty"), bos);
        EXPECT_FIGURE(-dx * std::sin(yaw0) + dy * std::cos(yaw0), a, "has moved # m to the left");
    }
}

} // namespace
