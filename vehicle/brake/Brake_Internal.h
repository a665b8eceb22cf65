// Brake front end's own state and the helpers its files share; main thread.
#pragma once

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/Model.h"
#include "vehicle/brake/Brake.h"

#include <string>

struct tVKJob;
struct tVKJobCallback;
struct tDDictEntry;
struct tHydBrakeCfgIF;

// Front-end state (global `brake`).
struct tBrakeData {
    tBrakeNewFunc New; // the selected kind's operations, from its registry entry
    tBrakeCalcFunc Calc;
    tBrakeDeleteFunc Delete;
    tModelDeclQuantsFunc DeclQuants;
    tBrakeCfgIF CfgIF;                // the configuration handed to the kind
    void *handle;                     // the kind's instance
    tVKJob *job;                      // parallel job, or NULL
    tVKJobCallback *jobCallback;      // its Calc callback
    tDDictEntry *DriveSrcEntry[12];   // "Brake.Trq_DriveSrc_trg_<i>"
    double Amplify[12];               // per-wheel torque factors ("Brake.Torque.Amplify")
};
extern tBrakeData brake;

// The job's Calc callback: the kind's Calc on the block's private copy; 0 without Calc.
int Brake_JobFunc(void *args);

// Registers a kind once: the same operations under the same name again are no conflict (the
// vehicle registers at every start of the program's models). versioned: Model_RegisterQORv.
int brake_RegisterOnce(int modelClass, const char *kind, const tModelClassDesc *d, int versioned);

// An optional number: def when the key is missing or empty; a value that is no finite number as
// a whole is refused as the parameter reader refuses it ("Value '<v>' is no number", key and
// file, counted) and gives def.
double brake_DblOpt(tInfo *inf, const char *key, double def);

// Access point BC between a brake's control unit and its system: plug-ins and direct-access writes
// on the "CU." quantities override the control unit's outputs before the system sees them. Cycle.
inline void brake_AccessPointBC(double dt)
{
    const tBrakeVehicle &v = Brake_Vehicle;
    if (v.Plugins_CalcBefore != nullptr) v.Plugins_CalcBefore(DDictPlace_BC, dt);
    DVA_HandleWriteAccess(DDictPlace_BC);
    if (v.Plugins_CalcAfter != nullptr) v.Plugins_CalcAfter(DDictPlace_BC, dt);
}

// The parameter-file id under which the system (or, controlUnit, the control unit) of the brake
// of the car or of trailer vhclNo lists its model description.
int brake_SubFileId(bool trailer, int vhclNo, bool controlUnit);
// After a hydraulic system's failed New: the static characteristics it had put into cfg were the
// instance's and went with it, so cfg is left pointing at none.
void brake_HydSysForgetMaps(tHydBrakeCfgIF *cfg);
// A brake quantity's name prefix: rest for the car, "<Tr..>.<rest>" for trailer vhclNo.
std::string brake_QuantPrefix(bool trailer, int vhclNo, const char *rest);
// The blending quantities of a control unit, per wheel: "<pre>regCover_<wheel>",
// "<pre>desiredTrq_<wheel>" and "<pre>dTrq_<wheel>" on the first n entries of the arrays.
void brake_DeclBlendQuants(const std::string &pre, int vehicleClassId, int n, double *regCover,
                           double *desiredTrq, double *dTrq);
// Before a control unit frees those arrays: the dictionary keeps the quantities for the next test
// run, pointing them at its zero dummy (DDictUndefWithin) instead of the freed memory.
void brake_UndefBlendQuants(int n, const double *regCover, const double *desiredTrq,
                            const double *dTrq);

// Regeneration modes of the brake control units ("Brake.Control.Mode").
enum {
    BrakeCtrl_Disabled = 0,
    BrakeCtrl_NoRegeneration = 1,
    BrakeCtrl_Parallel = 2,
    BrakeCtrl_Serial = 3
};
// "Brake.Control.Mode": "NoRegeneration" (also when missing), "Parallel" or "Serial"; -1 for
// any other value (refused by key and file, listing the modes).
int brake_ControlMode(tInfo *inf);
// An optional one-column table of at most capacity rows (iGetTableOpt); more rows are reported
// with the key ("Too many points for table ...", counted): -1.
int brake_TableOpt(tInfo *inf, const char *key, double *dst, int capacity, int *rows);
// The park-brake torques at full actuation of a table (rows of one column): 0 when every one is a
// finite number not below 0, else -1 after a refusal naming the first other one, its row, key and
// file ("<cls> '<kind>': park-brake torque -1200 Nm of row 3 must not be negative", counted): a
// negative torque would drive the wheel it holds.
int brake_ParkTorquesChecked(tInfo *inf, const char *key, const double *trq, int rows, const char *cls,
                             const char *kind);
