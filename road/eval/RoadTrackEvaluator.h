// The track evaluator: the road side of the line sensor. For one moving sensor position it
// keeps the road markings and traffic barriers within the sensor range, found through a grid
// of 400 m tiles over the road. Made once per test run after the road is built, asked every
// sensor cycle, deleted at the end; it takes no locks and serves one caller at a time.
#pragma once

#include "road/eval/RoadEval.h"

struct tRoadInst;
struct tRoadTrjList;
struct tRoadObjList;

// One point of a slot's ring.
struct tRoadTrackPoint {
    double x, y, z;      // [m]
    double u;            // arc length within its track list [m]
    double uChain;       // arc length along its chain [m]
    int trackIdx;        // track within its list
    tRoadTrjList *list;
};

enum { ROAD_TRACK_RING = 404 }; // points of a slot's ring

// One followed line (a marking or barrier, or a chain of them).
struct tRoadTrackSlot {
    tRoadTrackPoint points[ROAD_TRACK_RING];
    tRoadTrackPoint entry, exit; // where the line enters and leaves the sensor's shape
    tRoadTrjList *headList, *tailList;
    tRoadEvalHdl headEval, tailEval; // heights of points added at either end
    int entryValid, exitValid;
    int head, tail;   // ring indices of the first and last point
    int wrapped;      // 1: the used part runs past the ring's end to 0
    int objId;        // chain id of its list, else the object's own id; -1 free
    int firstIdx, lastIdx; // output range of the last query, -1 none
    int colour;
    int type;         // a marking's line type 1 .. 12, 12 for a barrier
    float width, height; // [m]
};

// The tile grid: nx columns of ny cells of tileSize, each cell the markings and barriers whose
// boxes touch it.
struct tRoadTrackTiles {
    int nx, ny;
    double x0, y0;         // origin [m]
    double size, invSize;  // 400 m and its inverse
    tRoadObjList **cols;   // nx columns of ny cells
};

struct tRoadTrackEval {
    double pos[3];        // sensor position at the last update [m]
    double linkS;         // its s on the cached link's line [m]
    double box[4];        // x - range, y - range, x + range, y + range [m]
    const void *link;     // cached link, NULL none
    const void *junc;     // cached junction, NULL none
    const void *patch;    // node of the junction's patch ring that held the position
    const void *seg;      // segment of the cached curve piece
    int piece;            // its index within the segment, -1 none
    double step;          // distance between the points of a line [m]
    double range;         // sensor range, at most 100 steps [m]
    double rangeCircle;   // (range + 1)², the squared radius within which points are kept
    tRoadTrackSlot *slots;
    double *shape;        // room for maxCorners x/y pairs
    int nSlots;
    int maxCorners;
    tRoadInst *road;
    int kinds;            // 1 road markings, 2 traffic barriers (0 at creation: both)
    int posValid;         // 1: the last update found the sensor on a link or junction
    tRoadTrackTiles *tiles;
};

// A new evaluator for road with the step between line points, the range (limited to 100
// steps, with a warning), the kinds of lines (0: both), the slot count (> 0) and the corners of
// the sensor's shape; NULL without road or slots, or when memory runs out (warned).
tRoadTrackEval *RoadNewTrackEvalExt(tRoadInst *road, int unused, double step, double range, int kinds, int nSlots,
                                    int maxCorners);
// The same with 25 slots and 10 corners.
tRoadTrackEval *RoadNewTrackEval(tRoadInst *road, int unused, double step, double range, int kinds);
// Frees the evaluator (NULL allowed); the road's track lists stay.
void RoadDeleteTrackEval(tRoadTrackEval *te);
// Tile indices of the cells that the box (x0, y0, x1, y1) touches: 0, or -1 outside the grid.
int roadTrackTilesRange(const tRoadTrackTiles *t, const double box[4], int range[4]);

// ---- line queries (per cycle; nothing allocated, nothing logged) ----

enum { ROAD_TRACK_OUT_POINTS = 200, ROAD_TRACKS_FIX = 25, ROAD_TRACK_CORNERS_FIX = 10 };

// Input of RoadGetTracksExt: the sensor's field of view as a polygon of n corners (clockwise;
// n = 1: the range circle alone) and the sensor position.
struct tRoadTrackIn {
    const double *corners; // n x/y pairs [m]
    int n;
    double x, y, z;        // [m]
};

// One line inside the field of view.
struct tRoadTrack {
    double points[ROAD_TRACK_OUT_POINTS][3]; // x, y, z in order along the line [m]
    int nPoints;
    int id;          // chain id, or the marking's or barrier's id
    float width, height; // [m]
    int type;        // a marking's line type, 12 for a barrier
    int colour;      // colour code
    int reserved;    // 0
};

// Output of RoadGetTracksExt: the caller's room for one line per slot, and the lines written.
struct tRoadTrackOut {
    tRoadTrack *tracks;
    int n;
};

// The fixed-size forms of RoadGetTracks.
struct tRoadTrackInFix {
    double corners[ROAD_TRACK_CORNERS_FIX][2];
    int n;
    double x, y, z;
};
struct tRoadTrackOutFix {
    tRoadTrack tracks[ROAD_TRACKS_FIX];
    int n;
};

// The lines of the evaluator inside the sensor's shape at in's position, brought up to date
// when the sensor has moved more than 1 m: 0, or -1 for no output or a corner count other than
// 1 or 3 .. the evaluator's corners (the evaluator then unchanged).
int RoadGetTracksExt(tRoadTrackEval *te, const tRoadTrackIn *in, tRoadTrackOut *out);
// The same with the fixed-size records: at most 10 corners, at most 25 lines written.
int RoadGetTracks(tRoadTrackEval *te, const tRoadTrackInFix *in, tRoadTrackOutFix *out);

// ---- the steps of a query, for the queries and their tests ----

// Looks for the road under the evaluator's position (cached link piece and its neighbours, then
// the cached junction, then the road's boxes): sets the search box, the caches and posValid.
void roadTrackEvalUpdatePos(tRoadTrackEval *te);
// Trims every followed line to one point beyond the range circle at either end and extends it.
void roadTrackEvalUpdateSlots(tRoadTrackEval *te);
// Gives the new lines of the tiles around the position the free slots.
void roadTrackEvalAddLines(tRoadTrackEval *te);
// Extends slot i at its tail (end 1) or head (end 0) up to one point beyond the range circle:
// 0 nothing to do or ring full, 1 stopped beyond the circle or at the chain end, 2 at the chain
// end already, -1 a point could not be computed.
int roadTrackEvalExtend(tRoadTrackEval *te, int i, int end);
// Empties slot i (its handles kept and rebound to the road).
void roadTrackEvalEmptySlot(tRoadTrackEval *te, int i);
