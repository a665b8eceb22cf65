// Tests of the traffic object lists and bounds: look-ups by traffic id, internal index, object
// id and name over lists with an empty slot, an inactive record and a generated object; the
// visibility test; bound points and their velocities worked out by hand; the collision test of
// crossing, touching, turned and overlapping boxes; the bound of each entity kind by object id;
// contour envelopes read from the test run over the template, their faces, extents, checks and
// global corners.
#include "driver/env/TrafficObj.h"

#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class TrafficObjTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedData = Traffic_Data;
        savedModule = traffic;
        savedState = SimCore.State;
        Traffic_Data = {};
        traffic = {};
    }
    void TearDown() override
    {
        Traffic_Data = savedData;
        traffic = savedModule;
        SimCore.State = savedState;
    }

    // Public list (by TrfId): A, B, an empty slot, G, an inactive record D. Internal list (by
    // ObjId): A 16000000, B 16000001, C 16000004 (generated, without slot), G 16000007.
    void fillLists()
    {
        const struct {
            const char *name;
            int trfId, objId;
        } recs[5] = {{"A", 0, 16000000}, {"B", 1, 16000001}, {"C", -1, 16000004},
                     {"G", 3, 16000007}, {"D", -1, 16000009}};
        for (int i = 0; i < 5; i++) {
            pub[i] = {};
            priv[i] = {};
            pub[i].TrfId = recs[i].trfId;
            pub[i].ObjId = recs[i].objId;
            pub[i].State = 1;
            std::snprintf(pub[i].Name, sizeof pub[i].Name, "%s", recs[i].name);
        }
        publicList[0] = {&pub[0], &priv[0]};
        publicList[1] = {&pub[1], &priv[1]};
        publicList[2] = {};
        publicList[3] = {&pub[3], &priv[3]};
        publicList[4] = {&pub[4], &priv[4]};
        for (int i = 0; i < 4; i++) internalList[i] = {&pub[i], &priv[i]};
        Traffic_Data.nObjManeuver = 2;
        Traffic_Data.nObj = 5;
        Traffic_Data.PublicList = publicList;
        Traffic_Data.nInternal = 4;
        Traffic_Data.InternalList = internalList;
    }

    tTrafficObj pub[5]{};
    tTrafficObjPriv priv[5]{};
    tTrfObjPair publicList[5]{};
    tTrfObjPair internalList[4]{};

  private:
    tTrafficData savedData{};
    tTrafficModule savedModule{};
    int savedState = 0;
};

// ---- look-ups ----

TEST_F(TrafficObjTest, EmptyListsFindNothing)
{
    EXPECT_EQ(Traffic_GetNObj(), 0);
    EXPECT_EQ(Traffic_GetNObj_Internal(), 0);
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase), nullptr);
    EXPECT_EQ(Traffic_GetInternalIndexByObjId(ObjId_TrafficBase), -1);
    EXPECT_EQ(Traffic_ObjId2TrfId(ObjId_TrafficBase), -1);
    EXPECT_EQ(Traffic_GetByTrfId(0), nullptr);
    EXPECT_EQ(p_Traffic_GetByInternalIndex_p(0), nullptr);
    EXPECT_EQ(Traffic_Object_Lookup("A"), -1);
    EXPECT_EQ(Bound_GetHandleByObjId(ObjId_TrafficBase), nullptr);
}

TEST_F(TrafficObjTest, ByObjIdThroughTheSortedInternalList)
{
    fillLists();
    const struct {
        int objId, index, trfId;
    } cases[] = {
        {16000000, 0, 0}, {16000001, 1, 1}, {16000004, 2, -1}, {16000007, 3, 3},
        {16000002, -1, -1}, // between two objects
        {16000008, -1, -1}, // past the last one
        {16000009, -1, -1}, // in the public list only, not in the internal one
        {15000000, -1, -1}, // the ego vehicle: not a traffic object id
        {-1, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.objId);
        EXPECT_EQ(Traffic_GetInternalIndexByObjId(c.objId), c.index);
        EXPECT_EQ(Traffic_ObjId2TrfId(c.objId), c.trfId);
        EXPECT_EQ(Traffic_GetByObjId(c.objId), c.index < 0 ? nullptr : &pub[c.index]);
        EXPECT_EQ(p_Traffic_GetByObjId_p(c.objId), c.index < 0 ? nullptr : &priv[c.index]);
    }
}

TEST_F(TrafficObjTest, IdsBelowTheTrafficRangeAreNotSearched)
{
    // Even a record carrying such an id in the list is not found by it.
    fillLists();
    pub[0].ObjId = ObjId_VehicleBase;
    EXPECT_EQ(Traffic_GetByObjId(ObjId_VehicleBase), nullptr);
    EXPECT_EQ(Traffic_ObjId2TrfId(ObjId_VehicleBase), -1);
    EXPECT_EQ(Traffic_GetInternalIndexByObjId(ObjId_VehicleBase), -1);
    EXPECT_EQ(Traffic_GetByObjId(16000001), &pub[1]);
}

TEST_F(TrafficObjTest, ByTrfIdAndByInternalIndex)
{
    fillLists();
    const struct {
        int trfId;
        const tTrafficObj *pub;
    } byTrfId[] = {
        {0, &pub[0]}, {1, &pub[1]},
        {2, nullptr}, // empty slot
        {3, &pub[3]},
        {4, nullptr}, // record with a negative traffic id
        {5, nullptr}, // equal to the public count
        {-1, nullptr},
    };
    for (const auto &c : byTrfId) {
        SCOPED_TRACE(c.trfId);
        EXPECT_EQ(Traffic_GetByTrfId(c.trfId), c.pub);
        EXPECT_EQ(p_Traffic_GetByTrfId_p(c.trfId),
                  c.pub == nullptr ? nullptr : &priv[c.pub - pub]);
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Traffic_GetByInternalIndex(i), &pub[i]) << i;
        EXPECT_EQ(p_Traffic_GetByInternalIndex_p(i), &priv[i]) << i;
    }
    EXPECT_EQ(Traffic_GetByInternalIndex(4), nullptr);
    EXPECT_EQ(Traffic_GetByInternalIndex(-1), nullptr);

    int n = -1;
    EXPECT_EQ(p_Traffic_Data_GetPublicObjs(&n), publicList);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p_Traffic_Data_GetInternalObjs(&n), internalList);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(p_Traffic_Data_GetInternalObjs(nullptr), internalList);
}

TEST_F(TrafficObjTest, ByName)
{
    fillLists();
    EXPECT_EQ(Traffic_Object_Lookup("A"), 0);
    EXPECT_EQ(Traffic_Object_Lookup("G"), 3);
    EXPECT_EQ(Traffic_Object_Lookup("C"), -1) << "generated object without a slot";
    EXPECT_EQ(Traffic_Object_Lookup("D"), -1) << "inactive record";
    EXPECT_EQ(Traffic_Object_Lookup("a"), -1);
    EXPECT_EQ(Traffic_Object_Lookup(""), -1);
    EXPECT_EQ(Traffic_Object_Lookup(nullptr), -1);
}

// Visible: active, with a traffic number, and above half the hide offset below zero height
// (hiding drops an object by the whole offset).
TEST_F(TrafficObjTest, VisibleWhileActiveAndNotHidden)
{
    const double saved = traffic.HideVerticalOffset;
    EXPECT_EQ(saved, 5000.0) << "the default offset";
    for (const double offset : {5000.0, 300.0}) {
        traffic.HideVerticalOffset = offset;
        const double half = 0.5 * offset;
        const struct {
            int state, trfId;
            double z;
            int visible;
        } cases[] = {
            {1, 0, 0, 1},           {2, 3, 0, 1},         {3, 0, 0, 1},
            {4, 0, 0, 1},           {0, 0, 0, 0},         {1, -1, 0, 0},
            {1, 0, -half + 0.1, 1}, {1, 0, -half, 0},     {1, 0, 1.5 - offset, 0},
        };
        for (const auto &c : cases) {
            tTrafficObj o{};
            o.State = c.state;
            o.TrfId = c.trfId;
            o.t_0[2] = c.z;
            EXPECT_EQ(trafficObj_IsVisible(&o) != 0, c.visible != 0)
                << offset << ": " << c.state << " " << c.trfId << " " << c.z;
        }
    }
    traffic.HideVerticalOffset = saved;
    EXPECT_EQ(trafficObj_IsVisible(nullptr), 0);

    tTrafficObjPriv p{};
    EXPECT_EQ(IsWaitingSrcObj(&p), 0);
    p.WaitingSrcObj = 1;
    EXPECT_EQ(IsWaitingSrcObj(&p), 1);
    EXPECT_EQ(IsWaitingSrcObj(nullptr), 0);
}

// ---- bounds ----

struct BoundDel {
    void operator()(tBound *b) const { Bound_Delete(b); }
};
using BoundPtr = std::unique_ptr<tBound, BoundDel>;

BoundPtr newBound(double length, double width, double rearOffset = 0)
{
    return BoundPtr(
        Bound_New(ObjId_TrafficBase, nullptr, rearOffset, length, width, 1.5, 0, 0, 0, "T", 1));
}

void place(tBound *b, double x, double y, double yaw, double z = 0)
{
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double t[3] = {x, y, z}, v[3] = {0, 0, 0}, rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    const double dir[2] = {c, s}, omega[3] = {0, 0, 0};
    Bound_Calc(b, t, v, rot, dir, omega, 0);
}

TEST_F(TrafficObjTest, FourPointsBelowSixMetres)
{
    EXPECT_EQ(newBound(5.9, 1.8)->nPoints, 4);
    EXPECT_EQ(newBound(6.0, 1.8)->nPoints, 6);
    const BoundPtr b(Bound_New(42, nullptr, -0.7, 4.2, 1.8, 1.4, 2.5, 3.0, 1.2, "Ego vehicle", 1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ObjId, 42);
    EXPECT_DOUBLE_EQ(b->RearOffset, -0.7);
    EXPECT_DOUBLE_EQ(b->Height, 1.4);
    EXPECT_DOUBLE_EQ(b->Radius, 2.5);
    EXPECT_DOUBLE_EQ(b->FrontDist, 3.0);
    EXPECT_DOUBLE_EQ(b->Fr12CoM, 1.2);
    Bound_Delete(nullptr);
}

TEST_F(TrafficObjTest, PointsAndVelocitiesOfAPlacedBound)
{
    // Heading north (x axis = Fr0 y, y axis = Fr0 -x), reference point 1 m ahead of the rear
    // face, 8 m x 2 m, driving 10 m/s and turning left at 0.5 rad/s.
    SimCore.State = SCState_Simulate;
    const BoundPtr b = newBound(8, 2, -1);
    const double t[3] = {10, 20, 0.5}, v[3] = {0, 10, 0}, omega[3] = {0, 0, 0.5};
    const double rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, dir[2] = {0, 1};
    Bound_Calc(b.get(), t, v, rot, dir, omega, 10);

    const double ref[3] = {10, 19, 0.5};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(b->RefPos[k], ref[k], 1e-12) << k;
    const double pnt[6][2] = {{11, 19}, {9, 19}, {9, 27}, {11, 27}, {9, 23}, {11, 23}};
    // v + omega x r with r = point - reference: (vx - 0.5 ry, vy + 0.5 rx)
    const double vel[6][2] = {{0, 10.5}, {0, 9.5}, {-4, 9.5}, {-4, 10.5}, {-2, 9.5}, {-2, 10.5}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(b->Pnt[i].Pos[0], pnt[i][0], 1e-12);
        EXPECT_NEAR(b->Pnt[i].Pos[1], pnt[i][1], 1e-12);
        EXPECT_NEAR(b->Pnt[i].Pos[2], 0.5, 1e-12);
        EXPECT_NEAR(b->Pnt[i].Vel[0], vel[i][0], 1e-12);
        EXPECT_NEAR(b->Pnt[i].Vel[1], vel[i][1], 1e-12);
        EXPECT_NEAR(b->Pnt[i].Vel[2], 0, 1e-12);
    }
    EXPECT_DOUBLE_EQ(b->Speed, 10);
    EXPECT_DOUBLE_EQ(b->Vel[1], 10);
    EXPECT_DOUBLE_EQ(b->ex[1], 1);
    EXPECT_DOUBLE_EQ(b->ey[0], -1);
    EXPECT_DOUBLE_EQ(b->RoadDir[1], 1);

    // Standing (below 0.01 m/s) while turning in place: the points stay, no velocities.
    const double t2[3] = {50, 50, 0}, rot2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Bound_Calc(b.get(), t2, v, rot2, dir, omega, 0.009);
    EXPECT_DOUBLE_EQ(b->Pnt[2].Pos[1], 27);
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(b->Pnt[i].Vel[k], 0) << i << " " << k;
    EXPECT_EQ(b->Vel[1], 0);

    // Before the simulation runs a standing entity is placed all the same.
    SimCore.State = SCState_StartLastCycle;
    Bound_Calc(b.get(), t2, v, rot2, dir, omega, 0);
    EXPECT_DOUBLE_EQ(b->Pnt[2].Pos[0], 50 - 1 + 8);
    EXPECT_DOUBLE_EQ(b->Pnt[2].Pos[1], 51);
}

TEST_F(TrafficObjTest, CollisionOfBoxes)
{
    const struct {
        const char *what;
        double la, lb;       // lengths; both boxes 1 m wide
        double bx, by, byaw; // pose of b's rear face middle
        double ax;           // a's rear face middle at (ax, 0), heading along x
        int collide;
    } cases[] = {
        // Crossing like an X round the origin: no corner inside the other box, yet they overlap.
        {"X of 4 m boxes", 4, 4, 0, -2, M_PI / 2, -2, 1},
        // The same with 6 m boxes: the middle points of the long sides lie inside.
        {"X of 6 m boxes", 6, 6, 0, -3, M_PI / 2, -3, 1},
        {"b behind a, corner inside", 4, 4, -3.5, 0.2, 0, 0, 1},
        {"b rear corners on a's front face", 4, 4, 4, 0, 0, 0, 0},
        {"b 0.1 m ahead", 4, 4, 4.1, 0, 0, 0, 0},
        {"b beside a, sides touching", 4, 4, 1, 1, 0, 0, 0},
        {"b beside a, overlapping 1 cm", 4, 4, 1, 0.99, 0, 0, 1},
        // b (2 m) turned by -45 deg, its right side facing a's front left corner (4, 0.5) at a
        // gap of 0.1 m: the two overlap along both of a's axes, only b's y axis parts them.
        // b's middle lies k = 0.6 m from the corner along b's y axis (1, 1)/sqrt 2, its rear
        // middle 1 m behind that along b's x axis (1, -1)/sqrt 2.
        {"b turned, 0.1 m off a's corner", 4, 2, 4 - 0.4 * M_SQRT1_2, 0.5 + 1.6 * M_SQRT1_2,
         -M_PI / 4, 0, 0},
        {"b turned, a's corner 0.1 m inside", 4, 2, 4 - 0.6 * M_SQRT1_2, 0.5 + 1.4 * M_SQRT1_2,
         -M_PI / 4, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const BoundPtr a = newBound(c.la, 1), b = newBound(c.lb, 1);
        place(a.get(), c.ax, 0, 0);
        place(b.get(), c.bx, c.by, c.byaw);
        EXPECT_EQ(TrafficObj_DetectIfCollision(a.get(), b.get()), c.collide);
        EXPECT_EQ(TrafficObj_DetectIfCollision(b.get(), a.get()), c.collide);
    }
    // The height is not looked at: a box 10 m above still collides.
    const BoundPtr a = newBound(4, 2), b = newBound(4, 2);
    place(a.get(), 0, 0, 0);
    place(b.get(), 1, 0.5, 0.3, 10);
    EXPECT_EQ(TrafficObj_DetectIfCollision(a.get(), b.get()), 1);
    // Boxes without extent: a point inside a box collides, two points on each other do not.
    const BoundPtr p = newBound(0, 0), p2 = newBound(0, 0);
    place(p.get(), 2, 0.5, 0);
    place(p2.get(), 2, 0.5, 0);
    EXPECT_EQ(TrafficObj_DetectIfCollision(a.get(), p.get()), 1);
    EXPECT_EQ(TrafficObj_DetectIfCollision(p.get(), p2.get()), 0);
    EXPECT_EQ(TrafficObj_DetectIfCollision(a.get(), nullptr), 0);
    EXPECT_EQ(TrafficObj_DetectIfCollision(nullptr, b.get()), 0);
}

TEST_F(TrafficObjTest, BoundOfEachEntityByObjId)
{
    fillLists();
    tBound ego{}, trailer1{}, objA{}, objC{};
    traffic.Ego.Bound = &ego;
    traffic.Trailer[1].Bound = &trailer1;
    priv[0].Bound = &objA;
    priv[2].Bound = &objC;
    priv[2].WaitingSrcObj = 1;

    EXPECT_EQ(Bound_GetHandleByObjId(Vhcl_No2ObjId(0)), &ego);
    EXPECT_EQ(Bound_GetHandleByObjId(Vhcl_No2ObjId(1)), nullptr) << "no second vehicle";
    EXPECT_EQ(Bound_GetHandleByObjId(Tr_No2ObjId(1)), &trailer1);
    EXPECT_EQ(Bound_GetHandleByObjId(Tr_No2ObjId(0)), nullptr) << "trailer without bound";
    EXPECT_EQ(Bound_GetHandleByObjId(16000000), &objA);
    EXPECT_EQ(Bound_GetHandleByObjId(16000001), nullptr) << "object without bound";
    EXPECT_EQ(Bound_GetHandleByObjId(16000004), nullptr) << "waiting at its source";
    priv[2].WaitingSrcObj = 0;
    EXPECT_EQ(Bound_GetHandleByObjId(16000004), &objC);
    EXPECT_EQ(Bound_GetHandleByObjId(16000002), nullptr) << "unknown object";
    EXPECT_EQ(Bound_GetHandleByObjId(1234), nullptr) << "road object";
    EXPECT_EQ(Bound_GetHandleByObjId(-1), nullptr);
}

// ---- contour envelopes ----

class ContourTest : public ::testing::Test {
  protected:
    void SetUp() override { LogCatch::start(); }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        Envelope_Free(&env);
        InfoDelete(testRun);
        InfoDelete(tmpl);
    }
    static tInfo *read(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), static_cast<int>(text.size())), 0) << text;
        return inf;
    }
    // The contour of the template text under the test run text (prefix "Traffic.0.").
    int get(const std::string &tmplText, const std::string &runText = "", double height = 1.5)
    {
        InfoDelete(tmpl);
        InfoDelete(testRun);
        tmpl = read(tmplText);
        testRun = read(runText);
        return Envelope_GetContour(testRun, tmpl, &env, "Traffic object 0", "Traffic.0.", "",
                                   &length, &width, height, 1);
    }
    std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    tInfo *tmpl = nullptr, *testRun = nullptr;
    tEnvelope env{};
    double length = -1, width = -1;
};

// (0,0) (0,0.9) (4,0.9) (4.5,0) mirrored: the car's outline of six edges
const char *const kCarContour = "Contour:\n\t0 0\n\t0 0.9\n\t4 0.9\n\t4.5 0\n";

TEST_F(ContourTest, MirroredContourGivesOneFacePerEdge)
{
    ASSERT_EQ(get(kCarContour), 0);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(env.Kind, Envelope_Contour);
    ASSERT_EQ(env.nAreas, 6);
    EXPECT_DOUBLE_EQ(length, 4.5);
    EXPECT_DOUBLE_EQ(width, 1.8);
    // polygon: the four points, then (4, -0.9) and (0, -0.9); faces run clockwise seen from
    // above, the normal to the right of each edge's direction pointing outwards
    const double start[6][2] = {{0, 0}, {0, 0.9}, {4, 0.9}, {4.5, 0}, {4, -0.9}, {0, -0.9}};
    const double l = std::sqrt(0.5 * 0.5 + 0.9 * 0.9); // the slanted front edges
    const double d1[6][2] = {{0, 1},  {1, 0}, {0.5 / l, -0.9 / l}, {-0.5 / l, -0.9 / l},
                             {-1, 0}, {0, 1}};
    const double extent[6] = {0.9, 4, l, l, 4, 0.9};
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        const tEnvelopeArea &a = env.Areas[k];
        EXPECT_EQ(a.Index, k);
        EXPECT_NEAR(a.P[0], start[k][0], 1e-12);
        EXPECT_NEAR(a.P[1], start[k][1], 1e-12);
        EXPECT_EQ(a.P[2], 0);
        EXPECT_NEAR(a.D1[0], d1[k][0], 1e-12);
        EXPECT_NEAR(a.D1[1], d1[k][1], 1e-12);
        EXPECT_EQ(a.D2[2], -1);
        EXPECT_NEAR(a.Normal[0], -d1[k][1], 1e-12);
        EXPECT_NEAR(a.Normal[1], d1[k][0], 1e-12);
        EXPECT_NEAR(a.Extent, extent[k], 1e-12);
        EXPECT_EQ(a.HalfExtent, 0.75);
    }
    EXPECT_NEAR(env.Radius, std::sqrt(4.5 * 4.5 + 0.75 * 0.75), 1e-12);
}

TEST_F(ContourTest, TestRunTableAndSwitchesOverTheTemplate)
{
    // The template's table is a square the test run replaces; its Mirror 0 in the template
    // is overridden too.
    const std::string tmplText = std::string("Contour.Mirror = 0\n") +
                                 "Contour:\n\t0 0\n\t0 1\n\t1 1\n\t1 -1\n\t0 -1\n\t0 0\n";
    ASSERT_EQ(get(tmplText), 0);
    EXPECT_EQ(env.nAreas, 5);
    EXPECT_DOUBLE_EQ(length, 1);
    EXPECT_DOUBLE_EQ(width, 2);
    ASSERT_EQ(get(tmplText, std::string("Traffic.0.Contour.Mirror = 1\nTraffic.0.") + kCarContour),
              0);
    EXPECT_EQ(env.nAreas, 6);
    EXPECT_DOUBLE_EQ(length, 4.5);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ContourTest, WithoutTableTheEnvelopeStaysAsItWas)
{
    ASSERT_EQ(Envelope_GetCuboid(&env, "T", 4, 2, 1.5, 1), 0);
    const tEnvelopeArea *areas = env.Areas;
    EXPECT_EQ(get("Contour.Mirror = 0\n"), 0);
    EXPECT_EQ(env.Kind, Envelope_Cuboid);
    EXPECT_EQ(env.nAreas, 6);
    EXPECT_EQ(env.Areas, areas);
    EXPECT_EQ(length, -1) << "no extents reported";
    EXPECT_TRUE(errors().empty());
}

TEST_F(ContourTest, InvalidContoursFail)
{
    const std::string ccw = "\t0 0\n\t0 -0.9\n\t4 -0.9\n\t4.5 0\n\t4 0.9\n\t0 0.9\n\t0 0\n";
    const struct {
        std::string text;
        const char *message; // after "Traffic object 0: "
    } cases[] = {
        {"Contour:\n\t0.1 0\n\t0 0.9\n\t4 0\n", "First contour point must be x=0/y=0"},
        {"Contour:\n\t0 0\n\t0 0.9\n\t4 0.9\n",
         "Last contour point must be y=0 if mirroring is active"},
        {"Contour:\n\t0 0\n\t0 -0.9\n\t4 0\n",
         "y position of contour points must be positive if mirroring is active"},
        {"Contour.Mirror = 0\nContour:\n\t0 0\n\t0 1\n\t2 0\n",
         "Last contour point must be x=0/y=0 if mirroring is disactive"},
        {"Contour:\n\t0 0\n\t0 0.9\n\t0 0.9\n\t4 0\n", "identical contour points detected"},
        // (3,1) -> (1,1) runs back along (0,1) -> (3,1)
        {"Contour.Mirror = 0\nContour:\n\t0 0\n\t0 1\n\t3 1\n\t1 1\n\t0 0\n",
         "areas 1 and 2 lie on each other"},
        // the car's points listed counter-clockwise: the normals point inwards
        {"Contour.Mirror = 0\nContour:\n" + ccw,
         "Contour points must be defined in a clockwise direction and the origin should be "
         "located in the middle of the lateral extent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(get(c.text), -1);
        EXPECT_EQ(errors(),
                  std::vector<std::string>{std::string("Traffic object 0: ") + c.message});
    }
    // The shape check switched off takes the counter-clockwise points.
    EXPECT_EQ(get("Contour.Mirror = 0\nContour.CheckShape = 0\nContour:\n" + ccw), 0);
    EXPECT_EQ(env.nAreas, 6);
    EXPECT_TRUE(errors().empty());
    // Without the log flag nothing is written.
    InfoDelete(tmpl);
    tmpl = read("Contour:\n\t1 0\n\t4 0\n");
    EXPECT_EQ(
        Envelope_GetContour(nullptr, tmpl, &env, "T", "Traffic.0.", "", nullptr, nullptr, 1, 0),
        -1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ContourTest, AtMostTwoHundredPoints)
{
    // 150 points mirrored give 2 * 150 - 2 = 298 polygon points
    std::string text = "Contour:\n\t0 0\n";
    for (int i = 1; i < 149; i++) text += "\t" + std::to_string(0.02 * i) + " 0.9\n";
    text += "\t3 0\n";
    ASSERT_EQ(get(kCarContour), 0);
    EXPECT_EQ(get(text), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "Traffic object 0: Maximum number of possible contour points (=200) exceeded"});
    EXPECT_EQ(env.nAreas, 0);
}

TEST_F(ContourTest, GlobalFacesCarryTheCornersOfTheFollowingFace)
{
    ASSERT_EQ(get(kCarContour), 0);
    env.GlobalAreas = static_cast<tEnvelopeArea *>(std::calloc(env.nAreas, sizeof(tEnvelopeArea)));
    ASSERT_NE(env.GlobalAreas, nullptr);
    // heading north: local x is Fr0 y, local y is Fr0 -x; the half-extent vector (0, 0, -0.75)
    const double rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, pos[3] = {10, 20, 0.5};
    Envelope_Calc(&env, env.GlobalAreas, rot, pos);
    const tEnvelopeArea &f1 = env.GlobalAreas[1]; // the left side, (0, 0.9) to (4, 0.9)
    const double want1[4][3] = {
        {9.1, 24, -0.25}, {9.1, 20, -0.25}, {9.1, 20, 1.25}, {9.1, 24, 1.25}};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(f1.K[c][k], want1[c][k], 1e-12) << c << " " << k;
    EXPECT_NEAR(f1.Normal[0], -1, 1e-12) << "the left side faces Fr0 -x";
    // the last face (0, -0.9) to (0, 0) ends at the first face's start
    const tEnvelopeArea &f5 = env.GlobalAreas[5];
    EXPECT_NEAR(f5.K[0][0], 10, 1e-12);
    EXPECT_NEAR(f5.K[0][1], 20, 1e-12);
    EXPECT_NEAR(f5.K[0][2], -0.25, 1e-12);
    EXPECT_NEAR(f5.K[2][0], 10.9, 1e-12);
    EXPECT_NEAR(f5.K[2][2], 1.25, 1e-12);
}

} // namespace
