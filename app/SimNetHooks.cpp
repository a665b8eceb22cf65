// The distributed simulation's view of the vehicle and of the traffic objects: the own car's
// quantities for the data set, the objects the master drives, and the objects that stand for
// the other programs' cars, read and placed by the traffic step. Called in the cycle: copies only.

#include "app/App_Internal.h"
#include "cosim/SimNet_Internal.h"
#include "driver/env/TrafficObj.h"
#include "traffic/Traffic.h"
#include "vehicle/Vehicle.h"

#include <cstring>

namespace {

void copy3(double dst[3], const double src[3])
{
    memcpy(dst, src, 3 * sizeof(double));
}

int vhclGet(tSimNet_VhclElm *v, tSimNet_TrElm[SIMNET_MAX_TRAILERS])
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
    v->nTrailer = 0; // the trailers' records are not handed yet
    return 0;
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
    SimNet_Obj.Read = objRead;
    SimNet_Obj.Write = objWrite;
    Traffic_DistSimCalc = SimNet_Traffic_Calc;
    Traffic_DistSimPlaced = SimNet_ObjPlaced;
}
