// Road library settings: the data directories handed over at start-up are kept as copies.
#include "road/Road.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RoadSettings, DataDirectoriesAreCopied)
{
    std::string a = "/pool/a/Road", b = "/pool/b/Road";
    const char *dirs[] = {a.c_str(), b.c_str(), nullptr};
    RoadSetDataDirectories(dirs);
    a = "changed";
    const char *const *got = RoadGetDataDirectories();
    ASSERT_NE(got[0], nullptr);
    EXPECT_STREQ(got[0], "/pool/a/Road");
    EXPECT_STREQ(got[1], "/pool/b/Road");
    EXPECT_EQ(got[2], nullptr);

    RoadSetDataDirectories(nullptr); // replaces the list
    EXPECT_EQ(RoadGetDataDirectories()[0], nullptr);
    RoadCleanup();
    EXPECT_EQ(RoadGetDataDirectories()[0], nullptr);
    EXPECT_STREQ(RoadLibVersion, "14.0");
}

// No road carries global coordinate settings yet: both conversions say so and leave their
// output as it was.
TEST(RoadGeo, ConversionsNeedGlobalCoordinateSettings)
{
    tRoadInst road{};
    const double xyz[3] = {10, 20, 1};
    double lle[3] = {7, 8, 9}, out[3] = {1, 2, 3};
    EXPECT_EQ(Roadxyz2lleRad(&road, xyz, lle), ROAD_ERR_NO_GCS);
    EXPECT_EQ(Roadlle2xyzRad(&road, lle, out), ROAD_ERR_NO_GCS);
    EXPECT_EQ(Roadxyz2lleRad(nullptr, xyz, lle), ROAD_ERR_NO_GCS);
    EXPECT_EQ(lle[0], 7);
    EXPECT_EQ(out[0], 1);
}

} // namespace
