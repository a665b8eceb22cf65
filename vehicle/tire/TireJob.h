// Parallel tire jobs: a tire's post step (contact point, the kind's Calc, force transfer and the
// owner's copy of the results) runs on a worker thread of the tire's own while the owner's cycle
// starts the other tires, and the cycle waits for every job before the body's dynamics. Jobs are
// made and freed with their tire (main thread); the start and the wait allocate nothing and take
// only the asynchronous call's mutex and semaphores.
#pragma once

#include "core/cycle/VKAsync.h"

struct tInfo;
struct tTire;
struct tSuspMod;
struct tRoadInst;

enum { TireJob_nCPU = 12 }; // entries of the per-slot processor list (one per vehicle slot)

// Arguments of one run: allocated once with the job, refilled by every start.
typedef struct tTireJobArgs {
    double dt;       // step size [s]
    tSuspMod *Wheel; // the owner's wheel-suspension record of the tire's slot
    tTire *Tire;     // the tire record (preset with the job's own tire)
    tRoadInst *Road; // the test run's road, read only
    int n;           // trailer tires: handed on to the trailer's post step
} tTireJobArgs;

typedef struct tTireJob {
    char *Name;         // thread name: the job name, ".TW" appended for a twin tire (owned)
    double Calc_dt;     // duration of the last completed run [s] ("VKJob.<name>.Calc_dt")
    tVKAsyncFunc Func;  // the owner's post step (Tire_Owner), run with Args
    tTireJobArgs *Args; // argument block (owned)
    tVKAsync *Async;    // the worker
    int Busy;           // 1 from the start of a run until it was waited for (main thread only)
    char *CalcDt_Name;  // full name of the Calc_dt quantity, removed with the job (owned)
} tTireJob;

// The owners' post steps that the jobs run. The tire library lies below its owners, so each
// owner fills its entry at start-up (the car in Car_Init). A missing entry: the owner's tires get
// no job and compute inline.
typedef struct tTireOwner {
    tVKAsyncFunc Tire_JobFunc;         // vehicle tire: (tTireJobArgs *) => 0
    tVKAsyncFunc Trailer_Tire_JobFunc; // trailer tire: (tTireJobArgs *) => 0
} tTireOwner;
extern tTireOwner Tire_Owner;

// ---- set-up (main thread) ----

// Checks the "Tire.Parallelization" value already read from inf (*parallelization: 0 or 1 stay,
// any other value is a warning naming inf's file and becomes 0) and, for 1, fills cpu
// (TireJob_nCPU entries, one per slot) from "Tire.CPUAffinity" of inf, its comment none of it:
// "-1" (the default) or numbers left out leave a slot without binding (-1). Each number is a
// whole one as the parameter reader takes one ("0x1F", "010" octal, "4.0"); one with a fraction
// is refused naming key and file (no slot is bound then), numbers beyond the slots are warned
// of. Always 0.
int GetAffinityInfo(tInfo *inf, int *parallelization, int *cpu);

// The job of one tire: a worker on processor tire->CPU (-1 none) named name (twin: name + ".TW"),
// running the owner's post step (trailer selects the trailer's); declares "Calc_dt" under
// "VKJob.<name>." (twin: "VKJob.<name>.Twin."). NULL when the owner's entry is missing or
// anything fails (nothing is left behind).
tTireJob *TireJob_Create(tTire *tire, tInfo *inf, const char *name, int trailer, int twin);
// Waits for a running post step, ends the worker, removes the quantity and frees the job: 0.
// At the program's stop a post step still running at the deadline is left to its worker (which
// frees the job once it returns): 1, and the step still works on the wheel, tire and road of its
// arguments, which the owner must then keep.
int TireJob_Destroy(tTireJob *job);

// ---- cycle (main thread) ----

// Starts the post step with these arguments on the job's worker and returns at once (0; -1 for
// no job). A run that was started and not yet waited for is waited for first.
int TireJob_CalcPost(tTireJob *job, double dt, tSuspMod *wheel, tTire *tire, tRoadInst *road);
// The same for a trailer tire with the trailer's extra value n.
int TireJob_Trailer_Tire_Calc(tTireJob *job, double dt, tSuspMod *wheel, tTire *tire,
                              tRoadInst *road, int n);
// 0 at once when no run is pending; else waits without limit for it, clears Busy and, when
// status is given, stores the run's result there and updates Calc_dt; 1.
int TireJob_Wait(tTireJob *job, int *status);
