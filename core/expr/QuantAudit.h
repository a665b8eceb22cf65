// Quantity audit: observes selected quantities during a test run and reports the last, smallest,
// largest and mean value over a window (time, travelled distance, maneuver steps, or the cycles
// in which an expression holds) as scratchpad notes. Requests arrive before the run (client
// messages "qaudit", the start-up file); everything runs in the simulation thread.
#pragma once

#include <cstdint>

struct tDDictEntry;
struct tUDF;

// ---- requests ----

enum {
    QuantAudit_Time = 0,    // time window [s]
    QuantAudit_Dist = 1,    // window of travelled distance [m]
    QuantAudit_ManStep = 2, // range of longitudinal maneuver steps
    QuantAudit_Expr = 3     // cycles in which an expression is not 0
};

enum { QuantAudit_Waiting = 0, QuantAudit_Observing = 1, QuantAudit_Done = 2 };

// One request with its window and statistics.
typedef struct tQuantAudit {
    char *Name;          // quantity name as given, with label (owned)
    int Mode;            // QuantAudit_Time ... QuantAudit_Expr
    double tFrom, dFrom; // window start: time [s], distance [m]
    int mFrom;           // window start: maneuver step
    double tTo, dTo;     // window end; the largest double when open
    int mTo;             // window end step; 999999 when open
    struct tUDF *Expr;   // expression of mode 3 (owned)
    tDDictEntry *Entry;  // the quantity observed
    int State;           // QuantAudit_Waiting, _Observing, _Done
    double tStart, dStart;
    int mStart; // where the observation started
    double tStop, dStop;
    int mStop; // its last observed cycle
    double Last, Min, Max, Sum, Mean;
    uint32_t Count; // observed cycles
} tQuantAudit;

extern int _QuantAuditDebug; // non-zero: debug lines in the log

// Start-up: "QuantAudit.MaxCount" (notes per request name, default 16) from the simulation
// parameters (SimCore.SimParam); the request array and buffer.
void QuantAudit_Init(void);
// A "qaudit" message (tag, NUL, one byte, then NUL-terminated request texts): its body is kept
// while the core is in state Unknown, Init, Idle or Start, otherwise ignored.
void QuantAudit_EvalMsg(const char *msg, int len);
// Appends len bytes (a request text with its NUL) to the request buffer.
void QuantAudit_AddRequest(const char *text, int len);
void QuantAudit_Clear(void); // removes all requests (test-run start)
// Parses the request buffer into requests and empties it (end of the test-run start, after the
// models declared their quantities). "QuantAudit.DontStore" of the simulation parameters keeps
// the notes out of result files.
void QuantAudit_Begin(void);
// One request: 0; -1 for an unknown quantity or an expression that does not compile.
int QuantAudit_Add(const char *name, int mode, double from, double to, const char *expr);

// ---- the run ----

void QuantAudit_Observe(void); // once per cycle in state Simulate (output phase)
void QuantAudit_Finish(void);  // end of the simulation: closes what is still observed
void QuantAudit_Cleanup(void); // shut-down

int QuantAudit_GetCount(void);               // requests
const tQuantAudit *QuantAudit_Get(int iReq); // request iReq, NULL outside
