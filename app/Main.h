// The simulation program vantorix as a function, so that the executable and the benchmarks run
// the same start-up, cycle loop and shut-down. Main thread.
#pragma once

// The whole program with its command line: start-up, main loop until ShutDown, shut-down.
// Returns the exit code: 0; 1 after a failed start-up or a failed batch run; 127 after a
// failed restart. Some paths end the process itself (options that only print, signals, the
// emergency loop).
int VK_Main(int argc, char **argv);

// Hands every received ZID application message, in turn, to XCP, CCP, ADTF, the user hook and
// the core; the first that takes it handles it, and one that nobody takes is reported.
void ProcessZidMessages(void);

// Hands the application's test-run steps, user hooks and vehicle services to the core
// (SimCore_App), the ZID dispatcher to the test-run start (App_ProcessZidMessages), and what
// the core calls of the models to its hook tables (SimCore_CoSim, SimCore_Driver, SimCore_Road,
// the model registry's FMU proxies and the road's global coordinates).
void Main_InstallApplication(void);

// The models' life cycle in the program's order, one piece each: initialisation of every model
// and sensor module (start-up), the models' output quantities (after the registrations), the
// deletion of the models and their clean-up (shut-down). The program's start-up and shut-down
// call them between the steps of the other modules; tests that drive the models call them too.
void Main_InitModels(void);
void Main_DeclModelQuants(void);
void Main_DeleteModels(void);
void Main_CleanupModels(void);
