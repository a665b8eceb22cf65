// Radar end to end: the program runs the example test run RadarRing (the radar car
// MidSizeCarSensorsRadar behind traffic on Ring, its radar on a worker thread) with every cycle
// stored, as a new user runs it. The car ahead is listed with distance, its x and y parts and
// radial speed whose errors against the true values (from the object sensor at the same place:
// its reference point plus the half box the radar measures to) average out within their
// standard errors; the fixed seed repeats the list bit for bit, and the same run with the radar
// inline gives the same list.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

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
    static const ExampleRun r =
        runExampleEveryCycle("vtx-radarring3", "RadarRing", [](const fs::path &p) {
            const fs::path f = p / "Data" / "Vehicle" / "MidSizeCarSensorsRadar";
            std::ifstream in(f);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string s = ss.str();
            const std::string key = "Sensor.10.Parallelization = 1";
            const size_t at = s.find(key);
            if (at == std::string::npos) return false;
            s.replace(at, key.size(), "Sensor.10.Parallelization = 0");
            std::ofstream(f) << s;
            return true;
        });
    return r;
}

constexpr double Half[3] = {4.5 / 2, 0,
                            1.45 / 2}; // the lead car's box centre from its reference point [m]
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
    void truth(size_t i, double c[3]) const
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
    }
};

TEST_F(RadarRingTest, TheCarAheadWithTheConfiguredAccuracies)
{
    EXPECT_EQ(exampleRun->log.find("ERROR"), std::string::npos) << exampleRun->log;
    EXPECT_EQ(exampleRun->log.find("WARNING"), std::string::npos) << exampleRun->log;
    const auto &t = time();
    // Both sensors compute at the multiples of 40 ms (the radar every 20 ms): compare there,
    // the speed against the true distance's central difference over ±40 ms.
    double eD = 0, eX = 0, eY = 0, eV = 0, sY2 = 0;
    int n = 0;
    for (size_t i = 40; i + 40 < t.size(); i++) {
        if (std::lround(t[i] * 1000) % 40 != 0 || t[i] < 0.5) continue;
        const int k = slotOfLead(i);
        ASSERT_GE(k, 0) << "the car ahead is listed at " << t[i];
        const std::string s = R + "Obj" + std::to_string(k) + ".";
        double c[3], cb[3], ca[3];
        truth(i, c);
        truth(i - 40, cb);
        truth(i + 40, ca);
        const double d = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        const double v = (std::sqrt(ca[0] * ca[0] + ca[1] * ca[1] + ca[2] * ca[2]) -
                          std::sqrt(cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2])) /
                         0.08;
        eD += col(s + "Dist")[i] - d;
        eX += col(s + "DistX")[i] - std::cos(std::atan2(c[1], c[0])) * d;
        eY += col(s + "DistY")[i] - std::sin(std::atan2(c[1], c[0])) * d;
        eV += col(s + "Vrel")[i] - v;
        const double sAz = d * 0.3 * M_PI / 180 / 3; // azimuth bound 0.3 deg, three sigma
        sY2 += sAz * sAz;
        n++;
    }
    ASSERT_GT(n, 250);
    // the bounds are three standard deviations of the normal the radar draws from
    const double sD = 0.3 / 3, sV = 0.1 / 3, sY = std::sqrt(sY2 / n);
    EXPECT_NEAR(eD / n, 0, 3 * sD / std::sqrt(n));
    EXPECT_NEAR(eX / n, 0, 3 * sD / std::sqrt(n));
    EXPECT_NEAR(eY / n, 0, 3 * sY / std::sqrt(n));
    EXPECT_NEAR(eV / n, 0, 3 * sV / std::sqrt(n));
    // closing on the car ahead: 50 against 45 km/h
    const int k = slotOfLead(t.size() / 2);
    ASSERT_GE(k, 0);
    EXPECT_NEAR(col(R + "Obj" + std::to_string(k) + ".Vrel")[t.size() / 2], -5 / 3.6, 0.6);
    EXPECT_EQ(col(R + "nLanesL")[t.size() / 2] + col(R + "nLanesR")[t.size() / 2], 2)
        << "the two lanes of its direction";
}

// The radar's columns of two runs, equal bit for bit.
void expectSameList(const ErgResult &a, const ErgResult &b)
{
    ASSERT_EQ(a["Time"].size(), b["Time"].size());
    for (int k = 0; k < 4; k++)
        for (const char *q :
             {"ObjId", "Dist", "DistX", "DistY", "DistZ", "Vrel", "VrelX", "VrelY", "RCS",
              "SignalStrength", "SNR", "ProbDetect", "ProbExist", "MeasStat", "DynProp"}) {
            const std::string name = R + "Obj" + std::to_string(k) + "." + q;
            const auto &x = a[name], &y = b[name];
            ASSERT_FALSE(x.empty()) << name;
            EXPECT_TRUE(x == y) << name;
        }
    for (const char *q :
         {"RolCount", "nObj", "nLanesL", "nLanesR", "DistToLeftBorder", "DistToRightBorder"})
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
