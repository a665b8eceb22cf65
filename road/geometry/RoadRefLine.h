// Road library: reference lines, the geometric spine of links, junction links, paths and free
// global lines: a chain of segments parameterised by arc length s with the lateral offset t to
// the left. The records, construction, update and deletion, the 15 item lists, every mapping
// between (s, t) and (x, y, z), the edits that keep other objects in place (end shifts,
// reversing, copying) and the export as a global spline. One thread per instance; the
// position queries allocate nothing and log nothing on success.
#pragma once

#include "road/core/RoadList.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadSegmentPriv;
struct tRoadSupportPoint2DPriv;
struct tRoadSpline;
struct tRoadSpline2D;
struct tRoadPosDef;

// Flag bits of a reference line.
enum {
    ROAD_RL_USERFLAGS = 0x3fffff,      // bits 0 .. 21: the user's (the generic object-flag call)
    ROAD_RL_XYCURVE = 0x08000000,      // the own line of a junction connector path, its nodes on
                                       // the joined paths (startPathS, endPathS)
    ROAD_RL_HASCONNECT = 0x10000000,   // the chain holds a Connect segment
    ROAD_RL_HASFILE = 0x20000000,      // the chain holds a File segment
    ROAD_RL_ARMBOUNDARY = 0x40000000,  // arm-boundary line: a node without reference object
                                       // stays when its junction moves
    ROAD_RL_JUNCMOVED = 0x80000000u    // the junction centre moved since the last update
};

enum { ROAD_RL_nItemLists = 15 }; // item lists of a reference line (bumps, markers, mounts ...)

// The longest reference line a road holds [m]: what is laid along a line (its index, lane
// pieces, path samples) grows with its length, and beyond this a length is no road's.
inline constexpr double ROAD_RL_LENGTH_MAX = 1e6;

// The public record of a reference line.
struct tRoadRefLine {
    double start[3];       // x, y, z of the start node; junction lines without start reference
                           // object: relative to the junction centre [m]
    double end[3];         // the same for the end node [m]
    double startHeading;   // heading of the start direction [deg]
    double endHeading;     // heading of the end direction [deg]
    double startArmOffset; // junction lines: distance along the start reference arm [m]
    double endArmOffset;   // junction lines: the same at the end node [m]
    int startRefId;        // junction lines: start reference object (arm, aligned reference
                           // point, lane path, user path), -1 none
    int endRefId;          // junction lines: end reference object, -1 none
};

// One entry of a line's segment index: the active segments in s order, for the look-ups.
struct tRoadRefLineSegIdx {
    double sStart;         // s of the segment start [m]
    double sEnd;           // s of its end [m]
    tRoadSegmentPriv *seg;
};

struct tRoadRefLineGrid; // the spatial index of a line's pieces (RoadRefLine_Eval.cpp)

// The internal record of a reference line.
struct tRoadRefLinePriv {
    int id;                   // object id (type 50)
    int slot;                 // index in the owner's array (global lines: the road's, junction
                              // lines: the junction's); 0 for the other kinds
    unsigned flags;           // ROAD_RL_* and the user's bits
    int kind;                 // ROAD_RL_LINK, _JUNCTION, _PATH, _GLOBAL
    double start[3];          // x, y, z of the start node (absolute) [m]
    double end[3];            // x, y, z of the end node [m]
    double startDir[2];       // unit direction at the start node
    double endDir[2];         // unit direction at the end node (along increasing s)
    double startArmOffset;    // junction lines: distance along the start reference arm [m]
    double endArmOffset;      // junction lines: the same for the end node [m]
    int startRefId;           // junction lines: start reference object, -1 none
    int endRefId;             // junction lines: end reference object, -1 none
    double startPathS;        // Virtual junctions: s on the path the start node references [m]
    double endPathS;          // the same for the end node [m]
    int startPathFromEnd;     // 1: startPathS counts from the path's end
    int endPathFromEnd;       // the same for the end node
    double junctionCentre[2]; // junction lines: the junction centre at the last update [m]
    int segCount;             // segments
    int segCapacity;          // slots of segSlots (4 at creation, doubled when full)
    tRoadSegmentPriv **segSlots; // slot array, a free slot is NULL
    tRoadSegmentPriv *firstSeg, *lastSeg; // ends of the chain in s order
    int ownerId[2];           // owner objects: link (kind 0); junction and junction link, -1
                              // none (1); custom path (2); elevation profile (type 12) and 1D
                              // support-point profile (type 10), -1 none (3)
    tRoadItemList *itemLists; // the 15 item lists, created zeroed on first request
    double length;            // sum of the lengths of the segments in the chain [m]
    double bbox[6];           // min x, y, z, max x, y, z of the line's curves (update) [m]
    int nSegIdx;              // the active segments in s order (update)
    int segIdxCap;
    tRoadRefLineSegIdx *segIdx;
    tRoadRefLineGrid *grid;   // spatial index of the pieces for x/y → s/t (update), or NULL
    double bbOverall[6];      // box over the line's piece boxes (road builder) [m]
    int nBBElem, bbElemCap;   // the piece boxes (road builder)
    struct tRoadBBElem *bbElem;
};

// Where a caller's last query on a line landed, to start the next one there: index into the
// line's active segments and piece of that segment's curve; -1 none. Any stale value is safe.
struct tRoadRefLineHint {
    int Seg;
    int Piece;
};

// The search arguments of RoadGetRefLineST.
struct tRoadRefLineSTSearch {
    double direction;    // > 0: towards increasing s, else decreasing (modes 1, 2)
    double sideSwitch;   // mode 2: 0 either side, else left forward and right backward
    double maxDeviation; // mode 2: accept only |t − refT| < maxDeviation
    double startS;       // modes 1, 2: where the search starts (clamped into the line)
    double refT;         // mode 2: reference lateral offset
};

// What the reference lines ask of the kinds that own or carry them (links, their profiles,
// junctions and paths); those modules fill the entries at registration. Each entry says what
// a missing one answers.
struct tRoadRefLineServices {
    // The link's road height at (s, t) with dz/ds and dz/dt (each output may be NULL); 0 or
    // -1. Missing: -1.
    int (*LinkCalcZ)(tRoadInst *road, tRoadObjEntry *link, double s, double t, double *z,
                     double *dzds, double *dzdt);
    // What a link takes from its line after the line's update (node positions, the ends at
    // Direct junctions). Missing: nothing.
    void (*LinkRefLineUpdated)(tRoadInst *road, tRoadObjEntry *link, tRoadRefLinePriv *line);
    // A global line's elevation profile (type 12): updated (0 or -1), its value and slope at s
    // (0, or -1 when no element holds s), its first and last value (0 or -1). Missing: -1.
    int (*ProfileUpdate)(tRoadInst *road, tRoadObjEntry *profile);
    int (*ProfileCalc)(tRoadInst *road, tRoadObjEntry *profile, double s, double *z,
                       double *dzds);
    int (*ProfileEnds)(tRoadInst *road, tRoadObjEntry *profile, double *zFirst, double *zLast);
    // Height and gradient (dz/dx, dz/dy; may be NULL) of a junction's surface at xy; 0, or -1
    // outside. Missing: -1.
    int (*JunctionCalcZ)(tRoadInst *road, tRoadObjEntry *junction, const double xy[2], double *z,
                         double grad[2]);
    // The junction's border point nearest to xy with its height; 0 or -1. Missing: -1.
    int (*JunctionBorderZ)(tRoadInst *road, tRoadObjEntry *junction, const double xy[2],
                           double border[2], double *z);
    // A junction line's node from its reference object (arm, aligned reference point, lane or
    // user path): node 0 start, 1 end; position (x, y, z) and direction along the line; 0, or
    // -1 when it cannot be placed. Missing: -1.
    int (*RefObjNode)(tRoadInst *road, tRoadRefLinePriv *line, int node, tRoadObjEntry *ref,
                      double pos[3], double dir[2]);
    // End shifts: the link's share (lane sections, virtual junctions, z profiles, user and
    // connector paths, custom-path points) and a global line's elevation profile nodes, moved
    // by the moved-end rule and queued. Missing: nothing.
    void (*LinkAdjustObjects)(tRoadInst *road, tRoadObjEntry *link, double ds, int node);
    void (*ProfileAdjust)(tRoadInst *road, tRoadObjEntry *profile, double ds, int node);
    // End shifts on a link line: the lane section that holds the changed end (lsId, -1 none) and
    // the shift of the objects that depend on it. Missing: none (-1, 0).
    void (*LaneSectionShift)(tRoadInst *road, tRoadObjEntry *link, double ds, int node, int *lsId,
                             double *lsShift);
    // End shifts of one item of the line's lists (bumps, markers, roadside objects): its kind
    // applies roadRefLineAdjustPos to its definition and queues it. Missing: nothing.
    void (*ItemAdjust)(tRoadInst *road, tRoadObjEntry *item, tRoadRefLinePriv *line, double ds,
                       int node, int lsId, double lsShift);
    // Reversing: the link's own part (profiles, lanes, paths, markers) after its line was
    // reversed. Missing: nothing.
    void (*LinkReversed)(tRoadInst *road, tRoadObjEntry *link);
    // Reversing a global line: its elevation profile; reversing a global or a link line: its
    // roadside objects. Missing: nothing.
    void (*ProfileReverse)(tRoadInst *road, tRoadObjEntry *profile);
    void (*ItemsReverse)(tRoadInst *road, tRoadRefLinePriv *line);
    // Deleting a line: its marker list (item list 1), each marker through its kind, before the
    // other items go. Missing: they go with the others.
    void (*MarkersDelete)(tRoadInst *road, tRoadItemList *markers);
    // Converting a File segment of a link's line into a point list: the heights, slopes and
    // cambers its file gives the link's profiles become nodes of them, the file's point i at
    // s[i] along the file (n points); 0 or negative. Missing: the profiles keep what they have.
    int (*FileSegmentToProfiles)(tRoadInst *road, tRoadObjEntry *link, const tRoadSegmentPriv *seg,
                                 const double *s, int n);
    // File segments of OpenCRG files. Use: the OpenCRG surface (centre line only, genuine
    // centre line) below the link linkId that gives the segment segId its course: crgObjId when
    // that is a surface of the same file, else a new one; it records the segment as its owner.
    // Its id with *crg its record, or -1 when none could be made. Missing: -1.
    int (*FileSegmentCRGUse)(tRoadInst *road, int linkId, int segId, const char *fileName,
                             int crgObjId, void **crg);
    // Points: that surface's centre-line points (x/y pairs) with their s along the file, brought
    // up to date; their number, or -1. Missing: -1.
    int (*FileSegmentCRGPoints)(tRoadInst *road, void *crg, const double **xy, const double **s);
    // Release: the surface deleted, the segment no longer holding it. Missing: nothing.
    void (*FileSegmentCRGRelease)(tRoadInst *road, int crgObjId);
    // Surfaces: the link's OpenCRG surfaces that lie exactly like the segment's own, appended to
    // *ids (count in *n); 0 or -1. Missing: none (0).
    int (*FileSegmentCRGSurfaces)(tRoadInst *road, const tRoadSegmentPriv *seg, int *n, int **ids);
};
extern tRoadRefLineServices RoadRefLine_Services;

// Heading [deg, 0 .. 360) of a direction; 0 when both components are within 1e-9 of 0.
double roadDir2Heading(double dx, double dy);
// Unit vector of a heading [deg], (-999, -999) for an undefined heading.
void roadHeading2Dir(double heading, double dir[2]);
// The vector made unit: multiplied by the inverse of its length above 1e-9, else by the length.
void roadNormalize2(double v[2]);

// ---- records ----

// The reference line of an object: its own for a junction link, link, reference line or custom
// path, else its nearest ancestor's; NULL when none.
tRoadRefLinePriv *roadRefLineGet(tRoadInst *road, int id);
tRoadRefLinePriv *roadRefLineOfEntry(tRoadInst *road, const tRoadObjEntry *e);
// 1 when start and end node coincide (within 1e-9).
int roadRefLineIsClosed(const tRoadRefLinePriv *line);
// Drops the line's segment index and spatial index (after its chain changed); the look-ups
// walk the chain until the next update builds them again.
void roadRefLineDropIndex(tRoadRefLinePriv *line);
// The junction centre (x, y, z) of a junction line; 0 or -1.
int roadRefLineJunctionCentre(tRoadInst *road, const tRoadRefLinePriv *line, double c[3]);
void roadRefLineSetFlag(tRoadInst *road, int id, int on, unsigned bits);
// Item list 0 .. 14 of the line behind an entry (a line, or a mount: its parent's line),
// created on the first request; NULL for another category or entry.
tRoadItemList *roadRefLineGetItemList(tRoadObjEntry *entry, int category);
int roadRefLineGetItemCount(const tRoadRefLinePriv *line);
int roadUpdateReflineItemList(tRoadInst *road, tRoadObjEntry *entry);

// ---- construction, update, deletion ----

// parentId -1: a global line; else a junction. The new id or -1 (logged).
int roadAddRefLine(tRoadInst *road, int parentId, const tRoadRefLine *rec, int wantedId,
                   unsigned flags);
// The line of a link / a custom path (its parent and owner); the caller stores the line in its
// record. The new id or -1.
int roadAddLinkRefLine(tRoadInst *road, int linkId, const tRoadRefLine *rec, int wantedId,
                       unsigned flags);
int roadAddPathRefLine(tRoadInst *road, int pathId, const tRoadRefLine *rec, int wantedId,
                       unsigned flags);
void roadDeleteRefLine(tRoadInst *road, tRoadRefLinePriv *line);
int roadRefLineIsDeletableByAPI(tRoadInst *road, const tRoadRefLinePriv *line);
int roadRefLineDeleteCompleteRefLine(const tRoadRefLinePriv *line);
int roadRefLineDeleteDependingObj(tRoadInst *road, tRoadRefLinePriv *line, int objId);
// Recomputes nodes, chain, lengths and heights; 0 or -1.
int roadUpdateRefLine(tRoadInst *road, tRoadRefLinePriv *line);
// Places a junction line's node (0 start, 1 end) from its reference object; 0 or -1.
int updateReflineNode(tRoadInst *road, tRoadRefLinePriv *line, int node, double pair[2]);
// The pieces' lateral ranges from the owner's carriageway borders; 0 or -1.
int roadUpdateRefLineT(tRoadInst *road, tRoadRefLinePriv *line);
// Left and right carriageway border t at s from the owner's lane topology; 0 or -1.
int roadRefLineGetLatLimits(tRoadInst *road, const tRoadRefLinePriv *line, double s,
                            double limits[2]);

// ---- positions (no allocation; -1 when s lies off the line by more than 1e-9) ----

tRoadSegmentPriv *roadRefLineGetSeg(const tRoadRefLinePriv *line, double s);
int roadRefLineGetSegAndSupP2DIdx(const tRoadRefLinePriv *line, double s, tRoadSegmentPriv **seg);
int roadRefLineGetNextSupP2D(const tRoadRefLinePriv *line, tRoadSegmentPriv **seg, int piece,
                             int wrap);
int roadRefLineGetPrevSupP2D(const tRoadRefLinePriv *line, tRoadSegmentPriv **seg, int piece,
                             int wrap);
int roadRefLineS2XY(const tRoadRefLinePriv *line, double s, double xy[2], double dir[2]);
int roadRefLineST2XY(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2],
                     double xy[2], double dir[2], int border);
// The same from a hint (in/out, NULL: none): the hint's piece is tried first.
int roadRefLineST2XYHint(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2],
                         double xy[2], double dir[2], int border, tRoadRefLineHint *hint);
int roadRefLineObjectCalcXY(tRoadInst *road, tRoadObjEntry *entry, double s, double t,
                            double xy[2], double dir[2]);
int roadRefLineGetCurvature(tRoadInst *road, const tRoadRefLinePriv *line, double s, double *kappa);
int roadRefLineGetSUV(tRoadInst *road, const tRoadRefLinePriv *line, double s, double dir[2]);
double roadRefLineGetHeading(tRoadInst *road, const tRoadRefLinePriv *line, double s);
// Height at (s, t) with dz/ds and dz/dt (each may be NULL); 0 or -1.
int roadRefLineCalcZ(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2], double *z,
                     double *dzds, double *dzdt);
// 3D point of an item at (s, t) with the unit tangent, lateral vector and surface normal (each
// may be NULL); 0 or -1.
int roadRefLineObjectCalc3D(tRoadInst *road, tRoadObjEntry *entry, const double st[2],
                            double xyz[3], double tangent[3], double lateral[3], double normal[3]);
int roadRefLineObjectEvalST(tRoadInst *road, tRoadObjEntry *entry, const double st[2],
                            double xyz[3], double dir[2], double normal[3]);
int roadRefLineObjectEvalXY(tRoadInst *road, tRoadObjEntry *entry, const double xy[2], double st[2]);
int roadRefLineST2LinkST(tRoadInst *road, const tRoadRefLinePriv *line, double st[2], int linkId);
int roadRefLineST2RefLineST(tRoadInst *road, const tRoadRefLinePriv *a, double st[2],
                            const tRoadRefLinePriv *b, double *angle);

// Foot point of xy on the line: lateralMode -2 the smallest |t| over every piece from sStart
// (or the start) to sMax within [sMin, sMax]; another negative value the first found; 0 or more
// the first whose t lies within the carriageway border plus lateralMode. sStart, sMin, sMax may
// be NULL; the piece found goes to outSeg / outPiece (may be NULL). 0 with st, or -1.
int roadRefLineXY2ST(tRoadInst *road, const tRoadRefLinePriv *line, const double xy[2],
                     double st[2], double lateralMode, int maxIter, double tol,
                     const double *sStart, const double *sMin, const double *sMax,
                     tRoadSegmentPriv **outSeg, int *outPiece);
// The same, first foot point, from a hint (in/out, NULL: none) on its piece: the hint's piece,
// then the pieces that can hold xy by the line's spatial index, then the walk; 0 or -1.
int roadRefLineXY2STHint(tRoadInst *road, const tRoadRefLinePriv *line, const double xy[2],
                         double st[2], double lateralMode, tRoadRefLineHint *hint);
int roadRefLineGetST_Mode0(tRoadInst *road, int lineId, const double xy[2], double st[2],
                           int msg);
int roadRefLineGetST_Mode1(tRoadInst *road, int lineId, const tRoadRefLineSTSearch *search,
                           const double xy[2], double st[2], int msg);
int roadRefLineGetST_Mode2(tRoadInst *road, int lineId, const tRoadRefLineSTSearch *search,
                           const double xy[2], double st[2], int msg);
// s and t range of n x/y points; 0, or -1 when the s range collapsed.
int roadRefLineGetSTRange(tRoadInst *road, const tRoadRefLinePriv *line, double sHint,
                          double lateralMode, int n, const double *xy, double *sMin, double *tMin,
                          double *sMax, double *tMax);

// ---- edits ----

// The moved-end rule: a value with lonRef fitting node (0: 0 or 2, 1: 1 or 3) gets + ds.
double roadRefLineMovedEnd(double value, int lonRef, double ds, int node);
// The dependency test of an end shift for an object that depends on onId: 1 and the shift and
// node to use (a lane path against the line swaps the node), or 0 when it is not adjusted.
int roadRefLineConsiderDependsOn(tRoadInst *road, int onId, double ds, int node, int lsId,
                                 double lsShift, double *shift, int *useNode);
// One item's two positions after an end shift (stretch: guide posts and, without their
// zero-length flag, road markings and traffic barriers on link lines); 1 when the item was
// considered (to be queued), 0 when its dependency leaves it alone.
int roadRefLineAdjustPos(tRoadInst *road, const tRoadRefLinePriv *line, tRoadPosDef *def,
                         int onId, int stretch, double ds, int node, int lsId, double lsShift);
int RoadRefLineAdjustObjects(tRoadInst *road, int lineId, double ds, int node);
int RoadRefLineAdjustNode0(tRoadInst *road, int lineId);
int roadRefLineReverse(tRoadInst *road, tRoadRefLinePriv *line);
int roadRefLineReverseGlobalRefLine(tRoadInst *road, tRoadRefLinePriv *line);
// Copies the source's chain from s on onto the (new, empty) destination; 0, -1, -14.
int roadRefLineCpy(tRoadInst *road, int srcId, int dstId, double s);
int roadRefLineConvertSegCon2SegPointList(tRoadInst *road, int linkId);
// A global 2D spline of a spline given in the line's (s, t), resampled at step and offset
// laterally; with zFlag also the heights over its parameter into *zSpline. NULL on failure.
tRoadSpline2D *roadReflineSpline2GlobalSpline(tRoadInst *road, const tRoadRefLinePriv *line,
                                              const tRoadSpline2D *curve, double step,
                                              double offset, int zFlag, tRoadSpline **zSpline);

// ---- public API ----

int RoadAddRefLine(tRoadInst *road, int parentId, const tRoadRefLine *rec);
int RoadGetRefLine(tRoadInst *road, int id, tRoadRefLine *rec);
int RoadSetRefLine(tRoadInst *road, int id, const tRoadRefLine *rec);
void RoadDeleteRefLine(tRoadInst *road, int id);
int RoadUpdateRefLine(tRoadInst *road, int id);
double RoadGetRefLineLength(tRoadInst *road, int id);
double RoadGetRefLineHeading(tRoadInst *road, int id, double s);
int RoadRefLineS2XY(tRoadInst *road, int id, double s, double xy[2]);
int RoadRefLineST2XY(tRoadInst *road, int id, const double st[2], double xy[2], double dir[2],
                     int border);
int RoadGetReflineST(tRoadInst *road, int id, double latTol, const double xy[2], double st[2]);
int RoadGetRefLineST(tRoadInst *road, int id, int mode, const tRoadRefLineSTSearch *search,
                     const double xy[2], double st[2]);
int RoadGetRefLineSTExt(tRoadInst *road, int id, double maxT, double snap, double xy[2],
                        double st[2], double *sFromNode, int *node);
int RoadRefLineGetFirstSegment(tRoadInst *road, int id);
int RoadRefLineGetSegment(tRoadInst *road, int id, double s);
int RoadGetRefLineNode1DProfile(tRoadInst *road, int id);
int RoadGetRefLineGetJunctionArm(tRoadInst *road, int id);
int RoadGetRefLineObjIds(tRoadInst *road, int id, int **ids);

// Registers the kinds of reference lines, segments, 2D support-point curves and points.
void roadRefLineKindsRegister(void);
