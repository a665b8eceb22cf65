// Traffic objects of the test run and the kinds of autonomous traffic, as the start-up and the
// test-run steps call them. No traffic object is created yet; what runs is the ego vehicle's
// block: its route as dynamic paths, kept current every cycle, and its bound, placed every
// cycle. The test-run start (start thread) allocates; the cycle allocates and logs nothing on
// success.
#include "traffic/Traffic.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "driver/records/DriverRecords.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"

#include <cmath>

namespace {

constexpr double EgoPreview = 200.0; // dynamic paths ahead of the ego vehicle [m]

// Frees what the ego block owns and clears it.
void egoBlockDelete(void)
{
    RU_Route2DynPath_Delete(traffic.Ego.Route2DynPath);
    Bound_Delete(traffic.Ego.Bound);
    traffic.Ego = {};
}

// The ego's bound from the vehicle's outer skin (rear-left-bottom and front-right-top corners
// in Fr1): its rear face lies OuterSkin[0] ahead of the Fr1 origin.
tBound *egoBoundNew(void)
{
    const double *skin = Vehicle.Cfg.OuterSkin;
    const double l = skin[3] - skin[0], w = std::abs(skin[1] - skin[4]),
                 h = std::abs(skin[5] - skin[2]);
    const double xCoM = Vehicle.Cfg.Body.pos[0];
    return Bound_New(Vhcl_No2ObjId(0), Env.Road, skin[0], l, w, h,
                     std::sqrt(l * l + 0.25 * (w * w + h * h)), skin[3] - xCoM, xCoM,
                     "Ego vehicle", 1);
}

// Places the ego's bound by the body frame Fr1. The box's middle line runs through the middle
// of the skin's width and height; the velocity handed on is that of the box's reference point
// (the middle of the rear face), from which the bound works out its points' velocities.
void egoBoundCalc(tBound *b)
{
    const tFrameMotion &f = Vehicle.Fr1;
    const double *skin = Vehicle.Cfg.OuterSkin;
    const double *rot = &f.Tr2Fr0[0][0];
    const double off[3] = {0, 0.5 * (skin[1] + skin[4]), 0.5 * (skin[2] + skin[5])};
    double t[3], r[3];
    for (int k = 0; k < 3; k++) {
        t[k] = f.t_0[k] + rot[3 * k + 1] * off[1] + rot[3 * k + 2] * off[2];
        r[k] = t[k] + skin[0] * rot[3 * k] - f.t_0[k]; // Fr1 origin to the reference point
    }
    const double *w = f.omega_0;
    const double v[3] = {f.v_0[0] + w[1] * r[2] - w[2] * r[1], f.v_0[1] + w[2] * r[0] - w[0] * r[2],
                         f.v_0[2] + w[0] * r[1] - w[1] * r[0]};
    // The heading stands in for the road direction at the vehicle.
    const double hx = rot[0], hy = rot[3], n = std::hypot(hx, hy);
    const double dir[2] = {n > 0 ? hx / n : 1.0, n > 0 ? hy / n : 0.0};
    Bound_Calc(b, t, v, rot, dir, w, Vehicle.v);
}

// The ego's dynamic paths ahead of its route position; 0, -1 (logged) on failure.
int egoDynPathCalc(int routeObjId)
{
    tTrafficEgoBlock &e = traffic.Ego;
    tRU_DynPathOut out;
    if (RU_Route2DynPath_EvalForw(e.Route2DynPath, Vehicle.v, EgoPreview, Vehicle.sRoad, &out) < 0) {
        LogErrF(EC_Sim,
                "Update of path list of ego vehicle failed; Route object Id: %d, sRoad: %f, "
                "preview distance: %d",
                routeObjId, Vehicle.sRoad, static_cast<int>(EgoPreview));
        return -1;
    }
    const int n = RU_Route2DynPath_Get_nDynPath(e.Route2DynPath, e.DynPathObjId);
    if (n < 0) {
        LogErrF(EC_Sim, "Update of path list of ego vehicle failed");
        return -1;
    }
    e.nDynPath = n;
    return 0;
}

} // namespace

int Traffic_Init(void)
{
    traffic = {};
    return 0;
}

int Traffic_New(tInfo *, tRoadInst *)
{
    // A rebuilt vehicle in a running simulation keeps the test run's traffic.
    if (SimCore.VhclReconfig) return 0;
    egoBlockDelete();

    // The handle exists even without a route, so that a later route change finds it.
    tTrafficEgoBlock &e = traffic.Ego;
    e.Route2DynPath = RU_Route2DynPath_Create(Env.StartRouteObjId, TrfDynPath_nMax);
    if (e.Route2DynPath == nullptr) return -1;
    e.Bound = egoBoundNew();
    if (e.Bound == nullptr) {
        egoBlockDelete();
        return -1;
    }
    // The observer holds the block's slot, never a handle that a later start may free.
    const tRouteChangeObserver observer{&e.Route2DynPath, Traffic_UpdateEgoRoute2DynPathHandle};
    if (DrivMan_RouteChangeObserver_New(&observer) < 0) {
        egoBlockDelete();
        return -1;
    }
    return 0;
}

int Traffic_Calc(double dt)
{
    if (SimCore.State == SCState_StartLastCycle && traffic.Ego.Bound != nullptr)
        egoBoundCalc(traffic.Ego.Bound);
    if (SimCore.State != SCState_Simulate || dt < 1e-9) return 0;

    const int route = DrivMan.Route.ObjId;
    if (route >= 0 && egoDynPathCalc(route) < 0) return -1;
    if (traffic.Ego.Bound != nullptr) egoBoundCalc(traffic.Ego.Bound);
    return 0;
}

int Traffic_Lighting_Calc(double)
{
    return 0;
}

int Traffic_Delete(void)
{
    egoBlockDelete();
    return 0;
}

int Traffic_Cleanup(void)
{
    egoBlockDelete();
    return 0;
}

int Traffic_UpdateEgoRoute2DynPathHandle(void *handle, int routeObjId, const double *)
{
    auto *const *h = static_cast<tRU_Route2DynPath *const *>(handle);
    if (h == nullptr || *h == nullptr) return -1;
    return RU_Route2DynPath_ChangeRoute(*h, routeObjId);
}

// ---- autonomous traffic kinds: none is built yet, so none registers ----

int TrfFollow_Register(void)
{
    return 0;
}
int TrfLaneChange_Register(void)
{
    return 0;
}
