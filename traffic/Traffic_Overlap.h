// Path-overlap lists of the road's links: for every link and direction the sorted places where
// two of its paths come together (merges, user paths that change lanes, lane-change connectors),
// built once at the test-run start from one-metre samples of the paths and read by autonomous
// traffic while it drives. Test-run start thread; the build allocates, nothing here runs per cycle.
#pragma once

struct tRoadInst;

enum { TrfPathOL_nPathMax = 20 }; // paths one overlap place holds at most

// One path of an overlap place.
struct tTrafficPathOLPath {
    int PathObjId; // the path
    int inLane;    // 1 the path runs well inside its lane where the overlap begins, 0 at a lane
                   // border there (the path that changes lanes)
    int LaneShift; // lanes the lane-changing path crosses (end lane minus start lane), else 0
    double sStart; // reference coordinate from which the path is affected (whole metres) [m]
};

// One overlap place of a link in one direction.
struct tTrafficPathOLElm {
    double sRef;     // place on the link's reference line, counted in the direction (whole metres) [m]
    double Friction; // surface friction there on the first path
    double Speed;    // speed limit there on the first path [m/s], -1 none
    double Slope;    // longitudinal slope angle of the first path there, uphill positive [rad]
    int nPath;       // entries of Path
    tTrafficPathOLPath Path[TrfPathOL_nPathMax];
};

// An overlap list: elements ascending by sRef. The link records of the traffic module hold the
// count and the array (nPathOL[], PathOL[]); the room is 0, 5, 10, 20, ... elements, the least
// that holds the count, so it needs no field of its own.
struct tTrafficPathOLList {
    int n;                   // elements
    int nMax;                // room
    tTrafficPathOLElm *Elm;  // malloc'ed, NULL when empty
};

// The overlap list of link linkIndex (the road's link index) in direction dir (>= 1 along the
// link, < 1 against it) into traffic.Links[linkIndex], appended to what it holds and sorted. 0, or
// -1 (a path not found, memory, a failed evaluation while making an element); the list then
// keeps the elements made so far. Nothing is logged.
int traffic_GetPathOL_Link(tRoadInst *road, int linkIndex, int dir);

// Ascending sRef: 1 when a's is greater than b's, else -1.
int compare_PathOL_sRef_ASC(const void *a, const void *b);

