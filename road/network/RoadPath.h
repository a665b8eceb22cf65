// Road paths: the lines along which vehicles, traffic objects and pedestrians move through the
// network (lane paths along lane centres, user paths drawn by nodes, connector paths joining two
// paths, custom paths with their own line), the record they share, the lists that say which
// path may be entered from which, their coordinates and geometry (path s, reference s, t, x/y/z,
// width, x/y back to s, sampled cubic pieces) and the enumeration and link queries. Driving
// paths and routes are chains of these paths (RoadDrvPath.h, RoadRoute.h). One thread per
// instance; the position queries allocate nothing and log nothing on success.
#pragma once

#include "road/core/RoadList.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadLaneTopology;
struct tRoadRefLinePriv;
struct tRoadRefLineHint;
struct tRoadLanePriv;
struct tRoadLaneSectionPriv;
struct tRoadLinkRec;
struct tRoadPath;
struct tRoadPMP;
struct tRoadPM;

// ---- records shared with the rest of the system (read-only there) ----

// One neighbour of a path: the neighbour and the s on the owning path where one changes over.
struct tRoadPathIOEntry {
    tRoadPath *path; // the neighbouring path
    double s;        // in list: where the predecessor joins; out list: where one leaves [m]
};
// Predecessors (in list) or successors (out list), ascending by s.
struct tRoadPathIOList {
    int count;
    tRoadPathIOEntry *entries; // NULL when empty; owned by the path
};

// A path seen as a curve (the view of custom paths; all zero for the other kinds).
struct tRoadPathCurve {
    double length;      // [m]
    double curveAttr;   // the custom path's first attribute
    double posStart[3]; // start point x, y, z [m]
    double posEnd[3];   // end point [m]
    double dirStart[2]; // unit direction at the start
    double dirEnd[2];   // unit direction at the end
    int objId;          // object id
    int kind;           // 1006
    tRoadPathIOList inList, outList; // always empty
};

// The read-only view of a lane, user or connector path.
struct tRoadPath {
    double lengthRef;   // extent measured on the carrying reference line [m]
    double length;      // own length; path s runs 0 .. length [m]
    double trfWeight;   // weight of the path in traffic's choice among successors; <= 0: skipped
    double attr1;       // lane paths: stored and returned unchanged
    double attr2;
    double posStart[3]; // start point x, y, z [m]
    double posEnd[3];   // end point [m]
    double dirStart[2]; // unit direction of travel at the start
    double dirEnd[2];   // unit direction of travel at the end
    int objId;          // object id
    int rootObjId;      // link or junction that carries it
    int dirOnRef;       // +1: path s grows with the reference line's s; -1 against it
    int auxInt;         // connector paths: stored and returned unchanged
    int kind;           // 1003, 1004 or 1005
    int nWidthSwitch;   // lane paths: entries of widthSwitchS
    int widthOkAtStart; // lane paths: 1 the width criterion holds at s 0, 0 not, -1 unknown
    double *widthSwitchS;  // path s where the width criterion flips, ascending; owned
    tRoadPath *leftPath;   // lane path of the lane to the left in driving direction, NULL none
    tRoadPath *rightPath;  // the same to the right
    tRoadPathIOList inList;  // predecessors
    tRoadPathIOList outList; // successors
    tRoadPathCurve curve;    // the curve view; stays zero for these kinds
};

// ---- internal records ----

// One cubic x/y piece of a path, sampled by its update: x(u), y(u) over u = s - piece start.
struct tRoadPathSample {
    double s;         // path s where the piece begins [m]
    double length;    // [m]
    tRoadCubicPoly x, y;
};
struct tRoadPathSampleList {
    int n;
    tRoadPathSample *pieces; // owned
};

// What lane, user and connector paths share. Its first field is the object id, which is what the
// lane topology's and the junction's path lists read.
struct tRoadPathPriv {
    int objId;            // object id
    int slotIndex;        // index in the list that owns the kind record
    double sRefStart;     // reference s of the path start (lane and connector paths) [m]
    double sRefEnd;       // reference s of the path end [m]
    double trfDensity;    // 0 .. 1, -1 not set
    double trfCarRatio;   // 0 .. 1, -1 not set
    tRoadPath pub;        // the read-only view
    tRoadLaneTopology *carrier;   // lane topology whose line carries it; NULL through a junction
    tRoadPathSampleList samples;  // cubic x/y pieces along the path (empty until asked for)
    tRoadPMP **pmpSlots;  // path markers: one value profile per slot (road objects own them)
    tRoadPM *pmList;      // path markers: the point markers on the path, NULL none
    int nPMPSlots;        // entries of pmpSlots
};

// Lane path flag bits.
enum {
    ROAD_LANEPATH_ATLEAST = 0x2,  // width criterion "at least" (else "at most")
    ROAD_LANEPATH_OUTSIDE = 0x4,  // its lane section lies outside the topology's range
    ROAD_LANEPATH_VISITED = 0x8   // the path-marker task's mark
};
struct tRoadLanePathPriv {
    tRoadPathPriv p;
    double widthThreshold; // width limit of the criterion [m], -1 none
    int flags;             // ROAD_LANEPATH_*
};
struct tRoadUserPathPriv {
    tRoadPathPriv p;
    double widthStart;     // [m]; -1 lane width, -2 marker kept
    double widthEnd;
    tRoadNodeList nodes;   // user-path nodes (element kind 6), ascending reference s
    tRoadNodeList widths;  // width profile over path s (element kind 5)
};
struct tRoadConPathPriv {
    tRoadPathPriv p;
    double sStart, sEnd;       // offsets of the connections on the start and end path [m]
    double widthStart, widthEnd; // negative: the joined path's width
    tRoadNodeList widths;      // width profile over path s (element kind 5)
    int startPathObjId, endPathObjId;
    int lonRefStart, lonRefEnd; // 0 from the joined path's start, 1 from its end (2, 3 alike)
    // lane-change sort: t over reference s - cubS0 on [cubS0, cubS1]
    double cubS0, cubS1, cubLength;
    tRoadCubicPoly cub;
    // junction sort: its own line and the junction's line between the two arms
    tRoadRefLinePriv *ownLine;
    tRoadRefLinePriv *juncLine;
};

// What a path asks of the path markers (road/objects) when it goes; they fill it at registration.
struct tRoadPathServices {
    // The markers projected onto the path let go of it, those that depend on it are deleted, and
    // its path-marker data are freed (while the road is deleted: the data only). Missing: nothing
    // (then no path has such data).
    void (*ReleaseMarkers)(tRoadInst *road, tRoadPathPriv *path);
};
extern tRoadPathServices RoadPath_Services;

// Object types of paths, by the selection flags of the enumeration.
enum { ROAD_PATHSEL_LANE = 1, ROAD_PATHSEL_USER = 2, ROAD_PATHSEL_CON = 4, ROAD_PATHSEL_CUSTOM = 8 };

// ---- records behind ids (NULL for other ids) ----

tRoadPathPriv *roadPathPrivOf(tRoadInst *road, int id);      // 1003 .. 1005
tRoadPathPriv *roadPathPrivOfPub(const tRoadPath *path);      // the kind record of a view
tRoadLanePathPriv *roadLanePathOf(tRoadInst *road, int id);
tRoadUserPathPriv *roadUserPathOf(tRoadInst *road, int id);
tRoadConPathPriv *roadConPathOf(tRoadInst *road, int id);
// The lane of a lane path, and its lane section.
tRoadLanePriv *roadLanePathLane(tRoadInst *road, const tRoadPathPriv *path);
tRoadLaneSectionPriv *roadLanePathLS(tRoadInst *road, const tRoadPathPriv *path);
// The reference line a path's s and t are measured on (a junction connector path: the
// junction's line between its arms).
const tRoadRefLinePriv *roadPathRefLineOf(const tRoadPathPriv *path);
// The common parts every kind starts with: kind code, lists, slot, sample list.
void roadPathInitPriv(tRoadPathPriv *path, int objId, int kind);
// Frees what the common parts own (lists, switch points, samples).
void roadPathFreePriv(tRoadPathPriv *path);
// Lets go of the path markers on a path that is being deleted (RoadPath_Services).
void roadPathReleaseMarkers(tRoadInst *road, tRoadPathPriv *path);
// Density and car ratio as stored: the value within [-1e-9, 1 + 1e-9], else -1.
double roadPathStoredRatio(double v);
// The path's own update marks (valid, updated) and its resampling.
void roadPathSetUpdated(tRoadInst *road, tRoadObjEntry *e, int valid);

// ---- path record and in/out lists ----

tRoadPath *RoadGetRoadPathByObjId(tRoadInst *road, int id);
tRoadPath *roadPathGetRoadPath(tRoadInst *road, int id);
tRoadPath *roadPathGetRoadPathByObjId(tRoadInst *road, int id);
tRoadPathIOList *roadPathGetRoadPathIOList(tRoadInst *road, int id, int side);
int roadPathGetRoadPathOutObjIds(tRoadInst *road, int id, double s, int **ids, double **sv);
int roadPathGetRoadPathInObjIds(tRoadInst *road, int id, double s, int **ids, double **sv);
int RoadPathGetPossibleOutPaths(tRoadInst *road, int id, int **ids, double **sv);
int RoadPathGetPossibleInPaths(tRoadInst *road, int id, int **ids, double **sv);
int roadAddPathToRoadPathIOList(tRoadInst *road, int id, double s, tRoadPathIOList *list);
int roadRemovePathFromRoadPathIOList(tRoadInst *road, int id, tRoadPathIOList *list);
int roadRemovePathFromOtherRoadPathIOLists(tRoadInst *road, int id);
int roadRemovePathTypeFromRoadPathIOList(tRoadInst *road, int type, tRoadPathIOList *list);
int roadPathDeleteConPathsInRoadPathIOList(tRoadInst *road, tRoadPathIOList *list, int juncOnly);
int roadPathInRoadPathIOList(tRoadInst *road, int id, const tRoadPathIOList *list, double *s);
int roadPathIsInRoadPathIOList(tRoadInst *road, int id, const tRoadPathIOList *list, double *s);
double roadPathGetSFromPathIOList(tRoadInst *road, int a, int b, int inList);
void cleanUpPathIOList(tRoadPathIOList *list);
double RoadPathGetTrfDensity(tRoadInst *road, int id);
double RoadPathGetTrfCarRatio(tRoadInst *road, int id);
int RoadPathGetInLinkDir(tRoadInst *road, int id);
int roadPathGetDirOnRef(tRoadInst *road, int id);
int roadPathGetDirValidity(tRoadInst *road, int id, int *dir);
double roadPathGetLength(tRoadInst *road, int id, int ref);
int roadPathGetRootObjIdAndRangeOnRef(tRoadInst *road, int id, double *sStart, double *sEnd);
const tRoadRefLinePriv *roadPathGetRefLine(tRoadInst *road, int id, int own, int *along);
tRoadLinkRec *roadPathGetLink(tRoadInst *road, int id, int *along);
int roadPathGetJunctionLink(tRoadInst *road, int id, int *along); // object id, -1 none
// The path's cubic x/y pieces, sampled on the first ask after its last update (the updates drop
// them); NULL for an id that is not a path. Builds the list: the thread that updates the road.
const tRoadPathSampleList *roadPathGetSupP2DList(tRoadInst *road, int id);
void deleteSupP2DList(tRoadPathSampleList *list);
void roadDeletePath(tRoadInst *road, int id);
const char *pathType2Str(int type);

// ---- path connections ----

int roadUpdatePathIOLists(tRoadInst *road);
int updateConPathIO(tRoadInst *road, int conPathId);
void updateLaneTopologyUserPathIO(tRoadInst *road, tRoadLaneTopology *lt);
void cleanUpLaneTopologyPathIOList(tRoadLaneTopology *lt);

// ---- coordinates and geometry ----

int roadPathSPath2SRef(tRoadInst *road, int id, double s, int lonRef, double *sRef, int *refLineId);
int roadPathSRef2SPath(tRoadInst *road, int id, double sRef, int lonRef, double *s);
// Reference s of the path's start and end (path s 0 and its length) with one look-up; 0 or -1.
int roadPathSRefEnds(tRoadInst *road, int id, double *sRefStart, double *sRefEnd);
int roadPathGetTRef(tRoadInst *road, int id, double sRef, int *hint, double *t, double *dt);
// The same at the n points sRef[0 .. n-1] (a lane path's lane looked up once): t[i] and dt[i]
// written where the path has an offset at sRef[i], left as they are elsewhere; the count of those.
int roadPathGetTRefN(tRoadInst *road, int id, int n, const double *sRef, double *t, double *dt);
// A path as the lateral reference of what lies on it (its kinds' LatRefOffset): its own t at
// reference s, whatever the code, and width 0; 0 or -1.
int roadPathLatRefOffset(tRoadInst *road, const tRoadObjEntry *e, double s, int latRef, double *t,
                         double *width);
int roadPathS2XY(tRoadInst *road, int id, double s, int lonRef, double xy[2], double dir[2],
                 double *t, double *dt);
// The same on a resolved path with a reference-line hint (in/out, NULL none) for the queries
// that walk a path: the hint's piece of the line is tried first.
int roadPathS2XYHint(tRoadInst *road, tRoadPathPriv *path, double s, int lonRef, double xy[2],
                     double dir[2], double *t, double *dt, tRoadRefLineHint *hint);
int roadPathST2XY(tRoadInst *road, int id, double s, int lonRef, double t, double xy[2],
                  double dir[2]);
int roadPathS2XYOnRef(tRoadInst *road, int id, double s, int lonRef, double xy[2], double dir[2]);
// A node of a junction line that lies on a path (a junction connector path's own line): the
// path's point, height and direction of travel at the line's offset for that node; 0 or -1.
int roadPathRefLineNode(tRoadInst *road, const tRoadRefLinePriv *line, int node, int pathId, double pos[3], double dir[2]);
double roadPathGetZ(tRoadInst *road, int id, double s, int lonRef);
double roadPathGetWidth(tRoadInst *road, int id, double s, int clampNegative);
int pathXY2RefST(tRoadInst *road, int id, const double xy[2], double st[2], double ext);
int roadPathXY2S(tRoadInst *road, int id, const double xy[2], int lonRef, double *s);
int roadPathXY2SExt(tRoadInst *road, int id, int mode, double ext, const double xy[2], int *endFlag,
                    double *s);
int sRef2sPathExt(double sRef, double sRefStart, double sRefEnd, double length, double ext,
                  int dirOnRef, int mode, int *endFlag, double *s);
int roadPathSRef2SPathExt(tRoadInst *road, int id, int mode, double ext, double sRef, int *endFlag,
                          double *s);
double RoadPathXY2S(tRoadInst *road, int id, int lonRef, double xy[2], double dir[2], double *dt);
int RoadPathXY2SExt(tRoadInst *road, int id, int mode, double ext, double xy[2], double dir[2],
                    double *dt, double *s, int *endFlag);
int roadPathS2RefLineST(tRoadInst *road, const tRoadPath *path, double st[2], int refLineId);
void samplePath(tRoadInst *road, int id, tRoadPathSampleList *list);
int xysuvMatch(const double p1[2], const double p2[2], const double d1[2], const double d2[2]);

// ---- enumeration and link queries ----

struct tRoadPathLinkInfo {
    int alongRef;    // 1: the path runs with the link's reference line
    double startGap; // 0 at the link end it comes from, else minus the distance to it [m]
    double endGap;   // the reference length when it reaches the link end, else minus the gap [m]
    tRoadLinkInfo linkInfo;
};

int RoadGetPathObjIds(tRoadInst *road, int id, int kind, int **ids);
int RoadPathGetPathObjIdsFromParent(tRoadInst *road, int parentId, int flags, int **ids);
int roadPathGetObjIds(tRoadInst *road, int flags, int **ids);
int roadPathGetObjIdsFromLink(tRoadInst *road, const tRoadLinkRec *link, int flags, int **ids);
int pathGetObjIdsFromLaneTopology(const tRoadLaneTopology *lt, int flags, int n, int **ids);
int roadPathGetLinkInfo(tRoadInst *road, int id, tRoadPathLinkInfo *info);
int RoadPathGetDistances(tRoadInst *road, int id, double s, double *back, double *ahead);
int RoadPathGetNextJunction(tRoadInst *road, int id);

// Registers the kinds of lane, user, connector and custom paths, driving paths and routes, and
// the road-wide tasks of path connections and routes.
void roadPathRegisterKinds(void);
