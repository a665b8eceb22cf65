// Lane choice: the target lane of a lateral step in the lane block of a road evaluation, and
// whether a lane path can be driven on at a coordinate. Stateless, allocation free.
#pragma once

struct tRoadLaneListExt;
struct tRoadLaneListExtEntry;

enum {
    RU_TrgLane_Found = 0,
    RU_TrgLane_NoCurrent = -2,  // the lane block has no current lane
    RU_TrgLane_RoadEdge = 3,    // the road ends before the target
    RU_TrgLane_Blocked = 4,     // a lane of kind 11 or 12 on the way or as the target
    RU_TrgLane_TooNarrow = 5,   // the target is narrower than the width asked + 0.2 m
    RU_TrgLane_NotDrivable = 6  // absolute, drivable only, and the target's kind is not drivable
};

struct tRU_LaneChangeTrgLane {
    int absolute;     // 0: nLanes lanes away; else lane trgIndex on side trgSide
    int drivableOnly; // relative: lanes of other kinds than 0, 17, 18 are not counted;
                      // absolute: such a target is refused
    int nLanes;       // relative: positive to the left, negative to the right
    int trgSide;      // absolute: 0 left, 1 right in driving direction
    int trgIndex;     // absolute: index on that side (outward from 0)
    const tRoadLaneListExt *laneBlock;      // lanes at the object, side 0 the first list
    double widthReq;                        // [m]
    const tRoadLaneListExtEntry *trgLane;   // out: the target (codes 4 .. 6: the lane concerned,
                                            // 3: the last lane passed), NULL none
};

// One of the RU_TrgLane_* codes.
int RU_LaneChange_GetTrgLane(tRU_LaneChangeTrgLane *req);

// 1 when the lane path (of the lane) can be driven on at path coordinate s: a lane path of a lane
// of kind 0, 17 or 18, in a drivable section there, with traffic density > 0; else 0.
int p_RU_ValidDrivingLanePath(int pathId, double s);
int p_RU_ValidDrivingLane(int laneId, double s);

// ---- lanes ahead: the strategic evaluation ----
// For an object's own lane (1) and its neighbours on the left (0) and the right (2): how far
// each lane can be followed along the object's dynamic path, whether it runs into a junction or
// ends, and whether (and by how many lanes) the object must change lanes to stay on its path.
// Refreshed incrementally: a lane is walked again only when the dynamic path has grown or the
// object comes within 400 m of what was found; otherwise its distance is counted down.

struct tRoadPath;

constexpr int RU_MultiLane_None = -99999; // no lane change asked, no length for it

struct tRU_MultiLane_StrategicRes {
    int status[3];      // >= 0 nothing decisive (the nPath of the last walk), -1 junction ahead,
                        // -2 the lane ends, leaves the path or a change is asked
    double dist[3];     // from the object to what the walk found [m]
    const tRoadPath *lanePath[3]; // the lane's path at the last reset
    int deadEnd[3];     // 1: the lane ends without a usable way on and no junction after it
    int noJunctionAhead; // lane 1's link has no junction at its end in driving direction
    int junctionAhead;  // a walk reached a lane that continues into a junction
    int changeReq;      // lanes to change to stay on the path, positive left; RU_MultiLane_None
    int changeReqSet;   // 1 once changeReq was set
    double changeLength; // lane available for that change [m]; RU_MultiLane_None
    int nLanesLeft;     // drivable lanes beside the current one on the left
    int nLanesRight;
    double horizon;     // look-ahead horizon [m]
};

struct tRU_MultiLane_Strategic {
    tRU_MultiLane_StrategicRes Res; // zero-filled on creation
    double sLast;                   // sPath of the previous call
};

struct tRU_MultiLane_StrategicIO {
    double v;         // horizon: the object's speed [m/s]
    double tPerLane;  // horizon: time per lane change [s]
    double sPath;     // the object's coordinate on its current lane path [m]
    int pathIds[10];  // the dynamic path in driving order
    int nPath;
    int leftAvail;    // in and out: evaluate lane 0 (cleared on a junction or without traffic)
    int rightAvail;   // the same for lane 2
    int laneId[3];    // lane object ids of lanes 0, 1, 2
    int drvOn[3];     // non-zero: the lane may be driven on
    int inDrvDir[3];  // 1: the lane runs in the object's driving direction
    const tRoadPath *curLanePath; // the current lane's path
    tRU_MultiLane_StrategicRes result; // out
};

tRU_MultiLane_Strategic *RU_MultiLane_Strategic_Create(void); // NULL when memory is short
void RU_MultiLane_Strategic_Delete(tRU_MultiLane_Strategic *rec); // NULL allowed
// Once per cycle and object, after its dynamic path and lanes were updated; reset non-zero
// walks every evaluated lane afresh. 0, or -1 when an evaluated lane lies on a link that no
// entry of pathIds lies on: then neither the record nor io changes.
int RU_MultiLane_Strategic_Eval(tRU_MultiLane_Strategic *rec, tRU_MultiLane_StrategicIO *io, int reset);
