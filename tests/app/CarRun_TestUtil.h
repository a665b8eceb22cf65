// A car run through the application's vehicle hooks on the flat road, for the tests of the
// vhcl_tests executable: the hooks set up as at program start, a test run without route in
// still air of 1.205 kg/m^3, the example project as data directory; errors counted as the log
// counts them, so that the code under test sees its own. A run starts as the program starts
// it: built in its equilibrium, then the start's cycles (StartSim, StartLastCycle) in the
// program's order of the stages. Everything is given back in TearDown.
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
#include "vehicle/TrBrake.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/tire/Tire_TirFile.h"

#include "tests/app/StartCycles_TestUtil.h"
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
                 SimCore.Time,       SimCore.DeltaT,     SimCore.RampUpFinal, Env,
                 DrivMan,            VehicleControl,     Vehicle_Env};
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
        SimCore.RampUpFinal = saved.rampUpFinal;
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

    // One cycle of the stages the fixture runs, in the program's order: here the vehicle
    // alone (the test sets VehicleControl and the brake pedal itself); false at a failing
    // stage.
    virtual bool stages(double dt) { return Vhcl_Calc(dt) == 0; }
    // What the test run builds after the vehicle and before its first cycle; nothing here. 0, or
    // the failing step's code.
    virtual int makeModels() { return 0; }

    // Builds the vehicle of inf at speed v [m/s] in its equilibrium, as the test run's start
    // builds it (the state Start): 0, or the failing step's code.
    int build(double v)
    {
        SimCore.VhclInf = inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(inf);
        DrivMan.Start.Velocity = v;
        SimCore.State = SCState_Start;
        if (int rc = Vhcl_New(); rc != 0) return rc;
        return Vhcl_StaticCond_Calc();
    }
    // The test run started as the program starts it: the vehicle of inf built at speed v [m/s]
    // in its equilibrium, the models of makeModels, then the start's cycles of the stages (the
    // air brake networks charge and the spring brakes let go, the power train takes its start
    // gear and speeds in the last start cycle), the simulation at time 0 after them. 0, or the
    // failing step's code (-98: a start cycle failed or the ramp-up was still held after 30 s;
    // -99: the car did not reach its simulation phase).
    int start(double v)
    {
        if (int rc = build(v); rc != 0) return rc;
        if (int rc = makeModels(); rc != 0) return rc;
        if (!startCycles()) return -98;
        return Car.SimPhase == (unsigned)CarPhase_Sim ? 0 : -99;
    }
    // The start's cycles of the stages on what is built (tests/app/StartCycles_TestUtil.h);
    // false at a failing cycle or a ramp-up still held after 30 s.
    bool startCycles()
    {
        return runStartCycles([this](double dt) { return stages(dt); }, Dt);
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
    // (0: neutral), the driver pressing nothing, through the start cycles (the power train's
    // start values) into the simulation. false on any failure.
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
        return start(v) == 0;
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
    // built and started at rest in the first gear, through the start cycles into the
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
        return start(0) == 0;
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
        int rampUpFinal;
        tEnv env;
        tDrivMan drivMan;
        tVehicleControl vc;
        tVehicleEnv venv;
    } saved{};
    tInfo *tr = nullptr;
};

// A car run with the maneuver layer and the vehicle control, for the tests that steer the car by
// maneuvers: the test run's maneuvers and vehicle control made after the vehicle, each cycle
// the maneuver layer, the vehicle control with its pedals handed to the brakes, then the
// vehicle, as the program runs them; both given back in TearDown, with the expressions'
// pending writes.
class CarManeuverFixture : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        DrivMan_Init();
        VehicleControl_Init();
    }
    int makeModels() override
    {
        if (DrivMan_New() != 0) return -96;
        return VehicleControl_New(tr) != 0 ? -97 : 0;
    }
    bool stages(double dt) override
    {
        if (DrivMan_Calc(dt) < 0 || VehicleControl_Calc(dt) != 0 || VehicleControl_CalcPost(dt) != 0)
            return false;
        Brake.Pedal = VehicleControl.Brake;
        Brake.Park = VehicleControl.BrakePark;
        for (int i = 0; i < Vehicle_nTrailer && i < Trailer_nMax; i++) {
            if (TrBrake_List[i] == nullptr) continue;
            TrBrake_List[i]->Pedal = VehicleControl.Brake;
            TrBrake_List[i]->Park = VehicleControl.BrakePark;
        }
        return Vhcl_Calc(dt) == 0;
    }
    void TearDown() override
    {
        DVA_ReleaseQuant("*"); // the expressions' writes, before their quantities go
        DrivMan_Cleanup();
        VehicleControl_Delete();
        CarRunFixture::TearDown();
    }
};
