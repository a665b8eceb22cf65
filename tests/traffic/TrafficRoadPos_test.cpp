// Road position of traffic objects on the example road's closed route "Ring" (four link paths
// round the ring, then the straight path through the crossing): an object placed at s, t on the
// route or on its paths reads its coordinates back, the path list keeps its lengths and follows
// a leading list, closed routes wrap, and the global motion comes from the pose by hand; on a
// crest at a Direct junction a path list takes back the path its ground point fell onto.
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"

#include "core/expr/UDF.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficStartPos_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";

class TrafficRoadPosTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr, *savedRoad = nullptr;
    tRoadEvalHdl hdl = nullptr;
    int ring = -1;
    const tRU_RouteInfo *ri = nullptr;
    tTrafficObj obj{};
    tTrafficObjPriv priv{};

    void SetUp() override
    {
        savedRoad = Env.Road;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, RingFile), 0);
        Env.Road = road;
        ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        ri = RU_RouteInfoByObjID(ring);
        ASSERT_NE(ri, nullptr);
        ASSERT_EQ(ri->nPaths, 5);
        hdl = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
        ASSERT_NE(hdl, nullptr);
        ASSERT_EQ(trafficObj_BindRoute(hdl, road, ring), 0);
        obj.TrfId = 3;
        obj.ObjId = ObjId_TrafficBase + 3; // as the store numbers object 3
        obj.RouteObjId = ring;
        priv.Routing.Kind = TrfRouting_Route;
        priv.Routing.RouteObjId = ring;
        priv.RoutingRE.RoadEval = hdl;
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(hdl);
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadDelete(road);
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    int id(int k) const { return ri->Paths[k].PathObjId; }
    double dist(const double a[3], const double b[3]) const
    {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }
    std::vector<int> list(const tTrafficObjPriv &p) const
    {
        return {p.Routing.DynPathObjId, p.Routing.DynPathObjId + p.Routing.nDynPath};
    }
};

// Placed at s, t on the route, the object reads them back; the point lies t to the left of the
// route's centre point along the lateral axis, and found again from x/y it is at the same s, t.
TEST_F(TrafficRoadPosTest, PlacedOnRouteReadsBackItsRoadCoordinates)
{
    for (const auto &[s, t] : {std::pair{50.0, 1.5}, {123.4, -2.0}, {10.0, 0.0}}) {
        tTrfObjStartRec rec = trfStartRecAt(road, priv, s, t);
        int changed = -1;
        ASSERT_EQ(trfPlace(obj, priv, rec, &changed), 0);
        EXPECT_EQ(changed, 0);
        EXPECT_NEAR(obj.sRoad, s, 1e-3);
        EXPECT_NEAR(obj.tRoad, t, 1e-3);
        EXPECT_NEAR(priv.RoutingRE.s, s, 1e-3);

        tTrafficRoadEvalRes c, p;
        const tTrafficRoadEvalIn centre{s, 0.0, 0, 0, 0}, at{s, t, 0, 0, 0};
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &centre, &c), 0);
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at, &p), 0);
        EXPECT_NEAR(dist(c.xyz, p.xyz), std::fabs(t), 1e-3);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p.xyz[i], c.xyz[i] + t * c.tuv[i], 1e-3);
        // Road frame: tangent, lateral, normal as columns, orthonormal and right-handed.
        const double *F = priv.RoadFr;
        EXPECT_NEAR(F[0] * F[1] + F[3] * F[4] + F[6] * F[7], 0.0, 1e-9);
        EXPECT_NEAR(F[0] * F[4] - F[3] * F[1], F[8], 1e-9); // (tangent x lateral).z = normal.z

        const tTrafficRoadEvalIn xy{s, 0.0, p.xyz[0], p.xyz[1], p.xyz[2]};
        tTrafficRoadEvalRes back;
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InXYZ, 1, &xy, &back), 0);
        EXPECT_NEAR(back.s, s, 1e-3);
        EXPECT_NEAR(back.t, t, 1e-3);
        EXPECT_NE(back.Path, nullptr);
    }
}

// Beyond the end of the closed ring the start s wraps by the loop length; the object then sits
// where it would at s - length.
TEST_F(TrafficRoadPosTest, ClosedRouteWrapsStartBeyondItsEnd)
{
    const double L = RoadRouteObjGetLength(road, ring);
    double s0 = -1, len = -1;
    ASSERT_GT(RoadRouteObjClosed(road, ring, &s0, &len), 0);
    ASSERT_NEAR(len, L - s0, 1e-6);
    tTrafficRoadEvalRes a, b;
    const tTrafficRoadEvalIn in1{L + 20.0, 1.0, 0, 0, 0}, in2{s0 + 20.0, 1.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &in1, &a), 0);
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &in2, &b), 0);
    EXPECT_NEAR(a.s, s0 + 20.0, 1e-3);
    EXPECT_LT(dist(a.xyz, b.xyz), 1e-3);

    // Circuit handling: s back into the loop, the distances within half a loop of zero.
    double s = L + 2 * len + 5.0, d1 = len - 1.0, d2 = -0.75 * len;
    sMan_ConsiderCircuit(ring, &s, &d1, &d2);
    EXPECT_NEAR(s, L + 5.0 - len, 1e-9);
    EXPECT_NEAR(d1, -1.0, 1e-9);
    EXPECT_NEAR(d2, 0.25 * len, 1e-9);
    // Not a route: nothing changes.
    double s2 = L + 5.0;
    sMan_ConsiderCircuit(-1, &s2, nullptr, nullptr);
    EXPECT_EQ(s2, L + 5.0);
}

// On the ring's paths as a dynamic path list: the lengths are those of the route's pieces, an
// object at s, t on the first path reads them back, and a point beyond the first path's end is
// found on the second.
TEST_F(TrafficRoadPosTest, DynamicPathListCarriesLengthsAndPlacesTheObject)
{
    const int ids[3] = {id(0), id(1), id(2)};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 3, ids, 1, TrfRouting_DynPath, 1), 0);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_DynPath);
    EXPECT_EQ(priv.Routing.RouteObjId, -1);
    EXPECT_EQ(obj.RouteObjId, -1);
    EXPECT_EQ(priv.RoutingRE.DynPathMode, 1);
    EXPECT_EQ(list(priv), (std::vector<int>{ids[0], ids[1], ids[2]}));
    for (int k = 1; k < 3; k++) EXPECT_NEAR(priv.RoutingRE.DynPathLen[k], ri->Paths[k].Length, 1e-3) << k;

    tTrfObjStartRec rec = trfStartRecAt(road, priv, 12.0, 0.5);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    EXPECT_NEAR(obj.sRoad, 12.0, 1e-3);
    EXPECT_NEAR(obj.tRoad, 0.5, 1e-3);
    ASSERT_NE(priv.Routing.RoadPath, nullptr);
    EXPECT_EQ(priv.Routing.RoadPath->objId, ids[0]);

    // The path is the lane's centre, 1.75 m (half the 3.5 m lane) off the reference line; the
    // route, whose t counts from the same path, gives the same place at the piece's start plus
    // 12 m and the same t.
    EXPECT_NEAR(std::fabs(obj.t2Ref - 0.5), 1.75, 1e-3);
    tTrafficObjPriv onRoute{};
    onRoute.Routing.Kind = TrfRouting_Route;
    onRoute.Routing.RouteObjId = ring;
    onRoute.RoutingRE.RoadEval = hdl;
    tTrafficRoadEvalRes r, q;
    const tTrafficRoadEvalIn in{ri->Paths[0].Start + 12.0, 0.5, 0, 0, 0}, inP{12.0, 0.5, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&onRoute, TrfRE_InST, 1, &in, &r), 0);
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &inP, &q), 0);
    EXPECT_LT(dist(r.xyz, q.xyz), 1e-3);
    EXPECT_NEAR(r.tOff, obj.t2Ref - 0.5, 1e-3);
}

// The list is cut to ten paths (warned only with the message flag); an unknown path fails with
// the object's message; an empty list clears the routing. The messages name the object by its own
// number: the test run's, or the one the traffic generator gave an object it made (whose TrfId is
// -1, or the visible slot it holds in the covering range).
TEST_F(TrafficRoadPosTest, DynamicPathListLimitsAndRefusals)
{
    int ids[12];
    for (int k = 0; k < 12; k++) ids[k] = id(k % 5);
    const struct {
        int trfId, own;
    } objects[] = {{3, 3}, {-1, 12}, {5, 12}};
    for (const auto &o : objects) {
        SCOPED_TRACE(o.trfId);
        obj.TrfId = o.trfId;
        obj.ObjId = ObjId_TrafficBase + o.own;
        const std::string name = "Traffic object " + std::to_string(o.own) + ": ";
        for (const int msg : {0, 1}) {
            LogCatch::take(LogKind_Warn, false);
            ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 12, ids, 1, TrfRouting_DynPath, msg), 0);
            EXPECT_EQ(priv.Routing.nDynPath, 10);
            const auto warned = LogCatch::take(LogKind_Warn, false);
            if (msg) {
                EXPECT_EQ(warned, std::vector<std::string>{
                                      name + "Maximum number of dynamic paths exceeded. Value is limited to 10 paths."});
            } else {
                EXPECT_TRUE(warned.empty());
            }
        }
        const int bad[2] = {id(0), 987654};
        LogCatch::take(LogKind_Err, false);
        EXPECT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, bad, 1, TrfRouting_DynPath, 1), -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{name + "Invalid dynamic path object Id 987654"});
        // Two paths that do not follow each other.
        const int gap[2] = {id(0), id(2)};
        EXPECT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, gap, 1, TrfRouting_DynPath, 1), -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false),
                  std::vector<std::string>{name + "Invalid subsequent dynamic path object Id " + std::to_string(id(2))});
    }

    EXPECT_EQ(trafficObj_SetDynPath(&obj, &priv, 0, ids, 0, TrfRouting_DynPath, 1), 0);
    EXPECT_EQ(priv.Routing.nDynPath, 0);
    tTrafficRoadEvalRes r;
    const tTrafficRoadEvalIn in{1.0, 0.0, 0, 0, 0};
    EXPECT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &in, &r), -1);
}

// A semitrailer on path B with its own list [A, B] behind a towing object with [A, B, C] ends
// with [B, C]; lengths move with their ids. Unrelated lists are appended from the start.
TEST_F(TrafficRoadPosTest, PathListFollowsTheLeadingList)
{
    const int A = id(0), B = id(1), C = id(2);
    tTrafficObjPriv lead{};
    const int leadIds[3] = {A, B, C};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &lead, 3, leadIds, 1, TrfRouting_DynPath, 0), 0);
    const int ownIds[2] = {A, B};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, ownIds, 1, TrfRouting_DynPath, 0), 0);
    priv.Routing.RoadPath = RoadGetRoadPathByObjId(road, B);
    ASSERT_NE(priv.Routing.RoadPath, nullptr);

    EXPECT_EQ(trafficObj_UpdateDynPathToLeadRoute(&priv, &lead), &priv);
    EXPECT_EQ(list(priv), (std::vector<int>{B, C}));
    EXPECT_EQ(priv.RoutingRE.DynPathLen[0], lead.RoutingRE.DynPathLen[1]);
    EXPECT_EQ(priv.RoutingRE.DynPathLen[1], lead.RoutingRE.DynPathLen[2]);
    // Once more: nothing left to add.
    trafficObj_UpdateDynPathToLeadRoute(&priv, &lead);
    EXPECT_EQ(list(priv), (std::vector<int>{B, C}));

    tTrafficObjPriv other{};
    other.Routing.nDynPath = 1;
    other.Routing.DynPathObjId[0] = id(4);
    trafficObj_UpdateDynPathToLeadRoute(&other, &lead);
    EXPECT_EQ(list(other), (std::vector<int>{id(4), A, B, C}));
}

// Global motion by hand: yawed by 90 deg and moving 1 m/s along +y, the object moves forward in
// its own frame; a yaw passing from +3.1 to -3.1 rad turns by 2 pi - 6.2 rad, while a change of
// 5.6 rad is a real turn.
TEST_F(TrafficRoadPosTest, GlobalMotionFromThePose)
{
    const double dt = 0.1;
    obj.State = 1;
    const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}; // yaw 90 deg
    std::copy(R, R + 9, obj.RotMat);
    obj.t_0[1] = 0.1;
    obj.r_zyx[2] = -3.1;
    priv.PrevR[2] = 3.1;
    priv.PrevV0[1] = 0.5;
    priv.PathVel = 1.0;
    trafficObj_CalcGlobalMotion(&obj, &priv, dt);
    EXPECT_NEAR(obj.v_0[1], 1.0, 1e-12);
    EXPECT_NEAR(obj.a_0[1], 5.0, 1e-12);
    EXPECT_NEAR(obj.v_1[0], 1.0, 1e-12);
    EXPECT_NEAR(obj.v_1[1], 0.0, 1e-12);
    EXPECT_NEAR(obj.rzv, (2 * M_PI - 6.2) / dt, 1e-9);
    EXPECT_NEAR(obj.omega_0[2], obj.rzv, 1e-12);
    EXPECT_EQ(obj.LongVel, 1.0);
    EXPECT_EQ(priv.PrevT0[1], 0.1);

    obj.r_zyx[2] = priv.PrevR[2] + 5.6;
    trafficObj_CalcGlobalMotion(&obj, &priv, dt);
    EXPECT_NEAR(obj.rzv, 5.6 / dt, 1e-9);
    EXPECT_NEAR(obj.v_0[1], 0.0, 1e-12); // standing now

    obj.State = 0;
    trafficObj_CalcGlobalMotion(&obj, &priv, dt);
    EXPECT_EQ(obj.rzv, 0.0);
    EXPECT_EQ(obj.a_0[1], 0.0);
}

// The start record is taken over; the start angles come back from the rotation matrix, and an
// object waiting for its start condition starts at rest.
TEST_F(TrafficRoadPosTest, StartRecordAndStartPose)
{
    tTrfObjStartRec rec = trfStartRecAt(road, priv, 40.0, -1.0);
    rec.ContMode = 1;
    rec.Fr1Pos[0] = 7.0;
    const double rx = 0.1, ry = -0.2, rz = 2.9;
    const double cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry), cz = std::cos(rz),
                 sz = std::sin(rz);
    const double M[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                         sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                         -sy,     cy * sx,                cy * cx};
    std::copy(M, M + 9, rec.GlobRotMat);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) rec.FrameAxes[3 * j + i] = M[3 * i + j]; // the columns: x, y, z axes
    priv.Routing.Kind = -1;
    trafficObj_SaveStartPos(&obj, &priv, &rec);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(priv.RoutingRE.ModeFlag, 1);
    EXPECT_EQ(obj.t_0[0], 7.0);

    tTrafficMotion m{};
    priv.Motion = &m;
    obj.StartVelocity = 10.0;
    for (const int waits : {0, 1}) {
        if (waits) {
            ASSERT_EQ(UDF_Compile(&m.StartCond, "Time > 1", "StartCond"), 0);
        }
        int changed = -1;
        ASSERT_EQ(TrafficObj_GetPosOnRoad_Start(&obj, &priv, &rec, 0, &changed), 0);
        EXPECT_EQ(changed, 0);
        EXPECT_NEAR(priv.RoutingRE.s, 40.0, 1e-3);
        EXPECT_NEAR(priv.RoutingRE.t, -1.0, 1e-3);
        EXPECT_NEAR(obj.r_zyx[0], rx, 1e-12);
        EXPECT_NEAR(obj.r_zyx[1], ry, 1e-12);
        EXPECT_NEAR(obj.r_zyx[2], rz, 1e-12);
        const double v = waits ? 0.0 : 10.0;
        EXPECT_NEAR(obj.v_0[0], v * cz * cy, 1e-12);
        EXPECT_NEAR(obj.v_0[1], v * sz * cy, 1e-12);
        EXPECT_NEAR(obj.v_0[2], -v * sy, 1e-12);
        // The speed it will take once the condition holds is kept along the x-axis.
        EXPECT_NEAR(m.v0Start[2], -10.0 * sy, 1e-12);
    }
    UDF_Free(m.StartCond);
    priv.Motion = nullptr;
}

// The list grows ahead of a moving object along the ring (the only successors) until it covers
// the preview; a standing object's list stays as it is.
TEST_F(TrafficRoadPosTest, PathListContinuesAheadOnlyWhileMoving)
{
    const int one[1] = {id(0)};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 1, one, 1, TrfRouting_DynPath, 0), 0);
    priv.Routing.RoadPath = RoadGetRoadPathByObjId(road, id(0));
    const double s = ri->Paths[0].Length - 10.0; // 10 m before the first path's end
    priv.RoutingRE.s = s;
    priv.PathVel = 0.0005;
    trafficObj_UpdateDynPath(&obj, &priv, 200.0);
    EXPECT_EQ(list(priv), std::vector<int>{id(0)});

    priv.PathVel = 10.0;
    trafficObj_UpdateDynPath(&obj, &priv, 200.0);
    const auto ids = list(priv);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], id(0));
    EXPECT_EQ(ids[1], id(1));
    double ahead = -s;
    for (int k = 0; k < priv.Routing.nDynPath; k++) ahead += priv.RoutingRE.DynPathLen[k];
    EXPECT_GE(ahead, 200.0);
    EXPECT_NEAR(priv.RoutingRE.DynPathLen[1], ri->Paths[1].Length, 1e-3);
}

// A pedestrian on a road sloped across stays upright: normal (0, 0, 1), the tangent without
// its vertical part, the lateral axis horizontal.
TEST_F(TrafficRoadPosTest, PedestrianKeepsAnUprightFrame)
{
    priv.Routing.RouteObjId = -1; // no route to check jumps against
    obj.MotionKind = TrfMotion_Pedestrian;
    const double a = 0.2; // slope along s
    tTrafficRoadEvalRes res{};
    res.suv[0] = std::cos(a);
    res.suv[2] = std::sin(a);
    res.tuv[1] = 1.0;
    res.nuv[0] = -std::sin(a);
    res.nuv[2] = std::cos(a);
    res.s = 3.0;
    res.t = 0.4;
    res.tOff = -1.0;
    ASSERT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &res), 0);
    const double *F = priv.RoadFr; // columns tangent, lateral, normal
    EXPECT_NEAR(F[0], 1.0, 1e-12);
    EXPECT_NEAR(F[6], 0.0, 1e-12);
    EXPECT_NEAR(F[4], 1.0, 1e-12);
    EXPECT_NEAR(F[8], 1.0, 1e-12);
    EXPECT_EQ(obj.sRoad, 3.0);
    EXPECT_EQ(obj.tRoad, 0.0); // the positioning leaves the object's own lateral coordinate
    EXPECT_NEAR(obj.t2Ref, -0.6, 1e-12);
}

// A Course object stepping 1 m along the ring in 0.1 s: 10 m/s, 1 m travelled, heading along
// the road, centre of mass 0.8 m above it. With the rear-axle target kind it also takes the
// target t with its lateral speed; a target it cannot find leaves it where it was and flags
// the road's end only when that is within two steps' travel.
TEST_F(TrafficRoadPosTest, CourseObjectFollowsItsRoadTarget)
{
    tTrafficMotion m{};
    priv.Motion = &m;
    priv.zCoM = 0.8;
    obj.MotionKind = TrfMotion_Course;
    tTrfObjStartRec rec = trfStartRecAt(road, priv, 50.0, 0.0);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    // The start's centre of mass: above the road point along the normal it is placed with.
    tTrafficRoadEvalRes p0;
    const tTrafficRoadEvalIn at0{50.0, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at0, &p0), 0);
    for (int i = 0; i < 3; i++) {
        m.CoM_0[i] = m.CoM_0_prev[i] = p0.xyz[i] + 0.8 * p0.nuv[i];
        m.Normal[i] = p0.nuv[i];
    }
    for (int i = 0; i < 3; i++) m.Heading[i] = p0.suv[i];
    m.StepTime = 0.1;

    m.PathFollowKind = 0;
    m.PathST.sRoad_trg_CoM = 51.0;
    ASSERT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), 0);
    EXPECT_NEAR(obj.sRoad, 51.0, 1e-3);
    EXPECT_EQ(obj.tRoad, 0.0);
    EXPECT_NEAR(priv.PathVel, 10.0, 0.01); // chord of a 1 m arc
    EXPECT_NEAR(obj.Distance, 1.0, 1e-3);
    tTrafficRoadEvalRes p1;
    const tTrafficRoadEvalIn at1{51.0, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at1, &p1), 0);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m.CoM_0[i], p1.xyz[i] + 0.8 * p1.nuv[i], 1e-9);
    double cosH = 0;
    for (int i = 0; i < 3; i++) cosH += m.Heading[i] * p1.suv[i];
    EXPECT_GT(cosH, 0.999);

    // Standing: the same target again keeps the heading and gives no speed.
    const double hd[3] = {m.Heading[0], m.Heading[1], m.Heading[2]};
    ASSERT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), 0);
    EXPECT_NEAR(priv.PathVel, 0.0, 1e-9);
    for (int i = 0; i < 3; i++) EXPECT_EQ(m.Heading[i], hd[i]);

    m.PathFollowKind = 1;
    m.PathST.sRoad_trg_RA = 52.0;
    m.PathST.tRoad_trg_RA = 1.0;
    ASSERT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), 0);
    EXPECT_NEAR(obj.sRoad, 52.0, 1e-3);
    EXPECT_NEAR(obj.tRoad, 1.0, 1e-3);
    EXPECT_NEAR(priv.PathLatVel, 10.0, 0.01);

    m.PathFollowKind = 2;
    m.PathST.xy_trg[0] = m.PathST.xy_trg[1] = 1e7;
    obj.LongVel = 10.0;
    for (const auto &[ahead, flagged] : {std::pair{100.0, 0}, {1.5, 1}}) {
        priv.EndOfRoad = 0;
        obj.s2nextJunc = ahead;
        const double s = obj.sRoad, dist = obj.Distance;
        EXPECT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), -1);
        EXPECT_EQ(priv.EndOfRoad, flagged) << ahead;
        EXPECT_EQ(obj.sRoad, s);
        EXPECT_EQ(obj.Distance, dist);
    }
}

// Steering onto a target line 0.2 m to the left at 10 m/s, 1 m per step: the jump in deviation
// is taken as an offset that fades by a third per metre, so with the P part alone the angle is
// 0.5 x 0.2 x (1 - (2/3)^k); below the fading speed the angle is scaled by
// (1 - cos(pi v / vLim)) / 2; angle and rate are limited; at standstill all is zero.
struct SteerCase {
    tTrafficMotion m{};
    tTrafficObjPriv priv{};
    SteerCase(double p, double v)
    {
        priv.Motion = &m;
        priv.PathVel = v;
        m.StepTime = 0.1;
        m.StepDist = std::fabs(v) * 0.1 > 0 ? 1.0 : 0.0;
        m.Normal[2] = 1.0;
        m.Heading[0] = 1.0;
        auto &sc = m.Model.SteerCtrl;
        sc.p = p;
        sc.AngMax = 1.0;
        sc.AngVelMax = 100.0;
        sc.VelLimStr2ST = 1.0;
    }
    double step(int k, double yOff, const double dir[2] = nullptr)
    {
        const double ux = dir ? dir[0] : 1.0, uy = dir ? dir[1] : 0.0;
        const double ground[3] = {k * ux, k * uy, 0.0}, target[3] = {k * ux, k * uy + yOff, 0.0};
        EXPECT_EQ(trafficObj_Calc_DSTSteerAng(&priv, ground, target, 0.0), 0);
        return m.DST.SteerAng;
    }
};

TEST(TrafficSteerCtrl, DeviationOffsetFadesOverDistance)
{
    SteerCase c(0.5, 10.0);
    for (int k = 1; k <= 5; k++) EXPECT_NEAR(c.step(k, 0.2), 0.5 * 0.2 * (1 - std::pow(2.0 / 3.0, k)), 1e-12) << k;
    EXPECT_NEAR(c.m.DST.SteerVel, 0.5 * 0.2 * std::pow(2.0 / 3.0, 4) / 3.0 / 0.1, 1e-9);

    SteerCase slow(0.5, 0.501); // f = (1 - cos(pi / 2)) / 2 = 0.5
    EXPECT_NEAR(slow.step(1, 0.2), 0.5 * 0.5 * 0.2 / 3.0, 1e-12);

    SteerCase still(0.5, 0.0);
    still.m.DST.SteerAng = still.m.DST.SteerAng_I = 0.3;
    EXPECT_EQ(still.step(1, 0.2), 0.0);
    EXPECT_EQ(still.m.DST.SteerAng_I, 0.0);
}

TEST(TrafficSteerCtrl, AngleAndRateLimits)
{
    SteerCase c(100.0, 10.0);
    c.m.Model.SteerCtrl.AngMax = 0.05;
    c.m.Model.SteerCtrl.AngVelMax = 0.2; // 0.02 rad per 0.1 s step
    EXPECT_NEAR(c.step(1, 0.2), 0.02, 1e-12);
    EXPECT_NEAR(c.m.DST.SteerVel, 0.2, 1e-12);
    EXPECT_NEAR(c.step(2, 0.2), 0.04, 1e-12);
    EXPECT_NEAR(c.step(3, 0.2), 0.05, 1e-12);
    // Same deviation to the right: the angle turns at the rate limit.
    SteerCase r(100.0, 10.0);
    r.m.Model.SteerCtrl.AngVelMax = 0.2;
    EXPECT_NEAR(r.step(1, -0.2), -0.02, 1e-12);
}

// Pilot control below 2.7778 m/s: the course part moves towards l (course - yaw) / (lr + L)
// with D / (D + 0.01): wheel base 3 m, lr 1.5 m, no look-ahead, a target line turned by 0.1 rad
// gives 0.2 x 1 / 1.01 on the first step that sees the turn.
TEST(TrafficSteerCtrl, PilotCourseAngleAtLowSpeed)
{
    SteerCase c(0.0, 2.0);
    c.m.Model.SteerCtrl.PilotOn = 1;
    c.m.Model.Wheelbase = 3.0;
    c.priv.AxleDistRear = 1.5;
    const double dir[2] = {std::cos(0.1), std::sin(0.1)};
    EXPECT_NEAR(c.step(1, 0.0, dir), 0.0, 1e-12); // the heading is the only direction known yet
    EXPECT_NEAR(c.step(2, 0.0, dir), 0.2 / 1.01, 1e-12);
    EXPECT_EQ(c.m.DST.SteerAng_PC, 0.0);
    const double next = 0.2 / 1.01 + (0.2 - 0.2 / 1.01) / 1.01;
    EXPECT_NEAR(c.step(3, 0.0, dir), next, 1e-12);
}

// A car on the ring along its course: the first step after the start keeps the stored 10 m/s
// and moves 1 m; on the next, its centre of mass 0.5 m behind last step's road point, the path
// speed is (1 + P x 0.5) x 1 m / 0.1 s = 15 m/s with P = 1, so it catches up onto the target.
TEST_F(TrafficRoadPosTest, CarCatchesUpWithItsRoadTarget)
{
    tTrafficMotion m{};
    priv.Motion = &m;
    priv.zCoM = 0.8;
    obj.MotionKind = TrfMotion_4Wheel;
    tTrfObjStartRec rec = trfStartRecAt(road, priv, 50.0, 0.0);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    ASSERT_EQ(m.FirstStep, 1);
    tTrafficRoadEvalRes p0;
    const tTrafficRoadEvalIn at0{50.0, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at0, &p0), 0);
    for (int i = 0; i < 3; i++) m.CoM_0[i] = p0.xyz[i] + 0.8 * p0.nuv[i];
    m.CourseAng = std::atan2(p0.suv[1], p0.suv[0]);
    m.StepTime = 0.1;
    m.sRouteCtrl.P = 1.0;
    m.Model.SteerCtrl.AngMax = 0.5;
    m.Model.SteerCtrl.AngVelMax = 1.0;
    priv.PathVel = 10.0;

    m.PathST.sRoad_trg_CoM = 51.0;
    ASSERT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), 0);
    EXPECT_EQ(priv.PathVel, 10.0);
    EXPECT_NEAR(obj.sRoad, 51.0, 0.01);
    EXPECT_NEAR(obj.Distance, 1.0, 1e-9);
    EXPECT_EQ(m.FirstStep, 0);
    EXPECT_EQ(obj.tRoad, 0.0);

    for (int i = 0; i < 3; i++) m.CoM_0[i] -= 0.5 * m.Heading[i];
    m.PathST.sRoad_trg_CoM = 52.0;
    ASSERT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), 0);
    EXPECT_NEAR(m.sCtrl.x_diff, 0.5, 0.01);
    EXPECT_NEAR(priv.PathVel, 15.0, 0.1);
    EXPECT_NEAR(obj.sRoad, 52.0, 0.02);
    EXPECT_NEAR(obj.Distance, 1.0 + priv.PathVel * 0.1, 1e-9);
    // The centre of mass stays 0.8 m above the road.
    tTrafficRoadEvalRes p2;
    const tTrafficRoadEvalIn at2{obj.sRoad, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at2, &p2), 0);
    EXPECT_NEAR(m.CoM_0[2] - p2.xyz[2], 0.8 * p2.nuv[2], 0.01);
}

// A straight 200 m link east from the origin with its route along the right lane: an object
// at route s 20, t 1 stands 1 m left of that lane's centre (y -1.75), at x 20, y -0.75 by hand; a
// result 130 m away (more than half the open route) is rejected and the object keeps its values,
// one 90 m away is taken.
TEST(TrafficRoadPosOpen, StraightLinkPlacesByHandAndRejectsJumps)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 200, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    tRoadInst *saved = Env.Road;
    Env.Road = r.road;
    double s0 = 0, len = 0;
    EXPECT_EQ(RoadRouteObjClosed(r.road, route, &s0, &len), 0);
    ASSERT_NEAR(RoadRouteObjGetLength(r.road, route), 200.0, 1e-6);
    tRoadEvalHdl h = RoadNewRoadEval(r.road, 0, ROAD_EVAL_ALL, "open");
    ASSERT_EQ(trafficObj_BindRoute(h, r.road, route), 0);

    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    obj.RouteObjId = priv.Routing.RouteObjId = route;
    priv.Routing.Kind = TrfRouting_Route;
    priv.RoutingRE.RoadEval = h;
    tTrfObjStartRec rec = trfStartRecAt(r.road, priv, 20.0, 1.0);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    EXPECT_NEAR(obj.sRoad, 20.0, 1e-3);
    EXPECT_NEAR(obj.tRoad, 1.0, 1e-3);
    tTrafficRoadEvalRes res;
    const tTrafficRoadEvalIn in{20.0, 1.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &in, &res), 0);
    EXPECT_NEAR(res.xyz[0], 20.0, 1e-3);
    EXPECT_NEAR(res.xyz[1], -1.75 + 1.0, 1e-3);
    EXPECT_NEAR(obj.t2Ref, -1.75 + 1.0, 1e-3);
    EXPECT_NEAR(res.suv[0], 1.0, 1e-9);
    EXPECT_NEAR(res.tuv[1], 1.0, 1e-9);

    tTrafficRoadEvalRes far{};
    far.s = 150.0;
    EXPECT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &far), -1);
    EXPECT_NEAR(obj.sRoad, 20.0, 1e-3);
    far.s = 110.0;
    EXPECT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &far), 0);
    EXPECT_EQ(obj.sRoad, 110.0);

    RoadDeleteRoadEval(h);
    Env.Road = saved;
}

// A routing change and back: the saved route is bound again, also to the marker's handle, its
// dynamic-path view follows, and it evaluates as before; a saved path list comes back with its
// lengths. A copy of a route that is no route fails with the
// trailer's message while traffic logging is on.
TEST_F(TrafficRoadPosTest, RoutingRestoredAndCopied)
{
    tTrafficObjPriv saved = priv;
    const int ids[2] = {id(1), id(2)};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, ids, 2, TrfRouting_DynPath, 0), 0);
    EXPECT_EQ(obj.RouteObjId, -1);
    tTrafficMotion mo{};
    mo.MarkerRE = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "marker");
    ASSERT_NE(mo.MarkerRE, nullptr);
    priv.Motion = &mo;
    priv.Route2DynPath = RU_Route2DynPath_Create(-1, TrfDynPath_nMax);
    ASSERT_NE(priv.Route2DynPath, nullptr);
    ASSERT_EQ(Set_RouteBack(&obj, &priv, &saved), 0);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(obj.RouteObjId, ring);
    EXPECT_EQ(priv.Routing.nDynPath, 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(mo.MarkerRE), ring);
    const tRU_RouteInfo *view = RU_RouteInfoByRoute2DynPath(priv.Route2DynPath);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->RouteObjId, ring);
    RU_Route2DynPath_Delete(priv.Route2DynPath);
    priv.Route2DynPath = nullptr;
    RoadDeleteRoadEval(mo.MarkerRE);
    priv.Motion = nullptr;
    tTrafficRoadEvalRes a;
    const tTrafficRoadEvalIn in{30.0, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &in, &a), 0);
    EXPECT_NEAR(a.s, 30.0, 1e-6);

    tTrafficObjPriv list2{};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &list2, 2, ids, 2, TrfRouting_DynPath, 0), 0);
    ASSERT_EQ(Set_RouteBack(&obj, &priv, &list2), 0);
    EXPECT_EQ(list(priv), (std::vector<int>{id(1), id(2)}));
    EXPECT_NEAR(priv.RoutingRE.DynPathLen[0], ri->Paths[1].Length, 1e-3);
    EXPECT_EQ(priv.RoutingRE.DynPathMode, 2);

    tTrafficObjPriv trailer{};
    trailer.RoutingRE.RoadEval = hdl;
    ASSERT_EQ(CopyObjRoute(&trailer, &list2, road, "T1"), 0);
    EXPECT_EQ(list(trailer), (std::vector<int>{id(1), id(2)}));
    EXPECT_EQ(trailer.RoutingRE.DynPathLen[1], list2.RoutingRE.DynPathLen[1]);

    tTrafficObjPriv notRoute = saved;
    notRoute.Routing.RouteObjId = id(0); // a path, not a route
    const unsigned char was = simCore.LogFlags[SCLog_Traffic];
    simCore.LogFlags[SCLog_Traffic] = 1;
    EXPECT_EQ(CopyObjRoute(&trailer, &notRoute, road, "T1"), -1);
    simCore.LogFlags[SCLog_Traffic] = was;
    EXPECT_TRUE(LogCatch::logged("Traffic Object T1: trailer road eval set route failed\nRouteObjId: " +
                                 std::to_string(id(0)) + ", UsePath: 1\n"));
}

} // namespace

namespace {

// Behind the start of path list [B, C] on the ring, 3 m back lies A, the ring piece before B: it is
// prepended with its length and s moves onto it by that length. A full list of ten drops its last
// path; a position more than A's length behind reaches one path further back.
TEST_F(TrafficRoadPosTest, PredecessorPathsPrependedWhileBehindTheList)
{
    const int A = id(0), B = id(1), C = id(2);
    const int two[2] = {B, C};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, two, 1, TrfRouting_DynPath, 0), 0);
    auto &rt = priv.Routing;
    auto &re = priv.RoutingRE;
    const double lenB = re.DynPathLen[0], lenA = ri->Paths[0].Length;
    double s = -3.0;
    trafficObj_PrependPredecessorPaths(road, rt.DynPathObjId, re.DynPathLen, re.DynPathLenRef,
                                       &rt.nDynPath, &s);
    EXPECT_EQ(list(priv), (std::vector<int>{A, B, C}));
    EXPECT_NEAR(re.DynPathLen[0], lenA, 1e-3);
    EXPECT_EQ(re.DynPathLen[1], lenB);
    EXPECT_NEAR(s, lenA - 3.0, 1e-3);
    // Ahead of the list's start nothing changes.
    trafficObj_PrependPredecessorPaths(road, rt.DynPathObjId, re.DynPathLen, re.DynPathLenRef,
                                       &rt.nDynPath, &s);
    EXPECT_EQ(rt.nDynPath, 3);

    // Ten consecutive ring pieces from B on: A comes first and the tenth of them drops out.
    int ten[10];
    for (int k = 0; k < 10; k++) ten[k] = id((k + 1) % 5);
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 10, ten, 1, TrfRouting_DynPath, 0), 0);
    s = -1.0;
    trafficObj_PrependPredecessorPaths(road, rt.DynPathObjId, re.DynPathLen, re.DynPathLenRef,
                                       &rt.nDynPath, &s);
    ASSERT_EQ(rt.nDynPath, 10);
    EXPECT_EQ(rt.DynPathObjId[0], A);
    for (int k = 1; k < 10; k++) EXPECT_EQ(rt.DynPathObjId[k], ten[k - 1]) << k;

    // 2 m behind A's start: A and the path before it, which lies on the ring's route before A.
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, two, 1, TrfRouting_DynPath, 0), 0);
    s = -(lenA + 2.0);
    trafficObj_PrependPredecessorPaths(road, rt.DynPathObjId, re.DynPathLen, re.DynPathLenRef,
                                       &rt.nDynPath, &s);
    ASSERT_EQ(rt.nDynPath, 4);
    EXPECT_EQ(rt.DynPathObjId[1], A);
    EXPECT_EQ(rt.DynPathObjId[0], id(4));
    const tRoadPath *before = RoadGetRoadPathByObjId(road, rt.DynPathObjId[0]);
    ASSERT_NE(before, nullptr);
    EXPECT_NEAR(s, before->length - 2.0, 1e-3);
    EXPECT_GT(s, 0.0);
}

// The routing of frame 1 of an object 1 m into path B with frame 1 2.5 m behind its centre of
// mass reaches back onto A; frame 1 evaluated on it lies 2.5 m behind the object's point along
// the ring (chord of a gentle arc). On a route it is the object's route at s - 2.5. Without the
// flag or record nothing is kept.
TEST_F(TrafficRoadPosTest, RoutingOfFrameOneReachesBackOverThePathStart)
{
    const int A = id(0), B = id(1), C = id(2);
    tTrafficMotion m{};
    priv.Motion = &m;
    priv.Fr12CoM = 2.5;
    adaptFr1Routing(&priv); // no record: nothing to do
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    ASSERT_NE(m.Fr1Routing, nullptr);
    EXPECT_EQ(m.Fr1Flag, 1);
    tTrafficObjPriv &f = *m.Fr1Routing;

    const int two[2] = {B, C};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, two, 1, TrfRouting_DynPath, 0), 0);
    priv.RoutingRE.s = 1.0;
    priv.RoutingRE.t = 0.4;
    adaptFr1Routing(&priv);
    EXPECT_EQ(f.Routing.Kind, TrfRouting_DynPath);
    EXPECT_EQ(list(f), (std::vector<int>{A, B, C}));
    EXPECT_EQ(list(priv), (std::vector<int>{B, C})); // the object's own list stays
    const double lenA = f.RoutingRE.DynPathLen[0];
    EXPECT_NEAR(lenA, ri->Paths[0].Length, 1e-3);
    EXPECT_NEAR(f.RoutingRE.s, lenA - 1.5, 1e-9);
    EXPECT_EQ(f.RoutingRE.t, 0.4);
    tTrafficRoadEvalRes own, fr1;
    const tTrafficRoadEvalIn at{1.0, 0.0, 0, 0, 0}, back{f.RoutingRE.s, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at, &own), 0);
    ASSERT_EQ(Traffic_RoadEval(&f, TrfRE_InST, 0, &back, &fr1), 0);
    EXPECT_NEAR(dist(own.xyz, fr1.xyz), 2.5, 0.01);
    double ahead = 0;
    for (int i = 0; i < 3; i++) ahead += (own.xyz[i] - fr1.xyz[i]) * own.suv[i];
    EXPECT_GT(ahead, 2.4);

    // Frame 1 still on B: the list is the object's.
    priv.RoutingRE.s = 4.0;
    adaptFr1Routing(&priv);
    EXPECT_EQ(list(f), (std::vector<int>{B, C}));
    EXPECT_NEAR(f.RoutingRE.s, 1.5, 1e-9);

    tTrafficObjPriv route{};
    route.Routing.Kind = TrfRouting_Route;
    route.Routing.RouteObjId = ring;
    route.RoutingRE.RoadEval = hdl;
    ASSERT_EQ(Set_RouteBack(&obj, &priv, &route), 0);
    priv.RoutingRE.s = 40.0;
    adaptFr1Routing(&priv);
    EXPECT_EQ(f.Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(f.Routing.RouteObjId, ring);
    EXPECT_EQ(f.Routing.nDynPath, 0);
    EXPECT_NEAR(f.RoutingRE.s, 37.5, 1e-9);
    EXPECT_EQ(f.RoutingRE.RoadEval, hdl);

    m.Fr1Flag = 0;
    priv.RoutingRE.s = 50.0;
    adaptFr1Routing(&priv);
    EXPECT_NEAR(f.RoutingRE.s, 37.5, 1e-9);
    trafficObj_FreeFr1Routing(&m);
    EXPECT_EQ(m.Fr1Routing, nullptr);
}

// Placed at its start, an object that keeps a routing of frame 1 has it filled at once: on the
// route at start s - Fr12CoM, and 1 m into path B reaching back onto A, 1.5 m before A's end.
TEST_F(TrafficRoadPosTest, PlacementFillsTheRoutingOfFrameOne)
{
    const int A = id(0), B = id(1), C = id(2);
    tTrafficMotion m{};
    priv.Motion = &m;
    priv.Fr12CoM = 2.5;
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    const tTrafficObjPriv &f = *m.Fr1Routing;

    tTrfObjStartRec rec = trfStartRecAt(road, priv, 40.0, 0.5);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    EXPECT_EQ(f.Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(f.Routing.RouteObjId, ring);
    EXPECT_NEAR(f.RoutingRE.s, 37.5, 1e-6);
    EXPECT_NEAR(f.RoutingRE.t, 0.5, 1e-6);

    const int two[2] = {B, C};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, two, 1, TrfRouting_DynPath, 0), 0);
    rec = trfStartRecAt(road, priv, 1.0, 0.0);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    EXPECT_EQ(list(f), (std::vector<int>{A, B, C}));
    EXPECT_NEAR(f.RoutingRE.s, ri->Paths[0].Length - 1.5, 1e-3);
    trafficObj_FreeFr1Routing(&m);
}

// A course object on the path list B, C whose point target lies 1 m behind B's start, on A: its
// own list does not hold the point, the routing of frame 1 does. The object is put there, at
// s = -1 on its own list; without that routing the step fails.
TEST_F(TrafficRoadPosTest, PointTargetBehindTheListFoundOnFrameOne)
{
    tTrafficMotion m{};
    priv.Motion = &m;
    priv.Fr12CoM = 2.5;
    priv.zCoM = 0.8;
    obj.MotionKind = TrfMotion_Course;
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    const tTrafficObjPriv &f = *m.Fr1Routing;
    const int two[2] = {id(1), id(2)};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 2, two, 1, TrfRouting_DynPath, 0), 0);
    tTrfObjStartRec rec = trfStartRecAt(road, priv, 1.0, 0.0);
    ASSERT_EQ(trfPlace(obj, priv, rec), 0);
    ASSERT_EQ(f.Routing.nDynPath, 3);
    const double lenA = f.RoutingRE.DynPathLen[0];

    tTrafficRoadEvalRes p;
    const tTrafficRoadEvalIn back{lenA - 1.0, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&f, TrfRE_InST, 0, &back, &p), 0);
    tTrafficRoadEvalRes own;
    const tTrafficRoadEvalIn xy{obj.sRoad, 0.0, p.xyz[0], p.xyz[1], p.xyz[2]};
    ASSERT_NE(Traffic_RoadEval(&priv, TrfRE_InXYZ, 1, &xy, &own), 0); // the list starts after it

    m.StepTime = 0.1;
    m.PathFollowKind = 2;
    m.PathST.xy_trg[0] = p.xyz[0];
    m.PathST.xy_trg[1] = p.xyz[1];
    ASSERT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), 0);
    EXPECT_NEAR(obj.sRoad, -1.0, 1e-3);
    EXPECT_NEAR(obj.tRoad, 0.0, 1e-3);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m.CoM_0[i], p.xyz[i] + 0.8 * p.nuv[i], 1e-6) << i;

    trafficObj_FreeFr1Routing(&m);
    obj.sRoad = 1.0;
    EXPECT_EQ(trafficObj_GetPosOnRoad_CoM_ST(&obj, &priv), -1);
}

// A crest at a Direct junction: link A rises at 10 % to the joint at x 100, z 10, link B falls at
// 10 % from it. An object whose path list holds only B (A already dropped) stands with its centre
// of mass 1 m straight above B's start 5 mm past the joint (the crest's mean normal), its normal
// already turned to B's (0.0995, 0, 0.995): the point under the centre of mass along that normal
// lies 1 m x 0.0995 - 5 mm = 9.5 cm behind the joint, on A. The object stays active and its
// list gets A back in front of B.
TEST(TrafficCrestPathList, PointFallingBehindTheJointKeepsThePath)
{
    tTestRoad r;
    const double g = 0.1;
    const auto rising = [&](double x0, double z0, double slope) {
        const int id = r.straight(x0, 0, z0, 0, 100, {3.5}, {3.5});
        tRoadNode1D e[2] = {{0, z0, slope, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                            {0, z0 + 100 * slope, slope, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
        const tRoadZProfile zp{2, e, 1, 0};
        return id >= 0 && RoadSetZProfile(r.road, RoadGetZProfileObjId(r.road, id, ROAD_OT_ELEVATION), &zp) == 0 ? id
                                                                                                                : -1;
    };
    const int A = rising(0, 0, g), B = rising(100, 10, -g);
    ASSERT_GE(A, 0);
    ASSERT_GE(B, 0);
    ASSERT_EQ(roadUpdate(r.road, 20), 0);
    double hm[7] = {0, 10, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const tRoadJunction jr{100, 0, 1.0, 0, RJT_Direct, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, hm, nullptr};
    const int D = RoadAddJunction(r.road, &jr);
    const tRoadJunctionArm ar{0, 0, ROAD_ARM_DIRECTFREE};
    const int a0 = RoadAddJunctionArm(r.road, D, &ar), a1 = RoadAddJunctionArm(r.road, D, &ar);
    ASSERT_EQ(RoadJunctionArmConnectLink(r.road, a0, A, 1), 0);
    ASSERT_EQ(RoadJunctionArmConnectLink(r.road, a1, B, 0), 0);
    ASSERT_EQ(roadUpdate(r.road, 20), 0);
    const int pA = r.lanePath(A, 1), pB = r.lanePath(B, 1);
    ASSERT_GE(pA, 0);
    ASSERT_GE(pB, 0);
    ASSERT_EQ(RoadBuilderFinish(r.road), 0);

    // The road and evaluation handle are given back whatever the checks find.
    struct Restore {
        tRoadInst *road = Env.Road;
        tRoadEvalHdl hdl = nullptr;
        ~Restore()
        {
            if (hdl != nullptr) RoadDeleteRoadEval(hdl);
            Env.Road = road;
        }
    } restore;
    Env.Road = r.road;
    tRoadEvalHdl hdl = restore.hdl = RoadNewRoadEval(r.road, 0, ROAD_EVAL_ALL, "test");
    ASSERT_NE(hdl, nullptr);
    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    tTrafficMotion m{};
    obj.TrfId = 3;
    obj.ObjId = ObjId_TrafficBase + 3;
    obj.RouteObjId = -1;
    obj.MotionKind = TrfMotion_Course;
    obj.State = TrfState_Moving;
    priv.RoutingRE.RoadEval = hdl;
    priv.Motion = &m;
    priv.zCoM = 1.0;
    priv.Fr12CoM = 1.5;
    const int ids[1] = {pB};
    ASSERT_EQ(trafficObj_SetDynPath(&obj, &priv, 1, ids, 1, TrfRouting_DynPath, 0), 0);
    priv.Routing.RoadPath = RoadGetRoadPathByObjId(r.road, pB);
    obj.sRoad = 0.005;
    tTrafficRoadEvalRes p0;
    const tTrafficRoadEvalIn at0{0.005, 0.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 0, &at0, &p0), 0);
    ASSERT_NEAR(p0.xyz[0], 100.005, 1e-3);
    ASSERT_NEAR(p0.nuv[0], g / std::sqrt(1 + g * g), 1e-3) << "B's normal leans forward";
    ASSERT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &p0), 0);
    for (int i = 0; i < 3; i++) {
        m.CoM_0[i] = m.CoM_0_prev[i] = p0.xyz[i] + (i == 2 ? priv.zCoM : 0.0);
        m.Normal[i] = p0.nuv[i];
        m.Heading[i] = p0.suv[i];
    }
    m.StepTime = 0.01;
    trafficObj_PosUpdate(&obj, &priv, TrfRoadEval_RoadOnly);
    EXPECT_NE(obj.State, TrfState_Inactive) << "the object keeps its road";
    ASSERT_GE(priv.Routing.nDynPath, 2);
    EXPECT_EQ(priv.Routing.DynPathObjId[0], pA);
    EXPECT_EQ(priv.Routing.DynPathObjId[1], pB);
    // Found on A, (1 x 0.0995 - 0.005) x sqrt(1.01) = 9.5 cm along the slope before its end.
    EXPECT_NEAR(priv.RoutingRE.DynPathLen[0] - obj.sRoad, 0.0945 * std::sqrt(1 + g * g), 0.01);
}

} // namespace
