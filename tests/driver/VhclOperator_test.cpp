// Tests of the vehicle operator: against the power train's operation state machine "Generic"
// (with a control that carries out every request), its key takes the power train up to the
// target state and down again and holds it there; with the start-button operation it holds the
// button until the target is reached. The driver presses clutch and brake in neutral, the
// start condition of a manual gear box.
#include "driver/VhclOperator.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/PowerTrain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef void *tOSMNew(tInfo *, tPTControlOSMCfgIF *, const char *);
typedef int tOSMCalc(void *, tPTControlOSMIF *, double);
typedef void tOSMDelete(void *);

class VhclOperatorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = {SimCore.State, DrivMan, Vehicle.OperationState, Vehicle.Cfg.StartEngineWithSST};
        SimCore.State = SCState_Simulate;
        DDictInit();
        Model_Init();
        ASSERT_EQ(PowerTrain_Register(), 0);
        osm = Model_Lookup(ModelClass_PTControlOSM, "Generic");
        ASSERT_NE(osm, nullptr);
        inf = InfoNew();
    }
    void TearDown() override
    {
        if (handle != nullptr) Model_OpAs<tOSMDelete>(osm->Delete)(handle);
        InfoDelete(inf);
        Model_Cleanup();
        DDictUninit();
        SimCore.State = saved.state;
        DrivMan = saved.drivMan;
        Vehicle.OperationState = saved.opState;
        Vehicle.Cfg.StartEngineWithSST = saved.sst;
    }

    // The state machine for the key (sst 0) or the start button (sst 1), starting absent.
    void make(int sst)
    {
        cfg = tPTControlOSMCfgIF{};
        cfg.GBKind = GBKind_Manual;
        cfg.StartEngineWithSST = sst;
        for (int f = 1; f < OSMFunc_n; f++) cfg.Func_used[f] = 1;
        handle = Model_OpAs<tOSMNew>(osm->New)(inf, &cfg, "PowerTrain.ControlOSM.Kind");
        ASSERT_NE(handle, nullptr);
        f = tPTControlOSMIF{};
        f.CfgIF = &cfg;
        Vehicle.Cfg.StartEngineWithSST = sst;
        DrivMan.OperatorActive = 1;
    }
    // Up to seconds of 1 ms cycles towards target: the operator, then the state machine; the
    // time it took to reach the target (-1: not reached).
    double runTo(int target, double seconds)
    {
        DrivMan.OperationState_trg = static_cast<unsigned>(target);
        double reached = -1;
        for (int k = 0; k < static_cast<int>(seconds * 1000); k++) {
            Vehicle.OperationState = f.OperationState;
            VhclOperator_Calc(0.001);
            f.Key = static_cast<int>(DrivMan.Key);
            f.SST = DrivMan.SST;
            f.Clutch = 1;
            f.Brake = 0.5;
            f.GearNoTrg = 0;
            Model_OpAs<tOSMCalc>(osm->Calc)(handle, &f, 0.001);
            f.FuncReturn = f.OSMFunc == OSMFunc_None ? 0 : 1;
            if (reached < 0 && f.OperationState == target) reached = (k + 1) * 0.001;
        }
        return f.OperationState == target ? reached : -1;
    }

    const tModelClassDesc *osm = nullptr;
    void *handle = nullptr;
    tInfo *inf = nullptr;
    tPTControlOSMCfgIF cfg{};
    tPTControlOSMIF f{};

  private:
    struct {
        int state;
        tDrivMan drivMan;
        int opState, sst;
    } saved{};
};

// The key to the next state up (4: start), back to on once in Drive, and down through
// accessory when a powered state is wanted; states outside 0 .. 4 leave the key alone.
TEST_F(VhclOperatorTest, KeyStepsTowardsTheTarget)
{
    const struct {
        int cur, trg, key;
    } cases[] = {{0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 4}, {4, 4, 3}, {3, 3, 3},
                 {4, 1, 1}, {4, 3, 2}, {4, 2, 2}, {2, 0, 0}, {5, 4, -1}, {1, 7, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(VhclOperator_Key(c.cur, c.trg), c.key) << c.cur << " to " << c.trg;
}

// From absent the key takes the power train to each target within the dwell times (0.3 s per
// key step), holds it there, and from Drive back down to power on and to off.
TEST_F(VhclOperatorTest, KeyReachesAndHoldsEachTargetState)
{
    make(0);
    const struct {
        int target;
        double within;
    } steps[] = {{OperState_PowerOff, 0.05}, {OperState_PowerAcc, 0.35}, {OperState_PowerOn, 0.35},
                 {OperState_Drive, 0.05},    {OperState_PowerOn, 0.7},   {OperState_PowerOff, 0.35}};
    for (const auto &s : steps) {
        SCOPED_TRACE("to " + std::to_string(s.target));
        const double t = runTo(s.target, 2.0);
        EXPECT_GE(t, 0) << "reached and held for the rest of the 2 s";
        EXPECT_LE(t, s.within);
    }
}

// With the start button the operator holds it (the key at 1) until the target: off to Drive
// in the 0.8 s the button takes with brake and clutch pressed; down to absent the button held
// for the 3 s that switch a standing car off, then the key out.
TEST_F(VhclOperatorTest, StartButtonIsHeldUntilTheTarget)
{
    make(1);
    EXPECT_GE(runTo(OperState_PowerOff, 0.1), 0);
    const double t = runTo(OperState_Drive, 2.0);
    EXPECT_NEAR(t, 0.8, 0.02);
    EXPECT_EQ(DrivMan.SST, 0) << "released in Drive";
    EXPECT_EQ(DrivMan.Key, 1u);
    EXPECT_NEAR(runTo(OperState_Absent, 4.0), 3.0, 0.02);
    EXPECT_EQ(DrivMan.Key, 0u);
    EXPECT_EQ(DrivMan.SST, 0);
}

} // namespace
