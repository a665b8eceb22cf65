// Dynamic sub-step rate: the number of sub-steps per cycle of a model that integrates with an
// explicit method, raised when one of the states it watches swings with growing amplitude and
// lowered again after a run of calm cycles. Owned by its model (the power train; the multibody
// axles keep only the count in it). The model's main thread reads and adapts it in the cycle
// without allocation; _New allocates the two per-state arrays.
#pragma once

struct tInfo;

struct tDynOSRate {
    int Active;       // 0: the rate stays the owner's default and nothing is detected
    int OSRate;       // current rate (sub-steps per cycle, in the owner's unit)
    int OSRateMin;    // lower bound of the rate
    int OSRateMax;    // upper bound of the rate
    int CalmCount;    // adaptations in a row without oscillation
    int StabCountReq; // calm adaptations needed before the rate is lowered
    int nStates;      // watched states: the length of the two arrays
    int *OscCount;    // per state: sign reversals with growing magnitude in a row (owned)
    double *Last;     // per state: its value at the last detection (owned)
    int OscSeen;      // an oscillation was detected since the last adaptation
};

// Reads "<prefix>DynOSRate.Active" (default defActive); when it is not 0 also "OSRateInit"
// (initRate), "OSRateMin" (1; 0 or less gives 1), "OSRateMax" (100) and "StabCountReq" (5)
// under the same prefix, and allocates the per-state arrays (zeroed). Inactive: the rate is
// initRate, nothing is allocated. 0, or -1 (logged) when out of memory.
int DynOSRate_New(tInfo *inf, const char *prefix, tDynOSRate *r, int defActive, int nStates,
                  int initRate);
// Clears the per-state arrays, the calm count and the seen oscillation.
void DynOSRate_Reset(tDynOSRate *r);
// (the owner's current state values, nStates doubles) => 1 when a state reversed its sign with
// growing magnitude (|value| > 1) more than three times in a row, else 0; always 0 when
// inactive.
int DynOSRate_DetectOsc(tDynOSRate *r, const double *x);
// Once per cycle after its sub-steps: after an oscillation the rate grows by 2 and its minimum
// to the old rate + 1 (both within OSRateMax); more than StabCountReq calm cycles lower it by
// 1, not below the minimum.
void DynOSRate_AdaptOSRate(tDynOSRate *r);
// Frees the arrays; the record stays with its owner. Safe on a zeroed record.
void DynOSRate_Delete(tDynOSRate *r);
