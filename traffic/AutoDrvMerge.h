// Merging of the autonomous driver at path overlaps: the search for the next overlap along an
// object's path list, the gap between the vehicles approaching on the other paths and the
// acceleration limit that brings the own vehicle into it. Simulation thread; nothing here
// allocates (the candidates live on the stack, bounded by AutoDrvMerge_nCandMax).
#pragma once

#include "driver/env/TrafficObj.h"

struct tAutoDrv;
struct tAutoDrvOLReach;
struct tTrafficPathOLElm;

enum {
    AutoDrvMerge_Search = 0,   // looking for the next overlap
    AutoDrvMerge_Approach = 1, // approaching it, choosing a gap
    AutoDrvMerge_Passing = 2,  // passing it
    AutoDrvMerge_nConsideredMax = 10,
    AutoDrvMerge_nCandMax = 64 // vehicles weighed at one overlap at most
};

// One vehicle approaching the overlap on another path. Distances along its own way [m]:
// Dist[0] to the overlap point f, [1] to the reference point f - Lr, [2] of its front f - front,
// [3] f - Lr - front, [4] of its rear f + rear, [5] f + rear - Lr. Est[] the same estimated at the
// own vehicle's arrival (front ones less the safety margin, rear ones plus the follow distance).
struct tAutoDrvMergeCand {
    int ObjId;
    double v;       // its speed [m/s]
    double Dist[6]; // [m]
    double Est[6];  // [m]
    double vEst;    // estimated speed at the own arrival [m/s]
};

// The acceleration limit of merging [m/s^2], AutoDrv_NoLimit for none; may make the vehicle it
// merges behind the follow target (ad->nObj, Obj[0], TrgObjId, dDist).
double PathOverlap_CalcAx(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad);
// The candidate c estimated after time t [s] behind the leader prev (NULL none), for the own
// arrival speed vArr [m/s] (margins from the own follow model).
void PathOverlap_CalcEstPos(const tTrafficObj *pub, tAutoDrv *ad, tAutoDrvMergeCand *c,
                            const tAutoDrvMergeCand *prev, double t, double vArr);

// The first overlap with overlap point >= s on link linkObjId (list along it for dir > 0, else
// against it) that has an item for pathId (with that kind flag when kind >= 0; the kind flag is
// the item's inLane); *item its index. NULL without road, link or match.
const tTrafficPathOLElm *GetNextPathOL_OnLink(double s, int linkObjId, int dir, int pathId,
                                              int kind, int *item);
// The next overlap along the path list ids[0 .. n-1] from sLink (s on the first path's link in
// its direction) searched from offset ahead of it (the first link skipped when offset > 0 and
// s2nextJunc < offset); *dist from sLink to its overlap point, *item the path's index. NULL none.
const tTrafficPathOLElm *GetDist2NextPathOL(double sLink, double s2nextJunc, int n, const int *ids,
                                            double offset, double *dist, int kind, int *item);
// Distance [m] from sLink along the path list to sRef on the link of targetPathId, -1 when that
// path lies on a junction or is not reached within one junction and four links.
double GetDist2sRef(double sLink, int n, const int *ids, double sRef, int targetPathId);
// qsort order of candidates: descending by distance to the overlap point.
int compare_PathOL_TrgObj_DES(const void *a, const void *b);

// ---- overlaps in the objects ahead ----

// The next overlap on the own paths at which the own path has priority (kind flag 1), when the
// front is no farther than range from its reference point; *item the own path's index. NULL
// none (also without paths).
const tTrafficPathOLElm *autoDrvMerge_NextOwnOL(const tTrafficObj *pub, const tTrafficObjPriv *priv,
                                                double range, int *item);
// What object objId (traffic object within 2 m of its path, or the ego) passes on about the
// overlap elm: its own next overlap seen from its reference position is elm with an item other
// than ownItem: 1 with *out filled; else 0 and out's parent -1.
int autoDrvMerge_HandOver(int objId, const tTrafficPathOLElm *elm, int ownItem, tAutoDrvOLReach *out);
// Whether object objId has reached the overlap of r: one of its bound points lies on r's path at
// a link s of at least r->sOL. 0 for NULL r, a parent of -1 or an object without bound.
int autoDrv_OLReached(int objId, const tAutoDrvOLReach *r);

// ---- the step, for the tests ----

// What the merging keeps of the overlap approached (the private record's part, the rest of the
// state in the driver's record: PathOL_State, PathOL_TrgObjId, PathOL_s2Ref, PathOL_vTrgRef).
using tAutoDrvMergeState = decltype(tTrafficObjPriv::Merge);

// The road and the traffic's link records with their overlap lists, as the walks read them.
struct tAutoDrvMergeWorld {
    tRoadInst *Road;               // NULL none
    const tTrafficLinkInfo *Links; // nLinks records, NULL none
    int nLinks;
};

// A vehicle as the merging sees it: its place on its path list and its extent.
struct tAutoDrvMergeVhcl {
    int ObjId;
    double sLink;      // s on the first path's link in the path's direction [m]
    double s2nextJunc; // to the next junction [m]
    int nPath;         // paths of its list
    const int *PathIds;
    double Front, Rear; // reference point to front and rear end [m]
    double v;           // speed [m/s]
};

// What one step of the merging reads, gathered by PathOverlap_CalcAx from the object's records,
// the road and the traffic's lists.
struct tAutoDrvMergeIn {
    tAutoDrvMergeWorld World;
    int OwnOk;              // the object is on dynamic paths (looked at only with merging
                            // on, near its path and no collision registered)
    tAutoDrvMergeVhcl Own;  // it, when OwnOk
    double tRoad;           // its lateral road position [m]
    double Length;          // its length [m]
    double Slope, Fric;     // road slope [rad] and friction coefficient under it
    const tTrfObjPair *Objs; // the traffic objects that may approach the overlap, NULL none
    int nObjs;
    const tTrafficObj *Ego;          // the ego's record, NULL none
    const tTrafficEgoBlock *EgoBlock; // its sizes and paths (NULL with Ego NULL)
    // passing behind a chosen vehicle (state 2 with PathOL_TrgObjId >= 0)
    const tTrafficObj *Trg;      // that vehicle, NULL gone
    const tTrafficObjPriv *TrgPriv; // its private record, NULL for the ego or none
};

// What the step gives besides its state.
struct tAutoDrvMergeOut {
    double Limit;      // acceleration limit [m/s^2], AutoDrv_NoLimit none
    int FollowId;      // the vehicle that becomes the follow target, -1 none
    double FollowV;    // its speed [m/s]
    double FollowDist; // the gap to it [m]
};

// One step of the merging on the driver ad and the overlap state m; reads no global.
void autoDrvMerge_Step(tAutoDrv *ad, tAutoDrvMergeState *m, const tAutoDrvMergeIn *in, tAutoDrvMergeOut *out);

// The overlap's geometry as the approach sees it.
struct tAutoDrvMergeGeo {
    double d;     // own front to the reference point [m]
    double Lr;    // reference point to the overlap point [m]
    double Slope; // at the overlap point [rad]
    double Fric;  // at the overlap point
};
// Clears the merge state (state 0, no target, nothing considered); AutoDrv_NoLimit.
double autoDrvMerge_Reset(tAutoDrvMergeState *m, tAutoDrv *ad);
// State 0 with the next overlap dRef ahead of the front (found 0: none): 1 when the approach
// begins, else the state is reset.
int autoDrvMerge_Begin(tAutoDrvMergeState *m, tAutoDrv *ad, int found, double dRef);
// Steps 6 to 12 of the approach over the n candidates c (sorted by compare_PathOL_TrgObj_DES)
// with ad->PathOL_vTrgRef set, for the own vehicle of in (Own.v, Length, Fric, Slope): the
// acceleration limit; out gets the follow target it asks for (FollowId -1 none).
double autoDrvMerge_Plan(tAutoDrv *ad, tAutoDrvMergeState *m, const tAutoDrvMergeIn *in,
                         const tAutoDrvMergeGeo *geo, tAutoDrvMergeCand *c, int n, tAutoDrvMergeOut *out);
