// Tests of the displacement compliance kinds (one and two arguments, the mirror onto the other
// side, the refusals) and of the trailer axle kinematics kinds against their closed forms.
#include "vehicle/susp/Susp.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/susp/Susp_KnC_Com.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tNew = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
using tCalc = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
using tDel = void(void *);

class SuspKnCDisplaceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Susp_KnC_Register(), 0);
        inf = InfoNew();
    }
    void TearDown() override
    {
        for (auto [d, h] : made) Model_OpAs<tDel>(d->Delete)(h);
        InfoDelete(inf);
        Model_Cleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }
    void set(const std::string &k, const std::string &v) { InfoSetStr(inf, k.c_str(), v.c_str()); }
    // The kind's model for suspension suspNo from the keys under "C." (left side given).
    void *make(int cls, const char *kind, int suspNo)
    {
        const tModelClassDesc *d = Model_Lookup(cls, kind);
        EXPECT_NE(d, nullptr) << kind;
        if (d == nullptr) return nullptr;
        set("C.Kind", kind);
        cfg = tSuspKnC_CfgIF{};
        cfg.SuspNo = suspNo;
        void *h = Model_OpAs<tNew>(d->New)(inf, &cfg, "C.Kind", "C.");
        if (h != nullptr) made.push_back({d, h});
        desc = d;
        return h;
    }
    // The settled output of a compliance model for the own and opposite interfaces.
    void settle(void *h, tSuspKnC_IF *own, tSuspKnC_IF *opp)
    {
        for (int n = 0; n < 3; n++) {
            for (double &c : own->Com) c = 0.0;
            Model_OpAs<tCalc>(desc->Calc)(h, own, opp, n == 0 ? 0.0 : 1e9);
        }
    }
    tInfo *inf = nullptr;
    tSuspKnC_CfgIF cfg{};
    const tModelClassDesc *desc = nullptr;
    std::vector<std::pair<const tModelClassDesc *, void *>> made;
};

// A piecewise linear characteristic f(F) of ty and rz given for the left wheel: the right wheel of a lateral-force map gives s f(-F), of a vertical one s f(F), with s
// the output sign (ty and rz change sign); "FrcOpp.x" reads the other wheel's force.
TEST_F(SuspKnCDisplaceTest, Displace1DMirrorsItsOutputAndTheLateralArgument)
{
    set("C.L.Arg0", "\n-4000\n0\n1000\n4000");
    set("C.L.Data.Name", "ty rz");
    set("C.L.Data", "\n-8e-3 -2e-3\n0 0\n2e-3 1e-3\n8e-3 3e-3");
    auto f = [](double F, int k) { // the table's own interpolation, by hand
        const double x[4] = {-4000, 0, 1000, 4000}, y[2][4] = {{-8e-3, 0, 2e-3, 8e-3}, {-2e-3, 0, 1e-3, 3e-3}};
        int i = F < 0 ? 0 : F < 1000 ? 1 : 2;
        return y[k][i] + (y[k][i + 1] - y[k][i]) * (F - x[i]) / (x[i + 1] - x[i]);
    };
    struct Case {
        const char *arg;
        int suspNo, comp;
        bool flip; // the argument changes sign under the mirror
        bool opp;
    } cases[] = {{"Frc.y", 0, 1, false, false}, {"Frc.y", 1, 1, true, false},
                 {"Frc.z", 1, 2, false, false}, {"FrcOpp.x", 0, 0, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.arg) + " " + std::to_string(c.suspNo));
        set("C.L.Arg", c.arg);
        void *h = make(ModelClass_SuspKnC_Com, "Displace1DFr2", c.suspNo);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr2);
        for (double F : {-3000.0, 500.0, 2500.0}) {
            tSuspKnC_IF own{}, opp{};
            double *w = c.opp ? opp.Frc2WC : own.Frc2WC;
            w[c.comp] = F;
            settle(h, &own, &opp);
            const double s = c.suspNo == 1 ? -1.0 : 1.0, a = c.flip ? -F : F;
            // The map holds its values in single precision.
            EXPECT_NEAR(own.Com[SuspKin_ty], s * f(a, 0), 1e-7 * std::fabs(f(a, 0))) << F;
            EXPECT_NEAR(own.Com[SuspKin_rz], s * f(a, 1), 1e-7 * std::fabs(f(a, 1))) << F;
            EXPECT_EQ(own.Com[SuspKin_tx], 0.0);
        }
    }
    // dt = 0 leaves the compliance alone.
    tSuspKnC_IF own{}, opp{};
    own.Frc2WC[0] = 3000;
    Model_OpAs<tCalc>(desc->Calc)(made.back().second, &own, &opp, 0.0);
    EXPECT_EQ(own.Com[SuspKin_ty], 0.0);
    // The older name is refused with its message.
    set("C.L.Arg", "Frc.y");
    EXPECT_EQ(make(ModelClass_SuspKnC_Com, "DisplaceLinFr1", 0), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Usage of compliance model \"DisplaceLinFr1\" is "
                                       "deprecated, use \"Displace1DFr1\" instead., key 'C.Kind', file ''"});
}

// The argument and the names of the columns are the words of their values without the comment,
// and words behind the argument are warned of: the names' comment counted columns the data did
// not have (the model was refused), a comment glued to the argument made it an unknown one, a
// second argument went unsaid. Each model yields what the one of the plain keys does.
TEST_F(SuspKnCDisplaceTest, ArgumentAndColumnNamesLeaveTheCommentOut)
{
    const struct {
        const char *key, *value, *warned; // warned: NULL none
    } cases[] = {
        {"C.L.Data.Name", "ty rz # lateral and toe", nullptr},
        {"C.L.Data.Name", "ty rz#glued", nullptr},
        {"C.L.Arg", "Frc.y#lateral force", nullptr},
        {"C.L.Arg", "Frc.y Frc.z", "Words 'Frc.z' behind the last field are ignored, key 'C.L.Arg', file ''"},
    };
    auto base = [&] {
        set("C.L.Arg0", "\n-4000\n0\n1000\n4000");
        set("C.L.Data.Name", "ty rz");
        set("C.L.Data", "\n-8e-3 -2e-3\n0 0\n2e-3 1e-3\n8e-3 3e-3");
        set("C.L.Arg", "Frc.y");
    };
    auto out = [&](void *h) {
        tSuspKnC_IF own{}, opp{};
        own.Frc2WC[1] = 2500;
        settle(h, &own, &opp);
        return std::pair{own.Com[SuspKin_ty], own.Com[SuspKin_rz]};
    };
    base();
    void *ref = make(ModelClass_SuspKnC_Com, "Displace1DFr2", 0);
    ASSERT_NE(ref, nullptr);
    const auto want = out(ref);
    EXPECT_NE(want.first, 0.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        base();
        set(c.key, c.value);
        void *h = make(ModelClass_SuspKnC_Com, "Displace1DFr2", 0);
        EXPECT_NE(h, nullptr);
        if (h != nullptr) {
            EXPECT_EQ(out(h), want);
        }
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
                  c.warned != nullptr ? std::vector<std::string>{c.warned} : std::vector<std::string>{});
    }
    // Two arguments: the comment glued to the second is none of it, a third word is said.
    const struct {
        const char *value, *warned;
    } twoD[] = {{"steer Frc.y#the force", nullptr},
                {"steer Frc.y more", "Words 'more' behind the last field are ignored, key 'C.L.Arg', file ''"}};
    for (const auto &c : twoD) {
        SCOPED_TRACE(c.value);
        set("C.L.Arg", c.value);
        set("C.L.Arg0", "\n-0.05\n0\n0.05");
        set("C.L.Arg1", "\n-2000\n0\n2000");
        set("C.L.Data.Name", "a b tx");
        std::string d;
        for (double x : {-0.05, 0.0, 0.05})
            for (double y : {-2000.0, 0.0, 2000.0}) d += "\n" + std::to_string(x) + " " + std::to_string(y) + " 0.001";
        set("C.L.Data", d);
        EXPECT_NE(make(ModelClass_SuspKnC_Com, "Displace2DFr1", 0), nullptr);
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
                  c.warned != nullptr ? std::vector<std::string>{c.warned} : std::vector<std::string>{});
    }
}

// The kind's version is a whole number as the parameter reader takes one: read at its digits
// "1x" was version 1. A kind that is not there is refused.
TEST_F(SuspKnCDisplaceTest, KindVersionIsAWholeNumber)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Com, "Displace1DFr2");
    ASSERT_NE(d, nullptr);
    const struct {
        const char *kind, *error;
    } cases[] = {
        {"Displace1DFr2 1x", "Value '1x' is no whole number, key 'C.Kind', file ''"},
        {"Displace1DFr2 \t 1.5 more", "Value '1.5' is no whole number, key 'C.Kind', file ''"},
        // the key named once (the text named it again)
        {"", "Missing Parameter, key 'C.Kind', file ''"},
        {"Displace1DFr2 2",
         "Suspension KnC 'Displace1D': Unsupported version (got 2, expected 0..1), key 'C.Kind', file ''"},
    };
    for (const auto &c : cases) {
        set("C.Kind", c.kind);
        cfg = tSuspKnC_CfgIF{};
        EXPECT_EQ(Model_OpAs<tNew>(d->New)(inf, &cfg, "C.Kind", "C."), nullptr) << c.kind;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{c.error});
    }
}

// Two arguments: (steer, Fy) on the mirrored side reverses and negates both axes; (Fy, FyOpp)
// is evaluated at both sides' forces; mismatched or vertical arguments are refused.
TEST_F(SuspKnCDisplaceTest, Displace2DArgumentsAndMirror)
{
    // tx = 1e-3 a1 + 1e-7 a2 + 1e-9 a1 a2 on the grid: bilinear, so exact between points (to the
    // map's single precision).
    auto num = [](double x) {
        char b[32];
        snprintf(b, sizeof b, "%.17g", x);
        return std::string(b);
    };
    auto grid = [&](const char *args, std::vector<double> a1, std::vector<double> a2) {
        set("C.L.Arg", args);
        std::string s1, s2, d;
        for (double x : a1) s1 += "\n" + num(x);
        for (double x : a2) s2 += "\n" + num(x);
        for (double x : a1)
            for (double y : a2)
                d += "\n" + num(x) + " " + num(y) + " " + num(1e-3 * x + 1e-7 * y + 1e-9 * x * y);
        set("C.L.Arg0", s1);
        set("C.L.Arg1", s2);
        set("C.L.Data.Name", "a b tx");
        set("C.L.Data", d);
    };
    auto tx = [](double a1, double a2) { return 1e-3 * a1 + 1e-7 * a2 + 1e-9 * a1 * a2; };
    grid("steer Frc.y", {-0.05, 0, 0.05}, {-2000, 0, 2000});
    void *r = make(ModelClass_SuspKnC_Com, "Displace2DFr1", 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    tSuspKnC_IF own{}, opp{};
    own.qSteer = 0.03;
    own.Frc2WC[1] = 1500;
    settle(r, &own, &opp);
    EXPECT_NEAR(own.Com[SuspKin_tx], tx(-0.03, -1500), 1e-7 * std::fabs(tx(0.03, 1500)));

    grid("Frc.y FrcOpp.y", {-2000, 0, 2000}, {-2000, 0, 2000});
    void *b = make(ModelClass_SuspKnC_Com, "Displace2DFr2", 0);
    ASSERT_NE(b, nullptr);
    tSuspKnC_IF o2{}, p2{};
    o2.Frc2WC[1] = 1200;
    p2.Frc2WC[1] = -700;
    settle(b, &o2, &p2);
    EXPECT_NEAR(o2.Com[SuspKin_tx], tx(1200, -700), 1e-7 * tx(1200, -700));

    const struct {
        const char *args, *msg;
    } bad[] = {{"Frc.y FrcOpp.x",
                "Suspension KnC 'Displace2D' front left: Unsupported force argument 'FrcOpp.x', "
                "key 'C.L.Arg', file ''"},
               {"Frc.z Frc.z",
                "Suspension KnC 'Displace2D' front left: Unsupported first argument 'Frc.z', key "
                "'C.L.Arg', file ''"}};
    for (const auto &x : bad) {
        grid(x.args, {-1, 1}, {-1, 1});
        EXPECT_EQ(make(ModelClass_SuspKnC_Com, "Displace2DFr2", 0), nullptr);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{x.msg});
    }
}

// ---- trailer axle kinds ----

TEST_F(SuspKnCDisplaceTest, TrailerKindsFollowTheirClosedForms)
{
    set("C.L.Toe", "0.002");
    set("C.L.Camber", "0.01");
    set("C.L.lCrank", "0.5");
    auto run = [&](void *h, double q) {
        tSuspKnC_IF o{};
        o.qComp = q;
        Model_OpAs<tCalc>(desc->Calc)(h, &o, nullptr, 0.0);
        return o;
    };
    void *s = make(ModelClass_SuspKnC_Kin, "Sleeve", 1000); // a trailer's left wheel
    ASSERT_NE(s, nullptr);
    tSuspKnC_IF o = run(s, 0.05);
    EXPECT_EQ(o.Kin[SuspKin_tz], 0.05);
    EXPECT_EQ(o.Kin[SuspKin_lSpring], -0.05);
    EXPECT_EQ(o.Kin[SuspKin_lStabi], 0.05);
    EXPECT_EQ(o.Kin[SuspKin_rz], -0.002);
    EXPECT_EQ(o.Kin[SuspKin_rx], -0.01);
    EXPECT_EQ(o.dqComp[SuspKin_lDamp], -1.0);
    void *sr = make(ModelClass_SuspKnC_Kin, "Sleeve", 1001); // right: toe and camber mirrored
    EXPECT_EQ(run(sr, 0.0).Kin[SuspKin_rz], 0.002);

    void *c = make(ModelClass_SuspKnC_Kin, "Crank", 1000);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cfg.JointType, SuspJoint_FREEYZX);
    o = run(c, 0.0);
    EXPECT_EQ(o.Kin[SuspKin_tx], 0.0);
    EXPECT_EQ(o.Kin[SuspKin_tz], 0.0);
    EXPECT_EQ(o.dqComp[SuspKin_tz], 0.5);
    EXPECT_EQ(o.dqComp[SuspKin_tx], 0.0);
    o = run(c, 0.3);
    EXPECT_DOUBLE_EQ(o.Kin[SuspKin_tx], 0.5 * (1 - std::cos(0.3)));
    EXPECT_DOUBLE_EQ(o.Kin[SuspKin_lBuf], -0.5 * std::sin(0.3));
    EXPECT_EQ(o.Kin[SuspKin_ry], 0.3);

    // The arm turns about a lateral axis 0.4 m ahead of the carrier: a rotation q about +y moves
    // the carrier by (0.4 (1 - cos q), 0, 0.4 sin q) and turns it by ry = q.
    set("C.L.AxlePos1", "0 0.5 0.3");
    set("C.L.AxlePos2", "0 1.0 0.3");
    set("WheelCarrier.fl.mass", "30");
    set("WheelCarrier.fl.pos", "-0.4 0.7 0.3");
    set("WheelCarrier.fl.I", "1 1 1");
    void *a = make(ModelClass_SuspKnC_Kin, "SemiTrailingArm", 1000);
    ASSERT_NE(a, nullptr);
    o = run(a, 0.0);
    // The table holds single precision.
    for (int k : {SuspKin_tx, SuspKin_ty, SuspKin_tz, SuspKin_ry}) EXPECT_NEAR(o.Kin[k], 0.0, 1e-7);
    EXPECT_NEAR(o.Kin[SuspKin_rz], -0.002, 1e-7);
    for (double q : {-0.8, 0.2, 0.61}) {
        o = run(a, q);
        EXPECT_NEAR(o.Kin[SuspKin_tz], 0.4 * std::sin(q), 2e-6) << q;
        EXPECT_NEAR(o.Kin[SuspKin_tx], 0.4 * (1 - std::cos(q)), 2e-6) << q;
        EXPECT_NEAR(o.Kin[SuspKin_ry], q, 2e-6) << q;
        EXPECT_NEAR(o.dqComp[SuspKin_tz], 0.4 * std::cos(q), 1e-4) << q;
        EXPECT_NEAR(o.Kin[SuspKin_lSpring], -o.Kin[SuspKin_tz], 1e-15);
    }
    set("C.L.AxlePos2", "0 0.5 0.3");
    EXPECT_EQ(make(ModelClass_SuspKnC_Kin, "SemiTrailingArm", 1000), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"SemiTrailingArm: No distance between points of trailer chassis"});
    // a pivot point of two rows is none: the text names its key, the file follows
    set("C.L.AxlePos2", "0 0.5 0.3\n0 1.0 0.3");
    EXPECT_EQ(make(ModelClass_SuspKnC_Kin, "SemiTrailingArm", 1000), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"SemiTrailingArm: Missing or wrong entry 'C.L.AxlePos2', file ''"});
}

} // namespace
