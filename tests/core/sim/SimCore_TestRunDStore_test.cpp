// Tests of the core's result file: path templates and the core's letters, the channels and
// quantities taken from the output-quantities file and the test run, and a stored run read back
// (erg records and the core's result info keys, MDF with several rates).
#include "tests/core/sim/SimCore_TestRun_TestUtil.h"

#include "core/dict/SPad.h"
#include "core/sim/SimCore_Zid.h"
#include "tests/core/store/DStore_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace {

const int64_t StartTime = 1700000000; // the test-run start of every case

// Local date and time of StartTime as the letters D and T give them.
std::string dateOf(const char *fmt)
{
    time_t t = (time_t)StartTime;
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// SimCore_ExpandClusterPath's expansion as a string (empty when there is none).
std::string ExpandedClusterPath(const char *templ, int clusterId)
{
    char *p = SimCore_ExpandClusterPath(templ, clusterId);
    std::string r = p != nullptr ? p : "";
    free(p);
    return r;
}

const char *OutQuants = "#INFOFILE1.1 - Do not remove this line!\n"
                        "FileIdent = Vantorix-OutputQuantities 1\n"
                        "DStore.Quantities.normal:\n"
                        "\tCar.v\n"
                        "\tCar.ax\n";

} // namespace

class TRDStore : public TRFixture {
  protected:
    double *V = nullptr, *Ax = nullptr, *Time = nullptr;

    void SetUp() override
    {
        TRFixture::SetUp();
        Time = declareDouble("Time");
        V = declareDouble("Car.v");
        Ax = declareDouble("Car.ax");
        SimCore.TestRunStartTime = StartTime;
        setText(&SimCore.TestRunName, "Examples/Braking");
        SimCore_SetOutFName(SimCore.TestRunName);
    }

    // The first preparation with the test-run keys given; OutPath0 relative to the project.
    std::string initialPath(const std::vector<std::pair<const char *, const char *>> &keys)
    {
        for (auto &[k, v] : keys) InfoSetStr(SimCore.TestRunInf, k, v);
        EXPECT_EQ(SimCore_PrepareStoring_1st(), 0);
        std::string p = SimCore_GetInitialOutPath();
        return p.rfind(Dir + "/", 0) == 0 ? p.substr(Dir.size() + 1)
                                          : "not below the project: " + p;
    }

    // n samples with the values i, -i
    void sample(int n)
    {
        for (int i = 0; i < n; i++) {
            *Time = i * SimCore.DeltaT;
            *V = i;
            *Ax = -i;
            ASSERT_EQ(DStorePutVec(SimCore.DStore), 0);
        }
    }
};

TEST_F(TRDStore, TemplatesAndTheirKeysNameTheFirstFile)
{
    const std::string D = dateOf("%Y%m%d"), T = dateOf("%H%M%S");
    struct Case {
        std::vector<std::pair<const char *, const char *>> Keys;
        std::string Expected;
    } cases[] = {
        {{}, "SimOutput/sub/" + D + "/Examples_Braking_" + T},
        {{{"DStore.OutFNameWithTime", "0"}}, "SimOutput/sub/" + D + "/Examples_Braking"},
        {{{"DStore.ForceSequenceNo", "1"}},
         "SimOutput/sub/" + D + "/Examples_Braking_" + T + "_000"},
        {{{"DStore.OutSubDir", "%u"}}, "SimOutput/sub/tester/Examples_Braking_" + T},
        {{{"DStore.OutPath", "res/%f-%h-%W"}, {"Vehicle", "Demo/Truck"}}, "res/Braking-host-Truck"},
    };
    for (const Case &c : cases) {
        InfoDelete(SimCore.TestRunInf);
        SimCore.TestRunInf = InfoNew();
        EXPECT_EQ(initialPath(c.Keys), c.Expected);
    }
    // The simulation parameters fill in what the test run leaves open.
    InfoDelete(SimCore.TestRunInf);
    SimCore.TestRunInf = InfoNew();
    InfoSetStr(SimCore.SimParam, "DStore.OutSubDir", "fromSimParam");
    EXPECT_EQ(initialPath({}), "SimOutput/sub/fromSimParam/Examples_Braking_" + T);
}

TEST_F(TRDStore, LettersOfTheCore)
{
    SimCore_SetOutFName("C:Runs/x\\y");
    EXPECT_STREQ(SimCore_GetOutFName(), "CRuns_x_y");

    EXPECT_EQ(SimCore_SetUserMacro('w', "a"), -1);
    EXPECT_EQ(SimCore_SetUserMacro('x', nullptr), -1);
    EXPECT_EQ(SimCore_SetUserMacro('y', "why"), 0);
    EXPECT_STREQ(SimCore_ExpandPath("/abs/%y", nullptr), "/abs/why");
    EXPECT_STREQ(SimCore_ExpandPath("rel/%y", nullptr), (Dir + "/rel/why").c_str());

    // C is unknown without a cluster: it stays and is reported.
    EXPECT_STREQ(SimCore_ExpandPath("/a/%C", nullptr), "/a/%C");
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"Invalid specifier '%C' in result file specification"}));
    SimCore_SetSensorClusterID(3);
    EXPECT_STREQ(SimCore_ExpandPath("/a/%C", nullptr), "/a/Cluster03");
    SimCore_SetSensorClusterID(-1);

    EXPECT_STREQ(ExpandedClusterPath("/a/%C", 7).c_str(), "/a/Cluster07");
    EXPECT_STREQ(SimCore_ExpandPath("/a/%C", nullptr), "/a/%C") << "C only for the expansion that named it";
    warnings();

    // The caller's letters are asked first.
    auto extra = [](int letter, int *sanitise) -> const char * {
        *sanitise = 1;
        return letter == 'u' ? "a/b" : nullptr;
    };
    EXPECT_STREQ(SimCore_ExpandPath("/x/%u/%r", extra), "/x/a_b/sub");

    // User and variation come from a client's start message: they cannot leave the directory.
    char *user = SimCore.User, *variation = SimCore.Variation;
    SimCore.User = strdup("../../etc");
    SimCore.Variation = strdup("..");
    EXPECT_EQ(std::string(SimCore_ExpandPath("out/%u", nullptr)), Dir + "/out/.._.._etc");
    EXPECT_EQ(std::string(SimCore_ExpandPath("out/%v/x", nullptr)), Dir + "/out/__/x");
    free(SimCore.User);
    free(SimCore.Variation);
    SimCore.User = user;
    SimCore.Variation = variation;
}

// The XCP master names its measurement files on its DAQ control thread while the core names its
// own: each expansion sees its own caller's letters and keeps its own result.

// A sensor cluster's output path and an XCP measurement file named on the DAQ control thread at
// the same time: the cluster's letter and the letters' text buffer are shared, so each takes its
// turn and neither sees the other's letters.
TEST_F(TRDStore, AClusterPathAndAnotherNamingAtOnceKeepTheirLetters)
{
    SimCore.TestRunStartTime = StartTime;
    const std::string day = "/a/" + dateOf("%Y%m%d");
    std::atomic<int> wrongCluster{0}, wrongOther{0};
    std::thread other([&] {
        for (int i = 0; i < 20000; i++)
            if (SimCore_ExpandPath("/a/%D", nullptr) != day) wrongOther++;
    });
    for (int i = 0; i < 20000; i++)
        if (ExpandedClusterPath("%C", 3) != "Cluster03") wrongCluster++;
    other.join();
    EXPECT_EQ(wrongCluster.load(), 0);
    EXPECT_EQ(wrongOther.load(), 0);
}
TEST_F(TRDStore, ExpansionsOnTwoThreadsEachTakeTheirOwnLetters)
{
    auto a = [](int letter, int *) -> const char * { return letter == 'u' ? "aaaa" : nullptr; };
    auto b = [](int letter, int *) -> const char * { return letter == 'u' ? "bbbb" : nullptr; };
    std::atomic<int> wrong{0}, ready{0};
    auto loop = [&wrong, &ready](const char *(*extra)(int, int *), const char *want) {
        ready++;
        while (ready.load() < 2) {
        }
        for (int i = 0; i < 100000; i++) {
            const char *p = SimCore_ExpandPath("/x/%u/%u/%u", extra);
            if (std::string(p) != want) wrong++;
        }
    };
    std::thread other(loop, +b, "/x/bbbb/bbbb/bbbb");
    loop(+a, "/x/aaaa/aaaa/aaaa");
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Wherever the path comes from (a client's per-key value, the letters of a start message), a
// result path that leaves the project is refused where the path is formed: nothing is created
// or written there, and the save does not begin.
TEST_F(TRDStore, ResultPathOutsideTheProjectIsRefusedWhereverItComesFrom)
{
    write("Data/Config/OutputQuantities", OutQuants);
    char tmpl[] = "/tmp/vtx-outside-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string outside = tmpl;
    const std::string escape = Dir + "/../" + std::filesystem::path(Dir).filename().string() +
                               "-escape"; // a sibling of the project
    auto keyValueMsg = [](const std::string &path) {
        std::string m(8, '\0');
        memcpy(m.data(), "ifkval", 6);
        m.push_back(1); // add
        m += std::string("DStore.OutPath") + '\0' + path + '\0';
        return m;
    };
    struct Case {
        std::string OutPath;    // "ifkval" value of DStore.OutPath; "" none
        const char *SubProject; // letter r
        std::string Forbidden;  // what must not come into being
    } cases[] = {
        {outside + "/res/%t", "sub", outside + "/res"},
        {"../" + std::filesystem::path(escape).filename().string() + "/%t", "sub", escape},
        {"", "../../outside-sub", Dir + "/../../outside-sub"},
    };
    char *savedSub = SimCore.SubProject;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.OutPath + " " + c.SubProject);
        SimCore.SubProject = const_cast<char *>(c.SubProject);
        if (!c.OutPath.empty()) {
            const std::string m = keyValueMsg(c.OutPath);
            ASSERT_EQ(SimCore_ZidMsg_Eval(2, m.data(), (int)m.size(), 1), 0);
        }
        ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
        EXPECT_STREQ(SimCore_GetInitialOutPath(), "");
        ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
        EXPECT_NE(DStoreSaveBegin(SimCore.DStore, 0, -1), 0);
        sample(10);
        DStoreSaveEnd(SimCore.DStore, 0);
        const std::vector<std::string> warned = warnings();
        ASSERT_FALSE(warned.empty());
        for (const std::string &w : warned)
            EXPECT_TRUE(w.rfind("Result path '", 0) == 0 || w.rfind("Invalid (empty)", 0) == 0)
                << w;
        EXPECT_FALSE(std::filesystem::exists(c.Forbidden)) << c.Forbidden;
        InfoUnsetAllKeyValues();
        int size, kind;
        while (void *blk = InfoUtils_Pop_NKValueMsg(&size, &kind)) free(blk);
    }
    SimCore.SubProject = savedSub;
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove_all(outside);

    // Inside the project, given the same way, it is taken.
    const std::string m = keyValueMsg("Results/%t");
    ASSERT_EQ(SimCore_ZidMsg_Eval(2, m.data(), (int)m.size(), 1), 0);
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    EXPECT_EQ(std::string(SimCore_GetInitialOutPath()), Dir + "/Results/Examples_Braking");
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    ASSERT_EQ(DStoreSaveBegin(SimCore.DStore, 0, -1), 0);
    sample(10);
    DStoreSaveEnd(SimCore.DStore, 0);
    EXPECT_TRUE(exists(Dir + "/Results/Examples_Braking.erg"));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    InfoUnsetAllKeyValues();
    int size, kind;
    while (void *blk = InfoUtils_Pop_NKValueMsg(&size, &kind)) free(blk);
}

TEST_F(TRDStore, StoredRunReadsBackWithTheCoreKeys)
{
    write("Data/Config/OutputQuantities", OutQuants);
    InfoSetTxtV(SimCore.TestRunInf, "DStore.Comment", "first line", "second line", nullptr);
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    tDStoreFile *f = SimCore.DStore;
    ASSERT_EQ(DStoreGetChannelCount(f), 1);
    EXPECT_DOUBLE_EQ(DStoreGetSamplingRate(f, 0), 100.0);

    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    sample(50); // 0.05 s at 100 Hz of 1 kHz: every tenth cycle
    DStoreSaveEnd(f, 0);
    ASSERT_EQ(DStoreActive(f), 0);

    const std::string first = std::string(SimCore_GetInitialOutPath()) + ".erg";
    ErgFile erg(first);
    ASSERT_TRUE(erg.Ok) << erg.Problem << " " << first;
    ASSERT_NE(erg.col("Time"), nullptr);
    ASSERT_NE(erg.col("Car.v"), nullptr);
    ASSERT_EQ(erg.nRecords, 5u);
    for (uint64_t i = 0; i < erg.nRecords; i++)
        EXPECT_DOUBLE_EQ(erg.get<double>(*erg.col("Car.v"), i), 10.0 * i);

    TRInfo info(first + ".info");
    ASSERT_EQ(info.ReadResult, 0);
    EXPECT_EQ(info.str("Testrun"), "Examples/Braking");
    EXPECT_EQ(info.str("SimParam.DeltaT"), "0.001");
    EXPECT_EQ(info.txt("Comment"),
              (std::vector<std::string>{"first line", "second line", "",
                                        "For more details see session logfile"}));
    EXPECT_EQ(info.str("Vantorix.Version"), "14.0");
    EXPECT_EQ(info.str("Vantorix.NumVersion"), "140000");
    EXPECT_FALSE(info.has("RandomSeed"));

    // The next file of the run gets the sequence number.
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    sample(10);
    DStoreSaveEnd(f, 0);
    EXPECT_TRUE(exists(std::string(SimCore_GetInitialOutPath()) + "_001.erg"));
}

// Two runs of one test run started in the same second (two programs side by side, or short runs
// one after the other) name their results alike: each takes the first free name, the plain one,
// then with _2, _3 ... as the logs do, so that neither overwrites the other, and says where its
// results go. A file of another program under the name is left as it is.
TEST_F(TRDStore, RunsOfOneSecondEachTakeTheFirstFreeName)
{
    write("Data/Config/OutputQuantities", OutQuants);
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    const std::string base = SimCore_GetInitialOutPath();
    const std::string rel = base.substr(Dir.size() + 1);
    write(rel + "_2.erg", "another program's results");

    std::vector<std::string> files;
    for (int records : {5, 3}) {
        ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
        ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
        ASSERT_EQ(DStoreSaveBegin(SimCore.DStore, 0, -1), 0);
        sample(10 * records);
        DStoreSaveEnd(SimCore.DStore, 0);
        ASSERT_EQ(DStoreActive(SimCore.DStore), 0);
        files.push_back(std::string(SimCore_GetInitialOutPath()) + ".erg");
    }
    EXPECT_EQ(files, (std::vector<std::string>{base + ".erg", base + "_3.erg"}));
    EXPECT_EQ(read(rel + "_2.erg"), "another program's results");
    for (size_t i = 0; i < files.size(); i++) {
        ErgFile erg(files[i]);
        ASSERT_TRUE(erg.Ok) << erg.Problem << " " << files[i];
        ASSERT_NE(erg.col("Car.v"), nullptr);
        EXPECT_EQ(erg.nRecords, i == 0 ? 5u : 3u) << files[i];
        TRInfo info(files[i] + ".info");
        ASSERT_EQ(info.ReadResult, 0);
        EXPECT_EQ(info.str("Testrun"), "Examples/Braking");
        EXPECT_TRUE(logged("Results stored in '" + files[i].substr(Dir.size() + 1) + "'"))
            << files[i];
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// The log says where results were stored only for a file that its save's end kept. A save
// that no record came into (a run stopped before its first result sample, as a signal to a
// distributed simulation's master during its start stops it) and an aborted one leave no file;
// both were told as "Results stored in ..." when their name was made at the save's begin.
TEST_F(TRDStore, OnlyAFileKeptIsToldAsStored)
{
    write("Data/Config/OutputQuantities", OutQuants);
    const struct {
        const char *what;
        int records, abort;
        bool kept;
    } cases[] = {{"no record", 0, 0, false}, {"aborted", 5, 1, false}, {"kept", 5, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
        ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
        ASSERT_EQ(DStoreSaveBegin(SimCore.DStore, 0, -1), 0);
        sample(10 * c.records);
        DStoreSaveEnd(SimCore.DStore, c.abort);
        ASSERT_EQ(DStoreActive(SimCore.DStore), 0);
        // the name made at the save's begin, relative to the project
        const std::string rel = std::string(SimCore_GetInitialOutPath()).substr(Dir.size() + 1) + ".erg";
        EXPECT_EQ(exists(rel), c.kept) << rel;
        EXPECT_EQ(logged("Results stored in '" + rel + "'"), c.kept) << rel;
    }
}

TEST_F(TRDStore, SaveStillRunningAtTheEndIsCompletedNotDiscarded)
{
    // A shut-down that did not pass the test run's end states (a quick one): the core's end
    // completes the file with the records put so far and its final info.
    write("Data/Config/OutputQuantities", OutQuants);
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    ASSERT_EQ(DStoreSaveBegin(SimCore.DStore, 0, -1), 0);
    sample(50);
    ASSERT_NE(DStoreActive(SimCore.DStore), 0);
    const std::string path = std::string(SimCore_GetInitialOutPath()) + ".erg";
    SimCore_End();
    EXPECT_EQ(DStoreActive(SimCore.DStore), 0);
    SimCore_DStore_Cleanup(); // what the shut-down runs next

    ErgFile erg(path);
    ASSERT_TRUE(erg.Ok) << erg.Problem << " " << path;
    EXPECT_EQ(erg.nRecords, 5u);
    TRInfo info(path + ".info");
    ASSERT_EQ(info.ReadResult, 0);
    EXPECT_EQ(info.str("Testrun"), "Examples/Braking");
}

TEST_F(TRDStore, OutputQuantitiesFileDecidesTheChannels)
{
    // No file: no channel, nothing stored, and a later file does not bring back the old ones.
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    EXPECT_EQ(DStoreGetChannelCount(SimCore.DStore), 0);

    write("Data/Config/OutputQuantities", OutQuants);
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    EXPECT_EQ(DStoreGetChannelCount(SimCore.DStore), 1);

    std::filesystem::remove(Dir + "/Data/Config/OutputQuantities");
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    EXPECT_EQ(DStoreGetChannelCount(SimCore.DStore), 0);

    // A file of another kind fails a real start, and is only reported at the first
    // initialisation.
    write("Data/Config/OutputQuantities",
          "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-TestRun 14\n");
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    EXPECT_EQ(SimCore_PrepareStoring_2nd(), -1);
    EXPECT_EQ(errors().size(), 1u);
    SimCore.RealStart = 0;
    EXPECT_EQ(SimCore_PrepareStoring_2nd(), 0);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(TRDStore, RatesByFormat)
{
    InfoSetTxtV(SimCore.TestRunInf, "DStore.Quantities.fast", "Car.ax", nullptr);
    InfoSetTxtV(SimCore.TestRunInf, "DStore.Quantities.normal", "Car.v", nullptr);
    InfoSetStr(SimCore.TestRunInf, "DStore.dt.fast", "0.001");
    InfoSetStr(SimCore.TestRunInf, "DStore.dt.normal", "0.0001");

    // erg: the normal rate alone, raised to the time step with a warning.
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    ASSERT_EQ(DStoreGetChannelCount(SimCore.DStore), 1);
    EXPECT_DOUBLE_EQ(DStoreGetSamplingRate(SimCore.DStore, 0), 1000.0);
    EXPECT_EQ(warnings(), std::vector<std::string>{"DStore: DStore.dt.normal too small"});

    // mdf4.1: slow is absent, normal and fast are channels of their own.
    InfoSetStr(SimCore.TestRunInf, "DStore.Format", "mdf4.1");
    InfoSetStr(SimCore.TestRunInf, "DStore.dt.normal", "0.01");
    ASSERT_EQ(SimCore_PrepareStoring_1st(), 0);
    ASSERT_EQ(SimCore_PrepareStoring_2nd(), 0);
    ASSERT_EQ(DStoreGetChannelCount(SimCore.DStore), 2);
    EXPECT_DOUBLE_EQ(DStoreGetSamplingRate(SimCore.DStore, 0), 100.0);
    EXPECT_DOUBLE_EQ(DStoreGetSamplingRate(SimCore.DStore, 1), 1000.0);

    ASSERT_EQ(DStoreSaveBegin(SimCore.DStore, 0, -1), 0);
    sample(20);
    DStoreSaveEnd(SimCore.DStore, 0);
    const std::string path = std::string(SimCore_GetInitialOutPath()) + ".mf4";
    ASSERT_TRUE(exists(path)) << path;
    mdfread::File mdf = mdfread::Read(path);
    EXPECT_EQ(mdf.Problems, std::vector<std::string>{});
    EXPECT_EQ(mdf.Groups.size(), 2u);
}

TEST_F(TRDStore, ScratchpadNotesGoIntoTheResultInfoOnce)
{
    SPad_Init(nullptr, 2, nullptr);
    const char *fields[] = {"Name", "Value", nullptr};
    for (int i = 0; i < 2; i++) {
        tSPadNote *n = SPad_StartNote("Check", 10, 0, fields);
        ASSERT_NE(n, nullptr);
        SPadNote_AddStr(n, i == 0 ? "first" : "second");
        SPadNote_AddInt(n, i);
        SPad_FinishNote(n);
    }
    tSPadNote *hidden = SPad_StartNote("Hidden", 10, 1, fields); // flag bit 0: not stored
    SPadNote_AddStr(hidden, "x");
    SPadNote_AddInt(hidden, 0);
    SPad_FinishNote(hidden);

    TRInfo a(Dir + "/none"); // an empty handle to write into
    EXPECT_EQ(WriteScratchpad(a.Inf, 0), 2);
    const std::vector<std::string> note0 = a.txt("Scratchpad.Check.00000");
    ASSERT_EQ(note0.size(), 3u); // time stamp, then the two fields
    EXPECT_EQ(note0[1], "first");
    EXPECT_EQ(note0[2], "0");
    EXPECT_EQ(a.txt("Scratchpad.Check.00001")[1], "second");
    EXPECT_EQ(a.txt("Scratchpad.Check"), (std::vector<std::string>{"Name", "Value"}));
    EXPECT_FALSE(a.has("Scratchpad.Hidden.00000"));

    // Only new notes the next time; all of them when asked for all.
    TRInfo b(Dir + "/none");
    EXPECT_EQ(WriteScratchpad(b.Inf, 0), 0);
    EXPECT_FALSE(b.has("Scratchpad.Check"));
    EXPECT_EQ(WriteScratchpad(b.Inf, 1), 2);
    SPad_Cleanup();
}
