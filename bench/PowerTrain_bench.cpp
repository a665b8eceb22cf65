// Benchmarks of the power train, one cycle of 1 ms: the generic power train of the example car
// (examples/Project/Data/Vehicle/MidSizeCar: "Mapping" engine with its control unit, "Manual"
// clutch and gear box, "GenRear" driveline, 5 sub-steps) on four wheel records of its own, in
// Drive in 3rd gear with the throttle holding 20 m/s; and the whole example car with that power
// train through the vehicle hook (Vhcl_Calc: car, tires, suspension, brake, power train, power
// flow), built and started as a test run builds it, driving the same way; and that car with
// the power-train kind "Dummy", rolling, for what the rest of the car's cycle costs. The same
// for the battery-electric example (MidSizeCarBEV: "BEV" with two "Mapping" motors and
// inverters, "BattECM" pack with two RC pairs, power supply "LV_HV1", battery and motor
// control, 2 sub-steps) alone and in the whole car; and one step of a "PMSM" motor.
#include "app/Vhcl.h"
#include "bench/BenchVehicle.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/PT_Electric.h"
#include "vehicle/pt/PowerTrain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double Dt = 0.001, VSet = 20;
const char *const CarFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar";
const char *const BEVFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV";

// The driver: key at "start"; clutch closed until the power train is on, then pressed with the
// brake pedal at 0.5 in neutral until Drive (no starter: the engine turns with the wheels);
// then 3rd gear, the clutch closed after the shift, and the throttle holding VSet.
struct Driver {
    int Phase = 0, Count = 0;
    void step(double v)
    {
        tVehicleControl &c = VehicleControl;
        const int state = PowerTrain.IF.OperationState;
        c.Key = 4;
        if (Phase == 0) {
            c.GearNo = 3;
            if (state >= OperState_PowerOn) Phase = 1;
        } else if (Phase == 1) {
            c.Clutch = 1;
            c.Brake = 0.5;
            c.GearNo = 0;
            if (state == OperState_Drive) Phase = 2;
        } else if (Phase == 2) {
            c.Brake = 0;
            c.GearNo = 3;
            if (++Count > 400) Phase = 3;
        } else {
            c.Clutch = 0;
            c.Gas = std::clamp(0.3 + 0.5 * (VSet - v), 0.0, 1.0);
        }
    }
    bool driving() const { return Phase == 3 && PowerTrain.IF.OperationState == OperState_Drive; }
};

// The driver of the battery-electric car: key at "start" with the brake pressed until Drive,
// then the pedal holding VSet.
struct BEVDriver {
    int Phase = 0;
    void step(double v)
    {
        tVehicleControl &c = VehicleControl;
        c.Key = 4;
        if (Phase == 0) {
            c.Brake = 0.5;
            if (PowerTrain.IF.OperationState == OperState_Drive) Phase = 1;
        } else {
            c.Brake = 0;
            c.Gas = std::clamp(0.3 + 0.5 * (VSet - v), 0.0, 1.0);
        }
    }
    bool driving() const { return Phase == 1 && PowerTrain.IF.OperationState == OperState_Drive; }
};

// The power train alone on four wheels of 0.85 kgm^2 and 0.305 m, each with a tire force that
// grows with its slip speed, on a 1500 kg point mass with the example car's drag.
struct Wheels {
    struct W {
        double Trq_T2W, Trq_WhlBearing, Trq_Brake, Trq_BrakeReg_trg, vBelt;
        double rot, rotv, Trq_Drive, Trq_DL2WC, Trq_B2WC, Trq_BrakeReg, Trq_BrakeReg_max;
    } w[4]{};
    double v = VSet, rotv0[12]{}, engine0 = 0, driveOut0 = 0;
    static constexpr double R = 0.305, Mass = 1500;

    void link()
    {
        tPowerTrainVehicle &l = PowerTrain_Vehicle;
        l = tPowerTrainVehicle{};
        l.nWheels = 4;
        for (int i = 0; i < 4; i++)
            l.Wheel[i] = {&w[i].Trq_T2W,   &w[i].Trq_WhlBearing, &w[i].Trq_Brake,
                          &w[i].Trq_BrakeReg_trg, &w[i].vBelt, &w[i].rot,
                          &w[i].rotv,      &w[i].Trq_Drive,      &w[i].Trq_DL2WC,
                          &w[i].Trq_B2WC,  &w[i].Trq_BrakeReg,   &w[i].Trq_BrakeReg_max,
                          nullptr,         nullptr};
        l.v = &v;
        l.WheelRotv0 = rotv0;
        l.EngineRotv0 = &engine0;
        l.DriveOutRotv0 = &driveOut0;
        l.CfgIn = [](tPowerTrainCfgIF *cfg) {
            cfg->nWheels = 4;
            for (int i = 0; i < 4; i++) cfg->Iyy[i] = 0.85;
            cfg->WheelRadius = R;
            cfg->Aero_Frcx = 0.5 * 1.205 * 0.29 * 2.2;
        };
    }
    void move()
    {
        double F = 0;
        for (W &x : w) {
            const double f = std::clamp(3000 * (x.rotv * R - v), -3600.0, 3600.0);
            x.Trq_T2W = -f * R;
            x.vBelt = x.rotv * R;
            F += f;
        }
        v += Dt * (F - 0.5 * 1.205 * 0.29 * 2.2 * v * v) / Mass;
    }
};

template <class D>
void powerTrainAlone(benchmark::State &state, const char *file, bool electric)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    SimCore.DeltaT = Dt;
    DDictInit();
    InfoParam_Init();
    Model_Init();
    PowerTrain_Register();
    PowerTrain_Init();
    Wheels wh;
    wh.link();
    tInfo *inf = InfoNew();
    bool ok = iRead2(nullptr, inf, file, "Vehicle") == 0 && PowerTrain_New(inf) == 0;
    D d;
    if (ok) {
        for (double &r : wh.rotv0) r = VSet / Wheels::R;
        for (auto &x : wh.w) x.rotv = VSet / Wheels::R;
        wh.driveOut0 = VSet / Wheels::R * (electric ? 3.6 : 3.70);
        wh.engine0 = wh.driveOut0 * 1.45;
        DrivMan.Start.Velocity = VSet;
        DrivMan.Start.GearNo = electric ? 1 : 3;
        SimCore.State = SCState_StartLastCycle;
        ok = PowerTrain_Calc(Dt) == 0;
        SimCore.State = SCState_Simulate;
        for (int k = 0; ok && k < 5000; k++) {
            d.step(wh.v);
            ok = PowerTrain_Calc(Dt) == 0;
            wh.move();
        }
        ok = ok && d.driving() && PowerTrain.nOS == (electric ? 2 : 5) && std::fabs(wh.v - VSet) < 1;
    }
    if (!ok) {
        state.SkipWithError("the power train was not built or did not reach Drive at 20 m/s");
    } else {
        for (auto _ : state) {
            d.step(wh.v);
            benchmark::DoNotOptimize(PowerTrain_Calc(Dt));
            wh.move();
        }
        state.counters["v"] = wh.v;
    }
    PowerTrain_Delete();
    PowerTrain_Cleanup();
    PowerTrain_Init();
    PowerTrain_Vehicle = tPowerTrainVehicle{};
    InfoParam_Cleanup();
    InfoDelete(inf);
    Model_Cleanup();
    DDictUninit();
    SimCore.State = 0;
    LogOutputHook = savedHook;
    LogCleanup();
}

void BM_GenericPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<Driver>(state, CarFile, false);
}
BENCHMARK(BM_GenericPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_BEVPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<BEVDriver>(state, BEVFile, true);
}
BENCHMARK(BM_BEVPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// One step of a permanent-magnet synchronous motor (4 pole pairs) fed with constant d/q
// voltages at constant speed, at a sub-step of 10 us.
void BM_PMSM_Step(benchmark::State &state)
{
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    DDictInit();
    InfoParam_Init();
    Model_Init();
    PowerTrain_Register();
    PowerTrain_Init();
    tInfo *inf = InfoNew();
    const char *text = "FileIdent = Vantorix-Car 14\nPowerTrain.Motor.Kind = PMSM\nPowerTrain.Motor.nPolePairs = 4\n"
                       "PowerTrain.Motor.L_d = 3e-4\nPowerTrain.Motor.L_q = 5e-4\nPowerTrain.Motor.Psi_PM = 0.08\n"
                       "PowerTrain.Motor.R = 0.02\nPowerTrain.Motor.Bdy.mass = 0\n";
    tInfoError *errs = nullptr;
    bool ok = InfoReadMem(&errs, inf, text, static_cast<int>(strlen(text))) == 0 && Motor_New(inf, 0) == 0;
    if (!ok) {
        state.SkipWithError("the PMSM was not built");
    } else {
        tPTMotorIF &m = PowerTrain.Motor[0];
        m.rotv = 100;
        m.Voltage_d = -40;
        m.Voltage_q = 60;
        for (auto _ : state) {
            m.rot += 1e-3;
            Motor_Calc(1e-5, 0);
            benchmark::ClobberMemory();
        }
        state.counters["Trq"] = m.Trq;
    }
    Motor_Delete(0);
    PowerTrain = tPowerTrain{};
    PowerTrain_Cleanup();
    PowerTrain_Init();
    InfoParam_Cleanup();
    InfoDelete(inf);
    Model_Cleanup();
    DDictUninit();
    LogOutputHook = savedHook;
}
BENCHMARK(BM_PMSM_Step)->Repetitions(10)->ReportAggregatesOnly(true);

// The example car, with its power train (dummy = false) or the kind "Dummy" in its place, so
// that the difference is what the power train costs in the car's cycle.
template <class D>
void exampleCar(benchmark::State &state, bool dummy, const char *file = CarFile, bool electric = false)
{
    BenchVehicleEnv hooks(Dt);
    tInfo *inf = hooks.Inf;
    bool ok = iRead2(nullptr, inf, file, "Vehicle") == 0;
    if (dummy) InfoSetStr(inf, "PowerTrain.Kind", "Dummy");
    D d;
    VehicleControl = tVehicleControl{}; // the last repetition's pedals must not start this one
    if (ok) {
        DrivMan.Start.GearNo = electric ? 1 : 3;
        ok = hooks.start(VSet);
        SimCore.State = SCState_StartLastCycle;
        ok = ok && Vhcl_Calc(Dt) == 0;
        SimCore.State = SCState_Simulate;
        for (int k = 0; ok && k < 5000; k++) {
            d.step(Vehicle.v);
            ok = Vhcl_Calc(Dt) == 0;
        }
        ok = ok && (dummy || (d.driving() && std::fabs(Vehicle.v - VSet) < 1));
        if (ok && BenchHashWanted()) {
            for (int k = 0; ok && k < 5000; k++) {
                d.step(Vehicle.v);
                ok = Vhcl_Calc(Dt) == 0;
            }
            BenchPrintDictHash(electric ? "battery-electric car" : "example car", 10000);
        }
    }
    if (!ok) {
        state.SkipWithError("the example car was not built or did not reach Drive at 20 m/s");
    } else {
        for (auto _ : state) {
            d.step(Vehicle.v);
            benchmark::DoNotOptimize(Vhcl_Calc(Dt));
        }
        state.counters["v"] = Vehicle.v;
    }
}

void BM_ExampleCar_Cycle(benchmark::State &state)
{
    exampleCar<Driver>(state, false);
}
BENCHMARK(BM_ExampleCar_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ExampleCar_Cycle_DummyPowerTrain(benchmark::State &state)
{
    exampleCar<Driver>(state, true);
}
BENCHMARK(BM_ExampleCar_Cycle_DummyPowerTrain)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ExampleBEVCar_Cycle(benchmark::State &state)
{
    exampleCar<BEVDriver>(state, false, BEVFile, true);
}
BENCHMARK(BM_ExampleBEVCar_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
