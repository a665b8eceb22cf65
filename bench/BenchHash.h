// Hashes that show whether a change kept what a benchmark computes: with VTX_BENCH_HASH set in
// the environment, a benchmark prints an FNV-1a hash of its results after a fixed number of
// cycles, to compare between two builds. With VTX_BENCH_DUMP=<file> as well, a hash made with
// dump set appends its values to that file, a line "# <what>" and then "<name>\t<value>" (17
// digits) each, so that a hash that moved can be told apart from rounding by the relative
// differences of the values.
// Also the count of cycles a benchmark runs untimed for instruction counts (VTX_BENCH_CYCLES).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline bool BenchHashWanted() { return std::getenv("VTX_BENCH_HASH") != nullptr; }

// Instructions a cycle are counted under callgrind over exactly the same cycles for two builds:
// with VTX_BENCH_CYCLES=N set, a benchmark runs N cycles after its set-up and times none (it
// reports itself skipped). Two runs of N1 and N2 cycles give one cycle's instructions as the
// difference of their totals over N2 - N1, set-up and warm-up cancelling.
inline int BenchCountedCycles()
{
    const char *n = std::getenv("VTX_BENCH_CYCLES");
    return n != nullptr ? std::atoi(n) : 0;
}

// Names and values mixed into one hash, and written to the dump file where one is asked for.
class BenchHash {
  public:
    explicit BenchHash(const char *what, bool dump = false) : What(what)
    {
        const char *file = dump ? std::getenv("VTX_BENCH_DUMP") : nullptr;
        Dump = file != nullptr ? std::fopen(file, "a") : nullptr;
        if (Dump != nullptr) std::fprintf(Dump, "# %s\n", What);
    }
    ~BenchHash()
    {
        if (Dump != nullptr) std::fclose(Dump);
    }
    BenchHash(const BenchHash &) = delete;
    BenchHash &operator=(const BenchHash &) = delete;

    void add(const char *name, double v)
    {
        mix(name, std::strlen(name));
        mix(&v, sizeof v);
        N++;
        if (Dump != nullptr) std::fprintf(Dump, "%s\t%.17g\n", name, v);
    }
    // "name[0]", "name[1]" ... for the n values at v.
    void add(const char *name, const double *v, int n)
    {
        char label[128];
        for (int i = 0; i < n; i++) {
            std::snprintf(label, sizeof label, "%s[%d]", name, i);
            add(label, v[i]);
        }
    }
    void print(int cycles) const
    {
        std::fprintf(stderr, "HASH %s %016llx over %lld quantities after %d cycles\n", What,
                     static_cast<unsigned long long>(H), N, cycles);
    }

  private:
    void mix(const void *p, size_t n)
    {
        for (size_t i = 0; i < n; i++) H = (H ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
    }
    const char *What;
    std::FILE *Dump = nullptr;
    uint64_t H = 1469598103934665603ull;
    long long N = 0; // values mixed in: a whole run hashed every cycle passes 2^31
};
