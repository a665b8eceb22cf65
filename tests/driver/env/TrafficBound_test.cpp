// Tests of the bounds beyond their placement: the copy of a bound by object id, the path
// entries each point keeps, and the faces and corners a sensor sees of a box, worked out by
// hand for a 4 m x 2 m box along x with its rear face at x = 0.
#include "driver/env/TrafficObj.h"

#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

struct BoundDel {
    void operator()(tBound *b) const { Bound_Delete(b); }
};
using BoundPtr = std::unique_ptr<tBound, BoundDel>;
struct OptDel {
    void operator()(tBoundEdgeDetect *o) const { Bound_EdgeDetect_Delete(o); }
};
using OptPtr = std::unique_ptr<tBoundEdgeDetect, OptDel>;

class TrafficBoundTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedModule = traffic;
        savedTestRun = SimCore.TestRunInf;
        savedSimParam = SimCore.SimParam;
        traffic = {};
        SimCore.TestRunInf = nullptr;
        SimCore.SimParam = nullptr;
    }
    void TearDown() override
    {
        traffic = savedModule;
        SimCore.TestRunInf = savedTestRun;
        SimCore.SimParam = savedSimParam;
        InfoDelete(testRun);
        InfoDelete(simParam);
    }
    static tInfo *read(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), static_cast<int>(text.size())), 0) << text;
        return inf;
    }
    // A box of length x 2 m along x, its rear face middle at the origin (placed before the
    // simulation runs, so that standing still does not keep it where it was).
    static BoundPtr box(double length)
    {
        BoundPtr b(Bound_New(ObjId_TrafficBase, nullptr, 0, length, 2, 1.5, 0, 0, 0, "T", 1));
        const double t[3] = {0, 0, 0}, v[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double dir[2] = {1, 0};
        SimCore.State = SCState_Idle;
        Bound_Calc(b.get(), t, v, rot, dir, v, 0);
        return b;
    }

    tInfo *testRun = nullptr, *simParam = nullptr;

  private:
    tTrafficModule savedModule{};
    tInfo *savedTestRun = nullptr, *savedSimParam = nullptr;
};

TEST_F(TrafficBoundTest, PathEntriesPerPointFromTheTestRun)
{
    const BoundPtr b(Bound_New(1, nullptr, 0, 4, 2, 1.5, 0, 0, 0, "T", 1));
    EXPECT_EQ(b->nPathMax, 10);
    testRun = read("Traffic.BoundPntOnPath.nPathMax = 3\n");
    SimCore.TestRunInf = testRun;
    const BoundPtr c(Bound_New(1, nullptr, 0, 4, 2, 1.5, 0, 0, 0, "T", 1));
    EXPECT_EQ(c->nPathMax, 3);
    for (const tBoundPntCache &k : c->Cache) {
        EXPECT_NE(k.Path, nullptr);
        EXPECT_EQ(k.Valid, 0);
        EXPECT_EQ(k.nPath, 0);
    }
    EXPECT_EQ(c->Pnt[0].RE, nullptr) << "no road, no road evaluation";
}

TEST_F(TrafficBoundTest, CopyOfTheHeaderAndPointsByObjId)
{
    BoundPtr ego = box(4.5);
    ego->ObjId = Vhcl_No2ObjId(0);
    ego->Cache[0].Valid = 1;
    traffic.Ego.Bound = ego.get();
    tBound out{};
    out.ObjId = Vhcl_No2ObjId(0);
    ASSERT_EQ(Bound_GetInfoByObjId(&out), 0);
    EXPECT_EQ(out.Length, 4.5);
    EXPECT_EQ(out.Pnt[2].Pos[0], 4.5);
    EXPECT_EQ(out.Pnt[2].Pos[1], 1);
    EXPECT_EQ(out.Cache[0].Valid, 0) << "the caches stay the entity's";
    EXPECT_EQ(Bound_GetInfoHandleByObjId(Vhcl_No2ObjId(0)), ego.get());
    out.ObjId = Tr_No2ObjId(0);
    EXPECT_EQ(Bound_GetInfoByObjId(&out), -1);
    EXPECT_EQ(Bound_GetInfoByObjId(nullptr), -1);
}

TEST_F(TrafficBoundTest, EdgeDetectOptionsFromSimParamsThenTestRun)
{
    OptPtr def(Bound_EdgeDetect_New("Traffic"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Active, 1);
    EXPECT_NEAR(def->TanAspect, std::tan(20 * M_PI / 180), 1e-15);
    EXPECT_NEAR(def->TanAspect90, std::tan(70 * M_PI / 180), 1e-12);
    EXPECT_NEAR(def->Dim2DistRatio2, 0.0025, 1e-15);

    simParam = read("Traffic.EdgeDetectOpt.AspectAngle = 45\nTraffic.EdgeDetectOpt.Active = 0\n");
    testRun = read("Traffic.EdgeDetectOpt.Active = 1\nTraffic.EdgeDetectOpt.Dim2DistRatio = 0.1\n"
                   "Sensor.EdgeDetectOpt.Active = 0\n");
    SimCore.SimParam = simParam;
    SimCore.TestRunInf = testRun;
    OptPtr o(Bound_EdgeDetect_New("Traffic"));
    EXPECT_EQ(o->Active, 1);
    EXPECT_NEAR(o->TanAspect, 1, 1e-15);
    EXPECT_NEAR(o->TanAspect90, 1, 1e-15);
    EXPECT_NEAR(o->Dim2DistRatio2, 0.01, 1e-15);
    OptPtr s(Bound_EdgeDetect_New("Sensor"));
    EXPECT_EQ(s->Active, 0);
    Bound_EdgeDetect_Delete(nullptr);
}

TEST_F(TrafficBoundTest, VisibleCornersOfAFourPointBox)
{
    // corners 0 (0,-1), 1 (0,1), 2 (4,1), 3 (4,-1); aspect 20 deg: tan 20 = 0.364, tan 70 = 2.75
    const BoundPtr b = box(4);
    OptPtr on(Bound_EdgeDetect_New("Traffic"));
    tBoundEdgeDetect off = *on;
    off.Active = 0;
    const struct {
        const char *what;
        double x, y;
        int active[4], plain[4];
    } cases[] = {
        {"ahead: the front face alone", 10, 0, {0, 0, 1, 1}, {0, 0, 1, 1}},
        // r from corner 2 = (6, 4): 4 / 6 between tan 20 and tan 70, 16 / 52 >= 0.05^2
        {"front and left well seen", 10, 5, {0, 1, 2, 1}, {0, 1, 2, 1}},
        // r = (6, 0.5): 0.5 / 6 < tan 20, the left face too flat: its far corner 1 dropped
        {"left face seen flat", 10, 1.5, {0, 0, 2, 1}, {0, 1, 2, 1}},
        // r = (0.5, 9): 9 / 0.5 > tan 70, the front face too flat: its far corner 3 dropped
        {"front face seen flat", 4.5, 10, {0, 1, 2, 0}, {0, 1, 2, 1}},
        // r = (3996, 2999): 16 / |r|^2 below 0.05^2, the corner itself is dropped
        {"far away", 4000, 3000, {0, 1, 0, 1}, {0, 1, 2, 1}},
        // in the left face's plane: it counts as seen; r = (6, 0) makes it flat
        {"in the left face's plane", 10, 1, {0, 0, 2, 1}, {0, 1, 2, 1}},
        // behind on the right: rear (corners 0, 1) and right (3, 0); corner 0 examined with
        // r = (-6, -3): den 6 along -x, num 3 along -y, 0.5 within the range
        {"behind right", -6, -4, {2, 1, 0, 1}, {2, 1, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const double pos[3] = {c.x, c.y, 0.7};
        int vis[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(Bound_EdgeDetect_Eval(on.get(), pos, b.get(), vis), 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(vis[k], c.active[k]) << k;
        EXPECT_EQ(vis[4], 0);
        EXPECT_EQ(vis[5], 0);
        EXPECT_EQ(Bound_EdgeDetect_Eval(&off, pos, b.get(), vis), 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(vis[k], c.plain[k]) << k;
    }
}

TEST_F(TrafficBoundTest, SixPointBoxSkipsTheAspectTest)
{
    // 6 m: the middle points take the flags of the rear left and the front right corner
    const BoundPtr b = box(6);
    ASSERT_EQ(b->nPoints, 6);
    OptPtr on(Bound_EdgeDetect_New("Traffic"));
    const double pos[3] = {12, 1.5, 0}; // the left face seen flat, yet kept
    int vis[6] = {};
    EXPECT_EQ(Bound_EdgeDetect_Eval(on.get(), pos, b.get(), vis), 0);
    const int want[6] = {0, 1, 2, 1, 1, 1};
    for (int k = 0; k < 6; k++) EXPECT_EQ(vis[k], want[k]) << k;
}

} // namespace
