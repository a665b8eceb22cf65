// The twist-beam axle kind with bushed trailing arms on the example axle's data: its keys and
// refused input, the geometry it makes from the hardpoints, the start equilibrium with its 20
// unknowns, the physics of the whole axle (free fall, definiteness, undamped energy), the maps
// over own and opposite compression with both bushings' channels, the cycle and its quantities.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/Cholesky_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_TwistBeamExtend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace suspmbs_test;
using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarTwistBeamBushed_RA");
constexpr int N = TwistBeamExtend_nQ;

class TwistBeamExtendTest
    : public SuspAxleTest<tSuspTwistBeamExtend, TwistBeamExtend_New, TwistBeamExtend_Delete> {
  protected:
    TwistBeamExtendTest() : SuspAxleTest(ExampleAxle, RearAxle) {}
};

tTbxHalf &half(tSuspTwistBeamExtend *m, int s)
{
    return s == 0 ? m->L : m->R;
}

// The example's beam bushing and body bushing of the left side; the right side is their mirror.
constexpr double BushBeam[3] = {1.30, 0.58, 0.33}, Bush[3] = {1.50, 0.62, 0.33};
// The masses that hang on the plungers and bushings: beam, two arms, carriers and wheels [kg].
constexpr double AxleMass = 12 + 2 * (8 + 15 + 18);

// ---- keys ----

TEST_F(TwistBeamExtendTest, NewStatesTheConfigurationAndReadsItsKeys)
{
    cfg.DoubleSided = 0;
    cfg.FrcFrame = SuspFrcFrame_Fr2;
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    EXPECT_EQ(cfg.Use_qSteer, 0);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcDyn);
    EXPECT_EQ(m->Integrator, SuspMBS_IntegLEIF);
    // "OSRate" 1 and "dano" 0.6 without their keys.
    const struct {
        const char *extra;
        int osRate;
        double dano;
    } cases[] = {{"OSRate = -\ndano = -\n", 1, 0.6}, {"OSRate = 3\n", 3, 0.6}, {"dano = 0.8\n", 1, 0.8}};
    for (const auto &c : cases) {
        tSuspTwistBeamExtend *t = make(c.extra);
        ASSERT_NE(t, nullptr) << c.extra;
        EXPECT_EQ(t->OSRate.OSRate, c.osRate) << c.extra;
        EXPECT_EQ(t->dano, c.dano) << c.extra;
    }
}

// A three-value carrier stiffness or damping takes its third value, with the notice.
TEST_F(TwistBeamExtendTest, CarrierStiffnessOfThreeValuesTakesTheThird)
{
    const struct {
        const char *extra, *key;
    } cases[] = {{"CarrierL.cT = 1000 2000 31000\n", "CarrierL.cT"},
                 {"CarrierR.kT = 1 2 12\n", "CarrierR.kT"}};
    for (const auto &c : cases) {
        tSuspTwistBeamExtend *m = make(c.extra);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(infoText().find(std::string("TwistBeamExtend: Key '") + c.key +
                                  "'. Expected one value, got three. Will use z-value.\n"),
                  std::string::npos)
            << c.key;
        if (c.key[7] == 'L') {
            EXPECT_EQ(m->L.WC.cT, 31000);
            EXPECT_EQ(m->R.WC.cT, 30000);
        } else {
            EXPECT_EQ(m->R.WC.kT, 12);
            EXPECT_EQ(m->L.WC.kT, 10);
        }
    }
}

TEST_F(TwistBeamExtendTest, RefusedInputNamesItsCause)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = EE\n", "Integrator EE is not supported for TwistBeamExtend model"},
        {"TrailArmR.Bush2TorsBeam.pos = -\n", "TrailArmR.Bush2TorsBeam.pos"},
        {"CarrierR.cT = -\n", "CarrierR.cT"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(make(c.extra), nullptr) << c.extra;
        std::string all;
        for (const std::string &x : errors()) all += x + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << c.extra << ": " << all;
    }
    // millimetres written where metres are meant: the range beyond the linkage's reach is
    // limited to it with a warning, not refused
    const tSuspTwistBeamExtend *l = make("Cfg.qComp_max = 100\n");
    ASSERT_NE(l, nullptr) << ::testing::PrintToString(errors());
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, true);
    ASSERT_EQ(w.size(), 1u) << ::testing::PrintToString(w);
    EXPECT_NE(w[0].find("TwistBeamExtend model, axle SuspR: the kinematic maps' range "
                        "Cfg.qComp_max = 100 m lies beyond what the linkage reaches: "),
              std::string::npos)
        << w[0];
    EXPECT_GT(l->qComp_max, 0.1);
    EXPECT_LT(l->qComp_max, 1.0);
    cfg.SuspNo = 3;
    EXPECT_EQ(make(), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("Suspension module 3"), std::string::npos) << e[0];
    TwistBeamExtend_Delete(nullptr);
}

// The bushed kind's arms on the beam: what a value alone shows wrong is refused by key, value and
// file (the rest is the plain kind's table, whose readers it shares).
TEST_F(TwistBeamExtendTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals({
        {"TrailArmR.Bush2TorsBeam.cT = 1.0e6 -5000 1.0e6\n",
         "Bushing rotational stiffness must not be negative ('1.0e6 -5000 1.0e6'), key "
         "'TrailArmR.Bush2TorsBeam.cT', file '(memory block)'"},
        {"TrailArmL.Bush2TorsBeam.pos = 1.30 0.58 nan\n",
         "Value '1.30 0.58 nan' holds a number that is not finite, key "
         "'TrailArmL.Bush2TorsBeam.pos'"},
        {"TrailArmL.mass = 0\n", "body 'TrailArmL' must have a positive mass ('0'), key "
                                 "'TrailArmL.mass'"},
    });
}

// With the start option the axle logs its parameters after the start solution: bodies, joint
// vectors, the markers of both bushings of each arm, the four bushings, the toe torques at rest
// and the tires.
TEST_F(TwistBeamExtendTest, ParameterLogWithTheStartOption)
{
    tSuspTwistBeamExtend *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    char joint[96], marker[96], torque[96];
    snprintf(joint, sizeof joint, "Vhcl2TorsBeam:\t %12g %12g %12g [m]\n", 1.30, 0.0, 0.33);
    const double *r = m->R.TrlArm.TrlArmBush2TorsBeam.rel;
    snprintf(marker, sizeof marker, "TrlArmRBush2TorsBeam:  %12g %12g %12g [m]\n", r[0], r[1], r[2]);
    const double *t = m->L.WC.Trq2TrailArm;
    snprintf(torque, sizeof torque, "CarrierL2TrlArm:   %12g %12g %12g [Nm]\n", t[0], t[1], t[2]);
    expectInLog(log, {"TwistBeamExtend Axle Model Parameters\n", (const char *)joint,
                      (const char *)marker, "TorsBeam2TrlArmL:  ", "TrlArmL2TorsBeam",
                      "TrlArmR2TorsBeam", (const char *)torque,
                      "\n---- Tire l0/tz0: ---------------------------------\n"});
    EXPECT_EQ(log.find("TrlArmL2TorsBeam:  "), std::string::npos); // no beam joint torque
}

// ---- geometry and the start equilibrium ----

TEST_F(TwistBeamExtendTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < N; i++) ASSERT_EQ(*m->qPtr[i], 0.0) << i;
    // Both ends of each beam bushing at its position, the beam between them.
    for (int s = 0; s < 2; s++) {
        const tTbxHalf &h = half(m, s);
        const double sg = s == 0 ? 1 : -1;
        const double want[3] = {BushBeam[0], sg * BushBeam[1], BushBeam[2]};
        double a[3], b[3];
        add(a, m->Vhcl2TorsBeam, h.TorsBeam2TrlArm.rel);
        add(b, h.TrlArm.Bdy.pos, h.TrlArm.TrlArmBush2TorsBeam.rel);
        EXPECT_LT(dist(a, want), 1e-12) << s;
        EXPECT_LT(dist(b, want), 1e-12) << s;
        add(b, h.TrlArm.Bdy.pos, h.TrlArm.TrlArm2Vhcl.rel);
        const double bu[3] = {Bush[0], sg * Bush[1], Bush[2]};
        EXPECT_LT(dist(b, bu), 1e-12) << s;
    }
    EXPECT_EQ(m->Vhcl2TorsBeam[1], 0.0);
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeamExtend_Calc_Step(m, &L, &R, 0.0, 1), 0);
    double norm = 0;
    for (int i = 0; i < N; i++) norm += m->b[i] * m->b[i];
    EXPECT_LT(std::sqrt(norm), 0.2);
    // The whole axle's vertical balance on the plungers and the body bushings; the beam
    // bushings hand the beam's share on, equal and opposite.
    double up = 0;
    for (int s = 0; s < 2; s++) up += m->Plung[s].Frc - half(m, s).TrlArm.Bush2Vhcl.Frc_0[2];
    EXPECT_NEAR(up, AxleMass * BDY_GRAVITY, 0.5);
    // The beam's weight hangs on its two bushings.
    const double beamUp = -(m->L.TrlArm.Bush2TorsBeam.Frc_0[2] + m->R.TrlArm.Bush2TorsBeam.Frc_0[2]);
    EXPECT_NEAR(std::fabs(beamUp), 12 * BDY_GRAVITY, 0.5);
    // Mirrored data, mirrored preloads: torque offsets about x and z opposed, about y alike.
    const tBushing &bl = m->L.TrlArm.Bush2TorsBeam, &br = m->R.TrlArm.Bush2TorsBeam;
    EXPECT_NEAR(bl.Trq_KO[0], -br.Trq_KO[0], 1e-3);
    EXPECT_NEAR(bl.Trq_KO[1], br.Trq_KO[1], 1e-3);
    EXPECT_NEAR(bl.Trq_KO[2], -br.Trq_KO[2], 1e-3);
    EXPECT_GT(std::fabs(bl.Trq_KO[0]) + std::fabs(bl.Trq_KO[2]), 0.1);
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6);
    EXPECT_NEAR(m->L.WC.r0, -m->R.WC.r0, 1e-6);
    for (int k = SuspKin_tx; k <= SuspKin_tz; k++) EXPECT_NEAR(L.Kin[k], 0.0, 1e-12) << k;
    EXPECT_EQ(L.Kin[SuspKin_lStabi], 0.0);
}

// Without any elastic element, plunger or preload every body falls with g.
TEST_F(TwistBeamExtendTest, AxleWithoutItsElementsFallsFreely)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    for (int s = 0; s < 2; s++) {
        tTbxHalf &h = half(m, s);
        for (tBushing *b : {&h.TrlArm.Bush2Vhcl, &h.TrlArm.Bush2TorsBeam}) {
            for (int i = 0; i < 3; i++)
                b->Axis[i].Stiff = b->k[i] = b->cT[i] = b->kT[i] = b->Trq_KO[i] = b->Trq_0[i] = 0;
            b->RotActive = 0; // its torque then stays as it was: 0
        }
        h.WC.cT = h.WC.kT = h.WC.r0 = 0;
        m->Plung[s].RadialStiff = m->Plung[s].RadialDamp = 0;
    }
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeamExtend_Calc_Step(m, &L, &R, 0.0, 1), 0);
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(*m->qppPtr[i], i == TbX_qBeam_t + 2 ? -9.806 : 0.0, 1e-9) << i;
}

// The mass matrix of the design position (a static step leaves it in A) and the step's matrix
// M - h (h K + D) of a 1 ms sub-step are positive definite: their lower triangles' Cholesky
// factors exist, and the stiff beam bushings raise the step's pivots of the arm translations.
TEST_F(TwistBeamExtendTest, SystemMatricesArePositiveDefinite)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    auto cholesky = [&](double d[N]) {
        return choleskytest::positivePivots(
                   N, [&](int i, int j) { return m->A[i * N + j]; }, d) == N;
    };
    tSuspKnC_IF L{}, R{};
    double dM[N], dA[N];
    ASSERT_EQ(TwistBeamExtend_Calc_Step(m, &L, &R, 0.0, 1), 0);
    EXPECT_TRUE(cholesky(dM));
    ASSERT_EQ(TwistBeamExtend_Calc_Step(m, &L, &R, 1e-3, 1), 0);
    EXPECT_TRUE(cholesky(dA));
    // On the arm's translation x the 41 kg of arm, carrier and wheel, less what the beam's
    // translation x, which carries all 94 kg, takes of it in the elimination; in the step's
    // matrix c^2 times the beam bushing's 2e7 N/m (c = 0.6 ms) more: 7.2 kg.
    EXPECT_NEAR(dM[TbX_qArmL_t], 41.0 - 41.0 * 41.0 / AxleMass, 1e-9);
    EXPECT_GT(m->A[TbX_qArmL_t * N + TbX_qArmL_t], 41.0 + 7.2);
}

// The axle's energy: kinetic from the mass matrix of a static evaluation, potential of gravity
// at the bodies' references, of the four bushings' linear springs (their torsion with its
// offset, per axis), the toe springs and the tires' radial springs.
double energy(tSuspTwistBeamExtend *m)
{
    tSuspKnC_IF L{}, R{};
    EXPECT_EQ(TwistBeamExtend_Calc_Step(m, &L, &R, 0.0, 1), 0); // A = M; the state stays
    double e = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            const double a = j <= i ? m->A[i * N + j] : m->A[j * N + i];
            e += 0.5 * *m->qpPtr[i] * a * *m->qpPtr[j];
        }
    // A body's reference: a marker's point less its offset turned with the body.
    auto refZ = [](const tMBSMarker &mk) {
        const double(*R)[3] = mk.Tr2Fr0;
        return mk.t_0[2] - (R[2][0] * mk.rel[0] + R[2][1] * mk.rel[1] + R[2][2] * mk.rel[2]);
    };
    e -= m->TorsBeam.Bdy.weight * refZ(m->L.TorsBeam2TrlArm);
    for (int s = 0; s < 2; s++) {
        const tTbxHalf &h = half(m, s);
        e -= h.TrlArm.Bdy.weight * refZ(h.TrlArm.TrlArm2Vhcl) +
             h.WC.Bdy.weight * refZ(h.WC.Carrier2Spring) + m->Side[s].Wheel.weight * m->Side[s].t_0[2];
        for (const tBushing *b : {&h.TrlArm.Bush2Vhcl, &h.TrlArm.Bush2TorsBeam})
            for (int i = 0; i < 3; i++) {
                const double d = b->t[i] - b->l0[i];
                e += 0.5 * b->Axis[i].Stiff * d * d;
                if (b->RotActive) e += 0.5 * b->cT[i] * b->r[i] * b->r[i] - b->Trq_KO[i] * b->r[i];
            }
        e += 0.5 * h.WC.cT * (h.WC.r_z + h.WC.r0) * (h.WC.r_z + h.WC.r0);
        e += 0.5 * m->Plung[s].Frc * m->Plung[s].Frc / m->Plung[s].RadialStiff;
    }
    return e;
}

// Undamped, the axle swinging about its equilibrium (beam, one arm's translation and angle and
// one carrier set moving) keeps its energy up to the step's error, which shrinks with the step.
TEST_F(TwistBeamExtendTest, UndampedAxleKeepsItsEnergy)
{
    auto drift = [&](double h) {
        tSuspTwistBeamExtend *m = make("dano = 0.5\n");
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return 0.0;
        for (int s = 0; s < 2; s++) {
            tTbxHalf &hf = half(m, s);
            for (tBushing *b : {&hf.TrlArm.Bush2Vhcl, &hf.TrlArm.Bush2TorsBeam})
                for (int i = 0; i < 3; i++) b->k[i] = b->kT[i] = 0;
            hf.WC.kT = 0;
            m->Plung[s].RadialDamp = 0;
        }
        *m->qpPtr[TbX_qBeam_t + 2] = 0.05;
        *m->qpPtr[TbX_qArmL_t + 1] = 0.002;
        *m->qpPtr[TbX_qArmL + 1] = 0.1;
        *m->qpPtr[TbX_qWCR] = 0.05;
        *m->qpPtr[TbX_qBeam_r] = 0.02;
        return energyDrift(m, TwistBeamExtend_Calc_Step, energy, h);
    };
    // The step's matrix holds the design position's Jacobian, so the error is of first order:
    // it halves with the step (5.5 mJ at 0.2 ms).
    expectDriftHalvesWithTheStep(drift, 0.01);
}

// A sub-step of 1 ms at the default weight: q moves by 1e-3 (qp + 0.6e-3 qpp), qp by 1e-3 qpp.
TEST_F(TwistBeamExtendTest, SubStepIntegratesWithTheDefaultWeight)
{
    tSuspTwistBeamExtend *m = make("dano = -\n");
    ASSERT_NE(m, nullptr);
    *m->qpPtr[TbX_qArmL_t + 2] = 0.02;
    *m->qpPtr[TbX_qBeam_r + 2] = 0.1;
    double q0[N], qp0[N];
    for (int i = 0; i < N; i++) {
        q0[i] = *m->qPtr[i];
        qp0[i] = *m->qpPtr[i];
    }
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeamExtend_Calc_Step(m, &L, &R, 1e-3, 1), 0);
    int moved = 0;
    for (int i = 0; i < N; i++) {
        const double qpp = *m->qppPtr[i];
        EXPECT_DOUBLE_EQ(*m->qPtr[i], q0[i] + 1e-3 * (qp0[i] + 0.6e-3 * qpp)) << i;
        EXPECT_DOUBLE_EQ(*m->qpPtr[i], qp0[i] + 1e-3 * qpp) << i;
        moved += std::fabs(qpp) > 1e-3;
    }
    EXPECT_GT(moved, 3);
}

// ---- maps and the cycle ----

std::vector<double> mapAt(const tSuspTwistBeamExtend *m, int side, double own, double opp)
{
    return kinMapAt(m, TwistBeamExtend_nKinVal, side, own, opp);
}

// The maps hold the static solves over own and opposite travel, mirrored side for side, with
// both bushings' deflections in their channels (the rest zero); the cycle's slopes over the
// opposite travel are the map's.
TEST_F(TwistBeamExtendTest, MapsAreTheStaticSolvesWithBothBushingsChannels)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    const double dC = 0.1 / 8;
    m->CalcMode = SuspMBS_CalcStat;
    tSuspKnC_IF L{}, R{};
    L.qComp = 2 * dC;
    R.qComp = -3 * dC;
    ASSERT_EQ(TwistBeamExtend_Calc(m, &L, &R, 0.001), 0);
    const std::vector<double> vl = mapAt(m, 0, L.qComp, R.qComp), vr = mapAt(m, 1, R.qComp, L.qComp);
    for (int k = SuspKin_tx; k <= SuspKin_tz; k++) EXPECT_NEAR(L.Kin[k] + L.Com[k], vl[k], 1e-5) << k;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(vl[TwistBeamExtend_KinVal_tBeam + k], m->L.TrlArm.Bush2TorsBeam.t[k], 1e-6) << k;
        EXPECT_NEAR(vl[TwistBeamExtend_KinVal_tVhcl + k], m->L.TrlArm.Bush2Vhcl.t[k], 1e-6) << k;
    }
    double beam = 0;
    for (int k = 0; k < 3; k++) beam += std::fabs(vl[TwistBeamExtend_KinVal_rBeam + k]);
    EXPECT_GT(beam, 1e-4); // opposed travel twists the beam in its bushings
    for (int k = 22; k < TwistBeamExtend_nKinVal; k++) EXPECT_EQ(vl[k], 0.0) << k;
    // Mirror: the right map at the mirrored point.
    const std::vector<double> ml = mapAt(m, 0, 0.02, -0.01), mr = mapAt(m, 1, 0.02, -0.01);
    EXPECT_NEAR(ml[SuspKin_tz], mr[SuspKin_tz], 1e-7); // to the solves' tolerance
    EXPECT_NEAR(ml[SuspKin_ty], -mr[SuspKin_ty], 1e-7);
    (void)vr;
    // The opposite wheel's travel reaches the own camber through the beam.
    tSuspKnC_IF L2{}, R2{};
    L2.qComp = 0.02;
    R2.qComp = -0.01;
    ASSERT_EQ(TwistBeamExtend_Calc(m, &L2, &R2, 0.0), 0);
    EXPECT_GT(std::fabs(L2.dqCompOpp[SuspKin_rx]), 0.05);
}

TEST_F(TwistBeamExtendTest, StaticStepOnNaNFailsWithTheKindsMessage)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    expectStaticStepOnNaNFails(m, TwistBeamExtend_Calc, "2: Calculating TwistBeamExtend simulation step failed(nIter=");
}

TEST_F(TwistBeamExtendTest, CalcTakesNoAllocationNorLockOnAnyPath)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    expectCalcTakesNoAllocationNorLock(m, TwistBeamExtend_Calc, 20, 0, -0.0005);
}

TEST_F(TwistBeamExtendTest, QuantitiesPointAtTheModelAndMove)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"TwistBeam.SuspR.OSRate", &m->OSRate.OSRate, ""},
        {"TwistBeam.SuspR.TorsBeam.tz", &m->TorsBeam.t[2], "m"},
        {"TwistBeam.SuspR.TorsBeam.r_zxy.y", &m->TorsBeam.r_zxy[1], "rad"},
        {"TwistBeam.SuspR.TrlArmL.tx", &m->L.TrlArm.t[0], "m"},
        {"TwistBeam.SuspR.TrlArmR.vz", &m->R.TrlArm.v[2], "m/s"},
        {"TwistBeam.SuspR.TrlArmL.ay", &m->L.TrlArm.a[1], "m/s^2"},
        {"TwistBeam.SuspR.TrlArmR.r_zyx.z", &m->R.TrlArm.r_zyx[2], "rad"},
        {"TwistBeam.SuspR.TrlArmL.Bush2TorsBeam.Frc.z", &m->L.TrlArm.Bush2TorsBeam.Frc[2], "N"},
        {"TwistBeam.SuspR.TrlArmR.Bush2Vhcl.Frc.z", &m->R.TrlArm.Bush2Vhcl.Frc[2], "N"},
        {"TwistBeam.SuspR.WCL.r_z", &m->L.WC.r_z, "rad"},
        {"TwistBeam.SuspR.WCR.Trq2TrailArm.z", &m->R.WC.Trq2TrailArm[2], "Nm"},
        {"TwistBeam.SuspR.PlungL.Frc2Wheel", &m->Plung[0].Frc, "N"},
    };
    expectDeclared(cases);
    EXPECT_EQ(DDictGetEntry("TwistBeam.SuspR.tz_RefWheel2WCL"), nullptr);
    // A lateral load moves the arm against the beam.
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    R.qComp = -0.03;
    L.Frc2WC[1] = 2000;
    m->CalcMode = SuspMBS_CalcStat;
    ASSERT_EQ(TwistBeamExtend_Calc(m, &L, &R, 0.001), 0);
    EXPECT_GT(std::fabs(m->L.TrlArm.t[0]) + std::fabs(m->L.TrlArm.t[1]) + std::fabs(m->L.TrlArm.t[2]), 1e-6);
}

TEST_F(TwistBeamExtendTest, AnimationMessageCarriesTheMirroredDesignGeometry)
{
    tSuspTwistBeamExtend *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(catchesAnimMsg(m, McPherson_AnimPublish, TwistBeamExtend_CreateAnimMsg, 42, 196));
    EXPECT_EQ(be16(&caught.bytes[2]), 2); // rear left
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[4 + 96 * side + 4 * k]); };
    // The body bushing first, the beam bushing seventh, from the wheel centre.
    const double W[3] = {1.05, 0.775, 0.2952};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(val(0, i), float(Bush[i] - W[i])) << i;
        EXPECT_FLOAT_EQ(val(0, 18 + i), float(BushBeam[i] - W[i])) << i;
        EXPECT_FLOAT_EQ(val(1, 18 + i), float((i == 1 ? -1 : 1) * (BushBeam[i] - W[i]))) << i;
    }
    EXPECT_EQ(TwistBeamExtend_CreateAnimMsg(m), -1); // without a publisher nothing goes out
}

TEST_F(TwistBeamExtendTest, RegisteredForTheCar)
{
    ASSERT_GE(KnC_Register_TwistBeamExtend(), 0);
    EXPECT_NE(expectKindServesTheCar("TwistBeamExtend"), nullptr);
}

} // namespace
