// Road library: 2D support points, the elements of a segment's support-point curve: the
// internal record that carries one cubic piece from this point to the next, the public record,
// and the point operations (add, get, set, delete, absolute position, height, foot point on
// one piece, direction and curvature of a piece). The curves that own the points are in
// road/geometry/RoadSupportPoint2DCurve.h. One thread per instance; the piece queries allocate
// nothing.
#pragma once

#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadObjEntry;

// One 2D support point with the piece that starts at it. Zeroed at creation.
struct tRoadSupportPoint2DPriv {
    int id;                // object id
    int flags;             // bit value 1: the piece to the next point has a length
    double s0;             // arc-length position of the point on its curve: the list key [m]
    double s1;             // position of the next point (its own for the last point) [m]
    double length;         // s1 − s0, the arc length of the piece [m]
    double x, y;           // position: absolute, or relative to what the point depends on [m]
    double s, t;           // offsets on the reference line of the dependency [m]
    int lonRef, latRef;    // longitudinal and lateral reference of s and t
    double heading;        // heading at the point [deg]; −999: chosen by the curve
    double sCurve;         // prescribed position on the curve [m]; −999: none
    int dependsOn;         // object id of the dependency, −1 for none
    tRoadCubicPoly xCoef;  // x(u) of the piece, u = arc length from s0, 0 ≤ u ≤ length
    tRoadCubicPoly yCoef;  // y(u), likewise
    double nxCoef[3];      // left normal, x component: −y′(u), constant term first
    double nyCoef[3];      // left normal, y component: x′(u)
    double tMax;           // largest lateral offset the road covers along the piece [m]
    double tMin;           // smallest lateral offset [m]
    // The far end of the piece, laid with it for the end tests of the foot-point search: the
    // position P(endFor) and the left normal N(endFor). The search takes them while endFor is
    // the piece's length and evaluates the cubics otherwise (−1: not laid).
    double endXY[2];
    double endN[2];
    double endFor;
};

// The public record of a 2D support point (its dependency travels beside it).
struct tRoadSupportPoint2D {
    double x, y;        // position: absolute, or relative to the junction centre (point on a
                        // junction) or to its segment's start (point on its segment) [m]
    double s;           // longitudinal offset on the dependency's reference line [m]
    double t;           // lateral offset there [m]
    int lonRef;         // longitudinal reference of s (RLR_*)
    int latRef;         // lateral reference of t (lane-topology code; 100 the reference line)
    double heading;     // heading at the point [deg], −999 chosen by the curve; on links and
                        // junction links relative to the reference line's direction at (s, t)
    double sCurve;      // prescribed arc-length position on its curve [m], −999 none
};

// The value that marks an undefined heading, position or node value.
inline constexpr double ROAD_UNDEF = -999.0;
// 1 when v is the undefined value (within 1e-9).
int roadIsUndef(double v);

// ---- points (internal) ----

// Adds a point to a curve at index (0: in front, negative or past the end: at the end) with
// its dependency (-1 none) under objId (-1: any); the new id or -1 (logged).
int roadAddSupportPoint2D(tRoadInst *road, int curveId, const tRoadSupportPoint2D *rec, int index,
                          int dependsOnId, int objId);
// Removes the point from its curve's list, deletes its object and frees the record.
void roadDeleteSupportPoint2D(tRoadInst *road, tRoadSupportPoint2DPriv *point);
// 1 when the dependency stays as it is; otherwise exchanges it in the dependency graph, queues
// the point and returns 0.
int roadSupportPoint2DSetDependsOnObject(tRoadInst *road, tRoadSupportPoint2DPriv *point,
                                         int dependsOnId);
// Absolute x/y of a point and (dir not NULL) its direction as a unit vector, (−999, −999) when
// its heading is undefined; 0 or -1.
int roadSupportPoint2DGetGlobalPosition(tRoadInst *road, const tRoadSupportPoint2DPriv *point,
                                        double xy[2], double dir[2]);
// Height of the road at a point (on a link, junction or junction link); 0 or -1.
int roadSupportPoint2DCalcZ(tRoadInst *road, const tRoadSupportPoint2DPriv *point, double *z);

// ---- one piece (no allocation, no messages) ----

// Lays the far end of the piece for its length (where a piece gets its final length) or marks
// it not laid (where its cubics change).
void roadSupportPoint2DLayEnd(tRoadSupportPoint2DPriv *piece);
void roadSupportPoint2DDropEnd(tRoadSupportPoint2DPriv *piece);

// Foot point of xy on the piece from u0: st = (u on the piece, signed lateral offset). The
// number of Newton steps (> 0), -2 when margins (left, right; NULL: none) are given and t lies
// beyond the piece's lateral range widened by them, another negative value without foot point.
int roadSupportPoint2DXY2ST(const tRoadSupportPoint2DPriv *piece, int maxIter, double tol,
                            const double margins[2], double u0, const double xy[2], double st[2]);
// The same with the unit tangent and the curvature at the foot point (each NULL: not wanted).
int roadSupportPoint2DXY2STFrame(const tRoadSupportPoint2DPriv *piece, int maxIter, double tol,
                                 const double margins[2], double u0, const double xy[2], double st[2],
                                 double dir[2], double *kappa);
int roadSupportPoint2DGetSUV(const tRoadSupportPoint2DPriv *piece, double u, double dir[2]);
int roadSupportPoint2DGetCurvature(const tRoadSupportPoint2DPriv *piece, double u, double *kappa);
// Curvature of the piece offset laterally by t(w) = tCoef[0] + tCoef[1]·w + tCoef[2]·w² +
// tCoef[3]·w³ at u (w the offset's own parameter there); 0, or -1 where it has none (straight).
int roadSupportPoint2DGetCurvatureTOff(const tRoadSupportPoint2DPriv *piece, double u,
                                       const double tCoef[4], double w, double *kappa);
// Position (x(u), y(u)) and unit tangent of the piece; the point at lateral offset t.
void roadSupportPoint2DCalc(const tRoadSupportPoint2DPriv *piece, double u, double t,
                            double xy[2], double dir[2]);

// ---- public API ----

// parentId: a curve, or a point-list segment (its curve). The new id or -1.
int RoadAddSupportPoint2D(tRoadInst *road, int parentId, const tRoadSupportPoint2D *rec,
                          int index, int dependsOnId);
int RoadGetSupportPoint2D(tRoadInst *road, int id, tRoadSupportPoint2D *rec, int *dependsOnId);
// 0; -7 bad id or dependency; -10 an offset outside its reference object (nothing changes).
int RoadSetSupportPoint2D(tRoadInst *road, int id, const tRoadSupportPoint2D *rec, int dependsOnId);
int RoadDeleteSupportPoint2D(tRoadInst *road, int id);
