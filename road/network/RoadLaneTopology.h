// Road lane topology: the cross-section view of a link or junction link (its reference line,
// lane sections in s order, lateral offset, the paths on it), reached from any object that lies
// on the owner, and its queries at s: lane section and piece, lanes, borders, lane centres and
// widths by lateral reference, lateral offsets, border points, s/t of a point, samples, the
// topologies that continue at its ends. One thread per instance; queries allocate nothing
// except where they hand out arrays.
#pragma once

struct tRoadInst;
struct tRoadRefLinePriv;
struct tRoadLaneSectionPriv;
struct tRoadLanePriv;
struct tRoadLanePiece;
struct tRoadLateralOffsetPriv;
struct tRoadLinkRec;

struct tRoadLaneTopology {
    int ownerId;                     // object id of the link or junction link
    tRoadLinkRec *link;              // the owning link, NULL for a junction link
    tRoadRefLinePriv *refLine;        // the owner's reference line; its length is the owner's
    int refLineId;                   // its object id, -1 none
    int nLS;                         // lane sections
    int slotCap;                     // capacity of the slot array
    tRoadLaneSectionPriv **slots;    // by slot; empty slots NULL
    tRoadLaneSectionPriv *first;     // first lane section in s order
    tRoadLaneSectionPriv *last;      // last lane section in s order
    tRoadLateralOffsetPriv *latOff;  // the owner's lateral offset, NULL none
    int nConPaths;                   // connector paths (type 1005) on the owner
    void **conPaths;
    int nUserPaths;                  // user paths (type 1004) on the owner
    void **userPaths;
};

// Lateral reference codes.
enum {
    ROAD_LATREF_LEFTBORDER = 1, ROAD_LATREF_RIGHTBORDER = -1, // carriageway borders
    ROAD_LATREF_LANE0 = 2 // 2 .. 31 left lanes, -2 .. -31 right lanes, innermost first
};

// s samples of a lane topology: piece ends (bit 1) and segment starts (bit 2).
struct tRoadLTSamples {
    int n;
    int Cap;
    double *s;
    int *flags;
};

// ---- resolution and look-ups ----

tRoadLaneTopology *roadLaneTopologyGet(tRoadInst *road, int id, double *s0, double *s1);
double roadLaneTopologyLength(const tRoadLaneTopology *lt); // the reference line's length
tRoadLaneSectionPriv *roadLaneTopologyGetLS(tRoadInst *road, int id, double s, double *sLS);
// The same on a lane topology already resolved (the hot path of the queries).
const tRoadLaneSectionPriv *roadLaneTopologyLSAt(const tRoadLaneTopology *lt, double s, double *sLS);
const tRoadLanePiece *roadLaneTopologyGetLaneSub(tRoadInst *road, int id, double s, double *x,
                                                 int *nLeft, int *nRight);
int roadLaneTopologyGetLSAndLaneSub(tRoadInst *road, int id, double s, double *sLS, double *x,
                                    tRoadLaneSectionPriv **ls, const tRoadLanePiece **piece);
tRoadLanePriv *roadLaneTopologyGetLane(tRoadInst *road, int id, double s, double t, double *offset);
int roadLaneTopologyGetLatRefWT(tRoadInst *road, int id, double s, int latRef, double *w,
                                double *dw, double *t, double *dt);
int roadLaneTopologyGetBorderT(tRoadInst *road, int id, double s, int border, double *t, double *dt);
int roadLaneTopologyGetLRBorderT(tRoadInst *road, int id, double s, double *tl, double *dtl,
                                 double *tr, double *dtr);
int roadLaneTopologyGetBorderTRS(tRoadInst *road, int id, double s, int index, double *t, double *dt);
int roadLaneTopologyGetLRBorderTRS(tRoadInst *road, int id, double s, double *tl, double *dtl,
                                   double *tr, double *dtr);
int roadLaneTopologyGetBorderXY(tRoadInst *road, int id, double s, int border, double xy[2]);
int roadLaneTopologyGetBorderXYZ(tRoadInst *road, int id, double s, int border, double xyz[3]);
int roadLaneTopologyGetLaneWidth(tRoadInst *road, int id, double s, double t, double *w);
int roadLaneTopologyGetWT(tRoadInst *road, int id, double s, int side, int index, double *w, double *t);
int roadLaneTopologyGetRoadsideWidth(tRoadInst *road, int id, double s, int side, double *w);
int roadLaneTopologyGetLatOffLink(const tRoadLaneTopology *lt, double s, double *v, double *dv);
int roadLaneTopologyGetLatOffLS(const tRoadLaneTopology *lt, double s, double *v, double *dv);
int roadLaneTopologyGetLatOff(tRoadInst *road, int id, double s, double *v, double *dv);
int laneTopologyGetST(tRoadInst *road, tRoadLaneTopology *lt, double margin, const double xy[2],
                      double st[2]);
int roadLaneTopologyGetSamples(tRoadInst *road, int id, double s0, double s1, int segments,
                               tRoadLTSamples *samples);
void roadLaneTopologyFreeSamples(tRoadLTSamples *samples);
int roadLaneTopologyGetPathObjIds(tRoadInst *road, int id, int type, int **ids);
int roadLaneTopologyGetNodeJArmObjId(const tRoadLaneTopology *lt, int atEnd);
tRoadLaneSectionPriv *roadLaneTopologyGetNodeLS(tRoadInst *road, const tRoadLaneTopology *lt,
                                                int atEnd);
int roadLaneTopologyGetConnectedList(tRoadInst *road, int atEnd, const tRoadLaneTopology *lt,
                                     tRoadLaneTopology ***list);
int roadLaneTopologyCalcZ(tRoadInst *road, const tRoadLaneTopology *lt, const double st[2], double *z,
                          double *dzds, double *dzdt);
void roadLaneTopologyResort(tRoadInst *road, int id);
void roadLaneTopologyReverseLaneSections(tRoadInst *road, int id);

// ---- public API ----

int RoadLaneTopologyGetRefLineObjId(tRoadInst *road, int id);
int RoadLaneTopologyGetNode(tRoadInst *road, int id, const double xy[2], int *node, double *distance);
int RoadLaneTopologyGetST(tRoadInst *road, int id, double margin, const double xy[2], double st[2]);
int RoadLaneTopologyGetSTExt(tRoadInst *road, int id, double margin, double snap, double xy[2],
                             double st[2], double *s, int *lonRef);
int RoadLaneTopologyGetT(tRoadInst *road, int id, double s, int border, int mode, double *t);
int RoadLaneTopologyGetBorderT(tRoadInst *road, int id, double s, int border, double *t);
int RoadLaneTopologyGetLaneBorders(tRoadInst *road, int id, double s, double **borders);
double RoadLaneTopologyGetHeading(tRoadInst *road, int id, double s);
double RoadLaneTopologyGetLength(tRoadInst *road, int id);
double RoadLaneTopologyGetWidth(tRoadInst *road, int id, double s, int side);
double RoadLaneTopologyGetRoadsideWidth(tRoadInst *road, int id, double s, int side);
