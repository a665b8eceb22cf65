// Ground-truth visibility: the angular rectangle (azimuth x elevation) of each reported object,
// and the share of it that the nearer objects' rectangles leave uncovered, by clipping a shape of
// directed edges. Fixed working storage of the call; nothing is allocated. Calculation thread.
#include "sensors/GroundTruthSensor_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the face corners of an object into a rectangle of azimuth and elevation, and works out
// which share of it stays visible behind nearer objects. CalculateVisibility needs every Rect
// filled beforehand; it sorts the objects by near distance and cuts the nearer rectangles out of a
// working shape with clip. A shape is a set of directed edges with the inside on their right, so a
// hole is the same outline run backwards and area may sum the edges in any order. Angles are in
// radians.
constexpr int MaxEdges = 44; // edges of a shape, crossings per rectangle edge

struct tPt {
    double x, y;
};
struct tEdge {
    tPt a, b;
};
struct tShape {
    int n;
    tEdge e[MaxEdges];
};
struct tCrossing {
    tPt x;
    double d2;
    int mark; // +1 the shape's edge leaves the rectangle here, -1 it enters
};

// Corrects by one turn at most, so the input must lie within ±3π; the difference of two wrapped
// angles does. Both -π and π stay as they are.
double wrap(double a)
{
    if (a > M_PI) return a - 2 * M_PI;
    if (a < -M_PI) return a + 2 * M_PI;
    return a;
}

// Positive when b points to the left of a. clip reads that sign as outside the rectangle, and zero
// or negative as inside or on its border.
double cross(tPt a, tPt b)
{
    return a.x * b.y - a.y * b.x;
}
tPt sub(tPt a, tPt b)
{
    return {a.x - b.x, a.y - b.y};
}

// The rectangle [a1, a2] x [e1, e2], its inside on the right of its edges.
tShape rect(double a1, double a2, double e1, double e2)
{
    tShape s{};
    const tPt p[4] = {{a1, e1}, {a1, e2}, {a2, e2}, {a2, e1}};
    for (int k = 0; k < 4; k++) s.e[k] = {p[k], p[(k + 1) % 4]};
    s.n = 4;
    return s;
}

double area(const tShape &s)
{
    // Mean height times signed width per edge. For 0..2 x 1..3 the top edge gives 3 * 2 = 6, the
    // bottom edge, running back, 1 * -2 = -2, the upright ones 0: area 4. Reversed edges of a hole
    // subtract in the same way.
    double A = 0;
    for (int k = 0; k < s.n; k++) A += (s.e[k].a.y + s.e[k].b.y) / 2 * (s.e[k].b.x - s.e[k].a.x);
    return A;
}

void add(tShape &s, tPt a, tPt b)
{
    if (s.n >= MaxEdges) return;
    // An edge through a corner of the rectangle can cross two sides at one point and arrive here
    // twice in a row; counting it twice would falsify the area.
    if (s.n > 0) {
        const tEdge &l = s.e[s.n - 1];
        if (l.a.x == a.x && l.a.y == a.y && l.b.x == b.x && l.b.y == b.y) return;
    }
    s.e[s.n++] = {a, b};
}

// work minus the rectangle r (four edges).
void clip(tShape &work, const tShape &r)
{
    // Example: work 0..4 x 0..2, r 2..6 x -1..3. The top edge is cut to (0,2)-(2,2), the bottom
    // one to (2,0)-(0,0), the left one stays and the right one, inside r, is dropped. The left
    // side of r closes the gap as (2,2)-(2,0), leaving area 4 of 8.
    tShape out{};
    tCrossing xs[4][MaxEdges];
    int nx[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < work.n; i++) {
        const tEdge E = work.e[i];
        bool notInside = false, crossed = false;
        for (int k = 0; k < 4; k++) {
            const tPt A = r.e[k].a, B = r.e[k].b, AB = sub(B, A);
            const double s1 = cross(AB, sub(E.a, A)), s2 = cross(AB, sub(E.b, A));
            if ((s1 <= 0 && s2 <= 0) || (s1 > 0 && s2 > 0)) {
                if (s1 > 0) notInside = true;
                continue;
            }
            notInside = true;
            // The end points lie on different sides here, so s1 - s2 cannot be zero.
            const double t = s1 / (s1 - s2);
            const tPt X = {E.a.x + t * (E.b.x - E.a.x), E.a.y + t * (E.b.y - E.a.y)};
            const double L2 = AB.x * AB.x + AB.y * AB.y;
            const tPt AX = sub(X, A);
            const double u = L2 > 0 ? (AX.x * AB.x + AX.y * AB.y) / L2 : -1;
            if (u < 0 || u > 1) continue;
            const int mark = s1 <= 0 ? 1 : -1;
            if (nx[k] < MaxEdges) xs[k][nx[k]++] = {X, AX.x * AX.x + AX.y * AX.y, mark};
            crossed = any = true;
            // Only the piece outside r is kept. An edge passing right through r yields two pieces,
            // one up to the entry and one from the exit.
            if (mark > 0)
                add(out, X, E.b);
            else
                add(out, E.a, X);
        }
        if (!crossed && notInside) add(out, E.a, E.b);
    }
    if (any) {
        for (int k = 0; k < 4; k++) {
            if (nx[k] == 0) continue;
            std::sort(xs[k], xs[k] + nx[k],
                      [](const tCrossing &a, const tCrossing &b) { return a.d2 < b.d2; });
            const tPt A = r.e[k].a, B = r.e[k].b;
            // Where work enters r, the part of this side back towards A lies within work; where it
            // leaves, the part towards B does. Such parts are added backwards because they now
            // bound a hole.
            if (xs[k][0].mark < 0) add(out, xs[k][0].x, A);
            for (int c = 0; c + 1 < nx[k]; c++)
                if (xs[k][c].mark > 0) add(out, xs[k][c + 1].x, xs[k][c].x);
            if (xs[k][nx[k] - 1].mark > 0) {
                add(out, B, xs[k][nx[k] - 1].x);
                for (int j = (k + 1) % 4; j != k && nx[j] == 0; j = (j + 1) % 4)
                    add(out, r.e[j].b, r.e[j].a);
            }
        }
    } else if (out.n > 0) {
        // Without crossings r is either enclosed by work or beside it, and one corner decides. If
        // nothing was left in out, r covered work completely and the result is empty.
        const tPt c = r.e[0].a;
        bool inside = true;
        for (int i = 0; i < out.n && inside; i++)
            inside = cross(sub(out.e[i].b, out.e[i].a), sub(c, out.e[i].a)) <= 0;
        if (inside)
            for (int k = 0; k < 4; k++) add(out, r.e[k].b, r.e[k].a);
    }
    work = out;
}

} // namespace

double Polar2DGetVecAngle(double r1, double t1, double r2, double t2)
{
    const double dx = r2 * std::cos(t2) - r1 * std::cos(t1);
    const double dy = r2 * std::sin(t2) - r1 * std::sin(t1);
    if (dx == 0) return dy >= 0 ? M_PI / 2 : -M_PI / 2;
    double a = std::atan(dy / dx);
    // atan only covers the right half-plane; the left one needs half a turn more.
    if (dx < 0) a += dy >= 0 ? M_PI : -M_PI;
    return a;
}

tGTBoundingRect GetMinimumBoundingRectangle(const tFovRotRingSector *rs, int n,
                                            const tEnvelopeArea *faces)
{
    tGTBoundingRect b{};
    if (rs == nullptr || faces == nullptr || n <= 0) return b;
    bool shift = false;
    auto reset = [&](double azMax, double azMin) {
        b.AzMax = azMax, b.AzMin = azMin;
        b.ElMin = M_PI / 2, b.ElMax = -M_PI / 2;
        b.DistAzMax = b.DistAzMin = 0;
    };
    reset(-M_PI, M_PI);
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 4; c++) {
            double q[3];
            Fov_GetPointRelativeToFoV(rs, faces[i].K[c], q);
            const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            double az = 0, el = 0, hd = 0;
            if (r > 0) {
                el = std::asin(q[2] / r);
                if (q[0] > 0)
                    az = std::atan(q[1] / q[0]);
                else if (q[0] < 0)
                    az = std::atan(q[1] / q[0]) + (q[1] >= 0 ? M_PI : -M_PI);
                else
                    az = q[1] >= 0 ? M_PI / 2 : -M_PI / 2;
                hd = r * std::cos(el);
            }
            if (shift) az += M_PI;
            az = wrap(az);
            if (az > b.AzMax) b.AzMax = az, b.DistAzMax = hd;
            if (az < b.AzMin) b.AzMin = az, b.DistAzMin = hd;
            b.ElMin = std::min(b.ElMin, el);
            b.ElMax = std::max(b.ElMax, el);
            if (!shift && b.AzMax - b.AzMin > M_PI) {
                // across the direction straight behind: measured from behind instead
                shift = true;
                // Corners at 170° and -170° span 340°; turned by 180° they become -10° and 10°.
                // All corners are read again, since the limits so far were taken in the old
                // direction.
                reset(0, 2 * M_PI);
                i = 0;
                c = -1;
            }
        }
    if (shift) {
        // Turning back can leave AzMin above AzMax, 170° and -170° in that example. Users of the
        // rectangle must wrap the difference.
        b.AzMax = wrap(b.AzMax - M_PI);
        b.AzMin = wrap(b.AzMin - M_PI);
    }
    b.NearDist = std::min(b.DistAzMax, b.DistAzMin);
    b.FarDist = std::max(b.DistAzMax, b.DistAzMin);
    b.EdgeAngle = Polar2DGetVecAngle(b.DistAzMin, b.AzMin, b.DistAzMax, b.AzMax);
    b.RangeAzMax = b.DistAzMax / std::cos(b.ElMin);
    b.RangeAzMin = b.DistAzMin / std::cos(b.ElMax);
    return b;
}

void CalculateVisibility(int n, tGTVisObject *v)
{
    if (v == nullptr || n <= 0) return;
    // Reorders the caller's array. The scan over j below relies on it to stop at the first object
    // that begins no nearer than the far distance of k.
    std::sort(v, v + n, [](const tGTVisObject &a, const tGTVisObject &b) {
        return a.Rect.NearDist < b.Rect.NearDist;
    });
    for (int k = 0; k < n; k++) {
        const tGTBoundingRect &K = v[k].Rect;
        // Azimuths are taken relative to the middle of k, so a rectangle across ±π becomes an
        // ordinary interval: 170° and -170° give -10° and 10°.
        const double c = wrap(K.AzMin + wrap(K.AzMax - K.AzMin) / 2);
        const double kMin = wrap(K.AzMin - c), kMax = wrap(K.AzMax - c);
        const double E = K.EdgeAngle - c;
        const tShape full = rect(kMin, kMax, K.ElMin, K.ElMax);
        tShape work = full;
        for (int j = 0; j < k && v[j].Rect.NearDist < K.FarDist; j++) {
            const tGTBoundingRect &J = v[j].Rect;
            const double jMin = wrap(J.AzMin - c), jMax = wrap(J.AzMax - c);
            if (kMax <= jMin || jMax <= kMin || J.ElMax <= K.ElMin || K.ElMax <= J.ElMin) continue;
            if (K.NearDist < J.FarDist && kMin < jMin) {
                // j behind k's front edge hides nothing of it
                const double t1 = Polar2DGetVecAngle(K.RangeAzMin, kMin, J.RangeAzMin, jMin);
                const double t2 = Polar2DGetVecAngle(K.RangeAzMin, kMin, J.RangeAzMax, jMax);
                if (t1 <= E && jMax < kMax && t2 <= E) continue;
            }
            if (jMin <= kMin && jMax >= kMax && J.ElMax >= K.ElMax && J.ElMin <= K.ElMin) {
                work.n = 0;
                break;
            }
            // Each cut works on what the former ones left, so overlapping nearer objects are not
            // subtracted twice.
            clip(work, rect(jMin, jMax, J.ElMin, J.ElMax));
        }
        const double A = area(full);
        // An object of no angular extent cannot be partly covered: it counts as seen.
        v[k].Fraction = A > 0 ? area(work) / A : 1.0;
    }
}
