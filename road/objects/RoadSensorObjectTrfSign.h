// Road traffic signs (type 601): sign boards hung as parts on a mount, with up to two
// supplementary signs stacked below, and the road's table that maps sign names to small type
// ids. The sensors' records of one sign, of all signs and of the signs along a route, and the
// nearest-40 list of the sign evaluator. One thread per instance; not per cycle.
#pragma once

struct tRoadInst;

// A supplementary sign of the public record; absent when name is NULL or empty.
struct tRoadSOSuppSign {
    char *name;
    char *params;
    char *variant;  // "Default" when none
    int flag;       // kept in 8 bits
    double width, height; // [m]
};

// Public record of a traffic sign (member of tRoadSensorObj).
struct tRoadSOTrfSign {
    char *name;     // sign name (required)
    char *params;   // parameter text, may be NULL
    char *variant;  // display variant; "Default" when none
    int flag;       // kept in 8 bits (read back sign-extended)
    double width, height; // size of the main board [m]
    tRoadSOSuppSign supp[2];
    int orientation; // > 0: +1 (turned round about the mount's vertical axis), else -1
    int latRef;      // on a gantry: 98 foot, 99 far end, 100 or a lane
    double value;    // numeric value of the sign
    double heightOnMount; // part position on the mount [m]
    double latPos;        // [m]; also the sign's t
    double fwdOffset;     // [m]
    double yaw, pitch, roll;      // relative to the mount [deg]
    double partWidth, partHeight; // size of the part on the mount [m]
    char *text;      // kept only when not empty
};

// One board of a tRoadTrfSign.
struct tRoadTrfSignBlock {
    char name[32];
    char params[256];
    int typeId;
    float width, height;
    int flag;       // main sign: its 8-bit flag in the low byte; not filled for supplementary signs
};

// A sign as the sensors read it.
struct tRoadTrfSign {
    int objId;
    int sameDir;         // 1 when the query direction equals the sign's orientation
    double sRoute;       // position along the route (route lists), else 0 [m]
    double xyz[3];
    double dir[3];       // direction of the board
    double hOnMount;     // z minus the mount's z [m]
    double dist2;        // evaluator lists: squared distance to the query point, else 0 [m^2]
    double dxyz[3];      // evaluator lists: offset from the query point, else 0 [m]
    float value;
    tRoadTrfSignBlock main, supp[2];
};

struct tRoadTrfSignList {
    tRoadTrfSign *signs; // owned by the caller
    int n;
};

// Record of RoadGetTrfSignObj (strings are fresh copies the caller frees).
struct tRoadTrfSignObjBoard {
    char *name;     // NULL: an absent supplementary sign
    char *variant;
    float size[2];
};
struct tRoadTrfSignObj {
    double x, y;
    double z;              // above the mount's base [m]
    double heading;        // of the board's direction, 0 .. 360 [deg]
    double carrierHeading; // the mount's heading minus its yaw [deg]
    tRoadTrfSignObjBoard main, supp[2];
    int valid;
};
void RoadFreeTrfSignObj(tRoadTrfSignObj *rec); // its strings

enum { ROAD_TRFSIGN_NEAREST = 40 };
// The sign evaluator's list of the nearest signs, by ascending squared distance.
struct tRoadTrfSignNearList {
    tRoadTrfSign sign[ROAD_TRFSIGN_NEAREST];
    int n;
};

// 0, -7 for an id that is not a sign.
int RoadGetTrfSign(tRoadInst *road, int signId, tRoadTrfSign *rec);
int RoadGetTrfSignObj(tRoadInst *road, int signId, tRoadTrfSignObj *rec);
// objId < 0: every sign of the road (links' lines, junctions', global ones); objId a route: the
// signs along it in route order. The count, -110, -21 for an id that is not a route, -4.
int RoadGetAllTrfSigns(tRoadInst *road, int objId, tRoadTrfSignList *list);
// The type id of a sign name, -19 when no sign of that name was ever added.
int RoadGetTrfSignTypeId(tRoadInst *road, const char *name);
// Enters sign into the list by its squared distance from query; returns that distance.
double addTrfSign2List(tRoadInst *road, int signId, const double query[3], tRoadTrfSignNearList *list);
