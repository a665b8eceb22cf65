// The maneuver layer with inputs from a measurement file: the starting steps that its start
// speed and steering-wheel angle call for (their kinds, numbers, limits and order ahead of the
// file's steps), the drive through them into the replay, and the replayed wheel angle and pedals
// taking over the demands of the steps against the closed form of the file, and the file's
// standstills along the route as virtual stop signs.
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include "tests/common/TestRoad_TestUtil.h"

#include "driver/env/ExtInp.h"
#include "driver/env/ExtInp_Internal.h"
#include "road/Road.h"
#include "core/num/LM.h"
#include "vehicle/brake/HydBrake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr double Deg = 0.017453292; // the layer's factor from degrees to rad

class DrivManExtInpTest : public DrivManFixture {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        savedIF = ExtInp_IF;
        ExtInp_Init();
        dir = std::filesystem::temp_directory_path() /
              ("vtx_dmextinp_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        ExtInp_Cleanup();
        ExtInp_IF = savedIF;
        std::filesystem::remove_all(dir);
        DrivManFixture::TearDown();
    }
    // The file of that text as the test run's input file with these channels, loaded as the
    // core does before the maneuvers are read; ExtInp_File_New's result.
    int loadFile(const std::string &text, const char *quantities)
    {
        const std::string p = (dir / "meas.dat").string();
        std::ofstream(p) << text;
        keys({{"DrivMan.OW.Active", "1"},
              {"DrivMan.OW.Quantities", quantities},
              {"DrivMan.OW.FName", p.c_str()}});
        return ExtInp_File_New();
    }
    // One maneuver of a Manual step and a straight wheel, the operator off.
    void plainManeuver()
    {
        keys({{"DrivMan.Man.Start.OperatorActive", "0"}});
        oneManeuver("Manual", "Step 0 0 0 abs");
    }
    // One cycle as the main loop runs it: the replay in the input phase, then the layer.
    int fullCycle()
    {
        SimCore.State = SCState_Simulate;
        DrivMan_Calc_ExtInp();
        return cycle();
    }

    // A longitudinal step "VelExtInput" read by itself; DM_Long_Init's result.
    static int velExtInputRead()
    {
        tInfo *set = InfoNew();
        InfoSetStr(set, "Dyn", "VelExtInput");
        tDMLongStep st;
        DM_Long_Clear(&st);
        const int rc = DM_Long_Init(set, &st, 0, 0, "");
        DM_Long_Delete(&st);
        InfoDelete(set);
        return rc;
    }

    tExtInpIF savedIF;
    std::filesystem::path dir;
};

// The starting steps by the file's start state: 50 km/h and 5 degrees need both, the speed step
// first (number -2, "Driver 0" laterally), then the steering step to the start angle at the
// rate "DrivMan.Start.ExtInp_SteerVel" (default 50 deg/s) with speed control (number -1); one
// of the two alone gives one step numbered -1 (a steering step from rest keeps the pedals
// released and the clutch open); 5 km/h and 1 degree need none.
TEST_F(DrivManExtInpTest, StartingStepsByTheFileStartState)
{
    struct tCase {
        double kmh, deg;
        int n;
    } cases[] = {{50, 5, 2}, {50, 0, 1}, {0, -5, 1}, {5, 1, 0}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.kmh) + " km/h, " + std::to_string(c.deg) + " deg");
        resetTestRun();
        char row[128];
        snprintf(row, sizeof row, "%.17g %.17g\n", c.kmh / 3.6, c.deg * M_PI / 180);
        keys({{"DrivMan.OW.GasMax", "0.8"}});
        ASSERT_EQ(loadFile(std::string("#Time Velocity StWhlAngle\n0 ") + row + "10 " + row,
                           "Velocity StWhlAngle"),
                  0);
        plainManeuver();
        ASSERT_EQ(start(), 0) << problems();
        const tDMManeuver &m = drivMan.Man[0];
        ASSERT_EQ(m.StepOffset, c.n);
        ASSERT_EQ(m.nLong, 1 + c.n);
        ASSERT_EQ(m.nLat, 1 + c.n);
        const double v = c.kmh / 3.6, a = c.deg * M_PI / 180;
        for (int k = 0; k < c.n; k++) {
            const tDMLongStep &l = m.Long[k];
            const tDMLatStep &t = m.Lat[k];
            EXPECT_EQ(l.StepNo, k - c.n);
            EXPECT_EQ(t.StepNo, k - c.n);
            EXPECT_EQ(l.ExtInpMode, 2);
            EXPECT_EQ(t.ExtInpMode, 2);
            const bool speedStep = c.kmh >= 10 && k == 0;
            if (speedStep) {
                // To the start speed, ending there, within v / 0.1 m/s^2.
                EXPECT_EQ(l.Kind, DMLong_VelControl);
                EXPECT_NEAR(l.VelCtrl.vTrgt, v, 1e-9);
                EXPECT_EQ(l.VelCtrl.End, 1);
                EXPECT_NEAR(l.VelCtrl.tol, 0.18 / 3.6, 1e-12);
                EXPECT_NEAR(l.TimeLimit, v / 0.1, 1e-9);
                EXPECT_EQ(l.VelCtrl.LimitHigh, 0.8);
                EXPECT_EQ(l.VelCtrl.LimitLow, -0.2);
                EXPECT_EQ(t.Kind, DMLat_Driver);
                EXPECT_EQ(t.Driver.Offset, 0);
            } else {
                // To the start angle at 50 deg/s, the speed held or the pedals released.
                EXPECT_EQ(t.Kind, DMLat_Step);
                EXPECT_NEAR(t.Step.A, c.deg * Deg, 1e-9);
                EXPECT_NEAR(t.TimeLimit, std::fabs(a) / (50 * Deg), 1e-9);
                EXPECT_NEAR(t.Step.t1 - t.Step.t0, std::fabs(a) / (50 * Deg), 1e-6); // "%g"
                EXPECT_NEAR(l.TimeLimit, t.TimeLimit, 1e-15);
                if (c.kmh >= 10) {
                    EXPECT_EQ(l.Kind, DMLong_VelControl);
                    EXPECT_EQ(l.VelCtrl.End, 0);
                    EXPECT_NEAR(l.VelCtrl.vTrgt, v, 1e-9);
                } else {
                    EXPECT_EQ(l.Kind, DMLong_Manual);
                    EXPECT_EQ(l.Manual[4].Trgt, 1.0); // clutch open
                }
            }
        }
        // The file's own step follows, set to replay.
        EXPECT_EQ(m.Long[c.n].StepNo, 0);
        EXPECT_EQ(m.Long[c.n].ExtInpMode, 3);
        EXPECT_EQ(m.Lat[c.n].ExtInpMode, 3);
        DrivMan_Delete();
    }
}

// From the start at 50 km/h the steering step turns the wheel to 5 degrees in 0.1 s; then the
// file's step replays the file, the time running from the end of the starting steps.
TEST_F(DrivManExtInpTest, SteeringStepLeadsIntoTheReplay)
{
    const double a = 5 * M_PI / 180;
    char text[256];
    snprintf(text, sizeof text, "#Time StWhlAngle Gas\n0 %.17g 0.1\n2 %.17g 0.3\n", a, -a);
    ASSERT_EQ(loadFile(text, "StWhlAngle Gas"), 0);
    plainManeuver();
    ASSERT_EQ(start(), 0) << problems();
    ASSERT_EQ(drivMan.Man[0].StepOffset, 1);
    begin();
    double tReplay = -1;
    for (int i = 0; i < 2000; i++) {
        fullCycle();
        const double t = SimCore.Time - Dt;
        if (drivMan.Lat.Step == 0) {
            EXPECT_LE(std::fabs(DrivMan.Steer.Ang), a + 1e-9) << t;
        } else if (tReplay < 0) {
            tReplay = t;
            EXPECT_NEAR(t, 0.1, 3 * Dt);
            EXPECT_EQ(DrivMan.InputMode, 2);
            // The replay's time starts with the last cycle the starting steps prepared it in.
            EXPECT_NEAR(extInp_File().RefStart, t, 1.5 * Dt);
        }
        if (tReplay >= 0 && t > tReplay + 0.01) {
            const double x = t - extInp_File().RefStart;
            EXPECT_NEAR(DrivMan.Steer.Ang, a - a * x, 1e-6) << t;
            EXPECT_NEAR(DrivMan.Gas, 0.1 + 0.1 * x, 1e-6) << t;
        }
        move();
    }
    EXPECT_GT(tReplay, 0);
}

// When every maneuver waits for its start condition, the starting steps run in a starting
// maneuver (number -1) ahead of the default maneuver: the wheel to the file's 5 degrees in
// 0.1 s, then the default maneuver (-11) while the file's maneuver waits; the replay waits for
// it too (prepared, not replaying: the file's time starts with the maneuver).
TEST_F(DrivManExtInpTest, StartingManeuverWhenEveryManeuverWaits)
{
    const double a = 5 * M_PI / 180;
    char text[256];
    snprintf(text, sizeof text, "#Time StWhlAngle\n0 %.17g\n4 %.17g\n", a, a);
    ASSERT_EQ(loadFile(text, "StWhlAngle"), 0);
    plainManeuver();
    vehicleQuants();
    keys({{"DrivMan.Man.0.StartCond", "Vhcl.Distance > 1e9"}});
    ASSERT_EQ(start(), 0) << problems();
    ASSERT_EQ(drivMan.nMan, 3);
    const tDMManeuver &sm = drivMan.Man[1];
    EXPECT_EQ(sm.Number, -1);
    EXPECT_EQ(drivMan.Man[2].Number, DrivMan_IdxNone);
    ASSERT_EQ(sm.nLong, 1);
    ASSERT_EQ(sm.nLat, 1);
    EXPECT_EQ(sm.Lat[0].Kind, DMLat_Step);
    EXPECT_EQ(drivMan.Man[0].Long[0].ExtInpMode, 3);
    begin();
    double tDefault = -1;
    for (int i = 0; i < 1000; i++) {
        fullCycle();
        const double t = SimCore.Time - Dt;
        if (t < 0.095) {
            EXPECT_EQ(DrivMan.Long.ManIdx, -1) << t;
            EXPECT_EQ(DrivMan.Lat.StepIdx, -1) << t;
            EXPECT_NEAR(DrivMan.Steer.Ang, a * std::min(t / 0.1, 1.0), 2e-3) << t;
        }
        if (tDefault < 0 && DrivMan.Lat.ManIdx == DrivMan_IdxNone) tDefault = t;
        if (tDefault >= 0) {
            EXPECT_EQ(DrivMan.Lat.ManIdx, DrivMan_IdxNone) << t;
        }
        move();
    }
    EXPECT_NEAR(tDefault, 0.1, 3 * Dt) << problems();
    EXPECT_EQ(DrivMan.InputMode, 1);
    EXPECT_EQ(ExtInp_IF.Slot[ExtInpSlot_StWhlAngle].Active, 0);
    EXPECT_NEAR(extInp_File().RefStart, SimCore.Time - Dt, 1e-9);
}

// The replay overrides the steps' demands: wheel angle with its rate and acceleration by finite
// differences, gas, brake and, with a manual gearbox, clutch and gear (by the file's numbers cut
// toward zero); outside Simulate nothing is replayed.
TEST_F(DrivManExtInpTest, ReplayedInputsOverrideTheSteps)
{
    ASSERT_EQ(loadFile("#Time StWhlAngle Gas Brake Clutch GearNo\n"
                       "0 0 0 0 1 1\n1 0.5 0.4 0 0 2.9\n2 0.5 0 0.6 0 2.9\n",
                       "StWhlAngle Gas Brake Clutch GearNo"),
              0);
    plainManeuver();
    ASSERT_EQ(start(), 0) << problems();
    ASSERT_EQ(drivMan.Man[0].StepOffset, 0);
    begin();
    struct tPoint {
        double t, angle, rate, gas, brake, clutch;
        int gear;
    } points[] = {
        {0.5, 0.25, 0.5, 0.2, 0, 0.5, 1}, {1.5, 0.5, 0, 0.2, 0.3, 0, 2}, {3, 0.5, 0, 0, 0.6, 0, 2}};
    size_t k = 0;
    for (int i = 0; i < 3100 && k < std::size(points); i++) {
        fullCycle();
        const double x = SimCore.Time - Dt - 0.001; // the replay starts at 1 ms
        if (std::fabs(x - points[k].t) < 1e-7) {
            const tPoint &p = points[k++];
            SCOPED_TRACE(p.t);
            EXPECT_EQ(DrivMan.SteerBy, 1u);
            EXPECT_NEAR(DrivMan.Steer.Ang, p.angle, 1e-9);
            EXPECT_NEAR(DrivMan.Steer.AngVel, p.rate, 1e-6);
            EXPECT_NEAR(DrivMan.Steer.AngAcc, 0, 1e-3);
            EXPECT_NEAR(DrivMan.Gas, p.gas, 1e-9);
            EXPECT_NEAR(DrivMan.Brake, p.brake, 1e-9);
            EXPECT_NEAR(DrivMan.Clutch, p.clutch, 1e-9);
            EXPECT_EQ(DrivMan.GearNo, p.gear);
        }
    }
    EXPECT_EQ(k, std::size(points));
    // Outside Simulate the slots and the demands stay.
    const double gas = DrivMan.Gas;
    SimCore.State = SCState_StartSim;
    DrivMan_Calc_ExtInp();
    EXPECT_EQ(DrivMan.Gas, gas);
}

// Without a brake channel the pedal follows from the replayed master-cylinder pressure through
// the hydraulic brake's pedal map inverted: 0 .. 1 -> 0 .. 100 bar, so 25 bar is 0.25.
TEST_F(DrivManExtInpTest, BrakePedalFromTheReplayedPressure)
{
    keys({{"DrivMan.OW.Brake.Name", "func(BrakePressure)"}});
    ASSERT_EQ(loadFile("#Time pMC\n0 0\n1 50\n", "Brake pMC"), 0);
    const float ped[2] = {0, 1}, p[2] = {0, 100};
    tLinMap *map = LMInit(ped, p, 2, 1);
    ASSERT_NE(map, nullptr);
    Brake_HydSys_Ped2pMC = map; // as the hydraulic brake sets it after the load
    plainManeuver();
    ASSERT_EQ(start(), 0) << problems();
    begin();
    for (int i = 0; i <= 501; i++) fullCycle();
    EXPECT_NEAR(DrivMan.Brake, 0.25, 1e-9); // 0.5 s into the file
    Brake_HydSys_Ped2pMC = nullptr;
    LMDelete(map);
}

// VelExtInput: the file's speed and its slope as the targets at the step's file time; a second
// VelExtInput step goes on with the file's time where the first left it, unless it restarts
// it; the step ends at the file's end. A file replayed against the distance is refused.
TEST_F(DrivManExtInpTest, VelExtInputTargetsFollowTheFile)
{
    const char file[] = "#Time Velocity Velocity_LimitHi\n0 10 12\n2 14 16\n4 14 16\n";
    for (const char *second : {"VelExtInput", "VelExtInput 1"}) {
        SCOPED_TRACE(second);
        const bool restart = second[11] != '\0';
        resetTestRun();
        keys({{"DrivMan.OW.StartVelocity", "0"}}); // no starting steps
        ASSERT_EQ(loadFile(file, "Velocity Velocity_LimitHi"), 0);
        keys({{"DrivMan.Man.Start.OperatorActive", "0"},
              {"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.CombinedSteps", "0"},
              {"DrivMan.Man.0.nLongSteps", "2"},
              {"DrivMan.Man.0.nLatSteps", "1"},
              {"DrivMan.Man.0.LongStep.0.Dyn", "VelExtInput"},
              {"DrivMan.Man.0.LongStep.0.TimeLimit", "1"},
              {"DrivMan.Man.0.LongStep.1.Dyn", second},
              {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"}});
        ASSERT_EQ(start(), 0) << problems();
        const tDMManeuver &m = drivMan.Man[0];
        ASSERT_EQ(m.Long[0].Kind, DMLong_VelExtInput);
        EXPECT_EQ(m.Long[0].ExtInpMode, 3);
        begin();
        const double t0 = SimCore.Time;
        auto file13 = [](double t) { return t < 2 ? 10 + 2 * t : 14.0; };
        int checked = 0;
        double end = -1;
        for (int i = 0; i < 6000 && end < 0; i++) {
            fullCycle();
            const int k = drivMan.Long.Step;
            // Going on, the file's time takes over the first step's last time (0.999 s).
            const double T = m.Long[k].Time, x = k == 0 || restart ? T : T + m.Long[0].Time;
            if (std::fabs(T - 0.5) < 1e-7 || std::fabs(T - 1.5) < 1e-7) {
                SCOPED_TRACE(k * 10 + T);
                EXPECT_NEAR(drivMan.vTrgt, file13(x), 1e-9);
                EXPECT_NEAR(drivMan.axTrgt, x < 2 ? 2 : 0, 1e-9);
                EXPECT_NEAR(drivMan.vTrgtHi, file13(x) + 2, 1e-9);
                EXPECT_EQ(drivMan.vTrgtLo, -1); // no channel
                checked++;
            }
            if (m.LongStatus == DMStat_ListEnded) end = SimCore.Time - Dt - t0;
        }
        EXPECT_EQ(checked, 3);
        // The file ends 4.001 s into its time: 1 s of step 0, then 3.001 s or 4.001 s.
        EXPECT_NEAR(end, restart ? 5.001 : 4.001, 3 * Dt);
        if (!restart) {
            EXPECT_NEAR(m.Long[0].Time, 1, 1.5 * Dt);
        }
        DrivMan_Delete();
    }
    // Without a speed channel the step is refused.
    resetTestRun();
    ASSERT_EQ(loadFile(file, "Velocity_LimitHi"), 0);
    EXPECT_EQ(velExtInputRead(), -1);
    EXPECT_EQ(count("E1: Man 0: For using the pedal position or steering wheel as direct inputs "
                    "from 'Input from File', please select 'Manual' or 'QORDriver' as maneuver "
                    "step instead of velocity profile"),
              1);
}

// The stops of a file replayed along a straight route (route s = distance): a stretch at or
// below "DrivMan.IFFStop.vStand" (2 km/h) is one stop where the vehicle stood (with
// Search2Zero, where it came slowest; a repeated distance counts 1 um on), its front ahead by
// the front axle and overhang (1.2 + 0.9 m), for as long as it stood; a stretch open at the
// end lasts up to the last sample. The route's markers give way unless the file's settings
// consider road signs.
TEST_F(DrivManExtInpTest, StandstillsBecomeVirtualStopSigns)
{
    tTestRoad r;
    const int route = r.route(r.straight(0, 0, 0, 0, 300, {3.5}, {3.5}), 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    Env.Road = r.road;
    Env.StartRouteObjId = route;
    Env.StartRouteLength = 300;
    Env.StartPos_s = 0;
    Vehicle.Cfg.lFront = 1.2;
    Vehicle.Cfg.OverhangFront = 0.9;
    const double routeStart = drivMan.RouteStart, routeEnd = drivMan.RouteEnd;
    drivMan.RouteStart = 0;
    drivMan.RouteEnd = 300;
    const char file[] = "#Distance Velocity Time\n"
                        "0 10 0\n50 5 5\n60 0.5 7\n60.5 0.2 9\n60.5 0 12\n61 3 15\n"
                        "100 10 20\n150 0 30\n151 0.1 40\n";
    struct tCase {
        const char *toZero, *consider;
        double s1;
        int ignore;
    } cases[] = {{"1", "0", 60.5 + 1e-6 + 2.1, 1},
                 {"0", "0", 60 + 2.1, 1},
                 {"1", "1", 60.5 + 1e-6 + 2.1, 0}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::string(c.toZero) + c.consider);
        resetTestRun();
        keys({{"DrivMan.OW.RefCh", "Distance"},
              {"DrivMan.OW.ConsiderRoadSigns", c.consider},
              {"DrivMan.IFFStop.Search2Zero", c.toZero}});
        ASSERT_EQ(loadFile(file, "Velocity Time"), 0) << problems();
        ASSERT_EQ(dm_ExtInp_VirtStopSigns_New(TR), 0);
        ASSERT_EQ(drivMan.VirtStop.size(), 2u);
        EXPECT_NEAR(drivMan.VirtStop[0].s, c.s1, 1e-4);
        EXPECT_NEAR(drivMan.VirtStop[0].Duration, 15 - 7, 1e-9);
        EXPECT_NEAR(drivMan.VirtStop[1].s, 150 + 2.1, 1e-4);
        EXPECT_NEAR(drivMan.VirtStop[1].Duration, 40.001 - 30, 1e-9);
        EXPECT_EQ(drivMan.VirtStop[0].Kind, 0);
        EXPECT_EQ(drivMan.IgnoreRouteMarkers, c.ignore);
    }
    // Against the distance there is no speed profile to follow in time.
    EXPECT_EQ(velExtInputRead(), -1);
    EXPECT_EQ(count("E1: Man 0: Velocity profile only supported with time as reference channel"),
              1);
    // Without a speed channel there are no stops.
    resetTestRun();
    keys({{"DrivMan.OW.RefCh", "Distance"}});
    ASSERT_EQ(loadFile(file, "Time"), 0);
    ASSERT_EQ(dm_ExtInp_VirtStopSigns_New(TR), 0);
    EXPECT_TRUE(drivMan.VirtStop.empty());
    EXPECT_EQ(drivMan.IgnoreRouteMarkers, 0);
    drivMan.RouteStart = routeStart;
    drivMan.RouteEnd = routeEnd;
}

} // namespace

namespace {

// The step commands of the replay: "ExtInp file enable" replays the file, "ExtInp file restart"
// replays it from its start again from the time the step starts, "ExtInp file disable" ends the
// replay. A gas channel rising by 0.1 per second shows the file's time: 1 s into the first
// step the gas is 0.1, 0.5 s after the restart 0.05, and once disabled the slot is off and the
// pedal stays where the replay left it (the Manual step asks for none of its own).
TEST_F(DrivManExtInpTest, StepCommandsEnableRestartAndDisableTheReplay)
{
    ASSERT_EQ(loadFile("#Time Gas\n0 0\n10 1\n", "Gas"), 0);
    keys({{"DrivMan.Man.Start.OperatorActive", "0"},
          {"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.nLongSteps", "3"},
          {"DrivMan.Man.0.nLatSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "2"},
          {"DrivMan.Man.0.LongStep.0.Cmds", "ExtInp file enable"},
          {"DrivMan.Man.0.LongStep.1.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.1.TimeLimit", "2"},
          {"DrivMan.Man.0.LongStep.1.Cmds", "ExtInp file restart"},
          {"DrivMan.Man.0.LongStep.2.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.2.Cmds", "ExtInp file disable"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"}});
    ASSERT_EQ(start(), 0) << problems();
    begin();
    const tExtInpSlot &gas = ExtInp_IF.Slot[ExtInpSlot_Gas];
    double restartAt = -1, t1 = -1, g1 = -1, g2 = -1, tDisabled = -1, gDisabled = -1;
    for (int i = 0; i < 5000; i++) {
        const int step = DrivMan.Long.StepIdx;
        fullCycle();
        const double t = SimCore.Time - Dt; // the time of the cycle just run
        if (DrivMan.Long.StepIdx == 1 && step == 0) restartAt = DrivMan.Long.StepStartTime;
        if (DrivMan.Long.StepIdx == 2 && tDisabled < 0) tDisabled = t, gDisabled = DrivMan.Gas;
        if (std::fabs(t - 1.0) < Dt / 2) t1 = t, g1 = gas.Value;
        if (restartAt > 0 && std::fabs(t - (restartAt + 0.5)) < Dt / 2) g2 = gas.Value;
    }
    ASSERT_GT(restartAt, 1.9) << problems();
    ASSERT_GT(tDisabled, restartAt) << problems();
    EXPECT_NEAR(g1, (t1 - 0.001) / 10, 1e-9) << "replayed from the load's start (1 ms)";
    EXPECT_NEAR(g2, 0.05, 1e-9) << "replayed from the restart";
    EXPECT_EQ(gas.Active, 0);
    EXPECT_GT(gDisabled, 0.15);
    EXPECT_EQ(DrivMan.Gas, gDisabled) << "no longer the file's";
}

} // namespace
