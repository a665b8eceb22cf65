// Reading model descriptions: the public Reference FMUs' descriptions (written by others, read
// where they lie) as a table of versions, variables with type, causality, variability, initial,
// class and start, and their model structure; the versions refused and accepted; the rules of a
// variable's attributes and start value; names given twice.
#include "tests/common/SharedData_TestUtil.h"
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include <cmath>
#include <cstring>

namespace {

// Set before a test runs, as it stands at namespace scope. The path alone does not prove that the
// files are there, so the tests below pass the file they want to VTX_REQUIRE_SHARED_DATA before
// they read it.
const fs::path Ref = vtxtest::sharedData("fmi-model-descriptions");

// A test gets its records from read() or readText() and holds plain pointers to them; Keep owns
// the records, so a pointer stays good until TearDown. The messages of a read gather in Reports,
// which grows over the reads of one test: a loop that counts messages, or looks at Reports[0],
// clears it before each read.
class FMUModelDescriptionTest : public FMUFixture {
  protected:
    // A record for path, read; nullptr after the failure was reported.
    tFMU *read(const fs::path &path, const std::string &name = "M")
    {
        // Only the name and the path are set here, and the reader fills in the rest. The name
        // matters to the tests too, since an error message can quote it, as in "FMU 'Twice': ...".
        auto *fmu = new tFMU;
        fmu->name = name;
        fmu->mdPath = path.string();
        // Any result but 0 counts as refused. The half-filled record is freed right here, before
        // Keep knows it, so TearDown cannot free it a second time.
        if (fmu_read_model_description(fmu) != 0) {
            fmu_free(fmu);
            return nullptr;
        }
        // From here on the fixture owns the record, and a test must not free it.
        Keep.push_back(fmu);
        return fmu;
    }
    // Reads a description given as text by way of a file, so that it takes the same path through
    // the reader as a shared one.
    tFMU *readText(const std::string &md, const std::string &name = "M")
    {
        // The number is that of the records kept so far: the first text goes to md0.xml, and after
        // a successful read the next goes to md1.xml. A refused text leaves Keep as it was, so the
        // next one overwrites its file. The file of a record still in use is not touched, because
        // Keep only grows during a test.
        const fs::path p = Dir / ("md" + std::to_string(Keep.size()) + ".xml");
        write(p, md);
        return read(p, name);
    }
    void TearDown() override
    {
        // The records go before the base fixture ends its own part. Keep itself need not be
        // emptied, as googletest makes a new fixture object for each test.
        for (tFMU *f : Keep) fmu_free(f);
        FMUFixture::TearDown();
    }
    std::vector<tFMU *> Keep;
};

// Finds a variable by its exact name. The pointer leads into the record's own vector, so it is
// good only as long as the record lives and the vector is left alone; nullptr means that no
// variable has the name.
const tFMUVar *var(const tFMU *fmu, const std::string &name)
{
    for (const tFMUVar &v : fmu->vars)
        if (v.name == name) return &v;
    return nullptr;
}

// What one variable must look like once read. Every number is compared, also where there is no
// start: a row with hasStart 0 and start 0 demands that the record's start is 0 as well.
struct tVarCase {
    const char *name;
    // Causality, variability and initial take the enumerators of the file's own FMI version
    // (FMUCaus2_ or FMUCaus3_ and so on), while type, varClass and FMUInit_None are shared by
    // both.
    int type, causality, variability, initial, varClass;
    int hasStart;
    double start;
    // With nullptr the text is not compared at all. A String or Binary row still needs the number
    // 0 in start.
    const char *startText; // String or Binary start, or nullptr
};

// One description file and what is expected of it.
struct tRefCase {
    const char *file;
    int version;
    // The count of all variables in the file, not of the rows in vars: BouncingBall_FMI2.xml has 8
    // variables, of which 6 are checked one by one.
    size_t nVars;
    // May be a selection or empty; with no rows, only the version, the number of variables, the
    // reports and the outputs are checked.
    std::vector<tVarCase> vars;
    // Model structure: (output, its dependencies) by variable name.
    std::vector<std::pair<const char *, std::vector<const char *>>> outputs;
    // The number of messages allowed from a read that succeeds. It is 0 in all rows, so any
    // warning about one of these files fails the test.
    int nWarnings;
};

TEST_F(FMUModelDescriptionTest, ReferenceFMUsAreReadVariableByVariable)
{
    // The rows show how the class follows from the other attributes: a fixed parameter becomes
    // FixedPar and a tunable one TunablePar, the independent variable gets None, and a constant
    // local such as v_min stays Local although it has a start. Outputs without a start are
    // expected as calculated. A new row needs the enumerators of its file's version.
    const tRefCase cases[] = {
        {"BouncingBall_FMI2.xml",
         FMI_2_0,
         8,
         {{"time", FMUType_Real, FMUCaus2_Independent, FMUVar2_Continuous, FMUInit_None,
           FMUVarClass_None, 0, 0, nullptr},
          {"h", FMUType_Real, FMUCaus2_Output, FMUVar2_Continuous, FMUInit2_Exact,
           FMUVarClass_Output, 1, 1, nullptr},
          {"der(h)", FMUType_Real, FMUCaus2_Local, FMUVar2_Continuous, FMUInit2_Calculated,
           FMUVarClass_Local, 0, 0, nullptr},
          {"g", FMUType_Real, FMUCaus2_Parameter, FMUVar2_Fixed, FMUInit2_Exact,
           FMUVarClass_FixedPar, 1, -9.81, nullptr},
          {"e", FMUType_Real, FMUCaus2_Parameter, FMUVar2_Tunable, FMUInit2_Exact,
           FMUVarClass_TunablePar, 1, 0.7, nullptr},
          {"v_min", FMUType_Real, FMUCaus2_Local, FMUVar2_Constant, FMUInit2_Exact,
           FMUVarClass_Local, 1, 0.1, nullptr}},
         {{"h", {}}, {"v", {}}},
         0},
        {"Feedthrough_FMI2.xml",
         FMI_2_0,
         15,
         {{"Float64_fixed_parameter", FMUType_Real, FMUCaus2_Parameter, FMUVar2_Fixed,
           FMUInit2_Exact, FMUVarClass_FixedPar, 1, 0, nullptr},
          {"Float64_continuous_input", FMUType_Real, FMUCaus2_Input, FMUVar2_Continuous,
           FMUInit_None, FMUVarClass_Input, 1, 0, nullptr},
          {"Int32_output", FMUType_Integer, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Calculated,
           FMUVarClass_Output, 0, 0, nullptr},
          {"Boolean_input", FMUType_Boolean, FMUCaus2_Input, FMUVar2_Discrete, FMUInit_None,
           FMUVarClass_Input, 1, 0, nullptr},
          {"String_input", FMUType_String, FMUCaus2_Input, FMUVar2_Discrete, FMUInit_None,
           FMUVarClass_Input, 1, 0, "Set me!"},
          {"String_output", FMUType_String, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Calculated,
           FMUVarClass_Output, 0, 0, nullptr},
          {"Enumeration_input", FMUType_Enumeration, FMUCaus2_Input, FMUVar2_Discrete, FMUInit_None,
           FMUVarClass_Input, 1, 1, nullptr},
          {"Enumeration_output", FMUType_Enumeration, FMUCaus2_Output, FMUVar2_Discrete,
           FMUInit2_Calculated, FMUVarClass_Output, 0, 0, nullptr}},
         {{"Float64_continuous_output", {"Float64_continuous_input"}},
          {"Float64_discrete_output", {"Float64_discrete_input"}},
          {"Int32_output", {"Int32_input"}},
          {"Boolean_output", {"Boolean_input"}},
          {"String_output", {"String_input"}},
          {"Enumeration_output", {"Enumeration_input"}}},
         0},
        {"Feedthrough_FMI3.xml",
         FMI_3_0,
         35,
         {{"Float32_continuous_input", FMUType_Float32, FMUCaus3_Input, FMUVar3_Continuous,
           FMUInit_None, FMUVarClass_Input, 1, 0, nullptr},
          // FMI 3.0 lets an input say initial="exact".
          {"Float64_continuous_input", FMUType_Float64, FMUCaus3_Input, FMUVar3_Continuous,
           FMUInit3_Exact, FMUVarClass_Input, 1, 0, nullptr},
          {"Float64_tunable_parameter", FMUType_Float64, FMUCaus3_Parameter, FMUVar3_Tunable,
           FMUInit3_Exact, FMUVarClass_TunablePar, 1, 0, nullptr},
          {"UInt64_output", FMUType_UInt64, FMUCaus3_Output, FMUVar3_Continuous,
           FMUInit3_Calculated, FMUVarClass_Output, 0, 0, nullptr},
          {"Boolean_input", FMUType_Boolean, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None,
           FMUVarClass_Input, 1, 0, nullptr},
          {"String_input", FMUType_String, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None,
           FMUVarClass_Input, 1, 0, "Set me!"},
          {"Binary_input", FMUType_Binary, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None,
           FMUVarClass_Input, 1, 0, "666f6f"},
          {"Enumeration_output", FMUType_Enumeration, FMUCaus3_Output, FMUVar3_Continuous,
           FMUInit3_Calculated, FMUVarClass_Output, 0, 0, nullptr}},
         {{"Float32_continuous_output", {"Float32_continuous_input"}},
          {"Binary_output", {"Binary_input"}}},
         0},
        {"Dahlquist_FMI2.xml", FMI_2_0, 4, {}, {{"x", {}}}, 0},
        {"Dahlquist_FMI3.xml", FMI_3_0, 4, {}, {{"x", {}}}, 0},
        {"VanDerPol_FMI2.xml", FMI_2_0, 6, {}, {{"x0", {}}, {"x1", {}}}, 0},
        {"VanDerPol_FMI3.xml", FMI_3_0, 6, {}, {{"x0", {}}, {"x1", {}}}, 0},
        {"Resource_FMI2.xml", FMI_2_0, 2, {}, {{"y", {}}}, 0},
        {"Resource_FMI3.xml", FMI_3_0, 2, {}, {{"y", {}}}, 0},
        {"Stair_FMI2.xml",
         FMI_2_0,
         2,
         {{"counter", FMUType_Integer, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Exact,
           FMUVarClass_Output, 1, 1, nullptr}},
         {{"counter", {}}},
         0},
        {"Stair_FMI3.xml", FMI_3_0, 2, {}, {{"counter", {}}}, 0},
        {"BouncingBall_FMI3.xml",
         FMI_3_0,
         8,
         {{"h", FMUType_Float64, FMUCaus3_Output, FMUVar3_Continuous, FMUInit3_Exact,
           FMUVarClass_Output, 1, 1, nullptr},
          {"v_min", FMUType_Float64, FMUCaus3_Local, FMUVar3_Constant, FMUInit3_Exact,
           FMUVarClass_Local, 1, 0.1, nullptr}},
         {{"h", {}}, {"v", {}}},
         0},
    };
    for (const tRefCase &c : cases) {
        SCOPED_TRACE(c.file);
        // Without this the messages of an earlier file would count towards nWarnings of this one.
        Reports.clear();
        VTX_REQUIRE_SHARED_DATA((Ref / c.file).string());
        tFMU *fmu = read(Ref / c.file);
        // An ASSERT leaves the whole test function, so a file that cannot be read also ends the
        // check of the files after it. The message looks at Reports[0] only when there is one.
        ASSERT_NE(fmu, nullptr) << (Reports.empty() ? "" : Reports[0]);
        EXPECT_EQ(fmu->fmiVersion, c.version);
        EXPECT_EQ(fmu->vars.size(), c.nVars);
        EXPECT_EQ((int)Reports.size(), c.nWarnings) << (Reports.empty() ? "" : Reports[0]);
        for (const tVarCase &vc : c.vars) {
            SCOPED_TRACE(vc.name);
            const tFMUVar *v = var(fmu, vc.name);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->type, vc.type);
            EXPECT_EQ(v->causality, vc.causality);
            EXPECT_EQ(v->variability, vc.variability);
            EXPECT_EQ(v->initial, vc.initial);
            EXPECT_EQ(v->varClass, vc.varClass);
            EXPECT_EQ(v->hasStart, vc.hasStart);
            // Equal within a few units in the last place, which suits decimal starts such as 0.1
            // and -9.81 that have no exact binary form.
            EXPECT_DOUBLE_EQ(v->start, vc.start);
            if (vc.startText != nullptr) {
                // The two kinds of text start are kept in different members, and the type in the
                // table tells which one to look at. The Binary start is compared in the form it
                // has in the file.
                EXPECT_EQ(vc.type == FMUType_Binary ? v->startBin : v->startStr, vc.startText);
            }
        }
        // Every model-structure output named by the table, in its order, with its dependencies.
        std::vector<std::pair<std::string, std::vector<std::string>>> outs;
        for (const tFMUOutputDeps &o : fmu->outputs) {
            std::vector<std::string> deps;
            // A dependency is an index into vars, as o.var is, and not a value reference. Both are
            // turned into names here so that the table can be written and read by name.
            for (int d : o.dependencies) deps.push_back(fmu->vars[d].name);
            outs.emplace_back(fmu->vars[o.var].name, deps);
        }
        for (const auto &expected : c.outputs) {
            // Plain variables instead of a structured binding, which a lambda may not capture in
            // C++17.
            const std::string name = expected.first;
            const std::vector<const char *> &deps = expected.second;
            // Looked up by name, so an output that the table leaves out goes unchecked:
            // Feedthrough_FMI3.xml lists only two of its outputs.
            auto it = std::find_if(outs.begin(), outs.end(), [&](const auto &o) { return o.first == name; });
            ASSERT_NE(it, outs.end()) << name;
            // The whole list must agree, in number and in order. An empty list in the table is a
            // demand too: h of the bouncing ball must have no dependencies.
            EXPECT_EQ(it->second, std::vector<std::string>(deps.begin(), deps.end())) << name;
        }
    }
}

TEST_F(FMUModelDescriptionTest, AnArrayVariableIsRefusedNamingItsDimensions)
{
    // The state-space FMU's matrices and vectors have dimensions of structural parameters: each
    // element would need a quantity and a link of its own, which nothing serves.
    VTX_REQUIRE_SHARED_DATA((Ref / "StateSpace_FMI3.xml").string());
    Reports.clear();
    // One array is enough to refuse the whole description; the reader does not leave the variable
    // out and go on.
    EXPECT_EQ(read(Ref / "StateSpace_FMI3.xml"), nullptr);
    ASSERT_FALSE(Reports.empty());
    // The message gives each dimension as the name of its structural parameter with its size, so a
    // 3 by 3 matrix over n reads "n = 3 x n = 3". Only the first report is looked at, and it must
    // be the one about 'A'.
    EXPECT_NE(
        Reports[0].find(
            "StateSpace_FMI3.xml, 'A': array variable of dimensions n = 3 x n = 3: arrays are not "
            "supported"),
        std::string::npos)
        << Reports[0];
}

TEST_F(FMUModelDescriptionTest, ReferenceClocksAreReadThroughTheirScheduledExecution)
{
    // The Clocks FMU offers Scheduled Execution only: read as it stands, used through it.
    VTX_REQUIRE_SHARED_DATA((Ref / "Clocks_FMI3.xml").string());
    tFMU *fmu = read(Ref / "Clocks_FMI3.xml");
    ASSERT_NE(fmu, nullptr) << (Reports.empty() ? "" : Reports[0]);
    // Reports[0] is evaluated only when the check fails, that is, when there is a report;
    // googletest does not touch the streamed message otherwise.
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    EXPECT_EQ(fmu->scheduledExecution, 1);
    EXPECT_EQ(fmu->modelIdentifier, "Clocks");
    EXPECT_EQ(fmu->useEventMode, 0) << "event mode belongs to co-simulation";
    // Every clock whole, in the file's order.
    struct {
        const char *name;
        unsigned vr;
        int causality, intervalVariability;
        // -1 stands for an interval that the description does not give. Here only the constant
        // clock has one; a triggered or countdown clock gets its ticks at run time.
        double interval;
        // The priority is -1 for the output clock, which has none. In these rows the kind goes
        // with the interval variability: 1 for constant, 2 for countdown, 3 for triggered, whether
        // the clock is an input or an output.
        int priority, kind;
        // The value references of the clocks that this clock itself names: inClock3 names 1001,
        // which is inClock1.
        std::vector<unsigned> clocks;
    } const rows[] = {
        {"inClock1", 1001, FMUCaus3_Input, FMUInterval_Constant, 1.0, 0, 1, {}},
        {"inClock2", 1002, FMUCaus3_Input, FMUInterval_Triggered, -1, 1, 3, {}},
        {"inClock3", 1003, FMUCaus3_Input, FMUInterval_Countdown, -1, 2, 2, {1001}},
        {"outClock", 1005, FMUCaus3_Output, FMUInterval_Triggered, -1, -1, 3, {1001, 1002, 1003}},
    };
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(fmu->clocks.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto &r = rows[i];
        const tFMUClock &k = fmu->clocks[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(k.name, r.name);
        EXPECT_EQ(k.vr, r.vr);
        EXPECT_EQ(k.causality, r.causality);
        EXPECT_EQ(k.intervalVariability, r.intervalVariability);
        EXPECT_EQ(k.interval, r.interval);
        EXPECT_EQ(k.shift, -1) << "no shift given";
        EXPECT_EQ(k.priority, r.priority);
        EXPECT_EQ(k.clockKind, r.kind);
        // The record holds a pointer and a count; they are copied into a vector so that the
        // comparison covers length, order and content. A count of 0 gives an empty vector.
        EXPECT_EQ(std::vector<unsigned>(k.clocks, k.clocks + k.nClocks), r.clocks);
        // The variable of the clock carries the same interval variability.
        const tFMUVar *v = var(fmu, r.name);
        // A clock is found in two places, in clocks and among the variables, and the two entries
        // must agree on value reference and interval variability.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, FMUType_Clock);
        EXPECT_EQ(v->vr, r.vr);
        EXPECT_EQ(v->intervalVariability, r.intervalVariability);
    }
    // Only a triggered clock that is also an output belongs here: inClock2 (1002) is triggered as
    // well, but it is an input and must stay out.
    EXPECT_EQ(fmu->triggeredOutClockVR, (std::vector<unsigned>{1005}));
    // The one countdown clock; the constant clock 1001 and the triggered ones are not in this
    // list.
    EXPECT_EQ(fmu->changingClockVR, (std::vector<unsigned>{1003}));
    // An ordinary variable can name clocks too: this one names three, and inClock3Ticks below
    // none.
    EXPECT_EQ(var(fmu, "totalInClockTicks")->nClocks, 3);
    EXPECT_EQ(var(fmu, "inClock3Ticks")->nClocks, 0);
    EXPECT_EQ(var(fmu, "input2")->varClass, FMUVarClass_Input);
    EXPECT_DOUBLE_EQ(fmu->stepSize, 1);
    EXPECT_DOUBLE_EQ(fmu->stopTime, 10);
}

// 64-bit start values read exactly: these lie beyond the 53 bits of a double's mantissa.
TEST_F(FMUModelDescriptionTest, SixtyFourBitStartValuesAreExact)
{
    const std::string md =
        "<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"3.0\" instantiationToken=\"t\">"
        "<CoSimulation modelIdentifier=\"A\"/><ModelVariables>"
        "<Int64 name=\"i\" valueReference=\"1\" causality=\"input\" start=\"-9007199254740993\"/>"
        "<Int64 name=\"max\" valueReference=\"2\" causality=\"input\" start=\"9223372036854775807\"/>"
        "<UInt64 name=\"u\" valueReference=\"3\" causality=\"input\" start=\"18446744073709551615\"/>"
        "<Enumeration name=\"e\" valueReference=\"4\" declaredType=\"E\" causality=\"input\" "
        "start=\"9007199254740995\"/>"
        "</ModelVariables></fmiModelDescription>";
    tFMU *fmu = readText(md);
    ASSERT_NE(fmu, nullptr) << (Reports.empty() ? "" : Reports[0]);
    // This is -(2^53 + 1). Read by way of a double it would come out as -9007199254740992, one
    // off.
    EXPECT_EQ(var(fmu, "i")->startInt, -(int64_t{1} << 53) - 1);
    // The largest value of the type: a double would round it up to 2^63, which no longer fits an
    // int64_t.
    EXPECT_EQ(var(fmu, "max")->startInt, INT64_MAX);
    // Unsigned values have a member of their own, as this one is beyond the range of startInt.
    EXPECT_EQ(var(fmu, "u")->startUInt, UINT64_MAX);
    // An enumeration's start is kept with the signed integers. 2^53 + 3 lies halfway between two
    // doubles and would be rounded to 9007199254740996.
    EXPECT_EQ(var(fmu, "e")->startInt, (int64_t{1} << 53) + 3);
}

TEST_F(FMUModelDescriptionTest, VersionsAndInterfacesDecideWhetherAnFMUIsRead)
{
    const std::string x = sv("x", 1, "input", "", "<Real start=\"0\"/>");
    // The version text need not be known exactly: 2.0.1 has a value of its own and 2.0.3 is read
    // as the general FMI_2_x, yet 3.0.1 is refused. A description that offers only model exchange
    // is refused in 2.0 and in 3.0, whereas scheduled execution alone is enough in 3.0.
    struct {
        std::string md;
        int version; // 0: refused
        std::string error;
    } cases[] = {
        {md2(x, "A", "2.0.3"), FMI_2_x, ""},
        {md2(x, "A", "2.0.1"), FMI_2_0_1, ""},
        {md2(x, "A", "3.0.1"), 0, ": Unsupported fmiVersion '3.0.1' (expected 1.0, 2.0 or 3.0)\n"},
        {"<fmiModelDescription fmiVersion=\"1.0\" guid=\"g\" modelIdentifier=\"A\"><Implementation>"
         "<CoSimulation_StandAlone><Capabilities canHandleVariableCommunicationStepSize=\"true\"/>"
         "</CoSimulation_StandAlone></Implementation><ModelVariables/></fmiModelDescription>",
         FMI_1_0, ""}, // without an XML declaration
        {"<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"1.0\" guid=\"g\" modelIdentifier=\"A\">"
         "<ModelVariables/></fmiModelDescription>",
         0, ": Not an FMU of type 'CoSimulation_StandAlone'"},
        {"<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"2.0\" guid=\"g\"><ModelExchange "
         "modelIdentifier=\"A\"/><ModelVariables/></fmiModelDescription>",
         0, ": Not an FMU of type 'CoSimulation'"},
        {"<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"3.0\" instantiationToken=\"t\"><ModelExchange "
         "modelIdentifier=\"A\"/><ModelVariables/></fmiModelDescription>",
         0, ": Not an FMU of type 'CoSimulation'"},
        {"<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"3.0\" instantiationToken=\"t\"><ScheduledExecution "
         "modelIdentifier=\"A\"/><ModelVariables/></fmiModelDescription>",
         FMI_3_0, ""},
        {"<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"2.0\"><CoSimulation "
         "modelIdentifier=\"A\"/><ModelVariables/></fmiModelDescription>",
         0, ": Missing attribute 'guid'"},
        {"<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"3.0\" instantiationToken=\"t\">"
         "<CoSimulation/><ModelVariables/></fmiModelDescription>",
         0, ": Missing attribute 'modelIdentifier'"},
        {"<?xml version=\"1.0\"?><fmi guid=\"g\"/>", 0, ": Missing fmiModelDescription element"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        tFMU *fmu = readText(c.md);
        if (c.version == 0) {
            EXPECT_EQ(fmu, nullptr) << c.md;
            // A refusal gives exactly one message, with no further errors that merely follow from
            // the first.
            ASSERT_EQ(Reports.size(), 1u) << c.md;
            EXPECT_NE(Reports[0].find(c.error), std::string::npos) << Reports[0];
            // A search backwards that may only start at 0 is a test for the beginning of the
            // string: the file's path in Dir must come directly after the "1: ".
            EXPECT_EQ(Reports[0].rfind("1: " + Dir.string(), 0), 0u) << "names the file";
            continue;
        }
        ASSERT_NE(fmu, nullptr) << c.md << (Reports.empty() ? "" : Reports[0]);
        EXPECT_EQ(fmu->fmiVersion, c.version);
        EXPECT_EQ(fmu->modelIdentifier, "A");
        // Taken from the text of the case, so the table needs no column for it.
        const bool scheduled = c.md.find("<ScheduledExecution") != std::string::npos;
        EXPECT_EQ(fmu->scheduledExecution, scheduled ? 1 : 0);
        // Communication steps belong to co-simulation, so nothing is expected of this member for
        // scheduled execution.
        if (!scheduled) {
            EXPECT_EQ(fmu->canHandleVariableCommunicationStepSize, 1);
        }
    }
    EXPECT_STREQ(FMU_FMIVersion2Str(FMU_Str2FMIVersion("2.0.3")), "2.x");
    // A null pointer is allowed and gives 0, the number that the table above uses for a refused
    // version.
    EXPECT_EQ(FMU_Str2FMIVersion(nullptr), 0);
    // An unknown minor version falls back to the general value of its major version.
    EXPECT_EQ(FMU_Str2FMIVersion("1.7"), FMI_1_x);
}

TEST_F(FMUModelDescriptionTest, AttributesStartValuesAndTheirRules)
{
    // Some rules that the rows pin down: an FMI 2.0 input must have a start; of two type elements
    // the first counts (1.5, not 7); a Boolean start may be 1 or true, 0 or false; a triggered
    // clock needs no start; FMI 3.0 also takes the start from a Start element; and an FMI 1.0
    // internal variable of variability parameter is classed as a fixed parameter.
    struct {
        const char *version;
        std::string var;
        int ok;          // 1 read, 0 refused with error
        int varClass;    // when read
        double start;    // when read
        const char *msg; // when refused: the error's end
    } cases[] = {
        // FMI 2.0
        {"2.0", sv("v", 1, "input", "", "<Real/>"), 0, 0, 0, ", ScalarVariable 'v': Missing start value"},
        {"2.0", sv("v", 1, "parameter", "tunable", "<Real start=\"4\"/>"), 1, FMUVarClass_TunablePar, 4, ""},
        {"2.0", "<ScalarVariable name=\"v\" valueReference=\"1\" causality=\"parameter\" variability=\"tunable\" "
                "initial=\"calculated\"><Real start=\"4\"/></ScalarVariable>",
         0, 0, 0, "ScalarVariable 'v' has invalid 'initial' value\n"},
        {"2.0", sv("v", 1, "output", "fixed", "<Real/>"), 0, 0, 0,
         "ScalarVariable 'v' has invalid combination of causality and variability\n"},
        {"2.0", sv("v", 1, "input", "", "<Real start=\"1.5\"/><Integer start=\"7\"/>"), 1, FMUVarClass_Input, 1.5, ""},
        {"2.0", sv("v", 1, "input", "discrete", "<Boolean start=\"1\"/>"), 1, FMUVarClass_Input, 1, ""},
        {"2.0", sv("v", 1, "input", "discrete", "<Boolean start=\"0\"/>"), 1, FMUVarClass_Input, 0, ""},
        {"2.0", sv("v", 1, "input", "discrete", "<Boolean start=\"true\"/>"), 1, FMUVarClass_Input, 1, ""},
        {"2.0", sv("v", 1, "input", "discrete", "<Boolean start=\"false\"/>"), 1, FMUVarClass_Input, 0, ""},
        {"2.0", sv("v", 1, "sideways", "", "<Real/>"), 0, 0, 0, ": Invalid causality 'sideways'"},
        {"2.0", sv("v", 1, "local", "often", "<Real/>"), 0, 0, 0, ": Invalid variability 'often'"},
        {"2.0", sv("v", 1, "local", "", "<Float/>"), 0, 0, 0, ": Unknown/missing type element"},
        {"2.0", "<ScalarVariable name=\"v\"><Real/></ScalarVariable>", 0, 0, 0, ": Missing attribute 'valueReference'"},
        // FMI 1.0
        {"1.0", sv("v", 1, "internal", "parameter", "<Real start=\"2\" unit=\"m\"/>"), 1, FMUVarClass_FixedPar, 2, ""},
        {"1.0", sv("v", 1, "internal", "continuous", "<Real/>"), 1, FMUVarClass_Local, 0, ""},
        // FMI 3.0
        {"3.0", "<Clock name=\"v\" valueReference=\"1\" causality=\"input\" variability=\"discrete\" intervalVariability=\"triggered\"/>", 1,
         FMUVarClass_Input, 0, ""},
        {"3.0", "<Clock name=\"v\" valueReference=\"1\" causality=\"input\" variability=\"clocks\" intervalVariability=\"triggered\"/>", 0, 0, 0,
         ", 'v': Missing start value"},
        {"3.0", "<Float64 name=\"v\" valueReference=\"1\" causality=\"input\"><Start value=\"2.5\"/></Float64>", 1,
         FMUVarClass_Input, 2.5, ""},
        {"3.0", "<UInt8 name=\"v\" valueReference=\"1\" causality=\"structuralParameter\" variability=\"fixed\" "
                "start=\"3\"/>",
         1, FMUVarClass_None, 3, ""},
        {"3.0", "<Clock name=\"v\" valueReference=\"1\" causality=\"input\" intervalVariability=\"sometimes\"/>", 0,
         FMUVarClass_None, 0, ": Invalid interval 'sometimes'"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        std::string md;
        // Each version gets the frame with the co-simulation element that it requires. Without
        // that element the reader would refuse the description for its interface, and the rule
        // about the variable would not be tested.
        if (std::string(c.version) == "1.0")
            md = "<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"1.0\" guid=\"g\" modelIdentifier=\"A\">"
                 "<Implementation><CoSimulation_StandAlone/></Implementation><ModelVariables>" +
                 c.var + "</ModelVariables></fmiModelDescription>";
        else if (std::string(c.version) == "3.0")
            md = "<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"3.0\" instantiationToken=\"t\">"
                 "<CoSimulation modelIdentifier=\"A\"/><ModelVariables>" +
                 c.var + "</ModelVariables></fmiModelDescription>";
        else
            md = md2(c.var, "A");
        tFMU *fmu = readText(md);
        if (!c.ok) {
            EXPECT_EQ(fmu, nullptr) << c.var;
            ASSERT_FALSE(Reports.empty()) << c.var;
            const std::string &r = Reports[0];
            // Compares the end of the message, so the file's path before it does not matter. The
            // length is checked first: for a message shorter than the expected text the unsigned
            // subtraction would wrap round to a huge position, and compare would throw.
            EXPECT_TRUE(r.size() >= std::strlen(c.msg) && r.compare(r.size() - std::strlen(c.msg), std::string::npos, c.msg) == 0)
                << r << "\nexpected the end " << c.msg;
            continue;
        }
        ASSERT_NE(fmu, nullptr) << c.var << (Reports.empty() ? "" : Reports[0]);
        // Must hold before vars[0] is used. It also shows that the row with two type elements
        // yields one variable and not two.
        ASSERT_EQ(fmu->vars.size(), 1u);
        const tFMUVar &v = fmu->vars[0];
        EXPECT_EQ(v.varClass, c.varClass) << c.var;
        EXPECT_DOUBLE_EQ(v.start, c.start) << c.var;
        // The first FMI 1.0 row does give unit="m", and the record must still have none.
        if (std::string(c.version) == "1.0") {
            EXPECT_EQ(v.unit, "") << "FMI 1.0 variables carry no unit";
        }
        // A description that is accepted must be read without a warning as well.
        EXPECT_TRUE(Reports.empty()) << Reports[0];
    }
}

// Each further use of a name is one error: x given twice gives one message, x given three times
// gives two.
TEST_F(FMUModelDescriptionTest, ANameGivenTwiceIsOneErrorThreeTimesTwo)
{
    for (int n : {2, 3}) {
        Reports.clear();
        std::string vars;
        // The value references differ (0, 1 and so on), so it is the name alone that clashes.
        for (int i = 0; i < n; ++i) vars += sv("x", i, "local", "", "<Real/>");
        // A name used once must not show up among the errors.
        vars += sv("y", 9, "local", "", "<Real/>");
        EXPECT_EQ(readText(md2(vars), "Twice"), nullptr);
        // The whole list is compared, n - 1 equal messages and nothing else. Unlike the refusals
        // above, this message has the fixed text FMU/modelDescription.xml and not the path that
        // readText wrote to.
        EXPECT_EQ(Reports, std::vector<std::string>(n - 1, "1: FMU 'Twice': ScalarVariable 'x' not unique "
                                                           "in file FMU/modelDescription.xml\n"));
    }
}

} // namespace
