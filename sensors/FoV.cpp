// Field of view as a rotated ring sector: set-up of the record, its planes and edges in Fr0, the
// point tests, the crossings of a segment with its boundary and the tests of bounding boxes.
// Everything but the set-up runs in the cycle (main or worker thread) and allocates nothing.
#include "sensors/FoV.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using vec3::dot;

namespace {

constexpr double NoHorLimit = 359.9 * M_PI / 180; // at or above: no horizontal limit [rad]
constexpr double Reflex = M_PI;                    // at or above: the sector is not convex [rad]
constexpr double MinConeSin = 0.001;               // below: the cone test takes no margin shift
constexpr double Eps = 1e-6;                       // corner margin, smallest plane denominator
constexpr double Tol = 0.01;                       // tolerance of the crossings [m]
constexpr double MinConeTan2 = 1e-8;               // below: the cone is not crossed
constexpr double RangeEps = 1e-9;                  // range margin of the corner test [m]
constexpr double Parallel = 0.9;                   // |cos| above which two axes are parallel

void dirOf(double out[3], double az, double el)
{
    out[0] = std::cos(az) * std::cos(el);
    out[1] = std::sin(az) * std::cos(el);
    out[2] = std::sin(el);
}

// The sensor's z axis in Fr0: the third column of SensorRot.
void zAxis(const tFovRotRingSector *rs, double z[3])
{
    for (int k = 0; k < 3; k++) z[k] = rs->SensorRot[k][2];
}

void unit(double out[3], const double a[3])
{
    const double n = vec3::norm(a);
    for (int k = 0; k < 3; k++) out[k] = n > 0 ? a[k] / n : 0;
}

// The direction of p shifted along z by the cone margin t = m / ConeSin, towards the horizontal
// plane when sign is +1 (widening) or away from it when -1 (narrowing); false when p lies within
// the margin band round that plane (only asked for when widening).
bool shiftedDir(const tFovRotRingSector *rs, const double p[3], double m, const double z[3],
                double u[3], bool widen)
{
    if (m <= 0 || rs->ConeSin <= MinConeSin) {
        unit(u, p);
        return true;
    }
    const double h = dot(z, p);
    double t = m / rs->ConeSin;
    if (widen ? h <= 0 : h > 0) t = -t;
    if (widen && std::fabs(t) > std::fabs(h)) return false;
    double q[3];
    vec3::addScaled(q, p, -t, z);
    unit(u, q);
    return true;
}

// The one crossing of the line P0 + s d with the sphere of radius rho round S that the segment
// meets first from P0: false when there is none ahead of P0.
bool sphereCrossing(const double S[3], double rho, const double P0[3], const double d[3],
                    double *s)
{
    double r0[3];
    vec3::sub(r0, P0, S);
    const double w = dot(r0, d);
    double foot[3];
    vec3::addScaled(foot, r0, -w, d);
    const double delta2 = dot(foot, foot);
    if (delta2 > rho * rho) return false;
    const double h = std::sqrt(rho * rho - delta2);
    *s = h <= -w ? -w - h : h - w;
    return *s > 0;
}

} // namespace

// ---- set-up and pose ----

void FoV_SetRotatedRingSector(tFovRotRingSector *rs, const double fov[2], const double rot[3],
                              const double range[2])
{
    rs->FoVh = fov[0];
    rs->FoVv = fov[1];
    rs->RangeMin = range[0];
    rs->RangeMax = range[1];
    rs->nPlanes = 2;
    vec3::rotZYX(rs->MountRot, rot[0], rot[1], rot[2]);
    for (int k = 0; k < 2; k++) {
        const double phi = fov[0] / 2 - k * fov[0];
        double *n = rs->Planes[k].NormalS;
        n[0] = -std::sin(phi);
        n[1] = std::cos(phi);
        n[2] = 0;
    }
    const double h = fov[0] / 2, v = fov[1] / 2;
    dirOf(rs->EdgesS[0], h, -v);
    dirOf(rs->EdgesS[1], h, v);
    dirOf(rs->EdgesS[2], -h, -v);
    dirOf(rs->EdgesS[3], -h, v);
    const double cone = (M_PI - fov[1]) / 2;
    rs->ConeCos = std::cos(cone);
    rs->ConeSin = std::sin(cone);
    rs->ConeTan = std::tan(cone);
    rs->ConeTan2 = rs->ConeTan * rs->ConeTan;
}

void FoV_GetVerticalPlanesInFr0(tFovRotRingSector *rs)
{
    for (int k = 0; k < rs->nPlanes; k++)
        vec3::matVec(rs->Planes[k].NormalFr0, rs->SensorRot, rs->Planes[k].NormalS);
}

void FoV_GetEdgesInFr0(const double in[4][3], const double rot[3][3], double out[4][3])
{
    // The input is copied first, so a caller may turn the edges in place.
    double src[4][3];
    std::memcpy(src, in, sizeof src);
    for (int i = 0; i < 4; i++) vec3::matVec(out[i], rot, src[i]);
}

// ---- point tests ----

bool FoV_CheckIfOutsideRange(const double range[2], const double p[3], double m)
{
    const double q = dot(p, p);
    if (range[0] > m && q < (range[0] - m) * (range[0] - m)) return true;
    return q > (range[1] + m) * (range[1] + m);
}

bool FoV_CheckIfInsideRange(const double range[2], const double p[3], double m)
{
    const double q = dot(p, p);
    return (range[0] + m) * (range[0] + m) < q && q < (range[1] - m) * (range[1] - m);
}

int Fov_CheckIfOutsideRotatedRingSector(const tFovRotRingSector *rs, const double p[3], double m)
{
    if (rs->FoVh < NoHorLimit) {
        const double d0 = dot(rs->Planes[0].NormalFr0, p), d1 = dot(rs->Planes[1].NormalFr0, p);
        const bool out0 = d0 > m, out1 = d1 < -m;
        if (rs->FoVh < Reflex ? out0 || out1 : out0 && out1) return 1;
    }
    double z[3], u[3];
    zAxis(rs, z);
    if (!shiftedDir(rs, p, m, z, u, true)) return 0; // in the band round the horizontal plane
    const double c = dot(z, u);
    return c > rs->ConeCos || c < -rs->ConeCos ? 1 : 0;
}

bool Fov_CheckIfInsideRotatedRingSector(const tFovRotRingSector *rs, const double p[3], double m)
{
    if (rs->FoVh <= NoHorLimit) {
        const double d0 = dot(rs->Planes[0].NormalFr0, p), d1 = dot(rs->Planes[1].NormalFr0, p);
        const bool in0 = d0 < -m, in1 = d1 > m;
        if (!(rs->FoVh < Reflex ? in0 && in1 : in0 || in1)) return false;
    }
    double z[3], u[3];
    zAxis(rs, z);
    shiftedDir(rs, p, m, z, u, false);
    return std::fabs(dot(z, u)) < rs->ConeCos;
}

int FovRotRingSector_CalcIntersections(const tFovRotRingSector *rs, const double P0[3], double L,
                                       const double d[3], double *s)
{
    const double *S = rs->SensorPos;
    int n = 0;
    // A candidate at parameter t counts when it lies on the sector's boundary within Tol.
    auto accept = [&](double t) {
        double X[3], r[3];
        vec3::addScaled(X, P0, t, d);
        vec3::sub(r, X, S);
        const double r2 = dot(r, r);
        if (!(rs->RangeMin <= Tol || r2 >= (rs->RangeMin - Tol) * (rs->RangeMin - Tol))) return;
        if (r2 > (rs->RangeMax + Tol) * (rs->RangeMax + Tol)) return;
        if (Fov_CheckIfOutsideRotatedRingSector(rs, r, Tol)) return;
        n++;
        *s = t;
    };
    if (rs->FoVh <= NoHorLimit) {
        for (int k = 0; k < rs->nPlanes; k++) {
            const double *nrm = rs->Planes[k].NormalFr0;
            const double den = dot(nrm, d);
            if (std::fabs(den) < Eps) continue;
            double a[3];
            vec3::sub(a, S, P0);
            const double t = dot(a, nrm) / den;
            if (t >= 0 && t <= L) accept(t);
        }
    }
    if (rs->ConeTan2 >= MinConeTan2) {
        double r0[3], q[3], e[3];
        vec3::sub(r0, P0, S);
        vec3::matTVec(q, rs->SensorRot, r0);
        vec3::matTVec(e, rs->SensorRot, d);
        const double T = rs->ConeTan2;
        const double A = (e[0] * e[0] + e[1] * e[1]) / T - e[2] * e[2];
        const double B = 2 * (e[0] * q[0] + e[1] * q[1]) / T - 2 * e[2] * q[2];
        const double C = (q[0] * q[0] + q[1] * q[1]) / T - q[2] * q[2];
        if (std::fabs(A) < 1e-12) {
            // A segment along a generator of the cone meets it once: the quadratic is linear.
            if (B != 0) {
                const double t = -C / B;
                if (t > 0 && t < L) accept(t);
            }
        } else if (B * B - 4 * A * C >= 0) {
            const double root = std::sqrt(B * B - 4 * A * C);
            const double s1 = (-B + root) / (2 * A), s2 = (-B - root) / (2 * A);
            if (s1 > 0 && s1 < L)
                accept(s1);
            else if (s2 > 0 && s2 < L)
                accept(s2);
        }
    }
    double t;
    if (rs->RangeMin >= Tol && sphereCrossing(S, rs->RangeMin, P0, d, &t) && t <= L) accept(t);
    if (rs->RangeMax >= Tol && sphereCrossing(S, rs->RangeMax, P0, d, &t) && t <= L) accept(t);
    return n;
}

// ---- boxes ----

bool FoV_CheckIfBoundingBoxOutsideRange(const double S[3], const double range[2],
                                        const tBBoxArea *faces, int nFaces, const double N[3])
{
    if (vec3::distSq(N, S) > range[1] * range[1]) return true;
    double far2 = -1e10;
    for (int i = 0; i < nFaces; i++)
        for (int c = 0; c < 4; c++) far2 = std::max(far2, vec3::distSq(faces[i].K[c], S));
    return far2 < range[0] * range[0];
}

int FoV_CheckIfBBoxOfInFoV(const tFovRotRingSector *rs, const double /*refOffset*/[3],
                           const tBBoxArea *faces, int nFaces, const double N[3])
{
    const double *S = rs->SensorPos;
    const double range[2] = {rs->RangeMin, rs->RangeMax};
    if (nFaces <= 0 || FoV_CheckIfBoundingBoxOutsideRange(S, range, faces, nFaces, N)) return 0;

    if (rs->FoVh < Reflex) { // a convex sector: whole boxes behind or beside it are out
        const double x[3] = {rs->SensorRot[0][0], rs->SensorRot[1][0], rs->SensorRot[2][0]};
        bool behind = true, left = true, right = true;
        for (int i = 0; i < nFaces; i++)
            for (int c = 0; c < 4; c++) {
                double r[3];
                vec3::sub(r, faces[i].K[c], S);
                behind = behind && dot(x, r) <= 0;
                left = left && dot(rs->Planes[0].NormalFr0, r) >= 0;
                right = right && dot(rs->Planes[1].NormalFr0, r) <= 0;
            }
        if (behind || left || right) return 0;
    }

    { // wholly above or wholly below the cone
        double z[3];
        zAxis(rs, z);
        const double band = rs->ConeSin > 0 ? Eps / rs->ConeSin : 0;
        bool above = true, below = true, mixed = false;
        for (int i = 0; i < nFaces && !mixed; i++)
            for (int c = 0; c < 4 && !mixed; c++) {
                double r[3], u[3];
                vec3::sub(r, faces[i].K[c], S);
                if (!shiftedDir(rs, r, Eps, z, u, true) || std::fabs(dot(z, r)) < band) {
                    mixed = true;
                    break;
                }
                const double cz = dot(z, u);
                above = above && cz > rs->ConeCos;
                below = below && cz < -rs->ConeCos;
                if (!above && !below) mixed = true;
            }
        if (!mixed && (above || below)) return 0;
    }

    const double lo = (rs->RangeMin + RangeEps) * (rs->RangeMin + RangeEps);
    const double hi = (rs->RangeMax - RangeEps) * (rs->RangeMax - RangeEps);
    for (int i = 0; i < nFaces; i++)
        for (int c = 0; c < 4; c++) {
            double r[3];
            vec3::sub(r, faces[i].K[c], S);
            const double r2 = dot(r, r);
            if (lo < r2 && r2 < hi && Fov_CheckIfInsideRotatedRingSector(rs, r, Eps)) return 1;
        }

    for (int i = 0; i < nFaces; i++) { // an edge line of the sector through a face
        const tBBoxArea &f = faces[i];
        for (int k = 0; k < 4; k++) {
            const double *e = rs->EdgesFr0[k];
            const double en = dot(e, f.Normal);
            double X[3] = {S[0], S[1], S[2]};
            if (en != 0) {
                double a[3];
                vec3::sub(a, f.P, S);
                vec3::addScaled(X, S, dot(a, f.Normal) / en, e);
            }
            double r[3];
            vec3::sub(r, X, f.P);
            const double a = dot(f.D1, r), b = dot(f.D2, r);
            if (0 < a && a < f.Extent && -f.HalfExtent < b && b < f.HalfExtent) return 1;
        }
    }

    for (int i = 0; i < nFaces; i++) { // a face border through the sector's boundary
        const tBBoxArea &f = faces[i];
        double s;
        if (FovRotRingSector_CalcIntersections(rs, f.K[1], f.Extent, f.D1, &s) > 0 ||
            FovRotRingSector_CalcIntersections(rs, f.K[2], f.Extent, f.D1, &s) > 0 ||
            FovRotRingSector_CalcIntersections(rs, f.K[2], 2 * f.HalfExtent, f.D2, &s) > 0 ||
            FovRotRingSector_CalcIntersections(rs, f.K[3], 2 * f.HalfExtent, f.D2, &s) > 0)
            return 1;
    }
    return 0;
}

void Fov_GetPointRelativeToFoV(const tFovRotRingSector *rs, const double p[3], double out[3])
{
    double r[3];
    vec3::sub(r, p, rs->SensorPos);
    vec3::matTVec(out, rs->SensorRot, r);
}

int BBox_GetNearestPoint(const double S[3], int kind, const tBBoxArea *faces, int nFaces,
                         double N[3])
{
    auto clamp = [](double x, double lo, double hi) { return std::min(std::max(x, lo), hi); };
    if (kind == FoVBox_Cuboid) {
        if (nFaces != 6) {
            LogErrF(EC_Sim, "Not enough areas for cuboid bounding box");
            return -1;
        }
        const tBBoxArea &f = faces[0];
        // The depth along -n: the extent of the first other face that runs along n, taken from
        // that face itself (its length along u, or its full width along v).
        double D = 0;
        for (int i = 1; i < 6 && D == 0; i++) {
            if (std::fabs(dot(faces[i].D1, f.Normal)) > Parallel)
                D = faces[i].Extent;
            else if (std::fabs(dot(faces[i].D2, f.Normal)) > Parallel)
                D = 2 * faces[i].HalfExtent;
        }
        double delta[3];
        vec3::sub(delta, S, f.P);
        const double a = clamp(dot(f.D1, delta), 0, f.Extent);
        const double b = clamp(dot(f.D2, delta), -f.HalfExtent, f.HalfExtent);
        const double c = clamp(dot(f.Normal, delta), -D, 0);
        for (int k = 0; k < 3; k++) N[k] = f.P[k] + a * f.D1[k] + b * f.D2[k] + c * f.Normal[k];
        return 0;
    }
    if (kind == FoVBox_Envelope) {
        if (nFaces <= 0) return -1;
        double best[3] = {faces[0].P[0], faces[0].P[1], faces[0].P[2]};
        double best2 = vec3::distSq(best, S);
        for (int i = 0; i < nFaces; i++) {
            const tBBoxArea &f = faces[i];
            double delta[3], X[3];
            vec3::sub(delta, S, f.P);
            const double a = clamp(dot(f.D1, delta), 0, f.Extent);
            const double b = clamp(dot(f.D2, delta), -f.HalfExtent, f.HalfExtent);
            for (int k = 0; k < 3; k++) X[k] = f.P[k] + a * f.D1[k] + b * f.D2[k];
            const double d2 = vec3::distSq(X, S);
            if (d2 < best2) {
                best2 = d2;
                std::memcpy(best, X, sizeof best);
            }
        }
        std::memcpy(N, best, sizeof best);
        return -1;
    }
    return 0;
}
