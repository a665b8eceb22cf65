// Parametric cubic curves: the lines of the road (centre lines, lane boundaries, paths; road
// markings and barriers through their kinds) as runs of cubic x/y/z pieces over one arc length,
// built on request for the sensor side and read each cycle through the point queries, which
// search the piece by bisection and allocate nothing. Every piece and curve carries a bounding
// sphere so that a sensor can discard what lies outside its range. One thread per road.
#pragma once

#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadTrjList;

// Kind bits of a curve; a selection is their sum (ROAD_PCC_ALL every kind).
enum {
    ROAD_PCC_CENTERLINE = 2, ROAD_PCC_LANEBOUNDARY = 4, ROAD_PCC_ROADBOUNDARY = 8, ROAD_PCC_PATH = 16,
    ROAD_PCC_MARKING = 32, ROAD_PCC_BARRIER = 64, ROAD_PCC_ALL = 126
};

struct tRoadPCC;

// One cubic piece: x(u) = x0 + x1·u + x2·u² + x3·u³ with u = s - start.
struct tRoadPCP {
    int sourceId;          // object the piece was built from (lane, lane section, path ...)
    tRoadPCP *prev, *next; // neighbours; a closed curve links its last piece to its first
    const int *curve;      // the id field of its curve
    double x[4], y[4], z[4];
    double length;         // [m]
    double start;          // s of the piece within its curve [m]
    double ext[6];         // min x, y, z, max x, y, z on [0, length] [m]
    double sphere[4];      // centre of ext and half its diagonal [m]
    double sourceValue;    // line-sensor value of a marking or barrier, a path's traffic
                           // weight, else 0
};

// The public record of a curve.
struct tRoadPCC {
    int id;                    // object id (type 14)
    tRoadPCP *first, *last;
    int nPre;
    tRoadPCC **pre;            // predecessors
    int nSuc;
    tRoadPCC **suc;            // successors
    int kind;                  // one ROAD_PCC_* bit
    int withZ;                 // 0: every z is 0 and the gradient query refuses
    double length;             // sum of the piece lengths [m]
    double startPoint[3];
    double endPoint[3];
    double bbox[6];            // min x, y, z, max x, y, z over the pieces [m]
    double sphereCentre[3];    // centre of bbox
    double sphereRadius;       // half its diagonal [m]
    int colour;                // markings and barriers, else 0
    double width, height;      // markings and barriers, else 0 [m]
};

// ---- building (not per cycle) ----

// Builds every curve of the kinds selected (a sum of kind bits), the curves of those kinds
// built earlier deleted first; withZ non-zero keeps the heights. 0, or -1 when the road is
// being deleted or the table cannot be made.
int RoadPCCCreate(tRoadInst *road, int kinds, int withZ);
// A new curve (object type 14) from list and the lists chained behind it, of one kind bit:
// its id, or -1 (no tracks, out of memory). A ring of lists makes a closed curve that is its
// own predecessor and successor. The curve is indexed (boxes, spheres, look-up).
int roadPCCAddFromTrackList(tRoadInst *road, const tRoadTrjList *list, int withZ, int kind);
// Deletes the curves of the kinds selected / every curve with the table.
void roadDeletePCCsByType(tRoadInst *road, int kinds);
void roadDeletePCCsAll(tRoadInst *road);
// Registers the kind of type 14 (its objects deleted with the road).
void roadPCCRegisterKind(void);

// ---- queries (per cycle; allocate nothing) ----

// The public record of a curve, NULL for another id.
const tRoadPCC *RoadPCCGet(tRoadInst *road, int id);
// A new array (the caller frees it, never the records) of the curves whose kind is in kinds,
// *n their number; NULL when there is none (n written only when the road holds curves).
const tRoadPCC **RoadPCCGetAll(tRoadInst *road, int *n);
const tRoadPCC **RoadPCCGetAllByType(tRoadInst *road, int kinds, int *n);
// At s of the curve: the point, the unit tangent (x′, y′, z′), the curvature in x/y, dz/ds.
// 0, or -1 for an id that names no curve (logged), s outside [-1e-9, length + 1e-9], no piece
// there; the gradient also for a curve without z (the gradient 0).
int RoadPCCGetXYZ(tRoadInst *road, int id, double s, double xyz[3]);
int RoadPCCGetSUV(tRoadInst *road, int id, double s, double suv[3]);
int RoadPCCGetXYCurvature(tRoadInst *road, int id, double s, double *curvature);
int RoadPCCGetGradient(tRoadInst *road, int id, double s, double *gradient);
