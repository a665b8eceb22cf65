// A small project for starting the traffic of a test run in a unit test: the globals the
// traffic's start and cycle read are saved and restored, the log is caught, the data dictionary
// is fresh, a project directory of its own (Data/Traffic/Template, Behavior, Driver) holds the
// files the test writes, test runs are read from text, and the road is an example road read by
// name or one the test built. The traffic module is initialised; the test starts it with
// Traffic_New(run(text), road).
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "traffic/Traffic.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

// The example project's folder of that kind ("Road", "Traffic/Driver", ...).
inline std::filesystem::path trfExampleData(const char *rel)
{
    return std::filesystem::path(VTX_SOURCE_DIR) / "examples/Project/Data" / rel;
}

inline int trfNoPublish(int, const void *, int)
{
    return 0;
}

class TrafficProjectTest : public ::testing::Test {
  protected:
    // What a derived fixture chooses in its constructor: the project folder's name (unique per
    // test file), whether the model classes and the follow models are registered, whether an
    // error left in the log at the end fails the test, the animation messages' sink.
    explicit TrafficProjectTest(const char *tag) : tag_(tag) {}
    bool withModels = false;
    bool errorsFailTest = true;
    int (*publishHook)(int, const void *, int) = trfNoPublish;

    void SetUp() override
    {
        saved.road = Env.Road;
        saved.startRoute = Env.StartRouteObjId;
        saved.projectDir = SimCore.ProjectDir;
        saved.state = SimCore.State;
        saved.deltaT = SimCore.DeltaT;
        saved.stepsPerSec = SimCore.StepsPerSec;
        saved.time = SimCore.Time;
        saved.publish = Vehicle_Anim.SimCore_Anim_PublishMsg;
        saved.route = DrivMan.Route.ObjId;
        saved.sRoad = Vehicle.sRoad;
        DrivMan.Route.ObjId = -1;

        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        DDictInit();
        if (withModels) {
            Model_Init();
            ASSERT_EQ(TrfFollow_Register(), 0);
            ASSERT_EQ(TrfLaneChange_Register(), 0);
        }
        SimCore.State = SCState_StartWait;
        SimCore.DeltaT = 0.001;
        SimCore.StepsPerSec = 1000;

        dir = std::filesystem::temp_directory_path() / (std::string("vtx_") + tag_ + "_" + std::to_string(::getpid()));
        for (const char *d : {"Template", "Behavior", "Driver"})
            std::filesystem::create_directories(dir / "Data/Traffic" / d);
        projectDir = dir.string();
        SimCore.ProjectDir = projectDir.data();
        Vehicle_Anim.SimCore_Anim_PublishMsg = publishHook;
        Traffic_Init();
    }
    void TearDown() override
    {
        Traffic_Cleanup();
        p_DM_RouteChangeObserver_Delete();
        for (tInfo *i : runs) InfoDelete(i);
        if (routesPrepared) RU_DeleteRouteList();
        if (ownedRoad != nullptr) RoadDelete(ownedRoad);
        if (withModels) Model_Cleanup();
        DDictUninit();
        if (errorsFailTest) {
            EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{}) << "unexpected errors";
        }
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);

        Env.Road = saved.road;
        Env.StartRouteObjId = saved.startRoute;
        SimCore.ProjectDir = saved.projectDir;
        SimCore.State = saved.state;
        SimCore.DeltaT = saved.deltaT;
        SimCore.StepsPerSec = saved.stepsPerSec;
        SimCore.Time = saved.time;
        Vehicle_Anim.SimCore_Anim_PublishMsg = saved.publish;
        DrivMan.Route.ObjId = saved.route;
        Vehicle.sRoad = saved.sRoad;
    }

    // The road of the test runs (the test keeps it): its route list prepared, no start route.
    void useRoad(tRoadInst *r)
    {
        road = Env.Road = r;
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        routesPrepared = true;
        Env.StartRouteObjId = -1;
    }
    // The road file (an example road's name, or a path) read as the test runs' road.
    void useRoadFile(const std::filesystem::path &file)
    {
        // A second road replaces the first (a fixture that reads its own after its base's).
        if (ownedRoad != nullptr) {
            if (routesPrepared) RU_DeleteRouteList();
            routesPrepared = false;
            RoadDelete(ownedRoad);
        }
        ownedRoad = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(ownedRoad, file.c_str()), 0) << file;
        useRoad(ownedRoad);
    }
    void useExampleRoad(const char *name) { useRoadFile(trfExampleData("Road") / name); }

    // A file under the project's Data/Traffic ("Template/Car", "Behavior/Std", ...).
    void write(const char *rel, const char *text) const { std::ofstream(dir / "Data/Traffic" / rel) << text; }
    // A file of the example project's Data/Traffic copied into the project.
    void copyExample(const char *rel) const
    {
        std::filesystem::copy_file(trfExampleData("Traffic") / rel, dir / "Data/Traffic" / rel);
    }
    // A test run from its text (kept until the test ends).
    tInfo *run(const std::string &text)
    {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, text.c_str(), static_cast<int>(text.size()));
        runs.push_back(inf);
        return inf;
    }

    tRoadInst *road = nullptr;
    std::filesystem::path dir;
    std::string projectDir;
    std::vector<tInfo *> runs;

  private:
    const char *tag_;
    tRoadInst *ownedRoad = nullptr;
    bool routesPrepared = false;
    struct {
        tRoadInst *road;
        int startRoute;
        char *projectDir;
        int state;
        double deltaT, time;
        int stepsPerSec;
        int (*publish)(int, const void *, int);
        int route;
        double sRoad;
    } saved{};
};
