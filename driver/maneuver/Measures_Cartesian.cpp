// Cartesian distances between measure entities, in the trigger's frame or in Fr0: point to
// point, a point against an envelope and envelope against envelope, with the nearest points of
// both. Simulation thread, during expression evaluation; nothing here allocates.
#include "driver/maneuver/Measures_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"

#include <cmath>

namespace {

constexpr double kParallel = 1e-6; // squared-length product below which segments are parallel
constexpr double kTiny = 1e-6;     // parameter numerators below this count as 0
constexpr double kOnBorder = 1e-9; // a foot this far outside a face still counts as on it
constexpr double kFacing = -0.7071067811865475; // cosine of normals that face each other

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

using vec3::dot;

void sub(const double a[3], const double b[3], double out[3])
{
    for (int k = 0; k < 3; k++) out[k] = a[k] - b[k];
}

void copy(const double a[3], double out[3])
{
    for (int k = 0; k < 3; k++) out[k] = a[k];
}

// Dot product of column c of R (a frame axis in Fr0) with d.
double alongAxis(const double R[9], int c, const double d[3])
{
    return R[c] * d[0] + R[3 + c] * d[1] + R[6 + c] * d[2];
}

const double *frameRot(int frame, const double R[9])
{
    return frame == MeasFrame_Entity && R != nullptr ? R : kIdentity;
}

// Both envelopes' faces placed by their poses; false for an envelope without faces.
bool placeFaces(tEnvelope *env)
{
    if (env == nullptr || env->nAreas <= 0 || env->Areas == nullptr || env->GlobalAreas == nullptr)
        return false;
    Envelope_Calc(env, env->GlobalAreas, env->Rot, env->Pos);
    return true;
}

// 1 when the point lies behind every face plane of the envelope (inside a convex shape, or in
// the kernel of a concave one).
bool insideEnvelope(const tEnvelope *env, const double P[3])
{
    for (int i = 0; i < env->nAreas; i++) {
        const tEnvelopeArea &a = env->GlobalAreas[i];
        double d[3];
        sub(P, a.P, d);
        if (dot(d, a.Normal) > 0) return false;
    }
    return true;
}

// Whether face b cuts face a: the line where b crosses a's plane, clipped to a's rectangle.
bool facesIntersect(const tEnvelopeArea &a, const tEnvelopeArea &b)
{
    double s[4];
    for (int k = 0; k < 4; k++) {
        double d[3];
        sub(b.K[k], a.P, d);
        s[k] = dot(d, a.Normal);
    }
    // the two edges of b across which it passes the plane
    double X[2][3];
    int nX = 0;
    for (int k = 0; k < 4 && nX < 2; k++) {
        const int j = (k + 1) % 4;
        if ((s[k] >= 0) == (s[j] >= 0)) continue;
        const double t = s[k] / (s[k] - s[j]);
        for (int c = 0; c < 3; c++) X[nX][c] = b.K[k][c] + t * (b.K[j][c] - b.K[k][c]);
        nX++;
    }
    if (nX < 2) return false;

    // clip the crossing segment X0 + t (X1 - X0), t in [0, 1], to 0 <= u <= Lu, |v| <= Hv
    double d0[3], d1[3];
    sub(X[0], a.P, d0);
    sub(X[1], a.P, d1);
    const double u0 = dot(d0, a.D1), v0 = dot(d0, a.D2);
    const double du = dot(d1, a.D1) - u0, dv = dot(d1, a.D2) - v0;
    double tLo = 0, tHi = 1;
    // p t <= q for each side of the rectangle
    const double p[4] = {-du, du, -dv, dv};
    const double q[4] = {u0, a.Extent - u0, v0 + a.HalfExtent, a.HalfExtent - v0};
    for (int k = 0; k < 4; k++) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            tLo = std::fmax(tLo, t);
        else
            tHi = std::fmin(tHi, t);
        if (tLo > tHi) return false;
    }
    return true;
}

// Whether the two placed envelopes share any volume: a face of one cuts a face of the other, or
// one lies wholly inside the other.
bool envelopesOverlap(const tEnvelope *A, const tEnvelope *B)
{
    for (int i = 0; i < A->nAreas; i++)
        for (int j = 0; j < B->nAreas; j++)
            if (facesIntersect(A->GlobalAreas[i], B->GlobalAreas[j])) return true;
    return insideEnvelope(A, B->GlobalAreas[0].K[0]) || insideEnvelope(B, A->GlobalAreas[0].K[0]);
}

} // namespace

int Measures_keepAbsMinOrFirst(double x, double *best, int *have, int isSigned)
{
    if (!*have) {
        *best = x;
        *have = 1;
        return 1;
    }
    if (isSigned ? x < *best : std::fabs(x) < std::fabs(*best)) {
        *best = x;
        return 1;
    }
    return 0;
}

int Measures_checkIfDifferentSign(double x, int *sign, double limit)
{
    if (x == 0) return 0;
    const int s = x > 0 ? 1 : -1;
    if (*sign == 0) {
        *sign = s;
        return 0;
    }
    return s != *sign && std::fabs(x) < limit ? 1 : 0;
}

double Measures_dist3D_PointToPoint(const double P[3], const double Q[3], const double R[9],
                                    int distType, const char *name)
{
    if (R == nullptr) R = kIdentity;
    double d[3];
    sub(P, Q, d);
    switch (distType) {
    case MeasDist_Long:
        return alongAxis(R, 0, d);
    case MeasDist_Lat:
        return alongAxis(R, 1, d);
    case MeasDist_Eucl:
        return std::sqrt(dot(d, d)); // a rotation keeps the length
    default:
        if (name != nullptr) LogErrF(EC_Sim, "%s: Invalid relative distance type specified", name);
        return Meas_Fail;
    }
}

double Measures_dist3D_PointToSegment(const double P[3], const double S0[3], const double S1[3],
                                      double closest[3])
{
    double g[3], w[3];
    sub(S1, S0, g);
    sub(P, S0, w);
    const double h = dot(w, g), gg = dot(g, g);
    if (h <= 0)
        copy(S0, closest);
    else if (h >= gg)
        copy(S1, closest);
    else
        for (int k = 0; k < 3; k++) closest[k] = S0[k] + h / gg * g[k];
    double d[3];
    sub(P, closest, d);
    return std::sqrt(dot(d, d));
}

// Closest points of two segments by their clamped parameters sN/sD on A, tN/tD on B.
double Measures_dist3D_SegmentToSegment(const double A0[3], const double A1[3], const double B0[3],
                                        const double B1[3], double PA[3], double PB[3])
{
    double u[3], v[3], w[3];
    sub(A1, A0, u);
    sub(B1, B0, v);
    sub(A0, B0, w);
    const double uu = dot(u, u), uv = dot(u, v), vv = dot(v, v), uw = dot(u, w), vw = dot(v, w);
    const double den = uu * vv - uv * uv;
    double sN, sD = den, tN, tD = den;
    if (den < kParallel) {
        // parallel: keep A's start and find B's point for it
        sN = 0;
        sD = 1;
        tN = vw;
        tD = vv;
    } else {
        sN = uv * vw - vv * uw;
        tN = uu * vw - uv * uw;
        if (sN < 0) {
            sN = 0;
            tN = vw;
            tD = vv;
        } else if (sN > sD) {
            sN = sD;
            tN = vw + uv;
            tD = vv;
        }
    }
    if (tN < 0) {
        tN = 0;
        if (-uw < 0)
            sN = 0;
        else if (-uw > uu)
            sN = sD;
        else {
            sN = -uw;
            sD = uu;
        }
    } else if (tN > tD) {
        tN = tD;
        if (-uw + uv < 0)
            sN = 0;
        else if (-uw + uv > uu)
            sN = sD;
        else {
            sN = -uw + uv;
            sD = uu;
        }
    }
    const double sc = std::fabs(sN) < kTiny ? 0 : sN / sD;
    const double tc = std::fabs(tN) < kTiny ? 0 : tN / tD;
    for (int k = 0; k < 3; k++) {
        PA[k] = A0[k] + sc * u[k];
        PB[k] = B0[k] + tc * v[k];
    }
    double d[3];
    sub(PA, PB, d);
    return std::sqrt(dot(d, d));
}

double Measures_dist3D_PointToPlane(const tEnvelopeArea *area, const double P[3], double foot[3],
                                    int *inside)
{
    const double nn = std::sqrt(dot(area->Normal, area->Normal));
    double d[3];
    sub(P, area->P, d);
    const double dist = dot(d, area->Normal) / nn;
    for (int k = 0; k < 3; k++) foot[k] = P[k] - area->Normal[k] * dist / nn;

    double f[3], e1[3], e3[3];
    sub(foot, area->K[0], f);
    sub(area->K[1], area->K[0], e1);
    sub(area->K[3], area->K[0], e3);
    const double l1 = dot(e1, e1), l3 = dot(e3, e3);
    *inside = 0;
    if (l1 > 0 && l3 > 0) {
        const double a = dot(f, e3) / l3, b = dot(f, e1) / l1;
        *inside = a >= -kOnBorder && a <= 1 + kOnBorder && b >= -kOnBorder && b <= 1 + kOnBorder;
    }
    return dist;
}

int Measures_entityCOS_CalcDist_pnt2pnt(double *result, double nearA[3], double nearB[3], int frame,
                                        int distType, const double R[9], const double PA[3],
                                        const double PB[3], const char *name)
{
    *result = Measures_dist3D_PointToPoint(PB, PA, frameRot(frame, R), distType, name);
    copy(PA, nearA);
    copy(PB, nearB);
    return 0;
}

// long/lat are those of P - K (K on the envelope); eucl is the length to the nearest point of
// the surface, also from a point inside.
int Measures_entityCOS_CalcDist_pnt2env(double *result, double nearPnt[3], double nearEnv[3],
                                        int frame, int distType, const double R[9],
                                        const double P[3], tEnvelope *env)
{
    if (!placeFaces(env)) return 0;
    double best = 0;
    int have = 0;
    auto offer = [&](double x, const double onEnv[3]) {
        if (Measures_keepAbsMinOrFirst(x, &best, &have, 0)) {
            copy(onEnv, nearEnv);
            copy(P, nearPnt);
        }
    };

    if (distType == MeasDist_Eucl) {
        for (int i = 0; i < env->nAreas; i++) {
            const tEnvelopeArea &a = env->GlobalAreas[i];
            for (int k = 0; k < 4; k++) {
                double c[3];
                offer(Measures_dist3D_PointToSegment(P, a.K[k], a.K[(k + 1) % 4], c), c);
            }
            double foot[3];
            int inside;
            const double d = Measures_dist3D_PointToPlane(&a, P, foot, &inside);
            if (inside) offer(d, foot);
        }
        if (have) *result = std::fabs(best);
        return 0;
    }
    if (distType != MeasDist_Long && distType != MeasDist_Lat) return 0;

    const double *Rf = frameRot(frame, R);
    int sign = 0;
    // the faces of even index hold every corner of a cuboid between them
    for (int i = 0; i < env->nAreas; i += 2) {
        for (const double *K : env->GlobalAreas[i].K) {
            const double d = Measures_dist3D_PointToPoint(P, K, Rf, distType, nullptr);
            if (Measures_checkIfDifferentSign(d, &sign, 2 * env->Radius)) {
                *result = 0;
                return 0;
            }
            offer(d, K);
        }
    }
    if (have) *result = best;
    return 0;
}

int Measures_entityCOS_CalcDist_box2box(double *result, double nearA[3], double nearB[3], int frame,
                                        int distType, tEnvelope *envA, tEnvelope *envB,
                                        int tracking, int displacementMode, int *ind1, int *ind2,
                                        const char *name)
{
    (void)name;
    if (!placeFaces(envA) || !placeFaces(envB)) return 0;
    if (distType != MeasDist_Long && distType != MeasDist_Lat && distType != MeasDist_Eucl)
        return 0;

    if (!tracking) {
        double d[3];
        sub(envA->Pos, envB->Pos, d);
        const double r = envA->Radius + envB->Radius;
        if (dot(d, d) <= r * r && envelopesOverlap(envA, envB)) {
            *result = 0;
            return 0;
        }
    }

    double best = 0;
    int have = 0;
    if (distType == MeasDist_Eucl) {
        auto offer = [&](double x, const double pa[3], const double pb[3]) {
            if (Measures_keepAbsMinOrFirst(x, &best, &have, 0)) {
                copy(pa, nearA);
                copy(pb, nearB);
            }
        };
        for (int i = 0; i < envA->nAreas; i++) {
            const tEnvelopeArea &a = envA->GlobalAreas[i];
            for (int j = 0; j < envB->nAreas; j++) {
                const tEnvelopeArea &b = envB->GlobalAreas[j];
                const double c = dot(a.Normal, b.Normal) /
                                 std::sqrt(dot(a.Normal, a.Normal) * dot(b.Normal, b.Normal));
                // faces turned by exactly 45 deg still count, whatever the last bit says
                if (c > kFacing + kOnBorder) continue;
                for (int ka = 0; ka < 4; ka++)
                    for (int kb = 0; kb < 4; kb++) {
                        double pa[3], pb[3];
                        const double x = Measures_dist3D_SegmentToSegment(
                            a.K[ka], a.K[(ka + 1) % 4], b.K[kb], b.K[(kb + 1) % 4], pa, pb);
                        offer(x, pa, pb);
                    }
                for (int k = 0; k < 4; k++) {
                    double foot[3];
                    int inside;
                    double x = Measures_dist3D_PointToPlane(&a, b.K[k], foot, &inside);
                    if (inside) offer(x, foot, b.K[k]);
                    x = Measures_dist3D_PointToPlane(&b, a.K[k], foot, &inside);
                    if (inside) offer(x, a.K[k], foot);
                }
            }
        }
        if (have) *result = std::fabs(best);
        return 0;
    }

    const double *R = frameRot(frame, envA->Rot);
    // tracking measures along the reference's heading: the sign turns when it faces the other way
    bool reverse = false;
    if (tracking) {
        if (frame == MeasFrame_World)
            reverse = envB->Rot[0] < 0;
        else if (frame == MeasFrame_Entity)
            reverse = envA->Rot[0] * envB->Rot[0] + envA->Rot[3] * envB->Rot[3] +
                          envA->Rot[6] * envB->Rot[6] <
                      0;
    }
    const double limit = envA->Radius + envB->Radius;
    int sign = 0;
    for (int i = 0; i < envA->nAreas; i++)
        for (int j = 0; j < envB->nAreas; j++)
            for (const double *Ka : envA->GlobalAreas[i].K)
                for (const double *Kb : envB->GlobalAreas[j].K) {
                    double d = Measures_dist3D_PointToPoint(Kb, Ka, R, distType, nullptr);
                    int i1 = 0, i2 = 0;
                    bool take;
                    if (!tracking) {
                        if (Measures_checkIfDifferentSign(d, &sign, limit)) {
                            *result = 0;
                            return 0;
                        }
                        take = Measures_keepAbsMinOrFirst(d, &best, &have, 0);
                    } else {
                        if (reverse) d = -d;
                        double out = d;
                        Measures_RefPnt_GetDisplacementSign(d, displacementMode, &out, &i1, &i2);
                        take = Measures_keepAbsMinOrFirst(out, &best, &have, 1);
                    }
                    if (take) {
                        copy(Ka, nearA);
                        copy(Kb, nearB);
                        if (ind1 != nullptr) *ind1 = i1;
                        if (ind2 != nullptr) *ind2 = i2;
                    }
                }
    if (have) *result = best;
    return 0;
}
