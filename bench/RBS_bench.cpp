// The rest-bus simulation's reading and decoding: decoding the signals of a received PDU of 8
// bytes (8 LINEAR signals) and of 64 bytes (32 LINEAR signals, both byte orders); the
// end-to-end profile 4 checksum over 64 bytes; RBS_DeclQuants of an instance of 1,000 signals;
// RBS_Param_Get of a bus description of 200 frames (each with a PDU of 8 signals); the cycle's
// phases RBS_In, RBS_OutMap and RBS_Out of an instance of 50 frames and 500 signals with E2E on
// ten frames, in the main loop and as a job (the sending ends in the CAN layer, which has no
// interface here). allocs_per_cycle counts the calls of operator new, malloc, calloc and
// realloc per decoding or per cycle.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/canif/CANFrame.h"
#include "cosim/secoc/E2E.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

// ---- the cycle ----

// An instance of 50 frames of 8 bytes with 10 signals each (500 signals): 25 sent by Eng, each
// signal mapped from a quantity, 25 received from Brk, each signal mapped to one, all cyclic at
// 10 ms spread over the period; E2E profile 1 (counter and CRC) on five sent and five received
// frames. Every cycle the received frames due in it arrive through the receive callback.
struct tCycleBench {
    double Quants[500] = {};
    tCAN_Msg Rx[25];
    bool Ok = false;
};

std::string cycleDescription()
{
    std::filesystem::create_directories(Dir);
    const std::string path = Dir + "/Cycle.dbc.cfg";
    std::ofstream f(path);
    f << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CANParameters 1\nPDUMode = 0\n";
    for (int k = 0; k < 50; ++k) {
        const bool rx = k >= 25;
        const int n = rx ? k - 25 : k;
        const std::string key = std::string(rx ? "RxFrame." : "TxFrame.") + std::to_string(n);
        f << key << " = F" << k << " " << 0x100 + k << " 0 8 0 0 " << (rx ? "Brk" : "Eng") << "\n"
          << key << ".TxMode = Cyclic 10000\n" << key << ".Signals:\n"
          << "\tS0 8 0 LSB \"\" UINT8 IDENTICAL\n\tS1 4 8 LSB \"\" UINT8 IDENTICAL\n";
        for (int s = 2; s < 10; ++s) f << "\tS" << s << " 6 " << 12 + 6 * (s - 2) << " LSB \"\" UINT8 LINEAR\n";
        for (int s = 2; s < 10; ++s) f << key << ".Signal." << s << ".Coding.:\n\t0 0.5\n";
    }
    return path;
}

bool setUpCycle(tCycleBench &b, bool job)
{
    SimCore.DeltaT = 0.001;
    SimCore.CycleCount = 0;
    DDictInit();
    RBS_Init_First();
    for (int i = 0; i < 500; ++i) {
        const std::string name = "Bench.Q" + std::to_string(i);
        DDefDouble(nullptr, name.c_str(), "", &b.Quants[i], DDictPlace_None);
    }
    std::string maps = "RBS.0.TxMap:\n";
    for (int k = 0; k < 25; ++k)
        for (int s = k < 5 ? 2 : 0; s < 10; ++s)
            maps += "\tF" + std::to_string(k) + ".S" + std::to_string(s) + " Bench.Q" + std::to_string(10 * k + s) + "\n";
    for (int k = 0; k < 5; ++k)
        maps += "\tF" + std::to_string(k) + ".S1 E2E_P1 Counter\n\tF" + std::to_string(k) + ".S0 E2E_P1 CRC 1A " +
                std::to_string(0x100 + k) + " 8\n";
    maps += "RBS.0.RxMap:\n";
    for (int k = 25; k < 50; ++k)
        for (int s = k < 30 ? 2 : 0; s < 10; ++s)
            maps += "\tF" + std::to_string(k) + ".S" + std::to_string(s) + " Bench.Q" + std::to_string(10 * k + s) + "\n";
    for (int k = 25; k < 30; ++k)
        maps += "\tF" + std::to_string(k) + ".S0 E2E_P1 CRC 1A " + std::to_string(0x100 + k) + " 8\n";
    const std::string config = cycleDescription(), path = Dir + "/RBSParameters.cycle";
    std::ofstream(path) << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-RBSParameters 2\n"
                           "RBS.0.BusType = CAN\nRBS.0.DictDefPrefixECU = 0\nRBS.0.CAN_If.0 = Bus M0 0 0\n"
                           "RBS.0.ConfigFile = "
                        << config << "\n"
                        << (job ? "RBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n" : "") << maps;
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "RBSParameters", path.c_str());
    const int rc = RBS_Param_Get(ecu, nullptr);
    InfoDelete(ecu);
    if (rc != 0 || RBS_Init() != 0 || RBS_DeclQuants() != 0 || RBS_MapQuants() != 0) return false;
    RBS_Start();
    for (int k = 0; k < 25; ++k) {
        tCAN_Msg &m = b.Rx[k];
        m = tCAN_Msg{};
        m.Id = 0x100 + 25 + k;
        m.DLC = 8;
        for (int i = 0; i < 8; ++i) m.Data[i] = static_cast<uint8_t>(k * 7 + i);
        if (k < 5) {
            // A CRC that passes: profile 1, Data ID mode both, over the Data ID and bytes 1 .. 7.
            tE2EProfile1Cfg cfg{};
            cfg.Mode = 1;
            cfg.DataID = static_cast<int32_t>(m.Id);
            cfg.CRCOffset = 0;
            m.Data[0] = static_cast<uint8_t>(E2E_Profile1_GetCRC(m.Data, 8, &cfg));
        }
    }
    return RBS_GetHandle(0) != nullptr && (!job || RBSJob_IsEnabled(RBS_GetHandle(0)));
}

void tearDownCycle()
{
    RBS_Stop();
    RBS_Cleanup();
    nRBS = 0;
    DDictUninit();
}

// What the interface delivers in cycle n: the received frames due in it (each every 10 ms).
void deliverCycle(tCycleBench &b, unsigned n)
{
    tRBS *r = RBS_GetHandle(0);
    for (int k = static_cast<int>(n % 10); k < 25; k += 10) RBS_RecvCAN(0, n, &b.Rx[k], &r->CAN.If[0]);
}

// range(0): 0 the phases in the main loop, 1 as a job (Timeout -1: each cycle waits for the
// job's one before); range(1): the phase measured (0 RBS_In, 1 RBS_OutMap, 2 RBS_Out, 3 all).
void BM_RBS_Cycle50Frames(benchmark::State &state)
{
    const bool job = state.range(0) != 0;
    const int phase = static_cast<int>(state.range(1));
    tCycleBench b;
    if (!setUpCycle(b, job)) {
        state.SkipWithError("the instance was not set up");
        tearDownCycle();
        return;
    }
    unsigned n = 0;
    auto step = [&](int which) {
        switch (which) {
        case 0: RBS_In(n); break;
        case 1: RBS_OutMap(n); break;
        default: RBS_Out(n); break;
        }
    };
    for (int warm = 0; warm < 50; ++warm, ++n) {
        SimCore.CycleCount = n;
        deliverCycle(b, n);
        for (int p = 0; p < 3; ++p) step(p);
    }
    // The phases measured by the clock around them (manual time: pausing the benchmark's own
    // timer costs more than a phase).
    for (auto _ : state) {
        SimCore.CycleCount = n;
        for (int i = 0; i < 250; ++i) b.Quants[i] = (n + i) % 60;
        deliverCycle(b, n);
        double t = 0;
        for (int p = 0; p < 3; ++p) {
            const auto t0 = std::chrono::steady_clock::now();
            step(p);
            if (phase == 3 || phase == p) t += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        state.SetIterationTime(t);
        ++n;
    }
    // Allocations of the measured phases over ten further cycles (the pattern of receiving and
    // sending repeats every ten).
    countAllAllocs(true);
    auto counting = [](bool on) {
        TestCountAllocs = on;
        CountCAllocs = on;
    };
    counting(false);
    for (int c = 0; c < 10; ++c, ++n) {
        SimCore.CycleCount = n;
        deliverCycle(b, n);
        for (int p = 0; p < 3; ++p) {
            counting(phase == 3 || phase == p);
            step(p);
            counting(false);
        }
    }
    reportAllocsPerCycle(state, 10);
    state.counters["frames"] = 50;
    state.counters["signals"] = 500;
    tearDownCycle();
}
// As a job the main loop's mapping and sending phases only pass the instance by: its cost is
// RBS_In, which collects the job's cycle (waiting for it) and continues it.
BENCHMARK(BM_RBS_Cycle50Frames)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Args({1, 0})
    ->Args({1, 3})
    ->ArgNames({"job", "phase"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
