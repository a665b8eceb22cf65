// Suspension control (class 36): five controller slots per vehicle that read the motion of the
// vehicle frame and the lengths, rates and forces of every wheel's springs, dampers, buffers and
// stabilizers and command the force elements through their control inputs in the same cycle;
// the element types (and the force system) connected to each slot; the built-in kind "Dummy" and
// the air-suspension kinds. Creation at test-run start; Calc per cycle allocates nothing.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/susp/Susp_FrcEl.h"

struct tInfo;
struct tSuspMod;
struct tSusp_FrcSystem;
struct tSusp_DamperSystem;
struct tSusp_BufferSystem;
struct tSusp_StabiSystem;

enum { SuspControl_nSlot = 5, SuspControl_nWheel = 12 };

struct tSuspControl_CfgIF {
    int VehicleClassId; // 1 car, 3 truck, 4 trailer
    int VhclNo;         // 0 the car, else the trailer's number
    int nWheels;        // the vehicle's wheels, at most 12
};

struct tSuspControl_IF {
    tSuspControl_CfgIF *CfgIF;
    tSusp_VhclFr1 Vhcl_Fr1; // motion of the vehicle frame (in)
    // Per wheel (in): lengths [m], rates [m/s] and forces [N] of the elements.
    double lSpring[SuspControl_nWheel], vSpring[SuspControl_nWheel];
    double lDamper[SuspControl_nWheel], vDamper[SuspControl_nWheel];
    double lBuffer[SuspControl_nWheel], vBuffer[SuspControl_nWheel];
    double lStabi[SuspControl_nWheel], vStabi[SuspControl_nWheel];
    double FrcSpring[SuspControl_nWheel], FrcDamper[SuspControl_nWheel];
    double FrcBuffer[SuspControl_nWheel], FrcStabi[SuspControl_nWheel];
    // What the elements put out (their CtrlOutOpt), by type (in).
    double *SpringCtrlInOpt, *DamperCtrlInOpt, *BufferCtrlInOpt, *StabiCtrlInOpt, *SystemCtrlInOpt;
    // Per wheel (out): the elements' control inputs; -99999 while unset.
    double SpringCtrlOut[SuspControl_nWheel], DamperCtrlOut[SuspControl_nWheel];
    double BufferCtrlOut[SuspControl_nWheel], StabiCtrlOut[SuspControl_nWheel];
    // What the elements receive (their CtrlInOpt), by type (out).
    double *SpringCtrlOutOpt, *DamperCtrlOutOpt, *BufferCtrlOutOpt, *StabiCtrlOutOpt,
        *SystemCtrlOutOpt;
};

// One controller slot.
struct tSuspControl {
    tModelClassDesc Desc; // the kind's descriptor, zero for an empty slot
    void *handle;         // what the kind's New returned
    tSuspControl_CfgIF CfgIF;
    tSuspControl_IF IF;
    int CtrlNo; // 0 .. 4
    int nSystemCtrlInOpt, nSystemCtrlOutOpt, nSpringCtrlInOpt, nSpringCtrlOutOpt;
    int nDamperCtrlInOpt, nDamperCtrlOutOpt, nBufferCtrlInOpt, nBufferCtrlOutOpt;
    int nStabiCtrlInOpt, nStabiCtrlOutOpt;
    int SystemConnected, SpringConnected, DamperConnected, BufferConnected, StabiConnected;
    char QuantPrefix[40]; // "Car.SuspControl.<n>"
    struct tVKJob *Job;   // the parallel job ("<prefix>.Parallelization"), or NULL
    struct tSuspControl_JobArgs *JobArgs; // its exchange block (owned)
};

// The systems and wheels a vehicle's controllers talk to.
struct tSuspControl_Vhcl {
    tSusp_FrcSystem *FrcSystem;
    tSusp_SpringSystem *SpringSystem;
    tSusp_DamperSystem *DamperSystem;
    tSusp_BufferSystem *BufferSystem;
    tSusp_StabiSystem *StabiSystem;
    tSuspMod *Mods; // the wheel records, nWheels of them
};

// Reads the five "SuspControl.<type>.CtrlNo" keys into the slots' connection flags; 0.
int ConFrcEl2SuspCtrl(tInfo *inf, tSuspControl ctrl[SuspControl_nSlot]);
// Creates the slot (its CtrlNo set): 0, also for an empty slot, or -1 after logging.
int SuspControl_New(tInfo *inf, tSuspControl *ctrl, int vehicleClassId, int vhclNo);
// One step: inputs from the elements, the kind, outputs to the elements; the kind's result.
int SuspControl_Calc(const tSuspControl_Vhcl *v, tSuspControl *ctrl, double dt);
void SuspControl_Reset(tSuspControl *ctrl, tSuspControl_IF *IF, int nWheels);
void SuspControl_Delete(tSuspControl *ctrl);

// The air-suspension kinds: the spring "AirSpring" (class 27) and the controller
// "AirSuspControl_wSystem" (class 36). Their pneumatic systems take the ambient air from
// Susp_AirAmbient: pressure [Pa] and temperature [K], the standard atmosphere until the vehicle
// writes the environment's before its cycle.
extern double Susp_AirAmbient[2];
// What the air-suspension control of a trailer reads of it, which the trailer module points at
// its records at the trailer's set-up (NULL while it has none):
// per trailer the external suspension inputs of its wheel slots, TrailerSuspExt_nGroup groups
// of TrailerSuspExt_nSlot pointers (slots 0 .. 5 used): the carrier's external displacement and
// velocity vectors, Frc2CExt_0, _1, _2, Trq2CExt_1, _2 (the control lifts an axle through the
// displacement's tz);
enum { TrailerSuspExt_nGroup = 7, TrailerSuspExt_nSlot = 12 };
extern double **TrSusp_Ext_List[Susp_nTrailerMax];
// and the lateral acceleration of the trailer body in its axes ("Tr.Con.ay_1") [m/s^2].
extern const double *SuspControl_TrailerAy[Susp_nTrailerMax];
int Susp_Spring_Register_AirSpring(void);
int SuspCtrl_Register_AirSuspControl_wSystem(void);
