// Smart traffic generator, what the swarm generator is told of the test run when it fills the
// operating range: the states of the traffic lights (their controllers' phases and the time
// left in them, so that it queues traffic at a red light and keeps the road beyond it as empty
// as the light's phase has left it) and, with ConsiderManObjs, the test run's own objects, which
// it places among its cells so that no generated object stands on one. The copies are made on
// the simulation thread at the start of the test run and of every range task; the generation
// reads them on the preparation side while the task runs.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/AutoDrv.h"
#include "traffic/TrfLight.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char *SwarmMsg = "Smart Traffic Generator (Traffic Swarm)";

// A test-run object the swarm takes into account: movable, a bicycle or any vehicle.
bool considered(const tTrafficObj *pub, const tTrafficObjPriv *priv)
{
    return pub != nullptr && priv != nullptr && pub->ObjectKind == TrfObjKind_Movable &&
           priv->ObjectClass > TrfClass_People;
}

// The template whose cell stands for an object of length len: the longest not longer than it
// (else the shortest), so that the cell holds no more road than the object does and a row of
// test-run objects close behind each other does not overlap in the swarm's cells; -1 none.
int templateFor(const tCreationCfg *cfg, double len)
{
    int best = -1, shortest = -1;
    for (int j = 0; j < cfg->nTemplates && cfg->lengths != nullptr; j++) {
        const double l = cfg->lengths[j];
        if (shortest < 0 || l < cfg->lengths[shortest]) shortest = j;
        if (l <= len + 1e-9 && (best < 0 || l > cfg->lengths[best])) best = j;
    }
    return best >= 0 ? best : shortest;
}

// The record of one test-run object as the swarm generator reads it (its road position
// refreshed by refresh()): its vehicle and driver values from its autonomous driver, else the
// values of an average car and driver; characteristics of an average driver.
void fillValues(tSmartGenManObj &m, const tTrafficObj *pub, const tTrafficObjPriv *priv, const tCreationCfg *cfg)
{
    tTrafficSDObjIn &o = m.rec;
    o = {};
    o.CatId = templateFor(cfg, pub->Length);
    o.LinkObjId = -1;
    o.RouteId = o.PathObjId = o.JuncPathObjId = -1;
    const tAutoDrv *ad = priv->AutoDrv;
    if (ad != nullptr) {
        o.AxMax = ad->LVD.AxMaxPar;
        o.vMax = ad->LVD.vMax * 3.6;
        o.mass = ad->LVD.InvMass > 0 ? 1 / ad->LVD.InvMass : 1500;
        o.Pmax = ad->LVD.Pmax / 1000;
        o.AxMin_CPV = ad->CPV.DecMax;
        o.AyMax = ad->AccLatMax;
        o.MergeCautious = ad->MergeCautious;
    } else {
        o.AxMax = 5, o.vMax = 150, o.mass = 1500, o.Pmax = 100;
        o.AxMin_CPV = -2, o.AyMax = 4, o.MergeCautious = 0.8;
    }
    o.Unused = 0.2;
    o.DrvCatId = -1;
    o.Gap = -1.0;
    std::fill(o.HDM, o.HDM + TrafficSD_nHDM, 0.5);
    std::fill(o.J, o.J + TrafficSD_nJunc, 0.5);
    std::fill(o.L, o.L + TrafficSD_nLat, 0.5);
}

// The road position of a test-run object now: its rear on the path it is on (a path list) or on
// its route, its speed (km/h, as the swarm generator reads its speeds); off the road (hidden,
// inactive) it has no link and is not handed over.
void refresh(tSmartGenManObj &m, tRoadInst *road)
{
    const tTrafficObj *pub = Traffic_GetByTrfId(m.trfId);
    const tTrafficObjPriv *priv = p_Traffic_GetByTrfId_p(m.trfId);
    tTrafficSDObjIn &o = m.rec;
    o.LinkObjId = -1;
    if (pub == nullptr || priv == nullptr || !trafficObj_IsVisible(pub)) return;
    const auto &rt = priv->Routing;
    if (rt.Kind == TrfRouting_DynPath || rt.Kind == TrfRouting_CustomPath) {
        // Its road coordinates are those of the path it is on.
        const int path = rt.RoadPath != nullptr ? rt.RoadPath->objId : rt.nDynPath > 0 ? rt.DynPathObjId[0] : -1;
        if (path < 0) return;
        o.PosKind = TrafficSD_Pos_Path;
        o.RouteId = -1;
        o.PathObjId = path;
    } else {
        const int id = RoadRouteObjIdGetRouteId(road, rt.RouteObjId);
        if (id < 0) return;
        o.PosKind = TrafficSD_Pos_Route;
        o.RouteId = id;
        o.PathObjId = -1;
    }
    o.LinkObjId = pub->onJunction ? -1 : pub->LinkObjId;
    o.JuncPathObjId = -1;
    o.s = std::max(0.0, pub->sRoad - priv->Fr12CoM);
    o.v = o.vDesired = pub->LongVel * 3.6;
}

// The swarm generator's fill of area with the test-run objects in (none when in is empty).
int genArea(tCreationCfg *cfg, tTrafficSDArea *area, tTrafficSDEgo *ego, std::vector<tTrafficSDObjIn> &in)
{
    area->nObjIn = static_cast<int>(in.size());
    area->ObjIn = in.empty() ? nullptr : in.data();
    area->nObj = 0;
    area->Obj = nullptr;
    return TrafficSD_Gen_Area(cfg->sd, area, ego);
}

} // namespace

int smartGen_InputsNew(tSmartGenGlob *gen)
{
    gen->nLights = 0;
    if (TrfLight.nObj > 0) {
        gen->lights = static_cast<tTrafficSDCtrlIn *>(std::calloc(static_cast<size_t>(TrfLight.nObj), sizeof(tTrafficSDCtrlIn)));
        if (gen->lights == nullptr) {
            LogErrF(EC_Init, "Smart Traffic Generator: couldn't allocate enough memory for feature");
            return -1;
        }
        gen->nLights = TrfLight.nObj;
    }
    gen->nManObjCopies = 0;
    const tTrafficData &d = Traffic_Data;
    if (gen->considerManObjs && d.nObjManeuver > 0 && gen->swarmCreation != nullptr) {
        gen->manObjs = static_cast<tSmartGenManObj *>(std::calloc(static_cast<size_t>(d.nObjManeuver), sizeof(tSmartGenManObj)));
        if (gen->manObjs == nullptr) {
            LogErrF(EC_Init, "Smart Traffic Generator: couldn't allocate enough memory for feature");
            return -1;
        }
        for (int i = 0; i < d.nObjManeuver; i++) {
            const tTrafficObj *pub = Traffic_GetByTrfId(i);
            const tTrafficObjPriv *priv = p_Traffic_GetByTrfId_p(i);
            if (!considered(pub, priv)) continue;
            tSmartGenManObj &m = gen->manObjs[gen->nManObjCopies++];
            m.trfId = i;
            fillValues(m, pub, priv, gen->swarmCreation);
        }
    }
    smartGen_InputsCopy(gen);
    return 0;
}

void smartGen_InputsCopy(tSmartGenGlob *gen)
{
    for (int i = 0; i < gen->nLights && i < TrfLight.nObj; i++) {
        const tTrfLightObj &l = TrfLight.Obj[i];
        tTrafficSDCtrlIn &c = gen->lights[i];
        c.CtrlObjId = l.CtrlObjId;
        // The phase with the time it has left: the swarm generator counts the time the light
        // has been in it from the controller's phase time.
        c.iPhase = l.State >= 1 && l.State <= 4 ? static_cast<int>(l.State) : 0;
        c.tOffset = l.tRemain;
    }
    for (int i = 0; i < gen->nManObjCopies; i++) refresh(gen->manObjs[i], gen->road);
}

void smartGen_InputsDelete(tSmartGenGlob *gen)
{
    std::free(gen->lights);
    gen->lights = nullptr;
    gen->nLights = 0;
    std::free(gen->manObjs);
    gen->manObjs = nullptr;
    gen->nManObjCopies = 0;
}

int smartGen_GenArea(tSmartGenGlob *gen, tCreationCfg *cfg, int phase, tTrafficSDArea *area, tTrafficSDEgo *ego)
{
    area->nCtrl = gen->nLights;
    area->Ctrl = gen->nLights > 0 ? gen->lights : nullptr;
    // The test-run objects on the area's links: where else they stand they take no cell.
    std::vector<int> idx;
    for (int i = 0; i < gen->nManObjCopies; i++) {
        const int link = gen->manObjs[i].rec.LinkObjId;
        for (int k = 0; link >= 0 && k < area->nLink; k++)
            if (area->Link[k].LinkObjId == link) {
                idx.push_back(i);
                break;
            }
    }
    std::vector<tTrafficSDObjIn> in;
    for (int i : idx) in.push_back(gen->manObjs[i].rec);
    const int rc = genArea(cfg, area, ego, in);
    area->nObjIn = 0;
    area->ObjIn = nullptr; // the records are this request's
    if (rc == 0 || in.empty()) return rc;
    // The swarm generator refuses the whole fill for one object it cannot place (one that
    // overlaps another, one whose position it cannot find). Without them the fill may still
    // succeed: the objects are tried one by one, each kept when the fill succeeds with it, the
    // others left out of this fill with one warning naming them (once per object and test run).
    // When the fill fails without any of them, it is not theirs to answer for.
    in.clear();
    if (genArea(cfg, area, ego, in) < 0) {
        area->ObjIn = nullptr;
        return -1;
    }
    std::vector<int> left;
    for (int i : idx) {
        in.push_back(gen->manObjs[i].rec);
        tTrafficSDArea trial = *area;
        if (genArea(cfg, &trial, ego, in) == 0) {
            std::free(area->Obj);
            *area = trial;
            continue;
        }
        in.pop_back();
        left.push_back(i);
    }
    area->nObjIn = 0;
    area->ObjIn = nullptr;
    std::string names;
    for (int i : left) {
        tSmartGenManObj &m = gen->manObjs[i];
        if (m.warned) continue;
        m.warned = 1;
        const tTrafficObj *pub = Traffic_GetByTrfId(m.trfId);
        char one[64];
        std::snprintf(one, sizeof one, "%s'%s' (traffic object %d)", names.empty() ? "" : ", ",
                      pub != nullptr ? pub->Name : "", m.trfId);
        names += one;
    }
    if (!names.empty())
        LogWarnF(static_cast<unsigned>(phase + 1), "%s: test-run object(s) %s cannot be placed among the swarm's objects (overlapping "
                 "another or off its road) and are left out of its generation there", SwarmMsg, names.c_str());
    return 0;
}
