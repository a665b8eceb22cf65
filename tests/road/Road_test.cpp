// Road library settings: the data directories handed over at start-up are kept as copies.
#include "Road.h"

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

} // namespace
