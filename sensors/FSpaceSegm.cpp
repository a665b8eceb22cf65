// Segmented field of view: the segment model built at the test-run start, its pose in Fr0 and
// the culling and nearest-point search on object faces run in the sensors' triggered cycles.
// Simulation thread (or the worker of the sensor that owns the model); only the model's build
// allocates, nothing here allocates per cycle.
#include "sensors/FSpaceSegm.h"
#include "core/num/Vec3.h"

#include "core/rt/Log.h"
#include "driver/env/TrafficObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace vec3;

// Direction of azimuth az and elevation el (positive downwards), sensor axes.
void direction(double out[3], double az, double el)
{
    out[0] = std::cos(el) * std::cos(az);
    out[1] = std::cos(el) * std::sin(az);
    out[2] = -std::sin(el);
}

// realloc to n records, zeroed; the old array stays on failure
template <class T>
bool growZeroed(T *&arr, int n)
{
    void *p = std::realloc(arr, static_cast<size_t>(n) * sizeof(T));
    if (!p) return false;
    arr = static_cast<T *>(p);
    std::memset(static_cast<void *>(arr), 0, static_cast<size_t>(n) * sizeof(T));
    return true;
}

// A model without segments sees nothing.
bool built(const tFSpaceSegmSens *s)
{
    return s->nSegm > 0 && s->Segm && s->Crn && s->VertPlanes && s->HorPlanes;
}

const double *vertNormal(const tFSpaceSegmSens *s, int j)
{
    return s->VertPlanes[j].n_0;
}

const double *horNormal(const tFSpaceSegmSens *s, int r, int j)
{
    return s->HorPlanes[r * s->nHor + j].n_0;
}

tFSpaceSegmCrn *corner(const tFSpaceSegmSens *s, int r, int j)
{
    return &s->Crn[r * s->nCrnHor + j];
}

// The column of the direction X (relative to the sensor), -1 none.
int findColumn(const tFSpaceSegmSens *s, const double X[3])
{
    for (int j = 0; j < s->nHor; j++)
        if (dot(X, vertNormal(s, j)) < 0 && dot(X, vertNormal(s, j + 1)) > 0) return j;
    return -1;
}

// The row of column j containing X among rows r0 .. r1 (limited to the grid), -1 none.
int findRowIn(const tFSpaceSegmSens *s, const double X[3], int j, int r0, int r1)
{
    r0 = std::max(r0, 0);
    r1 = std::min(r1, s->nVer - 1);
    for (int r = r0; r <= r1; r++)
        if (dot(X, horNormal(s, r, j)) < 0 && dot(X, horNormal(s, r + 1, j)) > 0) return r;
    return -1;
}

// Where a corner of a face lies: a cell always inside the grid (range) and the exact cell,
// whose row or column is -1 or nVer / nHor outside the field of view.
struct tCell {
    int rangeRow, rangeCol;
    int exactRow, exactCol;
};

tCell cornerCell(const tFSpaceSegmSens *s, const tFSpaceObsArea *a, int k, const double Np[3])
{
    const double *p = s->SensPos_0;
    const double *Qp = a->Q_p[k], *Qs = a->Q_s[k];
    const bool behind = Qs[0] <= 0;
    double Np_s[3];
    matTVec(Np_s, s->TrFr0, Np);
    tCell c{};
    double rowVec[3] = {Qp[0], Qp[1], Qp[2]};

    const int j = findColumn(s, Qp);
    if (j >= 0) {
        c.rangeCol = c.exactCol = j;
    } else {
        const bool left = (behind ? Np_s[1] : Qs[1]) > 0;
        c.rangeCol = left ? 0 : s->nHor - 1;
        c.exactCol = left ? -1 : s->nHor;
        if (!behind) {
            // slide the corner along u onto the boundary it lies beyond, so that its row is
            // that of the face where it enters the field of view
            const double *m = vertNormal(s, left ? 0 : s->nHor);
            const double *u = a->Area->D1;
            const double um = dot(u, m);
            if (um != 0) {
                double pq[3];
                sub(pq, p, a->Q[k]);
                double Q2[3];
                addScaled(Q2, a->Q[k], dot(pq, m) / um, u);
                sub(rowVec, Q2, p);
            }
        }
    }
    const int r = FindPntBtwHorAreas(s, rowVec, c.rangeCol);
    if (r >= 0) {
        c.rangeRow = c.exactRow = r;
    } else {
        const bool above = (behind ? Np_s[2] : Qs[2]) > 0;
        c.rangeRow = above ? 0 : s->nVer - 1;
        c.exactRow = above ? -1 : s->nVer;
    }
    return c;
}

// Index ranges of the segments one face may cover.
struct tRange {
    int rmin, rmax, cmin, cmax;
    bool has(int r, int c) const { return r >= rmin && r <= rmax && c >= cmin && c <= cmax; }
};

// Adds an edge crossing to segment (r, c) inside the cleared ranges; a full list takes no more.
void addCrossing(tFSpaceSegmSens *s, const tRange &rg, int r, int c, const double X[3])
{
    if (r < 0 || r >= s->nVer || c < 0 || c >= s->nHor || !rg.has(r, c)) return;
    tFSpaceSegmWork &w = s->Segm[r * s->nHor + c];
    if (w.nPnts >= FSpaceSegm_MaxCrossings) return;
    std::memcpy(w.Pnts[w.nPnts++], X, sizeof(double[3]));
}

// Crossing X of the edge line Q + s * dir with the plane of normal m through p; false when the
// edge runs parallel to the plane.
bool crossPlane(double X[3], const double Q[3], const double dir[3], const double m[3],
                const double p[3])
{
    const double md = dot(m, dir);
    if (md == 0) return false;
    double Qp[3];
    sub(Qp, Q, p);
    addScaled(X, Q, -dot(m, Qp) / md, dir);
    return true;
}

// Widens the row range by the row where the line through Q along u meets the middle vertical
// plane: an edge across most of the field of view bends away from the rows of its ends.
void widenByMiddle(const tFSpaceSegmSens *s, tRange &rg, const double Q[3], const double u[3])
{
    const double *p = s->SensPos_0;
    const int mid = s->nVertPlanes / 2;
    double X[3];
    if (!crossPlane(X, Q, u, vertNormal(s, mid), p)) return;
    double Xp[3];
    sub(Xp, X, p);
    int r = FindPntBtwHorAreas(s, Xp, std::min(mid, s->nHor - 1));
    if (r < 0) {
        double Xs[3];
        matTVec(Xs, s->TrFr0, Xp);
        r = Xs[2] > 0 ? 0 : s->nVer - 1;
    }
    rg.rmin = std::min(rg.rmin, r);
    rg.rmax = std::max(rg.rmax, r);
}

} // namespace

// ---- segment model ----

int FSpaceSensor_AllocAndPrepSegmSens(tFSpaceSegmSens *segm, double H, double maxSegmWidth,
                                      double V, const double angles[3], int *nHor, int nVer,
                                      int warn, const char *label)
{
    if (!segm || !nHor || *nHor < 1 || nVer < 1) return -1;
    rotZYX(segm->TrMount, angles[0], angles[1], angles[2]);
    identity(segm->TrExt);
    std::memcpy(segm->TrSens, segm->TrMount, sizeof(segm->TrSens));
    identity(segm->TrFrame);
    std::memcpy(segm->TrFr0, segm->TrSens, sizeof(segm->TrFr0));
    std::memset(segm->SensPos_0, 0, sizeof(segm->SensPos_0));

    if (maxSegmWidth > 0 && H / *nHor > maxSegmWidth) {
        *nHor = static_cast<int>(std::ceil(H / maxSegmWidth));
        if (warn)
            LogWarnF(EC_Init,
                     "%s: maximum horizontal segment angle is set to %g, number of horizontal "
                     "segments corrected to %d",
                     label, num::Rad2DegShort * maxSegmWidth, *nHor);
    }
    const int nH = *nHor;
    const double h = H / nH;

    if (!growZeroed(segm->VertPlanes, nH + 1) || !growZeroed(segm->HorPlanes, nH * (nVer + 1)) ||
        !growZeroed(segm->Crn, (nH + 1) * (nVer + 1)) || !growZeroed(segm->Segm, nH * nVer)) {
        LogErrF(EC_Init, "%s: Memory allocation failed.", "FSpaceSensor");
        return -1;
    }
    segm->nHor = nH;
    segm->nVer = nVer;
    segm->nSegm = nH * nVer;
    segm->nCrnHor = nH + 1;
    segm->nCrnVer = nVer + 1;
    segm->nCrn = segm->nCrnHor * segm->nCrnVer;
    segm->nVertPlanes = nH + 1;
    segm->nHorPlanes = nH * (nVer + 1);

    // The upper boundary of a column is the plane through its two upper corners; at the column's
    // middle it rises above the corners. The corners are lowered from V/2 by that rise, a the
    // inclination of the plane through the corners at +-h/2 and elevation V/2.
    const double a = std::atan(std::tan(V / 2) / std::cos(h / 2));
    const double e = V - a;

    for (int r = 0; r <= nVer; r++) {
        const double el = -e + 2 * e * r / nVer;
        for (int j = 0; j <= nH; j++) {
            tFSpaceSegmCrn *c = corner(segm, r, j);
            direction(c->Dir_s, H / 2 - j * h, el);
        }
    }
    for (int j = 0; j <= nH; j++) {
        const double az = H / 2 - j * h;
        double *n = segm->VertPlanes[j].n_s;
        n[0] = -std::sin(az);
        n[1] = std::cos(az);
        n[2] = 0;
    }
    for (int r = 0; r <= nVer; r++)
        for (int j = 0; j < nH; j++) {
            const double *A = corner(segm, r, j)->Dir_s, *B = corner(segm, r, j + 1)->Dir_s;
            double *n = segm->HorPlanes[r * nH + j].n_s;
            n[0] = B[1] * A[2] - B[2] * A[1];
            n[1] = B[2] * A[0] - B[0] * A[2];
            n[2] = B[0] * A[1] - B[1] * A[0];
            const double len = std::sqrt(dot(n, n));
            if (len > 0)
                for (int k = 0; k < 3; k++) n[k] /= len;
        }
    for (int r = 0; r < nVer; r++)
        for (int j = 0; j < nH; j++) {
            tFSpaceSegmWork &w = segm->Segm[r * nH + j];
            w.ObjId = -1;
            w.Crn[0] = corner(segm, r + 1, j);
            w.Crn[1] = corner(segm, r + 1, j + 1);
            w.Crn[2] = corner(segm, r, j + 1);
            w.Crn[3] = corner(segm, r, j);
        }
    FSpaceSensor_CalcSegmInFr0(segm);
    return 0;
}

int FSpaceSensor_DeleteSegmSens(tFSpaceSegmSens *segm)
{
    if (!segm) return 0;
    std::free(segm->VertPlanes);
    std::free(segm->HorPlanes);
    std::free(segm->Crn);
    std::free(segm->Segm);
    std::memset(static_cast<void *>(segm), 0, sizeof(*segm));
    return 0;
}

void FSpaceSensor_CalcSegmInFr0(tFSpaceSegmSens *segm)
{
    if (!segm->Crn || !segm->VertPlanes || !segm->HorPlanes) return;
    for (int i = 0; i < segm->nCrn; i++)
        matVec(segm->Crn[i].Dir_0, segm->TrFr0, segm->Crn[i].Dir_s);
    for (int i = 0; i < segm->nVertPlanes; i++)
        matVec(segm->VertPlanes[i].n_0, segm->TrFr0, segm->VertPlanes[i].n_s);
    for (int i = 0; i < segm->nHorPlanes; i++)
        matVec(segm->HorPlanes[i].n_0, segm->TrFr0, segm->HorPlanes[i].n_s);
}

// ---- small geometric tests ----

int CheckPntOutsideSegm(const tEnvelopeArea *area, const double X[3])
{
    double D[3];
    sub(D, X, area->P);
    if (std::fabs(dot(D, area->D2)) > area->HalfExtent + 1e-10) return 1;
    const double a = dot(D, area->D1);
    return a > area->Extent + 1e-10 || a < -1e-10 ? 1 : 0;
}

int FindPntBtwHorAreas(const tFSpaceSegmSens *segm, const double X[3], int j)
{
    if (segm->nCrnVer < 2 || j < 0 || j >= segm->nHor) return -1;
    return findRowIn(segm, X, j, 0, segm->nVer - 1);
}

void GetPosOnLineByAB(double out[3], const double P[3], const double A[3], const double B[3])
{
    double AB[3];
    sub(AB, A, B);
    const double l = std::sqrt(dot(AB, AB));
    if (l == 0) {
        std::memcpy(out, B, sizeof(double[3]));
        return;
    }
    double e[3], PB[3];
    for (int k = 0; k < 3; k++) e[k] = AB[k] / l;
    sub(PB, P, B);
    const double s = std::clamp(dot(PB, e), 0.0, l);
    addScaled(out, B, s, e);
}

// ---- culling ----

int FSpaceSensor_CheckIfOutsideSensor(const tFSpaceSegmSens *segm, const double S[3], double r)
{
    if (!built(segm)) return 1;
    if (dot(S, vertNormal(segm, 0)) > r || dot(S, vertNormal(segm, segm->nHor)) < -r) return 1;
    int j = 0;
    while (j < segm->nHor && dot(S, horNormal(segm, 0, j)) >= r) j++;
    if (j == segm->nHor) return 1; // wholly above
    for (j = 0; j < segm->nHor; j++)
        if (dot(S, horNormal(segm, segm->nVer, j)) > -r) return 0;
    return 1; // wholly below
}

int FSpaceSensor_CheckIfEdgesOutsideSensor(const tFSpaceSegmSens *segm, tFSpaceObsArea *area,
                                           double range)
{
    const tEnvelopeArea *f = area->Area;
    const double *p = segm->SensPos_0;
    const double *O = f->P, *u = f->D1, *v = f->D2;
    const double L = f->Extent, W = f->HalfExtent;

    // nearest point of the face: clamp along u, then along v
    double pO[3], F[3], pF[3];
    sub(pO, p, O);
    const double su0 = dot(pO, u), su = std::clamp(su0, 0.0, L);
    addScaled(F, O, su, u);
    sub(pF, p, F);
    const double sv0 = dot(pF, v), sv = std::clamp(sv0, -W, W);
    addScaled(area->N, F, sv, v);
    area->Clamped = su != su0 || sv != sv0 ? 1 : 0;
    area->d = -dot(pO, f->Normal);
    if (distSq(area->N, p) > range * range) return 1;

    for (int k = 0; k < 4; k++) {
        std::memcpy(area->Q[k], f->K[k], sizeof(double[3]));
        sub(area->Q_p[k], area->Q[k], p);
        matTVec(area->Q_s[k], segm->TrFr0, area->Q_p[k]);
    }

    if (!built(segm)) return 1;

    bool allBehind = true, allFar = true, allLeft = true, allRight = true;
    for (int k = 0; k < 4; k++) {
        allBehind = allBehind && area->Q_s[k][0] < 0;
        allFar = allFar && area->Q_s[k][0] > range;
        allLeft = allLeft && dot(area->Q_p[k], vertNormal(segm, 0)) >= 0;
        allRight = allRight && dot(area->Q_p[k], vertNormal(segm, segm->nHor)) <= 0;
    }
    if (allBehind || allFar || allLeft || allRight) return 1;

    bool someBelowTop = false, someAboveBottom = false;
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < segm->nHor; j++) {
            someBelowTop = someBelowTop || dot(area->Q_p[k], horNormal(segm, 0, j)) < 0;
            someAboveBottom =
                someAboveBottom || dot(area->Q_p[k], horNormal(segm, segm->nVer, j)) > 0;
        }
    return someBelowTop && someAboveBottom ? 0 : 1;
}

// ---- nearest-point search ----

int FSpaceSensor_FindNearestPoint(tFSpaceSegmSens *segm, const tFSpaceObsArea *area)
{
    if (!built(segm)) return 0;
    const tEnvelopeArea *f = area->Area;
    const double *p = segm->SensPos_0;
    const int nH = segm->nHor, nV = segm->nVer;
    double Np[3];
    sub(Np, area->N, p);

    // 1. cells of the face's corners
    tCell cell[4];
    for (int k = 0; k < 4; k++) cell[k] = cornerCell(segm, area, k, Np);

    // 2. index ranges
    tRange rg{cell[0].rangeRow, cell[0].rangeRow, cell[0].rangeCol, cell[0].rangeCol};
    for (int k = 1; k < 4; k++) {
        rg.rmin = std::min(rg.rmin, cell[k].rangeRow);
        rg.rmax = std::max(rg.rmax, cell[k].rangeRow);
        rg.cmin = std::min(rg.cmin, cell[k].rangeCol);
        rg.cmax = std::max(rg.cmax, cell[k].rangeCol);
    }
    if (segm->nVertPlanes > 10) {
        const int half = segm->nVertPlanes / 2;
        // the edges along u: Q0-Q1 and Q2-Q3
        if (std::abs(cell[2].rangeCol - cell[3].rangeCol) > half)
            widenByMiddle(segm, rg, area->Q[3], f->D1);
        if (std::abs(cell[0].rangeCol - cell[1].rangeCol) > half)
            widenByMiddle(segm, rg, area->Q[0], f->D1);
    }

    // 3. clear the segments and grid corners of the ranges
    for (int r = rg.rmin; r <= rg.rmax; r++)
        for (int c = rg.cmin; c <= rg.cmax; c++) segm->Segm[r * nH + c].nPnts = 0;
    for (int r = rg.rmin; r <= rg.rmax + 1; r++)
        for (int c = rg.cmin; c <= rg.cmax + 1; c++) {
            tFSpaceSegmCrn *g = corner(segm, r, c);
            g->t = 0;
            g->Hit = 0;
            g->Visited = 0;
        }

    // 4. grid corners that meet the face
    for (int r = rg.rmin; r <= rg.rmax + 1; r++)
        for (int c = rg.cmin; c <= rg.cmax + 1; c++) {
            tFSpaceSegmCrn *g = corner(segm, r, c);
            if (g->Visited) continue;
            g->Visited = 1;
            const double dn = dot(g->Dir_0, f->Normal);
            if (dn == 0) continue;
            const double t = area->d / dn;
            double X[3];
            addScaled(X, p, t, g->Dir_0);
            if (t >= 0 && !CheckPntOutsideSegm(f, X)) {
                g->t = t;
                g->Hit = 1;
            }
        }

    // 5. crossings of the face's edges with the segment boundaries
    const double xs[3] = {segm->TrFr0[0][0], segm->TrFr0[1][0], segm->TrFr0[2][0]};
    for (int k = 0; k < 4; k++) {
        const int k1 = (k + 1) % 4;
        const double *Q = area->Q[k];
        const double *dir = k % 2 == 0 ? f->D1 : f->D2;
        const int rlo = std::min(cell[k].exactRow, cell[k1].exactRow);
        const int rhi = std::max(cell[k].exactRow, cell[k1].exactRow);
        const int clo = std::min(cell[k].exactCol, cell[k1].exactCol);
        const int chi = std::max(cell[k].exactCol, cell[k1].exactCol);

        for (int idx = clo + 1; idx <= chi; idx++) {
            double X[3], Xp[3];
            if (!crossPlane(X, Q, dir, vertNormal(segm, idx), p)) continue;
            sub(Xp, X, p);
            if (CheckPntOutsideSegm(f, X) || dot(Xp, xs) < 1e-16) continue;
            const int r = findRowIn(segm, Xp, idx < nH ? idx : nH - 1, rlo, rhi);
            if (r < 0) continue;
            if (idx > 0) addCrossing(segm, rg, r, idx - 1, X);
            if (idx < nH) addCrossing(segm, rg, r, idx, X);
        }

        const int clo2 = std::min(cell[k].rangeCol, cell[k1].rangeCol);
        const int chi2 = std::max(cell[k].rangeCol, cell[k1].rangeCol);
        for (int rb = rlo + 1; rb <= rhi; rb++) {
            if (rb < 0 || rb > nV) continue;
            for (int j = clo2; j <= chi2; j++) {
                double X[3], Xp[3];
                if (!crossPlane(X, Q, dir, horNormal(segm, rb, j), p)) continue;
                sub(Xp, X, p);
                if (CheckPntOutsideSegm(f, X) || !(dot(Xp, vertNormal(segm, j)) < 0) ||
                    !(dot(Xp, vertNormal(segm, j + 1)) > 0))
                    continue;
                if (rb > 0) addCrossing(segm, rg, rb - 1, j, X);
                if (rb < nV) addCrossing(segm, rg, rb, j, X);
                break;
            }
        }
    }

    int improved = 0;
    auto update = [&](tFSpaceSegmWork &w, const double X[3]) {
        const double dsq = distSq(X, p);
        if (dsq < w.dsq) {
            w.dsq = dsq;
            std::memcpy(w.Pnt, X, sizeof(double[3]));
            w.ObjId = area->ObjId;
            improved++;
        }
    };

    // 6. the foot of the perpendicular, when it lies inside the face and ahead
    int foot = -1;
    if (!area->Clamped && dot(Np, xs) > 0) {
        const int c = findColumn(segm, Np);
        const int r = c >= 0 ? FindPntBtwHorAreas(segm, Np, c) : -1;
        if (r >= 0) {
            foot = r * nH + c;
            update(segm->Segm[foot], area->N);
        }
    }

    // 7. every other segment: the nearest point of the patch its candidates span
    enum { MaxCand = 4 + 4 + FSpaceSegm_MaxCrossings };
    for (int r = rg.rmin; r <= rg.rmax; r++)
        for (int c = rg.cmin; c <= rg.cmax; c++) {
            const int iS = r * nH + c;
            if (iS == foot) continue;
            tFSpaceSegmWork &w = segm->Segm[iS];
            double cand[MaxCand][3];
            int n = 0, nHits = 0;
            for (const tFSpaceSegmCrn *g : w.Crn)
                if (g->Hit) {
                    addScaled(cand[n++], p, g->t, g->Dir_0);
                    nHits++;
                }
            for (int k = 0; k < 4; k++)
                if (cell[k].exactRow == r && cell[k].exactCol == c)
                    std::memcpy(cand[n++], area->Q[k], sizeof(double[3]));
            for (int i = 0; i < w.nPnts; i++) std::memcpy(cand[n++], w.Pnts[i], sizeof(double[3]));
            if (n == 0) continue;

            double best[3];
            if (n == 1) {
                std::memcpy(best, cand[0], sizeof(best));
            } else {
                double bestSq = -1;
                auto tryEdge = [&](const double *A, const double *B) {
                    double X[3];
                    GetPosOnLineByAB(X, p, A, B);
                    const double dsq = distSq(X, p);
                    if (bestSq < 0 || dsq < bestSq) {
                        bestSq = dsq;
                        std::memcpy(best, X, sizeof(best));
                    }
                };
                if (n == 4 && nHits == 4) {
                    for (int i = 0; i < 4; i++) tryEdge(cand[i], cand[(i + 1) % 4]);
                } else {
                    for (int i = 0; i < n; i++)
                        for (int j = i + 1; j < n; j++) tryEdge(cand[i], cand[j]);
                }
            }
            // 8. the segment keeps the nearest point of all faces
            update(w, best);
        }
    return improved;
}
