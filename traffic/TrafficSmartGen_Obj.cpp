// Smart traffic generator, creation of one object: the sampled description of the swarm
// generator written as ordinary object keys into the private creation set and set up as a
// test-run object is, driving one unlimited autonomous step, in records of the generator's pool
// made at its start. Simulation thread (at the start and when a task's result is applied).
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "driver/env/Environment.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "infofile/Info.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double Unset = -99999.0;

// A generated object's keys stand in the private creation set under one key number for all
// objects, apart from the object's own number (which gives it its seed, its default cycle offset,
// its ObjId and its look-ups): the keys all objects share are written once when the set is made,
// the five sampled ones set in place for each object. Keys whose every reader takes, when the key
// is absent, the value a generated object would have are not written at all: the empty name and
// info, detection "1 1", no free motion, no lighting, 200 Hz, "Hide" at the end, orientation
// 0 0 0. A key written per object cost the settings set a line, a node and texts, and took its
// lock once to write it and once to remove it; set in place it costs its value's text.
constexpr const char *KeyPrefix = "Traffic.0."; // of KeyNumber
constexpr int KeyNumber = 0;

// "<prefix><key>" in buf (the prefix "Traffic.<index>." and the longest key fit with room).
struct tObjKey {
    char buf[96];
    tObjKey(const char *p, const char *k)
    {
        const size_t np = std::min(std::strlen(p), sizeof buf - 1), nk = std::min(std::strlen(k), sizeof buf - 1 - np);
        std::memcpy(buf, p, np);
        std::memcpy(buf + np, k, nk);
        buf[np + nk] = '\0';
    }
};

// The sampled path, start position and speeds of one object over the last object's.
void writeObjectKeys(tInfo *c, const tTrafficSDObjIn *d)
{
    auto setf = [&](const char *k, const char *fmt, auto... a) { InfoSetStrF(c, tObjKey(KeyPrefix, k).buf, fmt, a...); };
    setf("Routing.ObjId", "%d", d->PathObjId);
    setf("StartPos.ObjId", "%d", d->PathObjId);
    setf("StartPos", "%f %f", d->s, 0.0);
    setf("Man.Start.Velocity", "%f", d->v);
    setf("Man.0.LongStep.0.Dyn", "%s %f", "auto", d->vDesired);
}

// The sampled vehicle and driver values replace the template's and the driver set's. While the
// process holds per-key values, each key is removed before it is set: that also drops a per-key
// value bound to it, which a value set in place would leave in front of the sampled one. With
// none there is no binding to drop and the value is set in place (a removal cost the set the
// key's line and node, the setting after it new ones, and each took the set's lock).
void writeSampledValues(tInfo *tmpl, tInfo *drv, const tTrafficSDObjIn *d)
{
    const bool unbind = InfoGetKeyValueCount() > 0;
    auto put = [unbind](tInfo *inf, const char *k, const char *fmt, auto... a) {
        if (unbind) InfoDelKey(inf, k);
        InfoSetStrF(inf, k, fmt, a...);
    };
    put(tmpl, "LVD.AxMax", "%f", d->AxMax);
    put(tmpl, "LVD.vMax", "%f", d->vMax);
    put(tmpl, "LVD.Pmax", "%f", d->Pmax);
    const double *h = d->HDM, *j = d->J, *l = d->L;
    put(drv, "Long.HDM.Param", "%f %f %f %f %f %f %f", h[0], h[1], h[2], h[3], h[4], h[5], h[6]);
    put(drv, "Long.CPV.AccLatMax", "%f", d->AyMax);
    put(drv, "Long.Merge.Cautious", "%f", d->MergeCautious);
    put(drv, "Long.Junction.Param", "%f %f %f", j[0], j[1], j[2]);
    put(drv, "Lat.HDMbased.Param", "%f %f %f %f %f %f", l[0], l[1], l[2], l[3], l[4], l[5]);
}

} // namespace

void smartGen_WriteSharedObjectKeys(tInfo *c)
{
    auto set = [&](const char *k, const char *v) { InfoSetStr(c, tObjKey(KeyPrefix, k).buf, v); };
    set("Routing.Type", "Path");
    set("StartPos.Type", "Path");
    set("nMan", "1");
    for (const char *k : {"Man.0.nLongSteps", "Man.0.nLatSteps", "Man.0.CombinedSteps", "Man.0.MaxExec"}) set(k, "1");
    set("Man.0.ConsiderDomain", "all");
    for (const char *k : {"Man.0.Transition.Interrupt", "Man.0.Transition.EndCond", "Man.0.Transition.SimultanStart"})
        set(k, "end");
    set("Man.0.LongStep.0.Limit", "t 1.0e99");
    set("Man.0.LatStep.0.Limit", "t 1.0e99");
    set("Man.0.LatStep.0.Dyn", "auto");
    set("AutoDrv.UpdRate", "100");
}

int trafficObj_New(int kind, tCreationCfg *cfg, tInfo *behavior, tRoadInst *road, int phase,
                   const tTrafficSDObjIn *desc, int index, int predecessor, tSmartGenNewObj *out,
                   int startMode, double startTime)
{
    tTrafficObj *given = out->pub;
    tTrafficObjPriv *givenPriv = out->priv;
    *out = {};
    if (given != nullptr && givenPriv != nullptr) {
        out->pub = given;
        out->priv = givenPriv;
    }
    if (desc == nullptr || desc->PosKind != TrafficSD_Pos_Path || desc->PathObjId < 0) return -1;
    if (out->pub == nullptr) {
        out->pub = static_cast<tTrafficObj *>(std::calloc(1, sizeof(tTrafficObj)));
        out->priv = static_cast<tTrafficObjPriv *>(std::calloc(1, sizeof(tTrafficObjPriv)));
    }
    if (out->pub == nullptr || out->priv == nullptr) {
        LogErrF(static_cast<unsigned>(phase + 1), "Smart Traffic Generator: Failed to allocate memory");
        return -1;
    }
    if (desc->CatId < 0 || desc->CatId >= cfg->nTemplates) {
        LogErrF(static_cast<unsigned>(phase + 1), "Smart Traffic Generator: Traffic object creation failed\n");
        return -1;
    }
    tInfo *c = cfg->creationInf;
    tInfo *tmpl = cfg->templates[desc->CatId];
    tInfo *drv = cfg->stochasticDriver || cfg->nDrivers == 0 || desc->DrvCatId < 0 || desc->DrvCatId >= cfg->nDrivers
                     ? c
                     : cfg->drivers[desc->DrvCatId];
    writeObjectKeys(c, desc);
    if (cfg->stochasticDriver) writeSampledValues(tmpl, drv, desc);

    tTrafficObj *pub = out->pub;
    tTrafficObjPriv *priv = out->priv;
    tTrfObjStartRec start{};
    int rc = -1;
    if (trafficObj_GetParamPre(c, tmpl, pub, priv, index, 0, KeyNumber) == 0 &&
        TrafficObj_CalcStartPos(c, tmpl, road, KeyNumber, &start, StartPos_GetIndexFromCDF) == 0) {
        trafficObj_SaveStartPos(pub, priv, &start);
        if (trafficObj_GetParamPost(c, tmpl, nullptr, drv, behavior, road, pub, priv, index, 0, KeyNumber) == 0) {
            const double l = pub->Length, w = pub->Width, h = pub->Height;
            priv->Bound = Bound_New(pub->ObjId, road, 0, l, w, h, std::sqrt(l * l + 0.25 * (w * w + h * h)),
                                    l - priv->Fr12CoM, priv->Fr12CoM, "", 0);
            if (priv->Bound != nullptr && Traffic_PlaceOnRoad2(c, pub, priv, &start, 0, 0, nullptr) == 0) rc = 0;
        }
    }
    if (rc < 0) return -1;

    pub->TrfId = -1; // not part of the test run's numbering
    pub->OriginMark = kind;
    pub->State = TrfState_Leaving;
    out->departDist = desc->Gap;
    out->startTime = Unset;
    priv->WaitingSrcObj = 0;
    if (std::abs(desc->Gap - Unset) > 1e-9) {
        priv->WaitingSrcObj = 1;
        if (startMode == 1) out->startTime = startTime;
    }
    out->predecessor = predecessor;
    out->juncPath = priv->GenJuncPathObjId = desc->JuncPathObjId; // taken at its first junction
    out->linkObjId = desc->LinkObjId;
    return 0;
}

// ---- the pool of records ----

tSmartGenPool *smartGen_PoolNew(int n)
{
    auto *p = static_cast<tSmartGenPool *>(std::calloc(1, sizeof(tSmartGenPool)));
    if (p == nullptr) return nullptr;
    p->n = std::max(n, 0);
    const size_t m = static_cast<size_t>(std::max(n, 1));
    p->pub = static_cast<tTrafficObj *>(std::calloc(m, sizeof(tTrafficObj)));
    p->priv = static_cast<tTrafficObjPriv *>(std::calloc(m, sizeof(tTrafficObjPriv)));
    p->freeIdx = static_cast<int *>(std::calloc(m, sizeof(int)));
    p->inUse = static_cast<unsigned char *>(std::calloc(m, 1));
    if (p->pub == nullptr || p->priv == nullptr || p->freeIdx == nullptr || p->inUse == nullptr) {
        smartGen_PoolDelete(p);
        return nullptr;
    }
    // Taken from the end: record 0 first.
    for (int i = 0; i < p->n; i++) p->freeIdx[i] = p->n - 1 - i;
    p->nFree = p->n;
    return p;
}

void smartGen_PoolDelete(tSmartGenPool *p)
{
    if (p == nullptr) return;
    std::free(p->pub);
    std::free(p->priv);
    std::free(p->freeIdx);
    std::free(p->inUse);
    std::free(p);
}

int smartGen_PoolTake(tSmartGenPool *p, tTrafficObj **pub, tTrafficObjPriv **priv)
{
    *pub = nullptr;
    *priv = nullptr;
    if (p == nullptr) return -1;
    if (p->nFree == 0) {
        if (!p->warned) {
            p->warned = 1;
            LogWarnF(EC_Sim, "Smart Traffic Generator: all %d object records in use, no further object is made. "
                             "Increase number of maximum internal traffic objects.", p->n);
        }
        return -1;
    }
    const int i = p->freeIdx[--p->nFree];
    p->inUse[i] = 1;
    *pub = &p->pub[i];
    *priv = &p->priv[i];
    return 0;
}

namespace {

// The record's index in the pool, -1 when it is none of the pool's.
int poolIndex(const tSmartGenPool *p, const tTrafficObj *pub, const tTrafficObjPriv *priv)
{
    if (p == nullptr || p->n == 0 || pub < p->pub || pub >= p->pub + p->n) return -1;
    const int i = static_cast<int>(pub - p->pub);
    return priv == &p->priv[i] ? i : -1;
}

} // namespace

void smartGen_FreeObj(tSmartGenGlob *gen, tTrafficObj *pub, tTrafficObjPriv *priv)
{
    if (pub == nullptr) return;
    tSmartGenPool *p = gen != nullptr ? gen->pool : nullptr;
    const int i = poolIndex(p, pub, priv);
    if (i >= 0 && !p->inUse[i]) return; // given back already
    trafficObj_Delete(pub, priv, 0);
    if (i < 0) {
        std::free(pub);
        std::free(priv);
        return;
    }
    std::memset(static_cast<void *>(pub), 0, sizeof *pub);
    std::memset(static_cast<void *>(priv), 0, sizeof *priv);
    p->inUse[i] = 0;
    p->freeIdx[p->nFree++] = i;
}

int smartGen_NewObj(tSmartGenGlob *gen, int kind, tCreationCfg *cfg, int phase, const tTrafficSDObjIn *desc, int index,
                    int predecessor, tSmartGenNewObj *out, int startMode, double startTime)
{
    *out = {};
    if (smartGen_PoolTake(gen->pool, &out->pub, &out->priv) < 0) return -2;
    if (trafficObj_New(kind, cfg, gen->behavior, Env.Road, phase, desc, index, predecessor, out, startMode, startTime) < 0) {
        smartGen_FreeObj(gen, out->pub, out->priv);
        *out = {};
        return -1;
    }
    if (p_Traffic_Data_SmartGen_AddToPrepList(out->pub, out->priv) < 0) {
        smartGen_FreeObj(gen, out->pub, out->priv);
        *out = {};
        return -2;
    }
    return 0;
}
