// Road routes: named ways through the network (type 1000) that vehicles and traffic follow, each
// routed by a driving path; the road's route table (route id = slot), creation, names, the
// update that derives the route's link elements, link and junction counts, length and closed
// loop from its driving path, splitting, the queries by route id and by object id, the link and
// junction lists handed to callers, and routes built from a list of links. One thread per
// instance; the queries allocate nothing except the lists they hand out.
#pragma once

#include "road/core/RoadObject.h"

struct tRoadInst;
struct tRoadLinkRec;
struct tRoadJunctionRec;
struct tRoadDrvPath;

// A junction an element passes: where it begins in the element and which junction.
struct tRoadRouteJuncRef {
    double offset;              // reference-line length of the element covered before it [m]
    tRoadJunctionRec *junction; // internal junction record
    int juncObjId;              // its object id
};

// One stretch of a route on one link.
struct tRoadRouteLinkElem {
    double s;          // route s where it begins [m]
    double length;     // along the reference lines [m]
    double lengthPath; // along the paths [m]
    tRoadLinkRec *link;
    int direction;     // +1 along the link's reference line, -1 against
    int entryArm;      // arm where the previous element's link is left, -1 none
    int reserved;      // -1
    tRoadRouteJuncRef *junc; // owned, NULL when no junction is passed
};

struct tRoadRoute {
    double length;     // sum of the pieces' lenRef [m]
    double loopStart;  // route s where the closed loop begins (0 without loop) [m]
    double loopLength; // [m]
    int finished;      // 1 after a successful update
    int loopEntry;     // piece index where the loop begins, -1 none
    int routeId;       // slot in the route table
    int objId;
    int nElem, elemCap;
    int nLinks, nJuncs;
    tRoadRouteLinkElem *elems; // owned
    tRoadDrvPath *drvPath;     // owned, NULL none
    void *pathway;             // owned, NULL none (no pathways are made by the library)
    char *name;                // owned, NULL until set
    int nBBox, bboxCap;        // bounding boxes of the builder
    void *bbox;
};

// Public lists (handed out as arrays the caller frees).
struct tRoadRouteLink {
    int direction;          // 1 along the link's reference line, else 0
    double sStart;          // route s where the route enters; minus the part skipped when inside
    double sEnd;            // route s where it leaves; minus the part left when inside
    tRoadLinkInfo linkInfo;
};
struct tRoadRouteJunc {
    int juncObjId;
    int nArms;
    int armObjId[ROAD_JUNC_MAXARMS];
    int linkObjId[ROAD_JUNC_MAXARMS];
    double armAngle[ROAD_JUNC_MAXARMS];
    int entryArm, exitArm;
    int entryLink, exitLink;
};

// ---- records ----

tRoadRoute *roadRouteOf(tRoadInst *road, int objId);   // NULL for other ids
tRoadRoute *roadRouteById(tRoadInst *road, int routeId); // NULL for a free or invalid slot

// ---- creation, deletion, names ----

int RoadAddRoute(tRoadInst *road);
int roadAddRoute(tRoadInst *road, int id);
void RoadDeleteRoute(tRoadInst *road, int objId);
int roadRouteDeleteInvalidRoutes(tRoadInst *road, const tRoadLinkRec *link);
int RoadRouteSetName(tRoadInst *road, int routeId, const char *name);
int RoadRouteObjSetName(tRoadInst *road, int objId, const char *name);
int roadCheckRouteName(tRoadInst *road, const tRoadRoute *route, const char *name, int *objId);

// ---- finishing and update ----

int RoadRouteFinish(tRoadInst *road, int objId);
int roadRouteFinish(tRoadInst *road, tRoadRoute *route);
int RoadRouteUpdate(tRoadInst *road);
int roadUpdateRoutes(tRoadInst *road);
int roadUpdateRoute(tRoadInst *road, int objId);

// ---- splitting ----

// Splits a route at a path of its driving path (the occurrence whose route s is nearest to s):
// the part from that piece on becomes a new route named "Route_%d". The route that now begins
// with the path (the route itself when it was its first), -1 (logged under msg when given).
int roadSplitRoute(tRoadInst *road, int objId, int pathId, double s, const char *msg);
int RoadSplitRoute(tRoadInst *road, int objId, int pathId, double s);

// ---- queries by route id ----

double RoadRouteGetLength(tRoadInst *road, int routeId);
int RoadRouteGetLinkCount(tRoadInst *road, int routeId);
int RoadRouteGetNumOfLinks(tRoadInst *road, int routeId);
int RoadRouteGetJuncCount(tRoadInst *road, int routeId);
int RoadRouteClosed(tRoadInst *road, int routeId, double *loopStart, double *loopLength);
const char *RoadRouteGetNameById(tRoadInst *road, int routeId);
int RoadRouteIdGetRouteObjId(tRoadInst *road, int routeId);

// ---- queries by route object id ----

double RoadRouteObjGetLength(tRoadInst *road, int objId);
int RoadRouteObjGetLinkCount(tRoadInst *road, int objId);
int RoadRouteObjGetJuncCount(tRoadInst *road, int objId);
int RoadRouteObjClosed(tRoadInst *road, int objId, double *loopStart, double *loopLength);
const char *RoadRouteGetNameByObjId(tRoadInst *road, int objId);
int RoadRouteObjIdGetRouteId(tRoadInst *road, int objId);
int RoadRouteIsValid(tRoadInst *road, int objId);
int RoadRouteGetDrvPathObjId(tRoadInst *road, int objId);
int RoadRouteGetType(tRoadInst *road, int objId);

// ---- whole road ----

int RoadGetNumOfRoutes(tRoadInst *road);
int RoadGetRouteCount(tRoadInst *road);
int RoadRouteGetIdByName(tRoadInst *road, const char *name);
int RoadRouteGetObjIdByName(tRoadInst *road, const char *name);
int RoadRouteGetRouteObjIds(tRoadInst *road, int **ids);

// ---- link and junction lists ----

int RoadRouteGetLinkList(tRoadInst *road, int routeId, tRoadRouteLink **list);
int RoadRouteObjGetLinkList(tRoadInst *road, int objId, tRoadRouteLink **list);
int RoadRouteGetJuncList(tRoadInst *road, int routeId, tRoadRouteJunc **list);
int RoadRouteObjGetJuncList(tRoadInst *road, int objId, tRoadRouteJunc **list);
int RoadGetRouteObjIds(tRoadInst *road, int linkObjId, int **ids);

// ---- a route from a list of links ----

// links: a NULL-terminated array of link passages (direction flag and link id are read).
int RoadAddRouteByLinkList(tRoadInst *road, int unused, tRoadRouteLink **links);

void roadRouteRegisterKind(void);
