// Hydro mount internals: the record, the spectral set-up shared by all hydro mounts and the
// fast transform, for Hydromount.cpp and its tests. Written at set-up only; the cycle reads the
// shared set-up and changes only the ring, the samples, the states and the results.
#pragma once

#include "vehicle/body/Hydromount.h"

struct tLinMap;

inline constexpr int Hydromount_nFFT = 128;          // points of the fast transform (radix 2)
inline constexpr int Hydromount_nDFTPeriod = 64;     // period of the slow transform's table
inline constexpr int Hydromount_nFFTSamplesMax = 33; // fast samples at most (0.25 s)
inline constexpr int Hydromount_nDFTSamplesMax = 41; // slow samples at most (2 s)
inline constexpr int Hydromount_nParam = 6;          // P0 ... P5

// Spectral set-up of the amplitude estimate, built from the cycle time at the first set-up.
struct tHydromountFT {
    double dt;        // cycle time it was built for [s]
    int N1;           // stride of the slow samples [cycles]
    int nDFT;         // slow samples
    double T_dft;     // period of the slow transform, 64 * N1 * dt [s]
    int M;            // stride of the fast samples [cycles]
    int nFFT;         // fast samples
    double T_fft;     // period of the fast transform, 128 * M * dt [s]
    int nRing;        // deflections kept per hydro mount, (nDFT - 1) * N1 + 1
    int nBinSearch;   // fast spectrum searched up to 50 Hz [bins]
    int binSearchEnd; // last fast bin searched: nBinSearch, but below the Nyquist bin 64
    int binFFTmin;    // fast peaks up to this bin (4 Hz) leave the estimate to the slow spectrum
    int binStart;     // first slow bin searched (0.3 Hz)
    int binEnd;       // last slow bin searched (5 Hz)
    double dfFFT;     // resolution of the fast spectrum, 1 / T_fft [Hz]
    double dfDFT;     // resolution of the slow spectrum, 1 / T_dft [Hz]
    double wF[Hydromount_nFFTSamplesMax]; // Hann window of the fast samples
    double wD[Hydromount_nDFTSamplesMax]; // Hann window of the slow samples
    int bitRev[Hydromount_nFFT];          // bit-reversal permutation of 7 bits
    double twRe[Hydromount_nFFT / 2];     // twiddle factors e^(-j 2 pi k / 128), real part
    double twIm[Hydromount_nFFT / 2];     // imaginary part
    double *dftRe; // e^(-j 2 pi k n / 64) for k = 0 ... binEnd, n < nDFT: real part at k*nDFT+n
    double *dftIm; // imaginary part
};

extern tHydromountFT hydromountFT; // valid while hydromountFT_set
extern int hydromountFT_set;       // 1 once built; back to 0 with the last hydro mount
extern int hydromountOSRate;       // sub-steps per cycle; 0 until a set-up reads it
extern int hydromountCount;        // hydro mounts alive (set-ups begun and not yet deleted)

// One direction of a mount force element described by measured data.
struct tHydromount {
    tLinMap *Static; // static characteristic: deflection [m] -> force [N], amplified
    double Amplify;  // amplification of the forces of both tables
    double xPre;     // deflection at which the static characteristic gives the preload [m]
    double FPre;     // static preload [N]
    double *Dyn;     // dynamic data, column-major: amplitude [m], frequency [Hz],
                     // dynamic stiffness [N/m], loss angle [rad]
    int nDyn;        // rows of the dynamic data
    int *GrpFirst;   // first row of every amplitude group
    int *GrpCount;   // rows of every group
    double *GrpAmp;  // amplitude of every group [m] (that of its first row)
    int nGrp;        // amplitude groups
    double Amax;     // amplitude of the last group [m]
    double Amin;     // amplitude of the first group [m]
    tLinMap *P[Hydromount_nParam];      // P0 ... P5 over the group amplitudes
    float *GrpP;                        // identified values, P0 ... P5 of group g at g * 6 + k
    int *GrpQS;                         // 1: group g took the quasi-static form
    int QSOnly;                         // 1: no group keeps an inertial form
    int NoQS;                           // 1: no group took the quasi-static form
    double QSThreshold;                 // column masses up to this are taken as quasi-static [kg]
    double *Ring;                       // the last nRing deflections [m]
    int iRing;                          // write index of the ring (runs backwards)
    double FFTSamples[Hydromount_nFFT]; // windowed fast samples [m]
    double DFTSamples[Hydromount_nDFTPeriod]; // windowed slow samples [m]
    double FFTWork[2 * Hydromount_nFFT];      // fast spectrum, (re, im) per bin
    int PeakBin;                              // bin of the last fast spectral peak
    double xMean;                             // mean deflection of the ring [m]
    double y;                                 // fluid column velocity [m/s]
    double z;                                 // chamber displacement [m]
    double FStatic;                           // static force of the last evaluation [N]
    double FDyn;                              // dynamic force of the last evaluation [N]
    double F;                                 // total force of the last evaluation [N]
    double Peak;                              // magnitude of the last fast spectral peak
    double A;                                 // amplitude of the last evaluation [m]
};

// Fast spectrum of n <= 33 samples zero-padded to 128 points into work (re, im per bin).
void hydromount_FFT(const double *samples, int n, double *work);
