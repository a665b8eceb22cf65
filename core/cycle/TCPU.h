// CPU-time sections: how the wall-clock time of one periodic loop (the main cycle, a parallel
// job) is spent. The loop stamps the start of each pass and the end of each named section; each
// evaluated pass gives every section's time, the total and running statistics, published as the
// quantities "TCPU.<name>.<section>" and "TCPU.<name>.Total". One object, one thread.
#pragma once

#include <cstdint>

typedef struct tTCPU tTCPU;

// One section of an object's ordered list. The start section has an empty name and holds the
// stamp of the start of the pass.
typedef struct tTCPU_Section {
    char *name;                 // owned copy, unique within the object
    double ts;                  // wall-clock stamp at the end of the section in this pass [s]
    double time;                // time of the section in the last evaluated pass [s]
    double total;               // sum of the section's times since statistics started [s]
    int nameLen;                // length of name [characters]
    int declared;               // 1 when its time quantity exists in the dictionary
    struct tTCPU_Section *prev; // neighbour in the object's list; NULL for the start section
    struct tTCPU_Section *next; // NULL for the last section
    tTCPU *owner;               // the object
} tTCPU_Section;

// One CPU-time object.
struct tTCPU {
    char *name;              // owned copy, unique among all objects
    int takeTS;              // 1 when stamps are taken in the current pass
    unsigned interval;       // stamps are taken every interval-th pass (at least 1)
    unsigned phase;          // offset of this object within the interval
    tTCPU_Section *first;    // the start section (not a measured section)
    tTCPU_Section *expected; // the section whose stamp is due next
    tTCPU_Section *last;     // last section of the list
    uint64_t nCycles;        // evaluated passes since statistics started
    uint64_t counter;        // passes since creation
    int width;               // longest section name length, at least 16 (log alignment)
    double statsStart;       // wall-clock time statistics started [s]
    double statsStop;        // wall-clock time statistics stopped [s]
    double time;             // total of the last evaluated pass [s], quantity "Total"
    double sum;              // sum of totals since statistics started [s]
    tTCPU *prev;             // links in the module-wide list of all objects
    tTCPU *next;
};

// ---- objects and sections (main thread, while no other thread creates objects) ----

// NULL when name is NULL, an object of that name exists, or memory runs out.
tTCPU *TCPU_New(const char *name);
void TCPU_Delete(tTCPU *t); // every section and the object; its quantities then read 0
// Appends a section after the last; NULL when the name exists in the object or memory runs out.
tTCPU_Section *TCPU_AddSection(const char *name, tTCPU *t);
// Inserts a section after the given one (which may be the start section); NULL as above.
tTCPU_Section *TCPU_InsertSection(const char *name, tTCPU_Section *after);
int TCPU_DeleteSection(tTCPU_Section *s); // 0; -1 for NULL or the start section

// ---- per pass: stamp the start section, stamp or skip each section in order, evaluate ----

// Stamp at the end of s (sections skipped on the way count 0); the section now expected.
tTCPU_Section *TCPU_Section_TakeTS(tTCPU_Section *s);
tTCPU_Section *TCPU_TakeTS(tTCPU *t); // stamps the expected section
void TCPU_Section_Skip(tTCPU_Section *s);
void TCPU_SkipTS(tTCPU *t); // skips the expected section
// Skips every section from the expected one up to and including s; 0, -1 when s lies behind.
int TCPU_SkipUntil(tTCPU_Section *s);
int TCPU_Eval(tTCPU *t); // 0; -1 when the pass was not complete (not evaluated)
int TCPU_WillTakeTS(tTCPU *t);

// ---- settings ----

int TCPU_SetInterval(tTCPU *t, unsigned n); // 0; -1 for n = 0
int TCPU_SetDefaultInterval(int n);         // for new objects; 0; -1 for n <= 0
// The settings back to their start values (default interval 1), as for a fresh core; the
// objects belong to their owners, who delete them.
void TCPU_Cleanup(void);

// ---- statistics and reports ----

void TCPU_StartStats(tTCPU *t);
void TCPU_StopStats(tTCPU *t);
// Mean section times, total, running time and (simTime given) real-time factor into the log.
void TCPU_LogStats(tTCPU *t, const double *simTime);
// The last pass's times and the time since its last stamp into the log.
void TCPU_Log(tTCPU *t);

// ---- accessors ----

tTCPU *TCPU_GetByName(const char *name);
const char *TCPU_GetName(const tTCPU *t);
double TCPU_GetTime(const tTCPU *t);
double TCPU_GetSum(const tTCPU *t);
uint64_t TCPU_GetNCycles(const tTCPU *t);
unsigned TCPU_GetInterval(const tTCPU *t);
tTCPU_Section *TCPU_GetFirstSection(const tTCPU *t);
tTCPU_Section *TCPU_GetLastSection(const tTCPU *t);
// Searched from the start section, so "" finds the start section.
tTCPU_Section *TCPU_Section_GetByName(const tTCPU *t, const char *name);
const char *TCPU_Section_GetName(const tTCPU_Section *s);
double TCPU_Section_GetTS(const tTCPU_Section *s);
double TCPU_Section_GetTime(const tTCPU_Section *s);
double TCPU_Section_GetSum(const tTCPU_Section *s);
tTCPU_Section *TCPU_Section_GetNext(const tTCPU_Section *s);
tTCPU_Section *TCPU_Section_GetPrev(const tTCPU_Section *s);
