// Objects by lane end to end: the program runs the example test run TrafficByLane (the sensor car
// MidSizeCarSensors at 50 km/h on route Ring among the traffic of TrafficRing) with every cycle
// stored, and what its objects-by-lane sensor "Lanes" (scopes L, C and R, two objects ahead and
// behind, window -50 ... 150 m, every 40 ms, at the front bumper) reports is checked against the
// road positions of the cars and the road's own description:
// - the lanes around the sensor on the first straight: the oncoming lane on the left, the inner
//   lane it drives in, the outer lane on the right, with their ids, widths and offsets;
// - the lead car and the van ahead in the own lane, sMin their rears' distance along the lane
//   from the sensor;
// - the lead car's lane offset moves it into scope R and back in the cycles the rear face that
//   the sensor sees reaches over the lane border and leaves it;
// - the oncoming car in the left lane, Oncoming 1 and its own speed as VelLong, ahead and then
//   behind the sensor;
// - behind the sensor the own lane goes on over the Standard crossing along the route's paths,
//   the side lanes end there; ahead all lanes go on into the next link.
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double SensorCycle = 0.040; // the sensor's cycle time [s]
constexpr double Dt = 0.001;          // cycle time [s]
constexpr double UpdDist = 0.3;       // the sensor's re-evaluation distance of object points [m]
// The sensor reads the objects' speeds as the cycle before left them: the van accelerating at
// 2 m/s^2 differs by 2 mm/s, and the result file keeps 4-byte floats.
constexpr double VelTol = 2.5e-3;
constexpr double VanAcc = 2, VanSpeed = 60 / 3.6; // the van's start [m/s^2], [m/s]

// Positions of the car MidSizeCarSensors in its data set's frame (origin on the ground below the
// rear end): Car.Road.sRoad belongs to the front axle (3.80 m), the sensor sits in the front
// bumper (4.75 m), so it is 0.95 m ahead of the car's road point along the straight.
constexpr double xRoadPoint = 3.80, xSensor = 4.75;
// The Car template: 4.5 m long, 1.8 m wide; traffic sRoad is the centre's, the reference point
// t_0 the middle of the rear face. The van is 5.3 m long.
constexpr double CarHalfLength = 4.5 / 2, CarHalfWidth = 1.8 / 2, VanHalfLength = 5.3 / 2;
// The first link of the Ring starts at x 10 m heading along x; its straight ends at s 150 m.
// The route runs on the inner right lane (3.5 m): its right border lies 1.75 m right of the
// route's path, the outer lane (3.25 m) beyond it, the oncoming lane (3.5 m) on the left.
constexpr double LinkStartX = 10, StraightEnd = 150, LaneBorderR = -1.75;
// Lane ids of the first link in the road file: left lane 18, inner right 26, outer right 34.
constexpr int LaneL = 18, LaneC = 26, LaneR = 34;
// Route paths: 33 the first link's inner right lane, 93 the next link's; behind the start the
// route comes through the crossing on junction path 463 from path 213 of the fourth link.
constexpr int PathStart = 33, PathNext = 93, PathCrossing = 463, PathBefore = 213;

const ExampleRun &trafficByLane()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficbylane", "TrafficByLane");
    return r;
}

// The example road with its route Ring: path lengths, and the route t of a point given in Fr0.
class RingRoute {
  public:
    RingRoute()
    {
        road_ = RoadNew();
        if (RoadReadInfoFile(road_, (std::filesystem::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/Ring").c_str()) == 0)
            h_ = RoadNewRoadEval(road_, 0, ROAD_EVAL_ALL, "e2e");
        if (h_ != nullptr && RoadEvalSetRouteByObjId(h_, 523, 1) != 0) h_ = nullptr;
    }
    ~RingRoute()
    {
        if (h_ != nullptr) RoadDeleteRoadEval(h_);
        RoadDelete(road_);
    }
    bool ok() const { return h_ != nullptr; }
    double pathLength(int id) const
    {
        const tRoadPath *p = RoadGetRoadPathByObjId(road_, id);
        return p != nullptr ? p->length : NAN;
    }
    // Route t (from the driving path, + to the left) of the point xyz near route s.
    double t(double s, const double xyz[3])
    {
        tRoadRouteEvalIn in{s, 0, xyz[0], xyz[1], xyz[2]};
        tRoadRouteEvalRes r{};
        return RoadRouteEval(h_, nullptr, 1, &in, &r) == 0 ? r.t : NAN;
    }

  private:
    tRoadInst *road_ = nullptr;
    tRoadEvalHdl h_ = nullptr;
};

class TrafficByLaneTest : public CleanExampleRunFixture<trafficByLane, 11000u> {
  protected:
    // A quantity of the sensor: q("LanesC.0.nObjF").
    const std::vector<double> &q(const std::string &tail) const
    {
        return col("Sensor.ObjByLane.Vhcl.Lanes." + tail);
    }
    // One entry of a lane's list: scope "C", dir "F" (ahead) or "R" (behind), index k.
    struct Entry {
        const std::vector<double> *id, *onc, *sMin, *sMax, *tMin, *tMax, *vel;
    };
    Entry entry(const char *scope, const char *dir, int k) const
    {
        const std::string p = std::string("Lanes") + scope + ".0.Obj" + dir + "." + std::to_string(k) + ".";
        return {&q(p + "ObjID"), &q(p + "Oncoming"), &q(p + "sMin"), &q(p + "sMax"),
                &q(p + "tMin"), &q(p + "tMax"), &q(p + "VelLong")};
    }
    // The list entry of object id in lane 0 of scope and dir at record i, -1 when not listed.
    int find(const char *scope, const char *dir, double id, size_t i) const
    {
        const auto &n = q(std::string("Lanes") + scope + ".0.nObj" + dir);
        for (int k = 0; k < 2 && k < n[i]; k++)
            if ((*entry(scope, dir, k).id)[i] == id) return k;
        return -1;
    }
    bool listed(const char *scope, double id, size_t i) const
    {
        return find(scope, "F", id, i) >= 0 || find(scope, "R", id, i) >= 0;
    }
    // The records at which the sensor computed: the first and every one whose stamp changed.
    std::vector<size_t> triggers() const
    {
        const auto &stamp = q("TimeStamp");
        std::vector<size_t> r{0};
        for (size_t i = 1; i < stamp.size(); i++)
            if (stamp[i] != stamp[i - 1]) r.push_back(i);
        return r;
    }
    // The sensor's route s at record i: the car's road point plus the sensor's offset.
    double sSensor(size_t i) const { return col("Car.Road.sRoad")[i] + (xSensor - xRoadPoint); }
};

TEST_F(TrafficByLaneTest, TheSensorComputesEvery40msAndHoldsBetween)
{
    const auto &t = time(), &stamp = q("TimeStamp"), &s = q("LanesC.0.ObjF.0.sMin");
    const std::vector<size_t> trig = triggers();
    EXPECT_GT(trig.size(), 290u);
    int offCycle = 0, notHeld = 0;
    for (size_t k = 1; k < trig.size(); k++) {
        offCycle += std::fabs(stamp[trig[k]] - stamp[trig[k - 1]] - SensorCycle) > 1e-6;
        offCycle += std::fabs(stamp[trig[k]] - t[trig[k]]) > Dt / 2;
        for (size_t i = trig[k - 1] + 1; i < trig[k]; i++) notHeld += s[i] != s[i - 1];
    }
    EXPECT_EQ(offCycle, 0) << "triggers not 40 ms apart or not stamped with their cycle's time";
    EXPECT_EQ(notHeld, 0) << "records whose result changed between triggers";
}

// The Ring's first link has three lanes: the oncoming lane on the left, the inner and the outer
// lane on the right; the sensor in the inner lane sees one lane in each scope.
TEST_F(TrafficByLaneTest, ScopesHoldTheLanesOfTheFirstLink)
{
    const struct {
        const char *scope;
        int id;
        double width, offset;
        int dir;
    } lanes[] = {{"L", LaneL, 3.5, 3.5, -1}, {"C", LaneC, 3.5, 0, 1}, {"R", LaneR, 3.25, -(3.5 + 3.25) / 2, 1}};
    for (const auto &l : lanes) {
        const std::string p = std::string("Lanes") + l.scope;
        const auto &n = q(p + ".nLanes"), &id = q(p + ".0.ObjID"), &w = q(p + ".0.Width"),
                   &off = q(p + ".0.tPathOff"), &dir = q(p + ".0.InDrvDir");
        int bad = 0;
        for (size_t i = 0; i < n.size(); i++)
            bad += n[i] != 1 || id[i] != l.id || std::fabs(w[i] - l.width) > 1e-6 ||
                   std::fabs(off[i] - l.offset) > 1e-6 || dir[i] != l.dir;
        EXPECT_EQ(bad, 0) << "records with other lanes in scope " << l.scope;
    }
}

// The lead car and the van ahead in the own lane: sMin is the distance along the lane from the
// sensor to the nearest point of the rear face. The lead car's rear corners lie 2.25 m behind
// its centre, turned by its yaw (the road runs along x there), the nearer one 0.9 |sin yaw|
// nearer still.
TEST_F(TrafficByLaneTest, CarsAheadInTheOwnLaneAtTheirRearsDistance)
{
    const auto &sLead = col("Traffic.Lead.sRoad"), &yaw = col("Traffic.Lead.r.z"),
               &vLead = col("Traffic.Lead.LongVel"), &idLead = col("Traffic.Lead.ObjId"),
               &sVan = col("Traffic.Van.sRoad"), &vVan = col("Traffic.Van.LongVel"),
               &idVan = col("Traffic.Van.ObjId"), &t = time();
    double worstLead = 0, worstVan = 0, worstVel = 0;
    int vanOff = 0, nLead = 0, nVan = 0, oncoming = 0, notFirst = 0, vanNotFirst = 0;
    for (size_t i : triggers()) {
        if (sLead[i] > StraightEnd || sVan[i] > StraightEnd) continue;
        // Before the lane offset the lead car is the first object ahead, the van the second;
        // while the lead car keeps to the outer lane the van is the first.
        if (t[i] < 1.9) notFirst += find("C", "F", idLead[i], i) != 0 || find("C", "F", idVan[i], i) != 1;
        if (t[i] > 4.0 && t[i] < 7.5) vanNotFirst += find("C", "F", idVan[i], i) != 0 || listed("C", idLead[i], i);
        for (const char *scope : {"C", "R"}) {
            const int k = find(scope, "F", idLead[i], i);
            if (k < 0) continue;
            const Entry e = entry(scope, "F", k);
            const double rear = sLead[i] - CarHalfLength * std::cos(yaw[i]) - CarHalfWidth * std::fabs(std::sin(yaw[i]));
            worstLead = std::max(worstLead, std::fabs((*e.sMin)[i] - (rear - sSensor(i))));
            worstVel = std::max(worstVel, std::fabs((*e.vel)[i] - vLead[i]));
            oncoming += (*e.onc)[i] != 0;
            nLead++;
        }
        const int k = find("C", "F", idVan[i], i);
        if (k >= 0) {
            const Entry e = entry("C", "F", k);
            const double err = (*e.sMin)[i] - (sVan[i] - VanHalfLength - sSensor(i));
            // The van's points keep their road evaluation until they moved UpdDist; meanwhile
            // their s is extrapolated by the present speed times the evaluation's age tau, which
            // runs ahead by a tau^2 / 2 while the van accelerates at a: from rest by as much as
            // it has moved; later tau is at most the time in which it last moved UpdDist
            // (v tau - a tau^2 / 2 = UpdDist) and a sensor cycle.
            double ahead = 0;
            const double v = vVan[i], disc = v * v - 2 * VanAcc * UpdDist;
            if (v < VanSpeed - 0.01) {
                ahead = sVan[i] - sVan[0];
                if (disc > 0) {
                    const double tau = (v - std::sqrt(disc)) / VanAcc + SensorCycle;
                    ahead = std::min(ahead, VanAcc * tau * tau / 2);
                }
            }
            vanOff += err < -0.03 || err > 0.03 + ahead;
            worstVan = std::max(worstVan, std::fabs(err) - ahead);
            worstVel = std::max(worstVel, std::fabs((*e.vel)[i] - vVan[i]));
            oncoming += (*e.onc)[i] != 0;
            nVan++;
        }
    }
    EXPECT_GT(nLead, 100);
    EXPECT_GT(nVan, 100);
    EXPECT_EQ(notFirst, 0) << "triggers before the offset without lead car, van as ObjF.0, ObjF.1";
    EXPECT_EQ(vanNotFirst, 0) << "triggers with the lead car in the outer lane, van not first";
    EXPECT_LT(worstLead, 0.03) << "the lead car's rear from both road positions within 3 cm";
    EXPECT_EQ(vanOff, 0) << "the van's rear from both road positions within 3 cm and what the "
                            "extrapolation runs ahead while it accelerates; worst " << worstVan;
    EXPECT_LT(worstVel, VelTol) << "VelLong is the object's own speed";
    EXPECT_EQ(oncoming, 0) << "cars ahead in the route's direction counted as oncoming";
}

// The lead car's lane offset to the outer lane and back: the sensor places the car by the face
// it sees, the rear face, whose corners lie 0.9 m to either side of its reference point t_0 (the
// middle of the rear face) across its heading; their route t comes from the road. The car is in
// scope R from the cycle its right rear corner is beyond the lane border, and leaves scope C
// when its left rear corner is too; on the way back (on the bend after the straight) the
// reverse.
TEST_F(TrafficByLaneTest, LaneChangeMovesTheCarWhenItsRearFaceCrossesTheBorder)
{
    const auto &t = time(), &sLead = col("Traffic.Lead.sRoad"), &x = col("Traffic.Lead.t.x"),
               &y = col("Traffic.Lead.t.y"), &z = col("Traffic.Lead.t.z"), &yaw = col("Traffic.Lead.r.z"),
               &idLead = col("Traffic.Lead.ObjId");
    RingRoute ring;
    ASSERT_TRUE(ring.ok());
    const auto corner = [&](size_t i, double side) {
        const double p[3] = {x[i] - side * CarHalfWidth * std::sin(yaw[i]), y[i] + side * CarHalfWidth * std::cos(yaw[i]), z[i]};
        return ring.t(sLead[i], p);
    };
    // The moments the corners cross the border, from every cycle: right corner out, left corner
    // out (at about 2.0 s and 3.3 s), left corner back, right corner back (8.1 s, 9.2 s).
    double cross[4] = {NAN, NAN, NAN, NAN};
    for (size_t i = 1; i < t.size(); i++) {
        const bool rOut = corner(i, -1) < LaneBorderR, lOut = corner(i, 1) < LaneBorderR;
        const bool rOutPrev = corner(i - 1, -1) < LaneBorderR, lOutPrev = corner(i - 1, 1) < LaneBorderR;
        if (rOut && !rOutPrev && std::isnan(cross[0])) cross[0] = t[i];
        if (lOut && !lOutPrev && std::isnan(cross[1])) cross[1] = t[i];
        if (!lOut && lOutPrev && std::isnan(cross[2])) cross[2] = t[i];
        if (!rOut && rOutPrev && std::isnan(cross[3])) cross[3] = t[i];
    }
    for (double c : cross) ASSERT_FALSE(std::isnan(c));
    // The triggers at which the car enters R, leaves C, enters C again and leaves R.
    double move[4] = {NAN, NAN, NAN, NAN};
    double worstT = 0;
    bool wasC = true, wasR = false;
    for (size_t i : triggers()) {
        const bool inC = find("C", "F", idLead[i], i) >= 0, inR = find("R", "F", idLead[i], i) >= 0;
        EXPECT_FALSE(listed("L", idLead[i], i)) << t[i];
        EXPECT_TRUE(inC || inR) << t[i];
        if (inR && !wasR && std::isnan(move[0])) move[0] = t[i];
        if (!inC && wasC && std::isnan(move[1])) move[1] = t[i];
        if (inC && !wasC && std::isnan(move[2])) move[2] = t[i];
        if (!inR && wasR && std::isnan(move[3])) move[3] = t[i];
        wasC = inC;
        wasR = inR;
        // The lateral extent it reports is that of its rear face.
        const int k = find(inR ? "R" : "C", "F", idLead[i], i);
        if (k >= 0) {
            const Entry e = entry(inR ? "R" : "C", "F", k);
            worstT = std::max({worstT, std::fabs((*e.tMin)[i] - corner(i, -1)), std::fabs((*e.tMax)[i] - corner(i, 1))});
        }
    }
    const char *what[4] = {"enters R", "leaves C", "enters C", "leaves R"};
    for (int m = 0; m < 4; m++) {
        ASSERT_FALSE(std::isnan(move[m])) << what[m];
        EXPECT_GE(move[m], cross[m] - Dt / 2) << what[m] << ": not before the crossing";
        EXPECT_LE(move[m], cross[m] + SensorCycle) << what[m] << ": at the first trigger after it";
    }
    // Within the steps of the offset: out between 1 s and 4 s, back between 7 s and 10 s.
    EXPECT_TRUE(cross[0] > 1 && cross[1] < 4 && cross[2] > 7 && cross[3] < 10);
    EXPECT_LT(worstT, 0.01) << "tMin and tMax are the rear corners' offsets within 1 cm";
}

// The oncoming car drives in the left lane against the route: in scope L only, Oncoming 1,
// VelLong its own (positive) speed; ahead its front face is nearest (its reference point t_0, the
// middle of its rear face, lies 4.5 m beyond), once it has passed its rear face. It is listed
// whenever that point lies within -50 ... 150 m along the lane, on the straight by hand.
TEST_F(TrafficByLaneTest, OncomingCarInTheLeftLane)
{
    const auto &x = col("Traffic.Oncoming.t.x"), &v = col("Traffic.Oncoming.LongVel"),
               &id = col("Traffic.Oncoming.ObjId"), &idWalker = col("Traffic.Walker.ObjId");
    double worstS = 0, worstV = 0;
    int inOther = 0, notOncoming = 0, missing = 0, stale = 0, ahead = 0, behind = 0, walker = 0;
    for (size_t i : triggers()) {
        inOther += listed("C", id[i], i) || listed("R", id[i], i);
        for (const char *scope : {"L", "C", "R"}) walker += listed(scope, idWalker[i], i);
        const double front = x[i] - 2 * CarHalfLength - LinkStartX - sSensor(i), rear = x[i] - LinkStartX - sSensor(i);
        const int kF = find("L", "F", id[i], i), kR = find("L", "R", id[i], i);
        for (const auto &[k, dir] : {std::pair{kF, "F"}, std::pair{kR, "R"}}) {
            if (k < 0) continue;
            const Entry e = entry("L", dir, k);
            notOncoming += (*e.onc)[i] != 1;
            worstV = std::max(worstV, std::fabs((*e.vel)[i] - v[i]));
        }
        if (sSensor(i) > StraightEnd || x[i] - 2 * CarHalfLength > LinkStartX + StraightEnd) continue;
        if (front > 1) {
            if (kF < 0) {
                missing += front < 149;
                continue;
            }
            worstS = std::max(worstS, std::fabs((*entry("L", "F", kF).sMin)[i] - front));
            ahead++;
        } else if (rear < -1) {
            if (kR < 0) {
                missing += rear > -49;
                continue;
            }
            stale += rear < -51;
            worstS = std::max(worstS, std::fabs((*entry("L", "R", kR).sMax)[i] - rear));
            behind++;
        }
    }
    EXPECT_GT(ahead, 15);
    EXPECT_GT(behind, 15);
    EXPECT_EQ(inOther, 0) << "triggers with the oncoming car in scope C or R";
    EXPECT_EQ(notOncoming, 0) << "triggers with Oncoming not 1";
    EXPECT_EQ(missing, 0) << "triggers without it inside the window";
    EXPECT_EQ(stale, 0) << "triggers with it listed beyond 50 m behind";
    EXPECT_LT(worstS, 0.03) << "its nearest face from both positions within 3 cm";
    EXPECT_LT(worstV, VelTol) << "VelLong its own speed";
    EXPECT_NEAR(v[0], 50 / 3.6, 1e-3);
    EXPECT_EQ(walker, 0) << "the pedestrian on link 5 is off the route's lanes";
    EXPECT_FALSE(listed("L", id[res->at(11.0)], res->at(11.0))) << "far behind at 11 s";
}

// Behind the sensor at the start the own lane goes on along the route's paths over the Standard
// crossing: junction path 463, then the fourth link's path 213 as far as the window of 50 m
// reaches; the side lanes end at the crossing, where the junction has no lanes beside the route.
// Ahead all scopes run to the end of the first link and, once the window of 150 m reaches past
// it, on along the next link.
TEST_F(TrafficByLaneTest, LanesGoOnAlongTheRoutesPaths)
{
    RingRoute ring;
    ASSERT_TRUE(ring.ok());
    const double l33 = ring.pathLength(PathStart), l93 = ring.pathLength(PathNext),
                 l463 = ring.pathLength(PathCrossing), l213 = ring.pathLength(PathBefore);
    ASSERT_FALSE(std::isnan(l33 + l93 + l463 + l213));
    EXPECT_NEAR(l463, 20.0, 0.01) << "across the crossing from arm to arm";
    double worst = 0;
    int overCrossing = 0, rearOnLink = 0, frontOnLink = 0, frontOn = 0;
    for (size_t i : triggers()) {
        const double s = sSensor(i);
        if (s > StraightEnd) break;
        const double rearC = q("LanesC.0.LengthRear")[i];
        double expect = s;
        if (s < 50) expect += l463, overCrossing++;
        if (s < 50 - l463) expect += l213;
        if (std::fabs(s - 50) > 0.1 && std::fabs(s - 50 + l463) > 0.1) worst = std::max(worst, std::fabs(rearC - expect));
        for (const char *side : {"L", "R"}) {
            worst = std::max(worst, std::fabs(q(std::string("Lanes") + side + ".0.LengthRear")[i] - s));
            rearOnLink++;
        }
        for (const char *scope : {"L", "C", "R"}) {
            const double front = q(std::string("Lanes") + scope + ".0.LengthFront")[i];
            if (s + 150 < l33 - 0.1) worst = std::max(worst, std::fabs(front - (l33 - s))), frontOnLink++;
            if (s + 150 > l33 + 0.1) worst = std::max(worst, std::fabs(front - (l33 - s + l93))), frontOn++;
        }
    }
    EXPECT_GT(overCrossing, 20) << "triggers with the window reaching over the crossing";
    EXPECT_GT(rearOnLink, 100);
    EXPECT_GT(frontOnLink, 100);
    EXPECT_EQ(frontOn, 0) << "the straight ends before the window reaches into the next link";
    EXPECT_LT(worst, 0.03) << "lengths from the route's paths within 3 cm";
    // Past the straight, the window ahead reaches into the next link in every scope.
    const size_t end = triggers().back();
    const double s = col("Car.Road.sRoad")[end] + (xSensor - xRoadPoint);
    ASSERT_GT(s + 150, l33 + 1);
    for (const char *scope : {"L", "C", "R"})
        EXPECT_NEAR(q(std::string("Lanes") + scope + ".0.LengthFront")[end], l33 - s + l93, 0.1) << scope;
}

} // namespace
