// Where the road puts a trailer at its start: the height its towing hitch settles to above the
// road, and its start pose on the route behind the towing unit, oriented by the road between
// its hitch and rear coupling. Test-run start thread.
#include "vehicle/trailer/Trailer_StartCond.h"

#include "core/num/MathUtils.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "road/eval/RoadEval.h"
#include "vehicle/records/DriverRecords.h"

#include <cmath>

namespace {

const char *const Pre = "Trailer StartCondition: ";

// A handle on the test run's road with the normal, tangent and lateral vectors; NULL (logged).
tRoadEvalHdl roadHandle()
{
    tRoadEvalHdl h = RoadNewRoadEval(Env.Road, 0, 7, nullptr);
    if (h == nullptr) LogErrF(EC_Init, "%sfailed to get road handle", Pre);
    return h;
}

// The route under point, evaluated twice: the second time at the point moved onto the surface
// along the first answer's normal, so that a point above a slope finds the road below it.
int routeEval(tRoadEvalHdl h, const double point[3], tRoadRouteEvalRes *res)
{
    tRoadRouteEvalIn in{0, 0, point[0], point[1], point[2]};
    for (int pass = 0; pass < 2; pass++) {
        if (RoadRouteEval(h, Pre, 2, &in, res) != 0) return -1;
        double *p = &in.x;
        double d = 0;
        for (int j = 0; j < 3; j++) d += (res->xyz[j] - p[j]) * res->nuv[j];
        for (int j = 0; j < 3; j++) p[j] += d * res->nuv[j];
    }
    return 0;
}

// Fr1 turned by da (added to its angles) and moved so that the trailer's hitch point lies on
// the towing hitch.
void turnAndHitch(tTrailerData *td, const double da[3])
{
    for (int j = 0; j < 3; j++) td->Fr1.r_zyx[j] += da[j];
    td->MV_Kin_Calc(td);
    for (int j = 0; j < 3; j++) td->Fr1.t_0[j] += td->Vhcl.Hitch.t_0[j] - td->Hitch.t_0[j];
    td->MV_Kin_Calc(td);
}

// The trailer's start point off the start route: -1 (logged).
int offRoute(int no)
{
    LogErrF(EC_Init, "%sfailed to evaluate Tr%d.Hitch.t on road.", Pre, no + 1);
    return -1;
}

} // namespace

int trailer_SettleHeight(const double point[3], int no, int isVirtual, double *h)
{
    tRoadEvalHdl hd = roadHandle();
    if (hd == nullptr) return -1;
    const tRoadGeoEvalIn in{point[0], point[1], point[2], 0, 0};
    tRoadGeoEvalExtRes res{};
    const int rc = RoadGeoEvalExt(hd, nullptr, &in, &res);
    RoadDeleteRoadEval(hd);
    if (rc != 0) {
        LogErrF(EC_Init,
                isVirtual ? "%sfailed to evaluate Tr%d.Hitch.Virtual.t on road."
                          : "%sfailed to evaluate Tr%d.Hitch.t on road.",
                Pre, no + 1);
        return -1;
    }
    // The point's height above the surface along its normal, positive above the road whichever
    // way the normal is given.
    double d = 0;
    for (int j = 0; j < 3; j++) d += (res.xyz[j] - point[j]) * res.nuv[j];
    *h = res.nuv[2] < 0 ? d : -d;
    return 0;
}

int trailer_PlaceOnRoute(tTrailerData *td, double v, double heading, double roadPos[2])
{
    if (Env.StartRouteObjId < 0) {
        LogErrF(EC_Init, "%sfailed to place trailer on the road (works only on route)", Pre);
        return -1;
    }
    tRoadEvalHdl h = roadHandle();
    if (h == nullptr) return -1;
    auto done = [h](int rc) {
        RoadDeleteRoadEval(h);
        return rc;
    };
    if (RoadEvalSetRouteByObjId(h, Env.StartRouteObjId, 1) < 0) {
        LogErrF(EC_Init, "%sfailed to select route %d", Pre, Env.StartRouteObjId);
        return done(-1);
    }
    // The road frame under the towing hitch: the trailer's angles taken from it.
    tRoadRouteEvalRes r1{};
    if (routeEval(h, td->Vhcl.Hitch.t_0, &r1) < 0) return done(offRoute(td->TrailerNo));
    double a1[3];
    Frame2FreiZYX(r1.suv, r1.tuv, &a1[0], &a1[1], &a1[2]);
    turnAndHitch(td, a1);

    // Oriented by the road at the point between hitch and rear coupling.
    const double poi = td->StartCond.POI_Orientation;
    double P[3];
    for (int j = 0; j < 3; j++)
        P[j] = td->Hitch.t_0[j] + poi * (td->Hitch2.t_0[j] - td->Hitch.t_0[j]);
    const double L = 1.2 * (trailer_HitchX(td) - td->Hitch2.pos[0]);
    tRoadRouteEvalRes r2{};
    if (routeEval(h, P, &r2) < 0) return done(offRoute(td->TrailerNo));
    roadPos[0] = r2.s - (1 - poi) * L;
    roadPos[1] = r2.t;

    double ex[3], ey[3];
    const double c = std::cos(heading), s = std::sin(heading);
    for (int j = 0; j < 3; j++) {
        ex[j] = c * r2.suv[j] + s * r2.tuv[j];
        ey[j] = -s * r2.suv[j] + c * r2.tuv[j];
    }
    double a2[3];
    Frame2FreiZYX(ex, ey, &a2[0], &a2[1], &a2[2]);
    if (SimCore.Verbose >= 4) {
        const double *ez = r2.nuv, deg = num::Rad2Deg;
        Log("Trailer Positioning:\n");
        Log("  sRoad:           s=%8.3f y=%8.3f\n", r2.s, r2.t);
        Log("  RoadSurface:      r=[%8.3f; %8.3f; %8.3f]\n", r2.xyz[0], r2.xyz[1], r2.xyz[2]);
        Log("  Orientation:     ex=[%8.3f; %8.3f; %8.3f]\n", ex[0], ex[1], ex[2]);
        Log("                   ey=[%8.3f; %8.3f; %8.3f]\n", ey[0], ey[1], ey[2]);
        Log("                   ez=[%8.3f; %8.3f; %8.3f]\n", ez[0], ez[1], ez[2]);
        Log("  Rotation Angles ZYX=[%8.3f; %8.3f; %8.3f]\n", a2[0] * deg, a2[1] * deg, a2[2] * deg);
    }
    const double da[3] = {a2[0] - a1[0], a2[1] - a1[1], a2[2] - a1[2]};
    turnAndHitch(td, da);
    for (int j = 0; j < 3; j++) td->Fr1.v_0[j] = v * td->Fr1.Tr2Fr0[j][0];
    return done(0);
}

int trailer_PlaceVirtual(tTrailerData *td)
{
    tRoadEvalHdl h = roadHandle();
    if (h == nullptr) return -1;
    // The virtual hitch's start point must lie over the road (checked at the point projected
    // onto the surface too).
    const tTrailerHitchVirt &vh = td->HitchVirt;
    tRoadGeoEvalIn in{vh.t[0], vh.t[1], vh.t[2], 0, 0};
    tRoadGeoEvalExtRes res{};
    int rc = RoadGeoEvalExt(h, nullptr, &in, &res);
    if (rc == 0) {
        double *p = &in.x, d = 0;
        for (int j = 0; j < 3; j++) d += (res.xyz[j] - p[j]) * res.nuv[j];
        for (int j = 0; j < 3; j++) p[j] += d * res.nuv[j];
        rc = RoadGeoEvalExt(h, nullptr, &in, &res);
    }
    RoadDeleteRoadEval(h);
    if (rc != 0) {
        LogErrF(EC_Init, "%sfailed to evaluate Tr%d.Virtual.t_0 on road.", Pre, td->TrailerNo + 1);
        return -1;
    }
    for (int j = 0; j < 3; j++) td->Fr1.r_zyx[j] = vh.r[j];
    td->MV_Kin_Calc(td);
    for (int j = 0; j < 3; j++) td->Fr1.t_0[j] += vh.t[j] - td->Hitch.t_0[j];
    for (int j = 0; j < 3; j++) td->Fr1.v_0[j] = vh.v[j];
    td->MV_Kin_Calc(td);
    return 0;
}
