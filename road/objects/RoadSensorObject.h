// Road sensor objects: the roadside and surface objects that sensors, traffic and display see
// (type codes 600 .. 654). What all their kinds share: the public record, where each kind may be
// placed, the carriers' item lists that hold them, the dispatch of add, get, set, delete and
// update to the kind modules, and the small queries common to all. One thread per instance;
// not per cycle.
#pragma once

#include "road/objects/RoadSensorObjectBridge.h"
#include "road/objects/RoadSensorObjectGeometry.h"
#include "road/objects/RoadSensorObjectGuidePost.h"
#include "road/objects/RoadSensorObjectMount.h"
#include "road/objects/RoadSensorObjectRoadMarking.h"
#include "road/objects/RoadSensorObjectTrfBarrier.h"
#include "road/objects/RoadSensorObjectRoadPainting.h"
#include "road/objects/RoadSensorObjectRoadSurface.h"
#include "road/objects/RoadSensorObjectSignPlate.h"
#include "road/objects/RoadSensorObjectTrfLight.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "road/objects/RoadSensorObjectTreeStrip.h"
#include "road/objects/RoadSensorObjectTunnel.h"

struct tRoadInst;
struct tRoadXYItemList;

// The public record of a sensor object: the member of its type code. The caller owns it; texts
// handed out are fresh copies freed with RoadFreeObjectContent, texts handed in are copied.
// The members of the kinds still to come join here with their modules.
union tRoadSensorObj {
    tRoadSOMount Mount;       // 600
    tRoadSOTrfSign TrfSign;   // 601
    tRoadSOTrfLight TrfLight; // 602
    tRoadSOTrfBarrier TrfBarrier;   // 603
    tRoadSORoadMarking RoadMarking; // 604
    tRoadSORoadPainting RoadPainting; // 605
    tRoadSORoadSurface RoadSurface;   // 606
    tRoadSOGuidePost GuidePost; // 607
    tRoadSOBridge Bridge;       // 650
    tRoadSOTunnel Tunnel;       // 651
    tRoadSOTreeStrip TreeStrip; // 652
    tRoadSOSignPlate SignPlate; // 653
    tRoadSOGeometry Geometry;   // 654
};

// Item list of the carrying reference line that holds the objects of a type code (signs and
// lights: of their mount's line); -1 for a code that is no sensor object.
int roadSensorObjItemList(int type);

// ---- add, get, set, delete ----

// The new object's id, or -1 (logged).
int RoadAddSensorObject(tRoadInst *road, int parentId, int type, const tRoadSensorObj *rec);
int roadAddSensorObject(tRoadInst *road, int parentId, int type, const tRoadSensorObj *rec,
                        int wantedId);
// 0, -7 invalid id, -1 a type that is no sensor object.
int RoadGetSensorObject(tRoadInst *road, int id, tRoadSensorObj *rec);
// 0 and the object queued; -7, -1, -19 when the kind refuses the record.
int RoadSetSensorObject(tRoadInst *road, int id, const tRoadSensorObj *rec);
// Deletes the object, a mount with everything hung on it; 0, or the id check's code.
int RoadDeleteSensorObject(tRoadInst *road, int id);
// Deletes a mount only when nothing hangs on it: 0, else the number of its parts (nothing
// deleted); the id check's code for an id that is not a mount.
int RoadDeleteUnusedMount(tRoadInst *road, int mountId);

// ---- queries ----

// One instance of an object repeated along the road (guide posts, trees, geometry objects).
struct tRoadSensorObjListEntry {
    double xyz[3];        // [m]
    double rpy[3];        // roll, pitch, heading [deg]
    double scale[3];
    int objId;
    char *name1;          // geometry objects: the geometry file; else NULL
    char *name2;          // the object's text or tree name; NULL none
};
// The instances of a repeated object in a new array (*list must be NULL); their number, 0 for a
// kind that is not repeated (the list left NULL); -7, or -1 for a list that is NULL or holds an
// array (logged).
int RoadGetSensorObjectList(tRoadInst *road, int id, int useTerrain, tRoadSensorObjListEntry **list);

// Where a part sits on its mount and in the world (or a mount itself).
struct tRoadSensorObjPos {
    int mountId;          // the mount of a part; -1 for a mount
    double local[3];      // offset on the mount (forward, left, up), turned round with the part [m]
    double localRPY[3];   // roll, pitch, yaw relative to the mount [deg]
    double xyz[3];        // world position [m]
    double rpy[3];        // world roll, pitch, yaw [deg]
    double dir[3];        // direction vector of the part; 0 for a mount
};
// 0, -1 for a kind other than mount, sign or light (or a part not on a mount), -7.
int RoadSensorObjectGetPosition(tRoadInst *road, int id, tRoadSensorObjPos *pos);

// Display positions (RoadGetObjectRotPositions): mounts, signs and lights give one point (x, y, z)
// and one heading [deg]; a mount's flag 1 asks for its symbol's place beside the pole.

// Ids in a new array the caller frees (none when the count is 0); the count or a negative code.
// The mounts of the reference line of an object (its own or its nearest ancestor's).
int RoadGetMountObjIds(tRoadInst *road, int id, int **ids);
// The signs / the lights hung on a mount, in its part order.
int RoadGetTrfSignObjIds(tRoadInst *road, int mountId, int **ids);
int RoadGetTrfLightObjIds(tRoadInst *road, int mountId, int **ids);
// Every part hung on a mount (signs and lights), in its part order.
int RoadGetMountPartObjIds(tRoadInst *road, int mountId, int **ids);

// ---- boxes for the sensors' spatial queries ----

// One oriented box of the spatial item list, which owns it.
struct tRoadSOBox {
    double centre[3];  // first: the spatial list sorts by it
    int objId;
    double ext[3];     // full extents along the box's x, y, z axes [m]
    double yAxis[3];
    double xAxis[3];   // the z axis is x cross y
    double key[3];     // the key position (the centre)
    int objId2;        // the object id again
    int kind;          // ROAD_SOBOX_*
};
enum { ROAD_SOBOX_MOUNT = 10, ROAD_SOBOX_TRFSIGN = 11, ROAD_SOBOX_TRFLIGHT = 12, ROAD_SOBOX_GUIDEPOST = 40,
       ROAD_SOBOX_TREE = 50, ROAD_SOBOX_GEOMETRY = 60 };
// Adds the object's box (mounts of kinds 1 and 5 only) to the list; 0, -4 when memory runs out,
// -1 for an id of another type.
int addMount2XYItemList(tRoadInst *road, int mountId, tRoadXYItemList *list);
int addTrfSign2XYItemList(tRoadInst *road, int signId, tRoadXYItemList *list);
int addTrfLight2XYItemList(tRoadInst *road, int lightId, tRoadXYItemList *list);
// One box per guide post, one per tree (trees up to 10 m beyond the carriageway).
int addGuidePost2XYItemList(tRoadInst *road, int id, tRoadXYItemList *list);
int addTreeStripe2XYItemList(tRoadInst *road, int id, tRoadXYItemList *list);
// One box per instance of a geometry object: the scaled asset's box, turned with the instance.
int addGeoObj2XYItemList(tRoadInst *road, int id, tRoadXYItemList *list);
// Frees the boxes of a list made by these functions, and the list.
void roadSOBoxListFree(tRoadXYItemList *list);

// ---- the reference lines' side ----

// Rewrites the positions of the sensor objects of a reference line whose direction is being
// reversed (t and lateral references mirrored, longitudinal references exchanged).
void roadReverseSensorObjectDef(tRoadInst *road, int refLineId);

// Registers the kinds 600 .. 602, 605 .. 607, 650 .. 654 and the sensor objects' services.
void roadSensorObjectRegisterKinds(void);
