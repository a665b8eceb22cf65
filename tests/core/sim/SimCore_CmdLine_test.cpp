// Command line and startup file: options with and without their values, the arguments left for
// the user project, the quick start, a startup file in the configuration directory (and one that
// is not), the replacement command line from the environment, and benchmarking options.
#include "tests/core/sim/SimCore_TestUtil.h"

#include "core/rt/InfoUtils.h"

#include <cstdlib>

namespace {

// Makes a scan depend on its arguments alone: the fixture's directory is the project directory,
// VK_CMDLINE is removed and TStop starts at -1. TearDown clears what a scan leaves outside
// SimCore, namely the VK_DELTAT variable of -dt and the values of -nv and -kv, which would
// otherwise leak into the next test.
class SimCoreCmdLineTest : public SimCoreFixture {
  protected:
    void SetUp() override
    {
        SimCoreFixture::SetUp();
        unsetenv("VK_CMDLINE");
        SimCore.ProjectDir = dup(Dir.c_str());
        SimCore.DataDir = dup("Data");
        simCore.TStop = -1;
    }
    void TearDown() override
    {
        unsetenv("VK_CMDLINE");
        unsetenv("VK_DELTAT");
        InfoUnsetAllValues();
        InfoUnsetAllKeyValues();
        SimCoreFixture::TearDown();
    }

    // Scans the arguments (program path first); the arguments left.
    SCLines scan(std::vector<const char *> args)
    {
        args.insert(args.begin(), "vantorix");
        std::vector<char *> argv;
        for (const char *a : args) argv.push_back(const_cast<char *>(a));
        // The vector ends with a null pointer as the one of main does, and argc does not count it.
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        char **left = SimCore_ScanCmdLine(&argc, argv.data());
        SCLines out;
        // The scan has lowered argc to the number of arguments left. A null result gives an empty
        // list instead of a crash.
        for (int i = 0; left && i < argc; ++i) out.push_back(left[i]);
        EXPECT_EQ(left ? left[argc] : nullptr, nullptr) << "ArgsLeft ends with NULL";
        return out;
    }
};

TEST_F(SimCoreCmdLineTest, OptionsWithValuesAndTheTestRunLeft)
{
    // The value of -v3 is part of the option itself, while -projectdir takes the next word. MyTest
    // belongs to neither and is left, behind the program path that stays at index 0.
    EXPECT_EQ(scan({"-v3", "-projectdir", "D:\\p", "MyTest"}), (SCLines{"vantorix", "MyTest"}));
    EXPECT_EQ(AppStartInfo.Verbose, 3);
    EXPECT_STREQ(SimCore.ProjectDir, "D:/p") << "internal notation";
    EXPECT_EQ(SimCore.StartupInf, nullptr);
}

// An option given without its value would run something not asked for (or, left for the user
// project, leave the program waiting in the emergency loop): it ends the program at once with
// code 1 and says what the option takes.
TEST_F(SimCoreCmdLineTest, OptionWithoutItsValueEndsTheProgram)
{
    // The rows cover a value missing at the end of the line, a second value missing after the
    // first was given, and -ngpu2, where the digit belongs to the option and does not count as its
    // value.
    struct {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{"-v", "-tstop"}, "Option '-tstop' needs a value: -tstop <seconds>"},
        {{"-projectdir"}, "Option '-projectdir' needs a value: -projectdir <dir>"},
        {{"-nv", "Speed"}, "Option '-nv' needs two values: -nv <name> <value>"},
        {{"-ngpu2"}, "Option '-ngpu2' needs a value: -ngpu <n>"},
    };
    // EXPECT_EXIT runs the scan in a child process, so neither the exit nor the settings made
    // there touch this one. The message is matched as a regular expression against the error
    // output.
    for (const auto &c : cases)
        EXPECT_EXIT(scan(c.args), ::testing::ExitedWithCode(1), c.message) << c.message;
    // With its value the option applies, whatever follows.
    EXPECT_EQ(scan({"-tstop", "3", "-v"}), (SCLines{"vantorix"}));
    EXPECT_EQ(simCore.TStop, 3);
}

TEST_F(SimCoreCmdLineTest, UnknownOptionTakesItsPlainWordsAlong)
{
    // The words a and b follow the unknown -foo and stay with it, until -snapshot begins a known
    // option again. The other options are consumed, and X=1 goes with -env.
    EXPECT_EQ(scan({"-foo", "a", "b", "-snapshot", "--", "-rt", "-env", "X=1", "-c"}),
              (SCLines{"vantorix", "-foo", "a", "b"}));
    EXPECT_TRUE(AppStartInfo.Snapshot);
    EXPECT_TRUE(AppStartInfo.PrintModel);
}

TEST_F(SimCoreCmdLineTest, SettingsOfTheCoreAndOfOtherModules)
{
    scan({"-dstore", "-mcafter",   "-mc",      "-screen",  "-nozid",      "-constdt", "-tstop",
          "5",       "-taccel",    "20",       "-simload", "+2.5",        "-dt",      "0.002",
          "-nv",     "Speed",      "50",       "-kv",      "TestRun:Key", "x",        "-id",
          "A",       "-dump-dict", "dict.txt", "-nhs"});
    EXPECT_EQ(AppStartInfo.SaveMode, 2);
    EXPECT_EQ(AppStartInfo.ModelCheck, 3);
    EXPECT_TRUE(AppStartInfo.NoLogFile);
    EXPECT_FALSE(simCore.ZidAvailable);
    EXPECT_TRUE(SimCore.ConstDT);
    EXPECT_DOUBLE_EQ(simCore.TStop, 0.5) << "-dump-dict comes later and sets it";
    EXPECT_DOUBLE_EQ(SimCore.TAccel, 20);
    // The plus sign is split off before the number is read, which is why the error for "+x"
    // further down names just 'x'. Here it leaves mode 1 and the time 2.5.
    EXPECT_EQ(SimCore.SimLoadMode, 1);
    EXPECT_DOUBLE_EQ(SimCore.SimLoadTime, 2.5);
    // The value of -dt travels as text through the environment, so it would outlive the test if
    // TearDown did not unset the variable.
    EXPECT_STREQ(getenv("VK_DELTAT"), "0.002");
    EXPECT_STREQ(InfoGetValue("Speed"), "50");
    EXPECT_STREQ(InfoGetKeyValueStr("TestRun:Key"), "x");
    EXPECT_STREQ(SimCore.Identifier, "A");
    EXPECT_STREQ(simCore.DumpDictFName, "dict.txt");
    EXPECT_TRUE(SimCore.BatchMode);
    EXPECT_TRUE(AppStartInfo.NoSignalHandler);
}

TEST_F(SimCoreCmdLineTest, ThreadOptionsSetTheRegistry)
{
    // These options act on the thread registry, so the results are read back with VKTh_AttribGet.
    // The options -dstorest and -sst take no value and switch multithreading off for their module.
    scan({"-logprio", "3", "-dstorest", "-sst"});
    EXPECT_EQ(VKTh_AttribGet(VKTh_Logging, VKTh_Attr_Prio), 3);
    EXPECT_EQ(VKTh_AttribGet(VKTh_DStore, VKTh_Attr_MultiThread), 0);
    EXPECT_EQ(VKTh_AttribGet(VKTh_SimStart, VKTh_Attr_MultiThread), 0);
}

TEST_F(SimCoreCmdLineTest, QuickStartAsksForTheEndInfoWithTheDictionary)
{
    // The plus sign marks the test run of a quick start and is cut off, so +MyTest becomes MyTest.
    // The word is consumed, and StartupInf is filled although no startup file exists.
    EXPECT_EQ(scan({"-v", "+MyTest"}), SCLines{"vantorix"});
    ASSERT_NE(SimCore.StartupInf, nullptr);
    EXPECT_STREQ(iGetStrOpt(SimCore.StartupInf, "TestRun", ""), "MyTest");
    EXPECT_STREQ(iGetStrOpt(SimCore.StartupInf, "SimEnd", ""), "END");
    EXPECT_EQ(iGetIntOpt(SimCore.StartupInf, "DumpDDict", 0), 1);
    EXPECT_STREQ(AppStartInfo.TestRun, "MyTest");
    EXPECT_TRUE(SimCore.BatchMode);
}

TEST_F(SimCoreCmdLineTest, StartupFileInTheConfigurationDirectory)
{
    // The prefixes nv. and kv. do the work of the options -nv and -kv and are cut off: nv.Mu = 0.8
    // sets the named value Mu. Instance ends up in the same field as the value of -id.
    write("Data/Config/Startup1",
          "#INFOFILE1.1 - Do not remove this line!\n"
          "FileIdent = Vantorix-Startup 1\nTestRun = Braking\nSaveMode = 2\n"
          "msHistory = 300\nInstance = B\nnv.Mu = 0.8\nkv.Road.Mu = 1\n"
          "kvtxt.Road.Notes:\n\tline 1\n\tline 2\nZidAvailable = 0\n");
    // The bare name is enough: the file is looked up in Data/Config below the project directory,
    // and its name is consumed because the test run now comes from inside the file.
    EXPECT_EQ(scan({"Startup1"}), SCLines{"vantorix"});
    ASSERT_NE(SimCore.StartupInf, nullptr);
    EXPECT_STREQ(AppStartInfo.TestRun, "Braking");
    EXPECT_EQ(AppStartInfo.SaveMode, 2);
    EXPECT_EQ(AppStartInfo.msHistory, 300);
    EXPECT_STREQ(SimCore.Identifier, "B");
    EXPECT_STREQ(InfoGetValue("Mu"), "0.8");
    EXPECT_STREQ(InfoGetKeyValueStr("Road.Mu"), "1");
    const char **txt = InfoGetKeyValueTxt("Road.Notes");
    ASSERT_NE(txt, nullptr);
    EXPECT_STREQ(txt[1], "line 2");
    free(txt); // the array is the caller's, its lines the library's
    EXPECT_FALSE(simCore.ZidAvailable);
    EXPECT_TRUE(SimCore.BatchMode);
}

TEST_F(SimCoreCmdLineTest, FileThatIsNoStartupFileStaysTheTestRun)
{
    // The right directory is not enough; FileIdent decides whether a file is a startup file. This
    // one is passed over without an error, as the single error counted below belongs to the file
    // Old.
    write("Data/Config/Other",
          "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-TestRun 14\n");
    EXPECT_EQ(scan({"Other"}), (SCLines{"vantorix", "Other"}));
    EXPECT_EQ(SimCore.StartupInf, nullptr);
    write("Data/Config/Old",
          "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-Startup 2\n");
    EXPECT_EQ(scan({"Old"}), (SCLines{"vantorix", "Old"}));
    EXPECT_EQ(SimCore.StartupInf, nullptr);
    EXPECT_EQ(take(LogKind_Err).size(), 1u) << "the unsupported version is reported";
    // A name without a file is left in the same way, so the name of a test run passes through
    // unchanged.
    EXPECT_EQ(scan({"Missing"}), (SCLines{"vantorix", "Missing"}));
}

TEST_F(SimCoreCmdLineTest, ReplacementCommandLineFromTheEnvironment)
{
    setenv("VK_CMDLINE", "OnlyOneWord", 1);
    EXPECT_EQ(scan({"-v2", "Real"}), (SCLines{"vantorix", "Real"})) << "a single word: real args";
    setenv("VK_CMDLINE", "-v4 FromEnv", 1);
    // The program path is still the real one, but the words after it come from the variable: Real
    // is gone, and the verbosity becomes 4 instead of the 2 given on the command line.
    EXPECT_EQ(scan({"-v2", "Real"}), (SCLines{"vantorix", "FromEnv"}));
    EXPECT_EQ(AppStartInfo.Verbose, 4);
    take(LogKind_Info);
}

TEST_F(SimCoreCmdLineTest, BenchmarkOptionWithSubOptions)
{
    // The parts are split at the colons: 10 becomes the interval and hist selects mode 2. The
    // option is recognised in capitals here and in small letters in the test of the unknown
    // parameter.
    EXPECT_EQ(scan({"-BENCH:10:hist"}), SCLines{"vantorix"});
    EXPECT_EQ(simCore.BenchInterval, 10);
    EXPECT_EQ(simCore.BenchMode, 2);
    EXPECT_TRUE(AppStartInfo.NoLogFile) << "benchmarking writes to the screen";
}

TEST_F(SimCoreCmdLineTest, VersionPrefixOfTheApplication)
{
    AppStartInfo.AppVersion = "1.2";
    set_app_version_prefix("SimNet01S");
    EXPECT_STREQ(AppStartInfo.AppVersion, "SimNet01S: 1.2");
    // A new prefix replaces the old one and does not pile up: the result is "Other: 1.2", without
    // SimNet01S in it.
    set_app_version_prefix("Other");
    EXPECT_STREQ(AppStartInfo.AppVersion, "Other: 1.2");
    set_app_version_prefix("");
    EXPECT_STREQ(AppStartInfo.AppVersion, "1.2");
}

TEST_F(SimCoreCmdLineTest, UnknownBenchmarkOptionEndsTheProgram)
{
    EXPECT_EXIT(scan({"-bench:foo"}), ::testing::ExitedWithCode(1), "Unknown parameter");
}

TEST_F(SimCoreCmdLineTest, NumericOptionWithoutANumberEndsTheProgram)
{
    // The whole text must be a number, so 5s and 0,001 fail although they begin with one. Options
    // that take whole numbers refuse 1.5, and 99999999999 is refused because it lies above
    // 2147483647, the largest 32-bit int.
    const struct {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{"-tstop", "abc"}, "Option '-tstop': 'abc' is not a number"},
        {{"-tstop", "5s"}, "Option '-tstop': '5s' is not a number"},
        {{"-tstop", ""}, "Option '-tstop': '' is not a number"},
        {{"-taccel", "fast"}, "Option '-taccel': 'fast' is not a number"},
        {{"-simload", "+x"}, "Option '-simload': 'x' is not a number"},
        {{"-dt", "0,001"}, "Option '-dt': '0,001' is not a number"},
        {{"-dstorebufsize", "1.5"}, "Option '-dstorebufsize': '1.5' is not a whole number"},
        {{"-logprio", "high"}, "Option '-logprio': 'high' is not a whole number"},
        {{"-ngpu", "99999999999"}, "Option '-ngpu': '99999999999' is out of range"},
    };
    for (const auto &c : cases) {
        // Names the row in a failure report, since the rows share the same line of test code.
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(scan(c.args), ::testing::ExitedWithCode(1), c.message);
    }
    // Numbers in every form strtod reads stay accepted.
    scan({"-tstop", "1e3", "-taccel", " 0.5"});
    // The exponent form 1e3 gives 1000, and the blank in front of 0.5 is skipped, as strtod does.
    EXPECT_DOUBLE_EQ(simCore.TStop, 1000);
    EXPECT_DOUBLE_EQ(SimCore.TAccel, 0.5);
}

} // namespace
