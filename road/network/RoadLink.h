// Road links: a stretch of road between two nodes (type 40) carrying its reference line, lane
// topology, elevation, slope and camber profiles and lateral offset; the link table of the road
// instance, creation, update, deletion and reversal, the evaluation of points on a link (x/y/z,
// surface normal, borders) and the public link API. One thread per instance; the evaluations
// allocate nothing.
#pragma once

#include "road/core/RoadObject.h"
#include "road/network/RoadZProfile.h"

struct tRoadInst;
struct tRoadMaterialPriv;
struct tRoadRefLinePriv;
struct tRoadLaneTopology;
struct tRoadLaneSectionPriv;
struct tRoadVisRec;

// One end of a link.
struct tRoadLinkNode {
    int juncId;          // junction at this node, -1 none
    int armId;           // junction arm the node is attached to, -1 none
    double s;            // s where the link's own part begins (start) or ends (end) [m]
    const double *pos;   // the reference line's start (end) point x, y, z (the line's own)
    const double *dir;   // the reference line's unit direction there
    double z;            // z of the start (end) point, copied when the link is added [m]
    tRoadCubicPoly tOff; // lateral shift of the surface near the node (Direct junctions)
    double tOffLength;   // length over which tOff applies, 0 none [m]
};

// The internal link record, owned by the road instance (its slot in LinkSlots is the link index).
struct tRoadLinkRec {
    int linkIdx;           // slot in the link table
    int objId;             // object id (type 40)
    tRoadVisRec *vis;      // own visualisation settings, NULL: the road's defaults
    double bbox[6];        // x, y, z minimum and maximum (road builder)
    int nBBox, bboxCap;    // finer boxes along the link (road builder)
    void *bboxList;
    double friction;       // surface friction coefficient
    tRoadLinkNode node[2]; // start and end node
    tRoadZProfilePriv zp[3]; // elevation, slope, camber
    int speedType;         // ROAD_SPEED_*
    tRoadLaneTopology *lt; // lane topology
    int nBumpComb, bumpCombN; // bump combination (road builder): count, 7 when new
    void *bumpComb;
    int nMarkerComb, markerCombN; // marker combination of all types (builder finish): count, 7 when new
    void *markerComb;             // tRoadMarkerComb array, freed through RoadLink_Services
    int nVirJunc, virJuncCap; // virtual junctions on the link
    void **virJunc;
    int nCRG;              // OpenCRG surfaces on the link
    void **crg;
    int rowCtrlId;         // right-of-way controller, -1 none
    tRoadMaterialPriv *material; // its material slot, owned
    unsigned flags;        // the user's flag word (RoadObjectSetFlags), kept and written back
};
using tRoadLinkPriv = tRoadLinkRec;

// What a link asks of the kinds above the network that lie on its line (markers); they fill the
// entries at registration. Each entry says what a missing one answers.
struct tRoadLinkServices {
    // Reversing: the definitions of the markers on the link's line turn round with it (and are
    // queued). Missing: nothing.
    void (*MarkersReverse)(tRoadInst *road, tRoadRefLinePriv *line);
    // Frees the link's marker combination (markerComb, nMarkerComb intervals with their item
    // arrays). Missing: the array alone is freed.
    void (*FreeMarkerComb)(void *comb, int n);
    // Deleting: the OpenCRG surfaces on the link go before it. Missing: nothing.
    void (*SurfacesDelete)(tRoadInst *road, tRoadLinkRec *link);
    // Reversing: the bumps on the link's line turn round with it (and are queued). Missing:
    // nothing.
    void (*BumpsReverse)(tRoadInst *road, tRoadRefLinePriv *line);
    // Frees the link's bump combination (bumpComb, nBumpComb intervals with their entry
    // arrays). Missing: the array alone is freed.
    void (*FreeBumpComb)(void *comb, int n);
    // The outer width (negative on the right) and height of the road-side raised profile, or
    // failing that the lateral profile, on a side (0 left, 1 right) of the line at s; 0, or -1
    // when none lies there. Missing: -1.
    int (*EdgeBump)(tRoadInst *road, const tRoadRefLinePriv *line, double s, int side, double *width,
                    double *height);
};
extern tRoadLinkServices RoadLink_Services;

// Public record.
struct tRoadLink {
    double start[3];     // x, y, z of the start node [m]
    double end[3];       // x, y, z of the end node [m]
    double startHeading; // [deg]
    double endHeading;   // [deg]
    double friction;
    int speedType;
};

// Surface property at (s, t).
struct tRoadLinkProperty {
    double s, t;
    double dzds, dzdt;
    double x, y, z;
    double tangent[3];  // unit 3D tangent
    double dir[2];      // unit direction of the reference line (of the border: edge variant)
    double normal[3];   // unit surface normal
};

struct tRoadLinkVirJuncInfo {
    double sStart, sEnd;
    int juncId;
    int side;
};

// ---- internal operations ----

int roadAddLink(tRoadInst *road, const tRoadLink *rec, int refLineId, int id);
void roadDeleteLink(tRoadInst *road, tRoadLinkRec *link);
// Deletes what belongs to the link alone (z profiles, visualisation, bump and marker
// combinations, boxes, its lists of Virtual junctions and surfaces); its lane topology,
// reference line, record and entry stay (a link turned into a junction link keeps those).
void roadLinkFreeOwnParts(tRoadInst *road, tRoadLinkRec *link);
int roadUpdateLink(tRoadInst *road, tRoadLinkRec *link);
// At junctions (RoadLink_Junction.cpp): the nodes' lateral shift near Direct junctions, the node
// positions left by the arms, the Virtual junctions on the link, and what deleting and
// reversing the link do to its junctions.
struct tRoadLinkVirJunc;
int roadLinkNodeUpdateTOff(tRoadInst *road, tRoadLinkRec *link);
void updateLinkNodeSByLength(tRoadInst *road, tRoadLinkRec *link);
double roadLinkGetMaxJEntryDist(tRoadInst *road, const tRoadLinkRec *link, int startNode);
double roadLinkGetSMaxFac(tRoadInst *road, const tRoadLinkRec *link, double factor);
int roadLinkNodeJuncError(tRoadInst *road, const tRoadLinkNode *node);
// Lists the junction's record on the link; its index, or -1 / -4.
int roadLinkAddVirJunc(tRoadInst *road, int linkId, tRoadLinkVirJunc *rec);
// The link's record of a Virtual junction, listed first when missing; NULL when none.
tRoadLinkVirJunc *roadLinkGetVirJunc(tRoadInst *road, int linkId, int juncId);
// Takes the record off the link's list; without keep it is freed and the junction forgets it.
void roadLinkDeleteVirJunc(tRoadInst *road, int linkId, tRoadLinkVirJunc *rec, int keep);
int roadLinkVirJuncId(const tRoadLinkRec *link, int i); // junction of list entry i, -1 none
void roadLinkDeleteJunctionParts(tRoadInst *road, tRoadLinkRec *link);
void roadLinkReverseJunctionParts(tRoadInst *road, tRoadLinkRec *link);
tRoadLinkRec *roadLinkOf(tRoadInst *road, int id); // the record of a link id, NULL for others
double roadLinkGetLength(const tRoadLinkRec *link); // its reference line's length, -1 none
int roadLinkGetObjId(const tRoadLinkRec *link);
int roadLinkGetRefLineId(const tRoadLinkRec *link);
int roadLinkCalcXY(const tRoadLinkRec *link, double s, double t, double xy[2], double dir[2]);
// Height, slope along the road and slope across it at (s, t). The profiles run along reference s;
// dzds is per metre along the road at t, i.e. the slope per metre of s times roadRefScale.
int roadLinkCalcZ(const tRoadLinkRec *link, double s, double t, double *z, double *dzds, double *dzdt);
// 1 / (1 - kappa t): metres of reference s per metre along the road at the offset t from a line of
// curvature kappa (its square scales second derivatives); 1 where the factor would turn (t at
// or beyond the centre of curvature).
double roadRefScale(double kappa, double t);
int roadLinkCalcXYZ(tRoadInst *road, int linkIdx, double s, double t, double xyz[3], double normal[3]);
int roadLinkEvalST(const tRoadLinkRec *link, const double st[2], double xyz[3], double dir[2],
                   double normal[3]);
int roadLinkEvalXY(tRoadInst *road, const tRoadLinkRec *link, const double xy[2], double st[2],
                   double xyz[3], double dir[2], double normal[3], double dz[2]);
int roadLinkGetProperty(tRoadInst *road, const tRoadLinkRec *link, double s, double t,
                        tRoadLinkProperty *out);
int roadLinkGetEdgeProperty(tRoadInst *road, const tRoadLinkRec *link, double s, int border,
                            tRoadLinkProperty *out);
int roadLinkGetBorderXYZ(tRoadInst *road, int linkId, double s, int border, double xyz[3], double dir[3]);
// The pieces a link's outer border points at s are read from (reference line segment and its
// curve piece, lane piece, elevation, slope and camber nodes), and whether they are linear:
// a straight piece, constant outer border offsets and a constant height. All lookups behind it
// are monotone in s, so two positions with equal stretches enclose only positions of that
// stretch; over a linear one each coordinate of a border point, as roadLinkGetBorderXYZ
// computes it, is monotone in s (its rounding too) and the height is the same bits.
struct tRoadLinkStretch {
    const void *seg;       // the reference line segment, NULL where none holds s
    int curvePiece;        // its curve's piece
    const void *lanePiece; // the lane piece, NULL where none
    int zNode[3];          // elevation, slope and camber node; -1 none, -2 not found
    int linear;
    bool operator==(const tRoadLinkStretch &o) const
    {
        return seg == o.seg && curvePiece == o.curvePiece && lanePiece == o.lanePiece &&
               zNode[0] == o.zNode[0] && zNode[1] == o.zNode[1] && zNode[2] == o.zNode[2] && linear == o.linear;
    }
};
void roadLinkGetStretch(tRoadInst *road, const tRoadLinkRec *link, double s, tRoadLinkStretch *out);
int roadLinkGetBoundary(tRoadInst *road, int linkId, double s, int border, double *t, double xyz[3],
                        double dir[3]);
// A straight line: a point and its direction.
struct tRoadLinkLine {
    double p[3];
    double d[3];
};
// The reference-line point and the carriageway edge points at s (z 0), with the reference
// direction; 0 or -1.
int roadLinkGetRLAndRoadEdges(tRoadInst *road, int linkId, double s, double rl[3], double left[3],
                              double right[3], double dir[3]);
int roadLinkGetStraightLines(tRoadInst *road, int linkId, double s, tRoadLinkLine *left,
                             tRoadLinkLine *rl, tRoadLinkLine *right);
// Where the straight line through point at angle [rad] to the reference line crosses a
// carriageway border (0 left, 1 right), searched from st (in/out); the last distance to the line
// in *tol (in: the tolerance, 0 for 1e-4). 0, or -1 with st unchanged.
int roadLinkGetSTAtLineBorderIntersection(tRoadInst *road, const tRoadLinkRec *link, int border,
                                          const double point[2], double angle, double st[2],
                                          double *tol);
tRoadLaneSectionPriv *roadLinkGetLaneSectionAtLonR(tRoadInst *road, int linkId, int lonRef);
int roadLinkGetAngleAndZPAtLinkNode(tRoadInst *road, int linkId, int node, double *heading, double *z,
                                    double *dz, double *slope, double *dslope, double *camber,
                                    double *dcamber);
int roadLinkError(tRoadInst *road, int id);
void roadLinkSetJuncUpdate(tRoadInst *road, tRoadLinkRec *link);
// Pairs that must follow a change of the link's height or line, into a successor list: the lane
// paths of its lanes and the junctions at its nodes (phase 8); the items of its reference line
// (bumps 7, the others 15).
struct tRoadUpdList;
void roadLinkAddPathSuccessors(tRoadInst *road, const tRoadLinkRec *link, tRoadUpdList *list);
void roadLinkAddItemSuccessors(tRoadInst *road, const tRoadLinkRec *link, tRoadUpdList *list);

// ---- public API ----

int RoadAddLink(tRoadInst *road, const tRoadLink *rec);
int RoadGetLink(tRoadInst *road, int id, tRoadLink *rec);
int RoadSetLink(tRoadInst *road, int id, const tRoadLink *rec);
void RoadDeleteLink(tRoadInst *road, int id);
int RoadLinkReverse(tRoadInst *road, int id);
int RoadGetLinkCount(tRoadInst *road);
int RoadGetLinkObjIds(tRoadInst *road, int **ids);
int RoadLinkIdGetLinkObjId(tRoadInst *road, int linkIdx);
int RoadLinkObjIdGetLinkId(tRoadInst *road, int id);
int RoadGetLinkRefLineObjId(tRoadInst *road, int id);
int RoadLinkIdGetRefLineObjId(tRoadInst *road, int linkIdx);
int RoadGetLinkVirJuncObjIds(tRoadInst *road, int id, double s, int *ids);
int RoadGetLinkVirJunctions(tRoadInst *road, int id, tRoadLinkVirJuncInfo **info);
int RoadGetLinkInfo(tRoadInst *road, int id, tRoadLinkInfo *info);
int RoadGetLinkNode(tRoadInst *road, int id, const double xy[2], int *node, double *distance);
double RoadGetLinkLength(tRoadInst *road, int id);
double RoadGetLinkHeading(tRoadInst *road, int id, double s);
double RoadGetLinkWidth(tRoadInst *road, int id, double s, int side);
double RoadGetLinkRoadsideWidth(tRoadInst *road, int id, double s, int side);
int RoadGetLinkT(tRoadInst *road, int id, double s, int border, int mode, double *t);
int RoadGetLinkBorderT(tRoadInst *road, int id, double s, int border, double *t);
int RoadLinkGetLaneBorders(tRoadInst *road, int id, double s, double **borders);
int RoadGetLinkST(tRoadInst *road, int id, double margin, const double xy[2], double st[2]);
int RoadGetLinkSTExt(tRoadInst *road, int id, double margin, double snap, double xy[2], double st[2],
                     double *s, int *lonRef);
int RoadGetLinkLSObjId(tRoadInst *road, int id, double s);
int RoadGetLinkElevationObjId(tRoadInst *road, int id);
int RoadGetLinkSlopeObjId(tRoadInst *road, int id);
int RoadGetLinkCamberObjId(tRoadInst *road, int id);
int RoadLinkGetAngleAndZP(tRoadInst *road, int id, double s, double *heading, double *z, double *dz,
                          double *slope, double *dslope, double *camber, double *dcamber);

// Registers the kinds of links, their profiles, lane sections, lanes, lateral offsets, aligned
// reference points and nodes (and the list elements they use); idempotent.
void roadLinkRegisterKinds(void);
