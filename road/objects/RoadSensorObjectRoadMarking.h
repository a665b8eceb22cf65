// Road markings: painted lines along a reference line (type 604), a straight run at an offset
// or a polyline or spline through (s, t) points, with their track list and their chain across
// links and junctions, whose parameters and material a change may carry along the whole chain.
// One thread per instance; not per cycle.
#pragma once

// The public record of a road marking.
struct tRoadSORoadMarking {
    double s0, s1;        // range along the carrier [m]
    double t;             // lateral offset, positive to the left [m]
    double param[4];      // width, height [m], parameters 3 and 4 (line types 3, 6, 9, 10: the width)
    double sensorValue;   // 0 keeps the marking away from the line sensors
    int lonRef[2];        // longitudinal references of s0 and s1
    int latRef;           // lateral reference (on a lane: its side only)
    int lineType;         // 1 .. 12
    int mode;             // track kind: LK_Offset, LK_PointList (> 1 point), LK_Spline (> 2 points)
    int further[2];       // kept and handed back unchanged
    int colour;           // colour code
    int nPoints;          // points of the run, 0: a straight run
    double *points;       // nPoints × (s, t) relative to the list origin (s0, t) [m]
};
