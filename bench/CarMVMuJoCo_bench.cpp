// Side-by-side benchmark of the body equations of the variant Car (kinematics and dynamics, one
// cycle) against MuJoCo's mj_forward on the same tree (bench/CarMV_MuJoCo.xml: the body frame
// free in space with the six bodies of parts A and B and four wheel carriers on their travels,
// ten degrees of freedom), both with the same moving state and the same applied loads, the
// inputs varied slightly from call to call. At the end it prints how many times faster the body
// equations are (the least time of the repetitions of each). With VTX_BENCH_CYCLES=N each runs N
// calls once, untimed, for instruction counts. Built only where MuJoCo is installed (Debian's
// libmujoco-dev).
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"

#include "bench/BenchCarMV.h"
#include "bench/BenchVehicle.h"

#include <benchmark/benchmark.h>
#include <mujoco/mujoco.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr int Repetitions = 10;

// MuJoCo's model of the tree and its data, in the benchmark car's state: Fr1 at its angles and
// rates (quaternion and body-axes angular velocity), the carriers' travel rates, the carriers'
// wheel loads and generalised suspension forces, the aerodynamic force on part A.
struct MuJoCoCar {
    mjModel *m = nullptr;
    mjData *d = nullptr;
    std::string error;

    MuJoCoCar()
    {
        char msg[1000] = "";
        m = mj_loadXML(VTX_SOURCE_DIR "/bench/CarMV_MuJoCo.xml", nullptr, msg, sizeof msg);
        if (m == nullptr) {
            error = std::string("bench/CarMV_MuJoCo.xml: ") + msg;
            return;
        }
        if (m->nv != 10 || m->nbody != 11) {
            error = "bench/CarMV_MuJoCo.xml is not the tree of ten degrees of freedom";
            return;
        }
        d = mj_makeData(m);
        BenchCarMV_SetUp();
        // The same masses as the body equations' car.
        double mass = car.BdyA.Bdy.mass + car.BdyB.Bdy.mass + car.TrimLoadA.Bdy.mass +
                      car.TrimLoadB.Bdy.mass + car.VhclLoadA.Bdy.mass + car.VhclLoadB.Bdy.mass;
        for (int i = 0; i < 4; i++) mass += car.SuspMod[i].Carrier.mass;
        double mjMass = 0;
        for (int b = 1; b < m->nbody; b++) mjMass += m->body_mass[b];
        if (std::fabs(mjMass - mass) > 1e-9 * mass) {
            error = "bench/CarMV_MuJoCo.xml holds other masses than the benchmark's car";
            return;
        }
        // Fr1's orientation from its ZYX angles, its angular velocity in its own axes.
        const double *r = car.Fr1.r_zyx, *rv = car.Fr1.rv_zyx;
        const double cx = std::cos(r[0] / 2), sx = std::sin(r[0] / 2);
        const double cy = std::cos(r[1] / 2), sy = std::sin(r[1] / 2);
        const double cz = std::cos(r[2] / 2), sz = std::sin(r[2] / 2);
        d->qpos[3] = cz * cy * cx + sz * sy * sx;
        d->qpos[4] = cz * cy * sx - sz * sy * cx;
        d->qpos[5] = cz * sy * cx + sz * cy * sx;
        d->qpos[6] = sz * cy * cx - cz * sy * sx;
        for (int k = 0; k < 3; k++) d->qvel[k] = car.Fr1.v_0[k];
        d->qvel[3] = rv[0] - std::sin(r[1]) * rv[2];
        d->qvel[4] = std::cos(r[0]) * rv[1] + std::sin(r[0]) * std::cos(r[1]) * rv[2];
        d->qvel[5] = -std::sin(r[0]) * rv[1] + std::cos(r[0]) * std::cos(r[1]) * rv[2];
        for (int i = 0; i < 4; i++) {
            const tSuspMod &s = car.SuspMod[i];
            d->qvel[6 + i] = s.q0p;
            d->qfrc_applied[6 + i] = s.GenFrc0;
            d->xfrc_applied[6 * (7 + i) + 2] = s.Frc2C_2[2];
        }
        d->xfrc_applied[6 * 1 + 0] = car.Aero.Frc_1[0];
    }
    ~MuJoCoCar()
    {
        if (d != nullptr) mj_deleteData(d);
        if (m != nullptr) mj_deleteModel(m);
        CarModel_Clear();
    }
    MuJoCoCar(const MuJoCoCar &) = delete;
    MuJoCoCar &operator=(const MuJoCoCar &) = delete;

    // One call, the inputs moved as the body equations' are: the yaw a little on (here the
    // quaternion turned about z by 1e-4 rad), one carrier's travel rate by 1e-6.
    void step(int n)
    {
        constexpr double c = 0.99999999875, s = 5e-5; // cos and sin of 0.5e-4
        double *q = d->qpos + 3;
        const double w = c * q[0] - s * q[3], x = c * q[1] - s * q[2], y = c * q[2] + s * q[1],
                     z = c * q[3] + s * q[0];
        q[0] = w, q[1] = x, q[2] = y, q[3] = z;
        d->qvel[6 + (n & 3)] += 1e-6;
        mj_forward(m, d);
    }
};

void bodyStep(int n)
{
    car.Fr1.r_zyx[2] += 1e-4;
    car.SuspMod[n & 3].q0p += 1e-6;
    Vhcl_MV_Kin_Calc();
    Vhcl_MV_Dyn_Calc();
}

void BM_BodyEquations_Car(benchmark::State &state)
{
    BenchCarMV_SetUp();
    Vhcl_MV_SetFcns_Car();
    int n = 0;
    if (BenchCountedCycles() > 0) {
        for (int k = 0, m = BenchCountedCycles(); k < m; k++) bodyStep(n++);
        state.SkipWithError("counted cycles, not timed");
    } else {
        for (auto _ : state) {
            bodyStep(n++);
            benchmark::DoNotOptimize(car.Fr1.a_0[2]);
        }
    }
    CarModel_Clear();
}

void BM_MuJoCo_Forward(benchmark::State &state)
{
    MuJoCoCar mj;
    if (!mj.error.empty()) {
        state.SkipWithError(mj.error.c_str());
        return;
    }
    int n = 0;
    if (BenchCountedCycles() > 0) {
        for (int k = 0, m = BenchCountedCycles(); k < m; k++) mj.step(n++);
        state.SkipWithError("counted cycles, not timed");
    } else {
        for (auto _ : state) {
            mj.step(n++);
            benchmark::DoNotOptimize(mj.d->qacc[2]);
        }
    }
}

BENCHMARK(BM_BodyEquations_Car)->Repetitions(Repetitions);
BENCHMARK(BM_MuJoCo_Forward)->Repetitions(Repetitions);

// The console's report, and the least time per call of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    double body = std::numeric_limits<double>::infinity();
    double mujoco = std::numeric_limits<double>::infinity();
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const double t = r.GetAdjustedRealTime();
            const std::string name = r.benchmark_name();
            if (name.rfind("BM_BodyEquations_Car", 0) == 0 && t < body) body = t;
            if (name.rfind("BM_MuJoCo_Forward", 0) == 0 && t < mujoco) mujoco = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("MuJoCo %s\n", mj_versionString());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (std::isfinite(reporter.body) && std::isfinite(reporter.mujoco))
        std::printf("body equations %.0f ns, mj_forward %.0f ns a call (least of %d): the body "
                    "equations %.2f times faster\n",
                    reporter.body, reporter.mujoco, Repetitions, reporter.mujoco / reporter.body);
    benchmark::Shutdown();
    return 0;
}
