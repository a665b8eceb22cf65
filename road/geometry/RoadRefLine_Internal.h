// Road library, reference lines: what the files of the reference-line module share (the
// indexes built by the update, the lane-topology owner of a line and its carriageway borders)
// and the registration of the kinds of lines, segments, curves and points.
#pragma once

#include "road/geometry/RoadRefLine.h"

struct tRoadKind;

// The update phase of a line's own update by its kind (1 global, 2 link, 9 junction, 12 path).
int roadRefLinePhase(const tRoadRefLinePriv *line);
// Builds the segment index, bounding box and spatial index of an updated line.
void roadRefLineBuildIndex(tRoadInst *road, tRoadRefLinePriv *line);
// The object whose lane topology a line has (the link of a link line, the junction link that
// carries a junction line), or NULL.
tRoadObjEntry *roadRefLineLaneOwner(tRoadInst *road, const tRoadRefLinePriv *line);
// t of the carriageway border at s on the left (side +1) or right (-1) of a lane-topology
// owner; 0 or -1.
int roadRefLineBorder(tRoadInst *road, tRoadObjEntry *owner, double s, int side, double *t);

// The kinds of the reference-line module (registered by roadRefLineKindsRegister).
void roadSupportPoint2DKind(tRoadKind *k);
void roadSupportPoint2DCurveKind(tRoadKind *k);
void roadSegmentKind(tRoadKind *k);
void roadRefLineKind(tRoadKind *k);
