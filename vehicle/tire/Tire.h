// Tires: the records that pass between the car, the tire frame code and a tire kind (tTire,
// tTireHead, tTireIF), the creation of one tire from its parameter file, the contact-point step
// on the road with its optional contact-point model (class 23) and the transfer of the tire forces
// to the wheel carrier, the state hooks of the vehicle's slots, and the built-in kind "Dummy" (the
// parallel jobs: TireJob.h; the standstill model of the slip-based kinds: Tire_StandStill.h).
// A kind's New calls Tire_Head_Init, optionally Tire_WriteInf_Head, then Tire_New_Head. Kinds of
// model class 22 register beside it. Per tire and cycle the car calls
//   Tire_Calc_CP(head, &tire->IF, dt);  tire->Desc.Calc(tire->Model, &tire->IF, dt);
//   Tire_Calc_Frc2WC(head, &tire->IF, dt);
// after it has filled the carrier inputs (WC_t_0 .. FrC_Tr2Fr0, Rim_rotv, TireCalcMode); the
// tires of a kind that computes several together go through the owner's batch instead
// (Tire_Batch_New), their contact and transfer steps the same.
#pragma once

#include "core/rt/Model.h"

struct tInfo;
struct tRoadEval;
struct tTireTool;
struct tCPMod;
struct tTireJob;
struct tDDictEntry;

// Calc modes: the car's simulation phase as the tire sees it.
enum tTireCalcMode {
    TireCalcIdle = 0,
    TireCalcInit = 1,
    TireCalcPrepModel = 2,
    TireCalcPrepOrientation = 3,
    TireCalcPrepWhlPlane = 4,
    TireCalcPrepWhlRoad = 5,
    TireCalcSim = 6,
    TireCalcEnd = 7,
    TireCalcModelCheck = 8
};

// Rolling-resistance laws of the head.
enum { TireRollResist_None = 0, TireRollResist_TrqLoad = 1, TireRollResist_TrqVelocity = 2,
       TireRollResist_TrqLoadVel = 3 };

// Head with which every tire instance begins, whatever its kind.
struct tTireHead {
    int TireNo;              // global tire number (vehicle 0..11, trailers from 1000); -1 none
    int Side;                // +1 left, -1 right
    int Twin;                // 1 for the twin (outer) tire of a slot
    double KinRollRadius;    // kinematic rolling radius [m]
    double RadialStiffness;  // [N/m]
    double RadialDamping;    // [N s/m]
    int RollResistKind;      // TireRollResist_*
    double RollResistFactor; // factor of the laws TrqLoad and TrqVelocity
    double FLoadMax;         // maximum radial load [N]
    double NomWidth;         // nominal width [m]
    double NomRadius;        // nominal (unloaded) radius [m]
    double RimRadius;        // [m]
    tTireTool *StandStill;   // standstill model of the kinds that use one, or NULL
    tCPMod *CPMod;           // contact-point model, or NULL
    tRoadEval *RoadEval;     // the tire's own road-evaluation handle, or NULL
    tDDictEntry *muRoadEntry; // "Car.muRoad%s": a direct write overrides the friction, or NULL
};

// Interface record exchanged with the kind every cycle. Frame 0 inertial, C the wheel carrier
// (y its spin axis), W the contact frame (x_W = unit(y_C x n), y_W = n x x_W, z_W = n).
// The order from P_v0_W to vBelt and TireCalcMode is fixed (FMU tires address it by name).
struct tTireIF {
    double P_v0_W[3];        // velocity of the contact point against the road, W [m/s]
    double Rim_rotv;         // spin speed of the rim [rad/s] (car)
    double Rim_turnv;        // turn rate about the road normal [rad/s]
    double InclinAngle;      // inclination against the road normal [rad]
    double muRoad;           // road friction factor at the contact point [-]
    double Rim_rot;          // rotation angle of the rim [rad] (car)
    double Frc_W[3];         // tire forces, W [N]; z radial (contact step), x and y the kind's
    double Trq_W[3];         // tire torques, W [Nm] (overturning, rolling resistance, aligning)
    double Slp;              // longitudinal slip [-]
    double Alpha;            // side-slip angle [rad]
    double TurnSlp;          // turn slip [1/m]
    double rBelt_eff;        // effective rolling radius [m]
    double vBelt;            // belt speed [m/s]
    double WC_t_0[3];        // centre of this tire, 0 [m] (car's pre step)
    double WC_v_C[3];        // velocity of that centre, C [m/s] (car's pre step)
    double C_omega_C[3];     // angular velocity of the carrier, C [rad/s] (car's pre step)
    double FrC_Tr2Fr0[3][3]; // rotation C -> 0, row by row (car's pre step)
    double Frc_C[3];         // tire force on the carrier, C [N] (force transfer)
    double Trq_C[3];         // tire torque about the carrier's reference point, C [Nm]
    double CP_Dist;          // distance from the tire centre to the contact point [m]
    int onRoad;              // 1 while the contact point lies on the road
    double CP_0[3];          // contact point, 0 [m]
    double CP_WC_0[3];       // contact point relative to the tire centre, 0 [m]
    double Nev_0[3];         // unit road normal at the contact point, 0 [-]
    double FrW_Tr2Fr0[3][3]; // rotation W -> 0, row by row; columns x_W, y_W, Nev_0
    int TireCalcMode;        // tTireCalcMode of this cycle (car)
    double Twin_t_0[3];      // offset of a tire of a twin pair from the carrier point, 0 [m]
    double Twin_t_C[3];      // the same offset in C, set when the car is built [m]
    // How the kind's longitudinal force Frc_W x moves over the next step, for the wheel-spin
    // step (0 from kinds that do not say): its rise with the rim's spin speed where it rises
    // [N s/rad] (never negative), and its rate of change at the same spin speed from the contact
    // point's own change of speed, taken as in the last step [N/s].
    double dFx_dRotv;
    double dFx_dt;
    // How the kind's lateral force Frc_W y moves with the contact point's own lateral motion
    // over the next step, for an axle whose sub-steps take it implicitly (0 from kinds and
    // states that do not say; never positive): its slope by the contact point's lateral speed
    // [N s/m] and by its lateral displacement since the step [N/m]. The Magic Formula and
    // DEVora kinds give them; the outside-library kinds (FTire, TASS MF, TameTire, RADOvod and
    // the FMU tires) give 0.
    double dFy_dvy;
    double dFy_dy;
    // 1 while the owner reads dFy_dvy and dFy_dy (set by the car each cycle for the tires of its
    // force-coupled axles): the kinds compute the slopes only then and leave them 0 otherwise.
    int FySlopes;
    // 1 while the owner gives the tire's radial load, FzGiven [N] (set by the car each cycle for
    // the tires of its force-coupled axles whose tire springs carry the wheels themselves,
    // "abs"): the contact step makes it Frc_W z in place of the head's spring law and the
    // Magic Formula kinds take it in place of their own vertical law, so that the tire's
    // forces follow the load that carries its wheel. The kinds of the outside libraries (FTire,
    // TASS MF, TameTire, RADOvod) and the FMU tires find their load themselves.
    int LoadGiven;
    double FzGiven;
};

// One tire slot (main or twin), owned by the car or a trailer; zero-initialised by its owner.
struct tTire {
    tModelClassDesc Desc; // the kind's function table, copied at creation
    void *Model;          // the kind's instance (begins with tTireHead); NULL: no tire
    tTireJob *Job;        // parallel job, or NULL
    int Parallelization;  // 1: the post step runs as a parallel job (set by the owner)
    int CPU;              // processor of the job's thread, -1 none
    tInfo *Inf;           // parameter handle of the tire file (or of the substitute settings)
    tTireIF IF;           // interface record
    bool Batched;         // its owner's batch computes it (Tire_Batch_New)
};

// Result of one road query under a tire: the road's point query, with the on-road flag, as a
// contact-point model and the outside tire libraries see it.
struct tTireRoadRes {
    double xyz[3]; // road point, 0 [m]
    double nuv[3]; // unit road normal, 0
    int onRoad;    // 1 on the road, 0 off
    int onJunction;
    double muFric; // friction factor [-]
};

// The record a contact-point model (model class 23) works on; the order is that of the FMU
// variables of the class.
struct tTireCPModIF {
    double CP_0[3];     // contact point, 0 [m]
    double CP_Vel_0[3]; // velocity of the road surface there, 0 [m/s] (in: 0)
    double Nev_0[3];    // road normal, 0
    double Fric;        // friction factor [-]
    int onRoad;         // 1 on the road, 0 off
};

// One contact-point model instance with the operations of its kind.
struct tCPMod {
    tModelFunc New;                  // (inf, tireNo, side, twin) -> instance
    tModelFunc Calc;                 // (instance, tTireCPModIF *, dt); may change every field
    tModelFunc Delete;               // (instance)
    tModelDeclQuantsFunc DeclQuants; // (instance)
    void *Instance;
};

// Signatures of the kind operations of class 22.
typedef void *(*tTireNewFunc)(tInfo *inf, const char *dir, int tireNo, int side, int twin);
typedef int (*tTireCalcFunc)(void *instance, tTireIF *tif, double dt);
typedef void (*tTireDeleteFunc)(void *instance);

// Both force the flat road in every calc mode. Run_UnitTests: nothing in the system sets it, a
// user project may (read by Tire_Calc_CP only). Tire_VhclFlatRoad: the vehicle's flat-road flag,
// set while the virtual suspension test rig runs (read by Tire_Calc_CP and RoadEval_VK_Wrap).
extern int Run_UnitTests;
extern int Tire_VhclFlatRoad;

// ---- calc modes ----

// Car simulation phase 1..8 -> 1, 2, 2, 4, 3, 5, 6, 7; any other phase -> 0.
int Tire_SimPhase2CalcMode(int phase);

// ---- head ----

// Clears the head (deleting its road handle) and sets the defaults, TireNo -1.
void Tire_Head_Init(tTireHead *head);

// The head's road-evaluation handle on the test run's road (Env.Road), made at every test-run
// start and dropped at its end: 0, or -1 after "Tire <n>: failed to get road handle".
int Tire_SoftNew_Head(tTireHead *head);
void Tire_SoftDelete_Head(tTireHead *head);
// Fills the head of a kind's instance from the tire's parameter handle (head keys, rolling
// resistance law, contact-point model, road handle), each key defaulting to the head's current
// value. 0; -1 for a NULL argument or when a parameter read error was counted meanwhile.
int Tire_New_Head(tTireHead *head, tInfo *inf, int tireNo, int side, int twin);
// Presets head keys from an outside library's or property file's tire data (call between
// Tire_Head_Init and Tire_New_Head): each value is written when > 0, the damping when >= 0.
void Tire_WriteInf_Head(tInfo *inf, double kinRollRadius, double radialStiffness,
                        double radialDamping, double fLoadMax, double nomWidth, double nomRadius,
                        double aspectRatio, double rimRadius);

// ---- creation ----

// Writes the substitute settings of a tire without a readable file into inf.
void Tire_SetDummy(tInfo *inf);
// Creates the tire of one slot into tire: fname the tire file, "" for none. 0 success; -1 the
// substitute settings were used (a "Dummy" tire exists); -2 unknown kind; -3 the kind's New
// failed. The parameter handle stays in tire->Inf until Tire_Delete. With Parallelization 1 (set
// by the owner, with CPU) the tire also gets its job (vehicle/tire/TireJob.h); a tire whose job
// cannot be made computes inline.
int Tire_New(tTire *tire, const char *fname, int tireNo, int side, int twin);
// The creation itself, without the remembered name of a failed file.
int Tire_New_orig(tTire *tire, const char *fname, int tireNo, int side, int twin);
// Forgets the remembered name and result of Tire_New (module clean-up).
void Tire_New_Forget(void);
// Frees the job (after its running post step), the contact-point model, the road handle, the
// instance and the parameter handle; the record is zero afterwards: 0. A job left running at the
// program's stop still computes in the record and all it holds: then only the job is let go and
// the rest kept as it is (Job cleared): 1.
int Tire_Delete(tTire *tire);
// Parameter-file id of a tire: vehicle position p (0..11) the vehicle file kind 1066 + p,
// trailer position p (0..5) the trailer file kind 2040 + p of its trailer; -1 otherwise.
int tireno2fileid(int tireNo);

// ---- contact-point models (class 23) ----

// The model named by "TireCPMod.Kind" (default "null 1": none). NULL for none or on failure.
tCPMod *CPMod_New(tInfo *inf, int tireNo, int side, int twin);
// Runs the model on a road result and road velocity, both changed in place; NULL: unchanged.
void CPMod_Calc(tCPMod *cpmod, tTireRoadRes *res, double dt, double vel[3]);
void CPMod_Delete(tCPMod *cpmod); // NULL ignored

// ---- state hooks of the vehicle's slots ----

// A kind that keeps a state of its own registers, when it makes a vehicle tire (tire number
// below 1000), the functions that save and restore that state; the car's tire calls run them
// (Tire_SaveState_TireNo ...). Each gets the instance and the tire record; 0 or a negative code.
typedef int (*tTireStateFunc)(void *instance, tTire *tire);
enum { Tire_nStateHooks = 12 }; // one per vehicle slot
typedef struct tTireStateHooks {
    tTireStateFunc SaveState; // NULL: the slot has nothing to save
    tTireStateFunc LoadState; // NULL: the slot has nothing to restore
} tTireStateHooks;
extern tTireStateHooks Tire_StateHooks[Tire_nStateHooks];
// Registers the pair for vehicle tire number tireNo (NULL, NULL clears it); -1 for no slot.
int Tire_SetStateHooks(int tireNo, tTireStateFunc save, tTireStateFunc load);

// ---- per cycle (no allocation) ----

// Contact-point step: contact point, frame W, contact-point motion and radial force into tif
// (the head's spring law, or FzGiven where the owner gives the load).
// In the calc modes PrepOrientation, PrepWhlRoad and Sim the road is asked through the head's
// handle (when it has one); in all others, and without a handle, the road is flat at z = 0.
void Tire_Calc_CP(tTireHead *head, tTireIF *tif, double dt);
// Force transfer: Frc_W, Trq_W at the contact point -> Frc_C, Trq_C at the carrier.
void Tire_Calc_Frc2WC(tTireHead *head, tTireIF *tif, double dt);
// Contact frame from the spin axis and the unit normal (0): xW = unit(axis x n), yW = n x xW,
// FrW_Tr2Fr0 with the columns xW, yW, n. An axis along the normal keeps the previous xW.
void Calc_FrW_Tr2Fr0(tTireIF *tif, const double axis[3], double xW[3], double yW[3],
                     const double n[3]);
// Road query for an outside tire library at (x, y, z) with the tire's handle, contact-point
// model and calc mode: 0 on the road; -1 off it ("Vehicle leaves road ..." logged).
int RoadEval_VK_Wrap(tTireRoadRes *res, double x, double y, double z, tRoadEval *roadEval,
                     tCPMod *cpmod, int calcMode);
// Rolling-resistance torque (Trq_W y) of the head's laws TrqLoad (factor Fz R) and TrqVelocity
// (factor |Rim_rotv| R), R = CP_Dist, against the belt's direction; 0 for the other laws.
double Tire_RollResistTrq(const tTireHead *head, const tTireIF *tif);

// ---- tires computed together ----
// A kind may compute several of its tires together (the Magic Formula kinds: their equations
// two tires side by side); it names how in its class description (Tire_Batch, NULL for none).
// The owner makes a batch of its tires once they exist and runs the kinds' steps of the batch's
// tires through it every cycle, in place of each tire's Calc; contact point and force transfer
// stay the owner's, before and after.

struct tTireBatchOps {
    // The group of n instances of the kind (in the owner's order), or NULL: its tires are then
    // computed one by one.
    void *(*New)(void *const *instances, int n);
    // The kind's Calc of instance k with tifs[k], for all n of the group: 0, or the first
    // negative code of a tire.
    int (*Calc)(void *group, tTireIF *const *tifs, int n, double dt);
    void (*Delete)(void *group); // NULL ignored
};

enum { Tire_BatchMax = 24 }; // the vehicle's wheel slots, with their twins

struct tTireBatchGroup {
    const tTireBatchOps *Ops;
    void *Group;                // what Ops->New made
    int n;                      // tires of the group
    tTire *Tire[Tire_BatchMax]; // the tires
    void *Model[Tire_BatchMax]; // their instances
    tTireIF *IF[Tire_BatchMax]; // their interface records
};

struct tTireBatch {
    int nGroup;
    tTireBatchGroup Group[Tire_BatchMax];
};

// The batch of the n tires of the list (at most Tire_BatchMax) whose kind computes tires
// together; tires with a job of their own stay apart, as do those of a group that could not be
// made. Marks the tires it takes (Batched); they must outlive the batch. 0; -1 for a missing
// argument.
int Tire_Batch_New(tTireBatch *b, tTire *const *tires, int n);
// Frees the groups and unmarks their tires; the batch is empty again.
void Tire_Batch_Delete(tTireBatch *b);
// The kinds' Calc of every tire of the batch: 0, or the first negative code. Nothing allocated.
int Tire_Batch_Calc(tTireBatch *b, double dt);

// ---- kinds ----

// The kinds of class 22, each registered once however often it is called (the application's
// Vhcl_Register calls them at every start of the models): 0, or the registry's code of a
// conflicting entry of the same name. "Dummy", "DEVora", "MF52", "MF61", the outside libraries'
// adapters "TASS_MF" (MF-Tyre/MF-Swift), "FTire" and "TameTire", and "RADOVOD".
int Tire_Register_Dummy(void);
int Tire_Register_DEVora(void);
int Tire_Register_MagicFormula_52(void);
int Tire_Register_MagicFormula_61(void);
int Tire_Register_TASS_MF(void);
int Tire_Register_FTire(void);
int Tire_Register_TameTire(void);
int Tire_Register_RADOvod(void);
