// The kind "HDMbased" of the lane-change model inside: its general and per-object parameters,
// its decision state, what one step reads and the step itself, so that the tests build the
// inputs of a step instead of a traffic scene. Only the lane-change files and their tests
// include it; nothing here allocates.
#pragma once

#include "driver/env/ObjByLaneIF.h"
#include "traffic/AutoDrv.h"
#include "traffic/EHorizon.h"
#include "traffic/Traffic_AutoLaneChange.h"

// Asymmetry of the traffic: which side is the slow one.
enum { LCAsym_RHTraffic = 1, LCAsym_LHTraffic = 2, LCAsym_SymTraffic = 3 };
// Lateral states of the driver as the model reads them.
enum {
    LCLat_OnRoute = 0, LCLat_OnLane = 1, LCLat_Start = 2, LCLat_Moving = 3, LCLat_Done = 4,
    LCLat_MovingBack = 5, LCLat_Failed = 6
};
// Flags of a mandatory change.
enum { LCMand_Indicator = 1, LCMand_Below2 = 2, LCMand_Below4 = 4 };
// The overtaking's environment and safety stages (0 none, 3 fully valid).
enum { LCOvt_None = 0, LCOvt_Valid = 3 };
// Budgets of the emergency behaviour.
enum { LCEmerg_Default = 0, LCEmerg_RoadLimit = 1, LCEmerg_Oncoming = 2, LCEmerg_ReturnLane = 3 };
// Lane indices of the evaluation arrays.
enum { LCLaneL = 0, LCLaneC = 1, LCLaneR = 2 };

// The general [min, max] ranges, in the order they are read.
enum {
    LCGen_TimeGap2DeadEnd = 0, LCGen_PoliteFac, LCGen_MaxDecCoop, LCGen_DecRearObjNoReact,
    LCGen_AccThres, LCGen_EvalTime, LCGen_LaneChangeDuration, LCGen_AsymBias, LCGen_OncomingBias,
    LCGen_SafetyDistTimeGap, LCGen_TimeGap2Oncoming, LCGen_n
};
struct tLCHDMGen {
    int Read;                 // read in this run
    double Range[LCGen_n][2]; // [min, max]
    double AsymVelThres;      // [m/s]
};
extern tLCHDMGen HDMbased_GenParam;
void lcHDM_GenDefaults(tLCHDMGen *g);
// The key's name ("TimeGap2DeadEnd") and its text in messages ("time gap to dead end").
const char *lcHDM_GenKey(int i);
const char *lcHDM_GenText(int i);

// The values of one object, fixed at New.
struct tLCHDMPar {
    int ObjId;
    int ObjClass;               // TrfClass_*
    int Mode[2];                // [0] several lanes per direction, [1] overtaking on the oncoming lane
    int PathMode;               // -1 right-hand traffic, 1 left-hand
    int AsymMode;               // LCAsym_*
    int SignL, SignR;           // side signs of the asymmetry
    double FrontLen, RearLen;   // from the reference point [m]
    double TimeGap2DeadEnd, TimeGap2DeadEnd01; // [s]
    double PoliteFac;
    double MaxDecCoop, DecRearObjNoReact;      // [m/s^2]
    double AccThres, AccThres2, AccThresAsym;  // [m/s^2]
    int EvalCycles;
    double LCDuration, LCDuration09;           // [s]
    double AsymBias;                           // [m/s^2]
    double AsymVel;                            // [m/s]
    double OncomingBias, BiasLeft, BiasRight;  // [m/s^2]
    double TG2Oncoming, TG2OncomingMin;        // [s]
    double SafetyDistTimeGap;                  // [s]
    double RearSignalGapFac;
    double BesideMargin;                       // [m]
    double EmergTimeHigh, EmergTimeLow, FallBackTime, EmergTimeMargin; // [s]
};
// The object values from the general ranges, the six weights w (clamped to 0 .. 1), the object
// class, the update period [s], the driver's speed factor and the road's path mode.
void lcHDM_Params(const tLCHDMGen *g, const double w[6], int objClass, double updPeriod,
                  double speedFactor, int pathMode, tLCHDMPar *p);
// The asymmetry mode of the text ("RHTraffic", "LHTraffic", "SymTraffic"; else from the
// country, USA symmetric, and the path mode) into p->AsymMode and the side signs.
void lcHDM_AsymMode(const char *text, int countryIsUSA, tLCHDMPar *p);

// What the model carries between cycles.
struct tLCHDMState {
    int Target, TrgSign;
    int FollowMode, LatchedMode;
    int LatState;
    int CntL, CntR;
    double DecisionStamp;   // time of the last cycle without target [s]
    double Duration;        // [s]
    int FollowID;
    int CutInId[2];         // left, right
    double CutInAcc[2];     // [m/s^2], 11 none
    double CutInCap;        // [m/s^2]
    double StratAcc[3];     // [m/s^2], 11 no constraint
    int LeftUsable, RightUsable, OncomingBeside, OwnLaneInDir, OnOncomingLane;
    int LaneBeside[2];      // left, right neighbour usable by its lane record alone (what the
                            // strategic evaluation is asked about; LeftUsable and RightUsable
                            // keep only what it still counts usable)
    int MandFlags;          // LCMand_*
    int Crawl;
    double Density, DensityTime; // [1/m], [s]
    int NoPassActive[2];    // slow side, passing side
    double NoPassTimer;     // start of the rule's timer [s]
    int LaneLeftPath;       // own lane's path at the decision, -1 none
    int LaneLeft;           // lane whose objects no longer count ahead, TrfLC_NotSetId none
    int StratStartPath;     // path from which the multi-lane mode started, -1 none
    // ---- overtaking ----
    int CurrentlyPassing, StartedOwnLane, Returning;
    int Desire;
    int OvtObjId, OvtChanged;
    double GainDist, OvtSpeed, PassLaneSpeedCap; // [m], [m/s], [m/s]
    int EnvironmentValid, SafetyCrit;
    double LimitDist;       // [m]
    double SafetyStamp;     // [s]
    double SimDist, SimSpeed, SimTime; // simulated end of the maneuver [m, m/s, s]
    double EmergClock;      // [s]
    double LastReach;       // the overtaking's reach of the last environment check, TrfLC_NotSet none [m]
    double CurveKMax;       // largest curvature within the lane-change distance, -1 none [1/m]
    double CurveSpeedKMax;  // its curve speed, TrfLC_NotSet none [m/s]
    double PathCompleteRangeOrigRoute, PathCompleteRangeCurRoute; // [m]
    // ---- published ----
    int nLanesReq[2];
    tTrfLCRange RangeL, RangeR, RangeC;
    double FrontDist[3];    // sMin of the first object ahead per lane, 0 none [m]
    // ---- the object's indicator requests, written by the caller after the step ----
    int IndWrite;           // the own request is set to IndOut in this cycle
    int IndOut;             // +1 left, -1 right, 0 off
    int MergeClear;         // the merge request is cleared in this cycle
};
void lcHDM_Reset(const tLCHDMPar *p, tLCHDMState *s);

// The strategic result as the step reads it.
struct tLCHDMStrat {
    int Valid;
    int Mark[3];          // -2 the lane must be left or is the target of a mandatory change
    double Len[3];        // remaining usable length for the route [m]
    int nLanesLeft, nLanesRight;
    int Mandatory;        // a change is needed for the route
    int LinkCount;        // non-zero: the decision point lies on this link
    double DecisionDist;  // distance to the route's decision point, TrfLC_NotSet none [m]
    int Flag2;            // the lane to leave runs into a junction of the route, no dead end:
                          // a mandatory change brakes only for a vehicle beside
    int Avail[3];         // the lanes usable for a change: not a neighbour the evaluation
                          // takes out (its lane path a junction path, or closed to traffic)
};

// The route's links ahead of the object within the density's reach, in driving order.
enum { LCRouteLinks_nMax = 11 };
struct tLCHDMRouteLinks {
    int n;
    int LinkId[LCRouteLinks_nMax];
    int Dir[LCRouteLinks_nMax]; // > 0 driven along the link's s, else against it
    double sStart;              // object's coordinate on the first link [m]
    double sEnd;                // where the reach ends on the last link [m]
    double Len;                 // length covered ahead of the object, at most the reach [m]
};
struct tRoadInst;
// The route's links ahead of an object s2lastJunc [m] behind and s2nextJunc [m] before the ends
// of its link (in its driving direction) from its nPath path ids, within reach [m].
void lcHDM_RouteLinks(tRoadInst *road, double s2lastJunc, double s2nextJunc, const int pathIds[10], int nPath,
                      double reach, tLCHDMRouteLinks *r);
// Whether an object on link objLink, driven in direction objDir, at link coordinate objS lies on
// the route's links ahead within the reach.
bool lcHDM_OnRouteInReach(const tLCHDMRouteLinks *r, int objLink, int objDir, double objS);
// The traffic density [1/m] of n vehicles, nTrucks of them trucks, on lanes lanes over len [m]:
// a car weighs 7, a truck 12 (in whole units of the mix), 0 without vehicles.
double lcHDM_Density(int n, int nTrucks, int lanes, double len);
// Whether the density is due again at time [s] (once a second, dt the evaluation step [s]).
bool lcHDM_DensityDue(const tLCHDMState *s, double time, double dt);

// The road walks of an overtaking along the route and the passing lane (cached and shifted by the
// caller while the route stays the same).
struct tLCHDMWalk {
    int Valid;            // the walks ran for this cycle's route
    double EndA;          // where passing on the passing lane ends, TrfLC_NotSet: not within the walk [m]
    double EndB;          // how far the walk went [m]
    int FlagA;            // the route's known paths end where the road goes on without a junction
    int FlagB;            // the walk used up the route's known paths
    double NonDrvPass;    // where the passing lane stops being a driving lane on the road, TrfLC_NotSet none [m]
    double NonDrvRoute;   // the same for the route's lane [m]
};

// The walks on the road from the object at sPath on the first of the route's nPath paths, the
// passing lane being the lane passLaneId (pathMode -1 right-hand traffic), within reach [m].
// 0, -1 when the passing lane's path is missing.
int lcHDM_WalkRoad(tRoadInst *road, const int pathIds[10], int nPath, double sPath, int pathMode, int passLaneId,
                   double reach, tLCHDMWalk *w);

// The lanes beside (left, right) usable for a change by their records in obl alone: drivable,
// in the driving direction, and none while the object drives on an oncoming lane.
void lcHDM_LanesBeside(const tObjByLaneOut *obl, int beside[2]);

// The step's record of the strategic evaluation's result q (asked about the lanes of obl, the
// objects-by-lane result): per lane its mark and usable length (an end already behind counts as
// far as obl sees the lane), the neighbours the evaluation took out not usable, the lanes beside,
// the mandatory and junction flags.
void lcHDM_StratFromEval(const struct tRU_MultiLane_StrategicIO *q, const tObjByLaneOut *obl, tLCHDMStrat *out);

// What one step reads (the kind's Calc gathers it from the interface record and the world).
struct tLCHDMIn {
    const tTrfLaneChangeIF *IF;
    double Time;          // simulation time [s]
    double dt;            // evaluation step [s]
    int OwnPathId;        // own lane's path, -1 none
    int SpeedType;        // of the own lane's link
    tLCHDMStrat Strat;
    // ---- traffic on the route's links ahead, counted when the density is due ----
    int MergeIndicator;   // the object's merge indicator request (+1, -1, 0 none)
    int RememberedAhead;  // the path left at the last decision is (still) the own lane's or is
                          // reached from it along its successors within v x Duration (read
                          // outside LatState 1: the decision runs only while it holds)
    int DensCounted;      // the counts below are this cycle's
    int DensN, DensNTrucks;
    double DensLen;       // length they were counted over [m]
    // ---- single lane: what lies ahead ----
    double StopDist;      // nearest stop marker ahead, TrfLC_NotSet none [m]
    double CurveStart;    // first curve ahead, TrfLC_NotSet none [m]
    double CurveSpeed;    // speed of the sharpest curve ahead, TrfLC_NotSet none [m/s]
    int nSpeedLim;
    double SpeedLim[3], SpeedLimDist[3]; // [m/s], [m]
    double DecMax;        // driver's maximum deceleration (negative) [m/s^2]
    const tEHorizonIO *EH; // the overtaking's horizon ahead (its curves and slopes), NULL none
    const tAutoDrvLVD *LVD; // the object's longitudinal dynamics, NULL: the interface's AxMax
    double Fric;          // the road's friction coefficient for the dynamics' limits
    double ALat;          // usable lateral acceleration: friction x 9.75697, at most the driver's [m/s^2]
    double RTurnMin;      // the object's smallest turning radius, 0 unknown [m]
    tLCHDMWalk Walk;      // the overtaking's road walks
    // ---- the other objects ----
    int (*Indicator)(int objId);      // +1 left, -1 right, 0 none
    double (*LatAcc)(int objId);      // lateral acceleration, + left [m/s^2]
    double (*ObjLength)(int objId);   // [m]
    int (*IsSemiTrailer)(int objId);  // 1 a semi-trailer behind its tractor; NULL: none is
};
// One evaluation cycle: the state moves on, the outputs of io are filled. 0, -1 on failure.
int lcHDM_Step(const tLCHDMPar *p, tLCHDMState *s, const tLCHDMIn *in, tTrfLaneChangeIF *io);

// ---- pieces of the step with closed forms ----

// The speed for a curvature kappa [1/m] (its magnitude counts) at the lateral acceleration aLat
// [m/s^2]: only where kappa > 0.8 aLat / desrSpd^2, else TrfLC_NotSet; on radii below the
// smallest turning radius rMin [m] + 5 the usable lateral acceleration falls linearly to 1.0 at
// rMin (0.1 for classes above a car).
double lcHDM_CurveSpeed(double kappa, double aLat, double desrSpd, double rMin, int objClass);
// The horizon's points from index 1 while they lie below sEnd [m], curvature smoothed over three
// points: where the next curve starts (|kappa| > 0.002, or a drop of more than 0.0035 against the
// largest so far), TrfLC_NotSet none; the largest and smallest smoothed curvature seen.
double lcHDM_CurveAhead(const tEHorizonIO *eh, double sEnd, double *maxK, double *minK);
// The horizon's curvature at ds [m] (linear between its points, 0 beyond them).
double lcHDM_CurvatureAt(const tEHorizonIO *eh, double ds);
// A constraint of the overtaking's forward simulation: reach speed [m/s] at dist [m].
struct tLCHDMConstraint {
    double Speed, Dist;
};
// Where braking from vFrom [m/s] at aBrake (< 0) [m/s^2] must begin to be at speed at dist [m].
double lcHDM_BrakePoint(double dist, double speed, double vFrom, double aBrake);

// Candidate deceleration of a mandatory change at speed v over the distance d [m]: slow to
// 100 km/h, at most 0, at least -4 (m/s^2); above 100 km/h only.
double lcHDM_MandatoryAcc(double v, double d);
// The threshold of the incentive at the traffic density [1/m] (with a target: hysteresis).
double lcHDM_Threshold(const tLCHDMPar *p, double density, int hasTarget);
// The side thresholds for the threshold thr without the rule against passing on the slow side.
void lcHDM_SideThresholds(const tLCHDMPar *p, double thr, double *thrL, double *thrR);
// The emergency behaviour's budget t [s]: duration of the return and the acceptable
// decelerations for cutting back in (A4 return, A6 take a leader) [m/s^2].
void lcHDM_EmergencyLimits(const tLCHDMPar *p, double t, double *duration, double *a4, double *a6);
// Whether a lane's remaining length [m] leaves it a target (a lane ending 0.1 m ahead never is).
bool lcHDM_LaneUsableLength(double len);
// The vehicle to overtake among the n (<= 4) vehicles ahead on the own lane, nearest first (their
// sMin, front end and speed): its index, -1 when there is no gap to cut in before the fourth.
int lcHDM_Platoon(const tLCHDMPar *p, int n, const double sMin[], const double front[],
                  const double vel[], const int isEgo[], int passing);
// The environment's verdict on an overtaking that needs dLC [m]: 0 allowed, else the limiting
// distance's source (1 lanes, 2 stop marker, 3 curve, 4 speed limit, 5 usable length; 6, a lane
// that stops being drivable, is the step's own).
enum { LCEnv_Ok = 0, LCEnv_Lanes, LCEnv_Stop, LCEnv_Curve, LCEnv_SpeedLim, LCEnv_Length, LCEnv_NonDrivable };
int lcHDM_EnvCheck(const tLCHDMIn *in, double dLC, double ovtSpeed, int secondOncomingLane,
                   double passLen, double returnLen, double *limit);
