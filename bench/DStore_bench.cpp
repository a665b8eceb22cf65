// Benchmarks of result storage: the MDF writer's throughput writing records of 100 quantities
// to a temporary file in 1 MiB chunks (as the writer thread does), plain, zipped and zipped
// with transposition, beside a plain fwrite of the same bytes as the disk's own pace.
#include "Mdf.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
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
            tMdfA2LObject o = {
                q == 0 ? "Time" : "q", "", (uint32_t)(8 * q), 0, MdfA2L_Float64, 0, 0, 0, 0};
            std::string name = "Quantity." + std::to_string(q);
            if (q != 0) o.Name = name.c_str();
            mdf_AddCN(s, &o, nullptr, 0, q == 0 ? MdfCN_Master : 0, q == 0 ? MdfSync_Time : 0, 0);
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

} // namespace

BENCHMARK_MAIN();
