// Tests of the axle-split controls with a traction motor on the engine's axle ("AxleSplit_P2",
// "AxleSplit_P3") on the modular power train: the example topologies of an axle-split P2 and
// P3 hybrid drive the hybrid speed profile with their energy balance closed, in the strategy
// modes their thresholds give at chosen instants, and split the demand between their motors as
// the shares say; Assist and Boost stay numbers through a zero demand; bad configurations are
// refused.
#include "tests/vehicle/pt/HybridDrive_TestUtil.h"

#include "vehicle/pt/arch/PT_Strategy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const char *const P2Topology = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Topology/MidSizeCarAxleSplitP2";
const char *const P3Topology = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Topology/MidSizeCarAxleSplitP3";

std::string readFile(const char *path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Mean motor-to-wheel ratio of an axle (wheels a and a + 1), as the control takes it.
double axleRatio(const tPTCtrlMotorIn &m, int a)
{
    return 0.5 * (m.i_M2W[a] + m.i_M2W[a + 1]);
}

// Strategy mode, engine state and engine-side clutch at an instant into a round of the profile.
struct tModeRow {
    double t; // into the round [s]
    int mode;
    bool engineOn, engineSideOpen;
};

const double tUp = 80 / 3.6 / 2, tRound = 2 * tUp + 12;

// The modes at chosen instants, by the thresholds both kinds share: electric below the
// electric-drive speed (50 km/h less half its 5 km/h band) with the engine side open and the
// engine off; on the engine at 80 km/h with the engine side closed; regenerative braking with
// the engine off while the car slows from 80 km/h; at rest the engine stopped.
const tModeRow ModeRows[] = {{3.8, SMode_ElecDrive, false, true},
                             {15.0, SMode_EngDrive, true, false},
                             {22.0, SMode_RegBrake, false, true},
                             {33.5, SMode_StartStop, false, true}};

class AxleSplitP23Test : public HybridTest {
  protected:
    // The axle-split example car with the P2 topology (and the keys of text) laid over it.
    tInfo *p2Car(const std::string &text = "")
    {
        return overlayText(dataSet("MidSizeCarAxleSplit", readFile(P2Topology)), text);
    }
    // The same car with the P3 topology.
    tInfo *p3Car(const std::string &text = "")
    {
        return overlayText(dataSet("MidSizeCarAxleSplit", readFile(P3Topology)), text);
    }
    // A power train not yet built (the modular one's proxy registry filled afresh), the
    // stand-in at rest and the reports forgotten.
    void fresh()
    {
        takeReports();
        PowerTrain_Delete();
        PowerTrain_Init();
        car = tStandIn{};
    }
    bool reported(const std::string &text) const
    {
        for (const std::string &r : Reports)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    // Drives the profile twice behind the speed controller with the power train of inf: at
    // each instant of ModeRows the mode, the engine and the engine side (its clutch position
    // open(c)) as the row says, both motors braking in regenerative braking; each(t, i) after
    // every cycle i. Then each round follows the profile to 80 km/h, the braking charges the
    // battery, the car comes to rest, and the energy balance closes within 1 % (engine work
    // plus what the batteries' terminals give against the tires, the wheel brakes and the
    // losses the power train books).
    template <class Open, class Each> void driveProfile(tInfo *inf, Open open, Each each)
    {
        car.Cw = 0.4;
        ASSERT_EQ(PowerTrain_New(inf), 0) << joined(Reports);
        EXPECT_EQ(powerTrain.CfgIF.PTKind, 9) << "built as a topology";
        EXPECT_EQ(PowerTrain.Control.CfgIF->nMotor, 2);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        PowerCalcOn = 1;
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
        tEnergy e;
        double vmax[2] = {}, soc[2][2] = {};
        const int n = static_cast<int>(2 * tRound / Dt);
        for (int i = 0; i < n; i++) {
            const double t = i * Dt;
            const int round = t < tRound ? 0 : 1;
            const double u = t - round * tRound;
            speedControl(t);
            ASSERT_TRUE(brakedCycle());
            bookEnergy(e);
            vmax[round] = std::max(vmax[round], car.v);
            const tPTControlIF &c = PowerTrain.Control;
            if (std::fabs(u - (tUp + 8)) < Dt / 2) soc[round][0] = PowerTrain.BatteryCU.BattHV.SOC;
            if (std::fabs(u - (2 * tUp + 8)) < Dt / 2) soc[round][1] = PowerTrain.BatteryCU.BattHV.SOC;
            for (const tModeRow &row : ModeRows) {
                if (std::fabs(u - row.t) > Dt / 2) continue;
                SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(row.t) + " s");
                EXPECT_EQ(c.StrategyMode, row.mode);
                EXPECT_EQ(c.EngineIn.Engine_on != 0, row.engineOn);
                EXPECT_EQ(open(c) > 0.99, row.engineSideOpen) << open(c);
                if (row.mode == SMode_RegBrake) {
                    EXPECT_LT(c.MotorOut[0].Trq_trg, -10);
                    EXPECT_LT(c.MotorOut[1].Trq_trg, -10);
                }
            }
            each(t, i);
            if (HasFatalFailure()) return;
        }
        for (int r = 0; r < 2; r++) {
            EXPECT_GT(vmax[r], 77 / 3.6);
            EXPECT_LT(vmax[r], 83 / 3.6);
            EXPECT_GT(soc[r][1], soc[r][0] + 0.1) << "the braking charges";
        }
        EXPECT_LT(car.v, 0.05);
        EXPECT_GT(e.engine, 3e5);
        EXPECT_NEAR(e.engine, e.booked + e.tires + e.brakes, 0.01 * e.engine)
            << "booked " << e.booked << " tires " << e.tires << " brakes " << e.brakes;
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
    }
    // Each motor's target against its share of the demand T (want), within its limit.
    static void expectSplit(const tPTControlIF &c, const double want[2], double t)
    {
        for (int k = 0; k < 2; k++) {
            const double lim = std::fabs(c.MotorIn[k].TrqMot_max);
            EXPECT_NEAR(c.MotorOut[k].Trq_trg, std::clamp(want[k], -lim, lim), 1e-9) << "motor " << k << " at " << t;
        }
    }
    // Driving electrically, every 100th cycle i, to check the split against.
    static bool electricOnDemand(int i)
    {
        return PowerTrain.Control.StrategyMode == SMode_ElecDrive &&
               ptControl.StrategyMode_req == SMode_ElecDrive && i % 100 == 0;
    }
};

// The P2 topology drives the profile in the modes of the thresholds, the engine side being the
// engine clutch (clutch 0). While driving electrically each motor delivers its half of the
// demand T (the electric drive ratio 0.5): motor 0 turns with gear box 0's input, so its half
// is 0.5 T; the e-axle motor's half is 0.5 T times the ratio of the engine path to the rear
// wheels over its own to the front wheels.
TEST_F(AxleSplitP23Test, P2TopologyDrivesTheProfileInTheModesOfItsThresholds)
{
    int nSplit = 0;
    driveProfile(
        p2Car(), [](const tPTControlIF &c) { return c.ClutchIn[0].Pos; },
        [&](double t, int i) {
            if (!electricOnDemand(i)) return;
            const tPTControlIF &c = PowerTrain.Control;
            const double T = ptControl.GasInterpret.Trq_trg;
            ASSERT_FALSE(ptControl.GasInterpret.AtWheels) << "the demand is at the engine";
            if (T <= 1) return;
            const double iEW = axleRatio(c.MotorIn[0], 2), iM1 = axleRatio(c.MotorIn[1], 0);
            ASSERT_GT(iEW, 1);
            ASSERT_GT(iM1, 1);
            const double want[2] = {0.5 * T, 0.5 * T * iEW / iM1};
            expectSplit(c, want, t);
            nSplit++;
        });
    EXPECT_GT(nSplit, 10) << "electric driving in both rounds";
    PowerTrain_Delete();
}

// The P3 topology (motor 0 joining gear box 0's output through clutch 0) drives the profile in
// the same modes, the engine side being gear box 0's clutch. Clutch 0 decouples motor 0 only
// above 115 km/h less half its 10 km/h band, so it stays closed throughout (after the start,
// which opens it), and motor 0 brakes in regenerative braking. While driving electrically each
// motor delivers its half of the demand T at the engine: motor 0 sits behind gear box 0, so its
// half is 0.5 T times the engaged gear's ratio, though the box's clutch is open (its torque
// ratio 0, which gave motor 0 nothing to do); the e-axle motor's is 0.5 T times the ratio of the
// engine's path to the rear wheels over its own to the front wheels. Motor 0's share stays
// below 90 % of its limit, so electric driving ends as the car passes the electric-drive speed
// (50 km/h and half its 5 km/h band; the upper bound leaves room for the switch's delay).
TEST_F(AxleSplitP23Test, P3TopologyDrivesTheProfileInTheModesOfItsThresholds)
{
    int nSplit = 0;
    double m0Brake[2] = {}, vStart[2] = {}, iLast = 0;
    driveProfile(
        p3Car(), [](const tPTControlIF &c) { return c.GearboxIn[0].Clutch.Pos; },
        [&](double t, int i) {
            const tPTControlIF &c = PowerTrain.Control;
            const int round = t < tRound ? 0 : 1;
            if (t > 1) {
                EXPECT_LT(c.ClutchIn[0].Pos, 0.01) << "motor 0 coupled at " << t;
            }
            if (c.StrategyMode == SMode_EngStart && vStart[round] == 0) vStart[round] = car.v;
            if (c.StrategyMode == SMode_RegBrake) m0Brake[round] = std::min(m0Brake[round], PowerTrain.Motor[0].Trq);
            // Gear box 0's ratio as the control read it: not while the box shifts.
            const tPTCtrlGearboxIn &g = c.GearboxIn[0];
            const bool steady = g.i == iLast;
            iLast = g.i;
            if (!steady || !electricOnDemand(i)) return;
            const double T = ptControl.GasInterpret.Trq_trg;
            ASSERT_FALSE(ptControl.GasInterpret.AtWheels) << "the demand is at the engine";
            if (T <= 1) return;
            const double iEW = axleRatio(c.ISGIn, 2), iM1 = axleRatio(c.MotorIn[1], 0);
            ASSERT_GT(g.i, 0.5);
            ASSERT_GT(iEW, 1);
            ASSERT_GT(iM1, 1);
            const double want[2] = {0.5 * T * g.i, 0.5 * T * iEW / iM1};
            expectSplit(c, want, t);
            EXPECT_GT(c.MotorOut[0].Trq_trg, 1) << "motor 0 drives at " << t;
            nSplit++;
        });
    EXPECT_GT(nSplit, 10) << "electric driving in both rounds";
    for (int r = 0; r < 2; r++) {
        EXPECT_LT(m0Brake[r], -10) << "motor 0 brakes on the drive source";
        EXPECT_GT(vStart[r], 52.5 / 3.6) << "the engine starts above the electric-drive speed";
        EXPECT_LT(vStart[r], 55 / 3.6);
    }
    PowerTrain_Delete();
}

// Assist and Boost forced while the pedal is released with a released pedal asking nothing
// (no drag torque): each motor's share of the demand is handed as the factor s / T, which at
// T = 0 would be not a number. The factor is 0 there, every target stays a number, the motors
// give nothing and the car rolls on.
TEST_F(AxleSplitP23Test, AssistAndBoostThroughZeroDemandKeepTheirTargetsNumbers)
{
    for (int mode : {SMode_Assist, SMode_Boost}) {
        SCOPED_TRACE(mode);
        fresh();
        ASSERT_EQ(PowerTrain_New(p2Car("PowerTrain.Control.GasInterpret.TrqZero = 0\n")), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive());
        cruiseThenForce(mode);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 500; i++) {
            ASSERT_TRUE(brakedCycle());
            const tPTControlIF &c = PowerTrain.Control;
            ASSERT_EQ(ptControl.GasInterpret.Trq_trg, 0);
            ASSERT_TRUE(std::isfinite(c.EngineOut.Trq_trg)) << i;
            for (int k = 0; k < 2; k++) {
                ASSERT_TRUE(std::isfinite(c.MotorOut[k].Trq_trg)) << k << " " << i;
                ASSERT_TRUE(std::isfinite(PowerTrain.Motor[k].Trq)) << k << " " << i;
            }
            ASSERT_TRUE(std::isfinite(car.v)) << i;
        }
        EXPECT_EQ(PowerTrain.Control.StrategyMode, mode);
        for (int k = 0; k < 2; k++) EXPECT_NEAR(PowerTrain.Motor[k].Trq, 0, 1) << "no share of no demand";
        EXPECT_GT(car.v, 60 / 3.6);
        ptControl.StrategyMode_trg_SetManual = 0;
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

// Creation refuses what the kinds cannot control, each with its message: a fixed power train
// (both kinds want a topology; the P3 kind's message keeps its own spelling), a gear box 0 that
// is not automatic, and a share outside 0 .. 1.
TEST_F(AxleSplitP23Test, BadConfigurationsAreRefusedAtCreation)
{
    const struct {
        bool topology;
        const char *keys, *message;
    } cases[] = {
        {false, "PowerTrain.Control.Kind = AxleSplit_P2\n",
         "PowerTrain.Control AxleSplit_P2: supports only modular powertrain configuration."},
        {false, "PowerTrain.Control.Kind = AxleSplit_P3\n",
         "PowerTrain.Control AxleSplit_P3: supports only modular powertrain coniguration."},
        {true, "PowerTrain.Gearbox.0.Kind = Manual\n",
         "PowerTrain.Control AxleSplit_P2: supports only an automatic gearbox with converter or friction clutch"},
        {true, "PowerTrain.Control.ElecDrive.Ratio = 1.5\n",
         "PowerTrain.Control AxleSplit_P2: ElecDrive ratio must be between 0.0 and 1.0."},
        {true, "PowerTrain.Control.Reg.Ratio = -0.1\n",
         "PowerTrain.Control AxleSplit_P2: Regeneration ratio must be between 0.0 and 1.0"},
        {true, "PowerTrain.Control.LoadShift.Ratio = 2\n",
         "PowerTrain.Control AxleSplit_P2: Loadshift ratio must be between 0.0 and 1.0"},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.keys);
        fresh();
        tInfo *inf = cs.topology ? p2Car(cs.keys) : dataSet("MidSizeCarAxleSplit", cs.keys);
        EXPECT_NE(PowerTrain_New(inf), 0);
        EXPECT_TRUE(reported(cs.message)) << joined(Reports);
        PowerTrain_Delete();
    }
    // A start-load gradient that is not positive is reported, and the control is made.
    fresh();
    EXPECT_EQ(PowerTrain_New(p2Car("PowerTrain.Control.StartLoadGradient = 0\n")), 0);
    EXPECT_TRUE(reported("PowerTrain.Control AxleSplit_P2: StartLoadGradient must be greater than zero."))
        << joined(Reports);
    takeReports();
    PowerTrain_Delete();
}

} // namespace
