// Radar end to end: the example run RadarRing (the radar car behind traffic on Ring, its radar on
// a worker) run as a user runs it. The car ahead listed as the relevant target with the
// configured accuracies against the true values, the mean signal strength the radar equation,
// and the same list again with the same seed and with the radar inline.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const ExampleRun &radarRing()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-radarring", "RadarRing");
    return r;
}
const ExampleRun &radarRingAgain()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-radarring2", "RadarRing");
    return r;
}
// The same run with the radar computed on the simulation thread.
const ExampleRun &radarRingInline()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-radarring3", "RadarRing",
        replaceInProjectFile("Data/Vehicle/MidSizeCarSensorsRadar", "Sensor.10.Parallelization = 1",
                             "Sensor.10.Parallelization = 0"));
    return r;
}

// The same run with the radar computing every cycle: some 11000 model runs for the mean of the
// signal strength.
const ExampleRun &radarRingEveryCycle()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-radarring4", "RadarRing",
        replaceInProjectFile("Data/Vehicle/MidSizeCarSensorsRadar", "Sensor.10.CycleTime = 20",
                             "Sensor.10.CycleTime = 1"));
    return r;
}

// The lead car's box centre from its reference point, the middle of its rear face [m].
constexpr double Half[3] = {4.5 / 2, 0, 0};
constexpr double LeadWidth = 1.8;      // [m]
const std::string R = "Sensor.Radar.Vhcl.Radar.";
const std::string O = "Sensor.Object.Vhcl.Front.relvTgt.RefPnt.";

class RadarRingTest : public ExampleRunFixture<radarRing, 11000u> {
  protected:
    // The slot the lead car is listed in at row i, -1 none.
    int slotOfLead(size_t i) const
    {
        const double lead = col("Traffic.Lead.ObjId")[i];
        for (int k = 0; k < 4; k++)
            if (col(R + "Obj" + std::to_string(k) + ".ObjId")[i] == lead) return k;
        return -1;
    }
    // The true box centre of the lead car in the sensor frame at row i (object sensor's
    // reference point, its relative orientation applied to the half box).
    void truth(size_t i, double c[3], bool *inView = nullptr) const
    {
        const double rx = col(O + "r_zyx.x")[i], ry = col(O + "r_zyx.y")[i],
                     rz = col(O + "r_zyx.z")[i];
        const double cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry),
                     cz = std::cos(rz), sz = std::sin(rz);
        const double M[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                                {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                                {-sy, cy * sx, cy * cx}};
        const double ds[3] = {col(O + "ds.x")[i], col(O + "ds.y")[i], col(O + "ds.z")[i]};
        for (int r = 0; r < 3; r++)
            c[r] = ds[r] + M[r][0] * Half[0] + M[r][1] * Half[1] + M[r][2] * Half[2];
        // the whole footprint within the 20 deg the radar sees across (else it measures the
        // part it sees)
        if (inView == nullptr) return;
        *inView = true;
        for (double l : {-1.0, 1.0})
            for (double w : {-1.0, 1.0}) {
                const double x = c[0] + M[0][0] * l * Half[0] + M[0][1] * w * LeadWidth / 2;
                const double y = c[1] + M[1][0] * l * Half[0] + M[1][1] * w * LeadWidth / 2;
                *inView = *inView && std::fabs(std::atan2(y, x)) < 10 * M_PI / 180;
            }
    }
};

TEST_F(RadarRingTest, TheCarAheadWithTheConfiguredAccuracies)
{
    EXPECT_EQ(exampleRun->log.find("ERROR"), std::string::npos) << exampleRun->log;
    EXPECT_EQ(exampleRun->log.find("WARNING"), std::string::npos) << exampleRun->log;
    const auto &t = time();
    // Both sensors compute at the multiples of 40 ms (the radar every 20 ms): compare there,
    // the speed against the true distance's central difference over ±40 ms.
    double eD = 0, eX = 0, eY = 0, eV = 0, sX2 = 0, sY2 = 0;
    int n = 0;
    for (size_t i = 40; i + 40 < t.size(); i++) {
        if (std::lround(t[i] * 1000) % 40 != 0 || t[i] < 0.5) continue;
        const int k = slotOfLead(i);
        ASSERT_GE(k, 0) << "the car ahead is listed at " << t[i];
        EXPECT_EQ(col(R + "RelvTgt")[i], k) << "the car ahead is the relevant target at " << t[i];
        const std::string s = R + "Obj" + std::to_string(k) + ".";
        double c[3], cb[3], ca[3];
        bool whole = false;
        truth(i, c, &whole);
        if (!whole) continue;
        truth(i - 40, cb);
        truth(i + 40, ca);
        const double d = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        const double v = (std::sqrt(ca[0] * ca[0] + ca[1] * ca[1] + ca[2] * ca[2]) -
                          std::sqrt(cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2])) /
                         0.08;
        // the bounds: the distance and azimuth accuracies (0.3 m, 0.3 deg) across and along
        // the line of sight, three standard deviations; the speed's 0.36 km/h
        const double a = std::atan2(c[1], c[0]), aD = 0.3, aA = 0.3 * M_PI / 180;
        const double bX = std::hypot(aD * std::cos(a), d * std::sin(a) * aA);
        const double bY = std::hypot(aD * std::sin(a), d * std::cos(a) * aA);
        const double errD = col(s + "Dist")[i] - d, errX = col(s + "DistX")[i] - c[0],
                     errY = col(s + "DistY")[i] - c[1], errV = col(s + "Vrel")[i] - v;
        // the truth comes from the object sensor's values as written (six digits): a margin
        EXPECT_LE(std::fabs(errD), aD + 1e-3) << t[i];
        EXPECT_LE(std::fabs(errX), bX + 1e-3) << t[i];
        EXPECT_LE(std::fabs(errY), bY + 1e-3) << t[i];
        EXPECT_LE(std::fabs(errV), 0.1 + 2e-3) << t[i];
        eD += errD;
        eX += errX;
        eY += errY;
        eV += errV;
        sX2 += bX * bX / 9;
        sY2 += bY * bY / 9;
        n++;
    }
    ASSERT_GT(n, 250);
    // Dist and Vrel are drawn anew each run: three standard deviations of their mean
    const double sD = 0.3 / 3, sV = 0.1 / 3;
    EXPECT_NEAR(eD / n, 0, 3 * sD / std::sqrt(n));
    EXPECT_NEAR(eV / n, 0, 3 * sV / std::sqrt(n));
    // The errors of DistX and DistY walk linearly from one drawn value to the next in ten runs,
    // 200 ms: each drawn value T weighs in m = 5 comparisons 40 ms apart with hat weights that add
    // up to 5 at any phase, so the mean error is sum(5 T) / n, of variance 5 sum(s^2) / n^2.
    const double m = 10 * 0.020 / 0.040;
    EXPECT_NEAR(eX / n, 0, 3 * std::sqrt(m * sX2) / n);
    EXPECT_NEAR(eY / n, 0, 3 * std::sqrt(m * sY2) / n);
    // closing on the car ahead: 50 against 45 km/h
    const int k = slotOfLead(t.size() / 2);
    ASSERT_GE(k, 0);
    EXPECT_NEAR(col(R + "Obj" + std::to_string(k) + ".Vrel")[t.size() / 2], -5 / 3.6, 0.6);
    EXPECT_EQ(col(R + "nLanesL")[t.size() / 2] + col(R + "nLanesR")[t.size() / 2], 2)
        << "the two lanes of its direction";
}

// The radar equation for the lead car's box centre c in the sensor frame, its heading rz
// relative to the sensor: the example's 12 dBm at 76.5 GHz, its antenna (sinc^2 of a 9.9 mm
// aperture in azimuth, a Gaussian 10 deg beam in elevation, 0.6 of the beam's solid-angle
// gain, tabulated as the example's map has it) both ways, the car's cross section at the incident
// azimuth (3 m^2 and Gaussian flashes of 7 m^2 ahead and 5 m^2 behind, 10 deg wide), 3 dB losses,
// the distance law and the two-way attenuation of the air (gases at 76.5 GHz, fog of the default
// 1000 m visibility).
double radarEquation(const double c[3], double rz)
{
    const double lambda = 299792458.0 / 76.5e9, deg = M_PI / 180;
    const double d = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double az = std::atan2(c[1], c[0]), el = std::atan2(c[2], std::hypot(c[0], c[1]));
    const double D = 0.886 * lambda / (20 * deg), g0 = 10 * std::log10(0.6 * 41253 / (20 * 10));
    auto gain = [&](double a, double e) { // [deg]
        const double x = M_PI * D * std::sin(a * deg) / lambda;
        const double sinc2 = x == 0 ? 1 : std::pow(std::sin(x) / x, 2);
        return std::max(g0 + 10 * std::log10(sinc2) - 12 * std::pow(e / 10, 2), g0 - 35);
    };
    // the map holds the pattern at every 0.5 deg of azimuth and 1 deg of elevation, between them
    // the radar interpolates linearly in both
    const double a0 = std::floor(az / deg / 0.5) * 0.5, e0 = std::floor(el / deg);
    const double fa = (az / deg - a0) / 0.5, fe = el / deg - e0;
    const double g = (1 - fa) * (1 - fe) * gain(a0, e0) + fa * (1 - fe) * gain(a0 + 0.5, e0) +
                     (1 - fa) * fe * gain(a0, e0 + 1) + fa * fe * gain(a0 + 0.5, e0 + 1);
    const double inc =
        std::remainder(M_PI + az - rz, 2 * M_PI) / deg; // the sensor seen from the car
    auto flash = [](double a, double at) { return std::exp(-std::pow((a - at) / 10, 2) / 2); };
    const double rcs =
        10 * std::log10(3 + 7 * flash(inc, 0) + 5 * flash(inc, 180) + 5 * flash(inc, -180));
    const double f = 76.5,
                 atten = 0.00136 * f * f - 0.2325 * f + 10.255 + 800.8 * std::pow(1000.0, -1.43);
    return 12 - 30 + 10 * std::log10(lambda * lambda / std::pow(4 * M_PI, 3)) + 2 * g + rcs - 3 -
           40 * std::log10(d) - atten * d * 0.002;
}

// Over some 11000 model runs the mean received power is that of the radar equation: the cross
// section fluctuates with an exponentially distributed power of mean 1 (standard deviation 1),
// so the mean of n runs lies within 3/sqrt(n) of it. The published strength is the mean power of
// the last ten runs: the equation's power is averaged over the same ten.
TEST(RadarRingSignal, MeanReceivedPowerIsTheRadarEquation)
{
    const ExampleRun &r = radarRingEveryCycle();
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
    const ErgResult &e = r.result;
    const auto &t = e["Time"];
    ASSERT_GT(t.size(), 11000u);
    // the true centre every cycle, between the object sensor's 40 ms samples linearly
    std::vector<std::array<double, 4>> truth(t.size());
    size_t last = 0;
    auto centre = [&](size_t i, std::array<double, 4> &out) {
        const double rz = e[O + "r_zyx.z"][i], ry = e[O + "r_zyx.y"][i];
        const double c[3] = {e[O + "ds.x"][i] + std::cos(rz) * std::cos(ry) * Half[0] +
                                 std::sin(ry) * Half[2],
                             e[O + "ds.y"][i] + std::sin(rz) * std::cos(ry) * Half[0],
                             e[O + "ds.z"][i] - std::sin(ry) * Half[0] + std::cos(ry) * Half[2]};
        out = {c[0], c[1], c[2], rz};
    };
    for (size_t i = 0; i < t.size(); i++) {
        if (std::lround(t[i] * 1000) % 40 != 0) continue;
        centre(i, truth[i]);
        for (size_t j = last + 1; j < i && last > 0; j++)
            for (int q = 0; q < 4; q++)
                truth[j][q] = truth[last][q] +
                              (truth[i][q] - truth[last][q]) * double(j - last) / double(i - last);
        last = i;
    }
    double sum = 0;
    int n = 0;
    for (size_t i = 500; i + 500 < t.size(); i++) {
        int k = -1;
        for (int q = 0; q < 4; q++)
            if (e[R + "Obj" + std::to_string(q) + ".ObjId"][i] == e["Traffic.Lead.ObjId"][i]) k = q;
        ASSERT_GE(k, 0) << t[i];
        double eq = 0;
        for (size_t j = i - 9; j <= i; j++) {
            const double c[3] = {truth[j][0], truth[j][1], truth[j][2]};
            eq += std::pow(10.0, radarEquation(c, truth[j][3]) / 10) / 10;
        }
        sum += std::pow(10.0, e[R + "Obj" + std::to_string(k) + ".SignalStrength"][i] / 10) / eq;
        n++;
    }
    ASSERT_GT(n, 10000);
    EXPECT_NEAR(sum / n, 1, 3 / std::sqrt(n));
}

// The radar's columns of two runs, equal bit for bit.
void expectSameList(const ErgResult &a, const ErgResult &b)
{
    ASSERT_EQ(a["Time"].size(), b["Time"].size());
    for (int k = 0; k < 4; k++)
        for (const char *q : {"ObjId", "Dist", "DistX", "DistY", "DistZ", "Vrel", "VrelX", "VrelY",
                              "RCS", "SignalStrength", "SNR", "ProbDetect", "ProbExist", "MeasStat",
                              "DynProp", "Length", "Width", "RelCourseAngle"}) {
            const std::string name = R + "Obj" + std::to_string(k) + "." + q;
            const auto &x = a[name], &y = b[name];
            ASSERT_FALSE(x.empty()) << name;
            EXPECT_TRUE(x == y) << name;
        }
    for (const char *q : {"RolCount", "nObj", "RelvTgt", "nLanesL", "nLanesR", "DistToLeftBorder",
                          "DistToRightBorder"})
        EXPECT_TRUE(a[R + q] == b[R + q]) << q;
}

TEST_F(RadarRingTest, TheSeedRepeatsTheListAndInlineEqualsTheWorker)
{
    const ExampleRun &again = radarRingAgain(), &inl = radarRingInline();
    ASSERT_TRUE(WIFEXITED(again.status) && WEXITSTATUS(again.status) == 0) << again.log;
    ASSERT_TRUE(WIFEXITED(inl.status) && WEXITSTATUS(inl.status) == 0) << inl.log;
    expectSameList(*res, again.result);
    expectSameList(*res, inl.result);
    EXPECT_GT(col(R + "RolCount").back(), 590) << "a list every 20 ms";
}

} // namespace
