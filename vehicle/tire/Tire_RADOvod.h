// Tire kind "RADOVOD" (class 22): a vehicle tire computed by the measurement-based tire library
// (vehicle/tire/lib) from the tire data file its parameter file names (JTFName). The kind finds
// its own contact point and wheel-carrier loads. New and Delete: test-run start and end thread;
// Calc: the tire's cycle, on its job thread when tire jobs are on (no allocation).
#pragma once

#include "vehicle/tire/Tire.h"
#include "vehicle/tire/lib/TireLib.h"

struct tInfo;

// The kind's instance: the head and the library tire it owns.
struct tTire_QOR {
    tTireHead Head;   // kind-independent head
    tTireState *Tire; // library tire (owned)
    int CalcMode;     // calc mode of the running step (the road callback reads it)
    // State saved for the vehicle's state operations (a snapshot of the tire's states).
    struct {
        int Valid;         // 1 once saved
        tTireState State;  // the tire record as saved (pointers as they were)
        tTireCtx Ctx;      // its context as saved
    } Saved;
};

void *Tire_QOR_New(tInfo *inf, const char *dir, int tireNo, int side, int twin);
int Tire_QOR_Calc(void *instance, tTireIF *tif, double dt);
void Tire_QOR_Delete(void *instance);
// Tire_GetParams with the corrections the kind applies (dimensions, units, temperatures, input
// ranges). 0; the library's code otherwise.
int Tire_QOR_GetParams_VK(const tTireState *tire, tTireParams *params);
// The library's message function for this kind: codes 101 and 200 become EC_General errors
// "RADOvod: <text> (<code>)"; all others are dropped.
int tireErrorHandler(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// State operations of a vehicle tire (entered by New for tire numbers below 1000).
int Tire_QOR_SaveState(void *instance, tTire *tire);
int Tire_QOR_LoadState(void *instance, tTire *tire);
