// The rest-bus simulation's reading and decoding: decoding the signals of a received PDU of 8
// bytes (8 LINEAR signals) and of 64 bytes (32 LINEAR signals, both byte orders); the
// end-to-end profile 4 checksum over 64 bytes; RBS_DeclQuants of an instance of 1,000 signals;
// RBS_Param_Get of a bus description of 200 frames (each with a PDU of 8 signals).
// allocs_per_cycle counts the calls of operator new, malloc, calloc and realloc per decoding.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/secoc/E2E.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCAllocs.h"

namespace {

const std::string Dir = "/tmp/vtx-rbs-bench-" + std::to_string(getpid());

// The reading's information lines stay out of the figures' output; the files go at the end.
const bool Quiet = [] {
    LogOutputHook = [](int, const char *, int) { return 1; };
    atexit([] { std::filesystem::remove_all(Dir); });
    return true;
}();

// A bus description of frames frames, each with one PDU of nSig signals of bits bits (both
// byte orders in turn, LINEAR 0.5 and -10), received when rx; its path.
std::string description(const char *name, int frames, int bytes, int nSig, int bits, bool rx)
{
    std::filesystem::create_directories(Dir);
    const std::string path = Dir + "/" + name;
    std::ofstream f(path);
    f << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CANParameters 1\nPDUMode = 1\n";
    for (int k = 0; k < frames; ++k) {
        const std::string key = std::string(rx ? "RxFrame." : "TxFrame.") + std::to_string(k);
        const std::string pdu = "P" + std::to_string(k);
        f << key << " = F" << k << " " << 0x100 + k << " 0 " << bytes << " " << (bytes > 8) << " 0 "
          << (rx ? "Brk" : "Eng") << "\n"
          << key << ".TxMode = Cyclic 10000\n"
          << key << ".PDUs:\n\t" << pdu << " 0 LSB\n"
          << "PDU." << pdu << " = " << bytes << "\nPDU." << pdu << ".Signals:\n";
        for (int s = 0; s < nSig; ++s) {
            // Signal s takes its own bytes: little-endian from its first bit, big-endian from
            // the top bit of its first byte.
            const bool msb = s % 2 == 1;
            f << "\tS" << s << " " << bits << " " << (msb ? s * bits + 7 : s * bits) << (msb ? " MSB" : " LSB")
              << " \"\" " << (bits > 8 ? "UINT16" : "UINT8") << " LINEAR\n";
        }
        for (int s = 0; s < nSig; ++s)
            f << "PDU." << pdu << ".Signal." << s << ".Coding.:\n\t-10 0.5\n";
    }
    return path;
}

// RBSParameters of one CAN instance on that description, read; 0 or the failing code.
int readInstance(const std::string &config)
{
    const std::string path = Dir + "/RBSParameters";
    std::ofstream(path) << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-RBSParameters 2\n"
                           "RBS.0.BusType = CAN\nRBS.0.ConfigFile = "
                        << config << "\n";
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "RBSParameters", path.c_str());
    const int rc = RBS_Param_Get(ecu, nullptr);
    InfoDelete(ecu);
    return rc;
}

void BM_RBS_DecodePDU(benchmark::State &state)
{
    const int bytes = static_cast<int>(state.range(0));
    const int nSig = bytes == 8 ? 8 : 32, bits = bytes == 8 ? 8 : 16;
    SimCore.DeltaT = 0.001;
    DDictInit();
    RBS_Init_First();
    if (readInstance(description("Decode.dbc.cfg", 1, bytes, nSig, bits, true)) != 0 || RBS_Init() != 0) {
        state.SkipWithError("the instance was not read");
        return;
    }
    RBS_DeclQuants();
    tRBS *r = RBS_GetHandle(0);
    tRBS_PDU **found = RBS_FindPDUByName(r->ECUs, r->nECUs, "Brk", "P0", 0);
    tRBS_PDU *pdu = found != nullptr ? found[0] : nullptr;
    free(found);
    if (pdu == nullptr) {
        state.SkipWithError("no PDU");
        return;
    }
    pdu->State = r->SigState[RBS_SigValid];
    unsigned char data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
    countAllAllocs(true);
    for (auto _ : state) {
        decodeSignals(r, nullptr, pdu, data);
        data[0] ^= 1;
        benchmark::DoNotOptimize(data);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["signals"] = nSig;
    RBS_Cleanup();
    nRBS = 0;
    DDictUninit();
}
BENCHMARK(BM_RBS_DecodePDU)->Arg(8)->Arg(64);

void BM_E2E_Profile4_64(benchmark::State &state)
{
    unsigned char data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i * 13 + 5);
    tE2EProfile4Cfg cfg{};
    cfg.CRCOffset = 8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(E2E_Profile4_GetCRC(data, 64, &cfg));
        data[20] ^= 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
}
BENCHMARK(BM_E2E_Profile4_64);

// RBS_DeclQuants of 125 sent PDUs of 8 signals each: 1,000 signal quantities.
void BM_RBS_DeclQuants1000(benchmark::State &state)
{
    SimCore.DeltaT = 0.001;
    const std::string cfg = description("Decl.dbc.cfg", 125, 8, 8, 8, false);
    for (auto _ : state) {
        state.PauseTiming();
        DDictInit();
        RBS_Init_First();
        const bool ok = readInstance(cfg) == 0 && RBS_Init() == 0;
        state.ResumeTiming();
        if (ok) RBS_DeclQuants();
        state.PauseTiming();
        if (!ok) state.SkipWithError("the instance was not read");
        state.counters["quantities"] = DDictCount();
        RBS_Cleanup();
        nRBS = 0;
        DDictUninit();
        state.ResumeTiming();
        if (!ok) break;
    }
}
BENCHMARK(BM_RBS_DeclQuants1000)->Unit(benchmark::kMillisecond);

// RBS_Param_Get of 200 sent frames, each with a PDU of 8 signals (1,600 signals).
void BM_RBS_ParamGet200(benchmark::State &state)
{
    SimCore.DeltaT = 0.001;
    const std::string cfg = description("Read.dbc.cfg", 200, 8, 8, 8, false);
    for (auto _ : state) {
        state.PauseTiming();
        DDictInit();
        RBS_Init_First();
        state.ResumeTiming();
        const int rc = readInstance(cfg);
        state.PauseTiming();
        if (rc != 0) state.SkipWithError("the instance was not read");
        RBS_Cleanup();
        nRBS = 0;
        DDictUninit();
        state.ResumeTiming();
        if (rc != 0) break;
    }
}
BENCHMARK(BM_RBS_ParamGet200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
