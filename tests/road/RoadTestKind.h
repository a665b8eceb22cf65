// A small stand-in for the road kinds still to come, for the core's tests: links with their
// reference line, lane sections, lanes, nodes, an elevation profile, lane paths, bumps,
// markers, global reference lines, junctions and arms, all of one record, registered through
// the same kind table, add, update and delete functions that the kinds will use. Its
// dependency rules follow the road's own for these kinds, with what their records hold.
#pragma once

#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadVis.h"

#include <utility>
#include <vector>

// The one record of every test object.
struct tTestObj {
    int Type;
    int Id = -1;
    int DependsOn = -1;   // the object its position refers to (-1: its carrier)
    int SubKind = -1;     // reference lines: ROAD_RL_*
    int OwnerId = -1;     // reference lines: the link that owns it
    int RefLineId = -1;   // links: their reference line
    double Length = 100;  // reference lines and links [m]
    double s0 = 0, s1 = 100; // links: node positions on their reference line [m]
    double Start = 0;     // lane sections, paths: start on the reference line [m]
    int Direction = 1;    // paths: +1 along their line, -1 against it
    int SpeedType = ROAD_SPEED_COUNTRY;
    unsigned Flags = 0;
    tRoadVisRec *Vis = nullptr;
    double Value = 0;     // what the public record carries
    int FailUpdate = 0;   // 1: its update fails
    int QueueOnUpdate = -1; // an object its update queues (an edit during the run)
};

// The public record of every test kind.
struct tTestRec {
    double Value;
    double Length;
    double s0, s1;
    double Start;
    int SubKind;
    int Direction;
    int FailUpdate;
};

// The kinds' updates as they ran: (object id, phase); the road-wide tasks with their pair.
extern std::vector<std::pair<int, int>> TestUpdates;

// Registers the test kinds (and the task services) / takes them out again.
void testKindsRegister();
void testKindsUnregister();

// Adds a test object through the facade (automatic id) or with a wanted id; the id or negative.
int testAdd(tRoadInst *road, int type, int parentId, double value = 0, int dependsOn = -1,
            int id = -1, const tTestRec *rec = nullptr);
tTestObj *testObj(tRoadInst *road, int id);
