// Follow models of the autonomous traffic (model class 59 TrfFollow): the configuration and input
// records all kinds share, the follow block an autonomous driver holds, and the functions through
// which the driver and the lane-change model ask a kind for an acceleration or a desired gap.
// Simulation thread; set-up allocates, the per-step calls allocate nothing.
#pragma once

#include "core/rt/Model.h"

struct tInfo;
struct tTrafficObj;
struct tTrafficObjPriv;

constexpr double TrfFollow_NotSet = -99999.0; // a limit, factor or speed that is not given
constexpr double TrfFollow_NoLimit = 11.0;    // acceleration that means "no limit" [m/s^2]

// Modes of one call of a kind's Calc.
enum {
    TrfFollow_Step = 0,       // regular step: histories move on
    TrfFollow_AccNoHist = 1,  // acceleration for a given situation, histories left alone
    TrfFollow_DesrDist = 2,   // desired distance behind a leader
    TrfFollow_AccFree = 3,    // free-road acceleration, histories left alone
    TrfFollow_Reset = 4       // back to the start state
};

// Configuration of a follow model: the frame fills the first part, the kind's New the rest.
struct tTrfFollowCfg {
    int ObjId;             // object id of the traffic object
    double TimeStep;       // the driver's computation period (update period or object step) [s]
    int Log;               // log errors
    tTrafficObj *Pub;      // the object's records
    tTrafficObjPriv *Priv;
    double AccMax;         // maximum acceleration [m/s^2]
    double DecMax;         // maximum deceleration (negative) [m/s^2]
    double DecComf;        // comfort deceleration (negative) [m/s^2]
    double AccExploit;     // share of the vehicle's acceleration the driver uses
    double DistPreview;    // preview distance [m]
    double ReactTime;      // reaction time [s]
    double SpeedLimCompl;  // factor on speed limits
};

struct tTrfFollowSpeedTrg {
    double Vel;  // [m/s]
    double Dist; // [m]
};
struct tTrfFollowObj {
    int ObjId;
    double Vel;  // [m/s]
    double Acc;  // [m/s^2]
    double Dist; // gap [m]
};

// One call of a kind (zero-initialised by the caller).
struct tTrfFollowIn {
    const tTrfFollowCfg *Cfg;
    int Mode;                         // TrfFollow_*
    double TimeGapFac;                // factor on the time gap
    double v;                         // own speed [m/s]
    double DesrSpd;                   // [m/s]
    double Acc;                       // own acceleration [m/s^2]
    double AccLimit;                  // upper acceleration limit, TrfFollow_NotSet none [m/s^2]
    double AxMax;                     // vehicle's maximum acceleration; mode 3 the caller's cap
    double AxDrag;                    // drag acceleration [m/s^2]
    int nSpeedTrg;                    // 0..3
    tTrfFollowSpeedTrg SpeedTrg[3];   // the first is the limit in force
    int nObj;                         // 0..2
    tTrfFollowObj Obj[2];             // nearest first
    int StopId;                       // -1 none
    double StopDist;                  // -1 none [m]
    double ResultAcc;                 // out [m/s^2]
    double ResultDist;                // out of mode 2 [m]
};

// The operations of a kind (descriptor version 1: New, Calc, Delete).
typedef void *(*tTrfFollowNewFunc)(tInfo *run, tInfo *drvFile, tInfo *behavFile,
                                   tTrfFollowCfg *cfg, const char *kindKey, const char *prefixDrv,
                                   const char *prefixBehav);
typedef int (*tTrfFollowCalcFunc)(void *handle, tTrfFollowIn *in, double dt);
typedef void (*tTrfFollowDeleteFunc)(void *handle);
typedef void (*tTrfFollowInitFunc)(void *handle); // fourth slot: called once after New

// What the autonomous driver hands its follow model at each computation step (its own values).
struct tTrfFollowDrv {
    double DesrSpd;                  // [m/s]
    double AxMax, AxDrag;            // vehicle dynamics limits of this speed [m/s^2]
    int nObj;                        // objects ahead, 0..2
    tTrfFollowObj Obj[2];
    int nSpeedTrg;                   // 0..3
    tTrfFollowSpeedTrg SpeedTrg[3];
    int TrfLightId;                  // -1 none
    double dDist2TL;                 // distance to the light's stop, -1 none [m]
    int StopMarkerId;                // -1 none
    double dDist2SM;                 // -1 none [m]
    int JuncStopId;                  // junction stop line, -1 none
    double dDist2SL;                 // -1 none [m]
    int JuncLeadActive;              // the junction set a virtual leading object
    double JuncLeadVel, JuncLeadDist; // its speed [m/s] and distance [m]
    double LCTimeGapFac;             // lane-change model's time-gap factor, NotSet none
    double LCDesrSpd;                // its desired-speed override, NotSet none [m/s]
    double LCAxCap;                  // its acceleration cap, NotSet none [m/s^2]
};

// The follow block of an autonomous driver.
struct tTrfFollow {
    tModelClassDesc Desc; // copy of the kind's descriptor
    void *Handle;         // model of the kind, NULL none
    tTrfFollowCfg Cfg;
    tTrfFollowDrv Drv;
};

// ---- frame ----

// Registers "Generic" and "HDM" with class 59 (declared in traffic/Traffic.h); 0.
int TrfFollow_Register(void);

// Creates the follow model of an object in fol: the kind from "Long.Kind" (prefixDrv + "Long.Kind"
// in the test run, else "Long.Kind" in the driver file; default "Generic"), dt the driver's
// computation period. *isGeneric is set 0 for the kind Generic and left alone otherwise. The
// object's private record points at fol from here until traffic_Follow_Delete. 0, or -1 (logged
// with log set) with fol cleared.
int traffic_Follow_New(tInfo *run, tInfo *behavFile, tInfo *drvFile, tTrafficObj *pub,
                       tTrafficObjPriv *priv, tTrfFollow *fol, const char *prefixBehav,
                       const char *prefixDrv, double dt, int *isGeneric, int log);
void traffic_Follow_Delete(tTrfFollow *fol); // frees the model and clears the block
// Mode-4 call with the object's speed.
void traffic_Follow_Reset(const tTrafficObj *pub, tTrfFollow *fol);
// The general HDM parameters are read again by the next HDM object.
void traffic_Follow_ResetStaticValues(void);

// Target acceleration of one computation step from the driver's hand-over; TrfFollow_NoLimit when
// the kind fails, 0 for an object waiting at its source.
double traffic_Follow_Calc_Ax(tTrafficObj *pub, tTrafficObjPriv *priv, tTrfFollow *fol, double dt,
                              double limit);
// The same for an object at speed v [m/s] with acceleration acc [m/s^2]; waiting: it waits at
// its traffic source.
double traffic_Follow_Calc_AxFor(tTrfFollow *fol, double v, double acc, int waiting, double dt,
                                 double limit);
// Desired distance behind a leader of speed vl, -1 on failure.
double traffic_Follow_Calc_dDist(const tTrafficObj *pub, tTrfFollow *fol, double timeGapFac,
                                 double v, double vl);
// The same questions to the model of another object; -1 (distance) or TrfFollow_NoLimit
// (accelerations) when the object, its driver or its model is missing or the model fails.
double traffic_Follow_Calc_dDist_ByObjId(int objId, double timeGapFac, double v, double vl);
double traffic_Follow_Calc_AccNoInt_ByObjId(int objId, double timeGapFac, double dist, double v,
                                            double desrSpd, double acc, double vl, double al);
double traffic_Follow_Calc_AccFreeNoInt_ByObjId(int objId, double v, double desrSpd, double acc,
                                                double axCap);

// ---- kinds (shared between the files of the follow models) ----

void *trfFollow_HDM_New(tInfo *run, tInfo *drvFile, tInfo *behavFile, tTrfFollowCfg *cfg,
                        const char *kindKey, const char *prefixDrv, const char *prefixBehav);
int trfFollow_HDM_Calc(void *handle, tTrfFollowIn *in, double dt);
void trfFollow_HDM_Delete(void *handle);
// A range {min, max} of "Long.HDM." + name (prefix over the behaviour file): defaults without a
// table, else exactly 2 positive values with min < max; 0, -1 (logged with log set).
int HDM_GetParamRange(tInfo *run, tInfo *behavFile, const char *prefix, const char *name,
                      const char *msgName, double range[2], double defMin, double defMax,
                      const char *desc, int log);
