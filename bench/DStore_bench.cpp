// Benchmarks of result storage: the MDF writer's throughput writing records of 100 quantities
// to a temporary file in 1 MiB chunks (as the writer thread does), plain, zipped and zipped
// with transposition, beside a plain fwrite of the same bytes as the disk's own pace; the
// cycle-side cost of one sample of 1,000 doubles, and whole saves through the writer thread.
#include "core/dict/DataDict.h"
#include "core/rt/VKThread.h"
#include "core/store/A2L.h"
#include "core/store/DStore.h"
#include "core/store/DStore_Internal.h"
#include "core/store/Mdf.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const int MdfQuantities = 100;                // doubles per record, the first one is the time
const int MdfRecLen = 8 * MdfQuantities;      // [bytes]
const int MdfChunkRecs = 1048576 / MdfRecLen; // records per 1 MiB chunk
const int MdfChunks = 64;                     // 64 MiB per file

// Records that look like simulation results: time, smooth signals of several frequencies,
// signals with measurement noise, step-wise integer-valued states and constants.
std::vector<uint8_t> MdfRecords(int n)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<uint8_t> v((size_t)n * MdfRecLen);
    for (int r = 0; r < n; r++) {
        double t = 0.001 * r, rec[MdfQuantities];
        rec[0] = t;
        for (int q = 1; q < MdfQuantities; q++) {
            switch (q % 4) {
            case 0:
                rec[q] = std::sin(t * q) * q;
                break;
            case 1:
                rec[q] = std::cos(0.1 * t * q) + noise(rng);
                break;
            case 2:
                rec[q] = std::floor(t * q / 10.0);
                break;
            default:
                rec[q] = q;
                break;
            }
        }
        memcpy(&v[(size_t)r * MdfRecLen], rec, MdfRecLen);
    }
    return v;
}

// A new temporary directory; the benchmark removes it when done.
std::string MdfTempDir()
{
    char tmpl[] = "/tmp/vtx-mdfbench-XXXXXX";
    return mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
}

// One file per iteration: open, describe 100 channels, 64 chunks of 1 MiB, close.
void BM_MdfWrite(benchmark::State &state)
{
    const int mode = (int)state.range(0);
    static const std::vector<uint8_t> recs = MdfRecords(MdfChunkRecs * 8);
    const std::string dir = MdfTempDir(), file = dir + "/bench.mf4";
    uint64_t fileSize = 0;
    for (auto _ : state) {
        tMdfFile *mdf = mdf_New();
        mdf_Open(mdf, file.c_str(), "bench", "1.0");
        tMdfStream *s = mdf_StreamOpen(mdf, MdfRecLen, 0, mode);
        mdf_StreamCfgBufSize(s, 1048576);
        for (int q = 0; q < MdfQuantities; q++) {
            std::string name = q == 0 ? "Time" : "Quantity." + std::to_string(q);
            mdf_AddCN(s, name.c_str(), "", (uint32_t)(8 * q), A2LOrder_MsbLast, A2LType_Float64, 0,
                      0, 0, 0, nullptr, 0, q == 0 ? MdfCN_Master : 0, q == 0 ? MdfSync_Time : 0, 0);
        }
        for (int c = 0; c < MdfChunks; c++) {
            const uint8_t *chunk = recs.data() + (size_t)(c % 8) * MdfChunkRecs * MdfRecLen;
            if (mdf_StreamWrite(s, chunk, MdfRecLen, MdfChunkRecs) != MdfChunkRecs)
                state.SkipWithError("write failed");
        }
        mdf_StreamClose(s);
        fileSize = mdf_GetFileSize(mdf);
        if (mdf_Close2(mdf, 0) != 0) state.SkipWithError("close failed");
        mdf_Delete(mdf);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)MdfChunks * MdfChunkRecs * MdfRecLen);
    state.counters["file_MB"] = (double)fileSize / 1048576.0;
    std::filesystem::remove(file);
    if (dir != "/tmp") std::filesystem::remove(dir);
}
BENCHMARK(BM_MdfWrite)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(MdfStream_Zipped)
    ->Arg(MdfStream_Zipped | MdfStream_Transposed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same bytes with plain fwrite in 1 MiB pieces: what the disk (page cache) takes.
void BM_MdfRawFileWrite(benchmark::State &state)
{
    static const std::vector<uint8_t> recs = MdfRecords(MdfChunkRecs * 8);
    const std::string dir = MdfTempDir(), file = dir + "/raw.bin";
    for (auto _ : state) {
        FILE *fp = fopen(file.c_str(), "wb");
        for (int c = 0; c < MdfChunks; c++)
            fwrite(recs.data() + (size_t)(c % 8) * MdfChunkRecs * MdfRecLen, 1,
                   (size_t)MdfChunkRecs * MdfRecLen, fp);
        if (fclose(fp) != 0) state.SkipWithError("close failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)MdfChunks * MdfChunkRecs * MdfRecLen);
    std::filesystem::remove(file);
    if (dir != "/tmp") std::filesystem::remove(dir);
}
BENCHMARK(BM_MdfRawFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- result storage: the cycle side and whole saves ----

// A dictionary of n doubles ("Time" first) and one result file sampling all of them at 1 kHz
// (DeltaT 1 ms, so every call of DStorePutVec takes a record). multi: writer thread on.
struct DStoreBench {
    std::vector<double> Vars;
    tDStoreFile *File = nullptr;
    std::string Dir;

    DStoreBench(int n, const char *format, int multi, int bufKB) : Vars((size_t)n)
    {
        char tmpl[] = "/tmp/vtx-dstorebench-XXXXXX";
        Dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp/vtx-dstorebench";
        DDictInit();
        VKTh_Init();
        VKTh_AttribSet(VKTh_DStore, VKTh_Attr_MultiThread, multi);
        DStoreInit();
        DStoreSetDeltaT(0.001);
        DStoreSetToolID("bench");
        DStoreSetToolVersion("1.0");
        DDefDouble(nullptr, "Time", "s", &Vars[0], DDictPlace_None);
        for (int i = 1; i < n; i++)
            DDefDouble(nullptr, ("Q." + std::to_string(i)).c_str(), "", &Vars[(size_t)i],
                       DDictPlace_None);
        DDictSelect("Time");
        DDictSelect("Q.*");
        File = DStoreCreate();
        DStoreSetFormat(File, format);
        DStoreSetBufSize(File, bufKB);
        DStoreSetPath(File, (Dir + "/bench").c_str());
        DStoreAddChannel(File, 1000, 0);
        if (DStoreSelectionComplete(File) != 0) File = nullptr;
        // In the program the rest of the start and the ramp-up lie between the selection and
        // the first record, time the buffer's pages are mapped in; the cycles measured here
        // begin at once, and would otherwise take the faults of the pages not yet mapped.
        if (File != nullptr) DStoreFinishMapping(File);
    }
    ~DStoreBench()
    {
        if (File != nullptr) {
            DStoreSaveEnd(File, 1);
            while (DStoreActive(File) || VKTh_isActive(VKTh_DStore)) std::this_thread::yield();
            DStoreDelete(File);
        }
        DStoreUninit();
        DDictUninit();
        VKTh_Cleanup();
        DStoreSetWriteSize(DSTORE_DEFAULT_WRITESIZE);
        DStoreSetWriteTaskDelay(DSTORE_DEFAULT_WRITEDELAY);
        std::filesystem::remove_all(Dir);
    }
    // One cycle: the models change their values, the storage samples them.
    int cycle(int64_t i)
    {
        Vars[0] = (double)i * 0.001;
        Vars[(size_t)(1 + i % (int64_t)(Vars.size() - 1))] = (double)i;
        return DStorePutVec(File);
    }
    int64_t held() const
    {
        const tDStoreChannel &ch = File->Channels[0];
        return ch.BufEndVec - dsLoad(const_cast<tDStoreChannel &>(ch).BufStartVec);
    }
};

// Cycle-side cost of one sample of 1,000 doubles (8,000-byte erg record) into a ring that has
// room; the ring is emptied outside the timing before it fills.
void BM_DStorePutVec(benchmark::State &state)
{
    DStoreBench b(1000, "erg", 0, 131072);
    if (b.File == nullptr) return state.SkipWithError("selection failed");
    const int64_t room = b.File->Channels[0].BufVecs - 2;
    int64_t i = 0;
    for (auto _ : state) {
        if (b.held() >= room) {
            state.PauseTiming();
            DStoreFlush(b.File);
            state.ResumeTiming();
        }
        b.cycle(i++);
    }
    state.SetBytesProcessed(state.iterations() * b.File->Channels[0].VecSize);
}
BENCHMARK(BM_DStorePutVec)->Unit(benchmark::kNanosecond);

// The same with a full ring outside a save: every sample drops the oldest record under the
// channel's buffer lock (the steady state between saves).
void BM_DStorePutVecFullRing(benchmark::State &state)
{
    DStoreBench b(1000, "erg", 0, 131072);
    if (b.File == nullptr) return state.SkipWithError("selection failed");
    int64_t i = 0;
    while (b.held() < b.File->Channels[0].BufVecs - 1) b.cycle(i++);
    for (auto _ : state) b.cycle(i++);
    state.SetBytesProcessed(state.iterations() * b.File->Channels[0].VecSize);
}
BENCHMARK(BM_DStorePutVecFullRing)->Unit(benchmark::kNanosecond);

// Cycle-side cost while a save runs and the writer thread drains the ring into an mdf4.1 file
// at the same time (records of 1,000 doubles; the cycle waits outside the timing when the
// writer is more than half a ring behind).
void BM_DStorePutVecSaving(benchmark::State &state)
{
    DStoreBench b(1000, "mdf4.1", 1, 131072);
    if (b.File == nullptr) return state.SkipWithError("selection failed");
    DStoreSetWriteSize(1048576);
    DStoreSetWriteTaskDelay(0);
    if (DStoreSaveBegin(b.File, 0, -1) != 0) return state.SkipWithError("save failed");
    const int64_t half = b.File->Channels[0].BufVecs / 2;
    int64_t i = 0;
    for (auto _ : state) {
        if (b.held() > half) {
            state.PauseTiming();
            while (b.held() > half / 2) std::this_thread::yield();
            state.ResumeTiming();
        }
        if (b.cycle(i++) != 0) return state.SkipWithError("overflow");
    }
    state.SetBytesProcessed(state.iterations() * b.File->Channels[0].VecSize);
}
// 50,000 samples: 400 MB on the disk.
BENCHMARK(BM_DStorePutVecSaving)->Unit(benchmark::kNanosecond)->Iterations(50000);

// A whole save through the writer thread: 64 MiB of 100-double records (as BM_MdfWrite) put
// as fast as the ring lets them, written and closed. Arguments: format (0 erg, 3 mdf4.1),
// chunk size [bytes] and pause between passes [us]; 65536 and 4000 are the defaults.
void BM_DStoreSave(benchmark::State &state)
{
    const int format = (int)state.range(0);
    DStoreBench b(MdfQuantities, format == DStoreFmt_Mdf41 ? "mdf4.1" : "erg", 1, 65536);
    if (b.File == nullptr) return state.SkipWithError("selection failed");
    DStoreSetWriteSize((int)state.range(1));
    DStoreSetWriteTaskDelay((int)state.range(2));
    const int64_t n = (int64_t)MdfChunks * MdfChunkRecs, half = b.File->Channels[0].BufVecs / 2;
    uint64_t size = 0;
    for (auto _ : state) {
        if (DStoreSaveBegin(b.File, 0, -1) != 0) return state.SkipWithError("save failed");
        for (int64_t i = 0; i < n; i++) {
            while (b.held() > half) std::this_thread::yield();
            if (b.cycle(i) != 0) return state.SkipWithError("overflow");
        }
        DStoreSaveEnd(b.File, 0);
        while (DStoreActive(b.File)) std::this_thread::yield();
        size = std::filesystem::file_size(b.File->FName);
    }
    state.SetBytesProcessed(state.iterations() * n * b.File->Channels[0].VecSize);
    state.counters["file_MB"] = (double)size / 1048576.0;
}
BENCHMARK(BM_DStoreSave)
    ->ArgNames({"format", "chunk", "delay_us"})
    ->Args({DStoreFmt_Erg, 65536, 4000})
    ->Args({DStoreFmt_Erg, 65536, 0})
    ->Args({DStoreFmt_Mdf41, 65536, 4000})
    ->Args({DStoreFmt_Mdf41, 1048576, 4000})
    ->Args({DStoreFmt_Mdf41, 1048576, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
