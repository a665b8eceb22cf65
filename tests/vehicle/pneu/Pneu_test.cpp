// Tests of the toolbox's process-wide part and of the system: registration counting and user
// kinds, the default hooks, the interface defaults, the slot table, the reader (calculation
// order, pipe kinds, defaults, oversampling) and its refusals of bad descriptions, the port-state
// query, quantities and their parking when a system is deleted.
#include "tests/vehicle/pneu/PneuFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Adds nothing to the fixture beyond a suite name. The tests lean on what the fixture keeps
// between its helpers: Errors, Warnings and Infos collect logged messages, Decls the declared
// quantities, and systems the pneumatic systems a test has made. One registration of the toolbox
// is already held when a test body starts.
class PneuTest : public PneuFixture {};

// Reservoir -> T-piece -> two chambers: the order of the toolbox's own example.
const char *const TwoChambers = "Comp.Res.Type = Reservoir\n"
                                "Comp.Res.Pressure = 800000\n"
                                "Comp.T.Type = TPiece\n"
                                "Comp.Ch1.Type = DiscBrake\n"
                                "Comp.Ch1.Position = FL\n"
                                "Comp.Ch2.Type = DiscBrake\n"
                                "Comp.Ch2.Position = FR\n"
                                "Pipe.A = Res-2 T-1\n"
                                "Pipe.B = T-21 Ch1-1\n"
                                "Pipe.C = T-22 Ch2-1\n";

// Turns the calculation order into readable names. CalcOrderIsComp[i] decides which array
// CalcOrder[i] indexes, since component 0 and pipe 0 both appear as 0. Pipes get the prefix "P_",
// so pipe A reads "P_A" and cannot be mistaken for a component called A.
std::vector<std::string> orderNames(const tPneuSystem *s)
{
    std::vector<std::string> r;
    for (int i = 0; i < s->nCalcOrder; i++)
        r.push_back(s->CalcOrderIsComp[i] ? s->Comp[s->CalcOrder[i]]->Name
                                          : std::string("P_") + s->Pipe[s->CalcOrder[i]]->Name);
    return r;
}

// Register returns the count after its step, Cleanup the count before its step. With the fixture's
// registration held, the sequence runs 2, 3 on the way up and 3, 2, 1 on the way down, and the
// registry disappears with the call that returns 1.
TEST_F(PneuTest, RegistrationsAreCountedAndTheLastCleanupFreesTheRegistry)
{
    EXPECT_EQ(Pneu_Elements_Register(), 2);
    EXPECT_EQ(Pneu_Elements_Register(), 3);
    EXPECT_EQ(Pneu_Cleanup(), 3);
    EXPECT_EQ(Pneu_Cleanup(), 2);
    EXPECT_EQ(pneu_RegistrationCount(), 1);
    EXPECT_NE(pneu_LookupComp("Reservoir"), nullptr) << "the registry stays while one is held";
    EXPECT_EQ(Pneu_Cleanup(), 1);
    EXPECT_EQ(pneu_LookupComp("Reservoir"), nullptr);
    // A cleanup with nothing registered returns 0 and leaves the count at 0, not below it: the
    // next registration returns 1. That registration also puts the count back to what it was when
    // the test began.
    EXPECT_EQ(Pneu_Cleanup(), 0);
    EXPECT_EQ(Pneu_Elements_Register(), 1) << "a fresh start";
    // The list below names all 17 kinds, so a new built-in kind needs both this number and the
    // list changed. The count of 47 and the capacity steps in the user-kind test depend on it as
    // well.
    EXPECT_EQ(pneu_CompKindCount(), 17);
    for (const char *k : {"TPiece", "FootValve", "RelayValve", "TrailerValve", "SuspensionValve",
                          "SuspensionSpringValve", "DiscBrake", "DiscSpringBrake",
                          "ParkBrakeValve", "Trailer", "Reservoir", "ALBValve", "AirSpring",
                          "Suspension", "SuspensionSpring", "SuspCtrlValve", "EValve"})
        EXPECT_NE(pneu_LookupComp(k), nullptr) << k;
    EXPECT_NE(pneu_LookupPipe("ShortPipe"), nullptr);
    EXPECT_NE(pneu_LookupPipe("LongPipe"), nullptr);
}

// A user kind: a reservoir under another name, usable in a description; thirty of them grow the
// list past its first capacity without losing one.
TEST_F(PneuTest, UserComponentKindsJoinTheRegistry)
{
    // Taken by value, so the descriptor handed to the registrations below does not depend on where
    // the registry keeps its entries while the list grows.
    const tPneuElementDescr res = *pneu_LookupComp("Reservoir");
    // A name that is already taken is refused with -1 and adds no entry, which the exact count of
    // 47 further down confirms.
    EXPECT_EQ(Pneu_User_Component_Register("Reservoir", &res), -1);
    // With 17 built-in kinds, 13 places are left: Tank0 to Tank12 fill the list to 30 and Tank13
    // makes it grow to 60. The loop therefore registers kinds on both sides of the growth.
    EXPECT_EQ(pneu_CompKindCapacity(), 30);
    for (int i = 0; i < 30; i++)
        ASSERT_EQ(Pneu_User_Component_Register(("Tank" + std::to_string(i)).c_str(), &res), 0);
    EXPECT_EQ(pneu_CompKindCount(), 47);
    EXPECT_EQ(pneu_CompKindCapacity(), 60);
    // Tank7 was registered before the list grew, so this refusal shows that the duplicate check
    // still finds the older entries afterwards.
    EXPECT_EQ(Pneu_User_Component_Register("Tank7", &res), -1);
    // Tank29 was registered after the growth and Tank0 before it, so the description needs both to
    // be found. A starts at 3 bar and B at the reservoir's default pressure; with only a litre
    // each, two seconds are enough to bring them within 1 Pa of each other.
    tPneuSystem *s = make("Comp.A.Type = Tank29\nComp.A.Pressure = 300000\nComp.A.Volume = 0.001\n"
                          "Comp.B.Type = Tank0\nComp.B.Volume = 0.001\nPipe.P = A-2 B-1\n");
    ASSERT_NE(s, nullptr);
    run({s}, 2.0);
    EXPECT_NEAR(vol(s, "B", 1)->p, vol(s, "A", 2)->p, 1.0) << "the user kinds exchange air";
}

// The defaults frame errors and warnings with a title, a tab and a blank line and leave out the
// message number, here 1 and 2. Information text goes out unchanged, which is why only that format
// string brings its own line end.
TEST_F(PneuTest, DefaultHooksPrintToStandardOutputAndDeclareNothing)
{
    // Must come before the messages: while the fixture's recording hooks are in place the text
    // would end up in its lists and the captured output would stay empty.
    Pneu_ResetHooks();
    testing::internal::CaptureStdout();
    Pneu_LogErr(1, "bad %s", "thing");
    Pneu_LogWarn(2, "odd %d", 7);
    Pneu_LogInfo("plain %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error:\n\tbad thing\n\nWarning:\n\todd 7\n\nplain 1\n");
    double x = 0;
    int k = 0;
    int32_t l = 0;
    // The default declaration hooks take a null first argument and hand back null, so a program
    // that installs no hooks can still run code that declares quantities.
    EXPECT_EQ(Pneu_DDefDouble4(nullptr, "a", "", &x, 0), nullptr);
    EXPECT_EQ(Pneu_DDefInt(nullptr, "a", "", &k, 0), nullptr);
    EXPECT_EQ(Pneu_DDefLong(nullptr, "a", "", &l, 0), nullptr);
    EXPECT_EQ(Pneu_DDefStates(nullptr, 3, 0), nullptr);
}

TEST_F(PneuTest, InterfaceDefaults)
{
    // Two fields are spoiled first, so that an initialisation that skipped them would show. The
    // cast only supplies some non-null address; it is never followed.
    PneuIF.pAmb = 5;
    PneuIF.TrailerSupplyVol = reinterpret_cast<tPneuVolume *>(&PneuIF);
    Pneu_InitInterface();
    EXPECT_EQ(PneuIF.pAmb, 101325.0);
    EXPECT_EQ(PneuIF.TAmb, 293.15);
    EXPECT_EQ(PneuIF.TrailerSupplyVol, nullptr);
    EXPECT_EQ(PneuIF.TrailerBrakeVol, nullptr);
    // The reserved entries are pointers, and the test follows them: after the initialisation they
    // have to lead to a readable zero and not be null.
    EXPECT_EQ(*PneuIF.ReservedDbl[1][29], 0.0);
    EXPECT_EQ(*PneuIF.ReservedInt[0][0], 0);
    // A new system's interface: every pointer readable, air-spring slots without suspension.
    tPneuSystem *s = Pneu_System_New("X");
    ASSERT_NE(s, nullptr);
    // The system comes straight from Pneu_System_New, so it is entered in the fixture's list by
    // hand; newSystem does this itself.
    systems.push_back(s);
    // Each term follows a pointer of the new interface near the end of its table, so an entry left
    // null would stop the test here instead of giving a wrong sum.
    EXPECT_EQ(*s->IF.In[7] + *s->IF.Out[29] + *s->IF.IntIn[3] + *s->IF.EValve[9].zControl_trg, 0);
    EXPECT_EQ(s->IF.AirSpring[4].SuspNo, -1);
    EXPECT_EQ(s->IF.FootValve.z[0], 0.0) << "the override starts active, all closed";
    EXPECT_EQ(s->IF.FootValve.p[0], nullptr);
}

// The limit is on systems that exist at the same time, and names need not differ: thirty systems
// called "S" are accepted, and the thirty-first is refused with null and one error.
TEST_F(PneuTest, SlotTableHoldsThirtySystems)
{
    // The refused null name must not use up a slot, since the loop below still has to find all
    // thirty free.
    EXPECT_EQ(Pneu_System_New(nullptr), nullptr);
    // take also empties the list. Without that, the exact comparison further down would find this
    // message as well as the one about the limit.
    EXPECT_TRUE(anyHas(take(Errors), "no Prefix available"));
    for (int i = 0; i < 30; i++) ASSERT_NE(newSystem("S"), nullptr) << i;
    EXPECT_EQ(Pneu_System_New("S"), nullptr);
    EXPECT_EQ(take(Errors), std::vector<std::string>{"1: Pneumatic system error: too many pneumatic "
                                                     "systems defined, max. allowed: 30!"});
    // forget takes the deleted system out of the fixture's list, so that the pointer is not used
    // again. Every test that deletes a system itself pairs the two calls.
    Pneu_System_Delete(systems[4]);
    forget(systems[4]);
    tPneuSystem *again = newSystem("S");
    ASSERT_NE(again, nullptr);
    // SysId is the slot index counted from 0, so the fifth system made had number 4, and its freed
    // slot goes to the next system.
    EXPECT_EQ(again->SysId, 4) << "the lowest free slot";
}

TEST_F(PneuTest, CalculationOrderPutsEveryPipeBeforeItsComponents)
{
    tPneuSystem *s = make(TwoChambers);
    ASSERT_NE(s, nullptr);
    // The order is that of a walk down from the root: a pipe is entered on the way down, a
    // component only when all its outlets are done. From Res the walk takes A, then at T the
    // branch B with Ch1 and the branch C with Ch2, and only then T and Res themselves. T therefore
    // follows all three pipes that touch it.
    EXPECT_EQ(orderNames(s), (std::vector<std::string>{"P_A", "P_B", "Ch1", "P_C", "Ch2", "T", "Res"}));
    // The description has no Oversampling key, so the default of 5 sub-steps applies, and the
    // factor is its reciprocal, 1/5 = 0.2.
    EXPECT_EQ(s->OSRate, 5);
    EXPECT_DOUBLE_EQ(s->OSFactor, 0.2);
}

// A component that joins the network only through a second inlet is appended after its last
// inlet pipe; one not joined at all is reported, declared and never calculated.
TEST_F(PneuTest, UnusedComponentIsReportedDeclaredAndNeverCalculated)
{
    // Spare has a type and a pressure but no pipe. Such a description is still accepted; it is the
    // network around it that decides whether a component is calculated.
    tPneuSystem *s = make(std::string(TwoChambers) +
                          "Comp.Spare.Type = Reservoir\nComp.Spare.Pressure = 200000\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(take(Warnings), std::vector<std::string>{"1: Sys Unused Components defined in Info File!"});
    // The warning only says that there are unused components; which one it is goes out as
    // information, by index. Counted from 0 in the sorted list, Spare is 3.
    EXPECT_TRUE(anyHas(Infos, "Sys Component 3 defined, but not used!")) << "sorted: Ch1 Ch2 Res Spare T";
    Pneu_System_DeclQuants(s);
    EXPECT_EQ(Decls.count("Sys.Spare.Pressure"), 1u);
    // Four joined components and three pipes make seven entries, the same as without Spare.
    EXPECT_EQ(s->nCalcOrder, 7);
    run({s}, 0.1);
    // Compared exactly on purpose: nothing may touch the volume during the run, so the pressure is
    // still the very number read from the description.
    EXPECT_EQ(vol(s, "Spare", 1)->p, 200000.0);
}

TEST_F(PneuTest, PipeKindFollowsTheLengthAndLineDefaultsFillTheGaps)
{
    // The numbers behind the ports are length in metres and bore in millimetres. The limit belongs
    // to the short kind: 3.2 m gives a ShortPipe and 3.21 m a LongPipe. Two leaves out the bore
    // and Short as well, so both take it from the defaults.
    tPneuSystem *s = make("Comp.A.Type = Reservoir\nComp.B.Type = TPiece\nComp.C.Type = TPiece\n"
                          "Comp.D.Type = TPiece\n"
                          "Pipe.Short = A-21 B-1 3.2\nPipe.Long = A-22 C-1 3.21 12\n"
                          "Pipe.Two = A-23 D-1 2\n");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(pipe(s, "Short")->KindName, "ShortPipe");
    EXPECT_STREQ(pipe(s, "Long")->KindName, "LongPipe");
    EXPECT_STREQ(pipe(s, "Two")->KindName, "ShortPipe");
    // The pointers are compared, not the pressures: ports 21 and 23 must give the same volume
    // object, so that air drawn through one outlet is missing at the others too.
    EXPECT_EQ(vol(s, "A", 21), vol(s, "A", 23)) << "one volume behind all ports";
    double rho[4], m[4], E[4], VSeg = 0;
    // The arrays have room for exactly the four segments a long pipe is expected to have, so a
    // change of the segment count has to change them and the volume below together.
    ASSERT_EQ(pneu_LongPipe_Segments(pipe(s, "Long"), rho, m, E, &VSeg), 4);
    // Each segment is a cylinder of a quarter of the length: 3.21 / 4 = 0.8025 m times the 12 mm
    // cross-section of about 1.131e-4 m² gives about 9.08e-5 m³.
    EXPECT_NEAR(VSeg, 3.21 / 4 * M_PI / 4 * 0.012 * 0.012, 1e-15) << "12 mm bore, 4 segments";
    EXPECT_NEAR(rho[0], 101325.0 / (Pneu_R * 293.15), 1e-12) << "the default line state";
}

// A pipe's line is taken as the parameter file takes a line: a "#<...>" marker is none of its
// words (the marker in place of the downstream port was refused as a syntax error), a comment
// ends it.
TEST_F(PneuTest, PipeLineTakesTheCommentRuleOfTheParameterFile)
{
    // The first line has the marker as a word of its own and a trailing comment, the second has it
    // attached to the port with no space before it. Both must yield the same pipe, so the checks
    // on kind and segment volume are the same.
    const struct {
        const char *system, *line;
    } cases[] = {{"S1", "A-21 #<supply line> C-1 3.21 12 # to the tee"},
                 {"S2", "A-21#<the long one> C-1 3.21 12"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Each case uses its own system name because the first system still exists when the second
        // is made.
        tPneuSystem *s = make(std::string("Comp.A.Type = Reservoir\nComp.C.Type = TPiece\nPipe.Long = ") +
                                  c.line + "\n",
                              0.001, c.system);
        EXPECT_NE(s, nullptr) << testing::PrintToString(take(Errors));
        // Goes on to the next line instead of ending the test, so a refusal of the first form does
        // not hide the result of the second.
        if (s == nullptr) continue;
        EXPECT_STREQ(pipeOf(s, "Long").KindName, "LongPipe");
        double rho[4], m[4], E[4], VSeg = 0;
        ASSERT_EQ(pneu_LongPipe_Segments(pipe(s, "Long"), rho, m, E, &VSeg), 4);
        EXPECT_NEAR(VSeg, 3.21 / 4 * M_PI / 4 * 0.012 * 0.012, 1e-15) << "12 mm bore, 4 segments";
    }
}

// Pipe defaults outlive the system whose description set them and go only with the registry,
// whereas the oversampling rate belongs to one system. Three systems in turn show this: s sets the
// defaults, t inherits them, and u is made after the registry was released.
TEST_F(PneuTest, PipeDefaultsAndOversamplingComeFromTheDescription)
{
    // The five defaults are length in metres, bore in millimetres, pressure in bar, temperature in
    // °C and Lambda. Pipe.P gives no numbers and takes them all. A rate of 0 is not refused but
    // replaced by 5 with a warning, unlike a word or a rate beyond the limit, which make the read
    // fail.
    tPneuSystem *s = make("Oversampling = 0\nPipeDefaults = 5 8 2 30 0.01\n"
                          "Comp.A.Type = Reservoir\nComp.B.Type = TPiece\nPipe.P = A-2 B-1\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->OSRate, 5);
    EXPECT_TRUE(anyHas(Warnings, "Sys - Key 'Oversampling' in file ")) << testing::PrintToString(Warnings);
    EXPECT_TRUE(anyHas(Warnings, ": Invalid oversampling rate of 0. Default value of 5 is used instead."));
    EXPECT_STREQ(pipe(s, "P")->KindName, "LongPipe") << "5 m from the defaults";
    double rho[4], m[4], E[4], VSeg = 0;
    pneu_LongPipe_Segments(pipe(s, "P"), rho, m, E, &VSeg);
    // 2 bar becomes 2e5 Pa and 30 °C becomes 303.15 K before the density p / (R T) is formed.
    EXPECT_NEAR(rho[0], 2e5 / (Pneu_R * 303.15), 1e-12);
    // A quarter of 5 m is 1.25 m, and 64e-6 is the square of the 0.008 m bore.
    EXPECT_NEAR(VSeg, 1.25 * M_PI / 4 * 64e-6, 1e-15);
    // The defaults stay for later systems of the process, until the registry is released.
    tPneuSystem *t = make("Oversampling = 3\nComp.A.Type = Reservoir\nComp.B.Type = TPiece\n"
                          "Pipe.P = A-2 B-1\n", 0.001, "T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->OSRate, 3);
    // This description has no PipeDefaults and its pipe no length, so only the 5 m left over from
    // the first system can make it a LongPipe.
    EXPECT_STREQ(pipe(t, "P")->KindName, "LongPipe");
    // Both systems go before the registry that supplied their kinds is released.
    Pneu_System_Delete(s);
    Pneu_System_Delete(t);
    forget(s);
    forget(t);
    Pneu_Cleanup();
    // A return value of 1 proves that the cleanup above gave up the last registration. If another
    // one were still held, the pipe defaults would have survived and the last check would be about
    // nothing.
    ASSERT_EQ(Pneu_Elements_Register(), 1);
    tPneuSystem *u = make("Comp.A.Type = Reservoir\nComp.B.Type = TPiece\nPipe.P = A-2 B-1\n");
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(pipe(u, "P")->KindName, "ShortPipe");
}

// "env" takes the ambient temperature of the moment the reservoir is made, and keeps it.
TEST_F(PneuTest, ReservoirAtTheAmbientTemperatureOfItsCreation)
{
    // Has to be set before make, because "env" is resolved while the description is read.
    PneuIF.TAmb = 280.0;
    tPneuSystem *s = make("Comp.R.Type = Reservoir\nComp.R.Temperature = env\nComp.T.Type = TPiece\n"
                          "Pipe.P = R-2 T-1\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vol(s, "R", 2)->T, 280.0);
    // The ambient value moves after the reservoir exists; one that followed it would leave 280 K
    // during the run.
    TAmb = 300.0;
    run({s}, 0.1);
    EXPECT_DOUBLE_EQ(vol(s, "R", 2)->T, 280.0) << "equal pressures: no flow, whatever the temperatures";
    // The T-piece gives no temperature and starts at 293.15 K although the ambient value was 280 K
    // at that moment: only "env" asks for the ambient one.
    EXPECT_DOUBLE_EQ(vol(s, "T", 1)->T, 293.15);
}

// A system whose name is listed under "PSys.<i>.Name" reads the keys of that block.
TEST_F(PneuTest, NamedBlockSelectsTheSystemsKeys)
{
    // The block numbers 0 and 3 leave a gap, so the search for the name must not stop at the first
    // missing index. Each block has components of its own: finding A and not X shows that only
    // block 3 was read.
    const std::string text = "PSys.0.Name = Other\nPSys.3.Name = Mine\n"
                             "PSys.0.Comp.X.Type = Reservoir\nPSys.0.Comp.Y.Type = TPiece\n"
                             "PSys.0.Pipe.P = X-2 Y-1\n"
                             "PSys.3.Comp.A.Type = Reservoir\nPSys.3.Comp.A.Pressure = 3e5\n"
                             "PSys.3.Comp.B.Type = TPiece\nPSys.3.Pipe.Q = A-2 B-1\n";
    tPneuSystem *s = make(text, 0.001, "Mine");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(comp(s, "A"), nullptr);
    EXPECT_EQ(comp(s, "X"), nullptr);
    EXPECT_EQ(vol(s, "A", 2)->p, 3e5);
}

// One description that must be refused. The field what also serves as the name of the test, so it
// has to be unique and made of letters and digits. The result rc is -1 when there are no
// components at all and -2 in every other case of the table.
struct tBadCase {
    const char *what;
    std::string text;
    int rc;
    const char *message; // part of the one error expected ("" for none)
};

// GoogleTest finds this function by its argument type and uses it to print the parameter; without
// it a failure would show the bytes of the struct.
void PrintTo(const tBadCase &c, std::ostream *os)
{
    *os << c.what;
}

class PneuBadDescription : public PneuFixture, public ::testing::WithParamInterface<tBadCase> {};

// Three components that are valid by themselves but not yet joined. Alone it is the case without
// pipes; the other cases add a pipe and one thing that is wrong, so that the expected error is the
// only one.
const std::string Base = "Comp.Res.Type = Reservoir\nComp.T.Type = TPiece\n"
                         "Comp.Ch.Type = DiscBrake\nComp.Ch.Position = FL\n";

TEST_P(PneuBadDescription, IsRefusedNamingTheKey)
{
    const tBadCase &c = GetParam();
    // newSystem binds the outputs a brake chamber writes to. With a bare Pneu_System_New the cases
    // with a piped chamber could be refused for that reason and not for the one they name.
    tPneuSystem *s = newSystem();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Pneu_System_Read(s, info(c.text), 0.001), c.rc);
    EXPECT_EQ(s->nComp, 0) << "nothing is kept";
    EXPECT_EQ(s->nPipe, 0);
    // A trailer valve enters the address of its volume here while it is read. When the read fails
    // the volume goes with the component, so an address left behind would point at nothing.
    EXPECT_EQ(PneuIF.TrailerSupplyVol, nullptr) << "a valve's publication is withdrawn";
    const std::vector<std::string> errs = take(Errors);
    // A component without a type makes the read fail with -2 but logs no error; an empty message
    // stands for that.
    if (*c.message == '\0') {
        EXPECT_EQ(errs, std::vector<std::string>{});
    } else {
        // Exactly one error is allowed: the read has to end at the first cause and not report what
        // follows from it.
        ASSERT_EQ(errs.size(), 1u) << testing::PrintToString(errs);
        EXPECT_NE(errs[0].find(c.message), std::string::npos) << errs[0];
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix: the error number 1 and the name of the system.
        EXPECT_EQ(errs[0].rfind("1: Sys", 0), 0u) << errs[0];
    }
}

// Some cases need a look at the network. In Ring every component has an inlet pipe, in TwoRoots
// both Res and Res2 have none; the root must be exactly one, so both give the same message. The
// loop cases do have the root Res, but R2 is fed again from its own outlet, and the error names
// the pipe that closes the loop. OutletTwice shows that ports 2 and 21 are the same outlet: after
// Res-2, Res-21 is already used.
INSTANTIATE_TEST_SUITE_P(
    Cases, PneuBadDescription,
    ::testing::Values(
        tBadCase{"NoComponents", "Pipe.A = X-2 Y-1\n", -1, "Sys - No pneumatic components found!"},
        tBadCase{"NoPipes", Base, -2, "Sys - No pneumatic pipes found!"},
        tBadCase{"NoType", Base + "Comp.Odd.Pressure = 2\nPipe.A = Res-2 T-1\n", -2, ""},
        tBadCase{"UnknownKind", Base + "Comp.Odd.Type = Teapot\n", -2,
                 "Sys - Unknown pneumatic component 'Teapot'"},
        tBadCase{"SyntaxNoDash", Base + "Pipe.A = Res-2 T1\n", -2,
                 "Sys - Syntax error in line: 'Pipe.A = Res-2 T1' in file"},
        tBadCase{"UnknownDown", Base + "Pipe.A = Res-2 Tee-1\n", -2,
                 "Sys - Pipe.A: unknown component Tee. "},
        tBadCase{"UnknownUp", Base + "Pipe.A = Rez-2 T-1\n", -2, "Sys - Pipe.A: unknown component Rez."},
        tBadCase{"NoSuchOutlet", Base + "Pipe.A = Res-26 T-1\n", -2,
                 "Sys - Pneumatic Pipe.A: no outlet '26' for component 'Res' available!"},
        tBadCase{"NoSuchInlet", Base + "Pipe.A = Res-2 T-4\n", -2,
                 "Sys - Pneumatic.Pipe.A: no inlet '4' for component 'T' available!"},
        tBadCase{"ChamberHasNoOutlet", Base + "Pipe.A = Res-2 Ch-1\nPipe.B = Ch-2 T-1\n", -2,
                 "no outlet '2' for component 'Ch' available!"},
        tBadCase{"PortZeroIsNoPort", Base + "Pipe.A = Res-0 T-1\n", -2, "no outlet '0'"},
        tBadCase{"OutletTwice", Base + "Pipe.A = Res-2 T-1\nPipe.B = Res-21 Ch-1\n", -2,
                 "Sys - Pneumatic.Pipe.B: outlet '21' of component 'Res' already used!"},
        tBadCase{"InletTwice", Base + "Pipe.A = Res-21 T-1\nPipe.B = Res-22 T-1\n", -2,
                 "Sys - Pneumatic.Pipe.B: inlet '1' of component 'T' already used!"},
        tBadCase{"TwoRoots",
                 Base + "Comp.Res2.Type = Reservoir\nPipe.A = Res-2 T-1\nPipe.B = Res2-2 Ch-1\n", -2,
                 "Sys - No root component found!"},
        tBadCase{"Ring", "Comp.A.Type = TPiece\nComp.B.Type = TPiece\nPipe.P = A-21 B-1\nPipe.Q = B-21 A-1\n",
                 -2, "Sys - No root component found!"},
        tBadCase{"LoopBehindTheRoot",
                 Base + "Comp.R2.Type = Reservoir\nPipe.A = Res-2 T-1\nPipe.B = T-21 R2-11\n"
                        "Pipe.C = R2-21 T2-1\nComp.T2.Type = TPiece\nPipe.D = T2-21 R2-12\n",
                 -2, "Key 'Pipe.D' in file (memory block): the pipe closes a loop at component 'R2'"},
        tBadCase{"LoopAtOneComponent",
                 Base + "Comp.R2.Type = Reservoir\nPipe.A = Res-2 T-1\nPipe.B = T-21 R2-11\n"
                        "Pipe.C = R2-21 R2-12\n",
                 -2, "Key 'Pipe.C' in file (memory block): the pipe closes a loop at component 'R2'"},
        tBadCase{"NegativeVolume", Base + "Comp.Res.Volume = -0.1\nPipe.A = Res-2 T-1\n", -2,
                 "Sys - Key 'Comp.Res.Volume' in file (memory block) must be greater than 0 (got -0.1)!"},
        tBadCase{"ZeroChamberVolume", Base + "Comp.Ch.VMin = 0\nPipe.A = Res-2 Ch-1\n", -2,
                 "Key 'Comp.Ch.VMin' in file (memory block) must be greater than 0 (got 0)!"},
        tBadCase{"ChamberVMaxBelowVMin", Base + "Comp.Ch.VMax = 0.0001\nPipe.A = Res-2 Ch-1\n", -2,
                 "Key 'Comp.Ch.VMax' in file (memory block) must be greater than 'Comp.Ch.VMin'"},
        tBadCase{"NegativeCaliber", Base + "Pipe.A = Res-2 T-1 1 -8\n", -2,
                 "Key 'Pipe.A' in file (memory block): the caliber must be greater than 0"},
        tBadCase{"ZeroCaliber", Base + "Pipe.A = Res-2 T-1 1 0\n", -2, "the caliber must be greater than 0"},
        tBadCase{"NegativeLength", Base + "Pipe.A = Res-2 T-1 -1\n", -2, "the length not negative"},
        tBadCase{"NegativeDiameter",
                 "Comp.S.Type = Reservoir\nComp.AS.Type = AirSpring\nComp.AS.Position = FL\n"
                 "Comp.AS.EffectiveDiameter = -0.3\nPipe.A = S-2 AS-1\n",
                 -2, "Key 'Comp.AS.EffectiveDiameter' in file (memory block) must be greater than 0"},
        tBadCase{"TextBlockForANumber", Base + "Comp.Res.Pressure:\n\t1\n\t2\nPipe.A = Res-2 T-1\n", -2,
                 "Sys - Reading key 'Comp.Res.Pressure' in file"},
        // a word or a number with a tail read as 0 or its leading part
        tBadCase{"AWordForANumber", Base + "Comp.Res.Pressure = high\nPipe.A = Res-2 T-1\n", -2,
                 "Sys - Key 'Comp.Res.Pressure' in file (memory block): value 'high' is no number!"},
        tBadCase{"ANumberWithATail", Base + "Comp.Res.Volume = 0.02l\nPipe.A = Res-2 T-1\n", -2,
                 "Sys - Key 'Comp.Res.Volume' in file (memory block): value '0.02l' is no number!"},
        tBadCase{"AWordForTheOversampling", "Oversampling = fast\n" + Base + "Pipe.A = Res-2 T-1\n", -2,
                 "Sys - Key 'Oversampling' in file (memory block): value 'fast' is no whole number!"},
        tBadCase{"AFractionOfAQuantitySwitch", "DeclQuants.All = 0.5\n" + Base + "Pipe.A = Res-2 T-1\n", -2,
                 "Sys - Key 'DeclQuants.All' in file (memory block): value '0.5' is no whole number!"},
        tBadCase{"ChamberWithoutPosition", "Comp.Res.Type = Reservoir\nComp.Ch.Type = DiscBrake\nPipe.A = Res-2 Ch-1\n",
                 -2, "Sys - Key 'Comp.Ch.Position' not found in file"},
        tBadCase{"ChamberAtAnUnknownWheel",
                 "Comp.Res.Type = Reservoir\nComp.Ch.Type = DiscBrake\nComp.Ch.Position = XX\n"
                 "Pipe.A = Res-2 Ch-1\n",
                 -2,
                 "Sys - Unknown brake position 'XX' in file"},
        tBadCase{"ValveWithZero", Base + "Comp.FV.Type = FootValve\nComp.FV.1.SupplyValve = 5e-8 0.4 0\n"
                                         "Pipe.A = Res-2 FV-11\n",
                 -2, "Sys - Reading key 'Comp.FV.1.SupplyValve' in file '(memory block)', all "
                     "valve parameters have to be > 0.0!"},
        tBadCase{"ValveCriticalRatioOne", Base + "Comp.FV.Type = FootValve\nComp.FV.2.ReleaseValve = 5e-8 1\n"
                                                 "Pipe.A = Res-2 FV-11\n",
                 -2, "the critical pressure ratio has to be below 1.0!"},
        tBadCase{"TrailerHeadWithoutValve", "Comp.Cpl.Type = Trailer\nComp.T.Type = TPiece\nPipe.A = Cpl-21 T-1\n",
                 -2, "Sys - Trailer: No 'TrailerValve' available!"},
        tBadCase{"FootValvePedalPort", Base + "Comp.FV.Type = FootValve\nPipe.A = Res-2 FV-4\n", -2,
                 "no inlet '4' for component 'FV' available!"},
        tBadCase{"RelayExhaust", Base + "Comp.RV.Type = RelayValve\nPipe.A = Res-2 RV-1\nPipe.B = RV-3 T-1\n",
                 -2, "no outlet '3' for component 'RV' available!"},
        tBadCase{"ValveWithAWord", Base + "Comp.FV.Type = FootValve\nComp.FV.1.SupplyValve = 5e-8 0.4 x\n"
                                         "Pipe.A = Res-2 FV-11\n",
                 -2, "Sys - Reading key 'Comp.FV.1.SupplyValve' in file '(memory block)': '5e-8 0.4 x' is "
                     "not up to five numbers (Csonic, b, opening and closing time, dpOpen)!"},
        tBadCase{"ValveOfSixNumbers", Base + "Comp.FV.Type = FootValve\nComp.FV.1.SupplyValve = 5e-8 0.4 1 1 1e5 3\n"
                                             "Pipe.A = Res-2 FV-11\n",
                 -2, "is not up to five numbers"},
        tBadCase{"PipeWithAWord", Base + "Pipe.A = Res-2 T-1 1 8x\n", -2,
                 "Sys - Syntax error in line: 'Pipe.A = Res-2 T-1 1 8x' in file (memory block)"},
        // Numbers as the parameter reader takes them: read at their digits "1-2" was the two
        // numbers 1 and -2, "T-1x" port 1 and "2x" a pipe pressure of 2 bar.
        tBadCase{"PipeWithGluedNumbers", Base + "Pipe.A = Res-2 T-1 1-2\n", -2,
                 "Sys - Syntax error in line: 'Pipe.A = Res-2 T-1 1-2' in file (memory block)"},
        tBadCase{"PortWithATail", Base + "Pipe.A = Res-2 T-1x\n", -2,
                 "Sys - Syntax error in line: 'Pipe.A = Res-2 T-1x' in file (memory block)"},
        tBadCase{"ValveWithGluedNumbers", Base + "Comp.FV.Type = FootValve\nComp.FV.1.SupplyValve = 5e-8 0.4-1\n"
                                                "Pipe.A = Res-2 FV-11\n",
                 -2, "Sys - Reading key 'Comp.FV.1.SupplyValve' in file '(memory block)': '5e-8 0.4-1' is "
                     "not up to five numbers (Csonic, b, opening and closing time, dpOpen)!"},
        tBadCase{"PipeDefaultsWithATail", Base + "PipeDefaults = 5 8 2x\nPipe.A = Res-2 T-1\n", -2,
                 "Sys - Reading key 'PipeDefaults' in file '(memory block)': '5 8 2x' is not up to five "
                 "numbers (length, caliber, pressure, temperature, Lambda)!"},
        // The defaults have five fields: a sixth number was taken without a word; a port number is
        // a whole one, "1.5" was port 1.
        tBadCase{"PipeDefaultsOfSixNumbers", Base + "PipeDefaults = 5 8 2 30 0.01 7\nPipe.A = Res-2 T-1\n",
                 -2, "Sys - Reading key 'PipeDefaults' in file '(memory block)': '5 8 2 30 0.01 7' is not "
                     "up to five numbers (length, caliber, pressure, temperature, Lambda)!"},
        tBadCase{"PortWithAFraction", Base + "Pipe.A = Res-2 T-1.5\n", -2,
                 "Sys - Syntax error in line: 'Pipe.A = Res-2 T-1.5' in file (memory block)"},
        tBadCase{"DiscRadiusZero", Base + "Comp.Ch.DiscRadius = 0\nPipe.A = Res-2 Ch-1\n", -2,
                 "Key 'Comp.Ch.DiscRadius' in file (memory block) must be greater than 0 (got 0)!"},
        tBadCase{"NegativeFriction", Base + "Comp.Ch.FrictionCoefficient = -0.3\nPipe.A = Res-2 Ch-1\n", -2,
                 "Key 'Comp.Ch.FrictionCoefficient' in file (memory block) must not be negative (got -0.3)!"},
        tBadCase{"NumberNotFinite", Base + "Comp.Ch.SpringConstant = nan\nPipe.A = Res-2 Ch-1\n", -2,
                 "Key 'Comp.Ch.SpringConstant' in file (memory block) must be a finite number (got nan)!"},
        tBadCase{"OversamplingBeyondItsLimit", Base + "Oversampling = 100000\nPipe.A = Res-2 T-1\n", -2,
                 "Sys - Key 'Oversampling' in file (memory block): oversampling rate 100000 beyond the limit "
                 "of 1000 sub-steps per cycle!"},
        tBadCase{"TrailerValvePort41",
                 Base + "Comp.TV.Type = TrailerValve\nPipe.A = Res-2 TV-1\nPipe.B = Res-22 TV-41\n", -2,
                 "no inlet '41' for component 'TV' available!"}),
    [](const testing::TestParamInfo<tBadCase> &i) { return std::string(i.param.what); });

// The chamber's slots must lead somewhere: a chamber at a wheel the owner did not bind would
// otherwise write into the shared zero every input reads.
TEST_F(PneuTest, ChamberNeedsBoundOutputs)
{
    // Made without newSystem on purpose, since that would bind the outputs. The chamber at FL
    // needs two of them, Out[0] and Out[10], and the system is refused as long as they are not
    // connected.
    tPneuSystem *s = Pneu_System_New("Sys");
    ASSERT_NE(s, nullptr);
    systems.push_back(s);
    EXPECT_EQ(Pneu_System_Read(s, info(Base + "Pipe.A = Res-2 Ch-1\n"), 0.001), -2);
    EXPECT_EQ(take(Errors), std::vector<std::string>{"1: Sys - DiscBrake Ch: 'pSys'->IF.Out[0] and "
                                                     "'pSys'->IF.Out[10] need to be connected!"});
    // Still zero after the attempt: nothing was written through the unbound outputs into the value
    // that the unbound inputs share.
    EXPECT_EQ(pneu_DblZero, 0.0);
}

// A valve key of fewer than four numbers takes the defaults of the rest, as the key's reader
// says; with all four it says nothing. A copy read quietly says nothing either.
TEST_F(PneuTest, ValveOfFewNumbersTakesTheDefaultsAndSaysSo)
{
    tPneuSystem *s = newSystem();
    ASSERT_NE(s, nullptr);
    // kOpen and kClose are the reciprocals of the opening and closing times: 0.01 s gives 100,
    // 0.02 s gives 50, and the default of 0.05 s gives 20. In the second case only the closing
    // time is missing, so b and kOpen come from the key and kClose is 20.
    struct {
        const char *value;
        double b, kOpen, kClose;
        const char *said; // "" for nothing
    } cases[] = {
        {"5e-8 0.3 0.01 0.02", 0.3, 100, 50, ""},
        {"5e-8 0.3 0.01", 0.3, 100, 20, "gives 3 of the valve's numbers ('5e-8 0.3 0.01'): the default closing time 0.05 s is used"},
        {"5e-8", 0.4, 20, 20, "gives 1 of the valve's numbers ('5e-8'): the defaults critical pressure ratio 0.4 and times 0.05 s are used"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Cleared for each case, so that a number left out cannot be filled by the value the
        // previous case stored.
        tPneuValve v{};
        tInfo *inf = info(std::string("V = ") + c.value + "\n");
        ASSERT_EQ(pneu_GetValve(s, inf, "V", &v), 0);
        EXPECT_DOUBLE_EQ(v.b, c.b);
        EXPECT_DOUBLE_EQ(v.kOpen, c.kOpen);
        EXPECT_DOUBLE_EQ(v.kClose, c.kClose);
        const std::vector<std::string> w = take(Warnings);
        if (*c.said == '\0') {
            EXPECT_EQ(w, std::vector<std::string>{});
        } else {
            ASSERT_EQ(w.size(), 1u);
            EXPECT_NE(w[0].find(std::string("Sys - Key 'V' in file (memory block) ") + c.said), std::string::npos)
                << w[0];
        }
        // The flag silences only the warning: the second read of the same key still succeeds. It
        // is set back at the end of the pass, because the next case expects its warning again.
        s->QuietRead = 1;
        ASSERT_EQ(pneu_GetValve(s, inf, "V", &v), 0);
        EXPECT_EQ(take(Warnings), std::vector<std::string>{});
        s->QuietRead = 0;
    }
}

// Both systems are called "Sys", and the query looks them up by name. The second one sits in the
// higher slot, so its 3e5 Pa is found and not the 2e5 Pa of the first.
TEST_F(PneuTest, PortStateComesFromTheSystemInTheHighestSlot)
{
    tPneuSystem *a = make("Comp.R.Type = Reservoir\nComp.R.Pressure = 2e5\nComp.T.Type = TPiece\nPipe.P = R-2 T-1\n");
    tPneuSystem *b = make("Comp.R.Type = Reservoir\nComp.R.Pressure = 3e5\nComp.T.Type = TPiece\nPipe.P = R-2 T-1\n");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    double V = 0, p = 0, T = 0, rho = 0;
    ASSERT_EQ(Pneu_GetPortState("Sys", "R", 21, &V, &p, &T, &rho), 0);
    EXPECT_EQ(p, 3e5);
    // The description gives neither volume nor temperature, so these are the reservoir's defaults:
    // 0.1 m³ and 293.15 K.
    EXPECT_EQ(V, 0.1);
    EXPECT_EQ(T, 293.15);
    EXPECT_DOUBLE_EQ(rho, 3e5 / (Pneu_R * 293.15));
    // The three calls fail one level further down each time: system, component, port. All return
    // -1, so only the logged text tells which name was not found.
    EXPECT_EQ(Pneu_GetPortState("None", "R", 1, &V, &p, &T, &rho), -1);
    EXPECT_EQ(Pneu_GetPortState("Sys", "Q", 1, &V, &p, &T, &rho), -1);
    EXPECT_EQ(Pneu_GetPortState("Sys", "T", 23, &V, &p, &T, &rho), -1);
    EXPECT_EQ(take(Errors),
              (std::vector<std::string>{"1: Pneu_GetPortState: no pneumatic system 'None' available!",
                                        "1: Pneu_GetPortState - Sys: no component 'Q' available!",
                                        "1: Pneu_GetPortState - Sys: no component port '23' for "
                                        "component 'T' available!"}));
}

TEST_F(PneuTest, DeletingTheLastSystemClearsTheInterface)
{
    tPneuSystem *s = make(TwoChambers);
    ASSERT_NE(s, nullptr);
    // There is no trailer valve in this description, so the address is entered by hand. It points
    // into the system about to be deleted and must not outlive it.
    PneuIF.TrailerSupplyVol = vol(s, "Res", 1);
    Pneu_System_Delete(s);
    forget(s);
    // The values go to zero and not back to the 101325 Pa and 293.15 K that Pneu_InitInterface
    // sets, so the interface has to be initialised again before it is used for another system.
    EXPECT_EQ(PneuIF.pAmb, 0.0);
    EXPECT_EQ(PneuIF.TAmb, 0.0);
    EXPECT_EQ(PneuIF.TrailerSupplyVol, nullptr);
    EXPECT_EQ(PneuIF.TrailerBrakeVol, nullptr);
}

// Quantities are named by system, component and suffix, follow the switches, and point at
// parked storage once the system is gone.
TEST_F(PneuTest, QuantitiesFollowTheSwitchesAndAreParkedOnDelete)
{
    // Only the temperature switch is on. Pressure is declared without any switch, while density
    // and the pipe quantities stay out.
    tPneuSystem *s = make(std::string(TwoChambers) + "DeclQuants.Temperature = 1\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    // The address is checked and not just the name: the declared quantity has to be the variable
    // the calculation writes, or its readers would see a value that never changes.
    EXPECT_EQ(Decls.at("Sys.Ch1.Pressure").addr, &vol(s, "Ch1", 1)->p);
    EXPECT_EQ(Decls.at("Sys.Ch1.Pressure").unit, "Pa");
    EXPECT_EQ(Decls.at("Sys.Ch1.pGrad").unit, "bar/s");
    EXPECT_EQ(Decls.count("Sys.Res.Temperature"), 1u);
    EXPECT_EQ(Decls.count("Sys.Res.Density"), 0u);
    EXPECT_EQ(Decls.count("Sys.P_A.mp"), 0u) << "pipes need their switch";
    const size_t n = Decls.size();
    // Remembers every address declared while the system is alive, so that after the deletion none
    // of them may still be in use.
    std::set<const void *> inside;
    for (const auto &d : Decls) inside.insert(d.second.addr);
    Pneu_System_Delete(s);
    forget(s);
    // Deleting declares each name once more with another address. Decls is keyed by name, so the
    // entries are replaced and their number stays the same; a larger number would mean that a name
    // had changed.
    EXPECT_EQ(Decls.size(), n) << "the same names again";
    std::set<const void *> parked;
    for (const auto &d : Decls) {
        EXPECT_EQ(inside.count(d.second.addr), 0u) << d.first;
        parked.insert(d.second.addr);
    }
    // All names share a single variable, so after the deletion they can still be read but no
    // longer tell the quantities apart.
    EXPECT_EQ(parked.size(), 1u) << "one parked double";

    tPneuSystem *t = make(std::string(TwoChambers) + "DeclQuants.Pipes = 1\nDeclQuants.Flux = 1\n"
                                                     "DeclQuants.Density = 1\n");
    ASSERT_NE(t, nullptr);
    // The parked names of the first system are still in the map, "Sys.Res.Temperature" among them,
    // and would make the last check fail.
    Decls.clear();
    Pneu_System_DeclQuants(t);
    EXPECT_EQ(Decls.at("Sys.P_A.mp").addr, &pipe(t, "A")->End1.mp);
    // The pipe declares its temperature although the temperature switch is off here; the
    // reservoir, which does depend on that switch, declares none.
    EXPECT_EQ(Decls.at("Sys.P_A.Temperature").unit, "K");
    EXPECT_EQ(Decls.count("Sys.Res.Density"), 1u);
    EXPECT_EQ(Decls.count("Sys.Res.Temperature"), 0u);
}

} // namespace
