// What the files of the trailer module share: the hitch set-up and step, the chain's record
// set-up, the parameter reading of one trailer, its quantities. Test-run start thread, except
// the steps named as cycle steps.
#pragma once

#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/trailer/TrailerData.h"

struct tInfo;

// Power-flow terms of the hitch ("PwrD.Hitch.*").
using tTrailerHitchPower = decltype(tPowerDelta::Hitch);

// ---- records and chain (Trailer_Chain.cpp) ----

// Pointer tables, wheel records (Trailer_Susp_Init), identity rotations, gravity of one internal
// record; ArraysInitialised := 1. The public record is not touched. 0, or -1 for a trailer
// number outside the chain.
int Trailer_ArraysInit(tTrailerData *tr);
// The six wheel records cleared and linked (opposite wheel, suspension number, body frame, tire
// slots, axle containers), and the trailer's entry of TrSusp_Ext_List set to its block.
int Trailer_Susp_Init(tTrailerData *tr);
// What the test run gives the chain, gathered by the public functions from the globals.
struct tTrailerChainEnv {
    int nTrailer;              // trailers of the test run
    tInfo *const *inf;         // their parameter files, one per slot
    tInfo *testRun;            // the test run (loads, virtual hitch)
    tInfo *simParam;           // simulation parameters, or NULL
    double towMass;            // mass of the towing vehicle [kg]
    const char *projectDir;    // project directory, NULL: the working directory
    const char *dataDir;       // data directory of the tire files (in the project), NULL: "Data"
    tTrailerMVSelect setFcns;            // the body equations' selector, NULL: none
    tTrailerMVCarrierCheck carrierCheck; // their carrier check, NULL: none
};
// Test-run start of one trailer in its slots (pub, priv allocated when empty): 0 or -1.
int trailer_New(const tTrailerChainEnv *env, tTrailer **pub, tTrailerData **priv, int no,
                double towMass);
// The body frame and the carriers' frames taken out of the sensor framework's registry (a frame
// that is not in it is left alone).
void trailer_FramesUnregister(tTrailerData *tr);
// The trailer's models deleted, forces cleared, phase End; the records stay.
void trailer_Delete(tTrailer *pub, tTrailerData *tr);

// Up to 3 numbers of an optional vector key into out; a missing key leaves out and logs nothing.
void trailer_VecOpt(tInfo *inf, const char *key, double out[3]);

// ---- suspension (Trailer_Susp.cpp) ----

// The wheel records' kinematics interfaces back to their empty state, linked to the record.
void trailer_Susp_KnCReset(tTrailerData *td);
// Wheel and carrier bodies of every wheel below nWheel (positions less the input system's
// origin); the carrier's design position. 0, or -1 when a body is missing (the reader logged).
int Trailer_WheelBodies_New(tInfo *inf, tTrailerData *td);
// Force elements (Trailer_SuspFrc_NewPre), kinematics and compliance of every axle ("SuspF",
// "SuspR", "SuspM") with their first computation, then the elements that sample the
// kinematics (Trailer_SuspFrc_NewPost); 0, or -1 after logging.
int Trailer_Susp_New(tInfo *inf, tTrailerData *td);
// The trailers' axle computation handed to the force elements' position searches (at start-up).
void Trailer_Susp_SetAxleKin(void);
// Cycle step: kinematics and compliance of every axle, the carrier joints. 0 or -1.
int Trailer_Susp_KnC_Calc(tTrailerData *td, double dt);

// ---- suspension force elements (Trailer_SuspFrc.cpp) ----

// The suspension controllers, the force system, springs and stabilizers (by their systems where
// active, else per wheel below nWheel) and the external forces, before the kinematics are made;
// whatever a former set-up left is deleted first. 0, or -1 after logging.
int Trailer_SuspFrc_NewPre(tInfo *inf, tTrailerData *td);
// Wheel bearings, parasitic effects, buffers and dampers (by their systems where active) and the
// top mounts, after the kinematics. 0 or -1.
int Trailer_SuspFrc_NewPost(tInfo *inf, tTrailerData *td);
// Every force-element instance deleted and the wheel records taken back from the force elements.
void Trailer_SuspFrc_Delete(tTrailerData *td);
// The start parameter of the model that serves wheel k's spring: the force system's entry where
// it computes the springs, else the spring system's where one is used, else the wheel's own
// spring's; NULL where that model has none. Whether the start finds it or keeps it is the
// wheel's SpringStartCond.
double *trailer_SpringStartParam(tTrailerData *td, int k);
// Cycle: element lengths and rates into the external-force model (1: the trailer has none).
int Trailer_SuspExtFrcs_CalcPre(tTrailerData *td);
// Cycle: the external-force model's step, its forces to the elements (1: none).
int Trailer_SuspExtFrcs_CalcPost(tTrailerData *td, double dt);
// Cycle: from Sim on the suspension controllers; each element's force (by the force system, the
// type's system or the wheel's element), the totals, top mounts, the generalised forces and
// bearing torques of every wheel; before Sim (phase, tTrailerSimPhase) the start's
// substitutes. 0 or -1 (every element computed even after a failure).
int SuspensionForces(tTrailerData *td, int phase, double dt);

// ---- cycle steps (Trailer_Cycle.cpp); each allocates nothing and logs nothing on success ----

// The towing unit's hitch and frame motion into tp's coupling block: the vehicle for trailer 0,
// else the trailer in front (front, NULL for trailer 0).
void trailer_CalcPre(tTrailer *tp, const tTrailerData *td, const tTrailer *front);
// The hitch reaction to the towing unit (the vehicle's hitch for trailer 0, else the rear
// coupling of front) and the trailer's motion into VehicleTr. With frcMax > 0 the force and
// torque handed over are scaled down to a force of frcMax: 1 when they were within it, else 0.
int trailer_CalcPost(tTrailer *tp, const tTrailerData *td, tTrailer *front, double frcMax);
// With the loads in force: the public loads into the load bodies, Load rebuilt when one changed.
void trailer_Loads_Calc(tTrailer *tp, tTrailerData *td);
// The composites from the bodies as they are now: ConBdy1 the body sum with the loads, GenBdy1
// that with every slot's carrier-and-wheel body; the body sensors on their centres of mass.
void trailer_Composites_Calc(tTrailerData *td);
// Gravity in Fr1, the articulation angle against the towing unit in [-pi, pi] and its rate,
// each carrier's velocity and angular velocity in its own axes.
void trailer_Signals_Kin_Calc(tTrailerData *td);
// Velocity and angular velocity of Fr1 in its own axes.
void trailer_Dyn_CalcPre(tTrailerData *td);
// Each carrier's wrench from its tires, external loads, the brake's, external torque's and
// bearing's reactions and its wheel's gyroscopic torque, in carrier axes for the body
// equations; with simulate a fixed carrier's wrench goes to the body's virtual totals instead.
void trailer_CarrierWrench(tTrailerData *td, int simulate);
// After the body equations in Simulate: the generalised force that holds each fixed carrier's
// travel at rest under the body's motion (the body then carries the carrier's weight and
// inertia, as a carrier fixed to it does) added to the carrier's GenFrc0. The fixed carriers'
// count, whose body equations are to be computed again; 0 with none; -1 when the equations
// without them are singular (nothing changed).
int trailer_FixedCarrierHold(tTrailerData *td);
// One step of the body coordinates (semi-implicit Euler); standby holds them, the roll and
// pitch rates set to 0.
void trailer_Integrate(tTrailerData *td, int standby, double dt);
// One step of wheel k's spin: a brake torque that can at most stop the wheel in this step, the
// tire torques of main and twin tire, the external torque. The new spin speed.
double trailer_WheelEquation(tTrailerData *td, int k, double dt);
// Public record from the internal one: frame, body signals, side slip, hitch, wheels.
void trailer_trailer2Trailer(tTrailer *tp, tTrailerData *td, double dt);
// In Sim: an articulation beyond the limit is logged (not with a virtual hitch or the hitch
// force off); 1 when it was.
int trailer_ArticulationCheck(const tTrailer *tp, const tTrailerData *td);

// ---- one step and the chain pass (Trailer_Step.cpp) ----

// The coupling block into the trailer's copy of the towing unit, and the wrench of the trailer
// behind it at the rear coupling.
void trailer_Car2trailer(tTrailer *tp, tTrailerData *td);
// One step of one trailer (dt 0 at the start): by its phase the normal step (loads, towing
// unit, kinematics, element forces, aerodynamics, hitch, tires, body equations, integration in
// Simulate, outputs, jackknife check), the idle-get or reset branch, or the output copy alone.
// 0, or -1 when a step failed or logged an error (phase End then).
int trailer_Calc(tTrailer *tp, tTrailerData *td, double dt);

// ---- tires (Trailer_Tire.cpp) ----

// Each tire's offset from its carrier in carrier axes: with twin tires the main tire outboard,
// the twin inboard; single tires on the carrier.
void trailer_Tire_TwinOffsets(tTrailerData *td);
// Wheel k's carrier motion into its main (twin 0) or twin tire, at the tire's offset; the
// tire's calculation mode from the trailer's phase.
void trailer_Tire_CalcPre(tTrailerData *td, int k, int twin, int phase);
// The tire's results into wheel k's tire-contact block; a lifted tire (no load) gives nothing
// but in the start's settling phases.
void trailer_Tire_Result(tTrailerData *td, int k, int twin, int phase);
// One tire step of wheel k's main or twin tire: motion in, contact point, the kind, forces to
// the carrier, results out; with a job, once the tire computed in Sim, all but the motion in
// start on the job's worker. Nothing for a slot without tire.
void Trailer_Tire_Calc(tTrailerData *td, int k, int twin, int phase, double dt);
// Waits for the job of wheel k's main or twin tire when one was started: its status, else 0.
int Trailer_Tire_CalcWait(tTrailerData *td, int k, int twin);
// The trailer tires' job step handed to the tire jobs (at start-up).
void Trailer_Tire_SetJobFunc(void);

// ---- quantities (Trailer_Quants.cpp) ----

// 1 when wheel slot k's axle carries twin tires (slots 0, 1 front; 2, 3 rear; others middle).
int trailer_HasTwinTires(const tTrailerData *tr, int k);
// The trailer's body equations A * qpp = B in the log: per row A's lower triangle (0 above it),
// the generalised acceleration and B.
void Trailer_Print_AnB(const tTrailerData *tr);
// The trailer's state in the log under the title comment (NULL: the simulation time and cycle
// number): per wheel its tires' slips and forces and its elements, the body frame, the centre
// of mass, the carriers and wheels, the hitch.
void Trailer_Print(const tTrailerData *tr, const char *comment);
// The quantities of one trailer under prefix ("Tr." for trailer 0, "Tr2." for the second).
void trailer_DeclQuants(tTrailer *pub, tTrailerData *tr, const char *prefix);

// ---- hitch (Trailer_Hitch.cpp) ----

// tTrailerHitchKind of a Hitch.Kind value (NULL and "" give Ball); -1 for an unknown one.
int Trailer_HitchKind(const char *s);
// Hitch spring and damper of all three axes from the trailer file inf: the default stiffness
// 4 pi m1 m2 / (m1 + m2) f^2 with f = 1 / (Hitch.nTPoints 1 ms), m1 the trailer's body mass
// and m2 towMass, the default damping its Hitch.c_k-th part, then Hitch.c, Hitch.k and the
// per-axis overrides. 0, or -1 (logged, naming the file and key) for Hitch.nTPoints <= 0 or
// Hitch.c_k <= 0.
int Trailer_Hitch_SpringDamper(tInfo *inf, tTrailerData *tr, double m1, double towMass);
// The parameters of HitchKind (damping, friction element, fifth-wheel stiffness and play, the
// four-bar table); 0, or -1 when the friction element cannot be created.
int Trailer_Hitch_KindParams(tInfo *inf, tTrailerData *tr);
// The four-bar hitch's table of the linkage's pole for 0 .. 89 degrees (lengths b1, b2, ab).
void Trailer_Hitch_TrapezTable(tTrailerHitchPar *p, double b1, double b2, double ab);
// Virtual hitch of trailer no from the test run (keys <prefix>.Hitch.Virtual.*): parameters,
// state, and the public inputs.
void Trailer_Hitch_VirtualNew(tInfo *testRun, const char *prefix, tTrailer *pub,
                              tTrailerData *tr);
// Cycle step: relative hitch motion, hitch force and torque by kind, external loads, the
// virtual hitch and its blend; pwr (trailer 0 with the power flow on, else NULL) receives the
// hitch power terms. now the simulation time [s]. Allocates nothing.
void Trailer_Hitch_Calc(tTrailer *pub, tTrailerData *tr, double now, double dt,
                        tTrailerHitchPower *pwr);
// The hitch wrench handed back to the towing unit and published (Coupling.Frc, .Trq,
// Hitch.Frc2Tr, .Trq2Tr).
void Trailer_Hitch_Reaction(tTrailer *pub, const tTrailerData *tr);
