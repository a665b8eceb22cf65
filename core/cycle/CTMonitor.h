// Cycle-time monitor: watches the passes of one periodic loop (the main cycle, a parallel job)
// against real-time limits. The hard check reports passes above a warning or error threshold
// (class CycleTime, with a report budget) and tells the caller how severe they were; the soft
// check publishes, per block of 100 passes, the share of passes below each time border.
// Also the cycle-control entry points for an outside pacing of the cycle, all empty here.
#pragma once

#include "core/cycle/TCPU.h"

struct tInfo;

// One set of time borders with the limits of the shares of passes below them.
typedef struct tCTMonitorLimits {
    unsigned count;     // number of borders
    unsigned *limit;    // expected share per border [%]
    double *border;     // time borders [s]
    unsigned *percent;  // share below each border in the last block of 100 passes [%]
    unsigned *counters; // passes below each border in the current block
} tCTMonitorLimits;

typedef struct tCTMonitor {
    char *name;                     // owned copy
    int verbosity;                  // 0 silent; 1 hard-check messages (default); 2 also soft check
    const char *(*stateName)(void); // name of the simulation state for the messages, or NULL
    tTCPU *tcpu;                    // the loop's CPU-time object (not owned), or NULL
    int budget;                     // report budget, 100 per report, 1 back per check
    int budgetMax;                  // upper bound of the budget
    double warnThreshold;           // warning limit of a pass [s]
    double errorThreshold;          // error limit of a pass [s]
    int violations;                 // passes above the warning limit since creation
    unsigned maxViolations;         // violations allowed before the result 3
    tCTMonitorLimits lower;         // at most limit% of the passes may be faster than each border
    tCTMonitorLimits upper;         // at least limit% of the passes must be faster than each border
} tCTMonitor;

// Results of CTMonitor_CheckRealtime.
enum {
    CTM_OK = 0,         // no violation
    CTM_Warn = 1,       // above the warning threshold
    CTM_Err = 2,        // above the error threshold
    CTM_TooManyViol = 3 // more violations than allowed
};

// ---- life cycle ----

// tcpu and stateName may be NULL. NULL on allocation failure.
tCTMonitor *CTMonitor_New(const char *name, double warnThreshold, double errorThreshold,
                          tTCPU *tcpu, const char *(*stateName)(void));
void CTMonitor_Delete(tCTMonitor *m); // its quantities then read 0

// ---- per pass ----

// The pass of cycleNo took dt [s]: CTM_OK .. CTM_TooManyViol.
int CTMonitor_CheckRealtime(tCTMonitor *m, unsigned cycleNo, double dt);
void CTMonitor_CheckCycleTimeDistribution(tCTMonitor *m, unsigned long long cycleNo, double dt);

// ---- limit sets (while the loop does not run) ----

// Replaces a set with count borders (count 0 removes it); percentages and counters restart.
void CTMonitor_SetLowerLimits(tCTMonitor *m, unsigned count, const unsigned *percent,
                              const double *border);
void CTMonitor_SetUpperLimits(tCTMonitor *m, unsigned count, const unsigned *percent,
                              const double *border);
// The set's count, its limits and borders through the pointers (either may be NULL).
unsigned CTMonitor_GetLowerLimits(tCTMonitor *m, const unsigned **percent, const double **border);
unsigned CTMonitor_GetUpperLimits(tCTMonitor *m, const unsigned **percent, const double **border);
// The shares of the last block of 100 passes for both sets (either pointer may be NULL).
void CTMonitor_GetPercentage(tCTMonitor *m, const unsigned **lower, const unsigned **upper);

// ---- settings ----

void CTMonitor_SetVerbosity(tCTMonitor *m, int verbosity);
void CTMonitor_SetWarnThreshold(tCTMonitor *m, double threshold);
double CTMonitor_GetWarnThreshold(tCTMonitor *m);
void CTMonitor_SetErrorThreshold(tCTMonitor *m, double threshold);
double CTMonitor_GetErrorThreshold(tCTMonitor *m);
void CTMonitor_SetMaxViolations(tCTMonitor *m, unsigned n);
unsigned CTMonitor_GetMaxViolations(tCTMonitor *m);
void CTMonitor_SetBudget(tCTMonitor *m, int n); // budget and its upper bound
int CTMonitor_GetBudget(tCTMonitor *m);         // the current budget

// ---- cycle control: outside pacing of the main cycle; none here, every entry is empty ----

int CycControl_Init_First(void);
int CycControl_InitIO(void);
int CycControl_ParamGet(tInfo *inf);
int CycControl_DeclQuants(void);
int CycControl_LoopWait(void);
int CycControl_SetPLL(int on);
int CycControl_SetBL(int on);
void CycControl_InitSleepTS(void);
void CycControl_Stop(void);
void CycControl_SetState(int state);
void CycControl_Trigger(void);
void CycControl_TriggerStamp(void);
void CycControl_Cleanup(void);
