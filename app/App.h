// Application test-run steps: what a test run consists of in this program. The start creates
// every model of a test run in a fixed order (in thread kind 4 "Sim_Start" or inline), the step
// computes one simulation cycle of all models, the end deletes them again (in thread kind 5
// "Sim_End" or inline). Called by the simulation state machine.
#pragma once

// ---- test-run life cycle ----

// Code of the last start: 0 when it succeeded, else the code of the step that failed (0 also
// when only the core's end of the start failed). The codes of the start's steps are listed
// with the steps (app/App.cpp), those of the sensor stage's modules in their table
// (app/App_Modules.cpp), the codes of the cycle beside them.
extern int App_TestRun_StartCode;

// 1 while App_TestRun_Calc runs the user calculation hook, so User_Calc can tell a model step
// from a call of a state without model step.
extern int UserCalcCalledByAppTestRunCalc;

// Creates the models of a test run (arg unused); 0. The outcome is left in SimCore.StartOK and
// in the requested next state (StartWaitAnim after a successful start, End after a failed one);
// SimCore.StartThreadActive is cleared at the end.
int App_TestRun_Start(void *arg);

// One simulation step of every model. 0 normal step; 1 or 3 when the maneuver layer reports the
// end of the test run (3: with the vehicle idle); otherwise the negative code of the last step
// that failed. Every step runs whatever an earlier one returned.
int App_TestRun_Calc(double dt);

// Deletes the models of the test run and ends the core's test run (arg unused); 0.
// SimCore.EndThreadActive is cleared at the end.
int App_TestRun_End(void *arg);

// The models' part of the start and of the end, each as the start and the end run it: the
// creation of every model in its fixed order with the model checks and static conditions
// (0 or the failure code of the first step that failed), and the deletion of the models.
int App_TestRun_CreateModels(void);
void App_TestRun_DeleteModels(void);

// The main program's dispatcher of received ZID messages (ProcessZidMessages), which the start
// runs while it waits for GPU-sensor registrations; set by main. NULL: messages stay queued.
extern void (*App_ProcessZidMessages)(void);
