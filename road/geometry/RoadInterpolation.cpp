// Road library: grid interpolation kernels, Coons patches and plane rotations. Closed-form
// polynomials in Horner order; any thread; nothing here allocates.
#include "road/geometry/RoadInterpolation.h"

namespace {

// Catmull-Rom and its derivative with respect to u.
double cr(double u, double v0, double v1, double v2, double v3)
{
    // At u = 0 this gives v1 and at u = 1 it gives v2. Between them the curve may leave the range
    // of the nodes: 0, 0, 0, 1 at u = 0.5 gives −0.0625.
    return 0.5 * (2 * v1 + u * ((v2 - v0) + u * ((2 * v0 - 5 * v1 + 4 * v2 - v3) +
                                                  u * (3 * v1 - v0 + v3 - 3 * v2))));
}

double crSlope(double u, double v0, double v1, double v2, double v3)
{
    // The end slopes are (v2 − v0) / 2 and (v3 − v1) / 2, so neighbouring cells meet with equal
    // slopes. The coefficients repeat those of cr and must change with them.
    return 0.5 * ((v2 - v0) + u * (2 * (2 * v0 - 5 * v1 + 4 * v2 - v3) +
                                   u * 3 * (3 * v1 - v0 + v3 - 3 * v2)));
}

double cr(double u, const double *V) { return cr(u, V[0], V[1], V[2], V[3]); }
double crSlope(double u, const double *V) { return crSlope(u, V[0], V[1], V[2], V[3]); }

// Hermite from (p0, p1, m0, m1) and its derivative.
double hermite(double u, double p0, double p1, double m0, double m1)
{
    // m0 and m1 are slopes per unit of u, so a slope per metre has to be multiplied by the cell
    // length first.
    return p0 + u * (m0 + u * ((3 * (p1 - p0) - 2 * m0 - m1) + u * (2 * (p0 - p1) + m0 + m1)));
}

double hermiteSlope(double u, double p0, double p1, double m0, double m1)
{
    return m0 + u * (2 * (3 * (p1 - p0) - 2 * m0 - m1) + u * 3 * (2 * (p0 - p1) + m0 + m1));
}

double hermite(double u, const double *H) { return hermite(u, H[0], H[1], H[2], H[3]); }

void rotate(double x, double y, double sin, double cos, double out[2])
{
    // The rotation is counter-clockwise: (1, 0) with sin = 1, cos = 0 gives (0, 1). x and y arrive
    // by value, so out may be the array they came from.
    const double rx = x * cos - y * sin, ry = x * sin + y * cos;
    out[0] = rx;
    out[1] = ry;
}

} // namespace

double roadBilinearInterpolation(double x, double y, const double X[2], const double Y[2],
                                 const double Z[4])
{
    const double dx0 = x - X[0], dx1 = X[1] - x, dy0 = y - Y[0], dy1 = Y[1] - y;
    // A corner is weighted by the area of the sub-rectangle opposite to it. In a 2 × 4 cell at
    // offset (0.5, 1) the weights are 4.5, 1.5, 1.5 and 0.5 over 8. A cell of zero width or height
    // divides by zero.
    return (Z[0] * dx1 * dy1 + Z[1] * dx0 * dy1 + Z[2] * dx1 * dy0 + Z[3] * dx0 * dy0) /
           ((X[1] - X[0]) * (Y[1] - Y[0]));
}

double roadCubicInterpolation(double u, const double V[4])
{
    return cr(u, V);
}

double roadCubicInterpolation_fm(double u, const double H[4])
{
    return hermite(u, H);
}

double roadBiCubicInterpolation(double u, double v, const double G[16])
{
    double R[4];
    // The four values along v lie next to each other, so v is reduced first and u works on the
    // results.
    for (int i = 0; i < 4; i++) R[i] = cr(v, G + 4 * i);
    return cr(u, R);
}

double roadBiCubicInterpolationAndSlope(double u, double v, const double G[16], double *dzdu,
                                        double *dzdv)
{
    double R[4], Rv[4];
    for (int i = 0; i < 4; i++) {
        R[i] = cr(v, G + 4 * i);
        // The v slopes at the four u nodes are themselves interpolated along u to give dz/dv.
        Rv[i] = crSlope(v, G + 4 * i);
    }
    *dzdu = crSlope(u, R);
    *dzdv = cr(u, Rv);
    return cr(u, R);
}

double roadBiCubicInterpolation_fm(double u, double v, const double H[16])
{
    double r[4];
    // The four rows reduce to a quadruple in v: value at 0, value at 1, slope at 0, slope at 1.
    for (int row = 0; row < 4; row++) r[row] = hermite(u, H + 4 * row);
    return hermite(v, r);
}

double roadBiCubicInterpolationAndSlope_fm(double u, double v, const double H[16], double *dzdu,
                                           double *dzdv)
{
    double rows[4], cols[4];
    for (int r = 0; r < 4; r++) rows[r] = hermite(v, H + 4 * r); // rows along v, roles along u
    // The columns are strided by 4, hence the scalar overload. Two reductions are needed because a
    // slope can be taken only along the direction not yet reduced.
    for (int c = 0; c < 4; c++) cols[c] = hermite(u, H[c], H[4 + c], H[8 + c], H[12 + c]);
    *dzdu = hermiteSlope(u, rows[0], rows[1], rows[2], rows[3]);
    *dzdv = hermiteSlope(v, cols[0], cols[1], cols[2], cols[3]);
    return hermite(v, cols);
}

double roadTriCubicInterpolation(double u, double v, double w, const double G[64])
{
    double I[4];
    for (int i = 0; i < 4; i++) {
        double J[4];
        // w varies fastest in G, so sixteen evaluations along w feed four along v and one along u.
        for (int j = 0; j < 4; j++) J[j] = cr(w, G + 16 * i + 4 * j);
        I[i] = cr(v, J);
    }
    return cr(u, I);
}

double roadBiLinearCoonsPatch(double u, double v, double C0, double C1, double D0, double D1,
                              const double P[4])
{
    // P runs round the cell, so P[2] is the corner u = v = 1. Both curve pairs contain the corner
    // blend, so it is subtracted once: at u = v = 0 the result is C0 + D0 − P[0].
    const double corners =
        (1 - u) * (1 - v) * P[0] + u * (1 - v) * P[1] + u * v * P[2] + (1 - u) * v * P[3];
    return (1 - v) * C0 + v * C1 + (1 - u) * D0 + u * D1 - corners;
}

double roadBiLinearCoonsPatchAndSlope(double u, double v, const double C0[2], const double C1[2],
                                      const double D0[2], const double D1[2], const double P[4],
                                      double slopes[2])
{
    // Along u the C curves contribute their derivatives, while the D curves contribute the
    // difference of their values.
    slopes[0] = (1 - v) * C0[1] + v * C1[1] - D0[0] + D1[0] -
                (-(1 - v) * P[0] + (1 - v) * P[1] + v * P[2] - v * P[3]);
    slopes[1] = -C0[0] + C1[0] + (1 - u) * D0[1] + u * D1[1] -
                (-(1 - u) * P[0] - u * P[1] + u * P[2] + (1 - u) * P[3]);
    return roadBiLinearCoonsPatch(u, v, C0[0], C1[0], D0[0], D1[0], P);
}

void roadRotate2D(double x, double y, double sin, double cos, double out[2])
{
    rotate(x, y, sin, cos, out);
}

void roadRotate2DAndMove2D(double x, double y, double sin, double cos, const double offset[2],
                           double out[2])
{
    rotate(x, y, sin, cos, out);
    // offset is read after out has been written, so the two must not overlap.
    out[0] += offset[0];
    out[1] += offset[1];
}

void roadRotate2DAndTranslate2D(const double p[2], const double centre[2], double sin, double cos,
                                const double shift[2], double out[2])
{
    rotate(p[0] - centre[0], p[1] - centre[1], sin, cos, out);
    // The centre taken off before the rotation returns together with the shift. Both are read
    // after out is written, so unlike p they must not share its storage.
    out[0] += shift[0] + centre[0];
    out[1] += shift[1] + centre[1];
}

void roadRotate2DAndTranslate3D(const double p[3], const double centre[2], double sin, double cos,
                                const double shift[3], double out[3])
{
    const double z = p[2] + shift[2];
    roadRotate2DAndTranslate2D(p, centre, sin, cos, shift, out);
    out[2] = z;
}
