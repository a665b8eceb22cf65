// Road objects: the object table of a road instance (ids, entries, their parent/child tree,
// dependency and group lists, validity and copy ids, the editor's dirty lists), the vocabulary
// of object types with their parents, depends-on objects and longitudinal conversions, the
// generic facade that dispatches add, get, set and delete by type code to the kinds, and the
// kind-independent queries by object id. One thread per instance; nothing here runs per cycle.
#pragma once

#include <string>

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadUpdList;
struct tRoadArena;

// ---- object ids ----

enum {
    ROAD_OBJID_MAX = 2147483641,         // highest valid object id (0x7FFFFFF9)
    ROAD_OBJID_CAPMAX = 2147483642,      // the object table never has more slots (0x7FFFFFFA)
    ROAD_OBJID_RESERVED0 = 14999000,     // reserved for the simulation's global object ids ..
    ROAD_OBJID_RESERVED1 = 16777214,     // .. up to this one (inclusive)
    ROAD_OBJID_ABOVE_RESERVED = 16777215, // the first id above the reserved range
    ROAD_OBJID_DEFAULT_MATERIAL = 14999999, // the road's default material (never in the table)
    // An id a reader refused itself (and said why): no object is added with it, and no more is
    // said of it.
    ROAD_OBJID_REFUSED = ROAD_OBJID_CAPMAX,
    ROAD_InvalidObjId = -1
};

// Bits of an entry's flag word.
enum {
    ROAD_OBJ_BGIMG_PENDING = 0x1, // background image: recomputation pending
    ROAD_OBJ_ROUTEMARK = 0x10,    // connector path: existed before the route by links now running
    ROAD_OBJ_VALID = 0x200        // the last computation of the object succeeded
};

enum { ROAD_nUpdPhases = 20 }; // update phases 0 .. 19

// An entry list: used count (non-null slots), capacity, slots (NULL holes allowed).
struct tRoadObjList {
    int nUsed;
    int Cap;
    tRoadObjEntry **Entry;
    tRoadArena *Arena; // where Entry comes from (an entry's own lists: the road's); NULL the system
};

// An entry's successor lists by the phase in which it is recomputed: only the phases that have
// one, in ascending order (most objects have one or two of the twenty). The lists themselves
// stay where they were made while the array grows (roadUpdateSuccList, roadUpdateSuccFind).
struct tRoadSuccList {
    int Phase;
    tRoadUpdList *List; // owned
};
struct tRoadSuccLists {
    int n;
    int Cap;
    tRoadSuccList *At; // owned
    tRoadArena *Arena; // the road's, where At and the lists come from; NULL the system
};

// One object of the table (created zeroed by roadAddObject, freed by roadDeleteObject).
struct tRoadObjEntry {
    int Id;                  // its object id
    int CpyId;               // id it was copied from or to (copy, connect, split); -1 none
    int NoteId;              // note (type 1400) attached to it; -1 none
    unsigned Flags;          // ROAD_OBJ_VALID, ROAD_OBJ_BGIMG_PENDING, ROAD_OBJ_ROUTEMARK and the visualisation change bits
    int Type;                // type code (tRoadObjType)
    int UserType;            // user type + 2000; 0 when never set
    char *Tag;               // free-text tag, owned; NULL none
    void *Record;            // the kind's own record (owned by the kind module)
    void *SCE;               // named-value content, owned
    int SCEBytes;            // > 0: SCE is one piece of the road's arena of that size (a packed
                             // record of plain texts, given back whole); 0: its own allocations
    tRoadObjEntry *Parent;   // parent in the object tree; NULL for a root object
    tRoadObjList Children;   // entries whose parent this is
    tRoadObjList Groups;     // object groups (1600) that list this object
    tRoadObjList DependsOn;  // objects this object depends on
    tRoadObjList Dependents; // objects that depend on this object
    tRoadSuccLists Succ;     // successor updates per phase in which it is recomputed
    unsigned WalkStamp;      // queuing: the walk that last reached it ..
    unsigned WalkPhases;     // .. and the phases of it that walk went through (bit per phase)
    unsigned AsidePhases;    // queuing: the phases in which it waits set aside (bit per phase)
};

// The object table of an instance. Slot id lives in page id / ROAD_OBJPAGE, so that a table whose
// capacity reaches high ids (file ids, ids behind the reserved range) holds memory only for the
// pages in use.
enum { ROAD_OBJPAGE_SHIFT = 10, ROAD_OBJPAGE = 1 << ROAD_OBJPAGE_SHIFT };
struct tRoadObjTable {
    int nObj;         // entries present
    int Cap;          // slots: ids 0 .. Cap-1 are addressable
    int MaxUsedId;    // highest id used; not lowered by a deletion (roadObjectCalcLastUsedObjId)
    int FirstFreeId;  // where the next automatic id is taken; may equal Cap
    int BlockedFirst; // blocked id range, in force when both bounds are not -1
    int BlockedLast;
    int nPages;             // pages the directory has room for
    tRoadObjEntry ***Pages; // directory of pages of ROAD_OBJPAGE slots; NULL pages are empty
    int nCTL;         // connected trajectory lists (kept by their module)
    int nGroups;      // object groups (kept by their module)
    int nBgImages;    // background images: an update walks the table for them only when there are any
};

// A dirty list: which root objects of one kind an editor must look at again.
enum { ROAD_DIRTY_DELETED = 1, ROAD_DIRTY_ADDED = 2, ROAD_DIRTY_CHANGED = 4, ROAD_nDirtyLists = 8 };
struct tRoadDirtyList {
    int n;
    int Cap;
    int *Ids;   // object ids
    int *Flags; // OR of ROAD_DIRTY_* per id
};

// A growable list of object ids (child ids and their kin).
struct tRoadIdList {
    int n;
    int Cap;
    int *Ids;
};
// Appends id (capacity doubling from 8); 0, or -4 when memory runs out.
int roadIdListAdd(tRoadIdList *list, int id);
void roadIdListFree(tRoadIdList *list);
// Hands the ids out as a new array the caller frees (NULL for none) and empties the list; the
// count, or -4 when memory runs out.
int roadIdListHandOut(tRoadIdList *list, int **ids);

// The entry of id, NULL when id lies outside 0 .. Cap-1 or its slot is free.
inline tRoadObjEntry *roadObjTableGet(const tRoadObjTable *t, int id)
{
    if (id < 0 || id >= t->Cap) return nullptr;
    tRoadObjEntry **page = t->Pages[id >> ROAD_OBJPAGE_SHIFT];
    return page ? page[id & (ROAD_OBJPAGE - 1)] : nullptr;
}
// The same by road (NULL road: NULL). Inline: the per-query look-ups of paths, lanes and
// sections call it many times a query.
inline tRoadObjEntry *roadGetObjEntry(const tRoadInst *road, int id); // defined in road/core/Road.h
// The entry with the lowest id at or after *id (which it then holds), NULL when none: walks the
// table in id order past empty pages, and may be used while entries come and go.
tRoadObjEntry *roadObjTableNext(const tRoadObjTable *t, int *id);

// ---- registration (object table and ids) ----

// Registers record under id (id < 0: the first free id) as a child of parentId (< 0: a root);
// the id used, or -1 for every refusal (invalid type, id in the reserved or blocked range or in
// use, memory). Refusals of ids are logged (code -7) under mode bits 0x1, 0x4 or 0x80000.
int roadAddObject(tRoadInst *road, int parentId, int type, void *record, int id);
// Unregisters the entry of id with its dependencies, group memberships and note; the kind
// record stays with the kind. No effect for an id outside the table or a free slot.
void roadDeleteObject(tRoadInst *road, int id);
int roadChangeObjId(tRoadInst *road, int oldId, int newId); // ids cannot change: -7
// Frees every entry still in the table and the table itself (the instance's deletion).
void roadObjTableFree(tRoadInst *road);

// ---- the file keys of objects ----
// While a road file is read, the reader notes the key of the entry an object came from for the
// kinds whose update may leave an object out or move it (bumps, markers, roadside objects), so
// that the update's warning names it, and so can a user of the road later (the environment of a
// geometry object's asset). Kept until the road is read again or deleted (roadObjReadKeysClear).

void roadObjReadKeySet(tRoadInst *road, int id, const char *key);
// The message format fmt with ", key '<key>'" appended for an object with a noted key (as a
// format: a '%' of the key doubled), else fmt itself.
std::string roadObjReadKeyFormat(const tRoadInst *road, int id, const char *fmt);
void roadObjReadKeysClear(tRoadInst *road);

// ---- validation and attributes ----

// 0, or -110 / -7 / -1 / -13 / -14 (object table rules); msg NULL checks silently, otherwise
// a failure is logged as an error whose text begins with msg. expectedType -1: any type.
int roadCheckObjId(tRoadInst *road, const char *msg, int id, int expectedType);
int roadIsValidObjId(const tRoadInst *road, int id); // 1 when id addresses an entry

int roadObjectIsValid(const tRoadObjEntry *entry);
void roadObjectSetValid(tRoadObjEntry *entry);
void roadObjectSetInvalid(tRoadObjEntry *entry);
int roadObjIdIsValid(const tRoadInst *road, int id);
void roadObjIdSetValid(tRoadInst *road, int id);
void roadObjIdSetInvalid(tRoadInst *road, int id);
unsigned roadObjectNeedsDraw(const tRoadObjEntry *entry, unsigned mask); // flag word & mask
int roadObjectDrawn(tRoadObjEntry *entry, unsigned mask); // clears the bits; -1 for NULL

int roadObjectSetCpyId(tRoadInst *road, int id, int copyId); // 0, -1 without entry
int roadObjectGetCpyId(const tRoadInst *road, int id);       // the copy id or -1
void roadObjectClearAllCpyIds(tRoadInst *road);

// The record pointer and (when type is not NULL) its type code; NULL for a free slot.
void *roadGetObject(tRoadInst *road, int id, int *type);
void *roadGetParentObject(tRoadInst *road, int id, int *parentType);

// ---- counters ----

void roadSetFirstFreeObjectId(tRoadInst *road, int id);
int roadObjectCalcFirstFreeObjId(tRoadInst *road);
void roadObjectCalcLastUsedObjId(tRoadInst *road);
// After a road was read, copied, imported or exported as a whole: counters and capacity are
// recomputed and the dependency lists finished.
void roadObjectFinish(tRoadInst *road);
tRoadInst *RoadSetBlockedObjectIdRange(tRoadInst *road, int first, int last);
int RoadGetMaxUsedObjectId(const tRoadInst *road); // -1 for a NULL road
// Objects without connected trajectory lists and object groups; -1 for a NULL road.
int RoadGetObjectCount(const tRoadInst *road);

// ---- entry lists and id lists ----

int roadObjectAddToObjList(tRoadInst *road, tRoadObjEntry *entry, tRoadObjList *list); // 0, -4
void roadObjectRemoveFromObjList(tRoadInst *road, tRoadObjEntry *entry, tRoadObjList *list);
int roadObjectIsInObjList(tRoadInst *road, const tRoadObjEntry *entry, const tRoadObjList *list);
// Appends id to a plain array grown by exactly one element; the (moved) array, NULL when memory
// runs out (*ids then stays valid and *count unchanged).
int *roadObjectAddToObjIdList(int id, int *count, int **ids);
int roadObjectIsInObjIdList(int id, int count, const int *ids);

// ---- dirty lists ----

// 1 when tracking is off or the id was recorded; -1 without entry, list or memory.
int roadDirtyObjListAdd(tRoadInst *road, int id, int flags);
void roadDirtyObjListGet(tRoadInst *road, int index, tRoadDirtyList **list);
void roadDirtyObjListClear(tRoadInst *road, int index);

// ---- invalid objects after a load ----

void roadCheckForInvalidObjects(tRoadInst *road); // warns per invalid entry (mode bit 0x4)
void roadCleanUpInvalidObjects(tRoadInst *road);  // deletes invalid junctions, arms, links

// ---- types, parents and dependencies ----

// Type codes (tRoadObjType).
typedef int tRoadObjType;
enum {
    ROAD_OT_SUPPORTPOINT1D = 1, ROAD_OT_SUPPORTPOINT2D = 2, ROAD_OT_NODE1D = 3, ROAD_OT_PATHNODE = 4,
    ROAD_OT_SP1DPROFILE = 10, ROAD_OT_SP2DCURVE = 11, ROAD_OT_NODE1DPROFILE = 12, ROAD_OT_CTL = 13,
    ROAD_OT_PCC = 14, ROAD_OT_JUNCTION = 20, ROAD_OT_JUNCTIONARM = 21, ROAD_OT_JUNCTIONLINK = 22,
    ROAD_OT_LINK = 40, ROAD_OT_REFLINE = 50, ROAD_OT_SEGMENT = 51, ROAD_OT_ELEVATION = 80,
    ROAD_OT_SLOPE = 81, ROAD_OT_CAMBER = 82, ROAD_OT_LANESECTION = 100, ROAD_OT_LANE = 101,
    ROAD_OT_ARP = 102, ROAD_OT_LATOFFSET = 103, ROAD_OT_BUMP0 = 200, ROAD_OT_BUMP_RAISEDPROFILE = 205,
    ROAD_OT_BUMP_OPENCRG = 207, ROAD_OT_MARKER_DRVSPEED = 400, ROAD_OT_MARKER_DRVPYLON = 402,
    ROAD_OT_MARKER_USER = 460, ROAD_OT_MOUNT = 600, ROAD_OT_TRFSIGN = 601, ROAD_OT_TRFLIGHT = 602,
    ROAD_OT_TRFBARRIER = 603, ROAD_OT_ROADMARKING = 604, ROAD_OT_ROADPAINTING = 605,
    ROAD_OT_ROADSURFACE = 606, ROAD_OT_GUIDEPOST = 607, ROAD_OT_BRIDGE = 650, ROAD_OT_TUNNEL = 651,
    ROAD_OT_TREESTRIP = 652, ROAD_OT_SIGNPLATE = 653, ROAD_OT_GEOMETRY = 654,
    ROAD_OT_CTRL_TRFLIGHT = 700, ROAD_OT_CTRL_ROW = 701, ROAD_OT_ROUTE = 1000, ROAD_OT_DRVPATH = 1001,
    ROAD_OT_PATHWAY = 1002, ROAD_OT_LANEPATH = 1003, ROAD_OT_USERPATH = 1004, ROAD_OT_CONPATH = 1005,
    ROAD_OT_CUSTOMPATH = 1006, ROAD_OT_BGIMAGE = 1300, ROAD_OT_NOTE = 1400, ROAD_OT_OPENCRG = 1500,
    ROAD_OT_OBJGROUP = 1600
};

// Reference-line kinds.
enum { ROAD_RL_LINK = 0, ROAD_RL_JUNCTION = 1, ROAD_RL_PATH = 2, ROAD_RL_GLOBAL = 3 };
// Longitudinal references of a position.
enum { RLR_Node0 = 0, RLR_Node1 = 1, RLR_LinkNode0 = 2, RLR_LinkNode1 = 3 };
// Lateral references of the centre line and of the reference line itself.
enum { ROAD_LATREF_CENTER = 0, ROAD_LATREF_REFLINE = 100 };

const char *RoadObjectType2Str(int type); // display name; "Invalid" for an unknown code
int roadObjTypeIsValid(int type);         // 1 for the codes valid for entries
enum { ROAD_nObjTypes = 64 };             // the codes valid for entries
int roadObjTypeIndex(int type);           // 0 .. ROAD_nObjTypes-1 for those codes, else -1
int roadObjTypeIsMarker(int type);        // 400, 401, 402, 420, 421, 422, 440, 460
int roadObjTypeIsBump(int type);          // 200 .. 207
int roadObjTypeIsSensorObj(int type);     // 600 .. 607, 650 .. 654
int roadObjTypeIsPath(int type);          // 1001 .. 1006

int roadObjectGetParentType(tRoadInst *road, int id);
int roadObjIdGetRootObjId(tRoadInst *road, int id, int noSelf);
int RoadObjIdGetRootObjId(tRoadInst *road, int id);
int roadHasSameRootObjId(tRoadInst *road, int idA, int idB);
int RoadObjIdGetLTPObjId(tRoadInst *road, int id);
// The reference-line entry that carries a new object of type under parentEntry, with the id of
// the object it depends on by default in *onId (-1: the reference line itself); NULL none.
tRoadObjEntry *roadObjectGetRefLineAsParentObject(tRoadInst *road, int type,
                                                  tRoadObjEntry *parentEntry, int *onId);
int roadObjectCheckParams(tRoadInst *road, int parentId, int type, const void *publicRecord);

int roadObjectSetDependencies(tRoadInst *road, int onId, int id);
int roadObjectRedefineDependencies(tRoadInst *road, int asDependent, int id, int oldId, int newId);
int roadObjectDependenciesFinish(tRoadInst *road);
int RoadObjectGetDependsOn(tRoadInst *road, int id);
int roadIsValidDependsOnComb(tRoadInst *road, int type, int parentType, int onType);
int roadCheckDependsOnObjId(tRoadInst *road, const char *msg, int type, tRoadObjEntry *parentEntry,
                            int onId);
int RoadObjectSetDependsOn(tRoadInst *road, int id, int onId, int keepPosition);

// The common position fields of a positioned object's public record.
struct tRoadPosDef {
    double sStart, sEnd; // longitudinal positions [m]
    double t;            // lateral position [m]
    int lonRefStart, lonRefEnd; // longitudinal references of start and end (RLR_*)
    int latRef;          // lateral reference
};

double RoadObjectConvertS(tRoadInst *road, int id, double s, int fromRef, int toRef);
int RoadObjectConvertT(tRoadInst *road, int id, double s, int fromLatRef, int toLatRef, double *t);
// s on the reference line refLine of a position s with reference lonRef relative to object onId
// (-1: the line's owner); -1.0 on failure. limit 0, 1, 2 as the kinds use it.
double roadGetSOnRefLine(tRoadInst *road, int type, tRoadObjEntry *refLine, int onId, double s,
                         int lonRef, int limit, int withMargin);
int roadGetSOnDependForSOnRef(tRoadInst *road, double sRef, int lonRef, int onId, double *s);
// How far the position s (lonRef, relative to onId as roadObjectGetST takes it) of the object
// lies outside the range its reference line clamps it into [m]: 0 within it, or where nothing
// clamps it (a segment's reference); *given the position on the line as written, range that
// range.
double roadObjectSOutside(tRoadInst *road, tRoadObjEntry *entry, int onId, double s, int lonRef,
                          double *given, double range[2]);
// A position further outside than this is said by the kinds' updates (a writer's rounding of a
// position at the end of its line is not) [m].
constexpr double ROAD_OUTSIDE_TOL = 1e-6;
// The warning of an update that takes the position s (lonRef, relative to onId) of the object
// at placed [m] on its line because s lies outside its reference: "<type> <id> ('<name>') at s =
// <s> m lies outside its reference (<from> .. <to> m): placed at s = <placed> m" with the file
// key the object was read from (name NULL: none in parentheses). Nothing for a position within.
void roadObjectWarnOutside(tRoadInst *road, tRoadObjEntry *entry, int onId, double s, int lonRef,
                           double placed, const char *name);
int roadObjectGetST(tRoadInst *road, tRoadObjEntry *entry, int onId, const tRoadPosDef *pos,
                    int limitStart, int limitEnd, double start[2], double end[2]);
int roadObjectGetLonRefLimit(tRoadInst *road, const tRoadObjEntry *entry);
double roadObjectConvertS(tRoadInst *road, double shift, double s, int lonRef, int limit,
                          int refLineId, int defaultTargetId, int fromId, int toId, int direction);
void *roadObjectGetItemList(tRoadObjEntry *entry, int index);
// Moves end-referenced positions of def when the reference line refLine gets newLength.
void roadCheckPosDef(tRoadInst *road, tRoadObjEntry *refLine, tRoadPosDef *def, double newLength);
// For a kind's depends-on change that keeps the object in place: adjusts the references of def
// when the object moves from or to a path running against its line, and re-expresses its
// start (and end, when twoEnded) s from sOnLine[] (its present s on the line) relative to
// newOnId (-1: the line, refLine). 0, or -1 when a position cannot be re-expressed.
int roadObjectKeepPosition(tRoadInst *road, tRoadObjEntry *refLine, int oldOnId, int newOnId,
                           tRoadPosDef *def, const double sOnLine[2], int twoEnded);
// The entry of the reference line an object owns or runs on (a reference line: itself).
tRoadObjEntry *roadObjectRefLine(tRoadInst *road, const tRoadObjEntry *e);

// ---- facade ----

struct tRoadLinkInfo {
    int LinkId;     // object id of the link
    int JuncId[2];  // junction at the start and the end node, -1 none
    int ArmId[2];   // junction arm at the start and the end node, -1 none
    int SpeedType;  // road speed type (0 .. 7)
    double Length;  // length of the link's reference line [m]
};
enum { ROAD_JUNC_MAXARMS = 16 };
struct tRoadJuncArmInfo {
    int ArmId;      // object id of the arm
    int LinkId;     // connected link, -1 none
    double Length;  // arm length along the link [m]
};
struct tRoadJuncInfo {
    int JuncId;       // object id of the junction
    int nArms;        // number of arms
    int MainArm[2];   // object ids of the two main arms
    double Center[3]; // junction centre x, y and height [m]
    tRoadJuncArmInfo Arm[ROAD_JUNC_MAXARMS]; // in ring order
};

int RoadAddObject(tRoadInst *road, int parentId, int auxArg, int type, void *record, int extraArg);
int roadAddObjectData(tRoadInst *road, int parentId, int auxArg, int type, void *record,
                      int extraArg, int relatedId, int id);
int RoadGetObject(tRoadInst *road, int id, int type, void *record);
int RoadGetObjectAndDependsOn(tRoadInst *road, int id, int type, void *record, int *onId);
int RoadSetObject(tRoadInst *road, int id, int type, void *record);
int RoadSetObjectAndDependsOn(tRoadInst *road, int id, int type, void *record, int onId);
void RoadDeleteObject(tRoadInst *road, int id);

int RoadGetObjectType(tRoadInst *road, int id);
int RoadGetObjectUserType(tRoadInst *road, int id);
int RoadSetObjectUserType(tRoadInst *road, int id, int userType);
int RoadSetObjectTag(tRoadInst *road, int id, const char *tag);
const char *RoadGetObjectTag(tRoadInst *road, int id);
int RoadGetParentObjectType(tRoadInst *road, int id);
int RoadGetParentObjectId(tRoadInst *road, int id, int *parentType);
int RoadObjIdGetInternalId(tRoadInst *road, int id);
int RoadObjIdGetInfo(tRoadInst *road, int id, int infoType, void *info);
int RoadObjIdGetNextObjId(tRoadInst *road, int typeFilter, int direction, int id);
int RoadObjectGetCtrlRoWObjId(tRoadInst *road, int id);
int RoadObjectGetFlags(tRoadInst *road, int id);
int RoadObjectSetFlags(tRoadInst *road, int id, int on, unsigned mask);

// ---- positions, ranges and children ----

struct tRoadObjInfo {
    int Type;           // type code
    int ParentId;       // -1 none
    double xyz[3];      // position [m]
    double dir[3];      // unit direction (junction link: its reference line's end point)
    double BBox[6];     // min x, y, z, max x, y, z (junctions, links, junction links)
    double s, t;        // position on the carrying reference line or link [m]
    double Length;      // extent along s [m]
};

int RoadObjIdGetRefLineSUV(tRoadInst *road, int id, double s, double suv[3][3]);
int RoadGetObjectXY(tRoadInst *road, int id, double f, double xy[2]);
int RoadGetObjectXYOnCenter(tRoadInst *road, int id, double f, double xy[2]);
// Ids of the children of id (-1: every junction, link, global reference line and route) in a
// new array the caller frees (none for a count of 0); the count, or -110 / -23 / -7 / -4.
int RoadGetAllChildObjIds(tRoadInst *road, int id, int **ids);
int RoadObjectGetNode1DObjIds(tRoadInst *road, int id, int **ids);
int RoadObjectDeleteNode1Ds(tRoadInst *road, int id);
int RoadObjectGetRange(tRoadInst *road, int id, int pathLocal, double *s0, double *s1);
int RoadObjectGetInfo(tRoadInst *road, int id, tRoadObjInfo *info);
int RoadObjectGetTruePosition(tRoadInst *road, int id, double startST[2], double endST[2]);
int RoadGetObjectRotPositions(tRoadInst *road, int id, double **points, double **angles, int flag);
