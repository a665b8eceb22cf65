// Follow models of the autonomous traffic: the kinds' registration and selection, the frame's
// hand-over of stops, speed targets and objects (seen through a probe kind), the Generic model's
// points from its equations, and the HDM against the closed forms of the intelligent driver
// model: free-road acceleration, the equilibrium gap behind a leader, the approach to a standing
// object, the reaction delay, discrete acceleration steps and the reaction buffer's sizing.
#include "traffic/TrfFollow.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *GenericDrv = "Long.Gen.DistPreview = 150\n"
                         "Long.Gen.DecComf = 2\n"
                         "Long.Gen.DecMax = -8\n"
                         "Long.Gen.AccMax = 2.5\n"
                         "Long.Gen.PCtrlSpd = 1\n"
                         "Long.Gen.DistStand = 2\n"
                         "Long.Gen.TimeGap = 1.5\n"
                         "Long.Gen.RelSpdRef = 2\n"
                         "Long.Gen.TAdaptDist = 4\n"
                         "Long.Gen.TAdaptRelSpd_low = 2\n"
                         "Long.Gen.TAdaptRelSpd_high = 1\n";

// Behaviour whose middle personality (all parameters 0.5) is a = 1, b = 2, delta = 4, s0 = 2 m,
// T = 0.9 s (low speed 1.55 s), reaction time 0.8 s, e = 0.65, chi = 1.1, preview 250 m.
const char *HDMBehav = "Long.HDM.AccMax = 0.5 1.5\n"
                       "Long.HDM.DecComf = 1 3\n"
                       "Long.HDM.DecMax = 9\n"
                       "Long.HDM.TolMergeVhcl = 0.5\n"
                       "Long.HDM.TPersistAcc = 20\n"
                       "Long.HDM.TPersistDist = 20\n"
                       "Long.HDM.TAdaptTimeGap = 20\n";

struct tProbe {
    static inline tTrfFollowIn Last{};
    static inline double LastDt = -7;
    static inline int nCalls = 0;
    static inline int Fail = 0;
    static void *New(tInfo *, tInfo *, tInfo *, tTrfFollowCfg *cfg, const char *, const char *,
                     const char *)
    {
        cfg->AccMax = 1.5;
        static int handle;
        return &handle;
    }
    static int Calc(void *, tTrfFollowIn *in, double dt)
    {
        Last = *in;
        LastDt = dt;
        nCalls++;
        in->ResultAcc = 0.7;
        in->ResultDist = 33;
        return Fail ? -1 : 0;
    }
    static void Delete(void *) {}
};

class TrfFollowTest : public ::testing::Test {
  protected:
    TrafficObjects objs{4};
    std::vector<tInfo *> infs;
    std::vector<std::unique_ptr<tTrfFollow>> blocks;
    tRoadInst *savedRoad = nullptr;

    void SetUp() override
    {
        savedRoad = Env.Road;
        Env.Road = nullptr;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        Model_Init();
        ASSERT_EQ(TrfFollow_Register(), 0);
        tModelClassDesc d{};
        d.VersionId = 1;
        d.New = Model_Op(tProbe::New);
        d.Calc = Model_Op(tProbe::Calc);
        d.Delete = Model_Op(tProbe::Delete);
        ASSERT_EQ(Model_RegisterQOR(ModelClass_TrfFollow, "Probe", &d), 0);
        tProbe::Fail = 0;
        tProbe::nCalls = 0;
        traffic_Follow_ResetStaticValues();
        const double pos[3] = {0, 0, 0};
        objs.Add("Car0", pos, 0, 15);
        objs.Add("Car1", pos, 0, 15);
    }
    void TearDown() override
    {
        for (auto &b : blocks) traffic_Follow_Delete(b.get());
        for (tInfo *i : infs) InfoDelete(i);
        traffic_Follow_ResetStaticValues();
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
        Model_Cleanup();
        Env.Road = savedRoad;
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, text.c_str(), static_cast<int>(text.size()));
        infs.push_back(inf);
        return inf;
    }
    // The follow model of object i from the driver and behaviour files; NULL when it fails.
    tTrfFollow *make(const std::string &drv, const std::string &behav = "", double dt = 0.01,
                     int i = 0, const std::string &run = "", int *isGeneric = nullptr)
    {
        blocks.push_back(std::make_unique<tTrfFollow>());
        tTrfFollow *fol = blocks.back().get();
        objs.Priv(i).TrfFollow = nullptr;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "Traffic.%d.AutoDriver.", i);
        int gen = 1;
        if (traffic_Follow_New(info(run), behav.empty() ? nullptr : info(behav), info(drv),
                               &objs.Pub(i), &objs.Priv(i), fol, "Traffic.GenDriverBehavior.",
                               prefix, dt, isGeneric ? isGeneric : &gen, 1) < 0)
            return nullptr;
        fol->Drv.DesrSpd = 30;
        fol->Drv.AxMax = 10;
        fol->Drv.AxDrag = -0.3;
        return fol;
    }
    tTrfFollow *hdm(const std::string &extra = "", double dt = 0.01, int activate = 0,
                    const std::string &behavExtra = "")
    {
        return make("Long.Kind = HDM\nLong.HDM.ActivateHDM = " + std::to_string(activate) + "\n" +
                        extra,
                    std::string(HDMBehav) + behavExtra, dt);
    }
    // One step of object 0 at speed v with a leader {vl, al, gap s} (s <= 0: none).
    double step(tTrfFollow *fol, double v, double s = -1, double vl = 0, double dt = 0.01,
                int leaderId = ObjId_TrafficBase + 1)
    {
        objs.Pub(0).LongVel = v;
        fol->Drv.nObj = s > 0 ? 1 : 0;
        fol->Drv.Obj[0] = {leaderId, vl, 0, s};
        return traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, dt, TrfFollow_NotSet);
    }
};

// ---- registration and selection ----

TEST_F(TrfFollowTest, KindsRegisteredAndGenericIsTheDefault)
{
    for (const char *k : {"Generic", "HDM"}) {
        const tModelClassDesc *d = Model_Lookup(ModelClass_TrfFollow, k);
        ASSERT_NE(d, nullptr) << k;
        EXPECT_EQ(d->VersionId, 1);
        EXPECT_NE(d->Delete, nullptr);
    }
    int isGeneric = 1;
    tTrfFollow *fol = make(GenericDrv, "", 0.01, 0, "", &isGeneric);
    ASSERT_NE(fol, nullptr);
    EXPECT_EQ(isGeneric, 0);
    EXPECT_EQ(objs.Priv(0).TrfFollow, fol);
    EXPECT_DOUBLE_EQ(fol->Cfg.AccMax, 2.5);
    EXPECT_DOUBLE_EQ(fol->Cfg.DecMax, -8);
    EXPECT_DOUBLE_EQ(fol->Cfg.DecComf, -2);
    EXPECT_DOUBLE_EQ(fol->Cfg.AccExploit, 1);
    EXPECT_DOUBLE_EQ(fol->Cfg.DistPreview, 150);
    EXPECT_DOUBLE_EQ(fol->Cfg.ReactTime, 0);
    EXPECT_DOUBLE_EQ(fol->Cfg.SpeedLimCompl, 1);
    EXPECT_DOUBLE_EQ(fol->Cfg.TimeStep, 0.01);
    traffic_Follow_Delete(fol);
    EXPECT_EQ(objs.Priv(0).TrfFollow, nullptr);
    EXPECT_EQ(fol->Handle, nullptr);

    // the test run's key wins over the driver file's
    isGeneric = 1;
    fol = make(std::string(GenericDrv) + "Long.Kind = Generic\n", "", 0.01, 0,
               "Traffic.0.AutoDriver.Long.Kind = Probe\n", &isGeneric);
    ASSERT_NE(fol, nullptr);
    EXPECT_EQ(isGeneric, 1);
    EXPECT_DOUBLE_EQ(fol->Cfg.AccMax, 1.5);
}

TEST_F(TrfFollowTest, BadKindsAndParametersFailTheCreation)
{
    EXPECT_EQ(make("Long.Kind = Foo\n"), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{
                  "Long: Unknown kind 'Foo', version 0, key 'Long.Kind', file '(memory block)'"});
    EXPECT_EQ(objs.Priv(0).TrfFollow, nullptr);

    // Each value no driver has is refused by its key with the value (the decelerations count by
    // their magnitude: the file's -8 is 8).
    const struct {
        const char *key, *value, *tail;
    } cases[] = {
        {"TAdaptDist", "0", "' must be positive and non zero: 0"},
        {"TAdaptRelSpd_low", "0", "' must be positive and non zero: 0"},
        {"TAdaptRelSpd_high", "-1", "' must be positive and non zero: -1"},
        {"TimeGap", "-1.5", "' must not be below 0: -1.5"},
        {"DecMax", "0", "' must be positive and non zero: 0"},
        {"DecComf", "0", "' must be positive and non zero: 0"},
        {"AccMax", "-2.5", "' must be positive and non zero: -2.5"},
        {"AccMax", "0", "' must be positive and non zero: 0"},
        {"DistPreview", "-150", "' must not be below 0: -150"},
        {"DistStand", "-2", "' must not be below 0: -2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        std::string drv = GenericDrv;
        const std::string key = std::string("Long.Gen.") + c.key + " = ";
        const size_t at = drv.find(key) + key.size();
        drv.replace(at, drv.find('\n', at) - at, c.value);
        EXPECT_EQ(make(drv), nullptr) << c.key;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false),
                  std::vector<std::string>{
                      std::string("Traffic follow 'Generic' object 0: parameter '") + c.key +
                      c.tail + ", key 'Long.Gen." + c.key + "', file '(memory block)'"});
    }
    // A time gap that is no number is refused where it is read.
    std::string drv = GenericDrv;
    const size_t at = drv.find("Long.Gen.TimeGap = ") + 19;
    drv.replace(at, drv.find('\n', at) - at, "nan");
    EXPECT_EQ(make(drv), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).front(),
              "Value 'nan' is no number, key 'Long.Gen.TimeGap', file '(memory block)'");
}

// A follow model in a file of its own is refused; a test run naming it beside a kind fails too.
TEST_F(TrfFollowTest, ModelInExternalFileRefused)
{
    char dir[] = "/tmp/trffollowXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string misc = std::string(dir) + "/Data/Misc";
    ASSERT_EQ(std::system(("mkdir -p " + misc).c_str()), 0);
    FILE *f = std::fopen((misc + "/ExtFollow").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("Kind = Generic\n", f);
    std::fclose(f);
    char *const savedProject = SimCore.ProjectDir;
    SimCore.ProjectDir = dir;
    EXPECT_EQ(make("Long.FName = ExtFollow\n"), nullptr);
    SimCore.ProjectDir = savedProject;
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Long: Model in external file not supported"});
    EXPECT_EQ(std::system((std::string("rm -rf ") + dir).c_str()), 0);
}

// ---- the frame ----

TEST_F(TrfFollowTest, FrameHandsTheNearestStopTargetsAndOverridesToTheKind)
{
    tTrfFollow *fol = make("Long.Kind = Probe\n");
    ASSERT_NE(fol, nullptr);
    tTrfFollowDrv &d = fol->Drv;
    objs.Pub(0).LongVel = 12;
    objs.Pub(0).LongAcc = 0.4;
    const struct {
        double tl, sl, sm;
        int id;
        double dist;
    } stops[] = {
        {30, 30, 30, 2, 30},  // the junction wins a tie over the light; the marker does not
        {29, 30, 30, 1, 29},  // the light only when strictly nearer
        {30, 30, 29.9, 3, 29.9},
        {-1, -1, 40, 3, 40},
        {-1, -1, -1, -1, -1},
    };
    for (const auto &c : stops) {
        d.TrfLightId = 1;
        d.JuncStopId = 2;
        d.StopMarkerId = 3;
        d.dDist2TL = c.tl;
        d.dDist2SL = c.sl;
        d.dDist2SM = c.sm;
        EXPECT_DOUBLE_EQ(traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, 5), 0.7);
        EXPECT_EQ(tProbe::Last.StopId, c.id) << c.tl << " " << c.sl << " " << c.sm;
        EXPECT_DOUBLE_EQ(tProbe::Last.StopDist, c.dist);
    }
    EXPECT_EQ(tProbe::Last.Mode, TrfFollow_Step);
    EXPECT_DOUBLE_EQ(tProbe::Last.v, 12);
    EXPECT_DOUBLE_EQ(tProbe::Last.Acc, 0.4);
    EXPECT_DOUBLE_EQ(tProbe::Last.AccLimit, 5);
    EXPECT_DOUBLE_EQ(tProbe::Last.TimeGapFac, 1);
    EXPECT_DOUBLE_EQ(tProbe::Last.DesrSpd, 30);
    EXPECT_DOUBLE_EQ(tProbe::Last.AxMax, 10);

    // the junction's virtual leading object among the speed targets
    d.nSpeedTrg = 2;
    d.SpeedTrg[0] = {13.9, -20};
    d.SpeedTrg[1] = {8, 50};
    d.JuncLeadActive = 1;
    d.JuncLeadVel = 10;
    d.JuncLeadDist = -5;
    traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, 5);
    ASSERT_EQ(tProbe::Last.nSpeedTrg, 2);
    EXPECT_DOUBLE_EQ(tProbe::Last.SpeedTrg[0].Vel, 10);
    EXPECT_DOUBLE_EQ(tProbe::Last.SpeedTrg[0].Dist, -5);
    EXPECT_DOUBLE_EQ(tProbe::Last.SpeedTrg[1].Vel, 8);
    d.JuncLeadDist = 30; // ahead: inserted before the first farther target
    d.nSpeedTrg = 3;
    d.SpeedTrg[2] = {5, 90};
    traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, 5);
    ASSERT_EQ(tProbe::Last.nSpeedTrg, 3);
    EXPECT_DOUBLE_EQ(tProbe::Last.SpeedTrg[0].Vel, 13.9);
    EXPECT_DOUBLE_EQ(tProbe::Last.SpeedTrg[1].Vel, 10);
    EXPECT_DOUBLE_EQ(tProbe::Last.SpeedTrg[2].Vel, 8);

    // the lane-change model's factor, speed and cap
    d.LCTimeGapFac = 0.5;
    d.LCDesrSpd = 20;
    d.LCAxCap = 0.2;
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, 5), 0.2);
    EXPECT_DOUBLE_EQ(tProbe::Last.TimeGapFac, 0.5);
    EXPECT_DOUBLE_EQ(tProbe::Last.DesrSpd, 20);

    // a failing kind means no limit; an object waiting at its source gets 0 and no call
    tProbe::Fail = 1;
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, 5),
                     TrfFollow_NoLimit);
    tProbe::Fail = 0;
    objs.Priv(0).WaitingSrcObj = 1;
    const int n = tProbe::nCalls;
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, 5), 0);
    EXPECT_EQ(tProbe::nCalls, n);
    objs.Priv(0).WaitingSrcObj = 0;
}

// The queries by object id reach the object's model with the driver's period as time step (no
// update rate set: the object's own step, never -1); a missing object or model answers -1 / 11.
TEST_F(TrfFollowTest, QueriesByObjectIdUseTheObjectsStep)
{
    tTrfFollow *fol = make("Long.Kind = Probe\n", "", 0.02);
    ASSERT_NE(fol, nullptr);
    const int id = ObjId_TrafficBase;
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_AccNoInt_ByObjId(id, 1.2, 25, 14, 20, 0.1, 10, -0.5), 0.7);
    EXPECT_EQ(tProbe::Last.Mode, TrfFollow_AccNoHist);
    EXPECT_DOUBLE_EQ(tProbe::LastDt, 0.02);
    ASSERT_EQ(tProbe::Last.nObj, 1);
    EXPECT_DOUBLE_EQ(tProbe::Last.Obj[0].Dist, 25);
    EXPECT_DOUBLE_EQ(tProbe::Last.Obj[0].Vel, 10);
    EXPECT_DOUBLE_EQ(tProbe::Last.Obj[0].Acc, -0.5);
    EXPECT_DOUBLE_EQ(tProbe::Last.TimeGapFac, 1.2);
    EXPECT_EQ(tProbe::Last.StopId, -1);

    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_AccFreeNoInt_ByObjId(id, 14, 20, 0.1, 1.7), 0.7);
    EXPECT_EQ(tProbe::Last.Mode, TrfFollow_AccFree);
    EXPECT_DOUBLE_EQ(tProbe::LastDt, 0.02);
    EXPECT_DOUBLE_EQ(tProbe::Last.AxMax, 1.7);
    EXPECT_EQ(tProbe::Last.nObj, 0);

    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_dDist_ByObjId(id, 1, 14, 10), 33);
    EXPECT_EQ(tProbe::Last.Mode, TrfFollow_DesrDist);
    EXPECT_DOUBLE_EQ(tProbe::LastDt, 0);

    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_dDist_ByObjId(id + 1, 1, 14, 10), -1); // no model
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_AccFreeNoInt_ByObjId(id + 3, 14, 20, 0, 1), 11);
    tProbe::Fail = 1;
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_AccNoInt_ByObjId(id, 1, 25, 14, 20, 0, 10, 0), 11);
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_dDist_ByObjId(id, 1, 14, 10), -1);
}

// ---- Generic ----

// Points of the Generic model from its equations (k = 1/s, b = -2, s0 = 2 m, T = 1.5 s,
// TAdaptDist 4 s, relative-speed times 2 s / 1 s about 2 m/s, AccMax 2.5, DecMax -8).
TEST_F(TrfFollowTest, GenericPointsByHand)
{
    tTrfFollow *fol = make(GenericDrv);
    ASSERT_NE(fol, nullptr);
    tTrfFollowDrv &d = fol->Drv;
    auto withTarget = [&](double v, double desr, double vt, double dt) {
        d.DesrSpd = desr;
        d.nSpeedTrg = 2;
        d.SpeedTrg[0] = {0, 0};
        d.SpeedTrg[1] = {vt, dt};
        return step(fol, v);
    };
    // v = 30, 20 m/s at 80 m: o = 2, r = (22^2 - 20^2)/2 + (30^2 - 22^2)/4 = 146 m > 80 m, vd = 20
    EXPECT_DOUBLE_EQ(withTarget(30, 30, 20, 80), -2);
    EXPECT_DOUBLE_EQ(withTarget(30, 30, 20, 145.9), -2);
    EXPECT_DOUBLE_EQ(withTarget(30, 30, 20, 146.1), 0);
    // within o of the target r = (v + vt)/k = 41 m
    EXPECT_DOUBLE_EQ(withTarget(21, 21, 20, 40.9), -1);
    EXPECT_DOUBLE_EQ(withTarget(21, 21, 20, 41.1), 0);
    d.nSpeedTrg = 0;

    // following: e = (s - s0 - T v)/4 + vl - v
    d.DesrSpd = 10;
    EXPECT_NEAR(step(fol, 0, 0.3, 0), (0.3 - 2) / 4 / 2 - 0.6, 1e-12); // close: -0.6 more
    d.DesrSpd = 20;
    EXPECT_NEAR(step(fol, 20, 40, 10), -((8.0 - 2) / 1 + 2.0 / 2), 1e-12); // e = -8 beyond 2 m/s
    EXPECT_NEAR(step(fol, 20, 300, 20), 0, 1e-12);                          // far: the speed rules
    EXPECT_NEAR(step(fol, 10, 300, 20), 2.5, 1e-12);                        // capped at AccMax

    // stop 10 m ahead at 5 m/s: -v^2/(2 st) = -1.25 within 25/|b| + 2 s0 = 16.5 m only
    d.DesrSpd = 5;
    d.dDist2SM = 10;
    d.StopMarkerId = 7;
    EXPECT_DOUBLE_EQ(step(fol, 5), -1.25);
    d.dDist2SM = 16.6;
    EXPECT_DOUBLE_EQ(step(fol, 5), 0);
    d.dDist2SM = -1;

    // desired gap T v Tf + s0 + (v - vl) TAdaptDist
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_dDist(&objs.Pub(0), fol, 1, 20, 15), 30 + 2 + 20);
    EXPECT_DOUBLE_EQ(traffic_Follow_Calc_dDist(&objs.Pub(0), fol, 0.5, 20, 20), 15 + 2);
}

// ---- HDM ----

// Free road: a (1 - (v/vd)^delta) up to vd, -b (1 - (vd/v)^(a delta/b)) above it.
TEST_F(TrfFollowTest, HDMFreeRoadClosedForms)
{
    tTrfFollow *fol = hdm();
    ASSERT_NE(fol, nullptr);
    EXPECT_DOUBLE_EQ(fol->Cfg.AccMax, 1);
    EXPECT_DOUBLE_EQ(fol->Cfg.DecComf, -2);
    EXPECT_DOUBLE_EQ(fol->Cfg.DecMax, -9);
    EXPECT_DOUBLE_EQ(fol->Cfg.ReactTime, 0);
    EXPECT_NEAR(fol->Cfg.AccExploit, 0.65, 1e-12);
    EXPECT_NEAR(fol->Cfg.SpeedLimCompl, 1.1, 1e-12);
    EXPECT_DOUBLE_EQ(fol->Cfg.DistPreview, 250);
    fol->Drv.DesrSpd = 20;
    const double cases[][2] = {{0, 1}, {10, 1 - 1.0 / 16}, {20, 0}, {22, -2 * (1 - 1 / 1.21)}};
    for (const auto &c : cases) EXPECT_NEAR(step(fol, c[0]), c[1], 1e-12) << c[0];
    EXPECT_NEAR(step(fol, 22), -0.347, 5e-4);
    // the same through the free-road query, capped by e AxMax: 0.65 * 1 (cap 1)
    EXPECT_NEAR(traffic_Follow_Calc_AccFreeNoInt_ByObjId(ObjId_TrafficBase, 10, 20, 0, 1),
                0.65 * (1 - 1.0 / 16), 1e-12);
}

// A personality from its seven parameters: each value at its place of the range, L = min +
// (max - min) x: a = L(AccMax, p3), b = L(DecComf, 1 - (p6 + p1)/2), e = L(Exploit, p3),
// chi = L(Compliance, 1 - p4), preview = L(DistPreview, p6), reaction L(TimeReact, 1 - p5).
TEST_F(TrfFollowTest, HDMPersonalityFromItsParameters)
{
    tTrfFollow *fol = hdm("Long.HDM.Param = 0.1 0.2 0.3 0.4 0.6 0.7 0.9\n", 0.01, 1);
    ASSERT_NE(fol, nullptr);
    EXPECT_NEAR(fol->Cfg.AccMax, 0.5 + 1.0 * 0.4, 1e-12);
    EXPECT_NEAR(fol->Cfg.DecComf, -(1 + 2 * (1 - (0.9 + 0.2) / 2)), 1e-12);
    EXPECT_NEAR(fol->Cfg.AccExploit, 0.3 + 0.7 * 0.4, 1e-12);
    EXPECT_NEAR(fol->Cfg.SpeedLimCompl, 0.8 + 0.6 * (1 - 0.6), 1e-12);
    EXPECT_NEAR(fol->Cfg.DistPreview, 100 + 300 * 0.9, 1e-12);
    EXPECT_NEAR(fol->Cfg.ReactTime, 0.3 + 1.0 * (1 - 0.7), 1e-12);
    // values outside [0, 1] are clamped: p3 = 2 gives the largest acceleration
    traffic_Follow_Delete(fol);
    fol = hdm("Long.HDM.Param = 0.5 0.5 0.5 2 0.5 0.5 0.5\n");
    ASSERT_NE(fol, nullptr);
    EXPECT_NEAR(fol->Cfg.AccMax, 1.5, 1e-12);
}

// Speed targets ahead: a target vt (times the compliance 1.1) is adopted when it lies nearer
// than (v^2 - vt^2) / (b (1 - (vt/v)^(a delta / b))); it stays while the list carries it.
TEST_F(TrfFollowTest, HDMSpeedTargetsAhead)
{
    tTrfFollow *fol = hdm();
    ASSERT_NE(fol, nullptr);
    tTrfFollowDrv &d = fol->Drv;
    d.DesrSpd = 20;
    const double vt = 11; // 10 m/s with the compliance
    const double needed = (400 - vt * vt) / (2 * (1 - std::pow(vt / 20, 2)));
    const double braking = -2 * (1 - std::pow(vt / 20, 2)); // the free-road term above vt
    auto withTarget = [&](double dist) {
        d.nSpeedTrg = 2;
        d.SpeedTrg[0] = {0, 0};
        d.SpeedTrg[1] = {10, dist};
        return step(fol, 20);
    };
    EXPECT_NEAR(withTarget(needed + 1), 0, 1e-12);
    EXPECT_NEAR(withTarget(needed - 1), braking, 1e-12);
    EXPECT_NEAR(withTarget(needed + 50), braking, 1e-12); // adopted: kept while listed
    d.nSpeedTrg = 0;
    EXPECT_NEAR(step(fol, 20), 0, 1e-12);
    EXPECT_NEAR(withTarget(needed + 50), 0, 1e-12);
    // the first target is the limit in force, also times the compliance
    d.nSpeedTrg = 1;
    d.SpeedTrg[0] = {10, -3};
    EXPECT_NEAR(step(fol, 11), 0, 1e-12);
}

// The model's quantities, declared when "Traffic-AutoDrv" is selected, read the model while it
// lives and a placeholder afterwards.
TEST_F(TrfFollowTest, HDMQuantities)
{
    DDictInit();
    tInfo *savedSim = SimCore.SimParam;
    SimCore.SimParam = info("DataDict.AddQuants = Traffic-AutoDrv\n");
    tTrfFollow *fol = hdm("", 0.01, 1);
    SimCore.SimParam = savedSim;
    ASSERT_NE(fol, nullptr);
    tDDictEntry *gap = DDictGetEntry("Traffic.Car0.AutoDrv.HDM.TGap");
    ASSERT_NE(gap, nullptr);
    for (const char *q : {"StopLine.dDist", "Ahead0.dDist", "Ahead0.vel"})
        EXPECT_NE(DDictGetEntry((std::string("Traffic.Car0.AutoDrv.HDM.") + q).c_str()), nullptr);
    fol->Drv.DesrSpd = 20;
    traffic_Follow_Reset(&objs.Pub(0), fol); // 15 m/s: between vLow and vHigh
    step(fol, 15);
    const double u = (15 - 13.88888888888889) / (27.77777777777778 - 13.88888888888889);
    EXPECT_NEAR(*static_cast<double *>(gap->Var), 0.9 * (1.55 / 0.9 + (1 - 1.55 / 0.9) * u), 1e-3);
    traffic_Follow_Delete(fol);
    EXPECT_DOUBLE_EQ(*static_cast<double *>(DDictGetEntry("Traffic.Car0.AutoDrv.HDM.TGap")->Var), 0);
    DDictUninit();
}

// Pure IIDM (no ACC blend): approaching a standing object at 20 m with 10 m/s,
// s* = s0 + T v + v^2 / (2 sqrt(a b)) and a (1 - (s*/s)^2).
TEST_F(TrfFollowTest, HDMApproachToAStandingObject)
{
    tTrfFollow *fol = hdm("", 0.01, 0, "Long.HDM.TolMergeVhcl = 0\n");
    ASSERT_NE(fol, nullptr);
    fol->Drv.DesrSpd = 20;
    const double sStar = 2 + 0.9 * 10 + 100 / (2 * std::sqrt(2.0));
    EXPECT_NEAR(step(fol, 10, 20, 0), 1 - (sStar / 20) * (sStar / 20), 1e-12);
    EXPECT_NEAR(step(fol, 10, 2000, 0), 0.9375 * (1 - std::pow(sStar / 2000, 2 / 0.9375)), 1e-12);
    // never below DecMax
    EXPECT_DOUBLE_EQ(step(fol, 10, 3, 0), -9);

    // integrated to standstill it stops short of the object near s0: the dynamic term brakes it
    // to rest a little inside s0 (1.68 m here, also at a tenth of the step), never at the object
    double v = 15, s = 120;
    const double dt = 0.01;
    for (int i = 0; i < 20000; i++) {
        const double a = step(fol, v, s, 0, dt);
        v = std::max(0.0, v + a * dt);
        s -= v * dt;
        ASSERT_GT(s, 0.5);
    }
    EXPECT_LT(v, 0.01);
    EXPECT_GT(s, 1.5);
    EXPECT_LT(s, 2.5);
}

// Behind a leader at constant speed the follower settles at s0 + v T (within 1 %), also with
// the ACC blend; the desired distance says the same.
TEST_F(TrfFollowTest, HDMSettlesAtTheEquilibriumGap)
{
    for (const char *merge : {"0", "0.5", "1"}) {
        traffic_Follow_ResetStaticValues();
        tTrfFollow *fol = hdm("", 0.01, 0, std::string("Long.HDM.TolMergeVhcl = ") + merge + "\n");
        ASSERT_NE(fol, nullptr);
        fol->Drv.DesrSpd = 30;
        const double vl = 15, dt = 0.01;
        double v = 20, s = 60;
        for (int i = 0; i < 30000; i++) {
            const double a = step(fol, v, s, vl, dt);
            v += a * dt;
            s += (vl - v) * dt;
        }
        const double eq = 2 + 15 * 0.9;
        EXPECT_NEAR(s, eq, 0.01 * eq) << merge;
        EXPECT_NEAR(v, vl, 1e-3) << merge;
        EXPECT_NEAR(traffic_Follow_Calc_dDist(&objs.Pub(0), fol, 1, vl, vl), eq, 1e-12);
        traffic_Follow_Delete(fol);
    }
}

// With the human driver on a leader that shows up is perceived one reaction time later: until
// then the driver accelerates as on the free road.
TEST_F(TrfFollowTest, HDMReactsOneReactionTimeLate)
{
    const std::string quiet = "Long.HDM.AccDiscret = 0\nLong.HDM.SDAcc = 0 1e-9\n"
                              "Long.HDM.SDrelAppRate = 0 1e-9\nLong.HDM.SDrelDist = 0 1e-9\n";
    tTrfFollow *fol = hdm("", 0.01, 1, quiet);
    ASSERT_NE(fol, nullptr);
    EXPECT_NEAR(fol->Cfg.ReactTime, 0.8, 1e-12);
    fol->Drv.DesrSpd = 20;
    traffic_Follow_Reset(&objs.Pub(0), fol);
    for (int i = 0; i < 200; i++) step(fol, 15); // past the start-up window
    const double free = step(fol, 15);
    EXPECT_NEAR(free, 1 - std::pow(0.75, 4), 1e-6);
    int first = -1;
    for (int i = 0; i < 150 && first < 0; i++)
        if (step(fol, 15, 20, 0) < 0) first = i;
    // the reaction time is 0.8 s, T' = 0.79 s and the history needs T' + dt/2
    EXPECT_GE(first, 79);
    EXPECT_LE(first, 81);
}

// The human driver comes to rest before a stop line and the standstill controller holds it there.
TEST_F(TrfFollowTest, HDMStopsAtAStopLine)
{
    const std::string quiet = "Long.HDM.AccDiscret = 0\nLong.HDM.SDAcc = 0 1e-9\n"
                              "Long.HDM.SDrelAppRate = 0 1e-9\nLong.HDM.SDrelDist = 0 1e-9\n";
    tTrfFollow *fol = hdm("", 0.01, 1, quiet);
    ASSERT_NE(fol, nullptr);
    fol->Drv.DesrSpd = 20;
    fol->Drv.StopMarkerId = 4;
    traffic_Follow_Reset(&objs.Pub(0), fol);
    double v = 15, x = 0;
    const double line = 150, dt = 0.01;
    for (int i = 0; i < 6000; i++) {
        fol->Drv.dDist2SM = line - x;
        objs.Pub(0).LongVel = v;
        const double a = traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, dt, TrfFollow_NotSet);
        v = std::max(0.0, v + a * dt);
        x += v * dt;
        ASSERT_LT(x, line);
    }
    EXPECT_LT(v, 0.01);
    EXPECT_LT(line - x, 2 * 2.0); // within 2 s0 of the line
}

// Two leaders that swap their order keep their histories: the driver still sees both; two new
// objects in their places are not perceived for a reaction time.
TEST_F(TrfFollowTest, HDMHistoriesFollowTheirObjects)
{
    const std::string quiet = "Long.HDM.AccDiscret = 0\nLong.HDM.SDAcc = 0 1e-9\n"
                              "Long.HDM.SDrelAppRate = 0 1e-9\nLong.HDM.SDrelDist = 0 1e-9\n";
    tTrfFollow *fol = hdm("", 0.01, 1, quiet);
    ASSERT_NE(fol, nullptr);
    fol->Drv.DesrSpd = 20;
    objs.Pub(0).LongVel = 15;
    auto two = [&](int idA, double sA, int idB, double sB) {
        fol->Drv.nObj = 2;
        fol->Drv.Obj[0] = {idA, 15, 0, sA};
        fol->Drv.Obj[1] = {idB, 15, 0, sB};
        return traffic_Follow_Calc_Ax(&objs.Pub(0), &objs.Priv(0), fol, 0.01, TrfFollow_NotSet);
    };
    for (int i = 0; i < 300; i++) two(1, 10, 2, 40);
    const double following = two(1, 10, 2, 40);
    EXPECT_LT(following, -0.5);
    EXPECT_NEAR(two(2, 10, 1, 40), following, 0.05); // swapped: object 1's history at 10 m is kept
    const double fresh = two(3, 10, 4, 40);          // new objects: not perceived yet
    EXPECT_NEAR(fresh, 1 - std::pow(0.75, 4), 1e-6);
}

// Discrete steps of sigma_a = 0.1: 0.234 gives 0.2 coming from below and 0.3 coming from above.
TEST_F(TrfFollowTest, HDMDiscreteAccelerationSteps)
{
    tTrfFollow *fol = hdm("", 0.01, 1, "Long.HDM.TPersistAcc = 1e12\n");
    ASSERT_NE(fol, nullptr);
    fol->Drv.DesrSpd = 20;
    auto vFor = [](double acc) { return 20 * std::pow(1 - acc, 0.25); }; // a = 1, delta = 4
    traffic_Follow_Reset(&objs.Pub(0), fol);
    EXPECT_NEAR(step(fol, vFor(0.234)), 0.2, 1e-12);
    EXPECT_NEAR(step(fol, vFor(0.29)), 0.3, 1e-12);
    EXPECT_NEAR(step(fol, vFor(0.234)), 0.3, 1e-12);
    EXPECT_NEAR(step(fol, vFor(0.18)), 0.2, 1e-12);
    EXPECT_NEAR(step(fol, vFor(0.05)), 0.1, 1e-12); // 0.5 steps from 0.2: beyond 0.3
}

// The reaction buffer is sized from the reaction-time range at the object's step: an object
// stepped every 1 ms with reaction times up to 1.3 s (or a reaction time of 0.5 s) is made; a
// range no memory can hold is refused.
TEST_F(TrfFollowTest, HDMReactionBufferSizedFromTheRange)
{
    tTrfFollow *fol = hdm("", 0.001, 1);
    ASSERT_NE(fol, nullptr);
    EXPECT_NEAR(fol->Cfg.ReactTime, 0.8, 1e-12);
    fol->Drv.DesrSpd = 20;
    for (int i = 0; i < 2000; i++) step(fol, 15, 30, 15, 0.001);
    traffic_Follow_Delete(fol);

    traffic_Follow_ResetStaticValues();
    fol = hdm("", 0.001, 1, "Long.HDM.TimeReact = 0.4 0.6\n");
    ASSERT_NE(fol, nullptr);
    EXPECT_NEAR(fol->Cfg.ReactTime, 0.5, 1e-12);
    traffic_Follow_Delete(fol);

    traffic_Follow_ResetStaticValues();
    EXPECT_EQ(hdm("", 0.001, 1, "Long.HDM.TimeReact = 0.3 1e7\n"), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{
                  "Traffic follow 'HDM' object 0: size of maximum reaction buffer reached"});
    // without the human driver no buffer is needed
    EXPECT_NE(hdm("", 0.001, 0), nullptr);
}

TEST_F(TrfFollowTest, HDMBadRanges)
{
    const struct {
        const char *line;
        const char *msg;
    } cases[] = {
        {"Long.HDM.AccMax = 1 2 3\n",
         "Wrong number of values for maximum acceleration: '1 2 3', key 'Long.HDM.AccMax'"},
        {"Long.HDM.DistStand = 3 1\n",
         "Minimum value for standstill distance must be lower: '3 1', key 'Long.HDM.DistStand'"},
        {"Long.HDM.TimeReact = -1 1\n",
         "Values for reaction time must be positive: '-1 1', key 'Long.HDM.TimeReact'"},
        {"Long.HDM.TimeGap_HighSpd = nan 1\n", "Values for time gap (high speed) must be finite: "
                                               "'nan 1', key 'Long.HDM.TimeGap_HighSpd'"},
    };
    for (const auto &c : cases) {
        traffic_Follow_ResetStaticValues();
        EXPECT_EQ(hdm("", 0.01, 0, c.line), nullptr) << c.line;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false),
                  std::vector<std::string>{std::string("Traffic follow 'HDM' object 0: ") + c.msg +
                                           ", file '(memory block)'"});
    }
    // The object's seven personality values: a list of another length, or one not finite.
    for (const char *param :
         {"0.5 0.5", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5", "0.5 0.5 nan 0.5 0.5 0.5 0.5"}) {
        traffic_Follow_ResetStaticValues();
        EXPECT_EQ(hdm(std::string("Long.HDM.Param = ") + param + "\n"), nullptr) << param;
        const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
        EXPECT_NE(std::find(errs.begin(), errs.end(),
                            std::string(
                                "Traffic follow 'HDM' object 0: Wrong number of values for object "
                                "parameters (7 finite numbers of 0 .. 1): '") +
                                param + "', key 'Long.HDM.Param', file '(memory block)'"),
                  errs.end())
            << ::testing::PrintToString(errs);
    }
}

// The regular step of the human driver allocates nothing.
TEST_F(TrfFollowTest, HDMStepAllocatesNothing)
{
    tTrfFollow *fol = hdm("", 0.001, 1);
    ASSERT_NE(fol, nullptr);
    fol->Drv.DesrSpd = 20;
    fol->Drv.dDist2SM = 80;
    fol->Drv.StopMarkerId = 5;
    step(fol, 15, 30, 14, 0.001);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 2000; i++) step(fol, 15, 30 - i * 0.001, 14, 0.001, ObjId_TrafficBase + 1 + i / 500);
    TestCountAllocs = false;
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

} // namespace
