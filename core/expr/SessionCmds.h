// Session and test-manager commands: expression programs that the core itself evaluates once per
// cycle. Session commands come with the simulation parameters and survive test runs until
// replaced or failed; test-manager commands come with each test run. Also the expression
// language's settings ("RTExpr.*") read from the simulation parameters.
#pragma once

struct tInfo;

extern int _SessionCmdsDebug; // non-zero: debug lines in the log

// ---- session commands ----

void SessionCmds_Init(void); // start-up: no programs
// Compiles lines (NULL-terminated; "SessionCmds") as the program for the next test run.
// 1 when lines were given but no program resulted, else 0.
int SessionCmds_SetNext(const char *const *lines);
// At the end of a successful test-run start: links the next program and makes it the current
// one; the old one is freed once an evaluation of it still running in the cycle has ended. 0, or
// -1 when linking failed (the program is dropped).
int SessionCmds_Activate(void);
// Once per cycle in every state, main thread, without a lock: evaluates the current program; a
// failure drops it for good (it is freed by the next SetNext, Activate or Cleanup).
void SessionCmds_Eval(void);
void SessionCmds_Cleanup(void); // shut-down

// ---- test-manager commands ----

void TestMgrCmds_Init(void);
// Compiles the test run's lines ("TestManagerCmds"), replacing the previous program. 1 when a
// program resulted, else 0.
int TestMgrCmds_Set(const char *const *lines);
int TestMgrCmds_Activate(void); // links it: 0, or -1 when that failed (the program is dropped)
void TestMgrCmds_Eval(void);    // once per cycle, only in state Simulate
void TestMgrCmds_Cleanup(void);

// ---- settings ----

// Applies every key "RTExpr.<setting>" of the simulation parameters, once per test run.
void simCore_Param_Get_RTExpr(tInfo *inf);
