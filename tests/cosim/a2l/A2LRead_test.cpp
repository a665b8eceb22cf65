// Tests of the A2L file reader: files of our own written from the format's grammar (strings,
// comments, includes, twins, modules of one name, conversions, the bad input), and the two
// files of a public XCP server library's demos, read whole and checked against what their own
// lines say.
#include "core/dict/DataDict.h"
#include "cosim/a2l/a2l.h"

#include "tests/common/Reports_TestUtil.h"
#include "tests/common/Rows_TestUtil.h"
#include "tests/common/SharedData_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path SharedA2L = vtxtest::sharedData("a2l");

class A2LRead : public ReportsFixture {
  public:
    fs::path Dir;
    tA2L *A = nullptr;

    void SetUp() override
    {
        catchReports();
        Dir = fs::temp_directory_path() /
              ("vtx-a2lread-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override
    {
        a2l_FreeVariables(A);
        a2l_setFuseFlag(0);
        a2l_setConflictFlag(0);
        fs::remove_all(Dir);
        releaseReports();
    }
    void write(const std::string &name, const std::string &text) { std::ofstream(Dir / name) << text; }
    // The project of a file whose only MODULE M holds body.
    tA2L *read(const std::string &body, int options = 0)
    {
        write("t.a2l", "ASAP2_VERSION 1 71\n/begin PROJECT P \"the project\"\n/begin MODULE M \"\"\n" + body +
                           "\n/end MODULE\n/end PROJECT\n");
        a2l_FreeVariables(A);
        A = a2l_ImportVariablesOpt((Dir / "t.a2l").c_str(), nullptr, options);
        return A;
    }
    tA2L_Module *mod(int i = 0) { return a2l_GetModule(A, i); }
    tA2L_Measurement *meas(const char *name)
    {
        tA2L_Module *m = mod();
        for (int i = 0; m != nullptr && i < m->nMeasurement; i++)
            if (std::string(m->Measurement[i].Name) == name) return &m->Measurement[i];
        return nullptr;
    }
    tA2L_Characteristic *chr(const char *name)
    {
        tA2L_Module *m = mod();
        for (int i = 0; m != nullptr && i < m->nCharacteristic; i++)
            if (std::string(m->Characteristic[i].Name) == name) return &m->Characteristic[i];
        return nullptr;
    }
    // What a row reads of the module: a measurement or a characteristic by its name, a
    // conversion by its index; where the reader made none, the row fails naming it.
    const tA2L_Measurement &measOf(const char *name)
    {
        return vtxtest::made(meas(name), std::string("MEASUREMENT ") + name);
    }
    const tA2L_Characteristic &chrOf(const char *name)
    {
        return vtxtest::made(chr(name), std::string("CHARACTERISTIC ") + name);
    }
    const tA2L_CompuMethod &compu(int i)
    {
        const tA2L_Module &m = vtxtest::made(mod(), "module 0");
        return vtxtest::madeAt(m.CompuMethod, m.nCompuMethod, i, "the COMPU_METHODs");
    }
    int warningsWith(const std::string &part)
    {
        int n = 0;
        for (const std::string &r : Reports) n += r.find(part) != std::string::npos;
        return n;
    }
    // The quantities the CCP master declares for the project ("CCP.<module>.<name>"), sorted, in
    // a dictionary of their own; the project is freed.
    std::vector<std::string> declared()
    {
        DDictInit();
        a2l_DeclQuants(A, 0, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < DDictGetCount(); i++) {
            const tDDictEntry *e = DDictGetEntryByIndex(i);
            if (e != nullptr && e->Name != nullptr && strncmp(e->Name, "CCP.", 4) == 0) names.push_back(e->Name);
        }
        a2l_FreeVariables(A);
        A = nullptr;
        DDictUninit();
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string Meas(const std::string &name, const std::string &rest = "")
{
    return "/begin MEASUREMENT " + name + " \"m\" UWORD NO_COMPU_METHOD 0 0 0 65535 " + rest + " /end MEASUREMENT\n";
}

// The cases of the grammar, each a module body and what the project must hold after it.
TEST_F(A2LRead, GrammarCases)
{
    const std::string s300(300, 's');
    struct tCase {
        const char *What;
        std::string Body;
        std::function<void(A2LRead &)> Check;
    } cases[] = {
        {"strings: \"\" is one quote, \\t a tab, runs of blanks one blank",
         "/begin MEASUREMENT a \"say \"\"hi\"\"\\tnow   and  then\" UBYTE NO_COMPU_METHOD 0 0 0 255 /end MEASUREMENT",
         [](A2LRead &t) {
             ASSERT_NE(t.meas("a"), nullptr);
             EXPECT_STREQ(t.meas("a")->LongId, "say \"hi\"\tnow and then");
         }},
        {"a string of 300 characters ends after 255, the fields after it in their places",
         "/begin MEASUREMENT a \"" + s300 + " more words\" UBYTE NO_COMPU_METHOD 0 0 0 255 ECU_ADDRESS 0x10 /end MEASUREMENT",
         [&](A2LRead &t) {
             ASSERT_NE(t.meas("a"), nullptr);
             EXPECT_EQ(std::string(t.meas("a")->LongId), std::string(255, 's'));
             EXPECT_EQ(t.meas("a")->DataType, A2LType_UByte);
             EXPECT_EQ(t.meas("a")->EcuAddress, 0x10u);
             EXPECT_EQ(t.warningsWith("string longer than 255"), 1);
         }},
        {"a conversion defined later fills its placeholder",
         "/begin MEASUREMENT v \"speed\" UWORD conv.v 0 0 0 100 /end MEASUREMENT\n"
         "/begin COMPU_METHOD conv.v \"\" LINEAR \"%6.2\" \"km/h\" COEFFS_LINEAR 0.5 -10 /end COMPU_METHOD",
         [](A2LRead &t) {
             tA2L_Module *m = t.mod();
             ASSERT_EQ(m->nCompuMethod, 1);
             const tA2L_CompuMethod &c = t.compu(t.measOf("v").CompuMethod);
             EXPECT_STREQ(c.Name, "conv.v");
             EXPECT_EQ(c.ConvType, A2LCompu_Linear);
             EXPECT_EQ(c.Coeffs[0], 0.5);
             EXPECT_EQ(c.Coeffs[1], -10);
             EXPECT_STREQ(c.Unit, "km/h");
             EXPECT_EQ(c.Used, 1);
         }},
        {"an undefined NO_COMPU_METHOD is an identity placeholder, used",
         Meas("a"),
         [](A2LRead &t) {
             const tA2L_CompuMethod &c = t.compu(t.measOf("a").CompuMethod);
             EXPECT_STREQ(c.Name, "NO_COMPU_METHOD");
             EXPECT_EQ(c.ConvType, A2LCompu_RatFunc);
             EXPECT_EQ(c.Used, 1);
             for (double x : {-3.0, 0.0, 17.5}) EXPECT_EQ(a2l_invRAT_FUNC(&c, x), x);
         }},
        {"a RAT_FUNC's inverse: internal = (0 x^2 + 4 x + 2) / (0 + 0 + 1), physical = (x - 2) / 4",
         "/begin COMPU_METHOD r \"\" RAT_FUNC \"%4.1\" \"\" COEFFS 0 4 2 0 0 1 /end COMPU_METHOD",
         [](A2LRead &t) {
             const tA2L_CompuMethod &c = t.compu(0);
             for (double x : {2.0, 6.0, -10.0}) EXPECT_DOUBLE_EQ(a2l_invRAT_FUNC(&c, x), (x - 2) / 4);
         }},
        {"only VALUE characteristics stay; dependent and virtual ones go",
         "/begin CHARACTERISTIC v \"\" VALUE 0x100 L 0 NO_COMPU_METHOD 0 10 /end CHARACTERISTIC\n"
         "/begin CHARACTERISTIC c \"\" CURVE 0x200 L 0 NO_COMPU_METHOD 0 10 /end CHARACTERISTIC\n"
         "/begin CHARACTERISTIC b \"\" VAL_BLK 0x300 L 0 NO_COMPU_METHOD 0 10 NUMBER 4 /end CHARACTERISTIC\n"
         "/begin CHARACTERISTIC d \"\" VALUE 0x400 L 0 NO_COMPU_METHOD 0 10\n"
         "  /begin DEPENDENT_CHARACTERISTIC \"X1\" v /end DEPENDENT_CHARACTERISTIC /end CHARACTERISTIC\n"
         "/begin CHARACTERISTIC w \"\" VALUE 0x500 L 0 NO_COMPU_METHOD 0 10 /end CHARACTERISTIC",
         [](A2LRead &t) {
             ASSERT_EQ(t.mod()->nCharacteristic, 2);
             EXPECT_EQ(t.chrOf("v").EcuAddress, 0x100u);
             EXPECT_EQ(t.chrOf("w").EcuAddress, 0x500u);
         }},
        {"MATRIX_DIM 2 3 then BIT_MASK; the other keywords of a characteristic",
         "/begin CHARACTERISTIC k \"\" VALUE 0x10 L 0 NO_COMPU_METHOD -5 5 MATRIX_DIM 2 3 BIT_MASK 0x0F0\n"
         " EXTENDED_LIMITS -7.9 7.9 SYMBOL_LINK \"sym  bol\" 12 READ_ONLY PHYS_UNIT \"Nm\" ECU_ADDRESS_EXTENSION 0x101\n"
         " BYTE_ORDER MSB_FIRST MAX_REFRESH 3 10 /end CHARACTERISTIC",
         [](A2LRead &t) {
             tA2L_Characteristic *k = t.chr("k");
             ASSERT_NE(k, nullptr);
             ASSERT_EQ(k->nMatrixDim, 2);
             EXPECT_EQ(k->MatrixDim[0], 2);
             EXPECT_EQ(k->MatrixDim[1], 3);
             EXPECT_EQ(k->BitMask, 0xF0u);
             EXPECT_EQ(k->ExtLowerLimit, -7);
             EXPECT_EQ(k->ExtUpperLimit, 7);
             EXPECT_STREQ(k->SymbolLink, "sym_bol");
             EXPECT_EQ(k->SymbolOffset, 12);
             EXPECT_EQ(k->ReadOnly, 1);
             EXPECT_STREQ(k->PhysUnit, "Nm");
             EXPECT_EQ(k->AddrExt, 1) << "stored in 8 bits";
             EXPECT_EQ(k->ByteOrder, A2LOrder_MsbFirst);
             EXPECT_EQ(k->MaxRefresh.ScalingUnit, 3);
             EXPECT_EQ(k->MaxRefresh.Rate, 10);
         }},
        {"a block comment over three lines inside a MEASUREMENT keeps the field order",
         "/begin MEASUREMENT a \"m\" /* one\n two\n three */ SWORD NO_COMPU_METHOD 1 0.5 -100 100 ECU_ADDRESS 0x2a /end MEASUREMENT\n"
         "/begin MEASUREMENT b \"m\" SB/*x*/YTE NO_COMPU_METHOD 1 0 -1 1 // the rest is a comment /end MEASUREMENT\n"
         "/end MEASUREMENT",
         [](A2LRead &t) {
             ASSERT_NE(t.meas("a"), nullptr);
             EXPECT_EQ(t.meas("a")->DataType, A2LType_SWord);
             EXPECT_EQ(t.meas("a")->Resolution, 1);
             EXPECT_EQ(t.meas("a")->Accuracy, 0.5);
             EXPECT_EQ(t.meas("a")->LowerLimit, -100);
             EXPECT_EQ(t.meas("a")->EcuAddress, 0x2Au);
             ASSERT_NE(t.meas("b"), nullptr);
             EXPECT_EQ(t.meas("b")->DataType, A2LType_SByte);
         }},
        {"a misspelt /end drops its block, warned with the name",
         std::string(Meas("a")) + "/begin MEASUREMENT b \"m\" UWORD NO_COMPU_METHOD 0 0 0 1 /end MEASURMENT\n" + Meas("c"),
         [](A2LRead &t) {
             EXPECT_NE(t.meas("a"), nullptr);
             EXPECT_EQ(t.meas("b"), nullptr);
             EXPECT_NE(t.meas("c"), nullptr);
             EXPECT_EQ(t.warningsWith("MEASURMENT"), 1);
         }},
        {"an unreadable number is warned with file and line, its element dropped",
         std::string(Meas("a")) + "/begin MEASUREMENT b \"m\" UWORD NO_COMPU_METHOD 0 0 0 1\n ECU_ADDRESS 0x1G /end MEASUREMENT\n"
                                  "/begin CHARACTERISTIC k \"\" VALUE 12abc L 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC\n" +
             Meas("c"),
         [](A2LRead &t) {
             EXPECT_NE(t.meas("a"), nullptr);
             EXPECT_EQ(t.meas("b"), nullptr) << "not at address 0";
             EXPECT_EQ(t.chr("k"), nullptr);
             EXPECT_NE(t.meas("c"), nullptr);
             EXPECT_EQ(t.warningsWith("t.a2l, line 6: not a number: '0x1G'"), 1);
             EXPECT_EQ(t.warningsWith("line 7: not a number: '12abc'"), 1);
             EXPECT_EQ(t.warningsWith("MEASUREMENT b dropped"), 1);
         }},
        {"a name over 255 characters is cut with a warning",
         Meas(std::string(400, 'n')),
         [](A2LRead &t) {
             ASSERT_EQ(t.mod()->nMeasurement, 1);
             EXPECT_EQ(std::string(t.mod()->Measurement[0].Name), std::string(255, 'n'));
             EXPECT_EQ(t.warningsWith("longer than 255"), 1);
         }},
        {"XCP event lists of a measurement",
         Meas("e", "/begin IF_DATA XCP /begin DAQ_EVENT FIXED_EVENT_LIST EVENT 0x2 EVENT 5 /end DAQ_EVENT /end IF_DATA "
                   "/begin IF_DATA XCPplus 0x104 /begin DAQ_EVENT VARIABLE /begin AVAILABLE_EVENT_LIST EVENT 7 /end "
                   "AVAILABLE_EVENT_LIST /begin DEFAULT_EVENT_LIST EVENT 1 /end DEFAULT_EVENT_LIST /end DAQ_EVENT /end IF_DATA"),
         [](A2LRead &t) {
             tA2L_Measurement *e = t.meas("e");
             ASSERT_NE(e, nullptr);
             ASSERT_EQ(e->nFixedEvent, 2);
             EXPECT_EQ(e->FixedEvent[0], 2);
             EXPECT_EQ(e->FixedEvent[1], 5);
             ASSERT_EQ(e->nAvailEvent, 1);
             EXPECT_EQ(e->AvailEvent[0], 7);
             ASSERT_EQ(e->nDefaultEvent, 1);
             EXPECT_EQ(e->DefaultEvent[0], 1);
         }},
        {"byte order of MOD_COMMON applies to what follows; system constants joined with _",
         std::string(Meas("before")) +
             "/begin MOD_COMMON \"c\" BYTE_ORDER MSB_FIRST ALIGNMENT_BYTE 1 /end MOD_COMMON\n"
             "/begin MOD_PAR \"p\" SYSTEM_CONSTANT \"max  speed\" \"250.5 km/h\" SYSTEM_CONSTANT \"n\" \"none\" /end MOD_PAR\n" +
             Meas("after"),
         [](A2LRead &t) {
             EXPECT_EQ(t.measOf("before").ByteOrder, A2LOrder_MsbLast);
             EXPECT_EQ(t.measOf("after").ByteOrder, A2LOrder_MsbFirst);
             const tA2L_ModPar &p = t.mod()->ModPar;
             ASSERT_EQ(p.nSysConst, 2);
             EXPECT_STREQ(p.SysConst[0].Name, "max_speed");
             EXPECT_EQ(p.SysConst[0].Value, 250.5);
             EXPECT_EQ(p.SysConst[1].Value, 0);
         }},
    };
    for (tCase &c : cases) {
        SCOPED_TRACE(c.What);
        Reports.clear();
        ASSERT_NE(read(c.Body), nullptr);
        ASSERT_EQ(A->nModule, 1);
        c.Check(*this);
    }
}

// The file's numbers read as the parameter readers take them: a whole number with an exponent
// is that number, an unsigned one is not negative (strtoull turned "-4294967295" into 1), and
// one beyond its field drops its element, warned of with the field's range (it was "not a
// number", or an event channel of 70000 was taken as another one's 16 bits).
TEST_F(A2LRead, NumbersAreReadAsTheParameterReadersReadThem)
{
    struct Row {
        const char *Rest;  // of the measurement "a"
        const char *Says;  // the warning that drops it, or nullptr: taken
        uint32_t Address;  // when taken
    };
    const Row rows[] = {
        {"ECU_ADDRESS 0x10", nullptr, 0x10},
        {"ECU_ADDRESS -4294967295", "number out of range (0 .. 4294967295): '-4294967295'", 0},
        {"ECU_ADDRESS 1.6e1", nullptr, 16},
        {"ECU_ADDRESS 0x10x", "not a number: '0x10x'", 0},
        {"/begin IF_DATA XCP /begin DAQ_EVENT FIXED_EVENT_LIST EVENT 70000 /end DAQ_EVENT /end IF_DATA",
         "number out of range (0 .. 65535): '70000'", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Rest);
        Reports.clear();
        ASSERT_NE(read(Meas("a", r.Rest) + Meas("b")), nullptr);
        EXPECT_NE(meas("b"), nullptr);
        if (r.Says == nullptr) {
            ASSERT_NE(meas("a"), nullptr);
            EXPECT_EQ(meas("a")->EcuAddress, r.Address);
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        } else {
            EXPECT_EQ(meas("a"), nullptr);
            EXPECT_EQ(warningsWith(r.Says), 1) << (Reports.empty() ? "" : Reports[0]);
        }
    }
    // a dimension with a tail does not read: it was taken for the next keyword, the dimensions
    // cut short before it
    Reports.clear();
    ASSERT_NE(read("/begin CHARACTERISTIC k \"\" VALUE 0x10 L 0 NO_COMPU_METHOD -5 5 MATRIX_DIM 2 3x /end "
                   "CHARACTERISTIC\n" +
                   Meas("b")),
              nullptr);
    EXPECT_EQ(chr("k"), nullptr);
    EXPECT_EQ(warningsWith("not a number: '3x'"), 1);
    Reports.clear();
    ASSERT_NE(read("/begin MEASUREMENT r \"m\" UWORD NO_COMPU_METHOD 1e0 0 0 65535 /end MEASUREMENT\n"), nullptr);
    ASSERT_NE(meas("r"), nullptr) << "a resolution of 1e0 is 1";
    EXPECT_EQ(meas("r")->Resolution, 1);
}

// A block never closed is warned about once, naming the line it began in, the /end that ended
// it (or the file's end) and what that cost: the element it stood in is dropped, the blocks
// around it keep what they read before it, and the elements after it are read as written. (An
// IF_DATA left open in a MEASUREMENT was named 44 lines on at the module's end, and every
// measurement after it was lost.) What the message says is dropped is not declared as a
// quantity; what it says is kept is.
TEST_F(A2LRead, ABlockLeftOpenIsNamedWhereItBeganWithWhatItCost)
{
    const std::string open = "/begin MEASUREMENT a \"m\" UWORD NO_COMPU_METHOD 0 0 0 65535\n";
    struct tRow {
        const char *What;
        std::string Text;  // the module's body (beginning in line 4), or the whole file
        bool Whole;
        std::vector<std::string> Kept; // the measurements declared
        std::string Says;  // the one warning, after "ASAP2 file <path>"
    } rows[] = {
        {"an IF_DATA XCP never closed in a MEASUREMENT",
         open + " /begin IF_DATA XCP /begin DAQ_EVENT VARIABLE /begin DEFAULT_EVENT_LIST EVENT 1 /end DEFAULT_EVENT_LIST "
                "/end DAQ_EVENT\n/end MEASUREMENT\n" + Meas("b") + Meas("c"),
         false, {"b", "c"},
         ", line 5: block IF_DATA never closed: /end MEASUREMENT in line 6 ends it; MEASUREMENT a dropped"},
        {"an IF_DATA of another interface never closed (read over to the next one's /end)",
         open + " /begin IF_DATA CANAPE_EXT 100 LINK_MAP \"a\" 0 0 0 0 0 0\n/end MEASUREMENT\n" +
             Meas("b", "/begin IF_DATA CANAPE_EXT 1 /end IF_DATA") + Meas("c"),
         false, {"b", "c"},
         ", line 5: block IF_DATA never closed: /end MEASUREMENT in line 6 ends it; MEASUREMENT a dropped"},
        {"a DAQ_EVENT never closed in a MEASUREMENT's IF_DATA",
         Meas("a", "/begin IF_DATA XCP /begin DAQ_EVENT VARIABLE EVENT 1 /end IF_DATA") + Meas("b"), false, {"b"},
         ", line 4: block DAQ_EVENT never closed: /end IF_DATA in line 4 ends it; MEASUREMENT a dropped"},
        {"a module's IF_DATA XCP closed by /end DAQ",
         Meas("a") + "/begin IF_DATA XCP\n /begin DAQ STATIC 1 2 3 /end DAQ\n/end DAQ\n" + Meas("b"), false, {"a"},
         ", line 5: block IF_DATA never closed: /end MODULE in line 10 ends it; MODULE M keeps the 1 measurement and "
         "0 characteristics read before line 5"},
        {"a MEASUREMENT never closed",
         Meas("a") + "/begin MEASUREMENT b \"m\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x10\n" + Meas("c"),
         false, {"a"},
         ", line 5: block MEASUREMENT never closed: /end MODULE in line 8 ends it; MEASUREMENT b dropped; MODULE M "
         "keeps the 1 measurement and 0 characteristics read before line 5"},
        {"a CHARACTERISTIC's IF_DATA never closed: its twin goes with it",
         "/begin CHARACTERISTIC k \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 5\n /begin IF_DATA ASAP1B_ADDRESS KP_BLOB "
         "0x2000\n/end CHARACTERISTIC\n" + Meas("c"),
         false, {"c"},
         ", line 5: block IF_DATA never closed: /end CHARACTERISTIC in line 6 ends it; CHARACTERISTIC k dropped"},
        {"a MOD_PAR never closed",
         Meas("a") + "/begin MOD_PAR \"\" SYSTEM_CONSTANT \"s\" \"1\"\n" + Meas("b"), false, {"a"},
         ", line 5: block MOD_PAR never closed: /end MODULE in line 8 ends it; MOD_PAR keeps its 1 system constant; "
         "MODULE M keeps the 1 measurement and 0 characteristics read before line 5"},
        {"the file ends inside a module's IF_DATA",
         "/begin PROJECT P \"\" /begin MODULE M \"\"\n" + Meas("a") + "/begin IF_DATA XCP /begin DAQ /end DAQ /end DAQ\n" +
             Meas("b"),
         true, {"a"},
         " ends inside block IF_DATA begun in line 3: MODULE M keeps the 1 measurement and 0 characteristics read "
         "before line 3"},
        {"the file ends inside its PROJECT (which the message called dropped)",
         "/begin PROJECT P \"\" /begin MODULE M \"\"\n" + Meas("a") + "/end MODULE\n", true, {"a"},
         " ends inside block PROJECT begun in line 1: PROJECT P keeps its 1 module"},
    };
    const std::string file = (Dir / "t.a2l").string();
    for (tRow &r : rows) {
        SCOPED_TRACE(r.What);
        Reports.clear();
        if (r.Whole) {
            write("t.a2l", r.Text);
            a2l_FreeVariables(A);
            A = a2l_ImportVariables(file.c_str(), nullptr);
        } else {
            read(r.Text);
        }
        ASSERT_NE(mod(), nullptr);
        EXPECT_EQ(Reports, std::vector<std::string>{"0: ASAP2 file " + file + r.Says});
        std::vector<std::string> kept;
        for (const std::string &k : r.Kept) kept.push_back("CCP.M." + k);
        EXPECT_EQ(declared(), kept);
    }
    // The next import starts clean.
    Reports.clear();
    ASSERT_NE(read(Meas("x")), nullptr);
    EXPECT_EQ(declared(), std::vector<std::string>{"CCP.M.x"});
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// The same on the public file of an XCP server's demo (copied with its include): a MEASUREMENT's
// IF_DATA left open costs that measurement alone; the module's IF_DATA XCP closed by /end DAQ
// costs nothing read before it, and says so. Every other quantity is declared as from the
// intact file, and the file's other warnings are the intact file's.
TEST_F(A2LRead, ABlockLeftOpenInAnXcpServersFile)
{
    const fs::path demo = SharedA2L / "c_demo_V1.5.a2l";
    VTX_REQUIRE_SHARED_DATA(demo.string());
    fs::copy_file(SharedA2L / "XCP_104.aml", Dir / "XCP_104.aml");
    std::ifstream in(demo);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string intact = ss.str(), file = (Dir / "demo.a2l").string();
    struct tRead {
        std::vector<std::string> Declared, Reports;
        int nMeas, nChar;
    };
    auto readCopy = [&](const std::string &text) {
        write("demo.a2l", text);
        Reports.clear();
        a2l_FreeVariables(A);
        A = a2l_ImportVariables(file.c_str(), nullptr);
        tRead r{{}, Reports, mod() != nullptr ? mod()->nMeasurement : -1, mod() != nullptr ? mod()->nCharacteristic : -1};
        r.Declared = declared();
        return r;
    };
    const tRead whole = readCopy(intact);
    const std::vector<std::string> &all = whole.Declared;
    ASSERT_NE(std::find(all.begin(), all.end(), "CCP.c_demo.g_counter8"), all.end());
    const std::string line85 = "/begin MEASUREMENT g_counter8 ";
    const size_t at85 = intact.find(line85), end85 = intact.find("/end IF_DATA", at85);
    ASSERT_NE(end85, std::string::npos);
    const size_t last = intact.rfind("/end IF_DATA");
    struct tRow {
        const char *What;
        std::string Text;
        std::string Dropped; // the quantity lost with the block, "" for none
        std::string Says;
    } rows[] = {
        {"a MEASUREMENT's IF_DATA left open", std::string(intact).erase(end85, strlen("/end IF_DATA")),
         "CCP.c_demo.g_counter8",
         ", line 85: block IF_DATA never closed: /end MEASUREMENT in line 85 ends it; MEASUREMENT g_counter8 dropped"},
        {"the module's IF_DATA XCP closed by /end DAQ", std::string(intact).replace(last, strlen("/end IF_DATA"), "/end DAQ"),
         "",
         ", line 163: block IF_DATA never closed: /end MODULE in line 209 ends it; MODULE c_demo keeps the " +
             std::to_string(whole.nMeas) + " measurements and " + std::to_string(whole.nChar) +
             " characteristics read before line 163"},
    };
    for (const tRow &r : rows) {
        SCOPED_TRACE(r.What);
        const tRead got = readCopy(r.Text);
        std::vector<std::string> expected = all;
        expected.erase(std::remove(expected.begin(), expected.end(), r.Dropped), expected.end());
        EXPECT_EQ(got.Declared, expected);
        std::vector<std::string> more = whole.Reports;
        more.push_back("0: ASAP2 file " + file + r.Says);
        std::vector<std::string> sorted = got.Reports;
        std::sort(more.begin(), more.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, more);
    }
}

// A measurement's MATRIX_DIM is not a keyword the reader takes: a measurement whose dimensions
// give another count than it reads (one, or its ARRAY_SIZE) is warned about naming file and line
// and what it is read as; the keyword after the dimensions is read.
TEST_F(A2LRead, AMeasurementsMatrixDimIsWarnedWithWhatIsRead)
{
    struct tRow {
        const char *Rest;
        std::vector<std::string> Declared;
        const char *Says; // after "ASAP2 file <path>, line 5: ", nullptr for nothing
    } rows[] = {
        {"MATRIX_DIM 2 3 ECU_ADDRESS 0x10", {"CCP.M.a"},
         "MATRIX_DIM 2 3 of MEASUREMENT a is not read: it is read as 1 element"},
        {"ARRAY_SIZE 4 MATRIX_DIM 2 3 ECU_ADDRESS 0x10", {"CCP.M.a[0]", "CCP.M.a[1]", "CCP.M.a[2]", "CCP.M.a[3]"},
         "MATRIX_DIM 2 3 of MEASUREMENT a is not read: it is read as 4 elements (its ARRAY_SIZE)"},
        {"MATRIX_DIM 4 ECU_ADDRESS 0x10 ARRAY_SIZE 4", {"CCP.M.a[0]", "CCP.M.a[1]", "CCP.M.a[2]", "CCP.M.a[3]"},
         nullptr},
        {"MATRIX_DIM 1 1 1 ECU_ADDRESS 0x10", {"CCP.M.a"}, nullptr},
        {"MATRIX_DIM ECU_ADDRESS 0x10", {"CCP.M.a"}, nullptr}, // no dimensions: the keyword is the next
    };
    for (const tRow &r : rows) {
        SCOPED_TRACE(r.Rest);
        Reports.clear();
        ASSERT_NE(read(Meas("a", std::string("\n ") + r.Rest)), nullptr);
        ASSERT_NE(meas("a"), nullptr);
        EXPECT_EQ(meas("a")->EcuAddress, 0x10u);
        if (r.Says == nullptr)
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        else
            EXPECT_EQ(Reports, std::vector<std::string>{"0: ASAP2 file " + (Dir / "t.a2l").string() + ", line 5: " + r.Says});
        EXPECT_EQ(declared(), r.Declared);
    }
}

// A VALUE characteristic with ASAP1B_ADDRESS KP_BLOB has a measurement twin at the blob's
// address when the import chooses it, else at the characteristic's own address; the choice of
// one import does not reach the next.
TEST_F(A2LRead, Asap1bTwins)
{
    const std::string body = "/begin CHARACTERISTIC k \"gain\" VALUE 0x1000 L 0 conv.k 0 5 BIT_MASK 0x3C ECU_ADDRESS_EXTENSION 2\n"
                             " /begin IF_DATA ASAP1B_ADDRESS KP_BLOB 0x2000 /end IF_DATA /end CHARACTERISTIC\n"
                             "/begin RECORD_LAYOUT L FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                             "/begin COMPU_METHOD conv.k \"\" LINEAR \"%4.1\" \"-\" COEFFS_LINEAR 2 1 /end COMPU_METHOD";
    for (int options : {(int)A2LImport_ASAP1B, 0, (int)A2LImport_ASAP1B}) {
        SCOPED_TRACE(options);
        ASSERT_NE(read(body, options), nullptr);
        tA2L_Measurement *twin = meas("k");
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->EcuAddress, options != 0 ? 0x2000u : 0x1000u);
        EXPECT_EQ(twin->CharIndex, 0);
        EXPECT_EQ(twin->BitMask, 0x3Cu);
        EXPECT_EQ(twin->AddrExt, 2);
        EXPECT_STREQ(twin->LongId, "gain");
        EXPECT_EQ(twin->UpperLimit, 5);
        EXPECT_STREQ(compu(twin->CompuMethod).Name, "conv.k");
        int size = 0;
        EXPECT_EQ(a2l_GetDataTypePtrMode(mod(), twin, &size), A2LType_Bit) << "a masked value";
        EXPECT_EQ(twin->DataType, A2LType_UWord) << "from the record layout";
        EXPECT_EQ(size, 2);
        ASSERT_EQ(mod()->nRecordLayout, 1);
        EXPECT_EQ(mod()->RecordLayout[0].FncIndexMode, A2LIndex_RowDir);
        EXPECT_EQ(mod()->RecordLayout[0].FncAddrType, A2LAddr_Direct);
    }
    // an IF_DATA among the fixed fields: the twin takes the fields that follow it too (it took
    // no conversion at all, an index of -1, and no limits)
    ASSERT_NE(read("/begin CHARACTERISTIC k \"gain\" VALUE 0x1000\n"
                   " /begin IF_DATA ASAP1B_ADDRESS KP_BLOB 0x2000 /end IF_DATA\n"
                   " L 0 conv.k 0 5 BIT_MASK 0x3C /end CHARACTERISTIC\n"
                   "/begin COMPU_METHOD conv.k \"\" LINEAR \"%4.1\" \"-\" COEFFS_LINEAR 2 1 /end "
                   "COMPU_METHOD",
                   (int)A2LImport_ASAP1B),
              nullptr);
    tA2L_Measurement *early = meas("k");
    ASSERT_NE(early, nullptr);
    ASSERT_GE(early->CompuMethod, 0);
    EXPECT_STREQ(mod()->CompuMethod[early->CompuMethod].Name, "conv.k");
    EXPECT_EQ(early->UpperLimit, 5);
    EXPECT_EQ(early->BitMask, 0x3Cu);
    EXPECT_EQ(early->EcuAddress, 0x2000u);
    EXPECT_STREQ(early->LongId, "gain");
    // a twin goes with its characteristic when that is dropped
    ASSERT_NE(read("/begin CHARACTERISTIC k \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 5\n"
                   " /begin IF_DATA ASAP1B_ADDRESS KP_BLOB 0x2000 /end IF_DATA /end CHARACTERISTI"),
              nullptr);
    EXPECT_EQ(mod()->nMeasurement, 0);
    EXPECT_EQ(mod()->nCharacteristic, 0);
}

// Two modules M are M and M_1, a third M_2; with Fuse the second continues the first, and with
// the conflict scan their name is listed.
TEST_F(A2LRead, ModulesOfOneName)
{
    const std::string text = "/begin PROJECT P \"\"\n"
                             "/begin MODULE M \"first\"\n" + std::string(Meas("a")) + "/end MODULE\n"
                             "/begin MODULE M \"second\"\n" + Meas("b") + "/end MODULE\n"
                             "/begin MODULE M \"third\"\n" + Meas("c") + "/end MODULE\n/end PROJECT\n";
    write("m.a2l", text);
    A = a2l_ImportVariables((Dir / "m.a2l").c_str(), nullptr);
    ASSERT_NE(A, nullptr);
    ASSERT_EQ(A->nModule, 3);
    EXPECT_STREQ(A->Module[0].Name, "M");
    EXPECT_STREQ(A->Module[1].Name, "M_1");
    EXPECT_STREQ(A->Module[2].Name, "M_2");
    EXPECT_STREQ(A->Module[1].LongId, "second");
    a2l_FreeVariables(A);

    a2l_setFuseFlag(1);
    a2l_setConflictFlag(1);
    A = a2l_ImportVariables((Dir / "m.a2l").c_str(), nullptr);
    ASSERT_NE(A, nullptr);
    ASSERT_EQ(A->nModule, 1);
    EXPECT_STREQ(A->Module[0].LongId, "first");
    ASSERT_EQ(A->Module[0].nMeasurement, 3);
    EXPECT_STREQ(A->Module[0].Measurement[2].Name, "c");
    ASSERT_EQ(a2l_getConflictsNum(), 1);
    char buf[64] = "";
    a2l_getConflicts(buf);
    EXPECT_STREQ(buf, "\"M\"");
    a2l_FreeVariables(A);
    A = nullptr;
    EXPECT_EQ(a2l_getConflictsNum(), 0) << "the list ends with the project";
}

// Includes: a relative name opens beside the main file (also from an include in a folder), its
// measurements land in the module; a missing include is one error and the rest is read;
// includes deeper than ten files are refused.
TEST_F(A2LRead, Includes)
{
    fs::create_directories(Dir / "sub");
    write("sub/inner.a2l", std::string(Meas("fromInner")) + "/include \"deep.a2l\"\n");
    write("deep.a2l", Meas("fromDeep"));
    ASSERT_NE(read("/include sub/inner.a2l\n/include \"missing.a2l\" " + std::string(Meas("after"))), nullptr);
    EXPECT_NE(meas("fromInner"), nullptr);
    EXPECT_NE(meas("fromDeep"), nullptr) << "deep.a2l opened beside t.a2l";
    EXPECT_NE(meas("after"), nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("INCLUDE failed for ASAP2 file"), std::string::npos);
    EXPECT_NE(Reports[0].find("missing.a2l"), std::string::npos);

    // i0 includes i1 ... i11: the main file and nine includes are read, the tenth is refused
    for (int i = 0; i < 12; i++)
        write("i" + std::to_string(i) + ".a2l",
              std::string(Meas("m" + std::to_string(i))) + "/include i" + std::to_string(i + 1) + ".a2l\n");
    Reports.clear();
    ASSERT_NE(read("/include i0.a2l"), nullptr);
    EXPECT_EQ(mod()->nMeasurement, 9);
    EXPECT_NE(meas("m8"), nullptr);
    EXPECT_EQ(meas("m9"), nullptr);
    EXPECT_EQ(warningsWith("INCLUDE failed for ASAP2 file"), 1);
}

// Include files that would not end: only regular files are read (a device reads for ever), a
// file that is being read already is refused naming the chain, the main file must be a regular
// file too; each one error naming the file, the rest read.
TEST_F(A2LRead, IncludesThatWouldNotEndAreRefused)
{
    write("self.a2l", std::string(Meas("inSelf")) + "/include self.a2l\n" + Meas("afterSelf"));
    write("a.a2l", std::string(Meas("inA")) + "/include b.a2l\n");
    write("b.a2l", std::string(Meas("inB")) + "/include a.a2l\n");
    const std::string t = (Dir / "t.a2l").string(), self = (Dir / "self.a2l").string(), a = (Dir / "a.a2l").string(),
                      b = (Dir / "b.a2l").string();
    struct Row {
        const char *Include;
        std::vector<const char *> Read; // measurements read
        std::string Error;
    } rows[] = {
        {"/dev/zero", {}, "INCLUDE failed for ASAP2 file /dev/zero (" + t + ", line 4): not a regular file"},
        {"\".\"", {}, "INCLUDE failed for ASAP2 file " + (Dir / ".").string() + " (" + t + ", line 4): not a regular file"},
        {"self.a2l", {"inSelf", "afterSelf"},
         "INCLUDE failed for ASAP2 file " + self + " (" + self + ", line 2): a cycle of include files: " + self + " -> " + self},
        {"a.a2l", {"inA", "inB"},
         "INCLUDE failed for ASAP2 file " + a + " (" + b + ", line 2): a cycle of include files: " + a + " -> " + b + " -> " + a},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Include);
        Reports.clear();
        ASSERT_NE(read("/include " + std::string(r.Include) + "\n" + Meas("after")), nullptr);
        for (const char *m : r.Read) EXPECT_NE(meas(m), nullptr) << m;
        EXPECT_NE(meas("after"), nullptr) << "the rest is read";
        EXPECT_EQ(mod()->nMeasurement, (int)r.Read.size() + 1);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0], "0: " + r.Error + "\n");
    }
    Reports.clear();
    EXPECT_EQ(a2l_ImportVariables("/dev/zero", nullptr), nullptr);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: open ASAP2 file /dev/zero: not a regular file\n"});
    // A pipe nobody writes to: refused at once by both readers, not waited on for a writer.
    const std::string pipe = (Dir / "pipe.a2l").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::vector<std::string> refused{"0: open ASAP2 file " + pipe + ": not a regular file\n"};
    Reports.clear();
    EXPECT_EQ(a2l_ImportVariables(pipe.c_str(), nullptr), nullptr);
    EXPECT_EQ(Reports, refused);
    Reports.clear();
    EXPECT_EQ(a2l_ImportXCP_Data(pipe.c_str()), nullptr);
    EXPECT_EQ(Reports, refused);
}

// A characteristic of a 64-bit type (its record layout's) is warned about naming its file and
// line and dropped, as a 64-bit measurement is, whether its layout comes before or after it.
TEST_F(A2LRead, A64BitCharacteristicIsDroppedWithAWarning)
{
    const std::string layouts = "/begin RECORD_LAYOUT U64 FNC_VALUES 1 A_UINT64 ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                                "/begin RECORD_LAYOUT U16 FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n";
    const std::string chars = "/begin CHARACTERISTIC wide \"\" VALUE 0x100 U64 0 NO_COMPU_METHOD 0 1e12 /end CHARACTERISTIC\n"
                              "/begin CHARACTERISTIC narrow \"\" VALUE 0x200 U16 0 NO_COMPU_METHOD 0 65535 /end CHARACTERISTIC\n";
    for (bool layoutFirst : {true, false}) {
        SCOPED_TRACE(layoutFirst ? "layouts first" : "layouts last");
        Reports.clear();
        ASSERT_NE(read(layoutFirst ? layouts + chars : chars + layouts), nullptr);
        EXPECT_EQ(chr("wide"), nullptr);
        ASSERT_NE(chr("narrow"), nullptr);
        EXPECT_EQ(mod()->nCharacteristic, 1);
        EXPECT_EQ(chr("narrow")->EcuAddress, 0x200u);
        const std::string at = "ASAP2 file " + (Dir / "t.a2l").string() + ", line " + (layoutFirst ? "6" : "4") + ": ";
        EXPECT_EQ(Reports, (std::vector<std::string>{"0: " + at + "unknown data type 'A_UINT64' of record layout 'U64'",
                                                     "0: " + at + "CHARACTERISTIC wide dropped"}));
    }
}

// A characteristic of type VAL_BLK (a block of values, whose layout the reader does not take) is
// dropped, warned of once per file naming the file and the first one's line: an ECU's file may
// hold hundreds, and the start-up's warnings must not reach the log's limit. The VALUE beside
// them is read, and the next file is warned of again.
TEST_F(A2LRead, ValueBlocksAreDroppedWithOneWarningPerFile)
{
    const std::string layout = "/begin RECORD_LAYOUT F32 FNC_VALUES 1 FLOAT32_IEEE ROW_DIR DIRECT /end RECORD_LAYOUT\n";
    const std::string blocks =
        "/begin CHARACTERISTIC block \"\" VAL_BLK 0x100 F32 0 NO_COMPU_METHOD -1 1 MATRIX_DIM 8 1 /end CHARACTERISTIC\n"
        "/begin CHARACTERISTIC value \"\" VALUE 0x200 F32 0 NO_COMPU_METHOD -1 1 /end CHARACTERISTIC\n"
        "/begin CHARACTERISTIC matrix \"\" VAL_BLK 0x300 F32 0 NO_COMPU_METHOD -1 1 MATRIX_DIM 8 4 /end CHARACTERISTIC\n";
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        Reports.clear();
        ASSERT_NE(read(layout + blocks), nullptr);
        EXPECT_EQ(chr("block"), nullptr);
        EXPECT_EQ(chr("matrix"), nullptr);
        ASSERT_NE(chr("value"), nullptr);
        EXPECT_EQ(mod()->nCharacteristic, 1);
        EXPECT_EQ(Reports, (std::vector<std::string>{"0: ASAP2 file " + (Dir / "t.a2l").string() +
                                                     ", line 5: CHARACTERISTIC block of type VAL_BLK dropped: only VALUE "
                                                     "characteristics are read (further VAL_BLK characteristics of the "
                                                     "file are dropped without a warning)"}));
    }
}

// Bad files: a missing file is NULL and one error; a file ending inside a block returns what
// was read, warns, and the next import starts clean; a file of another top-level block only is
// an empty project.
TEST_F(A2LRead, BadFiles)
{
    A = a2l_ImportVariables((Dir / "none.a2l").c_str(), nullptr);
    EXPECT_EQ(A, nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("open ASAP2 file " + (Dir / "none.a2l").string() + ": "), std::string::npos);

    Reports.clear();
    write("cut.a2l", "/begin PROJECT P \"\" /begin MODULE M \"\"\n" + std::string(Meas("a")) +
                         "/begin MEASUREMENT b \"unfinished string UWORD NO_COMPU_METHOD 0 0 0 1\n");
    A = a2l_ImportVariables((Dir / "cut.a2l").c_str(), nullptr);
    ASSERT_NE(A, nullptr);
    ASSERT_EQ(A->nModule, 1);
    EXPECT_EQ(A->Module[0].nMeasurement, 1);
    EXPECT_EQ(warningsWith("ends inside block MEASUREMENT"), 1);
    Reports.clear();
    ASSERT_NE(read(Meas("x")), nullptr);
    EXPECT_EQ(mod()->nMeasurement, 1);
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    write("other.a2l", "ASAP2_VERSION 1 71\n/begin A2ML struct x; /end A2ML\n");
    a2l_FreeVariables(A);
    A = a2l_ImportVariables((Dir / "other.a2l").c_str(), nullptr);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Name, nullptr);
    EXPECT_EQ(A->nModule, 0);

    const char *only[] = {"k*", nullptr};
    write("f.a2l", "/begin PROJECT P \"\" /begin MODULE M \"\"\n" + std::string(Meas("a")) + Meas("kept") + "/end MODULE /end PROJECT");
    a2l_FreeVariables(A);
    A = a2l_ImportVariables((Dir / "f.a2l").c_str(), only);
    ASSERT_EQ(A->Module[0].nMeasurement, 1);
    EXPECT_STREQ(A->Module[0].Measurement[0].Name, "kept");
}

// The files of a public XCP server's demos, read whole with their include: every MEASUREMENT
// and every VALUE CHARACTERISTIC with the address, data type and conversion its own line gives
// (each block stands on one line there); the 64-bit types the project model does not know are
// warned about and dropped, measurements and characteristics alike.
TEST_F(A2LRead, FilesOfAnXcpServer)
{
    for (const char *name : {"hello_xcp_200.a2l", "c_demo_V1.5.a2l"}) {
        SCOPED_TRACE(name);
        const fs::path file = SharedA2L / name;
        VTX_REQUIRE_SHARED_DATA(file.string());
        Reports.clear();
        a2l_FreeVariables(A);
        A = a2l_ImportVariables(file.c_str(), nullptr);
        ASSERT_NE(A, nullptr);
        ASSERT_EQ(A->nModule, 1);
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        const std::regex measRe(R"(/begin MEASUREMENT (\S+) "[^"]*" (\S+) (\S+) \S+ \S+ \S+ \S+ .*ECU_ADDRESS (0x[0-9A-Fa-f]+))");
        const std::regex charRe(R"(/begin CHARACTERISTIC (\S+) "[^"]*" (\S+) (0x[0-9A-Fa-f]+) (\S+) \S+ (\S+))");
        int nMeas = 0, nWide = 0, nChar = 0, nBlock = 0, firstBlock = 0, lineNo = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            lineNo++;
            std::smatch mm;
            if (std::regex_search(line, mm, measRe)) {
                tA2L_Measurement *ms = meas(mm[1].str().c_str());
                if (mm[2] == "A_UINT64" || mm[2] == "A_INT64") {
                    EXPECT_EQ(ms, nullptr) << mm[1];
                    nWide++;
                    continue;
                }
                nMeas++;
                ASSERT_NE(ms, nullptr) << mm[1];
                EXPECT_EQ(ms->EcuAddress, std::stoul(mm[4], nullptr, 16)) << mm[1];
                EXPECT_STREQ(a2l_DataTypeToStr(ms->DataType), mm[2].str().c_str()) << mm[1];
                EXPECT_STREQ(compu(ms->CompuMethod).Name, mm[3].str().c_str()) << mm[1];
            } else if (std::regex_search(line, mm, charRe) && line.find("TYPEDEF") == std::string::npos) {
                tA2L_Characteristic *ch = chr(mm[1].str().c_str());
                if (mm[2] != "VALUE") {
                    EXPECT_EQ(ch, nullptr) << mm[1];
                    if (mm[2] == "VAL_BLK" && nBlock++ == 0) firstBlock = lineNo;
                    continue;
                }
                if (mm[4] == "U64" || mm[4] == "I64") { // record layouts of A_UINT64, A_INT64
                    EXPECT_EQ(ch, nullptr) << mm[1];
                    nWide++;
                    continue;
                }
                nChar++;
                ASSERT_NE(ch, nullptr) << mm[1];
                EXPECT_EQ(ch->EcuAddress, std::stoul(mm[3], nullptr, 16)) << mm[1];
                EXPECT_STREQ(ch->Deposit, mm[4].str().c_str()) << mm[1];
                EXPECT_STREQ(compu(ch->CompuMethod).Name, mm[5].str().c_str()) << mm[1];
            }
        }
        EXPECT_GT(nMeas, 8);
        EXPECT_GT(nChar, 2);
        EXPECT_EQ(mod()->nMeasurement, nMeas);
        EXPECT_EQ(mod()->nCharacteristic, nChar);
        EXPECT_EQ(warningsWith("unknown data type"), nWide);
        EXPECT_EQ(warningsWith("VAL_BLK dropped"), nBlock > 0 ? 1 : 0);
        if (nBlock > 0) {
            EXPECT_EQ(warningsWith(", line " + std::to_string(firstBlock) + ": CHARACTERISTIC "), 1) << "the first block's line";
        }
        EXPECT_EQ((int)Reports.size(), 2 * nWide + (nBlock > 0 ? 1 : 0)) << (Reports.empty() ? "" : Reports[0]);
    }
    // the conversion of the temperatures: physical = raw - 55
    a2l_FreeVariables(A);
    A = a2l_ImportVariables((SharedA2L / "hello_xcp_200.a2l").c_str(), nullptr);
    const tA2L_CompuMethod &t = mod()->CompuMethod[meas("inside_temperature")->CompuMethod];
    EXPECT_EQ(t.ConvType, A2LCompu_Linear);
    EXPECT_EQ(t.Coeffs[0] * 80 + t.Coeffs[1], 25);
    EXPECT_STREQ(A->Name, "hello_xcp");
}

} // namespace
