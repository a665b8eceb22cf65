// Sampling of a model that runs beside a main cycle with a step of its own: settles how the
// model step relates to the main step (once per main cycle, n times per cycle when
// oversampling, every n-th cycle when undersampling) and calls the model's step routine so.
// Made by the model's owner at _New; Sampling_Step and Sampling_GetNumSteps run in the cycle
// (possibly on a real-time thread) in constant time and allocate and log nothing.
#pragma once

typedef struct tSampling tSampling;

// The model's step routine: (argument, step [s]) => 0 to go on, non-zero to stop this cycle.
typedef int (*tSamplingFunc)(void *arg, double step);

// A new object for a model beside a main cycle of step mainStep [s]: model step = main step,
// oversampling factor 1, no undersampling, an owned copy of name (NULL: ""). NULL when memory
// runs out.
tSampling *Sampling_New(double mainStep, const char *name);

// Settles the model step [s] against the main step (0 or less: the main step) and, when the
// model runs less often than the main cycle, the cycle of its first run (cycleOffset, taken
// modulo the factor with a warning when outside 0 .. factor-1). 0; 1 when the model step had
// to be adapted to a whole multiple or fraction of the main step (warning logged); -1 on an
// error (logged, class 1): a fixed model step with a variable main step, or a factor above 1e9.
// The undersampling phase starts anew.
int Sampling_Init(tSampling *sampling, double modelStep, int cycleOffset);

// One main cycle of step [s]: calls routine(arg, ...) as settled: once with step when there is
// no model step of its own; when oversampling n times with step / n, stopping after the first
// non-zero result; when undersampling only in the due cycles, with the model step, and 0 without
// a call in the others. Returns the routine's last result.
int Sampling_Step(tSampling *sampling, double step, tSamplingFunc routine, void *arg);

// Calls of the routine that the next Sampling_Step makes: 1 without a model step of its own;
// when undersampling 1 in a due cycle, else 0; otherwise the oversampling factor. Callers
// exchange the model's inputs only in cycles that step.
int Sampling_GetNumSteps(const tSampling *sampling);

double Sampling_GetDeltaT(const tSampling *sampling);     // the settled model step [s]
int Sampling_GetOverSampFac(const tSampling *sampling);   // model steps per cycle (1: none)
int Sampling_GetUnderSampFac(const tSampling *sampling);  // cycles per model step (0: none)
int Sampling_GetUnderSampCount(const tSampling *sampling); // cycles counted since the last step
int Sampling_GetUnderSampOffset(const tSampling *sampling); // the cycle of the first step

// Frees the object and its name; NULL is ignored.
void Sampling_Delete(tSampling *sampling);
