// Camera test runs one after the other in one program over ZID (CameraRing, CameraRing,
// CameraCrossing, CameraRing), both cameras of the camera car stored: the bumper camera on its
// worker and the windscreen camera on the simulation thread. Each run ends and stores what its
// cameras saw; accelerated, each stores value for value what a fresh program stores for it. The
// off-screen contexts are created on the test run's start thread and on the worker, made current
// on the simulation thread in the cycle and destroyed on the end thread: the simulation thread
// kept the last one current after it was freed, and the next camera run crashed in its first
// cycle (the sanitizer build at once, the release build some runs later, or it hung). The runs
// end early (-tstop): the fault shows in the first cycle.
#include "sensors/OffScreen.h"

#include "tests/app/RealTime_TestUtil.h"
#include "tests/app/RunAfterRun_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The quantities of the camera cam stored as well in the test run rel, ahead of its list.
rerun::tPrepare storeCamera(const std::string &rel, const std::string &cam)
{
    std::string lines;
    const std::string c = "\tSensor.Camera.Vhcl." + cam + ".";
    lines += c + "nObj\n";
    for (int k = 0; k < 2; k++)
        for (const char *q : {"ObjID", "Confidence", "nVisPixels", "MBR.BL_X", "MBR.TR_Y"})
            lines += c + "Obj." + std::to_string(k) + "." + q + "\n";
    return replaceInProjectFile(rel, "DStore.Quantities.normal:\n", "DStore.Quantities.normal:\n" + lines);
}

// Both test runs storing both cameras (each stores one of them as shipped).
bool storeBothCameras(const fs::path &project)
{
    return storeCamera("Data/TestRun/CameraRing", "WindscreenCam")(project) &&
           storeCamera("Data/TestRun/CameraCrossing", "Cam")(project);
}

// Whether the camera reported an object in some record of the result.
bool sawSomething(const ErgResult &r, const std::string &cam)
{
    const std::vector<double> &n = r["Sensor.Camera.Vhcl." + cam + ".nObj"];
    return std::any_of(n.begin(), n.end(), [](double v) { return v > 0; });
}

// One pacing of the programs: its options, and whether a run's results are the same value for
// value whatever ran before (paced to the clock, the bumper camera's worker may miss its cycle
// on a loaded machine, and its lists then come a cycle later).
struct tPacing {
    const char *Name;
    std::vector<std::string> Options;
    bool SameValues;
};

void PrintTo(const tPacing &p, std::ostream *os)
{
    *os << p.Name;
}

class CameraRunAfterRun : public ::testing::TestWithParam<tPacing> {};

TEST_P(CameraRunAfterRun, CameraRunsOneAfterTheOtherInOneProgram)
{
    if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
        GTEST_SKIP() << "off-screen library not installed (Debian's libosmesa6): "
                     << cameraSensor_ExternalLibGetLoadError();
    std::vector<std::string> options = {"-tstop", "1"};
    options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
    const std::vector<std::string> runs = {"CameraRing", "CameraRing", "CameraCrossing", "CameraRing"};
    std::vector<ErgResult> seq;
    {
        rerun::Session s("vtx-camrerun-seq", storeBothCameras);
        seq = s.run(runs, options);
    }
    ASSERT_EQ(seq.size(), runs.size()) << "every run ended";
    for (size_t k = 0; k < runs.size(); k++) {
        ASSERT_GT(seq[k]["Time"].size(), 100u) << "run " << k << ": every cycle stored";
        // what the cameras saw, not empty lists
        EXPECT_TRUE(sawSomething(seq[k], "Cam")) << "run " << k;
        EXPECT_TRUE(sawSomething(seq[k], "WindscreenCam")) << "run " << k;
    }
    if (!GetParam().SameValues) return;
    std::map<std::string, ErgResult> fresh;
    for (const char *t : {"CameraRing", "CameraCrossing"}) {
        rerun::Session s("vtx-camrerun-fresh", storeBothCameras);
        const std::vector<ErgResult> r = s.run({t}, options);
        ASSERT_EQ(r.size(), 1u) << t;
        fresh[t] = r[0];
    }
    for (size_t k = 0; k < runs.size(); k++)
        EXPECT_EQ(rerun::differences(fresh[runs[k]], seq[k]), "") << "run " << k << ", " << runs[k];
}

// Accelerated, and paced to the clock (-rt; late cycles, which the sanitizer build's are, only
// counted: the runs are about the contexts, not about keeping time).
INSTANTIATE_TEST_SUITE_P(
    Pacing, CameraRunAfterRun,
    ::testing::Values(tPacing{"Accelerated", {}, true},
                      tPacing{"RealTime", realTimeOptions(), false}),
    vtxtest::NameBy<&tPacing::Name>{});

} // namespace
