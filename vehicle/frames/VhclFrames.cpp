// Vehicle frames: the axle frame spanned by the wheel contact points of the first two axles,
// the heading-aligned horizontal frame and the front-axle road sensor, computed from the car
// state in the car's output step. Simulation thread; the per-cycle functions allocate nothing
// and log only on failure.
#include "vehicle/frames/VhclFrames.h"
#include "core/num/Vec3.h"
#include "vehicle/frames/VhclFrames_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numbers>

tVhclFramesVehicle Vhcl_Frames_Vehicle;

namespace {

constexpr double Pi = std::numbers::pi;

using vec3::dot;

void setIdentity(tVhclFrame &f)
{
    f = tVhclFrame{};
    for (int i = 0; i < 3; i++) f.Tr2Fr0[i][i] = 1.0;
    f.ex[0] = f.ey[1] = f.ez[2] = 1.0;
}

void setUnit(double m[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[i][j] = i == j ? 1.0 : 0.0;
}

// v / |v|, or fallback when |v| is exactly 0.
void unitOr(double out[3], const double v[3], const double fallback[3])
{
    const double n = std::sqrt(dot(v, v));
    for (int i = 0; i < 3; i++) out[i] = n == 0.0 ? fallback[i] : v[i] / n;
}

// The angle between two unit vectors.
double angleOf(const double a[3], const double b[3])
{
    return VecMath_Acos(std::clamp(dot(a, b), -1.0, 1.0));
}

// Roll and pitch of a body part's frame about the axle frame, and its connected body's motion
// projected onto the axle frame's (not necessarily orthogonal) axes.
void conInFrX(tCarConBdy &con, const tFrameMotion &body, const tVhclFrame &X)
{
    const double x1[3] = {body.Tr2Fr0[0][0], body.Tr2Fr0[1][0], body.Tr2Fr0[2][0]};
    const double y1[3] = {body.Tr2Fr0[0][1], body.Tr2Fr0[1][1], body.Tr2Fr0[2][1]};
    con.Pitch_X = angleOf(X.ex, x1);
    if (dot(X.ez, x1) >= 0.0) con.Pitch_X = -con.Pitch_X;
    con.Roll_X = angleOf(X.ey, y1);
    if (dot(X.ez, y1) < 0.0) con.Roll_X = -con.Roll_X;

    const double d[3] = {con.t_0[0] - X.t_0[0], con.t_0[1] - X.t_0[1], con.t_0[2] - X.t_0[2]};
    const double *axes[3] = {X.ex, X.ey, X.ez};
    for (int i = 0; i < 3; i++) {
        con.t_X[i] = dot(d, axes[i]);
        con.v_X[i] = dot(con.v_0, axes[i]);
        con.a_X[i] = dot(con.a_0, axes[i]);
    }
}

// Angle wrapped once into [-pi, pi].
double wrap(double a)
{
    if (a > Pi) return a - 2 * Pi;
    if (a < -Pi) return a + 2 * Pi;
    return a;
}

// One lane record from entry i of a side's list.
void laneFrom(tLaneInfo &info, const tRoadLaneListExtEntry *side, int i, int isRight)
{
    info.LaneId = i;
    info.isRight = isRight;
    info.Width = side[i].Width;
    info.tMidLane = side[i].tMidLane;
    info.Type = side[i].Type;
}

// The lane layout of a route result, whose entries beyond its counts are zero: its head and the
// entries the counts name, and zeros over those the last layout had beyond them (so that the
// sensor's layout, zero beyond its counts from the start, stays so without two kilobytes
// copied every cycle).
void copyLanes(const tFARoadLanes &from, tFARoadLanes &to)
{
    const auto count = [](int n) { return std::clamp(n, 0, (int)ROAD_LANELIST_MAX); };
    const int oldL = count(to.nLeft), oldR = count(to.nRight), nL = count(from.nLeft), nR = count(from.nRight);
    std::memcpy(static_cast<void *>(&to), &from, offsetof(tFARoadLanes, Left));
    std::copy(from.Left, from.Left + nL, to.Left);
    std::copy(from.Right, from.Right + nR, to.Right);
    if (oldL > nL) std::fill(to.Left + nL, to.Left + oldL, tRoadLaneListExtEntry{});
    if (oldR > nR) std::fill(to.Right + nR, to.Right + oldR, tRoadLaneListExtEntry{});
}

} // namespace

double vhcl_Frames_DeviationAngle(double dx, double dy, double yaw)
{
    return wrap(wrap(std::fmod(yaw, 2 * Pi)) - VecMath_Atan2(dy, dx));
}

// Lanes are counted outward from the reference line on each side; an actual-lane index outside
// its side's list gives no lane.
void vhcl_Frames_LanesActOnLeftRight(const tFARoadLanes &L, tLaneInfo &act, tLaneInfo &onLeft,
                                     tLaneInfo &onRight)
{
    for (tLaneInfo *l : {&act, &onLeft, &onRight}) *l = tLaneInfo{-1, 0, 0.0, 0.0, 0};
    const int nL = std::clamp(L.nLeft, 0, (int)ROAD_LANELIST_MAX);
    const int nR = std::clamp(L.nRight, 0, (int)ROAD_LANELIST_MAX);
    const int c = L.iAct;
    const bool right = L.ActIsRight != 0;
    if (c < 0 || c >= (right ? nR : nL)) return;
    if (right) {
        laneFrom(act, L.Right, c, 1);
        if (c > 0)
            laneFrom(onLeft, L.Right, c - 1, 1);
        else if (nL > 0)
            laneFrom(onLeft, L.Left, 0, 0);
        if (c + 1 < nR) laneFrom(onRight, L.Right, c + 1, 1);
    } else {
        laneFrom(act, L.Left, c, 0);
        if (c + 1 < nL) laneFrom(onLeft, L.Left, c + 1, 0);
        if (c > 0)
            laneFrom(onRight, L.Left, c - 1, 0);
        else if (nR > 0)
            laneFrom(onRight, L.Right, 0, 1);
    }
}

namespace {

// What the route or path members are made of: route t, the forward, lateral and normal vectors,
// the slope tangents and the curvatures of a route-evaluation result.
struct tDirIn {
    double t;
    const double *suv, *tuv, *nuv;
    double longSlope, latSlope, curveXY, curveZ;
};

template <class Res> tDirIn dirIn(const Res &r)
{
    return {r.t, r.suv, r.tuv, r.nuv, r.LongSlope, r.LatSlope, r.CurveXY, r.CurveZ};
}

// Route or path members from a route-evaluation result.
void dirFrom(tFARoadDir &d, const tDirIn &in, const tFARoadSensor &s)
{
    d.DevDist = in.t;
    const double h = std::hypot(in.suv[0], in.suv[1]);
    d.DevAng = vhcl_Frames_DeviationAngle(h > 0 ? in.suv[0] / h : 0.0, h > 0 ? in.suv[1] / h : 0.0,
                                          car.Fr1.r_zyx[2]);
    const double *cols[3] = {in.suv, in.tuv, in.nuv};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) d.Tr2Fr0[i][j] = d.TrT[j][i] = cols[j][i];
    d.LongSlope = std::atan(in.longSlope);
    d.LatSlope = std::atan(in.latSlope);
    if (s.WithCurveXY) d.CurveXY = in.curveXY;
    if (s.WithCurveZ) d.CurveZ = in.curveZ;
}

void setRouteEvalFailed(int failed)
{
    if (Vhcl_Frames_Vehicle.RouteEvalFailed) *Vhcl_Frames_Vehicle.RouteEvalFailed = failed;
}

} // namespace

// ---- life cycle ----

int Vhcl_Frames_New(tInfo *)
{
    auto &F = car.Frames;
    setIdentity(F.FrX);
    setIdentity(F.FrH);
    tFARoadSensor &s = F.FARoadSensor;
    s = tFARoadSensor{};
    s.n_0[2] = 1.0;
    setUnit(s.Route.Tr2Fr0);
    setUnit(s.Route.TrT);
    setUnit(s.Path.Tr2Fr0);
    setUnit(s.Path.TrT);
    if (Env.StartRouteObjId >= 0) s.sRoad = Env.StartPos_s;
    s.xSensor = 0.5 * (car.SuspMod[0].CoM_Design_1[0] + car.SuspMod[1].CoM_Design_1[0]);
    return 0;
}

void Vhcl_Frames_DeclQuants(void)
{
    auto &F = car.Frames;
    tFARoadSensor &s = F.FARoadSensor;
    const tDDictPlace none = DDictPlace_None;
    tDDefault *df = DDefaultCreate("Car.");
    if (SimCore_AddQuantsSelected("FrX")) {
        DDefDouble(df, "FrX.Grad", "", &F.FrX.ex[2], none);
        DDefDouble(df, "FrX.Slope", "", &F.FrX.ey[2], none);
        DDefDouble4_3x1(df, "FrX.t_0", "m", F.FrX.t_0, none);
        DDefDouble4_3x1(df, "ConA.t_X", "m", F.ConA.t_X, none);
        DDefDouble4_3x1(df, "ConA.v_X", "m/s", F.ConA.v_X, none);
        DDefDouble4_3x1(df, "ConA.a_X", "m/s^2", F.ConA.a_X, none);
    }
    if (SimCore_AddQuantsSelected("FrH")) {
        DDefDouble(df, "Con.v_H.xy", "m/s", &F.v_H_xy, none);
        DDefDouble4_3x1(df, "Con.v_H", "m/s", F.v_H, none);
        DDefDouble4_3x1(df, "Con.a_H", "m/s^2", F.a_H, none);
    }

    DDefPrefix(df, "Car.Road.");
    DDefDouble4_3x1c(df, "t", "m", s.t, none);
    DDefDouble(df, "GCS.Long", "rad", &s.GCS[0], none);
    DDefDouble(df, "GCS.Lat", "rad", &s.GCS[1], none);
    DDefDouble4(df, "GCS.Elev", "m", &s.GCS[2], none);
    DDefDouble4(df, "sRoad", "m", &s.sRoad, none);
    DDefDouble4(df, "s2nextJunc", "m", &s.s2nextJunc, none);
    DDefDouble4(df, "s2lastJunc", "m", &s.s2lastJunc, none);
    DDefInt(df, "LinkObjId", "", &s.LinkObjId, none);
    DDefInt(df, "JuncObjId", "", &s.JuncObjId, none);
    DDefInt(df, "nextJuncObjId", "", &s.nextJuncObjId, none);
    DDefStates(DDefInt(df, "onJunction", "", &s.onJunction, none), 2, 0);

    const struct {
        const char *prefix;
        tFARoadDir *dir;
    } dirs[] = {{"Car.Road.Path.", &s.Path}, {"Car.Road.Route.", &s.Route}};
    for (const auto &d : dirs) {
        DDefPrefix(df, "%s", d.prefix);
        DDefDouble4(df, "DevAng", "rad", &d.dir->DevAng, none);
        DDefDouble4(df, "DevDist", "m", &d.dir->DevDist, none);
        DDefDouble4(df, "LongSlope", "rad", &d.dir->LongSlope, none);
        DDefDouble4(df, "LatSlope", "rad", &d.dir->LatSlope, none);
        if (s.WithCurveXY) DDefDouble4(df, "CurveXY", "1/m", &d.dir->CurveXY, none);
        if (s.WithCurveZ) DDefDouble4(df, "CurveZ", "1/m", &d.dir->CurveZ, none);
    }

    DDefPrefix(df, "Car.Road.Lane.");
    DDefInt(df, "nLeft", "", &s.Lanes.nLeft, none);
    DDefInt(df, "nRight", "", &s.Lanes.nRight, none);
    const struct {
        const char *prefix;
        tLaneInfo *lane;
    } lanes[] = {{"Car.Road.Lane.Act.", &s.LaneAct},
                 {"Car.Road.Lane.OnLeft.", &s.LaneOnLeft},
                 {"Car.Road.Lane.OnRight.", &s.LaneOnRight}};
    for (const auto &l : lanes) {
        DDefPrefix(df, "%s", l.prefix);
        DDefInt(df, "LaneId", "", &l.lane->LaneId, none);
        DDefInt(df, "isRight", "", &l.lane->isRight, none);
        DDefInt(df, "Type", "", &l.lane->Type, none);
        DDefDouble4(df, "Width", "m", &l.lane->Width, none);
        DDefDouble4(df, "tMidLane", "m", &l.lane->tMidLane, none);
    }
    DDefaultDelete(df);
}

void Vhcl_Frames_Delete(void) {}

// ---- per cycle ----

void Vhcl_Frames_FrX_Calc(void)
{
    auto &F = car.Frames;
    tVhclFrame &X = F.FrX;
    const double *FL = car.SuspMod[0].TireCont[0].P_t_0, *FR = car.SuspMod[1].TireCont[0].P_t_0;
    const double *RL = car.SuspMod[2].TireCont[0].P_t_0, *RR = car.SuspMod[3].TireCont[0].P_t_0;
    double MF[3], MR[3], d[3], e[3];
    for (int i = 0; i < 3; i++) {
        MF[i] = FL[i] - (FL[i] - FR[i]) * 0.5;
        MR[i] = RL[i] - (RL[i] - RR[i]) * 0.5;
        X.t_0[i] = MR[i];
        d[i] = MF[i] - MR[i];
        e[i] = RL[i] - RR[i];
    }
    static constexpr double xAxis[3] = {1, 0, 0}, yAxis[3] = {0, 1, 0};
    unitOr(X.ex, d, xAxis);
    unitOr(X.ey, e, yAxis); // not made orthogonal to ex: a skewed rear axle shows in ez
    X.ez[0] = X.ex[1] * X.ey[2] - X.ex[2] * X.ey[1];
    X.ez[1] = X.ex[2] * X.ey[0] - X.ex[0] * X.ey[2];
    X.ez[2] = X.ex[0] * X.ey[1] - X.ex[1] * X.ey[0];
    for (int i = 0; i < 3; i++) {
        X.Tr2Fr0[i][0] = X.ex[i];
        X.Tr2Fr0[i][1] = X.ey[i];
        X.Tr2Fr0[i][2] = X.ez[i];
    }

    conInFrX(F.ConA, car.Fr1, X);
    const int *modelId = Vhcl_Frames_Vehicle.VehicleModelId;
    if (modelId && *modelId == 1) conInFrX(F.ConB, car.Fr1B, X);
}

double Vhcl_Frames_FrH_Calc(void)
{
    auto &F = car.Frames;
    tVhclFrame &H = F.FrH;
    const double psi = car.Fr1.r_zyx[2];
    double s, c;
    VecMath_SinCos(psi, &s, &c);
    for (int i = 0; i < 3; i++) H.t_0[i] = F.FrX.t_0[i];
    const double T[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) H.Tr2Fr0[i][j] = T[i][j];
    const double ex[3] = {c, s, 0}, ey[3] = {-s, c, 0}, ez[3] = {0, 0, 1};
    for (int i = 0; i < 3; i++) H.ex[i] = ex[i], H.ey[i] = ey[i], H.ez[i] = ez[i];

    const double *v = F.ConBdy1.v_0, *a = F.ConBdy1.a_0;
    F.v_H[0] = c * v[0] + s * v[1];
    F.v_H[1] = -s * v[0] + c * v[1];
    F.v_H[2] = v[2];
    F.a_H[0] = c * a[0] + s * a[1];
    F.a_H[1] = -s * a[0] + c * a[1];
    F.a_H[2] = a[2];
    F.v_H_xy = std::sqrt(F.v_H[0] * F.v_H[0] + F.v_H[1] * F.v_H[1]); // a speed: no overflow to fear
    return F.v_H_xy;
}

void Vhcl_Frames_FrR_Calc(void)
{
    if (AppStartInfo.ModelCheck) return;
    vhcl_Frames_RoadEvals(&car.Frames.FARoadSensor);
}

int vhcl_Frames_RoadEvals(tFARoadSensor *s)
{
    if (!s) return -1;
    const tFrameMotion &fr = car.Fr1;
    for (int i = 0; i < 3; i++) s->P_0[i] = fr.t_0[i] + s->xSensor * fr.Tr2Fr0[i][0];

    const tRoadGeoEvalIn in{s->P_0[0], s->P_0[1], s->P_0[2], fr.Tr2Fr0[0][0], fr.Tr2Fr0[1][0]};
    // Without a road handle (a test run without a road) the flat plane under the sensor point.
    tRoadGeoEvalExtRes geo{};
    geo.xyz[0] = s->P_0[0], geo.xyz[1] = s->P_0[1];
    geo.nuv[2] = 1.0;
    geo.LinkObjId = geo.JuncObjId = geo.nextJuncObjId = -1;
    if (s->hGeo != nullptr) {
        const int rv = RoadGeoEvalExt(s->hGeo, "Embedded FARoadSensor Geo: ", &in, &geo);
        if (rv != 0) return rv;
    }
    for (int i = 0; i < 3; i++) s->t[i] = geo.xyz[i], s->n_0[i] = geo.nuv[i];
    GCS_ConvFr0toGCS(s->t, s->GCS); // unchanged while the road has no geographic projection
    s->LinkObjId = geo.LinkObjId;
    s->onJunction = geo.onJunction;
    s->JuncObjId = geo.JuncObjId;
    s->nextJuncObjId = geo.nextJuncObjId;
    s->s2nextJunc = geo.s2nextJunc;
    s->s2lastJunc = geo.s2lastJunc;
    if (!s->hRoute) return 0;

    tRoadRouteEvalIn rin{s->sRoad, 0.0, s->P_0[0], s->P_0[1], s->P_0[2]};
    tRoadRouteEvalExtRes res;
    if (RoadRouteEvalExt(s->hRoute, "Embedded FARoadSensor Route: ", 2, &rin, &res) != 0) {
        setRouteEvalFailed(1);
        return 0;
    }
    setRouteEvalFailed(0);
    s->sRoad = res.s;
    dirFrom(s->Route, dirIn(res), *s);
    copyLanes(res.Lanes, s->Lanes);
    vhcl_Frames_LanesActOnLeftRight(s->Lanes, s->LaneAct, s->LaneOnLeft, s->LaneOnRight);
    if (!s->hPath) return 0;

    // The path at the same point, from the route s just found. The route and path handles take
    // over the foot point and the surface that the point query found there (their link steps),
    // so the point is searched once a cycle.
    rin.s = s->sRoad;
    tRoadRouteEvalRes path;
    if (RoadRouteEval(s->hPath, "Embedded FARoadSensor Path: ", 2, &rin, &path) != 0) return 0;
    dirFrom(s->Path, dirIn(path), *s);
    return 0;
}

// ---- route changes ----

int vhcl_Frames_RebindRoute(tRoadEvalHdl h, int routeObjId, int pathMode)
{
    const int old = RoadEvalGetRouteObjId(h);
    RoadResetRoadEval(h, Env.Road);
    const int rv = RoadEvalSetRouteByObjId(h, routeObjId, pathMode);
    if (rv != 0 && old >= 0) RoadEvalSetRouteByObjId(h, old, pathMode);
    return rv;
}

int vhcl_Frames_RoadSensor_ChangeRoute(void *sensor, int routeObjId, const double *routePos)
{
    auto *s = static_cast<tFARoadSensor *>(sensor);
    if (!s) return -1;
    if (s->hRoute && vhcl_Frames_RebindRoute(s->hRoute, routeObjId, 0) != 0) {
        LogErrF(EC_Sim, "FARoadSensor Route: failed to select route %d", routeObjId);
        return -1;
    }
    if (s->hPath && vhcl_Frames_RebindRoute(s->hPath, routeObjId, 1) != 0) {
        LogErrF(EC_Sim, "FARoadSensor Path: failed to select route %d", routeObjId);
        return -1;
    }
    if (routePos) s->sRoad = routePos[0];
    vhcl_Frames_RoadEvals(s);
    if (Vhcl_Frames_Vehicle.p_FARoadSensor_2Vehicle) Vhcl_Frames_Vehicle.p_FARoadSensor_2Vehicle(s);
    return 0;
}

int p_Vehicle_RegisterRouteChangeObserver(void)
{
    const tRouteChangeObserver obs{&car.Frames.FARoadSensor, vhcl_Frames_RoadSensor_ChangeRoute};
    return DrivMan_RouteChangeObserver_New(&obs) < 0 ? -1 : 0;
}
