// Numeric helpers shared by the vehicle, suspension, power-train, steering and sensor models:
// small-angle sine and cosine, smooth saturation, Cardan angles of a frame, decay-to-zero steps,
// a blend factor for small velocities, cubic Hermite coefficients, a search in a sorted table,
// filtered noise and the conversion between frame 0 and global geographic coordinates. All of
// them run in the cycle: they allocate nothing (except WienerProc_New) and log nothing.
#pragma once

// ---- small-angle sine and cosine ----

// Truncated series with rounded coefficients, for small angles only:
// s = x - 0.1667 x^3 + 0.0083 x^5, c = 1 - 0.5 x^2 + 0.0417 x^4.
void M_SINCOS_SIMP(double x, double *s, double *c);

// ---- smooth saturation ----

// A curve through 0 with the given slope that reaches the limit with zero slope at |x| = w.
struct tPseudoTanH {
    double c0;    // curvature of the bent zone: slope^2 / (4 limit)
    double w;     // half width of the bent zone: 2 limit / slope
    double x;     // last input
    double y;     // last output
    double slope; // gain at 0
    double limit; // saturation level
};

// With slope or limit not above 0 the curve is a step of height limit.
void Init_PseudoTanH(tPseudoTanH *p, double slope, double limit);
// Stores x and leaves the output in p->y; returns 0.
double Calc_PseudoTanH(tPseudoTanH *p, double x);

// ---- Cardan angles ----

// Angles (rotation order Z, Y, X) of a frame whose basis vectors e1, e2, e3 are the columns of
// its rotation matrix to the reference frame. 0.
int NEV2FreiZYX(const double e1[3], const double e2[3], const double e3[3], double *phi,
                double *theta, double *psi);
// The same with e3 = e1 x e2.
int Frame2FreiZYX(const double e1[3], const double e2[3], double *phi, double *theta, double *psi);

// ---- decay to zero ----

// With step = a * b: when |v| > |1.1 step|, m_GetZero moves v towards 0 by |step| and
// m_GetZero2 adds the signed step; both return 0. Otherwise both set v to 0 and return 1.
int m_GetZero(double *v, double a, double b);
int m_GetZero2(double *v, double a, double b);

// 1 for |v| >= vLimit, else 0.5 (1 - cos(pi v / vLimit)).
double Fac4VelZero(double v, double vLimit);

// Coefficients of the cubic c3 x^3 + c2 x^2 + c1 x + c0 through (0, y0) with slope dy0 and
// (dx, y1) with slope dy1 (dx must not be 0); returns c2.
double GetCoeff3ord(double *c3, double *c2, double *c1, double *c0, double y0, double dy0,
                    double y1, double dy1, double dx);

// The largest i with values[i] <= x in the ascending values[0..n-1] (n >= 1), values[0] not
// examined: 0 for every x below values[1].
int Locate(const double *values, int n, double x);

// Does nothing; numeric routines call it where a debugger break point is wanted.
void m_subs_break();

// ---- filtered noise ----

// First-order filtered noise: state = a state + b w for white-noise samples w.
struct tWienerProc {
    double dt;    // step the coefficients were made for [s]
    double rT;    // 1 / time constant [1/s]
    double a;     // e^(-dt/T)
    double b;     // sqrt(2 dt / T)
    double state; // output
};

// NULL for dt <= 0 or T <= 0; freed with WienerProc_Delete.
tWienerProc *WienerProc_New(double dt, double T);
// One step with the caller's noise sample w; the state unchanged for dt <= 0. A step other than
// the creation step gets coefficients of its own (not stored).
double WienerProc_Calc(tWienerProc *p, double dt, double w);
void WienerProc_Reset(tWienerProc *p); // state 0
void WienerProc_Copy(tWienerProc *dst, const tWienerProc *src);
void WienerProc_Delete(tWienerProc *p); // NULL is allowed

// ---- global coordinates ----

// Result of GCS_ConvGCStoFr0 while no road is loaded.
enum { GCS_ERR_NO_ROAD = -1 };

// The conversions of the road of the environment, in the road library's order (latitude,
// longitude [rad], elevation [m]): 0, or the road library's negative result, GCS_ERR_NO_ROAD
// while no road is loaded. The road and the environment live above the numerics, so the
// program installs them here; without them no road is loaded.
typedef struct tGCSRoad {
    int (*xyz2lleRad)(const double xyz[3], double lle[3]);
    int (*lle2xyzRad)(const double lle[3], double xyz[3]);
} tGCSRoad;
extern tGCSRoad GCS_Road;

// 1 while the road of the environment defines a geographic projection, else 0 (set by the
// environment at every test-run start).
extern int GCSOn;

// Frame 0 => global triple (longitude, latitude [rad], elevation [m]) through the road of the
// environment; gcs stays unchanged without a road or when the road cannot convert.
void GCS_ConvFr0toGCS(const double pos[3], double gcs[3]);
// Global triple => frame 0: 0, the road library's negative result, or GCS_ERR_NO_ROAD.
int GCS_ConvGCStoFr0(const double gcs[3], double pos[3]);
