// The static start of one trailer: settled on its wheels behind the towing unit held fixed,
// the hitch brought to the towing unit's height in steps, the extra loads put on in steps, the
// wheels rolling at the start speed, the trailer placed on the road. Test-run start thread.
#pragma once

#include "vehicle/trailer/TrailerData.h"

#include <string>

// What the start calls of the trailer model, the tires and the road; the program's entry
// gathers them from the trailer module and the environment.
struct tTrailerStartOps {
    // One model step with step size dt (0 at the start): the accelerations of the body
    // coordinates and carrier travels of td from its present state. 0 or -1.
    int (*calc)(tTrailer *tp, tTrailerData *td, double dt);
    // Tire of wheel k (twin: its twin tire) with step size 0 in the trailer's phase: fills
    // vBelt and P_v0_W of the tire interface.
    void (*tireCalc)(tTrailer *tp, tTrailerData *td, int k, int twin);
    // Height the towing hitch settles to: the road under point (isVirtual: the virtual hitch's
    // point). 0 with *h set, or -1 (logged) when the road cannot be evaluated there.
    int (*settleHeight)(const double point[3], int no, int isVirtual, double *h);
    // The towing unit's hitch and body motion of tp's coupling block into td (Vhcl): from the
    // design configuration to the towing unit where it stands.
    void (*towIn)(tTrailer *tp, tTrailerData *td);
    // The trailer put at its start pose on the road behind its towing unit, moving at the start
    // speed; 0, or -1 (logged).
    int (*place)(tTrailer *tp, tTrailerData *td);
    double vStart; // start speed of the test run [m/s]
    // After the placement or a solve on the road failed (an error logged): the keys that put
    // the trailer there named with their values and files (logged). Missing: nothing more is
    // said.
    void (*placeFailed)(tTrailer *tp, tTrailerData *td);
};

// Loads ramp step of the start [N]: the extra loads' weight is put on in steps of this size.
inline constexpr double TrailerStart_LoadStep = 200.0;

// Static start of one trailer (phases PrepModel KO ... Sim): 0; -1 (logged, phase End) on a
// failed solve, a refused step size or any error logged meanwhile (from the placement on, the
// keys behind it named through placeFailed); -2 when the core's state changed while it ran.
// The first solve finds the start parameter of each wheel's spring whose SpringStartCond is 1
// (a spring without its free length) in place of the carrier height, logged at verbosity 4;
// the flags are 0 after it.
int trailer_StaticCond_Run(const tTrailerStartOps *ops, tTrailer *tp, tTrailerData *td);

// The static start of the chain, front to back: each trailer's coupling block filled from its
// towing unit (the vehicle for the first, else the trailer in front) as the cycle does, its
// start run, its reaction handed back and its motion into VehicleTr. Trailer i is thus solved
// against its towing unit as trailer i - 1 left it. 0, or -1 as soon as one fails.
int trailer_StaticCond_Chain(const tTrailerStartOps *ops, int nTrailer);

// What the combined start asks of the car: its start unknowns with their accelerations (the
// car's own start condition's coordinates, in its order), its step, its hitch force input and
// the z axis of its frame, its phase.
struct tCarStartIF {
    int n;             // unknowns
    double *q[32];     // the coordinates
    double *qpp[32];   // their accelerations, the residuals
    int (*calc)(double dt); // the car's step, reading hitchFrc
    double *hitchFrc;  // the car's hitch force input, Fr0 [N]
    const double *ez;  // z axis of the car's frame, Fr0
    void (*phase)(int trailerPhase); // the car's phase matching a trailer phase
    // The car moving at v along its x axis, its wheels rolling at it without slip (the car's
    // own wheel solve); 0, or above 0 when the solve failed.
    int (*wheels)(double v);
};

// v_0 [m/s]: the speed v along the x axis of the rotation Tr2Fr0 (Fr0 axes) taken into the road
// plane of unit normal n. A body pitched against the road that moved along its own x axis would
// move into the road or off it.
void trailer_StartVelocity(const double Tr2Fr0[3][3], const double n[3], double v, double v_0[3]);

// The wheels of one trailer rolling at the start speed without slip (its tires' belt speed
// equal to their centres' speed), WheelAux's spins set; m_refal's result (above 0: failed).
int trailer_StartWheels(const tTrailerStartOps *ops, tTrailer *tp, tTrailerData *td);

// Combined start of the car and its trailers after each trailer's own start: trailer-only
// solves (back to front) and car-only solves in turn while the car takes the first trailer's
// vertical hitch force limited to 0, dF, 2 dF, ... (dF the smallest StartCond.dF), until every
// trailer's hitch force fits the limit; then car and all trailers solved together, then each
// moving at the start speed along its x axis in the road plane (normal: the car's frame's z)
// with its wheels rolling, then car and trailers solved together once more on everything their
// tires give there (the trailers following the car's hitch) and the wheels again. 0 (also
// with no trailer or StartCond.SkipCombined on one, changing nothing), -1 (logged, phases
// End), -2 when the core's state changed. nRamp (may be NULL) receives the car solves of the
// ramp.
int trailer_CombinedStart(const tTrailerStartOps *ops, const tCarStartIF *car, int nTrailer,
                          int *nRamp);

// The generalised coordinates of td and their accelerations in the log: the body frame's
// position and angles, the carrier heights, the drawbar and turntable angles of a drawbar
// trailer (the start's print-out with -c).
void trailer_LogGenCoord(const tTrailerData *td);

// Residual evaluations of the last trailer_StaticCond_Run, all solves together.
int trailer_StaticCond_nEval(void);
// Car solves of the hitch-force ramp of the program's last combined start.
int trailer_CombinedStart_nRamp(void);

// ---- the road's part (Trailer_StartCond_Road.cpp) ----

// Height of point above the test run's road along the surface normal (positive above it): the
// height the towing hitch settles to. 0 with *h set, or -1 with "%sfailed to evaluate
// Tr%d.Hitch.t on road." (isVirtual: "Tr%d.Hitch.Virtual.t"; no the trailer's index).
int trailer_SettleHeight(const double point[3], int no, int isVirtual, double *h);
// The trailer turned to the road under its towing hitch, then to the road at its orientation
// point (StartCond.POI_Orientation between hitch and rear coupling), turned by heading about
// the road normal, with its hitch point on the towing hitch and moving at v along its x axis;
// roadPos receives the route s and t behind it where the next trailer's placement starts. 0,
// or -1 (logged): "%sfailed to place trailer on the road (works only on route)" without a start
// route, "%sfailed to select route %d", "%sfailed to evaluate Tr%d.Hitch.t on road." off it.
int trailer_PlaceOnRoute(tTrailerData *td, double v, double heading, double roadPos[2]);
// With the virtual hitch: the trailer at the virtual hitch's pose (its hitch point on the
// target point, Fr1 at the target angles) and moving at its velocity. 0, or -1 with "%sfailed
// to evaluate Tr%d.Virtual.t_0 on road." when the point lies over no road.
int trailer_PlaceVirtual(tTrailerData *td);

// The accept rule of the vehicles' start solves for m_refal's result rc: above 0 fails; a solve
// that stalled short of its tolerance (below 0) still gives a start in balance while the norm of
// its residuals, res [m/s^2, rad/s^2 or N], stays within 5e-4: the start's checks hold the wheel
// loads' sum to 0.05 % of the weight, a body acceleration of about 5e-3 m/s^2, and a tenth of it
// bounds every single residual whatever the count of unknowns. 1 when the solve failed.
int vhcl_StartSolveFailed(int rc, double res);
// For a solve of n unknowns that stalled above that bound, the reason its start fails, appended
// to the phase's message: " failed: the solve stalled at a residual norm of X (Y per unknown),
// above the 5e-4 that keeps the start's balance"; empty for any other result.
std::string vhcl_StartSolveStallText(int rc, double res, int n);
// The norm of the n residuals f.
double vhcl_StartSolveResidual(const double *f, int n);

// The nonlinear solver of the combined start's solves, of m_refal's form: m_refal unless a test
// puts a stand-in in its place (nullptr puts m_refal back). Test-run start thread.
typedef int (*tTrailerStartSolver)(int n, void (*fcn)(const double *x, double *f, void *user),
                                   double *x, double *work, int *perm, void *user, double tol);
void trailer_CombinedStart_SetSolver(tTrailerStartSolver solver);
