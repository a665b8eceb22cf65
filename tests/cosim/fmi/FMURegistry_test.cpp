// The proxy registry of the model classes (interface variables merged by direction, refused
// declarations, re-registration), the plug-in interface file of the registered proxies, and the
// layer's settings read at a test-run start (excluded log categories, the FMU log file).
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "core/rt/InfoUtils.h"

#include <algorithm>

namespace {

using FMURegistryTest = FMUFixture;

// The expected reports below spell this class as "Steering", both in front of "::" and in the
// re-registration warning.
const int Steer = ModelClass_Steering;

// Registers the class with a zeroed descriptor and no variables or keys. The descriptor is a local
// that ends with the call, so the tests reach the class through FMU_GetProxy afterwards.
void registerEmpty(int c)
{
    tModelClassDesc d{};
    FMU_RegisterProxy(c, &d);
}

TEST_F(FMURegistryTest, OneNameDeclaredAsInputAndOutputIsOneEntryWithBothDirections)
{
    registerEmpty(Steer);
    EXPECT_EQ(FMU_AddInput(Steer, "WhlAng", "rad", DDict_Double, nullptr, 8), 0);
    EXPECT_EQ(FMU_AddOutput(Steer, "WhlAng", "rad", DDict_Double, nullptr, 8), 0);
    // An identical declaration is accepted again and adds nothing: the count below stays 1 after
    // three calls.
    EXPECT_EQ(FMU_AddInput(Steer, "WhlAng", "rad", DDict_Double, nullptr, 8), 0) << "repeated";
    const tFMUIFVarTable *t = &FMU_GetProxy(Steer)->vars;
    ASSERT_EQ(t->nIFVars, 1);
    // The entry began as an input and is found by the output bit alone, so a lookup needs only one
    // direction in common with its mask.
    tFMUIFVar *v = FMU_LookupIFVar(t, "WhlAng", FMU_IFVar_Out);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dir, FMU_IFVar_In | FMU_IFVar_Out);
    EXPECT_STREQ(v->unit, "rad");
    double cell = 2.5;
    // The handlers work on the address they are given, not on the declared offset: 2.5 is read
    // from cell, then -1 is written to it.
    EXPECT_EQ(v->get(&cell), 2.5) << "the type's handlers";
    v->set(-1, &cell);
    EXPECT_EQ(cell, -1);

    // Another offset, or a parameter of the same name, is no redefinition the table takes.
    EXPECT_EQ(FMU_AddInput(Steer, "WhlTrq", "Nm", DDict_Double, nullptr, 16), 0);
    // The name exists at offset 16, so 24 is refused. The refusal must also leave the entry's
    // direction alone, which the lookup with mask 7 checks below: still an input only.
    EXPECT_EQ(FMU_AddOutput(Steer, "WhlTrq", "Nm", DDict_Double, nullptr, 24), -1);
    EXPECT_EQ(FMU_AddParam(Steer, "WhlTrq", "Nm", DDict_Double, nullptr, 16), -1);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU_AddOutput(Steering::WhlTrq): Invalid redefinition",
                                                 "1: FMU_AddParam(Steering::WhlTrq): Invalid redefinition"}));
    EXPECT_EQ(FMU_LookupIFVar(t, "WhlTrq", 7)->dir, FMU_IFVar_In);
    EXPECT_EQ(FMU_LookupIFVar(t, "WhlTrq", FMU_IFVar_Param), nullptr) << "an input only";
    EXPECT_EQ(FMU_LookupIFVar(t, "whltrq", 7), nullptr) << "names are case-sensitive";

    // The table grows past its first room and keeps every entry.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(FMU_AddOutput(Steer, ("V" + std::to_string(i)).c_str(), "", DDict_Int, nullptr, 100 + 4 * i), 0);
    // Looked up only after all twenty were added, so an entry lost or overwritten while the table
    // grew would show. The offsets tell them apart: V0 has 100, V3 has 112, V19 has 176.
    for (int i = 0; i < 20; ++i) {
        const tFMUIFVar *w = FMU_LookupIFVar(t, ("V" + std::to_string(i)).c_str(), 7);
        ASSERT_NE(w, nullptr) << i;
        EXPECT_EQ(w->offset, 100 + 4 * i);
    }
}

TEST_F(FMURegistryTest, DeclarationsOfAnUnregisteredClassBadPlacesAndBadTypesAreRefused)
{
    // Both kinds of declaration, variable and configuration key, need the class registered first;
    // until then they return -1 and leave a report.
    EXPECT_EQ(FMU_AddInput(Steer, "SteerBy", "", DDict_Int, nullptr, 8), -1);
    EXPECT_EQ(FMU_AddConfigStr(Steer, "Steering.SInputKind", nullptr), -1);
    registerEmpty(Steer);
    int cell = 0;
    // An address together with a non-zero offset is refused for an input. The next call passes the
    // same address with offset 0, which counts as no offset, and is taken.
    EXPECT_EQ(FMU_AddInput(Steer, "A", "", DDict_Int, &cell, 8), -1);
    EXPECT_EQ(FMU_AddInput(Steer, "A", "", DDict_Int, &cell, 0), 0);
    EXPECT_EQ(FMU_AddParam(Steer, "P", "", DDict_Int, &cell, 8), 0) << "a parameter may carry both";
    // The types 12 and -1 lie just outside the two ends of the valid range 0 to 11.
    EXPECT_EQ(FMU_AddOutput(Steer, "B", "", 12, nullptr, 4), -1);
    EXPECT_EQ(FMU_AddOutput(Steer, "C", "", -1, nullptr, 4), -1);
    // Only A and P are in the table: the refused declarations left no entry behind.
    EXPECT_EQ(FMU_GetProxy(Steer)->vars.nIFVars, 2);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: FMU_AddInput(Steering::SteerBy): Modelclass proxy not registered",
                           "1: FMU_AddConfigStr(Steering::Steering.SInputKind): Modelclass proxy not registered",
                           "1: FMU_AddInput(Steering::A): Either addr or offset must be null",
                           "1: FMU_AddOutput(Steering::B): Invalid type 12 (expected 0 .. 11)",
                           "1: FMU_AddOutput(Steering::C): Invalid type -1 (expected 0 .. 11)"}));
}

TEST_F(FMURegistryTest, RegisteringAClassAgainWarnsAndStartsAnEmptyVocabulary)
{
    registerEmpty(Steer);
    FMU_AddInput(Steer, "A", "", DDict_Double, nullptr, 0);
    FMU_AddConfigStr(Steer, "K", "help", nullptr);
    // K is already a string key, so declaring it as a text key is refused although the name is the
    // same.
    EXPECT_EQ(FMU_AddConfigTxt(Steer, "K", nullptr), -1);
    tModelClassDesc d{};
    // A value other than the first descriptor's 0 shows below that the second registration
    // replaced the descriptor as well as the vocabulary.
    d.VersionId = 7;
    FMU_RegisterProxy(Steer, &d);
    const tFMUProxy *p = FMU_GetProxy(Steer);
    EXPECT_EQ(p->vars.nIFVars, 0);
    EXPECT_EQ(p->nConfigs, 0);
    EXPECT_EQ(p->desc.VersionId, 7);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: FMU_AddConfigTxt(Steering::K): Invalid redefinition",
                                                 "1: FMU_Register_Proxy(): redefine already-registered "
                                                 "Steering-proxy"}));
}

TEST_F(FMURegistryTest, ClassWithoutProxyLooksForNoFile)
{
    import("Drive", md2(testFmuVars()), pluginfo("Drive", "Steering"));
    // With debug output on and the log hook collecting into Reports, anything the lookup logs
    // makes the check for empty Reports fail.
    _FMUDebug = 1;
    std::vector<std::string> lines;
    LogOutputHook = [](int, const char *text, int) {
        Reports.push_back(text);
        return 1;
    };
    EXPECT_EQ(FMU_LookupProxy(Steer, "Drive"), nullptr);
    // The streamed message is evaluated only when the check fails, so Reports[0] is not read while
    // the vector is empty.
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    registerEmpty(Steer);
    EXPECT_EQ(FMU_LookupProxy(Steer, "Drive"), &FMU_GetProxy(Steer)->desc) << "found with a proxy";
    // The flag is global and is put back by hand. The checks above are EXPECTs, which carry on
    // after a failure, so this line is still reached.
    _FMUDebug = 0;
}

TEST_F(FMURegistryTest, InterfaceFileListsEachProxysVariablesSortedAndItsConfigurationKeys)
{
    registerEmpty(Steer);
    FMU_AddInput(Steer, "WhlAng", "rad", DDict_Double, nullptr, 8);
    FMU_AddOutput(Steer, "WhlAng", "rad", DDict_Double, nullptr, 8);
    // Parameters are listed with the inputs under FromVK. This one is declared after WhlAng but
    // comes before it in the file, which shows the sorting.
    FMU_AddParam(Steer, "CfgIF.Ang", "rad", DDict_Double, nullptr, 0);
    FMU_AddConfigStr(Steer, "Steering.SInputKind", "line 1", "line 2", nullptr);
    FMU_AddConfigTxt(Steer, "Steering.Map", nullptr);
    registerEmpty(ModelClass_Aero);
    FMU_AddInput(ModelClass_Aero, "tau_1", "rad", DDict_Double, nullptr, 24);

    const std::string path = (Dir / "PlugInterfaces").string();
    ASSERT_EQ(FMU_WritePlugIFs(path.c_str(), "now"), 0);
    tInfo *inf = InfoNew();
    ASSERT_EQ(iRead2(nullptr, inf, path.c_str(), ""), 0);
    // Copies the lines of a text key into strings and frees the array that held them. A key that
    // is not there gives an empty vector.
    auto txt = [inf](const char *key) {
        std::vector<std::string> v;
        const char **lines = iGetTxtOpt(inf, key);
        for (const char **l = lines; l != nullptr && *l != nullptr; ++l) v.emplace_back(*l);
        free(lines);
        return v;
    };
    EXPECT_EQ(txt("Modelclass.Steering.FromVK"),
              (std::vector<std::string>{"CfgIF.Ang \"rad\"", "WhlAng \"rad\""}));
    EXPECT_EQ(txt("Modelclass.Steering.ToVK"), (std::vector<std::string>{"WhlAng \"rad\""}));
    EXPECT_EQ(txt("Modelclass.Aero.FromVK"), (std::vector<std::string>{"tau_1 \"rad\""}));
    EXPECT_EQ(InfoKeyKind(inf, "Modelclass.Aero.ToVK"), 0) << "no outputs, no key";
    // Configuration keys are numbered from 0 in the order of their declaration: the string key is
    // Param.0, the text key Param.1.
    EXPECT_STREQ(iGetStrOpt(inf, "Modelclass.Steering.Param.0.Name", ""), "Steering.SInputKind");
    EXPECT_STREQ(iGetStrOpt(inf, "Modelclass.Steering.Param.0.Kind", ""), "string");
    EXPECT_EQ(txt("Modelclass.Steering.Param.0.Doc"), (std::vector<std::string>{"line 1", "line 2"}));
    EXPECT_STREQ(iGetStrOpt(inf, "Modelclass.Steering.Param.1.Kind", ""), "text");
    EXPECT_EQ(InfoKeyKind(inf, "Modelclass.Steering.Param.1.Doc"), 2) << "an empty text";
    EXPECT_EQ(InfoKeyKind(inf, "Modelclass.Brake.FromVK"), 0) << "a class without a proxy";
    InfoDelete(inf);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// A class's variables and keys may be declared at their first use: registering, asking whether
// the class is registered and registering again make none; the first use makes them once, a later
// declaration comes after them and is checked against them, and the interface file lists them.
int Made = 0;
// Declares through the same functions whose first use calls it, so the registry must not start it
// again from inside. Made counts the calls to show that.
void makeAB(int c)
{
    ++Made;
    FMU_AddInput(c, "A", "m", DDict_Double, nullptr, 0);
    FMU_AddConfigStr(c, "K", "help", nullptr);
}

TEST_F(FMURegistryTest, DeferredVariablesAreMadeOnceAtTheirFirstUse)
{
    Made = 0;
    // Refused and reported, as the class has no proxy yet; the maker has to be handed over again
    // after the registration.
    FMU_DeferFields(Steer, makeAB);
    registerEmpty(Steer);
    FMU_DeferFields(Steer, makeAB);
    EXPECT_EQ(FMU_ProxyRegistered(Steer), 1);
    EXPECT_EQ(FMU_ProxyRegistered(ModelClass_Aero), 0);
    EXPECT_EQ(Made, 0);

    // This declaration is the first use: makeAB runs before B is entered, so A gets index 0 and B
    // index 1.
    EXPECT_EQ(FMU_AddOutput(Steer, "B", "", DDict_Double, nullptr, 8), 0);
    EXPECT_EQ(Made, 1);
    // makeAB declared A at offset 0, so offset 16 is a redefinition. The text key K below clashes
    // with the maker's string key in the same way.
    EXPECT_EQ(FMU_AddInput(Steer, "A", "m", DDict_Double, nullptr, 16), -1) << "A made before it";
    EXPECT_EQ(FMU_AddConfigTxt(Steer, "K", nullptr), -1);
    const tFMUProxy *p = FMU_GetProxy(Steer);
    EXPECT_EQ(Made, 1);
    ASSERT_EQ(p->vars.nIFVars, 2);
    EXPECT_STREQ(p->vars.ifVars[0].name, "A");
    EXPECT_STREQ(p->vars.ifVars[1].name, "B");
    EXPECT_EQ(p->nConfigs, 1);

    // Registered again before its first use: the old maker is dropped with the old vocabulary.
    registerEmpty(ModelClass_Brake);
    FMU_DeferFields(ModelClass_Brake, makeAB);
    registerEmpty(ModelClass_Brake);
    // Fetching the proxy would have run a maker still waiting; no variables and an unchanged Made
    // show that none was.
    EXPECT_EQ(FMU_GetProxy(ModelClass_Brake)->vars.nIFVars, 0);
    EXPECT_EQ(Made, 1);

    registerEmpty(ModelClass_Aero);
    FMU_DeferFields(ModelClass_Aero, makeAB);
    const std::string path = (Dir / "PlugInterfaces").string();
    // Writing the file is the first use for Aero and raises Made from 1 to 2. Steering's maker has
    // already run and is not called again.
    ASSERT_EQ(FMU_WritePlugIFs(path.c_str(), "now"), 0);
    EXPECT_EQ(Made, 2);
    tInfo *inf = InfoNew();
    ASSERT_EQ(iRead2(nullptr, inf, path.c_str(), ""), 0);
    const char **lines = iGetTxtOpt(inf, "Modelclass.Aero.FromVK");
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines[0], "A \"m\"");
    free(lines);
    EXPECT_STREQ(iGetStrOpt(inf, "Modelclass.Aero.Param.0.Name", ""), "K");
    InfoDelete(inf);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: FMU_DeferFields(Steering): Modelclass proxy not registered",
                           "1: FMU_AddInput(Steering::A): Invalid redefinition",
                           "1: FMU_AddConfigTxt(Steering::K): Invalid redefinition",
                           "1: FMU_Register_Proxy(): redefine already-registered Brake-proxy"}));
}

TEST_F(FMURegistryTest, TestRunSettingsSortTheCategoriesAndCollectTheRunsInOneLogFile)
{
    tInfo *sp = InfoNew();
    SimCore.SimParam = sp;
    // Unsorted, with a duplicate, an empty line and a comment: of the five lines only A and B
    // remain, in sorted order.
    const char *categs[] = {"B", "A", "", "# comment", "A", nullptr};
    InfoSetTxt(sp, "FMU.Logging.ExcludeCategs", categs);
    InfoSetStr(sp, "FMU.Logging.ToFile", "1");
    InfoSetStr(sp, "FMU.UseDVA", "0");
    FMU_TestRun_Start();
    EXPECT_EQ(FMU_UseDVA, 0);
    ASSERT_EQ(FMU_LoggingCategs->nLines, 2);
    EXPECT_STREQ(FMU_LoggingCategs->Lines[0], "A");
    EXPECT_STREQ(FMU_LoggingCategs->Lines[1], "B");
    ASSERT_NE(FMU_LogFp, nullptr);
    InfoSetStr(sp, "FMU.Logging.Start", "2.5");
    // The second start continues the same file, so its heading follows the first one, and the
    // start time set just before adds its line.
    FMU_TestRun_Start();
    InfoSetStr(sp, "FMU.Logging.ToFile", "0");
    // This start must close the file before it is read below, as text still in the stream's buffer
    // would be missing. It adds no heading of its own.
    FMU_TestRun_Start();
    EXPECT_EQ(FMU_LogFp, nullptr) << "closed at the next start";

    std::ifstream in(Dir / "FMU.log");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "\n==================== NEW TEST RUN ====================\n\n"
                       "\n==================== NEW TEST RUN ====================\n\n"
                       "Global: FMU Logging will start at Time = 2.5\n\n");
    // Three starts but two reports: one for each start that had logging to the file switched on.
    EXPECT_EQ(countReports("FMU: Sending all FMU log output to file '" + (Dir / "FMU.log").string()), 2);
    InfoDelete(sp);
}

} // namespace
