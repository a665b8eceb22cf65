// Smart traffic generator, user sources: their keys and creation configuration, the emission of
// one object per lane every 3600 / rate seconds, its sampling on the preparation side (the
// generation task) and its making on the simulation road at the task's delay, placed where it
// has driven since its emission time. Simulation thread unless a function says otherwise.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *SourcePre = "Smart Traffic Generator (User Sources)";
constexpr double Unset = -99999.0;

// Rate, speed and car ratio of a lane (keys under pre) into lane i of k, defaults def.
void readLaneParam(tInfo *inf, const char *pre, const tGenSource *def, double speedToKmh, tGenSource *k, int i)
{
    char key[160];
    std::snprintf(key, sizeof key, "%sRate", pre);
    k->rate[i] = iGetDblOpt(inf, key, def != nullptr ? def->rate[0] : 0);
    std::snprintf(key, sizeof key, "%sSpeed", pre);
    const double v = iGetDblOpt(inf, key, def != nullptr ? def->speed[0] / speedToKmh : 0);
    k->speed[i] = v > 0 ? v * speedToKmh : Unset;
    std::snprintf(key, sizeof key, "%sCarRatio", pre);
    const double q = iGetDblOpt(inf, key, def != nullptr ? def->carRatio[0] * 100 : 100) / 100;
    k->carRatio[i] = std::clamp(q, 0.0, 1.0);
}

// Reads source n (keys under pre) into k; 0 kept, -1 dropped after its warning.
int readSource(tInfo *inf, tRoadInst *road, int sideAlong, double speedToKmh, int n, const char *pre, tGenSource *k)
{
    char key[192], msg[96];
    auto at = [&](const char *name) {
        std::snprintf(key, sizeof key, "%s%s", pre, name);
        return key;
    };
    *k = {};
    if (!iGetIntOpt(inf, at("Active"), 1)) return -1;
    std::snprintf(msg, sizeof msg, "%s Source %d: ", SourcePre, n);
    k->linkObjId = iGetInt(inf, at("LinkObjId"));
    k->inRefDir = iGetInt(inf, at("InRefDir"));
    k->sLink = iGetDbl(inf, at("sLink"));
    if (smartGen_CheckRoadPos(road, 0, n, k->linkObjId, k->inRefDir, &k->sLink) < 0) return -1;
    if (std::strcmp(iGetStrOpt(inf, at("Mode"), ""), "Rate") != 0) {
        // Emission by density needs the waiting objects at the source, which are not kept.
        LogWarnF(EC_Init, "%sOnly the mode 'Rate' is supported. Source is ignored.", msg);
        return -1;
    }
    const int ls = smartGen_SectionAt(road, k->linkObjId, k->sLink);
    const int side = k->inRefDir > 0 ? sideAlong : 1 - sideAlong;
    int paths[SGLanes_Max];
    const int nPaths = ls >= 0 ? smartGen_SideLanePaths(road, ls, side, paths) : 0;
    tGenSource all{};
    readLaneParam(inf, pre, nullptr, speedToKmh, &all, 0);
    if (iGetInt(inf, at("ValidForAllLanes"))) {
        for (int i = 0; i < nPaths; i++) {
            k->lanes[i] = paths[i];
            k->rate[i] = all.rate[0], k->speed[i] = all.speed[0], k->carRatio[i] = all.carRatio[0];
        }
        k->nLanes = nPaths;
    } else {
        const int nLanes = iGetIntOpt(inf, at("nLanes"), 0);
        if (nLanes < 1) {
            LogWarnF(EC_Init, "%sNo lane selected. Object will be ignored", msg);
            return -1;
        }
        for (int j = 0; j < nLanes && k->nLanes < SGLanes_Max; j++) {
            char lane[96];
            std::snprintf(lane, sizeof lane, "%sLane.%d.", pre, j);
            std::snprintf(key, sizeof key, "%sActive", lane);
            if (!iGetIntOpt(inf, key, 1)) continue;
            std::snprintf(key, sizeof key, "%sID", lane);
            const int id = iGetInt(inf, key);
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
    for (int i = 0; i < k->nLanes; i++) k->nextTime[i] = 0;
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
    if (initInfoFileCreation(inf, gen->road, gen->sourceCreation, 0.5, "Traffic.SmartGen.Source.", SourcePre, 0) < 0)
        return -1;
    const int n = iGetInt(inf, "Traffic.SmartGen.nSources");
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
        if (readSource(inf, gen->road, gen->sideAlong, gen->sourceCreation->speedToKmh, i, pre, &k) < 0) continue;
        for (int j = 0; j < gen->nSources; j++) {
            const tGenSource &o = gen->sources[j];
            if (o.linkObjId == k.linkObjId && o.inRefDir == k.inRefDir && std::fabs(o.sLink - k.sLink) < 5)
                LogWarnF(EC_Init, "%s: Source %d is near already existing one", SourcePre, i);
        }
        gen->nSources++;
    }
    return 0;
}

double smartGen_SourceInterval(double rate)
{
    return rate > 0 ? 3600.0 / rate : -1;
}

void smartGen_UpdSources(tSmartGenGlob *gen, double t)
{
    int any = 0;
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
        for (int l = 0; l < k.nLanes; l++) {
            const double dt = smartGen_SourceInterval(k.rate[l]);
            if (dt <= 0 || k.requested[l] || t < k.nextTime[l] - 1e-9) continue;
            k.requested[l] = 1;
            k.tRequest[l] = k.nextTime[l];
            k.nextTime[l] += dt;
            any = 1;
        }
    }
    if (any) smartGen_QueueTask(gen, SGTask_GenObj);
}

void smartGen_PrepGenObj(tSmartGenGlob *gen)
{
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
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
            tTrafficSDSource src{};
            src.Route = {TrafficSD_Kind_LanePath, k.lanes[l], 0.0, k.carRatio[l], 0, 0};
            src.s = k.sPath;
            if (TrafficSD_Gen_Source(cfg->sd, &src) < 0) {
                rc = -1;
                continue;
            }
            tGenSrcDesc &d = gen->srcDescs[gen->nSrcDescs++];
            d.source = i;
            d.lane = l;
            d.desc = src.Obj;
            // The object starts on the source's lane at its speed and keeps it: the emission
            // period and the spacing of the objects follow from rate and speed alone.
            d.desc.PathObjId = k.lanes[l];
            d.desc.s = k.sPath;
            if (k.speed[l] > 0) d.desc.v = d.desc.vDesired = k.speed[l];
            d.desc.Gap = Unset; // drives at once, no waiting at the source
        }
    }
    return rc;
}

void smartGen_MakeSourceObjs(tSmartGenGlob *gen, double t)
{
    tCreationCfg *cfg = gen->sourceCreation;
    const int room = p_Traffic_Data_SmartGen_nPrepListMax() - p_Traffic_Data_SmartGen_nPrepList();
    for (int i = 0; i < gen->nSrcDescs; i++) {
        tGenSrcDesc &d = gen->srcDescs[i];
        tGenSource &k = gen->sources[d.source];
        k.inTask[d.lane] = 0;
        if (cfg == nullptr || i >= room) {
            if (!gen->listFullWarned) {
                gen->listFullWarned = 1;
                LogWarnF(EC_Sim, "Smart Traffic Generator: Traffic object list full. Increase number of maximum internal traffic objects.");
            }
            continue;
        }
        // Made at the task's delay, the object stands where it has driven since its emission.
        const double v = d.desc.v / 3.6;
        d.desc.s = k.sPath + v * std::max(0.0, t - k.tEmit[d.lane]);
        tSmartGenNewObj o{};
        const int index = Traffic_Data.nObjManeuver + gen->nCreated;
        const int rc = trafficObj_New(SGKind_Source, cfg, gen->behavior, Env.Road, 1, &d.desc, index, -1, &o, 0, Unset);
        if (rc < 0 || p_Traffic_Data_SmartGen_AddToPrepList(o.pub, o.priv) < 0) {
            if (o.pub != nullptr) trafficObj_Delete(o.pub, o.priv, 0);
            std::free(o.pub);
            std::free(o.priv);
            continue;
        }
        gen->nCreated++;
        gen->nSrcEmitted++;
    }
    gen->nSrcDescs = 0;
    // A lane whose request could not be sampled drops it: its next object comes at its time.
    for (int i = 0; i < gen->nSources; i++)
        for (int l = 0; l < gen->sources[i].nLanes; l++) gen->sources[i].inTask[l] = 0;
}

