// Elements the stepped gear-box kinds build on: the gear shift with its ratio tables and shift
// time, the gear losses (none, constant efficiencies, efficiency or torque-loss maps) and the
// park lock; and the friction clutch and hydrodynamic converter elements the gear-box and
// clutch kinds share. Created by a kind's New, stepped in every sub-step without allocation.
#pragma once

#include "core/num/MathUtils.h"
#include "vehicle/pt/frame/PT_Records.h"

struct tInfo;
struct tLinMap;
struct tLinMap2D;

struct tGearShift {
    int Mode; // 0 general, 1 two or more forward gears and no backward, 2 exactly one forward
    int nFGears;
    double iFGear[PT_nGearMax + 1];
    int nBGears;
    double iBGear[PT_nGearMax + 1];
    int GearNo;           // engaged (target) gear of the element
    double iGear;         // ratio of GearNo
    double i;             // current ratio, moving towards iGear during a shift
    int SwitchNGears;     // GearNo after minus before the shift in progress; 0 none
    double didt;          // ratio rate of the shift in progress [1/s]
    double ShiftDuration; // [s]
    double SyncTime;      // shift time as a quantity [ms]
};

tGearShift *GearShift_New(tInfo *inf, const char *prefix, const char *name);
int GearShift_StartCond(tGearShift *s, int automatic, int gear);
int GearShift_Calc(tGearShift *s, tPTGearBoxIF *gb, double dt);
void GearShift_DeclQuants(tGearShift *s, const char *prefix);
void GearShift_AddSyncTime(tGearShift *s, const char *prefix);
void GearShift_Delete(tGearShift *s);
double GearShift_Ratio(const tGearShift *s, int gear);

enum { GearLoss_None = 0, GearLoss_Constant = 1, GearLoss_EtaLinear2D = 2, GearLoss_Linear2D = 3 };
struct tGearLoss {
    int LossKind;
    double Vel2ZeroSpeed; // [rad/s]
    double EtaForwardGears[PT_nGearMax + 1];
    double EtaBackwardGears[PT_nGearMax + 1];
    tLinMap2D *EtaMapForward[PT_nGearMax + 1];
    tLinMap2D *EtaMapBackward[PT_nGearMax + 1];
    tLinMap2D *TrqLossMapForward[PT_nGearMax + 1];
    tLinMap2D *TrqLossMapBackward[PT_nGearMax + 1];
};

tGearLoss *GearLoss_New(tInfo *inf, int nFGears, int nBGears, const char *prefix, const char *name);
// The map kinds' step of GearLoss_Calc for gear g (out of line: each asks a 2D map).
int GearLoss_MapCalc(const tGearLoss *l, int g, double i, double Trq_in, double rotv,
                     double *Trq_out, double *aux);
// The output torque of the box at ratio i in gear for the input torque Trq_in at input speed
// rotv, and the loss's own figure (aux: the efficiency, or the torque loss of the maps). The
// constant efficiencies and the lossless box are worked out here, in every sub-step of a box.
inline int GearLoss_Calc(const tGearLoss *l, int gear, double i, double Trq_in, double rotv,
                         double *Trq_out, double *aux)
{
    const int g = (gear < 0 ? -gear : gear) > PT_nGearMax ? 0 : gear;
    switch (l->LossKind) {
    case GearLoss_Constant: {
        double eta = g < 0 ? l->EtaBackwardGears[-g] : l->EtaForwardGears[g];
        if (Trq_in < 0) eta = 1 / eta;
        *Trq_out = Trq_in * i * eta;
        *aux = eta;
        return 0;
    }
    case GearLoss_EtaLinear2D:
    case GearLoss_Linear2D:
        return GearLoss_MapCalc(l, g, i, Trq_in, rotv, Trq_out, aux);
    default:
        *Trq_out = Trq_in * i;
        return 0;
    }
}
void GearLoss_Delete(tGearLoss *l);

struct tParkLock {
    int State;   // the request seen last
    double c;    // [Nm/rad]
    double d;    // [Nms/rad]
    double rot0; // output angle at which the lock engaged [rad]
};
tParkLock *ParkLock_New(tInfo *inf, const char *prefix, const char *name);
// ParkLock_Calc of an engaged lock (out of line: the lock is released while the car drives).
double ParkLock_Engaged(tParkLock *l, const tPTGearBoxIF *gb);
// The lock's torque on the output: its spring and damper from the output angle at which it
// engaged; 0 while released.
inline double ParkLock_Calc(tParkLock *l, const tPTGearBoxIF *gb, double)
{
    if (gb->set_parkBrake == 0) {
        l->State = 0;
        return 0;
    }
    return ParkLock_Engaged(l, gb);
}
void ParkLock_Delete(tParkLock *l);

// ---- shared clutch elements ----

// Hydrodynamic converter: characteristics over the speed ratio and the present working point.
struct tPTConverter {
    tLinMap *kE;  // capacity factor [Nms^2] (already scaled by "Adjust")
    tLinMap *mue; // torque ratio
    double k_E, mue_act, w_ratio;
    double Trq_P, Trq_T; // pump and turbine torque [Nm]
};
// Reads "Adjust", "k_E" and "mue" under prefix and checks them (messages start with name when
// withName, else carry no component name); 0 or -1 (logged).
int Converter_Read(tPTConverter *c, tInfo *inf, const char *prefix, const char *name,
                   int withName);
void Converter_Delete(tPTConverter *c);
// Working point at pump speed wp and turbine speed wt.
void Converter_Calc(tPTConverter *c, double wp, double wt);

// A friction clutch with a stick spring: its friction over the slip, the spring's stiffness,
// whether it sticks, the anchors of its twist and the twist it passes on.
struct tFrictionStick {
    tPseudoTanH Friction;
    double c; // spring stiffness [Nm/rad]
    unsigned char Stick;
    double anchorIn, anchorOut; // input and output angle at which the twist is zero [rad]
    double drot_Stick;          // filtered twist [rad]
};

// Torque of the friction clutch s at position pos (0 closed .. 1 open): the pseudo-tanh
// friction of the slip, and while the clutch sticks the twist of its spring since the anchors
// (the input anchor moved so that the twist never exceeds the friction limit), filtered with
// 0.1 (and decaying by 0.05 a step while it slips, 0 outside a running start or simulation).
double FrictionClutch_Trq(tFrictionStick *s, double rot_in, double rot_out, double slip, double pos);
