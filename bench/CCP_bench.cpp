// The CCP master's costs: importing a generated A2L file of 20,000 measurements (with its
// conversions, and the quantities declared); one cycle (VK_CCP_In, VK_CCP_Calc) of one ECU with
// two DAQ lists of 50 ODTs each, so that 100 data objects of three measurements arrive, are
// polled, decoded, converted, written to their quantities and one of them mapped.
// allocs_per_cycle counts the calls of operator new, malloc, calloc and realloc per cycle.
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "cosim/a2l/a2l.h"
#include "cosim/ccp/VK_CCP_Internal.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;

// An A2L file of n measurements in three kinds (UWORD, ULONG, UBYTE), each kind with its
// linear conversion, at consecutive addresses.
fs::path writeA2l(const fs::path &dir, int n)
{
    fs::create_directories(dir);
    const fs::path p = dir / "gen.a2l";
    std::ofstream f(p);
    f << "ASAP2_VERSION 1 71\n/begin PROJECT G \"generated\"\n/begin MODULE M \"\"\n"
         "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST /end MOD_COMMON\n"
         "/begin COMPU_METHOD C0 \"\" LINEAR \"%6.2\" \"-\" COEFFS_LINEAR 0.5 0 /end COMPU_METHOD\n"
         "/begin COMPU_METHOD C1 \"\" LINEAR \"%6.2\" \"-\" COEFFS_LINEAR 1 -10 /end COMPU_METHOD\n"
         "/begin COMPU_METHOD C2 \"\" LINEAR \"%6.2\" \"-\" COEFFS_LINEAR 2 1 /end COMPU_METHOD\n";
    static const char *types[3] = {"UWORD", "ULONG", "UBYTE"};
    for (int i = 0; i < n; i++)
        f << "/begin MEASUREMENT V" << i << " \"generated measurement " << i << "\" " << types[i % 3] << " C"
          << i % 3 << " 0 0 0 65535\n  ECU_ADDRESS 0x" << std::hex << 0x10000 + 8 * i << std::dec
          << " /end MEASUREMENT\n";
    f << "/end MODULE\n/end PROJECT\n";
    return p;
}

fs::path benchDir(const char *what)
{
    return fs::temp_directory_path() / ("vtx-ccp-bench-" + std::string(what) + "-" + std::to_string(getpid()));
}

// declare 0: the reading alone; 1: with the quantities declared, as the master's start does
void BM_ImportA2l20000(benchmark::State &state)
{
    const bool declare = state.range(0) != 0;
    const fs::path dir = benchDir("import");
    const fs::path file = writeA2l(dir, 20000);
    DDictInit();
    for (auto _ : state) {
        tA2L *a = a2l_ImportVariablesOpt(file.c_str(), nullptr, A2LImport_ASAP1B);
        if (a == nullptr || a->nModule != 1 || a->Module[0].nMeasurement != 20000) {
            state.SkipWithError("the generated file was not read whole");
            break;
        }
        if (declare) a2l_DeclQuants(a, 0, nullptr);
        a2l_FreeVariables(a);
    }
    DDictUninit();
    state.counters["measurements"] = 20000;
    fs::remove_all(dir);
}
BENCHMARK(BM_ImportA2l20000)->ArgName("declare")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double Clock = 1000;
int noSend(int, int, tCAN_Msg *)
{
    return 0;
}

void BM_CycleTwoListsOf50Odts(benchmark::State &state)
{
    const fs::path dir = benchDir("cycle");
    writeA2l(dir, 300);
    {
        std::ofstream(dir / "CCP") << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CCPParameters 1\n"
                                   << "DAQParameters = " << (dir / "DAQ").string() << "\nnECU = 1\nECU.0.Name = E\n"
                                   << "ECU.0.ASAP2_File = " << (dir / "gen.a2l").string()
                                   << "\nECU.0.CAN_ID_CRO = 0x700\nECU.0.CAN_ID_DTO = 0x701\n";
        std::ofstream(dir / "DAQ") << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-DAQParameters 1\n"
                                   << "ECU.0.ASAP2_Mapping:\n\tM.V298\tCCP.M.V0\t1\t0\n";
    }
    LogOutputHook = [](int, const char *, int) { return 1; }; // the dictionary's ZID warning
    DDictInit();
    CCP_SetClock([] { return Clock; });
    VK_CCP_AppMsgSend = [](int, const void *, int) {};
    VK_CCP_Init_First(noSend);
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "CCP.CCPParameters", (dir / "CCP").c_str());
    if (VK_CCP_Param_Get(ecu, "CCP") != 0 || VK_CCP_TestRun_Start(nullptr, nullptr) != 0 || VK_CCP_Num != 1 ||
        VK_CCP[0].A2l == nullptr) {
        state.SkipWithError("the ECU did not start");
        return;
    }
    // two lists of 50 ODTs, each ODT three measurements: 2 + 4 + 1 bytes, as programming leaves them
    tVK_CCP_Ecu &e = VK_CCP[0];
    e.nDaqList = 2;
    for (int l = 0; l < 2; l++) {
        e.DaqList[l].Size = 50;
        e.DaqList[l].FirstPid = (uint8_t)(50 * l);
        e.DaqList[l].ListState = CCPList_Prepared;
    }
    for (int pid = 0; pid < 100; pid++) {
        tVK_CCP_Odt &o = e.Odt[pid];
        o.OdtState = CCPOdt_Programmed;
        static const int sizes[3] = {2, 4, 1};
        int off = 0;
        for (int k = 0; k < 7; k++) {
            o.Elem[k].Module = o.Elem[k].Measurement = -1;
            if (k >= 3) continue;
            const int m = 3 * pid + k < 300 ? 3 * pid + k : 299;
            const tA2L_Measurement *ms = a2l_GetMeasurement(e.A2l, 0, m);
            o.Elem[k] = {off, ms->EcuAddress, 0, a2l_GetDataType(e.A2l, 0, m, nullptr), 0, m, 0, (uint8_t)sizes[k], 0};
            off += sizes[k];
        }
    }
    e.State = CCPState_Running;
    e.DaqStartTime = Clock;
    e.DaqTime = 0;
    e.DtoTimeout = 1e30f;
    tCAN_Msg frames[100];
    for (int pid = 0; pid < 100; pid++) {
        frames[pid] = tCAN_Msg{};
        frames[pid].Id = 0x701;
        frames[pid].DLC = 8;
        frames[pid].Data[0] = (uint8_t)pid;
    }
    tDDictEntry *mapped = DDictGetEntry("CCP.M.V0");
    long cycles = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        Clock += 0.001;
        for (tCAN_Msg &f : frames) {
            f.Data[1] = (uint8_t)cycles; // the first measurement of each ODT moves
            VK_CCP_Dispatch_CAN_Msg(&f);
        }
        Clock += 0.0001;
        VK_CCP_In();
        VK_CCP_Calc();
        cycles++;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state, cycles);
    if (e.State != CCPState_Running || mapped == nullptr || mapped->Var == nullptr)
        state.SkipWithError("the measurement stopped or V0 has no quantity");
    else
        state.counters["V0_mapped_from_V298"] = mapped->GetFunc(mapped->Var);
    state.counters["dtos_per_cycle"] = 100;
    VK_CCP_Cleanup();
    InfoDelete(ecu);
    DDictUninit();
    CCP_SetClock(nullptr);
    LogOutputHook = nullptr;
    fs::remove_all(dir);
}
BENCHMARK(BM_CycleTwoListsOf50Odts);

} // namespace

BENCHMARK_MAIN();
