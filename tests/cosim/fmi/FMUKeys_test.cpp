// Keys of the model's parameters that name an FMU variable no key sets: the independent variable,
// a state's derivative (a local), a calculated parameter, a structural parameter, a constant given
// another value. In every FMI version each is refused as a key setting an output is, by the
// model's prefix and through FMU.ParameterMappings, naming FMU, variable, its causality and
// variability, key, value and file; a constant given its own value sets nothing that is lost.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const char *const Token3 = "{keys3}";

// A model description of version (1, 2 or 3) on its test FMU (Counter1, TestFmu, TestFmu3) with
// an input, an output and the row's variable.
std::string modelDescription(int version, const std::string &var)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription ";
    if (version == 1)
        return head + "fmiVersion=\"1.0\" modelName=\"Counter1\" modelIdentifier=\"Counter1\" guid=\"" +
               Counter1Guid + "\" numberOfContinuousStates=\"0\" numberOfEventIndicators=\"0\">\n<ModelVariables>\n" +
               sv("u", 1, "input", "", "<Real start=\"0\"/>") + sv("sum", 2, "output", "", "<Real/>") + var +
               "</ModelVariables>\n<Implementation><CoSimulation_StandAlone/></Implementation>\n"
               "</fmiModelDescription>\n";
    if (version == 2)
        return md2(sv("x", 1, "input", "", "<Real start=\"0\"/>") + sv("y", 2, "output", "", "<Real/>") + var);
    return head + "fmiVersion=\"3.0\" modelName=\"T\" instantiationToken=\"" + Token3 +
           "\">\n<CoSimulation modelIdentifier=\"TestFmu3\"/>\n<ModelVariables>\n"
           "<Float64 name=\"x\" valueReference=\"108\" causality=\"input\" start=\"0\"/>\n"
           "<Float64 name=\"y\" valueReference=\"208\" causality=\"output\"/>\n" +
           var + "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}

// One FMI 3.0 variable.
std::string v3(const std::string &elem, const std::string &name, int vr, const std::string &causality,
               const std::string &more = "")
{
    return "<" + elem + " name=\"" + name + "\" valueReference=\"" + std::to_string(vr) + "\" causality=\"" +
           causality + "\"" + more + "/>\n";
}

struct tKeyRow {
    const char *what;
    int version;
    std::string var;     // the variable in the model description
    const char *name;    // its name
    const char *mapped;  // the key a mapping names for it; nullptr: Test.<name>
    const char *value;   // of the key
    const char *says;    // "<causality and variability>): ... sets nothing: <why>"; nullptr: taken
};

// The test FMUs know the value references: Counter1 4 (a Real), TestFmu 5 (a Real), TestFmu3 4xx
// (read back as outputs); a variable no instance exchanges needs none of them.
const tKeyRow Rows[] = {
    {"FMI 1.0 internal variable", 1, sv("der(x)", 4, "internal", "", "<Real/>"), "der(x)", nullptr, "1",
     "(causality internal, variability continuous): Test.der(x) = '1' sets nothing: a local is the FMU's own"},
    {"FMI 1.0 internal variable by mapping", 1, sv("der(x)", 4, "internal", "", "<Real/>"), "der(x)",
     "Vehicle.DerX", "1",
     "(causality internal, variability continuous): Vehicle.DerX = '1' sets nothing: a local is the FMU's own"},
    {"FMI 1.0 variable without causality", 1, sv("n", 4, "none", "", "<Real/>"), "n", nullptr, "2",
     "(causality none, variability continuous): Test.n = '2' sets nothing: only parameters and inputs are set "
     "from keys"},
    {"FMI 1.0 constant of another value", 1, sv("c", 4, "internal", "constant", "<Real start=\"0.25\"/>"), "c",
     nullptr, "0.5",
     "(causality internal, variability constant): Test.c = '0.5' sets nothing: a constant keeps its value "
     "'0.25'"},
    {"FMI 1.0 constant of its value", 1, sv("c", 4, "internal", "constant", "<Real start=\"0.25\"/>"), "c",
     nullptr, "0.25", nullptr},

    {"FMI 2.0 independent variable", 2, sv("time", 0, "independent", "", "<Real/>"), "time", nullptr, "5",
     "(causality independent, variability continuous): Test.time = '5' sets nothing: the independent "
     "variable is the FMU's time, which the run sets"},
    {"FMI 2.0 derivative", 2, sv("der(x)", 5, "local", "", "<Real/>"), "der(x)", nullptr, "1",
     "(causality local, variability continuous): Test.der(x) = '1' sets nothing: a local is the FMU's own"},
    {"FMI 2.0 derivative by mapping", 2, sv("der(x)", 5, "local", "", "<Real/>"), "der(x)", "Vehicle.DerX", "1",
     "(causality local, variability continuous): Vehicle.DerX = '1' sets nothing: a local is the FMU's own"},
    {"FMI 2.0 calculated parameter", 2, sv("k", 5, "calculatedParameter", "fixed", "<Real/>"), "k", nullptr, "3",
     "(causality calculatedParameter, variability fixed): Test.k = '3' sets nothing: the FMU calculates a "
     "calculated parameter"},
    {"FMI 2.0 constant of another value", 2, sv("c", 5, "local", "constant", "<Real start=\"0.5\"/>"), "c",
     nullptr, "1",
     "(causality local, variability constant): Test.c = '1' sets nothing: a constant keeps its value '0.5'"},
    {"FMI 2.0 constant of its value", 2, sv("c", 5, "local", "constant", "<Real start=\"0.5\"/>"), "c", nullptr,
     "0.50", nullptr},

    {"FMI 3.0 independent variable", 3, v3("Float64", "time", 0, "independent"), "time", nullptr, "5",
     "(causality independent, variability continuous): Test.time = '5' sets nothing: the independent "
     "variable is the FMU's time, which the run sets"},
    {"FMI 3.0 independent variable by mapping", 3, v3("Float64", "time", 0, "independent"), "time",
     "Vehicle.T0", "5",
     "(causality independent, variability continuous): Vehicle.T0 = '5' sets nothing: the independent "
     "variable is the FMU's time, which the run sets"},
    {"FMI 3.0 derivative", 3, v3("Float64", "der(x)", 408, "local"), "der(x)", nullptr, "1",
     "(causality local, variability continuous): Test.der(x) = '1' sets nothing: a local is the FMU's own"},
    {"FMI 3.0 calculated parameter", 3, v3("Float64", "k", 408, "calculatedParameter", " variability=\"fixed\""),
     "k", nullptr, "3",
     "(causality calculatedParameter, variability fixed): Test.k = '3' sets nothing: the FMU calculates a "
     "calculated parameter"},
    {"FMI 3.0 structural parameter", 3,
     v3("UInt64", "n", 316, "structuralParameter", " variability=\"fixed\" start=\"3\""), "n", nullptr, "4",
     "(causality structuralParameter, variability fixed): Test.n = '4' sets nothing: the program sets no "
     "structural parameter"},
    // An Int64 constant compared by every digit: 2^53 + 1 and 2^53 are one double.
    {"FMI 3.0 constant of another value", 3,
     v3("Int64", "c", 415, "local", " variability=\"constant\" start=\"9007199254740993\""), "c", nullptr,
     "9007199254740992",
     "(causality local, variability constant): Test.c = '9007199254740992' sets nothing: a constant keeps its "
     "value '9007199254740993'"},
    {"FMI 3.0 constant of its value", 3,
     v3("Int64", "c", 415, "local", " variability=\"constant\" start=\"9007199254740993\""), "c", nullptr,
     "9007199254740993", nullptr},
};

// A failing row names itself, not its bytes.
void PrintTo(const tKeyRow &r, std::ostream *os)
{
    *os << r.what;
}

class FMUKeysThatSetNothing : public FMUSlaveFixture, public ::testing::WithParamInterface<tKeyRow> {
  protected:
    // The row's FMU imported as kind (its binary below the platform folder of its version) and an
    // instance of it made on the model's parameters; NULL when refused.
    tFMUSlave *instance(const tKeyRow &r, const std::string &kind)
    {
        const std::string guid = r.version == 1 ? Counter1Guid : r.version == 2 ? TestFmuGuid : Token3;
        const char *lib = r.version == 1 ? COUNTER1_PATH : r.version == 2 ? TESTFMU_PATH : TESTFMU3_PATH;
        const std::string id = r.version == 1 ? "Counter1" : r.version == 2 ? "TestFmu" : "TestFmu3";
        const std::string input = r.version == 1 ? "u" : "x";
        std::string more = "FMUIn." + input + ".Link = Value\nFMUIn." + input + ".Rel = 1\n";
        if (r.mapped != nullptr) more += std::string("FMU.ParameterMappings:\n\t") + r.name + " " + r.mapped + "\n";
        import(kind, modelDescription(r.version, r.var), pluginfo(kind, "Generic", more, guid), lib, id, {},
               r.version == 3 ? "x86_64-linux" : "linux64");
        return newSlave(FMU_Fetch(ModelClass_Generic, kind.c_str()));
    }
};

TEST_P(FMUKeysThatSetNothing, AreRefusedNamingVariableKeyValueAndFile)
{
    const tKeyRow &r = GetParam();
    const fs::path model = Dir / "Data" / "Model";
    const std::string key = r.mapped != nullptr ? r.mapped : std::string("Test.") + r.name;
    write(model, "#INFOFILE1.1 - Do not remove this line!\n" + key + " = " + r.value + "\n");
    ASSERT_EQ(InfoRead(nullptr, Inf, model.c_str()), 0);
    const std::string kind = "K" + std::to_string(r.version);
    tFMUSlave *s = instance(r, kind);
    if (r.says == nullptr) {
        EXPECT_NE(s, nullptr);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
        return;
    }
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU '" + kind + "', variable '" + r.name + "' " + r.says +
                                                 " (file '" + model.string() + "')"}));
    EXPECT_EQ(FMU_Lookup(ModelClass_Generic, kind.c_str())->libRefCount, 0) << "nothing of the instance left";
}

INSTANTIATE_TEST_SUITE_P(Rows, FMUKeysThatSetNothing, ::testing::ValuesIn(Rows), vtxtest::NameBy<&tKeyRow::what>{});

} // namespace
