// Smart traffic generator, creation configuration: the object and driver template catalogues of
// the swarm and of the user sources, checked against the car ratio, and the traffic swarm
// generator made from them. Simulation thread at test-run start; freed at its end.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/AutoDrv.h"
#include "traffic/TrafficMan.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void freeHandles(tInfo **list, int n)
{
    for (int i = 0; i < n; i++)
        if (list[i] != nullptr) InfoDelete(list[i]);
    std::free(list);
}

// Reads the object templates into cfg and cat; 0 or -1 after the message.
int readTemplates(tInfo *inf, tCreationCfg *cfg, double carRatio, const std::string &pre, const char *name,
                  std::vector<tTrafficSDCatObj> &cat)
{
    const int n = smartGen_CatalogCount(inf, pre.c_str(), "Template");
    if (n < 0) return -1;
    if (n == 0) {
        LogErrF(EC_Init, "%s: Empty traffic object template catalog", name);
        return -1;
    }
    cfg->templates = static_cast<tInfo **>(std::calloc(static_cast<size_t>(n), sizeof(tInfo *)));
    if (cfg->templates == nullptr) {
        LogErrF(EC_Init, "%s: Failed to save object templates", name);
        return -1;
    }
    std::string dropped;
    int nCar = 0, nHeavy = 0;
    for (int j = 0; j < n; j++) {
        const std::string tp = pre + "Template." + std::to_string(j) + ".";
        char msg[160], msgName[160];
        std::snprintf(msg, sizeof msg, "%s: Parameters initialization of template %d failed", name, j);
        std::snprintf(msgName, sizeof msgName, "%s Object Template %d", name, j);
        tInfo *t = nullptr;
        if (traffic_createInfofileHandle(inf, &t, (tp + "FName").c_str(), "Template", msg, "TrafficTemplate") < 0)
            return -1;
        double lwh[3], colour[3] = {0, 0, 0}, offsets[2];
        int cls = TrfClass_Unknown, motion = TrfMotion_Course, kind = TrfObjKind_Movable;
        const int errors = GetInfoErrorCount();
        const int ok = trafficObj_GetDimension(inf, t, lwh, tp.c_str(), msgName, 1) == 0 &&
                       trafficObj_GetColor(inf, t, colour, tp.c_str()) >= 0;
        trafficObj_GetObjClass(inf, t, &cls, tp.c_str(), msgName, 1);
        if (!ok || cls < TrfClass_Motorcycle || cls > TrfClass_TruckSemi) {
            if (ok) LogErrF(EC_Init, "%s: Unsupported object class", msgName);
            InfoDelete(t);
            return -1;
        }
        if (trafficObj_GetMotionKind(inf, t, &motion, cls, "Course", tp.c_str(), msgName, 1) < 0 ||
            (motion != TrfMotion_4Wheel && motion != TrfMotion_2Wheel)) {
            LogErrF(EC_Init, "%s: Only Motion Kind '4Wheel' and '2Wheel' supported", msgName);
            InfoDelete(t);
            return -1;
        }
        if (trafficObj_GetObjectKind(inf, t, &kind, "Movable", tp.c_str()) != TrfObjKind_Movable) {
            LogErrF(EC_Init, "%s: Only Object Kind 'Movable' supported", msgName);
            InfoDelete(t);
            return -1;
        }
        trafficObj_GetOffset(inf, t, offsets, tp.c_str(), msgName, 1);
        const double mass = trafficObj_GetMotionMass(inf, t, motion, tp.c_str());
        const double fr12 = trafficObj_GetFr12CoM(inf, t, lwh[0], tp.c_str());
        const char *geo = trafficObj_GetMovieGeometry(inf, t, tp.c_str());
        double w = trafficGetDbl(inf, t, tp.c_str(), "SDweight");
        if (GetInfoErrorCount() != errors) w = 0; // a missing or bad weight drops the template
        if (w < 0 || std::abs(w) <= 1e-9) {
            InfoDelete(t);
            dropped += std::to_string(j) + " ";
            continue;
        }
        double vMax = 0, pMax = 0;
        if (trafficObj_GetLVDvMax(inf, t, &vMax, tp.c_str(), msgName, 1) < 0 ||
            trafficObj_GetLVDPmax(inf, t, &pMax, tp.c_str(), msgName, 1) < 0) {
            InfoDelete(t);
            return -1;
        }
        Traffic_AddGeoObj(geo, motion, kind, cls, colour, lwh, offsets[1], fr12, nullptr, 0, 1);
        tTrafficSDCatObj e{};
        e.CatId = cfg->nTemplates;
        e.Class = cls;
        e.pW = std::min(w, 1.0);
        e.l = lwh[0];
        e.w = lwh[1];
        e.AxMax = trafficObj_GetLVDAxMax(inf, t, tp.c_str());
        e.vMax = vMax * 3.6;
        e.mass = mass;
        e.Pmax = pMax / 1000.0;
        cat.push_back(e);
        // The mix is checked by the categories the swarm generator will draw from: vans and
        // caravans go with the heavy vehicles there.
        (TrafficSD_IsHeavyClass(cls) ? nHeavy : nCar)++;
        cfg->templates[cfg->nTemplates++] = t;
    }
    if (!dropped.empty()) {
        char list[128];
        std::snprintf(list, sizeof list, "%s", dropped.c_str());
        LogWarnF(EC_Init, "%s: Stochastic weight of some object template(s) is invalid or missing. Ignored template no.: %s",
                 name, list);
    }
    if (cfg->nTemplates == 0) {
        LogErrF(EC_Init, "%s: No valid template in catalog", name);
        return -1;
    }
    const bool prio = cfg->roadDensMode > 0;
    if (nHeavy == 0 && (prio || carRatio < 1 - 1e-9)) {
        LogErrF(EC_Init, "%s: Expected heavy vehicle template (car ratio < 100%%) but no corresponding template selected", name);
        return -1;
    }
    if (nCar == 0 && (prio || carRatio > 1e-9)) {
        LogErrF(EC_Init, "%s: Expected passenger car template (car ratio > 0%%) but no corresponding template selected", name);
        return -1;
    }
    return 0;
}

// A driver template's table of n characteristics: 0, or -1 after the message (with key and
// file) for a table that is missing, holds another count or a value that is no finite number.
// The characteristics of the longitudinal driver (unit) lie within 0 .. 1, which the driver
// clamps them to: a value outside is warned about.
int characteristics(tInfo *d, const char *key, double *v, int n, const char *msgName, bool unit)
{
    int rows = 0;
    if (iGetTableOpt(d, key, v, n, 1, &rows) != 0 || rows != n)
        return iValueError(d, key, "%s: Value '%s' holds no %d numbers", msgName,
                           iValueText(d, key), n);
    if (iTableFinite(d, key, v, rows, 1) < 0) return -1;
    for (int k = 0; unit && k < n; k++)
        if (v[k] < 0 || v[k] > 1)
            iValueWarn(d, key,
                       "%s: Value '%s': characteristic %d is %g, outside 0 .. 1: the driver takes "
                       "%g",
                       msgName, iValueText(d, key), k, v[k], v[k] < 0 ? 0.0 : 1.0);
    return 0;
}

// Reads the driver templates into cfg and drv; 0 or -1 after the message.
int readDrivers(tInfo *inf, tCreationCfg *cfg, double carRatio, const std::string &pre, const char *name,
                std::vector<tTrafficSDDrvIn> &drv)
{
    const int n = smartGen_CatalogCount(inf, pre.c_str(), "AutoDriver");
    if (n < 0) return -1;
    if (n == 0) {
        // The swarm generator samples the driver values; the creation set names the models.
        cfg->stochasticDriver = 1;
        tInfo *c = cfg->creationInf;
        InfoSetStr(c, "Long.Kind", "HDM");
        InfoSetStr(c, "Long.HDM.ActivateHDM", "1");
        InfoSetStr(c, "Long.ConsiderRoadElm", "1 1 1");
        InfoSetStr(c, "Lat.Kind", "HDMbased");
        InfoSetStr(c, "Lat.HDMbased.Mode", "1 1");
        InfoSetStr(c, "Lat.HDMbased.AsymMode", "ByCountry");
        return 0;
    }
    cfg->drivers = static_cast<tInfo **>(std::calloc(static_cast<size_t>(n), sizeof(tInfo *)));
    if (cfg->drivers == nullptr) {
        LogErrF(EC_Init, "%sFailed to save auto driver templates", name);
        return -1;
    }
    bool car = false, heavy = false;
    for (int j = 0; j < n; j++) {
        const std::string dp = pre + "AutoDriver." + std::to_string(j) + ".";
        char msg[160], msgName[160];
        std::snprintf(msg, sizeof msg, "%s: Parameters initialization of auto driver %d failed", name, j);
        std::snprintf(msgName, sizeof msgName, "%s Auto driver template %d", name, j);
        tInfo *d = nullptr;
        if (traffic_createInfofileHandle(inf, &d, (dp + "FName").c_str(), "Driver", msg, "TrafficAutoDriver") < 0)
            return -1;
        cfg->drivers[cfg->nDrivers++] = d;
        if (std::strcmp(iGetStrOpt(d, "Long.Kind", ""), "HDM") != 0) {
            LogErrF(EC_Init, "%s: Only long. kind 'HDM' supported", msgName);
            return -1;
        }
        double types[2] = {0, 0};
        int rows = 0;
        if (iGetTable(d, "ObjectClassType", types, 2, 1, &rows) < 0 || rows != 2) {
            LogErrF(EC_Init, "%s: Wrong object class type parameter", msgName);
            return -1;
        }
        if (types[0] == 0 && types[1] == 0) {
            LogErrF(EC_Init, "%s: At least one object class type must be selected", msgName);
            return -1;
        }
        const double w = trafficGetDblOpt(inf, d, dp.c_str(), "SDweight", -1);
        if (w <= 0) {
            LogErrF(EC_Init, "%s: Invalid or missing value 'SDweight'", msgName);
            return -1;
        }
        tTrafficSDDrvIn e{};
        e.CatId = j;
        e.ForCar = types[0] != 0;
        e.ForHeavy = types[1] != 0;
        e.pW = std::min(w, 1.0);
        e.AxMin_CPV = -2.0;
        const int errors = GetInfoErrorCount();
        e.AyMax = iGetDbl(d, "Long.CPV.AccLatMax");
        e.MergeCautious = iGetDbl(d, "Long.Merge.Cautious");
        // Each table holds all of a driver's characteristics: fewer would leave the rest 0 in
        // the swarm's drivers, while each object's driver refuses the table.
        if (characteristics(d, "Long.HDM.Param", e.HDM, TrafficSD_nHDM, msgName, true) < 0 ||
            characteristics(d, "Long.Junction.Param", e.J, TrafficSD_nJunc, msgName, false) < 0 ||
            characteristics(d, "Lat.HDMbased.Param", e.L, TrafficSD_nLat, msgName, false) < 0 ||
            GetInfoErrorCount() != errors)
            return -1;
        car = car || e.ForCar;
        heavy = heavy || e.ForHeavy;
        drv.push_back(e);
    }
    if (!heavy && carRatio < 1 - 1e-9) {
        LogErrF(EC_Init, "%s: Expected heavy vehicle driver (car ratio < 100%%) but no corresponding driver selected", name);
        return -1;
    }
    if (!car && carRatio > 1e-9) {
        LogErrF(EC_Init, "%s: Expected passenger car driver (car ratio > 0%%) but no corresponding driver selected", name);
        return -1;
    }
    return 0;
}

} // namespace

void creationCfg_Delete(tCreationCfg *cfg)
{
    if (cfg->creationInf != nullptr) InfoDelete(cfg->creationInf);
    freeHandles(cfg->templates, cfg->nTemplates);
    freeHandles(cfg->drivers, cfg->nDrivers);
    TrafficSD_Delete(cfg->sd);
    std::free(cfg->lengths);
    *cfg = {};
}

int initInfoFileCreation(tInfo *inf, tRoadInst *road, tCreationCfg *cfg, double carRatio,
                         const char *prefix, const char *name, int withRoadPrio,
                         const tTrfRoutingExtend &routing)
{
    *cfg = {};
    if (road == nullptr || inf == nullptr) return -1;
    cfg->creationInf = InfoNew();
    if (cfg->creationInf == nullptr) {
        LogErrF(EC_Init, "%s: Initialization failed", name);
        return -1;
    }
    InfoSetStr(cfg->creationInf, "Traffic.SpeedUnit", "kmh");
    smartGen_WriteSharedObjectKeys(cfg->creationInf);
    cfg->speedToKmh = std::strcmp(iGetStrOpt(inf, "Traffic.SpeedUnit", ""), "kmh") == 0 ? 1.0 : 3.6;
    const std::string pre = prefix;
    if (withRoadPrio && iGetBool(inf, (pre + "RoadPrio").c_str()))
        cfg->roadDensMode = iGetBool(inf, (pre + "RoadPropagate").c_str()) ? 2 : 1;

    std::vector<tTrafficSDCatObj> cat;
    std::vector<tTrafficSDDrvIn> drv;
    if (readTemplates(inf, cfg, carRatio, pre, name, cat) < 0 || readDrivers(inf, cfg, carRatio, pre, name, drv) < 0) {
        creationCfg_Delete(cfg);
        return -1;
    }
    // Generated objects get the test run's routing extension as it was checked at the start:
    // each object made during the run reads only values that pass (the distances to the bit).
    tInfo *c = cfg->creationInf;
    const char *const X = "Traffic.Routing.ExtendList.";
    iSetFStr(c, (std::string(X) + "nJunctionMax").c_str(), "%d", routing.nJunctionMax);
    iSetFStr(c, (std::string(X) + "distAfterFirstJunc").c_str(), "%.17g",
             routing.distAfterFirstJunc);
    iSetFStr(c, (std::string(X) + "CornerView.ConsiderAngle").c_str(), "%d", routing.considerAngle);
    iSetFStr(c, (std::string(X) + "CornerView.distBeforeJunc").c_str(), "%.17g",
             routing.distBeforeJunc);
    iSetFStr(c, (std::string(X) + "CornerView.distAfterJunc").c_str(), "%.17g",
             routing.distAfterJunc);
    tTrafficSDInit init{};
    init.nObj = static_cast<int>(cat.size());
    init.Obj = cat.data();
    // The swarm generator takes a negative seed for the clock: keep the run's seed positive.
    init.Seed = static_cast<int>(SimCore.RandomSeed & 0x7fffffffu);
    init.ParamVariation = cfg->stochasticDriver;
    init.RoadDensMode = cfg->roadDensMode;
    init.nDrv = static_cast<int>(drv.size());
    init.Drv = drv.empty() ? nullptr : drv.data();
    // The cells the swarm generator gives the test run's objects are those of a template.
    cfg->lengths = static_cast<double *>(std::calloc(std::max<size_t>(cat.size(), 1), sizeof(double)));
    if (cfg->lengths == nullptr) {
        LogErrF(EC_Init, "%s: Failed to save object templates", name);
        creationCfg_Delete(cfg);
        return -1;
    }
    for (size_t j = 0; j < cat.size(); j++) cfg->lengths[j] = cat[j].l;
    cfg->sd = TrafficSD_Init(road, &init);
    if (cfg->sd == nullptr) {
        LogErrF(EC_Init, "%s: Failed to initialize stochastic traffic generator", name);
        creationCfg_Delete(cfg);
        return -1;
    }
    return 0;
}
