// Speed of the parameter-file library: reading and writing a 20 MB file of 300,000 keys, reading a
// data set spread over 200 included files, and how the cost of reading grows with the number of
// keys, for nested keys and for a flat key set in shuffled order (the case that a linear key
// search or sorted insertion would make quadratic).
#include "infofile/Info.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum Shape { Nested, FlatShuffled };

// A parameter file of n keys, about 67 bytes per key (20 MB for 300,000 keys): value lines, some
// text keys with rows of numbers, prefixes and comments, as vehicle data sets have them.
std::string makeFile(int n, Shape shape)
{
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    if (shape == FlatShuffled) std::shuffle(order.begin(), order.end(), std::mt19937(42));

    std::string s = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\r\n";
    s.reserve((size_t)n * 70);
    char line[256];
    for (int k = 0; k < n; ++k) {
        int i = order[k];
        if (shape == Nested) {
            if (i % 1000 == 0) {
                snprintf(line, sizeof line, "## Axle group %d\r\n[Group%03d]\r\n", i / 1000,
                         i / 1000);
                s += line;
            }
            if (i % 50 == 49) {
                snprintf(line, sizeof line, ".Map%02d.Data:\r\n\t%d.25 %d.5 0.125\r\n",
                         i % 1000 / 50, i, i);
                s += line;
                continue;
            }
            snprintf(line, sizeof line,
                     ".Sub%02d.Param%04d = %d.%06d  # [mm] rig %d, fitted 2026\r\n", i % 97,
                     i % 1000, i, (i * 7919) % 1000000, i % 7);
        } else {
            snprintf(line, sizeof line, "Param%07d = %d.%06d ; plain text after the number\r\n", i,
                     i, (i * 7919) % 1000000);
        }
        s += line;
    }
    return s;
}

std::string writeTemp(const std::string &text)
{
    char path[] = "/tmp/vtx-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size()) abort();
    close(fd);
    return path;
}

void readFile(benchmark::State &state, Shape shape)
{
    int n = (int)state.range(0);
    std::string text = makeFile(n, shape);
    std::string path = writeTemp(text);
    for (auto _ : state) {
        tInfo *inf = InfoNew();
        tInfoError *errors;
        if (InfoRead(&errors, inf, path.c_str()) != 0) state.SkipWithError("parse errors");
        InfoDelete(inf);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    state.SetComplexityN(n);
    state.counters["MB"] = text.size() / 1e6;
}

void BM_Read_Nested(benchmark::State &state)
{
    readFile(state, Nested);
}
void BM_Read_FlatShuffled(benchmark::State &state)
{
    readFile(state, FlatShuffled);
}

BENCHMARK(BM_Read_Nested)
    ->RangeMultiplier(3)
    ->Range(11111, 300000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Read_FlatShuffled)
    ->RangeMultiplier(3)
    ->Range(11111, 300000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A data set split over files: a top file including 200 files of 1,000 keys each (about 13 MB in
// all), as a vehicle with its many component files is read.
void BM_Read_Includes(benchmark::State &state)
{
    char tmpl[] = "/tmp/vtx-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string top = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\r\n";
    std::vector<std::string> files;
    size_t bytes = 0;
    for (int i = 0; i < 200; ++i) {
        std::string name = "Part" + std::to_string(i);
        std::string text = makeFile(1000, Nested), from = "[Group", to = "[" + name + ".Group";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to); // keys of their own in each part
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size()) abort();
        fclose(f);
        files.push_back(dir + "/" + name);
        bytes += text.size();
        top += "[]\r\n!include \"" + name + "\"\r\n";
    }
    std::string path = dir + "/Top";
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(top.data(), 1, top.size(), f) != top.size()) abort();
    fclose(f);
    for (auto _ : state) {
        tInfo *inf = InfoNew();
        tInfoError *errors;
        if (InfoRead(&errors, inf, path.c_str()) != 0) state.SkipWithError("read errors");
        InfoDelete(inf);
    }
    for (const std::string &p : files) unlink(p.c_str());
    unlink(path.c_str());
    rmdir(dir.c_str());
    state.SetBytesProcessed(state.iterations() * (int64_t)(bytes + top.size()));
}
BENCHMARK(BM_Read_Includes)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

// Writing back the same handle, unchanged (raw lines) and with every value line set anew
// (every line written from its fields).
void writeHandle(benchmark::State &state, bool changed)
{
    std::string text = makeFile(300000, Nested);
    tInfo *inf = InfoNew();
    tInfoError *errors;
    InfoReadMem(&errors, inf, text.data(), (int)text.size());
    if (changed) {
        char **keys = InfoListKeys(inf, "", 3);
        for (char **k = keys; *k != nullptr; ++k)
            if (InfoKeyKind(inf, *k) == 1) InfoSetDbl(inf, *k, 1.5);
        InfoFreeTxt(keys);
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        int n;
        char *out = InfoWriteMem(inf, &n);
        bytes += n;
        free(out);
    }
    InfoDelete(inf);
    state.SetBytesProcessed(bytes);
}

void BM_Write_Unchanged(benchmark::State &state)
{
    writeHandle(state, false);
}
void BM_Write_AllValuesSet(benchmark::State &state)
{
    writeHandle(state, true);
}
BENCHMARK(BM_Write_Unchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_AllValuesSet)->Unit(benchmark::kMillisecond);

// Looking up every key of the 300,000-key file once.
void BM_LookupAll(benchmark::State &state)
{
    std::string text = makeFile(300000, FlatShuffled);
    tInfo *inf = InfoNew();
    tInfoError *errors;
    InfoReadMem(&errors, inf, text.data(), (int)text.size());
    char **keys = InfoListKeys(inf, "", 3);
    for (auto _ : state) {
        double sum = 0, v;
        for (char **k = keys; *k != nullptr; ++k)
            if (InfoGetDbl(&v, inf, *k) == 0) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 300000);
    InfoFreeTxt(keys);
    InfoDelete(inf);
}
BENCHMARK(BM_LookupAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
