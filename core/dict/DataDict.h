// Quantity dictionary: every quantity a model computes, declared once by name with the address
// of its variable, unit, type, states and direct-access place, and handed on to the ZID server
// so that clients can subscribe to it. Also the services around it: overrides, dump, listing,
// validation and the selection for result storage. Declarations run at start-up and test-run
// start; the cycle reads and writes only through entry pointers kept from then.
#pragma once

#include "infofile/Info.h"

#include <cstddef>
#include <cstdint>

// ---- types, places, flags ----

// Quantity types; the values index DDTypeInfo.
enum {
    DDict_Double = 0,  // double, 8 bytes
    DDict_Float = 1,   // float, 4 bytes
    DDict_LLong = 2,   // signed 64-bit
    DDict_ULLong = 3,  // unsigned 64-bit
    DDict_Long = 4,    // signed 32-bit
    DDict_ULong = 5,   // unsigned 32-bit
    DDict_Int = 6,     // signed 32-bit
    DDict_UInt = 7,    // unsigned 32-bit
    DDict_Short = 8,   // signed 16-bit
    DDict_UShort = 9,  // unsigned 16-bit
    DDict_Char = 10,   // signed 8-bit
    DDict_UChar = 11,  // unsigned 8-bit
    DDict_nTypes = 12, // number of types; DDictStr2Type's "unknown"
};
typedef int tDDictType;

// Direct-access places: where in the cycle a pending direct-access write is applied.
enum {
    DDictPlace_None = 0,   // read-only for direct access
    DDictPlace_IO_In = 1,  // input phase of the main loop
    DDictPlace_DM = 2,     // after the driving maneuvers
    DDictPlace_VC = 3,     // after vehicle control
    DDictPlace_BC = 4,     // brake control of the brake systems
    DDictPlace_PTC = 5,    // power-train control
    DDictPlace_IO_Out = 6, // output phase of the main loop
    DDictPlace_Private = 7 // inside the owning model (DVA_HandlePrivateWrite)
};
typedef int tDDictPlace;

// Bits of tDDictEntry.Flags. Bits 0-15 are attributes (DDefAttrib).
enum {
    DDictAttrib_Basic = 0x1,      // basic quantity every client needs (ZID update flag 0x01)
    DDictAttrib_SensorGeo = 0x2,  // sensor geometry (ZID update flag 0x20)
    DDictAttrib_Mask = 0xFFFF,    // all attribute bits
    DDictFlag_Double4 = 0x10000,  // Double stored and sent with 4 bytes
    DDictFlag_Faked = 0x20000,    // placeholder made by DDictGetEntryOrFake
    DDictFlag_NonFinite = 0x40000 // non-finite value already reported by DDictValidate
};

// Reads the variable at var as a double; stores value converted to the variable's type.
typedef double (*tDDictGetFunc)(const void *var);
typedef void (*tDDictSetFunc)(double value, void *var);

// One record per type: lower-case name, size and conversion handlers.
typedef struct tDDTypeInfo {
    const char *Name;      // "double" ... "uchar"
    int64_t Size;          // bytes
    tDDictGetFunc GetFunc; // variable → double
    tDDictSetFunc SetFunc; // double → variable (truncating toward zero for integers)
} tDDTypeInfo;

// The twelve types in the order of their values, then a record with all fields empty.
extern const tDDTypeInfo DDTypeInfo[DDict_nTypes + 1];

// The read and store handlers, one per type.
double DDictGetDouble(const void *var);
double DDictGetFloat(const void *var);
double DDictGetLLong(const void *var);
double DDictGetULLong(const void *var);
double DDictGetLong(const void *var);
double DDictGetULong(const void *var);
double DDictGetInt(const void *var);
double DDictGetUInt(const void *var);
double DDictGetShort(const void *var);
double DDictGetUShort(const void *var);
double DDictGetChar(const void *var);
double DDictGetUChar(const void *var);
void DDictSetDouble(double value, void *var);
void DDictSetFloat(double value, void *var);
void DDictSetLLong(double value, void *var);
void DDictSetULLong(double value, void *var);
void DDictSetLong(double value, void *var);
void DDictSetULong(double value, void *var);
void DDictSetInt(double value, void *var);
void DDictSetUInt(double value, void *var);
void DDictSetShort(double value, void *var);
void DDictSetUShort(double value, void *var);
void DDictSetChar(double value, void *var);
void DDictSetUChar(double value, void *var);

// ---- entries ----

struct tDVAJob; // pending direct-access write (DVA.h)

// One named quantity. Allocated by itself; its address stays valid until DDictUninit.
typedef struct tDDictEntry {
    void *Var;              // the variable (owned by the declaring module)
    tDDictGetFunc GetFunc;  // read handler of Type
    tDDictSetFunc SetFunc;  // store handler of Type
    struct tDVAJob *DVAJob; // pending direct-access job, NULL when none (owned by DVA)
    int64_t DVALastCycle;   // cycle of the last direct-access write, -1 when none
    double DVALastValue;    // value of that write
    char *Name;             // full name: prefix and name (owned)
    char *Unit;             // unit (owned); "" when none
    tDDictType Type;        // DDict_Double ... DDict_UChar
    int nStates;            // number of states of an enumeration; 0 otherwise
    int FirstState;         // value of the first state
    uint32_t Flags;         // attributes (bits 0-15) and DDictFlag_*
    tDDictPlace DVAPlace;   // direct-access place; DDictPlace_None: read-only
    int Selected;           // 1: selected for result storage
    int UDFGen;             // 0 when declared; set by the expression language for its quantities
} tDDictEntry;

// ---- declaration contexts ----

// A module's declaration context: names declared through it get the prefix in front. A NULL
// context means no prefix.
typedef struct tDDefault {
    char *Prefix;    // formatted prefix (owned); "" when none
    int PrefixLen;   // its length, at most 255
    char *NameBuf;   // prefix followed by the name being declared (owned, grows)
    int NameBufSize; // bytes of NameBuf
} tDDefault;

// A new context whose prefix is fmt formatted printf-style (NULL fmt: no prefix; cut to 255
// characters). Free with DDefaultDelete. NULL, with an error logged, when there is no memory for
// it; a context without memory for its prefix says so and fails each declaration through it.
tDDefault *DDefaultCreate(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Replaces the prefix of def the same way.
void DDefPrefix(tDDefault *def, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void DDefaultDelete(tDDefault *def);
// The full name as def builds it, in def's name buffer (valid until the next call with def);
// name itself when def is NULL or has no prefix; NULL when there was no memory for it.
const char *DDefFullname(tDDefault *def, const char *name);

// ---- set-up and declaration phases ----

// Empties the dictionary (freeing earlier content) and declares "ZID.nQuantities",
// "ZID.DictMsgSize" and "ZID.Debug". Always 0.
int DDictInit(void);
// Ends a declaration phase: hands the dictionary to the ZID server (ZidsReady) and, unless
// sending is disabled, leaves explicit data mode. 0, or -2 when the server refused.
int DDictReady(void);
// Frees every entry, the override list and the dictionary; declarations return NULL again.
void DDictUninit(void);
int DDictGetCount(void); // entries; 0 before DDictInit
// Keep the ZID server from sending cyclic data while a test run starts (beyond DDictReady),
// and let it send again.
void DDictDisableSending(void);
void DDictEnableSending(void);

// Declaration hook: receives the arguments of DDictAddEntry instead of the dictionary.
typedef void (*DDictDefFunc)(tDDefault *def, const char *name, const char *unit, tDDictType type,
                             void *addr, tDDictPlace place, unsigned flags, int nStates,
                             int FirstState);
// Installs the hook (NULL removes it). While installed, every declaration calls it and
// returns no entry.
void DDictRedirectDef(DDictDefFunc hook);

extern int _DDictDebug; // non-zero: debug lines of the dictionary go to the log

// ---- declarations ----
// Each returns the entry, or NULL when nothing was declared (hook installed, dictionary not
// initialised, type change refused, no memory left: "DDictDefXXX("<name>", ...): Out of
// memory" logged) or the ZID server refused the declaration (the entry then exists all the
// same). Declaring a name again with the same type re-binds the entry to the
// new address. While no ZID server runs, entries are kept in the dictionary only.

tDDictEntry *DDictAddEntry(tDDefault *def, const char *name, const char *unit, tDDictType type,
                           void *addr, tDDictPlace place, unsigned flags, int nStates,
                           int FirstState);

tDDictEntry *DDefDouble(tDDefault *def, const char *name, const char *unit, double *addr,
                        tDDictPlace place);
tDDictEntry *DDefDouble4(tDDefault *def, const char *name, const char *unit, double *addr,
                         tDDictPlace place);
tDDictEntry *DDefFloat(tDDefault *def, const char *name, const char *unit, float *addr,
                       tDDictPlace place);
tDDictEntry *DDefLLong(tDDefault *def, const char *name, const char *unit, int64_t *addr,
                       tDDictPlace place);
tDDictEntry *DDefULLong(tDDefault *def, const char *name, const char *unit, uint64_t *addr,
                        tDDictPlace place);
// 32-bit: declared as Int and UInt (types Long and ULong only through DDictAddEntry).
tDDictEntry *DDefLong(tDDefault *def, const char *name, const char *unit, int32_t *addr,
                      tDDictPlace place);
tDDictEntry *DDefULong(tDDefault *def, const char *name, const char *unit, uint32_t *addr,
                       tDDictPlace place);
tDDictEntry *DDefInt(tDDefault *def, const char *name, const char *unit, int *addr,
                     tDDictPlace place);
tDDictEntry *DDefUInt(tDDefault *def, const char *name, const char *unit, unsigned *addr,
                      tDDictPlace place);
tDDictEntry *DDefShort(tDDefault *def, const char *name, const char *unit, short *addr,
                       tDDictPlace place);
tDDictEntry *DDefUShort(tDDefault *def, const char *name, const char *unit, unsigned short *addr,
                        tDDictPlace place);
tDDictEntry *DDefChar(tDDefault *def, const char *name, const char *unit, char *addr,
                      tDDictPlace place);
tDDictEntry *DDefUChar(tDDefault *def, const char *name, const char *unit, unsigned char *addr,
                       tDDictPlace place);

// Three consecutive elements as name.x, name.y, name.z (the "c" twins: namex, namey, namez).
// 0 when all three were declared; else -1, -2 or -3 for the last component without entry.
int DDefDouble_3x1(tDDefault *def, const char *name, const char *unit, double *addr,
                   tDDictPlace place);
int DDefDouble4_3x1(tDDefault *def, const char *name, const char *unit, double *addr,
                    tDDictPlace place);
int DDefFloat_3x1(tDDefault *def, const char *name, const char *unit, float *addr,
                  tDDictPlace place);
int DDefDouble_3x1c(tDDefault *def, const char *name, const char *unit, double *addr,
                    tDDictPlace place);
int DDefDouble4_3x1c(tDDefault *def, const char *name, const char *unit, double *addr,
                     tDDictPlace place);
int DDefFloat_3x1c(tDDefault *def, const char *name, const char *unit, float *addr,
                   tDDictPlace place);

// States of an integer quantity (an override of the name wins); Double and Float entries and
// NULL are returned unchanged. NULL when ZID refused (old states restored).
tDDictEntry *DDefStates(tDDictEntry *entry, int nStates, int FirstState);
// Replaces the attribute bits 0-15. NULL for NULL, or when ZID refused (old flags restored).
tDDictEntry *DDefAttrib(tDDictEntry *entry, int attrib);

// ---- look-up ----

tDDictEntry *DDictGetEntry(const char *name); // exact full name; NULL when unknown
// Address of the variable, NULL when unknown; each out-argument may be NULL.
void *DDictGetVar(const char *name, tDDictType *type, tDDictGetFunc *get, tDDictSetFunc *set);
// Entry at position i of the name-sorted array; NULL outside 0 .. DDictGetCount() - 1.
tDDictEntry *DDictGetEntryByIndex(int i);
// The entry, or a new placeholder (Float, unit "", not declared to ZID) that becomes the real
// entry when its owner declares the name. NULL only before DDictInit.
tDDictEntry *DDictGetEntryOrFake(const char *name);
unsigned DDictEntryIsFaked(const tDDictEntry *entry); // DDictFlag_Faked or 0
// The faked bit; when set, logs "<who>: Unknown quantity '<name>'" as warning or error.
unsigned DDictWarningUponFakedEntry(const tDDictEntry *entry, const char *who);
unsigned DDictErrorUponFakedEntry(const tDDictEntry *entry, const char *who);
// Removes the quantity from the ZID dictionary and points the entry at a zero dummy variable of
// its type; the entry itself stays. 0; -1 before DDictInit; -2 for an unknown name.
int DDictUndef(const char *name);
// The same for every entry whose variable lies within the size bytes from rec: for a module about
// to free a record its quantities name, so that no reader of the dictionary (the storage, ZID,
// direct variable access) reaches freed memory in a later test run. The count undefined; -1
// before DDictInit.
int DDictUndefWithin(const void *rec, size_t size);

// ---- conversions ----

const char *DDictType2Str(tDDictType type);    // "Double" ... "UChar"; "unknown"
tDDictType DDictStr2Type(const char *text);    // "Double4" gives Double; DDict_nTypes if unknown
const char *DDictPlace2Str(tDDictPlace place); // "None" ... "Private"; "unknown"
tDDictPlace DDictStr2Place(const char *text);  // "" and "None" give 0; -1 if unknown

// ---- overrides, dump, listing, validation ----

// Reads override lines ("<name> Unit=<u> nStates=<n> FirstState=<n> DVAPlace=<place>") into
// the override records; they apply to declarations made afterwards. NULL-terminated list. The
// state counts are whole numbers as the parameter readers take them; a directive that is none
// is warned of (class 1) and sets nothing.
void DDictOverrides_Read(const char *const *lines);
// The same for the lines of the text key key of inf, each warning naming key and file.
void DDictOverrides_ReadKey(tInfo *inf, const char *key);
// Writes the dictionary dump file. 0, or 1 when writing failed.
int DDictDumpDict(const char *fname, const char *description, const char *creator);
// Every entry's current value into inf under prefix followed by the full name.
void DDictDumpValues(tInfo *inf, const char *prefix);
// Listing of every entry in the log. 0.
int DDictInfoPrint(void);
// Number of Double and Float quantities holding Inf or NaN, each logged and marked once;
// marked ones are skipped unless all is non-zero. time only labels the log lines.
int DDictValidate(int all, double time);
void DDictValidate_Restart(void); // clears every mark

// ---- selection for result storage ----

// Marks the entries matching pattern ("*": any run of characters) or the first of that exact
// name; the number newly marked. Empty, blank and "#..." patterns select nothing.
int DDictSelect(const char *pattern);
int DDictSelectFromFile(const char *path);                      // first word of each line; -1
int DDictSelectFromInfoKey(tInfo *inf, const char *key);        // tokens of a text key; -1
int DDictSelectFromInfoFile(const char *path, const char *key); // 0 on read errors
// New array (caller frees) of the selected entries in name order; their number in *n.
tDDictEntry **DDictGetSelected(int *n);
void DDictSelectionReset(void);

// ---- hand-over to the ZID server, earlier names ----

// Declares the entry to the ZID server with the function of its type; the server's result.
int DDictZidsDef(const tDDictEntry *entry);
// Entries and message size of the ZID dictionary at the last DDictReady ("ZID.nQuantities",
// "ZID.DictMsgSize").
int DDictNPublished(void);
int DDictMsgSize(void);
void DDictCleanup(void); // = DDictUninit
int DDictCount(void);    // = DDictGetCount
// No prefix, flags or states.
tDDictEntry *DDictAddEntry(const char *name, const char *unit, tDDictType type, void *addr,
                           tDDictPlace place);
