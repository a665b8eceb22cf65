// Histogram profiler: equidistant bins over [lo, hi] with the samples outside the range counted
// in the end bins, coverage queries, and the text histogram with its statistics printed through
// HProf_printf (standard output unless the benchmark mode points it to the log).
#include "core/cycle/HProf.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Collects samples into equally wide bins and prints them as a text histogram with coverage
// figures. HProfInit fixes the bin geometry (scale, x0) that binOf and centreOf use in opposite
// directions, so it must run before samples are added. The add functions update bins and total
// together; HProfShow recounts total from the bins before it asks HProfCoverage for its table.
// Statistics and coverage are computed from bin centres, so their resolution is one bin width.
static void printStdout(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
}

// Carries the whole output of HProfShow. A replacement must accept printf formats, including a
// precision passed as an argument.
void (*HProf_printf)(const char *fmt, ...) = printStdout;

void HProfInit(tHProf *h, double lo, double hi, int n)
{
    if (h == nullptr) return;
    // Two bins are the minimum, since scale divides the range into n - 1 steps.
    n = std::max(n, 2);
    // Allows a histogram to be set up again, but requires bins to be null or a heap block on
    // entry, as calloc in HProfNew ensures.
    free(h->bins);
    h->bins = static_cast<unsigned *>(calloc((size_t)n, sizeof(unsigned)));
    h->n = h->bins != nullptr ? n : 0;
    h->lo = lo;
    h->hi = hi;
    h->scale = (n - 1) / (hi - lo);
    // The first and last bins are centred on lo and hi, so bin 0 begins half a width below lo. For
    // 0 to 10 with 11 bins, scale is 1 and x0 is -0.5; a sample of 3.2 gives 3.7 and lands in bin
    // 3, centre 3.
    h->x0 = lo - 0.5 / h->scale;
    h->total = 0;
    // Start at the range limits, so they move only for samples outside the range.
    h->minSeen = lo;
    h->maxSeen = hi;
}

tHProf *HProfNew(double lo, double hi, int n)
{
    auto *h = static_cast<tHProf *>(calloc(1, sizeof(tHProf)));
    if (h == nullptr) return nullptr;
    HProfInit(h, lo, hi, n);
    if (h->bins == nullptr) {
        free(h);
        return nullptr;
    }
    return h;
}

void HProfDelete(tHProf *h)
{
    if (h == nullptr) return;
    free(h->bins);
    free(h);
}

// Bin of a sample inside the range. Clamped before the conversion, so that a degenerate range
// (lo = hi) or a NaN sample cannot make an index outside the bins.
static int binOf(const tHProf *h, double x)
{
    double b = (x - h->x0) * h->scale;
    if (b >= h->n - 1) return h->n - 1;
    return b > 0 ? (int)b : 0;
}

static double centreOf(const tHProf *h, int i)
{
    return h->lo + i / h->scale;
}

void HProfAddSample(tHProf *h, double x)
{
    if (h->n <= 0) return;
    int i;
    if (x < h->x0) {
        i = 0;
        if (x < h->minSeen) h->minSeen = x;
    } else if (x > h->hi) {
        i = h->n - 1;
        if (x > h->maxSeen) h->maxSeen = x;
    } else {
        i = binOf(h, x);
    }
    ++h->bins[i];
    ++h->total;
}

void HProfAddSampleN(tHProf *h, double x, int k)
{
    if (h->n <= 0) return;
    int i;
    if (x < h->lo) {
        i = binOf(h, x); // bin 0 either way
        if (x < h->minSeen) h->minSeen = x;
    } else if (x > h->hi) {
        i = h->n - 1;
        if (x > h->maxSeen) h->maxSeen = x;
    } else {
        i = binOf(h, x);
    }
    h->bins[i] += (unsigned)k;
    h->total += k;
}

void HProfAddSampleI(tHProf *h, unsigned i)
{
    if (h->n <= 0) return;
    // An index past the end counts in the last bin.
    if (i >= (unsigned)h->n) i = (unsigned)h->n - 1;
    ++h->bins[i];
    ++h->total;
}

double HProfCoverage(tHProf *h, double share)
{
    if (h->n <= 0) return h->hi;
    // A share of 0 would be met by bin 0 even when it is empty; the tiny value makes the search
    // stop at the first bin holding samples.
    if (share == 0) share = 1e-15;
    const double total = h->total != 0 ? h->total : 1;
    double cum = 0;
    for (int i = 0; i < h->n; ++i) {
        cum += h->bins[i];
        // With 90 samples at centre 3 and 10 at centre 7, a share of 0.9 gives 3 and 0.99 gives 7.
        // An empty histogram never gets here and yields hi.
        if (cum / total >= share) return centreOf(h, i);
    }
    return h->hi;
}

// Digits after the decimal point that suit the range.
static int digitsOf(const tHProf *h)
{
    const double alo = fabs(h->lo), ahi = fabs(h->hi);
    // When the bins stand for the integers 0 to n - 1, their centres need no decimals.
    if ((h->lo == 0 && h->hi == h->n - 1) || alo >= 1000 || ahi >= 1000) return 0;
    if (alo >= 100 || ahi >= 100) return 1;
    if (alo >= 10 || ahi >= 10) return 2;
    if (alo >= 1 || ahi >= 1) return 3;
    if (alo >= 0.1) return 4;
    return ahi >= 0.1 ? 4 : 6;
}

void HProfShow(tHProf *h, const char *layout)
{
    if (h == nullptr || h->n <= 0) return;
    const int n = h->n;
    const int d = digitsOf(h);

    // Statistics over the bin centres.
    long long total = 0;
    double sum = 0, minC = h->hi, maxC = h->lo;
    for (int i = 0; i < n; ++i) {
        if (h->bins[i] == 0) continue;
        double c = centreOf(h, i);
        total += h->bins[i];
        sum += c * h->bins[i];
        minC = std::min(minC, c);
        maxC = std::max(maxC, c);
    }
    h->total = (int)total;
    // Avoids a division by zero for an empty histogram.
    const double divisor = total != 0 ? (double)total : 1.0;
    const double mean = sum / divisor;
    double var = 0;
    for (int i = 0; i < n; ++i) {
        double dc = centreOf(h, i) - mean;
        var += dc * dc * h->bins[i];
    }
    const double dev = sqrt(var / divisor);

    // "label:width:factor"; every part optional.
    char label[8] = "dt";
    int width = 5, factor = 12;
    if (layout != nullptr) {
        char l[8];
        int w, f;
        // Parsing stops at the first part that does not fit, and the remaining defaults stay. A
        // label longer than 7 characters is cut, and the width and factor after it are then not
        // read.
        int got = sscanf(layout, "%7[^:]:%d:%d", l, &w, &f);
        if (got >= 1) memcpy(label, l, sizeof l);
        if (got >= 2) width = w;
        if (got >= 3) factor = f;
    }
    width = std::clamp(width, 0, 100);

    HProf_printf("%6s      n      %%      %%\n", label);
    // The bar is linear up to width, drawn with '#', and logarithmic beyond it, drawn with '*'.
    // With the defaults 5 and 12, a count of 5 gives 5 characters and 50 gives 12 * 1 + 5 = 17.
    char bar[101];
    memset(bar, '#', (size_t)width);
    memset(bar + width, '*', (size_t)(100 - width));
    bar[100] = '\0';

    const int meanBin = binOf(h, mean);
    long long cum = 0;
    bool halfSeen = false;
    for (int i = 0; i < n; ++i) {
        const unsigned count = h->bins[i];
        cum += count;
        // Marks the first bin where the running count reaches half of the samples, the median bin.
        // If the mean falls in the same bin, its '*' wins.
        bool isHalf = !halfSeen && 2 * cum >= total;
        if (isHalf) halfSeen = true;
        bool shown =
            count != 0 || i == 0 || i == n - 1 || h->bins[i - 1] != 0 || h->bins[i + 1] != 0;
        if (!shown) {
            // Prints one line per gap, at its first hidden row. With samples only in bin 3 of 11,
            // rows 0, 2, 3, 4 and 10 appear, and the dots come at 1 and 5.
            if (i == 1 || h->bins[i - 2] != 0) HProf_printf("   ...      0\n");
            continue;
        }
        char marker = i == meanBin ? '*' : isHalf ? '=' : ':';
        int len = (int)count;
        if (count > (unsigned)width)
            len = (int)(factor * log10((double)count / width) + width + 0.5);
        len = std::clamp(len, 0, 100);
        double pct = 100.0 * (double)cum / divisor;
        HProf_printf("%6.*f%c%6d %6.2f %6.2f %.*s\n", d, centreOf(h, i), marker, (int)count, pct,
                     100.0 - pct, len, bar);
    }
    HProf_printf("min=%.*f max=%.*f  avg=%.*f dev=%.*f\n", d, minC, d, maxC, d + 1, mean, d + 2,
                 dev);

    HProf_printf("\n");
    HProf_printf("Coverage %s_max(n%%):\n", label);
    static const double shares[] = {0.001, 0.01, 0.1, 0.5, 0.9, 0.99, 0.999};
    for (double share : shares) {
        double c = HProfCoverage(h, share);
        double diff = c - mean;
        // The deviation relative to the mean is undefined for a mean of 0, so 0 is printed.
        double rel = mean != 0 ? 100.0 * diff / mean : 0.0;
        HProf_printf("%5g%%: %6.*f   avg %-+6.*f %+6.1f%%\n", share * 100, d, c, d, diff, rel);
    }
}
