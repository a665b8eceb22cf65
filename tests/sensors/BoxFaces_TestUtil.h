// Boxes built by hand as the surrounding sets lay them out: a face with its corners, and the six
// faces of an axis-parallel box, for the field-of-view and ground-truth tests.
#pragma once

#include "driver/env/TrafficObj.h"

#include <vector>

// A face with origin O, axis u over 0 .. L, axis v over -W .. W, normal n; corners as the
// surrounding sets fill them.
inline tEnvelopeArea boxFaces_Face(const double O[3], const double u[3], double L,
                                   const double v[3], double W, const double n[3])
{
    tEnvelopeArea f{};
    for (int k = 0; k < 3; k++) {
        f.P[k] = O[k], f.D1[k] = u[k], f.D2[k] = v[k], f.Normal[k] = n[k];
        f.K[0][k] = O[k] + L * u[k] + W * v[k];
        f.K[1][k] = O[k] + W * v[k];
        f.K[2][k] = O[k] - W * v[k];
        f.K[3][k] = O[k] + L * u[k] - W * v[k];
    }
    f.Extent = L;
    f.HalfExtent = W;
    return f;
}

// The six faces of an axis-parallel box round c with full extents e, laid out as the surrounding
// sets lay out a box: front, rear, left, right standing on their bottom edge, then top, bottom.
inline std::vector<tEnvelopeArea> boxFaces_Box(const double c[3], const double e[3])
{
    const double ax[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<tEnvelopeArea> f;
    for (int a = 0; a < 2; a++)
        for (int sgn : {1, -1}) {
            double P[3], n[3];
            for (int k = 0; k < 3; k++) {
                P[k] = c[k] + sgn * e[a] / 2 * ax[a][k] - e[2] / 2 * ax[2][k];
                n[k] = sgn * ax[a][k];
            }
            f.push_back(boxFaces_Face(P, ax[2], e[2], ax[1 - a], e[1 - a] / 2, n));
        }
    for (int sgn : {1, -1}) {
        double P[3], n[3];
        for (int k = 0; k < 3; k++) {
            P[k] = c[k] + sgn * e[2] / 2 * ax[2][k] - e[0] / 2 * ax[0][k];
            n[k] = sgn * ax[2][k];
        }
        f.push_back(boxFaces_Face(P, ax[0], e[0], ax[1], e[1] / 2, n));
    }
    return f;
}
