// Free space and collisions end to end: the program runs the example test run
// FreeSpaceCollision (the sensor car MidSizeCarSensors at 30 km/h on the flat test area into a
// box 1 m long, 4 m wide and 1.5 m high standing in its way) with every cycle stored, and the
// sensors are checked against the geometry of the car and the box:
// - each column of the free-space sensor (in the front bumper, 40 x 10 deg in four columns of
//   10 deg, every 10 ms) reports the point of the box's rear face nearest to the sensor within
//   the column: straight ahead for the two inner columns, at the column's inner edge (10 deg)
//   for the outer ones once the face reaches it; its distance to 1 mm, its radial speed the
//   car's speed along the line of sight;
// - the collision sensor counts one contact from the cycle the front bumper reaches the rear
//   face, reports the box while the car's outer skin overlaps it, and none after the car has
//   passed through; each wheel counts its contacts with the box's rear face on the way in and
//   its front face on the way out, each from a tire radius before the face.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double D2R = M_PI / 180;
constexpr double SensorX = 4.75, SensorZ = 0.5; // the sensor in the bumper, from Fr1 [m]
constexpr double CarFront = 4.75;                // the outer skin's front, from Fr1 [m]
constexpr double FrontAxle = 3.80, RearAxle = 1.05; // the wheels' centres, from Fr1 [m]
constexpr double TireRadius = 0.31;              // 195/55 R16, the tire's nominal radius [m]
constexpr double BoxLength = 1.0, BoxHalfWidth = 2.0, BoxHalfHeight = 0.75; // [m]
constexpr double SensorCycle = 0.010; // [s]

const ExampleRun &freeSpaceCollision()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fscoll", "FreeSpaceCollision");
    return r;
}

class FreeSpaceCollisionTest : public CleanExampleRunFixture<freeSpaceCollision, 7900u> {
  protected:
    const std::vector<double> &seg(int k, const char *q) const
    {
        return col("Sensor.FSpace.Vhcl.FreeSpace.Segm." + std::to_string(k) + "." + q);
    }
    const std::vector<double> &coll(const char *q) const
    {
        return col(std::string("Sensor.Collision.Vhcl.") + q);
    }
};

// The sensor's position in Fr0 from Fr1's origin and angles (Rz Ry Rx).
void sensorPos(double out[3], double tx, double ty, double tz, double roll, double pitch,
               double yaw)
{
    const double cx = std::cos(roll), sx = std::sin(roll), cy = std::cos(pitch),
                 sy = std::sin(pitch), cz = std::cos(yaw), sz = std::sin(yaw);
    out[0] = tx + SensorX * cy * cz + SensorZ * (cx * sy * cz + sx * sz);
    out[1] = ty + SensorX * cy * sz + SensorZ * (cx * sy * sz - sx * cz);
    out[2] = tz - SensorX * sy + SensorZ * cx * cy;
}

TEST_F(FreeSpaceCollisionTest, EachColumnSeesTheNearestPointOfTheBoxFaceInIt)
{
    const auto &t = time(), &stamp = col("Sensor.FSpace.Vhcl.FreeSpace.TimeStamp");
    const auto &tx = col("Car.Fr1.tx"), &ty = col("Car.Fr1.ty"), &tz = col("Car.Fr1.tz");
    const auto &roll = col("Vhcl.Roll"), &pitch = col("Vhcl.Pitch"), &yaw = col("Vhcl.Yaw");
    const auto &v = col("Vhcl.v"), &id = col("Traffic.Box.ObjId");
    const auto &bx = col("Traffic.Box.t.x"), &by = col("Traffic.Box.t.y"),
               &bz = col("Traffic.Box.t.z");
    // column k spans the azimuths a1 .. a2 (column 0 at the left edge)
    const double edges[4][2] = {{10, 20}, {0, 10}, {-10, 0}, {-20, -10}};
    double worstDs = 0, worstDv = 0;
    int triggers = 0, offCycle = 0, seen[4] = {}, empty[4] = {}, wrongId = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (stamp[i] == stamp[i - 1]) continue;
        offCycle += std::fabs(stamp[i] - stamp[i - 1] - SensorCycle) > 1e-6;
        double S[3];
        sensorPos(S, tx[i], ty[i], tz[i], roll[i], pitch[i], yaw[i]);
        const double gx = bx[i] - S[0];
        if (gx < 0.05) break; // the bumper at the face
        triggers++;
        ASSERT_LT(std::fabs(S[2] - bz[i]), BoxHalfHeight) << "the sensor at the face's height";
        // the face's azimuths seen from the sensor
        const double bMin = std::atan2(by[i] - BoxHalfWidth - S[1], gx),
                     bMax = std::atan2(by[i] + BoxHalfWidth - S[1], gx);
        for (int k = 0; k < 4; k++) {
            const double lo = std::max(yaw[i] + edges[k][0] * D2R, bMin),
                         hi = std::min(yaw[i] + edges[k][1] * D2R, bMax);
            const double oid = seg(k, "ObjId")[i], ds = seg(k, "ds")[i], dv = seg(k, "dv")[i];
            if (lo > hi) {
                // the column passes beside the face; skip the cycles the face sits at its edge
                if (lo - hi > 1e-4) {
                    wrongId += oid != -1;
                    empty[k]++;
                }
                continue;
            }
            if (hi - lo < 1e-4) continue;
            wrongId += oid != id[i];
            seen[k]++;
            // the point of the face line nearest to the sensor within the column
            const double beta = std::clamp(0.0, lo, hi);
            const double dsHand = gx / std::cos(beta);
            worstDs = std::max(worstDs, std::fabs(ds - dsHand));
            // the box stands: it closes at the car's speed along the line of sight
            worstDv = std::max(worstDv, std::fabs(dv + v[i] * std::cos(beta - yaw[i])));
        }
    }
    EXPECT_EQ(offCycle, 0) << "triggers not 10 ms after the one before";
    EXPECT_GT(triggers, 500);
    EXPECT_EQ(wrongId, 0) << "columns with a wrong object id";
    for (int k = 0; k < 4; k++) EXPECT_GT(seen[k], 10) << "column " << k;
    // the outer columns see the box only from 11.3 m on, the inner ones always
    EXPECT_GT(empty[0], 100);
    EXPECT_GT(empty[3], 100);
    EXPECT_EQ(empty[1] + empty[2], 0);
    EXPECT_LT(worstDs, 0.001) << "the distance to the face by hand within 1 mm";
    EXPECT_LT(worstDv, 0.01) << "the closing speed within 0.01 m/s";
}

TEST_F(FreeSpaceCollisionTest, FirstContactCountsOnceWithTheBoxsId)
{
    const auto &t = time(), &tx = col("Car.Fr1.tx"), &bx = col("Traffic.Box.t.x"),
               &id = col("Traffic.Box.ObjId");
    const auto &count = coll("Fr1.Count"), &oid = coll("Fr1.ObjId");
    // the first cycle in which the front reaches the rear face, by the positions
    size_t first = t.size();
    for (size_t i = 0; i < t.size() && first == t.size(); i++)
        if (tx[i] + CarFront >= bx[i]) first = i;
    ASSERT_LT(first, t.size());
    size_t counted = t.size();
    for (size_t i = 0; i < t.size() && counted == t.size(); i++)
        if (count[i] == 1) counted = i;
    // a cycle at 30 km/h drives 8.3 mm; the bumper's exact x at the face's height moves with
    // the pitch by about a millimetre
    EXPECT_LE(counted > first ? counted - first : first - counted, 1u) << t[first] << " " << t[counted];
    EXPECT_EQ(oid[counted], id[counted]);
    int wrong = 0, overlapping = 0, after = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const double front = tx[i] + CarFront, back = tx[i], boxRear = bx[i],
                     boxFront = bx[i] + BoxLength;
        wrong += count[i] != (i >= counted ? 1 : 0);
        if (front > boxRear + 0.02 && back < boxFront - 0.02) {
            overlapping++;
            wrong += oid[i] != id[i];
        } else if (front < boxRear - 0.02 || back > boxFront + 0.02) {
            after += back > boxFront;
            wrong += oid[i] != -1;
        }
    }
    EXPECT_EQ(wrong, 0) << "cycles whose count or id are not those of the positions";
    EXPECT_GT(overlapping, 600); // 5.75 m of overlap at 8.3 m/s
    EXPECT_GT(after, 100);       // the car has passed through
    EXPECT_EQ(count.back(), 1);
}

TEST_F(FreeSpaceCollisionTest, WheelsTouchWhenTheirTreadsReachAFace)
{
    // A wheel (radius about 0.31 m) touches a face when its centre comes within a radius of it: the
    // box's rear face on the way in, its front face on the way out; in the middle of the box,
    // more than a radius from both, it touches none. So each wheel counts two contacts, each
    // starting at a radius from its face, the front wheels before the rear ones.
    const auto &t = time(), &tx = col("Car.Fr1.tx"), &bx = col("Traffic.Box.t.x");
    ASSERT_LT(coll("Fr1.Count").back(), 2);
    const struct {
        const char *q;
        double x; // the wheel centre from Fr1 [m]
    } wheels[] = {{"WFL.Count", FrontAxle}, {"WFR.Count", FrontAxle},
                  {"WRL.Count", RearAxle}, {"WRR.Count", RearAxle}};
    size_t firstFront = t.size(), firstRear = 0;
    for (const auto &w : wheels) {
        const auto &c = coll(w.q);
        int starts = 0;
        for (size_t i = 1; i < t.size(); i++) {
            if (c[i] == c[i - 1]) continue;
            ASSERT_EQ(c[i], c[i - 1] + 1) << w.q << " " << t[i];
            const double face = starts == 0 ? bx[i] : bx[i] + BoxLength;
            const double gap = std::fabs(face - (tx[i] + w.x));
            EXPECT_GT(gap, TireRadius - 0.01) << w.q << " " << t[i];
            EXPECT_LT(gap, TireRadius + 0.01) << w.q << " " << t[i];
            if (starts == 0 && w.x == FrontAxle) firstFront = std::min(firstFront, i);
            if (starts == 0 && w.x == RearAxle) firstRear = std::max(firstRear, i);
            starts++;
        }
        EXPECT_EQ(starts, 2) << w.q;
        EXPECT_EQ(c.back(), 2) << w.q;
    }
    EXPECT_LT(firstFront, firstRear);
}

} // namespace
