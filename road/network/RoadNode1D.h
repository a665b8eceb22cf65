// Road 1D node lists: every scalar profile of the network (heights, slopes and cambers of links,
// lane widths, lateral offsets, the node profile of a global reference line) as a list of nodes
// with interpolation kinds, turned into one cubic piece per node by its owner's update; the
// 1D node object (type 3), the 1D node profile (type 12) and the public node API. One thread
// per instance; evaluation allocates nothing, edits and updates do.
#pragma once

#include "road/core/RoadList.h"
#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadObjEntry;

// The library's marker of a value that is not given (within 1e-9).
constexpr double ROAD_UNSET_VALUE = -999.0;
inline bool roadIsUnset(double v)
{
    return v - ROAD_UNSET_VALUE <= 1e-9 && ROAD_UNSET_VALUE - v <= 1e-9;
}

// Interpolation kinds of the piece that starts at a node.
enum {
    RNI_Smooth = 0,       // cubic, slopes from the neighbours (runs: a spline)
    RNI_Linear = 1,       // straight to the next node
    RNI_Constant = 2,     // this node's value until the next node
    RNI_ConstantNext = 3, // the next node's value from this node on
    RNI_Cubic = 4         // the user's cubic: value + gradient·d + p2·d² + p3·d³
};
enum { ROAD_NODE_AUTO = -2 }; // dependsOn of a node that an update added at a list end

// Element kind 5 of the node-list container: one node and the piece that starts at it. Its
// first five fields are the container's element head.
struct tRoadNode1DPriv {
    int objId;        // object id (type 3); -1 in lists without owner
    int flags;        // container bit 1: the piece to the next node has a length
    double s;         // position on the list, from 0 to the list length (the key) [m]
    double sNext;     // s of the next node (its own for the last node) [m]
    double length;    // sNext - s [m]
    double sGiven;    // position as the user gave it, measured by lonRef (and dependsOn) [m]
    int lonRef;       // RLR_Node0, RLR_Node1, RLR_LinkNode0, RLR_LinkNode1
    double value;     // value at the node; ROAD_UNSET_VALUE: follows from the gradients
    double gradient;  // slope at the node [1/m]; ROAD_UNSET_VALUE: free
    tRoadCubicPoly p; // value(s) = a + b·d + c·d² + d·d³, d = s - this node's s
    int kind;         // RNI_* of the piece that starts here
    int dependsOn;    // object sGiven is measured on, -1 the carrier, ROAD_NODE_AUTO automatic
};

// Public record of a node (RoadAddNode1D, RoadGetNode1D, RoadSetNode1D).
struct tRoadNode1D {
    double s;        // sGiven [m]
    double value;    // ROAD_UNSET_VALUE: unset (percent for slope profiles in percent mode)
    double gradient; // ROAD_UNSET_VALUE: unset (percent for elevation gradients in percent mode)
    double p2, p3;   // d² and d³ coefficients of RNI_Cubic nodes; ROAD_UNSET_VALUE on reading others
    int lonRef;      // RLR_*
    int kind;        // RNI_*
};

// The 1D node profile (type 12) of a global reference line or of a raised-profile bump.
struct tRoadNode1DProfilePriv {
    int objId;            // object id
    int kind;             // RNI_* of the automatic end nodes
    double startValue;    // value and gradient at the automatic start node
    double startGradient;
    double endValue;      // the same at the end
    double endGradient;
    double smoothing;     // smoothing factor of long smooth runs (0: interpolating)
    tRoadNodeList nodes;  // element kind 5, owner = objId
};
struct tRoadNode1DProfile {
    int kind;
    double startValue, startGradient, endValue, endGradient, smoothing;
};

// Exchange form of a node list (the named-value records of the road files).
struct tRoadNode1DExt {
    int objId;
    int dependsOn;
    double s;        // sGiven
    double value;    // RNI_Cubic: a0 .. a3 in value, gradient, p2, p3
    double gradient;
    double p2, p3;
    int lonRef;
    int kind;
};
struct tRoadNode1DExtList {
    int n;               // entries
    tRoadNode1DExt *Ext; // n entries, allocated by the getter for the caller to free
};

// ---- lists (every owner of a node list calls these) ----

// An empty list of element kind 5 owned by ownerId (-1: its nodes get no object entries).
void roadNode1DListInit(tRoadNodeList *list, int ownerId);
// The node at index i (NULL outside).
inline tRoadNode1DPriv *roadNode1DAt(const tRoadNodeList *list, int i)
{
    return list && i >= 0 && i < list->nElem ? reinterpret_cast<tRoadNode1DPriv *>(list->Elem[i])
                                             : nullptr;
}
// Sets every element's next s, length and length bit from its successor (elements of any kind:
// they begin with the container's head).
void roadNodeListFixLengths(tRoadNodeList *list);
// The factor by which a value (gradient 0) or a gradient (1) of a node of the owner type crosses
// the public interface: 100 for slope values and elevation gradients in percent mode, else 1.
double roadNode1DPercentFactor(const tRoadInst *road, int ownerType, int gradient);
// A node from its public record (values as stored): sGiven, lonRef, kind, value, gradient and
// the piece its kind starts with; no object, dependsOn as given.
tRoadNode1DPriv roadNode1DFromRecord(const tRoadNode1D &rec, int dependsOn);
// Whether a width node is refused as negative (value below -1.1e-8): then error -10
// "<what> (object <id>) - negative width (..) is not allowed" with its four coefficients (cubic
// nodes) or its value and slope (an unset slope as 0) is logged and 1 returned; else 0.
int roadNode1DRefuseNegativeWidth(tRoadInst *road, const char *what, int objId, const tRoadNode1D &rec);
// Deletes every node with its object (the list is empty afterwards).
void roadNode1DListClear(tRoadInst *road, tRoadNodeList *list);
// Appends a node behind every node (key: 0 for an empty list, else the last sNext + 1) with a
// new object (wanted id, -1 any) when the list has an owner; its cubic as given. The node's
// index, or -1 / -4.
int roadNode1DListAppend(tRoadInst *road, tRoadNodeList *list, const tRoadNode1DPriv *node, int id);

// Puts the nodes at their positions: s from sGiven, lonRef and dependsOn on refLine (the line
// entry; NULL: sGiven from the list's start or end by lonRef), snapping to the ends within 0.015 m,
// deleting nodes outside [0, length]; a node landing on an earlier one replaces it (an automatic
// node is dropped instead). 0.
int roadResortNode1DList(tRoadInst *road, tRoadObjEntry *refLine, tRoadNodeList *list, double length);
// Computes the pieces, adding or refreshing automatic end nodes at sStart and sEnd (< 0: none)
// with endKind and the given end values and gradients (force: even where a node lies). 0, or
// -1 for a NULL list.
int roadUpdateNode1DList(tRoadInst *road, tRoadNodeList *list, int endKind, double smoothing,
                         double sStart, double vStart, double gStart, int forceStart,
                         double sEnd, double vEnd, double gEnd, int forceEnd);
// Value and slope at s (either may be NULL): the index of the piece, or -1 outside.
int roadCalcNode1DList(const tRoadNodeList *list, double s, double *value, double *slope);
// Smallest and largest value over all pieces; 0 (an empty list leaves min and max alone).
int roadGetNode1DListExtrema(tRoadInst *road, const tRoadNodeList *list, double *min, double *max);
// Mirrors the list at length for a reversed carrier (kinds, signs and automatic nodes as the
// owner's type asks). 0.
int roadReverseNode1DList(tRoadInst *road, tRoadNodeList *list, double length);
// Replaces the list by its nodes that lie farther than tolerance from a straight line between
// kept neighbours (new smooth nodes with new ids); slopeMode 0 keeps a1, 1 sets 0, else unset.
// 0, or -1 for fewer than 2 nodes.
int roadReduceNode1DList(tRoadInst *road, tRoadNodeList *list, double tolerance, int slopeMode);
// First (atEnd 0) or last node present at its end: 1 automatic, 0 the user's, -1 none.
int roadCheckNode1DListCompletion(const tRoadNodeList *list, double length, int atEnd);

// ---- nodes of any owner ----

// Adds a node to a profile (12), z profile (80 .. 82), lane (101), lateral offset (103) or
// connector path (1005, its widths),
// measured on dependsOnId (-1: the carrier); the new id or -1.
int roadAddNode1D(tRoadInst *road, int parentObjId, tRoadNode1D *rec, int dependsOnId, int id);
int roadAddNode1DProfileNode(tRoadInst *road, int profileObjId, const tRoadNode1D *rec,
                             int dependsOnId, int id);
// The list that holds a node of an owner entry (types 12, 80 .. 82, 101, 103, 1005), NULL for
// others.
tRoadNodeList *roadNode1DOwnerList(tRoadInst *road, tRoadObjEntry *owner);
int roadGetNode1DExtList(tRoadInst *road, int objId, tRoadNode1DExtList *ext);
int roadSetNode1DExtList(tRoadInst *road, int objId, const tRoadNode1DExtList *ext);

// ---- node profiles ----

// What a kind that carries profiles (global reference lines, raised-profile bumps, custom paths)
// tells them: where it keeps the object id of its node profile and of the support-point profile
// of a slot (-1 none; NULL: no such slot, or a missing entry), and its length (< 0: none).
struct tRoadProfileCarrier {
    int *(*NodeProfileSlot)(tRoadInst *road, tRoadObjEntry *carrier);
    int *(*SupportPointProfileSlot)(tRoadInst *road, tRoadObjEntry *carrier, int slot);
    double (*Length)(tRoadInst *road, tRoadObjEntry *carrier);
};
// Installs (NULL: removes) the carrier of a type code; 0, -1 when the table is full.
int roadProfileRegisterCarrier(int type, const tRoadProfileCarrier *carrier);
// The carrier record of an entry's type, NULL when none is installed.
const tRoadProfileCarrier *roadProfileCarrierOf(const tRoadObjEntry *e);

int roadAddNode1DProfile(tRoadInst *road, int refLineObjId, int index,
                         const tRoadNode1DProfile *rec, int id);
// Resorts and recomputes the profile over its carrier's length; 0, or -1 (profile invalid).
int roadUpdateNode1DProfile(tRoadInst *road, tRoadNode1DProfilePriv *profile);
// Swaps its end values and mirrors its nodes over the carrier's length; 0, or -1.
int roadReverseNode1DProfile(tRoadInst *road, tRoadNode1DProfilePriv *profile);
// The record of a node profile entry, NULL for another type or a profile of another kind.
tRoadNode1DProfilePriv *roadNode1DProfileOf(const tRoadObjEntry *e);
// Deletes the profile with its nodes and frees it (the carrier clears its pointer).
void roadDeleteNode1DProfile(tRoadInst *road, tRoadNode1DProfilePriv *profile);

// ---- public node API ----

int RoadAddNode1D(tRoadInst *road, int parentObjId, tRoadNode1D *rec);
int RoadGetNode1D(tRoadInst *road, int objId, tRoadNode1D *rec);
int RoadSetNode1D(tRoadInst *road, int objId, const tRoadNode1D *rec);
int RoadDeleteNode1D(tRoadInst *road, int objId);
int RoadReduceNode1D(tRoadInst *road, int objId, int type, double tolerance, int slopeMode);
int RoadCheckNode1DListCompletion(tRoadInst *road, int objId, int *hasStart, int *hasEnd);
int RoadAddNode1DProfile(tRoadInst *road, int refLineObjId, int index, const tRoadNode1DProfile *rec);
int RoadGetNode1DProfile(tRoadInst *road, int objId, tRoadNode1DProfile *rec);
int RoadSetNode1DProfile(tRoadInst *road, int objId, const tRoadNode1DProfile *rec);
int RoadDeleteNode1DProfile(tRoadInst *road, int objId);

// Registers the kinds of 1D nodes and node profiles and the node element of the lists.
void roadNode1DRegisterKinds(void);
