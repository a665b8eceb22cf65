// Traffic barriers: guard rails, walls and fences along a reference line (type 603), a straight
// run at an offset or a run through (s, t) points, with their track list, their chain across
// links and junctions and the boxes of their posts and rails for the sensors' spatial queries.
// One thread per instance; not per cycle.
#pragma once

struct tRoadInst;
struct tRoadXYItemList;

// The public record of a traffic barrier.
struct tRoadSOTrfBarrier {
    double s0, s1;        // range along the carrier [m]
    double t;             // lateral offset, positive to the left [m]
    double width;         // [m]; not above 0: the kind's default
    double height;        // [m]; not above 0: the kind's default
    double postDist;      // distance of the posts [m]; 0.1 or less: 3.0
    double sensorValue;   // 0 keeps the barrier away from the line sensors
    int lonRef[2];        // longitudinal references of s0 and s1
    int latRef;           // lateral reference (on a lane: its side only)
    int kind;             // barrier kind 0 .. 7
    int postKind;         // 1, 2, 99, 100
    int mode;             // track kind: LK_Offset or LK_Spline (LK_PointList is refused)
    int further1[2];      // kept and handed back unchanged
    int colour;           // colour code
    int further2[2];      // kept and handed back unchanged
    int nPoints;          // points of the run, 0: a straight run
    double *points;       // nPoints × (s, t) relative to the list origin (s0, t) [m]
};

// Box kinds of barriers: posts by post kind, the guard rail.
enum {
    ROAD_SOBOX_POST1 = 20, ROAD_SOBOX_POST2 = 21, ROAD_SOBOX_POST99 = 22, ROAD_SOBOX_POST100 = 23,
    ROAD_SOBOX_RAIL = 30
};
// Box selection bits of the type mask: posts, guard rails, both.
enum { ROAD_SOBOX_SEL_ALL = 0x8, ROAD_SOBOX_SEL_POSTS = 0x400, ROAD_SOBOX_SEL_RAILS = 0x800 };

// Adds the boxes of a barrier's posts and guard rails selected by typeMask to the list (the
// chains and the barrier's track list are built when missing); 0, -1, -4 out of memory.
int addTrfBarrier2XYItemList(tRoadInst *road, int barrierId, int typeMask, tRoadXYItemList *list);
