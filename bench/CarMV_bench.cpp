// Micro-benchmark of the body equations of the variant Car per cycle: kinematics and dynamics
// of a moving car with steered wheels, the inputs varied slightly from call to call; and of the
// largest two-axle variant and the three- to six-axle ones. With VTX_BENCH_HASH set it prints a
// hash of the outputs of each of the seventeen variants with every input set, so that a change of
// the kernel is checked on all of them.
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"

#include "bench/BenchCarMV.h"
#include "bench/BenchHash.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

// What the body equations wrote: the frames' motions, the coordinates' accelerations, A and B.
void hashFrame(BenchHash &h, const char *name, const tFrameMotion &f)
{
    char label[64];
    const struct {
        const char *what;
        const double *v;
        int n;
    } parts[] = {{"t_0", f.t_0, 3},         {"v_0", f.v_0, 3},       {"a_0", f.a_0, 3},
                 {"omega_0", f.omega_0, 3}, {"alpha_0", f.alpha_0, 3}, {"Tr2Fr0", f.Tr2Fr0[0], 9},
                 {"ra_zyx", f.ra_zyx, 3}};
    for (const auto &p : parts) {
        std::snprintf(label, sizeof label, "%s.%s", name, p.what);
        h.add(label, p.v, p.n);
    }
}
void hashOutputs(BenchHash &h, int nEMB, int nWheel)
{
    hashFrame(h, "Fr1", car.Fr1);
    hashFrame(h, "Fr1B", car.Fr1B);
    for (int i = 0; i < nWheel; i++) {
        hashFrame(h, "C", car.SuspMod[i].C);
        h.add("q0pp", car.SuspMod[i].q0pp);
    }
    for (int e = 0; e < nEMB; e++) {
        hashFrame(h, "EMB", car.EMB[e].Fr);
        h.add("EMB.a", car.EMB[e].a, 3);
        h.add("EMB.rax", car.EMB[e].rax);
        h.add("EMB.ray", car.EMB[e].ray);
    }
    h.add("A", car.A[0], CarModel_nEqn * CarModel_nEqn);
    h.add("B", car.B, CarModel_nEqn);
}

// With VTX_BENCH_HASH set: the outputs (those of the first nEMB mounted bodies and nWheel wheel
// slots) after 10000 calls of the kinematics and dynamics, with the inputs moving as in the
// benchmark.
void printHash(const char *what, int nEMB = 2, int nWheel = 4)
{
    if (!BenchHashWanted()) return;
    for (int n = 0; n < 10000; n++) {
        car.Fr1.r_zyx[2] += 1e-4;
        car.SuspMod[n & 3].q0p += 1e-6;
        Vhcl_MV_Kin_Calc();
        Vhcl_MV_Dyn_Calc();
    }
    BenchHash h(what, true);
    hashOutputs(h, nEMB, nWheel);
    h.print(10000);
}

// Every input any variant reads set to a value of its own: the joint, the three mounted bodies
// with their loads and mount forces, the engine's support torque, the force-coupled axles, hitch,
// jacks, virtual and support loads.
void setUpEveryInput()
{
    BenchCarMV_SetUp();
    car.Flex.JointFr1Fr1B.pos[0] = -0.3;
    car.Fr1B.r_zyx[0] = 0.01;
    car.Fr1B.r_zyx[1] = -0.005;
    car.Fr1B.rv_zyx[1] = 0.02;
    for (int k = 0; k < 3; k++) {
        car.Flex.Trq_B2A[k] = k < 2 ? 150.0 * (k + 1) : 0.0;
        car.Trq_Supp2Bdy1[k] = 10.0 * (k + 1);
        car.Trq_Supp2Bdy1B[k] = -7.0 * (k + 1);
        car.Trq_Supp2BdyEng[k] = k < 2 ? 40.0 * (k + 1) : 0.0;
        car.Hitch.Frc2Car[k] = 20.0 * (k - 1);
        car.Hitch.Trq2Car[k] = 3.0 * k;
        car.Hitch.pos[k] = -2.4 + k;
        car.Virtual.Frc_1[k] = 5.0 * (k + 2);
        car.Virtual.Trq_1[k] = 1.5 * k;
        car.Virtual.PoA[k] = 0.2 * k;
        car.VirtualB.Frc_1[k] = -4.0 * (k + 1);
        car.VirtualB.PoA[k] = -0.3 * k;
    }
    for (int j = 0; j < CarModel_nJack; j++) {
        car.Jack[j].Frc_0[2] = 50.0 * (j + 1);
        car.Jack[j].pos[0] = j < 2 ? 1.1 : -1.2;
        car.Jack[j].pos[1] = j % 2 ? -0.6 : 0.6;
    }
    for (int k = 0; k < 2; k++) {
        tCarFrcCpl &c = car.FrcCpl[k];
        c.PoA[0] = k == 0 ? 1.3 : -1.4;
        c.Frc_1[2] = 7000.0 - 500.0 * k;
        c.Frc_1[1] = 300.0 * (k + 1);
        c.Trq_1[0] = 40.0 * (k + 1);
    }
    for (int e = 0; e < 3; e++) {
        tCarEMB &m = car.EMB[e];
        BenchCarMV_SetBody(m.Bdy_J, e == 0 ? 300 : e == 1 ? 200 : 180, 60);
        BenchCarMV_SetBody(m.TrimLoad_J, 20, 2);
        BenchCarMV_SetBody(m.VhclLoad_J, 50, 5);
        m.Bdy_J.pos[2] = 0.4;
        m.TrimLoad_posEq[2] = 0.3;
        m.JointPos[0] = e == 0 ? 1.5 : e == 1 ? -1.5 : 1.1;
        m.JointPos[2] = e == 2 ? 0.5 : 1.0;
        m.v[2] = 0.01;
        m.t[0] = 0.002 * (e + 1);
        m.rx = 0.01;
        m.ry = -0.004;
        m.rvy = 0.02;
        m.GenFrcNeg[2] = -2900;
        m.GenFrcNeg[3] = 12.0;
        m.FrcPnt[0].Frc[2] = 100;
        m.FrcPnt[1].pos[0] = 0.3;
        m.FrcPnt[1].Frc[1] = -40;
        m.FrcPntBdy[0].Frc[2] = -100;
        m.FrcPntBdy[0].pos[0] = 1.4;
        m.FrcPntBdyB[2].Frc[0] = 25;
        m.FrcPntBdyB[2].pos[2] = 0.8;
    }
}

// The second rear axle of a three-axle truck: carriers RL2 and RR2 behind RL and RR, moving.
void setUpSecondRearAxle()
{
    for (int i = 4; i < 6; i++) {
        tSuspMod &s = car.SuspMod[i];
        BenchCarMV_SetBody(s.Carrier, 60, 1.2);
        s.CoM_Design_1[0] = -2.7;
        s.CoM_Design_1[1] = i % 2 ? -0.9 : 0.9;
        s.CoM_Design_1[2] = 0.5;
        for (int k = 0; k < 3; k++) s.Tr2Fr1[k][k] = 1;
        s.dCoM_dq0_1[0] = 0.02;
        s.dCoM_dq0_1[2] = 1;
        s.dOmega_dq0_1[0] = i % 2 ? -0.3 : 0.3;
        s.q0p = 0.05 * (i + 1);
        s.c_1[2] = 0.1;
        s.d_1[0] = 0.05;
        s.Frc2C_2[2] = 9000;
        s.GenFrc0 = -600;
    }
}

// The second front axle of a four-axle truck: carriers FL2 and FR2 behind FL and FR, steered
// (their carriers turn with the travel about z) and moving.
void setUpSecondFrontAxle()
{
    for (int i = 6; i < 8; i++) {
        tSuspMod &s = car.SuspMod[i];
        BenchCarMV_SetBody(s.Carrier, 55, 1.1);
        s.CoM_Design_1[0] = 1.4;
        s.CoM_Design_1[1] = i % 2 ? -0.95 : 0.95;
        s.CoM_Design_1[2] = 0.5;
        for (int k = 0; k < 3; k++) s.Tr2Fr1[k][k] = 1;
        s.dCoM_dq0_1[1] = 0.01;
        s.dCoM_dq0_1[2] = 1;
        s.dOmega_dq0_1[0] = i % 2 ? -0.25 : 0.25;
        s.dOmega_dq0_1[2] = 0.05;
        s.q0p = -0.03 * (i - 4);
        s.vSteer_1[1] = 0.01;
        s.omegaSteer_1[2] = 0.1;
        s.c_1[2] = 0.08;
        s.Frc2C_2[2] = 11000;
        s.Trq2C_2[1] = 30;
        s.GenFrc0 = -500;
    }
}

// The third and fourth rear axles of a five- or six-axle truck: carriers RL3, RR3, RL4 and RR4
// behind the second rear axle, moving.
void setUpThirdFourthRearAxles()
{
    for (int i = 8; i < 12; i++) {
        tSuspMod &s = car.SuspMod[i];
        BenchCarMV_SetBody(s.Carrier, 60, 1.2);
        s.CoM_Design_1[0] = i < 10 ? -4.0 : -5.3;
        s.CoM_Design_1[1] = i % 2 ? -0.9 : 0.9;
        s.CoM_Design_1[2] = 0.5;
        for (int k = 0; k < 3; k++) s.Tr2Fr1[k][k] = 1;
        s.dCoM_dq0_1[0] = 0.02;
        s.dCoM_dq0_1[2] = 1;
        s.dOmega_dq0_1[0] = i % 2 ? -0.3 : 0.3;
        s.q0p = 0.04 * (i - 6);
        s.c_1[2] = 0.1;
        s.d_1[0] = 0.05;
        s.Frc2C_2[2] = 8500;
        s.GenFrc0 = -550;
    }
}

// With VTX_BENCH_HASH set: for each variant the outputs after 10000 calls, every input set.
void printEveryVariantHash()
{
    if (!BenchHashWanted()) return;
    for (const char *v : {"Car", "CarFrcCplf", "CarFrcCplr", "CarFrcCpl", "CarCab", "CarEng",
                          "CarFlex", "CarFlexCab", "CarFlexEng"}) {
        setUpEveryInput();
        Vhcl_MV_SetFcns(v);
        char what[64];
        std::snprintf(what, sizeof what, "body equations %s, every input", v);
        printHash(what, 3);
    }
    for (const char *v : {"Car3Axle", "Car3AxleFlex"}) {
        setUpEveryInput();
        setUpSecondRearAxle();
        Vhcl_MV_SetFcns(v);
        char what[64];
        std::snprintf(what, sizeof what, "body equations %s, every input", v);
        printHash(what, 2, 6);
    }
    for (const char *v : {"Car4Axle", "Car4AxleFlex"}) {
        setUpEveryInput();
        setUpSecondRearAxle();
        setUpSecondFrontAxle();
        Vhcl_MV_SetFcns(v);
        char what[64];
        std::snprintf(what, sizeof what, "body equations %s, every input", v);
        printHash(what, 2, 8);
    }
    for (const char *v : {"Car5Axle", "Car5AxleFlex", "Car6Axle", "Car6AxleFlex"}) {
        setUpEveryInput();
        setUpSecondRearAxle();
        setUpSecondFrontAxle();
        setUpThirdFourthRearAxles();
        Vhcl_MV_SetFcns(v);
        char what[64];
        std::snprintf(what, sizeof what, "body equations %s, every input", v);
        printHash(what, 2, v[3] == '5' ? 10 : 12);
    }
    Vhcl_MV_SetFcns_Car();
    CarModel_Clear();
}

void BM_CarMV_KinDyn(benchmark::State &state)
{
    printEveryVariantHash();
    BenchCarMV_SetUp();
    Vhcl_MV_SetFcns_Car();
    printHash("body equations Car");
    int n = 0;
    for (auto _ : state) {
        car.Fr1.r_zyx[2] += 1e-4; // the angles move: no result can be reused
        car.SuspMod[n & 3].q0p += 1e-6;
        Vhcl_MV_Kin_Calc();
        Vhcl_MV_Dyn_Calc();
        benchmark::DoNotOptimize(car.Fr1.a_0[2]);
        n++;
    }
    CarModel_Clear();
}
BENCHMARK(BM_CarMV_KinDyn);

// The moving car with the joint bent and moving and a cab and a platform on their mounts.
void setUpJointCabPlatform()
{
    BenchCarMV_SetUp();
    car.Flex.JointFr1Fr1B.pos[0] = -0.3;
    car.Fr1B.r_zyx[0] = 0.01;
    car.Fr1B.rv_zyx[1] = 0.02;
    for (int e = 0; e < 2; e++) {
        tCarEMB &m = car.EMB[e];
        BenchCarMV_SetBody(m.Bdy_J, e == 0 ? 300 : 200, 60);
        BenchCarMV_SetBody(m.TrimLoad_J, 20, 2);
        BenchCarMV_SetBody(m.VhclLoad_J, 50, 5);
        m.Bdy_J.pos[2] = 0.4;
        m.JointPos[0] = e == 0 ? 1.5 : -1.5;
        m.JointPos[2] = 1.0;
        m.v[2] = 0.01;
        m.rx = 0.01;
        m.rvy = 0.02;
        m.GenFrcNeg[2] = -2900;
        m.FrcPnt[0].Frc[2] = 100;
    }
}

// Kinematics and dynamics of one variant per iteration, the angles and a travel rate moving.
void runKinDyn(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        car.Fr1.r_zyx[2] += 1e-4;
        car.SuspMod[n & 3].q0p += 1e-6;
        Vhcl_MV_Kin_Calc();
        Vhcl_MV_Dyn_Calc();
        benchmark::DoNotOptimize(car.Fr1.a_0[2]);
        n++;
    }
    Vhcl_MV_SetFcns_Car();
    CarModel_Clear();
}

// The largest two-axle variant: flexible body with a mounted cab on A and platform on B (22
// coordinates), both mounted bodies and the joint moving.
void BM_CarFlexCabMV_KinDyn(benchmark::State &state)
{
    setUpJointCabPlatform();
    Vhcl_MV_SetFcns("CarFlexCab");
    printHash("body equations CarFlexCab");
    runKinDyn(state);
}
BENCHMARK(BM_CarFlexCabMV_KinDyn);

// The three-axle truck bodies, rigid (22 coordinates) and flexible (24), with the second rear
// axle, cab and platform moving (the flexible one's joint too).
void BM_Car3AxleMV_KinDyn(benchmark::State &state)
{
    setUpJointCabPlatform();
    setUpSecondRearAxle();
    Vhcl_MV_SetFcns("Car3Axle");
    printHash("body equations Car3Axle", 2, 6);
    runKinDyn(state);
}
BENCHMARK(BM_Car3AxleMV_KinDyn);

void BM_Car3AxleFlexMV_KinDyn(benchmark::State &state)
{
    setUpJointCabPlatform();
    setUpSecondRearAxle();
    Vhcl_MV_SetFcns("Car3AxleFlex");
    printHash("body equations Car3AxleFlex", 2, 6);
    runKinDyn(state);
}
BENCHMARK(BM_Car3AxleFlexMV_KinDyn);

// The four-axle truck bodies, rigid (24 coordinates) and flexible (26), with both second axles,
// cab and platform moving (the flexible one's joint too).
void BM_Car4AxleMV_KinDyn(benchmark::State &state)
{
    setUpJointCabPlatform();
    setUpSecondRearAxle();
    setUpSecondFrontAxle();
    Vhcl_MV_SetFcns("Car4Axle");
    printHash("body equations Car4Axle", 2, 8);
    runKinDyn(state);
}
BENCHMARK(BM_Car4AxleMV_KinDyn);

void BM_Car4AxleFlexMV_KinDyn(benchmark::State &state)
{
    setUpJointCabPlatform();
    setUpSecondRearAxle();
    setUpSecondFrontAxle();
    Vhcl_MV_SetFcns("Car4AxleFlex");
    printHash("body equations Car4AxleFlex", 2, 8);
    runKinDyn(state);
}
BENCHMARK(BM_Car4AxleFlexMV_KinDyn);

// The five- and six-axle truck bodies (26 to 30 coordinates), every axle beyond the first two,
// cab and platform moving (the flexible ones' joint too); Car6AxleFlex is the largest system.
void kinDynTruck(benchmark::State &state, const char *variant, int nWheel)
{
    setUpJointCabPlatform();
    setUpSecondRearAxle();
    setUpSecondFrontAxle();
    setUpThirdFourthRearAxles();
    Vhcl_MV_SetFcns(variant);
    char what[64];
    std::snprintf(what, sizeof what, "body equations %s", variant);
    printHash(what, 2, nWheel);
    runKinDyn(state);
}
void BM_Car5AxleMV_KinDyn(benchmark::State &state)
{
    kinDynTruck(state, "Car5Axle", 10);
}
BENCHMARK(BM_Car5AxleMV_KinDyn);
void BM_Car5AxleFlexMV_KinDyn(benchmark::State &state)
{
    kinDynTruck(state, "Car5AxleFlex", 10);
}
BENCHMARK(BM_Car5AxleFlexMV_KinDyn);
void BM_Car6AxleMV_KinDyn(benchmark::State &state)
{
    kinDynTruck(state, "Car6Axle", 12);
}
BENCHMARK(BM_Car6AxleMV_KinDyn);
void BM_Car6AxleFlexMV_KinDyn(benchmark::State &state)
{
    kinDynTruck(state, "Car6AxleFlex", 12);
}
BENCHMARK(BM_Car6AxleFlexMV_KinDyn);

void BM_CarMV_Kin(benchmark::State &state)
{
    BenchCarMV_SetUp();
    Vhcl_MV_SetFcns_Car();
    for (auto _ : state) {
        car.Fr1.r_zyx[2] += 1e-4;
        Vhcl_MV_Kin_Calc();
        benchmark::DoNotOptimize(car.SuspMod[3].C.v_0[2]);
    }
    CarModel_Clear();
}
BENCHMARK(BM_CarMV_Kin);

void BM_CarMV_Dyn(benchmark::State &state)
{
    BenchCarMV_SetUp();
    Vhcl_MV_SetFcns_Car();
    Vhcl_MV_Kin_Calc();
    for (auto _ : state) {
        car.Aero.Frc_1[0] += 1e-3;
        Vhcl_MV_Dyn_Calc();
        benchmark::DoNotOptimize(car.Fr1.a_0[2]);
    }
    CarModel_Clear();
}
BENCHMARK(BM_CarMV_Dyn);

} // namespace

BENCHMARK_MAIN();
