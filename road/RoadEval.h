// Road evaluation: handles through which a model asks the road for the point under a position
// (point query) or for its place relative to a route or the route's driving path. So far the
// road is flat (z = 0, normal up, friction 1) without links or junctions, and its routes are
// the straight lines of its road instance.
#pragma once

#include <cmath>

struct tRoadInst;

// Results of the evaluations.
enum {
    ROAD_ERR_NO_ROUTE = -21,   // the object id names no valid route (or no route is bound)
    ROAD_ERR_NOT_FOUND = -120, // no road under the position
    ROAD_ERR_HANDLE = -1       // NULL handle or NULL argument
};

enum { RoadEval_nLanes = 30 }; // lane entries per side of a lane layout

// One evaluation handle; created by RoadNewRoadEval, owned by its creator.
struct tRoadEval;
typedef tRoadEval *tRoadEvalHdl;

// Point query: in = (x, y, z in Fr0, heading dx, dy).
struct tRoadGeoEvalRes {
    double xyz[3];     // road point under the position, Fr0 [m]
    double nuv[3];     // surface normal there, unit vector in Fr0
    double muFric;     // friction coefficient of the surface [-]
    int LinkObjId;     // object id of the link under the point, -1 none
    int JuncObjId;     // object id of the junction under the point, -1 none
    int onJunction;    // 1 on a junction
    int nextJuncObjId; // next junction ahead in the heading direction, -1 none
    double s2nextJunc; // distance along the link to its end ahead [m]
    double s2lastJunc; // distance along the link back to its end behind [m]
};

// One lane entry of a lane layout.
struct tRoadLaneEntry {
    double Width;    // [m]
    double tMidLane; // lateral position of the lane centre [m]
    int Type;        // lane kind
    int Pos;         // position of the entry in its list
    double Res[2];   // further lane values of the road
};

// Lane layout at a route position.
struct tRoadLanes {
    int nLeft, nRight; // lanes left and right of the reference line
    int iAct;          // index of the actual lane, -1 none
    int ActIsRight;    // 1 when the actual lane is on the right side
    int Hdr[12];       // further header values of the road
    tRoadLaneEntry Left[RoadEval_nLanes], Right[RoadEval_nLanes];
};

// Route and path queries: in = (s, t, x, y, z in Fr0).
struct tRoadRouteEvalRes {
    double nuv[3];    // surface normal, Fr0
    double suv[3];    // route tangent, unit vector in Fr0
    double tuv[3];    // lateral unit vector (to the left), Fr0
    double s, t;      // route coordinates of the position [m]
    double CurveXY;   // horizontal curvature [1/m]
    double LongSlope; // tangent of the longitudinal slope [-]
    double LatSlope;  // tangent of the lateral slope [-]
    double CurveZ;    // vertical curvature [1/m]
    tRoadLanes Lanes; // lane layout (route query only)
};

// A new evaluation handle on road (which may be NULL: the flat road); NULL on failure.
tRoadEvalHdl RoadNewRoadEval(tRoadInst *road, int flags, int kind, void *user);
void RoadDeleteRoadEval(tRoadEvalHdl h); // NULL allowed
// Rebinds the handle to road and forgets its cached position; the route binding stays.
void RoadResetRoadEval(tRoadEvalHdl h, tRoadInst *road);
// Binds the route routeObjId of the handle's road (onPath 1: its driving path); 0, or
// ROAD_ERR_NO_ROUTE (the previous binding stays).
int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int routeObjId, int onPath);
// Point query; 0 with res filled, or a negative code (res unchanged). prefix begins messages.
// Inline: every tire and the road sensor ask it in every cycle, and on the flat road it is a
// few stores that the caller keeps in registers.
inline int RoadGeoEvalExt(tRoadEvalHdl h, const char *, const double in[5], tRoadGeoEvalRes *res)
{
    if (!h || !in || !res) return ROAD_ERR_HANDLE;
    if (!std::isfinite(in[0]) || !std::isfinite(in[1])) return ROAD_ERR_NOT_FOUND;
    // Every field set once.
    res->xyz[0] = in[0];
    res->xyz[1] = in[1];
    res->xyz[2] = 0.0;
    res->nuv[0] = res->nuv[1] = 0.0;
    res->nuv[2] = 1.0;
    res->muFric = 1.0;
    res->LinkObjId = res->JuncObjId = res->nextJuncObjId = -1;
    res->onJunction = 0;
    res->s2nextJunc = res->s2lastJunc = 0.0;
    return 0;
}
// Query relative to the bound route (mode 2: locate by position, s the start of the search);
// 0 with res filled, or a negative code (res unchanged).
int RoadRouteEvalExt(tRoadEvalHdl h, const char *prefix, int mode, const double in[5],
                     tRoadRouteEvalRes *res);
// The same along the route's driving path; the lane layout stays untouched.
int RoadRouteEval(tRoadEvalHdl h, const char *prefix, int mode, const double in[5],
                  tRoadRouteEvalRes *res);
