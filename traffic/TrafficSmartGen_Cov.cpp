// Smart traffic generator, covering range: which generated objects near the ego are visible,
// each in a numbered slot of the public list whose mirror record its quantities read, filled
// every cycle. Simulation thread; allocates nothing.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/Lights.h"
#include "traffic/Traffic.h"
#include "traffic/Traffic_Internal.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The slot (public index) the object holds, -1 none.
int slotOf(const tTrafficData &d, const tTrafficObj *o)
{
    const int i = o->TrfId;
    return i >= d.nObjManeuver && i < d.nObjMax && d.PublicList[i].Pub == o ? i : -1;
}

// The mirror record of slot i receives what its quantities show of the occupant.
void copyToMirror(tTrafficMirror &m, const tTrafficObj *o, const tTrafficObjPriv *p)
{
    tTrafficObj &r = m.Obj;
    r.TrfId = o->TrfId;
    r.ObjId = o->ObjId;
    r.AnimCatId = o->AnimCatId;
    r.DetectLevel = o->DetectLevel;
    r.State = o->State;
    r.sRoad = o->sRoad;
    r.tRoad = o->tRoad;
    r.t2Ref = o->t2Ref;
    r.Distance = o->Distance;
    r.LongVel = o->LongVel;
    r.LongAcc = o->LongAcc;
    r.LatVel = o->LatVel;
    std::memcpy(r.r_zyx, o->r_zyx, sizeof r.r_zyx);
    std::memcpy(r.RotMat, o->RotMat, sizeof r.RotMat);
    std::memcpy(r.t_0, o->t_0, sizeof r.t_0);
    std::memcpy(r.GCS, o->GCS, sizeof r.GCS);
    std::memcpy(r.v_0, o->v_0, sizeof r.v_0);
    std::memcpy(r.a_0, o->a_0, sizeof r.a_0);
    std::memcpy(r.v_1, o->v_1, sizeof r.v_1);
    std::memcpy(r.a_1, o->a_1, sizeof r.a_1);
    r.rxv = o->rxv, r.ryv = o->ryv, r.rzv = o->rzv;
    r.LinkObjId = o->LinkObjId;
    r.onJunction = o->onJunction;
    r.JuncObjId = o->JuncObjId;
    r.nextJuncObjId = o->nextJuncObjId;
    r.s2nextJunc = o->s2nextJunc;
    r.s2lastJunc = o->s2lastJunc;
    r.LaneId = o->LaneId;
    r.Lane.Act = o->Lane.Act;
    r.Length = o->Length, r.Width = o->Width, r.Height = o->Height;
    m.Ext.LightsBm = p->Lights != nullptr ? Lights_Get_Bitmask(p->Lights) : 0;
}

void mirrorLeaving(tTrafficMirror &m)
{
    m.Obj.AnimCatId = -1;
    m.Obj.TrfId = -1;
    m.Obj.t_0[2] = -1000.0;
    m.Obj.State = TrfState_Leaving;
}

} // namespace

void get_CovRange(double centre[3], double *radius, const double range[2], double offset)
{
    const tTrafficObj *ego = Traffic_Data.nEgo > 0 ? &Traffic_Data.Ego[0] : nullptr;
    double x[3], dir[3], v;
    if (SimCore.State == SCState_Simulate && ego != nullptr) {
        std::memcpy(x, ego->t_0, sizeof x);
        dir[0] = ego->RotMat[0], dir[1] = ego->RotMat[3], dir[2] = ego->RotMat[6];
        v = ego->LongVel;
    } else {
        // Before the simulation: the start pose of the maneuver layer.
        std::memcpy(x, DrivMan.Start.Pos, sizeof x);
        const double yaw = DrivMan.Start.Orient[2], pitch = DrivMan.Start.Orient[1];
        dir[0] = std::cos(yaw) * std::cos(pitch), dir[1] = std::sin(yaw) * std::cos(pitch), dir[2] = -std::sin(pitch);
        v = DrivMan.Start.Velocity;
    }
    for (int k = 0; k < 3; k++) centre[k] = x[k] + offset * dir[k];
    *radius = std::clamp(range[0] + v * (range[1] - range[0]) / 40.0, std::min(range[0], range[1]),
                         std::max(range[0], range[1]));
}

int p_Traffic_Data_UpdCovRange(const double centre[3], double radius, int initial, const int enable[3],
                               const char *msgPre, int *warned)
{
    tTrafficData &d = Traffic_Data;
    if (d.nMirror <= 0) return 0;
    const double R2 = radius * radius;
    auto excluded = [&](const tTrafficObj *o, tTrafficObjPriv *p) {
        const double dx = o->t_0[0] - centre[0], dy = o->t_0[1] - centre[1];
        p->d2Ego = dx * dx + dy * dy;
        const int kind = o->OriginMark >= 0 && o->OriginMark < 3 ? o->OriginMark : 0;
        return p->Deactivated || IsWaitingSrcObj(p) || (p->d2Ego >= R2 && enable[kind]);
    };
    // Release: excluded occupants give their slot up when they are gone or far off.
    for (int i = d.nObjManeuver; i < d.nInternal; i++) {
        tTrafficObj *o = d.InternalList[i].Pub;
        tTrafficObjPriv *p = d.InternalList[i].Priv;
        const int slot = slotOf(d, o);
        if (slot < 0 || !excluded(o, p)) continue;
        const int kind = o->OriginMark >= 0 && o->OriginMark < 3 ? o->OriginMark : 0;
        if (o->State == TrfState_Inactive || p->Deactivated || (p->d2Ego > 4 * R2 && enable[kind])) {
            p_ResetObjListCov(slot);
            if (slot == d.nObj - 1) d.nObj--;
        } else if (o->State == TrfState_Moving) {
            o->State = TrfState_Leaving;
            mirrorLeaving(d.Mirror[slot - d.nObjManeuver]);
        }
    }
    while (d.nObj > d.nObjManeuver && d.PublicList[d.nObj - 1].Pub == nullptr) d.nObj--;
    // Assign: visible objects in internal-list order take the first free slot.
    int handled = 0;
    for (int i = d.nObjManeuver; i < d.nInternal; i++) {
        tTrafficObj *o = d.InternalList[i].Pub;
        tTrafficObjPriv *p = d.InternalList[i].Priv;
        if (excluded(o, p)) continue;
        if (++handled > d.nMirror) {
            if (!*warned) {
                *warned = 1;
                LogWarnF(initial ? EC_Init : EC_Sim,
                         "%s: Covering range list full. Increase maximum number of objects in covering range.", msgPre);
            }
            break;
        }
        int slot = slotOf(d, o);
        if (slot < 0) {
            for (int k = d.nObjManeuver; k < d.nObjMax && slot < 0; k++)
                if (d.PublicList[k].Pub == nullptr) slot = k;
            if (slot < 0) continue;
            d.PublicList[slot] = d.InternalList[i];
            if (d.VehicleList != nullptr && d.nEgo + slot < d.nVehicleCapacity) d.VehicleList[d.nEgo + slot] = o;
            if (slot >= d.nObj) d.nObj = slot + 1;
            o->TrfId = slot;
            std::memcpy(o->Name, d.Mirror[slot - d.nObjManeuver].Obj.Name, sizeof o->Name);
        }
        // The fade-in time is not kept per object: a visible object enters at once.
        if (o->State == TrfState_Leaving) o->State = TrfState_Moving;
        copyToMirror(d.Mirror[slot - d.nObjManeuver], o, p);
    }
    Traffic.nObjs = d.nObj;
    return 0;
}

void smartGen_UpdCovRange(tSmartGenGlob *gen, int initial)
{
    if (initial) {
        // The slots behind the test run's objects start empty: the store's spare records of
        // the test run that sit there hold no object.
        tTrafficData &d = Traffic_Data;
        for (int k = d.nObjManeuver; k < d.nObjMax; k++) {
            d.PublicList[k] = {};
            if (d.VehicleList != nullptr && d.nEgo + k < d.nVehicleCapacity) d.VehicleList[d.nEgo + k] = nullptr;
        }
        d.nObj = d.nObjManeuver;
    }
    double centre[3], radius;
    get_CovRange(centre, &radius, gen->covRange, gen->covOffset);
    p_Traffic_Data_UpdCovRange(centre, radius, initial, gen->covEnable, "Smart Traffic Generator", &gen->covWarned);
}
