// Histogram profiler: counts samples (typically cycle times) in equidistant bins over a fixed
// range, keeps the extremes seen outside it, answers coverage questions and prints a text
// histogram with statistics. Used by the benchmark mode for the profile of the cycle time.
#pragma once

typedef struct tHProf {
    double x0;      // lower edge of bin 0: lo minus half a bin width
    double scale;   // bins per unit: (n - 1) / (hi - lo)
    unsigned *bins; // n counters (owned)
    int total;      // samples counted
    int n;          // number of bins, at least 2
    double hi;      // centre of the last bin
    double lo;      // centre of bin 0; bin i is centred on lo + i / scale
    double minSeen; // smallest sample seen, initially lo
    double maxSeen; // largest sample seen, initially hi
} tHProf;

// Where HProfShow prints; standard output by default (the benchmark mode sets Log).
extern void (*HProf_printf)(const char *fmt, ...);

// A new profiler with max(n, 2) bins, all counts 0; NULL when memory runs out.
tHProf *HProfNew(double lo, double hi, int n);
// The same on an existing record (zeroed or from HProfNew): its bins are allocated anew.
void HProfInit(tHProf *h, double lo, double hi, int n);
void HProfDelete(tHProf *h); // frees the bins and the record

// Count x once, k times, or one sample directly in bin i (the last bin for i >= n).
void HProfAddSample(tHProf *h, double x);
void HProfAddSampleN(tHProf *h, double x, int k);
void HProfAddSampleI(tHProf *h, unsigned i);

// Centre of the first bin up to which the given share (0 .. 1) of the samples lies; hi when
// the share is never reached.
double HProfCoverage(tHProf *h, double share);

// Prints the histogram and its statistics through HProf_printf. layout "label:width:factor"
// (label up to 7 characters, bar width before the logarithmic part, logarithmic factor);
// NULL or missing parts: "dt", 5, 12.
void HProfShow(tHProf *h, const char *layout);
