// Connected trajectory lists: chains of the track lists of road markings and traffic barriers
// that continue each other across reference lines, links and junctions (object type 13), so
// that a line is followed as one object. The chain record and the road's chain table, the
// successor tests, every change of a chain, the search for successors along the network and
// the passes that chain a whole road. Built when the road is built or changed, never per
// cycle; one thread per road.
#pragma once

struct tRoadInst;
struct tRoadTrjList;
struct tRoadMaterial;
struct tRoadSORoadMarking;
struct tRoadSOTrfBarrier;

// Mode word bits of the line features: the track lists of all markings / barriers exist, the
// markings' and barriers' track lists are kept current, chains are kept, chain passes are
// suspended.
enum {
    ROAD_MODE_TRJMARKINGS = 0x1000, ROAD_MODE_TRJBARRIERS = 0x2000, ROAD_MODE_TRACKS = 0x8000,
    ROAD_MODE_CHAINS = 0x10000, ROAD_MODE_CHAINSUSP = 0x80000
};
// Flag bits of a chained track list: the next parameter / material change of its marking is
// carried along its chain.
enum { ROAD_TRJ_ADOPTPARAMS = 0x1, ROAD_TRJ_ADOPTMATERIAL = 0x2 };

// One chain: an ordered, doubly linked run of track lists, each traversed forwards or
// backwards. It owns no points: they lie in the records of its first and last owners.
struct tRoadCTL {
    double *startPoint;  // x, y, z of the chain's first point
    double *endPoint;    // x, y, z of its last point
    double length;       // sum of the lengths of its lists [m]
    int slot;            // index in the road's chain table
    int closed;          // 1: a ring (the last element is followed by the first)
    int objId;           // object id (type 13)
    tRoadTrjList *first;
    tRoadTrjList *last;
};

// ---- tests and changes of chains ----

// 1 when marking nextId may follow marking id (sameSense: both traversed the same way); the
// points are compared by the callers.
int ctlIsRMSuccessor(tRoadInst *road, int id, const double *point, int nextId, const double *nextPoint,
                     int sameSense);
// 1 when barrier nextId may follow barrier id at the two points.
int ctlIsTBSuccessor(tRoadInst *road, int id, const double *point, int nextId, const double *nextPoint);
void ctlCheckClosed(tRoadInst *road, tRoadCTL *chain);
// A new chain of first .. last (last NULL: of first alone); its object id or -1.
int ctlAddCTL(tRoadInst *road, tRoadTrjList *first, tRoadTrjList *last);
// The same under the wanted object id (-1: the first free one), for a road copy.
int ctlAddCTLAs(tRoadInst *road, tRoadTrjList *first, tRoadTrjList *last, int id);
// Joins chain b into chain a where their ends touch and deletes b; 0, -1 when they do not touch.
int ctlAddConTL2ConTL(tRoadInst *road, int chainA, int chainB);
// Revalidates a chain (cut where its elements no longer continue each other); its id, or -1
// when it was dissolved.
int ctlUpdateCTL(tRoadInst *road, tRoadCTL *chain);
void ctlReverseCTL(tRoadCTL *chain);
void roadCTLRemoveTL(tRoadInst *road, int chainId, tRoadTrjList *list);
void roadCTLDelete(tRoadInst *road, tRoadCTL *chain);
// The chain of an object id, NULL for another id.
tRoadCTL *roadCTLOf(tRoadInst *road, int chainId);

// ---- changes carried along a chain (0 applied to the chain, -1 the caller applies it alone) ----
int roadCTLSetRMParams(tRoadInst *road, int markingId, const tRoadSORoadMarking *rec);
int roadCTLSetRMMaterial(tRoadInst *road, int markingId, const tRoadMaterial *mat);
int roadCTLSetTBParams(tRoadInst *road, int barrierId, const tRoadSOTrfBarrier *rec);
// Switches the carrying of the next change of a barrier's or marking's chain on (parameters and
// material) or off (parameters); 0, -1 other kinds, -7.
int RoadAdoptParamsForCTL(tRoadInst *road, int objId, int on);

// ---- building ----

// Builds the track lists of all markings (which bit 0x1) and / or barriers (0x2) and chains
// them when chains are kept; nothing unless one of the modes TRJMARKINGS, TRJBARRIERS, CHAINS
// is set.
void roadCTLCreate(tRoadInst *road, int which, int withZ);
// The road update's task: the chain passes while chains are kept and not suspended; 0.
int roadCTLUpdate(tRoadInst *road);
// Puts track list y behind x (x a chain end or free) by the join code: bit 1 x runs forwards,
// bit 0 y is entered at its end. y's owner (or the chain's last owner) id, or -1.
int ctlAddTL2TL(tRoadInst *road, tRoadTrjList *x, tRoadTrjList *y, int code);
// Extends the chain of an object's track list by its successors; the chain's id or -1.
int ctlAddAllSuccessors(tRoadInst *road, int objId);

// Registers the chains' kind and the update's task.
void roadCTLRegisterKinds(void);
