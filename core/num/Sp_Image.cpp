// Cubic splines as binary images: a little-endian head of fixed size, the breakpoints of axes
// in breakpoint form and the coefficient cells, in float (_f) or double (_d) width. Images have
// no magic or checksum, so the readers check the head's counts before trusting them.
#include "core/num/Sp.h"

#include "core/num/Mi_Internal.h"
#include "core/num/Sp_Internal.h"

#include <cmath>
#include <type_traits>

using maps::ImageReader;
using maps::ImageWriter;
using maps::SpTypes;

namespace {

constexpr size_t Head1 = 56; // head of a one-axis image
constexpr size_t Head2 = 88; // head of a two-axis image

// Breakpoint block of an axis with reciprocal step 0: its first nSeg breakpoints. A one-point
// spline holds no breakpoints (its axis has no width): it stores its single point, which reads
// back as the same constant in breakpoint form.
template <class T>
void putAxis(ImageWriter &w, const T *bp, double min, int nSeg)
{
    for (int i = 0; i < nSeg; i++) {
        const T v = bp != nullptr ? bp[i] : (T)min;
        if constexpr (sizeof(T) == 4)
            w.f32(v);
        else
            w.f64(v);
    }
}

// Writes the cells; the result is the number of whole cells the stream took.
template <class T, class Cell>
int putCells(FILE *stream, const Cell *cells, int nCell)
{
    constexpr size_t perCell = sizeof(Cell) / sizeof(T);
    ImageWriter w;
    for (int i = 0; i < nCell; i++) w.array(cells[i].c, perCell);
    return w.flushItems(stream, sizeof(Cell));
}

template <class T>
int spWrite(FILE *stream, const typename SpTypes<T>::S1 *s)
{
    ImageWriter w;
    w.i32(s->Tag);
    w.i32(s->nSeg);
    w.i32(s->nz);
    w.zeros(4);
    w.f64(s->xMin);
    w.f64(s->xMax);
    w.f64(s->InvStep);
    w.i32(s->nCell);
    w.zeros(12);
    if (s->InvStep == 0) putAxis<T>(w, s->Breakpoints, s->xMin, s->nSeg);
    if (w.flush(stream) != 1) return 0;
    return putCells<T>(stream, s->Coeff, s->nCell);
}

template <class T>
int sp2DWrite(FILE *stream, const typename SpTypes<T>::S2 *s)
{
    ImageWriter w;
    w.i32(s->Tag);
    w.i32(s->nSeg1);
    w.i32(s->nSeg2);
    w.i32(s->nz);
    w.f64(s->x1Min);
    w.f64(s->x1Max);
    w.f64(s->x2Min);
    w.f64(s->x2Max);
    w.f64(s->x1InvStep);
    w.f64(s->x2InvStep);
    w.zeros(8);
    w.i32(s->nCell);
    w.zeros(12);
    if (s->x1InvStep == 0) putAxis<T>(w, s->x1Breakpoints, s->x1Min, s->nSeg1);
    if (s->x2InvStep == 0) putAxis<T>(w, s->x2Breakpoints, s->x2Min, s->nSeg2);
    if (w.flush(stream) != 1) return 0;
    return putCells<T>(stream, s->Coeff, s->nCell);
}

// Reads n values of width T into a new array; null when the stream ends first.
template <class T>
T *readArray(FILE *stream, long long n)
{
    ImageReader r;
    if (!r.load(stream, (size_t)n * sizeof(T))) return nullptr;
    T *p = (T *)malloc(n > 0 ? n * sizeof(T) : 1);
    if (p != nullptr) r.array(p, n);
    return p;
}

template <class T>
typename SpTypes<T>::S1 *spRead(FILE *stream)
{
    using S1 = typename SpTypes<T>::S1;
    using Cell = typename SpTypes<T>::Cell;
    ImageReader r;
    if (!r.load(stream, Head1)) return nullptr;
    auto *s = (S1 *)calloc(1, sizeof(S1));
    if (s == nullptr) return nullptr;
    s->Tag = r.i32();
    s->nSeg = r.i32();
    s->nz = r.i32();
    r.skip(4);
    s->xMin = r.f64();
    s->xMax = r.f64();
    s->InvStep = r.f64();
    s->nCell = r.i32();
    // the counts decide what is read and indexed later: they must fit together
    const long long nCell = maps::checkedCount({s->nSeg, s->nz});
    bool ok = s->nSeg >= 1 && s->nz >= 1 && nCell == s->nCell && std::isfinite(s->InvStep);
    if (ok && s->InvStep != 0) {
        s->Locate = SpTypes<T>::aequi;
    } else if (ok) {
        s->Breakpoints = readArray<T>(stream, s->nSeg);
        ok = s->Breakpoints != nullptr;
        s->Locate = SpTypes<T>::search;
    }
    if (ok) {
        s->Coeff = (Cell *)readArray<T>(stream, nCell * 4);
        ok = s->Coeff != nullptr;
    }
    if (!ok) {
        maps::spFree(s);
        return nullptr;
    }
    if constexpr (std::is_same_v<T, float>) maps::markChannels(s);
    return s;
}

template <class T>
typename SpTypes<T>::S2 *sp2DRead(FILE *stream)
{
    using S2 = typename SpTypes<T>::S2;
    using Cell2 = typename SpTypes<T>::Cell2;
    ImageReader r;
    if (!r.load(stream, Head2)) return nullptr;
    auto *s = (S2 *)calloc(1, sizeof(S2));
    if (s == nullptr) return nullptr;
    s->Tag = r.i32();
    s->nSeg1 = r.i32();
    s->nSeg2 = r.i32();
    s->nz = r.i32();
    s->x1Min = r.f64();
    s->x1Max = r.f64();
    s->x2Min = r.f64();
    s->x2Max = r.f64();
    s->x1InvStep = r.f64();
    s->x2InvStep = r.f64();
    r.skip(8);
    s->nCell = r.i32();
    const long long nCell = maps::checkedCount({s->nSeg1, s->nSeg2, s->nz});
    bool ok = s->nSeg1 >= 1 && s->nSeg2 >= 1 && s->nz >= 1 && nCell == s->nCell &&
              std::isfinite(s->x1InvStep) && std::isfinite(s->x2InvStep);
    if (ok && s->x1InvStep == 0) {
        s->x1Breakpoints = readArray<T>(stream, s->nSeg1);
        ok = s->x1Breakpoints != nullptr;
    }
    if (ok && s->x2InvStep == 0) {
        s->x2Breakpoints = readArray<T>(stream, s->nSeg2);
        ok = s->x2Breakpoints != nullptr;
    }
    s->Locate1 = s->x1InvStep != 0 ? SpTypes<T>::aequi1 : SpTypes<T>::search1;
    s->Locate2 = s->x2InvStep != 0 ? SpTypes<T>::aequi2 : SpTypes<T>::search2;
    if (ok) {
        s->Coeff = (Cell2 *)readArray<T>(stream, nCell * 16);
        ok = s->Coeff != nullptr;
    }
    if (!ok) {
        maps::sp2DFree(s);
        return nullptr;
    }
    if constexpr (std::is_same_v<T, float>) maps::markChannels(s);
    return s;
}

} // namespace

int SpWrite_f(FILE *stream, const tSpline_f *s)
{
    return spWrite<float>(stream, s);
}

int SpWrite_d(FILE *stream, const tSpline_d *s)
{
    return spWrite<double>(stream, s);
}

int Sp2DWrite_f(FILE *stream, const tSpline2D_f *s)
{
    return sp2DWrite<float>(stream, s);
}

int Sp2DWrite_d(FILE *stream, const tSpline2D_d *s)
{
    return sp2DWrite<double>(stream, s);
}

tSpline_f *SpRead_f(FILE *stream)
{
    return spRead<float>(stream);
}

tSpline_d *SpRead_d(FILE *stream)
{
    return spRead<double>(stream);
}

tSpline2D_f *Sp2DRead_f(FILE *stream)
{
    return sp2DRead<float>(stream);
}

tSpline2D_d *Sp2DRead_d(FILE *stream)
{
    return sp2DRead<double>(stream);
}
