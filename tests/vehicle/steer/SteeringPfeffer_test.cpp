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
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <cmath>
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

class PfefferTest : public ReportsFixture {
  protected:
    void SetUp() override
    {
        catchReports();
        LogOutputHook = countingHook;
        savedErrors = Log_nError.load();
        savedDrivMan = DrivMan;
        savedVC = VehicleControl;
        savedPhase = Car.SimPhase;
        savedSpeed = Car.Con.v;
        savedDeltaT = SimCore.DeltaT;
        savedModelCheck = AppStartInfo.ModelCheck;
        savedAxles = Vehicle_nAxle;
        savedHooks = PfefferHooks;
        savedG = PfefferG;
        savedVhcl = Steering_Vhcl;
        Steering_Vhcl = tSteeringVhcl{};
        Calls = {};
        AppStartInfo.ModelCheck = 0;
        Vehicle_nAxle = 0;
        SimCore.DeltaT = 0.001;
        CarModel_Clear();
        Car.SimPhase = CarPhase_Sim;
        Car.Con.v = 0;
        DDictInit();
        Model_Init();
        ASSERT_EQ(Steering_Register_Pfeffer(), 0);
        InfoParam_Init();
        Steering_Init();
    }
    void TearDown() override
    {
        Steering_Cleanup();
        InfoParam_Cleanup();
        for (tInfo *i : infos) InfoDelete(i);
        Model_Cleanup();
        DDictUninit();
        CarModel_Clear();
        Steering = tSteering{};
        DrivMan = savedDrivMan;
        VehicleControl = savedVC;
        Car.SimPhase = savedPhase;
        Car.Con.v = savedSpeed;
        SimCore.DeltaT = savedDeltaT;
        AppStartInfo.ModelCheck = savedModelCheck;
        Vehicle_nAxle = savedAxles;
        PfefferHooks = savedHooks;
        PfefferG = savedG;
        SteerPfeffer = 0;
        Steering_Vhcl = savedVhcl;
        EXPECT_EQ(Reports, std::vector<std::string>{}) << "unexpected reports";
        releaseReports();
        Log_nError.store(savedErrors);
    }

    // Keeps the reports as the base does and counts the errors as the log does, so that the
    // creation sees its errors.
    static int countingHook(int errClass, const char *text, int kind)
    {
        if (kind == LogKind_Err) Log_nError.fetch_add(1);
        return hook(errClass, text, kind);
    }

    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), (int)text.size()), 0) << text;
        infos.push_back(inf);
        return inf;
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
        car.SuspMod[0].FrcSteer = frc / 2;
        car.SuspMod[1].FrcSteer = frc / 2;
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
    int savedErrors = 0;
    tDrivMan savedDrivMan{};
    tVehicleControl savedVC{};
    unsigned savedPhase = 0;
    double savedSpeed = 0, savedDeltaT = 0;
    unsigned char savedModelCheck = 0;
    int savedAxles = 0;
    tPfefferHooks savedHooks{};
    tPfefferGlobal savedG{};
    tSteeringVhcl savedVhcl{};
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

// ---- bad parameters ----

TEST_F(PfefferTest, BadParametersAreReportedWithTheirKeyAndFailTheCreation)
{
    const struct {
        std::string lines;
        std::string report;
    } cases[] = {
        {"Steering.Mech.Rack.mass = -1\n",
         "1: Steer Pfeffer: parameter 'Steering.Mech.Rack.mass' must be positive and non zero"},
        {"Steering.Mech.Column.k = 0\n",
         "1: Steer Pfeffer: parameter 'Steering.Mech.Column.k' must be positive and non zero"},
        {"Steering.Mech.TorsBar.d = -0.1\n",
         "1: Steer Pfeffer: parameter 'Steering.Mech.TorsBar.d' must be positive"},
        {"Steering.Hyd.OilDensity = 0\n",
         "1: Steer Pfeffer: parameter 'Steering.Hyd.OilDensity' must be positive and non zero"},
        {"Steering.PAM.tBuildUp = -0.0002\n",
         "1: Steer Pfeffer: parameter 'Steering.PAM.tBuildUp' must be positive"},
        {"Steering.PAM.Kind = Servo\n",
         "1: Steering Pfeffer: no supported kind 'Servo' for power assistance module"},
        {"Steering.PAM.LevelofDetail = simplified\n",
         "1: Steering Pfeffer: no supported level of detail 'simplified' for power assistance "
         "module"},
        {"Steering.Hyd.BoostKind = Table\n",
         "1: Steering Pfeffer: no supported kind 'Table' for hydraulic boost kind"},
        {"Steering.Hyd.Cylinder.L = 0.16\n",
         "1: Steering Pfeffer: Hydraulic cylinder length must be greater than two times maximum "
         "rack travel"},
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
    EXPECT_EQ(takeReports()[0], "1: Steer Pfeffer: no boost curve 'Steering.Hyd.BoostCurve' available");
    EXPECT_EQ(Steering_New(info("Steering.Kind = Pfeffer\nSteering.Rack2StWhl = 120\n" + HydCurve)),
              -1);
    EXPECT_EQ(takeReports()[0],
              "1: Steer Pfeffer: can't initialize torsion bar map 'Steering.Mech.TorsBar.k'");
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
