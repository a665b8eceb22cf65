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
