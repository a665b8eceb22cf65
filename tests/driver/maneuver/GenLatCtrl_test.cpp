// Tests of the lane keeping and lane departure warning "GenLatCtrl" on a stand-in for the line
// and road sensors: the lane from the lines or the road sensor's lane, the deviation, the assist
// torque against the control law worked by hand (its sum, filter and limit), the speed limits,
// the warning strip of the wheels, the torque falling to 0 when the controller lets go, and the
// settings that keep a test run from starting.
#include "driver/maneuver/GenLatCtrl.h"

#include "core/dict/DataDict.h"
#include "vehicle/steer/Steering.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"
#include "tests/driver/maneuver/LatCtrlStandIn_TestUtil.h"

#include <cmath>
#include <string>

namespace {

constexpr double kmh = 1 / 3.6;

class GenLatCtrlTest : public DrivManFixture, public LatCtrlStandIn {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        install();
        SavedSteering = Steering;
        Steering.AssistTrqCol_Ext = 0;
        tVhclCfg &c = Vehicle.Cfg;
        const double skin[6] = {-1.0, 0.9, 0.0, 3.5, -0.9, 1.5}; // 1.8 m wide
        std::copy(skin, skin + 6, c.OuterSkin);
        for (tVhclCfgWheel &w : c.Wheel) w.NomWidth = 0.2;
        Vehicle.ModelKind = VhclKind_Car;
        SimCore.VhclClass = VhclClass_Car;
        SimCore.State = SCState_Simulate;
        // The line sensor's detection switches, as the sensor declares them.
        tDDefault *df = DDefaultCreate("LDSwitches.");
        DDefInt(df, "LDSensorId", "", &SwitchId, DDictPlace_VC);
        DDefInt(df, "LineIdxL", "", &SwitchL, DDictPlace_VC);
        DDefInt(df, "LineIdxR", "", &SwitchR, DDictPlace_VC);
        DDefaultDelete(df);
    }
    void TearDown() override
    {
        GenLatCtrl_Delete(Lc);
        Steering = SavedSteering;
        uninstall();
        DrivManFixture::TearDown();
    }
    // The controller on the keys given in the test run; NULL when refused.
    tGenLatCtrl *make(std::initializer_list<std::pair<const char *, const char *>> kv = {})
    {
        keys(kv);
        GenLatCtrl_Delete(Lc);
        Lc = GenLatCtrl_New(TR, "VehicleControl.0.Kind");
        return Lc;
    }
    void lines(double yL, double yR)
    {
        Left = {white(yL)};
        Right = {white(yR)};
    }
    int calc(double v)
    {
        Vehicle.v = v;
        return GenLatCtrl_Calc(Lc, Dt);
    }

    tGenLatCtrl *Lc = nullptr;
    tSteering SavedSteering{};
    int SwitchId = 7, SwitchL = 7, SwitchR = 7;
};

// Lines 1.7 m to the left and 1.8 m to the right: the car sits 5 cm left of the lane centre.
// Below both minimum speeds nothing acts, but the lane is measured and the sensor's detection
// switches name the two lines.
TEST_F(GenLatCtrlTest, LinesGiveTheDistancesAndTheDeviation)
{
    ASSERT_NE(make(), nullptr) << problems();
    Left = {{12, 0.1, 1.7}, white(5.2)};
    Right = {{3, 0.15, -1.8}, white(-5.3)};
    ASSERT_EQ(calc(50 * kmh), 0);
    EXPECT_EQ(Lc->ValidPairExists, 1);
    EXPECT_DOUBLE_EQ(Lc->DistToLeft, 1.7);
    EXPECT_DOUBLE_EQ(Lc->DistToRight, 1.8);
    EXPECT_NEAR(Lc->DevDist, 0.05, 1e-15);
    EXPECT_EQ(SwitchId, 0);
    EXPECT_EQ(SwitchL, 0);
    EXPECT_EQ(SwitchR, 0);
    // At 50 km/h (below 55) neither function acts, and the column gets no torque.
    EXPECT_EQ(Lc->LKAS.IsActive, 0);
    EXPECT_EQ(Lc->LDW.IsReady, 0);
    EXPECT_EQ(Lc->LDW.IsActive, 0);
    EXPECT_EQ(Steering.AssistTrqCol_Ext, 0.0);
}

// Which pair is taken: the first yellow line (colour code 10) and the first other line of each
// side; the yellow pair only when asked for and both exist; a lane narrower than the car needs
// (1.5 m < 1.9 m) or wider than 7 m is no pair, and the last distances stay.
TEST_F(GenLatCtrlTest, ChoosesTheLinePair)
{
    struct tCase {
        const char *what;
        int usePrio;
        std::vector<tLatCtrlLine> l, r;
        int valid;
        double left, right; // expected distances
        int idxL, idxR;
    } const cases[] = {
        {"yellow pair, not asked for",
         0,
         {yellow(1.4), white(1.9)},
         {yellow(-1.5), white(-1.6)},
         1,
         1.9,
         1.6,
         1,
         1},
        {"yellow pair asked for",
         1,
         {yellow(1.4), white(1.9)},
         {white(-1.6), yellow(-1.5)},
         1,
         1.4,
         1.5,
         0,
         1},
        {"yellow only on the left", 1, {yellow(1.4), white(1.9)}, {white(-1.6)}, 1, 1.9, 1.6, 1, 0},
        {"lane 1.5 m wide", 0, {white(0.7)}, {white(-0.8)}, 0, 1.75, 1.75, 0, 0},
        {"lane 7.5 m wide", 0, {white(3.7)}, {white(-3.8)}, 0, 1.75, 1.75, 0, 0},
        {"no line on the right", 0, {white(1.7)}, {}, 0, 1.75, 1.75, 0, 0},
    };
    for (const tCase &c : cases) {
        ASSERT_NE(make(), nullptr) << problems();
        lines(1.75, -1.75); // a first cycle with a centred lane
        ASSERT_EQ(calc(30 * kmh), 0);
        Lc->LKAS.UsePrioLines = c.usePrio;
        Left = c.l;
        Right = c.r;
        ASSERT_EQ(calc(30 * kmh), 0);
        EXPECT_EQ(Lc->ValidPairExists, c.valid) << c.what;
        EXPECT_DOUBLE_EQ(Lc->DistToLeft, c.left) << c.what;
        EXPECT_DOUBLE_EQ(Lc->DistToRight, c.right) << c.what;
        EXPECT_EQ(SwitchId, c.valid ? 0 : -1) << c.what;
        EXPECT_EQ(SwitchL, c.idxL) << c.what;
        EXPECT_EQ(SwitchR, c.idxR) << c.what;
    }
}

// The control law at 72 km/h with the default settings, worked by hand: preview term
// w = 0.5 * 20 + 6 = 16; lines 1.7 / -1.8 give e = -0.05. First cycle: error sum 0,
// CurveXY_trg = 2 * -0.05 / (4 * 16) / 16 = -9.765625e-5, raw torque
// CurveXY_trg * 2.05 * 20^2 = -0.080078125 Nm, filtered 0.001 / 0.004 of it, -0.02001953125 Nm.
// Second cycle: sum -0.05, the integral adds 0.2 * -0.05 * 0.001; the filter moves a quarter
// of the way again.
TEST_F(GenLatCtrlTest, AssistTorqueFollowsTheLaw)
{
    ASSERT_NE(make(), nullptr) << problems();
    lines(1.7, -1.8);
    ASSERT_EQ(calc(20), 0);
    EXPECT_EQ(Lc->LKAS.IsActive, 1);
    EXPECT_NEAR(Lc->LKAS.CurveXY_trg, -9.765625e-5, 1e-18);
    EXPECT_NEAR(Lc->LKAS.AssistTrq_raw, -0.080078125, 1e-14);
    EXPECT_NEAR(Lc->LKAS.AssistTrq, -0.02001953125, 1e-14);
    EXPECT_EQ(Steering.AssistTrqCol_Ext, Lc->LKAS.AssistTrq);

    ASSERT_EQ(calc(20), 0);
    const double trg2 = (2 * -0.05 + 0.2 * -0.05 * 0.001) / (4 * 16) / 16;
    const double raw2 = trg2 * 2.05 * 400;
    EXPECT_NEAR(Lc->LKAS.eySum, -0.05, 1e-15);
    EXPECT_NEAR(Lc->LKAS.AssistTrq_raw, raw2, 1e-14);
    EXPECT_NEAR(Lc->LKAS.AssistTrq, -0.02001953125 + 0.25 * (raw2 + 0.02001953125), 1e-14);
}

// The terms of the law one at a time on a centred lane (e = 0) at 20 m/s, w = 16, with a
// limit high enough to show them: the road's curvature goes through unchanged, a heading error
// is divided by w; a change of the error goes in through kd / dt; the error sum stops at its
// limit.
TEST_F(GenLatCtrlTest, TermsOfTheLaw)
{
    ASSERT_NE(
        make({{"LKAS.AssistTrq_max", "100"}, {"LKAS.kd", "0.5"}, {"LKAS.ey_int_max", "0.12"}}),
        nullptr)
        << problems();
    lines(1.75, -1.75);
    Road.CurveXY = 0.01;
    ASSERT_EQ(calc(20), 0);
    EXPECT_NEAR(Lc->LKAS.CurveXY_trg, 0.01, 1e-15);
    EXPECT_NEAR(Lc->LKAS.AssistTrq_raw, 0.01 * 2.05 * 400, 1e-12);

    Road.CurveXY = 0;
    Road.DevAng = 0.01; // heading 0.01 rad left of the path: steer right
    ASSERT_EQ(calc(20), 0);
    EXPECT_NEAR(Lc->LKAS.CurveXY_trg, -0.01 / 16, 1e-15);

    Road.DevAng = 0;
    lines(1.65, -1.85); // e from 0 to -0.1 in one cycle: kd * -0.1 / 0.001 = -50
    ASSERT_EQ(calc(20), 0);
    EXPECT_NEAR(Lc->LKAS.eySum, -0.1, 1e-15);
    const double u = 2 * -0.1 + 0.2 * -0.1 * 0.001 + 0.5 * -0.1 / 0.001;
    EXPECT_NEAR(Lc->LKAS.CurveXY_trg, u / (4 * 16) / 16, 1e-15);
    ASSERT_EQ(calc(20), 0);
    EXPECT_NEAR(Lc->LKAS.eySum, -0.12, 1e-15) << "held at ey_int_max";
}

// A large deviation saturates the raw torque at AssistTrq_max (2 Nm); the first-order filter
// with t = 0.003 s and dt = 0.001 s moves a quarter of the remaining way each cycle, so after n
// cycles the output is 2 (1 - 0.75^n), on either side.
TEST_F(GenLatCtrlTest, TorqueLimitAndFilter)
{
    for (const double sign : {1.0, -1.0}) {
        ASSERT_NE(make(), nullptr) << problems();
        lines(1.75 + sign * 1.2, -1.75 + sign * 1.2); // the car 1.2 m off the centre
        for (int n = 1; n <= 10; n++) {
            ASSERT_EQ(calc(25), 0);
            EXPECT_DOUBLE_EQ(Lc->LKAS.AssistTrq_raw, sign * 2.0);
            EXPECT_NEAR(Steering.AssistTrqCol_Ext, sign * 2.0 * (1 - std::pow(0.75, n)), 1e-13)
                << n;
        }
    }
}

// Lane departure warning: the car is 1.8 m wide and its tires 0.2 m, so each wheel's strip
// spans 0.7 .. 0.9 m from the sensor; a 0.12 m line with the 0.2 m margin warns while its
// distance d satisfies 0.9 > d - 0.26 and 0.7 < d + 0.26, i.e. 0.44 < d < 1.16, on each side
// alike. Only at or above LDW.Vel_min.
TEST_F(GenLatCtrlTest, WarningWhenAWheelsStripMeetsALine)
{
    struct tCase {
        double yL, yR, v;
        int ready, active;
    } const cases[] = {
        {1.15, -2.0, 60 * kmh, 1, 1}, {1.17, -2.0, 60 * kmh, 1, 0}, {2.0, -1.15, 60 * kmh, 1, 1},
        {2.0, -1.17, 60 * kmh, 1, 0}, {1.15, -2.0, 50 * kmh, 0, 0}, {0.45, -2.2, 60 * kmh, 1, 1},
    };
    for (const tCase &c : cases) {
        ASSERT_NE(make(), nullptr) << problems();
        lines(c.yL, c.yR);
        ASSERT_EQ(calc(c.v), 0);
        EXPECT_EQ(Lc->LDW.IsReady, c.ready) << c.yL << " " << c.yR;
        EXPECT_EQ(Lc->LDW.IsActive, c.active) << c.yL << " " << c.yR;
    }
}

// The controller lets go when the lane is lost or the LKAS is switched off: its torque falls
// to 0 at once (it does not stay on the column), the error sum restarts at 0 when it acts
// again, and while it rests it leaves the column to other writers.
TEST_F(GenLatCtrlTest, TorqueFallsToZeroWhenItLetsGo)
{
    ASSERT_NE(make(), nullptr) << problems();
    for (const char *how : {"lane lost", "switched off"}) {
        lines(1.0, -2.5);
        for (int k = 0; k < 20; k++) ASSERT_EQ(calc(25), 0);
        ASSERT_LT(Steering.AssistTrqCol_Ext, -1.0) << how;
        ASSERT_NE(Lc->LKAS.eySum, 0.0);
        if (std::string(how) == "lane lost")
            Right.clear();
        else
            Lc->LKAS.SwitchedOn = 0;
        ASSERT_EQ(calc(25), 0);
        EXPECT_EQ(Lc->LKAS.IsActive, 0) << how;
        EXPECT_EQ(Lc->LKAS.AssistTrq, 0.0) << how;
        EXPECT_EQ(Steering.AssistTrqCol_Ext, 0.0) << how;
        Steering.AssistTrqCol_Ext = 0.3; // someone else's torque
        ASSERT_EQ(calc(25), 0);
        EXPECT_EQ(Steering.AssistTrqCol_Ext, 0.3) << how;
        Lc->LKAS.SwitchedOn = 1;
        lines(1.0, -2.5);
        ASSERT_EQ(calc(25), 0);
        EXPECT_EQ(Lc->LKAS.eySum, 0.0) << how << ": a new start";
        EXPECT_EQ(Lc->LKAS.IsActive, 1);
    }
    // Below LKAS.Vel_min the torque is 0 each cycle, as long as the lane is seen.
    Steering.AssistTrqCol_Ext = 0.3;
    ASSERT_EQ(calc(54 * kmh), 0);
    EXPECT_EQ(Steering.AssistTrqCol_Ext, 0.0);
    EXPECT_EQ(Lc->LKAS.AssistTrq, 0.0);
}

// Road-sensor mode: the lane of the road sensor (a driving lane of type 0) 3.6 m wide with the
// car 0.3 m left of its path: 1.5 m to the left line, 2.1 m to the right; a lane of another
// type, none, or a too narrow one keeps the distances. The lines are not read, and the lane
// departure warning belongs to the line sensor alone.
TEST_F(GenLatCtrlTest, RoadSensorMode)
{
    ASSERT_NE(make({{"LatCtrl.LineDetectMode", "RoadSensor"}}), nullptr) << problems();
    EXPECT_EQ(Lc->LineDetectMode, GenLatCtrl_RoadSensor);
    lines(0.3, -0.3);
    Road = {2, 0, 3.6, 0.3, 0.0, 0.0};
    ASSERT_EQ(calc(72 * kmh), 0);
    EXPECT_EQ(Lc->ValidPairExists, 1);
    EXPECT_DOUBLE_EQ(Lc->DistToLeft, 1.5);
    EXPECT_DOUBLE_EQ(Lc->DistToRight, 2.1);
    EXPECT_NEAR(Lc->DevDist, 0.3, 1e-15);
    EXPECT_EQ(Lc->LDW.IsReady, 0);
    EXPECT_EQ(Lc->LKAS.IsActive, 1);
    EXPECT_LT(Steering.AssistTrqCol_Ext, 0.0) << "towards the centre, to the right";
    for (const tLatCtrlRoad r :
         {tLatCtrlRoad{2, 3, 3.6, 0.1, 0, 0}, tLatCtrlRoad{-1, 0, 3.6, 0.1, 0, 0},
          tLatCtrlRoad{2, 0, 1.5, 0.1, 0, 0}}) {
        Road = r;
        ASSERT_EQ(calc(72 * kmh), 0);
        EXPECT_EQ(Lc->ValidPairExists, 0);
        EXPECT_DOUBLE_EQ(Lc->DistToLeft, 1.5);
        EXPECT_EQ(Steering.AssistTrqCol_Ext, 0.0);
    }
}

// A line-detect mode that is neither of the two words is line-sensor mode, named in a warning.
TEST_F(GenLatCtrlTest, UnknownLineDetectModeIsTheLineSensorsWithAWarning)
{
    ASSERT_NE(make({{"LatCtrl.LineDetectMode", "Camera"}}), nullptr) << problems();
    EXPECT_EQ(Lc->LineDetectMode, GenLatCtrl_LineSensor);
    EXPECT_EQ(count("W1: VehicleControl GenLatCtrl: unknown line-detect mode 'Camera' "
                    "(\"LineSensor\" or \"RoadSensor\"): \"LineSensor\" is used, key "
                    "'LatCtrl.LineDetectMode', file ''"),
              1)
        << problems();
}

// Nothing is computed outside the simulation or in a zero-length cycle.
TEST_F(GenLatCtrlTest, IdleOutsideSimulationAndForZeroStep)
{
    ASSERT_NE(make(), nullptr) << problems();
    lines(1.7, -1.8);
    SimCore.State = SCState_Idle;
    ASSERT_EQ(calc(72 * kmh), 0);
    SimCore.State = SCState_Simulate;
    Vehicle.v = 72 * kmh;
    ASSERT_EQ(GenLatCtrl_Calc(Lc, 0.0), 0);
    EXPECT_EQ(Lc->ValidPairExists, 0);
    EXPECT_EQ(Lc->DistToLeft, 0.0);
    EXPECT_EQ(Steering.AssistTrqCol_Ext, 0.0);
    EXPECT_EQ(SwitchId, 7) << "the switches are untouched";
}

// Settings and vehicles the controller cannot work with: New logs the reason and gives NULL; a
// refused setting is named by its key and file.
TEST_F(GenLatCtrlTest, RefusesBadInput)
{
    const std::string at = "', file ''";
    struct tCase {
        std::vector<std::pair<const char *, const char *>> keys;
        double width;
        int previewAlongRoute;
        std::string msg;
    } const cases[] = {
        {{},
         2.6,
         1,
         "E1: VehicleControl GenLatCtrl: vehicle width must be 0...2.5, check Vehicle Outer Skin "
         "y data"},
        {{},
         0.05,
         1,
         "E1: VehicleControl GenLatCtrl: vehicle width must be 0...2.5, check Vehicle Outer Skin "
         "y data"},
        {{{"LatCtrl.RefLineSensorName", "Lines"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: no LineSensor found with the name 'Lines', key "
         "'LatCtrl.RefLineSensorName" + at},
        {{{"LatCtrl.RefRoadSensorName", "RP01"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: no RoadSensor found with the name 'RP01', key "
         "'LatCtrl.RefRoadSensorName" + at},
        {{},
         1.8,
         0,
         "E1: VehicleControl GenLatCtrl: Preview mode of RoadSensor 'RP00' must be 'Along Route "
         "Centerline', key 'LatCtrl.RefRoadSensorName" + at},
        {{{"LKAS.sigma_beta2y", "0"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: LKAS.sigma_beta2y must not be 0, key 'LKAS.sigma_beta2y" + at},
        {{{"LKAS.sigma_beta", "0"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: LKAS.sigma_beta must be greater than 0 and "
         "LKAS.sigma_v_dbl not negative, else the preview term can be 0, key 'LKAS.sigma_beta" + at},
        {{{"LKAS.sigma_v_dbl", "-0.5"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: LKAS.sigma_beta must be greater than 0 and "
         "LKAS.sigma_v_dbl not negative, else the preview term can be 0, key 'LKAS.sigma_v_dbl" + at},
        {{{"LKAS.t_filter_AssistTrq", "-0.001"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: LKAS.t_filter_AssistTrq must not be negative, key "
         "'LKAS.t_filter_AssistTrq" + at},
        {{{"LKAS.t_filter_AssistTrq", "nan"}},
         1.8,
         1,
         "E1: Value 'nan' is no number, key 'LKAS.t_filter_AssistTrq" + at},
        {{{"LKAS.kp", "nan"}}, 1.8, 1, "E1: Value 'nan' is no number, key 'LKAS.kp" + at},
        {{{"LKAS.AssistTrq_max", "-2"}}, 1.8, 1, "E1: Value '-2' is below 0, key 'LKAS.AssistTrq_max" + at},
        {{{"LDW.dist_warn", "-0.2"}}, 1.8, 1, "E1: Value '-0.2' is below 0, key 'LDW.dist_warn" + at},
        {{{"LKAS.LaneWidth_min", "8"}},
         1.8,
         1,
         "E1: VehicleControl GenLatCtrl: LKAS.LaneWidth_min 8 m is above LKAS.LaneWidth_max 7 m: "
         "no lane would ever count, key 'LKAS.LaneWidth_min" + at},
    };
    for (const tCase &c : cases) {
        resetTestRun();
        Lines.clear();
        for (const auto &kv : c.keys) keys({kv});
        Vehicle.Cfg.OuterSkin[1] = c.width / 2;
        Vehicle.Cfg.OuterSkin[4] = -c.width / 2;
        PreviewAlongRoute = c.previewAlongRoute;
        EXPECT_EQ(make(), nullptr) << c.msg;
        EXPECT_EQ(count(c.msg), 1) << problems();
    }
    resetTestRun();
    Vehicle.Cfg.OuterSkin[1] = 0.9, Vehicle.Cfg.OuterSkin[4] = -0.9;
    PreviewAlongRoute = 1;
    Lines.clear();
    SimCore.VhclClass = VhclClass_MCycle;
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(count("E1: VehicleControl GenLatCtrl: motorcycle not supported"), 1) << problems();
    SimCore.VhclClass = VhclClass_Car;
    Vehicle.ModelKind = VhclKind_Ext;
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(count("E1: VehicleControl GenLatCtrl: user vehicle not supported"), 1) << problems();
}

// In the chain: the kind registered, the test run's slot starts it and declares its quantities,
// the cycle of vehicle control runs it; a refused setting fails the chain's start. The cycle
// allocates nothing.
TEST_F(GenLatCtrlTest, RunsInTheVehicleControlChain)
{
    ASSERT_EQ(VC_Register_GenLatCtrl(), 0);
    keys({{"VehicleControl.0.Kind", "GenLatCtrl"}});
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    tDDictEntry *dev = DDictGetEntry("LatCtrl.DevDist");
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(DDictGetEntry("LatCtrl.LKAS.AssistTrq"), nullptr);
    lines(1.7, -1.8);
    Vehicle.v = 72 * kmh;
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = counting;
    for (int k = 0; k < 100; k++) VehicleControl_Calc(Dt);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_NEAR(dev->GetFunc(dev->Var), 0.05, 1e-15);
    EXPECT_LT(Steering.AssistTrqCol_Ext, 0.0);
    VehicleControl_Delete();
    EXPECT_EQ(dev->GetFunc(dev->Var), 0.0) << "the quantity no longer reads the freed record";
    // The next test run declares the quantities on its own controller.
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    lines(1.6, -1.9);
    VehicleControl_Calc(Dt);
    dev = DDictGetEntry("LatCtrl.DevDist");
    ASSERT_NE(dev, nullptr);
    EXPECT_NEAR(dev->GetFunc(dev->Var), 0.15, 1e-7);
    VehicleControl_Delete();

    keys({{"LKAS.sigma_beta2y", "0"}});
    EXPECT_EQ(VehicleControl_New(TR), -1);
    EXPECT_EQ(count("E1: VehicleControl GenLatCtrl: LKAS.sigma_beta2y must not be 0, key "
                    "'LKAS.sigma_beta2y', file ''"),
              1)
        << problems();
}

} // namespace
