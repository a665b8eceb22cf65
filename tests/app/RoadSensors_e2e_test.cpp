// Road, line and sign sensors end to end: the program runs the example test run RoadSensors (the
// sensor car MidSizeCarSensors at 50 km/h under the driver on route Ring of the example road
// RingObjects, no traffic) with every cycle stored, and the sensors' quantities are checked
// against the road file read here on its own:
// - the road sensor Road, 10 m ahead along the route, reports the route's point, curvature and
//   slope at the car's sRoad + 10 m and the car's deviation from it, as a route evaluation of
//   this test finds them in every cycle; the driven lane 3.5 m wide, the outer lane (3.25 m) on
//   its right and the oncoming lane (3.5 m) on its left;
// - the road sensor SpeedMarker reports 50 km/h once its preview point has passed the speed
//   marker at the start of the second link's straight and -1 once it has passed its end;
// - the line sensor Lines sees, on the straights, the centre line nearest on the left and the
//   lane line nearest on the right, both 1.75 m from the middle of the car's lane at every point
//   the line-detection monitor shows, with the types, colours and widths the road file gives
//   them, and the edge lines beyond;
// - the traffic-sign sensor Signs lists the road's 50 km/h sign with its plate while it lies in
//   range and field of view, its distance closing at the car's speed.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include "road/Road.h"
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double PreviewDist = 10;     // of both road sensors [m]
constexpr double LaneHalfWidth = 1.75; // the inner right lane is 3.5 m wide [m]
constexpr double LaneMid = -1.75;      // its middle, from the route's line (t = 0) [m]
constexpr int RouteRing = 523;         // object id of the route Ring
constexpr int SignId = 605;            // the 50 km/h sign beside the second link
// The sign sensor: 80 m range, 50 x 20 deg, every 100 ms.
constexpr double SignRange = 80, SignHalfFoVh = 25 * Pi / 180, SignHalfFoVv = 10 * Pi / 180;
constexpr double SignCycle = 0.1;
// Length of the first link (the end of its elevation profile in the road file): the second
// link's straight starts there on the route.
constexpr double Link0Len = 317.484641121835;

const ExampleRun &roadSensors()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-roadsensors", "RoadSensors");
    return r;
}

// The example road RingObjects as the program reads it, evaluated along the route Ring.
class Road {
  public:
    Road()
    {
        const std::filesystem::path dir =
            std::filesystem::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road";
        const std::string d = dir.string();
        const char *dirs[] = {d.c_str(), nullptr};
        RoadSetDataDirectories(dirs);
        road_ = RoadNew();
        if (RoadReadInfoFile(road_, (dir / "RingObjects").c_str()) == 0)
            h_ = RoadNewRoadEval(road_, 0, ROAD_EVAL_ALL, "e2e");
        if (h_ != nullptr) hPath_ = RoadNewRoadEval(road_, 0, ROAD_EVAL_ALL, "e2e path");
        if (hPath_ == nullptr || RoadEvalSetRouteByObjId(h_, RouteRing, 0) != 0 ||
            RoadEvalSetRouteByObjId(hPath_, RouteRing, 1) != 0) {
            RoadDeleteRoadEval(h_);
            h_ = nullptr;
        }
    }
    ~Road()
    {
        if (h_ != nullptr) RoadDeleteRoadEval(h_);
        if (hPath_ != nullptr) RoadDeleteRoadEval(hPath_);
        RoadDelete(road_);
    }
    bool ok() const { return h_ != nullptr; }
    tRoadInst *road() const { return road_; }
    // The route at (s, t); false where it has no point.
    bool eval(double s, double t, tRoadRouteEvalRes *r) const
    {
        const tRoadRouteEvalIn in{s, t, 0, 0, 0};
        *r = {};
        return RoadRouteEval(h_, nullptr, 0, &in, r) == 0;
    }
    // The route's driving path at s.
    bool evalPath(double s, tRoadRouteEvalRes *r) const
    {
        const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        *r = {};
        return RoadRouteEval(hPath_, nullptr, 0, &in, r) == 0;
    }
    // The lateral offset of the point (x, y) from the route's line (t = 0), found by walking
    // along the route from s until the point lies square to it (that s in *at when given);
    // NAN when the route ends.
    double offset(double x, double y, double s, double *at = nullptr) const
    {
        tRoadRouteEvalRes r;
        for (int k = 0; k < 8; k++) {
            if (!eval(s, 0, &r)) return NAN;
            const double ds = (x - r.xyz[0]) * r.suv[0] + (y - r.xyz[1]) * r.suv[1];
            s += ds;
            if (std::fabs(ds) < 1e-6) break;
        }
        if (!eval(s, 0, &r)) return NAN;
        if (at) *at = s;
        const double h = std::hypot(r.tuv[0], r.tuv[1]);
        return ((x - r.xyz[0]) * r.tuv[0] + (y - r.xyz[1]) * r.tuv[1]) / h;
    }

  private:
    tRoadInst *road_ = nullptr;
    tRoadEvalHdl h_ = nullptr, hPath_ = nullptr;
};

double wrap(double a)
{
    while (a > Pi) a -= 2 * Pi;
    while (a < -Pi) a += 2 * Pi;
    return a;
}

class RoadSensorsTest : public ExampleRunFixture<roadSensors, 39000u> {
  protected:
    const std::vector<double> &road(const char *tail) const
    {
        return col((std::string("Sensor.Road.Vhcl.Road.") + tail).c_str());
    }
    const std::vector<double> &lines(const char *tail) const
    {
        return col((std::string("Sensor.Line.Vhcl.Lines.") + tail).c_str());
    }
    const std::vector<double> &sign(const char *tail) const
    {
        return col((std::string("Sensor.TSign.Vhcl.Signs.") + tail).c_str());
    }
    // On a straight with the line sensor's 50 m ahead on the lines (first and second link).
    static bool onStraight(double sRoad)
    {
        return (sRoad > 25 && sRoad < 140) || (sRoad > Link0Len + 5 && sRoad < Link0Len + 140);
    }
    // A point of a line on the 150 m straight of the first or the second link.
    static bool pointOnStraight(double s)
    {
        return (s >= 0 && s <= 150) || (s >= Link0Len && s <= Link0Len + 150);
    }
};

TEST_F(RoadSensorsTest, RunsWithoutAWarning)
{
    const std::string &log = exampleRun->log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// The road sensor's route quantities are a route evaluation at sRoad + 10 m in every cycle: the
// point, the curvature and the slope there, the angle of the car's yaw against the route's
// heading there, and the car's own lateral offset from the route.
TEST_F(RoadSensorsTest, RoadSensorReportsTheRouteAtItsPreviewPoint)
{
    const auto &t = time(), &sRoad = col("Vhcl.sRoad"), &tRoad = col("Vhcl.tRoad"),
               &yaw = col("Vhcl.Yaw"), &onRoad = road("onRoad"), &devDist = road("Route.DevDist"),
               &devAng = road("Route.DevAng"), &curve = road("Route.CurveXY"),
               &slope = road("Route.LongSlope"), &tx = road("Route.tx"), &ty = road("Route.ty"),
               &tz = road("Route.tz"), &pathDev = road("Path.DevDist");
    for (const auto *c : {&sRoad, &tRoad, &yaw, &onRoad, &devDist, &devAng, &curve, &slope, &tx,
                          &ty, &tz, &pathDev})
        ASSERT_EQ(c->size(), t.size());
    Road ring;
    ASSERT_TRUE(ring.ok());
    double worstXY = 0, worstZ = 0, worstAng = 0, worstCurve = 0, worstSlope = 0, worstDev = 0,
           worstPath = 0;
    double largestAng = 0, largestCurve = 0;
    int offRoad = 0;
    for (size_t i = 1; i < t.size(); i++) {
        tRoadRouteEvalRes r;
        ASSERT_TRUE(ring.eval(sRoad[i] + PreviewDist, 0, &r)) << t[i];
        offRoad += onRoad[i] != 1;
        worstXY = std::max(worstXY, std::hypot(tx[i] - r.xyz[0], ty[i] - r.xyz[1]));
        worstZ = std::max(worstZ, std::fabs(tz[i] - r.xyz[2]));
        const double ang = wrap(yaw[i] - std::atan2(r.suv[1], r.suv[0]));
        worstAng = std::max(worstAng, std::fabs(devAng[i] - ang));
        worstCurve = std::max(worstCurve, std::fabs(curve[i] - r.CurveXY));
        worstSlope = std::max(worstSlope, std::fabs(slope[i] - std::atan(r.LongSlope)));
        worstDev = std::max(worstDev, std::fabs(devDist[i] - tRoad[i]));
        // The car's offset from the driving path (the middle of the inner right lane): its
        // offset from the route less the path's there, across the route.
        tRoadRouteEvalRes q;
        ASSERT_TRUE(ring.evalPath(sRoad[i] + PreviewDist, &q)) << t[i];
        double off = 0;
        for (int k = 0; k < 3; k++) off += (q.xyz[k] - r.xyz[k]) * r.tuv[k];
        EXPECT_NEAR(off, LaneMid, 0.01);
        worstPath = std::max(worstPath, std::fabs(pathDev[i] - (tRoad[i] - off)));
        largestAng = std::max(largestAng, std::fabs(ang));
        largestCurve = std::max(largestCurve, std::fabs(r.CurveXY));
    }
    EXPECT_EQ(offRoad, 0);
    EXPECT_LT(worstXY, 1e-4) << "the route point 10 m ahead, within the 4-byte storage";
    EXPECT_LT(worstZ, 1e-5);
    EXPECT_LT(worstAng, 1e-6) << "yaw against the route heading there";
    EXPECT_LT(worstCurve, 1e-7);
    EXPECT_LT(worstSlope, 1e-6);
    EXPECT_LT(worstDev, 1e-6) << "the car's lateral offset from the route";
    EXPECT_LT(worstPath, 1e-4) << "and from the driving path";
    // The run crosses the first arc: the preview point sees its curvature (1/80 m) and a
    // heading the car has not yet turned to.
    EXPECT_NEAR(largestCurve, 1.0 / 80, 1e-4);
    EXPECT_GT(largestAng, 0.1);
}

// The driven lane and its neighbours: the inner right lane (3.5 m, its middle 1.75 m right of
// the links' centre line), the outer right lane (3.25 m) on its right, the oncoming lane
// (3.5 m) on its left, in every cycle.
TEST_F(RoadSensorsTest, RoadSensorReportsTheDrivenLaneAndItsNeighbours)
{
    const auto &t = time(), &actW = road("Lane.Act.Width"), &actRight = road("Lane.Act.isRight"),
               &actMid = road("Lane.Act.tMidLane"), &leftId = road("Lane.OnLeft.LaneId"),
               &leftW = road("Lane.OnLeft.Width"), &leftRight = road("Lane.OnLeft.isRight"),
               &rightId = road("Lane.OnRight.LaneId"), &rightW = road("Lane.OnRight.Width"),
               &rightRight = road("Lane.OnRight.isRight");
    for (const auto *c :
         {&actW, &actRight, &actMid, &leftId, &leftW, &leftRight, &rightId, &rightW, &rightRight})
        ASSERT_EQ(c->size(), t.size());
    int wrong = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const bool ok = std::fabs(actW[i] - 3.5) < 1e-6 && actRight[i] == 1 &&
                        std::fabs(actMid[i] - LaneMid) < 1e-6 && leftId[i] >= 0 &&
                        std::fabs(leftW[i] - 3.5) < 1e-6 && leftRight[i] == 0 && rightId[i] >= 0 &&
                        std::fabs(rightW[i] - 3.25) < 1e-6 && rightRight[i] == 1;
        if (!ok && wrong++ == 0)
            ADD_FAILURE() << "t " << t[i] << ": act " << actW[i] << " " << actRight[i] << " "
                          << actMid[i] << ", left " << leftId[i] << " " << leftW[i] << " "
                          << leftRight[i] << ", right " << rightId[i] << " " << rightW[i] << " "
                          << rightRight[i];
    }
    EXPECT_EQ(wrong, 0);
}

// The speed marker search: 50 km/h from the cycle the preview point passes the limit's marker,
// -1 from the cycle it passes the marker that ends the limit; each switch within one cycle's
// travel of the marker.
TEST_F(RoadSensorsTest, SpeedMarkerSensorReportsTheLimitAhead)
{
    const auto &t = time(), &sRoad = col("Vhcl.sRoad"),
               &speed = col("Sensor.Road.Vhcl.SpeedMarker.RMarker.Attrib.0");
    ASSERT_EQ(speed.size(), t.size());
    Road ring;
    ASSERT_TRUE(ring.ok());
    tRoadMarkerInfo *all = nullptr;
    ASSERT_EQ(RoadGetAllMarkerByObjId(ring.road(), RouteRing, 1 << 0, &all), 2);
    const double sLimit = all[0].s, sEnd = all[1].s;
    std::free(all);
    // The road file puts them 5 m and 145 m into the second link.
    EXPECT_NEAR(sLimit, Link0Len + 5, 0.01);
    EXPECT_NEAR(sEnd, Link0Len + 145, 0.01);
    const double step = 50 / 3.6 * 0.001 * 1.2; // a cycle's travel, with room [m]
    int wrong = 0, limited = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const double sP = sRoad[i] + PreviewDist;
        if (std::fabs(sP - sLimit) < step || std::fabs(sP - sEnd) < step) continue;
        const double expect = sP > sLimit && sP < sEnd ? 50 / 3.6 : -1;
        wrong += std::fabs(speed[i] - expect) > 1e-5;
        limited += expect > 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(limited, 9000) << "some 10 s under the limit";
    EXPECT_GT(sRoad.back() + PreviewDist, sEnd) << "the run passes the end of the limit";
}

// On the straights the line sensor's nearest lines are the edges of the car's lane: the centre
// line (type 2) on the left, the lane line (type 3) on the right, each 1.75 m from the middle
// of the lane at every point the monitor shows, and the edge lines (type 1) beyond.
TEST_F(RoadSensorsTest, LineSensorSeesTheLanesEdgesOnTheStraights)
{
    const auto &t = time(), &sRoad = col("Vhcl.sRoad"), &nL = lines("nLine_Left"),
               &nR = lines("nLine_Right"), &typeL1 = lines("LLines.1.Type"),
               &colL1 = lines("LLines.1.ColorCode"), &widthL1 = lines("LLines.1.Width"),
               &typeL2 = lines("LLines.2.Type"), &colL2 = lines("LLines.2.ColorCode"),
               &typeR1 = lines("RLines.1.Type"), &colR1 = lines("RLines.1.ColorCode"),
               &widthR1 = lines("RLines.1.Width"), &typeR2 = lines("RLines.2.Type"),
               &colR2 = lines("RLines.2.ColorCode"), &nPtsL = col("LineDetect.nPtsL"),
               &nPtsR = col("LineDetect.nPtsR");
    for (const auto *c : {&sRoad, &nL, &nR, &typeL1, &colL1, &widthL1, &typeL2, &colL2, &typeR1,
                          &colR1, &widthR1, &typeR2, &colR2, &nPtsL, &nPtsR})
        ASSERT_EQ(c->size(), t.size());
    Road ring;
    ASSERT_TRUE(ring.ok());
    const int shown[] = {0, 9, 19, 29}; // the monitor's points stored
    int checked = 0, points = 0, wrongKind = 0, tooFew = 0;
    double worstL = 0, worstR = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (!onStraight(sRoad[i])) continue;
        checked++;
        // The lane's middle runs 1.75 m right of the route's line (the centre line of the
        // links): its edges at 0 and -3.5.
        wrongKind += nL[i] != 2 || nR[i] != 2 || typeL1[i] != 2 || colL1[i] != 1 ||
                     std::fabs(widthL1[i] - 0.12) > 1e-6 || typeL2[i] != 1 || colL2[i] != 2 ||
                     typeR1[i] != 3 || colR1[i] != 1 || std::fabs(widthR1[i] - 0.12) > 1e-6 ||
                     typeR2[i] != 1 || colR2[i] != 2;
        tooFew += nPtsL[i] < 2 || nPtsR[i] < 2;
        for (int k : shown) {
            for (const char side : {'L', 'R'}) {
                const double n = side == 'L' ? nPtsL[i] : nPtsR[i];
                if (k >= n) continue;
                const std::string p =
                    std::string("LineDetect.p") + side + "." + std::to_string(k) + ".";
                double at = 0;
                const double off = ring.offset(col((p + "x").c_str())[i],
                                               col((p + "y").c_str())[i], sRoad[i], &at);
                // The lines run on round the bends; only their points on the straight count
                // (the lines' tracks are cubic pieces fitted to them, exact on a straight).
                if (!pointOnStraight(at)) continue;
                const double edge = LaneMid + (side == 'L' ? LaneHalfWidth : -LaneHalfWidth);
                double &worst = side == 'L' ? worstL : worstR;
                worst = std::max(worst, std::fabs(off - edge));
                points++;
            }
        }
    }
    EXPECT_GT(checked, 15000) << "some 17 s on the two straights";
    EXPECT_EQ(wrongKind, 0) << "cycles with other lines nearest";
    EXPECT_EQ(tooFew, 0) << "cycles with fewer than 2 points of a nearest line";
    EXPECT_GE(points, 4 * checked) << "on average two of each line's points stored";
    EXPECT_LT(worstL, 1e-6) << "the centre line 1.75 m left of the lane's middle";
    EXPECT_LT(worstR, 1e-6) << "the lane line 1.75 m right of it";
}

// The 50 km/h sign: the road's sign with its value and plate; the sensor lists it alone while it
// lies within range and field of view, its distance closing by the car's travel along the line
// of sight from one cycle of the sensor to the next, until it leaves the field of view.
TEST_F(RoadSensorsTest, SignSensorListsTheSpeedLimitSignAhead)
{
    Road ring;
    ASSERT_TRUE(ring.ok());
    ASSERT_EQ(RoadGetObjectType(ring.road(), SignId), ROAD_OT_TRFSIGN);
    tRoadSensorObj rec{};
    ASSERT_EQ(RoadGetSensorObject(ring.road(), SignId, &rec), 0);
    const double value = rec.TrfSign.value, plateW = rec.TrfSign.width, plateH = rec.TrfSign.height;
    RoadFreeObjectContent(ring.road(), ROAD_OT_TRFSIGN, &rec);
    EXPECT_EQ(value, 50) << "the road's 50 km/h sign";

    const auto &t = time(), &v = col("Vhcl.v"), &n = sign("nSign"), &id = sign("0.ObjId"),
               &val0 = sign("0.Main.val0"), &val1 = sign("0.Main.val1"), &ds = sign("0.ds"),
               &dx = sign("0.ds.x"), &dy = sign("0.ds.y"), &dz = sign("0.ds.z"),
               &stamp = sign("TimeStamp");
    for (const auto *c : {&v, &n, &id, &val0, &val1, &ds, &dx, &dy, &dz, &stamp})
        ASSERT_EQ(c->size(), t.size());
    int listed = 0, wrong = 0, outside = 0, closing = 0;
    double worstClose = 0, firstDs = 0, lastBearing = 0;
    size_t prev = 0; // the last sensor cycle that listed the sign
    for (size_t i = 1; i < t.size(); i++) {
        if (stamp[i] == stamp[i - 1] || n[i] == 0) continue;
        if (listed++ == 0) firstDs = ds[i];
        wrong += n[i] != 1 || id[i] != SignId || std::fabs(val0[i] - plateW) > 1e-6 ||
                 std::fabs(val1[i] - plateH) > 1e-6;
        const double bearing = std::atan2(std::fabs(dy[i]), dx[i]);
        outside += ds[i] > SignRange || bearing > SignHalfFoVh + 1e-6 ||
                   std::atan2(std::fabs(dz[i]), std::hypot(dx[i], dy[i])) > SignHalfFoVv + 1e-6 ||
                   std::fabs(std::hypot(dx[i], dy[i], dz[i]) - ds[i]) > 1e-4;
        lastBearing = bearing;
        if (prev > 0 && std::fabs(stamp[i] - stamp[prev] - SignCycle) < 1e-6) {
            // d|r|/dt = -v cos(angle between heading and line of sight), taken at the middle.
            double travel = 0;
            for (size_t k = prev + 1; k <= i; k++) travel += v[k] * 0.001;
            const double cosMid = 0.5 * (dx[prev] / ds[prev] + dx[i] / ds[i]);
            worstClose = std::max(worstClose, std::fabs(ds[prev] - ds[i] - travel * cosMid));
            closing++;
        }
        prev = i;
    }
    EXPECT_GT(listed, 20) << "the sign in view for over 2 s";
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0) << "listed only within range and field of view";
    EXPECT_GT(closing, 15);
    EXPECT_LT(worstClose, 0.01) << "the distance closes by the travel along the line of sight";
    EXPECT_GT(firstDs, 40) << "seen from well ahead";
    EXPECT_GT(lastBearing, SignHalfFoVh - 0.1) << "dropped as it leaves the field of view";
}

} // namespace
