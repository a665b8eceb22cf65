// Distributed simulation: several instances of the program (applications) run one test run
// together, coupled over shared memory on one PC and UDP between PCs. Application 0, the master,
// starts the others of its PC (a gateway those of its own) and they end with it. The core calls
// the start-up, the synchronisation at the top of each cycle, the input, traffic and output
// steps, the test-run hand-over and the shut-down declared here.
#pragma once

#include <cstddef>
#include <cstdint>

struct tInfo;

// What the distributed simulation needs of the core above its layer; app/ fills it.
struct tSimNetCoreHooks {
    char *(*GetConfigPath)(const char *name); // malloc'd path of a configuration file, or NULL
    // Start request of a handed-over test run: the three start texts of the master's start.
    void (*Start)(const char *start1, const char *start2, const char *testRun);
    void (*Stop)(void);     // stop the own run (through its end states)
    void (*Pause)(void);    // pause the own run
    void (*Resume)(void);   // resume the own paused run
    void (*ShutDown)(void); // end the program
    void (*Poll)(void);     // answer the program's clients while the master waits
    // Reads the test run the core is starting into inf: 0, else not readable (logged).
    int (*ReadTestRun)(tInfo *inf);
    // Whether the test run name exists below the data directory's "TestRun".
    int (*TestRunExists)(const char *name);
    // Name of a core state (tSimCoreState), for messages; unset, the number is printed.
    const char *(*StateStr)(int state);
    // The name the results of the starting run are stored under (the result file name).
    void (*SetResultName)(const char *name);
    // Nonzero once a signal ends the program: the master's waits for the others end at once.
    // Unset: 0.
    int (*Interrupted)(void);
};
extern tSimNetCoreHooks SimNet_Core;

// Removes the distributed simulation's own options from the command line (before all others).
int SimNet_ScanCmdLine(int *argc, char **argv);
int SimNet_Init(void);
int SimNet_Init_Finalize(void); // negative fails the start-up
int SimNet_WaitForSync(void);   // at the start of every cycle
int SimNet_In(void);
int SimNet_Out(void);
int SimNet_Cleanup(void);

// ---- test run ----

int SimNet_TestRun_Start(void); // 0, non-zero when the distributed start fails
void SimNet_TestRun_Start_atEnd(void);
int SimNet_TestRun_RampUp(void); // 1 when the distributed simulation is ready to run
void SimNet_TestRun_End(void);

// Vehicle data-set function of the distributed simulation.
typedef int (*tSimNetVhclFunc)(tInfo *vhclInf);
void SimNet_SetVhclFuncPtr(tSimNetVhclFunc fn);
// The vehicle data-set function of the distributed simulation: hands the vehicle data set to
// the other instances; 0 (nothing to hand while the distributed simulation is off).
int SimNet_DataSet_Vhcl_VK_RVL(tInfo *vhclInf);
// The traffic step of the cycle, before the traffic objects move: 1 when it moved the objects
// of the others, 0 when not taking part, -1 on an exchange error.
int SimNet_Traffic_Calc(void);
// Whether the traffic step of this cycle placed the object of traffic index trfIdx: the traffic
// model leaves it there instead of moving it by its own motion.
int SimNet_ObjPlaced(int trfIdx);

// ---- for user code ----

int SimNet_IsEnabled(void);        // 1 when a transport is in use
int SimNet_IsLocalHILSlave(void);  // always 0
// 0 when the distributed simulation is off; else 1 with the application text and the own role
// copied into the buffers (cut to their sizes) and type, number and nApps through the non-null
// pointers.
int SimNet_App_InfoGet(char *name, size_t nameSize, int *type, unsigned *appId, int *nApps, char *role,
                       size_t roleSize);
// Installs the "Sync" callback: 0 when off or for another name, -1 for a null function, 1.
int SimNet_User_SetFuncPtr(const char *name, int (*fn)(void *), void *data);
// Timing help of the diagnostic logs, from Debug 2 on (below: 0, nothing logged): the time since
// t0 (SysGetTime), or with restart the time since the previous call with restart (0 for the
// first) and that clock restarted; in unit 1 milliseconds, 2 microseconds, else seconds. A
// duration above 0.1 of the unit is logged with text.
double SimNet_Benchmark(double t0, const char *text, int restart, int unit);
