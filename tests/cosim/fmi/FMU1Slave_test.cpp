// The FMI 1.0 instance on the test FMU Counter1: its calls and their arguments from the
// instantiation on, the values of every type in both directions, its messages finding their FMU,
// steps answered other than fmiOK (each failing the instance for good, a pending one cancelled, a
// fatal one the FMU's last call),
// a refused parameter and a refused instantiation cleaned up, the termination at the test-run
// end, an FMU without variables, and a cycle that allocates nothing.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "cosim/fmi/FMU1Slave.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <cstdio>
#include <cstring>

namespace {

// Drives real instances of the shared library Counter1 through 1 ms cycles and compares what comes
// out with literal expectations. A test composes a model description and plug-in info lines,
// imports them with the binary under a kind name, and creates the instance from the keys in Inf.
// Each calc() then moves values between the record Rec and the FMU. What happened is read from the
// call trace kept inside the loaded binary, the collected Reports and the Messages the FMU logged.
// Reading the trace empties it, so the order of the reads decides which calls a later expectation
// sees. The trace is also lost when the library unloads, which is why some tests hold an extra
// handle over a deletion.
const int Gen = ModelClass_Generic;

// An FMI 1.0 co-simulation model description with the given variables.
std::string md1(const std::string &vars, const std::string &guid = Counter1Guid, const std::string &version = "1.0")
{
    // vars goes in unescaped, so it must be well-formed XML elements; an empty string gives an
    // empty ModelVariables element. guid ends up in the attribute that the binary's instantiation
    // is checked against.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"" + version +
           "\" modelName=\"Counter1\" modelIdentifier=\"Counter1\" guid=\"" +
           guid + "\" numberOfContinuousStates=\"0\" numberOfEventIndicators=\"0\">\n<ModelVariables>\n" + vars +
           "</ModelVariables>\n<Implementation><CoSimulation_StandAlone><Capabilities "
           "canHandleVariableCommunicationStepSize=\"true\"/></CoSimulation_StandAlone></Implementation>\n"
           "</fmiModelDescription>\n";
}

// Counter1's variables in the order its instance exchanges them.
std::string counterVars()
{
    // The number in each line is the value reference, which the traces show as the first argument:
    // limit is 3, so its start gives SetReal(3,10). The order of the lines matters within a group
    // only: parameters are set first, then inputs, and outputs are read before locals, which is
    // why t, declared fourth, is read last as GetReal(4).
    return sv("u", 1, "input", "", "<Real start=\"0\"/>") + sv("sum", 2, "output", "", "<Real unit=\"m\"/>") +
           sv("limit", 3, "internal", "parameter", "<Real start=\"10\"/>") + sv("t", 4, "internal", "", "<Real/>") +
           sv("inc", 10, "internal", "parameter", "<Integer start=\"1\"/>") +
           sv("count", 11, "output", "discrete", "<Integer/>") +
           sv("b", 20, "input", "discrete", "<Boolean start=\"false\"/>") +
           sv("nb", 21, "output", "discrete", "<Boolean/>") +
           sv("label", 30, "internal", "parameter", "<String start=\"n\"/>") +
           sv("text", 31, "output", "discrete", "<String/>") +
           sv("stepStatus", 50, "internal", "parameter", "<Integer start=\"0\"/>") +
           sv("failAtStep", 51, "internal", "parameter", "<Integer start=\"0\"/>");
}

// u from the record's In, b from IIn; the record's Out from sum, IOut from count.
const std::string Links = "FMUIn.u.Link = IFVar\nFMUIn.u.Rel = In\nFMUIn.b.Link = IFVar\nFMUIn.b.Rel = IIn\n"
                          "IFVar.Out.Link = FMUVar\nIFVar.Out.Rel = sum\n"
                          "IFVar.IOut.Link = FMUVar\nIFVar.IOut.Rel = count\n";

// The calls each cycle makes after its inputs: the step, then outputs and locals read.
std::string cycleTrace(const std::string &inst, double t, double u, int b)
{
    // The text must fit the buffer, as snprintf cuts off what is too long and the comparison would
    // then fail. The instance name appears eight times, once for each call.
    char buf[512];
    // %g drops trailing zeros, so the numbers must read as the FMU prints them: t = 0.002 and u =
    // -8 give SetReal(1,-8) and DoStep(0.002,0.001,1).
    snprintf(buf, sizeof buf,
             "%s:SetReal(1,%g);%s:SetBoolean(20,%d);%s:DoStep(%g,0.001,1);%s:GetReal(2);%s:GetInteger(11);"
             "%s:GetBoolean(21);%s:GetString(31);%s:GetReal(4);",
             inst.c_str(), u, inst.c_str(), b, inst.c_str(), t, inst.c_str(), inst.c_str(), inst.c_str(),
             inst.c_str(), inst.c_str());
    return buf;
}

// Adds to the common slave fixture what is particular to Counter1: importing it, creating
// instances, reading its trace and keeping its messages.
class FMU1SlaveTest : public FMUSlaveFixture {
  protected:
    void TearDown() override
    {
        // The instances go first, while the hooks are still set, because deleting one can still
        // call its FMU. The hook and the debug flag are global and would otherwise carry over into
        // the next test.
        deleteSlaves();
        FMU_LoggingFilterHook = nullptr;
        _FMUDebug = 0;
        FMUSlaveFixture::TearDown();
    }
    // Counter1 imported as kind with the plug-in info lines info and fetched.
    tFMU *fetch(const std::string &kind, const std::string &info, const std::string &vars = counterVars(),
                const std::string &guid = Counter1Guid, const std::string &version = "1.0")
    {
        // The plug-in info is generated with TestFmuGuid, which is exchanged here so that it names
        // the same GUID as the model description. A wrong GUID such as {0} is thus consistent in
        // both and is noticed only by the binary itself. The text must contain TestFmuGuid, else
        // replace() throws.
        std::string pi = pluginfo(kind, "Generic", info);
        pi.replace(pi.find(TestFmuGuid), std::strlen(TestFmuGuid), guid);
        import(kind, md1(vars, guid, version), pi, COUNTER1_PATH, "Counter1");
        return FMU_Fetch(Gen, kind.c_str());
    }
    // An instance of it; NULL when New refused.
    tFMUSlave *slave(const std::string &kind, const std::string &info, const std::string &vars = counterVars(),
                     const std::string &guid = Counter1Guid)
    {
        // A kind already fetched is used as it is, and info, vars and guid are then ignored. A
        // test that needs other settings has to choose another kind name.
        tFMU *fmu = FMU_Lookup(Gen, kind.c_str());
        if (fmu == nullptr) fmu = fetch(kind, info, vars, guid);
        return newSlave(fmu);
    }
    // The cast is unchecked, so s must be an instance of an FMI 1.0 FMU.
    static tFMU1Slave *of(tFMUSlave *s) { return reinterpret_cast<tFMU1Slave *>(s); }
    static tFMUSlaveVar *cell(tFMUSlave *s, const char *name) { return cellOf(of(s)->c, name); }
    // One cycle of 1 ms with Rec as the record behind the IFVar links. The tests expect 0 for a
    // cycle that worked and -1 for a failed one.
    int calc(tFMUSlave *s) { return FMUSlave_Calc(s, 0.001, &Rec); }
    // Counter1's trace of calls (of the binary of kind), emptied.
    std::string trace(const std::string &kind) const
    {
        // RTLD_NOLOAD yields a handle only if the binary is already loaded, so asking for the
        // trace never loads it and a NULL tells that it is gone. A successful call still counts as
        // a reference, which the dlclose() below gives back.
        void *h = dlopen(binaryOf(kind, "Counter1").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) return "<not loaded>";
        auto get = reinterpret_cast<const char *(*)()>(dlsym(h, "counter1_trace"));
        auto clear = reinterpret_cast<void (*)()>(dlsym(h, "counter1_trace_clear"));
        // Copied into a string before the clearing and the dlclose(), since the text belongs to
        // the library.
        std::string t = get();
        clear();
        dlclose(h);
        return t;
    }
    // Static because the logging hook is a plain function without access to the fixture object.
    // The list therefore outlives a test, and each test that uses it clears it first.
    static inline std::vector<std::string> Messages; // what the FMUs logged: "<instance>|<category>|<text>"
    static int keepMessage(const char *inst, const char *categ, const char *text)
    {
        Messages.push_back(std::string(inst) + "|" + categ + "|" + text);
        return 0;
    }
};

TEST_F(FMU1SlaveTest, CallsAndValuesOfEveryTypeFromTheInstantiationOn)
{
    Messages.clear();
    FMU_LoggingFilterHook = keepMessage;
    // Keys in Inf take precedence over the start values of the description: inc is set to 2
    // instead of 1 and label to abc instead of n, while limit has no key and keeps its 10.
    InfoSetStr(Inf, "Test.inc", "2");
    InfoSetStr(Inf, "Test.label", "abc");
    tFMUSlave *s = slave("C", Links + "FMU.Timeout = 2.5\nFMU.Outputs.ShowInDDict = 1\n");
    ASSERT_NE(s, nullptr) << Reports[0];
    // The whole trace is compared, so an additional call or a changed order fails the test too.
    // The 2.5 among the arguments comes from FMU.Timeout.
    EXPECT_EQ(trace("C"), "C:InstantiateSlave(file://" + (Plugins / "C").string() +
                              ",application/x-fmu-sharedlibrary,2.5,0,0,0,sync);"
                              "C:SetReal(3,10);C:SetInteger(10,2);C:SetString(30,abc);C:SetInteger(50,0);"
                              "C:SetInteger(51,0);C:SetReal(1,0);C:SetBoolean(20,0);C:InitializeSlave(0,0,0);"
                              "C:GetReal(2);C:GetInteger(11);C:GetBoolean(21);C:GetString(31);C:GetReal(4);")
        << "the unpacked FMU as its location; parameters, then inputs, before the initialisation";
    // limit has value reference 3; the message is expected with the variable's name in its place,
    // which needs the instance to be known already during its initialisation.
    EXPECT_EQ(Messages, (std::vector<std::string>{"C|init|limit = 10"}))
        << "a message of the initialisation finds its FMU by the component: the reference named";
    // The text is the label and the count, read once after the initialisation and before any step.
    EXPECT_STREQ(cell(s, "text")->value.s, "abc 0");
    EXPECT_EQ(FMU_MapInstance(of(s)->c.component), s);

    // count += 2, sum += u h, nb = !b, the text of both; b from an int of 1 and 0.
    const double u[] = {4, 4, -8};
    // With inc = 2 the first cycle gives sum = 4 * 0.001 = 0.004, count 2, nb 0 and text "abc 2";
    // the third brings sum back to 0.008 - 0.008 = 0 with count 6, nb 1 and "abc 6".
    const int b[] = {1, 1, 0};
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        Rec.in = u[i];
        Rec.iin = b[i];
        ASSERT_EQ(calc(s), 0);
        sum += u[i] * 0.001;
        // This read also empties the trace, so the next pass sees the calls of its own cycle only.
        EXPECT_EQ(trace("C"), cycleTrace("C", 0.001 * i, u[i], b[i])) << i;
        EXPECT_NEAR(Rec.out, sum, 1e-15) << i;
        EXPECT_EQ(Rec.iout, 2 * (i + 1)) << i;
        const tDDictEntry *nb = DDictGetEntry("FMU.C.Out.nb");
        ASSERT_NE(nb, nullptr);
        // The entry is read through its GetFunc with the address it holds, which gives the Boolean
        // output as a number.
        EXPECT_EQ(nb->GetFunc(nb->Var), 1 - b[i]) << i;
        EXPECT_EQ(cell(s, "text")->value.s, "abc " + std::to_string(2 * (i + 1))) << i;
    }
    EXPECT_NEAR(Rec.out, 0, 1e-15) << "4 + 4 - 8 over 1 ms each";
    EXPECT_DOUBLE_EQ(of(s)->c.time, 0.003);
    const tDDictEntry *t = DDictGetEntry("FMU.C.Local.t");
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->GetFunc(t->Var), 0.003) << "the FMU's own time, read back as a local";
    EXPECT_EQ(DDictGetEntry("FMU.C.Par.limit"), nullptr) << "FMI 1.0 knows no tunable parameters";

    drop(s);
    // Dropping the only instance unloads the binary, so there is no trace left to read.
    EXPECT_EQ(trace("C"), "<not loaded>");
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// As in FMI 2.0: a key that would set an output (its start is the FMU's) refuses the instance.
TEST_F(FMU1SlaveTest, AKeyThatWouldSetAnOutputRefusesTheInstance)
{
    // count is an output in counterVars(), so this key has nothing it could set. The expected
    // report ends before the file name, which is not part of the check.
    InfoSetStr(Inf, "Test.count", "3");
    EXPECT_EQ(slave("O", Links), nullptr);
    EXPECT_EQ(countReports("1: FMU 'O', variable 'count' (causality output, variability discrete): "
                           "Test.count = '3' sets nothing: an output's start is the FMU's (file '"),
              1)
        << (Reports.empty() ? "" : Reports[0]);
}

TEST_F(FMU1SlaveTest, AStepAnsweredOtherThanOKFailsTheInstanceForGood)
{
    // After fmiFatal the FMU is called no more, not even to be terminated and freed (the test
    // FMU gives such instances back when it is unloaded).
    const struct {
        // cancel tells whether CancelStep must show in the trace of the failed cycle, terminated
        // whether dropping the instance afterwards still calls TerminateSlave and
        // FreeSlaveInstance.
        int status;
        bool cancel, terminated;
    } cases[] = {{1 /* fmiWarning */, false, true}, {2 /* fmiDiscard */, false, true},
                 {3 /* fmiError */, false, true}, {4 /* fmiFatal */, false, false},
                 {5 /* fmiPending */, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        Reports.clear();
        // Each status gets its own kind, W1 to W5, and so its own import, binary and trace.
        const std::string kind = "W" + std::to_string(c.status);
        // failAtStep = 2 lets the first step succeed, so that there is an output of 0.001 which
        // the failing second step must leave untouched.
        InfoSetStr(Inf, "Test.failAtStep", "2");
        InfoSetStr(Inf, "Test.stepStatus", std::to_string(c.status).c_str());
        tFMUSlave *s = slave(kind, Links);
        ASSERT_NE(s, nullptr);
        Rec.in = 1;
        ASSERT_EQ(calc(s), 0);
        // Discards the calls up to the first step, leaving those of the failing cycle for the
        // checks below.
        trace(kind);
        const double out = Rec.out;
        EXPECT_EQ(calc(s), -1);
        EXPECT_EQ(Reports, (std::vector<std::string>{"2: FMU '" + kind + "': Calculation step failed at T=0.001s, FMU's "
                                                     "fmiDoStep() returned " + std::to_string(c.status) +
                                                     " (expected 0/fmiOK)"}));
        const std::string t = trace(kind);
        EXPECT_NE(t.find(kind + ":DoStep(0.001,0.001,1);"), std::string::npos) << t;
        EXPECT_EQ(t.find("CancelStep") != std::string::npos, c.cancel) << t;
        EXPECT_EQ(t.find("Get"), std::string::npos) << "nothing read after the failed step: " << t;
        // The time is not advanced by a failed step: it stays at 0.001, where the step began,
        // rather than moving to 0.002.
        EXPECT_DOUBLE_EQ(of(s)->c.time, 0.001) << "the communication point of the failed step";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(calc(s), -1);
        EXPECT_EQ(trace(kind), "") << "no call of the FMU after the failure";
        EXPECT_EQ(Rec.out, out) << "nothing forwarded either";
        EXPECT_EQ(Reports.size(), 1u);
        // The extra handle keeps the binary loaded over drop(), otherwise the trace of the last
        // calls would be gone with it. It does not enter libRefCount, which counts the references
        // of the FMU's own users and must be 0 in the end.
        void *hold = dlopen(binaryOf(kind, "Counter1").c_str(), RTLD_NOW);
        drop(s);
        EXPECT_EQ(trace(kind), c.terminated ? kind + ":TerminateSlave;" + kind + ":FreeSlaveInstance;" : "");
        dlclose(hold);
        EXPECT_EQ(FMU_Lookup(Gen, kind.c_str())->libRefCount, 0);
    }
}

TEST_F(FMU1SlaveTest, AnInputTakenWithAWarningFailsTheInstanceAsWell)
{
    // Counter1 takes an input beyond +-limit (10) clipped and answers fmiWarning.
    tFMUSlave *s = slave("X", Links);
    ASSERT_NE(s, nullptr);
    Rec.in = 10;
    ASSERT_EQ(calc(s), 0) << "at the limit";
    trace("X");
    Rec.in = -20;
    // The refusal of u does not stop the input phase: b is still set, as the trace below shows,
    // and only then does the cycle end without a step.
    EXPECT_EQ(calc(s), -1);
    EXPECT_EQ(Reports, (std::vector<std::string>{"2: FMU 'X': fmiSetReal(u) returned 1 (expected 0/fmiOK)"}));
    EXPECT_EQ(trace("X"), "X:SetReal(1,-20);X:SetBoolean(20,0);") << "no step after the refused input";
    Rec.in = 1;
    EXPECT_EQ(calc(s), -1);
    EXPECT_EQ(trace("X"), "");
    // 10 * 0.001 from the first cycle; neither the clipped input nor the later 1 was integrated.
    EXPECT_NEAR(Rec.out, 0.01, 1e-15) << "the sum of the one step";
}

TEST_F(FMU1SlaveTest, ARefusedNewInitialisesTerminatesAndFreesTheFMU)
{
    Messages.clear();
    FMU_LoggingFilterHook = keepMessage;
    // Each case makes New fail at another point. Neg has a parameter refused, yet the remaining
    // values are set and the initialisation runs before the cleanup. Unl lacks a link for b, so no
    // value is set and limit is still 0 in its message. Init fails in the initialisation itself
    // through inc = -1. Guid gets no instance at all, so no call follows.
    const struct {
        const char *kind;
        const char *info;
        const char *limit;
        const char *inc;
        std::string guid;
        std::vector<std::string> reports;
        std::string trace; // after the instantiation
        std::vector<std::string> messages;
    } cases[] = {
        {"Neg", "", "-1", "1", Counter1Guid, {"1: FMU 'Neg': fmiSetReal(limit) returned 3 (expected 0/fmiOK)"},
         "Neg:SetReal(3,-1);Neg:SetInteger(10,1);Neg:SetString(30,n);Neg:SetInteger(50,0);Neg:SetInteger(51,0);"
         "Neg:SetReal(1,0);Neg:SetBoolean(20,0);Neg:InitializeSlave(0,0,0);Neg:GetReal(2);Neg:GetInteger(11);"
         "Neg:GetBoolean(21);Neg:GetString(31);Neg:GetReal(4);Neg:TerminateSlave;Neg:FreeSlaveInstance;",
         {"Neg|error|limit = -1 refused", "Neg|init|limit = 0"}},
        {"Unl", "FMUIn.u.Link = IFVar\nFMUIn.u.Rel = In\n", "1", "1", Counter1Guid,
         {"1: FMU 'Unl', input 'b' not connected"},
         "Unl:InitializeSlave(0,0,0);Unl:TerminateSlave;Unl:FreeSlaveInstance;",
         {"Unl|init|limit = 0"}},
        {"Init", "", "1", "-1", Counter1Guid, {"1: FMU 'Init': fmiInitializeSlave(Init) failed"},
         "Init:SetReal(3,1);Init:SetInteger(10,-1);Init:SetString(30,n);Init:SetInteger(50,0);Init:SetInteger(51,0);"
         "Init:SetReal(1,0);Init:SetBoolean(20,0);Init:InitializeSlave(0,0,0);Init:TerminateSlave;"
         "Init:FreeSlaveInstance;",
         {"Init|init|limit = 1"}},
        {"Guid", "", "1", "1", "{0}", {"1: FMU 'Guid': fmiInstantiateSlave(Guid) failed"}, "",
         {"Guid|error|wrong GUID {0}"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        Reports.clear();
        Messages.clear();
        InfoSetStr(Inf, "Test.limit", c.limit);
        InfoSetStr(Inf, "Test.inc", c.inc);
        // An empty info stands for the complete Links; only Unl brings its own, incomplete one.
        const std::string info = *c.info != '\0' ? std::string(c.info) : Links;
        tFMU *fmu = fetch(c.kind, info, counterVars(), c.guid);
        ASSERT_NE(fmu, nullptr);
        void *hold = dlopen(binaryOf(c.kind, "Counter1").c_str(), RTLD_NOW); // its trace outlives the unload
        EXPECT_EQ(FMUSlave_New(fmu, nullptr, "Test", Inf, 0.001), nullptr);
        std::string t = trace(c.kind);
        // The instantiation carries the path of the unpacked FMU, which differs per run. Only its
        // beginning is checked, then everything up to the first semicolon is cut off. For Guid
        // nothing remains.
        ASSERT_EQ(t.rfind(std::string(c.kind) + ":InstantiateSlave(", 0), 0u) << t;
        t.erase(0, t.find(';') + 1);
        EXPECT_EQ(t, c.trace);
        EXPECT_EQ(Reports, c.reports);
        EXPECT_EQ(Messages, c.messages);
        EXPECT_EQ(fmu->libRefCount, 0) << "the binary given back";
        dlclose(hold);
    }

    // fmiWarning is the one status besides fmiOK that the initialisation may answer.
    Reports.clear();
    InfoSetStr(Inf, "Test.limit", "1");
    // inc = -1 made the initialisation fail above, whereas 0 must still give a working instance
    // and no report.
    InfoSetStr(Inf, "Test.inc", "0");
    tFMUSlave *s = slave("Zero", Links);
    ASSERT_NE(s, nullptr) << Reports[0];
    EXPECT_EQ(calc(s), 0);
    EXPECT_EQ(Rec.iout, 0) << "counting by 0";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU1SlaveTest, AfterTheTestRunEndOnlyTheLastOutputsAreWritten)
{
    // The key is given to T only; K shows that the end of the test run leaves other instances
    // alone.
    tFMUSlave *t = slave("T", Links + "FMU.TerminateAfterTestrun = 1\n");
    tFMUSlave *keep = slave("K", Links);
    ASSERT_TRUE(t != nullptr && keep != nullptr);
    Rec.in = 2;
    ASSERT_EQ(calc(t), 0);
    ASSERT_EQ(calc(t), 0);
    const double sum = Rec.out;
    EXPECT_NEAR(sum, 0.004, 1e-15);
    trace("T");
    // Taken before the end of the test run, because that gives the binary of T back and its trace
    // would disappear.
    void *hold = dlopen(binaryOf("T", "Counter1").c_str(), RTLD_NOW);
    FMU_TestRun_End();
    EXPECT_EQ(trace("T"), "T:TerminateSlave;T:FreeSlaveInstance;");
    EXPECT_EQ(FMU_Lookup(Gen, "T")->libRefCount, 0);
    for (int i = 0; i < 3; ++i) {
        Rec.in = 100;
        // The record is spoiled before each cycle, so the old values can return only if the cycle
        // writes them again: sum 2 * 2 * 0.001 = 0.004 and count 2. The input of 100 must have no
        // effect.
        Rec.out = Rec.iout = -1;
        EXPECT_EQ(calc(t), 0);
        EXPECT_EQ(Rec.out, sum) << "the last sum";
        EXPECT_EQ(Rec.iout, 2) << "the last count";
    }
    EXPECT_EQ(trace("T"), "");
    drop(t);
    EXPECT_EQ(trace("T"), "") << "freed without a second termination";
    dlclose(hold);
    Rec.in = 1;
    EXPECT_EQ(calc(keep), 0) << "an instance without the key runs on";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU1SlaveTest, AnFMUWithoutVariablesIsOnlySteppedEachCycle)
{
    // Of version 1.0.1, an instance of the FMI 1.0 kind as well.
    tFMU *fmu = fetch("E", "FMU.DeltaT = 0.002\n", "", Counter1Guid, "1.0.1");
    ASSERT_NE(fmu, nullptr);
    EXPECT_EQ(fmu->fmiVersion, FMI_1_0_1);
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, "Test", Inf, 0.001);
    ASSERT_NE(s, nullptr) << Reports[0];
    Slaves.push_back(s);
    std::string t = trace("E");
    EXPECT_EQ(t.substr(t.find(';') + 1), "E:InitializeSlave(0,0,0);");
    std::string all;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(calc(s), 0);
        all += trace("E");
    }
    // The cycle is 1 ms and FMU.DeltaT 2 ms, so of the five cycles the first, third and fifth make
    // a step, at 0, 0.002 and 0.004.
    EXPECT_EQ(all, "E:DoStep(0,0.002,1);E:DoStep(0.002,0.002,1);E:DoStep(0.004,0.002,1);")
        << "a step of 2 ms every second cycle";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU1SlaveTest, ALinkFailureEndsTheWorkForTheRestOfTheRun)
{
    // u is linked to a quantity that does not exist yet, which New accepts; the missing source is
    // noticed in the first cycle.
    const std::string info = "FMUIn.u.Link = DDict\nFMUIn.u.Rel = Test.late\nFMUIn.b.Link = Value\nFMUIn.b.Rel = 1\n";
    tFMUSlave *s = slave("D", info);
    ASSERT_NE(s, nullptr) << Reports[0];
    trace("D");
    EXPECT_EQ(calc(s), -1);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'D', FMUIn.u: No such source quantity 'Test.late'"}));
    double late = 1;
    // The source exists from here on, so the next -1 can come only from the earlier failure being
    // remembered.
    DDefDouble(nullptr, "Test.late", "", &late, DDictPlace_None);
    EXPECT_EQ(calc(s), -1) << "unlike an FMI 2.0 instance, whose next cycle runs";
    EXPECT_EQ(trace("D"), "") << "the failed cycle made no step, the later ones no call";
    EXPECT_EQ(Reports.size(), 1u);
}

TEST_F(FMU1SlaveTest, TheDebugLinesTraceTheLifeCycleCallsOnly)
{
    // Static so that the lambda can use it without a capture, as only a lambda without captures
    // converts to a plain function pointer. It keeps its content between runs of the test, hence
    // the clear().
    static std::vector<std::string> lines;
    lines.clear();
    LogOutputHook = [](int, const char *text, int kind) {
        std::string t = text;
        // Removes the indentation so that the expected lines need no tabs. Of the info lines only
        // those with an arrow are kept, the form in which calls are traced.
        t.erase(0, t.find_first_not_of('\t'));
        if (kind == LogKind_Info && t.find("->") != std::string::npos) lines.push_back(t);
        return 1;
    };
    _FMUDebug = 1;
    tFMUSlave *s = slave("G", Links);
    ASSERT_NE(s, nullptr);
    Rec.in = 1;
    calc(s);
    char made[64];
    // Formatted before drop(), as the component can be read only while the instance exists.
    snprintf(made, sizeof made, "FMU: G->fmiInstantiateSlave() = %p\n", of(s)->c.component);
    drop(s);
    _FMUDebug = 0;
    catchReports();
    EXPECT_EQ(lines, (std::vector<std::string>{"FMU: G->fmiInstantiateSlave()\n", made, "FMU: G->fmuInitializeSlave()\n",
                                               "FMU: G->fmiTerminateSlave()\n", "FMU: G->fmiFreeSlaveInstance()\n"}))
        << "no line for the cycle's calls";
}

TEST_F(FMU1SlaveTest, ACycleOfNumericLinksAllocatesNothing)
{
    // No String variable is declared, so the cycle handles numbers only. inc is left out as well
    // and keeps the FMU's own value, with which count rises by 1 per step.
    const std::string vars = sv("u", 1, "input", "", "<Real start=\"0\"/>") + sv("sum", 2, "output", "", "<Real/>") +
                             sv("limit", 3, "internal", "parameter", "<Real start=\"10\"/>") +
                             sv("count", 11, "output", "discrete", "<Integer/>") +
                             sv("b", 20, "input", "discrete", "<Boolean start=\"false\"/>") +
                             sv("nb", 21, "output", "discrete", "<Boolean/>");
    tFMUSlave *s = slave("N", Links + "FMU.Outputs.ShowInDDict = 1\n", vars);
    ASSERT_NE(s, nullptr) << Reports[0];
    // One cycle runs before the counting, so that work done only the first time is not counted. It
    // has u = 0 and adds nothing to the sum, but it does raise the count.
    calc(s);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; ++i) {
        Rec.in = 1;
        // Alternates between 0 and 1 so that b and nb change in every counted cycle.
        Rec.iin = i % 2;
        calc(s);
    }
    // Switched off before the checks, since the test macros may allocate themselves.
    TestCountAllocs = false;
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted in this build";
    EXPECT_EQ(TestAllocs.load(), 0);
    // 100 * 1 * 0.001 = 0.1 for the sum, while the count includes the uncounted first cycle: 1 +
    // 100 = 101.
    EXPECT_NEAR(Rec.out, 0.1, 1e-12) << "100 steps of 1 ms with u = 1 (the first with u = 0)";
    EXPECT_EQ(Rec.iout, 101);
}

} // namespace
