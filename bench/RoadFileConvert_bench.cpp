// Older road files: 1,000 straight links of 200 m side by side, each with an elevation profile
// and four speed limits, read from the text of a file of version 8.0 (limits as ranges, the end
// node of the profile measured from the start: the 8.0, 9.0, 11.0 and 13.0 steps run), of 12.0
// (the 13.0 step only) and of the current version with the same road. Budget: converting adds
// less than a fifth to the reading time.
#include "road/Road.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadMarker.h"

#include "tests/common/RoadGridNetwork_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int nLinks = 1000;

std::string fileOf(const char *version)
{
    const bool ranges = std::string(version) == "8.0";
    std::string t = std::string("#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = QORRoad ") + version +
                    "\nnLinks = " + std::to_string(nLinks) + "\n";
    int id = 0;
    char b[256];
    for (int i = 0; i < nLinks; i++, id += 20) {
        const std::string L = "Link." + std::to_string(i), y = std::to_string(20 * i);
        const auto key = [&](const std::string &k, const std::string &v) { t += L + k + " = " + v + "\n"; };
        key(".ID", std::to_string(id));
        key(".Node0", "0 " + y + " 0 0");
        key(".Node1", "200 " + y + " 4 0");
        key(".RL.ID", std::to_string(id + 1));
        key(".Seg.0.ID", std::to_string(id + 2));
        key(".Seg.0.Type", "Straight");
        key(".Seg.0.Param", "200 0 0 0 0 0 0 0");
        key(".Seg.0.Curve.ID", std::to_string(id + 3));
        key(".LaneSection.0.ID", std::to_string(id + 4));
        key(".LaneSection.0.Start", "0");
        key(".LaneSection.0.LaneL.0.ID", std::to_string(id + 5));
        key(".LaneSection.0.LaneL.0", "0 3.5 3.5 0 0 0 0");
        key(".LaneSection.0.LaneR.0.ID", std::to_string(id + 6));
        key(".LaneSection.0.LaneR.0", "0 3.5 3.5 0 0 0 0");
        key(".ElevationProfile.ID", std::to_string(id + 7));
        key(".ElevationProfile.Params", "0 0");
        snprintf(b, sizeof b, "\n\t%d -1 0 0 0 0 0\n\t%d -1 %s 0 4 0", id + 8, id + 9,
                 ranges ? "199.9995 0" : "0 1");
        t += L + ".ElevationProfile:" + b + "\n";
        const std::string M = "RL." + std::to_string(id + 1) + ".Marker.";
        const auto marker = [&](int n, const char *param) {
            t += M + std::to_string(n) + ".Type = DrvSpeed\n" + M + std::to_string(n) + ".Param = " + param + "\n";
        };
        if (ranges) {
            marker(0, "10 0 20 0 0 0 x 1 30 kmh");
            marker(1, "50 0 60 0 0 0 x 1 50 kmh");
            marker(2, "100 0 110 0 0 0 x -1 40 kmh");
            marker(3, "150 0 160 0 0 0 x -1 60 kmh");
        } else {
            marker(0, "10 0 1 30 kmh");
            marker(1, "20 0 1 -1 kmh");
            marker(2, "50 0 1 50 kmh");
            marker(3, "60 0 1 -1 kmh");
            marker(4, "100 0 -1 -1 kmh");
            marker(5, "110 0 -1 40 kmh");
            marker(6, "150 0 -1 -1 kmh");
            marker(7, "160 0 -1 60 kmh");
        }
    }
    return t + "MaxUsedObjId = " + std::to_string(id) + "\n";
}

// The texts, made once each.
const std::string &fileText(int version)
{
    static const std::string v8 = fileOf("8.0"), v12 = fileOf("12.0"), v14 = fileOf("14.0");
    return version == 8 ? v8 : version == 12 ? v12 : v14;
}

// Parse of the text, read of every section, the conversions and the finishing passes; out of
// line, so that a profiler can count the read alone by its name.
__attribute__((noinline)) tRoadInst *readRoad(const std::string &text)
{
    return RoadGridNetwork::read(text);
}

// Argument: the file version (8, 12, 14).
void BM_RoadFileConvertRead(benchmark::State &state)
{
    const std::string &text = fileText(int(state.range(0)));
    int markers = 0;
    for (auto _ : state) {
        tRoadInst *road = readRoad(text);
        state.PauseTiming();
        markers = 0;
        if (road && RoadGetLinkCount(road) == nLinks) {
            tRoadMarkerInfo *out = nullptr;
            markers = RoadLinkGetAllMarker(road, 0, 0x7fffffff, &out);
            free(out);
        }
        RoadDelete(road);
        if (markers != 8) {
            state.SkipWithError("the road read is not the road of the file");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["links"] = nLinks;
}
BENCHMARK(BM_RoadFileConvertRead)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(14)->Arg(12)->Arg(8);

} // namespace

BENCHMARK_MAIN();
