// The FMU proxies of the suspension classes on the tests' FMUs of tests/vehicle/fmu: the
// kinematics and compliance with its auxiliary model (the phases and answers of the auxiliary
// model, the exchange of both sides, a failed step, one instance per side or one per axle in the
// axle's own container), the force elements and systems, the external forces and suspension
// control as one table of cases, their vocabulary, and the messages of bad input.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Rows_TestUtil.h"
#include "vehicle/fmu/Susp_KnC_FMU.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Susp_DamperBufferStabi.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace {

// Each of these identifiers is written twice per import, into the generated model description by
// md2() and into the plug-in info text by info(), so the two stay in agreement. Use the constants
// in both places when adding an import.
const char *const EchoGuid = "{e1c05050-0000-4000-8000-000000000146}";
const char *const KnCGuid = "{4b1c0000-0000-4000-8000-000000000146}";
const char *const CtrlGuid = "{dac0c701-0000-4000-8000-000000000146}";
// The order is that of the twelve-element arrays in the records, so Slot[k] names element k. The
// second rear axle comes before the second front one: FL2 is element 6 and RR4 element 11, which
// the offset checks of the vocabulary test rely on too.
const char *const Slot[12] = {"FL", "FR", "RL", "RR", "RL2", "RR2", "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// ---- the auxiliary model of the kinematics FMU: class SuspKnC, kind "_KnCAux" ----

struct tAux {
    int Phase; // set by the proxy before each call
};
// 0 lets the FMU step in Simulate after a single call, SuspKnC_AuxStepAndAfter asks for a step in
// every state and a second call after it, and a negative answer makes the proxy's Calc fail. SetUp
// puts it back to 0, because the variable outlives a test.
int AuxAnswer = 0;             // what its Calc answers
// Only auxCalc appends here, so an empty log proves that no calculation reached the auxiliary
// model. SetUp empties it, and a test that loops over several axles has to clear it between them.
std::vector<std::string> AuxLog; // per call: "<phase> own <SuspNo> tz <own Kin tz>"

// The signature has to match tKnCNew, since the proxy calls it through a type-erased operation.
// The values written are chosen to clash with those of props(): FREEYZX is read as 1 and Fr1 as 2,
// so a 0 found in either field after New would be this function's.
void *auxNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    // It declares other properties than the FMU: the FMU's stand.
    cfg->DoubleSided = !cfg->DoubleSided;
    cfg->JointType = 0;
    cfg->FrcFrame = 0;
    // The phase starts at -1, so a call made before the proxy has set it would show up in the log
    // as "-1 own ..." instead of 42 or 43.
    return new tAux{-1};
}
// The record is logged before it is changed, so an entry shows what the caller or the FMU left in
// it. The opposite side's record is ignored, and the share in tx is written even when the answer
// is a failure.
int auxCalc(void *h, tSuspKnC_IF *own, tSuspKnC_IF *, double)
{
    char buf[96];
    // With %g the values appear in short form, 0.02 as "0.02" and -1 as "-1", and the tests
    // compare whole strings. An own side without a configuration is logged as number -1 instead of
    // being dereferenced.
    snprintf(buf, sizeof buf, "%d own %d tz %g", static_cast<tAux *>(h)->Phase,
             own->CfgIF != nullptr ? own->CfgIF->SuspNo : -1, own->Kin[SuspKin_tz]);
    AuxLog.push_back(buf);
    // The generated links hold no Kin.tx, so a 0.5 found there after a cycle can only have come
    // from here.
    own->Kin[SuspKin_tx] = 0.5; // its own share of the kinematics
    return AuxAnswer;
}
void auxDelete(void *h)
{
    // The handle has to get back the type auxNew allocated, as deleting through a void pointer is
    // undefined.
    delete static_cast<tAux *>(h);
}

// Fixture that routes the model lookup to the FMU proxies, registers the auxiliary model and
// builds the text an import needs: variables from real(), integer() and steps(), the plug-in info
// from info() and links(). A test imports such an FMU under a kind name, writes that name under a
// kind key in Inf and calls New, Calc and Delete through the class descriptor.
class SuspFMUTest : public FMUFixture {
  protected:
    // Model_FMU is global to the program. Its former value is kept here so that TearDown can hand
    // it back to whatever test runs next.
    tModelFMU SavedFMU{};
    void SetUp() override
    {
        FMUFixture::SetUp();
        Susp_Register_FMUs();
        // The save has to come before the assignment below and before the assertion on the
        // registration: TearDown runs even after a fatal failure in SetUp and would otherwise
        // restore an empty record.
        SavedFMU = Model_FMU;
        Model_FMU = tModelFMU{nullptr, nullptr, FMU_LookupProxy, FMU_ExplainUnknownKind};
        // The descriptor starts zeroed, so the operations not assigned below stay null. Model_Op
        // erases the function types, hence nothing but the matching Model_OpAs type at the call
        // keeps the arguments right.
        tModelClassDesc d{};
        d.New = Model_Op(auxNew);
        d.Calc = Model_Op(auxCalc);
        d.Delete = Model_Op(auxDelete);
        ASSERT_EQ(Model_Register(ModelClass_SuspKnC, "_KnCAux", &d), 0);
        AuxAnswer = 0;
        AuxLog.clear();
    }
    void TearDown() override
    {
        // The steps of SetUp are undone in reverse: the registered models go first, then the
        // global hook, then the base fixture.
        Model_Cleanup();
        Model_FMU = SavedFMU;
        FMUFixture::TearDown();
    }

    // The kind becomes FMU.Name, which lets one FMU binary be imported under many kinds. The text
    // in more is appended as it is, so each of its lines has to bring its own line end.
    static std::string info(const std::string &kind, const char *guid, int c, const std::string &more)
    {
        return std::string("#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = ") +
               kind + "\nFMU.GUID = " + guid + "\nModelclass = " + Model_Class2Str(c) + "\n" + more;
    }
    // Links of FMU inputs and outputs onto the interface variables of the same names.
    static std::string links(const std::vector<std::string> &ins, const std::vector<std::string> &outs)
    {
        std::string s;
        // An input is keyed by the FMU's variable and an output by the interface variable. For
        // length and Force the result is "FMUIn.length.Link = IFVar", "FMUIn.length.Rel = length",
        // "IFVar.Force.Link = FMUVar" and "IFVar.Force.Rel = Force", one per line.
        for (const std::string &x : ins) s += "FMUIn." + x + ".Link = IFVar\nFMUIn." + x + ".Rel = " + x + "\n";
        for (const std::string &y : outs) s += "IFVar." + y + ".Link = FMUVar\nIFVar." + y + ".Rel = " + y + "\n";
        return s;
    }
    // The start value goes through std::to_string, which prints six decimals: 2 becomes
    // "2.000000", and anything smaller than about a millionth would be written as zero.
    static std::string real(const std::string &name, int vr, const char *causality, double start = 0)
    {
        return sv(name, vr, causality, std::string(causality) == "parameter" ? "fixed" : "",
                  "<Real start=\"" + std::to_string(start) + "\"/>");
    }
    static std::string integer(const std::string &name, int vr, const char *causality, int start = 0)
    {
        return sv(name, vr, causality, std::string(causality) == "parameter" ? "fixed" : "",
                  "<Integer start=\"" + std::to_string(start) + "\"/>");
    }
    // The references 0 and 1 do not collide with the real variables that also use them, because
    // FMI 2.0 keeps value references apart by base type. With failAtStep left at its start value
    // 0, the steps of the other tests succeed.
    static std::string steps() { return integer("steps", 0, "local") + integer("failAtStep", 1, "parameter"); }

    // The kinematics FMU KnCPass as kind: "Main.qComp" and "Opp.qComp" in, "Main.Kin.tz" and
    // "Opp.Kin.tz" out (gain 2 x each), the left wheel's mass in and "Main.Kin.ty" out (2 x it).
    const tModelClassDesc *knc(const std::string &kind, const std::string &props)
    {
        // Inputs take the references 0 to 2, outputs 100 to 102 and the gain 200. With a gain of
        // 2, Main.qComp = 0.01 comes out as Main.Kin.tz = 0.02, and a wheel mass of 20 as
        // Main.Kin.ty = 40.
        const std::string vars = real("Main.qComp", 0, "input") + real("Opp.qComp", 1, "input") +
                                 real("Cfg.WheelBdy.mass", 2, "input") + real("Main.Kin.tz", 100, "output") +
                                 real("Opp.Kin.tz", 101, "output") + real("Main.Kin.ty", 102, "output") +
                                 real("gain", 200, "parameter", 2) + steps();
        import(kind, md2(vars, "KnCPass", "2.0", KnCGuid),
               info(kind, KnCGuid, ModelClass_SuspKnC,
                    links({"Main.qComp", "Opp.qComp", "Cfg.WheelBdy.mass"}, {"Main.Kin.tz", "Opp.Kin.tz", "Main.Kin.ty"}) +
                        props),
               KNCPASS_PATH, "KnCPass");
        // The import has to come first, as the lookup goes by kind name. The properties are not
        // judged here: the bad input test gets a descriptor for its faulty FMUs as well, and it is
        // New that refuses them.
        return FMU_LookupProxy(ModelClass_SuspKnC, kind.c_str());
    }
    // Writes the kinematics properties with the number of sides as the one that varies. The
    // argument more stands for the auxiliary model's line: an empty text leaves the FMU without
    // one, another name replaces it.
    static std::string props(int doubleSided, const char *more = "FMU.AuxiliaryModel = _KnCAux\n")
    {
        return "SuspKnC.DoubleSided = " + std::to_string(doubleSided) +
               "\nSuspKnC.Use_qSteer = 0\nSuspKnC.Use_qCompOpp = 1\nSuspKnC.ForceCoupling = 0\n"
               "SuspKnC.JointType = FREEYZX\nSuspKnC.FrcFrame = Fr1\n" +
               more;
    }
};

using tKnCNew = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
using tKnCCalc = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
using tDel = void(void *);

// Answering 2 the auxiliary model is called twice in a cycle, with 42 and 43, and sees the FMU's
// outputs the second time; the FMU sees both sides and the copy of the wheel's body.
TEST_F(SuspFMUTest, KnCAuxiliaryModelAnsweringTwoRunsBeforeAndAfterTheStep)
{
    const tModelClassDesc *d = knc("KnC2", props(1));
    ASSERT_NE(d, nullptr) << Reports[0];
    InfoSetStr(Inf, "SuspF.Kin.Kind", "KnC2");
    tBdy wheel{};
    // The mass travels through the FMU to Main.Kin.ty and is doubled on the way, which is how the
    // test tells which mass the FMU was given.
    wheel.mass = 20;
    tSuspKnC_CfgIF cl{}, cr{};
    cl.SuspNo = 0, cr.SuspNo = 1;
    cl.WheelBdy = &wheel;
    // New takes the left side's configuration alone and reads the kind from the key it is given,
    // so the kind has to be in Inf beforehand.
    void *h = Model_OpAs<tKnCNew>(d->New)(Inf, &cl, "SuspF.Kin.Kind", "SuspF.Kin.");
    ASSERT_NE(h, nullptr) << Reports[0];
    // The FMU's properties, whatever its auxiliary model declared.
    EXPECT_EQ(cl.DoubleSided, 1);
    EXPECT_EQ(cl.JointType, 1);
    EXPECT_EQ(cl.FrcFrame, 2);
    EXPECT_EQ(cl.Use_qSteer, 0);
    EXPECT_EQ(cl.Use_qCompOpp, 1);
    EXPECT_EQ(cl.FrcElemsIncluded, 0) << "optional, false when absent";
    // Were the body read through the pointer in Calc, Kin.ty would come out as 2 x 99 = 198
    // instead of the 40 expected below.
    wheel.mass = 99; // the body was copied at New

    tSuspKnC_IF l{}, r{};
    l.CfgIF = &cl, r.CfgIF = &cr;
    l.qComp = 0.01, r.qComp = 0.03;
    // A marker the FMU cannot produce from these inputs. The first log entry has to show this -1,
    // the caller's value, and the second the FMU's 2 x 0.01 = 0.02.
    l.Kin[SuspKin_tz] = -1;
    AuxAnswer = SuspKnC_AuxStepAndAfter;
    // With the answer 0 the FMU would not step in this state, as the next test shows. A result
    // here therefore proves that the answer, not the state, asked for the step.
    SimCore.State = SCState_StartSim; // in every state
    ASSERT_EQ(Model_OpAs<tKnCCalc>(d->Calc)(h, &l, &r, 0.001), 0);
    EXPECT_EQ(AuxLog, (std::vector<std::string>{"42 own 0 tz -1", "43 own 0 tz 0.02"}));
    EXPECT_DOUBLE_EQ(l.Kin[SuspKin_tz], 0.02);
    // The opposite side's input of 0.03 is doubled by the same instance, and its result has to
    // land in the second record.
    EXPECT_DOUBLE_EQ(r.Kin[SuspKin_tz], 0.06) << "the opposite side";
    EXPECT_DOUBLE_EQ(l.Kin[SuspKin_ty], 40) << "the copy of the body";
    EXPECT_EQ(l.Kin[SuspKin_tx], 0.5) << "the auxiliary model's share, handed through the FMU";
    // The FMU works on an exchange record of its own, so results have to be copied back without
    // overwriting the pointers in the caller's records.
    EXPECT_EQ(l.CfgIF, &cl) << "the records' references stay the caller's";
    Model_OpAs<tDel>(d->Delete)(h);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// Answering 0 the FMU steps only in Simulate while the auxiliary model runs every cycle; a failed
// step leaves both sides' records as they were.
TEST_F(SuspFMUTest, KnCAuxiliaryModelAnsweringZeroAndAFailedStep)
{
    const tModelClassDesc *d = knc("KnC0", props(1));
    ASSERT_NE(d, nullptr) << Reports[0];
    InfoSetStr(Inf, "SuspF.Kin.Kind", "KnC0");
    // A parameter of the FMU is overridden under the class's prefix and has to be in Inf before
    // New. The count is of steps, not of calls: three calls outside Simulate take no step, so the
    // failing second step happens in the fifth call of Calc.
    InfoSetStr(Inf, "SuspKnC.failAtStep", "2");
    tSuspKnC_CfgIF cl{}, cr{};
    cr.SuspNo = 1;
    void *h = Model_OpAs<tKnCNew>(d->New)(Inf, &cl, "SuspF.Kin.Kind", "SuspF.Kin.");
    ASSERT_NE(h, nullptr) << Reports[0];
    tSuspKnC_IF l{}, r{};
    l.CfgIF = &cl, r.CfgIF = &cr;
    l.qComp = 0.01, r.qComp = 0.03;
    auto calc = Model_OpAs<tKnCCalc>(d->Calc);
    // SetUp has left the auxiliary answer at 0. Both inputs are non-zero, so a step taken in one
    // of these states would show as a tz other than 0.
    for (int state : {SCState_Start, SCState_StartSim, SCState_End}) {
        SimCore.State = state;
        ASSERT_EQ(calc(h, &l, &r, 0.001), 0);
        EXPECT_EQ(l.Kin[SuspKin_tz], 0) << "no step in state " << state;
    }
    EXPECT_EQ(AuxLog.size(), 3u) << "the auxiliary model runs every cycle";
    SimCore.State = SCState_Simulate;
    ASSERT_EQ(calc(h, &l, &r, 0.001), 0);
    EXPECT_DOUBLE_EQ(l.Kin[SuspKin_tz], 0.02);
    // Three cycles without a step and one with it make four entries. A second call after the step,
    // as with the answer 2, would have made five.
    EXPECT_EQ(AuxLog.size(), 4u) << "called once, before the step";

    // The second step fails: both records keep what they held after the auxiliary model.
    l.qComp = 0.02, r.qComp = 0.05;
    // The auxiliary model writes tx before the step is tried, and that write survives a failed
    // step. Setting the same value ahead of the snapshot keeps it from counting as a difference in
    // the byte comparison.
    l.Kin[SuspKin_tx] = 0.5;
    const tSuspKnC_IF l0 = l, r0 = r;
    // Had the step gone through, tz would have become 0.04 on the left and 0.10 on the right.
    // Comparing whole records also catches results copied for one side before the failure was
    // noticed.
    EXPECT_EQ(calc(h, &l, &r, 0.001), -1);
    EXPECT_EQ(memcmp(&l, &l0, sizeof l), 0);
    EXPECT_EQ(memcmp(&r, &r0, sizeof r), 0);
    // The failure now comes from the auxiliary model itself, and Calc has to hand it on as -1.
    // Delete has to work on an instance that failed in either way.
    AuxAnswer = -1;
    EXPECT_EQ(calc(h, &l, &r, 0.001), -1) << "a failing auxiliary model";
    Model_OpAs<tDel>(d->Delete)(h);
    ASSERT_FALSE(Reports.empty());
    EXPECT_NE(Reports[0].find("Calculation step failed"), std::string::npos) << Reports[0];
}

// In the axle's container: a one-sided FMU gets one instance per side, each with its own side as
// Main; a two-sided one a single instance for the axle.
TEST_F(SuspFMUTest, KnCOneSidedFMUGetsAnInstancePerSide)
{
    for (int doubleSided : {0, 1}) {
        SCOPED_TRACE(doubleSided);
        // Both FMUs are imported within one test, so each needs a kind name of its own.
        const std::string kind = "KnCSide" + std::to_string(doubleSided);
        ASSERT_NE(knc(kind, props(doubleSided)), nullptr) << Reports[0];
        tInfo *inf = InfoNew();
        InfoSetStr(inf, "SuspF.Kin.Kind", kind.c_str());
        InfoSetStr(inf, "SuspF.Com.N", "0");
        tSuspMod rec[2]{};
        tSuspKnC axle{};
        // Wires the two sides as the axle's container expects them: each record points at its own
        // configuration and, through 1 - sd, at the other side, and the axle points at both. The
        // configuration pointers have to be set before the first cycle, as the auxiliary model
        // logs the number it finds through them.
        for (int sd = 0; sd < 2; sd++) {
            rec[sd].SuspNo = sd;
            rec[sd].KnCCfgIF.SuspNo = sd;
            rec[sd].KnCIF.CfgIF = &rec[sd].KnCCfgIF;
            rec[sd].Opp = &rec[1 - sd];
            axle.Susp[sd] = &rec[sd];
        }
        ASSERT_EQ(Susp_KnC_NewPre(inf, &axle, "SuspF"), 0) << (Reports.empty() ? "" : Reports[0]);
        // Both variants give a single list entry for the axle. What differs is whether that entry
        // carries a second handle.
        ASSERT_EQ(axle.KinList.Count, 1);
        const tSuspKnC_ListEntry &e = axle.KinList.Entry[0];
        EXPECT_EQ(e.DoubleSided, doubleSided);
        EXPECT_NE(e.HandleL, nullptr);
        // The right handle is null exactly when one instance serves both sides, so code that walks
        // the entries has to check it before use.
        EXPECT_EQ(e.HandleR != nullptr, doubleSided == 0);
        EXPECT_NE(e.HandleL, e.HandleR);
        // The first pass of the loop leaves its entries in the log, which would spoil the
        // comparison for the second FMU.
        AuxLog.clear();
        rec[0].KnCIF.qComp = 0.01, rec[1].KnCIF.qComp = 0.03;
        ASSERT_EQ(Susp_KnC_CalcKinCom(&axle, 0.001, 0), 0);
        EXPECT_DOUBLE_EQ(rec[0].KnCIF.Kin[SuspKin_tz], 0.02);
        EXPECT_DOUBLE_EQ(rec[1].KnCIF.Kin[SuspKin_tz], 0.06);
        if (doubleSided) {
            EXPECT_EQ(AuxLog, (std::vector<std::string>{"42 own 0 tz 0"}));
        } else {
            // The left instance runs first and fills both records: 2 x 0.01 = 0.02 for itself and
            // 2 x 0.03 = 0.06 for the right. The right instance then starts from that 0.06 and
            // writes the same value again as its own Main, so the log also fixes the order of the
            // two calls.
            EXPECT_EQ(AuxLog, (std::vector<std::string>{"42 own 0 tz 0", "42 own 1 tz 0.06"}))
                << "each instance with its own side as Main (the left one wrote it as Opp)";
        }
        Susp_Delete(&axle);
        InfoDelete(inf);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(SuspFMUTest, KnCBadInputIsRefusedNamingIt)
{
    tSuspKnC_CfgIF cfg{};
    // The descriptor is taken from the proxy and not from a lookup, so that New can be called for
    // a kind that was never imported.
    const tModelClassDesc &d = FMU_GetProxy(ModelClass_SuspKnC)->desc;
    // Returns true when New refused the kind. The reports are cleared first so that each attempt
    // is judged by its own messages, and an instance that was created against expectation is
    // deleted so that it cannot disturb later attempts.
    auto tryNew = [&](const std::string &kind) {
        Reports.clear();
        InfoSetStr(Inf, "SuspF.Kin.Kind", kind.c_str());
        void *h = Model_OpAs<tKnCNew>(d.New)(Inf, &cfg, "SuspF.Kin.Kind", "SuspF.Kin.");
        if (h != nullptr) Model_OpAs<tDel>(d.Delete)(h);
        return h == nullptr;
    };
    // Counts the reports that contain the text and asks for exactly one, so a fault reported both
    // by the reader and by its caller fails the test too.
    auto saidOnce = [&](const std::string &text) {
        int n = 0;
        for (const std::string &r : Reports) n += r.find(text) != std::string::npos;
        return n == 1;
    };
    EXPECT_TRUE(tryNew("NotFetched"));
    EXPECT_TRUE(saidOnce("Internal error, FMU lookup failed: SuspKnC::NotFetched")) << Reports[0];

    const struct {
        const char *kind;
        // The message is a fragment to search for. Where it ends in "file '" the path would
        // follow, and that depends on where the test ran. Spelling counts in the values: 'fr1' is
        // refused although props() gets through with 'Fr1'.
        std::string props, message;
    } cases[] = {
        {"BadJoint", "SuspKnC.DoubleSided = 1\nSuspKnC.Use_qSteer = 0\nSuspKnC.Use_qCompOpp = 0\nSuspKnC.ForceCoupling = 0\n"
                     "SuspKnC.JointType = freezxy\nSuspKnC.FrcFrame = Fr2\nFMU.AuxiliaryModel = _KnCAux\n",
         "SuspKnC.JointType: Unexpected value 'freezxy', file '"},
        {"BadFrame", "SuspKnC.DoubleSided = 1\nSuspKnC.Use_qSteer = 0\nSuspKnC.Use_qCompOpp = 0\nSuspKnC.ForceCoupling = 0\n"
                     "SuspKnC.JointType = FREEZXY\nSuspKnC.FrcFrame = fr1\nFMU.AuxiliaryModel = _KnCAux\n",
         "SuspKnC.FrcFrame: Unexpected value 'fr1', file '"},
        {"NoAuxKnown", props(1, "FMU.AuxiliaryModel = _Nope\n"), "SuspKnC: Unknown model '_Nope'"},
        // Mended: without an auxiliary model no step could run; New refuses the FMU.
        {"NoAux", props(1, ""), "FMU 'NoAux': SuspKnC: No auxiliary model"},
        // Mended: a missing mandatory boolean is no false; New fails naming it, so that a
        // two-sided FMU never runs one-sided.
        {"NoSided", "SuspKnC.Use_qSteer = 0\nSuspKnC.Use_qCompOpp = 0\nSuspKnC.ForceCoupling = 0\n"
                    "SuspKnC.JointType = FREEZXY\nSuspKnC.FrcFrame = Fr2\nFMU.AuxiliaryModel = _KnCAux\n",
         "No entry 'SuspKnC.DoubleSided', file '"},
        {"NoJoint", "SuspKnC.DoubleSided = 1\nSuspKnC.Use_qSteer = 0\nSuspKnC.Use_qCompOpp = 0\nSuspKnC.ForceCoupling = 0\n"
                    "SuspKnC.FrcFrame = Fr2\nFMU.AuxiliaryModel = _KnCAux\n",
         "No entry 'SuspKnC.JointType', file '"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(knc(c.kind, c.props), nullptr);
        EXPECT_TRUE(tryNew(c.kind));
        EXPECT_TRUE(saidOnce(c.message)) << (Reports.empty() ? "nothing said" : Reports[0]);
        // The auxiliary model may have been created and deleted again by the failing New, but it
        // must not have been asked to calculate.
        EXPECT_TRUE(AuxLog.empty());
    }
}

TEST_F(SuspFMUTest, KnCDeclaresBothSidesComponentByComponent)
{
    const tFMUProxy *p = FMU_GetProxy(ModelClass_SuspKnC);
    ASSERT_TRUE(p->registered);
    auto var = [&](const char *name) { return FMU_LookupIFVar(&p->vars, name, 7); };
    using X = tSuspKnC_FMUIF;
    // Offsets are counted in tSuspKnC_FMUIF, the exchange record that holds both sides and the
    // configuration together. The main side's tire point is found in MainTire_P_0, outside Main. A
    // matrix element's index follows from its two letters as row and column: zx is 2 x 3 + 0 = 6.
    const struct {
        const char *name, *unit;
        int dir;
        size_t offset;
    } cases[] = {
        {"Main.qpComp", "m/s", FMU_IFVar_In | FMU_IFVar_Out, offsetof(X, Main.qpComp)},
        {"Opp.qpComp", "m/s", FMU_IFVar_In | FMU_IFVar_Out, offsetof(X, Opp.qpComp)},
        {"Main.Kin.rz", "rad", FMU_IFVar_Out, offsetof(X, Main.Kin) + SuspKin_rz * sizeof(double)},
        {"Main.FrcCpl.Kin_Comp.rz", "rad/s", FMU_IFVar_Out, offsetof(X, Main.FrcCpl.Kin_Comp) + SuspKin_rz * sizeof(double)},
        {"Opp.dqCompOpp.ry", "rad/m", FMU_IFVar_Out, offsetof(X, Opp.dqCompOpp) + SuspKin_ry * sizeof(double)},
        {"Opp.Com.Stabi", "m", FMU_IFVar_Out, offsetof(X, Opp.Com) + SuspKin_lStabi * sizeof(double)},
        {"Main.FrcCpl.AF.Tire_P_0.z", "m", FMU_IFVar_In, offsetof(X, MainTire_P_0) + 2 * sizeof(double)},
        {"Opp.FrcCpl.WC.Tr2Fr0.zx", "", FMU_IFVar_Out, offsetof(X, Opp.FrcCpl.WC.Tr2Fr0) + 6 * sizeof(double)},
        {"Cfg.ForceCoupling", "", FMU_IFVar_In, offsetof(X, Cfg.ForceCoupling)},
    };
    for (const auto &c : cases) {
        const tFMUIFVar *v = var(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->unit, c.unit) << c.name;
        EXPECT_EQ(v->dir, c.dir) << c.name;
        EXPECT_EQ(v->offset, (int)c.offset) << c.name;
    }
    EXPECT_EQ(var("Cfg.WCBdyOpp.I_2_1")->dir, FMU_IFVar_Param);
    EXPECT_EQ(p->nConfigs, 8);
    EXPECT_STREQ(p->configs[7].name, "FMU.AuxiliaryModel");
    // The five families component by component: Kin, Com, dqComp, dqSteer, dqCompOpp of tx, then of ty.
    int at = -1;
    // Finds where the first component starts instead of assuming a position, so variables declared
    // ahead of it do not matter. If the name is not found, at stays -1 and the assertion stops the
    // test before the array is indexed with it.
    for (int i = 0; i < p->vars.nIFVars; ++i)
        if (strcmp(p->vars.ifVars[i].name, "Main.Kin.tx") == 0) at = i;
    ASSERT_GE(at, 0);
    // Five families per component put dqCompOpp four places after Kin, and the Kin of the next
    // component five places after it.
    EXPECT_STREQ(p->vars.ifVars[at + 4].name, "Main.dqCompOpp.tx");
    EXPECT_STREQ(p->vars.ifVars[at + 5].name, "Main.Kin.ty");
}

// ---- the force elements and systems, external forces and control: one table of cases ----

// What a case needs: its configuration record, the interface record, where the FMU's echoed
// input and output lie in it, the plug-in info keys of its substitute model.
struct tElemCase {
    const char *name;
    int c;
    const char *kindKey;
    // A factory and not a record, because New writes into the configuration: the run with the
    // substitute keys and the run without them each need an untouched one.
    std::function<std::shared_ptr<void>()> cfg; // a fresh configuration record
    std::function<void(void *)> freeCfg;         // what the reader allocated in it
    // Size in bytes. The loop builds the interface record from it without knowing its type and
    // finds input and output by the byte offsets below.
    size_t recSize;
    const char *in;
    size_t inOffset;
    const char *out;
    size_t outOffset;
    // Empty when the class reads no substitute keys, which skips the run that expects New to fail.
    // Otherwise the first key listed has to be the first one the reader asks for, as the failure
    // message is checked against it.
    std::string keys;
};

// Builds a factory that value-initialises a Cfg, lets set fill in what the case needs and hides
// the type, so that records of different classes fit into one table.
template <class Cfg>
std::function<std::shared_ptr<void>()> cfgOf(std::function<void(Cfg &)> set)
{
    return [set] {
        auto p = std::make_shared<Cfg>();
        set(*p);
        // The returned pointer is untyped but shares ownership with p, so the record is still
        // destroyed as a Cfg when the last copy goes.
        return std::shared_ptr<void>(p, p.get());
    };
}
// Releases what the reader allocated inside the record, not the record itself, which belongs to
// the shared pointer. It therefore has to run while that pointer is still held.
template <class Cfg>
std::function<void(void *)> freeOf()
{
    return [](void *p) { Susp_FrcEl_CfgFree(static_cast<Cfg *>(p)); };
}
// Stands in where a case has nothing to release. The loops call freeCfg without a check, and
// calling an empty std::function would throw.
std::function<void(void *)> noFree()
{
    return [](void *) {};
}

std::vector<tElemCase> elementCases()
{
    using FE = tSusp_FrcElIF;
    using SY = tSusp_SystemIF;
    // Byte offset of the fourth wheel, RR, in an array of doubles. Testing a later wheel than FL
    // shows that the slot is counted and not just the start of the array taken.
    const size_t slot3 = 3 * sizeof(double);
    return {
        {"spring", ModelClass_Susp_Spring, "SuspF.Spring.Kind",
         cfgOf<tSusp_SpringCfgIF>([](auto &c) { c.SuspModID = 0; }), freeOf<tSusp_SpringCfgIF>(), sizeof(FE),
         "length", offsetof(FE, length), "Force", offsetof(FE, Force),
         "Susp.Spring.SubstModel = 20000\nSusp.Spring.SubstModel.l0 = 0.35\n"},
        {"parasitic stiffness", ModelClass_Susp_ParasiticEffects, "SuspR.Parasitic.Stiffness.Kind",
         cfgOf<tSusp_ParasiticCfgIF>([](auto &c) { c.SuspModID = 2, c.Type = 0; }), freeOf<tSusp_ParasiticCfgIF>(),
         sizeof(tSusp_ParasiticIF), "tWheelCarrier_z", offsetof(tSusp_ParasiticIF, tWheelCarrier_z), "Force",
         offsetof(tSusp_ParasiticIF, Force), "Susp.Parasitic.Stiffness.SubstModel = 500\n"},
        {"parasitic friction", ModelClass_Susp_ParasiticEffects, "SuspR.Parasitic.Friction.Kind",
         cfgOf<tSusp_ParasiticCfgIF>([](auto &c) { c.SuspModID = 3, c.Type = 1; }), freeOf<tSusp_ParasiticCfgIF>(),
         sizeof(tSusp_ParasiticIF), "vWheelCarrier_z", offsetof(tSusp_ParasiticIF, vWheelCarrier_z), "Force",
         offsetof(tSusp_ParasiticIF, Force), ""},
        {"top mount", ModelClass_Susp_TopMount, "SuspF.TopMount.Kind",
         cfgOf<tSusp_TopMountCfgIF>([](auto &c) { c.SuspModID = 1, c.TimeInvariant = 1; }),
         freeOf<tSusp_TopMountCfgIF>(), sizeof(tSusp_TopMountIF), "damper_Force",
         offsetof(tSusp_TopMountIF, damper_Force), "Force", offsetof(tSusp_TopMountIF, Force), ""},
        {"stabilizer", ModelClass_Susp_Stabi, "SuspF.Stabi.Kind",
         cfgOf<tSusp_StabiCfgIF>([](auto &c) { c.SuspModID = 0; }), freeOf<tSusp_StabiCfgIF>(), sizeof(tSusp_StabiIF),
         "R.length", offsetof(tSusp_StabiIF, R.length), "L.Force", offsetof(tSusp_StabiIF, L.Force),
         "Susp.Stabi.SubstModel = 15000\n"},
        {"spring system", ModelClass_Susp_SpringSystem, "Susp.SpringSystem.Kind",
         cfgOf<tSusp_SpringSystemCfgIF>([](auto &c) { c.VehicleClassId = 1, c.nWheels = 4; }),
         freeOf<tSusp_SpringSystemCfgIF>(), sizeof(SY), "length_RR", offsetof(SY, length) + slot3, "Force_RR",
         offsetof(SY, Force) + slot3,
         "Susp.SpringSystem.SubstModel.FL = 20000\nSusp.SpringSystem.SubstModel.FL.l0 = 0.35\n"
         "Susp.SpringSystem.SubstModel.FR = 20000\nSusp.SpringSystem.SubstModel.FR.l0 = 0.35\n"
         "Susp.SpringSystem.SubstModel.RL = 20000\nSusp.SpringSystem.SubstModel.RL.l0 = 0.35\n"
         "Susp.SpringSystem.SubstModel.RR = 20000\nSusp.SpringSystem.SubstModel.RR.l0 = 0.35\n"},
        {"external forces", ModelClass_SuspExtFrcs, "SuspExtFrcs.Kind",
         cfgOf<tSuspExtFrcsCfgIF>([](auto &c) { c.VehicleClassId = 4, c.VhclNo = 1, c.nWheels = 4; }), noFree(),
         sizeof(tSuspExtFrcsIF), "lSpring_FL", offsetof(tSuspExtFrcsIF, lSpring), "FrcStabi_RR4",
         offsetof(tSuspExtFrcsIF, FrcStabi) + 11 * sizeof(double), ""},
        {"external dampers", ModelClass_SuspEF_Damper, "SuspExtFrcs.Damper.Kind",
         cfgOf<tSuspExtFrcsCfgIF>([](auto &c) { c.nWheels = 2; }), noFree(), sizeof(tSuspEF_ElementIF), "lDamp_FL",
         offsetof(tSuspEF_ElementIF, l), "FrcDamp_FR", offsetof(tSuspEF_ElementIF, Frc) + sizeof(double), ""},
        {"suspension control", ModelClass_SuspControl, "SuspControl.2.Kind",
         cfgOf<tSuspControl_CfgIF>([](auto &c) { c.VehicleClassId = 1, c.nWheels = 4; }), noFree(),
         sizeof(tSuspControl_IF), "FrcDamper_RL", offsetof(tSuspControl_IF, FrcDamper) + 2 * sizeof(double),
         "StabiCtrlOut_RL", offsetof(tSuspControl_IF, StabiCtrlOut) + 2 * sizeof(double), ""},
    };
}

// New and Calc of a class called as its framework calls them: with the class's own record types
// (the force elements and systems take their configuration record untyped).
struct tOps {
    // Plain function pointers with untyped records, so that one loop can drive classes whose
    // operations have different signatures. Callers have to pair them with records of the class
    // they were picked for.
    void *(*make)(const tModelClassDesc *d, tInfo *inf, void *cfg, const char *kindKey);
    int (*step)(const tModelClassDesc *d, void *h, void *rec, double dt);
};
// The lambdas capture nothing and so convert to the function pointers of tOps. Each restores the
// exact parameter types before the call, since calling a function through another type is
// undefined.
template <class Cfg, class IF>
tOps opsOf()
{
    return {[](const tModelClassDesc *d, tInfo *inf, void *cfg, const char *key) {
                return Model_OpAs<void *(tInfo *, Cfg *, const char *)>(d->New)(inf, static_cast<Cfg *>(cfg), key);
            },
            [](const tModelClassDesc *d, void *h, void *rec, double dt) {
                return Model_OpAs<int(void *, IF *, double)>(d->Calc)(h, static_cast<IF *>(rec), dt);
            }};
}
// Chooses the record types by class. A class that is not listed falls through to the system
// record, so a new one with another interface record needs its own case. The kinematics class
// cannot go through here, as its New and Calc take other arguments.
tOps opsFor(int c)
{
    switch (c) {
    case ModelClass_SuspExtFrcs: return opsOf<tSuspExtFrcsCfgIF, tSuspExtFrcsIF>();
    case ModelClass_SuspEF_Spring:
    case ModelClass_SuspEF_Damper:
    case ModelClass_SuspEF_Buffer:
    case ModelClass_SuspEF_Stabi: return opsOf<tSuspExtFrcsCfgIF, tSuspEF_ElementIF>();
    case ModelClass_SuspControl: return opsOf<tSuspControl_CfgIF, tSuspControl_IF>();
    case ModelClass_Susp_FrcSystem: return opsOf<void, tSusp_FrcSystemIF>();
    case ModelClass_Susp_ParasiticEffects: return opsOf<void, tSusp_ParasiticIF>();
    case ModelClass_Susp_TopMount: return opsOf<void, tSusp_TopMountIF>();
    case ModelClass_Susp_Stabi: return opsOf<void, tSusp_StabiIF>();
    case ModelClass_Susp_Spring:
    case ModelClass_Susp_Damper:
    case ModelClass_Susp_Buffer: return opsOf<void, tSusp_FrcElIF>();
    default: return opsOf<void, tSusp_SystemIF>(); // the spring, damper, buffer and stabilizer systems
    }
}

// Before StartSim Calc returns 0 and the outputs keep the record's values; from StartSim on the
// FMU steps on the caller's record. The substitute model comes from the plug-in info file:
// without its keys New fails (parasitic friction reads none).
TEST_F(SuspFMUTest, EachClassStepsFromStartSimOnAndReadsItsSubstituteFromThePluginInfo)
{
    for (const tElemCase &c : elementCases()) {
        SCOPED_TRACE(c.name);
        // The class number alone would not do: parasitic stiffness and friction share a class and
        // differ in the offset of their input, which makes the two names distinct.
        const std::string kind = std::string("Echo") + std::to_string(c.c) + "_" + std::to_string(c.inOffset);
        // The FMU echoes input 0 at output 256 whatever names the description gives them, which is
        // how one binary can stand in for each of these classes.
        const std::string vars = real(c.in, 0, "input") + real(c.out, 256, "output") + steps();
        import(kind, md2(vars, "EchoSusp", "2.0", EchoGuid), info(kind, EchoGuid, c.c, links({c.in}, {c.out}) + c.keys),
               ECHOSUSP_PATH, "EchoSusp");
        const tModelClassDesc *d = FMU_LookupProxy(c.c, kind.c_str());
        ASSERT_NE(d, nullptr) << Reports[0];
        InfoSetStr(Inf, c.kindKey, kind.c_str());
        std::shared_ptr<void> cfg = c.cfg();
        Reports.clear();
        const tOps ops = opsFor(c.c);
        void *h = ops.make(d, Inf, cfg.get(), c.kindKey);
        ASSERT_NE(h, nullptr) << (Reports.empty() ? "" : Reports[0]);
        // The case hands in TimeInvariant = 1, so the 0 can only have been written by New.
        if (c.c == ModelClass_Susp_TopMount) {
            EXPECT_EQ(static_cast<tSusp_TopMountCfgIF *>(cfg.get())->TimeInvariant, 0) << "always time variant";
        }
        if (c.c == ModelClass_Susp_Spring) {
            const auto *sc = static_cast<tSusp_SpringCfgIF *>(cfg.get());
            EXPECT_EQ(sc->SubstModel.Active, 1);
            EXPECT_EQ(sc->StartCondParam, nullptr);
        }
        // Doubles give the buffer the alignment the records need, and the extra element makes up
        // for the division rounding down: 20 bytes would give 20 / 8 + 1 = 3 doubles, or 24 bytes.
        std::vector<double> rec(c.recSize / sizeof(double) + 1, 0.0);
        char *r = reinterpret_cast<char *>(rec.data());
        double &in = *reinterpret_cast<double *>(r + c.inOffset), &out = *reinterpret_cast<double *>(r + c.outOffset);
        in = 0.25;
        // A value the echo of 0.25 cannot give, so an output that was written, even with 0, is
        // told apart from one left alone.
        out = -7;
        auto calc = [&](void *inst, void *rec, double dt) { return ops.step(d, inst, rec, dt); };
        for (int state : {(int)SCState_Start, (int)SCState_StartWaitAnim}) {
            SimCore.State = state;
            ASSERT_EQ(calc(h, r, 0.001), 0);
            EXPECT_EQ(out, -7) << "the record's value before StartSim";
        }
        // Unlike the kinematics with the answer 0, which waits for Simulate, these classes already
        // step here.
        SimCore.State = SCState_StartSim;
        ASSERT_EQ(calc(h, r, 0.001), 0);
        EXPECT_EQ(out, 0.25) << "the FMU's echo of its input";
        Model_OpAs<tDel>(d->Delete)(h);
        // The configuration outlives the instance: the handle is deleted first, then what the
        // reader stored in the record is released.
        c.freeCfg(cfg.get());
        EXPECT_TRUE(Reports.empty()) << Reports[0];

        // Without the substitute keys: New fails naming the first missing key.
        if (c.keys.empty()) continue;
        // The same FMU with the same links, only without the substitute keys, so that nothing else
        // can be the reason for the refusal. It needs a second name because the first import is
        // still there.
        const std::string bare = kind + "Bare";
        import(bare, md2(vars, "EchoSusp", "2.0", EchoGuid), info(bare, EchoGuid, c.c, links({c.in}, {c.out})),
               ECHOSUSP_PATH, "EchoSusp");
        ASSERT_NE(FMU_LookupProxy(c.c, bare.c_str()), nullptr);
        InfoSetStr(Inf, c.kindKey, bare.c_str());
        std::shared_ptr<void> cfg2 = c.cfg();
        EXPECT_EQ(ops.make(d, Inf, cfg2.get(), c.kindKey), nullptr);
        // New may have filled part of the record before it failed, so the release is due after a
        // failure as well.
        c.freeCfg(cfg2.get());
        ASSERT_FALSE(Reports.empty());
        EXPECT_NE(Reports[0].find("Missing entry"), std::string::npos) << Reports[0];
        // The text up to the first blank is the first key: "Susp.Spring.SubstModel = 20000" gives
        // "Susp.Spring.SubstModel".
        EXPECT_NE(Reports[0].find(c.keys.substr(0, c.keys.find(' '))), std::string::npos) << Reports[0];
        Reports.clear();
    }
}

TEST_F(SuspFMUTest, TheElementClassesDeclareTheirVocabulary)
{
    auto var = [](int c, const char *name) { return FMU_LookupIFVar(&FMU_GetProxy(c)->vars, name, 7); };
    // a class's variable for a row; where the class declares none, the row fails naming it
    auto varOf = [&](int c, const char *name) -> const tFMUIFVar & {
        return vtxtest::made(var(c, name), name);
    };
    auto hasConfig = [](int c, const std::string &key) {
        const tFMUProxy *p = FMU_GetProxy(c);
        for (int i = 0; i < p->nConfigs; ++i)
            if (key == p->configs[i].name) return true;
        return false;
    };
    // All twelve slots whatever nWheels says; the systems' control inputs carry "m", the
    // elements' "".
    for (int c : {ModelClass_Susp_SpringSystem, ModelClass_Susp_DamperSystem, ModelClass_Susp_BufferSystem,
                  ModelClass_Susp_StabiSystem}) {
        ASSERT_NE(var(c, "Force_RR4"), nullptr) << Model_Class2Str(c);
        EXPECT_STREQ(varOf(c, "CtrlIn_FL2").unit, "m");
        // The matrix sits in a nested record, so its offset is the sum of the outer member's, the
        // inner member's and the element's, where zy is 2 x 3 + 1 = 7.
        EXPECT_EQ(varOf(c, "Vhcl_Fr1.Tr2Fr0.zy").offset,
                  (int)(offsetof(tSusp_SystemIF, Vhcl_Fr1) + offsetof(tSusp_VhclFr1, Tr2Fr0) +
                        7 * sizeof(double)));
        EXPECT_EQ(varOf(c, "CfgIF.nWheels").dir, FMU_IFVar_Param);
    }
    EXPECT_STREQ(var(ModelClass_Susp_FrcSystem, "CtrlInStabi_RR4")->unit, "m");
    EXPECT_EQ(var(ModelClass_Susp_FrcSystem, "FrcParasiticFric_RL3")->offset,
              (int)(offsetof(tSusp_FrcSystemIF, FrcParasiticFric) + 8 * sizeof(double)));
    for (int c : {ModelClass_Susp_Spring, ModelClass_Susp_Damper, ModelClass_Susp_Buffer})
        EXPECT_STREQ(var(c, "CtrlIn")->unit, "") << Model_Class2Str(c);
    EXPECT_STREQ(var(ModelClass_Susp_Stabi, "R.CtrlIn")->unit, "");
    EXPECT_STREQ(var(ModelClass_Susp_TopMount, "damper_CtrlIn")->unit, "");
    EXPECT_EQ(var(ModelClass_SuspExtFrcs, "lSpring_FL")->offset, 0) << "at the very start of the record";
    EXPECT_STREQ(var(ModelClass_SuspExtFrcs, "lSpring_RR2")->name, "lSpring_RR2");
    // FL2 is the seventh slot and not the fifth, because the second rear axle is placed before it.
    EXPECT_EQ(var(ModelClass_SuspExtFrcs, "lSpring_FL2")->offset, (int)(6 * sizeof(double)));
    EXPECT_STREQ(var(ModelClass_SuspControl, "FrcBuffer_RR4")->unit, "N");
    EXPECT_EQ(var(ModelClass_SuspControl, "FrcBuffer_RR4")->dir, FMU_IFVar_In);
    EXPECT_STREQ(var(ModelClass_SuspControl, "SpringCtrlOut_FL")->unit, "");
    EXPECT_EQ(var(ModelClass_SuspControl, "CfgIF.VhclNo"), nullptr) << "the vehicle number is not passed";

    // The stabilizer keys for six axle names only; the marked keys an FMU does not read.
    for (const char *axle : {"F", "R", "R2", "F2", "R3", "R4"}) {
        // These are axle names, six for the twelve wheel slots, since a stabilizer joins the two
        // sides of an axle. FR names a wheel, which is why it is refused further down.
        EXPECT_TRUE(hasConfig(ModelClass_Susp_StabiSystem, std::string("Susp.StabiSystem.SubstModel.") + axle));
        EXPECT_TRUE(hasConfig(ModelClass_Susp_FrcSystem, std::string("Susp.FrcSystem.SubstModel.Stabi.") + axle + ".Amplify"));
    }
    // Two keys for the class and two per axle make 14.
    EXPECT_EQ(FMU_GetProxy(ModelClass_Susp_StabiSystem)->nConfigs, 2 + 2 * 6);
    EXPECT_FALSE(hasConfig(ModelClass_Susp_StabiSystem, "Susp.StabiSystem.SubstModel.FR"));
    // Three keys for the class, 3 + 2 + 9 + 6 = 20 for each of the twelve wheels and two for each
    // of the six axles make 3 + 240 + 12 = 255. A key added per wheel moves the total by 12, one
    // added per axle by 6.
    EXPECT_EQ(FMU_GetProxy(ModelClass_Susp_FrcSystem)->nConfigs, 3 + 12 * (3 + 2 + 9 + 6) + 6 * 2);
    EXPECT_EQ(FMU_GetProxy(ModelClass_Susp_TopMount)->nConfigs, 1);
    EXPECT_TRUE(hasConfig(ModelClass_Susp_ParasiticEffects, "Susp.Parasitic.Stiffness.SubstModel"));
    const tFMUConfigParam &ti = FMU_GetProxy(ModelClass_Susp_Spring)->configs[0];
    EXPECT_STREQ(ti.name, "Susp.Spring.TimeInvariant");
    // The documentation pointer is optional, so it is checked before its first line is read.
    ASSERT_NE(ti.doc, nullptr);
    EXPECT_STREQ(ti.doc->Lines[0], "_NO_FMU_");
    EXPECT_EQ(FMU_GetProxy(ModelClass_SuspControl)->nConfigs, 0);
    EXPECT_EQ(FMU_GetProxy(ModelClass_SuspEF_Stabi)->nConfigs, 0);
}

// Each controller slot reads its FMU's parameters under its own prefix "SuspControl.<slot>";
// DampCtrl writes each damper's speed times its gain as the damper's control signal.
TEST_F(SuspFMUTest, EachControllerSlotReadsItsOwnParameters)
{
    // Reference 20 keeps the gain clear of the speeds at 0 to 11 and the control signals at 100 to
    // 111. Its start value 1 differs from both gains set below, so a prefix that was not read
    // would show in the outputs.
    std::string vars = real("gain", 20, "parameter", 1) + steps();
    std::vector<std::string> ins, outs;
    for (int k = 0; k < 12; ++k) {
        const std::string w = Slot[k];
        vars += real("vDamper_" + w, k, "input") + real("DamperCtrlOut_" + w, 100 + k, "output");
        ins.push_back("vDamper_" + w);
        outs.push_back("DamperCtrlOut_" + w);
    }
    import("DampCtrl", md2(vars, "DampCtrl", "2.0", CtrlGuid),
           info("DampCtrl", CtrlGuid, ModelClass_SuspControl, links(ins, outs)), DAMPCTRL_PATH, "DampCtrl");
    const tModelClassDesc *d = FMU_LookupProxy(ModelClass_SuspControl, "DampCtrl");
    ASSERT_NE(d, nullptr) << Reports[0];
    // One imported FMU serves two slots. Their instances differ in nothing but the key passed to
    // New, from which the parameter prefix has to follow.
    InfoSetStr(Inf, "SuspControl.0.Kind", "DampCtrl");
    InfoSetStr(Inf, "SuspControl.3.Kind", "DampCtrl");
    InfoSetStr(Inf, "SuspControl.0.gain", "3");
    InfoSetStr(Inf, "SuspControl.3.gain", "-5");
    tSuspControl_CfgIF cfg{1, 0, 4};
    const tOps ops = opsFor(ModelClass_SuspControl);
    void *c0 = ops.make(d, Inf, &cfg, "SuspControl.0.Kind");
    void *c3 = ops.make(d, Inf, &cfg, "SuspControl.3.Kind");
    ASSERT_TRUE(c0 != nullptr && c3 != nullptr) << Reports[0];
    SimCore.State = SCState_Simulate;
    tSuspControl_IF a{}, b{};
    // Speeds run from 0.1 to 1.2, different in each slot, so two links that were swapped would be
    // noticed.
    for (int k = 0; k < 12; ++k) a.vDamper[k] = b.vDamper[k] = 0.1 * (k + 1);
    ASSERT_EQ(ops.step(d, c0, &a, 0.001), 0);
    ASSERT_EQ(ops.step(d, c3, &b, 0.001), 0);
    for (int k = 0; k < 12; ++k) {
        // For slot 2 with a speed of 0.3 the first controller gives 0.9 and the second -1.5. The
        // opposite signs show that neither instance uses the other's gain.
        EXPECT_DOUBLE_EQ(a.DamperCtrlOut[k], 3 * a.vDamper[k]) << k;
        EXPECT_DOUBLE_EQ(b.DamperCtrlOut[k], -5 * b.vDamper[k]) << k;
    }
    Model_OpAs<tDel>(d->Delete)(c0);
    Model_OpAs<tDel>(d->Delete)(c3);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// An FMU kind that is not fetched: each class names itself by its parameter prefix.
TEST_F(SuspFMUTest, AnUnknownFMUIsReportedWithTheClassesPrefix)
{
    const struct {
        int c;
        const char *kindKey;
        std::function<std::shared_ptr<void>()> cfg;
        // The prefix depends on the class: the control drops its slot number, while the elements
        // name their axle and effect. SuspModID 3 goes with SuspR, the zeroed one with SuspF, and
        // Type 1 with Friction.
        const char *message;
    } cases[] = {
        {ModelClass_SuspControl, "SuspControl.1.Kind", cfgOf<tSuspControl_CfgIF>([](auto &) {}),
         "SuspControl::Nope"},
        {ModelClass_SuspExtFrcs, "SuspExtFrcs.Kind", cfgOf<tSuspExtFrcsCfgIF>([](auto &) {}), "SuspExtFrcs::Nope"},
        {ModelClass_SuspEF_Buffer, "SuspExtFrcs.Buffer.Kind", cfgOf<tSuspExtFrcsCfgIF>([](auto &) {}),
         "SuspExtFrcs.Buffer::Nope"},
        {ModelClass_Susp_DamperSystem, "Susp.DamperSystem.Kind", cfgOf<tSusp_DamperSystemCfgIF>([](auto &) {}),
         "Susp_DamperSystem::Nope"},
        {ModelClass_Susp_Damper, "SuspR.Damper.Kind", cfgOf<tSusp_DamperCfgIF>([](auto &c) { c.SuspModID = 3; }),
         "SuspR.Damper::Nope"},
        {ModelClass_Susp_ParasiticEffects, "SuspF.Parasitic.Friction.Kind",
         cfgOf<tSusp_ParasiticCfgIF>([](auto &c) { c.Type = 1; }), "SuspF.Parasitic.Friction::Nope"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        InfoSetStr(Inf, c.kindKey, "Nope");
        std::shared_ptr<void> cfg = c.cfg();
        EXPECT_EQ(opsFor(c.c).make(&FMU_GetProxy(c.c)->desc, Inf, cfg.get(), c.kindKey), nullptr);
        // The whole list is compared, so a second message about the same lookup would fail the
        // test.
        EXPECT_EQ(Reports, (std::vector<std::string>{std::string("1: Internal error, FMU lookup failed: ") + c.message}));
    }
}

// No memory for the record that carries the configuration values (the context, or the kinematics'
// exchange record, the last allocation of New): New fails after the class's message and leaves
// nothing behind, instead of an instance running with its parameters unbound.
TEST_F(SuspFMUTest, NoMemoryForTheContextFailsNewAfterTheClassesMessage)
{
    // Without the replaced operator new no allocation could be counted or made to fail, and the
    // test would say nothing.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "the counting operator new is not in use";
    ASSERT_NE(knc("KnCMem", props(1)), nullptr) << Reports[0];
    const struct {
        int c;
        const char *kind, *kindKey, *in, *out;
        std::function<std::shared_ptr<void>()> cfg;
        std::function<void(void *)> freeCfg;
        const char *message;
    } cases[] = {
        {ModelClass_SuspExtFrcs, "EchoExt", "SuspExtFrcs.Kind", "lSpring_FL", "FrcSpring_FL",
         cfgOf<tSuspExtFrcsCfgIF>([](auto &) {}), noFree(), "SuspExtFrcs: Out of memory."},
        {ModelClass_SuspEF_Stabi, "EchoEFStabi", "SuspExtFrcs.Stabi.Kind", "lStabi_FL", "FrcStabi_FL",
         cfgOf<tSuspExtFrcsCfgIF>([](auto &) {}), noFree(), "SuspExtFrcs: Out of memory."},
        {ModelClass_SuspControl, "EchoCtrl", "SuspControl.0.Kind", "vDamper_FL", "DamperCtrlOut_FL",
         cfgOf<tSuspControl_CfgIF>([](auto &) {}), noFree(), "SuspControl: Out of memory."},
        {ModelClass_Susp_TopMount, "EchoTop", "SuspF.TopMount.Kind", "damper_vel", "vel",
         cfgOf<tSusp_TopMountCfgIF>([](auto &) {}), freeOf<tSusp_TopMountCfgIF>(), "suspension forces: Out of memory."},
        {ModelClass_SuspKnC, "KnCMem", "SuspF.Kin.Kind", nullptr, nullptr, cfgOf<tSuspKnC_CfgIF>([](auto &) {}),
         noFree(), "SuspKnC: Out of memory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.in != nullptr) {
            const std::string vars = real(c.in, 0, "input") + real(c.out, 256, "output") + steps();
            import(c.kind, md2(vars, "EchoSusp", "2.0", EchoGuid),
                   info(c.kind, EchoGuid, c.c, links({c.in}, {c.out})), ECHOSUSP_PATH, "EchoSusp");
        }
        const tModelClassDesc *d = FMU_LookupProxy(c.c, c.kind);
        ASSERT_NE(d, nullptr);
        InfoSetStr(Inf, c.kindKey, c.kind);
        // The record is handed out through the parameter and stored before New is called, so the
        // caller can release its contents even when New fails or throws. The kinematics needs its
        // own branch because its New takes a fourth argument.
        auto make = [&](std::shared_ptr<void> &cfg) -> void * {
            cfg = c.cfg();
            if (c.c == ModelClass_SuspKnC)
                return Model_OpAs<tKnCNew>(d->New)(Inf, static_cast<tSuspKnC_CfgIF *>(cfg.get()), c.kindKey, "");
            return opsFor(c.c).make(d, Inf, cfg.get(), c.kindKey);
        };
        std::shared_ptr<void> cfg;
        // A first run without failures counts the allocations, including those of the
        // configuration record, which is made within the counted span. Counting is switched off
        // again before the assertions, which may allocate themselves.
        TestAllocs = 0;
        TestCountAllocs = true;
        void *h = make(cfg);
        TestCountAllocs = false;
        const long n = TestAllocs;
        ASSERT_NE(h, nullptr);
        Model_OpAs<tDel>(d->Delete)(h);
        c.freeCfg(cfg.get());
        ASSERT_GT(n, 0);

        // The allocations of New from its last on, one failing at a time, until the one that
        // takes the record (the layers below may allocate after it).
        bool hit = false;
        // Goes backwards because the record sought is taken near the end of New. With n = 12 the
        // allocation numbers 11, 10, 9 and so on fail one at a time, each in a fresh New, until
        // the class's own message appears.
        for (long k = n - 1; k >= 0 && !hit; --k) {
            Reports.clear();
            // The counter restarts with each attempt, so that k means the same allocation as in
            // the first run.
            TestAllocs = 0;
            TestFailAllocAt = k;
            TestCountAllocs = true;
            try {
                h = make(cfg);
            } catch (const std::bad_alloc &) {
                // When the attempt throws, h still holds the handle of an earlier one that has
                // already been deleted. Clearing it keeps the delete at the end of the loop from
                // running on it twice.
                h = nullptr;
            }
            TestCountAllocs = false;
            // Failing is switched off before the search in the reports, which builds a string and
            // may need memory of its own.
            TestFailAllocAt = -1;
            c.freeCfg(cfg.get());
            hit = std::find(Reports.begin(), Reports.end(), std::string("1: ") + c.message) != Reports.end();
            if (hit) {
                EXPECT_EQ(h, nullptr);
                EXPECT_EQ(Reports.size(), 1u) << Reports[1];
                // A count of 0 shows that the failing New gave back the FMU's library. It holds
                // only because the handles of the earlier attempts were deleted as well.
                EXPECT_EQ(FMU_Fetch(c.c, c.kind)->libRefCount, 0) << "the instance deleted";
            }
            // A layer below can cope with a failed allocation and let New succeed. Such an
            // instance is not the case sought, but it has to go before the next attempt.
            if (h != nullptr) Model_OpAs<tDel>(d->Delete)(h);
        }
        // Guards against passing without a test: if no failed allocation led to the message, the
        // checks inside the loop never ran.
        EXPECT_TRUE(hit) << "no allocation of New said " << c.message;
    }
}

} // namespace
