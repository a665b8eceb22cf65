// Tests of the car drivelines and their building blocks: the axle differential's torque by ratio
// and efficiency, the open differential's kinematics and torque split (alone and in the rear-
// and front-drive car drivelines, wheels and all), the torque splits of the car driveline kinds,
// the refusal of inertias that would divide by zero, and the sub-step search that keeps a stiff
// flexible shaft from oscillating.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/driveline/DL_Generic.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// A coupling of class 15 for the hang-on drivelines: fully active, it sends a constant 50 Nm
// from its input to its output, whatever the speeds.
constexpr double CouplingTrq = 50;
int CouplingHandle;
void *couplingNew(tInfo *, tDLCplCfgIF *cfg, const char *, const char *)
{
    cfg->CplType = DLCplType_FullyActive;
    return &CouplingHandle;
}
int couplingCalc(void *, tPTGenCouplingIF *f, double)
{
    f->Trq_A2B = CouplingTrq;
    return 0;
}
void couplingDelete(void *) {}

class DrivelineTest : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        tModelClassDesc d{};
        d.New = Model_Op(couplingNew);
        d.Calc = Model_Op(couplingCalc);
        d.Delete = Model_Op(couplingDelete);
        ASSERT_EQ(Model_Register(ModelClass_PTGenCoupling, "TestActive", &d), 0);
    }
    void TearDown() override
    {
        DriveLine_Delete();
        DynOSRate_Delete(&MyPTGeneric.DynOSRate);
        MyPTGeneric = tPTGeneric{};
        PTFixture::TearDown();
    }

    // The driveline of the data set text (with key set to value) for four wheels of 1 kgm^2;
    // DriveLine_New's result.
    int build(const std::string &text, const std::string &key = "", const std::string &value = "")
    {
        powerTrain.CfgIF.nWheels = 4;
        tPTDriveLineCfgIF &c = powerTrain.DriveLine.CfgIF;
        c.nWheels = 4;
        for (int i = 0; i < 4; i++) c.Wheel_Iyy[i] = Iyy;
        tInfo *inf = info(text);
        if (!key.empty()) InfoSetStr(inf, key.c_str(), value.c_str());
        return DriveLine_New(inf);
    }
    // One driveline step with drive source 0's torque and inertia.
    static void step(double T, double J, double h)
    {
        tPTDriveLineIF &dl = PowerTrain.DriveLine;
        dl.DriveIn[0].Trq_in = T;
        dl.DriveIn[0].Inert_in = J;
        DriveLine_Calc(h);
    }
    static double drive(int w) { return PowerTrain.DriveLine.WheelOut[w].Trq_Drive; }
};

const char *const Axle = "Diff.i = 4\nDiff.Eta = 0.9\nDiff.I_in = 0.01\nDiff.I_out = 0.02\n";

// An axle differential of ratio 4 and efficiency 0.9 turns 100 Nm into 4 x 0.9 x 100 = 360 Nm
// at the side gears (180 each) and, driven back, -100 Nm into -4 x 100 / 0.9 = -444.4 Nm: the
// efficiency always takes power away. The axle's housing takes the reaction.
TEST_F(DrivelineTest, AxleDifferentialScalesTorqueByRatioAndEfficiency)
{
    tDLDriveAxle a;
    ASSERT_EQ(DriveAxle_New(info(Axle), &a, "Diff", DLCpl_RDiff, 0, 1), 0);
    for (const auto &[in, out] : {std::pair{100.0, 360.0}, std::pair{-100.0, -400 / 0.9}}) {
        tDLAxleIO x{};
        x.Trq_in = in;
        x.Inert_in = 0.1;
        x.IyyWhl_L = x.IyyWhl_R = Iyy;
        x.rotv_L = x.rotv_R = 10;
        DriveAxle_Calc(&a, &x, 1, Dt);
        EXPECT_NEAR(x.Trq_Drive_L + x.Trq_Drive_R, out, 1e-9) << in;
        EXPECT_NEAR(x.Trq_Drive_L, x.Trq_Drive_R, 1e-12) << in;
        EXPECT_NEAR(x.Trq_Supp, -out, 1e-9) << in;
        // Lost power: input minus side-gear power, positive both ways.
        const double lost = in * x.rotv_in - out * (x.rotv_L + x.rotv_R) / 2;
        EXPECT_NEAR(x.PwrLoss, lost, 1e-6) << in;
        EXPECT_GT(x.PwrLoss, 0.0) << in;
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The open differential splits its torque equally whatever the wheels do, and its input turns
// at i (wL + wR) / 2 in every step. With 100 Nm in and the wheels held back by 150 and 20 Nm,
// the wheels' speed difference grows as (QR - QL) / J (equal torques on equal inertias J =
// wheel + side gear), their mean as (i eta T + QL + QR) / (i^2 J_in + 2 J).
TEST_F(DrivelineTest, OpenDifferentialKeepsTheInputAtTheMeanOfItsSides)
{
    tDLDriveAxle a;
    ASSERT_EQ(DriveAxle_New(info(Axle), &a, "Diff", DLCpl_RDiff, 0, 1), 0);
    const double T = 100, QL = -150, QR = -20, Jin = 0.1, i = 4, eta = 0.9;
    const double J = Iyy + 0.02, Jall = i * i * (Jin + 0.01) + 2 * J;
    tDLAxleIO x{};
    x.rotv_L = x.rotv_R = 10;
    const int n = 2000;
    for (int k = 0; k < n; k++) {
        x.Trq_in = T;
        x.Inert_in = Jin;
        x.TrqWhl_L = QL;
        x.TrqWhl_R = QR;
        x.IyyWhl_L = x.IyyWhl_R = Iyy;
        DriveAxle_Calc(&a, &x, 1, Dt);
        ASSERT_NEAR(x.rotv_in, i * (x.rotv_L + x.rotv_R) / 2, 1e-9) << "step " << k;
        ASSERT_NEAR(x.Trq_Drive_L, x.Trq_Drive_R, 1e-9) << "step " << k;
    }
    const double t = n * Dt;
    EXPECT_NEAR(x.rotv_R - x.rotv_L, t * (QR - QL) / J, 1e-9);
    EXPECT_NEAR((x.rotv_L + x.rotv_R) / 2, 10 + t * (i * eta * T + QL + QR) / Jall, 1e-9);
}

// Each car driveline kind gets 100 Nm from drive source 0 (with the wheels turning together
// and nothing else acting), and the wheels' drive torques follow by hand from the ratios 4 and
// efficiencies 0.9 of the axles: an axle that gets T gives 4 x 0.9 T / 2 to each wheel; the
// centre differential gives 40 % to the front; the hang-on coupling sends its 50 Nm to the
// secondary axle and the rest goes to the primary one.
TEST_F(DrivelineTest, CarDrivelineKindsSplitTheTorqueAsTheirLayout)
{
    const std::string F = "PowerTrain.DL.FDiff.i = 4\nPowerTrain.DL.FDiff.Eta = 0.9\n"
                          "PowerTrain.DL.FDiff.I_in = 0.01\nPowerTrain.DL.FDiff.I_out = 0.01\n";
    const std::string R = "PowerTrain.DL.RDiff.i = 4\nPowerTrain.DL.RDiff.Eta = 0.9\n"
                          "PowerTrain.DL.RDiff.I_in = 0.01\nPowerTrain.DL.RDiff.I_out = 0.01\n";
    const std::string H = "PowerTrain.DL.HangOn.i = 1\nPowerTrain.DL.HangOn.I_in = 0.01\n"
                          "PowerTrain.DL.HangOn.I_out = 0.01\n"
                          "PowerTrain.DL.HangOn.Cpl.Kind = TestActive\n";
    const std::string C = "PowerTrain.DL.CDiff.i_in2cent = 1\n"
                          "PowerTrain.DL.CDiff.TrqRatio_front = 0.4\n";
    const double side = 4 * 0.9 / 2;
    const struct {
        const char *kind;
        std::string keys;
        double w[4];
        int pos;
    } cases[] = {
        {"GenFront", F, {100 * side, 100 * side, 0, 0}, DSP_Front},
        {"GenRear", R, {0, 0, 100 * side, 100 * side}, DSP_Rear},
        {"Gen4x2", R, {0, 0, 100 * side, 100 * side}, DSP_Rear},
        {"Gen4WD", F + R + C, {40 * side, 40 * side, 60 * side, 60 * side}, DSP_Center},
        {"Gen4x4", F + R + C, {40 * side, 40 * side, 60 * side, 60 * side}, DSP_Center},
        {"Gen2p2Front", F + R + H, {50 * side, 50 * side, 50 * side, 50 * side}, DSP_Center},
        {"Gen2p2Rear", F + R + H, {50 * side, 50 * side, 50 * side, 50 * side}, DSP_Center},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(build(std::string("PowerTrain.DL.Kind = ") + c.kind + "\n" + c.keys), 0)
            << joined(Reports);
        EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], c.pos);
        for (int w = 0; w < 4; w++) PowerTrain.DriveLine.WheelOut[w].rotv = 10;
        // The hang-on coupling's torque is smoothed in: 300 steps bring it to its value.
        for (int k = 0; k < 300; k++) step(100, 0.1, Dt / 5);
        for (int w = 0; w < 4; w++) EXPECT_NEAR(drive(w), c.w[w], 1e-6) << "wheel " << w;
        DriveLine_Delete();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The rear- and the front-drive car drivelines with rigid shafts, the driven axle's wheels held
// back unequally (150 and 20 Nm on its left and right one, 30 Nm on the other axle's left one):
// the open differential moves the driven wheels as the open differential above, with J = wheel
// + side gear and J_all = i^2 (J_in + I_in) + 2 J, its input turns at i (wL + wR) / 2 in every
// step, each driven wheel gets i eta T / 2, and the other axle's wheels roll freely: the left
// one slows by 30 Nm / Iyy, the right one keeps its speed.
TEST_F(DrivelineTest, DrivenAxleMovesItsWheelsAsItsOpenDifferential)
{
    for (const auto &[kind, axle, a] : {std::tuple{"GenRear", "RDiff", 2}, {"GenFront", "FDiff", 0}}) {
        SCOPED_TRACE(kind);
        const std::string pre = std::string("PowerTrain.DL.") + axle;
        ASSERT_EQ(build(std::string("PowerTrain.DL.Kind = ") + kind + "\n" + pre + ".i = 4\n" + pre +
                        ".Eta = 0.9\n" + pre + ".I_in = 0.01\n" + pre + ".I_out = 0.02\n"),
                  0)
            << joined(Reports);
        SimCore.State = SCState_Simulate;
        car.v = 3;
        const double T = 100, QF = -30, QL = -150, QR = -20, Jin = 0.1, i = 4, eta = 0.9;
        const double J = Iyy + 0.02, Jall = i * i * (Jin + 0.01) + 2 * J, h = Dt / 5;
        const int o = 2 - a; // the other axle's left wheel
        tPTDriveLineIF &dl = PowerTrain.DriveLine;
        for (int w = 0; w < 4; w++) dl.WheelOut[w] = {};
        for (int w = 0; w < 4; w++) dl.WheelOut[w].rotv = 10;
        PowerTrain.IF.WheelIn[o].Trq_T2W = QF;
        PowerTrain.IF.WheelIn[a].Trq_T2W = QL;
        PowerTrain.IF.WheelIn[a + 1].Trq_T2W = QR;
        const int n = 2000;
        for (int k = 0; k < n; k++) {
            step(T, Jin, h);
            const double wL = dl.WheelOut[a].rotv, wR = dl.WheelOut[a + 1].rotv;
            ASSERT_NEAR(dl.DriveOut[0].rotv_in, i * (wL + wR) / 2, 1e-9) << "step " << k;
            ASSERT_NEAR(drive(a), i * eta * T / 2, 1e-9) << "step " << k;
            ASSERT_NEAR(drive(a + 1), i * eta * T / 2, 1e-9) << "step " << k;
        }
        const double t = n * h;
        const double wL = dl.WheelOut[a].rotv, wR = dl.WheelOut[a + 1].rotv;
        EXPECT_NEAR(wR - wL, t * (QR - QL) / J, 1e-9);
        EXPECT_NEAR((wL + wR) / 2, 10 + t * (i * eta * T + QL + QR) / Jall, 1e-9);
        EXPECT_NEAR(dl.WheelOut[o].rotv, 10 + t * QF / Iyy, 1e-9);
        EXPECT_NEAR(dl.WheelOut[o + 1].rotv, 10, 1e-12);
        EXPECT_EQ(drive(o), 0.0);
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        for (int w = 0; w < 4; w++) PowerTrain.IF.WheelIn[w].Trq_T2W = 0;
        DriveLine_Delete();
        DynOSRate_Delete(&MyPTGeneric.DynOSRate);
        MyPTGeneric = tPTGeneric{};
    }
}

// Whether the drive integrates is a bool of its own: a force flag (an int) passed in its place
// once left a kind's driven axles standing, so such a call must not compile.
template <class Flag>
constexpr bool ShaftTakes = requires(tDLShaft s, Flag flag) { DriveShaft_Calc(&s, flag, 0.0, 0.0, 0.0, 0.0, 0.0); };
template <class Flag>
constexpr bool AxleTakes = requires(tDLDriveAxle a, tDLAxleIO x, tPTDriveLineIF f, tDLWheel w, Flag flag) {
    DriveAxleWrap_Calc(&a, &x, &f, &w, 0, nullptr, flag, 0.0);
};
static_assert(ShaftTakes<bool> && !ShaftTakes<int> && AxleTakes<bool> && !AxleTakes<int>);

// A driven axle turns only while the driveline integrates: while the simulation runs, or in a
// model check. Before the start (idle, the start's last cycle) its wheels keep their speeds
// and accelerations of 0 and the drive source's input its speed, whatever drives them. Driving, one step from 10 rad/s with no tire torque gives each driven
// axle's wheels 10 + h i eta T / J_all, J_all = i^2 (J_in + I_in) + 2 (Iyy + I_out), for the
// rear drive, the front drive and the rear drive with its front axle driven by its own source.
TEST_F(DrivelineTest, DrivenAxlesTurnOnlyWhileTheDrivelineIntegrates)
{
    const double T = 100, Jin = 0.1, i = 4, eta = 0.9, h = Dt / 5;
    const double Jall = i * i * (Jin + 0.01) + 2 * (Iyy + 0.02), driven = 10 + h * i * eta * T / Jall;
    const std::string diff = ".i = 4\n.Eta = 0.9\n.I_in = 0.01\n.I_out = 0.02\n";
    auto keys = [&](const char *axle) {
        std::string k;
        for (size_t p = 0, q; (q = diff.find('\n', p)) != std::string::npos; p = q + 1)
            k += std::string("PowerTrain.DL.") + axle + diff.substr(p, q + 1 - p);
        return k;
    };
    const struct {
        const char *name;
        std::string text;
        bool axle[2]; // driven: the front axle (wheels 0, 1), the rear (2, 3)
    } kinds[] = {
        {"rear", "PowerTrain.DL.Kind = GenRear\n" + keys("RDiff"), {false, true}},
        {"front", "PowerTrain.DL.Kind = GenFront\n" + keys("FDiff"), {true, false}},
        {"rear, front by its own source",
         "PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.TrqExt2DiffOn = 1\n" + keys("RDiff") +
             keys("FDiff"),
         {true, true}},
    };
    const struct {
        int state, modelCheck;
        bool turns;
    } rows[] = {{SCState_Idle, 0, false},     {SCState_StartLastCycle, 0, false},
                {SCState_Simulate, 0, true},  {SCState_EndIdleGet, 0, true},
                {SCState_Idle, 1, true}};
    int modelCheck = 0;
    PowerTrain_Vehicle.ModelCheck = &modelCheck;
    car.v = 3;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(build(k.text), 0) << joined(Reports);
        tPTDriveLineIF &dl = PowerTrain.DriveLine;
        for (const auto &r : rows) {
            SCOPED_TRACE(testing::Message() << "state " << r.state << ", model check " << r.modelCheck);
            SimCore.State = static_cast<tSimCoreState>(r.state);
            modelCheck = r.modelCheck;
            for (int w = 0; w < 4; w++) dl.WheelOut[w] = {};
            for (int w = 0; w < 4; w++) dl.WheelOut[w].rotv = 10;
            dl.DriveIn[1].Trq_in = k.axle[0] && k.axle[1] ? T : 0;
            dl.DriveIn[1].Inert_in = k.axle[0] && k.axle[1] ? Jin : 0;
            step(T, Jin, h);
            for (int w = 0; w < 4; w++) {
                const bool turns = r.turns && k.axle[w / 2];
                EXPECT_NEAR(dl.WheelOut[w].rotv, turns ? driven : 10, 1e-12) << "wheel " << w;
                EXPECT_NEAR(MyDLGeneric.Wheel[w].rota, turns ? (driven - 10) / h : 0, 1e-9) << w;
            }
            // Drive source 0's axle: the rear one where the rear is driven.
            const double in = i * (r.turns ? driven : 10);
            EXPECT_NEAR(dl.DriveOut[0].rotv_in, in, 1e-11);
        }
        DriveLine_Delete();
        DynOSRate_Delete(&MyPTGeneric.DynOSRate);
        MyPTGeneric = tPTGeneric{};
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Each step gives the wheel ratios and the axle's support torque for the torque that flowed in
// it: ratio 4 and efficiency 0.9, half to each rear wheel, 4 x 0.9 / 2 = 1.8 while 100 Nm
// drive (housing -360 Nm), 4 / 0.9 / 2 while -100 Nm drive back (+400 / 0.9 Nm).
TEST_F(DrivelineTest, WheelRatiosAndSupportTorqueFollowTheTorqueOfTheStep)
{
    ASSERT_EQ(build("PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.RDiff.i = 4\nPowerTrain.DL.RDiff.Eta = 0.9\n"
                    "PowerTrain.DL.RDiff.I_in = 0.01\nPowerTrain.DL.RDiff.I_out = 0.02\n"),
              0)
        << joined(Reports);
    SimCore.State = SCState_Simulate;
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    for (int w = 0; w < 4; w++) dl.WheelOut[w].rotv = 10;
    const double unset = -7;
    dl.DriveOut[0].i_D2W[2] = dl.DriveOut[0].i_D2W[3] = dl.Trq_Supp2Bdy1B[1] = unset;
    struct Row {
        double T;
        double ratio, supp; // after the step
    };
    const Row rows[] = {
        {100, 4 * 0.9 / 2, -360},
        {-100, 4 / 0.9 / 2, 400 / 0.9},
        {-100, 4 / 0.9 / 2, 400 / 0.9},
        {100, 4 * 0.9 / 2, -360},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.T << " Nm");
        dl.DriveIn[0].Trq_in = r.T;
        dl.DriveIn[0].Inert_in = 0.1;
        DriveLine_TakeWheelIn();
        ASSERT_EQ(DriveLine_Step(Dt / 5), 0);
        EXPECT_NEAR(dl.DriveOut[0].i_D2W[2], r.ratio, 1e-12);
        EXPECT_NEAR(dl.DriveOut[0].i_D2W[3], r.ratio, 1e-12);
        EXPECT_NEAR(dl.Trq_Supp2Bdy1B[1], r.supp, 1e-9);
        EXPECT_NEAR(drive(2) + drive(3), r.T > 0 ? 360 : -400 / 0.9, 1e-9); // the step itself ran
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A differential's powers in and out are quantities, given by every step for its torques and
// the sides' speeds at its end, and its loss a power-flow term, booked while the power flow is
// on. With ratio 4 and efficiency 0.9, 100 Nm in drive the input at 4 x mean wheel speed, so
// P_in = 400 w, P_out = 0.9 P_in and the loss is the 10 % left. Both axles of a rear drive with
// a driven front axle, the axle-split hybrid's driveline.
TEST_F(DrivelineTest, DifferentialPowersComeWithEveryStepTheLossWithThePowerFlow)
{
    ASSERT_EQ(build("PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.TrqExt2DiffOn = 1\n"
                    "PowerTrain.DL.RDiff.i = 4\nPowerTrain.DL.RDiff.Eta = 0.9\n"
                    "PowerTrain.DL.RDiff.I_in = 0.01\nPowerTrain.DL.RDiff.I_out = 0.02\n"
                    "PowerTrain.DL.FDiff.i = 4\nPowerTrain.DL.FDiff.Eta = 0.9\n"
                    "PowerTrain.DL.FDiff.I_in = 0.01\nPowerTrain.DL.FDiff.I_out = 0.02\n"),
              0)
        << joined(Reports);
    SimCore.State = SCState_Simulate;
    const auto savedDelta = PowerDelta;
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    tDLDiff *const diffs[2] = {&MyDLGeneric.RDiff.Diff, &MyDLGeneric.FDiff.Diff};
    const int left[2] = {2, 0}; // the first wheel of the axle drive source k drives
    for (int w = 0; w < 4; w++) dl.WheelOut[w].rotv = 10;
    const double unset = -7;
    const struct {
        bool power;
    } rows[] = {{false}, {true}, {false}, {true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "power flow " << r.power);
        PowerCalcOn = r.power;
        for (tDLDiff *d : diffs) d->PwrI = d->PwrO = unset;
        PowerDelta.PT.RDiff = PowerDelta.PT.FDiff = unset;
        for (int k = 0; k < 2; k++) {
            dl.DriveIn[k].Trq_in = 100;
            dl.DriveIn[k].Inert_in = 0.1;
        }
        DriveLine_TakeWheelIn();
        ASSERT_EQ(DriveLine_Step(Dt / 5), 0);
        for (int k = 0; k < 2; k++) {
            const tDLDiff &d = *diffs[k];
            const double w = (dl.WheelOut[left[k]].rotv + dl.WheelOut[left[k] + 1].rotv) / 2;
            EXPECT_GT(w, 10.0) << k; // the step itself ran and sped the wheels up
            const double in = 400 * w, out = 0.9 * 400 * w;
            EXPECT_NEAR(d.PwrI, in, 1e-9 * w) << k;
            EXPECT_NEAR(d.PwrO, out, 1e-9 * w) << k;
        }
        const double loss0 = r.power ? diffs[0]->PwrI - diffs[0]->PwrO : unset;
        const double loss1 = r.power ? diffs[1]->PwrI - diffs[1]->PwrO : unset;
        EXPECT_NEAR(PowerDelta.PT.RDiff, loss0, 1e-9);
        EXPECT_NEAR(PowerDelta.PT.FDiff, loss1, 1e-9);
        if (r.power) {
            EXPECT_NEAR(PowerDelta.PT.RDiff, 0.1 * diffs[0]->PwrI, 1e-6);
        }
    }
    PowerDelta = savedDelta;
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A differential, hang-on coupling or shaft of zero or negative inertia is refused when the
// driveline is made, as a zero ratio is: the step would divide by it.
TEST_F(DrivelineTest, InertiaOfZeroOrBelowIsRefusedAtCreation)
{
    const std::string F = "PowerTrain.DL.FDiff.i = 4\nPowerTrain.DL.FDiff.I_in = 0.01\n"
                          "PowerTrain.DL.FDiff.I_out = 0.01\n";
    const std::string R = "PowerTrain.DL.RDiff.i = 4\nPowerTrain.DL.RDiff.I_in = 0.01\n"
                          "PowerTrain.DL.RDiff.I_out = 0.01\n";
    const std::string H = "PowerTrain.DL.HangOn.i = 1\nPowerTrain.DL.HangOn.I_in = 0.01\n"
                          "PowerTrain.DL.HangOn.I_out = 0.01\n"
                          "PowerTrain.DL.HangOn.Cpl.Kind = TestActive\n";
    const struct {
        std::string text, key, value;
    } cases[] = {
        {"PowerTrain.DL.Kind = GenFront\n" + F, "PowerTrain.DL.FDiff.I_in", "0"},
        {"PowerTrain.DL.Kind = GenRear\n" + R, "PowerTrain.DL.RDiff.I_out", "-0.01"},
        {"PowerTrain.DL.Kind = Gen2p2Front\n" + F + R + H, "PowerTrain.DL.HangOn.I_out", "0"},
        {"PowerTrain.DL.Kind = Gen2p2Rear\n" + F + R + H, "PowerTrain.DL.HangOn.I_in", "-1"},
        {"PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.FlexShaft = 1\n" + R,
         "PowerTrain.DL.RDiff.HalfShaftL.I", "0"},
        {"PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.FlexShaft = 1\n" + R,
         "PowerTrain.DL.RDiff.DriveShaft.I", "0"},
        {"PowerTrain.DL.Kind = Gen4WD\nPowerTrain.DL.CDiff.i_in2cent = 1\n"
         "PowerTrain.DL.CDiff.TrqRatio_front = 0.5\n" + F + R,
         "PowerTrain.DL.CDiff.I_out_rear", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        EXPECT_EQ(build(c.text, c.key, c.value), -1);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, "DL Generic: Inertia '" + c.key + "' must be positive, got " +
                                        c.value + ", file '(memory block)'"))
            << joined(r);
        DriveLine_Delete();
    }
}

// A missing or non-positive ratio, a negative cage inertia, a coupling mount that is none and a
// centre differential's efficiency beyond 0 .. 1 are refused with texts that name their key
// themselves; the file follows, the key is not named again.
TEST_F(DrivelineTest, RatiosMountsAndEfficienciesAreRefusedNamingTheirKeyOnce)
{
    const std::string F = "PowerTrain.DL.FDiff.i = 4\nPowerTrain.DL.FDiff.I_in = 0.01\n"
                          "PowerTrain.DL.FDiff.I_out = 0.01\n";
    const std::string R0 = "PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.RDiff.I_in = 0.01\n"
                           "PowerTrain.DL.RDiff.I_out = 0.01\n";
    const std::string R = R0 + "PowerTrain.DL.RDiff.i = 4\n";
    const std::string H0 = "PowerTrain.DL.HangOn.I_in = 0.01\nPowerTrain.DL.HangOn.I_out = 0.01\n"
                           "PowerTrain.DL.HangOn.Cpl.Kind = TestActive\n";
    const struct {
        std::string text, key, value, says;
    } cases[] = {
        {R0, "", "", "DL Generic: No entry 'PowerTrain.DL.RDiff.i'"},
        {R, "PowerTrain.DL.RDiff.i", "0",
         "DL Generic: Negative or zero differential transmission ratio 'PowerTrain.DL.RDiff.i'"},
        {R, "PowerTrain.DL.RDiff.I_Cage", "-1",
         "DL Generic: Inertia 'PowerTrain.DL.RDiff.I_Cage' must not be negative, got -1"},
        {R + "PowerTrain.DL.RDiff.Cpl.Kind = TestActive\n", "PowerTrain.DL.RDiff.Cpl.Mounting", "sideways",
         "DL Generic: Unknown coupling mount 'sideways' for PowerTrain.DL.RDiff.Cpl.Mounting"},
        {"PowerTrain.DL.Kind = Gen4WD\nPowerTrain.DL.CDiff.i_in2cent = 1\n"
         "PowerTrain.DL.CDiff.TrqRatio_front = 0.5\n" + F + R.substr(R.find('\n') + 1),
         "PowerTrain.DL.CDiff.Eta", "1.5",
         "DL Generic Center Differential efficiency has to be between 0...1 "
         "('PowerTrain.DL.CDiff.Eta': 1.5)"},
        {"PowerTrain.DL.Kind = Gen2p2Front\n" + F + R.substr(R.find('\n') + 1) + H0, "", "",
         "No entry 'PowerTrain.DL.HangOn.i'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        EXPECT_EQ(build(c.text, c.key, c.value), -1);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.says + ", file '(memory block)'")) << joined(r);
        DriveLine_Delete();
    }
}

// Flexible half shafts of 1e7 Nm/rad: driven together, each side gear carries half the
// inertia at the differential, (4^2 x 0.01 + 2 x (0.001 + 0.01)) / 2 = 0.091 kgm^2, and swings
// against its wheel (1 kgm^2) at sqrt(1e7 x (1 / 0.091 + 1 / 1)) = 10950 rad/s; the step
// integrates that stably only below 2 / 10950 s = 183 us, that is from 6 sub-steps per 1 ms
// cycle. The search finds such a rate at creation: at it a torque step leaves the shaft
// torques bounded, at the first 5 sub-steps they grow without bound.
TEST_F(DrivelineTest, SubStepSearchStopsAStiffShaftOscillating)
{
    const std::string text = "PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.FlexShaft = 1\n"
                             "PowerTrain.DL.RDiff.i = 4\nPowerTrain.DL.RDiff.I_in = 0.01\n"
                             "PowerTrain.DL.RDiff.I_out = 0.01\n"
                             "PowerTrain.DL.RDiff.HalfShaftL.c = 1e7\n"
                             "PowerTrain.DL.RDiff.HalfShaftR.c = 1e7\n";
    PowerTrain.nOS = 5;
    ASSERT_EQ(build(text), 0) << joined(Reports);
    const int rate = MyPTGeneric.DynOSRate.OSRate;
    EXPECT_GE(rate, 6);
    EXPECT_LE(rate, 10) << "the search stops at the first stable rate of its sequence";

    // The largest half-shaft torque of 20 cycles at n sub-steps, from a driveline made anew.
    auto peak = [&](int n) {
        DriveLine_Delete();
        PowerTrain.DriveLine = tPTDriveLineIF{};
        EXPECT_EQ(build(text), 0);
        const tDLGeneric &g = MyDLGeneric;
        double m = 0;
        for (int k = 0; k < 20 * n && std::isfinite(m) && m < 1e9; k++) {
            step(100, 0.1, Dt / n);
            m = std::fmax(m, std::fabs(g.RDiff.HalfShaftL.Trq_sd));
        }
        return m;
    };
    // The static share of each shaft is 4 x 100 / 2 = 200 Nm; a step at most doubles it.
    const double atRate = peak(rate);
    EXPECT_GT(atRate, 100.0);
    EXPECT_LT(atRate, 2.5 * 200);
    const double at5 = peak(5);
    EXPECT_TRUE(!std::isfinite(at5) || at5 > 1e9) << at5;
}

// The brake acts against the sum of the other torques on the wheel and never more than stops
// it within the step (with the factor 0.55): at 10 rad/s, 1 kgm^2 and 1 ms the wheel's stopping
// torque is 1.001 x 10 x 0.55 / 0.001 = 5505.5 Nm, so 2000 Nm of demand act in full and
// 8000 Nm only as 5505.5; a wheel turning backwards is braked forwards; with no wheel braking
// every brake torque is 0, and between runs (the idle states) too.
TEST_F(DrivelineTest, BrakeTorqueIsCappedAtWhatStopsTheWheel)
{
    tDLGeneric g{};
    g.nWheel = 4;
    for (int w = 0; w < 4; w++) g.Wheel[w].Iyy = 1;
    car.v = 3; // above the speed (vxMin 0) below which the inertias are raised
    const double stop = 1.001 * 10 * 0.55 / Dt;
    const struct {
        double rotv, demand, other, expected;
        int state;
    } cases[] = {
        {10, 2000, 0, -2000, SCState_Simulate},  {10, 8000, 0, -stop, SCState_Simulate},
        {-10, 2000, 0, 2000, SCState_Simulate},  {-10, 8000, 0, stop, SCState_Simulate},
        {10, 8000, -3000, -(stop - 3000), SCState_Simulate}, // the tire already brakes
        {10, 0, 0, 0, SCState_Simulate},         {10, 2000, 0, 0, SCState_EndIdleGet},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rotv) + " rad/s, " + std::to_string(c.demand) + " Nm");
        SimCore.State = c.state;
        tPTDriveLineIF f{};
        for (int w = 0; w < 4; w++) f.WheelOut[w].rotv = c.rotv;
        f.WheelIn[0].Trq_Brake = c.demand;
        f.WheelIn[0].Trq_T2W = c.other;
        double S[PT_nWheelMax] = {};
        DL_Wheels_UpdateTrq(&f, &g, S, Dt);
        EXPECT_NEAR(f.WheelOut[0].Trq_B2W, c.expected, 1e-9);
        EXPECT_NEAR(S[0], c.expected + c.other, 1e-9) << "the outer torques on the wheel";
        for (int w = 1; w < 4; w++) EXPECT_EQ(f.WheelOut[w].Trq_B2W, 0.0) << "no demand there";
    }
    SimCore.State = SCState_Simulate;
}

// The tire torque is taken once per cycle at the wheel speed rotv_T2W; in each sub-step the
// wheel sees it as it stands at the sub-step's end: fallen by TrqDamp_T2W per rad/s the wheel
// has gained since and moved at TrqRate_T2W over the time since, and the sub-step takes the
// fall within itself implicitly, with h TrqDamp_T2W added to the wheel's inertia (and not to
// the inertia its power is booked with).
TEST_F(DrivelineTest, WheelsTakeTheTireTorqueAsItStandsAtEachSubStep)
{
    tDLGeneric g{};
    g.nWheel = 4;
    for (int w = 0; w < 4; w++) g.Wheel[w].Iyy = 1;
    car.v = 3;
    SimCore.State = SCState_Simulate;
    tPTDriveLineIF f{};
    const double T0 = -300, c = 4000, rate = 2000, w0 = 10, h = Dt / 4;
    f.WheelIn[1].Trq_T2W = T0;
    f.WheelIn[1].TrqDamp_T2W = c;
    f.WheelIn[1].TrqRate_T2W = rate;
    f.WheelIn[1].rotv_T2W = w0;
    f.Time_T2W = 0;
    for (int k = 1; k <= 4; k++) {
        f.WheelOut[1].rotv = w0 + 0.01 * k; // as the sub-steps before left it
        double S[PT_nWheelMax] = {};
        DL_Wheels_UpdateTrq(&f, &g, S, h);
        EXPECT_NEAR(S[1], T0 + rate * k * h - c * 0.01 * k, 1e-9) << "sub-step " << k;
        EXPECT_NEAR(g.Wheel[1].Iyy_eff, 1 + h * c, 1e-12);
        EXPECT_NEAR(g.Wheel[1].IyyTire, h * c, 1e-12);
        EXPECT_EQ(g.Wheel[0].Iyy_eff, 1.0) << "a wheel whose tire says nothing";
    }
}

} // namespace
