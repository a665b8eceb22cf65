// Cubic splines: locators, values, vectors, slopes and partial derivatives, and the read-only
// getters. Every evaluation is one locate per axis and a Horner scheme on the located cell; no
// allocation, no checks, no state, so a spline may be evaluated from several threads at once.
#include "core/num/Sp.h"

#include "core/num/Mi_Internal.h"
#include "core/num/Sp_Internal.h"

namespace {

// ---- locators ----

template <class S>
inline int locateAequi(const S *s, double x, double *t)
{
    // The axis value becomes a position counted in segments before the row is picked. With xMin 10
    // and InvStep 0.5, x = 15 gives 2.5, which is segment 2 at t = 0.5.
    return maps::rowAequi((x - s->xMin) * s->InvStep, s->nSeg, t);
}

// Breakpoint form only: it reads Breakpoints, which is null in an equidistant spline. The
// parameter stays in axis units, so a slope in t is already a slope in x.
template <class S>
inline int locateSearch(const S *s, double x, double *t)
{
    // The search takes the number of segments, not of points, since the index has to name a
    // segment that owns cells.
    const int i = maps::locate(s->Breakpoints, s->nSeg, x);
    *t = x - s->Breakpoints[i];
    return i;
}

// ---- Horner schemes on one cell ----

template <class C>
inline double poly(const C *c, double t) // ((c3 t + c2) t + c1) t + c0
{
    // The highest power is stored first. Because t is double, float coefficients are widened and
    // the whole scheme runs in double for both cell types.
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

// Slope with respect to t, not to the axis; callers pass the result through scaled() to get units
// of x.
template <class C>
inline double polyD(const C *c, double t) // (3 c3 t + 2 c2) t + c1
{
    // The constant term c[3] drops out. For c = {1, 2, 3, 4} and t = 2 this gives (6 + 4) * 2 + 3
    // = 23.
    return (3.0 * c[0] * t + 2.0 * c[1]) * t + c[2];
}

// Chain rule from the segment parameter to the axis: dt/dx is invStep in equidistant form and 1 in
// breakpoint form.
inline double scaled(double v, double invStep)
{
    // Zero marks the form and is not a factor; multiplying by it would wipe out every
    // breakpoint-form slope. With invStep 2, a slope of 3 per segment becomes 6 per axis unit.
    return invStep != 0 ? v * invStep : v;
}

// For scalar splines: the cell index is the bare segment number. With nz = 3, segment 2 begins at
// cell 6, while this would read cell 2, so vector splines have to go through evalV1.
template <class S>
inline double eval1(const S *s, double x)
{
    double t;
    // The pointer stored in the record selects the form, so it must agree with InvStep and
    // Breakpoints.
    const int i = s->Locate(s, x, &t);
    return poly(s->Coeff[i].c, t);
}

// One locate serves all components, whose cells lie side by side within a segment. Channels listed
// as constant in the record are evaluated like the others here.
template <class S>
inline void evalV1(const S *s, double x, double *out)
{
    double t;
    // Locate also fills t, so this statement has to come before the loop. Segment 2 with nz = 3
    // starts at cell 6.
    const auto *cell = s->Coeff + (long)s->Locate(s, x, &t) * s->nz;
    for (int k = 0; k < s->nz; k++) out[k] = poly(cell[k].c, t);
}

// Scalar counterpart of deriveV1, with the same nz = 1 precondition as eval1.
template <class S>
inline double derive1(const S *s, double x)
{
    double t;
    const int i = s->Locate(s, x, &t);
    return scaled(polyD(s->Coeff[i].c, t), s->InvStep);
}

// Same cell walk as evalV1; the scaling is applied per component because polyD knows nothing of
// the axis.
template <class S>
inline void deriveV1(const S *s, double x, double *out)
{
    double t;
    const auto *cell = s->Coeff + (long)s->Locate(s, x, &t) * s->nz;
    for (int k = 0; k < s->nz; k++) out[k] = scaled(polyD(cell[k].c, t), s->InvStep);
}

// Located first cell of a two-axis spline and both parameters.
template <class S>
inline const auto *cell2(const S *s, double x1, double x2, double *t1, double *t2)
{
    // Each axis has its own locator, so one may be equidistant while the other uses breakpoints.
    const int i1 = s->Locate1(s, x1, t1);
    const int i2 = s->Locate2(s, x2, t2);
    // Segments along x1 run fastest, components faster still. With nSeg1 = 4, nz = 2, i1 = 1 and
    // i2 = 3 the first cell is (3 * 4 + 1) * 2 = 26.
    return s->Coeff + ((long)i2 * s->nSeg1 + i1) * s->nz;
}

// Collapses the t1 direction first, leaving one cubic in t2 for a final Horner pass.
template <class C>
inline double value2(const C *c, double t1, double t2)
{
    // Groups are four coefficients apart, beginning with the one for t2 cubed; swapping the
    // offsets would exchange powers of t2.
    const double a0 = poly(c, t1), a1 = poly(c + 4, t1), a2 = poly(c + 8, t1),
                 a3 = poly(c + 12, t1);
    return ((a0 * t2 + a1) * t2 + a2) * t2 + a3;
}

// Only the inner polynomials depend on t1, so they alone are differentiated and the pass over t2
// keeps the form used in value2.
template <class C>
inline double px1(const C *c, double t1, double t2)
{
    const double b0 = polyD(c, t1), b1 = polyD(c + 4, t1), b2 = polyD(c + 8, t1),
                 b3 = polyD(c + 12, t1);
    return ((b0 * t2 + b1) * t2 + b2) * t2 + b3;
}

// Slope in t2. The group at offset 12 is constant in t2 and is therefore not evaluated.
template <class C>
inline double px2(const C *c, double t1, double t2)
{
    const double a0 = poly(c, t1), a1 = poly(c + 4, t1), a2 = poly(c + 8, t1);
    // With a0 = 2, a1 = 1, a2 = 5 and t2 = 1 the result is (6 + 2) * 1 + 5 = 13.
    return (3 * a0 * t2 + 2 * a1) * t2 + a2;
}

// Here S is the element type of the breakpoint array, not a spline type. The index counts points,
// so i equal to the number of segments gives the end of the axis.
template <class S>
inline double axisValue(double min, double invStep, const S *bp, int i)
{
    // The division is done in double. With min 10 and invStep 0.5, point 3 lies at 10 + 3 / 0.5 =
    // 16.
    if (invStep != 0) return min + i / invStep;
    return bp != nullptr ? (double)bp[i] : min; // a one-point spline has no breakpoints
}

} // namespace

// ---- locators ----

int SpGetCoeffx1DeltaConst_f(const tSpline_f *s, double x, double *t)
{
    return locateAequi(s, x, t);
}

int SpGetCoeffx1DeltaConst_d(const tSpline_d *s, double x, double *t)
{
    return locateAequi(s, x, t);
}

int SpGetCoeffx1_f(const tSpline_f *s, double x, double *t)
{
    return locateSearch(s, x, t);
}

int SpGetCoeffx1_d(const tSpline_d *s, double x, double *t)
{
    return locateSearch(s, x, t);
}

// The two axes keep their data in differently named fields, so the one-axis templates, which read
// xMin, nSeg and Breakpoints, cannot serve here. Each use defines four functions whose signatures
// fit the Locate1 and Locate2 pointers.
#define SP2D_LOCATORS(Type, Suffix)                                                                \
    int Sp2DGetCoeffx1DeltaConst##Suffix(const Type *s, double x, double *t)                       \
    {                                                                                              \
        return maps::rowAequi((x - s->x1Min) * s->x1InvStep, s->nSeg1, t);                         \
    }                                                                                              \
    int Sp2DGetCoeffx2DeltaConst##Suffix(const Type *s, double x, double *t)                       \
    {                                                                                              \
        return maps::rowAequi((x - s->x2Min) * s->x2InvStep, s->nSeg2, t);                         \
    }                                                                                              \
    int Sp2DGetCoeffx1##Suffix(const Type *s, double x, double *t)                                 \
    {                                                                                              \
        const int i = maps::locate(s->x1Breakpoints, s->nSeg1, x);                                 \
        *t = x - s->x1Breakpoints[i];                                                              \
        return i;                                                                                  \
    }                                                                                              \
    int Sp2DGetCoeffx2##Suffix(const Type *s, double x, double *t)                                 \
    {                                                                                              \
        const int i = maps::locate(s->x2Breakpoints, s->nSeg2, x);                                 \
        *t = x - s->x2Breakpoints[i];                                                              \
        return i;                                                                                  \
    }

// No semicolon follows, as the macro expands to complete function definitions.
SP2D_LOCATORS(tSpline2D_f, _f)
SP2D_LOCATORS(tSpline2D_d, _d)

// ---- values ----

double SpEval_f(const tSpline_f *s, double x)
{
    return eval1(s, x);
}

double SpEval_d(const tSpline_d *s, double x)
{
    return eval1(s, x);
}

void SpVEval_f(const tSpline_f *s, double x, double *out)
{
    evalV1(s, x, out);
}

void SpVEval_d(const tSpline_d *s, double x, double *out)
{
    evalV1(s, x, out);
}

double Sp2DEval_f(const tSpline2D_f *s, double x1, double x2)
{
    double t1, t2;
    const auto *c = cell2(s, x1, x2, &t1, &t2);
    // cell2 already counts in steps of nz, so on a vector spline this yields component 0 of the
    // located segment.
    return value2(c->c, t1, t2);
}

double Sp2DEval_d(const tSpline2D_d *s, double x1, double x2)
{
    double t1, t2;
    const auto *c = cell2(s, x1, x2, &t1, &t2);
    return value2(c->c, t1, t2);
}

void SpV2DEval_f(const tSpline2D_f *s, double x1, double x2, double *out)
{
    double t1, t2;
    const tSpCell2D_f *c = cell2(s, x1, x2, &t1, &t2);
    // Both parameters are shared by all components; only the cell changes from one k to the next.
    for (int k = 0; k < s->nz; k++) out[k] = value2(c[k].c, t1, t2);
}

void SpV2DEval_d(const tSpline2D_d *s, double x1, double x2, double *out)
{
    double t1, t2;
    const tSpCell2D_d *c = cell2(s, x1, x2, &t1, &t2);
    for (int k = 0; k < s->nz; k++) out[k] = value2(c[k].c, t1, t2);
}

// ---- derivatives ----

double SpEvalDerive_f(const tSpline_f *s, double x)
{
    return derive1(s, x);
}

double SpEvalDerive_d(const tSpline_d *s, double x)
{
    return derive1(s, x);
}

void SpVEvalDerive_f(const tSpline_f *s, double x, double *out)
{
    deriveV1(s, x, out);
}

void SpVEvalDerive_d(const tSpline_d *s, double x, double *out)
{
    deriveV1(s, x, out);
}

double Sp2DEvalPx1_f(const tSpline2D_f *s, double x1, double x2)
{
    double t1, t2;
    const auto *c = cell2(s, x1, x2, &t1, &t2);
    // Only the x1 step enters here, whatever the form of x2: the two axes are scaled
    // independently.
    return scaled(px1(c->c, t1, t2), s->x1InvStep);
}

double Sp2DEvalPx1_d(const tSpline2D_d *s, double x1, double x2)
{
    double t1, t2;
    const auto *c = cell2(s, x1, x2, &t1, &t2);
    return scaled(px1(c->c, t1, t2), s->x1InvStep);
}

double Sp2DEvalPx2_f(const tSpline2D_f *s, double x1, double x2)
{
    double t1, t2;
    const auto *c = cell2(s, x1, x2, &t1, &t2);
    // If x1 is equidistant and x2 has breakpoints, x2InvStep is 0 and this slope passes through
    // unscaled.
    return scaled(px2(c->c, t1, t2), s->x2InvStep);
}

double Sp2DEvalPx2_d(const tSpline2D_d *s, double x1, double x2)
{
    double t1, t2;
    const auto *c = cell2(s, x1, x2, &t1, &t2);
    return scaled(px2(c->c, t1, t2), s->x2InvStep);
}

void SpV2DEvalPx1_f(const tSpline2D_f *s, double x1, double x2, double *out)
{
    double t1, t2;
    const tSpCell2D_f *c = cell2(s, x1, x2, &t1, &t2);
    for (int k = 0; k < s->nz; k++) out[k] = scaled(px1(c[k].c, t1, t2), s->x1InvStep);
}

void SpV2DEvalPx1_d(const tSpline2D_d *s, double x1, double x2, double *out)
{
    double t1, t2;
    const tSpCell2D_d *c = cell2(s, x1, x2, &t1, &t2);
    for (int k = 0; k < s->nz; k++) out[k] = scaled(px1(c[k].c, t1, t2), s->x1InvStep);
}

void SpV2DEvalPx2_f(const tSpline2D_f *s, double x1, double x2, double *out)
{
    double t1, t2;
    const tSpCell2D_f *c = cell2(s, x1, x2, &t1, &t2);
    for (int k = 0; k < s->nz; k++) out[k] = scaled(px2(c[k].c, t1, t2), s->x2InvStep);
}

void SpV2DEvalPx2_d(const tSpline2D_d *s, double x1, double x2, double *out)
{
    double t1, t2;
    const tSpCell2D_d *c = cell2(s, x1, x2, &t1, &t2);
    for (int k = 0; k < s->nz; k++) out[k] = scaled(px2(c[k].c, t1, t2), s->x2InvStep);
}

// ---- getters ----

double SpXGetMin_f(const tSpline_f *s)
{
    return s->xMin;
}
double SpXGetMin_d(const tSpline_d *s)
{
    return s->xMin;
}
double SpXGetMax_f(const tSpline_f *s)
{
    return s->xMax;
}
double SpXGetMax_d(const tSpline_d *s)
{
    return s->xMax;
}
int SpXGetDim_f(const tSpline_f *s)
{
    return s->nSeg;
}
int SpXGetDim_d(const tSpline_d *s)
{
    return s->nSeg;
}
// The number of doubles the out array of the vector evaluations must hold.
int SpZGetDim_f(const tSpline_f *s)
{
    return s->nz;
}
int SpZGetDim_d(const tSpline_d *s)
{
    return s->nz;
}

// Valid for i from 0 to SpXGetDim_f inclusive, since there is one more point than segments. In
// breakpoint form the result is the stored float, widened.
double SpXGetVal_f(const tSpline_f *s, int i)
{
    return axisValue(s->xMin, s->InvStep, s->Breakpoints, i);
}

double SpXGetVal_d(const tSpline_d *s, int i)
{
    return axisValue(s->xMin, s->InvStep, s->Breakpoints, i);
}

double Sp2DX1GetMin_f(const tSpline2D_f *s)
{
    return s->x1Min;
}
double Sp2DX1GetMin_d(const tSpline2D_d *s)
{
    return s->x1Min;
}
double Sp2DX1GetMax_f(const tSpline2D_f *s)
{
    return s->x1Max;
}
double Sp2DX1GetMax_d(const tSpline2D_d *s)
{
    return s->x1Max;
}
double Sp2DX2GetMin_f(const tSpline2D_f *s)
{
    return s->x2Min;
}
double Sp2DX2GetMin_d(const tSpline2D_d *s)
{
    return s->x2Min;
}
double Sp2DX2GetMax_f(const tSpline2D_f *s)
{
    return s->x2Max;
}
double Sp2DX2GetMax_d(const tSpline2D_d *s)
{
    return s->x2Max;
}
int Sp2DX1GetDim_f(const tSpline2D_f *s)
{
    return s->nSeg1;
}
int Sp2DX1GetDim_d(const tSpline2D_d *s)
{
    return s->nSeg1;
}
int Sp2DX2GetDim_f(const tSpline2D_f *s)
{
    return s->nSeg2;
}
int Sp2DX2GetDim_d(const tSpline2D_d *s)
{
    return s->nSeg2;
}
int Sp2DZGetDim_f(const tSpline2D_f *s)
{
    return s->nz;
}
int Sp2DZGetDim_d(const tSpline2D_d *s)
{
    return s->nz;
}

// The upper limit of i is Sp2DX1GetDim_f itself, which addresses the last point of x1.
double Sp2DX1GetVal_f(const tSpline2D_f *s, int i)
{
    return axisValue(s->x1Min, s->x1InvStep, s->x1Breakpoints, i);
}

double Sp2DX1GetVal_d(const tSpline2D_d *s, int i)
{
    return axisValue(s->x1Min, s->x1InvStep, s->x1Breakpoints, i);
}

double Sp2DX2GetVal_f(const tSpline2D_f *s, int i)
{
    return axisValue(s->x2Min, s->x2InvStep, s->x2Breakpoints, i);
}

double Sp2DX2GetVal_d(const tSpline2D_d *s, int i)
{
    return axisValue(s->x2Min, s->x2InvStep, s->x2Breakpoints, i);
}
