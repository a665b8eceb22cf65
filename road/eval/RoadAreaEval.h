// What of the road lies inside a sensor's field of view: the pieces of lane sections with their
// lanes, the sensor objects' boxes and the traffic signs inside a convex polygon round a
// position. Each evaluator is built once from a finished road into x/y-sorted lists; a query
// narrows the candidates by the polygon's bounding box on the axis with fewer of them and tests
// those against the polygon. Built at set-up; the queries allocate nothing and log nothing.
#pragma once

#include "road/eval/RoadLookUp.h"
#include "road/objects/RoadSensorObject.h"

struct tRoadInst;

enum { ROAD_AREA_MAXPOINTS = 10, ROAD_LTSECTION_MAXLANES = 30 };

// A query: a convex polygon of up to ten points, with the reference position.
struct tRoadAreaQuery {
    double xy[2];    // reference position [m]
    void *reserved;
    double pts[ROAD_AREA_MAXPOINTS][2]; // polygon [m]
    int nPts;
    int nMax;        // room in the caller's result array
};

// A piece of a lane section.
struct tRoadLaneTopologySection {
    int rootId;      // the link or junction that owns the lane topology
    int refLineId;   // the lane topology's reference line
    double s;        // start of the piece on that line [m]
    tRoadBBox box;   // over the piece's outer borders [m]
    double centre[3]; // of the box [m]
    int speedType;   // road speed type of the root
    int nLanes[2];   // left (side 0), right (side 1); at most 30 each
    int lanes[2][ROAD_LTSECTION_MAXLANES][4]; // lane id, its lane path (-1 none), kind, attribute
};

struct tRoadLaneTopologyEval;
struct tRoadSensorObjEval;
struct tRoadTrfSignEval;

// ---- lane topology ----

// Cuts every lane section of the links and junction links into pieces of pieceLength (0 or
// less: one piece per section). NULL for a NULL road, or (logged) when a piece cannot be
// entered: an evaluator that missed a piece would hide lanes that are there.
tRoadLaneTopologyEval *RoadGetLaneTopologyEval(tRoadInst *road, double pieceLength);
void RoadDeleteLaneTopologyEval(tRoadLaneTopologyEval *eval);
// The pieces whose box meets the polygon, at most query->nMax, into sections; their number.
int RoadGetLaneTopologySections(const tRoadLaneTopologyEval *eval, const tRoadAreaQuery *query,
                                const tRoadLaneTopologySection **sections);

// ---- sensor objects ----

// Kinds by mask bit: 0x1 mounts, 0x2 signs, 0x4 lights, 0x8 / 0x400 / 0x800 barriers, 0x20
// tree strips, 0x40 geometry objects, 0x80 guide posts.
enum {
    ROAD_SOEVAL_MOUNT = 0x1, ROAD_SOEVAL_TRFSIGN = 0x2, ROAD_SOEVAL_TRFLIGHT = 0x4,
    ROAD_SOEVAL_TRFBARRIER = 0x8, ROAD_SOEVAL_TREESTRIP = 0x20, ROAD_SOEVAL_GEOMETRY = 0x40,
    ROAD_SOEVAL_GUIDEPOST = 0x80
};
// The boxes of the road's sensor objects of the kinds in the mask. NULL for a NULL road or a
// zero mask, or (logged) when a box cannot be entered.
tRoadSensorObjEval *RoadGetSensorObjEval(tRoadInst *road, int kindMask);
void RoadDeleteSensorObjEval(tRoadSensorObjEval *eval);
// The boxes whose centre lies in the polygon, at most query->nMax, into objects; their number.
int RoadGetSensorObjs(const tRoadSensorObjEval *eval, const tRoadAreaQuery *query, const tRoadSOBox **objects);

// ---- traffic signs ----

// The road's signs of the given type ids (all for nTypes 0). NULL for a NULL road, or (logged)
// when a sign cannot be entered.
tRoadTrfSignEval *RoadGetTrfSignEval(tRoadInst *road, void *reserved, int nTypes, const int *typeIds);
void RoadDeleteTrfSignEval(tRoadTrfSignEval *eval);
// The signs in the polygon, the 40 nearest to the reference position (query xy, z) first; their
// number in list.
int RoadGetTrfSigns(const tRoadTrfSignEval *eval, const tRoadAreaQuery *query, double z, tRoadTrfSignNearList *list);
