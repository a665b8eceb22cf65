// Road library: 2D support-point curves, the geometry of every reference-line segment: an
// ordered list of 2D support points with one arc-length cubic piece from each point to the
// next, its update from the points, the evaluations s → x/y, s/t → x/y, x/y → s/t, direction,
// curvature and heights, reversing, copying and its road-file table. One thread per instance;
// the evaluations take a piece hint, allocate nothing and log nothing.
#pragma once

#include "road/core/RoadList.h"
#include "road/geometry/RoadSupportPoint2D.h"

struct tRoadInst;
struct tRoadSegmentPriv;
struct tInfo;

// Curve flag bits.
enum {
    ROAD_SP2D_PRESCRIBED = 0x1, // the points carry prescribed arc-length positions (sCurve)
    ROAD_SP2D_EXACT = 0x2,      // those positions are exact, computed by the segment kind
    ROAD_SP2D_PATH = 0x4        // the curve belongs to a path reference line
};

// The public record of a curve.
struct tRoadSupportPoint2DCurve {
    double smooth; // smoothing weight: 0 interpolating splines, non-zero approximating ones
    int paramMode; // parametrisation mode of the 2D splines (2, 3 or 5)
};

// The internal record of a curve. Zeroed at creation.
struct tRoadSupportPoint2DCurvePriv {
    int id;                              // object id
    int flags;                           // ROAD_SP2D_*
    double smooth;                       // as in the public record
    int paramMode;                       // as in the public record
    tRoadNodeList points;                // tRoadSupportPoint2DPriv, sorted by s0 (element kind 4)
    tRoadSupportPoint2DCurvePriv *prev;  // curve of the previous segment of the line, NULL first
    tRoadSupportPoint2DCurvePriv *next;  // curve of the next segment, NULL last
    tRoadSegmentPriv *seg;               // the segment that owns the curve
};

// Point i of a curve (no range check).
inline tRoadSupportPoint2DPriv *roadSP2DPoint(const tRoadSupportPoint2DCurvePriv *c, int i)
{
    return reinterpret_cast<tRoadSupportPoint2DPriv *>(c->points.Elem[i]);
}
// Number of points; the curve's pieces are 0 .. count − 2.
inline int roadSP2DCount(const tRoadSupportPoint2DCurvePriv *c)
{
    return c ? c->points.nElem : 0;
}
// Length of a curve: s0 of its last point (0 without points).
double roadSupportPoint2DCurveLength(const tRoadSupportPoint2DCurvePriv *curve);

// ---- curves (internal) ----

// Adds the curve of a segment under objId (-1: any); the curve's id (the existing one's when the
// segment has one), or -1.
int roadAddSupportPoint2DCurve(tRoadInst *road, int segmentId, const tRoadSupportPoint2DCurve *rec,
                               int objId);
// Deletes the curve with all its points.
void roadDeleteSupportPoint2DCurve(tRoadInst *road, tRoadSupportPoint2DCurvePriv *curve);
// Recomputes all pieces from the points; 0 or a negative code (logged).
int roadUpdateSupportPoint2DCurve(tRoadInst *road, tRoadSupportPoint2DCurvePriv *curve);
// Reverses the point order (headings are the caller's); 0 or -1.
int roadSupportPoint2DCurveReverse(tRoadInst *road, tRoadSupportPoint2DCurvePriv *curve);
// Makes dst a copy of src (settings and points, dependencies replaced by their copies).
void roadSupportPoint2DCurveCpy(tRoadInst *road, const tRoadSupportPoint2DCurvePriv *src,
                                tRoadSupportPoint2DCurvePriv *dst);

// ---- evaluations: the piece index, or -1 when s lies outside the curve ----

// hint: a piece index from an earlier call (-1 none); dir (unit tangent) may be NULL.
int roadSupportPoint2DCurveS2XY(const tRoadSupportPoint2DCurvePriv *curve, int hint, double s,
                                double xy[2], double dir[2]);
int roadSupportPoint2DCurveST2XY(const tRoadSupportPoint2DCurvePriv *curve, int hint,
                                 const double st[2], double xy[2], double dir[2]);
// st[0] in: a guess of s (negative: none); out: (s, t). searchDir in/out: -1 backward, else
// forward; the direction in which the found piece lies from the hint.
int roadSupportPoint2DCurveXY2ST(const tRoadSupportPoint2DCurvePriv *curve, int hint,
                                 const double xy[2], double st[2], double dir[2], int *searchDir);
// 0, or -1 when s lies outside.
int roadSupportPoint2DCurveGetCurvature(const tRoadSupportPoint2DCurvePriv *curve, int hint,
                                        double s, double *kappa);
int roadSupportPoint2DCurveGetSUV(const tRoadSupportPoint2DCurvePriv *curve, int hint, double s,
                                  double dir[2]);
// Heights of the points that have one: first, last, smallest, largest (each may be NULL);
// 0, or -1 when none has.
int roadSupportPoint2DCurveCalcZ(tRoadInst *road, const tRoadSupportPoint2DCurvePriv *curve,
                                 double *zFirst, double *zLast, double *zMin, double *zMax);

// ---- road-file table ("%s.ID", "%s.Points" below the curve's key) ----

// Reads the points of key ".Points" (10 columns) onto the curve *curveId; 0, or -32 when the
// table is missing; a row that cannot be added is skipped with a warning.
int roadReadSupportPoint2DCurve(tRoadInst *road, tInfo *inf, const char *key, int *curveId);
int roadWriteSupportPoint2DCurve(tRoadInst *road, tInfo *inf, const char *key,
                                 const tRoadSupportPoint2DCurvePriv *curve);

// ---- public API ----

int RoadAddSupportPoint2DCurve(tRoadInst *road, int segmentId, const tRoadSupportPoint2DCurve *rec);
int RoadGetSupportPoint2DCurve(tRoadInst *road, int id, tRoadSupportPoint2DCurve *rec);
int RoadSetSupportPoint2DCurve(tRoadInst *road, int id, const tRoadSupportPoint2DCurve *rec);
int RoadDeleteSupportPoint2DCurve(tRoadInst *road, int id);
// Number of points with their ids in a new array the caller frees (ids untouched for 0);
// -7, -4.
int RoadSupportPoint2DCurveGetPointObjIds(tRoadInst *road, int id, int **ids);
// Id of the point whose piece holds s, or -1.
int RoadSupportPoint2DCurveGetPointObjId(tRoadInst *road, int id, double s);
