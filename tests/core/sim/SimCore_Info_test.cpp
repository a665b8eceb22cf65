// Version records, application info, configuration info file, and the start-up helpers: the
// keys the core and the application export (lists that are absent, the I/O configurations and
// their limit), "-V"'s text, the start values of SimCore_Init_First, the floating-point
// exceptions and precision, the data pools of a GUI message, the system log and the
// scratchpad's clock.
#include "tests/core/sim/SimCore_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "sys/QORUtils.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <sstream>
#include <xmmintrin.h>

namespace {

using SimCoreInfoTest = SimCoreFixture;
using SimCoreStartTest = SimCoreFixture;

// Returns the line array of a text key, or nullptr if InfoGetTxt reports anything but 0. A key
// that exists without lines still gives an array, whose first entry is nullptr, so callers can
// tell an empty key from an unreadable one. The caller frees the array itself, not the single
// lines.
const char *const *txt(tInfo *inf, const char *key)
{
    const char **lines = nullptr;
    return InfoGetTxt(&lines, inf, key) == 0 ? lines : nullptr;
}

// The file text of a handle.
std::string text(tInfo *inf)
{
    // The length bounds the copy, so the buffer needs no terminator. A null buffer becomes an
    // empty string, and free accepts null as well.
    int len = 0;
    char *mem = InfoWriteMem(inf, &len);
    std::string s(mem ? mem : "", mem ? len : 0);
    free(mem);
    return s;
}

TEST_F(SimCoreInfoTest, CoreKeysNeedTheHandle)
{
    // Has to run before InfoNew below: the -1 is the answer to a missing handle.
    EXPECT_EQ(SimCore_ExportConfig(), -1);
    SimCore.ConfigInf = InfoNew();
    EXPECT_EQ(SimCore_ExportConfig(), 0);
    EXPECT_STREQ(iGetStrOpt(SimCore.ConfigInf, "Vantorix.Version", ""), "14.0");
    EXPECT_STREQ(iGetStrOpt(SimCore.ConfigInf, "Vantorix.Version.Zid", ""), "2.3.2");
    // The expected text takes the architecture from SimCoreInfo, so the test holds on whichever
    // one it is built for.
    const std::string lib = std::string(SimCoreInfo.Arch) + " 14.0 #1";
    EXPECT_EQ(iGetStrOpt(SimCore.ConfigInf, "Vantorix.Library", ""), lib);
    // Kind 2 is what a key holding text lines reports; a key that was not written reports 0, as
    // the next test checks.
    EXPECT_EQ(InfoKeyKind(SimCore.ConfigInf, "Vantorix.CompileFlags"), 2);
}

TEST_F(SimCoreInfoTest, ApplicationWithoutListsWritesNoListKeysButTheirEmptyLines)
{
    SimCore.ConfigInf = InfoNew();
    AppStartInfo.AppVersion = "2.0";
    EXPECT_EQ(App_ExportConfig(), 0);
    tInfo *inf = SimCore.ConfigInf;
    EXPECT_STREQ(iGetStrOpt(inf, "Application.Version", ""), "2.0");
    EXPECT_EQ(InfoKeyKind(inf, "Application.CompileFlags"), 0);
    EXPECT_EQ(InfoKeyKind(inf, "Application.Libs"), 0);
    // The two lists are absent; their empty lines stand between the build and version keys.
    std::vector<std::string> lines;
    std::istringstream in(text(inf));
    // Trailing blanks and carriage returns are cut off before comparing. For a line of nothing
    // else find_last_not_of gives npos, and npos + 1 wraps to 0, so the line becomes "".
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(0, l.find_last_not_of(" \r") + 1));
    const auto at = std::find(lines.begin(), lines.end(), "Application.CompileSystem =");
    ASSERT_NE(at, lines.end()) << text(inf);
    // Guards the reads at[1] to at[3] below, which would otherwise run past the end of a shorter
    // file.
    ASSERT_GE(lines.end() - at, 4);
    EXPECT_EQ(at[1], "");
    EXPECT_EQ(at[2], "");
    EXPECT_EQ(at[3], "Application.Version.Driver = 14.0");
    // No hook, or an empty selection: the key exists without lines.
    EXPECT_EQ(InfoKeyKind(inf, "IO.Configs"), 2);
    const char *const *io = txt(inf, "IO.Configs");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io[0], nullptr);
    free(const_cast<char **>(io));
}

TEST_F(SimCoreInfoTest, AtMost41IOConfigurationsAreListed)
{
    SimCore.ConfigInf = InfoNew();
    // Writes the names 0 to 44 separated by single blanks: 10 one-digit and 35 two-digit names
    // plus 44 blanks make 124 characters, well within the 256 used as the bound here.
    SimCore_App.IO_ListNames = [](char *buf, int) {
        buf[0] = '\0';
        for (int i = 0; i < 45; ++i)
            snprintf(buf + strlen(buf), 256 - strlen(buf), "%s%d", i ? " " : "", i);
        return buf;
    };
    // The list ends with nullptr and is held by pointer, so it must outlive the export call.
    const char *flags[] = {"-O2", nullptr};
    AppStartInfo.AppCompileFlags = flags;
    App_ExportConfig();
    const char *const *io = txt(SimCore.ConfigInf, "IO.Configs");
    ASSERT_NE(io, nullptr);
    int n = 0;
    while (io[n]) ++n;
    // Names 0 to 40 are kept and 41 to 44 dropped, hence "40" in the last slot.
    EXPECT_EQ(n, 41);
    EXPECT_STREQ(io[40], "40");
    free(const_cast<char **>(io));
    const char *const *f = txt(SimCore.ConfigInf, "Application.CompileFlags");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f[0], "-O2");
    free(const_cast<char **>(f));
}

TEST_F(SimCoreInfoTest, ApplicationInfoPrintsHeadingsOfAbsentLists)
{
    AppStartInfo.AppVersion = "2.0";
    AppStartInfo.AppBuildVersion = "7";
    const char *libs[] = {"libA 1", nullptr};
    AppStartInfo.AppLibs = libs;
    App_InfoPrint();
    const SCLines lines = take(LogKind_Info);
    // CompileFlags was left unset, so its heading at index 6 is followed directly by the Libs
    // heading, and the single library entry is the ninth and last line.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "\t\tApplication.Version       = 2.0 #7 (14.0)\n");
    EXPECT_EQ(lines[6], "\t\tApplication.CompileFlags:\n");
    EXPECT_EQ(lines[7], "\t\tApplication.Libs:\n");
    EXPECT_EQ(lines[8], "\t\t\tlibA 1\n");
}

TEST_F(SimCoreStartTest, FirstInitialisationGivesTheStartValues)
{
    const char *home = getenv("VK_HOME");
    // Copied because the setenv below may invalidate the pointer from getenv. Afterwards home
    // serves only as a flag: null means the variable was unset and must be removed again.
    const std::string saved = home ? home : "";
    // Must precede SimCore_Init_First, whose InstallDir is expected to be this directory.
    setenv("VK_HOME", Dir.c_str(), 1);
    char *argv[] = {const_cast<char *>("vantorix"), const_cast<char *>("-x"), nullptr};
    SimCore_Init_Locale();
    EXPECT_EQ(SimCore_Init_First(2, argv), 0);
    EXPECT_STREQ(SimCore.InstallDir, Dir.c_str());
    EXPECT_EQ(SimCore.State, SCState_Init);
    EXPECT_STREQ(SimCore.DataDir, "Data");
    EXPECT_STREQ(SimCore.OutputDir, "SimOutput");
    EXPECT_STREQ(SimCore.ProjectDir, "");
    EXPECT_DOUBLE_EQ(SimCore.TAccel, 999);
    EXPECT_DOUBLE_EQ(SimCore.TAccelIdle, 0.1);
    EXPECT_EQ(simCore.TStop, -1);
    EXPECT_EQ(SimCore.SimNetRole, -1);
    EXPECT_TRUE(SimCore.FirstInit);
    EXPECT_TRUE(simCore.ZidAvailable);
    EXPECT_EQ(simCore.Argc, 2);
    EXPECT_STREQ(simCore.Argv[1], "-x");
    EXPECT_STREQ(iGetStrOpt(SimCore.SimParam, "FileIdent", ""), "Vantorix-SimParameters 3");
    EXPECT_STREQ(iGetStrOpt(SimCore.ECUParam, "FileIdent", ""), "Vantorix-ECUParameters 3");
    EXPECT_EQ(SimCore.TrailerInfCopy[1], SimCore.TrailerInf[1]);
    EXPECT_GE(simCore.nCPU, 1);
    if (home)
        setenv("VK_HOME", saved.c_str(), 1);
    else
        unsetenv("VK_HOME");
}

TEST_F(SimCoreStartTest, TinyResultsFlushToZero)
{
    // MXCSR belongs to the thread and would outlast the test, so its value is kept and written
    // back at the end.
    const unsigned mxcsr = _mm_getcsr();
    // volatile makes each product be computed at run time, under the mode then in force, instead
    // of being folded by the compiler. Half of DBL_MIN is denormal, while half of 4 * DBL_MIN is 2
    // * DBL_MIN and still normal.
    volatile double tiny = DBL_MIN, half = 0.5, normal = 4 * DBL_MIN;
    EXPECT_GT(tiny * half, 0.0) << "a denormal result by default";
    simCore_FPU_SetFlushToZero();
    EXPECT_EQ(tiny * half, 0.0);
    EXPECT_EQ(normal * half, 2 * DBL_MIN) << "normal results stay exact";
    EXPECT_EQ(_mm_getcsr() & 0x1f80u, mxcsr & 0x1f80u) << "the exception masks stay";
    _mm_setcsr(mxcsr);
}

TEST_F(SimCoreStartTest, FloatingPointExceptionsByKey)
{
    const unsigned mxcsr = _mm_getcsr();
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "FPU.Exception.ZeroDivide", "1");
    InfoSetStr(inf, "FPU.Exception.Precision", "0");
    EXPECT_EQ(simCore_FPU_SetExceptions(inf), 0);
    // In MXCSR a cleared mask bit lets the exception trap and a set bit suppresses it, so the key
    // value "1" must clear bit 9 and "0" must leave bit 12 set.
    EXPECT_EQ(_mm_getcsr() & (1u << 9), 0u) << "division by zero unmasked";
    EXPECT_NE(_mm_getcsr() & (1u << 12), 0u) << "precision masked";
    // Restored here so that the comparison after the failing call starts from the original value.
    _mm_setcsr(mxcsr);
    take(LogKind_Info);

    // The two valid keys are still in the handle. An unchanged register therefore shows that the
    // names are all checked before anything is written.
    InfoSetStr(inf, "FPU.Exception.Bogus", "1");
    EXPECT_EQ(simCore_FPU_SetExceptions(inf), -1);
    EXPECT_EQ(_mm_getcsr(), mxcsr) << "nothing is written after an unknown name";
    EXPECT_EQ(take(LogKind_Err), SCLines{"1: FPU.Exception: Unknown subkey 'Bogus'"});
    InfoDelete(inf);

    EXPECT_EQ(simCore_FPU_SetPrecision("quad"), -1);
    EXPECT_EQ(take(LogKind_Err), SCLines{"1: FPU.Precision: Invalid value 'quad'"});
    EXPECT_EQ(simCore_FPU_SetPrecision(""), 0);
}

TEST_F(SimCoreStartTest, DataPoolsOfAGuiMessage)
{
    SimCore.ProjectDir = dup("/proj");
    SimCore.InstallDir = dup("/inst");
    // 2 pools of 2 texts: ("" = the project, "a"), ("/shared", "b").
    const char msg[] = "dpools\0\0\x02\x02\0a\0/shared\0b";
    // sizeof counts the literal's own terminator, which ends the last text "b"; the message is 23
    // bytes long.
    SimCore_Msg2DataPools(msg, sizeof msg);
    SCLines pools;
    for (char *const *p = InfoGetDataPools(); p && *p; ++p) pools.push_back(*p);
    // The empty path is replaced by the project directory, and the installation directory comes
    // last although the message does not name it. The second texts, "a" and "b", do not show up.
    EXPECT_EQ(pools, (SCLines{"/proj", "/shared", "/inst"}));

    // A message cut short ends its texts early instead of reading past it.
    SimCore_Msg2DataPools(msg, 16);
    pools.clear();
    for (char *const *p = InfoGetDataPools(); p && *p; ++p) pools.push_back(*p);
    EXPECT_EQ(pools, (SCLines{"/proj", "/sh", "/inst"}));
    // Nine bytes hold only the first of the two count bytes. No result is compared; the call just
    // has to return.
    SimCore_Msg2DataPools(msg, 9);
    InfoSetDataPools(nullptr);
}

TEST_F(SimCoreStartTest, SystemLogAppendsWholeLines)
{
    SimCore.SysLogFName = dup(path("sys.log").c_str());
    SimCore_SystemLog("SIM\t%d", 1);
    // Long enough to show that a line is not cut to a small fixed buffer.
    const std::string longText(5000, 'x');
    SimCore_SystemLog("%s", longText.c_str());
    // Neither format contains a newline, so reading two separate lines back shows that each call
    // ends its own.
    std::ifstream in(path("sys.log"));
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_EQ(l1, "SIM\t1");
    EXPECT_EQ(l2, longText);

    free(SimCore.SysLogFName);
    SimCore.SysLogFName = dup(path("no/such/dir/sys.log").c_str());
    // The directory does not exist, so the file cannot be opened; the call must return and report
    // exactly one error.
    SimCore_SystemLog("x");
    EXPECT_EQ(take(LogKind_Err).size(), 1u);
}

TEST_F(SimCoreStartTest, ScratchpadClockReadsTimeAndDistance)
{
    SimCore.Time = 2.5;
    // Both start values differ from the expected ones, so a result that was never written would
    // fail the test.
    double t = 0, s = -1;
    GetTimeAndDist(&t, &s);
    EXPECT_EQ(t, 2.5);
    EXPECT_EQ(s, 0) << "no vehicle quantity: distance 0";
}

} // namespace
