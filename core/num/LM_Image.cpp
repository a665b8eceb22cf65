// Linear maps as binary images: format 3 for one and three axes, format 1 for two axes
// (written); the older one- and two-axis formats and two-axis images of the other byte order
// are read too. Breakpoint blocks of the older formats hold 64-bit values, as written.
// Heads carry no checksum, so the readers check their counts before trusting them.
#include "core/num/LM.h"

#include "core/num/Mi_Internal.h"

#include <cmath>

using maps::ImageReader;
using maps::ImageWriter;

namespace {

// Reads n values of width T (byte-reversed when swap) into a new array; null when the stream
// ends first.
template <class T>
T *readArray(FILE *file, long long n, bool swap = false)
{
    ImageReader r;
    // Byte order is set before any value is taken out. It has to be passed in on each call,
    // because this reader is a fresh one and does not know how the caller's head was read.
    r.swapped(swap);
    if (!r.load(file, (size_t)n * sizeof(T))) return nullptr;
    // For n = 0 one byte is requested, since malloc(0) may return null and callers take null as a
    // failed read. The caller owns the array.
    T *p = (T *)malloc(n > 0 ? n * sizeof(T) : 1);
    if (p != nullptr) r.array(p, n);
    return p;
}

// Breakpoints of an axis for an image: the array, or computed from an equidistant axis whose
// reciprocal step does not survive rounding to float.
void putAxis(ImageWriter &w, const double *bp, double min, double invStep, int n)
{
    // With min 10 and invStep 0.5, entry 3 is 10 + 3 / 0.5 = 16. Without an array invStep must be
    // non-zero, which the writers check first.
    for (int i = 0; i < n; i++) w.f64(bp != nullptr ? bp[i] : min + i / invStep);
}

// A NaN or infinite step differs from 0, so without this test it would pass as an equidistant
// axis.
bool finiteSteps(std::initializer_list<double> steps)
{
    for (double s : steps)
        if (!std::isfinite(s)) return false;
    return true;
}

} // namespace

// ---- one axis ----

int LMWrite(FILE *file, const tLinMap *map)
{
    // Without a step or breakpoints no axis can be described; refused before anything is put into
    // the image.
    if (map->InvStep == 0 && map->Breakpoints == nullptr) return 0;
    ImageWriter w;
    w.i32(3);
    w.zeros(4);
    w.f64(map->xMin);
    w.f64(map->xMax);
    w.f64(map->InvStep);
    w.i32(map->nRow);
    w.i32(map->nz);
    w.i32(map->nCell);
    w.zeros(4);
    // Present only when InvStep is 0. The reader decides by the same test, which works because the
    // step is stored at full double width.
    if (map->InvStep == 0) w.array(map->Breakpoints, map->nRow);
    // Offset comes before Slope: LMRead loads the pairs as plain floats and uses them directly as
    // cells.
    for (int i = 0; i < map->nCell; i++) {
        w.f32(map->Coeff[i].Offset);
        w.f32(map->Coeff[i].Slope);
    }
    return w.flush(file);
}

tLinMap *LMRead(FILE *file)
{
    ImageReader r;
    if (!r.load(file, 4)) return nullptr;
    const int version = r.i32();
    if (version < 1 || version > 3) return nullptr;
    // The head length depends on the version, hence the separate load of the version number. The
    // older head uses only 28 of its 36 bytes, but all must be consumed for the arrays to start at
    // the right place.
    if (!r.load(file, version == 3 ? 44 : 36)) return nullptr;

    // Zeroed, so arrays not yet read are null pointers when a failed read hands the record to
    // LMDelete.
    auto *m = (tLinMap *)calloc(1, sizeof(tLinMap));
    if (m == nullptr) return nullptr;
    m->Tag = 3;
    if (version == 3) {
        r.skip(4);
        m->xMin = r.f64();
        m->xMax = r.f64();
        m->InvStep = r.f64();
        m->nRow = r.i32();
        m->nz = r.i32();
        m->nCell = r.i32();
    } else {
        m->xMin = r.f32();
        m->xMax = r.f32();
        m->InvStep = r.f32();
        m->nRow = r.i32();
        m->nz = r.i32();
        r.skip(4);
        m->nCell = r.i32();
    }
    // The stored cell count is redundant and serves as a check: 5 rows with nz 3 must state 15
    // cells.
    const long long nCell = maps::checkedCount({m->nRow, m->nz});
    bool ok = m->nRow >= 1 && m->nz >= 1 && nCell == m->nCell && finiteSteps({m->InvStep});
    if (ok && m->InvStep == 0) {
        m->Breakpoints = readArray<double>(file, m->nRow);
        ok = m->Breakpoints != nullptr;
    }
    // Must agree with the InvStep test in lmRow, which picks the same form without using this
    // pointer.
    m->Locate = m->InvStep != 0 ? lmLocateAequi : lmLocateSearch;
    if (ok) {
        // Two floats per cell: cell i is made of floats 2i and 2i + 1.
        float *cells = readArray<float>(file, 2 * nCell);
        m->Coeff = (tLinMapCell *)cells;
        ok = cells != nullptr;
    }
    if (!ok) {
        LMDelete(m);
        return nullptr;
    }
    return m;
}

// ---- two axes ----

int LM2DWrite(FILE *file, const tLinMap2D *map)
{
    const long long nValues = (long long)map->nPoint * (map->nz > 1 ? map->nz : 1);
    const float *values = map->nz > 1 ? map->VecValues : map->Values;
    // The head holds the block size in bytes as a 32-bit integer, so a grid of more than 536870911
    // points cannot be written.
    if (values == nullptr || 4LL * map->nPoint > INT32_MAX ||
        (map->x1InvStep == 0 && map->x1Breakpoints == nullptr) ||
        (map->x2InvStep == 0 && map->x2Breakpoints == nullptr))
        return 0;
    // Rounded first, because the reader sees only the float. A step of 1e-50 becomes 0 and would
    // be read as breakpoint form, so the tests below use the rounded values and then write
    // breakpoints.
    const float inv1 = (float)map->x1InvStep, inv2 = (float)map->x2InvStep;
    ImageWriter w;
    w.i32(1);
    w.f32((float)map->x1Min);
    w.f32((float)map->x1Max);
    w.f32((float)map->x2Min);
    w.f32((float)map->x2Max);
    w.f32(inv1);
    w.f32(inv2);
    w.i32(map->nx1);
    w.i32(map->nx2);
    w.i32(map->nz);
    w.zeros(8);
    // Size of one component's block, without nz: a 3 by 4 grid gives 48 even for a vector map.
    w.i32(4 * map->nPoint);
    w.zeros(12);
    if (inv1 == 0) putAxis(w, map->x1Breakpoints, map->x1Min, map->x1InvStep, map->nx1);
    if (inv2 == 0) putAxis(w, map->x2Breakpoints, map->x2Min, map->x2InvStep, map->nx2);
    w.array(values, nValues);
    return w.flush(file);
}

tLinMap2D *LM2DRead(FILE *file)
{
    ImageReader r;
    if (!r.load(file, 4)) return nullptr;
    int version = r.i32();
    bool swap = false;
    if (version != 1 && version != 2 && version != 3) {
        // A 1 in the other byte order arrives as 16777216 and reverses back to 1. Format 3 is
        // accepted in native order only.
        const int reversed = (int)__builtin_bswap32((uint32_t)version);
        if (reversed != 1 && reversed != 2) return nullptr;
        version = reversed;
        swap = true;
    }
    if (!r.load(file, version == 1 ? 60 : 68)) return nullptr;
    r.swapped(swap);

    auto *m = (tLinMap2D *)calloc(1, sizeof(tLinMap2D));
    if (m == nullptr) return nullptr;
    m->Tag = 3;
    long long nPoint;
    bool ok = true;
    if (version == 3) {
        r.skip(4);
        m->x1Min = r.f64();
        m->x1Max = r.f64();
        m->x2Min = r.f64();
        m->x2Max = r.f64();
        m->x1InvStep = r.f64();
        m->x2InvStep = r.f64();
        m->nx1 = r.i32();
        m->nx2 = r.i32();
        m->nz = r.i32();
        nPoint = r.i32();
    } else {
        m->x1Min = r.f32();
        m->x1Max = r.f32();
        m->x2Min = r.f32();
        m->x2Max = r.f32();
        m->x1InvStep = r.f32();
        m->x2InvStep = r.f32();
        m->nx1 = r.i32();
        m->nx2 = r.i32();
        m->nz = r.i32();
        r.skip(8);
        nPoint = r.i32();
        if (version == 1) { // block size in bytes
            // 48 bytes give 12 points, while 50 is refused. Formats 2 and 3 store the point count
            // itself.
            ok = nPoint % 4 == 0;
            nPoint /= 4;
        }
    }
    const long long nValues = maps::checkedCount({m->nx1, m->nx2, m->nz});
    // The counts are tested before any array is read, as they set the array lengths; the 64-bit
    // product keeps nx1 * nx2 from overflowing.
    ok = ok && m->nx1 >= 1 && m->nx2 >= 1 && m->nz >= 1 && nValues >= 0 &&
         nPoint == (long long)m->nx1 * m->nx2 && finiteSteps({m->x1InvStep, m->x2InvStep});
    m->nPoint = (int)nPoint;
    if (ok && m->x1InvStep == 0) {
        m->x1Breakpoints = readArray<double>(file, m->nx1, swap);
        ok = m->x1Breakpoints != nullptr;
    }
    if (ok && m->x2InvStep == 0) {
        m->x2Breakpoints = readArray<double>(file, m->nx2, swap);
        ok = m->x2Breakpoints != nullptr;
    }
    m->Locate1 = m->x1InvStep != 0 ? lm2DX1LocateAequi : lm2DX1LocateSearch;
    m->Locate2 = m->x2InvStep != 0 ? lm2DX2LocateAequi : lm2DX2LocateSearch;
    if (ok) {
        // Just one of the two value fields is filled and the other stays null; the evaluations use
        // whichever is set.
        float *values = readArray<float>(file, nValues, swap);
        (m->nz == 1 ? m->Values : m->VecValues) = values;
        ok = values != nullptr;
    }
    if (!ok) {
        LM2DDelete(m);
        return nullptr;
    }
    return m;
}

// ---- three axes ----

int LM3DWrite(FILE *file, const tLinMap3D *map)
{
    const long long nValues = (long long)map->nPoint * (map->nz > 1 ? map->nz : 1);
    const float *values = map->nz > 1 ? map->VecValues : map->Values;
    if (values == nullptr || (map->x1InvStep == 0 && map->x1Breakpoints == nullptr) ||
        (map->x2InvStep == 0 && map->x2Breakpoints == nullptr) ||
        (map->x3InvStep == 0 && map->x3Breakpoints == nullptr))
        return 0;
    ImageWriter w;
    w.i32(3);
    w.zeros(4);
    for (double v : {map->x1Min, map->x1Max, map->x2Min, map->x2Max, map->x3Min, map->x3Max,
                     map->x1InvStep, map->x2InvStep, map->x3InvStep})
        w.f64(v);
    w.i32(map->nx1);
    w.i32(map->nx2);
    w.i32(map->nx3);
    w.i32(map->nz);
    // Stored as a count, not in bytes, so the size limit of LM2DWrite does not apply here.
    w.i32(map->nPoint);
    w.zeros(4);
    // The step passed as 0 is never divided by: the check at the top guarantees a breakpoint array
    // here.
    if (map->x1InvStep == 0) putAxis(w, map->x1Breakpoints, map->x1Min, 0, map->nx1);
    if (map->x2InvStep == 0) putAxis(w, map->x2Breakpoints, map->x2Min, 0, map->nx2);
    if (map->x3InvStep == 0) putAxis(w, map->x3Breakpoints, map->x3Min, 0, map->nx3);
    w.array(values, nValues);
    return w.flush(file);
}

tLinMap3D *LM3DRead(FILE *file)
{
    ImageReader r;
    // With a single format the head has one length, so the version is loaded along with it: 8 + 72
    // + 20 + 4 bytes.
    if (!r.load(file, 104)) return nullptr;
    if (r.i32() != 3) return nullptr;
    auto *m = (tLinMap3D *)calloc(1, sizeof(tLinMap3D));
    if (m == nullptr) return nullptr;
    m->Tag = 3;
    r.skip(4);
    m->x1Min = r.f64();
    m->x1Max = r.f64();
    m->x2Min = r.f64();
    m->x2Max = r.f64();
    m->x3Min = r.f64();
    m->x3Max = r.f64();
    m->x1InvStep = r.f64();
    m->x2InvStep = r.f64();
    m->x3InvStep = r.f64();
    m->nx1 = r.i32();
    m->nx2 = r.i32();
    m->nx3 = r.i32();
    m->nz = r.i32();
    m->nPoint = r.i32();
    const long long nPoint = maps::checkedCount({m->nx1, m->nx2, m->nx3});
    const long long nValues = maps::checkedCount({nPoint, m->nz});
    bool ok = m->nx1 >= 1 && m->nx2 >= 1 && m->nx3 >= 1 && m->nz >= 1 && nPoint == m->nPoint &&
              nValues >= 0 && finiteSteps({m->x1InvStep, m->x2InvStep, m->x3InvStep});
    // Tables over the axes let one loop read the breakpoint blocks in the order LM3DWrite puts
    // them, x1 to x3. It stops at the first failure, as the stream position is then no longer
    // known.
    double **bp[3] = {&m->x1Breakpoints, &m->x2Breakpoints, &m->x3Breakpoints};
    const double inv[3] = {m->x1InvStep, m->x2InvStep, m->x3InvStep};
    const int n[3] = {m->nx1, m->nx2, m->nx3};
    for (int a = 0; a < 3 && ok; a++)
        if (inv[a] == 0) {
            *bp[a] = readArray<double>(file, n[a]);
            ok = *bp[a] != nullptr;
        }
    m->Locate1 = m->x1InvStep != 0 ? lm3DX1LocateAequi : lm3DX1LocateSearch;
    m->Locate2 = m->x2InvStep != 0 ? lm3DX2LocateAequi : lm3DX2LocateSearch;
    m->Locate3 = m->x3InvStep != 0 ? lm3DX3LocateAequi : lm3DX3LocateSearch;
    if (ok) {
        float *values = readArray<float>(file, nValues);
        (m->nz == 1 ? m->Values : m->VecValues) = values;
        ok = values != nullptr;
    }
    // Common exit for bad counts and short streams; breakpoint arrays already read belong to the
    // record by now.
    if (!ok) {
        LM3DDelete(m);
        return nullptr;
    }
    return m;
}
