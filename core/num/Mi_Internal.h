// Internals shared by the map modules: the segment search as an inline template (so evaluation
// inlines it), the equidistant row rule, and little-endian packing for the binary images.
// Not part of the public face of the maps library.
#pragma once

#include "core/num/LM.h"
#include "core/num/MData.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct tInfo;

namespace maps {

// Bisection over bp[0..n-1]; see Mlocate_d. The probes are those of the search as defined, a
// loop over (lo, hi) that halves towards the last probe not above x, so that equal neighbours
// and NaN give the defined, terminating answer; the answer is taken once lo and hi meet: lo
// itself when bp[lo] < x, else the row before it. Each step only moves a bound (no branch on
// the data): the cycle searches the breakpoint maps of several models with it.
template <class T>
inline int locate(const T *bp, int n, double x)
{
    if (n <= 0) return 0;
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        const bool above = bp[mid] > x;
        lo = above ? lo : mid;
        hi = above ? mid - 1 : hi;
    }
    return bp[lo] < x ? lo : lo > 0 ? lo - 1 : 0;
}

// Row of an equidistant axis of nRow rows at u = (x - min) * invStep: u truncated, below 0 row 0
// with t = u, at or beyond the last row the last row with t = u - (nRow - 1). Written without a
// float-to-int conversion of values outside the int range (or NaN, which lands in row 0).
inline int rowAequi(double u, int nRow, double *t)
{
    if (!(u >= 0)) {
        *t = u;
        return 0;
    }
    if (u >= nRow - 1) {
        *t = u - (nRow - 1);
        return nRow - 1;
    }
    const int i = (int)u;
    *t = u - i;
    return i;
}

// ---- little-endian images ----

// Appends values in little-endian byte order.
class ImageWriter {
  public:
    void i32(int32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void f64(double v) { put(&v, 8); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    template <class T>
    void array(const T *v, size_t n)
    {
        for (size_t i = 0; i < n; i++) put(&v[i], sizeof(T));
    }
    // One fwrite of everything gathered; 1 when it went through.
    int flush(FILE *file) const
    {
        return bytes.empty() ? 1 : (int)fwrite(bytes.data(), bytes.size(), 1, file);
    }
    // The same as items of itemSize bytes; the number of whole items written.
    int flushItems(FILE *file, size_t itemSize) const
    {
        return bytes.empty() ? 0
                             : (int)fwrite(bytes.data(), itemSize, bytes.size() / itemSize, file);
    }
    size_t size() const { return bytes.size(); }

  private:
    void put(const void *p, size_t n)
    {
        const auto *b = (const unsigned char *)p;
        if constexpr (std::endian::native == std::endian::little)
            bytes.insert(bytes.end(), b, b + n);
        else
            for (size_t i = n; i-- > 0;) bytes.push_back(b[i]);
    }
    std::vector<unsigned char> bytes;
};

// Reads a block of a known size from a stream and decodes little-endian values from it
// (or the reverse byte order for images written on a machine of the other order).
class ImageReader {
  public:
    // Reads n bytes; false when the stream ends first. Large blocks are read in pieces, so a
    // damaged count cannot make us allocate far more than the stream really holds.
    bool load(FILE *file, size_t n)
    {
        bytes.clear();
        pos = 0;
        constexpr size_t piece = 1 << 20;
        while (bytes.size() < n) {
            const size_t want = std::min(piece, n - bytes.size());
            const size_t old = bytes.size();
            bytes.resize(old + want);
            if (fread(bytes.data() + old, 1, want, file) != want) return false;
        }
        return true;
    }
    void swapped(bool s) { swap = s; }
    int32_t i32() { return get<int32_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    void skip(size_t n) { pos += n; }
    template <class T>
    void array(T *out, size_t n)
    {
        for (size_t i = 0; i < n; i++) out[i] = get<T>();
    }

  private:
    template <class T>
    T get()
    {
        unsigned char b[sizeof(T)];
        memcpy(b, bytes.data() + pos, sizeof(T));
        pos += sizeof(T);
        const bool reverse = (std::endian::native == std::endian::little) == swap;
        if (reverse)
            for (size_t i = 0; i < sizeof(T) / 2; i++) std::swap(b[i], b[sizeof(T) - 1 - i]);
        T v;
        memcpy(&v, b, sizeof(T));
        return v;
    }
    std::vector<unsigned char> bytes;
    size_t pos = 0;
    bool swap = false;
};

// Product of counts as an element count, or -1 when a count is negative or the product does not
// fit an int (a damaged or hostile head).
inline long long checkedCount(std::initializer_list<long long> counts)
{
    long long p = 1;
    for (long long c : counts) {
        if (c < 0) return -1;
        p *= c;
        if (p > INT32_MAX) return -1;
    }
    return p;
}

// Owning pointers of mapping data tables and linear maps, for the intermediate results of the
// builders and readers.
struct MapFree {
    void operator()(tMData *t) const { MDataDelete(t); }
    void operator()(tLinMap *m) const { LMDelete(m); }
    void operator()(tLinMap2D *m) const { LM2DDelete(m); }
    void operator()(tLinMap3D *m) const { LM3DDelete(m); }
};
using TablePtr = std::unique_ptr<tMData, MapFree>;
template <class M>
using MapPtr = std::unique_ptr<M, MapFree>;

// Heap copy of n elements (malloc, so records stay freeable with free()); null on failure.
template <class T>
T *heapCopy(const T *src, size_t n)
{
    T *p = (T *)malloc(n > 0 ? n * sizeof(T) : 1);
    if (p != nullptr && n > 0) memcpy(p, src, n * sizeof(T));
    return p;
}

// ---- text helpers of the parameter-file readers and writers ----

// Longest key prefix, dot included, plus one.
constexpr size_t MI_PREFIX_MAX = 128;

// Prefix completed with its dot ("" for null or empty); false when MI_PREFIX_MAX or longer.
bool completePrefix(const char *prefix, std::string &out);
// Words of s between any of the separators (no empty words).
std::vector<std::string_view> splitWords(std::string_view s, std::string_view seps);
// Leading decimal number of a word (strtod; 0 when there is none).
double wordValue(std::string_view word);
// Numbers of text lines split at tabs, appended to out; false when more than max would result.
bool readNumberLines(const char *const *lines, std::vector<double> &out, size_t max);
// Sets the text key to the string list txt and frees the list (InfoSetTxt copies it).
void setTxt(tInfo *inf, const std::string &key, char **txt);
// n copies of one line as a new string list, null-terminated (calloc/strdup; null on failure).
char **repeatedLines(int n, const char *line);

// ---- axes ----

// Axis value i: min + i / invStep when equidistant (invStep != 0), else breakpoint bp[i] of n;
// 0 for an index outside the breakpoints.
inline double axisValue(double min, double invStep, const double *bp, int n, int i)
{
    if (invStep != 0) return min + i / invStep;
    return bp != nullptr && i >= 0 && i < n ? bp[i] : 0.0;
}

} // namespace maps
