// Road lane paths: the path along the centre of one lane of a lane section (type 1003), one per
// lane except roadside lanes, with its traffic weight, density and car ratio and the width
// criterion that tells where the lane is wide (or narrow) enough; created with their lane,
// recomputed in the road update, deleted with their lane. One thread per instance.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;

// Public record.
struct tRoadLanePath {
    double trfWeight;      // traffic weight (default 10)
    double attr1;          // stored and returned (default 0.1)
    double attr2;          // stored and returned (default 0.1)
    double widthThreshold; // lane width limit of the width criterion [m], -1 none
    double trfDensity;     // 0 .. 1, -1 not set
    double trfCarRatio;    // 0 .. 1, -1 not set
};

// The defaults of a lane of the given kind.
tRoadLanePath roadLanePathDefaults(int laneKind);
// 1 when a lane of the kind uses the at-least criterion, 0 for at-most.
int roadLanePathAtLeast(int laneKind);

int roadAddLanePath(tRoadInst *road, int laneId, const tRoadLanePath *rec, int id);
int roadAddDefaultLanePath(tRoadInst *road, int laneId);
int roadComplementLanePaths(tRoadInst *road);
void roadDeleteLanePath(tRoadInst *road, int id);
int roadUpdateLanePathGeo(tRoadInst *road, tRoadObjEntry *e);
int roadLanePathGetLinkSRange(tRoadInst *road, int id, double *sRefStart, double *sRefEnd);
// The lane path of the neighbouring lane section that leads into this one (previous) or that
// this one leads into (subsequent), in the path's own direction of travel; -1 none.
int roadLanePathGetPreviousLanePath(tRoadInst *road, int id);
int roadLanePathGetSubsequentLanePath(tRoadInst *road, int id);
int roadJunctionPathHandleLSChange(tRoadInst *road, int oldId, int newId, int atEnd);

int RoadGetLanePath(tRoadInst *road, int id, tRoadLanePath *rec);
int RoadSetLanePath(tRoadInst *road, int id, const tRoadLanePath *rec);
int RoadLaneGetLanePathObjId(tRoadInst *road, int laneId);

void roadLanePathRegisterKind(void);
