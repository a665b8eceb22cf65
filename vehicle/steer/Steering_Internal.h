// Shared between the steering's files: the internal record `steering` (the running kind's
// operations and instance, its configuration, the angle controller), the steering ratio the
// rack kinds read, and the registration of the built-in kinds.
#pragma once

#include "core/num/PID.h"
#include "vehicle/steer/Steering.h"

struct tInfo;
struct tLinMap;

enum { Steering_nWhl = 12 }; // tire slots with a steering record

struct tSteeringData {
    int VersionId;                   // the kind's version
    int CompatVersionId;             // oldest version it serves
    tSteeringNewFunc New;            // NULL: no instance
    tSteeringCalcFunc Calc;          // NULL: the input step alone
    tSteeringDeleteFunc Delete;      // NULL: nothing to free
    tModelDeclQuantsFunc DeclQuants; // NULL: no quantities of its own
    tSteeringStateFunc SaveState;    // NULL: no state to keep
    tSteeringStateFunc LoadState;
    void *Instance;        // the kind's instance
    tSteering_CfgIF CfgIF; // configuration of the running steering
    tCtrl Ctrl;            // angle demand => steering-wheel torque
    struct {
        int CtrlOn; // use the controller in the end phases
    } GetIdle;
    int Ang2TrqWithCtrl;               // use it whenever the driver steers by angle
    tSteerSide *WhlPtr[Steering_nWhl]; // per tire slot: L, R, Whl[0 .. 9] of `Steering`
};

extern tSteeringData steering;

// Ratio kinds (the first member of a rack kind's instance).
enum { SteerRatio_Const = 0, SteerRatio_Variable = 1, SteerRatio_Mapping = 2 };

// "Steering.Rack2StWhl" => *ratio, the rack travel per steering-wheel radian at the centre,
// signed by posSign [m/rad], and *ratioKind. name prefixes the messages ("Steering GenAngle").
// A table over the steering angle also gives the three characteristics (travel of angle, ratio
// of angle, angle of travel; else they are left NULL), which the caller owns and deletes, also
// after a failure. 0; -1 key missing, -2 ratio 0, -3 table, -4 wrong count.
int getSteerRatio(tInfo *inf, double *ratio, int *ratioKind, tLinMap **trvlOfAng,
                  tLinMap **ratioOfAng, tLinMap **angOfTrvl, double posSign, const char *name);
// The three characteristics from the two-column table under key (angle in deg, and the ratio
// angle per travel, or with "Steering.Ratio.Kind" "Mapping" the travel). 0 or -1 (logged, but
// nothing for a missing key).
int GetLMRackTrvlFromInf(tInfo *inf, const char *key, const char *name, tLinMap **trvlOfAng,
                         tLinMap **ratioOfAng, tLinMap **angOfTrvl, int *ratioKind, double posSign);
// Travel of angle by integrating the reciprocal ratio over [angMin, angMax] (2000 steps each
// side of the centre), its slope, and its inverse. 0; -1, -2, -3 for the map that failed.
int CreateLMRackTrvl(double angMin, double angMax, int sign, const tLinMap *recipRatio,
                     tLinMap **trvlOfAng, tLinMap **ratioOfAng, tLinMap **angOfTrvl);
// The same for a steering gear: key's table of input angle (deg) and the ratio input / output
// (key + ".Kind" "Variable", the default) or the output angle (deg, "Mapping"); output and
// slope over the input angle, input over the output. 0 or -1.
int GetLMPitArmTrvlFromInf(tInfo *inf, const char *key, const char *name, tLinMap **trvlOfAng,
                           tLinMap **ratioOfAng, tLinMap **angOfTrvl, int *ratioKind,
                           double posSign);

// Registers a built-in kind of class 21; a kind already registered with this very table (a
// second registration pass without a registry reset) is left as it is. The registry's result.
int steering_RegisterQOR(const char *kind, const tModelClassDesc *desc);

// Coefficients of a double cardan joint in the column: lower angle
// atan(K1 tan(upper - UppAngOff) / (K2 + K3 tan(upper - UppAngOff))) + Off-relative.
struct tSteerDblCardan {
    double K1, K2, K3;
    double UppAngOff; // upper angle offset [rad]
    double Off;       // lower angle at the upper offset [rad]
};
// Reads the joint under prefix ("...DblCardan."): points "PntA" .. "PntD" or the angles
// "DeflAng1", "DeflAng2", "PlaneAng" (deg), "ForkAng", "NPlane", "UppAng_off".
void steer_DblCardan_Read(tInfo *inf, const char *prefix, tSteerDblCardan *dc);
