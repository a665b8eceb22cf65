// Measure entities against points worked out by hand: the reference points of the ego vehicle
// (from a filled vehicle record and configuration), of a trailer and of a traffic object, the
// velocity and acceleration of a point on a turning body, the Euler angles of a rotation, the
// argument readers with their edge cases, the validity rules, positions in the world, relative
// to an entity and on a road link, the binding of a position's entity and the private data of
// a call site.
#include "driver/maneuver/Measures_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "road/network/RoadPath.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Tol = 1e-9;

void expectVec(const double *v, double x, double y, double z, double tol = Tol)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

// Arguments of a call as the expression language hands them over (the string slots point into
// the record's own texts once iter() is asked for).
struct Args {
    std::string Types;
    std::vector<tUDFArg> Values;
    std::vector<std::string> Texts;
    std::vector<int> Text; // index into Texts per argument, -1 for a number
    Args &s(const char *t)
    {
        Types += 's';
        Text.push_back(int(Texts.size()));
        Texts.emplace_back(t);
        Values.push_back(tUDFArg{});
        return *this;
    }
    Args &d(double v)
    {
        Types += 'd';
        Text.push_back(-1);
        tUDFArg a;
        a.d = v;
        Values.push_back(a);
        return *this;
    }
    tFdIter iter()
    {
        for (size_t i = 0; i < Values.size(); i++)
            if (Text[i] >= 0) Values[i].s = Texts[Text[i]].c_str();
        return tFdIter{Types.c_str(), Values.data()};
    }
};

int nConsumed(const Args &a, const tFdIter &it)
{
    return int(it.Types - a.Types.c_str());
}

// The ego vehicle at (10, 20, 0.3) heading along +y (yaw 90 deg), with a configuration whose
// outer box runs from (0.1, 0.8, 0.25) to (4.0, -0.8, 1.2) in Fr1: the entity frame lies in
// the middle of the rear face, (0.1, 0, 0.725) in Fr1.
class MeasuresEntity : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedVehicle_ = Vehicle;
        savedTraffic_ = traffic;
        std::memcpy(savedOffset_, ObjId_Offset, sizeof savedOffset_);
        savedRoute_ = DrivMan.Route.ObjId;
        savedRoad_ = Env.Road;
        savedTrailers_ = Vehicle_nTrailer;
        savedTr_ = VehicleTr[0];

        ObjId_Offset[ObjIdType_Vehicle] = ObjId_VehicleBase;
        ObjId_Offset[ObjIdType_Trailer] = ObjId_TrailerBase;
        ObjId_Offset[ObjIdType_Traffic] = ObjId_TrafficBase;

        tVhclCfg &c = Vehicle.Cfg;
        const double skin[6] = {0.1, 0.8, 0.25, 4.0, -0.8, 1.2};
        std::memcpy(c.OuterSkin, skin, sizeof skin);
        c.Body.pos[0] = 2.0, c.Body.pos[1] = 0, c.Body.pos[2] = 0.6;
        c.PoI[0] = 1.5, c.PoI[1] = 0.1, c.PoI[2] = 0.5;
        c.lFront = 1.2, c.lRear = -1.2; // wheels at x 3.2 and 0.8
        tFrameMotion &f = Vehicle.Fr1;
        f = {};
        const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
        std::memcpy(f.Tr2Fr0, R, sizeof R);
        f.t_0[0] = 10, f.t_0[1] = 20, f.t_0[2] = 0.3;
        f.v_0[1] = 10;
        f.omega_0[2] = 0.5;
        f.alpha_0[2] = 0.2;
        f.a_0[0] = 1;
        Vehicle.PoI.v[0] = -0.75, Vehicle.PoI.v[1] = 10, Vehicle.PoI.v[2] = 0;
        Vehicle.Path.Tangent[0] = 0, Vehicle.Path.Tangent[1] = 1, Vehicle.Path.Tangent[2] = 0;
        Vehicle_nTrailer = 0;

        // The ego vehicle drives without route on dynamic paths of the traffic module.
        DrivMan.Route.ObjId = -1;
        traffic.Ego = {};
        traffic.Ego.nDynPath = 2;
        traffic.Ego.DynPathObjId[0] = 71;
        traffic.Ego.DynPathObjId[1] = 72;
        Env.Road = nullptr;
        LogCatch::start();
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        Vehicle = savedVehicle_;
        traffic = savedTraffic_;
        std::memcpy(ObjId_Offset, savedOffset_, sizeof savedOffset_);
        DrivMan.Route.ObjId = savedRoute_;
        Env.Road = savedRoad_;
        Vehicle_nTrailer = savedTrailers_;
        VehicleTr[0] = savedTr_;
    }

    // An entity bound to objId with reference point code, brought up to date.
    tMeasEntity *bound(int objId, int refPnt, int expectCalc = 0)
    {
        tMeasEntity *e = entity_New("Test");
        EXPECT_NE(e, nullptr);
        if (e == nullptr) return nullptr;
        entities_.push_back(e);
        EXPECT_EQ(entity_Retarget(e, objId, refPnt), 0);
        EXPECT_EQ(entity_Calc(e, "Test"), expectCalc);
        return e;
    }
    ~MeasuresEntity() override
    {
        for (tMeasEntity *e : entities_) entity_Delete(e);
    }

    TrafficObjects objs_;
    std::vector<tMeasEntity *> entities_;

  private:
    tVehicle savedVehicle_{};
    tTrafficModule savedTraffic_{};
    int savedOffset_[5]{};
    int savedRoute_ = -1;
    tRoadInst *savedRoad_ = nullptr;
    int savedTrailers_ = 0;
    tVehicleTr savedTr_{};
};

// ---- arguments ----

TEST_F(MeasuresEntity, EntityArgumentsAcceptOnlyEgoFirstTrailerAndTrafficObjects)
{
    const double p[3] = {0, 0, 0};
    objs_.Add("car0", p, 0, 0);
    struct Case {
        Args a;
        int objId; // -1 refused (and not consumed)
    } cases[] = {
        {Args().d(15000000), 15000000}, {Args().d(15100000), 15100000},
        {Args().d(15100001), -1}, // the second trailer: a valid id, but no entity of the measures
        {Args().d(16000000), 16000000}, {Args().d(16000001), -1},        // no such traffic object
        {Args().s("Ego"), 15000000},    {Args().s("Trailer"), 15100000}, // always the first trailer
        {Args().s("car0"), 16000000},   {Args().s("car1"), -1},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.objId);
        tFdIter it = c.a.iter();
        EXPECT_EQ(fdIter_getEntityObjId(&it), c.objId);
        EXPECT_EQ(nConsumed(c.a, it), c.objId >= 0 ? 1 : 0);
    }
    Args none;
    tFdIter it = none.iter();
    EXPECT_EQ(fdIter_getEntityObjId(&it), -1);
    EXPECT_EQ(nConsumed(none, it), 0);
}

TEST_F(MeasuresEntity, ReferencePointAndDirectionWordsAreFoundWithoutConsuming)
{
    struct Case {
        Args a;
        const char *prefix;
        int code;
    } cases[] = {
        {Args().s("trigRearAxle").s("trigCoM"), "trig", MeasRefPnt_RearAxle}, // first in order wins
        {Args().d(3).s("trigBoxRR"), "trig", MeasRefPnt_BoxRR},
        {Args().s("refCoM"), "trig", MeasRefPnt_Origin}, // the other prefix is ignored
        {Args().s("refFreeSpace"), "ref", MeasRefPnt_FreeSpace},
        {Args().s("trigcom"), "trig", MeasRefPnt_Origin},
        {Args(), "trig", MeasRefPnt_Origin},
    };
    for (Case &c : cases) {
        tFdIter it = c.a.iter();
        EXPECT_EQ(fdIter_getRefPntType_Opt(c.prefix, &it), c.code) << c.a.Types;
        EXPECT_EQ(nConsumed(c.a, it), 0);
    }
    Args dir = Args().s("x").s("lat").s("long");
    tFdIter it = dir.iter();
    EXPECT_EQ(fdIter_getDirDimension_Opt(&it), 2);
    Args noDir = Args().d(1);
    it = noDir.iter();
    EXPECT_EQ(fdIter_getDirDimension_Opt(&it), 0);
}

TEST_F(MeasuresEntity, PositionArguments)
{
    tMeasPosCfg cfg;
    Args wp = Args().s("WP").d(1).d(2).d(3).s("trigCoM");
    tFdIter it = wp.iter();
    ASSERT_EQ(fdIter_getPositionCfg(&cfg, &it), 0);
    EXPECT_EQ(cfg.PosKind, MeasPos_WP);
    expectVec(cfg.Val, 1, 2, 3);
    EXPECT_EQ(nConsumed(wp, it), 4); // the word after the position stays for the measure

    Args rlp = Args().s("RLP").s("Ego").d(-1.7).d(10).d(2).s("UseRefLineDir").s("refFrontAxle");
    it = rlp.iter();
    ASSERT_EQ(fdIter_getPositionCfg(&cfg, &it), 0);
    EXPECT_EQ(cfg.PosKind, MeasPos_RLP);
    EXPECT_EQ(cfg.PosId, 15000000);
    EXPECT_EQ(cfg.PosLane, -1); // truncated
    EXPECT_EQ(cfg.UseRefLineDir, 1);
    EXPECT_EQ(cfg.PosRefPnt, MeasRefPnt_FrontAxle);
    EXPECT_EQ(nConsumed(rlp, it), 6);

    // The flag counts only right after dt.
    Args late = Args().s("RLP").s("Ego").d(1).d(10).d(2).s("refFrontAxle").s("UseRefLineDir");
    it = late.iter();
    ASSERT_EQ(fdIter_getPositionCfg(&cfg, &it), 0);
    EXPECT_EQ(cfg.UseRefLineDir, 0);
    EXPECT_EQ(cfg.PosRefPnt, MeasRefPnt_FrontAxle);

    Args rp = Args().s("RP").d(8.9).d(30).d(-1);
    it = rp.iter();
    ASSERT_EQ(fdIter_getPositionCfg(&cfg, &it), 0);
    EXPECT_EQ(cfg.PosKind, MeasPos_RP);
    EXPECT_EQ(cfg.PosId, 8);
    expectVec(cfg.Val, 30, -1, 0);

    // A misspelt kind word is consumed and gives no position.
    Args typo = Args().s("WPP").d(1).d(2).d(3);
    it = typo.iter();
    ASSERT_EQ(fdIter_getPositionCfg(&cfg, &it), 0);
    EXPECT_EQ(cfg.PosKind, MeasPos_None);
    EXPECT_EQ(nConsumed(typo, it), 1);

    Args freeSpace = Args().s("ROP").s("Ego").d(1).d(2).d(3).s("refFreeSpace");
    it = freeSpace.iter();
    EXPECT_EQ(fdIter_getPositionCfg(&cfg, &it), -1);
    EXPECT_TRUE(LogCatch::logged(
        "Reference point FreeSpace is invalid in combination with a relative position"));

    Args bad[] = {Args().d(1).d(2).d(3).d(4), Args().s("WP").d(1).s("2").d(3),
                  Args().s("RWP").s("nobody").d(1).d(2).d(3), Args().s("RP").d(8)};
    for (Args &a : bad) {
        it = a.iter();
        EXPECT_EQ(fdIter_getPositionCfg(&cfg, &it), -1) << a.Types;
    }
}

// ---- reference points ----

TEST_F(MeasuresEntity, EgoReferencePointsFromTheVehicleRecord)
{
    // zm = 0.25 + 0.95 / 2 = 0.725; offsets are Fr1 points minus (0.1, ., 0.725); the Fr0
    // points are Fr1 t_0 + R * Fr1 point with R the quarter turn about z.
    struct Case {
        int code;
        double off[3];
        double pnt[3];
    } cases[] = {
        {MeasRefPnt_CoM, {1.9, 0, -0.125}, {10, 22.0, 0.9}},
        {MeasRefPnt_PoI, {1.4, 0.1, -0.225}, {9.9, 21.5, 0.8}},
        {MeasRefPnt_FrontAxle, {3.1, 0, -0.725}, {10, 23.2, 0.3}}, // centre of mass + 1.2
        {MeasRefPnt_RearAxle, {0.7, 0, -0.725}, {10, 20.8, 0.3}},
        {MeasRefPnt_Origin, {-0.1, 0, -0.725}, {10, 20, 0.3}}, // the Fr1 origin
        {MeasRefPnt_BoxFL, {3.9, 0.8, 0}, {9.2, 24.0, 1.025}},
        {MeasRefPnt_BoxFR, {3.9, -0.8, 0}, {10.8, 24.0, 1.025}},
        {MeasRefPnt_BoxRL, {0, 0.8, 0}, {9.2, 20.1, 1.025}},
        {MeasRefPnt_BoxRR, {0, -0.8, 0}, {10.8, 20.1, 1.025}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        tMeasEntity *e = bound(ObjId_VehicleBase, c.code);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Kind, MeasKind_Ego);
        expectVec(e->Envelope.Pos, 10, 20.1, 1.025);
        expectVec(e->RefPnts[c.code].Offset, c.off[0], c.off[1], c.off[2]);
        expectVec(e->RefPnts[c.code].Pnt, c.pnt[0], c.pnt[1], c.pnt[2]);
        expectVec(e->RefPnts[c.code].RouteDir, 0, 1, 0);
        expectVec(e->Vel, -0.75, 10, 0);
    }
    tMeasEntity *e = bound(ObjId_VehicleBase, MeasRefPnt_FreeSpace);
    expectVec(e->RefPnts[MeasRefPnt_BoxFR].Offset, 3.9, -0.8, 0);
    expectVec(e->RefPnts[MeasRefPnt_BoxRL].Offset, 0, 0.8, 0);
    expectVec(e->RefPnts[MeasRefPnt_CoM].Offset, 0, 0, 0); // only the corners are set
    EXPECT_NEAR(e->Envelope.Radius, std::sqrt(3.9 * 3.9 + 1.6 * 1.6 / 4 + 0.95 * 0.95 / 4), Tol);
    EXPECT_EQ(e->RouteState, 2);
    EXPECT_EQ(e->nDynPath, 2);
    EXPECT_EQ(e->DynPathObjId[1], 72);

    double x0, z0, L, w, h;
    ASSERT_EQ(entity_GetDimensions(MeasKind_Ego, 0, &x0, &z0, &L, &w, &h), 0);
    EXPECT_NEAR(x0, 0.1, Tol);
    EXPECT_NEAR(z0, 0.25, Tol);
    EXPECT_NEAR(L, 3.9, Tol);
    EXPECT_NEAR(w, 1.6, Tol);
    EXPECT_NEAR(h, 0.95, Tol);
    EXPECT_EQ(entity_GetDimensions(MeasKind_Other, 0, &x0, &z0, &L, &w, &h), -1);
    EXPECT_EQ(L, 0);
}

TEST_F(MeasuresEntity, TrafficReferencePointsFromTheObjectRecord)
{
    // 4.5 x 1.8 x 1.5 at t = (100, 50, 0.75) heading +y, lOff 0.5, zOff 0.2, Fr12CoM 2.25,
    // axles 1.4 ahead of and behind the centre of mass: the entity frame at (100, 50.5, 0.75).
    const double p[3] = {100, 50, 0.75};
    const int i = objs_.Add("car0", p, Pi / 2, 10);
    objs_.Pub(i).lOff = 0.5;
    objs_.Pub(i).zOff = 0.2;
    struct Case {
        int code;
        double off[3];
        double pnt[3];
    } cases[] = {
        {MeasRefPnt_CoM, {2.25, 0, 0}, {100, 52.75, 0.75}},
        {MeasRefPnt_PoI, {2.25, 0, 0}, {100, 52.75, 0.75}},
        {MeasRefPnt_FrontAxle, {3.65, 0, -0.95}, {100, 54.15, -0.2}},
        {MeasRefPnt_RearAxle, {0.85, 0, -0.95}, {100, 51.35, -0.2}},
        {MeasRefPnt_Origin, {0, 0, 0}, {100, 50.5, 0.75}},
        {MeasRefPnt_BoxFR, {4.5, -0.9, 0}, {100.9, 55.0, 0.75}},
        {MeasRefPnt_BoxRL, {0, 0.9, 0}, {99.1, 50.5, 0.75}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        tMeasEntity *e = bound(TrafficObjects::ObjId(i), c.code);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Kind, MeasKind_Traffic);
        EXPECT_EQ(e->Index, i);
        expectVec(e->RefPnts[c.code].Offset, c.off[0], c.off[1], c.off[2]);
        expectVec(e->RefPnts[c.code].Pnt, c.pnt[0], c.pnt[1], c.pnt[2]);
        expectVec(e->Vel, 0, 10, 0, 1e-12);
        expectVec(e->RefPnts[c.code].RouteDir, 0, 1, 0, 1e-12);
    }
    // Axles by motion kind.
    struct Axle {
        int objectKind, motion, code;
        double x; // offset x, or NAN with the message
        const char *msg;
    } axles[] = {
        {TrfObjKind_Movable, TrfMotion_SemiTrailer, MeasRefPnt_RearAxle, 2.25 - 3.0, nullptr},
        {TrfObjKind_Movable, TrfMotion_SemiTrailer, MeasRefPnt_FrontAxle, NAN,
         "Reference point FrontAxle not available for traffic trailers, pedestrians, balls and "
         "course models"},
        {TrfObjKind_Movable, TrfMotion_Pedestrian, MeasRefPnt_RearAxle, NAN,
         "Reference point RearAxle not available for traffic pedestrians, balls and course models"},
        {TrfObjKind_Static, TrfMotion_4Wheel, MeasRefPnt_FrontAxle, NAN,
         "Reference point FrontAxle not available for stationary traffic objects"},
        {TrfObjKind_StatWithName, TrfMotion_4Wheel, MeasRefPnt_RearAxle, NAN,
         "Reference point RearAxle not available for stationary traffic objects"},
    };
    objs_.Priv(i).SemiTrailerAxleDist = 3.0;
    for (const Axle &a : axles) {
        SCOPED_TRACE(a.x);
        objs_.Pub(i).ObjectKind = a.objectKind;
        objs_.Pub(i).MotionKind = a.motion;
        tMeasRefPnt rp[MeasRefPnt_n] = {};
        LogCatch::start();
        const int rv = Measures_Entity_CalcRefPnts(a.code, MeasKind_Traffic, i, rp, "Test");
        if (a.msg == nullptr) {
            EXPECT_EQ(rv, 0);
            EXPECT_NEAR(rp[a.code].Offset[0], a.x, Tol);
        } else {
            EXPECT_EQ(rv, -1);
            EXPECT_TRUE(LogCatch::logged(a.msg));
            EXPECT_TRUE(LogCatch::logged(
                "Test: Could not retrieve the specified reference point for the entity"));
        }
    }
}

TEST_F(MeasuresEntity, TrailerReferencePointsAndItsMissingPoI)
{
    Vehicle_nTrailer = 1;
    tVehicleTr &tr = VehicleTr[0];
    const float skin[6] = {-7.0f, 1.25f, 0.5f, 0.0f, -1.25f, 3.5f};
    std::memcpy(tr.OuterSkin, skin, sizeof skin);
    tr.Fr1 = {};
    for (int k = 0; k < 3; k++) tr.Fr1.Tr2Fr0[k][k] = 1;
    tr.Fr1.t_0[0] = -2;
    tr.CoM[0] = -4, tr.CoM[2] = 1;
    tr.FrontDist = 2.5, tr.RearDist = 1.5;
    tr.v_0[0] = 3;
    tr.RouteDir[0] = 1;
    // zm = 2; the entity frame at Fr1 (-7, 0, 2), Fr0 (-9, 0, 2).
    tMeasEntity *e = bound(ObjId_TrailerBase, MeasRefPnt_RearAxle);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, MeasKind_Trailer);
    expectVec(e->Envelope.Pos, -9, 0, 2);
    expectVec(e->RefPnts[MeasRefPnt_RearAxle].Pnt, -7.5, 0, 0); // CoM.x - 1.5 in Fr1
    expectVec(e->Vel, 3, 0, 0);
    e = bound(ObjId_TrailerBase, MeasRefPnt_FrontAxle);
    expectVec(e->RefPnts[MeasRefPnt_FrontAxle].Pnt, -3.5, 0, 0);
    e = bound(ObjId_TrailerBase, MeasRefPnt_CoM);
    expectVec(e->RefPnts[MeasRefPnt_CoM].Pnt, -6, 0, 1);

    LogCatch::start();
    bound(ObjId_TrailerBase, MeasRefPnt_PoI, -1);
    EXPECT_TRUE(LogCatch::logged("Reference point PoI not available for the ego trailer"));
    EXPECT_TRUE(
        LogCatch::logged("Test: Could not retrieve the specified reference point for the entity"));

    // Without a trailer in the test run the id binds but names nothing to measure.
    Vehicle_nTrailer = 0;
    bound(ObjId_TrailerBase, MeasRefPnt_CoM, -1);
}

// ---- validity ----

TEST_F(MeasuresEntity, ValidityOfTrafficObjectsAndTheEgoRoute)
{
    const double p[3] = {0, 0, 0.75};
    const int i = objs_.Add("car0", p, 0, 0);
    tMeasEntity *e = bound(TrafficObjects::ObjId(i), MeasRefPnt_CoM);
    objs_.Pub(i).State = 4; // leaving
    EXPECT_EQ(entity_Calc(e, "Test"), -1);
    objs_.Pub(i).State = 0;
    EXPECT_EQ(entity_Calc(e, "Test"), -1);
    objs_.Pub(i).State = 1;
    EXPECT_EQ(entity_Calc(e, "Test"), 0);
    objs_.Priv(i).Routing.RouteState = 3;
    EXPECT_EQ(entity_Calc(e, "Test"), -1);
    objs_.Priv(i).Routing.RouteState = 0;
    const double hidden[3] = {0, 0, -200}; // hidden: every point at z -200
    objs_.SetPose(i, hidden, 0, 0);
    EXPECT_EQ(entity_Calc(e, "Test"), -1);
    const double back[3] = {0, 0, -199};
    objs_.SetPose(i, back, 0, 0);
    EXPECT_EQ(entity_Calc(e, "Test"), 0);

    // The ego vehicle without route object is valid only with dynamic paths.
    tMeasEntity *ego = bound(ObjId_VehicleBase, MeasRefPnt_Origin);
    traffic.Ego.nDynPath = 0;
    EXPECT_EQ(entity_Calc(ego, "Test"), -1);
    traffic.Ego.nDynPath = 1;
    EXPECT_EQ(entity_Calc(ego, "Test"), 0);
    EXPECT_EQ(ego->RouteObjId, -1);
    EXPECT_EQ(ego->RouteState, 2);

    // An id of no entity stays unbound and invalid.
    tMeasEntity *none = entity_New("Test");
    entities_.push_back(none);
    EXPECT_EQ(entity_Retarget(none, ObjId_TrafficBase + 5, MeasRefPnt_CoM), -1);
    EXPECT_LT(none->Index, 0);
    EXPECT_EQ(entity_Calc(none, "Test"), -1);
}

TEST_F(MeasuresEntity, EgoOnItsRouteTakesTheDynamicPathsAhead)
{
    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    const int route = road.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    tRU_Route2DynPath *h = RU_Route2DynPath_Create(route, 10);
    ASSERT_NE(h, nullptr);

    // The traffic module has no paths of this cycle yet: the ego route is evaluated ahead.
    traffic.Ego.nDynPath = 0;
    traffic.Ego.Route2DynPath = h;
    DrivMan.Route.ObjId = route;
    Vehicle.sRoad = 10;
    Vehicle.v = 5;
    tMeasEntity *e = bound(ObjId_VehicleBase, MeasRefPnt_CoM);
    const int path = RU_RouteInfo_Get_PathObjIdByIndex(RU_RouteInfoByObjID(route), 0);
    EXPECT_EQ(e->RouteState, 0);
    EXPECT_EQ(e->RouteObjId, route);
    ASSERT_EQ(e->nDynPath, 1);
    EXPECT_EQ(e->DynPathObjId[0], path);
    EXPECT_EQ(e->RoadPath, RoadGetRoadPathByObjId(road.road, path));

    // Without a handle there is nothing to drive on.
    traffic.Ego.Route2DynPath = nullptr;
    EXPECT_EQ(entity_Calc(e, "Test"), -1);
    RU_Route2DynPath_Delete(h);
    RU_DeleteRouteList();
}

// ---- motion of a point ----

TEST_F(MeasuresEntity, PointVelocityAndAccelerationOnTheTurningBody)
{
    // Front axle at (10, 23.2, 0.3), Fr1 origin (10, 20, 0.3): r = (0, 3.2, 0).
    // omega x r = (0.5 z) x (0, 3.2, 0) = (-1.6, 0, 0); omegaDot x r = (-0.64, 0, 0);
    // omega x (omega x r) = (0, -0.8, 0).
    tMeasEntity *e = bound(ObjId_VehicleBase, MeasRefPnt_FrontAxle);
    double v[3];
    ASSERT_EQ(entity_CalcSpeedInRefPointFr0(v, e, "Test"), 0);
    expectVec(v, -1.6, 10, 0);

    double omega[3], omegaDot[3], origin[3], vOrigin[3], aOrigin[3], a[3];
    ASSERT_EQ(entity_GetOmega(e, omega, omegaDot, origin, vOrigin, aOrigin), 0);
    p_Measures_CalcAccInRefPoint(a, e->RefPnts[MeasRefPnt_FrontAxle].Pnt, origin, aOrigin, omega,
                                 omegaDot);
    expectVec(a, 1 - 0.64, -0.8, 0);

    // A general case: omega (1, 2, 3), r (4, 5, 6): omega x r = (-3, 6, -3).
    const double o0[3] = {1, 1, 1}, p[3] = {5, 6, 7}, w[3] = {1, 2, 3}, v0[3] = {0.5, 0, 0};
    p_Measures_CalcSpeedInRefPoint(v, p, o0, v0, w);
    expectVec(v, -2.5, 6, -3);

    const double p0[3] = {0, 0, 0};
    const int i = objs_.Add("car0", p0, 0, 5);
    objs_.Pub(i).omega_0[2] = 0.1;
    tMeasEntity *t = bound(TrafficObjects::ObjId(i), MeasRefPnt_BoxFL); // (4.5, 0.9, 0)
    ASSERT_EQ(entity_CalcSpeedInRefPointFr0(v, t, "Test"), 0);
    expectVec(v, 5 - 0.09, 0.45, 0);

    LogCatch::start();
    t->Kind = MeasKind_Other;
    EXPECT_EQ(entity_CalcSpeedInRefPointFr0(v, t, "Test"), -1);
    EXPECT_TRUE(LogCatch::logged("Test: Invalid trigger entity"));
    t->Kind = MeasKind_Traffic;
    // FreeSpace has no record of its own: no point to take the velocity of.
    LogCatch::start();
    t->RefPnt = MeasRefPnt_FreeSpace;
    EXPECT_EQ(entity_CalcSpeedInRefPointFr0(v, t, "Test"), -1);
    EXPECT_TRUE(LogCatch::logged("Test: Invalid trigger entity"));
}

TEST_F(MeasuresEntity, EulerAnglesOfARotation)
{
    const double angles[][3] = {{0.1, -0.2, 2.5}, {-0.3, 0.4, -1.0}, {0, 0, Pi / 2}};
    for (const auto &a : angles) {
        double R[9], h, p, r;
        Position_RotMatZYX(a[0], a[1], a[2], R);
        Measures_EulerZYX(R, &h, &p, &r);
        EXPECT_NEAR(r, a[0], 1e-12);
        EXPECT_NEAR(p, a[1], 1e-12);
        EXPECT_NEAR(h, a[2], 1e-12);
    }
}

// ---- positions ----

TEST_F(MeasuresEntity, PositionsInTheWorldRelativeToTheEgoAndOnALink)
{
    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;

    tPdMeasure *pd = pdMeasure_New(1, "DistToPos");
    ASSERT_NE(pd, nullptr);
    ASSERT_EQ(pdMeasure_Reset(pd, 1, "DistToPos"), 0);
    tMeasEntity *pos = pd->Pos;
    const double *pnt = pos->RefPnts[MeasRefPnt_Pos].Pnt;

    struct Case {
        tMeasPosCfg cfg;
        double x, y, z;
    } cases[] = {
        {{MeasPos_WP, -1, 4, {1, 2, 3}, 0, 0}, 1, 2, 3},
        {{MeasPos_RP, link, 4, {30, -1, 0}, 0, 0}, 30, -1, 0},
        // Fr1 origin (10, 20, 0.3) plus (1, 2, 0) along Fr0, or along the ego's axes (turned
        // a quarter about z: (1, 2) becomes (-2, 1)).
        {{MeasPos_RWP, ObjId_VehicleBase, 4, {1, 2, 0}, 0, 0}, 11, 22, 0.3},
        {{MeasPos_ROP, ObjId_VehicleBase, 4, {1, 2, 0}, 0, 0}, 8, 21, 0.3},
        // from the centre of mass (10, 22, 0.9)
        {{MeasPos_ROP, ObjId_VehicleBase, MeasRefPnt_CoM, {1, 2, 0.5}, 0, 0}, 8, 23, 1.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cfg.PosKind);
        position_Reset(pos, &c.cfg);
        ASSERT_EQ(position_Calc(pos, "DistToPos"), 0);
        expectVec(pnt, c.x, c.y, c.z, 1e-6);
        EXPECT_EQ(pos->RefPnt, MeasRefPnt_Pos);
        if (c.cfg.PosKind == MeasPos_ROP) { // velocity and route taken from the ego vehicle
            expectVec(pos->Vel, -0.75, 10, 0);
            expectVec(pos->RefPnts[3].RouteDir, 0, 1, 0);
            EXPECT_EQ(pos->nDynPath, 2);
        } else if (c.cfg.PosKind != MeasPos_RWP) {
            expectVec(pos->Vel, 0, 0, 0);
            EXPECT_EQ(pos->RouteObjId, -1);
            EXPECT_EQ(pos->nDynPath, 0);
        }
    }
    // On the road: the ego vehicle in the right lane (t -1.75) heading along the link; 20 m
    // ahead and 0.5 m to the left on its link, and in its own lane.
    tFrameMotion &f = Vehicle.Fr1;
    std::memset(f.Tr2Fr0, 0, sizeof f.Tr2Fr0);
    for (int k = 0; k < 3; k++) f.Tr2Fr0[k][k] = 1;
    f.t_0[0] = 10, f.t_0[1] = -1.75, f.t_0[2] = 0;
    const tMeasPosCfg onRoad[] = {{MeasPos_RRP, ObjId_VehicleBase, 4, {20, 0.5, 0}, 0, 0},
                                  {MeasPos_RLP, ObjId_VehicleBase, 4, {20, 0.5, 0}, 0, 0}};
    for (const tMeasPosCfg &c : onRoad) {
        SCOPED_TRACE(c.PosKind);
        position_Reset(pos, &c);
        ASSERT_EQ(position_Calc(pos, "DistToPos"), 0);
        expectVec(pnt, 30, -1.25, 0, 1e-6);
    }
    // One lane to the left is the oncoming lane (centre t 1.75): dt counts to the left of its
    // own direction, towards -y.
    const tMeasPosCfg leftLane = {MeasPos_RLP, ObjId_VehicleBase, 4, {20, 0.5, 0}, 1, 0};
    position_Reset(pos, &leftLane);
    ASSERT_EQ(position_Calc(pos, "DistToPos"), 0);
    expectVec(pnt, 30, 1.25, 0, 1e-6);
    // A position at z -200 m or below is invalid.
    const tMeasPosCfg low = {MeasPos_RWP, ObjId_VehicleBase, 4, {0, 0, -300}, 0, 0};
    position_Reset(pos, &low);
    EXPECT_EQ(position_Calc(pos, "DistToPos"), -1);
    pdMeasure_Delete(pd);
}

TEST_F(MeasuresEntity, UnknownKindWordFailsOnlyInEvaluation)
{
    tPdMeasure *pd = pdMeasure_New(1, "DistToPos");
    ASSERT_NE(pd, nullptr);
    Args typo = Args().s("WPP").d(1).d(2).d(3);
    tFdIter it = typo.iter();
    tMeasPosCfg cfg;
    ASSERT_EQ(fdIter_getPositionCfg(&cfg, &it), 0);
    position_Reset(pd->Pos, &cfg);
    EXPECT_EQ(pd->Pos->PosKind, MeasPos_None);
    EXPECT_EQ(position_Calc(pd->Pos, "DistToPos"), -1);
    EXPECT_TRUE(LogCatch::logged("DistToPos: Invalid Position Type"));
    pdMeasure_Delete(pd);
}

TEST_F(MeasuresEntity, NewNumbersKeepTheBindingAnotherEntityRetargets)
{
    const double p[3] = {0, 0, 0.75};
    objs_.Add("car0", p, 0, 0);
    tPdMeasure *pd = pdMeasure_New(1, "DistToPos");
    ASSERT_NE(pd, nullptr);
    tMeasEntity *pos = pd->Pos;
    tMeasPosCfg cfg = {MeasPos_ROP, ObjId_VehicleBase, MeasRefPnt_CoM, {1, 2, 3}, 0, 0};
    position_Reset(pos, &cfg);
    tMeasEntity *ref = pos->RefEntity;
    EXPECT_EQ(ref->ObjId, ObjId_VehicleBase);
    EXPECT_EQ(ref->RefPnt, MeasRefPnt_CoM);
    ref->InStandStill = 1;
    ref->StandStillTime = 3;
    ref->StandStillSince = 7;
    ref->AtEndOfRoad = 1;
    ref->EndOfRoadTime = 2;

    cfg.Val[0] = 5;
    position_Reset(pos, &cfg);
    EXPECT_EQ(pos->PosVal[0], 5);
    EXPECT_EQ(ref->StandStillTime, 3); // the same entity: timers go on
    EXPECT_EQ(ref->InStandStill, 1);
    EXPECT_EQ(ref->EndOfRoadTime, 2);

    cfg.PosId = ObjId_TrafficBase;
    position_Reset(pos, &cfg);
    EXPECT_EQ(ref->ObjId, ObjId_TrafficBase);
    EXPECT_EQ(ref->Kind, MeasKind_Traffic);
    EXPECT_EQ(ref->StandStillTime, 0);
    EXPECT_EQ(ref->StandStillSince, 0);
    EXPECT_EQ(ref->InStandStill, 0);
    EXPECT_EQ(ref->AtEndOfRoad, 0); // the end-of-road timer watched the other object too
    EXPECT_EQ(ref->EndOfRoadTime, 0);

    // A world point leaves the entity alone; a call without a position keeps the last one.
    ref->StandStillTime = 4;
    const tMeasPosCfg wp = {MeasPos_WP, -1, 4, {1, 2, 3}, 0, 0};
    position_Reset(pos, &wp);
    const tMeasPosCfg none = {MeasPos_None, -1, 4, {9, 9, 9}, 0, 0};
    position_Reset(pos, &none);
    EXPECT_EQ(pos->PosKind, MeasPos_WP);
    EXPECT_EQ(pos->PosVal[0], 1);
    EXPECT_EQ(ref->StandStillTime, 4);
    EXPECT_EQ(ref->ObjId, ObjId_TrafficBase);
    pdMeasure_Delete(pd);
}

// ---- private data ----

TEST_F(MeasuresEntity, PrivateDataLifeCycle)
{
    tTestRoad road;
    ASSERT_GE(road.straight(0, 0, 0, 0, 100, {3.5}, {3.5}), 0);
    ASSERT_EQ(road.finish(), 0);

    tPdMeasure *pd = pdMeasure_New(0, "DistToObj");
    ASSERT_NE(pd, nullptr);
    EXPECT_NE(pd->Trig, nullptr);
    EXPECT_NE(pd->Ref, nullptr);
    EXPECT_EQ(pd->Pos, nullptr);
    EXPECT_NE(Measures_PathList, nullptr);
    EXPECT_EQ(pd->Trig->ObjId, -1);
    EXPECT_NE(pd->Trig->RefPntPathList, nullptr);
    EXPECT_EQ(pd->Trig->Envelope.nAreas, 6);
    EXPECT_NE(pd->Trig->Envelope.GlobalAreas, nullptr);

    // Without a road no handle can be made.
    EXPECT_EQ(pdMeasure_Reset(pd, 0, "DistToObj"), -1);
    EXPECT_TRUE(LogCatch::logged("DistToObj: Failed to create road eval handle"));
    Env.Road = road.road;
    ASSERT_EQ(pdMeasure_Reset(pd, 0, "DistToObj"), 0);
    for (int k = 0; k < MeasRefPnt_n; k++) {
        EXPECT_NE(pd->Trig->RefPnts[k].RoadEval, nullptr);
        EXPECT_NE(pd->Ref->RefPnts[k].RoadEval, nullptr);
    }
    pdMeasure_Delete(pd);
    EXPECT_EQ(Measures_PathList, nullptr);

    LogCatch::start();
    EXPECT_EQ(pdMeasure_Reset(nullptr, 0, "DistToObj"), -1);
    EXPECT_TRUE(LogCatch::logged("DistToObj: Failed to create road eval handle"));
    pdMeasure_Delete(nullptr);

    tPdMeasure *withPos = pdMeasure_New(1, "ReachPos");
    ASSERT_NE(withPos, nullptr);
    EXPECT_EQ(withPos->Ref, nullptr);
    ASSERT_NE(withPos->Pos, nullptr);
    EXPECT_EQ(withPos->Pos->PosKind, MeasPos_None);
    EXPECT_EQ(withPos->Pos->ObjId, -1);
    EXPECT_NE(withPos->Pos->RefEntity, nullptr);
    ASSERT_EQ(pdMeasure_Reset(withPos, 1, "ReachPos"), 0);
    EXPECT_NE(withPos->Pos->RefEntity->RefPnts[4].RoadEval, nullptr);
    EXPECT_EQ(withPos->Pos->UseRefEntityPathDir, 0);
    pdMeasure_Delete(withPos);
}

} // namespace
