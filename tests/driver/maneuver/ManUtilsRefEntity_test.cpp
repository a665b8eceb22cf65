// Reference entities: names, the speed targets relative to a traffic object or the trailer (once,
// and every cycle under an acceleration limit), the lane and the lateral offset counted from a
// reference on a straight link with two 3.5 m lanes a side (lane centres at t = +-1.75 and
// +-5.25) and on a junction, the reference data of relative positions, and the ego steps that
// follow a reference: VelTransition and LaneChange, run with the driver model.
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/ManUtils.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "road/eval/RoadEval.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double Pi = 3.14159265358979323846;

std::vector<std::string> Msgs;
int msg(const char *fmt, ...)
{
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    Msgs.emplace_back(b);
    return 0;
}

class RefEntityTest : public LogLinesFixture {
  protected:
    tSimCore savedSim = SimCore;
    tVehicle savedVhcl = Vehicle;
    tEnv savedEnv = Env;
    tDrivMan savedDM = DrivMan;
    int savedTrailer = Vehicle_nTrailer;
    tTestRoad road;
    int link = -1, route = -1;
    tRoadEvalHdl eval = nullptr, egoEval = nullptr;
    TrafficObjects trf;
    tRoadRouteEvalExtRes ego{};

    void SetUp() override
    {
        LogLinesFixture::SetUp();
        Msgs.clear();
        SimCore.State = SCState_Simulate;
        Vehicle_nTrailer = 0;
        link = road.straight(0, 0, 0, 0, 300, {3.5, 3.5}, {3.5, 3.5});
        route = road.route(link, 1); // the right lane, along s
        ASSERT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = route;
        eval = RoadNewRoadEval(road.road, 0, ROAD_EVAL_ALL, "ref");
        egoEval = RoadNewRoadEval(road.road, 0, ROAD_EVAL_ALL, "ego");
        ASSERT_EQ(RoadEvalSetRouteByObjId(egoEval, route, 0), 0);
        // the ego at x 20 in the middle of its lane
        const tRoadRouteEvalIn in{0, 0, 20, -1.75, 0};
        ASSERT_EQ(RoadRouteEvalExt(egoEval, nullptr, 1, &in, &ego), 0);
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(eval);
        RoadDeleteRoadEval(egoEval);
        SimCore = savedSim;
        Vehicle = savedVhcl;
        Env = savedEnv;
        DrivMan = savedDM;
        Vehicle_nTrailer = savedTrailer;
        LogLinesFixture::TearDown();
    }
    int add(const char *name, double x, double y, double yaw, double v)
    {
        const double p[3] = {x, y, 0};
        return trf.Add(name, p, yaw, v, 4.0, 1.8, 1.5);
    }
};

TEST_F(RefEntityTest, NamesResolveToEgoTrailerOrTrafficIndex)
{
    add("Lead", 50, -1.75, 0, 20);
    add("Oncoming", 80, 1.75, Pi, 15);
    struct {
        const char *name;
        int rc, id;
    } cases[] = {{"Ego", 0, -1},      {"Lead", 0, 0},     {"Oncoming", 0, 1},
                 {"Trailer", -1, 99}, {"Nobody", -1, 99}, {nullptr, -1, 99}};
    for (const auto &c : cases) {
        int id = 99;
        EXPECT_EQ(ManUtils_GetReferenceEntityIdByName(c.name, "T", &id, 1), c.rc) << c.name;
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "NULL");
    }
    EXPECT_EQ(count("E1: T: Invalid reference entity"), 3);
    Vehicle_nTrailer = 1;
    int id = 0;
    EXPECT_EQ(ManUtils_GetReferenceEntityIdByName("Trailer", "T", &id, 0), 0);
    EXPECT_EQ(id, -2);
}

TEST_F(RefEntityTest, SpeedTargetIsReferenceSpeedTimesFactorOrPlusDelta)
{
    const int lead = add("Lead", 50, -1.75, 0, 20);
    Vehicle.PoI.vx_1 = 12;
    struct {
        int id, factor;
        double value, v;
    } cases[] = {{lead, 1, 0.8, 16}, {lead, 0, -2, 18}, {-1, 1, 1.5, 18}, {-1, 0, 3, 15}};
    for (const auto &c : cases) {
        double v = -1;
        EXPECT_EQ(ManUtils_GetRelativeTargetSpeed(c.id, c.factor, c.value, "T", &v, msg), 0);
        EXPECT_DOUBLE_EQ(v, c.v) << c.id << " " << c.factor;
    }
    // an object that left the road is no reference: the speed stays as it was
    trf.Pub(lead).State = 0;
    double v = 7;
    EXPECT_EQ(ManUtils_GetRelativeTargetSpeed(lead, 1, 0.8, "T", &v, msg), -1);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0], "T: Invalid invisible reference entity for relative target\n");
}

// The trailer's speeds are those along its own axis, turned by its yaw and pitch.
TEST_F(RefEntityTest, TrailerIsReadFromItsBodyFrame)
{
    Vehicle_nTrailer = 1;
    tFrameMotion &f = VehicleTr[0].Fr1;
    const tFrameMotion saved = f;
    const double yaw = 0.5, pitch = 0.1;
    double R[9];
    Position_RotMatZYX(0, pitch, yaw, R);
    const double ex[3] = {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch),
                          -std::sin(pitch)};
    for (int k = 0; k < 3; k++) {
        f.t_0[k] = 1.0 + k;
        f.v_0[k] = 10 * ex[k] + (k == 2 ? 0.5 * std::cos(pitch) : 0); // plus a part across the axis
        f.a_0[k] = -2 * ex[k];
        for (int j = 0; j < 3; j++) f.Tr2Fr0[k][j] = R[3 * k + j];
    }
    f.v_0[0] += 0.5 * std::sin(pitch) * std::cos(yaw);
    f.v_0[1] += 0.5 * std::sin(pitch) * std::sin(yaw);
    f.r_zyx[0] = 0, f.r_zyx[1] = pitch, f.r_zyx[2] = yaw;
    double v = 0;
    ASSERT_EQ(ManUtils_GetRelativeTargetSpeed(-2, 1, 0.5, "T", &v, msg), 0);
    EXPECT_NEAR(v, 5, 1e-12);
    tManRelContTargetSpeed *h =
        ManUtils_RelativeContTargetSpeed_New("Trailer", 0, 1, 5, "T", msg, 1);
    ASSERT_NE(h, nullptr);
    double vT = 0, aT = 0;
    ASSERT_EQ(ManUtils_RelativeContTargetSpeed_Calc(h, 0.1, 10.5, &vT, &aT), 0);
    EXPECT_NEAR(aT, (11 - 10.5) / 0.1 - 2, 1e-9); // wanted 10 + 1, the trailer slows at 2 m/s^2
    ManUtils_RelativeContTargetSpeed_Delete(h);
    tPositionDesc p{};
    p.Kind = PosKind_RelativeRoute;
    ASSERT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Trailer", "T", 1, -1, nullptr), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(p.Pos[k], 1.0 + k);
        EXPECT_EQ(p.Offset[k], 0);
    }
    EXPECT_NEAR(p.RefRot[0], 0, 1e-12);
    EXPECT_NEAR(p.RefRot[1], pitch, 1e-12);
    EXPECT_NEAR(p.RefRot[2], yaw, 1e-12);
    EXPECT_EQ(p.TargetObjId, route);
    f = saved;
}

TEST_F(RefEntityTest, ContinuousTargetStepsWithinTheAccelerationLimit)
{
    add("Lead", 50, -1.75, 0, 20);
    const std::string longName(80, 'x');
    tManRelContTargetSpeed *h =
        ManUtils_RelativeContTargetSpeed_New("Lead", 0, 0, 2, longName.c_str(), msg, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(h->Name), longName.substr(0, 63));
    double v = -1, a = -1;
    // no time passes: the target stays, no acceleration
    EXPECT_EQ(ManUtils_RelativeContTargetSpeed_Calc(h, 0, 10, &v, &a), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(a, 0);
    // 10 m/s short of the reference: 2 m/s^2 at most, 2 dt a cycle
    const double dt = 0.01;
    double vCur = 10;
    TestAllocs = 0;
    TestCountAllocs = true; // every cycle, nothing allocated
    for (int i = 1; i <= 5; i++) {
        ASSERT_EQ(ManUtils_RelativeContTargetSpeed_Calc(h, dt, vCur, &v, &a), 0);
        EXPECT_DOUBLE_EQ(a, 2);
        EXPECT_NEAR(v, 10 + 2 * dt * i, 1e-12);
        vCur = v;
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    // within reach: the gap closed in one step plus the reference's own acceleration
    trf.Pub(0).LongAcc = 0.5;
    ASSERT_EQ(ManUtils_RelativeContTargetSpeed_Calc(h, dt, 19.995, &v, &a), 0);
    EXPECT_NEAR(a, 0.5 + 0.5, 1e-9);
    EXPECT_NEAR(v, 19.995 + 0.01, 1e-12);
    ManUtils_RelativeContTargetSpeed_Delete(h);
    ManUtils_RelativeContTargetSpeed_Delete(nullptr);

    EXPECT_EQ(ManUtils_RelativeContTargetSpeed_New("Nobody", 0, 0, 2, "T", msg, 1), nullptr);
    EXPECT_EQ(ManUtils_RelativeContTargetSpeed_New(nullptr, 0, 0, 2, "T", msg, 1), nullptr);
    EXPECT_EQ(count("E1: T: Invalid reference entity"), 2);
}

TEST_F(RefEntityTest, LaneInfosOfReferenceAlongAndAgainstTheLink)
{
    add("East", 50, -1.75 + 0.3, 0, 20); // right of s, 0.3 m left of its lane centre
    add("West", 80, 1.75 + 0.2, Pi, 15); // left of s, 0.2 m right of its lane centre (north)
    struct {
        int id, dir, side, iAct;
        double t, tIn;
    } cases[] = {{0, 1, 1, 0, -1.45, 0.3}, {1, -1, 1, 0, -1.95, -0.2}};
    for (const auto &c : cases) {
        int dir = 0, roadDir = 0;
        tRoadLaneList lanes{};
        double tIn = 0, t = 0;
        ASSERT_EQ(
            manUtils_GetRefEntLaneInfos(c.id, "T", eval, &dir, &roadDir, &lanes, &tIn, &t, msg), 0);
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(roadDir, c.dir);
        EXPECT_EQ(lanes.ActIsRight, c.side);
        EXPECT_EQ(lanes.iAct, c.iAct);
        EXPECT_NEAR(t, c.t, 1e-9);
        EXPECT_NEAR(tIn, c.tIn, 1e-9);
    }
    // off the road
    trf.SetPose(0, std::array<double, 3>{50, 40, 0}.data(), 0, 20);
    int dir = 0, roadDir = 0;
    tRoadLaneList lanes{};
    double tIn = 0, t = 0;
    EXPECT_EQ(manUtils_GetRefEntLaneInfos(0, "T", eval, &dir, &roadDir, &lanes, &tIn, &t, msg), -1);
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0],
              "T: Invalid position of reference entity outside of road for relative lane target\n");
}

// On a junction the lanes come from the reference's route: its element's direction is the raw
// flag, and a reference heading against the element turns the adjusted flag over.
TEST(RefEntityJunction, LanesFromTheRouteOnTheJunction)
{
    tTestRoad road;
    const int route = road.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(road.finish(), 0);
    const tSimCore savedSim = SimCore;
    const tEnv savedEnv = Env;
    SimCore.State = SCState_Simulate;
    Env.Road = road.road;
    tRoadEvalHdl eval = RoadNewRoadEval(road.road, 0, ROAD_EVAL_ALL, "ref");
    TrafficObjects trf;
    const double p[3] = {0, -1.75, tTestRoad::plane(0, -1.75)};
    trf.Add("Cross", p, 0, 10);
    trf.Pub(0).RouteObjId = route;
    trf.Pub(0).sRoad = 60;
    trf.Priv(0).Routing.RouteObjId = route;
    for (double yaw : {0.0, Pi}) {
        trf.SetPose(0, p, yaw, 10);
        int dir = 0, roadDir = 0;
        tRoadLaneList lanes{};
        double tIn = 9, t = 9;
        Msgs.clear();
        ASSERT_EQ(manUtils_GetRefEntLaneInfos(0, "T", eval, &dir, &roadDir, &lanes, &tIn, &t, msg),
                  0)
            << (Msgs.empty() ? "" : Msgs[0]);
        EXPECT_EQ(std::abs(roadDir), 1);
        EXPECT_EQ(dir, yaw == 0 ? roadDir : -roadDir);
        EXPECT_GE(lanes.iAct, 0);
        EXPECT_NEAR(tIn, 0, 1e-6); // in the middle of the route's lane
    }
    RoadDeleteRoadEval(eval);
    SimCore = savedSim;
    Env = savedEnv;
}

TEST_F(RefEntityTest, RelativeLaneCountsFromTheReferenceLane)
{
    struct {
        double y, yaw;
        int delta, side, index;
    } cases[] = {
        {1.85, 0, +1, 0, 1},   // innermost lane of side 0, along: one to the left
        {1.75, 0, -1, 1, 0},   // across the middle to the right
        {-1.75, 0, -3, 1, 3},  // two beyond the outer lane: not clamped
        {-1.75, Pi, +1, 1, 1}, // westbound right of s: its left is the ego's right
        {-1.75, Pi, -1, 0, 0}, // its right is the ego's left
    };
    add("Ref", 60, 0, 0, 10);
    for (const auto &c : cases) {
        trf.SetPose(0, std::array<double, 3>{60, c.y, 0}.data(), c.yaw, 10);
        int side = -1, index = -1;
        ASSERT_EQ(ManUtils_GetRelativeTargetLane(0, c.delta, "T", eval, &ego, &side, &index, msg),
                  0);
        EXPECT_EQ(side, c.side) << c.y << " " << c.yaw << " " << c.delta;
        EXPECT_EQ(index, c.index) << c.y << " " << c.yaw << " " << c.delta;
    }
}

TEST_F(RefEntityTest, RelativeLaneOffsetBesideTheReference)
{
    const double tEgo = ego.tPathOff; // the ego's driving path: the right lane's centre
    ASSERT_NEAR(tEgo, -1.75, 1e-9);
    add("Ref", 60, 0, 0, 10);
    struct {
        double y, yaw, offset, result;
        int egoLeft; // lanes of the ego's first list (2: the layouts match)
    } cases[] = {
        {2.05, 0, 0, 2.05 + 1.75, 2},    // lane centre 1.75 + 0.3 in the lane + 1.75
        {2.05, 0, 0.5, 2.55 + 1.75, 2},  // 0.5 m to its left
        {2.05, Pi, 0, 2.05 + 1.75, 2},   // oncoming: the other side of the ego's list, negated
        {2.05, Pi, 0.5, 1.55 + 1.75, 2}, // its left is south
        {2.05, 0, 0.5, 2.55 + 1.75, 3},  // layouts differ: from its t directly
        {2.05, Pi, 0.5, 1.55 + 1.75, 3},
    };
    for (const auto &c : cases) {
        trf.SetPose(0, std::array<double, 3>{60, c.y, 0}.data(), c.yaw, 10);
        tRoadRouteEvalExtRes e = ego;
        e.Lanes.nLeft = c.egoLeft;
        double r = 0;
        ASSERT_EQ(ManUtils_GetRelativeTargetLaneOffset(0, c.offset, "T", eval, &e, tEgo, &r, msg),
                  0);
        EXPECT_NEAR(r, c.result, 1e-9) << c.yaw << " " << c.offset << " " << c.egoLeft;
    }
    double r = 0;
    EXPECT_EQ(ManUtils_GetRelativeTargetLaneOffset(0, 0, "T", eval, nullptr, tEgo, &r, msg), -1);
}

TEST_F(RefEntityTest, RoutingOfTheReferenceIsChecked)
{
    add("Ref", 60, -1.75, 0, 10);
    double v[3], a[3];
    trf.Pub(0).a_0[0] = 0.7;
    ASSERT_EQ(manUtils_GetCurAccVelRefEntity(0, v, a, "T", msg), 0);
    EXPECT_DOUBLE_EQ(v[0], 10);
    EXPECT_DOUBLE_EQ(a[0], 0.7);
    Vehicle.PoI.v[1] = 3;
    Vehicle.PoI.a[2] = -1;
    ASSERT_EQ(manUtils_GetCurAccVelRefEntity(-1, v, a, "T", msg), 0);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(a[2], -1);
    trf.Priv(0).Routing.Kind = TrfRouting_CustomPath;
    EXPECT_EQ(manUtils_RefEntityCheckVisibilityRouting(0, "T", msg), -1);
    trf.Priv(0).Routing.Kind = TrfRouting_RoutePathway;
    EXPECT_EQ(manUtils_GetCurAccVelRefEntity(0, v, a, "T", msg), -1);
    trf.Priv(0).Routing.Kind = TrfRouting_Route;
    EXPECT_EQ(manUtils_RefEntityCheckVisibilityRouting(0, "T", msg), 0);
    EXPECT_EQ(manUtils_RefEntityCheckVisibilityRouting(5, "T", msg), -1);
    const std::vector<std::string> want = {
        "T reference entity for relative target has a custom path as routing\n",
        "T reference entity for relative target has a route with pathway as routing\n",
        "T: Invalid invisible reference entity for relative target\n"};
    EXPECT_EQ(Msgs, want);
}

TEST_F(RefEntityTest, ReferenceDataOfRelativePositions)
{
    // the ego: Fr1 turned by roll 0.1, pitch 0.2, yaw 0.3
    double R[9];
    Position_RotMatZYX(0.1, 0.2, 0.3, R);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) Vehicle.Fr1.Tr2Fr0[i][j] = R[3 * i + j];
    const double fr1[3] = {5, 6, 0.3}, poi[3] = {7, 6, 0.5}, com[3] = {1.4, 0, 0.55};
    for (int k = 0; k < 3; k++) {
        Vehicle.Fr1.t_0[k] = fr1[k];
        Vehicle.PoI.t[k] = poi[k];
        Vehicle.Cfg.Body.pos[k] = com[k];
    }
    struct {
        int kind, isEgo;
        const double *pos;
        double offX;
        int target;
    } egoCases[] = {{PosKind_RelativeObject, 1, fr1, 1.4, -1},
                    {PosKind_RelativeRoute, 1, poi, 1.4, route},
                    {PosKind_RelativeRoute, 0, fr1, 0, route}};
    for (const auto &c : egoCases) {
        tPositionDesc p{};
        p.Kind = static_cast<tPositionKind>(c.kind);
        ASSERT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Ego", "T", c.isEgo, -1, nullptr), 0);
        for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(p.Pos[k], c.pos[k]);
        EXPECT_DOUBLE_EQ(p.Offset[0], c.offX);
        EXPECT_NEAR(p.RefRot[0], 0.1, 1e-12);
        EXPECT_NEAR(p.RefRot[1], 0.2, 1e-12);
        EXPECT_NEAR(p.RefRot[2], 0.3, 1e-12);
        EXPECT_EQ(p.TargetObjId, c.target);
    }

    // a traffic object asking relative to itself: its origin plus its own position turned
    add("Self", 10, 2, 0.5, 8);
    trf.Pub(0).RouteObjId = route;
    trf.Pub(0).StartOrient[2] = 0.25;
    const double own[3] = {1, 2, 0};
    tPositionDesc p{};
    p.Kind = PosKind_RelativeLane;
    ASSERT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Self", "T", 0, 0, own), 0);
    EXPECT_NEAR(p.Pos[0], 10 + std::cos(0.5) - 2 * std::sin(0.5), 1e-12);
    EXPECT_NEAR(p.Pos[1], 2 + std::sin(0.5) + 2 * std::cos(0.5), 1e-12);
    EXPECT_EQ(p.Offset[1], 2);
    EXPECT_EQ(p.RefRot[2], 0.5);
    EXPECT_EQ(p.RefRouteObjId, route);
    p = {};
    p.Kind = PosKind_RelativeObject;  // its own position is the offset, not added
    SimCore.State = SCState_StartSim; // before the start: its start orientation
    ASSERT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Self", "T", 0, 0, own), 0);
    EXPECT_EQ(p.Pos[0], 10);
    EXPECT_EQ(p.RefRot[2], 0.25);

    // refusals: logged as errors for the ego's steps, as warnings for others while simulating
    SimCore.State = SCState_Simulate;
    trf.Priv(0).Routing.Kind = TrfRouting_DynPath;
    p = {};
    p.Kind = PosKind_RelativeRoute;
    p.TargetObjId = 77;
    EXPECT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Self", "T", 0, 0, own), -1);
    EXPECT_EQ(p.TargetObjId, 77);
    EXPECT_EQ(p.Pos[0], 0);
    EXPECT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Nobody", "T", 1, -1, nullptr), -1);
    EXPECT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, "Trailer", "T", 0, 0, nullptr), -1);
    SimCore.State = SCState_StartSim;
    EXPECT_EQ(ManeuverUtils_GetReferenceEntityParam(&p, nullptr, "T", 0, 0, nullptr), -1);
    EXPECT_EQ(count("W2: T reference entity for relative route position has dynamic path as "
                    "routing instead of a route"),
              1);
    EXPECT_EQ(count("E2: T invalid reference entity"), 1);
    EXPECT_EQ(count("W2: T invalid reference entity"), 1);
    EXPECT_EQ(count("E1: T invalid reference entity"), 1);
}

// An ego VelTransition step whose target comes from a traffic object ahead at 20 m/s.
class RefStepTest : public DrivManFixture {
  protected:
    TrafficObjects trf;
    void SetUp() override
    {
        DrivManFixture::SetUp();
        const double p[3] = {50, 0, 0};
        trf.Add("Lead", p, 0, 20);
    }
    int read(const char *dyn, const char *ref)
    {
        keys({{"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.nLongSteps", "1"},
              {"DrivMan.Man.0.nLatSteps", "0"},
              {"DrivMan.Man.0.LongStep.0.Dyn", dyn},
              {"DrivMan.Man.0.LongStep.0.Reference", ref}});
        return start();
    }
    const tDMLongStep &step() const { return drivMan.Man[0].Long[0]; }
};

TEST_F(RefStepTest, ReferenceReadOnceOrContinuous)
{
    ASSERT_EQ(read("VelTransition 0.8 rate 2", "Lead factor"), 0) << problems();
    EXPECT_EQ(step().VelTrans.Relative, 1);
    EXPECT_EQ(step().VelTrans.Factor, 1);
    EXPECT_EQ(step().VelTrans.RefId, 0);
    EXPECT_DOUBLE_EQ(step().VelTrans.RelValue, 0.8);
    EXPECT_EQ(step().VelTrans.Cont, nullptr);
    DrivMan_Delete();
    ASSERT_EQ(read("VelTransition -7.2 rate 2", "Lead delta 1"), 0) << problems();
    const tManRelContTargetSpeed *h = step().VelTrans.Cont;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->RefId, 0);
    EXPECT_EQ(h->FactorMode, 0);
    EXPECT_DOUBLE_EQ(h->Value, -2); // -7.2 km/h
    EXPECT_DOUBLE_EQ(h->AccLimit, 2);
    EXPECT_STREQ(h->Name, "Ego vehicle, Man 0, long. Step 0");
    begin();
    cycle(); // the step runs without a driver model: nothing to follow, nothing fails
    EXPECT_EQ(DrivMan_Delete(), 0);
}

TEST_F(RefStepTest, ReferenceTextsRefused)
{
    struct {
        const char *dyn, *ref, *line;
    } cases[] = {
        {"VelTransition -2 cubic", "Lead delta 1",
         "E1: Ego vehicle, Man 0, long. Step 0: continuous relative speed target only available "
         "in combination with transition 'rate'"},
        {"VelTransition 1 rate 1", "Lead",
         "E1: Ego vehicle, Man 0, long. Step 0: invalid number of reference parameters"},
        {"VelTransition 1 rate 1", "Lead ratio",
         "E1: Ego vehicle, Man 0, long. Step 0: unknown value type for relative speed target"},
        {"VelTransition 1 rate 1", "Nobody factor 1",
         "E1: Ego vehicle, Man 0, long. Step 0: Invalid reference entity"},
    };
    for (const auto &c : cases) {
        DrivMan_Delete();
        Lines.clear();
        EXPECT_NE(read(c.dyn, c.ref), 0) << c.ref;
        EXPECT_EQ(count(c.line), 1) << problems();
    }
}

// The ego steps run with the driver model on a straight route of 1 km along x in the right one
// of two lanes a side (route t: the right lane's centre at t = -1.75 of the link), a traffic
// object ahead in the same lane at 20 m/s.
class RefDrivenTest : public DriverRigFixture {
  protected:
    tTestRoad road;
    TrafficObjects trf;
    int route = -1;

    void SetUp() override
    {
        DriverRigFixture::SetUp();
        const int link = road.straight(0, 0, 0, 0, 1000, {3.5, 3.5}, {3.5, 3.5});
        route = road.route(link, 1);
        ASSERT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = route;
        DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75;
        DrivMan.Start.sRoute = 10;
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        Env.StartPos_t = 0;
        Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
        Vehicle.Distance = 0;
        const double p[3] = {60, -1.75, 0};
        trf.Add("Lead", p, 0, 20);
    }
    void TearDown() override
    {
        DrivMan_Delete();
        DriverRigFixture::TearDown();
    }
    // One maneuver of these steps and further keys, started and run for a few cycles.
    void run(const char *longDyn, const char *latDyn,
             std::initializer_list<std::pair<const char *, const char *>> kv, int cycles = 5)
    {
        DrivMan_Delete();
        resetTestRun();
        oneManeuver(longDyn, latDyn);
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.Man.Start.OperatorActive", "0"}});
        keys(kv);
        Lines.clear();
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr) << problems();
        qorDrv(driver.Drv)->Road->State = 3; // planned
        begin();
        // 1: the maneuver list ended (a rate transition already at its target)
        for (int k = 0; k < cycles; k++) ASSERT_GE(cycle(), 0) << k << "\n" << problems();
    }
};

TEST_F(RefDrivenTest, VelTransitionTargetFromTheReferenceAtTheStart)
{
    struct {
        const char *dyn, *ref;
        double v;
    } cases[] = {{"VelTransition 0.8 rate 2", "Lead factor", 16},
                 {"VelTransition -7.2 rate 2", "Lead delta", 18},
                 {"VelTransition -90 rate 2", "Lead delta 0", 0}}; // below zero: held at 0
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ref);
        run(c.dyn, "Driver", {{"DrivMan.Man.0.LongStep.0.Reference", c.ref}});
        EXPECT_DOUBLE_EQ(drivMan.Man[0].Long[0].VelTrans.v, c.v);
        EXPECT_DOUBLE_EQ(drivMan.vTrgt, c.v);
    }
    EXPECT_EQ(count("W2: Ego vehicle, Man 0, long. Step 0: Speed transition does not support "
                    "negative velocities (v=-18.00km/h). Target velocity is set to zero."),
              1);
}

TEST_F(RefDrivenTest, VelTransitionFollowsTheReferenceEveryCycleAtItsRate)
{
    run("VelTransition 0 rate 2", "Driver",
        {{"DrivMan.Man.0.LongStep.0.Reference", "Lead delta 1"}}, 1);
    const double v0 = drivMan.vTrgt;
    // 20 m/s wanted from standing: 2 m/s^2 at most, 2 dt a cycle
    for (int k = 1; k <= 10; k++) {
        ASSERT_EQ(cycle(), 0);
        EXPECT_NEAR(drivMan.vTrgt, v0 + 2 * Dt * k, 1e-12) << k;
        EXPECT_DOUBLE_EQ(drivMan.axTrgt, 2);
    }
    // the reference gone: the step fails
    trf.Pub(0).State = 0;
    EXPECT_NE(cycle(), 0);
    EXPECT_TRUE(has("E2: Ego vehicle, Man 0, long. Step 0: Invalid invisible reference entity for "
                    "relative target"))
        << problems();
}

TEST_F(RefDrivenTest, LaneChangeCountsFromTheReferenceLane)
{
    // the ego's route lies 1.75 m right of the link's line: the left lanes' centres at 1.75 and
    // 5.25 are 3.5 and 7 m left of it
    struct {
        const char *lane;
        double target;
        int ignored;
    } cases[] = {{"LaneChange 1 0 0 linear", 3.5, 0},
                 {"LaneChange 2 0 0.2 linear", 7.2, 0},
                 {"LaneChange 0 0 0 linear", 0, 0},
                 {"LaneChange -2 0 0 linear", 0, 1}, // beyond the right edge: no lane
                 {"LaneChange 3 0 0 linear", 0, 1}}; // beyond the left edge
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lane);
        run("Driver 50", c.lane,
            {{"DrivMan.Man.0.LatStep.0.Reference", "Lead"},
             {"DrivMan.Man.0.LatStep.0.TimeLimit", "2"}});
        EXPECT_NEAR(drivMan.LatOffTrgt, c.target, 1e-9);
        EXPECT_EQ(count("W2: LaneChange in maneuver 0, lat. step 0 ignored (rv=-1)"), c.ignored);
    }
    // an absolute lane with a reference is refused
    DrivMan_Delete();
    resetTestRun();
    oneManeuver("Driver 50", "LaneChange L1 0 0 linear");
    keys({{"DrivMan.Man.0.LatStep.0.Reference", "Lead"}});
    Lines.clear();
    EXPECT_NE(start(), 0);
    EXPECT_TRUE(has("E1: Ego vehicle, Man 0, lat. Step 0: If a reference object is used, the "
                    "specified lane must not be absolute (New lane must be an integer)."))
        << problems();
}

} // namespace
