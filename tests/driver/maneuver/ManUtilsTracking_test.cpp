// Tracking of a reference entity: closed loops of a traffic object that keeps its distance
// behind the ego vehicle and its lateral offset beside it, one cycle of each law against values
// by hand (object frame, envelopes, road frame), the refusals of the step keys, and the ego
// vehicle's Tracking steps read and run by the maneuver layer, with and without the driver. The ego vehicle is a box filled in by hand: Fr1 at (100, 0, 0) heading
// along x, outer skin x -1 .. 3.5, point of interest 2 m ahead of Fr1, driving at 20 m/s.
#include "core/num/Vec3.h"
#include "driver/maneuver/ManUtils.h"

#include "core/num/ObjectId.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/Measures_Internal.h"
#include "driver/qordrv/qordriver.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr double EgoPoIx = 2; // point of interest ahead of Fr1 [m]
constexpr double EgoSpeed = 20;

// The ego vehicle as the measures read it: Fr1 at x heading along x at the speed.
void placeEgo(double x, double y, double speed)
{
    tFrameMotion &f = Vehicle.Fr1;
    std::memset(f.Tr2Fr0, 0, sizeof f.Tr2Fr0);
    for (int i = 0; i < 3; i++) f.Tr2Fr0[i][i] = 1;
    f.t_0[0] = x, f.t_0[1] = y, f.t_0[2] = 0;
    f.v_0[0] = speed, f.v_0[1] = f.v_0[2] = 0;
    const double skin[6] = {-1, 0.9, 0, 3.5, -0.9, 1.5};
    std::memcpy(Vehicle.Cfg.OuterSkin, skin, sizeof skin);
    Vehicle.Cfg.PoI[0] = EgoPoIx, Vehicle.Cfg.PoI[1] = 0, Vehicle.Cfg.PoI[2] = 0.5;
    Vehicle.PoI.t[0] = x + EgoPoIx, Vehicle.PoI.t[1] = y, Vehicle.PoI.t[2] = 0.5;
    Vehicle.PoI.v[0] = speed, Vehicle.PoI.v[1] = Vehicle.PoI.v[2] = 0;
    for (double &a : Vehicle.PoI.a) a = 0;
    Vehicle.PoI.vx_1 = Vehicle.v = speed;
    Vehicle.PoI.vy_1 = Vehicle.PoI.ax_1 = 0;
}

class TrackingTest : public LogLinesFixture {
  protected:
    tInfo *Inf = nullptr;
    TrafficObjects Trf;
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // the acting object's heading along x
    tManTracking *Track = nullptr;

    void SetUp() override
    {
        LogLinesFixture::SetUp();
        SavedVehicle = Vehicle;
        SavedTraffic = traffic;
        SavedDrivMan = DrivMan;
        std::memcpy(SavedOffsets, ObjId_Offset, sizeof SavedOffsets);
        ObjId_Offset[ObjIdType_Vehicle] = ObjId_VehicleBase;
        ObjId_Offset[ObjIdType_Trailer] = ObjId_TrailerBase;
        ObjId_Offset[ObjIdType_Traffic] = ObjId_TrafficBase;
        SavedTrailers = Vehicle_nTrailer;
        Vehicle_nTrailer = 0;
        traffic = {};
        DrivMan.Route.ObjId = -1;
        placeEgo(100, 0, EgoSpeed);
        Inf = InfoNew();
    }
    void TearDown() override
    {
        ManUtils_Tracking_Delete(Track);
        InfoDelete(Inf);
        Vehicle = SavedVehicle;
        traffic = SavedTraffic;
        DrivMan = SavedDrivMan;
        Vehicle_nTrailer = SavedTrailers;
        std::memcpy(ObjId_Offset, SavedOffsets, sizeof SavedOffsets);
        LogLinesFixture::TearDown();
    }
    // The step keys; a null value leaves the key out.
    void keys(const char *dyn, const char *ref, const char *cs, const char *vMax = nullptr)
    {
        InfoDelete(Inf);
        Inf = InfoNew();
        if (dyn) InfoSetStr(Inf, "Dyn", dyn);
        if (ref) InfoSetStr(Inf, "Reference", ref);
        if (cs) InfoSetStr(Inf, "CoordinateSystem", cs);
        if (vMax) InfoSetStr(Inf, "DynamicConstraints.maxSpeed", vMax);
    }
    // A traffic object "T0" with its rear end at (x, y), heading along x.
    int addActor(double x, double y, double speed)
    {
        const double pos[3] = {x, y, 0};
        return Trf.Add("T0", pos, 0, speed);
    }
    tManTracking *newTracking(bool lateral, int actorObjId = TrafficObjects::ObjId(0),
                              double factor = 1)
    {
        ManUtils_Tracking_Delete(Track);
        Track = lateral ? ManUtils_LatTracking_New(Inf, "", "T0 step", actorObjId, factor)
                        : ManUtils_LongTracking_New(Inf, "", "T0 step", actorObjId, factor);
        return Track;
    }
    // The gap from the actor's centre of mass (its middle, 2.25 m ahead of its rear) to the
    // ego's point of interest, along x and along y.
    double gapX(int i) { return Vehicle.PoI.t[0] - (Trf.Pub(i).t_0[0] + 2.25); }
    double gapY(int i) { return Vehicle.PoI.t[1] - Trf.Pub(i).t_0[1]; }
    void moveEgo(double dt) { placeEgo(Vehicle.Fr1.t_0[0] + EgoSpeed * dt, Vehicle.Fr1.t_0[1], EgoSpeed); }

  private:
    tVehicle SavedVehicle;
    tTrafficModule SavedTraffic;
    tDrivMan SavedDrivMan;
    int SavedOffsets[5];
    int SavedTrailers = 0;
};

// A traffic object behind the ego vehicle, 39.75 m from its centre of mass to the ego's point
// of interest, is asked to keep 20 m and driven each cycle at the speed the law returns. The
// law is deadbeat (v = v_ref + e / dt) under a limit of 30 m/s: the gap closes at 30 - 20 m/s
// for 1.975 s, and in the cycle after it is exact. Reached is set in the cycle whose error is
// within 0.01 m, not before, and stays set.
TEST_F(TrackingTest, KeepsItsSetDistanceBehindTheEgoOnceSettled)
{
    addActor(60, 0, EgoSpeed);
    keys("Tracking 20 distance 1", "Ego trailing 0", "object", "30");
    ASSERT_NE(newTracking(false), nullptr) << problems();
    EXPECT_EQ(Track->Kind, ManTrack_Distance);
    EXPECT_EQ(Track->RefEntityId, -1);
    EXPECT_DOUBLE_EQ(Track->MaxSpeed, 30);
    ASSERT_DOUBLE_EQ(gapX(0), 39.75);
    ASSERT_EQ(ManUtils_Tracking_CalcStart(Track), 0);

    const double dt = 0.01;
    double v = EgoSpeed;
    int reached = 0, firstReached = -1;
    for (int k = 0; k < 400; k++) {
        const double gap = gapX(0);
        double vT = 0, aT = 0;
        ASSERT_EQ(ManUtils_LongTracking_Calc(Track, "T0 step", v, 0, R, dt, &reached, &vT, &aT,
                                             nullptr), 0)
            << k << problems();
        if (k == 0) {
            EXPECT_DOUBLE_EQ(vT, 30) << "the limit";
            EXPECT_NEAR(aT, (30 - EgoSpeed) / dt, 1e-9);
        }
        EXPECT_LE(vT, 30 + 1e-12);
        if (reached && firstReached < 0) {
            firstReached = k;
            EXPECT_LE(std::fabs(gap - 20), 0.01) << k;
        }
        if (firstReached < 0) {
            EXPECT_GT(std::fabs(gap - 20), 0.01) << k;
        }
        if (k * dt > 2.0) {
            EXPECT_NEAR(gap, 20, 0.5) << k;
        }
        v = vT;
        const double pos[3] = {Trf.Pub(0).t_0[0] + vT * dt, 0, 0};
        Trf.SetPose(0, pos, 0, vT);
        moveEgo(dt);
    }
    EXPECT_GT(firstReached, 190);
    EXPECT_LT(firstReached, 205);
    EXPECT_EQ(reached, 1);
    EXPECT_NEAR(gapX(0), 20, 1e-6);
    EXPECT_NEAR(v, EgoSpeed, 1e-6);
    EXPECT_EQ(Track->State, MeasTrack_Trailing);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A traffic object 5 m to the right of the ego (the second form of the Dyn text: target 3,
// reached flag 1), moved sideways by the lateral velocity the law returns, limited to 1 m/s:
// it closes 2 m in 2 s and then holds 3 m; the correction of an unlimited cycle is the whole
// error, 2 m.
TEST_F(TrackingTest, KeepsItsLateralOffsetBesideTheEgo)
{
    addActor(100, -5, EgoSpeed);
    keys("Tracking 3 1", "Ego any 0", "object", "1");
    ASSERT_NE(newTracking(true), nullptr) << problems();
    EXPECT_EQ(Track->Kind, ManTrack_Lat);
    EXPECT_EQ(Track->Req.DistType, MeasDist_Lat);
    EXPECT_EQ(Track->EndWhenReached, 1);
    const double dt = 0.01;
    int reached = 0;
    double shift = 0, vy = 0;
    ASSERT_EQ(ManUtils_LatTracking_Calc(Track, "T0 step", 0, 0, 0, R, dt, &reached, &shift, &vy,
                                        nullptr), 0)
        << problems();
    EXPECT_EQ(Track->State, MeasTrack_Right) << "decided from the first measurement";
    EXPECT_NEAR(shift, 2, 1e-9);
    EXPECT_DOUBLE_EQ(vy, 1);
    for (int k = 0; k < 300; k++) {
        ASSERT_EQ(ManUtils_LatTracking_Calc(Track, "T0 step", vy, 0, 0, R, dt, &reached, &shift,
                                            &vy, nullptr), 0)
            << k << problems();
        EXPECT_LE(std::fabs(vy), 1 + 1e-12);
        const double pos[3] = {Trf.Pub(0).t_0[0] + EgoSpeed * dt, Trf.Pub(0).t_0[1] + vy * dt, 0};
        Trf.SetPose(0, pos, 0, EgoSpeed);
        moveEgo(dt);
        if (k * dt > 2.1) {
            EXPECT_NEAR(gapY(0), 3, 0.5) << k;
        }
    }
    EXPECT_NEAR(gapY(0), 3, 1e-6);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// One cycle of the longitudinal law against hand values, dt 0.1 s, the ego at 20 m/s, gap 50 m
// (the actor behind, trailing) or -50 m (the actor 50 m ahead, leading; its centre of mass
// 50 m ahead of the ego's point of interest). Distance 40 m: v = 20 + (50 - 40) / 0.1 = 120
// behind, 20 - 100 = -80 ahead. Time gap 2 s: behind, the actor keeps it at its own speed
// after one step, v = (50 + 20 * 0.1) / (2 + 0.1); ahead, the ego keeps it at its speed:
// e = 50 - 20 * 2 and v = 20 - 10 / 0.1. Between the envelopes the gap is that of the boxes.
TEST_F(TrackingTest, OneCycleOfTheLongitudinalLaw)
{
    struct tCase {
        const char *dyn, *ref;
        double actorRear; // x of the actor's rear end
        double v;         // target speed by hand [m/s]
        int state;
    } cases[] = {
        {"Tracking 40 distance 0", "Ego trailing 0", 102 - 50 - 2.25, 120, MeasTrack_Trailing},
        {"Tracking 40 distance 0", "Ego any 0", 102 - 50 - 2.25, 120, MeasTrack_Trailing},
        {"Tracking 40 distance 0", "Ego leading 0", 102 + 50 - 2.25, -80, MeasTrack_Leading},
        {"Tracking 40 distance 0", "Ego any 0", 102 + 50 - 2.25, -80, MeasTrack_Leading},
        {"Tracking 2 timeGap 0", "Ego trailing 0", 102 - 50 - 2.25, 52 / 2.1, MeasTrack_Trailing},
        {"Tracking 2 timeGap 0", "Ego leading 0", 102 + 50 - 2.25, 20 - 100, MeasTrack_Leading},
        // between the envelopes: the actor's front 50 m behind the ego's rear (x 99)
        {"Tracking 40 distance 0", "Ego trailing 1", 99 - 50 - 4.5, 120, MeasTrack_Trailing},
    };
    addActor(0, 0, EgoSpeed);
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::string(c.dyn) + " / " + c.ref);
        const double pos[3] = {c.actorRear, 0, 0};
        Trf.SetPose(0, pos, 0, EgoSpeed);
        keys(c.dyn, c.ref, "object");
        ASSERT_NE(newTracking(false), nullptr) << problems();
        int reached = 0;
        double vT = 0, aT = 0;
        ASSERT_EQ(ManUtils_LongTracking_Calc(Track, "T0 step", EgoSpeed, 0, R, 0.1, &reached, &vT,
                                             &aT, nullptr), 0)
            << problems();
        EXPECT_NEAR(vT, c.v, 1e-9);
        EXPECT_NEAR(aT, (c.v - EgoSpeed) / 0.1, 1e-7);
        EXPECT_EQ(Track->State, c.state);
        EXPECT_EQ(reached, 0) << "the step does not ask for it";
    }
    EXPECT_EQ(nProblems(), 0) << problems();
}

// In the road frame the distance runs along the route: on a straight route along the right lane
// the same 39.75 m as in the object frame, so one cycle (dt 0.1 s) gives v = 20 + 19.75 / 0.1;
// the time gap, measured as a time along the route, comes back as a distance: behind the ego
// the actor keeps 2 s at its own speed after one step, v = (39.75 + 20 * 0.1) / (2 + 0.1).
TEST_F(TrackingTest, RoadFrameMeasuresAlongTheRoute)
{
    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
    const int route = road.route(link, 1);
    ASSERT_EQ(road.finish(), 0);
    tRoadInst *const savedRoad = Env.Road;
    Env.Road = road.road;
    ASSERT_EQ(RU_PrepareRouteList(), 0); // the route information the path list is taken from
    DrivMan.Route.ObjId = route;
    traffic.Ego.nDynPath = 1;
    traffic.Ego.DynPathObjId[0] = 1;
    placeEgo(100, -1.75, EgoSpeed);
    addActor(60, -1.75, EgoSpeed);
    Trf.Pub(0).RouteObjId = route;
    struct tCase {
        const char *dyn;
        double v; // by hand [m/s]
    } cases[] = {{"Tracking 20 distance 0", 20 + 19.75 / 0.1},
                 {"Tracking 2 timeGap 0", (39.75 + 2) / 2.1}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.dyn);
        keys(c.dyn, "Ego trailing 0", "road");
        ASSERT_NE(newTracking(false), nullptr) << problems();
        int reached = 0;
        double vT = 0, aT = 0;
        EXPECT_EQ(ManUtils_LongTracking_Calc(Track, "T0 step", EgoSpeed, 0, R, 0.1, &reached, &vT,
                                             &aT, nullptr), 0)
            << problems();
        EXPECT_NEAR(vT, c.v, 1e-6);
    }
    ManUtils_Tracking_Delete(Track);
    Track = nullptr;
    RU_DeleteRouteList();
    Env.Road = savedRoad;
    EXPECT_EQ(nProblems(), 0) << problems();
}

// dt = 0 returns the current values unchanged (the lateral shift is not written); a maximum
// speed of 0 forces both targets to 0; a maximum speed in km/h comes with the factor 1/3.6.
TEST_F(TrackingTest, ZeroTimeStepAndZeroMaximumSpeed)
{
    addActor(60, -5, EgoSpeed);
    keys("Tracking 20 distance 0", "Ego trailing 0", "object", "0");
    ASSERT_NE(newTracking(false), nullptr) << problems();
    int reached = 0;
    double vT = -1, aT = -1;
    ASSERT_EQ(ManUtils_LongTracking_Calc(Track, "x", 13, 0.7, R, 0, &reached, &vT, &aT, nullptr), 0);
    EXPECT_DOUBLE_EQ(vT, 13);
    EXPECT_DOUBLE_EQ(aT, 0.7);
    ASSERT_EQ(ManUtils_LongTracking_Calc(Track, "x", 13, 0.7, R, 0.01, &reached, &vT, &aT, nullptr), 0);
    EXPECT_DOUBLE_EQ(vT, 0);
    EXPECT_DOUBLE_EQ(aT, -1300);

    keys("Tracking 1 0", "Ego right 0", "object", "0");
    ASSERT_NE(newTracking(true), nullptr) << problems();
    double shift = 99, vy = -1;
    ASSERT_EQ(ManUtils_LatTracking_Calc(Track, "x", 0.4, 0, 0, R, 0, &reached, &shift, &vy, nullptr), 0);
    EXPECT_DOUBLE_EQ(vy, 0.4);
    EXPECT_DOUBLE_EQ(shift, 99);
    ASSERT_EQ(ManUtils_LatTracking_Calc(Track, "x", 0.4, 0, 0, R, 0.01, &reached, &shift, &vy, nullptr), 0);
    EXPECT_DOUBLE_EQ(vy, 0);
    EXPECT_NEAR(shift, 4, 1e-9) << "the correction itself is not limited";

    keys("Tracking 20 distance 0", "Ego trailing 0", "road", "72");
    ASSERT_NE(newTracking(false, TrafficObjects::ObjId(0), num::Kmh2Ms), nullptr) << problems();
    EXPECT_DOUBLE_EQ(Track->MaxSpeed, 20);
    EXPECT_EQ(Track->Req.Frame, MeasFrame_Road);
    keys("Tracking 20 distance 0", "Ego trailing 0", "global");
    ASSERT_NE(newTracking(false), nullptr) << problems();
    EXPECT_EQ(Track->MaxSpeed, DBL_MAX);
    EXPECT_EQ(Track->Req.Frame, MeasFrame_World);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// What the step keys refuse, each with its one message (class EC_Init) and no record.
TEST_F(TrackingTest, CreationRefusals)
{
    addActor(60, 0, EgoSpeed);
    const double p1[3] = {200, 0, 0};
    Trf.Pub(Trf.Add("S0", p1, 0, 0)).ObjectKind = TrfObjKind_Static;
    struct tCase {
        bool lateral;
        const char *dyn, *ref, *cs, *vMax;
        const char *message; // nullptr: accepted
    } cases[] = {
        {false, "Tracking 2 timeGap 0", "S0 trailing 0", "object", nullptr,
         "Invalid static tracking step reference object"},
        {false, "Tracking 2 distance 0", "S0 trailing 0", "object", nullptr, nullptr},
        {true, "Tracking 1.5 1", "Ego left 0", "object", nullptr, nullptr},
        {false, "Tracking 1.5 1", "Ego trailing 0", "object", nullptr, "Invalid tracking step type"},
        {false, "Tracking 20 distance 1", "Ego trailing 0", nullptr, nullptr,
         "Invalid tracking step reference frame (coordinate system)"},
        {false, "Tracking 20 distance 1", "Ego trailing 0", "Object", nullptr,
         "Invalid tracking step reference frame (coordinate system)"},
        {false, "Tracking 20 distance 1", "T0 trailing 0", "object", nullptr,
         "Invalid tracking step reference entity: using actor entity as reference entity is not "
         "allowed"},
        {false, "Tracking -1 distance 1", "Ego trailing 0", "object", nullptr,
         "Invalid negative tracking step target"},
        {false, "Tracking", "Ego trailing 0", "object", nullptr, "Invalid tracking step parameters"},
        {false, "Tracking 20 distance 1", "Ego trailing", "object", nullptr,
         "Invalid tracking step reference parameters"},
        {false, "Tracking 20 distance 1", "Nobody trailing 0", "object", nullptr,
         "Invalid tracking step reference name"},
        {false, "Tracking 20 distance 1", "Trailer trailing 0", "object", nullptr,
         "Invalid reference entity"},
        {false, "Tracking 20 distance 1", "Ego left 0", "object", nullptr,
         "Invalid tracking step offset target (displacement)"},
        {true, "Tracking 2 1", "Ego trailing 0", "object", nullptr,
         "Invalid tracking step offset target (displacement)"},
        // a number with a tail, or a flag with a fraction, used to be read as its leading digits
        {false, "Tracking 20 distance 1.5", "Ego trailing 0", "object", nullptr,
         "'Tracking 20 distance 1.5' holds '1.5', which is no whole number, key 'Dyn', file ''"},
        {false, "Tracking 20m distance 1", "Ego trailing 0", "object", nullptr,
         "'Tracking 20m distance 1' holds '20m', which is no number, key 'Dyn', file ''"},
        {false, "Tracking 20 distance 1", "Ego trailing 0x", "object", nullptr,
         "'Ego trailing 0x' holds '0x', which is no whole number, key 'Reference', file ''"},
        {false, "Tracking 20 distance 1", "Ego trailing 0", "object", "-1",
         "Invalid maximum absolute speed for Tracking. Maximum speed must be greater or equal to "
         "zero."},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::string(c.dyn) + " / " + c.ref + (c.lateral ? " lat" : " long"));
        keys(c.dyn, c.ref, c.cs, c.vMax);
        Lines.clear();
        tManTracking *t = newTracking(c.lateral);
        if (c.message == nullptr) {
            EXPECT_NE(t, nullptr) << problems();
            EXPECT_EQ(nProblems(), 0) << problems();
        } else {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(count(std::string("E1: T0 step: ") + c.message), 1) << problems();
            EXPECT_EQ(nProblems(), 1) << problems();
        }
    }
    // an actor that is no entity
    keys("Tracking 20 distance 1", "Ego trailing 0", "object");
    Lines.clear();
    EXPECT_EQ(newTracking(false, TrafficObjects::ObjId(7)), nullptr);
    EXPECT_EQ(count("E1: T0 step: Invalid tracking step trigger entity"), 1) << problems();
}

// A record that cannot be allocated is reported by both kinds; before, the lateral kind gave
// NULL without a word.
TEST_F(TrackingTest, AllocationFailureIsReported)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    addActor(60, 0, EgoSpeed);
    keys("Tracking 2 1", "Ego right 0", "object");
    for (bool lateral : {true, false}) {
        Lines.clear();
        TestAllocs = 0;
        TestFailAllocAt = 0;
        TestCountAllocs = true;
        tManTracking *t = newTracking(lateral);
        TestCountAllocs = false;
        TestFailAllocAt = -1;
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(count("E1: T0 step: Failed to allocate memory for tracking step"), 1) << problems();
    }
}

// The cycle of both laws allocates nothing.
TEST_F(TrackingTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    addActor(60, 0, EgoSpeed);
    keys("Tracking 20 distance 1", "Ego any 0", "object");
    ASSERT_NE(newTracking(false), nullptr) << problems();
    tManTracking *lat = nullptr;
    keys("Tracking 2 0", "Ego any 1", "global");
    lat = ManUtils_LatTracking_New(Inf, "", "T0 step", TrafficObjects::ObjId(0), 1);
    ASSERT_NE(lat, nullptr) << problems();
    int reached = 0;
    double v, a, shift, vy;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 50; k++) {
        ManUtils_LongTracking_Calc(Track, "x", 20, 0, R, 0.01, &reached, &v, &a, nullptr);
        ManUtils_LatTracking_Calc(lat, "x", 0, 0, 0, R, 0.01, &reached, &shift, &vy, nullptr);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.exchange(0), 0);
    ManUtils_Tracking_Delete(lat);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// ---- the ego vehicle's Tracking steps in the maneuver layer ----

class EgoTrackingTest : public DrivManFixture {
  protected:
    TrafficObjects Trf;
    void SetUp() override
    {
        DrivManFixture::SetUp();
        SavedTraffic = traffic;
        std::memcpy(SavedOffsets, ObjId_Offset, sizeof SavedOffsets);
        ObjId_Offset[ObjIdType_Vehicle] = ObjId_VehicleBase;
        ObjId_Offset[ObjIdType_Trailer] = ObjId_TrailerBase;
        ObjId_Offset[ObjIdType_Traffic] = ObjId_TrafficBase;
        traffic = {};
        traffic.Ego.nDynPath = 1; // the ego's paths as the traffic model would give them
        traffic.Ego.DynPathObjId[0] = 1;
    }
    void TearDown() override
    {
        traffic = SavedTraffic;
        std::memcpy(ObjId_Offset, SavedOffsets, sizeof SavedOffsets);
        DrivManFixture::TearDown();
    }

  private:
    tTrafficModule SavedTraffic;
    int SavedOffsets[5];
};

// A longitudinal Tracking step of the ego vehicle 20 m behind "T0", which drives at 15 m/s with
// its centre of mass 30 m ahead of the ego's point of interest, the ego at 10 m/s: the target
// speed is v_ref + e = 15 + 10 m/s (the ego's own speed control closes the error, no division by
// the time step). A lateral Tracking step is read with it (it runs only on a route). Placed
// with the gap at its target and the reached flag asked for, the step ends in its first cycle.
TEST_F(EgoTrackingTest, StepTakesItsTargetSpeedFromTheLaw)
{
    placeEgo(100, 0, 10);
    const double pos[3] = {102 + 30 - 2.25, 0, 0};
    Trf.Add("T0", pos, 0, 15);
    auto trackingKeys = [this](const char *longDyn, const char *latDyn) {
        resetTestRun();
        oneManeuver(longDyn, latDyn);
        keys({{"DrivMan.Man.0.LongStep.0.Reference", "T0 trailing 0"},
              {"DrivMan.Man.0.LongStep.0.CoordinateSystem", "object"},
              {"DrivMan.Man.0.LatStep.0.Reference", "T0 any 0"},
              {"DrivMan.Man.0.LatStep.0.CoordinateSystem", "object"},
              {"DrivMan.Man.Start.OperatorActive", "0"}});
    };
    trackingKeys("Tracking 20 distance 0", "Tracking 1 0");
    ASSERT_EQ(start(), 0) << problems();
    {
        const tDMManeuver &m = drivMan.Man[0];
        ASSERT_EQ(m.Long[0].Kind, DMLong_Tracking);
        ASSERT_EQ(m.Lat[0].Kind, DMLat_Tracking);
        ASSERT_NE(m.Long[0].Tracking.Track, nullptr);
        ASSERT_NE(m.Lat[0].Tracking.Track, nullptr);
        EXPECT_EQ(m.Long[0].Tracking.Track->Actor->Kind, MeasKind_Ego);
        EXPECT_EQ(m.Lat[0].Tracking.Track->Kind, ManTrack_Lat);
        EXPECT_DOUBLE_EQ(m.Long[0].Tracking.Track->MaxSpeed, DBL_MAX);
    }
    DrivMan_Delete();

    trackingKeys("Tracking 20 distance 0", "Step 0 0 0 abs");
    ASSERT_EQ(start(), 0) << problems();
    begin();
    for (int k = 0; k < 3; k++) ASSERT_EQ(cycle(), 0) << problems();
    EXPECT_NEAR(drivMan.vTrgt, 25, 1e-9);
    EXPECT_NEAR(drivMan.vdeltaTrgt, 10 - 25, 1e-9);
    EXPECT_EQ(drivMan.Man[0].LongStatus, DMStat_Running);
    EXPECT_EQ(nProblems(), 0) << problems();
    DrivMan_Delete();

    const double at20[3] = {102 + 20 - 2.25, 0, 0};
    Trf.SetPose(0, at20, 0, 15);
    trackingKeys("Tracking 20 distance 1", "Step 0 0 0 abs");
    ASSERT_EQ(start(), 0) << problems();
    begin();
    cycle();
    cycle();
    EXPECT_NEAR(drivMan.vTrgt, 15, 1e-9);
    EXPECT_EQ(drivMan.Man[0].Long[0].Tracking.End, 1);
    EXPECT_EQ(drivMan.Man[0].Long[0].State, 2) << "ended by the reached target";
    EXPECT_EQ(nProblems(), 0) << problems();
}

// The driver model's velocity function of the step: the law over the look-ahead time, for the
// ego v_ref + e + a_ref * tPre with the reference accelerating at 1 m/s^2 (15 + 10 + 0.5); no
// look-ahead gives the vehicle's speed and acceleration; the step's end is left to its cycle.
TEST_F(EgoTrackingTest, VelocityFunctionRunsTheLawOverTheLookAhead)
{
    placeEgo(100, 0, 10);
    Vehicle.PoI.ax_1 = 0.3;
    const double pos[3] = {102 + 30 - 2.25, 0, 0};
    Trf.Add("T0", pos, 0, 15);
    Trf.Pub(0).a_0[0] = 1;
    Trf.Pub(0).LongAcc = 1;
    keys({{"Dyn", "Tracking 20 distance 1"}, {"Reference", "T0 trailing 0"},
          {"CoordinateSystem", "object"}});
    tDMLongStep s{};
    s.Kind = DMLong_Tracking;
    s.Tracking.Track = ManUtils_LongTracking_New(TR, "", "step", ObjId_VehicleBase, num::Kmh2Ms);
    ASSERT_NE(s.Tracking.Track, nullptr) << problems();
    tQORDrvVelFcnRec rec{};
    rec.tPre = 0.5;
    ASSERT_EQ(dm_Long_Tracking_VelCalc(&s, &rec), 0) << problems();
    EXPECT_NEAR(rec.v, 25.5, 1e-9);
    EXPECT_NEAR(rec.a, (25.5 - 10) / 0.5, 1e-9);
    rec.tPre = 0;
    ASSERT_EQ(dm_Long_Tracking_VelCalc(&s, &rec), 0);
    EXPECT_DOUBLE_EQ(rec.v, 10);
    EXPECT_DOUBLE_EQ(rec.a, 0.3);
    const double at20[3] = {102 + 20 - 2.25, 0, 0};
    Trf.SetPose(0, at20, 0, 15);
    rec.tPre = 0.5;
    ASSERT_EQ(dm_Long_Tracking_VelCalc(&s, &rec), 0);
    EXPECT_EQ(s.Tracking.End, 0);
    DM_Long_Delete(&s);
    EXPECT_EQ(s.Tracking.Track, nullptr);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A Tracking step whose keys are refused selects no kind: the definition fails with the
// tracking message alone (no "Unknown LongDyn").
TEST_F(EgoTrackingTest, RefusedStepSelectsNoKind)
{
    const double pos[3] = {130, 0, 0};
    Trf.Add("T0", pos, 0, 15);
    oneManeuver("Tracking 20 distance 0", "Step 0 0 0 abs");
    keys({{"DrivMan.Man.0.LongStep.0.Reference", "T0 trailing 0"}});
    EXPECT_NE(start(), 0);
    EXPECT_EQ(count("E1: Ego vehicle, Man 0, long. Step 0: Invalid tracking step reference frame "
                    "(coordinate system)"),
              1)
        << problems();
    EXPECT_FALSE(has("E1: Man 0, Step 0: Unknown LongDyn")) << problems();
}

// The ego vehicle with the driver model on a straight route of 1 km along x (one lane of 3.5 m
// each side, the route on the right lane), standing on the lane's centre.
class EgoLatTrackingTest : public EgoTrackingTest, public DriverRigCar {
  protected:
    tTestRoad Road;

    void SetUp() override
    {
        EgoTrackingTest::SetUp();
        driverOn();
        const int link = Road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        const int route = Road.route(link, 1);
        ASSERT_EQ(Road.finish(), 0);
        Env.Road = Road.road;
        DrivMan.Route.ObjId = Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = DrivMan.Start.sRoute = 10;
        DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75;
        placeEgo(10 - EgoPoIx, -1.75, 0);
        Vehicle.sRoad = 10;
        Vehicle.Distance = 0;
    }
    void TearDown() override
    {
        driverOff();
        EgoTrackingTest::TearDown();
    }
};

// A lateral Tracking step 3 m to the left of "T0", which stands 5 m to the right of the ego: the
// correction is the error, 2 m to the right, every cycle. The published offset starts where the
// vehicle is from the driver's course (0) and follows the correction through the filter whose
// time constant starts at 1 s and falls towards 0.01 s at the rate of the limited lateral
// velocity (1 m/s): it falls monotonically to -2 m, and the driver steers to it.
TEST_F(EgoLatTrackingTest, LateralStepMovesTheOffsetByTheCorrection)
{
    const double pos[3] = {10 - 2.25, -6.75, 0};
    Trf.Add("T0", pos, 0, 0);
    oneManeuver("Driver", "Tracking 3 0");
    keys({{"DrivMan.Man.0.LatStep.0.Reference", "T0 left 0"},
          {"DrivMan.Man.0.LatStep.0.CoordinateSystem", "object"},
          {"DrivMan.Man.0.LatStep.0.DynamicConstraints.maxSpeed", "3.6"},
          {"Vehicle.DriverTemplate.FName", "TestRun"},
          {"DrivMan.Man.Start.OperatorActive", "0"}});
    ASSERT_EQ(start(), 0) << problems();
    ASSERT_NE(driver.Drv, nullptr) << problems();
    qorDrv(driver.Drv)->Road->State = 3; // planned: the light tasks may hand back to the profile
    begin();
    double last = DrivMan.LaneOffset;
    EXPECT_NEAR(last, 0, 1e-6);
    for (int k = 0; k < 3000; k++) {
        ASSERT_EQ(cycle(), 0) << k << "\n" << problems();
        EXPECT_LE(DrivMan.LaneOffset, last + 1e-12) << k;
        EXPECT_GE(DrivMan.LaneOffset, -2 - 1e-9) << k;
        last = DrivMan.LaneOffset;
        if (k == 999) {
            // the filter by hand over the step's cycles so far
            const tDMLatStep &s = drivMan.Man[0].Lat[0];
            // (with the calculation at the start one more than the step time counts)
            const int n = (int)std::lround(s.Time / DrivManRig::Dt) + (drivMan.CalcAtStart ? 1 : 0);
            ASSERT_GT(n, 990);
            double tau = 1, off = 0;
            for (int i = 0; i < n; i++) {
                const double dt = DrivManRig::Dt;
                tau += dt / (1 + dt) * (0.01 - tau);
                off += dt / (tau + dt) * (-2 - off);
            }
            EXPECT_NEAR(DrivMan.LaneOffset, off, 1e-9);
        }
    }
    const tDMLatStep &s = drivMan.Man[0].Lat[0];
    EXPECT_NEAR(s.Tracking.Tau, 0.01 + 0.99 * std::exp(-3.0), 0.01);
    EXPECT_NEAR(DrivMan.LaneOffset, -2, 1e-3);
    EXPECT_EQ(driver.Drv->Drvlite_lat, 1);
    EXPECT_DOUBLE_EQ(driver.Drv->yOffset, DrivMan.LaneOffset);
    EXPECT_EQ(nProblems(), 0) << problems();
    DrivMan_Delete();
}

} // namespace
