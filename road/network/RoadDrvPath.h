// Road driving paths: the ordered chain of lane, user and connector paths that a route follows
// (type 1001), which defines the route's coordinate (route s, in reference-line units); adding
// and removing pieces, the update that places every piece on its path and cuts the chain where
// two pieces do not continue each other, route s to path s, and the removal of a deleted path
// from every route (splitting it). One thread per instance; the route s look-ups allocate
// nothing.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadPath;
struct tRoadRoute;

// One piece of a driving path.
struct tRoadDrvPathElem {
    double sStartPath;  // start in accumulated path length [m]
    double sStartRoute; // start in route s [m]
    double sIn;         // path s where the chain enters the path [m]
    double sOut;        // path s where it leaves it [m]
    double lenPath;     // |sOut - sIn| [m]
    double sRefIn;      // reference s of sIn on the path's carrying line [m]
    double sRefOut;     // reference s of sOut [m]
    double lenRef;      // |sRefOut - sRefIn|: the piece's length in route s [m]
    tRoadPath *path;    // the path
};

struct tRoadDrvPath {
    int objId;
    int reserved;          // 0
    double totalLength;    // sum of lenPath [m]
    double totalLengthRef; // sum of lenRef: the route's length [m]
    int count;
    tRoadDrvPathElem *pieces; // NULL when empty; owned
    int cap;               // slots of pieces
    int routeObjId;        // the route it belongs to
};

int RoadAddDrvPath(tRoadInst *road, int routeObjId);
int RoadRouteAddDrvPath(tRoadInst *road, int routeObjId);
int roadAddDrvPath(tRoadInst *road, int routeObjId, int id);
int RoadDeleteDrvPath(tRoadInst *road, int id);
int RoadRouteRemoveDrvPath(tRoadInst *road, int routeObjId);
int roadDeleteDrvPath(tRoadInst *road, int id);
int RoadDrvPathAddPath(tRoadInst *road, int drvPathId, int pathId, int atEnd);
int roadDrvPathAddPath(tRoadInst *road, tRoadDrvPath *dp, int pathId, int atEnd);
int RoadAddPath2DrvPath(tRoadInst *road, int drvPathId, int pathId);
int RoadDrvPathRemovePath(tRoadInst *road, int drvPathId, int atEnd);
int roadDrvPathRemovePath(tRoadInst *road, tRoadDrvPath *dp, int atEnd);
int roadDrvPathAppendPathList(tRoadInst *road, tRoadDrvPath *dp, const tRoadDrvPathElem *pieces, int n);
// Pieces keyed by their first field (sStartPath): a path already there changes its key, a new
// one goes before the first piece whose key is not smaller. 0, or -4.
int roadDrvPathAddPathToPathList(tRoadInst *road, int pathId, double key, tRoadDrvPathElem **pieces, int *n);
int RoadDrvPathGetPathList(tRoadInst *road, int drvPathId, int **ids, double **sIn, double **sOut);
int RoadDrvPathGetPossibleOutPaths(tRoadInst *road, int drvPathId, int **ids, double **sv);
int RoadDrvPathGetPossibleInPaths(tRoadInst *road, int drvPathId, int **ids, double **sv);
int roadDrvPathGetPathId(const tRoadDrvPath *dp, double sRoute);
const tRoadDrvPathElem *roadDrvPathGetPath(const tRoadDrvPath *dp, double sRoute);
int roadDrvPathSRef2PathS(tRoadInst *road, int pathScale, int hint, const tRoadDrvPath *dp, double sRoute,
                          double *s);
int removePathFromDrvPath(tRoadInst *road, int pathId, int routeObjId, const char *msg);
int removePathFromAllDrvPaths(tRoadInst *road, int pathId, const char *msg);
int roadUpdateDrvPath(tRoadInst *road, int id);
tRoadDrvPath *roadDrvPathOf(tRoadInst *road, int id);
// Room for n pieces (kept, new ones zeroed); 0 or -4.
int roadDrvPathReserve(tRoadDrvPath *dp, int n);
// Frees the pieces (count 0).
void roadDrvPathClear(tRoadDrvPath *dp);

void roadDrvPathRegisterKind(void);
