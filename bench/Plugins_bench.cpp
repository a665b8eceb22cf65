// Generic plug-ins and the program driven as an FMU: the twelve place calls of one cycle (six
// places, before and after their writes) with no plug-in, with ten plug-ins of a registered kind
// of class Generic spread over the places, and with one of them as a parallel job; a test-run
// start (Plugins_New) that finds nothing changed with the ten plug-ins kept; one paced step of
// ten cycles through the message queues with 100 inputs and 100 outputs (60 doubles, 20 ints
// and 20 bools each way), the master's end in a thread of its own. allocs_per_cycle counts the
// calls of operator new, malloc, calloc and realloc per cycle (per paced step for the last).
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUQ.h"
#include "cosim/fmi/Plugins.h"
#include "infofile/Info.h"
#include "lib/FMUQueue.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;
constexpr double Dt = 0.001;

double Sink;
void *kindNew(tInfo *, const char *)
{
    return &Sink;
}
int kindCalc(void *instance, double dt)
{
    *static_cast<double *>(instance) += dt;
    return 0;
}
void kindDelete(void *) {}

// A test run naming n plug-ins (the first one a parallel job when job is set), read from a file
// of a directory of the benchmark's own, the plug-in layer started.
struct tPlugins {
    fs::path dir;
    tInfo *testRun = nullptr;
    tPlugins(int n, bool job)
    {
        std::string tmpl = "/tmp/vtx-pluginbench-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        dir = tmpl;
        LogOutputHook = [](int, const char *, int) { return 1; };
        SimCore.SimParam = InfoNew();
        SimCore.DeltaT = Dt;
        SimCore.State = SCState_Simulate;
        DDictInit();
        FMU_Init();
        Model_Init();
        Plugins_Init();
        tModelClassDesc d{};
        d.New = Model_Op(kindNew);
        d.Calc = Model_Op(kindCalc);
        d.Delete = Model_Op(kindDelete);
        static const char *const places[] = {"IO_In", "DM", "VC", "BC", "PTC", "IO_Out"};
        std::string text = "#INFOFILE1.1 - Do not remove this line!\n";
        for (int i = 0; i < n; i++) {
            const std::string name = "P" + std::to_string(i);
            Model_Register(ModelClass_Generic, name.c_str(), &d);
            const std::string k = "GenericPlugin." + name;
            text += k + ".AbsPlace = " + places[i % 6] + "\n" + k + ".LocalPos = " + (i % 2 ? "-1" : "0") +
                    "\n" + k + ".Reload = Auto\n";
            if (job && i == 0) text += k + ".Parallelization = 1\n";
        }
        std::ofstream(dir / "TestRun") << text;
        testRun = InfoNew();
        InfoRead(nullptr, testRun, (dir / "TestRun").c_str());
        SimCore.TestRunInf = testRun;
    }
    ~tPlugins()
    {
        Plugins_Cleanup();
        Model_Cleanup();
        FMU_Cleanup();
        DDictUninit();
        SimCore.TestRunInf = nullptr;
        InfoDelete(testRun);
        InfoDelete(SimCore.SimParam);
        SimCore.SimParam = nullptr;
        LogOutputHook = nullptr;
        if (!dir.empty()) fs::remove_all(dir);
    }
};

void placeCalls(benchmark::State &state, int n, bool job)
{
    tPlugins p(n, job);
    if (p.dir.empty() || Plugins_New() != 0 || Plugins_Count() != n) {
        state.SkipWithError("the plug-ins did not start");
        return;
    }
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        for (int place = Plugins_PlaceIn; place <= Plugins_PlaceOut; place++) {
            Plugins_CalcBefore(place, Dt);
            Plugins_CalcAfter(place, Dt);
        }
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    benchmark::DoNotOptimize(Sink);
}

void BM_PlaceCalls_NoPlugin(benchmark::State &state)
{
    placeCalls(state, 0, false);
}
BENCHMARK(BM_PlaceCalls_NoPlugin);

void BM_PlaceCalls_TenPlugins(benchmark::State &state)
{
    placeCalls(state, 10, false);
}
BENCHMARK(BM_PlaceCalls_TenPlugins);

// One plug-in as a job: its Calc runs in the job's thread, the place hands it over and waits
// for the previous cycle's end.
void BM_PlaceCalls_OnePluginAsJob(benchmark::State &state)
{
    placeCalls(state, 1, true);
}
BENCHMARK(BM_PlaceCalls_OnePluginAsJob)->UseRealTime();

void BM_PluginsNew_Unchanged(benchmark::State &state)
{
    tPlugins p(10, false);
    if (p.dir.empty() || Plugins_New() != 0) {
        state.SkipWithError("the plug-ins did not start");
        return;
    }
    for (auto _ : state) {
        if (Plugins_New() != 0 || Plugins_Count() != 10) {
            state.SkipWithError("a start failed");
            break;
        }
    }
}
BENCHMARK(BM_PluginsNew_Unchanged);

// ---- one paced step through the queues ----

constexpr int nD = 60, nI = 20, nB = 20, nX = nD + nI + nB;
double QD[2][nD];
int QI[2][nI], QB[2][nB];

template <typename T>
void put(std::vector<unsigned char> &v, T x)
{
    const size_t at = v.size();
    v.resize(at + sizeof x);
    memcpy(v.data() + at, &x, sizeof x);
}

std::vector<unsigned char> configure()
{
    std::vector<unsigned char> v;
    put(v, int32_t{0});
    v.push_back(0);
    for (int n : {nD, nI, nB, nD, nI, nB}) put(v, static_cast<uint16_t>(n));
    for (const char *dir : {"In", "Out"})
        for (int k = 0; k < nX; k++) {
            const std::string s = std::string("B.") + dir + std::to_string(k);
            v.insert(v.end(), s.c_str(), s.c_str() + s.size() + 1);
        }
    v.push_back('T');
    v.push_back(0);
    return v;
}

void BM_FMUQueue_PacedStepOfTenCycles(benchmark::State &state)
{
    LogOutputHook = [](int, const char *, int) { return 1; };
    DDictInit();
    for (int io = 0; io < 2; io++) {
        const char *dir = io == 0 ? "In" : "Out";
        const tDDictPlace place = io == 0 ? DDictPlace_IO_In : DDictPlace_None;
        for (int k = 0; k < nX; k++) {
            const std::string name = std::string("B.") + dir + std::to_string(k);
            if (k < nD)
                DDefDouble(nullptr, name.c_str(), "", &QD[io][k], place);
            else
                DDefInt(nullptr, name.c_str(), "", k < nD + nI ? &QI[io][k - nD] : &QB[io][k - nD - nI], place);
        }
    }
    tInfo *sp = InfoNew();
    InfoSetStr(sp, "FMUQueue.LibPath", FMUQUEUE_PATH);
    SimCore.SimParam = sp;
    SimCore.DeltaT = Dt;
    SimCore.Time = 0;
    SimCore.CycleCount = 1;
    SimCore.State = SimCore.NextState = SCState_Idle;
    simCore.FMUMode = 1;
    FMUQ_Core = tFMUQCore{};
    FMUQ_Core.Start = [](const char *, const char *) { SimCore.NextState = SCState_Simulate; };
    FMUQ_Core.Stop = [] { SimCore.NextState = SCState_Idle; };
    std::atomic<bool> stop{false};
    if (FMUQ_Init() != 0) {
        state.SkipWithError("the queues were not set up");
        return;
    }
    std::thread master([&] {
        int to = -1, from = -1;
        MQ_Open(&to, FMUQ_InQueueName());
        MQ_Open(&from, FMUQ_OutQueueName());
        std::vector<unsigned char> in((nX + 7) / 8, 0xff);
        for (int k = 0; k < nD; k++) put(in, 0.5 * k);
        for (int k = 0; k < nI + nB; k++) put(in, int32_t{k});
        const double dt = 10 * Dt;
        size_t cap = 4096;
        void *buf = malloc(cap);
        int type = 0;
        const std::vector<unsigned char> cfg = configure();
        FMU_QSend(to, cfg.data(), cfg.size(), 4);
        FMU_QRecv(from, &buf, &cap, &type, 5000);
        FMU_QSend(to, nullptr, 0, 7);
        while (!stop) {
            cap = 4096;
            if (FMU_QRecv(from, &buf, &cap, &type, 200) != 0) continue; // the ack, then outputs
            FMU_QSend(to, in.data(), in.size(), 13);
            FMU_QSend(to, &dt, sizeof dt, 6);
        }
        FMU_QSend(to, nullptr, 0, 8);
        free(buf);
        MQ_Close(to);
        MQ_Close(from);
    });
    auto cycle = [] {
        SimCore.State = SimCore.NextState;
        FMUQ_Recv();
        if (SimCore.State == SCState_Simulate) {
            for (int k = 0; k < nD; k++) QD[1][k] = QD[0][k] + SimCore.Time;
            SimCore.Time += Dt;
        }
        SimCore.CycleCount++;
    };
    // Into the pacing: configured, started, the first step under way.
    for (int i = 0; i < 3 && !FMUQ_Active(); i++) cycle();
    for (int i = 0; i < 20; i++) cycle();
    long steps = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        for (int i = 0; i < 10; i++) cycle();
        steps++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, steps * 10);
    stop = true;
    // The master's stop ends the run; the cycles run on until it came.
    for (int i = 0; i < 1000 && SimCore.NextState == SCState_Simulate; i++) cycle();
    master.join();
    FMUQ_Cleanup();
    FMUQ_Core = tFMUQCore{};
    simCore.FMUMode = 0;
    SimCore.SimParam = nullptr;
    InfoDelete(sp);
    DVA_ReleaseQuant("*");
    DDictUninit();
    LogOutputHook = nullptr;
}
BENCHMARK(BM_FMUQueue_PacedStepOfTenCycles)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
