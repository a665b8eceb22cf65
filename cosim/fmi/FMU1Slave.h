// One instance of an FMI 1.0 co-simulation FMU (a stand-alone slave): the FMI 2.0 instance's
// record, links, quantities, parameter values and sampling, driven through the FMI 1.0 calls.
// FMI 1.0 knows no state machine: the calls are made as the cycle needs them, and the first
// failure of any kind ends the instance's work for the rest of the run. Internal to cosim.
#pragma once

#include "cosim/fmi/FMI1.h"
#include "cosim/fmi/FMU2Slave.h"

struct tFMU1Slave {
    tFMU2Slave c;         // its fmiState and callbacks unused; no tunable parameters
    fmiStatus lastStatus; // of the last fmiDoStep
    int failed;           // once set, every later Calc fails at once
    int fatal;            // the FMU answered fmiFatal: it is called no more, not even to be freed
    // The variable and call of the first transfer that failed, for the message (NULL: none).
    const tFMUVar *failedVar;
    const char *failedCall;
    fmiStatus failedStatus;
    fmiCallbackFunctions callbacks; // handed to the FMU by value
};

tFMUSlave *FMU1Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix, tInfo *inf,
                         double stepSize);
// One fmiDoStep of size h from the instance's communication point (the sampling's routine).
int FMU1Slave_Step(void *slave, double h);
