// Generic plug-ins: kinds of class Generic of a test user project (they trace their calls and
// what they saw of a quantity written by direct access at place VC) and the test FMU as a
// plug-in, named in test-run, vehicle and simulation parameter files of the test's project, over
// several test-run starts.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "cosim/fmi/Plugins.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <map>
#include <sys/stat.h>

namespace {

double Q;             // "Q", writable at place VC
double R;             // "R", what the FMU plug-in writes
std::string Trace;    // "<name>:<Q> " per Calc
std::map<std::string, int> News; // New calls per plug-in name
int FailingCalcs;

struct tProbe {
    std::string name;
};

void *probeNew(tInfo *, const char *name)
{
    News[name]++;
    return new tProbe{name};
}
int probeCalc(void *instance, double)
{
    const auto *p = static_cast<tProbe *>(instance);
    char v[32];
    snprintf(v, sizeof v, "%g", Q);
    Trace += p->name + ":" + v + " ";
    if (p->name == "Slow") usleep(50000);
    return p->name == "Failing" ? (FailingCalcs++, -1) : 0;
}
void probeDelete(void *instance)
{
    delete static_cast<tProbe *>(instance);
}

class PluginsTest : public FMUFixture {
  protected:
    void SetUp() override
    {
        FMUFixture::SetUp();
        SavedModelFMU = Model_FMU;
        SavedTestRun = SimCore.TestRunInf;
        SavedVhcl = SimCore.VhclInf;
        SavedDeltaT = SimCore.DeltaT;
        SavedDataDir = SimCore.DataDir;
        Model_FMU = tModelFMU{nullptr, nullptr, FMU_LookupProxy, FMU_ExplainUnknownKind};
        Model_Init();
        SimCore.SimParam = SimParam = InfoNew();
        SimCore.TestRunInf = nullptr;
        SimCore.VhclInf = nullptr;
        SimCore.DeltaT = 0.001;
        SimCore.DataDir = DataDir.data();
        Plugins_Init();
        tModelClassDesc d{};
        d.New = Model_Op(probeNew);
        d.Calc = Model_Op(probeCalc);
        d.Delete = Model_Op(probeDelete);
        for (const char *k : {"Alpha", "Beta", "Pre", "Other", "Failing", "Slow"})
            Model_Register(ModelClass_Generic, k, &d);
        DDefDouble(nullptr, "Q", "", &Q, DDictPlace_VC);
        DDefDouble(nullptr, "R", "", &R, DDictPlace_None);
        Q = R = 0;
        Trace.clear();
        News.clear();
        FailingCalcs = 0;
    }
    void TearDown() override
    {
        Plugins_Cleanup();
        Model_Cleanup();
        Model_FMU = SavedModelFMU;
        for (tInfo *h : {SimCore.TestRunInf, SimCore.VhclInf, SimParam})
            if (h != nullptr) InfoDelete(h);
        SimCore.TestRunInf = SavedTestRun;
        SimCore.VhclInf = SavedVhcl;
        SimCore.DeltaT = SavedDeltaT;
        SimCore.DataDir = SavedDataDir;
        FMUFixture::TearDown();
    }

    // Writes the parameter file name of the project with text (stamped with the given
    // modification time when nsec is not negative) and reads it into *slot, as the core reads
    // its files at a test-run start.
    void setFile(tInfo **slot, const std::string &name, const std::string &text, long nsec = -1)
    {
        const fs::path p = Dir / name;
        write(p, "#INFOFILE1.1 - Do not remove this line!\n" + text);
        if (nsec >= 0) stamp(p, nsec);
        reread(slot, name);
    }
    void reread(tInfo **slot, const std::string &name)
    {
        if (*slot != nullptr) InfoDelete(*slot);
        *slot = InfoNew();
        ASSERT_EQ(InfoRead(nullptr, *slot, (Dir / name).c_str()), 0);
    }
    // The same second for every stamp: only the fraction tells two versions apart.
    static void stamp(const fs::path &p, long nsec)
    {
        const timespec t[2] = {{1700000000, nsec}, {1700000000, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
    // One cycle of place VC: plug-ins before, the direct-access writes, plug-ins after.
    static void placeVC()
    {
        Plugins_CalcBefore(Plugins_PlaceVC, 0.001);
        DVA_HandleWriteAccess(Plugins_PlaceVC);
        Plugins_CalcAfter(Plugins_PlaceVC, 0.001);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (int i = 0; i < Plugins_Count(); i++) v.push_back(Plugins_Name(i));
        return v;
    }

    tInfo *SimParam = nullptr;
    std::string DataDir = "Data";

  private:
    tModelFMU SavedModelFMU{};
    tInfo *SavedTestRun = nullptr;
    tInfo *SavedVhcl = nullptr;
    double SavedDeltaT = 0;
    char *SavedDataDir = nullptr;
};

// Before the writes of VC the plug-ins see the old value, after them the written one; at one
// place and position they run in name order; a plug-in of another place does not run at VC.
TEST_F(PluginsTest, PlacePositionAndNameFixTheOrderAroundTheWrites)
{
    setFile(&SimCore.TestRunInf, "TestRun",
            "GenericPlugin.Beta.AbsPlace = VC\n"
            "GenericPlugin.Alpha.AbsPlace = VC\nGenericPlugin.Alpha.LocalPos = 0\n"
            "GenericPlugin.Pre.AbsPlace = VC\nGenericPlugin.Pre.LocalPos = -1\n"
            "GenericPlugin.Other.AbsPlace = DM\nGenericPlugin.Other.LocalPos = -5\n");
    ASSERT_EQ(Plugins_New(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Other", "Pre", "Alpha", "Beta"}));
    ASSERT_EQ(DVA_WriteRequest("Q", 0, -1, 0, 0, 8, nullptr), 0);
    placeVC();
    EXPECT_EQ(Trace, "Pre:0 Alpha:8 Beta:8 ");
    Trace.clear();
    Plugins_CalcBefore(Plugins_PlaceDM, 0.001);
    Plugins_CalcAfter(Plugins_PlaceDM, 0.001);
    EXPECT_EQ(Trace, "Other:8 ");
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// Over three test-run starts, the file rewritten before the third one within the same second
// and with the same size where the row says so.
TEST_F(PluginsTest, ReloadRulesDecideHowOftenNewRunsOverThreeStarts)
{
    struct Row {
        const char *reload;
        bool rewrite;
        int news;
    } rows[] = {
        {"Skip", true, 1},    // kept although its file changed
        {"Always", false, 3}, // at every start
        {"Auto", false, 1},   // its file unchanged
        {"Auto", true, 2},    // again after its file changed
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.reload) + (r.rewrite ? " rewritten" : ""));
        News.clear();
        const std::string text = "GenericPlugin.Alpha.AbsPlace = VC\nGenericPlugin.Alpha.Reload = " +
                                 std::string(r.reload) + "\nComment = 1\n";
        setFile(&SimCore.TestRunInf, "TestRun", text, 100);
        ASSERT_EQ(Plugins_New(), 0);
        reread(&SimCore.TestRunInf, "TestRun");
        ASSERT_EQ(Plugins_New(), 0);
        if (r.rewrite)
            setFile(&SimCore.TestRunInf, "TestRun", text.substr(0, text.size() - 2) + "2\n", 200);
        else
            reread(&SimCore.TestRunInf, "TestRun");
        ASSERT_EQ(Plugins_New(), 0);
        EXPECT_EQ(News["Alpha"], r.news);
        placeVC();
        Plugins_Cleanup();
    }
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// Two files whose names differ only in case are two files: the test run read from the other
// one (same text, same time stamp, same size) counts as changed for an Auto plug-in.
TEST_F(PluginsTest, FileNamesDifferingInCaseAreDifferentFiles)
{
    const std::string text = "GenericPlugin.Alpha.AbsPlace = VC\nGenericPlugin.Alpha.Reload = Auto\n";
    setFile(&SimCore.TestRunInf, "testrun", text, 100);
    setFile(&SimCore.TestRunInf, "TestRun", text, 100);
    ASSERT_EQ(Plugins_New(), 0);
    reread(&SimCore.TestRunInf, "TestRun");
    ASSERT_EQ(Plugins_New(), 0);
    EXPECT_EQ(News["Alpha"], 1) << "the same file, unchanged";
    reread(&SimCore.TestRunInf, "testrun");
    ASSERT_EQ(Plugins_New(), 0);
    EXPECT_EQ(News["Alpha"], 2) << "another file";
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// What a start refuses, with the message as it stands; nothing is left running after it, and
// the next good start rebuilds.
TEST_F(PluginsTest, BadPluginsFailTheStartWithTheirMessage)
{
    write(Dir / "Data" / "Misc" / "AlphaFile",
          "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-Generic-Beta 1\n"
          "GenericPlugin.Alpha.AbsPlace = VC\n");
    struct Row {
        const char *testRun;
        const char *vehicle;
        const char *report;
    } rows[] = {
        {"GenericPlugin.Alpha.LocalPos = 1\n", "",
         "1: Model Alpha: Missing parameter GenericPlugin.Alpha.AbsPlace in InfoFile 'TestRun'."},
        {"GenericPlugin.Alpha.AbsPlace = None\n", "",
         "1: Model Alpha: GenericPlugin.Alpha.AbsPlace = None is not a valid position (IO_In, DM, "
         "VC, BC, PTC, "
         "IO_Out) in InfoFile 'TestRun'."},
        {"GenericPlugin.Alpha.AbsPlace = Private\n", "",
         "1: Model Alpha: GenericPlugin.Alpha.AbsPlace = Private is not a valid position (IO_In, "
         "DM, VC, BC, PTC, "
         "IO_Out) in InfoFile 'TestRun'."},
        {"GenericPlugin.Alpha.AbsPlace = VC\nGenericPlugin.Alpha.Reload = Never\n", "",
         "1: Model Alpha: GenericPlugin.Alpha.Reload = Never is not a valid option in InfoFile "
         "'TestRun'."},
        {"GenericPlugin.Nobody.AbsPlace = VC\n", "", "1: GenericPlugin: Unknown model 'Nobody'"},
        {"GenericPlugin.Alpha.AbsPlace = VC\n", "GenericPlugin.Alpha.AbsPlace = DM\n",
         "1: Model Alpha: Can only be included once. Included in InfoFile 'TestRun' and "
         "'Vehicle'."},
        {"GenericPlugin.Alpha.FName = AlphaFile\n", "",
         "1: Model Alpha: External file is for model 'Beta', external File for Model 'Alpha' "
         "needed."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.report);
        Reports.clear();
        News.clear();
        setFile(&SimCore.TestRunInf, "TestRun", std::string(r.testRun) + "GenericPlugin.Beta.AbsPlace = IO_In\n");
        setFile(&SimCore.VhclInf, "Vehicle", r.vehicle);
        EXPECT_EQ(Plugins_New(), -1);
        EXPECT_EQ(Plugins_Count(), 0);
        ASSERT_FALSE(Reports.empty());
        EXPECT_EQ(Reports.back(), r.report);
        EXPECT_EQ(News["Beta"], 0) << "no instance made at a failed start";
        Plugins_CalcBefore(Plugins_PlaceIn, 0.001);
        EXPECT_EQ(Trace, "");
    }
    Reports.clear();
    setFile(&SimCore.TestRunInf, "TestRun", "GenericPlugin.Beta.AbsPlace = IO_In\n");
    setFile(&SimCore.VhclInf, "Vehicle", "");
    EXPECT_EQ(Plugins_New(), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"Beta"});
    setFile(&SimCore.TestRunInf, "TestRun", "");
    EXPECT_EQ(Plugins_New(), 0);
    EXPECT_EQ(Plugins_Count(), 0) << "a start without plug-ins leaves the places empty";
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// With GenPlugins.InAllSimStates 0 the plug-ins run only in state Simulate; by default in every
// state.
TEST_F(PluginsTest, InAllSimStatesZeroRunsNoneOutsideSimulate)
{
    setFile(&SimCore.TestRunInf, "TestRun", "GenericPlugin.Alpha.AbsPlace = IO_In\n");
    ASSERT_EQ(Plugins_New(), 0);
    for (int all : {1, 0}) {
        Plugins_Cleanup();
        InfoSetInt(SimParam, "GenPlugins.InAllSimStates", all);
        Plugins_Init(); // the proxy is registered again: warned about
        Reports.clear();
        reread(&SimCore.TestRunInf, "TestRun");
        ASSERT_EQ(Plugins_New(), 0);
        for (int state : {SCState_Idle, SCState_StartLastCycle, SCState_Simulate}) {
            SimCore.State = state;
            Trace.clear();
            Plugins_CalcAfter(Plugins_PlaceIn, 0.001);
            EXPECT_EQ(Trace, all || state == SCState_Simulate ? "Alpha:0 " : "") << all << " " << state;
        }
    }
    SimCore.State = SCState_Simulate;
}

// A plug-in whose Calc fails every cycle is reported once in a run, naming it, and counted; the
// next start reports the count of the run before.
TEST_F(PluginsTest, CalcThatFailsEveryCycleIsReportedOnceAndCounted)
{
    setFile(&SimCore.TestRunInf, "TestRun", "GenericPlugin.Failing.AbsPlace = VC\nGenericPlugin.Failing.Reload = Skip\n");
    ASSERT_EQ(Plugins_New(), 0);
    for (int i = 0; i < 5; i++) placeVC();
    EXPECT_EQ(FailingCalcs, 5);
    EXPECT_EQ(Plugins_Failures(0), 5u);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("GenericPlugin Failing: Calc failed"), std::string::npos) << Reports[0];
    reread(&SimCore.TestRunInf, "TestRun");
    ASSERT_EQ(Plugins_New(), 0);
    EXPECT_EQ(Plugins_Failures(0), 0u);
    placeVC();
    EXPECT_EQ(Reports.size(), 2u) << "reported again once in the next run";
}

// A plug-in as a parallel job runs its Calc in the job's thread. A job that waits for its last
// cycle runs every cycle; one that is still busy and may not be waited for is skipped, and the
// first skip of the run is reported, naming the plug-in.
TEST_F(PluginsTest, PluginAsJobRunsWhenReadyAndReportsItsFirstSkip)
{
    struct Row {
        const char *name;
        int timeout; // [us]; -1: wait without limit
        const char *trace;
        uint64_t skipped;
    } rows[] = {
        {"Alpha", -1, "Alpha:3 Alpha:3 Alpha:3 ", 0},
        {"Slow", 0, "Slow:3 ", 2}, // busy 50 ms, asked again at once
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Reports.clear();
        Trace.clear();
        const std::string p = std::string("GenericPlugin.") + r.name;
        setFile(&SimCore.TestRunInf, "TestRun",
                p + ".AbsPlace = VC\n" + p + ".Parallelization = 1\n" + p +
                    ".Parallelization.Timeout = " + std::to_string(r.timeout) + "\n");
        ASSERT_EQ(Plugins_New(), 0);
        Q = 3;
        for (int i = 0; i < 3; i++) placeVC();
        EXPECT_EQ(Plugins_SkippedCycles(0), r.skipped);
        Plugins_Cleanup(); // waits for the job's last cycle
        EXPECT_EQ(Trace, r.trace);
        EXPECT_EQ(Reports.size(), r.skipped > 0 ? 1u : 0u);
        if (r.skipped > 0) {
            EXPECT_NE(Reports[0].find("GenericPlugin Slow: job not ready"), std::string::npos) << Reports[0];
        }
    }
}

// The test FMU as plug-in "Gain" of the vehicle data set: y = gain * x + bias with x from Q and
// y into R, its gain from the plug-in's keys; it runs at IO_Out.
TEST_F(PluginsTest, FmuOfPluginsDirectoryRunsAsPlugin)
{
    FMU_UseDVA = 0;
    import("Gain", md2(testFmuVars()),
           pluginfo("Gain", "Generic", "FMUIn.x.Link = DDict\nFMUIn.x.Rel = Q\nDDict.R.Link = FMUVar\nDDict.R.Rel = y\n"));
    setFile(&SimCore.VhclInf, "Vehicle", "GenericPlugin.Gain.AbsPlace = IO_Out\nGenericPlugin.Gain.gain = 3\n");
    ASSERT_EQ(Plugins_New(), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"Gain"});
    for (double q : {1.0, -2.5}) {
        Q = q;
        const double before = R;
        Plugins_CalcBefore(Plugins_PlaceOut, 0.001);
        EXPECT_EQ(R, before) << "LocalPos 0 runs after the writes only";
        Plugins_CalcAfter(Plugins_PlaceOut, 0.001);
        EXPECT_DOUBLE_EQ(R, 3 * q);
    }
    FMU_UseDVA = 1;
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// The example plug-in FMU GasLimit (examples/FMU/GasLimit) with the links its build appends to
// its plug-in info file: at VC after the writes it keeps the pedal at min(VC.Gas, limit) in every
// cycle (its output is not handed back to it by a job at the next writes), the limit read below
// the plug-in's key or 0.5 by default.
TEST_F(PluginsTest, ExampleGasLimitKeepsTheGasPedalAtMostAtItsLimit)
{
    std::ifstream md(GASLIMIT_DIR "/modelDescription.xml"), keys(GASLIMIT_DIR "/GasLimit.keys");
    std::stringstream mds, ks;
    mds << md.rdbuf();
    ks << keys.rdbuf();
    ASSERT_FALSE(mds.str().empty() || ks.str().empty());
    import("GasLimit", mds.str(),
           "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = GasLimit\n"
           "FMU.GUID = {3a7d2b10-94c6-4e0b-8f2a-6c5e1d9b4a27}\nModelclass = Generic\n" + ks.str(),
           GASLIMIT_PATH, "GasLimit");
    double gas = 0;
    DDefDouble(nullptr, "VC.Gas", "", &gas, DDictPlace_VC);
    struct tCase {
        const char *limitKey; // "" none
        double limit;
    };
    for (const tCase &c : {tCase{"", 0.5}, tCase{"GenericPlugin.GasLimit.limit = 0.3\n", 0.3}}) {
        SCOPED_TRACE(c.limit);
        setFile(&SimCore.TestRunInf, "TestRun", std::string("GenericPlugin.GasLimit.AbsPlace = VC\n") + c.limitKey);
        ASSERT_EQ(Plugins_New(), 0) << Reports.size();
        for (double q : {0.0, 0.2, c.limit, 0.8, 1.0}) {
            gas = q; // what vehicle control put there
            placeVC();
            EXPECT_DOUBLE_EQ(gas, std::min(q, c.limit)) << q;
        }
    }
    // At another place the value is written at once and imposed again at VC's next writes,
    // where vehicle control has put its new value meanwhile.
    setFile(&SimCore.TestRunInf, "TestRun", "GenericPlugin.GasLimit.AbsPlace = IO_Out\n");
    ASSERT_EQ(Plugins_New(), 0);
    gas = 0.8;
    Plugins_CalcAfter(Plugins_PlaceOut, 0.001);
    EXPECT_DOUBLE_EQ(gas, 0.5);
    gas = 0.9;
    DVA_HandleWriteAccess(Plugins_PlaceVC);
    EXPECT_DOUBLE_EQ(gas, 0.5);
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

} // namespace
