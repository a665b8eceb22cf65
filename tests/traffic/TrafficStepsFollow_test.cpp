// Tests of the tracking and follow-trajectory steps of a traffic object, read from test-run keys
// and run by the object's maneuver cycle: a follower that keeps its distance and its lateral
// offset to a reference object (the deadbeat law under a speed limit, worked out by hand), a
// lane-change trajectory whose targets run along its rows, a trajectory whose times lie in the
// past, the jump onto a trajectory that starts at time 0, and the refusals of step combinations
// and routings. Straight road along x: the position update of the test moves the object along x
// at its path speed and sideways at its lateral speed, or puts its centre of mass on the point
// target of a trajectory.
#include "traffic/TrafficSteps.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/TrafficObj.h"
#include "driver/env/RouteUtils.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "traffic/TrafficMan.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/Rows_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/traffic/TrafficStartPos_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr double Dt = 0.01;
constexpr double RefSpeed = 20.0;

int lastMode = -1;      // path-following mode the last position update was given
double poseAtUpdate[4]; // x, y, z and heading of the object when the position update began
double axesAtUpdate[9]; // its rotation then, row by row

// The position update of a straight road along x (tRoad is y): the object keeps its heading.
int moveOnStraightRoad(tTrafficObj *pub, tTrafficObjPriv *priv, int mode)
{
    lastMode = mode;
    for (int i = 0; i < 3; ++i) poseAtUpdate[i] = pub->t_0[i];
    poseAtUpdate[3] = pub->r_zyx[2];
    std::memcpy(axesAtUpdate, pub->RotMat, sizeof axesAtUpdate);
    tTrafficMotion &m = *priv->Motion;
    if (mode >= TrfRoadEval_FolTraj) {
        // the target names the centre of mass, in the single-track mode the rear axle
        const double off = mode == TrfRoadEval_FolTrajSingleTrack
                               ? priv->Fr12CoM - priv->AxleDistRear
                               : priv->Fr12CoM;
        pub->t_0[0] = m.PathST.xy_trg[0] - off;
        pub->t_0[1] = m.PathST.xy_trg[1];
    } else {
        pub->t_0[0] += priv->PathVel * Dt;
        pub->t_0[1] += priv->PathLatVel * Dt;
    }
    pub->Distance += priv->PathVel * Dt;
    pub->sRoad = pub->t_0[0] + priv->Fr12CoM;
    pub->tRoad = m.CoM_tRoad = pub->t_0[1];
    pub->v_0[0] = pub->LongVel = priv->PathVel;
    pub->v_0[1] = priv->PathLatVel;
    return 0;
}

// Rows of a table as test-run text lines.
std::string row(std::initializer_list<double> values)
{
    std::string s;
    char b[32];
    for (double v : values) {
        std::snprintf(b, sizeof b, "%.17g ", v);
        s += b;
    }
    return s;
}

class TrafficStepsFollowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        savedDt = SimCore.DeltaT;
        savedTime = SimCore.Time;
        std::memcpy(savedOffsets, ObjId_Offset, sizeof savedOffsets);
        ObjId_Offset[ObjIdType_Vehicle] = ObjId_VehicleBase;
        ObjId_Offset[ObjIdType_Trailer] = ObjId_TrailerBase;
        ObjId_Offset[ObjIdType_Traffic] = ObjId_TrafficBase;
        SimCore.DeltaT = Dt;
        SimCore.Time = 10.0;
        savedUpdate = Traffic_PosUpdateFunc;
        Traffic_PosUpdateFunc = moveOnStraightRoad;
        lastMode = -1;
        inf = InfoNew();
    }
    void TearDown() override
    {
        if (motion.ManCtrl != nullptr || motion.Man != nullptr) TrafficObj_FreeMan(&motion);
        InfoDelete(inf);
        Traffic_PosUpdateFunc = savedUpdate; // the next suite finds the module's own update
        SimCore.DeltaT = savedDt;
        SimCore.Time = savedTime;
        std::memcpy(ObjId_Offset, savedOffsets, sizeof savedOffsets);
        LogOutputHook = nullptr;
    }

    // The reference "T0" with its rear end at (x, y), driving along x at RefSpeed; the follower
    // "T1" with its rear end at (fx, fy) at speed v0 (both 4.5 m long, centre of mass in the
    // middle).
    void place(double x, double y, double fx, double fy, double v0)
    {
        const double p0[3] = {x, y, 0}, p1[3] = {fx, fy, 0};
        trf.Add("T0", p0, 0, RefSpeed);
        trf.Add("T1", p1, 0, v0);
        priv().Motion = &motion;
        pub().MotionKind = TrfMotion_Course;
        pub().tRoad = motion.CoM_tRoad = fy;
        pub().StartVelocity = v0;
        const double roadFr[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(priv().RoadFr, roadFr, sizeof roadFr);
    }
    void set(const std::string &key, const std::string &value)
    {
        InfoSetStr(inf, key.c_str(), value.c_str());
    }
    // Maneuver 0 of the follower with its steps; combined pairs step k of both directions.
    void man(int nLong, int nLat, int combined = 0)
    {
        const std::string p = "Traffic.1.Man.0.";
        set("Traffic.1.nMan", "1");
        set(p + "nLongSteps", std::to_string(nLong));
        set(p + "nLatSteps", std::to_string(nLat));
        set(p + "ConsiderDomain", "own");
        set(p + "Transition.Interrupt", "end");
        set(p + "Transition.EndCond", "end");
        set(p + "Transition.SimultanStart", "end");
        set(p + "CombinedSteps", std::to_string(combined));
        set(p + "MaxExec", "1");
    }
    std::string stepKey(const char *dir, int k)
    {
        return "Traffic.1.Man.0." + std::string(dir) + "." + std::to_string(k) + ".";
    }
    void step(const char *dir, int k, const char *limit, const char *dyn)
    {
        set(stepKey(dir, k) + "Limit", limit);
        set(stepKey(dir, k) + "Dyn", dyn);
    }
    // Reads the maneuvers and puts the follower at the start of its list.
    // Lateral step n of maneuver 0 as the reader made it; where it made none, the row fails
    // naming it.
    const tTrafficManStep &latStep(int n) const
    {
        const tTrafficMan &m = vtxtest::madeAt(motion.Man, motion.nMan, 0, "the maneuvers");
        return vtxtest::madeAt(m.LatSteps, m.nLatSteps, n, "the lateral steps of maneuver 0");
    }
    void read()
    {
        // what the object's first parameter pass makes: count, array and control
        TrafficObj_FreeMan(&motion);
        ASSERT_EQ(TrafficObj_NewMan(&motion, 1, "Traffic object 1", 1), 0);
        ASSERT_EQ(TrafficObj_GetMan(inf, nullptr, &pub(), &priv(), "Traffic object 1", 1, 1.0, 1),
                  0)
            << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        motion.TreatAtEnd = TrfTreatAtEnd_FreezeVel;
        // as placed on the road without start condition: nothing active yet
        motion.LongManIdx = motion.LatManIdx = motion.LongStepIdx = motion.LatStepIdx =
            TrfMan_NoneActive;
        motion.LongStepIdxQu = motion.LatStepIdxQu = TrfMan_NoneActive;
        priv().PathVel = motion.LongVelBase = motion.HeldVel = pub().StartVelocity;
    }
    // One cycle: the follower's object step (its allocations counted where that works), then
    // the reference moves on by the same time.
    void cycle()
    {
        priv().ObjTime += Dt;
        SimCore.Time += Dt;
        const bool count = testAllocCountingWorks();
        TestAllocs = 0;
        TestCountAllocs = count;
        const int rc = trafficObj_CalcPosWithManeuver(&pub(), &priv());
        TestCountAllocs = false;
        allocs += TestAllocs;
        ASSERT_EQ(rc, 0);
        tTrafficObj &r = trf.Pub(0);
        const double p[3] = {r.t_0[0] + RefSpeed * Dt, r.t_0[1], 0};
        trf.SetPose(0, p, 0, RefSpeed);
    }
    // Gap between the centres of mass along x and across.
    double gapX() { return trf.Pub(0).t_0[0] - pub().t_0[0]; }
    double gapY() { return trf.Pub(0).t_0[1] - pub().t_0[1]; }
    // Lines of one kind caught since the last call, without the log's leading tabs.
    std::vector<std::string> logged(int kind)
    {
        std::vector<std::string> v = LogCatch::take(kind, false);
        for (std::string &t : v)
            if (t.rfind("\t\t", 0) == 0) t.erase(0, 2);
        return v;
    }

    tTrafficObj &pub() { return trf.Pub(1); }
    tTrafficObjPriv &priv() { return trf.Priv(1); }

    TrafficObjects trf;
    tTrafficMotion motion{};
    tInfo *inf = nullptr;
    double savedDt = 0, savedTime = 0;
    int savedOffsets[5] = {};
    tTrfPosUpdateFunc savedUpdate = nullptr;
    long allocs = 0; // allocations of the object steps so far
};

// 40 m behind the reference at its speed, told to keep 20 m at no more than 30 m/s: the law
// v = v_ref + e / dt is held at 30 m/s while e exceeds 0.1 m, so the gap closes at 10 m/s,
// 0.1 m a cycle, for 2 s; from cycle 201 on the follower keeps 20 m at the reference's 20 m/s.
TEST_F(TrafficStepsFollowTest, LongitudinalTrackingKeepsTheSetDistance)
{
    place(100, 0, 60, 0, RefSpeed);
    man(1, 0);
    step("LongStep", 0, "t 10", "Tracking 20 distance 0");
    set(stepKey("LongStep", 0) + "Reference", "T0 trailing 0");
    set(stepKey("LongStep", 0) + "CoordinateSystem", "object");
    set(stepKey("LongStep", 0) + "DynamicConstraints.maxSpeed", "30");
    read();
    for (int k = 1; k <= 400; ++k) {
        cycle();
        ASSERT_EQ(pub().State, 1) << k;
        if (k <= 199) {
            // limited: 0.1 m closer every cycle
            EXPECT_DOUBLE_EQ(priv().PathVel, 30.0) << k;
            EXPECT_NEAR(gapX(), 40.0 - 0.1 * k, 1e-9) << k;
        }
        if (k >= 201) {
            EXPECT_NEAR(gapX(), 20.0, 1e-9) << k;
            EXPECT_NEAR(priv().PathVel, RefSpeed, 1e-9) << k;
        }
    }
    EXPECT_EQ(motion.LongStepIdx, 0);
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(logged(LogKind_Warn), std::vector<std::string>{});
}

// With the end flag of the Dyn text the step ends at the maneuver control of the cycle whose
// measured gap came within 1 cm of the target: the gap measured in cycle k is 40 - 0.1 (k - 1),
// 20.1 m in cycle 200 and 20 m in cycle 201.
TEST_F(TrafficStepsFollowTest, LongitudinalTrackingEndsOnceTheDistanceIsReached)
{
    place(100, 0, 60, 0, RefSpeed);
    man(2, 0);
    step("LongStep", 0, "t 10", "Tracking 20 distance 1");
    set(stepKey("LongStep", 0) + "Reference", "T0 trailing 0");
    set(stepKey("LongStep", 0) + "CoordinateSystem", "object");
    set(stepKey("LongStep", 0) + "DynamicConstraints.maxSpeed", "30");
    step("LongStep", 1, "t 10", "a 0");
    read();
    int ended = 0;
    for (int k = 1; k <= 300 && ended == 0; ++k) {
        cycle();
        if (motion.LongStepIdx == 1) ended = k;
    }
    EXPECT_EQ(ended, 201);
}

// 5 m to the right of the reference, told to keep 3 m beside it at no more than 1 m/s: tRoad
// rises at 1 m/s for 2 s, then the follower holds 3 m beside the reference.
TEST_F(TrafficStepsFollowTest, LateralTrackingKeepsTheSetOffset)
{
    place(100, 0, 100, -5, RefSpeed);
    man(0, 1);
    step("LatStep", 0, "t 10", "Tracking 3 0");
    set(stepKey("LatStep", 0) + "Reference", "T0 any 0");
    set(stepKey("LatStep", 0) + "CoordinateSystem", "object");
    set(stepKey("LatStep", 0) + "DynamicConstraints.maxSpeed", "1");
    read();
    for (int k = 1; k <= 400; ++k) {
        cycle();
        ASSERT_EQ(pub().State, 1) << k;
        EXPECT_NEAR(gapX(), 0.0, 1e-9) << k; // it keeps pace at the speed held
        if (k <= 195) {
            EXPECT_DOUBLE_EQ(priv().PathLatVel, 1.0) << k;
            EXPECT_NEAR(pub().tRoad, -5.0 + 0.01 * k, 1e-9) << k;
        }
        if (k >= 205) {
            EXPECT_NEAR(gapY(), 3.0, 1e-9) << k;
            EXPECT_NEAR(priv().PathLatVel, 0.0, 1e-9) << k;
        }
    }
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(logged(LogKind_Warn), std::vector<std::string>{});
}

// A lane change as a polyline on global positions, joined on its first row at 10 m/s: the
// target moves 0.1 m a cycle along the rows, from (20, 0) over the chord of 30.2035 m to
// (50, 3.5) and on to (70, 3.5), where the end flag ends the step.
TEST_F(TrafficStepsFollowTest, LaneChangeTrajectoryTargetsRunAlongTheRows)
{
    const double v = 10.0;
    place(300, 10, 20 - 2.25, 0, v); // the follower's centre of mass on the first row
    man(0, 2);
    step("LatStep", 0, "t 100", "FollowTraj");
    const std::string p = stepKey("LatStep", 0);
    set(p + "Shape", "Polyline");
    set(p + "Pos.Type", "Global");
    InfoSetTxtV(inf, (p + "Data").c_str(), row({20, 0, 0}).c_str(), row({40, 0, 0}).c_str(),
                row({70, 3.5, 0}).c_str(), row({90, 3.5, 0}).c_str(), nullptr);
    step("LatStep", 1, "t 100", "y 0");
    read();
    const tTrafficManStep &s = motion.Man[0].LatSteps[0];
    ASSERT_EQ(s.RoadEvalST, TrfRoadEval_FolTrajGlobal);

    const double chord = std::hypot(30.0, 3.5);
    const double total = 20.0 + chord + 20.0;
    double prev[2] = {0, 0};
    int endCycle = 0;
    for (int k = 1; k <= 1000 && endCycle == 0; ++k) {
        cycle();
        ASSERT_EQ(pub().State, 1) << k << ::testing::PrintToString(logged(LogKind_Info));
        ASSERT_EQ(lastMode, TrfRoadEval_FolTrajGlobal) << k;
        // the target's arc length along the rows; past the last row straight on
        const double a = v * Dt * k;
        double x, y;
        if (a <= 20.0) {
            x = 20.0 + a, y = 0.0;
        } else if (a <= 20.0 + chord) {
            const double f = (a - 20.0) / chord;
            x = 40.0 + 30.0 * f, y = 3.5 * f;
        } else {
            x = 70.0 + (a - 20.0 - chord), y = 3.5;
        }
        EXPECT_NEAR(motion.PathST.xy_trg[0], x, 1e-6) << k;
        EXPECT_NEAR(motion.PathST.xy_trg[1], y, 1e-6) << k;
        // the previous target, on the first step the target itself
        EXPECT_DOUBLE_EQ(motion.xy_trg_prev[0], k == 1 ? motion.PathST.xy_trg[0] : prev[0]) << k;
        EXPECT_DOUBLE_EQ(motion.xy_trg_prev[1], k == 1 ? motion.PathST.xy_trg[1] : prev[1]) << k;
        prev[0] = motion.PathST.xy_trg[0];
        prev[1] = motion.PathST.xy_trg[1];
        if (k == 200) {
            EXPECT_NEAR(motion.PathST.xy_trg[0], 40.0, 1e-6); // the second row
        }
        // the end flag of the step's last target ends it at this cycle's maneuver control
        if (motion.LatStepIdx != 0) endCycle = k;
    }
    // 70.2035 m at 0.1 m a cycle: the target reaches the last row in cycle 703.
    EXPECT_EQ(endCycle, static_cast<int>(std::ceil(total / (v * Dt))));
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(logged(LogKind_Warn), std::vector<std::string>{});
}

// In the single-track mode the object moves along its x axis at the side-slip angle beta to the
// course: the target runs along the trajectory at v cos(beta), 8 m/s for 10 m/s at
// cos(beta) = 0.8, from the rear axle on the first row (20, 0) to the last row at 90.05 m, which
// it reaches in the cycle ceil(70.05 / 0.08) = 876.
TEST_F(TrafficStepsFollowTest, SingleTrackTargetRunsAtTheCourseSpeed)
{
    const double v = 10.0, cb = 0.8;
    place(300, 10, 0, 0, v);
    pub().MotionKind = TrfMotion_4Wheel;
    pub().t_0[0] = 20.0 - (priv().Fr12CoM - priv().AxleDistRear); // the rear axle on the first row
    motion.BetaAng = std::acos(cb);
    man(0, 1);
    step("LatStep", 0, "t 100", "FollowTraj");
    const std::string p = stepKey("LatStep", 0);
    set(p + "Shape", "Polyline");
    set(p + "Pos.Type", "Global");
    set(p + "RoadEvalST", std::to_string(TrfRoadEval_FolTrajSingleTrack));
    InfoSetTxtV(inf, (p + "Data").c_str(), row({20, 0, 0}).c_str(), row({90.05, 0, 0}).c_str(),
                nullptr);
    read();
    int endCycle = 0;
    for (int k = 1; k <= 1000 && endCycle == 0; ++k) {
        cycle();
        ASSERT_EQ(pub().State, 1) << k << ::testing::PrintToString(logged(LogKind_Info));
        ASSERT_EQ(lastMode, TrfRoadEval_FolTrajSingleTrack) << k;
        if (20.0 + v * cb * Dt * k <= 90.05) {
            EXPECT_NEAR(motion.PathST.xy_trg[0], 20.0 + v * cb * Dt * k, 1e-6) << k;
            EXPECT_NEAR(motion.PathST.xy_trg[1], 0.0, 1e-9) << k;
        }
        if (motion.LatStepIdx != 0) endCycle = k;
    }
    EXPECT_EQ(endCycle, 876);
    EXPECT_EQ(logged(LogKind_Warn), std::vector<std::string>{});
}

// Global times 0, 1, 2 s at the simulation time 10 s: the step ends at once with its message,
// done and ended; the position update runs without path following and the object keeps the
// held speed.
TEST_F(TrafficStepsFollowTest, TrajectoryInThePastIsTerminatedImmediately)
{
    place(300, 10, 0, 0, 8.0);
    man(2, 2, 1);
    step("LongStep", 0, "t 100", "FollowTraj");
    step("LatStep", 0, "t 100", "FollowTraj");
    const std::string lat = stepKey("LatStep", 0), lng = stepKey("LongStep", 0);
    set(lat + "Shape", "Polyline");
    set(lat + "Pos.Type", "Global");
    set(lng + "ChannelInput", "Time");
    set(lng + "TimeRef", "Global");
    // x, y, z and the time
    InfoSetTxtV(inf, (lat + "Data").c_str(), row({2.25, 0, 0, 0}).c_str(),
                row({12.25, 0, 0, 1}).c_str(), row({22.25, 0, 0, 2}).c_str(), nullptr);
    step("LongStep", 1, "t 100", "a 0");
    step("LatStep", 1, "t 100", "y 0");
    read();
    cycle();
    ASSERT_EQ(pub().State, 1);
    const tTrafficManStep &s = motion.Man[0].LatSteps[0];
    EXPECT_EQ(s.Done, 1);
    EXPECT_EQ(s.EndFlag, 1);
    EXPECT_EQ(lastMode, 0);
    EXPECT_DOUBLE_EQ(priv().PathVel, 8.0);
    EXPECT_EQ(logged(LogKind_Info),
              std::vector<std::string>{"Traffic object 1: maneuver 0 step 0 was terminated "
                                       "immediately,\nbecause the global time entries are in the "
                                       "past or the vehicle was\nalready at the end of the "
                                       "trajectory.\n"});
    cycle();
    EXPECT_EQ(motion.LatStepIdx, 1);
    EXPECT_DOUBLE_EQ(priv().PathVel, 8.0);
}

// Times from 0 s ask for a jump onto the trajectory's start: on the example road's route Ring,
// an object at s = 10 m and 5 m/s follows a straight trajectory that begins at s = 60 m on the
// route's centre line, heading along it at 10 m/s. When the position update begins, the ground
// point below the object's centre of mass lies on the first row, its heading is the route's
// there, and it goes on at the trajectory's 10 m/s. The jump names the object's routing kind and
// path mode and no route; the object keeps its routing, the route Ring or a path list of the
// ring's first three paths.
class JumpOntoTrajectory : public TrafficStepsFollowTest,
                           public ::testing::WithParamInterface<int> {};

TEST_P(JumpOntoTrajectory, LandsOnItsStartAtItsSpeedOnTheOwnRouting)
{
    const int kind = GetParam();
    tRoadInst *road = RoadNew(), *savedRoad = Env.Road;
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    Env.Road = road;
    const int ring = RoadRouteGetObjIdByName(road, "Ring");
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(ring);
    ASSERT_NE(ri, nullptr);
    ASSERT_GE(ri->nPaths, 3);
    const int paths[3] = {ri->Paths[0].PathObjId, ri->Paths[1].PathObjId, ri->Paths[2].PathObjId};
    tRoadEvalHdl hdl = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
    ASSERT_EQ(RoadEvalSetRouteByObjId(hdl, ring, 0), 0);

    place(300, 10, 0, 0, 5.0);
    pub().RouteObjId = ring;
    priv().Routing.Kind = TrfRouting_Route;
    priv().Routing.RouteObjId = ring;
    priv().RoutingRE.RoadEval = hdl;
    tTrafficRoadEvalRes at;
    const tTrafficRoadEvalIn in{60.0, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv(), TrfRE_InST, 0, &in, &at), 0);
    const double *P = at.xyz, *d = at.suv;
    if (kind == TrfRouting_DynPath) {
        ASSERT_EQ(trafficObj_SetDynPath(&pub(), &priv(), 3, paths, 1, TrfRouting_DynPath, 0), 0);
    }
    tTrfObjStartRec rec = trfStartRecAt(road, priv(), 10.0, 0.0);
    ASSERT_EQ(trfPlace(pub(), priv(), rec), 0);

    man(1, 1, 1);
    step("LongStep", 0, "t 100", "FollowTraj");
    step("LatStep", 0, "t 100", "FollowTraj");
    const std::string lat = stepKey("LatStep", 0), lng = stepKey("LongStep", 0);
    set(lat + "Shape", "Polyline");
    set(lat + "Pos.Type", "Global");
    set(lng + "ChannelInput", "TimeAndVel");
    set(lng + "TimeRef", "StepTime");
    // x, y, z, the time and the velocity
    InfoSetTxtV(inf, (lat + "Data").c_str(), row({P[0], P[1], P[2], 0, 10}).c_str(),
                row({P[0] + 20 * d[0], P[1] + 20 * d[1], P[2], 2, 10}).c_str(),
                row({P[0] + 40 * d[0], P[1] + 40 * d[1], P[2], 4, 10}).c_str(), nullptr);
    read();
    ASSERT_EQ(latStep(0).RoadEvalST, TrfRoadEval_FolTraj);
    cycle();
    EXPECT_EQ(pub().State, 1) << ::testing::PrintToString(logged(LogKind_Info));
    const double h = std::atan2(d[1], d[0]);
    // the ground point below the centre of mass: Fr12CoM along the object's x axis, half its
    // height down its z axis (within 1 mm: the road rises at 0.36 deg there, the trajectory's
    // pose is level)
    const double *R = axesAtUpdate;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(poseAtUpdate[i] + priv().Fr12CoM * R[3 * i] - 0.5 * pub().Height * R[3 * i + 2],
                    P[i], 1e-3)
            << i;
    EXPECT_NEAR(std::remainder(poseAtUpdate[3] - h, 2 * 3.14159265358979323846), 0.0, 1e-9);
    EXPECT_NEAR(priv().PathVel, 10.0, 1e-9);
    const tTrafficTeleport &jump =
        vtxtest::made(latStep(0).Lat.FolTrajTeleport, "jump onto the trajectory");
    EXPECT_EQ(jump.Done, 1);
    EXPECT_EQ(jump.RoutingKind, kind);
    EXPECT_EQ(jump.PathMode, kind == TrfRouting_DynPath ? 1 : 0);
    EXPECT_EQ(jump.RouteObjId, -1);
    EXPECT_DOUBLE_EQ(jump.StartVel, 10.0);
    EXPECT_EQ(priv().Routing.Kind, kind);
    if (kind == TrfRouting_Route) {
        EXPECT_EQ(priv().Routing.RouteObjId, ring);
        EXPECT_EQ(pub().RouteObjId, ring);
    } else {
        EXPECT_EQ(std::vector<int>(priv().Routing.DynPathObjId,
                                   priv().Routing.DynPathObjId + priv().Routing.nDynPath),
                  std::vector<int>(paths, paths + 3));
        EXPECT_EQ(priv().RoutingRE.DynPathMode, 1);
    }
    EXPECT_EQ(logged(LogKind_Warn), std::vector<std::string>{});

    TrafficObj_FreeMan(&motion);
    RoadDeleteRoadEval(hdl);
    RU_DeleteRouteList();
    Env.Road = savedRoad;
    RoadDelete(road);
}

INSTANTIATE_TEST_SUITE_P(Routings, JumpOntoTrajectory,
                         ::testing::Values(TrfRouting_Route, TrfRouting_DynPath),
                         [](const auto &i) {
                             return std::string(i.param == TrfRouting_Route ? "Route" : "DynPath");
                         });

// A lateral trajectory under a longitudinal distance profile cannot run: the step combination
// message names maneuver and step, and the object is taken out.
TEST_F(TrafficStepsFollowTest, TrajectoryUnderADistanceProfileIsRefused)
{
    place(300, 10, 17.75, 0, 10.0);
    man(1, 1);
    step("LongStep", 0, "t 10", "s 100");
    step("LatStep", 0, "t 10", "FollowTraj");
    const std::string p = stepKey("LatStep", 0);
    set(p + "Shape", "Polyline");
    set(p + "Pos.Type", "Global");
    InfoSetTxtV(inf, (p + "Data").c_str(), row({20, 0, 0}).c_str(), row({40, 0, 0}).c_str(),
                nullptr);
    read();
    cycle();
    EXPECT_EQ(pub().State, 0);
    EXPECT_EQ(logged(LogKind_Info)[0],
              "Traffic object 1: maneuver step combination in maneuever 0 step 0 not supported\n");
}

// Tracking and trajectories need the lanes of the road: on a route with pathway or a custom path
// list the step is refused with the routing's message and the object is taken out.
enum { RefuseLongTracking, RefuseLatTracking, RefuseLatTrajectory };
struct RoutingCase {
    int step; // Refuse*
    int routing;
    const char *msg;
};
class RoutingRefusal : public TrafficStepsFollowTest,
                       public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(RoutingRefusal, TakesTheObjectOutWithTheRoutingsMessage)
{
    const RoutingCase c = GetParam();
    place(100, 0, 17.75, 0, RefSpeed);
    const bool isLong = c.step == RefuseLongTracking;
    const char *dir = isLong ? "LongStep" : "LatStep";
    const std::string p = stepKey(dir, 0);
    man(isLong ? 1 : 0, isLong ? 0 : 1);
    if (c.step == RefuseLatTrajectory) {
        step(dir, 0, "t 10", "FollowTraj");
        set(p + "Shape", "Polyline");
        set(p + "Pos.Type", "Global");
        InfoSetTxtV(inf, (p + "Data").c_str(), row({20, 0, 0}).c_str(), row({40, 0, 0}).c_str(),
                    nullptr);
    } else {
        step(dir, 0, "t 10", isLong ? "Tracking 20 distance 0" : "Tracking 3 0");
        set(p + "Reference", isLong ? "T0 trailing 0" : "T0 any 0");
        set(p + "CoordinateSystem", "object");
    }
    read();
    priv().Routing.Kind = c.routing;
    cycle();
    EXPECT_EQ(pub().State, 0);
    EXPECT_EQ(logged(LogKind_Warn), std::vector<std::string>{c.msg});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RoutingRefusal,
    ::testing::Values(
        RoutingCase{RefuseLongTracking, TrfRouting_RoutePathway,
                    "Traffic object 1: Longitudinal step 0 in maneuver 0 not supported in "
                    "combination with route with pathway as routing"},
        RoutingCase{RefuseLongTracking, TrfRouting_CustomPath,
                    "Traffic object 1: Longitudinal step 0 in maneuver 0 not supported in "
                    "combination with custom path as routing"},
        RoutingCase{RefuseLatTracking, TrfRouting_CustomPath,
                    "Traffic object 1: Lateral step 0 in maneuver 0 not supported in "
                    "combination with custom path as routing"},
        RoutingCase{RefuseLatTracking, TrfRouting_RoutePathway,
                    "Traffic object 1: Lateral step 0 in maneuver 0 not supported in "
                    "combination with route with pathway as routing"},
        RoutingCase{RefuseLatTrajectory, TrfRouting_RoutePathway,
                    "Traffic object 1: Lateral step 0 in maneuver 0 not supported in "
                    "combination with route with pathway as routing"}),
    [](const auto &i) {
        return "Step" + std::to_string(i.param.step) + "_Routing" + std::to_string(i.param.routing);
    });

} // namespace
