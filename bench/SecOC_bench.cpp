// Secured PDUs: AES-CMAC over 8 and 64 bytes (Nettle), the key expanded in each call and once
// beforehand; one authentication of a secured PDU (SecOC_UpdatePDU: counter, data to
// authenticate, CMAC, truncated FV and MAC written); one
// verification that succeeds at its third attempt (three CMACs); and a whole rest-bus cycle
// (RBS_In, RBS_OutMap, RBS_Out) of an instance with ten secured PDUs, five sent and five received
// every 10 ms spread over the period (the sending ends in the CAN layer, which has no interface
// here). allocs_per_cycle counts the calls of operator new, malloc, calloc and realloc.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANFrame.h"
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"
#include "cosim/secoc/Crypto.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCAllocs.h"

namespace {

const std::string Dir = "/tmp/vtx-secoc-bench-" + std::to_string(getpid());
const uint8_t Key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

const bool Quiet = [] {
    LogOutputHook = [](int, const char *, int) { return 1; };
    atexit([] { std::filesystem::remove_all(Dir); });
    return true;
}();

void BM_AES_CMAC(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    uint8_t msg[64], mac[16];
    for (int i = 0; i < 64; ++i) msg[i] = static_cast<uint8_t>(i * 29 + 3);
    for (auto _ : state) {
        AES_CMAC(Key, msg, n, mac);
        msg[0] ^= mac[0];
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_AES_CMAC)->Arg(8)->Arg(64);

// The same with the key expanded once, as the built-in manager computes a secured PDU's CMAC.
void BM_AES_CMAC_Keyed(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    uint8_t msg[64], mac[16];
    for (int i = 0; i < 64; ++i) msg[i] = static_cast<uint8_t>(i * 29 + 3);
    tCMACKeyCtx keyed{};
    AES_CMAC_SetKey(Key, &keyed);
    for (auto _ : state) {
        AES_CMAC_Keyed(&keyed, msg, n, mac);
        msg[0] ^= mac[0];
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_AES_CMAC_Keyed)->Arg(8)->Arg(64);

// n secured PDUs sent by Eng and n received from Brk, each its own frame of 8 bytes every 10 ms:
// the authentic PDU's 16-bit value in bytes 0-1, 8 of 24 freshness bits in byte 2, a 24-bit MAC
// in bytes 3-5, three attempts; the instance's default key.
std::string description(int n)
{
    std::filesystem::create_directories(Dir);
    const std::string path = Dir + "/SecOC.dbc.cfg";
    std::ofstream f(path);
    f << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CANParameters 1\nPDUMode = 1\n";
    for (int k = 0; k < 2 * n; ++k) {
        const bool rx = k >= n;
        const std::string key = std::string(rx ? "RxFrame." : "TxFrame.") + std::to_string(rx ? k - n : k);
        const std::string p = "S" + std::to_string(k), a = "A" + std::to_string(k);
        f << key << " = F" << k << " " << 0x100 + k << " 0 8 0 0 " << (rx ? "Brk" : "Eng") << "\n"
          << key << ".TxMode = Cyclic 10000\n" << key << ".PDUs:\n\t" << p << " 0 LSB\n"
          << "PDU." << p << " = 8\nPDU." << p << ".TxMode = Cyclic 10000\nPDU." << p << ".AuthenticPDU = " << a
          << "\nPDU." << p << ".Id = " << 0x1000 + k << " -1 1 0\nPDU." << p << ".MAC = 24 31 AES128\nPDU." << p
          << ".FV = 24 8 23 3\nPDU." << a << " = 2\nPDU." << a << ".Signals:\n\tV 16 0 LSB \"\" UINT16 IDENTICAL\n";
    }
    return path;
}

struct tBench {
    double Quants[10] = {};
    tCAN_Msg Rx[5];
    uint32_t RxFV[5] = {};
    int n = 5;
};

bool setUp(tBench &b)
{
    SimCore.DeltaT = 0.001;
    SimCore.CycleCount = 0;
    DDictInit();
    RBS_Init_First();
    std::string maps = "RBS.0.TxMap.Eng:\n";
    for (int k = 0; k < 2 * b.n; ++k) {
        const std::string name = "Bench.Q" + std::to_string(k);
        DDefDouble(nullptr, name.c_str(), "", &b.Quants[k], DDictPlace_None);
        if (k == b.n) maps += "RBS.0.RxMap.Brk:\n";
        maps += "\tA" + std::to_string(k) + ".V " + name + "\n";
    }
    const std::string config = description(b.n), path = Dir + "/RBSParameters";
    std::ofstream(path) << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-RBSParameters 2\n"
                           "RBS.0.BusType = CAN\nRBS.0.CAN_If.0 = Bus M0 0 0\nRBS.0.ConfigFile = "
                        << config << "\nRBS.0.SecOC = bench\nRBS.0.SecOC.SecretKeys:\n"
                        << "\t2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c\n" << maps;
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "RBSParameters", path.c_str());
    const int rc = RBS_Param_Get(ecu, nullptr);
    InfoDelete(ecu);
    if (rc != 0 || RBS_Init() != 0 || RBS_DeclQuants() != 0 || RBS_MapQuants() != 0) return false;
    RBS_Start();
    return RBS_GetHandle(0) != nullptr && RBS_GetHandle(0)->SecOC != nullptr;
}

void tearDown()
{
    RBS_Stop();
    RBS_Cleanup();
    nRBS = 0;
    DDictUninit();
}

// The bench's instance set up, or the benchmark skipped with an error (false).
bool setUpOrSkip(tBench &b, benchmark::State &state)
{
    if (setUp(b)) return true;
    state.SkipWithError("the instance was not set up");
    tearDown();
    return false;
}

// Received frame k with the next freshness value, as its sender secures it.
void secureRx(tBench &b, int k, unsigned n)
{
    tCAN_Msg &m = b.Rx[k];
    m = tCAN_Msg{};
    m.Id = 0x100 + b.n + k;
    m.DLC = 8;
    const uint32_t fv = ++b.RxFV[k];
    const unsigned v = (n * 7 + k) & 0xFFFF;
    const uint16_t id = uint16_t(0x1000 + b.n + k);
    const uint8_t in[7] = {uint8_t(id >> 8), uint8_t(id), uint8_t(v), uint8_t(v >> 8),
                           uint8_t(fv >> 16), uint8_t(fv >> 8), uint8_t(fv)};
    uint8_t mac[16];
    AES_CMAC(Key, in, 7, mac);
    const uint8_t d[8] = {uint8_t(v), uint8_t(v >> 8), uint8_t(fv), mac[0], mac[1], mac[2], 0, 0};
    memcpy(m.Data, d, 8);
}

tSecOCPDU *pduOf(const char *name)
{
    return SecOC_FindPDU(RBS_GetHandle(0)->SecOC, name);
}

// One SecOC_UpdatePDU of a sent PDU (counter kind).
void BM_SecOC_Authenticate(benchmark::State &state)
{
    tBench b;
    if (!setUpOrSkip(b, state)) return;
    tSecOC *s = RBS_GetHandle(0)->SecOC;
    tSecOCPDU *p = pduOf("S0");
    uint8_t buf[8] = {};
    countAllAllocs(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SecOC_UpdatePDU(s, p, buf));
        benchmark::DoNotOptimize(buf);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    tearDown();
}
BENCHMARK(BM_SecOC_Authenticate);

// One SecOC_VerifyPDU that succeeds at the third attempt: the sender's FV two blocks of 256 above
// the candidate of the low byte received (the last accepted FV reset each time).
void BM_SecOC_VerifyThreeAttempts(benchmark::State &state)
{
    tBench b;
    if (!setUpOrSkip(b, state)) return;
    tSecOC *s = RBS_GetHandle(0)->SecOC;
    tSecOCPDU *p = pduOf(("S" + std::to_string(b.n)).c_str());
    b.RxFV[0] = 0x200; // frame FV 0x201: candidates 0x001, 0x101, 0x201
    secureRx(b, 0, 0);
    long ok = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        p->FVParts.Part[1].Value = 0;
        memcpy(p->RxPDU, b.Rx[0].Data, 8);
        memcpy(p->AuthPDU, b.Rx[0].Data, 2);
        p->RxNew = p->RxAuthNew = 1;
        ok += SecOC_VerifyPDU(s, p, p->RxPDU) == 0;
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    if (ok != static_cast<long>(state.iterations())) state.SkipWithError("a verification failed");
    tearDown();
}
BENCHMARK(BM_SecOC_VerifyThreeAttempts);

// The whole cycle of the instance: its received frames due in the cycle delivered first (their
// securing by the bench outside the measured time), then RBS_In, RBS_OutMap and RBS_Out.
void BM_RBS_CycleTenSecuredPDUs(benchmark::State &state)
{
    tBench b;
    if (!setUpOrSkip(b, state)) return;
    tRBS *r = RBS_GetHandle(0);
    unsigned n = 0;
    auto deliver = [&](unsigned c) {
        for (int k = static_cast<int>(c % 10); k < b.n; k += 10) {
            secureRx(b, k, c);
            RBS_RecvCAN(0, c, &b.Rx[k], &r->CAN.If[0]);
        }
    };
    for (int warm = 0; warm < 50; ++warm, ++n) {
        SimCore.CycleCount = n;
        deliver(n);
        RBS_In(n);
        RBS_OutMap(n);
        RBS_Out(n);
    }
    long allocs = 0, cycles = 0;
    for (auto _ : state) {
        SimCore.CycleCount = n;
        for (int k = 0; k < b.n; ++k) b.Quants[k] = (n + k) % 1000;
        deliver(n);
        countAllAllocs(true);
        const auto t0 = std::chrono::steady_clock::now();
        RBS_In(n);
        RBS_OutMap(n);
        RBS_Out(n);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        countAllAllocs(false);
        allocs += TestAllocs.load() + CAllocs.load();
        ++cycles;
        ++n;
    }
    state.counters["allocs_per_cycle"] = testAllocCountingWorks() ? double(allocs) / double(cycles > 0 ? cycles : 1) : -1;
    // Every received PDU verified: the last value of each reached its quantity.
    int verified = 0;
    for (int k = 0; k < b.n; ++k) verified += pduOf(("S" + std::to_string(b.n + k)).c_str())->FVParts.Part[1].Value == b.RxFV[k];
    state.counters["rx_verified"] = verified;
    tearDown();
}
BENCHMARK(BM_RBS_CycleTenSecuredPDUs)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
