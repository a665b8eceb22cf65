// Benchmark of the whole example car in one 1 ms cycle of the vehicle hook (Vhcl_Calc: car body
// of the variant Car, four Magic Formula 6.1 tires, the suspension on mapped axles (mapping
// files generated from its linear kinematics, with their compliance section) and all its force
// elements, aerodynamics, the hydraulic brake with the ESP system, the power train), built as
// the program builds it and started in its static equilibrium at 25 m/s on the flat road, then
// steered to and fro and braked now and then. Each repetition builds the car anew and runs
// 10000 cycles (10 s of driving). Argument 1 runs the same car on a road of the network instead
// of the flat plane: started on a route along a curved link (a wide left arc, eight lanes a
// side so that the weaving car stays on it), its tires, jacks and road sensor asking the road
// every cycle. With VTX_BENCH_HASH set it prints the dictionary's hash after the 10000 cycles;
// with VTX_BENCH_CYCLES=N it runs N cycles once, untimed, for instruction counts. Beside it two
// data sets of the example project as they stand: the car with both axles coupled by forces and
// the six-axle truck.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "vehicle/records/DriverRecords.h"
#include "road/network/RoadLane.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"

#include "bench/BenchVehicle.h"
#include "tests/common/KnCMapping_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/vehicle/brake/BrakeHydESP_TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr double Dt = 0.001;
constexpr int Cycles = 10000;

// The keys of text (a parameter file's text) copied into inf.
void copyKeys(tInfo *inf, const std::string &text)
{
    tInfo *src = InfoNew();
    tInfoError *errs = nullptr;
    InfoReadMem(&errs, src, text.c_str(), static_cast<int>(text.size()));
    char **keys = InfoListKeys(src, "", 3);
    for (char **k = keys; keys != nullptr && *k != nullptr; ++k) {
        const char **txt = nullptr;
        const char *s = nullptr;
        if (InfoKeyKind(src, *k) == 2 && InfoGetTxt(&txt, src, *k) == 0) {
            InfoSetTxt(inf, *k, txt);
            free(txt);
        } else if (InfoGetStr(&s, src, *k) == 0) {
            InfoSetStr(inf, *k, s);
        }
    }
    if (keys != nullptr) InfoFreeTxt(keys);
    InfoDelete(src);
}

// A link of a straight, a left arc of 600 m radius over 30 degrees and a straight, eight 3.5 m
// lanes a side (the car, steered to and fro, drifts left about as the arc turns and keeps within
// them), with a route along its first right lane; finished. The route's object id, or -1.
int curvedRoad(tTestRoad &r)
{
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(r.road, &rec);
    const struct {
        int kind;
        double p0, p1, p2;
    } segs[] = {{RST_Straight, 20, 0, 0}, {RST_TurnLeft, 600, 30, 0}, {RST_Straight, 300, 0, 0}};
    for (const auto &g : segs) {
        tRoadSegment seg{};
        seg.kind = g.kind;
        seg.p[0] = g.p0, seg.p[1] = g.p1, seg.p[2] = g.p2;
        RoadAddSegment(r.road, link, &seg, -1);
    }
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(r.road, link, &ls);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < 8; i++) {
            tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(r.road, lsId, side, &l, -1);
        }
    const int route = r.route(link, 1);
    return route >= 0 && r.finish() == 0 ? route : -1;
}

class ExampleCar {
  public:
    explicit ExampleCar(bool onRoad = false) : Project(std::filesystem::temp_directory_path() /
                           ("carexample_bench_" + std::to_string(getpid()))),
                   ProjectStr(Project.string())
    {
        SimCore.ProjectDir = const_cast<char *>(ProjectStr.c_str());
        tInfo *inf = Hooks.Inf;
        Ok = KnCMapping::exampleProject(Project, VTX_SOURCE_DIR "/examples/Project") &&
             iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar",
                    "Vehicle") == 0;
        if (!Ok) return;
        KnCMapping::tCompliance com;
        com.on = true;
        com.c[0][0] = 1e-6; // tx by Fx, ty by Fy: 1 mm per kN
        com.c[1][1] = 1e-6;
        com.c[1][5] = -1e-7; // toe in by the side force
        Ok = KnCMapping::mapAxles(inf, Project / "Data" / "Chassis", com);
        // The hydraulic brake with the ESP system in place of the pressure distribution.
        if (char **old = InfoListKeys(inf, "Brake.System", 3)) {
            for (char **k = old; *k != nullptr; ++k) InfoDelKey(inf, *k);
            InfoFreeTxt(old);
        }
        copyKeys(inf, hydESPParams());
        DrivMan.SteerBy = 1;
        if (onRoad) {
            const int route = curvedRoad(Road);
            Ok = Ok && route >= 0;
            Env.Road = Road.road;
            Env.StartRouteObjId = route;
            Env.StartPos_s = 20, Env.StartPos_t = 0; // the right lane's centre, which the route follows
            Vehicle_Env.GetStartPos = GetStartPos;
        }
        Ok = Ok && Hooks.start(25.0);
        Ok = Ok && Vehicle.HasESP == 1 && Car_Susp_Axle(0) != nullptr &&
             Car_Susp_Axle(0)->KinList.Count == 1 && Car_Susp_Axle(0)->ComList.Count == 1;
    }
    ~ExampleCar()
    {
        Vehicle_Env.GetStartPos = nullptr;
        VehicleControl.Steering.Ang = 0;
        Brake.Pedal = 0;
        std::filesystem::remove_all(Project);
    }
    ExampleCar(const ExampleCar &) = delete;
    ExampleCar &operator=(const ExampleCar &) = delete;

    // The driver's inputs of cycle n: the steering wheel on a sine of 60 degrees and 0.4 Hz,
    // the brake pedal at 30 % for half a second every 3 s.
    static void drive(int n)
    {
        const double t = n * Dt;
        VehicleControl.Steering.Ang = 1.05 * std::sin(2 * M_PI * 0.4 * t);
        Brake.Pedal = std::fmod(t, 3.0) > 2.5 ? 0.3 : 0.0;
    }

    bool Ok = false;

  private:
    std::filesystem::path Project;
    std::string ProjectStr;
    tTestRoad Road;            // the road of argument 1 (empty otherwise), gone after the car
    BenchVehicleEnv Hooks{Dt}; // after the project path it points the core at, gone before it
};

// The cycles of a started vehicle, driven as the example car: timed, or counted (then false),
// the dictionary's hash under name after the last; false also when a cycle failed or the vehicle
// stopped.
bool runCycles(benchmark::State &state, const char *name)
{
    int n = 0, rc = 0;
    const auto cycle = [&] {
        ExampleCar::drive(n++);
        rc |= Vhcl_Calc(Dt);
        SimCore.Time += Dt;
        if (n == Cycles && BenchHashWanted()) BenchPrintDictHash(name, n);
    };
    if (BenchCountedCycles() > 0) {
        for (int k = 0, m = BenchCountedCycles(); k < m; k++) cycle();
        state.SkipWithError("counted cycles, not timed");
        return false;
    }
    for (auto _ : state) {
        cycle();
        benchmark::ClobberMemory();
    }
    if (rc != 0) state.SkipWithError("a cycle failed");
    if (!(Car.Fr1.v[0] > 1.0)) state.SkipWithError("the vehicle did not keep going");
    return rc == 0 && Car.Fr1.v[0] > 1.0;
}

void BM_ExampleCar_Cycle(benchmark::State &state)
{
    ExampleCar c(state.range(0) == 1);
    if (!c.Ok) {
        state.SkipWithError("the example car was not built or not started");
        return;
    }
    if (!runCycles(state, state.range(0) == 1 ? "example car on the road" : "example car")) return;
    for (int i = 0; state.range(0) == 1 && i < 4; i++)
        if (car.SuspMod[i].Tire[0] == nullptr || car.SuspMod[i].Tire[0]->IF.onRoad != 1)
            state.SkipWithError("the car left the road");
}

// A vehicle data set of the example project as it stands (argument 0: MidSizeCarFrcCpl, the car
// with both axles coupled to the body by forces; 1: Truck12x4, the six-axle truck of 46 t), on
// the flat road, started in its static equilibrium at 25 m/s and driven as the example car.
const char *const ExampleVehicles[] = {"MidSizeCarFrcCpl", "Truck12x4"};

void BM_ExampleVehicle_Cycle(benchmark::State &state)
{
    const char *name = ExampleVehicles[state.range(0)];
    const bool truck = std::string(name).rfind("Truck", 0) == 0;
    BenchVehicleEnv env(Dt);
    SimCore.VhclClass = truck ? VhclClass_Truck : VhclClass_Car;
    const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + name;
    DrivMan.SteerBy = 1;
    if (iRead2(nullptr, env.Inf, file.c_str(), "Vehicle") != 0 || !env.start(25.0)) {
        state.SkipWithError("the vehicle was not built or not started");
        SimCore.VhclClass = VhclClass_Car;
        return;
    }
    runCycles(state, name);
    VehicleControl.Steering.Ang = 0;
    Brake.Pedal = 0;
    SimCore.VhclClass = VhclClass_Car;
}

double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_ExampleCar_Cycle)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(Cycles)
    ->Repetitions(BenchCountedCycles() > 0 ? 1 : 5) // counted: one run of the cycles asked for
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_ExampleVehicle_Cycle)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(Cycles)
    ->Repetitions(BenchCountedCycles() > 0 ? 1 : 5)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
