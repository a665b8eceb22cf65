// Road evaluation of single objects: the local coordinates of a global x/y on a junction or a
// junction arm, the height of a junction at x/y, and a quick position with height on a link or
// a reference line that ignores camber, lanes, bumps and junction surfaces. Not called per
// cycle by the library itself; nothing here allocates.
#pragma once

struct tRoadInst;
struct tRoadRefLinePriv;
struct tRoadLinkRec;

// The junction part that holds xy with its surface coordinates: Area junctions (height-map
// code up to 2): the junction frame about its centre; Virtual: (s, t) on the main link's
// reference line; Standard: (u, v) on the main patch, then on the arms' patches. The object id
// (the junction's, or the arm's recorded for the patch), -1 when none holds xy.
int junctionObjectXY2UV(tRoadInst *road, int junctionObjId, const double xy[2], double uv[2]);
// For a junction arm of a Standard junction the arm's id with (u, v) on its patch (the main
// patch for a main arm); for a junction, or an arm of an Area or Virtual junction,
// junctionObjectXY2UV of the junction; -1 on failure (with a message for other types).
int RoadObjectXY2UV(tRoadInst *road, int objId, const double xy[2], double uv[2]);
// Height at xy of a junction (with its transition areas) and, when normal is not NULL, the unit
// surface normal; 0, the evaluation's error, or -1 (other types, with a message; arms).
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
