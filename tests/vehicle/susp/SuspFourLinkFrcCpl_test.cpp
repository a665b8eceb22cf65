// The four-link axle coupled to the body by forces, as a kind on the example axle's data: refused
// input, the modes and keys it reads, the start equilibrium against the balance of tire, gravity,
// the springs at their lower points and the body load, the maps' mirror image, free fall, a
// steady body motion under both integrators, "Stat" against the compliance map, the cycle's
// allocations, the solves to the bound and the registry's name.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcCplAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "vehicle/generated/FourLink_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FourLink_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace suspmbs_test;
using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarFourLink_RA");
const char *const Coarse =
    "ForceCoupling = 1\nCfg.nSteps_qComp = 5\nCfg.nSteps_Frc = 3\nCfg.qComp_max = 0.04\n"
    "Cfg.Frc_max = 2000\nCfg.Trq_max = 500\n";
constexpr double g = 9.806;

class FourLinkFcTest
    : public SuspFrcCplAxleTest<tSuspFourLinkFrcCpl, FourLinkFrcCpl_New, FourLinkFrcCpl_Delete> {
  protected:
    FourLinkFcTest() : SuspFrcCplAxleTest(ExampleAxle, Coarse, RearAxleNoCarrier) {}
    tSuspFourLinkFrcCpl *make(const std::string &extra = "") override
    {
        tSuspFourLinkFrcCpl *m = SuspFrcCplAxleTest::make(extra);
        // the example mounts the links on the carriers: the coupled axle says it will not
        warned = LogCatch::take(LogKind_Warn, false);
        return m;
    }
    std::vector<std::string> warned;
};

// The axle on the example car's rear springs, as it runs in the car. (On its bushings alone its
// maps' corner of both wheels in rebound is not found.)
class FourLinkFcSprungTest : public SuspSprungTest<FourLinkFcTest> {};

std::vector<const tBdy *> axleBodies(const tSuspFourLinkFrcCpl *m)
{
    return FrcCplAxleBodies(m, [](const tFLFcHalf &h) {
        return std::vector<const tBdy *>{&h.WC.Bdy,     &h.WishLow.Bdy, &h.WishUpp.Bdy,
                                         &h.StrRod.Bdy, &h.TrlArm.Bdy,  &h.StbLink.Bdy,
                                         &h.StbBar.Bdy};
    });
}

// ---- refused input and keys ----

TEST_F(FourLinkFcTest, RefusedInputNamesItsCause)
{
    expectRefused({
        {"CalcMode = Map", "Calculation mode \"Accelerated\" (CalcMode = Map) is not supported "
                           "for FourLink axle with ForceCoupling."},
        {"Integrator = RK4", "Integrator RK4 is not supported for FourLink_FrcCpl model"},
        // the links end on the lower wishbones: without torsional stiffness it turns freely
        {"WishLowL.Bush2Vhcl.cT = 60 0.5 60\nVehicle.SpringFrcOnWC = 1\n"
         "Vehicle.DamperFrcOnWC = 1",
         "FourLink MBS Model: Rotational stiffness of the bushing 'WishLow.Bush2Vhcl' y-axis "
         "must have an important value"},
        {"Oversampling_TireFrcs = xyz",
         "MBS Model with ForceCoupling: Unknown value \"xyz\"for key \"Oversampling_TireFrcs\""},
    });
}

// The coupled kind reads the rigid kind's file through its readers: what a value alone shows
// wrong is refused by key, value and file there too, and so are its own keys.
TEST_F(FourLinkFcTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefused({
        {"TrailArmR.cT = -200",
         "The pivot's torsion stiffness must not be negative ('-200'), key 'TrailArmR.cT', file "
         "'(memory block)'"},
        {"StabiBar.ForceCoupling.c = -1 2e6 2e6",
         "The bar mount's stiffness must not be negative ('-1 2e6 2e6'), key "
         "'StabiBar.ForceCoupling.c'"},
        {"RefPointInputSystem = 0 0 inf",
         "Value '0 0 inf' holds a number that is not finite, key 'RefPointInputSystem'"},
    });
}

TEST_F(FourLinkFcSprungTest, KeysModesAndTheLinkMount)
{
    const struct {
        const char *extra;
        int integrator, osRate;
        bool linkOnWC;
    } cases[] = {
        {"", SuspMBS_IntegLEIF, 4, true},
        {"Integrator = EE\nStabiLink.BushFrcOnWC = 0", FourLinkFc_IntegEE, 8, false},
    };
    for (const auto &c : cases) {
        tSuspFourLinkFrcCpl *m = make(c.extra);
        ASSERT_NE(m, nullptr) << c.extra;
        EXPECT_EQ(m->Integrator, c.integrator);
        EXPECT_EQ(m->OSRate.OSRate, c.osRate); // at 1 ms
        EXPECT_EQ(m->StLinkBushFrcOnWC, 0);
        EXPECT_EQ(m->ForceCoupling, 1);
        EXPECT_EQ(cfg.FrcElemsIncluded, 0);
        EXPECT_EQ(cfg.Use_qCompOpp, 1);
        EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
        ASSERT_EQ(warned.size(), c.linkOnWC ? 1u : 0u) << c.extra;
        if (c.linkOnWC) {
            EXPECT_NE(warned[0].find("FourLink MBS Model: Stabi link can not be mounted on wheel "
                                     "carrier if ForceCoupling is activated. Selected lower "
                                     "wishbone as mount point instead."),
                      std::string::npos)
                << warned[0];
        }
    }
}

// ---- equilibrium ----

// The axle tells the vehicle what it adds to its mass: every body its equations move,
// together as its New left them at the design position.
TEST_F(FourLinkFcSprungTest, TellsTheVehicleTheBodiesItMoves)
{
    const auto *m = make();
    ASSERT_NE(m, nullptr);
    expectOwnBodies(cfg, axleBodies(m), {&m->Side[0].Wheel, &m->Side[1].Wheel});
}

// At the design position the start solution leaves every acceleration zero; the body load of the
// ten bushings then holds the axle against its tires, its weight and the springs and dampers,
// which act on their lower points only (the body takes them at their upper points itself).
TEST_F(FourLinkFcSprungTest, StartEquilibriumBalancesTiresWeightSpringsAndBodyLoad)
{
    tSuspFourLinkFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tIF f = atRest(m);
    FourLinkFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
    for (int i = 0; i < FourLinkFc_nQ; i++) EXPECT_NEAR(*m->qppPtr[i], 0.0, 1e-4) << i;
    double F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    auto add = [&](const double p[3], const double fv[3]) {
        const double c[3] = {p[1] * fv[2] - p[2] * fv[1], p[2] * fv[0] - p[0] * fv[2],
                             p[0] * fv[1] - p[1] * fv[0]};
        for (int i = 0; i < 3; i++) {
            F[i] += fv[i];
            T[i] += c[i];
        }
    };
    double mass = 0;
    for (const tBdy *b : axleBodies(m)) {
        const double w[3] = {0, 0, -g * b->mass};
        add(b->pos, w);
        mass += b->mass;
    }
    double springs = 0;
    for (int s = 0; s < 2; s++) {
        const double p[3] = {0, 0, m->Plung[s].Frc};
        add(m->Side[s].Wheel2Plung.t_0, p);
        const tFLFcHalf &h = s == 0 ? m->L : m->R;
        add(m->SpringFrcOnWC ? h.WC.Carrier2Spring.t_0 : h.WishLow.WishLow2Spring.t_0,
            m->SpringFrcOnWC ? h.Spring.Frc2WC : h.Spring.Frc2WishLow);
        springs += h.Spring.Frc;
    }
    EXPECT_GT(springs, 1000.0); // the springs carry load
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(m->Frc_Susp[i], F[i], 1e-3 * mass * g) << i;
        EXPECT_NEAR(m->Trq_Susp[i], T[i], 1e-3 * mass * g) << i;
        EXPECT_EQ(f.L.FrcCpl.AF.Frc_Susp[i], m->Frc_Susp[i]);
        EXPECT_EQ(f.R.FrcCpl.AF.Frc_Susp[i], 0.0);
    }
    EXPECT_NEAR(m->Frc_Susp[1], 0.0, 1e-6 * mass * g); // mirror image
    // The spring's axis and upper point reach the vehicle's element, in the body frame.
    for (int s = 0; s < 2; s++) {
        const tSuspKnC_IF &o = s == 0 ? f.L : f.R;
        const tFLFcHalf &h = s == 0 ? m->L : m->R;
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(o.FrcCpl.Spring.xtof[i], h.Vhcl2Spring.rel[i] - m->RefPointInputSystem[i],
                        1e-12);
        EXPECT_NEAR(std::hypot(o.FrcCpl.Spring.TransAx[0], o.FrcCpl.Spring.TransAx[1],
                               o.FrcCpl.Spring.TransAx[2]),
                    1.0, 1e-12);
    }
    for (int k = 0; k < 3; k++) EXPECT_NEAR(f.L.Kin[k], 0.0, 1e-6) << k;
}

// The axle is its own mirror image: with the compressions swapped the right wheel does what the
// left did, lateral travel and the angles about x and z reversed, the bar halves' deflection
// with them, and the load on the body mirrors: its lateral force and its torques about x and z
// reverse. The soft turn of the lower wishbones against their bushings' torsion shows at once
// where a solve stops short of the equilibrium.
// On the map path (dt 0) the load comes from the map, which at the design is the static
// evaluation's; Trq_1 = Trq_Susp - r x Frc_Susp. With the reference point off the body frame's
// origin its maps are found too (their point at qComp 0.04, opposite 0.02 was not).
TEST_F(FourLinkFcSprungTest, MapPathAndReferencePointRule)
{
    tSuspFourLinkFrcCpl *m = make("RefPointInputSystem = 0.2 0.0 0.1");
    ASSERT_NE(m, nullptr) << (errors().empty() ? "" : errors().front());
    expectMapPathAndReferencePointRule(m, FourLinkFrcCpl_Calc_Step, FourLinkFrcCpl_Calc);
}

TEST_F(FourLinkFcSprungTest, MapsOverBothCompressionsMirrorEachOther)
{
    tSuspFourLinkFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    const double sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    const double frcSign[3] = {1, -1, 1}, trqSign[3] = {-1, 1, -1};
    for (double opp : {0.0, -0.02, 0.04}) { // grid points of the coarse maps
        SCOPED_TRACE(opp);
        tIF a = atRest(m), b = atRest(m);
        a.L.qComp = b.R.qComp = 0.02;
        a.R.qComp = b.L.qComp = opp;
        ASSERT_EQ(FourLinkFrcCpl_Calc(m, &a.L, &a.R, 0.0), 0);
        ASSERT_EQ(FourLinkFrcCpl_Calc(m, &b.L, &b.R, 0.0), 0);
        for (int k = 0; k < SuspKin_n; k++) {
            EXPECT_NEAR(b.R.Kin[k], sign[k] * a.L.Kin[k], 1e-7) << k;
            EXPECT_NEAR(b.L.Kin[k], sign[k] * a.R.Kin[k], 1e-7) << k;
        }
        const auto &la = a.L.FrcCpl.AF, &lb = b.L.FrcCpl.AF;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(lb.Frc_Susp[i], frcSign[i] * la.Frc_Susp[i], 1e-3) << i;
            EXPECT_NEAR(lb.Trq_Susp[i], trqSign[i] * la.Trq_Susp[i], 1e-3) << i;
        }
        // the wheel follows its compression, the spring shortens, the bar's halves twist apart
        // and the body takes the difference in roll
        EXPECT_NEAR(a.L.Kin[SuspKin_tz], 0.02, 0.2 * 0.02);
        EXPECT_NEAR(a.R.Kin[SuspKin_tz], opp, 0.2 * std::max(0.02, std::fabs(opp)));
        EXPECT_GT(std::fabs(a.L.Kin[SuspKin_lSpring] - a.R.Kin[SuspKin_lSpring]), 0.005);
        EXPECT_GT(std::fabs(a.L.Kin[SuspKin_lStabi] - a.R.Kin[SuspKin_lStabi]), 1e-3);
        // The slope by the opposite compression is the map's, never a steering slope.
        for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(a.L.dqSteer[k], 0.0);
    }
}

// Free fall: with every bushing relaxed at the design (no offset, no constant torque), the
// tires unloaded and no spring, damper or bar force (the run's interface hands none), nothing but
// gravity acts at the first instant: the carriers' and the bar's vertical translations
// accelerate at -g, nothing turns.
TEST_F(FourLinkFcSprungTest, FreeFallAtTheDesign)
{
    tSuspFourLinkFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tBushing *table[12];
    FourLinkFrcCpl_BushTable(m, table);
    for (tBushing *b : table) {
        for (double &l : b->l0) l = 0;
        for (double &t : b->Trq_KO) t = 0;
        Bushing_Trl02FrBush(b);
    }
    SimCore.State = SCState_Simulate; // the elements' forces come from the interface: 0
    // The tire spring is linear in the compression: the one of no load from two evaluations.
    double F[2][2];
    for (int k = 0; k < 2; k++) {
        tIF f = atRest(m);
        f.L.qComp = f.R.qComp = -0.1 * k;
        FourLinkFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
        for (int s = 0; s < 2; s++) F[s][k] = m->Plung[s].Frc;
    }
    ASSERT_GT(std::fabs(F[0][0] - F[0][1]), 1.0); // the tire is loaded at the design
    tIF f = atRest(m);
    f.L.qComp = -0.1 * F[0][0] / (F[0][0] - F[0][1]);
    f.R.qComp = -0.1 * F[1][0] / (F[1][0] - F[1][1]);
    FourLinkFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
    SimCore.State = SCState_Idle;
    for (int s = 0; s < 2; s++) EXPECT_NEAR(m->Plung[s].Frc, 0.0, 1e-6);
    for (int i = 0; i < FourLinkFc_nQ; i++) {
        const bool fall = i == FLFc_qWCL_t + 2 || i == FLFc_qWCR_t + 2 || i == FLFc_qBar_t + 2;
        EXPECT_NEAR(*m->qppPtr[i], fall ? -g : 0.0, 1e-6) << i;
    }
}

// The car's start asks the axle's answer under its tires' loads: one it cannot balance fails.
TEST_F(FourLinkFcSprungTest, StartStateWithoutBalanceFailsNamingAxleAndResidual)
{
    expectStartStateWithoutBalanceFails(FourLinkFrcCpl_Calc, "fourlink", "SuspR", 1e7);
}

// The cycle allocates nothing and takes no lock: under both integrators, and with "Stat", whose
// solve in every cycle goes on to the bound in the record's work space.
TEST_F(FourLinkFcSprungTest, TheCycleAllocatesNothing)
{
    for (const char *extra : {"", "Integrator = EE", "CalcMode = Stat"}) {
        SCOPED_TRACE(extra);
        tSuspFourLinkFrcCpl *m = make(extra);
        ASSERT_NE(m, nullptr);
        tIF f = atRest(m);
        f.L.FrcCpl.AF.v_0[0] = 10;
        f.L.Frc2WC[1] = 1000; // a lateral load the maps do not hold
        SimCore.State = SCState_Simulate;
        lockCountBegin(nullptr);
        for (int k = 0; k < 5; k++) {
            f.L.FrcCpl.AF.t_0[0] = m->RefPointInputSystem[0] + 0.01 * k;
            f.L.qComp = 0.001 * k;
            FourLinkFrcCpl_Calc(m, &f.L, &f.R, SimCore.DeltaT);
        }
        const tLockCount n = lockCountEnd();
        SimCore.State = SCState_Idle;
        EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
        EXPECT_EQ(n.Locks, 0) << lockCountSites(n);
        // the cycles ran: the load moved the wheel off its map
        EXPECT_GT(std::fabs(f.L.Com[SuspKin_ty]), 1e-7);
    }
}

// The axle starts and runs on a small stack, under both integrators: the start's Jacobian kept
// its sums and the bushings' derivatives on the stack, some 50 kB, and crashed there at 80 kB
// with what its New held below it.
TEST_F(FourLinkFcSprungTest, StartsAndRunsOnASmallStack)
{
    for (const char *extra : {"", "Integrator = EE"}) {
        SCOPED_TRACE(extra);
        expectStartsAndRunsOnASmallStack(FourLinkFrcCpl_Calc, extra);
    }
}

// "Stat" solves the axle's equilibrium every cycle: under a lateral load on the left wheel at the
// compliance map's end point, where the map holds a solve of its own, both sides' compliance is
// the map's, to what the solves reach.
TEST_F(FourLinkFcSprungTest, StaticModeMatchesTheComplianceMapAtItsGridPoint)
{
    tSuspFourLinkFrcCpl *m = make("CalcMode = Stat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcStat);
    tIF mp = atRest(m);
    mp.L.Frc2WC[1] = 2000; // Cfg.Frc_max: the map's last point
    ASSERT_EQ(FourLinkFrcCpl_Calc(m, &mp.L, &mp.R, 0.0), 0);
    tIF st = atRest(m);
    st.L.Frc2WC[1] = 2000;
    SimCore.State = SCState_StartLastCycle;
    ASSERT_EQ(FourLinkFrcCpl_Calc(m, &st.L, &st.R, SimCore.DeltaT), 0);
    SimCore.State = SCState_Idle;
    ASSERT_GT(std::fabs(mp.L.Com[SuspKin_ty]), 1e-5); // the wheel gives way
    for (int k = 0; k < 6; k++) {
        EXPECT_NEAR(st.L.Com[k], mp.L.Com[k], 1e-7) << k;
        EXPECT_NEAR(st.R.Com[k], mp.R.Com[k], 1e-7) << k;
    }
}

// ---- the solves to the bound, on a system of two unknowns ----

struct tBoundRec {
    double refal_x0[2];
    double refal_x[2];
    int refal_n;
    int nIteration;
    double refal_work[M_REFAL_WORK_SIZE(2)];
    double bound_work[MBSFrame_BoundWorkSize(2)];
};
struct tBoundKind {
    using tRec = tBoundRec;
    static constexpr int nQ = 2;
};

// A stiff coordinate and a soft one, whose residual at the start lies below the bound m_refal
// takes as found (1e-3 of the norm) while the coordinate stands a whole unit off its root; the
// solve to the bound finds the root. A system without root is reported as failed.
TEST(FourLinkFcSolveToBound, ReachesTheRootOfASoftModeOrFails)
{
    const struct {
        const char *what;
        void (*fcn)(const double *, double *, void *);
        int rc;
        double x1;
    } cases[] = {
        {"soft mode",
         [](const double *x, double *f, void *) {
             f[0] = 1e6 * (x[0] - 0.5 * x[1]);
             f[1] = 1e-3 * (x[1] * x[1] * x[1] + x[1] - 2.0);
         },
         M_REFAL_Converged, 1.0},
        {"no root",
         [](const double *x, double *f, void *) {
             f[0] = x[0] * x[0] + 1.0;
             f[1] = x[1];
         },
         M_REFAL_ResLarge, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tBoundRec r{};
        tMBSCtx<tBoundRec> ctx{&r, nullptr, nullptr};
        const int rc = MBSFrame_Solve<tBoundKind>(&r, c.fcn, &ctx);
        EXPECT_EQ(rc, c.rc);
        if (rc != M_REFAL_Converged) continue;
        double f[2];
        c.fcn(r.refal_x, f, nullptr);
        EXPECT_LT(std::hypot(f[0], f[1]) / 2, MBSFrame_BoundRes);
        EXPECT_NEAR(r.refal_x[1], c.x1, 1e-5);
        EXPECT_NEAR(r.refal_x[0], 0.5 * c.x1, 1e-5);
    }
    // m_refal alone takes the start point of the soft mode
    double x[2] = {0, 0}, work[M_REFAL_WORK_SIZE(2)];
    int perm[2];
    EXPECT_EQ(m_refal(2, cases[0].fcn, x, work, perm, nullptr, MBSFrame_SolveTol),
              M_REFAL_Converged);
    EXPECT_EQ(x[1], 0.0);
}

// A body moving steadily leaves the axle where it stood, under both integrators: the carriers
// move with the body and the wheels' travel against it stays 0.
TEST_F(FourLinkFcSprungTest, SteadyBodyMotionLeavesTheAxleAtItsEquilibrium)
{
    for (const char *integ : {"", "Integrator = EE"}) {
        SCOPED_TRACE(integ);
        tSuspFourLinkFrcCpl *m = make(integ);
        ASSERT_NE(m, nullptr);
        SimCore.State = SCState_Idle;
        tIF s = atRest(m);
        FourLinkFrcCpl_Calc_Step(m, &s.L, &s.R, 0.0, 1, 0);
        const double Fz = m->Frc_Susp[2];
        const double dt = SimCore.DeltaT, v = 20.0, x0 = 100.0;
        tIF f = atRest(m);
        f.L.FrcCpl.AF.v_0[0] = v;
        const int states[] = {SCState_StartSim, SCState_StartLastCycle, SCState_Simulate};
        int k = 0;
        for (int st : states)
            for (int c = 0; c < (st == SCState_Simulate ? 40 : 1); c++, k++) {
                SimCore.State = static_cast<tSimCoreState>(st);
                f.L.FrcCpl.AF.t_0[0] = x0 + v * dt * std::max(0, k - 2);
                // The vehicle's springs at the lengths of the last cycle, as the car hands
                // them over.
                Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.Spring.l, m->R.Spring.l, 0,
                                    &f.L.FrcSpring, &f.R.FrcSpring);
                ASSERT_EQ(FourLinkFrcCpl_Calc(m, &f.L, &f.R, dt), 0);
            }
        for (int i = 0; i < 6; i++) {
            EXPECT_NEAR(f.L.Com[i], 0.0, 2e-5) << i;
            EXPECT_NEAR(f.R.Com[i], 0.0, 2e-5) << i;
        }
        EXPECT_NEAR(m->Frc_Susp[2], Fz, 2e-3 * std::fabs(Fz));
        EXPECT_NEAR(m->L.WC.v[0], v, 1e-4);
        SimCore.State = SCState_Idle;
    }
}

// The vehicle adds its springs' and dampers' forces to the axle's load on the body, in body
// axes: their axes reach it in body axes however the body is turned, on the maps before the run
// and from the axle's own state in its first cycle. (The example's elements stand upright: a
// roll shows the difference where a yaw would not.)
TEST_F(FourLinkFcSprungTest, ElementAxesStayInBodyAxesWhenTheBodyTurns)
{
    tSuspFourLinkFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    const double dt = SimCore.DeltaT, roll = 0.05;
    const double c = std::cos(roll), sn = std::sin(roll);
    double axes[2][2][2][3]; // turned or not, cycle (maps, state), element (spring, damper)
    for (int y = 0; y < 2; y++) {
        tIF f = atRest(m);
        f.L.FrcCpl.AF.r_zyx[0] = y * roll;
        const double T[3][3] = {{1, 0, 0}, {0, y ? c : 1, y ? -sn : 0}, {0, y ? sn : 0, y ? c : 1}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) f.L.FrcCpl.AF.Tr2Fr0[i][j] = T[i][j];
        const int states[2] = {SCState_StartSim, SCState_StartLastCycle};
        for (int k = 0; k < 2; k++) {
            SimCore.State = static_cast<tSimCoreState>(states[k]);
            ASSERT_EQ(FourLinkFrcCpl_Calc(m, &f.L, &f.R, dt), 0);
            for (int i = 0; i < 3; i++) {
                axes[y][k][0][i] = f.L.FrcCpl.Spring.TransAx[i];
                axes[y][k][1][i] = f.L.FrcCpl.Damper.TransAx[i];
            }
        }
        SimCore.State = SCState_Idle;
    }
    // The maps are exact; the first cycle moves the axle by its 1 ms of motion alone.
    const double tol[2] = {1e-9, 1e-4};
    for (int k = 0; k < 2; k++)
        for (int e = 0; e < 2; e++) {
            const double *a0 = axes[0][k][e], *a1 = axes[1][k][e];
            for (int i = 0; i < 3; i++) EXPECT_NEAR(a1[i], a0[i], tol[k]) << k << e << i;
            // the same axis in the world's axes would be off by about the roll
            EXPECT_GT(std::hypot((c - 1) * a0[1] - sn * a0[2], sn * a0[1] + (c - 1) * a0[2]),
                      0.5 * roll)
                << k << e;
        }
}

TEST_F(FourLinkFcTest, RegisteredForClass54)
{
    Model_Init();
    ASSERT_EQ(KnC_Register_FourLink_FrcCpl(), 0);
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC, "FourLink_FrcCpl");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->New, nullptr);
    EXPECT_NE(d->Calc, nullptr);
    EXPECT_NE(d->Delete, nullptr);
    Model_Cleanup();
}

} // namespace

namespace {
// The animation message is the rigid kind's of the same file (id 41, the same design geometry),
// but for the link bushings' switch the coupled axle resets (0) and the right side's flag word,
// which it stores byte-reversed with the floats (0, link, damper, spring).
TEST_F(FourLinkFcTest, AnimationMessageIsTheRigidKindsWithTheRightFlagsTurned)
{
    tSuspFourLinkFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(catchesAnimMsg(m, FourLink_AnimPublish, FourLinkFrcCpl_CreateAnimMsg, 41, 468));
    const std::vector<unsigned char> coupled = caught.bytes;
    tSuspKnC_CfgIF c2 = cfg;
    tSuspFourLink *r = FourLink_New(info(SuspAxleTest::edited("Cfg.nSteps_qComp = 5\n"
                                                              "Cfg.nSteps_Frc = 3\n")),
                                    &c2);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(catchesAnimMsg(r, FourLink_AnimPublish, FourLink_CreateAnimMsg, 41, 468));
    const std::vector<unsigned char> rigid = caught.bytes;
    EXPECT_EQ(std::vector<unsigned char>(coupled.begin(), coupled.begin() + 4),
              std::vector<unsigned char>(rigid.begin(), rigid.begin() + 4));
    EXPECT_EQ(std::vector<unsigned char>(coupled.begin() + 4, coupled.begin() + 8),
              (std::vector<unsigned char>{0, 1, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(coupled.begin() + 236, coupled.begin() + 240),
              (std::vector<unsigned char>{0, 0, 1, 0}));
    for (size_t k : {size_t(8), size_t(240)})
        for (size_t j = 0; j < FourLink_AnimSideN; j++)
            EXPECT_NEAR(beFloat(&coupled[k + 4 * j]), beFloat(&rigid[k + 4 * j]), 1e-6) << k + 4 * j;
    FourLink_Delete(r);
}
} // namespace

