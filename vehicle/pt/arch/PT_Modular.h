// The modular power train: a topology of components named in the parameter file, their signals
// wired by name. The registry of the component classes and their interface-variable tables,
// the link records and their transfer, the topology reader with its diagnostics, and the kind
// "Modular" of class 11 that builds and runs a topology. Main thread at start-up and creation;
// the cycle only transfers values along links resolved at creation and allocates nothing.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"

#include <string>

struct tInfo;
struct tPowerTrainCfgIF;
struct tPTPreSimIF;

// Modular component classes: the modular power train's own numbering.
enum tPTModelClass {
    PTMC_None = 0,
    PTMC_Control = 1,
    PTMC_EngineCU = 2,
    PTMC_MotorCU = 3,
    PTMC_TransmCU = 4,
    PTMC_BatteryCU = 5,
    PTMC_UniversalMC = 6,
    PTMC_Powertrain = 7,
    PTMC_Engine = 8,
    PTMC_Motor = 9,
    PTMC_Clutch = 10,
    PTMC_Gearbox = 11,
    PTMC_Driveline = 12,
    PTMC_PowerSupply = 13,
    PTMC_FreeEnd = 14,
    PTMC_Inverter = 15,
    PTMC_nSlots = 16
};

// Exact, case-sensitive: 0 for any other text.
int GetMCFromString(const char *name);
// "" for 0 and above 15.
const char *PTModelClass2Str(int mc);

// Directions of an interface variable (bit set).
enum { PTDir_In = 1, PTDir_Out = 2, PTDir_InOut = 3, PTDir_Param = 4 };
// Type of a variable: an index of DDTypeInfo, or this for a map reference.
constexpr int PTVar_Map = DDict_nTypes;

struct tModularPTIFVar {
    char *Name; // own copy, in one block with the unit behind it
    char *Unit; // own copy in Name's block (not freed by itself); "" dimensionless
    int Dir;    // PTDir_*
    int Type;   // DDict_* or PTVar_Map
    tDDictGetFunc Get;
    tDDictSetFunc Set;
    int Offset; // in the component's interface record (or shaft record), or its configuration
};

// A class's variable table. Its names are unique: the index lists the positions of Vars in
// the order of their names (strcmp), so that a name is found by bisection.
struct tModularPTProxy {
    int Registered;
    tModelClassDesc Desc;
    int nVars;
    int Capacity;          // of Vars and ByName
    tModularPTIFVar *Vars; // in the order of their addition
    int *ByName;           // nVars positions of Vars sorted by name; NULL: look-ups search Vars
};

tModularPTIFVar *ModularPT_RegisterProxy(int mc, const tModelClassDesc *desc);
int ModularPT_AddParam(int mc, const char *name, const char *unit, int type, int offset);
int ModularPT_AddInput(int mc, const char *name, const char *unit, int type, int offset);
int ModularPT_AddOutput(int mc, const char *name, const char *unit, int type, int offset);
int ModularPT_AddUNKNOWN(int mc, const char *name, const char *unit, int type, int offset);
// The slot of class mc; the first call registers the fifteen classes' tables.
tModularPTProxy *ModularPT_GetProxy(int mc);
// The first variable of that exact name whose direction shares a bit with mask; NULL if none.
const tModularPTIFVar *ModularPT_LookupVar(const tModularPTProxy *table, const char *name, int mask);
// An own copy of a table's arrays (the names and units stay the registry's): 0, or -1 when
// memory runs out (dst then holds no arrays). ModularPT_FreeTable frees a copy's arrays.
int ModularPT_CopyTable(tModularPTProxy *dst, const tModularPTProxy *src);
void ModularPT_FreeTable(tModularPTProxy *copy);
void ModularPT_Cleanup(void);
// Registers the fifteen classes with their tables.
int Powertrain_ModularPT_Init(void);
// Logs the names of the table closest to what was typed (edit distance).
void GetStringSuggestion(const char *typed, const tModularPTProxy *table);
// Edit distance (insertions, deletions, substitutions of one character, each 1).
int ModularPT_Levenshtein(const char *a, const char *b);

// ---- links ----

// One destination fed by one or more sources.
struct tModularPTLink {
    const tModularPTIFVar **SrcVar;
    const tModularPTIFVar *DstVar;
    void *DstRec;
    void **SrcRec;
    int *SrcId;
    int *SrcClass;
    int nSrc;
    int Capacity;
};

struct tModularPTLinkList {
    int nInput, nInputAlloc;
    tModularPTLink *Input;
    int nCfg, nCfgAlloc;
    tModularPTLink *Cfg;
};

// The transfer: double destinations sum their sources, int destinations a running sum truncated
// after each source, map destinations take the first source's map; others: nothing.
void SetValue(tModularPTLink *links, int row);
int SetLinkSrc(const char *srcName, tModularPTLink *link, const tModularPTProxy *srcTable,
               int srcClass, int srcId, int ifFlag);
// 0, -1 (variable or record not found), -2 (unit mismatch), -3 (a map and a number).
int SetLinkConnection(tModularPTLink *links, const char *dstName, const char *srcName,
                      const tModularPTProxy *dstTable, const tModularPTProxy *srcTable, int dstClass,
                      int srcClass, int dstId, int srcId, int row, int ifFlag);
void ModularPT_FreeLink(tModularPTLink *l);
// Frees the links of a component and their arrays; the list is empty again.
void ModularPT_FreeLinkList(tModularPTLinkList *ll);
// Transfers every input link of a component through its handler (outside the cycle).
void ModularPT_TransferInputs(tModularPTLinkList *ll);

// Whether a class allows an id (-1: the id omitted).
bool ModularPT_IdValid(int mc, int id);
tModularPTLinkList *GetPointerToLinkFromMC(int mc, int id);
void *GetPowerTrainIFPointer(int mc, int id, const char *varName);
void *GetPowerTrainCfgIFPointer(int mc, int id);

// ---- component lists ----

struct tModularPTComponent {
    int (*Calc)(double dt, int id);
    int (*Delete)(int id);
    int (*New)(tInfo *inf, int id);
    void (*DeclQuants)(int id);
    void (*TransferToPTCfgIF)(tPowerTrainCfgIF *ptCfg, void *compCfg);
    int (*PreSimSetup)(const tPTPreSimIF *pre, int id);
    int Class;
    int SubStep; // 1: every sub-step with its length; 0: once a cycle with the cycle's step
    int Id;
};

struct tModularPTSchedule {
    int Capacity;
    int Count;
    tModularPTComponent *Entries;
};

struct tModularPTChainNode {
    int Class, Id;
    int DriveIn; // driveline input index, or -1
    tModularPTChainNode *Next;
};

// The modular part of the power train's instance.
struct tPTModular {
    tModularPTProxy Proxy[PTMC_nSlots]; // own copies of the variable arrays
    tModularPTSchedule MechComp, CtrlUnit;
    tModularPTChainNode *MotorChain[12];
    tModularPTChainNode *ISGChain;
    int SuppClutch, SuppGearbox;
};
extern tPTModular MyPTModular;

// The n words of key's class or connection value (class; destination, source, class) and the
// optional id after them, a whole number as the parameter reader takes one (-1 when omitted),
// the value's comment none of them: 1, or 0 when fewer than n words are there (or no key), or
// -1 when the id is no whole number ("1x", "2.5"). With warn, words behind the id are warned of
// naming key and file.
int PT_Modular_ValueWords(tInfo *inf, const char *key, int n, std::string *w, int *id, bool warn);
int PT_Modular_CreateSimScheduler(tInfo *inf, tModularPTSchedule *list, const char *prefix);
int PT_Modular_ReadModelConnectionsFromInf(tInfo *inf, const char *listName);
void PT_Modular_FreeSchedule(tModularPTSchedule *list);
// The torque, inertia, speed and angle links among the mechanical components read so far that
// come back to a component they left (a clutch fed from the gear box it feeds, an engine speed
// fed from itself): each flow's first cycle logged with its links' keys and the file, counted;
// -1, or 0 without a cycle.
int PT_Modular_FindShaftCycles(tInfo *inf);
// The torque paths of the links read: the chain of every motor (ids -1 to nMotor - 1 of the
// instance) to the wheels and the clutch and gear box whose torques go to the body.
void PT_Modular_TorquePaths(void);

// The kind "Modular" of class 11.
int PowerTrain_Register_Modular(void);
void *PT_Modular_New(tInfo *inf, tPowerTrainCfgIF *cfg, const char *kindKey);
void PT_Modular_Delete(void *handle);

// ---- the universal model class ----

int UniversalMC_New(tInfo *inf, int idx);
int UniversalMC_Calc(double dt, int idx);
int UniversalMC_Delete(int idx);
void UniversalMC_DeclQuants(int idx);
void UniversalMC_InitDefault(void);
struct tPTUniversalMCCfgIF;
int UniversalMC_GetCfgIF(tInfo *inf, tPTUniversalMCCfgIF *cfg, const char *msgPrefix,
                         const char *keyPrefix);
tPTUniversalMCCfgIF *UniversalMC_CfgIF(int idx);
// Kind operations of class 20, as a user project registers them.
typedef void *tUniversalMCNew(tInfo *, tPTUniversalMCCfgIF *, const char *kindKey, const char *idx);
struct tPTUniversalMCIF;
typedef int tUniversalMCCalc(void *, tPTUniversalMCIF *, double);
// The FMU proxy of class 20 (once until the FMU layer's clean-up): 128 inputs "Input%i", 128
// outputs "Output%i", the parameter values of an instance as "CfgIF.Output%i".
int UniversalMC_Register_FMU(void);

// The tables that five classes register themselves (Powertrain_ModularPT_Init calls them).
int PTBatteryCU_Register_ModularPT(void);
int PTControl_Register_ModularPT(void);
int PTGearBox_Register_ModularPT(void);
int PTDriveLine_Register_ModularPT(void);
int PTMotor_Register_ModularPT(void);
