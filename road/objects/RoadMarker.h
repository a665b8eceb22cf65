// Road markers (types 400 to 460): points or stretches on the reference line of a link or
// junction link that tell whoever drives along it of a speed limit, a stop, a pylon, a maneuver
// command, jump or trigger, wind, or values of a user-defined type. Owns the marker records and
// their parameter blocks; the marker types live in the road's table (road/core/RoadMarkerType.h).
// Markers are added, changed and deleted while a road is built, and read while it runs; one
// thread per instance, the lists allocate for the caller.
#pragma once

#include "road/core/RoadList.h"
#include "road/core/RoadMarkerType.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadRefLinePriv;
struct tRoadMaterialPriv;

// Built-in marker type indices, in the order RoadNew registers them.
enum {
    ROAD_MARKER_DRVSPEED = 0, ROAD_MARKER_DRVSTOP = 1, ROAD_MARKER_DRVPYLON = 2,
    ROAD_MARKER_ENVWIND = 3, ROAD_MARKER_DRIVMANTRIGGER = 4, ROAD_MARKER_DRIVMANCMD = 5,
    ROAD_MARKER_DRIVMANJUMP = 6, ROAD_MARKER_nBUILTIN = 7
};
// Type codes of the marker kinds.
enum {
    ROAD_OT_MARKER_DRVSTOP = 401, ROAD_OT_MARKER_DRIVMANCMD = 420, ROAD_OT_MARKER_DRIVMANJUMP = 421,
    ROAD_OT_MARKER_DRIVMANTRIGGER = 422, ROAD_OT_MARKER_ENVWIND = 440
};
// Bits of tRoadMarkerPriv::flags.
enum { ROAD_MARKER_POINT = 0x2, ROAD_MARKER_RANGE = 0x4, ROAD_MARKER_ACTIVE = 0x20 };
enum { ROAD_RL_ITEMS_MARKERS = 1 }; // the reference line's item list of markers

// ---- public records (copies; angles in degrees, speeds in their unit) ----

struct tRoadMarkerDrvSpeed {
    double s;        // longitudinal position [m]
    double s2;       // second position (road files up to 8.0 only) [m]
    double t;        // lateral position [m] (ignored: follows dirValidity)
    int lonRef;      // longitudinal reference of s (RLR_*)
    int lonRef2;     // the same of s2
    int latRef;      // lateral reference (ignored: follows dirValidity)
    int dirValidity; // 1 for traffic along the reference line, -1 against it
    double speed;    // speed limit [unit]
    char *unit;      // "kmh", "mph", else m/s
    char *tag;
};
struct tRoadMarkerDrvStop {
    double s, t;
    int lonRef, latRef;
    int dirValidity;
    int stopKind;    // kind of stop (the controller's kind when it has one)
    int ctrlObjId;   // traffic-light or right-of-way controller, -1 none
    double value;    // the driver's value, stored as given
    char *tag;
};
struct tRoadMarkerDrvPylon {
    double s, t;     // t and latRef are the pylon's own
    int lonRef, latRef;
    int dirValidity;
    double value;
    char *tag;
};
struct tRoadMarkerDrivManCmd { // maneuver command (420) and maneuver jump (421)
    double s;
    int lonRef;
    int dirValidity;
    char *text;      // NULL reads as ""
    char *tag;
};
struct tRoadMarkerDrivManTrigger {
    double s;
    int lonRef;
    int dirValidity;
    int trigger1, trigger2;
    char *tag;
};
struct tRoadMarkerEnvWind {
    double s, s2;
    int lonRef, lonRef2;
    int dirValidity;
    double speed;    // wind speed [unit]
    double angle;    // wind direction [deg]
    char *unit;
    char *tag;
};
struct tRoadMarkerUser {
    double s, s2, t;
    int lonRef, lonRef2, latRef;
    int dirValidity;
    int active;      // non-zero: the marker is in effect
    char *typeName;  // name of its marker type
    void *params;    // parameter block laid out by the type's descriptors; NULL: unchanged (set)
};
// One member per kind; the type code says which one is meant. The caller owns the record and
// frees what it holds with RoadFreeObjectContent.
union tRoadMarker {
    tRoadMarkerDrvSpeed DrvSpeed;             // 400
    tRoadMarkerDrvStop DrvStop;               // 401
    tRoadMarkerDrvPylon DrvPylon;             // 402
    tRoadMarkerDrivManCmd DrivManCmd;         // 420, 421
    tRoadMarkerDrivManTrigger DrivManTrigger; // 422
    tRoadMarkerEnvWind EnvWind;               // 440
    tRoadMarkerUser User;                     // 460
};

// ---- internal record ----

// A path whose point-marker list holds the marker.
struct tRoadMarkerPathRef {
    int pathObjId; // -1: a free entry
    double s;      // the marker's s on that path [m]
};

// Owned by the marker's object-table entry. Its head is the item of the line's marker list:
// item.ObjId is the marker's own id, item.s its resolved start s0 (the list's sort key) and
// item.sEnd its resolved end s1 (which a marker combination may cut back).
struct tRoadMarkerPriv {
    tRoadItem item;
    double pos[3];          // x, y, z at the start (update) [m]
    double sDef, s2Def;     // s and s2 as defined [m]
    double tDef;            // t as defined [m]
    int lonRef, lonRef2;    // longitudinal references of sDef and s2Def
    int latRef;             // lateral reference
    int refLineObjId;       // the carrying reference line
    int dependsOnObjId;     // the object the position refers to, -1 the reference line
    double sRef, tRef;      // resolved start on the reference line [m]
    int typeIndex;          // marker type index
    int type;               // type code 400 .. 460
    int dirValidity;        // 1 or -1 (anything else leaves the marker invalid)
    double heading;         // of the line at the marker [rad]
    double normal[3];       // road surface normal at the marker
    unsigned flags;         // ROAD_MARKER_*
    char *tag;              // owned, NULL none
    tRoadMaterialPriv *material; // appearance, owned; never set in this system
    char **paramNames;      // user markers: the name of each parameter (32 entries), owned
    int dspList;            // display handle of RoadGetMarkerDspList
    int nPathRefs, capPathRefs;
    tRoadMarkerPathRef *pathRefs; // owned
    void *params;           // parameter block, owned (strings in it too)
    int pathOpposite;       // 1: measured on a path, it holds against the path's direction
};

// Parameter blocks of the built-in kinds (the stop's is longer than its format says).
struct tRoadMarkerSpeedParams { double speed; char *unit; };          // speed in m/s
struct tRoadMarkerStopParams { double value; int stopKind; int ctrlObjId; };
struct tRoadMarkerWindParams { double speed; double angle; char *unit; }; // m/s, rad
struct tRoadMarkerTriggerParams { int trigger2; int trigger1; };

// One evaluated marker, as the lists hand them out.
struct tRoadMarkerInfo {
    double s;          // on the reference line (route lists: on the route) [m]
    double t;          // resolved on the reference line [m]
    double x, y, z;    // [m]
    int latRef;
    int typeIndex;
    int objId;
    int active;        // the active bit
    int dirValidity;
    const void *params; // the marker's own parameter block (read only)
};

// ---- kinds ----

// Registers the marker kinds (400 .. 460) and fills the hooks of the network and the reference
// lines for reversing and deleting them; roadObjectsRegisterKinds runs it.
void roadMarkerRegisterKinds(void);
tRoadMarkerPriv *roadMarkerOf(const tRoadObjEntry *e); // NULL for other entries

// ---- add, get, set, delete, update ----

int RoadAddMarker(tRoadInst *road, int parentId, int type, const tRoadMarker *rec);
// The new marker's object id, or -1 (logged, nothing left behind).
int roadAddMarker(tRoadInst *road, int parentId, int type, const tRoadMarker *rec, int wantedId);
// Fills the member record of the marker's kind: 0; -1 for another type; -18 for a user marker of
// an unknown type; the id check's code.
int RoadGetMarker(tRoadInst *road, int id, tRoadMarker *rec);
int RoadSetMarker(tRoadInst *road, int id, const tRoadMarker *rec);
int RoadDeleteMarker(tRoadInst *road, int id);
int roadDeleteMarker(tRoadInst *road, tRoadObjEntry *e); // 0, or -1 when nothing was deleted
// Deletes the markers of a line's marker list from the last to the first (stops at the first
// failure) and frees the list's array.
void roadDeleteMarkerList(tRoadInst *road, tRoadItemList *list);
int roadUpdateMarker(tRoadInst *road, tRoadMarkerPriv *m); // always 0
// Reverses the definitions of every marker on a line whose link was reversed, and queues them.
void roadReverseMarkerDef(tRoadInst *road, tRoadRefLinePriv *line);

// ---- lists (the out array belongs to the caller; it is passed NULL) ----

// Bit n of typeMask selects type index n. Each returns the number of entries or a negative code.
int RoadGetMarkerByMarkerObjId(tRoadInst *road, int id, tRoadMarkerInfo *info); // 0 or -1
int RoadRefLineGetAllMarkerByObjId(tRoadInst *road, int refLineId, int typeMask, tRoadMarkerInfo **out);
int RoadLinkGetAllMarkerByObjId(tRoadInst *road, int id, int typeMask, tRoadMarkerInfo **out);
int RoadLinkGetAllMarker(tRoadInst *road, int linkIdx, int typeMask, tRoadMarkerInfo **out);
// The markers of a line's marker list selected by typeMask, appended to *out (count *n, room
// *cap, starting at startCap entries); the new count or -4.
int roadMarkerListAppend(const tRoadItemList *list, int typeMask, int startCap, tRoadMarkerInfo **out,
                         int *n, int *cap);
// The junction at the end of the link that the marker faces; -1 (logged) for markers off links.
int RoadMarkerGetNextJunction(tRoadInst *road, int id);

// ---- parameter blocks of user-defined markers ----

// A new zeroed block of the type's size with every parameter copied (strings duplicated); 0, or
// -1 with *out NULL.
int roadCpyUserMarkerParamStruct(const tRoadMarkerTypeInfo *type, const void *src, void **out);
// Frees the strings of a block of the type (not the block).
void roadFreeUserMarkerParams(const tRoadMarkerTypeInfo *type, void *block);

// ---- combinations along a link ----

struct tRoadMarkerCombItem {
    int reserved;              // left 0
    unsigned flags;            // ROAD_COMB_BEGINS: starts in the interval; ROAD_COMB_ENDS: ends with it
    tRoadMarkerPriv *marker;
};
struct tRoadMarkerComb {
    double s0, s1;             // the interval on the reference line [m]
    int count;                 // items
    int capacity;              // allocated items (7 at first, doubled)
    int typeMask;              // bit n: an item of type index n is in the interval
    tRoadMarkerCombItem *items; // NULL when none
};
// The intervals of the markers of the object's lane topology selected by typeMask, in ascending
// s; NULL and *n 0 when none. Frees with roadDeleteMarkerComb.
tRoadMarkerComb *roadCreateMarkerComb(tRoadInst *road, int objId, int typeMask, int *n);
void roadDeleteMarkerComb(tRoadMarkerComb *comb, int n);
// The first item of interval k with the type index and direction validity, with its position
// in *pos; NULL when none.
tRoadMarkerPriv *roadCheckComb(const tRoadMarkerComb *comb, int n, int k, int typeIndex,
                               int dirValidity, int *pos);
// Rebuilds every link's combination of all types (mask 0xFFFF); the builder's finish runs it.
void roadMarkerCombBuildAll(tRoadInst *road);
