// Tests of the process locale set-up: VK_LOCALE options, the already-initialised case, the
// build-server fallback through LOCPATH and the debug report on stdout. Every test starts from
// the C locale with the steering variables unset and restores both afterwards.
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char *const kVars[] = {"VK_LOCALE", "TEAMCITY", "TEAMCITY_VERSION", "LOCPATH"};
const char *const kBogus = "xx_NOWHERE.bogus";

std::string current(int category)
{
    const char *cur = setlocale(category, nullptr);
    return cur ? cur : "<NULL>";
}

class InfoLocaleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *v : kVars) {
            const char *val = getenv(v);
            saved_.push_back(val ? std::optional<std::string>(val) : std::nullopt);
            unsetenv(v);
        }
        ctype_ = current(LC_CTYPE);
        collate_ = current(LC_COLLATE);
        setlocale(LC_CTYPE, "C");
        setlocale(LC_COLLATE, "C");
    }
    void TearDown() override
    {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                setenv(kVars[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kVars[i]);
        }
        setlocale(LC_CTYPE, ctype_.c_str());
        setlocale(LC_COLLATE, collate_.c_str());
    }

    // Runs the set-up with stdout captured.
    int run(std::string &out)
    {
        testing::internal::CaptureStdout();
        int rc = InfoSetupLocale();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }

    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
            ++n;
        return n;
    }

    std::vector<std::optional<std::string>> saved_;
    std::string ctype_, collate_;
};

TEST_F(InfoLocaleTest, SkipLeavesLocaleAlone)
{
    setenv("VK_LOCALE", "-skip", 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(current(LC_CTYPE), "C");
    EXPECT_EQ(current(LC_COLLATE), "C");
}

// Without VK_LOCALE the Windows default ".utf8" becomes glibc's C locale in UTF-8, quietly.
TEST_F(InfoLocaleTest, DefaultIsUtf8Quietly)
{
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(current(LC_CTYPE), "C.utf8");
    EXPECT_EQ(current(LC_COLLATE), "C.utf8");
    EXPECT_EQ(mblen("\xc3\xa4", 2), 2);
}

TEST_F(InfoLocaleTest, PlainValueIsLocaleName)
{
    setenv("VK_LOCALE", "C.UTF-8", 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(current(LC_CTYPE), "C.UTF-8");
    EXPECT_EQ(current(LC_COLLATE), "C.UTF-8");
}

TEST_F(InfoLocaleTest, DebugWithLocalePrintsReport)
{
    setenv("VK_LOCALE", "-debug;C.UTF-8", 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(current(LC_CTYPE), "C.UTF-8");
    EXPECT_EQ(out, "qor-u8: LC_CTYPE = \"C.UTF-8\"\n"
                   "qor-u8: LC_COLLATE = \"C.UTF-8\"\n"
                   "qor-u8: LC_NUMERIC = \"C\"  (-> Pi=3.14159)\n"
                   "qor-u8: mblen()=2\n");
}

TEST_F(InfoLocaleTest, DebugWithoutNameUsesDefault)
{
    setenv("VK_LOCALE", "-debug", 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(current(LC_CTYPE), "C.utf8");
    EXPECT_NE(out.find("qor-u8: LC_CTYPE = \"C.utf8\"\n"), std::string::npos);
}

// An option other than -debug selects nothing but may still name the locale.
TEST_F(InfoLocaleTest, OtherOptionIsQuiet)
{
    setenv("VK_LOCALE", "-quiet;C.UTF-8", 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(current(LC_CTYPE), "C.UTF-8");
}

TEST_F(InfoLocaleTest, AlreadyInitialisedIsKept)
{
    setlocale(LC_COLLATE, "C.UTF-8"); // one category set is enough
    setenv("VK_LOCALE", std::string("-debug;").append(kBogus).c_str(), 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(current(LC_CTYPE), "C");
    EXPECT_EQ(current(LC_COLLATE), "C.UTF-8");
    EXPECT_EQ(out.rfind("qor-u8: locale environment already initialized\n", 0), 0u) << out;
    EXPECT_EQ(count(out, "setlocale("), 0);
    EXPECT_EQ(out.find("mblen()=2"), std::string::npos) << out; // C character type

    unsetenv("VK_LOCALE");
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "");
}

// Outside a build server a failure is not an error; in debug mode both categories are tried.
TEST_F(InfoLocaleTest, UnknownLocaleOutsideBuildServer)
{
    setenv("VK_LOCALE", std::string("-debug;").append(kBogus).c_str(), 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_NE(out.find(std::string("qor-u8: setlocale(LC_CTYPE, \"") + kBogus + "\") failed\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("qor-u8: setlocale(LC_COLLATE, \"") + kBogus + "\") failed\n"),
              std::string::npos);
    EXPECT_EQ(count(out, "unable to properly"), 0);
    EXPECT_EQ(getenv("LOCPATH"), nullptr);
    EXPECT_EQ(current(LC_CTYPE), "C");
}

// Under a build server the set-up retries once with LOCPATH and then reports failure (-1),
// with the report printed even without -debug.
TEST_F(InfoLocaleTest, BuildServerRetriesWithLocpath)
{
    for (const char *marker : {"TEAMCITY", "TEAMCITY_VERSION"}) {
        SCOPED_TRACE(marker);
        setenv(marker, "1", 1);
        unsetenv("LOCPATH");
        setenv("VK_LOCALE", kBogus, 1);
        std::string out;
        EXPECT_EQ(run(out), -1);
        ASSERT_NE(getenv("LOCPATH"), nullptr);
        EXPECT_STREQ(getenv("LOCPATH"), "/usr/lib/locale");
        EXPECT_EQ(out.rfind("qor-u8: unable to properly initialize locale environment\n", 0), 0u)
            << out;
        EXPECT_NE(out.find("qor-u8: LC_CTYPE = \"C\"\n"), std::string::npos) << out;
        unsetenv(marker);
    }
}

TEST_F(InfoLocaleTest, BuildServerWithLocpathDoesNotRetry)
{
    setenv("TEAMCITY_VERSION", "2024.1", 1);
    setenv("LOCPATH", "/nonexistent/locales", 1);
    setenv("VK_LOCALE", std::string("-debug;").append(kBogus).c_str(), 1);
    std::string out;
    EXPECT_EQ(run(out), -1);
    EXPECT_STREQ(getenv("LOCPATH"), "/nonexistent/locales");
    EXPECT_EQ(count(out, "setlocale(LC_CTYPE"), 1) << out;
    EXPECT_EQ(count(out, "unable to properly initialize"), 1);
}

// A build server whose locale works needs no fallback.
TEST_F(InfoLocaleTest, BuildServerSuccess)
{
    setenv("TEAMCITY", "1", 1);
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(getenv("LOCPATH"), nullptr);
    EXPECT_EQ(current(LC_CTYPE), "C.utf8");
}

} // namespace
