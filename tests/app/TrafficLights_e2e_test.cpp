// Traffic lights end to end: the program runs the example test run TrafficLights (road
// RingLights, whose controller RingLights has a light on the second and on the third link) with
// every cycle stored. Worked out by hand from the controller's start condition (time 2 s), its
// phase times (4, 1, 6, 2, 0 s) and the command that sets phase 3 in the cycle at 18 s (seen by
// the lights in the next cycle): phase 0 until 2 s, then 1, 2 at 3 s, 3 at 9 s, 0 at 11 s, 1 at
// 15 s, 2 at 16 s, 3 from outside at 18 s for its 2 s, 0 at 20 s, 1 at 24 s, 2 at 25 s.
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/objects/RoadControl.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using LightsRun = ExampleRun;

const LightsRun &trafficLights()
{
    static const LightsRun r = runExampleEveryCycle("vtx-trafficlights", "TrafficLights");
    return r;
}

// Phases by hand: from each time on, the phase and the time its phase ends.
struct tPhaseFrom {
    double t;
    unsigned phase;
    double end; // [s]
};
const tPhaseFrom Programme[] = {
    {0, 0, -1}, // waiting for the start condition: no time counted
    {2, 1, 3},     {3, 2, 9},       {9, 3, 11},      {11, 0, 15},     {15, 1, 16},
    {16, 2, 22},   {18.001, 3, 20.001}, {20.001, 0, 24.001}, {24.001, 1, 25.001}, {25.001, 2, 31.001},
};

TEST(TrafficLightsTest, BothLightsOfTheControllerSwitchThroughItsProgramme)
{
    // The road's controller has its two lights.
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, (fs::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/RingLights").c_str()), 0);
    tRoadCtrlTLInfoVec ctrls{};
    ASSERT_EQ(RoadCtrlGetAllCtrlTL(road, &ctrls), 1);
    tRoadCtrlTrfLight *heads = nullptr;
    EXPECT_EQ(RoadCtrlGetTrfLights(road, ctrls.entries[0].objId, &heads), 2);
    free(heads);
    RoadCtrlFreeTLInfoVec(&ctrls);
    RoadDelete(road);

    const LightsRun &run = trafficLights();
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    const ErgResult &res = run.result;
    const std::vector<double> &time = res["Time"];
    ASSERT_GT(time.size(), 29000u) << "every cycle of 30 s stored\n" << run.log;
    const std::vector<double> &state = res["TrfLight.RingLights.State"];
    const std::vector<double> &mode = res["TrfLight.RingLights.Mode"];
    const std::vector<double> &remain = res["TrfLight.RingLights.tRemain"];
    ASSERT_EQ(state.size(), time.size());
    ASSERT_EQ(mode.size(), time.size());
    ASSERT_EQ(remain.size(), time.size());
    int checked = 0;
    for (size_t k = 0; k < time.size(); k++) {
        const double t = time[k];
        const tPhaseFrom *p = &Programme[0];
        bool nearSwitch = false;
        for (const tPhaseFrom &q : Programme) {
            if (q.t <= t + 1e-9) p = &q;
            if (std::fabs(q.t - t) < 0.003) nearSwitch = true;
        }
        EXPECT_EQ(mode[k], 0) << t;
        if (nearSwitch) continue;
        ASSERT_EQ(state[k], p->phase) << t << run.log;
        if (p->end > 0) {
            EXPECT_NEAR(remain[k], p->end - t, 2e-3) << t;
        }
        checked++;
    }
    EXPECT_GT(checked, 29000);
}

// The recording the object Replay replays: its columns by name, one value per sample.
std::map<std::string, std::vector<double>> readRecording(const fs::path &file)
{
    std::map<std::string, std::vector<double>> cols;
    std::vector<std::string> names;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        if (names.empty() && line.rfind("#Name", 0) == 0) {
            std::string word;
            ls >> word;
            while (ls >> word) names.push_back(word);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        for (const std::string &n : names) {
            double v = 0;
            ls >> v;
            cols[n].push_back(v);
        }
    }
    return cols;
}

// Linear interpolation of a column between the samples around t (t within the recording).
double interp(const std::vector<double> &time, const std::vector<double> &col, double t)
{
    size_t i = 1;
    while (i + 1 < time.size() && time[i] < t) i++;
    const double w = (t - time[i - 1]) / (time[i] - time[i - 1]);
    return col[i - 1] + w * (col[i] - col[i - 1]);
}

// The curvature of route Ring of the road RingLights at route s (signed, positive turning left).
struct RingCurvature {
    tRoadInst *road = RoadNew();
    tRoadEvalHdl h = nullptr;
    RingCurvature()
    {
        if (RoadReadInfoFile(
                road,
                (fs::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/RingLights").c_str()) == 0)
            h = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "e2e");
        if (h != nullptr && RoadEvalSetRouteByObjId(h, 523, 1) != 0) h = nullptr;
    }
    ~RingCurvature()
    {
        if (h != nullptr) RoadDeleteRoadEval(h);
        RoadDelete(road);
    }
    double operator()(double s)
    {
        tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalRes r{};
        return RoadRouteEval(h, nullptr, 0, &in, &r) == 0 ? r.CurveXY : NAN;
    }
};

// The object Replay replays the road coordinates of SimInput/RingReplay.dat: at the end of each
// stored cycle its s and t are the recording's, interpolated between the samples. Its speed is
// that of its road point, the road at its s and t: t counts from the route's lane, so the
// recorded t of -1.75 m puts it on that lane's right edge, 3.5 m right of the reference line
// along which s counts. In every cycle the speed is the distance between the road points at the
// cycle's start and end over the cycle; on the straights that is the rate of the recorded s,
// within half a sample's change of the recorded speed, and on the arcs the rate times the ratio
// of the object's radius to the reference line's.
TEST(TrafficLightsTest, ReplayingObjectFollowsTheRecordedDrive)
{
    const auto rec =
        readRecording(fs::path(VTX_SOURCE_DIR) / "examples/Project/SimInput/RingReplay.dat");
    const std::vector<double> &rt = rec.at("Time"), &rv = rec.at("Vel"), &rs = rec.at("sRoad"),
                              &ry = rec.at("tRoad");
    ASSERT_GT(rt.size(), 2u);
    ASSERT_EQ(rt.front(), 0);
    double halfStep = 0; // half the largest change of the recorded speed between two samples
    for (size_t i = 1; i < rv.size(); i++)
        halfStep = std::max(halfStep, std::fabs(rv[i] - rv[i - 1]) / 2);

    RingCurvature curvature;
    ASSERT_NE(curvature.h, nullptr);

    const LightsRun &run = trafficLights();
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    const ErgResult &res = run.result;
    const std::vector<double> &time = res["Time"];
    const std::vector<double> &s = res["Traffic.Replay.sRoad"], &y = res["Traffic.Replay.tRoad"],
                              &v = res["Traffic.Replay.LongVel"];
    ASSERT_EQ(s.size(), time.size()) << run.log;
    ASSERT_EQ(y.size(), time.size());
    ASSERT_EQ(v.size(), time.size());
    const double dt = time[1] - time[0];
    ASSERT_GE(time.back() + dt, rt.back() - 1e-9) << "the run covers the recording";
    // The road point at recorded s and t (t from the route's lane, the inner right one, which
    // lies 1.75 m right of the reference line).
    const double tLane = -1.75;
    const auto point = [&](double sAt, double tAt, double xyz[3]) {
        tRoadRouteEvalIn in{sAt, tAt, 0, 0, 0};
        tRoadRouteEvalRes r{};
        const bool ok = RoadRouteEval(curvature.h, nullptr, 0, &in, &r) == 0;
        for (int i = 0; i < 3; i++) xyz[i] = r.xyz[i];
        return ok;
    };
    size_t straight = 0, arc = 0; // cycles on the straights and on the arcs
    for (size_t k = 0; k < time.size(); k++) {
        // The stored values of a cycle are those at its end: the object has replayed t + dt.
        const double t = time[k] + dt;
        if (t > rt.back() - 1e-9) break; // the replay ends with the recording
        SCOPED_TRACE(t);
        // Stored as float: a relative rounding of 2^-24.
        const double sRec = interp(rt, rs, t);
        ASSERT_NEAR(s[k], sRec, std::ldexp(std::fabs(sRec), -24) + 1e-6);
        EXPECT_NEAR(y[k], interp(rt, ry, t), 1e-5);
        const double sBefore = interp(rt, rs, t - dt);
        const double rate = (sRec - sBefore) / dt;
        const double k0 = curvature(sBefore), k1 = curvature(sRec);
        ASSERT_FALSE(std::isnan(k0) || std::isnan(k1));
        // The object moves as its road point: over the kinks of the grade and the cross slope
        // too, where the normal and the centre of mass above the road turn at once.
        const double tRec = interp(rt, ry, t), tBefore = interp(rt, ry, t - dt);
        double a[3], b[3];
        ASSERT_TRUE(point(sBefore, tBefore, a) && point(sRec, tRec, b));
        EXPECT_NEAR(v[k], std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]) / dt, 1e-3);
        if (std::fabs(k1 - k0) < 1e-7 && std::fabs(k1) > 0.01) {
            // The reference line's curvature is the lane's k1 moved by the lane's offset
            // (1/kRef = 1/k1 + tLane); the object's line, tLane + t off it, is
            // 1 - kRef (tLane + t) times as long.
            arc++;
            const double kRef = k1 / (1 + k1 * tLane);
            EXPECT_NEAR(v[k], rate * (1 - kRef * (tLane + tRec)), 1e-3);
        }
        if (k0 != 0 || k1 != 0) continue;
        straight++;
        EXPECT_NEAR(v[k], rate, 1e-3); // within 1 mm/s
        EXPECT_NEAR(v[k], interp(rt, rv, t), halfStep + 1e-3);
    }
    EXPECT_GT(straight, 0u) << "the recording starts on the straight";
    EXPECT_GT(arc, 0u) << "the recording passes an arc";
}

} // namespace

// The stored pose of an object: its reference point t and the orientation r (roll x, pitch y,
// yaw z) in cycle k, a point given in body axes (x ahead, z up) carried to the world.
struct StoredPose {
    const std::vector<double> *t[3], *r[3];
    StoredPose(const ErgResult &res, const std::string &name)
    {
        const char *axis[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; i++) {
            t[i] = &res["Traffic." + name + ".t." + axis[i]];
            r[i] = &res["Traffic." + name + ".r." + axis[i]];
        }
    }
    bool complete(size_t n) const
    {
        for (int i = 0; i < 3; i++)
            if (t[i]->size() != n || r[i]->size() != n) return false;
        return true;
    }
    double yaw(size_t k) const { return (*r[2])[k]; }
    void point(size_t k, double x, double z, double out[3]) const
    {
        const double cf = std::cos((*r[0])[k]), sf = std::sin((*r[0])[k]);
        const double ct = std::cos((*r[1])[k]), st = std::sin((*r[1])[k]);
        const double cp = std::cos((*r[2])[k]), sp = std::sin((*r[2])[k]);
        const double X[3] = {cp * ct, sp * ct, -st};
        const double Z[3] = {cp * st * cf + sp * sf, sp * st * cf - cp * sf, ct * cf};
        for (int i = 0; i < 3; i++) out[i] = (*t[i])[k] + x * X[i] + z * Z[i];
    }
};

// The object Tractor (template Tractor: centre of mass 3 m ahead of its rear end and 1.6 m up,
// no hitch of its own, so it pulls 0.1 m behind its rear end) tows Semi (template SemiTrailer:
// centre of mass 1.9 m up, king pin 10.5 m ahead of its rear end at 1.2 m, axle 2 m ahead of it)
// at 5 m/s through the ring from s = 150 m, over the grade kink near s = 297.5 m where the
// tractor's pitch jumps. In every cycle the king pin is at the hitch within 1 mm in space: the
// semitrailer hangs at the hitch in height too, its pitch from there down to its axle's road
// contact. Where the tractor has driven 50 m on an arc of constant curvature, the
// articulation angle is the kinematic one of hitch distance lh = 3.1 m and axle distance
// LT = 8.5 m for the radius R the tractor drives (speed over yaw rate):
// -(atan(lh / R) + asin(LT / sqrt(R^2 + lh^2))), within 2 %.
TEST(TrafficLightsTest, SemitrailerFollowsItsTractorRoundTheRing)
{
    const double tractorFr12CoM = 3, tractorZCoM = 3.2 / 2, hitchBehind = 0.1;
    const double kingPinX = 10.5, kingPinZ = 1.2, semiZCoM = 3.8 / 2, semiAxleX = 2;
    const double lh = tractorFr12CoM + hitchBehind, LT = kingPinX - semiAxleX;

    RingCurvature curvature;
    ASSERT_NE(curvature.h, nullptr);

    const LightsRun &run = trafficLights();
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    const ErgResult &res = run.result;
    const std::vector<double> &time = res["Time"];
    const StoredPose tractor(res, "Tractor"), semi(res, "Semi");
    ASSERT_TRUE(tractor.complete(time.size())) << run.log;
    ASSERT_TRUE(semi.complete(time.size()));
    const std::vector<double> &s = res["Traffic.Tractor.sRoad"], &v = res["Traffic.Tractor.LongVel"],
                              &rzv = res["Traffic.Tractor.rzv"], &state = res["Traffic.Semi.State"];
    ASSERT_EQ(s.size(), time.size());
    ASSERT_EQ(v.size(), time.size());
    ASSERT_EQ(rzv.size(), time.size());
    ASSERT_EQ(state.size(), time.size());

    double worst = 0;
    size_t onArc = 0;
    for (size_t k = 0; k < time.size(); k++) {
        SCOPED_TRACE(time[k]);
        ASSERT_EQ(state[k], 1) << "the semitrailer drives";
        double H[3], K[3];
        tractor.point(k, -hitchBehind, kingPinZ - tractorZCoM, H);
        semi.point(k, kingPinX, kingPinZ - semiZCoM, K);
        worst = std::max(worst, std::hypot(H[0] - K[0], H[1] - K[1], H[2] - K[2]));
        if (k % 100 != 0) continue;
        const double kappa = curvature(s[k]);
        ASSERT_FALSE(std::isnan(kappa));
        if (kappa == 0) continue;
        bool settled = true;
        for (double back = 1; back <= 50 && settled; back += 1)
            settled = std::fabs(curvature(s[k] - back) - kappa) < 0.01 * std::fabs(kappa);
        if (!settled) continue;
        onArc++;
        const double R = v[k] / rzv[k];
        const double phi = -(std::atan(lh / R) + std::asin(LT / std::hypot(R, lh)));
        const double art = std::remainder(semi.yaw(k) - tractor.yaw(k), 2 * M_PI);
        EXPECT_NEAR(art, phi, 0.02 * std::fabs(phi)) << "s " << s[k] << " R " << R;
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_GT(onArc, 0u) << "the tractor drives through an arc";
    EXPECT_GT(s.back() - s.front(), 140.0) << "at 5 m/s for 30 s";
    EXPECT_GT(s.back(), 298.0) << "over the grade kink";
}
