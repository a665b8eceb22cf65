// Fetching an imported FMU: its files in the project's or a data pool's Plugins, what is
// missing and what the plug-in info file may not say, the cache across lookups and test-run
// starts, a record of another class, logging settings per FMU, and kinds that would name a path
// outside Plugins (no FMU: nothing is read or loaded from there).
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include <chrono>
#include <thread>

namespace {

using FMUFetchTest = FMUFixture;

const int Gen = ModelClass_Generic;

TEST_F(FMUFetchTest, FilesAreFoundInTheProjectOrADataPoolEachOnItsOwn)
{
    const fs::path pool = Dir / "pool";
    import("Split", md2(testFmuVars()), "");
    write(pool / "Plugins" / "Split.pluginfo", pluginfo("Split", "Generic"));
    const std::string p = pool.string();
    InfoSetDataPoolsV(p.c_str(), nullptr);
    tFMU *fmu = FMU_Fetch(Gen, "Split");
    ASSERT_NE(fmu, nullptr) << (Reports.empty() ? "" : Reports[0]);
    EXPECT_EQ(fmu->pluginfoPath, (pool / "Plugins" / "Split.pluginfo").string());
    EXPECT_EQ(fmu->mdPath, (Plugins / "Split" / "modelDescription.xml").string());
    EXPECT_EQ(fmu->resourceURI, "file://" + (Plugins / "Split").string());
    EXPECT_EQ(fmu->binPath, (Plugins / "Split" / "binaries" / "linux64" / "TestFmu.so").string());
    EXPECT_EQ(FMU_Lookup(Gen, "Split"), fmu);
    EXPECT_STREQ(FMU_GetName(fmu), "Split");

    // An archive only in the pool is found there, with all its files.
    import("InPool", md2(testFmuVars()), pluginfo("InPool", "Generic"), TESTFMU_PATH, "TestFmu", pool);
    tFMU *inPool = FMU_Fetch(Gen, "InPool");
    ASSERT_NE(inPool, nullptr);
    EXPECT_EQ(inPool->pluginDir, (pool / "Plugins").string());
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMUFetchTest, MissingFilesAreNamedAndAskForAReimport)
{
    EXPECT_EQ(FMU_Fetch(Gen, "Nothing"), nullptr);
    EXPECT_TRUE(Reports.empty()) << "no archive: no FMU, nothing said";

    import("NoInfo", md2(testFmuVars()), "");
    EXPECT_EQ(FMU_Fetch(Gen, "NoInfo"), nullptr);
    // Built for other platforms only, for none, or with the platform's folder but not the binary.
    import("NoBin", md2(testFmuVars()), pluginfo("NoBin", "Generic"), nullptr);
    for (const char *other : {"x86_64-windows", "win64", "darwin64"})
        fs::create_directories(Plugins / "NoBin" / "binaries" / other);
    write(Plugins / "NoBin" / "binaries" / "README", "not a platform");
    EXPECT_EQ(FMU_Fetch(Gen, "NoBin"), nullptr);
    import("Source", md2(testFmuVars()), pluginfo("Source", "Generic"), nullptr);
    EXPECT_EQ(FMU_Fetch(Gen, "Source"), nullptr);
    import("NoSo", md2(testFmuVars()), pluginfo("NoSo", "Generic"), nullptr);
    fs::create_directories(Plugins / "NoSo" / "binaries" / "linux64");
    EXPECT_EQ(FMU_Fetch(Gen, "NoSo"), nullptr);
    import("Good", md2(testFmuVars()), pluginfo("Good", "Generic"));
    ASSERT_NE(FMU_Fetch(Gen, "Good"), nullptr);
    fs::remove(Plugins / "Good" / "modelDescription.xml");
    EXPECT_EQ(FMU_Fetch(Gen, "Good"), nullptr) << "even when cached";
    const std::string bin = (Plugins / "NoSo" / "binaries" / "linux64" / "TestFmu.so").string();
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: FMU 'NoInfo': File 'NoInfo.pluginfo' missing, please (re-)import FMU",
                           "1: FMU 'NoBin': No binary for this platform: '" + (Plugins / "NoBin").string() +
                               "' has no folder 'binaries/linux64' (it has 'binaries/darwin64', 'binaries/win64', "
                               "'binaries/x86_64-windows'); import the FMU built for linux64",
                           "1: FMU 'NoBin': Unable to use FMU\n",
                           "1: FMU 'Source': No binary for this platform: '" + (Plugins / "Source").string() +
                               "' has no folder 'binaries/linux64' (it has no binaries); import the FMU built for "
                               "linux64",
                           "1: FMU 'Source': Unable to use FMU\n",
                           "1: FMU 'NoSo': Platform-specific binary '" + bin + "' missing, please (re-)import FMU",
                           "1: FMU 'NoSo': Unable to use FMU\n",
                           "1: FMU 'Good': File '" + (Plugins / "Good" / "modelDescription.xml").string() +
                               "' missing, please (re-)import FMU"}));
}

TEST_F(FMUFetchTest, PluginfoFaultsFailTheFetchWithTheirMessage)
{
    struct {
        std::string info;
        std::string error;
    } cases[] = {
        {"#INFOFILE1.1 - Do not remove this line!\nFMU.Name = K\nModelclass = NoSuchClass\n",
         ": Invalid modelclass 'NoSuchClass'\n"},
        {"#INFOFILE1.1 - Do not remove this line!\nFMU.Name = K\n", "No entry 'Modelclass'"},
        {"#INFOFILE1.1 - Do not remove this line!\nModelclass = Generic\n", "No entry 'FMU.Name'"},
        {pluginfo("K", "Generic", "FMU.AuxiliaryModel = Aux\n"),
         "FMU 'K': FMU.AuxiliaryModel: Auxiliary models must start with an underscore (_)"},
    };
    for (auto &c : cases) {
        Reports.clear();
        import("K", md2(testFmuVars()), c.info);
        EXPECT_EQ(FMU_Fetch(Gen, "K"), nullptr) << c.info;
        ASSERT_EQ(Reports.size(), 2u) << c.info;
        EXPECT_NE(Reports[0].find(c.error), std::string::npos) << Reports[0];
        EXPECT_EQ(Reports[1], "1: FMU 'K': Unable to use FMU\n");
    }
    // An auxiliary model that names the FMU itself is refused with a warning.
    Reports.clear();
    import("_K", md2(testFmuVars()), pluginfo("_K", "Generic", "FMU.AuxiliaryModel = _K\n"));
    EXPECT_EQ(FMU_Fetch(Gen, "_K"), nullptr);
    EXPECT_EQ(Reports[0], "1: FMU '_K': FMU.AuxiliaryModel must not reference the FMU itself");
    Reports.clear();
    import("A", md2(testFmuVars()), pluginfo("A", "Generic", "FMU.AuxiliaryModel = _Aux\n"));
    tFMU *a = FMU_Fetch(Gen, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(FMU_GetAuxiliaryModel(a), "_Aux");

    // A plug-in info file of another FMU is warned about; the fetch goes on.
    Reports.clear();
    import("B", md2(testFmuVars()), pluginfo("Other", "Generic"));
    EXPECT_NE(FMU_Fetch(Gen, "B"), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: " + (Plugins / "B.pluginfo").string() +
                                                 ": pluginfo-file from different FMU 'Other' (name/GUID mismatch)"}));
}

TEST_F(FMUFetchTest, TheCacheParsesOncePerStartAndAgainWhenAFileChanged)
{
    import("C", md2(testFmuVars()), pluginfo("C", "Generic"));
    tFMU *first = FMU_Fetch(Gen, "C");
    ASSERT_NE(first, nullptr);
    first->nSuppressedLogs = 77; // a mark a new parse would not carry
    EXPECT_EQ(FMU_Fetch(Gen, "C"), first);
    SimCore.StartNo++;
    EXPECT_EQ(FMU_Fetch(Gen, "C"), first) << "unchanged files in a later start";
    EXPECT_EQ(first->startNo, (int)SimCore.StartNo);

    // One second later (file times are whole seconds) the plug-in info file is touched.
    const auto t = fs::last_write_time(Plugins / "C.pluginfo");
    fs::last_write_time(Plugins / "C.pluginfo", t + std::chrono::seconds(2));
    EXPECT_EQ(FMU_Fetch(Gen, "C")->nSuppressedLogs, 77) << "within the same start no time is compared";
    SimCore.StartNo++;
    _FMUDebug = 1;
    LogOutputHook = [](int, const char *text, int) {
        Reports.push_back(text);
        return 1;
    };
    tFMU *again = FMU_Fetch(Gen, "C");
    _FMUDebug = 0;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->nSuppressedLogs, 0) << "parsed anew";
    EXPECT_EQ(countReports("FMU: Modification of FMU 'C' detected\n"), 1);
}

TEST_F(FMUFetchTest, AnFMUOfAnotherClassStaysCachedForItsOwn)
{
    import("E", md2(testFmuVars()), pluginfo("E", "PTEngine"));
    EXPECT_EQ(FMU_Fetch(ModelClass_Steering, "E"), nullptr);
    EXPECT_NE(FMU_Lookup(ModelClass_PTEngine, "E"), nullptr);
    EXPECT_EQ(FMU_Lookup(ModelClass_Steering, "E"), nullptr);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMUFetchTest, LoggingSettingsOfAnFMUJoinTheGlobalOnes)
{
    FMU_LoggingStart = 10;
    Txt_AddLine(FMU_LoggingCategs, -1, "logAll");
    import("L1", md2(testFmuVars()), pluginfo("L1", "Generic", "FMU.Logging.Start = 5\n"));
    import("L2", md2(testFmuVars()), pluginfo("L2", "Generic", "FMU.Logging.Start = -1\n"));
    import("L3", md2(testFmuVars()),
           pluginfo("L3", "Generic",
                    "FMU.Logging.Start = 12\nFMU.Logging.ExcludeCategs:\n\tlogZ\n\tlogAll\n\t#x\n\tlogY # noisy\n"));
    EXPECT_EQ(FMU_Fetch(Gen, "L1")->logStart, 10);
    EXPECT_EQ(FMU_Fetch(Gen, "L2")->logStart, 10);
    tFMU *l3 = FMU_Fetch(Gen, "L3");
    EXPECT_EQ(l3->logStart, 12);
    // a category without its comment ("logY # noisy" was a category of that name)
    ASSERT_EQ(l3->logExcludeCategs->nLines, 3);
    EXPECT_STREQ(l3->logExcludeCategs->Lines[0], "logAll");
    EXPECT_STREQ(l3->logExcludeCategs->Lines[1], "logY");
    EXPECT_STREQ(l3->logExcludeCategs->Lines[2], "logZ");
    FMU_LoggingStart = 0;
}

TEST_F(FMUFetchTest, AKindOrModelIdentifierThatNamesAPathIsNoFMU)
{
    // A complete FMU beside the project's Plugins, and one inside: kinds that would reach the
    // outer one, or name a subdirectory, find nothing and read nothing.
    import("Outside", md2(testFmuVars()), pluginfo("Outside", "Generic"), TESTFMU_PATH, "TestFmu", Dir / "x");
    fs::create_directories(Plugins / "sub");
    import("Inner", md2(testFmuVars()), pluginfo("Inner", "Generic"), TESTFMU_PATH, "TestFmu", Plugins / "sub");
    for (const char *kind : {"../x/Plugins/Outside", "..", "sub/Plugins/Inner", "sub\\Plugins\\Inner", "a..b", ""})
        EXPECT_EQ(FMU_Fetch(Gen, kind), nullptr) << kind;
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    // The binary's name comes from the model description: it may not lead out either.
    import("Id", md2(testFmuVars(), "../../../x/Plugins/Outside/binaries/linux64/TestFmu"),
           pluginfo("Id", "Generic"), nullptr);
    EXPECT_EQ(FMU_Fetch(Gen, "Id"), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: FMU 'Id': Invalid modelIdentifier '../../../x/Plugins/Outside/binaries/linux64/TestFmu'",
                           "1: FMU 'Id': Unable to use FMU\n"}));
}

} // namespace
