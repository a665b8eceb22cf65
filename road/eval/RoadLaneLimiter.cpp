// The lane limiter: each line of the track query ordered from the sensor outwards, moved into
// the sensor frame, cut where it turns too far sideways, and fitted as y(x): a quartic over the
// whole line and one cubic, or two split at the quartic's inflection point.
#include "road/eval/RoadLaneLimiter.h"

#include "road/geometry/RoadPolynom.h"

#include <algorithm>
#include <cmath>

namespace {

double quartic(const double c[5], double x)
{
    return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])));
}
double quarticSlope(const double c[5], double x)
{
    return c[1] + x * (2 * c[2] + x * (3 * c[3] + x * 4 * c[4]));
}

// The cubic Hermite piece of the quartic from x0 to x1 in absolute x.
void hermite(const double c[5], double x0, double x1, double out[4])
{
    const double len = x1 - x0;
    tRoadCubicPoly unit{}, local{}, abs{};
    roadGet1DCPCoeff(quartic(c, x0), quartic(c, x1), quarticSlope(c, x0) * len, quarticSlope(c, x1) * len, &unit);
    RoadScalePolynom(len, 1, &unit, &local);
    RoadMovePolynom(x0, 0, &local, &abs);
    out[0] = abs.a, out[1] = abs.b, out[2] = abs.c, out[3] = abs.d;
}

double dist2(const double p[3], const double q[3])
{
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
}

} // namespace

int RoadGetLaneLimiter(tRoadTrackEval *te, const tRoadLaneLimiterIn *in, tRoadLaneLimiterOut *out)
{
    if (!te || !in || !out) return -1;
    tRoadTrackInFix q{};
    const int nc = std::clamp(in->n, 0, int(ROAD_TRACK_CORNERS_FIX));
    for (int i = 0; i < nc; i++) q.corners[i][0] = in->corners[i][0], q.corners[i][1] = in->corners[i][1];
    q.n = in->n;
    q.x = in->pos[0], q.y = in->pos[1], q.z = in->pos[2];
    tRoadTrackOutFix tracks;
    if (RoadGetTracks(te, &q, &tracks) != 0) return -1;

    const double *m = in->rot;
    out->n = 0;
    for (int i = 0; i < tracks.n; i++) {
        tRoadTrack &t = tracks.tracks[i];
        const int n = t.nPoints;
        if (n <= 0) continue;
        // From the sensor outwards.
        if (dist2(t.points[n - 1], in->pos) < dist2(t.points[0], in->pos)) std::reverse(t.points, t.points + n);
        // Into the sensor frame, up to the first step that turns past the slope limit; the
        // third value of each point is not read by the fit.
        double pts[ROAD_TRACK_OUT_POINTS][3];
        int kept = 0;
        for (int k = 0; k < n; k++) {
            const double d[3] = {t.points[k][0] - in->origin[0], t.points[k][1] - in->origin[1],
                                 t.points[k][2] - in->origin[2]};
            const double x = m[0] * d[0] + m[3] * d[1] + m[6] * d[2], y = m[1] * d[0] + m[4] * d[1] + m[7] * d[2];
            if (k > 0 && std::fabs((y - pts[k - 1][1]) / (x - pts[k - 1][0])) > in->slopeLimit) break;
            pts[k][0] = x, pts[k][1] = y, pts[k][2] = m[2] * d[0] + m[5] * d[1] + m[8] * d[2];
            kept++;
        }
        tRoadLaneLimiter &r = out->lines[out->n];
        if (roadDiscretePolynomEstimation(4, kept, &pts[0][0], r.quartic) != 0) continue;
        const double *c = r.quartic;
        r.xStart = pts[0][0];
        r.xEnd = r.xSplit = pts[kept - 1][0];
        r.nPieces = 1;
        std::fill(r.piece1, r.piece1 + 4, 0.0);
        std::fill(r.piece2, r.piece2 + 4, 0.0);
        bool cubicFit = false;
        if (std::fabs(c[4]) <= 1e-9) {
            std::copy(c, c + 4, r.piece1);
        } else {
            // Inflection points: the roots of y'' = 2 c2 + 6 c3 x + 12 c4 x^2.
            const double D = 36 * c[3] * c[3] - 4 * c[2] * (24 * c[4]);
            cubicFit = true;
            if (D >= 0) {
                const double w = std::sqrt(D);
                const double r1 = (w - 6 * c[3]) / (24 * c[4]), r2 = -(6 * c[3] + w) / (24 * c[4]);
                const double lo = std::min(r1, r2), hi = std::max(r1, r2);
                const bool outside = hi < r.xStart || lo > r.xEnd || (lo < r.xStart && hi > r.xEnd);
                if (!outside) {
                    const double t = lo > r.xStart && lo < r.xEnd ? lo : hi;
                    // A split on an end would leave a piece of no length: one cubic instead.
                    if (t >= 0.5 && t > r.xStart && t < r.xEnd) {
                        r.xSplit = t;
                        hermite(c, r.xStart, t, r.piece1);
                        hermite(c, t, r.xEnd, r.piece2);
                        r.nPieces = 2;
                        cubicFit = false;
                    }
                }
            }
        }
        if (cubicFit && roadDiscretePolynomEstimation(3, kept, &pts[0][0], r.piece1) != 0) continue;
        r.id = t.id;
        r.width = t.width, r.height = t.height;
        r.type = t.type;
        r.colour = t.colour;
        r.reserved = t.reserved;
        out->n++;
    }
    return 0;
}
