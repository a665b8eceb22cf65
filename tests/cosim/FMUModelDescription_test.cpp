// Reading model descriptions: the public Reference FMUs' descriptions (written by others, read
// where they lie) as a table of versions, variables with type, causality, variability, initial,
// class and start, and their model structure; the versions refused and accepted; the rules of a
// variable's attributes and start value; names given twice.
#include "tests/cosim/FMU_TestUtil.h"

#include <cmath>
#include <cstring>

namespace {

// The ".." stays in the path as written. Tests that expect a path inside a report build it from
// this same constant, so both sides carry identical text.
const fs::path Ref = fs::path(VTX_SOURCE_DIR) / ".." / "shared" / "data" / "fmi-model-descriptions";

// Owns the FMU records that the tests read. A record that was read successfully stays valid until
// TearDown, so tests may hold pointers into it and must not free it themselves. Reports left
// behind by a failed read remain for the test to inspect.
class FMUModelDescriptionTest : public FMUFixture {
  protected:
    // A record for path, read; nullptr after the failure was reported.
    tFMU *read(const fs::path &path, const std::string &name = "M")
    {
        // The reader fills a record that already carries its inputs: mdPath says which file to
        // parse, and name turns up in reports such as "FMU 'Twice': ...". Both have to be set
        // before the call.
        auto *fmu = new tFMU;
        fmu->name = name;
        fmu->mdPath = path.string();
        if (fmu_read_model_description(fmu) != 0) {
            // A failed record never enters Keep, so it has to be released here; TearDown would not
            // find it.
            fmu_free(fmu);
            return nullptr;
        }
        Keep.push_back(fmu);
        return fmu;
    }
    tFMU *readText(const std::string &md, const std::string &name = "M")
    {
        // The file number follows the count of records kept, not the count of calls. After one
        // accepted text the next goes to md1.xml; if that one is refused, Keep does not grow and
        // the following text goes to md1.xml again.
        const fs::path p = Dir / ("md" + std::to_string(Keep.size()) + ".xml");
        write(p, md);
        return read(p, name);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT has ended the test early, so records read
        // before the failure are released too. They go before the base fixture is torn down.
        for (tFMU *f : Keep) fmu_free(f);
        FMUFixture::TearDown();
    }
    std::vector<tFMU *> Keep;
};

// Finds a variable by exact name, nullptr if there is none. The result points into fmu->vars, so
// it is good for as long as the record lives and its vector is left alone.
const tFMUVar *var(const tFMU *fmu, const std::string &name)
{
    for (const tFMUVar &v : fmu->vars)
        if (v.name == name) return &v;
    return nullptr;
}

// One expected variable. The table rows below fill these fields by position, so changing the field
// order means changing the rows; the five ints in a row would otherwise swap without a compile
// error.
struct tVarCase {
    const char *name;
    int type, causality, variability, initial, varClass;
    // Tells a start value of 0 from no start at all: Float64_fixed_parameter expects 1 with start
    // 0, while Int32_output expects 0 and its start must still read as 0.
    int hasStart;
    double start;
    const char *startText; // String or Binary start, or nullptr
};

// Expectations for one description file. The variables and outputs listed may be a selection,
// while nVars is the full count: BouncingBall_FMI2.xml lists six variables but must yield eight.
struct tRefCase {
    const char *file;
    int version;
    size_t nVars;
    std::vector<tVarCase> vars;
    // Model structure: (output, its dependencies) by variable name.
    std::vector<std::pair<const char *, std::vector<const char *>>> outputs;
    // The exact number of reports for a file that is read successfully, so 0 also demands silence.
    int nWarnings; // "Multidimensional variables not supported..."
};

TEST_F(FMUModelDescriptionTest, ReferenceFMUsAreReadVariableByVariable)
{
    // The constants depend on the FMI version, with FMUCaus2_ and FMUVar2_ in the 2.0 rows and
    // FMUCaus3_ and FMUVar3_ in the 3.0 rows. The class does not simply repeat the causality: a
    // constant local is FMUVarClass_Local, a parameter splits into fixed and tunable, and the
    // structural parameter "m" gets FMUVarClass_None although it has a start of 3.
    const tRefCase cases[] = {
        {"BouncingBall_FMI2.xml", FMI_2_0, 8,
         {{"time", FMUType_Real, FMUCaus2_Independent, FMUVar2_Continuous, FMUInit_None, FMUVarClass_None, 0, 0, nullptr},
          {"h", FMUType_Real, FMUCaus2_Output, FMUVar2_Continuous, FMUInit2_Exact, FMUVarClass_Output, 1, 1, nullptr},
          {"der(h)", FMUType_Real, FMUCaus2_Local, FMUVar2_Continuous, FMUInit2_Calculated, FMUVarClass_Local, 0, 0, nullptr},
          {"g", FMUType_Real, FMUCaus2_Parameter, FMUVar2_Fixed, FMUInit2_Exact, FMUVarClass_FixedPar, 1, -9.81, nullptr},
          {"e", FMUType_Real, FMUCaus2_Parameter, FMUVar2_Tunable, FMUInit2_Exact, FMUVarClass_TunablePar, 1, 0.7, nullptr},
          {"v_min", FMUType_Real, FMUCaus2_Local, FMUVar2_Constant, FMUInit2_Exact, FMUVarClass_Local, 1, 0.1, nullptr}},
         {{"h", {}}, {"v", {}}},
         0},
        {"Feedthrough_FMI2.xml", FMI_2_0, 15,
         {{"Float64_fixed_parameter", FMUType_Real, FMUCaus2_Parameter, FMUVar2_Fixed, FMUInit2_Exact, FMUVarClass_FixedPar, 1, 0, nullptr},
          {"Float64_continuous_input", FMUType_Real, FMUCaus2_Input, FMUVar2_Continuous, FMUInit_None, FMUVarClass_Input, 1, 0, nullptr},
          {"Int32_output", FMUType_Integer, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Calculated, FMUVarClass_Output, 0, 0, nullptr},
          {"Boolean_input", FMUType_Boolean, FMUCaus2_Input, FMUVar2_Discrete, FMUInit_None, FMUVarClass_Input, 1, 0, nullptr},
          {"String_input", FMUType_String, FMUCaus2_Input, FMUVar2_Discrete, FMUInit_None, FMUVarClass_Input, 1, 0, "Set me!"},
          {"String_output", FMUType_String, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Calculated, FMUVarClass_Output, 0, 0, nullptr},
          {"Enumeration_input", FMUType_Enumeration, FMUCaus2_Input, FMUVar2_Discrete, FMUInit_None, FMUVarClass_Input, 1, 1, nullptr},
          {"Enumeration_output", FMUType_Enumeration, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Calculated, FMUVarClass_Output, 0, 0, nullptr}},
         {{"Float64_continuous_output", {"Float64_continuous_input"}},
          {"Float64_discrete_output", {"Float64_discrete_input"}},
          {"Int32_output", {"Int32_input"}},
          {"Boolean_output", {"Boolean_input"}},
          {"String_output", {"String_input"}},
          {"Enumeration_output", {"Enumeration_input"}}},
         0},
        {"Feedthrough_FMI3.xml", FMI_3_0, 35,
         {{"Float32_continuous_input", FMUType_Float32, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None, FMUVarClass_Input, 1, 0, nullptr},
          // FMI 3.0 lets an input say initial="exact".
          {"Float64_continuous_input", FMUType_Float64, FMUCaus3_Input, FMUVar3_Continuous, FMUInit3_Exact, FMUVarClass_Input, 1, 0, nullptr},
          {"Float64_tunable_parameter", FMUType_Float64, FMUCaus3_Parameter, FMUVar3_Tunable, FMUInit3_Exact, FMUVarClass_TunablePar, 1, 0, nullptr},
          {"UInt64_output", FMUType_UInt64, FMUCaus3_Output, FMUVar3_Continuous, FMUInit3_Calculated, FMUVarClass_Output, 0, 0, nullptr},
          {"Boolean_input", FMUType_Boolean, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None, FMUVarClass_Input, 1, 0, nullptr},
          {"String_input", FMUType_String, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None, FMUVarClass_Input, 1, 0, "Set me!"},
          {"Binary_input", FMUType_Binary, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None, FMUVarClass_Input, 1, 0, "666f6f"},
          {"Enumeration_output", FMUType_Enumeration, FMUCaus3_Output, FMUVar3_Continuous, FMUInit3_Calculated, FMUVarClass_Output, 0, 0, nullptr}},
         {{"Float32_continuous_output", {"Float32_continuous_input"}}, {"Binary_output", {"Binary_input"}}},
         0},
        {"StateSpace_FMI3.xml", FMI_3_0, 13,
         {{"m", FMUType_UInt64, FMUCaus3_StructuralParameter, FMUVar3_Tunable, FMUInit3_Exact, FMUVarClass_None, 1, 3, nullptr},
          {"A", FMUType_Float64, FMUCaus3_Parameter, FMUVar3_Tunable, FMUInit3_Exact, FMUVarClass_TunablePar, 1, 1, nullptr},
          {"u", FMUType_Float64, FMUCaus3_Input, FMUVar3_Continuous, FMUInit_None, FMUVarClass_Input, 1, 1, nullptr}},
         {{"y", {}}},
         9},
        {"Dahlquist_FMI2.xml", FMI_2_0, 4, {}, {{"x", {}}}, 0},
        {"Dahlquist_FMI3.xml", FMI_3_0, 4, {}, {{"x", {}}}, 0},
        {"VanDerPol_FMI2.xml", FMI_2_0, 6, {}, {{"x0", {}}, {"x1", {}}}, 0},
        {"VanDerPol_FMI3.xml", FMI_3_0, 6, {}, {{"x0", {}}, {"x1", {}}}, 0},
        {"Resource_FMI2.xml", FMI_2_0, 2, {}, {{"y", {}}}, 0},
        {"Resource_FMI3.xml", FMI_3_0, 2, {}, {{"y", {}}}, 0},
        {"Stair_FMI2.xml", FMI_2_0, 2,
         {{"counter", FMUType_Integer, FMUCaus2_Output, FMUVar2_Discrete, FMUInit2_Exact, FMUVarClass_Output, 1, 1, nullptr}},
         {{"counter", {}}}, 0},
        {"Stair_FMI3.xml", FMI_3_0, 2, {}, {{"counter", {}}}, 0},
        {"BouncingBall_FMI3.xml", FMI_3_0, 8,
         {{"h", FMUType_Float64, FMUCaus3_Output, FMUVar3_Continuous, FMUInit3_Exact, FMUVarClass_Output, 1, 1, nullptr},
          {"v_min", FMUType_Float64, FMUCaus3_Local, FMUVar3_Constant, FMUInit3_Exact, FMUVarClass_Local, 1, 0.1, nullptr}},
         {{"h", {}}, {"v", {}}}, 0},
    };
    for (const tRefCase &c : cases) {
        SCOPED_TRACE(c.file);
        // Without this the count checked below would include reports from the files before;
        // StateSpace_FMI3.xml alone adds nine.
        Reports.clear();
        tFMU *fmu = read(Ref / c.file);
        // An ASSERT leaves the whole test, so a file that cannot be read also stops the rows after
        // it. The streamed text is evaluated on failure alone, and the guard covers a failure that
        // reported nothing.
        ASSERT_NE(fmu, nullptr) << (Reports.empty() ? "" : Reports[0]);
        EXPECT_EQ(fmu->fmiVersion, c.version);
        EXPECT_EQ(fmu->vars.size(), c.nVars);
        // Warnings do not refuse a file: StateSpace_FMI3.xml must give a record and nine reports.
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
            EXPECT_DOUBLE_EQ(v->start, vc.start);
            // A nullptr skips the text comparison, so a String variable without a start, such as
            // String_output, is checked through hasStart alone.
            if (vc.startText != nullptr) {
                EXPECT_EQ(vc.type == FMUType_Binary ? v->startBin : v->startStr, vc.startText);
            }
        }
        // Every model-structure output named by the table, in its order, with its dependencies.
        std::vector<std::pair<std::string, std::vector<std::string>>> outs;
        // Both o.var and the entries of o.dependencies are indexes into fmu->vars, not value
        // references. Turning them into names lets the table stay independent of the variables'
        // positions.
        for (const tFMUOutputDeps &o : fmu->outputs) {
            std::vector<std::string> deps;
            for (int d : o.dependencies) deps.push_back(fmu->vars[d].name);
            outs.emplace_back(fmu->vars[o.var].name, deps);
        }
        for (const auto &expected : c.outputs) {
            const std::string name = expected.first;
            const std::vector<const char *> &deps = expected.second;
            // The lookup goes by name, so the position of an output is not checked, and outputs
            // the table leaves out are ignored.
            auto it = std::find_if(outs.begin(), outs.end(), [&](const auto &o) { return o.first == name; });
            ASSERT_NE(it, outs.end()) << name;
            // Compares the whole list in order. An empty list in the table is a real expectation:
            // "h" of the bouncing ball must come back with no dependencies.
            EXPECT_EQ(it->second, std::vector<std::string>(deps.begin(), deps.end())) << name;
        }
    }
}

TEST_F(FMUModelDescriptionTest, ReferenceClocksAreReadThroughTheirScheduledExecution)
{
    // The Clocks FMU offers scheduled execution only: refused, as an FMU must offer
    // co-simulation; given a co-simulation element beside it, its clocks are read.
    EXPECT_EQ(read(Ref / "Clocks_FMI3.xml"), nullptr);
    // The whole vector is compared, so the refusal has to be exactly this one report, with nothing
    // before or after it.
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: " + (Ref / "Clocks_FMI3.xml").string() +
                                                 ": Not an FMU of type 'CoSimulation'"}));
    std::ifstream in(Ref / "Clocks_FMI3.xml");
    std::stringstream s;
    s << in.rdbuf();
    std::string md = s.str();
    // The new element is inserted in front of this tag, which makes the two siblings. If the tag
    // were missing, insert would throw on npos, hence the assertion first.
    const size_t at = md.find("<ScheduledExecution");
    ASSERT_NE(at, std::string::npos);
    // hasEventMode is set to true on purpose here: useEventMode must still be 0 below, which shows
    // that the scheduled execution wins over the co-simulation element beside it.
    md.insert(at, "<CoSimulation modelIdentifier=\"Clocks\" hasEventMode=\"true\"/>");
    // Drops the refusal from the first read, so that a failure message below shows the report of
    // the second.
    Reports.clear();
    // The changed text is written to a file in the test's own directory; the reference file is
    // left as it is.
    tFMU *fmu = readText(md);
    ASSERT_NE(fmu, nullptr) << Reports[0];
    EXPECT_EQ(fmu->scheduledExecution, 1) << "used through its scheduled execution";
    EXPECT_EQ(fmu->useEventMode, 0) << "event mode is the co-simulation element's, not used";
    // An assertion rather than an expectation, since the lines below index clocks 0 to 3.
    ASSERT_EQ(fmu->clocks.size(), 4u);
    const tFMUClock &c1 = fmu->clocks[0], &c3 = fmu->clocks[2], &out = fmu->clocks[3];
    EXPECT_EQ(c1.name, "inClock1");
    EXPECT_EQ(c1.vr, 1001u);
    EXPECT_EQ(c1.intervalVariability, FMUInterval_Constant);
    EXPECT_EQ(c1.interval, 1.0);
    EXPECT_EQ(c1.priority, 0);
    EXPECT_EQ(c1.clockKind, 1);
    EXPECT_EQ(fmu->clocks[1].clockKind, 3);
    EXPECT_EQ(c3.clockKind, 2);
    ASSERT_EQ(c3.nClocks, 1);
    // The clocks a clock refers to are held as value references, unlike output dependencies, which
    // are indexes: 1001 is the reference of inClock1, checked above.
    EXPECT_EQ(c3.clocks[0], 1001u);
    EXPECT_EQ(out.causality, FMUCaus3_Output);
    EXPECT_EQ(out.nClocks, 3);
    EXPECT_EQ(fmu->triggeredOutClockVR, (std::vector<unsigned>{1005}));
    EXPECT_EQ(fmu->changingClockVR, (std::vector<unsigned>{1003}));
    EXPECT_EQ(var(fmu, "inClock1")->type, FMUType_Clock);
    // Clock references are counted for ordinary variables as well as for clocks.
    EXPECT_EQ(var(fmu, "totalInClockTicks")->nClocks, 3);
    EXPECT_DOUBLE_EQ(fmu->stepSize, 1);
    EXPECT_DOUBLE_EQ(fmu->stopTime, 10);
}

TEST_F(FMUModelDescriptionTest, VersionsAndInterfacesDecideWhetherAnFMUIsRead)
{
    // An input that has its start value, so the first three rows differ in nothing but the version
    // string.
    const std::string x = sv("x", 1, "input", "", "<Real start=\"0\"/>");
    // The accepted 2.0 rows show the two ways a patch version is handled: "2.0.1" has a constant
    // of its own, while "2.0.3" falls back to FMI_2_x. There is no such fallback for "3.0.1",
    // which is refused. The other refused rows each lack one required piece, such as the guid or
    // the co-simulation element.
    struct {
        std::string md;
        int version; // 0: refused
        // Looked for anywhere in the report, since the path in front of it varies.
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
            // A refusal gives a single report: the reader must not go on and add follow-up errors.
            ASSERT_EQ(Reports.size(), 1u) << c.md;
            EXPECT_NE(Reports[0].find(c.error), std::string::npos) << Reports[0];
            // rfind with position 0 tests for a prefix, because it can match at the very start and
            // nowhere else.
            EXPECT_EQ(Reports[0].rfind("1: " + Dir.string(), 0), 0u) << "names the file";
            continue;
        }
        ASSERT_NE(fmu, nullptr) << c.md << (Reports.empty() ? "" : Reports[0]);
        EXPECT_EQ(fmu->fmiVersion, c.version);
        // Holds for all accepted rows because each of them names its model "A"; a new row has to
        // do the same, and must also allow variable step sizes.
        EXPECT_EQ(fmu->modelIdentifier, "A");
        EXPECT_EQ(fmu->canHandleVariableCommunicationStepSize, 1);
    }
    // Goes there and back: "2.0.3" becomes FMI_2_x, whose text is "2.x", so the patch number is
    // lost on the way.
    EXPECT_STREQ(FMU_FMIVersion2Str(FMU_Str2FMIVersion("2.0.3")), "2.x");
    // A null string gives 0 instead of a crash, the value this table also uses for a refusal.
    EXPECT_EQ(FMU_Str2FMIVersion(nullptr), 0);
    EXPECT_EQ(FMU_Str2FMIVersion("1.7"), FMI_1_x);
}

TEST_F(FMUModelDescriptionTest, AttributesStartValuesAndTheirRules)
{
    // Each row holds one variable element and the version that picks the document around it. Among
    // the rules: when two type elements are given the first counts (1.5 from Real, not 7 from
    // Integer), Boolean starts may be 1/0 or true/false, an FMI 1.0 "internal" variable with
    // variability "parameter" is a fixed parameter, and an FMI 3.0 start may also come from a
    // nested Start element.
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
        {"3.0", "<Float64 name=\"v\" valueReference=\"1\" interval=\"sometimes\"/>", 1, FMUVarClass_Local, 0, ""},
    };
    for (const auto &c : cases) {
        Reports.clear();
        std::string md;
        // version is a char pointer, so it is wrapped in a string; a bare == would compare
        // addresses. Versions other than "1.0" and "3.0" end up in the 2.0 document.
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
            // More than one report is allowed here, unlike in the version test; the first is the
            // one compared.
            ASSERT_FALSE(Reports.empty()) << c.var;
            const std::string &r = Reports[0];
            // An ends-with test. The size check must come first: with a report shorter than msg
            // the unsigned subtraction would wrap and compare would throw. For a report of 60
            // characters and a msg of 20, the comparison starts at 40.
            EXPECT_TRUE(r.size() >= std::strlen(c.msg) && r.compare(r.size() - std::strlen(c.msg), std::string::npos, c.msg) == 0)
                << r << "\nexpected the end " << c.msg;
            continue;
        }
        ASSERT_NE(fmu, nullptr) << c.var << (Reports.empty() ? "" : Reports[0]);
        // Also settles the row with two type elements: they must give one variable, not two.
        ASSERT_EQ(fmu->vars.size(), 1u);
        const tFMUVar &v = fmu->vars[0];
        EXPECT_EQ(v.varClass, c.varClass) << c.var;
        // Rows accepted without a start value expect 0 here, the same as an explicit start of 0;
        // hasStart is not looked at in this test.
        EXPECT_DOUBLE_EQ(v.start, c.start) << c.var;
        // The check has weight in the row that does give unit="m": the attribute must be dropped,
        // not stored.
        if (std::string(c.version) == "1.0") {
            EXPECT_EQ(v.unit, "") << "FMI 1.0 variables carry no unit";
        }
        // Picks out the single row with a bad interval. The Clock rows do not match, because their
        // attribute is intervalVariability, which does not contain "interval=".
        if (c.var.find("interval=") != std::string::npos)
            EXPECT_EQ(Reports, (std::vector<std::string>{"1: " + fmu->mdPath + ", 'v': Invalid interval 'sometimes'"}))
                << "logged, the variable still read";
        else
            EXPECT_TRUE(Reports.empty()) << Reports[0];
    }
}

TEST_F(FMUModelDescriptionTest, ANameGivenTwiceIsOneErrorThreeTimesTwo)
{
    // The first use of a name is fine and each further one is reported, so two uses give one
    // report and three give two. The reader therefore carries on past the first duplicate before
    // it refuses the file.
    for (int n : {2, 3}) {
        Reports.clear();
        std::string vars;
        // The value references 0 to n-1 differ, which leaves the name as the sole clash.
        for (int i = 0; i < n; ++i) vars += sv("x", i, "local", "", "<Real/>");
        // A unique name after the duplicates, which must not add a report.
        vars += sv("y", 9, "local", "", "<Real/>");
        EXPECT_EQ(readText(md2(vars), "Twice"), nullptr);
        // Builds n - 1 copies of the same text. This report identifies the FMU by the name passed
        // to readText, not by the path of the file written.
        EXPECT_EQ(Reports, std::vector<std::string>(n - 1, "1: FMU 'Twice': ScalarVariable 'x' not unique "
                                                           "in file FMU/modelDescription.xml\n"));
    }
}

} // namespace
