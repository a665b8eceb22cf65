// Road evaluation: what the files of the evaluation share: the handle record with its junction
// and link blocks and lane-topology positions, and the internal steps of the point query (link,
// lane section, heights, junctions, global search) that the link, line, lane, limit and route
// queries reuse. One thread per handle; nothing here allocates.
#pragma once

#include "road/eval/RoadEval.h"
#include "road/network/RoadEvalJunction.h"
#include "road/objects/RoadOpenCRG.h"

struct tRoadInst;
struct tRoadLaneTopology;
struct tRoadLaneSectionPriv;
struct tRoadLanePiece;
struct tRoadLanePriv;
struct tRoadSegmentPriv;
struct tRoadLinkRec;
struct tRoadJunctionRec;
struct tRoadBPM;
struct tRoadLookUp;
struct tRoadBBElem;
struct tRoadRefLinePriv;
struct tRoadSupportPoint2DPriv;
struct tRoadNode1DPriv;
struct tRoadBumpObj;

// Status bits of a handle (cleared at the start of every query).
enum {
    ROAD_RE_NO_GLOBAL = 0x1, // no global search
    ROAD_RE_IN_GLOBAL = 0x2  // a global search is running on this handle
};

// On-junction codes of a link position.
enum { ROAD_RE_AREA_NONE = 0, ROAD_RE_AREA_JUNCTION = 1, ROAD_RE_AREA_ARM = 2 };

// A position on a lane topology (one in the junction block, one in the link block).
struct tRoadLaneTopoPos {
    const tRoadLaneTopology *lt;     // lane topology; NULL: empty position
    double s, t;                     // along and across the reference line [m]
    double sLS;                      // s within the lane section [m]
    double lookup;                   // second value of the lane-section look-up (0 at the ends)
    double x;                        // s within the lane-section piece [m]
    double latOff;                   // t of the centre line (lateral offsets) at s [m]
    int laneId;                      // lane last found at the position, -1 none
    const tRoadLaneSectionPriv *ls;  // lane section
    const tRoadLanePiece *piece;     // lane-section piece
    tRoadSegmentPriv *seg;           // segment of the reference-line piece that holds s
    int idx;                         // its support-point piece, -1 none
    double tL, tR;                   // t of the left and the right lane border [m]
    double eL, eR;                   // t of the outer left and the outer right edge [m]
    double frameS;                   // s at which the foot point left the line's frame, -1 none
    double dir[2];                   // there: the line's unit tangent
    double kappa;                    // and its curvature [1/m]
    bool operator==(const tRoadLaneTopoPos &) const = default;
};

struct tRoadLinkStepMemo;

// The evaluation handle.
struct tRoadEval {
    tRoadInst *road;       // road evaluated, NULL none
    char *name;            // own copy, NULL none
    int startObjId;        // link or junction every query starts on, -1 none
    int bumpMask;          // ROAD_BUMP_*
    int evalFlags;         // ROAD_EVAL_*
    int wantGrad;          // 1 when evalFlags & 0x3f
    int nQueries;          // counters (tRoadEvalStat)
    int nGlobalSearches;
    int status;            // ROAD_RE_*
    double linkTol;        // Newton tolerance on links (step-adapted) [m]
    double juncTol;        // on junctions [m]
    int linkMaxIter;
    int juncMaxIter;
    int areaObjId;         // junction or arm whose area holds the link position, -1 none
    int onJunction;        // ROAD_RE_AREA_*
    int onRoad;            // lateral class of the link position (1 on a junction)
    int ltOwnerType;       // owner of the current lane-topology position: 40, 22 or -1
    int curType;           // 40 link, 20 junction, -1 none
    double pos[3];         // last point: x, y of the query, z the road height [m]
    double tang[3];        // unit horizontal tangent of the reference line; third 0
    double lat[2];         // lateral vector (limit query)
    double latExtra;
    double dzdx, dzdy;     // surface gradient, global frame
    double gradAux[2];     // cleared with the gradients
    double dzds, dzdt;     // gradient along and across the reference line
    double curvS, curvT;   // surface curvatures (flag 0x40) [1/m]
    double friction;
    double margins[2];     // left and right allowance of the Newton search [m]
    struct {
        tRoadJunctionRec *j;   // junction of the last junction position, NULL none
        int lastId;            // junction held at the last extended (path, route) query, -1 none
        const tRoadBPM *patch; // surface patch of the position, NULL none
        int arm;               // index of the arm through which it was reached, -1 none
        double u, v;           // patch coordinates
        double rot;            // rotation of the junction [rad]
        tRoadLaneTopoPos pos;  // position on the current junction link
    } junc;
    struct {
        tRoadLinkRec *link;    // link of the last link position, NULL none
        int lastId;            // link held at the last extended (path, route) query, -1 none
        int end;               // node through which the neighbour search left it: 0, 1, -1 none
        int prof[3];           // last pieces of the three height profiles, -1 unknown
        int forward;           // direction hint along s of the profile look-ups
        tRoadLaneTopoPos pos;  // position on the current link
    } link;
    int crgHit;            // OpenCRG surface hit at the last link position
    int crgLastId[2];      // last OpenCRG object of the link surfaces and of the bumps, -1 none
    tRoadOpenCRGQuery crgQuery[2]; // look-up state of the link surfaces and of the bumps
    struct {
        const struct tRoadRoute *rt; // bound route of the network, NULL none
        int piece;                  // driving-path piece of the last position, -1 none
        int pathMode;               // 1: route t from the driving path
        tRoadLaneTopoPos *ltPos;    // lane-topology position of the last route evaluation
        double s;                   // route s of the last position placed, -1 unknown
        const void *linkOfPath;     // the path last placed on (NULL none) and its link, NULL
        tRoadLinkRec *pathLink;     // for a path over a junction link
        int runPiece;               // piece whose run of pieces on one root object runS holds, -1 none
        double runS[2];             // route s where that run begins and ends [m]
    } route;
    const tRoadEval *stepSource;  // handle whose link steps this one takes over, NULL none
    tRoadLinkStepMemo *stepMemo;  // this handle's last link step and junction steps, kept when others take them
    int nStepsTaken;              // link and junction steps taken over (from the source, or on a junction link from the query itself)
    const tRoadLanePriv *pathLane; // the lane of route.linkOfPath when a lane path, else NULL
    // The stretch of the handle's link on which the lane-section piece and the height-profile
    // pieces of an earlier query still hold, a short way inside every piece end: a query there
    // takes them without the look-ups. Set from the look-ups' own answers; cleared with the link
    // block and at every reset. Like the cached lane section, valid while the road is unchanged.
    struct {
        const tRoadLaneTopology *lt;          // lane topology of the lane part, NULL none
        double laneS[2];                      // its interval of s [m]
        const tRoadLaneSectionPriv *ls;       // section and piece there
        const tRoadLanePiece *piece;
        const tRoadLinkRec *link;             // link of the height part, NULL none
        double zS[2];                         // its interval of s [m]
        const tRoadNode1DPriv *node[3];       // piece of each height profile, NULL not evaluated
        int prof[3];                          // and its index
        int crown;                            // crown offset: 0 none, 1 the start node's, 2 the end node's
        double length;                        // the link's length [m]
    } stretch;
    unsigned roadFinishes;        // the road's finish count when the handle's cache was filled
};

// ---- handles ----

// The per-query preparation: status bits, area object, on-junction code, gradients and
// curvatures cleared.
void roadResetRE(tRoadEval *h);
// As RoadResetRoadEval without changing road, tolerances and limits.
void roadInitRE(tRoadEval *h);
// Copies a whole handle, the route state's lane-topology pointer made to point into the copy.
tRoadEval *roadMemCpyRE(tRoadEval *dst, const tRoadEval *src);
// -111, -110, -112 (needRoute and none bound), -6 or 0; messages only with msg. On a valid road
// the handle first forgets a cache that its road's changes made stale (roadREForgetIfChanged).
int roadCheckRE(tRoadEval *h, const char *msg, int needRoute);
// The step-adapted link tolerance of a query at xy.
void roadREStepTolerance(tRoadEval *h, double x, double y);
// Empties the junction block or the link block.
void roadREClearJunc(tRoadEval *h);
void roadREClearLink(tRoadEval *h);
void roadRELaneTopoPosClear(tRoadLaneTopoPos *p);
// Sets the link block to link (kept when it is the current one) and the owner type.
void roadResetLinkRE(tRoadEval *h, tRoadLinkRec *link);
// The local search of a point query; 0 found, -1 not.
int updateRHdl(tRoadEval *h, const tRoadGeoEvalIn *in);
// The on-road value of a point-query result for the handle's state.
int roadOnRoad(const tRoadEval *h);

// ---- reference lines and lanes ----

// Foot point on the handle's link from its current piece (and the neighbours); 0 or -1.
int linkSupP2Dxy2st(tRoadEval *h, double tol, double startS, int tryNeighbours, int checkAreas,
                    const double xy[2]);
// 1 when t of pos lies in lane i of the side (0 left, 1 right) of its piece.
int isOnLane(const tRoadLaneTopoPos *pos, int side, int i);
// The lateral class 0 .. 3 of a position.
int isWithinLateralLaneTopo(const tRoadLaneTopoPos *pos);
// Scans pieces from (seg, idx) up to sMax for the foot point of xy, keeping the best.
void check2DCurveUpToGivenS(tRoadInst *road, const tRoadLaneTopoPos *pos, const double xy[2],
                            const double margins[2], tRoadSegmentPriv *seg, int idx, double sMax,
                            double *best, double *bestS, int *inside, tRoadSegmentPriv **bestSeg,
                            int *bestIdx);
// x/y and unit tangent at (s, t) from the remembered piece (looked up when it does not hold s).
int calcRefLineXY(const tRoadRefLinePriv *line, tRoadSegmentPriv **seg, int *idx, const double st[2],
                  double xy[2], double tangent[2]);

// ---- links ----

// The handle's link at the point (mode bit 0: in->x and in->y hold s and t; bit 2: in s/t mode
// positions beyond the outer edges are accepted); checkAreas lets a position in a junction area
// continue into that junction. 0 when the link holds the point.
int roadUpdateRHdlLink(tRoadEval *h, const tRoadGeoEvalIn *in, int mode, int checkAreas);
int updateLinkSTAndLaneTopoXY(tRoadEval *h, const double xy[2], int checkAreas);
int updateLinkSTAndLaneTopoST(tRoadEval *h, const double st[2], int mode);
// Lane section, piece, borders, edges and centre offset of pos at its s; the on-road code. 0/-1.
int roadUpdateRHdlLaneSection(tRoadEval *h, tRoadLaneTopoPos *pos);
// Height, gradients, curvatures and friction at the handle's link position; 0 or -1.
int roadCalcLinkZ(tRoadEval *h, const tRoadLinkRec *link);
// The bumps of the current link at the handle's position added to its surface (heights,
// gradients, curvatures, friction); the combination form for one line's list at st.
struct tRoadBumpComb;
void roadCalcBumps(tRoadEval *h);
void roadCalcJuncBumps(tRoadEval *h, const tRoadJunctionRec *j);
// The free raised profiles (traffic islands) at the handle's x/y on the link's or junction's
// lines: their band or inner area sets z and the gradient; 0 when one answered, else -1.
// A lateral profile added at local = (s from its start, lateral distance), the lateral slope
// times sign; a right road-side profile's gradient turns with its border, whose t changes by
// borderDT per metre of s.
void roadBumpLatP(tRoadEval *h, const tRoadBumpObj *b, const double local[2], double sign, double borderDT);
// A raised profile's cross-section added at local = (s along it, distance from its inner edge);
// free profiles turn the gradient with along and across (unit directions along the profile and
// to the left of it), road-side ones with their border (borderDT as above). 0, or the negative
// code / break-point count of roadRaisedProfilePatchZ with nothing added.
int roadBumpRaisedP(tRoadEval *h, const tRoadBumpObj *b, const double local[2], const double along[2],
                    const double across[2], double sign, double borderDT);
// A traffic island's surface at xy: 1 on its band (the outline's height plus the cross-section,
// gradient along and across the segment), 2 in its inner area (the gradient from the inner
// area's heights with innerGradient, else 0), 0 on neither, -1 when the inner area fails.
// gradient may be NULL. Per cycle.
int roadIslandXY2Z(tRoadInst *road, const tRoadBumpObj *b, const double xy[2], double *z, double gradient[2],
                   bool innerGradient);
int roadCalcRaisedProfile(tRoadEval *h, const tRoadLinkRec *link, const tRoadJunctionRec *junc);
void roadCalcBumpCombination(tRoadEval *h, const double st[2], const tRoadBumpComb *comb, int n);
// The link and line query's result fields, by the evaluation flags, at the handle's position.
void roadREFillObjResult(const tRoadEval *h, tRoadObjGeoEvalRes *res);
// The same surface fields written in place into a route result (its other fields left as they
// are, the slopes to dzds and dzdt by their flags).
template <class Res>
void roadREPutSurface(const tRoadEval *h, Res *res, double *dzds, double *dzdt);
extern template void roadREPutSurface(const tRoadEval *, tRoadRouteEvalRes *, double *, double *);
extern template void roadREPutSurface(const tRoadEval *, tRoadRouteEvalExtRes *, double *, double *);
extern template void roadREPutSurface(const tRoadEval *, tRoadPathGeoEvalRes *, double *, double *);
// The normal from the handle's gradients.
void roadCalcNUV(const tRoadEval *h, double n[3]);
void roadSUVNUV2DZDST(const double suv[2], const double n[3], double dzdst[2]);

// ---- junctions ----

enum { ROAD_JUNC_KIND_STANDARD = 0, ROAD_JUNC_KIND_AREA = 1, ROAD_JUNC_KIND_VIRTUAL = 2,
       ROAD_JUNC_KIND_DIRECT = 3 };
// What the evaluation reads of a junction record: the record of a junction id (NULL for
// another id), its kind, object id, arm count, the index of an arm id, the link at an arm
// index (-1 none).
tRoadJunctionRec *roadJunctionEvalOf(tRoadInst *road, int juncId);
int roadJunctionEvalKind(const tRoadJunctionRec *j);
int roadJunctionEvalObjId(const tRoadJunctionRec *j);
int roadJunctionEvalArmCount(const tRoadJunctionRec *j);
int roadJunctionEvalArmIndex(tRoadInst *road, const tRoadJunctionRec *j, int armId);
int roadJunctionEvalArmLink(tRoadInst *road, const tRoadJunctionRec *j, int armIndex);
int roadJunctionEvalIndex(const tRoadJunctionRec *j); // index in the junction table
// The builder's share: the surface patches counted into the road, unconnected arms warned of.
void roadJunctionsCountPatches(tRoadInst *road);
void roadJunctionsCheckArms(tRoadInst *road);

// 0 when the point is on the junction (the handle then holds it), negative otherwise.
int roadUpdateRHdlJunc(tRoadEval *h, tRoadJunctionRec *j, const tRoadGeoEvalIn *in, int mode,
                       int inGlobalSearch);
// Area test on the handle's link: the link's virtual junctions; 0 when one holds xy.
int linkSetOnVirJuncFlag(tRoadEval *h, const double xy[2]);
// A link position in a junction or arm area (during the link update): negative not found, 0
// found on the junction, 1 go on with the link's height.
int roadLinkAreaContinue(tRoadEval *h, const tRoadGeoEvalIn *in, int mode);
// 1 when j is a virtual junction lying on link.
int roadJunctionEvalIsVirtualOn(const tRoadJunctionRec *j, const tRoadLinkRec *link);
// The link query in s/t mode when the link's height fails: the handle's virtual junction, then
// the junction areas crossing the link; 0 or -1.
int roadLinkSTAreaFallback(tRoadEval *h);
// A junction-link position by s/t (x/y and tangent set): the junction's surface there; 0, a
// negative code, or a positive one for a success that is none.
int roadJunctionLinkSTEval(tRoadEval *h);
// A junction-link position by x/y: the junction, then s/t on the junction link; 0 or negative.
int roadJunctionLinkXYEval(tRoadEval *h, const tRoadGeoEvalIn *in);
// The junction block set to the junction of a junction link with its lane topology; 0 or -1.
int roadResetJuncRELink(tRoadEval *h, int juncLinkId);
// The reference-line query on a junction line; 0 or a negative code (reported with msg).
int roadJunctionLineGeoEval(tRoadEval *h, const char *msg, const tRoadObjGeoEvalIn *in,
                            const tRoadRefLinePriv *line, tRoadObjGeoEvalRes *res);
// The reference-line query on a path line through the path-curve evaluation.
int refLinePathGeoEval(tRoadEval *h, const char *msg, const tRoadObjGeoEvalIn *in,
                       tRoadObjGeoEvalRes *res, const tRoadRefLinePriv *line);

// The junctions' and routes' share of the boxes and the grid: their element arrays built (the
// count of elements added to *n; 0, or -4 when an array cannot grow), their elements collected
// into list (NULL: only counted; *n advanced either way).
int roadJunctionsCreateBB(tRoadInst *road, int *n);
void roadJunctionsCollectBB(tRoadInst *road, tRoadBBElem **list, int *n);
int roadRoutesCreateBB(tRoadInst *road, int *n);
void roadRoutesCollectBB(tRoadInst *road, tRoadBBElem **list, int *n);
// The points of the height grids of the link's virtual junctions join the link's pieces.
void roadLinkVirJuncBoxes(tRoadInst *road, const tRoadLinkRec *link, tRoadBBElem *elems, int n);
// The centre height of a junction whose height is used and whose centre is xy (within 1e-9),
// or of the one nearest to xy; 0 with z, or -1.
int roadJunctionsCentreZAt(tRoadInst *road, const double xy[2], double *z);
int roadJunctionsNearestCentreZ(tRoadInst *road, const double xy[2], double *z);

// ---- link steps shared between handles ----

// The link step of a point or route query from x/y on the handle's current link
// (roadUpdateRHdlLink in x/y mode with the junction areas): taken over from the handle's step
// source when that one made the same step (the same point from the same state of its link
// block), else made here, and then kept when other handles take this one's steps. 0 when the
// link holds the point.
int roadUpdateRHdlLinkShared(tRoadEval *h, const tRoadGeoEvalIn *in);
// Frees what a handle keeps for the handles that take its steps.
void roadEvalFreeStepMemo(tRoadEval *h);
// The junction steps of a route or path query: the foot point of xy on a junction link's line
// within s of lo .. hi (roadRefLineXY2ST from no start, 15 iterations, 1e-6 m; 0 or -1) and the
// junction's height and gradient at xy (roadJunctionCalcZ; 0 or -1, z and g left as they were
// on a failure). Each is taken from the handle's step source, or from the handle's own query
// a moment before, where that asked the very same (the same bits), else worked out and kept
// for the handles that take this one's steps. A query forgets its handle's junction steps at
// its start (roadEvalStartJuncSteps), so that none outlives the cycle's queries.
int roadJuncLineFootShared(tRoadEval *h, const tRoadRefLinePriv *line, const double xy[2], double lo, double hi,
                           double st[2]);
int roadJunctionCalcZShared(tRoadEval *h, tRoadJunctionRec *j, const double xy[2], double *z, double g[2]);
void roadEvalStartJuncSteps(tRoadEval *h);

// ---- routes ----

// 1 when a route is bound to the handle (its global search then replaces the road's).
int roadRouteIsBound(const tRoadEval *h);
// The route's own global search at xyz, hint the expected route s (< 0 none): the route pieces
// of the grid cell under the point; the handle placed on the best one's link or junction. 0 or -1.
int roadRouteGlobalSearch(tRoadEval *h, double hint, const tRoadGeoEvalIn *in);
// Rebuilds the boxes of a route added later; 0, or -4 when its element array cannot grow.
int roadRouteFinishBoxes(tRoadInst *road, int routeObjId);

// ---- global search ----

// The best candidate of the grid cell under the point; 0 (the handle set to it) or -1.
int roadGlobalSearch(tRoadEval *h, const tRoadGeoEvalIn *in);
// Prepares a handle for a candidate.
void roadGlobalSearchInitRE(tRoadEval *h);
// True when the foot point of xy cannot lie on the reference-line piece within tol (the
// search on it would fail): a cheap test from the piece's ends.
bool roadSP2DPieceCannotHoldFoot(const tRoadSupportPoint2DPriv *pc, double tol, const double xy[2]);
// The leaf of the road's look-up grid under xy: its NULL-terminated element list, or NULL.
tRoadBBElem *const *roadFindBBElemList(const tRoadInst *road, const double xy[2]);

// ---- lanes ----

void roadLTGetLanes(tRoadLaneTopoPos *pos, int alongS, tRoadLaneList *lanes);
int roadLTGetLanesExt(tRoadLaneTopoPos *pos, int drivingSide, int alongS, tRoadLaneListExt *lanes);
void roadLTGetLanesConsiderDirT(tRoadLaneTopoPos *pos, int drivingSide, tRoadLaneListDir *lanes,
                                int direction, double t);
int roadLTGetCurvature(const tRoadLaneTopoPos *pos, double *curv);

// ---- messages ----

// Reports a failed query through RoadLogErr (class 2) when msg is given: "%s%s" + fmt.
void roadREReport(const char *msg, const char *fmt, ...);

// ---- changes of the road ----

// On a valid road: when the road was finished again since the handle's cache was filled, the
// handle forgets it as RoadResetRoadEval does, keeping its start object and counters. Every
// query that reads the cache calls this after the road's valid check.
void roadREForgetIfChanged(tRoadEval *h);
