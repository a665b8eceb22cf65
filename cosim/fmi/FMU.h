// FMU layer: imported co-simulation FMUs serve model classes in place of built-in kinds. The
// module that owns a class registers a proxy for it (a descriptor with New, Calc and Delete and
// the class's interface variables); the model registry falls back to the proxy when a test run
// names a kind that no built-in kind serves and an FMU of that name can be fetched from the
// project's (or a data pool's) Plugins directory. Also the layer's life cycle and the plug-in
// interface file. Everything here runs in the main thread or the test-run start thread; the
// tables are not locked. The instances are driven through cosim/fmi/FMUSlave.h.
#pragma once

#include "core/rt/Model.h"

struct tInfo;
struct tTxt;
typedef struct tFMU tFMU; // one fetched FMU (cosim/fmi/FMU_Internal.h)

// ---- interface variables of a model class ----

// Direction bits of an interface variable.
enum { FMU_IFVar_In = 1, FMU_IFVar_Out = 2, FMU_IFVar_Param = 4 };

typedef double (*tFMUIFGetFunc)(const void *var);
typedef void (*tFMUIFSetFunc)(double value, void *var);

// One interface variable: a field of the class's interface record (by offset from the record
// handed to each Calc) or a value at an address of its own (configuration values).
typedef struct tFMUIFVar {
    char *name;        // as the FMU's links name it, e.g. "WhlAng", "CfgIF.Ang" (owned by the proxy)
    char *unit;        // "" when none (owned by the proxy)
    int dir;           // FMU_IFVar_* bits; input and output may be set together
    int type;          // dictionary type 0 .. 11 (DDict_Double .. DDict_UChar)
    tFMUIFGetFunc get; // the type's read handler
    tFMUIFSetFunc set; // the type's write handler
    void *addr;        // absolute address, or NULL: record base + offset
    int offset;        // byte offset in the interface record
} tFMUIFVar;

// A table of interface variables in declaration order.
typedef struct tFMUIFVarTable {
    int nIFVars;
    int maxIFVars;
    tFMUIFVar *ifVars;
} tFMUIFVarTable;

// One documented configuration key of a class.
typedef struct tFMUConfigParam {
    char *name; // key of the FMU's plug-in info file, e.g. "Steering.SInputKind"
    int kind;   // 1 single-line value, 2 text
    tTxt *doc;  // help lines (possibly none)
} tFMUConfigParam;

// The proxy of one model class.
typedef struct tFMUProxy {
    int registered;        // 1 once registered
    tModelClassDesc desc;  // copy of the descriptor: New, Calc, Delete
    tFMUIFVarTable vars;   // interface variables (capacity 9, doubled when full)
    int nConfigs;          // configuration keys
    int maxConfigs;        // capacity of configs (3, doubled when full)
    tFMUConfigParam *configs;
} tFMUProxy;

// Registers the proxy of modelClass with a copy of desc and empty tables (a class registered
// before is warned about and its old vocabulary dropped).
void FMU_RegisterProxy(int modelClass, const tModelClassDesc *desc);
// Declare an interface variable of a registered class as input, output or parameter: name and
// unit are copied, type is the dictionary type, addr an address or NULL, offset the byte offset
// in the interface record. A name declared again with the same type, address and offset gains
// the new direction. 0, or -1 after logging (class not registered, both addr and offset given
// for an input or output, a redefinition that differs, a type outside 0 .. 11).
int FMU_AddInput(int modelClass, const char *name, const char *unit, int type, void *addr,
                 int offset);
int FMU_AddOutput(int modelClass, const char *name, const char *unit, int type, void *addr,
                  int offset);
int FMU_AddParam(int modelClass, const char *name, const char *unit, int type, void *addr,
                 int offset);
// Documented configuration keys with help lines (a NULL-terminated list): kind 1 a single-line
// value, kind 2 a text. 0, or -1 after logging.
int FMU_AddConfigStr(int modelClass, const char *key, ...);
int FMU_AddConfigTxt(int modelClass, const char *key, ...);

// The names of the 12 wheel slots in slot order, as the FMU variables and keys of per-wheel
// values carry them whatever the vehicle: "FL", "FR", "RL", "RR", "RL2", "RR2", "FL2", "FR2",
// "RL3", "RR3", "RL4", "RR4".
extern const char *const FMU_WheelSlotName[12];

// One field of a record as a row of a class's vocabulary: its name (the part between the prefix
// and the suffix of its group), unit, dictionary type and byte offset in the group's record.
typedef struct tFMUField {
    const char *name;
    const char *unit;
    int type;
    int offset;
} tFMUField;

// Declares the n rows as interface variables of modelClass named "<prefix><name><suffix>":
// with dir FMU_IFVar_In or FMU_IFVar_Out at base + the row's offset, with both bits each row as
// an input and then as an output, with FMU_IFVar_Param as parameters without address (their
// offsets are the configuration record's, which the proxy's New binds per instance).
void FMU_AddFields(int modelClass, int dir, const char *prefix, const char *suffix, int base,
                   const tFMUField *rows, int n);
template <int N>
inline void FMU_AddFields(int modelClass, int dir, const char *prefix, const char *suffix, int base,
                          const tFMUField (&rows)[N])
{
    FMU_AddFields(modelClass, dir, prefix, suffix, base, rows, N);
}

// The first entry of table named name exactly whose direction shares a bit with mask; NULL.
tFMUIFVar *FMU_LookupIFVar(const tFMUIFVarTable *table, const char *name, int mask);
// The proxy slot of the class (registered or not), its deferred variables and keys made; NULL
// outside 1 .. 60.
tFMUProxy *FMU_GetProxy(int modelClass);
// 1 when the class has a proxy; makes none of its deferred variables.
int FMU_ProxyRegistered(int modelClass);
// The registered class's variables and keys are declared by make(modelClass) when first needed
// (FMU_GetProxy, a further declaration of the class, the plug-in interface file) instead of at
// the registration: a program start whose vehicle has no FMU never formats them.
void FMU_DeferFields(int modelClass, void (*make)(int modelClass));

// ---- fetched FMUs ----

// The proxy descriptor of modelClass when the class has a proxy and an FMU named kind (a kind
// name without version) can be fetched for it; else NULL. The registry's fall-back.
tModelClassDesc *FMU_LookupProxy(unsigned modelClass, const char *kind);
// The FMU named kind for the class, from the cache or read anew from Plugins/<kind>.fmu, its
// unpacked directory and Plugins/<kind>.pluginfo; NULL (the reason logged) when there is none
// or it cannot be used. A kind that would name a path ("/", "\" or "..") is no FMU.
tFMU *FMU_Fetch(int modelClass, const char *kind);
// For a kind that a start found in no class: logs for each cached FMU of that name the class its
// plug-in info file names (an FMU imported for another class than the one that names it).
void FMU_ExplainUnknownKind(const char *kind);
// The cached FMU of the class named kind, or NULL; reads no file.
tFMU *FMU_Lookup(int modelClass, const char *kind);
const char *FMU_GetName(const tFMU *fmu);           // the kind name it was fetched by
tInfo *FMU_GetPluginfo(const tFMU *fmu);            // its plug-in info file (owned by the FMU)
const char *FMU_GetAuxiliaryModel(const tFMU *fmu); // "FMU.AuxiliaryModel", or NULL

// FMI version codes: 256 "1.0", 257 "1.0.1", 511 another "1.x"; 512 "2.0", 513 "2.0.1", 767
// another "2.x"; 768 "3.0"; 0 anything else (NULL included).
int FMU_Str2FMIVersion(const char *text);
const char *FMU_FMIVersion2Str(int code); // "unknown" for other codes

// ---- life cycle ----

// Sets up the layer (proxy table, cache, instance mapping, the XML error callback); 0. The
// registry calls it once at start-up, before the owners register their proxies.
int FMU_Init();
// Frees everything the layer holds (proxies, fetched FMUs, the log file); 0.
int FMU_Cleanup();

// Reads the layer's settings of the simulation parameters ("FMU.Debug", "FMU.UseDVA",
// "FMU.Logging.Start", "FMU.Logging.ExcludeCategs", "FMU.Logging.ToFile") at a test-run start.
void FMU_TestRun_Start(void);
// The test-run end call of every live FMU instance (an FMU asked to terminate after the test
// run ends its work here).
void FMU_TestRun_End(void);

// ---- plug-in interface file ----

// Writes the plug-in interface file (the model classes with their proxies' variables and
// configuration keys) to path, creating missing directories; creator follows the product word
// in "FileCreator". The write result: 0, or negative after a warning.
int FMU_WritePlugIFs(const char *path, const char *creator);
// 1 when the plug-in interface file at path is missing, unreadable or older than this program
// ("FileVersion" below FMU_PlugIFsVersion, or not within the file's first 4 KiB, where the
// program writes it), else 0. Reads the head of the file only.
int FMU_PlugIFsOutdated(const char *path);
// Version number written as "FileVersion": the program's version as an integer.
extern const int FMU_PlugIFsVersion;
