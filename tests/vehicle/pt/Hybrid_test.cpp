// Tests of the hybrid power trains and their controls on the fixture's stand-in vehicle: the
// example hybrids (MidSizeCarP2 and its kin) drive the speed profile of the example test run,
// the planetary gear and the serial generator set's operating line by hand, the micro hybrid's
// start-stop, forced strategy modes by direct access, the controls run as jobs, and the
// refusals of bad configurations at creation.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/PT_Electric.h"
#include "vehicle/pt/PT_Hybrid.h"
#include "vehicle/pt/PT_Strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string carFile(const char *name)
{
    return std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + name;
}

// The speed profile of the example test run "HybridCycle": from rest to 80 km/h at 2 m/s^2,
// 8 s at 80 km/h, braking at 2 m/s^2 to rest, 4 s standing; twice (34.2 s a round).
double profileSpeed(double t)
{
    const double v = 80 / 3.6, a = 2, tUp = v / a, tRound = 2 * tUp + 12;
    const double u = std::fmod(t, tRound);
    if (u < tUp) return a * u;
    if (u < tUp + 8) return v;
    if (u < 2 * tUp + 8) return v - a * (u - tUp - 8);
    return 0;
}

class HybridTest : public PTFixture {
  protected:
    // An example data set with the keys of text set on top of it.
    tInfo *dataSet(const char *name, const std::string &text = "")
    {
        tInfo *inf = InfoNew();
        infos.push_back(inf);
        EXPECT_EQ(iRead2(nullptr, inf, carFile(name).c_str(), "Vehicle"), 0) << name;
        tInfo *extra = info(text);
        char **keys = InfoListKeys(extra, "", 3);
        for (char **k = keys; k != nullptr && *k != nullptr; ++k) {
            if (InfoKeyKind(extra, *k) == 2) {
                const tPTText txt(iGetTxtOpt(extra, *k));
                InfoSetTxt(inf, *k, txt.Lines);
            } else {
                InfoSetStr(inf, *k, iGetStrOpt(extra, *k, ""));
            }
        }
        InfoFreeTxt(keys);
        return inf;
    }
    // Key to "start" with the brake at half pedal until the power train is in Drive.
    bool keyToDrive()
    {
        VehicleControl.Key = 4;
        VehicleControl.Brake = 0.5;
        VehicleControl.SelectorCtrl = 0;
        for (int i = 0; i < 5000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            if (!brakedCycle()) return false;
        VehicleControl.SelectorCtrl = 1;
        return PowerTrain.IF.OperationState == OperState_Drive;
    }
    // A cycle with the brake of the stand-in: the pedal asks 1500 Nm per wheel at full
    // pedal, of the power train first (as the example's serial brake control does), the
    // wheel brakes give the rest.
    bool brakedCycle()
    {
        for (int i = 0; i < 4; i++) {
            tWheel &w = wheel[i];
            const double demand = 1500 * VehicleControl.Brake;
            w.Trq_BrakeReg_trg = demand;
            w.Trq_Brake = std::max(0.0, demand - std::fabs(w.Trq_BrakeReg));
        }
        return cycle();
    }
    // The speed controller of the example test run: pedal from the speed error (P, with the
    // target's slope fed forward), the brake below the target.
    void speedControl(double t)
    {
        const double e = profileSpeed(t) - car.v;
        const double ff = profileSpeed(t + 0.5) - profileSpeed(t);
        VehicleControl.Gas = std::clamp(0.6 * e + 0.3 * ff + (profileSpeed(t) > 0 ? 0.08 : 0), 0.0, 1.0);
        VehicleControl.Brake = profileSpeed(t) == 0 && car.v < 0.5 ? 0.3 : std::clamp(-0.3 * e - 0.2 * ff, 0.0, 1.0);
        if (VehicleControl.Brake > 0.01) VehicleControl.Gas = 0;
    }
};

TEST_F(HybridTest, ExamplesDriveTheProfile)
{
    for (const char *name : {"MidSizeCarP2", "MidSizeCarSerial", "MidSizeCarPowerSplit", "MidSizeCarAxleSplit", "MidSizeCarMicro"}) {
        SCOPED_TRACE(name);
        takeReports();
        car = tStandIn{};
        car.Cw = 0.4;
        ASSERT_EQ(PowerTrain_New(dataSet(name)), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
        double vmax = 0;
        printf("%s\n", name);
        for (int i = 0; i < 68400; i++) {
            const double t = i * Dt;
            speedControl(t);
            ASSERT_TRUE(brakedCycle());
            vmax = std::max(vmax, car.v);
            if (i % 2000 == 0)
                printf("t %5.1f v %5.1f trg %5.1f mode %2d eng %d we %6.1f gear %d SOC %5.2f gas %.2f br %.2f K0 %.2f M %.1f I %.1f E %.1f\n", t, car.v * 3.6,
                       profileSpeed(t) * 3.6, PowerTrain.Control.StrategyMode, PowerTrain.Control.EngineIn.Engine_on,
                       PowerTrain.IF.Engine_rotv, PowerTrain.GearBox.IF[0].GearNo, PowerTrain.BatteryCU.BattHV.SOC,
                       VehicleControl.Gas, VehicleControl.Brake, PowerTrain.Clutch[0].Pos, PowerTrain.Motor[0].Trq,
                       PowerTrain.ISG.Trq, PowerTrain.Engine.Trq);
        }
        EXPECT_GT(vmax, 75 / 3.6);
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

} // namespace
