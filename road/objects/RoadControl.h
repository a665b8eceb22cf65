// Road controllers: traffic-light controllers (700: lights and stops that switch together, their
// phase programme) and right-of-way controllers (701: at a junction or on a link, which paths give
// way to which, by hand or from the junction's layout). Built with the road, one thread per
// instance; the right-of-way lists handed out are the controller's own and allocate nothing.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadMarkerPriv;
struct tRoadTrfLightPriv;

enum { ROAD_CTRL_nPHASES = 5 };

// ---- public records (copies; the caller frees the texts) ----

// A controller as handed in and out. A right-of-way controller uses only the name.
struct tRoadCtrl {
    char *name;
    int initialPhase;                 // phase the lights start in (0 .. 4)
    double phase[ROAD_CTRL_nPHASES];  // durations of phases 0 .. 4 [s]; 0 skips the phase
    char *startCondition;             // expression the traffic-light model compiles, NULL none
};

// One traffic-light controller of RoadCtrlGetAllCtrlTL.
struct tRoadCtrlTLInfo {
    char *name;            // copy, "" when none
    char *startCondition;  // copy, "" when none
    int objId;
    int reserved;          // always 16, read by nobody
    int initialPhase;
    double phase[ROAD_CTRL_nPHASES];
};
// A vector of them, owned by the caller (RoadCtrlFreeTLInfoVec frees entries and texts).
struct tRoadCtrlTLInfoVec {
    tRoadCtrlTLInfo *entries;
    int n;
};

// One light of a controller (RoadCtrlGetTrfLights).
struct tRoadCtrlTrfLight {
    double x, y, z;     // position of the light [m]
    double dx, dy, dz;  // its direction
    int kind;           // light kind
    int objId;
};

// The stop markers of a traffic-light controller (RoadCtrlGetDrvStop); ids owned by the caller.
struct tRoadCtrlDrvStops {
    int *ids;
    int n;
};

// ---- internal records ----

struct tRoadCtrlTL {
    int objId;
    int slot;                         // index in the road's table
    int initialPhase;
    char *name;                       // unique among traffic-light controllers, owned
    char *startCondition;             // owned, NULL none
    double phase[ROAD_CTRL_nPHASES];  // [s]
    int nLights, capLights;
    tRoadTrfLightPriv **lights;       // NULL: a free slot
    int nStops, capStops;
    tRoadMarkerPriv **stops;          // the stop markers; NULL: a free slot
};

// Where a path with right of way crosses a path that gives way.
struct tRoadCtrlRoWRightOfWay {
    int pathObjId;          // the path with right of way
    double sGiveWay;        // path s of the crossing on the give-way path, -1 until computed [m]
    double sRightOfWay;     // path s of the crossing on this path, -1 until computed [m]
    double widthGiveWay;    // width of the give-way path at the crossing [m]
    double widthRightOfWay; // width of this path there [m]
    double angle;           // crossing angle, positive when this path comes from the right [deg]
    double x, y;            // crossing point [m]
};
struct tRoadCtrlRoWGiveWay {
    int pathObjId;          // the path that gives way
    int nRightOfWay;
    tRoadCtrlRoWRightOfWay *rightOfWay; // owned, one entry per path
};
struct tRoadCtrlRoWStop {
    int stopObjId;          // the stop marker
    int nGiveWay;
    tRoadCtrlRoWGiveWay *giveWay; // owned
};
struct tRoadCtrlRoW {
    int objId;
    int slot;
    int parentObjId;        // the junction or link
    char *name;             // owned
    int nStops;
    tRoadCtrlRoWStop *stops; // owned
};

// ---- kinds ----

// Registers the kinds 700 and 701 with their road-wide update tasks and the services the
// lights and the network ask of them; roadObjectsRegisterKinds runs it.
void roadControlRegisterKinds(void);
tRoadCtrlTL *roadCtrlTLOf(tRoadInst *road, int id);   // NULL for other ids
tRoadCtrlRoW *roadCtrlRoWOf(tRoadInst *road, int id); // NULL for other ids

// ---- both kinds ----

// Type 700 or 701 (the parent is used by 701 only); the new or existing controller's id, or
// -1 (logged).
int RoadAddCtrlObject(tRoadInst *road, int parentId, int type, const tRoadCtrl *rec);
// 700: every field, 701: the name; 0, -1 for other types, -7 for an invalid id.
int RoadGetCtrlObject(tRoadInst *road, int id, tRoadCtrl *rec);
int RoadSetCtrlObject(tRoadInst *road, int id, const tRoadCtrl *rec);
int RoadDeleteCtrlObject(tRoadInst *road, int id);
// Frees the texts of a record (the record stays).
void RoadCtrlFreeContent(tRoadCtrl *rec);
// A stop marker joins or leaves the controller of either kind; 0, -1.
int roadCtrlAddStop(tRoadInst *road, int ctrlId, int stopId);
int roadCtrlRemoveStop(tRoadInst *road, int ctrlId, int stopId);
// Ids of all traffic-light controllers then all right-of-way controllers (slot order) in a new
// array: their count, -1 none, -110 without road.
int RoadCtrlGetCtrlObjIds(tRoadInst *road, int **ids);
// The same for one kind (700 or 701; 0 for other types).
int RoadCtrlGetCtrlOfTypeObjIds(tRoadInst *road, int type, int **ids);

// ---- traffic-light controllers ----

int roadAddCtrlTrfLight(tRoadInst *road, const tRoadCtrl *rec, int wantedId);
int roadDeleteCtrlTrfLight(tRoadInst *road, int id);
int RoadCtrlTrfLightAddTrfLight(tRoadInst *road, int ctrlId, int lightId);
int RoadCtrlTrfLightRemoveTrfLight(tRoadInst *road, int ctrlId, int lightId);
int RoadCtrlTrfLightAddStop(tRoadInst *road, int ctrlId, int stopId);
int RoadCtrlTrfLightRemoveStop(tRoadInst *road, int ctrlId, int stopId);
int roadCtrlTrfLightAddTrfLight(tRoadInst *road, int ctrlId, int lightId);
int roadCtrlTrfLightRemoveTrfLight(tRoadInst *road, int ctrlId, int lightId);
int roadCtrlTrfLightAddStop(tRoadInst *road, int ctrlId, int stopId);
int roadCtrlTrfLightRemoveStop(tRoadInst *road, int ctrlId, int stopId);
// Appends one entry per traffic-light controller in slot order (for the simulation,
// application 2, those without lights are left out); the vector's count.
int RoadCtrlGetAllCtrlTL(tRoadInst *road, tRoadCtrlTLInfoVec *vec);
void RoadCtrlFreeTLInfoVec(tRoadCtrlTLInfoVec *vec);
// The controller's lights in slot order in a new array (*list NULL for none): the count, -4.
int RoadCtrlGetTrfLights(tRoadInst *road, int ctrlId, tRoadCtrlTrfLight **list);
// The ids of its stop markers in slot order in a new array: the count, -4.
int RoadCtrlGetDrvStop(tRoadInst *road, int ctrlId, tRoadCtrlDrvStops *out);
// 0 when no traffic-light controller has the name; else -2 with its id (flag set) or -1 with
// *id -1.
int roadCheckCtrlTrfLightName(tRoadInst *road, const char *name, int flag, int *id);
int roadUpdateTLCtrls(tRoadInst *road); // the update task: reports each controller updated

// ---- right-of-way controllers ----

int roadAddCtrlRightOfWay(tRoadInst *road, int parentId, const tRoadCtrl *rec, int wantedId);
int roadDeleteCtrlRightOfWay(tRoadInst *road, int id);
int RoadCtrlRoWAddStop(tRoadInst *road, int ctrlId, int stopId);
int RoadCtrlRoWRemoveStop(tRoadInst *road, int ctrlId, int stopId);
int RoadCtrlRoWStopAddGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId);
int RoadCtrlRoWStopRemoveGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId);
int RoadCtrlRoWGiveWayPathAddRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                        const tRoadCtrlRoWRightOfWay *row);
int RoadCtrlRoWGiveWayPathRemoveRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                           const tRoadCtrlRoWRightOfWay *row);
int roadCtrlRoWAddStop(tRoadInst *road, int ctrlId, int stopId);
int roadCtrlRoWRemoveStop(tRoadInst *road, int ctrlId, int stopId);
int roadCtrlRoWStopAddGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId);
int roadCtrlRoWStopRemoveGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId);
int roadCtrlRoWGiveWayPathAddRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                        const tRoadCtrlRoWRightOfWay *row);
int roadCtrlRoWGiveWayPathRemoveRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                           const tRoadCtrlRoWRightOfWay *row);
// The controller's own arrays (read only): stops, a stop's give-way paths, a give-way path's
// right-of-way paths; their count, -1 (array NULL) where the stop or path is not listed.
int RoadCtrlRoWGetStopList(tRoadInst *road, int ctrlId, const tRoadCtrlRoWStop **stops);
int RoadCtrlRoWStopGetGiveRoWPathList(tRoadInst *road, int stopId, const tRoadCtrlRoWGiveWay **list);
int RoadCtrlRoWGiveWayPathGetRightOfWayList(tRoadInst *road, int stopId, int pathId,
                                            const tRoadCtrlRoWRightOfWay **list);
int RoadCtrlRoWGetParentObjId(tRoadInst *road, int ctrlId); // -7 for other ids
int roadUpdateRoWCtrls(tRoadInst *road); // the update task: drops stale entries, crossings

// ---- give-way markers generated from a junction's layout ----

// For a junction, one of its arms, or a lane path leading into a junction; 0, -1, -7. The stops
// are markers on the line that the give-way path's s is measured on (its junction link's), for
// its direction of travel, in the junction's controller (a lane path's: its link's), which is
// made when missing ("Junction <n>", "Link <n>") and loses what an earlier run made there.
int RoadCtrlRoWAddGiveWayMarkers(tRoadInst *road, int id);
// Removes what was generated for a junction, an arm or a link; 0, -7.
int RoadCtrlRoWDeleteGiveWayMarkers(tRoadInst *road, int id);

// ---- lights with their controllers' programmes (the traffic's and the sensors' view) ----

// One light of RoadGetAllTrfLights.
struct tRoadTrfLightInfo {
    char *ctrlName;        // the controller's, copy ("" none)
    char *startCondition;  // copy ("" none)
    int ctrlObjId;
    int kind;              // light kind
    int flag[2];           // both 1
    int initialPhase;
    double sRoute;         // route s of the stop it guards (0 for the lights of all controllers) [m]
    double x, y, z;        // the light [m]
    double phase[ROAD_CTRL_nPHASES];
};
struct tRoadTrfLightList {
    tRoadTrfLightInfo *lights; // owned by the caller with its texts (RoadFreeTrfLightList)
    int n;
};
// One light of RoadGetAllLinkTrfLights: as above, with its direction after its position.
struct tRoadLinkTrfLightInfo {
    char *ctrlName;
    char *startCondition;
    int ctrlObjId;
    int kind;
    int flag[2];
    int initialPhase;
    double sRoute;         // 0
    double x, y, z;
    double dx, dy, dz;     // direction of the light
    double phase[ROAD_CTRL_nPHASES];
};
struct tRoadLinkTrfLightList {
    tRoadLinkTrfLightInfo *lights;
    int n;
};

// The controller of a light, -1 for an id that is not a light.
int RoadGetTrfLightCtrl(tRoadInst *road, int lightId);
// routeObjId < 0: the lights of every traffic-light controller (slot order, those without
// lights add none); a route (type 1000): the lights of the controllers of the traffic-light
// stops met along it, at the stops' route s. The list is emptied first; its count, -21 for an
// id that is not a route, -110 without road, -4.
int RoadGetAllTrfLights(tRoadInst *road, int routeObjId, tRoadTrfLightList *list);
// The lights with a controller on the line of the link with that index (the link table's):
// their count, -1 for an index without link, -110 without road, -4.
int RoadGetAllLinkTrfLights(tRoadInst *road, int linkIdx, tRoadLinkTrfLightList *list);
void RoadFreeTrfLightList(tRoadTrfLightList *list);
void RoadFreeLinkTrfLightList(tRoadLinkTrfLightList *list);
