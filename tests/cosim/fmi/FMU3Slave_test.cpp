// The FMI 3.0 instance on the FMI 3.0 test FMU: every value type through links, start values and
// the parameter file (Types3), the quantities it declares, the order of the parameters and
// fmi3EnterInitializationMode, the failures of its calls and their messages (Fail3), the event
// iteration (Events3).
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "core/rt/VKThread.h"
#include "cosim/fmi/FMU3Slave.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/Rows_TestUtil.h"
#include "tests/cosim/fmi/Clocks3_TestUtil.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

const int Gen = ModelClass_Generic;

// An FMI 3.0 co-simulation model description with the given variables.
std::string md3(const std::string &vars, const std::string &token, const std::string &iface = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"3.0\" modelName=\"T\" "
           "instantiationToken=\"" + token + "\">\n<CoSimulation modelIdentifier=\"TestFmu3\" "
           "canHandleVariableCommunicationStepSize=\"true\"" + iface + "/>\n<ModelVariables>\n" + vars +
           "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}

// One variable: element, name, value reference, causality, variability ("": none), start ("":
// none; String: a Start element).
std::string var3(const std::string &elem, const std::string &name, int vr, const std::string &causality,
                 const std::string &variability = "", const std::string &start = "")
{
    std::string s = "<" + elem + " name=\"" + name + "\" valueReference=\"" + std::to_string(vr) +
                    "\" causality=\"" + causality + "\"";
    if (!variability.empty()) s += " variability=\"" + variability + "\"";
    if (elem == "String") return s + ">" + (start.empty() ? "" : "<Start value=\"" + start + "\"/>") + "</String>\n";
    if (!start.empty()) s += " start=\"" + start + "\"";
    return s + "/>\n";
}

// The calls of a trace between the first occurrence of from and the next of to.
std::string between(const std::string &t, const std::string &from, const std::string &to, size_t *pos)
{
    const size_t a = t.find(from, *pos);
    if (a == std::string::npos) return "";
    const size_t b = t.find(to, a);
    *pos = b == std::string::npos ? t.size() : b + to.size();
    return t.substr(a, *pos - a);
}

std::string intPar(const std::string &name, int vr, int value)
{
    return var3("Int32", name, vr, "parameter", "fixed", std::to_string(value));
}

// One row of the types table: the element, its type code, the parameter's start value and what
// it reads as, the input's link constant and what the output reads after a step.
struct tTypeRow {
    const char *elem;
    int code;
    const char *parStart;
    double parValue;
    const char *inLink;
    double outValue;
};
const tTypeRow TypeRows[] = {
    {"Float32", FMUType_Float32, "0.25", 0.25, "1.5", 1.5},
    {"Float64", FMUType_Float64, "-2.125", -2.125, "1e10", 1e10},
    {"Int8", FMUType_Int8, "-100", -100, "-7", -7},
    {"UInt8", FMUType_UInt8, "200", 200, "255", 255},
    {"Int16", FMUType_Int16, "-30000", -30000, "1234", 1234},
    {"UInt16", FMUType_UInt16, "60000", 60000, "65535", 65535},
    {"Int32", FMUType_Int32, "-2000000000", -2000000000.0, "-5", -5},
    {"UInt32", FMUType_UInt32, "4000000000", 4000000000.0, "4000000001", 4000000001.0},
    {"Int64", FMUType_Int64, "-5000000000", -5000000000.0, "9000000000", 9000000000.0},
    {"UInt64", FMUType_UInt64, "10000000000", 10000000000.0, "12345678901", 12345678901.0},
    {"Boolean", FMUType_Boolean, "true", 1, "1", 1},
    {"Enumeration", FMUType_Enumeration, "-5000000000", -5000000000.0, "3000000000", 3000000000.0},
};

// Types3: String and Binary first (their outputs ahead of the numeric ones, whose quantities
// must still be declared), then a row of each numeric type: input, output, parameter, the
// parameter read back.
std::string types3Vars()
{
    std::string v = var3("String", "out_String", 204, "output") + var3("Binary", "out_Binary", 217, "output") +
                    var3("String", "in_String", 104, "input", "", "abc") +
                    var3("Binary", "in_Binary", 117, "input", "", "de00beef") +
                    var3("String", "par_String", 304, "parameter", "fixed", "start text") +
                    var3("Binary", "par_Binary", 317, "parameter", "fixed", "0a00ff") +
                    var3("String", "init_String", 404, "output") + var3("Binary", "init_Binary", 417, "output");
    for (const tTypeRow &r : TypeRows) {
        const std::string e = r.elem, c = std::to_string(r.code);
        v += var3(e, "in_" + e, 100 + r.code, "input", "", e == "Boolean" ? "false" : "0") +
             var3(e, "out_" + e, 200 + r.code, "output") +
             var3(e, "par_" + e, 300 + r.code, "parameter", "fixed", r.parStart) +
             var3(e, "init_" + e, 400 + r.code, "output");
    }
    return v;
}
std::string types3Links()
{
    std::string l = "FMUIn.in_String.Link = Value\nFMUIn.in_String.Rel = hello\n"
                    "FMUIn.in_Binary.Link = Value\nFMUIn.in_Binary.Rel = x\n";
    for (const tTypeRow &r : TypeRows)
        l += std::string("FMUIn.in_") + r.elem + ".Link = Value\nFMUIn.in_" + r.elem + ".Rel = " + r.inLink + "\n";
    return l;
}

class FMU3SlaveTest : public FMUSlaveFixture {
  protected:
    void TearDown() override
    {
        FMUSlaveFixture::TearDown();
        for (void *h : Handles) dlclose(h);
    }
    fs::path binary(const std::string &kind) const
    {
        return Plugins / kind / "binaries" / "x86_64-linux" / "TestFmu3.so";
    }
    // Imports the FMI 3.0 test FMU as kind and makes an instance of it.
    tFMUSlave *slave(const std::string &kind, const std::string &md, const std::string &info,
                     const std::string &token)
    {
        write(Plugins / (kind + ".fmu"), "PK");
        write(Plugins / kind / "modelDescription.xml", md);
        fs::create_directories(binary(kind).parent_path());
        // Copied once: the binary may be loaded, and rewriting a mapped file would break it.
        if (!fs::exists(binary(kind))) fs::copy_file(TESTFMU3_PATH, binary(kind));
        write(Plugins / (kind + ".pluginfo"),
              "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " + kind +
                  "\nFMU.GUID = " + token + "\nModelclass = Generic\n" + info);
        // Held open, so that its trace outlives the instance's last use of it.
        if (void *h = dlopen(binary(kind).c_str(), RTLD_NOW | RTLD_LOCAL)) Handles.push_back(h);
        tFMU *fmu = FMU_Fetch(Gen, kind.c_str());
        if (fmu == nullptr) return nullptr;
        takeTrace(binary(kind));
        return newSlave(fmu);
    }
    static tFMU3Slave *of(tFMUSlave *s) { return reinterpret_cast<tFMU3Slave *>(s); }
    // Whether the workers of all of f's clocks are idle within 2 s (polled every 0.1 ms).
    static bool clocksIdle(const tFMU3Slave *f)
    {
        for (int n = 0; n < 20000; ++n) {
            bool busy = false;
            for (int i = 0; i < f->nClocks; ++i) busy |= f->clocks[i].running != 0;
            if (!busy) return true;
            usleep(100);
        }
        return false;
    }
    static tFMUSlaveVar *cell(tFMUSlave *s, const std::string &name) { return cellOf(of(s)->c, name); }
    // A row's cell of the slave by its name; where the slave made none, the row fails naming it.
    static const tFMUSlaveVar &cellIn(tFMUSlave *s, const std::string &name)
    {
        return vtxtest::made(cell(s, name), "cell " + name);
    }
    // The trace of the binary of kind Clocked3 without emptying it.
    std::string takeTraceKeep() const
    {
        void *h = dlopen(binary("Clocked3").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) return "";
        auto trace = reinterpret_cast<const char *(*)()>(dlsym(h, "testfmu_trace"));
        std::string t = trace != nullptr ? trace() : "";
        dlclose(h);
        return t;
    }
    static std::string bytes(const tFMUSlaveVar *v)
    {
        return v->value.s != nullptr ? std::string(v->value.s, v->size) : "<null>";
    }
    int calc(tFMUSlave *s) { return FMUSlave_Calc(s, 0.001, &Rec); }
    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    std::vector<void *> Handles;
};

TEST_F(FMU3SlaveTest, EveryTypeRoundTripsWithItsStartValuesAndLinks)
{
    tFMUSlave *s = slave("Types3", md3(types3Vars(), "{types3}"), types3Links() + "FMU.Outputs.ShowInDDict = 1\n",
                         "{types3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    EXPECT_EQ(of(s)->c.fmiState, FMI3_StepMode);
    ASSERT_EQ(calc(s), 0);
    for (const tTypeRow &r : TypeRows) {
        SCOPED_TRACE(r.elem);
        const std::string e = r.elem;
        tFMUSlaveVar *par = cell(s, "init_" + e), *out = cell(s, "out_" + e);
        ASSERT_NE(par, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(par->get(par->valuePtr), r.parValue);
        EXPECT_EQ(out->get(out->valuePtr), r.outValue);
        // Declared as quantities, although String and Binary outputs come first.
        const tDDictEntry *q = DDictGetEntry(("FMU.Types3.Out.out_" + e).c_str());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->GetFunc(q->Var), r.outValue);
    }
    EXPECT_EQ(DDictGetEntry("FMU.Types3.Out.out_String"), nullptr);
    EXPECT_EQ(DDictGetEntry("FMU.Types3.Out.out_Binary"), nullptr);
    // The widths of the cells: UInt32 keeps its start, Enumeration is 64 bits.
    EXPECT_EQ(cell(s, "init_UInt32")->value.u32, 4000000000u);
    EXPECT_EQ(cell(s, "init_Enumeration")->value.l, -5000000000LL);
    EXPECT_EQ(cell(s, "init_UInt64")->value.u64, 10000000000ULL);
    // Strings and the whole Binary buffers, a 0 byte inside included, both ways.
    EXPECT_STREQ(cell(s, "init_String")->value.s, "start text");
    EXPECT_STREQ(cell(s, "out_String")->value.s, "hello");
    EXPECT_EQ(bytes(cell(s, "init_Binary")), std::string("\x0a\x00\xff", 3));
    EXPECT_EQ(bytes(cell(s, "out_Binary")), std::string("\xde\x00\xbe\xef", 4));
    const std::string tr = takeTrace(binary("Types3"));
    EXPECT_NE(tr.find("SetBinary(117,4)"), std::string::npos) << tr;
}

// Every type linked, String and Binary included: after the first cycles have sized the buffers
// a cycle allocates nothing, and the values still go through whole.
TEST_F(FMU3SlaveTest, SteadyCyclesWithStringAndBinaryAllocateNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocations cannot be counted in this build";
    tFMUSlave *s = slave("Types3", md3(types3Vars(), "{types3}"), types3Links(), "{types3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(calc(s), 0);
    const char *outText = cell(s, "out_String")->value.s, *outBytes = cell(s, "out_Binary")->value.s;
    lockCountBegin(nullptr);
    int failed = 0;
    for (int i = 0; i < 50; ++i) failed += calc(s) != 0;
    const tLockCount n = lockCountEnd();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
    EXPECT_STREQ(cell(s, "out_String")->value.s, "hello");
    EXPECT_EQ(bytes(cell(s, "out_Binary")), std::string("\xde\x00\xbe\xef", 4));
    // The same buffers as before the counted cycles: copied into, not replaced.
    EXPECT_EQ(cell(s, "out_String")->value.s, outText);
    EXPECT_EQ(cell(s, "out_Binary")->value.s, outBytes);
}

// 64-bit start values reach their cells exactly (through a double they would round to even).
TEST_F(FMU3SlaveTest, SixtyFourBitStartValuesReachTheirCellsExactly)
{
    const std::string vars = var3("Int64", "par_Int64", 315, "parameter", "fixed", "9007199254740993") +
                             var3("UInt64", "par_UInt64", 316, "parameter", "fixed", "18446744073709551615") +
                             var3("Enumeration", "par_Enumeration", 305, "parameter", "fixed", "-9007199254740993");
    tFMUSlave *s = slave("Types3", md3(vars, "{types3}"), "", "{types3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    EXPECT_EQ(cell(s, "par_Int64")->value.l, (int64_t{1} << 53) + 1);
    EXPECT_EQ(cell(s, "par_UInt64")->value.u64, UINT64_MAX);
    EXPECT_EQ(cell(s, "par_Enumeration")->value.l, -(int64_t{1} << 53) - 1);
}

// A cell's buffer through a row of values: a longer one grows it and lands whole, a shorter one
// reuses it, a value taken from the buffer itself is moved, NULL leaves no value.
TEST(FMUCellBuffer, GrowsOnlyForALongerValueAndKeepsEveryValueWhole)
{
    tFMUSlaveVar v{};
    ASSERT_EQ(fmu_cell_put(&v, "ab", 2), 0);
    EXPECT_EQ(std::string(v.value.s, v.size), "ab");
    const std::string longer(300, 'x');
    ASSERT_EQ(fmu_cell_put(&v, longer.data(), longer.size()), 0);
    EXPECT_EQ(std::string(v.value.s, v.size), longer);
    EXPECT_EQ(v.value.s[v.size], '\0');
    const char *held = v.value.s;
    ASSERT_EQ(fmu_cell_put(&v, "a\0b", 3), 0);
    EXPECT_EQ(v.value.s, held);
    EXPECT_EQ(std::string(v.value.s, v.size), std::string("a\0b", 3));
    EXPECT_EQ(v.cap, longer.size());
    ASSERT_EQ(fmu_cell_put(&v, v.value.s + 2, 1), 0); // from its own buffer
    EXPECT_EQ(std::string(v.value.s, v.size), "b");
    char *text = fmu_cell_reserve(&v, 400);
    ASSERT_NE(text, nullptr);
    memset(text, 'y', 400);
    EXPECT_EQ(std::string(v.value.s, v.size), std::string(400, 'y'));
    EXPECT_EQ(v.value.s[400], '\0');
    ASSERT_EQ(fmu_cell_put(&v, nullptr, 0), 0);
    EXPECT_EQ(v.value.s, nullptr);
    EXPECT_EQ(v.size, 0u);
    ASSERT_EQ(fmu_cell_put(&v, "z", 1), 0); // and a value again after none
    EXPECT_STREQ(v.value.s, "z");
    fmu_cell_put(&v, nullptr, 0);
}

// A constant link or a parameter value that is not a value of its variable's type is refused
// naming variable, key and value: 300 became 44 on an Int8, 40000 -25536 on an Int16, -1 255 on
// a UInt8, 2^32 2147483647 on an Int32, a word 0.
TEST_F(FMU3SlaveTest, ValuesOutsideTheirTypeAreRefusedNamingKeyAndValue)
{
    struct {
        const char *var, *value;
        bool parameter; // a key of the model's parameters, else a Value link
        const char *why;
    } const cases[] = {
        {"in_Int8", "300", false, "is beyond -128 .. 127 of Int8"},
        {"in_Int16", "40000", false, "is beyond -32768 .. 32767 of Int16"},
        {"in_UInt8", "-1", false, "is beyond 0 .. 255 of UInt8"},
        {"in_Int32", "4294967296", false, "is beyond -2147483648 .. 2147483647 of Int32"},
        {"in_UInt64", "18446744073709551616", false,
         "is beyond 0 .. 18446744073709551615 of UInt64"},
        {"in_Float64", "fast", false, "is not a number"},
        {"in_Int64", "2.5", false, "is not a whole number"},
        // a link takes the parameter file's switches too: the refusal lists what it takes
        {"in_Boolean", "maybe", false,
         "is not a Boolean (true, yes, on, y or a whole number other than 0; false, no, off, n or 0)"},
        {"par_Int8", "300", true, "is beyond -128 .. 127 of Int8"},
        {"par_Float64", "fast", true, "is not a number"},
        {"par_Float32", "nan", true, "is not a finite number"},
        {"par_Float32", "1e39", true, "is beyond the range of a Float32 (+-3.4e38)"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.var) + " = " + c.value);
        const std::string kind = "Bad3_" + std::to_string(n++);
        std::string links = types3Links();
        tInfo *saved = Inf;
        Inf = InfoNew();
        if (c.parameter) {
            InfoSetStr(Inf, (std::string("Test.") + c.var).c_str(), c.value);
        } else {
            const std::string key = std::string("FMUIn.") + c.var + ".Rel = ";
            const size_t at = links.find(key);
            ASSERT_NE(at, std::string::npos);
            links.replace(at + key.size(), links.find('\n', at) - at - key.size(), c.value);
        }
        Reports.clear();
        EXPECT_EQ(slave(kind, md3(types3Vars(), "{types3}"), links, "{types3}"), nullptr);
        const std::string expected = c.parameter
                                         ? std::string("FMU '") + kind + "', parameter '" + c.var +
                                               "': Test." + c.var + " = '" + c.value + "' " + c.why
                                         : std::string("FMU '") + kind + "', FMUIn." + c.var +
                                               ": Value '" + c.value + "' " + c.why + " (file '";
        EXPECT_EQ(countReports(expected), 1) << expected << "\n"
                                             << (Reports.empty() ? "" : Reports[0]);
        InfoDelete(Inf);
        Inf = saved;
    }
}

// A link's constant and a parameter value are read in the program's one grammar, whatever the
// variable's type: "1e3" and "40.0" are whole numbers, "0x10" is 16, a switch's "2" is on. The
// links refused them as no whole number (hex too), the parameters all but hex; a switch
// parameter "2" was refused where every other switch of the program reads it as on.
TEST_F(FMU3SlaveTest, LinkAndParameterTextsReadInTheOneGrammar)
{
    std::string links = types3Links();
    for (const auto &[var, value] : {std::pair{"in_Int64", "1e3"}, std::pair{"in_Int8", "0x10"},
                                     std::pair{"in_UInt32", "40.0"}}) {
        const std::string key = std::string("FMUIn.") + var + ".Rel = ";
        const size_t at = links.find(key);
        ASSERT_NE(at, std::string::npos);
        links.replace(at + key.size(), links.find('\n', at) - at - key.size(), value);
    }
    InfoSetStr(Inf, "Test.par_Int64", "-2e3");
    InfoSetStr(Inf, "Test.par_Int16", "40.0");
    InfoSetStr(Inf, "Test.par_Boolean", "2");
    tFMUSlave *s = slave("Grammar3", md3(types3Vars(), "{types3}"), links, "{types3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    ASSERT_EQ(calc(s), 0);
    EXPECT_EQ(cell(s, "out_Int64")->value.l, 1000);
    EXPECT_EQ(cell(s, "out_Int8")->get(cell(s, "out_Int8")->valuePtr), 16);
    EXPECT_EQ(cell(s, "out_UInt32")->value.u32, 40u);
    EXPECT_EQ(cell(s, "init_Int64")->value.l, -2000);
    EXPECT_EQ(cell(s, "init_Int16")->get(cell(s, "init_Int16")->valuePtr), 40);
    EXPECT_EQ(cell(s, "init_Boolean")->get(cell(s, "init_Boolean")->valuePtr), 1);
}

// A comment after a link's constant or a parameter value is no part of it, as in every key of
// the program: a real or a switch followed by "# ..." was refused as no number or no Boolean, a
// UInt64 beyond a long as no whole number.
TEST_F(FMU3SlaveTest, ACommentAfterALinkOrParameterValueIsNoPartOfIt)
{
    std::string links = types3Links();
    for (const auto &[var, value] : {std::pair{"in_Float64", "1.5 # note"}, std::pair{"in_Boolean", "true # on"},
                                     std::pair{"in_UInt64", "18446744073709551615 # the top"}}) {
        const std::string key = std::string("FMUIn.") + var + ".Rel = ";
        const size_t at = links.find(key);
        ASSERT_NE(at, std::string::npos);
        links.replace(at + key.size(), links.find('\n', at) - at - key.size(), value);
    }
    InfoSetStr(Inf, "Test.par_Float64", "2.5 # note");
    InfoSetStr(Inf, "Test.par_Boolean", "yes # on");
    InfoSetStr(Inf, "Test.par_UInt64", "18446744073709551615 # the top");
    tFMUSlave *s = slave("Comment3", md3(types3Vars(), "{types3}"), links, "{types3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    ASSERT_EQ(calc(s), 0);
    EXPECT_EQ(cell(s, "out_Float64")->get(cell(s, "out_Float64")->valuePtr), 1.5);
    EXPECT_EQ(cell(s, "out_Boolean")->get(cell(s, "out_Boolean")->valuePtr), 1);
    EXPECT_EQ(cell(s, "out_UInt64")->value.u64, UINT64_MAX);
    EXPECT_EQ(cell(s, "init_Float64")->get(cell(s, "init_Float64")->valuePtr), 2.5);
    EXPECT_EQ(cell(s, "init_Boolean")->get(cell(s, "init_Boolean")->valuePtr), 1);
    EXPECT_EQ(cell(s, "init_UInt64")->value.u64, UINT64_MAX);
}

// 64-bit integers from a link or the parameter file keep every digit (through a double 2^53 + 1
// became 2^53).
TEST_F(FMU3SlaveTest, SixtyFourBitValuesKeepEveryDigit)
{
    std::string links = types3Links();
    for (const auto &[var, value] :
         {std::pair{"in_Int64", "9007199254740993"}, std::pair{"in_UInt64", "18446744073709551615"},
          std::pair{"in_Enumeration", "-9007199254740993"}}) {
        const std::string key = std::string("FMUIn.") + var + ".Rel = ";
        const size_t at = links.find(key);
        ASSERT_NE(at, std::string::npos);
        links.replace(at + key.size(), links.find('\n', at) - at - key.size(), value);
    }
    InfoSetStr(Inf, "Test.par_Int64", "-9007199254740993");
    InfoSetStr(Inf, "Test.par_UInt64", "18446744073709551614");
    tFMUSlave *s = slave("Exact3", md3(types3Vars(), "{types3}"), links, "{types3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    ASSERT_EQ(calc(s), 0);
    EXPECT_EQ(cell(s, "out_Int64")->value.l, 9007199254740993LL);
    EXPECT_EQ(cell(s, "out_UInt64")->value.u64, 18446744073709551615ULL);
    EXPECT_EQ(cell(s, "out_Enumeration")->value.l, -9007199254740993LL);
    EXPECT_EQ(cell(s, "init_Int64")->value.l, -9007199254740993LL);
    EXPECT_EQ(cell(s, "init_UInt64")->value.u64, 18446744073709551614ULL);
}

TEST_F(FMU3SlaveTest, ParameterFileAndEarlyParameters)
{
    // The parameter file overrides the start values; a Binary entry is refused with a warning.
    InfoSetStr(Inf, "Test.par_Float64", "7.5");
    InfoSetStr(Inf, "Test.par_UInt32", "4000000002");
    InfoSetStr(Inf, "Test.par_Int64", "-6000000000");
    InfoSetStr(Inf, "Test.par_String", "from file");
    InfoSetStr(Inf, "Test.par_Binary", "00");
    struct {
        const char *info;
        bool early;
    } cases[] = {{"", false}, {"FMU.InitParamValuesEarly = 1\n", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.info);
        const std::string kind = c.early ? "Early3" : "Late3";
        Reports.clear();
        tFMUSlave *s = slave(kind, md3(types3Vars(), "{types3}"), types3Links() + c.info, "{types3}");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cellIn(s, "init_Float64").value.d, 7.5);
        EXPECT_EQ(cellIn(s, "init_UInt32").value.u32, 4000000002u);
        EXPECT_EQ(cellIn(s, "init_Int64").value.l, -6000000000LL);
        EXPECT_STREQ(cellIn(s, "init_String").value.s, "from file");
        EXPECT_EQ(bytes(cell(s, "init_Binary")), std::string("\x0a\x00\xff", 3));
        EXPECT_EQ(countReports("Parameter 'par_Binary' ignored; unexpected type 17"), 1);
        const std::string t = takeTrace(binary(kind));
        const size_t enter = t.find("EnterInitializationMode"), set = t.find("SetFloat64(308)");
        ASSERT_NE(enter, std::string::npos);
        ASSERT_NE(set, std::string::npos);
        EXPECT_EQ(set < enter, c.early) << t;
        // The inputs always after the call.
        EXPECT_GT(t.find("SetFloat64(108)"), enter);
        drop(s);
    }
}

// A mapped parameter takes its value from the key the mapping names, not from the prefixed one;
// a mapping of a parameter the FMU does not have is warned of, naming the FMU and the parameter.
TEST_F(FMU3SlaveTest, ParameterMappingsNameTheKeyAndUnknownParametersAreWarnedOf)
{
    InfoSetStr(Inf, "Test.par_Float64", "7.5");
    InfoSetStr(Inf, "Vehicle.F", "9.25");
    Reports.clear();
    tFMUSlave *s = slave("Map3", md3(types3Vars(), "{types3}"),
                         types3Links() + "FMU.ParameterMappings:\n\tpar_Float64 Vehicle.F\n\tnope K\n", "{types3}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cell(s, "init_Float64")->value.d, 9.25);
    EXPECT_EQ(countReports("FMU 'Map3': Parameter mappings: Unknown parameter 'nope'"), 1);
    EXPECT_EQ(countReports("Unknown parameter 'par_Float64'"), 0);
    drop(s);
}

// The FMI 3.0 instance refuses a mapping to a missing key as the FMI 2.0 one does.
TEST_F(FMU3SlaveTest, AMappedKeyTheModelsFileLacksRefusesTheInstance)
{
    Reports.clear();
    EXPECT_EQ(slave("Map3", md3(types3Vars(), "{types3}"),
                    types3Links() + "FMU.ParameterMappings:\n\tpar_Float64 Vehicle.F\n",
                    "{types3}"),
              nullptr);
    EXPECT_EQ(
        countReports(
            "1: Test: FMU parameter 'par_Float64' is read from the key 'Vehicle.F', which file '' "
            "does not hold (FMU.ParameterMappings, file '" +
            (Plugins / "Map3.pluginfo").string() + "')"),
        1);
}

// As in FMI 2.0: a key that would set an output (its start is the FMU's) refuses the instance.
TEST_F(FMU3SlaveTest, AKeyThatWouldSetAnOutputRefusesTheInstance)
{
    InfoSetStr(Inf, "Test.out_Int16", "3");
    EXPECT_EQ(slave("Out3", md3(types3Vars(), "{types3}"), types3Links(), "{types3}"), nullptr);
    EXPECT_EQ(countReports("1: FMU 'Out3', variable 'out_Int16' (causality output, variability continuous): "
                           "Test.out_Int16 = '3' sets nothing: an output's start is the FMU's (file '"),
              1)
        << (Reports.empty() ? "" : Reports[0]);
}

TEST_F(FMU3SlaveTest, FailuresAreReportedAndFoldedIntoTheState)
{
    const std::string base = var3("Float64", "in_Float64", 108, "input", "", "0") +
                             var3("Float64", "out_Float64", 208, "output");
    const std::string links = "FMUIn.in_Float64.Link = Value\nFMUIn.in_Float64.Rel = 1\n";
    struct tCase {
        int failCall, status;
        const char *message; // the call named in the error; "" for none
        bool made;
        bool freed;          // fmi3FreeInstance called after the failure
    } cases[] = {
        {1, fmi3Error, "fmi3EnterInitializationMode", false, true},
        {1, fmi3Fatal, "fmi3EnterInitializationMode", false, false},
        {2, fmi3Error, "FMI3ExitInitializationMode", false, true},
        {1, fmi3Warning, "", true, true},
    };
    int n = 0;
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.failCall) + "/" + std::to_string(c.status));
        Reports.clear();
        // A kind of its own each: the cache keeps a fetched FMU while its files look unchanged.
        const std::string kind = "Fail3_" + std::to_string(++n);
        const std::string vars = base + intPar("failCall", 1, c.failCall) + intPar("failStatus", 2, c.status);
        // The parameters go in early, so that even fmi3EnterInitializationMode can fail.
        tFMUSlave *s = slave(kind, md3(vars, "{fail3}"), links + "FMU.InitParamValuesEarly = 1\n", "{fail3}");
        EXPECT_EQ(s != nullptr, c.made);
        if (*c.message) {
            EXPECT_EQ(countReports("FMU '" + kind + "': " + c.message + "(" + kind + ") failed"), 1);
        }
        if (s != nullptr) drop(s);
        EXPECT_EQ(count(takeTrace(binary(kind)), "FreeInstance"), c.freed ? 1 : 0);
    }

    // A step that fails: Error ends in Terminated, Fatal in Fatal. Discard keeps the state but is
    // a failed step as in the other FMI versions (the FMU's time is no longer the simulation's),
    // and so is an early return, which the instantiation does not allow: the step reached only
    // half of its end. The cycle fails with the step's message; later cycles make no call. Only
    // a complete step (OK, or Warning) goes on. A Discarded or cut step leaves the instance in
    // StepMode, from which it is still terminated at its end.
    struct tStep {
        int failCall, status, rc, state;
        const char *what;
    } steps[] = {{3, fmi3Error, -1, FMI3_Terminated, "Error"},
                 {3, fmi3Discard, -1, FMI3_StepMode, "Discard"},
                 {3, fmi3Fatal, -1, FMI3_Fatal, "Fatal"},
                 {3, fmi3Warning, 0, FMI3_StepMode, "Warning"},
                 {5, fmi3OK, -1, FMI3_StepMode, "an early return"},
                 {5, fmi3Discard, -1, FMI3_StepMode, "an early return with Discard"}};
    for (const tStep &st : steps) {
        SCOPED_TRACE(st.what);
        Reports.clear();
        const std::string kind = "Step3_" + std::to_string(st.failCall) + "_" + std::to_string(st.status);
        const std::string vars = base + intPar("failCall", 1, st.failCall) + intPar("failStatus", 2, st.status) +
                                 intPar("failAtStep", 3, 2);
        tFMUSlave *s = slave(kind, md3(vars, "{fail3}"), links, "{fail3}");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(calc(s), 0);
        EXPECT_EQ(calc(s), st.rc);
        EXPECT_EQ(of(s)->c.fmiState, st.state);
        EXPECT_EQ(countReports("FMU '" + kind + "': Calculation step failed at T=0.001s,"), st.rc != 0 ? 1 : 0);
        // The instance's time stays where the failed step began.
        EXPECT_DOUBLE_EQ(of(s)->c.time, st.rc != 0 ? 0.001 : 0.002);
        takeTrace(binary(kind));
        EXPECT_EQ(calc(s), st.rc);
        EXPECT_EQ(count(takeTrace(binary(kind)), "DoStep"), st.rc == 0 ? 1 : 0);
        drop(s);
        // After Fatal the FMU is called no more; from StepMode it is terminated, then freed.
        const std::string end = takeTrace(binary(kind));
        EXPECT_EQ(count(end, "FreeInstance"), st.state == FMI3_Fatal ? 0 : 1);
        EXPECT_EQ(count(end, "Terminate"), st.state == FMI3_StepMode ? 1 : 0) << end;
    }
}

TEST_F(FMU3SlaveTest, IntermediateUpdateExchangesOnlyItsVariablesAndReturnsToStepMode)
{
    const std::string vars =
        "<Float64 name=\"in_Float64\" valueReference=\"108\" causality=\"input\" start=\"0\" "
        "intermediateUpdate=\"true\"/>\n"
        "<Int32 name=\"in_Int32\" valueReference=\"113\" causality=\"input\" start=\"0\"/>\n"
        "<Float64 name=\"out_Float64\" valueReference=\"208\" causality=\"output\" intermediateUpdate=\"true\"/>\n"
        "<Int32 name=\"out_Int32\" valueReference=\"213\" causality=\"output\"/>\n";
    tFMUSlave *s = slave("Inter3", md3(vars, "{inter3}", " providesIntermediateUpdate=\"true\""),
                         "FMUIn.in_Float64.Link = Value\nFMUIn.in_Float64.Rel = 2.5\n"
                         "FMUIn.in_Int32.Link = Value\nFMUIn.in_Int32.Rel = 7\n",
                         "{inter3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    takeTrace(binary("Inter3"));
    ASSERT_EQ(calc(s), 0);
    EXPECT_EQ(of(s)->c.fmiState, FMI3_StepMode);
    const std::string t = takeTrace(binary("Inter3"));
    size_t pos = 0;
    const std::string inside = between(t, "IntermediateUpdate;", "IntermediateUpdateEnd", &pos);
    // Only the variables that allow it, the output read and the input sent; no early return.
    EXPECT_EQ(inside, "IntermediateUpdate;Inter3:GetFloat64(208);Inter3:SetFloat64(108);Inter3:IntermediateUpdateEnd")
        << t;
    EXPECT_NE(t.find("IntermediateUpdateEnd(0)"), std::string::npos);
    EXPECT_EQ(cell(s, "out_Float64")->value.d, 2.5);
    EXPECT_EQ(cell(s, "out_Int32")->value.i, 7);
}

TEST_F(FMU3SlaveTest, NullInstanceIsReportedNamingTheFMU)
{
    Reports.clear();
    tFMUSlave *s = slave("Null3", md3(var3("Float64", "out_Float64", 208, "output"), "{null}"), "", "{null}");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(countReports("FMU 'Null3': fmi3InstantiateCoSimulation(Null3) returned no instance"), 1);
}

TEST_F(FMU3SlaveTest, ResourcePathIsNativeAndEndsInResources)
{
    tFMUSlave *s = slave("Res3", md3(var3("Float64", "out_Float64", 208, "output"), "{res}"), "", "{res}");
    ASSERT_NE(s, nullptr);
    drop(s);
    const std::string t = takeTrace(binary("Res3"));
    const std::string want = "InstantiateCoSimulation(" + (Plugins / "Res3").string() + "/resources/,";
    EXPECT_NE(t.find(want), std::string::npos) << t;
}

} // namespace

namespace {

// Events3: a time event every period, each needing iterations fmi3UpdateDiscreteStates; the
// count of events handled is an output.
std::string events3(double period, int iterations, int terminateAt = 0, int endless = 0)
{
    return md3(var3("Float64", "in_Float64", 108, "input", "", "0") +
                   var3("Float64", "eventPeriod", 5, "parameter", "fixed", std::to_string(period)) +
                   intPar("eventIterations", 6, iterations) + intPar("terminateAtStep", 4, terminateAt) +
                   intPar("endlessEvents", 8, endless) + var3("Int32", "eventCount", 7, "output") +
                   "<Clock name=\"tick\" valueReference=\"9\" causality=\"output\" intervalVariability=\"triggered\"/>\n",
               "{events3}", " hasEventMode=\"true\"");
}
const char *const EventLinks = "FMUIn.in_Float64.Link = Value\nFMUIn.in_Float64.Rel = 1\nFMU.InitParamValuesEarly = 1\n";


TEST_F(FMU3SlaveTest, EventIterationsRunToTheirEndAtEveryTimeEvent)
{
    tFMUSlave *s = slave("Events3", events3(0.1, 3), EventLinks, "{events3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    // Event mode was asked for: the initialisation's event runs its three iterations.
    std::string t = takeTrace(binary("Events3"));
    EXPECT_NE(t.find("InstantiateCoSimulation(" + (Plugins / "Events3").string() + "/resources/,0,1,"),
              std::string::npos)
        << t;
    size_t pos = 0;
    std::string init = between(t, "ExitInitializationMode", "EnterStepMode", &pos);
    EXPECT_EQ(count(init, "UpdateDiscreteStates"), 3) << t;
    EXPECT_EQ(count(t, "EnterEventMode"), 0);
    EXPECT_EQ(of(s)->c.fmiState, FMI3_StepMode);

    // 0.35 s of 1 ms cycles: events at 0.1, 0.2 and 0.3 s, each on the step that reaches it.
    t.clear();
    for (int i = 0; i < 350; ++i) {
        ASSERT_EQ(calc(s), 0) << i;
        t += takeTrace(binary("Events3"));
    }
    EXPECT_EQ(cell(s, "eventCount")->value.i, 4);
    pos = 0;
    for (double at : {0.1, 0.2, 0.3}) {
        SCOPED_TRACE(at);
        const size_t enter = t.find("EnterEventMode", pos);
        ASSERT_NE(enter, std::string::npos);
        // The step just before it ends at the event time.
        const size_t step = t.rfind("DoStep(", enter);
        double t0 = 0, h = 0;
        ASSERT_EQ(std::sscanf(t.c_str() + step, "DoStep(%lf,%lf)", &t0, &h), 2);
        EXPECT_NEAR(t0 + h, at, 1e-9);
        const std::string ev = between(t, "EnterEventMode", "EnterStepMode", &pos);
        EXPECT_EQ(count(ev, "UpdateDiscreteStates"), 3) << ev;
        EXPECT_EQ(count(ev, "DoStep"), 0);
    }
    EXPECT_EQ(count(t, "EnterEventMode"), 3);
}

TEST_F(FMU3SlaveTest, TerminateSimulationWithoutEventFailsTheStepAndEndsAtTestRunEnd)
{
    tFMUSlave *s = slave("Term3", events3(0, 1, 2), EventLinks, "{events3}");
    ASSERT_NE(s, nullptr);
    takeTrace(binary("Term3"));
    EXPECT_EQ(calc(s), 0);
    EXPECT_EQ(calc(s), -1);
    EXPECT_EQ(countReports("FMU 'Term3': Calculation step failed at T=0.001s,"), 1);
    std::string t = takeTrace(binary("Term3"));
    EXPECT_EQ(count(t, "DoStep"), 2);
    EXPECT_EQ(count(t, "EnterEventMode"), 0) << t;
    // The FMU asked to end: the test-run end terminates and frees it, the record stays.
    s->del(s, 1);
    t = takeTrace(binary("Term3"));
    EXPECT_EQ(count(t, "Terminate"), 1) << t;
    EXPECT_EQ(count(t, "FreeInstance"), 1);
    EXPECT_EQ(calc(s), -1);
    EXPECT_EQ(takeTrace(binary("Term3")), "");
}

TEST_F(FMU3SlaveTest, EndlessEventIterationIsBoundedAndNamesTheFMU)
{
    tFMUSlave *s = slave("Endless3", events3(0, 1, 0, 1), std::string(EventLinks) + "FMU.MaxEventIterations = 50\n",
                         "{events3}");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(countReports("FMU 'Endless3': Event iteration not ended after 50 fmi3UpdateDiscreteStates"), 1);
    EXPECT_EQ(countReports("FMU 'Endless3': FMI3ExitInitializationMode(Endless3) failed"), 1);
    const std::string t = takeTrace(binary("Endless3"));
    EXPECT_EQ(count(t, "UpdateDiscreteStates"), 50);
    EXPECT_EQ(count(t, "FreeInstance"), 1);
}

} // namespace

namespace {

// Clocked3 (Scheduled Execution, chosen although it offers Co-Simulation too): a periodic clock of 10 ms shifted by 0.25 s, a triggered input
// clock fed from the record's IIn, a countdown clock that waits for the FMU's clock update.
std::string clocked3(const std::string &more = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"3.0\" modelName=\"T\" "
           "instantiationToken=\"{clocked3}\">\n<CoSimulation modelIdentifier=\"TestFmu3\"/>\n"
           "<ScheduledExecution modelIdentifier=\"TestFmu3\"/>\n"
           "<ModelVariables>\n"
           "<Clock name=\"periodic\" valueReference=\"1001\" causality=\"input\" intervalVariability=\"fixed\" "
           "intervalDecimal=\"0.01\" shiftDecimal=\"0.25\" priority=\"3\"/>\n"
           "<Clock name=\"trig\" valueReference=\"1002\" causality=\"input\" intervalVariability=\"triggered\" "
           "priority=\"1\"/>\n"
           "<Clock name=\"cd\" valueReference=\"1003\" causality=\"input\" intervalVariability=\"countdown\" "
           "clocks=\"1002\"/>\n" +
           var3("Float64", "in_Float64", 108, "input", "", "0") + more +
           "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}
const char *const ClockedLinks = "FMUIn.in_Float64.Link = Value\nFMUIn.in_Float64.Rel = 1\n"
                                 "FMUIn.trig.Link = IFVar\nFMUIn.trig.Rel = IIn\n";

TEST_F(FMU3SlaveTest, ClockedPartitionsRunOnTheirWorkersAtTheirTimes)
{
    tFMUSlave *s = slave("Clocked3", clocked3(), std::string(ClockedLinks) + "FMU.PartitionTimeout = 0.05\n",
                         "{clocked3}");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    tFMU3Slave *f = of(s);
    ASSERT_EQ(f->c.fmiState, FMI3_ClockActivationMode);
    ASSERT_EQ(f->nClocks, 3);
    // Thread kinds named after the clocks with their priorities; cd's from trig's.
    const int want[] = {3, 1, 2}, native[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->clocks[i].priority, want[i]);
        EXPECT_EQ(VKTh_AttribGet(f->clocks[i].threadKind, 2), native[i]);
        EXPECT_EQ(VKTh_Define(f->clocks[i].clock->name.c_str()), f->clocks[i].threadKind);
    }
    void *h = dlopen(binary("Clocked3").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto hold = reinterpret_cast<void (*)(int)>(dlsym(h, "testfmu_hold"));
    ASSERT_NE(hold, nullptr);

    takeTrace(binary("Clocked3"));
    Rec.iin = 0;
    for (int i = 0; i < 280; ++i) {
        ASSERT_TRUE(clocksIdle(f));
        ASSERT_EQ(calc(s), 0) << i;
    }
    ASSERT_TRUE(clocksIdle(f));
    std::string t = takeTrace(binary("Clocked3"));
    EXPECT_EQ(count(t, "Activate(1001,"), 3) << t;
    size_t pos = 0;
    for (const char *at : {"Activate(1001,0.2500)", "Activate(1001,0.2600)", "Activate(1001,0.2700)"}) {
        pos = t.find(at, pos);
        EXPECT_NE(pos, std::string::npos) << at << " in " << t;
    }
    EXPECT_NEAR(f->clocks[0].lastActivation, 0.27, 1e-12);
    EXPECT_EQ(count(t, "Activate(1003,"), 0) << "the countdown idles until the FMU's update";
    EXPECT_EQ(count(t, "Activate(1002,"), 0);

    // A tick starts one activation; the next check waits for its end at most the partition's
    // time-out, then warns and goes on, and a second tick while it runs is consumed without a
    // start.
    hold(1);
    Rec.iin = 1;
    ASSERT_EQ(calc(s), 0);
    tFMUSlaveVar *trig = cell(s, "trig");
    ASSERT_NE(trig, nullptr);
    EXPECT_EQ(trig->value.u8, 0);
    for (int n = 0; n < 1000 && count(takeTraceKeep(), "Activate(1002,") == 0; ++n) usleep(1000);
    Reports.clear();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(calc(s), 0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 0.05);
    EXPECT_LT(waited, 0.5) << "the wait ends at the time-out";
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "2: FMU 'Clocked3': The partition of clock 'trig' activated at 0.28s has not ended within "
                           "0.05s (FMU.PartitionTimeout); its outputs reach the results when it has"}));
    ASSERT_EQ(calc(s), 0);
    EXPECT_EQ(trig->value.u8, 0);
    EXPECT_EQ(Reports.size(), 1u) << "warned once, not at every check it runs past";
    Rec.iin = 0;
    hold(0);
    ASSERT_TRUE(clocksIdle(f));
    // The FMU's clock update schedules the countdown 5 ms after the time it came at.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(clocksIdle(f));
        ASSERT_EQ(calc(s), 0);
    }
    ASSERT_TRUE(clocksIdle(f));
    t = takeTrace(binary("Clocked3"));
    EXPECT_EQ(count(t, "Activate(1002,"), 1) << t;
    EXPECT_EQ(count(t, "Activate(1003,"), 1) << t;
    EXPECT_NE(t.find("GetIntervalDecimal(1)"), std::string::npos);
    dlclose(h);
    drop(s);
}

// The activations of a trace, in the order they were made: "<clock>@<time>".
std::vector<std::string> activations(const std::string &t)
{
    std::vector<std::string> v;
    for (size_t p = t.find("Activate("); p != std::string::npos; p = t.find("Activate(", p + 1)) {
        const size_t comma = t.find(',', p), end = t.find(')', p);
        v.push_back(t.substr(p + 9, comma - p - 9) + "@" + t.substr(comma + 1, end - comma - 1));
    }
    return v;
}

// The core calls a plug-in in every state (GenPlugins.InAllSimStates 1, the default) or in state
// Simulate alone (0): while the time stands, in the start cycles, a pause and the end phases, no
// clock activates and no model time passes, so that both settings give the model's own tick table. The
// triggered clock is fed by a quantity that stands at 1 through the start (as a flag computed
// from the standing time would) and ticks in the run at 0.1 s and just before a pause: straight
// from the quantity, or through the instance's own output program (DDict.Ticks = RTExpr Tick),
// whose value its input link reads a check later: a tick written while the time stood starts
// nothing when the time has begun to move, one written while it moved is not lost in a pause.
TEST_F(FMU3SlaveTest, NoClockActivatesAndNoModelTimePassesWhileTheTimeStands)
{
    int tick = 0, ticks = 0;
    DDefInt(nullptr, "Tick", "", &tick, DDictPlace_None);
    DDefInt(nullptr, "Ticks", "", &ticks, DDictPlace_IO_Out); // what the output program writes
    const std::string base = "FMUIn.in_Float64.Link = Value\nFMUIn.in_Float64.Rel = 1\nFMUIn.trig.Link = DDict\n";
    // What the model description says: the periodic clock at its shift of 0.25 s and every 10 ms
    // after; the triggered one at its tick (a check later through the output program); the
    // countdown 5 ms after the activation of the triggered partition that announces it, however
    // late in that partition's run the announcement comes (the partition held until the check
    // that started it has moved the time on).
    // A tick written in the last cycle before the pause reaches the instance through its own
    // outputs in the pause: it starts its partition when the time moves again, at the instance
    // time it would have had.
    const std::vector<std::string> direct = {"1002@0.1000", "1003@0.1050", "1002@0.1990", "1003@0.2040",
                                             "1001@0.2500", "1001@0.2600", "1001@0.2700"};
    const std::vector<std::string> own = {"1002@0.1010", "1003@0.1060", "1002@0.2000", "1003@0.2050",
                                          "1001@0.2500", "1001@0.2600", "1001@0.2700"};
    const std::string byOwn = "FMUIn.trig.Rel = Ticks\nDDict.Ticks.Link = RTExpr\nDDict.Ticks.Rel = Tick\n";
    const struct {
        const char *kind;
        bool inAllStates, ownOutputs;
    } rows[] = {{"StandAll3", true, false}, {"StandSim3", false, false}, {"OwnAll3", true, true}, {"OwnSim3", false, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.kind);
        ticks = 0;
        tFMUSlave *s = slave(r.kind, clocked3(), base + (r.ownOutputs ? byOwn : "FMUIn.trig.Rel = Tick\n"), "{clocked3}");
        ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
        tFMU3Slave *f = of(s);
        void *h = dlopen(binary(r.kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        auto hold = reinterpret_cast<void (*)(int)>(dlsym(h, "testfmu_hold"));
        dlclose(h); // the fixture holds it open
        ASSERT_NE(hold, nullptr);
        auto cycles = [&](int state, int n, auto tickAt) {
            SimCore.State = state;
            for (int i = 0; i < n; ++i) {
                tick = tickAt(i);
                // Held in the check that starts the triggered partition.
                const bool held = (r.ownOutputs ? ticks : tick) == 1 && state == SCState_Simulate;
                if (held) hold(1);
                if (r.inAllStates || state == SCState_Simulate) {
                    ASSERT_EQ(calc(s), 0) << state << " " << i;
                }
                if (held) hold(0);
                ASSERT_TRUE(clocksIdle(f));
            }
        };
        auto always = [](int) { return 1; };
        for (int state : {SCState_Start, SCState_StartSim, SCState_StartLastCycle}) cycles(state, 300, always);
        EXPECT_EQ(f->c.time, 0) << "the start cycles moved the model's time";
        cycles(SCState_Simulate, 200, [](int i) { return i == 100 || i == 199 ? 1 : 0; });
        // Paused at 0.2 s: the time stands as well.
        cycles(SCState_Pause, 100, always);
        EXPECT_NEAR(f->c.time, 0.2, 1e-9) << "the pause moved the model's time";
        cycles(SCState_Simulate, 80, [](int) { return 0; });
        EXPECT_NEAR(f->c.time, 0.28, 1e-9);
        for (int state : {SCState_End, SCState_EndIdleGet, SCState_EndLastCycle}) cycles(state, 50, always);
        EXPECT_NEAR(f->c.time, 0.28, 1e-9) << "the end phases moved the model's time";
        EXPECT_EQ(activations(takeTrace(binary(r.kind))), r.ownOutputs ? own : direct);
        SimCore.State = SCState_Simulate;
        drop(s);
    }
}

// An expression link on the triggered input clock never reached the clock check (the clock never
// ticked): refused naming the clock, the quantity link being the way.
TEST_F(FMU3SlaveTest, AnExpressionLinkOnATriggeredClockIsRefusedNamingIt)
{
    tFMUSlave *s = slave("ClockExpr3", clocked3(),
                         "FMUIn.in_Float64.Link = Value\nFMUIn.in_Float64.Rel = 1\n"
                         "FMUIn.trig.Link = RTExpr\nFMUIn.trig.Rel = Time > 0.1\n",
                         "{clocked3}");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(
        countReports(
            "FMU 'ClockExpr3', FMUIn.trig: an RTExpr link can't tick the input clock 'trig'; let "
            "the expression write a quantity and link the clock to it (Link = DDict)"),
        1)
        << (Reports.empty() ? "" : Reports[0]);
}

TEST_F(FMU3SlaveTest, AFixedIntervalTheFMURefusesFailsTheClockSetUp)
{
    tFMUSlave *s = slave("ClockInit3",
                         clocked3(intPar("failCall", 1, 4) + intPar("failStatus", 2, fmi3Error)),
                         std::string(ClockedLinks) + "FMU.InitParamValuesEarly = 1\n", "{clocked3}");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(countReports("Error during clock_init"), 1);
    EXPECT_EQ(countReports("FMU 'ClockInit3': FMI3ExitInitializationMode(ClockInit3) failed"), 1);
    const std::string t = takeTrace(binary("ClockInit3"));
    EXPECT_NE(t.find("SetIntervalDecimal(1001,0.01,1)"), std::string::npos) << t;
    EXPECT_EQ(count(t, "ExitInitializationMode"), 0) << "not made after the Error";
    EXPECT_EQ(count(t, "FreeInstance"), 1);
}

TEST(FMU3ClockPriority, AlongReferencesChainsAndCycles)
{
    tFMU fmu;
    auto add = [&](unsigned vr, int priority, std::vector<unsigned> refs) {
        tFMUClock c;
        c.vr = vr;
        c.priority = priority;
        for (unsigned r : refs) c.clocks[c.nClocks++] = r;
        fmu.clocks.push_back(c);
    };
    add(1, 5, {});     // given
    add(2, -1, {1});   // one above its reference
    add(3, -1, {2});   // along the chain
    add(4, -1, {5});   // a cycle: no priority
    add(5, -1, {4});
    add(6, -1, {1, 7}); // the last match wins
    add(7, 1, {});
    add(8, -1, {});    // no references
    add(9, -1, {42});  // a reference to no clock
    add(10, -1, {8});  // a reference to a clock without priority
    const int want[] = {5, 6, 7, 100, 100, 2, 1, 100, 100, 100};
    for (int i = 0; i < (int)fmu.clocks.size(); ++i) EXPECT_EQ(fmu3_clock_priority(&fmu, i), want[i]) << i;
}

} // namespace

namespace {

class FMU3ClocksTest : public FMU3SlaveTest {
  protected:
    // The stand-in of the standard's Clocks model imported as kind with the plug-in info lines info.
    tFMUSlave *clocks(const std::string &kind, const std::string &info)
    {
        import(kind, clocks3ModelDescription(), pluginfo(kind, "Generic", info, Clocks3Token), CLOCKS3_PATH,
               "Clocks3", {}, "x86_64-linux");
        return newSlave(FMU_Fetch(Gen, kind.c_str()));
    }
};

// A partition activated at its clock's time in one check ends, and its outputs are read, in the
// next check, however long it takes (here 3 ms of the wall clock for inClock1's, while the checks
// follow each other in microseconds): what the outputs show is decided by the clock times alone.
// inClock1 every second from 0, inClock2 ticked at 2.5 s, the countdown inClock3 one second after
// inClock1's fourth activation (at 3 s), each partition's results in the check after its time,
// and every check's outputs one state of the model (the total the sum of the counters). The
// checks, waits included, allocate nothing.
TEST_F(FMU3ClocksTest, APartitionsOutputsReachTheCellsInTheCheckAfterItsClockTime)
{
    InfoSetStr(Inf, "Test.partitionTime", "0.003");
    tFMUSlave *s = clocks("Clocks3", "FMUIn.inClock2.Link = IFVar\nFMUIn.inClock2.Rel = IIn\n"
                                     "FMUIn.input2.Link = Value\nFMUIn.input2.Rel = 7\n");
    ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
    const tFMUSlaveVar *t1 = cell(s, "inClock1Ticks"), *t2 = cell(s, "inClock2Ticks"), *t3 = cell(s, "inClock3Ticks"),
                       *total = cell(s, "totalInClockTicks"), *r2 = cell(s, "result2"), *o3 = cell(s, "output3");
    ASSERT_TRUE(t1 && t2 && t3 && total && r2 && o3);
    lockCountBegin(nullptr);
    for (int i = 0; i < 4500; ++i) {
        Rec.iin = i == 2500;
        ASSERT_EQ(calc(s), 0) << i;
        // Read in check i: the partitions activated before its time i ms.
        const int ticks1 = i == 0 ? 0 : (i - 1) / 1000 + 1;
        ASSERT_EQ(t1->value.i, ticks1) << "check " << i;
        ASSERT_EQ(t2->value.i, i > 2500 ? 1 : 0) << "check " << i;
        ASSERT_EQ(t3->value.i, i > 4000 ? 1 : 0) << "check " << i;
        ASSERT_EQ(total->value.i, t1->value.i + t2->value.i + t3->value.i) << "check " << i;
    }
    const tLockCount n = lockCountEnd();
    if (lockCountingWorks()) {
        EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
    }
    EXPECT_EQ(r2->value.i, 7);
    EXPECT_EQ(o3->value.i, 4000) << "inClock3 activated at 4 s";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    drop(s);
}

} // namespace

namespace {

// The wait for a partition bounded by a time-out below 1 ms, or by a word, would never let a
// partition end in time or would be taken as 0: refused naming key, value and file.
TEST_F(FMU3ClocksTest, APartitionTimeoutThatIsNoPositiveTimeRefusesTheInstance)
{
    const struct {
        const char *value, *says;
    } rows[] = {{"0", "Value '0' is below 0.001"}, {"soon", "Value 'soon' is no number"}};
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        Reports.clear();
        const std::string kind = "Timeout" + std::to_string(n++);
        EXPECT_EQ(clocks(kind, std::string("FMUIn.inClock2.Link = Value\nFMUIn.inClock2.Rel = 0\n"
                                           "FMUIn.input2.Link = Value\nFMUIn.input2.Rel = 0\nFMU.PartitionTimeout = ") +
                                   r.value + "\n"),
                  nullptr);
        EXPECT_EQ(countReports(std::string(r.says) + ", key 'FMU.PartitionTimeout', file '" +
                               (Plugins / (kind + ".pluginfo")).string() + "'"),
                  1)
            << (Reports.empty() ? "" : Reports[0]);
    }
}

} // namespace
