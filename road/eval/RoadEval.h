// Road evaluation: the handles through which every user of a finished road asks it, each cycle,
// for the surface under a point (height, normal, friction, link or junction, lane), for positions
// on a link, a junction link or a reference line, for the lanes beside a position and the road's
// lateral limits, and for positions along a bound route or one path. A handle belongs to one
// user and one thread; the queries read the road only, allocate nothing and log nothing on
// success.
#pragma once

struct tRoadInst;
struct tRoadPath;

// ---- codes ----

enum {
    ROAD_ERR_NO_ROUTE = -21,     // the id names no valid route
    ROAD_ERR_NOT_VALID = -6,     // the road is not finished (or changed since)
    ROAD_ERR_PATH = -7,          // the path id names no path
    ROAD_ERR_NO_HANDLE = -111,   // no evaluation handle
    ROAD_ERR_ROUTE_HDL = -112,   // no route bound to the handle
    ROAD_ERR_NOT_FOUND = -120,   // no road under the point
    ROAD_ERR_LINK_OBJ = -121,    // the id names no link or junction link
    ROAD_ERR_REFLINE_OBJ = -122, // the id names no object (reference-line query)
    ROAD_ERR_NOT_FINITE = -125   // the position found (or its normal) is not finite
};

// Evaluation flags: which results a handle computes (bits of RoadNewRoadEval's evalFlags).
enum {
    ROAD_EVAL_NORMAL = 0x001,    // the surface normal (RoadGeoEvalExt: also tangent, lateral)
    ROAD_EVAL_TANGENT = 0x002,   // the tangent (reference-line and link queries)
    ROAD_EVAL_LATERAL = 0x004,   // the lateral vector
    ROAD_EVAL_DZDS = 0x008,      // longitudinal slope (route and line queries)
    ROAD_EVAL_DZDT = 0x010,      // lateral slope
    ROAD_EVAL_CURVXY = 0x020,    // curvature in x/y (route, path and line queries)
    ROAD_EVAL_CURVZ = 0x040,     // gradients and the surface curvatures along s and across t
    ROAD_EVAL_BUMPS = 0x080,     // read by the bump evaluation
    ROAD_EVAL_WIDTH = 0x100,     // widths (line and path queries)
    ROAD_EVAL_LANES = 0x200,     // lanes (route and path queries)
    ROAD_EVAL_DIST = 0x400,      // distances to the link ends and the next junction
    ROAD_EVAL_ALL = 0x800        // at creation: every bit 0 .. 10
};

// Bump mask bits of a handle: which road features besides the plain surface are evaluated.
enum {
    ROAD_BUMP_ALL = 0x1, ROAD_BUMP_FRICTION = 0x2, ROAD_BUMP_BEAM = 0x4, ROAD_BUMP_WAVE = 0x8,
    ROAD_BUMP_CONE = 0x10, ROAD_BUMP_CRG = 0x20, ROAD_BUMP_MESH = 0x40, ROAD_BUMP_LATPROFILE = 0x80,
    ROAD_BUMP_RAISEDPROFILE = 0x100,
    ROAD_BUMP_NO_ELEVATION = 0x400, // the link's elevation profile left out
    ROAD_BUMP_NO_SLOPE = 0x800,     // its cross slope
    ROAD_BUMP_NO_CAMBER = 0x1000    // its crown
};

// One evaluation handle; made by RoadNewRoadEval, owned and freed by its user.
struct tRoadEval;
typedef tRoadEval *tRoadEvalHdl;

// ---- point query ----

// Input of the point query: the point in the road's frame (z chooses among stacked surfaces)
// and the direction of travel (any length, both 0 when unknown; RoadGeoEvalExt only).
struct tRoadGeoEvalIn {
    double x, y, z; // [m]
    double dx, dy;
};

// Result of RoadGeoEval.
struct tRoadGeoEvalRes {
    double xyz[3];  // x and y of the query, z the road height there [m]
    double nuv[3];  // unit surface normal (evaluation flag 0x1, else 0)
    int onRoad;     // 1 on a junction or between the lane borders, 2 / 3 on the left / right
                    // shoulder, 0 beyond the outer edges
    int onJunction; // 1 on a junction or in a junction or arm area
    double muFric;  // friction coefficient of the surface
};

// Result of RoadGeoEvalExt.
struct tRoadGeoEvalExtRes {
    double xyz[3];     // as in tRoadGeoEvalRes [m]
    double s, t;       // position on the link's reference line, 0 on a junction [m]
    double nuv[3];     // unit surface normal (flag bits 0 .. 2)
    double suv[3];     // unit tangent (horizontal tangent, dz/ds)
    double tuv[3];     // unit lateral vector (−tangent y, tangent x, dz/dt)
    double muFric;     // friction coefficient
    int onRoad;        // as in tRoadGeoEvalRes
    int LaneObjId;     // lane at the position, -1 none
    int LinkObjId;     // current link, or the last visited one on a junction; -1 none
    int JuncObjId;     // last junction visited, -1 none
    double s2nextJunc; // distance along s to the link end ahead in the direction of travel
                       // (flag 0x400) [m]
    double s2lastJunc; // the same to the end behind [m]
    double tTravel;    // t when travelling along s, −t against it (flag 0x400) [m]
    int onJunction;    // as in tRoadGeoEvalRes
    int HeadingSign;   // +1 when the direction of travel points along s (or is 0), −1 against
    int nextJuncObjId; // junction at the link node ahead (flag 0x400), -1 none
};

// Counters of a handle.
struct tRoadEvalStat {
    int nQueries;        // point, link and reference-line queries
    int nGlobalSearches; // searches through the look-up grid
};

// A new handle on road (may be NULL: every query then answers -110) with the bump mask and the
// evaluation flags (0x800: every bit 0 .. 10; 0x400 adds 0x207); name is copied (may be NULL).
// NULL when memory runs out (logged on the road).
tRoadEvalHdl RoadNewRoadEval(tRoadInst *road, int bumpMask, int evalFlags, const char *name);
void RoadDeleteRoadEval(tRoadEvalHdl h); // NULL allowed
// Binds the handle to road (or none) and forgets everything cached; name, mask and flags stay.
void RoadResetRoadEval(tRoadEvalHdl h, tRoadInst *road);
// The same with a new bump mask and evaluation flags (stored as given, then the 0x400 rule).
void RoadResetMaskRoadEval(tRoadEvalHdl h, tRoadInst *road, int bumpMask, int evalFlags);
// The link or junction every query starts on (-1 none); 0, or -1 for another id.
int RoadSetRoadEvalObjId(tRoadEvalHdl h, int objId);
int RoadGetRoadEvalObjId(tRoadEvalHdl h); // -1 for NULL
int RoadEvalGetStat(tRoadEvalHdl h, tRoadEvalStat *out); // 0, -1 for NULL
// The handle's name (NULL when it has none or for a NULL handle).
const char *RoadEvalGetName(tRoadEvalHdl h);
// Lets h take over the link steps of source (NULL: none): where h asks the very point that
// source asked last on a link, from the same place on that link, it takes source's foot point
// and (with the same bump mask and height flags) its surface there instead of searching again;
// on a junction link of a route it takes source's foot point on the junction link's line and
// the junction's surface at the same point; the answers are the same bit for bit. Meant for handles of one user that ask at one point in
// a cycle (the road sensor's point, route and path queries); source must outlive h's queries.
// 0, -111 for a NULL h, -4 when memory runs out (logged on the road).
int RoadEvalTakeStepsFrom(tRoadEvalHdl h, tRoadEvalHdl source);

// The surface under a point: 0 with res filled, or -111 (no handle), -110 (no road), -6 (road
// not valid), -120 (no road under the point; reported through RoadLogErr when msg is given),
// -125 (not finite). A failure leaves res untouched.
int RoadGeoEval(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in, tRoadGeoEvalRes *res);
int RoadGeoEvalExt(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in,
                   tRoadGeoEvalExtRes *res);

// ---- link, junction-link and reference-line queries ----

// Input of the link and reference-line queries.
struct tRoadObjGeoEvalIn {
    int objId;   // link, junction link or reference line
    int stMode;  // non-zero: s and t are given, 0: x, y, z
    double s, t; // [m]
    double x, y, z; // [m]
};

// Result of the link and reference-line queries (the leading fields of tRoadRouteEvalRes).
struct tRoadObjGeoEvalRes {
    double xyz[3];    // [m]
    double nuv[3];    // unit normal (flag 0x1)
    double suv[3];    // unit tangent (flags 0x2, 0x4)
    double tuv[3];    // unit lateral vector (flag 0x4)
    double s, t;      // [m]
    double CurveXY;   // curvature of the reference line in x/y (flag 0x20) [1/m]
    double Width[2];  // left and right width from the centre line (flag 0x100) [m]
    int onRoad;
    double dzds;      // flag 0x8
    double dzdt;      // flag 0x10
    double CurveZ;    // vertical curvature (path reference lines) [1/m]
};

// A point of a link or junction link by (s, t) or by x/y: 0, or -110, -6, -121 (no link or
// junction link), -120, -125, -1 (no lane topology in s/t mode).
int RoadLinkGeoEval(tRoadEvalHdl h, const char *msg, const tRoadObjGeoEvalIn *in,
                    tRoadObjGeoEvalRes *res);
// A point of a reference line by (s, t) or by x/y: 0, or -111, -110, -6, -122 (no object),
// -120, -125, -1 (a link line whose link has no lane topology).
int RoadRefLineGeoEval(tRoadEvalHdl h, const char *msg, const tRoadObjGeoEvalIn *in,
                       tRoadObjGeoEvalRes *res);

// ---- lanes beside a position ----

enum { ROAD_LANELIST_MAX = 30 }; // entries per list

// One entry of the basic lane list.
struct tRoadLaneListEntry {
    double Width;    // [m]
    double tMidLane; // t of the lane centre (negated when listed against s) [m]
    int Type;        // lane kind
    int Index;       // index of the lane on its side
};

// Lanes across the road at a position, in the order of travel: along s the first list ("Left")
// is the left side, against s the right side.
struct tRoadLaneList {
    int nLeft, nRight; // lanes in the first and the second list
    int iAct;          // index of the lane holding the point in its list, -1 none
    int ActIsRight;    // its list: 0 the first, 1 the second
    int OwnerId;       // owner of the lane topology (only without lane section)
    int LSObjId;       // lane section
    int LaneObjId;     // lane holding the point, -1 none
    double s2End;      // distance ahead to the end of the lane section [m]
    double s2Start;    // distance behind to its start [m]
    double dLeft;      // distance to the border left of travel [m]
    double dRight;     // distance to the border right of travel [m]
    tRoadLaneListEntry Left[ROAD_LANELIST_MAX], Right[ROAD_LANELIST_MAX];
};

// One entry of the extended lane list.
struct tRoadLaneListExtEntry {
    double Width;    // [m]
    double tMidLane; // [m]
    int Type;        // lane kind
    int Attr[3];     // the lane's further attributes
    int LaneObjId;   // lane id
};

// The extended lane list: the head of tRoadLaneList (owner id always set), then its entries.
struct tRoadLaneListExt {
    int nLeft, nRight;
    int iAct;
    int ActIsRight;
    int OwnerId;
    int LSObjId;
    int LaneObjId;
    double s2End, s2Start;
    double dLeft, dRight;
    tRoadLaneListExtEntry Left[ROAD_LANELIST_MAX], Right[ROAD_LANELIST_MAX];
};

// One entry of the direction-aware lane list.
struct tRoadLaneListDirEntry {
    double Width;    // [m]
    double tMidLane; // [m]
    int Type;        // lane kind
    int Dir;         // nominal driving direction: +1 along s, −1 against s
    int Index;       // index of the lane on its side
};

// The direction-aware lane list of the route queries.
struct tRoadLaneListDir {
    int nLeft, nRight;
    int iAct;
    int ActIsRight;
    tRoadLaneListDirEntry Left[ROAD_LANELIST_MAX], Right[ROAD_LANELIST_MAX];
};

// The point query, then the lanes of the lane section at the link position, ordered by the
// direction of travel of in; an empty list on a junction. 0, or the codes of RoadGeoEval.
int RoadLaneEval(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in, tRoadLaneList *lanes);
int RoadLaneEvalExt(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in,
                    tRoadLaneListExt *lanes);

// ---- road limits and global evaluation ----

// The item list of a reference line that holds what the limit query reads: the traffic barriers,
// whose lines are the tracks that limit the road. (No list of a line holds limits that follow
// the carriageway borders themselves: lists 2 to 14 are the sensor objects' by kind.)
enum { ROAD_RL_ITEMS_TRACKS = 5 };

// Result of RoadLimEval.
struct tRoadLimEvalRes {
    double s, t;              // position on the current link [m]
    double dLeft, dRight;     // distance to the limit left and right of travel, 0 none [m]
    double tang[2];           // tangent of the reference line (not normalised)
    double lat[2];            // lateral vector
    int LeftObjId, RightObjId; // ids of the limits, -1 none
};

// The nearest lateral limits of the road left and right of the direction of travel: 0, or
// -111, -110, -6, -1 (not found, or not on a link).
int RoadLimEval(tRoadEvalHdl h, const tRoadGeoEvalIn *in, tRoadLimEvalRes *res);

// Result of RoadGlobalEval.
struct tRoadGlobalEvalRes {
    double xyz[3];  // [m]
    double nuv[3];  // unit normal
    int onRoad;
    int onJunction; // 1 on a junction
    int Index;      // the junction's index on a junction, else the link's; -1 neither
};

// One point query without a handle, through the global search: 0, or -110, -6, -120.
int RoadGlobalEval(tRoadInst *road, const tRoadGeoEvalIn *in, tRoadGlobalEvalRes *res);

// ---- routes and paths ----

// Input of the route queries: route s and t (from x/y/z: s the expected route s, <= 0 none; t
// not used) and the point.
struct tRoadRouteEvalIn {
    double s, t;    // [m]
    double x, y, z; // [m]
};

// Result of RoadRouteEval (fields filled as the handle's evaluation flags ask), zeroed before it
// is filled; but a lane list that the flags do not ask for only has its counts zeroed, its
// entries are left as they were.
struct tRoadRouteEvalRes {
    double xyz[3];     // the point on the surface [m]
    double nuv[3];     // surface normal
    double suv[3];     // forward unit vector in the surface plane
    double tuv[3];     // lateral unit vector in the surface plane, to the left
    double s, t;       // route s and t [m]
    double CurveXY;    // curvature in x/y, signed by the driving direction (0x20) [1/m]
    double Width[2];   // left and right width in the driving direction (0x100) [m]
    int onRoad;
    double LongSlope;  // rise over run of the forward vector (0x8)
    double LatSlope;   // rise over run of the lateral vector (0x10)
    double CurveZ;     // vertical curvature in the driving direction (0x40) [1/m]
    double muFric;     // friction coefficient
    tRoadLaneListDir Lanes; // lanes at the position (0x200)
};

// Result of RoadRouteEvalExt (zeroed and filled like tRoadRouteEvalRes).
struct tRoadRouteEvalExtRes {
    double xyz[3];
    double nuv[3];
    double suv[3];
    double tuv[3];
    double s, t;        // route s and t [m]
    double CurveXY;     // [1/m]
    double Width[2];    // distances to the left and right border in the driving direction [m]
    double LongSlope;
    double LatSlope;
    double CurveZ;      // [1/m]
    double muFric;
    double tPathOff;    // lateral offset of the path from the reference line, driving direction [m]
    double s2End;       // distance ahead to the end of the current link or junction path [m]
    double s2Start;     // distance behind to its beginning [m]
    double sLinkStart;  // route s where the run of elements on this link begins [m]
    double sLinkEnd;    // route s where it ends [m]
    int onRoad;
    tRoadLaneListExt Lanes; // lanes at the position (0x200)
    int onJunction;     // 1 when the path's root object is a junction
    int LinkObjId;
    int JuncObjId;
    int nextJuncObjId;  // junction at the link node ahead, -1 none or on a junction
    const tRoadPath *Path; // the current path (read only)
};

// Binds the route of that object id (pathMode non-zero: route t from the driving path); 0, or
// -21 when it is no valid route (the binding stays as it was).
int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int routeObjId, int pathMode);
// The same for the route of that name, or of that route id (the handle checked first: -111,
// -110, -6); -21 when there is none.
int RoadEvalSetRouteByName(tRoadEvalHdl h, const char *name, int pathMode);
int RoadEvalSetRoute(tRoadEvalHdl h, int routeId, int pathMode);
// Id and object id of the bound route; -1 without one, -111 without handle.
int RoadEvalGetRoute(tRoadEvalHdl h);
int RoadEvalGetRouteObjId(tRoadEvalHdl h);
// The position along the bound route: mode non-zero from x/y/z, 0 from route s/t. 0, or -111,
// -110, -112, -6, -1 (not found); a failure leaves res untouched. msg is not used.
int RoadRouteEval(tRoadEvalHdl h, const char *msg, int mode, const tRoadRouteEvalIn *in,
                  tRoadRouteEvalRes *res);
int RoadRouteEvalExt(tRoadEvalHdl h, const char *msg, int mode, const tRoadRouteEvalIn *in,
                     tRoadRouteEvalExtRes *res);
// The left and right width in the driving direction at route s (zeroed first): in path mode the
// edges of the path's lane around its centre, else the distances of the road's borders from the
// reference line. 0, or -111 (no handle or road), -1 (no route bound, or route s not on it).
int RoadRouteGetWidth(tRoadEvalHdl h, double routeS, double widths[2]);
// The t of the left and the right carriageway border at route s (zeroed first), on the reference
// line of the link or junction link that carries the route there (not turned by the driving
// direction: the left border is the line's left one). The handle is placed at route s, t 0 (as
// RoadRouteEval from s/t places it), unless it stands there already, and stays there. 0, or -1
// (no handle or road, no route bound, route s not on it, or no lane topology or lane-section
// piece there: both 0).
int RoadRouteGetBorderT(tRoadEvalHdl h, double routeS, double borders[2]);

// ---- path curves ----

// A handle that places points on custom paths (free curves laid over the road) and asks the
// road surface under them through its own evaluation handle. Owned by its user, one thread.
struct tRoadPathCurveEval;
typedef tRoadPathCurveEval *tRoadPathCurveEvalHdl;

// Input of RoadPathCurveEval: curve s/t or x/y (z not used) and the custom path.
struct tRoadPathCurveEvalIn {
    double s, t;    // [m]
    double x, y, z; // [m]
    int pathObjId;  // a custom path
};

// Result of RoadPathCurveEval.
struct tRoadPathCurveEvalRes {
    double s, t;     // position on the curve [m]
    double xyz[3];   // the point on the road surface [m]
    double nuv[3];   // unit surface normal
    double suv[3];   // unit tangent: the curve's direction with the surface slope along it
    double tuv[3];   // unit lateral vector: the direction turned left, with the slope across
    double CurveXY;  // curvature of the curve at s [1/m]
    double reserved; // always 0
    const struct tRoadPathCurve *Path; // the custom path (read only)
};

// A new handle on road (NULL for a NULL road or when memory runs out, logged on the road) whose
// surface queries use bumpMask; name is copied (may be NULL).
tRoadPathCurveEvalHdl RoadNewRoadPathCurveEval(tRoadInst *road, int bumpMask, const char *name);
void RoadDeleteRoadPathCurveEval(tRoadPathCurveEvalHdl h); // NULL allowed
// -111 without handle, -110 without road (both reported when msg is given), -6 for a road that is
// not finished, else 0.
int roadCheckRPCE(tRoadPathCurveEval *h, const char *msg);
// The point of a custom path: mode 0 from s/t (s within the path), 1 or 2 from x/y, any other
// value from s/t without the range check. 0, or -111, -110, -6, -1 (reported when msg is given);
// a failure leaves res and the handle's cache as they were.
int RoadPathCurveEval(tRoadPathCurveEvalHdl h, const char *msg, int mode, const tRoadPathCurveEvalIn *in,
                      tRoadPathCurveEvalRes *res);

// Input of RoadPathGeoEval: path s and t (t from the path, to the left of its driving
// direction) or x/y/z, the path and the next path (-1 none).
struct tRoadPathGeoEvalIn {
    double s, t;    // [m]
    double x, y, z; // [m]
    int pathObjId;
    int nextPathObjId;
};

// Result of RoadPathGeoEval (directions in the path's driving direction; zeroed before it is
// filled; the lanes and the widths are filled whatever the flags).
struct tRoadPathGeoEvalRes {
    double xyz[3];
    double nuv[3];
    double suv[3];      // forward unit vector along the path, in the surface plane
    double tuv[3];      // lateral unit vector, to the left
    double s, t;        // path s and t [m]
    double sLen;        // s along the path's true length [m]
    double tPathOff;    // lateral offset of the path from the reference line, driving direction [m]
    double dtRefds;     // slope of that offset over reference s
    double CurveXY;     // curvature of the path in x/y, signed by the driving direction [1/m]
    double Width[2];    // distances to the left and right edge of the path (0x100) [m]
    int onRoad;
    double LongSlope, LatSlope, CurveZ;
    double muFric;
    double s2End;       // distance ahead to the end of the link or junction path [m]
    double s2Start;     // distance behind to its beginning [m]
    int onJuncLink;     // 1 when the position lies on a junction link
    int LinkObjId, JuncObjId, nextJuncObjId;
    tRoadLaneListExt Lanes; // lanes at the position (0x200 or 0x100)
    const tRoadPath *Path;  // the path (read only)
};

// The position along one lane, user or connector path: mode non-zero from x/y/z, 0 from path
// s/t; with a next path that branches off this one ahead, the position moves onto it beyond the
// branch. 0, or -111, -110, -6, -7 (no path), -1 (not found, or a path of another kind); a
// failure leaves res untouched.
int RoadPathGeoEval(tRoadEvalHdl h, const char *msg, int mode, const tRoadPathGeoEvalIn *in,
                    tRoadPathGeoEvalRes *res);
