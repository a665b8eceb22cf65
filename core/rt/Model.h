// Model class registry: every exchangeable sub-model belongs to one of 60 numbered classes, and
// each class holds the kinds registered for it at start-up as function tables with a version
// range. Owners look a kind up by name and optional version at every test-run start. Also the
// identification of a sub-model's kind from its parameters (kind keys and file idents).
#pragma once

#include "infofile/Info.h"

#include <cstdint>

// ---- model classes ----

enum tModelClass {
    ModelClass_Environment = 1,
    ModelClass_PTEngineCU = 2,
    ModelClass_PTEngine = 3,
    ModelClass_PTMotorCU = 4,
    ModelClass_PTMotor = 5,
    ModelClass_PTTransmCU = 6,
    ModelClass_PTClutch = 7,
    ModelClass_PTGearBox = 8,
    ModelClass_PTDriveLine = 9,
    ModelClass_PTDriveLineXWD = 10,
    ModelClass_PowerTrain = 11,
    ModelClass_PowerTrainXWD = 12,
    ModelClass_PTControl = 13,
    ModelClass_PTControlOSM = 14,
    ModelClass_PTGenCoupling = 15,
    ModelClass_PTBatteryCU = 16,
    ModelClass_PTInverter = 17,
    ModelClass_PTBattery = 18,
    ModelClass_PTPowerSupply = 19,
    ModelClass_UniversalMC = 20,
    ModelClass_Steering = 21,
    ModelClass_Tire = 22,
    ModelClass_TireCPMod = 23,
    ModelClass_Aero = 24,
    ModelClass_Susp_FrcSystem = 25,
    ModelClass_Susp_SpringSystem = 26,
    ModelClass_Susp_Spring = 27,
    ModelClass_Susp_ParasiticEffects = 28,
    ModelClass_Susp_TopMount = 29,
    ModelClass_Susp_DamperSystem = 30,
    ModelClass_Susp_Damper = 31,
    ModelClass_Susp_BufferSystem = 32,
    ModelClass_Susp_Buffer = 33,
    ModelClass_Susp_StabiSystem = 34,
    ModelClass_Susp_Stabi = 35,
    ModelClass_SuspControl = 36,
    ModelClass_SuspExtFrcs = 37,
    ModelClass_SuspEF_Spring = 38,
    ModelClass_SuspEF_Damper = 39,
    ModelClass_SuspEF_Buffer = 40,
    ModelClass_SuspEF_Stabi = 41,
    ModelClass_MCycleSuspFront = 42,
    ModelClass_MCycleSuspRear = 43,
    ModelClass_MCycleSuspFrcEl = 44,
    ModelClass_UserDriver = 45,
    ModelClass_VehicleControl = 46,
    ModelClass_VhclOperator = 47,
    ModelClass_SelectorCtrlMapping = 48,
    ModelClass_Brake = 49,
    ModelClass_HydBrakeSystem = 50,
    ModelClass_HydBrakeControl = 51,
    ModelClass_AirBrakeSystem = 52,
    ModelClass_AirBrakeControl = 53,
    ModelClass_SuspKnC = 54,
    ModelClass_SuspKnC_Kin = 55,
    ModelClass_SuspKnC_Com = 56,
    ModelClass_Vehicle = 57,
    ModelClass_Generic = 58,
    ModelClass_TrfFollow = 59,
    ModelClass_TrfLaneChange = 60,
    ModelClass_Last = 60 // highest class number
};

// ---- function table of a kind ----

// An operation whose arguments the owner of the class fixes. Store a function with Model_Op and
// call it through Model_OpAs with the class's signature.
typedef void (*tModelFunc)();
// DeclQuants (instance; NULL once at registration) and ParamsChanged (instance → nonzero when
// data the kind reads by itself changed since New) have the same form in every class: the
// registry and the parameter-file bindings call them.
typedef void (*tModelDeclQuantsFunc)(void *instance);
typedef int (*tModelParamsChangedFunc)(void *instance);

template <class F>
inline tModelFunc Model_Op(F *fn)
{
    return reinterpret_cast<tModelFunc>(fn);
}
template <class F>
inline F *Model_OpAs(tModelFunc op)
{
    return reinterpret_cast<F *>(op);
}

// Ten operation slots after the versions; NULL where the kind does not offer the operation.
// Slots whose meaning depends on the class group carry one name per meaning:
//   most classes:  5 -, 6 ModelCheck, 7 CreateAnimMsg, 8 ParamsChanged,    9 -, 10 -
//   Steering (21): 5 SaveState, 6 LoadState, 7 -,      8 -, 9 -, 10 Steer_ParamsChanged
//   PTTransmCU, PTClutch, PTGearBox, PTDriveLine, PowerTrain, VhclOperator (6-9, 11, 47):
//                  5 -, 6 ModelCheck, 7 -, 8 PreSimSetup, 9 PT_ParamsChanged, 10 -
//   Tire (22): slot 9 holds the flag Tire_OwnContact (nonzero: the kind finds its own contact
//   point and wheel-carrier loads).
struct tModelClassDesc {
    int VersionId;                   // current version; 0 or less is stored as 1
    int CompatVersionId;             // oldest parameter version still served; 0 or less: VersionId
    tModelFunc New;                  // 1: instance from a parameter handle, NULL on failure
    tModelFunc Calc;                 // 2: one cycle
    tModelFunc Delete;               // 3: frees an instance
    tModelDeclQuantsFunc DeclQuants; // 4: declares the instance's quantities
    union {                          // 5
        tModelFunc Slot5;
        tModelFunc SaveState;
    };
    union { // 6
        tModelFunc ModelCheck;
        tModelFunc LoadState;
    };
    tModelFunc CreateAnimMsg; // 7 (the SuspKnC kinds)
    union {                   // 8
        tModelParamsChangedFunc ParamsChanged;
        tModelFunc PreSimSetup;
    };
    union { // 9
        tModelFunc Slot9;
        tModelParamsChangedFunc PT_ParamsChanged;
        intptr_t Tire_OwnContact;
    };
    union { // 10
        tModelFunc Slot10;
        tModelParamsChangedFunc Steer_ParamsChanged;
        const struct tTireBatchOps *Tire_Batch; // a tire kind's tires together (vehicle/tire/Tire.h)
    };
};

// How a kind was registered (tModelClassEntry.origin).
enum {
    ModelOrigin_User = 0,           // Model_Register; also an FMU proxy
    ModelOrigin_QOR = 1,            // Model_RegisterQOR: built-in kind
    ModelOrigin_NoVersionCheck = 2, // bit: external files carry their own version numbering
    ModelOrigin_QORv = 3            // Model_RegisterQORv
};

// One registered kind; the registry owns it.
struct tModelClassEntry {
    char *name;                    // kind name (owned copy)
    int origin;                    // ModelOrigin_*
    tModelClassDesc desc;          // copy with normalised versions; look-ups hand out its address
    tModelClassEntry *next;        // next older entry of the same class
    tModelClassEntry *olderOfName; // next older entry of the same class and name
};

// ---- FMU proxies ----

// When no registered kind serves a look-up, an FMU may: the FMU layer (co-simulation) lives
// above the registry, so the program installs its set-up, clean-up and proxy look-up here.
// A NULL entry is skipped; without a look-up no FMU serves a class.
typedef struct tModelFMU {
    int (*FMU_Init)(void);
    int (*FMU_Cleanup)(void);
    tModelClassDesc *(*FMU_LookupProxy)(unsigned modelClass, const char *kind);
    // After "Unknown kind": why an FMU of that name serves no class asked for; NULL: nothing more.
    void (*FMU_ExplainUnknownKind)(const char *kind);
} tModelFMU;
extern tModelFMU Model_FMU;

// ---- registry ----

// Empties the registry and starts the FMU layer; 0. Once at start-up, before registrations.
int Model_Init();
// Cleans up the FMU layer, then frees every entry. Handed-out tables become invalid.
void Model_Cleanup();

// Register a kind under a class (origins 0, 1 and 3). The descriptor is copied; when its
// DeclQuants is set it is called once with NULL. 0; -2 class outside 1..60; -3 kind name
// empty or longer than 127 characters (it could never be looked up); -4 the name is
// registered with an overlapping version range; -1 out of memory. Failures are logged.
int Model_Register(int modelClass, const char *kind, const tModelClassDesc *desc);
int Model_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc);
int Model_RegisterQORv(int modelClass, const char *kind, const tModelClassDesc *desc);
// The same for the program's own kinds, which the vehicle registers at every start of its
// models: 0 without a second entry when the kind is already registered with the same New and
// Calc (no conflict), else Model_RegisterQOR (versioned: Model_RegisterQORv).
int Model_RegisterQOROnce(int modelClass, const char *kind, const tModelClassDesc *desc,
                          int versioned = 0);

// The table serving kindText ("name" or "name version", the version as the kind keys read it;
// a version that is refused there serves nothing) in the class:
// without version (or 0) the newest entry of that name, with version v the newest whose range
// holds v; else the FMU proxy of the class; else NULL (nothing logged). origin, when given,
// receives the entry's origin (0 for an FMU proxy) and is left unchanged when nothing is found.
// Valid until Model_Cleanup.
const tModelClassDesc *Model_Lookup2(int modelClass, const char *kindText, int *origin);
const tModelClassDesc *Model_Lookup(int modelClass, const char *kindText);
// Model_Lookup2 for an owner: when nothing serves kindText, logs the usual EC_Init error
// "<prefix>: Unknown kind '<kindText>', version <version>" (version as identified), followed by
// where the kind was read when inf and kindKey are given (Model_LogUnknownKind).
const tModelClassDesc *Model_Lookup_Log(int modelClass, const char *prefix, const char *kindText,
                                        int version, int *origin, tInfo *inf = nullptr,
                                        const char *kindKey = nullptr);
// The error of a kind that no one registered, named by the key it was read from: "<prefix>:
// Unknown kind '<kind>', version <version>, key '<kindKey>', file '<file>'" (EC_Init; the log's
// error count alone says so, as it did without the key). Without inf or kindKey the key is left
// out.
void Model_LogUnknownKind(tInfo *inf, const char *kindKey, const char *prefix, const char *kind,
                          int version);

// Class number 1..60 whose name equals name exactly (case-sensitive), 0 if none.
int Model_LookupClass(const char *name);
// Name of the class. Numbers outside 1..60 give "ModelClass_<n>" in one static buffer that
// the next such call overwrites.
const char *Model_Class2Str(unsigned modelClass);

// Sets "<class>.Models" for all 60 classes in inf: one line per kind, newest first, as
// "%-20s\tv%d (compat. v%d)"; an empty text for a class without kinds.
void Model_ExportConfig(tInfo *inf);

// Ready-made ParamsChanged for kinds that read nothing outside their parameter handle: 0.
int ParamsChanged_IgnoreCheck(void *instance);

// ---- plug-in steps under way ----

// A plug-in's step marks itself while it runs, so that a program that must end while a step
// holds its run (a signal that cannot act until the step returns) can name the plug-in. who is
// the plug-in's instance, nameOf gives its name when asked (only then, from another thread
// while the step still runs). Lock-free, no allocation. The mark for Model_StepEnd; -1 when
// more steps than it keeps run at once (that one is not named).
int Model_StepBegin(const void *who, const char *(*nameOf)(const void *who));
void Model_StepEnd(int mark);
// The name of the step under way for the longest time and its seconds so far; NULL when no
// step is under way.
const char *Model_StepHeld(double *seconds);
// The seconds of the longest step that ended on the calling thread since its last call (0 when
// none ended), and the name of its plug-in, asked after it (NULL when none, or when the plug-in
// is gone). A cycle-time monitor asks each pass of its thread, so that a late cycle names a
// plug-in that held it: no allocation, no lock.
double Model_StepLongest(void);
const char *Model_StepLongestName(void);

// ---- kind keys, file idents and sub-model identification ----
// Failures are logged as EC_Init errors unless a NoLogErr variant gets an err pointer. Kind
// names come back in static buffers (one for kind keys, one for external idents) that the next
// call of the same group overwrites. version may be NULL everywhere. Version bounds: both >= 0
// and equal: exactly that version; both >= 0: minVer..maxVer; either negative: any version.
// A version is the word after the kind or type, a whole number as the parameter readers take
// one ("3", "14.0"); a word that begins as a number but is no whole one ("3x", "1.5") is
// refused, a word that is no number at all is no version; text after that word is not read.

// Result of the identification of a sub-model.
struct tParamIdent {
    tInfo *inf;       // handle with the sub-model's parameters; NULL on failure. A handle
                      // other than the owner's (isExternal) belongs to the caller.
    int isExternal;   // 1: parameters come from the file named by "<prefix>.FName"
    int version;      // version found, -1 when none was identified
    const char *kind; // kind name (static buffer), NULL when none was identified
};

// The handle with the sub-model's parameters: inf itself, or a new handle read from the file
// named by "<prefix>.FName" (below <project>/<data>/<subfolder>, else <data>/<subfolder>).
// NULL when both "<prefix>.FName" and "<prefix>.Kind" are given or the file cannot be read.
tInfo *SimCore_GetParamHandle(tInfo *inf, const char *prefix);

// Kind name and version from "<prefix>.Kind" ("name [version]"); defaultKind when the key is
// missing or empty. NULL on failure; the err codes are -1 missing, -2 illegal value,
// -3 unsupported version, 0 success.
const char *SimCore_ParseKindKey(tInfo *inf, const char *prefix, const char *defaultKind,
                                 int minVer, int maxVer, int *version);
const char *SimCore_ParseKindKeyNoLogErr(tInfo *inf, const char *prefix, const char *defaultKind,
                                         int minVer, int maxVer, int *version, int *err);

// Checks "FileIdent" = "Vantorix-<typeName> <version>" (or altTypeName, which may be NULL);
// 0, or -1 after logging. The NoLogErr twin hands the failure back in *err instead (when err is
// given): -1 missing FileIdent, -2 format, -3 version, 0 success.
int SimCore_ParseFileIdent(tInfo *inf, const char *typeName, int minVer, int maxVer, int *version);
int SimCore_ParseFileIdent2(tInfo *inf, const char *typeName, const char *altTypeName, int minVer,
                            int maxVer, int *version);
int SimCore_ParseFileIdentNoLogErr(tInfo *inf, const char *typeName, int minVer, int maxVer,
                                   int *version, int *err);

// Kind name from "FileIdent" = "Vantorix-<className>-<kind> <version>" of an external
// sub-model file, or NULL. err codes: -1 missing FileIdent, -2 format, -3 version, 0 success.
const char *SimCore_ParseExtFileIdent(tInfo *inf, const char *className, int minVer, int maxVer,
                                      int *version);
const char *SimCore_ParseExtFileIdentNoLogErr(tInfo *inf, const char *className, int minVer,
                                              int maxVer, int *version, int *err);

// 1 when a kind key names the external case: empty (or NULL) or "FileIdent"; else 0.
int SimCore_KindKeyMeansExtFile(const char *key);

// The key an identified sub-model's kind was read from: "FileIdent" for parameters in a file of
// their own (id->isExternal), else "<keyPrefix>.Kind". In a buffer the next call overwrites.
const char *Model_KindKey(const tParamIdent *id, const char *keyPrefix);

// Kind and version of a sub-model inside its New: from "<prefix>.Kind" when key is such a kind
// key, else from the external ident of inf with the class name. NULL on failure (logged).
const char *SimCore_GetKindInfo(tInfo *inf, int modelClass, const char *key, int minVer, int maxVer,
                                int *version);

// Identify a sub-model of the class configured under prefix in the vehicle's (or the test
// run's) parameters: fills id and returns its handle (also when no kind was identified, so that
// the caller can delete a handle of its own), NULL when no handle could be had. A built-in kind
// in an external file must carry version 14.
tInfo *SimCore_Identify_VhclParams(tParamIdent *id, tInfo *inf, unsigned modelClass,
                                   const char *prefix, const char *defaultKind);
tInfo *SimCore_Identify_TestrunParams(tParamIdent *id, tInfo *inf, unsigned modelClass,
                                      const char *prefix, const char *defaultKind);
