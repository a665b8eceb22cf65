// The FMI 2.0 instance on the test FMU: its binary loaded and shared, sampling of its steps in
// the cycle, its links by hand (scaling, types, strings, expressions, quantities), the quantities
// it declares, its parameter values from the model's file, its state machine after failed
// steps, the test-run end, and the log callback with the instance as its component environment.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <cstdio>

namespace {

// The model class under which these tests look up their FMUs and their proxy.
const int Gen = ModelClass_Generic;
// x fed from the record's In, the record's Out from y.
const std::string XLinks = "FMUIn.x.Link = IFVar\nFMUIn.x.Rel = In\nIFVar.Out.Link = FMUVar\nIFVar.Out.Rel = y\n";

// Adds what concerns the FMI 2.0 instance to the general FMU fixture. The tests work in a fixed
// rhythm: make an instance, take the trace once to get rid of its start-up calls, run cycles with
// calc(), then compare the trace, the record Rec and the messages in Reports.
class FMU2SlaveTest : public FMUSlaveFixture {
  protected:
    // An instance of the test FMU imported as kind with the plug-in info lines info.
    tFMUSlave *slave(const std::string &kind, const std::string &info, const std::string &vars = testFmuVars(),
                     double dt = 0.001, const char *lib = TESTFMU_PATH, const std::string &id = "TestFmu")
    {
        // A kind that is known already is taken as it was imported, so info, vars, lib and id
        // count just for the first call with that kind. A second call gives a second instance of
        // the same FMU, even if its info differs, and also works after the first instance was
        // refused.
        tFMU *fmu = FMU_Lookup(Gen, kind.c_str());
        if (fmu == nullptr) fmu = fetchTestFmu(kind, info, vars, lib, id);
        return newSlave(fmu, dt);
    }
    // The instance handle is viewed as the FMI 2.0 structure without a check, so s has to be an
    // instance of an FMI 2.0 FMU.
    static tFMU2Slave *of(tFMUSlave *s) { return reinterpret_cast<tFMU2Slave *>(s); }
    static tFMUSlaveVar *cell(tFMUSlave *s, const char *name) { return cellOf(*of(s), name); }
    // One cycle on the shared record Rec: the result is 0, or -1 when a step failed or a link
    // could not be served. The step size dt has to match the one the instance was made with.
    int calc(tFMUSlave *s, double dt = 0.001) { return FMUSlave_Calc(s, dt, &Rec); }
    // The DoStep calls of a trace, "t,h" each.
    static std::vector<std::string> steps(const std::string &trace)
    {
        // The 7 is the length of "DoStep(": the text from there up to the closing bracket is one
        // entry, so "U:DoStep(0,0.005);" gives "0,0.005". A trace without steps gives an empty
        // vector, which the tests use as "no step in this cycle".
        std::vector<std::string> v;
        for (size_t at = 0; (at = trace.find("DoStep(", at)) != std::string::npos; at += 7)
            v.push_back(trace.substr(at + 7, trace.find(')', at) - at - 7));
        return v;
    }
    // Bound by address to the dictionary quantity in the tests that define it. As a member of the
    // fixture it lives longer than the instances a test runs on it.
    double Quantity = 0; // "Test.q"
};

TEST_F(FMU2SlaveTest, AnUndersampledFMUStepsAndTakesItsInputsInItsCyclesOnly)
{
    // A model step of 5 ms in a cycle of 1 ms: one step in every fifth cycle.
    tFMUSlave *s = slave("U", XLinks + "FMU.DeltaT = 0.005\n");
    ASSERT_NE(s, nullptr) << Reports[0];
    const fs::path bin = binaryOf("U");
    // Start values and parameters are sent between entering and leaving the initialization mode,
    // before any step. The comparison is exact, so it also fixes the order of these calls and the
    // resource location given to the FMU.
    EXPECT_EQ(takeTrace(bin), "U:Instantiate(plain,file://" + (Plugins / "U").string() +
                                  "/resources,0);U:SetupExperiment(0,0,0,0,0);U:EnterInitializationMode;"
                                  "U:SetReal(4,0);U:SetInteger(50,0);U:SetInteger(51,3);U:SetInteger(52,0);"
                                  "U:SetReal(3,1);U:SetReal(1,0);U:ExitInitializationMode;");
    std::vector<int> stepped;
    // Eleven cycles, 0 to 10, so that the third step falls into the last one. The input equals the
    // cycle number, which shows in the output which cycle's input a step has used.
    for (int cycle = 0; cycle < 11; ++cycle) {
        Rec.in = cycle;
        ASSERT_EQ(calc(s), 0);
        const std::string t = takeTrace(bin);
        if (!steps(t).empty()) {
            stepped.push_back(cycle);
            EXPECT_NE(t.find("U:SetReal(1," + std::to_string(cycle) + ")"), std::string::npos) << t;
            EXPECT_EQ(Rec.out, cycle) << "y of the input sent in this cycle";
        } else {
            EXPECT_EQ(t.find("SetReal"), std::string::npos) << "no input sent in cycle " << cycle;
            // Relies on cycle 0 having made a step, as back() needs an entry. In cycle 7, for
            // example, the record still gets 5, the output of the step made in cycle 5.
            EXPECT_EQ(Rec.out, stepped.back()) << "the outputs forwarded in every cycle";
        }
    }
    EXPECT_EQ(stepped, (std::vector<int>{0, 5, 10}));
    // Three steps of 5 ms. The FMU's time is the end of its last step and so runs ahead of the
    // cycles, which have reached 10 ms.
    EXPECT_DOUBLE_EQ(of(s)->time, 0.015);
    // The message operand is evaluated when the expectation fails and not otherwise, so Reports[0]
    // is not touched while Reports is empty.
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// The FMU steps only while the simulation time moves: in state Simulate. The start cycles, the
// end phases, a paused run and the program idling between runs (a plug-in kept across runs)
// call it with the cycle's step while the time stands: no step is made, the FMU's time stays
// where the run's is.
TEST_F(FMU2SlaveTest, TheFMUStepsOnlyWhileTheSimulationTimeMoves)
{
    tFMUSlave *s = slave("M", XLinks);
    ASSERT_NE(s, nullptr) << Reports[0];
    takeTrace(binaryOf("M"));
    // The rows run in this order on one instance. The second Simulate row has to begin at 0.001: a
    // step made during the pause would have moved it to 0.002, and one made in the start states
    // would have moved the first row away from 0.
    const struct {
        int state;
        std::vector<std::string> steps;
    } rows[] = {{SCState_StartSim, {}},
                {SCState_StartLastCycle, {}},
                {SCState_Simulate, {"0,0.001"}},
                {SCState_Pause, {}},
                {SCState_Simulate, {"0.001,0.001"}},
                {SCState_End, {}},
                {SCState_EndLastCycle, {}},
                {SCState_Idle, {}}};
    for (const auto &r : rows) {
        SimCore.State = r.state;
        ASSERT_EQ(calc(s), 0) << r.state;
        EXPECT_EQ(steps(takeTrace(binaryOf("M"))), r.steps) << "state " << r.state;
    }
    // SimCore is global, so the state is put back for whatever runs afterwards.
    SimCore.State = SCState_Simulate;
}

TEST_F(FMU2SlaveTest, StepSizesOffsetsAndAFailedStepOfTheSampling)
{
    // Offset 7 of an FMU every 5 ms becomes 2.
    tFMUSlave *off = slave("O", XLinks + "FMU.DeltaT = 0.005\nFMU.CycleOffset = 7\n");
    ASSERT_NE(off, nullptr);
    // 7 modulo the 5 cycles of a model step is 2. The faulty offset is reported and corrected, and
    // the instance is still made.
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: O: cycle offset has to be in range 0 - 4 (for model step "
                                                 "size 0.0050). A value of 2 will be used."}));
    takeTrace(binaryOf("O"));
    std::vector<int> stepped;
    // Eight cycles hold two steps, in cycle 2 and five cycles later in cycle 7.
    for (int cycle = 0; cycle < 8; ++cycle) {
        calc(off);
        if (!steps(takeTrace(binaryOf("O"))).empty()) stepped.push_back(cycle);
    }
    EXPECT_EQ(stepped, (std::vector<int>{2, 7}));

    // 2.6 ms becomes 3 ms.
    Reports.clear();
    tFMUSlave *adapt = slave("A", XLinks + "FMU.DeltaT = 0.0026\n");
    ASSERT_NE(adapt, nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: A: The sample times of model and application have to be "
                                                 "integer multiples!\nThe model step size has been adapted to 0.003"}));
    takeTrace(binaryOf("A"));
    // With the step adapted to three cycles, steps fall into cycles 0 and 3, so the fourth cycle
    // is needed to see the second one.
    for (int cycle = 0; cycle < 4; ++cycle) calc(adapt);
    EXPECT_EQ(steps(takeTrace(binaryOf("A"))), (std::vector<std::string>{"0,0.003", "0.003,0.003"}));

    // 0.2 ms: five steps per cycle from the communication point on; the 8th (the third of the
    // second cycle) fails, and the communication point goes back to where that cycle began.
    Reports.clear();
    // Set before the instance is made, since the FMU's parameters are taken from Inf at that time
    // under the prefix "Test.".
    InfoSetStr(Inf, "Test.failAtStep", "8");
    tFMUSlave *o = slave("F", XLinks + "FMU.DeltaT = 0.0002\n");
    ASSERT_NE(o, nullptr);
    takeTrace(binaryOf("F"));
    ASSERT_EQ(calc(o), 0);
    EXPECT_EQ(steps(takeTrace(binaryOf("F"))),
              (std::vector<std::string>{"0,0.0002", "0.0002,0.0002", "0.0004,0.0002", "0.0006,0.0002", "0.0008,0.0002"}));
    // Steps 6 and 7 succeed and step 8 fails, which ends the cycle at once: the two remaining
    // steps of the five are not tried.
    EXPECT_EQ(calc(o), -1);
    EXPECT_EQ(steps(takeTrace(binaryOf("F"))), (std::vector<std::string>{"0.001,0.0002", "0.0012,0.0002", "0.0014,0.0002"}));
    // Back at the start of the failed cycle, although steps 6 and 7 had brought the FMU to 0.0014.
    EXPECT_DOUBLE_EQ(of(o)->time, 0.001);
    EXPECT_EQ(Reports, (std::vector<std::string>{"2: FMU 'F': Calculation step failed at T=0.001s,"}));
    EXPECT_EQ(of(o)->fmiState, FMI2_Error);
    EXPECT_EQ(calc(o), -1);
    EXPECT_EQ(takeTrace(binaryOf("F")), "") << "an FMU in Error gets no further call";
}

TEST_F(FMU2SlaveTest, APendingStepIsCanceledAndAnErroneousOneEndsTheInstancesCalls)
{
    // The first cycle passes and the second fails, so the failure meets an instance that has
    // already run. The key stays in Inf and holds for the second instance "E" below as well.
    InfoSetStr(Inf, "Test.failAtStep", "2");
    InfoSetStr(Inf, "Test.failStatus", "5"); // fmi2Pending
    tFMUSlave *p = slave("P", XLinks);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(calc(p), 0);
    EXPECT_EQ(calc(p), -1);
    // A pending step is not waited for: it is canceled, the cycle counts as failed, and the
    // instance has a state of its own for this, different from the one after an error.
    EXPECT_EQ(of(p)->fmiState, FMI2_StepCanceled);
    const std::string t = takeTrace(binaryOf("P"));
    EXPECT_NE(t.find("P:DoStep(0.001,0.001);P:CancelStep;"), std::string::npos) << t;

    InfoSetStr(Inf, "Test.failStatus", "3"); // fmi2Error
    tFMUSlave *e = slave("E", XLinks);
    calc(e);
    EXPECT_EQ(calc(e), -1);
    takeTrace(binaryOf("E"));
    tFMU *fmu = FMU_Lookup(Gen, "E");
    // Without a second user, dropping e would unload the binary, and its trace could no longer be
    // read.
    tFMUSlave *second = FMUSlave_New(fmu, nullptr, "Test", Inf, 0.001); // keeps the library loaded
    ASSERT_NE(second, nullptr);
    // Removes the start-up calls of the second instance, so that what follows is due to dropping e
    // alone.
    takeTrace(binaryOf("E"));
    drop(e);
    EXPECT_EQ(takeTrace(binaryOf("E")), "E:FreeInstance;") << "no fmi2Terminate in Error";
    // Made by FMUSlave_New directly and not by slave(), so the test deletes it itself.
    FMUSlave_Delete(second);
}

TEST_F(FMU2SlaveTest, LinksScaleFloatingSourcesConvertTypesAndFormatNumbersForStrings)
{
    // A variable set of its own with an input and an output each for Real, Integer and String.
    // There is no gain or bias in it, so y = x here.
    const std::string vars = sv("x", 1, "input", "", "<Real start=\"0\"/>") + sv("y", 2, "output", "", "<Real/>") +
                             sv("n", 10, "input", "discrete", "<Integer start=\"0\"/>") +
                             sv("m", 11, "output", "discrete", "<Integer/>") +
                             sv("s", 30, "input", "discrete", "<String start=\"\"/>") +
                             sv("so", 31, "output", "discrete", "<String/>");
    // Factors are also given where they must have no effect, on the constant for x and on the
    // integer source for n. A link that scaled there would show at once: n would be 2 * 10 + 1 =
    // 21 and m = 42 in place of 4.
    const std::string info = "FMUIn.x.Link = Value\nFMUIn.x.Rel = 2\nFMUIn.x.Factor = 100\n"
                             "FMUIn.n.Link = IF\nFMUIn.n.Rel = IIn\nFMUIn.n.Factor = 10\nFMUIn.n.Offset = 1\n"
                             "FMUIn.s.Link = IFVar\nFMUIn.s.Rel = In\n"
                             "IFVar.Out.Link = FMU\nIFVar.Out.Rel = y\nIFVar.Out.Factor = 10\nIFVar.Out.Offset = 1\n"
                             "IFVar.IOut.Link = FMUVar\nIFVar.IOut.Rel = y\nIFVar.IOut.Factor = 10\n"
                             "IFVar.IOut.Offset = 1\n";
    tFMUSlave *s = slave("L", info, vars);
    ASSERT_NE(s, nullptr) << Reports[0];
    Rec.iin = 2;
    Rec.in = 1.5;
    ASSERT_EQ(calc(s), 0);
    EXPECT_EQ(cell(s, "x")->value.d, 2) << "a constant is not scaled";
    // y = x = 2, and 2 * 10 + 1 = 21. An output of the FMU is a floating source, so factor and
    // offset do apply here.
    EXPECT_EQ(Rec.out, 21) << "Real output 2, factor 10, offset 1";
    EXPECT_EQ(Rec.iout, 21) << "the same into an int";
    EXPECT_EQ(cell(s, "m")->value.i, 4) << "an int source is not scaled: n = 2";
    // The record's In is a floating number and is formatted with six decimals. The FMU hands its
    // String input on to its String output, which is read here.
    EXPECT_STREQ(cell(s, "so")->value.s, "1.500000") << "a number into a String input";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU2SlaveTest, EveryFaultyLinkIsReportedAndTheInstanceRefused)
{
    const std::string vars = testFmuVars() + sv("n", 10, "input", "discrete", "<Integer start=\"0\"/>") +
                             sv("b", 20, "input", "discrete", "<Boolean start=\"false\"/>") +
                             sv("s", 30, "input", "discrete", "<String start=\"a\"/>");
    // One fault for each link: a link type in the wrong case, an empty link, a missing Rel entry,
    // a name the interface lacks, a name the FMU lacks and an expression that breaks off after its
    // operator.
    const std::string info = "FMUIn.x.Link = ifvar\nFMUIn.x.Rel = In\n"
                             "FMUIn.n.Link =\n"
                             "FMUIn.b.Link = IFVar\n"
                             "FMUIn.s.Link = IFVar\nFMUIn.s.Rel = Nowhere\n"
                             "IFVar.Out.Link = FMUVar\nIFVar.Out.Rel = nothing\n"
                             "IFVar.IOut.Link = RTExpr\nIFVar.IOut.Rel = 2 *\n";
    EXPECT_EQ(slave("Bad", info, vars), nullptr);
    // Each message is expected exactly once from a single attempt: a faulty link does not stop the
    // others from being examined, so the user sees the faults together.
    EXPECT_EQ(countReports("FMU 'Bad', FMUIn.x: Invalid linktype"), 1);
    EXPECT_EQ(countReports("FMU 'Bad', input 'n' not connected"), 1);
    EXPECT_EQ(countReports("FMU 'Bad': Missing .pluginfo entry 'FMUIn.b.Rel'"), 1);
    EXPECT_EQ(countReports("FMU 'Bad', FMUIn.s: Invalid IFVar 'Nowhere'"), 1);
    EXPECT_EQ(countReports("FMU 'Bad', IFVar.Out: Invalid FMUVar 'nothing'"), 1);
    EXPECT_EQ(countReports("FMU 'Bad', IFVar.IOut.Rel"), 1) << "the expression's compile error";
    // The FMU itself stays known after the refusal. Its use count has to be back at 0, or the
    // library would stay loaded without a user.
    EXPECT_EQ(FMU_Lookup(Gen, "Bad")->libRefCount, 0) << "the binary given back";
}

TEST_F(FMU2SlaveTest, ExpressionsQuantitiesAndDirectAccessAsLinks)
{
    DDefDouble(nullptr, "Test.q", "", &Quantity, DDictPlace_None);
    // Quantities are looked up while the cycle runs and not when the instance is made. That is why
    // the two links to missing quantities do not refuse the instance.
    const std::string info = "FMUIn.x.Link = RTExpr\nFMUIn.x.Rel = 2 * IF::In + In\n"
                             "IFVar.Out.Link = RTExpr\nIFVar.Out.Rel = FMU::y * 3\n"
                             "IFVar.IOut.Link = DDict\nIFVar.IOut.Rel = Test.never\n"
                             "DDict.Test.q.Link = FMUVar\nDDict.Test.q.Rel = y\n"
                             "DDict.Test.missing.Link = FMUVar\nDDict.Test.missing.Rel = y\n";
    tFMUSlave *s = slave("X", info);
    ASSERT_NE(s, nullptr) << Reports[0];
    Rec.in = 1;
    Rec.iout = 7;
    // The missing source ends the first cycle, so the missing destination is not reached until the
    // next one. Each of the two costs one failed cycle and one message, and the third cycle runs
    // through.
    EXPECT_EQ(calc(s), -1) << "the missing quantities, once each";
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'X', IFVar.IOut: No such source quantity 'Test.never'"}));
    Reports.clear();
    Rec.in = 2;
    EXPECT_EQ(calc(s), -1);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'X', DDict.Test.missing: No such destination quantity"}));
    Reports.clear();
    // With In = 2: x = 2 * 2 + 2 = 6, y = 6 with a gain of 1, and the record's Out = 6 * 3 = 18.
    EXPECT_EQ(calc(s), 0) << "the broken links are skipped from then on";
    EXPECT_EQ(cell(s, "y")->value.d, 6) << "x = 2 In + In";
    EXPECT_EQ(Rec.out, 18) << "y * 3";
    EXPECT_EQ(Quantity, 6) << "written into the quantity";
    // The 7 set before the first cycle: a broken link leaves its destination alone and does not
    // write a zero.
    EXPECT_EQ(Rec.iout, 7) << "kept its value";

    // A tunable parameter written by direct access is sent with the next step, and only when
    // it changed.
    tDDictEntry *gain = DDictGetEntry("FMU.X.Par.gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->DVAPlace, DDictPlace_IO_In);
    // Takes away the calls of the cycles above, so that the parameter's SetReal has to come from
    // the cycle after the poke.
    takeTrace(binaryOf("X"));
    DVA_Poke(gain, 5);
    calc(s);
    EXPECT_NE(takeTrace(binaryOf("X")).find("X:SetReal(3,5)"), std::string::npos);
    // x is still 6, so y = 5 * 6 = 30 and Out = 30 * 3 = 90: the new gain already counts in the
    // step of the same cycle.
    EXPECT_EQ(Rec.out, 90) << "y = 5 x = 30";
    DVA_Poke(gain, 5);
    calc(s);
    EXPECT_EQ(takeTrace(binaryOf("X")).find("SetReal(3"), std::string::npos) << "the same value sends nothing";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU2SlaveTest, QuantitiesOfAClassGoOnPastAStringAndEnumerationsKeepTheirSign)
{
    // The String output stands between the others on purpose: it gets no quantity itself, and m, e
    // and nb behind it still have to get theirs.
    const std::string vars = sv("y", 2, "output", "", "<Real unit=\"N\"/>") + sv("so", 31, "output", "discrete", "<String/>") +
                             sv("m", 11, "output", "discrete", "<Integer/>") +
                             sv("e", 40, "output", "discrete", "<Enumeration/>") +
                             sv("nb", 21, "output", "discrete", "<Boolean/>") +
                             sv("t", 5, "local", "", "<Real/>");
    tFMUSlave *s = slave("Q", "FMU.Outputs.ShowInDDict = 1\n", vars);
    ASSERT_NE(s, nullptr) << Reports[0];
    ASSERT_EQ(calc(s), 0);
    for (const char *name : {"FMU.Q.Out.y", "FMU.Q.Out.m", "FMU.Q.Out.e", "FMU.Q.Out.nb", "FMU.Q.Local.t"})
        EXPECT_NE(DDictGetEntry(name), nullptr) << name;
    EXPECT_EQ(DDictGetEntry("FMU.Q.Out.so"), nullptr);
    EXPECT_EQ(DDictGetEntry("FMU.Q.In.x"), nullptr) << "inputs not shown";
    const tDDictEntry *e = DDictGetEntry("FMU.Q.Out.e"), *nb = DDictGetEntry("FMU.Q.Out.nb");
    // The value is read through the entry's own access function. Were the enumeration declared
    // unsigned, a large positive number would come back in place of -1.
    EXPECT_EQ(e->GetFunc(e->Var), -1) << "e = n - 1 with n = 0";
    EXPECT_EQ(nb->GetFunc(nb->Var), 1);
    // Two states, as the quantity stands for a Boolean.
    EXPECT_EQ(nb->nStates, 2);
    EXPECT_STREQ(DDictGetEntry("FMU.Q.Out.y")->Unit, "N");
    drop(s);
    // The dictionary entry outlives the instance, so it must not point into freed memory. The
    // value was -1 before the drop, so a 0 shows that the entry is bound elsewhere now.
    EXPECT_EQ(e->GetFunc(e->Var), 0) << "no longer the freed instance's cell";
}

TEST_F(FMU2SlaveTest, ParametersComeFromTheModelsFileOrTheirMappedKeys)
{
    // The gain is found through the prefix "Test." and its own name. The bias has a mapping and is
    // read from the mapped key instead.
    InfoSetStr(Inf, "Test.gain", "4");
    InfoSetStr(Inf, "Vehicle.Bias", "1");
    tFMUSlave *s = slave("M", XLinks + "FMU.ParameterMappings:\n\tbias Vehicle.Bias\n\tnope K\n");
    ASSERT_NE(s, nullptr);
    // A mapping for a parameter the FMU does not have is a warning, and the instance is made all
    // the same.
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'M': Parameter mappings: Unknown parameter 'nope'"}));
    Rec.in = 2;
    calc(s);
    // gain 4 * In 2 + bias 1 = 9, so both ways of finding a key have worked.
    EXPECT_EQ(Rec.out, 9);

    Reports.clear();
    // Test.gain = 4 is still in Inf. An output of 2 and not 8 shows that the key is not used with
    // this setting.
    tFMUSlave *start = slave("S", XLinks + "FMU.InitParamStartValues = 0\n");
    Rec.in = 2;
    calc(start);
    EXPECT_EQ(Rec.out, 2) << "the start values alone";

    const char *lines[] = {"4", nullptr};
    // The same key now holds a text of several lines where a single value is expected. This is an
    // error and refuses the instance, it does not fall back to the start value.
    InfoSetTxt(Inf, "Test.gain", lines);
    EXPECT_EQ(slave("T", XLinks), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: Parameter 'gain': Invalid Info File entry 'Test.gain'"}));

    tInfo *pi = InfoNew();
    // a line without its comment: a comment line maps nothing (it mapped "#"), a comment behind
    // the key is none of it, words behind the key are warned of by key and file
    const char *mapping[] = {"Beta K1", "Alpha K2 # the second", "Gain", "Delta ", "# FMU name, key",
                             "Eta\tK4", "Zeta K3 and more", nullptr};
    InfoSetTxt(pi, "FMU.ParameterMappings", mapping);
    Reports.clear();
    const tFMUParMappings m = parmappings_read(pi);
    // "Delta " has a separator with nothing behind it and maps to an empty key, while "Gain"
    // without one is an invalid line and is left out. Blanks and tabs both separate.
    EXPECT_EQ(m, (tFMUParMappings{{"Alpha", "K2"}, {"Beta", "K1"}, {"Delta", ""}, {"Eta", "K4"}, {"Zeta", "K3"}}));
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: FMU ParameterMappings: Invalid line: Gain",
                           "1: Words 'and more' behind the last field are ignored, key 'FMU.ParameterMappings', file ''"}));
    EXPECT_STREQ(parmappings_map_key(m, "Beta"), "K1");
    // Null means "no mapping", which differs from the empty key that "Delta" maps to.
    EXPECT_EQ(parmappings_map_key(m, "Gamma"), nullptr);
    InfoDelete(pi);
}

// A key that would set an output of the FMU (by the model's prefix or by a mapping) sets nothing,
// an output's start being the FMU's: the instance is refused, naming output, key, value and
// file, rather than run while the user believes the value set.
TEST_F(FMU2SlaveTest, AKeyThatWouldSetAnOutputRefusesTheInstance)
{
    const fs::path model = Dir / "Data" / "Model";
    // The three ways a value can reach an output: by the prefix, by a mapping, and as a text,
    // which is reported without its contents.
    const struct {
        const char *kind, *keys, *mapping, *says;
    } rows[] = {
        {"ByPrefix", "Test.y = 2.5\n", "",
         "FMU 'ByPrefix', variable 'y' (causality output, variability continuous): Test.y = '2.5' sets "
         "nothing"},
        {"ByMapping", "Vehicle.Force = 7\n", "FMU.ParameterMappings:\n\ty Vehicle.Force\n",
         "FMU 'ByMapping', variable 'y' (causality output, variability continuous): Vehicle.Force = '7' "
         "sets nothing"},
        {"AsText", "Test.y:\n\t2.5\n", "",
         "FMU 'AsText', variable 'y' (causality output, variability continuous): Test.y (a text) sets "
         "nothing"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.kind);
        write(model, std::string("#INFOFILE1.1 - Do not remove this line!\n") + r.keys);
        // A fresh Inf for each row, read from the file just written. Otherwise the key of the row
        // before would remain, and the message could not name the file the values came from.
        InfoDelete(Inf);
        Inf = InfoNew();
        ASSERT_EQ(InfoRead(nullptr, Inf, model.c_str()), 0);
        Reports.clear();
        EXPECT_EQ(slave(r.kind, XLinks + r.mapping), nullptr);
        // The first part differs from row to row, the end with reason and file is common to them.
        EXPECT_EQ(Reports, (std::vector<std::string>{"1: " + std::string(r.says) +
                                                     ": an output's start is the FMU's (file '" + model.string() +
                                                     "')"}));
        EXPECT_EQ(FMU_Lookup(Gen, r.kind)->libRefCount, 0) << "nothing of the instance left";
    }
}

// A parameter mapped to a key that the model's parameters lack would run on its start value
// without a word: the instance is refused, naming the parameter, the key and both files. A key
// made from the prefix that is missing leaves the start value, as a parameter the model need
// not set; with the mapped key there the instance runs on its value.
TEST_F(FMU2SlaveTest, AMappedKeyTheModelsFileLacksRefusesTheInstance)
{
    const fs::path model = Dir / "Data" / "Model";
    // The file is readable and holds a key, just not the mapped one, so the refusal is due to the
    // missing key and not to an empty or unread file.
    write(model, "#INFOFILE1.1 - Do not remove this line!\nVehicle.Mass = 1500\n");
    InfoDelete(Inf);
    Inf = InfoNew();
    ASSERT_EQ(InfoRead(nullptr, Inf, model.c_str()), 0);
    const std::string mapping = XLinks + "FMU.ParameterMappings:\n\tbias Vehicle.Bias\n";
    EXPECT_EQ(slave("M", mapping), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: Test: FMU parameter 'bias' is read from the key 'Vehicle.Bias', "
                           "which file '" +
                           model.string() +
                           "' does not hold "
                           "(FMU.ParameterMappings, file '" +
                           (Plugins / "M.pluginfo").string() + "')"}));
    EXPECT_EQ(FMU_Lookup(Gen, "M")->libRefCount, 0) << "nothing of the instance left";

    Reports.clear();
    // Added in memory only, the file on disk stays as it is: what counts is the content of Inf
    // when the instance is made.
    InfoSetStr(Inf, "Vehicle.Bias", "1");
    tFMUSlave *s = slave("M", mapping);
    ASSERT_NE(s, nullptr) << Reports[0];
    Rec.in = 2;
    calc(s);
    EXPECT_EQ(Rec.out, 3) << "gain 1 (its start value, no key Test.gain) x 2 + bias 1";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU2SlaveTest, InstancesShareTheBinaryUnderNamesOfTheirOwn)
{
    tFMUSlave *a = slave("AeroDrag", XLinks);
    tFMUSlave *b = slave("AeroDrag", XLinks);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // The first instance bears the plain name, the second gets a number appended. The name is what
    // tells their calls apart in the common trace.
    EXPECT_STREQ(of(a)->instanceName, "AeroDrag");
    EXPECT_STREQ(of(b)->instanceName, "AeroDrag.1");
    tFMU *fmu = FMU_Lookup(Gen, "AeroDrag");
    EXPECT_EQ(fmu->libRefCount, 2);
    // The FMU knows an instance by its component pointer. This mapping leads from there back to
    // the instance.
    EXPECT_EQ(FMU_MapInstance(of(b)->component), b);
    drop(a);
    // The library stays loaded as long as one instance uses it. Unloading it with the first drop
    // would take the code away from under b.
    EXPECT_EQ(fmu->libRefCount, 1);
    EXPECT_NE(fmu->lib, nullptr);
    Rec.in = 3;
    EXPECT_EQ(calc(b), 0) << "the second runs on";
    EXPECT_EQ(Rec.out, 3);
    drop(b);
    EXPECT_EQ(fmu->libRefCount, 0);
    EXPECT_EQ(fmu->lib, nullptr);
    EXPECT_EQ(takeTrace(binaryOf("AeroDrag")), "<not loaded>") << "unloaded once the last is gone";

    EXPECT_TRUE(Reports.empty()) << Reports[0];
    // The address of the record is not that of any instance: an unknown pointer is reported and
    // nothing is removed.
    FMU_DelInstanceMapping(&Rec);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: Internal error, FMU instance not found\n"}));
}

TEST_F(FMU2SlaveTest, TheTestRunEndTerminatesTheInstancesThatAskForIt)
{
    tFMUSlave *t1 = slave("T", XLinks + "FMU.TerminateAfterTestrun = 1\n");
    // Gets the FMU imported a line above, including its TerminateAfterTestrun = 1, so this
    // instance is terminated at the end of the test run too, although its own info does not ask
    // for it.
    tFMUSlave *t2 = slave("T", XLinks);
    tFMUSlave *keep = slave("K", XLinks);
    ASSERT_TRUE(t1 && t2 && keep);
    takeTrace(binaryOf("T"));
    // A further reference on the library keeps it in memory when the last instance gives it back.
    // It has to be taken before the end of the test run, and dlclose returns it once the trace is
    // read.
    void *hold = dlopen(binaryOf("T").c_str(), RTLD_NOW); // to read its trace once it is released
    FMU_TestRun_End();
    EXPECT_EQ(takeTrace(binaryOf("T")), "T:Terminate;T:FreeInstance;T.1:Terminate;T.1:FreeInstance;");
    dlclose(hold);
    // A terminated instance still exists and can be called, but its cycle fails. The instance of
    // "K", which did not ask for termination, runs on.
    EXPECT_EQ(calc(t1), -1);
    EXPECT_EQ(calc(keep), 0);
    // The library was given back by the end of the test run, before the instances themselves are
    // dropped.
    EXPECT_EQ(FMU_Lookup(Gen, "T")->libRefCount, 0);
    drop(t1);
    drop(t2); // freed without a second termination or unload
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMU2SlaveTest, SetAddrBindsOnlyDeclaredParametersAndAForgottenContextIsWarned)
{
    tFMUSlave *s = slave("C", XLinks);
    double k = 0;
    // CfgIF.K is declared with no address yet and can be bound. An unknown name and a variable
    // that is addressed relative to the record are refused, each with a message of its own.
    EXPECT_EQ(FMUSlave_SetAddr(s, "CfgIF.K", &k), 0);
    EXPECT_EQ(FMUSlave_SetAddr(s, "CfgIF.Nope", &k), -1);
    EXPECT_EQ(FMUSlave_SetAddr(s, "Out", &k), -1);
    // The 7 is the length of "CfgIF.K", as the lookup takes the name with its length. The address
    // is kept in the instance's own list of variables, so two instances can bind the same name to
    // different places.
    EXPECT_EQ(FMU_LookupIFVar(&of(s)->ifVars, "CfgIF.K", 7)->addr, &k);
    EXPECT_EQ(FMU_LookupIFVar(&FMU_GetProxy(Gen)->vars, "CfgIF.K", 7)->addr, nullptr) << "the proxy's own stays";
    FMUSlave_SetContext(s, &k);
    EXPECT_EQ(FMUSlave_GetContext(s), &k);
    // The context is still set at this point, which causes the third message. The instance does
    // not own what the pointer leads to and can just warn about it.
    drop(s);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: FMU 'C': FMU_SetAddr(CfgIF.Nope): No such variable",
                           "1: FMU 'C': FMU_SetAddr(Out): Variable was previously declared IF-relative",
                           "1: FMU 'C': Context pointer still set, potential memory leak?"}));
}

TEST_F(FMU2SlaveTest, BinariesAreLoadedByTheirVersionsNamesAndWithTheirOwnLibraries)
{
    // Only the names prefixed with the model identifier: loaded.
    tFMUSlave *p = slave("Pre", XLinks, testFmuVars(), 0.001, TESTFMU_PREFIXED_PATH, "TestFmuP");
    EXPECT_NE(p, nullptr) << (Reports.empty() ? "" : Reports[0]);
    // Both forms: the plain names are bound (the plain half's trace sees the calls).
    tFMUSlave *b = slave("Both", XLinks, testFmuVars(), 0.001, TESTFMU_BOTH_PATH, "TestFmuB");
    ASSERT_NE(b, nullptr);
    // rfind with position 0 tests whether the trace begins with this text.
    EXPECT_EQ(takeTrace(binaryOf("Both", "TestFmuB")).rfind("Both:Instantiate(plain,", 0), 0u);
    // A library of its own beside it, through its run path: its gain is 3 (the model description
    // leaves the gain to the FMU).
    const std::string xy = sv("x", 1, "input", "", "<Real start=\"0\"/>") + sv("y", 2, "output", "", "<Real/>");
    // Imported without making an instance yet: the library it depends on has to lie beside the
    // binary before FMUSlave_New loads it.
    tFMU *dep = fetchTestFmu("Dep", XLinks, xy, TESTFMU_DEP_PATH, "TestFmuD");
    ASSERT_NE(dep, nullptr);
    fs::copy_file(TESTFMUDEP_PATH, binaryOf("Dep", "TestFmuD").parent_path() / fs::path(TESTFMUDEP_PATH).filename());
    tFMUSlave *d = FMUSlave_New(dep, nullptr, "Test", Inf, 0.001);
    ASSERT_NE(d, nullptr) << (Reports.empty() ? "" : Reports[0]);
    // Entered by hand, as this instance did not come through slave().
    Slaves.push_back(d);
    Rec.in = 2;
    calc(d);
    // Gain 3 from the second library * In 2 = 6. With the usual gain of 1 it would be 2, so the
    // library was found and used.
    EXPECT_EQ(Rec.out, 6);
    Reports.clear();

    // Without fmi2CancelStep it is refused, though no step of it may ever fail.
    EXPECT_EQ(slave("NoCancel", XLinks, testFmuVars(), 0.001, TESTFMU_NOCANCEL_PATH, "TestFmuNC"), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'TestFmuNC': Missing library symbol 'TestFmuNC_fmi2CancelStep'"}));

    // FMI 1.0 names are the prefixed ones only.
    Reports.clear();
    // Filled by hand and not imported, to call the loading of the library alone with chosen
    // versions, names and paths.
    tFMU one;
    one.name = "One";
    one.fmiVersion = FMI_1_0;
    one.modelIdentifier = "TestFmu";
    one.binPath = binaryOf("Both", "TestFmuB").string();
    EXPECT_EQ(FMU_LoadLibrary(&one), -1);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'TestFmu': Missing library symbol 'TestFmu_fmiGetVersion'"}));

    // A model identifier that makes an entry name of more than 255 characters.
    Reports.clear();
    one.fmiVersion = FMI_2_0;
    one.binPath = binaryOf("Pre", "TestFmuP").string();
    // 260 characters, the underscore and an entry name of 14 such as fmi2GetVersion make the 275
    // of the message.
    one.modelIdentifier = std::string(260, 'i');
    EXPECT_EQ(FMU_LoadLibrary(&one), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].rfind("1: FMU 'One': Library symbol name of 275 characters (at most 255)", 0), 0u)
        << Reports[0];

    // Three uses, three ends: one load, one unload; a fourth end is an internal error.
    Reports.clear();
    one.modelIdentifier = "TestFmuP";
    // The first call loads the library, and the later ones raise the count. The count has to
    // return to 0 before the library is released, so the number of unloads has to equal the number
    // of loads.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FMU_LoadLibrary(&one), 0);
    EXPECT_EQ(one.libRefCount, 3);
    for (int i = 0; i < 3; ++i) FMU_UnloadLibrary(&one);
    EXPECT_EQ(one.lib, nullptr);
    FMU_UnloadLibrary(&one);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'One': Internal error, library alread unloaded"}));
}

// Adds instances that produce a message in every step, for the tests of the log callback.
class FMU2SlaveLogTest : public FMU2SlaveTest {
  protected:
    // Runs cycles of an instance whose FMU warns every step.
    tFMUSlave *warner(const std::string &kind, const std::string &more = "")
    {
        // Has to be in Inf before the instance is made. It stays there, so instances made later in
        // the same test log as well.
        InfoSetStr(Inf, "Test.logEvery", "1");
        return slave(kind, XLinks + more);
    }
};

TEST_F(FMU2SlaveLogTest, MessagesOfAnFMI2InstanceFindTheirFMUAndNameItsVariables)
{
    tFMUSlave *s = warner("W");
    ASSERT_NE(s, nullptr);
    Rec.in = 3;
    calc(s);
    // In the message #r2# has become y, the Real with reference 2, and ##1 has become #1. The
    // reference 99 belongs to no variable, and x is no type letter, so both remain as they were.
    EXPECT_EQ(Reports, (std::vector<std::string>{"2: FMU 'W': logStep: step 1: y = 3, #1 #r99# #x2#"}))
        << "a reference expanded, ## one #, an unknown or untyped one as written";
    Reports.clear();
    SimCore.State = SCState_StartSim;
    calc(s);
    EXPECT_EQ(Reports, std::vector<std::string>{})
        << "no step while the run starts: the time stands";
    // What the FMU says then (here as its logger call, the instance its environment) is of the
    // class Initialization.
    callback_logger(s, "W", fmi2Warning, "logStep", "step %d: #r2# = %g, ##%d #r99# #x2#", 2, 3.0,
                    2);
    // The same text handled in the same way, but with the leading number 1 and not 2: the class
    // depends on the state of the simulation at the time of the message.
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU 'W': logStep: step 2: y = 3, #2 #r99# #x2#"}))
        << "class Initialization while the run starts";
    SimCore.State = SCState_Simulate;

    // The FMU's own excluded categories and start time hold for its messages.
    Reports.clear();
    tFMUSlave *quiet = warner("Quiet", "FMU.Logging.ExcludeCategs:\n\tlogStep\n");
    calc(quiet);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    tFMUSlave *late = warner("Late", "FMU.Logging.Start = 2\n");
    // Replaces the output hook with one that also records informational messages, marked "i:",
    // since the note on suppressed messages is of that kind. Leading tabs are removed to keep the
    // comparison simple.
    LogOutputHook = [](int c, const char *text, int kind) {
        std::string t = text;
        t.erase(0, t.find_first_not_of('\t'));
        Reports.push_back(kind == LogKind_Info ? "i: " + t : std::to_string(c) + ": " + t);
        return 1;
    };
    // Dropped and counted: the message of its instantiation and those of three steps.
    for (SimCore.Time = 0; SimCore.Time < 1.5; SimCore.Time += 0.5) calc(late);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    // A message at exactly the start time is let through. The note on the dropped ones comes first
    // and just once the first message passes.
    SimCore.Time = 2;
    calc(late);
    // One message from instantiation and three from the steps at 0, 0.5 and 1 make the 4, and the
    // step at time 2 is the fourth.
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "i: FMU 'Late': 4 suppressed log messages,\nbecause logging started at Time = 2\n",
                           "2: FMU 'Late': logStep: step 4: y = 3, #4 #r99# #x2#"}));
}

TEST_F(FMU2SlaveLogTest, TheFMULogFileTakesEveryMessageInPlaceOfTheLog)
{
    const fs::path log = Dir / "FMU.log";
    // Opened before the instance is made, so that the message of its instantiation goes to the
    // file too.
    FMU_LogFp = fopen(log.c_str(), "w");
    tFMUSlave *s = warner("F");
    Rec.in = 1;
    calc(s);
    // Closing writes out what is still buffered, so it has to come before reading. The pointer is
    // then cleared, as later messages would otherwise go to a closed file.
    fclose(FMU_LogFp);
    FMU_LogFp = nullptr;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "FMU 'F': logAll: instantiated\nFMU 'F': logStep: step 1: y = 1, #1 #r99# #x2#\n");
    EXPECT_TRUE(Reports.empty()) << "not an error or warning of the program: " << Reports[0];

    char out[2048];
    // Without an FMU there are no variables to look up, and the text is copied unchanged.
    interpret_hash_chars(out, nullptr, "#r2# stays");
    EXPECT_STREQ(out, "#r2# stays");
    // A reference without its closing # is no reference, although r2 alone would name a variable
    // of this FMU.
    interpret_hash_chars(out, FMU_Lookup(Gen, "F"), "#r2 open");
    EXPECT_STREQ(out, "#r2 open");
    tTxt *list = Txt_New(0);
    // An empty list matches no category.
    EXPECT_EQ(FMU_IsMatchingLoggingCateg(list, "logAll"), 0);
    Txt_AddLine(list, -1, "logAll");
    EXPECT_EQ(FMU_IsMatchingLoggingCateg(list, "logAll"), 1);
    // The whole name has to match: the beginning of an entry is not enough.
    EXPECT_EQ(FMU_IsMatchingLoggingCateg(list, "logAl"), 0);
    Txt_Delete(list);
}

} // namespace

namespace {

TEST_F(FMU2SlaveTest, ACycleOfNumericLinksAndExpressionsAllocatesNothing)
{
    DDefDouble(nullptr, "Test.q", "", &Quantity, DDictPlace_None);
    const std::string vars = sv("x", 1, "input", "", "<Real start=\"0\"/>") + sv("y", 2, "output", "", "<Real/>") +
                             sv("n", 10, "input", "discrete", "<Integer start=\"0\"/>") +
                             sv("b", 20, "input", "discrete", "<Boolean start=\"false\"/>") +
                             sv("gain", 3, "parameter", "tunable", "<Real start=\"1\"/>") +
                             sv("m", 11, "output", "discrete", "<Integer/>");
    // The links form a loop across cycles: the quantity gets half of In, and x and n read it.
    // Constant, record, quantity, FMU variable and expression each appear as a source, so the
    // count below covers these paths.
    const std::string info = "FMUIn.x.Link = RTExpr\nFMUIn.x.Rel = IF::In + Test.q\n"
                             "FMUIn.n.Link = DDict\nFMUIn.n.Rel = Test.q\n"
                             "FMUIn.b.Link = Value\nFMUIn.b.Rel = 1\n"
                             "IFVar.Out.Link = FMUVar\nIFVar.Out.Rel = y\n"
                             "IFVar.IOut.Link = RTExpr\nIFVar.IOut.Rel = FMU::m + 1\n"
                             "DDict.Test.q.Link = IFVar\nDDict.Test.q.Rel = In\nDDict.Test.q.Factor = 0.5\n"
                             "FMU.Outputs.ShowInDDict = 1\n";
    tFMUSlave *s = slave("N", info, vars);
    ASSERT_NE(s, nullptr) << Reports[0];
    calc(s); // the first cycle may bind what its links name
    // The counter is cleared before counting is switched on, and counting is switched off again
    // before the expectations, whose own allocations would be counted otherwise.
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; ++i) {
        Rec.in = i;
        calc(s);
    }
    TestCountAllocs = false;
    // Where operator new is not replaced, the count would be 0 whatever the code does, so the test
    // is skipped rather than passed without proof.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted in this build";
    EXPECT_EQ(TestAllocs.load(), 0);
    // The last cycle has In = 99. The quantity is written after the inputs are read, so it still
    // holds 98 * 0.5 = 49, and Out is 148.
    EXPECT_EQ(Rec.out, 99 + 49) << "In plus the quantity, half of the cycle before's In";
    EXPECT_EQ(Rec.iout, 2 * 49 + 1) << "m = 2 n, n the quantity truncated, plus 1";
}

} // namespace
