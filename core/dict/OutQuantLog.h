// Output-quantity logs: a small writer of one result file at a time (erg, fortran or ascii, with
// an info file describing the columns) for code that runs a model outside the test run (model
// checks, test rigs, the driver's course file), and memory logs of single quantities that the
// caller takes over. Values are written in each quantity's unit (SI value times a unit factor).
#pragma once

#include "core/dict/DataDict.h"

#include <cstdint>

// A memory log: the values recorded by OutQuant_PutLogVec.
typedef struct tOutQuantLog {
    int Count;     // values recorded
    int Capacity;  // room in Items (239 at first; equal to Count once taken)
    double *Items; // the values, as read (no unit factor)
} tOutQuantLog;

// One logged quantity.
typedef struct tOutQuant {
    char *Name;            // context prefix and name (owned)
    char *Unit;            // owned; "" when none
    void *Var;             // the variable
    tDDictGetFunc GetFunc; // read handler of the type (Double for Double4)
    tDDictSetFunc SetFunc; // store handler of the type
    double Factor;         // unit factor: written value = SI value * Factor
    uint32_t Flags;        // OutQuantFlag_Double4
    int Group;             // its group (set when the memory log is enabled)
    tOutQuantLog *MemLog;  // memory log, NULL when off or taken
} tOutQuant;

enum {
    OutQuantFlag_Double4 = 1, // a double written as a 4-byte float (group 12)
    OutQuant_nGroups = 13,    // groups 0-11: the dictionary types; 12: Double4
    OutQuantFmt_Erg = 1,
    OutQuantFmt_Fortran = 2,
    OutQuantFmt_Ascii = 3
};

// ---- the list ----

// Empties the list: format erg, new info text; quantities can be added. 0.
int OutQuant_Init(void);
// Adds a quantity of dictionary type type (bit 0 of flags on a Double: Double4), named by def's
// prefix and name. 0; -1 before OutQuant_Init; -2 for a type without handlers or no variable.
int OutQuant_Add(tDDefault *def, const char *name, const char *unit, tDDictType type, void *addr,
                 unsigned flags);
int OutQuant_AddDbl(tDDefault *def, const char *name, const char *unit, double *addr);
int OutQuant_AddDbl4(tDDefault *def, const char *name, const char *unit, double *addr);
int OutQuant_AddFlt(tDDefault *def, const char *name, const char *unit, float *addr);
int OutQuant_AddInt(tDDefault *def, const char *name, const char *unit, int *addr);
int OutQuant_AddLng(tDDefault *def, const char *name, const char *unit, int32_t *addr);
// Three consecutive doubles as name.x, .y, .z (the "c" form: namex, namey, namez). 0, or -3, -2,
// -1 for the last component that failed.
int OutQuant_AddDbl_3x1(tDDefault *def, const char *name, const char *unit, double *addr);
int OutQuant_AddDbl4_3x1(tDDefault *def, const char *name, const char *unit, double *addr);
int OutQuant_AddDbl4_3x1c(tDDefault *def, const char *name, const char *unit, double *addr);
// Declaration hook for DDictRedirectDef: a model's declarations go into the list (place and
// states ignored).
void OutQuant_DDictDef(tDDefault *def, const char *name, const char *unit, tDDictType type,
                       void *addr, tDDictPlace place, unsigned flags, int nStates, int FirstState);

// ---- files ----

// formats: words separated by blanks or commas; "erg", "fortran", "ascii" set the format (the
// last one wins; NULL keeps it). Creates the directories of path, opens the data file and writes
// its header. 0, or -1 when the file cannot be created (logged).
int OutQuant_CreateFiles(const char *path, const char *formats);
void OutQuant_PutVec(void); // one sample of every quantity
// One line (printf-style) for the end of the info file. 0; -1 before OutQuant_Init.
int OutQuant_AppendLine(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Closes the data file and writes "<data file>.info"; frees the list. 0; -3 when the info file
// could not be written.
int OutQuant_End(void);

// ---- memory logs ----

// Starts the memory log of the quantity. 0; -1 when there is no such quantity (logged).
int OutQuant_EnableLog(const char *name);
void OutQuant_PutLogVec(void); // the current value into every memory log
// Hands the memory log to the caller (free with OutQuant_FreeDoubleVec) and stops logging the
// quantity into memory. NULL when it has none.
tOutQuantLog *OutQuant_TakeLog(const char *name);
void OutQuant_FreeDoubleVec(tOutQuantLog *log);

int OutQuant_LogQuants(void); // the list in the log. 0
// Unit factor of a unit text; 1 for units not in the table.
double OutQuant_UnitFactor(const char *unit);
