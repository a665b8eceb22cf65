// Road route matching: routes that pass a list of waypoint links in order. The link search cuts
// every link into pieces (one node per piece and direction), finds the cheapest connection
// between consecutive waypoints for each pair of directions, and picks the directions that reach
// the most waypoints at the least cost; the lane choice then walks those links lane section by
// lane section, choosing lanes, lane changes and the paths through junctions, and the builder
// turns each reachable stretch into a route. One thread per instance; built once per call,
// never per cycle.
#pragma once

struct tRoadInst;
struct tRoadLinkRec;
struct tRoadRouteLink;
struct tRoadDrvPath;
struct tRoadPath;

// A waypoint: a link and the directions it must not be passed in.
enum { ROAD_WP_NOT_AGAINST = 0x1, ROAD_WP_NOT_ALONG = 0x2 };
struct tRoadWaypoint {
    int linkObjId;
    int flags; // ROAD_WP_*
};
struct tRoadWaypointList {
    int count;
    const tRoadWaypoint *wp;
};

// ---- the search graph ----

struct tRoadDijkstraNode {
    int linkIndex;    // slot in the road's link table
    int nodeIndex;    // index on its link
    double s0, s1;    // the piece on the link's reference line [m]
    int pos;          // 0 the piece's first node, 1 its second
    int direction;    // +1 / -1
    double g;         // cost from the start
    double entryCost; // cost of the junction transition into this node
    double h;         // straight-line estimate (not used for the choice)
    tRoadDijkstraNode *pred;
    int graphIndex;   // position in the graph's node order
    int done;         // taken from the open set
};
struct tRoadDijkstraLink {
    int linkObjId; // -1 for an empty slot
    int nNodes;
    tRoadDijkstraNode *nodes;
};
struct tRoadRouteMatchGraph {
    int nLinks;
    tRoadDijkstraLink *links;
    int nNodes;
    tRoadDijkstraNode **order; // all nodes in graph order
    int shortest;              // 1 lengths, 0 times
    int *heap, heapCap;        // open set (graph indices), a binary heap by (g, index)
    int nHeap;
};

// One stretch of a connection on one link.
struct tRoadWPPassage {
    int linkIndex;
    int direction;
    double s0, s1;
};
struct tRoadWPConnection {
    int nPassages;
    tRoadWPPassage *passages; // owned
    double cost;
    tRoadLinkRec *from, *to;
    int fromDir, toDir;
    int failed; // 1: not usable
};

int roadRouteMatchGraphBuild(tRoadInst *road, tRoadRouteMatchGraph *graph, int shortest);
void roadRouteMatchGraphFree(tRoadRouteMatchGraph *graph);
int getWaypointConnection(tRoadInst *road, tRoadRouteMatchGraph *graph, const tRoadLinkRec *from, int fromDir,
                          const tRoadLinkRec *to, int toDir, tRoadWPConnection *out);
// The connections of every consecutive pair in blocks of four: (from -1, to -1), (-1, +1),
// (+1, -1), (+1, +1); startDir, endDir 0 when free. A new array of 4·(n-1), or NULL.
tRoadWPConnection *roadRouteMatchConnections(tRoadInst *road, tRoadRouteMatchGraph *graph,
                                             const tRoadWaypointList *wps, int startDir, int endDir);
void free2DWPConnections(tRoadWPConnection *connections, int nPairs);
// The links of the best directions from waypoint start on, as a NULL-terminated array of new
// records (freed with roadRouteMatchFreeLinkList); the last waypoint reached (start: none), -1.
int createLinkListFromBestWPConnections(tRoadInst *road, const tRoadWPConnection *connections, int n, int start,
                                        tRoadRouteLink ***links, int progress);
void roadRouteMatchFreeLinkList(tRoadRouteLink **links);

// ---- lane choice ----

// Appends to the driving path the paths from `from` at path s sFrom to `to`, changing lanes
// where the link and the side preference ask for it; 0 or -1.
int addPaths2DrivingPath(tRoadInst *road, tRoadDrvPath *dp, tRoadPath *from, tRoadPath *to, double sFrom,
                         double sTo, int dir, int side);
// A lane change from `from` at sFrom to `to`, ending sTo before its end: an existing one that fits,
// or a new connector path; appended. 0 with the offsets used, or -1.
int addConPath(tRoadInst *road, tRoadDrvPath *dp, tRoadPath *from, tRoadPath *to, double sFrom, double sTo,
               double *sStart, double *sEnd);

// ---- tidying a driving path ----

// Replaces the n pieces from `first` on by the k paths (new pieces carry only their path);
// connector paths among the removed pieces are deleted unless they existed before the route by
// links now running or still occur in the driving path. 1, or 0 for a range outside the driving
// path or nothing to do.
int replacePathsInDrvPath(tRoadInst *road, tRoadDrvPath *dp, int first, int n, int k,
                          tRoadPath *const *paths);
// The side a connector path turns to: 1 right or straight on, 0 left, -1 when its ends cannot be
// placed.
int conPGetTurnDir(tRoadInst *road, const tRoadPath *conPath);
// The lane paths between `from` and `to` along the first fully usable lane path of usable kind
// among the successors: their number (0 when `to` follows `from`) and a new array the caller
// frees (NULL for none); -1 when the way ends, enters a junction or changes its link more than
// 10 times.
int findLanePathListBetweenLanePaths(tRoadInst *road, const tRoadPath *from, const tRoadPath *to,
                                     tRoadPath ***list);
// Drops pairs of lane changes on links that take each other back (one to the left and one back
// at any distance, one to the right and one back within 250 m), keeping to the lane; the number
// of pairs dropped.
int roadRouteMatchRemoveBackAndForth(tRoadInst *road, tRoadDrvPath *dp);
// Lengthens the lane changes on links shorter than 40 m made by the route by links now running
// to 40 m: the start moved back (or onto the path before), else the end moved on (or onto the
// path after); the number changed. Offsets changed in place take effect at the next update.
int roadRouteMatchLengthenLaneChanges(tRoadInst *road, tRoadDrvPath *dp);

// ---- routes by waypoint links ----

int RoadAddRouteByLinks(tRoadInst *road, const tRoadWaypointList *wps, int shortest, int side, int startPathObjId,
                        int endPathObjId);
