// The public sample files that tests read from the shared data folder beside the checkout
// (VTX_SHARED_DATA, set by CMake; not copied into the project): a test that needs one skips,
// naming where it looked, when the folder or the file is not there, and runs as ever when it is.
// scripts/test.sh counts these skips by the text's first words and fails CI on any of them.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vtxtest {

// Path of a file or folder of the shared data folder, e.g. sharedData("opencrg/handmade_arc.crg").
inline std::string sharedData(const std::string &rel)
{
    return std::string(VTX_SHARED_DATA) + "/" + rel;
}

// The skip's message for a missing shared file or folder.
inline std::string sharedDataMissing(const std::string &path)
{
    return "Shared data missing: " + path + " (the public sample data folder " VTX_SHARED_DATA
           " is not there or lacks it; set VTX_SHARED_DATA)";
}

} // namespace vtxtest

// Skips the running test (called in its body or in its fixture's SetUp) when the shared data
// file or folder `path` is missing.
#define VTX_REQUIRE_SHARED_DATA(path)                                                              \
    do {                                                                                           \
        const std::string vtxSharedPath_ = (path);                                                 \
        if (!std::filesystem::exists(vtxSharedPath_))                                              \
            GTEST_SKIP() << vtxtest::sharedDataMissing(vtxSharedPath_);                            \
    } while (0)
