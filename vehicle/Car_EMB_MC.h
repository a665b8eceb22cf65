// Dynamic stiffness check of the elastic engine mounting for the drive-unit mount model check:
// one component of the mounting driven with a sine of given amplitude and frequency, the
// dynamic stiffness and the phase between deflection and force written per component and
// amplitude into a result file of the model check, one row per frequency. Test-run start
// thread; it allocates its sample buffers.
#pragma once

// freq: nFreq frequencies [Hz]; ampl: nAmpl amplitudes [mm]; dt step [s]; nRunPeriods periods
// excited per frequency, of which the last nEvalPeriods are evaluated (fewer run periods than
// evaluated ones: the run periods are evaluated); element: 0-based force element (ignored for
// "GenFrc"); compSel: nComp flags, component k measured when set; filePrefix: start of the
// result-file names; msgPrefix: prefix of messages. 0, or -1 (logged).
int car_EMB_Calc_MC(const double *freq, int nFreq, const double *ampl, int nAmpl, double dt,
                    int nRunPeriods, int nEvalPeriods, int element, const int *compSel,
                    int nComp, const char *filePrefix, const char *msgPrefix);
