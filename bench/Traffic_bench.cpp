// The traffic module's start and look-up: Traffic_New for 300 objects of one template on the
// example road Ring (both files read, both lists built, first parameter pass, quantities and the
// object-list messages), and one look-up of an object by its object id among them.
#include "traffic/Traffic.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr int NObjects = 300;

struct Setup {
    std::filesystem::path project;
    std::string projectDir;
    tRoadInst *road = RoadNew();
    tInfo *run = InfoNew();
    Setup()
    {
        LogInitSingleThread(LOG_BUFFER_NAME);
        LogOutputHook = [](int, const char *, int) { return 1; };
        DDictInit();
        project = std::filesystem::temp_directory_path() / ("vtx-traffic-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(project / "Data/Traffic/Template");
        std::filesystem::create_directories(project / "Data/Traffic/Behavior");
        std::ofstream(project / "Data/Traffic/Template/Car")
            << "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\nColor = 1 0 0\n";
        std::ofstream(project / "Data/Traffic/Behavior/Std") << "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n";
        projectDir = project.string();
        SimCore.ProjectDir = projectDir.data();
        if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) {
            std::fprintf(stderr, "road Ring not read\n");
            std::abort();
        }
        Env.Road = road;
        Env.StartRouteObjId = -1;
        std::string s = "Traffic.N = " + std::to_string(NObjects) + "\nTraffic.GenDriverBehavior.FName = Std\n";
        for (int i = 0; i < NObjects; i++) {
            const std::string p = "Traffic." + std::to_string(i) + ".";
            s += p + "Name = T" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
                 "Man.Start.Velocity = 10\n";
        }
        InfoReadMem(nullptr, run, s.c_str(), static_cast<int>(s.size()));
        Traffic_Init();
    }
    ~Setup()
    {
        Traffic_Cleanup();
        InfoDelete(run);
        RoadDelete(road);
        SimCore.ProjectDir = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(project, ec);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_Traffic_New_300(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        if (Traffic_New(s.run, s.road) != 0) {
            state.SkipWithError("Traffic_New failed");
            break;
        }
        p_DM_RouteChangeObserver_Delete();
        Traffic_Delete();
    }
}
BENCHMARK(BM_Traffic_New_300)->Unit(benchmark::kMillisecond);

void BM_Traffic_GetByObjId(benchmark::State &state)
{
    Setup &s = setup();
    if (Traffic_New(s.run, s.road) != 0) {
        state.SkipWithError("Traffic_New failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Traffic_GetByObjId(ObjId_TrafficBase + i));
        i = i + 97 < NObjects ? i + 97 : i + 97 - NObjects;
    }
    p_DM_RouteChangeObserver_Delete();
    Traffic_Delete();
}
BENCHMARK(BM_Traffic_GetByObjId);

} // namespace

BENCHMARK_MAIN();
