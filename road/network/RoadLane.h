// Road lane sections and lanes: the cross-section of a link or junction link as consecutive lane
// sections (type 100), each with its lanes (type 101) on the left (side 0) and right (side 1),
// and the list of pieces that each section computes from its lanes' widths and the lateral
// offsets: the centre t and width of every lane and the borders, as cubics in s. Every lane and
// border query reads these pieces. One thread per instance; queries allocate nothing.
#pragma once

#include "road/core/RoadList.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadARP;
struct tRoadLateralOffsetPriv;
struct tRoadLaneTopology;
struct tRoadMaterialPriv;

enum { ROAD_LANE_MAX = 30 };      // lanes per side
enum { ROAD_LANE_ROADSIDE = 5 };  // lane kind of the roadside lane, only outermost
enum { ROAD_SIDE_LEFT = 0, ROAD_SIDE_RIGHT = 1 };
// Border indices of a piece.
enum {
    ROAD_BORDER_LEFT = 0,    // left carriageway border (outermost non-roadside left lane)
    ROAD_BORDER_RIGHT = 1,   // right carriageway border
    ROAD_BORDER_LEFT_RS = 2, // left border including the roadside lane
    ROAD_BORDER_RIGHT_RS = 3,
    ROAD_BORDER_REFLINE = 4, // the reference line, always zero
    ROAD_BORDER_CENTER = 5,  // the centre line: the lateral offsets
    ROAD_nBorders = 6
};

// One lane of a piece: width and centre t, cubics in x = s - the piece's start.
struct tRoadLanePieceEntry {
    tRoadCubicPoly w; // width [m]
    tRoadCubicPoly t; // t of the lane centre [m]
};

// Element kind 7 of the node-list container: the cross-section of a stretch of a lane section
// (s relative to the section). The list ends with a terminator at the section length whose
// cubics are moved there.
struct tRoadLanePiece {
    int id;        // -1
    int flags;
    double s;      // start [m]
    double sEnd;   // start of the next piece [m]
    double length; // [m]
    tRoadCubicPoly border[ROAD_nBorders];
    int nLeft;
    tRoadLanePieceEntry *left;  // innermost first
    int nRight;
    tRoadLanePieceEntry *right; // innermost first
};

struct tRoadLanePriv {
    double startWidth;  // at the section start [m]
    double endWidth;    // at the section end [m]
    double minWidth;    // smallest width over the section (the update) [m]
    double maxWidth;    // largest width [m]
    int kind;           // lane kind, ROAD_LANE_ROADSIDE or a carried value
    int attr[3];        // further attributes, carried unchanged
    int widthKind;      // RNI_* of the automatic width nodes
    int index;          // position on its side, 0 innermost
    int side;           // ROAD_SIDE_*
    int objId;          // object id (type 101)
    int lsId;           // object id of its lane section
    int lanePathId;     // its lane path (type 1003), -1 none
    tRoadNodeList widths; // width nodes, kind 5, owner = the lane, s relative to the section
    tRoadARP *arp[6];   // aligned reference points by kind, NULL none
    tRoadMaterialPriv *material; // its material slot, owned
};

struct tRoadLaneSectionPriv {
    int slot;        // position in the lane topology's slot array
    int ownerId;     // the link or junction link
    int ownerType;   // 40 or 22
    int objId;       // object id (type 100)
    double s;        // start on the owner's reference line [m]
    double length;   // up to the next section's start, or the line's end [m]
    tRoadLaneSectionPriv *prev, *next; // neighbours in s order
    int nLanes[2];                    // lanes per side
    tRoadLanePriv **lanes[2];         // per side, innermost first
    tRoadLateralOffsetPriv *latOff;   // the section's own offset (s from its start), NULL none
    tRoadNodeList pieces;             // tRoadLanePiece elements (kind 7)
};

// Public records.
struct tRoadLaneSection {
    double s; // start [m]
};
struct tRoadLane {
    double startWidth;
    double endWidth;
    int widthKind;  // RNI_* of the automatic width nodes
    int kind;       // lane kind
    int attr[3];
    int nWidths;          // width nodes
    tRoadNode1D *widths;  // RoadGetLane allocates them; the caller frees (RoadFreeObjectContent)
};

// ---- internal operations ----

int roadAddLaneSection(tRoadInst *road, int ownerId, const tRoadLaneSection *rec, int id);
void roadDeleteLaneSection(tRoadInst *road, tRoadLaneSectionPriv *ls);
int roadUpdateLS(tRoadInst *road, tRoadLaneSectionPriv *ls);
int roadAddLane(tRoadInst *road, int lsId, int side, const tRoadLane *rec, int neighbourId, int id);
int roadLaneSectionAddLane(tRoadInst *road, tRoadLaneSectionPriv *ls, int index, int side,
                           const tRoadLane *rec, int id);
void roadLaneSectionSetLane(tRoadInst *road, tRoadLaneSectionPriv *ls, int index,
                            const tRoadLane *rec, tRoadLanePriv *lane);
void roadLaneSectionDeleteLane(tRoadInst *road, tRoadLaneSectionPriv *ls, tRoadLanePriv *lane);
void deleteLSAllLanes(tRoadInst *road, tRoadLaneSectionPriv *ls);
int roadLaneSectionEnsureOuterLaneIsRoadSide(tRoadInst *road, int lsId, int side);
int roadLaneSectionGetLanePathObjId(const tRoadLaneSectionPriv *ls, int latRef);
// The piece at section-relative s with x the offset into it (x may be NULL); NULL outside.
const tRoadLanePiece *roadLaneSectionGetLaneSub(const tRoadLaneSectionPriv *ls, double s, double *x);
int roadLaneSectionGetBorderT(const tRoadLaneSectionPriv *ls, double s, int border, double *t,
                              double *dt);
double roadLaneSectionGetLength(const tRoadLaneSectionPriv *ls);
int roadAddLaneWidth(tRoadInst *road, int laneId, tRoadNode1D *rec, int dependsOnId, int id);
int roadLaneAddARPs(tRoadInst *road, tRoadLanePriv *lane);
void roadLaneDeleteARPs(tRoadInst *road, tRoadLanePriv *lane);
void roadLaneReverseARPs(tRoadInst *road, tRoadLanePriv *lane);
// Width, centre t and its slope of a lane at section-relative s (outputs may be NULL); 0 or -1.
int roadLaneGetWT(tRoadInst *road, const tRoadLanePriv *lane, double s, double *w, double *t,
                  double *dt);
// The same in the lane's section ls as the caller found it (not looked up again).
int roadLaneSectionGetWT(const tRoadLaneSectionPriv *ls, const tRoadLanePriv *lane, double s, double *w,
                         double *t, double *dt);
int roadLaneGetW(tRoadInst *road, const tRoadLanePriv *lane, double s, double *w, double *dw);
int roadLaneGetXY(tRoadInst *road, const tRoadLanePriv *lane, double s, double st[2], double xy[2],
                  double dir[2]);
double roadLaneGetLength(tRoadInst *road, const tRoadLanePriv *lane);
// Records behind object ids (NULL for other types).
tRoadLaneSectionPriv *roadLaneSectionOf(tRoadInst *road, int id);
tRoadLanePriv *roadLaneOf(tRoadInst *road, int id);
tRoadLaneSectionPriv *roadLaneGetSection(tRoadInst *road, const tRoadLanePriv *lane);
// The section after the lanes of a lane topology were re-sorted, for the lane topology.
void roadLaneSectionFreePieces(tRoadInst *road, tRoadLaneSectionPriv *ls);

// ---- public API ----

int RoadAddLaneSection(tRoadInst *road, int ownerId, const tRoadLaneSection *rec);
int RoadGetLaneSection(tRoadInst *road, int id, tRoadLaneSection *rec);
int RoadSetLaneSection(tRoadInst *road, int id, const tRoadLaneSection *rec);
int RoadDeleteLaneSection(tRoadInst *road, int id);
int RoadCpyLSLanes(tRoadInst *road, int sourceId, int targetId);
int RoadDeleteAllLSLanes(tRoadInst *road, int id);
int RoadGetLSLanesCount(tRoadInst *road, int id, int side);
int RoadGetLaneSectionObjIds(tRoadInst *road, int id, int **ids);
int RoadGetLaneSectionObjId(tRoadInst *road, int id, double s);
int RoadLaneSectionGetSibling(tRoadInst *road, int id, int direction);
double RoadGetLSStart(tRoadInst *road, int id);
double RoadGetLSLength(tRoadInst *road, int id);
int RoadGetLSBorderT(tRoadInst *road, int id, double s, int border, double *t, double *dt);
int RoadLaneSectionGetLaneBorders(tRoadInst *road, int id, double s, double **borders);
int RoadAddLane(tRoadInst *road, int lsId, int side, const tRoadLane *rec, int neighbourId);
int RoadGetLane(tRoadInst *road, int id, tRoadLane *rec, int *side);
int RoadSetLane(tRoadInst *road, int id, const tRoadLane *rec);
int RoadDeleteLane(tRoadInst *road, int id);
int RoadGetLaneObjIds(tRoadInst *road, int lsId, int side, int **ids);
int RoadLaneGetSibling(tRoadInst *road, int id, int direction);
int RoadGetLaneType(tRoadInst *road, int id);
double RoadGetLaneStart(tRoadInst *road, int id);
double RoadGetLaneLength(tRoadInst *road, int id);
int RoadGetLaneTW(tRoadInst *road, int id, double s, double *t, double *width);
int RoadLaneGetRelLatPosOfXY(tRoadInst *road, int id, const double xy[2], double *width,
                             double *relative);
double RoadLinkS2LaneS(tRoadInst *road, int id, double s, int mode);
double RoadLaneS2LinkS(tRoadInst *road, int id, double s, int mode);
int RoadLaneGetARP(tRoadInst *road, int id, int position);
int RoadLaneGetCornerARPs(tRoadInst *road, int id, int position, int **ids);

// Registers the kinds of lanes and lane sections (the latter is the section module's share) and
// the piece element of the lists.
void roadLaneRegisterKinds(void);
void roadLaneSectionRegisterKind(void);
