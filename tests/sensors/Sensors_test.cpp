// Sensor layer without sensors: the GPU coding interface settings of a sensor cluster, and the
// result of a GPU-sensor client that no sensor takes (its buffer must still be released, or the
// client's next job could never start).
#include "CameraRSI.h"
#include "FSpaceSensor.h"
#include "Info.h"
#include "LidarRSI.h"
#include "Log.h"
#include "RadarRSI.h"
#include "SimCore.h"
#include "SimCore_GPUSensor.h"
#include "USonicRSI.h"
#include "gpuCodingIF.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Reports; // "<class>: <text>"

int hook(int errClass, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
    return 1;
}

TEST(SensorsCodingIF, ClusterSettings)
{
    const std::string longName(40, 'f');
    const std::string longLib(251, 'l'); // with "/prj/": 256 characters
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> keys; // below "SC.0.GPUCoding."
        int rv;
        int active;
        const char *lib;    // expected library path
        const char *report; // beginning of the expected report, "" none
    } cases[] = {
        {"no library", {}, 0, 0, "", ""},
        {"empty library", {{"LibName", ""}}, 0, 0, "", ""},
        {"relative library",
         {{"LibName", "lib/user.so"},
          {"FuncNameClusterInit", "ini"},
          {"FuncNameClusterCleanUp", "fin"}},
         0,
         1,
         "/prj/lib/user.so",
         ""},
        {"absolute library",
         {{"LibName", "/opt/u.so"},
          {"FuncNameClusterInit", "ini"},
          {"FuncNameClusterCleanUp", "fin"}},
         0,
         1,
         "/opt/u.so",
         ""},
        {"library path too long",
         {{"LibName", longLib}},
         -1,
         1,
         "",
         "1: Cluster 0: Expert parameter GPUCoding.LibName \"/prj/"},
        {"entry point missing",
         {{"LibName", "/opt/u.so"}, {"FuncNameClusterCleanUp", "fin"}},
         -1,
         1,
         "/opt/u.so",
         "1: "},
        {"entry point too long",
         {{"LibName", "/opt/u.so"},
          {"FuncNameClusterInit", "ini"},
          {"FuncNameClusterCleanUp", longName}},
         -1,
         1,
         "/opt/u.so",
         "1: Cluster 0: Expert parameter FuncName fff"},
    };

    char projectDir[] = "/prj";
    char *savedProject = SimCore.ProjectDir;
    SimCore.ProjectDir = projectDir;
    LogOutputHook = hook;
    for (const auto &c : cases) {
        Reports.clear();
        tInfo *inf = InfoNew();
        for (const auto &[k, v] : c.keys)
            InfoSetStr(inf, ("SC.0.GPUCoding." + k).c_str(), v.c_str());
        char lib[gpuCodingIF_LibNameSize], ini[gpuCodingIF_FuncNameSize],
            fin[gpuCodingIF_FuncNameSize];
        unsigned char active = 9;
        EXPECT_EQ(gpuCodingIF_ReadParamCluster(inf, "SC.0", "Cluster 0", lib, ini, fin, &active),
                  c.rv)
            << c.what;
        EXPECT_EQ(active, c.active) << c.what;
        EXPECT_STREQ(lib, c.lib) << c.what;
        if (c.rv == 0 && c.active) {
            EXPECT_STREQ(ini, "ini");
            EXPECT_STREQ(fin, "fin");
        }
        if (*c.report) {
            ASSERT_FALSE(Reports.empty()) << c.what;
            EXPECT_EQ(Reports[0].rfind(c.report, 0), 0u) << c.what << ": " << Reports[0];
        } else {
            EXPECT_TRUE(Reports.empty()) << c.what << ": " << Reports[0];
        }
        InfoDelete(inf);
    }
    LogOutputHook = nullptr;
    SimCore.ProjectDir = savedProject;
}

TEST(SensorsGPUResults, UntakenResultReleasesTheClientBuffer)
{
    int (*const extract[])(tGPUSensor *) = {FSpaceSensor_Plus_ResBuf_Extr, USonicRSI_ResBuf_Extr,
                                            RadarRSI_ResBuf_Extr, LidarRSI_ResBuf_Extr,
                                            CameraRSI_ResBuf_Extr};
    for (auto fn : extract) {
        unsigned char buf[64];
        tGPUSensor gs{};
        gs.Buf = buf;
        gs.BufPtr = buf + 40; // a result waits in the buffer
        gs.State = GPUSensor_Buffering;
        EXPECT_EQ(fn(&gs), -1); // no sensor takes it
        EXPECT_EQ(gs.State, GPUSensor_Ready);
        EXPECT_EQ(gs.BufPtr, buf);
    }
}

} // namespace
