// The car's tire calls: the pre step that hands a wheel carrier's motion to a tire, the post
// step that runs contact point, tire kind and force transfer and copies the results into the
// wheel-suspension record (directly or in the tire's parallel job), the wait for the job, the
// single-tire forms, state save and restore, and the deletion of all tires. Cycle thread (the
// post step also in a tire job's worker); nothing here allocates per cycle.
#pragma once

struct tSuspMod;
struct tTire;
struct tRoadInst;
struct tTireIF;

// The car's tire table: main (0) and twin (1) tire per wheel slot. car_Reset points each
// slot's tSuspMod::Tire at its two records.
extern tTire Car_TireTab[12][2];

void Tire_CalcPre(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road);
void tire_CalcPost(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road); // on this thread
void Tire_CalcPost(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road); // job or this thread
int Tire_CalcWait(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road);
// The car's tires whose kinds compute them together (vehicle/tire/Tire.h; each marked
// Batched), made once they all exist and deleted before them: 0, or -1. Tire_CalcPostBatch
// runs their post steps (contact points, their kinds' Calc together, the results) in place of
// each one's Tire_CalcPost, on this thread.
int Tire_Batch_NewCar(void);
void Tire_Batch_DeleteCar(void);
void Tire_CalcPostBatch(double dt);
void Tire_Calc(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road); // pre, then post
// The results of tire f into contact block twin of susp (the car's and the trailers' wheels):
// outside the start's preparation (prep false) a tire that has lifted off gives zeros (false);
// the torque about the spin axis goes to the wheel, with the lever of the effective rolling
// radius when withEffRollRadius is set.
bool Tire_ResultsToSusp(tSuspMod *susp, int twin, const tTireIF &f, bool prep, int withEffRollRadius);
void Tire_Calc_No(double dt, int slot, int twin);
int Tire_SaveState_TireNo(int slot);
int Tire_LoadState_TireNo(int slot);
int Tire_SaveState_All(void);
int Tire_LoadState_All(void);
// Deletes every tire of the car (main and twin) and clears its registration.
void Tire_Cleanup(void);

// ---- the tire jobs' run (added beside the fixed calls above) ----

// What a vehicle tire's job runs on its worker: tire_CalcPost with the block's arguments
// (a tTireJobArgs *); always 0. Car_Init hands it to the tire library (Tire_Owner).
int Tire_JobFunc(void *args);
