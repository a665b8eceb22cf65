// Follow-trajectory step: a vehicle follows a trajectory given as a table of points. This header
// holds the segments (one plane curve per pair of table rows), their ring buffer (a fixed window
// of the chain, allocated once at creation) and the step record. Runs in the simulation cycle
// and at test-run start; nothing that runs per cycle allocates.
#pragma once

#include "driver/maneuver/ManUtils.h"
#include "driver/startpos/PositionUtils.h"

struct tRoadEval;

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

// The step record: only the fields its segments and ring buffer use. The step's parameters come
// with the step's reading (Man_FollowTraj_New), which fills them from the test run.
struct tManFollowTraj {
    char Name[52];       // owner name of the messages
    int ManNo;           // maneuver number of the messages
    int StepNo;          // step number of the messages
    int IsLatOnly;       // 1: lateral step only, no time channel
    int IsEgo;           // 1: ego vehicle, 0: traffic object
    int Shape;           // ManFolTrjShape_*
    int CoordKind;       // 0 Cartesian, 1 road s and t, 2 lane-relative
    int FcnsReady;       // 1: segments computed before the step start
    int StartAtEnd;      // 1: the trajectory starts at its end (single row)
    int SmoothTransActive; // smooth transition of a traffic object active
    tPositionDesc Pos;   // position of the row being evaluated
    tOrientationDesc Orient; // its orientation ("Spline"): Type is the orientation type
    tRoadEval *RoadEval; // road-evaluation handle of the step
    int nSeg;            // table rows - 1
    int nCol;            // table columns
    int nRow;            // table rows (the column stride of Table)
    int CurvatureActive; // 1: the table has a curvature column ("Spline")
    int TimeStartsAtZero; // 1: the first time entry is 0
    tManFolTrjPol RampUpPol; // ramp-up segment onto the trajectory
    tManFolTrjPol PrePol;    // straight extrapolation before the first buffered segment
    tManFolTrjPol PostPol;   // straight extrapolation after the last buffered segment
    tManFolTrjRingBuf *RingBuf; // the segment window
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
    int StartRow;         // table row at which the trajectory starts
    double *Table;        // column j of row i at j * nRow + i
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
// Fills the ring buffer laterally from row r after p0 (NULL: from the rows), then PostPol.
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
