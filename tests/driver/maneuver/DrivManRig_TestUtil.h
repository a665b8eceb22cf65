// A maneuver layer without a car, for the tests and the benchmark of maneuvers, steps and
// commands: the registry with the built-in operator and selector mapping, a test run and
// simulation parameters held in memory, and a vehicle record of a two-axle car with a six-speed
// manual gear box that stands in drive. A few lines of motion (first-order speed from the
// pedals, engine speed from the gear) stand in for the car where the vehicle must answer.
// open() takes every global it touches, close() gives them back.
#pragma once

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VehicleControl.h"
#include "driver/maneuver/VhclOperator.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

class DrivManRig {
  public:
    static constexpr double Dt = 0.001;
    tInfo *TR = nullptr; // the test run
    tInfo *SP = nullptr; // the simulation parameters

    void open()
    {
        Saved.sim = SimCore;
        Saved.vehicle = Vehicle;
        Saved.dm = DrivMan;
        Saved.vc = VehicleControl;
        Saved.env = Env;
        Saved.driver = driver; // DrivMan_Init starts the driver model's adapter afresh
        Saved.simInfo = udf_SimInfo;
        UDF_ResetSimInfo();
        DDictInit();
        Model_Init();
        VhclOperator_Register_QOROperator();
        SelectorCtrlMapping_Register_Generic();
        Env_Init(); // the ambient defaults; the maneuver layer reads no road
        DrivMan_Init();
        VehicleControl_Init();
        tVhclCfg &c = Vehicle.Cfg;
        c.GearBoxKind = 1;
        c.nFGears = 6;
        c.nBGears = 1;
        const double ratios[7] = {0, 3.6, 2.1, 1.4, 1.1, 0.9, 0.75};
        for (int g = 0; g <= 6; g++) c.iFGear[g] = ratios[g];
        c.iBGear[1] = 3.5;
        c.iDiff = 4;
        c.WhlRadius = 0.3;
        c.WheelBase = 2.75;
        c.rotv_Idle = 83.8;
        c.SteerByTorque = 0;
        c.StartEngineWithSST = 0;
        Vehicle.OperationState = 4;
        Vehicle.Ignition = 1;
        Vehicle.v = Vehicle.PoI.vx_1 = Vehicle.PoI.ax_1 = Vehicle.Distance = 0;
        Vehicle.Engine.rotv = c.rotv_Idle;
        Vehicle.GearNo = 0;
        TR = InfoNew();
        SP = InfoNew();
        SimCore.TestRunInf = TR;
        SimCore.SimParam = SP;
        SimCore.VhclInf = nullptr;
        SimCore.DeltaT = Dt;
        SimCore.Time = 0;
        SimCore.StartNo = 2;
        SimCore.VhclReload = 0;
        SimCore.Variation = nullptr;
        SimCore.DStore = nullptr;
    }

    void close()
    {
        DrivMan_Cleanup();
        VehicleControl_Delete();
        Model_Cleanup();
        DVA_ReleaseQuant("*"); // the commands' writes, before their quantities go
        DDictUninit();
        InfoDelete(TR);
        InfoDelete(SP);
        SimCore = Saved.sim;
        Vehicle = Saved.vehicle;
        DrivMan = Saved.dm;
        VehicleControl = Saved.vc;
        Env = Saved.env;
        driver = Saved.driver;
        udf_SimInfo = Saved.simInfo;
    }

    // A fresh, empty test run.
    void resetTestRun()
    {
        InfoDelete(TR);
        TR = InfoNew();
        SimCore.TestRunInf = TR;
    }
    void keys(std::initializer_list<std::pair<const char *, const char *>> kv, tInfo *inf = nullptr)
    {
        for (const auto &p : kv) InfoSetStr(inf ? inf : TR, p.first, p.second);
    }
    // One maneuver of one longitudinal and one lateral step with these Dyn texts.
    void oneManeuver(const char *longDyn, const char *latDyn)
    {
        keys({{"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.nLongSteps", "1"},
              {"DrivMan.Man.0.nLatSteps", "1"},
              {"DrivMan.Man.0.LongStep.0.Dyn", longDyn},
              {"DrivMan.Man.0.LatStep.0.Dyn", latDyn}});
    }

    // The vehicle quantities the tests' conditions read, speed and distance (the vehicle record
    // of the rig has no wheels to declare the rest with).
    static void vehicleQuants()
    {
        DDefDouble4(nullptr, "Vhcl.v", "m/s", &Vehicle.v, DDictPlace_None);
        DDefDouble(nullptr, "Vhcl.Distance", "m", &Vehicle.Distance, DDictPlace_None);
    }
    // The load of the cycle's benchmark: ten maneuvers, each with a start and an end condition
    // on the vehicle's quantities, every one evaluated each cycle. Maneuver 0 runs throughout:
    // a VelControl to 80 km/h with automatic shifting and a sine of 5 deg at 0.5 Hz, with a step
    // command under a condition; maneuvers 1 to 9 wait for conditions that never hold.
    void tenManeuvers()
    {
        keys({{"DrivMan.nMan", "10"},
              {"DrivMan.Man.0.nLongSteps", "1"},
              {"DrivMan.Man.0.nLatSteps", "1"},
              {"DrivMan.Man.0.EndCond", "Vhcl.v > 150 / 3.6"},
              {"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 80 0 1 0 1"},
              {"DrivMan.Man.0.LongStep.0.Cmds", "[Vhcl.v > 200] Key=off"},
              {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
              {"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 5 freq 0.5 0 1000000 abs 0"}});
        for (int k = 1; k < 10; k++) {
            const std::string m = "DrivMan.Man." + std::to_string(k) + ".";
            const std::string start = "Vhcl.v > " + std::to_string(100 + k) + " && DM.Long.ManIdx == " +
                                      std::to_string(k - 1);
            keys({{(m + "nLongSteps").c_str(), "1"},
                  {(m + "nLatSteps").c_str(), "1"},
                  {(m + "StartCond").c_str(), start.c_str()},
                  {(m + "EndCond").c_str(), "Vhcl.Distance > 1e9"},
                  {(m + "LongStep.0.Dyn").c_str(), "Manual"},
                  {(m + "LatStep.0.Dyn").c_str(), "Step 0 0 0 abs"}});
        }
    }

    // The maneuver definition; DrivMan_New's result.
    int start()
    {
        if (DrivMan_New_PreVhcl() != 0) return -100;
        return DrivMan_New();
    }
    // The start phase: StartSim (the operator's work), then the last start cycle.
    void begin()
    {
        SimCore.State = SCState_StartSim;
        DrivMan_Calc(Dt);
        SimCore.State = SCState_StartLastCycle;
        DrivMan_Calc(Dt);
    }
    // One cycle in state Simulate; the layer's result. The time advances after it.
    int cycle()
    {
        SimCore.State = SCState_Simulate;
        const int r = DrivMan_Calc(Dt);
        SimCore.Time += Dt;
        return r;
    }
    // A car on the maneuver layer's pedals: speed by gas and brake when the clutch is closed,
    // the engine turning with the gear (at idle with the clutch open or in neutral).
    static void move()
    {
        const tDrivMan &d = DrivMan;
        tVhclCfg &c = Vehicle.Cfg;
        const bool closed = d.Clutch < 0.5 && d.GearNo > 0;
        const double a = (closed ? 3.0 * d.Gas : 0.0) - 8.0 * d.Brake - (Vehicle.v > 0 ? 0.2 : 0);
        Vehicle.PoI.ax_1 = a;
        Vehicle.v = std::fmax(Vehicle.v + a * Dt, 0.0);
        Vehicle.PoI.vx_1 = Vehicle.v;
        Vehicle.Distance += Vehicle.v * Dt;
        if (d.Clutch < 0.5) Vehicle.GearNo = d.GearNo;
        const double r = Vehicle.v / c.WhlRadius * c.iDiff *
                         (Vehicle.GearNo > 0 ? c.iFGear[Vehicle.GearNo] : 0.0);
        Vehicle.Engine.rotv = closed ? std::fmax(r, c.rotv_Idle) : c.rotv_Idle;
    }
    // n cycles with the stand-in car.
    void drive(int n)
    {
        for (int i = 0; i < n; i++) {
            cycle();
            move();
        }
    }

  private:
    struct {
        tSimCore sim;
        tVehicle vehicle;
        tDrivMan dm;
        tVehicleControl vc;
        tEnv env;
        tDriver driver;
        tUDFSimInfo simInfo;
    } Saved;
};
