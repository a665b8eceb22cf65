// Free-space sensors, the cycle: the detection step of an FSpace instance (faces collected,
// occluded faces hidden, the nearest point per segment) and the completion of the segments an
// outside GPU program measured. Simulation thread; nothing here allocates.
#include "sensors/FSpaceSensor_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "driver/env/TrafficObj.h"

#include <cmath>

using namespace vec3;

namespace {

// Faces closer to edge-on than this (plane distance in m) are left out: the sensor sees nothing
// of them.
constexpr double EdgeOnTol = -0.001;

bool admitted(const tTrafficObj *o)
{
    return o != nullptr && (o->State & ~TrfState_Leaving) != 0 && (o->DetectMask & 1) != 0;
}

// The faces of object o that look at the sensor and pass the quick tests, appended to w.
// false: the list is full.
bool collect(const tFSpaceDetectPar &par, tFSpaceDetectWork &w, const tTrafficObj *o)
{
    const tFSpaceSegmSens *sg = w.Segm;
    const double *p = sg->SensPos_0;
    const double R = par.Range, r = o->Envelope.Radius;
    double S[3];
    sub(S, o->t_0, p);
    if (dot(S, S) > R * R + 2 * R * r + r * r) return true;
    if (FSpaceSensor_CheckIfOutsideSensor(sg, S, r) == 1) return true;
    if (o->EnvelopeGlobal == nullptr || o->Envelope.nAreas <= 0) return true;
    for (int k = 0; k < o->Envelope.nAreas; k++) {
        const tEnvelopeArea &A = o->EnvelopeGlobal[k];
        double OP[3];
        sub(OP, A.P, p);
        const double d = dot(OP, A.Normal);
        if (d > EdgeOnTol) continue;
        tFSpaceObsArea &q = w.OAList[w.nObsAreas];
        q.ObjId = o->ObjId;
        q.Area = &A;
        q.Hidden = q.Clamped = 0;
        q.d = d;
        if (FSpaceSensor_CheckIfEdgesOutsideSensor(sg, &q, R) == 0) w.nObsAreas++;
        if (w.nObsAreas >= par.nObsAreasMax) {
            Log("%s %d: memory limit for traffic areas reached. Some areas could be ignored.\n",
                par.Name, par.Index);
            return false;
        }
    }
    return true;
}

// 1 when every corner of b, seen from the sensor, passes through face a before reaching b.
bool coveredBy(const tFSpaceObsArea &a, const tFSpaceObsArea &b, const double p[3])
{
    const double *n = a.Area->Normal;
    for (int c = 0; c < 4; c++) {
        const double *R = b.Q_p[c];
        const double Rn = dot(R, n);
        if (Rn == 0) return false;
        const double t = a.d / Rn;
        if (t < 0 || t > 1) return false;
        double X[3];
        addScaled(X, p, t, R);
        if (CheckPntOutsideSegm(a.Area, X) != 0) return false;
    }
    return true;
}

void hideOccluded(tFSpaceDetectWork &w)
{
    const double *p = w.Segm->SensPos_0;
    for (int i = 0; i < w.nObsAreas; i++) {
        tFSpaceObsArea &a = w.OAList[i];
        if (a.Hidden) continue;
        for (int j = i + 1; j < w.nObsAreas; j++) {
            tFSpaceObsArea &b = w.OAList[j];
            if (b.Hidden) continue;
            if (coveredBy(a, b, p))
                b.Hidden = 1;
            else if (coveredBy(b, a, p))
                a.Hidden = 1;
        }
    }
}

// Velocity of the point P fixed on object o, Fr0.
void objectPointVel(double v[3], const tTrafficObj *o, const double P[3])
{
    double r[3], wxr[3];
    sub(r, P, o->t_0);
    cross(wxr, o->omega_0, r);
    for (int k = 0; k < 3; k++) v[k] = o->v_0[k] + wxr[k];
}

// u = velocity of P relative to the sensor point moving with the sensor (D = P - sensor).
void relativeVel(double u[3], const double vP[3], const double D[3], const double Vel_0[3],
                 const double Omega_0[3])
{
    double wxd[3];
    cross(wxd, Omega_0, D);
    for (int k = 0; k < 3; k++) u[k] = vP[k] - (Vel_0[k] + wxd[k]);
}

} // namespace

void fSpaceSensor_Detect(const tFSpaceDetectPar *par, tFSpaceDetectWork *w,
                         const tFSpaceDetectIn *in, tFSpaceSegm *out, double *timeStamp)
{
    tFSpaceSegmSens *sg = w->Segm;
    w->nObsAreas = 0;
    for (int k = 0; k < sg->nSegm; k++) {
        out[k] = tFSpaceSegm{};
        out[k].ObjId = -1;
        tFSpaceSegmWork &s = sg->Segm[k];
        s.ObjId = -1;
        s.dsq = par->Range * par->Range;
        s.Pnt[0] = s.Pnt[1] = s.Pnt[2] = 0;
    }
    FSpaceSensor_CalcSegmInFr0(sg);

    for (int i = 0; i < in->nList; i++) {
        const tTrafficObj *o = in->List[i];
        if (!admitted(o)) continue;
        if (!collect(*par, *w, o)) break;
    }
    hideOccluded(*w);
    for (int i = 0; i < w->nObsAreas; i++)
        if (!w->OAList[i].Hidden) FSpaceSensor_FindNearestPoint(sg, &w->OAList[i]);

    const double *p = sg->SensPos_0;
    for (int k = 0; k < sg->nSegm; k++) {
        const tFSpaceSegmWork &s = sg->Segm[k];
        if (s.ObjId == -1) continue;
        const tTrafficObj *o = in->ObjById ? in->ObjById(s.ObjId) : nullptr;
        if (o == nullptr) continue;
        tFSpaceSegm &g = out[k];
        double D[3], vP[3], u[3];
        sub(D, s.Pnt, p);
        g.ObjId = s.ObjId;
        for (int c = 0; c < 3; c++) g.Pnt_0[c] = s.Pnt[c];
        g.ds = std::sqrt(s.dsq);
        matTVec(g.ds_v, sg->TrFr0, D);
        g.alpha = std::atan2(g.ds_v[1], g.ds_v[0]);
        g.theta = std::atan2(g.ds_v[2], std::hypot(g.ds_v[0], g.ds_v[1]));
        objectPointVel(vP, o, s.Pnt);
        relativeVel(u, vP, D, in->Vel_0, in->Omega_0);
        matTVec(g.dv_v, sg->TrFr0, u);
        g.dv = g.ds > 0 ? dot(D, u) / g.ds : 0.0;
    }
    *timeStamp = in->Time;
}

void fSpaceSensor_PlusComplete(const tFSpaceSegmSens *segm, int k, const tTrafficObj *o,
                               const double Vel_0[3], const double Omega_0[3], tFSpaceSegm *g)
{
    const tFSpaceSegmWork &s = segm->Segm[k];
    double e0[3], D[3], vP[3] = {0, 0, 0}, u[3];
    matVec(e0, segm->TrFr0, s.Dir);
    g->alpha = s.alpha;
    g->theta = s.theta;
    for (int c = 0; c < 3; c++) {
        g->ds_v[c] = g->ds * s.Dir[c];
        D[c] = g->ds * e0[c];
        g->Pnt_0[c] = segm->SensPos_0[c] + D[c];
    }
    if (o != nullptr) objectPointVel(vP, o, g->Pnt_0);
    relativeVel(u, vP, D, Vel_0, Omega_0);
    g->dv = dot(e0, u);
    matTVec(g->dv_v, segm->TrFr0, u);
}
