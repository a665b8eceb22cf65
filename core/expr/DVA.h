// Direct variable access: clients and the system's own code overwrite dictionary quantities
// for one cycle, for a duration or until released, optionally ramped in, as value, offset,
// factor or expression. Each write is a job applied at its quantity's place in the cycle, so the
// models downstream of that place see the written value. Runs on the simulation thread only.
#pragma once

#include "core/dict/DataDict.h"

#include <cstdint>

struct tUDF;

// ---- jobs ----

enum {
    DVA_MaxJobs = 2048 // size of the static job table
};

// Write modes; 4..7 are the ramped forms of 0..3.
enum tDVAMode {
    DVAMode_Value = 0,      // the given value
    DVAMode_Offset = 1,     // current value plus offset
    DVAMode_Factor = 2,     // current value times factor
    DVAMode_FacOff = 3,     // current value times factor plus offset
    DVAMode_ValueRamp = 4,  // as 0, blended in over the ramp
    DVAMode_OffsetRamp = 5, // as 1, ramped
    DVAMode_FactorRamp = 6, // as 2, ramped
    DVAMode_FacOffRamp = 7, // as 3, ramped
    DVAMode_Expr = 8,       // result of a real-time expression
    DVAMode_Release = 127   // ends the quantity's job
};

// One pending write of one quantity.
typedef struct tDVAJob {
    int Mode;           // write mode (tDVAMode)
    char Internal;      // 1: request of the system's own code, 0: from a client message
    char New;           // 1 from the request until the first application
    char KeepPrev;      // 1: PrevValue was carried over from a superseded job
    double Duration;    // 0: once; > 0: until less than 0.9 cycle remains; < 0: until released [s]
    double Ramp;        // time over which the new value is blended in [s]
    double Factor;      // factor applied to the current value
    double Offset;      // offset added (the value itself in modes 0 and 4)
    struct tUDF *Expr;  // compiled expression of mode 8 (owned)
    tDDictEntry *Entry; // the quantity written
    double PrevFactor;  // transform the ramp starts from: factor (1 for a fresh job)
    double PrevOffset;  // ... and offset (0 for a fresh job)
    double PrevValue;   // value the starting transform is applied to
    double tStart;      // global time of the first application [s]
    double tRampEnd;    // global time at which the ramp ends [s]
    double tEnd;        // global time at which the job ends [s]
    int nRampSteps;     // number of cycles of the ramp
    uint32_t CreateCycle; // low 32 bits of the cycle number when the job was made
    int StartCycle;       // cycle number of the first application, -1 before
    uint32_t nAct;        // number of applications
} tDVAJob;

extern int _DVADebug; // non-zero: debug lines in the log (set by application code)

// ---- requests ----

// Request of the system's own code (external-input replay, maneuver commands). 0 when accepted
// (also when the table is full or a client's job keeps the quantity), -1 for an unknown name, a
// quantity without place or an expression that does not compile. Mode 127, or a positive
// duration shorter than 0.9 cycle, releases the quantity's job.
int DVA_WriteRequest(const char *name, int mode, double duration_ms, double ramp_ms, double factor,
                     double offset, const char *expr);
// Client messages "DVAWR" (first format) and "DVAwr" (second format); msg points at the tag, len
// is the whole message length. 0, or -1 for a message of 11 bytes or less or a record too short.
int DVA_HandleWriteRequest(const char *msg, int len);
int DVA_HandleWriteRequest_VK6(const char *msg, int len);
// Client message "DVArd": the values are sent back as "DVArdr" on the reply channel to client
// (0: every client of the channel). 0, or -1 when len is below 16.
int DVA_HandleReadRequestFrom(const char *msg, int len, int client);
int DVA_HandleReadRequest(const char *msg, int len);
// The "DVArdr" reply of a read request into reply (size bytes; values that do not fit are left
// out): its length, -1 when len is below 16.
int DVA_ReadReply(const char *msg, int len, unsigned char *reply, int size);

// Writes value at once and again at the quantity's place in this cycle (a one-shot job).
// Nothing for an entry without place; a client's job on the quantity is left alone (only the
// value is stored). DVA_PokeSL stores the value also for an entry without place.
void DVA_Poke(tDDictEntry *entry, double value);
void DVA_PokeSL(tDDictEntry *entry, double value);

// Ends the job of the quantity of exactly this name: 0, -1 when it has none. "*" ends all (0).
int DVA_ReleaseQuant(const char *name);

// ---- the cycle ----

// Applies every job whose quantity has this place (1..6).
void DVA_HandleWriteAccess(int place);
// For quantities of place Private, called by the owning model where it has computed value:
// the value the model must continue with. Inline for the common case of no job and no write
// this cycle, which only stores the value (models call it several times a cycle).
double DVA_HandlePrivateWriteFull(tDDictEntry *entry, double value);
extern int64_t DVA_CycleNo; // the cycle number DVA_SetTime gave last
inline double DVA_HandlePrivateWrite(tDDictEntry *entry, double value)
{
    if (entry->DVAJob == nullptr && entry->DVALastCycle != DVA_CycleNo) {
        entry->SetFunc(value, entry->Var);
        return value;
    }
    return DVA_HandlePrivateWriteFull(entry, value);
}

void DVA_SetDeltaT(double dt);                // cycle time step [s]
void DVA_SetTime(double time, int64_t cycle); // global time [s] and cycle number, every cycle
int DVA_DeclQuants(void);                     // declares nothing; 0

// ---- inspection ----

int DVA_GetJobCount(void);           // jobs in use
const tDVAJob *DVA_GetJob(int iJob); // job iJob of the table, NULL outside 0..count-1
