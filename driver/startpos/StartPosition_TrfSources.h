// Traffic sources: the places where traffic streaming into the road network enters it, the link
// ends without a continuation that have a drivable lane leading away from them. For tools and
// traffic generation that fill a road with traffic; the road is only read.
#pragma once

struct tRoadInst;

struct tTrfSource {
    int LinkObjId;
    int Direction; // 1: at the link's start, travelling with s; -1: at its end, against s
    double s;      // position on the link: 0 at the start, the link length at the end [m]
};

// The sources of the road in link order into *list (the caller frees it), their number in
// *count. 0, or -1 for a missing argument, a junction whose information cannot be read or
// memory running short (then *list is NULL and *count 0). A link whose information cannot be
// read has no sources.
int Traffic_GetTrafficSourcesOpenLinkEnds(tRoadInst *road, int *count, tTrfSource **list);
// Appends one source, doubling the capacity when full (the new entries zeroed; an empty list
// starts with 10). 0, or -1 when growing fails: then the list is freed and *list NULL.
int addToSourceList(int *capacity, int *used, tTrfSource **list, int linkObjId, int direction, double s);
// The number of lanes on a side (0 left, 1 right) of a lane section that carry traffic from its
// start: lanes of the driving kinds whose path is drivable at its beginning.
int startPos_get_LaneSection_LanePathsLane(tRoadInst *road, int laneSection, int side);
