// Road files: a network of 5,000 links with a lane each way and 1,000 four-arm Standard
// crossings (a grid of 25 by 40 crossings joined by 1,935 links, and 3,065 further links in a
// row beside it), written into a parameter-file handle, and read back from its text and
// finished, alone and with the builder's finish that makes it evaluable. Targets: read and finish
// under 2 s, write under 0.5 s. The reads are also measured on a quarter and a half of the
// network (10 and 20 rows of crossings, 1,250 and 2,500 links), so that a cost that grows faster
// than the road shows in the time per link. The same grid with a crossing every five links is
// read and finished at 1,000, 5,000 and 30,000 links (8, 40 and 240 rows of crossings): the time
// per link at 30,000 is to stay within 1.5 times that at 1,000.
//
// A road file of every kind with 10,000 objects: 335 straight links of 200 m, each reference line
// carrying markers of every type, sensor and roadside objects of every kind (a mount with a sign
// and a light among them), bumps of every kind (an OpenCRG bump on every 25th), and the global
// sections once (controllers, note, background image, terrain, materials, an OpenCRG surface,
// the projection). Target: read and finish under 2 s.
#include "road/Road.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"

#include "bench/BenchHash.h"
#include "road/eval/RoadEval.h"
#include "tests/common/RoadGridNetwork_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The road file of a network of nRows rows of crossings and nLinks links as text.
struct tNetworkFile {
    std::string Text;
    int nRows, nLinks;
    tNetworkFile(int rows, int links) : nRows(rows), nLinks(links)
    {
        tRoadInst *road = RoadGridNetwork::build(nRows, nLinks);
        if (!road) fprintf(stderr, "road update failed\n");
        Text = road ? RoadGridNetwork::fileText(road) : "";
        if (Text.empty()) fprintf(stderr, "writing the road failed\n");
        RoadDelete(road);
    }
};

// The network of 5,000 links (rows = 40), or its half (20) or quarter (10); made once each.
const tNetworkFile &networkFile(int rows = 40)
{
    if (rows == 10) {
        static const tNetworkFile quarter(10, 1250);
        return quarter;
    }
    if (rows == 20) {
        static const tNetworkFile half(20, 2500);
        return half;
    }
    static const tNetworkFile whole(40, 5000);
    return whole;
}

// The grid with a crossing every five links (25 crossings a row, so nLinks / 125 rows) as text;
// made once for each size.
const tNetworkFile &gridFile(int nLinks)
{
    static std::map<int, std::unique_ptr<tNetworkFile>> files;
    std::unique_ptr<tNetworkFile> &f = files[nLinks];
    if (!f) f = std::make_unique<tNetworkFile>(nLinks / (5 * RoadGridNetwork::Cols), nLinks);
    return *f;
}

// Parse of the text, read of every section and the finishing passes; out of line, so that
// callgrind can count the read alone by its name (--toggle-collect).
__attribute__((noinline)) tRoadInst *readRoad(const std::string &text)
{
    tRoadInst *road = RoadGridNetwork::read(text);
    if (!road) fprintf(stderr, "reading the road failed\n");
    return road;
}

// The objects below each reference line ("@" stands for "RL.<id>").
const std::vector<std::string> LineObjects = {
    "@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 20 0 1 50 kmh",
    "@.Marker.1.Type = DrvStop", "@.Marker.1.Param = 180 0 1 500000 2 0.5",
    "@.Marker.2.Type = DrvPylon", "@.Marker.2.Param = 60 0 2.5 100 1 0.3",
    "@.Marker.3.Type = EnvWind", "@.Marker.3.Param = 80 0 1 10 90 ms",
    "@.Marker.4.Type = DrivManTrigger", "@.Marker.4.Param = 90 0 1 3 7",
    "@.Marker.5.Type = DrivManCmd", "@.Marker.5.Param = 100 0 1 \"Log Lap started\"",
    "@.Marker.6.Type = DrivManJump", "@.Marker.6.Param = 110 0 -1 Lap2",
    "@.Marker.7.Type = Gate", "@.Marker.7.Param = 120 0 1 1 3.5 \"north gate\" 2",
    "@.Marker.8.Type = Beacon", "@.Marker.8.Param = 5 0 1 1 3.5 \"a b\"",
    "@.RoadBridge.0 = 20 0 40 0 0.5 1 2 10 -10 Standard",
    "@.RoadBridge.0.Material.0 = deck.png 1 0 1 2 0 1 2.5 3 0.25 0.5 90",
    "@.RoadTunnel.0 = 120 0 150 0 0.25 0.5 0.5 0 0 Type1",
    "@.GuidePost.0 = 10 0 90 0 4.5 100 -3",
    "@.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 house.obj",
    "@.RoadPainting.0 = 70 0 1.5 100 4 2 90",
    "@.SignPlate.0 = 80 0 -6 100 1 2 45 0.1 0.2",
    "@.RoadSurface.0 = 100 0 110 0 0 100 3 4 0 1 0",
    "@.TreeStrip.0 = 0 0 200 0 -15 100 8 20 1 1 0.2 0.2",
    "@.RoadMarking.0 = 0 2 0 3 0 100 0.12 0 1 0 0 0 0 1 0 0",
    "@.RoadMarking.1 = 50 0 60 0 1.75 100 0.15 0 2 1 0 0 0 1 0 0",
    "@.RoadMarking.1.PointList:", "\t0 0", "\t10 0.5",
    "@.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 1 2 4 1 0 0 0 0 0",
    "@.TrafficBarrier.0.PointList:", "\t0 0", "\t50 -1", "\t100 0",
    "@.Mount.0 = 150 0 -5 100 2 1 0 0 90 3.5 0",
    "@.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 50 274 \"\" \"50 km\" 0.6 0.6 0 1020 \"\" \"\" 0.6 0.3 0 - x y 3 4 0",
    "@.Mount.0.0.Size = 0.9 0.7", "@.Mount.0.1 = 1 -1 3 0 0 0 0 0 100 1 0",
    "@.Bump.0.Type = Beam", "@.Bump.0.Param = 100 0 -1 100 0 0 0 0.1 1 0.5 1 3",
    "@.Bump.1.Type = Cone", "@.Bump.1.Param = 40 0 2 100 1 0 30 0.2 1.5 1.2 0.5 0.4",
    "@.Bump.2.Type = Friction", "@.Bump.2.Param = 20 0 30 0 0 100 0 0.3 10 4",
    "@.Bump.3.Type = LatProfile", "@.Bump.3.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
    "@.Bump.3.Profile:", "\t0.5 0.1", "\t0.5 0.2",
    "@.Bump.4.Type = Wave", "@.Bump.4.Param = 130 0 140 0 0 100 0.6 0 0.05 4 2 0 0 0 0",
    "@.Bump.5.Type = RaisedProfile", "@.Bump.5.Param = 150 0 190 0 0 1 0 0 0 0 0.3 1 0.2 2",
    "@.Bump.5.Width.Param = 0", "@.Bump.5.Width.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1", "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "@.Bump.5.InnerHeight.Param = 0", "@.Bump.5.InnerHeight.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1", "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "@.Bump.5.OuterHeight.Param = 0", "@.Bump.5.OuterHeight.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1", "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "@.Bump.6.Type = Mesh", "@.Bump.6.Param = 160 0 1.5 100 0 0.8 30 2 3",
    "@.Bump.6.DeltaU = 0 1 2", "@.Bump.6.DeltaV = 0 0.5 0.5 0.5",
    "@.Bump.6.Elevation:", "\t0.01 0.02", "\t0.03 0.04", "\t0.05 0.06",
};
const std::string CrgSample = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";

// The road file of every kind: nLinks links of 200 m in parallel rows 20 m apart, the objects
// below each line, the global sections once.
struct tEveryKindFile {
    std::string Text;
    explicit tEveryKindFile(int nLinks)
    {
        tRoadInst *road = RoadNew();
        std::vector<int> lines;
        for (int k = 0; k < nLinks; k++)
            lines.push_back(RoadGetLinkRefLineObjId(road, RoadGridNetwork::straightLink(road, 0, 20 * k, 200, 20 * k)));
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "road update failed\n");
        Text = RoadGridNetwork::fileText(road);
        RoadDelete(road);
        for (size_t k = 0; k < lines.size(); k++) {
            const std::string rl = "RL." + std::to_string(lines[k]);
            for (std::string key : LineObjects) {
                if (key[0] == '@') key.replace(0, 1, rl);
                Text += key + "\n";
            }
            if (k % 25 == 0) {
                Text += rl + ".Bump.7.Type = OpenCRG\n" + rl + ".Bump.7.File = " + CrgSample + "\n" + rl +
                        ".Bump.7.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0\n";
            }
        }
        Text += "Link.0.Material.0 = asphalt.png 1 0 1 2 0 1 2.5 3 0.25 0.5 90\n"
                "Link.0.OpenCRG.0.File = " + CrgSample + "\n"
                "Link.0.OpenCRG.0.Param = 10 0 0.5 100 0 0 -1 -1 3 0 1 0 1 0.25 2 1 1 0 0 0 0 0 0\n"
                "Terrain.Param = 2.5 40 30 7.25 0.5 16\n"
                "BgImage.0 = 10 -20 5 0 0 30 0.05 1.5 2\nBgImage.0.FName = map.png\n"
                "Control.TrfLight.0 = 500000 Main \"T > 4\" 2 10 3 20 0 1.5\n"
                "Note.0 = 3 Check the lane widths\n"
                "GCSProjection.Method = FlatEarth\n"
                "GCSProjection.RefPoint.LLE = 49.0123456789 8.41234567891 115.25\n"
                "GCSProjection.RefPoint.XYZ = 12.5 -7.25 0\n";
    }
};

const tEveryKindFile &everyKindFile()
{
    static const tEveryKindFile f(335);
    return f;
}

// The objects of the road that are no part of the network (bumps, markers, sensor objects,
// controllers, background images, notes, OpenCRG surfaces), counted by type.
int objectsBeyondNetwork(tRoadInst *road)
{
    int n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const int t = e->Type;
        n += (t >= 200 && t < 300) || (t >= 400 && t < 500) || (t >= 600 && t < 800) || t == 1300 || t == 1400 ||
             t == 1500;
    }
    return n;
}

__attribute__((noinline)) tRoadInst *readEveryKind(const std::string &text)
{
    return RoadGridNetwork::readAndFinish(text);
}

void BM_RoadFileEveryKindReadAndFinish(benchmark::State &state)
{
    const tEveryKindFile &f = everyKindFile();
    int objects = 0;
    // The file is read without a warning: every object in it is one the road takes.
    if (tRoadInst *road = readEveryKind(f.Text)) {
        int warnings = 0;
        for (int i = 0; i < road->nMsg; i++)
            warnings += road->Msg[i].Type == ROAD_MSG_WARNING || road->Msg[i].Type == ROAD_MSG_ERROR;
        RoadDelete(road);
        if (warnings) {
            state.SkipWithError("the road file of every kind reads with warnings");
            return;
        }
    }
    for (auto _ : state) {
        tRoadInst *road = readEveryKind(f.Text);
        state.PauseTiming();
        objects = road ? objectsBeyondNetwork(road) : 0;
        RoadDelete(road);
        if (objects < 10000) {
            state.SkipWithError("the road read back lacks objects");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = objects;
    state.counters["MB"] = double(f.Text.size()) / 1e6;
}
BENCHMARK(BM_RoadFileEveryKindReadAndFinish)->Unit(benchmark::kMillisecond)->Iterations(3);

// Argument: the rows of crossings (10, 20, 40 for 1,250, 2,500, 5,000 links).
void BM_RoadFileReadAndFinish(benchmark::State &state)
{
    const tNetworkFile &f = networkFile(int(state.range(0)));
    for (auto _ : state) {
        tRoadInst *road = readRoad(f.Text);
        state.PauseTiming();
        if (RoadGetLinkCount(road) != f.nLinks ||
            RoadGetJunctionCount(road) != f.nRows * RoadGridNetwork::Cols)
            state.SkipWithError("the road read back is not the network");
        RoadDelete(road);
        state.ResumeTiming();
    }
    state.counters["links"] = f.nLinks;
}
BENCHMARK(BM_RoadFileReadAndFinish)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40);

// The same, as the environment takes the road of a test run (the reader's finish builds the
// boxes and the look-up grid): what a test run's start spends on its road.
__attribute__((noinline)) tRoadInst *readRoadForEvaluation(const std::string &text)
{
    return RoadGridNetwork::readAndFinish(text);
}

void BM_RoadFileReadForEvaluation(benchmark::State &state)
{
    const tNetworkFile &f = networkFile(int(state.range(0)));
    for (auto _ : state) {
        tRoadInst *road = readRoadForEvaluation(f.Text);
        state.PauseTiming();
        if (!road || RoadIsValid(road) != 1)
            state.SkipWithError("the road read back is not evaluable");
        RoadDelete(road);
        state.ResumeTiming();
    }
    state.counters["links"] = f.nLinks;
}
BENCHMARK(BM_RoadFileReadForEvaluation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40);

// Argument: the links of the grid with a crossing every five links. What the test run's start
// spends on such a road: the read with the builder's finish (boxes and grid); out of line and
// not folded with its twins above, so that callgrind counts it by its name.
__attribute__((noipa)) tRoadInst *readGridForEvaluation(const std::string &text)
{
    return RoadGridNetwork::readAndFinish(text);
}

// With VTX_BENCH_HASH set: a hash of what the road read answers, to compare two builds. The
// points of a 7.3 m lattice over the grid and the row of links beside it, each asked for its
// height, normal, friction, lane, link and junction; and each junction's bump lines.
void hashGridQueries(tRoadInst *road, int nLinks)
{
    BenchHash hash("grid road queries", true);
    const int rows = nLinks / (5 * RoadGridNetwork::Cols);
    tRoadEvalHdl h = RoadNewRoadEval(road, ROAD_BUMP_ALL, ROAD_EVAL_ALL, "hash");
    char name[64];
    for (double y = -520; y < RoadGridNetwork::Spacing * rows; y += 7.3)
        for (double x = -20; x < RoadGridNetwork::Spacing * RoadGridNetwork::Cols; x += 7.3) {
            const tRoadGeoEvalIn in{x, y, 0, 1, 0};
            tRoadGeoEvalExtRes r{};
            snprintf(name, sizeof name, "%g,%g", x, y);
            const double v[] = {double(RoadGeoEvalExt(h, nullptr, &in, &r)), r.xyz[2], r.nuv[0], r.nuv[1],
                                r.nuv[2], r.s, r.t, r.muFric, double(r.onRoad), double(r.LaneObjId),
                                double(r.LinkObjId), double(r.JuncObjId), double(r.onJunction)};
            hash.add(name, v, int(std::size(v)));
        }
    RoadDeleteRoadEval(h);
    for (int id = 0; id <= road->Obj.MaxUsedId; id++)
        if (const tRoadJunctionPriv *j = roadJunctionOf(road, id)) {
            snprintf(name, sizeof name, "junction %d bump lines", id);
            hash.add(name, j->nBumpCombs);
        }
    hash.print(0);
}

void BM_RoadFileGridReadAndFinish(benchmark::State &state)
{
    const int nLinks = int(state.range(0));
    const tNetworkFile &f = gridFile(nLinks);
    for (auto _ : state) {
        tRoadInst *road = readGridForEvaluation(f.Text);
        state.PauseTiming();
        if (!road || RoadIsValid(road) != 1 || RoadGetLinkCount(road) != nLinks ||
            RoadGetJunctionCount(road) != nLinks / 5)
            state.SkipWithError("the road read back is not the evaluable grid");
        else if (BenchHashWanted())
            hashGridQueries(road, nLinks);
        RoadDelete(road);
        state.ResumeTiming();
    }
    state.counters["links"] = nLinks;
    state.counters["MB"] = double(f.Text.size()) / 1e6;
    state.counters["per_link"] = benchmark::Counter(
        nLinks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoadFileGridReadAndFinish)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(30000);

// The road written into a new handle (its text not made).
void BM_RoadFileWrite(benchmark::State &state)
{
    tRoadInst *road = readRoad(networkFile().Text);
    if (!road) {
        state.SkipWithError("the road was not read");
        return;
    }
    for (auto _ : state) {
        tInfo *inf = InfoNew();
        benchmark::DoNotOptimize(RoadWriteInf(road, inf, nullptr));
        state.PauseTiming();
        InfoDelete(inf);
        state.ResumeTiming();
    }
    RoadDelete(road);
}
BENCHMARK(BM_RoadFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
