/* StepHold: an FMI 2.0 co-simulation FMU for the model class Aero (on the frame of the proxies'
 * test FMUs) whose step holds the run, as a model that hangs does: from its 1000th step on (1 s
 * of the car's 1 ms cycle), its step leaves the file "StepHold.held" in the working directory (a
 * test waits for it) and then does not return for ten minutes (STEPHOLD_MS milliseconds when
 * set). Before that it puts no force on the car. Value reference 0: Frc_1.x (output). */
#include "tests/vehicle/testfmu/FmuFrame.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

const char *const Fmu_Guid = "{3f0b6a52-8d1e-4c7a-b9e2-57e9d01d0001}";
const unsigned Fmu_nReal = 1, Fmu_nInt = 0;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    (void)isInteger, (void)vr;
    return 0;
}

void Fmu_Start(FmuModel *m)
{
    (void)m;
}

int Fmu_Step(FmuModel *m)
{
    if (m->steps >= 1000) {
        FILE *held = fopen("StepHold.held", "w");
        if (held != NULL) fclose(held);
        const char *ms = getenv("STEPHOLD_MS");
        if (ms != NULL)
            usleep((useconds_t)(1000 * atoi(ms)));
        else
            for (int i = 0; i < 600; ++i) sleep(1);
    }
    return 0;
}
