// Road tracks: the explicit geometry of a line that follows the road (a lane or connector path,
// the outer border of a lane, the lateral reference of a lane section, a whole reference line,
// a plain x/y/z point list), as a chain of tracks of cubic x/y/z pieces over the horizontal arc
// length, a new track wherever the carrying road's geometry changes. Built when the road is
// built or changed, never per cycle; a list belongs to whoever asked for it. One thread per road.
#pragma once

#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadRefLinePriv;
struct tRoadBBElem;
struct tRoadSpline;
struct tRoadSpline2D;

// One piece of a track: x(u), y(u), z(u) with u = arc length - start. The last piece of every
// track is its end piece: length 0, start the track length, a the end point, b the end slope
// (d/ds; 0 where none is known), c and d 0.
struct tRoadTrjPiece {
    double start;      // arc length of the piece's start within its track [m]
    double length;     // [m]
    tRoadCubicPoly x;  // [m]
    tRoadCubicPoly y;  // [m]
    tRoadCubicPoly z;  // [m]; all 0 for a list without height
};

// One smooth stretch of a list.
struct tRoadTrj {
    double sStart, sEnd;   // range on the owner's reference line [m]
    double offset;         // arc length of the track's start within the list [m]
    double length;         // arc length of the track [m]
    double zStart;         // z at the track's first sample [m]
    int dir;               // +1, -1 for a reversed track
    int nPieces;           // pieces, end piece included
    tRoadTrjPiece *pieces; // owned
};

// Owner kinds of a list (the item-list categories of barriers and markings).
enum { ROAD_TRJ_BARRIER = 5, ROAD_TRJ_MARKING = 6, ROAD_TRJ_OTHER = 15 };
// Track kinds of road markings and traffic barriers: a lateral offset from the reference line
// or a lane, a polyline through the object's s/t points, a spline through its points.
enum { LK_Offset = 0, LK_PointList = 1, LK_Spline = 2 };
// Flag bit of a list: visited during one search of the line sensors' evaluator.
enum { ROAD_TRJ_VISITED = 4 };

struct tRoadTrjList {
    double *startPoint;   // x, y, z of the owner's start (markings and barriers: into their
                          // record), else NULL
    double *endPoint;     // the same for the owner's end
    double length;        // sum of the track lengths [m]
    double chainOffset;   // arc length where the list starts within its chain, 0 alone [m]
    int chainId;          // connected trajectory list that holds it, -1 none
    int ownerId;          // owner object, 0 for a plain point list
    tRoadTrjList *prev;   // neighbours in the chain
    tRoadTrjList *next;
    int nTrj;             // tracks in use
    int kind;             // ROAD_TRJ_*
    int orientation;      // +1 / -1 within its chain, 0 in none
    int flags;            // ROAD_TRJ_VISITED; other bits the chain's
    tRoadTrj *trj;        // owned; room for nTrj tracks at least
    double bbox[6];       // min x, y, z, max x, y, z of the samples and points [m]
    int withZ;            // 1: the samples' heights are kept, 0: every z coefficient is 0
    int nBoxes;           // box elements of about 100 m each (the road's box builder)
    int boxCap;
    tRoadBBElem *boxes;   // owned
    int trjCap;           // slots of trj; those beyond nTrj hold no pieces or pieces of an
                          // earlier build that the next build reuses or frees
};

// The line of a road marking or traffic barrier as the lateral position of its tracks reads
// it (filled by those kinds from their records).
struct tRoadTrackLine {
    double tOffset; // lateral offset from the lateral reference [m]
    int latRef;     // lateral reference code: 0, +1, -1 after the owner's definition when
                    // attached to a lane; else a lane code or a border (ROAD_LATREF_*)
    int attachId;   // lane, lane section or path the line is attached to, -1 none
};

// What the tracks ask of the road's evaluation, which lies above them; road/ fills it.
struct tRoadTrackServices {
    // A road-evaluation handle for the height of samples that the reference line cannot
    // give; NULL when none can be made. Missing: no such fallback (the sample is skipped).
    void *(*NewEval)(tRoadInst *road);
    void (*DeleteEval)(void *h);
    // The road height under xy, searched from zGuess, with the surface normal; 0 or negative.
    int (*EvalZ)(void *h, const double xy[2], double zGuess, double *z, double normal[3]);
    // Takes a list out of its connected trajectory list (chain id set). Missing: nothing.
    void (*RemoveFromChain)(tRoadInst *road, tRoadTrjList *list);
    // The tracks of a road marking or traffic barrier (types 604, 603): its list (built first,
    // step 0.5 and without height, when build is set and it has none; NULL when it has none),
    // its track kind (LK_*), its line and its reference line. 0, or -1 when the list could not
    // be built. Filled by those kinds; missing: they have no tracks to offer.
    int (*LineTracks)(tRoadInst *road, int objId, int build, tRoadTrjList **list, int *trackKind,
                      tRoadTrackLine *line, const tRoadRefLinePriv **refLine);
    // Builds the track lists of the road markings (kinds bit 1) and barriers (bit 2) without
    // height, chains them and keeps them up to date on later updates, for the line sensors.
    // Filled by those kinds; missing: nothing.
    void (*PrepareLines)(tRoadInst *road, int kinds);
};
extern tRoadTrackServices RoadTrack_Services;

// ---- lists of the owners (0, -1 nothing built and *out NULL, -4 out of memory) ----
// s values are reference-line s, step the sampling step along it (callers pass 0.5), withZ 0
// or 1. The new list is the caller's: roadDeleteTrajectoryList frees it.

// A lane path (type 1003) or connector path (1005); a user path (1004) gets a list without
// tracks. A lane path's list runs over [s0, s1] and is reversed when the path runs against its
// line; a connector path's runs over its own range.
int roadCreatePathTrajectory(tRoadInst *road, int pathId, double s0, double s1, double step,
                             int withZ, tRoadTrjList **out);
// The outer border of a lane within its lane section (the range limited to it); reversed when
// reverseAllowed is set and the lane's path runs against the line.
int roadCreateLaneBorderTrajectory(tRoadInst *road, int laneId, double s0, double s1,
                                   double step, int withZ, int reverseAllowed,
                                   tRoadTrjList **out);
// The lateral reference (the centre line) of a lane section; reversed unless keepDir is set.
int roadCreateLSTrajectory(tRoadInst *road, int lsId, double s0, double s1, double step,
                           int withZ, int keepDir, tRoadTrjList **out);
// A whole reference line at t = 0.
int roadCreateRefLineTrajectory(tRoadInst *road, int lineId, double step, int withZ,
                                tRoadTrjList **out);
// Straight tracks through n x/y/z points, each track storing [s0, s1] and zStart.
int roadCreateXYZPointListTrajectory(tRoadInst *road, int n, const double *points, double s0,
                                     double s1, double zStart, tRoadTrjList **out);

// ---- steps the owners' builders share ----
// The road markings and traffic barriers build their own lists from these steps by their
// track kind, handing in their line as a tRoadTrackLine.

// One track over [s0, s1] of line, its samples' t by the owner's type (line: for a marking or
// barrier its line, else NULL); *height in: the guess for the first height, out: the track's
// start height. 0 also for a range below 5 mm (nothing added), -1, -4. The caller has made
// room for one more track.
int addTrajectory(tRoadInst *road, const tRoadRefLinePriv *refLine, int ownerId,
                  const tRoadTrackLine *line, double s0, double s1, double step, int withZ,
                  double *height, tRoadTrjList *list);
// One track per segment of refLine between s0 and s1; the tracks of an earlier build are
// replaced. 0 or the last track's result; -1 when no track was made.
int createTrjRefLine(tRoadInst *road, const tRoadRefLinePriv *refLine, int ownerId,
                     const tRoadTrackLine *line, double s0, double s1, double zStart,
                     double step, int withZ, tRoadTrjList *list);
// One track per smooth stretch of the line's lane topology (lane pieces and segments), each
// sampled 1e-7 inside a lane-piece border; the list's contents are freed on failure (-1).
int createTrjLaneTopology(tRoadInst *road, const tRoadRefLinePriv *refLine, int ownerId,
                          const tRoadTrackLine *line, double s0, double s1, double zStart,
                          double step, int withZ, tRoadTrjList *list);
// n - 1 straight tracks through the points. Fewer than two points free the whole list,
// clear *list and give -1.
int createTrjXYZPolyline(int n, const double *points, double s0, double s1, double zStart,
                         tRoadTrjList **list);
// The pieces of a track from a 2D spline over the arc length and a z spline over the same
// parameters (NULL: z 0); widens list's box when given. 0, or -1 with the pieces freed.
int cpSpline2Trj(const tRoadSpline2D *xy, const tRoadSpline *z, tRoadTrj *trj,
                 tRoadTrjList *list);

// Lateral position t at s of a marking's or barrier's line on refLine, with the lane code it
// resolves to and dt/ds (both may be NULL).
double roadGetTrackT(tRoadInst *road, const tRoadRefLinePriv *refLine, double s,
                     const tRoadTrackLine *line, int *laneCode, double *slope);

// ---- copies, crossings, release ----

// dst (a zeroed record) becomes the reversed copy of src: tracks and pieces in reverse order,
// start and end point exchanged, orientation negated, no boxes. 0, -1, -4.
int roadReverseTrjList(const tRoadTrjList *src, tRoadTrjList *dst);
// The first crossing of two lists in x/y from the arc length *uA on a: 0 with the point and
// the arc lengths on both lists in *uA and *uB, -1 when they do not cross (nothing written).
// On a path's list the arc length is the path s (the list begins 1e-7 inside a lane piece).
int roadIntersectionOfTrajectoryLists(const tRoadTrjList *a, const tRoadTrjList *b,
                                      double point[2], double *uA, double *uB);
// Frees the tracks, their pieces and the boxes; the record stays (counts 0).
void roadFreeTrajectoryList(tRoadTrjList *list);
// Takes the list out of its chain, frees it with its record and clears *list.
void roadDeleteTrajectoryList(tRoadInst *road, tRoadTrjList **list);

// ---- queries ----

// Point x/y of track at arc length u within it, with the unit horizontal direction and the
// curvature (both may be NULL; the curvature only with the direction). road is unused. 0, or -1
// for no track, no pieces or u outside [-1e-9, length + 1e-9]. Allocates nothing.
int roadEvalTrajectory(tRoadInst *road, const tRoadTrj *track, double u, double xy[2], double dir[2],
                       double *curvature);
// bsearch comparison of an arc length (key) with a piece whose successor follows it in memory:
// -1 before the piece, +1 at or beyond the next piece's start, 0 within (2.01e-7 early).
int trjCompare(const void *u, const void *piece);
// Sum of the lengths of the list's tracks, *n the track count and *lengths a new array (the
// caller frees it) of one length per track: sEnd - sStart when mode is 1, else the track's arc
// length. A NULL list gives 0 with nothing written, an allocation failure 0.
double roadTrajectoryListLen(const tRoadTrjList *list, int mode, int *n, double **lengths);
