// The start positions of a crowded test run: 200 traffic objects on the example road Ring,
// computed through the preview entry point as the GUI and the test-run start ask for them (a
// handle of its own, templates read from the project's data directory, the ego vehicle placed
// first). Three in four start at a route coordinate, spread round the ring on both sides of the
// route; every fourth starts 12 m behind the object before it, so the placement order has to
// put references first. The whole computation is what one test-run start costs.
#include "driver/startpos/StartPosition_Traffic.h"

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr int NObjects = 200;

int quiet(const char *) { return 0; }
int loud(const char *text)
{
    fprintf(stderr, "%s", text);
    return 0;
}

struct Run {
    std::filesystem::path project;
    tRoadInst *road = RoadNew();
    tInfo *inf = InfoNew();
    int ring = -1;
    double length = 0;
    Run()
    {
        project = std::filesystem::temp_directory_path() / ("vtx-trfstart-bench-" + std::to_string(getpid()));
        const auto tmplDir = project / "Data" / "Traffic" / "Template";
        std::filesystem::create_directories(tmplDir);
        std::ofstream(tmplDir / "Car") << "#INFOFILE1.1 - Do not remove this line!\nObjectClass = Car\n"
                                          "Motion.Kind = 4Wheel\nBasics.Dimension = 4.5 1.8 1.4\n";
        if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) {
            fprintf(stderr, "road Ring not read\n");
            std::abort();
        }
        ring = RoadRouteGetObjIdByName(road, "Ring");
        length = RoadRouteGetLength(road, ring);
        const std::string r = std::to_string(ring);
        set("Vehicle.StartPos.Type", "Route"), set("Vehicle.StartPos.ObjId", r), set("Vehicle.StartPos", "20 0");
        set("Vehicle.Routing.Type", "Route"), set("Vehicle.Routing.ObjId", r);
        set("Traffic.N", std::to_string(NObjects));
        const int nOnRoute = NObjects - NObjects / 4;
        for (int i = 0, k = 0; i < NObjects; i++) {
            const std::string p = "Traffic." + std::to_string(i) + ".";
            set(p + "Name", "T" + std::to_string(i));
            set(p + "Template.FName", "Car");
            set(p + "Routing.Type", "Route"), set(p + "Routing.ObjId", r);
            set(p + "Man.Start.Velocity", "15");
            if (i % 4 == 3) {
                set(p + "StartPos.Type", "RelativeRoute");
                set(p + "StartPos.Reference", "T" + std::to_string(i - 1));
                set(p + "StartPos", "-12 0");
            } else {
                // Evenly round the ring past the ego vehicle, alternately on the route's lane
                // and the one beside it.
                const double s = 40 + (length - 80) * k / nOnRoute;
                char v[64];
                snprintf(v, sizeof v, "%.3f %g", s, k % 2 ? 3.5 : 0.0);
                set(p + "StartPos.Type", "Route"), set(p + "StartPos.ObjId", r), set(p + "StartPos", v);
                k++;
            }
        }
    }
    ~Run()
    {
        InfoDelete(inf);
        RoadDelete(road);
        std::error_code ec;
        std::filesystem::remove_all(project, ec);
    }
    void set(const std::string &k, const std::string &v) { InfoSetStr(inf, k.c_str(), v.c_str()); }
};

void TrafficStart200(benchmark::State &state)
{
    Run run;
    const std::string dir = run.project.string();
    std::vector<tTrfStartOut> objs(NObjects);
    tTrfStartReq req{NObjects, 0, quiet, quiet, nullptr, dir.c_str(), "Data", objs.data()};
    {
        // Once aloud: every object placed, none left at the origin.
        tTrfStartReq first = req;
        first.LogErrF = first.LogWarnF = loud;
        if (Traffic_CalcStartPos(run.inf, run.road, &first) != 0) {
            state.SkipWithError("start positions refused");
            return;
        }
        for (const tTrfStartOut &o : objs)
            if (std::hypot(o.Pos[0], o.Pos[1]) < 1e-9) {
                state.SkipWithError("an object left at the origin");
                return;
            }
    }
    for (auto _ : state) {
        const int rc = Traffic_CalcStartPos(run.inf, run.road, &req);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(objs.data());
    }
    state.counters["objects"] = NObjects;
    state.counters["s_per_object"] =
        benchmark::Counter(NObjects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(TrafficStart200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
