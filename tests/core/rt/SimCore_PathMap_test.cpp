// Tests of the core's path mapping: reading the "PathMapping" file of a configuration
// directory, converting paths between the origin host and this host, keeping paths that cannot
// be mapped, and logging problems only in path-map debug mode.
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "sys/QORPathMap.h"
#include "sys/QORUtils.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_log;

int captureLogger(int kind, const char *format, va_list ap)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, ap);
    g_log.push_back(std::to_string(kind) + ":" + buf);
    return 0;
}

class SimCorePathMapTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "pathmap_XXXXXX";
        dir_ = mkdtemp(tmpl.data());
        char name[256] = {};
        ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
        host_ = name;
        prev_ = QORLog_SetLogger(captureLogger);
        g_log.clear();
    }
    void TearDown() override
    {
        SimCore_PathMapping_Cleanup();
        _QORPathMap_Debug = 0;
        QORLog_SetLogger(prev_);
        fs::remove_all(dir_);
    }
    void writeConfig(const std::string &text)
    {
        std::ofstream(dir_ + "/PathMapping", std::ios::binary) << text;
    }
    // The origin is an office PC with Windows paths; this host mounts the same share.
    std::string officeAndHere(const char *extra = "") const
    {
        return "DirSet.Office:\n\tData c:/proj/data\n\tMaps c:/proj/maps\n"
               "DirSet.Here:\n\tData /mnt/data\n\tMaps /mnt/maps\n"
               "Hosts.Office:\n\tORIGIN\n"
               "Hosts.Here:\n\t" +
               host_ + "\n" + extra;
    }
    std::string dir_, host_;
    tQORLogFunc prev_ = nullptr;
};

TEST_F(SimCorePathMapTest, ConvertsBothWays)
{
    writeConfig(officeAndHere());
    ASSERT_EQ(SimCore_PathMapping_Init(dir_.c_str()), 0);
    EXPECT_STREQ(PathConvO2L("c:/proj/data/run1/x.erg"), "/mnt/data/run1/x.erg");
    EXPECT_STREQ(PathConvL2O("/mnt/maps/road.rd5"), "c:/proj/maps/road.rd5");
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SimCorePathMapTest, UnmappablePathsComeBackUnchanged)
{
    writeConfig(officeAndHere());
    ASSERT_EQ(SimCore_PathMapping_Init(dir_.c_str()), 0);
    const char *cases[] = {
        "Data/TestRun/Example", // relative: never mapped
        "c:/proj/database/y",   // no category covers it
        "d:/elsewhere/file",
        "/mnt/data/x", // already local: ORIGIN has no such category
        "",
    };
    for (const char *p : cases) EXPECT_STREQ(PathConvO2L(p), p);
    EXPECT_STREQ(PathConvL2O("c:/proj/data/x"), "c:/proj/data/x");
    EXPECT_EQ(PathConvO2L(nullptr), nullptr);
}

// The result lives in the function's own buffer: the next call of the same function replaces
// it, the other direction has a buffer of its own.
TEST_F(SimCorePathMapTest, ResultBuffers)
{
    writeConfig(officeAndHere());
    ASSERT_EQ(SimCore_PathMapping_Init(dir_.c_str()), 0);
    std::string arg = "c:/proj/data/a";
    const char *first = PathConvO2L(arg.c_str());
    EXPECT_NE(first, arg.c_str()); // a copy, not the argument
    const char *back = PathConvL2O("/mnt/maps/b");
    EXPECT_STREQ(first, "/mnt/data/a");
    EXPECT_STREQ(back, "c:/proj/maps/b");
    const char *second = PathConvO2L("c:/proj/maps/c");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "/mnt/maps/c");
    EXPECT_STREQ(PathConvO2L(first), "/mnt/maps/c"); // its own buffer as argument

    // a mapping that would not fit the 4096-byte buffer is not cut: the path stays as it was
    std::string local = "/mnt/data/" + std::string(4084, 'x'); // 4094 bytes, mapped 4097
    const char *kept = PathConvL2O(local.c_str());
    EXPECT_NE(kept, local.c_str());
    EXPECT_STREQ(kept, local.c_str());
    // a path that does not fit itself comes back as the argument
    std::string huge(5000, 'r');
    EXPECT_EQ(PathConvO2L(huge.c_str()), huge.c_str());
    std::string fits = "c:/proj/data/" + std::string(4080, 'x'); // maps to 4090 bytes
    EXPECT_STREQ(PathConvO2L(fits.c_str()), ("/mnt/data/" + std::string(4080, 'x')).c_str());
}

TEST_F(SimCorePathMapTest, NoFileGivesEmptyMapping)
{
    EXPECT_EQ(SimCore_PathMapping_Init(dir_.c_str()), 0);
    EXPECT_STREQ(PathConvO2L("c:/proj/data/x"), "c:/proj/data/x");
    EXPECT_TRUE(g_log.empty());
}

// A "PathMapping" that exists but has no content to read (a directory, a FIFO that would keep
// the start waiting for a writer) is warned about and leaves the mapping empty; it runs in a
// child, so that a read that waits fails the test instead of holding it up.
TEST_F(SimCorePathMapTest, UnreadableFileWarns)
{
    const std::string file = dir_ + "/PathMapping";
    const struct {
        const char *what;
        std::function<bool()> make;
        int err; // the reason in the warning
    } cases[] = {
        {"directory", [&]() { return fs::create_directory(file); }, EISDIR},
        {"FIFO", [&]() { return mkfifo(file.c_str(), 0644) == 0; }, EINVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        std::string out = inChild(1, [&]() {
            g_log.clear();
            std::string r = std::to_string(SimCore_PathMapping_Init(dir_.c_str()));
            for (const std::string &l : g_log) r += "|" + l;
            return r + "|" + PathConvO2L("c:/proj/data/x");
        });
        EXPECT_EQ(out, "-1|2:Could not read " + file + ": " + strerror(c.err) + "\n|" +
                           "c:/proj/data/x");
        fs::remove_all(file);
    }
}

TEST_F(SimCorePathMapTest, ProblemsAreLoggedOnlyInDebugMode)
{
    writeConfig(officeAndHere("Hosts.Nowhere:\n\tghost\n"));
    EXPECT_EQ(SimCore_PathMapping_Init(dir_.c_str()), 1);
    EXPECT_TRUE(g_log.empty());
    // the rest of the configuration is in force
    EXPECT_STREQ(PathConvO2L("c:/proj/data/x"), "/mnt/data/x");

    SimCore_PathMapping_Cleanup();
    _QORPathMap_Debug = 1;
    EXPECT_EQ(SimCore_PathMapping_Init(dir_.c_str()), 1);
    const std::string header = "1:Warnings while reading " + dir_ + "/PathMapping:\n";
    const std::string line =
        "1:DirSet for Key \"Hosts.Nowhere\" does not exist. Hosts will be discarded.\n";
    auto at = std::find(g_log.begin(), g_log.end(), header);
    ASSERT_NE(at, g_log.end());
    ASSERT_NE(at + 1, g_log.end());
    EXPECT_EQ(*(at + 1), line);
}

} // namespace

// The system libraries' messages reach the program's log by kind.
TEST(SimCoreLog, LibraryMessagesReachTheLogByKind)
{
    static std::vector<std::string> seen;
    seen.clear();
    LogOutputHook = [](int errClass, const char *text, int kind) {
        seen.push_back(std::to_string(kind) + ":" + std::to_string(errClass) + ":" +
                       (text ? text : ""));
        return 1; // consumed: nothing is written
    };
    tQORLogFunc prev = QORLog_SetLogger(CoreLibsLog2VKLog);
    int nErr = Log_nError, nWarn = Log_nWarn;
    QORLog_Warn("low %d", 1);
    QORLog_Err("bad %s", "thing");
    QORLog_Msg("note\n");
    QORLog_SetLogger(prev);
    LogOutputHook = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0:low 1", "2:0:bad thing", "0:-1:\t\tnote\n"}));
    EXPECT_EQ(Log_nError, nErr); // consumed by the hook: not counted
    EXPECT_EQ(Log_nWarn, nWarn);
    LogCleanup();
}
