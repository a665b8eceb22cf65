// Smart traffic generator, the borders of the operating range as sources: the lanes where
// traffic enters the range with room for it (the stretch up to the first object there), and the
// swarm density the tasks take over when it is changed at run time. Simulation thread, while no
// task runs; allocates nothing.
#include "traffic/TrafficSmartGen_Internal.h"

#include "driver/env/Environment.h"
#include "road/network/RoadLink.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool densityOn(double ratio)
{
    return ratio > 1e-9 || std::abs(ratio + 1) < 1e-9;
}

// Distance inward from the border at link s `border` of the nearest object on lane path `lane`
// of link `link` (traffic along the reference line: inward is toward higher s); inf none.
double firstObject(int link, int lane, bool along, double border)
{
    const tTrafficData &d = Traffic_Data;
    double first = std::numeric_limits<double>::infinity();
    double length = -1;
    for (int i = 0; i < d.nInternal; i++) {
        const tTrafficObj *o = d.InternalList[i].Pub;
        const tTrafficObjPriv *p = d.InternalList[i].Priv;
        if (o == nullptr || p == nullptr || o->LinkObjId != link || p->Routing.nDynPath < 1 ||
            p->Routing.DynPathObjId[0] != lane)
            continue;
        // The lane path runs with the traffic: along the reference line its s is the link s.
        if (!along && length < 0) length = RoadGetLinkLength(Env.Road, link);
        const double s = along ? o->sRoad : length - o->sRoad;
        first = std::min(first, std::max(0.0, along ? s - border : border - s));
    }
    return first;
}

} // namespace

double smartGen_DensityRatio(double percent)
{
    return percent < -1e-9 ? -1.0 : std::clamp(percent / 100.0, 0.0, 1.0);
}

int smartGen_BorderRoom(tSmartGenGlob *gen)
{
    gen->nRoom = 0;
    const tTrafficSwarmOLR *olr = gen->olr;
    if (olr == nullptr || gen->room == nullptr || olr->nRoute <= 0) return 0;
    const tGenLaneSection &back = olr->ls[0];
    const tGenBlock *backIn = back.dir > 0 ? &back.lower : &back.upper;
    for (int i = 0; i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        const double lo = std::min(g.sBehind, g.sAhead), hi = std::max(g.sBehind, g.sAhead);
        for (const tGenBlock *b : {&g.lower, &g.upper}) {
            if (!b->active) continue;
            const bool along = b == &g.lower; // its traffic enters at the low-s border
            // Inward from the border: the range's part of the section, on the route not beyond
            // the ego (objects appear at the border, not beside the ego).
            double reach = along ? hi - b->s : b->s - lo;
            if (g.iPass >= 0) reach = std::min(reach, (i == 0 && b == backIn ? gen->coveredBehind : gen->coveredAhead) -
                                                          gen->fillLinkSourceSpace);
            for (int k = 0; k < SGLanes_Max && b->lanes[k] >= 0; k++) {
                const double first = firstObject(g.linkObjId, b->lanes[k], along, b->s);
                const double room = std::min(reach, first - gen->fillLinkSourceSpace);
                if (room <= gen->fillLinkMinLength || gen->nRoom >= SGRoom_Max) continue;
                tGenRoom &r = gen->room[gen->nRoom++];
                r.ls = i;
                r.lane = b->lanes[k];
                r.lo = along ? b->s : b->s - room;
                r.hi = along ? b->s + room : b->s;
            }
        }
    }
    return gen->nRoom;
}

void smartGen_DensityChanges(tSmartGenGlob *gen)
{
    const bool sim = densityOn(smartGen_DensityRatio(gen->densitySim)), prep = densityOn(gen->densityPrep);
    if (!sim && prep) smartGen_QueueTask(gen, SGTask_ClearSrc);
    else if (sim && !prep) smartGen_QueueTask(gen, SGTask_FillEmptySrc);
}
