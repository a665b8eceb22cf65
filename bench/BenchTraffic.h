// The set-up the traffic benchmarks share: the log (shown with VTX_BENCH_LOG=1) and models of a
// traffic run, a temporary project with one car template and the example behaviour and drivers,
// an example road read with its route list, and all of them together for the traffic runs on a
// road. A failure aborts with the reason.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "traffic/Traffic.h"
#include "vehicle/records/DriverRecords.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>

// The log, the data dictionary, the models and the follow and lane-change models of a run.
inline void benchTrafficModels()
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    LogOutputHook = [](int, const char *text, int) {
        if (std::getenv("VTX_BENCH_LOG") != nullptr) std::fprintf(stderr, "%s\n", text);
        return 1;
    };
    DDictInit();
    Model_Init();
    TrfFollow_Register();
    TrfLaneChange_Register();
}

// Fills the project folder: the template "Car" of an autonomous car, the example behaviour
// "Standard" and the example drivers named.
inline void benchTrafficProject(const std::filesystem::path &project, std::initializer_list<const char *> drivers)
{
    const std::filesystem::path ex = VTX_SOURCE_DIR "/examples/Project/Data/Traffic";
    for (const char *d : {"Template", "Behavior", "Driver"})
        std::filesystem::create_directories(project / "Data/Traffic" / d);
    std::ofstream(project / "Data/Traffic/Template/Car")
        << "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\nBasics.Dimension = 4.5 1.8 1.45\n"
           "Motion.Kind = Course\nMotion.mass = 1400\nLVD.AxMax = 4\nLVD.vMax = 200\nLVD.Pmax = 120\n"
           "LVD.tBuildUp = 0.8\n";
    std::filesystem::copy_file(ex / "Behavior/Standard", project / "Data/Traffic/Behavior/Standard");
    for (const char *d : drivers) std::filesystem::copy_file(ex / "Driver" / d, project / "Data/Traffic/Driver" / d);
}

// Reads the example road name into road and makes it the run's, with the route list the
// objects' paths ahead are taken from.
inline void benchTrafficRoad(tRoadInst *road, const char *name)
{
    const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Road/") + name;
    if (RoadReadInfoFile(road, file.c_str()) != 0) {
        std::fprintf(stderr, "road %s not read\n", name);
        std::abort();
    }
    Env.Road = road;
    Env.StartRouteObjId = -1;
    if (RU_PrepareRouteList() != 0) {
        std::fprintf(stderr, "route list not prepared\n");
        std::abort();
    }
}

// The run's traffic keys from text into run, the simulation parameters sim with the traffic
// computed every 1 ms cycle, and no ego route.
inline void benchTrafficRunParams(tInfo *run, tInfo *sim, const std::string &text)
{
    InfoReadMem(nullptr, run, text.c_str(), static_cast<int>(text.size()));
    InfoSetStr(sim, "Traffic.UnderSampling", "0");
    SimCore.SimParam = sim;
    SimCore.DeltaT = 0.001;
    SimCore.StepsPerSec = 1000;
    DrivMan.Route.ObjId = -1;
}

// The traffic library started on an example road, with the models and a temporary project
// "vtx-<tag>-bench-<pid>" holding the drivers named; all undone at the end.
struct BenchTrafficRun {
    std::filesystem::path project;
    std::string projectDir;
    tRoadInst *road = RoadNew();
    BenchTrafficRun(const char *tag, std::initializer_list<const char *> drivers, const char *roadName)
    {
        benchTrafficModels();
        project = std::filesystem::temp_directory_path() /
                  ("vtx-" + std::string(tag) + "-bench-" + std::to_string(getpid()));
        benchTrafficProject(project, drivers);
        projectDir = project.string();
        SimCore.ProjectDir = projectDir.data();
        benchTrafficRoad(road, roadName);
        Traffic_Init();
    }
    ~BenchTrafficRun()
    {
        Traffic_Cleanup();
        RU_DeleteRouteList();
        RoadDelete(road);
        SimCore.ProjectDir = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(project, ec);
    }
    BenchTrafficRun(const BenchTrafficRun &) = delete;
    BenchTrafficRun &operator=(const BenchTrafficRun &) = delete;
};
