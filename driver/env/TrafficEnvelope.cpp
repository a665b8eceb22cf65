// Envelopes: the outer box of an entity as six faces in its own frame, and the same faces moved
// into Fr0 with their four corners each. Made at test-run start (allocates once); Envelope_Calc
// runs every cycle for moving entities and allocates nothing.
#include "driver/env/TrafficObj.h"

#include "core/rt/Log.h"

#include <cmath>
#include <cstdlib>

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

void Envelope_Calc(const tEnvelope *env, tEnvelopeArea *global, const double rot[9],
                   const double pos[3])
{
    if (env == nullptr || env->Areas == nullptr || global == nullptr) return;
    for (int i = 0; i < env->nAreas; i++) {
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
        // Corners round the face: end +h, start +h, start -h, end -h. The end of a side face is
        // the start of the following one; top and bottom thereby take the upper and lower
        // corners of the sides.
        for (int k = 0; k < 3; k++) {
            const double h = g.D2[k] * g.HalfExtent;
            const double e = g.P[k] + g.Extent * g.D1[k];
            g.K[0][k] = e + h;
            g.K[1][k] = g.P[k] + h;
            g.K[2][k] = g.P[k] - h;
            g.K[3][k] = e - h;
        }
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
