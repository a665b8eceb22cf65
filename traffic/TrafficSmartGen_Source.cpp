// Smart traffic generator, user sources: their keys and creation configuration, one waiting
// object per lane that stands at the source until it may depart (by rate: one every 3600 / rate
// seconds, by density: the swarm generator's gap to the one before), its sampling on the
// preparation side (the generation task) and its making on the simulation road at the task's
// delay. Simulation thread unless a function says otherwise.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *SourcePre = "Smart Traffic Generator (User Sources)";
constexpr double Unset = -99999.0;

// The density ratio the tasks work with from a density in percent: -1 not set.
double densityRatio(double percent)
{
    return percent < -1e-9 ? -1 : std::clamp(percent / 100, 0.0, 1.0);
}

// Density, rate, speed and car ratio of a lane (keys under pre) into lane i of k, defaults def:
// the quantities as given (percent, objects per hour, the test run's speed unit) and what the
// tasks work with (ratio, objects per hour, km/h or -99999 sampled, ratio).
void readLaneParam(tInfo *inf, const char *pre, const tGenSource *def, double speedToKmh, tGenSource *k, int i)
{
    char key[160];
    std::snprintf(key, sizeof key, "%sDensity", pre);
    k->qDensity[i] = smartGen_NumOpt(inf, key, def != nullptr ? def->qDensity[0] : -1);
    k->density[i] = densityRatio(k->qDensity[i]);
    // a rate is of objects sent an hour: none below 0
    std::snprintf(key, sizeof key, "%sRate", pre);
    k->qRate[i] = k->rate[i] = smartGen_NumOpt(inf, key, def != nullptr ? def->rate[0] : 0, 0);
    std::snprintf(key, sizeof key, "%sSpeed", pre);
    k->qSpeed[i] = smartGen_NumOpt(inf, key, def != nullptr ? def->qSpeed[0] : 0);
    k->speed[i] = k->qSpeed[i] > 0 ? k->qSpeed[i] * speedToKmh : Unset;
    std::snprintf(key, sizeof key, "%sCarRatio", pre);
    const double q = smartGen_NumOpt(inf, key, def != nullptr ? def->carRatio[0] * 100 : 100);
    k->carRatio[i] = (iEntryHasValue(inf, key) ? smartGen_Clamped(inf, key, q, 0, 100, " %")
                                              : std::clamp(q, 0.0, 100.0)) / 100;
}

// Whether lane l of k asks for objects by its quantities (which a user may set while the test
// runs): a rate above 1e-9, a density above it or not set.
bool laneEmits(const tGenSource &k, int l)
{
    const int q = k.allLanes ? 0 : l;
    if (k.rateMode) return k.qRate[q] > 1e-9;
    const double rho = densityRatio(k.qDensity[q]);
    return rho > 1e-9 || std::fabs(rho + 1) < 1e-9;
}

// The quantities of the simulation side into what the tasks work with (all lanes from index 0
// when the source is valid for all lanes), so that a value set while the test runs takes effect.
void quantsToTask(tGenSource &k, double speedToKmh)
{
    for (int l = 0; l < k.nLanes; l++) {
        const int q = k.allLanes ? 0 : l;
        k.density[l] = densityRatio(k.qDensity[q]);
        k.rate[l] = k.qRate[q];
        k.speed[l] = k.qSpeed[q] > 0 ? std::max(0.001, k.qSpeed[q] * speedToKmh) : Unset;
    }
}

// Reads source n (keys under pre) into k; 0 kept, -1 dropped after its warning, -2 a condition
// that does not compile or a refused count of lanes or runs (the start fails).
int readSource(tInfo *inf, tRoadInst *road, int sideAlong, double speedToKmh, int n, const char *pre, tGenSource *k)
{
    char key[192], msg[96];
    auto at = [&](const char *name) {
        std::snprintf(key, sizeof key, "%s%s", pre, name);
        return key;
    };
    *k = {};
    if (!smartGen_IntOpt(inf, at("Active"), 1)) return -1;
    std::snprintf(msg, sizeof msg, "%s Source %d: ", SourcePre, n);
    k->linkObjId = smartGen_Int(inf, at("LinkObjId"));
    k->inRefDir = smartGen_Int(inf, at("InRefDir"));
    k->sLink = smartGen_Num(inf, at("sLink"));
    if (smartGen_CheckRoadPos(road, 0, n, k->linkObjId, k->inRefDir, &k->sLink, inf, pre) < 0) return -1;
    k->rateMode = smartGen_RateMode(inf, at("Mode"));
    k->addQuants = smartGen_IntOpt(inf, at("AddQuants"), 0);
    const int ls = smartGen_SectionAt(road, k->linkObjId, k->sLink);
    k->lsObjId = ls;
    const int side = k->inRefDir > 0 ? sideAlong : 1 - sideAlong;
    int paths[SGLanes_Max];
    const int nPaths = ls >= 0 ? smartGen_SideLanePaths(road, ls, side, paths) : 0;
    tGenSource all{};
    readLaneParam(inf, pre, nullptr, speedToKmh, &all, 0);
    if (smartGen_Int(inf, at("ValidForAllLanes"))) {
        k->allLanes = 1;
        for (int i = 0; i < nPaths; i++) {
            k->lanes[i] = paths[i];
            k->rate[i] = all.rate[0], k->speed[i] = all.speed[0], k->carRatio[i] = all.carRatio[0];
            k->density[i] = all.density[0];
        }
        k->qDensity[0] = all.qDensity[0], k->qRate[0] = all.qRate[0], k->qSpeed[0] = all.qSpeed[0];
        k->nLanes = nPaths;
    } else {
        int nLanes = 0;
        if (smartGen_LaneCount(inf, pre, &nLanes) < 0) return -2;
        if (nLanes < 1) {
            LogWarnF(EC_Init, "%sNo lane selected. Object will be ignored", msg);
            return -1;
        }
        for (int j = 0; j < nLanes && k->nLanes < SGLanes_Max; j++) {
            char lane[96];
            std::snprintf(lane, sizeof lane, "%sLane.%d.", pre, j);
            std::snprintf(key, sizeof key, "%sActive", lane);
            if (!smartGen_IntOpt(inf, key, 1)) continue;
            std::snprintf(key, sizeof key, "%sID", lane);
            const int id = smartGen_Int(inf, key);
            if (id < 0 || id >= nPaths) continue;
            k->lanes[k->nLanes] = paths[id];
            readLaneParam(inf, lane, &all, speedToKmh, k, k->nLanes);
            k->nLanes++;
        }
    }
    if (k->nLanes < 1) {
        LogWarnF(EC_Init, "%sNo valid lane path. Source is ignored.\n", msg);
        return -1;
    }
    // The lane paths run in the direction of travel: against the reference line their s counts
    // from the link's end.
    const double len = RoadGetLinkLength(road, k->linkObjId);
    k->sPath = k->inRefDir > 0 ? k->sLink : len - k->sLink;
    for (int i = 0; i < k->nLanes; i++) {
        k->tRequest[i] = Unset;
        k->predecessor[i] = k->lastObj[i] = -1;
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s Source %d", SourcePre, n);
    if (smartGen_ReadActivation(inf, pre, name, &k->maxExec, &k->startCond, &k->endCond, &k->active) < 0) return -2;
    k->number = n;
    return 0;
}

} // namespace

int smartGen_ReadSources(tInfo *inf, tSmartGenGlob *gen)
{
    gen->sourceCreation = static_cast<tCreationCfg *>(std::calloc(1, sizeof(tCreationCfg)));
    if (gen->sourceCreation == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", SourcePre);
        return -1;
    }
    if (initInfoFileCreation(inf, gen->road, gen->sourceCreation, 0.5, "Traffic.SmartGen.Source.",
                             SourcePre, 0, gen->routing) < 0)
        return -1;
    const int e0 = GetInfoErrorCount();
    const int n = smartGen_Count(inf, "Traffic.SmartGen.nSources", SmartGen_nSourcesMax);
    if (GetInfoErrorCount() != e0) return -1;
    if (n < 1) return 0;
    gen->sources = static_cast<tGenSource *>(std::calloc(static_cast<size_t>(n), sizeof(tGenSource)));
    gen->srcDescs = static_cast<tGenSrcDesc *>(std::calloc(static_cast<size_t>(n) * SGLanes_Max, sizeof(tGenSrcDesc)));
    if (gen->sources == nullptr || gen->srcDescs == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", SourcePre);
        return -1;
    }
    for (int i = 0; i < n; i++) {
        char pre[64];
        std::snprintf(pre, sizeof pre, "Traffic.SmartGen.Source.%d.", i);
        tGenSource &k = gen->sources[gen->nSources];
        const int rc = readSource(inf, gen->road, gen->sideAlong, gen->sourceCreation->speedToKmh, i, pre, &k);
        if (rc == -2) return -1;
        if (rc < 0) continue;
        for (int j = 0; j < gen->nSources; j++) {
            const tGenSource &o = gen->sources[j];
            if (o.linkObjId == k.linkObjId && o.inRefDir == k.inRefDir && std::fabs(o.sLink - k.sLink) < 5)
                LogWarnF(EC_Init, "%s: Source %d is near already existing one", SourcePre, i);
        }
        gen->nSources++;
    }
    // Sources the first range covers wait until it has passed them.
    smartGen_SrcSinkInRange(gen, 1);
    smartGen_FillSources(gen);
    smartGen_SourcesRoomForEgo(gen);
    smartGen_DeclSrcSinkQuants(gen, 0, 1);
    return 0;
}

double smartGen_SourceInterval(double rate)
{
    return rate > 0 ? 3600.0 / rate : -1;
}

void smartGen_UpdSources(tSmartGenGlob *gen, double t)
{
    (void)t;
    smartGen_UpdSrcActivation(gen);
    int any = 0, takenBack = 0;
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
        for (int l = 0; l < k.nLanes; l++) {
            const bool emits = k.active && laneEmits(k, l);
            // A source switched off or without rate or density takes its waiting object back.
            if (!emits && k.waitObj[l] != 0) {
                for (int j = 0; j < Traffic_Data.nPrep; j++)
                    if (Traffic_Data.PrepList[j].Pub->ObjId == k.waitObj[l]) {
                        if (gen->nBin < gen->nObjsMax) smartGen_TakeOut(gen, j), takenBack = 1;
                        break;
                    }
                k.waitObj[l] = 0;
                k.requested[l] = 0;
                continue;
            }
            // An empty lane asks for its waiting object: after a departure with the departure's
            // time as the start of the next period, else at once.
            if (!emits || k.waitObj[l] != 0 || k.inTask[l]) continue;
            if (!k.requested[l]) k.requested[l] = 1, k.tRequest[l] = Unset;
            any = 1;
        }
    }
    // The simulation steps the objects of the internal list: the ones taken back leave it.
    if (takenBack) p_UpdateTrafficList();
    if (any) smartGen_QueueTask(gen, SGTask_GenObj);
}

void smartGen_PrepGenObj(tSmartGenGlob *gen)
{
    const double toKmh = gen->sourceCreation != nullptr ? gen->sourceCreation->speedToKmh : 1;
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
        quantsToTask(k, toKmh);
        for (int l = 0; l < k.nLanes; l++)
            if (k.requested[l] && !k.inTask[l]) k.requested[l] = 0, k.inTask[l] = 1, k.tEmit[l] = k.tRequest[l];
    }
}

int smartGen_GenSourceObjs(tSmartGenGlob *gen)
{
    tCreationCfg *cfg = gen->sourceCreation;
    gen->nSrcDescs = 0;
    if (cfg == nullptr || cfg->sd == nullptr) return 0;
    int rc = 0;
    for (int i = 0; i < gen->nSources; i++) {
        const tGenSource &k = gen->sources[i];
        for (int l = 0; l < k.nLanes; l++) {
            if (!k.inTask[l]) continue;
            // By rate the swarm generator is asked at a low density (the gap is the rate's).
            const double period = k.rate[l] > 1e-9 ? 3600 / k.rate[l] : 3.6e12;
            tTrafficSDSource src{};
            src.Route = {TrafficSD_Kind_LanePath, k.lanes[l], k.rateMode ? 0.01 : k.density[l], k.carRatio[l], 0, 0};
            src.s = k.sPath;
            if (TrafficSD_Gen_Source(cfg->sd, &src) < 0 || src.Route.ObjId != k.lanes[l]) {
                if (trfUtil::logOn())
                    Log("SmartTrf: Failed to create traffic objects in source on path %d, s=%.2f \n", k.lanes[l], k.sPath);
                rc = -1;
                continue;
            }
            tGenSrcDesc &d = gen->srcDescs[gen->nSrcDescs++];
            d.source = i;
            d.lane = l;
            d.desc = src.Obj;
            d.desc.PathObjId = k.lanes[l];
            d.desc.s = k.sPath;
            d.tRelease = Unset;
            if (k.rateMode) {
                // The object starts at the source speed and departs one period after the one
                // before it, the distance that one covers in a period ahead.
                if (k.speed[l] > 0) d.desc.v = d.desc.vDesired = k.speed[l];
                d.desc.Gap = d.desc.v / 3.6 * period;
                const double t0 = k.tEmit[l] == Unset ? Unset : k.tEmit[l] + period;
                d.tRelease = t0 == Unset || t0 < 0 ? 0 : t0;
            }
        }
    }
    return rc;
}

namespace {

// Makes the sampled description d into the waiting object of its lane on the simulation road
// (phase 0 at the test-run start, 1 later); 0, -1 when it could not be made or listed.
int makeWaiting(tSmartGenGlob *gen, tGenSrcDesc &d, int phase)
{
    tCreationCfg *cfg = gen->sourceCreation;
    tGenSource &k = gen->sources[d.source];
    const int l = d.lane;
    if (!k.active || !laneEmits(k, l) || k.waitObj[l] != 0) return -1;
    if (p_Traffic_Data_SmartGen_nPrepList() >= p_Traffic_Data_SmartGen_nPrepListMax()) {
        if (!gen->listFullWarned) {
            gen->listFullWarned = 1;
            LogWarnF(static_cast<unsigned>(phase + 1),
                     "Smart Traffic Generator: Traffic object list full. Increase number of maximum internal traffic objects.");
        }
        return -1;
    }
    tSmartGenNewObj o{};
    const int index = Traffic_Data.nObjManeuver + gen->nCreated;
    if (smartGen_NewObj(gen, SGKind_Source, cfg, phase, &d.desc, index, k.lastObj[l], &o, k.rateMode, d.tRelease) < 0)
        return -1;
    gen->nCreated++;
    gen->nSrcEmitted++;
    k.waitObj[l] = o.pub->ObjId;
    k.predecessor[l] = o.predecessor;
    k.tRelease[l] = k.rateMode ? d.tRelease : Unset;
    // By rate the departure distance is the spacing of the objects: the clear gap the waiting
    // object keeps to the one before is that less its own length, so that a period of 5 s at
    // 10 m/s spaces them 50 m and the rate holds.
    k.departDist[l] = k.rateMode ? std::max(0.0, o.departDist - o.pub->Length) : o.departDist;
    return 0;
}

} // namespace

void smartGen_MakeSourceObjs(tSmartGenGlob *gen, double t)
{
    (void)t;
    for (int i = 0; i < gen->nSrcDescs; i++) {
        tGenSrcDesc &d = gen->srcDescs[i];
        gen->sources[d.source].inTask[d.lane] = 0;
        if (gen->sourceCreation != nullptr) makeWaiting(gen, d, 1);
    }
    gen->nSrcDescs = 0;
    // A lane whose request could not be sampled asks again in the next step.
    for (int i = 0; i < gen->nSources; i++)
        for (int l = 0; l < gen->sources[i].nLanes; l++) gen->sources[i].inTask[l] = 0;
}

void smartGen_FillSources(tSmartGenGlob *gen)
{
    if (gen->sourceCreation == nullptr) return;
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
        for (int l = 0; l < k.nLanes; l++)
            if (k.active && laneEmits(k, l) && k.waitObj[l] == 0) k.requested[l] = 1, k.tRequest[l] = Unset;
    }
    smartGen_PrepGenObj(gen);
    smartGen_GenSourceObjs(gen);
    int made = 0;
    for (int i = 0; i < gen->nSrcDescs; i++) {
        tGenSrcDesc &d = gen->srcDescs[i];
        gen->sources[d.source].inTask[d.lane] = 0;
        if (makeWaiting(gen, d, 0) == 0) made++;
    }
    gen->nSrcDescs = 0;
    // The simulation steps the objects of the internal list.
    if (made > 0) p_UpdateTrafficList();
    for (int i = 0; i < gen->nSources; i++)
        for (int l = 0; l < gen->sources[i].nLanes; l++) gen->sources[i].inTask[l] = 0;
}
