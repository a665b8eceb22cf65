// Mapping data tables: construction, axis form, element access, resizing, shifting and the
// printed dump. A table owns its axis arrays and its float values; all of this runs when models
// are built, never in the cycle.
#include "core/num/MData.h"

#include "core/num/Mi_Internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Grid points of an axis count: an absent axis (count <= 0) still holds one point.
inline int dimOf(int n)
{
    // Loops, bounds checks and strides must all go through this. A raw count of 0 would make a
    // grid loop skip the single layer that an absent axis still has.
    return n > 0 ? n : 1;
}

// Number of value slots of a table with these dimensions, or -1 when it does not fit an int.
long long valueCount(int nx1, int nx2, int nx3, int nz)
{
    long long count = (long long)dimOf(nx1) * dimOf(nx2);
    if (count > INT_MAX) return -1;
    count *= dimOf(nx3);
    if (count > INT_MAX) return -1;
    count *= nz > 0 ? nz : 0;
    return count > INT_MAX ? -1 : count;
}

// Position of one value in Values; the indices are not checked here. With nx1 = 3, nx2 = 2, nx3 =
// 0 and nz = 2, the entry (2, 1, 0, m = 1) lies at 1 + 2 * (2 + 3 * 1) = 11, the last of the 12
// slots. The casts keep the products in 64 bits.
inline long long valueIndex(const tMData *t, int i1, int i2, int i3, int m)
{
    return m + (long long)t->nz *
                   (i1 + (long long)dimOf(t->nx1) * (i2 + (long long)dimOf(t->nx2) * i3));
}

// The three axes as (count, array, min, max, reciprocal step) for loops over the axes.
struct AxisRef {
    int *n;
    double **values;
    double *min;
    double *max;
    double *invStep;
};

// Axis numbers run from 0 to 2; anything other than 0 or 1 selects x3.
AxisRef axisOf(tMData *t, int a)
{
    switch (a) {
    case 0:
        return {&t->nx1, &t->x1Values, &t->x1Min, &t->x1Max, &t->x1InvStep};
    case 1:
        return {&t->nx2, &t->x2Values, &t->x2Min, &t->x2Max, &t->x2InvStep};
    default:
        return {&t->nx3, &t->x3Values, &t->x3Min, &t->x3Max, &t->x3InvStep};
    }
}

// Touches the array element only. Bounds and reciprocal step stay as they are, so
// MData3DSetArrayType has to run after an axis is filled to take them from the array.
void axisSetValue(int n, double *values, int i, double value)
{
    if (values != nullptr && i >= 0 && i < n) values[i] = value;
}

} // namespace

// ---- construction and destruction ----

tMData *MData3DNew(int nx1, int nx2, int nx3, int nz)
{
    if (nx1 > 0 && nx2 <= 0) nx2 = 1;
    long long nValues = valueCount(nx1, nx2, nx3, nz);
    // A table too large for an int count gives null just as exhausted memory does, and it is
    // turned away before anything is allocated.
    if (nValues < 0) return nullptr;

    // Zeroing matters beyond the counts: null array pointers let MDataDelete handle a half-built
    // table, and reciprocal steps of 0 mean array form.
    auto *t = (tMData *)calloc(1, sizeof(tMData));
    if (t == nullptr) return nullptr;
    t->nx1 = nx1;
    t->nx2 = nx2;
    t->nx3 = nx3;
    t->nz = nz;
    bool ok = true;
    for (int a = 0; a < 3; a++) {
        AxisRef ax = axisOf(t, a);
        if (*ax.n > 0) {
            *ax.values = (double *)calloc(*ax.n, sizeof(double));
            ok = ok && *ax.values != nullptr;
        }
    }
    // With no vector, Values stays null, which the other functions test for. A calloc of zero
    // bytes could return a non-null pointer instead.
    if (nz > 0) {
        t->Values = (float *)calloc(nValues, sizeof(float));
        ok = ok && t->Values != nullptr;
    }
    // Allocation failures are collected in ok and handled once; free ignores the arrays that were
    // never obtained.
    if (!ok) {
        MDataDelete(t);
        return nullptr;
    }
    return t;
}

// Leaves x3 absent. The grid then has one x3 layer, which the two-axis accessors reach with i3 =
// 0.
tMData *MDataNew_f(int nx1, int nx2, int nz)
{
    return MData3DNew(nx1, nx2, 0, nz);
}

tMData *MDataNew_d(int nx1, int nx2, int nz)
{
    return MData3DNew(nx1, nx2, 0, nz);
}

// The arrays go before the record, since their pointers are read from it.
void MDataDelete(tMData *table)
{
    if (table == nullptr) return;
    free(table->x1Values);
    free(table->x2Values);
    free(table->x3Values);
    free(table->Values);
    free(table);
}

void MDataDelete_f(tMData *table)
{
    MDataDelete(table);
}

void MDataDelete_d(tMData *table)
{
    MDataDelete(table);
}

// ---- axis form ----

int MData3DSetArrayType(tMData *table, int t1, int t2, int t3)
{
    const int types[3] = {t1, t2, t3};
    for (int a = 0; a < 3; a++) {
        AxisRef ax = axisOf(table, a);
        if (*ax.values != nullptr) {
            *ax.min = (*ax.values)[0];
            *ax.max = (*ax.values)[*ax.n - 1];
        }
        if (types[a] == 0) {
            *ax.invStep = 0;
        } else if (types[a] == 1) {
            double range = *ax.max - *ax.min;
            // Leaves at once: this axis already has its new bounds but keeps its old reciprocal
            // step, the axes before it are already converted, and those after it are untouched.
            if (range == 0) return 1;
            // The step spans n - 1 intervals, not n: 5 points from 0 to 10 have a step of 10 / 4 =
            // 2.5, stored as its reciprocal 0.4.
            if (a > 0 && *ax.n == 1)
                *ax.invStep = 1;
            else
                *ax.invStep = 1 / (range / (*ax.n - 1));
        }
    }
    return 0;
}

int MDataSetArrayType_f(tMData *table, int t1, int t2)
{
    // The 0 for x3 is a request for array form, not "unchanged": it clears x3InvStep on a table
    // that has a third axis.
    return MData3DSetArrayType(table, t1, t2, 0);
}

int MDataSetArrayType_d(tMData *table, int t1, int t2)
{
    return MData3DSetArrayType(table, t1, t2, 0);
}

// ---- element access ----

void MData3DSetVal(tMData *table, int i1, int i2, int i3, int m, double value)
{
    // The vector index is checked apart from the grid indices because it has no fallback size:
    // dimOf lets index 0 pass on an absent axis, while an absent vector has no valid m.
    if (table->Values == nullptr || m < 0 || m >= table->nz) return;
    const int idx[3] = {i1, i2, i3};
    const int dim[3] = {table->nx1, table->nx2, table->nx3};
    for (int a = 0; a < 3; a++)
        if (idx[a] < 0 || idx[a] >= dimOf(dim[a])) return;
    table->Values[valueIndex(table, i1, i2, i3, m)] = (float)value;
}

void MDataSetVal_f(tMData *table, int i1, int i2, int m, double value)
{
    MData3DSetVal(table, i1, i2, 0, m, value);
}

void MDataSetVal_d(tMData *table, int i1, int i2, int m, double value)
{
    MData3DSetVal(table, i1, i2, 0, m, value);
}

double MData3DGetVal(const tMData *table, int i1, int i2, int i3, int m)
{
    return table->Values[valueIndex(table, i1, i2, i3, m)];
}

double MDataGetVal_f(const tMData *table, int i1, int i2, int m)
{
    return MData3DGetVal(table, i1, i2, 0, m);
}

double MDataGetVal_d(const tMData *table, int i1, int i2, int m)
{
    return MData3DGetVal(table, i1, i2, 0, m);
}

void MDataX1SetVal(tMData *table, int i, double value)
{
    axisSetValue(table->nx1, table->x1Values, i, value);
}

void MDataX2SetVal(tMData *table, int i, double value)
{
    axisSetValue(table->nx2, table->x2Values, i, value);
}

void MDataX3SetVal(tMData *table, int i, double value)
{
    axisSetValue(table->nx3, table->x3Values, i, value);
}

void MDataX1SetVal_f(tMData *table, int i, double value)
{
    MDataX1SetVal(table, i, value);
}

void MDataX1SetVal_d(tMData *table, int i, double value)
{
    MDataX1SetVal(table, i, value);
}

void MDataX2SetVal_f(tMData *table, int i, double value)
{
    MDataX2SetVal(table, i, value);
}

void MDataX2SetVal_d(tMData *table, int i, double value)
{
    MDataX2SetVal(table, i, value);
}

double MDataX1GetVal(const tMData *table, int i)
{
    return maps::axisValue(table->x1Min, table->x1InvStep, table->x1Values, table->nx1, i);
}

double MDataX2GetVal(const tMData *table, int i)
{
    return maps::axisValue(table->x2Min, table->x2InvStep, table->x2Values, table->nx2, i);
}

double MDataX3GetVal(const tMData *table, int i)
{
    return maps::axisValue(table->x3Min, table->x3InvStep, table->x3Values, table->nx3, i);
}

double MDataX1GetVal_f(const tMData *table, int i)
{
    return MDataX1GetVal(table, i);
}

double MDataX1GetVal_d(const tMData *table, int i)
{
    return MDataX1GetVal(table, i);
}

double MDataX2GetVal_f(const tMData *table, int i)
{
    return MDataX2GetVal(table, i);
}

double MDataX2GetVal_d(const tMData *table, int i)
{
    return MDataX2GetVal(table, i);
}

// Gives the count as stored, so an absent axis reports 0 or less although the grid still has one
// layer there.
int MDataX1GetDim(const tMData *table)
{
    return table->nx1;
}

int MDataX2GetDim(const tMData *table)
{
    return table->nx2;
}

int MDataX3GetDim(const tMData *table)
{
    return table->nx3;
}

int MDataZGetDim(const tMData *table)
{
    return table->nz;
}

int MDataX1GetDim_f(const tMData *table)
{
    return table->nx1;
}

int MDataX1GetDim_d(const tMData *table)
{
    return table->nx1;
}

int MDataX2GetDim_f(const tMData *table)
{
    return table->nx2;
}

int MDataX2GetDim_d(const tMData *table)
{
    return table->nx2;
}

int MDataZGetDim_f(const tMData *table)
{
    return table->nz;
}

int MDataZGetDim_d(const tMData *table)
{
    return table->nz;
}

// ---- reshaping ----

tMData **MData3DResize(tMData **table, int d1, int d2, int d3, int dz)
{
    tMData *old = *table;
    // Shrinking below zero removes the axis: 5 points with a delta of -7 give 0, and the layer at
    // index 0 still survives. The vector keeps at least one entry, so the new table has a value
    // array.
    const int n1 = std::max(old->nx1 + d1, 0);
    const int n2 = std::max(old->nx2 + d2, 0);
    const int n3 = std::max(old->nx3 + d3, 0);
    const int nz = std::max(old->nz + dz, 1);
    tMData *t = MData3DNew(n1, n2, n3, nz);
    if (t == nullptr) return nullptr;

    for (int a = 0; a < 3; a++) {
        AxisRef from = axisOf(old, a), to = axisOf(t, a);
        // Axis values are read through axisValue, so an equidistant axis is written out point by
        // point into the new array. Added points stay 0.
        int n = std::min(*from.n, *to.n);
        for (int i = 0; i < n; i++)
            (*to.values)[i] = maps::axisValue(*from.min, *from.invStep, *from.values, *from.n, i);
    }
    if (old->Values != nullptr) {
        // Here absent axes count as one layer, unlike in the axis copy above. Growing x3 from 0 to
        // 2 points puts the old values in layer 0 and leaves layer 1 at zero.
        const int k1 = std::min(dimOf(old->nx1), dimOf(t->nx1));
        const int k2 = std::min(dimOf(old->nx2), dimOf(t->nx2));
        const int k3 = std::min(dimOf(old->nx3), dimOf(t->nx3));
        const int kz = std::min(old->nz, t->nz);
        // Copied one by one because the strides of the two tables differ, so the same grid point
        // generally has another offset in each.
        for (int i3 = 0; i3 < k3; i3++)
            for (int i2 = 0; i2 < k2; i2++)
                for (int i1 = 0; i1 < k1; i1++)
                    for (int m = 0; m < kz; m++)
                        t->Values[valueIndex(t, i1, i2, i3, m)] =
                            old->Values[valueIndex(old, i1, i2, i3, m)];
    }
    // Frees the old record and its arrays; other pointers the caller kept to them are invalid from
    // here on.
    MDataDelete(old);
    *table = t;
    return table;
}

tMData **MDataResize_f(tMData **table, int d1, int d2, int dz)
{
    return MData3DResize(table, d1, d2, 0, dz);
}

tMData **MDataResize_d(tMData **table, int d1, int d2, int dz)
{
    return MData3DResize(table, d1, d2, 0, dz);
}

namespace {

// Copies axis value and grid layer `from` to `to` along axis a.
void shiftCopy(tMData *t, int a, int from, int to)
{
    AxisRef ax = axisOf(t, a);
    if (*ax.values != nullptr) (*ax.values)[to] = (*ax.values)[from];
    if (t->Values == nullptr) return;
    int dim[3] = {dimOf(t->nx1), dimOf(t->nx2), dimOf(t->nx3)};
    dim[a] = 1; // iterate over the other two axes
    for (int i3 = 0; i3 < dim[2]; i3++)
        for (int i2 = 0; i2 < dim[1]; i2++)
            for (int i1 = 0; i1 < dim[0]; i1++) {
                // Source and destination differ only in the index of axis a; its loop runs once,
                // and the index is replaced by from and to.
                int src[3] = {i1, i2, i3}, dst[3] = {i1, i2, i3};
                src[a] = from;
                dst[a] = to;
                for (int m = 0; m < t->nz; m++)
                    t->Values[valueIndex(t, dst[0], dst[1], dst[2], m)] =
                        t->Values[valueIndex(t, src[0], src[1], src[2], m)];
            }
}

} // namespace

// Shifts in place, one axis after the other and the vector last. A shift as long as the axis or
// longer leaves that axis unchanged, as does any shift along an absent axis.
void MData3DShift(tMData *table, int s1, int s2, int s3, int sz)
{
    const int shifts[3] = {s1, s2, s3};
    for (int a = 0; a < 3; a++) {
        const int n = dimOf(*axisOf(table, a).n);
        const int s = shifts[a];
        if (s == 0 || s >= n || s <= -n) continue;
        // The copy order keeps entries from being overwritten before they are read. With 5 points,
        // a shift of 2 copies 2 to 4, 1 to 3, 0 to 2; a shift of -2 copies 2 to 0, 3 to 1, 4 to 2.
        if (s > 0)
            for (int j = n - 1 - s; j >= 0; j--) shiftCopy(table, a, j, j + s);
        else
            for (int j = -s; j <= n - 1; j++) shiftCopy(table, a, j, j + s);
    }
    if (sz == 0 || table->Values == nullptr) return;
    // A vector size of 1 makes this the number of grid points, each owning nz consecutive floats.
    const long long nPoints = valueCount(table->nx1, table->nx2, table->nx3, 1);
    const int nz = table->nz;
    for (long long p = 0; p < nPoints; p++) {
        float *v = table->Values + p * nz;
        // Same overlap rule within one vector: nz = 4 and sz = 1 set v[3], v[2], v[1] in that
        // order and leave v[0]. If sz reaches nz in either direction, neither loop runs.
        if (sz > 0)
            for (int m = nz - 1; m >= sz; m--) v[m] = v[m - sz];
        else
            for (int m = 0; m <= nz - 1 + sz; m++) v[m] = v[m - sz];
    }
}

void MDataShift_f(tMData *table, int s1, int s2, int sz)
{
    MData3DShift(table, s1, s2, 0, sz);
}

void MDataShift_d(tMData *table, int s1, int s2, int sz)
{
    MData3DShift(table, s1, s2, 0, sz);
}

// ---- output ----

void MDataPrint(FILE *file, const tMData *table)
{
    auto *t = const_cast<tMData *>(table); // axisOf hands out writable refs; only read here
    static const char *const names[3] = {"x1", "x2", "x3"};
    for (int a = 0; a < 3; a++) {
        AxisRef ax = axisOf(t, a);
        // An equidistant axis is described by count, first value and step; the stored reciprocal
        // is inverted back for this.
        if (*ax.invStep != 0)
            fprintf(file, "%s = %d %g %g\n", names[a], *ax.n, *ax.min, 1 / *ax.invStep);
        else
            fprintf(file, "%s = %d\n", names[a], *ax.n);
    }
    fprintf(file, "VectorSize = %d\n", t->nz);
    for (int a = 0; a < 3; a++) {
        AxisRef ax = axisOf(t, a);
        // Lists points only for axes in array form, and skips x2 and x3 when they have a single
        // point or none.
        if (*ax.invStep != 0 || (a > 0 && *ax.n <= 1)) continue;
        fprintf(file, "%sValues:\n", names[a]);
        for (int i = 0; *ax.values != nullptr && i < *ax.n; i++)
            fprintf(file, "\t%g\n", (*ax.values)[i]);
        fprintf(file, "\n");
    }
    fprintf(file, "MData:\n");
    if (t->Values == nullptr) return;
    // Prints x1 outermost and x3 innermost, the reverse of the memory order, with one line per
    // grid point holding its whole vector.
    for (int i1 = 0; i1 < dimOf(t->nx1); i1++) {
        for (int i2 = 0; i2 < dimOf(t->nx2); i2++) {
            for (int i3 = 0; i3 < dimOf(t->nx3); i3++) {
                for (int m = 0; m < t->nz; m++)
                    fprintf(file, "\t%12g", (double)t->Values[valueIndex(t, i1, i2, i3, m)]);
                fprintf(file, "\t\n");
            }
            // Blank separator lines appear only where the inner axis has more than one point, so a
            // plain curve prints as consecutive lines.
            if (t->nx3 > 1) fprintf(file, "\t\n");
        }
        if (t->nx2 > 1) fprintf(file, "\t\n");
    }
    fprintf(file, "\n");
}

void MDataPrint_f(FILE *file, const tMData *table)
{
    MDataPrint(file, table);
}

void MDataPrint_d(FILE *file, const tMData *table)
{
    MDataPrint(file, table);
}
