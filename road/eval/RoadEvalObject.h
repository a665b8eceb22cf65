// Road evaluation of single objects: the road point of a bump's own (u, v), the local coordinates
// of a global x/y on a junction or a junction arm, the height of a junction at x/y, and a quick
// position with height on a link or a reference line that ignores camber, lanes, bumps and
// junction surfaces. Not called per cycle by the library itself; nothing here allocates.
#pragma once

#include "road/eval/RoadEval.h"

struct tRoadInst;
struct tRoadRefLinePriv;
struct tRoadLinkRec;
struct tRoadBumpObj;

// A point given in a bump's own coordinates (u, v in 0 .. 1 over its extent).
struct tRoadBumpEvalIn {
    double u, v;
    int bumpObjId;
    int bumpOnly; // non-zero: the bump alone on a flat road of height 0
};
struct tRoadBumpEvalRes {
    double x, y, z;    // [m]
    double nx, ny, nz; // unit surface normal (evaluation flag bit 0 of the handle)
};

// The road point of a bump's (u, v) with the height there (beams, cones, friction stripes,
// meshes, waves through the point query; lateral profiles from the road border, u along their
// s range and v across their width; raised profiles from their outline or road border, u along
// their length and v across their width at that s; the handle's bump mask is set by every
// call): 0, -111 no handle, -110 handle without road, -7 invalid bump id, -6 road not valid,
// -17 bump not valid, -120 the point is not on the road or the profile has no width there, -1
// for OpenCRG bumps or a position that cannot be computed. The result is written only on
// success; the profiles' normal comes from the handle's gradient.
int RoadBumpEval(tRoadEvalHdl h, const tRoadBumpEvalIn *in, tRoadBumpEvalRes *res);
// x/y of a local (along, across) point of a bump: in x/y about its anchor for x/y shapes, else
// in s/t about its anchor on its line; 0, -1 when the line cannot place it.
int bumpUV2XY(tRoadInst *road, const tRoadBumpObj *bump, int xyPlaced, double c, double sn,
              const double local[2], double xy[2]);

// The junction part that holds xy with its surface coordinates: Area junctions (height-map
// code up to 2): the junction frame about its centre; Virtual: (s, t) on the main link's
// reference line; Standard: (u, v) on the main patch, then on the arms' patches. The object id
// (the junction's, or the arm's recorded for the patch), -1 when none holds xy.
int junctionObjectXY2UV(tRoadInst *road, int junctionObjId, const double xy[2], double uv[2]);
// For a junction arm of a Standard junction the arm's id with (u, v) on its patch (the main
// patch for a main arm); for a junction, or an arm of an Area or Virtual junction,
// junctionObjectXY2UV of the junction; -1 on failure (with a message for other types).
int RoadObjectXY2UV(tRoadInst *road, int objId, const double xy[2], double uv[2]);
// Height at xy of a junction (with its transition areas) or of a valid traffic island (its band
// and inner area) and, when normal is not NULL, the unit surface normal; 0, the evaluation's
// error, or -1 (other types, with a message; arms, other bumps, a point off the island).
int RoadObjectXY2Z(tRoadInst *road, int objId, const double xy[2], double *z, double normal[3]);
// Position (s, t) on the line with the height of its kind (path lines 0; global lines their
// elevation profile, 0 without; junction lines the junction's centre height; link lines the
// link's elevation, else the line's start height), the upward normal from the profile's slope
// and the unit tangent in x/y (each output may be NULL); 0, -1 when s is not on the line or no
// height piece holds it.
int roadRefLineGetSimpleXYZ(tRoadInst *road, const tRoadRefLinePriv *line, double s, double t, double xyz[3],
                            double normal[3], double tangent[3]);
int roadLinkGetSimpleXYZ(tRoadInst *road, const tRoadLinkRec *link, double s, double t, double xyz[3],
                         double normal[3], double tangent[3]);
