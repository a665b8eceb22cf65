// Start records as the start positions hand them to the traffic objects, for the tests of the
// placement: a point (s, t) on an object's routing, evaluated by the start positions' own road
// evaluation on the routing's handles.
#pragma once

#include "driver/env/TrafficObj.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "traffic/TrafficRoadPos.h"

// The start record of an object at (s, t) on priv's routing (its kind, route or path list with
// the lengths), turned like Fr0 (identity rotation and axes); RoadRes is the start positions'
// evaluation of the point, the road frame its tangent, lateral and normal as columns.
inline tTrfObjStartRec trfStartRecAt(tRoadInst *road, const tTrafficObjPriv &priv, double s, double t)
{
    tTrfObjStartRec rec{};
    rec.StartS = s;
    rec.StartT = t;
    for (double *M : {rec.GlobRotMat, rec.StartRotMat, rec.RoadRotMat, rec.FrameAxes, rec.FrameAxes + 9})
        M[0] = M[4] = M[8] = 1.0;
    const auto &rt = priv.Routing;
    const auto &re = priv.RoutingRE;
    rec.RoutingKind = rt.Kind;
    rec.RouteId = -1;
    rec.RouteObjId = rt.RouteObjId;
    rec.ContMode = re.DynPathMode;
    rec.nPaths = rt.nDynPath;
    tStartPosRouting r{};
    r.Kind = rt.Kind;
    r.RouteObjId = rt.RouteObjId;
    r.ContMode = re.DynPathMode;
    r.nPaths = rt.nDynPath;
    for (int k = 0; k < rt.nDynPath && k < StartPos_nPathMax; k++) {
        rec.PathObjId[k] = r.PathObjId[k] = rt.DynPathObjId[k];
        rec.PathValues[k] = r.PathEnd[k] = re.DynPathLenRef[k];
        rec.PathValues[StartPos_nPathMax + k] = r.PathLen[k] = re.DynPathLen[k];
    }
    void *h = rt.Kind == TrfRouting_CustomPath ? static_cast<void *>(re.PathCurveEval)
                                                : static_cast<void *>(re.RoadEval);
    const double q[5] = {s, t, 0.0, 0.0, 0.0};
    startPos_traffic_RoadEval(&r, &h, road, 0, 1, q, &rec.RoadRes);
    for (int i = 0; i < 3; i++) {
        rec.RoadRotMat[3 * i] = rec.RoadRes.suv[i];
        rec.RoadRotMat[3 * i + 1] = rec.RoadRes.tuv[i];
        rec.RoadRotMat[3 * i + 2] = rec.RoadRes.nuv[i];
    }
    return rec;
}

// rec taken over into the object and the object placed, as the module's start does: 0 or -1.
inline int trfPlace(tTrafficObj &obj, tTrafficObjPriv &priv, tTrfObjStartRec &rec, int *changed = nullptr)
{
    trafficObj_SaveStartPos(&obj, &priv, &rec);
    return Traffic_PlaceOnRoad2(nullptr, &obj, &priv, &rec, 0, 0, changed);
}
