// Road connector paths: paths from a point on one path to a point on another (type 1005): lane
// changes within one lane topology, moving laterally along a cubic t(s), and turns through a
// junction, each with a reference line of its own measured against the junction's line between
// the two arms; with their parameter checks, widths and update. One thread per instance.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadConPathPriv;
struct tRoadLaneSectionPriv;
struct tRoadNode1D;

// Public record.
struct tRoadConPath {
    double sStart;      // offset of the connection on the start path [m]
    double sEnd;        // offset of the connection on the end path [m]
    double trfWeight;   // traffic weight
    double widthStart;  // [m]; negative: the start path's width at the connection
    double widthEnd;    // [m]; negative: the end path's width
    double trfDensity;  // 0 .. 1, -1 not set
    double trfCarRatio; // 0 .. 1, -1 not set
    int lonRefStart;    // 0 sStart from the start path's start, 1 from its end (2, 3 alike)
    int lonRefEnd;      // the same for sEnd on the end path
    int startPathObjId; // a lane, user or connector path
    int endPathObjId;
    int auxInt;         // stored and returned unchanged
};

int roadAddConPath(tRoadInst *road, int parentId, int dupCheck, tRoadConPath *rec, int refLineId, int id);
void roadDeleteConPath(tRoadInst *road, int id);
// Deletes a connector path that lost its start path (startMissing 1) or its end path, with a
// warning of the given code that names its link or junction; -1.
int roadConPathDeleteMissingRef(tRoadInst *road, tRoadConPathPriv *c, int startMissing, int code);
int roadUpdateConPathGeo(tRoadInst *road, tRoadObjEntry *e);
int checkConPathParams(tRoadInst *road, int id, tRoadConPath *rec, int rootId, int junction);
int classicConPathCheckConnectedPath(tRoadInst *road, int juncId, int pathId, int endFlag);
// Adds a width node (wanted id, -1 any) to a junction connector path; the node's id or -1.
int roadConPathAddPathWidth(tRoadInst *road, int pathId, const tRoadNode1D *rec, int dependsOnId, int id);
int roadConPathGetJArm(tRoadInst *road, const tRoadConPathPriv *path, int start);
int roadConPathPathExists(tRoadInst *road, int parentId, int startPathId, int endPathId);
int roadPathIsPartOfLS(tRoadInst *road, int pathId, const tRoadLaneSectionPriv *ls, int side);
// s on the joined path of an offset with its longitudinal reference (0/2 from the start, 1/3 from
// the end) on a path of the given length; -1 for another reference.
double roadConPathOffsetOnPath(double offset, int lonRef, double pathLength);

int RoadAddConPath(tRoadInst *road, int parentId, tRoadConPath *rec);
int RoadGetConPath(tRoadInst *road, int id, tRoadConPath *rec);
int RoadSetConPath(tRoadInst *road, int id, tRoadConPath *rec);
int RoadDeleteConPath(tRoadInst *road, int id);

void roadConPathRegisterKind(void);
