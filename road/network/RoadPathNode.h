// Road user-path nodes: the nodes (type 4) that shape a user path drawn along a link, each an s
// and a lateral offset t on a reference object (the link, one of its lanes or its reference
// line), resolved to the link's reference line and turned into cubic pieces of t over s; the
// node API. The user path itself (type 1004) belongs to the paths, which tell the nodes where
// their list is. One thread per instance; nothing here runs per cycle.
#pragma once

#include "road/core/RoadList.h"
#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadObjEntry;

// Element kind 6 of the node-list container.
struct tRoadPathNodePriv {
    int objId;        // object id (type 4)
    int flags;        // container bit 1: the piece to the next node has a length
    double s;         // position on the link's reference line (the key) [m]
    double sNext;     // s of the next node [m]
    double length;    // sNext - s [m]
    double sGiven;    // s as given, measured on the reference object by lonRef [m]
    int lonRef;       // 0 from the start, 1 from the end; on links also 2, 3 (the link nodes)
    double t;         // lateral offset as given, positive to the left [m]
    double gradient;  // dt/ds at the node; ROAD_UNSET_VALUE: free
    tRoadCubicPoly p; // t over the piece to the next node, in s - this node's s
    int kind;         // interpolation kind, always smooth
    int refObjId;     // reference object: a link (40), a lane (101) or a reference line (50)
};

// Public record.
struct tRoadPathSTNode {
    double s;        // sGiven [m]
    double t;        // [m]
    double gradient; // ROAD_UNSET_VALUE: free
    int lonRef;
    int refObjId;
};

// What the user paths tell their nodes: the node list of a path (element kind 6, owner = the
// path), the link it lies on (-1 none), and the deletion of a path left with fewer than two
// nodes. The path kind installs it; missing: paths have no nodes.
struct tRoadUserPathNodeHost {
    tRoadNodeList *(*Nodes)(tRoadInst *road, tRoadObjEntry *path);
    int (*LinkId)(tRoadInst *road, tRoadObjEntry *path);
    void (*DeletePath)(tRoadInst *road, int pathId);
};
extern tRoadUserPathNodeHost RoadUserPath_NodeHost;

// ---- internal operations ----

int roadAddPathNode(tRoadInst *road, int pathId, const tRoadPathSTNode *rec, int id);
// s on the link's line and t of the node (t plus the lane's centre for lane references); 0 or -1.
int roadPathNodeGetST(tRoadInst *road, const tRoadPathNodePriv *node, double st[2]);
// Puts the nodes at their positions, dropping those that no longer resolve; 0. The path's
// update runs it before roadUpdatePathNodeList.
int roadResortPathNodeList(tRoadInst *road, tRoadNodeList *list);
// The cubic pieces of t: Hermite pieces, splines through runs of nodes without gradient.
void roadUpdatePathNodeList(tRoadInst *road, tRoadNodeList *list, double smoothing);
// t and dt/ds of the path at s on its list (either may be NULL); the piece, or -1 outside.
int roadCalcPathNodeList(const tRoadNodeList *list, double s, double *t, double *dt);

// ---- public API ----

int RoadAddPathSTNode(tRoadInst *road, int pathId, const tRoadPathSTNode *rec);
int RoadGetPathSTNode(tRoadInst *road, int nodeId, tRoadPathSTNode *rec);
int RoadSetPathSTNode(tRoadInst *road, int nodeId, tRoadPathSTNode *rec);
void RoadDeletePathSTNode(tRoadInst *road, int nodeId);

void roadPathNodeRegisterKinds(void);
