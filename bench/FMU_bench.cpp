// The FMU layer's costs: one cycle of the example FMU AeroDrag (and of its FMI 3.0 and FMI 1.0
// forms) through the aerodynamics proxy beside one of the built-in kind Coeff6x1 with the
// example car's coefficients; one cycle of an FMU instance with ten links of each type into its inputs (interface variables, FMU variables,
// quantities, constants, expressions) and ten of three types out of it (interface variables,
// quantities, expressions), both expression programs; a fetch served by the cache within a
// test-run start and across starts, and one read from the files; one step of the test FMU
// EchoClass through the proxies of the open all-wheel power train and of the power-train control,
// and New of the former (where the tests' build makes EchoClass). allocs_per_cycle counts the
// calls of operator new, malloc, calloc and realloc per cycle.
// The suspension's proxies: the example car's four springs a cycle through the example FMU
// HookeSpring (as the build imports it, HookeSpringF and HookeSpringR) beside the same four
// springs of the built-in kind Hookean; a step of the kinematics proxy with its auxiliary model
// (answering 2: called before and after the step) and both sides' copies, on the tests' FMU
// KnCPass; a step of a suspension controller (the tests' DampCtrl, twelve wheel slots).
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMU3Slave.h"
#include "cosim/fmi/FMUSlave.h"
#include "cosim/fmi/FMU_Import.h"
#include "cosim/fmi/FMU_Internal.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/fmu/Susp_KnC_FMU.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Susp_FrcEl.h"
#ifdef ECHOCLASS_PATH
#include "tests/vehicle/testfmu/EchoClass_TestUtil.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/fmu/PT_FMU.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;
constexpr double Dt = 0.001;

// A project of the benchmark's own, the FMU layer started; removed at the end.
struct tProject {
    fs::path dir;
    std::string dirText;
    tProject()
    {
        std::string tmpl = "/tmp/vtx-fmubench-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        dir = tmpl;
        dirText = dir.string();
        SimCore.ProjectDir = dirText.data();
        SimCore.StartNo = 1;
        LogOutputHook = [](int, const char *, int) { return 1; };
        DDictInit();
        FMU_Init();
    }
    ~tProject()
    {
        FMU_Cleanup();
        DDictUninit();
        LogOutputHook = nullptr;
        SimCore.ProjectDir = nullptr;
        if (!dir.empty()) fs::remove_all(dir);
    }
};


// The approach velocity of a car coasting at 80 km/h with a little crosswind.
void approach(tAeroIF *IF, long cycle)
{
    IF->ApproachVel_1[0] = -22.2 + 1e-5 * (double)(cycle % 1000);
    IF->ApproachVel_1[1] = 0.3;
    IF->tau_1 = std::atan2(-IF->ApproachVel_1[1], -IF->ApproachVel_1[0]);
}

// Cycles of an aerodynamics kind's instance, counting its allocations.
void runAero(benchmark::State &state, const tModelClassDesc *d, void *aero)
{
    auto calc = Model_OpAs<int(void *, tAeroIF *, double)>(d->Calc);
    tAeroIF IF{};
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        approach(&IF, cycles++);
        calc(aero, &IF, Dt);
        benchmark::DoNotOptimize(IF.Frc_1[0]);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    Model_OpAs<void(void *)>(d->Delete)(aero);
}

// range(0): 0 the FMI 2.0 AeroDrag, 1 its FMI 3.0 form AeroDrag3, 2 its FMI 1.0 form AeroDrag1.
void BM_AeroFMU_AeroDrag(benchmark::State &state)
{
    tProject p;
    Aero_Register_FMU();
    tFMUImportSummary sum;
    const char *const kinds[] = {"AeroDrag", "AeroDrag3", "AeroDrag1"};
    const char *const archives[] = {VTX_EXAMPLE_FMU, VTX_EXAMPLE_FMU3, VTX_EXAMPLE_FMU1};
    const char *kind = kinds[state.range(0)];
    if (p.dir.empty() || FMU_Import(archives[state.range(0)], ModelClass_Aero, p.dir.c_str(), &sum) != 0) {
        state.SkipWithError("the example FMU was not imported");
        return;
    }
    state.SetLabel(kind);
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Aero.Kind", kind);
    const tModelClassDesc *d = FMU_LookupProxy(ModelClass_Aero, kind);
    void *aero = d != nullptr ? Model_OpAs<void *(tInfo *, const char *)>(d->New)(inf, "Aero.Kind") : nullptr;
    if (aero == nullptr) {
        state.SkipWithError("no instance");
        InfoDelete(inf);
        return;
    }
    runAero(state, d, aero);
    InfoDelete(inf);
}
BENCHMARK(BM_AeroFMU_AeroDrag)->Arg(0)->Arg(1)->Arg(2);

void BM_AeroBuiltIn_Coeff6x1(benchmark::State &state)
{
    Model_Init();
    Aero_Register_Coeff6x1();
    LogOutputHook = [](int, const char *, int) { return 1; };
    tInfo *inf = InfoNew();
    // The example car's coefficients (Data/Vehicle/MidSizeCar).
    const char *car = "#INFOFILE1.1 - Do not remove this line!\nAero.Kind = Coeff6x1\nAero.Ax = 2.2\n"
                      "Aero.lReference = 2.75\nAero.pos = 2.425 0.0 0.0\nAero.Coeff:\n"
                      "\t-180 -0.35 0.00 0.30 0.00 -0.05 0.00\n\t-90 0.10 -1.60 0.90 -0.45 0.00 0.00\n"
                      "\t-20 0.38 -0.68 0.45 -0.19 0.06 -0.08\n\t0 0.29 0.00 0.30 0.00 0.05 0.00\n"
                      "\t20 0.38 0.68 0.45 0.19 0.06 0.08\n\t90 0.10 1.60 0.90 0.45 0.00 0.00\n"
                      "\t180 -0.35 0.00 0.30 0.00 -0.05 0.00\n";
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, car, (int)std::strlen(car));
    Env.AirDensity = 1.205;
    const tModelClassDesc *d = Model_Lookup(ModelClass_Aero, "Coeff6x1");
    void *aero = d != nullptr ? Model_OpAs<void *(tInfo *, const char *)>(d->New)(inf, "Aero.Kind") : nullptr;
    if (aero == nullptr) {
        state.SkipWithError("no instance");
    } else {
        runAero(state, d, aero);
    }
    InfoDelete(inf);
    LogOutputHook = nullptr;
    Model_Cleanup();
}
BENCHMARK(BM_AeroBuiltIn_Coeff6x1);

// ---- many links ----

constexpr int N = 10;

// The interface record of the links' proxy.
struct tManyRec {
    double in[N];   // "In<k>": sources of the FMU's inputs
    double out[N];  // "Out<k>": written by FMU variables
    double expr[N]; // "Expr<k>": written by the output program
};

// A model description of 50 inputs u<k> (value references 100 ..) and 50 outputs w<k> (150 ..,
// each the input of its number after a step) of the test FMU.
std::string manyMd()
{
    std::string vars;
    for (int k = 0; k < 50; ++k)
        vars += "<ScalarVariable name=\"u" + std::to_string(k) + "\" valueReference=\"" + std::to_string(100 + k) +
                "\" causality=\"input\"><Real start=\"0\"/></ScalarVariable>\n";
    for (int k = 0; k < 50; ++k)
        vars += "<ScalarVariable name=\"w" + std::to_string(k) + "\" valueReference=\"" + std::to_string(150 + k) +
                "\" causality=\"output\"><Real/></ScalarVariable>\n";
    return "<?xml version=\"1.0\"?>\n<fmiModelDescription fmiVersion=\"2.0\" guid=\"{8c4e810f-3df3-4a00-8276-"
           "176fa3c9f000}\">\n<CoSimulation modelIdentifier=\"TestFmu\"/>\n<ModelVariables>\n" +
           vars + "</ModelVariables>\n</fmiModelDescription>\n";
}

// Inputs u0 .. u9 from interface variables, u10 .. u19 from FMU variables, u20 .. u29 from
// quantities, u30 .. u39 constants, u40 .. u49 expressions; outputs w0 .. w9 into interface
// variables, w10 .. w19 into quantities, w20 .. w29 into interface variables by expressions.
std::string manyLinks()
{
    std::string s = "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = Many\n"
                    "Modelclass = Generic\nFMU.Outputs.ShowInDDict = 1\n";
    auto link = [&s](const std::string &key, const char *type, const std::string &rel) {
        s += key + ".Link = " + type + "\n" + key + ".Rel = " + rel + "\n";
    };
    for (int k = 0; k < N; ++k) {
        const std::string n = std::to_string(k);
        link("FMUIn.u" + n, "IFVar", "In" + n);
        s += "FMUIn.u" + n + ".Factor = 2\n";
        link("FMUIn.u" + std::to_string(10 + k), "FMUVar", "w" + std::to_string(40 + k));
        link("FMUIn.u" + std::to_string(20 + k), "DDict", "Bench.q" + n);
        link("FMUIn.u" + std::to_string(30 + k), "Value", std::to_string(k) + ".5");
        link("FMUIn.u" + std::to_string(40 + k), "RTExpr", "IF::In" + n + " * 3 + FMU::w" + n);
        link("IFVar.Out" + n, "FMUVar", "w" + n);
        link("DDict.Bench.r" + n, "FMUVar", "w" + std::to_string(10 + k));
        link("IFVar.Expr" + n, "RTExpr", "FMU::w" + std::to_string(20 + k) + " - IF::In" + n);
    }
    return s;
}

// The test FMU with the 100 variables of the links' benchmark, imported as "Many".
bool importMany(const tProject &p)
{
    const fs::path pl = p.dir / "Plugins";
    fs::create_directories(pl / "Many" / "binaries" / "linux64");
    std::ofstream(pl / "Many.fmu") << "PK";
    std::ofstream(pl / "Many" / "modelDescription.xml") << manyMd();
    std::ofstream(pl / "Many.pluginfo") << manyLinks();
    fs::copy_file(TESTFMU_PATH, pl / "Many" / "binaries" / "linux64" / "TestFmu.so");
    return FMU_Fetch(ModelClass_Generic, "Many") != nullptr;
}

void BM_FMULinks_TenOfEachType(benchmark::State &state)
{
    tProject p;
    FMU_UseDVA = 0;
    tModelClassDesc desc{};
    FMU_RegisterProxy(ModelClass_Generic, &desc);
    for (int k = 0; k < N; ++k) {
        const std::string n = std::to_string(k);
        FMU_AddInput(ModelClass_Generic, ("In" + n).c_str(), "", DDict_Double, nullptr, (int)(offsetof(tManyRec, in) + k * sizeof(double)));
        FMU_AddOutput(ModelClass_Generic, ("Out" + n).c_str(), "", DDict_Double, nullptr, (int)(offsetof(tManyRec, out) + k * sizeof(double)));
        FMU_AddOutput(ModelClass_Generic, ("Expr" + n).c_str(), "", DDict_Double, nullptr, (int)(offsetof(tManyRec, expr) + k * sizeof(double)));
    }
    static double q[N], r[N];
    for (int k = 0; k < N; ++k) {
        DDefDouble(nullptr, ("Bench.q" + std::to_string(k)).c_str(), "", &q[k], DDictPlace_None);
        DDefDouble(nullptr, ("Bench.r" + std::to_string(k)).c_str(), "", &r[k], DDictPlace_None);
    }
    tFMU *fmu = importMany(p) ? FMU_Lookup(ModelClass_Generic, "Many") : nullptr;
    tFMUSlave *s = fmu != nullptr ? FMUSlave_New(fmu, nullptr, "Bench", nullptr, Dt) : nullptr;
    if (s == nullptr) {
        state.SkipWithError("no instance");
        FMU_UseDVA = 1;
        return;
    }
    tManyRec rec{};
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        for (int k = 0; k < N; ++k) rec.in[k] = q[k] = (double)(cycles % 100 + k);
        if (FMUSlave_Calc(s, Dt, &rec) != 0) {
            state.SkipWithError("a cycle failed");
            break;
        }
        benchmark::DoNotOptimize(rec.expr[N - 1]);
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    state.SetItemsProcessed(state.iterations() * 8 * N); // links evaluated per cycle
    FMUSlave_Delete(s);
    FMU_UseDVA = 1;
}
BENCHMARK(BM_FMULinks_TenOfEachType);

// ---- the FMI 3.0 instance on the FMI 3.0 test FMU ----

// Imports the FMI 3.0 test FMU as kind with the model description md and the plug-in info lines.
tFMUSlave *fmu3Instance(const tProject &p, const std::string &kind, const std::string &md, const std::string &info,
                        const std::string &token)
{
    const fs::path pl = p.dir / "Plugins";
    fs::create_directories(pl / kind / "binaries" / "x86_64-linux");
    std::ofstream(pl / (kind + ".fmu")) << "PK";
    std::ofstream(pl / kind / "modelDescription.xml") << md;
    std::ofstream(pl / (kind + ".pluginfo"))
        << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " << kind
        << "\nFMU.GUID = " << token << "\nModelclass = Generic\n" << info;
    fs::copy_file(TESTFMU3_PATH, pl / kind / "binaries" / "x86_64-linux" / "TestFmu3.so");
    tFMU *fmu = FMU_Fetch(ModelClass_Generic, kind.c_str());
    return fmu != nullptr ? FMUSlave_New(fmu, nullptr, "Bench", nullptr, Dt) : nullptr;
}

std::string fmu3Head(const std::string &token, const std::string &iface)
{
    return "<?xml version=\"1.0\"?>\n<fmiModelDescription fmiVersion=\"3.0\" modelName=\"T\" instantiationToken=\"" +
           token + "\">\n" + iface + "<ModelVariables>\n";
}

struct tBenchRec {
    double in, out;
    int iin, iout;
    char *text;
};

// Types3 with an input and an output of every type, each input linked (a constant), the
// outputs read back every cycle.
void BM_FMU3_Types3EveryTypeLinked(benchmark::State &state)
{
    tProject p;
    tModelClassDesc desc{};
    FMU_RegisterProxy(ModelClass_Generic, &desc);
    static const char *const Types[] = {"Float32", "Float64", "Int8", "UInt8", "Int16", "UInt16", "Int32",
                                        "UInt32", "Int64", "UInt64", "Boolean", "Enumeration", "String", "Binary"};
    static const int Codes[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 3, 5, 4, 17};
    std::string md = fmu3Head("{types3}", "<CoSimulation modelIdentifier=\"TestFmu3\"/>\n"), info;
    for (int i = 0; i < 14; ++i) {
        const std::string t = Types[i], start = t == "Boolean" ? "false" : t == "Binary" ? "00ff" : "1";
        const std::string in = "<" + t + " name=\"in_" + t + "\" valueReference=\"" + std::to_string(100 + Codes[i]) +
                               "\" causality=\"input\"";
        md += t == "String" ? in + "><Start value=\"abc\"/></String>\n" : in + " start=\"" + start + "\"/>\n";
        md += "<" + t + " name=\"out_" + t + "\" valueReference=\"" + std::to_string(200 + Codes[i]) +
              "\" causality=\"output\"" + (t == "String" ? "></String>\n" : "/>\n");
        info += "FMUIn.in_" + t + ".Link = Value\nFMUIn.in_" + t + ".Rel = 3\n";
    }
    md += "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
    tFMUSlave *s = fmu3Instance(p, "Types3", md, info, "{types3}");
    if (s == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    tBenchRec rec{};
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        if (FMUSlave_Calc(s, Dt, &rec) != 0) {
            state.SkipWithError("a cycle failed");
            break;
        }
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles); // String and Binary copied into held buffers
    FMUSlave_Delete(s);
}
BENCHMARK(BM_FMU3_Types3EveryTypeLinked);

// The clock check of Clocked3's three clocks; range(0) 1: the periodic one due every 10 cycles,
// the wait for the activation handed to the worker not timed (the pause itself is); 0: none due.
void BM_FMU3_ClockCheckThreeClocks(benchmark::State &state)
{
    const bool due = state.range(0) == 1;
    tProject p;
    tModelClassDesc desc{};
    FMU_RegisterProxy(ModelClass_Generic, &desc);
    FMU_AddInput(ModelClass_Generic, "IIn", "", DDict_Int, nullptr, offsetof(tBenchRec, iin));
    const std::string md =
        fmu3Head("{clocked3}", "<CoSimulation modelIdentifier=\"TestFmu3\"/>\n<ScheduledExecution "
                               "modelIdentifier=\"TestFmu3\"/>\n") +
        "<Clock name=\"periodic\" valueReference=\"1001\" causality=\"input\" intervalVariability=\"fixed\" "
        "intervalDecimal=\"0.01\" shiftDecimal=\"" + std::string(due ? "0" : "1e9") + "\" priority=\"3\"/>\n"
        "<Clock name=\"trig\" valueReference=\"1002\" causality=\"input\" intervalVariability=\"triggered\" "
        "priority=\"1\"/>\n"
        "<Clock name=\"cd\" valueReference=\"1003\" causality=\"input\" intervalVariability=\"countdown\"/>\n"
        "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
    tFMUSlave *s = fmu3Instance(p, "Clocked3", md, "FMUIn.trig.Link = IFVar\nFMUIn.trig.Rel = IIn\n", "{clocked3}");
    if (s == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    auto *f = reinterpret_cast<tFMU3Slave *>(s);
    tBenchRec rec{};
    long cycles = 0;
    SimCore.State = SCState_Simulate; // the time moves: clocks are due
    countAllAllocs(true);
    for (auto _ : state) {
        if (FMUSlave_Calc(s, Dt, &rec) != 0) {
            state.SkipWithError("a check failed");
            break;
        }
        if (due) {
            // Not timed: the activation the check handed over runs to its end.
            state.PauseTiming();
            for (int i = 0; i < f->nClocks; ++i)
                while (f->clocks[i].running) sched_yield();
            state.ResumeTiming();
        }
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    state.counters["activations"] = (double)f->clocks[0].activations;
    if (due && f->clocks[0].activations == 0) state.SkipWithError("no activation");
    FMUSlave_Delete(s);
    SimCore.State = SCState_Unknown;
}
BENCHMARK(BM_FMU3_ClockCheckThreeClocks)->Arg(0)->Arg(1);

// The time from the clock check (the cycle's call) to the start of the model partition it hands
// to the clock's worker: the inputs set, the worker woken, its inputs exchanged, until the FMU's
// fmi3ActivateModelPartition begins (the test FMU notes the moment). A periodic clock due every
// cycle; each iteration waits for the activation's end, untimed. Manual time: the latency alone;
// max_us the longest.
void BM_FMU3_ClockCheckToPartitionStart(benchmark::State &state)
{
    tProject p;
    tModelClassDesc desc{};
    FMU_RegisterProxy(ModelClass_Generic, &desc);
    const std::string md =
        fmu3Head("{clocked3}", "<ScheduledExecution modelIdentifier=\"TestFmu3\"/>\n") +
        "<Clock name=\"periodic\" valueReference=\"1001\" causality=\"input\" intervalVariability=\"fixed\" "
        "intervalDecimal=\"0.001\" shiftDecimal=\"0\" priority=\"0\"/>\n"
        "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
    tFMUSlave *s = fmu3Instance(p, "Clocked3L", md, "", "{clocked3}");
    void *lib = dlopen((p.dir / "Plugins" / "Clocked3L" / "binaries" / "x86_64-linux" / "TestFmu3.so").c_str(),
                       RTLD_NOW | RTLD_NOLOAD);
    auto started = lib != nullptr ? reinterpret_cast<long long (*)()>(dlsym(lib, "testfmu_activate_ns")) : nullptr;
    if (s == nullptr || started == nullptr) {
        state.SkipWithError("no instance");
        if (lib != nullptr) dlclose(lib);
        if (s != nullptr) FMUSlave_Delete(s);
        return;
    }
    auto *f = reinterpret_cast<tFMU3Slave *>(s);
    tBenchRec rec{};
    double maxNs = 0;
    long late = 0;
    SimCore.State = SCState_Simulate; // the time moves: the clock is due in every cycle
    for (auto _ : state) {
        const int before = f->clocks[0].activations;
        const auto t0 = std::chrono::steady_clock::now();
        if (FMUSlave_Calc(s, Dt, &rec) != 0) {
            state.SkipWithError("a check failed");
            break;
        }
        while (f->clocks[0].running || f->clocks[0].activations == before) sched_yield();
        const double ns = static_cast<double>(started() - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                              t0.time_since_epoch()).count());
        if (ns < 0) ++late; // no activation began in this cycle: a fault of the check
        maxNs = std::max(maxNs, ns);
        state.SetIterationTime(std::max(ns, 0.0) * 1e-9);
    }
    state.counters["max_us"] = maxNs * 1e-3;
    state.counters["missed"] = static_cast<double>(late);
    FMUSlave_Delete(s);
    dlclose(lib);
    SimCore.State = SCState_Unknown;
}
BENCHMARK(BM_FMU3_ClockCheckToPartitionStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- fetching ----

// range(0): 0 the same test-run start (no file time compared), 1 a new start each time (the
// files' times compared), 2 read anew each time (cache emptied).
void BM_FMUFetch(benchmark::State &state)
{
    tProject p;
    tModelClassDesc desc{};
    FMU_RegisterProxy(ModelClass_Generic, &desc);
    if (p.dir.empty() || !importMany(p)) {
        state.SkipWithError("the FMU was not fetched");
        return;
    }
    const int mode = (int)state.range(0);
    for (auto _ : state) {
        if (mode == 1) SimCore.StartNo++;
        if (mode == 2) fmu_cache_clear();
        benchmark::DoNotOptimize(FMU_Fetch(ModelClass_Generic, "Many"));
    }
    state.SetLabel(mode == 0 ? "cache, same start" : mode == 1 ? "cache, next start" : "files");
}
BENCHMARK(BM_FMUFetch)->Arg(0)->Arg(1)->Arg(2);

// ---- the suspension ----

// The example car's spring keys (Data/Vehicle/MidSizeCar) with the kinds of front and rear.
tInfo *springKeys(const char *front, const char *rear)
{
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "SuspF.Spring.Kind", front);
    InfoSetStr(inf, "SuspR.Spring.Kind", rear);
    for (const char *k : {"SuspF.Spring = 27500", "SuspF.Spring.Amplify = 1", "SuspF.Spring.l0 = 0.4016",
                          "SuspR.Spring = 31500", "SuspR.Spring.Amplify = 1", "SuspR.Spring.l0 = 0.3216"}) {
        const std::string kv = k;
        const size_t eq = kv.find(" = ");
        InfoSetStr(inf, kv.substr(0, eq).c_str(), kv.substr(eq + 3).c_str());
    }
    return inf;
}

// Cycles of four springs (FL, FR, RL, RR) of class Susp_Spring: each one's length moves a little
// about its static one, its force computed.
void runSprings(benchmark::State &state, tInfo *inf, const tModelClassDesc *front, const tModelClassDesc *rear)
{
    using tNew = void *(tInfo *, void *, const char *);
    using tCalc = int(void *, tSusp_FrcElIF *, double);
    tSusp_SpringCfgIF cfg[4]{};
    void *h[4] = {};
    const tModelClassDesc *d[4] = {front, front, rear, rear};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        cfg[i].SuspModID = i;
        h[i] = Model_OpAs<tNew>(d[i]->New)(inf, &cfg[i], i < 2 ? "SuspF.Spring.Kind" : "SuspR.Spring.Kind");
        ok = ok && h[i] != nullptr;
    }
    tSusp_FrcElIF IF[4]{};
    const double l0[4] = {0.25, 0.25, 0.22, 0.22};
    long cycles = 0;
    SimCore.State = SCState_Simulate;
    if (ok) {
        countAllAllocs(true);
        for (auto _ : state) {
            const double dl = 1e-5 * (double)(cycles % 1000);
            for (int i = 0; i < 4; ++i) {
                IF[i].length = l0[i] + dl;
                Model_OpAs<tCalc>(d[i]->Calc)(h[i], &IF[i], Dt);
            }
            benchmark::DoNotOptimize(IF[3].Force);
            cycles++;
        }
        countAllAllocs(false);
        reportAllocsPerCycle(state, cycles);
        if (!(IF[0].Force > 1000)) state.SkipWithError("no spring force");
    } else {
        state.SkipWithError("no instance");
    }
    for (int i = 0; i < 4; ++i) {
        if (h[i] != nullptr) Model_OpAs<void(void *)>(d[i]->Delete)(h[i]);
        Susp_FrcEl_CfgFree(&cfg[i]);
    }
    SimCore.State = SCState_Unknown;
}

void BM_SuspSpringsFMU_HookeSpring(benchmark::State &state)
{
    tProject p;
    Susp_Register_FMUs();
    // The build's import of the example FMU, plug-in info files and all.
    std::error_code ec;
    fs::create_directories(p.dir / "Plugins", ec);
    for (const char *k : {"HookeSpringF", "HookeSpringR"}) {
        fs::copy(fs::path(VTX_BUILT_PLUGINS) / k, p.dir / "Plugins" / k, fs::copy_options::recursive, ec);
        for (const char *ext : {".fmu", ".pluginfo"})
            fs::copy_file(fs::path(VTX_BUILT_PLUGINS) / (std::string(k) + ext), p.dir / "Plugins" / (std::string(k) + ext), ec);
    }
    const tModelClassDesc *f = FMU_LookupProxy(ModelClass_Susp_Spring, "HookeSpringF");
    const tModelClassDesc *r = FMU_LookupProxy(ModelClass_Susp_Spring, "HookeSpringR");
    if (f == nullptr || r == nullptr) {
        state.SkipWithError("the example FMU was not imported by the build");
        return;
    }
    tInfo *inf = springKeys("HookeSpringF", "HookeSpringR");
    runSprings(state, inf, f, r);
    InfoDelete(inf);
}
BENCHMARK(BM_SuspSpringsFMU_HookeSpring);

void BM_SuspSpringsBuiltIn_Hookean(benchmark::State &state)
{
    Model_Init();
    Susp_Spring_Register_HookeanSpring();
    LogOutputHook = [](int, const char *, int) { return 1; };
    tInfo *inf = springKeys("Hookean", "Hookean");
    const tModelClassDesc *d = Model_Lookup(ModelClass_Susp_Spring, "Hookean");
    if (d == nullptr)
        state.SkipWithError("no kind");
    else
        runSprings(state, inf, d, d);
    InfoDelete(inf);
    LogOutputHook = nullptr;
    Model_Cleanup();
}
BENCHMARK(BM_SuspSpringsBuiltIn_Hookean);

// The tests' FMU in Plugins/<kind> of the project with variables vars and plug-in info lines.
void importTestFmu(const tProject &p, const std::string &kind, const char *lib, const char *id, const char *guid,
                   const char *modelClass, const std::string &vars, const std::string &info)
{
    const fs::path pl = p.dir / "Plugins";
    fs::create_directories(pl / kind / "binaries" / "linux64");
    std::ofstream(pl / (kind + ".fmu")) << "PK";
    std::ofstream(pl / kind / "modelDescription.xml")
        << "<?xml version=\"1.0\"?>\n<fmiModelDescription fmiVersion=\"2.0\" guid=\"" << guid
        << "\">\n<CoSimulation modelIdentifier=\"" << id << "\"/>\n<ModelVariables>\n" << vars
        << "</ModelVariables>\n</fmiModelDescription>\n";
    std::ofstream(pl / (kind + ".pluginfo"))
        << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " << kind
        << "\nFMU.GUID = " << guid << "\nModelclass = " << modelClass << "\n" << info;
    fs::copy_file(lib, pl / kind / "binaries" / "linux64" / (std::string(id) + ".so"));
}
// A Real variable of a model description; its link onto the interface variable of its name.
std::string realVar(const std::string &name, int vr, const char *causality)
{
    return "<ScalarVariable name=\"" + name + "\" valueReference=\"" + std::to_string(vr) + "\" causality=\"" +
           causality + "\"><Real" + (std::string(causality) == "output" ? "" : " start=\"0\"") +
           "/></ScalarVariable>\n";
}
std::string linkOf(const std::string &name, bool input)
{
    return input ? "FMUIn." + name + ".Link = IFVar\nFMUIn." + name + ".Rel = " + name + "\n"
                 : "IFVar." + name + ".Link = FMUVar\nIFVar." + name + ".Rel = " + name + "\n";
}

// The auxiliary model of the kinematics benchmark: it writes its share of the kinematics and
// asks to be called after the step too.
struct tBenchAux {
    int Phase;
};
void *benchAuxNew(tInfo *, tSuspKnC_CfgIF *, const char *, const char *)
{
    return new tBenchAux{0};
}
int benchAuxCalc(void *h, tSuspKnC_IF *own, tSuspKnC_IF *opp, double)
{
    if (static_cast<tBenchAux *>(h)->Phase == SuspKnC_AuxBeforeStep) {
        own->Kin[SuspKin_tz] = own->qComp;
        opp->Kin[SuspKin_tz] = opp->qComp;
    }
    return SuspKnC_AuxStepAndAfter;
}
void benchAuxDelete(void *h)
{
    delete static_cast<tBenchAux *>(h);
}

// One step of the kinematics proxy: the auxiliary model twice, both sides copied in and out,
// the FMU with both sides' compression in and their vertical kinematics out.
void BM_SuspKnCFMU_StepWithAuxiliaryModel(benchmark::State &state)
{
    tProject p;
    Model_Init();
    SuspKnC_Register_FMU();
    tModelClassDesc aux{};
    aux.New = Model_Op(benchAuxNew);
    aux.Calc = Model_Op(benchAuxCalc);
    aux.Delete = Model_Op(benchAuxDelete);
    Model_Register(ModelClass_SuspKnC, "_BenchAux", &aux);
    std::string vars, links;
    const char *names[4][2] = {{"Main.qComp", "input"}, {"Opp.qComp", "input"}, {"Main.Kin.tz", "output"},
                               {"Opp.Kin.tz", "output"}};
    const int vr[4] = {0, 1, 100, 101};
    for (int k = 0; k < 4; ++k) {
        vars += realVar(names[k][0], vr[k], names[k][1]);
        links += linkOf(names[k][0], k < 2);
    }
    importTestFmu(p, "KnCBench", KNCPASS_PATH, "KnCPass", "{4b1c0000-0000-4000-8000-000000000146}", "SuspKnC",
                  vars + "<ScalarVariable name=\"gain\" valueReference=\"200\" causality=\"parameter\" "
                         "variability=\"fixed\"><Real start=\"1\"/></ScalarVariable>\n",
                  links + "SuspKnC.DoubleSided = 1\nSuspKnC.Use_qSteer = 0\nSuspKnC.Use_qCompOpp = 0\n"
                          "SuspKnC.ForceCoupling = 0\nSuspKnC.JointType = FREEZXY\nSuspKnC.FrcFrame = Fr2\n"
                          "FMU.AuxiliaryModel = _BenchAux\n");
    const tModelClassDesc *d = FMU_LookupProxy(ModelClass_SuspKnC, "KnCBench");
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "SuspF.Kin.Kind", "KnCBench");
    tSuspKnC_CfgIF cl{}, cr{};
    cr.SuspNo = 1;
    using tNew = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
    using tCalc = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
    void *h = d != nullptr ? Model_OpAs<tNew>(d->New)(inf, &cl, "SuspF.Kin.Kind", "SuspF.Kin.") : nullptr;
    if (h == nullptr) {
        state.SkipWithError("no instance");
    } else {
        tSuspKnC_IF l{}, r{};
        l.CfgIF = &cl, r.CfgIF = &cr;
        long cycles = 0;
        int rc = 0;
        countAllAllocs(true);
        for (auto _ : state) {
            l.qComp = 1e-5 * (double)(cycles % 1000);
            r.qComp = -l.qComp;
            rc |= Model_OpAs<tCalc>(d->Calc)(h, &l, &r, Dt);
            benchmark::DoNotOptimize(r.Kin[SuspKin_tz]);
            cycles++;
        }
        countAllAllocs(false);
        reportAllocsPerCycle(state, cycles);
        if (rc != 0) state.SkipWithError("a step failed");
        Model_OpAs<void(void *)>(d->Delete)(h);
    }
    InfoDelete(inf);
    Model_Cleanup();
}
BENCHMARK(BM_SuspKnCFMU_StepWithAuxiliaryModel);

// One step of a suspension controller: every slot's damper speed in, its control signal out.
void BM_SuspControlFMU_Step(benchmark::State &state)
{
    tProject p;
    SuspControl_Register_FMU();
    static const char *const Slot[12] = {"FL", "FR", "RL", "RR", "RL2", "RR2", "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};
    std::string vars, links;
    for (int k = 0; k < 12; ++k) {
        vars += realVar(std::string("vDamper_") + Slot[k], k, "input") +
                realVar(std::string("DamperCtrlOut_") + Slot[k], 100 + k, "output");
        links += linkOf(std::string("vDamper_") + Slot[k], true) + linkOf(std::string("DamperCtrlOut_") + Slot[k], false);
    }
    importTestFmu(p, "CtrlBench", DAMPCTRL_PATH, "DampCtrl", "{dac0c701-0000-4000-8000-000000000146}", "SuspControl",
                  vars, links);
    const tModelClassDesc *d = FMU_LookupProxy(ModelClass_SuspControl, "CtrlBench");
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "SuspControl.0.Kind", "CtrlBench");
    tSuspControl_CfgIF cfg{1, 0, 4};
    void *h = d != nullptr ? Model_OpAs<void *(tInfo *, tSuspControl_CfgIF *, const char *)>(d->New)(
                                 inf, &cfg, "SuspControl.0.Kind")
                           : nullptr;
    if (h == nullptr) {
        state.SkipWithError("no instance");
    } else {
        SimCore.State = SCState_Simulate;
        tSuspControl_IF IF{};
        long cycles = 0;
        int rc = 0;
        countAllAllocs(true);
        for (auto _ : state) {
            for (int k = 0; k < 12; ++k) IF.vDamper[k] = 1e-4 * (double)(cycles % 1000 + k);
            rc |= Model_OpAs<int(void *, tSuspControl_IF *, double)>(d->Calc)(h, &IF, Dt);
            benchmark::DoNotOptimize(IF.DamperCtrlOut[11]);
            cycles++;
        }
        countAllAllocs(false);
        reportAllocsPerCycle(state, cycles);
        if (rc != 0) state.SkipWithError("a step failed");
        SimCore.State = SCState_Unknown;
        Model_OpAs<void(void *)>(d->Delete)(h);
    }
    InfoDelete(inf);
}
BENCHMARK(BM_SuspControlFMU_Step);

} // namespace

#ifdef ECHOCLASS_PATH
// The test FMU EchoClass made for class c (tests/vehicle/testfmu) imported into the project as
// kind; its proxy's descriptor, or NULL.
const tModelClassDesc *importEcho(const tProject &p, int c, const std::string &kind, const std::string &info)
{
    const fs::path pl = p.dir / "Plugins";
    fs::create_directories(pl / kind / "binaries" / "linux64");
    std::ofstream(pl / (kind + ".fmu")) << "PK";
    std::ofstream(pl / kind / "modelDescription.xml") << echoModelDescription(c);
    std::ofstream(pl / (kind + ".pluginfo")) << echoPluginfo(c, kind, info);
    std::error_code ec;
    fs::copy_file(ECHOCLASS_PATH, pl / kind / "binaries" / "linux64" / "EchoClass.so", ec);
    return ec ? nullptr : FMU_LookupProxy(c, kind.c_str());
}

// The plug-in info lines the configuration readers of the open all-wheel power train need.
const char *const XWDKeys = "PowerTrain.PTKind = BEV\nPowerTrain.DL.DriveSourcePos = Rear\n";

// One step of the echo through the proxy of the open all-wheel power train (class 12: 224
// inputs, 558 outputs, 137 parameters) or of the power-train control (class 13: 609 inputs, 257
// outputs, 206 parameters), the record's inputs changing every cycle.
template <int C, class Cfg, class IF>
void BM_EchoStep(benchmark::State &state)
{
    tProject p;
    PowerTrain_Register_FMUs();
    SimCore.DeltaT = powerTrain.FMUStep = Dt;
    const tModelClassDesc *d = importEcho(p, C, "Echo", C == ModelClass_PowerTrainXWD ? XWDKeys : "");
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Echo.Kind", "Echo");
    static Cfg cfg;
    static IF rec;
    cfg = Cfg{};
    rec = IF{};
    void *h = d != nullptr ? Model_OpAs<void *(tInfo *, Cfg *, const char *)>(d->New)(inf, &cfg, "Echo.Kind") : nullptr;
    if (h == nullptr) {
        state.SkipWithError("no instance");
        InfoDelete(inf);
        return;
    }
    auto calc = Model_OpAs<int(void *, IF *, double)>(d->Calc);
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        rec.Velocity = (double)(cycles++ % 100);
        if (calc(h, &rec, Dt) != 0) {
            state.SkipWithError("a cycle failed");
            break;
        }
        benchmark::DoNotOptimize(rec);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    Model_OpAs<void(void *)>(d->Delete)(h);
    if constexpr (C == ModelClass_PowerTrainXWD) PowerTrainXWD_FreeMaps(&cfg);
    InfoDelete(inf);
}
BENCHMARK_TEMPLATE(BM_EchoStep, ModelClass_PowerTrainXWD, tPowerTrainXWD_CfgIF, tPowerTrainXWD_IF);
BENCHMARK_TEMPLATE(BM_EchoStep, ModelClass_PTControl, tPTControlCfgIF, tPTControlIF);

// New and Delete of the open all-wheel power train's proxy on the echo (the FMU fetched once):
// the configuration reader, the instance with its 919 variables and 558 links out, the copy of
// the configuration bound to 137 parameters.
void BM_NewPowerTrainXWD(benchmark::State &state)
{
    tProject p;
    PowerTrain_Register_FMUs();
    SimCore.DeltaT = powerTrain.FMUStep = Dt;
    const tModelClassDesc *d = importEcho(p, ModelClass_PowerTrainXWD, "Echo", XWDKeys);
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Echo.Kind", "Echo");
    auto fnew = d != nullptr ? Model_OpAs<void *(tInfo *, tPowerTrainXWD_CfgIF *, const char *)>(d->New) : nullptr;
    for (auto _ : state) {
        tPowerTrainXWD_CfgIF cfg{};
        void *h = fnew != nullptr ? fnew(inf, &cfg, "Echo.Kind") : nullptr;
        if (h == nullptr) {
            state.SkipWithError("no instance");
            break;
        }
        Model_OpAs<void(void *)>(d->Delete)(h);
        PowerTrainXWD_FreeMaps(&cfg);
    }
    InfoDelete(inf);
}
BENCHMARK(BM_NewPowerTrainXWD)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
