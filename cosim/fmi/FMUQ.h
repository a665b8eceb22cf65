// The program driven as an FMU ("-fmu"): an outside FMI master configures, starts, paces and
// stops the program over two message queues of the library lib/libFMUQueue.so, standing in for
// the power train (model class 11) or for nothing (class 0). Without "-fmu" every entry point
// does nothing. Everything runs in the main thread, inside the cycle.
#pragma once

// What the module needs of the simulation core, which lies above the FMU layer: the application
// fills it at start-up. A NULL entry: that request is not carried out (the parent counts as
// running).
struct tFMUQCore {
    void (*Start)(const char *user, const char *testRun); // start request (the core is Idle)
    void (*Stop)(void);                                    // end the test run, skipping Idle
    void (*Shutdown)(void);                                // end the program
    int (*ParentActive)(void);                             // 1 while the parent process runs
    const char *(*StateStr)(int state);                    // name of a simulation state
};
extern tFMUQCore FMUQ_Core;

int FMUQ_Init(void);  // 0, or -1 when the library or the queues could not be set up (logged)
void FMUQ_Recv(void); // at the top of every cycle: the master's messages, the pacing of class 0
void FMUQ_Cleanup(void);
// The base of the interface record of modelClass (0 .. 60), through which the master's values
// of that class flow.
void FMUQ_AddMC(int modelClass, void *record);
// In the model's cycle: 1 when the model of modelClass must skip its own computation in this
// cycle (the master stands in for it), else 0. May wait here for the master's next step.
int FMUQ_Skip(int modelClass);

// ---- for the tests and the benchmarks ----

int FMUQ_ModelClass(void);       // the class of the last accepted configure (0 none)
int FMUQ_Active(void);           // the master paces the simulation
const char *FMUQ_InQueueName(void);  // "/FMU2Simrig_<pid>", "" before FMUQ_Init
const char *FMUQ_OutQueueName(void); // "/Simrig2FMU_<pid>"
