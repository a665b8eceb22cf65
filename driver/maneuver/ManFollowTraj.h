// Follow-trajectory step: a vehicle follows a trajectory given as a table of points. This header
// holds the segments (one plane curve per pair of table rows), their ring buffer (a fixed window
// of the chain, allocated once at creation) and the step record. Runs in the simulation cycle
// and at test-run start; nothing that runs per cycle allocates.
#pragma once

#include "driver/maneuver/ManUtils.h"
#include "driver/startpos/PositionUtils.h"

struct tRoadEval;
struct tInfo;

enum { ManFolTrjShape_Spline = 0, ManFolTrjShape_Polyline = 1 };

// Modes of the ring-buffer fill and shift.
enum { ManFolTrjMode_Lat = 0, ManFolTrjMode_Long = 1, ManFolTrjMode_Both = 2 };

// Start heading of a polyline whose first chord has no direction.
constexpr double ManFolTrj_NoDirection = -1.7976931348623157e308;

// One segment: a plane curve from one table point to the next (lateral part) and the position
// along it over time (longitudinal part).
struct tManFolTrjPol {
    double uLen;           // curve parameter range: chord length between the end points [m]
    double sLen;           // arc length [m]
    double uStart;         // cumulative curve parameter at the start [m]
    double sStart;         // cumulative arc length at the start [m]
    double X[6];           // x(u) = X0 + X1 u + ... + X5 u^5, u in 0 .. uLen, Fr0 [m]
    double Y[6];           // y(u), same form [m]
    double tStart;         // start time [s]
    double tEnd;           // end time (time stamps only) [s]
    double T;              // duration [s]
    double vStart, vEnd;   // start and end velocity, magnitudes [m/s]
    double aStart, aEnd;   // start and end acceleration [m/s^2]
    double EndHeading;     // heading at the end point, Fr0 [rad]
    double EndCurvature;   // curvature at the end point [1/m]
    double StartHeading;   // heading at the start point, Fr0 [rad]
    double StartCurvature; // curvature at the start point [1/m]
    double StartPt[2];     // start point x, y, Fr0 [m]
    double EndPt[2];       // end point x, y, Fr0 [m]
    double StandStillHeading; // heading kept while the segment stands [rad]
    tManPol5 S;            // position along the trajectory over time since tStart [m]
    int StandStill;        // 1: end point equals start point, the vehicle stands
    int Reverse;           // 1: driven backwards
    int TblIdx;            // table row at the segment end
};

// The window of segments. Slot arithmetic is modulo Size.
struct tManFolTrjRingBuf {
    int Shift;         // segments by which the window moves
    int ActiveLongIdx; // global number of the active longitudinal segment
    int ActiveLatIdx;  // global number of the active lateral segment
    int First;         // slot of the oldest segment
    int Last;          // slot of the newest segment
    int Size;          // number of slots
    int TrajStartSlot; // slot at which the trajectory starts, -1 none
    int DirChangeSlot; // slot of the last segment before a change of direction, -1 none
    int EndInBuf;      // 1: the last segment of the table is in the window
    int GloFirst;      // table row at the start of the segment in slot First
    double tFirst;     // tStart of slot First [s]
    double sFirst;     // sStart of slot First [m]
    tManFolTrjPol *Slots;   // Size segments
    tManFolTrjPol Ahead1;   // look-ahead segments after slot Last
    tManFolTrjPol Ahead2;
};

// Boundary values of a lateral segment.
struct tManFolTrjBC {
    double x0, y0;  // start point [m]
    double x1, y1;  // end point [m]
    double h0, h1;  // start and end heading [rad]
    double k0, k1;  // start and end curvature [1/m]
};

// Settings of the adjustment of the trajectory's start to the vehicle's position.
struct tManFolTrjAdjStart {
    int Active;           // 1: the start is adjusted
    int Ran;              // 1: the adjustment ran at this start
    int TimeKnown;        // 1: the time of the adjusted start point is known
    int BinSearch;        // 1: binary search along the trajectory
    int Compat131;        // 1: the search of the older version
    int Step;             // search step
    double StepLength;    // step of the binary search [m]
    double TurningRadius; // turning radius of the vehicle [m]
    double YAccMax;       // lateral acceleration limit of the approach [m/s^2]
    double VelFactor;     // share of the velocity kept at an adjusted start, 0 .. < 1
    double PointTime;     // time at the adjusted start point [s]
    double MeanVel;       // mean velocity to the adjusted start point [m/s]
    double Radius;        // search radius around the vehicle [m]
    double Angle;         // heading window of the search [rad]
    double Factor;        // duration divisor while the adjusted start is caught up: 1 + VelFactor
                          // when late, 1 - VelFactor when early (VelFactor keeps its key value)
};

// Smooth transition of a traffic object onto the trajectory: a PT3 or PT4 filter of the target.
struct tManFolTrjSmoothTrans {
    double TimeOff;    // time after which the filter is switched off [s]
    int Order;         // 0 off, 1 PT3, 2 PT4
    double Coef[4];    // filter coefficients T1 .. T4 [s, s^2, s^3, s^4]
    double CoefCur[4]; // coefficients in use
    double State[12];  // filter state: x at 0..3, y at 4..7 (position, velocity, acceleration, jerk)
};

// What only a step of the ego vehicle with a time channel needs: its keys and the state of the
// stop planning and of the light driver's longitudinal target.
struct tManFollowTrajEgo {
    double StopAcc;            // deceleration counted as stopped [m/s^2]
    double StopVel;            // velocity counted as stopped [m/s]
    double StopDist;           // distance to the next stop, -1 while unknown [m]
    double CtrlSwitchTrgVelMin; // target velocity at the end of the stop profile [m/s]
    double VehAcc;             // vehicle acceleration of the cycle [m/s^2]
    double VehVel;             // vehicle velocity of the cycle [m/s]
    double CtrlSwitchDist;     // distance before a stop at which the stop profile starts [m]
    double CtrlSwitchTime;     // time on the trajectory's axis at which it starts [s]
    double StopTime;           // time at which the stopping segment ends [s]
    double SwitchTime;         // time of the switch to the stop profile [s]
    double SwitchDv;           // velocity step of the stop profile's blend [m/s]
    double SwitchOmega;        // rate of the blend [1/s]
    double SwitchVel, SwitchAcc; // stored target velocity and acceleration at the switch
    int CtrlSwitchPending;     // 1: the switch to the stop profile is still to come
    int CtrlSwitched;          // 1: the target follows the stop profile
    int Stopping;              // 1: the vehicle stands at the stop
    int VehStateGiven;         // 1 once the vehicle state was given this cycle
    int CtrlLongDev;           // 1: the longitudinal deviation is controlled
    double CtrlLongDevP;       // its proportional gain [1/s]
    double CtrlLongDevD;       // its derivative gain [-]
    // memory of the deviation controller
    double DevPrev;            // deviation of the previous cycle [m]
    double DevDeltaPrev;       // deviation change of the previous cycle [m]
    double DevRate;            // rate of the deviation change [m/s]
    double DevDTerm;           // derivative term [m/s]
    double CorrPrev;           // previous correction [m/s]
    double CorrRate;           // correction rate [m/s^2]
    double TrgVelCorr, TrgAccCorr; // corrected target of the last cycle (used at a switch)
    double TrajStartTime;      // step time at which the current trajectory start began [s]
    double TrajStartS;         // arc length at which it began [m]
    int LiteDriverActive;      // 1 while the light driver follows the trajectory
    int StopAtEnd;             // 1: the next stop is the trajectory's end
    int DirChangeAfterRampUp;  // 1: the driving direction changes at the end of the ramp-up
    int InReverse;             // 1 while the trajectory is driven in reverse
    int DirChangeReached;      // 1: the stop before a direction change is complete
    int AlignWheelsOn;         // 1: the wheels are aligned at standstill
    int AligningWheels;        // 1 while the wheels are being aligned
    int StopAlignment;         // 1: the alignment is to stop
    int PointTurnNote;         // 1: the note on point turns is still to be given
};

// The step record. Made by Man_FollowTraj_New, owned by the caller, freed by
// Man_FollowTraj_Delete.
struct tManFollowTraj {
    char Name[52];       // owner name of the messages
    int ManNo;           // maneuver number of the messages
    int StepNo;          // step number of the messages
    int IsLatOnly;       // 1: lateral step only, no time channel
    int TeleportMode;    // 0 "Position", 1 "Follow"
    double CtrlPos[3];   // control point, Fr1 [m]
    double RefPos[3];    // reference point, Fr1 [m]
    double RefPosOffset[3]; // CtrlPos - RefPos, Fr1 [m]
    int RefPosKind;      // 0 CtrlPos, 1 Fr1, 2 RA, 3 CoM, 5 UserPos
    int IsEgo;           // 1: ego vehicle, 0: traffic object
    int VelInKmh;        // 1: the table's velocities are in km/h
    int Shape;           // ManFolTrjShape_*
    int VelKind;         // 0 AccZero, 1 AccFitted, 2 VelConst
    int CoordKind;       // 0 Cartesian, 1 road s and t, 2 lane-relative
    int FcnsReady;       // 1: segments computed before the step start
    int PosIsAbsolute;   // 1: the position needs no reference entity
    int IsOver;          // 1: the step is over
    int OnTraj;          // 1: the vehicle is on the trajectory
    int StartAtEnd;      // 1: the trajectory starts at its end (single row)
    double sTrg;         // target arc position [m]
    double RampUpDevMin; // deviation below which no ramp-up is needed [m]
    tManFolTrjAdjStart AdjStart; // start adjustment
    int SmoothTransActive; // smooth transition of a traffic object active
    tManFolTrjSmoothTrans SmoothTrans; // its filter
    double LongDevMax;   // longitudinal deviation limit [m]
    double LongDev;      // longitudinal deviation [m]
    int LongDevWarned;   // 1: the deviation limit was reported
    tManFollowTrajEgo *Ego; // ego settings and state, NULL for traffic and lateral-only steps
    tPositionDesc Pos;   // position of the row being evaluated
    tOrientationDesc Orient; // its orientation ("Spline"): Type is the orientation type
    char RefName[64];    // reference entity of a relative position
    tRoadEval *RoadEval; // road-evaluation handle of the step
    int nSeg;            // table rows - 1
    int nCol;            // table columns
    int nRow;            // table rows (the column stride of Table)
    int CurvatureActive; // 1: the table has a curvature column ("Spline")
    int TimeStartsAtZero; // 1: the first time entry is 0
    int VelAllZero;      // 1: a polyline's velocities are all zero
    int DrivingDir;      // 1 forward, 2 reverse, 0 not set
    tManFolTrjPol RampUpPol; // ramp-up segment onto the trajectory
    tManFolTrjPol PrePol;    // straight extrapolation before the first buffered segment
    tManFolTrjPol PostPol;   // straight extrapolation after the last buffered segment
    tManFolTrjRingBuf *RingBuf; // the segment window
    double StartVel;      // start velocity [m/s]
    double StartAcc;      // start acceleration [m/s^2]
    double StartYaw;      // start heading [rad]
    double StartCurv;     // start curvature [1/m]
    double StartPoint[2]; // start point x, y [m]
    double sBufEnd;       // arc length at the end of the buffered lateral channel [m]
    double tBufEnd;       // time at the end of the buffered longitudinal channel [s]
    int NewtonMaxIter;    // Newton iteration limit
    double NewtonEpsFcn;  // residual tolerance [m]
    double NewtonEpsStep; // step tolerance [m]
    const double *NewtonCoefX; // X of the segment being inverted
    const double *NewtonCoefY; // Y of it
    double NewtonU;       // curve parameter, the Newton variable [m]
    double NewtonSPrev;   // local arc length at the last solution [m]
    double NewtonS;       // local target arc length [m]
    double NewtonRefPt[2]; // last solution point x, y [m]
    const tManFolTrjPol *NewtonPol; // segment of the last call, NULL after a step start
    double NewtonSLast;   // global arc length of the last call [m]
    int ExitedAtStart;    // 1: the vehicle left the trajectory at its start
    double VehDist;       // preview distance of the last course request [m]
    double tRampUp;       // duration of the ramp-up [s]
    int TimeRef;          // 1 StepTime, 2 Relative, 3 Global
    int ChannelInput;     // 1 Time, 2 TimeAndVel, 0 lateral-only
    double TimeScale;     // factor of the table's times
    double StepTime;      // time of the longitudinal step [s]
    double StartTime;     // simulation time at the step start [s]
    double TimeOffset;    // added to the table's times [s]
    double ForceStopTimeFactor; // factor of the time after which a stop is forced
    double VelSignChangeTol; // velocity below which a sign change counts [m/s]
    int StartRow;         // table row at which the trajectory starts
    int AllowSignChange;  // 1: a traffic object may change its driving direction
    double *Table;        // column j of row i at j * nRow + i (malloc)
};

// ---- table rows and lateral segments ----

// Row of the table => point (x, y), heading and curvature; 0 or -1 (after a message).
int polXLatChan_Get_TableValue(tManFollowTraj *ft, tPositionDesc *pos, tRoadEval *road, const double *table,
                               double pt[2], double *heading, double *curv, int shape, int row);
// Boundary values of a lateral segment from rows (or the neighbour's end and start for -1).
int polXLatChan_Get_PolBC(tManFollowTraj *ft, const tManFolTrjPol *prev, tManFolTrjBC *bc, int i0, int i1);
// Lateral segment d from rows i0, i1 (-1: the end / start of neighbour n), chained forward
// (dir 1) after n or backward (dir not 1) before n; 0 or -1 (after a message).
int polXLatChan_Calc_PolSegment(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *n, int i0, int i1,
                                int dir);
// Quintic x(u), y(u) and arc length of p from bc.
void polX_Get_Pol5XY(tManFolTrjPol *p, const tManFolTrjBC *bc);
// Quintic Hermite coefficients K0 .. K5 over 0 .. L.
void polX_Get_Coeff5ord(double p0, double d0, double a0, double L, double p1, double d1, double a1, double k[6]);
// Straight PrePol of length d ending at the start of f, cumulative start w.
void polXLat_Extrapolate_FirstPol(tManFollowTraj *ft, const tManFolTrjPol *f, double d, double w);
// Straight PostPol after p (lateral part).
void polXLat_Extrapolate_LastPol(tManFollowTraj *ft, const tManFolTrjPol *p);
// Fills the ring buffer laterally from row r after p0 (NULL: from the rows), then PostPol, then
// the time channel unless it waits for the step start (segments computed before it).
int polX_Get_Fcns(tManFollowTraj *ft, const tManFolTrjPol *p0, int r);
// Arc length s on the trajectory => curve parameter of p, or -1.0 (after a message).
double polX_Get_LineLength(tManFollowTraj *ft, const tManFolTrjPol *p, double s);
// Point, first derivative of a segment's curve at u.
void polX_Eval(const tManFolTrjPol *p, double u, double xy[2], double dxy[2]);

// ---- ring buffer ----

tManFolTrjRingBuf *p_ManFolTrj_RingBuf_New(int size);
void p_ManFolTrj_RingBuf_Delete(tManFolTrjRingBuf *rb);
int p_ManFolTrj_RingBuf_FillPositive(tManFollowTraj *ft, tManFolTrjRingBuf *rb, const tManFolTrjPol *p0, int mode,
                                     int r, double t0, double s0, double u0, int n);
int p_ManFolTrj_RingBuf_PositiveShift(tManFollowTraj *ft, tManFolTrjRingBuf *rb, int mode, int m, int n);
// Successors of slot k (NULL: none); 0 or -1.
int ringBuffer_Get_NextPols(tManFollowTraj *ft, tManFolTrjRingBuf *rb, int k, int curIsLast, int nextIsLast,
                            tManFolTrjPol **next1, tManFolTrjPol **next2);
tManFolTrjPol *p_ManFolTrj_RingBuf_Get_ActiveSegment(int isEgo, int smoothTrans, tManFolTrjRingBuf *rb, double x,
                                                     int byArc, int *number);
void p_ManFolTrj_RingBuf_Update_LatStartPos(tManFolTrjRingBuf *rb);
void p_ManFolTrj_RingBuf_Update_LongStartTime(tManFolTrjRingBuf *rb, double dt);
void p_ManFolTrj_RingBuf_Update_LongVel(tManFolTrjRingBuf *rb);
tManFolTrjPol *p_ManFolTrj_RingBuf_Update_StandStillAngle(tManFolTrjRingBuf *rb, double angle);
tManFolTrjPol *p_ManFolTrj_RingBuf_Find_DirectionChangePol(tManFolTrjRingBuf *rb, int from, int *gloIdx);
void p_ManFolTrj_RingBuf_Update_RBTrajStartIdx2GloStartIdx(tManFolTrjRingBuf *rb, int startRow);
tManFolTrjPol *p_ManFolTrj_RingBuf_Get_RBLastPol(tManFolTrjRingBuf *rb);
tManFolTrjPol *p_ManFolTrj_RingBuf_Get_RBStartPol(tManFolTrjRingBuf *rb);
tManFolTrjPol *p_ManFolTrj_RingBuf_Get_TrajStartPol(tManFolTrjRingBuf *rb);
tManFolTrjPol *p_ManFolTrj_RingBuf_Get_RBPolAfterStart(tManFolTrjRingBuf *rb);
int p_ManFolTrj_RingBuf_StopVelIsZero(const tManFolTrjRingBuf *rb);
int p_ManFolTrj_RingBuf_IsStartPol(const tManFolTrjRingBuf *rb, const tManFolTrjPol *p);
int p_ManFolTrj_RingBuf_Update_TrajStart(tManFolTrjRingBuf *rb);
int p_ManFolTrj_RingBuf_EndIsReached(const tManFolTrjRingBuf *rb, double pos, double end);
void p_ManFolTrj_RingBuf_Set_ActivePol(tManFolTrjRingBuf *rb, int mode, int number);
tManFolTrjPol *p_ManFolTrj_RingBuf_Find_FirstStandStillSegment(tManFolTrjRingBuf *rb);

// Message hooks of the position computation: log "Follow trajectory %s" routed by owner.
int followTraj_LogEgo(const char *text);
int followTraj_LogTraffic(const char *text);
// Residual and derivative of the arc-length inversion (user: the step record).
double polX_length(void *ft);
double polX_diffLength(void *ft);

// ---- step life cycle and accessors ----

// What the owner gives for the step's creation; read only during Man_FollowTraj_New.
struct tManFollowTrajCfg {
    char Name[52];        // owner name of the messages ("Ego vehicle", the object's name)
    int ManNo;            // maneuver number
    int StepNo;           // step number
    tInfo *Inf;           // test-run parameters holding the step's keys
    int IsLatOnly;        // 1: lateral step only, no time channel
    int IsEgo;            // 1: ego vehicle, 0: traffic object
    int VelInKmh;         // 1: the table's velocities are in km/h
    const char *LongPrefix; // key prefix of the longitudinal step (not read when IsLatOnly)
    const char *LatPrefix;  // key prefix of the lateral step
    const double *CtrlPos;     // control point, Fr1 [m]
    const double *RearAxlePos; // rear-axle point, Fr1 [m]; NULL when not allowed
    const double *CoMPos;      // centre of mass, Fr1 [m]
};

// Resolution of a traffic object as reference before the step starts.
struct tManFolTrjRefReq {
    int Active;           // 0: nothing to do
    int OwnIdx;           // the owner's traffic index, -1 ego vehicle
    const double *OwnPos; // the owner's three-double position data, may be NULL
};

// The step from its keys under the two prefixes: the table conditioned, the ring buffer made
// and, for a position that needs no reference, the first segments computed. NULL after one
// message (owner-routed) on failure.
tManFollowTraj *Man_FollowTraj_New(const tManFollowTrajCfg *cfg);
// Reference data of a relative position whose reference is a traffic object, and the first
// segments; 0 (also when nothing is to do) or -1.
int Man_FollowTraj_PreCalcRel(tManFollowTraj *ft, const tManFolTrjRefReq *req);
int Man_FollowTraj_SetTime(tManFollowTraj *ft, double stepTime); // 0, -1 without a record
int Man_FollowTraj_IsOver(const tManFollowTraj *ft, int *isOver);
// "Spline" or "Polyline" into buf; 0 (buf unchanged for another shape), -1 without a record.
int Man_FollowTraj_GetShape(const tManFollowTraj *ft, char *buf);
int Man_FollowTraj_GetStopDist(const tManFollowTraj *ft, double *dist); // ego steps
int Man_FollowTraj_SetVehAccAndVel(tManFollowTraj *ft, double acc, double vel); // ego steps
int Man_FollowTraj_GetLongDev(const tManFollowTraj *ft, double *dev);
// 1 when the light driver was active (and is now cleared), else 0.
int Man_FollowTraj_ResetDriverLite(tManFollowTraj *ft);
int Man_FollowTraj_IsInReverse(const tManFollowTraj *ft);
int Man_FollowTraj_AlignWheels(const tManFollowTraj *ft);
// Stops an active wheel alignment once |value| < 0.0001.
void Man_FollowTraj_StopWheelAlignment(tManFollowTraj *ft, double value);
void Man_FollowTraj_Delete(tManFollowTraj *ft); // NULL allowed

// ---- longitudinal channel: duration, velocities and position over time of a segment ----

// Parameters and position polynomial of segment d (predecessor p, successors n1, n2 or NULL;
// rows i0 to i1; d == &ft->RampUpPol for the ramp-up); 0 or -1 after a message.
int polXLongChan_Calc_PolSegment(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p,
                                 const tManFolTrjPol *n1, const tManFolTrjPol *n2, int i0, int i1);
// Duration, velocities and accelerations of d with all checks; 0 or -1.
int polXLongChan_Get_Parameters(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p,
                                const tManFolTrjPol *n1, const tManFolTrjPol *n2, int i0, int i1);
// Look-ahead over the next segment (rows a to b, arc length sn) from the current one (T, vm):
// its duration *Tn, mean velocity *vmn and the boundary velocity *vb; 0 or -1.
int polXTimeChan_Get_NextPolParam(tManFollowTraj *ft, double T, double *Tn, double vm, double *vmn,
                                  double *vb, double sn, int a, int b);
// Duration of d from its mean velocity; 0 or -1 after a message with the prefix.
int polXTimeVelChan_Calc_Time(tManFolTrjPol *d, int isEgo, const char *prefix);
// Time of row r relative to the step's time base into *tRow; *tEndOut = tEnd.
void polXSegment_Get_T2(const tManFollowTraj *ft, double tEnd, int r, double *tEndOut, double *tRow);
// Position polynomial of a segment whose parameters are set.
void polXLongChan_Calc_VelPol(int velKind, tManFolTrjPol *d);
// Longitudinal fill of the ring buffer from row r behind start segment p0 (or none) and the
// longitudinal part of PostPol; 0 or -1.
int polXLongChan_Get_T2SPols(tManFollowTraj *ft, const tManFolTrjPol *p0, int r);

// ---- stop and direction-change planning (ego vehicle) ----

// Next stop, direction change and the continuation behind the buffered segments; t the step
// time, atStart 1 at the step start, fromTrajStart 1 to search from the trajectory start.
void polXCalc_Find_DirectionChange(tManFollowTraj *ft, double t, int atStart, int fromTrajStart);
// Control switch and stop time for segment s at whose end the vehicle stops.
void polXCalc_Find_CtrSwitchTime(tManFollowTraj *ft, const tManFolTrjPol *s);
// Rebuilds PostPol from segment l: straight on at l's end velocity behind l.
void polXStart_PostPolFrom(tManFollowTraj *ft, const tManFolTrjPol *l);

// ---- start of a step ----

// The vehicle's state at the start, filled by the owner; the start moves the position to the
// reference point and may zero the acceleration.
struct tManFolTrjStartState {
    char Name[52];  // owner name of the messages
    int ManNo;      // maneuver number
    int StepNo;     // step number
    int OwnId;      // the owner's object id, -1 ego vehicle
    void *OwnRec;   // the owner's record for the reference look-up, NULL ego vehicle
    double x, y;    // control point, Fr0 [m]
    double v;       // signed velocity along the heading [m/s]
    double a;       // acceleration [m/s^2]
    double yaw;     // heading [rad]
};

// What the start asks of the owner; zeroed by the owner before the start.
struct tManFolTrjStartRes {
    int Terminated;             // 1: the step ended at once
    int Teleport;               // 1: place the vehicle at TeleportPos
    double TeleportVel;         // velocity there, negative in reverse [m/s]
    tPositionDesc TeleportPos;  // teleport position; its Orient points at TeleportOrient
    tOrientationDesc TeleportOrient; // absolute, heading in Yaw
    const char *RefName;        // reference entity of the position
};

// Joins the trajectory from the vehicle's state at the step's start (ramp-up, re-shaped first
// segment or teleport request); 0 success (also when the step ended at once), -1 failure after
// a message.
int Man_FollowTraj_Start(tManFollowTraj *ft, tManFolTrjStartState *state, tManFolTrjStartRes *res);

// Adjusted start: the first row ahead of the vehicle (position v, heading yaw, velocity vel) in
// the search space becomes StartRow; 0 (also when nothing was adjusted) or -1.
int polXStart_Adjust_TrajStart(tManFollowTraj *ft, const double v[2], double yaw, double vel);

// ---- targets per cycle ----

// Course record of a target request; its fields mean different things per owner.
struct tManFolTrjCourse {
    double f[9];
};
// Ego vehicle's longitudinal request: preview time in, target velocity and acceleration out.
struct tManFolTrjLong {
    double Preview;  // added to the step time [s]
    double TrgVel;   // [m/s]
    double TrgAcc;   // [m/s^2]
};

// Lateral target (and for traffic objects the motion along the trajectory); 0 or -1.
int Man_FollowTraj_CalcTrgCoursePos(tManFollowTraj *ft, tManFolTrjCourse *course);
// Ego vehicle's target velocity and acceleration; 0 or -1.
int Man_FollowTraj_CalcLongDyn(tManFollowTraj *ft, tManFolTrjLong *lng);
// Segment active at x (mode 0 time, 1 arc length); x made relative to the trajectory start,
// *index its number.
tManFolTrjPol *polXCalc_Get_ActivePolX(tManFollowTraj *ft, double *x, int mode, int *index);
