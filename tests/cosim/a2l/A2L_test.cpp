// Tests of the A2L module and the A2L project from a parameter file: the lines of an
// ASAP2Parameters file read into records (words, addresses, events, skipped lines), the data and
// quantity types of variables by hand-worked ranges, the declaration with its names, access by
// variable name, release back to dummies, the raw-value conversions, byte orders and the IF_DATA
// vocabularies.
#include "cosim/a2l/a2l.h"
#include "cosim/a2l/a2l_Info.h"

#include "core/dict/DataDict.h"
#include "infofile/Info.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <string>

namespace {

class A2LTest : public ReportsFixture {
  protected:
    tInfo *Inf = nullptr;
    tA2L *Project = nullptr;

    void SetUp() override
    {
        catchReports();
        DDictInit();
        Inf = InfoNew();
    }
    void TearDown() override
    {
        a2l_FreeVariables(Project);
        InfoDelete(Inf);
        DDictUninit();
        releaseReports();
    }
    // The project of a parameter text.
    tA2L *read(const std::string &body)
    {
        const std::string text = "#INFOFILE1.1 - Do not remove this line!\n" + body;
        InfoDelete(Inf);
        Inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, Inf, text.c_str(), (int)text.size()), 0)
            << (errs != nullptr && errs->Msg != nullptr ? errs->Msg : "") << " line "
            << (errs != nullptr ? errs->Line : 0);
        a2l_FreeVariables(Project);
        Project = a2linfo_RdProject(Inf, nullptr);
        return Project;
    }
    tA2L_Module *mod(int i = 0) { return a2l_GetModule(Project, i); }
};

const char *const Base = "Project = P\nModules = M\n"
                         "M.Compu_Methods:\n"
                         "\tIdent - %6.0 IDENTICAL\n"
                         "\tLin1m100 - %6.0 LINEAR 1 -100\n"
                         "\tLinNeg - %6.0 LINEAR -1 0\n"
                         "\tRat1 - %6.0 RAT_FUNC 0 1 0 0 0 1 Straight 1 0\n"
                         "\tRat2 - %6.0 RAT_FUNC 0 2 0 0 0 1 Straight 0.5 0\n"
                         "\tSpeed km/h %6.1 LINEAR 0.1 0\n";

TEST_F(A2LTest, ProjectLinesGiveRecordsAndBadLinesAreSkipped)
{
    read(std::string(Base) +
         "M.Characteristics:\n"
         "\tGain 0x2000 0 UWORD MSB_FIRST 0 100 Ident 0 1 3 0 RL\n"
         "\tGains 0x2004 0 UWORD MSB_LAST 0 100 Ident 0 1 3 0 RL - \"a long text\" 4\n"
         "M.Measurements:\n"
         "\tA 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - 1,2,3 7 -\n"
         "\tB 0x1000 0 UBYTE MSB_FIRST 0 10 Ident 0 10 3 1 0 1 4 - - Gain\n"
         "\t# a comment line\n"
         "\t\n"
         "\tShort 0x1000 0 UBYTE MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - -\n"
         "\tLost 0x1000 0 UBYTE MSB_LAST 0 10 NoSuchMethod 0 10 3 1 0 1 - - - -\n");
    ASSERT_NE(Project, nullptr);
    EXPECT_STREQ(Project->Name, "P");
    ASSERT_EQ(Project->nModule, 1);
    const tA2L_Module *m = mod();
    ASSERT_EQ(m->nMeasurement, 2) << "a line of 17 words and one of an unknown method are skipped";
    EXPECT_EQ(m->Measurement[0].EcuAddress, 4096u);
    EXPECT_EQ(m->Measurement[0].AddrExt, 2);
    EXPECT_EQ(m->Measurement[1].AddrExt, 0) << "no colon: extension 0";
    EXPECT_EQ(m->Measurement[0].nFixedEvent, 0);
    ASSERT_EQ(m->Measurement[0].nAvailEvent, 3);
    EXPECT_EQ(m->Measurement[0].AvailEvent[2], 3);
    EXPECT_EQ(m->Measurement[0].CharIndex, -1);
    EXPECT_EQ(m->Measurement[1].CharIndex, 0) << "mirrors Gain";
    EXPECT_EQ(m->Measurement[1].ByteOrder, A2LOrder_MsbFirst);
    ASSERT_EQ(m->nCharacteristic, 2);
    EXPECT_EQ(m->Characteristic[0].Count, 1) << "13 words";
    EXPECT_EQ(m->Characteristic[1].Count, 4) << "the optional word, text and count";
    EXPECT_EQ(m->Characteristic[0].ByteOrder, A2LOrder_MsbFirst);
    ASSERT_EQ(m->nCompuMethod, 6);
    EXPECT_EQ(m->CompuMethod[4].InvFunc, A2LInv_Straight);
    EXPECT_DOUBLE_EQ(m->CompuMethod[4].InvCoeffs[0], 0.5);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: XCP: CompuMethod NoSuchMethod for Measurement Lost not found!"});
}

// A number of a line is one as the parameter readers take it: a whole number with an exponent
// is that number; one with a tail skips the line, warned of with its file and key (its leading
// digits are no value of the line); a word that holds no number reads as 0 where the line's
// format takes that.
TEST_F(A2LTest, ANumberWithATailSkipsItsLine)
{
    struct Row {
        const char *Line; // of M.Measurements
        const char *Tail; // the word warned of, or nullptr: the line is taken
        std::function<void(const tA2L_Measurement &)> Check;
    };
    const Row rows[] = {
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 1e1 3 1 0 1 - - 7 -", nullptr,
         [](const tA2L_Measurement &m) { EXPECT_EQ(m.MaxRefresh.Rate, 10); }},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 -", nullptr,
         [](const tA2L_Measurement &m) { EXPECT_EQ(m.EcuAddress, 0x1000u); }},
        {"A 0x1000x:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 -", "0x1000x", nullptr},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10km Ident 0 10 3 1 0 1 - - 7 -", "10km", nullptr},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3x 1 0 1 - - 7 -", "3x", nullptr},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0x3Fg 10 3 1 0 1 - - 7 -", "0x3Fg", nullptr},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - 1,2x 7 -", "2x", nullptr},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 ten Ident 0 10 3 1 0 1 - - 7 -", nullptr,
         [](const tA2L_Measurement &m) { EXPECT_EQ(m.UpperLimit, 0); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Line);
        Reports.clear();
        read(std::string(Base) + "M.Measurements:\n\t" + r.Line + "\n");
        ASSERT_NE(Project, nullptr);
        ASSERT_NE(mod(), nullptr) << "no module 0 of the " << Project->nModule;
        if (r.Tail != nullptr) {
            EXPECT_EQ(mod()->nMeasurement, 0);
            EXPECT_EQ(Reports, std::vector<std::string>{std::string("1: XCP: '(memory block)', key 'M.Measurements': '") +
                                                        r.Tail + "' is no number, the line is skipped"});
        } else {
            ASSERT_EQ(mod()->nMeasurement, 1);
            EXPECT_TRUE(Reports.empty()) << Reports[0];
            r.Check(mod()->Measurement[0]);
        }
    }
}

// A whole number beyond its field skips its line, warned of with the field's range: a byte (the
// size, the address extension) given 300 was taken as its low bits (44), a negative bit mask or
// a rate beyond an int skipped the line without a word or as "no number"; a number that is no
// whole one ("2.5", "inf") is said to be one.
TEST_F(A2LTest, ANumberBeyondItsFieldSkipsItsLineNamingTheRange)
{
    const struct {
        const char *Line; // of M.Measurements
        const char *Word, *Why;
    } rows[] = {
        {"A 0x1000:2 300 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 -", "300", "out of range (0 .. 255)"},
        {"A 0x1000:300 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 -", "300", "out of range (0 .. 255)"},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident -1 10 3 1 0 1 - - 7 -", "-1", "out of range (0 .. 4294967295)"},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 3e9 3 1 0 1 - - 7 -", "3e9",
         "out of range (-2147483648 .. 2147483647)"},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 2.5 0 1 - - 7 -", "2.5", "no whole number"},
        {"A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - 1,inf 7 -", "inf", "no whole number"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Line);
        Reports.clear();
        read(std::string(Base) + "M.Measurements:\n\t" + r.Line + "\n");
        ASSERT_NE(Project, nullptr);
        ASSERT_NE(mod(), nullptr) << "no module 0 of the " << Project->nModule;
        EXPECT_EQ(mod()->nMeasurement, 0);
        EXPECT_EQ(Reports, std::vector<std::string>{std::string("1: XCP: '(memory block)', key 'M.Measurements': '") +
                                                    r.Word + "' is " + r.Why + ", the line is skipped"});
    }
    Reports.clear();
    read(std::string(Base) + "M.Measurements:\n\tA 0x1000:255 255 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 -\n");
    ASSERT_EQ(mod()->nMeasurement, 1) << "a byte's highest";
    EXPECT_EQ(mod()->Measurement[0].Size, 255);
    EXPECT_EQ(mod()->Measurement[0].AddrExt, 255);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// A line of the file as the parameter file writes it: a comment ("#" to the line's end) is none of
// its words, a "#<...>" marker within it is dropped (a line may begin with one), and words behind
// its last field are warned of with key and file and ignored (a conversion method's last field
// is its type's). The comment's words were further modules, part of the project's name or of a
// byte order (then the default), a marker a field of its own or the line skipped as a comment;
// words behind the last field were ignored without a word.
TEST_F(A2LTest, ACommentIsNoneOfALinesWordsAndWordsBehindItsLastFieldAreWarned)
{
    struct Row {
        const char *Replaces; // the key of Base whose line Text replaces; nullptr: Text is added
        const char *Text;
        const char *Key;      // the key warned of, nullptr: none
        const char *Words;    // the words behind the last field it names
        std::function<void()> Check;
    };
    const Row rows[] = {
        {"Modules", "Modules = M N # two modules, the second empty\n", nullptr, "",
         [this] {
             ASSERT_EQ(Project->nModule, 2);
             EXPECT_STREQ(mod(1)->Name, "N");
         }},
        {"Project", "Project = Q # the demo\n", nullptr, "", [this] { EXPECT_STREQ(Project->Name, "Q"); }},
        {nullptr, "M.ModCommon = MSB_FIRST # Motorola\n", nullptr, "",
         [this] { EXPECT_EQ(mod()->ModCommon.ByteOrder, A2LOrder_MsbFirst); }},
        {nullptr, "M.Measurements:\n\t#<the counter> A 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 -\n", nullptr,
         "",
         [this] {
             ASSERT_EQ(mod()->nMeasurement, 1) << "a line begun by a marker";
             EXPECT_STREQ(mod()->Measurement[0].Name, "A");
         }},
        {nullptr, "M.Measurements:\n\tA #<at> 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 - # the counter\n",
         nullptr, "",
         [this] {
             ASSERT_EQ(mod()->nMeasurement, 1);
             EXPECT_EQ(mod()->Measurement[0].EcuAddress, 0x1000u);
         }},
        {nullptr, "M.Measurements:\n\tA 0x1000:2 0 UWORD MSB_LAST 0 10 Ident 0 10 3 1 0 1 - - 7 - x\n", "M.Measurements",
         "x", [this] { EXPECT_EQ(mod()->nMeasurement, 1); }},
        {nullptr, "M.Record_Layouts:\n\tRL 1 UWORD ALTERNATE_WITH_X DIRECT 9\n", "M.Record_Layouts", "9",
         [this] { EXPECT_EQ(mod()->nRecordLayout, 1); }},
        {nullptr, "M.Characteristics:\n\tGains 0x2004 0 UWORD MSB_LAST 0 100 Ident 0 1 3 0 RL - \"a long text\" 4 9\n",
         "M.Characteristics", "9",
         [this] {
             ASSERT_EQ(mod()->nCharacteristic, 1);
             EXPECT_EQ(mod()->Characteristic[0].Count, 4);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Text);
        Reports.clear();
        std::string body = Base;
        if (r.Replaces != nullptr) {
            const size_t at = body.find(r.Replaces), end = body.find('\n', at);
            body.replace(at, end - at + 1, r.Text);
        } else {
            body += r.Text;
        }
        read(body);
        ASSERT_NE(Project, nullptr);
        ASSERT_NE(mod(), nullptr) << "no module 0 of the " << Project->nModule;
        if (r.Key != nullptr) {
            EXPECT_EQ(Reports, std::vector<std::string>{std::string("1: Words '") + r.Words +
                                                        "' behind the last field are ignored, key '" + r.Key +
                                                        "', file '(memory block)'"});
        } else {
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        }
        r.Check();
    }
    // a conversion method ends with the last field of its type
    Reports.clear();
    read("Project = P\nModules = M\nM.Compu_Methods:\n\tIdent - %6.0 IDENTICAL 1\n\tLin - %6.0 LINEAR 1 0 5\n"
         "\tF - %f FORM X1*2 # doubled\n");
    ASSERT_EQ(mod()->nCompuMethod, 3);
    EXPECT_STREQ(mod()->CompuMethod[2].Formula, "X1*2");
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: Words '1' behind the last field are ignored, key 'M.Compu_Methods', file '(memory block)'",
                           "1: Words '5' behind the last field are ignored, key 'M.Compu_Methods', file '(memory block)'"}));
}

TEST_F(A2LTest, ModulesAndTheirByteOrders)
{
    read("Project = Q\nModules = A B\nB.ModCommon = MSB_FIRST\n");
    ASSERT_EQ(Project->nModule, 2);
    EXPECT_STREQ(mod(0)->Name, "A");
    EXPECT_EQ(mod(0)->ModCommon.ByteOrder, A2LOrder_MsbLast);
    EXPECT_EQ(mod(1)->ModCommon.ByteOrder, A2LOrder_MsbFirst);
    read("Project = R\n");
    EXPECT_STREQ(Project->Name, "R");
    EXPECT_EQ(Project->nModule, 0);
    EXPECT_EQ(a2l_GetModule(Project, 0), nullptr);
    EXPECT_EQ(a2l_GetMeasurement(Project, 0, -1), nullptr);
}

TEST_F(A2LTest, RatFuncLinesNeedAllTheirWords)
{
    EXPECT_EQ(iReadCompuMethod("R - %f RAT_FUNC 0 1 0 0 0 1 Straight 1"), nullptr) << "12 words";
    EXPECT_EQ(iReadCompuMethod("R - %f RAT_FUNC 0 1 0 0 0"), nullptr) << "9 words";
    tA2L_CompuMethod *c = iReadCompuMethod("F - %f FORM X1*2");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->Formula, "X1*2");
    a2l_FreeCompuMethod(c);
    free(c);
}

// Quantity types of a measurement (data type, bit mask, conversion) by the range its
// conversion maps the raw range to.
TEST_F(A2LTest, QuantityTypesFollowThePhysicalRange)
{
    read(std::string(Base) + "M.Measurements:\n"
                             "\tR1 0x10 0 UWORD MSB_LAST 0 1 Rat1 0 1 3 1 0 1 - - - -\n"
                             "\tR2 0x12 0 UWORD MSB_LAST 0 1 Rat2 0 1 3 1 0 1 - - - -\n"
                             "\tL1 0x14 0 UBYTE MSB_LAST 0 1 Lin1m100 0 1 3 1 0 1 - - - -\n"
                             "\tLN 0x16 0 SWORD MSB_LAST 0 1 LinNeg 0 1 3 1 0 1 - - - -\n"
                             "\tBits 0x18 0 UBYTE MSB_LAST 0 1 Ident 0x30 1 3 1 0 1 - - - -\n"
                             "\tSpd 0x1A 0 UWORD MSB_LAST 0 1 Speed 0 1 3 1 0 1 - - - -\n"
                             "\tF 0x1C 0 FLOAT32_IEEE MSB_LAST 0 1 Ident 0 1 3 1 0 1 - - - -\n"
                             "\tL 0x20 0 ULONG MSB_LAST 0 1 Ident 0 1 3 1 0 1 - - - -\n");
    struct {
        int Index, DataType, DDType, States;
    } cases[] = {
        {0, A2LType_UWord, DDict_UShort, 0}, // identity RAT_FUNC: 0..65535
        {1, A2LType_UWord, DDict_Double, 0}, // factor 0.5: not integral
        {2, A2LType_UByte, DDict_Short, 0},  // -100..155
        {3, A2LType_SWord, DDict_Int, 0},    // -32767..32768
        {4, A2LType_Bit, DDict_UChar, 4},    // 0x30: two bits
        {5, A2LType_UWord, DDict_Double, 0}, // factor 0.1
        {6, A2LType_Float32, DDict_Float, 0},
        {7, A2LType_ULong, DDict_UInt, 0},
    };
    for (const auto &c : cases) {
        int states = -1;
        EXPECT_EQ(a2l_GetDataType(Project, 0, c.Index, nullptr), c.DataType) << c.Index;
        EXPECT_EQ(a2l_GetDDType(Project, 0, c.Index, nullptr, &states), c.DDType) << c.Index;
        EXPECT_EQ(states, c.States) << c.Index;
    }
}

TEST_F(A2LTest, AMirrorWithoutLayoutIsADouble)
{
    read(std::string(Base) + "M.Characteristics:\n\tK 0x30 0 UWORD MSB_LAST 0 1 Ident 0 1 3 0 NoLayout\n"
                             "M.Measurements:\n\tT 0x30 0 X MSB_LAST 0 1 Ident 0 1 3 1 0 1 - - - K\n");
    int size = 0;
    EXPECT_EQ(a2l_GetDataType(Project, 0, 0, &size), A2LType_Float64);
    EXPECT_EQ(mod()->Measurement[0].DataType, A2LType_Float64) << "kept";
    EXPECT_EQ(size, 8);
    EXPECT_EQ(a2l_GetDDType(Project, 0, 0, nullptr, nullptr), DDict_Double);
}

TEST_F(A2LTest, DeclaredNamesAndLookUpByName)
{
    read(std::string(Base) + "M.Characteristics:\n\tV 0x40 0 UWORD MSB_LAST 0 1 Ident 0 1 3 0 RL\n"
                             "M.Measurements:\n\tV 0x40 0 UWORD MSB_LAST 0 1 Ident 0 1 3 1 0 3 - - - -\n"
                             "\tS 0x50 0 UBYTE MSB_LAST 0 1 Lin1m100 0 1 3 1 0 1 - - - -\n");
    const char *prefix = a2l_DeclQuants2(Project, "XCP.E1.", nullptr, nullptr);
    EXPECT_STREQ(prefix, "XCP.E1.");
    for (const char *n : {"XCP.E1.M.V[0]", "XCP.E1.M.V[1]", "XCP.E1.M.V[2]", "XCP.E1.M.V.Char", "XCP.E1.M.S"})
        EXPECT_NE(DDictGetEntry(n), nullptr) << n;
    EXPECT_EQ(DDictGetEntry("XCP.E1.M.V[3]"), nullptr);
    EXPECT_EQ(DDictGetEntry("XCP.E1.M.S")->Type, DDict_Short);
    EXPECT_STREQ(DDictGetEntry("XCP.E1.M.S")->Unit, "-");

    tA2LVar v{};
    EXPECT_EQ(a2l_VarFindByName(Project, "CCP.M.V[5]", &v, A2LVar_Meas), -1);
    ASSERT_EQ(a2l_VarFindByName(Project, "CCP.M.V", &v, A2LVar_Meas), 0);
    EXPECT_EQ(v.Index, 0);
    ASSERT_EQ(a2l_VarFindByName(Project, "M.V[2]", &v, A2LVar_Meas), 0);
    EXPECT_EQ(v.Index, 2);
    for (const char *n : {"M.V[2.0]", "M.V[0x2]"}) { // the index a whole number, as the parameter readers take one
        ASSERT_EQ(a2l_VarFindByName(Project, n, &v, A2LVar_Meas), 0) << n;
        EXPECT_EQ(v.Index, 2) << n;
    }
    EXPECT_EQ(a2l_VarFindByName(Project, "M.V[2x]", &v, A2LVar_Meas), -1);
    ASSERT_EQ(a2l_VarFindByName(Project, "M.V[2]", &v, A2LVar_Meas), 0);
    a2l_VarSetValue(&v, 70000.7); // UShort: truncated, low 16 bits
    EXPECT_EQ(((uint16_t *)mod()->Measurement[0].DDValue)[2], (uint16_t)70000);
    EXPECT_DOUBLE_EQ(a2l_VarGetValue(&v), 70000 - 65536);
    ASSERT_EQ(a2l_VarFindByName(Project, "XCP.M.S", &v, A2LVar_Meas), 0);
    a2l_VarSetValue(&v, -3.9);
    EXPECT_DOUBLE_EQ(a2l_VarGetValue(&v), -3);
    EXPECT_EQ(a2l_VarFindByName(Project, "X.M.S", &v, A2LVar_Meas), -1) << "no module X";
    ASSERT_EQ(a2l_VarFindByName(Project, "M.V", &v, A2LVar_Char), 0);
    EXPECT_NE(v.Char, nullptr);
}

TEST_F(A2LTest, NameFilterPatterns)
{
    const char *const pats[] = {"En*", "M.Sp?d", "*Temp", nullptr};
    const char *const empty[] = {nullptr};
    EXPECT_EQ(a2l_match("Engine", "M", pats), 1);
    EXPECT_EQ(a2l_match("Speed", "M", pats), 0) << "no wildcard '?'";
    EXPECT_EQ(a2l_match("OilTemp", "M", pats), 1);
    EXPECT_EQ(a2l_match("Speed", "M", empty), 1);
    EXPECT_EQ(a2l_match(nullptr, "M", pats), 0);
    EXPECT_EQ(a2l_strmatch("M.Speed", "M.**d"), 1);
    EXPECT_EQ(a2l_strmatch("abc", "a*c*"), 1);
    EXPECT_EQ(a2l_strmatch("abc", "a*b"), 0);

    read(std::string(Base) + "M.Measurements:\n\tEngine 0x60 0 UBYTE MSB_LAST 0 1 Ident 0 1 3 1 0 1 - - - -\n"
                             "\tGear 0x61 0 UBYTE MSB_LAST 0 1 Ident 0 1 3 1 0 1 - - - -\n");
    a2l_DeclQuants2(Project, "XCP.F.", pats, nullptr);
    EXPECT_NE(DDictGetEntry("XCP.F.M.Engine"), nullptr);
    EXPECT_EQ(DDictGetEntry("XCP.F.M.Gear"), nullptr);
}

// Releasing a declared array hands its quantities to dummies; an element that was never
// declared is warned about.
TEST_F(A2LTest, ReleaseRebindsQuantitiesToDummies)
{
    tA2L_Measurement x{};
    x.Name = strdup("Y");
    x.DDName = strdup("C.M.Y");
    x.nDDValue = 3;
    x.DDValue = calloc(3, 1);
    auto *b = (unsigned char *)x.DDValue;
    DDefUChar(nullptr, "C.M.Y[0]", "", b, DDictPlace_None);
    DDefUChar(nullptr, "C.M.Y[2]", "", b + 2, DDictPlace_None); // [1] never declared
    a2l_FreeMeasurement(&x);
    EXPECT_NE(DDictGetEntry("C.M.Y[0]")->Var, b);
    EXPECT_NE(DDictGetEntry("C.M.Y[2]")->Var, b + 2);
    EXPECT_EQ(x.DDValue, nullptr);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: Deleting DDict Entry C.M.Y[1] failed (-1)"});
    Reports.clear();
    tA2L_Measurement none{};
    none.Name = strdup("N");
    a2l_FreeMeasurement(&none); // never declared: nothing looked up
    EXPECT_TRUE(Reports.empty());
}

TEST_F(A2LTest, RawValuesConversionsAndByteOrders)
{
    tA2L_CompuMethod m{};
    m.Name = (char *)"m";
    m.Coeffs[1] = 4, m.Coeffs[2] = 8, m.Coeffs[5] = 2; // internal = (4 x + 8) / 2
    a2l_RatFuncDeriveInverse(&m);
    EXPECT_EQ(m.InvFunc, A2LInv_Straight);
    EXPECT_DOUBLE_EQ(a2l_excRAT_FUNC(&m, 3), 10);
    EXPECT_DOUBLE_EQ(a2l_invRAT_FUNC(&m, 10), 3) << "p2 + p1 x = -2 + 0.5 x";
    EXPECT_DOUBLE_EQ(a2l_invRAT_FUNC_Inv(&m, 3), 10);
    m.Coeffs[1] = 0, m.Coeffs[4] = 2;
    a2l_RatFuncDeriveInverse(&m);
    EXPECT_EQ(m.InvFunc, A2LInv_Hyperbolic);
    EXPECT_DOUBLE_EQ(a2l_invRAT_FUNC(&m, 4), -1 + 4.0 / 4) << "p2 + p1 / x, p1 = c / e, p2 = -f / e";
    m.Coeffs[0] = 1;
    a2l_RatFuncDeriveInverse(&m);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: ASAP2 conversion function m too complex"});

    const uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[4];
    a2l_etohx(1, in, out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    a2l_etohx(0, in, out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(a2l_htoes(1, 0xAABB1234u), 0xAABB3412u);
    EXPECT_EQ(a2l_etohl(1, 0x11223344u), 0x44332211u);

    tA2L_MaxRefresh r{3, 10};
    EXPECT_EQ(a2l_MaxRefreshToMs(&r), 10);
    r = {5, 2};
    EXPECT_EQ(a2l_MaxRefreshToMs(&r), 200);
    r = {-1, 1};
    EXPECT_EQ(a2l_MaxRefreshToMs(&r), 0);
}

TEST_F(A2LTest, Vocabularies)
{
    EXPECT_EQ(a2l_StrToConversionType("TAB_VERB"), 3);
    EXPECT_STREQ(a2l_ConversionTypeToStr(3), "TAB_VERB");
    EXPECT_STREQ(a2l_ConversionTypeToStr(7), "NO_CONV_TYPE");
    EXPECT_EQ(a2l_StrToAddressType("DIRECT"), 3);
    EXPECT_STREQ(a2l_AddressTypeToStr(3), "DIRECT");
    EXPECT_EQ(a2l_StrToGranODTEntrySizeDAQ("nonsense"), 1);
    EXPECT_EQ(a2l_StrToByteOrder("LITTLE_ENDIAN"), 1) << "the deprecated word means MSB_FIRST";
    EXPECT_EQ(a2l_StrToXCP_Cmd("SET_MTA"), 0xF6);
    EXPECT_EQ(a2l_StrToXCP_Cmd("GET_SEED"), 0xF8);
    EXPECT_EQ(a2l_StrToXCP_Cmd("PROGRAM_VERIFY"), 0xC8);
    EXPECT_EQ(a2l_StrToXCP_Cmd("USER_CMD"), 0xF1) << "the A2ML's name";
    EXPECT_EQ(a2l_StrToXCP_Cmd("TRANSPORT_LAYER_CMD"), 0xF2);
    EXPECT_STREQ(a2l_XCP_CmdToStr(0xF1), "USER_COMMAND");
    EXPECT_STREQ(a2l_XCP_CmdToStr(0xC7), "NO_COMMAND");
    EXPECT_EQ(a2l_StrToTStampRes("UNIT_10US"), 4);
    EXPECT_EQ(a2l_StrToTStampRes("x"), 6);
    EXPECT_EQ(a2l_StrToCAN_Sample("DUAL"), 2);
    EXPECT_EQ(a2l_StrToCAN_Sample("x"), 1);
    EXPECT_EQ(a2l_GetAddrExt(1, 1), 3);
    EXPECT_EQ(a2l_GetAddrExt(0, 1), 0);
    EXPECT_EQ(a2l_GetOvldInd(0, 1), 2);
    EXPECT_STREQ(a2l_SuppToStr(48, 1), "PID_OFF_SUPPORTED");
    EXPECT_EQ(a2l_StrToIP("\"192.168.0.10\""), 0xC0A8000Au);
    char buf[16];
    a2l_IPToStr(0xC0A8000Au, buf);
    EXPECT_STREQ(buf, "192.168.0.10");
}

} // namespace
