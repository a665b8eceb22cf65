// What the tests of a tire kind share: the log caught, the model registry (and the quantity
// dictionary where the kind declares quantities) made and cleaned up, a temporary directory for
// the tire's files, no error left unexpected at the end; and whether a shared library is loaded.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "vehicle/tire/Tire.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>

// Whether the library at path is loaded in this process (without loading it).
inline bool libraryLoaded(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

// A fixture derives from it, calls its SetUp first and its TearDown last.
class TireKindTest : public ::testing::Test {
  protected:
    // tag names the temporary directory; dict: make the quantity dictionary too.
    TireKindTest(const char *tag, bool dict) : Tag(tag), Dict(dict) {}

    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        if (Dict) DDictInit();
        Model_Init();
        Tire_New_Forget();
        std::string tmpl = std::string("/tmp/vtx-") + Tag + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
    }
    void TearDown() override
    {
        Model_Cleanup();
        if (Dict) DDictUninit();
        std::filesystem::remove_all(Dir);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    std::string Dir; // the temporary directory

  private:
    const char *Tag;
    bool Dict;
};
