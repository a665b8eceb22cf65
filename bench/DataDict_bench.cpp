// Quantity dictionary: time of a look-up by name (the entries' hash index) with 1,000, 10,000
// and 100,000 entries, of declaring that many quantities in random order (the time per
// declaration is to stay flat from 1,000 to 100,000, followed by one walk in name order), and of
// reading and writing a value through an entry kept from the set-up (the per-cycle path).
#include "core/dict/DataDict.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Names shaped like a model's quantities ("Car.Wheel12.Susp7.q3"), shuffled.
std::vector<std::string> makeNames(int n)
{
    std::vector<std::string> v;
    v.reserve(size_t(n));
    for (int i = 0; i < n; i++)
        v.push_back("Car.Wheel" + std::to_string(i % 97) + ".Susp" + std::to_string(i / 97 % 101) +
                    ".q" + std::to_string(i));
    std::mt19937 rng(42);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

struct Dict {
    std::vector<std::string> names;
    std::vector<double> vars;
    explicit Dict(int n) : names(makeNames(n)), vars(size_t(n))
    {
        DDictInit();
        for (int i = 0; i < n; i++)
            DDefDouble(nullptr, names[size_t(i)].c_str(), "", &vars[size_t(i)], 0);
    }
    ~Dict() { DDictUninit(); }
};

void BM_DDictGetEntry(benchmark::State &state)
{
    Dict d(int(state.range(0)));
    std::vector<const char *> probe;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; i++) probe.push_back(d.names[rng() % d.names.size()].c_str());
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DDictGetEntry(probe[k]));
        k = (k + 1) & 4095;
    }
    state.SetLabel(std::to_string(DDictGetCount()) + " entries");
}
BENCHMARK(BM_DDictGetEntry)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_DDictDeclareAll(benchmark::State &state)
{
    int n = int(state.range(0));
    std::vector<std::string> names = makeNames(n);
    std::vector<double> vars(static_cast<size_t>(n));
    for (auto _ : state) {
        DDictInit();
        for (int i = 0; i < n; i++)
            DDefDouble(nullptr, names[size_t(i)].c_str(), "", &vars[size_t(i)], 0);
        benchmark::DoNotOptimize(DDictGetEntryByIndex(0)); // the first walk puts them in order
        state.PauseTiming();
        DDictUninit();
        state.ResumeTiming();
    }
    state.SetLabel("all " + std::to_string(n) + " declarations");
    state.counters["per_entry"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DDictDeclareAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What a cycle does with an entry it resolved at start: read, compute, store.
void BM_DDictEntryReadWrite(benchmark::State &state)
{
    Dict d(1000);
    tDDictEntry *e = DDictGetEntry(d.names[500].c_str());
    for (auto _ : state) {
        double v = e->GetFunc(e->Var);
        e->SetFunc(v + 1, e->Var);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DDictEntryReadWrite);

} // namespace

BENCHMARK_MAIN();
