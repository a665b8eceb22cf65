// Benchmarks of the power train, one cycle of 1 ms: the generic power train of the example car
// (examples/Project/Data/Vehicle/MidSizeCar: "Mapping" engine with its control unit, "Manual"
// clutch and gear box, "GenRear" driveline, 5 sub-steps) on four wheel records of its own, in
// Drive in 3rd gear with the throttle holding 20 m/s; and the whole example car with that power
// train through the vehicle hook (Vhcl_Calc: car, tires, suspension, brake, power train, power
// flow), built and started as a test run builds it, driving the same way; and that car with
// the power-train kind "Dummy", rolling, for what the rest of the car's cycle costs. The same
// for the battery-electric example (MidSizeCarBEV: "BEV" with two "Mapping" motors and
// inverters, "BattECM" pack with two RC pairs, power supply "LV_HV1", battery and motor
// control, 2 sub-steps) alone and in the whole car; and one step of a "PMSM" motor. The five
// example hybrids alone, and the parallel-P2 one in the whole car. The kind "OpenXWD" with a
// trivial outside power train, beside the kind "Dummy", for what the kind itself costs.
#include "app/Vhcl.h"
#include "bench/BenchVehicle.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double Dt = 0.001, VSet = 20;
const char *const CarFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar";
const char *const BEVFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV";
const char *const ATFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarAT";
const char *const DCTFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarDCT";
const char *const ModularTopology = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Topology/MidSizeCar_Generic";

// The keys of extra laid over a data set (and extra deleted).
bool overlayKeys(tInfo *inf, tInfo *extra, bool ok)
{
    char **keys = InfoListKeys(extra, "", 3);
    for (char **k = keys; ok && k != nullptr && *k != nullptr; ++k) InfoSetStr(inf, *k, iGetStrOpt(extra, *k, ""));
    InfoFreeTxt(keys);
    InfoDelete(extra);
    return ok;
}

// The keys of a parameter file laid over a data set (a topology over the example car).
bool overlayFile(tInfo *inf, const char *file)
{
    tInfo *extra = InfoNew();
    return overlayKeys(inf, extra, iRead2(nullptr, extra, file, "Topology") == 0);
}

// The keys of a parameter text laid over a data set (another parallel type over the P2 car).
bool overlayText(tInfo *inf, const char *text)
{
    tInfo *extra = InfoNew();
    tInfoError *errs = nullptr;
    return overlayKeys(inf, extra, InfoReadMem(&errs, extra, text, static_cast<int>(strlen(text))) == 0);
}
#define VTX_HYBRID(name) VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar" name
const char *const P2File = VTX_HYBRID("P2");

// The power train of a three-axle truck with a driven rear tandem ("Gen6x4"): a 12.8 l diesel
// of 2500 Nm from 1000 to 1400 rpm (420 kW at 1600 to 1800 rpm), a dry clutch of 4000 Nm, a
// twelve-speed box (14.93 .. 1.00, the ratios of heavy-truck boxes), the inter-axle
// differential of ratio 1 and both axles of ratio 3.08 (drive axles of long-haul 6x4 tractors);
// efficiencies 0.98 (box) and 0.96 (axles). Typical figures, not a measured truck.
const char *const TruckPT = R"(FileIdent = Vantorix-Car 14
PowerTrain.Kind = Generic
PowerTrain.Engine.Kind = Mapping
PowerTrain.Engine.I = 3.5
PowerTrain.Engine.nIdle = 600
PowerTrain.Engine.rotvOff = 400
PowerTrain.Engine.Mapping.Kind = DragFullLoad
PowerTrain.Engine.Exponent = 1
PowerTrain.Engine.FullLoadPower:
	400 800
	600 1600
	1000 2500
	1400 2500
	1700 2300
	2000 1800
	2300 0
PowerTrain.Engine.DragPower:
	400 -60
	1000 -120
	1800 -220
	2300 -300
PowerTrain.Engine.Crankshaft.Orientation = x-axis
PowerTrain.Engine.Bdy.mass = 0
PowerTrain.Engine.Tank.Bdy.mass = 0
PowerTrain.ECU.Kind = Basic
PowerTrain.Clutch.0.Kind = Manual
PowerTrain.Clutch.0.I_in = 0.05
PowerTrain.Clutch.0.I_out = 0.05
PowerTrain.Clutch.0.Trq_max = 4000
PowerTrain.Clutch.0.ConnectPos = 0.3
PowerTrain.Clutch.0.DisconnectPos = 0.7
PowerTrain.Gearbox.0.Kind = Manual
PowerTrain.Gearbox.0.I_in = 0.05
PowerTrain.Gearbox.0.I_out = 0.1
PowerTrain.Gearbox.0.iForwardGears = 14.93 11.64 9.02 7.04 5.64 4.40 3.39 2.65 2.05 1.60 1.28 1.00
PowerTrain.Gearbox.0.iBackwardGears = -13.33
PowerTrain.Gearbox.0.nFit = 500
PowerTrain.Gearbox.0.LossKind = Constant
PowerTrain.Gearbox.0.EtaForwardGears = 0.98
PowerTrain.Gearbox.0.EtaBackwardGears = 0.96
PowerTrain.Gearbox.0.Bdy.mass = 0
PowerTrain.DL.Kind = Gen6x4
PowerTrain.DL.CDiffR.i_in2cent = 1
PowerTrain.DL.CDiffR.I_in = 0.05
PowerTrain.DL.CDiffR.I_out_front = 0.05
PowerTrain.DL.CDiffR.I_out_rear = 0.05
PowerTrain.DL.RDiff.i = 3.08
PowerTrain.DL.RDiff.Eta = 0.96
PowerTrain.DL.RDiff.I_in = 0.05
PowerTrain.DL.RDiff.I_out = 0.1
PowerTrain.DL.RDiff2.i = 3.08
PowerTrain.DL.RDiff2.Eta = 0.96
PowerTrain.DL.RDiff2.I_in = 0.05
PowerTrain.DL.RDiff2.I_out = 0.1
)";

// The driver: key at "start"; clutch closed until the power train is on, then pressed with the
// brake pedal at 0.5 in neutral until Drive (no starter: the engine turns with the wheels);
// then 3rd gear, the clutch closed after the shift, and the throttle holding VSet.
struct Driver {
    static inline int Gear = 3; // the gear it drives in
    int Phase = 0, Count = 0;
    void step(double v)
    {
        tVehicleControl &c = VehicleControl;
        const int state = PowerTrain.IF.OperationState;
        c.Key = 4;
        if (Phase == 0) {
            c.GearNo = Gear;
            if (state >= OperState_PowerOn) Phase = 1;
        } else if (Phase == 1) {
            c.Clutch = 1;
            c.Brake = 0.5;
            c.GearNo = 0;
            if (state == OperState_Drive) Phase = 2;
        } else if (Phase == 2) {
            c.Brake = 0;
            c.GearNo = Gear;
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

// The driver of the converter-automatic car: key at "start", selector N and the brake pressed
// until Drive, then D and the throttle holding VSet (the transmission control shifts).
struct ATDriver {
    int Phase = 0;
    void step(double v)
    {
        tVehicleControl &c = VehicleControl;
        c.Key = 4;
        if (Phase == 0) {
            c.SelectorCtrl = 0;
            c.Brake = 0.5;
            if (PowerTrain.IF.OperationState == OperState_Drive) Phase = 1;
        } else {
            c.SelectorCtrl = 1;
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
    } w[6]{};
    double v = VSet, rotv0[12]{}, engine0 = 0, driveOut0 = 0;
    static constexpr double R = 0.305;
    static inline int N = 4;              // wheels: 4 for the cars, 6 for the truck
    static inline double Mass = 1500;     // [kg]
    static inline double IyyWheel = 0.85; // [kgm^2]
    static inline double Fmax = 3600;     // tire force limit [N]

    void link()
    {
        tPowerTrainVehicle &l = PowerTrain_Vehicle;
        l = tPowerTrainVehicle{};
        l.nWheels = N;
        for (int i = 0; i < N; i++)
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
            cfg->nWheels = N;
            for (int i = 0; i < N; i++) cfg->Iyy[i] = IyyWheel;
            cfg->WheelRadius = R;
            cfg->Aero_Frcx = 0.5 * 1.205 * 0.29 * 2.2;
        };
    }
    void move()
    {
        double F = 0;
        for (int i = 0; i < N; i++) {
            W &x = w[i];
            const double f = std::clamp(3000 * (x.rotv * R - v), -Fmax, Fmax);
            x.Trq_T2W = -f * R;
            x.vBelt = x.rotv * R;
            F += f;
        }
        v += Dt * (F - 0.5 * 1.205 * 0.29 * 2.2 * v * v) / Mass;
    }
};

template <class D>
void powerTrainAlone(benchmark::State &state, const char *file, bool electric, int nOS,
                     const char *text = nullptr, double iGear3 = 1.45, double iDiff = 3.70,
                     const char *overlay = nullptr, const char *keys = nullptr)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    SimCore.DeltaT = Dt;
    DDictInit();
    InfoParam_Init();
    Model_Init();
    PowerTrain_Register();
    if constexpr (requires { D::Register(); }) D::Register(); // a user project's own kinds
    PowerTrain_Init();
    Wheels wh;
    wh.link();
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    bool ok = (text != nullptr ? InfoReadMem(&errs, inf, text, static_cast<int>(strlen(text))) == 0
                               : iRead2(nullptr, inf, file, "Vehicle") == 0) &&
              (overlay == nullptr || overlayFile(inf, overlay)) && (keys == nullptr || overlayText(inf, keys)) &&
              PowerTrain_New(inf) == 0;
    D d;
    VehicleControl = tVehicleControl{}; // the last repetition's pedals must not start this one
    if (ok) {
        for (double &r : wh.rotv0) r = VSet / Wheels::R;
        for (auto &x : wh.w) x.rotv = VSet / Wheels::R;
        wh.driveOut0 = VSet / Wheels::R * (electric ? 3.6 : iDiff);
        wh.engine0 = wh.driveOut0 * iGear3;
        DrivMan.Start.Velocity = VSet;
        DrivMan.Start.GearNo = electric ? 1 : Driver::Gear;
        SimCore.State = SCState_StartLastCycle;
        ok = PowerTrain_Calc(Dt) == 0;
        SimCore.State = SCState_Simulate;
        for (int k = 0; ok && k < 5000; k++) {
            d.step(wh.v);
            ok = PowerTrain_Calc(Dt) == 0;
            wh.move();
        }
        ok = ok && d.driving() && (nOS == 0 || PowerTrain.nOS == nOS) && std::fabs(wh.v - VSet) < 1;
        // With VTX_BENCH_HASH set, a hash of every quantity after 5000 more cycles: a change
        // meant to keep the results shows the same hash before and after.
        if (ok && BenchHashWanted()) {
            for (int k = 0; ok && k < 5000; k++) {
                d.step(wh.v);
                ok = PowerTrain_Calc(Dt) == 0;
                wh.move();
            }
            std::string name = std::string(overlay != nullptr ? overlay
                                           : file != nullptr  ? file
                                                              : "an inline power train") +
                               (keys != nullptr ? std::string(" with ") + keys : std::string());
            std::replace(name.begin(), name.end(), '\n', ' ');
            BenchPrintDictHash(name.c_str(), 10000);
        }
    }
    if (ok && BenchCountedCycles() > 0) {
        for (int k = 0, n = BenchCountedCycles(); ok && k < n; k++) {
            d.step(wh.v);
            ok = PowerTrain_Calc(Dt) == 0;
            wh.move();
        }
        state.SkipWithError("counted cycles, not timed");
    } else if (!ok) {
        state.SkipWithError("the power train was not built or did not reach Drive at 20 m/s");
    } else {
        for (auto _ : state) {
            d.step(wh.v);
            benchmark::DoNotOptimize(PowerTrain_Calc(Dt));
            wh.move();
        }
        state.counters["v"] = wh.v;
        state.counters["gear"] = PowerTrain.IF.GearNo;
        state.counters["nOS"] = PowerTrain.nOS;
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
    powerTrainAlone<Driver>(state, CarFile, false, 5);
}
BENCHMARK(BM_GenericPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// The same power train as a topology of the kind "Modular" (Topology/MidSizeCar_Generic laid
// over the example car): every input moved along its link before its component's step.
void BM_ModularGenericPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<Driver>(state, CarFile, false, 5, nullptr, 1.45, 3.70, ModularTopology);
}
BENCHMARK(BM_ModularGenericPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// The converter-automatic example (MidSizeCarAT: the "Mapping" engine, clutch "Converter",
// gear box "Automatic", transmission control "Automatic" with its lock-up, "GenRear"), in
// Drive at 20 m/s with the lock-up closed.
void BM_ConverterAutomaticPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, ATFile, false, 5);
}
BENCHMARK(BM_ConverterAutomaticPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// The dual-clutch example (MidSizeCarDCT: clutch "Closed", gear box "DCT", transmission
// control "DCT", "GenRear"), in Drive at 20 m/s.
void BM_DualClutchPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, DCTFile, false, 0);
}
BENCHMARK(BM_DualClutchPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// The truck's power train (TruckPT above: "Gen6x4", six wheels of 10 kgm^2 on a 20 t mass) in
// 12th gear at 20 m/s (the engine at 1930 rpm).
void BM_Truck6x4PowerTrain_Cycle(benchmark::State &state)
{
    Wheels::N = 6;
    Wheels::Mass = 20000;
    Wheels::IyyWheel = 10;
    Wheels::Fmax = 40000;
    Driver::Gear = 12;
    powerTrainAlone<Driver>(state, nullptr, false, 0, TruckPT, 1.0, 3.08);
    Driver::Gear = 3;
    Wheels::N = 4;
    Wheels::Mass = 1500;
    Wheels::IyyWheel = 0.85;
    Wheels::Fmax = 3600;
}
BENCHMARK(BM_Truck6x4PowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_BEVPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<BEVDriver>(state, BEVFile, true, 2);
}
BENCHMARK(BM_BEVPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// One step of a permanent-magnet synchronous motor (4 pole pairs) fed with constant d/q
// voltages at constant speed, at a sub-step of 10 us.
// The power-train kind "OpenXWD" with an outside power train that costs next to nothing: a
// constant drive torque on each wheel that holds VSet against the drag, and a drive-line
// inertia; the control is the direct-access one. What the kind adds besides its outside model
// is this figure less that of the kind "Dummy" on the same wheels (the front end alone).
struct XWDDriver {
    static constexpr double Trq = 0.5 * 1.205 * 0.29 * 2.2 * VSet * VSet * Wheels::R / 4;
    static void *xwdNew(tInfo *, tPowerTrainXWD_CfgIF *cfg, const char *)
    {
        cfg->PTKind = 8;
        cfg->DriveLine.iDiff_mean = 3.6;
        static int handle;
        return &handle;
    }
    static int xwdCalc(void *, tPowerTrainXWD_IF *f, double)
    {
        for (int w = 0; w < f->CfgIF->nWheels; w++) {
            f->WheelOut[w].Trq_Drive = Trq;
            f->WheelOut[w].Inert_in = 0.1;
        }
        return 0;
    }
    static void xwdDelete(void *) {}
    static void Register()
    {
        tModelClassDesc d{};
        d.New = Model_Op(xwdNew);
        d.Calc = Model_Op(xwdCalc);
        d.Delete = Model_Op(xwdDelete);
        Model_Register(ModelClass_PowerTrainXWD, "BenchXWD", &d);
    }
    void step(double) { VehicleControl.Key = 4; }
    bool driving() const { return true; }
};
const char *const OpenXWDPT = "PowerTrain.Kind = OpenXWD\nPowerTrain.Control.Kind = DVA\n"
                              "PowerTrain.PTXWD.Kind = BenchXWD\n";

void BM_OpenXWDPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<XWDDriver>(state, nullptr, true, 0, OpenXWDPT);
}
BENCHMARK(BM_OpenXWDPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_DummyPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<XWDDriver>(state, nullptr, true, 0, "PowerTrain.Kind = Dummy\n");
}
BENCHMARK(BM_DummyPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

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
    if (ok && BenchCountedCycles() > 0) {
        for (int k = 0, n = BenchCountedCycles(); ok && k < n; k++) {
            d.step(Vehicle.v);
            ok = Vhcl_Calc(Dt) == 0;
        }
        state.SkipWithError("counted cycles, not timed");
    } else if (!ok) {
        state.SkipWithError("the example car was not built or did not reach Drive at 20 m/s");
    } else {
        for (auto _ : state) {
            d.step(Vehicle.v);
            benchmark::DoNotOptimize(Vhcl_Calc(Dt));
        }
        state.counters["v"] = Vehicle.v;
    }
}

// The example hybrids (MidSizeCarP2, MidSizeCarSerial, MidSizeCarPowerSplit,
// MidSizeCarAxleSplit, MidSizeCarMicro: each power train with its control, strategy modules,
// motors, inverters, batteries and power supply), in Drive at 20 m/s with the pedal holding it,
// driven as the converter-automatic car is (selector N with the brake until Drive, then D).
void BM_HybridP2PowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, P2File, false, 0);
}
BENCHMARK(BM_HybridP2PowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// The P2 example with its machine at P3 (motor 0 behind the gear box), with its control.
void BM_HybridP3PowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, P2File, false, 0, nullptr, 1.45, 3.70, nullptr,
                              "PowerTrain.ParallelType = P3\nPowerTrain.Control.Kind = Parallel_P3\n");
}
BENCHMARK(BM_HybridP3PowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_HybridSerialPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, VTX_HYBRID("Serial"), false, 0, nullptr, 1, 3.7);
}
BENCHMARK(BM_HybridSerialPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_HybridPowerSplitPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, VTX_HYBRID("PowerSplit"), false, 0, nullptr, 1, 3.9);
}
BENCHMARK(BM_HybridPowerSplitPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_HybridAxleSplitPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, VTX_HYBRID("AxleSplit"), false, 0);
}
BENCHMARK(BM_HybridAxleSplitPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_HybridMicroPowerTrain_Cycle(benchmark::State &state)
{
    powerTrainAlone<ATDriver>(state, VTX_HYBRID("Micro"), false, 0);
}
BENCHMARK(BM_HybridMicroPowerTrain_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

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

void BM_ExampleATCar_Cycle(benchmark::State &state)
{
    exampleCar<ATDriver>(state, false, ATFile);
}
BENCHMARK(BM_ExampleATCar_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ExampleBEVCar_Cycle(benchmark::State &state)
{
    exampleCar<BEVDriver>(state, false, BEVFile, true);
}
BENCHMARK(BM_ExampleBEVCar_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

// The whole parallel-P2 example car, driving at 20 m/s as the power train alone does.
void BM_ExampleP2Car_Cycle(benchmark::State &state)
{
    exampleCar<ATDriver>(state, false, P2File);
}
BENCHMARK(BM_ExampleP2Car_Cycle)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
