// Tests of the core's test-run start: the built-in dummy test run, reading and checking the
// test run, vehicle and trailer files, random seed, waiting for old threads, and the vehicle
// reload decision over consecutive starts (the vehicle is rebuilt only when what feeds it
// changed).
#include "tests/core/sim/SimCore_TestRun_TestUtil.h"

#include "core/dict/SPad.h"
#include "core/expr/QuantAudit.h"
#include "core/expr/SessionCmds.h"
#include "core/expr/UDF.h"
#include "core/rt/SysTime.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Zid.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

const char *Head = "#INFOFILE1.1 - Do not remove this line!\n";

int TrailerCountSeen = -1; // what the core told the vehicle layer
int DummyVehicles = 0;     // default data sets written

// The vehicle layer as the core sees it: a file whose FileIdent names a vehicle is a plain
// vehicle data set.
int determineSource(tInfo *inf)
{
    const char *id = iGetStrOpt(inf, "FileIdent", "");
    return strncmp(id, "Vantorix-Vehicle", 16) == 0 ? 1 : 0;
}
int setDummy(tInfo *inf)
{
    DummyVehicles++;
    InfoSetStr(inf, "FileIdent", "Vantorix-Vehicle 14");
    return 0;
}
void setTrailerCount(int n)
{
    TrailerCountSeen = n;
}

} // namespace

class TRStart : public TRFixture {
  protected:
    tSimCoreVhclHooks SavedHooks{};

    void SetUp() override
    {
        TRFixture::SetUp();
        SimCore.ECUParam = InfoNew();
        write("Data/Config/SimParameters",
              std::string(Head) + "FileIdent = Vantorix-SimParameters 3\n");
        write("Data/Config/ECUParameters",
              std::string(Head) + "FileIdent = Vantorix-ECUParameters 3\n");
        SPad_Init(nullptr, 2, nullptr);
        QuantAudit_Init();
        SessionCmds_Init();
        TestMgrCmds_Init();
        SimCore_GPUSensor_Init();
        SavedHooks = SimCore_VhclHooks;
        SimCore_VhclHooks = {determineSource, nullptr, setDummy, setTrailerCount, nullptr};
        TrailerCountSeen = -1;
        DummyVehicles = 0;
        vehicle("Truck");
        SimCore.State = SCState_StartWait;
        SimCore.StartNo = 1;
        SimCore.RealStart = 0;
        declareDouble("Time");
    }

    void TearDown() override
    {
        SimCore_VhclHooks = SavedHooks;
        SimCore_GPUSensor_Cleanup();
        TestMgrCmds_Cleanup();
        SessionCmds_Cleanup();
        QuantAudit_Cleanup();
        SPad_Cleanup();
        InfoDelete(simCoreTR.SpareInf);
        simCoreTR.SpareInf = nullptr;
        InfoDelete(SimCore.ECUParam);
        free(SimCore.SimParamFName);
        free(SimCore.ECUParamFName);
        TRFixture::TearDown();
    }

    // A test run named name in Data/TestRun with the FileIdent version and further lines.
    void testRun(const std::string &name, const std::string &lines = "", int version = 14)
    {
        write("Data/TestRun/" + name, std::string(Head) + "FileIdent = Vantorix-TestRun " +
                                          std::to_string(version) + "\n" + lines);
        setText(&SimCore.TestRunName, name.c_str());
        setText(&SimCore.TestRunFName, name.c_str());
    }
    void vehicle(const std::string &name, const std::string &lines = "")
    {
        write("Data/Vehicle/" + name,
              std::string(Head) + "FileIdent = Vantorix-Vehicle 14\n" + lines);
    }
    void trailer(const std::string &name)
    {
        write("Data/Trailer/" + name, std::string(Head) + "FileIdent = Vantorix-Trailer 14\n");
    }
    void simParams(const std::string &lines)
    {
        write("Data/Config/SimParameters",
              std::string(Head) + "FileIdent = Vantorix-SimParameters 3\n" + lines);
        // A new modification time even within the same second.
        std::filesystem::last_write_time(
            Dir + "/Data/Config/SimParameters",
            std::filesystem::last_write_time(Dir + "/Data/Config/SimParameters") +
                std::chrono::seconds(++Touches));
    }
    int Touches = 0;

    // One start of the core: its beginning and, when that succeeded, its end.
    int start()
    {
        SimCore.State = SCState_StartWait;
        int rv = SimCore_TestRun_Start();
        SimCore_TestRun_Start_SessionCmds();
        if (SimCore_TestRun_Start_End() != 0) rv = -1;
        return rv;
    }
};

TEST_F(TRStart, FirstStartWithoutTestRunBuildsTheDummy)
{
    SimCore.StartNo = 0;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(SimCore.FirstInit, 1);
    EXPECT_EQ(SimCore.RealStart, 0u);
    EXPECT_EQ(SimCore.StartNo, 1u);
    EXPECT_TRUE(logged("(internal default used)\t"));

    int len = 0;
    char *text = InfoWriteMem(SimCore.TestRunInf, &len);
    ASSERT_NE(text, nullptr);
    std::string body(text, len);
    free(text);
    body = body.substr(body.find('\n') + 1); // the header line
    std::erase(body, '\r');
    EXPECT_EQ(body, "FileIdent = Vantorix-TestRun 14\n"
                    "~SimCore.DummyTestRun = 1\n"
                    "DrivMan.nMan = 1\n"
                    "DrivMan.Man.0.nLongSteps = 1\n"
                    "DrivMan.Man.0.nLatSteps = 1\n"
                    "DrivMan.Man.0.LongStep.0.TimeLimit = 1.0\n"
                    "DrivMan.Man.0.LatStep.0.TimeLimit = 1.0\n"
                    "DrivMan.Man.0.LongStep.0.Dyn = Manual\n"
                    "DrivMan.Man.0.LatStep.0.Dyn = Sinus 0.0 time 100.0 0.0 0.5 abs 0 0\n"
                    "DrivMan.VhclOperator.Kind = QOROperator 1\n"
                    "Road.FileIdent = QORRoad 14.0\n"
                    "Road.nRoutes = 2\n"
                    "Road.PathMode = -1\n"
                    "Road.Link.0.ID = 0\n"
                    "Road.Link.0.Node0 = 0 0 0 0\n"
                    "Road.Link.0.Node1 = 1000 0 0 0\n"
                    "Road.Link.0.RL.ID = 1\n"
                    "Road.Link.0.Seg.0.ID = 2\n"
                    "Road.Link.0.Seg.0.Type = Straight\n"
                    "Road.Link.0.Seg.0.Param = 1000 0 0 0 0 0 0 0\n"
                    "Road.Link.0.LaneSection.0.ID = 3\n"
                    "Road.Link.0.LaneSection.0.Start = 0\n"
                    "Road.Link.0.LaneSection.0.LaneL.0.ID = 4\n"
                    "Road.Link.0.LaneSection.0.LaneL.0 = 0 10 10 0 0 0 0\n"
                    "Road.Link.0.LaneSection.0.LaneL.1.ID = 5\n"
                    "Road.Link.0.LaneSection.0.LaneL.1 = 2 1 1 5 0 0 0\n"
                    "Road.Link.0.LaneSection.0.LaneR.0.ID = 6\n"
                    "Road.Link.0.LaneSection.0.LaneR.0 = 0 10 10 0 0 0 0\n"
                    "Road.Link.0.LaneSection.0.LaneR.1.ID = 7\n"
                    "Road.Link.0.LaneSection.0.LaneR.1 = 2 1 1 5 0 0 0\n"
                    "Road.LanePath.0 = 8 6 2 10 0.1 0.1\n"
                    "Road.LanePath.1 = 9 4 2 10 0.1 0.1\n"
                    "Route.0.ID = 10\n"
                    "Route.0.Name = Route\n"
                    "Route.0.DrvPath.ID = 11\n"
                    "Route.0.DrvPath:\n\t8\n"
                    "Route.1.ID = 12\n"
                    "Route.1.Name = ReverseRoute\n"
                    "Route.1.DrvPath.ID = 13\n"
                    "Route.1.DrvPath:\n\t9\n"
                    "Road.MaxUsedObjId = 13\n"
                    "Vehicle.StartPos.Type = Route\n"
                    "Vehicle.StartPos = 10.0 0.0\n"
                    "Vehicle.StartPos.Orientation = 0.0\n"
                    "Vehicle.StartPos.ObjId = 10\n"
                    "Vehicle.Routing.Type = Route\n"
                    "Vehicle.Routing.ObjId = 10\n"
                    "Vehicle.DriverTemplate.FName = TestRun\n");
    // No vehicle file: the default data set, without the "No vehicle selected" error.
    EXPECT_EQ(DummyVehicles, 1);
    EXPECT_EQ(TrailerCountSeen, 0);
}

TEST_F(TRStart, TestRunFileProblemsFailTheStart)
{
    struct Case {
        const char *Name;
        int Version;       // 0: no file
        const char *Error; // part of the error
    } cases[] = {
        {"Old", 13, "Unsupported version (got 13, expected 14)"},
        {"Nope", 0, "Test Run file doesn't exist, file 'Nope'"},
        {"", 0, "No Test Run file given"},
    };
    for (const Case &c : cases) {
        if (c.Version != 0)
            testRun(c.Name, "", c.Version);
        else {
            setText(&SimCore.TestRunName, c.Name);
            setText(&SimCore.TestRunFName, c.Name);
        }
        EXPECT_EQ(SimCore_TestRun_Start(), -1) << c.Name;
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.Name;
        EXPECT_NE(e[0].find(c.Error), std::string::npos) << e[0];
    }
}

TEST_F(TRStart, VehicleAndTrailers)
{
    vehicle("Truck");
    std::string keys = "Vehicle = Truck\n";
    for (int k = 1; k <= 20; k++) {
        const std::string name = "T" + std::to_string(k);
        trailer(name);
        keys +=
            (k == 1 ? std::string("Trailer") : "Trailer" + std::to_string(k)) + " = " + name + "\n";
    }
    testRun("Twenty", keys);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(SimCore.TrailerCount, 20);
    EXPECT_EQ(TrailerCountSeen, 20);
    EXPECT_EQ(SimCore.VhclReload, 1);
    EXPECT_EQ(iGetStrOpt(SimCore.VhclInf, "FileIdent", ""), std::string("Vantorix-Vehicle 14"));

    trailer("T21");
    testRun("TwentyOne", keys + "Trailer21 = T21\n");
    EXPECT_EQ(SimCore_TestRun_Start(), -1);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].rfind("Maximum number of trailers (20) exceeded. Found \"Trailer21\"", 0), 0u);

    // A trailer file that cannot be read ends the list; the reader reports it.
    testRun("Gap", "Vehicle = Truck\nTrailer = T1\nTrailer2 = Missing\nTrailer3 = T3\n");
    SimCore_TestRun_Start();
    EXPECT_FALSE(errors().empty());
    EXPECT_EQ(SimCore.TrailerCount, 1);
    EXPECT_EQ(TrailerCountSeen, 1);
}

TEST_F(TRStart, RandomSeed)
{
    struct Case {
        const char *Key; // NULL: no key
        long Seed;       // 0: drawn from the clock
    } cases[] = {{nullptr, 0}, {"0", 0}, {"-5", 0}, {"7", 7}};
    for (const Case &c : cases) {
        testRun("Seed", std::string("Vehicle = Truck\n") +
                            (c.Key ? std::string("RandomSeed = ") + c.Key + "\n" : ""));
        const int64_t before = SysGetTime1970();
        ASSERT_EQ(start(), 0);
        if (c.Seed != 0)
            EXPECT_EQ(SimCore.RandomSeed, (uint32_t)c.Seed);
        else
            EXPECT_GE((int64_t)SimCore.RandomSeed, before);
        EXPECT_EQ(SimCore.RandomSeedUsed, 0u);
    }
}

TEST_F(TRStart, OldEndThreadBlocksTheStart)
{
    testRun("Any", "Vehicle = Truck\n");
    SimCore.EndThreadActive = 1;
    EXPECT_EQ(SimCore_TestRun_Start(), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "Couldn't start testrun, old threads won't finish (Postprocessing / -)"});
    SimCore.EndThreadActive = 0;
    EXPECT_EQ(start(), 0);
}

TEST_F(TRStart, OutsideTheStartStatesNothingIsRead)
{
    testRun("Any", "Vehicle = Nope\n"); // a vehicle that would fail the start
    SimCore.State = SCState_Idle;
    EXPECT_EQ(SimCore_TestRun_Start(), 0);
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "Test Run start aborted because of state (SimCore.State=Idle)"});
}

// A start cut short before its result file was prepared sets none up: a start that the state
// left while the start thread read its files (a stop or a signal moved it on), and one whose
// distributed start ended without an error of its own (a signal during its wait). The channel of
// the start before is still on the file; a second one, which the file's format refuses, ended
// such a start in storage errors.
TEST_F(TRStart, StartCutShortSetsUpNoResultFile)
{
    declareDouble("Car.v");
    write("Data/Config/OutputQuantities", std::string(Head) +
                                              "FileIdent = Vantorix-OutputQuantities 1\n"
                                              "DStore.Quantities.normal:\n\tCar.v\n");
    const auto savedCoSim = SimCore_CoSim;
    const struct {
        const char *what;
        int state;                 // the state the start finds
        int (*simNetStart)(void);  // the distributed start
        int rv;                    // what the core's start gives
        std::vector<std::string> warnings;
    } cases[] = {
        {"state left", SCState_End, nullptr, 0,
         {"Test Run start aborted because of state (SimCore.State=End)"}},
        {"distributed start cut short", SCState_StartWait, [] { return -1; }, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testRun("Any", "Vehicle = Truck\n");
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(DStoreGetChannelCount(SimCore.DStore), 1);
        SimCore.State = c.state;
        SimCore_CoSim.SimNet_TestRun_Start = c.simNetStart;
        EXPECT_EQ(SimCore_TestRun_Start(), c.rv);
        SimCore_TestRun_Start_SessionCmds();
        SimCore_TestRun_Start_End();
        SimCore_CoSim = savedCoSim;
        EXPECT_EQ(errors(), std::vector<std::string>{});
        EXPECT_EQ(warnings(), c.warnings);
    }
}

TEST_F(TRStart, ModelCheckOfAUserDefinedVehicleFailsAndDropsStackedMessages)
{
    // Judged by the vehicle this start reads, also in the first start of the process.
    write("Data/Vehicle/UserTruck", std::string(Head) + "FileIdent = User-Vehicle 1\n");
    testRun("Any", "Vehicle = UserTruck\n");
    const char msg[] = "ifnval\0\0X=1";
    InfoUtils_Push_NKValueMsg(msg, (int)sizeof msg, 50);
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(SimCore_TestRun_Start(), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"ModelCheck not supported for user-defined vehicles"});
    int size = 0, kind = 0;
    EXPECT_EQ(InfoUtils_Pop_NKValueMsg(&size, &kind), nullptr) << "message left for the next start";
}

// A front end that floods the program with named values (4000 messages of 16 KB, each adding a
// value): only as many as are kept for the animation clients are taken, the rest is refused
// with one warning, and the next start publishes the kept ones without error.
TEST_F(TRStart, FloodOfNamedValueMessagesIsBoundedAndTheNextStartWorks)
{
    testRun("Any", "Vehicle = Truck\n");
    std::string m(8, '\0');
    memcpy(m.data(), "ifnval", 6);
    m.push_back(1); // add
    const size_t head = m.size();
    int taken = 0;
    for (int i = 0; i < 4000; i++) {
        m.resize(head);
        m += "Flood" + std::to_string(i) + std::string(1, '\0');
        m += std::string(16000, 'v') + std::string(1, '\0');
        ASSERT_EQ(SimCore_ZidMsg_Eval(2, m.data(), (int)m.size(), 1), 0);
        taken += InfoGetValue(("Flood" + std::to_string(i)).c_str()) != nullptr;
    }
    const int kept = InfoUtils_NKValueMsgs_MaxBytes / (int)(m.size() - 6);
    EXPECT_EQ(taken, kept);
    EXPECT_EQ(InfoGetValueCount(), kept);
    const std::vector<std::string> warned = warnings();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].rfind("Named/key value message of", 0), 0u) << warned[0];

    EXPECT_EQ(start(), 0);
    int size = 0, kind = 0;
    EXPECT_EQ(InfoUtils_Pop_NKValueMsg(&size, &kind), nullptr) << "kept past the start";
    // After the start the front end may send again.
    ASSERT_EQ(SimCore_ZidMsg_Eval(2, m.data(), (int)m.size(), 1), 0);
    EXPECT_EQ(InfoGetValueCount(), kept + 1);
    free(InfoUtils_Pop_NKValueMsg(&size, &kind));
    InfoUnsetAllValues();
}

// The session commands of the simulation parameters, the test-manager commands of the test run
// and the audit requests of the start-up file become active at the end of the start.
TEST_F(TRStart, CommandsAndAuditsOfTheStart)
{
    static double session = 0, mgr = 0; // variables of the expression language
    static const bool added = [] {
        UDF_AddVarFunc("TR.Session", UDFKind_Var + UDFType_D, &session, 0);
        UDF_AddVarFunc("TR.Mgr", UDFKind_Var + UDFType_D, &mgr, 0);
        return true;
    }();
    (void)added;
    simParams("SessionCmds:\n\tTR.Session += 1\n");
    SimCore.StartupInf = InfoNew();

    struct Case {
        const char *Keys; // test-manager keys of the test run
        double Mgr;       // TR.Mgr after one evaluation
    } cases[] = {
        {"TestMgr.Cmds.N = 3\nTestMgr.Cmds.0 = TR.Mgr += 1\nTestMgr.Cmds.1 = TR.Mgr += 10\n"
         "TestMgr.Cmds.2:\n\tTR.Mgr += 100\n\tTR.Mgr += 1000\n",
         1111},
        // Not all of the N entries: no commands at all.
        {"TestMgr.Cmds.N = 3\nTestMgr.Cmds.0 = TR.Mgr += 1\nTestMgr.Cmds.2 = TR.Mgr += 100\n", 0},
        // Without a count the text of TestMgr.Cmds.
        {"TestMgr.Cmds:\n\tTR.Mgr += 5\n\tTR.Mgr += 6\n", 11},
        {"", 0},
    };
    for (const Case &c : cases) {
        testRun("Cmds", std::string("Vehicle = Truck\n") + c.Keys);
        InfoSetTxtV(SimCore.StartupInf, "QuantAudits", "t 0 -1 Time", "d 0 5 Time", nullptr);
        ASSERT_EQ(start(), 0) << c.Keys;
        EXPECT_EQ(QuantAudit_GetCount(), 2) << c.Keys;
        session = mgr = 0;
        SimCore.State = SCState_Simulate;
        SessionCmds_Eval();
        TestMgrCmds_Eval();
        EXPECT_EQ(session, 1.0) << c.Keys; // survives the starts
        EXPECT_EQ(mgr, c.Mgr) << c.Keys;
    }
}

// ---- the reload decision over consecutive starts ----

class TRReload : public TRStart {
  protected:
    void SetUp() override
    {
        TRStart::SetUp();
        SimCore.RealStart = 1;
        vehicle("Truck");
        trailer("Tr");
        testRun("Run", "Vehicle = Truck\n");
    }

    // Start number n of the program; 1 when the vehicle was read.
    int reloadedAt(uint32_t n)
    {
        SimCore.StartNo = n - 1;
        EXPECT_EQ(start(), 0) << "start " << n;
        return SimCore.VhclReload;
    }
    // The vehicle file rewritten with another content.
    void changeVehicle(const std::string &lines) { vehicle("Truck", lines); }
};

TEST_F(TRReload, AutoKeepsTheVehicleUntilAFileFeedingItChanges)
{
    simParams("Vehicle.Reload = Auto\nVehicle.Reload.Debug = 1\n");
    ASSERT_EQ(reloadedAt(1), 1); // nothing loaded yet
    take(LogKind_Info);

    // What changes before each next start, and the reason the decision gives ("": kept).
    struct Step {
        std::function<void()> Change;
        const char *Reason;
    };
    const std::vector<Step> steps = {
        {[] {}, ""},
        {[this] { changeVehicle("Extra = 1\n"); }, "Vehicle FName modified"},
        {[] {}, ""},
        {[] { InfoSetKeyValueStr("SimParameters:Some.Key", "1"); }, ""},
        {[] { InfoSetKeyValueStr("Vehicle:Some.Key", "1"); },
         "Keyvalues/Namedvalues of vehicle or parts"},
        {[] {}, ""},
        {[] { InfoUnsetAllKeyValues(); }, "Keyvalues/Namedvalues of vehicle or parts"},
        {[this] {
             InfoSetValue("W", "0.2");
             changeVehicle("Width = $W=0.2\n");
         },
         "Vehicle FName modified"},
        {[] {}, ""},
        {[] { InfoSetValue("W", "0.25"); }, "Keyvalues/Namedvalues of vehicle or parts"},
        {[] { InfoUnsetAllValues(); }, "Keyvalues/Namedvalues of vehicle or parts"},
        {[this] { testRun("Run", "Vehicle = Truck\nTrailer = Tr\n"); },
         "Number of trailers has changed"},
        {[] {}, ""},
        {[] { InfoSetKeyValueStr("Trailer:Mass", "100"); },
         "Keyvalues/Namedvalues of trailer or parts"},
        {[] { InfoUnsetAllKeyValues(); }, "Keyvalues/Namedvalues of trailer or parts"},
        {[] { AppStartInfo.ModelCheck = 1; }, "ModelCheck active"},
        {[] { AppStartInfo.ModelCheck = 0; }, "First Simulation after ModelCheck"},
        {[] {}, ""},
    };
    for (size_t i = 0; i < steps.size(); i++) {
        steps[i].Change();
        const int reloaded = reloadedAt((uint32_t)i + 2);
        std::string reason;
        for (const std::string &l : take(LogKind_Info)) {
            const size_t at = l.find("VhclReload: ");
            if (at != std::string::npos && l.find("reloaded") == std::string::npos)
                reason = l.substr(at + 12, l.find_last_not_of("\n") - at - 11);
        }
        EXPECT_EQ(reloaded, steps[i].Reason[0] != '\0') << "step " << i;
        EXPECT_EQ(reason, steps[i].Reason) << "step " << i;
    }
}

// The decision reads the test run's version as the file ident check of its start does: a whole
// number as the parameter readers take one, a number with a tail is none (the start would
// refuse that file: the vehicle is read again).
TEST_F(TRReload, TheTestRunsVersionIsReadAsItsStartReadsIt)
{
    simParams("Vehicle.Reload = Auto\nVehicle.Reload.Debug = 1\n");
    ASSERT_EQ(reloadedAt(1), 1);
    ASSERT_EQ(reloadedAt(2), 0);
    const struct {
        const char *version;
        int reload;
    } rows[] = {{"0xE", 0}, {"1.4e1", 0}, {"14x", 1}, {"14.5", 1}};
    for (const auto &r : rows) {
        write("Data/TestRun/Run", std::string(Head) + "FileIdent = Vantorix-TestRun " + r.version +
                                      "\nVehicle = Truck\n");
        take(LogKind_Info);
        EXPECT_EQ(simCore_CheckIfVhclTrailerModified(), r.reload) << r.version;
        bool unreadable = false;
        for (const std::string &l : take(LogKind_Info))
            unreadable =
                unreadable || l.find("VhclReload: Test Run not readable") != std::string::npos;
        EXPECT_EQ(unreadable, r.reload == 1) << r.version;
    }
}

TEST_F(TRReload, PoliciesAlwaysAndSkip)
{
    simParams("Vehicle.Reload = Always\n");
    EXPECT_EQ(reloadedAt(1), 1);
    EXPECT_EQ(reloadedAt(2), 1);

    simParams("Vehicle.Reload = Skip\n");
    EXPECT_EQ(reloadedAt(1), 1);
    EXPECT_EQ(reloadedAt(2), 1);
    EXPECT_EQ(reloadedAt(3), 0);
    changeVehicle("Extra = 2\n");
    EXPECT_EQ(reloadedAt(4), 0); // whatever changed
}

TEST_F(TRStart, PseudoQuantitiesAndAliases)
{
    write("quants", "{ {My.Short} {-} short 4 {WM} 1 }\n"
                    "{ My.Dbl m double 0 {} 0 }\n"
                    "{ Time s float 0 {} 0 }\n" // exists: skipped
                    "{ Too few }\n"
                    "not a list\n");
    setenv("VK_QUANTLIST", (Dir + "/quants").c_str(), 1);
    testRun("Any", "Vehicle = Truck\n");
    const int rv = start();
    unsetenv("VK_QUANTLIST");
    ASSERT_EQ(rv, 0);
    const tDDictEntry *s = DDictGetEntry("My.Short");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Type, DDict_Short);
    EXPECT_EQ(s->nStates, 4);
    EXPECT_EQ(s->FirstState, 1);
    EXPECT_EQ(s->DVAPlace, DDictPlace_IO_In);
    EXPECT_EQ(s->Flags & DDictAttrib_Basic, (uint32_t)DDictAttrib_Basic);
    const tDDictEntry *d = DDictGetEntry("My.Dbl");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Type, DDict_Double);
    EXPECT_STREQ(d->Unit, "m");
    EXPECT_EQ(d->DVAPlace, DDictPlace_None);
    EXPECT_EQ(DDictGetEntry("Time")->Type, DDict_Double);
    EXPECT_TRUE(logged("quants: Syntax error in line 4"));

    // Aliases of the simulation parameters point at the quantity they name.
    simParams("QuantAliases:\n\tAl.Time Time\n\t# comment\n\tAl.Bad NoSuch\n");
    _SkipQuantAliases = 0;
    SimCore_Param_Update_Get();
    EXPECT_EQ(SimCore_TestRun_Start_atEnd(), 0);
    const tDDictEntry *al = DDictGetEntry("Al.Time");
    ASSERT_NE(al, nullptr);
    EXPECT_EQ(al->Var, DDictGetEntry("Time")->Var);
    EXPECT_EQ(DDictGetEntry("Al.Bad"), nullptr);
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "QuantAlias 'Al.Bad': Original quantity 'NoSuch' does not exist"});
}

// The states of a pseudo quantity are whole numbers as the parameter readers take them; a line
// with another text there is a syntax error and declares nothing (not the leading digits).
TEST_F(TRStart, PseudoQuantityStatesAreWholeNumbers)
{
    write("quants", "{ Q.Hex - int 0x4 {} 0 }\n"
                    "{ Q.Exp - int 1e1 {} -0x1 }\n"
                    "{ Q.Tail - int 4x {} 0 }\n"
                    "{ Q.Word - int four {} 0 }\n"
                    "{ Q.First - int 2 {} 1.5 }\n");
    setenv("VK_QUANTLIST", (Dir + "/quants").c_str(), 1);
    testRun("Any", "Vehicle = Truck\n");
    const int rv = start();
    unsetenv("VK_QUANTLIST");
    ASSERT_EQ(rv, 0);
    const struct {
        const char *name;
        int nStates, first; // -1 states: not declared (syntax error of its line)
        int line;
    } rows[] = {{"Q.Hex", 4, 0, 1},
                {"Q.Exp", 10, -1, 2},
                {"Q.Tail", -1, 0, 3},
                {"Q.Word", -1, 0, 4},
                {"Q.First", -1, 0, 5}};
    for (const auto &r : rows) {
        const tDDictEntry *e = DDictGetEntry(r.name);
        const bool syntaxError = logged("quants: Syntax error in line " + std::to_string(r.line));
        if (r.nStates < 0) {
            EXPECT_EQ(e, nullptr) << r.name;
            EXPECT_TRUE(syntaxError) << r.name;
            continue;
        }
        EXPECT_FALSE(syntaxError) << r.name;
        if (e == nullptr) {
            ADD_FAILURE() << r.name << " not declared";
            continue;
        }
        EXPECT_EQ(e->nStates, r.nStates) << r.name;
        EXPECT_EQ(e->FirstState, r.first) << r.name;
    }
}

// The plug-in interface file is chosen by the vehicle data set's own class, as its FileIdent
// words it; a data set that names none takes the application's.
TEST(VhclClassOfDataSet, TheFileIdentsWordDecides)
{
    const int app = SimCore.VhclClass;
    const std::pair<const char *, int> rows[] = {{"Vantorix-Car 3", VhclClass_Car},
                                                 {"Vantorix-Truck 3", VhclClass_Truck},
                                                 {"Vantorix-Motorcycle 3", VhclClass_MCycle},
                                                 {"Something-Else 1", app}};
    for (const auto &[ident, vhclClass] : rows) {
        SCOPED_TRACE(ident);
        tInfo *inf = InfoNew();
        const std::string text = std::string(Head) + "FileIdent = " + ident + "\n";
        tInfoError *errs = nullptr;
        ASSERT_EQ(InfoReadMem(&errs, inf, text.c_str(), (int)text.size()), 0);
        EXPECT_EQ(simCore_VhclClassOfDataSet(inf), vhclClass);
        InfoDelete(inf);
    }
    EXPECT_EQ(simCore_VhclClassOfDataSet(nullptr), app);
}
