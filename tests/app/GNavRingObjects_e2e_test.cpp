// GNSS end to end: the program runs the example test run GNavRingObjects (the sensor car with a
// GPS receiver, MidSizeCarSensorsGNSS, under the driver model on RingObjects, whose flat-earth projection places it
// near 49 N, 8.4 E, on 1 January 2014 from 12:00:00) with every cycle stored. With every error
// model off the receiver's fix from the pseudoranges is the car's own position on the earth
// within millimetres and the clock error it finds 0; its velocity is the car's mean speed over
// the sensor's cycle; its time is the start's second of week (16 leap seconds) plus the
// simulation time.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

constexpr double SensorCycle = 0.1; // [s]

const ExampleRun &gnavRingObjects()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-gnavringobj", "GNavRingObjects");
    return r;
}

class GNavRingObjectsTest : public ExampleRunFixture<gnavRingObjects, 29000u> {
  protected:
    const std::vector<double> &rx(const std::string &tail) const
    {
        return col("Sensor.GNav.Vhcl.Receiver." + tail);
    }
};

TEST_F(GNavRingObjectsTest, FixWithoutErrorsIsTheCarsPositionAndClock)
{
    // The receiver starts without an error or a warning (it notes the PRNs the file lacks).
    std::istringstream lines(exampleRun->log);
    int missing = 0;
    for (std::string l; std::getline(lines, l);) {
        if (l.find("GNavSensor") == std::string::npos) continue;
        EXPECT_NE(l.rfind("ERROR", 0), 0u) << l;
        EXPECT_NE(l.rfind("WARNING", 0), 0u) << l;
        missing += l.find("Missing data for GPS satellit") != std::string::npos;
    }
    EXPECT_EQ(missing, 8) << "the file has PRN 1 to 24";
    const auto &t = time(), &v = col("Car.v");
    const auto &nView = rx("SatNoDirectView"), &nMask = rx("SatNoOverElevMask"), &gdop = rx("GDOP");
    const auto &dx = rx("Position.ECEF_Delta.x"), &dy = rx("Position.ECEF_Delta.y"),
               &dz = rx("Position.ECEF_Delta.z"), &dh = rx("Position.LLH_Delta.H"),
               &dClock = rx("Time.ClockError_Delta"), &lat = rx("Position.LLH.Lat"),
               &lon = rx("Position.LLH.Long"), &sow = rx("Time.secsOfWeek"),
               &vx = rx("Position.ECEFVel.x"), &vy = rx("Position.ECEFVel.y"),
               &vz = rx("Position.ECEFVel.z"), &prn1 = rx("channel1.PRN"), &x = rx("Position.ECEF.x");
    double worst = 0, worstClock = 0, worstSpeed = 0;
    int checked = 0, moved = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (t[i] < SensorCycle) continue; // the first sensor cycles
        ASSERT_GE(nView[i], 4) << t[i];
        EXPECT_EQ(nView[i], nMask[i]) << "no traffic to hide a satellite";
        EXPECT_GT(prn1[i], 0);
        EXPECT_LT(gdop[i], 20);
        worst = std::max({worst, std::fabs(dx[i]), std::fabs(dy[i]), std::fabs(dz[i]), std::fabs(dh[i])});
        worstClock = std::max(worstClock, std::fabs(dClock[i]));
        EXPECT_NEAR(lat[i], 49 * M_PI / 180, 0.001);
        EXPECT_NEAR(lon[i], 8.4 * M_PI / 180, 0.001);
        // The second of week the receiver was last triggered in.
        EXPECT_NEAR(sow[i] - 302416, t[i], SensorCycle + 1e-3) << t[i];
        // A new position: the velocity is the step over the cycle since the last one.
        if (t[i] > 2 && x[i] != x[i - 1]) {
            double mean = 0;
            for (size_t k = i - 100; k < i; k++) mean += v[k] / 100;
            worstSpeed = std::max(worstSpeed, std::fabs(std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]) - mean));
            moved++;
        }
        checked++;
    }
    EXPECT_GT(checked, 29000);
    EXPECT_GT(moved, 250) << "the position follows the car every sensor cycle";
    EXPECT_LT(worst, 1e-3);
    EXPECT_LT(worstClock, 1e-3);
    EXPECT_LT(worstSpeed, 0.1);
    EXPECT_GT(v.back(), 5) << "the car drives";
}

} // namespace
