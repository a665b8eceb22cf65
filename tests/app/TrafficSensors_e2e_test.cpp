// Sensors end to end: the program runs the example test run TrafficSensors (the sensor car
// MidSizeCarSensors at 50 km/h on route Ring behind the car Lead at 45 km/h in the same lane,
// with a van beyond it, an oncoming car and a pedestrian) with every cycle stored, and the
// sensor quantities are checked against the road positions of the cars and against the car's
// own motion:
// - the front object sensor (NearestInPath, 150 m, 30 x 10 deg, every 40 ms, at the front
//   bumper 0.5 m above the ground) has the lead car as its relevant target; its nearest-point
//   distance is the gap from the sensor to the lead car's rear face, its radial speed the
//   difference of the two speeds, both held between the sensor's cycles;
// - DetectLevel is 2 for the relevant target, 1 for the other objects it sees;
// - the inertial sensor at the centre of mass reads its point's acceleration plus gravity in its
//   own axes; the slip-angle sensor above the front axle reads the angle of its point's velocity,
//   which follows from the inertial sensor's velocity and yaw rate by rigid-body kinematics.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RingRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;          // cycle time [s]
constexpr double SensorCycle = 0.040; // the front sensor's cycle time [s]
constexpr double G = 9.806;           // gravity of the simulation [m/s^2]

// Positions of the car MidSizeCarSensors in its data set's frame (origin on the ground below the
// rear end): the road point its sRoad belongs to lies midway between the front wheel carriers
// (front axle, 3.80 m), the front sensor at the bumper (4.75 m, 0.5 m up), the inertial sensor at
// the centre of mass (2.72 m), the slip-angle sensor above the front axle (3.80 m).
constexpr double xRoadPoint = 3.80, xFront = 4.75, xIMU = 2.72, xSlip = 3.80;
// The lead car's sRoad is its centre's; its rear face lies half its length (4.5 m) behind.
constexpr double LeadHalfLength = 4.5 / 2;

const ExampleRun &trafficSensors()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficsensors", "TrafficSensors");
    return r;
}

class TrafficSensorsTest : public ExampleRunFixture<trafficSensors, 11000u> {
  protected:
    std::string q(const char *tail) const { return std::string("Sensor.Object.Vhcl.Front.") + tail; }
};

TEST_F(TrafficSensorsTest, FrontSensorMeasuresTheGapToTheCarAhead)
{
    const auto &t = time(), &sEgo = col("Car.Road.sRoad"),
               &sLead = col("Traffic.Lead.sRoad"), &tLead = col("Traffic.Lead.tRoad"),
               &vLead = col("Traffic.Lead.LongVel"), &vEgo = col("Vhcl.v"),
               &idLead = col("Traffic.Lead.ObjId");
    const auto &id = col(q("relvTgt.ObjId").c_str()), &dtct = col(q("relvTgt.dtct").c_str()),
               &ds = col(q("relvTgt.NearPnt.ds_p").c_str()), &dv = col(q("relvTgt.NearPnt.dv_p").c_str()),
               &dsy = col(q("relvTgt.NearPnt.ds.y").c_str()), &stamp = col(q("TimeStamp").c_str());
    for (const auto *c : {&id, &dtct, &ds, &dv, &dsy, &stamp}) ASSERT_EQ(c->size(), t.size());
    ASSERT_EQ(col("Sensor.Object.nSensors").size(), t.size());
    ASSERT_EQ(col("Sensor.Object.nSensors").back(), 1);
    RingRoad ring;
    ASSERT_TRUE(ring.ok());

    double worstGap = 0, worstDv = 0;
    int checked = 0, notLead = 0, notHeld = 0, offCycle = 0;
    for (size_t i = 1; i < t.size(); i++) {
        notLead += id[i] != idLead[i] || dtct[i] != 1;
        // Between two triggers the measures hold; triggers come every 40 ms.
        if (stamp[i] == stamp[i - 1])
            notHeld += ds[i] != ds[i - 1];
        else
            offCycle += std::fabs(stamp[i] - stamp[i - 1] - SensorCycle) > 1e-6;
        // The measures of a trigger are those of its cycle's positions. On the first straight
        // (lead car before route s 150) the gap along the road is the chord between the
        // sensor's road point and the middle of the lead car's rear edge, both taken at the lead
        // car's t (the sensor's height lifts both ends alike); the lateral offset of the two
        // cars in their lane is what the sensor itself reports in ds.y.
        if (stamp[i] != stamp[i - 1] && sLead[i] < 150) {
            double p[3], r[3];
            ASSERT_TRUE(ring.point(sEgo[i] + (xFront - xRoadPoint), tLead[i], p));
            ASSERT_TRUE(ring.point(sLead[i] - LeadHalfLength, tLead[i], r));
            const double along = std::hypot(r[0] - p[0], r[1] - p[1], r[2] - p[2]);
            const double gapAhead = std::hypot(along, dsy[i]);
            worstGap = std::max(worstGap, std::fabs(ds[i] - gapAhead));
            worstDv = std::max(worstDv, std::fabs(dv[i] - (vLead[i] - vEgo[i])));
            checked++;
        }
    }
    EXPECT_EQ(notLead, 0) << "cycles without the lead car as relevant target";
    EXPECT_EQ(notHeld, 0) << "cycles whose measure changed between triggers";
    EXPECT_EQ(offCycle, 0) << "triggers not 40 ms after the one before";
    EXPECT_GT(checked, 100);
    EXPECT_LT(worstGap, 0.01) << "the gap from both road positions within 1 cm";
    EXPECT_LT(worstDv, 0.01) << "the speed difference within 0.01 m/s";
    // The gap closes by the difference of the two speeds (the car's driver holds a little
    // below 50 km/h over the Ring's hills).
    double closing = 0;
    const size_t from = res->at(1.0), to = res->at(6.0);
    for (size_t i = from + 1; i <= to; i++) closing += (vEgo[i] - vLead[i]) * Dt;
    EXPECT_NEAR(ds[from] - ds[to], closing, 0.05);
}

TEST_F(TrafficSensorsTest, DetectLevelMarksTheTargetAndTheOthersInView)
{
    const auto &t = time(), &lead = col("Traffic.Lead.DetectLevel"), &van = col("Traffic.Van.DetectLevel"),
               &oncoming = col("Traffic.Oncoming.DetectLevel"), &walker = col("Traffic.Walker.DetectLevel");
    for (const auto *c : {&lead, &van, &oncoming, &walker}) ASSERT_EQ(c->size(), t.size());
    bool vanSeen = false, oncomingSeen = false;
    int leadNot2 = 0, othersAt2 = 0;
    for (size_t i = 1; i < t.size(); i++) {
        leadNot2 += lead[i] != 2;
        othersAt2 += van[i] == 2 || oncoming[i] == 2 || walker[i] == 2;
        vanSeen |= van[i] == 1;
        oncomingSeen |= oncoming[i] == 1;
    }
    EXPECT_EQ(leadNot2, 0) << "cycles the relevant target was not marked 2";
    EXPECT_EQ(othersAt2, 0) << "cycles another object was marked 2";
    EXPECT_TRUE(vanSeen) << "the van beyond the lead car is in view";
    EXPECT_TRUE(oncomingSeen) << "the oncoming car passes through the field of view";
    EXPECT_EQ(van[res->at(1.0)], 1) << "the van 100 m ahead on the straight";
}

// The specific force the inertial sensor reads in its own axes is its point's acceleration plus
// gravity, turned into the sensor's axes: its length is the length of Acc_0 + (0, 0, g).
TEST_F(TrafficSensorsTest, InertialSensorReadsAccelerationPlusGravity)
{
    const auto &t = time(), &ax = col("Sensor.Inertial.Vhcl.IMU.Acc_0.x"),
               &ay = col("Sensor.Inertial.Vhcl.IMU.Acc_0.y"), &az = col("Sensor.Inertial.Vhcl.IMU.Acc_0.z"),
               &bx = col("Sensor.Inertial.Vhcl.IMU.Acc_B.x"), &by = col("Sensor.Inertial.Vhcl.IMU.Acc_B.y"),
               &bz = col("Sensor.Inertial.Vhcl.IMU.Acc_B.z"), &vx = col("Sensor.Inertial.Vhcl.IMU.Vel_B.x"),
               &v = col("Vhcl.v");
    for (const auto *c : {&ax, &ay, &az, &bx, &by, &bz, &vx}) ASSERT_EQ(c->size(), t.size());
    double worst = 0, worstV = 0, worstZ = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const double f0 = std::hypot(ax[i], ay[i], az[i] + G), fB = std::hypot(bx[i], by[i], bz[i]);
        worst = std::max(worst, std::fabs(f0 - fB));
        worstV = std::max(worstV, std::fabs(vx[i] - v[i]));
        worstZ = std::max(worstZ, std::fabs(bz[i] - G));
    }
    EXPECT_LT(worst, 1e-4) << "|Acc_B| = |Acc_0 + g| within the 4-byte storage";
    EXPECT_LT(worstZ, 1.0) << "mostly gravity along its z axis";
    EXPECT_LT(worstV, 0.05) << "the forward speed in its axes is the car's";
}

// The slip-angle sensor's point moves with the body: its lateral velocity is the inertial
// sensor's plus the yaw rate times the distance between the two points along the car.
TEST_F(TrafficSensorsTest, SlipAngleFollowsFromTheBodysMotion)
{
    const auto &t = time(), &ang = col("Sensor.SAngle.Vhcl.SlipAngle.Ang"),
               &vx = col("Sensor.Inertial.Vhcl.IMU.Vel_B.x"), &vy = col("Sensor.Inertial.Vhcl.IMU.Vel_B.y"),
               &r = col("Sensor.Inertial.Vhcl.IMU.Omega_B.z");
    for (const auto *c : {&ang, &vx, &vy, &r}) ASSERT_EQ(c->size(), t.size());
    double worst = 0, largest = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const double expect = std::atan2(vy[i] + r[i] * (xSlip - xIMU), vx[i]);
        worst = std::max(worst, std::fabs(ang[i] - expect));
        largest = std::max(largest, std::fabs(ang[i]));
    }
    EXPECT_LT(worst, 2e-3);
    EXPECT_GT(largest, 5e-3) << "the angle moves on the Ring's arcs";
}

} // namespace
