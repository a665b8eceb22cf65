// Scratchpad: short typed notes that models and services produce at discrete events of a test
// run (quantity audit results, pylon hits ...). Each note belongs to a note type that names its
// fields; a finished note goes to the ZID clients as an application message, and the core writes
// all notes of a run into the result file's info. Types and notes live until SPad_Clear.
#pragma once

#include "infofile/Info.h"
#include "sys/QORThread.h"

#include <cstdint>

enum {
    SPad_MaxFields = 16,        // values of a note, field names of a type
    SPad_NameLen = 63,          // characters of a type name
    SPad_FieldNameLen = 15,     // characters of a field name
    SPad_FormatLen = 15,        // characters of a float format
    SPad_TextSize = 512,        // bytes of a note's text
    SPad_Timestamp = 10000,     // field index of the time stamp in the readers
    SPadFlag_NoStore = 0x1,     // notes of the type are not written into result files
    SPadFlag_OwnNotes = 0x10000 // internal: the notes are allocated outside the pool
};

typedef struct tSPadType tSPadType;

// One note: its type, the text (header line, time-stamp line, one line per value) and, once
// finished, pointers to every part of the text as separate strings.
typedef struct tSPadNote {
    tSPadType *Type;                      // the note's type
    int Finished;                         // 1 after SPad_FinishNote
    int Len;                              // length of Text, -1 after an overflow
    int nFields;                          // values added
    char *FieldStart[SPad_MaxFields + 1]; // start of each value in Text, NULL after the last
    char *TypeNameStart;                  // the type name in Text
    char *TimestampStart;                 // the time-stamp line in Text
    char Text[SPad_TextSize];             // "asyndata<type>\n<t> <dist> <index>\n<value>\n..."
} tSPadNote;

// One note type.
struct tSPadType {
    char Name[SPad_NameLen + 1];                              // cut to 63 characters
    uint32_t Flags;                                           // bits 0-15 of the first note; bit 16
    char FloatFormat[SPad_FormatLen + 1];                     // printf format of real values
    int StoredIndex;                                          // next note for the result file
    int nFields;                                              // field names
    char *FieldNames[SPad_MaxFields + 1];                     // into FieldNameBuf, NULL-terminated
    char FieldNameBuf[SPad_MaxFields][SPad_FieldNameLen + 1]; // the names, cut to 15 characters
    int MaxNotes;                                             // notes the type takes at most
    int WarnedFull;   // the too-many-notes warning was logged
    int nNotes;       // notes taken so far
    tSPadNote *Notes; // MaxNotes notes
    tQORMutex *Mutex; // guards nNotes and FloatFormat
};

// Test-run time [s] and travelled distance [m] of the time stamp.
typedef void (*tSPadTimeFunc)(double *time, double *distance);

extern int _ScratchpadDebug; // non-zero: debug lines of the scratchpad go to the log

// ---- life cycle ----

// Reads "Scratchpad.MaxTypes" (and in real-time mode "Scratchpad.PreallocatedNotes") from the
// simulation parameters inf (NULL: defaults); notes go out on the ZID channel; timeFunc (NULL:
// time and distance 0) stamps them. In real-time mode the types and notes come from pools
// allocated here. 0.
int SPad_Init(tInfo *inf, int channel, tSPadTimeFunc timeFunc);
void SPad_Clear(void);   // removes every type and note (test-run start)
void SPad_Cleanup(void); // SPad_Clear and the pools (shut-down)

// ---- producing notes ----

// The next note of the type name (made with maxNotes, flags and fieldNames when new), stamped
// with timeFunc or the given time and distance. NULL when there are too many types or notes of
// the type (warned), or before SPad_Init.
tSPadNote *SPad_StartNote(const char *name, int maxNotes, int flags, const char *const *fieldNames);
tSPadNote *SPad_StartNote2(const char *name, int maxNotes, int flags, const char *const *fieldNames,
                           double time, double distance);
// Append one value each (a text with newlines becomes several). NULL, finished and overflowed
// notes are ignored.
void SPadNote_AddInt(tSPadNote *note, int value);
void SPadNote_AddDbl(tSPadNote *note, double value); // in the type's float format
void SPadNote_AddStr(tSPadNote *note, const char *text);
void SPadNote_AddStrF(tSPadNote *note, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void SPadNote_AddIntVec(tSPadNote *note, const int *values, int n); // one value, blank-separated
void SPadNote_AddFltVec(tSPadNote *note, const float *values, int n);
void SPadNote_AddDblVec(tSPadNote *note, const double *values, int n);
// Sends the note and makes its parts readable. 0 (also for NULL), -1 when finished already.
int SPad_FinishNote(tSPadNote *note);
// Float format of the note's type: fmt holds one conversion of a double (NULL: "%g"; at most
// 15 characters).
void SPadNote_SetFormat(tSPadNote *note, const char *fmt);

// ---- readers (finished notes only) ----

tSPadType *SPadNote_GetType(const tSPadNote *note);
// Value i (0 .. the type's field count - 1), the time-stamp line for SPad_Timestamp; NULL
// otherwise and for unfinished notes.
const char *SPadNote_GetField(const tSPadNote *note, int i);
// The NULL-terminated value list and the type's field count in *n; NULL for unfinished notes.
char *const *SPadNote_GetFields(const tSPadNote *note, int *n);

int SPad_GetTypeCount(void);
tSPadType *SPad_GetType(int i);               // in name order; NULL outside
tSPadType *SPad_LookupType(const char *name); // NULL when unknown
const char *SPadType_GetName(const tSPadType *type);
int SPadType_GetFlags(const tSPadType *type); // bits 0-15
int SPadType_GetFieldCount(const tSPadType *type);
char *const *SPadType_GetFields(const tSPadType *type, int *n);
// Field name i, "Timestamp" for SPad_Timestamp, NULL otherwise.
const char *SPadType_GetField(const tSPadType *type, int i);
int SPadType_LookupField(const tSPadType *type, const char *name); // index, or -1
int SPadType_GetNoteCount(tSPadType *type);                        // notes taken so far
tSPadNote *SPadType_GetNote(tSPadType *type, int i);               // finished note i, or NULL
int SPadType_GetStoredIndex(const tSPadType *type);
void SPadType_SetStoredIndex(tSPadType *type, int index);
