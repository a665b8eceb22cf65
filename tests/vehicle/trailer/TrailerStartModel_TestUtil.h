// A small model of a one-axle semitrailer for the tests of the trailers' static start: a rigid
// body on a sprung axle with tires, held at the kingpin by a stiff hitch spring to the towing
// hitch, with the start's operations on it. Its equilibrium has closed forms (the lever rule);
// the trace records the states the start evaluates it at.
#pragma once

#include "core/num/Bdy.h"
#include "core/rt/Log.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/Trailer_Internal.h"
#include "vehicle/trailer/Trailer_StartCond.h"

#include <cmath>
#include <vector>

namespace trailerStartModel {

// Planar-and-roll trailer: body heights z_b(x, y) = z - x pitch + y roll about Fr1's origin.
struct Model {
    double m = 8000;          // body mass [kg]
    double xG = -3.0;         // body centre of mass, x [m]
    double xA = -7.0;         // axle, x [m]
    double xH = 0.0;          // kingpin, x [m]
    double x2 = -8.0;         // rear coupling for a trailer behind, x [m]
    double yW = 0.9;          // half track [m]
    double Iyy = 60000, Ixx = 8000; // [kg m^2]
    double mc = 300;          // carrier with wheel [kg]
    double d = 0.5;           // carrier below the body at travel 0 [m]
    double R = 0.5;           // tire radius [m]
    double kt = 8e5, ks = 3e5, kh = 1e7; // tire, spring, hitch stiffness [N/m]
    double lS = 0.35;         // spring length at travel 0 (motion ratio 1) [m]
};
inline Model M;
// Each wheel's spring's free length, the start parameter its spring offers [m]: at lS the
// spring carries nothing at travel 0.
inline double springL0[Trailer_nWheelMax] = {0.35, 0.35, 0.35, 0.35, 0.35, 0.35};

struct Trace {
    std::vector<double> hitchZ;  // the towing hitch heights the model was evaluated at
    std::vector<double> weights; // the load weights of the ramp's solves
    int nCalc = 0;
    int failAt = -1;             // the evaluation that logs an error (-1: none)
    int nPlaceFailed = 0;        // calls of placeFailed
};
inline Trace T;

inline double placeSpeed = 30 / 3.6; // speed the placement gives the trailer [m/s]
// The towing hitch where the coupling block has it: from the placement on, the trailer's step
// takes it in as the trailer module's step does.
inline void towIn(tTrailer *tp, tTrailerData *td)
{
    for (int j = 0; j < 3; j++) td->Vhcl.Hitch.t_0[j] = tp->Coupling.t[j];
}

inline double bodyZ(const tTrailerData *td, double x, double y)
{
    return td->Fr1.t_0[2] - x * td->Fr1.r_zyx[1] + y * td->Fr1.r_zyx[0];
}

inline double hitchLoad(const tTrailerData *td)
{
    return M.kh * (td->Vhcl.Hitch.t_0[2] - bodyZ(td, M.xH, 0));
}

inline int calc(tTrailer *tp, tTrailerData *td, double)
{
    if (T.nCalc++ == T.failAt) LogErrF(EC_Init, "model failed");
    if (tp->SimPhase == TrailerSP_PrepOrientation || tp->SimPhase == TrailerSP_Sim) towIn(tp, td);
    const double g = BDY_GRAVITY;
    const double ez = td->HitchVirt.Active ? td->HitchVirt.t[2] : td->Vhcl.Hitch.t_0[2];
    if (T.hitchZ.empty() || T.hitchZ.back() != ez) T.hitchZ.push_back(ez);
    if (tp->SimPhase == TrailerSP_PrepModel &&
        (T.weights.empty() || T.weights.back() != td->Load.weight))
        T.weights.push_back(td->Load.weight);
    double Fz = -M.m * g + td->Load.weight, Qp = M.m * g * M.xG - td->Load.weight * td->Load.pos[0];
    double Qr = 0;
    for (int k = 0; k < td->nWheel; k++) {
        const double y = k % 2 == 0 ? M.yW : -M.yW;
        tSuspMod &s = td->SuspMod[k];
        const double w = bodyZ(td, M.xA, y) - M.d + s.q0;
        const double Ft = M.kt * (M.R - w), Fs = M.ks * (springL0[k] - (M.lS - s.q0));
        s.q0pp = (Ft - Fs - M.mc * g) / M.mc;
        Fz += Fs, Qp -= Fs * M.xA, Qr += Fs * y;
    }
    const double Fh = M.kh * (ez - bodyZ(td, M.xH, 0));
    const double F2 = tp->Hitch2.Frc2Tr[2]; // a trailer behind, on the rear coupling
    Fz += Fh + F2, Qp -= Fh * M.xH + F2 * M.x2;
    const double Fhx = M.kh * (td->Vhcl.Hitch.t_0[0] - (td->Fr1.t_0[0] + M.xH));
    const double Fhy = M.kh * (td->Vhcl.Hitch.t_0[1] - td->Fr1.t_0[1]);
    td->Fr1.a_0[0] = (Fhx + tp->Hitch2.Frc2Tr[0]) / M.m;
    td->Fr1.a_0[1] = (Fhy + tp->Hitch2.Frc2Tr[1]) / M.m;
    td->Fr1.a_0[2] = Fz / M.m;
    td->Fr1.ra_zyx[0] = Qr / M.Ixx;
    td->Fr1.ra_zyx[1] = Qp / M.Iyy;
    td->Hitch.t_0[0] = td->Fr1.t_0[0] + M.xH;
    td->Hitch.t_0[1] = td->Fr1.t_0[1];
    td->Hitch.t_0[2] = bodyZ(td, M.xH, 0);
    // What the chain reads: the rear coupling's point, the hitch force on the towing unit.
    tp->Hitch2.t[0] = td->Fr1.t_0[0] + M.x2;
    tp->Hitch2.t[1] = td->Fr1.t_0[1];
    tp->Hitch2.t[2] = bodyZ(td, M.x2, 0);
    tp->Coupling.Frc[0] = -Fhx, tp->Coupling.Frc[1] = -Fhy, tp->Coupling.Frc[2] = -Fh;
    return 0;
}

// A tire rolling on its kinematic radius: belt speed spin times radius.
inline void tireCalc(tTrailer *, tTrailerData *td, int k, int twin)
{
    tTire *t = twin ? td->TireTwin[k] : td->Tire[k];
    t->IF.vBelt = t->IF.Rim_rotv * ((tTireHead *)t->Model)->KinRollRadius;
    t->IF.P_v0_W[0] = td->Fr1.v_0[0];
}

inline double roadZ = 1.0; // height of the towing hitch on the road [m]
inline int settleHeight(const double *, int, int, double *h)
{
    *h = roadZ;
    return 0;
}
inline int settleNaN(const double *, int, int, double *h)
{
    *h = std::nan("");
    return 0;
}
inline int settleFails(const double *, int, int, double *)
{
    LogErrF(EC_Init, "road not found");
    return -1;
}
// The start naming the keys that placed the trailer: counted.
inline void placeFailed(tTrailer *, tTrailerData *)
{
    T.nPlaceFailed++;
}
// Straight ahead on a flat road: the kingpin moved under the towing hitch.
inline int place(tTrailer *, tTrailerData *td)
{
    for (int j = 0; j < 2; j++) td->Fr1.t_0[j] += td->Vhcl.Hitch.t_0[j] - td->Hitch.t_0[j];
    td->Fr1.v_0[0] = placeSpeed;
    return 0;
}

} // namespace trailerStartModel
