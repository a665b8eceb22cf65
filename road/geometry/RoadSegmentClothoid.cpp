// Road library, segments of kinds ClothLeft and ClothRight: a piece of a clothoid between a
// start and an end radius turning by a given angle, with its parameters (A, l1, l2) and their
// recomputation for cuts, the exact clothoid by the power series of the Fresnel integrals, and
// the curve's points placed on it every 10 degrees with their exact arc lengths. One thread per
// instance; nothing here runs per cycle.
#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Serves both as the least difference between two radii and as the least cut that counts, in the
// unit of the radii.
const double Eps = 1e-9;
const int nTerms = 34;

// Coefficients of the two series in powers of a⁴ (a = l/A), constant first.
struct tSeries {
    std::array<double, nTerms> x, y;
    tSeries()
    {
        // Each factorial is extended from the other, so every pass needs f2n before f2n1. The
        // first coefficients come out as 1 and -1/40 for x, 1/6 and -1/336 for y.
        double f2n = 1, f2n1 = 1, p4 = 1, p2 = 2; // (2n)!, (2n+1)!, 4^n, 2^(2n+1)
        for (int n = 0; n < nTerms; n++) {
            if (n > 0) {
                f2n = f2n1 * (2 * n);
                f2n1 = f2n * (2 * n + 1);
                p4 *= 4;
                p2 *= 4;
            }
            const double sgn = n % 2 ? -1.0 : 1.0;
            x[n] = sgn / ((4 * n + 1) * f2n * p4);
            y[n] = sgn / ((4 * n + 3) * f2n1 * p2);
        }
    }
};
const tSeries Series;

double horner(const std::array<double, nTerms> &c, double a4)
{
    double sum = c[nTerms - 1];
    for (int n = nTerms - 2; n >= 0; n--) sum = sum * a4 + c[n];
    return sum;
}

// The frame of a clothoid segment: side, direction along the standard clothoid and the signed
// tangent angle at l1.
struct tFrame {
    double sgn, dirX, rot, phi;
};

tFrame frameOf(const tRoadSegmentPriv *seg)
{
    const double *p = seg->params;
    tFrame f;
    f.sgn = seg->kind == RST_ClothLeft ? 1 : -1;
    // With a shrinking radius l grows away from the inflection point. Otherwise the piece is run
    // towards it, so x is mirrored to keep the motion forward and the start angle changes sign.
    if (p[0] - p[1] > Eps) {
        f.dirX = 1, f.rot = f.sgn;
    } else {
        f.dirX = -1, f.rot = -f.sgn;
    }
    // As l1 = A²/R1, this is l1²/(2A²), the angle the clothoid has turned between its inflection
    // point and the segment start.
    f.phi = f.rot * p[4] / (2 * p[0]);
    return f;
}

// The point at arc length l from the inflection point, in the frame of the start tangent, placed
// on the start position and direction.
void place(const tRoadSegmentPriv *seg, const tFrame &f, double l, const double pos[2],
           const double dir[2], double out[2])
{
    const double A = seg->params[3], l1 = seg->params[4];
    const double dx = f.dirX * (roadSegmentClothX(l, A) - roadSegmentClothX(l1, A));
    const double dy = f.sgn * (roadSegmentClothY(l, A) - roadSegmentClothY(l1, A));
    // Turning by -phi lays the start tangent on the local x axis. dir then serves as that axis and
    // its left normal as y, so dir must have unit length; l = l1 gives pos itself.
    const double c = std::cos(f.phi), s = std::sin(f.phi);
    const double lx = c * dx + s * dy, ly = -s * dx + c * dy;
    out[0] = pos[0] + lx * dir[0] - ly * dir[1];
    out[1] = pos[1] + lx * dir[1] + ly * dir[0];
}

// out must not be the same array as d, because out[0] is written before d[0] is read for the
// second component.
void rotate(const double d[2], double angle, double out[2])
{
    const double c = std::cos(angle), s = std::sin(angle);
    out[0] = c * d[0] - s * d[1];
    out[1] = s * d[0] + c * d[1];
    roadNormalize2(out);
}

} // namespace

// Integrates cos(t²/2) from 0 to l/A and scales it by A; the factor a taken out of the series
// makes the result odd in l.
double roadSegmentClothX(double l, double A)
{
    const double a = l / A, a2 = a * a;
    return A * a * horner(Series.x, a2 * a2);
}

double roadSegmentClothY(double l, double A)
{
    const double a = l / A, a2 = a * a;
    return A * a * a2 * horner(Series.y, a2 * a2);
}

// Splits L in inverse proportion to the radii, so both parts share one A² = L1·|r1| = L2·|r2|.
// Radii 100 and 300 with L = 400 give 300 and 100. r2 must not be 0.
void roadSegmentClothSplitLength(double r1, double r2, double L, double *L1, double *L2)
{
    const double q = std::fabs(r1) / std::fabs(r2);
    *L1 = L / (q + 1);
    *L2 = *L1 * q;
}

// k is A/(R1·R2), with A² = L·R1·R2/|R1 - R2|. The result is in radians: 200, 100 and L = 50 give
// A = 100 and 0.375. Equal radii would divide by zero.
double roadSegmentClothLengthToAngle(double R1, double R2, double L)
{
    const double k = std::sqrt(std::fabs(L * R1 * R2) / std::fabs(R1 - R2)) / (R1 * R2);
    return std::fabs(R1 * R1 - R2 * R2) / 2 * k * k;
}

int segmentClothGetParams(tRoadInst *road, const char *prefix, double R1, double R2,
                          double thetaDeg, double cut, int atEnd, double p[6])
{
    const double R1in = R1, R2in = R2;
    const double theta = thetaDeg * M_PI / 180;
    const double f = 2 * theta / std::fabs(R1 * R1 - R2 * R2);
    // Follows from theta = A²/2·|1/R1² - 1/R2²| and l = A²/R. Radii 200 and 100 turning by 0.375
    // rad give f = 2.5e-5, A = 100, l1 = 50 and l2 = 100.
    const double A = R1 * R2 * std::sqrt(f), g = R1 * R2 * f;
    double l1 = R2 * g, l2 = R1 * g;
    if (std::fabs(cut) > Eps) {
        // A cut moves one end towards the other on the same clothoid, so A stays while radius and
        // angle follow. Cutting 10 off the front of that example gives l1 = 60, R1 = 166.7 and
        // 0.32 rad; with R1 < R2, l falls along the segment and the sign flips.
        const double d = R1 < R2 ? -cut : cut;
        if (!atEnd) {
            l1 += d;
            R1 = A * A / l1;
        } else {
            l2 -= d;
            R2 = A * A / l2;
        }
        thetaDeg = std::fabs(R1 * R1 - R2 * R2) * A * A * (90 / M_PI) / (R1 * R1 * R2 * R2);
    }
    // Bounds the argument of the truncated series. The negated comparison also refuses the NaN
    // that equal radii produce.
    if (!(std::max(l1, l2) / A <= 7)) {
        if (road && prefix)
            roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                    "%s invalid clothoid definition R/A=%g must be less than %g", prefix,
                    std::max(R1, R2) / A, 7 * R1in * R2in / (A * A));
        return -1;
    }
    p[0] = R1, p[1] = R2, p[2] = thetaDeg, p[3] = A, p[4] = l1, p[5] = l2;
    return 0;
}

// Returns 0 when the record is usable, else 1. Faults are gathered before returning so that
// several can be logged in one call; radii that are too large are only clamped, in the record
// itself.
int segmentClothParamsError(tRoadInst *road, tRoadSegment *rec, const char *prefix)
{
    if (rec->kind != RST_ClothLeft && rec->kind != RST_ClothRight) return 1;
    double *p = rec->p;
    bool badRadius = false;
    if (p[0] <= 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid start radius '%g', valid range [0..%g]",
                prefix, p[0], ROAD_CLOTH_RMAX);
        badRadius = true;
    }
    if (p[1] <= 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid end radius '%g', valid range [0..%g]",
                prefix, p[1], ROAD_CLOTH_RMAX);
        badRadius = true;
    }
    if (p[0] > ROAD_CLOTH_RMAX) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s invalid start radius '%g', changed to %g",
                prefix, p[0], ROAD_CLOTH_RMAX);
        p[0] = ROAD_CLOTH_RMAX;
    }
    if (p[1] > ROAD_CLOTH_RMAX) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s invalid end radius '%g', changed to %g",
                prefix, p[1], ROAD_CLOTH_RMAX);
        p[1] = ROAD_CLOTH_RMAX;
    }
    // Compared after clamping, so two different radii above the maximum become equal and are
    // refused.
    const bool differ = std::fabs(p[0] - p[1]) > Eps;
    if (p[2] <= 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid angle '%g'", prefix, p[2]);
        if (differ) return 1;
    }
    if (p[2] > 0 && differ) {
        if (badRadius) return 1;
        double out[6];
        if (segmentClothGetParams(road, prefix, p[0], p[1], std::fabs(p[2]), 0, 0, out) != 0) return 1;
        // Stores the derived A, l1 and l2 beside the three given values; the copy into the segment
        // relies on them.
        for (int i = 0; i < 6; i++) p[i] = out[i];
        return 0;
    }
    if (!differ)
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s same start and end radius is not allowed", prefix);
    return 1;
}

int segmentClothCpyRoadSeg2Seg(tRoadInst *, const tRoadSegment *rec, tRoadSegmentPriv *seg)
{
    if (rec->kind != RST_ClothLeft && rec->kind != RST_ClothRight) return ROAD_ERR_PARENT;
    for (double &p : seg->params) p = 0;
    seg->kind = rec->kind;
    // Takes A, l1 and l2 as they stand, so the record must have passed segmentClothParamsError
    // first.
    for (int i = 0; i < 6; i++) seg->params[i] = rec->p[i];
    if (tRoadSupportPoint2DCurvePriv *c = seg->curve) {
        c->flags |= ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT;
        c->smooth = 0;
        c->paramMode = 2;
    }
    return 0;
}

int segmentClothCpySeg2RoadSeg(tRoadInst *, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    if (seg->kind != RST_ClothLeft && seg->kind != RST_ClothRight) return ROAD_ERR_PARENT;
    *rec = tRoadSegment{};
    rec->kind = seg->kind;
    // Hands out only the radii and the angle; the derived values stay 0 and are recomputed when
    // the record is checked again.
    for (int i = 0; i < 3; i++) rec->p[i] = seg->params[i];
    return 0;
}

int segmentClothStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double dir[2],
                          double outPos[2], double outDir[2])
{
    const tFrame f = frameOf(seg);
    place(seg, f, seg->params[5], pos, dir, outPos);
    // The angle is applied to the start direction directly, without evaluating the clothoid;
    // outDir must not be dir.
    rotate(dir, f.sgn * std::fabs(seg->params[2]) * M_PI / 180, outDir);
    return 0;
}

int segmentClothUpdateCurve(tRoadInst *road, tRoadSegmentPriv *seg, tRoadObjEntry *junction)
{
    const double *p = seg->params;
    const double theta = std::fabs(p[2] * M_PI / 180);
    // Degrees divided by 10 and rounded down: 45 degrees give 4 pieces of 11.25 degrees, hence 5
    // points.
    int n = int(theta * 5.72957795131);
    if (n < 2) n = 2;
    if (segmentAdjustSupportPoint2DCurve(road, seg, n + 1) != 0) return -1;
    const tFrame f = frameOf(seg);
    const double step = seg->kind == RST_ClothLeft ? 1 : -1;
    double P0[2], D[2];
    segmentStartFromCurve(seg, P0, D);
    roadSP2DPoint(seg->curve, 0)->sCurve = 0;
    const double A = p[3], l1 = p[4], l2 = p[5];
    double lPrev = l1, sCurve = 0;
    for (int k = 1; k <= n; k++) {
        // Points are spaced by equal angle, not equal length. The signed angle is negative for a
        // left turn with growing radius, hence the absolute value. With l1 = 50, A = 100 and 0.375
        // rad in two pieces, the middle point has tau = 0.3125 and l = 79.06.
        const double tau = std::fabs(f.phi + k * step * theta / n);
        const double l = k == n ? l2 : A * std::sqrt(2 * tau);
        // l is itself an arc length, so differences of l are exact distances along the curve, not
        // chords.
        sCurve += std::fabs(l - lPrev);
        lPrev = l;
        double xy[2];
        place(seg, f, l, P0, D, xy);
        double heading = ROAD_UNDEF;
        if (k == n) {
            double e[2];
            rotate(D, f.sgn * theta, e);
            heading = roadDir2Heading(e[0], e[1]);
            // Replaces the running sum, so that rounding does not build up in the segment's final
            // length.
            sCurve = std::fabs(l2 - l1);
        }
        segmentSetPoint(road, seg, k, xy, heading, sCurve, junction);
    }
    return 0;
}
