// Internals of the spline modules: the float and double members are one template each, and
// these traits tie an element type to its records, cells and locators.
#pragma once

#include "core/num/Sp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace maps {

template <class T>
struct SpTypes;

template <>
struct SpTypes<float> {
    using S1 = tSpline_f;
    using S2 = tSpline2D_f;
    using Cell = tSpCell_f;
    using Cell2 = tSpCell2D_f;
    static constexpr tSpLocate_f aequi = SpGetCoeffx1DeltaConst_f;
    static constexpr tSpLocate_f search = SpGetCoeffx1_f;
    static constexpr tSp2DLocate_f aequi1 = Sp2DGetCoeffx1DeltaConst_f;
    static constexpr tSp2DLocate_f aequi2 = Sp2DGetCoeffx2DeltaConst_f;
    static constexpr tSp2DLocate_f search1 = Sp2DGetCoeffx1_f;
    static constexpr tSp2DLocate_f search2 = Sp2DGetCoeffx2_f;
};

template <>
struct SpTypes<double> {
    using S1 = tSpline_d;
    using S2 = tSpline2D_d;
    using Cell = tSpCell_d;
    using Cell2 = tSpCell2D_d;
    static constexpr tSpLocate_d aequi = SpGetCoeffx1DeltaConst_d;
    static constexpr tSpLocate_d search = SpGetCoeffx1_d;
    static constexpr tSp2DLocate_d aequi1 = Sp2DGetCoeffx1DeltaConst_d;
    static constexpr tSp2DLocate_d aequi2 = Sp2DGetCoeffx2DeltaConst_d;
    static constexpr tSp2DLocate_d search1 = Sp2DGetCoeffx1_d;
    static constexpr tSp2DLocate_d search2 = Sp2DGetCoeffx2_d;
};

// The channels of a float spline that are constant over its grid (tSpline_f::Var): every
// coefficient but the constant term (the last of a cell) +0 bit for bit in every cell, the
// constant term the same in every cell (a zero of either sign the same). Such a cell's
// polynomials give the constant term, a zero of either sign as +0, and slopes of +0 at every
// parameter not below +0. Without memory for the lists every channel counts as varying.
template <class S>
void markChannels(S *s)
{
    free(s->Var);
    free(s->Value);
    s->nVar = 0;
    s->Var = (int *)calloc(s->nz, sizeof(int));
    s->Value = (double *)calloc(s->nz, sizeof(double));
    if (s->Var == nullptr || s->Value == nullptr) {
        free(s->Var);
        free(s->Value);
        s->Var = nullptr;
        s->Value = nullptr;
        return;
    }
    const int nz = s->nz, nPos = s->nCell / nz;
    constexpr int nc = sizeof(s->Coeff[0].c) / sizeof(s->Coeff[0].c[0]);
    int nConst = 0;
    for (int k = 0; k < nz; k++) {
        bool constant = true;
        const float c0 = s->Coeff[k].c[nc - 1];
        for (int i = 0; i < nPos && constant; i++) {
            const float *q = s->Coeff[(long long)i * nz + k].c;
            for (int j = 0; j < nc - 1; j++) {
                uint32_t b;
                memcpy(&b, &q[j], sizeof b);
                constant = constant && b == 0;
            }
            constant = constant && q[nc - 1] == c0;
        }
        if (constant) {
            s->Value[k] = (double)c0 + 0.0;
            s->Var[nz - 1 - nConst++] = k;
        } else {
            s->Var[s->nVar++] = k;
        }
    }
    // the constant ones in rising order after the varying ones
    for (int a = s->nVar, b = nz - 1; a < b; a++, b--) std::swap(s->Var[a], s->Var[b]);
}

template <class S>
void freeChannels(S *s)
{
    if constexpr (requires { s->Var; }) {
        free(s->Var);
        free(s->Value);
    }
}

template <class S>
void spFree(S *s)
{
    if (s == nullptr) return;
    freeChannels(s);
    free(s->Breakpoints);
    free(s->Coeff);
    free(s);
}

template <class S>
void sp2DFree(S *s)
{
    if (s == nullptr) return;
    freeChannels(s);
    free(s->x1Breakpoints);
    free(s->x2Breakpoints);
    free(s->Coeff);
    free(s);
}

} // namespace maps
