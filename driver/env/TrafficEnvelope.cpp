// Envelopes: the outer shape of an entity as flat faces in its own frame (a cuboid of six faces
// or a contour polygon extruded over the height), and the same faces moved into Fr0 with their
// four corners each. Simulation thread; made at test-run start (allocates once), Envelope_Calc
// runs every cycle for moving entities and allocates nothing.
#include "driver/env/TrafficObj.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int nCuboidAreas = 6;

void setVec(double out[3], double x, double y, double z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void setArea(tEnvelopeArea *a, int index, const double p[3], const double d1[3], const double d2[3],
             const double n[3], double extent, double halfExtent)
{
    *a = {};
    a->Index = index;
    for (int k = 0; k < 3; k++) {
        a->P[k] = p[k];
        a->D1[k] = d1[k];
        a->D2[k] = d2[k];
        a->Normal[k] = n[k];
    }
    a->Extent = extent;
    a->HalfExtent = halfExtent;
}

// R (row-major) times v
void rotate(const double R[9], const double v[3], double out[3])
{
    for (int r = 0; r < 3; r++)
        out[r] = R[3 * r] * v[0] + R[3 * r + 1] * v[1] + R[3 * r + 2] * v[2];
}

constexpr int nContourPointsMax = 200;

// The key prefix + key, and the same after the test-run prefix.
struct ContourKey {
    char bare[160];
    char run[320];
    ContourKey(const char *trPrefix, const char *keyPrefix, const char *key)
    {
        std::snprintf(bare, sizeof bare, "%s%s", keyPrefix != nullptr ? keyPrefix : "", key);
        std::snprintf(run, sizeof run, "%s%s", trPrefix != nullptr ? trPrefix : "", bare);
    }
};

// An int of the test run over the template over the default.
int contourInt(tInfo *testRun, tInfo *tmpl, const ContourKey &k, int def)
{
    const int v = tmpl != nullptr ? iGetIntOpt(tmpl, k.bare, def) : def;
    return testRun != nullptr ? iGetIntOpt(testRun, k.run, v) : v;
}

// The x-y table: the whole table from the test run when it has the key, else from the
// template. Column-major (n x values, then n y values), owned by the caller; NULL none.
double *contourTable(tInfo *testRun, tInfo *tmpl, const ContourKey &k, int *n)
{
    *n = 0;
    if (testRun != nullptr && iEntryExists(testRun, k.run))
        return iGetTableOpt2(testRun, k.run, nullptr, 2, n);
    if (tmpl != nullptr) return iGetTableOpt2(tmpl, k.bare, nullptr, 2, n);
    return nullptr;
}

struct Pnt2 {
    double x, y;
};

// The polygon of a contour table (column-major x, y of n rows) after the first-point and
// mirroring rules: 0 with the points in poly (nPoly of them, possibly more than
// nContourPointsMax), else -1 with the message logged (when log is set).
int contourPolygon(const double *tab, int n, int mirror, const char *name, int log, Pnt2 *poly,
                   int capacity, int *nPoly)
{
    const auto x = [tab](int i) { return tab[i]; };
    const auto y = [tab, n](int i) { return tab[n + i]; };
    const auto fail = [&](const char *msg) {
        if (log) LogErrF(EC_Init, msg, name);
        return -1;
    };
    if (x(0) != 0 || y(0) != 0) return fail("%s: First contour point must be x=0/y=0");
    int m = 0;
    if (mirror) {
        if (y(n - 1) != 0) return fail("%s: Last contour point must be y=0 if mirroring is active");
        for (int i = 0; i < n; i++)
            if (y(i) < 0)
                return fail(
                    "%s: y position of contour points must be positive if mirroring is active");
        m = 2 * n - 2;
        for (int i = 0; i < n && i < capacity; i++) poly[i] = {x(i), y(i)};
        for (int i = n - 2, j = n; i >= 1; i--, j++)
            if (j < capacity) poly[j] = {x(i), -y(i)};
    } else {
        if (x(n - 1) != 0 || y(n - 1) != 0)
            return fail("%s: Last contour point must be x=0/y=0 if mirroring is disactive");
        m = n - 1;
        for (int i = 0; i < m && i < capacity; i++) poly[i] = {x(i), y(i)};
    }
    *nPoly = m;
    return 0;
}

// The faces of the polygon into areas (extruded over height), with the checks that need the
// faces: identical points, faces folding back onto each other, and (with checkShape) the
// clockwise order round the lateral middle. 0, or -1 with the message logged.
int contourFaces(const Pnt2 *poly, int m, double height, int checkShape, const char *name, int log,
                 tEnvelopeArea *areas)
{
    const double d2[3] = {0, 0, -1};
    for (int k = 0; k < m; k++) {
        const Pnt2 &a = poly[k], &b = poly[(k + 1) % m];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len == 0) {
            if (log) LogErrF(EC_Init, "%s: identical contour points detected", name);
            return -1;
        }
        const double p[3] = {a.x, a.y, 0}, d1[3] = {(b.x - a.x) / len, (b.y - a.y) / len, 0};
        const double nrm[3] = {-d1[1], d1[0], 0}; // to the right of a clockwise run: outwards
        setArea(&areas[k], k, p, d1, d2, nrm, len, 0.5 * height);
    }
    for (int k = 0; k < m; k++) {
        const int j = (k + 1) % m;
        const double dot = areas[k].D1[0] * areas[j].D1[0] + areas[k].D1[1] * areas[j].D1[1];
        if (dot <= -0.99) {
            if (log) LogErrF(EC_Init, "%s: areas %d and %d lie on each other", name, k, j);
            return -1;
        }
    }
    if (!checkShape) return 0;
    double xMin = poly[0].x, xMax = poly[0].x, yMin = poly[0].y, yMax = poly[0].y;
    for (int k = 1; k < m; k++) {
        xMin = std::min(xMin, poly[k].x);
        xMax = std::max(xMax, poly[k].x);
        yMin = std::min(yMin, poly[k].y);
        yMax = std::max(yMax, poly[k].y);
    }
    const double cx = 0.5 * (xMin + xMax), cy = 0.5 * (yMin + yMax);
    for (int k = 0; k < m; k++) {
        const tEnvelopeArea &f = areas[k];
        const double mx = f.P[0] + 0.5 * f.Extent * f.D1[0] - cx;
        const double my = f.P[1] + 0.5 * f.Extent * f.D1[1] - cy;
        if (mx * f.Normal[0] + my * f.Normal[1] < 0) {
            if (log)
                LogErrF(EC_Init,
                        "%s: Contour points must be defined in a clockwise direction and "
                        "the origin should be located in the middle of the lateral extent",
                        name);
            return -1;
        }
    }
    return 0;
}

} // namespace

int Envelope_GetCuboid(tEnvelope *env, const char *name, double length, double width, double height,
                       int log)
{
    // An array of another shape with fewer faces would be written past its end.
    if (env->Areas == nullptr || env->nAreas < nCuboidAreas) {
        auto *areas = static_cast<tEnvelopeArea *>(
            std::realloc(env->Areas, nCuboidAreas * sizeof(tEnvelopeArea)));
        if (areas == nullptr) {
            if (log) LogErrF(EC_Init, "%s: failed to allocate memory for cuboid envelope", name);
            return -1;
        }
        env->Areas = areas;
    }
    const double a = length, hb = width / 2, hh = height / 2;
    struct Face {
        double p[3], d1[3], d2[3], n[3], extent, half;
    };
    // Side faces run round the box (rear, left, front, right), each starting at the middle of
    // the vertical edge where the previous one ends; top and bottom span the whole length.
    const Face faces[nCuboidAreas] = {
        {{0, -hb, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, width, hh},
        {{0, hb, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, a, hh},
        {{a, hb, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, width, hh},
        {{a, -hb, 0}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, a, hh},
        {{0, 0, hh}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, a, hb},
        {{0, 0, -hh}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, a, hb},
    };
    for (int i = 0; i < nCuboidAreas; i++) {
        const Face &f = faces[i];
        setArea(&env->Areas[i], i, f.p, f.d1, f.d2, f.n, f.extent, f.half);
    }
    env->Kind = Envelope_Cuboid;
    env->nAreas = nCuboidAreas;
    // the farthest corner from the origin at the rear middle
    env->Radius = std::sqrt(a * a + hb * hb + hh * hh);
    return 0;
}

int Envelope_GetContour(tInfo *testRun, tInfo *tmpl, tEnvelope *env, const char *name,
                        const char *trPrefix, const char *keyPrefix, double *length, double *width,
                        double height, int log)
{
    if (name == nullptr) name = "";
    int n = 0;
    double *tab = contourTable(testRun, tmpl, ContourKey(trPrefix, keyPrefix, "Contour"), &n);
    if (tab == nullptr) return 0;
    const int mirror =
        contourInt(testRun, tmpl, ContourKey(trPrefix, keyPrefix, "Contour.Mirror"), 1);
    const int checkShape =
        contourInt(testRun, tmpl, ContourKey(trPrefix, keyPrefix, "Contour.CheckShape"), 1);

    if (n <= 0) { // an empty table is no contour
        std::free(tab);
        return 0;
    }
    Pnt2 poly[nContourPointsMax];
    int m = 0;
    const int rc = contourPolygon(tab, n, mirror, name, log, poly, nContourPointsMax, &m);
    std::free(tab);
    if (rc != 0) return -1;
    if (m > nContourPointsMax) {
        if (log)
            LogErrF(EC_Init, "%s: Maximum number of possible contour points (=%d) exceeded", name,
                    nContourPointsMax);
        env->nAreas = 0;
        return -1;
    }
    if (m == 0) { // the point (0, 0) alone: first and last point are one
        if (log) LogErrF(EC_Init, "%s: identical contour points detected", name);
        return -1;
    }
    auto *areas = static_cast<tEnvelopeArea *>(std::calloc(m, sizeof(tEnvelopeArea)));
    if (areas == nullptr) {
        if (log) LogErrF(EC_Init, "%s: failed to allocate memory for contour envelope", name);
        return -1;
    }
    if (contourFaces(poly, m, height, checkShape, name, log, areas) != 0) {
        std::free(areas);
        return -1;
    }
    double xMin = poly[0].x, xMax = poly[0].x, yMin = poly[0].y, yMax = poly[0].y, r2 = 0;
    for (int k = 0; k < m; k++) {
        xMin = std::min(xMin, poly[k].x);
        xMax = std::max(xMax, poly[k].x);
        yMin = std::min(yMin, poly[k].y);
        yMax = std::max(yMax, poly[k].y);
        r2 = std::max(r2, poly[k].x * poly[k].x + poly[k].y * poly[k].y);
    }
    if (length != nullptr) *length = xMax - xMin;
    if (width != nullptr) *width = yMax - yMin;
    std::free(env->Areas);
    env->Areas = areas;
    env->nAreas = m;
    env->Kind = Envelope_Contour;
    env->Radius = std::sqrt(r2 + 0.25 * height * height);
    return 0;
}

void Envelope_Calc(const tEnvelope *env, tEnvelopeArea *global, const double rot[9],
                   const double pos[3])
{
    if (env == nullptr || env->Areas == nullptr || global == nullptr || env->nAreas <= 0) return;
    const int n = env->nAreas;
    for (int i = 0; i < n; i++) {
        const tEnvelopeArea &l = env->Areas[i];
        tEnvelopeArea &g = global[i];
        g.Index = l.Index;
        rotate(rot, l.P, g.P);
        for (int k = 0; k < 3; k++) g.P[k] += pos[k];
        rotate(rot, l.D1, g.D1);
        rotate(rot, l.D2, g.D2);
        // normal of the moved directions, so that it stays square to the face
        setVec(g.Normal, g.D1[1] * g.D2[2] - g.D1[2] * g.D2[1],
               g.D1[2] * g.D2[0] - g.D1[0] * g.D2[2], g.D1[0] * g.D2[1] - g.D1[1] * g.D2[0]);
        g.Extent = l.Extent;
        g.HalfExtent = l.HalfExtent;
    }
    // The side faces run round the shape, each ending where the following one starts: every
    // face takes its own start corners p + h, p - h (h the half-extent vector, across the
    // height) and those of the following face, so that it carries its four corners.
    double h[3];
    for (int k = 0; k < 3; k++) h[k] = global[0].D2[k] * global[0].HalfExtent;
    const int nSides = env->Kind == Envelope_Cuboid ? std::min(n, 4) : n;
    for (int i = 0; i < nSides; i++) {
        tEnvelopeArea &g = global[i];
        const tEnvelopeArea &next = global[(i + 1) % nSides];
        for (int k = 0; k < 3; k++) {
            g.K[0][k] = next.P[k] + h[k];
            g.K[1][k] = g.P[k] + h[k];
            g.K[2][k] = g.P[k] - h[k];
            g.K[3][k] = next.P[k] - h[k];
        }
    }
    if (env->Kind != Envelope_Cuboid || n < nCuboidAreas) return;
    // Top and bottom take the upper (p - h) and lower (p + h) corners of the sides, in order
    // round their own normals: top from the front left, bottom from the rear right.
    const tEnvelopeArea *side = global;
    tEnvelopeArea &top = global[4], &bottom = global[5];
    for (int k = 0; k < 3; k++) {
        top.K[0][k] = side[2].K[2][k];
        top.K[1][k] = side[1].K[2][k];
        top.K[2][k] = side[0].K[2][k];
        top.K[3][k] = side[3].K[2][k];
        bottom.K[0][k] = side[3].K[1][k];
        bottom.K[1][k] = side[0].K[1][k];
        bottom.K[2][k] = side[1].K[1][k];
        bottom.K[3][k] = side[2].K[1][k];
    }
}

void Envelope_Free(tEnvelope *env)
{
    if (env == nullptr) return;
    std::free(env->Areas);
    std::free(env->GlobalAreas);
    env->Areas = nullptr;
    env->GlobalAreas = nullptr;
    env->nAreas = 0;
}
