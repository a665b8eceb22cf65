// Start of traffic objects on a straight flat road 200 m east from the origin, its route along
// the right lane: the start is computed again only when the start values moved, the placement
// sets speeds, step starts, bound and path list, the start positions' evaluation is taken over
// per routing kind, their messages follow the object's origin and the simulation state, and the
// re-entry after a jump puts the steering marker where the motion kind needs it.
#include "traffic/TrafficRoadPos.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficLanes.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficSteps.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficStartPos_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double zCoM = 0.75; // centre of mass above the road [m]

class TrafficStartPosTest : public ::testing::Test {
  protected:
    tTestRoad r;
    tRoadInst *savedRoad = nullptr;
    int route = -1, lanePath = -1;
    tRoadEvalHdl hdl = nullptr;
    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    tTrafficMotion m{};

    void SetUp() override
    {
        const int link = r.straight(0, 0, 0, 0, 200, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        route = r.route(link, 1);
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        lanePath = r.lanePath(link, 1);
        savedRoad = Env.Road;
        Env.Road = r.road;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        hdl = RoadNewRoadEval(r.road, 0, ROAD_EVAL_ALL, "start");
        ASSERT_NE(hdl, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(hdl, route, 0), 0);
        obj.TrfId = 2;
        obj.MotionKind = TrfMotion_4Wheel;
        obj.RouteObjId = route;
        priv.ObjectClass = TrfClass_Car;
        priv.Routing.Kind = TrfRouting_Route;
        priv.Routing.RouteObjId = route;
        priv.RoutingRE.RoadEval = hdl;
        priv.zCoM = zCoM;
        priv.Fr12CoM = 1.5;
        priv.Motion = &m;
        m.LongManIdx = m.LatManIdx = m.LongStepIdx = m.LatStepIdx = TrfMan_NotStarted;
    }
    void TearDown() override
    {
        UDF_Free(m.StartCond);
        Bound_Delete(priv.Bound);
        RU_Route2DynPath_Delete(priv.Route2DynPath);
        RoadDeleteRoadEval(hdl);
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        SimCore.State = SCState_Unknown;
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    // A start record at (s, t) whose pose the start positions computed.
    tTrfObjStartRec computedStart(double s, double t)
    {
        tTrfObjStartRec rec = trfStartRecAt(r.road, priv, s, t);
        trafficObj_SaveStartPos(&obj, &priv, &rec);
        int changed = 0;
        EXPECT_EQ(TrafficObj_GetPosOnRoad_Start(&obj, &priv, &rec, 1, &changed), 0);
        EXPECT_EQ(changed, 1);
        return rec;
    }
};

// Forced, the start positions compute the pose: the centre of mass zCoM above the flat road at
// (s, t). Start values within 1e-6 of the record keep it as it is; t moved by 0.5 m moves the
// object 0.5 m to the left (+y), a yaw of 0.1 rad turns it about z at the same centre of mass.
TEST_F(TrafficStartPosTest, StartComputedAgainOnlyWhenItsValuesMoved)
{
    struct Case {
        double dT, dYaw;
        int changed;
    };
    for (const Case c : {Case{5e-7, 0.0, 0}, Case{0.0, 9e-7, 0}, Case{0.5, 0.0, 1}, Case{0.0, 0.1, 1}}) {
        tTrfObjStartRec rec = computedStart(20.0, 1.0);
        EXPECT_NEAR(m.CoM_0[0], 20.0, 1e-9);
        EXPECT_NEAR(m.CoM_0[1], 1.0, 1e-9);
        EXPECT_NEAR(m.CoM_0[2], zCoM, 1e-9);
        const double t0[3] = {obj.t_0[0], obj.t_0[1], obj.t_0[2]};

        obj.StartT += c.dT;
        obj.StartOrient[2] += c.dYaw;
        int changed = -1;
        ASSERT_EQ(TrafficObj_GetPosOnRoad_Start(&obj, &priv, &rec, 0, &changed), 0);
        EXPECT_EQ(changed, c.changed) << c.dT << " " << c.dYaw;
        if (!c.changed) {
            for (int i = 0; i < 3; i++) EXPECT_EQ(obj.t_0[i], t0[i]);
            EXPECT_EQ(rec.StartT, 1.0);
            continue;
        }
        EXPECT_NEAR(rec.StartT, 1.0 + c.dT, 1e-12);
        EXPECT_NEAR(priv.RoutingRE.t, 1.0 + c.dT, 1e-9);
        EXPECT_NEAR(m.CoM_0[0], 20.0, 1e-9);
        EXPECT_NEAR(m.CoM_0[1], 1.0 + c.dT, 1e-9);
        EXPECT_NEAR(obj.r_zyx[2], c.dYaw, 1e-12);
        EXPECT_NEAR(obj.RotMat[3], std::sin(c.dYaw), 1e-12); // Rz: the x-axis turned by the yaw
        EXPECT_NEAR(m.Heading[1], std::sin(c.dYaw), 1e-12);
        if (c.dYaw == 0.0) {
            for (int i = 0; i < 3; i++) EXPECT_NEAR(obj.t_0[i], t0[i] + (i == 1 ? c.dT : 0.0), 1e-9) << i;
        }
    }
}

// The placement takes the start s and t over. Starting at once, the maneuver and step indices
// become "none active", the attributes 0, the speeds the start velocity and the step starts the
// start sRoad; waiting for the start condition, the object stands (v_0 = 0) with the start
// speed kept for later and its maneuver state untouched.
TEST_F(TrafficStartPosTest, PlacementSetsSpeedsAndStepStarts)
{
    for (const int waits : {0, 1}) {
        SCOPED_TRACE(waits);
        if (waits) {
            ASSERT_EQ(UDF_Compile(&m.StartCond, "Time > 1", "StartCond"), 0);
        }
        m.LongManIdx = m.LatManIdx = m.LongStepIdx = m.LatStepIdx = TrfMan_NotStarted;
        m.LongAttrib = m.LatAttrib = 3;
        obj.StartVelocity = 8.0;
        obj.LongVel = priv.PathVel = 0.0;
        tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 30.0, -1.0);
        int changed = -1;
        ASSERT_EQ(trfPlace(obj, priv, rec, &changed), 0);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(obj.sRoad, 30.0);
        EXPECT_EQ(obj.tRoad, -1.0);
        EXPECT_NEAR(m.v0Start[0], 8.0, 1e-12);
        if (waits) {
            EXPECT_EQ(obj.v_0[0], 0.0);
            EXPECT_EQ(obj.LongVel, 0.0);
            EXPECT_EQ(m.LongManIdx, TrfMan_NotStarted);
            EXPECT_EQ(m.LongAttrib, 3);
            continue;
        }
        EXPECT_EQ(obj.v_0[0], 8.0);
        for (const int idx : {m.LongManIdx, m.LatManIdx, m.LongStepIdx, m.LatStepIdx})
            EXPECT_EQ(idx, TrfMan_NoneActive);
        EXPECT_EQ(m.LongAttrib, 0);
        EXPECT_EQ(m.LatAttrib, 0);
        EXPECT_EQ(obj.LongVel, 8.0);
        EXPECT_EQ(priv.PathVel, 8.0);
        EXPECT_EQ(m.LongVelBase, 8.0);
        EXPECT_EQ(m.HeldVel, 8.0);
        EXPECT_EQ(m.LongStart[2], 30.0);
        EXPECT_EQ(m.LatStart[2], 30.0);
    }
}

// The bound is placed once at the start pose (its rear face RearOffset along x from t, the far
// left corner length ahead and half the width to the left) with its point caches cleared; on a
// route the path list ahead holds the route's lane path.
TEST_F(TrafficStartPosTest, PlacementPlacesTheBoundAndThePathsAhead)
{
    priv.Bound = Bound_New(77, r.road, -0.5, 4.0, 2.0, 1.5, 5.0, 2.5, 1.5, "Traffic object 2", 1);
    ASSERT_NE(priv.Bound, nullptr);
    priv.Bound->Cache[0].Valid = 1;
    priv.Bound->Cache[0].nPath = 2;
    priv.Route2DynPath = RU_Route2DynPath_Create(route, TrfDynPath_nMax);
    ASSERT_NE(priv.Route2DynPath, nullptr);
    obj.StartVelocity = 5.0;
    ASSERT_EQ(Envelope_GetCuboid(&obj.Envelope, "Traffic object 2", 4.0, 2.0, 1.5, 1), 0);
    tEnvelopeArea global[6]{};
    obj.EnvelopeGlobal = global;
    tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 50.0, -1.75);
    rec.Fr1Pos[0] = 48.5;
    rec.Fr1Pos[1] = -1.75;
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    // The envelope moved by the start pose (turned like Fr0): its faces shifted by t.
    for (int k = 0; k < 6; k++)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(global[k].P[i], obj.Envelope.Areas[k].P[i] + rec.Fr1Pos[i], 1e-12) << k << i;
    obj.EnvelopeGlobal = nullptr;
    Envelope_Free(&obj.Envelope);
    // Both samples of the under-sampling's publishing hold the start pose: yaw, t, v_0.
    for (const double *u : {priv.US.Prev, priv.US.Cur}) {
        EXPECT_EQ(u[2], 0.0);
        EXPECT_EQ(u[3], 48.5);
        EXPECT_EQ(u[4], -1.75);
        EXPECT_EQ(u[6], 5.0);
    }

    const tBound &b = *priv.Bound;
    EXPECT_NEAR(b.RefPos[0], 48.0, 1e-12);
    EXPECT_NEAR(b.Pnt[2].Pos[0], 52.0, 1e-12);
    EXPECT_NEAR(b.Pnt[2].Pos[1], -0.75, 1e-12);
    EXPECT_EQ(b.Speed, 5.0);
    EXPECT_EQ(b.Cache[0].Valid, 0);
    EXPECT_EQ(b.Cache[0].nPath, 0);
    ASSERT_GE(priv.Routing.nDynPath, 1);
    EXPECT_EQ(priv.Routing.DynPathObjId[0], lanePath);

    // A routing of the route kind without a route (a static object's start on a link) has no
    // paths ahead to find, and its placement goes on.
    RU_Route2DynPath_Delete(priv.Route2DynPath);
    priv.Route2DynPath = RU_Route2DynPath_Create(-1, TrfDynPath_nMax);
    tTrfObjStartRec onLink = trfStartRecAt(r.road, priv, 50.0, -1.75);
    onLink.RouteObjId = -1;
    onLink.nPaths = 0;
    ASSERT_EQ(trfPlace(obj, priv, onLink), 0);
    EXPECT_EQ(priv.Routing.nDynPath, 0);

    // Before the route's beginning the route has no paths to give ahead: the placement fails,
    // with the traffic log as a plain line, not as an error.
    RU_Route2DynPath_Delete(priv.Route2DynPath);
    priv.Route2DynPath = RU_Route2DynPath_Create(route, TrfDynPath_nMax);
    tTrfObjStartRec before = trfStartRecAt(r.road, priv, -5.0, -1.75);
    before.RouteObjId = route;
    LogCatch::start();
    simCore.LogFlags[SCLog_Traffic] = 1;
    EXPECT_EQ(trfPlace(obj, priv, before), -1);
    simCore.LogFlags[SCLog_Traffic] = 0;
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    const std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) {
                                return l.find(
                                           "Traffic Object : Route2DynPath Eval Forward failed") !=
                                       std::string::npos;
                            }),
              1);

    // A route the route utilities do not list has no paths ahead either: the placement fails.
    RU_DeleteRouteList();
    RU_Route2DynPath_Delete(priv.Route2DynPath);
    priv.Route2DynPath = RU_Route2DynPath_Create(route, TrfDynPath_nMax);
    tTrfObjStartRec unlisted = trfStartRecAt(r.road, priv, 50.0, -1.75);
    EXPECT_EQ(trfPlace(obj, priv, unlisted), -1);
}

// The start positions' evaluation in the layout of the routing's: routes and road-path lists
// take its road path, the custom-path kinds keep the custom path they found and have no road
// path, other kinds neither.
TEST_F(TrafficStartPosTest, StartEvaluationTakenOverByRoutingKind)
{
    tRoadRouteEvalExtRes src{};
    src.s = 12.0;
    src.t = -0.5;
    src.tPathOff = -1.75;
    src.s2End = 188.0;
    src.LinkObjId = 5;
    src.onRoad = 1;
    src.Path = RoadGetRoadPathByObjId(r.road, lanePath);
    ASSERT_NE(src.Path, nullptr);
    const tRoadPathCurve curve{};
    struct Case {
        int kind;
        bool roadPath, customPath;
    };
    for (const Case c : {Case{TrfRouting_Route, true, false}, Case{TrfRouting_DynPath, true, false},
                         Case{TrfRouting_RoutePathway, false, true}, Case{TrfRouting_CustomPath, false, true},
                         Case{7, false, false}}) {
        tTrafficRoadEvalRes res{};
        res.CustomPath = &curve;
        EXPECT_EQ(getInfoFromStartPosRoadEval(&res, &src, c.kind), &res);
        EXPECT_EQ(res.s, 12.0);
        EXPECT_EQ(res.tOff, -1.75);
        EXPECT_EQ(res.s2nextJunc, 188.0);
        EXPECT_EQ(res.LinkObjId, 5);
        EXPECT_EQ(res.Path, c.roadPath ? src.Path : nullptr) << c.kind;
        EXPECT_EQ(res.CustomPath, c.customPath ? &curve : nullptr) << c.kind;
    }
}

// A route with pathway has no evaluation of its own here: the object still starts where the
// start positions put it, without a road path.
TEST_F(TrafficStartPosTest, RouteWithPathwayStartsAtTheStartPositionsPoint)
{
    tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 60.0, -1.0);
    rec.RoutingKind = TrfRouting_RoutePathway;
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_RoutePathway);
    EXPECT_NEAR(priv.RoutingRE.s, 60.0, 1e-9);
    EXPECT_NEAR(priv.RoutingRE.t, -1.0, 1e-9);
    EXPECT_EQ(priv.Routing.RoadPath, nullptr);
    EXPECT_NEAR(obj.t2Ref, -1.0 + rec.RoadRes.tPathOff, 1e-12);
}

// The request for the start positions: the object's routing and start values; messages through
// the module's error and warning callbacks before the simulation, as plain log lines during it,
// none at all for generated objects. A start moved off the route's end is such a message.
TEST_F(TrafficStartPosTest, StartMessagesFollowOriginAndState)
{
    const std::string off = "Moveable traffic object 2 is deactivated since placed outside of the road";
    struct Case {
        int origin, state;
        tStartPosLogFunc err, warn;
        int kind; // kind of the log line of the message, -1 none
    };
    for (const Case c : {Case{0, SCState_Idle, TrfStartPosLogErr, TrfStartPosLogWarn, LogKind_Warn},
                         Case{0, SCState_Simulate, trfStartPosLogSim, trfStartPosLogSim, LogKind_Info},
                         Case{1, SCState_Idle, nullptr, nullptr, -1},
                         Case{2, SCState_Simulate, nullptr, nullptr, -1}}) {
        SCOPED_TRACE(c.origin * 100 + c.state);
        tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 30.0, 0.0);
        trafficObj_SaveStartPos(&obj, &priv, &rec);
        obj.OriginMark = c.origin;
        SimCore.State = c.state;
        tTrfAdjustReq ifc;
        tStartPosRouting routing;
        trafficObj_AssignStartPosIF(&obj, &priv, &ifc, &rec, &routing, nullptr);
        EXPECT_EQ(ifc.LogErrF, c.err);
        EXPECT_EQ(ifc.LogWarnF, c.warn);
        EXPECT_EQ(ifc.Routing, &routing);
        EXPECT_EQ(routing.Kind, TrfRouting_Route);
        EXPECT_EQ(routing.RouteObjId, route);
        EXPECT_EQ(routing.RouteId, RoadRouteObjIdGetRouteId(r.road, route));
        EXPECT_EQ(ifc.EvalHdl, static_cast<void *>(hdl));
        EXPECT_EQ(ifc.S, 30.0);
        EXPECT_EQ(ifc.Out, &rec);
        EXPECT_EQ(ifc.Number, 2);

        obj.StartS = 500.0; // beyond the 200 m route
        for (const int kind : {LogKind_Info, LogKind_Warn, LogKind_Err}) LogCatch::take(kind, false);
        EXPECT_EQ(TrafficObj_GetPosOnRoad_Start(&obj, &priv, &rec, 0, nullptr), 0);
        for (const int kind : {LogKind_Info, LogKind_Warn, LogKind_Err}) {
            const auto lines = LogCatch::take(kind, false);
            if (kind != c.kind) {
                EXPECT_TRUE(lines.empty()) << kind << ": " << lines.front();
                continue;
            }
            ASSERT_EQ(lines.size(), 1u) << lines[0] << "|" << lines[1];
            EXPECT_NE(lines[0].find(off), std::string::npos) << lines[0];
        }
    }
}

// A start that cannot be computed again (here: without a road) fails the placement, and the
// object keeps the pose it had.
TEST_F(TrafficStartPosTest, StartThatCannotBeAdaptedFailsThePlacement)
{
    tTrfObjStartRec rec = computedStart(20.0, 1.0);
    const double y = obj.t_0[1];
    obj.StartT = 2.0;
    Env.Road = nullptr;
    int changed = 0;
    EXPECT_EQ(Traffic_PlaceOnRoad2(nullptr, &obj, &priv, &rec, 0, 0, &changed), -1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(obj.t_0[1], y);
    EXPECT_EQ(rec.StartT, 1.0);
    Env.Road = r.road;
}

// A trailer is placed with its towing object's placement result: when the towing object's start
// was computed again, the trailer's is too, also with unchanged start values.
TEST_F(TrafficStartPosTest, StartComputedAgainAfterTheLeaders)
{
    tTrfObjStartRec rec = computedStart(40.0, -1.0);
    for (const int leader : {0, 1}) {
        int changed = -1;
        ASSERT_EQ(Traffic_PlaceOnRoad2(nullptr, &obj, &priv, &rec, 0, leader, &changed), 0);
        EXPECT_EQ(changed, leader);
        EXPECT_NEAR(m.CoM_0[0], 40.0, 1e-9);
        EXPECT_NEAR(m.CoM_0[1], -1.0, 1e-9);
    }
}

// After a jump the object is on the road with the given speed along its heading, and its marker
// lies zCoM below the centre of mass and L along the heading: the forward marker distance for
// the course-keeping kinds (Course, SemiTrailer, and the end of free motion, which passes 0),
// none for the others; reversing, 0.05 m behind the rear axle when the step follows with the
// rear axle and sets no yaw, else the backward marker distance.
TEST_F(TrafficStartPosTest, ReEntryAfterAJumpPlacesTheMarker)
{
    m.Model.MarForw = 2.0;
    m.Model.MarBackw = -3.0;
    priv.AxleDistRear = 1.4;
    struct Case {
        int kind, follow, yawTrg;
        double speed, L;
    };
    for (const Case c : {Case{TrfMotion_Course, 0, 0, 5.0, 2.0}, Case{TrfMotion_SemiTrailer, 0, 0, 5.0, 2.0},
                         Case{TrfMotion_4Wheel, 1, 0, 5.0, 0.0}, Case{TrfMotion_4Wheel, 1, 0, -2.0, -1.45},
                         Case{TrfMotion_2Wheel, 3, 0, -2.0, -1.45}, Case{TrfMotion_4Wheel, 1, 1, -2.0, -3.0},
                         Case{TrfMotion_4Wheel, 0, 0, -2.0, -3.0}, Case{TrfMotion_Course, 1, 0, -2.0, -3.0}}) {
        SCOPED_TRACE(c.kind * 100 + c.follow * 10 + c.yawTrg);
        m.PathFollowKind = c.follow;
        m.YawTrgOn = c.yawTrg;
        m.StepDist = 0.3;
        const double yaw = 0.6;
        obj.r_zyx[2] = yaw;
        obj.sRoad = 80.0;
        obj.tRoad = 0.5;
        const double com[3] = {80.0, 0.5, zCoM};
        const double hd[3] = {std::cos(yaw), std::sin(yaw), 0.0}, lat[3] = {-std::sin(yaw), std::cos(yaw), 0.0},
                     nrm[3] = {0.0, 0.0, 1.0};
        tTrafficRoadEvalRes res{};
        res.s = 80.0;
        res.t = 0.5;
        res.tOff = -1.75;
        res.suv[0] = 1.0;
        res.LinkObjId = 9;
        res.s2nextJunc = 120.0;
        trafficObj_InitPosOnRoadAfterTeleportFreeMotion(&obj, &priv, &res, com, hd, lat, nrm, c.speed, c.kind);
        EXPECT_NEAR(m.MarkerDist, c.L, 1e-12);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(m.MarkerPnt[i], com[i] - zCoM * nrm[i] + c.L * hd[i], 1e-12) << i;
            EXPECT_NEAR(m.CoM_v_0[i], c.speed * hd[i], 1e-12) << i;
        }
        EXPECT_EQ(m.CourseAng, yaw);
        EXPECT_EQ(m.YawST, yaw);
        EXPECT_EQ(obj.LongVel, c.speed);
        EXPECT_EQ(priv.PathVel, c.speed);
        EXPECT_EQ(m.StepDist, 0.0);
        EXPECT_EQ(m.CoM_sRoad, 80.0);
        EXPECT_EQ(m.CoM_tRoad, 0.5);
        EXPECT_NEAR(obj.t2Ref, -1.25, 1e-12);
        EXPECT_EQ(obj.LinkObjId, 9);
        EXPECT_EQ(obj.s2nextJunc, 120.0);
        EXPECT_EQ(priv.RoutingRE.s, 80.0);
    }
}

// A ball starts at the start's centre of mass, rolling along the start's x-axis at the start
// speed, with the start angles.
TEST_F(TrafficStartPosTest, BallStartsAtTheCentreOfMassAlongItsHeading)
{
    obj.MotionKind = TrfMotion_Ball;
    tTrafficBall ball{};
    m.Ball = &ball;
    obj.StartVelocity = 3.0;
    tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 70.0, 0.5);
    const double yaw = 0.3, c = std::cos(yaw), sn = std::sin(yaw);
    const double R[9] = {c, -sn, 0, sn, c, 0, 0, 0, 1};
    std::copy(R, R + 9, rec.GlobRotMat);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) rec.FrameAxes[3 * j + i] = R[3 * i + j];
    rec.CoMPos[0] = 70.0;
    rec.CoMPos[1] = 0.5;
    rec.CoMPos[2] = 0.11;
    trafficObj_SaveStartPos(&obj, &priv, &rec);
    ASSERT_EQ(TrafficObj_GetPosOnRoad_Start(&obj, &priv, &rec, 0, nullptr), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(ball.Pos[i], rec.CoMPos[i]);
    EXPECT_NEAR(ball.Ang[2], yaw, 1e-12);
    EXPECT_NEAR(ball.Vel[0], 3.0 * c, 1e-12);
    EXPECT_NEAR(ball.Vel[1], 3.0 * sn, 1e-12);
    EXPECT_EQ(ball.Vel[2], 0.0);
    m.Ball = nullptr;
}

// Once the first maneuver runs, the placement marker takes its index (the lateral one when no
// longitudinal maneuver runs); without steps that start from file input the object stays where
// it is. Without maneuvers, or with an index beyond them, nothing happens.
TEST_F(TrafficStartPosTest, FirstManeuverMarksThePlacement)
{
    tTrafficManStep longStep{}, latStep{};
    longStep.LongKind = TrfLong_sAbsIFF;
    latStep.LatKind = TrfLat_yAbsIFF;
    tTrafficMan man[3]{};
    for (tTrafficMan &x : man) {
        x.nLongSteps = x.nLatSteps = 1;
        x.LongSteps = &longStep;
        x.LatSteps = &latStep;
    }
    m.Man = man;
    computedStart(25.0, 0.5);
    const double t0[3] = {obj.t_0[0], obj.t_0[1], obj.t_0[2]};
    struct Case {
        int nMan, longIdx, latIdx, mark;
    };
    for (const Case c : {Case{3, 1, 2, 1}, Case{3, TrfMan_NoneActive, 2, 2}, Case{0, 0, 0, -1},
                         Case{3, 3, 0, -1}, Case{3, 0, 3, -1}}) {
        m.nMan = c.nMan;
        m.LongManIdx = c.longIdx;
        m.LatManIdx = c.latIdx;
        m.FirstManPlace = -1;
        trafficObj_AdaptPosForFirstMan(&obj, &priv);
        EXPECT_EQ(m.FirstManPlace, c.mark) << c.nMan << " " << c.longIdx << " " << c.latIdx;
        EXPECT_EQ(obj.StartS, 25.0);
        EXPECT_EQ(obj.StartT, 0.5);
        for (int i = 0; i < 3; i++) EXPECT_EQ(obj.t_0[i], t0[i]);
    }
    m.Man = nullptr;
    m.nMan = 0;
}

// The maneuver reader leaves the placement marker at -1; the start of the list marks it with
// the maneuver that runs first (its longitudinal index, the lateral one for a lateral maneuver),
// also when the list first waits for its start condition (here started by writing
// Long.StepIdx). No step takes its start from file input, so the object stays where it was
// placed: pose, centre of mass and start values as before.
TEST_F(TrafficStartPosTest, StartOfTheListMarksTheFirstManeuver)
{
    const tTrfPosUpdateFunc savedUpdate = Traffic_PosUpdateFunc;
    Traffic_PosUpdateFunc = nullptr; // the pose changes by the adaptation only
    obj.MotionKind = TrfMotion_Course;
    obj.State = 1;
    struct Case {
        int nLong, nLat;
        const char *startCond;
        int longIdx, latIdx;
    };
    for (const Case c : {Case{1, 0, "", 0, TrfMan_NoneActive}, Case{0, 1, "", TrfMan_NoneActive, 0},
                         Case{1, 1, "0", 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.nLong) + " " + std::to_string(c.nLat) + " '" + c.startCond +
                     "'");
        tInfo *inf = InfoNew();
        const auto set = [inf](const char *key, const char *value) { InfoSetStr(inf, key, value); };
        set("Traffic.2.nMan", "1");
        set("Traffic.2.Man.Start.StartCond", c.startCond);
        set("Traffic.2.Man.0.nLongSteps", std::to_string(c.nLong).c_str());
        set("Traffic.2.Man.0.nLatSteps", std::to_string(c.nLat).c_str());
        set("Traffic.2.Man.0.ConsiderDomain", "all");
        set("Traffic.2.Man.0.Transition.Interrupt", "end");
        set("Traffic.2.Man.0.Transition.EndCond", "end");
        set("Traffic.2.Man.0.Transition.SimultanStart", "end");
        set("Traffic.2.Man.0.CombinedSteps", "0");
        set("Traffic.2.Man.0.MaxExec", "1");
        set("Traffic.2.Man.0.LongStep.0.Limit", "t 10");
        set("Traffic.2.Man.0.LongStep.0.Dyn", "a 0");
        set("Traffic.2.Man.0.LatStep.0.Limit", "t 10");
        set("Traffic.2.Man.0.LatStep.0.Dyn", "y 0.5");
        m = tTrafficMotion{};
        m.FirstManPlace = 0;
        // what the object's first parameter pass makes: count, array and control
        ASSERT_EQ(TrafficObj_NewMan(&m, 1, "Traffic object 2", 1), 0);
        ASSERT_EQ(TrafficObj_GetMan(inf, nullptr, &obj, &priv, "Traffic object 2", 2, 1.0, 1), 0);
        InfoDelete(inf);
        EXPECT_EQ(m.FirstManPlace, -1);

        tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 30.0, -1.75);
        ASSERT_EQ(trfPlace(obj, priv, rec), 0);
        const double t0[3] = {obj.t_0[0], obj.t_0[1], obj.t_0[2]};
        const double com[3] = {m.CoM_0[0], m.CoM_0[1], m.CoM_0[2]};
        if (*c.startCond != '\0') {
            ASSERT_EQ(trafficObj_CalcPosWithManeuver(&obj, &priv), 0);
            EXPECT_EQ(m.Started, 0);
            EXPECT_EQ(m.FirstManPlace, -1);
            m.LongStepIdxQu = 0;
        }
        ASSERT_EQ(trafficObj_CalcPosWithManeuver(&obj, &priv), 0);
        ASSERT_EQ(m.Started, 1);
        EXPECT_EQ(m.LongManIdx, c.longIdx);
        EXPECT_EQ(m.LatManIdx, c.latIdx);
        EXPECT_EQ(m.FirstManPlace, 0);
        EXPECT_EQ(obj.StartS, 30.0);
        EXPECT_EQ(obj.StartT, -1.75);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(obj.t_0[i], t0[i]) << i;
            EXPECT_EQ(m.CoM_0[i], com[i]) << i;
        }
        EXPECT_EQ(obj.State, 1); // still active
        TrafficObj_FreeMan(&m);
    }
    Traffic_PosUpdateFunc = savedUpdate;
}

// The lane records at the start come from the start positions' lane list, through the road
// sensor's lane choice when the program installed it (here a stand-in that takes the first
// right lane of the list), else every lane is "none".
TEST_F(TrafficStartPosTest, LanesAtTheStartFromTheStartPositionsLaneList)
{
    tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 40.0, -1.75);
    ASSERT_GE(rec.RoadRes.Lanes.LaneObjId, 0);
    const tTrafficLanesFunc saved = Traffic_GetLanesActOnLeftRight3;
    for (const bool hook : {true, false}) {
        const tTrafficLanesFunc pick = [](const tRoadLaneListExt *l, tTrafficLane *act, tTrafficLane *left,
                                          tTrafficLane *right) {
            *act = tTrafficLane{0, l->ActIsRight, l->Right[0].Width, l->Right[0].tMidLane, 0};
            *left = tTrafficLane{0, 0, 3.5, 1.75, 0};
            *right = tTrafficLane{-1, 0, 0.0, 0.0, 0};
        };
        Traffic_SetLanesHook(hook ? pick : nullptr);
        obj.LaneId = -5;
        ASSERT_EQ(trfPlace(obj, priv, rec), 0);
        EXPECT_EQ(obj.LaneId, hook ? rec.RoadRes.Lanes.LaneObjId : -1);
        EXPECT_EQ(obj.Lane.Act.LaneId, hook ? 0 : -1);
        // The right lane of the road under the start: 3.5 m wide, its middle 1.75 m right.
        EXPECT_NEAR(obj.Lane.Act.Width, hook ? 3.5 : 0.0, 1e-9);
        EXPECT_NEAR(obj.Lane.Act.tMidLane, hook ? -1.75 : 0.0, 1e-9);
        EXPECT_EQ(obj.Lane.OnLeft.LaneId, hook ? 0 : -1);
    }
    Traffic_SetLanesHook(saved);
}

// A trailer placed behind its towing object starts from the start values handed to it (s, t and
// speed of the reference record), not from its own.
TEST_F(TrafficStartPosTest, StartFromAReferenceRecord)
{
    tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 90.0, -1.5);
    trafficObj_SaveStartPos(&obj, &priv, &rec);
    obj.StartVelocity = 1.0;
    tTrafficObj ref = obj;
    ref.StartS = 85.0;
    ref.StartT = -1.25;
    ref.StartVelocity = 6.0;
    tTrafficRoadEvalRes res{};
    getInfoFromStartPosRoadEval(&res, &rec.RoadRes, priv.Routing.Kind);
    trafficObj_InitPosOnRoadStart(&obj, &priv, &ref, &res, &rec, 0);
    EXPECT_EQ(m.CoM_sRoad, 85.0);
    EXPECT_EQ(m.CoM_tRoad, -1.25);
    EXPECT_NEAR(obj.t2Ref, -1.25 + rec.RoadRes.tPathOff, 1e-12);
    EXPECT_EQ(obj.v_0[0], 6.0);
    EXPECT_EQ(m.v0Start[0], 6.0);
}

} // namespace
