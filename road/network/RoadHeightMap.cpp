// Road height maps: regular height grids over a rotated rectangle: creation, bicubic look-up,
// the box and weighted box filters, the grid made from scattered samples (cells averaged, empty
// points filled outwards), and the sampling of links, junction lines and the surroundings of an
// Area junction. One thread per instance; the look-up allocates nothing.
#include "road/network/RoadHeightMap.h"

#include "road/core/Road.h"
#include "road/geometry/RoadInterpolation.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <vector>

namespace {

// This one tolerance serves lengths in metres, sample weights and the weight parameter of the
// junction lines alike, so changing it shifts the end test of the sampling loops as well as which
// points count as weighted.
const double Eps = 1e-9;

// Each row is its own block behind an array of row pointers. When a row cannot be had, the rows
// made so far are freed, so a caller gets a whole grid or NULL.
double **newGrid(int nu, int nv)
{
    auto **g = static_cast<double **>(roadMemCalloc(nu, sizeof(double *)));
    for (int i = 0; g && i < nu; i++)
        if (!(g[i] = static_cast<double *>(roadMemCalloc(nv, sizeof(double))))) {
            for (int k = 0; k < i; k++) free(g[k]);
            free(g);
            return nullptr;
        }
    return g;
}

// Takes NULL, which the clean-up in roadCreateHeightmap relies on. nu must be the count the grid
// was made with.
void freeGrid(double **g, int nu)
{
    for (int i = 0; g && i < nu; i++) free(g[i]);
    free(g);
}

int clampi(int i, int lo, int hi)
{
    return i < lo ? lo : i > hi ? hi : i;
}

// A map of the same geometry and settings (heights zero; weights copied when asked).
tRoadHeightMap *sameGeometry(const tRoadHeightMap *m, bool weights)
{
    // Heights are left out because both filters write every point of the new map while they read
    // the old one. Keeping z0 keeps the filtered heights relative to the same base.
    const double o[3] = {m->x0, m->y0, m->z0};
    tRoadHeightMap *n = roadCreateHeightmap(m->nu, m->nv, m->du, m->dv, m->heading, o);
    if (!n) return nullptr;
    n->keepWeighted = m->keepWeighted;
    for (int i = 0; weights && i < m->nu; i++) std::memcpy(n->w[i], m->w[i], sizeof(double) * size_t(m->nv));
    return n;
}

} // namespace

tRoadHeightMap *roadCreateHeightmap(int nu, int nv, double du, double dv, double headingDeg, const double origin[3])
{
    if (nu < 1 || nv < 1) return nullptr;
    auto *m = static_cast<tRoadHeightMap *>(roadMemCalloc(1, sizeof(tRoadHeightMap)));
    if (!m) return nullptr;
    m->z = newGrid(nu, nv);
    // The weights are only tried once the heights exist, so the single test of w below catches a
    // failure of either grid.
    m->w = m->z ? newGrid(nu, nv) : nullptr;
    if (!m->w) {
        freeGrid(m->z, nu);
        free(m);
        return nullptr;
    }
    m->nu = nu, m->nv = nv, m->du = du, m->dv = dv;
    m->heading = headingDeg;
    m->sinHeading = std::sin(headingDeg * M_PI / 180);
    m->cosHeading = std::cos(headingDeg * M_PI / 180);
    m->x0 = origin[0], m->y0 = origin[1], m->z0 = origin[2];
    return m;
}

void roadDeleteHeightmap(tRoadHeightMap **map)
{
    if (!map || !*map) return;
    freeGrid((*map)->z, (*map)->nu);
    freeGrid((*map)->w, (*map)->nu);
    free(*map);
    *map = nullptr;
}

// The values are copied as they are, so they must already be relative to z0, which the look-up
// adds.
void roadSetHeightmap(tRoadHeightMap *m, const double *values)
{
    for (int i = 0; i < m->nu; i++) std::memcpy(m->z[i], values + size_t(i) * size_t(m->nv), sizeof(double) * size_t(m->nv));
}

int roadHeightmapGetCellId(const tRoadHeightMap *m, double u, double v, int cell[2])
{
    const double qu = u / m->du, qv = v / m->dv;
    // The limit n-2 keeps cell + 1 a valid grid point, which the sample averaging relies on. With
    // nu = 5 and du = 2, u = 8 gives 4 and is limited to 3, so the last point is reached as the
    // far end of the last cell.
    cell[0] = qu < 0 ? 0 : clampi(int(std::floor(qu)), 0, std::max(m->nu - 2, 0));
    cell[1] = qv < 0 ? 0 : clampi(int(std::floor(qv)), 0, std::max(m->nv - 2, 0));
    return cell[1];
}

void roadHeightmapGetLocalPosition(const tRoadHeightMap *m, double x, double y, double *u, double *v)
{
    // The offset from the origin is projected on the grid's axes (cos, sin) and (-sin, cos). With
    // a heading of 90 degrees, a point 3 m along +y from the origin gets u = 3, v = 0.
    double lu = (x - m->x0) * m->cosHeading + (y - m->y0) * m->sinHeading;
    double lv = (m->x0 - x) * m->sinHeading + (y - m->y0) * m->cosHeading;
    // A point off the grid moves to the nearest place on its edge, so the look-up extends the edge
    // heights outwards and does not extrapolate.
    lu = std::clamp(lu, 0.0, (m->nu - 1) * m->du);
    lv = std::clamp(lv, 0.0, (m->nv - 1) * m->dv);
    *u = lu, *v = lv;
}

double roadHeightmapCalcZLoc(const tRoadHeightMap *m, double u, double v, double slopes[2])
{
    int cell[2];
    roadHeightmapGetCellId(m, u, v, cell);
    const int i = cell[0], j = cell[1];
    double G[16];
    // G holds the 4 by 4 points from one before the cell to two after it, u index first. Clamping
    // repeats the edge points: for i = 0 the rows are 0, 0, 1, 2.
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) G[4 * a + b] = m->z[clampi(i - 1 + a, 0, m->nu - 1)][clampi(j - 1 + b, 0, m->nv - 1)];
    const double fu = (u - i * m->du) / m->du, fv = (v - j * m->dv) / m->dv;
    if (!slopes) return roadBiCubicInterpolation(fu, fv, G);
    double su, sv;
    const double z = roadBiCubicInterpolationAndSlope(fu, fv, G, &su, &sv);
    // The interpolation works in fractions of a cell, so its slopes are divided by the spacing to
    // become metres per metre. They stay in the grid's axes and are not turned by the heading.
    slopes[0] = su / m->du, slopes[1] = sv / m->dv;
    return z;
}

double roadHeightmapCalcZ(const tRoadHeightMap *m, double x, double y, double slopes[2])
{
    double u, v;
    roadHeightmapGetLocalPosition(m, x, y, &u, &v);
    return m->z0 + roadHeightmapCalcZLoc(m, u, v, slopes);
}

// blend is indexed like the grid: 1 keeps a point's old height, 0 takes the full mean, NULL means
// the mean everywhere. A negative radius counts as 0, which leaves the heights as they were.
tRoadHeightMap *roadHeightmapSmoothWithBoxFilter(tRoadHeightMap *m, const double *const *blend, int radius)
{
    tRoadHeightMap *n = sameGeometry(m, false);
    if (!n) return nullptr;
    const int r = radius < 0 ? 0 : radius;
    // The divisor is the same at the edges because clamped indices repeat the edge points instead
    // of dropping them. With r = 1 it is 9 everywhere, and for i = 0 row 0 enters twice.
    const double cnt = double(2 * r + 1) * (2 * r + 1);
    std::vector<double> col(size_t(m->nv));
    for (int i = 0; i < m->nu; i++) {
        // Column sums over the rows of the window, then a window sliding along v.
        for (int k = 0; k < m->nv; k++) {
            double s = 0;
            for (int a = -r; a <= r; a++) s += m->z[clampi(i + a, 0, m->nu - 1)][k];
            col[size_t(k)] = s;
        }
        double sum = 0;
        for (int b = -r; b <= r; b++) sum += col[size_t(clampi(b, 0, m->nv - 1))];
        for (int k = 0; k < m->nv; k++) {
            const double mean = sum / cnt;
            n->z[i][k] = blend ? (1 - blend[i][k]) * mean + blend[i][k] * m->z[i][k] : mean;
            // Both indices are clamped just as in the starting sum, or the window would drift at
            // the edges. With r = 1 and k = 0 the sum is col 0 + col 0 + col 1; adding col 2 and
            // dropping col 0 gives col 0 + col 1 + col 2.
            sum += col[size_t(clampi(k + r + 1, 0, m->nv - 1))] - col[size_t(clampi(k - r, 0, m->nv - 1))];
        }
    }
    // This clears only the local pointer. The caller's own pointer now dangles and must be
    // replaced by the result.
    roadDeleteHeightmap(&m);
    return n;
}

tRoadHeightMap *roadHeightmapSmoothWithWeightedBoxFilter(tRoadHeightMap *m)
{
    // The weights go along so that repeated passes hold the same points.
    tRoadHeightMap *n = sameGeometry(m, true);
    if (!n) return nullptr;
    const int hu = m->nu / 2, hv = m->nv / 2;
    for (int i = 0; i < m->nu; i++)
        for (int k = 0; k < m->nv; k++) {
            if (m->keepWeighted && std::fabs(m->w[i][k]) > Eps) {
                n->z[i][k] = m->z[i][k];
                continue;
            }
            // Position from the middle index, -1 at the first point: for nu = 5, i = 0, 2, 4 give
            // -1, 0, 1. The larger of the two distances counts, so w falls from 1 in the middle to
            // 0 at the edge.
            const double a = hu ? double(i - hu) / hu : 0, b = hv ? double(k - hv) / hv : 0;
            const double c = std::fabs(b) > std::fabs(a) ? b : a, w = 1 - c * c;
            double s = 0;
            for (int di = -1; di <= 1; di++)
                for (int dk = -1; dk <= 1; dk++)
                    if (di || dk) s += m->z[clampi(i + di, 0, m->nu - 1)][clampi(k + dk, 0, m->nv - 1)];
            // A mean in which the point itself weighs 1 and each of its eight neighbours w. In the
            // middle this is the plain mean of nine points; where w = 0 the height stays, which
            // pins the edge.
            n->z[i][k] = (w * s + m->z[i][k]) / (8 * w + 1);
        }
    roadDeleteHeightmap(&m);
    return n;
}

tRoadHeightMap *roadCreateHeightMapFromSamples(double du, double dv, double headingDeg, int keepWeighted, int nSamples,
                                               const tRoadHeightMapSample *samples, const double box[4])
{
    if (nSamples < 1 || !samples || du <= Eps || dv <= Eps) return nullptr;
    const double c = std::cos(headingDeg * M_PI / 180), s = std::sin(headingDeg * M_PI / 180);
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    // The box is only a starting extent in the rotated frame; samples outside it still widen the
    // map.
    if (box) lo[0] = box[0], lo[1] = box[1], hi[0] = box[2], hi[1] = box[3];
    for (int i = 0; i < nSamples; i++) {
        const double u = samples[i].x * c + samples[i].y * s, v = samples[i].y * c - samples[i].x * s;
        lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
        lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
    }
    const double ru = hi[0] - lo[0], rv = hi[1] - lo[1];
    // The small deduction keeps rounding noise on an exact multiple of the spacing from adding a
    // cell.
    const int Mu = int(std::ceil(ru / du - 1e-12)), Mv = int(std::ceil(rv / dv - 1e-12));
    const int nu = Mu + 3, nv = Mv + 3;
    // The overhang is split evenly, with at least one spacing beyond the extent on each side. For
    // ru = 10 and du = 4, Mu = 3 and nu = 6: the grid starts 5 before lo and ends 5 after hi. A
    // single sample gives three points with the sample on the middle one.
    const double uOrg = lo[0] - du + (ru - Mu * du) * 0.5, vOrg = lo[1] - dv + (rv - Mv * dv) * 0.5;
    const double origin[3] = {uOrg * c - vOrg * s, uOrg * s + vOrg * c, 0};
    tRoadHeightMap *m = roadCreateHeightmap(nu, nv, du, dv, headingDeg, origin);
    if (!m) return nullptr;
    m->keepWeighted = keepWeighted;
    std::vector<int> count(size_t(nu) * size_t(nv), 0);
    const auto at = [nv](int i, int k) { return size_t(i) * size_t(nv) + size_t(k); };
    for (int n = 0; n < nSamples; n++) {
        double u, v;
        roadHeightmapGetLocalPosition(m, samples[n].x, samples[n].y, &u, &v);
        int cell[2];
        roadHeightmapGetCellId(m, u, v, cell);
        // A sample counts fully for all four corners of its cell, however near it lies to one. Its
        // weight does not enter the mean; a point just keeps the largest weight that reached it.
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                const int i = cell[0] + a, k = cell[1] + b;
                count[at(i, k)]++;
                m->z[i][k] += samples[n].z - m->z0;
                if (samples[n].weight - m->w[i][k] > Eps) m->w[i][k] = samples[n].weight;
            }
    }
    for (int i = 0; i < nu; i++)
        for (int k = 0; k < nv; k++)
            if (count[at(i, k)] > 0) m->z[i][k] /= count[at(i, k)];
    // Points without samples are filled outwards from those with.
    std::vector<int> queue;
    // Indices are stored in pairs. A point may be queued by several neighbours; the later entries
    // are skipped once it has a height.
    queue.reserve(2048);
    const int di[4] = {-1, 0, 1, 0}, dk[4] = {0, -1, 0, 1};
    // Kept apart from count because filled points become sources too, although no sample touched
    // them. Their weight stays 0, so the weighted smoothing may still move them.
    std::vector<char> has(count.size());
    for (size_t q = 0; q < count.size(); q++) has[q] = count[q] > 0;
    for (int i = 0; i < nu; i++)
        for (int k = 0; k < nv; k++)
            if (has[at(i, k)])
                for (int d = 0; d < 4; d++) {
                    const int a = i + di[d], b = k + dk[d];
                    if (a >= 0 && a < nu && b >= 0 && b < nv && !has[at(a, b)]) queue.push_back(a), queue.push_back(b);
                }
    size_t head = 0, processed = 0;
    while (head < queue.size()) {
        const int i = queue[head], k = queue[head + 1];
        head += 2;
        // Drops the used front of the queue now and then so that it does not grow without bound.
        if (++processed > 100000000) {
            queue.erase(queue.begin(), queue.begin() + long(head));
            head = 0, processed = 0;
        }
        if (has[at(i, k)]) continue;
        double sum = 0;
        int n = 0;
        // A queued point has at least one neighbour with a height, since it was queued by a
        // sampled point or by one that was filled right after. So each first visit fills the
        // point, and the loop ends once all are filled.
        for (int d = 0; d < 4; d++) {
            const int a = i + di[d], b = k + dk[d];
            if (a < 0 || a >= nu || b < 0 || b >= nv) continue;
            if (has[at(a, b)])
                sum += m->z[a][b], n++;
            else
                queue.push_back(a), queue.push_back(b);
        }
        if (n > 0) m->z[i][k] = sum / n, has[at(i, k)] = 1;
    }
    return m;
}

// ---- sampling ----

namespace {

struct tSamples {
    std::vector<tRoadHeightMapSample> v;
    void add(double x, double y, double z, double w) { v.push_back({x, y, z, w}); }
};

// Heights along a line of length h that follow the cubic between the end heights and slopes.
void interpolatedLine(tRoadInst *, const tRoadRefLinePriv *line, double step, double p, double z0, double z1, double s0,
                      double s1, tSamples &out)
{
    const double h = line->length;
    if (h <= Eps || step <= Eps) return;
    tRoadCubicPoly c;
    // The slopes are scaled by h for a cubic over 0 .. 1, which is then rescaled so that it can be
    // evaluated at the offset in metres.
    roadGet1DCPCoeff(z0, z1, h * s0, h * s1, &c);
    RoadScalePolynom(h, 1, &c, &c);
    // A negative p gives weight 0 and a p of zero gives 1 along the whole line. Otherwise the
    // weight falls linearly from 1 at both ends to p in the middle: p = 0.4 and h = 20 give 0.4 at
    // o = 10.
    const auto weight = [&](double o) {
        if (p < -Eps) return 0.0;
        if (std::fabs(p) <= Eps) return 1.0;
        return 1 - (1 - p) / (h / 2) * std::min(o, h - o);
    };
    for (double o = 0;; o += step) {
        // The last sample lands exactly on the end, so the final gap may be shorter: h = 2.5 with
        // step 1 gives 0, 1, 2, 2.5.
        const bool last = o >= h - Eps;
        const double oo = last ? h : o;
        double xy[2];
        if (roadRefLineS2XY(line, oo, xy, nullptr) == 0) out.add(xy[0], xy[1], roadCubicPolyCalc(c, oo), weight(oo));
        if (last) break;
    }
}

// Height and slope along the line direction dir of a link at its end (s, t).
bool linkEndZ(const tRoadLinkRec *l, double s, double t, const double dir[2], double *z, double *slope)
{
    double dzds, dzdt, d[2];
    if (roadLinkCalcZ(l, s, t, z, &dzds, &dzdt) != 0 || roadLinkCalcXY(l, s, t, nullptr, d) != 0) return false;
    // Turns the slopes along and across the link into dz/dx and dz/dy with the link's direction d;
    // the product with dir then gives the slope along the junction line, which need not run
    // parallel to the link.
    const double gx = d[0] * dzds - d[1] * dzdt, gy = d[1] * dzds + d[0] * dzdt;
    *slope = gx * dir[0] + gy * dir[1];
    return true;
}

// A junction line from arm to arm with the heights of the arms' links.
void armToArmLine(tRoadInst *road, const tRoadRefLinePriv *line, double step, double p, tSamples &out)
{
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, line->startRefId), *b = roadJunctionArmOf(road, line->endRefId);
    const tRoadLinkRec *la = roadJunc::armLink(road, a), *lb = roadJunc::armLink(road, b);
    if (!la || !lb) return;
    double z0, z1, s0, s1;
    if (!linkEndZ(la, roadJunc::armNodeS(road, a), 0, line->startDir, &z0, &s0) ||
        !linkEndZ(lb, roadJunc::armNodeS(road, b), 0, line->endDir, &z1, &s1))
        return;
    interpolatedLine(road, line, step, p, z0, z1, s0, s1, out);
}

int handOut(tSamples &s, tRoadHeightMapSample **out)
{
    *out = nullptr;
    if (s.v.empty()) return 0;
    *out = static_cast<tRoadHeightMapSample *>(roadMemCalloc(int(s.v.size()), sizeof(tRoadHeightMapSample)));
    if (!*out) return 0;
    std::memcpy(*out, s.v.data(), s.v.size() * sizeof(tRoadHeightMapSample));
    return int(s.v.size());
}

// bb holds its minima at 0 and 1 and its maxima at 3 and 4; boxes that only touch overlap.
bool overlaps(const double bb[6], const double box[4])
{
    return bb[0] <= box[2] + Eps && bb[3] >= box[0] - Eps && bb[1] <= box[3] + Eps && bb[4] >= box[1] - Eps;
}

} // namespace

int roadSampleRoadInArea(tRoadInst *road, const double box[4], tRoadHeightMapSample **samples)
{
    if (!samples) return 0;
    *samples = nullptr;
    if (!road || !box) return 0;
    tSamples out;
    out.v.reserve(32);
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *l = road->LinkSlots.Slot[i];
        const tRoadRefLinePriv *line = l ? roadRefLineGet(road, roadLinkGetRefLineId(l)) : nullptr;
        if (!line || !overlaps(line->bbox, box)) continue;
        const double L = line->length;
        for (double s = 0;; s += 2) {
            // The step before the end is stretched instead of leaving a short rest: L = 5 is
            // sampled at 0, 2 and 5.
            const bool last = s >= L - 2 + Eps;
            const double ss = last ? L : s;
            for (int side = 0; side < 2; side++) {
                double p[3], d[3];
                if (roadLinkGetBorderXYZ(road, l->objId, ss, side, p, d) != 0) continue;
                // The earlier test only used the reference line's bounds, so each border point is
                // tested by itself.
                if (p[0] >= box[0] - Eps && p[0] <= box[2] + Eps && p[1] >= box[1] - Eps && p[1] <= box[3] + Eps)
                    out.add(p[0], p[1], p[2], 0);
            }
            if (last) break;
        }
    }
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
        if (!j || j->type == RJT_Direct) continue;
        tRoadRefLinePriv *lines[64];
        const int n = roadJunc::junctionLines(road, j, lines, 64);
        // The array holds 64 lines, so the count returned is not trusted beyond that. Only lines
        // that run from arm to arm have link heights at both ends.
        for (int k = 0; k < n && k < 64; k++)
            if (roadJunctionArmOf(road, lines[k]->startRefId) && roadJunctionArmOf(road, lines[k]->endRefId) &&
                overlaps(lines[k]->bbox, box))
                armToArmLine(road, lines[k], 1.0, 0, out);
    }
    return handOut(out, samples);
}

int roadSampleJunction(tRoadInst *road, const tRoadJunctionPriv *j, tRoadHeightMapSample **samples)
{
    if (!samples) return 0;
    *samples = nullptr;
    if (!road || !j) return 0;
    const double a = 0.5 * j->autoMeshCellSize;
    if (a <= Eps) return 0;
    tSamples out;
    out.v.reserve(2);
    tRoadRefLinePriv *lines[64];
    const int n = roadJunc::junctionLines(road, j, lines, 64);
    for (int k = 0; k < n && k < 64; k++)
        if (roadJunctionArmOf(road, lines[k]->startRefId) && roadJunctionArmOf(road, lines[k]->endRefId))
            armToArmLine(road, lines[k], a, -1, out);
    for (const tRoadJunctionArmPriv *A = j->firstArm; A; A = roadJunc::ringNext(j, A)) {
        const tRoadLinkRec *l = roadJunc::armLink(road, A);
        // An arm without a link gives up the whole sampling, while a missing boundary line further
        // down only leaves out that line.
        if (!l) return 0;
        const double sNode = roadJunc::armNodeS(road, A), L = roadLinkGetLength(l);
        for (int line = 0; line < 2; line++) {
            // The first lateral line lies at the arm's node, the second 1 m further into the link,
            // so that the samples carry the link's slope as well as its height. The clamp serves
            // links shorter than 1 m.
            double s = sNode + (line == 0 ? 0 : (A->linkNode == 0 ? 1 : -1));
            s = std::clamp(s, 0.0, L);
            double tl, tr;
            if (roadLaneTopologyGetLRBorderT(road, l->objId, s, &tl, nullptr, &tr, nullptr) != 0) return 0;
            // The lines reach 5 m beyond both borders. Their weight of 1 lets the weighted
            // smoothing hold them when keepWeighted is set, while the junction and boundary lines
            // get 0 and may be smoothed.
            const double t0 = tr - 5, t1 = tl + 5;
            for (double t = t0;; t += a) {
                const bool last = t >= t1 - Eps;
                double xyz[3];
                if (roadLinkCalcXYZ(road, l->linkIdx, s, last ? t1 : t, xyz, nullptr) == 0)
                    out.add(xyz[0], xyz[1], xyz[2], 1);
                if (last) break;
            }
        }
        const tRoadRefLinePriv *bl = roadJunc::armBndLine(road, A);
        const tRoadJunctionArmPriv *N = A->next;
        const tRoadLinkRec *ln = roadJunc::armLink(road, N);
        if (!bl || !ln) continue;
        // The border depends on which end of the link meets the junction. Seen outwards from the
        // junction, the line leaves this arm at its left border and reaches the next arm at its
        // right one.
        const int bA = A->linkNode == 1 ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT;
        const int bN = N->linkNode == 1 ? ROAD_BORDER_LEFT : ROAD_BORDER_RIGHT;
        const double sA = sNode, sN = roadJunc::armNodeS(road, N);
        double tA, tN, z0, z1, s0, s1;
        if (roadLaneTopologyGetBorderT(road, l->objId, sA, bA, &tA, nullptr) != 0 ||
            roadLaneTopologyGetBorderT(road, ln->objId, sN, bN, &tN, nullptr) != 0 ||
            !linkEndZ(l, sA, tA, bl->startDir, &z0, &s0) || !linkEndZ(ln, sN, tN, bl->endDir, &z1, &s1))
            return 0;
        interpolatedLine(road, bl, a, -1, z0, z1, s0, s1, out);
    }
    return handOut(out, samples);
}
