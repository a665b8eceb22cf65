// What the axle kinds whose links sit on an elastically mounted subframe share on top of the
// multibody frame (Susp_KnC_MBSFrame.h): the start of New (configuration, the refusal of a right
// suspension, modes at their sub-step default, grid), the subframe's reference at its mounts'
// centre, the start solution (its unknowns that several bushings share, its residuals picked
// from the accelerations, the solve itself) and the check of the subframe's angles that the
// start solution does not hold. Test-run start only.
#pragma once

#include "vehicle/records/SuspMBSRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "core/rt/InfoUtils.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <string>

struct tInfo;

// Sub-steps per millisecond when "OSRate" is not given.
constexpr int SubframeAxle_OSRateDefault = 2;

// The configuration every subframe kind states (one instance for both wheels, loads in the
// vehicle frame, steered or not) and its readers. A right wheel's suspension number (odd) is
// refused: the instance is built from the left wheel and would otherwise be an empty record
// that the cycle reads as an axle. 0, or -1 after a message naming the kind.
int SubframeAxle_Configure(tSuspKnC_CfgIF *cfg, const char *kind, int steered);

// The subframe's reference: the mean of its four mounts (each side's front and rear), the left
// and the right mount of each pair summed first so that mirrored mounts give a centre exactly
// on y = 0.
template <class tRec>
void SubframeAxle_MountCentre(const tRec *m, double c[3])
{
    for (int i = 0; i < 3; i++)
        c[i] = 0.25 * ((m->L.BushSubF.pos[i] + m->R.BushSubF.pos[i]) +
                       (m->L.BushSubR.pos[i] + m->R.BushSubR.pos[i]));
}

// The bodies a steered subframe kind reads besides its sides': the subframe, the steering box
// and rack on it, and the stabilizer bar whole.
struct tSubframeSteerRead {
    tBdy Subframe, Box, Rack, Bar;
};
// What a steered subframe kind reads of its subframe after its sides' links: the four mounts
// ("Subframe.FL2Vhcl", "RL2Vhcl", "FR2Vhcl", "RR2Vhcl") and the steering box's two
// ("L2StrBox", "R2StrBox"), the subframe's body, its stabilizer joints
// ("Subframe.Joint2StBarL.pos" and "...R.pos" into barJoint[0] and [1]), the steering box and
// the rack, in this order, then the box's two bushings checked apart (MBSFrame_CheckLines: on
// one point the box would turn freely about it), kind naming the axle. 0, or -1 at the first
// failure (the getters name the key).
template <class tRec>
int SubframeAxle_ReadSteerBodies(tInfo *inf, const char *kind, tRec *m, tSubframeSteerRead *sh,
                                 double *const barJoint[2])
{
    const struct {
        const char *name;
        tBushing *b;
    } subBush[] = {{"FL2Vhcl", &m->L.BushSubF},    {"RL2Vhcl", &m->L.BushSubR},
                   {"FR2Vhcl", &m->R.BushSubF},    {"RR2Vhcl", &m->R.BushSubR},
                   {"L2StrBox", &m->L.BushStrBox}, {"R2StrBox", &m->R.BushStrBox}};
    for (const auto &b : subBush)
        if (Bushing_New(inf, "Subframe", b.name, b.b) < 0) return -1;
    if (MBSFrame_ReadBody(inf, "Subframe", &sh->Subframe) < 0) return -1;
    const char *LR[2] = {"L", "R"};
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("Subframe.Joint2StBar") + LR[s] + ".pos",
                            barJoint[s]) < 0)
            return -1;
    if (MBSFrame_ReadBody(inf, "SteerBox", &sh->Box) < 0) return -1;
    // The rack rides on the box, driven by the steering: a rack of no mass is one.
    if (MBSFrame_ReadBody(inf, "SteerRack", &sh->Rack, true) < 0) return -1;
    const tMBSLinkEnds box[] = {{"the line between the mounts of body 'SteerBox'",
                                 "Subframe.BushL2StrBox.pos", "Subframe.BushR2StrBox.pos",
                                 m->L.BushStrBox.pos, m->R.BushStrBox.pos}};
    return MBSFrame_CheckLines(inf, kind, box, 1);
}
// Their reference points, vehicle input frame [m].
struct tSubframeSteerRefs {
    double Sub[3];  // subframe: mean of its four mounts
    double Box[3];  // box: midpoint of its two bushings
    double Rack[3]; // rack: midpoint of the rods' rack bushings
};
// The subframe, the box and the rack of sh at their references (the vehicle's design points of
// subframe and box there too, the rack's point from the box's).
template <class tRec>
void SubframeAxle_PlaceSteerBodies(tRec *m, const tSubframeSteerRead &sh,
                                   const tSubframeSteerRefs &ref)
{
    m->Subfrm.Bdy = sh.Subframe;
    m->StrBox.Bdy = sh.Box;
    m->StrRack.Bdy = sh.Rack;
    for (int i = 0; i < 3; i++) {
        m->Subfrm.Bdy.pos[i] = m->Subfrm.Vhcl2Sub[i] = ref.Sub[i];
        m->StrBox.Bdy.pos[i] = m->StrBox.Vhcl2StrBox[i] = ref.Box[i];
        m->StrBox.StrBox2StrRack[i] = ref.Rack[i] - ref.Box[i];
        m->StrRack.Bdy.pos[i] = ref.Rack[i];
    }
}

// One component of a bushing's rest offset that an unknown of the start solution sets; several
// components (of one or several bushings) may share an unknown.
struct tSubframeStartVar {
    tBushing *b; // the bushing
    int comp;    // component of its l0, 0 x, 1 y, 2 z
    int ix;      // the unknown
};
// Writes every component from its unknown of v, then re-expresses each bushing's offset in its
// own frame (each bushing once, in the order of first mention).
void SubframeAxle_StartVarsApply(const tSubframeStartVar *vars, int n, const double *v);
// The components of a wishbone's front bushing f and rear bushing r from the unknowns b0 ..
// b0 + 4 (their x shared, then f's y and z, r's y and z), after the n of out; the new count.
int SubframeAxle_WishboneVars(tSubframeStartVar *out, int n, tBushing *f, tBushing *r, int b0);
// The same for the steering box's bushings (b0 .. b0 + 4, their y shared) and then the four
// subframe mounts (b0 + 5 .. b0 + 8: x and y shared by all, z by the front and by the rear
// pair) of a steered subframe kind's record m.
template <class tRec>
int SubframeAxle_BoxAndMountVars(tRec *m, tSubframeStartVar *out, int n, int b0)
{
    auto put = [&](tBushing *b, int comp, int ix) { out[n++] = {b, comp, ix}; };
    put(&m->L.BushStrBox, 0, b0);
    put(&m->L.BushStrBox, 1, b0 + 1);
    put(&m->R.BushStrBox, 1, b0 + 1);
    put(&m->L.BushStrBox, 2, b0 + 2);
    put(&m->R.BushStrBox, 0, b0 + 3);
    put(&m->R.BushStrBox, 2, b0 + 4);
    for (tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR}) {
        put(b, 0, b0 + 5);
        put(b, 1, b0 + 6);
    }
    put(&m->L.BushSubF, 2, b0 + 7);
    put(&m->R.BushSubF, 2, b0 + 7);
    put(&m->L.BushSubR, 2, b0 + 8);
    put(&m->R.BushSubR, 2, b0 + 8);
    return n;
}

// The residuals of the start solution: the accelerations of the coordinates coord[0 .. n-1].
template <class tRec>
void SubframeAxle_StartResiduals(const tRec *m, const int *coord, int n, double *f)
{
    for (int k = 0; k < n; k++) f[k] = *m->qppPtr[coord[k]];
}

// The subframe's angular accelerations about z and x are not residuals of the start solution
// (the mounts' rest offsets cannot hold them all): after it, an acceleration above the solve's
// tolerance is named in a warning, since the design position is then no equilibrium about that
// axis. Returns the number of angles warned about.
int SubframeAxle_CheckUnheldAngles(const char *kind, double raYaw, double raRoll);

// Most bushing components a start solution's unknowns set.
constexpr int SubframeAxle_MaxStartVars = 64;

// One evaluation of a start solution, its unknowns x and residuals f, in one log line.
void SubframeAxle_LogIteration(int iter, const double *x, const double *f, int n);

// The start solution of a subframe kind S over its S::nStart unknowns: 0 and 1 the plungers'
// tz0 from the wheels' design height, the bushing components S::Vars(m, out) lists (their
// number returned, at most SubframeAxle_MaxStartVars) and what S::Extra(m, v) sets from the
// unknowns besides; one static step S::Step(m, L, R) evaluates them, and the residuals are the
// accelerations of the coordinates S::Residual. With S::LogIterations each evaluation is logged
// at verbosity above 3.
template <class S>
void SubframeAxle_StartFcn(const double *x, double *f, void *user)
{
    auto *c = static_cast<tMBSCtx<typename S::tRec> *>(user);
    typename S::tRec *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    double v[S::nStart];
    for (int i = 0; i < S::nStart; i++) v[i] = m->refal_x0[i] + x[i];
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    S::Extra(m, v);
    tSubframeStartVar vars[SubframeAxle_MaxStartVars];
    const int n = S::Vars(m, vars);
    SubframeAxle_StartVarsApply(vars, n, v);
    S::Step(m, c->L, c->R);
    SubframeAxle_StartResiduals(m, S::Residual, S::nStart, f);
    if (S::LogIterations && SimCore.Verbose > 3)
        SubframeAxle_LogIteration(m->nIteration, x, f, S::nStart);
}

// The start solution of S (see SubframeAxle_StartFcn) from the design position, the state left
// at the solver's answer, then the check of the subframe angles it leaves free (the subframe's
// rotation coordinates from qSubfrmR on, yaw the first and roll the third). 0, or -1 after the
// message naming kind.
template <class S>
int SubframeAxle_StartSolve(typename S::tRec *m, const char *kind, int qSubfrmR)
{
    tSuspKnC_IF L{}, R{};
    tMBSCtx<typename S::tRec> c{m, &L, &R};
    memset(m->refal_x0, 0, sizeof m->refal_x0);
    for (int s = 0; s < 2; s++) m->refal_x0[s] = m->Side[s].Wheel.pos[2] - m->Plung[s].NomRadius;
    double res;
    if (MBSFrame_SolveN(m, SubframeAxle_StartFcn<S>, &c, S::nStart, &res) > 0) {
        char at[MBSFrame_FailedAtSize];
        LogErrF(EC_Init, "Calculating %s axle start condition failed (nIter=%d) (%s)", kind,
                m->nIteration,
                MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveStart));
        return -1;
    }
    SubframeAxle_CheckUnheldAngles(kind, *m->qppPtr[qSubfrmR], *m->qppPtr[qSubfrmR + 2]);
    return 0;
}
