// Radar model stages by hand: view and clipping, extended cross section, groups, ground clutter
// and clutter objects, the pedestrian map they need, mirror images at a road's limit (a stand-in
// road and a real guard rail), the path corridor, reflection probability, size estimate,
// footprint rebuild, obstacle probability and gradient noise.
#include "sensors/RadarSensor_Internal.h"

#include "core/num/LM.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/road/RoadEvalFixture.h"

#include "tests/common/ParamName_TestUtil.h"
#include "tests/sensors/RadarSensor_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;
const double Ident[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// A sensor at the origin looking along x, 40 x 10 deg, 0.5 to 150 m.
tRadarFoV frontFoV(double rMin = 0.5, double rMax = 150)
{
    const double pos[3] = {0, 0, 0}, fov[2] = {40 * Deg, 10 * Deg};
    tRadarFoV f;
    radarSensor_FoVPlanes(pos, Ident, fov, rMin, rMax, &f);
    return f;
}

// A car of 4 x 2 x 1.5 m along x with its box centre at (x, y, 0).
tRadarView seeCar(const tRadarFoV &f, double x, double y)
{
    const double c[3] = {x, y, 0};
    tRadarView v{};
    radarSensor_FieldOfView(&f, c, Ident, 4, 2, 1.5, &v);
    return v;
}

TEST(RadarFieldOfView, AWholeBoxIsItsOwnReference)
{
    const tRadarFoV f = frontFoV();
    const tRadarView v = seeCar(f, 32, 1);
    ASSERT_EQ(v.Visible, 1);
    EXPECT_DOUBLE_EQ(v.VisLength, 4);
    EXPECT_DOUBLE_EQ(v.VisWidth, 2);
    EXPECT_DOUBLE_EQ(v.Ref_0[0], 32);
    EXPECT_DOUBLE_EQ(v.Ref_0[1], 1);
    // corner 0 rear right at the ground, corner 6 front left on the roof
    EXPECT_DOUBLE_EQ(v.Corner_0[0][0], 30);
    EXPECT_DOUBLE_EQ(v.Corner_0[0][1], 0);
    EXPECT_DOUBLE_EQ(v.Corner_0[0][2], -0.75);
    EXPECT_DOUBLE_EQ(v.Corner_0[6][0], 34);
    EXPECT_DOUBLE_EQ(v.Corner_0[6][1], 2);
    EXPECT_DOUBLE_EQ(v.Corner_0[6][2], 0.75);
}

// The right boundary y = -tan(20 deg) x crosses the car's rear at x = 30 and its front at 34:
// the visible part reaches from the car's left side down to the boundary at the front.
TEST(RadarFieldOfView, ABoxHalfOutsideASideIsClipped)
{
    const tRadarFoV f = frontFoV();
    const double t = std::tan(20 * Deg);
    for (double side : {-1.0, 1.0}) { // right boundary, and its mirror on the left
        const double yc = side * t * 32;
        const tRadarView v = seeCar(f, 32, yc);
        ASSERT_EQ(v.Visible, 1) << side;
        const double inner = std::fabs(yc) - 1, cut = t * 34; // |y| of the kept side, the cut
        EXPECT_NEAR(v.VisLength, 4, 1e-9);
        EXPECT_NEAR(v.VisWidth, cut - inner, 1e-9) << side;
        EXPECT_LT(v.VisWidth, 2);
        EXPECT_NEAR(v.Ref_0[0], 32, 1e-9);
        EXPECT_NEAR(v.Ref_0[1], side * (inner + cut) / 2, 1e-9) << side;
        EXPECT_NEAR(std::fabs(v.Corner_0[1][1] - v.Corner_0[0][1]), cut - inner, 1e-9);
    }
}

TEST(RadarFieldOfView, BoxesOutsideAreRejected)
{
    const tRadarFoV f = frontFoV(5, 150);
    struct Case {
        double x, y, z;
        const char *what;
    };
    const Case cases[] = {
        {30, -30, 0, "45 deg to the right"},
        {30, 30, 0, "45 deg to the left"},
        {-20, 0, 0, "behind"},
        {30, 0, 30, "above"},
        {170, 0, 0, "beyond the range"},
        {2, 0, 0, "nearer than the minimum range"},
    };
    for (const Case &c : cases) {
        const double ctr[3] = {c.x, c.y, c.z};
        tRadarView v{};
        EXPECT_EQ(radarSensor_FieldOfView(&f, ctr, Ident, 4, 2, 1.5, &v), 0) << c.what;
        EXPECT_EQ(v.Visible, 0) << c.what;
    }
}

// A car from 148 to 152 m is cut by the sphere of 150 m where its sides cross it (corners at
// y = ±1, z = -0.75); one from 3 to 7 m by the 5 m sphere of the minimum range.
TEST(RadarFieldOfView, ABoxStraddlingTheRangeIsCutAtTheSphere)
{
    const tRadarFoV f = frontFoV(5, 150);
    const double off = 1 + 0.75 * 0.75; // y² + z² of a footprint corner
    struct Case {
        double x, x0, x1;
    };
    const Case cases[] = {
        {150, 148, std::sqrt(150 * 150 - off)},
        {5, std::sqrt(25 - off), 7},
    };
    for (const Case &c : cases) {
        const tRadarView v = seeCar(f, c.x, 0);
        ASSERT_EQ(v.Visible, 1) << c.x;
        EXPECT_NEAR(v.VisLength, c.x1 - c.x0, 1e-9) << c.x;
        EXPECT_NEAR(v.VisWidth, 2, 1e-9) << c.x;
        EXPECT_NEAR(v.Ref_0[0], (c.x0 + c.x1) / 2, 1e-9) << c.x;
        EXPECT_NEAR(v.Ref_0[1], 0, 1e-9);
    }
}

// The planes follow the sensor's pose: turned by 90 deg to the left, the car on the y axis is
// whole in view and the one ahead is not.
TEST(RadarFieldOfView, ThePlanesTurnWithTheSensor)
{
    const double pos[3] = {10, 0, 0}, fov[2] = {40 * Deg, 10 * Deg};
    const double left[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    tRadarFoV f;
    radarSensor_FoVPlanes(pos, left, fov, 0.5, 150, &f);
    EXPECT_EQ(seeCar(f, 10, 40).Visible, 1);
    EXPECT_EQ(seeCar(f, 50, 0).Visible, 0);
    EXPECT_NEAR(seeCar(f, 10, 40).VisWidth, 2, 1e-12);
}

TEST(RadarFieldOfView, IncidentAzimuthIsTheSensorSeenFromTheObject)
{
    const double sensor[3] = {0, 0, 0}, p[3] = {30, 0, 0}, q[3] = {30, 30, 0};
    EXPECT_NEAR(std::fabs(radarSensor_IncidentAzimuth(sensor, p, Ident)), M_PI, 1e-12); // rear
    EXPECT_NEAR(radarSensor_IncidentAzimuth(sensor, q, Ident), -0.75 * M_PI, 1e-12);
    // heading to +y, its y axis to -x: the sensor lies back and to the left
    const double turned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    EXPECT_NEAR(radarSensor_IncidentAzimuth(sensor, q, turned), 0.75 * M_PI, 1e-12);
}

// ---- cross section of an extended object ----

struct RCSMapGuard {
    tRadarRCSMap M{};
    RCSMapGuard(const char *azim, const char *rcs, const char *scale)
    {
        tInfo *inf = radarTestRCSMap(azim, rcs, "deg", scale);
        EXPECT_EQ(radarSensor_ReadRCSMap(inf, &M), 0);
        InfoDelete(inf);
    }
    ~RCSMapGuard() { radarSensor_FreeRCSMap(&M); }
};

TEST(RadarExtendedRCS, AConstantMapKeepsItsValueOverAnySpan)
{
    RCSMapGuard lin("-180\n180", "10\n10", nullptr);    // 10 m² = 10 dBm²
    RCSMapGuard db("-180\n180", "10\n10", "10log10");   // 10 dBm²
    RCSMapGuard db20("-180\n180", "20\n20", "20log10"); // 10 dBm²
    std::vector<double> buf(radarSensor_ExtendedRCSCells(1 * Deg, 0.3 * Deg));
    struct Case {
        double lo, hi, res, acc;
    };
    const Case cases[] = {
        {10 * Deg, 10 * Deg, 1 * Deg, 0.3 * Deg},    // a point: one sample
        {-2 * Deg, 2 * Deg, 1 * Deg, 0.3 * Deg},     // 5 cells
        {-40 * Deg, 50 * Deg, 1 * Deg, 0.3 * Deg},   // many cells
        {-178 * Deg, 178 * Deg, 1 * Deg, 0.3 * Deg}, // seen from behind: across the rear
        {-2 * Deg, 2 * Deg, 0.1 * Deg, 0.3 * Deg},   // a resolution finer than the sampling
    };
    for (const Case &c : cases)
        for (const tRadarRCSMap *m : {&lin.M, &db.M, &db20.M}) {
            const double v =
                radarSensor_ExtendedRCS(m, c.lo, c.hi, c.res, c.acc, buf.data(), (int)buf.size());
            EXPECT_NEAR(v, 10, 1e-9) << c.lo / Deg << " " << c.hi / Deg << " " << m->Scale;
        }
}

// A point-like object reads the map at its azimuth; a span of 2.4 deg sampled every 0.3 deg
// (9 samples) in 1 deg cells (3 cells of 3 samples, weights 1/2, 1, 1/2) over a map rising by
// 1 m² per degree from 10 m² at 0 gives cells of mean 10.3, 11.2, 12.1 m²: the median 11.2.
TEST(RadarExtendedRCS, CellsAndTheirMedian)
{
    RCSMapGuard ramp("0\n100", "10\n110", nullptr);
    std::vector<double> buf(radarSensor_ExtendedRCSCells(1 * Deg, 0.3 * Deg));
    const int nb = (int)buf.size();
    EXPECT_NEAR(
        radarSensor_ExtendedRCS(&ramp.M, 30 * Deg, 30 * Deg, 1 * Deg, 0.3 * Deg, buf.data(), nb),
        10 * std::log10(40.0), 1e-6);
    const double v =
        radarSensor_ExtendedRCS(&ramp.M, 0, 2.4 * Deg + 1e-12, 1 * Deg, 0.3 * Deg, buf.data(), nb);
    EXPECT_NEAR(v, 10 * std::log10(11.2), 1e-4);
    // the rising map seen over 4 deg more: the median lies above
    const double wider =
        radarSensor_ExtendedRCS(&ramp.M, 0, 6.4 * Deg, 1 * Deg, 0.3 * Deg, buf.data(), nb);
    EXPECT_GT(wider, v);
}

// ---- grouping ----

// Two cars 2 deg wide side by side at 30 m with a gap between their azimuths.
struct GroupCase {
    double gap;          // [deg]
    double dDist, dVrel; // differences of the second [m, m/s]
    bool grouped;
};

class RadarGrouping : public ::testing::TestWithParam<GroupCase> {};

TEST_P(RadarGrouping, ByAzimuthDistanceAndSpeed)
{
    const GroupCase &c = GetParam();
    const tRadarGroupIn in[2] = {
        {1, 7, -2 * Deg, 0, 30, -1},
        {1, 9, c.gap * Deg, (c.gap + 2) * Deg, 30 + c.dDist, -1 + c.dVrel},
    };
    int id[2], next[2];
    radarSensor_Group(in, 2, 1 * Deg, 1, 0.72, 1, id, next);
    if (c.grouped) {
        EXPECT_EQ(id[0], 7); // the first leads
        EXPECT_EQ(id[1], 7);
        EXPECT_EQ(next[0], 1); // the second is its member
    } else {
        EXPECT_EQ(id[0], -1);
        EXPECT_EQ(id[1], -1);
        EXPECT_EQ(next[0], -1);
    }
    EXPECT_EQ(next[1], -1);
}

INSTANTIATE_TEST_SUITE_P(Pairs, RadarGrouping,
                         ::testing::Values(GroupCase{0.5, 0, 0, true}, GroupCase{2, 0, 0, false},
                                           GroupCase{0.5, 1.5, 0, false},
                                           GroupCase{0.5, 0.5, 0.5, true},
                                           GroupCase{0.5, 0, 1, false}),
                         [](const auto &i) {
                             return "Gap" + vtxtest::numName(i.param.gap) + "_Dist" +
                                    vtxtest::numName(i.param.dDist) + "_Vrel" +
                                    vtxtest::numName(i.param.dVrel);
                         });

TEST(RadarGroupingChain, MembersJoinTheLeaderOnlyAndHiddenOnesStayAlone)
{
    // b and c touch a; d touches c but not a; e touches a but is out of view
    const tRadarGroupIn in[5] = {
        {1, 0, 0, 2 * Deg, 50, 0},           {1, 1, 2.5 * Deg, 4 * Deg, 50, 0},
        {1, 2, -3 * Deg, -0.5 * Deg, 50, 0}, {1, 3, -5 * Deg, -3.5 * Deg, 50, 0},
        {0, 4, 2.2 * Deg, 3 * Deg, 50, 0},
    };
    int id[5], next[5];
    radarSensor_Group(in, 5, 1 * Deg, 1, 0.72, 1, id, next);
    const int expId[5] = {0, 0, 0, -1, -1};
    for (int k = 0; k < 5; k++) EXPECT_EQ(id[k], expId[k]) << k;
    EXPECT_EQ(next[0], 1);
    EXPECT_EQ(next[1], 2);
    EXPECT_EQ(next[2], -1);
}

TEST(RadarGroupingRCS, TheLeaderTakesTheMeanOfTheLinearValues)
{
    const double same[1] = {12.5};
    EXPECT_NEAR(radarSensor_GroupRCS(12.5, same, 1), 12.5, 1e-12);
    const double two[2] = {10, 20}; // 10 + 10 + 100 m² over three
    EXPECT_NEAR(radarSensor_GroupRCS(10, two, 2), 10 * std::log10(40.0), 1e-12);
    EXPECT_NEAR(radarSensor_GroupRCS(3, nullptr, 0), 3, 1e-12);
}

// ---- clutter ----

// A 77 GHz radar of 30 dBm with 1 m and 1 deg resolution, 40 x 10 deg, 0.5 to 100 m.
tRadarSettings clutterSettings(double fGHz = 77)
{
    tRadarSettings s{};
    s.Frequency = fGHz * 1e9;
    s.Wavelength = Radar_SpeedOfLight / s.Frequency;
    s.Range_min = 0.5;
    s.Range_max = 100;
    s.FoV[0] = 40 * Deg;
    s.FoV[1] = 10 * Deg;
    s.ResolutionAzimuth = 1 * Deg;
    s.ResolutionDistance = 1;
    s.TransmitPower = 30;
    s.SystemLosses = 3;
    s.NoisePower = -144;
    s.ErfcinvPFA = RadarErfcinvPFA[6];
    s.FalsePosActive = 1;
    s.ClutterObjMean = 2;
    return s;
}

struct GainGuard {
    tRadarGainMap G{};
    GainGuard()
    {
        tInfo *inf = radarTestGainMap("20 20\n20 20\n20 20");
        const double fov[2] = {40 * Deg, 10 * Deg};
        EXPECT_EQ(radarSensor_ReadGainMap(inf, fov, &G), 0);
        InfoDelete(inf);
    }
    ~GainGuard() { radarSensor_FreeGainMap(&G); }
};

// The clutter at distance b is the radar equation of the ground patch of one resolution cell,
// b Δθ ΔR, of reflectivity 10^((-35 exp(-ψ 3.5066/θ0) - 17.5)/10) at the grazing angle
// ψ = asin(h/b), θ0 = asin(λ / 4 mm), without the system losses. Below 75 GHz θ0 is 90 deg.
TEST(RadarClutter, TheEchoOfOneResolutionCellOfGround)
{
    GainGuard gain;
    const double h = 0.5;
    for (double f : {77.0, 24.0}) {
        const tRadarSettings s = clutterSettings(f);
        tLinMap *map = radarSensor_ClutterMapNew(&s, &gain.G, h);
        ASSERT_NE(map, nullptr);
        const double theta0 = f > 75 ? std::asin(s.Wavelength / 0.004) : M_PI / 2;
        for (double b : {1.0, 10.0, 50.0, 99.5}) {
            const double psi = std::asin(h / b);
            const double sigma0 =
                std::pow(10.0, (-35 * std::exp(-psi * 3.506557897319982 / theta0) - 17.5) / 10);
            const double patch = 10 * std::log10(sigma0 * b * s.ResolutionAzimuth * 1);
            const double expect = radarSensor_RadarEquation(30, s.Wavelength, 20, patch, 0, b, 0);
            EXPECT_NEAR(LMEval(map, b), expect, 1e-4) << f << " GHz, " << b << " m";
        }
        // nearer ground is seen more steeply: the clutter falls faster than the distance law
        EXPECT_LT(LMEval(map, 20) - LMEval(map, 10), -30 * std::log10(2.0));
        LMDelete(map);
    }
}

// The ground lies below the sensor: its echo comes in at the elevation -ψ, where an antenna
// tilted down (30 dB at -10 deg, 10 dB at +10 deg, 20 - e/deg between) has 20 + ψ/deg. At 10 m
// from a sensor 0.5 m up, ψ = 2.87 deg: 22.87 dB each way, not the 17.13 dB above the axis.
TEST(RadarClutter, TheGroundIsSeenBelowTheAxis)
{
    tRadarGainMap g{};
    tInfo *inf = radarTestGainMap("30 10\n30 10\n30 10");
    const double fov[2] = {40 * Deg, 10 * Deg};
    ASSERT_EQ(radarSensor_ReadGainMap(inf, fov, &g), 0);
    InfoDelete(inf);
    const tRadarSettings s = clutterSettings(77);
    const double h = 0.5, b = 10;
    tLinMap *map = radarSensor_ClutterMapNew(&s, &g, h);
    ASSERT_NE(map, nullptr);
    const double psi = std::asin(h / b), theta0 = std::asin(s.Wavelength / 0.004);
    const double sigma0 =
        std::pow(10.0, (-35 * std::exp(-psi * 3.506557897319982 / theta0) - 17.5) / 10);
    const double patch = 10 * std::log10(sigma0 * b * s.ResolutionAzimuth * 1);
    const double gain = 20 + psi / Deg;
    EXPECT_NEAR(LMEval(map, b), radarSensor_RadarEquation(30, s.Wavelength, gain, patch, 0, b, 0),
                1e-4);
    LMDelete(map);
    radarSensor_FreeGainMap(&g);
}

TEST(RadarClutter, InterferenceAddsPowers)
{
    EXPECT_NEAR(radarSensor_Interference(-144, -144), -144 + 10 * std::log10(2.0), 1e-12);
    EXPECT_NEAR(radarSensor_Interference(-144, -300), -144, 1e-12);
    EXPECT_NEAR(radarSensor_Interference(-144, -124), -124 + 10 * std::log10(1.01), 1e-12);
}

TEST(RadarClutter, PoissonCountHasItsMeanAndVariance)
{
    unsigned state = 99;
    for (double lambda : {0.0, 0.7, 5.0}) {
        const int n = 20000;
        double sum = 0, sq = 0;
        for (int k = 0; k < n; k++) {
            const int c = radarSensor_Poisson(&state, lambda);
            sum += c;
            sq += double(c) * c;
        }
        const double mean = sum / n, var = sq / n - mean * mean;
        EXPECT_NEAR(mean, lambda, 4 * std::sqrt(lambda / n) + 1e-12) << lambda;
        EXPECT_NEAR(var, lambda, 0.05 * lambda + 1e-12) << lambda;
    }
}

// Clutter objects of a pedestrian map of 0 dBm² lie in range and view, carry -2, a cross
// section 10 dB below the map and the signal of the radar equation at their own distance.
TEST(RadarClutter, ObjectsWithinTheViewByTheRadarEquation)
{
    GainGuard gain;
    RCSMapGuard ped("-180\n180", "0\n0", "10log10");
    const tRadarSettings s = clutterSettings();
    const tRadarClutterIn in = {&s, &ped.M, gain.G.Map, 30, 0};
    const int nMax = radarSensor_ClutterCount(&s);
    EXPECT_EQ(nMax, 6);
    std::vector<tRadarEntry> e(nMax);
    for (auto &x : e) x.Slot = -1;
    std::vector<int> idMap(nMax, -1);
    unsigned state = 7;
    const int runs = 5000;
    double count = 0;
    for (int r = 0; r < runs; r++) {
        const int n = radarSensor_ClutterObjects(&in, &state, e.data(), nMax, idMap.data());
        ASSERT_LE(n, nMax);
        for (int k = 0; k < nMax; k++) EXPECT_LT(idMap[k], 0); // last run's slots freed
        count += n;
        for (int k = 0; k < n; k++) {
            const tRadarObj &o = e[k].Obj;
            EXPECT_EQ(o.ObjId, -2);
            EXPECT_EQ(e[k].Active, 1);
            EXPECT_EQ(o.MeasStat, RadarMeas_New);
            EXPECT_GE(o.DistX, s.Range_min);
            EXPECT_LE(o.DistX, s.Range_max);
            EXPECT_LE(std::fabs(std::atan2(o.DistY, o.DistX)), s.FoV[0] / 2 + 1e-12);
            EXPECT_NEAR(o.Dist,
                        std::sqrt(o.DistX * o.DistX + o.DistY * o.DistY + o.DistZ * o.DistZ),
                        1e-12);
            EXPECT_DOUBLE_EQ(o.RCS, -10);
            const double S = 30 - 30 +
                             10 * std::log10(s.Wavelength * s.Wavelength / std::pow(4 * M_PI, 3)) +
                             40 - 10 - 3 - 40 * std::log10(o.Dist);
            EXPECT_NEAR(o.SignalStrength, S, 1e-9);
            EXPECT_NEAR(o.SNR, S + 144, 1e-9);
            EXPECT_NEAR(
                o.ProbDetect,
                0.5 * std::erfc(RadarErfcinvPFA[6] - std::sqrt(std::pow(10.0, o.SNR / 10) / 2)),
                1e-12);
        }
        // as the list would: each takes a slot, freed by the next run
        for (int k = 0; k < n; k++) e[k].Slot = radarSensor_GetFreeId(idMap.data(), nMax);
    }
    EXPECT_NEAR(count / runs, 2, 4 * std::sqrt(2.0 / runs));
}

TEST(RadarClutter, FalseTargetsWithoutThePedestrianMapAreRefused)
{
    RCSMapGuard ped("-180\n180", "0\n0", "10log10");
    tRadarRCSMap none[RadarRCS_nClasses] = {}, with[RadarRCS_nClasses] = {};
    with[RadarRCS_Pedestrian] = ped.M;
    struct Case {
        int falsePos;
        double mean;
        const tRadarRCSMap *maps;
        int rc;
    };
    const Case cases[] = {
        {1, 2, none, -1},
        {1, 0, none, 0},
        {0, 0, none, 0},
        {1, 2, with, 0},
    };
    for (const Case &c : cases) {
        LogCatch::start();
        tRadarSettings s = clutterSettings();
        s.FalsePosActive = c.falsePos;
        s.ClutterObjMean = c.mean;
        EXPECT_EQ(radarSensor_CheckClutterClass(&s, c.maps), c.rc) << c.falsePos << " " << c.mean;
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        if (c.rc < 0) {
            ASSERT_EQ(errs.size(), 1u);
            EXPECT_EQ(errs[0], "RCS-Map \"Pedestrian\" missing!");
        } else {
            EXPECT_TRUE(errs.empty());
        }
    }
}

// ---- mirror false targets ----

// A straight road along x with a limit at y = Left (none when 0) and one at y = -Right.
struct StraightLimits {
    double Left = 3, Right = 0;
    static int eval(void *ctx, const double p[3], const double dir[2], tRadarLimits *out)
    {
        const auto *r = static_cast<const StraightLimits *>(ctx);
        const double dl = r->Left > 0 ? std::fabs(r->Left - p[1]) : 0;
        const double dr = r->Right > 0 ? std::fabs(p[1] + r->Right) : 0;
        const bool along = dir[0] >= 0;
        out->d[RadarLim_Left] = along ? dl : dr;
        out->d[RadarLim_Right] = along ? dr : dl;
        const double up[2] = {0, 1}, down[2] = {0, -1};
        for (int k = 0; k < 2; k++) {
            out->n[RadarLim_Left][k] = along ? up[k] : down[k];
            out->n[RadarLim_Right][k] = along ? down[k] : up[k];
        }
        return 0;
    }
};

class RadarMirror : public ::testing::Test {
  protected:
    tRadarSettings Set = clutterSettings();
    StraightLimits Road;
    tRadarMirrorIn In{};
    std::vector<tRadarEntry> Objs = std::vector<tRadarEntry>(4);
    std::vector<tRadarMirrorCand> Cand;
    std::vector<tRadarEntry> Ghost = std::vector<tRadarEntry>(8);
    std::vector<int> IdMap = std::vector<int>(10, -1);
    tRadarEntry *Out[8] = {};
    unsigned State = 3;

    void SetUp() override
    {
        In.Set = &Set;
        In.Limits = StraightLimits::eval;
        In.Ctx = &Road;
        for (int k = 0; k < 3; k++) In.Rot_0[k][k] = 1; // the sensor at the ground, along x
        In.Vel_0[0] = 20;
        In.TransmitPower = 30;
        for (auto &g : Ghost) g.Slot = -1;
    }
    // An object of the class whose reference point lies at (x, y) at the sensor's height.
    void add(int cls, double x, double y, double length = 4, double width = 2)
    {
        const int k = (int)Cand.size();
        tRadarEntry &e = Objs[k];
        e = tRadarEntry{};
        e.Slot = -1;
        e.Obj.ObjId = 10 + k;
        e.Obj.DistX = x;
        e.Obj.DistY = y;
        e.Obj.Dist = std::hypot(x, y);
        e.Obj.Length = length;
        e.Obj.Width = width;
        e.Obj.RCS = 20;
        e.Obj.ProbExist = 7;
        e.Obj.MeasStat = RadarMeas_Measured;
        tRadarMirrorCand c{};
        c.E = &e;
        c.Slot = k;
        c.RCSClass = cls;
        c.Visible = 1;
        c.Ref_0[0] = c.Ref_S[0] = x;
        c.Ref_0[1] = c.Ref_S[1] = y;
        c.Ax_0[0] = 1;
        c.Gain = 20;
        Cand.push_back(c);
    }
    int run()
    {
        return radarSensor_MirrorTargets(&In, &State, Cand.data(), (int)Cand.size(), Ghost.data(),
                                         4, IdMap.data(), Out);
    }
};

// A truck 50 m ahead, the limit 3 m beside it and beside the sensor: the mirror lies halfway,
// the image 6 m to the side of the truck (3 m beyond the limit line) with 70 % of its size and
// 40 % of its cross section in dB, its signal by the radar equation at its own distance.
TEST_F(RadarMirror, TheImageBeyondTheLimit)
{
    const double s[3] = {0, 0, 0}, o[3] = {50, 0, 0};
    double m[3];
    radarSensor_MirrorPoint(s, o, 3, 3, m);
    EXPECT_DOUBLE_EQ(m[0], 25);
    EXPECT_DOUBLE_EQ(m[1], 0);
    radarSensor_MirrorPoint(s, o, 1, 3, m); // a limit nearer the sensor: the mirror nearer it
    EXPECT_DOUBLE_EQ(m[0], 12.5);

    add(RadarRCS_Truck, 50, 0, 10, 2.5);
    ASSERT_EQ(run(), 1);
    const tRadarObj &g = Out[0]->Obj;
    EXPECT_EQ(Out[0], &Ghost[0]); // the first limit's slot of candidate slot 0
    EXPECT_EQ(g.ObjId, -10);
    EXPECT_DOUBLE_EQ(g.DistX, 50);
    EXPECT_DOUBLE_EQ(g.DistY, 6);
    EXPECT_DOUBLE_EQ(g.Dist, std::hypot(50.0, 6.0));
    EXPECT_DOUBLE_EQ(g.Length, 7);
    EXPECT_DOUBLE_EQ(g.Width, 1.75);
    EXPECT_EQ(g.LengthClass, 5);
    EXPECT_EQ(g.WidthClass, 3);
    EXPECT_DOUBLE_EQ(g.RCS, 8);
    const double S = 30 - 30 +
                     10 * std::log10(Set.Wavelength * Set.Wavelength / std::pow(4 * M_PI, 3)) + 40 +
                     8 - 3 - 40 * std::log10(std::hypot(50.0, 6.0));
    EXPECT_NEAR(g.SignalStrength, S, 1e-9);
    EXPECT_NEAR(g.SNR, S + 144, 1e-9);
    EXPECT_EQ(g.MeasStat, RadarMeas_New);
    EXPECT_EQ(g.ProbExist, 7);
    EXPECT_EQ(g.GroupId, -1);
}

// The gates: trucks between 8 and 100 m; a plausibility (25 - dO)/25 (100 - d)/100 of 0.2 for a
// truck and 0.5 for a car, which a limit 3 m away gives up to ~77 and ~43 m (a car: 0.62 at
// 30 m, 0.44 at 50 m; ±0.05 of noise); a pedestrian never; an object out of the corridor or a
// road wider than 25 m none.
TEST_F(RadarMirror, WhoGetsAnImage)
{
    struct Case {
        int cls;
        double x, y, left, right;
        int images;
        const char *what;
    };
    const Case cases[] = {
        {RadarRCS_Truck, 7, 0, 3, 0, 0, "truck at 7 m"},
        {RadarRCS_Truck, 120, 0, 3, 0, 0, "truck at 120 m"},
        {RadarRCS_Truck, 70, 0, 3, 0, 1, "truck at 70 m"},
        {RadarRCS_Truck, 95, 0, 3, 0, 0, "truck at 95 m: implausible"},
        {RadarRCS_Car, 30, 0, 3, 0, 1, "car at 30 m"},
        {RadarRCS_Car, 50, 0, 3, 0, 0, "car at 50 m"},
        {RadarRCS_Pedestrian, 30, 0, 3, 0, 0, "pedestrian"},
        {RadarRCS_Truck, 50, 0, 3, 3, 2, "limits on both sides"},
        {RadarRCS_Truck, 50, 0, 30, 0, 0, "limit 30 m away"},
        {RadarRCS_Truck, 50, 4, 3, 0, 0, "beyond the limit, out of the sensor's corridor"},
    };
    for (const Case &c : cases) {
        Cand.clear();
        Road.Left = c.left;
        Road.Right = c.right;
        add(c.cls, c.x, c.y);
        int total = 0;
        for (int r = 0; r < 20; r++) total += run();
        EXPECT_EQ(total, 20 * c.images) << c.what;
    }
}

// A car 20 m ahead, 1.5 m to the left, stands in the path from the sensor to the reflection
// point (25, 3) of the truck's image; moved 6 m to the right it does not.
TEST_F(RadarMirror, ACarInThePathBlocksTheImage)
{
    add(RadarRCS_Truck, 50, 0, 10, 2.5);
    add(RadarRCS_Car, 20, 1.5);
    Cand[1].Visible = 0; // seen or not, it blocks
    EXPECT_EQ(run(), 0);
    Cand[1].Ref_0[1] = -4.5;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(Out[0]->Obj.ObjId, -10);
}

TEST_F(RadarMirror, AnImageKeepsItsSlotUntilItIsGone)
{
    add(RadarRCS_Truck, 50, 0, 10, 2.5);
    ASSERT_EQ(run(), 1);
    Ghost[0].Slot = radarSensor_GetFreeId(IdMap.data(), 10); // as the list gives it
    ASSERT_EQ(Ghost[0].Slot, 0);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(Ghost[0].Slot, 0);
    EXPECT_EQ(Ghost[0].Obj.MeasStat, RadarMeas_Measured); // the object's own
    // the truck drives off beyond 100 m: the image and its output slot are released
    Cand[0].E->Obj.Dist = 120;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(Ghost[0].Slot, -1);
    EXPECT_EQ(IdMap[0], -1);
    // an image whose candidate is gone from the run is released as well
    Cand[0].E->Obj.Dist = 50;
    ASSERT_EQ(run(), 1);
    Ghost[0].Slot = radarSensor_GetFreeId(IdMap.data(), 10);
    Cand.clear();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(IdMap[0], -1);
}

// A straight road of 150 m with a guard rail 3 m left of its reference line: the road's limits
// as the mirror targets read them, and the image of a truck 50 m ahead of a sensor on the line.
class RadarMirrorRoad : public RoadEvalTest {};

TEST_F(RadarMirrorRoad, TheImageAtAGuardRail)
{
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 150);
    section(lk, 0, {3.5, 3.5}, {3.5});
    tRoadSensorObj rec{};
    tRoadSOTrfBarrier &b = rec.TrfBarrier;
    b.s0 = 0, b.s1 = 150, b.t = 3, b.latRef = ROAD_LATREF_REFLINE, b.kind = 1, b.postKind = 1;
    b.mode = LK_Offset;
    ASSERT_GE(
        RoadAddSensorObject(road, RoadGetLinkRefLineObjId(road, lk), ROAD_OT_TRFBARRIER, &rec), 0)
        << lastMsg();
    finish();
    tRoadEvalHdl h = handle(0, ROAD_EVAL_LATERAL | ROAD_EVAL_TANGENT);

    // along the road the rail lies left, against it right; its normal points towards it
    struct Case {
        double dx;
        int side;
    };
    for (const Case &c : {Case{1, RadarLim_Left}, Case{-1, RadarLim_Right}}) {
        const double p[3] = {40, 0.5, 0}, dir[2] = {c.dx, 0};
        tRadarLimits lim{};
        ASSERT_EQ(radarSensor_RoadLimits(h, p, dir, &lim), 0);
        EXPECT_NEAR(lim.d[c.side], 2.5, 1e-6) << c.dx;
        EXPECT_EQ(lim.d[1 - c.side], 0) << c.dx;
        EXPECT_NEAR(lim.n[c.side][0], 0, 1e-9);
        EXPECT_NEAR(lim.n[c.side][1], 1, 1e-9) << c.dx;
    }
    const double none[3] = {40, 500, 0}, dir[2] = {1, 0};
    tRadarLimits lim{};
    EXPECT_NE(radarSensor_RoadLimits(nullptr, none, dir, &lim), 0);

    tRadarSettings set = clutterSettings();
    tRadarMirrorIn in{};
    in.Set = &set;
    in.Limits = radarSensor_RoadLimits;
    in.Ctx = h;
    in.Ground_0[0] = in.Pos_0[0] = 10;
    for (int k = 0; k < 3; k++) in.Rot_0[k][k] = 1;
    in.Vel_0[0] = 20;
    in.TransmitPower = 30;
    tRadarEntry truck{};
    truck.Slot = -1;
    truck.Obj.ObjId = 12;
    truck.Obj.DistX = truck.Obj.Dist = 50;
    truck.Obj.Length = 10;
    truck.Obj.Width = 2.5;
    truck.Obj.RCS = 20;
    truck.Obj.ProbExist = 7;
    tRadarMirrorCand c{};
    c.E = &truck;
    c.RCSClass = RadarRCS_Truck;
    c.Visible = 1;
    c.Ref_0[0] = 60;
    c.Ref_S[0] = 50;
    c.Ax_0[0] = 1;
    c.Gain = 20;
    tRadarEntry ghost[2] = {};
    ghost[0].Slot = ghost[1].Slot = -1;
    int idMap[4] = {-1, -1, -1, -1};
    tRadarEntry *out[2] = {};
    unsigned state = 5;
    ASSERT_EQ(radarSensor_MirrorTargets(&in, &state, &c, 1, ghost, 1, idMap, out), 1);
    EXPECT_EQ(out[0], &ghost[RadarLim_Left]);
    EXPECT_EQ(out[0]->Obj.ObjId, -12);
    EXPECT_NEAR(out[0]->Obj.DistX, 50, 1e-9);
    EXPECT_NEAR(out[0]->Obj.DistY, 6, 1e-6);
    EXPECT_DOUBLE_EQ(out[0]->Obj.RCS, 8);
    EXPECT_DOUBLE_EQ(out[0]->Obj.Length, 7);
    // the road's answers take no memory run after run
    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
        int made = 0;
        for (int k = 0; k < 100; k++)
            made += radarSensor_MirrorTargets(&in, &state, &c, 1, ghost, 1, idMap, out);
        TestCountAllocs = false;
        EXPECT_EQ(made, 100);
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// Straight ahead the corridor is the limits (3 m left, 2 m right); turning left at 1 m/s² with
// 10 m/s it is the circle of 100 m about (0, 100) with the same limits beside it: a point on it
// 40 deg on is inside, one 3 m towards the centre (left) too, one 2.6 or 5 m outside it not.
// Turning right the circle is about (0, -100) and left of the path lies away from its centre.
TEST(RadarCorridor, StraightAndCurved)
{
    const double I3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double v[3] = {10, 0, 0}, straight[3] = {0, 0, 0}, turn[3] = {0, 1, 0};
    const double turnR[3] = {0, -1, 0};
    struct Case {
        double x, y;
        const double *acc;
        bool inside;
    };
    const double a = 40 * Deg;
    const Case cases[] = {
        {30, 2.9, straight, true},
        {30, 3.1, straight, false},
        {30, -1.9, straight, true},
        {30, -2.1, straight, false},
        {100 * std::sin(a), 100 - 100 * std::cos(a), turn, true},
        {105 * std::sin(a), 100 - 105 * std::cos(a), turn, false},
        {30, 0, turn, false},                                   // straight ahead leaves the curve
        {97 * std::sin(a), 100 - 97 * std::cos(a), turn, true}, // 3 m inside the curve: left
        {102.6 * std::sin(a), 100 - 102.6 * std::cos(a), turn, false}, // 2.6 m right of it
        {100 * std::sin(a), -(100 - 100 * std::cos(a)), turnR, true},
        {105 * std::sin(a), -(100 - 105 * std::cos(a)), turnR, false},
        {30, 0, turnR, false},
        {103 * std::sin(a), -(100 - 103 * std::cos(a)), turnR, true},     // 3 m left of it
        {97.4 * std::sin(a), -(100 - 97.4 * std::cos(a)), turnR, false},  // 2.6 m right of it
    };
    for (const Case &c : cases) {
        const double p[3] = {c.x, c.y, 0};
        EXPECT_EQ(radarSensor_PointInPath(p, 3, 2, v, c.acc, I3), c.inside) << c.x << " " << c.y;
    }
}

TEST(RadarReflection, ProbabilityFallsWithDistance)
{
    EXPECT_NEAR(radarSensor_ReflectionProb(200, 0, 0), 0.7 - 0.6 * std::atan(12.0) / M_PI, 1e-15);
    EXPECT_NEAR(radarSensor_ReflectionProb(200, 0, 0), 0.416, 5e-4);
    EXPECT_DOUBLE_EQ(radarSensor_ReflectionProb(80, 0, 0), 0.7);
    EXPECT_NEAR(radarSensor_ReflectionProb(0, 0, 0), 0.7 + 0.6 * std::atan(8.0) / M_PI, 1e-15);
    EXPECT_DOUBLE_EQ(radarSensor_ReflectionProb(80, 1, 1), 0); // wholly hidden
    EXPECT_DOUBLE_EQ(radarSensor_ReflectionProb(80, 0.5, 1), 0.35);
}

// ---- length, width and obstacle probability ----

tRadarMovAvg freshFilter()
{
    tRadarMovAvg f{};
    f.Window = 10;
    f.ObjId = -1;
    return f;
}

// A car 4 x 2 m seen from behind, or a crossing truck group, by a radar of 1 m and 1 deg.
tRadarSizeIn sizeIn(double dist, int meas)
{
    tRadarSizeIn in{};
    in.VisLength = 4;
    in.VisWidth = 2;
    in.Ext[0] = dist - 2, in.Ext[1] = dist + 2, in.Ext[2] = -1, in.Ext[3] = 1;
    in.IncAzimuth = M_PI;
    in.Dist = dist;
    in.MeasStat = meas;
    return in;
}

TEST(RadarSize, ANewObjectWithOneReflectionIsNoiseAboutZero)
{
    // at 200 m one cell of 1 m x 3.5 m holds a car of 2 m width: 4 cells reflect with 0.416
    tRadarSettings s = clutterSettings();
    s.AccuracyDistance = 0.3;
    unsigned state = 11;
    int single = 0;
    for (int k = 0; k < 400; k++) {
        tRadarMovAvg fl = freshFilter(), fw = freshFilter();
        double L = -1, W = -1;
        const tRadarSizeIn in = sizeIn(200, RadarMeas_New);
        const int nr = radarSensor_SizeEstimate(&s, &in, &state, &fl, &fw, 3, &L, &W);
        ASSERT_GE(nr, 0);
        ASSERT_LE(nr, 4);
        if (nr < 2) {
            single++;
            EXPECT_LE(L, 0.3);
            EXPECT_LE(W, 0.3);
        }
        EXPECT_GE(L, 0);
        EXPECT_GE(W, 0);
    }
    // P(nr < 2) = 0.584^4 + 4 0.416 0.584^3 = 0.45
    EXPECT_NEAR(single / 400.0, std::pow(0.584, 4) + 4 * 0.416 * std::pow(0.584, 3), 0.08);
}

// A truck group 12 m long crossing 30 m ahead (|VrelY| > |VrelX| + 3): its length is the y
// extent. Seen from the side, 57 cells of 1 m x 0.52 m give int(57 0.962) = 54 reflections:
// the length is the spread of 54 draws (near 1) times 12 m, the width at least 54 / 23 = 2
// range cells, each less the 0.3 m of noise.
TEST(RadarSize, ACrossingGroupIsAsLongAsItIsWide)
{
    tRadarSettings s = clutterSettings();
    s.AccuracyDistance = 0.3;
    tRadarSizeIn in = sizeIn(30, RadarMeas_New);
    in.Merged = 1;
    in.Ext[0] = 29, in.Ext[1] = 31.5, in.Ext[2] = -6, in.Ext[3] = 6;
    in.VrelX = 0.5;
    in.VrelY = 12;
    in.IncAzimuth = -M_PI / 2;
    unsigned state = 4;
    for (int k = 0; k < 50; k++) {
        tRadarMovAvg fl = freshFilter(), fw = freshFilter();
        double L = 0, W = 0;
        EXPECT_EQ(radarSensor_SizeEstimate(&s, &in, &state, &fl, &fw, 9, &L, &W),
                  int(57 * (0.7 - 0.6 * std::atan(-5.0) / M_PI)));
        EXPECT_GT(L, 0.7 * 12);
        EXPECT_LE(L, 1.05 * 12 + 0.3);
        EXPECT_GE(W, 2 - 0.3);
        EXPECT_LE(W, 2 + 2 + 0.3);
    }
}

// An object of one resolution cell seen again with at most one reflection keeps its size.
TEST(RadarSize, FewReflectionsKeepTheLastSize)
{
    tRadarSettings s = clutterSettings();
    s.AccuracyDistance = 0.3;
    tRadarSizeIn in = sizeIn(200, RadarMeas_Measured);
    in.VisLength = in.VisWidth = 0.5;
    in.PrevLength = 0.4;
    in.PrevWidth = 0.45;
    in.PrevLengthClass = 1;
    unsigned state = 21;
    for (int k = 0; k < 20; k++) {
        tRadarMovAvg fl = freshFilter(), fw = freshFilter();
        double L = 0, W = 0;
        EXPECT_LE(radarSensor_SizeEstimate(&s, &in, &state, &fl, &fw, 9, &L, &W), 1);
        EXPECT_DOUBLE_EQ(L, 0.4);
        EXPECT_DOUBLE_EQ(W, 0.45);
    }
}

TEST(RadarSize, TheUnitNormalLiesWithinItsBound)
{
    unsigned state = 8;
    double sum = 0;
    const int n = 20000;
    for (int k = 0; k < n; k++) {
        const double v = radarSensor_Normal01(&state);
        ASSERT_GE(v, -0.5);
        ASSERT_LE(v, 1.5);
        sum += v;
    }
    EXPECT_NEAR(sum / n, 0.5, 4 * (1 / 3.0) / std::sqrt(n));
}

// A vehicle 2 m wide with the sensor in its middle: the corridor is ±1.3 m; a footprint wholly
// 0.5 m beyond it gives 0.5, 1 m beyond 0, one reaching into it 1. Driving a left curve of
// 100 m the same holds about the circle, with left towards its centre.
TEST(RadarObstacle, ProbabilityBesideTheCorridor)
{
    const double I3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double v[3] = {10, 0, 0}, straight[3] = {0, 0, 0}, turn[3] = {0, 1, 0};
    struct Case {
        double y0, y1;
        double expect;
    };
    const Case cases[] = {
        {1.8, 3.8, 0.5}, {-3.8, -1.8, 0.5}, {2.3, 4.3, 0},
        {1.0, 3.0, 1},   {-0.5, 0.5, 1},    {1.5, 3.5, 0.8},
    };
    for (const Case &c : cases) {
        const double cx[4] = {30, 30, 34, 34}, cy[4] = {c.y0, c.y1, c.y1, c.y0};
        // straight at speed the path is a circle of 1e9 m: offsets to within 1e-6 m
        EXPECT_NEAR(radarSensor_ProbObst(cx, cy, 1, -1, v, straight, I3), c.expect, 1e-5) << c.y0;
        const double still[3] = {0.5, 0, 0}; // below 1 m/s the straight line itself
        EXPECT_NEAR(radarSensor_ProbObst(cx, cy, 1, -1, still, straight, I3), c.expect, 1e-12)
            << c.y0;
        // the same offsets from the circle's arc near its start
        double kx[4], ky[4];
        for (int k = 0; k < 4; k++) {
            const double a = cx[k] / 100, r = 100 - cy[k];
            kx[k] = r * std::sin(a);
            ky[k] = 100 - r * std::cos(a);
        }
        EXPECT_NEAR(radarSensor_ProbObst(kx, ky, 1, -1, v, turn, I3), c.expect, 1e-6) << c.y0;
    }
}

// The gradient noise starts at 0 and walks in equal steps to a random target, reached after
// the window, then on to the next; never beyond its bound; with bound 0 it adds nothing.
TEST(RadarGradientNoise, WalksInEqualStepsWithinItsBound)
{
    unsigned state = 17;
    tRadarMovAvg f = freshFilter();
    EXPECT_DOUBLE_EQ(radarSensor_GradientNoise(&f, &state, 4, 0.3, 5.0), 5.0); // anew: 0
    const double t1 = f.Target;
    ASSERT_NE(t1, 0);
    for (int k = 1; k < 10; k++)
        EXPECT_NEAR(radarSensor_GradientNoise(&f, &state, 4, 0.3, 0), k * t1 / 10, 1e-12) << k;
    EXPECT_NEAR(radarSensor_GradientNoise(&f, &state, 4, 0.3, 0), t1, 1e-12); // reached
    const double t2 = f.Target;
    for (int k = 1; k < 10; k++)
        EXPECT_NEAR(radarSensor_GradientNoise(&f, &state, 4, 0.3, 0), t1 + k * (t2 - t1) / 10,
                    1e-12);
    for (int k = 0; k < 2000; k++)
        ASSERT_LE(std::fabs(radarSensor_GradientNoise(&f, &state, 4, 0.3, 0)), 0.3);
    // another object starts again at 0
    EXPECT_DOUBLE_EQ(radarSensor_GradientNoise(&f, &state, 5, 0.3, 1.5), 1.5);
    tRadarMovAvg z = freshFilter();
    for (int k = 0; k < 50; k++)
        EXPECT_DOUBLE_EQ(radarSensor_GradientNoise(&z, &state, 1, 0, 2), 2);
}

// A car 4 x 2 m at 30 m straight ahead, estimated 6 m long and 1 m wide. From behind the rear
// left corner (nearest by the incident azimuth pi) moves a quarter of the way to the rear right
// (cos 2pi / 2 (1 - 1/2)), and the car is laid out from there: the rear face stays where the
// radar sees it, the centre lies 3 m beyond it. Seen from its left (and a little behind) the
// rear left corner is kept as it is and the car laid out forward of it and to its right.
TEST(RadarFootprint, RebuiltFromTheCornerTheRadarSees)
{
    struct Case {
        double inc;
        double refX, refY;
    };
    const Case cases[] = {
        {M_PI, 33, 0}, // from behind
        {M_PI / 2 + 0.1, 33,
         0.5}, // from the left: the longer length moves no share, the left side stays
    };
    for (const Case &c : cases) {
        double cx[4] = {30, 30, 34, 34}, cy[4] = {-1, 1, 1, -1},
               cz[4] = {-0.75, -0.75, -0.75, -0.75};
        double ref[3];
        radarSensor_AdaptFootprint(cx, cy, cz, 0, 0, c.inc, 6, 1, 4, 2, ref);
        EXPECT_NEAR(ref[0], c.refX, 1e-12) << c.inc;
        EXPECT_NEAR(ref[1], c.refY, 1e-12) << c.inc;
        EXPECT_NEAR(ref[2], -0.75, 1e-12);
        EXPECT_NEAR(cx[2] - cx[1], 6, 1e-12); // the rebuilt rectangle: 6 m along, 1 m across
        EXPECT_NEAR(cy[1] - cy[0], 1, 1e-12);
        EXPECT_NEAR(cx[0], 30, 1e-12); // the rear face stays
    }
    // a course of 0.2 rad lays the car out along it
    double cx[4] = {30, 30, 34, 34}, cy[4] = {-1, 1, 1, -1}, cz[4] = {0, 0, 0, 0}, ref[3];
    radarSensor_AdaptFootprint(cx, cy, cz, 0.1, 0.2, M_PI, 4, 2, 4, 2, ref);
    EXPECT_NEAR(std::atan2(cy[2] - cy[1], cx[2] - cx[1]), 0.2, 1e-12);
    EXPECT_NEAR(std::hypot(cx[2] - cx[1], cy[2] - cy[1]), 4, 1e-12);
}

} // namespace
