// The driver among traffic end to end: the program runs the example test run DriverTraffic (the
// sensor car MidSizeCarSensors under a Driver step on route Ring, perception on, among a slower
// car and a standing van) with every cycle stored, and checks against the traffic's and the
// car's own quantities:
// - as a new user tries it, the run ends without error or warning;
// - the driver follows the slower car (40 km/h) and, once settled, keeps the time gap of his
//   parameters within 5 %; he drives on at his cruising speed once it has left the lane;
// - he stops behind the van standing in his lane at his desired distance, stays and drives on
//   when it leaves;
// - the driver's picture (the quantities of his perception) holds the lanes and objects that the
//   objects-by-lane sensor Lanes holds, at distances that differ by the sensor's mounting ahead
//   of the perception point;
// - in the test run DriverTrafficOvertake, with overtaking allowed, he passes a slower car on the
//   left over the free lane of the oncoming traffic and returns to his lane ahead of it;
// - in the test run DriverTrafficLanes, started on the outer lane that ends at the crossing, he
//   takes the route's lane, wholly and smoothly, before that lane ends.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Kmh = 1 / 3.6;
// The car MidSizeCarSensors in its data set's frame (origin below the rear end): Car.Road.sRoad
// belongs to the front axle (3.80 m), the front bumper and the sensor Lanes lie at 4.75 m, the
// driver's perception point (Sensor.PoI.pos of the test run) above the centre of mass at 2.72 m.
constexpr double xRoadPoint = 3.80, xFront = 4.75, xSensor = 4.75, xPerception = 2.72;
// The traffic's sRoad is its centre's: the car is 4.5 m long, the van 5.3 m.
constexpr double LeadHalfLength = 4.5 / 2, VanHalfLength = 5.3 / 2;
// The driver's parameters of the test run: time gaps and the minimum distance.
constexpr double TimeGapMin = 1.8, TimeGapMax = 3.6, DistMin = 6, Cruising = 50 * Kmh, LeadSpeed = 40 * Kmh;
constexpr double LeadOut = 70, VanOff = 95; // the lead car leaves the lane [s], the van drives off [s]

const ExampleRun &driverTraffic()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-drivertraffic", "DriverTraffic");
    return r;
}

class DriverTrafficTest : public CleanExampleRunFixture<driverTraffic, 101000u, true> {
  protected:
    // The gap between the bodies: from the car's front bumper to the rear of the object whose
    // centre is at route s sObj.
    double gap(size_t i, double sObj, double halfLength) const
    {
        return sObj - halfLength - (col("Car.Road.sRoad")[i] + xFront - xRoadPoint);
    }
};

// Behind the slower car: the driver closes up (from 12 s on he follows it, never nearer than his
// desired minimum distance TimeGapMin times the mean speed, less a tenth the prediction allows
// for) and settles within the middle band of his smooth approach, where the gap beyond the
// minimum distance is a quarter to three quarters of the span up to his maximum distance
// TimeGapMax times the mean speed: at the leader's speed v the time gap lies between
// TimeGapMin + (0.25 ... 0.75) (TimeGapMax - TimeGapMin), 2.25 ... 3.15 s. Settled (the last 15 s
// before the car leaves the lane) it stays within 5 % of that band's middle, 2.7 s, at the
// leader's speed within 3 %. After the car has left he drives at his cruising speed.
TEST_F(DriverTrafficTest, FollowsTheSlowerCarAtItsTimeGapAndDrivesOnWhenItLeaves)
{
    const auto &t = time(), &v = col("Vhcl.v"), &sLead = col("Traffic.Lead.sRoad"),
               &task = col("Driver.ReCon.Task");
    const double mid = TimeGapMin + 0.5 * (TimeGapMax - TimeGapMin);
    double nearest = 1e9, fastest = 0, tgMin = 1e9, tgMax = 0, dvMax = 0;
    int notFollowing = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] < 12 || t[i] > LeadOut) continue;
        const double g = gap(i, sLead[i], LeadHalfLength);
        nearest = std::min(nearest, g / (TimeGapMin * (v[i] + LeadSpeed) / 2));
        fastest = std::max(fastest, v[i]);
        notFollowing += task[i] < 11 || task[i] > 25;
        if (t[i] < LeadOut - 15) continue;
        tgMin = std::min(tgMin, g / v[i]);
        tgMax = std::max(tgMax, g / v[i]);
        dvMax = std::max(dvMax, std::fabs(v[i] - LeadSpeed));
    }
    EXPECT_EQ(notFollowing, 0) << "cycles without the following task while behind the car";
    EXPECT_GT(nearest, 0.9) << "nearest gap over the desired minimum distance";
    EXPECT_LT(fastest, Cruising) << "behind the car below the cruising speed [m/s]";
    EXPECT_GT(tgMin, 0.95 * mid) << "settled time gap [s]";
    EXPECT_LT(tgMax, 1.05 * mid) << "settled time gap [s]";
    EXPECT_LT(dvMax, 0.03 * LeadSpeed) << "settled at the leader's speed [m/s]";
    const size_t late = res->at(LeadOut + 8);
    EXPECT_NEAR(v[late], Cruising, 0.03 * Cruising) << "free again: the cruising speed";
    EXPECT_EQ(task[late], 0);
}

// The van stands in the lane: the driver stops behind it, the bodies' gap his desired distance at
// standstill (DistMin; TimeGapMin times a mean speed of 0 is less) within 20 cm, without
// creeping on, stays until it leaves and then drives on behind it.
TEST_F(DriverTrafficTest, StopsBehindTheStandingVanAndDrivesOnWhenItLeaves)
{
    const auto &t = time(), &v = col("Vhcl.v"), &sVan = col("Traffic.Van.sRoad"),
               &vVan = col("Traffic.Van.LongVel");
    double nearest = 1e9, tStand = -1, tOff = -1;
    for (size_t i = 0; i < t.size(); i++) {
        const double g = gap(i, sVan[i], VanHalfLength);
        if (g < 200) nearest = std::min(nearest, g);
        if (tStand < 0 && g < 50 && v[i] < 0.05) tStand = t[i];
        if (tStand > 0 && tOff < 0 && t[i] > VanOff && v[i] > 0.5) tOff = t[i];
    }
    ASSERT_GT(tStand, 0) << "the car stops behind the van";
    EXPECT_LT(tStand, VanOff - 3);
    const size_t stand = res->at(VanOff - 0.5);
    EXPECT_LT(v[stand], 0.01) << "standing until the van leaves";
    EXPECT_LT(vVan[stand], 1e-6) << "the van stands";
    const double standing = gap(stand, sVan[stand], VanHalfLength);
    EXPECT_NEAR(standing, DistMin, 0.2) << "gap at standstill [m]";
    EXPECT_NEAR(nearest, standing, 0.1) << "no creeping on [m]";
    ASSERT_GT(tOff, VanOff) << "the car drives on when the van leaves";
    EXPECT_LT(tOff, VanOff + 6);
    const size_t end = t.size() - 1;
    EXPECT_GT(v[end], 2) << "driving on at the end";
    EXPECT_GT(gap(end, sVan[end], VanHalfLength), DistMin) << "behind the van";
}

// The driver's picture and the sensor's at the sensor's triggers: the same objects in the own
// lane ahead, the driver's sMin the sensor's plus the sensor's mounting ahead of the perception
// point (on the straights and bends alike the lane distance of two points 2 m apart along the
// car).
TEST_F(DriverTrafficTest, TheDriversPictureIsTheSensors)
{
    const auto &t = time(), &stamp = col("Sensor.ObjByLane.Vhcl.Lanes.TimeStamp");
    const std::string D = "Sensor.ObjByLane.Driver.LanesC.0.", S = "Sensor.ObjByLane.Vhcl.Lanes.LanesC.0.";
    const auto &nD = col(D + "nObjF"), &nS = col(S + "nObjF"), &idD = col(D + "ObjF.0.ObjID"),
               &idS = col(S + "ObjF.0.ObjID"), &sD = col(D + "ObjF.0.sMin"), &sS = col(S + "ObjF.0.sMin");
    int compared = 0, otherObject = 0;
    double worst = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (stamp[i] == stamp[i - 1] || nS[i] < 1) continue;
        // the sensor sees 2 m less far back and ahead: compare where both windows reach
        if (sS[i] > 140 || sS[i] < 0) continue;
        if (nD[i] < 1 || idD[i] != idS[i]) {
            otherObject++;
            continue;
        }
        worst = std::max(worst, std::fabs(sD[i] - sS[i] - (xSensor - xPerception)));
        compared++;
    }
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(otherObject, 0) << "triggers with another first object ahead in the own lane";
    EXPECT_LT(worst, 0.3) << "distances differ by the mounting within 30 cm [m]";
}

// The whole picture, lane by lane, at the sensor's triggers. Both evaluators see the same lanes:
// in every scope the same number of lanes with the same widths and offsets. The driver's picture
// is 9 ms older (the driver asks every 10 ms one cycle after the sensor's 40 ms), so its
// distances are moved on by the object's speed relative to the car over that time; then, for the
// objects ahead that lie within both the sensor's window and the range the driver asked for,
// the same objects in the same order, sMin and sMax the sensor's plus the mounting within 4 cm
// (both see the objects where they stand in the cycle; the driver's observer, the car's point of
// interest, is a step behind them, v dt, 1.2 cm at 45 km/h; a car seen by one face only has in
// the driver's picture its far end a car's length beyond
// it, 4.5 m for the car, 5.3 m for the van), VelLong within what the van's 2 m/s^2 changes in
// 9 ms, and the lateral extent within 7 cm: the objects' points are evaluated anew each time
// they have moved 0.3 m, and the car changing lanes moves sideways at up to 1.8 m/s.
TEST_F(DriverTrafficTest, TheDriversPictureIsTheSensorsLaneByLane)
{
    const auto &t = time(), &stamp = col("Sensor.ObjByLane.Vhcl.Lanes.TimeStamp"),
               &stampD = col("Sensor.ObjByLane.Driver.TimeStamp"), &v = col("Vhcl.v");
    const double idLead = col("Traffic.Lead.ObjId")[0], idVan = col("Traffic.Van.ObjId")[0];
    const std::string D = "Sensor.ObjByLane.Driver.", S = "Sensor.ObjByLane.Vhcl.Lanes.";
    int lanesDiffer = 0, idsDiffer = 0, compared = 0, late = 0;
    double worstS = 0, worstT = 0, worstV = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (stamp[i] == stamp[i - 1]) continue;
        const double age = stamp[i] - stampD[i];
        late += age < 0 || age > 0.010;
        const double vCar = v[res->at(stampD[i])];
        for (const char *sc : {"L", "C", "R"}) {
            const std::string pd = D + "Lanes" + sc, ps = S + "Lanes" + sc;
            const double nLanes = col(ps + ".nLanes")[i];
            lanesDiffer += col(pd + ".nLanes")[i] != nLanes;
            if (nLanes < 1) continue;
            lanesDiffer += std::fabs(col(pd + ".0.Width")[i] - col(ps + ".0.Width")[i]) > 1e-6 ||
                           std::fabs(col(pd + ".0.tPathOff")[i] - col(ps + ".0.tPathOff")[i]) > 1e-6;
            const double range = std::min(150.0, col(pd + ".RangeMax")[i]);
            const auto obj = [&](const std::string &p, int k, const char *f) {
                return col(p + ".0.ObjF." + std::to_string(k) + "." + f)[i];
            };
            std::vector<int> ks, kd;
            for (int k = 0; k < 2 && k < col(ps + ".0.nObjF")[i]; k++)
                if (obj(ps, k, "sMin") + (xSensor - xPerception) < range - 1) ks.push_back(k);
            for (int k = 0; k < 2 && k < col(pd + ".0.nObjF")[i]; k++)
                if (obj(pd, k, "sMin") - (xSensor - xPerception) < 149) kd.push_back(k);
            bool same = kd.size() >= ks.size();
            for (size_t n = 0; same && n < ks.size(); n++) same = obj(ps, ks[n], "ObjID") == obj(pd, kd[n], "ObjID");
            if (!same) {
                idsDiffer++;
                continue;
            }
            for (size_t n = 0; n < ks.size(); n++) {
                const int a = kd[n], b = ks[n];
                const double moved = (obj(ps, b, "VelLong") - vCar) * age - (xSensor - xPerception);
                const double sMinS = obj(ps, b, "sMin"), sMaxS = obj(ps, b, "sMax");
                worstS = std::max(worstS, std::fabs(obj(pd, a, "sMin") + moved - sMinS));
                const double length = obj(ps, b, "ObjID") == idVan ? 5.3 : obj(ps, b, "ObjID") == idLead ? 4.5 : NAN;
                if (sMaxS - sMinS < 1) worstS = std::max(worstS, std::fabs(obj(pd, a, "sMax") - obj(pd, a, "sMin") - length));
                else worstS = std::max(worstS, std::fabs(obj(pd, a, "sMax") + moved - sMaxS));
                worstT = std::max({worstT, std::fabs(obj(pd, a, "tMin") - obj(ps, b, "tMin")),
                                   std::fabs(obj(pd, a, "tMax") - obj(ps, b, "tMax"))});
                worstV = std::max(worstV, std::fabs(obj(pd, a, "VelLong") - obj(ps, b, "VelLong")));
                compared++;
            }
        }
    }
    EXPECT_EQ(late, 0) << "triggers with the driver's picture not of the 10 ms before";
    EXPECT_EQ(lanesDiffer, 0) << "triggers with other lanes";
    EXPECT_EQ(idsDiffer, 0) << "triggers with other objects ahead";
    EXPECT_GT(compared, 2500);
    EXPECT_LT(worstS, 0.04) << "distances along the lane [m]";
    EXPECT_LT(worstT, 0.07) << "lateral extents [m]";
    EXPECT_LT(worstV, 2 * 0.010 + 1e-3) << "speeds along the lane [m/s]";
}

// ---- overtaking: DriverTrafficOvertake ----

const ExampleRun &driverTrafficOvertake()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-drivertrafficot", "DriverTrafficOvertake");
    return r;
}

class DriverTrafficOvertakeTest : public CleanExampleRunFixture<driverTrafficOvertake, 59000u, true> {};

// The car behind the slower car (30 km/h) overtakes it on the left: its lateral position, counted
// to the left from where it starts on its lane's centre, goes out to the neighbouring lane's
// centre one lane width w away (the width the driver's picture gives his lane) and back to 0;
// it crosses the line between the lanes (w/2) once out and once back, no more (no weaving).
// While beside the car (their bodies overlapping along the road) it keeps more than a car's
// width (1.8 m) to it sideways. The pass runs as passing (4) with the car followed as its
// target until it is behind, then the return (5) straight after; at the end the car is back in
// its lane ahead of the other by more than the driver's minimum distance, at his cruising speed.
TEST_F(DriverTrafficOvertakeTest, PassesTheSlowerCarOnTheLeftAndReturnsAheadOfIt)
{
    const auto &t = time(), &y = col("Car.Road.Route.DevDist"), &s = col("Car.Road.sRoad");
    const auto &sLead = col("Traffic.Lead.sRoad"), &tLead = col("Traffic.Lead.tRoad");
    const auto &task = col("Driver.ReCon.Task_lat"), &fol = col("Driver.ReCon.Trf_FOL.ObjId");
    const auto &leadId = col("Traffic.Lead.ObjId"), &v = col("Vhcl.v");
    const auto &width = col("Sensor.ObjByLane.Driver.LanesC.0.Width");
    ASSERT_FALSE(t.empty());
    const size_t n = t.size();
    const double y0 = y[0], w = width[n / 10], tLead0 = tLead[0];
    ASSERT_GT(w, 2.5) << "lane width of the picture [m]";
    double yMax = -1e9, nearest = 1e9;
    int crossings = 0, afterPassing = 99, passing = 0, targetLost = 0;
    bool out = false;
    for (size_t i = 0; i < n; i++) {
        const double off = y[i] - y0;
        yMax = std::max(yMax, off);
        if ((off > w / 2) != out) {
            out = !out;
            crossings++;
        }
        // the car's body (front bumper 0.95 m ahead of the road point, 4.75 m long) beside the
        // other's (4.5 m long, its centre at its sRoad)
        const double front = s[i] + xFront - xRoadPoint, rear = front - xFront;
        if (front > sLead[i] - LeadHalfLength && rear < sLead[i] + LeadHalfLength)
            nearest = std::min(nearest, off - (tLead[i] - tLead0));
        if (task[i] == 4) {
            passing++;
            if (fol[i] != leadId[i]) targetLost++;
        }
        if (i > 0 && task[i - 1] == 4 && task[i] != 4 && afterPassing == 99) afterPassing = int(task[i]);
    }
    EXPECT_NEAR(yMax, w, 0.1 * w) << "out on the neighbouring lane's centre [m]";
    EXPECT_EQ(crossings, 2) << "the line crossed out and back";
    EXPECT_GT(nearest, 1.8) << "sideways clearance while beside it [m]";
    EXPECT_GT(passing, 0) << "cycles of passing";
    EXPECT_EQ(targetLost, 0) << "passing cycles with another target than the car passed";
    EXPECT_EQ(afterPassing, 5) << "the phase after the pass";
    const size_t end = n - 1;
    EXPECT_NEAR(y[end] - y0, 0, 0.2) << "back on its lane's centre [m]";
    EXPECT_EQ(task[end], 0);
    EXPECT_GT((s[end] - xRoadPoint) - (sLead[end] + LeadHalfLength), DistMin) << "ahead of it by the gap [m]";
    EXPECT_NEAR(v[end], Cruising, 0.03 * Cruising) << "at the cruising speed [m/s]";
}

// ---- the route's lane before the crossing: DriverTrafficLanes ----

const ExampleRun &driverTrafficLanes()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-drivertrafficln", "DriverTrafficLanes");
    return r;
}

class DriverTrafficLanesTest : public CleanExampleRunFixture<driverTrafficLanes, 23000u> {};

// The car starts on the centre of the outer lane R, which ends at the crossing: half the route's
// lane width wC and half R's wR right of the route lane's centre (the widths of the driver's
// picture). Where R ends is the perception point's route s when the picture was taken (its time
// stamp) plus R's length ahead in it, the same in every picture that sees R. No jerk: the
// lateral acceleration stays within the driver's Driver.Acc.ayMax of the test run (3 m/s^2), on
// the move over as in the bend his speed is chosen for. The car's body (1.8 m wide) is wholly on
// the route's lane, at most wC/2 - 0.9 m off its centre, before its front reaches R's end, and
// stays so from then on, over the crossing into the next lap, where it drives on the lane's
// centre.
TEST_F(DriverTrafficLanesTest, TakesTheRoutesLaneBeforeTheOuterLaneEnds)
{
    constexpr double AyMax = 3, HalfWidth = 1.8 / 2;
    const auto &t = time(), &y = col("Car.Road.Route.DevDist"), &s = col("Car.Road.sRoad"), &ay = col("Car.ay");
    const auto &nR = col("Sensor.ObjByLane.Driver.LanesR.nLanes"), &lenR = col("Sensor.ObjByLane.Driver.LanesR.0.LengthFront");
    const auto &stamp = col("Sensor.ObjByLane.Driver.TimeStamp");
    const auto &wCs = col("Sensor.ObjByLane.Driver.LanesC.0.Width"), &wRs = col("Sensor.ObjByLane.Driver.LanesR.0.Width");
    ASSERT_FALSE(t.empty());
    const size_t n = t.size(), seen = n / 10;
    const double wC = wCs[seen], wR = wRs[seen];
    ASSERT_GT(wC, 2.5) << "the route's lane in the picture [m]";
    ASSERT_GT(wR, 2.5) << "the lane on the right in the picture [m]";
    const double centre = y[0] + (wC + wR) / 2;
    double endMin = 1e9, endMax = -1e9, ayPeak = 0;
    size_t in = n;
    for (size_t i = 0; i < n; i++) {
        const double front = s[i] + xFront - xRoadPoint;
        if (nR[i] >= 1 && lenR[i] > 0.5 && s[i] > 1000) {
            const double end = s[res->at(stamp[i])] - (xRoadPoint - xPerception) + lenR[i];
            endMin = std::min(endMin, end), endMax = std::max(endMax, end);
        }
        ayPeak = std::max(ayPeak, std::fabs(ay[i]));
        const bool onLane = std::fabs(y[i] - centre) <= wC / 2 - HalfWidth;
        if (onLane && in == n) in = i;
        if (!onLane && in < n) {
            ADD_FAILURE() << "off the route's lane again at " << t[i] << " s, route s " << front;
            break;
        }
    }
    ASSERT_LT(endMax - endMin, 0.1) << "R's end the same in every picture [m]";
    ASSERT_LT(in, n) << "the car reaches the route's lane";
    const double frontIn = s[in] + xFront - xRoadPoint;
    EXPECT_LT(frontIn, endMin) << "wholly on the route's lane before R ends (at route s " << endMin << ") [m]";
    EXPECT_LE(ayPeak, AyMax) << "lateral acceleration [m/s^2]";
    EXPECT_LT(s[n - 1], endMin - 1000) << "over the crossing into the next lap";
    EXPECT_NEAR(y[n - 1], centre, 0.1) << "on the route lane's centre at the end [m]";
}

} // namespace
