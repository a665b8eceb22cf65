// Road copy engine, shared by its files: one operation's context (the two roads, the mode and the
// exported group, the marker-type renamings of an import), the id rule, and the copy function of
// each kind. The copy ids written into the source's object table are the whole map from source to
// destination ids. One thread holds both roads for the whole operation.
#pragma once

#include "road/RoadCopy.h"

struct tRoadInst;
struct tRoadNodeList;
struct tRoadObjEntry;
struct tRoadSCEReplaceTable;
struct tRoadVisRec;

enum { ROAD_CPY_COPY = 0, ROAD_CPY_IMPORT = 1, ROAD_CPY_EXPORT = 2 };

struct tRoadCpy {
    tRoadInst *Src;
    tRoadInst *Dst;
    int Mode;
    int GroupId;                       // the exported group (export), -1 otherwise
    tRoadSCEReplaceTable *MarkerTypes; // import: renamed marker types, owned by the caller
};

// The id to ask the destination for: id itself when it is free there, else -1.
int roadCpyIdRule(const tRoadCpy &c, int id);
// For a child made by its parent's add: the child's id when the parent kept its own.
int roadCpyChildIdRule(const tRoadCpy &c, int parentId, int childId);
// The destination id of a source id: its copy id, -1 for -1 and for objects without copy.
int roadCpyOf(const tRoadCpy &c, int id);
// Records the copy and carries the tag; 0.
void roadCpyDone(const tRoadCpy &c, int srcId, int dstId);
// "<name>_cpy", the name an import gives what collides; the caller frees it.
char *roadCpyWithSuffix(const char *name);
// Export: 1 when the source object is a member of the exported group by definition.
int roadCpyIsMember(const tRoadCpy &c, int id);

// ---- copy functions by kind (RoadCopyKinds.cpp); each returns the new id, or -1 ----

void roadCpyVisualization(const tRoadVisRec *from, tRoadVisRec *to);
void roadCpyMaterials(const tRoadCpy &c, int srcId, int dstId);
void roadCpyNode1DList(const tRoadCpy &c, const tRoadNodeList *from, tRoadNodeList *to);
int roadCpyRefLine(const tRoadCpy &c, int parentCopy, int refLineId, int dstRefLineId);
int roadCpyLink(const tRoadCpy &c, int linkId);
int roadCpyJunction(const tRoadCpy &c, int juncId);
int roadCpyLanePath(const tRoadCpy &c, int pathId);
int roadCpyConPath(const tRoadCpy &c, int pathId);
int roadCpyUserPath(const tRoadCpy &c, int pathId);
int roadCpyCustomPath(const tRoadCpy &c, int pathId);
int roadCpyMarker(const tRoadCpy &c, int markerId);
int roadCpyBump(const tRoadCpy &c, int bumpId);
int roadCpySensorObject(const tRoadCpy &c, int type, int id);
int roadCpyOpenCRG(const tRoadCpy &c, int parentCopy, int crgId);
int roadCpySupportPoint1DProfile(const tRoadCpy &c, int parentCopy, int slot, int profileId);
// The controllers, routes, trajectory lists, notes and groups, in the engine's order (each
// returns 0; notes: -1 when the destination's note count is not the expected one).
void roadCpyCtrlTrfLights(const tRoadCpy &c);
void roadCpyCtrlRightOfWay(const tRoadCpy &c);
void roadCpyRoutes(const tRoadCpy &c);
// The source's chains of markings and barriers, rebuilt of the copies' track lists under their
// ids once the destination has built those (after its finish); a chain of which a part has no
// copy is left out.
void roadCpyCTLs(const tRoadCpy &c);
// The notes on chains (onChains) or on every other carrier; -1 when the destination's notes
// did not come out as many as expected.
int roadCpyNotes(const tRoadCpy &c, bool onChains);
void roadCpyObjGroups(const tRoadCpy &c);

// ---- the engine (RoadCopy.cpp) ----

// Every object of src into dst in the order their references need (mode ROAD_CPY_*, groupId
// the exported group in export mode); 0, or -1 when the notes did not all come across.
int cpyAllObjects(tRoadInst *src, tRoadInst *dst, int mode, int groupId);
// The named values of every copied object, material and visualisation; 0.
int cpyAllSCE(tRoadInst *src, tRoadInst *dst, int mode);
// The localised settings, visualisation, terrain and projection of src into dst.
void roadCpyRoadWideSettings(tRoadInst *src, tRoadInst *dst);
// The finish of a road built by the engine: dependencies, update flags, builder, counters.
void roadCpyFinish(tRoadInst *dst);
// After the finish: the source's chains of markings and barriers (roadCpyCTLs), the
// destination finished again when they left it to be updated.
void roadCpyChains(tRoadInst *src, tRoadInst *dst, int mode);
