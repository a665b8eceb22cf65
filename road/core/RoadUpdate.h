// Road update: edits queue their objects, and what must follow them, into 20 update lists (one
// per phase); one update run recomputes the queued objects phase by phase through their kinds'
// updates, then the road-wide tasks. The successor lists that say what follows an object are
// kept per object by the dependency rules. One thread per instance; not per cycle.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadArena;

// One pair: an object (or a road-wide task id) and the phase in which it is recomputed.
struct tRoadUpdPair {
    int ObjId;
    int Phase;
};
enum { ROAD_UPD_NONE = 20 }; // phase "none"; the pair (-1, 20) marks a cleared slot

// Pairs sorted by object id (pairs of one id adjacent), each at most once.
struct tRoadUpdList {
    int n;
    int Cap;
    tRoadUpdPair *Pairs;
    tRoadArena *Arena; // where Pairs (and a successor list itself) come from; NULL the system
};

// Road-wide tasks: pair ids in phases 17 to 19.
enum {
    ROAD_TASK_PATHIOLISTS = 0, // (0, 17) path in/out lists
    ROAD_TASK_CTL = 1,         // (1, 17) connected trajectory lists
    ROAD_TASK_ROWCTRLS = 2,    // (2, 19) right-of-way controllers
    ROAD_TASK_TLCTRLS = 3,     // (3, 17) traffic-light controllers
    ROAD_TASK_ROUTES = 4,      // (4, 18) routes
    ROAD_TASK_PATHMARKERS = 5, // (5, 18) path markers
    ROAD_nTasks = 6
};
extern const tRoadUpdPair RoadUpdTaskPair[ROAD_nTasks]; // the pair of each task

// ---- update lists ----

// Inserts (id, phase) unless present; 0 (also when present), -4 when memory runs out.
int roadUpdListInsert(tRoadUpdList *list, int id, int phase);
int roadUpdListFind(const tRoadUpdList *list, int id, int phase); // index or -1
void roadUpdListRemove(tRoadUpdList *list, int id, int phase);
void roadUpdListRemoveId(tRoadUpdList *list, int id); // every pair of id
void roadUpdListFree(tRoadUpdList *list);             // frees the pairs (the record stays)
// A new empty list, NULL when memory runs out; freed with roadUpdListDelete.
tRoadUpdList *roadUpdListNew(void);
void roadUpdListDelete(tRoadUpdList **list);

// ---- queuing and running ----

// Queues an object and its successors; 0, or -1 for an id without entry.
int roadUpdateSet(tRoadInst *road, int id);
// Queues one road-wide task (ROAD_TASK_*) for the next run, as an object's change would; 0, -1
// for an unknown task, -110 for a NULL road.
int roadUpdateSetTask(tRoadInst *road, int task);
// Queues every object in all its phases from 1 to 19 and the six road-wide tasks.
int roadUpdateSetAll(tRoadInst *road);
// Runs the queued pairs of phases 0 to min(maxPhase, 19); 0, or -1 after a failure (unless
// mode bit 0x1). maxPhase < 0 refreshes the background images only.
int roadUpdate(tRoadInst *road, int maxPhase);
// on 0 suspends roadUpdate, 1 resumes it; 0, -1 for another value, -110 for a NULL road.
int roadUpdateSwitch(tRoadInst *road, int on);
// 1 when the object is queued in the road list of its main phase.
int roadUpdateObjectNeedsUpdate(tRoadInst *road, int id);
// Sets the visualisation change bits of an object that its kind has just recomputed; 0, -1 for
// a type without change bits.
int roadUpdateObjectUpdated(tRoadInst *road, tRoadObjEntry *entry);
// Fills phases[0..19] with 1 for every phase in which the object is recomputed; the main phase
// (first of them), ROAD_UPD_NONE for none.
int roadUpdateGetPhase(tRoadInst *road, const tRoadObjEntry *entry, int phases[20]);

// ---- dependency rules ----

int roadUpdateSetDependenciesAdd(tRoadInst *road, int id);
int roadUpdateSetDependenciesDelete(tRoadInst *road, int id);
int roadUpdateSetDependenciesAll(tRoadInst *road, int clearFirst); // the table capacity
void roadUpdateRefreshDependenciesJunc(tRoadInst *road, int junctionId);
void roadUpdateRefreshDependenciesLink(tRoadInst *road, int linkId);
void roadUpdateRefreshDependenciesRL(tRoadInst *road, int refLineId);
void roadUpdateRemoveUpdateDependencies(tRoadInst *road, int id);
void roadUpdateObjectCleanUpdateLists(tRoadInst *road, tRoadObjEntry *entry);
void roadUpdateObjectAndChildrenCleanUpdateLists(tRoadInst *road, int id);
void roadUpdateHandleLSAdd(tRoadInst *road, int laneSectionId);
void roadUpdateHandleLSDelete(tRoadInst *road, int laneSectionId);

// Successor list ph of an entry, created when missing; NULL when memory runs out. For the kinds'
// successor and predecessor rules.
tRoadUpdList *roadUpdateSuccList(tRoadObjEntry *entry, int phase);
// The entry's successor list of the phase, NULL when it has none.
tRoadUpdList *roadUpdateSuccFind(const tRoadObjEntry *entry, int phase);
// Brings the pairs queued out of id order into their road lists, which are then the sorted sets
// of everything queued; for whoever reads the road lists directly (the tests).
void roadUpdateMergeQueued(tRoadInst *road);
// Takes every pair of an object out of the road lists of phases 0 to 16.
void roadUpdateUnqueueObject(tRoadInst *road, int id);
