// Smart traffic generator, the borders of the operating range as sources: one waiting swarm
// object per lane where traffic enters the range, its slot kept across range updates by the
// lane's identity, the filling and clearing tasks on the slots, and the swarm density the tasks
// take over when it is changed at run time. Simulation thread unless a function says otherwise.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "driver/env/Environment.h"
#include "road/network/RoadLanePath.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double Unset = -99999.0;
// The waiting object stands this far inside the range's border, so that the range holds it.
constexpr double Inward = 1.0; // [m]

bool densityOn(double ratio)
{
    return ratio > 1e-9 || std::abs(ratio + 1) < 1e-9;
}

bool listed(const int *lanes, int path)
{
    for (int k = 0; k < SGLanes_Max && lanes[k] >= 0; k++)
        if (lanes[k] == path) return true;
    return false;
}

// Whether the range keeps slot z's border where it was (its block active and not new, its lane
// still listed).
bool borderKept(const tTrafficSwarmOLR *olr, const tGenBorderSlot &z)
{
    for (int i = 0; olr != nullptr && i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        if (g.lsObjId != z.lsObjId) continue;
        const tGenBlock &b = z.upper ? g.upper : g.lower;
        if (b.active && !b.isNew && listed(b.lanes, z.lane)) return true;
    }
    return false;
}

int findSlot(const tSmartGenGlob *gen, int lsObjId, int upper, int lane)
{
    for (int i = 0; i < SGBorder_Max; i++) {
        const tGenBorderSlot &z = gen->border[i];
        if (z.used && z.lsObjId == lsObjId && z.upper == upper && z.lane == lane) return i;
    }
    return -1;
}

// Where on lane path `lane` an object entering at link s `border` waits: inward by Inward, the
// path's s counted in its direction of travel. -1 when the lane path has no link range.
double waitPos(int lane, bool along, double border)
{
    double s0 = 0, s1 = 0;
    if (roadLanePathGetLinkSRange(Env.Road, lane, &s0, &s1) < 0) return -1;
    const double lo = std::min(s0, s1), hi = std::max(s0, s1);
    return std::max(0.0, along ? border - lo + Inward : hi - border + Inward);
}

// The density and car ratio the range's items carry into border slot z's lane over the first
// FillLinkSourceSpace (at least 1 m) inside its border; the outputs keep what they hold when
// the border is not in the range or the query fails.
void borderDensity(tSmartGenGlob *gen, const tGenRouteDensList *along, const tGenBorderSlot &z, double *rho,
                   double *ratio)
{
    const tTrafficSwarmOLR *olr = gen->olr;
    for (int i = 0; i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        const tGenBlock &b = z.upper ? g.upper : g.lower;
        if (g.lsObjId != z.lsObjId || !b.active) continue;
        const double lo = std::min(g.sBehind, g.sAhead), hi = std::max(g.sBehind, g.sAhead);
        const double space = std::max(gen->fillLinkSourceSpace, 1.0);
        // Inward: up the link from the lower block's border, down it from the upper one's.
        const double s0 = z.upper ? std::max(lo, b.s - space) : b.s, s1 = z.upper ? b.s : std::min(hi, b.s + space);
        double r = *rho, c = *ratio;
        if (getDensityInRange(gen->road, along, g.linkObjId, z.upper ? -1 : 1, s0, s1, *rho, *ratio, 1, &z.lane, &r, &c) == 0)
            *rho = r, *ratio = c;
        return;
    }
}

} // namespace

double smartGen_DensityRatio(double percent)
{
    return percent < -1e-9 ? -1.0 : std::clamp(percent / 100.0, 0.0, 1.0);
}

void smartGen_BorderSync(tSmartGenGlob *gen)
{
    if (gen->border == nullptr) return;
    const tTrafficSwarmOLR *olr = gen->olr;
    // A border that moved or went releases its slot; its waiting object then holds none.
    for (int i = 0; i < SGBorder_Max; i++)
        if (gen->border[i].used && !borderKept(olr, gen->border[i])) gen->border[i] = {};
    for (int i = 0; olr != nullptr && i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        for (int upper = 0; upper < 2; upper++) {
            const tGenBlock &b = upper ? g.upper : g.lower;
            if (!b.active) continue;
            for (int k = 0; k < SGLanes_Max && b.lanes[k] >= 0; k++) {
                if (findSlot(gen, g.lsObjId, upper, b.lanes[k]) >= 0) continue;
                const double s = waitPos(b.lanes[k], !upper, b.s);
                if (s < 0) continue;
                tGenBorderSlot *z = std::find_if(gen->border, gen->border + SGBorder_Max,
                                                 [](const tGenBorderSlot &x) { return !x.used; });
                if (z == gen->border + SGBorder_Max) return; // more border lanes than slots
                *z = {};
                z->used = 1;
                z->lsObjId = g.lsObjId;
                z->upper = upper;
                z->lane = b.lanes[k];
                z->linkObjId = g.linkObjId;
                z->sPath = s;
                z->predecessor = z->lastObj = -1;
            }
        }
    }
}

int smartGen_BorderPrep(tSmartGenGlob *gen)
{
    if (gen->border == nullptr || !gen->swarmOn || !densityOn(gen->densityPrep)) return 0;
    int n = 0;
    for (int i = 0; i < SGBorder_Max; i++) {
        tGenBorderSlot &z = gen->border[i];
        if (z.used && z.waitObj == 0) z.inTask = 1, n++;
    }
    return n;
}

int smartGen_FillBorders(tSmartGenGlob *gen)
{
    gen->nBorderDescs = 0;
    tCreationCfg *cfg = gen->swarmCreation;
    if (cfg == nullptr || cfg->sd == nullptr || gen->border == nullptr) return 0;
    int rc = 0;
    // With road priorities propagated a lane's object comes at the density and car ratio the
    // range carries into the lane at its border, which the swarm generator takes as given.
    const tGenRouteDensList *along = smartGen_RangeDensities(gen, gen->olr);
    for (int i = 0; i < SGBorder_Max; i++) {
        const tGenBorderSlot &z = gen->border[i];
        if (!z.used || !z.inTask) continue;
        double rho = gen->densityPrep, ratio = gen->carRatio;
        if (along != nullptr) borderDensity(gen, along, z, &rho, &ratio);
        tTrafficSDSource src{};
        src.Route = {TrafficSD_Kind_LanePath, z.lane, rho, ratio, 0, 0};
        src.s = z.sPath;
        if (along != nullptr) TrafficSD_Set_RoadDensMode(cfg->sd, 0);
        const int rcSrc = TrafficSD_Gen_Source(cfg->sd, &src);
        if (along != nullptr) TrafficSD_Set_RoadDensMode(cfg->sd, 2);
        if (rcSrc < 0 || src.Route.ObjId != z.lane) {
            if (trfUtil::logOn()) Log("SmartTrf: Failed to create traffic objects in source on path %d, s=%.2f \n", z.lane, z.sPath);
            rc = -1;
            continue;
        }
        tGenBorderDesc &d = gen->borderDescs[gen->nBorderDescs++];
        d.slot = i;
        d.desc = src.Obj;
        d.desc.PathObjId = z.lane;
        d.desc.s = z.sPath;
    }
    return rc;
}

void smartGen_MakeBorderObjs(tSmartGenGlob *gen)
{
    tCreationCfg *cfg = gen->swarmCreation;
    for (int i = 0; i < gen->nBorderDescs && cfg != nullptr; i++) {
        const tGenBorderDesc &d = gen->borderDescs[i];
        tGenBorderSlot &z = gen->border[d.slot];
        if (!z.used || !z.inTask || z.waitObj != 0) continue;
        if (p_Traffic_Data_SmartGen_nPrepList() >= p_Traffic_Data_SmartGen_nPrepListMax()) {
            if (!gen->listFullWarned) {
                gen->listFullWarned = 1;
                LogWarnF(EC_Sim, "Smart Traffic Generator: Traffic object list full. Increase number of maximum internal traffic objects.");
            }
            break;
        }
        tSmartGenNewObj o{};
        const int index = Traffic_Data.nObjManeuver + gen->nCreated;
        if (smartGen_NewObj(gen, SGKind_Swarm, cfg, 1, &d.desc, index, z.lastObj, &o, 0, Unset) < 0) continue;
        gen->nCreated++;
        z.waitObj = o.pub->ObjId;
        z.predecessor = o.predecessor;
        z.departDist = o.departDist;
    }
    gen->nBorderDescs = 0;
    // A slot whose sample failed asks again with the next filling task.
    for (int i = 0; gen->border != nullptr && i < SGBorder_Max; i++) gen->border[i].inTask = 0;
}

void smartGen_ClearBorders(tSmartGenGlob *gen)
{
    for (int i = 0; gen->border != nullptr && i < SGBorder_Max; i++) {
        tGenBorderSlot &z = gen->border[i];
        if (!z.used || z.waitObj == 0) continue;
        tTrafficObj *pub = Traffic_GetByObjId(z.waitObj);
        tTrafficObjPriv *priv = p_Traffic_GetByObjId_p(z.waitObj);
        z.waitObj = 0;
        if (pub != nullptr && priv != nullptr && IsWaitingSrcObj(priv)) trafficObj_QueueDisabledObject(pub, priv);
    }
}

int smartGen_BorderSlotOf(const tSmartGenGlob *gen, int objId)
{
    for (int i = 0; gen->border != nullptr && objId != 0 && i < SGBorder_Max; i++)
        if (gen->border[i].used && gen->border[i].waitObj == objId) return i;
    return -1;
}

void smartGen_DensityChanges(tSmartGenGlob *gen)
{
    const bool sim = densityOn(smartGen_DensityRatio(gen->densitySim)), prep = densityOn(gen->densityPrep);
    if (!sim && prep) {
        gen->clearSwarm = 1;
        smartGen_QueueTask(gen, SGTask_ClearSrc);
    } else if (sim && !prep) {
        smartGen_QueueTask(gen, SGTask_FillEmptySrc);
    }
}
