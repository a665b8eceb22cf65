/* The frame of the tests' FMUs of the suspension classes (EchoSusp; KnCPass and DampCtrl, both
 * of GainFmu.c): FMI 2.0 co-simulation on the project's own FMI 2.0 declarations, every Real and
 * Integer by its value reference in an array of the instance, a step that each FMU computes in
 * suspfmu_compute. The tests write the model descriptions that name the value references they
 * use. Integer 0 counts the steps done, Integer 1 (failAtStep) makes the step of that number
 * fail. */
#ifndef SUSPFMU_H
#define SUSPFMU_H

#include "cosim/FMI2.h"

enum { SuspFmu_nReal = 512, SuspFmu_nInt = 8 };
enum { SuspFmu_Steps = 0, SuspFmu_FailAtStep = 1 };

typedef struct {
    fmi2CallbackFreeMemory freeMemory;
    double r[SuspFmu_nReal]; /* every Real by its value reference */
    int i[SuspFmu_nInt];     /* every Integer by its value reference */
} SuspFmu;

/* Each FMU's own: its GUID, its start values and its step (outputs from inputs). */
extern const char *const SuspFmu_Guid;
void suspfmu_start(SuspFmu *m);
void suspfmu_compute(SuspFmu *m);

#endif
