// Parameter-file ids and bindings. Every parameter file has a numeric id naming its role
// (global file, vehicle file, trailer file and which kind). Models bind the handle they were
// built from to that id, so that the next test-run start can tell whether a file changed and
// the vehicle must be built anew. Also registered parameter vectors read through the bindings.
#pragma once

#include "infofile/Info.h"

struct tModelClassDesc;

// ---- file ids ----

// File types
enum {
    InfoParam_FileType_Vhcl = 0,    // vehicle files: kinds 1000..1156, vehicles 0..99
    InfoParam_FileType_Trailer = 1, // trailer files: kinds 2000..2045, trailers 0..299
    InfoParam_FileType_Global = 2,  // global files: kinds 0..25, instance 0
    InfoParam_FileType_None = 3     // type of a negative id
};

// Kind ranges and counts
enum {
    InfoParam_nGlobalKinds = 26,
    InfoParam_VhclKind0 = 1000,
    InfoParam_nVhclKinds = 157,
    InfoParam_TrailerKind0 = 2000,
    InfoParam_nTrailerKinds = 46,
    InfoParam_TrailerIdBase = 100000, // first trailer id
    InfoParam_GlobalIdBase = 1000000, // first global id
    InfoParam_nBoundTrailers = 20,    // trailers 0..19 take part in the bindings
    InfoParam_nBaseBindings = 183,    // global and vehicle files
    InfoParam_FileNameSize = 32       // buffer size that every file name fits
};

// Id of (type, instance, kind); -1 for anything outside the ranges.
int InfoParam_GetFileId(int type, int instance, int kind);
// Id of flat binding number n (0..1102); -1 otherwise.
int InfoParam_No2FileId(int n);
// Id from (type, instance, index within the type's kinds); -1 outside the bound ranges.
int InfoParam_No2FileId_Type(int type, int instance, int index);
// Flat binding number of an id; negative for an id that takes no part in the bindings.
int InfoParam_Id2No(int id);
int InfoParam_FileId2Type(int id);     // InfoParam_FileType_*
int InfoParam_FileId2Instance(int id); // vehicle or trailer number; -1 for global or negative
int InfoParam_FileId2Kind(int id);     // kind, -1 when that kind does not exist
// Name of a kind of the type's table; "" outside it.
const char *InfoParam_Kind2Str(int type, int kind);
// File name of the id ("Steering", "TestRun", "TrBrake", "Tr2Brake", "Trailer2") into buf of
// InfoParam_FileNameSize bytes; "invalid" for ids that name no file. Returns 0.
int InfoParam_FileId2Str(char *buf, int id);
// Id of a file name; -1 when the name is none of the forms.
int InfoParam_Str2FileId(const char *name);
// 1 for a vehicle's or trailer's main file (these may define sensor instances), else 0.
int InfoParam_DefinesSensorInstances(int id);

// ---- bindings ----

// When non-zero the bindings and registered parameters write trace lines to the log. The core
// sets it from its log selection ("InfoParam").
extern int _InfoParamDebug;

// Creates the 183 bindings of the global and vehicle files and an empty registered list.
void InfoParam_Init();
// Frees the registered parameters, purges the bindings and frees the table.
void InfoParam_Cleanup();

// Binds the handle to the id: applies the per-key values of the id's category, records the
// file name and modification time, and reports outdated keys once per test run. A marked
// handle that the binding held before is deleted. 0, or -1 (invalid id, no memory; logged).
int InfoParam_Bind(int id, tInfo *inf);
// Records which model (its table and instance, both borrowed) was built from the bound file.
void InfoParam_GetModelDescr(int id, const tModelClassDesc *desc, void *instance);
// Hands the bound handle to the bindings, which delete it at the next purge (once, however
// many ids it is bound to).
void InfoParam_MarkForDeletion(int id);
// Deletes the marked handles and clears every binding.
void InfoParam_PurgeBindings();
// Handle bound to the id, or NULL.
tInfo *InfoParam_GetInf(int id);

// Change tests at a test-run start, each -1 (logged) for an id without binding:
// 1 when the bound file is another file than fname (NULL or "(no associated file)": no file).
int InfoParam_CheckModFName(int id, const char *fname);
// 1 when the bound file's modification time changed since binding; 0 without a file name.
int InfoParam_CheckModTime(int id);
// Whether the model built from the bound file reports changed parameters (nonzero).
int InfoParam_CheckParamsChanged(int id);

// The key of the bound file read as a one-column table: a new array (free) of at least veclen
// values, missing tail values and unreadable keys taken from def when given; NULL (logged)
// otherwise.
double *InfoParam_ReadKey(int id, const char *key, int veclen, const double *def);

// ---- registered parameters ----

// A named parameter vector read through the bindings. Two value vectors let a reader prepare
// new values while the current ones stay in use.
struct tInfoParamEntry {
    int FileId;           // id of the file the key is read from
    char *Key;            // key (owned)
    int iCur;             // index (0 or 1) of the current value vector
    double *Val[2];       // value vectors of VecLen elements
    double *DefVec;       // default vector of VecLen elements
    const double *DefRef; // DefVec when created with defaults, else NULL (then unreadable is
                          // an error)
    int VecLen;           // vector length
};

// New entry; defcount 0: zero defaults and no default reference; 1: every element def[0];
// otherwise the first min(defcount, veclen) elements of def, the rest 0. NULL without memory.
tInfoParamEntry *InfoParam_Create(int id, const char *key, int veclen, const double *def,
                                  int defcount);
void InfoParam_Destroy(tInfoParamEntry *p);
// Appends the entry to the registered list, which then owns it. 0, or -1 when the list cannot
// grow (the entry stays the caller's).
int InfoParam_Register(tInfoParamEntry *p);
// Current value vector; veclen (may be NULL) receives its length.
double *InfoParam_GetVec(tInfoParamEntry *p, int *veclen);
// Copies VecLen values into the current vector (other 0) or the other one.
void InfoParam_SetVec(tInfoParamEntry *p, const double *values, int other);
// Reads the key into the current vector (other 0) or the other one; 0, or -1 after the
// defaults were copied there.
int InfoParam_Read(tInfoParamEntry *p, int other);
// Reads every registered entry into its other vector; 0, or -1 when any read failed.
int InfoParam_ReadRegistered();
// Makes the other vector current in every registered entry.
void InfoParam_SwitchValues();
// Destroys every registered entry and the list.
void InfoParam_CleanupRegistered();
