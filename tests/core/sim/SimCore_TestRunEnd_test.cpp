// Tests of the end of the core's test run: the end-of-run info file (place, temporary name,
// keys, result-file names), the end lines of the log and the snapshot file, and the
// video-stream synchronisation that holds the simulation at a target time.
#include "tests/core/sim/SimCore_TestRun_TestUtil.h"

#include "core/rt/SysTime.h"

namespace {

const char *StartupHead = "#INFOFILE1.1 - Do not remove this line!\n"
                          "FileIdent = Vantorix-Startup 1\n";

} // namespace

class TREnd : public TRFixture {
  protected:
    // A start-up handle with the key SimEnd (NULL: without it).
    void startup(const char *simEnd, int dumpDDict = 0)
    {
        InfoDelete(SimCore.StartupInf);
        SimCore.StartupInf = InfoNew();
        InfoReadMem(nullptr, SimCore.StartupInf, StartupHead, (int)strlen(StartupHead));
        if (simEnd != nullptr) InfoSetStr(SimCore.StartupInf, "SimEnd", simEnd);
        if (dumpDDict) InfoSetInt(SimCore.StartupInf, "DumpDDict", 1);
    }
};

TEST_F(TREnd, EndInfoFileIsPlacedBelowTheOutputDirectory)
{
    struct Case {
        const char *SimEnd;
        std::string File;
    } cases[] = {
        {"runs/a/finished.info", "SimOutput/runs/a/finished.info"},
        {"finished.info", "SimOutput/finished.info"},
    };
    for (const Case &c : cases) {
        startup(c.SimEnd);
        ASSERT_EQ(SimCore_WriteTestRunEndInfo(), 0) << c.SimEnd;
        ASSERT_TRUE(exists(c.File)) << c.File;
        const std::string dir = std::filesystem::path(Dir + "/" + c.File).parent_path();
        EXPECT_FALSE(exists(dir + "/.tmp_finished.info")) << "temporary file left";
        TRInfo info(Dir + "/" + c.File);
        EXPECT_EQ(info.str("FileIdent"), "Vantorix-TestRunFinished 1");
        EXPECT_EQ(info.str("FileCreator").rfind("Vantorix 20", 0), 0u);
    }
    // Written again, the old file is replaced.
    startup("finished.info");
    SimCore.Time = 12.5;
    ASSERT_EQ(SimCore_WriteTestRunEndInfo(), 0);
    EXPECT_EQ(TRInfo(Dir + "/SimOutput/finished.info").str("Time"), "12.5");
}

TEST_F(TREnd, EndInfoFileRefusals)
{
    SimCore.StartupInf = nullptr;
    EXPECT_EQ(SimCore_WriteTestRunEndInfo(), -1); // no start-up parameters
    startup(nullptr);
    EXPECT_EQ(SimCore_WriteTestRunEndInfo(), -1); // no SimEnd
    startup("/etc/finished.info");
    EXPECT_EQ(SimCore_WriteTestRunEndInfo(), -1);
    const std::vector<std::string> w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("entry 'SimEnd' must not start with a slash!"), std::string::npos);
    EXPECT_FALSE(exists("/etc/finished.info"));
    std::vector<std::string> left;
    for (auto &e : std::filesystem::recursive_directory_iterator(Dir + "/SimOutput"))
        left.push_back(e.path());
    EXPECT_EQ(left, std::vector<std::string>{});

    // In real-time mode nothing is written.
    const int rt = VK_RT_active;
    VK_RT_active = 1;
    startup("rt.info");
    EXPECT_EQ(SimCore_WriteTestRunEndInfo(), 0);
    VK_RT_active = rt;
    EXPECT_FALSE(exists("SimOutput/rt.info"));
}

TEST_F(TREnd, EndInfoKeysOfTheRun)
{
    SimCore.Time = 3.25;
    simCore.EndState = 1; // stopped by the GUI
    SimCore.SaveMode = 2;
    setText(&SimCore.LogFName, (Dir + "/SimOutput/host/Log/run.log").c_str());
    double *v = declareDouble("Car.v");
    *v = 7.5;

    // Eleven result files: the list grows past its first block; a discarded file has size 0.
    for (int n = 1; n <= 11; n++) {
        const std::string name = Dir + "/SimOutput/r" + std::to_string(n) + ".erg";
        EXPECT_EQ(SimCore_Notify_DStoreSaveEnd(nullptr, n == 3, 100 * n, n, name.c_str()), 0);
    }
    startup("end.info", 1);
    SimCore.StartErrCount = Log_nError;
    ASSERT_EQ(SimCore_WriteTestRunEndInfo(), 0);

    TRInfo info(Dir + "/SimOutput/end.info");
    EXPECT_EQ(info.str("Time"), "3.25");
    EXPECT_EQ(info.str("Dist"), "0");
    EXPECT_EQ(info.str("EndState"), "1");
    EXPECT_EQ(info.str("nErrors"), std::to_string(Log_nError));
    EXPECT_EQ(info.str("Logfile"), "SimOutput/host/Log/run.log");
    const std::vector<std::string> files = info.txt("Ergfiles");
    ASSERT_EQ(files.size(), 11u);
    EXPECT_EQ(files[0], "SimOutput/r1.erg 100");
    EXPECT_EQ(files[2], "SimOutput/r3.erg 0");
    EXPECT_EQ(files[10], "SimOutput/r11.erg 1100");
    EXPECT_EQ(info.str("DDict.Car.v"), "7.5");

    // The names went with the file: the next one lists none.
    startup("again.info");
    ASSERT_EQ(SimCore_WriteTestRunEndInfo(), 0);
    EXPECT_FALSE(TRInfo(Dir + "/SimOutput/again.info").has("Ergfiles"));
}

TEST_F(TREnd, EndOfTheRunLinesAndSnapshot)
{
    setText(&SimCore.TestRunName, "Demo");
    SimCore.StartErrCount = Log_nError;
    SimCore.TestRunStartTime = SysGetTime1970();
    SimCore.StartNo = 4;
    SimCore.RealStart = 1;
    AppStartInfo.Snapshot = 1;
    SimCore.SnapshotInf = InfoNew();
    InfoSetStr(SimCore.SnapshotInf, "Car.State", "1 2 3");
    setText(&SimCore.SnapshotFName, SimCore_PrepareSnapshot("Snapshot.info"));
    EXPECT_EQ(std::string(SimCore.SnapshotFName), Dir + "/SimOutput/sub/Snapshot.info");
    std::filesystem::create_directories(Dir + "/SimOutput/sub");

    ASSERT_EQ(SimCore_TestRun_End(), 0);
    EXPECT_TRUE(logged("Demo\t0s\t0m"));
    EXPECT_TRUE(logged("Snapshot created, file '" + Dir + "/SimOutput/sub/Snapshot.info'"));
    TRInfo snap(Dir + "/SimOutput/sub/Snapshot.info");
    EXPECT_EQ(snap.str("Car.State"), "1 2 3");
    EXPECT_EQ(snap.str("TestRun.StartNo"), "4");
    EXPECT_EQ(snap.str("TestRun.StartTime1970")
                  .rfind(std::to_string(SimCore.TestRunStartTime) + "  20", 0),
              0u);
    EXPECT_EQ(AppStartInfo.Snapshot, 0); // the flags belong to one run
    take(LogKind_Info);

    // A run with errors ends with SIM_ABORT.
    SimCore.StartErrCount = Log_nError - 1;
    ASSERT_EQ(SimCore_TestRun_End(), 0);
    EXPECT_TRUE(logged("SIM_ABORT"));
    take(LogKind_Info);

    // The nameless first initialisation of the program's start-up ran no test run: no end line.
    SimCore.RealStart = 0;
    SimCore.StartNo = 0;
    setText(&SimCore.TestRunName, "");
    SimCore.StartErrCount = Log_nError;
    ASSERT_EQ(SimCore_TestRun_End(), 0);
    EXPECT_FALSE(logged("SIM_END"));
    EXPECT_FALSE(logged("SIM_ABORT"));
}

TEST_F(TREnd, VideoStreamSynchronisationHoldsAtTheTarget)
{
    // Run until 5 s, then hold 2 s of wall-clock time, then run freely.
    SimCore.Time = 3.0;
    SimCore.TimeWC = 100.0;
    SimCore.SyncVDSTargetTime = 5.0;
    SimCore.SyncVDSTimeout = 2.0;
    SimCore_SyncVDS_Restart();
    EXPECT_EQ(SimCore.SyncVDSMode, 1u);
    EXPECT_EQ(SimCore_SyncVDS_Eval(), 0);
    SimCore.Time = 5.0;
    EXPECT_EQ(SimCore_SyncVDS_Eval2(), 0);
    SimCore.Time = 5.001;
    SimCore.TimeWC = 101.0;
    EXPECT_EQ(SimCore_SyncVDS_Eval2(), 1);
    EXPECT_EQ(SimCore_SyncVDS_Eval(), 1);
    EXPECT_DOUBLE_EQ(SimCore.SyncVDSTargetTime, 103.0);
    SimCore.TimeWC = 102.9;
    EXPECT_EQ(SimCore_SyncVDS_Eval2(), 1);
    SimCore.TimeWC = 103.0;
    EXPECT_EQ(SimCore_SyncVDS_Eval2(), 0);
    EXPECT_EQ(SimCore_SyncVDS_Eval(), 0);
    EXPECT_EQ(SimCore.SyncVDSMode, 0u);

    // A target already passed holds at once; a negative one switches it off.
    SimCore.SyncVDSTargetTime = 1.0;
    SimCore_SyncVDS_Restart();
    EXPECT_EQ(SimCore.SyncVDSMode, 2u);
    EXPECT_DOUBLE_EQ(SimCore.SyncVDSTargetTime, 105.0);
    SimCore.SyncVDSTargetTime = -3.0;
    SimCore_SyncVDS_Restart();
    EXPECT_EQ(SimCore.SyncVDSMode, 0u);
    EXPECT_DOUBLE_EQ(SimCore.SyncVDSTargetTime, -1.0);
    EXPECT_DOUBLE_EQ(SimCore.SyncVDSTimeout, 0.0);
}
