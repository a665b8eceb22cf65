// The sub-step of the kind "FourLinkModExtend" on the hand-made axle of its equations' tests,
// with linear bushings: where the force elements and the stabilizer link put their loads, the
// stabilizer torque, the test of every acceleration before the update and the outputs.
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/generated/FourLinkModExtend_TestAxle.h"
#include "vehicle/susp/Susp_KnC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace flmxtest;
constexpr int N = FourLinkModExtend_nQ;

// The hand-made axle with every bushing linear (its frame the body's axes) and the interface
// in Simulate, so that the force elements' forces come from the interface records.
struct FLMXStep : ::testing::Test {
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    tSuspKnC_IF L{}, R{};
    int savedState = SimCore.State;
    void SetUp() override
    {
        const M3 I = {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
        const double c[3] = {2e5, 3e5, 4e5}, k[3] = {100, 100, 100};
        for (tFLMXHalf *h : {&m->L, &m->R})
            for (tBushing *b : {&h->BushWishLow, &h->BushTrlArm, &h->BushStrRod,
                                &h->BushWishLowSub, &h->BushWishUppF, &h->BushWishUppR,
                                &h->BushStrRodSub, &h->BushTrlArmSub, &h->BushSubF,
                                &h->BushSubR, &h->BushStLink})
                setBushing(*b, I, c, k);
        for (int s = 0; s < 2; s++) {
            tFLMXHalf &h = s == 0 ? m->L : m->R;
            put(m->Side[s].Wheel.pos, a.p[s].W);
            put(h.BushWishLowSub.pos, a.p[s].BL);
            h.Lever = a.p[s].Bb[0] - a.p[s].Be[0];
            h.StLinkOn = 1;
        }
        SimCore.State = SCState_Simulate;
    }
    void TearDown() override { SimCore.State = savedState; }
};

TEST_F(FLMXStep, TheLinkBushingLoadsTheMountItsSwitchNamesAndTheLinkReversed)
{
    *m->qPtr[FLMX_qStbBarL] = 0.05; // the bar end moves the link against its mount
    for (int on : {0, 1, 2, 3}) {
        m->L.StLinkOn = on;
        FourLinkModExtend_Calc_Step(m, &L, &R, 0.0, 0);
        const tFLMXHalf &h = m->L;
        for (int k = 0; k < 3; k++) {
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(h.StLinkMount[j].Frc[k], j == on ? h.BushStLink.Frc_0[k] : 0.0);
            EXPECT_EQ(h.StLinkLoad.Frc[k], on <= 2 ? -h.BushStLink.Frc_0[k] : 0.0);
        }
        if (on <= 2) {
            EXPECT_GT(std::fabs(h.BushStLink.Frc_0[2]), 100.0) << on;
            // The bushing's force pulls the mount back toward the link's point.
            const tMBSMarker *mount[3] = {&h.WishLow2StLink, &h.WC.Carrier2StLink,
                                          &h.WishUpp.WishUpp2StLink};
            double push = 0;
            for (int k = 0; k < 3; k++)
                push += h.BushStLink.Frc_0[k] * (mount[on]->t_0[k] - h.StbLink.StLink.t_0[k]);
            EXPECT_LT(push, 0.0) << on;
        }
    }
}

TEST_F(FLMXStep, SpringsAndDampersLoadTheBodyTheirSwitchesNameAlongTheirLines)
{
    L.FrcSpring = 3000;
    L.FrcDamp = 200;
    L.FrcBuf = 50;
    for (int onWC : {0, 1}) {
        m->SpringFrcOnWC = m->DamperFrcOnWC = onWC;
        FourLinkModExtend_Calc_Step(m, &L, &R, 0.0, 1);
        const tFLMXPoints &p = a.p[0];
        const V3 es = unit(p.Su - (onWC ? p.Sl : p.SlW));
        const V3 ed = unit(p.Du - (onWC ? p.Dl : p.DlW));
        const double *spring = onWC ? m->L.FrcSpringWC : m->L.FrcSpringWL;
        const double *other = onWC ? m->L.FrcSpringWL : m->L.FrcSpringWC;
        const double *damp = onWC ? m->L.FrcDampWC : m->L.FrcDampWL;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(spring[k], -3000 * es[k], 1e-9) << onWC;
            EXPECT_EQ(other[k], 0.0);
            EXPECT_NEAR(damp[k], -250 * ed[k], 1e-9) << onWC;
        }
        const double len = std::sqrt(dot(p.Su - (onWC ? p.Sl : p.SlW), p.Su - (onWC ? p.Sl : p.SlW)));
        EXPECT_NEAR(L.Kin[SuspKin_lSpring], len, 1e-12);
    }
}

TEST_F(FLMXStep, TheStabilizerTorqueIsTheForceTimesTheTurnedLever)
{
    *m->qPtr[FLMX_qStbBarL] = 0.1;
    L.FrcStabi = 200;
    FourLinkModExtend_Calc_Step(m, &L, &R, 0.0, 1);
    const double lever = m->L.Lever;
    EXPECT_NEAR(m->Trq_y, 200 * lever * std::cos(0.1), 1e-12);
    EXPECT_NEAR(L.Kin[SuspKin_lStabi], lever * std::sin(0.1), 1e-15);
}

TEST_F(FLMXStep, ANonFiniteAccelerationIsReportedAndTheStateKept)
{
    FourLinkModExtend_Calc_Step(m, &L, &R, 1e-4, 1);
    // At the design position the wheel centres and the wishbone bushings' heights report.
    for (int s = 0; s < 2; s++) {
        const tSuspKnC_IF &x = s == 0 ? L : R;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(x.Kin[SuspKin_tx + k], 0.0, 1e-6);
        EXPECT_NEAR(m->Side[s].tz_RefWheel2WishLow, a.p[s].W[2] - a.p[s].BL[2], 1e-6);
    }
    std::vector<double> q(N), qp(N);
    for (int i = 0; i < N; i++) {
        q[i] = *m->qPtr[i];
        qp[i] = *m->qpPtr[i];
    }
    R.Frc2WC[0] = std::numeric_limits<double>::quiet_NaN(); // the right group alone
    LogCatch::start();
    FourLinkModExtend_Calc_Step(m, &L, &R, 1e-4, 0);
    EXPECT_TRUE(std::isfinite(m->b[0]));
    EXPECT_TRUE(std::isnan(*m->qppPtr[FLMX_qWCR_t]));
    EXPECT_TRUE(LogCatch::logged("Model instability detected at T="));
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(*m->qPtr[i], q[i]) << i;
        EXPECT_EQ(*m->qpPtr[i], qp[i]) << i;
    }
}

TEST(FourLinkModExtendModes, TheExplicitIntegratorAloneAndTheSubStepsPerMillisecond)
{
    const struct {
        const char *integ, *init;
        double dt;
        int rc, n;
    } cases[] = {{nullptr, nullptr, 1e-3, 0, 3}, {"EE", "3", 2e-3, 0, 6},
                 {nullptr, "3", 0.5e-3, 0, 2},   {nullptr, "5", 1e-3, 0, 5},
                 {"LEIF", nullptr, 1e-3, -1, 0}};
    for (const auto &c : cases) {
        tInfo *inf = InfoNew();
        if (c.integ) InfoSetStr(inf, "Integrator", c.integ);
        if (c.init) InfoSetStr(inf, "DynOSRate.OSRateInit", c.init);
        tSuspFLMX *m = new tSuspFLMX{};
        LogCatch::start();
        EXPECT_EQ(FourLinkModExtend_ReadModes(inf, m, c.dt), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(m->OSRate.OSRate, c.n) << c.dt;
            EXPECT_EQ(m->OSRate.Active, 1);
            EXPECT_EQ(m->OSRate.nStates, FourLinkModExtend_nQ);
            EXPECT_EQ(m->OSRate.OSRateMax, 100);
        } else {
            EXPECT_TRUE(LogCatch::logged("Integrator LEIF is not supported for FourLinkModExtend model"));
        }
        DynOSRate_Delete(&m->OSRate);
        delete m;
        InfoDelete(inf);
    }
}

// A link without mass leaves its group without inertia: the equations give not-a-number
// accelerations there, so the check refuses it by name; the hand-made axle passes.
TEST_F(FLMXStep, ABodyWithoutMassIsRefusedByName)
{
    EXPECT_EQ(FourLinkModExtend_CheckBodies(m), 0);
    const struct {
        tBdy *b;
        const char *name;
    } cases[] = {{&m->L.StbLink.Bdy, "StabiLinkL"}, {&m->R.TrlArm.Bdy, "TrailArmR"},
                 {&m->L.WishUpp.Bdy, "WishUppL"}, {&m->Subfrm.Bdy, "Subframe"}};
    for (const auto &c : cases) {
        const tBdy kept = *c.b;
        *c.b = tBdy{};
        LogCatch::start();
        EXPECT_EQ(FourLinkModExtend_CheckBodies(m), -1) << c.name;
        EXPECT_TRUE(LogCatch::logged(std::string("the body '") + c.name + "' has no mass"));
        *c.b = kept;
    }
    m->L.StbLink.Bdy = tBdy{};
    FourLinkModExtend_Calc_Step(m, &L, &R, 0.0, 0);
    EXPECT_FALSE(std::isfinite(*m->qppPtr[FLMX_qStbLinkL]));
    EXPECT_TRUE(std::isfinite(*m->qppPtr[FLMX_qWCL_t])); // the carrier groups keep theirs
}

// The parameters of the hand-made axle's points: bushings with a stiffness per axis, bodies,
// joint and force points, the right side the left's mirror.
struct FLMXRead : ::testing::Test {
    tFLMXPoints p[2] = {tFLMXPoints{}, mirrorFLMX(tFLMXPoints{})};
    tInfo *inf = InfoNew();
    tSuspFLMX *m = new tSuspFLMX{};
    tBdy wheel[2];
    void TearDown() override
    {
        delete m;
        InfoDelete(inf);
    }
    void set(const std::string &key, const std::string &v) { InfoSetStr(inf, key.c_str(), v.c_str()); }
    void pt(const std::string &key, V3 a)
    {
        char b[128];
        snprintf(b, sizeof b, "%.17g %.17g %.17g", a[0], a[1], a[2]);
        set(key, b);
    }
    void bush(const std::string &prefix, const std::string &name, V3 pos, double cTy = 50)
    {
        const std::string k = prefix + ".Bush" + name + ".";
        pt(k + "pos", pos);
        pt(k + "pntaxis", pos + V3{1, 0, 0});
        pt(k + "pntplane", pos + V3{0, 1, 0});
        for (const char *c : {"c_x", "c_y", "c_z"}) set(k + c, "2e5");
        set(k + "k", "100 100 100");
        pt(k + "cT", {10, cTy, 10});
    }
    void body(const std::string &prefix, double mass)
    {
        set(prefix + ".mass", std::to_string(mass));
        set(prefix + ".I", "0.02 0.03 0.04");
    }
    void SetUp() override
    {
        for (int s = 0; s < 2; s++) {
            const tFLMXPoints &q = p[s];
            sideKeysFLMX(
                q, s == 0 ? "L" : "R",
                [&](const std::string &part, const std::string &n, V3 at) { bush(part, n, at); },
                [&](const std::string &key, V3 at) { pt(key, at); },
                [&](const std::string &part, double mass) { body(part, mass); });
            putBdy(wheel[s], 20, {0.9, 1.6, 0.95});
            put(wheel[s].pos, q.W);
            m->Plung[s].RimRadius = 0.22;
        }
        body("Subframe", 20);
        body("StabiBar", 1.6);
    }
    int read()
    {
        const tBdy *w[2] = {&wheel[0], &wheel[1]};
        const double ref[3] = {0, 0, 0};
        return FourLinkModExtend_ReadGeometry(inf, m, w, ref);
    }
};

void expectAt(const tMBSMarker &mk, V3 want, const char *what)
{
    for (int k = 0; k < 3; k++) EXPECT_NEAR(mk.t_0[k], want[k], 1e-14) << what << " " << k;
}

TEST_F(FLMXRead, AtTheDesignPositionEveryPointLiesWhereTheFileSaysAndTheCentresByTheirRules)
{
    ASSERT_EQ(read(), 0);
    Susp_FourLinkModExtend_MV_Kin_Calc(m);
    for (int s = 0; s < 2; s++) {
        const tFLMXHalf &h = s == 0 ? m->L : m->R;
        const tFLMXPoints &q = p[s];
        expectAt(h.WC.Carrier2WishLow, q.JL, "carrier joint L");
        expectAt(h.WishLow.Link2Carrier, q.JL, "wishbone joint");
        expectAt(h.TrlArm.Link2Carrier, q.JT, "trailing arm joint");
        expectAt(h.StrRod.Link2Carrier, q.JS, "rod joint");
        expectAt(h.WishLow.Link2Vhcl, q.BL, "wishbone bushing");
        expectAt(h.Sub2WishLow, q.BL, "its subframe end");
        expectAt(h.WishUpp.WishUpp2VhclF, q.BUF, "upper front");
        expectAt(h.Sub2WishUppR, q.BUR, "upper rear, subframe");
        expectAt(h.TrlArm.Link2Vhcl, q.BT, "trailing arm bushing");
        expectAt(h.Sub2StrRod, q.BS, "rod bushing, subframe");
        expectAt(h.StbLink.StLink, q.K, "link bushing");
        expectAt(h.WishLow2StLink, q.K, "its mount on the wishbone");
        expectAt(h.WishUpp.WishUpp2StLink, q.K, "on the upper wishbone");
        expectAt(h.Sub2VhclF, q.MF, "front mount");
        expectAt(h.Vhcl2SubR, q.MR, "rear mount, vehicle");
        expectAt(h.WC.Carrier2Spring, q.Sl, "spring");
        expectAt(h.WishLow2Damper, q.Dl, "damper on the wishbone");
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m->Side[s].t_0[k], q.W[k], 1e-15);
            EXPECT_NEAR(h.WishLow.Bdy.pos[k], 0.5 * (q.BL[k] + q.JL[k]), 1e-15);
            EXPECT_NEAR(h.StbLink.Bdy.pos[k], 0.5 * (q.Be[k] + q.K[k]), 1e-15);
        }
        EXPECT_NEAR(h.WC.Bdy.pos[1], 0.5 * (q.W[1] + 0.5 * (q.JL[1] + q.JU[1])), 1e-15);
        EXPECT_EQ(h.StbBar.Bdy.mass, 0.8);
        EXPECT_EQ(h.StbBar.Bdy.I[1][1], 0.015);
        EXPECT_EQ(h.Lever, q.Bb[0] - q.Be[0]);
    }
    EXPECT_NEAR(m->Subfrm.Vhcl2Sub[1], 0.0, 1e-17); // mirrored mounts centre it on y = 0
    EXPECT_EQ(m->L.StLinkOn, 1);
    EXPECT_EQ(FourLinkModExtend_CheckBodies(m), 0);
}

TEST_F(FLMXRead, AWishboneWithoutTurningStiffnessIsRefusedWhileAnythingActsOnIt)
{
    bush("WishLowR", "2Vhcl", p[1].BL, 0.5);
    LogCatch::start();
    EXPECT_EQ(read(), -1);
    EXPECT_TRUE(LogCatch::logged("FourLinkModExtend MBS Model: Rotational stiffness of the "
                                 "bushing 'WishLow.Bush2Vhcl' y-axis must have an important value"));
    for (const char *k : {"StabiLink.BushFrcOnWC", "Vehicle.SpringFrcOnWC", "Vehicle.DamperFrcOnWC"})
        set(k, "1");
    EXPECT_EQ(read(), 0);
    InfoDelKey(inf, "CarrierR.Joint2WishUpp.pos");
    LogCatch::start();
    EXPECT_EQ(read(), -1);
}

// The set-up search on the hand-made axle: the count it finds runs calm from a disturbed state
// and leaves the axle at rest; bushings far stiffer than the sub-steps can follow fail it.
TEST_F(FLMXStep, TheSetUpSearchFindsACalmCountAndTheCycleAdaptsIt)
{
    tInfo *inf = InfoNew();
    ASSERT_EQ(FourLinkModExtend_ReadModes(inf, m, 1e-3), 0);
    m->OSRate.OSRate = 1;
    ASSERT_EQ(FourLinkModExtend_SearchOSRate(m, 1e-3, 0), 0);
    const int found = m->OSRate.OSRate;
    EXPECT_GE(found, 1);
    for (int i = 0; i < N; i++) EXPECT_EQ(*m->qPtr[i], 0.0) << i;
    // Disturbed harder than the search's rest, the cycle may raise the count again; the axle
    // stays finite and near its design position.
    *m->qpPtr[FLMX_qWCL_t + 2] = 0.5;
    *m->qpPtr[FLMX_qStbLinkR] = 3.0;
    for (int c = 0; c < 50; c++) FourLinkModExtend_DynCycle(m, &L, &R, 1e-3);
    for (int i = 0; i < N; i++) EXPECT_LT(std::fabs(*m->qPtr[i]), 0.2) << i;
    // Calm cycles lower a count that is more than needed, one at a time.
    m->OSRate.OSRate = found + 5;
    for (int c = 0; c < 6; c++) FourLinkModExtend_DynCycle(m, &L, &R, 1e-3);
    EXPECT_EQ(m->OSRate.OSRate, found + 4);
    // A thousand times stiffer bushings need sub-steps some thirty times shorter.
    for (tFLMXHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->BushWishLow, &h->BushTrlArm, &h->BushStrRod, &h->BushStLink})
            for (tBushingAxis &ax : b->Axis) ax.Stiff *= 1000;
    m->OSRate.OSRate = found;
    m->OSRate.OSRateMax = found + 2;
    LogCatch::start();
    EXPECT_EQ(FourLinkModExtend_SearchOSRate(m, 1e-3, 1), -1);
    EXPECT_TRUE(LogCatch::logged("No numerical stability found with OSRate=" +
                                 std::to_string(found + 2)));
    DynOSRate_Delete(&m->OSRate);
    InfoDelete(inf);
}

double beFloat(const unsigned char *p)
{
    const uint32_t u = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The message carries the design points as the file gives them, from the side's wheel centre.
TEST_F(FLMXRead, TheAnimationMessageCarriesTheDesignPointsFromTheWheelCentres)
{
    set("StabiLink.BushFrcOnWC", "2");
    ASSERT_EQ(read(), 0);
    m->SuspNo = 2; // the rear axle
    unsigned char msg[FourLinkModExtend_AnimMsgSize];
    FourLinkModExtend_AnimMsg(m, msg);
    EXPECT_EQ((msg[0] << 8) | msg[1], 90);
    EXPECT_EQ((msg[2] << 8) | msg[3], 2);
    for (int s = 0; s < 2; s++) {
        const unsigned char *o = msg + 4 + 292 * s;
        EXPECT_EQ(o[0], 0);
        EXPECT_EQ(o[2], 2);
        const tFLMXPoints &q = p[s];
        const V3 want[16] = {q.BT, q.BUF, q.BUR, q.BL, q.BS, q.Du, q.Su, q.Bb,
                             q.JT, q.JU,  q.JL,  q.JS, q.Dl, q.Sl, q.K,  q.Be};
        for (int k = 0; k < 16; k++)
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(beFloat(o + 4 + 12 * k + 4 * i), want[k][i] - q.W[i], 1e-6)
                    << s << " " << k << " " << i;
        for (int k = 0; k < 24; k++) EXPECT_NEAR(beFloat(o + 196 + 4 * k), 0.0, 1e-7); // unturned
    }
    // Without a link bushing the link's mount shows the spring's lower point.
    m->L.StLinkOn = 3;
    FourLinkModExtend_AnimMsg(m, msg);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(beFloat(msg + 8 + 12 * 14 + 4 * i), p[0].Sl[i] - p[0].W[i], 1e-6);
}

// The quantities point at the record's members under the four-link kinds' word.
TEST_F(FLMXStep, QuantitiesPointAtTheModel)
{
    DDictInit();
    m->SuspNo = 2; // rear axle
    FourLinkModExtend_DeclQuants(m);
    const struct {
        const char *name;
        const void *member;
    } cases[] = {
        {"FourLink.SuspR.OSRate", &m->OSRate.OSRate},
        {"FourLink.SuspR.WCL.tz", &m->L.WC.t[2]},
        {"FourLink.SuspR.WCR.ra_zxy.y", &m->R.WC.ra_zxy[1]},
        {"FourLink.SuspR.WCL.Bush2TrailArm.Frc.x", &m->L.BushTrlArm.Frc[0]},
        {"FourLink.SuspR.WishLowR.Bush2Vhcl.Frc.z", &m->R.BushWishLowSub.Frc[2]},
        {"FourLink.SuspR.WishLowL.va", nullptr},
        {"FourLink.SuspR.WishUppL.BushR2Vhcl.Frc.y", &m->L.BushWishUppR.Frc[1]},
        {"FourLink.SuspR.WishUppR.rv_zxy.z", &m->R.WishUpp.rv_zxy[2]},
        {"FourLink.SuspR.TrlArmL.ty", &m->L.TrlArm.t[1]},
        {"FourLink.SuspR.StrRodR.Bush2Vhcl.Frc.x", &m->R.BushStrRodSub.Frc[0]},
        {"FourLink.SuspR.StabiBar.Trq_y", &m->Trq_y},
        {"FourLink.SuspR.StbBarL.ra_y", &m->L.StbBar.ra_y},
        {"FourLink.SuspR.StbLinkR.r_yx.y", &m->R.StbLink.r_yx[1]},
        {"FourLink.SuspR.StbLinkL.Bush.Frc.x", &m->L.BushStLink.Frc[0]},
        {"FourLink.SuspR.Subfrm.BushRR2Vhcl.Frc.z", &m->R.BushSubR.Frc[2]},
        {"FourLink.SuspR.Subfrm.ra_zyx.x", &m->Subfrm.ra_zyx[0]},
        {"FourLink.SuspR.PlungR.Frc2Wheel", &m->Plung[1].Frc},
        {"FourLink.SuspR.tz_RefWheel2WishLowL", nullptr}, // not asked for
    };
    for (const auto &c : cases) {
        if (c.member == nullptr) {
            EXPECT_EQ(DDictGetEntry(c.name), nullptr) << c.name;
            continue;
        }
        ASSERT_NE(DDictGetEntry(c.name), nullptr) << c.name;
        EXPECT_EQ(DDictGetVar(c.name, nullptr, nullptr, nullptr), c.member) << c.name;
    }
}

} // namespace

// The start solution on the hand-made axle with stiff tires and turning stiffness at the links'
// subframe bushings (whose constant torques are among the unknowns).
struct FLMXStart : FLMXStep {
    void SetUp() override
    {
        FLMXStep::SetUp();
        for (tPlunger &p : m->Plung) {
            p.NomRadius = 0.3;
            p.RimRadius = 0.22;
            p.l0 = p.NomRadius - p.RimRadius;
            p.RadialStiff = 2e5;
            p.RadialDamp = 200;
        }
        for (tFLMXHalf *h : {&m->L, &m->R})
            for (tBushing *b : {&h->BushWishLowSub, &h->BushTrlArmSub, &h->BushStrRodSub}) {
                for (int k = 0; k < 3; k++) {
                    b->cT[k] = 500;
                    b->kT[k] = 1;
                }
                b->RotActive = 1;
            }
    }
    // The largest displacement of any coordinate over 0.2 s of sub-steps from rest.
    double drift()
    {
        for (int i = 0; i < N; i++) *m->qPtr[i] = *m->qpPtr[i] = 0.0;
        double worst = 0;
        for (int k = 0; k < 2000; k++) {
            FourLinkModExtend_Calc_Step(m, &L, &R, 1e-4, 1);
            for (int i = 0; i < N; i++) worst = std::max(worst, std::fabs(*m->qPtr[i]));
        }
        return worst;
    }
};

// Relaxed, the axle sags under its weight; from the start solution it holds its design position:
// every balanced acceleration is zero there and the sub-steps stay put, the tires carry the
// load, and the mirror-image axle gives mirror-image offsets.
TEST_F(FLMXStart, TheStartSolutionHoldsTheDesignPositionUnderTheWeight)
{
    EXPECT_GT(drift(), 1e-4);
    ASSERT_EQ(FourLinkModExtend_StartSolve(m), 0);
    for (int i = 0; i < N; i++) {
        if (i != 3 && i != 5) {
            EXPECT_LT(std::fabs(*m->qppPtr[i]), 1e-5) << i;
        }
    }
    for (int s = 0; s < 2; s++) EXPECT_GT(m->Plung[s].Frc, 0.0) << s;
    EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
    for (int k = 0; k < 3; k++) {
        const double sign = k == 1 ? -1.0 : 1.0;
        EXPECT_NEAR(m->L.BushWishLow.l0[k], sign * m->R.BushWishLow.l0[k], 1e-9) << k;
        EXPECT_EQ(m->L.BushSubF.l0[k], m->R.BushSubF.l0[k]) << k; // one unknown for both
    }
    EXPECT_NEAR(m->L.BushWishLowSub.Trq_KO[1], m->R.BushWishLowSub.Trq_KO[1], 1e-6);
    EXPECT_LT(drift(), 1e-6);
}

// With neither tires nor mounts stiff vertically nothing holds the axle's weight: the solve has
// no answer and says so.
TEST_F(FLMXStart, AStartWithoutAnAnswerIsReported)
{
    for (tPlunger &p : m->Plung) p.RadialStiff = p.RadialDamp = 0;
    for (tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR})
        b->Axis[2].Stiff = b->k[2] = 0;
    LogCatch::start();
    EXPECT_EQ(FourLinkModExtend_StartSolve(m), -1);
    EXPECT_TRUE(LogCatch::logged("Calculating FourLinkModExtend axle start condition failed (nIter="));
    // what it could not find, then the axle's file (none: this axle was built without one)
    EXPECT_TRUE(LogCatch::logged(": no rest offsets of its bushings and heights of its tires found "
                                 "that hold the design position, file '"));
}
