// Dynamic paths: the short window of road paths of its route that a moving object keeps under and
// ahead of (or behind) it, cut after a number of junctions, at a distance behind the first one
// and at sharp corners, so that the object looks just far enough into a junction area. The
// window moves with the object path by path; its evaluation allocates nothing and logs nothing.
// A handle points into the route list of its test run and must not outlive it.
#pragma once

struct tRU_RouteInfo;

enum { RU_DynPathMax = 10 }; // longest window

struct tRU_Route2DynPath {
    int RouteObjId;                  // -1: none or unknown
    const tRU_RouteInfo *RouteInfo;  // the route's entry in the route list, NULL unknown
    int nPathsMax;                   // capacity of Paths, at most RU_DynPathMax
    int nJunctionMax;                // junction passages after which the window is cut
    double DistAfterFirstJunc;       // distance allowed behind the first junction [m]
    int CornerView;                  // 1: cut at sharp corners
    double CornerViewDistBefore;     // longest distance from the object to a corner junction [m]
    double CornerViewDistAfter;      // longest distance behind a corner junction [m]
    // evaluation state
    int Count;      // paths in the window
    int Index;      // route path index of the path under the object, -1 unknown
    int *Paths;     // road-path object ids of the window (capacity nPathsMax)
    double Length;  // length of the window ahead of (or behind) the object [m]
    double sRoute;  // route coordinate of the last evaluation [m]
};

struct tRU_DynPathOut {
    int Count;
    int Index;
    int PathObjId[RU_DynPathMax]; // the first Count are written
    double Length;                // [m]
};

// NULL after "RouteUtils: failed to create a handle for Route2DynPath (rv=%d)". An unknown route
// is no failure: the handle exists without one and every evaluation fails until one is set.
tRU_Route2DynPath *RU_Route2DynPath_Create(int routeObjId, int maxPaths);
void RU_Route2DynPath_Delete(tRU_Route2DynPath *h); // NULL allowed
void RU_Route2DynPath_Reset(tRU_Route2DynPath *h);  // forgets the window

// Configuration; 0, -1 for a NULL handle or a bad value. Each success forgets the window.
int RU_Route2DynPath_SetCfg_NumJunctionMax(tRU_Route2DynPath *h, int n);          // n > 0
int RU_Route2DynPath_SetCfg_DistAfterFirstJunc(tRU_Route2DynPath *h, double d);   // d >= 0
int RU_Route2DynPath_SetCfg_CornerView(tRU_Route2DynPath *h, int on, double before, double after);

// The routing extension of a route-path list (keys "Routing.ExtendList.*").
struct tTrfRoutingExtend {
    int nJunctionMax;
    double distAfterFirstJunc; // [m]
    int considerAngle;
    double distBeforeJunc; // [m]
    double distAfterJunc;  // [m]
};
struct tInfo;
// Reads it: the global value (globalInf, globalPrefix; NULL: none) first, then the key under
// prefix with it as default (inf NULL: none); with withDefaults the defaults (2, 100, 0, 70, 30), else -1 for
// every value not given.
void RoutingExtendParam_ReadIn(tInfo *inf, const char *prefix, tInfo *globalInf,
                               const char *globalPrefix, tTrfRoutingExtend *record,
                               int withDefaults);
// The ego vehicle's: "Vehicle.Routing.ExtendList.*" of the test run over the simulation
// parameters, with the defaults.
void RoutingExtendParam_ReadInEgo(tTrfRoutingExtend *record);
// Applies it to the list; 0, -1 when the list refuses a value (the earlier ones are set).
int RU_Route2DynPath_SetCfg_RoutingExtend(tRU_Route2DynPath *h, const tTrfRoutingExtend *r);

// 0 with the route found (window forgotten); -1 for a NULL handle, a negative id (nothing
// changes) or a route that is not found (id kept, route info cleared, window kept).
int RU_Route2DynPath_ChangeRoute(tRU_Route2DynPath *h, int routeObjId);
void RU_Route2DynPath_DisableRoute(tRU_Route2DynPath *h);
const tRU_RouteInfo *RU_RouteInfoByRoute2DynPath(const tRU_Route2DynPath *h);

// The window from route coordinate s over preview metres ahead for an object at speed v [m/s]
// (a standing object keeps its window). 0, also with an empty result when no route path holds
// s; -1 (window forgotten, out zeroed) for bad arguments, a handle without route or a failing
// cut test.
int RU_Route2DynPath_EvalForw(tRU_Route2DynPath *h, double v, double preview, double s,
                              tRU_DynPathOut *out);
// The same backward over lookBack metres, the path under the object first; v is not used.
int RU_Route2DynPath_EvalBackw(tRU_Route2DynPath *h, double v, double lookBack, double s,
                               tRU_DynPathOut *out);

// The object's coordinate on the path under it, -1 unknown.
double RU_Route2DynPath_Get_sPath(const tRU_Route2DynPath *h);
// The same for route coordinate s of a route without a handle (link paths: the distance into
// the route's piece of the path); -1 unknown route, s < 0 or no path there.
double RU_Route2DynPath_Get_sPath_noP(int routeObjId, double s);
// The window into out; 0, -1 for a NULL out, or a NULL handle (out zeroed).
int RU_Route2DynPath_Get_Out(const tRU_Route2DynPath *h, tRU_DynPathOut *out);
// The number of paths in the window, their ids into dst (may be NULL); -1 for a NULL handle.
int RU_Route2DynPath_Get_nDynPath(const tRU_Route2DynPath *h, int *dst);

// The part of road path pathId that a dynamic path uses coming from prevId and going on to
// nextId (-1: none): entry and exit along the path's own length and their difference (each
// output may be NULL); 0, -1 for an unknown path or a neighbour that is not connected to it.
int RU_DynPath_GetLenRef(int pathId, int prevId, int nextId, double *sIn, double *sOut,
                         double *len);
// The same for custom-path curves, whose coordinates are lengths already.
int RU_DynPathCurve_GetLen(int pathId, int prevId, int nextId, double *sIn, double *sOut,
                           double *len);
// The cut test of the forward evaluation on the window p[0 .. n-1] with the handle's settings
// and the object at path coordinate sigma on p[0]: 1 cut, 0 go on, -1 error.
int RU_DynPath_CutAfterJunc(const tRU_Route2DynPath *h, int n, const int *p, double sigma);
