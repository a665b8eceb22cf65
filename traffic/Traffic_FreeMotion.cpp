// Objects outside the maneuver-driven path following: the object cycle of a ball, the
// deactivation that takes an object out of the scene, the lateral-acceleration query of the
// lane-change model and the user hooks of the user-defined steps. Simulation thread; nothing
// here allocates.
#include "traffic/TrafficMotion.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Lights.h"
#include "driver/manctrl/ManCtrl.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/TrafficSteps.h"

#include <cmath>

tTrfObjUserFunc User_TrfObjLongVelFunc = nullptr;
tTrfObjUserFunc User_TrfObjLongAccFunc = nullptr;
tTrfObjUserFunc User_TrfObjLongPosFunc = nullptr;
tTrfObjUserFunc User_TrfObjLatPosFunc = nullptr;

namespace {

// 1 once the ball may move: its list has started, or its start condition fires now. A ball
// whose list has no start condition starts at once, as maneuver-driven objects do; waiting for
// a condition that does not exist would leave it at its start for the whole run.
int ballStarted(tTrafficObj &obj, tTrafficObjPriv &priv)
{
    tTrafficMotion &m = *priv.Motion;
    if (m.Started) return 1;
    if (m.StartCond != nullptr) {
        double v = 0.0;
        if (UDF_Eval(m.StartCond, &v) < 0 || v == 0.0) return 0;
    }
    m.Started = 1;
    for (double *snap : {m.LongStart, m.LatStart}) {
        snap[0] = priv.ObjTime;
        snap[1] = obj.Distance;
        snap[2] = obj.sRoad;
        snap[3] = obj.tRoad;
    }
    obj.LongVel = priv.PathVel = m.StepLongVel = obj.StartVelocity;
    return 1;
}

} // namespace

void trafficObj_Calc_Ball(tTrafficObj *obj, tTrafficObjPriv *priv, double dt)
{
    if (obj == nullptr || priv == nullptr || priv->Motion == nullptr) return;
    if (!ballStarted(*obj, *priv)) return;

    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    const int rc = Traffic_Ball_Calc(obj, priv, dt);
    const double prevVel = obj->LongVel;
    obj->LongVel = priv->PathVel;
    obj->LongAcc = (obj->LongVel - prevVel) * invDt;
    // Where the ball is on the road; off its routing it keeps its last road values.
    if (const tTrafficBall *ball = priv->Motion->Ball) {
        tTrafficRoadEvalRes res;
        trafficObj_LocateOnRoad(obj, priv, ball->Pos, &res);
    }
    trafficObj_CalcGlobalMotion(obj, priv, dt);
    if (obj->EnvelopeGlobal != nullptr)
        Envelope_Calc(&obj->Envelope, obj->EnvelopeGlobal, obj->RotMat, obj->t_0);

    if (rc < 0) {
        if (simCore.LogFlags[SCLog_Traffic])
            Log("%.3fs Traffic Object %s: ball left road\n", SimCore.Time, obj->Name);
        TrafficObj_Deactivate(obj, priv, 1);
    }
}

void TrafficObj_Deactivate(tTrafficObj *obj, tTrafficObjPriv *priv, int hide)
{
    if (obj == nullptr || priv == nullptr) return;
    tTrafficMotion *m = priv->Motion;
    if (m != nullptr) m->StepLongVel = m->StepLongAcc = m->StepLatVel = m->StepLatAcc = 0.0;
    obj->LongAcc = 0.0;

    const int atEnd = m != nullptr ? m->TreatAtEnd : TrfTreatAtEnd_Hide;
    if (hide || atEnd == TrfTreatAtEnd_Hide) {
        obj->State = TrfState_Inactive;
        obj->LongVel = obj->LatVel = priv->PathVel = priv->PathLatVel = 0.0;
        obj->t_0[2] -= traffic.HideVerticalOffset;
    } else if (atEnd == TrfTreatAtEnd_FreezePos) {
        obj->LongVel = obj->LatVel = priv->PathVel = priv->PathLatVel = 0.0;
        if (m != nullptr && (obj->MotionKind == TrfMotion_Course || obj->MotionKind == TrfMotion_Pedestrian))
            obj->tRoad = m->CoM_tRoad;
    } else if (atEnd == TrfTreatAtEnd_FreezeVel) {
        obj->LatVel = priv->PathLatVel = 0.0;
    }

    if (priv->Lights != nullptr) {
        Lights_Set_CtrlElem_Indicator(priv->Lights, 0);
        Lights_Set_LightElem_Brake(priv->Lights, 0);
        Lights_Set_LightElem_Reverse(priv->Lights, 0);
    }
    // A generated object taken out of the simulation leaves the generator's lists (and its
    // source, when it still waits there) while no task of the generator runs.
    if (obj->OriginMark != SGKind_TestRun) trafficObj_QueueDisabledObject(obj, priv);

    if (m == nullptr) return;
    if (m->ManCtrl != nullptr) {
        if (m->LongManIdx >= 0) ManCtrl_setEvent_EndReached(m->ManCtrl, m->LongManIdx);
        if (m->LatManIdx >= 0 && m->LatManIdx != m->LongManIdx)
            ManCtrl_setEvent_EndReached(m->ManCtrl, m->LatManIdx);
    }
    if (m->LongManIdx >= 0) trafficObj_ResetStepLong(obj, priv, m, m->LongManIdx, m->LongStepIdx);
    if (m->LatManIdx >= 0) trafficObj_ResetStepLat(obj, priv, m, m->LatManIdx, m->LatStepIdx);
    m->LongManIdx = m->LongStepIdx = m->LatManIdx = m->LatStepIdx = -12;
}

double traffic_GetLatAccByObjId(int objId)
{
    const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(objId);
    return p != nullptr && p->Motion != nullptr ? p->Motion->StepLatAcc : 0.0;
}

void Set_TrfObjLongVelFunc(tTrfObjUserFunc f)
{
    User_TrfObjLongVelFunc = f;
}
void Set_TrfObjLongAccFunc(tTrfObjUserFunc f)
{
    User_TrfObjLongAccFunc = f;
}
void Set_TrfObjLongPosFunc(tTrfObjUserFunc f)
{
    User_TrfObjLongPosFunc = f;
}
void Set_TrfObjLatPosFunc(tTrfObjUserFunc f)
{
    User_TrfObjLatPosFunc = f;
}
