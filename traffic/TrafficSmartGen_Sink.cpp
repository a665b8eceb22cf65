// Smart traffic generator, sinks: the user sinks' keys, the line test of an object that drives
// into one (its lane-path position of the last cycle kept by the sink record's own track), the
// removal of a generated object taken there and the deactivation of a test-run object taken
// there; and the borders of the range where swarm traffic leaves it. Simulation thread;
// allocates at the start.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *SinkPre = "Smart Traffic Generator (User Sinks)";

// The lane of the sink that holds lane path path, -1 none.
int sinkLane(const tGenSink &k, int path)
{
    for (int i = 0; i < k.nLanes; i++)
        if (k.lanes[i] == path) return i;
    return -1;
}

// Reads sink n (keys under pre) into k; 0 kept, -1 dropped after its warning, -2 a condition that
// does not compile or a refused count of lanes or runs (the start fails).
int readSink(tInfo *inf, tRoadInst *road, int sideAlong, int n, const char *pre, tGenSink *k)
{
    char key[128], msg[96];
    auto at = [&](const char *name) {
        std::snprintf(key, sizeof key, "%s%s", pre, name);
        return key;
    };
    *k = {};
    if (!smartGen_IntOpt(inf, at("Active"), 1)) return -1;
    k->linkObjId = smartGen_Int(inf, at("LinkObjId"));
    k->inRefDir = smartGen_Int(inf, at("InRefDir"));
    k->sLink = smartGen_Num(inf, at("sLink"));
    if (smartGen_CheckRoadPos(road, 1, n, k->linkObjId, k->inRefDir, &k->sLink, inf, pre) < 0) return -1;
    k->rateMode = smartGen_RateMode(inf, at("Mode"));
    const int allLanes = smartGen_Int(inf, at("ValidForAllLanes"));
    const int ls = smartGen_SectionAt(road, k->linkObjId, k->sLink);
    k->lsObjId = ls;
    // Objects arriving along the reference line drive on the side whose lanes run along it.
    const int side = k->inRefDir > 0 ? sideAlong : 1 - sideAlong;
    int paths[SGLanes_Max];
    const int nPaths = ls >= 0 ? smartGen_SideLanePaths(road, ls, side, paths) : 0;
    std::snprintf(msg, sizeof msg, "%s Sink %d: ", SinkPre, n);
    if (allLanes) {
        // The rate is read only where it counts: in rate mode.
        const double rate = k->rateMode ? smartGen_Num(inf, at("Rate"), 0) : 0;
        for (int i = 0; i < nPaths; i++) k->lanes[i] = paths[i], k->rate[i] = rate, k->lastTime[i] = -1e99;
        k->nLanes = nPaths;
        k->allLanes = 1;
    } else {
        int nLanes = 0;
        if (smartGen_LaneCount(inf, pre, &nLanes) < 0) return -2;
        if (nLanes < 1) {
            LogWarnF(EC_Init, "%sNo lane selected. Sink will be ignored", msg);
            return -1;
        }
        for (int j = 0; j < nLanes && k->nLanes < SGLanes_Max; j++) {
            char lane[32];
            std::snprintf(lane, sizeof lane, "Lane.%d.", j);
            std::snprintf(key, sizeof key, "%s%sActive", pre, lane);
            if (!smartGen_IntOpt(inf, key, 1)) continue;
            std::snprintf(key, sizeof key, "%s%sID", pre, lane);
            const int id = smartGen_Int(inf, key);
            if (id < 0 || id >= nPaths) continue;
            std::snprintf(key, sizeof key, "%s%sRate", pre, lane);
            k->lanes[k->nLanes] = paths[id];
            k->rate[k->nLanes] = k->rateMode ? smartGen_Num(inf, key, 0) : 0;
            k->lastTime[k->nLanes++] = -1e99;
        }
    }
    if (k->nLanes < 1) {
        LogWarnF(EC_Init, "%sNo valid lane path. Sink is ignored.\n", msg);
        return -1;
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s Sink %d", SinkPre, n);
    if (smartGen_ReadActivation(inf, pre, name, &k->maxExec, &k->startCond, &k->endCond, &k->active) < 0) return -2;
    k->addQuants = smartGen_IntOpt(inf, at("AddQuants"), 0);
    k->number = n;
    return 0;
}

} // namespace

tGenSinkTrack smartGen_TrackOf(const tTrafficObj *o, const tTrafficObjPriv *p, long cycle)
{
    tGenSinkTrack cur{};
    cur.objId = o->ObjId;
    cur.link = o->onJunction ? -1 : o->LinkObjId;
    cur.path = -1;
    cur.cycle = cycle;
    if (p->Routing.Kind == TrfRouting_DynPath || p->Route2DynPath == nullptr) {
        cur.path = p->Routing.nDynPath > 0 ? p->Routing.DynPathObjId[0] : -1;
        cur.s = o->sRoad;
    } else if (p->Route2DynPath->Count > 0) {
        // On a route the object's s is the route's: its first path's s comes from the route's
        // path list.
        cur.path = p->Route2DynPath->Paths[0];
        cur.s = RU_Route2DynPath_Get_sPath(p->Route2DynPath);
    }
    return cur;
}

namespace {

tGenSinkTrack trackOf(const tTrafficObj *o, const tTrafficObjPriv *p, long cycle)
{
    return smartGen_TrackOf(o, p, cycle);
}

// The position of object objId recorded in cycle `cycle`: at its own place i in the track, else
// looked up (the list shifts when objects leave it); empty when none.
tGenSinkTrack lastPosition(const tGenSinkTrack *track, int n, int i, int objId, long cycle)
{
    if (i < n && track[i].objId == objId && track[i].cycle == cycle) return track[i];
    for (int j = 0; j < n; j++)
        if (track[j].objId == objId && track[j].cycle == cycle) return track[j];
    return {};
}

bool listed(const int *lanes, int path)
{
    for (int k = 0; k < SGLanes_Max && lanes[k] >= 0; k++)
        if (lanes[k] == path) return true;
    return false;
}

// The link s of a tracked position: its lane path's s counts from the path's start, which lies
// at the low end of its link range along the reference line and at the high end against it.
double trackLinkS(const tGenSinkTrack &p, bool along)
{
    double s0 = 0, s1 = 0;
    if (roadLanePathGetLinkSRange(Env.Road, p.path, &s0, &s1) < 0) return NAN;
    return along ? std::min(s0, s1) + p.s : std::max(s0, s1) - p.s;
}

// Whether an object that moved from prev to cur drove over a border of lane section g: the one
// where the traffic of its direction leaves the range (leave) or enters it. Its direction is
// the one of its lane path in g, the previous one first. *upper the border's block.
bool overBorder(const tGenLaneSection &g, const tGenSinkTrack &prev, const tGenSinkTrack &cur, bool leave, int *upper)
{
    const bool prevOn = prev.link == g.linkObjId, curOn = cur.link == g.linkObjId;
    bool along;
    if (prevOn && listed(g.lower.lanes, prev.path)) along = true;
    else if (prevOn && listed(g.upper.lanes, prev.path)) along = false;
    else if (curOn && listed(g.lower.lanes, cur.path)) along = true;
    else if (curOn && listed(g.upper.lanes, cur.path)) along = false;
    else return false;
    // Traffic along the reference line enters at the lower block's border and leaves at the
    // upper one's; against it the other way round.
    *upper = along == leave;
    const tGenBlock &b = *upper ? g.upper : g.lower;
    if (!b.active) return false;
    // In travel direction: u grows with s along the reference line, falls against it.
    const double sign = along ? 1 : -1;
    const double uLine = sign * b.s;
    const double uPrev = prevOn ? sign * trackLinkS(prev, along) : 0, uCur = curOn ? sign * trackLinkS(cur, along) : 0;
    if ((prevOn && std::isnan(uPrev)) || (curOn && std::isnan(uCur))) return false;
    return smartGen_SinkLineCrossed(uLine, prevOn, uPrev, curOn, uCur) != 0;
}

// The sink that takes an object which moved from prev to cur at time t: the first one whose
// line and lane it crossed decides alone (its rate may refuse it). The sink's index, -1 none.
int sinkTaking(tSmartGenGlob *gen, const tGenSinkTrack &prev, const tGenSinkTrack &cur, double t)
{
    tRoadInst *road = Env.Road;
    for (int s = 0; s < gen->nSinks; s++) {
        tGenSink &k = gen->sinks[s];
        if (!k.active || (prev.link != k.linkObjId && cur.link != k.linkObjId)) continue;
        // The sink's lane paths run in the arriving direction; an object's s on its lane path
        // is the link s along the reference line and counts from the link end against it.
        const double len = RoadGetLinkLength(road, k.linkObjId);
        const double uLine = k.inRefDir > 0 ? k.sLink : len - k.sLink;
        const int lanePrev = prev.link == k.linkObjId ? sinkLane(k, prev.path) : -1;
        const int laneCur = cur.link == k.linkObjId ? sinkLane(k, cur.path) : -1;
        if (lanePrev < 0 && laneCur < 0) continue;
        if (!smartGen_SinkLineCrossed(uLine, lanePrev >= 0, prev.s, laneCur >= 0, cur.s)) continue;
        return smartGen_SinkTakes(&k, lanePrev >= 0 ? lanePrev : laneCur, t) ? s : -1;
    }
    return -1;
}

} // namespace

// Takes the generated object at index i of the preparation list out: its visible slot first,
// then into the bin list (freed by the next task).
void smartGen_TakeOut(tSmartGenGlob *gen, int i)
{
    tTrafficData &d = Traffic_Data;
    const tTrfObjPair q = d.PrepList[i];
    const int slot = q.Pub->TrfId;
    if (slot >= d.nObjManeuver && slot < d.nObjMax && d.PublicList[slot].Pub == q.Pub) p_ResetObjListCov(slot);
    gen->binList[gen->nBin++] = q;
    std::memmove(d.PrepList + i, d.PrepList + i + 1, sizeof(tTrfObjPair) * static_cast<size_t>(d.nPrep - i - 1));
    d.PrepList[--d.nPrep] = {};
    while (d.nObj > d.nObjManeuver && d.PublicList[d.nObj - 1].Pub == nullptr) d.nObj--;
}

int smartGen_SinkLineCrossed(double uLine, int prevOnLink, double uPrev, int curOnLink, double uCur)
{
    if (prevOnLink && curOnLink) return uPrev < uLine && uCur >= uLine;
    if (prevOnLink) return uPrev < uLine;
    if (curOnLink) return uCur >= uLine;
    return 0;
}

int smartGen_SinkTakes(tGenSink *k, int lane, double t)
{
    if (!k->rateMode) return 1;
    // Valid for all lanes, the sink's rate counts the takes of all its lanes together.
    const int r = k->allLanes ? 0 : lane;
    const double rate = k->rate[r];
    if (rate <= 0 || t - k->lastTime[r] < 3600.0 / rate - 1e-9) return 0;
    k->lastTime[r] = t;
    return 1;
}

int smartGen_ReadSinks(tInfo *inf, tSmartGenGlob *gen, tRoadInst *road)
{
    const int e0 = GetInfoErrorCount();
    const int n = smartGen_Count(inf, "Traffic.SmartGen.nSinks", SmartGen_nSourcesMax);
    if (GetInfoErrorCount() != e0) return -1;
    gen->sinkConsiderKind[0] = smartGen_Int(inf, "Traffic.SmartGen.Sink.ConsiderManObjs");
    gen->sinkConsiderKind[1] = 0;
    gen->sinkConsiderKind[2] = 1;
    if (n < 1) return 0;
    gen->sinks = static_cast<tGenSink *>(std::calloc(static_cast<size_t>(n), sizeof(tGenSink)));
    const int nTrack = gen->nObjsMax > 0 ? gen->nObjsMax : 1;
    gen->sinkTrack = static_cast<tGenSinkTrack *>(std::calloc(static_cast<size_t>(nTrack), sizeof(tGenSinkTrack)));
    if (gen->sinks == nullptr || gen->sinkTrack == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", SinkPre);
        return -1;
    }
    gen->nSinkTrack = nTrack;
    // Objects of the test run keep their last positions by their index.
    if (gen->sinkConsiderKind[SGKind_TestRun] && Traffic_Data.nObjManeuver > 0) {
        gen->sinkTrackMan = static_cast<tGenSinkTrack *>(
            std::calloc(static_cast<size_t>(Traffic_Data.nObjManeuver), sizeof(tGenSinkTrack)));
        if (gen->sinkTrackMan == nullptr) {
            LogErrF(EC_Init, "%s: Failed to allocate memory", SinkPre);
            return -1;
        }
        gen->nSinkTrackMan = Traffic_Data.nObjManeuver;
    }
    for (int i = 0; i < n; i++) {
        char pre[64];
        std::snprintf(pre, sizeof pre, "Traffic.SmartGen.Sink.%d.", i);
        tGenSink &k = gen->sinks[gen->nSinks];
        const int rc = readSink(inf, road, gen->sideAlong, i, pre, &k);
        if (rc == -2) return -1;
        if (rc < 0) continue;
        // The sinks alone run no generator cycle, where the conditions are evaluated: the sink
        // keeps the activity it starts with (inactive under a start condition).
        if (!gen->swarmOn && !gen->sourcesOn && (k.startCond != nullptr || k.endCond != nullptr))
            LogWarnF(EC_Init, "%s: Sink %d: %sStartCond and %sEndCond are not evaluated with the sinks alone", SinkPre, i,
                     pre, pre);
        for (int j = 0; j < gen->nSinks; j++) {
            const tGenSink &o = gen->sinks[j];
            if (o.linkObjId == k.linkObjId && o.inRefDir == k.inRefDir && std::fabs(o.sLink - k.sLink) < 5)
                LogWarnF(EC_Init, "%s: Sink %d is near already existing one", SinkPre, i);
        }
        gen->nSinks++;
    }
    smartGen_SrcSinkInRange(gen, 2);
    smartGen_DeclSrcSinkQuants(gen, 0, 2);
    return 0;
}

void smartGen_UpdSinks(tSmartGenGlob *gen, double t)
{
    if (gen->nSinks < 1) return;
    // With the sinks alone the generator's step does not run: their conditions are not evaluated.
    if (TrfSmartGen_Active(gen)) smartGen_UpdSinkActivation(gen);
    tTrafficData &d = Traffic_Data;
    // Objects of the test run, when the sinks take them: deactivated at the line.
    for (int i = 0; i < gen->nSinkTrackMan && i < d.nObjManeuver; i++) {
        tTrafficObj *o = d.PublicList[i].Pub;
        tTrafficObjPriv *p = d.PublicList[i].Priv;
        if (o == nullptr || p == nullptr || p->Deactivated || o->State == TrfState_Inactive) continue;
        const tGenSinkTrack prev = gen->sinkTrackMan[i];
        const tGenSinkTrack cur = trackOf(o, p, gen->sinkCycle);
        gen->sinkTrackMan[i] = cur;
        if (prev.objId != o->ObjId || prev.cycle != gen->sinkCycle - 1) continue;
        const int s = sinkTaking(gen, prev, cur, t);
        if (s < 0) continue;
        TrafficObj_Deactivate(o, p, 1);
        gen->nSinkTaken++;
        if (trfUtil::logOn()) {
            const tGenSink &k = gen->sinks[s];
            Log("%.3fs Traffic Object %s: object drove in sink on lane section %d\n", t, o->Name,
                smartGen_SectionAt(Env.Road, k.linkObjId, k.sLink));
        }
    }
    if (!gen->sinkConsiderKind[SGKind_Source] && !gen->sinkConsiderKind[SGKind_Swarm]) {
        gen->sinkCycle++;
        return;
    }
    int takenOut = 0;
    for (int i = 0; i < d.nPrep && i < gen->nSinkTrack; i++) {
        tTrafficObj *o = d.PrepList[i].Pub;
        tTrafficObjPriv *p = d.PrepList[i].Priv;
        const tGenSinkTrack prev = lastPosition(gen->sinkTrack, gen->nSinkTrack, i, o->ObjId, gen->sinkCycle - 1);
        const tGenSinkTrack cur = trackOf(o, p, gen->sinkCycle);
        gen->sinkTrack[i] = cur;
        // A waiting source object is never taken.
        if (prev.objId != o->ObjId || prev.cycle != gen->sinkCycle - 1 || o->OriginMark < SGKind_Swarm || o->OriginMark > SGKind_Source ||
            !gen->sinkConsiderKind[o->OriginMark] || IsWaitingSrcObj(p) || p->Deactivated)
            continue;
        if (sinkTaking(gen, prev, cur, t) < 0) continue;
        gen->sinkTrack[i] = {};
        gen->nSinkTaken++;
        // Into the disabled list, once: the lists let it go while no task runs. With the sinks
        // alone no task runs and there is no such list: it goes at once.
        if (gen->disabledList != nullptr) {
            trafficObj_QueueDisabledObject(o, p);
        } else if (gen->nBin < gen->nObjsMax) {
            smartGen_TakeOut(gen, i);
            i--;
            takenOut = 1;
        }
    }
    gen->sinkCycle++;
    // The simulation steps the objects of the internal list: those taken out leave it.
    if (takenOut) p_UpdateTrafficList();
}

void smartGen_BorderSinkSync(tSmartGenGlob *gen)
{
    if (gen->borderSink == nullptr) return;
    const tTrafficSwarmOLR *olr = gen->olr;
    auto kept = [olr](const tGenBorderSink &z) {
        for (int i = 0; olr != nullptr && i < olr->n; i++) {
            const tGenLaneSection &g = olr->ls[i];
            const tGenBlock &b = z.upper ? g.upper : g.lower;
            if (g.lsObjId == z.lsObjId && b.active && !b.isNew && listed(b.otherLanes, z.lane)) return true;
        }
        return false;
    };
    // A border that moved or went releases its lanes; their parked objects belong to no sink.
    for (int i = 0; i < SGBorder_Max; i++)
        if (gen->borderSink[i].used && !kept(gen->borderSink[i])) gen->borderSink[i] = {};
    for (int i = 0; olr != nullptr && i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        for (int upper = 0; upper < 2; upper++) {
            const tGenBlock &b = upper ? g.upper : g.lower;
            if (!b.active) continue;
            for (int k = 0; k < SGLanes_Max && b.otherLanes[k] >= 0; k++) {
                tGenBorderSink *end = gen->borderSink + SGBorder_Max;
                if (std::find_if(gen->borderSink, end, [&](const tGenBorderSink &z) {
                        return z.used && z.lsObjId == g.lsObjId && z.upper == upper && z.lane == b.otherLanes[k];
                    }) != end)
                    continue;
                tGenBorderSink *z = std::find_if(gen->borderSink, end, [](const tGenBorderSink &x) { return !x.used; });
                if (z == end) return; // more border lanes than slots
                *z = {1, g.lsObjId, upper, b.otherLanes[k], nullptr, nullptr};
            }
        }
    }
}

int smartGen_BorderSinkOf(const tSmartGenGlob *gen, const tTrafficObj *pub)
{
    for (int i = 0; gen->borderSink != nullptr && pub != nullptr && i < SGBorder_Max; i++)
        if (gen->borderSink[i].used && gen->borderSink[i].pub == pub) return i;
    return -1;
}

void smartGen_BorderSinkRelease(tSmartGenGlob *gen, const tTrafficObj *pub)
{
    const int z = smartGen_BorderSinkOf(gen, pub);
    if (z >= 0) gen->borderSink[z].pub = nullptr, gen->borderSink[z].priv = nullptr;
}

namespace {

// The objects parked in the sink slots now, in a short list: each object of the cycle is looked
// up there instead of in every slot. Taken anew whenever the step changes a slot.
struct tParked {
    const tTrafficObj *pub[SGBorder_Max];
    int n = 0;
    void take(const tSmartGenGlob *gen)
    {
        n = 0;
        for (int j = 0; j < SGBorder_Max; j++)
            if (gen->borderSink[j].used && gen->borderSink[j].pub != nullptr) pub[n++] = gen->borderSink[j].pub;
    }
    bool holds(const tTrafficObj *o) const { return std::find(pub, pub + n, o) != pub + n; }
};

} // namespace

void smartGen_UpdBorderSinks(tSmartGenGlob *gen)
{
    if (gen->borderSink == nullptr || gen->borderTrack == nullptr || gen->olr == nullptr) return;
    const tTrafficSwarmOLR *olr = gen->olr;
    tTrafficData &d = Traffic_Data;
    const long last = gen->borderCycle++;
    tParked parkedNow;
    parkedNow.take(gen);
    for (int i = 0; i < d.nPrep && i < gen->nBorderTrack; i++) {
        tTrafficObj *o = d.PrepList[i].Pub;
        tTrafficObjPriv *p = d.PrepList[i].Priv;
        if (o->OriginMark != SGKind_Swarm) continue;
        const tGenSinkTrack prev = lastPosition(gen->borderTrack, gen->nBorderTrack, i, o->ObjId, last - 1);
        const tGenSinkTrack cur = trackOf(o, p, last);
        gen->borderTrack[i] = cur;
        // A waiting object is never taken, nor one already on its way out of the simulation.
        if (prev.objId != o->ObjId || IsWaitingSrcObj(p) || p->Deactivated) continue;
        const bool parked = parkedNow.holds(o);
        for (int k = 0; k < olr->n; k++) {
            const tGenLaneSection &g = olr->ls[k];
            if (prev.link != g.linkObjId && cur.link != g.linkObjId) continue;
            int upper = 0;
            if (!overBorder(g, prev, cur, !parked, &upper)) continue;
            if (parked) {
                // Back inside the range: it leaves the simulation.
                trafficObj_QueueDisabledObject(o, p);
                parkedNow.take(gen);
                break;
            }
            tGenBorderSink *z = nullptr;
            for (int j = 0; j < SGBorder_Max && z == nullptr; j++) {
                tGenBorderSink &x = gen->borderSink[j];
                if (x.used && x.lsObjId == g.lsObjId && x.upper == upper && x.lane == prev.path) z = &x;
            }
            if (z == nullptr) {
                trafficObj_QueueDisabledObject(o, p);
                parkedNow.take(gen);
                break;
            }
            // The one parked before leaves the simulation; this one drives on, seen by no slot.
            if (z->pub != nullptr) trafficObj_QueueDisabledObject(z->pub, z->priv);
            z->pub = o;
            z->priv = p;
            const int slot = o->TrfId;
            if (slot >= d.nObjManeuver && slot < d.nObjMax && d.PublicList[slot].Pub == o) p_ResetObjListCov(slot);
            while (d.nObj > d.nObjManeuver && d.PublicList[d.nObj - 1].Pub == nullptr) d.nObj--;
            parkedNow.take(gen);
            break;
        }
    }
}
