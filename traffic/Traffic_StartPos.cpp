// The start of a traffic object on the road: the start record of the start-position computation
// taken over into the object, and the placement at the test-run start that evaluates the start
// point on the routing and sets the road and motion state from it. Called once per object by
// the module's start; nothing here runs in the cycle.
#include "traffic/TrafficRoadPos.h"

#include "driver/env/TrafficObj.h"
#include "driver/startpos/StartPosition_Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void trafficObj_SaveStartPos(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrfObjStartRec *rec)
{
    obj->StartS = rec->StartS;
    obj->StartT = rec->StartT;
    obj->RouteObjId = rec->RouteObjId;
    std::memcpy(obj->StartOrient, rec->StartRot, sizeof obj->StartOrient);
    std::memcpy(obj->RotMat, rec->GlobRotMat, sizeof obj->RotMat);
    std::memcpy(obj->t_0, rec->Fr1Pos, sizeof obj->t_0);
    std::memcpy(priv->RoadFr, rec->RoadRotMat, sizeof priv->RoadFr);
    for (int i = 0; i < 3; i++) priv->Routing.RouteDir[i] = rec->RoadRotMat[3 * i];

    auto &rt = priv->Routing;
    auto &re = priv->RoutingRE;
    rt.Kind = rec->RoutingKind;
    re.RoutingObjId = rt.RouteObjId = rec->RouteObjId;
    re.DynPathMode = rec->ContMode;
    re.ModeFlag = rec->ContMode == 1 ? 1 : 0;
    const int n = std::clamp(rec->nPaths, 0, static_cast<int>(TrfDynPath_nMax));
    rt.nDynPath = n;
    for (int k = 0; k < n; k++) {
        rt.DynPathObjId[k] = rec->PathObjId[k];
        re.DynPathLenRef[k] = rec->PathValues[k];
        re.DynPathLen[k] = rec->PathValues[StartPos_nPathMax + k];
    }
    if (tTrafficMotion *m = priv->Motion) std::memcpy(m->CoM_0, rec->CoMPos, sizeof m->CoM_0);
}

int TrafficObj_GetPosOnRoad_Start(tTrafficObj *obj, tTrafficObjPriv *priv, int standstill)
{
    const tTrafficRoadEvalIn in{obj->StartS, obj->StartT, 0.0, 0.0, 0.0};
    tTrafficRoadEvalRes res;
    const int rv = Traffic_RoadEval(priv, TrfRE_InST, 1, &in, &res);
    if (rv != 0) return rv;
    // The start is where the object is: no jump to reject.
    obj->sRoad = res.s;
    obj->tRoad = res.t;
    trafficObj_GetInfFromRE(obj, priv, &res);

    const double *M = obj->RotMat;
    const double rz = std::atan2(M[3], M[0]);
    const double cz = std::cos(rz), sz = std::sin(rz);
    const double ry = std::atan2(-M[6], M[0] * cz + M[3] * sz);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double rx = std::atan2((M[1] * cz + M[4] * sz) * sy + M[7] * cy, (M[2] * cz + M[5] * sz) * sy + M[8] * cy);
    obj->r_zyx[0] = rx;
    obj->r_zyx[1] = ry;
    obj->r_zyx[2] = rz;

    const double v = standstill ? 0.0 : obj->StartVelocity;
    for (int i = 0; i < 3; i++) obj->v_0[i] = M[3 * i] * v; // along the body x-axis
    if (tTrafficMotion *m = priv->Motion) {
        std::memcpy(m->CoM_v_0, obj->v_0, sizeof m->CoM_v_0);
        for (int i = 0; i < 3; i++) m->v0Start[i] = M[3 * i] * obj->StartVelocity;
        m->CoM_tRoad = obj->tRoad;
        std::memcpy(m->CoM_0_prev, m->CoM_0, sizeof m->CoM_0_prev);
        for (int i = 0; i < 3; i++) {
            m->Heading[i] = M[3 * i];
            m->Lateral[i] = M[3 * i + 1];
            m->Normal[i] = M[3 * i + 2];
        }
        m->FirstStep = 1;
    }
    std::memcpy(priv->PrevT0, obj->t_0, sizeof priv->PrevT0);
    std::memcpy(priv->PrevV0, obj->v_0, sizeof priv->PrevV0);
    std::memcpy(priv->PrevR, obj->r_zyx, sizeof priv->PrevR);
    return 0;
}

void trafficObj_InitPosOnRoadAfterTeleportFreeMotion(tTrafficObj *, tTrafficObjPriv *,
                                                     const tTrafficRoadEvalRes *, const double *,
                                                     const double *, const double *, const double *,
                                                     double, int)
{
}

int Traffic_PlaceOnRoad2(tInfo *, tTrafficObj *obj, tTrafficObjPriv *priv, tTrfObjStartRec *, int, int,
                         int *out)
{
    if (out != nullptr) *out = 0;
    return TrafficObj_GetPosOnRoad_Start(obj, priv, 0);
}
