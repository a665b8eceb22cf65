// The road's 3D assets end to end: the example run RoadRingAssets (Ring with a barrier beacon
// whose asset-info file, found in the project's Lumivista/data through its parent, declares a
// lamp mask and an arm transform) run as a user runs it. The run declares the beacon's
// quantities, its maneuver writes two of them by direct variable access and they keep the
// written values, the undeclared axis stays out; without the asset-info file the start fails
// naming it.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const ExampleRun &ringAssets()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-ringassets", "RoadRingAssets");
    return r;
}

class RingAssetsTest : public CleanExampleRunFixture<ringAssets, 9000u> {};

// The step's commands write Lamps = 3 and Arm.rz = 1.5 for 2 s from the first cycle of the
// maneuver; the environment computes none of them, so after the 2 s they stay as written, and
// Arm.tx, declared but never written, stays 0.
TEST_F(RingAssetsTest, TheBeaconsQuantitiesAreDeclaredAndWrittenByDirectAccess)
{
    const std::vector<double> &t = time();
    const std::vector<double> &lamps = col("Object.532.Lamps");
    const std::vector<double> &rz = col("Object.532.Arm.rz");
    const std::vector<double> &tx = col("Object.532.Arm.tx");
    ASSERT_EQ(lamps.size(), t.size());
    ASSERT_EQ(rz.size(), t.size());
    ASSERT_EQ(tx.size(), t.size());
    EXPECT_EQ(lamps.front(), 0.0) << "nothing written before the maneuver's first cycle";
    EXPECT_EQ(rz.front(), 0.0);
    size_t first = 0;
    while (first < t.size() && lamps[first] == 0) first++;
    ASSERT_LT(first, t.size()) << "the lamp mask was never written";
    EXPECT_LT(t[first], 0.01) << "written in the maneuver's first cycles";
    for (size_t i = first; i < t.size(); i++) {
        ASSERT_EQ(lamps[i], 3.0) << "t = " << t[i];
        ASSERT_EQ(rz[i], 1.5) << "t = " << t[i];
    }
    EXPECT_GT(t.back() - t[first], 5.0) << "held well past the 2 s of the write";
    for (double v : tx) ASSERT_EQ(v, 0.0);
    const ErgResult &r = *res;
    EXPECT_TRUE(r["Object.532.Arm.ty"].empty()) << "an axis the file does not declare";
}

// Without its asset-info file the road's beacon cannot be described: the start fails and the
// log names the file.
TEST(RingAssetsMissingFile, TheStartFailsNamingTheFile)
{
    const ExampleRun run = runExampleEveryCycle("vtx-ringassets-missing", "RoadRingAssets", [](const fs::path &p) {
        return fs::remove(p / "Lumivista/data/Objects/BarrierBeacon.assetinfo");
    });
    EXPECT_NE(run.log.find("AssetInfo 'Objects/BarrierBeacon.assetinfo' not found!"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("Environment AssetInfo: failed to initialize the asset infofile handle"),
              std::string::npos)
        << run.log;
    EXPECT_TRUE(run.result["Time"].empty()) << "no simulation without the road's assets";
}

} // namespace
