// The second half of a traffic object's parameters: body geometry, offsets and envelope, motion
// kind and motion-model parameters, attributes, radar class, detection mask, maneuvers, and the
// pools of animation geometries and scripts that the animation message lists. Test-run start
// thread (or the generator's creation); allocates only while reading.
#include "core/num/Vec3.h"
#include "traffic/AutoDrv.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficTrailer.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/eval/RoadEval.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A table key: the test run's when it exists, else the template's; the count of its numbers
// (at most cap stored; each line's as iTextNumbers reads them, the comments as the table reader
// takes them), -1 when neither gives it, -2 when a word is no number as a whole ("1.5m"; its
// line refused by key and file while verbose, counted).
int tmplTable(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key, double *out, int cap,
              int verbose)
{
    // The same setting has two spellings: under its object's prefix in the test run
    // ("Traffic.3.Template.Motion.I") and bare in the template ("Motion.I"), so the name must go
    // with the handle it is looked up in.
    const tTrfText k(prefix, key);
    tInfo *src = iEntryExists(inf, k.c_str()) ? inf : nullptr;
    const char *name = src != nullptr ? k.c_str() : key;
    // The template is asked only when the test run has no such entry. An entry of the test run
    // replaces the template's table as a whole; the two are not mixed number by number.
    if (src == nullptr && tmpl != nullptr && iEntryExists(tmpl, key)) src = tmpl;
    if (src == nullptr) return -1;
    const char **lines = iGetTxtOpt(src, name); // the array is ours, its lines the handle's
    int n = 0;
    for (const char **l = lines; l != nullptr && *l != nullptr; l++) {
        // n goes on counting past cap while k stops there, so callers can tell a table that is too
        // long from one that fits. With cap 4, a line of three numbers and one of two give n = 5
        // with four stored.
        const int k = std::min(n, cap), got = iTextNumbers(*l, out + k, cap - k);
        if (got < 0) {
            if (verbose) iValueError(src, name, "Value '%s' is no number", *l);
            n = -2;
            break;
        }
        n += got;
    }
    // Only the array is freed, since the lines belong to the handle. The refusal above leaves by
    // break, not by return, so that it passes here too.
    std::free(lines);
    return n;
}

// The position of a name is its motion kind number, and the default masses in
// trafficObj_GetMotionMass follow the same order. A new kind also has to widen the bounds written
// as 6 and 5 in the functions below, and the least buffer size of 12.
const char *const MotionKindNames[] = {"Course",     "4Wheel", "2Wheel",
                                       "Pedestrian", "Ball",   "SemiTrailer"};
// The position is the radar class plus one: "RCS_Unknown" stands for -1 and "RCS_Car", at position
// 4, for 3. Both conversion functions rely on this shift.
const char *const RCSNames[] = {
    "RCS_Unknown", "RCS_Pedestrian",    "RCS_Bicycle", "RCS_Motorcycle", "RCS_Car",
    "RCS_Truck",   "RCS_GuardRailPost", "RCS_User1",   "RCS_User2",      "RCS_User3"};

// An entry's Index is its position here and objects keep it as AnimCatId, so entries are only
// appended until Traffic_ClearPools drops them all. FName is a plain owned pointer that copying an
// entry does not duplicate.
std::vector<tTrafficGeoObj> GeoPool;
// One entry for each object that has scripts, in the order they were read. An entry owns its Items
// array and the two texts of each item; Traffic_ClearPools frees them.
std::vector<tTrafficScriptObj> ScriptPool;

// The marker's own road handle on the object's routing, so that the marker queries do not move
// the routing handle's search hint; no road, no handle. 0 or -1 (logged).
int newMarkerEval(tRoadInst *road, tTrafficObjPriv *priv, int index, int verbose)
{
    tTrafficMotion &m = *priv->Motion;
    // A handle that exists already is kept, and an object without a road counts as success, so
    // callers need not test for either.
    if (road == nullptr || m.MarkerRE != nullptr) return 0;
    const tTrfText hname = traffic_Fmt("Traffic %d DST marker", index);
    m.MarkerRE = RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL | ROAD_EVAL_LATERAL, hname.c_str());
    const auto &rt = priv->Routing;
    // RouteObjId is used only for these two routing kinds; with any other the handle is made but
    // stays without a route.
    const bool onRoute = rt.Kind == TrfRouting_Route || rt.Kind == TrfRouting_RoutePathway;
    if (m.MarkerRE == nullptr || (onRoute && rt.RouteObjId >= 0 &&
                                  trafficObj_BindRoute(m.MarkerRE, road, rt.RouteObjId) != 0))
        return traffic_Fail(verbose, "%s: failed to get road handle", hname.c_str());
    return 0;
}

// Overhang, inertia, rear hitch and roll of the vehicle kinds (4Wheel, 2Wheel, SemiTrailer).
// 0 or -1 (logged).
int readVehicleBody(tInfo *inf, tInfo *tmpl, const char *pre, tTrafficObj *pub,
                    tTrafficObjPriv *priv, const char *name, int verbose)
{
    auto &M = priv->Motion->Model;
    const double L = pub->Length, fr12CoM = priv->Fr12CoM;
    double v[4];
    // The result separates three cases: -1 means the key is absent and the defaults hold, 2 is a
    // valid table, anything else is refused. A key that is present but holds no number gives 0 and
    // is refused as well.
    int n = tmplTable(inf, tmpl, pre, "Motion.Overhang", v, 4, verbose);
    if (n == -2 || (n >= 0 && n != 2)) return traffic_Fail(verbose, "%s: overhang parameter invalid", name);
    // Element 0 is the front overhang and element 1 the rear one. The default is a sixth of the
    // length with separate caps: a 12 m vehicle would get 2 m at each end, and the front is cut to
    // 1.5 m.
    M.Overhang[0] = n == 2 ? v[0] : std::min(L / 6, 1.5);
    M.Overhang[1] = n == 2 ? v[1] : std::min(L / 6, 2.5);

    n = tmplTable(inf, tmpl, pre, "Motion.I", v, 4, verbose);
    if (n == -2 || (n >= 0 && n != 3)) return traffic_Fail(verbose, "%s: inertia parameter invalid", name);
    // Four-wheel and semitrailer bodies have their own default inertias; what remains here is the
    // two-wheeler, which takes the smallest set.
    const bool four = pub->MotionKind == TrfMotion_4Wheel;
    const bool semi = pub->MotionKind == TrfMotion_SemiTrailer;
    const double defI[3] = {four ? 650.0 : semi ? 375.0 : 25.0, four ? 2600.0 : semi ? 1500.0 : 100.0,
                            four ? 2600.0 : semi ? 1500.0 : 100.0};
    for (int k = 0; k < 3; k++) M.I[k] = n == 3 ? v[k] : defI[k];
    // Written as !(x > 0) so that a NaN is refused like a zero. A two-wheeler needs only its third
    // inertia above 0; the first two may be 0 or less.
    if (!(M.Mass > 0) || !(M.I[2] > 0) || ((four || semi) && (!(M.I[0] > 0) || !(M.I[1] > 0))))
        return traffic_Fail(verbose, "%s: mass and inertia must be positive", name);
    // An inertia that is not positive, which only a two-wheeler can still have here, gets the
    // inverse 0 and not a division by zero.
    for (int k = 0; k < 3; k++) M.InvI[k] = M.I[k] > 0 ? 1 / M.I[k] : 0;

    // Unlike the overhang, an empty table is accepted here and means the same as an absent key:
    // position and height 0.
    n = tmplTable(inf, tmpl, pre, "Motion.HitchRearPos", v, 4, verbose);
    if (n == -2 || (n >= 0 && n != 2 && n != 0))
        return traffic_Fail(verbose, "%s: rear hitch parameter invalid", name);
    const double hitchPos = n == 2 ? v[0] : 0, hitchZ = n == 2 ? v[1] : 0;
    // Turns the position measured from the rear end into a distance behind the centre of mass:
    // with the centre at 2.05 and the hitch at 0.1 it is 1.95. trafficObj_GetParamPost subtracts
    // it from Fr12CoM again to get the position for the animation.
    M.CoM2RearHitch = fr12CoM - hitchPos;
    M.RearHitchZ = hitchZ;
    M.AnimateHitch = traffic_TmplInt(inf, tmpl, pre, "Motion.AnimateHitch", 0);
    // The key's wish for a shown hitch is overruled for trucks, semitrailer trucks and trailers,
    // and for an object that tows nothing and has no hitch height above 0.
    const int cls = priv->ObjectClass;
    if (cls == TrfClass_Truck || cls == TrfClass_TruckSemi || cls == TrfClass_Trailer ||
        (pub->Towed == nullptr && !(hitchZ > 0)))
        M.AnimateHitch = 0;

    // The default grows with mass and height of the centre of mass, so M.Mass and zCoM must be set
    // before this function runs. The damping default is a tenth of the stiffness actually read:
    // C_roll = 50000 gives D_roll = 5000.
    M.C_roll = traffic_TmplDbl(inf, tmpl, pre, "Motion.C_roll", M.Mass * priv->zCoM / 0.0104719752);
    M.D_roll = traffic_TmplDbl(inf, tmpl, pre, "Motion.D_roll", M.C_roll * 0.1);
    return 0;
}

// The vehicle block of 4Wheel and 2Wheel objects. 0 or -1 (logged).
int readVehicleModel(tInfo *inf, tInfo *tmpl, const char *pre, tRoadInst *road, tTrafficObj *pub,
                     tTrafficObjPriv *priv, const char *name, int index, int verbose)
{
    // Has to come first: the axle distances below are made from the overhangs it reads.
    if (readVehicleBody(inf, tmpl, pre, pub, priv, name, verbose) < 0) return -1;
    auto &M = priv->Motion->Model;
    const double L = pub->Length, fr12CoM = priv->Fr12CoM;

    // Axle distances from the centre of mass. With length 4.1, centre at 2.05 and default
    // overhangs of 0.683, both are 1.367 and the wheelbase is 2.733.
    const double lf = L - fr12CoM - M.Overhang[0], lr = fr12CoM - M.Overhang[1];
    // lf + lr is the length less both overhangs, so the last test is the one for a wheelbase below
    // 0. It only warns, and only while verbose; the reading goes on with the values given.
    if (L < M.Overhang[0] || L < M.Overhang[1] || L < M.Overhang[0] + M.Overhang[1])
        if (verbose)
            LogWarnF(EC_Init, "%s: dimension length smaller than total of overhang parameters",
                     name);
    priv->AxleDistFront = lf;
    priv->AxleDistRear = lr;
    // Marker positions are read from the rear end of the object. By default the forward one sits
    // at the front axle and the backward one 0.2 m behind the rear axle.
    double forw = traffic_TmplDbl(inf, tmpl, pre, "Motion.lenFr12Mar_forw", fr12CoM + lf);
    double backw = traffic_TmplDbl(inf, tmpl, pre, "Motion.lenFr12Mar_backw", fr12CoM - lr - 0.2);
    // The rear axle lies at Overhang[1]. Keeping one marker at least 0.05 m ahead of it and the
    // other at least 0.05 m behind it holds them 0.1 m apart and in order, whatever the keys say.
    forw = std::max(forw, M.Overhang[1] + 0.05);
    backw = std::min(backw, M.Overhang[1] - 0.05);
    // From here on the markers count from the centre of mass, forward positive. For the 4.1 m car,
    // 3.417 becomes 1.367 and 0.483 becomes -1.567.
    M.MarForw = forw - fr12CoM;
    M.MarBackw = backw - fr12CoM;
    if (newMarkerEval(road, priv, index, verbose) < 0) return -1;

    M.Cf = traffic_TmplDbl(inf, tmpl, pre, "Motion.Cf", 140000);
    M.Cr = traffic_TmplDbl(inf, tmpl, pre, "Motion.Cr", 120000);
    M.C_pitch =
        traffic_TmplDbl(inf, tmpl, pre, "Motion.C_pitch", M.Mass * priv->zCoM / 0.0034906584);
    // Beyond 13 m the pitch stiffness is dropped even if the key gives one. It must happen before
    // the next line, whose default then becomes 0 too; a D_pitch given by key is still taken.
    if (L > 13) M.C_pitch = 0;
    M.D_pitch = traffic_TmplDbl(inf, tmpl, pre, "Motion.D_pitch", M.C_pitch * 0.1);

    auto &S = M.SteerCtrl;
    // The keys give angles in degrees and angular speeds in degrees per second; the model holds
    // radians.
    S.AngMax = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.Ang_max", 40) * num::Deg2RadShort;
    S.AngVelMax =
        traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.AngVel_max", 500) * num::Deg2RadShort;
    S.p = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.p", 5);
    S.i = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.i", 2);
    S.d = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.d", 0.5);
    // The key is in km/h and the model in m/s: the default 0.2 becomes 0.056.
    S.VelLimStr2ST = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.VelLimStr2ST", 0.2) / 3.6;
    S.PilotOn = traffic_TmplInt(inf, tmpl, pre, "Motion.SteerCtrl.PilotOn", 1);
    const double wb = lf + lr;
    M.Wheelbase = wb;
    // Smallest turning radius at full steering: a wheelbase of 2.733 at 40 degrees gives 2.733 /
    // 0.643 = 4.25 m. A maximum angle of 0 has no radius and is stored as 0, which avoids the
    // division.
    M.RTurnMin = std::sin(S.AngMax) != 0 ? wb / std::sin(S.AngMax) : 0;
    // These two defaults scale with the wheelbase, so a long vehicle's steering pilot gets longer
    // constants than a short one's.
    S.PT2_s1 = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.Pilot.PT2_s1", wb * 0.31);
    S.PT2_s2 = traffic_TmplDbl(inf, tmpl, pre, "Motion.SteerCtrl.Pilot.PT2_s2", wb * 0.35);
    // Products of axle distances and cornering stiffnesses worked out once here; they must follow
    // the reading of Cf and Cr. With both axles 1.367 from the centre and the default stiffnesses,
    // CrLrCfLf is (120000 - 140000) * 1.367 = -27333.
    M.LCfCr = wb * M.Cf * M.Cr;
    M.CrLrCfLf = M.Cr * lr - M.Cf * lf;
    M.L2CfCr = wb * wb * M.Cf * M.Cr;
    return 0;
}

// The trailer model of a SemiTrailer object behind its towing object. 0 or -1 (logged).
int readSemiTrailerModel(tInfo *inf, tInfo *tmpl, const char *pre, tRoadInst *road, tTrafficObj *pub,
                         tTrafficObjPriv *priv, const char *name, int index, int verbose)
{
    if (readVehicleBody(inf, tmpl, pre, pub, priv, name, verbose) < 0) return -1;
    tTrafficMotion &mo = *priv->Motion;
    auto &M = mo.Model;
    double hf[4];
    // The front hitch has no default: an absent key gives -1 and is refused like a wrong count,
    // because the trailer's geometry below hangs on it.
    if (tmplTable(inf, tmpl, pre, "Motion.HitchFrontPos", hf, 4, verbose) != 2)
        return traffic_Fail(verbose, "%s: front hitch parameter missing or invalid", name);
    tTrafficTrailerModel *tm = trafficObj_NewTrailerModel(&mo);
    if (tm == nullptr) return traffic_Fail(verbose, "%s: failed to allocate memory for trailer model", name);
    const double fr12CoM = priv->Fr12CoM, lr = fr12CoM - M.Overhang[1];
    // The distance from the centre of mass back to the axle is kept in three places, which have to
    // stay equal when one is changed.
    priv->AxleDistRear = priv->SemiTrailerAxleDist = tm->a = lr;
    // The trailer has no front axle of its own; its front rests on the hitch, which lies tm->b
    // ahead of the centre of mass.
    priv->AxleDistFront = 0;
    tm->b = hf[0] - fr12CoM;
    tm->HitchZ = hf[1];
    M.Cr = tm->C = traffic_TmplDbl(inf, tmpl, pre, "Motion.Cr", 120000);
    tm->ArticulationAngle_max = traffic_TmplDbl(inf, tmpl, pre, "Motion.ArticulationAngle_max", 60);
    // Without the key the reference point is the front hitch itself. The model's copy is handed on
    // to the animation geometry at the end of trafficObj_GetParamPost.
    M.Fr12Obj = tm->Fr12Obj = traffic_TmplDbl(inf, tmpl, pre, "Motion.Fr12Obj", hf[0]);
    // Clears the pitch terms that readVehicleBody does not touch; a trailer of this kind has no
    // pitch spring.
    M.C_pitch = M.D_pitch = 0;

    tTrafficObjPriv *lp = mo.LeaderPriv;
    // Adapts the towing object, so that one must have its motion model read already: reading it
    // afterwards would set its pitch values and its Cr afresh and undo the changes made here.
    if (lp != nullptr && lp->Motion != nullptr) {
        auto &LM = lp->Motion->Model;
        // A towing object without a hitch of its own pulls at its frame 1 end, and shows it there.
        if (trafficObj_DefaultTowingHitch(pub->Towing, lp, hf[1], verbose) < 0) return -1;
        LM.C_pitch = LM.D_pitch = 0;
        // A truck's rear axle also carries the trailer's front load.
        const double lfL = lp->AxleDistFront, lrL = lp->AxleDistRear;
        // The tests on the distances and on LM.Cr keep the divisions below defined. A towing
        // object of another class keeps its rear stiffness.
        if (lp->ObjectClass == TrfClass_Truck && lfL > 0 && lrL > 0 && LM.Cr > 0 && tm->b + lr > 0) {
            // Static load on the truck's rear axle by the lever rule: weight * lfL / (lfL + lrL).
            // With 10000 kg, lfL = 3 and lrL = 1 it is 73545 N, three quarters of the weight.
            const double Frear = LM.Mass * 9.806 / (lrL / lfL + 1);
            // The same rule for the share of the trailer's weight resting on the hitch: the nearer
            // the centre of mass is to the hitch, the larger it is.
            const double Ftrailer = M.Mass * 9.806 / (tm->b / lr + 1);
            // Scales Cr by (Ftrailer + Frear) / (2 * Frear), so equal loads leave it as it was.
            // With a trailer load three times Frear, 120000 would double to 240000, and the cap of
            // 1.5 * 140000 holds it at 210000.
            LM.Cr = std::min(1.5 * LM.Cf, ((Ftrailer + Frear) / 2) / (Frear / LM.Cr));
        }
    }
    // The object's own step time comes first, the simulation's cycle second, as the coupling
    // defaults depend on the step the model is computed with.
    const double dt = mo.StepTime > 0 ? mo.StepTime : SimCore.DeltaT;
    // A shorter step gives a stiffer coupling: the default inertia 1500 at 0.001 s yields 225000.
    // Without a usable step the default is 0. The damping default follows cDef and not a
    // C_coupling given by key.
    const double cDef = dt > 0 ? M.I[2] * 0.15 / dt : 0;
    tm->C_coupling = traffic_TmplDbl(inf, tmpl, pre, "Motion.C_coupling", cDef);
    tm->D_coupling = traffic_TmplDbl(inf, tmpl, pre, "Motion.D_coupling", cDef / 20);

    trafficObj_TrailerTakeRouting(tm, priv);
    if (road != nullptr) {
        const auto &rt = priv->Routing;
        const int route =
            rt.Kind == TrfRouting_Route || rt.Kind == TrfRouting_RoutePathway ? rt.RouteObjId : -1;
        const tTrfText hname = traffic_Fmt("Traffic %d trailer axle", index);
        // The axle gets road handles of its own. They are made in mode 1 with route -1, because
        // trafficObj_CreateRoadEval refuses a route in that mode; the route is therefore bound
        // separately just below.
        if (trafficObj_CreateRoadEval(road, &tm->Axle, 1, mo.Stopped ? 1 : 0x22, 1, -1,
                                      hname.c_str()) < 0)
            return traffic_Fail(verbose, "%s: failed to get road handle", name);
        if (route >= 0 && trafficObj_BindRoute(tm->Axle.RoutingRE.RoadEval, road, route) != 0)
            return traffic_Fail(verbose, "%s: failed to select route %d", name, route);
    }
    return 0;
}

// The motion-model parameters of a moving object. 0 or -1 (logged).
int readMotionModel(tInfo *inf, tInfo *tmpl, const char *pre, tRoadInst *road, tTrafficObj *pub,
                    tTrafficObjPriv *priv, const char *name, int index, int verbose)
{
    auto &M = priv->Motion->Model;
    const int kind = pub->MotionKind;
    // The mass comes before everything else, because the roll and pitch defaults and the inertia
    // check in readVehicleBody use it.
    M.Mass = trafficObj_GetMotionMass(inf, tmpl, kind, pre);
    if (!(M.Mass > 0)) {
        return verbose ? trafficKeyError(inf, tmpl, pre, "Motion.mass",
                                         "%s: Value '%g' is not above 0 kg", name, M.Mass)
                       : -1;
    }
    // A ball is finished within this block: none of the smoothing, axle or marker settings below
    // are read for it.
    if (kind == TrfMotion_Ball) {
        if (priv->Routing.Kind == TrfRouting_DynPath)
            return traffic_Fail(verbose, "%s: ball model not supported on dynamic path", name);
        tTrafficMotion &mo = *priv->Motion;
        // An existing ball model is reused and its parameters are read again into it.
        if (mo.Ball == nullptr) mo.Ball = new (std::nothrow) tTrafficBall{};
        if (mo.Ball == nullptr)
            return traffic_Fail(verbose, "%s: failed to allocate memory for ball model", name);
        if (Traffic_Ball_New(inf, tmpl, pub, priv, mo.Ball) < 0)
            return traffic_Fail(verbose, "%s: failed to get ball model parameters", name);
        return 0;
    }
    const double half = pub->Length / 2;
    if (kind == TrfMotion_Pedestrian) {
        // With other routings a pedestrian takes none of these three keys, and the fields keep
        // what they held.
        if (priv->Routing.Kind == TrfRouting_RoutePathway ||
            priv->Routing.Kind == TrfRouting_CustomPath) {
            M.SmoothTRoad = traffic_TmplInt(inf, tmpl, pre, "Motion.Smooth_tRoad.Active", 1);
            M.dsMin = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.dsMin", 2e-5);
            M.dsMax = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.dsMax", 3e-5);
        }
    } else {
        // Reached by every kind except ball and pedestrian, so vehicles and semitrailers share
        // this filter with Course objects.
        M.SmoothXuv = traffic_TmplInt(inf, tmpl, pre, "Motion.Smooth_xuv.Active", 1);
        // The filter length defaults to half the object's length, 2.05 m for a 4.1 m car, and is
        // stored as its inverse 0.488. A length below 1e-6 switches the filter off, also against
        // an Active key of 1, since the inverse would grow without bound.
        const double s = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_xuv.s_filter", half);
        if (s < 1e-6)
            M.SmoothXuv = 0, M.SmoothXuvInvS = 0;
        else
            M.SmoothXuvInvS = 1 / s;
    }
    if (kind == TrfMotion_Course) {
        M.SmoothTRoad = traffic_TmplInt(inf, tmpl, pre, "Motion.Smooth_tRoad.Active", 1);
        M.rzCtrl[0] = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.rzCtrl.p", 1);
        M.rzCtrl[1] = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.rzCtrl.i", 0.5);
        M.rzCtrl[2] = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.rzCtrl.d", 0);
        M.PT2_t1 = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.PT2_t1", 0.0115);
        M.PT2_t2 = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_tRoad.PT2_t2", 1.435);
        M.SmoothRotAng = traffic_TmplInt(inf, tmpl, pre, "Motion.Smooth_RotAng.Active", 1);
        // Same treatment as the xuv filter above: half the length by default, kept as an inverse,
        // and off when the length is practically zero.
        const double s = traffic_TmplDbl(inf, tmpl, pre, "Motion.Smooth_RotAng.s_filter", half);
        if (s < 1e-6)
            M.SmoothRotAng = 0, M.SmoothRotAngInvS = 0;
        else
            M.SmoothRotAngInvS = 1 / s;
        // Trailers that move as Course take their reference point here, by default at the centre
        // of mass; those of kind SemiTrailer take theirs from the front hitch instead.
        if (priv->ObjectClass == TrfClass_Trailer)
            M.Fr12Obj = traffic_TmplDbl(inf, tmpl, pre, "Motion.Fr12Obj", priv->Fr12CoM);
    }
    if (kind == TrfMotion_4Wheel || kind == TrfMotion_2Wheel)
        return readVehicleModel(inf, tmpl, pre, road, pub, priv, name, index, verbose);
    if (kind == TrfMotion_SemiTrailer)
        return readSemiTrailerModel(inf, tmpl, pre, road, pub, priv, name, index, verbose);
    return 0;
}

// Scripts of object index, its keys under "Traffic.<keys>.": those of the count "Script.N" that
// have an "FName", in order; the others are skipped. The entries are those the test run holds
// (a count beyond them is warned about), and an object shows at most 255 scripts.
int readScripts(tInfo *inf, int index, int keys, int verbose)
{
    // Two numbers are at work: keys names the entries in the test run, while index names the
    // object the scripts are filed under in the pool.
    const tTrfText countKey = traffic_Fmt("Traffic.%d.Script.N", keys);
    const tTrfText pre = traffic_Fmt("Traffic.%d.Script.", keys);
    int n = 0;
    if (iGetCount(inf, countKey.c_str(), 0, &n) < 0) return -1;
    const std::vector<int> there = iEntryNumbers(inf, pre.c_str(), n);
    // A wrong count is only warned about. With N = 5 and the entries 0 and 2 given, the last one
    // ends at 3, which is below 5, so the warning names entry 2; gaps between entries go without a
    // word.
    if (there.empty() && n > 0)
        iValueWarn(inf, countKey.c_str(),
                   "Value '%s' counts scripts, but the test run gives none of them",
                   iValueText(inf, countKey.c_str()));
    else if (!there.empty() && there.back() + 1 < n)
        iValueWarn(inf, countKey.c_str(),
                   "Value '%s' counts more scripts than the test run gives: the last one begins "
                   "with '%s%d.'",
                   iValueText(inf, countKey.c_str()), pre.c_str(), there.back());
    // Collected before anything is added, because traffic_AddScriptObj needs the final number of
    // scripts with its first call to size the object's array.
    std::vector<int> given;
    for (int j : there)
        if (iGetStrOpt(inf, traffic_Fmt("Traffic.%d.Script.%d.FName", keys, j).c_str(), nullptr) !=
            nullptr)
            given.push_back(j);
    const int nScripts = static_cast<int>(given.size());
    if (nScripts > Traffic_nScriptsMax)
        return iValueError(inf, countKey.c_str(),
                           "Value '%s': %d scripts with a file name, beyond the limit of %d of "
                           "an object",
                           iValueText(inf, countKey.c_str()), nScripts, Traffic_nScriptsMax);
    for (int s = 0; s < nScripts; s++) {
        // Scripts are renumbered without gaps: if 0, 2 and 5 exist and 2 has no file name, pool
        // slots 0 and 1 hold the entries 0 and 5.
        const int j = given[s];
        const char *file =
            iGetStrOpt(inf, traffic_Fmt("Traffic.%d.Script.%d.FName", keys, j).c_str(), "");
        const char **args =
            iGetTxtOpt(inf, traffic_Fmt("Traffic.%d.Script.%d.Args", keys, j).c_str());
        const int rc = traffic_AddScriptObj(index, s, nScripts, file, args, verbose);
        // The pool has copied the arguments by now. Freeing before rc is tested covers the failing
        // case too.
        std::free(args);
        if (rc < 0) return -1;
    }
    return 0;
}

} // namespace

// ---- single keys ----

int trafficObj_GetDimension(tInfo *inf, tInfo *tmpl, double lwh[3], const char *prefix,
                            const char *name, int verbose)
{
    // The defaults go in first, so an absent or blank key succeeds with them. On an error lwh
    // holds them as well, since the text is read into v.
    lwh[0] = 4.1, lwh[1] = 1.7, lwh[2] = 1.2;
    const char *t = traffic_TmplStr(inf, tmpl, prefix, "Basics.Dimension", "");
    if (t == nullptr || t[strspn(t, " \t")] == '\0') return 0;
    double v[3];
    if (startPos_TextNumbers(t, v, 3, 3) < 0)
        return verbose ? trafficKeyError(inf, tmpl, prefix, "Basics.Dimension",
                                         "%s: Wrong Dimension parameter '%s'", name, t)
                       : -1;
    // The comparisons refuse zero, negative values and NaN, the sum an infinite one: with all
    // three above 0 no infinity can cancel another.
    if (!(v[0] > 0) || !(v[1] > 0) || !(v[2] > 0) || !std::isfinite(v[0] + v[1] + v[2]))
        return verbose ? trafficKeyError(inf, tmpl, prefix, "Basics.Dimension",
                                         "%s: Dimension values must be positive: '%s'", name, t)
                       : -1;
    for (int k = 0; k < 3; k++) lwh[k] = v[k];
    return 0;
}

// The text gives the height offset first and the optional longitudinal one second, while the
// result has them the other way round: "0.3 0.5" becomes {0.5, 0.3}, and "0.3" alone {0, 0.3}. An
// absent key gives {0, 0.2}.
int trafficObj_GetOffset(tInfo *inf, tInfo *tmpl, double offsets[2], const char *prefix,
                         const char *name, int verbose)
{
    double zl[2] = {0.2, 0};
    const char *t = traffic_TmplStr(inf, tmpl, prefix, "Basics.Offset", nullptr);
    if (t != nullptr && startPos_TextNumbers(t, zl, 1, 2) < 0)
        return verbose ? trafficKeyError(inf, tmpl, prefix, "Basics.Offset",
                                         "%s: Wrong Offsets (z,lOff) '%s'", name, t)
                       : -1;
    offsets[0] = zl[1];
    offsets[1] = zl[0];
    return 0;
}

// Needs the final length, so the dimension has to be read first; by default the centre of mass
// lies at the middle of the object.
double trafficObj_GetFr12CoM(tInfo *inf, tInfo *tmpl, double length, const char *prefix)
{
    return traffic_TmplDbl(inf, tmpl, prefix, "Basics.Fr12CoM", length / 2);
}

double trafficObj_GetMotionMass(tInfo *inf, tInfo *tmpl, int motionKind, const char *prefix)
{
    // Indexed by motion kind, in the order of MotionKindNames. A kind outside the table gets 0,
    // which readMotionModel refuses unless the key gives a mass.
    static const double Mass[] = {1300, 1300, 280, 80, 0.43, 2000};
    const double def = motionKind >= 0 && motionKind <= 5 ? Mass[motionKind] : 0.0;
    return traffic_TmplDbl(inf, tmpl, prefix, "Motion.mass", def);
}

// An unknown or null text is no error here: it yields Course and 0, and -1 only reports a null
// kindOut. The comparison is exact, so "4wheel" is Course too; trafficObj_GetMotionKind warns
// about such names.
int trafficObj_GetMotionKindByStr(int *kindOut, const char *text)
{
    if (kindOut == nullptr) return -1;
    *kindOut = TrfMotion_Course;
    for (int k = 0; text != nullptr && k < 6; k++)
        if (std::strcmp(text, MotionKindNames[k]) == 0) *kindOut = k;
    return 0;
}

int trafficObj_GetMotionKindStr(int kind, char *buf, int size)
{
    // Twelve bytes hold the longest name, "SemiTrailer" with 11 letters, and its end.
    if (buf == nullptr || size < 12 || kind < 0 || kind > 5) return -1;
    std::snprintf(buf, size, "%s", MotionKindNames[kind]);
    return 0;
}

int trafficObj_GetMotionKind(tInfo *inf, tInfo *tmpl, int *kindOut, int objectClass,
                             const char *defaultName, const char *prefix, const char *name,
                             int verbose)
{
    const char *t = traffic_TmplStr(inf, tmpl, prefix, "Motion.Kind",
                                    defaultName != nullptr ? defaultName : "Course");
    trafficObj_GetMotionKindByStr(kindOut, t);
    // Any other name moves the object as Course: a name of none of the kinds is said.
    if (verbose && *kindOut == TrfMotion_Course && std::strcmp(t, "Course") != 0)
        trafficKeyWarn(inf, tmpl, prefix, "Motion.Kind",
                       "%s: Motion.Kind '%s' is none of Course, 4Wheel, 2Wheel, Pedestrian, Ball, "
                       "SemiTrailer: Course",
                       name, t);
    // The kind is already stored when this refuses, so a caller must go by the return value and
    // not by kindOut.
    if (*kindOut == TrfMotion_SemiTrailer && objectClass != TrfClass_Trailer)
        return traffic_Fail(
            verbose, "%s: MotionKind_SemiTrailer only for object class Trailer available", name);
    return 0;
}

const char *trafficObj_GetMovieGeometry(tInfo *inf, tInfo *tmpl, const char *prefix)
{
    return traffic_TmplStr(inf, tmpl, prefix, "Zozur.Geometry", "");
}

// The class is the table position less one. classOut may be null to test a name only, and it stays
// untouched when the name is unknown, so the caller has to set a fallback itself.
int trafficObj_GetRCSClassByStr(int *classOut, const char *text)
{
    for (int k = 0; text != nullptr && k < 10; k++)
        if (std::strcmp(text, RCSNames[k]) == 0) {
            if (classOut != nullptr) *classOut = k - 1;
            return 0;
        }
    return -1;
}

int trafficObj_GetRCSClassStr(int rcsClass, char *buf, int size)
{
    // Eighteen bytes hold the longest name, "RCS_GuardRailPost" with 17 letters, and its end. A
    // class outside -1 to 8 gives an empty text and still returns 0.
    if (buf == nullptr || size < 18) return -1;
    buf[0] = '\0';
    if (rcsClass >= -1 && rcsClass <= 8) std::snprintf(buf, size, "%s", RCSNames[rcsClass + 1]);
    return 0;
}

// Reads the test run only; there is no template fallback. Bits are only added to *maskOut, so the
// caller clears it first. With def = 1 an absent key sets both bits, mask 3, while a key present
// but blank adds none.
int trafficObj_GetDetectMask(tInfo *inf, const char *prefix, const char *name, int verbose,
                             unsigned char *maskOut, int def)
{
    const tTrfText defText = traffic_Fmt("%d %d", def, 1);
    const char *t = iGetStrOpt(inf, tTrfText(prefix, "DetectMask").c_str(), defText.c_str());
    if (t == nullptr || t[strspn(t, " \t")] == '\0') return 0;
    long ab[2] = {0, 0};
    if (iTextWholes(t, LONG_MIN, LONG_MAX, ab, 2) != 2) {
        if (verbose)
            iValueError(inf, tTrfText(prefix, "DetectMask").c_str(),
                        "%s: Wrong parameters for detection mask '%s'", name, t);
        return -1;
    }
    // Any non-zero number counts as on, the first one for bit 0 and the second for bit 1: "0 1"
    // gives mask 2.
    if (ab[0] != 0) *maskOut |= 1;
    if (ab[1] != 0) *maskOut |= 2;
    return 0;
}

// Length, Width and Height of pub must be set before the call. A negative index skips the contour
// keys and goes straight to the cuboid.
int trafficObj_GetEnvelope(tInfo *inf, tInfo *tmpl, tTrafficObj *pub, const char *name, int index,
                           int verbose)
{
    const double l = pub->Length, w = pub->Width, h = pub->Height;
    bool contour = false;
    if (index >= 0) {
        const tTrfText pre = traffic_Fmt("Traffic.%d.Template.", index);
        // Without a contour table the envelope is left as it was: a cuboid follows.
        pub->Envelope.Kind = Envelope_Cuboid;
        if (Envelope_GetContour(inf, tmpl, &pub->Envelope, name, pre.c_str(), "Basics.", nullptr,
                                nullptr, h, verbose) < 0)
            return -1;
        contour = pub->Envelope.Kind == Envelope_Contour;
    }
    if (!contour && Envelope_GetCuboid(&pub->Envelope, name, l, w, h, verbose) < 0) return -1;
    const int n = pub->Envelope.nAreas;
    // The array of an earlier reading is released first, so the object can be read again. If the
    // allocation then fails, the pointer is null and not stale.
    delete[] pub->EnvelopeGlobal;
    pub->EnvelopeGlobal = new (std::nothrow) tEnvelopeArea[n]();
    if (pub->EnvelopeGlobal == nullptr)
        return traffic_Fail(verbose, "%s: failed to allocate memory for envelope (inertial frame)",
                            name);
    // Both arrays number their areas alike, so that a local area and its counterpart in the
    // inertial frame can be matched.
    for (int k = 0; k < n; k++) pub->Envelope.Areas[k].Index = k, pub->EnvelopeGlobal[k].Index = k;
    // Distance from the middle of one end face to a far corner: the whole length, but half of
    // width and height. For 4.1 x 1.7 x 1.2 it is 4.23 m. A contour gets it from the same box
    // dimensions.
    pub->Envelope.Radius = std::sqrt(l * l + w * w / 4 + h * h / 4);
    return 0;
}

// ---- pools ----

int Traffic_AddGeoObj(const char *file, int motionKind, int objectKind, int objectClass,
                      const double colour[3], const double lwh[3], double zOff, double Fr12CoM,
                      const double hitch[2], double Fr12Obj, int verbose)
{
    // A null name, colour or hitch is replaced by empty or zero values, so the search compares
    // them like any other.
    const char *f = file != nullptr ? file : "";
    const double c[3] = {colour ? colour[0] : 0, colour ? colour[1] : 0, colour ? colour[2] : 0};
    const double hz[2] = {hitch ? hitch[0] : 0, hitch ? hitch[1] : 0};
    auto near = [](double a, double b) { return std::fabs(a - b) <= 0.001; };
    // An equal geometry is shared: the first entry matching in name, kinds and class, and within
    // 0.001 in every measure, gives its Index. Lengths 4.1 and 4.1005 thus use one entry, which
    // keeps the values of the object that made it.
    for (const tTrafficGeoObj &g : GeoPool)
        if (std::strcmp(g.FName, f) == 0 && g.ObjectKind == objectKind &&
            g.MotionKind == motionKind && g.ObjectClass == objectClass && near(g.Length, lwh[0]) &&
            near(g.Width, lwh[1]) && near(g.Height, lwh[2]) && near(g.Color[0], c[0]) &&
            near(g.Color[1], c[1]) && near(g.Color[2], c[2]) && near(g.zOff, zOff) &&
            near(g.Fr12CoM, Fr12CoM) && near(g.Fr12Obj, Fr12Obj) && near(g.Hitch[0], hz[0]) &&
            near(g.Hitch[1], hz[1]))
            return g.Index;
    try {
        tTrafficGeoObj g{};
        g.FName = strdup(f);
        if (g.FName == nullptr) throw std::bad_alloc();
        // Taken before push_back, when the size equals the position the entry will get.
        g.Index = static_cast<int>(GeoPool.size());
        g.ObjectKind = objectKind, g.MotionKind = motionKind, g.ObjectClass = objectClass;
        g.Length = lwh[0], g.Width = lwh[1], g.Height = lwh[2];
        for (int k = 0; k < 3; k++) g.Color[k] = c[k];
        g.zOff = zOff, g.Fr12CoM = Fr12CoM, g.Fr12Obj = Fr12Obj;
        g.Hitch[0] = hz[0], g.Hitch[1] = hz[1];
        // Until push_back succeeds the name belongs to nobody but g, which has no destructor for
        // it, so it is freed here before the outer handler turns the exception into -1.
        try {
            GeoPool.push_back(g);
        } catch (...) {
            std::free(g.FName);
            throw;
        }
        return g.Index;
    } catch (...) {
        // The entries made so far stay: objects read before keep their catalogue ids.
        return traffic_Fail(verbose, "Traffic: failed to initialize geometry pool");
    }
}

// Copies the file name and the arguments, so the caller may free its own. args may be null for a
// script without arguments, otherwise it ends with a null pointer.
int traffic_AddScriptObj(int index, int scriptNo, int nScripts, const char *file,
                         const char *const *args, int verbose)
{
    if (file == nullptr || nScripts <= 0 || scriptNo < 0 || scriptNo >= nScripts ||
        nScripts > Traffic_nScriptsMax)
        return -1;
    // Only the last entry is compared, so the scripts of one object must be added one after
    // another; coming back to an earlier object would open a second entry for it. The first call's
    // nScripts fixes the size of Items, and later calls must pass the same.
    if (ScriptPool.empty() || ScriptPool.back().TrfIndex != index) {
        tTrafficScriptObj e{};
        e.TrfIndex = index;
        e.nScripts = static_cast<unsigned char>(nScripts);
        // The items start zeroed, so slots that are never filled hold null pointers, which
        // Traffic_ClearPools can pass to free.
        e.Items = new (std::nothrow) tTrafficScriptItem[nScripts]();
        if (e.Items == nullptr)
            return traffic_Fail(verbose,
                                "Traffic: failed to initialize scripts pool for a Traffic object");
        try {
            ScriptPool.push_back(e);
        } catch (...) {
            delete[] e.Items;
            return traffic_Fail(verbose, "Traffic: failed to initialize script pool");
        }
    }
    tTrafficScriptObj &e = ScriptPool.back();
    // Running size of all the object's scripts: for each the name, two bytes more and the
    // arguments with their ends. "a.tcl" with "x" and "10" adds 7 + 5 = 12.
    size_t total = e.TotalSize + std::strlen(file) + 2;
    if (total > 65535) return traffic_Fail(verbose, "Traffic: script too big");
    size_t nArgs = 0, block = 0;
    for (const char *const *a = args; a != nullptr && *a != nullptr; a++)
        nArgs++, block += std::strlen(*a) + 1;
    // The limits are those of the fields written below: nArgs is an unsigned char, ArgSize and
    // TotalSize are unsigned shorts. Without the check the casts would cut the values silently.
    if (nArgs > 255 || total + block > 65535)
        return traffic_Fail(verbose, "Traffic: too many script arguments passed");
    tTrafficScriptItem &it = e.Items[scriptNo];
    it.FName = strdup(file);
    // At least one byte is asked for, since malloc(0) may return null and a script without
    // arguments would then look like a failed allocation.
    it.Args = static_cast<char *>(std::malloc(block > 0 ? block : 1));
    if (it.FName == nullptr || it.Args == nullptr) {
        std::free(it.FName), std::free(it.Args);
        // Clears the freed pointers, because the entry stays in the pool and Traffic_ClearPools
        // would otherwise free them a second time.
        it = {};
        return traffic_Fail(verbose,
                            "Traffic: failed to initialize scripts pool for a Traffic object");
    }
    // The arguments lie one behind the other, each with its end zero: "x" and "10" fill five
    // bytes. nArgs is needed to walk them, as no further mark ends the block.
    char *p = it.Args;
    for (const char *const *a = args; a != nullptr && *a != nullptr; a++) {
        const size_t len = std::strlen(*a) + 1;
        std::memcpy(p, *a, len);
        p += len;
    }
    it.nArgs = static_cast<unsigned char>(nArgs);
    it.ArgSize = static_cast<unsigned short>(block);
    // Updated last, so a script that failed does not count towards the object's size.
    e.TotalSize = static_cast<unsigned short>(total + block);
    return 0;
}

// The pointer leads into the pool's own storage: the next Traffic_AddGeoObj may move it and
// Traffic_ClearPools releases it, so it should be fetched once all objects are read. An empty pool
// gives null and a count of 0.
const tTrafficGeoObj *Traffic_GetGeoObjs(int *n)
{
    if (n != nullptr) *n = static_cast<int>(GeoPool.size());
    return GeoPool.empty() ? nullptr : GeoPool.data();
}

// Holds only until the next object's scripts are added or the pools are cleared, as with the
// geometries.
const tTrafficScriptObj *Traffic_GetScriptObjs(int *n)
{
    if (n != nullptr) *n = static_cast<int>(ScriptPool.size());
    return ScriptPool.empty() ? nullptr : ScriptPool.data();
}

// Only reserves room. A failure is a warning and no more, because the pools still grow by
// themselves when entries are added.
void Traffic_InitPools(int geo, int script)
{
    try {
        GeoPool.reserve(static_cast<size_t>(geo));
    } catch (...) {
        LogWarnF(EC_Init, "Traffic: failed to initialize geometry pool");
    }
    try {
        ScriptPool.reserve(static_cast<size_t>(script));
    } catch (...) {
        LogWarnF(EC_Init, "Traffic: failed to initialize script pool");
    }
}

void Traffic_ClearPools(void)
{
    for (tTrafficGeoObj &g : GeoPool) std::free(g.FName);
    // Swapping with an empty vector gives back the storage as well, which clear() would not.
    // Catalogue ids start at 0 again afterwards, so those of earlier objects are void.
    std::vector<tTrafficGeoObj>().swap(GeoPool);
    for (tTrafficScriptObj &e : ScriptPool) {
        for (int k = 0; k < e.nScripts; k++)
            std::free(e.Items[k].FName), std::free(e.Items[k].Args);
        delete[] e.Items;
    }
    std::vector<tTrafficScriptObj>().swap(ScriptPool);
}

// ---- the reading of one object ----

int trafficObj_CreateRoadEval(tRoadInst *road, tTrafficObjPriv *priv, int mode, int bumps,
                              int flags, int routeObjId, const char *name)
{
    if (road == nullptr || priv == nullptr) return -1;
    auto &re = priv->RoutingRE;
    // A handle that exists is kept with the bumps and flags it was made with. On any failure the
    // handles made so far stay in priv; nothing is released here.
    if (re.RoadEval == nullptr) re.RoadEval = RoadNewRoadEval(road, bumps, flags, name);
    if (re.RoadEval == nullptr) return -1;
    // The route is bound in mode 0 only, and again on each call, also for a handle that was kept.
    if (mode == 0 && routeObjId >= 0 && trafficObj_BindRoute(re.RoadEval, road, routeObjId) != 0)
        return -1;
    // The road library has no route-curve evaluator.
    if (mode == 1 && routeObjId >= 0) return -1;
    if (re.PathCurveEval == nullptr) re.PathCurveEval = RoadNewRoadPathCurveEval(road, bumps, name);
    return re.PathCurveEval == nullptr ? -1 : 0;
}

// Second pass over one object. The order counts: the dimensions feed the envelope and the centre
// of mass, the motion kind decides on maneuvers, road handles and model, the speed factor must
// precede the maneuvers, and the model's mass and hitch go into the driver and the animation
// geometry. Returns 0, or -1 with pub and priv partly filled.
int trafficObj_GetParamPost(tInfo *inf, tInfo *tmpl, tInfo **tmplArray, tInfo *drvInf,
                            tInfo *behaviourInf, tRoadInst *road, tTrafficObj *pub,
                            tTrafficObjPriv *priv, int index, int verbose, int keys)
{
    if (inf == nullptr || pub == nullptr || priv == nullptr) return -1;
    // keys lets an object take its parameters from another object's entries; a negative value
    // means its own number. Messages, scripts and handles still go by index.
    const int ki = keys >= 0 ? keys : index;
    const tTrfText nameS = traffic_Fmt("Traffic object %d", index);
    const char *name = nameS.c_str();
    const tTrfText pre = traffic_Fmt("Traffic.%d.Template.", ki);
    const tTrfText own = traffic_Fmt("Traffic.%d.", ki);

    priv->WaitingSrcObj = 0;
    pub->Info[0] = '\0';
    const char **info = iGetTxtOpt(inf, (own + "Info").c_str());
    for (int j = 0; info != nullptr && info[j] != nullptr; j++) {
        // Info holds 79 characters and its end. A line that does not fit, counted with its line
        // break, is dropped whole together with all that follow: after 50 characters a line of 30
        // would make 81, so only the first stays.
        const size_t cur = std::strlen(pub->Info), add = std::strlen(info[j]) + (j > 0 ? 1 : 0);
        if (cur + add > 79) break;
        if (j > 0) std::strcat(pub->Info, "\n");
        std::strcat(pub->Info, info[j]);
    }
    std::free(info);

    double lwh[3], off[2];
    if (trafficObj_GetDimension(inf, tmpl, lwh, pre.c_str(), name, verbose) < 0 ||
        trafficObj_GetOffset(inf, tmpl, off, pre.c_str(), name, verbose) < 0)
        return -1;
    pub->Length = lwh[0], pub->Width = lwh[1], pub->Height = lwh[2];
    pub->lOff = off[0], pub->zOff = off[1];
    // Height of the centre of mass: half the body plus its offset, 0.6 + 0.2 = 0.8 m with the
    // defaults. The roll and pitch defaults use it, so it must be set before readMotionModel.
    priv->zCoM = pub->Height / 2 + pub->zOff;
    if (trafficObj_GetEnvelope(inf, tmpl, pub, name, ki, verbose) < 0) return -1;
    priv->Fr12CoM = trafficObj_GetFr12CoM(inf, tmpl, pub->Length, pre.c_str());
    priv->CoM2Front = pub->Length - priv->Fr12CoM;

    if (trafficObj_GetMotionKind(inf, tmpl, &pub->MotionKind, priv->ObjectClass, "Course",
                                 pre.c_str(), name, verbose) < 0)
        return -1;
    // The first pass counted the maneuvers before the kind was known: a ball rolls by its
    // model alone and vanishes at its end.
    if (pub->MotionKind == TrfMotion_Ball && priv->Motion != nullptr) {
        TrafficObj_FreeMan(priv->Motion);
        priv->Motion->TreatAtEnd = TrfTreatAtEnd_Hide;
        priv->Motion->Stopped = 0; // only an object kept at its end stands from the start
    }

    if (road != nullptr) {
        // Road handles: what a query computes, and which bumps it sees by kind and motion.
        const int kind = pub->MotionKind;
        const int flags = kind == TrfMotion_Ball ? 0x207 : 0x227;
        // Pedestrians and balls keep this value. A vehicle that has motion and is not stopped gets
        // 0x22; one that stands or has no motion gets 0xa0 if its class is below Car, else 1.
        int bumps = 1;
        if (kind != TrfMotion_Pedestrian && kind != TrfMotion_Ball)
            bumps = priv->Motion != nullptr && !priv->Motion->Stopped ? 0x22
                    : priv->ObjectClass < TrfClass_Car                ? 0xa0
                                                                      : 1;
        const int route =
            priv->Routing.Kind == TrfRouting_Route || priv->Routing.Kind == TrfRouting_RoutePathway
                ? priv->Routing.RouteObjId
                : -1;
        if (trafficObj_CreateRoadEval(road, priv, 0, bumps, flags, route, name) < 0)
            return traffic_Fail(verbose, "%s: failed to get road handle", name);
        // The object's former list is deleted first, so that reading it again replaces the list.
        RU_Route2DynPath_Delete(priv->Route2DynPath);
        priv->Route2DynPath = RU_Route2DynPath_Create(priv->Routing.RouteObjId, TrfDynPath_nMax);
        if (priv->Route2DynPath == nullptr) return -1;
        // The test run's "Traffic." settings, then the object's own over them.
        tTrfRoutingExtend ext{};
        RoutingExtendParam_ReadIn(inf, own.c_str(), inf, "Traffic.", &ext, 1);
        // The handle keeps them also for the path list's extension ahead.
        if (RU_Route2DynPath_SetCfg_RoutingExtend(priv->Route2DynPath, &ext) < 0) return -1;
    }

    const char *unit = iGetStrOpt(inf, "Traffic.SpeedUnit", "ms");
    // Only the exact text "kmh" converts, so a start speed of 50 becomes 13.89 m/s. StartVelocity
    // is scaled in place below, so this function may run only once after each first pass.
    priv->SpeedFactor = std::strcmp(unit, "kmh") == 0 ? 1 / 3.6 : 1.0;
    // The first pass read the start speed before the unit was known.
    pub->StartVelocity *= priv->SpeedFactor;

    if (priv->Motion != nullptr &&
        readMotionModel(inf, tmpl, pre.c_str(), road, pub, priv, name, index, verbose) < 0)
        return traffic_Fail(verbose, "%s: Failed to get motion model parameters", name);

    double attrib[10];
    const int nA = tmplTable(inf, tmpl, pre.c_str(), "Attrib", attrib, 10, verbose);
    if (nA == -2) return -1;
    if (nA > 10 && verbose)
        LogWarnF(EC_Init, "%s: only %d attributes are taken into account", name, 10);
    // An absent table gives -1 and becomes 0 attributes; a table of 12 gives 12 and is cut to the
    // 10 stored.
    pub->nAttrib = std::clamp(nA, 0, 10);
    for (int k = 0; k < pub->nAttrib; k++) pub->Attrib[k] = attrib[k];

    const char *rcs = traffic_TmplStr(inf, tmpl, pre.c_str(), "RCSClass", "RCS_Unknown");
    // An unknown radar class does not stop the reading: the object goes on with the invalid class.
    if (trafficObj_GetRCSClassByStr(&pub->RCSClass, rcs) < 0) {
        if (verbose) LogWarnF(EC_Init, "%s: Invalid RCS-Class ", name);
        pub->RCSClass = TrfRCS_Invalid;
    }
    // Must be cleared here, since trafficObj_GetDetectMask only adds bits and would keep those of
    // an earlier reading.
    pub->DetectMask = 0;
    if (trafficObj_GetDetectMask(inf, own.c_str(), name, verbose, &pub->DetectMask, 1) < 0)
        return -1;
    pub->Detect = pub->DetectMask != 0;

    // Trailers get no maneuvers. The speed factor is passed on, which is why the unit had to be
    // read before.
    if (priv->Motion != nullptr && priv->ObjectClass != TrfClass_Trailer &&
        TrafficObj_GetMan(inf, tmpl, pub, priv, name, index, priv->SpeedFactor, verbose, keys) < 0)
        return -1;
    if (priv->Motion != nullptr && priv->Motion->NeedsFr1Handle &&
        trafficObj_InitFr1Routing(priv) < 0)
        return traffic_Fail(verbose, "%s: failed to get road handle for Fr1", name);

    if (priv->AutoDrv != nullptr) {
        // The driver pulls its trailers too.
        double mass = priv->Motion != nullptr ? priv->Motion->Model.Mass : 0;
        // Walks the chain of trailers from one to the next. The bound of 16 ends the loop even if
        // the numbers should lead back to an earlier trailer.
        for (int t = Traffic_GetTrailerId(inf, ki, 0), n = 0; t >= 0 && n < 16;
             t = Traffic_GetTrailerId(inf, t, 0), n++) {
            tInfo *tt = tmplArray != nullptr ? tmplArray[t] : nullptr;
            const double def = tt != nullptr ? iGetDblOpt(tt, "Motion.mass", 2000) : 2000;
            // A trailer's mass comes from the test run, else its template, else 2000 kg; without
            // the template array it is 2000 kg straight away. A car of 1300 kg with one default
            // trailer is driven as 3300 kg.
            mass += tmplArray != nullptr
                        ? iGetDblOpt(inf, traffic_Fmt("Traffic.%d.Template.Motion.mass", t).c_str(), def)
                        : 2000;
        }
        if (AutoDrv_New(inf, drvInf, behaviourInf, tmpl, index, pub, priv, own.c_str(), mass, verbose) < 0)
            return -1;
    }

    // An object without motion uses a zeroed model, which gives hitch and reference point 0 in the
    // geometry entry.
    const auto &M = priv->Motion != nullptr ? priv->Motion->Model : decltype(priv->Motion->Model){};
    const double colour[3] = {0, 0, 0};
    // Undoes the subtraction made in readVehicleBody: 2.05 - 1.95 gives the hitch position 0.1
    // from the rear end again. A hitch that is not shown is passed as 0, so it does not keep
    // otherwise equal objects from sharing an entry.
    const double hitch[2] = {M.AnimateHitch ? priv->Fr12CoM - M.CoM2RearHitch : 0.0,
                             M.AnimateHitch ? M.RearHitchZ : 0.0};
    const int cat = Traffic_AddGeoObj(trafficObj_GetMovieGeometry(inf, tmpl, pre.c_str()),
                                      pub->MotionKind, pub->ObjectKind, priv->ObjectClass, colour,
                                      lwh, pub->zOff, priv->Fr12CoM, hitch, M.Fr12Obj, verbose);
    // The scripts are filed under index but read from the entries of ki. On failure the maneuvers
    // are released here, while pool entries already made stay until Traffic_ClearPools.
    if (cat < 0 || readScripts(inf, index, ki, verbose) < 0) {
        TrafficObj_FreeMan(priv->Motion);
        return -1;
    }
    pub->AnimCatId = cat;
    return 0;
}
