// Road library: the internal record of a 2D support point, the element of a segment's
// support-point curve that carries one cubic piece from this point to the next. The
// polynomial toolbox fills its piece; the support-point curves that own such points are built
// on top of it.
#pragma once

#include "road/RoadPolynom.h"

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
};
