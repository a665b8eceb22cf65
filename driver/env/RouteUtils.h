// Route utilities: what maneuvers, driver, traffic and sensors ask of the routes of the road,
// and the seeded random numbers with which traffic objects and the ego vehicle make their
// random choices. Called in the cycle or at test-run start, without locks or allocation.
#pragma once

#include <cstdint>

// ---- random numbers ----
// Every user owns its random state (an unsigned 32-bit number, seeded for example from its
// object number) and draws from it alone, so that its choices are reproducible and independent
// of all other users. The sequence is that of the C library's rand_r.

double RU_RAND(uint32_t *state);                             // uniform in [0, 1], both ends included
double RU_RANDRANGE(uint32_t *state, double lo, double hi);  // uniform lo + u (hi - lo)
double RU_PROBIT(double p);                                  // z with Phi(z) = p, within +-9.01
double RU_NORM(uint32_t *state, double mean, double relSpread); // normal, sigma = mean relSpread
double RU_NORM_abs(uint32_t *state, double mean, double spread); // normal, sigma = spread
// An index 0 .. n-1 drawn with the probabilities of the cumulative weights cdf[0 .. n-1]
// (non-decreasing, the last one the total), which are left divided by the total. n = 1 gives
// 0 without a draw; a total that is not positive gives 0, array and state untouched; -1 when
// n < 1 or cdf is NULL.
int RU_GetIndexFromCDF(double *cdf, int n, uint32_t *state);

// ---- route list ----
// One entry per route of the test run's road, prepared once at test-run start (after the road
// and the start positions) and read by the cycle and worker threads without locks until the
// test run ends. Entries never change in between.

struct tRU_RoutePath {
    int PathObjId;  // road path
    int IsJunction; // 1 when the path's parent object is a junction
    double LenRef;  // reference length: junction paths their own, link paths the part used [m]
    double Length;  // length along the route [m]
    double Start;   // route coordinate where the path begins [m]
};

struct tRU_RouteLink {
    int LinkObjId;
    int Direction;  // 1 when the route runs along the link's reference line
    double sStart;  // route s where the route enters the link [m]
    double sEnd;    // route s where it leaves it [m]
};

struct tRU_RouteInfo {
    int RouteId;    // index in the road's route table
    int RouteObjId;
    int RouteKind;  // 1001: a route over a driving path
    int Closed;     // 1 when the route ends in a loop
    int LoopStartIdx; // path entry where the loop begins (valid when closed)
    int nPaths;     // >= 1
    tRU_RoutePath *Paths; // in driving order
    double Length;  // [m]
    int nLinks;
    int nJuncs;
    tRU_RouteLink *Links;
    int *JuncObjIds;
};

enum { RU_GenericPathListMax = 100 };
struct tRU_GenericPathList {
    int nPaths;       // at most RU_GenericPathListMax
    int Closed;
    int LoopStartIdx;
    int PathObjId[RU_GenericPathListMax];
};

struct tRU_RouteList {
    int nRoutes;
    int Country; // 0 DEU, 1 FRA, 2 GBR, 3 JPN, 4 USA, -1 any other or none
    tRU_RouteInfo *Routes;
};
extern tRU_RouteList RouteList;

// Reads every route of Env.Road into the list; 0 (also for a road without routes, which leaves
// no list), -1 after an error of class Initialization (no list then).
int RU_PrepareRouteList(void);
void RU_DeleteRouteList(void); // safe without a list; the country code stays
const tRU_RouteInfo *RU_RouteInfoByObjID(int routeObjId); // NULL: no list or no such route
int RU_GetCountry(void);

// Getters; an absent entry gives the neutral answer named.
double RU_RouteInfo_Get_Length(const tRU_RouteInfo *ri);         // 0
int RU_RouteInfo_Get_nPath(const tRU_RouteInfo *ri);             // 0
int RU_RouteInfo_Get_IsClosedPath(const tRU_RouteInfo *ri);      // 0
int RU_RouteInfo_Get_ClosedPathStartIndex(const tRU_RouteInfo *ri); // -1 also when not closed
// The path at coordinate s counted in the paths' reference lengths, with the distance into it
// and its index (either may be NULL): the first path whose accumulated end exceeds s, the last
// one at s equal to the total, the first one (ds = s) at a negative s; -1 beyond the end.
int RU_RouteInfo_Get_PathObjId(const tRU_RouteInfo *ri, double s, double *ds, int *index);
int RU_RouteInfo_Get_PathObjIdByIndex(const tRU_RouteInfo *ri, int k); // -1 outside
// The first RU_GenericPathListMax paths with the loop data; 0, -1 for a NULL argument.
int RU_RouteInfo_Get_GenericPathlist(const tRU_RouteInfo *ri, tRU_GenericPathList *out);

#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/RouteUtils_LaneChange.h"
#include "driver/env/RouteUtils_Check.h"
#include "driver/env/RouteUtils_Update.h"
