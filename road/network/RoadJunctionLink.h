// Road junction links (type 22): the stretches of road that lead the lanes across a junction
// from one arm to another, each with a junction reference line between the arms and a lane
// topology of lane sections and lanes; adding, deleting, updating, the public API and the
// conversion of a free link into a junction link. One thread per instance.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadLaneTopology;
struct tRoadLinkRec;
struct tRoadJunctionArmPriv;

struct tRoadJunctionLink {
    int startArmId;        // arm where it starts
    int endArmId;          // arm where it ends
    double startArmOffset; // offset of the start node along the start arm [m]
    double endArmOffset;   // offset of the end node along the end arm [m]
};

struct tRoadJunctionLinkPriv {
    int slot;        // index in the junction's junction-link slots
    int objId;
    int juncObjId;
    void *book;      // bookkeeping of other modules, owned (freed with the junction link)
    tRoadLaneTopology *laneTopology; // owned; its reference line is a junction line
    int startLinkId; // the link at the start arm
    int startArmId;
    int reserved;
    int endLinkId;   // the link at the end arm
    int endArmId;
};

// The record behind a junction-link id, NULL for others.
tRoadJunctionLinkPriv *roadJunctionLinkOf(tRoadInst *road, int id);
tRoadLaneTopology *roadJunctionLinkLaneTopology(const tRoadObjEntry *e);

int roadAddJunctionLink(tRoadInst *road, int juncId, const tRoadJunctionLink *rec, int refLineId,
                        int id);
void roadDeleteJunctionLink(tRoadInst *road, tRoadJunctionLinkPriv *jl);
int roadUpdateJunctionLink(tRoadInst *road, tRoadJunctionLinkPriv *jl);
// Offset of a link end (0 start, 1 end) along an arm; 0 when it lies on the arm, else -1.
int calcJunctionLinkLatOff(const tRoadLinkRec *link, const tRoadJunctionArmPriv *arm, int endFlag,
                           double *offset);

int RoadAddJunctionLink(tRoadInst *road, int juncId, const tRoadJunctionLink *rec);
int RoadGetJunctionLink(tRoadInst *road, int id, tRoadJunctionLink *rec);
int RoadSetJunctionLink(tRoadInst *road, int id, const tRoadJunctionLink *rec);
void RoadDeleteJunctionLink(tRoadInst *road, int id);
int RoadGetJunctionLinkObjIds(tRoadInst *road, int juncId, int **ids);
int RoadJunctionLinkGetRefLineObjId(tRoadInst *road, int id);
int RoadJunctionLinkConvertLink(tRoadInst *road, int linkId, int juncId, int startArmId,
                                int endArmId);

void roadJunctionLinkRegisterKind(void);
