// The car's model check, shared between its files: the saved car states the checks start from
// and return to, the per-wheel variation records of the suspension sweeps, the quasi-static
// vehicle step, the sweeps and the reports. Test-run start thread; it allocates (no cycle code).
#pragma once

#include "vehicle/records/CarModel.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct tInfo;

// A linear ramp over the step index v: value = slope * v + start.
struct tMCRamp {
    double slope; // change per step
    double start; // value at v = 0
    double end;   // value at v = N - 1
    double cur;   // the value of the step applied last, or read back after it
    double spare; // unused
};
inline double mcRamp_At(const tMCRamp &r, int v)
{
    return r.slope * v + r.start;
}

enum { MCLoad_Fx = 0, MCLoad_Fy, MCLoad_Fz, MCLoad_Tx, MCLoad_Ty, MCLoad_Tz, MCLoad_n };

// One wheel's prescribed inputs and recorded values in a suspension sweep.
struct tMCSuspVar {
    tMCRamp In_q0, In_q0p;      // travel [m] and travel-rate [m/s] ramps read from the keys
    tMCRamp q0, q1, q2;         // applied position ramps [m]
    tMCRamp q0p, q1p, q2p;      // applied velocity ramps [m/s]
    tMCRamp In_q1;              // input ramp of q1 that no key fills (zero)
    tMCRamp Load[MCLoad_n];     // Frc.x, .y, .z [N], Trq.x, .y, .z [Nm] on the carrier, Fr1
    double Kin[6];              // carrier tx, ty, tz [m], rx, ry, rz [rad] of the last point
    double dKin[6];             // their change from the point before
    double dKin_dq[6];          // derivative by the rack travel [-, rad/m]
    double dKin_dSteerAng[6];   // derivative by the steering-wheel angle [m/rad, -]
    double SpringL, SpringFrc, SpringDl;  // spring length [m], force [N], dl/dq0 [-]
    double BufferL, BufferFrc, BufferDl;  // buffer
    double StabiL, StabiFrc, StabiDl;     // stabiliser
    double DampL, DampV, DampFrc, DampDl; // damper length [m], velocity [m/s], force [N], dl/dq0
    double SpringFrcExt, SpringFrcTot, BufferFrcExt, BufferFrcTot; // [N]
    double DampFrcExt, DampFrcTot, StabiFrcExt, StabiFrcTot;       // [N]
    double AxleFrc;             // axle force, sign reversed [N]
    double R;                   // tire radius [m]
    double C_1[3];              // wheel centre, Fr1 [m]
    double P_1[3];              // contact point, Fr1 [m]
    double CP_1[3];             // centre to contact, along the Fr1 axes [m]
    double C_0[3], P_0[3];      // wheel centre and contact point, Fr0 [m]
    double CP_0[3];             // centre to contact, Fr0 [m]
    double Mount2P_1[3];        // suspension mount to contact point, Fr1 [m]
    double Mount2P_1_Ref[3];    // its copy before the test [m]
    double a[3];                // wheel spin axis, Fr0
    double d[3];                // in-plane downward direction, Fr0
    double xW[3], yW[3], zW[3]; // contact frame axes, Fr0
};

// Steering variation of a sweep.
struct tMCSteering {
    tMCRamp Rack;              // rack-travel ramp [m] (slope, start, end)
    double q, dq;              // rack position of the last point and its change [m]
    double AngStep, AngStart, AngEnd; // steering-wheel angle ramp [rad]
    double Ang, dAng;          // angle of the last point and its change [rad]
    double drz;                // rz of wheel 0 minus rz of wheel 1 [rad]
    double i_StAng2rz;         // 1 / mean d(rz)/d(angle) of the front wheels [-]
    double i_qSteer2rz;        // 1 / mean d(rz)/dq of the front wheels [m/rad]
    double dAng_dq;            // steering-angle change per rack change [rad/m]
};

// The check's state: one per process, from the start of Car_ModelCheck_BeforePre to its end.
struct tCarMC {
    std::unique_ptr<tCarModel> VhclSave;             // after one step at the start of the check
    std::unique_ptr<tCarModel> VhclSave_Equilibrium; // after the springs' start equilibrium
    std::vector<tMCSuspVar> Susp;                    // per wheel
    tMCSteering Steer;                               // cleared by every sweep set-up
    int LogVariationFrc, LogVariationKin;            // set-up logs asked by "ModelCheck.Log"
    std::string FName = "ModelCheck";                // result file of the sweep under way
    int nError;                                      // Log_nError when the sweep began
    double Time;                                     // time quantity of the curves [s]
    double dt;                                       // simulation step of the start [s]
    int Phase0;                                      // car phase when the check began
    int ExtFrcs;                                     // external suspension forces take part
    double TrackWidth_f, TrackWidth_r;               // [m]
    double WheelBase_f, WheelBase_r;                 // [m]
    double TrackCircleDiam;                          // [m]
};
extern tCarMC carMC;

// Whole-car copies around the sweeps.
void carMC_Restore(const tCarModel &saved);

// One quasi-static step of the car model (no integration): steering, kinematics, body
// kinematics, force elements and generalised forces. Negative when a step failed.
int ModelCheck_Vhcl_Calc(double dt);

// The six kinematics-and-compliance sweeps and the three force-element sweeps: 0, -1 failed.
int carMC_SuspKnC(tInfo *inf);
int carMC_SuspFrcEl(tInfo *inf);

// ---- reports ----
void mc_PrintBasicParams(FILE *fp, int equilibrium);
void mc_PrintAxleParams(FILE *fp, int equilibrium);
void carMC_DesignReport(FILE *fp);
// 1 when not asked, -1 refused or without a design file, 0 after the report.
int DoMC_VehicleCharacteristics_AfterPre(tInfo *inf);
// Wheel base of the axle-averaged points p[k] (Fr0) along the x axis of Fr1; F, R the points.
double carMC_WheelBase(const double (*p)[3], int nWheels, double F[3], double R[3]);
