// Object groups (type 1600): named sets of road objects that tools treat together. A root-object
// group (kind 0) lists only root objects (links, junctions, global reference lines, background
// images) and holds implicitly everything below them; a free group lists any objects. Groups
// hang under the road, in the road's group array; every member's entry lists its groups, so that
// deleting an object takes it out of them. A group never owns its elements. The operations on
// all elements of a root-object group (turning and moving them rigidly, cutting them loose from
// the network outside the group, deleting them) are here too. One thread per instance; nothing
// here runs per cycle.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadRefLinePriv;

enum { ROAD_OBJGROUP_ROOT = 0 }; // kind of a root-object group; any other kind: a free group

// Public record.
struct tRoadObjGroup {
    int kind;        // ROAD_OBJGROUP_ROOT, else a free group
    char *name;      // copied in and out (the getter's copy is the caller's)
    double x, y, z;  // reference position of the group [m]
};

// Internal record, owned by the road's group array.
struct tRoadObjGroupPriv {
    int objId;       // object id
    int slot;        // index in the road's group array
    int kind;
    char *name;      // owned
    double x, y, z;
    int nElem;       // elements (object ids in the order they were added)
    int elemCap;     // 2 at first, doubled
    int *elem;
    double bbox[6];  // min x, y, z, max x, y, z of the members (road builder) [m]
};

// ---- groups ----

int RoadAddObjGroup(tRoadInst *road, const tRoadObjGroup *rec); // object id or -1
int roadAddObjGroup(tRoadInst *road, const tRoadObjGroup *rec, int wantedId);
// 0 or the id check's code; rec->name is a copy the caller frees (RoadFreeObjGroupContent).
int RoadGetObjGroup(tRoadInst *road, int groupObjId, tRoadObjGroup *rec);
// 0 or the id check's code. Turning a free group into a root-object group drops its elements
// that are not root objects (and says how many).
int RoadSetObjGroup(tRoadInst *road, int groupObjId, const tRoadObjGroup *rec);
// Deletes the group, not its elements; 0 or the id check's code.
int RoadDeleteObjGroup(tRoadInst *road, int groupObjId);
void roadDeleteObjGroup(tRoadInst *road, tRoadObjGroupPriv *group);
void RoadFreeObjGroupContent(tRoadObjGroup *rec);
tRoadObjGroupPriv *roadObjGroupOf(const tRoadObjEntry *e); // NULL for other entries

// ---- elements ----

// 0 (also for an element already listed), a check's code, or -1 for a refused element.
int RoadObjGroupAddElement(tRoadInst *road, int groupObjId, int objId);
// 0, -1 when not listed, or the check's code.
int RoadObjGroupRemoveElement(tRoadInst *road, int groupObjId, int objId);
// Takes an object out of every group its entry lists (the object is being deleted).
void roadObjGroupRemoveFromAll(tRoadInst *road, tRoadObjEntry *e);
// 1 when objId is listed by definition, else 0; the check's code.
int RoadObjGroupIsElement(tRoadInst *road, int groupObjId, int objId);
int roadObjGroupIsElementByDef(tRoadInst *road, int groupObjId, int objId); // without the check
// Free groups: by definition; root-object groups: also below a listed root object.
int roadObjGroupIsElementByDefOrImplicit(tRoadInst *road, int groupObjId, int objId);
int roadObjGroupIsElementByDefOrRootObject(tRoadInst *road, int groupObjId, int objId);
// 1 for the types that a root-object group may list (junction, link, background image, global
// reference line), else 0.
int roadObjGroupIsRootObject(tRoadInst *road, int objId);
// Whether a junction belongs to the group by its arms' links: 1 when the number of its arms
// whose link is listed is a valid arm count for its kind. With the output lists (may be NULL)
// the arms whose link is not listed and the objects that would lose their connection, each a
// count and a new array the caller frees (both emptied when the answer is 0).
int roadObjGroupJuncIsElementByDep(tRoadInst *road, int groupObjId, int juncObjId, int *nArms,
                                   int **armIds, int *nObjs, int **objIds);
// The objects that lose their connection when the arm's link is not in the group (the link and
// the junction reference lines that begin or end at the arm or on its link); 1 when there are
// any, else 0.
int roadObjGroupJArmIsElementByDep(tRoadInst *road, int groupObjId, int juncObjId, int armObjId,
                                   int *n, int **ids);
// A new array of the element ids (the caller frees it): their count (0 and no array for an
// empty group), or the check's code.
int RoadObjGroupGetAllElements(tRoadInst *road, int groupObjId, int **ids);
// The members' box (min x, y, z, max x, y, z); 0 or the check's code.
int RoadObjGroupGetBoundingBox(tRoadInst *road, int groupObjId, double box[6]);
// Reference position := centre of the box; 0 or the check's code.
int roadObjGroupAdaptPositionToBBoxCenter(tRoadInst *road, int groupObjId);
// A root-object group of every root object, the road finished and the position at the box
// centre; its object id or -1.
int RoadObjGroupCollectAllRootObjects(tRoadInst *road);

// ---- operations on all elements of a root-object group ----

// Turns every root element by angleDeg (counter-clockwise) about the x/y point pivot, then
// moves it by shift (dx, dy, dz); 0, the id check's code, -1 for a free group, -4.
int RoadObjGroupTransformElements(tRoadInst *road, int groupObjId, const double pivot[2],
                                  double angleDeg, const double shift[3]);
// Disconnects the group's links and junctions from the junctions and links outside it, then
// updates the road; 0, the id check's code, -1 for a free group, -4.
int RoadObjGroupDetachElements(tRoadInst *road, int groupObjId);
// Deletes every element (with withMounts also the mounts they leave unused); the group stays,
// empty. 0 or the id check's code.
int RoadObjGroupDeleteElements(tRoadInst *road, int groupObjId, int withMounts);
// Turns and moves one reference line (kept as the line's kind allows) and queues it; the
// queuing's result.
int transformRefLine(tRoadInst *road, tRoadRefLinePriv *line, const double pivot[2], double sinA,
                     double cosA, const double shift[3]);

// ---- boxes and services ----

// The boxes of every background image and then of every group's members (the road builder's
// finish, after the links' and junctions' boxes).
void roadObjGroupsCalcBBoxes(tRoadInst *road);

// What the groups ask of the libraries above them, filled by the road's registration.
struct tRoadObjGroupServices {
    // Finishes the road (the members' boxes included); 0 or negative. Missing: the road is not
    // finished and the boxes stay as they were.
    int (*BuilderFinish)(tRoadInst *road);
    // The objects of both controlled-object lists of a traffic-light controller: their count and
    // a new array the caller frees; the controllers' module fills it. Missing: none (a
    // controller then belongs to a group only by its own place).
    int (*TrfLightCtrlObjIds)(tRoadInst *road, int ctrlObjId, int **ids);
};
extern tRoadObjGroupServices RoadObjGroup_Services;

// Installs the kind and its service (roadObjectsRegisterKinds).
void roadObjGroupRegisterKind(void);
