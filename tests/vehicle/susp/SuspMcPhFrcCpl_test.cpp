// The McPherson axle coupled to the body by forces, as a kind on the example axle's data: refused
// input, the modes it reads, the start equilibrium against the balance of tire, gravity and body
// load, the body load's reference-point rule and the rods' share, the Jacobian's schedule over
// the sub-steps, the map path, the first dynamic cycle's rewind of the body's motion and
// instances that compute alone.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcCplAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarMcPhersonFrcCpl_FA");
// A coarse grid keeps the set-up short; the maps' own tests are the rigid kind's.
const char *const SmallGrid = "Cfg.nSteps_qComp = 5\nCfg.nSteps_qSteer = 5\nCfg.nSteps_Frc = 3\n";
constexpr double g = 9.806;

class McPhFrcCplTest
    : public SuspFrcCplAxleTest<tSuspMcPhFrcCpl, McPhFrcCpl_New, McPhFrcCpl_Delete> {
  protected:
    McPhFrcCplTest() : SuspFrcCplAxleTest(ExampleAxle, SmallGrid) {}
};

// Every body the axle moves, with its mass at its design centre.
std::vector<const tBdy *> axleBodies(const tSuspMcPhFrcCpl *m)
{
    std::vector<const tBdy *> b = FrcCplAxleBodies(m, [](const tMcPhFcHalf &h) {
        return std::vector<const tBdy *>{&h.WC.Bdy,     &h.Damp.Bdy,    &h.Wshb.Bdy,
                                         &h.StrRod.Bdy, &h.StbLink.Bdy, &h.StbBar.Bdy};
    });
    b.push_back(&m->StrRack.Bdy); // on the body, which carries its weight
    return b;
}

// ---- refused input ----

TEST_F(McPhFrcCplTest, RefusedInputNamesItsCause)
{
    expectRefused({
        {"CalcMode = Map", "Calculation mode \"Accelerated\" (CalcMode = Map) is not supported "
                           "for McPherson axle with ForceCoupling."},
        {"Integrator = EE", "Integrator EE is not supported for McPherson_FrcCpl model"},
        {"Oversampling_TireFrcs = xyz",
         "MBS Model with ForceCoupling: Unknown value \"xyz\"for key \"Oversampling_TireFrcs\""},
    });
}

// The coupled kind reads the rigid kind's file through its readers: what a value alone shows
// wrong is refused by key, value and file there too, and so are its own keys.
TEST_F(McPhFrcCplTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefused({
        {"CarrierR.Joint2StrRod.pos = 3.94 -0.69 20",
         "Value '3.94 -0.69 20' lies 19.7 m from the nearer wheel centre (3.8 -0.78 0.288), "
         "beyond the 2 m an axle's points reach, key 'CarrierR.Joint2StrRod.pos', file "
         "'(memory block)'"},
        {"SpringFrcR_Upp.pos = 3.789 -0.652 0.48",
         "McPherson model: the spring's line has no length: its points 'SpringFrcR_Low.pos' and "
         "this one lie 0 mm apart, key 'SpringFrcR_Upp.pos'"},
        {"SteerRodR.I = 0.010 0.0005 -0.010",
         "body 'SteerRodR' must have a positive inertia about each of its axes ('0.010 0.0005 "
         "-0.010'), key 'SteerRodR.I'"},
        {"StabiBar.ForceCoupling.c = 2e6 -2e6 2e6",
         "The bar mount's stiffness must not be negative ('2e6 -2e6 2e6'), key "
         "'StabiBar.ForceCoupling.c', file '(memory block)'"},
        {"StabiBar.ForceCoupling.k = 2e3 nan 2e3",
         "Value '2e3 nan 2e3' holds a number that is not finite, key 'StabiBar.ForceCoupling.k'"},
        {"RefPointInputSystem = 0 nan 0",
         "Value '0 nan 0' holds a number that is not finite, key 'RefPointInputSystem'"},
    });
}

// ---- modes and the start ----

TEST_F(McPhFrcCplTest, ReadsItsModesAndAsksTheDriverForMultiStep)
{
    SimCore.DeltaT = 0.0025;
    tSuspMcPhFrcCpl *m = make("JacobiOversampling = 1.7\nOversampling_TireFrcs = abs\n"
                              "StabiBar.ForceCoupling.c = 3e6 2e6 2.5e6\nCompatMode_VK12 = 1\n"
                              "DisableFrc2SteerRack = 1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->OSRate.OSRate, 10); // 4 per ms at 2.5 ms
    EXPECT_EQ(m->JacobiOversampling, 1);
    EXPECT_EQ(m->Oversampling_TireFrcs, 0);
    EXPECT_EQ(m->CompatMode_VK12, 1);
    EXPECT_EQ(m->DisableFrc2SteerRack, 1);
    EXPECT_EQ(m->ForceCoupling, 1);
    EXPECT_EQ(m->AFValid, 0);
    EXPECT_DOUBLE_EQ(m->dano, 0.5);
    EXPECT_DOUBLE_EQ(m->danoFrc, 0.5);
    for (int s = 0; s < 2; s++) {
        const tBushing &b = s == 0 ? m->L.BushStBar : m->R.BushStBar;
        EXPECT_EQ(b.Axis[0].Stiff, 3e6);
        EXPECT_EQ(b.Axis[2].Stiff, 2.5e6);
        EXPECT_EQ(b.k[1], 2e3);
        EXPECT_EQ(b.RotActive, 0);
    }
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.ForceCoupling, 1);
    EXPECT_EQ(cfg.FrcElemsIncluded, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_STREQ(iGetStrOpt(SimCore.TestRunInf, "Driver.MultiStep", ""), "1");
}

// The axle tells the vehicle what it adds to its mass: every body its equations move (its rack too, which rides on the body and loads it with its weight),
// together as its New left them at the design position.
TEST_F(McPhFrcCplTest, TellsTheVehicleTheBodiesItMoves)
{
    const auto *m = make();
    ASSERT_NE(m, nullptr);
    expectOwnBodies(cfg, axleBodies(m), {&m->Side[0].Wheel, &m->Side[1].Wheel});
}

// At the design position the start solution leaves every acceleration zero; then the body's
// load is what holds the axle against its tires and its weight, in force and in moment, and
// both sides stand alike.
TEST_F(McPhFrcCplTest, StartEquilibriumBalancesTiresWeightAndBodyLoad)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tIF f = atRest(m);
    McPhFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
    for (int i = 0; i < McPhFrcCpl_nQ; i++) EXPECT_NEAR(*m->qppPtr[i], 0.0, 1e-4) << i;
    EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
    double F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    auto addForce = [&](const double p[3], const double fz) {
        F[2] += fz;
        T[0] += p[1] * fz;
        T[1] -= p[0] * fz;
    };
    double mass = 0;
    for (const tBdy *b : axleBodies(m)) {
        addForce(b->pos, -g * b->mass);
        mass += b->mass;
    }
    for (int s = 0; s < 2; s++) addForce(m->Side[s].Wheel2Plung.t_0, m->Plung[s].Frc);
    EXPECT_GT(m->Plung[0].Frc + m->Plung[1].Frc, 0.5 * mass * g);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(m->Frc_Susp[i], F[i], 1e-3 * mass * g) << i;
        EXPECT_NEAR(m->Trq_Susp[i], T[i], 1e-3 * mass * g) << i;
    }
    EXPECT_NEAR(m->Frc_Susp[1], 0.0, 1e-9 * mass * g); // mirror image
    // The main side carries the whole load, the opposite side none.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(f.L.FrcCpl.AF.Frc_Susp[i], m->Frc_Susp[i]);
        EXPECT_EQ(f.R.FrcCpl.AF.Frc_Susp[i], 0.0);
        EXPECT_EQ(f.R.FrcCpl.AF.Trq_1[i], 0.0);
    }
    // The kinematic vector at the design: no travel, the element lengths of the geometry.
    for (int k = 0; k < 6; k++) EXPECT_NEAR(f.L.Kin[k], 0.0, 1e-6) << k;
    EXPECT_NEAR(f.L.Kin[SuspKin_lSpring], f.R.Kin[SuspKin_lSpring], 1e-12);
}

// Frc_1 is the body load at the reference point: Trq_1 = Trq_Susp - r x Frc_Susp; on the map
// path (dt 0) the load comes from the map, which at the design is the static evaluation's.
TEST_F(McPhFrcCplTest, MapPathAndReferencePointRule)
{
    tSuspMcPhFrcCpl *m = make("RefPointInputSystem = 0.2 0.0 0.1");
    ASSERT_NE(m, nullptr);
    expectMapPathAndReferencePointRule(m, McPhFrcCpl_Calc_Step, McPhFrcCpl_Calc);
}

// The axle is its own mirror image: steered the other way and with the compressions swapped,
// the right wheel does what the left did, lateral travel and the angles about x and z reversed;
// the body load's lateral force and its roll and yaw torques reverse with it.
TEST_F(McPhFrcCplTest, MirrorImageOnTheMaps)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    const double sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    for (const double steer : {0.0, 0.012}) {
        tIF a = atRest(m), b = atRest(m);
        a.L.qSteer = steer;
        // compressions on points of the maps' grid (steps of 0.05 m), where they hold solves
        a.L.qComp = 0.05;
        a.R.qComp = 0.0;
        b.L.qSteer = -steer;
        b.L.qComp = 0.0;
        b.R.qComp = 0.05;
        ASSERT_EQ(McPhFrcCpl_Calc(m, &a.L, &a.R, 0.0), 0);
        ASSERT_EQ(McPhFrcCpl_Calc(m, &b.L, &b.R, 0.0), 0);
        // Each map point is a solve of its own, converged to a micrometre or so.
        for (int k = 0; k < SuspKin_n; k++) {
            EXPECT_NEAR(b.R.Kin[k], sign[k] * a.L.Kin[k], 2e-6) << steer << " " << k;
            EXPECT_NEAR(b.L.Kin[k], sign[k] * a.R.Kin[k], 2e-6) << steer << " " << k;
        }
        // A solve is taken once its residual falls below a tenth per coordinate on the average:
        // the generalised forces keep up to a newton or two, and the load on the body as much
        // (its yaw torque that at the axle's lever of some 4 m).
        for (int i = 0; i < 3; i++) {
            const double fs = i == 1 ? -1 : 1, ts = i == 1 ? 1 : -1;
            EXPECT_NEAR(b.L.FrcCpl.AF.Frc_Susp[i], fs * a.L.FrcCpl.AF.Frc_Susp[i], 4.0) << i;
            EXPECT_NEAR(b.L.FrcCpl.AF.Trq_Susp[i], ts * a.L.FrcCpl.AF.Trq_Susp[i],
                        i == 2 ? 16.0 : 4.0)
                << i;
        }
        EXPECT_GT(std::fabs(a.L.Kin[SuspKin_tz] - a.R.Kin[SuspKin_tz]), 0.01);
        // Compressing one wheel loads the body: the mirrored torques are tens of N m apart.
        EXPECT_GT(std::fabs(a.L.FrcCpl.AF.Trq_Susp[0]), 20.0);
    }
}

// The rods end on the rack: "CompatMode_VK12" leaves their bushings out of the body load,
// "DisableFrc2SteerRack" only their lateral force with its moment.
TEST_F(McPhFrcCplTest, RodBushingsShareOfTheBodyLoad)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    struct tLoad {
        double F[3], T[3];
    };
    auto load = [&](int vk12, int disable) {
        m->CompatMode_VK12 = vk12;
        m->DisableFrc2SteerRack = disable;
        tIF f = atRest(m);
        f.L.qSteer = 0.01; // a steered rack loads the rods sideways
        McPhFrcCpl_Calc_Step(m, &f.L, &f.R, 0.0, 1, 0);
        tLoad l;
        memcpy(l.F, m->Frc_Susp, sizeof l.F);
        memcpy(l.T, m->Trq_Susp, sizeof l.T);
        return l;
    };
    const tLoad all = load(0, 0), none = load(1, 0), noLat = load(0, 1), noneEither = load(1, 1);
    double rods[3] = {0, 0, 0}, rodsTy[3] = {0, 0, 0};
    for (const tMcPhFcHalf *h : {&m->L, &m->R})
        for (int i = 0; i < 3; i++) {
            rods[i] += h->BushStrRod.Frc_0[i];
            // the moment of the lateral force about the body's origin
            const double *p = h->StrRack2StrRod.t_0;
            const double Fy = h->BushStrRod.Frc_0[1];
            const double m3[3] = {-p[2] * Fy, 0, p[0] * Fy};
            rodsTy[i] += m3[i];
        }
    ASSERT_GT(std::fabs(rods[1]), 10.0);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(all.F[i] - none.F[i], rods[i], 1e-6 * std::fabs(rods[1])) << i;
        EXPECT_NEAR(all.F[i] - noLat.F[i], i == 1 ? rods[1] : 0.0, 1e-6 * std::fabs(rods[1]));
        EXPECT_NEAR(all.T[i] - noLat.T[i], rodsTy[i], 1e-6 * std::fabs(rods[1])) << i;
        EXPECT_EQ(noneEither.F[i], none.F[i]);
        EXPECT_EQ(noneEither.T[i], none.T[i]);
    }
}

// The Jacobian is computed at the first sub-step, at every one with "JacobiOversampling" 1
// (other values act as 0), never in StartSim.
TEST_F(McPhFrcCplTest, JacobianScheduleOverTheSubSteps)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    expectJacobianSchedule(m, McPhFrcCpl_Calc_Step, [](const tSuspMcPhFrcCpl *j) {
        // The stiffest direction of the top mount pulls back: a negative diagonal.
        EXPECT_LT(j->JacQ_q[0], 0.0);
    });
}

// The car's start asks the axle's answer under its tires' loads: one it cannot balance fails.
TEST_F(McPhFrcCplTest, StartStateWithoutBalanceFailsNamingAxleAndResidual)
{
    expectStartStateWithoutBalanceFails(McPhFrcCpl_Calc, "mcpherson", "SuspF", 1e6);
}

// The first dynamic cycle after StartSim takes the body's motion one cycle back, so that its
// sub-steps end where the run's first cycle begins; later cycles advance it from the value read
// over the cycle.
TEST_F(McPhFrcCplTest, FirstDynamicCycleRewindsTheBodyMotion)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    const double dt = SimCore.DeltaT, h = dt / m->OSRate.OSRate, n = m->OSRate.OSRate;
    const double v = 20.0;
    tIF f = atRest(m);
    f.L.FrcCpl.AF.v_0[0] = v;
    SimCore.State = SCState_StartSim;
    ASSERT_EQ(McPhFrcCpl_Calc(m, &f.L, &f.R, dt), 0); // map path
    EXPECT_EQ(m->AFValid, 0);
    SimCore.State = SCState_Simulate;
    const double x0 = f.L.FrcCpl.AF.t_0[0];
    ASSERT_EQ(McPhFrcCpl_Calc(m, &f.L, &f.R, dt), 0);
    EXPECT_EQ(m->AFValid, 1);
    // the sub-steps carry it to the cycle's end again
    EXPECT_NEAR(m->AF.t_0[0], x0 - dt * v + n * h * v, 1e-12);
    f.L.FrcCpl.AF.t_0[0] = x0 + dt * v;
    // The container clears the slopes each cycle; in the run the axle gives those it had.
    double opp[SuspKin_n];
    memcpy(opp, f.L.dqCompOpp, sizeof opp);
    memset(f.L.dqCompOpp, 0, sizeof f.L.dqCompOpp);
    ASSERT_EQ(McPhFrcCpl_Calc(m, &f.L, &f.R, dt), 0);
    EXPECT_NE(opp[SuspKin_lStabi], 0.0); // the bar couples the sides
    for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(f.L.dqCompOpp[k], opp[k]) << k;
    EXPECT_NEAR(m->AF.t_0[0], x0 + dt * v + n * h * v, 1e-12);
    // A cycle of length 0 in the run falls back on the maps, which cannot follow the body: it
    // says so and still answers.
    ASSERT_EQ(McPhFrcCpl_Calc(m, &f.L, &f.R, 0.0), 0);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("Suspension with ForceCoupling cannot be simulated with regula falsi."),
              std::string::npos)
        << e[0];
    // Back before the run, the motion is no longer taken as running.
    SimCore.State = SCState_StartSim;
    ASSERT_EQ(McPhFrcCpl_Calc(m, &f.L, &f.R, dt), 0);
    EXPECT_EQ(m->AFValid, 0);
}

// A body moving steadily carries its axle along unchanged: from the cycle before the run
// through the first dynamic cycles, with the body at rest or at 20 m/s, the wheels keep their
// design position against the body and the body load stays the static one.
TEST_F(McPhFrcCplTest, SteadyBodyMotionLeavesTheAxleAtItsEquilibrium)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    tIF s = atRest(m);
    McPhFrcCpl_Calc_Step(m, &s.L, &s.R, 0.0, 1, 0);
    const double Fz = m->Frc_Susp[2], Ty = m->Trq_Susp[1];
    const double dt = SimCore.DeltaT;
    for (double v : {0.0, 20.0}) {
        SCOPED_TRACE(v);
        tIF f = atRest(m);
        const double x0 = 100.0;
        f.L.FrcCpl.AF.v_0[0] = v;
        const int states[] = {SCState_StartSim, SCState_StartLastCycle, SCState_Simulate};
        int k = 0;
        for (int st : states)
            for (int c = 0; c < (st == SCState_Simulate ? 40 : 1); c++, k++) {
                SimCore.State = static_cast<tSimCoreState>(st);
                // The motion read at a cycle is the body's at the cycle's start; the body
                // stands until the run begins.
                f.L.FrcCpl.AF.t_0[0] = x0 + v * dt * std::max(0, k - 2);
                ASSERT_EQ(McPhFrcCpl_Calc(m, &f.L, &f.R, dt), 0);
            }
        for (int i = 0; i < 6; i++) {
            EXPECT_NEAR(f.L.Com[i], 0.0, 2e-5) << i;
            EXPECT_NEAR(f.R.Com[i], 0.0, 2e-5) << i;
        }
        EXPECT_NEAR(m->Frc_Susp[2], Fz, 2e-3 * std::fabs(Fz));
        EXPECT_NEAR(m->Trq_Susp[1], Ty, 2e-3 * std::fabs(Ty));
        // The carrier moves with the body.
        EXPECT_NEAR(m->L.WC.v[0], v, 1e-4);
    }
}

// The animation shows the same axle as the rigidly guided kind's on the same geometry: its
// message is that one, byte for byte, 316 bytes under id 40.
TEST_F(McPhFrcCplTest, AnimationMessageIsTheRigidAxles)
{
    tSuspMcPhFrcCpl *m = make();
    ASSERT_NE(m, nullptr);
    const std::string rigid = readFile(std::string(VTX_SOURCE_DIR) +
                                       "/examples/Project/Data/Chassis/MidSizeCarMcPherson_FA");
    tSuspMBS *r = McPherson_New(info(rigid + SmallGrid), &cfg);
    ASSERT_NE(r, nullptr);
    static std::vector<unsigned char> got;
    static int gotId = 0;
    McPherson_AnimPublish = [](int id, const void *data, int len) {
        gotId = id;
        got.assign(static_cast<const unsigned char *>(data),
                   static_cast<const unsigned char *>(data) + len);
        return 0;
    };
    EXPECT_EQ(McPherson_CreateAnimMsg(r), 0);
    const std::vector<unsigned char> want = got;
    EXPECT_EQ(McPhFrcCpl_CreateAnimMsg(m), 0);
    McPherson_AnimPublish = nullptr;
    McPherson_Delete(r);
    EXPECT_EQ(gotId, 40);
    ASSERT_EQ(got.size(), 316u);
    EXPECT_EQ(got, want);
    EXPECT_LT(std::count(got.begin() + 4, got.end(), 0), 100); // the points are there
}

// "Stat" solves the axle's equilibrium every cycle: under a lateral load on the left wheel at
// the compliance map's end point, where the map holds a solve of its own, both sides' compliance
// is the map's.
TEST_F(McPhFrcCplTest, StaticModeMatchesTheComplianceMapAtItsGridPoint)
{
    tSuspMcPhFrcCpl *m = make("CalcMode = Stat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcStat);
    tIF mp = atRest(m);
    mp.L.Frc2WC[1] = 7000; // Cfg.Frc_max: the map's last point
    ASSERT_EQ(McPhFrcCpl_Calc(m, &mp.L, &mp.R, 0.0), 0);
    tIF st = atRest(m);
    st.L.Frc2WC[1] = 7000;
    SimCore.State = SCState_StartLastCycle;
    ASSERT_EQ(McPhFrcCpl_Calc(m, &st.L, &st.R, SimCore.DeltaT), 0);
    ASSERT_GT(std::fabs(mp.L.Com[SuspKin_ty]), 1e-4); // the wheel gives way
    for (int k = 0; k < 6; k++) {
        EXPECT_NEAR(st.L.Com[k], mp.L.Com[k], 1e-6 + 1e-3 * std::fabs(mp.L.Com[k])) << k;
        EXPECT_NEAR(st.R.Com[k], mp.R.Com[k], 1e-6 + 1e-3 * std::fabs(mp.R.Com[k])) << k;
    }
}

// The cycle allocates nothing and takes no lock, with the Jacobian in it.
// The axle starts and runs on a small stack, its Jacobian made in every sub-step: the Jacobian
// kept its sums and the bushings' derivatives on the stack, some 40 kB.
TEST_F(McPhFrcCplTest, StartsAndRunsOnASmallStack)
{
    expectStartsAndRunsOnASmallStack(McPhFrcCpl_Calc, "JacobiOversampling = 1");
}

TEST_F(McPhFrcCplTest, TheCycleAllocatesNothing)
{
    tSuspMcPhFrcCpl *m = make("JacobiOversampling = 1");
    ASSERT_NE(m, nullptr);
    tIF f = atRest(m);
    f.L.FrcCpl.AF.v_0[0] = 10;
    SimCore.State = SCState_Simulate;
    lockCountBegin(nullptr);
    for (int k = 0; k < 20; k++) {
        f.L.FrcCpl.AF.t_0[0] = 0.01 * k;
        f.L.qSteer = 0.0005 * k;
        McPhFrcCpl_Calc(m, &f.L, &f.R, SimCore.DeltaT);
    }
    const tLockCount n = lockCountEnd();
    EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
    EXPECT_EQ(n.Locks, 0) << lockCountSites(n);
    EXPECT_NE(f.L.Kin[SuspKin_rz], 0.0); // the cycles ran: the rack steered the wheel
}

// Two axles computed in turn give each the results it gives alone.
TEST_F(McPhFrcCplTest, InstancesComputeAlone)
{
    tSuspMcPhFrcCpl *a = make(), *b = make(), *c = make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    SimCore.State = SCState_Simulate;
    auto cycle = [&](tSuspMcPhFrcCpl *m, double steer, tIF &f) {
        f.L.qSteer = steer;
        f.L.FrcSpring = f.R.FrcSpring = 3000;
        return McPhFrcCpl_Calc(m, &f.L, &f.R, SimCore.DeltaT);
    };
    tIF fa = atRest(a), fb = atRest(b);
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(cycle(a, 0.004, fa), 0);
        ASSERT_EQ(cycle(b, -0.01, fb), 0);
    }
    tIF fc = atRest(c);
    for (int k = 0; k < 3; k++) ASSERT_EQ(cycle(c, 0.004, fc), 0);
    for (int i = 0; i < McPhFrcCpl_nQ; i++) EXPECT_EQ(*a->qPtr[i], *c->qPtr[i]) << i;
    for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(fa.L.Com[k], fc.L.Com[k]) << k;
    EXPECT_NE(*a->qPtr[McPhFc_qDampL], *b->qPtr[McPhFc_qDampL]);
}

} // namespace
