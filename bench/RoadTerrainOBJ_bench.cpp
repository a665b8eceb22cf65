// OBJ terrain meshes: the load of a mesh of a million triangles (a 708 x 707 m field of 1 m
// squares, two triangles each, on a gentle wave), plain and gzip-compressed, with its grid over
// the triangles; and one height query at scattered points of the loaded mesh. The files are
// written once into a temporary directory of the benchmark's own.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/eval/RoadTerrainOBJ.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int NX = 708, NY = 707; // squares: 2 * 708 * 707 = 1,001,112 triangles

std::string meshText()
{
    std::string s;
    s.reserve(size_t(60) * (NX + 1) * (NY + 1));
    char line[96];
    for (int j = 0; j <= NY; j++)
        for (int i = 0; i <= NX; i++) {
            const double z = 5 * std::sin(i / 50.0) * std::cos(j / 70.0);
            s.append(line, size_t(snprintf(line, sizeof line, "v %d %d %.4f\n", i, j, z)));
        }
    for (int j = 0; j < NY; j++)
        for (int i = 0; i < NX; i++) {
            const int a = j * (NX + 1) + i + 1, b = a + 1, c = a + NX + 2, d = a + NX + 1;
            s.append(line, size_t(snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d)));
        }
    return s;
}

// The plain and the gzip file, written on first use.
struct tFiles {
    std::string dir, plain, gz;
    tFiles()
    {
        char tmpl[] = "/tmp/vtx_objbench_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        plain = dir + "/field.obj";
        gz = dir + "/field.obj.gz";
        const std::string text = meshText();
        if (FILE *fp = fopen(plain.c_str(), "wb")) fwrite(text.data(), 1, text.size(), fp), fclose(fp);
        if (gzFile f = gzopen(gz.c_str(), "wb1")) gzwrite(f, text.data(), unsigned(text.size())), gzclose(f);
    }
    ~tFiles()
    {
        unlink(plain.c_str());
        unlink(gz.c_str());
        rmdir(dir.c_str());
    }
};
const tFiles &files()
{
    static const tFiles f;
    return f;
}

void load(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        tRoadInst *road = RoadNew();
        if (RoadOBJReadFile(road, path.c_str()) != 0) state.SkipWithError("mesh not loaded");
        state.PauseTiming();
        RoadDelete(road);
        state.ResumeTiming();
    }
}

void BM_OBJLoadPlain(benchmark::State &state)
{
    load(state, files().plain);
}
BENCHMARK(BM_OBJLoadPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OBJLoadGzip(benchmark::State &state)
{
    load(state, files().gz);
}
BENCHMARK(BM_OBJLoadGzip)->Unit(benchmark::kMillisecond)->Iterations(3);

// One height at a time at points scattered over the whole mesh (so the grid is descended from
// its root each time, with no cache of the last cell).
void BM_OBJGetZ(benchmark::State &state)
{
    tRoadInst *road = RoadNew();
    if (RoadOBJReadFile(road, files().plain.c_str()) != 0) {
        state.SkipWithError("mesh not loaded");
        RoadDelete(road);
        return;
    }
    std::vector<double> pts(2 * 4096);
    unsigned s = 12345;
    for (double &p : pts) {
        s = s * 1103515245u + 12345u;
        p = (s >> 8) % 700000 / 1000.0 + 0.37; // inside the 708 x 707 m field
    }
    size_t k = 0;
    int misses = 0;
    for (auto _ : state) {
        double z, n[3];
        misses += RoadOBJGetZ(road, &pts[k], &z, n) != 0;
        benchmark::DoNotOptimize(z);
        k = (k + 2) & (pts.size() - 1);
    }
    if (misses) state.SkipWithError("a point inside the mesh found no triangle");
    RoadDelete(road);
}
BENCHMARK(BM_OBJGetZ);

} // namespace

BENCHMARK_MAIN();
