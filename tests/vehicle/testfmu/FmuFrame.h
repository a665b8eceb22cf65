/* The frame of the test FMUs of the proxies (EchoClass, EngineLoad200, BrakeLinear): FMI 2.0
 * co-simulation entry points on the program's own declarations (cosim/fmi/FMI2.h) over an instance
 * that holds every Real and every Integer variable in an array indexed by value reference. Each
 * FMU supplies its GUID, the number of variables of each type, which of them the importer may
 * set (inputs and parameters), its start values and its step: the outputs (and locals) from the
 * inputs, or a failed step. The outputs follow the inputs at once (direct feedthrough): a get after
 * a set computes them by the FMU's step without counting a step, so that an importer that reads
 * them without stepping (at a start, where the time stands) gets those of the inputs it set. */
#ifndef FMUFRAME_H
#define FMUFRAME_H

#include "cosim/fmi/FMI2.h"

typedef struct {
    fmi2CallbackFreeMemory freeMemory;
    double *r;     /* the Real variables by value reference */
    int *i;        /* the Integer variables by value reference */
    unsigned nSetR, nSetI; /* 1 + the highest value reference set so far, of each type */
    int steps;     /* Fmu_Step calls so far (the first at the end of the initialisation) */
    int dirty;     /* a value was set since the last Fmu_Step: a get computes the outputs anew */
} FmuModel;

/* What an FMU supplies. */
extern const char *const Fmu_Guid;
extern const unsigned Fmu_nReal, Fmu_nInt;            /* value references 0 .. n - 1 */
int Fmu_Settable(int isInteger, fmi2ValueReference vr); /* 1: an input or a parameter */
void Fmu_Start(FmuModel *m);                           /* start values over the zeroed variables */
int Fmu_Step(FmuModel *m);                             /* also at the end of the initialisation
                                                          (steps 0); not 0: the step failed */

#endif
