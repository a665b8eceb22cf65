// Tests of the hybrid power trains and their controls on the fixture's stand-in vehicle: the
// example hybrids (MidSizeCarP2 and its kin) drive the speed profile of the example test run,
// the planetary gear and the serial generator set's operating line by hand, the micro hybrid's
// start-stop, forced strategy modes by direct access, the controls run as jobs, and the
// refusals of bad configurations at creation.
#include "tests/vehicle/pt/HybridDrive_TestUtil.h"

#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/arch/PT_Hybrid.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whether mode m runs with the engine on (as the mode arbiter sees it, the regeneration modes
// with the engine off as the example controls run them).
bool engineMode(int m, int coastingEngineOn)
{
    if (m == SMode_Coasting) return coastingEngineOn != 0;
    return m >= SMode_LoadShift && m <= SMode_EngDrive;
}

// Each example hybrid drives the profile twice behind the speed controller. It follows the
// profile and comes to rest at the end of each round; the engine stops at rest; the control
// enters the engine's start (stop) sequence just when the request has asked for an engine-on
// (engine-off) mode for the observation time; the high-voltage battery stays in its window
// and gains charge in each braking; and the energy balance closes within 1 %: the engine's
// work plus the energy the batteries' terminals give equals what the wheels do on the tires,
// what the wheel brakes take and the losses the power train books. The serial car's
// generator set turns a free end with friction: the shafts' term holds its Fric w^2.
TEST_F(HybridTest, ExamplesDriveTheProfile)
{
    const double tStart = 0.3, tStop = 0.7; // observation times set on top of the examples
    const double tUp = 80 / 3.6 / 2, tRound = 2 * tUp + 12;
    const struct {
        const char *name;
        bool hv;    // a high-voltage battery that regeneration charges
    } cars[] = {{"MidSizeCarP2", true},
                {"MidSizeCarSerial", true},
                {"MidSizeCarPowerSplit", true},
                {"MidSizeCarAxleSplit", true},
                {"MidSizeCarMicro", false}};
    for (const auto &cs : cars) {
        SCOPED_TRACE(cs.name);
        takeReports();
        PowerTrain_Cleanup();
        car = tStandIn{};
        car.Cw = 0.4;
        tInfo *inf = dataSet(cs.name, "PowerTrain.Control.EngStart.tObsv = 0.3\n"
                                      "PowerTrain.Control.EngStop.tObsv = 0.7\n");
        const double fric = iGetDblOpt(inf, "PowerTrain.FreeEnd.0.Fric", 0);
        const double etaFront = iGetDblOpt(inf, "PowerTrain.DL.FDiff.Eta", 1);
        ASSERT_EQ(PowerTrain_New(inf), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        PowerCalcOn = 1;
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
        const tPTPwrSupplyIF &ps = PowerTrain.PowerSupply;
        const double socMin = ps.CfgIF->BattHV.SOC_min, socMax = ps.CfgIF->BattHV.SOC_max;
        tEnergy e;
        double freeEnd = 0, freeEndBooked = 0, frontDiff = 0;
        bool frontDiffBooked = false;
        double vmax[2] = {}, vRest[2] = {1, 1}, socBrake0[2] = {}, socBrake1[2] = {};
        double socLo = 100, socHi = 0, pending = 0;
        int nStart = 0, nStop = 0, lastMode = PowerTrain.Control.StrategyMode;
        bool restOff[2] = {};
        for (int i = 0; i < 68400; i++) {
            const double t = i * Dt;
            const int round = t < tRound ? 0 : 1;
            const double u = t - round * tRound;
            speedControl(t);
            ASSERT_TRUE(brakedCycle());
            bookEnergy(e);
            const auto &p = PowerDelta.PT;
            const double we = PowerTrain.FreeEnd[0].rotv;
            freeEnd += fric * we * we * Dt;
            freeEndBooked += powerTrain.FreeEnd[0].PwrFric * Dt;
            // The drive line books the loss of the differential its second drive source drives
            // only where it has that term; until then the differential's 1 - eta of the power
            // through it is counted here.
            frontDiffBooked = frontDiffBooked || p.FDiff != 0;
            if (std::strcmp(cs.name, "MidSizeCarAxleSplit") == 0) {
                const tPTGearBoxIF &g = PowerTrain.GearBox.IF[1];
                frontDiff += (1 - etaFront) * std::fabs(g.Trq_out * g.rotv_out) * Dt;
            }

            vmax[round] = std::max(vmax[round], car.v);
            if (u > 2 * tUp + 10) vRest[round] = std::min(vRest[round], car.v);
            if (u > 2 * tUp + 11.5 && !PowerTrain.Control.EngineIn.Engine_on) restOff[round] = true;
            const double soc = PowerTrain.BatteryCU.BattHV.SOC;
            socLo = std::min(socLo, soc);
            socHi = std::max(socHi, soc);
            if (std::fabs(u - (tUp + 8)) < Dt / 2) socBrake0[round] = soc;
            if (std::fabs(u - (2 * tUp + 8)) < Dt / 2) socBrake1[round] = soc;

            // The engine's start and stop against the request's history.
            const int mode = PowerTrain.Control.StrategyMode, req = ptControl.StrategyMode_req;
            const bool sequence = mode >= SMode_EngStart;
            if (!sequence && req <= SMode_EngDrive && engineMode(req, 0) != engineMode(mode, 0) &&
                req != SMode_Coasting)
                pending += Dt;
            else if (!sequence)
                pending = 0;
            if (mode != lastMode && (mode == SMode_EngStart || mode == SMode_EngStop) &&
                lastMode <= SMode_EngDrive) {
                const double tObsv = mode == SMode_EngStart ? tStart : tStop;
                (mode == SMode_EngStart ? nStart : nStop)++;
                EXPECT_NEAR(pending, tObsv, 2.5 * Dt) << "at " << t << " into mode " << mode;
                pending = 0;
            }
            lastMode = mode;
        }
        if (!frontDiffBooked) e.booked += frontDiff;
        for (int r = 0; r < 2; r++) {
            SCOPED_TRACE(r);
            EXPECT_GT(vmax[r], 77 / 3.6);
            EXPECT_LT(vmax[r], 83 / 3.6);
            EXPECT_LT(vRest[r], 0.05);
            EXPECT_TRUE(restOff[r]) << "the engine stops at rest";
            if (cs.hv) {
                EXPECT_GT(socBrake1[r], socBrake0[r] + 0.1) << "the braking charges";
            }
        }
        EXPECT_GE(nStop, 2) << "an engine stop a round at least";
        if (cs.hv) {
            EXPECT_GE(socLo, socMin);
            EXPECT_LE(socHi, socMax);
        }
        EXPECT_GT(e.engine, 3e5);
        EXPECT_NEAR(e.engine, e.booked + e.tires + e.brakes, 0.01 * e.engine)
            << "booked " << e.booked << " tires " << e.tires << " brakes " << e.brakes;
        EXPECT_NEAR(freeEndBooked, freeEnd, 0.01 * freeEnd + 1e-9);
        if (fric > 0) {
            EXPECT_GT(freeEnd, 0.01 * e.engine) << "a loss beyond the balance's tolerance";
        }
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

// The planetary gear by hand: the carrier turns at (R wr + ws) / (R + 1); with efficiency 1
// the carrier's torque splits 1 / (1 + R) to the sun and R / (1 + R) to the ring and its power
// is the sun's plus the ring's. With efficiency eta the factor f is 1 / eta while the sun runs
// 0.1 rad/s or more faster than the carrier, eta while slower, linear between; the loss is the
// carrier's power less the sun's and the ring's, which with ws = wc + d, wr = wc - d / R is
// Tc d (f - 1) / (1 + f R): never negative while the engine drives.
TEST(PlanetGear, SpeedsTorquesAndPowerByHand)
{
    const struct {
        double R, wr, ws, wcOld, Tc;
    } cases[] = {{2.6, 289, 192, 262, 150},  {2.6, 0, 300, 83, 40},   {3.0, 100, -50, 62.5, -30},
                 {1.8, -20, 0, -12.9, 80}, {2.6, 200, 200, 200, 120}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.R * 1000 + c.wr);
        const double wc = (c.R * c.wr + c.ws) / (c.R + 1);
        const tPlanetStep s = PlanetGear_Step(c.R, 1, 1, c.wr, c.ws, c.wcOld, c.Tc);
        EXPECT_NEAR(s.wc, wc, 1e-12 * (1 + std::fabs(wc)));
        EXPECT_EQ(s.f, 1.0);
        EXPECT_NEAR(s.TrqSun, c.Tc / (1 + c.R), 1e-12 * std::fabs(c.Tc));
        EXPECT_NEAR(s.TrqRing, c.Tc * c.R / (1 + c.R), 1e-12 * std::fabs(c.Tc));
        EXPECT_NEAR(c.Tc * s.wc, s.TrqSun * c.ws + s.TrqRing * c.wr, 1e-9 * (1 + std::fabs(c.Tc * wc)));
        EXPECT_NEAR(s.PwrLoss, 0, 1e-9 * (1 + std::fabs(c.Tc * wc)));

        const double eta = 0.95;
        for (double d : {-5.0, -0.1, -0.05, 0.0, 0.04, 0.1, 3.0}) {
            // the sun d faster than the carrier was
            const double ws = wc + d, wr = wc - d / c.R;
            const tPlanetStep e = PlanetGear_Step(c.R, eta, 1 / eta, wr, ws, wc, c.Tc);
            const double f = d >= 0.1 ? 1 / eta : d <= -0.1 ? eta : eta + (d + 0.1) / 0.2 * (1 / eta - eta);
            EXPECT_NEAR(e.f, f, 1e-12) << d;
            EXPECT_NEAR(e.wc, wc, 1e-9 * (1 + std::fabs(wc))) << d;
            EXPECT_NEAR(e.TrqSun + e.TrqRing, c.Tc, 1e-12 * std::fabs(c.Tc)) << d;
            EXPECT_NEAR(e.TrqRing, f * c.R * e.TrqSun, 1e-9 * std::fabs(c.Tc)) << d;
            EXPECT_NEAR(e.PwrLoss, c.Tc * e.wc - e.TrqSun * ws - e.TrqRing * wr, 1e-8 * (1 + std::fabs(c.Tc * wc))) << d;
            EXPECT_NEAR(e.PwrLoss, c.Tc * d * (f - 1) / (1 + f * c.R), 1e-8 * (1 + std::fabs(c.Tc * wc))) << d;
            if (c.Tc > 0) {
                EXPECT_GE(e.PwrLoss, -1e-9) << d;
            }
        }
    }
}

// The serial generator set's operating line on a torque curve by hand: 100 Nm at 100 rad/s
// rising linearly to 200 Nm at 300 rad/s (power w (50 + w / 2), highest at 300 rad/s, 60 kW
// there, 10 kW at 100: the slope 250 W per rad/s). The target for a power P is the speed where
// the line first gives P, found upwards in steps of 0.1 rad/s from the filtered speed's step
// towards it, and at most the speed of the highest power.
TEST(GenSetLine, SpeedTargetsOnTheLineByHand)
{
    const double x[2] = {100, 300};
    const float y[2] = {100, 200};
    tLinMap *map = LMInit2(x, y, 2, 0);
    ASSERT_NE(map, nullptr);
    tGenSetLine l{};
    GenSetLine_Init(&l, map, 100, 300.01);
    EXPECT_NEAR(l.rotv_Pmax, 300, 0.05);
    EXPECT_NEAR(l.Pwr_max, 60000, 20);
    EXPECT_NEAR(l.Slope, 250, 0.1);
    const auto power = [](double w) { return w * (50 + w / 2); };
    // w (50 + w / 2) = P: w = -50 + sqrt(2500 + 2 P)
    for (double P : {12000.0, 25000.0, 40000.0, 59000.0}) {
        const double w = -50 + std::sqrt(2500 + 2 * P);
        for (double wf : {100.0, w - 30, w + 40, 300.0}) {
            const double t = GenSetLine_Target(&l, P, wf);
            EXPECT_GE(power(t), P - 1e-6) << P << " from " << wf;
            EXPECT_LE(t, std::max(w, wf - 1.1 * (power(wf) - P) / 250) + 0.1 + 1e-9) << P << " from " << wf;
        }
        EXPECT_NEAR(GenSetLine_Target(&l, P, 100), w, 0.1) << P;
    }
    EXPECT_NEAR(GenSetLine_Target(&l, 1e6, 200), l.rotv_Pmax, 1e-9) << "beyond the line: its top";
    EXPECT_NEAR(GenSetLine_Target(&l, 0, 250), 100, 1e-9) << "no power: the lowest speed";
    LMDelete(map);
}

// Refused at creation, each with its message naming the value or the control's key: an
// unknown parallel type (its spelling matters), the P2 control with a manual gear box, an
// axle-split control whose motor's drive source reaches no differential, the micro control
// on the battery-electric car.
TEST_F(HybridTest, BadConfigurationsAreRefusedAtCreation)
{
    const struct {
        const char *car, *keys, *message;
    } cases[] = {
        {"MidSizeCarP2", "PowerTrain.ParallelType = p2\n",
         "p2 is an unknown parallel powertrain type, key 'PowerTrain.ParallelType', file '"},
        {"MidSizeCarP2", "PowerTrain.ParallelType = P4\n", "P4 is an unknown parallel powertrain type"},
        {"MidSizeCarP2", "PowerTrain.Gearbox.0.Kind = Manual\nPowerTrain.TCU.Kind = null\n",
         "PowerTrain.Control Parallel_P2: supports only an automatic gearbox with converter or friction clutch"},
        {"MidSizeCarAxleSplit", "PowerTrain.DL.TrqExt2DiffOn = 0\n",
         "PowerTrain.Control AxleSplit: drive source 1 not connected to front or rear differential"},
        {"MidSizeCarBEV", "PowerTrain.Control.Kind = Micro\n",
         "PowerTrain.Control Micro: supports only Generic or Parallel P1 powertrain"},
        // texts that name their key themselves: the file follows, the key is not named again
        {"MidSizeCarP2", "PowerTrain.Control.EngStop.ClGrad_Open = 0\n",
         "No negative or zero value allowed for PowerTrain.Control.EngStop.ClGrad_Open, file '"},
        {"MidSizeCarP2", "PowerTrain.Control.EngStop.EngGrad_Trq = -1\n",
         "No negative or zero value allowed for PowerTrain.Control.EngStop.EngGrad_Trq, file '"},
        {"MidSizeCarAxleSplit", "PowerTrain.Control.Boost.Active = 1\nPowerTrain.Control.Boost.Ratio = 1.5\n",
         "PowerTrain.Control.Boost.Ratio must be between 0.0 and 1.0, file '"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_NE(PowerTrain_New(dataSet(c.car, c.keys)), 0);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.message)) << joined(r);
        PowerTrain_Delete();
    }
}

// The axle-split control hands the motors of Assist and Boost their share of the engine-side
// demand as a factor of it; with no demand (the pedal released while the mode is forced)
// there is nothing to share, and every torque target stays a number (the factor s / h would be
// infinite or not a number): the motor is given nothing, and the car rolls on.
TEST_F(HybridTest, AxleSplitAssistAndBoostWithoutDemandKeepTheirTargetsNumbers)
{
    for (int mode : {SMode_Assist, SMode_Boost}) {
        SCOPED_TRACE(mode);
        takeReports();
        PowerTrain_Cleanup();
        car = tStandIn{};
        // The released pedal asks nothing (no drag torque) of the engine side.
        ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarAxleSplit", "PowerTrain.Control.GasInterpret.TrqZero = 0\n")), 0)
            << joined(Reports);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive());
        cruiseThenForce(mode);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 500; i++) {
            ASSERT_TRUE(brakedCycle());
            const tPTControlIF &c = PowerTrain.Control;
            ASSERT_TRUE(std::isfinite(c.EngineOut.Trq_trg)) << i;
            ASSERT_TRUE(std::isfinite(c.MotorOut[0].Trq_trg)) << i;
            ASSERT_TRUE(std::isfinite(PowerTrain.Motor[0].Trq)) << i;
            ASSERT_TRUE(std::isfinite(car.v)) << i;
        }
        EXPECT_EQ(PowerTrain.Control.StrategyMode, mode);
        EXPECT_NEAR(PowerTrain.Motor[0].Trq, 0, 1) << "no share of no demand";
        EXPECT_GT(car.v, 70 / 3.6);
        ptControl.StrategyMode_trg_SetManual = 0;
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

// The power-split car drives off behind tires as stiff as real ones at walking pace (100 kN
// per m/s of slip speed, their slope handed to the drive line as a tire model does): the light
// sun and the heavy carrier do not swing against each other from cycle to cycle (the engine's
// speed has no second difference of 2 rad/s from cycle to cycle, which a carrier inertia
// torque taken a cycle late gave), and the car gets going on the engine (at least 3.5 m/s
// after 3 s; the profile, 6 m/s, asks more than the control's electric start and the engine
// at its lowest speed give).
TEST_F(HybridTest, PowerSplitDrivesOffBehindStiffTires)
{
    car = tStandIn{};
    car.C = 1e5;
    // The tires tell the drive line their torque's slope over the wheel's speed, C R^2, as a
    // tire model does, so that it takes them implicitly.
    static const double damp = 1e5 * R * R, rate = 0;
    for (int i = 0; i < 4; i++) {
        PowerTrain_Vehicle.Wheel[i].TrqDamp_T2W = &damp;
        PowerTrain_Vehicle.Wheel[i].TrqRate_T2W = &rate;
    }
    ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarPowerSplit")), 0) << joined(Reports);
    ASSERT_EQ(start(0, 0, 0, 3.9), 0);
    ASSERT_TRUE(keyToDrive()) << joined(Reports);
    double w1 = PowerTrain.IF.Engine_rotv, w2 = w1, swing = 0;
    for (int i = 0; i < 3000; i++) {
        speedControl(i * Dt);
        ASSERT_TRUE(brakedCycle());
        const double w = PowerTrain.Clutch[0].rotv_in;
        if (i > 1000) swing = std::max(swing, std::fabs(w - 2 * w1 + w2));
        w2 = w1;
        w1 = w;
    }
    EXPECT_GT(PowerTrain.Control.EngineIn.Engine_on, 0) << "the engine drives";
    EXPECT_GT(car.v, 3.5) << "at 3 s";
    EXPECT_LT(swing, 2) << "the carrier's speed from cycle to cycle [rad/s]";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Forced modes: with the strategy mode's target written by direct access (and SetManual) the P2
// control runs the mode asked for, and each engine mode sets the torque targets of its formula,
// by hand from the pedal's demand x = TrqZero + pedal (TrqFull - TrqZero) of the linear pedal
// map (-30 Nm to 350 Nm here) and the engine's optimal and full-load torque at its speed (the
// battery management, which adds the engine's charging torque, switched off):
//   EngDrive: the engine x (within drag and full load);
//   LoadShift: the motor l = max(x - opt, its generating limit), the engine x - l;
//   Assist: the motor x - opt (0 below opt, within its limit), the engine x - motor;
//   Boost: the engine min(x, full), the motor x - engine (within its limit).
TEST_F(HybridTest, ForcedModesSetTheTorqueTargetsOfTheirFormulas)
{
    const char *keys = "PowerTrain.Control.BattMan.Active = 0\n";
    for (int mode : {SMode_EngDrive, SMode_LoadShift, SMode_Assist, SMode_Boost}) {
        for (double pedal : {0.3, 0.5, 0.65, 0.9}) {
            SCOPED_TRACE(std::to_string(mode) + " at pedal " + std::to_string(pedal));
            takeReports();
            PowerTrain_Cleanup();
            car = tStandIn{};
            car.Cw = 0.4;
            ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarP2", keys)), 0) << joined(Reports);
            ASSERT_EQ(start(0, 0, 0, 3.7), 0);
            ASSERT_TRUE(keyToDrive());
            for (int i = 0; i < 15000; i++) {
                speedControl(i * Dt);
                ASSERT_TRUE(brakedCycle());
            }
            ASSERT_TRUE(PowerTrain.Control.EngineIn.Engine_on) << "cruising on the engine";
            // Written once, at the vehicle control's place (where the cycle applies them).
            DVA_SetDeltaT(Dt);
            DVA_SetTime(SimCore.Time, 1);
            ASSERT_EQ(DVA_WriteRequest("PT.Control.StrategyMode_trg.SetManual", DVAMode_Value, 0, 0, 0, 1, nullptr), 0);
            ASSERT_EQ(DVA_WriteRequest("PT.Control.StrategyMode_trg", DVAMode_Value, 0, 0, 0, mode, nullptr), 0);
            DVA_HandleWriteAccess(DDictPlace_VC);
            DVA_ReleaseQuant("*");
            DVA_SetTime(0, 0);
            ASSERT_EQ(ptControl.StrategyMode_trg_SetManual, 1);
            ASSERT_EQ(ptControl.StrategyMode_trg, mode);
            VehicleControl.Gas = pedal;
            VehicleControl.Brake = 0;
            for (int i = 0; i < 20; i++) ASSERT_TRUE(brakedCycle());
            const tPTControlIF &c = PowerTrain.Control;
            EXPECT_EQ(c.StrategyMode, mode);
            const double x = -30 + pedal * 380;
            EXPECT_NEAR(ptControl.GasInterpret.Trq_trg, x, 1e-9);
            const double opt = c.EngineIn.TrqOpt, full = c.EngineIn.TrqFull;
            const double mMax = c.MotorIn[0].TrqMot_max, gMax = c.MotorIn[0].TrqGen_max;
            ASSERT_GT(opt, 100);
            ASSERT_GT(full, opt);
            double engine = 0, motor = NAN;
            switch (mode) {
            case SMode_EngDrive: engine = std::clamp(x, c.EngineIn.TrqDrag, full); break;
            case SMode_LoadShift:
                motor = std::max(x - opt, gMax);
                engine = x - motor;
                break;
            case SMode_Assist:
                motor = std::clamp(x - opt, 0.0, mMax);
                engine = x - motor;
                break;
            case SMode_Boost:
                engine = std::min(x, full);
                motor = std::min(x - engine, mMax);
                break;
            }
            EXPECT_NEAR(c.EngineOut.Trq_trg, engine, 1e-9);
            if (!std::isnan(motor)) {
                EXPECT_NEAR(c.MotorOut[0].Trq_trg, motor, 1e-9);
            }
            ptControl.StrategyMode_trg_SetManual = 0;
            PowerTrain_Delete();
        }
    }
}

// The direct-access control runs only the operation states: in Drive the engine stays off, for
// seconds, until the outside controller writes a target that turns it (here the starter's
// torque, 120 Nm at the crankshaft, all it has, for 3 s at the control's place): it runs from
// idle on, the control leaving the torques alone.
TEST_F(HybridTest, DirectAccessControlLeavesTheEngineOffUntilAWriteStartsIt)
{
    car = tStandIn{};
    ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarMicro", "PowerTrain.Control.Kind = DVA\n")), 0) << joined(Reports);
    ASSERT_EQ(start(0, 0, 0, 3.7), 0);
    ASSERT_TRUE(keyToDrive()) << joined(Reports);
    tPTControlIF &c = PowerTrain.Control;
    for (int i = 0; i < 3000; i++) {
        ASSERT_TRUE(brakedCycle());
        ASSERT_EQ(c.EngineIn.Engine_on, 0) << i;
        ASSERT_EQ(PowerTrain.Engine.rotv, 0) << i;
    }
    // The write: for 3 s, at the control's place in each cycle.
    DVA_SetDeltaT(Dt);
    int64_t cycleNo = 1;
    DVA_SetTime(SimCore.Time, cycleNo);
    ASSERT_EQ(DVA_WriteRequest("PT.Control.ISG.Trq_trg", DVAMode_Value, 3000, 0, 0, 120, nullptr), 0);
    int on = -1;
    for (int i = 0; i < 3000 && on < 0; i++) {
        DVA_SetTime(SimCore.Time, ++cycleNo);
        ASSERT_TRUE(brakedCycle());
        if (c.EngineIn.Engine_on) on = i;
    }
    DVA_ReleaseQuant("*");
    DVA_SetTime(0, 0);
    EXPECT_GE(on, 0) << "started by the write";
    for (int i = 0; i < 1000; i++) ASSERT_TRUE(brakedCycle());
    EXPECT_TRUE(c.EngineIn.Engine_on) << "running on";
    EXPECT_GT(PowerTrain.Engine.rotv, 700 * PT_Rpm2Rad);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Run as jobs (each waiting for its job, so that the test does not race it), the engine
// control unit, the motor control unit and the power-train control give what they give inline
// one job period (one call) late, the same inputs given: the engine's load and running flag
// for a torque target that steps, the motor's load for a stepping torque target, the operation
// state and ignition while the key is turned.
TEST_F(HybridTest, ControlUnitsAsJobsGiveTheInlineOutputsOneCallLate)
{
    const struct {
        const char *prefix;
        void (*input)(int call);    // the inputs of call k
        double (*output)(void);     // the output watched
        int (*calc)(void);
    } units[] = {
        {"PowerTrain.ECU",
         [](int k) {
             PowerTrain.Control.Ignition = 1;
             PowerTrain.Control.EngineOut.Trq_trg = k < 3 ? 100 : 150;
             PowerTrain.Engine.rotv = k < 5 ? 250 : 20;
         },
         [] { return PowerTrain.EngineCU.Load + 10 * PowerTrain.EngineCU.Engine_on; },
         [] { return EngineCU_Calc(Dt / 5, -1); }},
        {"PowerTrain.MCU",
         [](int k) {
             PowerTrain.Control.Ignition = 1;
             PowerTrain.Control.MotorOut[0].Trq_trg = k < 3 ? 50 : 120;
             PowerTrain.Motor[0].rotv = 200;
         },
         [] { return PowerTrain.MotorCU.MotorOut[0].Load; }, [] { return MotorCU_Calc(Dt / 5, -1); }},
        {"PowerTrain.Control",
         [](int k) {
             PowerTrain.IF.Key = k < 2 ? 0 : 4;
             PowerTrain.IF.Brake = 0.5;
         },
         [] { return PowerTrain.Control.OperationState + 10.0 * PowerTrain.Control.Ignition; },
         [] { return PTControl_Calc(Dt, -1); }},
    };
    for (const auto &u : units) {
        SCOPED_TRACE(u.prefix);
        std::vector<double> out[2];
        for (int job = 0; job < 2; job++) {
            takeReports();
            PowerTrain_Cleanup();
            const std::string keys = job ? std::string(u.prefix) + ".Parallelization = 1\n" + u.prefix +
                                               ".Parallelization.Timeout = -1\n"
                                         : "";
            ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarP2", keys)), 0) << joined(Reports);
            for (int k = 0; k < 2000; k++) { // the key's steps take 0.3 s each
                u.input(k);
                ASSERT_GE(u.calc(), 0);
                out[job].push_back(u.output());
            }
            PowerTrain_Delete();
        }
        bool moved = false;
        for (size_t k = 1; k < out[0].size(); k++) {
            EXPECT_EQ(out[1][k], out[0][k - 1]) << k;
            moved = moved || out[0][k] != out[0][0];
        }
        EXPECT_TRUE(moved) << "the watched output moves";
    }
}

// The micro hybrid at rest: with the automated box, the engine stops the stop observation time
// (1 s) after the power train is in Drive with the brake pressed, and restarts the start
// observation time (0.2 s) and the starter's crank after the brake is released.
TEST_F(HybridTest, MicroHybridStopsAtRestAndRestartsWhenTheBrakeIsReleased)
{
    car = tStandIn{};
    ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarMicro")), 0) << joined(Reports);
    ASSERT_EQ(start(0, 0, 0, 3.7), 0);
    ASSERT_TRUE(keyToDrive()) << joined(Reports);
    const tPTControlIF &c = PowerTrain.Control;
    ASSERT_TRUE(c.EngineIn.Engine_on);
    VehicleControl.Brake = 0.5;
    int stop = -1, off = -1;
    for (int i = 0; i < 3000 && off < 0; i++) {
        ASSERT_TRUE(brakedCycle());
        if (stop < 0 && c.StrategyMode == SMode_EngStop) stop = i;
        if (!c.EngineIn.Engine_on) off = i;
    }
    EXPECT_NEAR(stop * Dt, 1.0, 0.01) << "the stop observation time";
    EXPECT_GE(off, stop);
    for (int i = 0; i < 2000; i++) {
        ASSERT_TRUE(brakedCycle());
        ASSERT_FALSE(c.EngineIn.Engine_on) << "stopped while the brake is held";
    }
    EXPECT_EQ(c.StrategyMode, SMode_StartStop);
    VehicleControl.Brake = 0;
    int crank = -1, on = -1;
    for (int i = 0; i < 3000 && on < 0; i++) {
        ASSERT_TRUE(brakedCycle());
        if (crank < 0 && c.StrategyMode == SMode_EngStart) crank = i;
        if (c.EngineIn.Engine_on) on = i;
    }
    EXPECT_NEAR(crank * Dt, 0.2, 0.01) << "the start observation time";
    EXPECT_GT(on, crank);
    EXPECT_LT(on * Dt, 1.5) << "restarted";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The micro hybrid with a manual box: stopped in neutral with the brake pressed the engine
// stops; a gear engaged while stopped restarts it and blocks the next stop (neutral and brake
// again leave it running) until the car has been faster than v_lim (8 km/h); after a drive to
// 15 km/h and back to rest, neutral and brake stop it again.
TEST_F(HybridTest, MicroHybridManualBoxGearEngagedWhileStoppedBlocksTheNextStop)
{
    car = tStandIn{};
    ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarMicro", "PowerTrain.Gearbox.0.Kind = Manual\n"
                                                         "PowerTrain.TCU.Kind = null\n"
                                                         "PowerTrain.Clutch.0.Kind = Manual\n"
                                                         "PowerTrain.Clutch.0.I_out = 0.005\n"
                                                         "PowerTrain.Clutch.0.Trq_max = 400\n"
                                                         "PowerTrain.Clutch.0.ConnectPos = 0.3\n"
                                                         "PowerTrain.Clutch.0.DisconnectPos = 0.7\n")),
              0)
        << joined(Reports);
    ASSERT_EQ(start(0, 0, 0, 3.7), 0);
    const tPTControlIF &c = PowerTrain.Control;
    tVehicleControl &vc = VehicleControl;
    auto runFor = [&](double seconds) {
        for (int i = 0; i < std::lround(seconds / Dt); i++)
            if (!brakedCycle()) return false;
        return true;
    };
    vc.Key = 4;
    vc.GearNo = 0;
    vc.Clutch = 1;
    vc.Brake = 0.5;
    for (int i = 0; i < 5000 && PowerTrain.IF.OperationState != OperState_Drive; i++) ASSERT_TRUE(brakedCycle());
    ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    vc.Clutch = 0;
    ASSERT_TRUE(runFor(2));
    EXPECT_FALSE(c.EngineIn.Engine_on) << "stopped in neutral with the brake";
    // A gear engaged while stopped: the engine starts and the next stop is blocked.
    vc.Clutch = 1;
    vc.GearNo = 1;
    ASSERT_TRUE(runFor(1.5));
    EXPECT_TRUE(c.EngineIn.Engine_on) << "restarted by the gear";
    vc.GearNo = 0;
    ASSERT_TRUE(runFor(0.5));
    vc.Clutch = 0;
    ASSERT_TRUE(runFor(3));
    EXPECT_TRUE(c.EngineIn.Engine_on) << "the stop blocked";
    // Faster than v_lim, and to rest again.
    vc.Clutch = 1;
    vc.GearNo = 1;
    ASSERT_TRUE(runFor(0.5));
    vc.Brake = 0;
    for (int i = 0; i < 8000 && car.v < 15 / 3.6; i++) {
        vc.Clutch = std::max(0.0, 1 - i * 0.0008);
        vc.Gas = 0.3;
        ASSERT_TRUE(brakedCycle());
    }
    EXPECT_GT(car.v, 15 / 3.6 - 0.1);
    vc.Gas = 0;
    vc.Clutch = 1;
    vc.Brake = 0.5;
    for (int i = 0; i < 8000 && car.v > 0.01; i++) ASSERT_TRUE(brakedCycle());
    vc.GearNo = 0;
    ASSERT_TRUE(runFor(0.5));
    vc.Clutch = 0;
    ASSERT_TRUE(runFor(2));
    EXPECT_FALSE(c.EngineIn.Engine_on) << "the block released by the drive";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The serial hybrid's generator set: cruising at 80 km/h on the engine, the engine's torque
// target times the speed target is the power the motors draw over the generator's efficiency
// (0.92), P_el / eta_G, and the engine at its speed can give it; with the pedal released (the
// engine mode kept by direct access) the speed target falls towards the line's lowest speed
// (209.44 rad/s, 2000 rpm) at the filter's pace, w += dt / (0.1 s + dt) (w_min - w) a cycle.
TEST_F(HybridTest, SerialGeneratorSetFollowsItsOperatingLine)
{
    car = tStandIn{};
    car.Cw = 0.4;
    ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarSerial")), 0) << joined(Reports);
    ASSERT_EQ(start(0, 0, 0, 3.7), 0);
    ASSERT_TRUE(keyToDrive()) << joined(Reports);
    const tPTControlIF &c = PowerTrain.Control;
    for (int i = 0; i < 17000; i++) {
        speedControl(i * Dt);
        ASSERT_TRUE(brakedCycle());
    }
    ASSERT_TRUE(c.EngineIn.Engine_on);
    ASSERT_GE(c.StrategyMode, SMode_LoadShift);
    ASSERT_LE(c.StrategyMode, SMode_EngDrive);
    double Pel = 0;
    for (int k = 0; k < MyPTGeneric.nMotor; k++) Pel += PowerTrain.Motor[k].PwrElec;
    ASSERT_GT(Pel, 2000);
    const double PG = Pel / 0.92;
    EXPECT_NEAR(c.EngineOut.Trq_trg * c.ISGOut.rotv_trg, PG, 0.03 * PG);
    EXPECT_GE(c.EngineIn.TrqOpt * c.EngineIn.rotv, 0.97 * PG) << "on the line: the engine can give it";

    // The pedal released, the engine mode kept: the target falls towards 209.44 rad/s.
    for (int i = 0; i < 3000 && c.ISGOut.rotv_trg < 300; i++) {
        speedControl(i * Dt);
        VehicleControl.Gas = 1;
        VehicleControl.Brake = 0;
        ASSERT_TRUE(brakedCycle());
    }
    ASSERT_GT(c.ISGOut.rotv_trg, 300) << "the set turned up first";
    ptControl.StrategyMode_trg_SetManual = 1;
    ptControl.StrategyMode_trg = SMode_EngDrive;
    VehicleControl.Gas = VehicleControl.Brake = 0;
    ASSERT_TRUE(brakedCycle());
    const double wMin = 209.44, a = Dt / (0.1 + Dt);
    double w = c.ISGOut.rotv_trg;
    for (int i = 0; i < 1000; i++) {
        ASSERT_TRUE(brakedCycle());
        w += a * (wMin - w);
        ASSERT_NEAR(c.ISGOut.rotv_trg, w, 1e-9 * w) << i;
    }
    EXPECT_NEAR(c.ISGOut.rotv_trg, wMin, 0.05);
    ptControl.StrategyMode_trg_SetManual = 0;
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace

// The P2 example drives the profile twice without hunting. Per round the strategy asks, as its
// thresholds and hysteresis give it: electric driving off rest, an engine mode once the demand
// passes the motor, back to electric driving for a while below its speed limit, the engine
// modes (Boost, EngDrive), regeneration as the brake is pressed and StartStop at rest: each
// mode boundary crossed once, so the request changes at most 9 times a round and every request
// stands for more than a few cycles. The engine starts once a round (the one left running by the
// start function stops first) and never while the brake is pressed: a gear shift during the
// braking opens the gear-box clutch but keeps the regeneration running.
TEST_F(HybridTest, P2ProfileWithoutHuntingNorEngineRestartWhileBraking)
{
    car = tStandIn{};
    car.Cw = 0.4;
    ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarP2")), 0) << joined(Reports);
    ASSERT_EQ(start(0, 0, 0, 3.7), 0);
    ASSERT_TRUE(keyToDrive()) << joined(Reports);
    const double tRound = 2 * 80 / 3.6 / 2 + 12;
    int lastReq = ptControl.StrategyMode_trg, lastMode = PowerTrain.Control.StrategyMode;
    int reqChanges[2] = {}, starts[2] = {}, stops[2] = {};
    double reqSince = -1, shortest = 1e9, socBrake0 = 0, socBrake1 = 0;
    for (int i = 0; i < 68400; i++) {
        const double t = i * Dt;
        const int round = t < tRound ? 0 : 1;
        speedControl(t);
        ASSERT_TRUE(brakedCycle());
        const int mode = PowerTrain.Control.StrategyMode, req = ptControl.StrategyMode_trg;
        if (req != lastReq) {
            reqChanges[round]++;
            if (reqSince >= 0) shortest = std::min(shortest, t - reqSince); // not the one held at the key

            reqSince = t;
        }
        if (mode != lastMode && mode == SMode_EngStart) {
            starts[round]++;
            EXPECT_LT(VehicleControl.Brake, 0.01) << "engine start while braking at " << t;
        }
        if (mode != lastMode && mode == SMode_EngStop) stops[round]++;
        const double u = t - round * tRound;
        if (round == 0 && std::fabs(u - (80 / 3.6 / 2 + 8)) < Dt / 2) socBrake0 = PowerTrain.BatteryCU.BattHV.SOC;
        if (round == 0 && std::fabs(u - (2 * 80 / 3.6 / 2 + 8)) < Dt / 2) socBrake1 = PowerTrain.BatteryCU.BattHV.SOC;
        lastReq = req;
        lastMode = mode;
    }
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        EXPECT_LE(reqChanges[r], 9);
        EXPECT_EQ(starts[r], 1);
        EXPECT_EQ(stops[r], r == 0 ? 2 : 1);
    }
    EXPECT_GT(shortest, 0.05) << "a request that stands for a few cycles only";
    // Regeneration through the whole braking (no engine drag in between): the battery gains
    // at least a third of what the braking's kinetic energy would give it.
    EXPECT_GT(socBrake1, socBrake0 + 0.5);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
    PowerTrain_Delete();
}

// The battery's power limit as motor torque limits, by hand: 10 kW left to the motor at
// 100 rad/s are 100 Nm either way. A loaded machine with efficiency 0.9 gets 0.9 of it to drive
// (90 Nm) and 1/0.9 of it to generate (111.1 Nm); an idling one, whose few watts of no-load
// loss say nothing of its efficiency, keeps the uncorrected 100 Nm instead of a limit near 0.
TEST(BattPwrLimits, TorqueLimitsFromTheBatteryPowerByHand)
{
    const struct {
        double Trq, PwrElec, mot, gen;
    } cases[] = {
        {0.01, 40, 100, -100},          // idling: 1 W shaft power against 40 W loss
        {0, 0, 100, -100},              // at rest
        {50, 5000 / 0.9, 90, -1000 / 9.0}, // motoring at 0.9
        {-50, -4500, 90, -1000 / 9.0},     // generating at 0.9
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Trq);
        const auto f = std::make_unique<tPTControlIF>();
        f->BattHVIn.Pwr_max = 10050; // 50 W kept in reserve
        tPTCtrlMotorIn &m = f->MotorIn[0];
        m.rotv = 100;
        m.Trq = c.Trq;
        m.PwrElec = c.PwrElec;
        f->PwrSupplyIn.Pwr_HV1 = c.PwrElec; // nothing else on the circuit
        m.TrqMot_max = 150;
        m.TrqGen_max = -150;
        EXPECT_NEAR(Calc_BattPwr2MaxTrq(f.get(), 0, 1), c.gen, 1e-9);
        EXPECT_NEAR(m.TrqMot_max, c.mot, 1e-9);
        EXPECT_NEAR(m.TrqGen_max, c.gen, 1e-9);
    }
}

// The regenerative brake torques at the wheels, by hand, for two machines: motor 0 drives the
// front wheels through ratio 5 (its clutch passes 0.8 of the torque), motor 1 all four through
// 2 (front) and 6 (rear). With a drag demand the drag shares (5 and 3 Nm) are taken off both
// the generator limits (50, 40 Nm) and the braking torques (30, 10 Nm): each wheel's limit is
// the sum of ratio times what is left of the limits, its torque while braking regeneratively
// the sum of effective ratio times what is left of the torques, 0 in other modes and all 0
// where regeneration is not allowed. The values of the cycle before do not carry over.
TEST(RegenBrakeTorques, SumsOverTheMachinesByHand)
{
    const auto f = std::make_unique<tPTControlIF>();
    tWheelRatioTable t{};
    const double raw[2][4] = {{5, 5, 0, 0}, {2, 2, 6, 6}}, clutch[2] = {0.8, 1};
    for (int k = 0; k < 2; k++)
        for (int w = 0; w < 4; w++) {
            t.Slot[k + 1][w] = raw[k][w];
            t.Slot[k + 1][PT_nWheelMax + w] = raw[k][w] * clutch[k];
        }
    f->MotorIn[0].rotv = 100;
    f->MotorIn[0].Trq = -30;
    f->MotorIn[0].TrqGen_max = -50;
    f->MotorIn[1].rotv = 50;
    f->MotorIn[1].Trq = -10;
    f->MotorIn[1].TrqGen_max = -40;
    const double share[2] = {-5, -3};
    const struct {
        int mode, allowed;
        double lim[4], trq[4];
    } cases[] = {
        {SMode_RegBrake, 1, {299, 299, 222, 222}, {114, 114, 42, 42}},
        {SMode_EngDrive, 1, {299, 299, 222, 222}, {0, 0, 0, 0}},
        {SMode_RegBrake, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.allowed);
        for (auto &o : f->WheelOut) o.Trq_BrakeReg = o.Trq_BrakeReg_max = 1000; // the cycle before
        Calc_Trq2Brake(f.get(), 0, -20, share, t.Slot[1], 4, 2, c.mode, 1, c.allowed);
        for (int w = 0; w < 4; w++) {
            EXPECT_DOUBLE_EQ(f->WheelOut[w].Trq_BrakeReg_max, c.lim[w]) << w;
            EXPECT_DOUBLE_EQ(f->WheelOut[w].Trq_BrakeReg, c.trq[w]) << w;
        }
    }
}

// The axle-split car braking regeneratively through the profile's first braking, by hand in
// every such cycle: the front motor (its wheel ratios i through its one-gear box, whose clutch
// passes the share k of the torque: effective ratios i k) brakes by the wheel that asks least
// per effective ratio, plus the drag share s = T i_E / i_M of the demand T (i_E, i_M the mean
// ratios of the engine's and the motor's axle), within its generator limit; each front wheel
// gets the motor's braking torque less s times its effective ratio, and as the limit its
// generator limit less s times its ratio.
TEST_F(HybridTest, AxleSplitRegenerativeBrakingByHand)
{
    readyToDrive("MidSizeCarAxleSplit");
    const tPTControlIF &c = PowerTrain.Control;
    int checked = 0, motorChecked = 0, before = c.StrategyMode;
    for (int i = 0; i < 30000; i++) {
        speedControl(i * Dt);
        ASSERT_TRUE(brakedCycle());
        const int mode = std::exchange(before, c.StrategyMode);
        if (c.StrategyMode != SMode_RegBrake || c.GearboxIn[1].Clutch.Pos >= 0.01) continue;
        const tPTCtrlMotorIn &m = c.MotorIn[0];
        const double k = c.GearboxIn[1].Clutch.i_TrqIn2Out, T = ptControl.GasInterpret.Trq_trg;
        const double iE = 0.5 * (c.ISGIn.i_M2W[2] + c.ISGIn.i_M2W[3]), iM = 0.5 * (m.i_M2W[0] + m.i_M2W[1]);
        const double s = T < 0 ? std::fabs(iE / iM * T) : 0, sign = m.rotv >= 0 ? -1 : 1;
        const double g = std::fabs(m.TrqGen_max);
        // The cycle the engine's stop ends in keeps the motor's driving target of the stop.
        if (mode == SMode_RegBrake) {
            double least = -1;
            for (int w = 0; w < 2; w++) {
                const double a = std::fabs(c.WheelIn[w].Trq_BrakeReg_trg / (m.i_M2W[w] * k));
                if (least < 0 || a < least) least = a;
            }
            ASSERT_NEAR(c.MotorOut[0].Trq_trg, std::clamp(sign * (least + s), -g, g), 1e-9 * g) << i;
            motorChecked++;
        }
        const double braking = std::max(std::max(sign * m.Trq, 0.0) - s, 0.0);
        for (int w = 0; w < 4; w++) {
            const double i_w = w < 2 ? m.i_M2W[w] : 0;
            ASSERT_NEAR(c.WheelOut[w].Trq_BrakeReg, std::fabs(i_w * k * braking), 1e-9 * (1 + g)) << i << " " << w;
            ASSERT_NEAR(c.WheelOut[w].Trq_BrakeReg_max, std::fabs(i_w * std::max(g - s, 0.0)), 1e-9 * (1 + g)) << i;
        }
        checked++;
    }
    EXPECT_GT(motorChecked, 1000) << "regenerative braking in the profile's first braking";
    EXPECT_GT(checked, motorChecked);
    PowerTrain_Delete();
}

// The example hybrids, each of one kind.
constexpr const char *EachHybrid[] = {"MidSizeCarP2", "MidSizeCarSerial", "MidSizeCarPowerSplit",
                                      "MidSizeCarAxleSplit", "MidSizeCarMicro"};

// The cycle allocates nothing: each example hybrid from Drive through 20 s of the profile
// (electric start, engine start, acceleration to 80 km/h, cruising, the start of the braking)
// without one call of operator new; at 20 s the profile brakes from 80 km/h for 0.9 s, so the
// car runs at 80 km/h less 2 m/s^2 times that, give or take the controller's lag.
TEST_F(HybridTest, CyclesAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    for (const char *name : EachHybrid) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(readyToDrive(name));
        bool ok = true;
        const long n = allocsDuring([&] {
            for (int i = 0; ok && i < 20000; i++) {
                speedControl(i * Dt);
                ok = brakedCycle();
            }
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(n, 0);
        EXPECT_NEAR(car.v, 80 / 3.6 - 2 * 0.9, 1.5);
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

// The car's tire torques hold for its whole cycle: each hybrid's driveline takes them in the
// cycle's first sub-step only, so its estimate of the tire torque between the car's cycles runs
// over the whole cycle (the time since they were taken is the cycle's length at its end, and
// the speed they were taken at is the wheel's speed at the cycle's start), as it does for the
// conventional power trains. Taken again in every sub-step, the estimate would restart each time.
TEST_F(HybridTest, TireTorquesAreTakenOncePerCycle)
{
    for (const char *name : EachHybrid) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(readyToDrive(name));
        for (int i = 0; i < 3000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
        }
        const double rotvBefore = PowerTrain.DriveLine.WheelOut[0].rotv;
        speedControl(3000 * Dt);
        ASSERT_TRUE(brakedCycle());
        ASSERT_GT(rotvBefore, 10.0) << "the car drives";
        EXPECT_NEAR(PowerTrain.DriveLine.Time_T2W, Dt, 1e-12);
        EXPECT_EQ(PowerTrain.DriveLine.WheelIn[0].rotv_T2W, rotvBefore);
        EXPECT_NE(PowerTrain.DriveLine.WheelOut[0].rotv, rotvBefore) << "the wheel's speed moved in the cycle";
        PowerTrain_Delete();
    }
}

// The support torques the car takes are those of the cycle's last sub-step: the driveline's
// own, less the inertia reactions along the crank axis on their mountings of the clutch and
// the gear box (P2 and axle split: both; P3: the gear box's), each as the component left it at
// the end of the cycle. Summed in every sub-step they would be several times that; left out
// of the last, they would be the driveline's alone.
TEST_F(HybridTest, SupportTorquesAreThoseOfTheLastSubStep)
{
    struct tCase {
        const char *name, *keys;
        bool clutch;
    };
    const tCase cases[] = {
        {"MidSizeCarP2", "", true},
        {"MidSizeCarP2", "PowerTrain.ParallelType = P3\nPowerTrain.Control.Kind = Parallel_P3\n", false},
        {"MidSizeCarAxleSplit", "", true},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.keys);
        ASSERT_NO_FATAL_FAILURE(readyToDrive(c.name, c.keys));
        takeReports(); // P3: the example's ISG turns slower than the engine can, warned at creation
        double largest = 0;
        for (int i = 0; i < 12000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
            if (i % 250 != 0) continue;
            const tPTDriveLineIF &dl = PowerTrain.DriveLine;
            double want[3][3] = {{dl.Trq_Supp2Bdy1[0], dl.Trq_Supp2Bdy1[1], dl.Trq_Supp2Bdy1[2]},
                                 {dl.Trq_Supp2Bdy1B[0], dl.Trq_Supp2Bdy1B[1], dl.Trq_Supp2Bdy1B[2]},
                                 {dl.Trq_Supp2BdyEng[0], dl.Trq_Supp2BdyEng[1], 0}};
            tPowerTrainIF &f = PowerTrain.IF;
            double *const got[3] = {f.Trq_Supp2Bdy1, f.Trq_Supp2Bdy1B, f.Trq_Supp2BdyEng};
            const double *axis = powerTrain.Engine.CfgIF.CrankAxis;
            auto react = [&](int mounting, double T) {
                const double *v = Supp2Bdy_Target(mounting);
                for (int r = 0; r < 3; r++)
                    if (v == got[r])
                        for (int k = 0; k < 3; k++) want[r][k] -= T * axis[k];
                largest = std::max(largest, std::fabs(T));
            };
            if (c.clutch) react(powerTrain.Engine.CfgIF.Mounting, PowerTrain.Clutch[0].Trq_SuppInert);
            react(powerTrain.GearBox[0].CfgIF.Mounting, PowerTrain.GearBox.IF[0].Trq_SuppInert);
            for (int r = 0; r < 3; r++)
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(got[r][k], want[r][k], 1e-9 * (1 + std::fabs(want[r][k]))) << "cycle " << i;
        }
        EXPECT_GT(largest, 1.0) << "the inertia reactions were not all zero";
        PowerTrain_Delete();
    }
}
