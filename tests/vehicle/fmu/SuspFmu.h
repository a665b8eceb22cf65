/* The tests' FMUs of the suspension classes (EchoSusp; KnCPass and DampCtrl, both of GainFmu.c)
 * on the frame of the test FMUs (tests/vehicle/testfmu/FmuFrame.h): every Real and Integer by
 * its value reference, a step that each FMU computes in suspfmu_compute. The tests write the
 * model descriptions that name the value references they use. Integer 0 counts the steps done,
 * Integer 1 (failAtStep) makes the step of that number fail. */
#ifndef SUSPFMU_H
#define SUSPFMU_H

#include "tests/vehicle/testfmu/FmuFrame.h"

enum { SuspFmu_nReal = 512, SuspFmu_nInt = 8 };
enum { SuspFmu_Steps = 0, SuspFmu_FailAtStep = 1 };

typedef FmuModel SuspFmu;

/* Each FMU's own: its GUID (Fmu_Guid), its start values and its step (outputs from inputs). */
void suspfmu_start(SuspFmu *m);
void suspfmu_compute(SuspFmu *m);

#endif
