// Tests of the Pfeffer steering through the steering framework: a steering-wheel ramp moves the
// rack by the ratio; with hydraulic and electric assistance the steering-wheel torque and the
// assist at rest under rack loads are those the torque balance gives by hand; bad parameters
// are reported with their full key and fail the creation; the user hooks are called and used;
// the cycle allocates nothing. Each test builds the registry anew and puts back every global it
// touches.
#include "vehicle/steer/Steering.h"
#include "vehicle/steer/Steering_Pfeffer.h"
#include "vehicle/steer/Steering_Pfeffer_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/vehicle/steer/SteerFixture_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double PistonArea = (0.05 * 0.05 - 0.03 * 0.03) * M_PI / 4; // default piston [m^2]
const double iRatio = 120;                                          // "Steering.Rack2StWhl"

// The rack steering of the tests, with its default frictions.
const std::string Rack = "Steering.Kind = Pfeffer\n"
                         "Steering.Rack2StWhl = 120\n"
                         "Steering.Mech.TorsBar.k = 2\n";
// The same without stiction (amplification 0), so that it comes to rest exactly. Without
// stiction the explicit sub-steps need a finer rate than the default 5 per ms to settle: the
// rack's damping friction and the lower spring's damping otherwise keep a small oscillation at
// the sub-step rate alive.
const std::string Base = Rack + "Steering.PAM.OSRate = 50\nSteering.Mech.Fric.Amplify = 0\n";
// Odd boost curves with a dead band of 1 Nm: 10 bar/Nm and 2.5 A/Nm beyond it.
const std::string HydCurve = "Steering.Hyd.BoostCurve:\n\t-5 40\n\t-1 0\n\t0 0\n\t1 0\n\t5 40\n";
const std::string ElecCurve =
    "Steering.Elec.BoostCurve:\n\t-5 10\n\t-1 0\n\t0 0\n\t1 0\n\t5 10\n";

struct {
    int nAssist, nHyd, nElec, nJoint;
    double lastH, lastTrqMeas;
    double jointH;
    tSteerPfeffer *inst;
} Calls;

class PfefferTest : public SteerFixture {
  protected:
    void SetUp() override
    {
        SteerFixture::SetUp();
        savedSpeed = Car.Con.v;
        savedDeltaT = SimCore.DeltaT;
        savedHooks = PfefferHooks;
        savedG = PfefferG;
        Calls = {};
        SimCore.DeltaT = 0.001;
        Car.Con.v = 0;
        ASSERT_EQ(Steering_Register_Pfeffer(), 0);
    }
    void TearDown() override
    {
        SteerFixture::TearDown();
        Car.Con.v = savedSpeed;
        SimCore.DeltaT = savedDeltaT;
        PfefferHooks = savedHooks;
        PfefferG = savedG;
        SteerPfeffer = 0;
    }

    static void steerByAngle(double ang)
    {
        DrivMan.SteerBy = SteerBy_Angle;
        VehicleControl.Steering.Ang = ang;
        VehicleControl.Steering.AngVel = 0;
        VehicleControl.Steering.AngAcc = 0;
    }

    // The driver holds the wheel at ang against the rack loads for t seconds.
    static void holdAt(double ang, double frc, double t)
    {
        car.SuspMod[0].GenFrc2 = frc / 2;
        car.SuspMod[1].GenFrc2 = frc / 2;
        steerByAngle(ang);
        for (long i = 0; i < std::lround(t / 0.001); i++) ASSERT_EQ(Steering_Calc(0.001), 0);
    }

    static tSteerPfeffer *instance() { return static_cast<tSteerPfeffer *>(steering.Instance); }

    static std::vector<std::string> takeReports()
    {
        std::vector<std::string> r;
        r.swap(Reports);
        return r;
    }

    std::vector<tInfo *> infos;
    double savedSpeed = 0, savedDeltaT = 0;
    tPfefferHooks savedHooks{};
    tPfefferGlobal savedG{};
};

// ---- the ratio ----

// A ramp of the steering wheel and then a hold: the rack stands where the ratio puts it (the
// springs carry no load without rack loads), left and right alike, in both position signs.
TEST_F(PfefferTest, SteeringWheelRampMovesTheRackByTheRatio)
{
    const struct {
        const char *sign; // "Steering.Cfg.PosSign"
        double ang;       // wheel angle reached [rad]
    } cases[] = {{"1", 0.8}, {"1", -1.5}, {"-1", 0.6}, {"-1", -0.3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sign) + " " + std::to_string(c.ang));
        ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.Kind = DVA\nSteering.Cfg.PosSign = " +
                                    c.sign + "\n")),
                  0);
        const double ratio = atof(c.sign) / iRatio;
        EXPECT_EQ(Steering.CfgIF->SInputKind, Steering_InAngleAndTorque);
        EXPECT_EQ(Steering.CfgIF->PrefByDriver, Steering_InTorque);
        for (int i = 1; i <= 1000; i++) {
            DrivMan.SteerBy = SteerBy_Angle;
            VehicleControl.Steering.Ang = c.ang * i / 1000;
            VehicleControl.Steering.AngVel = c.ang;
            ASSERT_EQ(Steering_Calc(0.001), 0);
            // During the slow ramp the rack follows within a small lag.
            EXPECT_NEAR(Steering.L.q, ratio * c.ang * i / 1000, 2e-4) << i;
        }
        holdAt(c.ang, 0, 2.0);
        for (const tSteerSide *s : {&Steering.L, &Steering.R}) {
            EXPECT_NEAR(s->q, ratio * c.ang, 1e-9);
            EXPECT_NEAR(s->qp, 0, 1e-7);
            EXPECT_DOUBLE_EQ(s->iSteer2q, ratio);
        }
        EXPECT_NEAR(instance()->PinAng, c.ang, 1e-7);
        EXPECT_NEAR(Steering.WhlTrq, 0, 1e-6);
        Steering_Delete();
    }
}

// ---- power assistance at rest under rack loads ----

// Hand-worked balances (torsion bar below the joint, sensor off: the measured torque T is the
// pinion torque; at rest the wheel torque is T too):
//   HPS:    120 T + F + A p(T) = 0,  p = 1e6 (|T| - 1) sign(T) Pa beyond the dead band, A the piston
//   EPSapa: 120 T + F + Kt rho / lead * i(T) = 0, i = 2.5 (|T| - 1) sign(T) A, 0.3*2.5/0.0016 N/A
//   EPSc at the column: the torsion bar is above the joint; T_L = -F/120 at the pinion and the
//           wheel torque T_U balances T_U + Kt rho i(T_U) = T_L.
TEST_F(PfefferTest, AssistedTorqueFollowsTheBoostCharacteristics)
{
    const double gH = PistonArea * 1e6;       // N per Nm beyond the dead band
    const double gE = 0.3 * 2.5 / 0.0016 * 2.5; // N per Nm beyond the dead band
    const double gC = 0.3 * 2.5 * 2.5;          // Nm per Nm beyond the dead band
    const struct {
        const char *kind;
        const char *sign;
        double frc;    // rack load F [N]
        double whlTrq; // expected wheel torque [Nm]
        double assist; // expected AssistFrc [N] or AssistTrqCol [Nm]
    } cases[] = {
        {"HPS", "1", -60, 0.5, 0},                                      // inside the dead band
        {"HPS", "1", -3000, (gH + 3000) / (iRatio + gH), 0},            // assist filled in below
        {"HPS", "1", 2500, -(gH + 2500) / (iRatio + gH), 0},            // odd
        {"HPS", "-1", -3000, -(gH + 3000) / (iRatio + gH), 0},          // turned by the sign
        {"EPSapa", "1", -2000, (gE + 2000) / (iRatio + gE), 0},
        {"EPSapa", "-1", 2000, (gE + 2000) / (iRatio + gE), 0},
        {"EPSc", "1", -480, (480 / iRatio + gC) / (1 + gC), 0},          // T_L = 4 Nm
        {"EPSc", "1", 600, (-600 / iRatio - gC) / (1 + gC), 0},          // T_L = -5 Nm
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " sign " + c.sign + " F " + std::to_string(c.frc));
        const bool hps = std::string(c.kind) == "HPS", col = std::string(c.kind) == "EPSc";
        ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.Kind = " + c.kind +
                                    "\nSteering.PAM.LevelofDetail = Simplified\n" +
                                    "Steering.Cfg.PosSign = " + c.sign + "\n" +
                                    (hps ? HydCurve : ElecCurve))),
                  0);
        holdAt(0.1, c.frc, 3.0);
        const double t = c.whlTrq;
        EXPECT_NEAR(Steering.WhlTrq, t, 1e-6 * (1 + std::fabs(t)));
        const double beyond = std::fabs(t) > 1 ? (std::fabs(t) - 1) * (t < 0 ? -1 : 1) : 0;
        const double s = atof(c.sign);
        if (hps) {
            // The sign turns the boost with the rack, so the force stays against the load.
            const double pd = 1e6 * beyond * s;
            EXPECT_NEAR(Steering.AssistFrc, PistonArea * pd, 1e-3);
            EXPECT_NEAR(instance()->Hyd.pDelta_stat, pd, 1e-2);
            EXPECT_NEAR(instance()->Hyd.pR - instance()->Hyd.pL, pd, 1e-2);
            EXPECT_NEAR(instance()->Hyd.Trq_Pump, (std::fabs(pd) + 3e5) * 1.91e-7, 1e-9);
        } else if (col) {
            EXPECT_NEAR(Steering.AssistTrqCol, gC * beyond, 1e-6);
            EXPECT_EQ(Steering.AssistFrc, 0);
        } else {
            EXPECT_NEAR(Steering.AssistFrc, gE * beyond * s, 1e-3);
        }
        // The rack stands where the wheel and the compliances put it; the static torque is the
        // ratio's share of the loads.
        EXPECT_NEAR(Steering.L.qp, 0, 1e-7);
        EXPECT_NEAR(Steering.WhlTrqStatic, s * c.frc / iRatio, 1e-9);
        Steering_Delete();
    }
}

// The build-up lag of the simplified hydraulics moves the chamber pressure h / (1 ms + h) of the
// way per sub-step h (0.02 ms at 50 per ms), from P_min to the static pressure.
TEST_F(PfefferTest, HydraulicBuildUpApproachesTheStaticPressure)
{
    ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.LevelofDetail = Simplified_wBuildUp\n" +
                                "Steering.Hyd.BoostKind = User\n")),
              0);
    Set_UserHydBoostFunc(nullptr); // ignored: the hook read at creation (none) stays
    tSteerPfeffer *p = instance();
    EXPECT_EQ(p->Hyd.pL, 1e5);
    EXPECT_EQ(p->Hyd.pR, 1e5);
    p->Hyd.pDelta_stat = 2e6; // no hook: the value written from outside is kept
    steerByAngle(0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    ASSERT_EQ(p->Elec.nSubSteps, 50);
    const double w = 0.00002 / (0.001 + 0.00002);
    double pr = 1e5;
    for (int i = 0; i < 50; i++) pr += (1e5 + 2e6 - pr) * w;
    EXPECT_NEAR(p->Hyd.pR, pr, 1e-6);
    EXPECT_NEAR(p->Hyd.pL, 1e5, 1e-9);
    EXPECT_EQ(p->Hyd.pDelta_stat, 2e6);
    EXPECT_NEAR(Steering.AssistFrc, PistonArea * (pr - 1e5), 1e-6);
}

// The extensive hydraulics standing still without boost: both chambers stay at P_min, there is
// no assist, and the pump turns against its pressure drop alone.
TEST_F(PfefferTest, ExtensiveHydraulicsAtStandstillWithoutBoost)
{
    ASSERT_EQ(Steering_New(info(Base + "Steering.Hyd.BoostKind = DVA\n")), 0);
    steerByAngle(0);
    for (int i = 0; i < 100; i++) ASSERT_EQ(Steering_Calc(0.001), 0);
    const tSteerPfeffer *p = instance();
    EXPECT_EQ(p->Hyd.pL, 1e5);
    EXPECT_EQ(p->Hyd.pR, 1e5);
    EXPECT_EQ(Steering.AssistFrc, 0);
    EXPECT_DOUBLE_EQ(p->Hyd.Trq_Pump, 3e5 * 1.91e-7);
    EXPECT_DOUBLE_EQ(p->Hyd.VolL, PistonArea * 0.2 / 2);
    EXPECT_DOUBLE_EQ(p->Hyd.VolR, PistonArea * 0.2 / 2);
}

// ---- the suspension test rig ----

// In a model check the rig steers kinematically (the rack where the wheel's angle puts it, its
// state untouched), dynamically without assistance (an outside assist force does not reach the
// rack) or with it, and its lock holds the rack while the column and the wheel move on.
TEST_F(PfefferTest, TheRigSteersKinematicallyWithoutAssistAndLocksTheRack)
{
    AppStartInfo.ModelCheck = 1;
    for (const char *sign : {"1", "-1"}) {
        SCOPED_TRACE(sign);
        ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.Kind = DVA\nSteering.Cfg.PosSign = " +
                                    sign + "\n")),
                  0);
        rig[VhclMCRig_SteerMode] = VhclRigSteer_Kinematic;
        steerByAngle(0.6);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        const double ratio = atof(sign) / iRatio;
        EXPECT_DOUBLE_EQ(Steering.L.q, 0.6 * ratio);
        EXPECT_DOUBLE_EQ(Steering.R.q, 0.6 * ratio);
        EXPECT_DOUBLE_EQ(Steering.L.iSteer2q, ratio);
        EXPECT_EQ(instance()->Rack.q, 0) << "nothing integrated";
        EXPECT_EQ(instance()->Column.UppAng, 0);
        Steering_Delete();
    }

    ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.Kind = DVA\n")), 0);
    const double m = instance()->Rack.mass;
    rig[VhclMCRig_RackLock] = 1;
    steerByAngle(0);
    Steering.AssistFrc_Ext = 200;
    rig[VhclMCRig_SteerMode] = VhclRigSteer_NoAssist;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.L.qpp, 0) << "no assist acts";
    rig[VhclMCRig_SteerMode] = VhclRigSteer_Assist;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_NEAR(Steering.L.qpp, 200 / m, 1e-9 * 200 / m) << "the outside assist pushes";
    EXPECT_EQ(Steering.L.q, 0) << "held";
    EXPECT_EQ(Steering.L.qp, 0);
    // The driver turns the wheel against the locked rack: column and wheel turn, the rack not.
    Steering.AssistFrc_Ext = 0;
    DrivMan.SteerBy = SteerBy_Torque;
    VehicleControl.Steering.Trq = 2;
    for (int k = 0; k < 20; k++) ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.L.q, 0);
    EXPECT_GT(Steering.WhlAng, 0);
    EXPECT_GT(instance()->Column.UppAng, 0);
    rig[VhclMCRig_RackLock] = 0;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_GT(Steering.L.q, 0) << "free again";
    Steering_Delete();
}

// ---- bad parameters ----

TEST_F(PfefferTest, BadParametersAreReportedWithTheirKeyAndFailTheCreation)
{
    const struct {
        std::string lines;
        std::string report;
    } cases[] = {
        {"Steering.Mech.Rack.mass = -1\n",
         "1: Steer Pfeffer: parameter 'Steering.Mech.Rack.mass' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.Column.k = 0\n",
         "1: Steer Pfeffer: parameter 'Steering.Mech.Column.k' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.TorsBar.d = -0.1\n",
         "1: Steer Pfeffer: parameter 'Steering.Mech.TorsBar.d' must be positive, file '(memory block)'"},
        {"Steering.Hyd.OilDensity = 0\n",
         "1: Steer Pfeffer: parameter 'Steering.Hyd.OilDensity' must be positive and non zero, file '(memory block)'"},
        {"Steering.PAM.tBuildUp = -0.0002\n",
         "1: Steer Pfeffer: parameter 'Steering.PAM.tBuildUp' must be positive, file '(memory block)'"},
        {"Steering.PAM.Kind = Servo\n",
         "1: Steering Pfeffer: no supported kind 'Servo' for power assistance module, key 'Steering.PAM.Kind', file '(memory block)'"},
        {"Steering.PAM.LevelofDetail = simplified\n",
         "1: Steering Pfeffer: no supported level of detail 'simplified' for power assistance "
         "module, key 'Steering.PAM.LevelofDetail', file '(memory block)'"},
        {"Steering.Hyd.BoostKind = Table\n",
         "1: Steering Pfeffer: no supported kind 'Table' for hydraulic boost kind, key 'Steering.Hyd.BoostKind', file '(memory block)'"},
        {"Steering.Hyd.Cylinder.L = 0.16\n",
         "1: Steering Pfeffer: Hydraulic cylinder length must be greater than two times maximum "
         "rack travel, key 'Steering.Hyd.Cylinder.L', file '(memory block)'"},
        // A ball nut damped so hard that no sub-step rate keeps it stable.
        {"Steering.PAM.Kind = EPSapa\n" + ElecCurve + "Steering.Elec.RCBN.d = 1e7\n",
         "1: Steering Pfeffer: ball nut unstable at every Steering.PAM.OSRate up to 200, adapt "
         "'Steering.Elec.RCBN.d', 'Steering.Elec.Housing.d' or 'Steering.Elec.RCBN.mass'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(Steering_New(info(Base + HydCurve + c.lines)), -1);
        const std::vector<std::string> r = takeReports();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0], c.report);
        EXPECT_EQ(steering.Instance, nullptr);
        Steering_Delete();
    }
    // Without the boost curve and the torsion bar the reading ends with their keys.
    EXPECT_EQ(Steering_New(info(Base)), -1);
    EXPECT_EQ(takeReports()[0], "1: Steer Pfeffer: no boost curve 'Steering.Hyd.BoostCurve' available, file '(memory block)'");
    EXPECT_EQ(Steering_New(info("Steering.Kind = Pfeffer\nSteering.Rack2StWhl = 120\n" + HydCurve)),
              -1);
    EXPECT_EQ(takeReports()[0],
              "1: Steer Pfeffer: can't initialize torsion bar map 'Steering.Mech.TorsBar.k', file '(memory block)'");
    // A non-uniform column of the kind "Curve" without its curve.
    EXPECT_EQ(Steering_New(info(Base + HydCurve + "Steering.Mech.Column.NonUform.Kind = Curve\n")), -1);
    const std::vector<std::string> r = takeReports();
    EXPECT_NE(std::find(r.begin(), r.end(),
                        "1: Steer Pfeffer: can't initialize non-uniform column angle curve "
                        "'Steering.Mech.Column.NonUform.Curve', file '(memory block)'"),
              r.end())
        << testing::PrintToString(r);
}

// ---- user hooks ----

void assistHook(tSteerPfeffer *inst, tSteering *st, double h)
{
    Calls.nAssist++;
    Calls.inst = inst;
    Calls.lastH = h;
    st->AssistFrc = 300;
}
double hydHook(tSteering *, double trq, double h)
{
    Calls.nHyd++;
    Calls.lastTrqMeas = trq, Calls.lastH = h;
    return 1e6; // 10 bar whatever the torque
}
double elecHook(tSteering *, double trq, double h)
{
    Calls.nElec++;
    Calls.lastTrqMeas = trq, Calls.lastH = h;
    return 2.0; // A
}
// A joint that halves the angle.
void jointHook(tNonUniformAngIF *io, double h)
{
    Calls.nJoint++;
    Calls.jointH = h;
    EXPECT_EQ(io->iUpp2Low, 0);
    io->iUpp2Low = 0.5;
    io->LowAng = 0.5 * io->UppAng;
}

// Each hook is copied at the creation, called once per sub-step, and what it gives acts on the
// rack: at rest 120 T + F + assist = 0.
TEST_F(PfefferTest, UserHooksAreCalledAndUsed)
{
    Set_UserAssistFrcFunc(assistHook);
    Set_UserHydBoostFunc(hydHook);
    Set_UserElecBoostFunc(elecHook);
    const struct {
        const char *lines;
        double assist; // force of the hook on the rack [N]
        int *count;
    } cases[] = {
        {"Steering.PAM.Kind = User\n", 300, &Calls.nAssist},
        {"Steering.PAM.Kind = HPS\nSteering.PAM.LevelofDetail = Simplified\n"
         "Steering.Hyd.BoostKind = User\n",
         PistonArea * 1e6, &Calls.nHyd},
        {"Steering.PAM.Kind = EPSapa\nSteering.PAM.LevelofDetail = Simplified\n"
         "Steering.Elec.BoostKind = User\n",
         2.0 * 0.3 * 2.5 / 0.0016, &Calls.nElec},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        Calls = {};
        ASSERT_EQ(Steering_New(info(Base + c.lines)), 0);
        holdAt(0, -2000, 2.0);
        EXPECT_EQ(*c.count, 2000 * 50);
        EXPECT_DOUBLE_EQ(Calls.lastH, 0.00002);
        if (c.count != &Calls.nAssist) {
            EXPECT_DOUBLE_EQ(Calls.lastTrqMeas, Pfeffer_TrqMeas(instance()));
        } else {
            EXPECT_EQ(Calls.inst, instance());
        }
        EXPECT_NEAR(Steering.AssistFrc, c.assist, 1e-9);
        EXPECT_NEAR(Steering.WhlTrq, (2000 - c.assist) / iRatio, 1e-6);
        Steering_Delete();
    }
}

// The user joint halves the lower angle: at rest without loads the pinion stands at half the
// wheel angle; the hook also runs at the creation with step 0.
TEST_F(PfefferTest, UserJointSetsTheLowerColumnAngle)
{
    Set_UserNonUniformAngFunc(jointHook);
    DrivMan.Start.SteerAng = 0.4;
    ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.Kind = DVA\n"
                                       "Steering.Mech.Column.NonUform.Kind = User\n")),
              0);
    EXPECT_EQ(Calls.nJoint, 1);
    EXPECT_EQ(Calls.jointH, 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.2 / iRatio);
    holdAt(0.8, 0, 2.0);
    EXPECT_DOUBLE_EQ(Calls.jointH, 0.00002);
    EXPECT_NEAR(instance()->Column.LowAng, 0.4, 1e-7);
    EXPECT_NEAR(Steering.L.q, 0.4 / iRatio, 1e-9);
    EXPECT_EQ(instance()->Column.iUpp2Low, 0.5);
}

// The extensive electric kinds at rest: the motor holds the belt torque (Trq_E = Trq_L) and the
// belt torque reaches the rack through the ball screw (rho / lead) or the column (rho); the rack
// balances 120 T + F + assist = 0. Their stiff ball nut needs a fine sub-step (200 per ms); the
// motor keeps creeping slowly for seconds, hence the long hold and the looser tolerances.
TEST_F(PfefferTest, ExtensiveElectricAssistPassesTheBeltTorque)
{
    for (const char *kind : {"EPSapa", "EPSc"}) {
        SCOPED_TRACE(kind);
        const bool apa = kind[3] == 'a';
        ASSERT_EQ(Steering_New(info(Rack + ElecCurve + "Steering.PAM.Kind = " + kind +
                                    "\nSteering.PAM.OSRate = 200\n"
                                    "Steering.Mech.Fric.Amplify = 0\n")),
                  0);
        holdAt(0.2, -2400, 10.0);
        const tSteerPfeffer *p = instance();
        // What is left of the creep: the motor turns slowly, its torque within 1e-3 Nm of the
        // belt's, the balances within 1e-3 Nm.
        EXPECT_NEAR(p->Elec.Motor_qp, 0, 0.05);
        EXPECT_NEAR(p->Elec.Trq_E, p->Elec.Trq_L, 1e-3);
        EXPECT_NEAR(p->Elec.iA * 0.3, p->Elec.Trq_E, 1e-12);
        EXPECT_NEAR(Steering.L.qp, 0, 1e-5);
        if (apa) {
            EXPECT_NEAR(Steering.AssistFrc, p->Elec.Trq_L * 2.5 / 0.0016, 0.5);
            EXPECT_NEAR(Steering.WhlTrq, (2400 - Steering.AssistFrc) / iRatio, 1e-3);
            EXPECT_GT(Steering.AssistFrc, 100); // the motor does help
        } else {
            EXPECT_NEAR(Steering.AssistTrqCol, p->Elec.Trq_L * 2.5, 1e-9);
            // column: T_U + T_col = T_L = 2400 / 120
            EXPECT_NEAR(Steering.WhlTrq + Steering.AssistTrqCol, 2400 / iRatio, 1e-3);
            EXPECT_GT(Steering.AssistTrqCol, 1);
        }
        Steering_Delete();
    }
}

// The sub-step rate is read from "Steering.PAM.OSRate", else from "Steering.OSRate": a warning
// that raises it names the key it was read from (both named one key whichever it was).
TEST_F(PfefferTest, RaisedSubStepRateNamesTheKeyItWasReadFrom)
{
    const struct {
        const char *kind, *rate, *says;
    } cases[] = {
        {"EPSc", "Steering.PAM.OSRate = 10\n",
         "1: Steering 'Pfeffer': for extensive model OSRate=25 is minimum, key "
         "'Steering.PAM.OSRate', file '(memory block)'"},
        {"EPSc", "Steering.OSRate = 10\n",
         "1: Steering 'Pfeffer': for extensive model OSRate=25 is minimum, key 'Steering.OSRate', "
         "file '(memory block)'"},
        {"EPSapa", "Steering.OSRate = 25\n",
         "1: Steering 'Pfeffer': ball nut unstable at Steering.OSRate=25, raised to "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ", " + c.rate);
        ASSERT_EQ(Steering_New(info(Rack + ElecCurve + "Steering.PAM.Kind = " + c.kind + "\n" +
                                    c.rate + "Steering.Mech.Fric.Amplify = 0\n")),
                  0);
        const std::vector<std::string> r = takeReports();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].rfind(c.says, 0), 0u) << r[0];
        Steering_Delete();
    }
}

// The extensive rack-parallel motor at its default data: its ball nut and rack are damped so
// stiffly that the explicit sub-steps diverge at 25 (the minimum) and 130 per ms. Such a rate is
// raised at creation, with a warning naming the key, to a count at which they stay stable; rates
// that already are (60, 200) are kept. The ramp's cycles allocate nothing. After the ramp and a
// hold against the rack load the motor holds the belt torque and the rack balances
// 120 T + F + assist = 0, as in the test above, at the same rest for every rate.
TEST_F(PfefferTest, ExtensiveRackMotorRaisesAnUnstableSubStepRate)
{
    const struct {
        double rate;
        bool raised;
    } cases[] = {{25, true}, {130, true}, {60, false}, {200, false}};
    double whlTrq25 = NAN;
    for (const auto &c : cases) {
        SCOPED_TRACE("OSRate " + std::to_string(c.rate));
        ASSERT_EQ(Steering_New(info(Rack + ElecCurve +
                                    "Steering.PAM.Kind = EPSapa\nSteering.PAM.OSRate = " +
                                    std::to_string(c.rate) +
                                    "\nSteering.Mech.Fric.Amplify = 0\n")),
                  0);
        const tSteerPfeffer *p = instance();
        const double rate = p->Elec.OSRate;
        if (c.raised) {
            EXPECT_GT(rate, c.rate);
            char text[160];
            snprintf(text, sizeof text,
                     "1: Steering 'Pfeffer': ball nut unstable at Steering.PAM.OSRate=%g, "
                     "raised to %g",
                     c.rate, rate);
            EXPECT_EQ(takeReports(), std::vector<std::string>{text});
        } else {
            EXPECT_EQ(rate, c.rate);
        }
        EXPECT_EQ(p->Elec.nSubSteps, (int)std::ceil(rate));
        // The filter follows the rate in use.
        EXPECT_DOUBLE_EQ(p->Elec.FiltL, std::min(1.0, 0.25 + 0.75 * (rate - 20) / 110));

        car.SuspMod[0].GenFrc2 = car.SuspMod[1].GenFrc2 = -1200;
        const bool counting = lockCountingWorks();
        if (counting) lockCountBegin(nullptr);
        for (int i = 0; i < 500; i++) {
            steerByAngle(0.2 * i / 500);
            ASSERT_EQ(Steering_Calc(0.001), 0) << "cycle " << i;
            ASSERT_TRUE(std::isfinite(Steering.L.q) && std::isfinite(Steering.WhlTrq) &&
                        std::isfinite(Steering.AssistFrc))
                << "cycle " << i;
        }
        if (counting) {
            const tLockCount n = lockCountEnd();
            EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
        }
        holdAt(0.2, -2400, 10.0);
        EXPECT_NEAR(p->Elec.Motor_qp, 0, 0.05);
        EXPECT_NEAR(p->Elec.Trq_E, p->Elec.Trq_L, 1e-3);
        EXPECT_NEAR(Steering.L.qp, 0, 1e-5);
        EXPECT_NEAR(Steering.AssistFrc, p->Elec.Trq_L * 2.5 / 0.0016, 0.5);
        EXPECT_NEAR(Steering.WhlTrq, (2400 - Steering.AssistFrc) / iRatio, 1e-3);
        // Every rate comes to the same rest: that of the finest.
        if (c.rate == 200) {
            EXPECT_NEAR(Steering.WhlTrq, whlTrq25, 1e-4);
        }
        if (c.rate == 25) whlTrq25 = Steering.WhlTrq;
        Steering_Delete();
    }
}

// ---- characteristics ----

TEST_F(PfefferTest, BoostCurveAndMapAreOddInTheTorque)
{
    tInfo *inf = info("Steering.Hyd.BoostCurve:\n\t-2 20\n\t0 0\n\t2 20\n"
                      "Steering.Hyd.BoostCurve.Amplify = 1.5\n"
                      "Steering.Elec.BoostMap:\n\t0 -2 20\n\t0 0 0\n\t0 2 20\n"
                      "\t100 -2 10\n\t100 0 0\n\t100 2 10\n"
                      "Steering.Elec.BoostCurve:\n\t-1 3\n\t-1 4\n\t2 5\n");
    tLinMap *c = GetBoostCurve(inf, "Steering.Hyd.", 1e5);
    ASSERT_NE(c, nullptr);
    tLinMap2D *m = GetBoostMap(inf, "Steering.Elec.", "current", 1);
    ASSERT_NE(m, nullptr);
    const struct {
        double v, trq; // speed [m/s], torque [Nm]
        double curve;  // pressure of the curve [Pa]
        double map;    // current of the map [A]
    } cases[] = {
        {0, 2, 1.5 * 2e6, 20},
        {0, -2, -1.5 * 2e6, -20},
        {0, 1, 1.5 * 1e6, 10},
        {100 / 3.6, 1, 1.5 * 1e6, 5},
        {50 / 3.6, -1, -1.5 * 1e6, -7.5},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.trq);
        EXPECT_NEAR(LMEval(c, k.trq), k.curve, 1e-6 * std::fabs(k.curve));
        EXPECT_NEAR(LM2DEval(m, k.v, k.trq), k.map, 1e-5);
    }
    LMDelete(c);
    LM2DDelete(m);
    // Torques that do not rise, and keys that are not there.
    EXPECT_EQ(GetBoostCurve(inf, "Steering.Elec.", 1), nullptr);
    EXPECT_EQ(GetBoostMap(inf, "Steering.Hyd.", "pressure", 1e5), nullptr);
    EXPECT_EQ(takeReports(),
              (std::vector<std::string>{
                  "1: Steer Pfeffer: can't initialize boost curve 'Steering.Elec.BoostCurve', file '(memory block)'",
                  "1: Steer Pfeffer: can't initialize boost map 'Steering.Hyd.BoostMap', file '(memory block)'"}));
}

TEST_F(PfefferTest, JointCurveIsSmoothedAndEndsAtHalfATurn)
{
    tInfo *inf = info("Id:\n\t0 0\n\t180 180\n"
                      "Kink:\n\t0 0\n\t90 60\n\t180 180\n"
                      "Short:\n\t0 0\n\t179 179\n"
                      "Late:\n\t0.5 0\n\t180 180\n");
    tLinMap *id = New_NonUniformAngCurve(inf, "Id");
    ASSERT_NE(id, nullptr);
    for (double a : {0.0, 0.3, 1.2, 2.5, M_PI}) {
        EXPECT_NEAR(LMEval(id, a), a, 5e-5) << a; // 1800 single-precision sums
        EXPECT_NEAR(LMEvalDerive(id, a), 1.0, 1e-4) << a;
    }
    LMDelete(id);
    // Segment slopes 2/3 and 4/3: the integral rounds the kink and still ends at pi.
    tLinMap *k = New_NonUniformAngCurve(inf, "Kink");
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(LMEval(k, (float)M_PI), (float)M_PI, 1e-5);
    // The slope of each segment sits at its middle, the mean of two neighbours on the support
    // points: 1 at 0, 2/3 at pi/4, 1 at pi/2, 4/3 at 3 pi/4, 1 at pi; it integrates to pi.
    const double q = M_PI / 4;
    EXPECT_NEAR(LMEvalDerive(k, 0.3), 1 - 1.0 / 3 * 0.3 / q, 1e-3);
    EXPECT_NEAR(LMEvalDerive(k, 1.2), 2.0 / 3 + 1.0 / 3 * (1.2 - q) / q, 1e-3);
    EXPECT_NEAR(LMEvalDerive(k, 2.0), 1 + 1.0 / 3 * (2.0 - 2 * q) / q, 1e-3);
    EXPECT_NEAR(LMEval(k, 2 * q), q * (1 + 2.0 / 3) / 2 + q * (2.0 / 3 + 1) / 2, 1e-4);
    LMDelete(k);
    EXPECT_EQ(New_NonUniformAngCurve(inf, "Short"), nullptr);
    EXPECT_EQ(New_NonUniformAngCurve(inf, "Late"), nullptr);
    EXPECT_EQ(New_NonUniformAngCurve(inf, "None"), nullptr);
    EXPECT_EQ(takeReports(),
              (std::vector<std::string>{
                  "1: Steer Pfeffer: non-uniform column angle curve 'Short' must have a range "
                  "from 0...pi, file '(memory block)'",
                  "1: Steer Pfeffer: non-uniform column angle curve 'Late' must have a range "
                  "from 0...pi, file '(memory block)'",
                  "1: Steer Pfeffer: Missing non-uniform angle relation, key 'None', file '(memory block)'"}));
}

// Two deflections of 20 deg whose errors cancel (Z arrangement, from the points, or W with equal
// plane and fork angles) leave the lower angle equal to the upper one with a ratio 1; a fork
// turned out of the plane does not.
TEST_F(PfefferTest, DoubleCardanCoefficients)
{
    const double c20 = std::cos(20 * M_PI / 180), t10 = std::tan(10 * M_PI / 180);
    const struct {
        const char *keys;
        double K1, K2, K3;
        bool cancels;
    } cases[] = {
        {"P.DeflAng1 = 20\nP.DeflAng2 = 20\nP.PlaneAng = 30\nP.ForkAng = 30\n", c20, c20, 0, true},
        {"P.PntA = 0 0 0\nP.PntB = 0 0 1\nP.PntC = 0 0.34202014 1.93969262\n"
         "P.PntD = 0 0.34202014 2.93969262\n",
         c20, c20, 0, true},
        {"P.DeflAng1 = 20\nP.DeflAng2 = 20\nP.PlaneAng = 0\nP.ForkAng = 10\n",
         c20 * (1 + t10 * t10), c20 * (1 + c20 * c20 * t10 * t10), t10 * (c20 * c20 - 1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        tSteerPfeffer p{};
        Pfeffer_DblCardan(info(c.keys), "P.", &p);
        p.Column.NUAngKind = NUAng_DblCardan;
        EXPECT_NEAR(p.Column.K1, c.K1, 1e-7);
        EXPECT_NEAR(p.Column.K2, c.K2, 1e-7);
        EXPECT_NEAR(std::fabs(p.Column.K3), std::fabs(c.K3), 1e-7);
        for (double a : {0.2, 1.0, 2.0, -0.7, 4.0}) {
            double low = 0, vel = 0;
            Calc_NonUniformAng(&p, a, 2.0, &low, &vel, 0.0);
            if (c.cancels) {
                EXPECT_NEAR(low, a, 1e-6) << a;
                EXPECT_NEAR(vel, 2.0, 1e-6) << a;
            } else {
                EXPECT_GT(std::fabs(low - a), 1e-4) << a;
                EXPECT_NEAR(vel, 2.0 * p.Column.iUpp2Low, 1e-12);
            }
        }
    }
}

// A torsion-bar map over speed and twist: its secant stiffness sets the twist that carries the
// pinion torque (here 10 Nm per 5 deg standing, 20 Nm at 100 km/h).
TEST_F(PfefferTest, TorsionBarMapGivesTheTwistOfTheTorque)
{
    const std::string map = "Steering.Kind = Pfeffer\nSteering.Rack2StWhl = 120\n"
                            "Steering.PAM.Kind = DVA\nSteering.PAM.OSRate = 50\n"
                            "Steering.Mech.Fric.Amplify = 0\n"
                            "Steering.Mech.TorsBar.k:\n\t0 0 0\n\t0 5 10\n\t100 0 0\n\t100 5 20\n";
    const struct {
        double v;  // speed [m/s]
        double k;  // torsion-bar stiffness [Nm/rad]
    } cases[] = {{0, 10 / (5 * 0.017453292)}, {100 / 3.6, 20 / (5 * 0.017453292)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        Car.Con.v = c.v;
        ASSERT_EQ(Steering_New(info(map)), 0);
        holdAt(0.1, -360, 2.0); // 3 Nm at the pinion
        EXPECT_NEAR(instance()->Torsbar.TwistAng, 3 / c.k, 1e-6);
        EXPECT_NEAR(instance()->Torsbar.Trq_Twist, 3, 1e-4);
        Steering_Delete();
    }
    EXPECT_EQ(Steering_New(info("Steering.Kind = Pfeffer\nSteering.Rack2StWhl = 120\n"
                                "Steering.PAM.Kind = DVA\n"
                                "Steering.Mech.TorsBar.k:\n\t0 1 0\n\t0 5 10\n")),
              -1);
    EXPECT_EQ(takeReports()[0],
              "1: Steer Pfeffer: torsion bar angle of torsion bar map must begin with zero, key 'Steering.Mech.TorsBar.k', file '(memory block)'");
}

// ---- the cycle's edges ----

// No driver: nothing moves. A rack beyond 10 m in the simulation phase is an error that ends
// the cycle; in the end phase it is let be.
TEST_F(PfefferTest, IdleDriverAndImplausibleRack)
{
    ASSERT_EQ(Steering_New(info(Base + "Steering.PAM.Kind = DVA\n")), 0);
    holdAt(0.3, -500, 0.1);
    const double q = Steering.L.q, up = instance()->Column.UppAng;
    DrivMan.SteerBy = SteerBy_None;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.L.q, q);
    EXPECT_EQ(instance()->Column.UppAng, up);

    steerByAngle(0.3);
    instance()->Rack.q = 10.5;
    EXPECT_EQ(Steering_Calc(0.001), -1);
    EXPECT_EQ(takeReports(),
              std::vector<std::string>{"2: Steering Pfeffer: rack position too high due to "
                                       "numerial instability (please adapt the value for "
                                       "integration substeps OSRate)\n"});
    Car.SimPhase = CarPhase_End;
    instance()->Rack.q = 10.5;
    instance()->Rack.qp = 0;
    EXPECT_EQ(Steering_Calc(0.001), 0);
}

// The quantities of the chosen assistance, bound to the instance, and pointed away from it when
// it is deleted.
TEST_F(PfefferTest, QuantitiesOfTheChosenAssistance)
{
    ASSERT_EQ(Steering_New(info(Base + HydCurve + "Steering.PAM.Kind = HPS\n")), 0);
    tDDictEntry *e = DDictGetEntry("Steer.Pfeffer.HPS.pDelta_stat");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &instance()->Hyd.pDelta_stat);
    EXPECT_NE(DDictGetEntry("Steer.Pfeffer.Mech.Torsbar.TwistAng"), nullptr);
    EXPECT_EQ(DDictGetEntry("Steer.Pfeffer.Mech.TorqSens.Trq_Meas"), nullptr);
    EXPECT_EQ(DDictGetEntry("Steer.Pfeffer.EPS.iA_stat"), nullptr);
    void *inst = instance();
    Steering_Delete();
    EXPECT_NE(e->Var, &static_cast<tSteerPfeffer *>(inst)->Hyd.pDelta_stat);

    ASSERT_EQ(Steering_New(info(Base + ElecCurve + "Steering.PAM.Kind = EPSc\n"
                                                   "Steering.Mech.TorqSens.Active = 1\n")),
              0);
    e = DDictGetEntry("Steer.Pfeffer.EPS.Trq_Eext");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &SteerPfeffer);
    EXPECT_NE(DDictGetEntry("Steer.Pfeffer.EPS.Motor.q"), nullptr);
    EXPECT_NE(DDictGetEntry("Steer.Pfeffer.Mech.TorqSens.Trq_Meas"), nullptr);
}

// The simulation parameters' legacy switch overrides the friction switches of the steering
// file; the creation asks the driver for several steps per cycle and starts without an assist
// left over from an earlier steering.
TEST_F(PfefferTest, LegacySwitchMultiStepAndCleanAssist)
{
    tInfo *savedSim = SimCore.SimParam, *savedTr = SimCore.TestRunInf;
    const std::string file = Base + "Steering.PAM.Kind = DVA\nESFHyst_velDep = 1\n"
                                    "ESFHyst_posMode = 2\nUsePseudoTanH = 0\n";
    const struct {
        const char *sim;
        tPfefferGlobal expect; // velDep, sym, posMode, pDepMode, PseudoTanH, CompatMode
    } cases[] = {
        {"", {1, 0, 2, 1, 0, 0}},
        {"Steering.Pfeffer.CompatMode_VK9_Legacy = 1\n", {0, 0, 0, 0, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sim);
        SimCore.SimParam = info(c.sim);
        SimCore.TestRunInf = info("");
        Steering.AssistFrc = 500, Steering.AssistTrqCol = 2, Steering.AssistTrqPin = 3;
        ASSERT_EQ(Steering_New(info(file)), 0);
        EXPECT_EQ(PfefferG.ESFHyst_velDep, c.expect.ESFHyst_velDep);
        EXPECT_EQ(PfefferG.ESFHyst_sym, c.expect.ESFHyst_sym);
        EXPECT_EQ(PfefferG.ESFHyst_posMode, c.expect.ESFHyst_posMode);
        EXPECT_EQ(PfefferG.ESFHyst_pDepMode, c.expect.ESFHyst_pDepMode);
        EXPECT_EQ(PfefferG.UsePseudoTanH, c.expect.UsePseudoTanH);
        EXPECT_EQ(PfefferG.CompatMode, c.expect.CompatMode);
        EXPECT_STREQ(iGetStrOpt(SimCore.TestRunInf, "Driver.MultiStep", ""), "1");
        EXPECT_EQ(Steering.AssistFrc, 0);
        EXPECT_EQ(Steering.AssistTrqCol, 0);
        EXPECT_EQ(Steering.AssistTrqPin, 0);
        Steering_Delete();
    }
    SimCore.SimParam = savedSim;
    SimCore.TestRunInf = savedTr;
}

// ---- state and the cycle's cost ----

// A state kept and restored brings the next cycles back to the same outputs.
TEST_F(PfefferTest, RestoredStateRepeatsTheCycles)
{
    ASSERT_EQ(Steering_New(info(Rack + HydCurve)), 0);
    holdAt(0.3, -1500, 0.2);
    Steering_SaveState();
    holdAt(-0.2, 800, 0.05);
    const tSteering first = Steering;
    Steering_LoadState();
    holdAt(-0.2, 800, 0.05);
    EXPECT_EQ(Steering.L.q, first.L.q);
    EXPECT_EQ(Steering.WhlTrq, first.WhlTrq);
    EXPECT_EQ(Steering.AssistFrc, first.AssistFrc);
}

TEST_F(PfefferTest, CyclesAllocateNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting is not available";
    // Extensive hydraulics, simplified rack-parallel and extensive column motor.
    for (const char *kind : {"HPS", "EPSapa\nSteering.PAM.LevelofDetail = Simplified", "EPSc"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(Steering_New(info(Rack + "Steering.PAM.Kind = " + kind + "\n" + HydCurve +
                                    ElecCurve + "Steering.PAM.OSRate = 25\n")),
                  0);
        lockCountBegin(nullptr);
        int failed = 0;
        for (int i = 0; i < 500; i++) {
            steerByAngle(0.5 * std::sin(0.01 * i));
            DrivMan.SteerBy = i % 2 ? SteerBy_Angle : SteerBy_Torque;
            VehicleControl.Steering.Trq = 1.0;
            if (Steering_Calc(0.001) < 0) failed++;
        }
        const tLockCount n = lockCountEnd();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
        EXPECT_EQ(n.Locks, 0) << lockCountSites(n);
        Steering_Delete();
    }
}

} // namespace
