// The tracks of road markings and traffic barriers evaluated on the road's surface: where an
// object's line lies at an arc length with the surface frame there, and how long its tracks
// are. The barriers place their rails and posts by them, the line sensors step along them.
#pragma once

#include "road/eval/RoadEval.h"

struct tRoadInst;
struct tRoadTrj;
struct tRoadRefLinePriv;

// Input of RoadEvalTrack.
struct tRoadTrackEvalIn {
    double u;      // arc length along the track; mode 1: from the track's s start along the
                   // reference line [m]
    double zGuess; // height guess [m]
    int objId;     // road marking or traffic barrier
    int trackIdx;  // 0 .. track count - 1
    int mode;      // 0 along the fitted track, 1 at s/t on the reference line
};

// Result of RoadEvalTrack.
struct tRoadTrackEvalRes {
    double xyz[3]; // [m]
    double nuv[3]; // unit surface normal
    double suv[3]; // unit tangent (mode 1: 0)
    double tuv[3]; // unit lateral direction (mode 1: 0)
    double curv;   // curvature in x/y (mode 1: 0) [1/m]
};

// Point of track at u on the surface: xyz in x/y/height guess, out the point on the road; the
// normal, tangent and lateral (each may be NULL; the frame only when all three are asked for)
// and the curvature (may be NULL). refLine: the owner's line (its kind chooses the height
// query). 0 or -1. Allocates nothing.
int roadGeoEvalTrajectory(tRoadEvalHdl h, const tRoadTrj *track, double u, double xyz[3], double nuv[3],
                          double suv[3], double tuv[3], double *curv, const tRoadRefLinePriv *refLine);
// Where the surface query finds no road under a line (a barrier outside the carriageway): the
// height at xyz's x/y from the reference line that carries it (ownLine), at the foot point
// within the track's s range, with the normal of the line's surface there (nuv may be NULL).
// 0, or -1 when the line gives none. Allocates nothing.
int roadTrackHeightFromLine(tRoadInst *road, const tRoadRefLinePriv *ownLine, const tRoadTrj *track,
                            double xyz[3], double nuv[3]);
// The reference line that carries a marking's or barrier's line (through its carrier), NULL none.
const tRoadRefLinePriv *roadTrackOwnLine(tRoadInst *road, int objId);
// Total length of the tracks of a road marking or barrier, *n their count and *lengths a new
// array (the caller frees it; NULL when it has none) of one length each (mode 1: s end - s
// start). The list is built first when it has none. 0, -7 (object id), -1 (logged).
int RoadGetTrackList(tRoadInst *road, int objId, int mode, double *total, int *n, double **lengths);
// The point and surface frame of a road marking's or barrier's track at in->u. 0, -111 (no
// handle), -110 (no road), -7 (object id), -1 (logged where the input is wrong).
int RoadEvalTrack(tRoadEvalHdl h, const tRoadTrackEvalIn *in, tRoadTrackEvalRes *res);
