// Benchmarks of the car's suspension in one cycle: the four corners of the example car
// (examples/Project/Data/Vehicle/MidSizeCar: linear kinematics, Hookean springs in their spring
// system, Newtonian dampers with tables, Hookean bump and rebound stops, Hookean stabilisers)
// with a constant-coefficient compliance on each axle added, built as the program builds it
// and started in its static equilibrium; then the wheels moved through the travels and speeds
// of a rough road (both damper directions, now and then onto a bump stop). Measured: the
// kinematics and compliance of every axle and all force elements (the suspension's part of the
// car cycle before the tires), and the same with the carrier wrenches and wheel spin after the
// tires.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"

#include "bench/BenchVehicle.h"
#include "tests/common/KnCMapping_TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;

// The example car as the program builds it at a test-run start, in its static equilibrium on
// the flat road; made and given back with the object.
class BuiltCar {
  public:
    explicit BuiltCar(bool mapped)
    {
        tInfo *Inf = Hooks.Inf;
        Ok = iRead2(nullptr, Inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar",
                    "Vehicle") == 0;
        if (!Ok) return;
        if (!mapped) {
            // Compliance of each axle: the carrier yields 1 mm per kN along x and y, and toes
            // in by 0.1 mrad per kN of side force (coefficients per kN, Fac2SI 1e-3).
            for (const char *p : {"SuspF", "SuspR"}) {
                const std::string c = std::string(p) + ".Com.";
                set(c + "N", "1");
                set(c + "0.Kind", "CoeffConstFr2");
                set(c + "0.L.Data.Name", "tx ty rz");
                set(c + "0.L.Frc.Fac2SI", "1e-6 1e-6 1e-6");
                set(c + "0.L.Frc.x", "1 0 0");
                set(c + "0.L.Frc.y", "0 1 -0.1");
            }
        } else {
            Project = std::filesystem::temp_directory_path() /
                      ("susp_bench_" + std::to_string(getpid()));
            ProjectStr = Project.string();
            Ok = KnCMapping::exampleProject(Project, VTX_SOURCE_DIR "/examples/Project") &&
                 KnCMapping::mapAxles(Inf, Project / "Data" / "Chassis", {});
            SimCore.ProjectDir = const_cast<char *>(ProjectStr.c_str());
            // The carrier yields along x and y progressively (stiffening above 3 kN) and toes
            // in with the side force.
            for (const char *p : {"SuspF", "SuspR"}) {
                const std::string c = std::string(p) + ".Com.";
                set(c + "N", "2");
                set(c + "0.Kind", "Displace1DFr2");
                set(c + "0.L.Arg", "Frc.x");
                set(c + "0.L.Arg0", "\n-10000\n-3000\n0\n3000\n10000");
                set(c + "0.L.Data.Name", "tx");
                set(c + "0.L.Data", "\n-0.006\n-0.003\n0\n0.003\n0.006");
                set(c + "1.Kind", "Displace1DFr2");
                set(c + "1.L.Arg", "Frc.y");
                set(c + "1.L.Arg0", "\n-10000\n-3000\n0\n3000\n10000");
                set(c + "1.L.Data.Name", "ty rz");
                set(c + "1.L.Data",
                    "\n-0.006 0.0006\n-0.003 0.0003\n0 0\n0.003 -0.0003\n0.006 -0.0006");
            }
            if (!Ok) return;
        }
        Ok = Hooks.start(DrivMan.Start.Velocity);
        for (int k = 0; k < nPath; k++)
            for (int i = 0; i < 4; i++) {
                const double w = 2 * M_PI * (1.3 + 0.7 * i), t = k * Dt;
                Path[k][i][0] = car.SuspMod[i].q0 + 0.08 * std::sin(w * t + i);
                Path[k][i][1] = 0.08 * w * std::cos(w * t + i);
            }
    }
    ~BuiltCar()
    {
        if (!Project.empty()) std::filesystem::remove_all(Project);
    }
    BuiltCar(const BuiltCar &) = delete;
    BuiltCar &operator=(const BuiltCar &) = delete;

    // The travels and speeds of cycle n, from a table made beforehand (a copy of eight
    // numbers per cycle): each wheel on a sine of its own, 80 mm and 0.7 to 1.7 m/s at most,
    // which reaches the bump stops.
    void Move(int n)
    {
        const int k = n & (nPath - 1);
        for (int i = 0; i < 4; i++) {
            car.SuspMod[i].q0 = Path[k][i][0];
            car.SuspMod[i].q0p = Path[k][i][1];
        }
    }

    bool Ok = false;

  private:
    void set(const std::string &key, const char *value) { InfoSetStr(Hooks.Inf, key.c_str(), value); }

    std::filesystem::path Project; // the mapped car's project folder, removed at the end
    std::string ProjectStr;
    BenchVehicleEnv Hooks{Dt}; // after the project path it may point the core at, gone before it
    static constexpr int nPath = 4096;
    double Path[nPath][4][2] = {};
};

void run(benchmark::State &state, bool withCarrier, bool mapped = false)
{
    BuiltCar c(mapped);
    if (!c.Ok) {
        state.SkipWithError("the example car was not built or not started");
        return;
    }
    int n = 0, rc = 0;
    if (BenchHashWanted()) {
        for (int k = 0; k < 10000; k++) {
            c.Move(n++);
            rc |= Car_Susp_KnC_Calc(Dt);
            Car_Susp_FrcEl_Calc(Dt);
            if (withCarrier) Car_Susp_GenFrcs_Calc(Dt);
        }
        BenchPrintDictHash(mapped ? "mapped suspension" : withCarrier ? "suspension with carrier wrench" : "suspension", 10000);
    }
    for (auto _ : state) {
        c.Move(n++);
        rc |= Car_Susp_KnC_Calc(Dt);                // kinematics and compliance of both axles
        Car_Susp_FrcEl_Calc(Dt);                    // springs, dampers, buffers, stabilisers
        if (withCarrier) Car_Susp_GenFrcs_Calc(Dt); // carrier wrenches, wheel spin
        benchmark::ClobberMemory();
    }
    if (rc != 0) state.SkipWithError("a suspension step failed");
}

void BM_Susp_FourCorners(benchmark::State &state)
{
    run(state, false);
}
// The least of the repetitions as well: on a machine shared with other work it is the one
// nearest to the suspension's own cost.
double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_Susp_FourCorners)
    ->Repetitions(10)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

void BM_Susp_FourCornersWithCarrierWrench(benchmark::State &state)
{
    run(state, true);
}
BENCHMARK(BM_Susp_FourCornersWithCarrierWrench)
    ->Repetitions(10)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

// The car on mapped axles with displacement compliance: the same four corners.
void BM_Susp_FourCornersMapped(benchmark::State &state)
{
    run(state, false, true);
}
BENCHMARK(BM_Susp_FourCornersMapped)
    ->Repetitions(10)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
