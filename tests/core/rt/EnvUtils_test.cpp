// Tests of the path helpers (join, normalise, directory part, tail, creation, file queries),
// the installation look-up, library loading and VK_PutEnv. File-system tests work in a
// temporary directory; environment variables are restored after each test.
#include "core/rt/EnvUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own directory in Dir and starts with both look-up variables unset. A test
// that changes a further variable must call saveEnv for it first, since TearDown restores only
// what is in Saved.
class EnvUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/vtx-env-XXXXXX";
        Dir = mkdtemp(tmpl);
        saveEnv("VK_HOME");
        saveEnv("QORHOME");
        unsetenv("VK_HOME");
        unsetenv("QORHOME");
    }
    void TearDown() override
    {
        // A variable that was absent is removed again instead of being set to an empty string,
        // because code can tell the two apart with getenv.
        for (auto &[name, value] : Saved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        EnvUtils_Cleanup();
        fs::remove_all(Dir);
    }
    void saveEnv(const char *name)
    {
        // The value is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        const char *v = getenv(name);
        Saved.push_back({name, {v != nullptr, v != nullptr ? v : ""}});
    }
    std::string Dir;
    // Name, then whether the variable was set, then its old value (empty if it was not set).
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> Saved;
};

} // namespace

TEST(EnvUtils, PathJoin)
{
    // An absolute later part discards everything before it: "proj" and "/abs/x" give "/abs/x", and
    // a drive letter such as "c:/x" acts the same way. Otherwise backslashes turn into slashes,
    // repeated slashes shrink to one, empty parts add no separator and a trailing slash is
    // dropped.
    struct {
        const char *a, *b, *c, *expect;
    } cases[] = {
        {"c:\\data", "vehicle/", "Car", "c:/data/vehicle/Car"},
        {"proj", "/abs/x", "", "/abs/x"},
        {"a\\b", "", "c", "a/b/c"},
        {"a/", "b", "", "a/b"},
        {"a", "c:/x", "", "c:/x"},
        {"//srv//a", "b\\\\c", "", "/srv/a/b/c"},
        {"", "", "", ""},
    };
    for (auto &c : cases) EXPECT_STREQ(PathJoin(3, c.a, c.b, c.c), c.expect) << c.a << "|" << c.b;
    // A null part is skipped like an empty one.
    EXPECT_STREQ(PathJoin(2, "a", nullptr), "a");

    // A join longer than the buffer is cut, never written past it.
    std::string part(3000, 'p');
    // The full result would have 3000 + 1 + 3000 = 6001 characters. It stops at 4096, not counting
    // the terminator.
    EXPECT_EQ(strlen(PathJoin(2, part.c_str(), part.c_str())), 4096u);
}

TEST(EnvUtils, PathIsAbsolute)
{
    EXPECT_EQ(PathIsAbsolute("/x"), 1);
    EXPECT_EQ(PathIsAbsolute("\\x"), 1);
    // A drive letter with its colon is enough; no slash has to follow.
    EXPECT_EQ(PathIsAbsolute("c:x"), 1);
    EXPECT_EQ(PathIsAbsolute("x/y"), 0);
    EXPECT_EQ(PathIsAbsolute(""), 0);
}

TEST(EnvUtils, PathNormalize)
{
    // In the first case ".." removes b, "." vanishes and the last slash is dropped, which leaves
    // "/a/c/d". Steps above the root stay at the root. Two leading slashes before a server name
    // are kept here, whereas PathJoin reduces them to one.
    struct {
        const char *in, *expect;
    } cases[] = {
        {"/a/b/../c/./d/", "/a/c/d"},
        {"/..", "/"},
        {"c:/..", "c:"},
        {"//server/share/x/..", "//server/share"},
        {"/a/b/../../..", "/"},
        {"/a//b", "/a/b"},
        {"/a///b", "/a/b"},
        {"/a/.", "/a"},
        // Dots inside a component are no steps.
        {"/a./b", "/a./b"},
        {"/a../b", "/a../b"},
        {"/x/.hidden/..y", "/x/.hidden/..y"},
    };
    for (auto &c : cases) EXPECT_STREQ(PathNormalize(c.in), c.expect) << c.in;
}

TEST_F(EnvUtilsTest, RelativePathsUseTheCurrentDirectory)
{
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(std::string(PathAbsolute("x/y")), cwd + "/x/y");
    EXPECT_EQ(std::string(PathAbsolute(".")), cwd);
    EXPECT_STREQ(PathAbsolute("/abs"), "/abs");
    ASSERT_EQ(chdir(Dir.c_str()), 0);
    // The directory is read back after the change because /tmp may be a symbolic link, and then
    // the reported path differs from Dir.
    std::string real = fs::current_path().string();
    EXPECT_EQ(std::string(PathNormalize("sub/../f")), real + "/f");
    // The working directory belongs to the whole process, so it is put back before TearDown
    // removes the directory and before other tests run.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // Too long for the buffer: no path at all rather than a cut one.
    std::string longRel(5000, 'r');
    EXPECT_STREQ(PathAbsolute(longRel.c_str()), "");
    EXPECT_STREQ(PathNormalize(longRel.c_str()), "");
}

TEST(EnvUtils, PathsThatStayBelowADirectory)
{
    // PathStaysBelow accepts only relative paths without a ".." step; PathStaysBelowDir also
    // accepts absolute paths under dir. The ".." test looks at the text, so "a/../b" is refused
    // although it resolves to "b". A null or empty path counts as below in both.
    const struct {
        const char *path, *dir;
        int below, belowDir;
    } cases[] = {
        {nullptr, "/p", 1, 1},
        {"", "/p", 1, 1},
        {"a/b", "/p", 1, 1},
        {"a/..b/c..", "/p", 1, 1}, // dots inside a name are no step
        {"a/../b", "/p", 0, 0},
        {"..", "/p", 0, 0},
        {"a\\..\\b", "/p", 0, 0},
        {"/p/a", "/p", 0, 1},
        {"/p/a", "/p/", 0, 1},
        {"/p", "/p", 0, 0}, // the directory itself names no file below it
        {"/p/../q", "/p", 0, 0},
        {"/pq/a", "/p", 0, 0}, // a longer name is not the directory
        {"/q/a", "/p", 0, 0},
        {"/q/a", "", 0, 0},
        {"C:/x", "/p", 0, 0},
        {"\\share\\x", "/p", 0, 0},
        {"/any/a", "/", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + " below " + c.dir);
        EXPECT_EQ(PathStaysBelow(c.path), c.below);
        EXPECT_EQ(PathStaysBelowDir(c.path, c.dir), c.belowDir);
    }
}

TEST(EnvUtils, DirNameAndTail)
{
    // The result is "." when no directory name comes before the last component, which includes
    // "/x". A trailing slash belongs to the last component, so "a/b/" gives "a".
    struct {
        const char *in, *dir;
    } cases[] = {{"a/b/c", "a/b"}, {"abc", "."}, {"/", "/"},   {"/x", "."},
                 {"a/b/", "a"},    {"", "."},    {"a\\b", "a"}};
    for (auto &c : cases) EXPECT_STREQ(PathDirName(c.in), c.dir) << c.in;
    EXPECT_STREQ(PathTail("a\\b/c"), "c");
    // A backslash separates only if the path has no slash at all; here the slash decides and "b\c"
    // stays whole.
    EXPECT_STREQ(PathTail("a/b\\c"), "b\\c");
    EXPECT_STREQ(PathTail("a\\b"), "b");
    EXPECT_STREQ(PathTail("plain"), "plain");
}

TEST(EnvUtils, Conversions)
{
    // Both conversions return a new string that the caller must free.
    char *k = PathConv2KVR("a\\b/c");
    char *h = PathConv2HS("a\\b/c");
    EXPECT_STREQ(k, "a/b/c");
    EXPECT_STREQ(h, "a\\b\\c");
    free(k);
    free(h);
    EXPECT_EQ(PathIsSameFile("/a/b.txt", "/a/b.txt"), 1);
    EXPECT_EQ(PathIsSameFile("/A/b.TXT", "/a/B.txt"),
              0); // two files on a case-sensitive file system
    // Neither path is normalised before the comparison, so two spellings of one place count as
    // different files.
    EXPECT_EQ(PathIsSameFile("/a/./b", "/a/b"), 0);
    // This expectation holds on little-endian hosts only.
    EXPECT_EQ(HostIsBigEndian(), 0);
}

TEST_F(EnvUtilsTest, PathCreateMakesEveryLevel)
{
    std::string deep = Dir + "/x/y/z";
    EXPECT_EQ(PathCreate(deep.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(PathCreate(deep.c_str()), 0); // existing levels are fine
    EXPECT_EQ(PathCreate((deep + "/").c_str()), 0);

    std::string file = Dir + "/f/g/data.txt";
    // Only the levels above the last component are created. A bare name such as "nodir.txt" has
    // none, so that call succeeds without doing anything.
    EXPECT_EQ(PathCreateWOFN(file.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(Dir + "/f/g"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(PathCreateWOFN("nodir.txt"), 0);

    // A file in the place of a directory: no success, and errno says why.
    std::ofstream(Dir + "/plain") << "x";
    EXPECT_EQ(PathCreate((Dir + "/plain/sub").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(PathCreate((Dir + "/plain").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(EnvUtilsTest, FileQueries)
{
    std::string file = Dir + "/f.txt";
    // The temporary stream closes at the end of the statement, so all five bytes are written
    // before the size is asked for.
    std::ofstream(file) << "12345";
    EXPECT_EQ(PathIsFile(file.c_str()), 1);
    EXPECT_EQ(PathIsDir(file.c_str()), 0);
    EXPECT_EQ(PathIsDir(Dir.c_str()), 1);
    EXPECT_EQ(PathIsFile(Dir.c_str()), 0);
    EXPECT_EQ(PathFileSize(file.c_str()), 5);
    // A fixed time lets the result be compared exactly, in seconds since 1970.
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds{std::chrono::seconds{1700000000}}));
    EXPECT_EQ(PathModTime(file.c_str()), 1700000000);

    std::string missing = Dir + "/none";
    EXPECT_EQ(PathIsFile(missing.c_str()), 0);
    EXPECT_EQ(PathIsDir(missing.c_str()), 0);
    EXPECT_EQ(PathModTime(missing.c_str()), 0);
    // An absent file gives -1 because 0 is the size of an empty file; the modification time uses 0
    // instead.
    EXPECT_EQ(PathFileSize(missing.c_str()), -1);
}

TEST(EnvUtils, PathOfExecutable)
{
    char buf[4096];
    ASSERT_EQ(PathOfExecutable(buf, sizeof buf), 0);
    EXPECT_EQ(fs::path(buf), fs::canonical("/proc/self/exe"));
    char small[4];
    // Four bytes cannot hold the path, and the call fails instead of returning a cut one.
    EXPECT_EQ(PathOfExecutable(small, sizeof small), -1);
}

TEST_F(EnvUtilsTest, FindQORHome)
{
    // SetUp has unset QORHOME, so this is the fallback. The string is the caller's to free in
    // every case.
    char *home = FindQORHome();
    EXPECT_STREQ(home, "/opt/QOR");
    free(home);
    setenv("QORHOME", Dir.c_str(), 1);
    home = FindQORHome();
    EXPECT_EQ(std::string(home), Dir);
    free(home);
    setenv("QORHOME", (Dir + "/missing").c_str(), 1); // not a directory: the fallback
    home = FindQORHome();
    EXPECT_STREQ(home, "/opt/QOR");
    free(home);
}

TEST_F(EnvUtilsTest, FindProductDir)
{
    std::string root = Dir;
    // Installed product: the directory above bin.
    fs::create_directories(root + "/vantorix/win64-14.0/bin");
    // Only the bin directory is created, not the program file, so the result cannot depend on that
    // file being there.
    std::string exe = root + "/vantorix/win64-14.0/bin/program";
    char *dir = FindProductDir(root.c_str(), exe.c_str(), "win64", "14.0");
    EXPECT_EQ(std::string(dir ? dir : "(null)"), root + "/vantorix/win64-14.0");
    free(dir);

    // Not installed: the candidates in order, the first existing wins.
    std::string other = Dir + "/build/prog";
    // Copies the result so that it can be freed at once, and turns null into a text that can be
    // compared.
    auto find = [&](const char *version) {
        char *d = FindProductDir(root.c_str(), other.c_str(), "linux64", version);
        std::string s = d != nullptr ? d : "(null)";
        free(d);
        return s;
    };
    EXPECT_EQ(find("14.1"), "(null)");
    // The directories are added from the weakest candidate to the strongest, so each new one must
    // win over those already there. The devel name carries the version without its dot: "14.1"
    // becomes "141".
    fs::create_directories(root + "/vantorix/linux64");
    EXPECT_EQ(find("14.1"), root + "/vantorix/linux64");
    fs::create_directories(root + "/vantorix/linux64-devel");
    EXPECT_EQ(find("14.1"), root + "/vantorix/linux64-devel");
    fs::create_directories(root + "/vantorix/linux64-devel141");
    EXPECT_EQ(find("14.1"), root + "/vantorix/linux64-devel141");
    fs::create_directories(root + "/vantorix/linux64-14.1");
    EXPECT_EQ(find("14.1"), root + "/vantorix/linux64-14.1");

    setenv("VK_HOME", "/some/where", 1);
    // VK_HOME wins over all candidates, although nothing here creates the directory it names.
    EXPECT_EQ(find("14.1"), "/some/where");
}

TEST(EnvUtils, LoadLibrary)
{
    void *h = VK_LoadLibrary("/nonexistent/libnothing.so");
    EXPECT_EQ(h, nullptr);
    ASSERT_NE(VK_LoadingErrMsg(), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the error code open.
    EXPECT_EQ(std::string(VK_LoadingErrMsg()).rfind("LoadLibrary() failed (error code ", 0), 0u);
    EXPECT_LT(strlen(VK_LoadingErrMsg()), 128u);

    h = VK_LoadLibrary("libc.so.6");
    ASSERT_NE(h, nullptr);
    // A successful load clears the message of the earlier failure.
    EXPECT_EQ(VK_LoadingErrMsg(), nullptr);
    auto len = (size_t(*)(const char *))VK_GetSymbol(h, "strlen");
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len("four"), 4u);
    EXPECT_EQ(VK_GetSymbol(h, "no_such_symbol_here"), nullptr);
    // Unloading reports success with a nonzero value, unlike the path functions, where 0 means
    // success.
    EXPECT_NE(VK_UnloadLibrary(h), 0);
    EXPECT_EQ(VK_UnloadLibrary(nullptr), 0);
}

TEST_F(EnvUtilsTest, PutEnv)
{
    saveEnv("VTX_TEST_A");
    // The setting may come as one "NAME=value" string with a null value, or as name and value
    // apart.
    EXPECT_EQ(VK_PutEnv("VTX_TEST_A=1", nullptr), 0);
    EXPECT_STREQ(getenv("VTX_TEST_A"), "1");
    EXPECT_EQ(VK_PutEnv("VTX_TEST_A", "2"), 0);
    EXPECT_STREQ(getenv("VTX_TEST_A"), "2");
    EXPECT_EQ(VK_PutEnv(nullptr, "x"), -1);
}
