// Smart traffic generator, user sources and sinks on the simulation thread: the departure of an
// object waiting at its source (asked by its autonomous driver), the start and end conditions
// with their execution limit, and the quantities a user reads and sets while the test runs.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficSmartGen.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double Unset = -99999.0;

// Where the quantities point once the records are gone.
int ActiveDummy = 0;
double QuantDummy = 0;

// 1 when the condition evaluates to 1 (within 1e-9); a failing evaluation counts as false.
bool condHolds(tUDF *cond)
{
    double v = 0;
    return cond != nullptr && UDF_Eval(cond, &v) >= 0 && std::fabs(v - 1) < 1e-9;
}

// One activation step of an item (source or sink).
void activationStep(int *active, int maxExec, int *nStarts, int *nEnds, tUDF *startCond, tUDF *endCond)
{
    if (!*active) {
        if (*nStarts < maxExec && condHolds(startCond)) ++*nStarts, *active = 1;
    } else if (*nEnds < maxExec && condHolds(endCond)) {
        ++*nEnds, *active = 0;
    }
}

// The source lane whose waiting object is objId: 0 and *src, *lane; -1 none.
int findWaiting(tSmartGenGlob *gen, int objId, int *src, int *lane)
{
    for (int i = 0; i < gen->nSources; i++)
        for (int l = 0; l < gen->sources[i].nLanes; l++)
            if (gen->sources[i].waitObj[l] == objId) {
                *src = i, *lane = l;
                return 0;
            }
    return -1;
}

void declSource(tGenSource *k, double speedToKmh, int toDummy)
{
    auto dbl = [&](double *field) { return toDummy ? &QuantDummy : field; };
    tDDefault *df = DDefaultCreate("Traffic.SmartGen.Source.%d.", k->number);
    DDefStates(DDefInt(df, "Active", "", toDummy ? &ActiveDummy : &k->active, DDictPlace_IO_Out), 2, 0);
    if (k->addQuants) {
        const char *vUnit = speedToKmh == 1 ? "km/h" : "m/s";
        const int n = k->allLanes ? 1 : k->nLanes;
        for (int l = 0; l < n; l++) {
            tDDefault *ld = k->allLanes ? df : DDefaultCreate("Traffic.SmartGen.Source.%d.Lane.%d.", k->number, l);
            DDefDouble4(ld, "Density", "%", dbl(&k->qDensity[l]), DDictPlace_DM);
            DDefDouble4(ld, "Rate", "Veh/h", dbl(&k->qRate[l]), DDictPlace_DM);
            DDefDouble4(ld, "Speed", vUnit, dbl(&k->qSpeed[l]), DDictPlace_DM);
            if (ld != df) DDefaultDelete(ld);
        }
    }
    DDefaultDelete(df);
}

void declSink(tGenSink *k, int toDummy)
{
    tDDefault *df = DDefaultCreate("Traffic.SmartGen.Sink.%d.", k->number);
    DDefStates(DDefInt(df, "Active", "", toDummy ? &ActiveDummy : &k->active, DDictPlace_IO_Out), 2, 0);
    if (k->addQuants) {
        const int n = k->allLanes ? 1 : k->nLanes;
        for (int l = 0; l < n; l++) {
            tDDefault *ld = k->allLanes ? df : DDefaultCreate("Traffic.SmartGen.Sink.%d.Lane.%d.", k->number, l);
            DDefDouble4(ld, "Rate", "%", toDummy ? &QuantDummy : &k->rate[l], DDictPlace_DM);
            if (ld != df) DDefaultDelete(ld);
        }
    }
    DDefaultDelete(df);
}

} // namespace

int smartGen_ReadActivation(tInfo *inf, const char *pre, const char *name, int *maxExec, tUDF **startCond,
                            tUDF **endCond, int *active)
{
    char key[192], cname[160];
    std::snprintf(key, sizeof key, "%sMaxExec", pre);
    if (iGetCount(inf, key, 1, maxExec) < 0) return -1; // a count of starts and ends
    std::snprintf(key, sizeof key, "%sStartCond", pre);
    std::snprintf(cname, sizeof cname, "%s start condition", name);
    if (UDF_CompileKey(startCond, inf, key, cname) < 0) {
        LogErrF(EC_Init, "%s: Invalid start condition in key '%s' of the test run", name, key);
        return -1;
    }
    std::snprintf(key, sizeof key, "%sEndCond", pre);
    std::snprintf(cname, sizeof cname, "%s end condition", name);
    if (UDF_CompileKey(endCond, inf, key, cname) < 0) {
        LogErrF(EC_Init, "%s: Invalid end condition in key '%s' of the test run", name, key);
        if (*startCond != nullptr) UDF_Free(*startCond);
        *startCond = nullptr;
        return -1;
    }
    *active = *startCond == nullptr ? 1 : 0;
    return 0;
}

void smartGen_UpdSrcActivation(tSmartGenGlob *gen)
{
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
        if (!k.switchedOff) activationStep(&k.active, k.maxExec, &k.nStarts, &k.nEnds, k.startCond, k.endCond);
    }
}

void smartGen_SrcSinkInRange(tSmartGenGlob *gen, int which)
{
    const tTrafficSwarmOLR *olr = gen->olr;
    if (olr == nullptr) return;
    // The swarm serves the range: a user source or sink there would double its traffic.
    auto set = [olr](int ls, double s, int *switchedOff, int *active) {
        const bool inside = ls >= 0 && findLaneSection(olr, ls, s) == 0;
        if (inside && !*switchedOff) *switchedOff = 1, *active = 0;
        else if (!inside && *switchedOff) *switchedOff = 0, *active = 1;
    };
    if ((which & 1) && gen->disableSrcInOLR)
        for (int i = 0; i < gen->nSources; i++) {
            tGenSource &k = gen->sources[i];
            set(k.lsObjId, k.sLink, &k.switchedOff, &k.active);
        }
    if ((which & 2) && gen->disableSinkInOLR)
        for (int i = 0; i < gen->nSinks; i++) {
            tGenSink &k = gen->sinks[i];
            set(k.lsObjId, k.sLink, &k.switchedOff, &k.active);
        }
}

void smartGen_UpdSinkActivation(tSmartGenGlob *gen)
{
    for (int i = 0; i < gen->nSinks; i++) {
        tGenSink &k = gen->sinks[i];
        if (!k.switchedOff) activationStep(&k.active, k.maxExec, &k.nStarts, &k.nEnds, k.startCond, k.endCond);
    }
}

void smartGen_DeclSrcSinkQuants(tSmartGenGlob *gen, int toDummy, int which)
{
    const double toKmh = gen->sourceCreation != nullptr ? gen->sourceCreation->speedToKmh : 1;
    if (which & 1)
        for (int i = 0; i < gen->nSources; i++) declSource(&gen->sources[i], toKmh, toDummy);
    if (which & 2)
        for (int i = 0; i < gen->nSinks; i++) declSink(&gen->sinks[i], toDummy);
}

void smartGen_SrcSinkDelete(tSmartGenGlob *gen)
{
    smartGen_DeclSrcSinkQuants(gen, 1, 3);
    for (int i = 0; i < gen->nSources; i++)
        for (tUDF **c : {&gen->sources[i].startCond, &gen->sources[i].endCond}) {
            if (*c != nullptr) UDF_Free(*c);
            *c = nullptr;
        }
    for (int i = 0; i < gen->nSinks; i++)
        for (tUDF **c : {&gen->sinks[i].startCond, &gen->sinks[i].endCond}) {
            if (*c != nullptr) UDF_Free(*c);
            *c = nullptr;
        }
    std::free(gen->sinkTrackMan);
    gen->sinkTrackMan = nullptr;
    gen->nSinkTrackMan = 0;
}

int smartGen_DepartHold(double w, double dLead, double predDist, double ownLen, double tRelease, double t, double dt)
{
    if (dLead >= 0 && dLead <= w) return 1;
    if (predDist != -1 && predDist <= w + ownLen) return 2;
    if (tRelease != Unset && t < tRelease - 0.5 * dt) return 3;
    return 0;
}

double smartGen_DepartSpeed(double v, double d, double vl)
{
    if (d <= 0 || v <= vl) return v;
    return std::min(v, vl + (d < 0.1 ? std::sqrt(0.6) : std::sqrt(6 * d)));
}

double trafficObj_SrcObjDepartDist(const tTrafficObj *pub)
{
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    int i = 0, l = 0;
    if (gen == nullptr || pub == nullptr) return -1;
    if (findWaiting(gen, pub->ObjId, &i, &l) == 0) return gen->sources[i].departDist[l];
    const int z = smartGen_BorderSlotOf(gen, pub->ObjId);
    return z >= 0 ? gen->border[z].departDist : -1;
}

int trafficObj_SrcObjDepart(tTrafficObj *pub, tTrafficObjPriv *priv, double dLead, double vLead, double t, double dt)
{
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    int i = 0, l = 0;
    const bool atSource = gen != nullptr && findWaiting(gen, pub->ObjId, &i, &l) == 0;
    const int z = gen != nullptr && !atSource ? smartGen_BorderSlotOf(gen, pub->ObjId) : -1;
    // The one before it from the same source holds it back until it has driven on, also while
    // it holds no visible slot; one that no longer exists does not. The ego vehicle as the one
    // before it (it made room for the ego at the start): the ego's travelled distance.
    const auto predDist = [](int p) {
        const tTrafficObj *pred = p >= ObjId_TrafficBase ? Traffic_GetByObjId(p) : nullptr;
        return p >= 0 && p < ObjId_TrafficBase ? Vehicle.Distance : pred != nullptr ? pred->Distance : -1;
    };
    if (atSource) {
        const tGenSource &k = gen->sources[i];
        if (smartGen_DepartHold(k.departDist[l], dLead, predDist(k.predecessor[l]), pub->Length, k.tRelease[l], t, dt) != 0)
            return 0;
    }
    if (z >= 0) {
        const tGenBorderSlot &b = gen->border[z];
        // An object under way on its lane that overlaps it (the border moved onto it) is nearer
        // than any lead ahead of its front, and one just clear of it may not be listed there yet.
        const double rear = smartGen_TrackOf(pub, priv, 0).s - priv->Fr12CoM;
        double vLane = 0;
        const double dLane = smartGen_LaneLead(b.lane, rear, rear + pub->Length, pub, &vLane);
        if (dLane >= 0 && (dLead < 0 || dLane < dLead)) dLead = dLane, vLead = vLane;
        if (smartGen_DepartHold(b.departDist, dLead, predDist(b.predecessor), pub->Length, Unset, t, dt) != 0) return 0;
    }
    priv->WaitingSrcObj = 0;
    pub->State = TrfState_Leaving;
    // Faster than its leader it starts no faster than it can still brake for it.
    const double v = smartGen_DepartSpeed(pub->LongVel, dLead, vLead);
    if (v != pub->LongVel) {
        pub->LongVel = priv->PathVel = v;
        if (priv->Motion != nullptr) priv->Motion->LongVelBase = priv->Motion->HeldVel = v;
    }
    if (atSource) {
        // The lane asks for its next waiting object, whose period starts now.
        tGenSource &k = gen->sources[i];
        k.lastObj[l] = pub->ObjId;
        k.waitObj[l] = 0;
        k.requested[l] = 1;
        k.tRequest[l] = t;
    }
    if (z >= 0) {
        // The border lane asks the filling task for its next waiting object.
        tGenBorderSlot &b = gen->border[z];
        b.lastObj = pub->ObjId;
        b.waitObj = 0;
        smartGen_QueueTask(gen, SGTask_FillEmptySrc);
    }
    return 1;
}

double smartGen_LaneLead(int lane, double rear, double front, const tTrafficObj *self, double *vLead)
{
    const tTrafficData &d = Traffic_Data;
    double best = -1;
    for (int i = 0; i < d.nInternal; i++) {
        const tTrafficObj *o = d.InternalList[i].Pub;
        const tTrafficObjPriv *p = d.InternalList[i].Priv;
        if (o == self || o->State == TrfState_Inactive || p->Deactivated || IsWaitingSrcObj(p)) continue;
        const tGenSinkTrack at = smartGen_TrackOf(o, p, 0);
        const double r = at.s - p->Fr12CoM;
        // Wholly behind the rear it is not in the way.
        if (at.path != lane || r + o->Length <= rear) continue;
        const double gap = std::max(0.0, r - front);
        if (best < 0 || gap < best) best = gap, *vLead = o->LongVel;
    }
    return best;
}

int smartGen_RoomForEgo(double sEgo, double lenEgo, double s0, double r, double len, double *w)
{
    const double d = s0 - r; // the waiting object's rear
    if (d >= sEgo + lenEgo) return 0;
    const double x = d - r + len;
    if (sEgo < x + *w) {
        // The ego counts as the one before it: the object keeps its departure distance behind
        // the ego's position measured from its own rear, not from the path's start.
        *w = std::max(0.0, *w - (sEgo - d));
        return 1;
    }
    return sEgo < x + 2 * *w ? 2 : 0;
}

void smartGen_SourcesRoomForEgo(tSmartGenGlob *gen)
{
    const int route = DrivMan.Route.ObjId >= 0 ? DrivMan.Route.ObjId : Env.StartRouteObjId;
    if (route < 0 || gen->nSources < 1) return;
    tRU_Route2DynPath *h = RU_Route2DynPath_Create(route, TrfDynPath_nMax);
    tRU_DynPathOut out{};
    const bool ok = h != nullptr && RU_Route2DynPath_EvalForw(h, 0, 1, DrivMan.Start.sRoute, &out) == 0 && out.Count > 0;
    const int path = ok ? out.PathObjId[0] : -1;
    const double sEgo = ok ? RU_Route2DynPath_Get_sPath(h) : -1;
    RU_Route2DynPath_Delete(h);
    if (path < 0 || sEgo < 0) return;
    for (int i = 0; i < gen->nSources; i++) {
        tGenSource &k = gen->sources[i];
        for (int l = 0; l < k.nLanes; l++) {
            if (k.lanes[l] != path || k.waitObj[l] == 0) continue;
            tTrafficObj *pub = Traffic_GetByObjId(k.waitObj[l]);
            tTrafficObjPriv *priv = p_Traffic_GetByObjId_p(k.waitObj[l]);
            if (pub == nullptr || priv == nullptr) continue;
            const int rc = smartGen_RoomForEgo(sEgo, traffic.Ego.Length, pub->sRoad, priv->Fr12CoM, pub->Length, &k.departDist[l]);
            if (rc == 1) k.predecessor[l] = Vhcl_No2ObjId(0);
            if (rc == 2) {
                const double v = DrivMan.Start.Velocity;
                pub->LongVel = priv->PathVel = v;
                if (priv->Motion != nullptr) priv->Motion->LongVelBase = priv->Motion->HeldVel = v;
            }
            return; // the first waiting object on the ego's path
        }
    }
}

void smartGen_SourceDropWaiting(tSmartGenGlob *gen, int objId)
{
    int i = -1, l = -1;
    const int z = smartGen_BorderSlotOf(gen, objId);
    if (z >= 0) {
        // A border lane's is refilled by the next filling task.
        gen->border[z].waitObj = 0;
        smartGen_QueueTask(gen, SGTask_FillEmptySrc);
        return;
    }
    if (findWaiting(gen, objId, &i, &l) < 0) return;
    // The lane asks for its next waiting object at the sources' next step, as after a departure.
    gen->sources[i].waitObj[l] = 0;
    gen->sources[i].requested[l] = 0;
}
