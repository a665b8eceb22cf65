// Suspension force elements: the characteristic record and its readers, the run-time and
// configuration records of the element classes, the front-end record every class uses, the
// spring classes (27 per wheel, 26 per vehicle) and the orchestration that decides which
// instance computes each force and moves lengths in and forces out each cycle.
//
// How a force-element class uses the front-end pattern
// ----------------------------------------------------
// A class (spring, damper, buffer, stabilizer, ...) owns
//   - its configuration record (first field SuspModID for a per-wheel class; VehicleClassId,
//     VhclNo, nWheels for a system) with its substitute model(s),
//   - its run-time record (tSusp_FrcElIF, tSusp_SystemIF or one of its own whose first field
//     is the CfgIF pointer and which has CtrlInOpt and CtrlOutOpt pointers),
//   - the front-end record tSusp_FrcElClass<Cfg, IF> built from the two.
// It gives the pattern two overloads for its own record types (found by argument lookup):
//   void Susp_FrcEl_IFUnset(IF *);   // every CtrlIn entry of the IF := Susp_CtrlUnset
//   void Susp_FrcEl_CfgFree(Cfg *);  // frees the substitute maps of the configuration
// and then writes its five front-end operations as one-liners on the shared helpers:
//   int  Susp_Damper_New(tInfo *inf, tSuspMod *mod)
//        { return Susp_FrcEl_WheelNew(inf, &SuspMod_FrcElWheel(mod)->Damper, mod->iTire,
//                                     &DamperClassInfo); }
//   int  Susp_Damper_Calc(double dt, tSuspMod *mod)
//        { return Susp_FrcEl_ClassCalc(&SuspMod_FrcElWheel(mod)->Damper, dt); }
//   void Susp_Damper_Delete(tSuspMod *mod) { Susp_FrcEl_ClassDelete(&...->Damper); }
//   int  Susp_DamperSystem_New(tInfo *inf, tSusp_DamperSystem *sys, int vclass, int vhclNo)
//        { return Susp_FrcEl_SystemNew(inf, sys, vclass, vhclNo, &DamperSystemClassInfo); }
// where tSusp_FrcElClassInfo names the class number, the prefix word ("Damper"), the file-id
// bases of car and trailer and the control-vector minimum. The helpers do the reset, the
// control vectors (-99999.0, at least the minimum), the kind identification and look-up, the
// file binding, New/DeclQuants and the error-sum check exactly once for every class.
// The per-wheel records of all classes are gathered in tSusp_FrcElWheel (its complete type is
// in Susp_FrcElWheel.h, which includes the classes' headers); a class adds its member there.
// Until a class has its own module, Susp_FrcElDummyFronts.cpp holds its front end (kind
// "Dummy" only) and Susp_FrcElWheel.h a generic record of the same form: the class's module
// takes its functions out of that file and gives its member its own configuration and
// run-time types (keeping CfgIF/IF/Bufs and the fields the orchestration reads: the IFs'
// length/vel/Force, tSusp_StabiIF's L and R, the systems' SubstModel arrays).
// Registrations go into the table of Susp_FrcEl_Register (Susp_FrcEl.cpp) in their order.
#pragma once

#include "core/num/LM.h"
#include "core/rt/Model.h"

#include <cstddef>

struct tInfo;
struct tLinMap;
struct tLinMap2D;
struct tSuspMod;

// Control inputs and outputs that no one has set carry this value.
constexpr double Susp_CtrlUnset = -99999.0;
// Wheel slots of a vehicle's system records (car 12; a trailer uses the first 6).
constexpr int Susp_nWheelMax = 12;

// ---- characteristics ----

// A force characteristic. A zero-filled record is a constant characteristic of stiffness 0.
struct tSusp_FrcElMap {
    int Kind;          // 0 constant Value, 1 the 1-D Map, 2 the 2-D Map2D
    tLinMap *Map;      // force [N] over the deflection (springs: l0 - length), owned
    tLinMap2D *Map2D;  // force over (length or velocity, CtrlIn), owned
    double Value;      // constant stiffness [N/m] (or coefficient) with Kind 0
    double l0;         // force-free length [m] (springs and spring substitutes)
    double Amplify;    // factor on the force
};

// Substitute of one element for the static equilibrium.
struct tSusp_SubstModel {
    int Active;             // 0 off, 1 spring substitute, 2 spring and damper substitute
    tSusp_FrcElMap Spring;  // substitute spring characteristic with its l0
    tSusp_FrcElMap Damper;  // substitute damper characteristic (damper classes only)
};

// Reads the characteristic under key K (a number >= 0: constant stiffness; a two-column table:
// force over deflection) and K.Amplify (default 1, not negative). 0 or -1 after logging; a
// missing table is reported by the reader and counted (the caller's error sum fails).
int SuspMod_FrcEl_GetMap(tInfo *inf, tSusp_FrcElMap *m, const char *key);
// Reads K.CtrlIn (one column, nCtrl rows) and K.Data (nCtrl + 1 columns) into Map2D and
// K.Amplify; the caller sets Kind 2. 0 or -1 after logging.
int SuspMod_FrcEl_GetMap2D(tInfo *inf, tSusp_FrcElMap *m, const char *key);
// *out = Amplify * (Kind != 0 ? Map(x) : Value * x). A Kind 2 record without a 1-D map gives 0.
void SuspMod_FrcEl_CalcFrc(double *out, const tSusp_FrcElMap *m, double x);
// *out = Amplify * (Kind == 2 ? Map2D(x1, x2) : 0).
void SuspMod_FrcEl2D_CalcFrc(double *out, const tSusp_FrcElMap *m, double x1, double x2);
// The same as a value.
double SuspMod_FrcEl_Frc(const tSusp_FrcElMap *m, double x);
// Frees the maps of m and zeroes it.
void SuspMod_FrcEl_FreeMap(tSusp_FrcElMap *m);
// Buffer contact position K.tz0 ("<height> [pa...]", text overrides the key when not NULL)
// converted into the buffer length at which the stop engages, stored in m->l0 (0 on failure).
int SuspMod_FrcEl_GetBufPos(tInfo *inf, tSusp_FrcElMap *m, const char *key, tSuspMod *mod,
                            const char *text);
// Compression q0 at which mod's carrier reaches the height *tz; on success *tz := the buffer
// length there and the axle is computed again at q0 = 0. parallel: the opposite wheel moves
// along. 0 or -1 after logging (key names the parameter in the message).
int SuspMod_KnC_Setq014tz(tSuspMod *mod, double *tz, int parallel, const char *key);
// Computes the axle of mod (both sides) at the present q0 of its wheels with time step 0 and
// gives mod's total carrier height tz [m], its derivative by q0 and the buffer length [m]. The
// owner of the axles installs it (the car's suspension); negative on failure or when none is.
typedef int (*tSusp_AxleKinCalcFunc)(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf);
extern tSusp_AxleKinCalcFunc Susp_AxleKin_Calc;
// The same for the wheels of the trailers (suspension ids of vehicle class 4), which the
// trailer module installs.
extern tSusp_AxleKinCalcFunc Susp_TrailerAxleKin_Calc;

// Start-condition substitute of one wheel (flags one byte each).
struct tSusp_StartCondSubst {
    struct {
        unsigned char Active;
        tSusp_FrcElMap m;
    } Spring, ParStiff, Damper, Stabi; // Stabi: meaningful for the left wheel of an axle
    struct {
        unsigned char Active;
        tSusp_FrcElMap Push; // compression stop
        tSusp_FrcElMap Pull; // rebound stop
    } Buffer;
};

// Trailers whose wheel records the force elements can find.
enum { Susp_nTrailerMax = 20 };
// Hands trailer trailerNo's six wheel records (FL, FR, RL, RR, ML, MR) to the force elements;
// NULL takes them back. Set-up thread.
void Susp_SetTrailerWheels(int trailerNo, tSuspMod *wheels);
// *out := the wheel-suspension record of the suspension id (car 0..11, a trailer's wheel once
// its records were handed over); an invalid id logs "Invalid SuspModId %d." and leaves *out.
void AssignSuspMod(tSuspMod **out, int suspNo);
// *out := the wheel's start-condition substitute record, as AssignSuspMod.
void AssignSuspMod_SC(tSusp_StartCondSubst **out, int suspNo);
// *out := the wheel position of the id (-1 for none); returns it.
int SuspModID2SuspNo(int *out, int suspNo);
// *out := the axle index (position / 2); returns it.
unsigned AssignIdxParamfid(unsigned *out, int suspNo);
// dst takes Kind, Value, l0, Amplify and (shared, not copied) the Map of src; returns src->Map.
tLinMap *init_FrcEl_StartCond(tSusp_FrcElMap *dst, const tSusp_FrcElMap *src);

// Vehicle class, vehicle number and wheel position of a suspension id: class 0 the car
// (position = id for 0..11), 4 a trailer (1000 (k + 1) + position, k the trailer), -1 invalid;
// position -1 when the id names no wheel.
void Susp_FrcElId(int suspNo, int *vclass, int *vhclNo, int *pos);

// ---- run-time records ----

// One per-wheel spring, damper or buffer.
struct tSusp_FrcElIF {
    void *CfgIF;        // the element's configuration record (first field SuspModID)
    double length;      // element length [m] (in)
    double vel;         // its rate [m/s] (in)
    double CtrlIn;      // controller input (Susp_CtrlUnset while unset)
    double *CtrlInOpt;  // optional control inputs (nCtrlInOpt >= 4)
    double Force;       // force along the element, positive when it pushes [N] (out)
    double *CtrlOutOpt; // optional control outputs written by the kind (nCtrlOutOpt >= 4)
};

// Motion of the vehicle frame handed to the systems.
struct tSusp_VhclFr1 {
    double t_0[3], v_0[3], a_0[3];          // [m], [m/s], [m/s^2]
    double r_zyx[3], rv_zyx[3], ra_zyx[3];  // [rad], [rad/s], [rad/s^2]
    double Tr2Fr0[3][3];                    // xx, xy, xz, yx, ...
};

// Run-time record of the spring, damper, buffer and stabilizer systems; arrays by position.
struct tSusp_SystemIF {
    void *CfgIF;
    tSusp_VhclFr1 Vhcl_Fr1;
    double length[Susp_nWheelMax];  // [m] (in)
    double vel[Susp_nWheelMax];     // [m/s] (in)
    double CtrlIn[Susp_nWheelMax];  // Susp_CtrlUnset while unset
    double *CtrlInOpt;
    double Force[Susp_nWheelMax];   // [N] (out), positive when pushing
    double *CtrlOutOpt;
};

// ---- the front-end record of every class ----

// The kind's operations and instance.
struct tSusp_FrcElOps {
    tModelFunc New, Calc, Delete, DeclQuants;
    void *handle; // what the kind's New returned; NULL: no kind active
};
// The front end's own part after the IF (its Active read in every cycle).
struct tSusp_FrcElBufs {
    int Active;       // systems: 0 for "NotUsed", else 1
    double *CtrlIn;   // owned, nCtrlInOpt entries
    int nCtrlInOpt;
    double *CtrlOut;  // owned, nCtrlOutOpt entries
    int nCtrlOutOpt;
};
// Front-end record of one class instance: operations, run-time record, buffers, configuration.
// What a cycle reads (the operations, the run-time record, Active) comes first, side by side:
// the configuration would part them by a cache line or two.
template <class CfgT, class IFT>
struct tSusp_FrcElClass {
    tSusp_FrcElOps Ops;
    IFT IF;
    tSusp_FrcElBufs Bufs;
    CfgT CfgIF;
};

// What a class tells the shared helpers about itself.
struct tSusp_FrcElClassInfo {
    int ModelClass;         // registry class number
    const char *Word;       // prefix word: "Spring" -> "SuspF.Spring"; systems: full prefix
                            // ("Susp.SpringSystem")
    int FileIdCar;          // file-id index of the car (per-wheel: + position)
    int FileIdTrailer;      // the same for a trailer
    int nCtrlMin;           // control-vector minimum (systems: per wheel, times nWheels)
    const char *SysName;    // systems: name in "Unknown tVhclClass_Id  %d in %s."
    int nWheelsUnknown;     // systems: wheel count taken for an unknown vehicle class
};

// Shared cores of the helpers (non-template parts).
void susp_FrcElBufsFree(tSusp_FrcElBufs *b);
int susp_FrcElBufsAlloc(tSusp_FrcElBufs *b, tInfo *inf, const char *prefix, int nMin);
// Identifies (default kind defaultKind, may be NULL), looks up and creates the kind. 0 kind
// created, 1 the kind is absentKind ("NotUsed" of a system; NULL: none), -1 failure (logged;
// the caller deletes). cfg goes to the kind's New, then DeclQuants(handle) follows: a per-wheel
// kind knows its wheel from the SuspModID of its CfgIF. carPart: the element belongs to the car,
// whose suspension part is marked with the handle the kind is read from (encrypted files).
int susp_FrcElKindNew(tInfo *inf, tSusp_FrcElOps *ops, void *cfg, int modelClass,
                      const char *prefix, const char *defaultKind, const char *absentKind,
                      int fileId, int carPart, int *external);
void susp_FrcElOpsDelete(tSusp_FrcElOps *ops);
int susp_FrcElErrSum(void); // GetInfoErrorCount() + Log_nError
// Wheel count of a vehicle class and number (car: car.nWheels; others 4 after logging with
// sysName); file-id index base chosen likewise. Returns the file id.
int susp_FrcElSysVhcl(int vclass, int vhclNo, const tSusp_FrcElClassInfo *ci, int *nWheels);
// Key prefix "<SuspPre>.<Word>" of a wheel into buf; the file id of the wheel's element.
int susp_FrcElWheelPrefix(int suspModId, const tSusp_FrcElClassInfo *ci, char *buf, size_t n);

// Resets a record: frees the buffers, zeroes everything, CtrlIn entries := Susp_CtrlUnset.
template <class R>
void Susp_FrcEl_ClassReset(R *rec)
{
    susp_FrcElBufsFree(&rec->Bufs);
    *rec = R{};
    Susp_FrcEl_IFUnset(&rec->IF);
}

// Delete: the kind's instance, the substitute maps, then the reset.
template <class R>
void Susp_FrcEl_ClassDelete(R *rec)
{
    susp_FrcElOpsDelete(&rec->Ops);
    Susp_FrcEl_CfgFree(&rec->CfgIF);
    Susp_FrcEl_ClassReset(rec);
}

// Calc: -1 when the kind's Calc is negative, else 0 (also without a kind).
template <class R>
int Susp_FrcEl_ClassCalc(R *rec, double dt)
{
    // Each kind's Calc takes its class's interface record: called through that exact type.
    if (rec->Ops.Calc == nullptr) return 0;
    using tCalc = int(void *, decltype(rec->IF) *, double);
    return Model_OpAs<tCalc>(rec->Ops.Calc)(rec->Ops.handle, &rec->IF, dt) < 0 ? -1 : 0;
}

// New of a per-wheel front end for the wheel suspId: 0, or -1 with the record deleted.
template <class R>
int Susp_FrcEl_WheelNew(tInfo *inf, R *rec, int suspModId, const tSusp_FrcElClassInfo *ci)
{
    const int err0 = susp_FrcElErrSum();
    char prefix[64];
    const int fileId = susp_FrcElWheelPrefix(suspModId, ci, prefix, sizeof prefix);
    Susp_FrcEl_ClassReset(rec);
    if (susp_FrcElBufsAlloc(&rec->Bufs, inf, prefix, ci->nCtrlMin) < 0) return -1;
    rec->IF.CtrlInOpt = rec->Bufs.CtrlIn;
    rec->IF.CtrlOutOpt = rec->Bufs.CtrlOut;
    rec->CfgIF.SuspModID = suspModId;
    rec->IF.CfgIF = &rec->CfgIF;
    int external = 0, vclass = 0, vhclNo = 0, pos = 0;
    Susp_FrcElId(suspModId, &vclass, &vhclNo, &pos);
    const int r = susp_FrcElKindNew(inf, &rec->Ops, &rec->CfgIF, ci->ModelClass, prefix, nullptr,
                                    nullptr, fileId, vclass == 0, &external);
    if (r < 0 || susp_FrcElErrSum() != err0) {
        Susp_FrcEl_ClassDelete(rec);
        return -1;
    }
    rec->Bufs.Active = 1;
    return 0;
}

// New of a system front end: 0 (also for "NotUsed", Active 0), or -1 with the record deleted.
// prepare(rec) completes the configuration record before the kind's New sees it.
template <class R, class P>
int Susp_FrcEl_SystemNew(tInfo *inf, R *rec, int vclass, int vhclNo,
                         const tSusp_FrcElClassInfo *ci, P prepare)
{
    const int err0 = susp_FrcElErrSum();
    int nWheels = 0;
    const int fileId = susp_FrcElSysVhcl(vclass, vhclNo, ci, &nWheels);
    Susp_FrcEl_ClassReset(rec);
    if (susp_FrcElBufsAlloc(&rec->Bufs, inf, ci->Word, ci->nCtrlMin * nWheels) < 0) return -1;
    rec->IF.CtrlInOpt = rec->Bufs.CtrlIn;
    rec->IF.CtrlOutOpt = rec->Bufs.CtrlOut;
    rec->CfgIF.VehicleClassId = vclass;
    rec->CfgIF.VhclNo = vhclNo;
    rec->CfgIF.nWheels = nWheels;
    rec->IF.CfgIF = &rec->CfgIF;
    prepare(rec);
    int external = 0;
    const int r = susp_FrcElKindNew(inf, &rec->Ops, &rec->CfgIF, ci->ModelClass, ci->Word,
                                    "NotUsed", "NotUsed", fileId, vclass <= 3, &external);
    if (r == 1 && susp_FrcElErrSum() == err0) return 0; // "NotUsed": Active stays 0
    if (r != 0 || susp_FrcElErrSum() != err0) {
        Susp_FrcEl_ClassDelete(rec);
        return -1;
    }
    rec->Bufs.Active = 1;
    return 0;
}
template <class R>
int Susp_FrcEl_SystemNew(tInfo *inf, R *rec, int vclass, int vhclNo,
                         const tSusp_FrcElClassInfo *ci)
{
    return Susp_FrcEl_SystemNew(inf, rec, vclass, vhclNo, ci, [](R *) {});
}

// ---- spring classes ----

// Configuration of a wheel's spring (class 27).
struct tSusp_SpringCfgIF {
    int SuspModID;               // the wheel's suspension id
    tSusp_SubstModel SubstModel;
    double *StartCondParam;      // the kind's parameter the start conditions may vary, or NULL
    int TimeInvariant;           // 1: the force depends on the present inputs only
};

// Configuration of a vehicle's spring system (class 26).
struct tSusp_SpringSystemCfgIF {
    int VehicleClassId; // 1 Car, 3 Truck, 4 Trailer
    int VhclNo;         // 0 the car, else the trailer's number
    int nWheels;        // at most 12
    tSusp_SubstModel SubstModel[Susp_nWheelMax];
    double *StartCondParam[Susp_nWheelMax];
    int TimeInvariant;
};

using tSusp_Spring = tSusp_FrcElClass<tSusp_SpringCfgIF, tSusp_FrcElIF>;
using tSusp_SpringSystem = tSusp_FrcElClass<tSusp_SpringSystemCfgIF, tSusp_SystemIF>;

// Pattern hooks of the spring records and of the generic run-time records.
void Susp_FrcEl_IFUnset(tSusp_FrcElIF *fif);
void Susp_FrcEl_IFUnset(tSusp_SystemIF *sif);
void Susp_FrcEl_CfgFree(tSusp_SpringCfgIF *cfg);
void Susp_FrcEl_CfgFree(tSusp_SpringSystemCfgIF *cfg);

// Kind operations of the per-wheel and the system classes.
typedef void *(*tSusp_FrcElNewFunc)(tInfo *inf, void *cfg, const char *kindKey);
typedef int (*tSusp_FrcElCalcFunc)(void *instance, tSusp_FrcElIF *fif, double dt);
typedef int (*tSusp_SystemCalcFunc)(void *instance, tSusp_SystemIF *sif, double dt);
typedef void (*tSusp_FrcElDeleteFunc)(void *instance);

int Susp_Spring_Init(tSuspMod *mod);
int Susp_Spring_New(tInfo *inf, tSuspMod *mod);
int Susp_Spring_Calc(double dt, tSuspMod *mod);
void Susp_Spring_Delete(tSuspMod *mod);
int Susp_Spring_GetCfgOutIF(tInfo *inf, tSusp_SpringCfgIF *cfg, const char *kindName,
                            double *startCondParam);

int Susp_SpringSystem_Init(tSusp_SpringSystem *sys);
int Susp_SpringSystem_New(tInfo *inf, tSusp_SpringSystem *sys, int vclass, int vhclNo);
int Susp_SpringSystem_Calc(tSusp_SpringSystem *sys, double dt);
void Susp_SpringSystem_Delete(tSusp_SpringSystem *sys);
int Susp_SpringSystem_GetCfgOutIF(tInfo *inf, tSusp_SpringSystemCfgIF *cfg, const char *kindName,
                                  double **startCondParam);

int Susp_Spring_Register_HookeanSpring(void);
int Susp_SpringSystem_Register_Dummy(void);
int Susp_SpringSystem_Register_HookeanSpringSystem(void);

// ---- the kind "Dummy" (no force) of the other classes ----

int Susp_FrcSystem_Register_Dummy(void);
int SuspExtFrcs_Register_Dummy(void);
int Susp_ParasiticEffects_Register_Dummy(void);
int Susp_TopMount_Register_Dummy(void);
int Susp_DamperSystem_Register_Dummy(void);
int Susp_Damper_Register_Dummy(void);
int Susp_StabiSystem_Register_Dummy(void);
int Susp_Stabi_Register_Dummy(void);
int Susp_BufferSystem_Register_Dummy(void);
int Susp_Buffer_Register_Dummy(void);
int SuspControl_Register_Dummy(void);

// ---- orchestration ----

struct tSusp_FrcElWheel; // per-wheel front-end records (Susp_FrcElWheel.h)
struct tSusp_FrcSystem;  // the force system's record (Susp_FrcElWheel.h)
struct tSusp_DamperSystem;
struct tSusp_BufferSystem;
struct tSusp_StabiSystem;

// The wheel's front-end records (linked by the owner of the wheel-suspension records).
tSusp_FrcElWheel *SuspMod_FrcElWheel(tSuspMod *mod);
// Upper-case short name of a wheel position ("FL" .. "RR4"), "" outside 0..11.
const char *SuspMod_StrId_uc(int pos);

// The system records of a vehicle, as its owner links them (NULL: none). The car's are
// Susp_CarSystems; the substitute force functions and the system GetCfgOutIF find them here.
struct tSusp_VhclSystems {
    tSusp_FrcSystem *FrcSystem;
    tSusp_SpringSystem *SpringSystem;
    tSusp_DamperSystem *DamperSystem;
    tSusp_BufferSystem *BufferSystem;
    tSusp_StabiSystem *StabiSystem;
};
extern tSusp_VhclSystems Susp_CarSystems;
// Trailer trailerNo's systems (sys NULL: none) and wheel count, which the trailer's set-up hands
// over before it creates its systems and takes back at deletion.
void Susp_SetTrailerSystems(int trailerNo, const tSusp_VhclSystems *sys, int nWheels);
// The start-condition parameter of the model that computes the spring of wheel position pos of a
// vehicle with systems v and that wheel's force elements w: the force system's where it includes
// the springs, else the spring system's when active, else the wheel's own spring's; NULL none.
double *Susp_SpringStartParam(const tSusp_VhclSystems &v, const tSusp_FrcElWheel &w, int pos);
// The systems of vehicle class vclass (0, 1, 3 the car, 4 a trailer) and number vhclNo; NULL
// for another class or a trailer number outside the chain.
const tSusp_VhclSystems *Susp_SystemsOf(int vclass, int vhclNo);
// The wheel count trailer trailerNo handed over (0: none).
int Susp_TrailerWheelCount(int trailerNo);

// Creation (0 or -1).
int Susp_FrcEl_NewPre_FrcSystem(tInfo *inf, tSusp_FrcSystem *fs, tSuspMod *mods, int vclass,
                                int vhclNo, int n);
int Susp_FrcEl_NewPre_SpringSystem(tInfo *inf, tSusp_SpringSystem *sys, tSuspMod *mods,
                                   int vclass, int vhclNo, int n);
int Susp_FrcEl_NewPre_StabiSystem(tInfo *inf, tSusp_StabiSystem *sys, tSuspMod *mods,
                                  int vclass, int vhclNo, int n);
int Susp_FrcEl_NewPost_BufferSystem(tInfo *inf, tSusp_BufferSystem *sys, tSuspMod *mods,
                                    int vclass, int vhclNo, int n);
int Susp_FrcEl_NewPost_DamperSystem(tInfo *inf, tSusp_DamperSystem *sys, tSuspMod *mods,
                                    int vclass, int vhclNo, int n);
int Susp_FrcEl_NewPost_FrcSystem(tInfo *inf, tSusp_FrcSystem *fs, tSuspMod *mods, int vclass,
                                 int vhclNo, int n);
int SuspMod_FrcEl_NewPre_Spring(tInfo *inf, tSuspMod *mod);
int SuspMod_FrcEl_NewPre_Stabi(tInfo *inf, tSuspMod *mod);
int SuspMod_FrcEl_NewPost_Buffer(tInfo *inf, tSuspMod *mod);
int SuspMod_FrcEl_NewPost_Damper(tInfo *inf, tSuspMod *mod);
int SuspMod_FrcEl_NewPost_Parasitics(tInfo *inf, tSuspMod *mod);
int SuspMod_FrcEl_NewPost2nd(tInfo *inf, tSuspMod *mod, void *extFrcs);

// Per cycle (0 or -1; every wheel is computed even after a failure).
int Susp_FrcEl_FrcSystem_Calc(tSusp_FrcSystem *fs, tSuspMod *mods, int n, double dt, int start);
int Susp_FrcEl_SpringSystem_Calc(tSusp_SpringSystem *sys, tSuspMod *mods, int n, double dt);
int Susp_FrcEl_DamperSystem_Calc(tSusp_DamperSystem *sys, tSuspMod *mods, int n, double dt,
                                 int start);
int Susp_FrcEl_BufferSystem_Calc(tSusp_BufferSystem *sys, tSuspMod *mods, int n, double dt);
int Susp_FrcEl_StabiSystem_Calc(tSusp_StabiSystem *sys, tSuspMod *mods, int n, double dt);
int SuspMod_FrcEl_Spring_Calc(tSuspMod *mod, double dt);
int SuspMod_FrcEl_Buffer_Calc(tSuspMod *mod, double dt);
int SuspMod_FrcEl_Damper_Calc(tSuspMod *mod, double dt, int start);
int SuspMod_FrcEl_ParasiticEffects_Calc(tSuspMod *mod, double dt);
int SuspAxle_FrcEl_Stabi_Calc(tSuspMod *left, tSuspMod *right, double dt);
int SuspMod_FrcEl_DamperTopMount_Calc(tSuspMod *mod, double dt, int start, double dl, double dv,
                                      double dc);
void Susp_FrcEl_SubstModels_Calc(tSuspMod *mod);
// Totals of one wheel: each record's Frc := 0 when Off, Frc_tot := Frc + Frc_ext.
void SuspMod_FrcEl_Totals(tSuspMod *mod);
// Generalised forces of wheels 0 .. n-1 from their element totals (GenFrc0, GenFrc1, GenFrc2,
// the shares Frc_tot_q) and the wheel's load AxleFrc that does the same work.
void SuspMod_FrcEl_GenFrcs(tSuspMod *mods, int n);
// Every per-wheel element of one wheel (no stabilizer) in one call, for callers that compute
// one wheel at a time; the start flag is the car's (its start conditions' substitutes in
// force). 0.
int SuspMod_FrcEl_Calc(tSuspMod *mod, double dt);
// Spring and stabilizer creation of one wheel in one frame: 0 or -1.
int SuspMod_FrcEl_NewPre(tInfo *inf, tSuspMod *mod);

// Substitute spring and stabilizer evaluation for multibody axles (time step 0 normally).
// Susp_FrcSpring_Calc(A, B = A + 1, ...): 0 when both forces were computed; a positive result
// names the wheel whose spring still waits for its force-free length: its suspension id, or
// Susp_SpringPendingId0 for the id 0 (the car's front left), which would read as success.
constexpr int Susp_SpringPendingId0 = 0x7fffffff;
int Susp_FrcSpring_Calc(int suspA, int suspB, double lA, double lB, double dt, double *fA,
                        double *fB);
int Susp_FrcStabi_Calc(int suspL, double lL, double lR, double dt, double *fL, double *fR);
int SuspMod_FrcSpring_Calc(int suspNo, double l, double dt, double *f);

void Susp_FrcEl_Delete(tSusp_FrcSystem *fs, tSusp_SpringSystem *spring,
                       tSusp_DamperSystem *damper, tSusp_BufferSystem *buffer,
                       tSusp_StabiSystem *stabi, tSuspMod *mods);
int Susp_FrcEl_Register(void);
