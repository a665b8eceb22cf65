// A car run through the application's vehicle hooks on the flat road, for the tests of the
// vhcl_tests executable: the hooks set up as at program start, a test run without route in
// still air of 1.205 kg/m^3, the example project as data directory; errors counted as the log
// counts them, so that the code under test sees its own. Everything is given back in TearDown.
#pragma once

#include "app/Vhcl.h"
#include "core/expr/DVA.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/VehicleControl.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/tire/Tire_TirFile.h"

#include "tests/vehicle/Vehicle_TestUtil.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

class CarRunFixture : public VehicleFixture {
  protected:
    static constexpr double Dt = 0.001;

    void SetUp() override
    {
        VehicleFixture::SetUp();
        countErrors();
        saved = {SimCore.State,      SimCore.ProjectDir, SimCore.DataDir, SimCore.TestRunInf,
                 SimCore.SimParam,   SimCore.VhclReload, SimCore.VhclInf, SimCore.SnapshotInf,
                 SimCore.Time,       SimCore.DeltaT,     Env,             DrivMan,
                 VehicleControl,     Vehicle_Env};
        SimCore.Time = 0;
        SimCore.DeltaT = Dt; // the cycle time the models size their sub-steps by
        SimCore.ProjectDir = const_cast<char *>(VTX_SOURCE_DIR "/examples/Project");
        SimCore.DataDir = const_cast<char *>("Data");
        Env.StartRouteObjId = -1;
        Env.Road = nullptr;
        Env.AirDensity = 1.205;
        tr = InfoNew();
        SimCore.TestRunInf = tr;
        SimCore.SimParam = nullptr;
        Model_Init();
        Vhcl_Register();
        Vhcl_Init();
    }

    void TearDown() override
    {
        Vhcl_Delete(0);
        Vhcl_Cleanup();
        Model_Cleanup();
        InfoDelete(tr);
        if (SimCore.SnapshotInf != saved.snap) InfoDelete(SimCore.SnapshotInf);
        SimCore.State = saved.state;
        SimCore.ProjectDir = saved.project;
        SimCore.DataDir = saved.data;
        SimCore.TestRunInf = saved.tr;
        SimCore.SimParam = saved.sim;
        SimCore.VhclReload = saved.reload;
        SimCore.VhclInf = saved.vhcl;
        SimCore.SnapshotInf = saved.snap;
        SimCore.Time = saved.time;
        SimCore.DeltaT = saved.dt;
        Env = saved.env;
        DrivMan = saved.drivMan;
        VehicleControl = saved.vc;
        Vehicle_Env = saved.venv;
        VehicleFixture::TearDown();
    }

    // The example car's data set into inf, on its own (Magic Formula) tires, with its power
    // train.
    bool readExampleCarWithPowerTrain()
    {
        return iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar",
                      "Vehicle") == 0;
    }
    // The example car's data set into inf, on its own (Magic Formula) tires, its power train
    // replaced by the kind "Dummy": the car spins the wheels itself and the brake torques reach
    // the wheel carriers as they are, for the tests that set the wheels' torques themselves.
    bool readExampleCarOnItsTires()
    {
        if (!readExampleCarWithPowerTrain()) return false;
        return InfoSetStr(inf, "PowerTrain.Kind", "Dummy") == 0;
    }
    // The example car's data set into inf, its wheels on the tire that only carries the load
    // (Data/Tire/MidSizeCar_195_55R16: no longitudinal or lateral force, radial damping): for
    // the tests of the body, the suspension and the start, which must see no tire forces.
    bool readExampleCar()
    {
        if (!readExampleCarOnItsTires()) return false;
        for (int i = 0; i < 4; i++)
            InfoSetStr(inf, ("Tire." + std::to_string(i)).c_str(), "MidSizeCar_195_55R16");
        return true;
    }

    // The keys of the example car's Magic Formula 6.1 tire into tire as the kind sees them: its
    // tire file, which carries its property file's coefficients; false when it cannot be read.
    static bool readExampleTire(tInfo *tire)
    {
        const std::string dir = VTX_SOURCE_DIR "/examples/Project/Data/Tire/";
        return iRead2(nullptr, tire, (dir + "MidSizeCar_MF61").c_str(), "Tire") == 0;
    }

    // Builds the vehicle of inf and starts it at speed v [m/s] in its equilibrium: 0, or the
    // failing step's code (-99: it did not reach the simulation phase).
    int start(double v)
    {
        SimCore.VhclInf = inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(inf);
        DrivMan.Start.Velocity = v;
        SimCore.State = SCState_Start;
        if (int rc = Vhcl_New(); rc != 0) return rc;
        if (int rc = Vhcl_StaticCond_Calc(); rc != 0) return rc;
        SimCore.State = SCState_Simulate;
        return Car.SimPhase == (unsigned)CarPhase_Sim ? 0 : -99;
    }

    // The program's start-up cycles (StartSim, the simulation time still) until no air brake
    // network holds the start: its lines charge and the spring brakes let go before the run
    // begins, as they do in the program. false on a failing cycle or a network still braking
    // after 5 s.
    static bool rampUp()
    {
        const int state = SimCore.State;
        SimCore.State = SCState_StartSim;
        bool ok = true;
        for (int i = 0; ok && i < 5000 && (i == 0 || BrakeAirSys_StartHeld()); i++)
            ok = Vhcl_Calc(Dt) == 0;
        SimCore.State = state;
        return ok && BrakeAirSys_StartHeld() == 0;
    }

    // n cycles of the simulation with the simulation time; false at the first failing one.
    static bool run(int n)
    {
        for (int i = 0; i < n; i++) {
            if (Vhcl_Calc(Dt) != 0) return false;
            SimCore.Time += Dt;
        }
        return true;
    }

    // The example car with its power train (with the keys given set) started at v in gear
    // (0: neutral), the driver pressing nothing, through the last start cycle (the power
    // train's start values) into the simulation. false on any failure.
    bool startWithPowerTrain(double v, int gear,
                             const std::vector<std::pair<std::string, std::string>> &keys = {})
    {
        InfoDelete(inf);
        inf = InfoNew();
        if (!readExampleCarWithPowerTrain()) return false;
        for (const auto &[k, val] : keys) InfoSetStr(inf, k.c_str(), val.c_str());
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan.Start.GearNo = gear;
        if (start(v) != 0) return false;
        SimCore.State = SCState_StartLastCycle;
        if (!run(1)) return false;
        SimCore.State = SCState_Simulate;
        return true;
    }
    // As startWithPowerTrain, then through the start sequence into Drive (no starter is
    // modelled: the engine turns with the wheels until the power train is on, then clutch
    // pressed, neutral and brake pedal at 0.5 let the control take it as started), then the
    // gear engaged and the clutch closed. false on any failure.
    bool startInDrive(double v, int gear,
                      const std::vector<std::pair<std::string, std::string>> &keys = {})
    {
        if (!startWithPowerTrain(v, gear, keys)) return false;
        return engageDrive(gear, 400);
    }
    // From a started power train: key on until it is powered, then clutch pressed, neutral and
    // brake at 0.5 until Drive, the gear engaged for settle cycles and the clutch closed; false on
    // any failure or when it is not in Drive in that gear.
    static bool engageDrive(int gear, int settle)
    {
        VehicleControl.Key = 4;
        VehicleControl.GearNo = gear;
        for (int k = 0; k < 2000 && PowerTrain.IF.OperationState < OperState_PowerOn; k++)
            if (!run(1)) return false;
        VehicleControl.Clutch = 1;
        VehicleControl.Brake = 0.5;
        VehicleControl.GearNo = 0;
        for (int k = 0; k < 2000 && PowerTrain.IF.OperationState != OperState_Drive; k++)
            if (!run(1)) return false;
        VehicleControl.Brake = 0;
        VehicleControl.GearNo = gear;
        if (!run(settle)) return false;
        VehicleControl.Clutch = 0;
        return PowerTrain.IF.OperationState == OperState_Drive && PowerTrain.IF.GearNo == gear;
    }
    // The example's battery-electric car (Data/Vehicle/MidSizeCarBEV, with the keys given set)
    // built and started at rest in the first gear, through the last start cycle into the
    // simulation; false on any failure.
    bool startBEVAtRest(const std::vector<std::pair<std::string, std::string>> &keys = {})
    {
        InfoDelete(inf);
        inf = InfoNew();
        if (iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV",
                   "Vehicle") != 0)
            return false;
        for (const auto &[k, val] : keys) InfoSetStr(inf, k.c_str(), val.c_str());
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan.Start.GearNo = 1;
        if (start(0) != 0) return false;
        SimCore.State = SCState_StartLastCycle;
        if (!run(1)) return false;
        SimCore.State = SCState_Simulate;
        return true;
    }
    // The battery-electric car taken to Drive: the key turned with the brake at half pedal
    // until the power train is in Drive, then the brake released for 0.2 s. false unless in
    // Drive.
    static bool bevIntoDrive()
    {
        VehicleControl.Key = 4;
        VehicleControl.Brake = Brake.Pedal = 0.5;
        for (int k = 0; k < 3000 && PowerTrain.IF.OperationState != OperState_Drive; k++)
            if (!run(1)) return false;
        VehicleControl.Brake = Brake.Pedal = 0;
        return run(200) && PowerTrain.IF.OperationState == OperState_Drive;
    }

    // The driver of the example's test run Accelerate, its decision for one cycle: full
    // throttle, up a gear at about 6000 rpm (23.5, 34, 45 and 54 m/s), the clutch pressed and
    // the throttle closed while the gear box shifts.
    static void driveAtFullThrottle()
    {
        const double v = Vehicle.v;
        const int want = v < 23.5 ? 2 : v < 34 ? 3 : v < 45 ? 4 : v < 54 ? 5 : 6;
        VehicleControl.GearNo = std::max(VehicleControl.GearNo, want);
        const bool shifting = VehicleControl.GearNo != PowerTrain.IF.GearNo;
        VehicleControl.Clutch = shifting ? 1 : 0;
        VehicleControl.Gas = shifting ? 0 : 1;
    }
    // One cycle of that driver.
    static bool driveCycle()
    {
        driveAtFullThrottle();
        return run(1);
    }

    static double wheelLoadSum()
    {
        double f = 0;
        for (int i = 0; i < 4; i++) f += Car.Wheel[i].Fz;
        return f;
    }

    std::string firstReport() const { return Reports.empty() ? "" : Reports.front(); }

    struct {
        int state;
        char *project, *data;
        tInfo *tr, *sim;
        int reload;
        tInfo *vhcl, *snap;
        double time, dt;
        tEnv env;
        tDrivMan drivMan;
        tVehicleControl vc;
        tVehicleEnv venv;
    } saved{};
    tInfo *tr = nullptr;
};

// A car run with the maneuver layer and the vehicle control, for the tests that steer the car by
// maneuvers; both given back in TearDown, with the expressions' pending writes.
class CarManeuverFixture : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        DrivMan_Init();
        VehicleControl_Init();
    }
    void TearDown() override
    {
        DVA_ReleaseQuant("*"); // the expressions' writes, before their quantities go
        DrivMan_Cleanup();
        VehicleControl_Delete();
        CarRunFixture::TearDown();
    }
};
