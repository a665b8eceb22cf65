// Smart traffic generator: creates traffic around the ego vehicle while a test run is simulated
// and removes it again (traffic swarm in an operating range, user sources, user sinks). The
// traffic module starts, cycles and ends it; user code may read and set the swarm density.
#pragma once

struct tInfo;
struct tSmartGenGlob;

// ---- test-run life cycle (called by the traffic module) ----

// Reads the mode and the object limits, makes the generator record, declares its quantities and
// sizes the generator's object lists; 0 when the generator is off or ready, -1 on failure.
int Traffic_SmartGen_Init_Pre(tInfo *inf);
// The start proper, after the objects of the test run exist; 0 or -1.
int Traffic_SmartGen_Init(tInfo *inf);
// The per-cycle step: tasks, hand-over to the worker, results at their fixed delay; 0 or -1.
int Traffic_SmartGen_Calc(void);
// Stops the worker and frees everything of the generator.
void Traffic_SmartGen_Delete(void);

// ---- small public functions ----

tSmartGenGlob *Traffic_SmartGen_Get(void); // the generator of the running test run, or NULL
// 1 when gen exists, is active and has the swarm or the user sources on (sinks alone: 0).
int TrfSmartGen_Active(const tSmartGenGlob *gen);
void TrfSmartGen_GetNamePre(char *dst); // name prefix of generated objects (16 bytes at dst)
// The simulation-side swarm density [%] (stored when a generator exists); returns density.
double Traffic_SmartGen_TrfSwarm_SetDensity(double density);
double Traffic_SmartGen_TrfSwarm_GetDensity(void); // [%], -1 without generator
