// Objects by lane of the autonomous driver: the configuration of an object's evaluator from its
// driver file and the distance to an object found on a lane when it matters for the own
// corridor. Simulation thread; the reader runs at test-run start, the distance allocates nothing.
#include "traffic/AutoDrv.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "driver/env/TrafficObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Up to cap numbers of the key (test run under prefix over the file); -1 without the key.
int readList(tInfo *run, tInfo *file, const char *prefix, const char *key, double *out, int cap)
{
    const std::string full = std::string(prefix) + key;
    const char *s = nullptr;
    if (run != nullptr && iEntryExists(run, full.c_str())) s = iGetStrOpt(run, full.c_str(), nullptr);
    else if (file != nullptr && iEntryExists(file, key)) s = iGetStrOpt(file, key, nullptr);
    if (s == nullptr) return -1;
    int n = 0;
    while (*s != '\0') {
        char *end = nullptr;
        const double v = std::strtod(s, &end);
        if (end == s) {
            s++;
            continue;
        }
        if (n < cap) out[n] = v;
        n++;
        s = end;
    }
    return n;
}

double readDbl(tInfo *run, tInfo *file, const char *prefix, const char *key, double def)
{
    const std::string full = std::string(prefix) + key;
    const double v = file != nullptr ? iGetDblOpt(file, key, def) : def;
    return run != nullptr ? iGetDblOpt(run, full.c_str(), v) : v;
}

// A table of n values: kept as default unless all n are there.
void readFlags(tInfo *run, tInfo *file, const char *prefix, const char *key, int *flags, int n,
               const char *name, const char *what, int log)
{
    double v[ObjByLane_nLaneTypes];
    const int got = readList(run, file, prefix, key, v, n);
    if (got < 0) return;
    if (got < n) {
        if (log) LogWarnF(EC_Init, "%s: not enough values for %s. Default values are used.", name, what);
        return;
    }
    for (int k = 0; k < n; k++) flags[k] = v[k] != 0;
}

} // namespace

int traffic_ObjByLane_ReadCfg(tInfo *run, tInfo *drvFile, const char *prefixDrv, int index,
                              int objClass, double width, double rearDist, int cycleRate,
                              tAutoDrvOBLCfg *cfg, int log)
{
    char name[40];
    std::snprintf(name, sizeof name, "Traffic %d ObjectByLane", index);
    const std::string p = std::string(prefixDrv);

    const int nObj = std::min(10, static_cast<int>(readDbl(run, drvFile, p.c_str(), "OBLS.nObjMax", 4)));
    for (int &n : cfg->nObjMax) n = nObj;
    const int nLanes = static_cast<int>(readDbl(run, drvFile, p.c_str(), "OBLS.nLanesMax", 3));
    cfg->nLanesMax[0] = cfg->nLanesMax[2] = std::min(3, nLanes);
    cfg->nLanesMax[1] = nLanes <= 0 ? nLanes : 1;

    double rate = readDbl(run, drvFile, p.c_str(), "OBLS.UpdRate", cycleRate);
    if (rate <= 0) rate = 1;
    if (rate > cycleRate) rate = cycleRate;
    cfg->UpdRate = rate;
    cfg->UpdDist = readDbl(run, drvFile, p.c_str(), "OBLS.UpdDist", 0.5);
    cfg->LaneWidthFac = readDbl(run, drvFile, p.c_str(), "OBLS.LaneWidthFac", 2.0);
    cfg->MinLaneWidth = readDbl(run, drvFile, p.c_str(), "OBLS.MinLaneWidth", width + 0.8);

    const int on[ObjByLane_nLaneTypes] = {1, 0, objClass == TrfClass_Bicycle, 0, 0, 1, 1, 1, 1, 1, 1};
    const int over[ObjByLane_nLaneTypes] = {1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    std::copy(std::begin(on), std::end(on), cfg->LTDrvOn);
    std::copy(std::begin(over), std::end(over), cfg->LTDrvOver);
    readFlags(run, drvFile, p.c_str(), "OBLS.LTDrvOn", cfg->LTDrvOn, ObjByLane_nLaneTypes, name,
              "lane type driving on", log);
    readFlags(run, drvFile, p.c_str(), "OBLS.LTDrvOver", cfg->LTDrvOver, ObjByLane_nLaneTypes, name,
              "lane type driving over", log);

    cfg->RangeMin2Back[0] = cfg->RangeMin2Back[2] = -rearDist;
    cfg->RangeMin2Back[1] = 0;
    double r[3];
    const int got = readList(run, drvFile, p.c_str(), "OBLS.RangeMin2Back", r, 3);
    if (got >= 3) {
        std::copy(r, r + 3, cfg->RangeMin2Back);
    } else if (got >= 0 && log) {
        LogWarnF(EC_Init, "%s: not enough values for minimum range per lane. Default values are used.",
                 name);
    }
    return 0;
}

double autoDrv_Dist2ObjOnLane(const tObjByLaneObjOut *o, double t0, double halfWidth,
                              double frontDist, double react, double u, int latAnticipation)
{
    const double w = halfWidth + 0.5;
    double tl = o->tMin - t0, th = o->tMax - t0;
    // Where the object will be after the reaction time when it drifts towards the corridor.
    if (latAnticipation && react > 0) {
        if (th < 0 && u > 0) th += react * u;
        if (tl > 0 && u < 0) tl += react * u;
    }
    if (th < -w || tl > w) return -1;
    return std::fmax(0.01, o->sMin - frontDist);
}
