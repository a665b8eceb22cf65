// The lane limiter: the lines a track evaluator follows around a sensor as polynomials y(x) in
// the sensor's own frame, the form in which a lane-detecting camera reports lane markings. Per
// cycle; everything on the stack, nothing allocated.
#pragma once

#include "road/eval/RoadTrackEvaluator.h"

// Input of RoadGetLaneLimiter.
struct tRoadLaneLimiterIn {
    double corners[ROAD_TRACK_CORNERS_FIX][2]; // the sensor's polygon (the first n used) [m]
    int n;                 // 1 (the range circle) or 3 .. 10
    double slopeLimit;     // largest |dy/dx| between neighbouring points in the sensor frame
    double pos[3];         // sensor position for the track query; x/y also order the points [m]
    double origin[3];      // origin of the sensor frame [m]
    double rot[9];         // x' = m0 dx + m3 dy + m6 dz, y' = m1 dx + m4 dy + m7 dz,
                           // z' = m2 dx + m5 dy + m8 dz with d = point - origin
};

// One line in the sensor frame.
struct tRoadLaneLimiter {
    double quartic[5];     // least-squares y(x) = c0 + c1 x + ... + c4 x^4
    double piece1[4];      // cubic y(x) in absolute x
    double piece2[4];      // the same after the split; all 0 with one piece
    double xStart;         // x' of the first point [m]
    double xSplit;         // end of the first piece (x end with one piece) [m]
    double xEnd;           // x' of the last point [m]
    int nPieces;           // 1 or 2
    int id;
    float width, height;
    int type;
    int colour;
    int reserved;
};

struct tRoadLaneLimiterOut {
    tRoadLaneLimiter lines[ROAD_TRACKS_FIX];
    int n;
};

// The lines of the evaluator around the sensor as polynomials: 0, or -1 when the track query
// fails (out then untouched).
int RoadGetLaneLimiter(tRoadTrackEval *te, const tRoadLaneLimiterIn *in, tRoadLaneLimiterOut *out);
