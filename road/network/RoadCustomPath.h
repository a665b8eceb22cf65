// Road custom paths: free paths that belong to the road itself (type 1006), each with its own
// reference line of kind path whose one segment's 2D support-point curve is the path, and a
// left and a right width profile; and the path-curve view through which any path is read as a
// curve. One thread per instance.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadPathCurve;
struct tRoadRefLinePriv;
struct tRoadSupportPoint2DCurvePriv;

// Public record.
struct tRoadCustomPath {
    double cpAttr0; // stored, returned, written; also the path curve's attribute
    double cpAttr1;
    double cpAttr2;
    int cpAttrInt;
};

struct tRoadCustomPathPriv;

int roadAddCustomPath(tRoadInst *road, const tRoadCustomPath *rec, int refLineId, int id);
void roadDeleteCustomPath(tRoadInst *road, int id);
int roadUpdateCustomPathGeo(tRoadInst *road, tRoadObjEntry *e);
int roadCustomPathGetWidth(tRoadInst *road, const tRoadCustomPathPriv *path, double s, double w[2]);
int roadCustomPathGetWidthForSide(tRoadInst *road, const tRoadCustomPathPriv *path, double s, int side,
                                  double *w);
int roadCustomPathGetXYSUV(const tRoadCustomPathPriv *path, double s, double xy[2], double dir[2]);
tRoadCustomPathPriv *roadCustomPathOf(tRoadInst *road, int id);
int roadCustomPathObjId(const tRoadCustomPathPriv *path); // its object id

int RoadAddCustomPath(tRoadInst *road, const tRoadCustomPath *rec);
int RoadGetCustomPath(tRoadInst *road, int id, tRoadCustomPath *rec);
int RoadSetCustomPath(tRoadInst *road, int id, const tRoadCustomPath *rec);
int RoadDeleteCustomPath(tRoadInst *road, int id);
int RoadCustomPathGetRefLine(tRoadInst *road, int id);
int RoadCustomPathGetSupportPoint1DProfile(tRoadInst *road, int id, int side);
double RoadCustomPathGetLength(tRoadInst *road, int id);
int RoadCustomPathGetWidth(tRoadInst *road, int id, double s, double w[2]);

tRoadPathCurve *RoadGetRoadPathCurveByObjId(tRoadInst *road, int id);
tRoadPathCurve *roadPathCurveGetRoadPathCurve(tRoadInst *road, int id);
const tRoadSupportPoint2DCurvePriv *roadPathCurveGetCurve(tRoadInst *road, int id);
int RoadPathCurveGetPossibleOutPaths(tRoadInst *road, int id, int **ids, double **sv);
int RoadPathCurveGetPossibleInPaths(tRoadInst *road, int id, int **ids, double **sv);
int roadUpdatePathCurveIOLists(tRoadInst *road);

void roadCustomPathRegisterKind(void);
