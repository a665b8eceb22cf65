// The projection library PROJ, with the forty libraries it brings, is loaded by the program only
// for a road whose projection needs it: the program runs the start of the example test run
// SteerAndBrake (-tstop 0.01) on the example road Straight as it is, and on the same road with a
// projection of the method "PROJ" (UTM zone 32), with the dynamic loader reporting the files it
// loads (LD_DEBUG=files into files of the run's own). The flat road's run loads none of PROJ; the
// projected road's run loads it, at run time, and starts as cleanly.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ProjCase {
    const char *name;
    const char *projection; // appended to the road file, "" none
    bool loadsProj;
};

const ProjCase Cases[] = {
    {"FlatRoad", "", false},
    {"ProjectedRoad", "GCSProjection.Method = PROJ\nGCSProjection.PROJ.String = +proj=utm +zone=32 +datum=WGS84\n", true},
};

TEST(ProjLib, LoadedOnlyForARoadWhoseProjectionNeedsIt)
{
    for (const ProjCase &c : Cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = copyExampleProject(std::string("vtx-projlib-") + c.name);
        ASSERT_FALSE(dir.empty());
        const fs::path project = dir / "Project";
        if (*c.projection != '\0') {
            std::ofstream road(project / "Data" / "Road" / "Straight", std::ios::app);
            road << c.projection;
        }
        fs::create_directories(dir / "ld");
        int status = -1;
        ASSERT_TRUE(runVantorixIn(dir, project, {"-tstop", "0.01", "SteerAndBrake"}, 120000 * ChildCpuFactor, &status,
                                  "H", {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (dir / "ld" / "files").string()}}));
        const std::string log = exampleRunLog(dir, project);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
        std::string loaded;
        for (const auto &e : fs::directory_iterator(dir / "ld")) loaded += slurpFile(e.path());
        ASSERT_NE(loaded.find("libz.so"), std::string::npos) << "the loader reported no files:\n" << loaded;
        EXPECT_EQ(loaded.find("file=libproj.so") != std::string::npos, c.loadsProj) << loaded;
        if (c.loadsProj) {
            EXPECT_NE(loaded.find("dynamically loaded"), std::string::npos) << loaded;
        }
        fs::remove_all(dir);
    }
}

} // namespace
