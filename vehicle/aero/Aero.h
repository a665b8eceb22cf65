// Aerodynamics of one vehicle body (car body or trailer): the record its owner keeps, the air
// velocity and flow angle formed each cycle (with a crosswind that can be faded in over a travel
// distance), and the call of the kind chosen from model class 24, directly or as a parallel job.
// Created and deleted in the test-run start and end threads; Aero_Calc runs in the cycle thread
// and allocates nothing.
#pragma once

#include "core/rt/Model.h"

struct tInfo;
struct tVKJob;
struct tVKJobCallback;

// ---- interface with a kind ----

// Interface record exchanged with an aerodynamics kind (Fr1 components).
struct tAeroIF {
    double ApproachVel_1[3]; // air velocity relative to the body [m/s], to the kind
    double tau_1;            // flow angle [rad], to the kind (a kind may clip it)
    double PoA_1[3];         // point of attack of force and torque, Fr1 [m], from the kind
    double Frc_1[3];         // aerodynamic force [N], from the kind
    double Trq_1[3];         // aerodynamic torque about PoA_1 [Nm], from the kind
};

// The operations of a kind of class 24, as its descriptor slots hold them.
// New: (parameter handle, kind key "Aero.Kind" or "FileIdent") => instance, NULL on failure.
typedef void *(*tAeroNewFunc)(tInfo *inf, const char *kindKey);
// Calc: (instance, interface, time step) => negative on failure.
typedef int (*tAeroCalcFunc)(void *model, tAeroIF *IF, double dt);
typedef void (*tAeroDeleteFunc)(void *model);

// The first slots of a kind's registry descriptor, copied at creation.
struct tAeroDesc {
    int VersionId;                         // current version
    int CompatVersionId;                   // oldest version served
    tAeroNewFunc New;                      // NULL: no instance
    tAeroCalcFunc Calc;                    // NULL: no forces
    tAeroDeleteFunc Delete;                // NULL: nothing to free
    tModelDeclQuantsFunc DeclQuants;       // NULL: no quantities of its own
    tModelFunc Slot5;                      // unused by this class
    tModelFunc ModelCheck;                 // unused by the built-in kinds
    tModelFunc CreateAnimMsg;              // unused by this class
    tModelParamsChangedFunc ParamsChanged; // parameter-change check of the bindings
};

// Argument block of the parallel job: what the job's Calc works on. The cycle thread touches it
// only between VKJob_IsReady reporting ready and VKJob_Continue.
struct tAeroJobArgs {
    tAeroCalcFunc Calc; // the kind's Calc, NULL: the job does nothing
    void *Model;        // the kind's instance
    tAeroIF IF;         // copy of the interface
    double dt;          // time step [s]
};

// ---- the record ----

enum { Aero_CrosswindStep = 0, Aero_CrosswindLinear = 1 };

// Aerodynamics of one body; the owner keeps it in its own state.
struct tAero {
    tAeroDesc Desc;           // the kind's operations; zero without a kind
    tVKJob *Job;              // parallel job running the kind's Calc, or NULL
    tVKJobCallback *JobCb;    // its Calc callback, or NULL
    void *Model;              // instance of the kind; NULL: no aerodynamics
    double lRef;              // owner's reference length [m]; set before Aero_New
    double MarkerPos_1[3];    // aerodynamic marker, Fr1 [m]; set before Aero_New
    tAeroIF IF;               // exchange with the kind
    double tau2;              // flow angle mapped into [0, 2 pi) [rad]
    double MarkerPos_0[3];    // marker position, Fr0 [m]; owner, every cycle
    double Wind_eff[3];       // wind velocity actually applied, Fr0 [m/s]
    double vRef_0[3];         // velocity of the body point the air speed refers to, Fr0 [m/s]
    double Tr2Fr0[3][3];      // orientation of Fr1 in Fr0 (row-major, columns = Fr1 axes)
    int CrosswindKind;        // Aero_CrosswindStep or Aero_CrosswindLinear
    double Wind_0[3];         // wind velocity at the body, Fr0 [m/s]; owner, every cycle
    double Wind_prev[3];      // Wind_0 of the previous call [m/s]
    double vyWind;            // lateral (Fr1 y) wind component applied at present [m/s]
    double xAxisAtChange[3];  // Fr1 x axis in Fr0 at the last change of Wind_0
    double MarkerAtChange[3]; // MarkerPos_0 at the last change of Wind_0 [m]
    double vyWindAtChange;    // vyWind at the last change of Wind_0 [m/s]
    // For the owner to pass on (the vehicle configuration lives above this library):
    double DragFactor;     // vehicle: |Frc_1.x| at unit head-on air speed [N/(m/s)^2]
    int Encrypted;         // vehicle: the parameters came from an encrypted file
    tAeroJobArgs *JobArgs; // argument block of the job, or NULL
};

// ---- life cycle (test-run start and end threads) ----

int Aero_Init(tAero *aero); // clears the whole record; 0
// Creates the aerodynamics of the vehicle or trailer objId from the owner's parameters inf; the
// owner has set lRef and MarkerPos_1 before. "Aero.Kind" missing means no aerodynamics (0,
// Model NULL). 0, or -1 after logging. After a failure the owner still calls Aero_Delete, which
// frees whatever was made.
int Aero_New(tInfo *inf, tAero *aero, int objId);
// Clears IF and tau2; the car calls it instead of Aero_Calc while it is being set up.
void Aero_Reset(tAero *aero);
// Deletes the job (waiting for a running cycle) and then the kind's instance; clears the record.
void Aero_Delete(tAero *aero);
void Aero_Cleanup(void); // nothing is kept beyond a record
// Declares the results under the owner's prefix ("Car." gives "Car.Aero.Frc_1.x"): "Aero.Frc_1",
// "Aero.Trq_1", "Aero.vres_1" (each .x, .y, .z), "Aero.tau_1" and "Aero.tau2_1". The record must
// stay where it is while the dictionary holds them. 0, or -1 when one was not declared.
int Aero_DeclQuants(tAero *aero, const char *prefix);

// ---- cycle (simulation thread; no allocation) ----

// Fills the owner's inputs from the body frame: origin position and orientation of Fr1 (the
// marker position follows from MarkerPos_1), the velocity of the reference point and the wind
// at the body, all in Fr0.
void Aero_SetMotion(tAero *aero, const double Fr1_t_0[3], const double Fr1_Tr2Fr0[3][3],
                    const double vRef_0[3], const double Wind_0[3]);
// (Wind_0, vRef_0, Tr2Fr0, MarkerPos_0) => IF.ApproachVel_1, IF.tau_1, tau2, and the kind's
// IF.PoA_1, IF.Frc_1, IF.Trq_1 (one job cycle late with a job). 0, or -1 when the kind or its
// job reports a failure; IF keeps what the kind wrote. The car hands IF.Frc_1, IF.Trq_1 and
// IF.PoA_1 to the body equations as car.Aero.Frc_1, Trq_1 and RefPnt_1.
int Aero_Calc(tAero *aero, double dt);

// The job's callback: the block's Calc on its copy of IF, or 0 without one.
int Aero_JobFunc(void *args);

// ---- kinds (program start) ----

int Aero_Register_Dummy(void);    // "Dummy": no forces
int Aero_Register_Coeff6x1(void); // "Coeff6x1" and its older name "QORCar"
// For the model check: clips IF->tau_1 to the table's range (written back) and evaluates the
// six coefficients cDragF, cSideF, cLiftF, cRollTrq, cPitchTrq, cYawTrq (drag, side force,
// pitch and yaw torque negated as stored) into coef; 0, -1 without an instance.
int Aero_Coeff6x1_Calc(void *model, tAeroIF *IF, double coef[6]);
