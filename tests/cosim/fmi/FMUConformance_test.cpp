// Every FMU archive the build packs (examples and the test FMUs it imports), checked as a strict
// FMI importer would check it, by rules and entry-point lists written here from the FMI 1.0, 2.0
// and 3.0 standards, not from the program's importer: the project's FMI declarations, on which
// the program and the FMUs are both built, hold the standards' types, status codes, callback
// records and signatures (checked as the compiler reads them); the binary exports every entry
// point of its version's co-simulation interface, answers its version and types platform, and
// instantiates with the description's GUID (token) only; every unit used is defined; causality, variability and initial form a combination the
// standard allows; no Integer, Boolean, String or Enumeration is continuous; value references
// are unique; the model structure lists every output and exactly the initial unknowns; an FMI
// 3.0 description has its one independent variable.
#include "cosim/fmi/FMI1.h"
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI3.h"

#include <gtest/gtest.h>
#include <mxml.h>
#include <unzip.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- the entry points each standard requires of a co-simulation FMU ----

const char *const FMI1Functions[] = {"fmiGetTypesPlatform",
                                     "fmiGetVersion",
                                     "fmiSetDebugLogging",
                                     "fmiGetReal",
                                     "fmiGetInteger",
                                     "fmiGetBoolean",
                                     "fmiGetString",
                                     "fmiSetReal",
                                     "fmiSetInteger",
                                     "fmiSetBoolean",
                                     "fmiSetString",
                                     "fmiInstantiateSlave",
                                     "fmiInitializeSlave",
                                     "fmiTerminateSlave",
                                     "fmiResetSlave",
                                     "fmiFreeSlaveInstance",
                                     "fmiSetRealInputDerivatives",
                                     "fmiGetRealOutputDerivatives",
                                     "fmiCancelStep",
                                     "fmiDoStep",
                                     "fmiGetStatus",
                                     "fmiGetRealStatus",
                                     "fmiGetIntegerStatus",
                                     "fmiGetBooleanStatus",
                                     "fmiGetStringStatus"};

// Looked up by dlsym exactly as written, without a prefix, unlike the FMI 1.0 names. Optional
// abilities such as the FMU state and the directional derivative are listed too: a binary must
// export the function even where it does not support the feature. The order has no meaning.
const char *const FMI2Functions[] = {"fmi2GetTypesPlatform",
                                     "fmi2GetVersion",
                                     "fmi2SetDebugLogging",
                                     "fmi2Instantiate",
                                     "fmi2FreeInstance",
                                     "fmi2SetupExperiment",
                                     "fmi2EnterInitializationMode",
                                     "fmi2ExitInitializationMode",
                                     "fmi2Terminate",
                                     "fmi2Reset",
                                     "fmi2GetReal",
                                     "fmi2GetInteger",
                                     "fmi2GetBoolean",
                                     "fmi2GetString",
                                     "fmi2SetReal",
                                     "fmi2SetInteger",
                                     "fmi2SetBoolean",
                                     "fmi2SetString",
                                     "fmi2GetFMUstate",
                                     "fmi2SetFMUstate",
                                     "fmi2FreeFMUstate",
                                     "fmi2SerializedFMUstateSize",
                                     "fmi2SerializeFMUstate",
                                     "fmi2DeSerializeFMUstate",
                                     "fmi2GetDirectionalDerivative",
                                     "fmi2SetRealInputDerivatives",
                                     "fmi2GetRealOutputDerivatives",
                                     "fmi2DoStep",
                                     "fmi2CancelStep",
                                     "fmi2GetStatus",
                                     "fmi2GetRealStatus",
                                     "fmi2GetIntegerStatus",
                                     "fmi2GetBooleanStatus",
                                     "fmi2GetStringStatus"};

// FMI 3.0: the functions of every interface type that fmi3Functions.h declares, as importers that
// resolve them all at load time expect them.
const char *const FMI3Functions[] = {"fmi3GetVersion",
                                     "fmi3SetDebugLogging",
                                     "fmi3InstantiateModelExchange",
                                     "fmi3InstantiateCoSimulation",
                                     "fmi3InstantiateScheduledExecution",
                                     "fmi3FreeInstance",
                                     "fmi3EnterInitializationMode",
                                     "fmi3ExitInitializationMode",
                                     "fmi3EnterEventMode",
                                     "fmi3Terminate",
                                     "fmi3Reset",
                                     "fmi3GetFloat32",
                                     "fmi3GetFloat64",
                                     "fmi3GetInt8",
                                     "fmi3GetUInt8",
                                     "fmi3GetInt16",
                                     "fmi3GetUInt16",
                                     "fmi3GetInt32",
                                     "fmi3GetUInt32",
                                     "fmi3GetInt64",
                                     "fmi3GetUInt64",
                                     "fmi3GetBoolean",
                                     "fmi3GetString",
                                     "fmi3GetBinary",
                                     "fmi3GetClock",
                                     "fmi3SetFloat32",
                                     "fmi3SetFloat64",
                                     "fmi3SetInt8",
                                     "fmi3SetUInt8",
                                     "fmi3SetInt16",
                                     "fmi3SetUInt16",
                                     "fmi3SetInt32",
                                     "fmi3SetUInt32",
                                     "fmi3SetInt64",
                                     "fmi3SetUInt64",
                                     "fmi3SetBoolean",
                                     "fmi3SetString",
                                     "fmi3SetBinary",
                                     "fmi3SetClock",
                                     "fmi3GetNumberOfVariableDependencies",
                                     "fmi3GetVariableDependencies",
                                     "fmi3GetFMUState",
                                     "fmi3SetFMUState",
                                     "fmi3FreeFMUState",
                                     "fmi3SerializedFMUStateSize",
                                     "fmi3SerializeFMUState",
                                     "fmi3DeserializeFMUState",
                                     "fmi3GetDirectionalDerivative",
                                     "fmi3GetAdjointDerivative",
                                     "fmi3EnterConfigurationMode",
                                     "fmi3ExitConfigurationMode",
                                     "fmi3GetIntervalDecimal",
                                     "fmi3GetIntervalFraction",
                                     "fmi3GetShiftDecimal",
                                     "fmi3GetShiftFraction",
                                     "fmi3SetIntervalDecimal",
                                     "fmi3SetIntervalFraction",
                                     "fmi3SetShiftDecimal",
                                     "fmi3SetShiftFraction",
                                     "fmi3EvaluateDiscreteStates",
                                     "fmi3UpdateDiscreteStates",
                                     "fmi3EnterContinuousTimeMode",
                                     "fmi3CompletedIntegratorStep",
                                     "fmi3SetTime",
                                     "fmi3SetContinuousStates",
                                     "fmi3GetContinuousStateDerivatives",
                                     "fmi3GetEventIndicators",
                                     "fmi3GetContinuousStates",
                                     "fmi3GetNominalsOfContinuousStates",
                                     "fmi3GetNumberOfEventIndicators",
                                     "fmi3GetNumberOfContinuousStates",
                                     "fmi3EnterStepMode",
                                     "fmi3GetOutputDerivatives",
                                     "fmi3DoStep",
                                     "fmi3ActivateModelPartition"};

// ---- the archive ----

bool readEntry(unzFile z, const char *name, std::string *out)
{
    // The last argument 1 makes the search case-sensitive, so 'ModelDescription.xml' would not be
    // found. On this early return out keeps its former content.
    if (unzLocateFile(z, name, 1) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) return false;
    // The entry is read in pieces of up to 64 KiB, so its size need not be known beforehand.
    char buf[65536];
    int n;
    // Cleared so that the text of an entry read earlier into the same string does not stay in
    // front.
    out->clear();
    while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0) out->append(buf, n);
    unzCloseCurrentFile(z);
    // The loop ends on 0 at the end of the entry and on a negative number for an error. Only the
    // former is a success; after an error out may hold part of the data.
    return n == 0;
}

// Supplies the parameters of the conformance test as well as the names checked by
// TheBuildPacksEveryProjectFmu, so both see the same folder.
std::vector<fs::path> builtFmus()
{
    std::vector<fs::path> list;
    // The iterator throws if the folder does not exist. Entries with another extension are passed
    // over.
    for (const auto &e : fs::directory_iterator(VTX_BUILT_FMUS))
        if (e.path().extension() == ".fmu") list.push_back(e.path());
    // A directory is listed in no fixed order; sorting keeps the order of the test instances the
    // same from run to run.
    std::sort(list.begin(), list.end());
    return list;
}

// ---- the model description ----

const char *attr(mxml_node_t *n, const char *name)
{
    // Null when the element has no such attribute. Callers wrap it in str where absent and empty
    // mean the same, and compare with nullptr where the presence itself counts, as for start.
    return mxmlElementGetAttr(n, name);
}
bool isElement(mxml_node_t *n, const char *name = nullptr)
{
    // The type is asked first because only an element node has a name to read. Mini-XML also keeps
    // comments and declarations as elements whose name starts with '!', and these must not be
    // taken for variables or types.
    return mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n)[0] != '!' &&
           (name == nullptr || std::strcmp(mxmlGetElement(n), name) == 0);
}
// Lists direct children only, in document order; an element of the same name deeper down is not
// found. Text between the elements, such as line breaks, is dropped by isElement.
std::vector<mxml_node_t *> children(mxml_node_t *parent, const char *name = nullptr)
{
    std::vector<mxml_node_t *> list;
    // Lets calls be nested without a check in between: children(child(md, "UnitDefinitions"), ...)
    // is an empty list when the section is missing.
    if (parent == nullptr) return list;
    for (mxml_node_t *c = mxmlGetFirstChild(parent); c != nullptr; c = mxmlGetNextSibling(c))
        if (isElement(c, name)) list.push_back(c);
    return list;
}
// The first child of that name, or null when there is none or the parent is null.
mxml_node_t *child(mxml_node_t *parent, const char *name)
{
    const auto list = children(parent, name);
    return list.empty() ? nullptr : list.front();
}
// Makes an absent attribute an empty string, since a std::string may not be built from a null
// pointer.
std::string str(const char *s)
{
    return s != nullptr ? s : "";
}

// One model variable, in the terms the standard's rules use.
struct tVar {
    int index; // 1-based position in ModelVariables
    // Empty where the description does not give the attribute. applyDefaults later fills causality
    // and variability; initial stays empty, so that the rules can tell a default from a written
    // value.
    std::string name, type, causality, variability, initial, unit, declaredType;
    // Tells whether a start is given at all, not which: the rules ask only for its presence.
    bool hasStart;
    // The key of ModelStructure in FMI 3.0, where index serves 2.0. Its uniqueness is checked per
    // type or per FMU, depending on the version.
    unsigned long vr;
    bool hasDims;
};

// Brings the two layouts to one form. FMI 1.0 and 2.0 have a ScalarVariable with the type as a
// child element; in FMI 3.0 the variable's own element is named after its type. The rules below
// then need to ask for the version only where the standards differ.
std::vector<tVar> readVars(mxml_node_t *md, const std::string &version)
{
    std::vector<tVar> vars;
    // Counted for every variable element, also for one that is left out further down, because FMI
    // 2.0's ModelStructure refers to variables by their place in the list.
    int index = 0;
    for (mxml_node_t *v : children(child(md, "ModelVariables"))) {
        // The braces set the numbers and flags to zero and false.
        tVar var{};
        var.index = ++index;
        var.name = str(attr(v, "name"));
        var.causality = str(attr(v, "causality"));
        var.variability = str(attr(v, "variability"));
        var.initial = str(attr(v, "initial"));
        var.vr = std::strtoul(str(attr(v, "valueReference")).c_str(), nullptr, 10);
        // Right for FMI 3.0, where an element such as Float64 is variable and type in one; the
        // block below replaces it for the older versions.
        mxml_node_t *typed = v;
        if (version != "3.0") { // a ScalarVariable holds one element of its type
            const auto t = children(v);
            typed = nullptr;
            // For a ScalarVariable 'y' holding a Real element this ends at Real. Annotations and
            // DirectDependency can stand beside the type and are no type themselves.
            for (mxml_node_t *c : t)
                if (!isElement(c, "Annotations") && !isElement(c, "DirectDependency")) typed = c;
            // Without a type element there is nothing to check the variable against, so it is not
            // listed, though its index is used up.
            if (typed == nullptr) continue;
        }
        // From here on typed is the element that carries type, unit and start in each version.
        var.type = mxmlGetElement(typed);
        var.unit = str(attr(typed, "unit"));
        var.declaredType = str(attr(typed, "declaredType"));
        // FMI 3.0 writes the start of a String or Binary variable as a child element Start, the
        // other types as an attribute; either counts.
        var.hasStart = attr(typed, "start") != nullptr || child(typed, "Start") != nullptr;
        var.hasDims = child(typed, "Dimension") != nullptr;
        vars.push_back(var);
    }
    return vars;
}

// Real is the name in FMI 1.0 and 2.0, the Float types are those of 3.0. Only these may vary
// continuously, which both the default below and the check in the main test rely on.
bool isFloat(const std::string &type)
{
    return type == "Real" || type == "Float64" || type == "Float32";
}

// The defaults of variability and causality the standards give when the attribute is absent.
void applyDefaults(tVar &v, const std::string &version)
{
    // Has to run before the rules, which know no empty causality. The default is 'internal' in FMI
    // 1.0 and 'local' in the later ones.
    if (v.causality.empty()) v.causality = version == "1.0" ? "internal" : "local";
    // An Int32 of FMI 3.0 without the attribute becomes discrete, a Float64 continuous. In FMI 2.0
    // the default is continuous whatever the type, so an Integer that leaves the attribute out is
    // reported by the main test as declared continuous.
    if (v.variability.empty())
        v.variability = version == "3.0" && !isFloat(v.type) ? "discrete" : "continuous";
}

// FMI 2.0 and 3.0: the default of initial by causality and variability (the standards' table);
// "" where initial is not allowed.
std::string defaultInitial(const tVar &v)
{
    // Needs causality and variability already filled in. The causalities that decide alone come
    // first; only output and local reach the question of the variability.
    const std::string &c = v.causality, &var = v.variability;
    if (c == "parameter" || c == "structuralParameter") return "exact";
    if (c == "calculatedParameter") return "calculated";
    // The empty result is matched by the empty entry that checkCombination allows for these two,
    // so a description that rightly leaves initial out passes.
    if (c == "input" || c == "independent") return "";
    // A constant output or local has its value written in the description, hence exact. A discrete
    // output falls through to calculated.
    if (var == "constant") return "exact";
    return "calculated"; // output, local
}

// FMI 2.0 and 3.0: the combinations of causality and variability allowed (the standards' table),
// and the initial values allowed for each.
std::string checkCombination(const tVar &v)
{
    // Returns the first broken rule in words, or an empty string if none is. The steps build on
    // one another: a known causality, then its variability, then initial, then the start value
    // that initial asks for.
    const std::string &c = v.causality, &var = v.variability;
    // Static, so the table is built once and not for each variable. The names of FMI 1.0, such as
    // 'internal', are not in it, so the caller leaves that version out.
    static const std::map<std::string, std::set<std::string>> allowed = {
        {"parameter", {"fixed", "tunable"}},
        {"structuralParameter", {"fixed", "tunable"}},
        {"calculatedParameter", {"fixed", "tunable"}},
        {"input", {"discrete", "continuous"}},
        {"output", {"constant", "discrete", "continuous"}},
        {"local", {"constant", "fixed", "tunable", "discrete", "continuous"}},
        {"independent", {"continuous"}}};
    const auto it = allowed.find(c);
    if (it == allowed.end()) return "unknown causality \"" + c + "\"";
    // Example: a parameter with variability 'continuous' stops here, as only fixed and tunable are
    // listed for it.
    if (it->second.count(var) == 0)
        return "causality \"" + c + "\" with variability \"" + var + "\"";
    // The default stands in for a missing attribute, so written and implied values pass through
    // the same test.
    const std::string init = v.initial.empty() ? defaultInitial(v) : v.initial;
    std::set<std::string> inits;
    // The order matters: constant is asked before the case of a local, and the last branch is left
    // with discrete and continuous outputs and locals. An input with initial="exact" fails,
    // because the only entry for it is the empty one.
    if (c == "parameter" || c == "structuralParameter")
        inits = {"exact"};
    else if (c == "calculatedParameter")
        inits = {"approx", "calculated"};
    else if (c == "input" || c == "independent")
        inits = {""};
    else if (var == "constant")
        inits = {"exact"};
    else if (c == "local" && (var == "fixed" || var == "tunable"))
        inits = {"approx", "calculated"};
    else
        inits = {"exact", "approx", "calculated"};
    // For a calculatedParameter with initial 'exact' the text is: initial "exact" with causality
    // "calculatedParameter".
    if (inits.count(init) == 0) return "initial \"" + init + "\" with causality \"" + c + "\"";
    // A start value where the initial says so, none where the FMU computes the value.
    const bool needsStart = init == "exact" || init == "approx" || c == "input";
    // An input needs a start although its initial is empty, hence the separate condition on the
    // causality. An output with initial 'approx' needs one too, as its value is a first guess.
    if (needsStart && !v.hasStart) return "no start value";
    // A calculated value and the independent variable come from elsewhere, so a start beside them
    // contradicts the description. 'approx' is not named here, because there the start belongs to
    // it.
    if ((init == "calculated" || c == "independent") && v.hasStart)
        return "a start value it computes";
    return "";
}

// ---- the project's FMI declarations against the standards' published values ----
//
// The program and every FMU of the project are built on cosim/fmi/FMI1.h, FMI2.h and FMI3.h: a
// status numbered, a callback record ordered or an argument typed otherwise than the standard
// says would pass every test of one against the other and fail with any outside FMU or importer.
// Written here from the standards' header files (fmiPlatformTypes.h and fmiFunctions.h of FMI 1.0
// co-simulation, fmi2TypesPlatform.h and fmi2FunctionTypes.h, fmi3PlatformTypes.h and
// fmi3FunctionTypes.h), in plain C types, so that the compiler holds the declarations to them.

template <class T, class U>
constexpr bool Same = std::is_same_v<T, U>;
// The members of both callback records are pointers, so offsets and sizes below are given in
// multiples of this and hold on any pointer width.
constexpr size_t Ptr = sizeof(void *);

// FMI 1.0: the "standard32" types, fmiStatus and fmiStatusKind, fmiCallbackFunctions by value.
static_assert(Same<fmiComponent, void *> && Same<fmiValueReference, unsigned int> && Same<fmiReal, double> &&
              Same<fmiInteger, int> && Same<fmiBoolean, char> && Same<fmiString, const char *>);
// The undefined reference is the largest 32-bit value, which no variable may use.
static_assert(fmiTrue == 1 && fmiFalse == 0 && fmiUndefinedValueReference == 0xFFFFFFFFu);
// These numbers cross the border between program and FMU as plain integers, so a changed order
// would turn, say, a discarded step into an error without any message from the compiler.
static_assert(fmiOK == 0 && fmiWarning == 1 && fmiDiscard == 2 && fmiError == 3 && fmiFatal == 4 && fmiPending == 5);
static_assert(fmiDoStepStatus == 0 && fmiPendingStatus == 1 && fmiLastSuccessfulTime == 2);
// Enums are passed and returned as int by the standard's C interface; another underlying size
// would change the call.
static_assert(sizeof(fmiStatus) == sizeof(int) && sizeof(fmiStatusKind) == sizeof(int));
// The logger takes a format and further arguments, hence the dots, which are part of the type and
// affect how it is called.
static_assert(Same<decltype(fmiCallbackFunctions::logger),
                   void (*)(void *, const char *, fmiStatus, const char *, const char *, ...)> &&
              Same<decltype(fmiCallbackFunctions::allocateMemory), void *(*)(size_t, size_t)> &&
              Same<decltype(fmiCallbackFunctions::freeMemory), void (*)(void *)> &&
              Same<decltype(fmiCallbackFunctions::stepFinished), void (*)(void *, fmiStatus)>);
// The types alone would not notice two members that change places, since each name keeps its type;
// the offsets do. The total size also rules out a further member at the end.
static_assert(offsetof(fmiCallbackFunctions, logger) == 0 && offsetof(fmiCallbackFunctions, allocateMemory) == Ptr &&
              offsetof(fmiCallbackFunctions, freeMemory) == 2 * Ptr &&
              offsetof(fmiCallbackFunctions, stepFinished) == 3 * Ptr && sizeof(fmiCallbackFunctions) == 4 * Ptr);
static_assert(Same<fmiGetVersionFunc, const char *()>);
// The callback record goes in by value here, so its whole layout is part of the call. The type
// fmiBoolean is char in this version, which is why visible, interactive and loggingOn appear as
// char.
static_assert(Same<fmiInstantiateSlaveFunc, void *(const char *, const char *, const char *, const char *, double, char,
                                                   char, fmiCallbackFunctions, char)>);
static_assert(Same<fmiInitializeSlaveFunc, fmiStatus(void *, double, char, double)>);
// One type serves the functions that take only the component; freeing has its own because it
// returns nothing.
static_assert(Same<fmiSlaveFunc, fmiStatus(void *)> && Same<fmiFreeSlaveInstanceFunc, void(void *)>);
static_assert(Same<fmiDoStepFunc, fmiStatus(void *, double, double, char)>);
// Reading and writing differ in the const of the values. A string array being set is const at both
// levels, as the FMU may change neither the texts nor the array.
static_assert(Same<fmiGetRealFunc, fmiStatus(void *, const unsigned *, size_t, double *)> &&
              Same<fmiSetRealFunc, fmiStatus(void *, const unsigned *, size_t, const double *)> &&
              Same<fmiGetIntegerFunc, fmiStatus(void *, const unsigned *, size_t, int *)> &&
              Same<fmiSetIntegerFunc, fmiStatus(void *, const unsigned *, size_t, const int *)> &&
              Same<fmiGetBooleanFunc, fmiStatus(void *, const unsigned *, size_t, char *)> &&
              Same<fmiSetBooleanFunc, fmiStatus(void *, const unsigned *, size_t, const char *)> &&
              Same<fmiGetStringFunc, fmiStatus(void *, const unsigned *, size_t, const char **)> &&
              Same<fmiSetStringFunc, fmiStatus(void *, const unsigned *, size_t, const char *const *)>);

// FMI 2.0: the types, fmi2Status, fmi2Type, fmi2StatusKind, fmi2CallbackFunctions by pointer.
static_assert(Same<fmi2Component, void *> && Same<fmi2ComponentEnvironment, void *> && Same<fmi2FMUstate, void *> &&
              Same<fmi2ValueReference, unsigned int> && Same<fmi2Real, double> && Same<fmi2Integer, int> &&
              Same<fmi2Boolean, int> && Same<fmi2Char, char> && Same<fmi2String, const char *> &&
              Same<fmi2Byte, char>);
// The truth values are the same as in FMI 1.0, but fmi2Boolean is an int and no longer a char, so
// arrays of the two versions cannot be exchanged.
static_assert(fmi2True == 1 && fmi2False == 0);
static_assert(fmi2OK == 0 && fmi2Warning == 1 && fmi2Discard == 2 && fmi2Error == 3 && fmi2Fatal == 4 &&
              fmi2Pending == 5);
// The mode is an argument of fmi2Instantiate; instantiates below passes fmi2CoSimulation.
static_assert(fmi2ModelExchange == 0 && fmi2CoSimulation == 1);
static_assert(fmi2DoStepStatus == 0 && fmi2PendingStatus == 1 && fmi2LastSuccessfulTime == 2 && fmi2Terminated == 3);
static_assert(sizeof(fmi2Status) == sizeof(int) && sizeof(fmi2Type) == sizeof(int) &&
              sizeof(fmi2StatusKind) == sizeof(int));
static_assert(Same<decltype(fmi2CallbackFunctions::logger),
                   void (*)(void *, const char *, fmi2Status, const char *, const char *, ...)> &&
              Same<decltype(fmi2CallbackFunctions::allocateMemory), void *(*)(size_t, size_t)> &&
              Same<decltype(fmi2CallbackFunctions::freeMemory), void (*)(void *)> &&
              Same<decltype(fmi2CallbackFunctions::stepFinished), void (*)(void *, fmi2Status)> &&
              Same<decltype(fmi2CallbackFunctions::componentEnvironment), void *>);
// FMI 2.0 puts componentEnvironment behind the four callbacks, so the record has five pointers: 40
// bytes where a pointer has 8.
static_assert(offsetof(fmi2CallbackFunctions, logger) == 0 && offsetof(fmi2CallbackFunctions, allocateMemory) == Ptr &&
              offsetof(fmi2CallbackFunctions, freeMemory) == 2 * Ptr &&
              offsetof(fmi2CallbackFunctions, stepFinished) == 3 * Ptr &&
              offsetof(fmi2CallbackFunctions, componentEnvironment) == 4 * Ptr &&
              sizeof(fmi2CallbackFunctions) == 5 * Ptr);
static_assert(Same<fmi2GetVersionFunc, const char *()>);
// The record is handed over by pointer, and the standard lets the FMU keep that pointer. The
// caller's record must therefore live as long as the instance.
static_assert(Same<fmi2InstantiateFunc, void *(const char *, fmi2Type, const char *, const char *,
                                              const fmi2CallbackFunctions *, int, int)>);
// Each of the two int flags tells whether the double behind it counts: first the tolerance, later
// the stop time, with the start time in between.
static_assert(Same<fmi2SetupExperimentFunc, fmi2Status(void *, int, double, double, int, double)>);
static_assert(Same<fmi2ComponentFunc, fmi2Status(void *)> && Same<fmi2FreeInstanceFunc, void(void *)>);
static_assert(Same<fmi2DoStepFunc, fmi2Status(void *, double, double, int)>);
static_assert(Same<fmi2GetRealFunc, fmi2Status(void *, const unsigned *, size_t, double *)> &&
              Same<fmi2SetRealFunc, fmi2Status(void *, const unsigned *, size_t, const double *)> &&
              Same<fmi2GetIntegerFunc, fmi2Status(void *, const unsigned *, size_t, int *)> &&
              Same<fmi2SetIntegerFunc, fmi2Status(void *, const unsigned *, size_t, const int *)> &&
              Same<fmi2GetBooleanFunc, fmi2Status(void *, const unsigned *, size_t, int *)> &&
              Same<fmi2SetBooleanFunc, fmi2Status(void *, const unsigned *, size_t, const int *)> &&
              Same<fmi2GetStringFunc, fmi2Status(void *, const unsigned *, size_t, const char **)> &&
              Same<fmi2SetStringFunc, fmi2Status(void *, const unsigned *, size_t, const char *const *)>);

// FMI 3.0: the types, fmi3Status, fmi3IntervalQualifier, the callbacks (handed one by one: there
// is no record) and the functions' arguments in the standard's order.
static_assert(Same<fmi3Instance, void *> && Same<fmi3InstanceEnvironment, void *> && Same<fmi3FMUState, void *> &&
              Same<fmi3ValueReference, uint32_t>);
// Fixed-width types, so that an array of any of them has the same element size on both sides of
// the interface.
static_assert(Same<fmi3Float32, float> && Same<fmi3Float64, double> && Same<fmi3Int8, int8_t> &&
              Same<fmi3UInt8, uint8_t> && Same<fmi3Int16, int16_t> && Same<fmi3UInt16, uint16_t> &&
              Same<fmi3Int32, int32_t> && Same<fmi3UInt32, uint32_t> && Same<fmi3Int64, int64_t> &&
              Same<fmi3UInt64, uint64_t>);
// A clock and a Boolean are both bool, so the compiler cannot tell their arrays apart. fmi3Byte is
// unsigned, while FMI 2.0's byte is a char.
static_assert(Same<fmi3Boolean, bool> && Same<fmi3Char, char> && Same<fmi3String, const char *> &&
              Same<fmi3Byte, uint8_t> && Same<fmi3Binary, const uint8_t *> && Same<fmi3Clock, bool>);
static_assert(fmi3True == true && fmi3False == false && fmi3ClockActive == true && fmi3ClockInactive == false);
// FMI 3.0 has no pending status: its steps are not asynchronous, so the list ends at fatal.
static_assert(fmi3OK == 0 && fmi3Warning == 1 && fmi3Discard == 2 && fmi3Error == 3 && fmi3Fatal == 4);
static_assert(fmi3IntervalNotYetKnown == 0 && fmi3IntervalUnchanged == 1 && fmi3IntervalChanged == 2);
static_assert(sizeof(fmi3Status) == sizeof(int) && sizeof(fmi3IntervalQualifier) == sizeof(int));
// The logger takes a finished message and no format, unlike its predecessors. The intermediate
// update hands in a time and four flags, and gets its answer through the last two pointers.
static_assert(Same<fmi3LogMessageCallback, void (*)(void *, fmi3Status, const char *, const char *)> &&
              Same<fmi3ClockUpdateCallback, void (*)(void *)> &&
              Same<fmi3IntermediateUpdateCallback, void (*)(void *, double, bool, bool, bool, bool, bool *, double *)> &&
              Same<fmi3LockPreemptionCallback, void (*)()> && Same<fmi3UnlockPreemptionCallback, void (*)()>);
static_assert(Same<fmi3GetVersionTYPE, const char *()>);
// The callbacks stand as separate arguments at the end. In front of them comes the caller's
// environment pointer, which is passed back in each callback except the two for preemption.
static_assert(Same<fmi3InstantiateCoSimulationTYPE,
                   void *(const char *, const char *, const char *, bool, bool, bool, bool, const uint32_t *, size_t,
                          void *, fmi3LogMessageCallback, fmi3IntermediateUpdateCallback)>);
static_assert(Same<fmi3InstantiateScheduledExecutionTYPE,
                   void *(const char *, const char *, const char *, bool, bool, void *, fmi3LogMessageCallback,
                          fmi3ClockUpdateCallback, fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback)>);
static_assert(Same<fmi3EnterInitializationModeTYPE, fmi3Status(void *, bool, double, double, bool, double)>);
static_assert(Same<fmi3InstanceFuncTYPE, fmi3Status(void *)> && Same<fmi3FreeInstanceTYPE, void(void *)>);
// The compiler compares types and not parameter names, so the order among the five bool pointers
// has to be kept with the standard by whoever edits the declaration.
static_assert(Same<fmi3UpdateDiscreteStatesTYPE, fmi3Status(void *, bool *, bool *, bool *, bool *, bool *, double *)>);
static_assert(Same<fmi3DoStepTYPE, fmi3Status(void *, double, double, bool, bool *, bool *, bool *, double *)>);
static_assert(Same<fmi3ActivateModelPartitionTYPE, fmi3Status(void *, uint32_t, double)>);
// FMI 3.0 adds a second count at the end: a reference may stand for an array, so the number of
// values can exceed the number of references.
static_assert(Same<fmi3GetFloat64TYPE, fmi3Status(void *, const uint32_t *, size_t, double *, size_t)> &&
              Same<fmi3SetFloat64TYPE, fmi3Status(void *, const uint32_t *, size_t, const double *, size_t)> &&
              Same<fmi3GetFloat32TYPE, fmi3Status(void *, const uint32_t *, size_t, float *, size_t)> &&
              Same<fmi3SetInt8TYPE, fmi3Status(void *, const uint32_t *, size_t, const int8_t *, size_t)> &&
              Same<fmi3GetUInt64TYPE, fmi3Status(void *, const uint32_t *, size_t, uint64_t *, size_t)> &&
              Same<fmi3GetBooleanTYPE, fmi3Status(void *, const uint32_t *, size_t, bool *, size_t)> &&
              Same<fmi3GetStringTYPE, fmi3Status(void *, const uint32_t *, size_t, const char **, size_t)> &&
              Same<fmi3SetStringTYPE, fmi3Status(void *, const uint32_t *, size_t, const char *const *, size_t)>);
// Binary values have no terminator, so an array of sizes goes beside the array of pointers;
// reading fills both.
static_assert(Same<fmi3GetBinaryTYPE, fmi3Status(void *, const uint32_t *, size_t, size_t *, const uint8_t **, size_t)> &&
              Same<fmi3SetBinaryTYPE,
                   fmi3Status(void *, const uint32_t *, size_t, const size_t *, const uint8_t *const *, size_t)>);
// No count of values here, as a clock is a single value per reference.
static_assert(Same<fmi3GetClockTYPE, fmi3Status(void *, const uint32_t *, size_t, bool *)> &&
              Same<fmi3SetClockTYPE, fmi3Status(void *, const uint32_t *, size_t, const bool *)>);
// An interval is given either as a double or as two integers, counter and resolution. Reading an
// interval also returns a qualifier that tells whether it is known and has changed; reading a
// shift does not.
static_assert(Same<fmi3SetIntervalDecimalTYPE, fmi3Status(void *, const uint32_t *, size_t, const double *)> &&
              Same<fmi3SetIntervalFractionTYPE,
                   fmi3Status(void *, const uint32_t *, size_t, const uint64_t *, const uint64_t *)> &&
              Same<fmi3GetIntervalDecimalTYPE,
                   fmi3Status(void *, const uint32_t *, size_t, double *, fmi3IntervalQualifier *)> &&
              Same<fmi3GetIntervalFractionTYPE,
                   fmi3Status(void *, const uint32_t *, size_t, uint64_t *, uint64_t *, fmi3IntervalQualifier *)> &&
              Same<fmi3GetShiftDecimalTYPE, fmi3Status(void *, const uint32_t *, size_t, double *)> &&
              Same<fmi3GetShiftFractionTYPE, fmi3Status(void *, const uint32_t *, size_t, uint64_t *, uint64_t *)>);

// ---- the binary ----

void fmi2Log(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
// The loggers drop what they are told, since the refusal of a foreign GUID is expected and would
// only fill the output. Each must have exactly the callback type of its version.
void fmi1Log(fmiComponent, fmiString, fmiStatus, fmiString, fmiString, ...) {}
void fmi3Log(fmi3InstanceEnvironment, fmi3Status, fmi3String, fmi3String) {}

// Instantiates the binary with token (a co-simulation instance) and frees it again; true when it
// was made.
bool instantiates(void *lib, const std::string &version, const std::string &id,
                  const std::string &token, const std::string &resources)
{
    // The functions are called as dlsym returns them, without a test for null, so the caller must
    // first have made sure that the binary exports them. FMI 1.0 puts the model identifier in
    // front, for example 'AeroDrag1_fmiInstantiateSlave'.
    if (version == "1.0") {
        auto *inst = reinterpret_cast<fmiInstantiateSlaveFunc *>(
            dlsym(lib, (id + "_fmiInstantiateSlave").c_str()));
        auto *free1 = reinterpret_cast<fmiFreeSlaveInstanceFunc *>(
            dlsym(lib, (id + "_fmiFreeSlaveInstance").c_str()));
        // Memory comes from the C library. There is no stepFinished callback, as no step is made
        // here.
        fmiCallbackFunctions cb{fmi1Log, calloc, free, nullptr};
        // resources takes the place of the FMU's location. Type and time limit are left empty and
        // 0, and the window, the interaction and the logging are switched off.
        fmiComponent c = inst("check", token.c_str(), resources.c_str(), "", 0, fmiFalse, fmiFalse,
                              cb, fmiFalse);
        // Only an instance that was made is freed. The return afterwards compares the pointer and
        // does not follow it.
        if (c != nullptr) free1(c);
        return c != nullptr;
    }
    if (version == "2.0") {
        auto *inst = reinterpret_cast<fmi2InstantiateFunc *>(dlsym(lib, "fmi2Instantiate"));
        auto *free2 = reinterpret_cast<fmi2FreeInstanceFunc *>(dlsym(lib, "fmi2FreeInstance"));
        // A local of this block, so it is still there when the instance is freed two lines below.
        fmi2CallbackFunctions cb{fmi2Log, calloc, free, nullptr, nullptr};
        fmi2Component c = inst("check", fmi2CoSimulation, token.c_str(), resources.c_str(), &cb,
                               fmi2False, fmi2False);
        if (c != nullptr) free2(c);
        return c != nullptr;
    }
    // Reached for anything but '1.0' and '2.0'; the main test lets only '3.0' through besides
    // these.
    auto *inst = reinterpret_cast<fmi3InstantiateCoSimulationTYPE *>(
        dlsym(lib, "fmi3InstantiateCoSimulation"));
    auto *free3 = reinterpret_cast<fmi3FreeInstanceTYPE *>(dlsym(lib, "fmi3FreeInstance"));
    // The four flags switch off window, logging, event mode and early return. No intermediate
    // variables are asked for, so the list is null with length 0 and its callback null as well.
    fmi3Instance c = inst("check", token.c_str(), resources.c_str(), fmi3False, fmi3False,
                          fmi3False, fmi3False, nullptr, 0, nullptr, fmi3Log, nullptr);
    if (c != nullptr) free3(c);
    return c != nullptr;
}

// What the binary of version (1, 2, 3) answers for its version and the platform of its types,
// "" when it answers what the standard fixes: "1.0" and "standard32", "2.0" and "default", "3.0".
std::string versionAnswers(void *lib, int version, const std::string &prefix)
{
    // Both tables have a row per version and the same columns, so version - 1 and k select a
    // function and its expected answer together.
    const char *const want[][2] = {{"1.0", "standard32"}, {"2.0", "default"}, {"3.0", nullptr}};
    const char *const names[][2] = {{"fmiGetVersion", "fmiGetTypesPlatform"},
                                    {"fmi2GetVersion", "fmi2GetTypesPlatform"},
                                    {"fmi3GetVersion", nullptr}};
    std::string wrong;
    for (int k = 0; k < 2; ++k) {
        // FMI 3.0 has no function for the types platform; its empty cell is skipped.
        if (names[version - 1][k] == nullptr) continue;
        // The prefix is the model identifier with an underscore in FMI 1.0 and empty otherwise.
        auto *f = reinterpret_cast<const char *(*)()>(dlsym(lib, (prefix + names[version - 1][k]).c_str()));
        // A function that is not exported counts as answering nothing and appears as '(none)' in
        // the message.
        const char *got = f != nullptr ? f() : nullptr;
        if (got == nullptr || std::strcmp(got, want[version - 1][k]) != 0)
            wrong += std::string(" ") + names[version - 1][k] + " answers '" + (got != nullptr ? got : "(none)") +
                     "', not '" + want[version - 1][k] + "'";
    }
    // Both answers are checked before returning, so one failure shows all that is wrong, each part
    // led by a space.
    return wrong;
}

class FMUConformance : public ::testing::TestWithParam<fs::path> {};

// The parameters of the suite below are whatever archives lie in the folder: one that the build
// failed to pack would just make no test there. This list of names makes its absence a failure.
TEST(FMUConformanceSet, TheBuildPacksEveryProjectFmu)
{
    std::set<std::string> names;
    for (const fs::path &p : builtFmus()) names.insert(p.stem().string());
    for (const char *n : {"AeroDrag", "AeroDrag1", "AeroDrag3", "HookeSpring", "EngineLoad200",
                          "BrakeLinear", "GasLimit"})
        EXPECT_EQ(names.count(n), 1u) << n;
}

// Goes from outside to inside: the archive is opened, its description parsed and its binary
// loaded, then the variables are held to the rules, and at last the model structure is compared
// with what the variables demand. ASSERT stands where later steps need the result, EXPECT where
// the remaining rules can still be checked.
TEST_P(FMUConformance, HoldsTheStandardsRules)
{
    const fs::path archive = GetParam();
    unzFile z = unzOpen64(archive.c_str());
    ASSERT_NE(z, nullptr) << archive;
    std::string xml;
    ASSERT_TRUE(readEntry(z, "modelDescription.xml", &xml)) << archive;
    // Text is loaded as whole strings and not split into words; the rules read only elements and
    // attributes.
    mxml_node_t *tree = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
    ASSERT_NE(tree, nullptr);
    // The root element is searched for, as the XML declaration may be the topmost node.
    mxml_node_t *md =
        mxmlFindElement(tree, tree, "fmiModelDescription", nullptr, nullptr, MXML_DESCEND_FIRST);
    ASSERT_NE(md, nullptr);
    const std::string version = str(attr(md, "fmiVersion"));
    // From here on a version that is neither 1.0 nor 2.0 can be taken for 3.0, as several branches
    // below do.
    ASSERT_TRUE(version == "1.0" || version == "2.0" || version == "3.0") << version;

    // The identifiers and the binary of the platform.
    std::string id, token;
    // FMI 1.0 keeps the identifier at the root; the later versions give each interface type its
    // own, so it is read from the CoSimulation element. The token stays at the root, under a new
    // name in FMI 3.0.
    if (version == "1.0") {
        id = str(attr(md, "modelIdentifier"));
        token = str(attr(md, "guid"));
        EXPECT_NE(child(child(md, "Implementation"), "CoSimulation_StandAlone"), nullptr);
    } else {
        mxml_node_t *cs = child(md, "CoSimulation");
        ASSERT_NE(cs, nullptr) << "no CoSimulation element";
        id = str(attr(cs, "modelIdentifier"));
        token = str(attr(md, version == "2.0" ? "guid" : "instantiationToken"));
    }
    ASSERT_FALSE(id.empty());
    ASSERT_FALSE(token.empty());
    const std::string platform = version == "3.0" ? "x86_64-linux" : "linux64";
    std::string binary;
    // The standard fixes this path: platform folder, then the model identifier as file name.
    ASSERT_TRUE(readEntry(z, ("binaries/" + platform + "/" + id + ".so").c_str(), &binary))
        << "binaries/" << platform << "/" << id << ".so";
    // Description and binary are in memory now, so the archive is no longer needed.
    unzClose(z);

    // Every entry point of the version exported; instantiated with its own GUID only.
    char dir[] = "/tmp/fmuconfXXXXXX";
    // mkdtemp writes the generated name over the six X, which is why dir is an array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string so = std::string(dir) + "/" + id + ".so";
    {
        // dlopen needs a file, so the binary is written out under its own name, and closed before
        // it is loaded.
        FILE *f = fopen(so.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(binary.data(), 1, binary.size(), f);
        fclose(f);
    }
    // RTLD_NOW resolves the functions at once, so one that the binary needs and cannot find shows
    // here and not in a later call. RTLD_LOCAL keeps the exported names out of the lookup of other
    // libraries, which matters as FMUs of one version export the same names.
    void *lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::vector<std::string> missing;
    // Collects the names instead of stopping at the first, so that one run lists everything the
    // binary lacks.
    auto require = [&](const std::string &name) {
        if (dlsym(lib, name.c_str()) == nullptr) missing.push_back(name);
    };
    if (version == "1.0")
        for (const char *f : FMI1Functions) require(id + "_" + f);
    else if (version == "2.0")
        for (const char *f : FMI2Functions) require(f);
    else
        for (const char *f : FMI3Functions) require(f);
    std::string list;
    for (const std::string &m : missing) list += " " + m;
    EXPECT_TRUE(missing.empty()) << archive.filename() << " does not export" << list;
    // The calls below use the functions without further tests, so they are made only when none is
    // missing.
    if (missing.empty()) {
        // The first character gives the row of the tables: '2.0' becomes 2.
        EXPECT_EQ(versionAnswers(lib, version[0] - '0', version == "1.0" ? id + "_" : ""), "");
        const std::string resources = std::string("file://") + dir;
        EXPECT_TRUE(instantiates(lib, version, id, token, resources)) << "its own GUID refused";
        // The counterpart to the line before: a binary that accepted any token would pass the
        // first check alone.
        EXPECT_FALSE(instantiates(lib, version, id, "{not-its-guid}", resources))
            << "a foreign GUID taken";
    }
    // Unloaded before its file is deleted. No function of the binary is called after this.
    dlclose(lib);
    fs::remove_all(dir);

    // The variables.
    std::vector<tVar> vars = readVars(md, version);
    // An empty list would let every loop below pass without checking a thing.
    ASSERT_FALSE(vars.empty());
    // Changes the variables in place, ahead of the rules, which expect causality and variability
    // to be filled.
    for (tVar &v : vars) applyDefaults(v, version);

    std::set<std::string> units;
    // FMI 1.0 names a unit in the attribute 'unit' of a BaseUnit, the later versions in the
    // attribute 'name' of a Unit.
    for (mxml_node_t *u :
         children(child(md, "UnitDefinitions"), version == "1.0" ? "BaseUnit" : "Unit"))
        units.insert(str(attr(u, version == "1.0" ? "unit" : "name")));
    std::map<std::string, std::string> typeUnits; // declared type => its unit
    for (mxml_node_t *t : children(child(md, "TypeDefinitions"))) {
        // In FMI 3.0 the type definition carries its unit itself; before that it is on the element
        // inside, the first child. A definition without one is passed over.
        mxml_node_t *typed =
            version == "3.0" ? t : (children(t).empty() ? nullptr : children(t).front());
        if (typed != nullptr) typeUnits[str(attr(t, "name"))] = str(attr(typed, "unit"));
    }

    std::map<std::string, std::set<unsigned long>> refs; // per type (1.0, 2.0) or per FMU (3.0)
    int nIndependent = 0;
    for (const tVar &v : vars) {
        SCOPED_TRACE(archive.filename().string() + ": variable '" + v.name + "'");
        std::string unit = v.unit;
        // The variable's own unit goes first, and the one of its declared type is used only when
        // it has none. A type without a unit, or an unknown one, gives an empty string and so no
        // check.
        if (unit.empty() && !v.declaredType.empty()) unit = typeUnits[v.declaredType];
        if (!unit.empty() && version != "1.0") {
            EXPECT_EQ(units.count(unit), 1u) << "unit '" << unit << "' not defined";
        }
        if (!isFloat(v.type)) {
            EXPECT_NE(v.variability, "continuous") << v.type << " declared continuous";
        }
        // The key of the set in which a reference must be unique. FMI 3.0 has one set for the
        // whole FMU. Before that a Real 1 and an Integer 1 may stand side by side, but an
        // Enumeration shares the set of Integer, because both are read with the same function.
        const std::string kind =
            version == "3.0" ? "" : (v.type == "Enumeration" ? "Integer" : v.type);
        // insert reports false when the number is already there.
        EXPECT_TRUE(refs[kind].insert(v.vr).second) << "valueReference " << v.vr << " used twice";
        // The table of combinations is the one of FMI 2.0 and 3.0.
        if (version != "1.0") {
            const std::string why = checkCombination(v);
            EXPECT_EQ(why, "");
        }
        if (v.causality == "independent") ++nIndependent;
        EXPECT_FALSE(v.hasDims) << "array variables are not served by the program's FMUs";
    }
    if (version == "3.0") {
        EXPECT_EQ(nIndependent, 1) << "FMI 3.0 needs its independent variable";
    } else {
        EXPECT_LE(nIndependent, 1);
    }

    // The model structure: every output, and exactly the initial unknowns.
    if (version != "1.0") {
        mxml_node_t *ms = child(md, "ModelStructure");
        ASSERT_NE(ms, nullptr) << "no ModelStructure";
        // What the variables call for and what the structure lists. Vectors and not sets, so that
        // an entry listed twice makes a difference.
        std::vector<unsigned long> wantOut, wantInit, gotOut, gotInit;
        for (const tVar &v : vars) {
            // The structure names a variable by its value reference in FMI 3.0 and by its place in
            // the list, counted from 1, in 2.0.
            const unsigned long key = version == "3.0" ? v.vr : (unsigned long)v.index;
            const std::string init = v.initial.empty() ? defaultInitial(v) : v.initial;
            if (v.causality == "output") wantOut.push_back(key);
            // An output that has to be computed during initialization is an unknown, one with
            // initial 'exact' is not. A calculatedParameter is one in either of its permitted
            // forms.
            if ((v.causality == "output" && (init == "approx" || init == "calculated")) ||
                v.causality == "calculatedParameter")
                wantInit.push_back(key);
        }
        const char *keyAttr = version == "3.0" ? "valueReference" : "index";
        // FMI 3.0 puts the entries directly under ModelStructure; 2.0 groups them in Outputs and
        // InitialUnknowns, each with Unknown elements.
        if (version == "3.0") {
            for (mxml_node_t *o : children(ms, "Output"))
                gotOut.push_back(std::strtoul(str(attr(o, keyAttr)).c_str(), nullptr, 10));
            for (mxml_node_t *o : children(ms, "InitialUnknown"))
                gotInit.push_back(std::strtoul(str(attr(o, keyAttr)).c_str(), nullptr, 10));
        } else {
            for (mxml_node_t *o : children(child(ms, "Outputs"), "Unknown"))
                gotOut.push_back(std::strtoul(str(attr(o, keyAttr)).c_str(), nullptr, 10));
            for (mxml_node_t *o : children(child(ms, "InitialUnknowns"), "Unknown"))
                gotInit.push_back(std::strtoul(str(attr(o, keyAttr)).c_str(), nullptr, 10));
            // FMI 2.0 lists them in ascending order of the index.
            EXPECT_TRUE(std::is_sorted(gotOut.begin(), gotOut.end()));
            // Checked on the lists as read, before the comparison below sorts copies of them.
            EXPECT_TRUE(std::is_sorted(gotInit.begin(), gotInit.end()));
        }
        // Takes the list by value and so sorts a copy. With the order removed, the comparison asks
        // only for the same entries, each the same number of times.
        auto sorted = [](std::vector<unsigned long> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(sorted(gotOut), sorted(wantOut))
            << archive.filename() << ": ModelStructure outputs";
        EXPECT_EQ(sorted(gotInit), sorted(wantInit))
            << archive.filename() << ": ModelStructure initial unknowns";
    }
    // Frees the whole tree. md and the other node pointers end with it, while vars holds copies of
    // the texts.
    mxmlDelete(tree);
}

// The test FMUs of the FMU layer's own tests (no archives: the tests write their descriptions)
// export every entry point of their version too, but for the forms built to lack one.
TEST(FMUConformanceTestBinaries, ExportEveryEntryPointOfTheirVersion)
{
    // The prefix belongs to FMI 1.0 only: Counter1.so exports 'Counter1_fmiDoStep', the others
    // export the bare names.
    struct {
        const char *path, *prefix;
        int version;
    } const bins[] = {{TESTFMU_PATH, "", 2},           {TESTFMU_DEP_PATH, "", 2},
                      {OSMPECHO_PATH, "", 2},          {OSMPECHO03_PATH, "", 2},
                      {COUNTER1_PATH, "Counter1_", 1}, {TESTFMU3_PATH, "", 3}};
    for (const auto &b : bins) {
        SCOPED_TRACE(b.path);
        // Loaded from where the build put it; there is no archive to unpack.
        void *lib = dlopen(b.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        std::string missing;
        // The length is passed along because the three lists differ in size and an array handed on
        // as a pointer no longer knows its own.
        auto check = [&](const char *const *names, size_t n) {
            for (size_t i = 0; i < n; ++i)
                if (dlsym(lib, (std::string(b.prefix) + names[i]).c_str()) == nullptr)
                    missing += std::string(" ") + names[i];
        };
        // One of the three applies, by the version given in the table above.
        if (b.version == 1) check(FMI1Functions, std::size(FMI1Functions));
        if (b.version == 2) check(FMI2Functions, std::size(FMI2Functions));
        if (b.version == 3) check(FMI3Functions, std::size(FMI3Functions));
        EXPECT_EQ(missing, "");
        // Asked only of a complete binary, so that a missing version function is reported once and
        // not twice.
        if (missing.empty()) {
            EXPECT_EQ(versionAnswers(lib, b.version, b.prefix), "");
        }
        dlclose(lib);
    }
}

// The list is taken when the tests are registered, so an archive must be in the folder before the
// program starts.
INSTANTIATE_TEST_SUITE_P(Built, FMUConformance, ::testing::ValuesIn(builtFmus()),
                         [](const ::testing::TestParamInfo<fs::path> &i) {
                             // The archive's name without its extension names the test, for
                             // example AeroDrag3. It must therefore consist of letters, digits and
                             // underscores, which GoogleTest demands.
                             return i.param.stem().string();
                         });

} // namespace
