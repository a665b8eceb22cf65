// The FMU layer's own records and the functions its files share: the fetched FMU with its model
// variables, the codes of the model description's attributes, the layer's global settings, the
// loaded binary's entry points and the log helpers. Not for use outside cosim/fmi (and its tests
// and the import tool, which read model descriptions with the same reader).
#pragma once

#include "cosim/fmi/FMI1.h"
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI3.h"
#include "cosim/fmi/FMU.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct tInfo;
struct tTxt;
struct tFMUOSMPConn;
typedef struct _mxml_node_s mxml_node_t;

// ---- codes of the model description (each version has a range of its own) ----

enum tFMUVersionCode {
    FMI_Unknown = 0,
    FMI_1_0 = 256,
    FMI_1_0_1 = 257,
    FMI_1_x = 511,
    FMI_2_0 = 512,
    FMI_2_0_1 = 513,
    FMI_2_x = 767,
    FMI_3_0 = 768
};
inline bool FMU_Is1x(int v)
{
    return v >= FMI_1_0 && v <= FMI_1_x;
}
inline bool FMU_Is2x(int v)
{
    return v >= FMI_2_0 && v <= FMI_2_x;
}
inline bool FMU_Is3x(int v)
{
    return v == FMI_3_0;
}

enum tFMUCausality {
    FMUCaus1_Input = 1,
    FMUCaus1_Output = 2,
    FMUCaus1_Internal = 3,
    FMUCaus1_None = 4,
    FMUCaus2_Parameter = 5,
    FMUCaus2_CalculatedParameter = 6,
    FMUCaus2_Input = 7,
    FMUCaus2_Output = 8,
    FMUCaus2_Local = 9,
    FMUCaus2_Independent = 10,
    FMUCaus3_Parameter = 11,
    FMUCaus3_CalculatedParameter = 12,
    FMUCaus3_Input = 13,
    FMUCaus3_Output = 14,
    FMUCaus3_Local = 15,
    FMUCaus3_Independent = 16,
    FMUCaus3_StructuralParameter = 17
};

enum tFMUVariability {
    FMUVar1_Constant = 1,
    FMUVar1_Parameter = 2,
    FMUVar1_Discrete = 3,
    FMUVar1_Continuous = 4,
    FMUVar2_Constant = 5,
    FMUVar2_Fixed = 6,
    FMUVar2_Tunable = 7,
    FMUVar2_Discrete = 8,
    FMUVar2_Continuous = 9,
    FMUVar3_Constant = 10,
    FMUVar3_Fixed = 11,
    FMUVar3_Tunable = 12,
    FMUVar3_Discrete = 13,
    FMUVar3_Continuous = 14,
    FMUVar3_Clocks = 15
};

enum tFMUInitial {
    FMUInit_None = 0,
    FMUInit2_Exact = 1,
    FMUInit2_Approx = 2,
    FMUInit2_Calculated = 3,
    FMUInit3_Exact = 4,
    FMUInit3_Approx = 5,
    FMUInit3_Calculated = 6
};

enum tFMUType {
    FMUType_Unknown = 0,
    FMUType_Real = 1,
    FMUType_Integer = 2,
    FMUType_Boolean = 3,
    FMUType_String = 4,
    FMUType_Enumeration = 5,
    FMUType_Clock = 6,
    FMUType_Float32 = 7,
    FMUType_Float64 = 8,
    FMUType_Int8 = 9,
    FMUType_UInt8 = 10,
    FMUType_Int16 = 11,
    FMUType_UInt16 = 12,
    FMUType_Int32 = 13,
    FMUType_UInt32 = 14,
    FMUType_Int64 = 15,
    FMUType_UInt64 = 16,
    FMUType_Binary = 17
};

enum tFMUInterval {
    FMUInterval_None = 0,
    FMUInterval_Constant = 1,
    FMUInterval_Fixed = 2,
    FMUInterval_Calculated = 3,
    FMUInterval_Tunable = 4,
    FMUInterval_Changing = 5,
    FMUInterval_Countdown = 6,
    FMUInterval_Triggered = 7
};

// How an instance exchanges a variable.
enum tFMUVarClass {
    FMUVarClass_None = 0,       // not exchanged
    FMUVarClass_FixedPar = 1,   // fixed parameter
    FMUVarClass_TunablePar = 2, // tunable parameter
    FMUVarClass_CalcPar = 3,    // calculated parameter
    FMUVarClass_Input = 4,
    FMUVarClass_Output = 5,
    FMUVarClass_Local = 6,
    FMUVarClass_N = 7
};

// Value references a variable's or clock's "clocks" attribute may list; more are refused.
constexpr int FMU_MaxClockRefs = 32;

// One variable of the model description.
struct tFMUVar {
    std::string name;
    int varClass = FMUVarClass_None; // tFMUVarClass
    int causality = 0;               // tFMUCausality
    int variability = 0;             // tFMUVariability
    int initial = FMUInit_None;      // tFMUInitial
    int type = FMUType_Unknown;      // tFMUType
    int intervalVariability = FMUInterval_None; // 3.0 Clock: its "intervalVariability"
    int intermediateUpdate = 0;      // 3.0: "intermediateUpdate" is "true"
    int isAlias = 0;                 // 1.0: "alias" is "alias" or "negatedAlias"
    std::string unit;                // "" when none
    int hasStart = 0;                // a start value was given
    double start = 0;                // numeric or boolean start value
    int64_t startInt = 0;            // integer start value, exact (a double holds 53 bits only)
    uint64_t startUInt = 0;          // UInt64 start value, exact
    std::string startStr;            // start value of a String variable
    std::string startBin;            // start value of a Binary variable, as text
    int nClocks = 0;                 // 3.0: value references of the "clocks" attribute
    unsigned clocks[FMU_MaxClockRefs] = {};
    unsigned vr = 0; // "valueReference"
};

// One FMI 3.0 clock.
struct tFMUClock {
    std::string name;
    unsigned vr = 0;
    int causality = 0;           // tFMUCausality
    int intervalVariability = 0; // tFMUInterval
    double interval = -1;        // "intervalDecimal" (or "intervalCounter") [s], -1 when absent
    int clockKind = 1;           // 3 triggered, 2 changing or countdown, 1 any other
    int priority = -1;
    int resolution = 0;
    double shift = -1; // "shiftDecimal" [s], -1 when absent
    int nClocks = 0;
    unsigned clocks[FMU_MaxClockRefs] = {};
};

// One output of the model structure with the variables it depends on (0-based indices into
// vars; dependenciesKnown 0 when the attribute is absent, meaning it may depend on all).
struct tFMUOutputDeps {
    int var = -1;
    int dependenciesKnown = 0;
    std::vector<int> dependencies;
};

// Entry points of an FMI 2.0 binary, in look-up order.
struct tFMI2Funcs {
    fmi2GetVersionFunc *GetVersion;
    fmi2InstantiateFunc *Instantiate;
    fmi2SetupExperimentFunc *SetupExperiment;
    fmi2ComponentFunc *EnterInitializationMode;
    fmi2ComponentFunc *ExitInitializationMode;
    fmi2ComponentFunc *Terminate;
    fmi2FreeInstanceFunc *FreeInstance;
    fmi2DoStepFunc *DoStep;
    fmi2ComponentFunc *CancelStep;
    fmi2GetRealFunc *GetReal;
    fmi2SetRealFunc *SetReal;
    fmi2GetIntegerFunc *GetInteger;
    fmi2SetIntegerFunc *SetInteger;
    fmi2GetBooleanFunc *GetBoolean;
    fmi2SetBooleanFunc *SetBoolean;
    fmi2GetStringFunc *GetString;
    fmi2SetStringFunc *SetString;
};
// Entry points of an FMI 1.0 co-simulation binary, in look-up order.
struct tFMI1Funcs {
    fmiGetVersionFunc *GetVersion;
    fmiInstantiateSlaveFunc *InstantiateSlave;
    fmiInitializeSlaveFunc *InitializeSlave;
    fmiSlaveFunc *TerminateSlave;
    fmiFreeSlaveInstanceFunc *FreeSlaveInstance;
    fmiDoStepFunc *DoStep;
    fmiSlaveFunc *CancelStep;
    fmiGetRealFunc *GetReal;
    fmiSetRealFunc *SetReal;
    fmiGetIntegerFunc *GetInteger;
    fmiSetIntegerFunc *SetInteger;
    fmiGetBooleanFunc *GetBoolean;
    fmiSetBooleanFunc *SetBoolean;
    fmiGetStringFunc *GetString;
    fmiSetStringFunc *SetString;
};
constexpr int FMU_nFMI1Funcs = sizeof(tFMI1Funcs) / sizeof(void *);
// Entry points of an FMI 3.0 binary, in look-up order.
struct tFMI3Funcs {
    fmi3GetVersionTYPE *GetVersion;
    fmi3InstantiateCoSimulationTYPE *InstantiateCoSimulation;
    fmi3InstantiateScheduledExecutionTYPE *InstantiateScheduledExecution;
    fmi3EnterInitializationModeTYPE *EnterInitializationMode;
    fmi3InstanceFuncTYPE *ExitInitializationMode;
    fmi3InstanceFuncTYPE *EnterEventMode;
    fmi3InstanceFuncTYPE *EnterStepMode;
    fmi3UpdateDiscreteStatesTYPE *UpdateDiscreteStates;
    fmi3InstanceFuncTYPE *Terminate;
    fmi3InstanceFuncTYPE *Reset;
    fmi3FreeInstanceTYPE *FreeInstance;
    fmi3DoStepTYPE *DoStep;
    fmi3ActivateModelPartitionTYPE *ActivateModelPartition;
    fmi3GetFloat32TYPE *GetFloat32;
    fmi3SetFloat32TYPE *SetFloat32;
    fmi3GetFloat64TYPE *GetFloat64;
    fmi3SetFloat64TYPE *SetFloat64;
    fmi3GetInt8TYPE *GetInt8;
    fmi3SetInt8TYPE *SetInt8;
    fmi3GetInt16TYPE *GetInt16;
    fmi3SetInt16TYPE *SetInt16;
    fmi3GetInt32TYPE *GetInt32;
    fmi3SetInt32TYPE *SetInt32;
    fmi3GetInt64TYPE *GetInt64;
    fmi3SetInt64TYPE *SetInt64;
    fmi3GetUInt8TYPE *GetUInt8;
    fmi3SetUInt8TYPE *SetUInt8;
    fmi3GetUInt16TYPE *GetUInt16;
    fmi3SetUInt16TYPE *SetUInt16;
    fmi3GetUInt32TYPE *GetUInt32;
    fmi3SetUInt32TYPE *SetUInt32;
    fmi3GetUInt64TYPE *GetUInt64;
    fmi3SetUInt64TYPE *SetUInt64;
    fmi3GetBooleanTYPE *GetBoolean;
    fmi3SetBooleanTYPE *SetBoolean;
    fmi3GetStringTYPE *GetString;
    fmi3SetStringTYPE *SetString;
    fmi3GetBinaryTYPE *GetBinary;
    fmi3SetBinaryTYPE *SetBinary;
    fmi3GetClockTYPE *GetClock;
    fmi3SetClockTYPE *SetClock;
    fmi3SetIntervalDecimalTYPE *SetIntervalDecimal;
    fmi3SetIntervalFractionTYPE *SetIntervalFraction;
    fmi3GetIntervalDecimalTYPE *GetIntervalDecimal;
    fmi3GetIntervalFractionTYPE *GetIntervalFraction;
    fmi3GetShiftDecimalTYPE *GetShiftDecimal;
    fmi3GetShiftFractionTYPE *GetShiftFraction;
};
constexpr int FMU_nFMI3Funcs = sizeof(tFMI3Funcs) / sizeof(void *);

// One fetched FMU; the cache owns it.
struct tFMU {
    std::string name; // the kind name it was fetched by
    int modelClass = 0;
    // FMI 3.0 interface
    int scheduledExecution = 0;
    int hasEventMode = 0;
    int useEventMode = 0;
    int canReturnEarlyAfterIntermediateUpdate = 0;
    int canHandleVariableCommunicationStepSize = 0; // all versions
    int providesIntermediateUpdate = 0;
    int fixedInternalStepSize = 0;
    std::vector<unsigned> triggeredOutClockVR, changingClockVR, requiredIntermediateVR;
    double startTime = -1, stopTime = 1.7976931348623157e308, tolerance = -1, stepSize = -1;

    int startNo = 0;          // test-run start at which the record was last confirmed
    std::string resourceURI;  // file URI of <root>/Plugins/<kind>
    std::string mdPath;       // <root>/Plugins/<kind>/modelDescription.xml
    std::string mdShown;      // how messages name it, when not by mdPath (an import: the archive's entry)
    int64_t mdTime = 0;
    std::string binPath;      // the platform binary
    int64_t binTime = 0;
    std::string pluginfoPath; // <root>/Plugins/<kind>.pluginfo
    std::string pluginDir;    // the Plugins directory that holds the archive
    int64_t pluginfoTime = 0;
    tInfo *pluginfo = nullptr; // kept open: instances, links and proxies read it
    mxml_node_t *xml = nullptr; // the model description's tree

    void *lib = nullptr; // the loaded binary
    int libRefCount = 0; // its users; 0 when not loaded
    int fmiVersion = FMI_Unknown;
    std::string modelIdentifier;
    std::string guid; // "guid" (1.0, 2.0) or "instantiationToken" (3.0)
    int initParamStartValues = 1, initParamValuesEarly = 0, debugLogging = 0;
    double logStart = 0;  // simulation time from which its messages are logged [s]
    int nSuppressedLogs = 0;
    tTxt *logExcludeCategs = nullptr; // sorted
    std::string auxiliaryModel;       // "FMU.AuxiliaryModel", "" when none
    int hasAuxiliaryModel = 0;

    std::vector<tFMUVar> vars; // document order
    std::vector<tFMUClock> clocks;
    std::vector<tFMUOutputDeps> outputs; // the model structure's outputs

    tFMUOSMPConn *osmp = nullptr; // sensor-model connections (cosim/fmi/FMU_OSMP.h), NULL when none

    tFMI1Funcs fmi1 = {};
    tFMI2Funcs fmi2 = {};
    tFMI3Funcs fmi3 = {};
};

// ---- global settings (FMU_TestRun_Start) ----

extern int _FMUDebug;                // "FMU.Debug": the debug lines "FMU: ..." go to the log
extern int FMU_UseDVA;               // "FMU.UseDVA": dictionary links write by direct access
extern double FMU_LoggingStart;      // "FMU.Logging.Start" [s]
extern tTxt *FMU_LoggingCategs;      // "FMU.Logging.ExcludeCategs", sorted
extern int FMU_SuppressedLogCount;   // messages dropped before FMU_LoggingStart
extern FILE *FMU_LogFp;              // "FMU.log" while "FMU.Logging.ToFile" is set
// Offered every message of an FMU: (instance name, category, text) => 0 drops it. NULL: none.
extern int (*FMU_LoggingFilterHook)(const char *instanceName, const char *category,
                                    const char *text);

// A debug line "FMU: ..." when _FMUDebug is set.
void fmu_Debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Sorted copy of lines without empty lines, lines beginning with "#" and repeats, appended to
// the list (which is sorted afterwards).
void fmu_AddCategories(tTxt *list, const char *const *lines);

// ---- model description (FMU_Vars.cpp, FMU_Fetch.cpp) ----

int str2causality(const char *text, const std::string &context, int version);
int str2initial(const char *text, const std::string &context, int version);
int str2interval(const char *text, const std::string &context);
int fmu2_getDefaultInitial(int variability, int causality, int version);
int fmu_validate_initial(const tFMUVar *var, int version);
// A value of the FMU type type (FMI 3.0 codes, or Real, Integer, Boolean, Enumeration; v3: an
// Enumeration has 64 bits, else 32) read from text, blanks around it allowed: *x the value (a
// Boolean 0 or 1), *exact an integer's every digit (a UInt64's bits), both when not NULL. A real
// is a finite number (a Float32 within its range), an integer a whole number within its type's
// range, a Boolean "true", "false", "1", "0" (lenient, as the parameter files write them: also
// "yes", "no", "on", "off", and whole numbers in hex with 0x; a comment "# ..." no part of the
// value). 0, or -1
// with why (may be NULL) saying what is wrong: "is not a number", "is beyond -128 .. 127".
int fmu_parse_value(const char *text, int type, bool v3, bool lenient, double *x, int64_t *exact,
                    std::string *why);
// The model description's value references and lists of them, each an xs:unsignedInt as a whole
// (fmu_parse_value): the valueReference text into *vr, true, or false after the error
// "<context>: valueReference '<text>' <why>"; the blank-separated numbers of text (value
// references, indices) into v, false at the first word that is none ("2x"), the ones before it
// in v; a "clocks" attribute into refs (room for FMU_MaxClockRefs) and *n, true, or false after
// the error "<context>: attribute clocks=... is not a list of value references" or "... More
// than 32 clocks ...".
bool fmu_read_vr(const char *text, const std::string &context, unsigned *vr);
bool fmu_read_uints(const char *text, std::vector<long> &v);
bool fmu_read_clock_refs(const char *text, const std::string &context, unsigned *refs, int *n);
// The name of a type code as the model description writes it ("Float64", "Int8", "Real" ...).
const char *fmu_type_name(int type);
// The names of a causality and a variability code of any version as the model description
// writes them ("calculatedParameter", "continuous" ...); "?" for a code of none.
const char *fmu_causality_name(int causality);
const char *fmu_variability_name(int variability);

// Fills the zeroed var from the variable's element; context holds the model description's path
// and receives the variable's name. 0, or -1 after logging.
int fmu_get_variable(tFMUVar *var, mxml_node_t *element, std::string &context, const tFMU *fmu);
// The platform folders below <fmuDir>/binaries, sorted, as "'binaries/<name>', ..."; "" when
// there are none.
std::string fmu_binary_platforms(const std::string &fmuDir);
// Whether name (a kind or a model identifier) is a plain name that leads nowhere as a path: not
// empty, no '/', '\\' or "..".
bool fmu_identifier_is_name(const char *name);
// The model description as messages name it: mdShown, or the file mdPath.
inline const char *fmu_md_shown(const tFMU *fmu)
{
    return fmu->mdShown.empty() ? fmu->mdPath.c_str() : fmu->mdShown.c_str();
}
// Reads fmu->mdPath into fmu: version, identifiers, interface flags, variables (unique names),
// the model structure and the FMI 3.0 clocks and default experiment. The tree stays in fmu->xml.
// 0, or -1 after logging.
int fmu_read_model_description(tFMU *fmu);
// Frees the record and everything it owns.
void fmu_free(tFMU *fmu);
// The first variable with value reference vr and type code type (FMI 3.0: any type); NULL.
const tFMUVar *FMU_LookupVarRef(const tFMU *fmu, int type, unsigned vr);

// ---- binaries (FMU_Lib.cpp) ----

// Makes the caller a user of the FMU's binary (loading it and resolving every entry point of
// its version on the first use). 0, or -1 after logging.
int FMU_LoadLibrary(tFMU *fmu);
// Ends one use; the last one unloads the binary.
void FMU_UnloadLibrary(tFMU *fmu);
// The platform directory of the binaries below "binaries/" for a version.
const char *fmu_platform_dir(int fmiVersion);

// ---- cache (FMU_Fetch.cpp) ----

void fmu_cache_clear(); // frees every cached FMU
