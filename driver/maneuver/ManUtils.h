// Maneuver utilities: the dynamics shapes that move a quantity from a start to an end value
// within a duration (linear, cubic, sinusoidal, step, quintic), the fifth-order polynomials in
// time, and the duration a transition needs to keep its acceleration within a limit. Plain
// functions on records the caller owns: no allocation, no global state, no logging.
#pragma once

enum {
    ManDynShape_Linear = 0,
    ManDynShape_Cubic = 1,
    ManDynShape_Sinusoidal = 2,
    ManDynShape_Step = 3,
    ManDynShape_Quintic = 4
};

// One transition. The slots by kind: linear (slope, y0); cubic (b3, b2, b1, b0); sinusoidal
// (half step H, duration, mean M); step (y1); quintic (b5 .. b0, as tManPol5).
struct tManDynShape {
    int Kind;    // ManDynShape_*
    double T;    // duration [s or m]
    double k[6]; // k1 .. k6
};

// p(t) = b[0] t^5 + b[1] t^4 + b[2] t^3 + b[3] t^2 + b[4] t + b[5]
struct tManPol5 {
    double b[6]; // b5, b4, b3, b2, b1, b0
};

// Working record of the duration search, in this order.
struct tManDurationProblem {
    double o;  // acceleration margin
    double D;  // distance
    double T;  // duration
    double q;  // start acceleration
    double V0; // start rate
    double V1; // end rate
};

// The kind of a shape word ("linear", "cubic", "sinusoidal", "step", "quintic"; NULL is
// linear); 0, or -1 for another word (kind unchanged) or a NULL kind.
int ManUtils_GetDynShape(const char *word, int *kind);
// Sets the shape up from y0 to y1 over T, with the slopes dy0, dy1 and the start curvature ddy0
// (cubic and quintic only); 0, or -1 for a NULL shape. A sinusoidal or quintic transition of
// zero duration holds the end value.
int ManUtils_dynShape_CalcStart(tManDynShape *shape, double T, double y0, double y1, double dy0,
                                double dy1, double ddy0);
// Value (order 0) or first derivative (order 1) at t, clamped to 0 .. T; 0.0 for other orders.
double ManUtils_dynShape_Calc(const tManDynShape *shape, double t, int order);

// Quintic whose rate runs from V0 to V1 in T while it advances by D, with start acceleration
// A0 and end acceleration 0: b5 .. b1 (b0 untouched). T = 0 gives rate V0 and no curvature.
void Get_Pol5Vel(double V0, double V1, double A0, double T, double D, tManPol5 *pol);
// The same from s0 to s1, b0 = s0 (b0 = s1 for T = 0: the end is reached at once).
void Get_Pol5Dis(double V0, double V1, double A0, double T, double s0, double s1, tManPol5 *pol);
double Calc_Pol5Dis(const tManPol5 *pol, double t);
double Calc_Pol5Vel(const tManPol5 *pol, double t);
double Calc_Pol5Acc(const tManPol5 *pol, double t);

// The duration T of a transition of the kind over the distance D whose acceleration stays
// within aMax (margin above |aRef|, at least aMin; raised is set to 1 when the limit had to be
// raised). 0 T from the rule or search; 1 closed-form quintic estimate; -1 no rule for the kind
// (T untouched); -2 search failed, T the closed-form estimate.
int GetManDuration(int kind, double aMin, double aMax, double D, double aRef, double q, double V0,
                   double V1, double *T, int *raised);
// Residual of the duration search: first extremum of the quintic's acceleration minus o.
double pol5First(const tManDurationProblem *p);
