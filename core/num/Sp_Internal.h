// Internals of the spline modules: the float and double members are one template each, and
// these traits tie an element type to its records, cells and locators.
#pragma once

#include "core/num/Sp.h"

#include <cstdlib>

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

template <class S>
void spFree(S *s)
{
    if (s == nullptr) return;
    free(s->Breakpoints);
    free(s->Coeff);
    free(s);
}

template <class S>
void sp2DFree(S *s)
{
    if (s == nullptr) return;
    free(s->x1Breakpoints);
    free(s->x2Breakpoints);
    free(s->Coeff);
    free(s);
}

} // namespace maps
