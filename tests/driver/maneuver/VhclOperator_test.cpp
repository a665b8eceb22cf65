// Tests of the vehicle operator and its built-in kind "QOROperator": driven against the power
// train's own operation state machine "Generic" (with a control that carries out every request
// at once), it takes the car from absent to drive one state at a time with the key, or with
// the starter switch, waiting half a second after each state change; it drives down from drive
// without braking when fast and by steering straight and braking to a stand when slow; a few
// single cases of its table; and the operator switched off or asked for a user state.
#include "driver/maneuver/VhclOperator.h"

#include "core/num/Vec3.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/pt/frame/PT_Records.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

typedef void *tOSMNew(tInfo *, tPTControlOSMCfgIF *, const char *);
typedef int tOSMCalc(void *, tPTControlOSMIF *, double);
typedef void tOSMDelete(void *);

constexpr double Kmh = 1 / 3.6;

// What the operator wrote, whenever key, starter switch or the reported state changed.
struct Event {
    double t;
    int state, key, sst;
    double clutch, brake, brakePark;
    int gear;
};

class VhclOperatorTest : public DrivManFixture {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        ASSERT_EQ(PowerTrain_Register(), 0);
        osm = Model_Lookup(ModelClass_PTControlOSM, "Generic");
        ASSERT_NE(osm, nullptr);
        osmInf = InfoNew();
        SimCore.State = SCState_Simulate;
    }
    void TearDown() override
    {
        if (osmHandle != nullptr) Model_OpAs<tOSMDelete>(osm->Delete)(osmHandle);
        InfoDelete(osmInf);
        VhclOperator_Delete();
        DrivManFixture::TearDown();
    }

    // The operator of the test run and the power train's state machine, for a manual gear box
    // (or an automatic one), the engine started by key or by starter switch; the vehicle in
    // state `from`.
    void make(int sst, int from, int gbKind = GBKind_Manual)
    {
        Vehicle.Cfg.GearBoxKind = gbKind;
        Vehicle.Cfg.StartEngineWithSST = sst;
        Vehicle.OperationState = from;
        ASSERT_EQ(VhclOperator_New(TR), 0) << problems();
        cfg = tPTControlOSMCfgIF{};
        cfg.GBKind = gbKind;
        cfg.StartEngineWithSST = sst;
        for (int f = 1; f < OSMFunc_n; f++) cfg.Func_used[f] = 1;
        osmHandle = Model_OpAs<tOSMNew>(osm->New)(osmInf, &cfg, "PowerTrain.ControlOSM.Kind");
        ASSERT_NE(osmHandle, nullptr);
        f = tPTControlOSMIF{};
        f.CfgIF = &cfg;
        f.OperationState = from;
        DrivMan.OperatorActive = 1;
    }
    // Up to `seconds` of cycles towards target: the operator, then the state machine on its
    // key, starter switch and pedals; the speed falls by 8 m/s^2 per unit brake. Records every
    // change of key, starter switch or reported state.
    void runTo(int target, double seconds)
    {
        DrivMan.OperationState_trg = static_cast<unsigned>(target);
        for (int k = 0; k < static_cast<int>(std::lround(seconds / Dt)); k++) {
            Vehicle.OperationState = f.OperationState;
            VhclOperator_Calc(Dt);
            const tDrivMan &d = DrivMan;
            f.Key = static_cast<int>(d.Key);
            f.SST = d.SST;
            f.Clutch = d.Clutch;
            f.Brake = d.Brake;
            f.GearNoTrg = d.GearNo;
            f.SelectorCtrl = d.SelectorCtrl;
            f.Velocity = Vehicle.v;
            Model_OpAs<tOSMCalc>(osm->Calc)(osmHandle, &f, Dt);
            f.FuncReturn = f.OSMFunc == OSMFunc_None ? 0 : 1;
            Vehicle.v = std::fmax(Vehicle.v - 8 * d.Brake * Dt, 0.0);
            SimCore.Time += Dt;
            const Event e{SimCore.Time, f.OperationState, f.Key,     f.SST,
                          d.Clutch,     d.Brake,          d.BrakePark, d.GearNo};
            if (events.empty() || e.state != events.back().state || e.key != events.back().key ||
                e.sst != events.back().sst)
                events.push_back(e);
        }
    }
    // The recorded changes against the wanted ones: state, key, starter switch, and the time
    // since the change before (within tol; negative: not checked, the state machine's own
    // dwell).
    struct Want {
        int state, key, sst;
        double after;
    };
    void expectEvents(const std::vector<Want> &want, double tol) const
    {
        ASSERT_EQ(events.size(), want.size()) << trace();
        SCOPED_TRACE(trace());
        for (size_t i = 0; i < events.size(); i++) {
            EXPECT_EQ(events[i].state, want[i].state) << i;
            EXPECT_EQ(events[i].key, want[i].key) << i;
            EXPECT_EQ(events[i].sst, want[i].sst) << i;
            if (i > 0 && want[i].after >= 0) {
                EXPECT_NEAR(events[i].t - events[i - 1].t, want[i].after, tol) << i;
            }
        }
    }
    std::string trace() const
    {
        std::string s;
        for (const Event &e : events)
            s += std::to_string(e.t) + ": state " + std::to_string(e.state) + " key " +
                 std::to_string(e.key) + " sst " + std::to_string(e.sst) + "\n";
        return s;
    }

    const tModelClassDesc *osm = nullptr;
    void *osmHandle = nullptr;
    tInfo *osmInf = nullptr;
    tPTControlOSMCfgIF cfg{};
    tPTControlOSMIF f{};
    std::vector<Event> events;
};

// From absent with a key-started engine: the key to "off" at once (Force PowerOff) until the
// car reports power off; then each half second after a state change the key one notch on,
// to "acc", "on" and "starter" (with clutch and brake pressed); in drive the key back to "on",
// first gear in with the clutch still pressed, the park brake off, and the operator finished.
TEST_F(VhclOperatorTest, KeyTakesTheCarFromAbsentToDrive)
{
    make(0, OperState_Absent);
    runTo(OperState_Drive, 4);
    ASSERT_EQ(f.OperationState, OperState_Drive) << trace();
    expectEvents({{OperState_Absent, 1, 0, 0},
                  {OperState_PowerOff, 1, 0, -1},
                  {OperState_PowerOff, 2, 0, 0.5},
                  {OperState_PowerAcc, 2, 0, -1},
                  {OperState_PowerAcc, 3, 0, 0.5},
                  {OperState_PowerOn, 3, 0, -1},
                  {OperState_PowerOn, 4, 0, 0.5},
                  {OperState_Drive, 4, 0, -1},
                  {OperState_Drive, 3, 0, 0.001}},
                 1.5e-3);
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[6].clutch, 1);
    EXPECT_EQ(events[6].brake, 1) << "starting with clutch and brake pressed";
    EXPECT_EQ(events[0].brakePark, 1);
    EXPECT_EQ(DrivMan.GearNo, 1);
    EXPECT_EQ(DrivMan.Clutch, 1);
    EXPECT_EQ(DrivMan.BrakePark, 0);
    EXPECT_EQ(DrivMan.Brake, 0);
    EXPECT_EQ(DrivMan.SteerBy, 1u);
    EXPECT_EQ(VhclOperator_Finished(), 1);
}

// The same with the starter switch: from power off it presses the switch with the Starting
// block (the key stays at "off") and holds it until the car reports drive, after the state
// machine's 0.8 s; then the switch is released and the key goes to "on".
TEST_F(VhclOperatorTest, StarterSwitchTakesTheCarFromAbsentToDrive)
{
    make(1, OperState_Absent);
    runTo(OperState_Drive, 4);
    ASSERT_EQ(f.OperationState, OperState_Drive) << trace();
    expectEvents({{OperState_Absent, 1, 0, 0},
                  {OperState_PowerOff, 1, 0, -1},
                  {OperState_PowerOff, 1, 1, 0.5},
                  {OperState_Drive, 1, 1, -1},
                  {OperState_Drive, 3, 0, 0.001}},
                 3e-3);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_GE(events[3].t - events[2].t, 0.8) << "held for the state machine's 0.8 s";
    EXPECT_EQ(events[2].brake, 1);
    EXPECT_EQ(events[2].clutch, 1);
    EXPECT_EQ(VhclOperator_Finished(), 1);
}

// Power off while driving at 50 km/h: half a second of nothing, then the key to "off" with the
// Stand2Off block (brake 0.7, clutch pressed, neutral) and no braking to a stand before it.
TEST_F(VhclOperatorTest, PowerOffAtSpeedTurnsTheKeyWithoutBrakingToAStand)
{
    make(0, OperState_Drive);
    Vehicle.v = 50 * Kmh;
    runTo(OperState_Drive, 0.01);
    DrivMan.Gas = 0.3;
    DrivMan.GearNo = 4;
    DrivMan.Clutch = 0;
    events.clear();
    runTo(OperState_PowerOff, 0.499);
    EXPECT_EQ(DrivMan.Key, 3u);
    EXPECT_EQ(DrivMan.Brake, 0);
    EXPECT_EQ(DrivMan.Gas, 0.3);
    EXPECT_EQ(DrivMan.GearNo, 4);
    runTo(OperState_PowerOff, 0.002);
    EXPECT_EQ(DrivMan.Key, 1u);
    EXPECT_EQ(DrivMan.Brake, 0.7);
    EXPECT_EQ(DrivMan.Clutch, 1);
    EXPECT_EQ(DrivMan.GearNo, 0);
    EXPECT_EQ(DrivMan.Gas, 0);
    EXPECT_GT(Vehicle.v, 49 * Kmh) << "nothing braked before the key";
    runTo(OperState_PowerOff, 1);
    EXPECT_EQ(f.OperationState, OperState_PowerOff) << trace();
}

// Power off while rolling at 3 km/h with the wheel at 0.2 rad: after half a second gas off and
// neutral; the wheel turns back to 0 at 30 deg/s, then the brake ramps at 500 per second to
// 0.7; below 0.1 km/h the brake the maneuver had is given back and the key goes to "off".
TEST_F(VhclOperatorTest, PowerOffAtWalkingPaceSteersStraightAndBrakesToAStand)
{
    make(0, OperState_Drive);
    Vehicle.v = 3 * Kmh;
    runTo(OperState_Drive, 0.01);
    DrivMan.Gas = 0.2;
    DrivMan.Brake = 0;
    DrivMan.GearNo = 1;
    DrivMan.Clutch = 0;
    DrivMan.Steer.Ang = 0.2;
    Vehicle.v = 3 * Kmh; // the last cycles braked nothing, but to be sure
    runTo(OperState_PowerOff, 0.5);
    EXPECT_EQ(DrivMan.Gas, 0);
    EXPECT_EQ(DrivMan.GearNo, 0);
    EXPECT_EQ(DrivMan.Clutch, 1);
    const double grad = 30 * num::Deg2RadShort, turn = 0.2 / grad; // 0.382 s
    double steerDone = -1, brakeFull = -1, keyOff = -1;
    const double t0 = SimCore.Time;
    for (int k = 0; k < 2000 && keyOff < 0; k++) {
        const double before = DrivMan.Steer.Ang, brakeBefore = DrivMan.Brake;
        runTo(OperState_PowerOff, Dt);
        if (steerDone < 0) {
            if (DrivMan.Steer.Ang == 0) {
                steerDone = SimCore.Time - t0;
            } else {
                EXPECT_NEAR(before - DrivMan.Steer.Ang, grad * Dt, 1e-12);
                EXPECT_NEAR(DrivMan.Steer.AngVel, -grad, 1e-12);
                EXPECT_EQ(DrivMan.Brake, 0) << "no brake while steering";
            }
        } else if (DrivMan.Key == 3) {
            EXPECT_NEAR(DrivMan.Brake, std::fmin(0.7, brakeBefore + 500 * Dt), 1e-12);
            if (brakeFull < 0 && DrivMan.Brake == 0.7) brakeFull = SimCore.Time - t0;
        }
        if (DrivMan.Key == 1) keyOff = SimCore.Time - t0;
    }
    EXPECT_NEAR(steerDone, turn, 2e-3);
    EXPECT_NEAR(brakeFull, steerDone + 0.7 / 500, 2e-3);
    ASSERT_GT(keyOff, 0);
    // Braked from 3 km/h at 0.7 x 8 m/s^2: the stand 0.149 s after the brake is full, the
    // last cycle under 0.1 km/h.
    EXPECT_NEAR(keyOff, brakeFull + (3 - 0.1) * Kmh / 5.6, 3e-3);
    EXPECT_EQ(DrivMan.Brake, 0.7) << "the Stand2Off block once the key is off";
    runTo(OperState_PowerOff, 1);
    EXPECT_EQ(f.OperationState, OperState_PowerOff) << trace();
}

// To absent from accessories: the key goes to "on" first (Step PowerOn), then down over power
// on and power off to "out".
TEST_F(VhclOperatorTest, AbsentFromAccessoriesGoesOverPowerOn)
{
    make(0, OperState_PowerAcc);
    DrivMan.Key = 2;
    runTo(OperState_Absent, 4);
    EXPECT_EQ(f.OperationState, OperState_Absent) << trace();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].key, 3) << trace();
    std::vector<int> states;
    for (const Event &e : events)
        if (states.empty() || states.back() != e.state) states.push_back(e.state);
    EXPECT_EQ(states, (std::vector<int>{OperState_PowerAcc, OperState_PowerOn,
                                        OperState_PowerOff, OperState_Absent}))
        << trace();
    EXPECT_EQ(DrivMan.Key, 0u);
}

// Single cases: a block's -99999 leaves the maneuver's selector; a user state is no action
// and never finished; with the operator off DrivMan keeps the maneuver's values; in the last
// start cycle a run that begins in drive gets its start gear, clutch and steering angle.
TEST_F(VhclOperatorTest, UnsetValuesUserStatesAndTheOperatorOff)
{
    keys({{"DrivMan.VhclOperator.Driving.SelectorCtrl", "-99999"}});
    make(0, OperState_Drive, GBKind_AutoNoManual);
    DrivMan.SelectorCtrl = -1;
    DrivMan.OperationState_trg = OperState_Drive;
    VhclOperator_Calc(Dt);
    EXPECT_EQ(DrivMan.SelectorCtrl, -1);
    EXPECT_EQ(DrivMan.Key, 3u);
    EXPECT_EQ(VhclOperator_Finished(), 1);

    DrivMan.OperationState_trg = 6; // "user1"
    DrivMan.Key = 2;
    for (int k = 0; k < 1000; k++) VhclOperator_Calc(Dt);
    EXPECT_EQ(DrivMan.Key, 2u);
    EXPECT_EQ(VhclOperator_Finished(), 0);

    DrivMan.OperationState_trg = OperState_PowerOff;
    DrivMan.OperatorActive = 0;
    DrivMan.Gas = 0.4;
    DrivMan.SteerBy = 2;
    for (int k = 0; k < 1000; k++) VhclOperator_Calc(Dt);
    EXPECT_EQ(DrivMan.Key, 2u);
    EXPECT_EQ(DrivMan.Gas, 0.4);
    EXPECT_EQ(DrivMan.SteerBy, 2u) << "the operator did not run";

    DrivMan.OperatorActive = 1;
    DrivMan.OperationState_trg = OperState_Drive;
    DrivMan.Start.SelectorCtrl = 1;
    DrivMan.Start.SteerAng = 0.05;
    SimCore.State = SCState_StartLastCycle;
    VhclOperator_Calc(Dt);
    EXPECT_EQ(DrivMan.SelectorCtrl, 1);
    EXPECT_EQ(DrivMan.Steer.Ang, 0.05);
    EXPECT_EQ(DrivMan.SteerBy, 2u) << "the start cycle leaves SteerBy";
}

// The start ramp waits for the vehicle to reach the state the run starts in, but not for ever:
// a vehicle that stays in power off (its engine never starts) fails the start after 60 s of the
// ramp with one error naming it and the state; one that gets there at 59 s starts, as does a
// second start after a failed one, which waits anew. Until then the operator holds the ramp.
TEST_F(VhclOperatorTest, TheStartWaitsBoundedForTheVehiclesStartState)
{
    keys({{"Vehicle", "StalledCar"}});
    make(0, OperState_PowerOff);
    SimCore.State = SCState_StartSim;
    DrivMan.OperationState_trg = OperState_Drive;
    auto ramp = [&](double seconds, int reachAfter) {
        int held = 0;
        const int n = static_cast<int>(std::lround(seconds / Dt));
        for (int k = 0; k < n; k++) {
            if (k == reachAfter) Vehicle.OperationState = OperState_Drive;
            SimCore.RampUpFinal = 1;
            VhclOperator_Calc(Dt);
            held += SimCore.RampUpFinal == 0;
        }
        return held;
    };
    // 59.9 s short of it: no word yet, the ramp held in every cycle.
    EXPECT_EQ(ramp(59.9, -1), 59900);
    EXPECT_EQ(nProblems(), 0) << problems();
    // Past 60 s: the error, once, however long the ramp goes on.
    ramp(5, -1);
    EXPECT_EQ(
        count("E1: Vehicle 'StalledCar' did not reach its start state 'drive' within 60 s of the "
              "start (it is in 'poweroff')"),
        1)
        << problems();
    EXPECT_EQ(nProblems(), 1) << problems();

    // The next start (the core left StartSim in between) waits anew: reached at 59 s, no error,
    // and the ramp goes on once the vehicle is there.
    Lines.clear();
    SimCore.State = SCState_End;
    VhclOperator_Calc(Dt);
    SimCore.State = SCState_StartSim;
    Vehicle.OperationState = OperState_PowerOff;
    EXPECT_LT(ramp(70, 59000), 59100);
    EXPECT_EQ(nProblems(), 0) << problems();
    EXPECT_EQ(VhclOperator_Finished(), 1);
}

// A kind whose step fails (an FMU's failed step, say) hands nothing on: the controls stay as the
// maneuver left them and the operator is not finished; the maneuver layer's cycle fails as it
// does for a failed user driver kind, so the test run ends. Its next good step is taken again.
TEST_F(VhclOperatorTest, AFailedKindStepHandsNothingOnAndFailsTheCycle)
{
    static bool failing;
    failing = false;
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *, tVhclOperator_CfgIF *, const char *) -> void * {
        static int handle;
        return &handle;
    });
    d.Calc = Model_Op(+[](void *, tVhclOperator_IF *f, double) {
        f->Gas = 0.9, f->Key = 0, f->Steering.Ang = 1, f->OperatorFinished = 1;
        return failing ? -1 : 0;
    });
    d.Delete = Model_Op(+[](void *) {});
    ASSERT_EQ(Model_Register(ModelClass_VhclOperator, "Stumbling", &d), 0);
    keys({{"DrivMan.VhclOperator.Kind", "Stumbling"}});
    oneManeuver("Manual", "Step 0 0 0 abs");
    ASSERT_EQ(start(), 0) << problems();
    begin();
    tDrivMan &dm = DrivMan;
    auto operate = [&](bool fail) {
        failing = fail;
        SimCore.State = SCState_Simulate;
        dm.OperatorActive = 1;
        dm.OperationState_trg = OperState_Drive;
        Vehicle.OperationState = OperState_PowerOn; // not there yet: the operator works
        dm.Gas = 0.25, dm.Key = 3, dm.Steer.Ang = 0.125;
        return VhclOperator_Calc(Dt);
    };
    EXPECT_EQ(operate(true), -1);
    EXPECT_EQ(dm.Gas, 0.25);
    EXPECT_EQ(dm.Key, 3u);
    EXPECT_EQ(dm.Steer.Ang, 0.125);
    EXPECT_EQ(VhclOperator_Finished(), 0);
    EXPECT_EQ(operate(false), 0);
    EXPECT_EQ(dm.Gas, 0.9);
    EXPECT_EQ(dm.Key, 0u);
    EXPECT_EQ(VhclOperator_Finished(), 1);

    operate(false);
    EXPECT_EQ(cycle(), 0);
    operate(true);
    EXPECT_EQ(cycle(), -2) << "the cycle of the failed step fails";
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(VhclOperatorTest, StateWordsAndUnknownKind)
{
    const struct {
        const char *word;
        int state;
    } words[] = {{"absent", 0}, {"poweroff", 1}, {"poweracc", 2}, {"poweron", 3}, {"drive", 4},
                 {"user1", 6},  {"user12", 17},  {"keep", -1},    {"Drive", 0},   {"", 0}};
    for (const auto &w : words) EXPECT_EQ(VhclOperator_Str2State(w.word), w.state) << w.word;
    keys({{"DrivMan.VhclOperator.Kind", "Chauffeur 2"}});
    EXPECT_EQ(VhclOperator_New(TR), -1);
    EXPECT_EQ(count("E1: DrivMan.VhclOperator: Unknown kind 'Chauffeur', version 2, key "
                    "'DrivMan.VhclOperator.Kind', file ''"), 1)
        << problems();
}

} // namespace
