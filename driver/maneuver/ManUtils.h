// Maneuver utilities: the dynamics shapes that move a quantity from a start to an end value
// within a duration (linear, cubic, sinusoidal, step, quintic), the fifth-order polynomials in
// time, and the duration a transition needs to keep its acceleration within a limit. Plain
// functions on records the caller owns: no allocation, no global state, no logging.
#pragma once

enum {
    ManDynShape_Linear = 0,
    ManDynShape_Cubic = 1,
    ManDynShape_Sinusoidal = 2,
    ManDynShape_Step = 3,
    ManDynShape_Quintic = 4
};

// One transition. The slots by kind: linear (slope, y0); cubic (b3, b2, b1, b0); sinusoidal
// (half step H, duration, mean M); step (y1); quintic (b5 .. b0, as tManPol5).
struct tManDynShape {
    int Kind;    // ManDynShape_*
    double T;    // duration [s or m]
    double k[6]; // k1 .. k6
};

// p(t) = b[0] t^5 + b[1] t^4 + b[2] t^3 + b[3] t^2 + b[4] t + b[5]
struct tManPol5 {
    double b[6]; // b5, b4, b3, b2, b1, b0
};

// Working record of the duration search, in this order.
struct tManDurationProblem {
    double o;  // acceleration margin
    double D;  // distance
    double T;  // duration
    double q;  // start acceleration
    double V0; // start rate
    double V1; // end rate
};

// The kind of a shape word ("linear", "cubic", "sinusoidal", "step", "quintic"; NULL is
// linear); 0, or -1 for another word (kind unchanged) or a NULL kind.
int ManUtils_GetDynShape(const char *word, int *kind);
// Sets the shape up from y0 to y1 over T, with the slopes dy0, dy1 and the start curvature ddy0
// (cubic and quintic only); 0, or -1 for a NULL shape. A sinusoidal or quintic transition of
// zero duration holds the end value.
int ManUtils_dynShape_CalcStart(tManDynShape *shape, double T, double y0, double y1, double dy0,
                                double dy1, double ddy0);
// Value (order 0) or first derivative (order 1) at t, clamped to 0 .. T; 0.0 for other orders.
double ManUtils_dynShape_Calc(const tManDynShape *shape, double t, int order);

// Quintic whose rate runs from V0 to V1 in T while it advances by D, with start acceleration
// A0 and end acceleration 0: b5 .. b1 (b0 untouched). T = 0 gives rate V0 and no curvature.
void Get_Pol5Vel(double V0, double V1, double A0, double T, double D, tManPol5 *pol);
// The same from s0 to s1, b0 = s0 (b0 = s1 for T = 0: the end is reached at once).
void Get_Pol5Dis(double V0, double V1, double A0, double T, double s0, double s1, tManPol5 *pol);
double Calc_Pol5Dis(const tManPol5 *pol, double t);
double Calc_Pol5Vel(const tManPol5 *pol, double t);
double Calc_Pol5Acc(const tManPol5 *pol, double t);

// The duration T of a transition of the kind over the distance D whose acceleration stays
// within aMax (margin above |aRef|, at least aMin; raised is set to 1 when the limit had to be
// raised). 0 T from the rule or search; 1 closed-form quintic estimate; -1 no rule for the kind
// (T untouched); -2 search failed, T the closed-form estimate.
int GetManDuration(int kind, double aMin, double aMax, double D, double aRef, double q, double V0,
                   double V1, double *T, int *raised);
// Residual of the duration search: first extremum of the quintic's acceleration minus o.
double pol5First(const tManDurationProblem *p);

// ---- reporting by owner ----

// Logs a failed check of a step by its owner: while simulating, an error (class EC_Sim) for the
// ego vehicle and a warning (EC_Sim) for a traffic object, whose step ends while the run goes on;
// in every other state an error of class EC_Init.
void ManUtils_ReportByOwner(int isEgo, const char *text);

// ---- reference entities and relative targets ----
// A step may take its target from a reference entity: -1 the ego vehicle ("Ego"), -2 its first
// trailer ("Trailer", only with a trailer), 0 or more the traffic index of a traffic object.
// These read the vehicle, trailer and traffic records of the current cycle; failures go to the
// caller's message function (printf-like, may be NULL), except where said.

struct tRoadEval;
struct tRoadRouteEvalExtRes;
struct tRoadLaneList;
struct tInfo;
typedef int (*tManUtilsMsgFunc)(const char *format, ...);

// 0 with the id; -1 for a NULL name, "Trailer" without trailer or a name no traffic object
// bears ("%s: Invalid reference entity\n" with text, class EC_Init, when report is set).
int ManUtils_GetReferenceEntityIdByName(const char *name, const char *text, int *id, int report);
// The reference speed times value (factorMode non-zero) or plus value; -1 for an invisible
// traffic object.
int ManUtils_GetRelativeTargetSpeed(int id, int factorMode, double value, const char *text,
                                    double *speed, tManUtilsMsgFunc errFn);

// A target speed that follows the reference every cycle.
struct tManRelContTargetSpeed {
    int RefId;       // reference entity id
    int FactorMode;  // non-zero: reference speed times Value; 0: plus Value
    double Value;    // factor or speed difference [m/s]
    double AccLimit; // [m/s^2]
    char Name[64];   // used in messages
    tManUtilsMsgFunc MsgFn; // may be NULL
};
tManRelContTargetSpeed *ManUtils_RelativeContTargetSpeed_New(const char *name, int factorMode,
                                                             double value, double accLimit,
                                                             const char *text,
                                                             tManUtilsMsgFunc errFn, int report);
// 0 with the target speed and acceleration of this cycle; -1 for a NULL argument or an
// invisible reference.
int ManUtils_RelativeContTargetSpeed_Calc(tManRelContTargetSpeed *h, double dt, double vCur,
                                          double *vTarget, double *aTarget);
void ManUtils_RelativeContTargetSpeed_Delete(tManRelContTargetSpeed *h); // NULL allowed

// The lateral offset to add to the ego's lateral coordinate tEgo so that it runs at offset beside
// the reference entity. egoRoute is the ego's route query at its position (its path gives the
// direction flag, its lanes the ego's lane list). 0, or -1.
int ManUtils_GetRelativeTargetLaneOffset(int id, double offset, const char *text,
                                         tRoadEval *roadEval,
                                         const tRoadRouteEvalExtRes *egoRoute, double tEgo,
                                         double *result, tManUtilsMsgFunc errFn);
// The lane laneDelta lanes beside the reference entity's lane, as side (0 first list, 1 second)
// and index; egoRoute may be NULL (direction flag 0). The index is not bounded here. 0, or -1.
int ManUtils_GetRelativeTargetLane(int id, int laneDelta, const char *text, tRoadEval *roadEval,
                                   const tRoadRouteEvalExtRes *egoRoute, int *side, int *index,
                                   tManUtilsMsgFunc errFn);
// The reference entity's direction flag (adjusted on junctions), its raw flag, lane list,
// lateral coordinate t and its offset in its lane. 0, or -1.
int manUtils_GetRefEntLaneInfos(int id, const char *text, tRoadEval *roadEval, int *dirFlag,
                                int *roadDirFlag, tRoadLaneList *lanes, double *tInLane,
                                double *t, tManUtilsMsgFunc errFn);
// 0 when the traffic object is visible and follows neither a custom path nor a route with
// pathway; else -1 (after errFn).
int manUtils_RefEntityCheckVisibilityRouting(int id, const char *text, tManUtilsMsgFunc errFn);
// Global velocity and acceleration of the reference entity. 0, or -1.
int manUtils_GetCurAccVelRefEntity(int id, double vel[3], double acc[3], const char *text,
                                   tManUtilsMsgFunc errFn);

// The position description of a relative position (follow-trajectory or teleport step).
struct tPositionDesc;
// Fills the reference data of pos from the entity name; isEgo 1 for steps of the ego vehicle,
// ownIdx the caller's traffic index (-1 ego), ownPos its own three-double position data (may be
// NULL). Logs itself. 0, or -1.
int ManeuverUtils_GetReferenceEntityParam(tPositionDesc *pos, const char *name, const char *text,
                                          int isEgo, int ownIdx, const double *ownPos);

// ---- tracking of a reference entity ----

struct tManTracking; // Measures_Internal.h
// A tracking record from the step keys under prefix for the entity actorObjId; speedFactor
// scales "DynamicConstraints.maxSpeed". NULL on failure (logged, class EC_Init).
tManTracking *ManUtils_LongTracking_New(tInfo *inf, const char *prefix, const char *text,
                                        int actorObjId, double speedFactor);
tManTracking *ManUtils_LatTracking_New(tInfo *inf, const char *prefix, const char *text,
                                       int actorObjId, double speedFactor);
int ManUtils_Tracking_CalcStart(tManTracking *track);
// R: the acting entity's rotation, row-major. reached is only ever set. 0, or -1.
int ManUtils_LongTracking_Calc(tManTracking *track, const char *text, double vCur, double aCur,
                               const double R[9], double dt, int *reached, double *vTarget,
                               double *aTarget, tManUtilsMsgFunc errFn);
int ManUtils_LatTracking_Calc(tManTracking *track, const char *text, double vyCur, double tCur,
                              double tRef, const double R[9], double dt, int *reached,
                              double *shift, double *vyTarget, tManUtilsMsgFunc errFn);
void ManUtils_Tracking_Delete(tManTracking *track); // NULL allowed
