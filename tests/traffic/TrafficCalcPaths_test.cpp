// Objects in the maneuver cycle on the example road "Ring" (a closed route of link paths): on a
// path list the list grows ahead of a moving object so that it drives on past the end of the
// path it started on, and the routing of frame 1 goes along with it; a semitrailer towed on a
// path list keeps to its towing object's list and is hidden with it; after a free-motion step
// the object is found again on its routing where free motion left it.
#include "traffic/TrafficSteps.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManCtrl.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficTrailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.01;
const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";

int evalFailures = 0;

// The position update of the test: the centre of mass moves ahead along the road's tangent by
// the path speed and is found again on the routing from x/y, as the course update does; a
// failing evaluation (the object beyond the end of its list) leaves it where it is and is
// counted.
int moveAlongRouting(tTrafficObj *pub, tTrafficObjPriv *priv, int)
{
    double *com = priv->Motion->CoM_0;
    double *heading = priv->Motion->Heading;
    const double ds = priv->PathVel * Dt;
    const tTrafficRoadEvalIn in{pub->sRoad + ds, pub->tRoad, com[0] + ds * heading[0],
                                com[1] + ds * heading[1], com[2]};
    tTrafficRoadEvalRes res;
    const int rc = Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, &res);
    if (rc != 0) {
        ++evalFailures;
        return 0;
    }
    if (trafficObj_GetInfFromRE(pub, priv, &res) != 0) {
        ++evalFailures;
        return 0;
    }
    pub->Distance += ds;
    pub->LongVel = priv->PathVel;
    for (int k = 0; k < 3; ++k) com[k] = res.xyz[k], heading[k] = res.suv[k];
    return 0;
}

class TrafficCalcPathsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        savedDt = SimCore.DeltaT;
        savedTime = SimCore.Time;
        SimCore.DeltaT = Dt;
        SimCore.Time = 0.0;
        savedHook = Traffic_PosUpdateFunc;
        Traffic_PosUpdateFunc = moveAlongRouting;
        evalFailures = 0;
        savedRoad = Env.Road;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, RingFile), 0);
        Env.Road = road;
        ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        ri = RU_RouteInfoByObjID(ring);
        ASSERT_NE(ri, nullptr);
        ASSERT_GE(ri->nPaths, 2);
        hdl = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
        ASSERT_NE(hdl, nullptr);
        pub.TrfId = 3;
        pub.State = 1;
        pub.MotionKind = TrfMotion_Course;
        pub.Length = 4.5;
        pub.Width = 1.8;
        std::snprintf(pub.Name, sizeof pub.Name, "T03");
        for (int i = 0; i < 3; ++i) pub.RotMat[4 * i] = 1.0;
        priv.Motion = &m;
        priv.RoutingRE.RoadEval = hdl;
        priv.Routing.RouteObjId = priv.RoutingRE.RoutingObjId = pub.RouteObjId = -1;
        m.StepTime = Dt;
        m.TreatAtEnd = TrfTreatAtEnd_FreezeVel;
        m.LongManIdx = m.LatManIdx = m.LongStepIdx = m.LatStepIdx = TrfMan_NoneActive;
        m.LongStepIdxQu = m.LatStepIdxQu = TrfMan_NoneActive;
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        ManCtrl_Delete(m.ManCtrl);
        trafficObj_FreeFr1Routing(&m);
        RoadDeleteRoadEval(hdl);
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadDelete(road);
        Traffic_PosUpdateFunc = savedHook;
        SimCore.DeltaT = savedDt;
        SimCore.Time = savedTime;
    }
    // One maneuver of the given steps, at speed v0.
    void make(double v0)
    {
        man.nLongSteps = static_cast<int>(longSteps.size());
        man.LongSteps = longSteps.data();
        man.nLatSteps = 0;
        m.Man = &man;
        m.nMan = 1;
        m.ManCtrl = ManCtrl_New("T03 Maneuver");
        tManSMParam p{};
        p.MaxExec = 1;
        p.Domain = ManDomain_Long;
        ASSERT_EQ(ManCtrl_AddManeuver(m.ManCtrl, &p), 0);
        pub.StartVelocity = v0;
        priv.PathVel = m.LongVelBase = m.HeldVel = pub.LongVel = v0;
    }
    tTrafficManStep &addLong(int kind, int limitKind, double limit)
    {
        tTrafficManStep s{};
        s.LimitKind = limitKind;
        s.LimitValue = limit;
        s.Visib = 1;
        s.LongSupKind = s.LatSupKind = TrfSup_Off;
        s.LongKind = kind;
        longSteps.push_back(s);
        return longSteps.back();
    }
    // The object at s, t of its routing, found there from x/y as the start puts it.
    void place(double s, double t)
    {
        tTrafficRoadEvalRes res;
        const tTrafficRoadEvalIn in{s, t, 0.0, 0.0, 0.0};
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 1, &in, &res), 0);
        pub.sRoad = s;
        ASSERT_EQ(trafficObj_GetInfFromRE(&pub, &priv, &res), 0);
        pub.tRoad = t;
        for (int k = 0; k < 3; ++k) m.CoM_0[k] = res.xyz[k], m.Heading[k] = res.suv[k];
    }
    void cycle()
    {
        priv.ObjTime += Dt;
        SimCore.Time += Dt;
        ASSERT_EQ(trafficObj_CalcPosWithManeuver(&pub, &priv), 0);
    }
    int id(int k) const { return ri->Paths[k].PathObjId; }
    std::vector<int> list(const tTrafficObjPriv &p) const
    {
        return {p.Routing.DynPathObjId, p.Routing.DynPathObjId + p.Routing.nDynPath};
    }

    tRoadInst *road = nullptr, *savedRoad = nullptr;
    tRoadEvalHdl hdl = nullptr;
    int ring = -1;
    const tRU_RouteInfo *ri = nullptr;
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    tTrafficMotion m{};
    tTrafficMan man{};
    std::vector<tTrafficManStep> longSteps;
    double savedDt = 0, savedTime = 0;
    tTrfPosUpdateFunc savedHook = nullptr;
};

// On a list of the ring's first path alone, at a steady 10 m/s from 20 m before that path's
// end: over 60 s the object covers 600 m, on along the paths that follow it on the ring, each
// found in turn in the list; the routing of frame 1 keeps the object's paths from its own on.
TEST_F(TrafficCalcPathsTest, MovingObjectDrivesOnPastTheEndOfItsOnePathList)
{
    tTrafficManStep &hold = addLong(TrfLong_a, TrfLimit_t, TrfLimit_None);
    hold.Long.Acc = 0.0;
    make(10.0);
    const int one[1] = {id(0)};
    ASSERT_EQ(trafficObj_SetDynPath(&pub, &priv, 1, one, 1, TrfRouting_DynPath, 0), 0);
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    const double len0 = ri->Paths[0].Length;
    place(len0 - 20.0, 0.0);
    ASSERT_EQ(list(priv), std::vector<int>{id(0)});

    const double ds = 10.0 * Dt;
    double sPrev = pub.sRoad;
    int passedPaths = 0, cur = id(0);
    for (int i = 0; i < 6000; ++i) {
        cycle();
        ASSERT_EQ(pub.State, 1);
        ASSERT_EQ(evalFailures, 0) << "off the end of its list at " << i * Dt << " s";
        const int now = priv.Routing.RoadPath != nullptr ? priv.Routing.RoadPath->objId : -1;
        if (now != cur) {
            // On the next path sRoad starts again from its beginning.
            ++passedPaths;
            cur = now;
            EXPECT_LT(pub.sRoad, ds + 1e-3) << i * Dt << " s";
        } else {
            // Along the path s grows by the distance driven, within the few per cent by which
            // the path's own length differs from its reference line's on the curves.
            EXPECT_NEAR(pub.sRoad - sPrev, ds, 0.03 * ds) << i * Dt << " s";
        }
        sPrev = pub.sRoad;
        // The list holds the path under the object and reaches ahead of it.
        const auto ids = list(priv);
        ASSERT_NE(std::find(ids.begin(), ids.end(), now), ids.end()) << i * Dt << " s";
        if (i == 0) {
            ASSERT_GE(priv.Routing.nDynPath, 2) << "extended in the first object step";
            EXPECT_EQ(ids[1], id(1));
        }
        // The frame-1 routing follows: its list holds the object's present path.
        const auto fr1 = list(*m.Fr1Routing);
        ASSERT_NE(std::find(fr1.begin(), fr1.end(), now), fr1.end()) << i * Dt << " s";
    }
    EXPECT_NEAR(pub.Distance, 600.0, 1e-6);
    EXPECT_GE(passedPaths, 1);
}

// The car of the fixture towing a semitrailer on the same one-path list, 10 m behind it. The
// position update of the test moves the trailer as well, at the car's speed, so that both pass
// the end of the first path; each object step the trailer's cycle runs right after the car's.
class TrafficTowedTrailerTest : public TrafficCalcPathsTest {
  protected:
    void SetUp() override
    {
        TrafficCalcPathsTest::SetUp();
        thdl = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test trailer");
        ASSERT_NE(thdl, nullptr);
        tpub.TrfId = 4;
        tpub.State = 1;
        tpub.MotionKind = TrfMotion_SemiTrailer;
        tpub.Length = 8.0;
        std::snprintf(tpub.Name, sizeof tpub.Name, "T04");
        for (int i = 0; i < 3; ++i) tpub.RotMat[4 * i] = 1.0;
        tpriv.Motion = &tm;
        tpriv.ObjectClass = TrfClass_Trailer;
        tpriv.RoutingRE.RoadEval = thdl;
        tpriv.Routing.RouteObjId = tpriv.RoutingRE.RoutingObjId = tpub.RouteObjId = -1;
        tm.StepTime = Dt;
        tm.LongManIdx = tm.LatManIdx = tm.LongStepIdx = tm.LatStepIdx = TrfMan_NotStarted;
        pub.Towed = &tpub, tpub.Towing = &pub;
        m.TrailerPriv = &tpriv, tm.LeaderPriv = &priv;
        model = trafficObj_NewTrailerModel(&tm);
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override
    {
        trafficObj_DeleteTrailerModel(&tm);
        RoadDeleteRoadEval(thdl);
        TrafficCalcPathsTest::TearDown();
    }
    // Both objects on a list of the ring's first path, the car at s, the trailer 10 m behind,
    // both at speed v.
    void start(double s, double v)
    {
        const int one[1] = {id(0)};
        ASSERT_EQ(trafficObj_SetDynPath(&pub, &priv, 1, one, 1, TrfRouting_DynPath, 0), 0);
        ASSERT_EQ(trafficObj_SetDynPath(&tpub, &tpriv, 1, one, 1, TrfRouting_DynPath, 0), 0);
        trafficObj_TrailerTakeRouting(model, &tpriv);
        tTrafficRoadEvalRes res;
        const tTrafficRoadEvalIn in{s - 10.0, 0.0, 0.0, 0.0, 0.0};
        ASSERT_EQ(Traffic_RoadEval(&tpriv, TrfRE_InST, 1, &in, &res), 0);
        tpub.sRoad = s - 10.0;
        ASSERT_EQ(trafficObj_GetInfFromRE(&tpub, &tpriv, &res), 0);
        for (int k = 0; k < 3; ++k) tm.CoM_0[k] = res.xyz[k], tm.Heading[k] = res.suv[k];
        tpriv.PathVel = v;
        place(s, 0.0);
    }
    // One object step of both, each lifted to z = 0 before it, so that a hidden one is found
    // at the hiding depth after it.
    void cycleBoth()
    {
        pub.t_0[2] = tpub.t_0[2] = 0.0;
        cycle();
        tpriv.ObjTime += Dt;
        ASSERT_EQ(trafficObj_CalcPosWithManeuver(&tpub, &tpriv), 0);
    }
    static int current(const tTrafficObjPriv &p)
    {
        return p.Routing.RoadPath != nullptr ? p.Routing.RoadPath->objId : -1;
    }
    static bool holds(const std::vector<int> &ids, int id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    tRoadEvalHdl thdl = nullptr;
    tTrafficObj tpub{};
    tTrafficObjPriv tpriv{};
    tTrafficMotion tm{};
    tTrafficTrailerModel *model = nullptr;
};

// The car drives at 10 m/s from 20 m before the end of its first path; it is hidden by its
// second step (1 s, from 3 s to 4 s). The trailer's list follows the car's from the first
// object step on, in which the car's list grew, and reaches as far as the car's all along;
// the model's axle routing follows the trailer's. The trailer is hidden exactly in the object
// steps in which the car is, and its first one is reported as hidden by its towing object.
TEST_F(TrafficTowedTrailerTest, TrailerFollowsTheCarsListAndIsHiddenWithIt)
{
    simCore.LogFlags[SCLog_Traffic] = 1;
    longSteps.reserve(3);
    addLong(TrfLong_a, TrfLimit_t, 3.0).Long.Acc = 0.0;
    tTrafficManStep &hidden = addLong(TrfLong_a, TrfLimit_t, 1.0);
    hidden.Long.Acc = 0.0;
    hidden.Visib = 0;
    addLong(TrfLong_a, TrfLimit_t, TrfLimit_None).Long.Acc = 0.0;
    make(10.0);
    const double len0 = ri->Paths[0].Length;
    start(len0 - 20.0, 10.0);

    const double drop = traffic.HideVerticalOffset;
    ASSERT_GT(drop, 0.0);
    int hiddenSteps = 0;
    for (int i = 0; i < 600; ++i) {
        const int step = m.LongStepIdx;
        cycleBoth();
        ASSERT_EQ(pub.State, 1);
        ASSERT_EQ(tpub.State, 1);
        ASSERT_EQ(evalFailures, 0) << "off the end of a list at " << i * Dt << " s";
        const auto car = list(priv), trailer = list(tpriv), axle = list(model->Axle);
        if (i == 0) {
            ASSERT_GE(car.size(), 2u);
            EXPECT_EQ(trailer, car);
            EXPECT_EQ(axle, car);
        }
        // Both lists reach as far as the car's and hold the paths under both objects; the
        // axle, never evaluated here, keeps the paths the trailer has left behind it.
        ASSERT_FALSE(trailer.empty());
        EXPECT_EQ(trailer.back(), car.back()) << i * Dt << " s";
        EXPECT_TRUE(holds(trailer, current(priv))) << i * Dt << " s";
        EXPECT_TRUE(holds(trailer, current(tpriv))) << i * Dt << " s";
        ASSERT_GE(axle.size(), trailer.size());
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), axle.end() - trailer.size()))
            << i * Dt << " s";

        const bool carHidden = step >= 0 && longSteps[step].Visib == 0;
        hiddenSteps += carHidden;
        EXPECT_DOUBLE_EQ(pub.t_0[2], carHidden ? -drop : 0.0) << i * Dt << " s";
        EXPECT_DOUBLE_EQ(tpub.t_0[2], carHidden ? -drop : 0.0) << i * Dt << " s";
        EXPECT_EQ(model->Visible, carHidden ? 0 : 1) << i * Dt << " s";
    }
    // 1 s of 10 ms object steps hidden; at 10 m/s over 6 s both went on onto the next path
    // (the trailer 30 m), which the trailer's list then starts with.
    EXPECT_EQ(hiddenSteps, 100);
    EXPECT_EQ(current(tpriv), id(1));
    EXPECT_EQ(list(tpriv).front(), id(1));

    int leadTexts = 0, ownTexts = 0;
    for (const auto &l : LogCatch::take(0, false)) {
        leadTexts += l.find("Traffic Object T04: lead object not visible during maneuver step") !=
                     std::string::npos;
        ownTexts += l.find("Traffic Object T03: object not visible during maneuver step") !=
                    std::string::npos;
    }
    EXPECT_EQ(leadTexts, 1);
    EXPECT_EQ(ownTexts, 1);
    simCore.LogFlags[SCLog_Traffic] = 0;
}

// The object on the route Ring, its centre of mass zCoM above the road.
class TrafficFreeMotionResetTest : public TrafficCalcPathsTest {
  protected:
    void SetUp() override
    {
        TrafficCalcPathsTest::SetUp();
        ASSERT_EQ(trafficObj_BindRoute(hdl, road, ring), 0);
        priv.Routing.Kind = TrfRouting_Route;
        priv.Routing.RouteObjId = priv.RoutingRE.RoutingObjId = pub.RouteObjId = ring;
        priv.zCoM = 0.75;
        pub.Height = 1.5;
    }
    // The road point at s, t of the route with its tangent and normal.
    tTrafficRoadEvalRes at(double s, double t)
    {
        tTrafficRoadEvalRes res;
        const tTrafficRoadEvalIn in{s, t, 0.0, 0.0, 0.0};
        EXPECT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 1, &in, &res), 0);
        return res;
    }
    // Free motion from the present place to ds ahead and dt to the left of it on the route,
    // over the 0.5 s of the free-motion step: the pose (frame 1 at the centre of mass, zCoM
    // above the ground point, heading along the road) is written from outside every cycle.
    void freeMotionTo(double s1, double t1)
    {
        const tTrafficRoadEvalRes a = at(pub.sRoad, pub.tRoad), b = at(s1, t1);
        const double yaw = std::atan2(b.suv[1], b.suv[0]);
        const int n = 50;
        for (int i = 1; i <= n + 5 && m.LongStepIdx <= 0; ++i) {
            const double f = std::min(1.0, static_cast<double>(i) / n);
            for (int k = 0; k < 3; ++k) pub.t_0[k] = a.xyz[k] + f * (b.xyz[k] - a.xyz[k]);
            pub.t_0[2] += priv.zCoM;
            pub.r_zyx[0] = pub.r_zyx[1] = 0.0;
            pub.r_zyx[2] = yaw;
            cycle();
        }
    }
    // A free-motion step of 0.5 s, then a speed transition to 10 m/s over 1 s.
    void makeSteps()
    {
        longSteps.reserve(2);
        addLong(TrfLong_FreeMotion, TrfLimit_t, 0.5);
        tTrafficManStep &v = addLong(TrfLong_VelTransition, TrfLimit_t, 1.0);
        v.Long.TargetVel = 10.0;
        v.Long.Shape = TrfShape_Linear;
        tTrafficManStep &hold = addLong(TrfLong_a, TrfLimit_t, TrfLimit_None);
        hold.Long.Acc = 0.0;
        make(0.0);
    }
    bool failedMessage()
    {
        for (const auto &l : LogCatch::take(0, false))
            if (l.find("Reset after FreeMotion maneuver step failed") != std::string::npos) return true;
        return false;
    }
};

// Free motion takes the object 10 m ahead and 2 m to the left of where it stood on the route;
// when the speed transition starts, sRoad and tRoad are those of that place, and the object
// goes on along the route from there, 2 m left of the route's path.
TEST_F(TrafficFreeMotionResetTest, ObjectGoesOnFromWhereFreeMotionLeftIt)
{
    simCore.LogFlags[SCLog_Traffic] = 1;
    makeSteps();
    const double s0 = 100.0, t0 = 0.0;
    place(s0, t0);
    for (int k = 0; k < 3; ++k) pub.t_0[k] = m.CoM_0[k];
    freeMotionTo(s0 + 10.0, t0 + 2.0);
    ASSERT_EQ(pub.State, 1);
    ASSERT_EQ(m.LongStepIdx, 1);
    EXPECT_EQ(m.FreeMotion, 0);
    EXPECT_NEAR(pub.sRoad, s0 + 10.0, 1e-3);
    EXPECT_NEAR(pub.tRoad, t0 + 2.0, 1e-3);
    const tTrafficRoadEvalRes b = at(s0 + 10.0, t0 + 2.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(priv.RoadFr[3 * k], b.suv[k], 1e-6) << k;
    EXPECT_FALSE(failedMessage());

    // On along the route: the speed rises to 10 m/s over 1 s (5 m), then 1 s at 10 m/s.
    const double sStart = pub.sRoad;
    for (int i = 0; i < 200; ++i) cycle();
    ASSERT_EQ(pub.State, 1);
    EXPECT_EQ(evalFailures, 0);
    EXPECT_NEAR(priv.PathVel, 10.0, 1e-9);
    EXPECT_NEAR(pub.sRoad - sStart, 15.0, 0.03 * 15.0);
    EXPECT_NEAR(pub.tRoad, t0 + 2.0, 0.05);
    simCore.LogFlags[SCLog_Traffic] = 0;
}

// Free motion that leaves the road: the object cannot be put back on its route, which the
// traffic log reports, and it is taken out.
TEST_F(TrafficFreeMotionResetTest, OffTheRoadTheResetFailsWithItsMessage)
{
    simCore.LogFlags[SCLog_Traffic] = 1;
    makeSteps();
    place(100.0, 0.0);
    for (int k = 0; k < 3; ++k) pub.t_0[k] = m.CoM_0[k];
    const tTrafficRoadEvalRes a = at(100.0, 0.0);
    tTrafficManStep &fm = longSteps[0];
    fm.Long.IgnoreRoadPos = 1; // free motion itself may leave the road
    for (int i = 1; i <= 55 && pub.State == 1 && m.LongStepIdx <= 0; ++i) {
        // Straight out to the right, 400 m away from the road.
        const double d = 8.0 * std::min(i, 50);
        for (int k = 0; k < 3; ++k) pub.t_0[k] = a.xyz[k] - d * a.tuv[k];
        pub.t_0[2] += priv.zCoM;
        cycle();
    }
    EXPECT_TRUE(failedMessage());
    EXPECT_EQ(pub.State, 0);
    simCore.LogFlags[SCLog_Traffic] = 0;
}

// On a path list that does not reach the place free motion left the object at (three paths
// on along the ring, where the list holds only the first ones): a list found at that place
// becomes the object's routing, and the object is on it at the place's road coordinates, 40 m
// into the ring's fourth path and 1.5 m left of it.
TEST_F(TrafficFreeMotionResetTest, PathListLeftBehindIsFoundAnewAtThePlace)
{
    simCore.LogFlags[SCLog_Traffic] = 1;
    ASSERT_GE(ri->nPaths, 4);
    makeSteps();
    // The target on the route, for the pose of free motion.
    double sTarget = 40.0;
    for (int k = 0; k < 3; ++k) sTarget += ri->Paths[k].Length;
    const tTrafficRoadEvalRes b = at(sTarget, 1.5);
    const tTrafficRoadEvalRes a = at(50.0, 0.0);
    // The object on a list of the first path.
    RoadResetRoadEval(hdl, road);
    const int one[1] = {id(0)};
    ASSERT_EQ(trafficObj_SetDynPath(&pub, &priv, 1, one, 1, TrfRouting_DynPath, 0), 0);
    place(50.0, 0.0);
    for (int k = 0; k < 3; ++k) pub.t_0[k] = m.CoM_0[k];
    const double yaw = std::atan2(b.suv[1], b.suv[0]);
    longSteps[0].Long.IgnoreRoadPos = 1; // free motion itself leaves the list
    for (int i = 1; i <= 55 && pub.State == 1 && m.LongStepIdx <= 0; ++i) {
        // Half way the road is left (free motion may cross the field), then the target held.
        const double *p = i < 25 ? a.xyz : b.xyz;
        for (int k = 0; k < 3; ++k) pub.t_0[k] = p[k];
        pub.t_0[2] += priv.zCoM;
        pub.r_zyx[2] = i < 25 ? 0.0 : yaw;
        cycle();
    }
    ASSERT_EQ(pub.State, 1);
    ASSERT_EQ(m.LongStepIdx, 1);
    EXPECT_FALSE(failedMessage());
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_DynPath);
    ASSERT_NE(priv.Routing.RoadPath, nullptr);
    EXPECT_EQ(priv.Routing.RoadPath->objId, id(3));
    EXPECT_NEAR(pub.sRoad, 40.0, 1e-3);
    EXPECT_NEAR(pub.tRoad, 1.5, 1e-3);
    simCore.LogFlags[SCLog_Traffic] = 0;
}

} // namespace
