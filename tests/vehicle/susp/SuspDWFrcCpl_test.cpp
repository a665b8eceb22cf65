// The double-wishbone axle coupled to the body by forces, as a kind on the example axle's data:
// refused input, the modes and switches it reads, the start equilibrium against the balance of
// tire, gravity and body load, the map path, the mirror image, the rack's travel with and
// without steering, the Jacobian's schedule and the explicit integrator.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcCplAxle_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone_FrcCpl.h"

#include <cmath>
#include <cstring>

namespace {

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarDoubleWishbone_FA");
// A coarse grid keeps the set-up short; the maps' own tests are the rigid kind's.
const char *const SmallGrid =
    "ForceCoupling = 1\nCfg.nSteps_qComp = 5\nCfg.nSteps_qSteer = 9\nCfg.nSteps_Frc = 3\n";
constexpr double g = 9.806;

class DWFrcCplTest : public SuspFrcCplAxleTest<tSuspDWFrcCpl, DWFrcCpl_New, DWFrcCpl_Delete> {
  protected:
    DWFrcCplTest() : SuspFrcCplAxleTest(ExampleAxle, SmallGrid) {}

    // The rigid kind on the same file, on a grid of its own maps (its configuration c copied
    // from the coupled kind's).
    tSuspDW *rigidKind(tSuspKnC_CfgIF *c)
    {
        *c = cfg;
        return DoubleWishbone_New(info(SuspAxleTest::edited("Cfg.nSteps_qComp = 5\n"
                                                            "Cfg.nSteps_qSteer = 9\n"
                                                            "Cfg.nSteps_Frc = 3\n")),
                                  c);
    }
};

std::vector<const tBdy *> axleBodies(const tSuspDWFrcCpl *m)
{
    std::vector<const tBdy *> b = FrcCplAxleBodies(m, [](const tDWFcHalf &h) {
        return std::vector<const tBdy *>{&h.WC.Bdy,     &h.WishLow.Bdy, &h.WishUpp.Bdy,
                                         &h.StrRod.Bdy, &h.StbLink.Bdy, &h.StbBar.Bdy};
    });
    b.push_back(&m->StrRack.Bdy); // on the body, which carries its weight
    return b;
}

TEST_F(DWFrcCplTest, RefusedInputNamesItsCause)
{
    expectRefused({
        {"CalcMode = Map", "Calculation mode \"Accelerated\" (CalcMode = Map) is not supported "
                           "for Double Wishbone axle with ForceCoupling."},
        {"Integrator = E", "Integrator E is not supported for DoubleWishbone_FrcCpl model"},
        {"Integrator = EEE", "Integrator EEE is not supported for DoubleWishbone_FrcCpl model"},
        {"StabiLink.BushFrcOnWC = 2", "\"StabiLink.BushFrcOnWC\" = 2 in '"},
    });
    // A right side's record is refused by its number.
    cfg.SuspNo = 1;
    EXPECT_EQ(make(), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("suspension module 1 "), std::string::npos) << e[0];
}

// The coupled kind reads the rigid kind's file through its readers: what a value alone shows
// wrong is refused by key, value and file there too, and so are its own keys.
TEST_F(DWFrcCplTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefused({
        {"CarrierR.Joint2WishUpp.pos = 3.79 -0.69 -inf",
         "Value '3.79 -0.69 -inf' holds a number that is not finite, key "
         "'CarrierR.Joint2WishUpp.pos', file '(memory block)'"},
        {"CarrierL.Joint2StrRod.pos = 3.79 0.69 0.50",
         "DoubleWishbone model: the upper steering arm of carrier 'CarrierL' has no length: its "
         "points 'CarrierL.Joint2WishUpp.pos' and this one lie 0 mm apart, key "
         "'CarrierL.Joint2StrRod.pos'"},
        {"StabiBar.ForceCoupling.k = 2e3 2e3 -2e3",
         "The bar mount's damping must not be negative ('2e3 2e3 -2e3'), key "
         "'StabiBar.ForceCoupling.k', file '(memory block)'"},
        {"RefPointInputSystem = nan 0 0",
         "Value 'nan 0 0' holds a number that is not finite, key 'RefPointInputSystem'"},
    });
}

TEST_F(DWFrcCplTest, ReadsItsModesAndSwitches)
{
    tSuspDWFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->OSRate.OSRate, 3);
    EXPECT_EQ(m->Integrator, SuspMBS_IntegLEIF);
    EXPECT_DOUBLE_EQ(m->dano, 0.6);
    EXPECT_DOUBLE_EQ(m->danoFrc, 0.6);
    EXPECT_EQ(m->StLinkBushFrcOnWC, 0); // the example's links end on the lower wishbones
    EXPECT_EQ(m->WithSteering, 1);
    EXPECT_EQ(cfg.Use_qSteer, 1);
    EXPECT_EQ(cfg.Use_qCompOpp, 0);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.ForceCoupling, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_NE(m->Side[0].KinMap, nullptr);
    EXPECT_NE(m->KinMapOpp[0], nullptr);
    EXPECT_STREQ(iGetStrOpt(SimCore.TestRunInf, "Driver.MultiStep", ""), "1");

    tSuspDWFrcCpl *e = make("Integrator = EE\nDynOSRate.Active = 0\nWithSteering = 0\n"
                            "StabiLink.BushFrcOnWC = 1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->OSRate.OSRate, 8);
    EXPECT_EQ(e->Integrator, 0);
    EXPECT_EQ(e->StLinkBushFrcOnWC, 1);
    EXPECT_EQ(cfg.Use_qSteer, 0);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    EXPECT_EQ(e->KinMapOpp[0], nullptr);
    EXPECT_GT(e->dqCompOpp, 0.0);
    // No Jacobian with the explicit integrator, at set-up or in a step.
    for (int i = 0; i < DWFrcCpl_nQ * DWFrcCpl_nQ; i++) ASSERT_EQ(e->JacQ_q[i], 0.0) << i;
}

// The axle tells the vehicle what it adds to its mass: every body its equations move (its rack too, which rides on the body and loads it with its weight),
// together as its New left them at the design position.
TEST_F(DWFrcCplTest, TellsTheVehicleTheBodiesItMoves)
{
    const auto *m = make();
    ASSERT_NE(m, nullptr);
    expectOwnBodies(cfg, axleBodies(m), {&m->Side[0].Wheel, &m->Side[1].Wheel});
}

// At the design position the start solution leaves every acceleration zero; then the body's
// load is what holds the axle against its tires and its weight, and both sides stand alike.
TEST_F(DWFrcCplTest, StartEquilibriumBalancesTiresWeightAndBodyLoad)
{
    for (const char *extra : {"", "StabiLink.BushFrcOnWC = 1\nVehicle.SpringFrcOnWC = 1"}) {
        tSuspDWFrcCpl *m = make(extra);
        ASSERT_NE(m, nullptr) << extra;
        tIF f = atRest(m);
        DWFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
        for (int i = 0; i < DWFrcCpl_nQ; i++) EXPECT_NEAR(*m->qppPtr[i], 0.0, 1e-4) << i;
        EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
        double F[3] = {0, 0, 0}, T[3] = {0, 0, 0}, mass = 0;
        auto addForce = [&](const double p[3], const double fz) {
            F[2] += fz;
            T[0] += p[1] * fz;
            T[1] -= p[0] * fz;
        };
        for (const tBdy *b : axleBodies(m)) {
            addForce(b->pos, -g * b->mass);
            mass += b->mass;
        }
        for (int s = 0; s < 2; s++) addForce(m->Side[s].Wheel2Plung.t_0, m->Plung[s].Frc);
        // The springs hold the body up through their upper points, which are no bushings: the
        // body bushings carry the rest.
        for (const tDWFcHalf *h : {&m->L, &m->R}) {
            const double fz = -h->Spring.Frc * h->Spring.e[2] - h->Damper.Frc * h->Damper.e[2];
            addForce(h->Vhcl2Spring.t_0, fz);
        }
        EXPECT_GT(m->Plung[0].Frc + m->Plung[1].Frc, 0.5 * mass * g);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(m->Frc_Susp[i], F[i], 1e-3 * mass * g) << i << extra;
            EXPECT_NEAR(m->Trq_Susp[i], T[i], 1e-2 * mass * g) << i << extra;
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(f.L.FrcCpl.AF.Frc_Susp[i], m->Frc_Susp[i]);
            EXPECT_EQ(f.R.FrcCpl.AF.Frc_Susp[i], 0.0);
        }
        for (int k = 0; k < 6; k++) EXPECT_NEAR(f.L.Kin[k], 0.0, 1e-6) << k;
        EXPECT_NEAR(f.L.Kin[SuspKin_lSpring], f.R.Kin[SuspKin_lSpring], 1e-12);
    }
}

// Free fall: with every bushing relaxed at the design, the tires unloaded and no spring or
// bar force, nothing but gravity acts at the first instant, so that every body falls at g: the
// carriers' and the bar's vertical translations accelerate at -g, nothing turns.
TEST_F(DWFrcCplTest, FreeFallAtTheDesign)
{
    tSuspDWFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tBushing *table[14];
    DWFrcCpl_BushTable(m, table);
    for (tBushing *b : table) {
        for (double &l : b->l0) l = 0;
        Bushing_Trl02FrBush(b);
    }
    // The tire spring is linear in the compression: the one of no load from two evaluations.
    double F[2][2];
    for (int k = 0; k < 2; k++) {
        tIF f = atRest(m);
        f.L.qComp = f.R.qComp = -0.1 * k;
        DWFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
        for (int s = 0; s < 2; s++) F[s][k] = m->Plung[s].Frc;
    }
    tIF f = atRest(m);
    f.L.qComp = -0.1 * F[0][0] / (F[0][0] - F[0][1]);
    f.R.qComp = -0.1 * F[1][0] / (F[1][0] - F[1][1]);
    DWFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
    for (int s = 0; s < 2; s++) EXPECT_NEAR(m->Plung[s].Frc, 0.0, 1e-6);
    for (int i = 0; i < DWFrcCpl_nQ; i++) {
        const bool fall = i == DWFc_qWCL_t + 2 || i == DWFc_qWCR_t + 2 || i == DWFc_qBar_t + 2;
        EXPECT_NEAR(*m->qppPtr[i], fall ? -g : 0.0, 1e-6) << i;
    }
}

// On the map path (dt 0) the load comes from the map, which at the design is the static
// evaluation's; Trq_1 = Trq_Susp - r x Frc_Susp.
// The axle starts and runs on a small stack, its Jacobian made in every sub-step: the Jacobian
// kept its sums and the bushings' derivatives on the stack, some 50 kB.
TEST_F(DWFrcCplTest, StartsAndRunsOnASmallStack)
{
    expectStartsAndRunsOnASmallStack(DWFrcCpl_Calc, "JacobiOversampling = 1");
}

TEST_F(DWFrcCplTest, MapPathAndReferencePointRule)
{
    tSuspDWFrcCpl *m = make("RefPointInputSystem = 0.2 0.0 0.1");
    ASSERT_NE(m, nullptr);
    expectMapPathAndReferencePointRule(m, DWFrcCpl_Calc_Step, DWFrcCpl_Calc);
}


// The axle is its own mirror image on its maps, steered and not: with the compressions swapped
// (and the steering reversed) the right wheel does what the left did.
TEST_F(DWFrcCplTest, MirrorImageOnTheMaps)
{
    const double sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    for (const char *extra : {"", "WithSteering = 0"}) {
        tSuspDWFrcCpl *m = make(extra);
        ASSERT_NE(m, nullptr);
        const double steer = m->WithSteering ? 0.02 : 0.0; // a point of the grid
        tIF a = atRest(m), b = atRest(m);
        a.L.qSteer = steer;
        a.L.qComp = 0.05;
        b.L.qSteer = -steer;
        b.R.qComp = 0.05;
        ASSERT_EQ(DWFrcCpl_Calc(m, &a.L, &a.R, 0.0), 0);
        ASSERT_EQ(DWFrcCpl_Calc(m, &b.L, &b.R, 0.0), 0);
        for (int k = 0; k < SuspKin_n; k++) {
            EXPECT_NEAR(b.R.Kin[k], sign[k] * a.L.Kin[k], 2e-6) << extra << " " << k;
            EXPECT_NEAR(b.L.Kin[k], sign[k] * a.R.Kin[k], 2e-6) << extra << " " << k;
        }
        for (int i = 0; i < 3; i++) {
            const double fs = i == 1 ? -1 : 1, ts = i == 1 ? 1 : -1;
            EXPECT_NEAR(b.L.FrcCpl.AF.Frc_Susp[i], fs * a.L.FrcCpl.AF.Frc_Susp[i], 4.0) << i;
            EXPECT_NEAR(b.L.FrcCpl.AF.Trq_Susp[i], ts * a.L.FrcCpl.AF.Trq_Susp[i], 16.0) << i;
        }
        EXPECT_GT(std::fabs(a.L.Kin[SuspKin_tz] - a.R.Kin[SuspKin_tz]), 0.01);
        EXPECT_GT(std::fabs(a.L.FrcCpl.AF.Trq_Susp[0]), 20.0);
    }
}

// Steered, both sides follow the main record's rack travel whatever the other record says;
// unsteered the rack stays at its design whatever either says, the slopes by the opposite
// compression are written and those by the steering never.
TEST_F(DWFrcCplTest, RackFollowsTheMainRecordOrStays)
{
    tSuspDWFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tIF a = atRest(m), b = atRest(m);
    a.L.qSteer = b.L.qSteer = 0.02;
    b.R.qSteer = -0.03;
    ASSERT_EQ(DWFrcCpl_Calc(m, &a.L, &a.R, 0.0), 0);
    ASSERT_EQ(DWFrcCpl_Calc(m, &b.L, &b.R, 0.0), 0);
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_EQ(a.R.Kin[k], b.R.Kin[k]) << k;
        EXPECT_EQ(a.R.dqSteer[k], b.R.dqSteer[k]) << k;
    }
    EXPECT_GT(std::fabs(a.L.Kin[SuspKin_rz]), 1e-3); // the rack's travel steers
    tIF s = atRest(m);
    s.L.qSteer = 0.02;
    s.R.qSteer = -0.03;
    DWFrcCpl_Calc_Step(m, &s.L, &s.R, 0.0, 1, 0);
    EXPECT_EQ(m->StrRack.t_y, 0.02);

    tSuspDWFrcCpl *u = make("WithSteering = 0");
    ASSERT_NE(u, nullptr);
    tIF c = atRest(u);
    c.L.qSteer = 0.02;
    c.R.qSteer = 0.02;
    c.R.qComp = 0.05;
    for (int k = 0; k < SuspKin_n; k++) c.L.dqSteer[k] = c.R.dqSteer[k] = 7.0;
    ASSERT_EQ(DWFrcCpl_Calc(u, &c.L, &c.R, 0.0), 0);
    DWFrcCpl_Calc_Step(u, &c.L, &c.R, 0.0, 1, 0);
    EXPECT_EQ(u->StrRack.t_y, 0.0);
    EXPECT_EQ(u->StrRack.v_y, 0.0);
    double slope = 0;
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_EQ(c.L.dqSteer[k], 7.0) << k;
        slope += std::fabs(c.L.dqCompOpp[k]);
    }
    EXPECT_GT(slope, 0.0); // the other wheel's compression moves the bar's deflection
}

// The car's start asks the axle's answer under its tires' loads: one it cannot balance fails.
TEST_F(DWFrcCplTest, StartStateWithoutBalanceFailsNamingAxleAndResidual)
{
    expectStartStateWithoutBalanceFails(DWFrcCpl_Calc, "DoubleWishbone_FrcCpl", "SuspF", 1e7);
}

// The Jacobian at the first sub-step, at every one with "JacobiOversampling" 1, never in
// StartSim; explicit Euler never.
TEST_F(DWFrcCplTest, JacobianScheduleOverTheSubSteps)
{
    tSuspDWFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    expectJacobianSchedule(m, DWFrcCpl_Calc_Step, [](const tSuspDWFrcCpl *) {});
}

// A body at rest over a cycle of sub-steps leaves the axle at its equilibrium, with either
// integrator: the wheels do not move against the body.
TEST_F(DWFrcCplTest, AxleAtRestStaysAtItsEquilibrium)
{
    for (const char *extra : {"", "Integrator = EE\nDynOSRate.Active = 0"}) {
        tSuspDWFrcCpl *m = make(extra);
        ASSERT_NE(m, nullptr);
        SimCore.State = SCState_StartLastCycle;
        tIF f = atRest(m);
        for (int c = 0; c < 20; c++) ASSERT_EQ(DWFrcCpl_Calc(m, &f.L, &f.R, 0.001), 0);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(f.L.Kin[SuspKin_tx + k] + f.L.Com[SuspKin_tx + k], 0.0, 1e-5) << extra;
        for (int i = 0; i < DWFrcCpl_nQ; i++) EXPECT_NEAR(*m->qppPtr[i], 0.0, 1e-2) << extra << i;
        SimCore.State = SCState_Idle;
    }
}

} // namespace

namespace {
// The coupled axle is the rigid one on the same file: its maps give the rigid axle's kinematics
// (the same bodies, joints and bushings, both at their static equilibrium at a map's points, the
// bar's mounts giving a few micrometres), and steered and loaded sideways in the run both
// settle with the same compliance on top of their maps.
TEST_F(DWFrcCplTest, KinematicsAndComplianceAreTheRigidAxles)
{
    tSuspDWFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tSuspKnC_CfgIF c2;
    tSuspDW *r = rigidKind(&c2);
    ASSERT_NE(r, nullptr);
    for (const double q : {0.0, 0.05})
        for (const double steer : {0.0, 0.02}) {
            tIF a = atRest(m), b{};
            a.L.qSteer = b.L.qSteer = steer;
            a.L.qComp = b.L.qComp = q;
            ASSERT_EQ(DWFrcCpl_Calc(m, &a.L, &a.R, 0.0), 0);
            ASSERT_EQ(DoubleWishbone_Calc(r, &b.L, &b.R, 0.0), 0);
            for (int k = 0; k < SuspKin_n; k++)
                EXPECT_NEAR(a.L.Kin[k], b.L.Kin[k], 2e-5) << q << " " << steer << " " << k;
        }
    // 1 s steered with 3 kN sideways on both wheels, after one cycle that sets the run up: the
    // carriers' camber under the load moves the plungers, whose damping settles the deflection
    // within some 0.2 s.
    tIF f = atRest(m), b{};
    f.L.qSteer = b.L.qSteer = 0.02;
    SimCore.State = SCState_StartLastCycle;
    ASSERT_EQ(DWFrcCpl_Calc(m, &f.L, &f.R, 0.001), 0);
    ASSERT_EQ(DoubleWishbone_Calc(r, &b.L, &b.R, 0.001), 0);
    SimCore.State = SCState_Simulate;
    for (tSuspKnC_IF *o : {&f.L, &f.R, &b.L, &b.R}) o->Frc2WC[1] = 3000;
    for (int c = 0; c < 1000; c++) {
        ASSERT_EQ(DWFrcCpl_Calc(m, &f.L, &f.R, 0.001), 0);
        ASSERT_EQ(DoubleWishbone_Calc(r, &b.L, &b.R, 0.001), 0);
    }
    SimCore.State = SCState_Idle;
    // The rigidly coupled axle hands back its compliance at the compression (the travel being the
    // vehicle's), the coupled one its whole motion: compared at the compression.
    for (tSuspKnC_IF *o : {&f.L, &f.R}) MBSFrame_ComAtTheCompression(o->Com, o->dqComp);
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_NEAR(f.L.Kin[k] + f.L.Com[k], b.L.Kin[k] + b.L.Com[k], 5e-5) << k;
        EXPECT_NEAR(f.R.Kin[k] + f.R.Com[k], b.R.Kin[k] + b.R.Com[k], 1e-4) << k;
    }
    // The load turns the wheel back by a milliradian and more: the compliance is there.
    EXPECT_LT(f.L.Com[SuspKin_rz], -1e-3);
    DoubleWishbone_Delete(r);
}
} // namespace

namespace {
// A rack travel beyond the linkage's reach: the first steered map point fails, and the message
// names the solve's count, the point, the axle and the residual left.
TEST_F(DWFrcCplTest, SteerMapPointThatCannotBeSolvedIsNamed)
{
    EXPECT_EQ(make("Cfg.nSteps_qSteer = 3\nCfg.qSteer_max = 0.2"), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    int nIter = -1;
    ASSERT_EQ(sscanf(e.back().c_str(),
                     "1: Calculating doublewishbone steer&comp L kinematics (nIter=%d)", &nIter),
              1)
        << e.back();
    EXPECT_GT(nIter, 0);
    char want[160];
    snprintf(want, sizeof want,
             "1: Calculating doublewishbone steer&comp L kinematics (nIter=%d) for qComp=0 "
             "qSteer=0.2 (axle SuspF, residual ",
             nIter);
    EXPECT_EQ(e.back().rfind(want, 0), 0u) << e.back();
    double res = 0;
    EXPECT_EQ(sscanf(e.back().c_str() + strlen(want), "%lf", &res), 1) << e.back();
    EXPECT_GT(res, 1e-9); // what stayed above the bound
    // what it could not find there, and in which file
    EXPECT_NE(e.back().find(": no equilibrium of its bodies found there, file '(memory block)'"),
              std::string::npos)
        << e.back();
}

// Solved statically with the body at rest, its frame on the global one: (left, right)
// compression, the rack's travel and a lateral force on both wheels.
void solveStatic(tSuspDWFrcCpl *m, tSuspKnC_IF &L, tSuspKnC_IF &R, double qL, double qR,
                 double steer, double fy)
{
    L.qComp = qL;
    R.qComp = qR;
    L.qSteer = steer;
    L.Frc2WC[1] = R.Frc2WC[1] = fy;
    ASSERT_EQ(DWFrcCpl_Calc(m, &L, &R, 0.001), 0);
}

// The forces on the axle other than its body bushings', summed: what the body bushings must
// carry at a static solution.
void outsideForce(const tSuspDWFrcCpl *m, const tSuspKnC_IF &L, const tSuspKnC_IF &R, double F[3])
{
    F[0] = F[1] = F[2] = 0;
    for (const tBdy *b : axleBodies(m)) F[2] -= g * b->mass;
    for (int s = 0; s < 2; s++) {
        const tDWFcHalf &h = s == 0 ? m->L : m->R;
        const tSuspKnC_IF &o = s == 0 ? L : R;
        F[2] += m->Plung[s].Frc;
        for (int i = 0; i < 3; i++)
            F[i] += o.Frc2WC[i] - h.Spring.Frc * h.Spring.e[i] - h.Damper.Frc * h.Damper.e[i];
    }
}

// "DisableFrc2SteerRack": the rack's guidance takes the rods' lateral force, so the body's
// load loses it and its moment; the axle itself moves the same. Loaded sideways the body
// bushings carry the lateral force; with the switch the rack's share is missing.
TEST_F(DWFrcCplTest, RackTakesTheRodsLateralForceWhenDisabled)
{
    tSuspDWFrcCpl *a = make("CalcMode = Stat");
    tSuspDWFrcCpl *b = make("CalcMode = Stat\nDisableFrc2SteerRack = 1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    tIF fa = atRest(a), fb = atRest(b);
    solveStatic(a, fa.L, fa.R, 0.0, 0.0, 0.02, 3000);
    solveStatic(b, fb.L, fb.R, 0.0, 0.0, 0.02, 3000);
    for (int i = 0; i < DWFrcCpl_nQ; i++) ASSERT_EQ(*a->qPtr[i], *b->qPtr[i]) << i;
    double out[3];
    outsideForce(a, fa.L, fa.R, out);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a->Frc_Susp[i], out[i], 1.0) << i;
    double Fy = 0, dTx = 0, dTz = 0;
    for (const tDWFcHalf *h : {&b->L, &b->R}) {
        const double fy = h->BushStrRod.Frc_0[1], *p = h->StrRack2StrRod.t_0;
        Fy += fy;
        dTx += p[2] * fy;
        dTz -= p[0] * fy;
    }
    EXPECT_GT(std::fabs(Fy), 100.0); // the rods do carry a share of the side load
    const double tol = 1e-9 * std::fabs(a->Frc_Susp[2]);
    EXPECT_NEAR(b->Frc_Susp[0], a->Frc_Susp[0], tol);
    EXPECT_NEAR(b->Frc_Susp[1], a->Frc_Susp[1] - Fy, tol);
    EXPECT_NEAR(b->Frc_Susp[2], a->Frc_Susp[2], tol);
    EXPECT_NEAR(b->Trq_Susp[0], a->Trq_Susp[0] + dTx, tol);
    EXPECT_NEAR(b->Trq_Susp[1], a->Trq_Susp[1], tol);
    EXPECT_NEAR(b->Trq_Susp[2], a->Trq_Susp[2] + dTz, tol);
    EXPECT_EQ(fb.L.FrcCpl.AF.Frc_1[1], b->Frc_Susp[1]);
}

// What a user plots moves with what drives it: the body load's vertical force with the wheels'
// compression (the balance of tires, weight and springs), the bar's torsion with the roll (the
// levers' turn against the body over their length, nothing in heave, reversed mirrored), the
// bar's torque with the stabilizer's force over its lever.
TEST_F(DWFrcCplTest, DeclaredQuantitiesFollowTheirInputs)
{
    tSuspDWFrcCpl *m = make("CalcMode = Stat");
    ASSERT_NE(m, nullptr);
    const std::string P = "DoubleWishbone.SuspF.";
    auto var = [&](const char *name) {
        const double *v =
            static_cast<const double *>(DDictGetVar((P + name).c_str(), nullptr, nullptr, nullptr));
        EXPECT_NE(v, nullptr) << name;
        return v;
    };
    const double *Fz = var("FrcCpl.Frc_1.z"), *rL = var("StbBarL.r_y"), *rR = var("StbBarR.r_y"),
                 *Ty = var("StabiBar.Trq_y");
    ASSERT_TRUE(Fz && rL && rR && Ty);
    const struct {
        double qL, qR;
    } cases[] = {{0, 0}, {0.03, 0.03}, {0.03, -0.03}, {-0.03, 0.03}};
    double Fz0 = 0, torsion[4], levers[4];
    for (int c = 0; c < 4; c++) {
        tIF f = atRest(m);
        solveStatic(m, f.L, f.R, cases[c].qL, cases[c].qR, 0.0, 0.0);
        double out[3];
        outsideForce(m, f.L, f.R, out);
        EXPECT_NEAR(*Fz, out[2], 1.0) << c;
        if (c == 0) Fz0 = *Fz;
        torsion[c] = *rL - *rR;
        double lever[2];
        for (int s = 0; s < 2; s++) lever[s] = std::asin(m->StabiDisp[s] / m->Stabi[s].Len);
        levers[c] = lever[0] - lever[1];
    }
    // each case against the levers' turn, to 2 % of the roll case's torsion
    for (int c = 0; c < 4; c++)
        EXPECT_NEAR(torsion[c], levers[c], 0.02 * std::fabs(torsion[2]) + 1e-6) << c;
    const tIF design = atRest(m);
    tIF f = design;
    solveStatic(m, f.L, f.R, 0.03, 0.03, 0.0, 0.0);
    // The springs take most of what 3 cm more in both tires adds; the bushings the rest.
    EXPECT_GT(*Fz - Fz0, 50.0);
    EXPECT_GT(std::fabs(torsion[2]), 0.01);
    EXPECT_LT(std::fabs(torsion[1]), 0.01 * std::fabs(torsion[2]));
    EXPECT_NEAR(torsion[3], -torsion[2], 0.02 * std::fabs(torsion[2]));

    // In the dynamic run the bar's torque is the stabilizer's force at its lever (a static
    // solve's is the bar's own at its twist).
    m->CalcMode = SuspMBS_CalcDyn;
    SimCore.State = SCState_Simulate;
    tIF s = design;
    s.L.FrcStabi = 400;
    DWFrcCpl_Calc_Step(m, &s.L, &s.R, 0.0, 1, 0);
    SimCore.State = SCState_Idle;
    const double *u = m->L.StbBar.Lever, arm = std::hypot(u[0], u[2]) * std::cos(m->Stabi[0].Ang);
    EXPECT_NEAR(std::fabs(*Ty), 400 * arm, 1e-3 * 400 * arm);
    EXPECT_GT(std::fabs(*Ty), 400 * 0.05);
}
} // namespace

namespace {
// The animation message (id 43, 516 bytes) is the rigid kind's of the same file, byte for byte:
// the same flags, the same design geometry (the bar's mount on the body at the file's point).
TEST_F(DWFrcCplTest, AnimationMessageIsTheRigidKinds)
{
    tSuspDWFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(
        catchesAnimMsg(m, DoubleWishbone_AnimPublish, DWFrcCpl_CreateAnimMsg, 43, 516));
    const std::vector<unsigned char> coupled = caught.bytes;
    tSuspKnC_CfgIF c2;
    tSuspDW *r = rigidKind(&c2);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(
        catchesAnimMsg(r, DoubleWishbone_AnimPublish, DoubleWishbone_CreateAnimMsg, 43, 516));
    EXPECT_EQ(coupled, caught.bytes);
    DoubleWishbone_Delete(r);
}
} // namespace

