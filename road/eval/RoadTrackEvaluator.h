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
