// Road library: piecewise-linear geometry: polylines and outlines (junction borders), the
// polygonal reference line (arc length and corner bisectors, s/t to x/y and back) and small
// planar operations. Any thread on caller-owned records; adding, deleting and thinning
// re-allocate node arrays (not for the cycle), the mappings allocate nothing.
#pragma once

#include "road/geometry/RoadPolynom.h"

#include <cstdint>

// Node flag bits of a polyline node (the other bits belong to the owner and are kept).
enum {
    ROAD_PLNODE_KEEP = 1,   // kept by thinning; no flagged successor is merged into it
    ROAD_PLNODE_MERGE = 4   // may replace a kept predecessor closer than 0.5 in x/y
};

struct tRoadPolylineNode {
    double x, y, z; // position [m]
    double u;       // the owner's parameter of the node (junctions: position on a border)
    uint32_t flags; // ROAD_PLNODE_* and the owner's bits
};

// A polyline; used as a polygon it is closed implicitly (the last node connects to the first).
struct tRoadPolyline {
    tRoadPolylineNode *nodes; // exactly count nodes (owned); null when empty
    int count;
};

enum { ROAD_OUTLINE_CROSSES = 1 }; // bit of tRoadOutline.flags: parts cross each other

// A ring made of several polylines taken in order: the last node of the last part connects to
// the first node of the first part.
struct tRoadOutline {
    void *aux;            // the junction code's auxiliary array (owned, freed on clearing)
    tRoadPolyline *parts; // owned
    int nParts;
    int counter;          // the owner's counter (reset by clearing)
    int flags;            // ROAD_OUTLINE_CROSSES
};

struct tRoadRoadPolylineNode {
    double x, y, z; // position [m]
    int64_t ref;    // the owner's reference; −1 for a node added by position
};

struct tRoadRoadPolyline {
    int count;
    tRoadRoadPolylineNode *nodes; // exactly count nodes (owned)
    int ref[2];                   // the owner's two references of the part (junction outlines)
};

struct tRoadRoadOutline {
    int nParts;
    tRoadRoadPolyline *parts;
};

struct tRoadPolygonalRefLineNode {
    double x, y, z;   // position [m]
    double bx, by;    // unit lateral direction: the corner bisector, to the left of the line
    double k;         // lateral scale: lateral distance t lies at node + k·t·(bx, by)
    double s;         // arc length at the node [m]
    double sNext;     // arc length at the next node (s at the last node) [m]
    double segLength; // length of the segment to the next node (0 at the last node) [m]
};

// A polyline with arc length and bisectors; a node just added has bx = by = 0 and k, s, sNext,
// segLength −1 until the next update.
struct tRoadPolygonalRefLine {
    int count;
    int capacity;                     // allocated nodes: 2, then doubling (new slots zeroed)
    tRoadPolygonalRefLineNode *nodes; // owned; the caller frees it with free()
    int closed;                       // 1 when the first and the last node coincide (update)
    double length;                    // s of the last node − s of the first (update) [m]
};

// ---- polylines and outlines ----

// Appends a copy of the node; the new count (the old one when memory runs out).
int roadPolylineAddNode(tRoadPolyline *polyline, const tRoadPolylineNode *node);
// Removes the node at index (at or past the last: the last); the new count.
int roadPolylineDeleteNode(tRoadPolyline *polyline, int index);
// Thins the polyline in place: nodes closer than tolerance to the line between the kept ones
// go, the first two, the last two and the flagged ROAD_PLNODE_KEEP ones stay. The new count.
int roadPolylineReduce(tRoadPolyline *polyline, double tolerance);
// Frees the auxiliary array and the parts, resets the counter and the part count (the flags
// stay); nothing for null.
void roadClearOutline(tRoadOutline *outline);
// Whether the point (x, y) lies in the closed polyline: mode 0 by the crossing count, 1 also on
// an edge, 2 only strictly inside.
int roadXYWithinPolyline(const double point[2], int mode, const tRoadPolyline *polyline);
// Whether the point lies in or on the ring of the outline's parts; 0 for null or no parts.
int roadXYWithinOutline(const tRoadOutline *outline, const double point[2]);
int roadXYWithinRoadOutline(const tRoadRoadOutline *outline, const double point[2]);
// s/t of the point against segment index of the polyline (s from node index), within
// halfWidth of it: st, the segment's length, its unit direction and the interpolated lateral
// direction (the last two optional). 0 or −1.
int roadPolylineXYAtNodeId(const tRoadPolyline *polyline, int index, const double point[2],
                           double halfWidth, double st[2], double *segLength, double dir[2],
                           double lateral[2]);
// Foot point on the first segment that maps the point on the given side (0 left or on the
// line, 1 right or on it, 2 or −1 either). 0 or −1.
int roadPolylineGetXYOnPolyline(const tRoadPolyline *polyline, const double point[2], int side,
                                double halfWidth, double xy[2]);
// Append to a road polyline; each returns the new count (the old one when memory runs out).
int roadRoadPolylineAddNode(tRoadRoadPolyline *polyline, const tRoadRoadPolylineNode *node);
int roadRoadPolylineAddNodeByXYZ(tRoadRoadPolyline *polyline, const double xyz[3]);
int roadRoadPolylineAppendPolyline(tRoadRoadPolyline *dst, const tRoadRoadPolyline *src);

// ---- polygonal reference lines ----

// Appends a node at xyz (derived values unset): the new count, or −4 when memory runs out.
int roadPolygonalRefLineAddNode(tRoadPolygonalRefLine *line, const double xyz[3]);
// Arc lengths from s0, bisectors and scales; startDir and endDir (optional) set the lateral
// direction at the ends of an open line. 0, or −1 for fewer than 2 nodes, a closed line of 2,
// coincident consecutive nodes, a reversal, or an end direction along the line.
int roadPolygonalRefLineUpdate(tRoadPolygonalRefLine *line, double s0, const double startDir[2],
                               const double endDir[2]);
// x/y at s/t; hint (optional, in and out) is a segment index; direction outputs optional.
int roadPolygonalRefLineST2XY(const tRoadPolygonalRefLine *line, const double st[2], int *hint,
                              double xy[2], double dir[2], double lateral[2]);
// s/t of the point against segment index, within halfWidth of it. 0 or −1.
int roadPolygonalRefLineXYAtNodeId(const tRoadPolygonalRefLine *line, int index,
                                   const double point[2], double halfWidth, double st[2],
                                   double dir[2], double lateral[2]);
// s/t of the point: the hint segment and its neighbours first, then all. 0 or −1.
int roadPolygonalRefLineXYZ2ST(const tRoadPolygonalRefLine *line, int *hint,
                               const double point[2], double halfWidth, double st[2],
                               double dir[2], double lateral[2]);

// ---- planar operations ----

// Lateral direction at the corner p1 between p0 and p2 (x/y), and the scale 1/cos of half the
// turn. With cornerFlag: a turn of 90° or more gives the bisector itself and cornerFlag −1.
// 1 straight on, 0 a corner, −1 a reversal or a vanishing leg.
int roadCalcBisetrix(const double p0[2], const double p1[2], const double p2[2], double dir[2],
                     double *scale, int *cornerFlag);
// Signed curvature of the piece (x(s), y(s)) at s, positive turning left; 0 where a derivative
// vanishes.
double roadGet2DCurvature(const tRoadCubicPoly *xPoly, const tRoadCubicPoly *yPoly, double s);
// Least-squares line y = intercept + slope·x through n points (x, y pairs): 0, or −1 for no
// points, a missing argument or points that all share one x.
int roadEstimateStraight(int n, const double *points, double *intercept, double *slope);
// Box of two points: min = (smaller x, smaller y), max = (larger x, larger y).
void roadBBoxFromPoints2D(double xa, double xb, double ya, double yb, double min[2],
                          double max[2]);
