// Road lateral offsets and aligned reference points: the lateral offset (type 103) that shifts
// the centre line of a link, junction link or lane section sideways along s, and the six
// aligned reference points (type 102) of a lane (its borders and centre at the start and end
// of its section) at which junction and path lines may start or end. One thread per instance.
#pragma once

#include "road/network/RoadNode1D.h"

struct tRoadInst;

struct tRoadLateralOffsetPriv {
    int objId;           // object id (type 103)
    tRoadNodeList nodes; // kind 5, owner = objId; t [m], positive to the left
};

// Public record.
struct tRoadLateralOffset {
    int count;
    tRoadNode1D *nodes; // RoadGetLateralOffset allocates them; the caller frees
};

// Kinds of aligned reference points: at the start (0 .. 2) or end (3 .. 5) of the lane's
// section, on its left border, centre and right border.
enum {
    ROAD_ARP_START_LEFT = 0, ROAD_ARP_START_CENTER = 1, ROAD_ARP_START_RIGHT = 2,
    ROAD_ARP_END_LEFT = 3, ROAD_ARP_END_CENTER = 4, ROAD_ARP_END_RIGHT = 5, ROAD_nARPs = 6
};
enum {
    ROAD_ARP_AT_LINE_START = 0x80, // a start point at the start of the reference line
    ROAD_ARP_AT_LINE_END = 0x100   // an end point at the end of the reference line
};

struct tRoadARP {
    int objId;     // object id (type 102, child of its lane)
    int laneId;    // object id of the lane
    int kind;      // ROAD_ARP_*
    int flags;     // ROAD_ARP_AT_LINE_START, ROAD_ARP_AT_LINE_END (set by the update)
    double x, y;   // position [m]
    double dx, dy; // unit direction of the lane's border or centre line there
};

// ---- lateral offsets ----

int roadAddLatOff(tRoadInst *road, int parentId, tRoadLateralOffset *rec, int id);
int roadAddLatOffNode(tRoadInst *road, int offsetId, tRoadNode1D *rec, int dependsOnId, int id);
// Deletes the offset with its nodes and frees it (the carrier's pointer is left to the caller).
void roadDeleteLatOffRec(tRoadInst *road, tRoadLateralOffsetPriv *off);
int RoadAddLateralOffset(tRoadInst *road, int parentId, tRoadLateralOffset *rec);
int RoadGetLateralOffset(tRoadInst *road, int offsetId, tRoadLateralOffset *rec);
int RoadSetLateralOffset(tRoadInst *road, int offsetId, const tRoadLateralOffset *rec);
void RoadDeleteLateralOffset(tRoadInst *road, int offsetId);
int RoadGetLateralOffsetObjId(tRoadInst *road, int id);

// ---- aligned reference points ----

int roadAddARP(tRoadInst *road, int laneId, int kind, int id);
void roadDeleteARP(tRoadInst *road, tRoadARP **slot);
void roadRedefineLaneARPs(tRoadInst *road, int mode, int laneFromId, int laneToId);
int roadUpdateARP(tRoadInst *road, tRoadARP *arp);
int RoadGetARP(tRoadInst *road, int arpId, double xy[2], double *heading);

void roadLateralOffsetRegisterKinds(void);
