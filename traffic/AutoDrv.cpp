// Autonomous driver of a traffic object: reading its parameters at test-run start (vehicle
// dynamics, update rate, road elements, curve speed) and the road elements of its longitudinal
// control (lights, class speed limits, the objects ahead). Simulation thread; the readers
// allocate at test-run start only, the step functions allocate nothing.
#include "traffic/AutoDrv.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "traffic/TrafficUtil_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "traffic/AutoDrvMerge.h"
#include "traffic/Traffic_AutoJunction.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/Traffic_Internal.h"
#include "traffic/TrfLight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shared by the drivers of a test run, so it lives outside their records. A negative value means
// "not read yet": autoDrv_ReadStopParams fills it once and AutoDrv_ResetStaticValues puts it back
// to -1.
double ConsiderStopInRange = -1; // "Long.ConsiderStopInRange", one value per test run [m]

// Joins prefix and key as they are, with no separator, so a prefix has to bring its own trailing
// dot.
tTrfText cat(const char *a, const char *b)
{
    return tTrfText(a, b);
}

// The key-reading scheme: the test-run key under prefix wins over the key in the secondary
// file, which wins over the default; without default the key is mandatory in the file (or in
// the test run when there is no file). A value that is no finite number is refused (logged with
// key and file, counted: the object's reading fails) and gives the default (0 for a mandatory
// key).
double getDbl(tInfo *run, tInfo *file, const char *prefix, const char *key, const double *def)
{
    // Has to live to the end of the function: without a file, k below points into its text.
    const tTrfText full = cat(prefix, key);
    if (run != nullptr && iEntryHasValue(run, full.c_str()))
        return trafficNumber(run, full.c_str(), def != nullptr ? *def : 0);
    // With a default the function ends here. Without a file the default is returned as it is, and
    // no missing key is reported.
    if (def != nullptr) return file != nullptr ? trafficNumber(file, key, *def) : *def;
    tInfo *inf = file != nullptr ? file : run;
    const char *k = file != nullptr ? key : full.c_str();
    // A present value goes through the finite-number check. Only an entry without a value reaches
    // iGetDbl, which leaves the mandatory key to the parameter library's own handling.
    return iEntryHasValue(inf, k) ? trafficNumber(inf, k, 0) : iGetDbl(inf, k);
}

// A value of a driver key that no driver has (an acceleration limit not above 0, a negative
// distance): refused by the key it was read from, with the value. -1.
int refuse(tInfo *run, tInfo *file, const char *prefix, const char *key, const char *msgName,
           const char *what, double v)
{
    const tTrfText full = cat(prefix, key);
    // Repeats the choice getDbl made, so that the message names the entry the value really came
    // from: the full test-run key if it has a value or there is no file, else the bare key in the
    // file.
    const bool fromRun = run != nullptr && iEntryHasValue(run, full.c_str());
    return iValueError(fromRun || file == nullptr ? run : file,
                       fromRun || file == nullptr ? full.c_str() : key, "%s: %s: %g", msgName, what,
                       v);
}
double optDbl(tInfo *run, tInfo *file, const char *prefix, const char *key, double def)
{
    return getDbl(run, file, prefix, key, &def);
}
double mandDbl(tInfo *run, tInfo *file, const char *prefix, const char *key)
{
    return getDbl(run, file, prefix, key, nullptr);
}
const char *getStr(tInfo *run, tInfo *file, const char *prefix, const char *key)
{
    const tTrfText full = cat(prefix, key);
    // Here the presence of the key is enough for the test run to win, while getDbl asks for a
    // value. NULL means that neither source gave a text.
    if (run != nullptr && iEntryExists(run, full.c_str())) return iGetStrOpt(run, full.c_str(), nullptr);
    return file != nullptr ? iGetStrOpt(file, key, nullptr) : nullptr;
}

} // namespace

// ---- set-up ----

int autoDrv_ReadLVD(tInfo *run, tInfo *tmpl, const char *prefixTmpl, const char *msgName,
                    double mass, tAutoDrvLVD *lvd, int log)
{
    const tTrfText p = cat(prefixTmpl, "");
    tInfo *f = tmpl;
    lvd->AxMaxPar = mandDbl(run, f, p.c_str(), "LVD.AxMax");
    // A vehicle that cannot accelerate never leaves its place.
    if (!(lvd->AxMaxPar > 0)) {
        if (log)
            refuse(run, f, p.c_str(), "LVD.AxMax", msgName,
                   "Invalid vehicle dynamics value maximum acceleration, not above 0 m/s^2",
                   lvd->AxMaxPar);
        return -1;
    }
    lvd->vMax = mandDbl(run, f, p.c_str(), "LVD.vMax") / 3.6;
    if (lvd->vMax <= 1e-9) {
        if (log)
            refuse(run, f, p.c_str(), "LVD.vMax", msgName,
                   "Invalid vehicle dynamics value maximum velocity, km/h",
                   lvd->vMax * num::Ms2Kmh);
        return -1;
    }
    lvd->Pmax = mandDbl(run, f, p.c_str(), "LVD.Pmax") * 1000;
    if (lvd->Pmax <= 1e-9) {
        if (log)
            refuse(run, f, p.c_str(), "LVD.Pmax", msgName,
                   "Invalid vehicle dynamics value maximum driving power, kW", lvd->Pmax / 1000);
        return -1;
    }
    lvd->tBuildUp = mandDbl(run, f, p.c_str(), "LVD.tBuildUp");
    // Both lag constants default to fixed shares of the build-up time: tBuildUp = 0.8 s gives
    // 0.004 s and 0.5 s.
    lvd->PT2_t1 = optDbl(run, f, p.c_str(), "LVD.PT2_t1", 0.005 * lvd->tBuildUp);
    lvd->PT2_t2 = optDbl(run, f, p.c_str(), "LVD.PT2_t2", 0.625 * lvd->tBuildUp);
    lvd->c0 = optDbl(run, f, p.c_str(), "LVD.ResistFrc.c0", 0.4 * mass);
    lvd->c1 = optDbl(run, f, p.c_str(), "LVD.ResistFrc.c1", 0);
    const double vm = lvd->vMax;
    // By default the resistance at vMax takes the whole power: F(vMax) = Pmax / vMax.
    lvd->c2 = optDbl(run, f, p.c_str(), "LVD.ResistFrc.c2",
                     lvd->Pmax / (vm * vm * vm) - lvd->c0 / (vm * vm) - lvd->c1 / vm);
    // A mass of 0 or less gives 0 instead of a division by zero; trafficObj_GetLongVhclDyn turns
    // that 0 back into "mass unknown".
    lvd->InvMass = mass > 0 ? 1 / mass : 0;
    lvd->Weight = AutoDrv_g * mass;
    // An AxMax of 4.903 m/s^2 gives 0.5. From g upwards the share stays at 1.
    lvd->FricUse = std::fmin(1.0, lvd->AxMaxPar / AutoDrv_g);
    lvd->cP = lvd->Pmax / (vm * vm * vm);
    return 0;
}

int autoDrv_ReadConsiderRoadElm(tInfo *run, tInfo *drvFile, const char *prefixDrv,
                                const char *msgName, int log)
{
    const char *s = getStr(run, drvFile, prefixDrv, "Long.ConsiderRoadElm");
    double v[3] = {1, 0, 1};
    // The order in the key is lights, stop markers, speed signs, which is not the order of the
    // bits. "1 1 0" gives 2 | 4 = 6, and the default 1 0 1 gives 2 | 1 = 3. Any non-zero number
    // switches its element on.
    const int n = s == nullptr ? 0 : trfUtil::parseNumbers(s, v, 3, true);
    if (n != 0 && n != 3) {
        if (log) LogErrF(EC_Init, "%s: Wrong consider road elements parameters", msgName);
        return -1;
    }
    if (n == 0) v[0] = 1, v[1] = 0, v[2] = 1;
    return (v[0] != 0 ? AutoDrvElm_TrfLight : 0) | (v[1] != 0 ? AutoDrvElm_StopMarker : 0) |
           (v[2] != 0 ? AutoDrvElm_SpeedSign : 0);
}

double autoDrv_ReadUpdPeriod(tInfo *run, const char *prefixAutoDrv, double stepTime)
{
    const tTrfText key = cat(prefixAutoDrv, "UpdRate");
    // A missing rate is reported by the parameter library and means no update rate.
    const int rate = iGetInt(run, key.c_str());
    // The floating-point 1.0 keeps this from being an integer division. The period is never
    // shorter than the step: a rate of 50 gives 0.02 s, while 5000 with a step of 0.001 s gives
    // 0.001 s.
    return rate > 0 ? std::fmax(1.0 / rate, stepTime) : -1;
}

void autoDrv_ReadCPV(tInfo *run, tInfo *drvFile, const char *prefixDrv, tAutoDrvCPV *cpv)
{
    cpv->PCtrlSpd = optDbl(run, drvFile, prefixDrv, "Long.CPV.PCtrlSpd", 2.2);
    cpv->ICtrlSpd = optDbl(run, drvFile, prefixDrv, "Long.CPV.ICtrlSpd", 0.6);
    cpv->sBuildUp = optDbl(run, drvFile, prefixDrv, "Long.CPV.sBuildUp", 3.0);
    // The sign in the file does not matter: 2 and -2 both give -2 m/s^2, and DecMax09 then becomes
    // -1.8. AutoDrv_New refuses a limit of 0 afterwards.
    cpv->DecMax = -std::fabs(optDbl(run, drvFile, prefixDrv, "Long.CPV.DecMax", -2.0));
    cpv->DecMax09 = 0.9 * cpv->DecMax;
    cpv->vMin = optDbl(run, drvFile, prefixDrv, "Long.CPV.vMin", 10) / 3.6;
    cpv->vTrgFilt = cpv->vTrgRaw = 120;
}

void autoDrv_ReadStopParams(tInfo *run, tInfo *behavFile, const char *prefixBehav, tAutoDrv *ad)
{
    // Only the first driver's test run and behaviour file decide the value; later drivers copy it,
    // even if their own behaviour file says something else.
    if (ConsiderStopInRange < 0)
        ConsiderStopInRange = optDbl(run, behavFile, prefixBehav, "Long.ConsiderStopInRange", 4.0);
    ad->ConsiderStopInRange = ConsiderStopInRange;
    ad->StandstillVel = optDbl(run, behavFile, prefixBehav, "Long.StandstillVel", 0.01);
    ad->SM.Id = ad->SM.LastId = -1;
    ad->SM.dDist = ad->SM.sLast = ad->SM.tWaitEnd = -1;
    ad->SM.State = AutoDrvSM_Approach;
}

// Has to run between two test runs, or the next one keeps the stop range of the previous one.
void AutoDrv_ResetStaticValues(void)
{
    ConsiderStopInRange = -1;
    traffic_Junction_ResetStaticValues();
}

// ---- road elements ----

void autoDrv_TrfLightEval(tAutoDrv *ad, int lightIdx, int state, double d, double v)
{
    // Cleared before any test, so each early return leaves "no light" and nothing survives from
    // the last step. Call this before candidates go to autoDrv_AheadAdd, which compares them with
    // dDist2TL.
    ad->dDist2TL = -1;
    ad->TrfLightId = -1;
    if (lightIdx < 0 || d >= ad->DistPreview || state <= TrfLightPhase_Go) return;
    // The lower bound keeps a heeded distance positive, also when the front is already past the
    // line (d = -0.5 gives 0.01). The queue functions take only dDist2TL > 0 as a heeded light,
    // and -1 stands for none.
    const double dd = std::fmax(0.01, d);
    bool heed;
    if (state == TrfLightPhase_Amber)
        heed = v > 0 && dd / v >= 2.0; // only when it leaves room to stop in time
    else if (state == TrfLightPhase_Stop)
        heed = d >= -1.0; // still heeded just past the stop line
    else
        heed = true;
    if (!heed) return;
    ad->dDist2TL = dd;
    ad->TrfLightId = lightIdx;
}

int autoDrv_CountryCode(const char *code)
{
    // NULL and the empty code give None; any other text not in the table gives Other. The
    // comparison is exact, including upper and lower case. Neither None nor Other has class
    // limits, so autoDrv_ClassSpeedLimit returns -1 for both.
    if (code == nullptr || *code == '\0') return AutoDrvCountry_None;
    static const struct {
        const char *Code;
        int Country;
    } map[] = {{"DEU", AutoDrvCountry_DEU}, {"FRA", AutoDrvCountry_FRA}, {"GBR", AutoDrvCountry_GBR},
               {"USA", AutoDrvCountry_USA}, {"JPN", AutoDrvCountry_JPN}};
    for (const auto &m : map)
        if (std::strcmp(code, m.Code) == 0) return m.Country;
    return AutoDrvCountry_Other;
}

// Cases are tested from the special class to the general one, so the order of the returns matters.
// Mass thresholds are exclusive: a truck of exactly 7500 kg still has the limit of the lighter
// group. JPN has a code but no case, so it ends in the default with -1.
double autoDrv_ClassSpeedLimit(int country, int speedType, int cls, double mass, int towing)
{
    constexpr double k = num::Kmh2Ms; // the limits below are in km/h
    const bool motorway = speedType == 2;
    if (speedType != 1 && speedType != 2) return -1;
    // Cars and the classes numbered below them have no class limit. The upper bound also keeps
    // unknown class numbers away from the table below.
    if (cls <= TrfClass_Car || cls > TrfClass_Trailer) return -1;
    const bool truck = cls == TrfClass_Truck || cls == TrfClass_TruckSemi;
    const bool light = cls == TrfClass_Van || cls == TrfClass_Caravan || cls == TrfClass_Trailer;
    switch (country) {
    case AutoDrvCountry_GBR:
        if (truck) return motorway ? (mass > 7500 ? 96 : 112) * k : (mass > 7500 ? 64 : 80) * k;
        return (motorway ? 112 : 80) * k;
    case AutoDrvCountry_USA:
        // Neither road type nor class matters here, only the mass; at 4530 kg or less no limit
        // applies.
        return mass > 4530 ? 88.5 * k : -1;
    case AutoDrvCountry_FRA:
        if (motorway) {
            if (light) return (mass > 3500 ? 90 : 130) * k;
            static const double byClass[] = {70, 100, 90, 90}; // bus, coach, truck, semi
            // Indexing relies on bus, coach, truck and semi being numbered consecutively in this
            // order. The light classes have returned already; a new class that is not added to
            // light would index this table too.
            return byClass[cls - TrfClass_Bus] * k;
        }
        if (cls == TrfClass_Bus) return 70 * k;
        if (cls == TrfClass_Coach) return 90 * k;
        if (truck) return (mass > 12000 ? 60 : 80) * k;
        return (mass > 3500 ? 80 : 90) * k;
    case AutoDrvCountry_DEU:
        if (motorway) {
            if (cls == TrfClass_Bus) return 80 * k;
            if (cls == TrfClass_Coach) return (towing ? 80 : 100) * k;
            if (truck) return 80 * k;
            if (mass > 3500) return (towing ? 80 : 100) * k;
            return (towing ? 100 : 130) * k;
        }
        if (cls == TrfClass_Bus) return 60 * k;
        if (cls == TrfClass_Coach) return (towing ? 60 : 80) * k;
        // Reads as (mass > 7500 or towing) ? 60 : 80, so a 5 t truck has 80 km/h alone and 60 km/h
        // with a trailer.
        if (truck) return (mass > 7500 || towing ? 60 : 80) * k;
        if (mass <= 3500) return (towing ? 80 : 100) * k;
        return (towing ? 60 : 80) * k;
    default:
        return -1;
    }
}

// A class limit applies from where the object is, so without targets it becomes the first one at
// distance 0. With targets it only lowers the speed of the first and leaves its distance: 27.8 m/s
// merged with 22.2 gives 22.2. A first target without a positive speed is replaced. The -1 of
// autoDrv_ClassSpeedLimit changes nothing.
void autoDrv_MergeClassLimit(tAutoDrv *ad, double s)
{
    if (s <= 0) return;
    if (ad->nSpeedTrg == 0) {
        ad->nSpeedTrg = 1;
        ad->SpeedTrg[0].Vel = s;
        ad->SpeedTrg[0].Dist = 0;
    } else {
        double &v = ad->SpeedTrg[0].Vel;
        v = v > 0 ? std::fmin(v, s) : s;
    }
}

// ---- objects ahead ----

void autoDrv_AheadAdd(const tAutoDrv *ad, tAutoDrvAhead *a, int id, double d, double len, double s0)
{
    // Written as a negated range so that a distance that is no number is dropped too.
    if (!(d > 0 && d < ad->DistPreview)) return;
    // Done before the selection of the nearest two, since every object between here and the light
    // takes up room in the queue, not just the two that are kept. The largest distance marks the
    // car nearest the light, whose gap autoDrv_AheadFinish takes out again.
    if (ad->dDist2TL > 0 && d < ad->dDist2TL) {
        a->QueueBeforeTL += len + s0;
        if (a->nBeforeTL++ == 0 || d > a->dFirstBeforeTL) {
            a->dFirstBeforeTL = d;
            a->s0FirstBeforeTL = s0;
        }
    }
    int at = a->n;
    while (at > 0 && d < a->d[at - 1]) at--; // ties stay behind the earlier one
    if (at >= 2) return;
    if (a->n == 2) a->n = 1; // the farther one drops out
    // Moves the farther entry up to make room. When the list was full, n is 1 by now, so the index
    // never goes past 1.
    for (int k = a->n; k > at; k--) {
        a->Id[k] = a->Id[k - 1];
        a->d[k] = a->d[k - 1];
        a->Len[k] = a->Len[k - 1];
    }
    a->Id[at] = id;
    a->d[at] = d;
    a->Len[at] = len;
    a->n++;
}

// Call it once per collection, because it shortens dDist2TL in place. Example: light at 50 m, two
// cars before it of 4 and 4.5 m with gaps of 2 m, own gap 2 m. The queue sum is 12.5, less the
// first car's 2, plus the own 2, so the stop lies at 50 - 12.5 = 37.5 m.
void autoDrv_AheadFinish(tAutoDrv *ad, const tAutoDrvAhead *a, double s0)
{
    // Stop behind the queue that waits at the light: its first car at the line, each other one
    // its own standstill gap behind the one ahead, and this one its own behind the last.
    if (ad->dDist2TL > 0 && a->nBeforeTL > 0)
        ad->dDist2TL = std::fmax(0.01, ad->dDist2TL - (a->QueueBeforeTL - a->s0FirstBeforeTL + s0));
    ad->nObj = a->n;
    for (int k = 0; k < a->n; k++) {
        ad->Obj[k].ObjId = a->Id[k];
        // The first entry keeps its measured distance; the second has the length of the first
        // object taken off.
        ad->Obj[k].Dist = k == 0 ? a->d[0] : a->d[1] - a->Len[0];
    }
    ad->TrgObjId = a->n > 0 ? a->Id[0] : -1;
    ad->dDist = a->n > 0 ? a->d[0] : -1;
}

// ---- life cycle ----

namespace {

// One placeholder shared by all removed drivers, so its values belong to none of them.
tAutoDrv ADDummy; // what the quantities of a removed driver point at

// The object's front ahead of its sRoad point (its centre of mass), where the horizon measures
// from.
double frontDist(const tTrafficObjPriv *priv)
{
    return priv->CoM2Front;
}

} // namespace

// The steps depend on each other: the update period sets the follow model's time step, the follow
// model supplies DistPreview, and that sizes the horizon. On failure only a driver file opened
// here is closed; the parts already made stay in the record for AutoDrv_Delete.
int AutoDrv_New(tInfo *run, tInfo *drvInf, tInfo *behavInf, tInfo *tmpl, int index,
                tTrafficObj *pub, tTrafficObjPriv *priv, const char *prefix, double mass, int log)
{
    tAutoDrv *ad = priv->AutoDrv;
    if (ad == nullptr) return -1;
    char msg[32], pTmpl[48], pDrv[48], pAuto[48];
    const char *pBehav = "Traffic.GenDriverBehavior.";
    std::snprintf(msg, sizeof msg, "Traffic %d AutoDrv", index);
    std::snprintf(pTmpl, sizeof pTmpl, "%sTemplate.", prefix);
    std::snprintf(pDrv, sizeof pDrv, "%sAutoDriver.", prefix);
    std::snprintf(pAuto, sizeof pAuto, "%sAutoDrv.", prefix);

    tInfo *drv = drvInf;
    // Set only when this function opens the driver file itself. A file handed in as drvInf belongs
    // to the caller and is not closed here.
    tInfo *opened = nullptr;
    if (drv == nullptr) {
        const tTrfText key = cat(pDrv, "FName");
        char text[96];
        std::snprintf(text, sizeof text,
                      "Traffic object %d autonomous driving: driver parameters initialization failed", index);
        if (traffic_createInfofileHandle(run, &opened, key.c_str(), "Driver", text, "TrafficAutoDriver") < 0)
            return -1;
        drv = opened;
    }
    auto fail = [&]() {
        if (opened != nullptr) InfoDelete(opened);
        return -1;
    };

    ad->TotalMass = mass;
    if (autoDrv_ReadLVD(run, tmpl, pTmpl, msg, mass, &ad->LVD, log) < 0) return fail();
    // An object's own motion step takes precedence; without a positive one the simulation step
    // counts.
    const double stepTime = priv->Motion != nullptr && priv->Motion->StepTime > 0 ? priv->Motion->StepTime
                                                                                 : SimCore.DeltaT;
    ad->UpdPeriod = autoDrv_ReadUpdPeriod(run, pAuto, stepTime);

    int isGeneric = 1;
    // The follow model runs at the update period if there is one, otherwise at each object step.
    const double dtModel = ad->UpdPeriod > 0 ? ad->UpdPeriod : stepTime;
    if (traffic_Follow_New(run, behavInf, drv, pub, priv, &ad->Follow, pBehav, pDrv, dtModel,
                           &isGeneric, log) < 0)
        return fail();
    const tTrfFollowCfg &fc = ad->Follow.Cfg;
    ad->AccMax = fc.AccMax;
    ad->DecMax = fc.DecMax;
    ad->DecComf = fc.DecComf;
    ad->ReactTime = fc.ReactTime;
    ad->DistPreview = fc.DistPreview;
    ad->SpeedLimCompl = fc.SpeedLimCompl;

    ad->AccLatMax = mandDbl(run, drv, pDrv, "Long.CPV.AccLatMax");
    ad->DistPreviewMin = optDbl(run, drv, pDrv, "DistPreviewMin", 20.0);
    // The curve speed sqrt(AccLatMax R) needs a lateral acceleration; a preview reaches ahead.
    if (!(ad->AccLatMax > 0)) {
        if (log)
            refuse(run, drv, pDrv, "Long.CPV.AccLatMax", msg,
                   "lateral acceleration limit not above 0 m/s^2", ad->AccLatMax);
        return fail();
    }
    if (ad->DistPreviewMin < 0) {
        if (log)
            refuse(run, drv, pDrv, "DistPreviewMin", msg, "preview distance below 0 m",
                   ad->DistPreviewMin);
        return fail();
    }
    const int elm = autoDrv_ReadConsiderRoadElm(run, drv, pDrv, msg, log);
    if (elm < 0) return fail();
    ad->ConsiderRoadElm = elm;
    autoDrv_ReadStopParams(run, behavInf, pBehav, ad);
    // Read as a floating-point number and cut to an integer, like VelLim4ObjClass below.
    ad->ModeMask = static_cast<int>(optDbl(run, drv, pDrv, "ModeMask", 1));
    ad->MergeCautious = std::clamp(mandDbl(run, drv, pDrv, "Long.Merge.Cautious"), 0.0, 1.0);
    autoDrv_ReadCPV(run, drv, pDrv, &ad->CPV);
    // Also true for the -0.0 that negating a zero magnitude gives; the message therefore prints a
    // plain 0.
    if (ad->CPV.DecMax == 0) {
        if (log)
            refuse(run, drv, pDrv, "Long.CPV.DecMax", msg,
                   "deceleration limit of the curve speed control is 0 m/s^2", 0.0);
        return fail();
    }

    tEHorizonSettings set{};
    set.Mode = priv->Routing.Kind == TrfRouting_DynPath ? EHorizonMode_PathList : EHorizonMode_RoutePath;
    set.RouteObjId = priv->Routing.RouteObjId;
    set.Flags = EHorizonFlag_Curv | EHorizonFlag_TrfLight | EHorizonFlag_SpeedLim;
    set.nRoadEvalMax = 5;
    set.dsPnt = 2.0;
    // The preview counts from the front, but the horizon starts at the sRoad point, so the
    // distance between them is added: 150 m of preview with the front 2.2 m ahead needs 152.2 m.
    set.Length = ad->DistPreview + frontDist(priv);
    ad->EH = EHorizon_New(&set, msg);
    if (ad->EH == nullptr) return fail();

    if (traffic_ObjByLane_New(run, drv, pDrv, pub, priv, ad, index, log) < 0) return fail();
    ad->VelLim4ObjClass = static_cast<int>(optDbl(run, drv, pDrv, "VelLim4ObjClass", 1));
    // Without a road the country is None, and no class limit applies.
    ad->Country = autoDrv_CountryCode(Env.Road != nullptr ? Env.Road->Country : nullptr);

    // The lateral control keeps the routing before a change for the way back, and its
    // lane-change model decides the changes.
    if (priv->AutoDrvLat && autoDrv_NewOrigRoute(ad, priv->Routing.RouteObjId, msg) < 0) {
        if (log) LogErrF(EC_Init, "%s: initialization failed", msg);
        return fail();
    }
    if (traffic_Junction_New(run, behavInf, drv, prefix, pub, priv, ad, log) < 0) return fail();
    if (priv->AutoDrvLat &&
        traffic_LaneChange_New(run, behavInf, drv, pub, priv, ad, pBehav, pDrv, isGeneric, log, index) < 0)
        return fail();
    ad->LatPreviewLen = ad->DistPreview;
    ad->LatReq = tAutoDrvLatReq{0, 0, 0, AutoDrv_NotSet};
    // The junction model knows no stop line and no leading object yet.
    ad->JuncDist2SL = -1;
    ad->JuncStopId = -1;
    ad->PathOL_TrgObjId = -1;
    ad->CollisionWithObjId = -1;
    // The record comes zeroed, but 0 would read as an object or light id, or as a distance of 0 m,
    // so "none" has to be written explicitly.
    ad->TrgObjId = ad->TrfLightId = -1;
    ad->dDist = ad->dDist2TL = ad->VelSign_vTrg = -1;
    if (opened != nullptr) InfoDelete(opened);
    return 0;
}

// The parts go before the record that holds their pointers. std::free requires the record to come
// from the C allocator. The caller's own pointer is not cleared.
void AutoDrv_Delete(tAutoDrv *ad)
{
    if (ad == nullptr) return;
    EHorizon_Delete(ad->EH);
    traffic_Junction_Delete(ad);
    traffic_ObjByLane_Delete(ad);
    traffic_Follow_Delete(&ad->Follow);
    traffic_LaneChange_Delete(ad);
    autoDrv_DeleteOrigRoute(ad);
    std::free(ad);
}

void AutoDrv_DeclQuants(tAutoDrv *ad, const char *prefix, int dummy)
{
    // A missing driver is treated like dummy, so the names are declared either way and point at
    // valid memory.
    tAutoDrv *a = dummy || ad == nullptr ? &ADDummy : ad;
    tDDefault *df = DDefaultCreate("%sAutoDrv.", prefix);
    constexpr int No = DDictPlace_None;
    DDefDouble4(df, "AxTgt", "m/s^2", &a->AxTgt, No);
    DDefDouble4(df, "DesrSpd", "m/s", &a->DesrSpd, DDictPlace_IO_In);
    if (SimCore_AddQuantsSelected("Traffic-AutoDrv")) {
        DDefDouble4(df, "dDist2TL", "m", &a->dDist2TL, No);
        DDefDouble4(df, "dDist", "m", &a->dDist, No);
        DDefDouble4(df, "VelSign.vTrg", "m/s", &a->VelSign_vTrg, No);
        DDefDouble4(df, "CPV.vTrg", "m/s", &a->CPV.vTrg, No);
        DDefDouble4(df, "CPV.vTrg_raw", "m/s", &a->CPV.vTrgRaw, No);
        DDefDouble4(df, "CPV.AxTgt", "m/s^2", &a->CPV.AxTgt, No);
        DDefDouble4(df, "Junction.dDist2SL", "m", &a->JuncDist2SL, No);
        DDefInt(df, "TrgObjId", "", &a->TrgObjId, No);
        DDefInt(df, "CollisionWithObjId", "", &a->CollisionWithObjId, No);
        DDefInt(df, "EH_nRoadEval", "", &a->EH_nRoadEval, No);
        DDefInt(df, "EH_nP", "", &a->EH_nP, No);
        DDefDouble4(df, "range", "m", &a->range, No);
        DDefInt(df, "PathOL.State", "", &a->PathOL_State, No);
        DDefInt(df, "PathOL.TrgObjId", "", &a->PathOL_TrgObjId, No);
        DDefDouble4(df, "PathOL.s2Ref", "m", &a->PathOL_s2Ref, No);
        DDefDouble4(df, "PathOL.vTrgRef", "m/s", &a->PathOL_vTrgRef, No);
        DDefDouble4(df, "dDist2SM", "m", &a->SM.dDist, No);
        // Changes the prefix for all declarations that follow, so quantities under "AutoDrv." have
        // to stand above this line.
        DDefPrefix(df, "%sLVD.", prefix);
        DDefDouble4(df, "AxMin", "m/s^2", &a->LVD.AxMin, No);
        DDefDouble4(df, "AxMax", "m/s^2", &a->LVD.AxMax, No);
        DDefDouble4(df, "AxDrag", "m/s^2", &a->LVD.AxDrag, No);
    }
    DDefaultDelete(df);
}

void AutoDrv_EHStart(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tAutoDrv *ad = priv->AutoDrv;
    if (ad == nullptr || ad->EH == nullptr) return;
    // Has to precede autoDrv_HorizonIn, which builds the preview length from range.
    ad->range = ad->DistPreview;
    autoDrv_HorizonIn(pub, priv, ad);
    EHorizon_Eval(ad->EH, &ad->EHio);
}

void AutoDrv_ChangePath(tAutoDrv *ad, const tTrafficObjPriv *priv)
{
    if (ad == nullptr) return;
    // The merge state belongs to the old path, so the search starts anew along with the horizon.
    ad->PathOL_State = AutoDrvMerge_Search;
    EHorizon_Reset(ad->EH, priv->Routing.Kind == TrfRouting_DynPath ? EHorizonMode_PathList
                                                                     : EHorizonMode_RoutePath,
                   priv->Routing.RouteObjId);
}

// Clears what the control has built up and keeps the parameters read by AutoDrv_New. The parts
// with a state of their own are reset through their own functions.
void AutoDrv_ResetMan(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tAutoDrv *ad = priv->AutoDrv;
    if (ad == nullptr) return;
    ad->UpdElapsed = ad->AxTgt = ad->AxStart = ad->AxLast = ad->AxSlope = 0;
    ad->nObj = 0;
    ad->TrgObjId = -1;
    ad->dDist = ad->dDist2TL = ad->VelSign_vTrg = -1;
    ad->CPV.vTrgFilt = ad->CPV.vTrgRaw = 120;
    ad->TrfLightId = ad->SM.Id = ad->SM.LastId = -1;
    ad->SM.State = AutoDrvSM_Approach;
    ad->SM.dDist = ad->SM.tWaitEnd = -1;
    ad->LVD.AxFilt = ad->LVD.AxFiltDot = 0;
    // Computed afresh for the present speed, slope and friction, so the limits fit the object's
    // state before the next step runs.
    LongVhclDyn_CalcAxLim(&ad->LVD, pub->LongVel, autoDrv_Slope(priv), autoDrv_Fric(priv),
                          &ad->LVD.AxMax, &ad->LVD.AxMin, &ad->LVD.AxDrag);
    traffic_Follow_Reset(pub, &ad->Follow);
    ad->JuncDist2SL = -1;
    ad->JuncStopId = -1;
    traffic_Junction_Reset(ad->Junc);
    if (priv->Motion != nullptr && priv->Lights != nullptr)
        priv->Motion->LaneChangeIndicator = priv->Motion->JuncIndicator = 0;
    ad->LatVel = ad->LatElapsed = 0;
    ad->LatVelStart = ad->LatVelLast = ad->LatVelSlope = 0;
    if (priv->AutoDrvLat) {
        ad->LatReq = tAutoDrvLatReq{0, 0, 0, AutoDrv_NotSet};
        traffic_LaneChange_Reset(pub, ad);
    }
    ad->JuncReached = 0;
}

// ---- for the traffic generator ----

int trafficObj_GetLongVhclDyn(int objId, tAutoDrvLongVhclDyn *out)
{
    // A NULL out skips the lookup and so ends in the same -1 as an unknown id.
    const tTrafficObjPriv *p = out != nullptr ? p_Traffic_GetByObjId_p(objId) : nullptr;
    if (p == nullptr || p->AutoDrv == nullptr) return -1;
    const tAutoDrvLVD &l = p->AutoDrv->LVD;
    *out = {l.Weight, l.vMax, l.InvMass > 1e-9 ? 1 / l.InvMass : 0, l.Pmax, l.tBuildUp};
    return 0;
}

int trafficObj_GetAutoDrvParam(int objId, tAutoDrvParam *out)
{
    const tTrafficObjPriv *p = out != nullptr ? p_Traffic_GetByObjId_p(objId) : nullptr;
    if (p == nullptr || p->AutoDrv == nullptr) return -1;
    const tAutoDrv &a = *p->AutoDrv;
    *out = {a.DesrSpd, a.CPV.DecMax, a.AccLatMax, a.MergeCautious};
    return 0;
}

// Gives the value as read, without the range check that autoDrv_ReadLVD makes. The prefix must be
// the complete one with its final dot.
double trafficObj_GetLVDAxMax(tInfo *run, tInfo *tmpl, const char *prefix)
{
    return mandDbl(run, tmpl, prefix, "LVD.AxMax");
}

// Uses the conversion and threshold of autoDrv_ReadLVD, so both accept the same values. On -1 out
// is left untouched; 180 km/h gives 50 m/s.
int trafficObj_GetLVDvMax(tInfo *run, tInfo *tmpl, double *out, const char *prefix, const char *msgName, int log)
{
    const double v = mandDbl(run, tmpl, prefix, "LVD.vMax") / 3.6;
    if (v <= 1e-9) {
        if (log) LogErrF(EC_Init, "%s: Invalid vehicle dynamics value maximum velocity", msgName);
        return -1;
    }
    *out = v;
    return 0;
}

// Works like trafficObj_GetLVDvMax: out is written only on success, and 100 kW gives 100000 W.
int trafficObj_GetLVDPmax(tInfo *run, tInfo *tmpl, double *out, const char *prefix, const char *msgName, int log)
{
    const double p = mandDbl(run, tmpl, prefix, "LVD.Pmax") * 1000;
    if (p <= 1e-9) {
        if (log) LogErrF(EC_Init, "%s: Invalid vehicle dynamics value maximum driving power", msgName);
        return -1;
    }
    *out = p;
    return 0;
}

// The horizon's input: the path list of a path-list object, the preview length and start.
void autoDrv_HorizonIn(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad)
{
    tEHorizonIO &io = ad->EHio;
    // Stays 0 for an object on a route, which the horizon follows by its mode instead of a list.
    io.nPath = 0;
    if (priv->Routing.Kind == TrfRouting_DynPath) {
        // The count is capped to the horizon's array, so of a longer list only the first
        // EHorizon_nPathMax paths are passed on.
        io.nPath = std::min(priv->Routing.nDynPath, static_cast<int>(EHorizon_nPathMax));
        for (int k = 0; k < io.nPath; k++) io.PathObjId[k] = priv->Routing.DynPathObjId[k];
    }
    io.PreviewDist = ad->range + pub->Length;
    io.s = pub->sRoad;
}
