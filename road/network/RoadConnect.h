// Road connections of links to junctions: fastening a link's start or end node to a junction
// arm and releasing it again, by the junction's kind, on both sides at once; moving a
// fastening to another link (splits and merges); and the links and junction links reachable
// through the junction at a link end. One thread per instance.
#pragma once

struct tRoadInst;
struct tRoadJunctionRec;
struct tRoadJunctionArmPriv;

int roadJunctionArmConnectLink(tRoadInst *road, int armId, int linkId, int node);
int roadJunctionArmDisconnectLink(tRoadInst *road, int armId);
// mode 0: a disconnection in its own right; 1: the connection is about to move to another link.
int disconnectSimpleJArm(tRoadInst *road, tRoadJunctionRec *junc, tRoadJunctionArmPriv *arm, int mode);
int disconnectVirtualJArm(tRoadInst *road, tRoadJunctionRec *junc, tRoadJunctionArmPriv *arm, int mode);
int disconnectDirectJArm(tRoadInst *road, tRoadJunctionRec *junc, tRoadJunctionArmPriv *arm, int mode);
int exchangeJArmConnection(tRoadInst *road, int armId, int newLinkId);
int reassignVirJ(tRoadInst *road, int oldLinkId, int newLinkId, double s, int mode);
void reassignRefLineAndJuncLinkReferences(tRoadInst *road, tRoadJunctionRec *junc,
                                          const tRoadJunctionArmPriv *armA,
                                          const tRoadJunctionArmPriv *armB);
// Links (ids and nodes) at the other arms of the ring, and junction links touching an arm
// (ids and ends 0 start, 1 end): the count with two new arrays the caller frees.
int roadJuncArmGetPossibleLinks(tRoadInst *road, const tRoadJunctionRec *junc,
                                const tRoadJunctionArmPriv *arm, int **links, int **nodes);
int roadJuncArmGetPossibleJunctionLinks(tRoadInst *road, const tRoadJunctionRec *junc,
                                        const tRoadJunctionArmPriv *arm, int **ids, int **ends);
int roadGetLinkNodeTOff(tRoadInst *road, tRoadJunctionRec *junc, int linkId, int node);
int roadGetLinkTOff(tRoadInst *road, int linkId);

int RoadJunctionArmConnectLink(tRoadInst *road, int armId, int linkId, int node);
int RoadJunctionArmDisconnectLink(tRoadInst *road, int armId);
int RoadJunctionArmGetConnectedLink(tRoadInst *road, int armId, int *node);
int RoadLinkGetConnectedJunctionArm(tRoadInst *road, int linkId, int node);
int RoadLinkGetPossibleInLinks(tRoadInst *road, int linkId, int **links, int **nodes);
int RoadLinkGetPossibleOutLinks(tRoadInst *road, int linkId, int **links, int **nodes);
int RoadLinkGetPossibleInJunctionLinks(tRoadInst *road, int linkId, int **ids, int **ends);
int RoadLinkGetPossibleOutJunctionLinks(tRoadInst *road, int linkId, int **ids, int **ends);
