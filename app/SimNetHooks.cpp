// The distributed simulation's view of the vehicle and of the traffic objects: the own car's
// quantities and its trailers' motion for the data set, the objects the master drives and its
// traffic lights, and the objects that stand for the other programs' cars, read and placed by
// the traffic step, and the lights a slave takes from the master. Called in the cycle: copies
// only.

#include "app/App_Internal.h"
#include "cosim/simnet/SimNet_Internal.h"
#include "driver/env/TrafficObj.h"
#include "traffic/Traffic.h"
#include "traffic/TrfLight.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstring>

namespace {

void copy3(double dst[3], const double src[3])
{
    memcpy(dst, src, 3 * sizeof(double));
}

int vhclGet(tSimNet_VhclElm *v, tSimNet_TrElm tr[SIMNET_MAX_TRAILERS])
{
    const tFrameMotion &f = Vehicle.Fr1;
    copy3(v->Fr1.t_0, f.t_0);
    copy3(v->Fr1.r_zyx, f.r_zyx);
    copy3(v->Fr1.v_0, f.v_0);
    copy3(v->Fr1.rv_zyx, f.rv_zyx);
    copy3(v->Fr1.a_0, f.a_0);
    copy3(v->Fr1.ra_zyx, f.ra_zyx);
    v->SteerAng = Vehicle.Steer.Ang;
    v->SteerTrq = Vehicle.Steer.Trq;
    v->v = Vehicle.v;
    v->Yaw = Vehicle.Yaw;
    v->YawRate = Vehicle.YawRate;
    v->YawAcc = Vehicle.YawAcc;
    v->Roll = Vehicle.Roll;
    v->RollVel = Vehicle.RollVel;
    v->RollAcc = Vehicle.RollAcc;
    v->Pitch = Vehicle.Pitch;
    v->PitchVel = Vehicle.PitchVel;
    v->PitchAcc = Vehicle.PitchAcc;
    v->sRoad = Vehicle.sRoad;
    v->tRoad = Vehicle.tRoad;
    v->PoI_GCS_Elev = Vehicle.PoI.GCS.Elev;
    v->PoI_GCS_Lat = Vehicle.PoI.GCS.Lat;
    v->PoI_GCS_Long = Vehicle.PoI.GCS.Long;
    // The trailers the element counts (set at the test-run start) that the vehicle has: their
    // frame 1 (the angular acceleration is not a quantity of the trailers); an absent one
    // leaves its element as it was.
    const int nTr = v->nTrailer < SIMNET_MAX_TRAILERS ? v->nTrailer : SIMNET_MAX_TRAILERS;
    for (int k = 0; k < nTr && k < Vehicle_nTrailer; k++) {
        const tTrailer *t = Trailer_List[k];
        if (!t)
            continue;
        tSimNet_MainPos &p = tr[k].Fr1;
        copy3(p.t_0, t->Fr1.t);
        copy3(p.v_0, t->Fr1.v);
        copy3(p.a_0, t->Fr1.a);
        copy3(p.r_zyx, t->Fr1.r_zyx);
        copy3(p.rv_zyx, t->Fr1.rv_zyx);
    }
    return 0;
}

int nLights()
{
    return TrfLight.nObj;
}

int lightGet(int i, tSimNet_TLCtrlElm *tl)
{
    if (i < 0 || i >= TrfLight.nObj || !TrfLight.Obj)
        return -1;
    const tTrfLightObj &l = TrfLight.Obj[i];
    tl->Mode = static_cast<int32_t>(l.Mode);
    tl->State = static_cast<int32_t>(l.State);
    tl->tRemain = l.tRemain;
    return 0;
}

// The master's lights on a slave: its own lights of the same road, in the same order. The
// count and the codes are the master's (outside input): lights beyond the own ones and codes
// no light has are left out, so that the own light keeps what it had.
void setLights(int n, const tSimNet_TLCtrlElm *tl)
{
    if (!TrfLight.Obj)
        return;
    for (int i = 0; i < n && i < TrfLight.nObj; i++) {
        const tSimNet_TLCtrlElm &e = tl[i];
        if ((e.Mode != TrfLightMode_Auto && e.Mode != TrfLightMode_Manual) || e.State < 0 ||
            e.State >= TrfLight_nPhases || !std::isfinite(e.tRemain))
            continue;
        tTrfLightObj &l = TrfLight.Obj[i];
        l.Mode = static_cast<unsigned>(e.Mode);
        l.State = static_cast<unsigned>(e.State);
        l.tRemain = e.tRemain;
    }
}

int nObjs()
{
    return Traffic.nObjs;
}

int objGet(int trfIdx, tSimNet_MainPos *pos)
{
    const tTrafficObj *o = Traffic_GetByTrfId(trfIdx);
    if (!o)
        return -1;
    copy3(pos->t_0, o->t_0);
    copy3(pos->r_zyx, o->r_zyx);
    copy3(pos->v_0, o->v_0);
    pos->rv_zyx[0] = o->rxv;
    pos->rv_zyx[1] = o->ryv;
    pos->rv_zyx[2] = o->rzv;
    copy3(pos->a_0, o->a_0);
    return 0;
}

int objRead(int trfIdx, tSimNetObj *s)
{
    const tTrafficObj *o = Traffic_GetByTrfId(trfIdx);
    if (!o)
        return -1;
    copy3(s->t, o->t_0);
    copy3(s->r, o->r_zyx);
    memcpy(s->R, o->RotMat, sizeof s->R);
    s->State = o->State;
    s->h = o->Height;
    s->zOff = o->zOff;
    return 0;
}

int objWrite(int trfIdx, const tSimNetObj *s)
{
    tTrafficObj *o = Traffic_GetByTrfId(trfIdx);
    if (!o)
        return -1;
    copy3(o->t_0, s->t);
    copy3(o->r_zyx, s->r);
    memcpy(o->RotMat, s->R, sizeof o->RotMat);
    o->State = s->State;
    return 0;
}

} // namespace

void app_SimNetHooks_Set(void)
{
    SimNet_Model.VhclGet = vhclGet;
    SimNet_Model.nObjs = nObjs;
    SimNet_Model.ObjGet = objGet;
    SimNet_Model.nLights = nLights;
    SimNet_Model.LightGet = lightGet;
    SimNet_Obj.SetLights = setLights;
    SimNet_Obj.Read = objRead;
    SimNet_Obj.Write = objWrite;
    Traffic_DistSimCalc = SimNet_Traffic_Calc;
    Traffic_DistSimPlaced = SimNet_ObjPlaced;
}
