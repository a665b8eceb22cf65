// One instance of an FMI 2.0 co-simulation FMU: its record with the exchanged variables, the
// links that feed and read them, its state under the FMI 2.0 state machine, and the routines
// that the instance's files and the routines every instance kind shares (cosim/fmi/FMUSlave_Common)
// use. Internal to cosim.
#pragma once

#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMUSlave.h"
#include "cosim/fmi/FMU_Internal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct tDDictEntry;
struct tQORMutex;
struct tSampling;
struct tUDF;
typedef double (*tDDictGetFunc)(const void *var);
typedef void (*tDDictSetFunc)(double value, void *var);

// The 8-byte value cell of an exchanged variable. FMI 2.0 Integer, Enumeration and Boolean
// values are 32-bit integers in the low half (the upper half stays 0); FMI 3.0 values take the
// width of their type from the cell's start; String and Binary values are owned buffers.
union tFMUCell {
    double d;
    float f;
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i;
    uint32_t u32;
    int64_t l;
    uint64_t u64;
    char *s;
};

// One exchanged FMU variable.
struct tFMUSlaveVar {
    const tFMUVar *var;  // the model description's variable (owned by the FMU)
    tDDictEntry *entry;  // its quantity, or NULL
    tDDictGetFunc get;   // reads the cell as a double (NULL for String)
    tDDictSetFunc set;   // writes a double into the cell (NULL for String)
    void *valuePtr;      // &value; NULL for String
    tFMUCell value;      // the current value
    tFMUCell prev;       // tunable parameters: the value last sent; String: a second copy
    size_t size;         // Binary: the bytes at value.s (the buffer holds one more, a 0)
    size_t cap;          // String, Binary: the bytes value.s holds before its 0 (fmu_cell_put keeps it)
};

// String and Binary cells keep their buffer from value to value: fmu_cell_put copies n bytes (and
// a 0) into it, growing it only for a longer value than any before, so that the cycles of a steady
// run allocate nothing. bytes NULL: the cell holds no value. fmu_cell_reserve makes room for n
// bytes and returns the buffer (size n), to be written by the caller. -1 / NULL when it could not
// grow (the cell then holds no value).
int fmu_cell_put(tFMUSlaveVar *v, const void *bytes, size_t n);
char *fmu_cell_reserve(tFMUSlaveVar *v, size_t n);

// Link types (the values of the ".Link" keys), also the destination kinds.
enum tFMULinkType {
    FMULink_Invalid = 0,
    FMULink_None = 1,
    FMULink_RTExpr = 2,
    FMULink_IFVar = 3,
    FMULink_FMUVar = 4,
    FMULink_DDict = 5,
    FMULink_Value = 6,
    FMULink_OSMPCell = 7
};

struct tFMU2Slave;

// One link: where a value comes from and where it goes.
struct tFMULink {
    tFMU2Slave *slave;
    int disabled;      // 1 after its first error, or when an expression program serves it
    double factor;     // ".Factor", default 1
    double offset;     // ".Offset", default 0
    int type;          // tFMULinkType of the source
    void *dst;         // tFMUSlaveVar, tFMUIFVar, tDDictEntry or int32_t by destination kind
    union {
        tFMUIFVar *ifVar;
        tFMUSlaveVar *fmuVar;
        tDDictEntry *entry;
        char *text;    // Value: owned copy of the constant
        int32_t *cell; // OSMP cell
    } src;
    double value;      // Value: the number of the constant
    int64_t exact;     // Value: an integer constant's every digit (a UInt64's bits)
    unsigned char exact64; // Value on a 64-bit integer: exact goes into the cell, not value
};

// The FMI 2.0 states.
enum tFMI2State {
    FMI2_Instantiated = 0,
    FMI2_InitializationMode = 1,
    FMI2_StepComplete = 2,
    FMI2_StepInProgress = 3,
    FMI2_StepFailed = 4,
    FMI2_StepCanceled = 5,
    FMI2_Terminated = 6,
    FMI2_Error = 7,
    FMI2_Fatal = 8
};

// Groups of the calls the FMI 2.0 state machine guards (fmi2Get* and fmi2Set* each one group).
enum tFMI2Call {
    FMI2Call_Setup = 0,
    FMI2Call_EnterInit,
    FMI2Call_ExitInit,
    FMI2Call_Terminate,
    FMI2Call_Get,
    FMI2Call_Set,
    FMI2Call_DoStep,
    FMI2Call_Cancel,
    FMI2Call_N
};
// 1 when the state permits the call, else 0 (also for a state or call outside the tables).
int fmi2_is_valid_call(int state, int call);
// The state a permitted call with that status leads to; a call not permitted leaves the state.
int fmi2_state_machine(int state, int call, fmi2Status status);

// The instance record; head first.
struct tFMU2Slave {
    tFMUSlave head;
    tFMU *fmu;                     // not owned
    char *instanceName;            // owned
    char *paramPrefix;             // owned
    fmi2Component component;
    void *context;                 // the caller's
    unsigned char terminateAfterTestrun; // "FMU.TerminateAfterTestrun"
    unsigned char terminated;            // the FMU side is terminated and freed
    tQORMutex *mutex;              // Calc against the test-run end
    tFMUIFVarTable ifVars;         // own copy of the class's table (names shared)
    int nClassVars[FMUVarClass_N];
    tFMUSlaveVar *classVars[FMUVarClass_N];
    int nDeclIn, nDeclOut, nDeclPar, nDeclLocal; // quantities declared per class
    int nInLinks, nIFLinks, nDDictLinks;
    tFMULink *inLinks, *ifLinks, *ddictLinks;
    int nOSMPOutLinks, nOSMPCfgLinks;  // sensor-model FMUs: output cells into the connected
    tFMULink *osmpOutLinks, *osmpCfgLinks; // output entries, config entries into the parameters
    tUDF *inputUDF, *outputUDF;
    int fmiState;                  // tFMI2State
    double time;                   // current communication point [s]
    tSampling *sampling;
    fmi2CallbackFunctions callbacks; // the component environment is this record
};

tFMUSlave *FMU2Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix,
                         tInfo *inf, double stepSize);

// ---- links and quantities (FMU2Slave_Links.cpp) ----

// Sets up the links of a new instance from its FMU's plug-in info file (inputs, interface
// variables, dictionary quantities, the two expression programs); every faulty link is reported.
// 0, or 1 when one was.
int fmu2_links_setup(tFMU2Slave *slave);
// Evaluates n links into destinations of kind; 1 when it reported an error in this pass.
int interpret_links(tFMULink *links, int n, void *ifBase, int kind);
// Declares the quantities of one class ("FMU.<instance>.In." ...); rebind 1 declares them again
// on a static cell. The number declared.
int slave_quants_setup(tFMU2Slave *slave, int varClass, int rebind);
void fmu2_links_free(tFMU2Slave *slave);
// The link type of a ".Link" value.
int str2linktype(const char *text);

// ---- shared by the instances (FMUSlave_Common.cpp) ----

// Whether a call of an instance's Calc with dt [s] moves the FMU's time: dt above 0 and the
// simulation time moving with it (not at the static start, in the start cycles or the end phases
// of a test run, nor while it is paused or the program idles between runs, where the time stands).
// A call that does not move it exchanges the inputs and outputs without a step, so that the FMU's
// communication points are the simulation's times from its 0 on, and no FMU is asked for a step of
// size 0.
bool fmu_time_moves(double dt);

// Parameter mappings of "FMU.ParameterMappings": (FMU parameter, key), sorted by parameter;
// each line taken without its comment, a line that is no pair and words behind a pair warned of
// (unless warn is false: a second reader of the lines the instance layer has warned of).
typedef std::vector<std::pair<std::string, std::string>> tFMUParMappings;
tFMUParMappings parmappings_read(tInfo *pluginfo, bool warn = true);
const char *parmappings_map_key(const tFMUParMappings &table, const char *name);
// A parameter whose mapping names a key that inf, the model's parameters, does not hold: the FMU
// would run on its start value without a word, so the instance is refused. Logs "<prefix>: FMU
// parameter '<param>' is read from the key '<key>', which file '<inf's file>' does not hold
// (FMU.ParameterMappings, file '<plug-in info file>')" (EC_Init), the prefix being the model's
// parameter prefix (the instance's name where it has none).
void parmappings_missing_key(const tFMU *fmu, const char *instanceName, const char *paramPrefix,
                             const char *param, const char *key, tInfo *inf);
// A key of the model's parameters inf that names a variable of the FMU which no key sets
// (<prefix>.<name>, or the key its mapping names) would set nothing: an output, a local (a
// state's derivative), a calculated parameter, the independent variable, a structural
// parameter, a constant given another value than its own. Each is refused, naming instance,
// variable with its causality and variability, key, value, why and file (EC_Init); true when
// one was. A constant given its own value is taken. Nothing is checked where the instance
// reads no keys (no inf, FMU.InitParamStartValues 0).
bool fmu_unsettable_keys_refused(const tFMU2Slave *s, tInfo *inf, const tFMUParMappings &mappings);
// A new text (free) naming an instance: the FMU's name, or name.<n> for its n-th further user.
char *make_instance_name(const tFMU *fmu, const char *suffix);
// The start of every version's New: the FMU's library loaded, the instance's name made into *name
// (the warning of debug logging at the FMU's first instance), a zeroed record of size bytes.
// NULL when the library does not load or there is no memory (the library released again).
void *fmu_slave_alloc(tFMU *fmu, const char *instanceSuffix, size_t size, char **name);
void *callback_allocate(size_t count, size_t size);
void callback_free(void *p);
void callback_logger(void *first, fmi2String instanceName, fmi2Status status, fmi2String category,
                     fmi2String message, ...);
// The same for FMI 1.0 FMUs, which hand back their component (NULL while instantiated).
void callback_logger1(fmiComponent c, fmiString instanceName, fmiStatus status, fmiString category,
                      fmiString message, ...);
// text with the FMU's variable references "#<type><vr>#" replaced by the variables' names,
// "##" by "#", into out (2048 bytes); fmu may be NULL (nothing is replaced then).
void interpret_hash_chars(char *out, const tFMU *fmu, const char *text);
// Copies the table (count and capacity equal; names, units and handlers stay the proxy's).
void ifvars_shallow_copy(tFMUIFVarTable *dst, const tFMUIFVarTable *table);

// ---- what the FMI 1.0 instance takes over from the FMI 2.0 one (FMU2Slave.cpp) ----

// The exchanged variables by class, in model-description order, with their handlers; -1 when
// out of memory.
int fmu2_build_class_vars(tFMU2Slave *s);
// Start values of a class, then the values of the model's parameter file; false when a
// parameter's key is a text (reported).
bool fmu2_start_values(tFMU2Slave *s, int varClass, tInfo *inf, const tFMUParMappings &mappings);
// The interface and dictionary links and the output program; -1 on the first failure.
int fmu2_forward_outputs(tFMU2Slave *s, void *ifBase);
// Frees the record and what it owns (its quantities rebound first); the FMU side is gone already.
void fmu2_slave_free(tFMU2Slave *s);
// Whether the value of key in inf (a value key) is a value of var's type (v3: FMI 3.0 widths);
// false after logging instance, variable, key, value and file.
bool parameterValueOk(const char *instance, const tFMUVar &var, tInfo *inf, const std::string &key,
                      bool v3);
// The head's context and address operations of the FMI 2.0 instance.
void fmu2_set_common_ops(tFMUSlave *head);
// The plug-in info file's parameter mappings; each naming no variable of the FMU is warned.
tFMUParMappings fmu2_read_parmappings(const tFMU *fmu);
